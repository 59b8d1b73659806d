#pragma once

// Notes played on screen (the on-screen keyboard or the chord pads) on their way to the audio
// thread. The framework's keyboard state stays what the keyboard component draws and what
// the editor plays into; every note it takes is also queued here by the thread that played
// it, under the state's own lock, so the audio thread reads the notes without that lock.
//
// Threads: the state's producers (any thread; the state's lock makes them one at a time);
// takeInto and clear on the audio thread, or where the host prepares and resets with audio
// stopped. Neither side allocates, locks or waits.

#include "SingleProducerQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace nimbra
{

class ScreenNotes : private juce::MidiKeyboardState::Listener
{
public:
    // Enough for seconds of playing while the host does not process; more are dropped.
    static constexpr std::size_t capacity = 1024;
    // Bytes a block buffer needs to take a full queue without growing.
    static constexpr int blockBytes = 16384;

    explicit ScreenNotes(juce::MidiKeyboardState& source);
    ~ScreenNotes() override;

    // The notes played since the last call, spread over the block's `samples` by the times
    // they were played, as the framework's state injects them; of a backlog only the last
    // half second is kept, as the state keeps it.
    void takeInto(juce::MidiBuffer& block, int samples) noexcept
    {
        // Asked without a call: most blocks find nothing queued.
        if (notes.hasItems())
            takeQueued(block, samples);
    }
    // Forgets what is queued.
    void clear() noexcept;

private:
    struct Note
    {
        std::array<std::uint8_t, 3> bytes{};
        int playedAt = 0; // the framework's millisecond counter
    };

    void handleNoteOn(juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff(juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void queue(const juce::MidiMessage& message);
    void takeQueued(juce::MidiBuffer& block, int samples) noexcept;

    juce::MidiKeyboardState& state;
    SingleProducerQueue<Note, capacity> notes;
    std::array<Note, capacity> backlog{};
};

} // namespace nimbra
