// Learning MIDI controllers from the editor's own controls: the right click through the window's
// peer, the menu it opens, the badge while waiting, controllers through processBlock and the
// dials following, as a user with a knob box meets it.

#include "EditorFixture.h"

#include <functional>

namespace
{
// Finds the control below `root` that learns parameter `id`.
juce::Component* learnableFor(juce::Component& root, const juce::String& id)
{
    // Searches depth first and tests a component before its children, so the outermost control
    // that reports `id` wins. Null comes back when no control in the tree learns it.
    if (nimbra::ui::learnableIds(root).contains(id))
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = learnableFor(*child, id))
            return found;
    return nullptr;
}

// Plays a whole click into the window's peer, so JUCE finds the target from the position and not
// from `control`. The editor must therefore be on the desktop and the control uncovered at its
// centre plus `offset`.
void click(NimbraEditor& editor, juce::Component& control, juce::ModifierKeys button,
           juce::Point<float> offset = {})
{
    const auto at = windowBounds(editor, control).getCentre() + offset;
    auto* peer = editor.getPeer();
    const auto now = juce::Time::currentTimeMillis();
    // The event without buttons brings the pointer over the control first. Press and release then
    // follow at the same point, with times one millisecond apart, so that they make a click and
    // not a drag.
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, {}, 1.0f, 0.0f, now);
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, button, 1.0f, 0.0f, now + 1);
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, {}, 1.0f, 0.0f, now + 2);
}

void rightClick(NimbraEditor& editor, juce::Component& control, juce::Point<float> offset = {})
{
    click(editor, control, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier), offset);
}

// Walks the component tree and keeps the titles of those whose accessibility role is a menu item.
// A component may have no accessibility handler, hence the null test before the role is read.
void collectTitles(juce::Component& component, juce::StringArray& titles)
{
    if (auto* handler = component.getAccessibilityHandler();
        handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem)
        titles.add(handler->getTitle());
    for (auto* child : component.getChildren())
        collectTitles(*child, titles);
}

// The items of the popup menu open on the desktop, as a screen reader reads them.
juce::StringArray openMenuItems()
{
    juce::StringArray titles;
    // A popup menu is a desktop window of its own and not a child of the editor, so the search
    // goes through the desktop's windows. With no menu open the list comes back empty, which the
    // cancelling test relies on.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent(i); window->isVisible())
            collectTitles(*window, titles);
    return titles;
}

// Holds an editor on a prepared processor and offers the steps the tests are built from. `pick`
// chooses from a control's menu, `turn` and `send` pass MIDI through the audio callback, and
// `shown` brings a control onto the screen.
struct LearnEditor : ::testing::Test
{
    LearnEditor()
    {
        harness.processor.setPlayConfigDetails(0, 2, 48000.0, 512);
        harness.processor.prepareToPlay(48000.0, 512);
        harness.editor->setSize(980, 660);
        pumpMessages(50);
    }
    // The destructor's body runs before `harness` is destroyed, so a menu that a test left open is
    // dismissed while its editor still exists.
    ~LearnEditor() override { juce::PopupMenu::dismissAllActiveMenus(); }

    NimbraProcessor& processor() { return harness.processor; }
    NimbraEditor& editor() { return *harness.editor; }
    nimbra::ui::LearnMenu& menu() { return EditorProbe::learnMenu(editor()); }

    // Control changes in one block through processBlock, then the message thread's turn.
    void send(std::initializer_list<juce::MidiMessage> messages, int waitMs = 40)
    {
        juce::MidiBuffer midi;
        int at = 0;
        // The offset grows before it is used, so the messages sit at samples 10, 20, 30 and so on.
        // Their order in the list is kept, and about fifty fit into the block of 512.
        for (const auto& message : messages)
            midi.addEvent(message, at += 10);
        juce::AudioBuffer<float> audio(2, 512);
        processor().processBlock(audio, midi);
        // What the audio callback receives reaches the editor on the message thread, so the tests
        // may read the dial and the status only after this wait.
        pumpMessages(waitMs);
    }
    void turn(int number, int value, int channel = 1)
    {
        send({juce::MidiMessage::controllerEvent(channel, number, value)});
    }

    // The right click opens the menu with `item`; the menu's pick then runs as the menu runs it.
    void pick(juce::Component& control, const juce::String& item, int index = 1)
    {
        // The text `item` is only looked for in the open menu, while `index` decides what is
        // chosen. A caller has to pass the two as a matching pair.
        rightClick(editor(), control);
        pumpMessages(60);
        EXPECT_TRUE(openMenuItems().contains(item)) << openMenuItems().joinIntoString(" | ");
        // The open menu is dismissed without a choice, and `choose` is then called directly, so
        // the action runs once and does not depend on where the item lies on the screen.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages(30);
        menu().choose(control, index);
    }

    // The page is switched before the search because the check asks for a control that is really
    // showing, and one on a hidden page is not.
    juce::Component& shown(const juce::String& id, int page)
    {
        editor().showPage(page);
        pumpMessages(30);
        auto* control = learnableFor(editor(), id);
        EXPECT_NE(control, nullptr) << id;
        EXPECT_TRUE(control != nullptr && control->isShowing()) << id;
        return *control;
    }

    // Gives the parameter's normalised value from 0 to 1, which can be compared directly with a
    // controller value divided by 127.
    float value(const juce::String& id) { return processor().tree.getParameter(id)->getValue(); }

    EditorHarness harness;
};

// Counts the gesture starts and ends of one parameter and ignores its value changes. It registers
// itself on construction and leaves on destruction, so the watched parameter has to outlive it.
struct GestureCount : juce::AudioProcessorParameter::Listener
{
    explicit GestureCount(juce::AudioProcessorParameter& watched) : parameter(watched)
    {
        parameter.addListener(this);
    }
    ~GestureCount() override { parameter.removeListener(this); }
    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int, bool starting) override { (starting ? begins : ends) += 1; }
    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0;
};
} // namespace

TEST_F(LearnEditor, DialLearnsFollowsAndForgets)
{
    auto& dial = dynamic_cast<juce::Slider&>(shown("cutoff", 0));
    const double before = dial.getValue();
    pick(dial, "Learn MIDI controller");
    EXPECT_EQ(menu().waiting(), &dial);
    EXPECT_TRUE(EditorProbe::status(editor()).startsWith("Move a controller for"));
    EXPECT_EQ(dial.getValue(), before) << "the right click does not move the dial";

    // The first controller to arrive while waiting is learnt. It comes on channel 2 and the later
    // turns on channel 5, which shows that a fresh mapping listens to other channels too.
    turn(20, 0, 2);
    EXPECT_EQ(menu().waiting(), nullptr);
    EXPECT_TRUE(EditorProbe::status(editor()).startsWith("CC 20 moves")) << EditorProbe::status(editor());

    GestureCount gestures(*processor().tree.getParameter("cutoff"));
    // Sends 0, 16, 32 and so on up to 112, eight values in eight blocks. The last one decides the
    // result: 112 / 127 is about 0.882.
    for (int v = 0; v <= 127; v += 16)
        turn(20, v, 5);
    EXPECT_EQ(gestures.begins, 1);
    // The gesture ends once the controller has been quiet for `quietMs`, so the test waits a
    // little longer than that before it counts the end.
    pumpMessages(static_cast<int>(nimbra::MidiLearn::quietMs) + 100);
    EXPECT_EQ(gestures.ends, 1) << "one gesture for the whole burst";
    auto* cutoff = processor().tree.getParameter("cutoff");
    EXPECT_NEAR(value("cutoff"), 112.0f / 127.0f, 0.002f);
    EXPECT_NEAR(dial.getValue(), cutoff->convertFrom0to1(cutoff->getValue()), 0.5) << "the dial follows";

    pick(dial, "Forget CC 20");
    EXPECT_EQ(processor().learn.mappings().count, 0);
    const float kept = value("cutoff");
    // The parameter still stands near 0.88, so a controller value of 0 would visibly move it if
    // the mapping had survived.
    turn(20, 0);
    EXPECT_EQ(value("cutoff"), kept);
}

TEST_F(LearnEditor, EscapeOrASecondRightClickCancels)
{
    auto& dial = shown("wander", 1);
    pick(dial, "Learn MIDI controller");
    editor().getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
    // Waiting is known in two places, the menu's control and the processor's parameter index. Both
    // must be cleared, or a later controller could still be learnt; -1 means that no parameter is
    // learning.
    EXPECT_EQ(menu().waiting(), nullptr);
    EXPECT_EQ(processor().learn.learning(), -1);

    pick(dial, "Learn MIDI controller");
    rightClick(editor(), dial);
    pumpMessages(60);
    EXPECT_TRUE(openMenuItems().isEmpty()) << "the cancelling click opens no menu";
    EXPECT_EQ(processor().learn.learning(), -1);
    // A controller sent after the cancel must not create a mapping.
    turn(21, 90);
    EXPECT_EQ(processor().learn.mappings().count, 0);
}

TEST_F(LearnEditor, EnginesControllersAreRefusedWithAMessage)
{
    auto& dial = shown("cutoff", 0);
    pick(dial, "Learn MIDI controller");
    // A refusal does not end the waiting. Each of these numbers leaves its own message and the
    // same dial waiting, so the next allowed controller, 22 below, is still learnt.
    for (const int number : {1, 11, 64, 120, 123})
    {
        turn(number, 64);
        EXPECT_EQ(EditorProbe::status(editor()), nimbra::ui::LearnMenu::refusalText(number));
        EXPECT_EQ(menu().waiting(), &dial) << "still waiting after " << number;
    }
    EXPECT_TRUE(nimbra::ui::LearnMenu::refusalText(64).contains("sustain pedal"));
    turn(22, 64);
    // Stops the test when the count is wrong, because the next line reads the first item.
    ASSERT_EQ(processor().learn.mappings().count, 1);
    EXPECT_EQ(processor().learn.mappings().items[0].controller, 22);
}

// Soft takeover, a 14-bit pair and the channel filter, each set as the mapping list sets them, and
// seen on the dial.
TEST_F(LearnEditor, DialFollowsTakeoverFineStepsAndItsChannel)
{
    auto& dial = dynamic_cast<juce::Slider&>(shown("cutoff", 0));
    pick(dial, "Learn MIDI controller");
    turn(9, 0, 3);
    auto* cutoff = processor().tree.getParameter("cutoff");
    // Turns the dial's own unit back into 0 to 1, so the expectations test what the dial shows and
    // not merely what the parameter holds.
    const auto dialShows = [&]
    { return static_cast<float>(cutoff->convertTo0to1(static_cast<float>(dial.getValue()))); };

    // The mappings are fetched as a list, changed there and handed back with `setMappings`, which
    // puts the change into effect.
    auto list = processor().learn.mappings();
    list.items[0].takeover = true;
    list.items[0].onlyChannel = true;
    processor().learn.setMappings(list);
    cutoff->setValueNotifyingHost(0.5f);
    pumpMessages(30);
    // 10 / 127 is about 0.08, below the value of 0.5 set from the host, so takeover holds the
    // controller back.
    turn(9, 10, 3);
    EXPECT_NEAR(dialShows(), 0.5f, 0.002f) << "takeover: the knob is below the value";
    // 100 / 127 is about 0.79 and would pass the value, but it arrives on channel 5 while the
    // mapping is tied to channel 3. The same value on channel 3 then takes over.
    turn(9, 100, 5);
    EXPECT_NEAR(dialShows(), 0.5f, 0.002f) << "another channel";
    turn(9, 100, 3);
    EXPECT_NEAR(dialShows(), 100.0f / 127.0f, 0.002f) << "passed the value";

    // Controller 41 is 9 + 32, the low half of the pair in the MIDI numbering. Together they give
    // 32 * 128 + 64 = 4160, and 4160 / 16383 is about 0.254.
    send({juce::MidiMessage::controllerEvent(3, 9, 32), juce::MidiMessage::controllerEvent(3, 41, 64)});
    EXPECT_TRUE(processor().learn.mappings().items[0].fine);
    EXPECT_NEAR(dialShows(), (32.0f * 128.0f + 64.0f) / 16383.0f, 0.002f);
}

// The pad's two axes, the panels' sliders and choices: each learns its own parameter, and a right
// click leaves its value where it was.
TEST_F(LearnEditor, PadAxesAndPanelControlsLearn)
{
    struct Case
    {
        const char* id;
        int page, item, number;
        const char* menuText;
    };
    const Case cases[] = {{"spectrum", 0, 1, 30, "Learn MIDI controller (Spectrum)"},
                          {"drift", 0, 2, 31, "Learn MIDI controller (Drift)"},
                          {"scale", 3, 1, 32, "Learn MIDI controller"},
                          {"playMode", 3, 1, 33, "Learn MIDI controller"},
                          {"seqSwing", 4, 1, 34, "Learn MIDI controller"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        // Only the pad's menu names the parameter in its text, since one control there serves two
        // of them. That difference tells the pad cases from the others.
        const bool pad = juce::String(c.menuText) != "Learn MIDI controller";
        auto& control =
            pad ? static_cast<juce::Component&>(EditorProbe::flight(editor())) : shown(c.id, c.page);
        if (pad)
            editor().showPage(c.page);
        EXPECT_TRUE(control.isShowing());
        const float before = value(c.id);
        pick(control, c.menuText, c.item);
        EXPECT_EQ(value(c.id), before);
        // The value 0 is what gets learnt, and 127 then drives the new mapping to the top of its
        // range, which is 1 for sliders and choices alike.
        turn(c.number, 0);
        turn(c.number, 127);
        EXPECT_FLOAT_EQ(value(c.id), 1.0f);
    }
    // Five cases with five controllers leave five mappings, so learning one did not replace
    // another.
    EXPECT_EQ(processor().learn.mappings().count, 5);
}

TEST_F(LearnEditor, ContextMenuKeyOpensTheMenuOfTheFocusedControl)
{
    auto& dial = shown("cutoff", 0);
    // The key press goes to the window and not to the dial, so the keyboard focus decides whose
    // menu opens.
    dial.grabKeyboardFocus();
    pumpMessages(30);
    editor().getPeer()->handleKeyPress(
        juce::KeyPress(juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0));
    pumpMessages(60);
    EXPECT_TRUE(openMenuItems().contains("Learn MIDI controller"));
}

// The list laid over the editor: opened from any control's menu, every mapping's channel, range
// and takeover edited there change what the controller does; rows are removed and cleared, the
// switch lets program changes pick sounds, and "Save as default" reaches a new instance.
TEST_F(LearnEditor, MappingListEditsWhatControllersDo)
{
    clearUserFolders();
    auto& cutoffDial = shown("cutoff", 0);
    pick(cutoffDial, "Learn MIDI controller");
    turn(20, 0, 2);
    pick(shown("air", 0), "Learn MIDI controller");
    turn(21, 0);

    pick(cutoffDial, "MIDI controllers...", nimbra::ui::LearnMenu::listItem);
    auto& list = menu().list();
    ASSERT_TRUE(list.isShowing());
    ASSERT_EQ(list.rows().size(), 2u);
    auto& row = *list.rows()[0];
    EXPECT_TRUE(row.text.contains("CC 20")) << row.text;

    // This choice ties the mapping to channel 2, where it was learnt, and sets the `onlyChannel`
    // flag that the new instance is asked for below.
    row.channel.setSelectedId(2, juce::sendNotificationSync);
    // The range's upper end is given in per cent: with 50 here, controller value 127 gives 0.5.
    row.high.setValue(50.0, juce::sendNotificationSync);
    pumpMessages(30);
    const float before = value("cutoff");
    turn(20, 127, 3);
    EXPECT_EQ(value("cutoff"), before) << "only channel 2 now";
    turn(20, 127, 2);
    EXPECT_NEAR(value("cutoff"), 0.5f, 0.002f) << "the range ends at 50 %";
    row.takeover.setToggleState(true, juce::sendNotificationSync);
    EXPECT_TRUE(processor().learn.mappings().items[0].takeover);

    list.programChange.setToggleState(true, juce::sendNotificationSync);
    send({juce::MidiMessage::programChange(1, 3)});
    EXPECT_EQ(processor().factoryIndex.load(), 3);

    // `triggerClick` delivers the click through the message queue, so nothing has happened yet
    // when it returns. That is why each such click is followed by a wait.
    list.saveDefault.triggerClick();
    pumpMessages(30);
    EXPECT_EQ(list.status, "Saved for new instances.");
    {
        // A second processor, built after the save, has to start with both mappings and the
        // switch. Its own scope ends it before the first one's list is edited further.
        NimbraProcessor next;
        ASSERT_EQ(next.learn.mappings().count, 2);
        EXPECT_TRUE(next.learn.mappings().items[0].onlyChannel);
        EXPECT_TRUE(next.learn.mappings().programChange);
    }

    list.rows()[1]->remove.triggerClick();
    pumpMessages(50);
    EXPECT_EQ(list.rows().size(), 1u);
    list.clear.triggerClick();
    pumpMessages(50);
    EXPECT_EQ(processor().learn.mappings().count, 0);
    EXPECT_TRUE(list.rows().empty());
    list.done.triggerClick();
    pumpMessages(50);
    EXPECT_FALSE(list.isVisible());
    // The saved default would otherwise greet processors built by later tests.
    clearUserFolders();
}
