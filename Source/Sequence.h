#pragma once

#include "Patterns.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace nimbra
{

// True when text is a plain decimal number the parameter can take: within its range and,
// for integer and choice parameters, whole. Used for stored states and pattern files.
bool accepts(const juce::RangedAudioParameter& parameter, const juce::String& text);
bool accepts(const juce::NormalisableRange<float>& range, const juce::String& text);

// The monophonic 32-step pattern sequencer. The pattern lives entirely in host parameters of
// the processor's tree; this object holds raw-value handles to them plus transient playback
// and capture state.
//
// Threads: generate() and captureInput() run on the audio thread (no allocation, no locks;
// events go into the buffer the caller reserved). reset() is called from prepare-to-play and
// reset. set(), load(), applyCaptured(), read(), write(), exportMidi() and makeDragClip() run
// on the message thread. validState() and snapshotCaptured() may run on the host's state
// thread. currentStep, captureStep and captured are atomics shared between them.
class Sequence
{
public:
    using Step = nimbra::Step;

    enum Clock
    {
        off = 0,
        internal = 1,
        host = 2
    };

    // Step fields in the order of Step and of id()'s field index.
    static constexpr std::array<const char*, 5> fieldIds{"pitch", "velocity", "gate", "repeats", "octave"};
    // Step length in quarter notes for each seqDivision index.
    static constexpr std::array<double, 8> lengths{1.0, 0.5, 0.25, 0.125, 1.0 / 3.0, 1.0 / 6.0, 0.75, 0.375};
    static constexpr int numParameters = 166;

    // A pattern file's contents after every value passed validation.
    struct Document
    {
        double tempo = 96.0;
        double division = 2.0;
        double length = 16.0;
        double root = 45.0;
        double swing = 0.0;
        std::array<Step, numSteps> steps{};
    };

    explicit Sequence(juce::AudioProcessorValueTreeState& tree);

    static juce::StringArray divisions();
    static juce::String id(int step, int field);
    // The sequencer's settings, a group of four fields per step, and a group of the step octaves.
    static std::unique_ptr<juce::AudioProcessorParameterGroup> group();
    // The 166 sequence parameter identifiers in layout order.
    static const juce::StringArray& identifiers();

    Step getStep(int step) const;
    // Sets any parameter of the tree as one host change gesture; unknown ids and non-finite
    // values are ignored.
    void set(const juce::String& identifier, float value);
    void load(int index);
    int match() const;

    // Audio thread. Clears `out` and adds this block's notes (channel 1, at offsets 0 to
    // numSamples - 1); `position` is the host transport or null. Never allocates beyond the
    // capacity the caller reserved for realistic blocks.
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
    // Validates a pattern file held in memory; true and out filled only when all of it is valid.
    static bool parse(const void* data, size_t size, Document& out);
    // The pattern file text of the current parameters.
    juce::String serialise() const;
    bool exportMidi(const juce::File& file) const;
    juce::String makeDragClip(const juce::File& folder) const;
    // The current pattern as the exported MIDI file holds it (960 ticks per quarter note).
    juce::MidiFile midiFile() const;

    static constexpr size_t maxFileBytes = 65536;
    static juce::File patternFolder();
    static juce::File clipFolder();

    std::atomic<int> currentStep{-1};
    std::atomic<int> captureStep{-1};
    std::array<std::atomic<int>, numSteps> captured{};

private:
    struct Captured
    {
        int pitch;
        int octave;
        int velocity;
    };

    struct Header
    {
        int clock;
        double stepLength;
        double swingOffset;
        int length;
        int root;
    };

    struct Block
    {
        double start;     // pattern position of sample 0
        double perSample; // quarter notes per sample
        double lowerCut;  // hits from here on belong to this block
        double upperCut;  // hits from here on belong to the next block
        int numSamples;
    };

    // The hits one grid step plays, the same for playback and export; count 0 for a rest.
    struct Hits
    {
        double start = 0.0;
        double spacing = 0.0;
        double gateLength = 0.0;
        int count = 0;
        int note = 0;
        juce::uint8 velocity = 0;
    };

    Captured decode(int slot, int step) const;
    Hits hitsOf(const Header& header, long long grid) const;
    Header header() const;
    float value(int step, int field) const;
    void stop(juce::MidiBuffer& out);
    void playStep(juce::MidiBuffer& out, const Header& header, const Block& block, long long grid);
    void endNoteBefore(juce::MidiBuffer& out, const Block& block, double hitTime, int hitOffset);
    void apply(const Document& document);
    static int offsetOf(const Block& block, double time);

    juce::AudioProcessorValueTreeState& tree;
    std::atomic<float>* clock;
    std::atomic<float>* tempo;
    std::atomic<float>* division;
    std::atomic<float>* length;
    std::atomic<float>* root;
    std::atomic<float>* swing;
    std::array<std::array<std::atomic<float>*, 5>, numSteps> steps{};

    std::atomic<double> hostTempo{96.0};
    double lastEnd = 0.0;
    double lastCut = 0.0; // where the previous block stopped taking hits
    double noteOffAt = 0.0;
    int soundingNote = -1;
    int lastClock = 0;
    bool running = false;

    JUCE_DECLARE_NON_COPYABLE(Sequence)
};

} // namespace nimbra
