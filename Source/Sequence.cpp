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
void Sequence::set(const juce::String& identifier, float value)
{
    if (auto* parameter = tree.getParameter(identifier))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
        parameter->endChangeGesture();
    }
}
} // namespace nimbra
