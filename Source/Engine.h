#pragma once

// nimbra::Engine: the 24-voice synthesizer and its fixed effect chain, headless.
//
// Threads and allocation:
// - prepare() is the only function that allocates (delay lines, hall buffers). It and
//   reset() run on the host's preparation thread, never concurrently with rendering.
// - Every other member function runs on the audio thread: no allocation, no locks,
//   no system calls, nothing thrown. parameters() comes first in each block; the event
//   calls (noteOn, noteOff, releaseTrigger, controller, bend, pressure, timbre, route) are interleaved
//   with render() at their sample positions; soundingKeys() and voicesInUse() after it.
// - orbitDisplay is the only value another thread may read (atomic load, any thread).
// - The oscillator tables are one immutable process-wide object built on first use,
//   thread-safely; reading them is safe from any thread.
//
// Every input is made safe before use: parameter values outside their range or not
// finite, keys outside 0..127, channels outside 0..15 and stray controller values never
// reach the signal path, so the output stays finite and below 0.98.

#include "EngineHall.h"
#include "Mpe.h"
#include "Parameters.h"
#include "Theory.h"
#include "Tuning.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace nimbra
{

class Engine
{
public:
    static constexpr int maxVoices = 24;
    static constexpr int numChannels = 16;
    static constexpr int maxChunk = 32;

    // Fractional ring-buffer delay. A delay of d samples reads the sample pushed d pushes
    // ago; the sample pushed last has delay 1.
    class Delay
    {
    public:
        void size(int n); // allocates: prepare only
        void clear();
        int length() const { return static_cast<int>(buffer.size()); }

        void push(float x)
        {
            buffer[static_cast<std::size_t>(position)] = x;
            if (++position == length())
                position = 0;
        }

        // Four pushes. Always inlined: it is called from code built for other instruction sets.
        __attribute__((always_inline)) void pushFour(const float* x)
        {
            if (position + 4 > length())
            {
                for (int k = 0; k < 4; ++k)
                    push(x[k]);
                return;
            }
            std::memcpy(buffer.data() + position, x, 4 * sizeof(float));
            position += 4;
            if (position == length())
                position = 0;
        }

        // The oldest sample, the one the next push overwrites.
        float front() const { return buffer[static_cast<std::size_t>(position)]; }
        // The fronts of the next n pushes, which they do not change; needs n <= length().
        void frontBlock(float* out, int n) const;
        // The samples and the index the next push writes, for reads several at a time.
        const float* data() const { return buffer.data(); }
        int writePosition() const { return position; }

        // Linear interpolation between delays truncate(d) and truncate(d) + 1. With `ahead`,
        // as if that many samples had been pushed since (for reads ahead of a block write).
        float read(float d, int ahead = 0) const;
        // n consecutive reads from delay d onwards (the same fraction); needs d >= n.
        void readBlock(float d, float* out, int n) const;
        void pushBlock(const float* x, int n);

    private:
        std::vector<float> buffer;
        int position = 0;
    };

    Engine();

    void prepare(double sampleRate, const Vector& vector, float trimDb);
    void reset();
    void parameters(const Vector& vector, float trimDb);
    void noteOn(int channel, int key, float velocity, int triggerSlot, unsigned long long triggerId);
    void noteOff(int channel, int key);
    void releaseTrigger(int channel, int triggerSlot, unsigned long long triggerId);
    void controller(int channel, int number, int value);
    void bend(int channel, int value);        // 0..16383, 8192 = centre
    void pressure(int channel, float amount); // 0..1
    // Per-note expression: each channel's bend range and master channel, and where the timbre
    // acts. Holds until changed again; reset() leaves it.
    void route(const ExpressionRoutes& routes);
    void timbre(int channel, float amount); // -1..1, 0 = the sound as it is
    // Hz per key for the notes that start from now on (0: the key stays silent).
    void tune(const KeyFrequencies& table) { keyHz = table; }
    // Overwrites `samples` samples of two distinct buffers, in chunks of at most 32;
    // flushes denormals itself while it runs.
    void render(float* left, float* right, int samples);
    // Nothing sounds and nothing glides: rendering `samples` samples would only clear the
    // buffers and change nothing, until the next note, controller or parameter change.
    bool resting(int samples) const;
    discovery::KeySet soundingKeys() const;
    int voicesInUse() const;
    // Both of the above, counted again only after the pool has changed: the processor asks
    // after every block.
    struct Sounding
    {
        discovery::KeySet keys;
        int voices = 0;
    };
    Sounding sounding() const;

    // Orbit phase 0..1 for the editor's pad, written in chunks where the orbit depth acts.
    std::atomic<float> orbitDisplay{0.0f};

    // One pool slot as the processor's routing sees it; read on the audio thread or while
    // audio is stopped.
    struct VoiceView
    {
        bool active, held, releasing;
        int channel, key, triggerSlot;
        unsigned long long triggerId;
    };
    VoiceView voice(int index) const;

    // Eight voices per 256-bit vector where the processor has AVX2, else four per 128-bit
    // vector; the output is the same. Tests turn the AVX2 kernels off to compare.
    // The per-voice coefficients of a chunk are worked out eight voices at once where the
    // processor also has FMA and the C library's exp2f and expf can be matched (exactExp).
    static bool wideLanesAvailable();
    void useWideLanes(bool on);

    // One cycle of the voice's oscillator layers at phase 0..1, without drift, detune,
    // orbit, filter, envelope or noise: the editor's waveform trace. Any thread.
    static float preview(const Vector& vector, float phase);

private:
    struct Voice
    {
        bool active = false;
        bool held = false;
        bool sustained = false;
        bool releasing = false;
        std::int32_t channel = 0;
        std::int32_t key = 0;
        std::uint64_t serial = 0;
        std::uint64_t triggerId = 0;
        std::int32_t triggerSlot = -1;
        float velocityGain = 0.0f;
        float level = 0.0f;
        float attack = 0.0f;
        float bloom = 0.0f;
        float frequency = 0.0f;
        float lfoOffset = 0.0f;
        float lastNoise = 0.0f;
        std::uint32_t noiseSeed = 1;
        float phaseA = 0.0f, phaseB = 0.0f, phaseFoundation = 0.0f, phaseCorona = 0.0f,
              phaseCoronaUpper = 0.0f;
        std::array<float, 2> filter1{}, filter2{};
        std::array<float, 2> lastOut{};
        std::array<float, 2> declick{};
    };

    struct ChannelState
    {
        bool pedal = false;
        float pitchBend = 0.0f;
        float modWheel = 0.0f;
        float channelPressure = 0.0f;
        float expression = 1.0f;
        float timbre = 0.0f;
    };

    // Per-chunk values shared by all voices.
    struct Modulation
    {
        float riseStep, fallFactor, bloomStep;
        float spectrum, drift;
    };

    Sounding countSounding() const;

    void chunk(float* left, float* right, int n);
    void smooth(int n);
    bool anyVoiceActive() const;
    bool idle() const; // no voice and no effect tail: a chunk does nothing but clear
    // One voice's coefficients for the chunk.
    struct VoiceChunk
    {
        const float* table = nullptr; // the lower of the two spectra it morphs between
        float incA = 0, incB = 0, incF = 0, incC = 0, incU = 0, morph = 0;
        float gF = 0, gN = 0, gC = 0, gU = 0, gS = 0, noiseRight = 0;
        float nearA = 0, farA = 0, coronaLeft = 0, coronaRight = 0;
        float gain = 0, k = 0;
    };

    bool renderVoices(float* left, float* right, int n);
    Modulation modulation();
    VoiceChunk voiceChunk(const Voice& voice, const Modulation& mod) const;
    // Coefficients for a group of `count` voices, padded to `width` with silent lanes.
    void chunksFor(Voice* const* group, int count, const Modulation& mod, VoiceChunk* chunks,
                   int width) const;
    // The same, bit for bit, with the arithmetic of all voices side by side.
    __attribute__((target("avx2,fma"))) void
    chunksInLanes(Voice* const* group, int count, const Modulation& mod, VoiceChunk* chunks, int width) const;
    static bool wideCoefficientsAvailable();
    // Up to four voices per 128-bit vector, and with AVX2 up to four per 128-bit or eight per
    // 256-bit vector with hardware gathers; all give the same output.
    void renderBaseline(Voice* const* group, int count, const Modulation& mod, float* left, float* right,
                        int n);
    template <int width>
    __attribute__((target("avx2"))) void renderWithGathers(Voice* const* group, int count,
                                                           const Modulation& mod, float* left, float* right,
                                                           int n);
    void advanceModulation(int n);
    void updateTail(const float* left, const float* right, int n, bool voicesSounded);

    using Chunk = std::array<float, maxChunk>;
    void effects(float* left, float* right, int n);
    // The echo taps of a chunk, the echo delays gliding to their targets.
    void readEcho(float* left, float* right, int n);
    // The chunk through the gliding pre-delay.
    void preDelayed(const float* x, float* out, int n);
    // The space's two Schroeder all-passes over a chunk, each longer than one.
    void diffuse(const float* x, float* out, int n);
    void colourEffects(float* left, float* right, int n);
    void saturate(float* x, int c, int n);
    void chorus(float* x, int c, const float* phases, int n);
    void flanger(float* x, int c, const float* phases, int n);
    void hallStage(float* left, float* right, int n);
    using Lines = std::array<Chunk, 8>; // [line][sample], padded to whole groups of four
    static int padded(int n) { return (n + 3) & ~3; }
    // The eight lines' taps of a chunk, damped.
    void readNetwork(Lines& taps, int n);
    // Mixes the taps, adds the input and writes them back to the lines.
    void feedNetwork(Lines& taps, const float* input, int n);
    void setEchoDelays();

    void release(Voice& voice);
    void releaseSustained(int channel);
    int slotForNewNote() const;
    bool holdsNotes(int channel) const;
    float bendOctaves(int channel) const;
    void freeSlot(Voice& voice);
    static Vector sanitised(const Vector& vector);
    static bool validChannel(int channel) { return channel >= 0 && channel < numChannels; }

    std::array<Voice, maxVoices> voices{};
    // Set wherever a voice starts, is released or is freed.
    mutable bool soundingStale = true;
    mutable Sounding lastSounding;
    KeyFrequencies keyHz = equalTemperament();
    std::array<ChannelState, numChannels> channels{};
    std::array<ChannelState, numChannels> smoothedChannels{};
    ExpressionRoutes routes{};

    // Space network, echo and pre-delay.
    std::array<Delay, 8> diffusion;
    std::array<float, 8> dampState{};
    std::array<float, 8> lineGain{};
    std::array<float, 8> lineLength{};
    std::array<Delay, 2> echoLines;
    std::array<Delay, 2> diffusers;
    Delay preDelayLine;

    // Colour effects and hall.
    std::array<Delay, 2> chorusLines;
    std::array<Delay, 2> flangerLines;
    Hall hall;
    bool hallActive = false;
    bool chorusActive = false;
    bool flangerActive = false;
    bool saturationActive = false;
    std::array<float, 2> toneState{};
    std::array<float, 2> lastDriven{};
    float chorusPhase = 0.0f;
    float flangerPhase = 0.0f;

    Vector current{};
    Vector target{};
    Vector lastInput{}; // what parameters() or prepare() was last given
    float sampleRate = 48000.0f;
    float orbitPhase = 0.0f;
    float tidePhase = 0.0f;
    float trimGain = 1.0f;
    float trimTarget = 1.0f;
    float declickDecay = 0.0f;
    float echoFeedbackCoef = 0.0f;
    float lowCutCoef = 0.0f;
    float glideCoef = 0.0f;
    float lastDecay = -1.0f;
    float lastDamping = -1.0f; // out of range: the coefficient is made on first use
    float dampCoef = 0.0f;
    // The saturation's coefficients, made again when their inputs (drive, tone, bias) change;
    // the first inputs are out of range, so they are made on first use.
    struct SaturationShape
    {
        std::array<float, 3> input{-1.0f, -1.0f, -1.0f};
        float drive = 1.0f, comp = 1.0f, kt = 0.0f, b = 0.0f, b0 = 0.0f;
    } saturationShape;
    std::array<double, 2> echoDelay{};
    float preDelay = 1.0f;
    std::array<float, 2> echoFeedbackState{};
    std::array<float, 2> echoLowCutState{};
    float spaceLowCutState = 0.0f;
    float lastTrimDb = 0.0f;
    std::array<float, maxChunk> chunkSmoothing{};
    std::int64_t tailSamples = 0;
    std::int64_t silentSamples = 0;
    // The longest chunk for which smoothing has moved nothing since the targets last
    // changed (0: still moving); shorter or equal chunks skip it.
    int smoothingSettled = 0;
    std::uint64_t noteSerial = 0;
    bool prepared = false;
    bool wideLanes = wideLanesAvailable();
    bool wideCoefficients = wideCoefficientsAvailable();
};

} // namespace nimbra
