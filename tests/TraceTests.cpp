// The editor's traces measured against the engine: the waveform's partials, the filter
// curve against the voice's low-pass, the envelope against a rendered note.

#include "Editor/Pages.h"
#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::test;
using nimbra::ui::DialPages;
using nimbra::ui::Page;

namespace
{
constexpr int points = DialPages::traceWidth;

// The part of a trace value above its floor, 0..1, as the curve rises from -0.9 to 0.9.
double height(float value)
{
    return (value + 0.9) / 1.8;
}

Vector silentLayers()
{
    return with(dry(), {{"foundation", 0.0f}, {"cloud", 0.0f}, {"halo", 0.0f}});
}

// Amplitude of partial k in one cycle of the preview sampled at n points.
double partial(const Vector& v, int k, int n = 2048)
{
    std::complex<double> sum;
    for (int i = 0; i < n; ++i)
    {
        const double x = (double)i / n;
        sum += (double)Engine::preview(v, (float)x) * std::polar(1.0, -2.0 * 3.14159265358979323846 * k * x);
    }
    return 2.0 * std::abs(sum) / n;
}

// Harmonic amplitudes of the four spectra, relative to the fundamental.
double silk(int k)
{
    return std::pow(0.35, k - 1) / k;
}
double reeds(int k)
{
    return (k % 2 == 1 ? 1.0 : 0.045) / std::pow(k, 0.98);
}
double choir(int k)
{
    const double a = (k - 4.1) / 1.45, b = (k - 9.2) / 2.0;
    return (1.5 * std::exp(-a * a) + 0.26 + 0.95 * std::exp(-b * b)) / std::pow(k, 1.15);
}
} // namespace

TEST(Trace, WaveformWithoutLayersIsTheBaseline)
{
    const auto v = silentLayers();
    for (int i = 0; i < points; ++i)
        EXPECT_EQ(DialPages::traceValue(Page::layers, 0, v, i), 0.0f) << i;
}

TEST(Trace, WaveformPartialsAreTheVoiceLayers)
{
    // Foundation: one cycle across the trace at 0.006 per percent.
    const auto foundation = with(silentLayers(), {{"foundation", 50.0f}});
    EXPECT_NEAR(partial(foundation, 1), 0.3, 0.003);
    for (int k = 2; k <= 8; ++k)
        EXPECT_LT(partial(foundation, k), 1e-3) << k;

    // Nimbra: two cycles across the trace, so harmonic h lies at partial 2h; nothing odd.
    struct Case
    {
        float spectrum;
        double (*harmonic)(int);
    };
    for (const auto& c : {Case{0.0f, silk}, Case{200.0f / 3.0f, reeds}, Case{100.0f, choir}})
    {
        const auto v = with(silentLayers(), {{"cloud", 50.0f}, {"spectrum", c.spectrum}});
        const double fundamental = partial(v, 2);
        EXPECT_GT(fundamental, 0.01) << c.spectrum;
        for (int h = 2; h <= 6; ++h)
            EXPECT_NEAR(partial(v, 2 * h) / fundamental, c.harmonic(h) / c.harmonic(1), 0.01)
                << c.spectrum << " harmonic " << h;
        for (int k : {1, 3, 5, 7})
            EXPECT_LT(partial(v, k), 1e-3 * fundamental + 1e-5) << c.spectrum << " partial " << k;
    }

    // Corona: the ratio sets its partial, doubled like the nimbra; the upper tone at 1.503 x.
    const auto corona = with(silentLayers(), {{"halo", 50.0f}, {"haloTune", 3.0f}});
    EXPECT_NEAR(partial(corona, 6), 0.15, 0.003);
    EXPECT_NEAR(partial(corona, 9), 0.34 * 0.15, 0.01);
    EXPECT_LT(partial(corona, 1), 0.005);
}

TEST(Trace, WaveformPhasesBeyondOneWrap)
{
    // The foundation and nimbra make whole cycles; the corona's upper tone does not.
    const auto v = with(defaults(), {{"halo", 0.0f}});
    for (float x : {0.1f, 0.37f, 0.8f})
        EXPECT_NEAR(Engine::preview(v, x + 1.0f), Engine::preview(v, x), 1e-5f) << x;
    for (float x :
         {-1.0f, 1e12f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        EXPECT_TRUE(std::isfinite(Engine::preview(v, x))) << x;
}

// The filter trace against the voice's low-pass as it sounds: a noise-only sound rendered
// at two cutoffs from the same noise, the ratio of their spectra against the ratio of
// their traces, at every trace point from 40 Hz to 16 kHz.
TEST(Trace, FilterCurveIsTheVoiceLowPass)
{
    constexpr std::size_t frame = 16384;
    const auto averagedSpectrum = [&](float cutoff)
    {
        const auto v = with(silentLayers(), {{"air", 100.0f},
                                             {"cutoff", cutoff},
                                             {"rise", 0.015f},
                                             {"tide", 0.0f},
                                             {"wander", 0.0f},
                                             {"sweep", 0.0f}});
        auto engine = prepared(v);
        engine->noteOn(0, 60, 1.0f, 60, 1);
        const auto out = render(*engine, v, seconds(4.0));
        std::vector<double> power(frame / 2 + 1);
        for (std::size_t from = at(0.25); from + frame <= out.size(); from += frame / 2)
        {
            const auto m = spectrum(out.left, from, frame);
            for (std::size_t i = 0; i < m.size(); ++i)
                power[i] += m[i] * m[i];
        }
        return power;
    };
    const auto bandDb = [&](const std::vector<double>& power, const std::vector<double>& reference, double hz)
    {
        double a = 0.0, b = 0.0;
        for (std::size_t i = 0; i < power.size(); ++i)
            if (const double f = binHz(i, frame); std::abs(f - hz) <= std::max(0.03 * hz, 3.0))
            {
                a += power[i];
                b += reference[i];
            }
        return 10.0 * std::log10(a / b);
    };

    const float open = 16000.0f;
    const auto reference = averagedSpectrum(open);
    for (float cutoff : {150.0f, 2200.0f, 9000.0f})
    {
        const auto measured = averagedSpectrum(cutoff);
        const auto shown = with(defaults(), {{"cutoff", cutoff}});
        const auto shownOpen = with(defaults(), {{"cutoff", open}});
        int compared = 0;
        for (int i = 0; i < points; ++i)
        {
            const double hz = 40.0 * std::pow(500.0, i / 170.0);
            if (hz > 16000.0)
                break;
            const double traceDb =
                20.0 * std::log10(height(DialPages::traceValue(Page::layers, 1, shown, i)) /
                                  height(DialPages::traceValue(Page::layers, 1, shownOpen, i)));
            EXPECT_NEAR(bandDb(measured, reference, hz), traceDb, 1.0)
                << "cutoff " << cutoff << " at " << hz << " Hz";
            ++compared;
        }
        EXPECT_GT(compared, 150);
    }
}

TEST(Trace, FilterCurveIsHighestBelowTheCutoff)
{
    const auto v = with(defaults(), {{"cutoff", 1000.0f}});
    EXPECT_NEAR(DialPages::traceValue(Page::layers, 1, v, 0), 0.9f, 0.01f);
    for (int i = 1; i < points; ++i)
        EXPECT_LT(DialPages::traceValue(Page::layers, 1, v, i),
                  DialPages::traceValue(Page::layers, 1, v, i - 1))
            << i;
    EXPECT_LT(DialPages::traceValue(Page::layers, 1, v, points - 1), -0.85f);
}

// The envelope trace against the level of a rendered note held for the arrival plus four
// seconds, then released: amplitude by whole cycles of the foundation.
TEST(Trace, EnvelopeCurveFollowsARenderedNote)
{
    struct Case
    {
        float rise, fall;
    };
    for (const auto& c : {Case{1.0f, 2.0f}, Case{0.1f, 6.0f}})
    {
        const auto v = with(silentLayers(), {{"foundation", 100.0f},
                                             {"rise", c.rise},
                                             {"fall", c.fall},
                                             {"tide", 0.0f},
                                             {"drift", 0.0f},
                                             {"wander", 0.0f}});
        auto engine = prepared(v);
        engine->noteOn(0, 81, 1.0f, 81, 1); // foundation at 440 Hz: 109.09 samples a cycle
        const double total = c.rise + 4.0 + c.fall;
        auto out = render(*engine, v, seconds(c.rise + 4.0));
        engine->noteOff(0, 81);
        const auto release = render(*engine, v, seconds(c.fall) + 4800);
        out.left.insert(out.left.end(), release.left.begin(), release.left.end());

        const std::size_t window = 436; // four cycles
        const auto amplitude = [&](double t)
        {
            const auto from = (std::size_t)std::llround(t * testRate) - window / 2;
            return rms(out.left, from, from + window);
        };
        const double full = amplitude(c.rise + 2.0);
        for (int i = 1; i < points; ++i)
        {
            const double t = total * i / 170.0;
            EXPECT_NEAR(amplitude(t) / full, height(DialPages::traceValue(Page::motion, 0, v, i)), 0.03)
                << "rise " << c.rise << " fall " << c.fall << " at " << t << " s";
        }
    }
}

TEST(Trace, EnvelopeAndOrbitCurvesEdgeCases)
{
    // The longest envelope still ends inside the strip, at 60 dB down.
    const auto slow = with(defaults(), {{"rise", 24.0f}, {"fall", 40.0f}});
    EXPECT_NEAR(DialPages::traceValue(Page::motion, 0, slow, 0), -0.9f, 1e-6f);
    EXPECT_NEAR(height(DialPages::traceValue(Page::motion, 0, slow, points - 1)), 0.001, 1e-4);
    int highest = 0;
    for (int i = 0; i < points; ++i)
        if (DialPages::traceValue(Page::motion, 0, slow, i) >
            DialPages::traceValue(Page::motion, 0, slow, highest))
            highest = i;
    EXPECT_NEAR(DialPages::traceValue(Page::motion, 0, slow, highest), 0.9f, 1e-5f);

    // Orbit travel: flat at sweep 0, mirrored by a negative sweep, a third of the range at 1 oct.
    const auto still = with(defaults(), {{"sweep", 0.0f}});
    const auto up = with(defaults(), {{"sweep", 1.5f}, {"period", 30.0f}});
    const auto down = with(defaults(), {{"sweep", -1.5f}, {"period", 30.0f}});
    for (int i = 0; i < points; ++i)
    {
        EXPECT_EQ(DialPages::traceValue(Page::motion, 1, still, i), 0.0f);
        EXPECT_FLOAT_EQ(DialPages::traceValue(Page::motion, 1, down, i),
                        -DialPages::traceValue(Page::motion, 1, up, i));
    }
    // Two orbit cycles in the 60 s shown: the first peak a quarter cycle in.
    EXPECT_NEAR(DialPages::traceValue(Page::motion, 1, up, 21), 0.5f, 0.01f);
}
