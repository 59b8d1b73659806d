/*
 * Drives the sequence panel with a simulated mouse, key presses and file dialogs, and checks the
 * parameters, host gestures, files and pixels that result. SequenceRig owns the window and finds
 * controls by name; Gestures records which parameters the host sees begin, change and end. Control
 * runs both ways: an action in the panel must arrive in processor.sequence, and a value set there
 * shows in the panel after refresh() or a tick of the panel's own timer. Steps count from 0 in the
 * code and from 1 in the control names.
 */
#include "PanelTests.h"
#include "SequencePanel.h"

using namespace panels;

namespace
{

using Sequence = nimbra::Sequence;

// Sum of the channel differences, 0 to 765.
int difference(juce::Colour a, juce::uint32 b)
{
    const juce::Colour c(b);
    return std::abs(a.getRed() - c.getRed()) + std::abs(a.getGreen() - c.getGreen()) +
           std::abs(a.getBlue() - c.getBlue());
}

struct SequenceRig : Rig
{
    // The order of these members matters: panel and mouse refer to the window, which in turn needs
    // the processor from the Rig base. After window.reset() the panel, the mouse and the lookups
    // below must not be used; the processor and the home folder still may.
    std::unique_ptr<Window<SequencePanel>> window =
        std::make_unique<Window<SequencePanel>>(944, 248, SequencePanel::Context{processor, dialogs});
    SequencePanel& panel = window->content;
    Mouse mouse{*window};

    // Takes the step counted from 0, so cell(4) finds "Step 5".
    SequencePanel::Cell& cell(int step)
    {
        return *findChild<SequencePanel::Cell>(panel, "Step " + juce::String(step + 1));
    }
    // A matching child name wins over findButton(). That keeps "Edit mode" reachable while its
    // text reads "Edit mode: Off".
    juce::TextButton& button(const juce::String& name)
    {
        if (auto* named = findChild<juce::TextButton>(panel, name))
            return *named;
        return *findButton(panel, name);
    }
    juce::ComboBox& box(const juce::String& name) { return *findChild<juce::ComboBox>(panel, name); }
    juce::Slider& slider(const juce::String& name) { return *findChild<juce::Slider>(panel, name); }
    int velocity(int step) const { return processor.sequence.getStep(step).velocity; }
    // Goes through the library box like a user would, and the synchronous notification means the
    // pattern is loaded on return. A name that is not in the bank leaves the current pattern in
    // place.
    void loadPattern(const juce::String& name)
    {
        const auto& bank = nimbra::patterns();
        for (int i = 0; i < static_cast<int>(bank.size()); ++i)
            if (name == bank[static_cast<std::size_t>(i)].name)
                box("Pattern library").setSelectedId(i + 1, juce::sendNotificationSync);
    }
    // The fill colour at the bottom of a cell, which tells on, rest and beyond-the-length apart.
    juce::Colour cellFill(int step)
    {
        // The pixel is taken 12 to the right of the centre and 4 above the bottom edge.
        auto& c = cell(step);
        const auto image = c.createComponentSnapshot(c.getLocalBounds());
        return image.getPixelAt(c.getWidth() / 2 + 12, c.getHeight() - 4);
    }
    // Looks at the disk on each call, so a test can compare the count before and after a drag.
    juce::Array<juce::File> clips() const
    {
        return home.user("Corvane Audio/Orindel RQ58 II/MIDI Clips")
            .findChildFiles(juce::File::findFiles, false, "*.mid");
    }
};

} // namespace

TEST(PanelSequence, PatternBoxShowsTheMatchingPatternOrCustom)
{
    SequenceRig rig;
    rig.loadPattern("Aphelion");
    EXPECT_EQ(rig.box("Pattern library").getText(), "Aphelion");
    EXPECT_EQ(rig.plain("seqLength"), 15.0f);
    for (int step = 0; step < 32; ++step)
    {
        // The length is 15, so steps 0 to 14 must differ from the beyond-the-length colour and
        // steps 15 to 31 must have it.
        const auto fill = rig.cellFill(step);
        if (step >= 15)
            EXPECT_LT(difference(fill, 0xFF131E2F), 6) << "step " << step + 1 << " lies beyond the length";
        else
            EXPECT_GT(difference(fill, 0xFF131E2F), 6) << step + 1;
    }
    EXPECT_LT(difference(rig.cellFill(0), 0xFF223552), 6) << "a note";
    EXPECT_LT(difference(rig.cellFill(1), 0xFF0E1929), 6) << "a rest";

    const int before = rig.velocity(3);
    // Index 1 of a step is its velocity. The value is changed behind the panel's back, so
    // refresh() has to notice that the steps no longer match the loaded pattern.
    rig.processor.sequence.set(Sequence::id(3, 1), static_cast<float>(before + 5));
    rig.panel.refresh();
    EXPECT_EQ(rig.box("Pattern library").getText(), "Custom");
    EXPECT_EQ(rig.box("Pattern library").getSelectedId(), 0);
    // Putting the old value back is enough to get the name back: the box goes by the content of
    // the steps, not by what was last loaded.
    rig.processor.sequence.set(Sequence::id(3, 1), static_cast<float>(before));
    rig.panel.refresh();
    EXPECT_EQ(rig.box("Pattern library").getText(), "Aphelion");
}

TEST(PanelSequence, DoubleClickTogglesRestAndNote)
{
    SequenceRig rig;
    rig.loadPattern("Aphelion");
    // The test depends on this step being a rest in the pattern; a rest is a step with velocity 0.
    ASSERT_EQ(rig.velocity(5), 0);
    rig.mouse.doubleClick(rig.cell(5));
    EXPECT_EQ(rig.panel.selectedStep(), 5);
    EXPECT_EQ(rig.velocity(5), 96);
    // The button names what a click will do: "Rest" on a sounding step and "Enable" on a rest.
    EXPECT_EQ(rig.button("Rest").getButtonText(), "Rest");
    rig.mouse.doubleClick(rig.cell(5));
    EXPECT_EQ(rig.velocity(5), 0);
    EXPECT_EQ(rig.button("Enable").getButtonText(), "Enable");
    // The button turns the rest into a note with the same velocity, 96, as the double click.
    rig.mouse.click(rig.button("Enable"));
    EXPECT_EQ(rig.velocity(5), 96);
}

TEST(PanelSequence, HostClockDisablesTempoAndThePlayButtonStops)
{
    SequenceRig rig;
    // Looked up once and kept, since its text changes during the test.
    auto& play = rig.button("Pattern transport");
    EXPECT_EQ(play.getButtonText(), "Play pattern");
    rig.mouse.click(play);
    EXPECT_EQ(rig.plain("seqClock"), 1.0f);
    EXPECT_EQ(play.getButtonText(), "Stop pattern");

    // Item 3 is the host clock. The pattern counts as running under it, so the button still offers
    // to stop.
    rig.box("Sequence clock").setSelectedId(3, juce::sendNotificationSync);
    rig.panel.refresh();
    EXPECT_FALSE(rig.slider("Tempo").isEnabled());
    EXPECT_EQ(play.getButtonText(), "Stop pattern");
    rig.mouse.click(play);
    // Stopping sets the clock to 0 and does not fall back to the value 1 that was in use before
    // the host clock.
    EXPECT_EQ(rig.plain("seqClock"), 0.0f);
    EXPECT_TRUE(rig.slider("Tempo").isEnabled());
    EXPECT_EQ(play.getButtonText(), "Play pattern");
}

TEST(PanelSequence, CellDragSetsOnlyThatStepsVelocityInOneGesture)
{
    SequenceRig rig;
    rig.loadPattern("Aphelion");
    rig.processor.sequence.set(Sequence::id(6, 1), 100.0f);
    // Created after the set-up, so that loading the pattern and setting the velocity are not
    // counted as part of the drag.
    Gestures gestures(rig.processor);
    auto& cell = rig.cell(6);
    const auto start = Mouse::centre(cell);

    rig.mouse.down(cell, start);
    rig.mouse.drag(cell, start.translated(0.0f, -2.0f));
    EXPECT_FALSE(cell.isDragging()) << "two pixels are not a drag";
    EXPECT_TRUE(gestures.begun.empty());
    // Ten moves upwards, from 3 to 30 pixels. They must all fall into a single gesture, or a host
    // would record ten separate edits.
    for (int dy = 3; dy <= 30; dy += 3)
        rig.mouse.drag(cell, start.translated(0.0f, static_cast<float>(-dy)));
    EXPECT_TRUE(cell.isDragging());
    EXPECT_EQ(rig.panel.selectedStep(), 6) << "a drag selects its step";
    rig.mouse.up(cell, start.translated(0.0f, -30.0f));

    const int index = gestures.index(Sequence::id(6, 1));
    // 100 + 30 would be 130, and 127 is the highest MIDI velocity.
    EXPECT_EQ(rig.velocity(6), 127) << "100 plus 30 pixels, clamped";
    EXPECT_EQ(gestures.begun, (std::map<int, int>{{index, 1}}));
    EXPECT_EQ(gestures.open(), 0);
    EXPECT_EQ(gestures.changed, std::set<int>{index}) << "no other parameter moved";

    // Down again: one pixel of velocity per pixel of travel.
    gestures.clear();
    rig.mouse.down(cell, start);
    rig.mouse.drag(cell, start.translated(0.0f, 20.0f));
    rig.mouse.up(cell, start.translated(0.0f, 20.0f));
    // The new drag starts from the clamped 127, so 20 pixels down give 107. Counting from the
    // unclamped 130 would give 110.
    EXPECT_EQ(rig.velocity(6), 107);
    EXPECT_EQ(gestures.open(), 0);
}

TEST(PanelSequence, HidingOrClosingMidDragClosesEveryGestureAndEndsEditMode)
{
    SequenceRig rig;
    Gestures gestures(rig.processor);
    auto& cell = rig.cell(2);
    const auto start = Mouse::centre(cell);
    rig.mouse.down(cell, start);
    rig.mouse.drag(cell, start.translated(0.0f, -10.0f));
    ASSERT_EQ(gestures.open(), 1);
    // The cell's drag is still open here. Dragging has selected step 2, so edit mode captures into
    // that step.
    rig.mouse.click(rig.button("Edit mode"));
    ASSERT_TRUE(rig.panel.editMode());
    EXPECT_EQ(rig.processor.sequence.captureStep.load(), 2);

    rig.panel.setVisible(false); // another page
    EXPECT_EQ(gestures.open(), 0);
    EXPECT_FALSE(rig.panel.editMode());
    // A captureStep of -1 means that no step is waiting for a key. Were it left at 2, a played
    // note would still change the step while the panel is hidden.
    EXPECT_EQ(rig.processor.sequence.captureStep.load(), -1);
    EXPECT_EQ(rig.button("Edit mode").getButtonText(), "Edit mode: Off");
    // The release arrives after hiding has already ended the gesture, and must not leave the count
    // of open gestures unbalanced.
    rig.mouse.up(cell, start.translated(0.0f, -10.0f));
    rig.panel.setVisible(true);

    // A slider hidden mid-drag ends its gesture at mouse-up and stays bound to its parameter.
    auto& swing = rig.slider("Swing");
    // Starts near the left end, so that there is room to drag to the right and raise the value.
    const auto left = Mouse::centre(swing).withX(10.0f);
    rig.mouse.down(swing, left);
    rig.mouse.drag(swing, left.translated(20.0f, 0.0f));
    rig.panel.setVisible(false);
    rig.mouse.up(swing, left.translated(20.0f, 0.0f));
    EXPECT_EQ(gestures.open(), 0);
    rig.panel.setVisible(true);
    const float swung = rig.plain("seqSwing");
    EXPECT_GT(swung, 0.0f);

    // A slider and a cell held by the mouse when the editor closes.
    rig.mouse.down(swing, left);
    rig.mouse.drag(swing, left.translated(30.0f, 0.0f));
    // The first drag went 20 pixels and this one goes 30 from the same point, so the value has to
    // come out higher if the slider still drives the parameter.
    EXPECT_GT(rig.plain("seqSwing"), swung) << "still attached after the page came back";
    EXPECT_EQ(gestures.open(), 1);
    rig.mouse.click(rig.button("Edit mode"));
    // Destroys the panel with the slider held and edit mode on. Both have to be wound up on the
    // way out, since no mouse-up follows.
    rig.window.reset();
    EXPECT_EQ(gestures.open(), 0);
    EXPECT_EQ(rig.processor.sequence.captureStep.load(), -1);
}

TEST(PanelSequence, EditModeCapturesAHostKeyIntoTheSelectedStepWithinOneTick)
{
    SequenceRig rig;
    rig.mouse.click(rig.cell(4));
    rig.mouse.click(rig.button("Edit mode"));
    EXPECT_EQ(rig.button("Edit mode").getButtonText(), "Edit mode: On");
    // Captured notes are stored relative to the root, so the test plays root + 7 and expects 7
    // whatever the root is.
    const int root = static_cast<int>(rig.plain("seqRoot"));

    juce::MidiBuffer key;
    key.addEvent(juce::MidiMessage::noteOn(1, root + 7, static_cast<juce::uint8>(90)), 10);
    // Brings the note to the audio side alone. No refresh() is called, so the step can change only
    // through the panel's timer while waitFor() runs.
    rig.run(1, key);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto captured = [&rig]
    {
        const auto s = rig.processor.sequence.getStep(4);
        // Pitch and octave are added up, so the test accepts any split of the interval: 7 with
        // octave 0 passes, and so does -5 with octave 1.
        return s.pitch + 12 * s.octave == 7;
    };
    ASSERT_TRUE(waitFor(captured)) << "the panel's own timer applies the capture";
    // One tick is 25 ms; the margin is for a loaded test machine.
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 500.0);
    const auto step = rig.processor.sequence.getStep(4);
    // The note name uses sharps and an octave number in which middle C, note 60, is C4.
    EXPECT_EQ(rig.cell(4).getTitle(), "Step 5, " +
                                          juce::MidiMessage::getMidiNoteName(root + 7, true, true, 4) +
                                          ", velocity " + juce::String(step.velocity))
        << "the cell shows the captured note";

    // Selecting another step moves the capture with it.
    rig.mouse.click(rig.cell(9));
    EXPECT_EQ(rig.processor.sequence.captureStep.load(), 9);
    rig.mouse.click(rig.button("Edit mode"));
    EXPECT_EQ(rig.processor.sequence.captureStep.load(), -1);
}

TEST(PanelSequence, PatternFilesThroughTheChooser)
{
    SequenceRig rig;
    rig.loadPattern("Aphelion");
    const auto folder = rig.home.user("Corvane Audio/Orindel RQ58 II/Patterns");

    rig.mouse.click(rig.button("Save"));
    auto* box = openChooser();
    ASSERT_NE(box, nullptr);
    // The chooser opens in the Patterns folder with a file name already proposed.
    EXPECT_EQ(findChild<juce::FileBrowserComponent>(*box, {})->getSelectedFile(0),
              folder.getChildFile("Orindel pattern.rq58seq"));
    ASSERT_TRUE(answerChooser("night"));
    EXPECT_TRUE(folder.getChildFile("night.rq58seq").existsAsFile()) << "the extension is added";
    EXPECT_EQ(rig.panel.status(), "night.rq58seq");

    rig.mouse.click(rig.button("MIDI..."));
    // The typed .txt is replaced and not added to, so the result is clip.mid and not clip.txt.mid.
    ASSERT_TRUE(answerChooser("clip.txt"));
    EXPECT_TRUE(folder.getChildFile("clip.mid").existsAsFile()) << "the extension is forced";

    rig.loadPattern("Ice footfall");
    EXPECT_TRUE(rig.panel.status().isEmpty()) << "loading a factory pattern clears the status";
    // Starts listening after the factory pattern is loaded. From here to the broken file, any
    // changed parameter means that a cancelled or failed open touched the sequence.
    Gestures gestures(rig.processor);
    rig.mouse.click(rig.button("Open"));
    ASSERT_TRUE(answerChooser({}, false));
    EXPECT_TRUE(gestures.changed.empty()) << "cancelling changes nothing";

    const auto broken = folder.getChildFile("broken.rq58seq");
    // The XML stops in the middle of a tag, so it cannot be parsed and the whole file has to be
    // refused.
    ASSERT_TRUE(broken.replaceWithText("<OrindelPattern version=\"1\"><Step"));
    rig.mouse.click(rig.button("Open"));
    ASSERT_TRUE(answerChooser(broken.getFullPathName()));
    EXPECT_EQ(rig.panel.status(), "File could not be opened or saved");
    EXPECT_TRUE(gestures.changed.empty());
    EXPECT_EQ(rig.box("Pattern library").getText(), "Ice footfall");

    rig.mouse.click(rig.button("Open"));
    ASSERT_TRUE(answerChooser(folder.getChildFile("night.rq58seq").getFullPathName()));
    // The file was saved while Aphelion was loaded, so the box recognises its content and shows
    // the pattern's name, while the status shows the file's.
    EXPECT_EQ(rig.box("Pattern library").getText(), "Aphelion");
    EXPECT_EQ(rig.panel.status(), "night.rq58seq");

    // A drag is accepted for one file with the pattern extension. Two files or a .mid are turned
    // down, but the content is not read yet: the broken file passes here and fails on the drop.
    EXPECT_FALSE(rig.panel.isInterestedInFileDrag({broken.getFullPathName(), broken.getFullPathName()}));
    EXPECT_FALSE(rig.panel.isInterestedInFileDrag({folder.getChildFile("clip.mid").getFullPathName()}));
    EXPECT_TRUE(rig.panel.isInterestedInFileDrag({broken.getFullPathName()}));
    rig.panel.filesDropped({broken.getFullPathName()}, 5, 5);
    EXPECT_EQ(rig.panel.status(), "File could not be opened or saved");
}

TEST(PanelSequence, ClipDragWritesOneFilePerPatternContent)
{
    SequenceRig rig;
    rig.loadPattern("Aphelion");
    // The rig's own window goes first; from here on the test uses the rig's processor, dialogs and
    // clip folder, which do not depend on it.
    rig.window.reset();
    // A fresh window per drag: the virtual server never releases the pointer grab a drag takes.
    auto dragOut = [&rig]
    {
        Window<SequencePanel> window(944, 248, SequencePanel::Context{rig.processor, rig.dialogs});
        Mouse mouse{window};
        auto& drag = *findButton(window.content, "Drag MIDI");
        const auto start = Mouse::centre(drag);
        mouse.down(drag, start);
        // The pointer moves in stages, first 3 pixels and then well past the distance that starts
        // a drag, as a real hand would.
        mouse.drag(drag, start.translated(3.0f, 0.0f));
        mouse.drag(drag, start.translated(12.0f, 0.0f));
        mouse.drag(drag, start.translated(40.0f, 0.0f));
        mouse.up(drag, start.translated(40.0f, 0.0f));
        // A drag that fails to start leaves a message in the status, so an empty status shows that
        // it did start.
        EXPECT_TRUE(window.content.status().isEmpty()) << "the drag started: " << window.content.status();
    };
    dragOut();
    ASSERT_EQ(rig.clips().size(), 1);
    EXPECT_TRUE(rig.clips()[0].getFileName().startsWith("Aphelion "));
    dragOut();
    EXPECT_EQ(rig.clips().size(), 1) << "the same content reuses its clip";
    // Changing one value of the first step is enough to make the content new, so the next drag has
    // to write a second clip beside the first.
    rig.processor.sequence.set(Sequence::id(0, 0), 5.0f);
    dragOut();
    EXPECT_EQ(rig.clips().size(), 2);
}

TEST(PanelSequence, UnwritableClipFolderReportsTheFailedDrag)
{
    SequenceRig rig;
    const auto folder = rig.home.user("Corvane Audio/Orindel RQ58 II/MIDI Clips");
    ASSERT_TRUE(folder.getParentDirectory().createDirectory());
    // A plain file under the folder's name keeps the folder from being created, so writing the
    // clip fails.
    ASSERT_TRUE(folder.replaceWithText("a file where the folder belongs"));
    auto& drag = rig.button("Drag MIDI");
    const auto start = Mouse::centre(drag);
    rig.mouse.down(drag, start);
    // Four pixels stay below the distance that starts a drag and eight go beyond it. The clip is
    // needed only then, so the error cannot show earlier.
    rig.mouse.drag(drag, start.translated(0.0f, 4.0f));
    EXPECT_TRUE(rig.panel.status().isEmpty()) << "4 pixels do not start a drag";
    rig.mouse.drag(drag, start.translated(0.0f, 8.0f));
    rig.mouse.up(drag, start.translated(0.0f, 8.0f));
    EXPECT_EQ(rig.panel.status(), "Could not start MIDI drag");
}

TEST(PanelSequence, TabVisitsTheTitledControlsInReadingOrder)
{
    SequenceRig rig;
    const auto names = focusOrder(rig.panel);
    // In order: 3 choices, 4 sliders, 32 cells, 5 sliders for the selected step, the Rest button
    // and 6 buttons for files, transport and edit mode, 51 in total.
    ASSERT_EQ(names.size(), 3 + 4 + 32 + 5 + 1 + 6) << names.joinIntoString(", ");
    EXPECT_EQ(names.joinIntoString(", ", 0, 8),
              "Pattern library, Sequence clock, Step division, Tempo, Steps, Root (MIDI), Swing, Step 1");
    // Seven controls come before the cells, so the cells start at index 7 and the second row of 16
    // starts at 23.
    EXPECT_EQ(names[7 + 16], "Step 17") << "the second row follows the first";
    // Index 39 is the first control after the cells, 3 + 4 + 32.
    EXPECT_EQ(names.joinIntoString(", ", 39),
              "Pitch (semitones), Velocity, Gate, Repeats, Octave, Rest, Open, Save, MIDI..., Drag MIDI, "
              "Pattern transport, Edit mode");
}

TEST(PanelSequence, ArrowKeysStepAFocusedSliderOneHostGestureEach)
{
    SequenceRig rig;
    // Key presses are given to the window's peer, so they take the same way through the keyboard
    // focus as keys from the system.
    auto* peer = rig.window->getPeer();
    ASSERT_NE(peer, nullptr);
    for (const char* name : {"Steps", "Pitch (semitones)"})
    {
        auto& slider = rig.slider(name);
        slider.grabKeyboardFocus();
        ASSERT_TRUE(slider.hasKeyboardFocus(false)) << name;
        const double before = slider.getValue();
        // A new recorder for each slider starts its counts at zero and leaves out the focus change
        // before it.
        Gestures gestures(rig.processor);
        EXPECT_TRUE(peer->handleKeyPress(juce::KeyPress(juce::KeyPress::upKey)));
        EXPECT_TRUE(peer->handleKeyPress(juce::KeyPress(juce::KeyPress::upKey)));
        EXPECT_EQ(slider.getValue(), before + 2.0) << name;
        ASSERT_EQ(gestures.changed.size(), 1u) << name;
        const int index = *gestures.changed.begin();
        // Two presses make two complete gestures, so a host can undo them one at a time.
        EXPECT_EQ(gestures.begun[index], 2) << name;
        EXPECT_EQ(gestures.open(), 0) << name;
        // Tab leaves the slider without a gesture.
        EXPECT_TRUE(peer->handleKeyPress(juce::KeyPress(juce::KeyPress::tabKey)));
        // Passing true also asks the slider's children, so focus must not have moved into its
        // value box either.
        EXPECT_FALSE(slider.hasKeyboardFocus(true)) << name;
        EXPECT_EQ(gestures.begun[index], 2) << name;
        EXPECT_EQ(gestures.begun.size(), 1u) << name;
    }
}

namespace
{
// Records which parts of the panel get painted.
struct WatchedPanel : SequencePanel
{
    using SequencePanel::SequencePanel;
    void paint(juce::Graphics& g) override
    {
        // Joins the clip areas of successive paints, so an update spread over several paints is
        // still seen as a whole. Joining with an empty rectangle gives the other one, so a reset
        // to {} starts afresh.
        painted = painted.getUnion(g.getClipBounds());
        ++paints;
        SequencePanel::paint(g);
    }
    juce::Rectangle<int> painted;
    int paints = 0;
};
} // namespace

TEST(PanelSequence, IdleRefreshPaintsNothingAndAPlayheadStepPaintsOnlyItsTwoCells)
{
    Rig rig;
    Window<WatchedPanel> window(944, 248, SequencePanel::Context{rig.processor, rig.dialogs});
    auto& panel = window.content;
    rig.processor.sequence.currentStep.store(3);
    panel.refresh();
    ASSERT_TRUE(waitFor([&panel] { return panel.paints > 0; })) << "the window's first paint";
    // A loaded machine may deliver the window's exposure late: wait for a quiet window.
    for (int quiet = 0; quiet < 20 && panel.paints > 0; ++quiet)
    {
        panel.paints = 0;
        pump(150);
    }

    panel.paints = 0;
    panel.painted = {};
    for (int tick = 0; tick < 5; ++tick)
    {
        panel.refresh();
        pump(40);
    }
    EXPECT_EQ(panel.paints, 0) << "nothing changed, nothing painted";

    // The playhead moves from index 3 to index 4, so the old cell "Step 4" loses its mark and
    // "Step 5" gains it.
    rig.processor.sequence.currentStep.store(4);
    panel.refresh();
    EXPECT_TRUE(waitFor([&panel] { return panel.paints > 0; }));
    pump(50);
    auto* from = findChild<SequencePanel::Cell>(panel, "Step 4");
    auto* to = findChild<SequencePanel::Cell>(panel, "Step 5");
    EXPECT_GT(panel.paints, 0);
    // Repainting a cell also paints the panel behind it, so the panel's clip area tells which
    // cells were redrawn. It must stay inside the rectangle around the two neighbours.
    EXPECT_TRUE(from->getBounds().getUnion(to->getBounds()).contains(panel.painted))
        << panel.painted.toString();
}

// "Play pattern" with a sound that takes many steps to arrive (sound 0 of a fresh instance)
// points to the sounds made for patterns on the status line, in a sentence that fits it. The
// page differs from a start with a quick sound on that line alone; stopping takes the hint away.
TEST(PanelSequence, PlayingASlowSoundPointsToPatternSoundsOnTheStatusLineAlone)
{
    SequenceRig rig;
    const juce::Rectangle<int> statusLine{567, 205, 364, 27}; // the text's box and its antialiased edge
    const auto page = [&] { return rig.panel.createComponentSnapshot(rig.panel.getLocalBounds()); };
    // Counts the pixels that differ within the area, without any tolerance.
    const auto differing = [](const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
        return count;
    };
    const auto idle = page();
    auto& play = rig.button("Pattern transport");
    rig.mouse.click(play);
    // The rig's sound has not been touched, so this is the slow sound of a fresh instance.
    EXPECT_EQ(rig.panel.status(), SequencePanel::slowArrivalHint());
    EXPECT_LE(juce::Font(14.0f).getStringWidthFloat(SequencePanel::slowArrivalHint()),
              static_cast<float>(statusLine.getWidth()));
    const auto slow = page();
    rig.mouse.click(play);
    EXPECT_EQ(rig.panel.status(), "");
    EXPECT_EQ(differing(page(), idle, statusLine), 0) << "the usual help is back";

    // A short rise makes the same sound arrive quickly, so the pattern starts without the hint and
    // the rest of the page can be compared with the slow start.
    rig.setPlain("rise", 0.015f);
    rig.mouse.click(play);
    EXPECT_EQ(rig.panel.status(), "");
    const auto quick = page();
    // Asks for a clear difference, so that a few stray edge pixels could not pass for the hint.
    EXPECT_GT(differing(slow, quick, statusLine), 200);
    // Taking the status line out of the page leaves the strips around it, and these must match
    // pixel for pixel.
    juce::RectangleList<int> elsewhere(slow.getBounds());
    elsewhere.subtract(statusLine);
    for (const auto& area : elsewhere)
        EXPECT_EQ(differing(slow, quick, area), 0) << area.toString();

    // Any other way of stopping takes it away too.
    rig.setPlain("rise", 3.6f);
    rig.mouse.click(play); // stops the quick sound's pattern
    rig.mouse.click(play);
    ASSERT_EQ(rig.panel.status(), SequencePanel::slowArrivalHint());
    // Item 1 is the stopped clock, so this ends the pattern without the transport button.
    rig.box("Sequence clock").setSelectedId(1, juce::sendNotificationSync);
    rig.panel.refresh();
    EXPECT_EQ(rig.panel.status(), "");
}
