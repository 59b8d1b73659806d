#pragma once

// The monophonic 32-step pattern sequencer, free of the host: playback and its timing, key
// capture, the pattern document and the MIDI export, all reading the pattern as plain values
// (SequenceSettings). The plug-in reads its parameters into a SequenceSettings once per block
// (Sequence.h); tests and other programs fill one themselves.
//
// Threads: Sequencer::generate() and captureInput() run on the audio thread (no allocation, no
// locks; events go into the buffer the caller reserved); reset() where the host prepares or
// resets. currentStep, captureStep and captured are atomics other threads read and write.
// Everything that makes strings, documents or MIDI files allocates and belongs to other threads.

#include "Patterns.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace nimbra
{

// True when text is a plain decimal number within the range and, for a range of whole
// steps, whole. Used for stored states and pattern files.
bool accepts(const juce::NormalisableRange<float>& range, const juce::String& text);

// Every sequence parameter as the parameter tree holds it (plain values, not yet checked);
// each is read as the sequencer has always read its parameters: cut to a whole number, and
// clamped where a value outside its range would break the timing.
struct SequenceSettings
{
    float clock = 0.0f;
    float tempo = 96.0f;
    float division = 2.0f;
    float length = 16.0f;
    float root = 45.0f;
    float swing = 0.0f;
    std::array<std::array<float, 5>, numSteps> steps{}; // fields in the order of Step

    // A factory pattern with the clock off at the default tempo.
    static SequenceSettings of(const Pattern& pattern);
    // Whether the clock is one that plays (internal or host); while it is not, the sequencer
    // reads nothing of the settings but the clock, so a caller may leave the steps unread.
    bool clockPlays() const;
    // Step `index`; Step{} outside the pattern store.
    Step step(int index) const;
    static Step stepOf(const std::array<float, 5>& fields);
};

struct SequenceRules
{
    using Step = nimbra::Step;

    enum Clock
    {
        off = 0,
        internal = 1,
        host = 2
    };

    struct IntRange
    {
        int min;
        int max;
    };

    // Step fields in the order of Step and of id()'s field index.
    static constexpr std::array<const char*, 5> fieldIds{"pitch", "velocity", "gate", "repeats", "octave"};
    // Ranges of the step fields in fieldIds order, and of the integer pattern-wide values.
    static constexpr std::array<IntRange, 5> fieldRanges{{{-24, 24}, {0, 127}, {5, 99}, {1, 4}, {-9, 9}}};
    static constexpr IntRange lengthRange{1, 32};
    static constexpr IntRange rootRange{0, 127};
    static constexpr IntRange swingRange{0, 65};
    static constexpr float minTempo = 30.0f;
    static constexpr float maxTempo = 240.0f;
    static constexpr float tempoInterval = 0.1f;
    static constexpr int fieldOctave = 4;
    // Step length in quarter notes for each seqDivision index.
    static constexpr std::array<double, 8> lengths{1.0, 0.5, 0.25, 0.125, 1.0 / 3.0, 1.0 / 6.0, 0.75, 0.375};
    static constexpr int numParameters = 166;
    static constexpr size_t maxFileBytes = 65536;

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

    // A captured key folded into a step: the interval from the root split into pitch and octave.
    struct Captured
    {
        int pitch;
        int octave;
        int velocity;
    };

    static juce::StringArray divisions();
    static juce::String id(int step, int field);
    // The 166 sequence parameter identifiers in layout order.
    static const juce::StringArray& identifiers();
    static int fieldOf(const Step& step, int field);

    // Validates a pattern file held in memory; true and out filled only when all of it is valid.
    static bool parse(const void* data, size_t size, Document& out);
    // The pattern file text of the settings (the clock is not part of it).
    static juce::String serialise(const SequenceSettings& settings);
    // The factory pattern the settings hold (octaves and pitches compared as intervals), or -1.
    static int match(const SequenceSettings& settings);
    // A capture slot (see Sequencer::captured) into the step whose velocity is `stepVelocity`.
    static Captured decode(int slot, int stepVelocity);
};

class Sequencer : public SequenceRules
{
public:
    // Audio thread. Clears `out` and adds this block's notes (channel 1, at offsets 0 to
    // numSamples - 1); `position` is the host transport or null. Never allocates beyond the
    // capacity the caller reserved for realistic blocks.
    void generate(juce::MidiBuffer& out, int numSamples, double sampleRate,
                  const juce::AudioPlayHead::PositionInfo* position, const SequenceSettings& settings);
    // Audio thread: records a host key for the step selected in captureStep (one atomic
    // exchange); `root` is the seqRoot value the interval is taken from.
    void captureInput(int key, int velocity, float root);
    // Stops the clock without emitting anything.
    void reset();

    // The pattern as the exported MIDI file holds it (960 ticks per quarter note), at the
    // internal tempo or, on the host clock, the host's tempo last heard.
    juce::MidiFile midiFile(const SequenceSettings& settings) const;

    std::atomic<int> currentStep{-1};
    std::atomic<int> captureStep{-1};
    std::array<std::atomic<int>, numSteps> captured{}; // 0, or (interval + 127) << 8 | velocity

private:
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

    static Header header(const SequenceSettings& settings);
    static Hits hitsOf(const SequenceSettings& settings, const Header& header, long long grid);
    static int offsetOf(const Block& block, double time);
    void stop(juce::MidiBuffer& out);
    void playStep(juce::MidiBuffer& out, const SequenceSettings& settings, const Header& header,
                  const Block& block, long long grid);
    void endNoteBefore(juce::MidiBuffer& out, const Block& block, double hitTime, int hitOffset);

    std::atomic<double> hostTempo{96.0};
    double lastEnd = 0.0;
    double lastCut = 0.0; // where the previous block stopped taking hits
    double noteOffAt = 0.0;
    int soundingNote = -1;
    int lastClock = 0;
    bool running = false;
};

} // namespace nimbra
