#pragma once

// Shared fixtures for the engine tests: a dry sound, rendering into buffers, levels in
// dB and a small FFT for spectra.

#include "Engine.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <string_view>
#include <vector>

namespace nimbra::test
{
constexpr double testRate = 48000.0;

// The voices alone: every effect off, unity output gain and width.
inline Vector dry()
{
    auto v = defaults();
    for (const char* id : {"echo", "space", "roomMix", "chorusMix", "satMix", "flangerMix", "orbitDepth"})
        v[rowOf(id)] = 0.0f;
    v[rowOf("width")] = 100.0f;
    v[rowOf("master")] = 0.0f;
    return v;
}

inline Vector with(Vector v, std::initializer_list<std::pair<const char*, float>> changes)
{
    for (const auto& [id, value] : changes)
        v[rowOf(id)] = value;
    return v;
}

// The defaults with every effect of the chain and the orbit switched on.
inline Vector everyEffectOn()
{
    return with(defaults(), {{"roomMix", 35.0f},
                             {"chorusMix", 50.0f},
                             {"satMix", 40.0f},
                             {"flangerMix", 30.0f},
                             {"echo", 40.0f},
                             {"space", 60.0f},
                             {"orbitDepth", 40.0f}});
}

struct Stereo
{
    std::vector<float> left, right;
    std::size_t size() const { return left.size(); }
};

inline std::unique_ptr<Engine> prepared(const Vector& v, double rate = testRate, float trimDb = 0.0f)
{
    auto engine = std::make_unique<Engine>();
    engine->prepare(rate, v, trimDb);
    return engine;
}

// Renders in blocks of the given size, calling parameters() before each block as the
// processor does.
inline Stereo render(Engine& engine, const Vector& v, int samples, int block = 512, float trimDb = 0.0f)
{
    Stereo out;
    out.left.resize(static_cast<std::size_t>(samples));
    out.right.resize(static_cast<std::size_t>(samples));
    for (int done = 0; done < samples; done += block)
    {
        const int n = std::min(block, samples - done);
        engine.parameters(v, trimDb);
        engine.render(out.left.data() + done, out.right.data() + done, n);
    }
    return out;
}

inline int seconds(double s)
{
    return static_cast<int>(s * testRate);
}
inline std::size_t at(double s)
{
    return static_cast<std::size_t>(s * testRate);
}

inline float peak(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    float p = 0.0f;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i)
        p = std::max(p, std::abs(x[i]));
    return p;
}

inline double rms(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i, ++count)
        sum += static_cast<double>(x[i]) * x[i];
    return count ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

inline double decibels(double gain)
{
    return 20.0 * std::log10(std::max(gain, 1e-30));
}

inline bool allFinite(const Stereo& s)
{
    return std::all_of(s.left.begin(), s.left.end(), [](float x) { return std::isfinite(x); }) &&
           std::all_of(s.right.begin(), s.right.end(), [](float x) { return std::isfinite(x); });
}

// Magnitude spectrum of a Hann-windowed stretch of x (length rounded down to a power of
// two and to what x holds after `from`), bins 0..N/2, normalised so a full-scale sine
// reads about 1 at its bin.
inline std::vector<double> spectrum(const std::vector<float>& x, std::size_t from, std::size_t length)
{
    length = std::min(length, x.size() > from ? x.size() - from : 0);
    std::size_t n = 1;
    while (n * 2 <= length)
        n *= 2;
    std::vector<std::complex<double>> a(n);
    const double pi = 3.14159265358979323846;
    for (std::size_t i = 0; i < n; ++i)
        a[i] =
            x[from + i] * (0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / static_cast<double>(n)));
    for (std::size_t i = 1, j = 0; i < n; ++i) // bit reversal
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const auto w = std::polar(1.0, -2.0 * pi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len)
        {
            std::complex<double> t(1.0);
            for (std::size_t k = 0; k < len / 2; ++k, t *= w)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * t;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    std::vector<double> magnitude(n / 2 + 1);
    for (std::size_t i = 0; i <= n / 2; ++i)
        magnitude[i] = std::abs(a[i]) * 4.0 / static_cast<double>(n);
    return magnitude;
}

inline double binHz(std::size_t bin, std::size_t fftSize, double rate = testRate)
{
    return static_cast<double>(bin) * rate / static_cast<double>(fftSize);
}

// Frequency of the strongest bin above minHz.
inline double strongestHz(const std::vector<double>& magnitude, double minHz = 1.0, double rate = testRate)
{
    const std::size_t fftSize = (magnitude.size() - 1) * 2;
    std::size_t best = 1;
    for (std::size_t i = 1; i < magnitude.size(); ++i)
        if (binHz(i, fftSize, rate) >= minHz &&
            (magnitude[i] > magnitude[best] || binHz(best, fftSize, rate) < minHz))
            best = i;
    return binHz(best, fftSize, rate);
}

// Largest magnitude in the band lo..hi Hz.
inline double bandPeak(const std::vector<double>& magnitude, double lo, double hi, double rate = testRate)
{
    const std::size_t fftSize = (magnitude.size() - 1) * 2;
    double best = 0.0;
    for (std::size_t i = 0; i < magnitude.size(); ++i)
    {
        const double hz = binHz(i, fftSize, rate);
        if (hz >= lo && hz <= hi)
            best = std::max(best, magnitude[i]);
    }
    return best;
}
// Energy of the band lo..hi Hz as an amplitude; unlike a single bin it does not depend
// on where the tone falls between bins.
inline double bandLevel(const std::vector<double>& magnitude, double lo, double hi, double rate = testRate)
{
    const std::size_t fftSize = (magnitude.size() - 1) * 2;
    double sum = 0.0;
    for (std::size_t i = 0; i < magnitude.size(); ++i)
    {
        const double hz = binHz(i, fftSize, rate);
        if (hz >= lo && hz <= hi)
            sum += magnitude[i] * magnitude[i];
    }
    return std::sqrt(sum);
}
} // namespace nimbra::test
