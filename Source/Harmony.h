#pragma once

// The harmony generator: which keys sound for a played key or a struck pad. Every setting
// is a host parameter of the processor's tree; this class holds only cached handles.
// notes() is real-time safe (atomic loads and immutable catalogues) and is called from the
// audio thread; the setters, progressions and chord-bank files belong to the message thread.

#include "Theory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>

namespace nimbra
{

class Harmony
{
public:
    enum Mode
    {
        singleNotes = 0,
        scaleNotes,
        fixedChord,
        scaleChords,
        padBank
    };

    // Positions in ids, names and initial.
    enum Choice
    {
        playMode = 0,
        tonic,
        scale,
        chordShape,
        chordTones,
        chordVoicing,
        chordInversion,
        outsideScale,
        keyboardKeys,
        keyboardOctave
    };

    static constexpr int numChoices = 10;
    static constexpr int numPads = 8;
    static constexpr int numGaps = 7; // chordGap2 .. chordGap8

    static constexpr std::array<const char*, numChoices> ids{
        "playMode",     "tonic",          "scale",        "chordShape",   "chordTones",
        "chordVoicing", "chordInversion", "outsideScale", "keyboardKeys", "keyboardOctave"};
    static constexpr std::array<const char*, numChoices> names{
        "Play mode", "Tonic",     "Scale",         "Chord formula", "Chord tones",
        "Voicing",   "Inversion", "Outside scale", "Keyboard size", "Keyboard octave"};
    static constexpr std::array<int, numChoices> initial{0, 2, 1, 0, 2, 0, 0, 2, 2, 2};
    static constexpr std::array<int, 8> keyCounts{25, 37, 49, 61, 73, 76, 88, 128};

    // White keys C3..C4 strike pads 1..8 in "Pad bank" mode.
    static constexpr std::array<int, numPads> padKeys{48, 50, 52, 53, 55, 57, 59, 60};

    static constexpr float maxGap = 30.0f;
    // Puts 2 s at the middle of the travel: ln 0.5 / ln (2 / 30).
    static constexpr float gapSkew = 0.25595802f;

    struct Progression
    {
        const char* name;
        std::array<int, numPads> degrees;
    };

    static constexpr std::array<Progression, 12> progressions{{
        {"Homeward signal", {0, 5, 3, 4, 0, 2, 3, 4}},
        {"Lydian horizon", {0, 1, 0, 4, 1, 5, 3, 0}},
        {"Descending orbit", {0, 6, 5, 4, 3, 2, 1, 0}},
        {"Outer moons", {0, 3, 6, 2, 5, 1, 4, 0}},
        {"Tidal mirror", {0, 2, 5, 3, 3, 5, 2, 0}},
        {"Polar night", {0, 4, 5, 2, 3, 0, 3, 4}},
        {"Slow conjunction", {0, 0, 3, 3, 5, 5, 4, 4}},
        {"Solar wind", {0, 2, 4, 6, 1, 3, 5, 0}},
        {"Distant beacon", {0, 6, 3, 0, 2, 5, 6, 0}},
        {"Quiet binary", {0, 4, 1, 4, 2, 4, 3, 4}},
        {"Long return", {5, 3, 0, 4, 1, 5, 4, 0}},
        {"Scale degrees", {0, 1, 2, 3, 4, 5, 6, 7}},
    }};

    // Everything a chord-bank file holds, validated.
    struct Bank
    {
        std::array<double, numGaps> gaps{};
        std::array<int, 7> choices{}; // tonic .. outsideScale
        std::array<int, numPads> degrees{};
        std::array<int, numPads> shapes{};
    };

    static constexpr int maxBankBytes = 65536;
    static constexpr const char* bankTag = "OrindelChordBank";
    static constexpr const char* bankExtension = ".rq58bank";
    static constexpr const char* legacyBankExtension = ".w86bank";

    explicit Harmony(juce::AudioProcessorValueTreeState& tree);

    static std::unique_ptr<juce::AudioProcessorParameterGroup> group();
    static juce::StringArray choices(int kind);
    static juce::String padId(bool shape, int pad);
    static juce::String gapId(int tone);
    // The folder "Chord Banks" beside the sound folder.
    static juce::File bankFolder(const juce::File& soundFolder);

    // Audio thread: no allocation, no lock. pad is -1 for a played key, 0..7 for a pad.
    discovery::KeySet notes(int key, int pad) const;
    juce::String padName(int pad) const;

    // Message thread; each value is one host change gesture.
    void set(int index, int value);
    void setPad(bool shape, int pad, int value);
    void setGap(int tone, double seconds);

    void loadProgression(int index);
    int currentProgression() const;

    bool writeBank(const juce::File& file) const;
    bool readBank(const juce::File& file);
    // The file's bytes; refused (nullopt) unless every value is present and valid.
    static std::optional<Bank> parseBank(const void* data, std::size_t size);
    // The one-line status of a bank operation: the file's name, or the failure text.
    static juce::String bankStatus(bool succeeded, const juce::File& file);
    // The current values of everything a bank holds.
    Bank bank() const;
    // Sets a validated bank: gaps, then the seven choices, then each pad's degree and shape.
    void apply(const Bank& bank);

private:
    int choice(int index) const;
    int padValue(bool shape, int pad) const;
    const discovery::Scale& currentScale() const;
    discovery::KeySet padChord(int pad, discovery::Mask scaleMask) const;
    discovery::KeySet keyChord(int key, int mode, discovery::Mask scaleMask) const;
    discovery::VoicingOptions voicingOptions() const;
    int toneCount() const;
    static void gesture(juce::RangedAudioParameter* parameter, float value);

    juce::AudioProcessorValueTreeState& tree;
    std::array<std::atomic<float>*, numChoices> choiceValues{};
    std::array<std::atomic<float>*, numGaps> gapValues{};
    std::array<std::atomic<float>*, numPads> degreeValues{};
    std::array<std::atomic<float>*, numPads> shapeValues{};
};

// Turns a chord's keys over: each time the lowest key moves up to the next free octave,
// unless that would leave the key range, which stops the inversion where it stands.
discovery::KeySet invert(discovery::KeySet keys, int times);

} // namespace nimbra
