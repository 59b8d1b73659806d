#include "Harmony.h"

namespace nimbra
{
Harmony::Harmony(juce::AudioProcessorValueTreeState& t) : tree(t) {}
void Harmony::layout(juce::AudioProcessorValueTreeState::ParameterLayout&) {}
discovery::KeySet Harmony::notes(int key, int) const
{
    discovery::KeySet keys;
    keys.set(key, true);
    return keys;
}
} // namespace nimbra
