#include "ScreenNotes.h"

namespace nimbra
{

ScreenNotes::ScreenNotes(juce::MidiKeyboardState& source) : state(source)
{
    state.addListener(this);
}

ScreenNotes::~ScreenNotes()
{
    state.removeListener(this);
}

void ScreenNotes::handleNoteOn(juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    queue(juce::MidiMessage::noteOn(channel, note, velocity));
}

void ScreenNotes::handleNoteOff(juce::MidiKeyboardState*, int channel, int note, float)
{
    queue(juce::MidiMessage::noteOff(channel, note));
}

void ScreenNotes::queue(const juce::MidiMessage& message)
{
    Note played;
    std::copy_n(message.getRawData(), played.bytes.size(), played.bytes.begin());
    played.playedAt = static_cast<int>(juce::Time::getMillisecondCounter());
    notes.push(played);
}

void ScreenNotes::takeQueued(juce::MidiBuffer& block, int samples) noexcept
{
    std::size_t count = 0;
    notes.popAll([&](const Note& note) { backlog[count++] = note; });
    if (count == 0)
        return;

    // The state forgets, at each note played, the notes it still holds from more than half a
    // second before; so of a backlog the notes from half a second before the last remain.
    const int last = backlog[count - 1].playedAt;
    std::size_t first = 0;
    while (first < count && backlog[first].playedAt >= 0 && backlog[first].playedAt < last - 500)
        ++first;

    const int start = backlog[first].playedAt;
    const double scale = samples / static_cast<double>(last + 1 - start);
    for (std::size_t i = first; i < count; ++i)
    {
        const auto& note = backlog[i];
        const int position = juce::jlimit(0, samples - 1, juce::roundToInt((note.playedAt - start) * scale));
        block.addEvent(note.bytes.data(), static_cast<int>(note.bytes.size()), position);
    }
}

void ScreenNotes::clear() noexcept
{
    notes.popAll([](const Note&) {});
}

} // namespace nimbra
