/*
 * Turns note, controller and parameter calls into stereo audio. render() splits a block into
 * chunks of at most maxChunk samples; a chunk glides the current values toward their targets, adds
 * up the active voices, moves the slow modulation phases on, and sends the sum through saturation,
 * chorus, flanger, hall, echo and the eight-line space network into a soft limiter. prepare() has
 * to come first, because it sizes the delay lines and derives the rate-dependent coefficients. A
 * voice's per-chunk coefficients are computed by voiceChunk() or, several voices at once, by
 * chunksInLanes(), and the two must stay equal operation for operation. tailSamples keeps the
 * effects running after the last voice until their output has faded.
 */
#include "Engine.h"
#include "EngineExp.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <immintrin.h>
#include <initializer_list>

namespace nimbra
{
namespace
{
namespace id = row; // rows of the sound-parameter vector

constexpr float twoPi = 6.2831853f;

// Four floats processed as one: voices side by side, or lines of the space network. Each
// lane does exactly the arithmetic of the scalar code, so results do not depend on it.
using Floats = float __attribute__((vector_size(16)));
using Ints = std::int32_t __attribute__((vector_size(16)));
using Words = std::uint32_t __attribute__((vector_size(16)));

// The copy lets x sit at any float address. A cast to Floats* would promise 16-byte alignment,
// which pointers such as left + j do not give.
inline Floats load(const float* x)
{
    Floats v;
    std::memcpy(&v, x, sizeof v);
    return v;
}

inline void store(float* x, Floats v)
{
    std::memcpy(x, &v, sizeof v);
}

// Comparing bit patterns instead of values makes a NaN equal to itself and tells 0 from -0, so
// "did this change" has a definite answer for any float.
inline std::uint32_t bits(float x)
{
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
// Compared with mixes already divided by 100, so an effect counts as on above 0.001 percent.
constexpr float effectOn = 0.00001f;

// Output peaks below which a tail counts as silent. The hall's comb filters never settle to
// zero: their denormal guard (+0.1, -0.1) rounds the feedback, which then circulates as a
// noise floor of about 3e-7 at the output. With the hall on, silence is therefore -120 dBFS.
constexpr float silenceLevel = 1e-7f;
// updateTail() uses this level while hallActive is set and silenceLevel otherwise.
constexpr float hallSettlingLevel = 1e-6f;

// Single-cycle tables: 4 spectra x 7 band limits for the nimbra oscillators, and a sine.
// For each band limit the four spectra are interleaved sample by sample, so the two
// spectra a voice morphs between, at both interpolation points, share one cache line.
struct Tables
{
    // The lookups write this length out as 2048 and wrap indices with & 2047, so it must stay a
    // power of two and change together with them.
    static constexpr int length = 2048;
    // With the guard, the neighbour i + 1 of the last element, 2047, can be read without a second
    // wrap.
    static constexpr int stride = length + 1; // the guard element repeats element 0
    static constexpr int spectra = 4;
    // Level m holds 2^m harmonics, so the seven levels run from 1 to 64 harmonics.
    static constexpr int levels = 7;

    // Ordered by level, then sample, then spectrum: 7 x 2049 x 4 floats. The spectrum index moves
    // fastest, so a pointer to one spectrum plus 1 is the same sample of the next.
    std::array<float, levels * stride * spectra> wave{};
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

    // Element i of spectrum s is at [4 i + s] from here.
    const float* waveAt(int spectrum, int level) const
    {
        // Spectrum 1 at level 2 starts at 2 x 2049 x 4 + 1 = 16393. chunksInLanes() computes the
        // same offset by hand, so a new layout has to be made in both places.
        return wave.data() + level * stride * spectra + spectrum;
    }

private:
    // Relative strength of harmonic k, counted from 1; k = 0 would divide by zero. The absolute
    // scale does not matter, because fill() normalises the finished wave.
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
            // Even harmonics stay at 4.5 percent of the odd ones' curve instead of vanishing.
            return (k % 2 == 1 ? 1.0 : 0.045) / std::pow(kd, 0.98);
        default: // hollow choir: two formant humps over a floor
        {
            // a and b are distances from the hump centres, harmonics 4.1 and 9.2, in units of the
            // hump widths. The constant 0.26 keeps harmonics between and beyond the humps audible.
            const double a = (kd - 4.1) / 1.45;
            const double b = (kd - 9.2) / 2.0;
            return (1.5 * std::exp(-a * a) + 0.26 + 0.95 * std::exp(-b * b)) / std::pow(kd, 1.15);
        }
        }
    }

    // Sums the first 2^m harmonics of spectrum s over one cycle, then scales the cycle to a peak
    // of 1. Each band limit is scaled on its own, so a voice that changes level keeps the same
    // peak.
    void fill(int s, int m)
    {
        const double period = 6.2831854820251465;
        const int harmonics = 1 << m;
        // The cycle is kept here first because its peak is known only after the last sample.
        std::array<float, length> w{};
        float peak = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            double sum = 0.0;
            for (int k = 1; k <= harmonics; ++k)
            {
                // The fundamental keeps phase 0, so level 0 is a plain sine; the higher harmonics
                // are shifted by up to 0.22 radians.
                const double phase = k == 1 ? 0.0 : 0.22 * std::sin(1.7 * k);
                sum += amplitude(s, k) * std::sin(i * period * k / 2048.0 + phase);
            }
            w[static_cast<std::size_t>(i)] = static_cast<float>(sum);
            peak = std::max(peak, std::abs(w[static_cast<std::size_t>(i)]));
        }
        // Steps of four from here reach the successive samples of this spectrum and leave the
        // three interleaved with it untouched.
        float* out = wave.data() + m * stride * spectra + s;
        for (int i = 0; i < length; ++i)
            out[i * spectra] = w[static_cast<std::size_t>(i)] / peak;
        out[length * spectra] = out[0];
    }
};

// prepare() calls this before any rendering, so the long harmonic sums do not run inside render();
// later calls return the finished tables.
const Tables& tables()
{
    static const Tables built; // thread-safe one-time construction
    return built;
}

// Lookup in one interleaved spectrum (see Tables::waveAt); any non-negative phase wraps.
inline float wave(const float* t, float phase)
{
    // A phase of 1.25 leaves 0.25, which is position 512 in the table. Dropping the whole cycles
    // first keeps x below 2048.
    const float x = (phase - static_cast<float>(static_cast<int>(phase))) * 2048.0f;
    // The mask keeps the index inside the table whatever int it gets, and i + 1 is then at most
    // 2048, the guard element.
    const int i = static_cast<int>(x) & 2047;
    const float a = t[i * Tables::spectra];
    return a + (t[(i + 1) * Tables::spectra] - a) * (x - static_cast<float>(static_cast<int>(x)));
}

// Modulation sine. Every phase given here is non-negative, so truncation is the floor.
inline float sine(float phase)
{
    // Position 512, a quarter cycle, gives 1; callers add 0.25 to a phase to get the cosine of the
    // same motion.
    const float x = (phase - static_cast<float>(static_cast<int>(phase))) * 2048.0f;
    const int whole = static_cast<int>(x);
    const float fraction = x - static_cast<float>(whole);
    const float* t = tables().sine.data() + (whole & 2047);
    return t[0] + (t[1] - t[0]) * fraction;
}

// Works for negative input too: -0.25 becomes 0.75, where truncation would leave -0.25.
inline float fractional(float x)
{
    return x - std::floor(x);
}

// For a phase that grows in small steps: floor runs only when a cycle is complete. A negative
// phase would pass unchanged.
inline float wrapped(float phase)
{
    return phase >= 1.0f ? phase - std::floor(phase) : phase;
}

inline float unit(float x)
{
    return std::clamp(x, 0.0f, 1.0f);
}

// Passes levels up to 0.78 unchanged and bends the rest toward 0.98, which finite input does not
// exceed: 0.98 gives a = 0.2 and comes out as 0.78 + 0.04 / 0.4 = 0.88. The slope at the knee is 1
// on both sides, so the curve has no corner.
inline float softLimit(float y)
{
    const float magnitude = std::abs(y);
    // Written as a negated test so that a NaN returns unchanged, as the vector form below does.
    if (!(magnitude > 0.78f))
        return y;
    const float a = magnitude - 0.78f;
    return std::copysign(0.78f + 0.2f * a / (a + 0.2f), y);
}

// Same curve for four samples. Both branches are computed in every lane and the comparison picks
// one; near a magnitude of 0.58 the divisor a + 0.2 reaches about zero, but that lane takes y and
// the quotient is dropped.
inline Floats softLimit(Floats y)
{
    const Words magnitudeBits = reinterpret_cast<Words>(y) & 0x7fffffffu;
    const Floats magnitude = reinterpret_cast<Floats>(magnitudeBits);
    const Floats a = magnitude - 0.78f;
    const Floats limited = 0.78f + 0.2f * a / (a + 0.2f);
    // Joins the magnitude bits of the limited value with the sign bit of y, the lane form of
    // std::copysign.
    const Words signed_ =
        (reinterpret_cast<Words>(limited) & 0x7fffffffu) | (reinterpret_cast<Words>(y) & 0x80000000u);
    return magnitude > 0.78f ? reinterpret_cast<Floats>(signed_) : y;
}

// 6.0206 dB is a doubling of amplitude, so 0 dB gives 1 and -6.0206 dB gives 0.5.
inline float decibelGain(float db)
{
    return std::exp2(db / 6.0206f);
}

// NaN is the one value that differs from itself and becomes 0 dB. Without this, a NaN gain would
// stay in trimGain, since smoothing cannot leave NaN.
float safeTrim(float db)
{
    return db == db ? std::clamp(db, -30.0f, 30.0f) : 0.0f;
}
} // namespace

//==============================================================================
void Engine::Delay::size(int n)
{
    // At least two elements, so the two neighbours that read() interpolates between are different
    // ones. This may allocate, and it leaves the line silent.
    buffer.assign(static_cast<std::size_t>(std::max(n, 2)), 0.0f);
    position = 0;
}

// Keeps the length and allocates nothing, so effects can call it while rendering.
void Engine::Delay::clear()
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    position = 0;
}

// position is where the next sample will be written, so a delay of 1 is the newest sample. A delay
// of 2.25 mixes 75 percent of the sample two back with 25 percent of the one three back. ahead
// reads as if that many samples had already been pushed, which lets a caller read a whole chunk
// before writing it.
float Engine::Delay::read(float d, int ahead) const
{
    const int n = length();
    const int i = static_cast<int>(d);
    const float f = d - static_cast<float>(i);
    // One correction in either direction is enough as long as d and ahead stay within the line's
    // length.
    int p = position + ahead - i;
    if (p < 0)
        p += n;
    else if (p >= n)
        p -= n;
    // The next older sample, the one the fraction leans toward.
    const int q = p == 0 ? n - 1 : p - 1;
    const float a = buffer[static_cast<std::size_t>(p)];
    return a + (buffer[static_cast<std::size_t>(q)] - a) * f;
}

// Gives what read(d, j) gives for j from 0 to n - 1. Call it before pushing the chunk, with a
// delay of at least n whole samples; with a shorter one the later reads would reach places the
// chunk has yet to fill.
void Engine::Delay::readBlock(float d, float* out, int n) const
{
    const int size = length();
    const int i = static_cast<int>(d);
    const float f = d - static_cast<float>(i);
    int p = position - i;
    if (p < 0)
        p += size;
    const float* b = buffer.data();
    // p must be at least 1 here because the loop also reads x[-1].
    if (p >= 1 && p + n <= size) // no wrap: a loop the compiler vectorises
    {
        const float* x = b + p;
        for (int j = 0; j < n; ++j)
            out[j] = x[j] + (x[j - 1] - x[j]) * f;
        return;
    }
    // On the path with a wrap, the element just read becomes the older neighbour of the next, so
    // only p has to be checked against the end.
    int q = p == 0 ? size - 1 : p - 1;
    for (int j = 0; j < n; ++j)
    {
        out[j] = b[p] + (b[q] - b[p]) * f;
        q = p;
        if (++p == size)
            p = 0;
    }
}

// Copies the n oldest samples, the ones the next pushBlock() of n overwrites. That makes the
// line's whole length its delay. n must not exceed the length.
void Engine::Delay::frontBlock(float* out, int n) const
{
    // With length 10, position 7 and n = 5, three samples come from places 7 to 9 and two from 0
    // and 1.
    const int first = std::min(n, length() - position);
    std::copy(buffer.begin() + position, buffer.begin() + position + first, out);
    std::copy(buffer.begin(), buffer.begin() + (n - first), out + first);
}

// Writes n samples in order, continuing at the start of the buffer when the end is reached. n must
// not exceed the length, or the second copy would run past the buffer and one subtraction would
// not bring position back.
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
    current = target = lastInput = defaults(); // in range, so their own sanitised values
}

// Allocates the delay lines and ends with reset(), so it cuts off whatever sounds and does not
// belong in the middle of a block. A NaN rate fails the comparison below and becomes 8000 Hz.
void Engine::prepare(double rate, const Vector& vector, float trimDb)
{
    // Builds the tables now rather than at the first note.
    tables();
    // Below 8 kHz the delay taps and fades lose their meaning; far above any real
    // device rate the delay lines would take gigabytes.
    sampleRate = static_cast<float>(rate >= 8000.0 ? std::min(rate, 768000.0) : 8000.0);
    const float sr = sampleRate;

    // Lengths of the eight network lines, in seconds. At 48 kHz the first is 1780.8 samples,
    // rounded to 1781.
    static constexpr std::array<double, 8> lineSeconds{0.0371, 0.0437, 0.0523, 0.0613,
                                                       0.0719, 0.0817, 0.0937, 0.1051};
    for (std::size_t k = 0; k < 8; ++k)
    {
        // Whole samples for the base length. The extra room covers the sway that readNetwork()
        // adds, at most 0.00044 s, plus the interpolation neighbour: at 48 kHz up to 21.1 samples
        // of sway against 40 spare.
        const double samples = std::round(static_cast<double>(sr) * lineSeconds[k]);
        lineLength[k] = static_cast<float>(samples);
        diffusion[k].size(static_cast<int>(samples) + static_cast<int>(0.0005f * sr) + 16);
    }
    // 12 s is the largest echo time that soundRanges lets through; the right line runs at three
    // quarters of it, hence 9 s.
    echoLines[0].size(static_cast<int>(12.0f * sr) + 4);
    echoLines[1].size(static_cast<int>(9.0f * sr) + 4);
    // These two lengths are the all-pass delays themselves, since diffuse() reads the oldest
    // samples. They must be no shorter than a chunk; at 8 kHz the first is 43 samples.
    diffusers[0].size(static_cast<int>(0.0053f * sr) + 1);
    diffusers[1].size(static_cast<int>(0.0091f * sr) + 1);
    preDelayLine.size(static_cast<int>(0.211f * sr) + 4);
    // The farther chorus tap sits at 28 ms plus the depth, which has to fit in these 52 ms.
    for (auto& line : chorusLines)
        line.size(static_cast<int>(0.052f * sr) + 5);
    for (auto& line : flangerLines)
        line.size(static_cast<int>(0.021f * sr) + 5);
    hall.setSampleRate(sr);

    // A factor per sample with a time constant of 2 ms: at 48 kHz a residual falls to 37 percent
    // in 96 samples.
    declickDecay = std::exp(-1.0f / (0.002f * sr));
    // Entry k - 1 is the share of the remaining distance covered in k samples. Two steps of 16
    // land where one of 32 does, so parameter glides keep their 18 ms time constant however the
    // host cuts its blocks. At 48 kHz, 32 samples cover about 3.6 percent.
    for (int k = 1; k <= maxChunk; ++k)
        chunkSmoothing[static_cast<std::size_t>(k - 1)] =
            1.0f - std::exp(-static_cast<float>(k) / (0.018f * sr));
    // Coefficients of one-pole low-passes at 3700 Hz and, below, 115 Hz; effects() subtracts the
    // second to thin out the bass.
    echoFeedbackCoef = 1.0f - std::exp(-twoPi * 3700.0f / sr);
    lowCutCoef = 1.0f - std::exp(-twoPi * 115.0f / sr);
    // Delay times approach their targets with a time constant of 85 ms.
    glideCoef = 1.0f - std::exp(-1.0f / (0.085f * sr));
    // The values cached behind these keys depend on the sample rate. Setting the keys to -1, here
    // and in saturationShape, makes the next chunk compute them again.
    lastDecay = lastDamping = -1.0f;
    saturationShape.input.fill(-1.0f);

    // Current and target start equal, so the first sound does not glide in from older settings.
    target = current = sanitised(vector);
    lastInput = vector;
    lastTrimDb = safeTrim(trimDb);
    trimGain = trimTarget = decibelGain(lastTrimDb);
    prepared = true;
    // Comes last because it derives the echo delays and the pre-delay from current and sampleRate.
    reset();
}

// Silences voices, channels, delay lines and filters without allocating. The sound parameters and
// the trim stay as they are.
void Engine::reset()
{
    for (auto& voice : voices)
        freeSlot(voice);
    channels.fill(ChannelState{});
    smoothedChannels.fill(ChannelState{});
    orbitPhase = tidePhase = 0.0f;
    orbitDisplay.store(0.0f);
    tailSamples = silentSamples = 0;
    // Zero means "not known to be settled", so the next chunk runs the smoothing pass again.
    smoothingSettled = 0;
    noteSerial = 0;

    for (auto& line : diffusion)
        line.clear();
    for (auto* pair : {&echoLines, &diffusers, &chorusLines, &flangerLines})
        for (auto& line : *pair)
            line.clear();
    preDelayLine.clear();
    hall.reset();
    // The memories are already empty, so colourEffects() has nothing left to clear when it next
    // finds these effects off.
    hallActive = chorusActive = flangerActive = saturationActive = false;
    dampState.fill(0.0f);
    toneState.fill(0.0f);
    lastDriven.fill(0.0f);
    echoFeedbackState.fill(0.0f);
    echoLowCutState.fill(0.0f);
    spaceLowCutState = 0.0f;
    chorusPhase = flangerPhase = 0.0f;
    // The delays jump to the current times; with empty lines there is nothing a glide would keep
    // continuous.
    setEchoDelays();
    preDelay = std::max(1.0f, sampleRate * current[id::predelay] * 0.001f);
}

// The right echo takes three quarters of the left one's time: 400 ms at 48 kHz gives 19200 and
// 14400 samples.
void Engine::setEchoDelays()
{
    // Doubles let the tiny glide steps in readEcho() add up at long delays; a float near 500000
    // samples resolves only 1/32 of a sample.
    const double e = static_cast<double>(current[id::echoTime]) * sampleRate * 0.001;
    echoDelay = {e, 0.75 * e};
}

namespace
{
// Each row's range and fallback as plain arrays, so that sanitising runs as one vector loop.
struct Ranges
{
    Vector low{}, high{}, fallback{};
};

constexpr Ranges soundRanges = []
{
    Ranges r;
    for (std::size_t i = 0; i < numSounds; ++i)
    {
        // The echo time also carries clocked times, which the lines hold up to 12 s.
        r.low[i] = i == row::echoTime ? 1.0f : specs[i].min;
        r.high[i] = i == row::echoTime ? 12000.0f : specs[i].max;
        r.fallback[i] = specs[i].defaultValue;
    }
    return r;
}();
} // namespace

// Brings each row into its range. The modulation and filter formulas divide by rows such as rise,
// fall, period and decay without a check, so they depend on the ranges applied here.
Vector Engine::sanitised(const Vector& vector)
{
    // std::clamp inside the range, the fallback for NaN (which fails both comparisons and
    // every ordering); for four rows at a time or one.
    const auto safe = [](auto x, auto low, auto high, auto fallback)
    {
        const auto clamped = x < low ? low : (high < x ? high : x);
        // This is false for NaN alone. The single | serves both a bool and a vector of lane masks,
        // so one lambda covers both loops. Infinities are ordered and end up at the nearer limit.
        return (x < low) | (x >= low) ? clamped : fallback;
    };
    const auto& r = soundRanges;
    Vector out{};
    std::size_t i = 0;
    for (; i + 4 <= numSounds; i += 4)
        store(out.data() + i, safe(load(vector.data() + i), load(r.low.data() + i), load(r.high.data() + i),
                                   load(r.fallback.data() + i)));
    // The rows left over when numSounds is not a multiple of four.
    for (; i < numSounds; ++i)
        out[i] = safe(vector[i], r.low[i], r.high[i], r.fallback[i]);
    return out;
}

// Can be called as often as wanted: unchanged input costs a comparison or two. The comparison is
// by bytes, so a NaN sent again counts as the same input. Sound values and trim are not applied
// here but approached by smooth().
void Engine::parameters(const Vector& vector, float trimDb)
{
    // The target is the sanitised last input: the same input gives it again.
    if (std::memcmp(vector.data(), lastInput.data(), sizeof vector) != 0)
    {
        lastInput = vector;
        const Vector next = sanitised(vector);
        // Different inputs can sanitise to one target, such as two values above a row's maximum;
        // then the smoothing pass has nothing new to do.
        if (std::memcmp(next.data(), target.data(), sizeof next) != 0)
            smoothingSettled = 0;
        target = next;
    }
    // With no tail left the echo lines hold nothing audible, so a new echo time takes effect at
    // once. Gliding instead would bend the pitch of the first echoes of the next note.
    if (tailSamples == 0)
    {
        current[id::echoTime] = target[id::echoTime];
        setEchoDelays();
    }
    const float trim = safeTrim(trimDb);
    // safeTrim() has removed NaN, which would otherwise differ from itself and restart the
    // smoothing at each call.
    if (trim != lastTrimDb)
    {
        lastTrimDb = trim;
        trimTarget = decibelGain(trim);
        smoothingSettled = 0;
    }
}

//==============================================================================
void Engine::freeSlot(Voice& voice)
{
    // Replaces the whole record, including lastOut, so the next note in this slot gets no declick
    // residual.
    voice = Voice{};
    soundingStale = true;
}

// Picks a slot and changes nothing; noteOn() overwrites it. The first free slot wins, so voices
// are stolen only when all are active.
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
        // When the two differ, the releasing one wins, so a held voice cannot displace a releasing
        // candidate.
        if (v.releasing != c.releasing)
        {
            if (v.releasing)
                candidate = i;
        }
        else if (v.releasing)
        {
            // Loudness here is envelope level times velocity gain, so a soft note early in its
            // release can go before a loud one further along. The strict comparison keeps the
            // earlier slot on ties.
            if (v.level * v.velocityGain < c.level * c.velocityGain)
                candidate = i;
        }
        else if (v.serial < c.serial)
            candidate = i;
    }
    return candidate;
}

// Starts one voice in a free or stolen slot. Bad channels and keys are ignored. triggerSlot and
// triggerId are only stored, so that releaseTrigger() can find this very note again.
void Engine::noteOn(int channel, int key, float velocity, int triggerSlot, unsigned long long triggerId)
{
    if (!validChannel(channel) || key < 0 || key > 127)
        return;
    // A note-on with velocity 0 is a note-off by MIDI convention. The negated test sends a NaN the
    // same way.
    if (!(velocity > 0.0f))
    {
        noteOff(channel, key);
        return;
    }
    velocity = std::min(velocity, 1.0f);
    const float frequency = keyHz[static_cast<std::size_t>(key)];
    // A key without a positive frequency starts nothing, and this is checked before a slot is
    // taken, so no sounding voice is lost to it.
    if (!(frequency > 0.0f))
        return;

    // A note on a channel of its own starts from the bend, pressure and timbre sent for it, not
    // from a glide away from the previous note's.
    const auto c = static_cast<std::size_t>(channel);
    // While another note is held or sustained on the channel, a jump of its bend or pressure would
    // be heard in that note, so the values keep gliding then.
    if (routes.channels[c].perNote && !holdsNotes(channel))
    {
        const bool pedal = smoothedChannels[c].pedal;
        smoothedChannels[c] = channels[c];
        smoothedChannels[c].pedal = pedal;
    }

    Voice& v = voices[static_cast<std::size_t>(slotForNewNote())];
    // Must be read before the slot is overwritten. A slot emptied by freeSlot() or by all sound
    // off supplies a cleared value here.
    const auto residual = v.lastOut;
    v = Voice{};
    v.active = v.held = true;
    v.channel = channel;
    v.key = key;
    v.triggerSlot = triggerSlot;
    v.triggerId = triggerId;
    // Grows with each note, so a smaller serial means an older voice; stealing and noteOff() both
    // rely on that order.
    v.serial = ++noteSerial;
    v.frequency = frequency;
    // Velocity 1 gives 1, velocity 0.5 gives 0.58, and the softest notes still keep about 0.16.
    v.velocityGain = 0.84f * velocity + 0.16f;
    // Gives each note its own place in the slow waves: serial 1 on key 60 gives 0.167 + 8.22, so
    // 0.387. The remainder by 97 keeps the number small enough for a float to hold its fraction
    // well.
    v.lfoOffset = fractional(static_cast<float>(v.serial % 97) * 0.167f + static_cast<float>(key) * 0.137f);
    v.phaseA = v.lfoOffset;
    v.phaseB = v.lfoOffset * 0.73f;
    v.phaseFoundation = 0.0f;
    v.phaseCorona = 0.39f;
    v.phaseCoronaUpper = 0.17f;
    // Unsigned arithmetic wraps by definition. Since reset() restarts noteSerial, the same notes
    // played after it get the same seeds.
    v.noiseSeed = static_cast<std::uint32_t>(key) + static_cast<std::uint32_t>(v.serial) * 2654435769u;
    v.declick = residual; // the stolen voice fades out over about 2 ms instead of clicking
    soundingStale = true;
}

// Voices in release do not count, even though they still sound.
bool Engine::holdsNotes(int channel) const
{
    return std::any_of(voices.begin(), voices.end(),
                       [channel](const Voice& v)
                       { return v.active && (v.held || v.sustained) && v.channel == channel; });
}

// Moves a held voice to exactly one of sustained or releasing. It reads the pedal from channels,
// where controller() has just written it, not from the smoothed copy that lags until the next
// chunk.
void Engine::release(Voice& voice)
{
    const bool pedal = channels[static_cast<std::size_t>(voice.channel)].pedal;
    voice.held = false;
    voice.sustained = pedal;
    voice.releasing = !pedal;
    soundingStale = true;
}

// One note-off ends one note: if key 60 was struck twice on a channel, the older voice goes first
// and the second needs its own note-off.
void Engine::noteOff(int channel, int key)
{
    Voice* oldest = nullptr;
    for (auto& v : voices)
        if (v.active && v.held && v.channel == channel && v.key == key &&
            (!oldest || v.serial < oldest->serial))
            oldest = &v;
    if (oldest)
        release(*oldest);
}

// Matches the id as well as the slot, so a late release for an earlier use of the slot leaves a
// newer note alone. Unlike noteOff(), it releases all voices that match.
void Engine::releaseTrigger(int channel, int triggerSlot, unsigned long long triggerId)
{
    for (auto& v : voices)
        if (v.active && v.held && v.channel == channel && v.triggerSlot == triggerSlot &&
            v.triggerId == triggerId)
            release(v);
}

// Voices whose key is still down have held set rather than sustained, so lifting the pedal does
// not end them.
void Engine::releaseSustained(int channel)
{
    for (auto& v : voices)
        if (v.active && v.channel == channel && v.sustained)
        {
            v.sustained = false;
            v.releasing = true;
            soundingStale = true;
        }
}

// Values are clamped to 0..127 and scaled to 0..1. Apart from the pedal they go to channels and
// are approached by smooth(), so a coarse controller step does not click.
void Engine::controller(int channel, int number, int value)
{
    if (!validChannel(channel))
        return;
    // The smoothing pass would skip the new value if this still held the last settled length.
    smoothingSettled = 0;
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
        // MIDI convention: 64 and above is pedal down.
        state.pedal = value >= 64;
        if (!state.pedal)
            releaseSustained(channel);
        break;
    case 120: // all sound off: silent at once, no declick residual left in the slot
        for (auto& v : voices)
            if (v.active && v.channel == channel)
            {
                // The slot is free from here on but keeps its old fields. lastOut has to be
                // cleared, because noteOn() takes its residual from whichever slot it gets, free
                // ones included.
                v.active = v.held = v.sustained = false;
                v.releasing = true;
                v.lastOut = {};
                soundingStale = true;
            }
        break;
    case 121:
        state.pedal = false;
        releaseSustained(channel);
        state.pitchBend = state.modWheel = state.channelPressure = state.timbre = 0.0f;
        // Expression multiplies the gain, so its neutral value is 1, not 0.
        state.expression = 1.0f;
        break;
    case 123: // all notes off; voices already releasing keep falling
        for (auto& v : voices)
            if (v.active && v.channel == channel && !v.releasing)
            {
                // As with single note-offs, a pressed pedal turns these voices into sustained ones
                // instead of ending them.
                v.held = false;
                v.sustained = state.pedal;
                v.releasing = !state.pedal;
                soundingStale = true;
            }
        break;
    default:
        break;
    }
}

// Takes the 14-bit MIDI value with its centre at 8192: 0 gives -1, 8192 gives 0 and 16383 gives
// just under 1. The range in semitones is applied later, in bendOctaves().
void Engine::bend(int channel, int value)
{
    if (!validChannel(channel))
        return;
    channels[static_cast<std::size_t>(channel)].pitchBend =
        static_cast<float>(std::clamp(value, 0, 16383) - 8192) / 8192.0f;
    smoothingSettled = 0;
}

// A NaN must not get in: the smoothed value would turn NaN and stay so through later good values,
// because each step starts from the previous result.
void Engine::pressure(int channel, float amount)
{
    if (!validChannel(channel))
        return;
    channels[static_cast<std::size_t>(channel)].channelPressure = amount == amount ? unit(amount) : 0.0f;
    smoothingSettled = 0;
}

// Checks ranges and masters once, so that bendOctaves() and chunksInLanes() can index with them
// unchecked. A NaN range becomes two semitones and an invalid master becomes -1, "none".
void Engine::route(const ExpressionRoutes& newRoutes)
{
    routes = newRoutes;
    for (auto& channel : routes.channels)
    {
        const float semitones = channel.semitones;
        channel.semitones = semitones == semitones ? std::clamp(semitones, 0.0f, MpeZones::maxRange) : 2.0f;
        if (!validChannel(channel.master))
            channel.master = -1;
    }
}

// Signed, unlike pressure: 0 is neutral, and negative values move the spectrum or the cutoff down.
void Engine::timbre(int channel, float amount)
{
    if (!validChannel(channel))
        return;
    channels[static_cast<std::size_t>(channel)].timbre =
        amount == amount ? std::clamp(amount, -1.0f, 1.0f) : 0.0f;
    smoothingSettled = 0;
}

// Counts again only after a change. Code that alters active, held, sustained or channel-wide note
// states has to set soundingStale, or this keeps returning the old answer.
Engine::Sounding Engine::sounding() const
{
    if (soundingStale)
    {
        lastSounding = countSounding();
        soundingStale = false;
    }
    return lastSounding;
}

// The voice count includes releasing voices, while the key set holds only held and sustained ones,
// so the count can be above zero with no keys set. Key 70 is bit 6 of the high word; two voices on
// one key share a bit.
Engine::Sounding Engine::countSounding() const
{
    Sounding result;
    for (const auto& v : voices)
        if (v.active)
        {
            ++result.voices;
            if (v.held || v.sustained)
                (v.key < 64 ? result.keys.lo : result.keys.hi) |= std::uint64_t{1} << (v.key % 64);
        }
    return result;
}

discovery::KeySet Engine::soundingKeys() const
{
    return sounding().keys;
}

int Engine::voicesInUse() const
{
    return sounding().voices;
}

bool Engine::anyVoiceActive() const
{
    return std::any_of(voices.begin(), voices.end(), [](const Voice& v) { return v.active; });
}

//==============================================================================
void Engine::render(float* left, float* right, int samples)
{
    // Nothing is written for an empty block; otherwise both buffers are overwritten, not added to.
    if (samples <= 0)
        return;
    // With no voices, no tail and settled parameters, a chunk could produce only zeros, so the
    // whole block is filled directly.
    if (resting(samples))
    {
        std::fill(left, left + samples, 0.0f);
        std::fill(right, right + samples, 0.0f);
        return;
    }
    // Decaying filters and tails run down into denormal numbers, which slow x86 arithmetic badly;
    // they are treated as zero until this scope ends.
    const juce::ScopedNoDenormals noDenormals;
    for (int done = 0; done < samples; done += maxChunk)
        chunk(left + done, right + done, std::min(maxChunk, samples - done));
}

// The order matters: voices and effects read the smoothed values, voices add into cleared buffers,
// and the phases move on only after the voices have used them. updateTail() judges the finished
// output, so it comes last.
void Engine::chunk(float* left, float* right, int n)
{
    std::fill(left, left + n, 0.0f);
    std::fill(right, right + n, 0.0f);
    smooth(n);
    // Checked after smoothing, so parameters still reach their targets during silence and the next
    // note starts from them. The buffers are already zero.
    if (idle())
        return;

    const bool voicesSounded = renderVoices(left, right, n);
    advanceModulation(n);
    effects(left, right, n);
    updateTail(left, right, n, voicesSounded);
}

void Engine::smooth(int n)
{
    // A pass that moves nothing with this factor moves nothing with any smaller one either:
    // the step (t - x) * a shrinks with a and rounding is monotonic, so x + step rounds to x.
    if (n <= smoothingSettled)
        return;
    // The factor for exactly this chunk length; n must lie between 1 and maxChunk.
    const float a = chunkSmoothing[static_cast<std::size_t>(n - 1)];
    // Collects the changed bits of all values. It stays 0 only if not a single one moved, and
    // needs no branch per value.
    std::uint32_t moved = 0;
    const auto approach = [a, &moved](float& x, float t)
    {
        const float next = x + (t - x) * a;
        moved |= bits(next) ^ bits(x);
        x = next;
    };
    for (std::size_t i = 0; i < numSounds; ++i)
        approach(current[i], target[i]);
    approach(trimGain, trimTarget);
    for (std::size_t c = 0; c < numChannels; ++c)
    {
        auto& s = smoothedChannels[c];
        const auto& t = channels[c];
        approach(s.pitchBend, t.pitchBend);
        approach(s.modWheel, t.modWheel);
        approach(s.channelPressure, t.channelPressure);
        approach(s.expression, t.expression);
        approach(s.timbre, t.timbre);
        s.pedal = t.pedal;
    }
    // Remembers the longest length that changed nothing. Setters put it back to 0 when they move a
    // target.
    if (moved == 0)
        smoothingSettled = n;
}

bool Engine::idle() const
{
    return tailSamples == 0 && !anyVoiceActive();
}

// No chunk of the block is longer than the smaller of samples and maxChunk, so if that length is
// settled, the shorter ones are too.
bool Engine::resting(int samples) const
{
    return !prepared || (idle() && std::min(samples, maxChunk) <= smoothingSettled);
}

// While voices sound, the tail is refilled to its maximum; after that it counts down and ends
// early once the output has been quiet long enough.
void Engine::updateTail(const float* left, const float* right, int n, bool voicesSounded)
{
    const float sr = sampleRate;
    const float echoMs = target[id::echoTime];
    if (voicesSounded)
    {
        // In seconds: 94, or 75 echo periods if that is longer. An echo time of 2000 ms gives
        // 0.075 x 2000 = 150 s.
        tailSamples = static_cast<std::int64_t>(sr * std::max(94.0f, 0.075f * echoMs));
        silentSamples = 0;
        return;
    }
    tailSamples = std::max<std::int64_t>(0, tailSamples - n);
    float peak = 0.0f;
    for (int j = 0; j < n; ++j)
        peak = std::max(peak, std::max(std::abs(left[j]), std::abs(right[j])));
    // One loud sample in the chunk starts the silent run again from zero.
    if (peak >= (hallActive ? hallSettlingLevel : silenceLevel))
        silentSamples = 0;
    else
        silentSamples += n;
    // The gap between two echoes is silent too, so the run has to outlast the echo delay. The
    // larger of the target and the delay still gliding is taken, since either may be the longer.
    const auto echoSamples = std::max(static_cast<double>(sr * echoMs * 0.001f), echoDelay[0]);
    // At 48 kHz an echo of 1 s needs 1.2 s and gets the minimum of 1.6 s, 76800 samples; an echo
    // of 3 s needs 3.2 s, 153600 samples.
    const auto limit = static_cast<std::int64_t>(std::max(0.2 * sr + echoSamples, 1.6 * sr));
    if (silentSamples > limit)
        tailSamples = 0;
}

//==============================================================================
Engine::Modulation Engine::modulation()
{
    // These values are the same for all voices, so they are computed once per chunk.
    const float sr = sampleRate;
    Modulation mod{};
    // A linear step per sample that covers 0 to 1 in the rise time.
    mod.riseStep = 1.0f / (current[id::rise] * sr);
    // -6.907755 is the natural logarithm of 0.001, so the level falls by 60 dB over the fall time:
    // with 2 s at 48 kHz, after 96000 multiplications.
    mod.fallFactor = std::exp(-6.907755f / (current[id::fall] * sr));
    mod.bloomStep = 1.0f / (current[id::bloom] * sr);
    mod.spectrum = current[id::spectrum];
    mod.drift = current[id::drift];
    if (current[id::orbitDepth] > 0.0001f)
    {
        // Circle the spectrum/drift point, scaled so the path never leaves 0..100 %.
        const float d = current[id::orbitDepth] / 100.0f;
        const float u = sine(orbitPhase);
        // A quarter cycle ahead of u, so the pair (u, v) runs round a circle.
        const float v = sine(orbitPhase + 0.25f);
        const float s = mod.spectrum / 100.0f;
        const float r = mod.drift / 100.0f;
        // Each direction is scaled by the room left on that side. At spectrum 20 and full depth, u
        // = 1 adds 80 and reaches 100, while u = -1 takes away 20 and reaches 0.
        mod.spectrum = 100.0f * (s + d * u * (u < 0.0f ? s : 1.0f - s));
        mod.drift = 100.0f * (r + d * v * (v < 0.0f ? r : 1.0f - r));
        // Relaxed order is enough for a single number that no other data is published with.
        orbitDisplay.store(orbitPhase, std::memory_order_relaxed);
    }
    return mod;
}

// The channel's bend in its range and its master's in the master's; in the default route (two
// semitones, no master) exactly bend / 6 octaves, since doubling and halving are exact.
float Engine::bendOctaves(int channel) const
{
    const auto& route = routes.channels[static_cast<std::size_t>(channel)];
    float octaves = smoothedChannels[static_cast<std::size_t>(channel)].pitchBend * route.semitones / 12.0f;
    // Both bends add up in octaves: half a bend in a 48-semitone range is 2 octaves, and a full
    // master bend of 2 semitones adds a sixth. route() has made sure that a master of 0 or more is
    // a valid channel.
    if (route.master >= 0)
    {
        const auto m = static_cast<std::size_t>(route.master);
        octaves += smoothedChannels[m].pitchBend * routes.channels[m].semitones / 12.0f;
    }
    return octaves;
}

// Works out what the voice kernel keeps fixed for one chunk: oscillator steps, table, filter
// coefficient and gains. A change to a formula or to its order of operations belongs in
// chunksInLanes() too, or a note would sound different depending on how many play with it.
Engine::VoiceChunk Engine::voiceChunk(const Voice& v, const Modulation& mod) const
{
    const float sr = sampleRate;
    const auto& ch = smoothedChannels[static_cast<std::size_t>(v.channel)];
    VoiceChunk c{};

    // The note's own offset keeps voices from drifting in step. The phases and offsets are
    // non-negative, as sine() needs.
    const float w1 = sine(orbitPhase + v.lfoOffset);
    const float w2 = sine(tidePhase + 0.37f + 0.79f * v.lfoOffset);
    const float motion = std::min(0.48f * ch.modWheel + mod.drift / 100.0f, 1.3f);
    float f = v.frequency;
    // Without a bend the key's frequency is used untouched and the exponential is saved.
    if (const float octaves = bendOctaves(v.channel); octaves != 0.0f)
        f *= std::exp2(octaves);
    const float timbre = ch.timbre;
    const float spectrumShift = routes.timbre == TimbreTarget::spectrum ? timbreSpectrumSpan * timbre : 0.0f;
    const float cutoffShift = routes.timbre == TimbreTarget::cutoff ? timbreCutoffOctaves * timbre : 0.0f;
    const float detune = current[id::detune];
    // Cents become octaves by dividing by 1200. A detune of 12 sets the two oscillators 6 cents
    // below and 6 above, and motion adds its slow drift to each.
    const float fA = f * std::exp2((7.0f * motion * w1 - detune / 2.0f) / 1200.0f);
    const float fB = f * std::exp2((9.0f * motion * w2 + detune / 2.0f) / 1200.0f);

    // Place on the line through the four spectra, 0 to 3. A spectrum of 50 alone gives 1.5, which
    // is table 1 with morph 0.5.
    const float pos = std::clamp(0.45f * ch.channelPressure + motion * (0.63f * w1 + 0.25f * w2) +
                                     0.03f * mod.spectrum + spectrumShift,
                                 0.0f, 3.0f);
    // Capped at 2 because the kernel also reads the next spectrum. The far end, 3, becomes table 2
    // with morph 1.
    const int i0 = std::min(static_cast<int>(pos), 2);
    c.morph = pos - static_cast<float>(i0);

    const float fmax = std::max(fA, fB);
    // Finds the richest level whose top harmonic stays below 0.46 of the sample rate. At 48 kHz
    // the limit is 22080 Hz: for 440 Hz, 64 harmonics reach 28160, but 32 reach 14080, so level 5.
    // If none fits, level 0 with its single harmonic remains.
    int level = 0;
    for (int m = 6; m > 0; --m)
        if (static_cast<float>(1 << m) * fmax < 0.46f * sr)
        {
            level = m;
            break;
        }
    c.table = tables().waveAt(i0, level);

    const float fCorona = current[id::haloTune] * f;
    float fc = current[id::cutoff] * std::exp2(0.7f * ch.modWheel + 1.8f * ch.channelPressure +
                                               current[id::sweep] * w1 + cutoffShift);
    // Sweep, pressure and modulation can push the cutoff far out; it is held between 35 Hz and
    // 0.43 of the sample rate.
    fc = fc < 35.0f ? 35.0f : std::min(fc, 0.43f * sr);
    c.k = 1.0f - std::exp(-twoPi * fc / sr);

    // Steps are in cycles per sample. The foundation divides by twice the rate and so sounds an
    // octave below the key.
    c.incA = fA / sr;
    c.incB = fB / sr;
    c.incF = f / (2.0f * sr);
    c.incC = fCorona / sr;
    c.incU = 1.503f * c.incC;
    // Each layer fades out between 0.44 and 0.48 of the sample rate instead of aliasing.
    const float fadeF = unit(25.0f * (0.48f - c.incF));
    // 0.44 gives 1, 0.46 gives 0.5 and 0.48 gives 0.
    const float fadeC = unit(25.0f * (0.48f - c.incC));
    const float fadeU = unit(25.0f * (0.48f - c.incU));
    // Uses the higher of the two detuned pitches, so both oscillators fade together and before
    // either gets too high.
    const float fadeN = unit(25.0f * (0.48f - fmax / sr));
    c.gF = 0.008f * current[id::foundation] * fadeF;
    c.gN = 0.0067f * current[id::cloud] * fadeN;
    c.gC = 0.0055f * current[id::halo] * fadeC;
    c.gU = 0.34f * fadeU;
    c.gS = 0.00052f * current[id::air];
    const float pan = 0.0026f * current[id::wander] * w2;
    // Tide only lowers the gain: at w2 = 1 nothing is taken away, and at w2 = -1 a tide of 50
    // leaves 1 - 0.0048 x 50 x 2 = 0.52.
    c.gain = 0.26f * v.velocityGain * ch.expression * (1.0f - 0.0048f * current[id::tide] * (1.0f - w2));
    // pan moves level between nearA and farA while their sum stays 1.
    c.nearA = 0.75f + pan;
    c.farA = 0.25f - pan;
    c.coronaLeft = 0.87f - pan;
    c.coronaRight = 0.87f + pan;
    c.noiseRight = 0.48f * c.gS;
    return c;
}

namespace
{
// What the chorus and flanger read in a chunk, for the scalar code and the vector kernels.
struct ChorusShape
{
    // offset is in cycles of the modulation; near, far and depth are in samples.
    float offset, near, far, depth;
};

struct FlangerShape
{
    // excursion is in seconds, offset in cycles. delay() takes a float or a vector, so the scalar
    // rest and the kernels share one formula.
    float offset, sr, excursion;
    template <typename T>
    T delay(T wave) const
    {
        // The wave's -1 to 1 becomes 0 to 2 excursions on top of 0.45 ms and one sample. The
        // shortest delay is 22.6 samples at 48 kHz and 4.6 at 8 kHz.
        return sr * (excursion * (wave + 1.0f) + 0.00045f) + 1.0f;
    }
};

// The voice kernel three times: four voices per 128-bit vector for any x86-64 processor; and
// where AVX2 is present, eight per 256-bit vector, or four per 128-bit vector for what is
// left over, with hardware gathers.
namespace baseline
{
// The included kernel source takes its lane count from this name, so it has to be declared before
// the include.
constexpr int width = 4;
#include "VoiceLanes.inc"

// Fetches the lanes one by one, because x86-64 without AVX2 has no gather instruction.
inline Floats gather(const float* base, Ints at)
{
    Floats x;
    for (int l = 0; l < width; ++l)
        x[l] = base[at[l]];
    return x;
}
#include "EffectLanes.inc"
} // namespace baseline

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace wide
{
constexpr int width = 8;
#include "VoiceLanes.inc"

inline Floats gather(const float* base, Ints at)
{
    // The indices count floats; the scale of 4 turns them into byte offsets.
    return reinterpret_cast<Floats>(_mm256_i32gather_ps(base, reinterpret_cast<__m256i>(at), 4));
}
} // namespace wide

// Four voices per 128-bit vector with AVX2 gathers: what a wide group would leave half empty.
namespace narrow
{
// This namespace also gets the effect kernels, so chorus and flanger run four samples at a time
// with AVX2 as well as without.
constexpr int width = 4;
#include "VoiceLanes.inc"

inline Floats gather(const float* base, Ints at)
{
    return reinterpret_cast<Floats>(_mm_i32gather_ps(base, reinterpret_cast<__m128i>(at), 4));
}
#include "EffectLanes.inc"
} // namespace narrow
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
} // namespace

// voiceChunk for eight voices side by side: every lane does the scalar code's operations in
// its order, with the scalar code's forms of std::min, std::max and std::clamp (which keep a
// NaN where the scalar code keeps it) and exactExp in place of std::exp2 and std::exp.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif
namespace coefficients
{
using Floats = float __attribute__((vector_size(32)));
using Ints = std::int32_t __attribute__((vector_size(32)));

inline Floats broadcast(float x)
{
    return Floats{} + x;
}

// std::min(a, b), std::max(a, b) and std::clamp(x, lo, hi) lane by lane.
inline Floats lesser(Floats a, Floats b)
{
    return b < a ? b : a;
}

inline Floats greater(Floats a, Floats b)
{
    return a < b ? b : a;
}

inline Floats clamped(Floats x, float lo, float hi)
{
    return x < lo ? broadcast(lo) : lesser(x, broadcast(hi));
}

inline Floats exp2(Floats x)
{
    return reinterpret_cast<Floats>(exactExp::exp2(reinterpret_cast<__m256>(x)));
}

inline Floats exp(Floats x)
{
    return reinterpret_cast<Floats>(exactExp::exp(reinterpret_cast<__m256>(x)));
}

inline Floats gather(const float* base, Ints at)
{
    return reinterpret_cast<Floats>(_mm256_i32gather_ps(base, reinterpret_cast<__m256i>(at), 4));
}

inline Ints gather(const std::int32_t* base, Ints at)
{
    return reinterpret_cast<Ints>(
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), reinterpret_cast<__m256i>(at), 4));
}

// One member of the records at base[at[l]], lane by lane; records hold only 4-byte words.
template <typename Record, typename Member>
inline auto gather(const Record* base, Member Record::*member, Ints at)
{
    // The gather steps in 4-byte words, so a record index is multiplied by the record's size in
    // words: index 3 of a 20-byte record is 15 words past the first record's member.
    static_assert(sizeof(Record) % 4 == 0 && sizeof(Member) == 4);
    return gather(&(base->*member), at * static_cast<std::int32_t>(sizeof(Record) / 4));
}

inline bool any(Ints mask)
{
    const auto m = reinterpret_cast<__m256i>(mask);
    // The test instruction answers 1 when no bit at all is set, hence the negation.
    return !_mm256_testz_si256(m, m);
}

// Offsets of members that follow each other with nothing between.
constexpr bool adjacent(std::initializer_list<std::size_t> offsets)
{
    // Offsets 8, 12, 16 pass; 8, 16 fail, because 12 was expected after 8.
    std::size_t next = *offsets.begin();
    for (const std::size_t at : offsets)
    {
        if (at != next)
            return false;
        next = at + sizeof(float);
    }
    return true;
}

// sine() lane by lane.
inline Floats sine(Floats phase)
{
    // Converting to integers and back truncates as the scalar casts do, so a lane gets the same
    // result as sine().
    const Floats x =
        (phase - __builtin_convertvector(__builtin_convertvector(phase, Ints), Floats)) * 2048.0f;
    const Ints whole = __builtin_convertvector(x, Ints);
    const Floats fraction = x - __builtin_convertvector(whole, Floats);
    const float* t = tables().sine.data();
    const Ints at = whole & 2047;
    const Floats t0 = gather(t, at);
    return t0 + (gather(t, at + 1) - t0) * fraction;
}
} // namespace coefficients

// Computes eight lanes whatever the width and stores the first `width` of them. The group pointers
// must point into voices, because their slot numbers come from pointer differences. Runs with AVX2
// and FMA instructions, so callers check wideCoefficients first.
void Engine::chunksInLanes(Voice* const* group, int count, const Modulation& mod, VoiceChunk* chunks,
                           int width) const
{
    using namespace coefficients;
    using Floats = coefficients::Floats;
    using Ints = coefficients::Ints;
    // Lanes past `count` read voice 0 and are overwritten with silent ones at the end.
    Ints slot{};
    for (int l = 0; l < count; ++l)
        slot[l] = static_cast<std::int32_t>(group[l] - voices.data());
    const Voice* pool = voices.data();
    const Floats lfoOffset = gather(pool, &Voice::lfoOffset, slot);
    const Floats frequency = gather(pool, &Voice::frequency, slot);
    const Floats velocityGain = gather(pool, &Voice::velocityGain, slot);
    const Ints channel = gather(pool, &Voice::channel, slot);
    const ChannelState* state = smoothedChannels.data();
    const Floats modWheel = gather(state, &ChannelState::modWheel, channel);
    const Floats channelPressure = gather(state, &ChannelState::channelPressure, channel);
    const Floats timbre = gather(state, &ChannelState::timbre, channel);
    const Floats expression = gather(state, &ChannelState::expression, channel);

    // bendOctaves() lane by lane.
    const BendRoute* route = routes.channels.data();
    Floats octaves = gather(state, &ChannelState::pitchBend, channel) *
                     gather(route, &BendRoute::semitones, channel) / 12.0f;
    const Ints master = gather(route, &BendRoute::master, channel);
    const Ints hasMaster = master >= 0;
    // Most of this block is wasted if no channel has a master, so it is entered only when a lane
    // needs it.
    if (any(hasMaster))
    {
        // The mask is all ones or zero, so -1 becomes 0. Lanes without a master then read a valid
        // channel, and the select below ignores what they got.
        const Ints m = hasMaster & master;
        const Floats bend =
            gather(state, &ChannelState::pitchBend, m) * gather(route, &BendRoute::semitones, m) / 12.0f;
        octaves = hasMaster ? octaves + bend : octaves;
    }
    const float sr = sampleRate;

    const Floats w1 = sine(orbitPhase + lfoOffset);
    const Floats w2 = sine(tidePhase + 0.37f + 0.79f * lfoOffset);
    const Floats motion = lesser(0.48f * modWheel + mod.drift / 100.0f, broadcast(1.3f));
    const Ints bent = octaves != 0.0f;
    // Lanes without a bend keep their frequency untouched, as in the scalar code, even when a
    // neighbour is bent.
    const Floats f = any(bent) ? (bent ? frequency * exp2(octaves) : frequency) : frequency;
    const Floats spectrumShift =
        routes.timbre == TimbreTarget::spectrum ? timbreSpectrumSpan * timbre : Floats{};
    const Floats cutoffShift =
        routes.timbre == TimbreTarget::cutoff ? timbreCutoffOctaves * timbre : Floats{};
    const float detune = current[id::detune];
    const Floats fA = f * exp2((7.0f * motion * w1 - detune / 2.0f) / 1200.0f);
    const Floats fB = f * exp2((9.0f * motion * w2 + detune / 2.0f) / 1200.0f);

    const Floats pos = clamped(0.45f * channelPressure + motion * (0.63f * w1 + 0.25f * w2) +
                                   0.03f * mod.spectrum + spectrumShift,
                               0.0f, 3.0f);
    const Ints truncated = __builtin_convertvector(pos, Ints);
    const Ints i0 = 2 < truncated ? Ints{} + 2 : truncated;
    const Floats morph = pos - __builtin_convertvector(i0, Floats);

    const Floats fmax = greater(fA, fB);
    Ints level{};
    for (int m = 1; m <= 6; ++m) // the highest band limit that fits, as the scalar search finds it
        level = static_cast<float>(1 << m) * fmax < 0.46f * sr ? Ints{} + m : level;
    // The offset from the start of the wave table in floats, the same sum as in Tables::waveAt():
    // a level is 2049 x 4 = 8196 floats.
    const Ints table = level * (Tables::stride * Tables::spectra) + i0;

    const Floats fCorona = current[id::haloTune] * f;
    Floats fc = current[id::cutoff] *
                exp2(0.7f * modWheel + 1.8f * channelPressure + current[id::sweep] * w1 + cutoffShift);
    fc = fc < 35.0f ? broadcast(35.0f) : lesser(fc, broadcast(0.43f * sr));
    const Floats k = 1.0f - exp(-twoPi * fc / sr);

    const Floats incA = fA / sr, incB = fB / sr, incF = f / (2.0f * sr), incC = fCorona / sr;
    const Floats incU = 1.503f * incC;
    const Floats fadeF = clamped(25.0f * (0.48f - incF), 0.0f, 1.0f);
    const Floats fadeC = clamped(25.0f * (0.48f - incC), 0.0f, 1.0f);
    const Floats fadeU = clamped(25.0f * (0.48f - incU), 0.0f, 1.0f);
    const Floats fadeN = clamped(25.0f * (0.48f - fmax / sr), 0.0f, 1.0f);
    const Floats gF = 0.008f * current[id::foundation] * fadeF;
    const Floats gN = 0.0067f * current[id::cloud] * fadeN;
    const Floats gC = 0.0055f * current[id::halo] * fadeC;
    const Floats gU = 0.34f * fadeU;
    const float gS = 0.00052f * current[id::air];
    const Floats pan = 0.0026f * current[id::wander] * w2;
    const Floats gain =
        0.26f * velocityGain * expression * (1.0f - 0.0048f * current[id::tide] * (1.0f - w2));
    const Floats nearA = 0.75f + pan, farA = 0.25f - pan, coronaLeft = 0.87f - pan, coronaRight = 0.87f + pan;

    // Eight members at a time, in the order declared.
    static_assert(
        adjacent({offsetof(VoiceChunk, incA), offsetof(VoiceChunk, incB), offsetof(VoiceChunk, incF),
                  offsetof(VoiceChunk, incC), offsetof(VoiceChunk, incU), offsetof(VoiceChunk, morph),
                  offsetof(VoiceChunk, gF), offsetof(VoiceChunk, gN)}) &&
        adjacent({offsetof(VoiceChunk, gC), offsetof(VoiceChunk, gU), offsetof(VoiceChunk, gS),
                  offsetof(VoiceChunk, noiseRight), offsetof(VoiceChunk, nearA), offsetof(VoiceChunk, farA),
                  offsetof(VoiceChunk, coronaLeft), offsetof(VoiceChunk, coronaRight)}) &&
        adjacent({offsetof(VoiceChunk, gain), offsetof(VoiceChunk, k)}));
    // These vectors hold one member for eight voices, but a VoiceChunk needs eight members of one
    // voice, which is what the transposition delivers. The order here has to follow the
    // declaration, because the rows are copied over the members as plain bytes.
    const Floats first[8] = {incA, incB, incF, incC, incU, morph, gF, gN};
    const Floats second[8] = {gC,    gU,   broadcast(gS), broadcast(0.48f * gS),
                              nearA, farA, coronaLeft,    coronaRight};
    Floats firstRows[8], secondRows[8];
    wide::transpose(first, firstRows);
    wide::transpose(second, secondRows);
    // Puts gain and k of a voice side by side, so the pair for voice l starts at float 2 l.
    const Floats gainAndK[2] = {__builtin_shufflevector(gain, k, 0, 8, 1, 9, 2, 10, 3, 11),
                                __builtin_shufflevector(gain, k, 4, 12, 5, 13, 6, 14, 7, 15)};
    const float* pairs = reinterpret_cast<const float*>(gainAndK);
    const float* waves = tables().wave.data();
    const auto store = [&](int l)
    {
        auto* c = reinterpret_cast<char*>(chunks + l);
        chunks[l].table = waves + table[l];
        std::memcpy(c + offsetof(VoiceChunk, incA), &firstRows[l], sizeof(Floats));
        std::memcpy(c + offsetof(VoiceChunk, gC), &secondRows[l], sizeof(Floats));
        std::memcpy(c + offsetof(VoiceChunk, gain), pairs + 2 * l, 2 * sizeof(float));
    };
    // chunks has `width` elements, so a narrow group must not store eight.
    if (width == 8) // a wide or a narrow group; fixed counts keep the rows in registers
        for (int l = 0; l < 8; ++l)
            store(l);
    else
        for (int l = 0; l < 4; ++l)
            store(l);
    // A silent chunk still points at a real table, since the kernel reads that lane like the
    // others; its zero gains keep it out of the sum.
    for (int l = count; l < width; ++l)
        chunks[l] = VoiceChunk{tables().waveAt(0, 0)};
}
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool Engine::wideLanesAvailable()
{
    // Makes the CPU query valid even when it runs before the static constructors.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// The coefficient lanes need the exact exponentials as well, so a processor can pass the first
// test and fail this one; it then renders with AVX2 but computes its coefficients one voice at a
// time.
bool Engine::wideCoefficientsAvailable()
{
    return wideLanesAvailable() && exactExp::available();
}

// A request, not a command: without processor support both flags stay off and the baseline kernels
// run.
void Engine::useWideLanes(bool on)
{
    wideLanes = on && wideLanesAvailable();
    wideCoefficients = on && wideCoefficientsAvailable();
}

// The scalar way to fill a group. Lanes past count get silent chunks with a valid table.
void Engine::chunksFor(Voice* const* group, int count, const Modulation& mod, VoiceChunk* chunks,
                       int width) const
{
    for (int l = 0; l < width; ++l)
        chunks[l] = l < count ? voiceChunk(*group[l], mod) : VoiceChunk{tables().waveAt(0, 0)};
}

void Engine::renderBaseline(Voice* const* group, int count, const Modulation& mod, float* left, float* right,
                            int n)
{
    // As many chunks as lanes, even for a smaller group, because the kernel reads them all.
    std::array<VoiceChunk, baseline::width> chunks;
    chunksFor(group, count, mod, chunks.data(), baseline::width);
    baseline::renderLanes(group, chunks.data(), count, mod, declickDecay, tables().wave.data(),
                          tables().sine.data(), left, right, n);
}

template <int width>
__attribute__((target("avx2"))) void Engine::renderWithGathers(Voice* const* group, int count,
                                                               const Modulation& mod, float* left,
                                                               float* right, int n)
{
    std::array<VoiceChunk, static_cast<std::size_t>(width)> chunks;
    // Both ways fill all `width` chunks and are meant to agree exactly, so the choice affects
    // speed, not sound.
    if (wideCoefficients && count > 1) // one voice alone costs less on its own
        chunksInLanes(group, count, mod, chunks.data(), width);
    else
        chunksFor(group, count, mod, chunks.data(), width);
    const float* waves = tables().wave.data();
    const float* sines = tables().sine.data();
    // Decided at compile time, so each instantiation holds just the kernel whose width fits its
    // chunks array.
    if constexpr (width == wide::width)
        wide::renderLanes(group, chunks.data(), count, mod, declickDecay, waves, sines, left, right, n);
    else
        narrow::renderLanes(group, chunks.data(), count, mod, declickDecay, waves, sines, left, right, n);
}

// Adds the active voices to the buffers, group by group. The result tells whether voices sounded
// in this chunk, counted before finished ones are freed, so a voice's last chunk still refills the
// tail.
bool Engine::renderVoices(float* left, float* right, int n)
{
    const Modulation mod = modulation();
    std::array<Voice*, maxVoices> active{};
    int count = 0;
    for (auto& v : voices)
        if (v.active)
            active[static_cast<std::size_t>(count++)] = &v;
    // With wide lanes, 13 voices go as 8 and 5, both in wide vectors; 12 go as 8 and 4, the second
    // group narrow.
    for (int first = 0; first < count;)
    {
        // Four voices or fewer fill a narrow vector better than half a wide one.
        const bool wide = wideLanes && count - first > baseline::width;
        Voice* const* group = active.data() + first;
        const int lanes = std::min(wide ? wide::width : baseline::width, count - first);
        if (wide)
            renderWithGathers<wide::width>(group, lanes, mod, left, right, n);
        else if (wideLanes)
            renderWithGathers<narrow::width>(group, lanes, mod, left, right, n);
        else
            renderBaseline(group, lanes, mod, left, right, n);
        first += lanes;
        // A voice is freed after its samples are in the buffers, once its release is below 0.0001,
        // or -80 dB. Freeing resets the slot in place, so the pointers collected above stay valid.
        for (int l = 0; l < lanes; ++l)
            if (group[l]->releasing && group[l]->level < 0.0001f)
                freeSlot(*group[l]);
    }
    return count > 0;
}

// The tide's period is tied to the orbit's but longer: 10 s gives 17.67 s, so the two waves drift
// against each other. Wrapping to one cycle keeps the phases fine-grained over hours.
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

    // The network is read before anything is written to it. taps later serves feedNetwork() as
    // working space, so the output has to be mixed from it before that call.
    Lines taps;
    readNetwork(taps, n);

    // Master level and trim are applied once, just before the limiter, so the limit holds for the
    // final level.
    const float g = decibelGain(current[id::master]) * trimGain;
    const float send = 0.009f * current[id::echo];
    // Each side's feedback goes into the other side's line, so repeats bounce between left and
    // right. A feedback of 50 returns half.
    const float cross = 0.01f * current[id::feedback];
    const float space = current[id::space];
    const float width = current[id::width];

    Chunk echoLeft, echoRight;
    readEcho(echoLeft.data(), echoRight.data(), n);
    Chunk mixLeft, mixRight, mono;
    for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
    {
        // The echoes are part of the mix that feeds the space network, so they get its
        // reverberation too.
        mixLeft[j] = left[j] + 0.75f * echoLeft[j];
        mixRight[j] = right[j] + 0.75f * echoRight[j];
        mono[j] = (mixLeft[j] + mixRight[j]) / 2.0f;
    }

    // The five one-pole filters, the only part that goes sample by sample. The states in
    // locals: the compiler cannot tell them apart from the samples it stores.
    Chunk feedbackLeft, feedbackRight, lowLeft, lowRight, spaceLow;
    {
        auto feedbackState = echoFeedbackState;
        auto lowCut = echoLowCutState;
        float spaceLowCut = spaceLowCutState;
        const float feedbackCoef = echoFeedbackCoef, lowCoef = lowCutCoef;
        for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
        {
            feedbackState[0] += (echoLeft[j] - feedbackState[0]) * feedbackCoef;
            feedbackState[1] += (echoRight[j] - feedbackState[1]) * feedbackCoef;
            lowCut[0] += (left[j] - lowCut[0]) * lowCoef;
            lowCut[1] += (right[j] - lowCut[1]) * lowCoef;
            spaceLowCut += (mono[j] - spaceLowCut) * lowCoef;
            feedbackLeft[j] = feedbackState[0];
            feedbackRight[j] = feedbackState[1];
            lowLeft[j] = lowCut[0];
            lowRight[j] = lowCut[1];
            spaceLow[j] = spaceLowCut;
        }
        echoFeedbackState = feedbackState;
        echoLowCutState = lowCut;
        spaceLowCutState = spaceLowCut;
    }

    Chunk sendLeft, sendRight, spaceSend;
    for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
    {
        // Taking away 86 percent of the low-passed signal thins the bass below about 115 Hz. The
        // feedback was already darkened by its low-pass, so each repeat is duller than the one
        // before.
        sendLeft[j] = send * (left[j] - 0.86f * lowLeft[j]) + cross * feedbackRight[j];
        sendRight[j] = send * (right[j] - 0.86f * lowRight[j]) + cross * feedbackLeft[j];
        spaceSend[j] = (mono[j] - 0.93f * spaceLow[j]) * space * 0.011f;
    }
    // Has to come after readEcho(), whose reads assume that this chunk is not yet in the lines.
    echoLines[0].pushBlock(sendLeft.data(), n);
    echoLines[1].pushBlock(sendRight.data(), n);
    Chunk spaceInput;
    preDelayed(spaceSend.data(), spaceInput.data(), n);

    Chunk lineInput;
    diffuse(spaceInput.data(), lineInput.data(), n);
    // feedNetwork() works in whole groups of four and would otherwise read uninitialised samples
    // behind the chunk.
    std::fill(lineInput.begin() + n, lineInput.begin() + padded(n), 0.0f);

    // What is left has no state: four samples at a time, the rest one by one.
    std::array<float, maxChunk> wetLeft, wetRight;
    for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
    {
        // Four lines go to the left and the other four to the right, one of each four negated.
        wetLeft[j] = mixLeft[j] + 0.54f * (taps[0][j] + taps[2][j] - taps[3][j] + taps[7][j]);
        wetRight[j] = mixRight[j] + 0.54f * (taps[1][j] + taps[4][j] - taps[5][j] + taps[6][j]);
    }
    int j = 0;
    for (; j + 4 <= n; j += 4)
    {
        const Floats yL = load(wetLeft.data() + j), yR = load(wetRight.data() + j);
        // A width of 100 makes side half the difference, which gives the two channels back
        // unchanged; 0 gives the same signal on both.
        const Floats mid = (yL + yR) / 2.0f;
        const Floats side = (yL - yR) * width * 0.005f;
        store(left + j, softLimit((mid + side) * g));
        store(right + j, softLimit((mid - side) * g));
    }
    // The last one to three samples, with the arithmetic of the vector loop.
    for (; j < n; ++j)
    {
        const float yL = wetLeft[static_cast<std::size_t>(j)], yR = wetRight[static_cast<std::size_t>(j)];
        const float mid = (yL + yR) / 2.0f;
        const float side = (yL - yR) * width * 0.005f;
        left[j] = softLimit((mid + side) * g);
        right[j] = softLimit((mid - side) * g);
    }

    // Last, because it overwrites taps and moves the lines on.
    feedNetwork(taps, lineInput.data(), n);
}

void Engine::readEcho(float* left, float* right, int n)
{
    // Computed from the smoothed echo time and then approached once more through the glide below,
    // so a new echo time bends the pitch of the repeats instead of clicking.
    const double echoLeft = static_cast<double>(current[id::echoTime]) * sampleRate * 0.001;
    const std::array<double, 2> echoTarget{echoLeft, 0.75 * echoLeft};
    const double glide = glideCoef;
    for (std::size_t c = 0; c < 2; ++c)
    {
        // The shortest echo (45 ms, 360 samples at 8 kHz) is longer than a chunk: every read
        // comes before the chunk's own writes. A glide step that leaves the delay as it is
        // leaves it so for the rest of the chunk, whose reads then share one delay.
        const Delay& line = echoLines[c];
        float* out = c == 0 ? left : right;
        double d = echoDelay[c];
        const double t = echoTarget[c];
        if (d + (t - d) * glide == d)
            line.readBlock(static_cast<float>(d), out, n);
        else
            for (int j = 0; j < n; ++j)
            {
                // Nothing of this chunk has been pushed yet, so the sample number j goes along as
                // the read's `ahead`.
                d += (t - d) * glide;
                out[j] = line.read(static_cast<float>(d), j);
            }
        echoDelay[c] = d;
    }
}

void Engine::preDelayed(const float* x, float* out, int n)
{
    // At least one sample: with delay 0, read() would look at the place that is about to be
    // written.
    const float to = std::max(1.0f, current[id::predelay] * sampleRate * 0.001f);
    const float glide = glideCoef;
    float d = preDelay;
    // A delay that does not move and is at least a chunk long reads only what came before
    // the chunk; a shorter one (down to 1 sample) reads the chunk's own samples.
    if (d + (to - d) * glide == d && static_cast<int>(d) >= n)
    {
        preDelayLine.readBlock(d, out, n);
        preDelayLine.pushBlock(x, n);
        // preDelay needs no update here, as the step left it unchanged.
        return;
    }
    for (int j = 0; j < n; ++j)
    {
        d += (to - d) * glide;
        // Read before push, so that a delay of 1 returns the previous sample.
        out[j] = preDelayLine.read(d);
        preDelayLine.push(x[j]);
    }
    preDelay = d;
}

void Engine::diffuse(const float* x, float* out, int n)
{
    // Within a chunk each all-pass returns only what it held before it, so it runs as a block.
    std::array<float, maxChunk> front, first, feed;
    diffusers[0].frontBlock(front.data(), n);
    for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
    {
        // An all-pass with gain 0.56: the output is the old sample minus 0.56 of the input, and
        // the line stores the input plus 0.56 of that output. It smears the sound in time without
        // favouring any frequency. The second stage below does the same with another length.
        first[j] = front[j] - 0.56f * x[j];
        feed[j] = x[j] + 0.56f * first[j];
    }
    diffusers[0].pushBlock(feed.data(), n);
    diffusers[1].frontBlock(front.data(), n);
    for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
    {
        const float second = front[j] - 0.56f * first[j];
        feed[j] = first[j] + 0.56f * second;
        out[j] = 0.35f * second;
    }
    diffusers[1].pushBlock(feed.data(), n);
}

namespace
{
// Rows a, b, c, d become the columns: a holds the first samples of all four, and so on.
inline void transpose(Floats& a, Floats& b, Floats& c, Floats& d)
{
    // First a and b are interleaved to a0 b0 a1 b1 and c and d likewise, then halves are joined to
    // a0 b0 c0 d0. Applying it twice restores the rows, which readNetwork() uses to turn the
    // samples back.
    const Floats ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5),
                 ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const Floats cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5),
                 cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
    b = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
    c = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
    d = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
}
} // namespace

void Engine::readNetwork(Lines& taps, int n)
{
    const float sr = sampleRate;
    // The exponentials are computed only when damping has moved, compared by bits.
    if (bits(current[id::damping]) != bits(lastDamping))
    {
        lastDamping = current[id::damping];
        // Damping 0 puts the low-pass at 14500 Hz, and 100 puts it 4.75 octaves lower, at about
        // 539 Hz.
        dampCoef = 1.0f - std::exp(-twoPi * 14500.0f * std::exp2(-4.75f * lastDamping / 100.0f) / sr);
    }
    const float kd = dampCoef;
    const float decay = current[id::decay];
    // Taken once before the loop, because all eight gains have to follow one change; lastDecay is
    // updated only after it. A line of 0.0371 s with a decay of 3.71 s loses a hundredth of 60 dB
    // per pass, a gain of about 0.933.
    const bool decayChanged = decay != lastDecay;
    // Whole groups of four samples: the lines are longer than a chunk and its padding.
    const int whole = padded(n);
    for (std::size_t k = 0; k < 8; ++k)
    {
        // Each pass loses its share of 60 dB over the decay time.
        if (decayChanged)
            lineGain[k] = std::exp(-6.907755f * lineLength[k] / (decay * sr));
        // Lengthens each line by 0 to 0.44 ms in a slow wave, with the lines out of step, so their
        // resonances do not stand still.
        const float dk =
            lineLength[k] + 0.00022f * sr * (1.0f + sine(tidePhase + 0.173f * static_cast<float>(k)));
        diffusion[k].readBlock(dk, taps[k].data(), whole);
    }
    lastDecay = decay;

    // The damping low-pass of all eight lines at once, each group turned to one vector per
    // sample and back; the state stops at the chunk's last sample.
    Floats low = load(dampState.data()), high = load(dampState.data() + 4);
    for (int j = 0; j < whole; j += 4)
    {
        std::array<Floats, 8> x;
        for (std::size_t k = 0; k < 8; ++k)
            x[k] = load(taps[k].data() + j);
        transpose(x[0], x[1], x[2], x[3]);
        transpose(x[4], x[5], x[6], x[7]);
        for (std::size_t i = 0; i < 4; ++i)
        {
            const Floats nextLow = low + (x[i] - low) * kd, nextHigh = high + (x[i + 4] - high) * kd;
            x[i] = nextLow;
            x[i + 4] = nextHigh;
            // Padding samples are filtered too, but they must not advance the state, or the next
            // chunk would continue from samples that are not yet due.
            if (j + static_cast<int>(i) < n)
            {
                low = nextLow;
                high = nextHigh;
            }
        }
        transpose(x[0], x[1], x[2], x[3]);
        transpose(x[4], x[5], x[6], x[7]);
        for (std::size_t k = 0; k < 8; ++k)
            store(taps[k].data() + j, x[k]);
    }
    store(dampState.data(), low);
    store(dampState.data() + 4, high);
}

void Engine::feedNetwork(Lines& taps, const float* input, int n)
{
    // 8-point Walsh-Hadamard butterfly, pairs (0,1)(2,3)(4,5)(6,7), then (0,2)(1,3)(4,6)(5,7),
    // then (k,k+4), each (a, b) becoming (a + b, a - b): orthogonal mixing by additions. The
    // odd lines take the input negated.
    const auto gain = lineGain;
    for (int j = 0; j < n; j += 4)
    {
        std::array<Floats, 8> x, y;
        for (std::size_t k = 0; k < 8; ++k)
            x[k] = load(taps[k].data() + j);
        for (std::size_t k = 0; k < 8; k += 2)
        {
            y[k] = x[k] + x[k + 1];
            y[k + 1] = x[k] - x[k + 1];
        }
        // The first members of the pairs that lie two apart.
        for (const std::size_t k : {0ul, 1ul, 4ul, 5ul})
        {
            x[k] = y[k] + y[k + 2];
            x[k + 2] = y[k] - y[k + 2];
        }
        const Floats in = load(input + j);
        for (std::size_t k = 0; k < 4; ++k)
        {
            // 0.35355338 is 1 / sqrt(8), which makes the mixing keep the energy. The decay then
            // depends on the line gains alone; a larger factor could let the loop grow.
            const Floats sum = x[k] + x[k + 4], difference = x[k] - x[k + 4];
            const Floats low = sum * 0.35355338f * gain[k], high = difference * 0.35355338f * gain[k + 4];
            store(taps[k].data() + j, k % 2 == 0 ? low + in : low - in);
            store(taps[k + 4].data() + j, k % 2 == 0 ? high + in : high - in);
        }
    }
    // Only the n real samples go in, without the padding.
    for (std::size_t k = 0; k < 8; ++k)
        diffusion[k].pushBlock(taps[k].data(), n);
}

//==============================================================================
namespace
{
// Two overloads under one name, so that the shaping lambda in saturate() works on a float and on a
// vector.
inline float root(float x)
{
    return std::sqrt(x);
}

inline Floats root(Floats x)
{
    return _mm_sqrt_ps(x);
}

} // namespace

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
    // The previous driven sample counts as memory too: the midpoint step would otherwise mix an
    // old value into the first new sample.
    if (saturationActive && sat <= effectOn)
    {
        toneState.fill(0.0f);
        lastDriven.fill(0.0f);
    }
    // Set only after the checks above, which compare the previous chunk's state with the new mix
    // to find the moment of switching off.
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
            // Kept in arrays because the channels are processed one after the other, and the
            // second must not advance the phases again. While at least one of the three effects is
            // on, both phases run.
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
    // Also called with the hall mix at zero, since it handles its own switching off.
    hallStage(left, right, n);
}

void Engine::saturate(float* x, int c, int n)
{
    const float sat = current[id::satMix] / 100.0f;
    auto& k = saturationShape;
    const std::array<float, 3> input{current[id::satDrive], current[id::satTone], current[id::satBias]};
    // Decibel gain, roots and exponential are computed again only when drive, tone or bias has
    // changed.
    if (std::memcmp(input.data(), k.input.data(), sizeof input) != 0)
    {
        k.input = input;
        k.drive = decibelGain(input[0]);
        // Makes up for half of the drive in decibels: a drive of 12.04 dB is a gain of 4,
        // compensated by 0.5.
        k.comp = 1.0f / std::sqrt(k.drive);
        k.kt = 1.0f - std::exp(-twoPi * input[1] / sampleRate);
        k.b = 0.009f * input[2];
        // What the sigmoid makes of silence with this bias, so subtracting it leaves no constant
        // offset.
        k.b0 = k.b / std::sqrt(k.b * k.b + 1.0f);
    }
    const float drive = k.drive, comp = k.comp, kt = k.kt, b = k.b, b0 = k.b0;
    auto& driven = lastDriven[static_cast<std::size_t>(c)];
    auto& tone = toneState[static_cast<std::size_t>(c)];
    // The sigmoid at the sample and at the midpoint to the previous one, averaged: a cheap
    // anti-aliasing step. Subtracting b0 keeps silence at zero. It needs no state but the
    // previous driven sample, so it runs four samples at a time before the tone filter.
    const auto shape = [b, b0, comp](auto u, auto previous)
    {
        const auto m = (previous + u) / 2.0f;
        const auto ub = u + b, mb = m + b;
        return ((ub / root(ub * ub + 1.0f) + mb / root(mb * mb + 1.0f)) / 2.0f - b0) * comp;
    };
    std::array<float, maxChunk + 1> u; // u[j + 1] is sample j driven, u[0] the one before
    // The last driven sample of the previous chunk, so the midpoint of the first sample is right
    // across the border.
    u[0] = driven;
    for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
        u[j + 1] = x[j] * drive;
    std::array<float, maxChunk> shaped;
    const int whole = n - n % 4;
    for (int j = 0; j < whole; j += 4)
        store(shaped.data() + j, shape(load(u.data() + j + 1), load(u.data() + j)));
    for (std::size_t j = static_cast<std::size_t>(whole); j < static_cast<std::size_t>(n); ++j)
        shaped[j] = shape(u[j + 1], u[j]);
    // Saved before the blend changes x; the next chunk needs the driven input, not the output.
    driven = u[static_cast<std::size_t>(n)];
    // The tone filter alone sample by sample, the blend after it as vectors.
    std::array<float, maxChunk> toned;
    float t = tone;
    for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
    {
        t += (shaped[j] - t) * kt;
        toned[j] = t;
    }
    tone = t;
    for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
        x[j] = x[j] + (toned[j] - x[j]) * sat;
}

void Engine::chorus(float* x, int c, const float* phases, int n)
{
    const float sr = sampleRate;
    const float blend = 0.72f * current[id::chorusMix] / 100.0f;
    // The left channel has offset 0; a spread of 180 puts the right one half a cycle later.
    const float offset = static_cast<float>(c) * current[id::chorusSpread] / 360.0f;
    const float depth = current[id::chorusDepth] * 0.001f * sr;
    const float near = 0.017f * sr, far = 0.028f * sr;
    auto& line = chorusLines[static_cast<std::size_t>(c)];
    // The taps lie at least 7 ms back, before anything this chunk writes: read them all
    // first, four samples at a time, then write the chunk in one go.
    std::array<float, maxChunk> taps;
    const int whole = n - n % 4;
    const ChorusShape shape{offset, near, far, depth};
    if (wideLanes)
        narrow::chorusTaps(line, shape, phases, taps.data(), whole);
    else
        baseline::chorusTaps(line, shape, phases, taps.data(), whole);
    // Nothing of the chunk has been pushed, so j goes along as `ahead`, and the results join those
    // of the kernel.
    for (int j = whole; j < n; ++j)
    {
        const float phase = phases[j] + offset;
        const float r1 = line.read(near + depth * sine(phase), j);
        const float r2 = line.read(far + depth * sine(phase + 0.37f), j);
        taps[static_cast<std::size_t>(j)] = 0.55f * r1 + 0.45f * r2;
    }
    line.pushBlock(x, n);
    // The blend ends at 72 percent wet, so some dry signal remains at full mix.
    for (int j = 0; j < n; ++j)
        x[j] = x[j] + (taps[static_cast<std::size_t>(j)] - x[j]) * blend;
}

void Engine::flanger(float* x, int c, const float* phases, int n)
{
    const float sr = sampleRate;
    const float blend = 0.54f * current[id::flangerMix] / 100.0f;
    const float offset = 0.22f * static_cast<float>(c); // 79.2 degrees between the channels
    // In seconds per unit of the wave: a depth of 1 gives 0.5 ms, so the delay swings from 0.45 to
    // 1.45 ms plus one sample.
    const float excursion = 0.0005f * current[id::flangerDepth];
    const float feedback = 0.01f * current[id::flangerFeedback];
    auto& line = flangerLines[static_cast<std::size_t>(c)];
    // The delays do not depend on the line, so they are found four at a time first.
    const FlangerShape shape{offset, sr, excursion};
    std::array<float, maxChunk> delays;
    const int whole = n - n % 4;
    if (wideLanes)
        narrow::flangerDelays(shape, phases, delays.data(), whole);
    else
        baseline::flangerDelays(shape, phases, delays.data(), whole);
    for (int j = whole; j < n; ++j)
        delays[static_cast<std::size_t>(j)] = shape.delay(sine(phases[j] + offset));
    // Must run before the loop below: the line has feedback, so samples have to enter it in order.
    if (wideLanes)
        narrow::flangerRun(line, delays.data(), feedback, blend, x, whole);
    else
        baseline::flangerRun(line, delays.data(), feedback, blend, x, whole);
    for (int j = whole; j < n; ++j)
    {
        // Read, then push, then blend: the line receives the untouched input plus feedback, not
        // the blended output.
        const float r = line.read(delays[static_cast<std::size_t>(j)]);
        line.push(x[j] + feedback * r);
        x[j] = x[j] + (r - x[j]) * blend;
    }
}

void Engine::hallStage(float* left, float* right, int n)
{
    const float mix = current[id::roomMix] / 100.0f;
    if (mix <= effectOn)
    {
        // The reverberation is dropped once, at the moment of switching off, so an old tail does
        // not return when the hall comes back.
        if (hallActive)
            hall.reset();
        hallActive = false;
        return;
    }
    Hall::Settings settings;
    // A room size of 100 gives 0.97 and 0 gives 0.12.
    settings.roomSize = 0.12f + 0.0085f * current[id::roomSize];
    settings.damping = 0.0098f * current[id::roomTone];
    settings.wetLevel = 0.38f * mix;
    // The dry part falls from 0.5 to 0.175 as the mix goes from 0 to 1, while the wet part rises
    // to 0.38.
    settings.dryLevel = 0.5f * (1.0f - 0.65f * mix);
    settings.width = current[id::roomWidth] / 100.0f;
    hall.setSettings(settings);
    hall.processStereo(left, right, n);
    // Tells updateTail() to use the higher silence level.
    hallActive = true;
}

// One point of the waveform display, computed from the given values without touching voices or
// effects. The vector need not be sanitised, so spectrum and halo tuning are clamped here, where
// they decide a table index and a phase.
float Engine::preview(const Vector& vector, float phase)
{
    // The lookups truncate to int, so keep the phase small and non-negative.
    const bool plain = phase >= 0.0f && phase < 65536.0f;
    // Large or negative phases lose their whole cycles; infinities and NaN become 0.
    const float x = plain ? phase : (std::isfinite(phase) ? phase - std::floor(phase) : 0.0f);
    const float foundation = 0.006f * vector[id::foundation] * sine(x);

    const float pos = std::clamp(0.03f * vector[id::spectrum], 0.0f, 3.0f);
    const int i0 = std::min(static_cast<int>(pos), 2);
    const float morph = pos - static_cast<float>(i0);
    // The richest level, with 64 harmonics: a drawn curve is not played back, so there is no pitch
    // to limit it for.
    constexpr int richest = Tables::levels - 1;
    // The key sounds an octave above the foundation: two cycles across the trace.
    const float lower = wave(tables().waveAt(i0, richest), 2.0f * x);
    const float upper = wave(tables().waveAt(i0 + 1, richest), 2.0f * x);
    const float nimbra = 0.007f * vector[id::cloud] * (lower + (upper - lower) * morph);

    const float ratio = std::clamp(vector[id::haloTune], 0.0f, 16.0f);
    const float corona = sine(ratio * 2.0f * x) + 0.34f * sine(1.503f * ratio * 2.0f * x);
    return foundation + nimbra + 0.003f * vector[id::halo] * corona;
}

Engine::VoiceView Engine::voice(int index) const
{
    // An index out of range gives the nearest slot instead of reading past the array. The result
    // is a copy and does not follow later changes.
    const auto& v = voices[static_cast<std::size_t>(std::clamp(index, 0, maxVoices - 1))];
    return {v.active, v.held, v.releasing, v.channel, v.key, v.triggerSlot, v.triggerId};
}

} // namespace nimbra
