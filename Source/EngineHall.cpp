/*
 * Runs a stereo reverb over blocks of samples, with delay memory and gliding parameters kept
 * between calls. Each block is cut into spans no longer than the shortest all-pass line. In a span
 * the mono sum of both inputs feeds each channel's eight combs side by side, their summed outputs
 * pass through four all-passes in turn, and both results are mixed with the dry signal in place.
 * Sizes come from setSampleRate(), which must run before audio is processed, since the rings start
 * empty.
 */
#include "EngineHall.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nimbra
{
namespace
{
using Eight = float __attribute__((vector_size(32)));

// The framework reverb's guard against denormals, kept for its rounding.
template <typename T>
void undenormalise(T& x)
{
    // Adding 0.1f rounds x to a multiple of 2^-27, so 1e-10 comes back as exactly 0. The two lines
    // must not be folded away: they also set the low bits of ordinary samples.
    x += 0.1f;
    x -= 0.1f;
}

// Rows become columns: eight combs' spans of eight samples become eight samples of eight combs.
void transpose(std::array<Eight, 8>& r)
{
    // Shuffle indices 0 to 7 pick from the first operand and 8 to 15 from the second. The t rows
    // interleave pairs, the s rows build groups of four, and the last stage joins 128-bit halves.
    // Applying the whole function twice restores the input.
    const Eight t0 = __builtin_shufflevector(r[0], r[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const Eight t1 = __builtin_shufflevector(r[0], r[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const Eight t2 = __builtin_shufflevector(r[2], r[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const Eight t3 = __builtin_shufflevector(r[2], r[3], 2, 10, 3, 11, 6, 14, 7, 15);
    const Eight t4 = __builtin_shufflevector(r[4], r[5], 0, 8, 1, 9, 4, 12, 5, 13);
    const Eight t5 = __builtin_shufflevector(r[4], r[5], 2, 10, 3, 11, 6, 14, 7, 15);
    const Eight t6 = __builtin_shufflevector(r[6], r[7], 0, 8, 1, 9, 4, 12, 5, 13);
    const Eight t7 = __builtin_shufflevector(r[6], r[7], 2, 10, 3, 11, 6, 14, 7, 15);
    const Eight s0 = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
    const Eight s1 = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
    const Eight s2 = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
    const Eight s3 = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
    const Eight s4 = __builtin_shufflevector(t4, t6, 0, 1, 8, 9, 4, 5, 12, 13);
    const Eight s5 = __builtin_shufflevector(t4, t6, 2, 3, 10, 11, 6, 7, 14, 15);
    const Eight s6 = __builtin_shufflevector(t5, t7, 0, 1, 8, 9, 4, 5, 12, 13);
    const Eight s7 = __builtin_shufflevector(t5, t7, 2, 3, 10, 11, 6, 7, 14, 15);
    r[0] = __builtin_shufflevector(s0, s4, 0, 1, 2, 3, 8, 9, 10, 11);
    r[1] = __builtin_shufflevector(s1, s5, 0, 1, 2, 3, 8, 9, 10, 11);
    r[2] = __builtin_shufflevector(s2, s6, 0, 1, 2, 3, 8, 9, 10, 11);
    r[3] = __builtin_shufflevector(s3, s7, 0, 1, 2, 3, 8, 9, 10, 11);
    r[4] = __builtin_shufflevector(s0, s4, 4, 5, 6, 7, 12, 13, 14, 15);
    r[5] = __builtin_shufflevector(s1, s5, 4, 5, 6, 7, 12, 13, 14, 15);
    r[6] = __builtin_shufflevector(s2, s6, 4, 5, 6, 7, 12, 13, 14, 15);
    r[7] = __builtin_shufflevector(s3, s7, 4, 5, 6, 7, 12, 13, 14, 15);
}
} // namespace

void Hall::Glide::setSteps(double sampleRate, double seconds)
{
    // At 44100 Hz, 0.01 s gives 441 steps. A glide under way is dropped and its target taken at
    // once.
    steps = static_cast<int>(std::floor(seconds * sampleRate));
    current = target;
    countdown = 0;
}

void Hall::Glide::setTarget(float value)
{
    // Sending the same settings again must not restart a running glide.
    if (value == target)
        return;
    target = value;
    // Before setSteps() has run, steps is 0 and targets apply at once.
    if (steps <= 0)
    {
        current = value;
        countdown = 0;
        return;
    }
    countdown = steps;
    // A new target in mid-glide starts from the value reached so far and takes the full step count
    // again.
    step = (target - current) / static_cast<float>(countdown);
}

inline __attribute__((always_inline)) float Hall::Glide::next()
{
    if (!gliding())
        return target;
    --countdown;
    // The last step returns the target itself, so rounding errors summed over the glide do not
    // remain.
    current = gliding() ? current + step : target;
    return current;
}

inline __attribute__((always_inline)) void Hall::Glide::fill(float* out, int n)
{
    // A glide may end inside the span; next() then gives the target for the rest.
    if (!gliding())
        std::fill(out, out + n, target);
    else
        for (int i = 0; i < n; ++i)
            out[i] = next();
}

//==============================================================================
void Hall::Line::size(int n)
{
    // At least one sample, because an empty ring would leave allPass() looping on pieces of length
    // 0.
    buffer.assign(static_cast<std::size_t>(std::max(n, 1)), 0.0f);
    index = 0;
}

void Hall::Line::clear()
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
}

inline __attribute__((always_inline)) void Hall::Line::allPass(Span& x, int n)
{
    // The line is at least a span long: within one, it returns only what was written before it.
    const int length = static_cast<int>(buffer.size());
    for (int done = 0; done < n;)
    {
        // With length 225, index 200 and n 32, the first piece is 25 samples and the second 7,
        // starting from index 0.
        const int piece = std::min(n - done, length - index);
        float* const b = buffer.data() + index;
        float* const in = x.data() + done;
        for (int j = 0; j < piece; ++j)
        {
            const float buffered = b[j];
            const float output = buffered - in[j];
            float temp = in[j] + (buffered * 0.5f);
            undenormalise(temp);
            b[j] = temp;
            in[j] = output;
        }
        done += piece;
        index += piece;
        if (index == length)
            index = 0;
    }
}

//==============================================================================
void Hall::Combs::size(const std::array<int, 8>& lengths)
{
    int total = 0;
    for (std::size_t k = 0; k < 8; ++k)
    {
        // The combs lie end to end: at 44100 Hz the left channel's first covers 0 to 1115 and its
        // second 1116 to 2303.
        begin[k] = at[k] = total;
        total += std::max(lengths[k], 1);
        end[k] = total;
    }
    buffer.assign(static_cast<std::size_t>(total), 0.0f);
    last.fill(0.0f);
}

void Hall::Combs::clear()
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    last.fill(0.0f);
}

inline __attribute__((always_inline)) void Hall::Combs::readTaps(int n)
{
    for (std::size_t k = 0; k < 8; ++k)
    {
        // Samples left before this comb's end; the remainder is taken from its begin. The position
        // stays put, so writeTaps() finds the same slots.
        const int first = std::min(n, end[k] - at[k]);
        const float* const ring = buffer.data();
        if (first == maxSpan) // the usual case, as a copy of known size that needs no library call
        {
            std::memcpy(taps[k].data(), ring + at[k], sizeof(Span));
            continue;
        }
        std::copy(ring + at[k], ring + at[k] + first, taps[k].begin());
        std::copy(ring + begin[k], ring + begin[k] + (n - first), taps[k].begin() + first);
    }
}

inline __attribute__((always_inline)) void Hall::Combs::writeTaps(int n)
{
    for (std::size_t k = 0; k < 8; ++k)
    {
        const int first = std::min(n, end[k] - at[k]);
        float* const ring = buffer.data();
        if (first == maxSpan)
            std::memcpy(ring + at[k], taps[k].data(), sizeof(Span));
        else
        {
            std::copy(taps[k].begin(), taps[k].begin() + first, ring + at[k]);
            std::copy(taps[k].begin() + first, taps[k].begin() + n, ring + begin[k]);
        }
        at[k] += n;
        // Example: begin 1116, end 2304, position 2300 and n 32 give 2332, which wraps to 1144,
        // just after the 28 samples written at the start.
        if (at[k] >= end[k])
            at[k] -= end[k] - begin[k];
    }
}

inline __attribute__((always_inline)) void Hall::Combs::run(const Span& input, const Span& damp,
                                                            const Span& keep, const Span& feedbackLevel,
                                                            Span& sum, int n)
{
    readTaps(n);
    // The sum must be taken before recurse() overwrites the taps with the combs' new input.
    std::fill(sum.begin(), sum.begin() + n, 0.0f);
    for (const auto& tap : taps)
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
            sum[i] += tap[i];
    recurse(input, damp, keep, feedbackLevel, n);
    writeTaps(n);
}

inline __attribute__((always_inline)) void
Hall::Combs::recurse(const Span& input, const Span& damp, const Span& keep, const Span& feedbackLevel, int n)
{
    // Lane k holds comb k's low-pass memory, carried from span to span in `last`.
    Eight state;
    std::memcpy(&state, last.data(), sizeof state);
    const auto step = [&](Eight& row, std::size_t i)
    {
        state = (row * keep[i]) + (state * damp[i]);
        undenormalise(state);
        Eight temp = input[i] + (state * feedbackLevel[i]);
        undenormalise(temp);
        row = temp;
    };
    // Whole groups of eight with every index known, so that the rows stay in registers.
    for (int base = 0; base < n; base += 8)
    {
        // A short last group still loads eight samples, which stays inside a Span because maxSpan
        // is a multiple of 8. Rows past n go through both transposes unchanged, and writeTaps()
        // does not store them.
        std::array<Eight, 8> rows;
#pragma GCC unroll 8
        for (std::size_t k = 0; k < 8; ++k)
            std::memcpy(&rows[k], taps[k].data() + base, sizeof(Eight));
        transpose(rows);
        const auto first = static_cast<std::size_t>(base);
        if (n - base >= 8)
        {
#pragma GCC unroll 8
            for (std::size_t j = 0; j < 8; ++j)
                step(rows[j], first + j);
        }
        else
            for (std::size_t j = 0; j < static_cast<std::size_t>(n - base); ++j)
                step(rows[j], first + j);
        transpose(rows);
#pragma GCC unroll 8
        for (std::size_t k = 0; k < 8; ++k)
            std::memcpy(taps[k].data() + base, &rows[k], sizeof(Eight));
    }
    std::memcpy(last.data(), &state, sizeof state);
}

//==============================================================================
Hall::Hall()
{
    // The glides have no steps yet, so the defaults take effect without a fade.
    setSettings({});
}

void Hall::setSampleRate(double rate)
{
    static constexpr std::array<int, 8> combTunings{1116, 1188, 1277, 1356,
                                                    1422, 1491, 1557, 1617}; // at 44.1 kHz
    static constexpr std::array<int, 4> allPassTunings{556, 441, 341, 225};
    constexpr int stereoSpread = 23;
    // Lengths use whole-number division: at 48000 Hz, 1116 becomes 53568000 / 44100 = 1214.
    const int whole = static_cast<int>(rate);
    span = maxSpan;
    for (std::size_t c = 0; c < 2; ++c)
    {
        const int spread = c == 0 ? 0 : stereoSpread;
        std::array<int, 8> lengths;
        for (std::size_t k = 0; k < 8; ++k)
            lengths[k] = (whole * (combTunings[k] + spread)) / 44100;
        combs[c].size(lengths);
        for (std::size_t k = 0; k < 4; ++k)
        {
            allPasses[c][k].size((whole * (allPassTunings[k] + spread)) / 44100);
            // Keeps a span from reading an all-pass sample it wrote itself. At 4000 Hz the
            // shortest line has 20 samples, so span drops from 32 to 20.
            span = std::min(span, static_cast<int>(allPasses[c][k].buffer.size()));
        }
    }
    for (auto* glide : {&damping, &feedback, &dryGain, &wetGain1, &wetGain2})
        glide->setSteps(rate, 0.01);
}

void Hall::reset()
{
    // Only the delay contents and comb filter memories are zeroed; ring positions and glides carry
    // on.
    for (auto& channel : combs)
        channel.clear();
    for (auto& channel : allPasses)
        for (auto& line : channel)
            line.clear();
}

void Hall::setSettings(const Settings& s)
{
    const float wet = s.wetLevel * 3.0f;
    dryGain.setTarget(s.dryLevel * 2.0f);
    // Width 1 gives wetGain2 a target of 0, so each side hears its own channel; width 0 makes both
    // gains equal and the wet signal mono.
    wetGain1.setTarget(0.5f * wet * (1.0f + s.width));
    wetGain2.setTarget(0.5f * wet * (1.0f - s.width));
    gain = 0.015f;
    damping.setTarget(s.damping * 0.4f);
    feedback.setTarget(s.roomSize * 0.28f + 0.7f);
}

void Hall::processStereo(float* left, float* right, int n)
{
    for (int done = 0; done < n; done += span)
        processSpan(left + done, right + done, std::min(span, n - done));
}

__attribute__((target_clones("avx2", "default"))) void Hall::processSpan(float* left, float* right, int n)
{
    Span input, damp, keep, feedbackLevel, dry, wet1, wet2;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
        input[i] = (left[i] + right[i]) * gain;
    // Each glide is filled once per span, ahead of the channel loop, so both channels get the same
    // values and time advances by n, not 2n.
    damping.fill(damp.data(), n);
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
        keep[i] = 1.0f - damp[i];
    feedback.fill(feedbackLevel.data(), n);
    dryGain.fill(dry.data(), n);
    wetGain1.fill(wet1.data(), n);
    wetGain2.fill(wet2.data(), n);
    std::array<Span, 2> out;
    for (std::size_t c = 0; c < 2; ++c)
    {
        combs[c].run(input, damp, keep, feedbackLevel, out[c], n);
        for (auto& line : allPasses[c])
            line.allPass(out[c], n);
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
    {
        const float outL = out[0][i], outR = out[1][i];
        // The untouched input is still needed here as the dry signal, which is why the reverb
        // works in `out`.
        left[i] = outL * wet1[i] + outR * wet2[i] + left[i] * dry[i];
        right[i] = outR * wet1[i] + outL * wet2[i] + right[i] * dry[i];
    }
}

} // namespace nimbra
