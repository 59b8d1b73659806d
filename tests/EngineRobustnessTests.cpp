// Bad input of every kind: extreme, out-of-range and non-finite parameters, random sound
// settings, floods of MIDI. The output must stay finite and below the limiter's ceiling,
// and no voice may stay stuck.

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace nimbra;
using namespace nimbra::test;

namespace
{
Vector everyEffectOn()
{
    return with(defaults(), {{"roomMix", 35.0f}, {"chorusMix", 50.0f}, {"satMix", 40.0f}, {"flangerMix", 30.0f},
                             {"echo", 40.0f}, {"space", 60.0f}, {"orbitDepth", 40.0f}});
}

// Plays a loud chord, bends it, releases it; returns the largest |sample|, or infinity
// if anything was not finite.
float exercise(const Vector& v, float trimDb = 0.0f, double seconds = 0.3)
{
    // A fresh engine per call keeps a bad value from one case out of the next. The same vector and
    // trim reach it twice over, through prepare() here and through parameters() before each block
    // in render().
    auto engine = prepared(v, testRate, trimDb);
    for (int key : {21, 45, 60, 64, 67, 72, 96, 108, 127})
        engine->noteOn(0, key, 1.0f, key, 1);
    // 16383 is the top of the 14-bit bend range. Bend, mod wheel and pressure are at full
    // together, so their effects on pitch and tone stack up on the chord.
    engine->bend(0, 16383);
    engine->controller(0, 1, 127);
    engine->pressure(0, 1.0f);
    const auto a = render(*engine, v, static_cast<int>(seconds * testRate), 512, trimDb);
    // The bend swings from top to bottom before the note-offs, so the release starts with the
    // whole chord still sounding.
    engine->bend(0, 0);
    for (int key : {21, 45, 60, 64, 67, 72, 96, 108, 127})
        engine->noteOff(0, key);
    const auto b = render(*engine, v, static_cast<int>(seconds * testRate), 512, trimDb);
    // This has to come before the peaks: peak() keeps its old maximum when it meets a NaN, so a
    // broken buffer could pass as a quiet one. Infinity fails the callers' upper bound.
    if (!allFinite(a) || !allFinite(b))
        return std::numeric_limits<float>::infinity();
    return std::max({peak(a.left), peak(a.right), peak(b.left), peak(b.right)});
}
} // namespace

TEST(EngineRobustness, EveryParameterAtItsMinimumAndMaximum)
{
    // One row at a time goes to an end of its range while the effects stay on, so a failure names
    // the row responsible.
    for (std::size_t i = 0; i < numSounds; ++i)
        for (float value : {specs[i].min, specs[i].max})
        {
            auto v = everyEffectOn();
            v[i] = value;
            EXPECT_LT(exercise(v), 0.98f) << specs[i].id << " = " << value;
        }
    for (float clocked : {1.0f, 12000.0f})
        EXPECT_LT(exercise(with(everyEffectOn(), {{"echoTime", clocked}})), 0.98f) << "echo " << clocked;
}

TEST(EngineRobustness, NonFiniteAndOutOfRangeValuesAreHarmless)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 1e30 is itself a finite float, but its square overflows to infinity, so a check for finite
    // input alone would not be enough.
    for (std::size_t i = 0; i < numSounds; ++i)
        for (float value : {nan, inf, -inf, 1e30f, -1e30f})
        {
            auto v = everyEffectOn();
            v[i] = value;
            EXPECT_LT(exercise(v, 0.0f, 0.1), 0.98f) << specs[i].id << " = " << value;
        }
    Vector broken{};
    broken.fill(nan);
    EXPECT_LT(exercise(broken), 0.98f) << "all NaN";
    for (float trim : {nan, inf, -inf, 1e9f})
        EXPECT_LT(exercise(everyEffectOn(), trim, 0.1), 0.98f) << "trim " << trim;
}

TEST(EngineRobustness, SeededRandomSoundsStayFiniteAndBounded)
{
    const auto seed = std::random_device{}();
    // The seed differs between runs; the trace prints it on failure so the same sets can be drawn
    // again. Adding or reordering draws below changes what a seed yields.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int set = 0; set < 40; ++set)
    {
        Vector v{};
        for (std::size_t i = 0; i < numSounds; ++i)
            v[i] = std::uniform_real_distribution<float>(specs[i].min, specs[i].max)(random);
        // Sets 0, 4, 8 up to 36 replace the drawn echo time with one from 1 to 12000.
        if (set % 4 == 0)
            v[row::echoTime] = std::uniform_real_distribution<float>(1.0f, 12000.0f)(random);
        ASSERT_LT(exercise(v, std::uniform_real_distribution<float>(-30.0f, 30.0f)(random), 0.2), 0.98f)
            << "set " << set;
    }
}

TEST(EngineRobustness, MidiFloodsLeaveNoVoiceStuck)
{
    const auto v = with(everyEffectOn(), {{"fall", 0.5f}});
    auto engine = prepared(v);
    std::mt19937 random(7);
    std::vector<float> left(512), right(512);
    bool finite = true;
    float loudest = 0.0f;
    // The buffers hold 512 samples, so n must not exceed that. A bad sample clears the flag for
    // good, whichever block it falls in.
    const auto block = [&](int n) {
        engine->parameters(v, 0.0f);
        engine->render(left.data(), right.data(), n);
        for (int j = 0; j < n; ++j)
        {
            finite = finite && std::isfinite(left[static_cast<std::size_t>(j)]) &&
                     std::isfinite(right[static_cast<std::size_t>(j)]);
            loudest = std::max({loudest, std::abs(left[static_cast<std::size_t>(j)]),
                                std::abs(right[static_cast<std::size_t>(j)])});
        }
    };
    for (int c = 0; c < 16; ++c)
        for (int key = 0; key < 128; ++key)
        {
            engine->noteOn(c, key, std::uniform_real_distribution<float>(0.0f, 1.0f)(random), key, 1);
            if (key % 16 == 0)
            {
                // Keys 0, 32, 64 and 96 send the lowest bend, 16, 48, 80 and 112 the highest.
                engine->bend(c, key % 32 == 0 ? 0 : 16383);
                engine->bend(c, -5000); // out of range
                engine->pressure(c, key % 3 == 0 ? 1.0f : 5.0f);
                // The values run from -100 at key 0 to 236 at key 112, past both ends of the 7-bit
                // range.
                engine->controller(c, key, key * 3 - 100);
                // Controller 64 is the sustain pedal. It stays down until after the note-offs, so
                // released keys have to be held as well.
                engine->controller(c, 64, 127);
                block(1 + key);
            }
        }
    // 2048 note-ons compete for 24 voices, so most of them must steal one or be dropped.
    EXPECT_LE(engine->voicesInUse(), 24);
    // Outside the channel and key ranges: ignored.
    for (int bad : {-1, 16, 1000})
    {
        engine->noteOn(bad, 60, 1.0f, 0, 1);
        engine->controller(bad, 64, 127);
        engine->bend(bad, 0);
        engine->pressure(bad, 1.0f);
    }
    engine->noteOn(0, -1, 1.0f, 0, 1);
    engine->noteOn(0, 128, 1.0f, 0, 1);
    engine->noteOn(0, 100000, 1.0f, 0, 1);
    // Channel and key are valid here, so the NaN gets past the range checks.
    engine->noteOn(0, 60, std::numeric_limits<float>::quiet_NaN(), 0, 1);
    engine->pressure(0, std::numeric_limits<float>::quiet_NaN());
    block(512);

    for (int c = 0; c < 16; ++c)
    {
        for (int key = 0; key < 128; ++key)
            engine->noteOff(c, key);
        // Lifting the pedal after the note-offs lets go of the notes it was holding.
        engine->controller(c, 64, 0);
    }
    // 72000 / 512 gives 140 blocks, about 1.49 s. With a fall of 0.5 s for 60 dB, a voice needs
    // about 0.67 s to drop the 80 dB at which it frees itself.
    for (int i = 0; i < seconds(1.5) / 512; ++i)
        block(512);
    EXPECT_TRUE(finite);
    EXPECT_LT(loudest, 0.98f);
    EXPECT_EQ(engine->voicesInUse(), 0) << "a voice is stuck";
    EXPECT_EQ(engine->soundingKeys().size(), 0);
}

TEST(EngineRobustness, RenderBeforePrepareIsSilentAndOddRatesWork)
{
    Engine engine;
    // Filled with ones, so silence proves that render() wrote zeros instead of leaving the buffer
    // alone.
    std::vector<float> left(64, 1.0f), right(64, 1.0f);
    engine.noteOn(0, 60, 1.0f, 60, 1);
    engine.render(left.data(), right.data(), 64);
    EXPECT_EQ(peak(left), 0.0f);

    for (double rate : {std::numeric_limits<double>::quiet_NaN(), 0.0, -44100.0, 22050.0, 192000.0})
    {
        auto e = prepared(everyEffectOn(), rate);
        // At 22050 Hz, key 127 (12544 Hz) lies above the Nyquist frequency of 11025 Hz.
        e->noteOn(0, 127, 1.0f, 127, 1);
        e->noteOn(0, 0, 1.0f, 0, 1);
        const auto out = render(*e, everyEffectOn(), 20000);
        EXPECT_TRUE(allFinite(out)) << rate;
        // Finite output could be plain silence; this demands sound even when the rate is NaN, zero
        // or negative.
        EXPECT_GT(peak(out.left), 0.0f) << rate;
    }
}
