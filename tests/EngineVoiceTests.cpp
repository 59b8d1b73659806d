// The sound of one voice: layers, band limits, filter clamps, envelope, noise and the
// stolen-voice crossfade, measured in the output of a dry engine.

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::test;

namespace
{
Vector only(const char* layer, float amount = 100.0f)
{
    auto v = with(dry(), {{"foundation", 0.0f},
                          {"cloud", 0.0f},
                          {"halo", 0.0f},
                          {"air", 0.0f},
                          {"rise", 0.015f},
                          {"tide", 0.0f},
                          {"drift", 0.0f},
                          {"wander", 0.0f},
                          {"detune", 0.0f},
                          {"sweep", 0.0f},
                          {"cutoff", 16000.0f}});
    v[rowOf(layer)] = amount;
    return v;
}

Stereo play(const Vector& v, int key, double duration, double rate = testRate, float velocity = 1.0f)
{
    auto engine = prepared(v, rate);
    engine->noteOn(0, key, velocity, key, 1);
    return render(*engine, v, static_cast<int>(duration * rate));
}
} // namespace

TEST(EngineVoice, FoundationSoundsAnOctaveBelowTheKey)
{
    const auto out = play(only("foundation"), 69, 1.0);
    ASSERT_TRUE(allFinite(out));
    EXPECT_NEAR(strongestHz(spectrum(out.left, at(0.5), 16384)), 220.0, 3.0);
    EXPECT_EQ(out.left, out.right) << "the foundation is centred";
}

TEST(EngineVoice, NimbraDropsItsHarmonicsBeforeTheyReachNyquist)
{
    // Strings spectrum: a strong second harmonic while it fits below 0.46 of the rate.
    const auto v = with(only("cloud"), {{"spectrum", 34.0f}});
    const auto fits = play(v, 124, 0.5);    // 10548 Hz: 2f = 21096 Hz
    const auto tooHigh = play(v, 125, 0.5); // 11175 Hz: 2f = 22350 Hz, above 22080
    const auto s1 = spectrum(fits.left, at(0.2), 8192);
    const auto s2 = spectrum(tooHigh.left, at(0.2), 8192);
    const double f124 = 440.0 * std::pow(2.0, (124 - 69) / 12.0),
                 f125 = 440.0 * std::pow(2.0, (125 - 69) / 12.0);
    EXPECT_GT(bandPeak(s1, 2 * f124 - 30, 2 * f124 + 30), 0.1 * bandPeak(s1, f124 - 30, f124 + 30));
    EXPECT_GT(bandPeak(s2, f125 - 30, f125 + 30), 0.1);
    EXPECT_LT(bandPeak(s2, 2 * f125 - 30, 2 * f125 + 30), 1e-4 * bandPeak(s2, f125 - 30, f125 + 30));
}

TEST(EngineVoice, LayersFallSilentFromPointFourEightOfTheRate)
{
    // At 8 kHz: key 103 (3136 Hz, 0.39 of the rate) sounds, key 107 (3951 Hz, 0.49) not.
    for (const char* layer : {"cloud", "halo"})
    {
        const auto v = with(only(layer), {{"haloTune", 1.0f}, {"bloom", 0.02f}});
        EXPECT_GT(peak(play(v, 103, 0.3, 8000.0).left), 0.01f) << layer;
        EXPECT_EQ(peak(play(v, 107, 0.3, 8000.0).left), 0.0f) << layer;
    }
}

TEST(EngineVoice, SpectrumEndsReadTheSilkAndChoirTablesAlone)
{
    // Detuned apart, oscillator A's harmonics stand alone in a long spectrum.
    const auto amplitude = [](int s, double k)
    {
        if (s == 0)
            return std::pow(0.35, k - 1.0) / k;
        const double a = (k - 4.1) / 1.45, b = (k - 9.2) / 2.0;
        return (1.5 * std::exp(-a * a) + 0.26 + 0.95 * std::exp(-b * b)) / std::pow(k, 1.15);
    };
    const double fA = 110.0 * std::pow(2.0, -16.0 / 1200.0);
    for (int s : {0, 3})
    {
        const auto v = with(only("cloud"), {{"spectrum", s == 0 ? 0.0f : 100.0f}, {"detune", 32.0f}});
        const auto out = play(v, 45, 3.2);
        const auto m = spectrum(out.left, at(0.3), 131072);
        const double h1 = bandLevel(m, fA - 1.5, fA + 1.5);
        for (int k : {2, 3, 4})
        {
            const double hk = bandLevel(m, k * fA - 1.5, k * fA + 1.5);
            EXPECT_NEAR(decibels(hk / h1), decibels(amplitude(s, k) / amplitude(s, 1)), 0.3)
                << "spectrum table " << s << ", harmonic " << k;
        }
    }
}

TEST(EngineVoice, StardustIsHighPassedNoiseWithTheRightChannelInverted)
{
    const auto out = play(only("air"), 60, 0.5);
    const float scale = peak(out.left);
    ASSERT_GT(scale, 1e-3f);
    for (std::size_t j = 0; j < out.size(); ++j)
        ASSERT_NEAR(out.right[j], -0.48f * out.left[j], 1e-5f * scale) << "sample " << j;
    const auto s = spectrum(out.left, at(0.1), 16384);
    double low = 0.0, high = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i)
        (binHz(i, 16384) < 2000.0 ? low : high) += s[i] * s[i] * (binHz(i, 16384) < 2000.0 ? 10.0 : 1.0);
    EXPECT_GT(high, low) << "first difference of white noise: energy rises with frequency";
}

TEST(EngineVoice, NoiseOfVoicesOnTheSameKeyIsUncorrelated)
{
    const auto v = only("air");
    auto one = prepared(v);
    auto two = prepared(v);
    one->noteOn(0, 60, 1.0f, 60, 1);
    two->noteOn(0, 60, 1.0f, 60, 1);
    two->noteOn(0, 60, 1.0f, 60, 2);
    const double ratio = rms(render(*two, v, 24000).left, 4800) / rms(render(*one, v, 24000).left, 4800);
    EXPECT_NEAR(decibels(ratio), 3.0, 0.5) << "identical noise would add up to +6 dB";
}

TEST(EngineVoice, CutoffIsHeldBetweenThirtyFiveHertzAndPointFourThreeOfTheRate)
{
    // Key 8 on the first note sits near the top of the orbit sine, so downward sweeps of
    // 1.6 and 3 octaves both push 90 Hz below 35 Hz: both must filter at 35 Hz.
    const auto noise = with(only("air"), {{"period", 150.0f}, {"cutoff", 90.0f}});
    const auto deep = play(with(noise, {{"sweep", -3.0f}}), 8, 0.3);
    const auto floor = play(with(noise, {{"sweep", -1.6f}}), 8, 0.3);
    EXPECT_EQ(deep.left, floor.left);
    const auto above = play(with(noise, {{"sweep", -1.0f}}), 8, 0.3); // 45 Hz
    EXPECT_GT(rms(above.left), 1.1 * rms(floor.left));

    // At 8 kHz the ceiling is 3440 Hz.
    const auto high = play(with(noise, {{"cutoff", 16000.0f}, {"sweep", 3.0f}}), 8, 0.3, 8000.0);
    const auto ceiling = play(with(noise, {{"cutoff", 3440.0f}}), 8, 0.3, 8000.0);
    EXPECT_EQ(high.left, ceiling.left);
}

TEST(EngineVoice, ReleaseFallsSixtyDecibelsInTheDepartureTime)
{
    const auto v = with(only("foundation"), {{"fall", 0.1f}});
    auto engine = prepared(v);
    engine->noteOn(0, 69, 1.0f, 69, 1);
    const auto held = render(*engine, v, seconds(0.2), 32);
    engine->noteOff(0, 69);
    const auto released = render(*engine, v, seconds(0.12), 32);
    // 220 Hz: windows of whole cycles around the release and 0.1 s after it.
    const double before = rms(held.left, at(0.2) - 218, at(0.2));
    const double after = rms(released.left, at(0.1) - 109, at(0.1) + 109);
    EXPECT_NEAR(decibels(after / before), -60.0, 1.0);
    EXPECT_EQ(engine->voicesInUse(), 1) << "still above 0.0001 at 0.12 s";
    render(*engine, v, seconds(0.03), 32);
    EXPECT_EQ(engine->voicesInUse(), 0) << "below 0.0001 (-80 dB) by 0.15 s the voice frees itself";
}

TEST(EngineVoice, VelocityScalesTheLevel)
{
    const auto v = only("foundation");
    const double loud = rms(play(v, 69, 0.3).left, at(0.1));
    const double soft = rms(play(v, 69, 0.3, testRate, 0.25f).left, at(0.1));
    EXPECT_NEAR(decibels(soft / loud), decibels(0.16 + 0.84 * 0.25), 0.05);
}

TEST(EngineVoice, StolenVoiceFadesOutWithATwoMillisecondTimeConstant)
{
    // One loud voice, 23 silent ones (expression 0); a silent 25th note steals the loud
    // one, so what remains is its residual alone.
    const auto v = with(only("foundation"), {{"fall", 2.0f}});
    auto engine = prepared(v);
    engine->controller(1, 11, 0);
    render(*engine, v, seconds(1.0));
    engine->noteOn(0, 69, 1.0f, 69, 1);
    for (int i = 0; i < 23; ++i)
        engine->noteOn(1, 40 + i, 1.0f, 40 + i, 1);
    const auto before = render(*engine, v, seconds(0.2) + 7);
    const float last = before.left.back();
    ASSERT_GT(std::abs(last), 0.01f);
    engine->noteOn(1, 90, 1.0f, 90, 1);
    const auto after = render(*engine, v, seconds(0.01));
    for (int j : {0, 48, 96, 192})
        EXPECT_NEAR(after.left[static_cast<std::size_t>(j)] / last, std::exp(-j / 96.0), 1e-3) << j;
    EXPECT_LT(std::abs(after.left.back()), 0.01f * std::abs(last));
}

TEST(EngineVoice, OrbitDisplayFollowsThePhaseOnlyWhileTheOrbitActs)
{
    auto v = with(only("foundation"), {{"orbitDepth", 50.0f}, {"period", 1.0f}});
    auto engine = prepared(v);
    engine->noteOn(0, 69, 1.0f, 69, 1);
    render(*engine, v, seconds(0.25));
    const float quarter = engine->orbitDisplay.load();
    EXPECT_NEAR(quarter, 0.25f, 0.01f);
    v[rowOf("orbitDepth")] = 0.0f;
    render(*engine, v, seconds(0.5)); // the depth glides below 0.0001 within 0.3 s
    const float frozen = engine->orbitDisplay.load();
    render(*engine, v, seconds(0.2));
    EXPECT_EQ(engine->orbitDisplay.load(), frozen);
}

// Eight voices per 256-bit vector and four per 128-bit vector, with the per-voice coefficients
// worked out side by side or voice by voice: the same samples, bit for bit, for every fill of a
// group and past it, with voices ending and being stolen mid-group, in chunks of 32 samples and
// of 4 and 13 (the blocks' remainders). The channels differ in bend (one through a master
// channel), mod wheel, pressure and timbre, and the top keys are tuned near the band edge, so
// that every coefficient and clamp of a voice takes part.
TEST(EngineLanes, TheWideAndTheBaselineKernelRenderTheSame)
{
    if (!Engine::wideLanesAvailable())
        GTEST_SKIP() << "no AVX2 on this processor";
    const auto v = with(everyEffectOn(), {{"rise", 0.02f},
                                          {"fall", 0.2f},
                                          {"spectrum", 70.0f},
                                          {"detune", 12.0f},
                                          {"sweep", 2.0f},
                                          {"halo", 60.0f},
                                          {"wander", 80.0f}});
    KeyFrequencies keys = equalTemperament();
    for (std::size_t key = 110; key < keys.size(); ++key)
        keys[key] = 16000.0f + 700.0f * static_cast<float>(key - 110);
    for (int voices : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 24, 30})
    {
        SCOPED_TRACE(voices);
        ExpressionRoutes routes;
        routes.channels[1] = {24.0f, 0, true};
        routes.timbre = voices % 2 == 1 ? TimbreTarget::spectrum : TimbreTarget::cutoff;
        auto wide = prepared(v, 44100.0);
        auto baseline = prepared(v, 44100.0);
        baseline->useWideLanes(false);
        std::array<Stereo, 2> out;
        for (std::size_t e = 0; e < 2; ++e)
        {
            Engine& engine = e == 0 ? *wide : *baseline;
            engine.tune(keys);
            engine.route(routes);
            for (int i = 0; i < voices; ++i)
                engine.noteOn(i % 3, 30 + 3 * i, 0.3f + 0.02f * static_cast<float>(i), i, 1);
            engine.bend(1, 12000);
            engine.bend(0, 5000);
            engine.controller(0, 1, 100);
            engine.controller(2, 11, 70);
            engine.pressure(1, 0.8f);
            engine.timbre(1, 0.7f);
            engine.timbre(2, -0.9f);
            out[e] = render(engine, v, 7000, 100);
            for (int i = 0; i < voices; i += 2)
                engine.noteOff(i % 3, 30 + 3 * i);
            const auto rest = render(engine, v, 30000, 77);
            out[e].left.insert(out[e].left.end(), rest.left.begin(), rest.left.end());
            out[e].right.insert(out[e].right.end(), rest.right.begin(), rest.right.end());
        }
        EXPECT_GT(peak(out[0].left), 0.01f);
        EXPECT_TRUE(out[0].left == out[1].left && out[0].right == out[1].right);
    }
}
