#include "EngineTestHelpers.h"
#include "ParameterAccess.h"
#include "Processor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace
{
using namespace nimbra::test;

using Events = std::vector<std::pair<int, juce::MidiMessage>>; // sample position, message

void addRpn(Events& events, int at, int channel, int number, int semitones)
{
    for (const auto& [controller, value] : {std::pair{101, 0}, {100, number}, {6, semitones}, {38, 0}})
        events.emplace_back(at, juce::MidiMessage::controllerEvent(channel, controller, value));
}

// What an expressive controller sends: its zone and bend ranges, notes on their own channels
// with bends, pressure and timbre moving under them, a chord in the harmony's fixed-chord mode,
// and the master channel's bend and pedal.
Events expressiveStream()
{
    Events events;
    addRpn(events, 0, 1, 6, 15);
    addRpn(events, 0, 2, 0, 48);
    events.emplace_back(10, juce::MidiMessage::noteOn(2, 60, static_cast<juce::uint8>(100)));
    events.emplace_back(10, juce::MidiMessage::noteOn(3, 64, static_cast<juce::uint8>(90)));
    events.emplace_back(10, juce::MidiMessage::noteOn(1, 52, static_cast<juce::uint8>(80)));
    for (int step = 0; step < 40; ++step)
    {
        const int at = 600 + step * 480;
        events.emplace_back(at, juce::MidiMessage::pitchWheel(2, 8192 + step * 150));
        events.emplace_back(at + 7, juce::MidiMessage::pitchWheel(3, 8192 - step * 90));
        events.emplace_back(at + 13, juce::MidiMessage::channelPressureChange(2, step * 3));
        events.emplace_back(at + 21, juce::MidiMessage::controllerEvent(3, 74, 64 + step));
        events.emplace_back(at + 29, juce::MidiMessage::pitchWheel(1, 8192 + step * 40));
    }
    events.emplace_back(9000, juce::MidiMessage::controllerEvent(1, 64, 127));
    events.emplace_back(12000, juce::MidiMessage::noteOff(2, 60));
    events.emplace_back(12500, juce::MidiMessage::noteOn(4, 67, static_cast<juce::uint8>(110)));
    events.emplace_back(18000, juce::MidiMessage::controllerEvent(1, 64, 0));
    return events;
}

constexpr int streamFrames = 24000;

// Both channels interleaved, in blocks of 480 as a host plays them.
std::vector<float> renderStream(NimbraProcessor& processor, const Events& events)
{
    processor.setPlayConfigDetails(0, 2, testRate, 480);
    processor.prepareToPlay(testRate, 480);
    juce::AudioBuffer<float> audio(2, 480);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int start = 0; start < streamFrames; start += 480)
    {
        midi.clear();
        for (const auto& [at, message] : events)
            if (at >= start && at < start + 480)
                midi.addEvent(message, at - start);
        processor.processBlock(audio, midi);
        for (int i = 0; i < 480; ++i)
        {
            out.push_back(audio.getSample(0, i));
            out.push_back(audio.getSample(1, i));
        }
    }
    return out;
}

void chordsWithPlainSound(NimbraProcessor& processor)
{
    processor.factory(12);
    setPlain(processor, "playMode", 2.0f); // a fixed chord on every key
}
} // namespace

// The reference was rendered before per-note expression existed: with the switch off, every
// message of the stream acts as it always did, to the last bit. Regenerate (only on purpose) with
// NIMBRA_REGENERATE_GOLDEN=1.
TEST(MpeOff, AnExpressiveControllersStreamRendersBitForBitAsBefore)
{
    NimbraProcessor processor;
    chordsWithPlainSound(processor);
    const auto rendered = renderStream(processor, expressiveStream());
    const std::string path = std::string(NIMBRA_TEST_DATA) + "/engine/expressive-stream-plain.f32";
    const char* flag = std::getenv("NIMBRA_REGENERATE_GOLDEN");
    if (flag != nullptr && std::string(flag) == "1")
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(rendered.data()),
                   static_cast<std::streamsize>(rendered.size() * sizeof(float)));
        ASSERT_TRUE(file.good());
        return;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file.good()) << "missing " << path;
    std::vector<float> reference(rendered.size());
    file.read(reinterpret_cast<char*>(reference.data()),
              static_cast<std::streamsize>(reference.size() * sizeof(float)));
    ASSERT_EQ(file.gcount(), static_cast<std::streamsize>(reference.size() * sizeof(float)));
    ASSERT_GT(peak(reference), 0.01f);
    for (std::size_t i = 0; i < rendered.size(); ++i)
        ASSERT_EQ(juce::readUnaligned<std::uint32_t>(&rendered[i]),
                  juce::readUnaligned<std::uint32_t>(&reference[i]))
            << "frame " << i / 2;
}
