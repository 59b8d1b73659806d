// The effect tail after the last voice, the idle state, and the echo time's jump or glide.

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::test;

namespace
{
Vector shortNote(Vector v)
{
    return with(v, {{"foundation", 60.0f},
                    {"cloud", 80.0f},
                    {"halo", 0.0f},
                    {"air", 0.0f},
                    {"rise", 0.015f},
                    {"fall", 0.1f},
                    {"tide", 0.0f},
                    {"cutoff", 16000.0f}});
}
} // namespace

struct TailCase
{
    float echoMs;
    double silenceNeeded; // seconds of silence before the engine goes idle
};

void PrintTo(const TailCase& c, std::ostream* os)
{
    *os << c.echoMs << " ms echo";
}

class EngineTail : public ::testing::TestWithParam<TailCase>
{
};

// The orbit phase is published in every chunk that runs, so its freezing shows the
// moment the engine stops running its effects.
TEST_P(EngineTail, EffectsStopAfterSilenceLongerThanTheEchoOrOnePointSixSeconds)
{
    const auto v =
        with(shortNote(dry()), {{"orbitDepth", 50.0f}, {"period", 20.0f}, {"echoTime", GetParam().echoMs}});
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

// The hall's combs keep a noise floor of a few 1e-7 circulating for ever, so with the hall
// on a tail ends once the output has stayed below 1e-6 (-120 dBFS) for the silence window.
// A held voice on a channel at expression 0 adds exactly nothing but keeps the tail alive:
// it shows what the output would have been had the tail not ended.
TEST(EngineTail, WithTheHallOnTheTailEndsWhenOnlyItsSettlingNoiseRemains)
{
    const auto v = everyEffectOn();
    auto ending = prepared(v);
    auto endless = prepared(v);
    for (auto* engine : {ending.get(), endless.get()})
    {
        engine->controller(1, 11, 0);
        render(*engine, v, seconds(3.0)); // idle while the expression glides to 0
        engine->noteOn(1, 40, 1.0f, 40, 1);
    }
    ending->controller(1, 120, 0); // the same serials for the chord, but no silent voice

    constexpr std::array<int, 8> chord{48, 52, 55, 60, 64, 67, 71, 74};
    for (auto* engine : {ending.get(), endless.get()})
        for (int key : chord)
            engine->noteOn(0, key, 0.8f, key, 1);
    const double held = 1.0, after = 60.0;
    auto cut = render(*ending, v, seconds(held));
    auto full = render(*endless, v, seconds(held));
    for (int key : chord)
    {
        ending->noteOff(0, key);
        endless->noteOff(0, key);
    }
    const auto cutTail = render(*ending, v, seconds(after));
    const auto fullTail = render(*endless, v, seconds(after));
    const auto append = [](Stereo& to, const Stereo& from)
    {
        to.left.insert(to.left.end(), from.left.begin(), from.left.end());
        to.right.insert(to.right.end(), from.right.begin(), from.right.end());
    };
    append(cut, cutTail);
    append(full, fullTail);
    ASSERT_EQ(endless->voicesInUse(), 1);

    std::size_t end = cut.size();
    while (end > 0 && cut.left[end - 1] == 0.0f && cut.right[end - 1] == 0.0f)
        --end;
    const double toZero = static_cast<double>(end) / testRate - held;
    RecordProperty("secondsToZeroAfterNoteOff", std::to_string(toZero));
    EXPECT_LT(toZero, 40.0);
    EXPECT_GT(toZero, 5.0);

    std::size_t firstDifference = end;
    for (std::size_t i = 0; i < end && firstDifference == end; ++i)
        if (cut.left[i] != full.left[i] || cut.right[i] != full.right[i])
            firstDifference = i;
    EXPECT_EQ(firstDifference, end) << "the output differs before the tail ended";
    EXPECT_GT(peak(full.left, at(held + 5.0)), 1e-4f) << "an audible tail to begin with";
    EXPECT_LT(peak(full.left, end), 1e-6f) << "the cut lost sound above -120 dBFS";
    EXPECT_LT(peak(full.right, end), 1e-6f);
    EXPECT_GT(peak(full.left, at(held + after - 1.0)), 1e-7f) << "the settling noise never stops";
}
