#pragma once

// Music theory on plain MIDI keys and pitch classes. Pure functions and immutable
// catalogues; nothing here allocates except returned strings.

#include <cstdint>
#include <string>

namespace discovery
{

// A set of MIDI keys 0..127 in two words: bit k of lo is key k, bit k-64 of hi is key k.
struct KeySet
{
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;

    bool has(int key) const;
    void set(int key, bool on);
    int lowest() const;
    int above(int key) const;
    int size() const;

    bool operator==(const KeySet& other) const { return lo == other.lo && hi == other.hi; }
    bool operator!=(const KeySet& other) const { return !(*this == other); }
};

using Mask = std::uint16_t;

int pitchClass(int key);
Mask rotate(Mask mask, int semitones);

enum class Spelling
{
    automatic = 0,
    sharps = 1,
    flats = 2
};

std::string basicName(int pitch, Spelling spelling);

} // namespace discovery
