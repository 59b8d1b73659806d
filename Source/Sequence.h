#pragma once

#include "Sequencer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace nimbra
{

// True when text is a plain decimal number the parameter can take: within its range and,
// for integer and choice parameters, whole. Used for stored states and pattern files.
bool accepts(const juce::RangedAudioParameter& parameter, const juce::String& text);

// The pattern sequencer bound to the processor's parameter tree. The pattern lives entirely in
// host parameters; this object holds raw-value handles to them, reads them into plain values
// for the sequencer (Sequencer.h) once per block, and owns the host side: change gestures,
// captured keys applied as gestures, state checks, pattern and MIDI files.
//
// Threads: generate() and captureInput() run on the audio thread (no allocation, no locks;
// events go into the buffer the caller reserved). reset() is called from prepare-to-play and
// reset. set(), load(), applyCaptured(), read(), write(), exportMidi() and makeDragClip() run
// on the message thread. validState() and snapshotCaptured() may run on the host's state
// thread. currentStep, captureStep and captured are atomics shared between them.
class Sequence : public SequenceRules
{
public:
    explicit Sequence(juce::AudioProcessorValueTreeState& tree);

    // The sequencer's settings, a group of four fields per step, and a group of the step octaves.
    static std::unique_ptr<juce::AudioProcessorParameterGroup> group();

    // Any thread: the current values of every sequence parameter.
    SequenceSettings settings() const;
    Step getStep(int step) const;
    // Sets any parameter of the tree as one host change gesture; unknown ids and non-finite
    // values are ignored.
    void set(const juce::String& identifier, float value);
    void load(int index);
    int match() const;

    // Audio thread: this block's notes from the parameters as they are now (see Sequencer).
    void generate(juce::MidiBuffer& out, int numSamples, double sampleRate,
                  const juce::AudioPlayHead::PositionInfo* position);
    // Audio thread: records a host key for the step selected in captureStep (one atomic exchange).
    void captureInput(int key, int velocity);
    // Stops the clock without emitting anything.
    void reset();

    // Capture and state support.
    void applyCaptured();
    void clearCaptured();
    void snapshotCaptured(juce::ValueTree& state) const;
    bool validState(const juce::ValueTree& state) const;

    // Pattern files and MIDI. Files are written through a temporary file that replaces the
    // target only after a complete write; a refused read changes nothing.
    bool write(const juce::File& file) const;
    bool read(const juce::File& file);
    // The pattern file text of the current parameters.
    juce::String serialise() const;
    bool exportMidi(const juce::File& file) const;
    juce::String makeDragClip(const juce::File& folder) const;
    // The current pattern as the exported MIDI file holds it (960 ticks per quarter note).
    juce::MidiFile midiFile() const;

    static juce::File patternFolder();
    static juce::File clipFolder();

    Sequencer player;
    std::atomic<int>& currentStep = player.currentStep;
    std::atomic<int>& captureStep = player.captureStep;
    std::array<std::atomic<int>, numSteps>& captured = player.captured;

private:
    SequenceSettings patternWide() const;
    void loadPatternWide(SequenceSettings& settings) const;
    void loadSteps(SequenceSettings& settings) const;
    void apply(const Document& document);

    juce::AudioProcessorValueTreeState& tree;
    std::atomic<float>* clock;
    std::atomic<float>* tempo;
    std::atomic<float>* division;
    std::atomic<float>* length;
    std::atomic<float>* root;
    std::atomic<float>* swing;
    std::array<std::array<std::atomic<float>*, 5>, numSteps> steps{};
    // The audio thread's: kept from block to block, so a stopped clock's block does not clear the steps.
    SequenceSettings playing;

    JUCE_DECLARE_NON_COPYABLE(Sequence)
};

} // namespace nimbra
