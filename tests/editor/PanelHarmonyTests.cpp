/*
 * Drives the chord panel with simulated mouse clicks and file dialogs and checks what reaches the
 * processor: the keys held for each pad, the parameters, the chord bank, the tuning and the
 * per-note expression. Panel actions take effect on the sound when the next audio block runs, so
 * the tests run blocks between a click and a look at the held keys. Changes made on the
 * processor's side show in the panel after `refresh`. Several tests destroy the window on purpose
 * and then look at the processor alone.
 */
#include "HarmonyPanel.h"
#include "PanelTests.h"
#include "PitchTestHelpers.h"
#include "SessionChunks.h"

using namespace panels;

namespace
{

constexpr int padSlot = 128; // trigger slots of the pads start after the 128 host keys

// Keeps the panel in a window that a test can destroy early through `window.reset()`. After that
// `panel` and the controls found in it are dangling, and only the parts inherited from `Rig` may
// be used. The window is declared first because `panel` and `mouse` are initialised from it. As a
// member of the derived class it is also destroyed before the processor and dialogs that it refers
// to.
struct HarmonyRig : Rig
{
    std::unique_ptr<Window<HarmonyPanel>> window =
        std::make_unique<Window<HarmonyPanel>>(944, 248, HarmonyPanel::Context{processor, dialogs});
    HarmonyPanel& panel = window->content;
    Mouse mouse{*window};

    // Pads count from 0 in the tests and from 1 in their titles, so `pad(2)` is "Play pad 3".
    juce::TextButton& pad(int p)
    {
        return *findChild<juce::TextButton>(panel, "Play pad " + juce::String(p + 1));
    }
    juce::TextButton& button(const juce::String& text) { return *findButton(panel, text); }
    juce::ComboBox& box(const juce::String& name) { return *findChild<juce::ComboBox>(panel, name); }
    // Press and release are separate so that a test can run audio blocks while the mouse holds a
    // pad.
    void press(juce::Component& c) { mouse.down(c, Mouse::centre(c)); }
    void release(juce::Component& c) { mouse.up(c, Mouse::centre(c)); }
    // One block for the pad notes, then long enough for every gap.
    void settle() { run(30); }
    // Asks the processor's own settings for the pad's keys, so the tests do not spell chords out.
    // A multiset keeps a key that occurs twice.
    std::multiset<int> chordOf(int p) const { return keysOf(processor.harmony.settings().notes(0, p)); }
    juce::String padTexts()
    {
        juce::StringArray texts;
        for (int p = 0; p < 8; ++p)
            texts.add(pad(p).getButtonText());
        return texts.joinIntoString(" | ");
    }
};

} // namespace

TEST(PanelHarmony, PadClickSoundsItsChordAfterTheGapsAndReleaseStopsIt)
{
    HarmonyRig rig;
    rig.setPlain("chordGap2", 0.05f);
    rig.setPlain("chordGap3", 0.05f);
    // The gaps before tones 2 and 3 are set first, so that the three tones start one after
    // another.
    const auto chord = rig.chordOf(0);
    ASSERT_EQ(chord.size(), 3u);
    EXPECT_EQ(rig.pad(0).getButtonText(), "1   Dm");

    rig.press(rig.pad(0));
    EXPECT_TRUE(rig.pad(0).getToggleState());
    rig.run(1);
    // A multiset is sorted, so its first element is the lowest key. After one block only that tone
    // may sound, as the 0.05 s gap before the next is still running.
    EXPECT_EQ(rig.heldKeys(padSlot), std::multiset<int>{*chord.begin()}) << "later tones wait for their gaps";
    rig.settle();
    EXPECT_EQ(rig.heldKeys(padSlot), chord);
    // Called without a slot, `heldKeys` covers every slot, so equal sizes show that the click
    // started nothing elsewhere.
    EXPECT_EQ(rig.heldKeys().size(), chord.size()) << "nothing else sounds";

    rig.release(rig.pad(0));
    EXPECT_FALSE(rig.pad(0).getToggleState());
    rig.run(1);
    // Release stops the tones by the next block; the gaps do not delay it.
    EXPECT_TRUE(rig.heldKeys().empty());
}

TEST(PanelHarmony, LatchKeepsPadsUntilPressedAgainOrLatchGoesOff)
{
    HarmonyRig rig;
    rig.mouse.click(rig.button("Latch"));
    ASSERT_TRUE(rig.button("Latch").getToggleState());

    rig.mouse.click(rig.pad(2));
    rig.settle();
    EXPECT_EQ(rig.heldKeys(padSlot + 2), rig.chordOf(2)) << "a latched pad sounds after release";
    EXPECT_TRUE(rig.pad(2).getToggleState());
    // The editing box numbers its entries from 1, so id 3 is the pad with index 2.
    EXPECT_EQ(rig.box("Edit pad").getSelectedId(), 3) << "a pressed pad opens in the pad editor";

    rig.mouse.click(rig.pad(2));
    rig.run(1);
    EXPECT_TRUE(rig.heldKeys().empty()) << "a second press stops a latched pad";
    EXPECT_FALSE(rig.pad(2).getToggleState());

    rig.mouse.click(rig.pad(2));
    rig.mouse.click(rig.pad(4));
    rig.settle();
    // The chords are counted separately for their slots, so a key that both pads share must appear
    // twice.
    EXPECT_EQ(rig.heldKeys().size(), rig.chordOf(2).size() + rig.chordOf(4).size());
    // One click on Latch has to clear both pads, in sound and in their lit state.
    rig.mouse.click(rig.button("Latch"));
    rig.run(1);
    EXPECT_TRUE(rig.heldKeys().empty()) << "switching Latch off stops every latched pad";
    EXPECT_FALSE(rig.pad(4).getToggleState());
}

TEST(PanelHarmony, ReleasePadsAndDestructionLeaveNoPadSounding)
{
    HarmonyRig rig;
    rig.mouse.click(rig.button("Latch"));
    rig.mouse.click(rig.pad(1));
    // Pressed and not released, so `releasePads` meets two kinds of sounding pad: one latched and
    // one under the mouse.
    rig.press(rig.pad(6)); // still held by the mouse when the page changes
    rig.settle();
    ASSERT_FALSE(rig.heldKeys().empty());
    rig.panel.releasePads();
    rig.run(1);
    EXPECT_TRUE(rig.heldKeys().empty());
    rig.release(rig.pad(6));
    rig.run(1);
    EXPECT_TRUE(rig.heldKeys().empty()) << "the late mouse-up sends nothing";

    // Fast presses while a bank changes the pads underneath, then the editor closes.
    rig.mouse.click(rig.pad(3));
    // Pad 3 is sounding with its old chord when the bank gives it another. The next clicks start
    // pad 5, stop pad 3 and start it again, and no tone of the old chord may be left behind.
    rig.box("Chord bank").setSelectedId(3, juce::sendNotificationSync);
    rig.mouse.click(rig.pad(5));
    rig.mouse.click(rig.pad(3));
    rig.mouse.click(rig.pad(3));
    rig.settle();
    ASSERT_FALSE(rig.heldKeys().empty());
    // Destroys the panel with pads still latched. Only the processor is examined from here on.
    rig.window.reset();
    rig.run(1);
    EXPECT_TRUE(rig.heldKeys().empty()) << "closing the panel releases its latched pads";
}

TEST(PanelHarmony, ProgressionBoxFollowsThePadsAndShowsCustomBank)
{
    HarmonyRig rig;
    Gestures gestures(rig.processor);
    auto& progression = rig.box("Chord bank");
    // Choosing a bank writes all eight pads at once, and the host has to see a closed gesture for
    // each of the sixteen parameters.
    progression.setSelectedId(12, juce::sendNotificationSync); // "Scale degrees"
    EXPECT_EQ(progression.getText(), "Scale degrees");
    EXPECT_EQ(gestures.begun.size(), 16u) << "eight degrees and eight formulas, one gesture each";
    EXPECT_EQ(gestures.open(), 0);
    for (int p = 0; p < 8; ++p)
        EXPECT_EQ(rig.plain("padDegree" + juce::String(p + 1)), static_cast<float>(p));
    // The tonic is D, as the "Dm" on the first pad shows, so the second degree is E. The fifth
    // degree chosen further down is A for the same reason.
    EXPECT_TRUE(rig.pad(1).getButtonText().startsWith("2   E")) << rig.pad(1).getButtonText();

    rig.box("Edit pad").setSelectedId(2, juce::sendNotificationSync);
    rig.box("Pad formula").setSelectedId(2, juce::sendNotificationSync); // the first chord of the catalogue
    // Entries count from 1 and the parameter from 0, so id 2 stores 1. The degree box works alike:
    // id 5 stores 4.
    EXPECT_EQ(rig.plain("padShape2"), 1.0f);
    EXPECT_EQ(rig.plain("padShape1"), 0.0f) << "only the edited pad changes";
    EXPECT_EQ(progression.getText(), "Custom bank");
    // Once a pad differs from every known progression the box shows a text without a selected
    // entry, and JUCE reports that as id 0.
    EXPECT_EQ(progression.getSelectedId(), 0);

    rig.box("Pad degree").setSelectedId(5, juce::sendNotificationSync);
    EXPECT_EQ(rig.plain("padDegree2"), 4.0f);
    EXPECT_TRUE(rig.pad(1).getButtonText().startsWith("2   A")) << rig.pad(1).getButtonText();

    // A host change appears on the next refresh; a refresh with nothing new leaves the texts alone.
    rig.setPlain("tonic", 0.0f);
    rig.panel.refresh();
    EXPECT_EQ(rig.pad(0).getButtonText(), "1   Cm");
    // A false text is planted on the pad. It survives the second refresh only if that refresh
    // finds nothing new and writes nothing.
    rig.pad(0).setButtonText("untouched");
    rig.panel.refresh();
    EXPECT_EQ(rig.pad(0).getButtonText(), "untouched");
}

TEST(PanelHarmony, BankSavedAndReopenedThroughThePanel)
{
    HarmonyRig rig;
    rig.box("Chord bank").setSelectedId(4, juce::sendNotificationSync);
    rig.setPlain("chordGap4", 1.5f);
    rig.setPlain("scale", 5.0f);
    rig.panel.refresh();
    // A copy is taken because the processor's bank is about to be changed and is later compared
    // with this one.
    const auto saved = nimbra::Harmony::Bank(rig.processor.harmony.bank());
    const auto texts = rig.padTexts();

    rig.mouse.click(rig.button("Save bank"));
    auto* box = openChooser();
    ASSERT_NE(box, nullptr);
    auto* browser = findChild<juce::FileBrowserComponent>(*box, {});
    ASSERT_NE(browser, nullptr);
    const auto folder = rig.home.user("Corvane Audio/Orindel RQ58 II/Chord Banks");
    EXPECT_EQ(browser->getSelectedFile(0), folder.getChildFile("Orindel bank.rq58bank")) << "proposed name";
    ASSERT_TRUE(answerChooser("mine"));
    const auto file = folder.getChildFile("mine.rq58bank");
    ASSERT_TRUE(file.existsAsFile()) << "the extension is added to a bare name";
    EXPECT_EQ(rig.panel.status(), "mine.rq58bank");

    // Bank, gap and scale are all moved away from the saved state, and the changed pad texts prove
    // it. Otherwise reopening the file could pass without restoring anything.
    rig.box("Chord bank").setSelectedId(1, juce::sendNotificationSync);
    rig.setPlain("chordGap4", 0.0f);
    rig.setPlain("scale", 0.0f);
    rig.panel.refresh();
    ASSERT_NE(rig.padTexts(), texts);

    // The saved file is copied under the older extension, so one round trip also covers opening by
    // that name.
    const auto legacy = folder.getChildFile("old.w86bank");
    ASSERT_TRUE(file.copyFileTo(legacy));
    rig.mouse.click(rig.button("Open bank"));
    ASSERT_TRUE(answerChooser(legacy.getFullPathName()));
    EXPECT_EQ(rig.panel.status(), "old.w86bank");
    const auto loaded = rig.processor.harmony.bank();
    EXPECT_EQ(loaded.degrees, saved.degrees);
    EXPECT_EQ(loaded.choices, saved.choices);
    // The gaps start with the one before tone 2, so the gap before tone 4 has index 2.
    EXPECT_NEAR(loaded.gaps[2], 1.5, 1e-3);
    EXPECT_EQ(rig.padTexts(), texts);
    // Id 4 is the progression with index 3, and the reopened bank must be recognised as that one
    // again.
    EXPECT_EQ(rig.box("Chord bank").getText(), nimbra::Harmony::progressions[3].name);
}

TEST(PanelHarmony, FailedReadOrCancelChangesNothing)
{
    HarmonyRig rig;
    const auto folder = rig.home.user("Corvane Audio/Orindel RQ58 II/Chord Banks");
    ASSERT_TRUE(folder.createDirectory());
    const auto texts = rig.padTexts();
    // Watches from before the first attempt to the cancelled dialog, so even a parameter that is
    // moved and then restored would be noticed.
    Gestures gestures(rig.processor);

    const auto broken = juce::File(NIMBRA_TEST_DATA).getChildFile("harmony/broken");
    for (const char* name : {"chord-shape-77.rq58bank", "binary.rq58bank", "gap5-nan.rq58bank"})
    {
        rig.mouse.click(rig.button("Open bank"));
        ASSERT_TRUE(answerChooser(broken.getChildFile(name).getFullPathName())) << name;
        EXPECT_EQ(rig.panel.status(), "Could not read or write this bank.") << name;
    }
    // A folder given a bank's name, chosen by path.
    const auto directory = folder.getChildFile("folder.rq58bank");
    ASSERT_TRUE(directory.createDirectory());
    // Dropping bypasses the dialog, but a folder must fail with the same message as an unreadable
    // file.
    rig.panel.filesDropped({directory.getFullPathName()}, 10, 10);
    EXPECT_EQ(rig.panel.status(), "Could not read or write this bank.");

    rig.mouse.click(rig.button("Open bank"));
    // Answers the dialog with a cancel, which must leave parameters and pads alone just as the
    // failed reads do.
    ASSERT_TRUE(answerChooser({}, false));
    EXPECT_TRUE(gestures.begun.empty()) << "no parameter moved";
    EXPECT_TRUE(gestures.changed.empty());
    EXPECT_EQ(rig.padTexts(), texts);

    rig.mouse.click(rig.button("Timing >"));
    // Switching the page replaces the last file message with the hint of the page now shown.
    EXPECT_EQ(rig.panel.status(), "Tone 1 starts immediately. Each gap follows the previous tone.");
    rig.mouse.click(rig.button("< Chord setup"));
    EXPECT_EQ(rig.panel.status(), "Pad bank trigger keys: MIDI 48 to 60.");
}

TEST(PanelHarmony, DroppedFilesLoadOnlyWhenTheyAreOneBank)
{
    HarmonyRig rig;
    const auto bank = juce::File(NIMBRA_TEST_DATA).getChildFile("harmony/valid.rq58bank");
    const auto legacy = juce::File(NIMBRA_TEST_DATA).getChildFile("harmony/legacy.w86bank");
    EXPECT_TRUE(rig.panel.isInterestedInFileDrag({bank.getFullPathName()}));
    EXPECT_TRUE(rig.panel.isInterestedInFileDrag({legacy.getFullPathName()}));
    // A sound file is not a bank, and two banks at once leave it open which to load, so both drags
    // are turned down.
    EXPECT_FALSE(rig.panel.isInterestedInFileDrag({"/tmp/sound.rq58"}));
    EXPECT_FALSE(rig.panel.isInterestedInFileDrag({bank.getFullPathName(), legacy.getFullPathName()}));

    const auto before = rig.processor.harmony.bank();
    rig.panel.filesDropped({bank.getFullPathName()}, 10, 10);
    EXPECT_EQ(rig.panel.status(), "valid.rq58bank");
    const auto after = rig.processor.harmony.bank();
    // A different bank may still share its degrees or its shapes with the old one, so a change in
    // one of the three is enough.
    EXPECT_TRUE(after.degrees != before.degrees || after.choices != before.choices ||
                after.shapes != before.shapes);
}

TEST(PanelHarmony, TimingPageShowsGapsInSecondsAndDoubleClickClearsOne)
{
    HarmonyRig rig;
    // The slider exists before its page is opened and is merely hidden, so it can be found here
    // and used after the switch.
    auto& gap = *findChild<juce::Slider>(rig.panel, "Gap before tone 3");
    EXPECT_FALSE(gap.isVisible());
    rig.mouse.click(rig.button("Timing >"));
    EXPECT_TRUE(rig.panel.showsTiming());
    EXPECT_TRUE(gap.isShowing());
    EXPECT_FALSE(rig.box("Scale").isVisible());
    EXPECT_TRUE(rig.pad(0).isShowing()) << "pads stay playable on the timing page";

    rig.setPlain("chordGap3", 0.25f);
    EXPECT_EQ(gap.getTextFromValue(gap.getValue()), "0.250 s");
    // Listening starts after the gap was set to 0.25, so only what the double click changes is
    // recorded.
    Gestures gestures(rig.processor);
    rig.mouse.doubleClick(gap);
    EXPECT_EQ(rig.plain("chordGap3"), 0.0f);
    EXPECT_EQ(gestures.open(), 0);
    EXPECT_EQ(gestures.changed, std::set<int>{gestures.index("chordGap3")});
}

TEST(PanelHarmony, ClosingMidSliderDragEndsItsGesture)
{
    HarmonyRig rig;
    rig.mouse.click(rig.button("Timing >"));
    auto& gap = *findChild<juce::Slider>(rig.panel, "Gap before tone 2");
    Gestures gestures(rig.processor);
    // Starts near the left end of the slider, so the drag 40 pixels to the right changes the value
    // and stays on the control.
    const auto start = Mouse::centre(gap).withX(20.0f);
    rig.mouse.down(gap, start);
    rig.mouse.drag(gap, start.translated(40.0f, 0.0f));
    ASSERT_EQ(gestures.open(), 1);
    // The slider is destroyed between mouse down and mouse up. The gesture has to be closed all
    // the same, or the host would go on treating the parameter as held.
    rig.window.reset();
    EXPECT_EQ(gestures.open(), 0);
}

TEST(PanelHarmony, TabVisitsEveryShownTitledControlInReadingOrder)
{
    HarmonyRig rig;
    // The timbre box is absent from the list because it is greyed out while per-note expression is
    // off, and a disabled control takes no focus. The hidden timing sliders are missing too.
    EXPECT_EQ(focusOrder(rig.panel).joinIntoString(", "),
              "Play mode, Tonic, Scale, Chord formula, Chord tones, Inversion, Voicing, Outside scale, "
              "Chord bank, Edit pad, Pad degree, Pad formula, Open bank, Save bank, Latch, Release pads, "
              "Chord timing, Play pad 1, Play pad 2, Play pad 3, Play pad 4, Play pad 5, Play pad 6, "
              "Play pad 7, Play pad 8, Tuning, 12-TET, Per-note expression");
    rig.panel.showTiming(true);
    const auto timing = focusOrder(rig.panel);
    EXPECT_EQ(
        timing.joinIntoString(", ", 0, 8),
        "Gap before tone 2, Gap before tone 3, Gap before tone 4, Gap before tone 5, Gap before tone 6, "
        "Gap before tone 7, Gap before tone 8, Open bank")
        << "one stop per slider, the second row before the buttons";
    // Seven sliders take the place of the twelve setup controls. The sixteen stops shared by both
    // pages are five buttons, eight pads, the two tuning buttons and the expression switch.
    EXPECT_EQ(timing.size(), 7 + 16);
}

TEST(PanelHarmony, TuningLoadsFromTheButtonAndDroppedFilesAndReturnsToTwelveSteps)
{
    HarmonyRig rig;
    const auto data = juce::File(NIMBRA_TEST_DATA).getChildFile("tuning");
    const auto scale = data.getChildFile("just-5-limit.scl").getFullPathName();
    const auto mapping = data.getChildFile("white-keys-a440.kbm").getFullPathName();
    // The button is looked up by its text once and kept by reference, because the text changes
    // with the tuning.
    auto& tuning = rig.button("Tuning: 12-TET");
    auto& equal = rig.button("12-TET");

    EXPECT_TRUE(rig.panel.isInterestedInFileDrag({scale, mapping}));
    // A scale may come together with its mapping, but not with a second scale or a file of another
    // kind.
    EXPECT_FALSE(rig.panel.isInterestedInFileDrag({scale, scale}));
    EXPECT_FALSE(rig.panel.isInterestedInFileDrag({scale, "/tmp/sound.rq58"}));

    rig.panel.filesDropped({mapping}, 10, 10);
    EXPECT_EQ(rig.panel.status(), "open a scale (.scl) before a keyboard mapping");
    EXPECT_TRUE(rig.processor.tuning().equalTempered());

    // The mapping stands first in the list and would be refused on its own, as just seen. It has
    // to be applied after the scale, whatever the order of the drop.
    rig.panel.filesDropped({mapping, scale}, 10, 10);
    EXPECT_EQ(tuning.getButtonText(), "Tuning: Five-limit just intonation");
    EXPECT_EQ(rig.processor.tuning().frequencies()[69], 440.0f);
    // Key 61 is a black key that the mapping leaves without a pitch, and such a key has frequency
    // 0. Key 69 keeps its 440 Hz.
    EXPECT_EQ(rig.processor.tuning().frequencies()[61], 0.0f) << "the mapping came with the scale";

    rig.mouse.click(equal);
    EXPECT_TRUE(rig.processor.tuning().equalTempered());
    EXPECT_EQ(tuning.getButtonText(), "Tuning: 12-TET");

    // A bank is a valid file, but not for this dialog. Neither the chords nor the tuning may
    // change.
    const auto bankBefore = rig.processor.harmony.bank();
    rig.mouse.click(tuning);
    ASSERT_TRUE(
        answerChooser(juce::File(NIMBRA_TEST_DATA).getChildFile("harmony/valid.rq58bank").getFullPathName()));
    const auto bankAfter = rig.processor.harmony.bank();
    EXPECT_TRUE(bankAfter.degrees == bankBefore.degrees && bankAfter.choices == bankBefore.choices &&
                bankAfter.shapes == bankBefore.shapes)
        << "a bank typed into the tuning dialog";
    EXPECT_TRUE(rig.processor.tuning().equalTempered());

    rig.mouse.click(tuning);
    ASSERT_TRUE(answerChooser(data.getChildFile("19-edo.scl").getFullPathName()));
    EXPECT_EQ(rig.panel.status(), "19 equal steps of the octave");
    EXPECT_EQ(rig.processor.tuning().name(), "19 equal steps of the octave");

    const auto broken = juce::File::createTempFile(".scl");
    ASSERT_TRUE(broken.replaceWithText("broken\n2\n100.0\n0/2\n"));
    rig.panel.filesDropped({broken.getFullPathName()}, 10, 10);
    EXPECT_EQ(rig.panel.status(), "line 4: the ratio \"0/2\" has a zero part");
    EXPECT_EQ(rig.processor.tuning().name(), "19 equal steps of the octave");
    broken.deleteFile();
}

// The switch is off and the timbre box greyed until a click turns per-note expression on; then a
// note bent on member channel 2 sounds 24 semitones up (12 semitones off, +1). A session opened
// from elsewhere shows in the panel at the next refresh.
TEST(PanelHarmony, ExpressionSwitchAndTimbreTargetReachTheProcessorAndFollowTheSession)
{
    HarmonyRig rig;
    auto& expression = rig.button("MPE");
    auto& timbre = rig.box("Timbre target");
    EXPECT_FALSE(expression.getToggleState());
    EXPECT_FALSE(timbre.isEnabled());
    EXPECT_EQ(timbre.getText(), "Timbre: Low-pass");
    // The session is stored before anything is switched on, so opening it later has to turn both
    // settings back.
    const juce::MemoryBlock plainSession = nimbra::test::sessionOf(rig.processor);

    rig.mouse.click(expression);
    EXPECT_TRUE(rig.processor.mpe().on);
    EXPECT_TRUE(timbre.isEnabled());
    timbre.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(rig.processor.mpe().timbre, nimbra::TimbreTarget::spectrum);

    nimbra::test::plainTone(rig.processor);
    std::vector<float> played;
    for (int b = 0; b < 180; ++b)
    {
        rig.midi.clear();
        // Only the first block carries MIDI and no note-off follows, so the note is held for all
        // 180 blocks.
        if (b == 0)
        {
            // The wheel's centre is 8192, so 12288 is half of the upward range: 4096 / 8192 of 48
            // semitones gives 24. The bend stands before the note at the same sample, so the note
            // starts already bent.
            rig.midi.addEvent(juce::MidiMessage::pitchWheel(2, 12288), 0);
            rig.midi.addEvent(juce::MidiMessage::noteOn(2, 60, static_cast<juce::uint8>(100)), 0);
        }
        rig.processor.processBlock(rig.audio, rig.midi);
        played.insert(played.end(), rig.audio.getReadPointer(0), rig.audio.getReadPointer(0) + Rig::block);
    }
    // Key 60 raised by 24 semitones is key 84, about 1046.5 Hz. The partial is sought at half of
    // that, near 523.25 Hz, and doubled before the two are compared to within half a cent.
    const double expected = 440.0 * std::exp2((84 - 69) / 12.0);
    EXPECT_NEAR(nimbra::test::cents(2.0 * nimbra::test::partialNear(played, expected / 2.0), expected), 0.0,
                0.5);

    nimbra::test::open(rig.processor, plainSession);
    // Opening the session changes the processor; the switch and the box are checked after the
    // panel has read it again.
    rig.panel.refresh();
    EXPECT_FALSE(expression.getToggleState());
    EXPECT_FALSE(timbre.isEnabled());
    EXPECT_EQ(timbre.getText(), "Timbre: Low-pass");
}
