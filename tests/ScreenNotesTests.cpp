// Notes played on screen reach the audio thread through a wait-free queue: in the order each
// thread played them, none lost or doubled, placed in the block as the framework's keyboard
// state places them, and without processBlock waiting for the state's lock.

#include "Processor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct Played
{
    int channel, note;
    bool on;
    bool operator==(const Played& other) const
    {
        return channel == other.channel && note == other.note && on == other.on;
    }
};

std::vector<Played> notesOf(const juce::MidiBuffer& block)
{
    std::vector<Played> notes;
    for (const auto event : block)
    {
        const auto message = event.getMessage();
        notes.push_back({message.getChannel(), message.getNoteNumber(), message.isNoteOn()});
    }
    return notes;
}

// Holds a keyboard state's lock from the thread that plays a note until released, as a
// slow listener of the state would.
struct LockHolder : juce::MidiKeyboardState::Listener
{
    void handleNoteOn(juce::MidiKeyboardState*, int, int, float) override
    {
        holding.signal();
        release.wait(10000);
    }
    void handleNoteOff(juce::MidiKeyboardState*, int, int, float) override {}

    juce::WaitableEvent holding, release;
};
} // namespace

TEST(ScreenNotes, NotesFromConcurrentThreadsArriveOnceInTheOrderEachPlayedThem)
{
    juce::MidiKeyboardState keyboard, pads;
    nimbra::ScreenNotes fromKeyboard{keyboard}, fromPads{pads};
    constexpr int notesEach = 3000;
    // Two threads share the keyboard, one plays the pads; the consumer runs meanwhile.
    struct Player
    {
        juce::MidiKeyboardState& state;
        int channel;
    };
    const std::array<Player, 3> players{{{keyboard, 1}, {keyboard, 2}, {pads, 3}}};
    std::array<std::atomic<int>, 4> received{};
    std::vector<std::thread> threads;
    for (const auto& player : players)
        threads.emplace_back(
            [&, player]
            {
                for (int i = 0; i < notesEach; ++i)
                {
                    // A few notes ahead of the consumer at most, so that the queue never fills.
                    while (2 * i - received[static_cast<std::size_t>(player.channel)].load() > 64)
                        std::this_thread::yield();
                    player.state.noteOn(player.channel, i % 128, 0.5f);
                    player.state.noteOff(player.channel, i % 128, 0.0f);
                }
            });

    std::array<std::vector<Played>, 4> heard;
    juce::MidiBuffer block;
    block.ensureSize(nimbra::ScreenNotes::blockBytes);
    const auto take = [&]
    {
        for (auto* source : {&fromKeyboard, &fromPads})
        {
            block.clear();
            source->takeInto(block, 512);
            for (const auto& note : notesOf(block))
            {
                heard[static_cast<std::size_t>(note.channel)].push_back(note);
                ++received[static_cast<std::size_t>(note.channel)];
            }
        }
    };
    const auto total = [&] { return received[1] + received[2] + received[3]; };
    while (total() < 3 * 2 * notesEach)
        take();
    for (auto& thread : threads)
        thread.join();
    take();

    for (const auto& player : players)
    {
        std::vector<Played> expected;
        for (int i = 0; i < notesEach; ++i)
        {
            expected.push_back({player.channel, i % 128, true});
            expected.push_back({player.channel, i % 128, false});
        }
        EXPECT_TRUE(heard[static_cast<std::size_t>(player.channel)] == expected)
            << "channel " << player.channel << ": " << heard[static_cast<std::size_t>(player.channel)].size()
            << " notes";
    }
}

TEST(ScreenNotes, ABacklogArrivesAsTheFrameworkInjectsIt)
{
    juce::MidiKeyboardState keyboard;
    nimbra::ScreenNotes notes{keyboard};
    // More than half a second between the first note and the rest: the state forgets it.
    keyboard.noteOn(1, 40, 0.5f);
    juce::Thread::sleep(700);
    keyboard.noteOn(1, 60, 0.76f);
    juce::Thread::sleep(60);
    keyboard.noteOff(1, 60, 0.0f);
    keyboard.noteOn(1, 64, 1.0f);
    juce::Thread::sleep(120);
    keyboard.noteOff(1, 40, 0.0f);

    juce::MidiBuffer ours, framework;
    notes.takeInto(ours, 512);
    keyboard.processNextMidiBuffer(framework, 0, 512, true);
    ASSERT_EQ(ours.getNumEvents(), framework.getNumEvents());
    ASSERT_EQ(ours.getNumEvents(), 4);
    for (auto a = ours.cbegin(), b = framework.cbegin(); a != ours.cend(); ++a, ++b)
    {
        const auto mine = (*a).getMessage(), theirs = (*b).getMessage();
        EXPECT_EQ(juce::MemoryBlock(mine.getRawData(), 3), juce::MemoryBlock(theirs.getRawData(), 3))
            << mine.getDescription() << " / " << theirs.getDescription();
        // The two clocks are read a moment apart: a millisecond is 3 samples here.
        EXPECT_NEAR((*a).samplePosition, (*b).samplePosition, 8) << mine.getDescription();
    }
    EXPECT_EQ(ours.getFirstEventTime(), 0);
}

TEST(ScreenNotes, ProcessBlockRunsWhileTheKeyboardOrPadsHoldTheirLock)
{
    for (const bool padsHold : {false, true})
    {
        NimbraProcessor processor;
        processor.prepareToPlay(48000.0, 512);
        auto& state = padsHold ? processor.padState : processor.keyboardState;
        LockHolder holder;
        state.addListener(&holder);
        std::thread player([&] { state.noteOn(1, padsHold ? 2 : 60, 0.8f); });
        ASSERT_TRUE(holder.holding.wait(10000));

        juce::WaitableEvent blockDone;
        std::thread audio(
            [&]
            {
                juce::AudioBuffer<float> audioBuffer(2, 512);
                juce::MidiBuffer midi;
                processor.processBlock(audioBuffer, midi);
                blockDone.signal();
            });
        EXPECT_TRUE(blockDone.wait(5000))
            << (padsHold ? "pads" : "keyboard") << ": processBlock waited for the lock";
        holder.release.signal();
        player.join();
        audio.join();
        state.removeListener(&holder);

        // The note played under the lock still sounds.
        juce::AudioBuffer<float> audioBuffer(2, 512);
        juce::MidiBuffer midi;
        processor.processBlock(audioBuffer, midi);
        EXPECT_GT(processor.voicesInUse.load(), 0) << (padsHold ? "pads" : "keyboard");
    }
}
