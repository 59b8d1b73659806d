#pragma once

// Pitch as a listener hears it: a plain tone whose fundamental stands alone, and the frequency
// of a partial measured from a rendered signal to a small part of a cent.

#include "EngineTestHelpers.h"
#include "ParameterAccess.h"
#include "Processor.h"

#include <cmath>
#include <vector>

namespace nimbra::test
{
// The foundation layer alone, without drift or effects: one steady sine an octave below the
// key's frequency, the tone's fundamental.
inline void plainTone(NimbraProcessor& processor)
{
    const auto v = with(dry(), {{"cloud", 0.0f},
                                {"halo", 0.0f},
                                {"air", 0.0f},
                                {"foundation", 100.0f},
                                {"rise", 0.015f},
                                {"fall", 2.0f},
                                {"tide", 0.0f},
                                {"drift", 0.0f}});
    for (std::size_t i = 0; i < nimbra::numSounds; ++i)
        setPlain(processor, nimbra::specs[i].id, v[i]);
}

inline std::vector<float> left(const juce::AudioBuffer<float>& audio)
{
    return {audio.getReadPointer(0), audio.getReadPointer(0) + audio.getNumSamples()};
}

// The frequency of the strongest partial within a semitone of `near`, to a small part of a bin:
// a Gaussian through the three bins around the Hann-windowed peak.
inline double partialNear(const std::vector<float>& x, double near)
{
    const auto magnitude = spectrum(x, at(0.25), 65536);
    const std::size_t size = (magnitude.size() - 1) * 2;
    const double bin = binHz(1, size);
    const auto lo = static_cast<std::size_t>(near * std::exp2(-1.0 / 12.0) / bin);
    const auto hi = static_cast<std::size_t>(near * std::exp2(1.0 / 12.0) / bin) + 1;
    std::size_t best = lo;
    for (std::size_t i = lo; i <= hi; ++i)
        if (magnitude[i] > magnitude[best])
            best = i;
    const double a = std::log(magnitude[best - 1]), b = std::log(magnitude[best]),
                 c = std::log(magnitude[best + 1]);
    return bin * (static_cast<double>(best) + 0.5 * (a - c) / (a - 2.0 * b + c));
}

inline double cents(double hz, double expected)
{
    return 1200.0 * std::log2(hz / expected);
}
} // namespace nimbra::test
