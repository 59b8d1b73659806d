// The Space page's module pairs and preset selectors in the real editor: names and lists per
// pair, presets applied as one gesture per parameter, recognition within one refresh tick, the
// echo clock readout, and the shown preset picked again from its menu.

#include "SurfaceTests.h"

#include <typeinfo>

using namespace panels;

namespace
{
juce::ComboBox& selector(NimbraEditor& editor, int column)
{
    return dynamic_cast<juce::ComboBox&>(EditorProbe::presets(editor, column));
}

juce::StringArray items(juce::ComboBox& box)
{
    juce::StringArray names;
    for (int i = 0; i < box.getNumItems(); ++i)
        names.add(box.getItemText(i));
    return names;
}

// The framework's popup menu window of a combo box, once open on the desktop.
juce::Component* openMenu()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent(i); juce::String(typeid(*c).name()).contains("MenuWindow"))
            return c;
    return nullptr;
}

// Opens a selector's menu and picks an item by keys, as a user would. A click opens the menu
// only on a later message, after which a refresh tick may already have run; `now` opens it at
// once, showing what the box shows at this moment.
void pickFromMenu(EditorRig& rig, juce::ComboBox& box, int downPresses, bool now = false)
{
    if (now)
        box.showPopup();
    else
        rig.mouse.click(box);
    ASSERT_TRUE(waitFor([] { return openMenu() != nullptr; }));
    for (int i = 0; i < downPresses; ++i)
        openMenu()->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
    openMenu()->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(waitFor([] { return openMenu() == nullptr; }));
    pump(40); // the menu's result and the item's action arrive asynchronously
}

struct SpaceRig : EditorRig
{
    SpaceRig()
    {
        clickTab(2);
        processor.factory(0);
    }
    void pair(int id) { EditorProbe::modulePairs(*editor).setSelectedId(id, juce::sendNotificationSync); }
    juce::ComboBox& column(int c) { return selector(*editor, c); }
    juce::String readout() { return EditorProbe::readout(*editor).getText(); }
    bool echoTimeEnabled()
    {
        return EditorProbe::dial(*editor, (int)nimbra::row::echoTime).slider.isEnabled();
    }
};
} // namespace

TEST(SurfaceSelectors, EachPairNamesAndListsItsModulesPresets)
{
    using nimbra::Effect;
    // Each column's selector offers the presets of the module whose dials stand below it.
    constexpr std::array<std::array<Effect, 2>, 3> modules{{{Effect::echo, Effect::diffuse},
                                                            {Effect::reverb, Effect::chorus},
                                                            {Effect::saturation, Effect::flanger}}};
    SpaceRig rig;
    NimbraEditor::Skin skin;
    for (int pair = 0; pair < 3; ++pair)
    {
        rig.pair(pair + 1);
        EXPECT_EQ(EditorProbe::page(*rig.editor), 2);
        for (int c = 0; c < 2; ++c)
        {
            const auto effect = modules[(size_t)pair][(size_t)c];
            const auto& module = nimbra::moduleOf(effect);
            for (int position = 4 * c; position < 4 * c + 4; ++position)
            {
                const auto row = nimbra::dialRow(nimbra::Place::space, pair, position);
                EXPECT_TRUE(EditorProbe::dial(*rig.editor, (int)row).slider.isShowing()) << module.name;
                EXPECT_TRUE(nimbra::specs[row].effect == effect || nimbra::specs[row].effect == Effect::none)
                    << module.name << " column shows " << nimbra::specs[row].id;
            }
            auto& box = rig.column(c);
            EXPECT_TRUE(box.isShowing());
            EXPECT_EQ(box.getName(), juce::String(module.name) + " presets");
            EXPECT_EQ(box.getTitle(), box.getName());
            EXPECT_EQ(box.getTooltip(), "Choose a preset for " + juce::String(module.name));
            EXPECT_EQ(box.getTextWhenNothingSelected(), "Custom");
            juce::StringArray expected;
            for (const auto& preset : module.presets)
                expected.add(preset.name);
            EXPECT_EQ(items(box), expected) << module.name;
            for (const auto& name : expected)
                EXPECT_LE(skin.getComboBoxFont(box).getStringWidthFloat(name), (float)box.getWidth() - 30.0f)
                    << name;
        }
        const bool echo = pair == 0;
        EXPECT_EQ(EditorProbe::clock(*rig.editor).slider.isVisible(), echo);
        EXPECT_EQ(EditorProbe::readout(*rig.editor).isVisible(), echo);
    }
    EXPECT_EQ(rig.column(0).getName(), "Saturation presets");
    EXPECT_EQ(rig.column(1).getName(), "Flanger presets");
}

TEST(SurfaceSelectors, PresetAppliesOneGesturePerParameterAndHostChangesShowCustomWithinOneTick)
{
    SpaceRig rig;
    rig.pair(2); // reverb and chorus
    Gestures gestures(rig.processor);
    rig.column(1).setSelectedId(4, juce::sendNotificationSync); // as the menu does for a new item
    const auto& chorus = nimbra::moduleOf(nimbra::Effect::chorus);
    for (int i = 0; i < chorus.count; ++i)
    {
        const auto* id = nimbra::specs[(size_t)(chorus.first + i)].id;
        const int index = gestures.index(id);
        EXPECT_EQ(gestures.begun[index], 1) << id;
        EXPECT_EQ(gestures.ended[index], 1) << id;
        EXPECT_NEAR(rig.plain(id), chorus.presets[3].values[(size_t)i], 0.051f) << id;
    }
    EXPECT_EQ(gestures.changed.size(), (size_t)chorus.count) << "nothing outside the module moves";
    EXPECT_EQ(rig.column(1).getSelectedId(), 4);

    // A host change away from the preset, and back.
    rig.setPlain("chorusRate", chorus.presets[3].values[1] + 0.2f);
    rig.tick();
    EXPECT_EQ(rig.column(1).getSelectedId(), 0);
    EXPECT_EQ(rig.column(1).getText(), "Custom");
    rig.setPlain("chorusRate", chorus.presets[3].values[1]);
    rig.tick();
    EXPECT_EQ(rig.column(1).getSelectedId(), 4);

    // Nothing selected applies nothing.
    gestures.clear();
    rig.column(0).setSelectedId(0, juce::sendNotificationSync);
    EXPECT_TRUE(gestures.begun.empty());
}

TEST(SurfaceSelectors, EchoClockReadoutAndEchoTimeDialFollowTheClock)
{
    SpaceRig rig;
    rig.processor.tempo.store(120.0);
    rig.column(0).setSelectedId(3, juce::sendNotificationSync); // "Telemetry eighths"
    EXPECT_EQ(rig.plain("echo"), 33.0f);
    EXPECT_EQ(rig.plain("echoTime"), 312.0f);
    EXPECT_EQ(rig.plain("feedback"), 34.0f);
    EXPECT_EQ(rig.plain(nimbra::echoClock::id), 8.0f);
    EXPECT_FALSE(rig.echoTimeEnabled());
    EXPECT_EQ(rig.readout(), "120.0 BPM    L 250.0 ms    R 187.5 ms");

    rig.column(0).setSelectedId(1, juce::sendNotificationSync); // "Hull slap" is unclocked
    EXPECT_EQ(rig.plain(nimbra::echoClock::id), 0.0f);
    EXPECT_TRUE(rig.echoTimeEnabled());
    EXPECT_EQ(rig.readout(), "");

    // The host clocks the echo at 1/1: the limits of the delay lines, and tempos no host should send.
    rig.setPlain(nimbra::echoClock::id, 17.0f);
    const std::array<std::pair<double, const char*>, 4> cases{
        {{10.0, "10.0 BPM    L 12000.0 ms    R 9000.0 ms"},
         {0.0, "0.0 BPM    L 12000.0 ms    R 9000.0 ms"},
         {std::numeric_limits<double>::quiet_NaN(), "0.0 BPM    L 12000.0 ms    R 9000.0 ms"},
         {std::numeric_limits<double>::infinity(), "0.0 BPM    L 12000.0 ms    R 9000.0 ms"}}};
    for (const auto& [bpm, text] : cases)
    {
        rig.processor.tempo.store(bpm);
        rig.tick();
        EXPECT_EQ(rig.readout(), text) << bpm;
    }
    EXPECT_FALSE(rig.echoTimeEnabled());
    EXPECT_EQ(rig.column(0).getSelectedId(), 0) << "a clock no preset has is Custom";

    // Not on the Space page: the tick leaves the selectors alone.
    rig.clickTab(0);
    rig.setPlain(nimbra::echoClock::id, 0.0f);
    rig.tick();
    EXPECT_FALSE(rig.echoTimeEnabled());
    rig.clickTab(2);
    EXPECT_TRUE(rig.echoTimeEnabled()) << "showing the page brings them up to date";
}

TEST(SurfaceSelectors, PickingTheShownPresetFromItsMenuAppliesItAgain)
{
    SpaceRig rig;
    auto& echo = rig.column(0);
    ASSERT_EQ(echo.getSelectedId(), 0);
    pickFromMenu(rig, echo, 2); // nothing highlighted yet: the first press lands on the first item
    ASSERT_EQ(echo.getSelectedId(), 2);
    EXPECT_EQ(rig.plain("echoTime"), 180.0f);

    // The host moves the feedback; before the next tick the box still shows the preset.
    rig.setPlain("feedback", 55.0f);
    Gestures gestures(rig.processor);
    ASSERT_EQ(echo.getSelectedId(), 2);
    pickFromMenu(rig, echo, 0, true);
    EXPECT_EQ(rig.plain("feedback"), 17.0f);
    EXPECT_EQ(gestures.begun[gestures.index("feedback")], 1);
    EXPECT_EQ(gestures.open(), 0);
    EXPECT_EQ(echo.getSelectedId(), 2);

    // Picking another item applies once, not twice.
    gestures.clear();
    pickFromMenu(rig, echo, 1);
    EXPECT_EQ(echo.getSelectedId(), 3);
    EXPECT_EQ(gestures.begun[gestures.index("echo")], 1);
    EXPECT_EQ(rig.plain("echo"), 33.0f);
}

TEST(SurfaceSelectors, ArrowKeysOnAFocusedSelectorApplyTheNextPresetAtOnce)
{
    SpaceRig rig;
    rig.pair(3); // saturation and flanger
    auto& flanger = rig.column(1);
    flanger.grabKeyboardFocus();
    ASSERT_TRUE(flanger.hasKeyboardFocus(true));
    ASSERT_TRUE(rig.editor->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::downKey)));
    EXPECT_EQ(flanger.getSelectedId(), 1);
    constexpr auto module = nimbra::Effect::flanger;
    EXPECT_EQ(rig.processor.recogniseEffect(module), 1) << "applied before any tick could run";
    rig.editor->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::downKey));
    EXPECT_EQ(rig.processor.recogniseEffect(module), 2);
    rig.editor->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::upKey));
    rig.editor->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::upKey));
    EXPECT_EQ(rig.processor.recogniseEffect(module), 1) << "the first preset is the top";
}
