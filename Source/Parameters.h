#pragma once

// The sound-parameter table, the effect-preset table and the echo clock table. Plain constant
// data with no framework dependency, so the engine, the sound bank and the tests share it
// headless. Every fact about a sound parameter lives in its row; code reads rows by name
// through `row::`.

#include "Decimal.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace nimbra
{

constexpr std::size_t numSounds = 42;
using Vector = std::array<float, numSounds>;

// Where a row's control sits in the editor: a dial on one of the three sound pages (Space shows
// its dials as three pairs of effect modules), the output slider below the pages, or the orbit
// slider on the Flight pad.
enum class Place : unsigned char
{
    layers,
    motion,
    space,
    output,
    flight
};

// The effect modules whose rows share presets, in the order of `effects`.
enum class Effect : unsigned char
{
    echo,
    diffuse,
    reverb,
    chorus,
    saturation,
    flanger,
    none
};

// How the editor shows a value: always with `decimals` decimals (fixed), without them when the
// value is whole (percent), or with two below one second (envelopeTime). Any time below a tenth
// of a second shows three.
enum class Shown : unsigned char
{
    fixed,
    percent,
    envelopeTime
};

// Where the host sees a row: in the block of sound parameters that opens the layout, or after
// every other parameter.
enum class HostOrder : unsigned char
{
    leading,
    trailing
};

struct Display
{
    Shown shown;
    int decimals;
};

// A dial's position 0..7 on its page, 0..3 in the left group and 4..7 in the right; `pair` is
// the Space page's module pair 0..2 (0 elsewhere).
struct Dial
{
    Place place;
    int pair;
    int position;

    // The left group of four, drawn in copper; the right one is drawn in aqua.
    constexpr bool inLeftGroup() const { return position < 4; }
};

// How a row joined the plug-in: its place in the host's order, its version hint, and the first
// state version that stores it (older states and the oldest factory records lack the row).
struct Origin
{
    HostOrder hostOrder;
    int versionHint;
    int since;
};

struct Spec
{
    const char* id;
    const char* name;
    const char* unit;
    const char* description;
    float min;
    float max;
    float defaultValue;
    float interval;
    float skew;
    Display display;
    Dial dial;
    Effect effect;
    Origin origin;
};

// The values the table's rows are written with.
namespace column
{
inline constexpr Display percent{Shown::percent, 1};
inline constexpr Display envelopeTime{Shown::envelopeTime, 1};
constexpr Display decimals(int count)
{
    return {Shown::fixed, count};
}

constexpr Dial layers(int position)
{
    return {Place::layers, 0, position};
}
constexpr Dial motion(int position)
{
    return {Place::motion, 0, position};
}
constexpr Dial space(int pair, int position)
{
    return {Place::space, pair, position};
}
inline constexpr Dial output{Place::output, 0, 0};
inline constexpr Dial flight{Place::flight, 0, 0};

inline constexpr Origin stateVersion1{HostOrder::leading, 1, 1};
// The effect modules joined with state version 2.
inline constexpr Origin stateVersion2{HostOrder::leading, 1, 2};
// Registered after every other parameter, so that host indices of projects saved before the
// row existed stay put.
inline constexpr Origin stateVersion4{HostOrder::trailing, 4, 4};
} // namespace column

// Row order is the order of the sound-parameter vector and of stored sounds; it must never change.
inline constexpr std::array<Spec, numSounds> specs = []
{
    using namespace column;
    return std::array<Spec, numSounds>{{
        {"foundation", "Foundation", "%", "Centred sine and soft second harmonic, one octave below the key.",
         0.0f, 100.0f, 34.0f, 0.1f, 1.0f, percent, layers(0), Effect::none, stateVersion1},
        {"cloud", "Nimbra", "%", "Level of the two independently drifting spectral oscillators.", 0.0f,
         100.0f, 76.0f, 0.1f, 1.0f, percent, layers(1), Effect::none, stateVersion1},
        {"halo", "Corona", "%", "Level of the upper glass harmonics.", 0.0f, 100.0f, 33.0f, 0.1f, 1.0f,
         percent, layers(2), Effect::none, stateVersion1},
        {"spectrum", "Spectrum", "%", "Morph from soft silk through strings and reeds to a hollow choir.",
         0.0f, 100.0f, 39.0f, 0.1f, 1.0f, percent, layers(3), Effect::none, stateVersion1},
        {"detune", "Separation", "ct", "Distance in cents between the two nimbra oscillators.", 0.0f, 32.0f,
         8.0f, 0.1f, 1.0f, decimals(1), layers(4), Effect::none, stateVersion1},
        {"cutoff", "Low-pass", "Hz", "Brightness of the nimbra and corona. The bass keeps its definition.",
         90.0f, 16000.0f, 2200.0f, 1.0f, 0.34f, decimals(0), layers(5), Effect::none, stateVersion1},
        {"haloTune", "Corona ratio", "x",
         "Frequency of the corona relative to the played note. Integers emphasise harmonic intervals.", 1.0f,
         5.0f, 2.0f, 0.01f, 1.0f, decimals(2), layers(6), Effect::none, stateVersion1},
        {"air", "Stardust", "%", "A quiet, high-passed noise layer shaped by the polyphonic envelope.", 0.0f,
         100.0f, 12.0f, 0.1f, 1.0f, percent, layers(7), Effect::none, stateVersion1},
        {"rise", "Arrival", "s", "Time for a held note to reach full level.", 0.015f, 24.0f, 3.8f, 0.001f,
         0.43f, envelopeTime, motion(0), Effect::none, stateVersion1},
        {"fall", "Departure", "s", "Time for a released voice to fall by 60 dB.", 0.1f, 40.0f, 12.0f, 0.01f,
         0.53f, envelopeTime, motion(1), Effect::none, stateVersion1},
        {"period", "Orbit period", "s", "Time for one full cycle of the primary modulation oscillator.", 1.0f,
         150.0f, 43.0f, 0.1f, 0.65f, decimals(1), motion(2), Effect::none, stateVersion1},
        {"drift", "Drift", "%", "Slow pitch instability and depth of spectral travel. The wheel adds motion.",
         0.0f, 100.0f, 42.0f, 0.1f, 1.0f, percent, motion(3), Effect::none, stateVersion1},
        {"sweep", "Filter travel", "oct", "Bipolar modulation of the low-pass cutoff by the primary orbit.",
         -3.0f, 3.0f, 1.1f, 0.01f, 1.0f, decimals(2), motion(4), Effect::none, stateVersion1},
        {"tide", "Amplitude tide", "%", "Depth of a slower, independent amplitude current.", 0.0f, 100.0f,
         26.0f, 0.1f, 1.0f, percent, motion(5), Effect::none, stateVersion1},
        {"bloom", "Corona bloom", "s", "Time for upper harmonics to emerge after a key is pressed.", 0.02f,
         35.0f, 7.0f, 0.01f, 0.5f, envelopeTime, motion(6), Effect::none, stateVersion1},
        {"wander", "Stereo travel", "%", "Side-to-side movement of the two upper layers.", 0.0f, 100.0f,
         45.0f, 0.1f, 1.0f, percent, motion(7), Effect::none, stateVersion1},
        {"echo", "Echo send", "%", "Amount of signal sent to the cross-feedback stereo delay.", 0.0f, 100.0f,
         22.0f, 0.1f, 1.0f, percent, space(0, 0), Effect::echo, stateVersion1},
        {"echoTime", "Echo time", "ms", "Left delay time. The right tap follows at three quarters.", 60.0f,
         1400.0f, 530.0f, 1.0f, 0.7f, decimals(0), space(0, 1), Effect::echo, stateVersion1},
        {"feedback", "Repeats", "%", "Feedback returned between the two delay channels.", 0.0f, 82.0f, 39.0f,
         0.1f, 1.0f, percent, space(0, 2), Effect::echo, stateVersion1},
        {"width", "Field width", "%", "Stereo width. Zero sums the complete instrument to mono.", 0.0f,
         140.0f, 96.0f, 0.1f, 1.0f, percent, space(0, 3), Effect::none, stateVersion1},
        {"space", "Diffuse send", "%", "Send from the voices and their echoes into the diffusion network.",
         0.0f, 100.0f, 48.0f, 0.1f, 1.0f, percent, space(0, 4), Effect::diffuse, stateVersion1},
        {"decay", "Afterglow", "s", "Approximate low-frequency decay time of the reverberant field.", 0.5f,
         30.0f, 10.0f, 0.01f, 0.55f, decimals(1), space(0, 5), Effect::diffuse, stateVersion1},
        {"damping", "Absorption", "%", "High-frequency loss inside the reverberation network.", 0.0f, 100.0f,
         57.0f, 0.1f, 1.0f, percent, space(0, 6), Effect::diffuse, stateVersion1},
        {"predelay", "Pre-delay", "ms", "Distance between the direct sound and the reverberant field.", 0.0f,
         210.0f, 41.0f, 0.1f, 1.0f, decimals(1), space(0, 7), Effect::diffuse, stateVersion1},
        {"master", "Output", "dB", "Session output level. Browsing sounds preserves this setting.", -48.0f,
         6.0f, -6.0f, 0.1f, 1.0f, decimals(1), output, Effect::none, stateVersion1},
        {"roomMix", "Reverb mix", "%", "Wet level of the independent stereo hall.", 0.0f, 100.0f, 0.0f, 0.1f,
         1.0f, percent, space(1, 0), Effect::reverb, stateVersion2},
        {"roomSize", "Room size", "%", "Density and length of the hall tail.", 0.0f, 100.0f, 64.0f, 0.1f,
         1.0f, percent, space(1, 1), Effect::reverb, stateVersion2},
        {"roomTone", "Damping", "%", "Treble absorption inside the hall.", 0.0f, 100.0f, 42.0f, 0.1f, 1.0f,
         percent, space(1, 2), Effect::reverb, stateVersion2},
        {"roomWidth", "Reverb width", "%", "Stereo separation of the hall return.", 0.0f, 100.0f, 84.0f, 0.1f,
         1.0f, percent, space(1, 3), Effect::reverb, stateVersion2},
        {"chorusMix", "Chorus mix", "%", "Blend of two slowly modulated stereo delay taps.", 0.0f, 100.0f,
         0.0f, 0.1f, 1.0f, percent, space(1, 4), Effect::chorus, stateVersion2},
        {"chorusRate", "Chorus rate", "Hz", "Speed of the chorus modulation.", 0.025f, 3.0f, 0.32f, 0.001f,
         0.55f, decimals(3), space(1, 5), Effect::chorus, stateVersion2},
        {"chorusDepth", "Chorus depth", "ms", "Peak modulation distance in milliseconds.", 0.1f, 10.0f, 3.8f,
         0.01f, 1.0f, decimals(1), space(1, 6), Effect::chorus, stateVersion2},
        {"chorusSpread", "Stereo phase", "deg", "Phase offset between the two channels.", 0.0f, 180.0f,
         118.0f, 0.1f, 1.0f, decimals(1), space(1, 7), Effect::chorus, stateVersion2},
        {"satMix", "Saturation mix", "%", "Parallel blend of the soft saturation circuit.", 0.0f, 100.0f,
         0.0f, 0.1f, 1.0f, percent, space(2, 0), Effect::saturation, stateVersion2},
        {"satDrive", "Drive", "dB", "Input gain of the saturator with output compensation.", 0.0f, 30.0f,
         9.0f, 0.1f, 1.0f, decimals(1), space(2, 1), Effect::saturation, stateVersion2},
        {"satTone", "Tone", "Hz", "High-frequency roll-off on the saturated branch.", 300.0f, 18000.0f,
         6800.0f, 1.0f, 0.4f, decimals(0), space(2, 2), Effect::saturation, stateVersion2},
        {"satBias", "Asymmetry", "%", "Asymmetric drive adds even harmonics.", -75.0f, 75.0f, 12.0f, 0.1f,
         1.0f, percent, space(2, 3), Effect::saturation, stateVersion2},
        {"flangerMix", "Flanger mix", "%", "Parallel level of the swept comb filter.", 0.0f, 100.0f, 0.0f,
         0.1f, 1.0f, percent, space(2, 4), Effect::flanger, stateVersion2},
        {"flangerRate", "Sweep rate", "Hz", "Speed of the stereo comb sweep.", 0.015f, 2.0f, 0.14f, 0.001f,
         0.47f, decimals(3), space(2, 5), Effect::flanger, stateVersion2},
        {"flangerDepth", "Excursion", "ms", "Range of the moving comb delay.", 0.15f, 9.0f, 3.6f, 0.01f, 1.0f,
         decimals(1), space(2, 6), Effect::flanger, stateVersion2},
        {"flangerFeedback", "Resonance", "%", "Signed feedback reverses the comb emphasis.", -82.0f, 82.0f,
         24.0f, 0.1f, 1.0f, percent, space(2, 7), Effect::flanger, stateVersion2},
        {"orbitDepth", "Orbit depth", "%",
         "Travel around the XY point. Set cycle time with Orbit period on Motion.", 0.0f, 100.0f, 0.0f, 0.1f,
         1.0f, decimals(0), flight, Effect::none, stateVersion4},
    }};
}();

// Row of a sound parameter by identifier; numSounds when there is none.
constexpr std::size_t rowOf(std::string_view id)
{
    for (std::size_t i = 0; i < numSounds; ++i)
        if (specs[i].id == id)
            return i;
    return numSounds;
}

// The row whose dial sits at `position` of `page` (in module pair `pair` on Space, else 0);
// numSounds where none does.
constexpr std::size_t dialRow(Place page, int pair, int position)
{
    for (std::size_t i = 0; i < numSounds; ++i)
    {
        const Dial& dial = specs[i].dial;
        if (dial.place == page && dial.pair == pair && dial.position == position)
            return i;
    }
    return numSounds;
}

// The rows by name.
namespace row
{
inline constexpr std::size_t foundation = rowOf("foundation");
inline constexpr std::size_t cloud = rowOf("cloud");
inline constexpr std::size_t halo = rowOf("halo");
inline constexpr std::size_t spectrum = rowOf("spectrum");
inline constexpr std::size_t detune = rowOf("detune");
inline constexpr std::size_t cutoff = rowOf("cutoff");
inline constexpr std::size_t haloTune = rowOf("haloTune");
inline constexpr std::size_t air = rowOf("air");
inline constexpr std::size_t rise = rowOf("rise");
inline constexpr std::size_t fall = rowOf("fall");
inline constexpr std::size_t period = rowOf("period");
inline constexpr std::size_t drift = rowOf("drift");
inline constexpr std::size_t sweep = rowOf("sweep");
inline constexpr std::size_t tide = rowOf("tide");
inline constexpr std::size_t bloom = rowOf("bloom");
inline constexpr std::size_t wander = rowOf("wander");
inline constexpr std::size_t echo = rowOf("echo");
inline constexpr std::size_t echoTime = rowOf("echoTime");
inline constexpr std::size_t feedback = rowOf("feedback");
inline constexpr std::size_t width = rowOf("width");
inline constexpr std::size_t space = rowOf("space");
inline constexpr std::size_t decay = rowOf("decay");
inline constexpr std::size_t damping = rowOf("damping");
inline constexpr std::size_t predelay = rowOf("predelay");
inline constexpr std::size_t master = rowOf("master");
inline constexpr std::size_t roomMix = rowOf("roomMix");
inline constexpr std::size_t roomSize = rowOf("roomSize");
inline constexpr std::size_t roomTone = rowOf("roomTone");
inline constexpr std::size_t roomWidth = rowOf("roomWidth");
inline constexpr std::size_t chorusMix = rowOf("chorusMix");
inline constexpr std::size_t chorusRate = rowOf("chorusRate");
inline constexpr std::size_t chorusDepth = rowOf("chorusDepth");
inline constexpr std::size_t chorusSpread = rowOf("chorusSpread");
inline constexpr std::size_t satMix = rowOf("satMix");
inline constexpr std::size_t satDrive = rowOf("satDrive");
inline constexpr std::size_t satTone = rowOf("satTone");
inline constexpr std::size_t satBias = rowOf("satBias");
inline constexpr std::size_t flangerMix = rowOf("flangerMix");
inline constexpr std::size_t flangerRate = rowOf("flangerRate");
inline constexpr std::size_t flangerDepth = rowOf("flangerDepth");
inline constexpr std::size_t flangerFeedback = rowOf("flangerFeedback");
inline constexpr std::size_t orbitDepth = rowOf("orbitDepth");
} // namespace row

// Sound files, factory records, host automation and the engine's vector address rows by
// position: these pin every row to its place.
static_assert(row::foundation == 0);
static_assert(row::cloud == 1);
static_assert(row::halo == 2);
static_assert(row::spectrum == 3);
static_assert(row::detune == 4);
static_assert(row::cutoff == 5);
static_assert(row::haloTune == 6);
static_assert(row::air == 7);
static_assert(row::rise == 8);
static_assert(row::fall == 9);
static_assert(row::period == 10);
static_assert(row::drift == 11);
static_assert(row::sweep == 12);
static_assert(row::tide == 13);
static_assert(row::bloom == 14);
static_assert(row::wander == 15);
static_assert(row::echo == 16);
static_assert(row::echoTime == 17);
static_assert(row::feedback == 18);
static_assert(row::width == 19);
static_assert(row::space == 20);
static_assert(row::decay == 21);
static_assert(row::damping == 22);
static_assert(row::predelay == 23);
static_assert(row::master == 24);
static_assert(row::roomMix == 25);
static_assert(row::roomSize == 26);
static_assert(row::roomTone == 27);
static_assert(row::roomWidth == 28);
static_assert(row::chorusMix == 29);
static_assert(row::chorusRate == 30);
static_assert(row::chorusDepth == 31);
static_assert(row::chorusSpread == 32);
static_assert(row::satMix == 33);
static_assert(row::satDrive == 34);
static_assert(row::satTone == 35);
static_assert(row::satBias == 36);
static_assert(row::flangerMix == 37);
static_assert(row::flangerRate == 38);
static_assert(row::flangerDepth == 39);
static_assert(row::flangerFeedback == 40);
static_assert(row::orbitDepth == 41);

// The table's own rules, checked where it is compiled.
namespace tableRules
{
constexpr bool sameText(const char* a, const char* b)
{
    return std::string_view(a) == std::string_view(b);
}

constexpr bool idsAreUnique()
{
    for (std::size_t i = 0; i < numSounds; ++i)
        for (std::size_t j = i + 1; j < numSounds; ++j)
            if (sameText(specs[i].id, specs[j].id))
                return false;
    return true;
}

constexpr bool defaultsLieInTheirRanges()
{
    for (const auto& spec : specs)
        if (!(spec.min <= spec.defaultValue && spec.defaultValue <= spec.max && spec.interval > 0.0f))
            return false;
    return true;
}

// Rows registered after everything else come after every leading row, so that the host's order
// of the leading block is the table's.
constexpr bool trailingRowsComeLast()
{
    bool trailing = false;
    for (const auto& spec : specs)
    {
        if (trailing && spec.origin.hostOrder == HostOrder::leading)
            return false;
        trailing = spec.origin.hostOrder == HostOrder::trailing;
    }
    return true;
}

// Each page (and each module pair of Space) holds its eight dials once; the output and the orbit
// control hold one row each.
constexpr bool dialsFillTheirPages()
{
    for (const Place page : {Place::layers, Place::motion, Place::space})
        for (int pair = 0; pair < (page == Place::space ? 3 : 1); ++pair)
            for (int position = 0; position < 8; ++position)
                if (dialRow(page, pair, position) == numSounds)
                    return false;
    int others = 0;
    for (const auto& spec : specs)
        others += spec.dial.place == Place::output || spec.dial.place == Place::flight ? 1 : 0;
    return others == 2 && dialRow(Place::output, 0, 0) != numSounds &&
           dialRow(Place::flight, 0, 0) != numSounds;
}

constexpr std::size_t rowsAt(HostOrder order)
{
    std::size_t count = 0;
    for (const auto& spec : specs)
        count += spec.origin.hostOrder == order ? 1 : 0;
    return count;
}
} // namespace tableRules

static_assert(tableRules::idsAreUnique());
static_assert(tableRules::defaultsLieInTheirRanges());
static_assert(tableRules::trailingRowsComeLast());
static_assert(tableRules::dialsFillTheirPages());
// The host sees the sound rows up to flangerFeedback first and orbitDepth after every other
// parameter.
static_assert(tableRules::rowsAt(HostOrder::leading) == row::flangerFeedback + 1);
static_assert(tableRules::rowsAt(HostOrder::trailing) == 1 &&
              specs[row::orbitDepth].origin.hostOrder == HostOrder::trailing);

inline constexpr Vector defaults()
{
    Vector v{};
    for (std::size_t i = 0; i < numSounds; ++i)
        v[i] = specs[i].defaultValue;
    return v;
}

// Decimals the editor shows for a value of row `index`.
inline int displayDecimals(std::size_t index, float value)
{
    const Spec& spec = specs[index];
    int decimals = spec.display.decimals;
    if (spec.display.shown == Shown::percent && std::abs(value - std::round(value)) <= 0.01f)
        decimals = 0;
    if (spec.display.shown == Shown::envelopeTime && value < 1.0f)
        decimals = 2;
    if (std::strcmp(spec.unit, "s") == 0 && value < 0.1f)
        decimals = 3;
    return decimals;
}

// The editor's value text: the value with its decimals, a space and the unit ("2200 Hz").
inline std::string displayText(std::size_t index, float value)
{
    // Halves round away from zero, as a musician reads them, not to even as printf does.
    const int decimals = displayDecimals(index, value);
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(static_cast<double>(value) * scale) / scale;
    return fixedText(rounded, decimals) + " " + specs[index].unit;
}

// Presets of the six effect modules; each module covers `count` consecutive sound rows
// from `first`, the rows of its Effect in the table. The echo module's presets also carry an
// echo clock division.
namespace effect
{
struct Preset
{
    const char* name;
    std::array<float, 4> values;
    int clock;
};

struct Module
{
    const char* name;
    int first;
    int count;
    std::array<Preset, 8> presets;
};

constexpr int firstRow(Effect module)
{
    for (std::size_t i = 0; i < numSounds; ++i)
        if (specs[i].effect == module)
            return static_cast<int>(i);
    return static_cast<int>(numSounds);
}

constexpr int rowCount(Effect module)
{
    int count = 0;
    for (const auto& spec : specs)
        count += spec.effect == module ? 1 : 0;
    return count;
}
} // namespace effect

inline constexpr std::array<effect::Module, 6> effects{{
    {"Stereo echo",
     effect::firstRow(Effect::echo),
     effect::rowCount(Effect::echo),
     {{{"Hull slap", {19.0f, 83.0f, 9.0f, 0.0f}, 0},
       {"Double beacon", {27.0f, 180.0f, 17.0f, 0.0f}, 0},
       {"Telemetry eighths", {33.0f, 312.0f, 34.0f, 0.0f}, 8},
       {"Dotted relay", {39.0f, 469.0f, 43.0f, 0.0f}, 10},
       {"Slow flyby", {24.0f, 710.0f, 49.0f, 0.0f}, 0},
       {"Crossing signals", {42.0f, 375.0f, 60.0f, 0.0f}, 9},
       {"Distant reply", {21.0f, 1120.0f, 29.0f, 0.0f}, 0},
       {"Long-range ping", {32.0f, 1320.0f, 72.0f, 0.0f}, 14}}}},
    {"Diffuse space",
     effect::firstRow(Effect::diffuse),
     effect::rowCount(Effect::diffuse),
     {{{"Cabin lining", {13.0f, 0.78f, 81.0f, 2.0f}, 0},
       {"Dust chamber", {25.0f, 2.4f, 73.0f, 9.0f}, 0},
       {"Silver wake", {29.0f, 4.1f, 26.0f, 22.0f}, 0},
       {"Terminator haze", {34.0f, 6.8f, 82.0f, 44.0f}, 0},
       {"Auroral nimbra", {45.0f, 9.5f, 39.0f, 66.0f}, 0},
       {"Ice cavern", {37.0f, 12.4f, 20.0f, 102.0f}, 0},
       {"Dark matter", {50.0f, 19.0f, 90.0f, 37.0f}, 0},
       {"Beyond the heliopause", {54.0f, 25.0f, 58.0f, 145.0f}, 0}}}},
    {"Reverb",
     effect::firstRow(Effect::reverb),
     effect::rowCount(Effect::reverb),
     {{{"Probe cabin", {11.0f, 16.0f, 68.0f, 34.0f}, 0},
       {"Landing bay", {19.0f, 36.0f, 54.0f, 65.0f}, 0},
       {"Copper plate", {23.0f, 48.0f, 23.0f, 86.0f}, 0},
       {"Shadow hall", {29.0f, 67.0f, 82.0f, 76.0f}, 0},
       {"Glass observatory", {34.0f, 72.0f, 32.0f, 98.0f}, 0},
       {"Lunar cathedral", {42.0f, 88.0f, 52.0f, 100.0f}, 0},
       {"Narrow shaft", {31.0f, 78.0f, 71.0f, 16.0f}, 0},
       {"Event horizon", {51.0f, 97.0f, 88.0f, 94.0f}, 0}}}},
    {"Chorus",
     effect::firstRow(Effect::chorus),
     effect::rowCount(Effect::chorus),
     {{{"Fine double", {15.0f, 0.31f, 0.72f, 68.0f}, 0},
       {"Slow parallax", {24.0f, 0.085f, 2.4f, 145.0f}, 0},
       {"Twin carriers", {28.0f, 0.42f, 1.8f, 180.0f}, 0},
       {"Mercury ensemble", {37.0f, 0.63f, 3.4f, 112.0f}, 0},
       {"Worn transmission", {32.0f, 0.82f, 4.1f, 18.0f}, 0},
       {"Ice ribbons", {36.0f, 0.19f, 5.2f, 156.0f}, 0},
       {"Liquid orbit", {44.0f, 0.12f, 7.5f, 100.0f}, 0},
       {"Beacon tremble", {22.0f, 1.65f, 1.3f, 80.0f}, 0}}}},
    {"Saturation",
     effect::firstRow(Effect::saturation),
     effect::rowCount(Effect::saturation),
     {{{"Console warmth", {27.0f, 4.5f, 12400.0f, 3.0f}, 0},
       {"Copper winding", {43.0f, 9.0f, 7100.0f, 22.0f}, 0},
       {"Sub ballast", {55.0f, 12.0f, 1250.0f, 0.0f}, 0},
       {"Soft telemetry", {49.0f, 13.0f, 4200.0f, -26.0f}, 0},
       {"Crater punch", {62.0f, 18.0f, 3200.0f, 10.0f}, 0},
       {"Broken antenna", {71.0f, 23.0f, 8600.0f, -46.0f}, 0},
       {"Magnetic core", {83.0f, 19.0f, 1850.0f, 34.0f}, 0},
       {"Redline parallel", {42.0f, 29.0f, 5600.0f, 0.0f}, 0}}}},
    {"Flanger",
     effect::firstRow(Effect::flanger),
     effect::rowCount(Effect::flanger),
     {{{"Hull shimmer", {14.0f, 0.09f, 0.85f, 13.0f}, 0},
       {"Solar foil", {25.0f, 0.16f, 2.15f, 36.0f}, 0},
       {"Retrograde comb", {29.0f, 0.13f, 2.9f, -43.0f}, 0},
       {"Gravity well", {34.0f, 0.042f, 5.2f, 57.0f}, 0},
       {"Ring crossing", {31.0f, 0.48f, 2.4f, -36.0f}, 0},
       {"Plasma arc", {40.0f, 0.31f, 4.6f, 66.0f}, 0},
       {"Slow eclipse", {36.0f, 0.025f, 7.8f, -60.0f}, 0},
       {"Ion flutter", {20.0f, 1.14f, 1.7f, 28.0f}, 0}}}},
}};

namespace effect
{
// A module's rows follow one another, fit its presets, and hold every preset value in range.
constexpr bool modulesHoldTheirRows()
{
    for (std::size_t m = 0; m < effects.size(); ++m)
    {
        const Module& module = effects[m];
        for (int i = 0; i < module.count; ++i)
            if (specs[static_cast<std::size_t>(module.first + i)].effect != static_cast<Effect>(m))
                return false;
        if (module.count < 1 || module.count > 4)
            return false;
        for (const auto& preset : module.presets)
            for (int i = 0; i < module.count; ++i)
            {
                const Spec& spec = specs[static_cast<std::size_t>(module.first + i)];
                const float value = preset.values[static_cast<std::size_t>(i)];
                if (value < spec.min || value > spec.max)
                    return false;
            }
    }
    return true;
}
} // namespace effect

static_assert(effect::modulesHoldTheirRows());

// Whether `module` names one of `effects` (Effect::none does not).
constexpr bool hasPresets(Effect module)
{
    return static_cast<std::size_t>(module) < effects.size();
}

// The module of an effect, by name.
constexpr const effect::Module& moduleOf(Effect module)
{
    return effects[static_cast<std::size_t>(module)];
}

// The effect module of the Space page's dial group 0 (the left four) or 1 (the right four) in
// module pair `pair`: the module of the group's first dial.
constexpr Effect spaceModule(int pair, int group)
{
    return specs[dialRow(Place::space, pair, 4 * group)].effect;
}

// Every group of the Space page opens with a dial of a module that has presets.
constexpr bool spaceGroupsOpenWithAModule()
{
    for (int pair = 0; pair < 3; ++pair)
        for (int group = 0; group < 2; ++group)
            if (!hasPresets(spaceModule(pair, group)))
                return false;
    return true;
}
static_assert(spaceGroupsOpenWithAModule());

namespace echoClock
{
inline constexpr const char* id = "echoSync";

struct Time
{
    const char* name;
    double beats; // length of one echo period in quarter notes; 0 = not clocked
};

enum Division
{
    free = 0,
    thirtySecondTriplet,
    thirtySecond,
    sixteenthTriplet,
    thirtySecondDotted,
    sixteenth,
    eighthTriplet,
    sixteenthDotted,
    eighth,
    quarterTriplet,
    eighthDotted,
    quarter,
    halfTriplet,
    quarterDotted,
    half,
    wholeTriplet,
    halfDotted,
    whole
};

inline constexpr std::array<Time, 18> times{{
    {"Free", 0.0},
    {"1/32 T", 1.0 / 12.0},
    {"1/32", 1.0 / 8.0},
    {"1/16 T", 1.0 / 6.0},
    {"1/32 D", 3.0 / 16.0},
    {"1/16", 1.0 / 4.0},
    {"1/8 T", 1.0 / 3.0},
    {"1/16 D", 3.0 / 8.0},
    {"1/8", 1.0 / 2.0},
    {"1/4 T", 2.0 / 3.0},
    {"1/8 D", 3.0 / 4.0},
    {"1/4", 1.0},
    {"1/2 T", 4.0 / 3.0},
    {"1/4 D", 3.0 / 2.0},
    {"1/2", 2.0},
    {"1/1 T", 8.0 / 3.0},
    {"1/2 D", 3.0},
    {"1/1", 4.0},
}};

// Echo period in ms for a division at a tempo, limited to what the delay lines hold.
// A non-clocked division returns 0; callers keep the echoTime parameter then.
inline double clockedMs(int division, double bpm)
{
    const int i = division < 0 ? 0 : (division > 17 ? 17 : division);
    if (i == 0)
        return 0.0;
    const double ms = times[static_cast<std::size_t>(i)].beats * 60000.0 / bpm;
    if (!(ms >= 1.0)) // also catches NaN
        return 1.0;
    return ms > 12000.0 ? 12000.0 : ms;
}
} // namespace echoClock

} // namespace nimbra
