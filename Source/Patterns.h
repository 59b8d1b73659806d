#pragma once

// The factory pattern bank: immutable data shared by the sequencer, its panel and the tests.
// Plain data with no framework dependency beyond the standard library.

#include <array>
#include <vector>

namespace nimbra
{

constexpr int numSteps = 32;

// One step of a pattern, in the order the pattern store keeps its fields.
struct Step
{
    int pitch = 0;    // semitones relative to the root, -24 to 24
    int velocity = 0; // 0 = rest
    int gate = 60;    // percent of the hit spacing, 5 to 99
    int repeats = 1;  // hits within the step, 1 to 4
    int octave = 0;   // -9 to 9

    bool operator==(const Step& other) const
    {
        return pitch == other.pitch && velocity == other.velocity && gate == other.gate &&
               repeats == other.repeats && octave == other.octave;
    }
};

struct Pattern
{
    const char* name;
    int length;                       // 1 to 32
    int division;                     // index into Sequence::lengths
    int root;                         // MIDI note
    int swing;                        // percent of a step, 0 to 65
    std::array<Step, numSteps> steps; // steps after the length hold the filler Step{}
};

// The 24 factory patterns in panel order; the index is the one `Sequence::load` takes.
const std::vector<Pattern>& patterns();

} // namespace nimbra
