#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class NimbraProcessor;

// The plug-in window. Until the designed pages exist it lists the host parameters.
class NimbraEditor : public juce::AudioProcessorEditor
{
public:
    explicit NimbraEditor(NimbraProcessor& owner);
    ~NimbraEditor() override;
    void resized() override;

private:
    juce::GenericAudioProcessorEditor parameters;
};
