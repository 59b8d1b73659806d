#pragma once

// Per-note expression (MPE): a zone is a master channel and the member channels next to it; an
// expressive controller plays each note on a member channel of its own, so that the channel's
// bend, pressure and timbre (controller 74) belong to that note alone. The lower zone's master is
// channel 1 with members from channel 2 up, the upper zone's is channel 16 with members from
// channel 15 down. Configuration messages (registered parameter 6 on a master channel) set a
// zone's size; registered parameter 0 sets its bend ranges.
//
// Threads: MpeSettings packs into one word so that the message thread and the audio thread
// share it as an atomic. MpeZones belongs to the audio thread: no allocation, no locks.

#include <array>
#include <cstdint>
#include <utility>

namespace nimbra
{

// Where a note's timbre acts: the low-pass cutoff, up to three octaves either way, or the
// spectral position, up to half the spectrum either way; both around the sound's own value.
enum class TimbreTarget : std::uint8_t
{
    cutoff = 0,
    spectrum = 1
};
constexpr int numTimbreTargets = 2;
struct TimbreTargetName
{
    const char* id;   // in sessions
    const char* name; // on screen
};
constexpr std::array<TimbreTargetName, numTimbreTargets> timbreTargets{
    {{"cutoff", "Low-pass"}, {"spectrum", "Spectrum"}}};
constexpr float timbreCutoffOctaves = 3.0f;
constexpr float timbreSpectrumSpan = 1.5f; // of the spectral position's 0..3

struct MpeSettings
{
    static constexpr int numChannels = 16;
    static constexpr int defaultMembers = 15;

    bool on = false;
    int lowerMembers = defaultMembers; // channels 2 .. 1 + n; 0: no lower zone
    int upperMembers = 0;              // channels 15 down to 16 - n; 0: no upper zone
    TimbreTarget timbre = TimbreTarget::cutoff;

    // A zone of n members takes n + 1 channels, and the two never overlap.
    bool valid() const;
    std::uint32_t packed() const;
    static MpeSettings unpacked(std::uint32_t word);
    bool operator==(const MpeSettings& other) const { return packed() == other.packed(); }
    bool operator!=(const MpeSettings& other) const { return !(*this == other); }
};

// How one channel's bend reaches its notes: its own range, plus the bend of its zone's master
// channel in that channel's range. A member channel's smoothed values start afresh with the
// first note it holds, since each note brings its own.
struct BendRoute
{
    float semitones = 2.0f;
    int master = -1;
    bool perNote = false;
};

struct ExpressionRoutes
{
    std::array<BendRoute, MpeSettings::numChannels> channels{};
    TimbreTarget timbre = TimbreTarget::cutoff;
};

// The zones as the MIDI stream configures them. controller() follows the registered-parameter
// messages of every channel (selection by controllers 101 and 100, data by 6 and 38) and reports
// what they changed; everything else passes by.
class MpeZones
{
public:
    static constexpr float memberRangeDefault = 48.0f, masterRangeDefault = 2.0f, maxRange = 96.0f;

    enum class Change
    {
        none,
        layout, // a configuration message resized a zone (and reset its bend ranges)
        ranges  // a bend range changed
    };

    Change controller(MpeSettings& settings, int channel, int number, int value);
    ExpressionRoutes routes(const MpeSettings& settings) const;
    // The master channel of the zone `channel` belongs to, or -1 outside both zones (and when
    // per-note expression is off).
    static int masterOf(const MpeSettings& settings, int channel);
    // The zone's member channels first..last for its master channel (empty: last < first).
    static std::pair<int, int> membersOf(const MpeSettings& settings, int master);

private:
    // Parameter numbers as 128 * high + low; the framework's null parameter is 127, 127.
    static constexpr int nothing = 16383, bendRange = 0, configuration = 6;
    static constexpr int lower = 0, upper = 1; // zones, as indices of the ranges

    static constexpr std::array<int, MpeSettings::numChannels> nothingSelected()
    {
        std::array<int, MpeSettings::numChannels> all{};
        for (auto& channel : all)
            channel = nothing;
        return all;
    }

    Change setBendRange(const MpeSettings& settings, int channel, int number, int value);
    Change configure(MpeSettings& settings, int master, int members);

    std::array<int, MpeSettings::numChannels> selected = nothingSelected();
    std::array<float, 2> memberRange{memberRangeDefault, memberRangeDefault}; // lower, upper
    std::array<float, 2> masterRange{masterRangeDefault, masterRangeDefault};
};

} // namespace nimbra
