// The Chords and Steps pages and the performance keyboard inside the real editor: pages,
// the library overlay and closing release what they hold, the refresh tick reaches them,
// file drops go to the page that takes them, and the panels wear the editor's skin.

#include "SurfaceTests.h"

#include "Harmony.h"

using namespace panels;

namespace
{
juce::TextButton& pad(NimbraEditor& editor, int p)
{
    // Pads count from 0 in code but from 1 in their names: p = 0 finds "Play pad 1". The result is
    // dereferenced unchecked, so a renamed pad crashes here instead of failing an expectation.
    return *findChild<juce::TextButton>(EditorProbe::harmony(editor), "Play pad " + juce::String(p + 1));
}

juce::TextButton& harmonyButton(NimbraEditor& editor, const juce::String& text)
{
    return *findButton(EditorProbe::harmony(editor), text);
}
} // namespace

TEST(SurfaceWiring, ChordsPageShowsOnlyOnItsTabAndPadsStopWhenThePageOrTheLibraryOpens)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    auto& harmony = EditorProbe::harmony(editor);
    EXPECT_FALSE(harmony.isVisible());
    rig.clickTab(3);
    ASSERT_TRUE(harmony.isShowing());
    EXPECT_EQ(harmony.getBounds(), juce::Rectangle<int>(18, 284, 944, 248));

    // A pad held by the mouse sounds its chord; the tab that takes the click stops it.
    rig.mouse.down(pad(editor, 0), Mouse::centre(pad(editor, 0)));
    rig.run(30);
    EXPECT_EQ(rig.padKeys(), keysOf(rig.processor.harmony.settings().notes(0, 0)));
    rig.mouse.up(pad(editor, 0), Mouse::centre(pad(editor, 0)));
    // The release reaches the held keys only when the processor runs, so one run has to come
    // before the check.
    rig.run(1);
    EXPECT_TRUE(rig.padKeys().empty());

    // Latched pads stop on leaving the page and on opening the library.
    rig.mouse.click(harmonyButton(editor, "Latch"));
    ASSERT_TRUE(harmonyButton(editor, "Latch").getToggleState());
    // The first pass leaves by another tab, the second by opening the library. Latch is clicked
    // only once, before the loop, so it has to stay on through both passes and for the last pad
    // below.
    for (const bool library : {false, true})
    {
        rig.mouse.click(pad(editor, 2));
        rig.mouse.click(pad(editor, 5));
        ASSERT_TRUE(pad(editor, 2).getToggleState());
        rig.run(30);
        // The sizes are added because padKeys() is a multiset: a key shared by both chords is
        // counted once for each pad.
        ASSERT_EQ(rig.padKeys().size(), rig.processor.harmony.settings().notes(0, 2).size() +
                                            rig.processor.harmony.settings().notes(0, 5).size());
        if (library)
            rig.mouse.click(EditorProbe::button(editor, "search"));
        else
            rig.clickTab(1);
        rig.run(1);
        EXPECT_TRUE(rig.padKeys().empty()) << (library ? "library" : "page change");
        EXPECT_FALSE(pad(editor, 2).getToggleState());
        // The library has to be closed again before the Chords tab is chosen for what follows.
        if (library)
            editor.showLibrary(false);
        rig.clickTab(3);
    }

    // Closing the editor with a latched pad leaves nothing sounding.
    rig.mouse.click(pad(editor, 7));
    rig.run(30);
    ASSERT_FALSE(rig.padKeys().empty());
    // From here the references editor and harmony dangle; only the processor, which the rig still
    // owns, may be asked.
    rig.editor.reset();
    rig.run(1);
    // Checks heldKeys() and not just the pads' slots, so a key left behind by the editor would
    // show here.
    EXPECT_TRUE(rig.heldKeys().empty());
}

TEST(SurfaceWiring, RefreshTickBringsHostChangesToThePadsAndTheStepsPage)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    rig.clickTab(3);
    // Kept from before the host's change, so the comparison shows that the tick renewed the text.
    const auto before = pad(editor, 0).getButtonText();
    rig.setPlain(nimbra::Harmony::padId(false, 0), 5.0f); // the host moves pad 1 to degree 5
    rig.tick();
    EXPECT_NE(pad(editor, 0).getButtonText(), before);
    // Only the end is compared, since the button may carry more text ahead of the chord's name.
    EXPECT_TRUE(pad(editor, 0).getButtonText().endsWith(rig.processor.harmony.padName(0)));

    rig.clickTab(4);
    auto& steps = EditorProbe::sequence(editor);
    ASSERT_TRUE(steps.isShowing());
    auto& tempo = *findChild<juce::Slider>(steps, "Tempo");
    EXPECT_TRUE(tempo.isEnabled());
    rig.setPlain("seqClock", 2.0f); // "Host"
    rig.tick();
    EXPECT_FALSE(tempo.isEnabled()) << "the host's clock leaves no tempo to set";
}

TEST(SurfaceWiring, LeavingTheStepsPageEndsEditModeAndItsDrags)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    auto& steps = EditorProbe::sequence(editor);
    // Listens to the processor and not to the editor, so it can still count after the editor has
    // been closed.
    Gestures gestures(rig.processor);
    for (const bool library : {false, true})
    {
        rig.clickTab(4);
        auto& cell = *findChild<SequencePanel::Cell>(steps, "Step 3");
        const auto start = Mouse::centre(cell);
        rig.mouse.down(cell, start);
        rig.mouse.drag(cell, start.translated(0.0f, -12.0f));
        // An ordinary drag first: it opens one gesture outside edit mode, and the release that
        // follows ends it before the mode is switched on.
        ASSERT_EQ(gestures.open(), 1);
        rig.mouse.up(cell, start.translated(0.0f, -12.0f));
        rig.mouse.click(*findChild<juce::TextButton>(steps, "Edit mode"));
        ASSERT_TRUE(steps.editMode());
        // Steps count from 0 here, so the cell named "Step 3" is step 2; -1 stands for no step.
        ASSERT_EQ(rig.processor.sequence.captureStep.load(), 2);
        rig.mouse.down(cell, start);
        rig.mouse.drag(cell, start.translated(0.0f, 9.0f));
        // The button stays down from here, so the page is left in the middle of a drag, with a
        // gesture open that only the editor can end.
        ASSERT_EQ(gestures.open(), 1);
        // Both ways out are called directly, because the mouse is still held on the cell and
        // cannot click a tab.
        if (library)
            editor.showLibrary(true);
        else
            editor.showPage(0);
        EXPECT_FALSE(steps.isVisible());
        EXPECT_FALSE(steps.editMode());
        EXPECT_EQ(rig.processor.sequence.captureStep.load(), -1);
        EXPECT_EQ(gestures.open(), 0) << (library ? "library" : "page change");
        // The release arrives late, at a cell already hidden and with its gesture closed; it also
        // frees the mouse for the next pass.
        rig.mouse.up(cell, start.translated(0.0f, 9.0f));
        editor.showLibrary(false);
    }
    rig.clickTab(4);
    rig.mouse.click(*findChild<juce::TextButton>(steps, "Edit mode"));
    ASSERT_TRUE(steps.editMode());
    rig.editor.reset();
    // captureStep lives in the processor and outlives the editor, so closing has to reset it or
    // the step would stay armed with no page to show it.
    EXPECT_EQ(rig.processor.sequence.captureStep.load(), -1);
    EXPECT_EQ(gestures.open(), 0);
}

TEST(SurfaceWiring, FilesDropOnThePageThatTakesThem)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    const auto dir = rig.home.home.getChildFile("drops");
    dir.createDirectory();
    const auto sound = dir.getChildFile("Dropped.rq58");
    // Each file is written from a state that is then replaced: progression 4 by 0, pattern 5 by 0,
    // sound 30 by 7. A load therefore shows as a change, and a refusal as none.
    rig.processor.factory(30);
    ASSERT_TRUE(rig.processor.writePatch(sound));
    const auto bank = dir.getChildFile("Turn.rq58bank");
    rig.processor.harmony.loadProgression(4);
    ASSERT_TRUE(rig.processor.harmony.writeBank(bank));
    rig.processor.harmony.loadProgression(0);
    const auto pattern = dir.getChildFile("Pulse.rq58seq");
    rig.processor.sequence.load(5);
    ASSERT_TRUE(rig.processor.sequence.write(pattern));
    rig.processor.sequence.load(0);
    rig.processor.factory(7);
    // The reference for the refusals below: a refused file must leave all these values as they
    // are.
    const auto sounds = rig.processor.readValues();

    // Over the Chords page a sound file is refused and a bank loads.
    rig.clickTab(3);
    auto& harmony = EditorProbe::harmony(editor);
    EXPECT_FALSE(rig.drop(harmony, {sound.getFullPathName()}));
    EXPECT_EQ(rig.processor.readValues(), sounds);
    EXPECT_TRUE(rig.drop(harmony, {bank.getFullPathName()}));
    EXPECT_EQ(rig.processor.harmony.currentProgression(), 4);
    EXPECT_EQ(harmony.status(), "Turn.rq58bank");
    EXPECT_FALSE(rig.drop(harmony, {pattern.getFullPathName()}));
    // The pattern in use is still 0, so the refused file did not load behind the Chords page.
    EXPECT_EQ(rig.processor.sequence.match(), 0);

    // Over the Steps page a pattern loads, and a bank or a sound is refused.
    rig.clickTab(4);
    auto& steps = EditorProbe::sequence(editor);
    EXPECT_FALSE(rig.drop(steps, {sound.getFullPathName()}));
    EXPECT_FALSE(rig.drop(steps, {bank.getFullPathName()}));
    // Still equal although a bank has loaded since, so this also shows that a bank leaves these
    // values alone.
    EXPECT_EQ(rig.processor.readValues(), sounds);
    EXPECT_TRUE(rig.drop(steps, {pattern.getFullPathName()}));
    EXPECT_EQ(rig.processor.sequence.match(), 5);

    // The sound pages still open a dropped sound.
    rig.clickTab(0);
    EXPECT_TRUE(rig.drop(EditorProbe::flight(editor), {sound.getFullPathName()}));
    // The name comes from the file, "Dropped.rq58" without its extension, which tells it from
    // factory sound 7.
    EXPECT_EQ(rig.processor.soundName(), "Dropped");
}

TEST(SurfaceWiring, KeyboardClickSoundsAndClosingTheEditorReleasesTheHeldKey)
{
    EditorRig rig;
    rig.setPlain("playMode", 0.0f);
    auto& keyboard = EditorProbe::performanceKeyboard(*rig.editor);
    EXPECT_EQ(keyboard.getBounds(), juce::Rectangle<int>(20, 584, 718, 62));
    const auto c4 = keyboard.getRectangleForKey(60);
    ASSERT_FALSE(c4.isEmpty());
    // 8 pixels above the lower edge, where the shorter black keys do not reach and the press can
    // only land on the white key.
    const juce::Point<float> point(c4.getCentreX(), c4.getBottom() - 8.0f);
    rig.mouse.down(keyboard, point);
    rig.run(1);
    EXPECT_EQ(rig.heldKeys(), std::multiset<int>{60});
    // No mouse up is sent, so closing the editor is the only thing that can release key 60.
    rig.editor.reset();
    rig.run(1);
    EXPECT_TRUE(rig.heldKeys().empty());
}

TEST(SurfaceWiring, ClosingTheEditorMidDialDragEndsTheGesture)
{
    EditorRig rig;
    Gestures gestures(rig.processor);
    auto& knob = EditorProbe::dial(*rig.editor, nimbra::rowOf("cutoff")).slider;
    const auto start = Mouse::centre(knob);
    const float before = rig.plain("cutoff");
    rig.mouse.down(knob, start);
    rig.mouse.drag(knob, start.translated(0.0f, -30.0f));
    // Without a real change of value the drag would not have reached the dial, and the gesture
    // counts would prove nothing.
    ASSERT_NE(rig.plain("cutoff"), before);
    ASSERT_EQ(gestures.open(), 1);
    rig.editor.reset();
    EXPECT_EQ(gestures.open(), 0);
}

TEST(SurfaceWiring, PanelsWearTheEditorsSkin)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    for (juce::Component* panel : {static_cast<juce::Component*>(&EditorProbe::harmony(editor)),
                                   static_cast<juce::Component*>(&EditorProbe::sequence(editor))})
    {
        // Compares addresses: getLookAndFeel() climbs to the nearest parent that has one set, so a
        // panel may inherit the skin, but a copy of it would fail.
        EXPECT_EQ(&panel->getLookAndFeel(), &EditorProbe::skin(editor));
        // Slider value boxes are made by the skin, so they carry its family.
        for (auto* slider : {findChild<juce::Slider>(*panel, {})})
        {
            ASSERT_NE(slider, nullptr);
            auto* box = findChild<juce::Label>(*slider, {});
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->getFont().getTypefaceName(), NimbraEditor::Skin::family()) << slider->getName();
        }
    }
}
