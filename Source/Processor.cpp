#include "Processor.h"

NimbraProcessor::NimbraProcessor()
    : AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      tree(*this, nullptr, "MirrowenNimbra", layout())
{
}

NimbraProcessor::~NimbraProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout NimbraProcessor::layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout result;
    nimbra::Harmony::layout(result);
    nimbra::Sequence::layout(result);
    return result;
}

nimbra::Vector NimbraProcessor::readValues() const { return nimbra::defaults(); }
bool NimbraProcessor::factory(int) { return false; }
double NimbraProcessor::getTailLengthSeconds() const { return 150.0; }
juce::AudioProcessorEditor* NimbraProcessor::createEditor() { return new juce::GenericAudioProcessorEditor(*this); }
bool NimbraProcessor::isBusesLayoutSupported(const BusesLayout&) const { return true; }
void NimbraProcessor::prepareToPlay(double, int) {}
void NimbraProcessor::reset() {}
void NimbraProcessor::processBlock(juce::AudioBuffer<float>& audio, juce::MidiBuffer&) { audio.clear(); }
void NimbraProcessor::getStateInformation(juce::MemoryBlock&) {}
void NimbraProcessor::setStateInformation(const void*, int) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new NimbraProcessor();
}
