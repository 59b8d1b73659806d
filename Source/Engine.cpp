#include "Engine.h"

#include <algorithm>
#include <cmath>

namespace nimbra
{
namespace
{
namespace id // rows of the sound-parameter vector
{
enum : std::size_t
{
    foundation, cloud, halo, spectrum, detune, cutoff, haloTune, air, rise, fall, period, drift, sweep, tide,
    bloom, wander, echo, echoTime, feedback, width, space, decay, damping, predelay, master, roomMix, roomSize,
    roomTone, roomWidth, chorusMix, chorusRate, chorusDepth, chorusSpread, satMix, satDrive, satTone, satBias,
    flangerMix, flangerRate, flangerDepth, flangerFeedback, orbitDepth
};
}

constexpr float twoPi = 6.2831853f;
constexpr float effectOn = 0.00001f;

// Single-cycle tables: 4 spectra x 7 band limits for the nimbra oscillators, and a sine.
// The two spectra one voice morphs between sit side by side for the same band limit.
struct Tables
{
    static constexpr int length = 2048;
    static constexpr int stride = length + 1; // the guard element repeats element 0
    static constexpr int spectra = 4;
    static constexpr int levels = 7;

    std::array<float, levels * spectra * stride> wave{};
    std::array<float, stride> sine{};

    Tables()
    {
        for (int s = 0; s < spectra; ++s)
            for (int m = 0; m < levels; ++m)
                fill(s, m);
        // 2 pi as the 32-bit float the waves were designed with.
        const float period = static_cast<float>(6.2831854820251465);
        for (int i = 0; i < length; ++i)
            sine[static_cast<std::size_t>(i)] = std::sin(static_cast<float>(i) * period * (1.0f / 2048.0f));
        sine[length] = sine[0];
    }

    const float* waveAt(int spectrum, int level) const
    {
        return wave.data() + (level * spectra + spectrum) * stride;
    }

private:
    static double amplitude(int s, int k)
    {
        const double kd = k;
        switch (s)
        {
        case 0: // soft silk
            return std::pow(0.35, kd - 1.0) / kd;
        case 1: // strings
            return 1.0 / std::pow(kd, 1.21);
        case 2: // reeds: odd harmonics
            return (k % 2 == 1 ? 1.0 : 0.045) / std::pow(kd, 0.98);
        default: // hollow choir: two formant humps over a floor
        {
            const double a = (kd - 4.1) / 1.45;
            const double b = (kd - 9.2) / 2.0;
            return (1.5 * std::exp(-a * a) + 0.26 + 0.95 * std::exp(-b * b)) / std::pow(kd, 1.15);
        }
        }
    }

    void fill(int s, int m)
    {
        const double period = 6.2831854820251465;
        const int harmonics = 1 << m;
        float* w = wave.data() + (m * spectra + s) * stride;
        float peak = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            double sum = 0.0;
            for (int k = 1; k <= harmonics; ++k)
            {
                const double phase = k == 1 ? 0.0 : 0.22 * std::sin(1.7 * k);
                sum += amplitude(s, k) * std::sin(i * period * k / 2048.0 + phase);
            }
            w[i] = static_cast<float>(sum);
            peak = std::max(peak, std::abs(w[i]));
        }
        for (int i = 0; i < length; ++i)
            w[i] /= peak;
        w[length] = w[0];
    }
};

const Tables& tables()
{
    static const Tables built; // thread-safe one-time construction
    return built;
}

// Oscillator lookup; the phase is already in 0..1.
inline float wave(const float* t, float phase)
{
    const float x = phase * 2048.0f;
    const int i = static_cast<int>(x);
    const float a = t[i];
    return a + (t[i + 1] - a) * (x - static_cast<float>(i));
}

// Modulation sine for any phase.
inline float sine(float phase)
{
    const float x = (phase - std::floor(phase)) * 2048.0f;
    const int whole = static_cast<int>(x);
    const float fraction = x - static_cast<float>(whole);
    const float* t = tables().sine.data() + (whole & 2047);
    return t[0] + (t[1] - t[0]) * fraction;
}

inline float fractional(float x) { return x - std::floor(x); }

inline float wrapped(float phase) { return phase >= 1.0f ? phase - std::floor(phase) : phase; }

inline float unit(float x) { return std::clamp(x, 0.0f, 1.0f); }

inline float softLimit(float y)
{
    const float magnitude = std::abs(y);
    if (!(magnitude > 0.78f))
        return y;
    const float a = magnitude - 0.78f;
    return std::copysign(0.78f + 0.2f * a / (a + 0.2f), y);
}

inline float decibelGain(float db) { return std::exp2(db / 6.0206f); }

float safeTrim(float db) { return db == db ? std::clamp(db, -30.0f, 30.0f) : 0.0f; }
} // namespace

//==============================================================================
void Engine::Delay::size(int n)
{
    buffer.assign(static_cast<std::size_t>(std::max(n, 2)), 0.0f);
    position = 0;
}

void Engine::Delay::clear()
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    position = 0;
}

float Engine::Delay::read(float d) const
{
    const int n = length();
    const int i = static_cast<int>(d);
    const float f = d - static_cast<float>(i);
    int p = position - i;
    if (p < 0)
        p += n;
    const int q = p == 0 ? n - 1 : p - 1;
    const float a = buffer[static_cast<std::size_t>(p)];
    return a + (buffer[static_cast<std::size_t>(q)] - a) * f;
}

void Engine::Delay::dampedRead(float d, float coef, float& state, float* out, int n) const
{
    const int size = length();
    const int i = static_cast<int>(d);
    const float f = d - static_cast<float>(i);
    int p = position - i;
    if (p < 0)
        p += size;
    int q = p == 0 ? size - 1 : p - 1;
    const float* b = buffer.data();
    float s = state;
    for (int j = 0; j < n; ++j)
    {
        const float x = b[p] + (b[q] - b[p]) * f;
        s += (x - s) * coef;
        out[j] = s;
        q = p;
        if (++p == size)
            p = 0;
    }
    state = s;
}

void Engine::Delay::pushBlock(const float* x, int n)
{
    const int size = length();
    const int first = std::min(n, size - position);
    std::copy(x, x + first, buffer.begin() + position);
    std::copy(x + first, x + n, buffer.begin());
    position += n;
    if (position >= size)
        position -= size;
}

//==============================================================================
Engine::Engine()
{
    current = target = defaults();
}

void Engine::prepare(double rate, const Vector& vector, float trimDb)
{
    tables();
    // Below 8 kHz the delay taps and fades lose their meaning; far above any real
    // device rate the delay lines would take gigabytes.
    sampleRate = static_cast<float>(rate >= 8000.0 ? std::min(rate, 768000.0) : 8000.0);
    const float sr = sampleRate;

    static constexpr std::array<double, 8> lineSeconds{0.0371, 0.0437, 0.0523, 0.0613,
                                                       0.0719, 0.0817, 0.0937, 0.1051};
    for (std::size_t k = 0; k < 8; ++k)
    {
        const double samples = std::round(static_cast<double>(sr) * lineSeconds[k]);
        lineLength[k] = static_cast<float>(samples);
        diffusion[k].size(static_cast<int>(samples) + static_cast<int>(0.0005f * sr) + 16);
    }
    echoLines[0].size(static_cast<int>(12.0f * sr) + 4);
    echoLines[1].size(static_cast<int>(9.0f * sr) + 4);
    diffusers[0].size(static_cast<int>(0.0053f * sr) + 1);
    diffusers[1].size(static_cast<int>(0.0091f * sr) + 1);
    preDelayLine.size(static_cast<int>(0.211f * sr) + 4);
    for (auto& line : chorusLines)
        line.size(static_cast<int>(0.052f * sr) + 5);
    for (auto& line : flangerLines)
        line.size(static_cast<int>(0.021f * sr) + 5);
    hall.setSampleRate(sr);

    declickDecay = std::exp(-1.0f / (0.002f * sr));
    for (int k = 1; k <= maxChunk; ++k)
        chunkSmoothing[static_cast<std::size_t>(k - 1)] = 1.0f - std::exp(-static_cast<float>(k) / (0.018f * sr));
    echoFeedbackCoef = 1.0f - std::exp(-twoPi * 3700.0f / sr);
    lowCutCoef = 1.0f - std::exp(-twoPi * 115.0f / sr);
    glideCoef = 1.0f - std::exp(-1.0f / (0.085f * sr));
    lastDecay = -1.0f;

    target = current = sanitised(vector);
    lastTrimDb = safeTrim(trimDb);
    trimGain = trimTarget = decibelGain(lastTrimDb);
    prepared = true;
    reset();
}

void Engine::reset()
{
    for (auto& voice : voices)
        freeSlot(voice);
    channels.fill(ChannelState{});
    smoothedChannels.fill(ChannelState{});
    orbitPhase = tidePhase = 0.0f;
    orbitDisplay.store(0.0f);
    tailSamples = silentSamples = 0;
    noteSerial = 0;

    for (auto& line : diffusion)
        line.clear();
    for (auto* pair : {&echoLines, &diffusers, &chorusLines, &flangerLines})
        for (auto& line : *pair)
            line.clear();
    preDelayLine.clear();
    hall.reset();
    hallActive = chorusActive = flangerActive = saturationActive = false;
    dampState.fill(0.0f);
    toneState.fill(0.0f);
    lastDriven.fill(0.0f);
    echoFeedbackState.fill(0.0f);
    echoLowCutState.fill(0.0f);
    spaceLowCutState = 0.0f;
    chorusPhase = flangerPhase = 0.0f;
    setEchoDelays();
    preDelay = std::max(1.0f, sampleRate * current[id::predelay] * 0.001f);
}

void Engine::setEchoDelays()
{
    const double e = static_cast<double>(current[id::echoTime]) * sampleRate * 0.001;
    echoDelay = {e, 0.75 * e};
}

Vector Engine::sanitised(const Vector& vector)
{
    Vector safe{};
    for (std::size_t i = 0; i < numSounds; ++i)
    {
        // The echo time also carries clocked times, which the lines hold up to 12 s.
        const float low = i == row::echoTime ? 1.0f : specs[i].min;
        const float high = i == row::echoTime ? 12000.0f : specs[i].max;
        const float x = vector[i];
        safe[i] = x == x ? std::clamp(x, low, high) : specs[i].defaultValue;
    }
    return safe;
}

void Engine::parameters(const Vector& vector, float trimDb)
{
    target = sanitised(vector);
    if (tailSamples == 0)
    {
        current[id::echoTime] = target[id::echoTime];
        setEchoDelays();
    }
    const float trim = safeTrim(trimDb);
    if (trim != lastTrimDb)
    {
        lastTrimDb = trim;
        trimTarget = decibelGain(trim);
    }
}

//==============================================================================
void Engine::freeSlot(Voice& voice) { voice = Voice{}; }

int Engine::slotForNewNote() const
{
    for (int i = 0; i < maxVoices; ++i)
        if (!voices[static_cast<std::size_t>(i)].active)
            return i;

    // Steal: a releasing voice before any held or sustained one, the quietest of them
    // (earliest slot on ties); otherwise the oldest voice.
    int candidate = 0;
    for (int i = 1; i < maxVoices; ++i)
    {
        const Voice& v = voices[static_cast<std::size_t>(i)];
        const Voice& c = voices[static_cast<std::size_t>(candidate)];
        if (v.releasing != c.releasing)
        {
            if (v.releasing)
                candidate = i;
        }
        else if (v.releasing)
        {
            if (v.level * v.velocityGain < c.level * c.velocityGain)
                candidate = i;
        }
        else if (v.serial < c.serial)
            candidate = i;
    }
    return candidate;
}

void Engine::noteOn(int channel, int key, float velocity, int triggerSlot, unsigned long long triggerId)
{
    if (!validChannel(channel) || key < 0 || key > 127)
        return;
    if (!(velocity > 0.0f))
    {
        noteOff(channel, key);
        return;
    }
    velocity = std::min(velocity, 1.0f);

    Voice& v = voices[static_cast<std::size_t>(slotForNewNote())];
    const auto residual = v.lastOut;
    v = Voice{};
    v.active = v.held = true;
    v.channel = channel;
    v.key = key;
    v.triggerSlot = triggerSlot;
    v.triggerId = triggerId;
    v.serial = ++noteSerial;
    v.frequency = 440.0f * std::exp2(static_cast<float>(key - 69) / 12.0f);
    v.velocityGain = 0.84f * velocity + 0.16f;
    v.lfoOffset = fractional(static_cast<float>(v.serial % 97) * 0.167f + static_cast<float>(key) * 0.137f);
    v.phaseA = v.lfoOffset;
    v.phaseB = v.lfoOffset * 0.73f;
    v.phaseFoundation = 0.0f;
    v.phaseCorona = 0.39f;
    v.phaseCoronaUpper = 0.17f;
    v.noiseSeed = static_cast<std::uint32_t>(key) + static_cast<std::uint32_t>(v.serial) * 2654435769u;
    v.declick = residual; // the stolen voice fades out over about 2 ms instead of clicking
}

void Engine::release(Voice& voice)
{
    const bool pedal = channels[static_cast<std::size_t>(voice.channel)].pedal;
    voice.held = false;
    voice.sustained = pedal;
    voice.releasing = !pedal;
}

void Engine::noteOff(int channel, int key)
{
    Voice* oldest = nullptr;
    for (auto& v : voices)
        if (v.active && v.held && v.channel == channel && v.key == key && (!oldest || v.serial < oldest->serial))
            oldest = &v;
    if (oldest)
        release(*oldest);
}

void Engine::releaseTrigger(int channel, int triggerSlot, unsigned long long triggerId)
{
    for (auto& v : voices)
        if (v.active && v.held && v.channel == channel && v.triggerSlot == triggerSlot && v.triggerId == triggerId)
            release(v);
}

void Engine::releaseSustained(int channel)
{
    for (auto& v : voices)
        if (v.active && v.channel == channel && v.sustained)
        {
            v.sustained = false;
            v.releasing = true;
        }
}

void Engine::controller(int channel, int number, int value)
{
    if (!validChannel(channel))
        return;
    auto& state = channels[static_cast<std::size_t>(channel)];
    const float amount = static_cast<float>(std::clamp(value, 0, 127)) / 127.0f;
    switch (number)
    {
    case 1:
        state.modWheel = amount;
        break;
    case 11:
        state.expression = amount;
        break;
    case 64:
        state.pedal = value >= 64;
        if (!state.pedal)
            releaseSustained(channel);
        break;
    case 120: // all sound off: silent at once, no declick residual left in the slot
        for (auto& v : voices)
            if (v.active && v.channel == channel)
            {
                v.active = v.held = v.sustained = false;
                v.releasing = true;
                v.lastOut = {};
            }
        break;
    case 121:
        state.pedal = false;
        releaseSustained(channel);
        state.pitchBend = state.modWheel = state.channelPressure = 0.0f;
        state.expression = 1.0f;
        break;
    case 123: // all notes off; voices already releasing keep falling
        for (auto& v : voices)
            if (v.active && v.channel == channel && !v.releasing)
            {
                v.held = false;
                v.sustained = state.pedal;
                v.releasing = !state.pedal;
            }
        break;
    default:
        break;
    }
}

void Engine::bend(int channel, int value)
{
    if (validChannel(channel))
        channels[static_cast<std::size_t>(channel)].pitchBend =
            static_cast<float>(std::clamp(value, 0, 16383) - 8192) / 8192.0f;
}

void Engine::pressure(int channel, float amount)
{
    if (validChannel(channel))
        channels[static_cast<std::size_t>(channel)].channelPressure = amount == amount ? unit(amount) : 0.0f;
}

discovery::KeySet Engine::soundingKeys() const
{
    discovery::KeySet keys;
    for (const auto& v : voices)
        if (v.active && (v.held || v.sustained))
            (v.key < 64 ? keys.lo : keys.hi) |= std::uint64_t{1} << (v.key % 64);
    return keys;
}

int Engine::voicesInUse() const
{
    return static_cast<int>(std::count_if(voices.begin(), voices.end(), [](const Voice& v) { return v.active; }));
}

bool Engine::anyVoiceActive() const
{
    return std::any_of(voices.begin(), voices.end(), [](const Voice& v) { return v.active; });
}

//==============================================================================
void Engine::render(float* left, float* right, int samples)
{
    if (samples <= 0)
        return;
    if (!prepared)
    {
        std::fill(left, left + samples, 0.0f);
        std::fill(right, right + samples, 0.0f);
        return;
    }
    const juce::ScopedNoDenormals noDenormals;
    for (int done = 0; done < samples; done += maxChunk)
        chunk(left + done, right + done, std::min(maxChunk, samples - done));
}

void Engine::chunk(float* left, float* right, int n)
{
    std::fill(left, left + n, 0.0f);
    std::fill(right, right + n, 0.0f);
    smooth(n);
    if (tailSamples == 0 && !anyVoiceActive())
        return;

    const bool voicesSounded = renderVoices(left, right, n);
    advanceModulation(n);
    effects(left, right, n);
    updateTail(left, right, n, voicesSounded);
}

void Engine::smooth(int n)
{
    const float a = chunkSmoothing[static_cast<std::size_t>(n - 1)];
    for (std::size_t i = 0; i < numSounds; ++i)
        current[i] += (target[i] - current[i]) * a;
    trimGain += (trimTarget - trimGain) * a;
    for (std::size_t c = 0; c < numChannels; ++c)
    {
        auto& s = smoothedChannels[c];
        const auto& t = channels[c];
        s.pitchBend += (t.pitchBend - s.pitchBend) * a;
        s.modWheel += (t.modWheel - s.modWheel) * a;
        s.channelPressure += (t.channelPressure - s.channelPressure) * a;
        s.expression += (t.expression - s.expression) * a;
        s.pedal = t.pedal;
    }
}

void Engine::updateTail(const float* left, const float* right, int n, bool voicesSounded)
{
    const float sr = sampleRate;
    const float echoMs = target[id::echoTime];
    if (voicesSounded)
    {
        tailSamples = static_cast<std::int64_t>(sr * std::max(94.0f, 0.075f * echoMs));
        silentSamples = 0;
        return;
    }
    tailSamples = std::max<std::int64_t>(0, tailSamples - n);
    float peak = 0.0f;
    for (int j = 0; j < n; ++j)
        peak = std::max(peak, std::max(std::abs(left[j]), std::abs(right[j])));
    if (peak >= 1e-7f)
        silentSamples = 0;
    else
        silentSamples += n;
    const auto echoSamples = std::max(static_cast<double>(sr * echoMs * 0.001f), echoDelay[0]);
    const auto limit = static_cast<std::int64_t>(std::max(0.2 * sr + echoSamples, 1.6 * sr));
    if (silentSamples > limit)
        tailSamples = 0;
}

//==============================================================================
Engine::Modulation Engine::modulation()
{
    const float sr = sampleRate;
    Modulation mod{};
    mod.riseStep = 1.0f / (current[id::rise] * sr);
    mod.fallFactor = std::exp(-6.907755f / (current[id::fall] * sr));
    mod.bloomStep = 1.0f / (current[id::bloom] * sr);
    mod.spectrum = current[id::spectrum];
    mod.drift = current[id::drift];
    if (current[id::orbitDepth] > 0.0001f)
    {
        // Circle the spectrum/drift point, scaled so the path never leaves 0..100 %.
        const float d = current[id::orbitDepth] / 100.0f;
        const float u = sine(orbitPhase);
        const float v = sine(orbitPhase + 0.25f);
        const float s = mod.spectrum / 100.0f;
        const float r = mod.drift / 100.0f;
        mod.spectrum = 100.0f * (s + d * u * (u < 0.0f ? s : 1.0f - s));
        mod.drift = 100.0f * (r + d * v * (v < 0.0f ? r : 1.0f - r));
        orbitDisplay.store(orbitPhase, std::memory_order_relaxed);
    }
    return mod;
}

bool Engine::renderVoices(float* left, float* right, int n)
{
    bool any = false;
    const Modulation mod = modulation();
    for (auto& v : voices)
        if (v.active)
        {
            any = true;
            renderVoice(v, mod, left, right, n);
        }
    return any;
}

void Engine::renderVoice(Voice& v, const Modulation& mod, float* left, float* right, int n)
{
    const float sr = sampleRate;
    const auto& ch = smoothedChannels[static_cast<std::size_t>(v.channel)];
    const Tables& t = tables();

    const float w1 = sine(orbitPhase + v.lfoOffset);
    const float w2 = sine(tidePhase + 0.37f + 0.79f * v.lfoOffset);
    const float motion = std::min(0.48f * ch.modWheel + mod.drift / 100.0f, 1.3f);
    float f = v.frequency;
    if (ch.pitchBend != 0.0f)
        f *= std::exp2(ch.pitchBend / 6.0f);
    const float detune = current[id::detune];
    const float fA = f * std::exp2((7.0f * motion * w1 - detune / 2.0f) / 1200.0f);
    const float fB = f * std::exp2((9.0f * motion * w2 + detune / 2.0f) / 1200.0f);

    const float pos = std::clamp(0.45f * ch.channelPressure + motion * (0.63f * w1 + 0.25f * w2) +
                                     0.03f * mod.spectrum,
                                 0.0f, 3.0f);
    const int i0 = std::min(static_cast<int>(pos), 2);
    const float morph = pos - static_cast<float>(i0);

    const float fmax = std::max(fA, fB);
    int level = 0;
    for (int m = 6; m > 0; --m)
        if (static_cast<float>(1 << m) * fmax < 0.46f * sr)
        {
            level = m;
            break;
        }
    const float* table0 = t.waveAt(i0, level);
    const float* table1 = t.waveAt(i0 + 1, level);
    const float* sineTable = t.sine.data();

    const float fCorona = current[id::haloTune] * f;
    float fc = current[id::cutoff] *
               std::exp2(0.7f * ch.modWheel + 1.8f * ch.channelPressure + current[id::sweep] * w1);
    fc = fc < 35.0f ? 35.0f : std::min(fc, 0.43f * sr);
    const float k = 1.0f - std::exp(-twoPi * fc / sr);

    const float incA = fA / sr, incB = fB / sr, incF = f / (2.0f * sr), incC = fCorona / sr;
    const float incU = 1.503f * incC;
    // Each layer fades out between 0.44 and 0.48 of the sample rate instead of aliasing.
    const float fadeF = unit(25.0f * (0.48f - incF));
    const float fadeC = unit(25.0f * (0.48f - incC));
    const float fadeU = unit(25.0f * (0.48f - incU));
    const float fadeN = unit(25.0f * (0.48f - fmax / sr));
    const float gF = 0.008f * current[id::foundation] * fadeF;
    const float gN = 0.0067f * current[id::cloud] * fadeN;
    const float gC = 0.0055f * current[id::halo] * fadeC;
    const float gU = 0.34f * fadeU;
    const float gS = 0.00052f * current[id::air];
    const float pan = 0.0026f * current[id::wander] * w2;
    const float G =
        0.26f * v.velocityGain * ch.expression * (1.0f - 0.0048f * current[id::tide] * (1.0f - w2));

    const float nearA = 0.75f + pan, farA = 0.25f - pan;
    const float coronaLeft = 0.87f - pan, coronaRight = 0.87f + pan;
    const float noiseRight = 0.48f * gS;

    float level0 = v.level, attack = v.attack, bloom = v.bloom;
    float phA = v.phaseA, phB = v.phaseB, phF = v.phaseFoundation, phC = v.phaseCorona, phU = v.phaseCoronaUpper;
    std::uint32_t seed = v.noiseSeed;
    float lastNoise = v.lastNoise;
    float l1 = v.filter1[0], r1 = v.filter1[1], l2 = v.filter2[0], r2 = v.filter2[1];
    float declickL = v.declick[0], declickR = v.declick[1];
    float outL = v.lastOut[0], outR = v.lastOut[1];
    const bool releasing = v.releasing;

    for (int j = 0; j < n; ++j)
    {
        if (!releasing)
        {
            attack = std::min(1.0f, attack + mod.riseStep);
            level0 = attack * attack * (3.0f - 2.0f * attack);
        }
        else
            level0 *= mod.fallFactor;
        bloom = std::min(1.0f, bloom + mod.bloomStep);

        const float a0 = wave(table0, phA);
        const float a = a0 + (wave(table1, phA) - a0) * morph;
        const float b0 = wave(table0, phB);
        const float b = b0 + (wave(table1, phB) - b0) * morph;
        const float foundation = wave(sineTable, phF);
        const float corona = wave(sineTable, phC) + gU * wave(sineTable, phU);

        phA = fractional(phA + incA);
        phB = fractional(phB + incB);
        phF = fractional(phF + incF);
        phC = fractional(phC + incC);
        phU = wrapped(phU + incU);

        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(static_cast<std::int32_t>(seed)) * 4.656612873e-10f;
        const float d = noise - lastNoise;
        lastNoise = noise;

        const float coronaPart = gC * bloom * corona;
        const float mixL = gN * (a * nearA + b * farA) + coronaPart * coronaLeft + gS * d;
        const float mixR = gN * (b * nearA + a * farA) + coronaPart * coronaRight - noiseRight * d;

        l1 += (mixL - l1) * k;
        l2 += (l1 - l2) * k;
        r1 += (mixR - r1) * k;
        r2 += (r1 - r2) * k;

        const float gain = level0 * G;
        outL = gain * (l2 + gF * foundation) + declickL;
        outR = gain * (r2 + gF * foundation) + declickR;
        left[j] += outL;
        right[j] += outR;
        declickL *= declickDecay;
        declickR *= declickDecay;
    }

    v.level = level0;
    v.attack = attack;
    v.bloom = bloom;
    v.phaseA = phA;
    v.phaseB = phB;
    v.phaseFoundation = phF;
    v.phaseCorona = phC;
    v.phaseCoronaUpper = phU;
    v.noiseSeed = seed;
    v.lastNoise = lastNoise;
    v.filter1 = {l1, r1};
    v.filter2 = {l2, r2};
    v.lastOut = {outL, outR};
    v.declick = {declickL, declickR};
    if (releasing && level0 < 0.0001f)
        freeSlot(v);
}

void Engine::advanceModulation(int n)
{
    const float period = current[id::period];
    orbitPhase = fractional(orbitPhase + static_cast<float>(n) / (period * sampleRate));
    tidePhase = fractional(tidePhase + static_cast<float>(n) / ((1.637f * period + 1.3f) * sampleRate));
}

//==============================================================================
void Engine::effects(float* left, float* right, int n)
{
    colourEffects(left, right, n);

    const float sr = sampleRate;
    std::array<std::array<float, maxChunk>, 8> taps;
    readNetwork(taps, n);

    const float g = decibelGain(current[id::master]) * trimGain;
    const float preDelayTarget = std::max(1.0f, current[id::predelay] * sr * 0.001f);
    const double echoLeft = static_cast<double>(current[id::echoTime]) * sr * 0.001;
    const std::array<double, 2> echoTarget{echoLeft, 0.75 * echoLeft};
    const float send = 0.009f * current[id::echo];
    const float cross = 0.01f * current[id::feedback];
    const float space = current[id::space];
    const float width = current[id::width];
    const double glide = glideCoef;

    std::array<float, maxChunk> lineInput;
    for (int j = 0; j < n; ++j)
    {
        echoDelay[0] += (echoTarget[0] - echoDelay[0]) * glide;
        echoDelay[1] += (echoTarget[1] - echoDelay[1]) * glide;
        preDelay += (preDelayTarget - preDelay) * glideCoef;

        const float eL = echoLines[0].read(static_cast<float>(echoDelay[0]));
        const float eR = echoLines[1].read(static_cast<float>(echoDelay[1]));
        echoFeedbackState[0] += (eL - echoFeedbackState[0]) * echoFeedbackCoef;
        echoFeedbackState[1] += (eR - echoFeedbackState[1]) * echoFeedbackCoef;

        const float inL = left[j], inR = right[j];
        echoLowCutState[0] += (inL - echoLowCutState[0]) * lowCutCoef;
        echoLowCutState[1] += (inR - echoLowCutState[1]) * lowCutCoef;
        const float hL = inL - 0.86f * echoLowCutState[0];
        const float hR = inR - 0.86f * echoLowCutState[1];
        echoLines[0].push(send * hL + cross * echoFeedbackState[1]);
        echoLines[1].push(send * hR + cross * echoFeedbackState[0]);

        const float mL = inL + 0.75f * eL;
        const float mR = inR + 0.75f * eR;

        const float mono = (mL + mR) / 2.0f;
        spaceLowCutState += (mono - spaceLowCutState) * lowCutCoef;
        const float x = (mono - 0.93f * spaceLowCutState) * space * 0.011f;
        const float v = preDelayLine.read(preDelay);
        preDelayLine.push(x);

        // Two Schroeder all-passes over their whole length.
        const float y1 = diffusers[0].front() - 0.56f * v;
        diffusers[0].push(v + 0.56f * y1);
        const float y2 = diffusers[1].front() - 0.56f * y1;
        diffusers[1].push(y1 + 0.56f * y2);
        lineInput[static_cast<std::size_t>(j)] = 0.35f * y2;

        const auto tap = [&](int k) { return taps[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)]; };
        const float yL = mL + 0.54f * (tap(0) + tap(2) - tap(3) + tap(7));
        const float yR = mR + 0.54f * (tap(1) + tap(4) - tap(5) + tap(6));

        const float mid = (yL + yR) / 2.0f;
        const float side = (yL - yR) * width * 0.005f;
        left[j] = softLimit((mid + side) * g);
        right[j] = softLimit((mid - side) * g);
    }

    feedNetwork(taps, lineInput.data(), n);
}

void Engine::readNetwork(std::array<std::array<float, maxChunk>, 8>& taps, int n)
{
    const float sr = sampleRate;
    const float kd = 1.0f - std::exp(-twoPi * 14500.0f * std::exp2(-4.75f * current[id::damping] / 100.0f) / sr);
    const float decay = current[id::decay];
    const bool decayChanged = decay != lastDecay;
    for (std::size_t k = 0; k < 8; ++k)
    {
        // Each pass loses its share of 60 dB over the decay time.
        if (decayChanged)
            lineGain[k] = std::exp(-6.907755f * lineLength[k] / (decay * sr));
        const float dk = lineLength[k] + 0.00022f * sr * (1.0f + sine(tidePhase + 0.173f * static_cast<float>(k)));
        diffusion[k].dampedRead(dk, kd, dampState[k], taps[k].data(), n);
    }
    lastDecay = decay;
}

void Engine::feedNetwork(std::array<std::array<float, maxChunk>, 8>& taps, const float* input, int n)
{
    // 8-point Walsh-Hadamard butterfly: orthogonal mixing, additions only.
    for (int stride = 1; stride < 8; stride *= 2)
        for (int a = 0; a < 8; ++a)
        {
            if (a & stride)
                continue;
            auto& x = taps[static_cast<std::size_t>(a)];
            auto& y = taps[static_cast<std::size_t>(a + stride)];
            for (int j = 0; j < n; ++j)
            {
                const float sum = x[static_cast<std::size_t>(j)] + y[static_cast<std::size_t>(j)];
                const float difference = x[static_cast<std::size_t>(j)] - y[static_cast<std::size_t>(j)];
                x[static_cast<std::size_t>(j)] = sum;
                y[static_cast<std::size_t>(j)] = difference;
            }
        }

    std::array<float, maxChunk> block;
    for (std::size_t k = 0; k < 8; ++k)
    {
        const float gain = lineGain[k];
        const float sign = (k % 2 == 0) ? 1.0f : -1.0f;
        for (int j = 0; j < n; ++j)
            block[static_cast<std::size_t>(j)] =
                taps[k][static_cast<std::size_t>(j)] * 0.35355338f * gain + sign * input[j];
        diffusion[k].pushBlock(block.data(), n);
    }
}

//==============================================================================
void Engine::colourEffects(float* left, float* right, int n)
{
    const float sat = current[id::satMix] / 100.0f;
    const float cho = current[id::chorusMix] / 100.0f;
    const float fla = current[id::flangerMix] / 100.0f;

    // An effect switched off forgets its memory, so it returns clean.
    if (chorusActive && cho <= effectOn)
        for (auto& line : chorusLines)
            line.clear();
    if (flangerActive && fla <= effectOn)
        for (auto& line : flangerLines)
            line.clear();
    if (saturationActive && sat <= effectOn)
    {
        toneState.fill(0.0f);
        lastDriven.fill(0.0f);
    }
    chorusActive = cho > effectOn;
    flangerActive = fla > effectOn;
    saturationActive = sat > effectOn;

    if (chorusActive || flangerActive || saturationActive)
    {
        // The channels share the modulation phases of each sample.
        std::array<float, maxChunk> chorusPhases, flangerPhases;
        const float chorusStep = current[id::chorusRate] / sampleRate;
        const float flangerStep = current[id::flangerRate] / sampleRate;
        for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
        {
            chorusPhases[j] = chorusPhase;
            flangerPhases[j] = flangerPhase;
            chorusPhase = wrapped(chorusPhase + chorusStep);
            flangerPhase = wrapped(flangerPhase + flangerStep);
        }
        for (int c = 0; c < 2; ++c)
        {
            float* x = c == 0 ? left : right;
            if (saturationActive)
                saturate(x, c, n);
            if (chorusActive)
                chorus(x, c, chorusPhases.data(), n);
            if (flangerActive)
                flanger(x, c, flangerPhases.data(), n);
        }
    }
    hallStage(left, right, n);
}

void Engine::saturate(float* x, int c, int n)
{
    const float sat = current[id::satMix] / 100.0f;
    const float drive = decibelGain(current[id::satDrive]);
    const float comp = 1.0f / std::sqrt(drive);
    const float kt = 1.0f - std::exp(-twoPi * current[id::satTone] / sampleRate);
    const float b = 0.009f * current[id::satBias];
    const float b0 = b / std::sqrt(b * b + 1.0f);
    auto& driven = lastDriven[static_cast<std::size_t>(c)];
    auto& tone = toneState[static_cast<std::size_t>(c)];
    for (int j = 0; j < n; ++j)
    {
        // The sigmoid at the sample and at the midpoint to the previous one, averaged:
        // a cheap anti-aliasing step. Subtracting b0 keeps silence at zero.
        const float u = x[j] * drive;
        const float m = (driven + u) / 2.0f;
        driven = u;
        const float ub = u + b, mb = m + b;
        const float shaped = ((ub / std::sqrt(ub * ub + 1.0f) + mb / std::sqrt(mb * mb + 1.0f)) / 2.0f - b0) * comp;
        tone += (shaped - tone) * kt;
        x[j] = x[j] + (tone - x[j]) * sat;
    }
}

void Engine::chorus(float* x, int c, const float* phases, int n)
{
    const float sr = sampleRate;
    const float blend = 0.72f * current[id::chorusMix] / 100.0f;
    const float offset = static_cast<float>(c) * current[id::chorusSpread] / 360.0f;
    const float depth = current[id::chorusDepth] * 0.001f * sr;
    const float near = 0.017f * sr, far = 0.028f * sr;
    auto& line = chorusLines[static_cast<std::size_t>(c)];
    for (int j = 0; j < n; ++j)
    {
        const float phase = phases[j] + offset;
        const float r1 = line.read(near + depth * sine(phase));
        const float r2 = line.read(far + depth * sine(phase + 0.37f));
        line.push(x[j]);
        x[j] = x[j] + (0.55f * r1 + 0.45f * r2 - x[j]) * blend;
    }
}

void Engine::flanger(float* x, int c, const float* phases, int n)
{
    const float sr = sampleRate;
    const float blend = 0.54f * current[id::flangerMix] / 100.0f;
    const float offset = 0.22f * static_cast<float>(c); // 79.2 degrees between the channels
    const float excursion = 0.0005f * current[id::flangerDepth];
    const float feedback = 0.01f * current[id::flangerFeedback];
    auto& line = flangerLines[static_cast<std::size_t>(c)];
    for (int j = 0; j < n; ++j)
    {
        const float d = sr * (excursion * (sine(phases[j] + offset) + 1.0f) + 0.00045f) + 1.0f;
        const float r = line.read(d);
        line.push(x[j] + feedback * r);
        x[j] = x[j] + (r - x[j]) * blend;
    }
}

void Engine::hallStage(float* left, float* right, int n)
{
    const float mix = current[id::roomMix] / 100.0f;
    if (mix <= effectOn)
    {
        if (hallActive)
            hall.reset();
        hallActive = false;
        return;
    }
    juce::Reverb::Parameters settings;
    settings.roomSize = 0.12f + 0.0085f * current[id::roomSize];
    settings.damping = 0.0098f * current[id::roomTone];
    settings.wetLevel = 0.38f * mix;
    settings.dryLevel = 0.5f * (1.0f - 0.65f * mix);
    settings.width = current[id::roomWidth] / 100.0f;
    settings.freezeMode = 0.0f;
    hall.setParameters(settings);
    hall.processStereo(left, right, n);
    hallActive = true;
}

Engine::VoiceView Engine::voice(int index) const
{
    const auto& v = voices[static_cast<std::size_t>(std::clamp(index, 0, maxVoices - 1))];
    return {v.active, v.held, v.releasing, v.channel, v.key, v.triggerSlot, v.triggerId};
}

} // namespace nimbra
