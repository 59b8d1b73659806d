#pragma once

// nimbra::Hall: the engine's stereo hall, eight parallel combs and four all-passes in series per
// channel, the algorithm, tunings, smoothing and arithmetic of the framework reverb
// (juce::Reverb), sample for sample, without the framework.
//
// setSampleRate() allocates and runs where the engine prepares; everything else runs on the audio
// thread without allocating.

#include <array>
#include <cstdint>
#include <vector>

namespace nimbra
{

class Hall
{
public:
    // The framework reverb's parameters and defaults; freezing is not offered.
    struct Settings
    {
        float roomSize = 0.5f;
        float damping = 0.5f;
        float wetLevel = 0.33f;
        float dryLevel = 0.4f;
        float width = 1.0f;
    };

    Hall();
    void setSampleRate(double sampleRate);
    void reset();
    void setSettings(const Settings& settings);
    void processStereo(float* left, float* right, int n);

private:
    // A value that glides in equal steps to each new target over a fixed number of samples and
    // then holds it: the framework's linear smoothed value, step for step.
    class Glide
    {
    public:
        void setSteps(double sampleRate, double seconds); // jumps to the target
        void setTarget(float value);
        bool gliding() const { return countdown > 0; }
        float next();
        // The next n values; the target n times when not gliding.
        void fill(float* out, int n);

    private:
        float current = 0.0f, target = 0.0f, step = 0.0f;
        int countdown = 0, steps = 0;
    };

    static constexpr int maxSpan = 32; // a multiple of 8
    using Span = std::array<float, maxSpan>;

    struct Line
    {
        std::vector<float> buffer;
        int index = 0;
        void size(int n);
        void clear();
        void allPass(Span& x, int n);
    };

    // The eight combs of one channel in one buffer, each between its begin and end. A span reads
    // every comb's outputs at once, since each comb is longer than a span and so returns only
    // what was written before the span began, then runs the eight recursions side by side.
    struct Combs
    {
        std::vector<float> buffer;
        std::array<std::int32_t, 8> at{}, begin{}, end{};
        std::array<float, 8> last{};
        std::array<Span, 8> taps{}; // per comb: its outputs, then what it takes in, over the span
        void size(const std::array<int, 8>& lengths);
        void clear();
        // Sets `sum` to the combs' outputs added in their order, sample by sample.
        // keep[i] is 1 - damp[i].
        void run(const Span& input, const Span& damp, const Span& keep, const Span& feedbackLevel, Span& sum,
                 int n);
        void readTaps(int n);
        void writeTaps(int n); // and moves every comb on by n
        // The recursions over the span with the taps turned sample-major.
        void recurse(const Span& input, const Span& damp, const Span& keep, const Span& feedbackLevel, int n);
    };

    // Cloned for AVX2 and the baseline; what it calls is always inlined, so into each clone.
    // Clang wants the clones named on the first declaration.
    __attribute__((target_clones("avx2", "default"))) void processSpan(float* left, float* right, int n);

    std::array<Combs, 2> combs;
    std::array<std::array<Line, 4>, 2> allPasses;
    Glide damping, feedback, dryGain, wetGain1, wetGain2;
    float gain = 0.015f;
    int span = maxSpan; // at most the shortest all-pass
};

} // namespace nimbra
