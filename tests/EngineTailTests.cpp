// The effect tail after the last voice, the idle state, and the echo time's jump or glide.

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::test;

namespace
{
Vector shortNote(Vector v)
{
    return with(v, {{"foundation", 60.0f}, {"cloud", 80.0f}, {"halo", 0.0f}, {"air", 0.0f}, {"rise", 0.015f},
                    {"fall", 0.1f}, {"tide", 0.0f}, {"cutoff", 16000.0f}});
}
} // namespace

struct TailCase
{
    float echoMs;
    double silenceNeeded; // seconds of silence before the engine goes idle
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << c.echoMs << " ms echo"; }

class EngineTail : public ::testing::TestWithParam<TailCase>
{
};

// The orbit phase is published in every chunk that runs, so its freezing shows the
// moment the engine stops running its effects.
TEST_P(EngineTail, EffectsStopAfterSilenceLongerThanTheEchoOrOnePointSixSeconds)
{
    const auto v = with(shortNote(dry()), {{"orbitDepth", 50.0f}, {"period", 20.0f}, {"echoTime", GetParam().echoMs}});
    auto engine = prepared(v);
    engine->noteOn(0, 69, 1.0f, 69, 1);
    render(*engine, v, seconds(0.02), 32);
    engine->noteOff(0, 69);
    int chunks = 0;
    while (engine->voicesInUse() > 0 && chunks < 100000)
    {
        render(*engine, v, 32, 32);
        ++chunks;
    }
    ASSERT_EQ(engine->voicesInUse(), 0);

    int lastRunning = 0;
    float previous = engine->orbitDisplay.load();
    for (int chunk = 1; chunk < seconds(GetParam().silenceNeeded + 1.0) / 32; ++chunk)
    {
        const auto out = render(*engine, v, 32, 32);
        ASSERT_EQ(peak(out.left), 0.0f);
        const float now = engine->orbitDisplay.load();
        if (now != previous)
            lastRunning = chunk;
        previous = now;
    }
    EXPECT_NEAR(lastRunning * 32 / testRate, GetParam().silenceNeeded, 2 * 32 / testRate);
}

INSTANTIATE_TEST_SUITE_P(EchoTimes, EngineTail,
                         ::testing::Values(TailCase{530.0f, 1.6}, TailCase{3000.0f, 3.2}));

TEST(EngineTail, ANoteWakesTheIdleEngineWithItsEffectsAsTheyWere)
{
    const auto v = shortNote(with(dry(), {{"space", 80.0f}, {"decay", 2.0f}}));
    auto engine = prepared(v);
    engine->noteOn(0, 69, 1.0f, 69, 1);
    const auto first = render(*engine, v, seconds(0.5));
    engine->noteOff(0, 69);
    render(*engine, v, seconds(20.0));
    const auto idle = render(*engine, v, 512);
    EXPECT_EQ(peak(idle.left), 0.0f);
    engine->noteOn(0, 69, 1.0f, 69, 2);
    const auto again = render(*engine, v, seconds(0.5));
    EXPECT_NEAR(decibels(rms(again.left) / rms(first.left)), 0.0, 1.0);
}

namespace
{
// Time in seconds from the note to the loudest moment of its first echo.
double echoArrival(const Stereo& out)
{
    std::size_t best = at(0.15);
    for (std::size_t i = at(0.15); i < at(0.6); ++i)
        if (std::abs(out.left[i]) > std::abs(out.left[best]))
            best = i;
    return static_cast<double>(best) / testRate;
}

Stereo blipAndEcho(Engine& engine, const Vector& v)
{
    engine.noteOn(0, 81, 1.0f, 81, 9);
    auto out = render(engine, v, seconds(0.02), 32);
    engine.noteOff(0, 81);
    const auto rest = render(engine, v, seconds(0.6), 32);
    out.left.insert(out.left.end(), rest.left.begin(), rest.left.end());
    return out;
}
} // namespace

TEST(EngineTail, EchoTimeJumpsWhileIdleAndGlidesWhileTheTailRuns)
{
    const auto slow = shortNote(with(dry(), {{"echo", 100.0f}, {"feedback", 0.0f}, {"echoTime", 500.0f}}));
    const auto fast = with(slow, {{"echoTime", 200.0f}});

    auto idle = prepared(slow);
    idle->parameters(fast, 0.0f);
    const double jumped = echoArrival(blipAndEcho(*idle, fast));

    auto running = prepared(slow);
    running->noteOn(0, 69, 1.0f, 69, 1);
    render(*running, slow, seconds(0.02));
    running->noteOff(0, 69);
    render(*running, slow, seconds(1.5)); // voice gone, its echo passed, tail still running
    ASSERT_EQ(running->voicesInUse(), 0);
    const double glided = echoArrival(blipAndEcho(*running, fast));

    EXPECT_NEAR(jumped, 0.2 + 0.015, 0.006) << "idle: the new time at once";
    EXPECT_GT(glided, jumped + 0.01) << "running: the delay glides from 500 ms";
    EXPECT_LT(glided, 0.3);
}
