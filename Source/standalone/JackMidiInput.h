#pragma once

// MIDI from JACK for the Standalone. The framework's JACK device carries audio only, so while
// the audio device is JACK's a JACK client of our own ("NAME MIDI", one port "midi_in") hands
// what arrives on it to the player's MIDI collector, as the framework's own MIDI inputs do.

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

class JackMidiInput : private juce::ChangeListener
{
public:
    JackMidiInput(juce::AudioDeviceManager& devices, juce::MidiMessageCollector& collector,
                  juce::String name);
    ~JackMidiInput() override;

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void update();

    class Client;
    juce::AudioDeviceManager& devices;
    juce::MidiMessageCollector& collector;
    juce::String name;
    std::unique_ptr<Client> client;
};
