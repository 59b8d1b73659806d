#pragma once

// nimbra::Tuning: a key → frequency table read from a scale file (.scl: a description, a
// count and that many degrees, in cents or as ratios; the last degree is the period) and an
// optional keyboard mapping (.kbm: pattern size, first and last key, the key of degree 0,
// reference key and frequency, the degree of the period, then the pattern, "x" for a silent
// key). Without a mapping, degree 0 sits on key 60 at its equal-tempered frequency.
//
// Threads: built and read anywhere; nothing here is shared. The processor hands finished
// tables to the audio thread through a LatestValue.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra
{

// Hz per key; 0 marks a key the mapping leaves silent.
using KeyFrequencies = std::array<float, 128>;

// Twelve equal steps with key 69 at 440 Hz, computed as the engine always has.
float equalTemperedHz(int key);
KeyFrequencies equalTemperament();

struct Scale
{
    std::string description;
    std::vector<double> cents; // degrees 1..n; the last one is the period
};

struct KeyboardMapping
{
    int size = 0; // 0: every key one degree above the one below it
    int firstKey = 0, lastKey = 127;
    int middleKey = 60; // where degree 0 sounds
    int referenceKey = 60;
    double referenceHz = 0.0; // 0: key 60's equal-tempered frequency
    int periodDegree = 0;     // 0: the scale's own size
    std::vector<int> degrees; // size entries; -1 for a silent key
};

class Tuning
{
public:
    static constexpr std::size_t maxDegrees = 1024;
    static constexpr std::size_t maxFileBytes = 65536; // a session holds two
    static constexpr double maxCents = 100000.0;       // about 83 octaves either way
    static constexpr double lowestHz = 1.0, highestHz = 24000.0;

    // A parsed file or the one-line reason it was refused.
    template <typename T>
    struct Read
    {
        std::optional<T> value;
        std::string error;
    };

    static Read<Scale> parseScale(std::string_view text);
    static Read<KeyboardMapping> parseMapping(std::string_view text);
    // Both texts as stored in a session; an empty mapping text means the default mapping.
    static Read<Tuning> fromText(std::string_view scaleText, std::string_view mappingText);

    Tuning() = default; // twelve equal steps
    bool equalTempered() const { return scaleText.empty(); }
    const std::string& name() const { return scaleName; }
    const std::string& scaleSource() const { return scaleText; }
    const std::string& mappingSource() const { return mappingText; }
    const KeyFrequencies& frequencies() const { return table; }

private:
    std::string scaleName = "12-TET";
    std::string scaleText, mappingText;
    KeyFrequencies table = equalTemperament();
};

} // namespace nimbra
