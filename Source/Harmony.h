#pragma once

#include "Theory.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace nimbra
{

// Placeholder harmony: every key sounds alone.
class Harmony
{
public:
    explicit Harmony(juce::AudioProcessorValueTreeState& tree);
    static void layout(juce::AudioProcessorValueTreeState::ParameterLayout& layout);
    discovery::KeySet notes(int key, int pad) const;

private:
    juce::AudioProcessorValueTreeState& tree;
};

} // namespace nimbra
