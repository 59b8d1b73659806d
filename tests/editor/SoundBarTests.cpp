// The sound bar: comparison slots, Inspire, Evolve and Undo, previous and next, files opened,
// saved and dropped, fast clicks during playback, and what the timer repaints.

#include "EditorFixture.h"

#include "FactorySounds.h"

#include <atomic>
#include <thread>

namespace
{
// Runs the handler before returning, so the result can be checked on the next line. It bypasses
// the button's enabled state, so a disabled button's handler runs too.
void click(juce::Button& button)
{
    // The click callback itself: triggerClick() posts a message that no loop runs here.
    button.onClick();
}

// Records every region the editor repaints: a parent sees each repaint of a transparent child.
struct PaintCounter : juce::Component
{
    // The clip arrives in this component's own coordinates, so a test that compares it with editor
    // coordinates needs the editor at the window's origin.
    void paint(juce::Graphics& g) override { clips.push_back(g.getClipBounds()); }
    std::vector<juce::Rectangle<int>> clips;
};
} // namespace

// Slot A holds factory sound 12 and slot B sound 40. The pattern value is written while B is
// active and must still be there after the return to A.
TEST(SoundBar, SwitchingABAndBackReturnsTheSoundWhileThePatternStays)
{
    clearUserFolders();
    EditorHarness h;
    auto& editor = *h.editor;
    h.processor.factory(12);
    editor.syncSound();
    const auto soundA = h.processor.readValues();
    click(EditorProbe::button(editor, "B"));
    EXPECT_EQ(h.processor.readValues(), soundA) << "the first switch to B keeps the sound";
    EXPECT_EQ(EditorProbe::button(editor, "B > A").getButtonText(), "B > A");
    h.processor.factory(40);
    h.processor.sequence.set("step3pitch", 7.0f);
    const auto soundB = h.processor.readValues();
    click(EditorProbe::button(editor, "A"));
    EXPECT_EQ(h.processor.readValues(), soundA);
    EXPECT_EQ(h.processor.factoryIndex.load(), 12);
    EXPECT_EQ(h.processor.tree.getRawParameterValue("step3pitch")->load(), 7.0f);
    // B has to come back as sound 40, not as the copy of A it started with, so leaving a slot must
    // store what was loaded there.
    click(EditorProbe::button(editor, "B"));
    EXPECT_EQ(h.processor.readValues(), soundB);
    click(EditorProbe::button(editor, "B > A"));
    EXPECT_EQ(EditorProbe::status(editor), "Sound B copied to A.");
}

TEST(SoundBar, UndoTakesBackInspireOnlyUntilAnotherSoundChange)
{
    clearUserFolders();
    EditorHarness h;
    auto& editor = *h.editor;
    auto& undo = EditorProbe::button(editor, "Undo");
    EXPECT_FALSE(undo.isEnabled());
    h.processor.factory(12);
    const auto before = h.processor.readValues();
    click(EditorProbe::button(editor, "Inspire"));
    EXPECT_NE(h.processor.factoryIndex.load(), 12);
    EXPECT_TRUE(undo.isEnabled());
    // The edit falls between Inspire and Undo on purpose: Undo must stay armed, and the click
    // below must still restore the values from before Inspire.
    h.processor.sequence.set("cutoff", 5000.0f); // a dial move is no sound change
    click(undo);
    EXPECT_EQ(h.processor.readValues(), before);
    EXPECT_FALSE(undo.isEnabled()) << "one level deep";

    // Arms Undo a second time, so that the disabled state after opening the file can only come
    // from the opening.
    click(EditorProbe::button(editor, "Evolve"));
    EXPECT_TRUE(h.processor.soundName().endsWith(" / Evolved"));
    const auto file = NimbraProcessor::library().getChildFile("Between.rq58");
    ASSERT_TRUE(h.processor.writePatch(file));
    ASSERT_TRUE(editor.openFile(file));
    EXPECT_FALSE(undo.isEnabled());
    const auto opened = h.processor.readValues();
    // Undo is disabled here, but click() calls its handler anyway, so the handler itself must
    // leave the sound alone when there is nothing to take back.
    click(undo);
    EXPECT_EQ(h.processor.readValues(), opened);
}

TEST(SoundBar, PreviousAndNextWrapAroundTheBank)
{
    clearUserFolders();
    EditorHarness h;
    auto& editor = *h.editor;
    // Taken from the bank's size, so the test still holds when sounds are added or removed.
    const int last = (int)nimbra::bank().size() - 1;
    h.processor.factory(0);
    click(EditorProbe::button(editor, "<"));
    EXPECT_EQ(h.processor.factoryIndex.load(), last);
    click(EditorProbe::button(editor, ">"));
    EXPECT_EQ(h.processor.factoryIndex.load(), 0);
    // An evolved sound has no place of its own in the bank: from here ">" must go to the first
    // sound and "<" to the last, wherever the evolving began.
    h.processor.evolve(); // a user sound
    click(EditorProbe::button(editor, ">"));
    EXPECT_EQ(h.processor.factoryIndex.load(), 0);
    h.processor.evolve();
    click(EditorProbe::button(editor, "<"));
    EXPECT_EQ(h.processor.factoryIndex.load(), last);
    EXPECT_EQ(EditorProbe::soundMenu(editor).getText(), nimbra::bank()[(size_t)last].name);
}

TEST(SoundBar, SavedUserSoundReopensUnderItsFileNameHighlightedInTheLibrary)
{
    clearUserFolders();
    EditorHarness h;
    auto& editor = *h.editor;
    const auto file = NimbraProcessor::library().getChildFile("Deep Blue.rq58");
    ASSERT_TRUE(h.processor.writePatch(file));
    // Loads another sound first, so the name shown afterwards has to come from opening the file.
    h.processor.factory(3);
    ASSERT_TRUE(editor.openFile(file));
    EXPECT_EQ(EditorProbe::soundMenu(editor).getText(), "Deep Blue");
    EXPECT_EQ(EditorProbe::status(editor), "Sound opened.");
    editor.showLibrary(true);
    auto& library = EditorProbe::library(editor);
    ASSERT_TRUE(library.hasHighlight());
    // The selected row counts only the visible entries. visibleRows() turns it into an index into
    // allEntries(), so both lookups are needed to reach the name.
    const int row = library.results.getSelectedRow();
    ASSERT_GE(row, 0);
    EXPECT_EQ(library.allEntries()[(size_t)library.visibleRows()[(size_t)row]].name, "Deep Blue");
    EXPECT_TRUE(EditorProbe::button(editor, "star").isEnabled());
    // The menu lists it under "User sounds" with the first user identifier.
    EXPECT_EQ(EditorProbe::userFiles(editor).size(), 1);
    // Item indices start at zero and leave out headings and separators, so the last index is the
    // user file itself.
    EXPECT_EQ(EditorProbe::soundMenu(editor).getItemText(EditorProbe::soundMenu(editor).getNumItems() - 1),
              "Deep Blue");
}

TEST(SoundBar, SaveAsForcesTheExtensionAndReportsFailures)
{
    clearUserFolders();
    EditorHarness h;
    auto& editor = *h.editor;
    const auto folder = NimbraProcessor::library();
    // The wrong extension must be replaced, not added to: "Night Glass.txt" is written as "Night
    // Glass.rq58".
    ASSERT_TRUE(editor.saveFile(folder.getChildFile("Night Glass.txt")));
    EXPECT_TRUE(folder.getChildFile("Night Glass.rq58").existsAsFile());
    EXPECT_EQ(EditorProbe::status(editor), "Sound saved.");
    // No updateIndicators() call comes between the save and this check, so the count is read just
    // as saveFile() left it.
    EXPECT_EQ(EditorProbe::statusTicks(editor), 42);
    EXPECT_EQ(EditorProbe::soundMenu(editor).getText(), "Night Glass");
    EXPECT_EQ(EditorProbe::userFiles(editor).size(), 1) << "the menu was rescanned";

    // A plain file stands where the parent folder should be, so writing below it fails whatever
    // permissions the test runs with.
    const auto blocked = testHome().getChildFile("not-a-folder");
    blocked.replaceWithText("a file where the folder should be");
    const auto name = h.processor.soundName();
    EXPECT_FALSE(editor.saveFile(blocked.getChildFile("Lost.rq58")));
    EXPECT_EQ(EditorProbe::status(editor), "Could not read or write this sound.");
    EXPECT_EQ(h.processor.soundName(), name);
}

TEST(SoundBar, DropsOpenSoundFilesAndRefuseEverythingElse)
{
    clearUserFolders();
    EditorHarness h;
    auto& editor = *h.editor;
    const auto dir = testHome().getChildFile("drops");
    dir.deleteRecursively();
    dir.createDirectory();
    // None of these files exists, so the answer rests on the list of names alone: one file only,
    // with a known extension in upper or lower case.
    EXPECT_FALSE(editor.isInterestedInFileDrag({dir.getChildFile("notes.txt").getFullPathName()}));
    EXPECT_FALSE(editor.isInterestedInFileDrag(
        {dir.getChildFile("a.rq58").getFullPathName(), dir.getChildFile("b.rq58").getFullPathName()}));
    EXPECT_TRUE(editor.isInterestedInFileDrag({dir.getChildFile("Old.MNIMBRA").getFullPathName()}));

    h.processor.factory(7);
    const auto before = h.processor.readValues();
    const auto name = h.processor.soundName();
    const auto oversized = dir.getChildFile("Huge.rq58");
    {
        // The stream lives in its own scope so that it is flushed and closed before the file is
        // dropped on the editor.
        juce::FileOutputStream out(oversized);
        // One byte over the limit, the smallest size that must be refused.
        juce::MemoryBlock block((size_t)NimbraProcessor::maxSoundFileBytes + 1, true);
        out.write(block.getData(), block.getSize());
    }
    // A folder with the right extension passes a check of the name, so it has to be refused when
    // it is opened.
    dir.getChildFile("Folder.rq58").createDirectory();
    dir.getChildFile("Garbage.rq58").replaceWithText("<MirrowenNimbra version=\"9\"/>");
    // "Missing.rq58" is never created. Values and name are compared after each drop, so a load
    // that fails halfway would show up too.
    for (const char* bad : {"Huge.rq58", "Folder.rq58", "Garbage.rq58", "Missing.rq58"})
    {
        editor.filesDropped({dir.getChildFile(bad).getFullPathName()}, 10, 10);
        EXPECT_EQ(EditorProbe::status(editor), "Could not read or write this sound.") << bad;
        EXPECT_EQ(h.processor.readValues(), before) << bad;
        EXPECT_EQ(h.processor.soundName(), name) << bad;
    }
    const auto good = dir.getChildFile("Dropped.rq58");
    h.processor.factory(30);
    const auto saved = h.processor.readValues();
    ASSERT_TRUE(h.processor.writePatch(good));
    // Moves away from the saved sound, so the drop has to bring its values back.
    h.processor.factory(7);
    editor.filesDropped({good.getFullPathName()}, 10, 10);
    EXPECT_EQ(EditorProbe::status(editor), "Sound opened.");
    EXPECT_EQ(h.processor.soundName(), "Dropped");
    for (size_t i = 0; i < nimbra::numSounds; ++i)
    {
        // The master row is left out of the comparison; every other row must match the saved value
        // exactly.
        if (i != nimbra::row::master)
        {
            EXPECT_EQ(h.processor.readValues()[i], saved[i]) << nimbra::specs[i].id;
        }
    }
}

TEST(SoundBar, FastClicksDuringPlaybackEachCompleteAndTheLastWins)
{
    clearUserFolders();
    EditorHarness h;
    auto& editor = *h.editor;
    h.processor.prepareToPlay(48000.0, 256);
    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    // The thread uses locals of this test by reference and must be joined before they go. Don't
    // put an ASSERT before the join: it would return early and destroy a running std::thread,
    // which ends the program.
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            // Sent with the first block only, since the buffer is cleared after each one. No
            // note-off follows.
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
            while (running.load())
            {
                h.processor.processBlock(buffer, midi);
                midi.clear();
                blocks.fetch_add(1);
            }
        });
    // The fixed seed repeats the same clicks on every run; only their timing against the audio
    // thread varies.
    juce::Random random(7);
    const std::array<const char*, 7> names{"Inspire", "Evolve", "Undo", "<", ">", "A", "B"};
    for (int i = 0; i < 300; ++i)
    {
        click(EditorProbe::button(editor, names[(size_t)random.nextInt((int)names.size())]));
        editor.updateIndicators();
    }
    // Gives the random clicks a known end: ">" moves from index 50 to 51, and the menu identifier
    // is the index plus one, 52.
    h.processor.factory(50);
    click(EditorProbe::button(editor, ">"));
    editor.updateIndicators();
    running.store(false);
    audio.join();
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(h.processor.factoryIndex.load(), 51);
    EXPECT_EQ(EditorProbe::soundMenu(editor).getSelectedId(), 52);
    for (float level : {h.processor.peakLeft.load(), h.processor.peakRight.load()})
        EXPECT_TRUE(std::isfinite(level));
}

TEST(SoundBar, IdleEditorRepaintsNothingAndMetersRepaintOnlyTheOutputArea)
{
    clearUserFolders();
    NimbraProcessor processor;
    PaintCounter window;
    // Declared after the window, so it is destroyed first and leaves its parent while that still
    // exists.
    NimbraEditor editor(processor);
    window.setSize(editor.getWidth(), editor.getHeight());
    window.addAndMakeVisible(editor);
    // Repaints reach paint() through a native window, so the counter needs a peer of its own.
    window.addToDesktop(0);
    window.setVisible(true);
    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    for (int tick = 0; tick < 3; ++tick)
        editor.updateIndicators();
    // Lets the window's first exposures arrive and be painted before the counting starts.
    pumpMessages(300);
    peer->performAnyPendingRepaintsNow();
    ASSERT_FALSE(window.clips.empty()) << "the window was painted once";
    window.clips.clear();

    for (int tick = 0; tick < 60; ++tick) // five seconds of ticks
    {
        editor.updateIndicators();
        pumpMessages(5);
        peer->performAnyPendingRepaintsNow();
    }
    EXPECT_TRUE(window.clips.empty()) << window.clips.size() << " paints";

    // Every page and Space pair, the panels and the Flight pad included, is as quiet. The
    // virtual server's own exposures are told apart by running a view again.
    for (int view = 1; view < 7; ++view)
    {
        // Views 1 to 6 give pages 1, 2, 2, 2, 3 and 4. Page 2 comes three times, with pair
        // identifiers 1, 2 and 3 for views 2, 3 and 4.
        const int page = std::min(view, 2) + std::max(0, view - 4);
        if (page == 2)
            EditorProbe::modulePairs(editor).setSelectedId(view - 1, juce::sendNotificationSync);
        editor.showPage(page);
        bool quiet = false;
        for (int attempt = 0; attempt < 3 && !quiet; ++attempt)
        {
            for (int tick = 0; tick < 3; ++tick)
                editor.updateIndicators();
            pumpMessages(50);
            peer->performAnyPendingRepaintsNow();
            // Drops the paints caused by the page change itself; only the twelve ticks after it
            // count.
            window.clips.clear();
            for (int tick = 0; tick < 12; ++tick)
            {
                editor.updateIndicators();
                pumpMessages(5);
                peer->performAnyPendingRepaintsNow();
            }
            quiet = window.clips.empty();
        }
        EXPECT_TRUE(quiet) << "page " << page << ": " << window.clips.size() << " paints";
    }
    editor.showPage(0);
    pumpMessages(50);
    peer->performAnyPendingRepaintsNow();

    // The output area in layout units, carried through the editor's scaling, rounded outwards and
    // widened by two pixels to leave room for rounding at the edges.
    const auto output = juce::Rectangle<float>(750, 546, 230, 114)
                            .transformedBy(editor.layoutTransform())
                            .getSmallestIntegerContainer()
                            .expanded(2);
    // The virtual server now and then exposes the whole window on its own; a phase with such
    // a paint is run again, while a repaint of our own would show in every run.
    bool clean = false;
    for (int attempt = 0; attempt < 3 && !clean; ++attempt)
    {
        window.clips.clear();
        for (int tick = 0; tick < 24; ++tick)
        {
            processor.peakLeft.store(0.5f);
            // The right level changes on every tick, 0.1 on even ones and 0.25 on odd ones, so the
            // meter always has something new to show.
            processor.peakRight.store(tick % 2 ? 0.25f : 0.1f);
            editor.updateIndicators();
            pumpMessages(5);
            peer->performAnyPendingRepaintsNow();
        }
        // The check for an empty list matters: all_of is true for no clips at all, so a meter that
        // never repainted would pass.
        clean = !window.clips.empty() && std::all_of(window.clips.begin(), window.clips.end(),
                                                     [&](const auto& clip) { return output.contains(clip); });
    }
    EXPECT_TRUE(clean);
    // Goes through the clips of the last attempt and names each one that fell outside.
    for (const auto& clip : window.clips)
        EXPECT_TRUE(output.contains(clip)) << clip.toString() << " outside " << output.toString();
    window.removeFromDesktop();
}

namespace
{
// Renders blocks on a thread of its own for as long as it lives, as a host's audio thread does.
struct AudioThread
{
    explicit AudioThread(NimbraProcessor& p) : processor(p)
    {
        processor.prepareToPlay(48000.0, 256);
        // Started in the body, after prepareToPlay() and once all members are initialised, because
        // the loop reads them at once.
        thread = std::thread(
            [this]
            {
                juce::AudioBuffer<float> buffer(2, 256);
                juce::MidiBuffer midi;
                for (int i = 0; running.load(); ++i)
                {
                    midi.clear();
                    // A note every 50 blocks: block 0 plays 48, block 50 plays 50, block 100 plays
                    // 52, and block 600 is back at 48.
                    if (i % 50 == 0)
                        midi.addEvent(juce::MidiMessage::noteOn(1, 48 + i % 24, 0.7f), 0);
                    processor.processBlock(buffer, midi);
                    blocks.fetch_add(1);
                }
            });
    }
    ~AudioThread()
    {
        // The flag ends the loop after the current block and join() waits for it. This also runs
        // when an ASSERT leaves the test early.
        running.store(false);
        thread.join();
    }

    // Only a reference, so the processor must be declared before this object and outlive it.
    NimbraProcessor& processor;
    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    std::thread thread;
};

struct StalledPaint : juce::Component
{
    // Holds up the painting thread for 300 ms and counts the blocks rendered meanwhile. The audio
    // pointer must be set before the first paint, as it is used unchecked.
    void paintOverChildren(juce::Graphics&) override
    {
        const int before = audio->blocks.load();
        juce::Thread::sleep(300);
        blocksDuringStall = audio->blocks.load() - before;
    }
    AudioThread* audio = nullptr;
    // Stays at -1 if no paint happens, so the test then fails instead of passing unnoticed.
    int blocksDuringStall = -1;
};
} // namespace

TEST(SoundBar, EditorsOpenAndCloseWhileAudioRenders)
{
    clearUserFolders();
    NimbraProcessor processor;
    AudioThread audio(processor);
    for (int i = 0; i < 200; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(0);
        editor->setVisible(true);
        static_cast<NimbraEditor&>(*editor).updateIndicators();
        // Messages run for every twentieth editor only; the others close without the loop having
        // run for them.
        if (i % 20 == 0)
            pumpMessages(10);
        // Must come before the editor is deleted: it makes the processor forget this editor, so
        // the next round creates a new one.
        processor.editorBeingDeleted(editor.get()); // as the host's wrapper does
        editor.reset();
    }
    EXPECT_GT(audio.blocks.load(), 0);
}

TEST(SoundBar, AudioKeepsRenderingWhileTheMessageThreadIsStalledInAPaint)
{
    clearUserFolders();
    NimbraProcessor processor;
    AudioThread audio(processor);
    StalledPaint window;
    window.audio = &audio;
    NimbraEditor editor(processor);
    window.setSize(editor.getWidth(), editor.getHeight());
    window.addAndMakeVisible(editor);
    // Paints the window and the editor in it right here on the calling thread, so the stall is
    // over and counted when this returns. No desktop window is needed.
    auto image = window.createComponentSnapshot(window.getLocalBounds());
    // 300 ms are about 56 blocks of 256 samples at 48 kHz; a thread that waited would make none.
    EXPECT_GT(window.blocksDuringStall, 10);
}
