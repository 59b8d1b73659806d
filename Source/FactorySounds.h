#pragma once

// The factory sound bank: constant program data, built once into a read-only list that any
// thread may read. Headless, so the engine tests and the tools share it.

#include "Parameters.h"

#include <array>
#include <cstddef>
#include <vector>

namespace nimbra
{

struct Sound
{
    const char* family;
    const char* name;
    const char* description;
    Vector values;
    float trimDb;
};

// The factory bank in its fixed order, built once on first use.
const std::vector<Sound>& bank();

// A family is a run of consecutive sounds with the same family text.
struct Family
{
    const char* name;
    std::size_t first;
    std::size_t count;
};

// The families of the bank in bank order, built once on first use.
const std::vector<Family>& families();

constexpr std::size_t numFactorySounds = 108;

// The oldest sounds predate the effect modules and the orbit depth: they play with those
// columns at the table defaults, filled in when the bank is built.
constexpr std::size_t soundsWithoutModules = 30;

// Loudness matching may never rewrite these trims; sound 0 with its trim is the reference
// level every other sound is matched to.
constexpr std::array<std::size_t, 4> fixedTrimSounds{{0, 30, 102, 107}};
constexpr float minTrimDb = -4.0f;
constexpr float maxTrimDb = 11.1f;

bool hasFixedTrim(std::size_t index);

// The family designed for the sequencer's short steps: its sounds arrive within a few
// milliseconds and ring on in their echoes, so a pattern speaks from its first step.
constexpr const char* patternReadyFamily = "Distant signals";

bool isPatternReady(std::size_t index);

} // namespace nimbra
