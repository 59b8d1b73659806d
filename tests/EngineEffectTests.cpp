// The effect chain measured at the output: echo, diffusion space, hall, width, limiter
// and the colour effects.

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::test;

namespace
{
// A short bright note: plays, then releases after its attack.
Vector blipSound(Vector v)
{
    return with(v, {{"foundation", 30.0f},
                    {"cloud", 100.0f},
                    {"halo", 0.0f},
                    {"air", 0.0f},
                    {"rise", 0.015f},
                    {"fall", 0.1f},
                    {"tide", 0.0f},
                    {"cutoff", 16000.0f},
                    {"spectrum", 34.0f}});
}

void blip(Engine& engine, int key = 69)
{
    engine.noteOn(0, key, 1.0f, key, 1);
}

// Renders with a blip released after 20 ms.
Stereo blipThrough(Engine& engine, const Vector& v, double duration)
{
    blip(engine);
    auto out = render(engine, v, seconds(0.02));
    engine.noteOff(0, 69);
    const auto rest = render(engine, v, seconds(duration) - seconds(0.02));
    out.left.insert(out.left.end(), rest.left.begin(), rest.left.end());
    out.right.insert(out.right.end(), rest.right.begin(), rest.right.end());
    return out;
}

float window(const std::vector<float>& x, double centre, double halfWidth = 0.1)
{
    return peak(x, at(centre - halfWidth), at(centre + halfWidth));
}

// Share of high frequencies: rms of the first difference over rms.
double brightness(const std::vector<float>& x, double centre, double halfWidth = 0.1)
{
    double d = 0.0, s = 0.0;
    for (std::size_t i = at(centre - halfWidth) + 1; i < at(centre + halfWidth); ++i)
    {
        d += (x[i] - x[i - 1]) * (x[i] - x[i - 1]);
        s += x[i] * x[i];
    }
    return std::sqrt(d / s);
}
} // namespace

TEST(EngineEcho, TwelveSecondEchoFitsItsLinesWithTheRightTapAtNine)
{
    const auto v = blipSound(with(dry(), {{"echo", 100.0f}, {"feedback", 0.0f}, {"echoTime", 12000.0f}}));
    auto engine = prepared(v);
    const auto out = blipThrough(*engine, v, 12.3);
    const float dry = peak(out.left, 0, at(0.2));
    EXPECT_LT(peak(out.left, at(1.0), at(11.9)), 1e-4f * dry);
    EXPECT_LT(peak(out.right, at(1.0), at(8.95)), 1e-4f * dry);
    EXPECT_GT(window(out.right, 9.05), 0.1f * dry) << "right tap at 9000 ms";
    EXPECT_GT(window(out.left, 12.05), 0.1f * dry) << "left tap at 12000 ms";
    EXPECT_TRUE(allFinite(out));
}

TEST(EngineEcho, RepeatsCrossOverAndLoseAtLeastEighteenPercentPerPass)
{
    // Left 800 ms, right 600 ms. The repeat that starts on the left at 0.8 s returns on
    // the right at 1.4 s, on the left at 2.2 s; the right one at 0.6 s returns on the
    // left at 1.4 s, on the right at 2.0 s.
    const auto v = blipSound(with(dry(), {{"echo", 100.0f}, {"feedback", 82.0f}, {"echoTime", 800.0f}}));
    auto engine = prepared(v);
    const auto out = blipThrough(*engine, v, 2.4);
    struct Pass
    {
        const std::vector<float>& channel;
        double time;
    };
    const std::vector<std::vector<Pass>> chains{
        {{out.left, 0.8}, {out.right, 1.4}, {out.left, 2.2}},
        {{out.right, 0.6}, {out.left, 1.4}, {out.right, 2.0}},
    };
    for (const auto& chain : chains)
        for (std::size_t i = 1; i < chain.size(); ++i)
        {
            const float previous = window(chain[i - 1].channel, chain[i - 1].time);
            const float now = window(chain[i].channel, chain[i].time);
            EXPECT_LE(now, 0.82f * previous) << "pass at " << chain[i].time << " s";
            EXPECT_GT(now, 0.3f * previous) << "pass at " << chain[i].time << " s";
            EXPECT_LT(brightness(chain[i].channel, chain[i].time),
                      brightness(chain[i - 1].channel, chain[i - 1].time))
                << "each pass is darker";
        }
    EXPECT_LT(window(out.left, 2.0, 0.05), 0.1f * window(out.right, 2.0, 0.05)) << "no left repeat at 2.0 s";
}

TEST(EngineEcho, ATurnedEchoTimeGlidesWithoutSteps)
{
    // The echo alone, as the difference from the same note without it, at a level where the
    // limiter is nearly straight. While the delay glides, the echo changes pitch a little but
    // must not jump from one sample to the next much more than with the time left alone.
    const auto v =
        with(dry(), {{"master", -24.0f}, {"cutoff", 3000.0f}, {"feedback", 0.0f}, {"echoTime", 300.0f}});
    const auto render = [&v](float echo, float turnedTo, int block)
    {
        auto sound = with(v, {{"echo", echo}});
        auto engine = prepared(sound);
        engine->noteOn(0, 57, 0.9f, 57, 1);
        auto out = test::render(*engine, sound, seconds(0.6), block).left;
        sound = with(sound, {{"echoTime", turnedTo}});
        const auto turned = test::render(*engine, sound, seconds(0.6), block).left;
        out.insert(out.end(), turned.begin(), turned.end());
        return out;
    };
    for (int block : {37, 1, 512})
    {
        const auto voices = render(0.0f, 300.0f, block);
        const auto steps = [&voices](const std::vector<float>& out)
        {
            std::vector<float> step(out.size(), 0.0f);
            for (std::size_t i = 1; i < step.size(); ++i)
                step[i] = (out[i] - voices[i]) - (out[i - 1] - voices[i - 1]);
            return peak(step, at(0.6), at(1.2));
        };
        const float held = steps(render(100.0f, 300.0f, block));
        ASSERT_GT(held, 1e-6f) << "block " << block;
        EXPECT_LT(steps(render(100.0f, 288.0f, block)), 1.3f * held) << "block " << block;
    }
}

TEST(EngineSpace, PreDelayHoldsTheFieldBackByItsTimeDownToOneSample)
{
    // The field's onset, where the output first departs from the same note's without the
    // space by more than rounding, comes the pre-delay later; 0 ms is one sample. 24 samples
    // are shorter than a chunk, 33 just longer.
    const auto v = blipSound(with(dry(), {{"space", 100.0f}}));
    const auto onset = [&v](float ms, int block)
    {
        Stereo parts[2];
        for (int k = 0; k < 2; ++k)
        {
            const auto sound = with(v, {{"predelay", ms}, {"space", k == 0 ? 0.0f : 100.0f}});
            auto engine = prepared(sound);
            blip(*engine);
            parts[k] = render(*engine, sound, seconds(0.1), block);
        }
        for (std::size_t i = 0; i < parts[0].size(); ++i)
            if (std::abs(parts[0].left[i] - parts[1].left[i]) > 1e-6f)
                return static_cast<int>(i);
        return -1;
    };
    for (int block : {37, 1})
    {
        const int first = onset(0.0f, block);
        ASSERT_GT(first, 0) << "block " << block;
        for (const int samples : {1, 24, 33, 480})
            EXPECT_NEAR(onset(static_cast<float>(samples) / 48.0f, block) - first, samples - 1, 1)
                << samples << " samples, block " << block;
    }
}

TEST(EngineSpace, TheFieldIsTheSameInAnyBlockLength)
{
    // The field alone, as the difference from the same note without the space. The blocks
    // split the chunks at every length, down to single samples; the voices barely notice,
    // so neither may the field.
    const auto v = blipSound(with(dry(), {{"space", 100.0f}, {"damping", 0.0f}, {"decay", 2.0f}}));
    const auto field = [&v](int block)
    {
        std::vector<float> parts[2];
        for (float space : {0.0f, 100.0f})
        {
            const auto sound = with(v, {{"space", space}});
            auto engine = prepared(sound);
            blip(*engine);
            parts[space > 0.0f ? 1 : 0] = render(*engine, sound, seconds(0.5), block).left;
        }
        for (std::size_t i = 0; i < parts[0].size(); ++i)
            parts[1][i] -= parts[0][i];
        return parts[1];
    };
    const auto whole = field(512);
    const double level = rms(whole);
    ASSERT_GT(level, 1e-4);
    for (int block : {37, 30, 5, 1})
    {
        auto difference = field(block);
        for (std::size_t i = 0; i < difference.size(); ++i)
            difference[i] -= whole[i];
        EXPECT_LT(rms(difference), 2e-4 * level) << "block " << block;
    }
}

TEST(EngineSpace, LongDecayRingsStablyAtTheSetRate)
{
    const auto v = blipSound(with(dry(), {{"space", 100.0f}, {"decay", 30.0f}, {"damping", 0.0f}}));
    auto engine = prepared(v);
    const auto out = blipThrough(*engine, v, 16.0);
    ASSERT_TRUE(allFinite(out));
    EXPECT_LT(peak(out.left), 0.98f);
    // 60 dB in 30 s: 20 dB from 5 s to 15 s, give or take the faster loss of the treble.
    const double early = rms(out.left, at(5.0), at(6.0));
    const double late = rms(out.left, at(15.0), at(16.0));
    EXPECT_GT(early, 1e-5);
    EXPECT_NEAR(decibels(late / early), -20.0, 5.0);
}

TEST(EngineOutput, WidthZeroSumsTheWholeInstrumentToMono)
{
    const auto v = with(everyEffectOn(), {{"width", 0.0f}});
    auto engine = prepared(v);
    for (int key : {48, 55, 62, 69})
        engine->noteOn(0, key, 0.9f, key, 1);
    const auto out = render(*engine, v, seconds(1.0));
    EXPECT_EQ(out.left, out.right);
    EXPECT_GT(peak(out.left), 0.01f);
}

TEST(EngineOutput, SoftLimiterHoldsAFullChordAtPlusSixDecibelsBelowPointNineEight)
{
    const auto v = with(everyEffectOn(), {{"master", 6.0f}, {"rise", 0.015f}});
    auto engine = prepared(v);
    for (int i = 0; i < 24; ++i)
        engine->noteOn(i % 16, 36 + 2 * i, 1.0f, i, 1);
    const auto out = render(*engine, v, seconds(1.5));
    EXPECT_LT(std::max(peak(out.left), peak(out.right)), 0.98f);
    EXPECT_GT(std::max(peak(out.left), peak(out.right)), 0.9f) << "the limiter was not reached";
}

struct SwitchCase
{
    const char* name;
    Vector on;
    const char* mix;
};

void PrintTo(const SwitchCase& c, std::ostream* os)
{
    *os << c.name;
}

class EngineSwitching : public ::testing::TestWithParam<SwitchCase>
{
};

// The effect is switched off while sound passes it, the sound stops, and the effect
// comes back: whatever it held when it went off must be gone.
TEST_P(EngineSwitching, EffectTurnedOffAndOnStartsClean)
{
    const auto& c = GetParam();
    const auto on = blipSound(with(c.on, {{"fall", 4.0f}}));
    const auto off = with(on, {{c.mix, 0.0f}});
    auto engine = prepared(on);
    blip(*engine);
    render(*engine, on, seconds(1.0));
    render(*engine, off, seconds(0.4));
    engine->controller(0, 120, 0);
    render(*engine, off, 64);
    const auto back = render(*engine, on, seconds(0.2));
    EXPECT_LT(std::max(peak(back.left), peak(back.right)), 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    Effects, EngineSwitching,
    ::testing::Values(SwitchCase{"hall", with(dry(), {{"roomMix", 60.0f}, {"roomSize", 100.0f}}), "roomMix"},
                      SwitchCase{"chorus", with(dry(), {{"chorusMix", 100.0f}}), "chorusMix"},
                      SwitchCase{"flanger", with(dry(), {{"flangerMix", 100.0f}, {"flangerFeedback", 82.0f}}),
                                 "flangerMix"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(EngineColour, SettingsOfEffectsAtMixZeroChangeNothing)
{
    const auto plain = with(defaults(), {{"satMix", 0.0f}, {"chorusMix", 0.0f}, {"flangerMix", 0.0f}});
    const auto odd = with(plain, {{"satDrive", 30.0f},
                                  {"satBias", 75.0f},
                                  {"satTone", 300.0f},
                                  {"chorusRate", 3.0f},
                                  {"chorusDepth", 10.0f},
                                  {"chorusSpread", 0.0f},
                                  {"flangerRate", 2.0f},
                                  {"flangerDepth", 9.0f},
                                  {"flangerFeedback", -82.0f}});
    auto a = prepared(plain);
    auto b = prepared(odd);
    for (auto* e : {a.get(), b.get()})
        e->noteOn(0, 60, 0.9f, 60, 1);
    EXPECT_EQ(render(*a, plain, seconds(0.5)).left, render(*b, odd, seconds(0.5)).left);
}

TEST(EngineColour, ModulationPhasesStandStillWhileEveryColourEffectIsOff)
{
    // A steady sine enters the chorus after 0.5 s or after 1.5 s of it being off; the
    // chorus sweep must start from the same phase both times.
    const auto off = with(dry(), {{"foundation", 100.0f},
                                  {"cloud", 0.0f},
                                  {"halo", 0.0f},
                                  {"air", 0.0f},
                                  {"tide", 0.0f},
                                  {"rise", 0.015f},
                                  {"chorusRate", 0.7f}});
    const auto on = with(off, {{"chorusMix", 100.0f}});
    std::vector<std::vector<double>> envelopes;
    for (double wait : {0.5, 1.5})
    {
        auto engine = prepared(off);
        engine->noteOn(0, 69, 1.0f, 69, 1);
        render(*engine, off, seconds(wait));
        const auto out = render(*engine, on, seconds(0.5));
        std::vector<double> envelope;
        for (std::size_t i = 0; i + 480 <= out.size(); i += 480)
            envelope.push_back(rms(out.left, i, i + 480));
        envelopes.push_back(envelope);
    }
    double worst = 0.0;
    for (std::size_t i = 2; i < envelopes[0].size(); ++i)
        worst = std::max(worst, std::abs(envelopes[0][i] - envelopes[1][i]) / envelopes[0][i]);
    EXPECT_LT(worst, 0.01);
}

TEST(EngineColour, SettingsTurnedWhilePlayingSoundAsIfSetFromTheStart)
{
    // Turned at 0.2 s into a note; once the old sound has died away (a short space), the output
    // matches an engine that had the new value all along.
    struct Case
    {
        const char* id;
        float from, to;
    };
    const auto base = with(dry(), {{"satMix", 100.0f}, {"space", 100.0f}, {"decay", 0.5f}});
    for (const auto& [id, from, to] : {Case{"satDrive", 0.0f, 30.0f}, Case{"satTone", 18000.0f, 400.0f},
                                       Case{"satBias", 0.0f, 75.0f}, Case{"damping", 0.0f, 100.0f}})
    {
        const auto turned = with(base, {{id, to}});
        auto engine = prepared(with(base, {{id, from}}));
        auto reference = prepared(turned);
        for (auto* e : {engine.get(), reference.get()})
            e->noteOn(0, 57, 0.9f, 57, 1);
        render(*engine, with(base, {{id, from}}), seconds(0.2));
        render(*reference, turned, seconds(0.2));
        const auto out = render(*engine, turned, seconds(2.0)).left;
        auto difference = render(*reference, turned, seconds(2.0)).left;
        const double level = rms(difference, at(1.7));
        for (std::size_t i = 0; i < difference.size(); ++i)
            difference[i] -= out[i];
        ASSERT_GT(level, 1e-4) << id;
        EXPECT_LT(rms(difference, at(1.7)), 1e-3 * level) << id;
    }
}

TEST(EngineColour, SaturationAtRestIsNearlyTransparent)
{
    const auto quiet = with(dry(), {{"foundation", 10.0f},
                                    {"cloud", 0.0f},
                                    {"halo", 0.0f},
                                    {"air", 0.0f},
                                    {"rise", 0.015f},
                                    {"tide", 0.0f}});
    const auto saturated =
        with(quiet, {{"satMix", 100.0f}, {"satDrive", 0.0f}, {"satBias", 0.0f}, {"satTone", 18000.0f}});
    auto a = prepared(quiet);
    auto b = prepared(saturated);
    for (auto* e : {a.get(), b.get()})
        e->noteOn(0, 69, 0.5f, 69, 1);
    const auto x = render(*a, quiet, seconds(0.3));
    const auto y = render(*b, saturated, seconds(0.3));
    std::vector<float> difference(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        difference[i] = y.left[i] - x.left[i];
    EXPECT_LT(decibels(rms(difference, at(0.1)) / rms(x.left, at(0.1))), -30.0);
}

TEST(EngineColour, SaturationKeepsSilenceSilentForAnyBias)
{
    for (float bias : {-75.0f, 0.0f, 75.0f})
    {
        const auto v = blipSound(with(dry(), {{"satMix", 100.0f}, {"satDrive", 30.0f}, {"satBias", bias}}));
        auto engine = prepared(v);
        blip(*engine);
        render(*engine, v, seconds(0.2));
        engine->controller(0, 120, 0);
        const auto out = render(*engine, v, seconds(0.3));
        EXPECT_LT(peak(out.left, at(0.2)), 1e-9f) << "bias " << bias;
    }
}

TEST(EngineColour, ChorusSpreadSetsThePhaseBetweenTheChannels)
{
    const auto base = with(dry(), {{"foundation", 100.0f},
                                   {"cloud", 0.0f},
                                   {"halo", 0.0f},
                                   {"air", 0.0f},
                                   {"tide", 0.0f},
                                   {"rise", 0.015f},
                                   {"chorusMix", 100.0f},
                                   {"chorusRate", 1.0f},
                                   {"chorusDepth", 6.0f}});
    auto together = prepared(with(base, {{"chorusSpread", 0.0f}}));
    together->noteOn(0, 81, 1.0f, 81, 1);
    const auto same = render(*together, with(base, {{"chorusSpread", 0.0f}}), seconds(1.0));
    EXPECT_EQ(same.left, same.right);

    // At 180 degrees the right channel's sweep is the left one half a second (half a
    // cycle) later: compare short-time envelopes.
    const auto opposite = with(base, {{"chorusSpread", 180.0f}});
    auto apart = prepared(opposite);
    apart->noteOn(0, 81, 1.0f, 81, 1);
    const auto out = render(*apart, opposite, seconds(4.0));
    const auto envelope = [&](const std::vector<float>& x)
    {
        std::vector<double> e;
        for (std::size_t i = at(0.5); i + 240 <= x.size(); i += 240)
            e.push_back(rms(x, i, i + 240));
        return e;
    };
    const auto l = envelope(out.left), r = envelope(out.right);
    std::size_t bestLag = 0;
    double best = 1e30;
    for (std::size_t lag = 0; lag < 200; ++lag) // up to 1 s in 5 ms steps
    {
        double error = 0.0;
        for (std::size_t i = 0; i + lag < l.size() && i < 300; ++i)
            error += (r[i] - l[i + lag]) * (r[i] - l[i + lag]);
        if (error < best)
        {
            best = error;
            bestLag = lag;
        }
    }
    EXPECT_NEAR(static_cast<double>(bestLag) * 0.005, 0.5, 0.02);
}

TEST(EngineColour, FlangerResonanceSignFlipsTheCombEmphasis)
{
    // Bright noise through an almost fixed comb of about 26.2 samples: positive feedback
    // lifts multiples of 1832 Hz, negative feedback the odd multiples of 916 Hz.
    const auto base = with(dry(), {{"foundation", 0.0f},
                                   {"cloud", 0.0f},
                                   {"halo", 0.0f},
                                   {"air", 100.0f},
                                   {"cutoff", 16000.0f},
                                   {"rise", 0.015f},
                                   {"flangerMix", 100.0f},
                                   {"flangerRate", 0.015f},
                                   {"flangerDepth", 0.15f}});
    const double comb = testRate / (testRate * (0.0005 * 0.15 + 0.00045) + 1.0);
    std::vector<double> ratio;
    for (float feedback : {82.0f, -82.0f})
    {
        const auto v = with(base, {{"flangerFeedback", feedback}});
        auto engine = prepared(v);
        engine->noteOn(0, 60, 1.0f, 60, 1);
        const auto out = render(*engine, v, seconds(1.0));
        double peaks = 0.0, troughs = 0.0;
        for (std::size_t from = at(0.1); from + 4096 <= out.size(); from += 4096)
        {
            const auto s = spectrum(out.left, from, 4096);
            for (int k = 1; k <= 3; ++k)
            {
                peaks += bandLevel(s, k * comb * 0.97, k * comb * 1.03);
                troughs += bandLevel(s, (k - 0.5) * comb * 0.97, (k - 0.5) * comb * 1.03);
            }
        }
        ratio.push_back(decibels(peaks / troughs));
    }
    EXPECT_GT(ratio[0], 10.0) << "positive resonance: peaks at multiples of the comb frequency";
    EXPECT_LT(ratio[1], -3.0) << "negative resonance: peaks half-way between";
}
