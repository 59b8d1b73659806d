#pragma once

// A processor played as a host plays it, with learned controllers: blocks of 512 samples carrying
// control changes, and the message thread's turn between blocks on a clock of its own.

#include "Processor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace nimbra::test
{
struct LearnRig
{
    explicit LearnRig(NimbraProcessor& played, int channels = 2) : processor(played), audio(channels, 512)
    {
        processor.setPlayConfigDetails(0, channels, 48000.0, 512);
        processor.prepareToPlay(48000.0, 512);
    }

    // One block with the messages at their sample positions, then the message thread's turn.
    void block(std::initializer_list<std::pair<juce::MidiMessage, int>> messages = {}, double laterMs = 10.0)
    {
        juce::MidiBuffer midi;
        for (const auto& [message, at] : messages)
            midi.addEvent(message, at);
        processor.processBlock(audio, midi);
        rest(laterMs);
    }

    // Channel 1 to 16, as MIDI numbers them.
    void turn(int number, int value, int channel = 1) { block({{cc(channel, number, value), 0}}); }

    static juce::MidiMessage cc(int channel, int number, int value)
    {
        return juce::MidiMessage::controllerEvent(channel, number, value);
    }

    void rest(double ms)
    {
        nowMs += ms;
        processor.learn.deliver(nowMs);
    }

    int index(const juce::String& id) const { return processor.learn.parameterIndex(id); }

    // Learns `number` on `channel` for parameter `id` as the editor does.
    void learn(const juce::String& id, int number, int channel = 1)
    {
        processor.learn.learn(index(id));
        turn(number, 0, channel);
    }

    float value(const juce::String& id) const { return processor.tree.getParameter(id)->getValue(); }

    NimbraProcessor& processor;
    juce::AudioBuffer<float> audio;
    double nowMs = 1000.0;
};
} // namespace nimbra::test
