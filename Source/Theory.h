#pragma once

// Music theory on plain MIDI keys and pitch classes. Pure functions and immutable
// catalogues; nothing here allocates except returned strings and the catalogues, which
// are built on first use. The chord functions are real-time safe once the catalogues exist.

#include <cstdint>
#include <string>
#include <vector>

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
bool inMask(Mask mask, int key);

enum class Spelling
{
    automatic = 0,
    sharps = 1,
    flats = 2
};

std::string basicName(int pitch, Spelling spelling);

struct Scale
{
    std::string name;
    std::vector<int> intervals; // semitones above the tonic, ascending, first 0

    Mask mask() const;
    // Semitones above the tonic of degree d >= 0; degree n is the tonic an octave up.
    int degree(int d) const;
};

// The 52 scales in their fixed order; the index is what parameters and files store.
const std::vector<Scale>& scales();

struct Chord
{
    std::string symbol;  // written after the root name; empty for the major triad
    std::string name;    // display name
    std::string formula; // scale degrees such as "1 \u266D3 5 \u266D7"
    std::vector<int> intervals;
    Mask mask = 0;
};

// The 77 chord types in their fixed order, parsed from their formulas on first use.
const std::vector<Chord>& chords();

struct VoicingOptions
{
    bool open = false;       // every second tone from the bottom an octave up
    bool octaveBass = false; // the lowest tone again an octave or more below
    bool colourTone = false; // one scale tone above the chord
};

// Values equal the choice indices of the outsideScale parameter.
enum class OutsideScale
{
    asPlayed = 0,
    mute = 1,
    nearest = 2,
    up = 3,
    down = 4
};

struct GeneratedChord
{
    KeySet keys;
    std::int32_t root = -1;  // key the chord was built on; -1 when played as is or muted
    std::int32_t chord = -1; // catalogue index; -1 for a single key, silence or stacked thirds
    bool muted = false;
};

// Builds the catalogues and their lookup tables; call once before audio starts so the
// audio thread never constructs them.
void prepareCatalogues();

// An out-of-scale key moved by the rule (nearest, up, down) to the first key of the
// absolute scale mask within 11 semitones; -1 when there is none or the rule keeps keys as
// played or mutes them. Keys already in the scale come back unchanged.
int moveIntoScale(int key, Mask scaleMask, OutsideScale outside);

// Catalogue index of a chord that fits the scale on this key: the preferred index when it
// fits, else the first fitting chord of exactly `tones` tones (0: three or more); -1 if none.
int chooseChord(int key, int tonic, const Scale& scale, int index, int tones);

// The chord placed above root, moved down whole octaves until its top fits below 128.
KeySet voicing(const Chord& chord, int root);

// Spreads, doubles and colours placed keys, then folds them back into 0..127 by octaves.
KeySet shapeVoicing(const KeySet& keys, Mask scaleMask, VoicingOptions options);

// The whole path from one played key to the keys to sound.
GeneratedChord generateChord(int key, int tonic, const Scale& scale, int index, int tones,
                             OutsideScale outside, VoicingOptions options);

} // namespace discovery
