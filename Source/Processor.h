#pragma once

#include "Engine.h"
#include "Harmony.h"
#include "Parameters.h"
#include "Sequence.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

class NimbraProcessor : public juce::AudioProcessor
{
public:
    NimbraProcessor();
    ~NimbraProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();
    nimbra::Vector readValues() const;

    // Applies factory sound `index` as host change gestures; false for an index outside the bank.
    bool factory(int index);

    const juce::String getName() const override { return "Orindel RQ58 II"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override;

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Session"; }
    void changeProgramName(int, const juce::String&) override {}

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void prepareToPlay(double sampleRate, int blockSize) override;
    void releaseResources() override {}
    void reset() override;
    void processBlock(juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int size) override;

    juce::AudioProcessorValueTreeState tree;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NimbraProcessor)
};
