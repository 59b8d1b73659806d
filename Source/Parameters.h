#pragma once

// The sound-parameter table and the echo clock table. Plain constant data with no
// framework dependency, so the engine, the sound bank and the tests share it headless.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace nimbra
{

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
};

constexpr std::size_t numSounds = 42;
using Vector = std::array<float, numSounds>;

// Row order is the order of the sound-parameter vector, of stored sounds and of the
// first 41 host parameters; it must never change.
inline constexpr std::array<Spec, numSounds> specs{{
    {"foundation", "Foundation", "%", "Centred sine and soft second harmonic, one octave below the key.",
     0.0f, 100.0f, 34.0f, 0.1f, 1.0f},
    {"cloud", "Nimbra", "%", "Level of the two independently drifting spectral oscillators.", 0.0f, 100.0f,
     76.0f, 0.1f, 1.0f},
    {"halo", "Corona", "%", "Level of the upper glass harmonics.", 0.0f, 100.0f, 33.0f, 0.1f, 1.0f},
    {"spectrum", "Spectrum", "%", "Morph from soft silk through strings and reeds to a hollow choir.", 0.0f,
     100.0f, 39.0f, 0.1f, 1.0f},
    {"detune", "Separation", "ct", "Distance in cents between the two nimbra oscillators.", 0.0f, 32.0f, 8.0f,
     0.1f, 1.0f},
    {"cutoff", "Low-pass", "Hz", "Brightness of the nimbra and corona. The bass keeps its definition.", 90.0f,
     16000.0f, 2200.0f, 1.0f, 0.34f},
    {"haloTune", "Corona ratio", "x",
     "Frequency of the corona relative to the played note. Integers emphasise harmonic intervals.", 1.0f,
     5.0f, 2.0f, 0.01f, 1.0f},
    {"air", "Stardust", "%", "A quiet, high-passed noise layer shaped by the polyphonic envelope.", 0.0f,
     100.0f, 12.0f, 0.1f, 1.0f},
    {"rise", "Arrival", "s", "Time for a held note to reach full level.", 0.015f, 24.0f, 3.8f, 0.001f, 0.43f},
    {"fall", "Departure", "s", "Time for a released voice to fall by 60 dB.", 0.1f, 40.0f, 12.0f, 0.01f,
     0.53f},
    {"period", "Orbit period", "s", "Time for one full cycle of the primary modulation oscillator.", 1.0f,
     150.0f, 43.0f, 0.1f, 0.65f},
    {"drift", "Drift", "%", "Slow pitch instability and depth of spectral travel. The wheel adds motion.",
     0.0f, 100.0f, 42.0f, 0.1f, 1.0f},
    {"sweep", "Filter travel", "oct", "Bipolar modulation of the low-pass cutoff by the primary orbit.",
     -3.0f, 3.0f, 1.1f, 0.01f, 1.0f},
    {"tide", "Amplitude tide", "%", "Depth of a slower, independent amplitude current.", 0.0f, 100.0f, 26.0f,
     0.1f, 1.0f},
    {"bloom", "Corona bloom", "s", "Time for upper harmonics to emerge after a key is pressed.", 0.02f, 35.0f,
     7.0f, 0.01f, 0.5f},
    {"wander", "Stereo travel", "%", "Side-to-side movement of the two upper layers.", 0.0f, 100.0f, 45.0f,
     0.1f, 1.0f},
    {"echo", "Echo send", "%", "Amount of signal sent to the cross-feedback stereo delay.", 0.0f, 100.0f,
     22.0f, 0.1f, 1.0f},
    {"echoTime", "Echo time", "ms", "Left delay time. The right tap follows at three quarters.", 60.0f,
     1400.0f, 530.0f, 1.0f, 0.7f},
    {"feedback", "Repeats", "%", "Feedback returned between the two delay channels.", 0.0f, 82.0f, 39.0f,
     0.1f, 1.0f},
    {"width", "Field width", "%", "Stereo width. Zero sums the complete instrument to mono.", 0.0f, 140.0f,
     96.0f, 0.1f, 1.0f},
    {"space", "Diffuse send", "%", "Send from the voices and their echoes into the diffusion network.", 0.0f,
     100.0f, 48.0f, 0.1f, 1.0f},
    {"decay", "Afterglow", "s", "Approximate low-frequency decay time of the reverberant field.", 0.5f, 30.0f,
     10.0f, 0.01f, 0.55f},
    {"damping", "Absorption", "%", "High-frequency loss inside the reverberation network.", 0.0f, 100.0f,
     57.0f, 0.1f, 1.0f},
    {"predelay", "Pre-delay", "ms", "Distance between the direct sound and the reverberant field.", 0.0f,
     210.0f, 41.0f, 0.1f, 1.0f},
    {"master", "Output", "dB", "Session output level. Browsing sounds preserves this setting.", -48.0f, 6.0f,
     -6.0f, 0.1f, 1.0f},
    {"roomMix", "Reverb mix", "%", "Wet level of the independent stereo hall.", 0.0f, 100.0f, 0.0f, 0.1f,
     1.0f},
    {"roomSize", "Room size", "%", "Density and length of the hall tail.", 0.0f, 100.0f, 64.0f, 0.1f, 1.0f},
    {"roomTone", "Damping", "%", "Treble absorption inside the hall.", 0.0f, 100.0f, 42.0f, 0.1f, 1.0f},
    {"roomWidth", "Reverb width", "%", "Stereo separation of the hall return.", 0.0f, 100.0f, 84.0f, 0.1f,
     1.0f},
    {"chorusMix", "Chorus mix", "%", "Blend of two slowly modulated stereo delay taps.", 0.0f, 100.0f, 0.0f,
     0.1f, 1.0f},
    {"chorusRate", "Chorus rate", "Hz", "Speed of the chorus modulation.", 0.025f, 3.0f, 0.32f, 0.001f,
     0.55f},
    {"chorusDepth", "Chorus depth", "ms", "Peak modulation distance in milliseconds.", 0.1f, 10.0f, 3.8f,
     0.01f, 1.0f},
    {"chorusSpread", "Stereo phase", "deg", "Phase offset between the two channels.", 0.0f, 180.0f, 118.0f,
     0.1f, 1.0f},
    {"satMix", "Saturation mix", "%", "Parallel blend of the soft saturation circuit.", 0.0f, 100.0f, 0.0f,
     0.1f, 1.0f},
    {"satDrive", "Drive", "dB", "Input gain of the saturator with output compensation.", 0.0f, 30.0f, 9.0f,
     0.1f, 1.0f},
    {"satTone", "Tone", "Hz", "High-frequency roll-off on the saturated branch.", 300.0f, 18000.0f, 6800.0f,
     1.0f, 0.4f},
    {"satBias", "Asymmetry", "%", "Asymmetric drive adds even harmonics.", -75.0f, 75.0f, 12.0f, 0.1f, 1.0f},
    {"flangerMix", "Flanger mix", "%", "Parallel level of the swept comb filter.", 0.0f, 100.0f, 0.0f, 0.1f,
     1.0f},
    {"flangerRate", "Sweep rate", "Hz", "Speed of the stereo comb sweep.", 0.015f, 2.0f, 0.14f, 0.001f,
     0.47f},
    {"flangerDepth", "Excursion", "ms", "Range of the moving comb delay.", 0.15f, 9.0f, 3.6f, 0.01f, 1.0f},
    {"flangerFeedback", "Resonance", "%", "Signed feedback reverses the comb emphasis.", -82.0f, 82.0f, 24.0f,
     0.1f, 1.0f},
    {"orbitDepth", "Orbit depth", "%",
     "Travel around the XY point. Set cycle time with Orbit period on Motion.", 0.0f, 100.0f, 0.0f, 0.1f,
     1.0f},
}};

// Rows with a fixed role elsewhere: the clock overrides the echo time, browsing keeps
// the output level, and the orbit depth is registered after every other parameter.
namespace row
{
constexpr std::size_t echo = 16;
constexpr std::size_t echoTime = 17;
constexpr std::size_t master = 24;
constexpr std::size_t firstEffect = 25;
constexpr std::size_t orbitDepth = 41;
} // namespace row

// Row of a sound parameter by identifier; numSounds when there is none.
constexpr std::size_t rowOf(std::string_view id)
{
    for (std::size_t i = 0; i < numSounds; ++i)
        if (specs[i].id == id)
            return i;
    return numSounds;
}

inline constexpr Vector defaults()
{
    Vector v{};
    for (std::size_t i = 0; i < numSounds; ++i)
        v[i] = specs[i].defaultValue;
    return v;
}

// Decimals the editor shows for a value of row `index`; later rules override earlier ones.
inline int displayDecimals(std::size_t index, float value)
{
    const Spec& spec = specs[index];
    const bool percent = std::strcmp(spec.unit, "%") == 0;
    const bool seconds = std::strcmp(spec.unit, "s") == 0;
    int decimals = 1;
    if (index == 5 || index == 17)
        decimals = 0;
    else if (percent)
        decimals = std::abs(value - std::round(value)) <= 0.01f ? 0 : 1;
    if (index == 6 || index == 12)
        decimals = 2;
    if ((index == 8 || index == 9 || index == 14) && value < 1.0f)
        decimals = 2;
    if (index == 41 || index == 35)
        decimals = 0;
    if (index == 38 || index == 30)
        decimals = 3;
    if (seconds && value < 0.1f)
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
    char text[48];
    std::snprintf(text, sizeof(text), "%.*f %s", decimals, rounded, specs[index].unit);
    return text;
}

// Presets of the six effect modules; each module covers `count` consecutive sound rows
// from `first`. The echo module's presets also carry an echo clock division.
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
} // namespace effect

inline constexpr std::array<effect::Module, 6> effects{{
    {"Stereo echo",
     16,
     3,
     {{{"Hull slap", {19.0f, 83.0f, 9.0f, 0.0f}, 0},
       {"Double beacon", {27.0f, 180.0f, 17.0f, 0.0f}, 0},
       {"Telemetry eighths", {33.0f, 312.0f, 34.0f, 0.0f}, 8},
       {"Dotted relay", {39.0f, 469.0f, 43.0f, 0.0f}, 10},
       {"Slow flyby", {24.0f, 710.0f, 49.0f, 0.0f}, 0},
       {"Crossing signals", {42.0f, 375.0f, 60.0f, 0.0f}, 9},
       {"Distant reply", {21.0f, 1120.0f, 29.0f, 0.0f}, 0},
       {"Long-range ping", {32.0f, 1320.0f, 72.0f, 0.0f}, 14}}}},
    {"Diffuse space",
     20,
     4,
     {{{"Cabin lining", {13.0f, 0.78f, 81.0f, 2.0f}, 0},
       {"Dust chamber", {25.0f, 2.4f, 73.0f, 9.0f}, 0},
       {"Silver wake", {29.0f, 4.1f, 26.0f, 22.0f}, 0},
       {"Terminator haze", {34.0f, 6.8f, 82.0f, 44.0f}, 0},
       {"Auroral nimbra", {45.0f, 9.5f, 39.0f, 66.0f}, 0},
       {"Ice cavern", {37.0f, 12.4f, 20.0f, 102.0f}, 0},
       {"Dark matter", {50.0f, 19.0f, 90.0f, 37.0f}, 0},
       {"Beyond the heliopause", {54.0f, 25.0f, 58.0f, 145.0f}, 0}}}},
    {"Reverb",
     25,
     4,
     {{{"Probe cabin", {11.0f, 16.0f, 68.0f, 34.0f}, 0},
       {"Landing bay", {19.0f, 36.0f, 54.0f, 65.0f}, 0},
       {"Copper plate", {23.0f, 48.0f, 23.0f, 86.0f}, 0},
       {"Shadow hall", {29.0f, 67.0f, 82.0f, 76.0f}, 0},
       {"Glass observatory", {34.0f, 72.0f, 32.0f, 98.0f}, 0},
       {"Lunar cathedral", {42.0f, 88.0f, 52.0f, 100.0f}, 0},
       {"Narrow shaft", {31.0f, 78.0f, 71.0f, 16.0f}, 0},
       {"Event horizon", {51.0f, 97.0f, 88.0f, 94.0f}, 0}}}},
    {"Chorus",
     29,
     4,
     {{{"Fine double", {15.0f, 0.31f, 0.72f, 68.0f}, 0},
       {"Slow parallax", {24.0f, 0.085f, 2.4f, 145.0f}, 0},
       {"Twin carriers", {28.0f, 0.42f, 1.8f, 180.0f}, 0},
       {"Mercury ensemble", {37.0f, 0.63f, 3.4f, 112.0f}, 0},
       {"Worn transmission", {32.0f, 0.82f, 4.1f, 18.0f}, 0},
       {"Ice ribbons", {36.0f, 0.19f, 5.2f, 156.0f}, 0},
       {"Liquid orbit", {44.0f, 0.12f, 7.5f, 100.0f}, 0},
       {"Beacon tremble", {22.0f, 1.65f, 1.3f, 80.0f}, 0}}}},
    {"Saturation",
     33,
     4,
     {{{"Console warmth", {27.0f, 4.5f, 12400.0f, 3.0f}, 0},
       {"Copper winding", {43.0f, 9.0f, 7100.0f, 22.0f}, 0},
       {"Sub ballast", {55.0f, 12.0f, 1250.0f, 0.0f}, 0},
       {"Soft telemetry", {49.0f, 13.0f, 4200.0f, -26.0f}, 0},
       {"Crater punch", {62.0f, 18.0f, 3200.0f, 10.0f}, 0},
       {"Broken antenna", {71.0f, 23.0f, 8600.0f, -46.0f}, 0},
       {"Magnetic core", {83.0f, 19.0f, 1850.0f, 34.0f}, 0},
       {"Redline parallel", {42.0f, 29.0f, 5600.0f, 0.0f}, 0}}}},
    {"Flanger",
     37,
     4,
     {{{"Hull shimmer", {14.0f, 0.09f, 0.85f, 13.0f}, 0},
       {"Solar foil", {25.0f, 0.16f, 2.15f, 36.0f}, 0},
       {"Retrograde comb", {29.0f, 0.13f, 2.9f, -43.0f}, 0},
       {"Gravity well", {34.0f, 0.042f, 5.2f, 57.0f}, 0},
       {"Ring crossing", {31.0f, 0.48f, 2.4f, -36.0f}, 0},
       {"Plasma arc", {40.0f, 0.31f, 4.6f, 66.0f}, 0},
       {"Slow eclipse", {36.0f, 0.025f, 7.8f, -60.0f}, 0},
       {"Ion flutter", {20.0f, 1.14f, 1.7f, 28.0f}, 0}}}},
}};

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
