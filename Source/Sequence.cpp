#include "Sequence.h"

namespace nimbra
{
Sequence::Sequence(juce::AudioProcessorValueTreeState& t) : tree(t) {}
void Sequence::layout(juce::AudioProcessorValueTreeState::ParameterLayout&) {}
void Sequence::generate(juce::MidiBuffer& out, int, double, const juce::AudioPlayHead::PositionInfo*)
{
    out.clear();
}
void Sequence::captureInput(int, int) {}
void Sequence::reset() {}
} // namespace nimbra
