// The window: sizes, the design space, where every control lies on each page and overlay,
// keyboard ranges, Tab order, accessible titles, text widths and host scale factors.

#include "EditorFixture.h"
#include "PanelTests.h"

#include "Harmony.h"

namespace
{
bool isOverlay(NimbraEditor& editor, juce::Component* c)
{
    // These lie over the page by design, so checkPlacement and the Tab test leave them out. The
    // library and About panels are matched by identity, the tooltip window and resize corner by
    // type.
    return c == &EditorProbe::library(editor) || c == &EditorProbe::about(editor) ||
           dynamic_cast<juce::TooltipWindow*>(c) != nullptr ||
           dynamic_cast<juce::ResizableCornerComponent*>(c) != nullptr;
}

// Controls that may overlap: the orbit depth control sits on the Flight pad, and a dial's
// name label touches its own knob's box.
bool mayOverlap(NimbraEditor& editor, juce::Component* a, juce::Component* b)
{
    const auto& orbit = EditorProbe::dial(editor, (int)nimbra::row::orbitDepth);
    // Knob and label both count as the orbit control, so either of them may lie on the pad.
    const auto isOrbit = [&](juce::Component* c) { return c == &orbit.slider || c == &orbit.label; };
    const auto isPad = [](juce::Component* c) { return c->getName() == "Flight path"; };
    if ((isOrbit(a) && isPad(b)) || (isOrbit(b) && isPad(a)))
        return true;
    // The loop includes clockIndex itself: that last index stands for the clock dial, which has
    // its own accessor instead of a table row.
    for (int i = 0; i <= NimbraEditor::clockIndex; ++i)
    {
        auto& dial =
            i == NimbraEditor::clockIndex ? EditorProbe::clock(editor) : EditorProbe::dial(editor, i);
        if ((a == &dial.label && b == &dial.slider) || (b == &dial.label && a == &dial.slider))
            return true;
    }
    // Any other pair must stay apart, including one dial's label and another dial's knob.
    return false;
}

// Takes the visible direct children of the editor, converts their bounds to window coordinates,
// and checks each against the window and against every later control. It judges the view as it
// stands, so show() has to run first.
void checkPlacement(NimbraEditor& editor, const std::string& where)
{
    // Half a unit of slack on every side absorbs fractions that arise when bounds are converted to
    // window coordinates.
    const auto window = editor.getLocalBounds().toFloat().expanded(0.5f);
    std::vector<juce::Component*> controls;
    for (auto* c : visibleControls(editor))
        if (!isOverlay(editor, c))
            controls.push_back(c);
    // Without a minimum count, a view that showed nothing would pass every check below. A failure
    // leaves only this helper; the calling test goes on to its next view.
    ASSERT_GT(controls.size(), 20u) << where;
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto bounds = windowBounds(editor, *controls[i]);
        EXPECT_TRUE(window.contains(bounds)) << where << ": " << controls[i]->getName() << " at "
                                             << bounds.toString() << " outside " << window.toString();
        // Starting at i + 1 tests each pair once and never a control against itself. That is why
        // mayOverlap accepts its two components in either order.
        for (size_t j = i + 1; j < controls.size(); ++j)
        {
            const auto overlap = bounds.getIntersection(windowBounds(editor, *controls[j]));
            // Both sides must exceed half a unit. Neighbours sharing an edge intersect with zero
            // width and pass, as does a strip 0.3 wide and 40 high; one 2 wide and 40 high is
            // reported.
            if (overlap.getWidth() > 0.5f && overlap.getHeight() > 0.5f &&
                !mayOverlap(editor, controls[i], controls[j]))
                ADD_FAILURE() << where << ": " << controls[i]->getName() << " overlaps "
                              << controls[j]->getName() << " by " << overlap.toString();
        }
    }
}

// One state of the window for show() to set up. `pair` counts from 0, and the two flags open an
// overlay on top of the page.
struct View
{
    const char* name;
    int page;
    int pair;
    bool library;
    bool about;
};

// Page 2 appears once for each module pair, because each pair swaps in other dials. The library
// and About views both lie over page 0.
constexpr std::array<View, 9> views{{{"layers", 0, 0, false, false},
                                     {"motion", 1, 0, false, false},
                                     {"space echo", 2, 0, false, false},
                                     {"space reverb", 2, 1, false, false},
                                     {"space saturation", 2, 2, false, false},
                                     {"chords", 3, 0, false, false},
                                     {"steps", 4, 0, false, false},
                                     {"library", 0, 0, true, false},
                                     {"about", 0, 0, false, true}}};

// Brings the editor into a view whatever the last one was. Both overlays are closed first, so
// going from "library" to "about" does not leave the library open beneath.
void show(NimbraEditor& editor, const View& view)
{
    EditorProbe::about(editor).close();
    editor.showLibrary(false);
    EditorProbe::modulePairs(editor).setSelectedId(view.pair + 1, juce::sendNotificationSync);
    editor.showPage(view.page);
    if (view.library)
        editor.showLibrary(true);
    if (view.about)
        EditorProbe::about(editor).open();
}
} // namespace

TEST(EditorLayout, EveryViewKeepsItsControlsInsideWithoutOverlapAtEverySize)
{
    clearUserFolders();
    EditorHarness h;
    struct Size
    {
        int width, height;
        float scale;
    };
    // The first two sizes are the smallest and largest the window allows; the third is the default
    // size rendered at double scale.
    for (const auto& size : {Size{840, 566, 1.0f}, Size{1764, 1188, 1.0f}, Size{1120, 754, 2.0f}})
    {
        h.resize(size.width, size.height);
        for (const auto& view : views)
        {
            show(*h.editor, view);
            const std::string where = std::string(view.name) + " at " + std::to_string(size.width) + " x " +
                                      std::to_string(size.height) + " scale " + std::to_string(size.scale);
            checkPlacement(*h.editor, where);
            const auto image = h.render(size.scale);
            // The snapshot grows with the scale while the window does not: 1120 units at scale 2
            // give 2240 pixels.
            EXPECT_EQ(image.getWidth(), juce::roundToInt((float)size.width * size.scale)) << where;
            // The bottom bar is painted in every view; the About backdrop dims it.
            const auto bottom = pixelAt(image, 5.0f * size.scale, (float)image.getHeight() - 3.0f);
            // The sample lies 5 units from the left and 3 pixels above the lower edge, at (10,
            // 1505) for 1120 x 754 at scale 2. A transparent pixel there would mean that nothing
            // was painted.
            EXPECT_NE(bottom, juce::Colours::transparentBlack) << where;
        }
    }
}

TEST(EditorLayout, NewWindowSizeLimitsAndCentredDesign)
{
    clearUserFolders();
    EditorHarness h;
    EXPECT_EQ(h.editor->getWidth(), 1120);
    EXPECT_EQ(h.editor->getHeight(), 754);

    // setBoundsConstrained applies the size limits, which a plain setSize passes by. Both requests
    // already have the 980 : 660 shape of the design (2000 x 660 / 980 is about 1347), so only the
    // limits change them.
    h.editor->setBoundsConstrained({0, 0, 2000, 1347});
    EXPECT_EQ(h.editor->getWidth(), 1764);
    EXPECT_EQ(h.editor->getHeight(), 1188);
    h.editor->setBoundsConstrained({0, 0, 500, 337});
    EXPECT_EQ(h.editor->getWidth(), 840);
    EXPECT_EQ(h.editor->getHeight(), 566);

    // A host that ignores the aspect ratio gets bars: the design stays centred and whole.
    h.resize(1200, 700);
    const auto t = h.editor->layoutTransform();
    // Height is the tighter side: 700 / 660 is about 1.061, while 1200 / 980 is about 1.224. The
    // design becomes about 1039.4 wide, which leaves a bar of about 80.3 on each side.
    const float s = 700.0f / 660.0f;
    juce::Point<float> topLeft{0, 0}, bottomRight{980, 660};
    topLeft.applyTransform(t);
    bottomRight.applyTransform(t);
    EXPECT_NEAR(topLeft.x, (1200.0f - 980.0f * s) / 2.0f, 1e-3f);
    EXPECT_NEAR(topLeft.y, 0.0f, 1e-3f);
    // The right bar must be as wide as the left one, which is what centred means here.
    EXPECT_NEAR(bottomRight.x, 1200.0f - topLeft.x, 1e-3f);
    EXPECT_NEAR(bottomRight.y, 700.0f, 1e-3f);
}

// Follows the width along two routes: through the processor to a second editor, and through the
// saved state to a second processor.
TEST(EditorLayout, WindowWidthIsKeptByTheProcessorAndTheSession)
{
    clearUserFolders();
    juce::MemoryBlock session;
    {
        EditorHarness h;
        h.editor->setBoundsConstrained({0, 0, 1400, 943});
        EXPECT_EQ(h.processor.editorWidth.load(), 1400);
        // The old editor is destroyed before the new one is built. Assigning directly would
        // construct the second while the first still existed, leaving two editors on one
        // processor.
        h.editor.reset();
        h.editor = std::make_unique<NimbraEditor>(h.processor);
        EXPECT_EQ(h.editor->getWidth(), 1400);
        // The height follows from the stored width: 1400 x 660 / 980 is 942.86, rounded to 943.
        EXPECT_EQ(h.editor->getHeight(), 943);
        h.processor.getStateInformation(session);
        // A window forced below the limits does not store its width.
        h.resize(600, 400);
        EXPECT_EQ(h.processor.editorWidth.load(), 1400);
    }
    // This processor has had no editor, so its width can only come from the session data.
    NimbraProcessor restored;
    restored.setStateInformation(session.getData(), (int)session.getSize());
    EXPECT_EQ(restored.editorWidth.load(), 1400);
}

TEST(EditorLayout, ClockControlSitsBetweenEchoTimeAndRepeatsOnlyWithTheFirstPair)
{
    clearUserFolders();
    EditorHarness h;
    auto& editor = *h.editor;
    editor.showPage(2);
    auto& clock = EditorProbe::clock(editor).slider;
    ASSERT_TRUE(clock.isVisible());
    // All three rectangles are taken in window coordinates, so their edges can be compared
    // directly.
    const auto echoTime = windowBounds(editor, EditorProbe::dial(editor, 17).slider);
    const auto repeats = windowBounds(editor, EditorProbe::dial(editor, 18).slider);
    const auto between = windowBounds(editor, clock);
    // The clock must start where the left knob ends, or later, and end before the right knob
    // starts. The 0.01 covers float rounding.
    EXPECT_LE(echoTime.getRight(), between.getX() + 0.01f);
    EXPECT_LE(between.getRight(), repeats.getX() + 0.01f);
    EXPECT_EQ(clock.getTextFromValue(clock.getValue()), "Free");
    // These are selector ids, not pairs counted from 0: id 2 must show row 25 and id 3 row 33. Row
    // 16 belongs to the first pair and must be hidden for both.
    for (int pair : {2, 3})
    {
        EditorProbe::modulePairs(editor).setSelectedId(pair, juce::sendNotificationSync);
        EXPECT_FALSE(clock.isVisible());
        EXPECT_TRUE(EditorProbe::dial(editor, pair == 2 ? 25 : 33).slider.isVisible());
        EXPECT_FALSE(EditorProbe::dial(editor, 16).slider.isVisible());
    }
}

TEST(EditorLayout, KeyboardRangesFollowSizeAndOctave)
{
    clearUserFolders();
    EditorHarness h;
    // Choices are menu indices, and the limits are MIDI notes with both ends included: 21 to 108
    // is 88 keys, 72 to 96 is 25. In the clamped case the range keeps its size, 52 to 127 being 76
    // keys, and does not lose keys at the top.
    struct Case
    {
        int sizeChoice, octaveChoice, lowest, highest;
    };
    // 128 keys; 88 keys "Centre"; 25 keys "+2 oct"; 76 keys "+2 oct" (clamped at the top).
    for (const auto& c : {Case{7, 2, 0, 127}, Case{6, 2, 21, 108}, Case{0, 4, 72, 96}, Case{5, 4, 52, 127}})
    {
        h.processor.sequence.set("keyboardKeys", (float)c.sizeChoice);
        h.processor.sequence.set("keyboardOctave", (float)c.octaveChoice);
        // The choices were set on the processor, and this call makes the editor take them over; no
        // message loop runs before the checks.
        h.editor->updateIndicators();
        auto& keyboard = EditorProbe::keyboard(*h.editor);
        EXPECT_EQ(keyboard.getRangeStart(), c.lowest) << c.sizeChoice;
        EXPECT_EQ(keyboard.getRangeEnd(), c.highest) << c.sizeChoice;
        EXPECT_EQ(keyboard.getLowestVisibleKey(), c.lowest);
        // The whole range fills the keyboard's 718 units.
        int white = 0;
        for (int key = c.lowest; key <= c.highest; ++key)
            white += juce::MidiMessage::isMidiNoteBlack(key) ? 0 : 1;
        // The key width is that of a white key, and black keys add nothing to the total. Notes 72
        // to 96 hold 15 white keys, so each must be about 47.87 units wide.
        EXPECT_NEAR(keyboard.getKeyWidth() * (float)white, 718.0f, 0.01f);
    }
    // With all 128 keys shown there is nothing to shift, so the octave menu must be disabled. The
    // smaller size chosen further down must enable it again.
    h.processor.sequence.set("keyboardKeys", 7.0f);
    h.editor->updateIndicators();
    juce::ComboBox* octaveMenu = nullptr;
    for (auto* c : h.editor->getChildren())
        if (c->getName() == "Keyboard octave")
            octaveMenu = dynamic_cast<juce::ComboBox*>(c);
    // The search by name and the cast can each leave a null pointer, so this has to stop the test
    // before the menu is used.
    ASSERT_NE(octaveMenu, nullptr);
    EXPECT_FALSE(octaveMenu->isEnabled());
    h.processor.sequence.set("keyboardKeys", 2.0f);
    h.editor->updateIndicators();
    EXPECT_TRUE(octaveMenu->isEnabled());
}

TEST(EditorLayout, StatusTextsLastTheirTicksAndComparisonClearsThem)
{
    clearUserFolders();
    EditorHarness h;
    auto& editor = *h.editor;
    editor.copySlot();
    EXPECT_EQ(EditorProbe::status(editor), "Sound A copied to B.");
    // The copy message survives 21 updates and is gone after the 22nd, so both sides of the limit
    // are checked.
    for (int tick = 0; tick < 21; ++tick)
        editor.updateIndicators();
    EXPECT_EQ(EditorProbe::status(editor), "Sound A copied to B.");
    editor.updateIndicators();
    EXPECT_TRUE(EditorProbe::status(editor).isEmpty());

    const auto file = NimbraProcessor::library().getChildFile("Tick test.rq58");
    ASSERT_TRUE(h.processor.writePatch(file));
    ASSERT_TRUE(editor.openFile(file));
    EXPECT_EQ(EditorProbe::status(editor), "Sound opened.");
    // After 41 updates one tick is left, so the text has not yet run out. That it is empty after
    // compare() is therefore the work of compare(), not of the countdown.
    for (int tick = 0; tick < 41; ++tick)
        editor.updateIndicators();
    EXPECT_EQ(EditorProbe::statusTicks(editor), 1);
    editor.compare(1);
    EXPECT_TRUE(EditorProbe::status(editor).isEmpty());
    EXPECT_EQ(EditorProbe::statusTicks(editor), 0);
}

namespace
{
// A control that takes focus, or the focusable controls inside a page panel.
void addFocusable(juce::Component& c, std::vector<juce::Component*>& found)
{
    // A control that takes focus ends the descent, so its inner parts are not expected as further
    // Tab stops. If it is disabled, it is left out together with its children.
    if (c.getWantsKeyboardFocus())
    {
        if (c.isEnabled())
            found.push_back(&c);
        return;
    }
    // A slider that does not take focus itself contributes nothing: its children, such as the
    // value box, must not be Tab stops.
    if (dynamic_cast<juce::Slider*>(&c) == nullptr)
        for (auto* child : c.getChildren())
            if (child->isVisible())
                addFocusable(*child, found);
}
} // namespace

// Walks the focus from the "search" button until it returns there, recording each stop. The record
// is then compared with the controls that should take focus, and with their positions on screen.
TEST(EditorLayout, TabReachesEveryControlInReadingOrderWithAccessibleTitles)
{
    clearUserFolders();
    for (int page = 0; page < NimbraEditor::numPages; ++page)
    {
        // Each page gets a fresh editor, so neither focus nor page state carries over from the
        // previous round.
        EditorHarness h;
        auto& editor = *h.editor;
        editor.showPage(page);
        auto& browse = EditorProbe::button(editor, "search");
        browse.grabKeyboardFocus();
        ASSERT_TRUE(browse.hasKeyboardFocus(false));
        std::vector<juce::Component*> visited;
        // The walk ends when the focus is lost or returns to the first stop. The bound of 200 ends
        // it even if the focus circles among later controls and never comes back to the start.
        for (int i = 0; i < 200; ++i)
        {
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            if (focused == nullptr || (!visited.empty() && focused == visited.front()))
                break;
            // (The editor a value box opens dies with its focus: nothing after this may touch it.)
            ASSERT_EQ(focused->findParentComponentOfClass<juce::Slider>(), nullptr)
                << "page " << page << ": the value box of a slider is a stop of its own";
            EXPECT_TRUE(panels::accessibleTitle(*focused).isNotEmpty())
                << "page " << page << ": " << focused->getName();
            visited.push_back(focused);
            focused->moveKeyboardFocusToSibling(true);
        }
        // Every visible control that takes focus is reached once.
        std::vector<juce::Component*> expected;
        for (auto* c : visibleControls(editor))
            if (!isOverlay(editor, c))
                addFocusable(*c, expected);
        // A count of 0 is a control that Tab misses, and 2 or more is one it reaches again before
        // the round is complete.
        for (auto* c : expected)
            EXPECT_EQ(std::count(visited.begin(), visited.end(), c), 1)
                << "page " << page << ": " << c->getName();
        // Reading order: the header left to right, then the pad, the tabs, the page's dials row
        // by row, the keyboard row and the output.
        const auto at = [&](juce::Component* c) { return windowBounds(editor, *c).getTopLeft(); };
        // Covers the first eleven stops in ten comparisons. Each must begin strictly further right
        // than the one before.
        for (size_t i = 1; i < 11 && i < visited.size(); ++i)
            EXPECT_LT(at(visited[i - 1]).x, at(visited[i]).x) << visited[i]->getName();
        float lastRow = -1.0f;
        for (auto* c : visited)
        {
            // Controls of one row differ in height and so in their top edges, hence the 60 units
            // of slack. With lastRow at 300, a top at 250 passes (310) and one at 230 fails (290).
            EXPECT_GE(at(c).y + 60.0f, lastRow) << c->getName() << " is above the controls before it";
            // Keeping the maximum stops small upward steps from adding up: each control is
            // measured against the lowest top edge so far, not just against its predecessor.
            lastRow = std::max(lastRow, at(c).y);
        }
        EXPECT_EQ(visited.back(), &EditorProbe::dial(editor, (int)nimbra::row::master).slider);
    }
}

TEST(EditorLayout, ArrowKeysStepAFocusedDialByOnePercentInOneGesture)
{
    clearUserFolders();
    EditorHarness h;
    auto& knob = EditorProbe::dial(*h.editor, 5).slider; // Low-pass, 90 .. 16000 Hz
    knob.grabKeyboardFocus();
    ASSERT_TRUE(knob.hasKeyboardFocus(false));
    auto* parameter = h.processor.tree.getParameter("cutoff");
    // Counts the starts and ends of gestures. A host uses these to group changes, so every key
    // press has to produce one complete pair.
    struct Gestures : juce::AudioProcessorParameter::Listener
    {
        int begun = 0, ended = 0;
        void parameterValueChanged(int, float) override {}
        void parameterGestureChanged(int, bool starting) override { ++(starting ? begun : ended); }
    } gestures;
    parameter->addListener(&gestures);
    const float before = h.processor.readValues()[5];
    // The key goes in through the window's peer, as a real one would, and reaches the knob only
    // because it holds the focus.
    ASSERT_TRUE(h.editor->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::upKey)));
    // One percent of the range is (16000 - 90) / 100 = 159.1. The tolerance leaves room for a
    // value rounded to whole units.
    EXPECT_NEAR(h.processor.readValues()[5], before + 159.1f, 0.51f);
    EXPECT_EQ(gestures.begun, 1);
    EXPECT_EQ(gestures.ended, 1);
    h.editor->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::downKey));
    h.editor->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::downKey));
    // One step up and two down end one step below the start. The tolerance is wider because the
    // rounding of several steps can add up.
    EXPECT_NEAR(h.processor.readValues()[5], before - 159.1f, 1.01f);
    EXPECT_EQ(gestures.begun, 3);
    // The listener is a local object that dies before the harness, so the parameter must not keep
    // a pointer to it.
    parameter->removeListener(&gestures);
}

TEST(EditorLayout, NoTextIsShortenedAtTheSmallestWindow)
{
    clearUserFolders();
    EditorHarness h;
    h.resize(840, 566);
    auto& editor = *h.editor;
    // A separate skin is enough here: it is only asked which font it gives a button.
    NimbraEditor::Skin skin;
    // Pages 0 and 1 are visited once and page 2 with each of its three pairs, which makes five
    // views. The ids run from 1, as the selector expects.
    for (int page = 0; page < 3; ++page)
        for (int pair = 1; pair <= (page == 2 ? 3 : 1); ++pair)
        {
            EditorProbe::modulePairs(editor).setSelectedId(pair, juce::sendNotificationSync);
            editor.showPage(page);
            for (auto* c : visibleControls(editor))
            {
                if (auto* label = dynamic_cast<juce::Label*>(c);
                    label != nullptr && label->getText().isNotEmpty())
                {
                    EXPECT_LE(label->getFont().getStringWidthFloat(label->getText()),
                              (float)label->getWidth())
                        << label->getText();
                }
                // The star and the arrows draw symbols, not their texts.
                auto* button = dynamic_cast<juce::TextButton*>(c);
                if (button != nullptr && button->getComponentID() != "star" &&
                    button->getButtonText() != "<" && button->getButtonText() != ">")
                {
                    const bool tab = button->getComponentID().startsWith("tab");
                    // The font measured depends on the component id: tabs and the "search" button
                    // have sizes of their own, and other buttons use the skin's button font.
                    const auto font = tab ? NimbraEditor::Skin::type(16.5f, true)
                                      : button->getComponentID() == "search"
                                          ? NimbraEditor::Skin::type(14.5f, true)
                                          : skin.getTextButtonFont(*button, button->getHeight());
                    // Part of the width is not available to the text: 43 units on a tab, 31 on the
                    // "search" button and 4 elsewhere. A tab 100 units wide therefore leaves 57
                    // for its text.
                    const float room =
                        (float)button->getWidth() - (tab                                    ? 43.0f
                                                     : button->getComponentID() == "search" ? 31.0f
                                                                                            : 4.0f);
                    EXPECT_LE(font.getStringWidthFloat(button->getButtonText()), room)
                        << button->getButtonText();
                }
            }
        }
    // Group titles and module names fit their 237-unit heading.
    for (const char* title : {"Source mix", "Spectral colour", "Envelope & orbit", "Modulation depths",
                              "Stereo echo", "Diffuse space", "Reverb", "Chorus", "Saturation", "Flanger"})
        EXPECT_LE(NimbraEditor::Skin::type(21.0f, true).getStringWidthFloat(title), 237.0f) << title;
}

TEST(EditorLayout, HostScaleFactorsDrawTheBannerAtPhysicalPixels)
{
    clearUserFolders();
    EditorHarness h;
    for (const float scale : {1.0f, 1.5f, 2.0f})
    {
        h.editor->setScaleFactor(scale);
        // The banner width is the design width times the window's scale times the host's: 980 x
        // (1120 / 980) x 1.5 is 1680 pixels.
        EXPECT_EQ(EditorProbe::banner(*h.editor).getWidth(),
                  juce::roundToInt(980.0f * (1120.0f / 980.0f) * scale));
        const auto image = h.render(scale);
        EXPECT_EQ(image.getWidth(), juce::roundToInt(1120.0f * scale));
    }
    // Back to 1, so the forced sizes below are not multiplied by the last host factor.
    h.editor->setScaleFactor(1.0f);
    // Forced sizes never crash and never make a banner beyond its cap.
    for (const auto& size : {std::pair{1, 1}, std::pair{10000, 10000}})
    {
        // resize() uses setSize, which does not apply the window limits, so the editor really
        // receives 1 x 1 and 10000 x 10000.
        h.resize(size.first, size.second);
        EXPECT_LE(EditorProbe::banner(*h.editor).getWidth(), NimbraEditor::maxBannerWidth);
        EXPECT_GE(EditorProbe::banner(*h.editor).getWidth(), 1);
        // Only a corner of at most 64 x 64 is painted. A full snapshot at 10000 x 10000 would need
        // some 400 MB at four bytes a pixel.
        const auto image =
            h.editor->createComponentSnapshot({0, 0, std::min(size.first, 64), std::min(size.second, 64)});
        EXPECT_TRUE(image.isValid());
    }
}

TEST(EditorLayout, BannerWithoutArtworkIsAPaletteGradient)
{
    // The null image selects the drawing without artwork.
    const auto banner = NimbraEditor::renderBanner(juce::Image(), 980);
    EXPECT_EQ(banner.getWidth(), 980);
    EXPECT_EQ(banner.getHeight(), 184);
    // Both samples lie at half the height of 184, near opposite ends, so a banner of one flat
    // colour would fail.
    const auto left = banner.getPixelAt(2, 92), right = banner.getPixelAt(970, 92);
    EXPECT_NE(left, right);
    EXPECT_LT(left.getBrightness(), 0.2f);
    // The artwork of the build decodes, and the shade leaves its right part uncovered.
    const auto artwork = NimbraArt::transit();
    ASSERT_TRUE(artwork.isValid());
    EXPECT_EQ(artwork.getWidth(), 2172);
    EXPECT_EQ(artwork.getHeight(), 724);
    const auto drawn = NimbraEditor::renderBanner(artwork, 980);
    const auto plain = NimbraEditor::renderBanner(juce::Image(), 980);
    // Both banners have the same size, so a difference at the same pixel shows that the artwork is
    // visible there.
    EXPECT_NE(drawn.getPixelAt(700, 40), plain.getPixelAt(700, 40));
}

TEST(EditorLayout, SoundBarButtonsExplainThemselves)
{
    clearUserFolders();
    EditorHarness h;
    // button() matches the whole text or the component id, so "A" does not find "A > B". An
    // unknown name is reported as a failure and yields the browse button instead of a null
    // reference.
    for (const char* text :
         {"<", ">", "A", "B", "A > B", "star", "Open", "Save as", "Inspire", "Evolve", "Undo"})
        EXPECT_TRUE(EditorProbe::button(*h.editor, text).getTooltip().isNotEmpty()) << text;
    EXPECT_EQ(EditorProbe::button(*h.editor, "<").getTooltip(), "Previous factory sound");
    EXPECT_EQ(EditorProbe::button(*h.editor, "A").getTooltip(),
              "Compare sound A. The pattern, chords and output stay live.");
    // A name the sound menu shortens is readable in full from its tooltip.
    const auto file = NimbraProcessor::library().getChildFile(
        "A very long sound name that no menu of two hundred units could ever show.rq58");
    ASSERT_TRUE(h.processor.writePatch(file));
    ASSERT_TRUE(h.editor->openFile(file));
    // Only the start is compared, so the tooltip may carry more text after the name.
    EXPECT_TRUE(
        EditorProbe::soundMenu(*h.editor).getTooltip().startsWith(file.getFileNameWithoutExtension()));
}
