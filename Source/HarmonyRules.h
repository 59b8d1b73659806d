#pragma once

// The harmony generator's rules, free of the host: which keys sound for a played key or a
// struck pad, given the harmony settings as plain values, and what a chord-bank document
// holds. The plug-in reads its parameters into a HarmonySettings once per block (Harmony.h);
// tests and other programs fill one themselves.
//
// Threads: HarmonySettings::notes() is real-time safe (no allocation, no lock; it reads the
// immutable catalogues, which prepare() builds). Everything that makes strings or documents
// (choices, padName, bankDocument, parseBank) allocates and belongs to other threads.

#include "Theory.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

namespace nimbra
{

struct HarmonyRules
{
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
    static constexpr int numDegrees = 12;
    static constexpr int numShapes = 78; // "From scale" and the 77 chords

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

    // Builds the catalogues and choice counts notes() reads; call before audio starts.
    static void prepare();
    static juce::StringArray choices(int kind);
    // Number of entries of choice parameter `index`.
    static int choiceCount(int index);
    static juce::String padId(bool shape, int pad);
    static juce::String gapId(int tone);
    // Every harmony value in one run: choices, gaps, pad degrees, pad shapes. The place of a
    // parameter in it (HarmonySettings::set), or -1 for one outside harmony.
    static constexpr int numSettings = numChoices + numGaps + 2 * numPads;
    static int settingOf(const juce::String& id);

    // The document's bytes; refused (nullopt) unless every value is present and valid.
    static std::optional<Bank> parseBank(const void* data, std::size_t size);
    // The chord-bank document of a bank, as parseBank reads it back.
    static juce::MemoryBlock bankDocument(const Bank& bank);
    // The progression row whose degrees the pads hold with no chord shape, or -1.
    static int progressionOf(const Bank& bank);
};

namespace detail
{
template <std::size_t n>
constexpr std::array<float, n> asValues(const std::array<int, n>& values)
{
    std::array<float, n> result{};
    for (std::size_t i = 0; i < n; ++i)
        result[i] = static_cast<float>(values[i]);
    return result;
}
} // namespace detail

// Every harmony setting as the parameter tree holds it (plain values, not yet checked): a
// choice below 0 or NaN reads as the first entry, one beyond the list as the last. The
// defaults are the layout's.
struct HarmonySettings
{
    std::array<float, HarmonyRules::numChoices> choices = detail::asValues(HarmonyRules::initial);
    std::array<float, HarmonyRules::numGaps> gaps{}; // seconds before tones 2 .. 8
    std::array<float, HarmonyRules::numPads> degrees =
        detail::asValues(HarmonyRules::progressions[0].degrees);
    std::array<float, HarmonyRules::numPads> shapes{}; // 0 "From scale", else chord + 1

    int choice(int index) const;
    int padDegree(int pad) const;
    int padShape(int pad) const;
    // The value at place `setting` of HarmonyRules::settingOf; real-time safe.
    void set(int setting, float value) noexcept;

    // Audio thread: no allocation, no lock. pad is -1 for a played key, 0..7 for a pad.
    discovery::KeySet notes(int key, int pad) const;
    // The pad's chord symbol ("Dm", "E (7)"); empty for a pad outside the bank.
    juce::String padName(int pad) const;
    // The values a chord bank holds.
    HarmonyRules::Bank bank() const;

private:
    const discovery::Scale& currentScale() const;
    discovery::KeySet padChord(int pad, discovery::Mask scaleMask) const;
    discovery::KeySet keyChord(int key, int mode, discovery::Mask scaleMask) const;
    discovery::VoicingOptions voicingOptions() const;
    int toneCount() const;
};

// Turns a chord's keys over: each time the lowest key moves up to the next free octave,
// unless that would leave the key range, which stops the inversion where it stands.
discovery::KeySet invert(discovery::KeySet keys, int times);

} // namespace nimbra
