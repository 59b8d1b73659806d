#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace nimbra
{

// Placeholder sequencer: declares no parameters and plays nothing.
class Sequence
{
public:
    explicit Sequence(juce::AudioProcessorValueTreeState& tree);
    static void layout(juce::AudioProcessorValueTreeState::ParameterLayout& layout);
    void generate(juce::MidiBuffer& out, int numSamples, double sampleRate,
                  const juce::AudioPlayHead::PositionInfo* position);
    void captureInput(int key, int velocity);
    void reset();
    void set(const juce::String& identifier, float value);

private:
    juce::AudioProcessorValueTreeState& tree;
};

} // namespace nimbra
