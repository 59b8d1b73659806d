/*
 * Renders the note sequencer's MIDI output block by block and compares it with expected events,
 * then checks the MIDI file export and the pattern document made from the same settings. A test
 * fills the settings of a Rig by parameter identifier, and Renderer passes them to the player for
 * a block and places the resulting notes on one absolute timeline. The player keeps its position
 * and its sounding note from block to block, so the order of block calls matters and a new
 * timeline needs a new Rig. Tests of the host clock advance the transport position themselves
 * between blocks.
 */
#include "AllocationCounter.h"
#include "SequencePatterns.h"
#include "Sequencer.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

using nimbra::test::setStep;
using nimbra::test::steadyPattern;
using nimbra::test::transport;

namespace
{

// The sequencer and the plain values the processor would hand it each block, addressed by the
// parameter identifiers the values come from.
struct Rig
{
    Rig() { load(0); }

    // Replaces the whole settings object, so values written earlier with set() are lost. Call it
    // before the individual overrides.
    void load(int pattern)
    {
        settings = nimbra::SequenceSettings::of(nimbra::patterns()[static_cast<size_t>(pattern)]);
    }

    // Finds the target field from the identifier's place in the list: six header values, then four
    // values for each step, then one octave for each step. Index 11, for example, gives (11 - 6) /
    // 4 = 1 and (11 - 6) % 4 = 1, which is steps[1][1].
    void set(const juce::String& identifier, float value)
    {
        const int index = nimbra::SequenceRules::identifiers().indexOf(identifier);
        // A failed ASSERT returns from this function but not from the calling test. An unknown
        // identifier is therefore reported and nothing is written, instead of indexing the array
        // with -1.
        ASSERT_GE(index, 0) << identifier;
        // The order must match the first six identifiers, because the index alone picks the
        // pointer.
        std::array<float*, 6> header{&settings.clock,  &settings.tempo, &settings.division,
                                     &settings.length, &settings.root,  &settings.swing};
        constexpr int firstStep = 6, firstOctave = 6 + 4 * nimbra::numSteps;
        if (index < firstStep)
            *header[static_cast<size_t>(index)] = value;
        else if (index < firstOctave)
            settings.steps[static_cast<size_t>((index - firstStep) / 4)]
                          [static_cast<size_t>((index - firstStep) % 4)] = value;
        else
            settings.steps[static_cast<size_t>(index - firstOctave)][4] = value;
    }

    // Passed to the player again for each block, so a change made between two blocks takes effect
    // in the next one.
    nimbra::SequenceSettings settings;
    nimbra::Sequencer player;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Playback

namespace
{

struct Event
{
    bool on;
    int note;
    int velocity;
    long long sample; // absolute position since the first rendered block

    // Compares all four fields, which lets whole event vectors be compared at once. Both the order
    // and the exact sample count.
    bool operator==(const Event& other) const
    {
        return on == other.on && note == other.note && velocity == other.velocity && sample == other.sample;
    }
};

// Lets GoogleTest print readable events on a mismatch, for example "on 60/90 @9000".
std::ostream& operator<<(std::ostream& out, const Event& e)
{
    return out << (e.on ? "on " : "off ") << e.note << "/" << e.velocity << " @" << e.sample;
}

constexpr double rate = 48000.0;

// Renders `total` samples in blocks of `blockSize` and returns every event with its absolute
// sample position; the host position, when given, follows the rendered time.
struct Renderer
{
    explicit Renderer(Rig& r) : rig(r) { buffer.ensureSize(32768); }

    // The last block is shortened so that exactly `total` samples are rendered: 14000 in blocks of
    // 4096 gives three full blocks and one of 1712. An event at sample `total` itself falls
    // outside, which is why some callers ask for one sample more.
    std::vector<Event> run(long long total, int blockSize,
                           const juce::AudioPlayHead::PositionInfo* position = nullptr)
    {
        std::vector<Event> events;
        for (long long done = 0; done < total; done += blockSize)
        {
            const int n = static_cast<int>(std::min<long long>(blockSize, total - done));
            block(n, position, events);
        }
        return events;
    }

    // Usable directly when settings or transport must change between blocks. The buffer is not
    // cleared here, so the collected list relies on generate() leaving just the current block's
    // events in it.
    void block(int n, const juce::AudioPlayHead::PositionInfo* position, std::vector<Event>& events)
    {
        rig.player.generate(buffer, n, rate, position, rig.settings);
        for (const auto metadata : buffer)
        {
            const auto m = metadata.getMessage();
            EXPECT_GE(metadata.samplePosition, 0);
            EXPECT_LT(metadata.samplePosition, n);
            EXPECT_EQ(m.getChannel(), 1);
            // Note-offs are stored with velocity 0, so that a release velocity cannot make a
            // comparison fail.
            if (m.isNoteOn() || m.isNoteOff())
                events.push_back({m.isNoteOn(), m.getNoteNumber(), m.isNoteOn() ? m.getVelocity() : 0,
                                  elapsed + metadata.samplePosition});
        }
        // Advanced after the events are read, because their positions count from the start of this
        // block.
        elapsed += n;
    }

    // Held by reference: the Rig must outlive the renderer, and tests may change its settings
    // while rendering.
    Rig& rig;
    juce::MidiBuffer buffer;
    // Carries on across run() and block() calls, so mixed calls still share one timeline.
    long long elapsed = 0;
};

std::vector<long long> onsets(const std::vector<Event>& events)
{
    std::vector<long long> result;
    for (const auto& e : events)
        if (e.on)
            result.push_back(e.sample);
    return result;
}

} // namespace

namespace
{

Event on(int note, long long sample, int velocity = 100)
{
    return {true, note, velocity, sample};
}
Event off(int note, long long sample)
{
    return {false, note, 0, sample};
}

// One row of the timing table. The setup runs on a new Rig before tempo and clock are set, and
// `expected` lists what must sound in the first `samples` samples, in order.
struct TimingCase
{
    const char* name;
    std::function<void(Rig&)> setup;
    long long samples;
    std::vector<Event> expected;
};

} // namespace

// 120 bpm at 48000 Hz: one quarter note is 24000 samples, a sixteenth 6000.
TEST(SequencePlayback, TimingTableToTheSample)
{
    // The steadyPattern arguments after the rig are length, division index, swing and gate
    // percentage. The setStep arguments are step, semitones, velocity, gate, repeats and an
    // optional octave. Swing moves time within a pair of steps: at 50 the 12000 samples of two
    // sixteenths split into 9000 and 3000, and a gate of 50 then lasts 4500 and 1500.
    const TimingCase cases[] = {
        {"sixteenths on the grid",
         [](Rig& h) { steadyPattern(h, 16, 2, 0, 50); },
         14000,
         {on(60, 0), off(60, 3000), on(60, 6000), off(60, 9000), on(60, 12000)}},
        {"swing 50 delays odd steps and splits the gates",
         [](Rig& h) { steadyPattern(h, 16, 2, 50, 50); },
         24000,
         {on(60, 0), off(60, 4500), on(60, 9000), off(60, 10500), on(60, 12000), off(60, 16500),
          on(60, 21000), off(60, 22500)}},
        {"three repeats with gate 99 are separate pairs",
         [](Rig& h)
         {
             // Three repeats divide the 6000 samples into hits 2000 apart, and 99 percent of 2000
             // is 1980. The second step has velocity 0, which makes it a rest.
             steadyPattern(h, 2, 2, 0, 99);
             setStep(h, 0, 0, 100, 99, 3);
             setStep(h, 1, 0, 0, 99, 1);
         },
         12000,
         {on(60, 0), off(60, 1980), on(60, 2000), off(60, 3980), on(60, 4000), off(60, 5980)}},
        {"gate 99 on consecutive steps never overlaps",
         [](Rig& h) { steadyPattern(h, 16, 2, 0, 99); },
         12001,
         {on(60, 0), off(60, 5940), on(60, 6000), off(60, 11940), on(60, 12000)}},
        {"a rest ends nothing by itself",
         [](Rig& h)
         {
             // The rest at 6000 adds neither an on nor an off. The third step follows at 12000,
             // and the wrap at 18000 lies just outside the rendered range.
             steadyPattern(h, 3, 2, 0, 50);
             setStep(h, 1, 0, 0, 99, 1);
         },
         18000,
         {on(60, 0), off(60, 3000), on(60, 12000), off(60, 15000)}},
        {"repeats of a swung step share its length",
         [](Rig& h)
         {
             steadyPattern(h, 2, 2, 50, 50);
             setStep(h, 0, 0, 100, 50, 2); // even: 9000 samples, hits 4500 apart, gates 2250
             setStep(h, 1, 0, 90, 50, 3);  // odd: 3000 samples, hits 1000 apart, gates 500
         },
         12000,
         {on(60, 0), off(60, 2250), on(60, 4500), off(60, 6750), on(60, 9000, 90), off(60, 9500),
          on(60, 10000, 90), off(60, 10500), on(60, 11000, 90), off(60, 11500)}},
        {"length 5 wraps to step 1",
         [](Rig& h)
         {
             // The semitone offset equals the step number, so the pitch shows which step played
             // and the wrap is visible as 64 followed by 60.
             steadyPattern(h, 5, 2, 0, 10);
             for (int step = 0; step < 5; ++step)
                 setStep(h, step, step, 100, 10, 1);
             setStep(h, 5, 12, 100, 10, 1); // after the length: never played
         },
         36001,
         {on(60, 0), off(60, 600), on(61, 6000), off(61, 6600), on(62, 12000), off(62, 12600), on(63, 18000),
          off(63, 18600), on(64, 24000), off(64, 24600), on(60, 30000), off(60, 30600), on(61, 36000)}},
        {"note numbers are clamped",
         [](Rig& h)
         {
             // With root 0 the first step would fall below 0. The second asks for 24 semitones
             // plus 9 octaves, 24 + 108 = 132, and must stop at 127.
             steadyPattern(h, 2, 2, 0, 50);
             h.set("seqRoot", 0.0f);
             setStep(h, 0, -24, 100, 50, 1, -9);
             setStep(h, 1, 24, 100, 50, 1, 9);
         },
         12000,
         {on(0, 0), off(0, 3000), on(127, 6000), off(127, 9000)}},
        {"1/8 triplets are 8000 samples apart",
         [](Rig& h) { steadyPattern(h, 16, 4, 0, 25); },
         16001,
         {on(60, 0), off(60, 2000), on(60, 8000), off(60, 10000), on(60, 16000)}},
        {"dotted 1/16 steps are 9000 samples apart",
         [](Rig& h) { steadyPattern(h, 16, 7, 0, 50); },
         18001,
         {on(60, 0), off(60, 4500), on(60, 9000), off(60, 13500), on(60, 18000)}},
        {"velocities come from the steps",
         [](Rig& h)
         {
             steadyPattern(h, 2, 2, 0, 50);
             setStep(h, 0, 3, 1, 50, 1);
             setStep(h, 1, -5, 127, 50, 1);
         },
         12000,
         {on(63, 0, 1), off(63, 3000), on(55, 6000, 127), off(55, 9000)}},
    };
    // The block sizes stress different edges. With 1000 the sixteenths start exactly on block
    // boundaries, with 480 a hit at 6000 lies mid-block, and with 4096 several events can share a
    // block.
    for (const auto& c : cases)
        for (int blockSize : {480, 1000, 4096})
        {
            Rig host;
            c.setup(host);
            host.set("seqTempo", 120.0f);
            host.set("seqClock", 1.0f);
            Renderer renderer(host);
            EXPECT_EQ(renderer.run(c.samples, blockSize), c.expected)
                << c.name << ", blocks of " << blockSize;
        }
}

// The gate of 90 lasts 5400 samples, so the note still sounds when the clock goes off after 1000.
// Its off must come at the first sample of the next block, and a further silent block must not
// send another.
TEST(SequencePlayback, SwitchingTheClockOffEndsTheNoteOnce)
{
    Rig host;
    steadyPattern(host, 16, 2, 0, 90);
    host.set("seqTempo", 120.0f);
    host.set("seqClock", 1.0f);
    Renderer renderer(host);
    std::vector<Event> events;
    renderer.block(1000, nullptr, events);
    EXPECT_EQ(host.player.currentStep.load(), 0);
    host.set("seqClock", 0.0f);
    renderer.block(512, nullptr, events);
    EXPECT_EQ(events, (std::vector<Event>{on(60, 0), off(60, 1000)}));
    EXPECT_EQ(host.player.currentStep.load(), -1);
    renderer.block(512, nullptr, events);
    EXPECT_EQ(events.size(), 2u);

    // Starting again starts the internal clock at position 0.
    host.set("seqClock", 1.0f);
    // Blocks of 1000, 512 and 512 came before, so the restarted clock's first hit is at 2024.
    renderer.block(512, nullptr, events);
    EXPECT_EQ(events.back(), on(60, 2024));
}

// A stopped transport must end the note at the start of the block that reports it, here sample
// 512, and repeated stopped blocks must add nothing.
TEST(SequencePlayback, HostTransportStopEndsTheNoteAndResets)
{
    Rig host;
    steadyPattern(host, 16, 2, 0, 90);
    host.set("seqClock", 2.0f);
    Renderer renderer(host);
    std::vector<Event> events;
    auto playing = transport(0.0);
    renderer.block(512, &playing, events);
    auto stopped = transport(512.0 / 24000.0, 120.0, false);
    renderer.block(512, &stopped, events);
    renderer.block(512, &stopped, events);
    EXPECT_EQ(events, (std::vector<Event>{on(60, 0), off(60, 512)}));
    EXPECT_EQ(host.player.currentStep.load(), -1);

    // Without a play head the host clock cannot run either.
    renderer.block(512, &playing, events);
    // The playing block began at 1536 and started a new note. The missing position ends it at
    // 2048, giving four events in all.
    renderer.block(512, nullptr, events);
    EXPECT_EQ(events.size(), 4u);
    EXPECT_EQ(events.back(), off(60, 2048));
}

TEST(SequencePlayback, HostLoopBackEndsTheNoteAndPlaysFromTheNewPosition)
{
    Rig host;
    // L = 0.25 and swing 60 (s = 0.15): grid steps 0 [0, 0.4), 1 [0.4, 0.5), 2 [0.5, 0.9), 3 [0.9, 1.0).
    steadyPattern(host, 4, 2, 60, 99);
    setStep(host, 0, 0, 100, 50, 4); // hits at 0, 0.1, 0.2, 0.3, each 0.05 long
    for (int step = 1; step < 4; ++step)
        setStep(host, step, 7, 80, 99, 1);
    host.set("seqClock", 2.0f);
    Renderer renderer(host);
    std::vector<Event> events;

    // Starting inside grid step 2 does not play its hit from the past.
    auto start = transport(0.75);
    renderer.block(2400, &start, events);
    EXPECT_TRUE(events.empty());
    auto next = transport(0.85);
    // This block covers 0.85 to 0.95, so step 3 starts 0.05 quarter notes in, at 1200 samples. Its
    // gate of 2376 samples runs past the end of the block, which leaves a note sounding for the
    // loop to cut.
    renderer.block(2400, &next, events);
    // Loop back to 0.26: the sounding note ends at once, and the fourth hit of the previous grid
    // step (0.3, 960 samples in) plays.
    auto looped = transport(0.26);
    renderer.block(2400, &looped, events);
    EXPECT_EQ(events, (std::vector<Event>{on(67, 2400 + 1200, 80), off(67, 4800), on(60, 4800 + 960),
                                          off(60, 4800 + 2160)}));
    EXPECT_EQ(host.player.currentStep.load(), 0); // grid step 1 begins only at 0.4
}

// Steps before zero must wrap upwards. A plain C++ remainder of -1 by 5 is -1, which would index
// ahead of the first step, while the right answer here is index 4, note 64.
TEST(SequencePlayback, GridStepMinusOnePlaysTheLastPatternStep)
{
    Rig host;
    steadyPattern(host, 5, 2, 0, 50);
    for (int step = 0; step < 5; ++step)
        setStep(host, step, step, 100, 50, 1);
    host.set("seqClock", 2.0f);
    Renderer renderer(host);
    std::vector<Event> events;
    // A pre-roll from -0.25 quarter notes: grid step -1 is pattern step 5.
    auto preRoll = transport(-0.25);
    renderer.block(12000, &preRoll, events);
    EXPECT_EQ(events, (std::vector<Event>{on(64, 0), off(64, 3000), on(60, 6000), off(60, 9000)}));
    EXPECT_EQ(host.player.currentStep.load(), 0);
}

// A non-finite or huge position must act like a stop: the sounding note ends once, at the start of
// the first bad block, and the playhead goes to -1.
TEST(SequencePlayback, RefusesAbsurdPositionsWithoutStuckNotes)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double bad : {nan, inf, -inf, 1.5e11, -2e11, 1e300})
    {
        Rig host;
        steadyPattern(host, 16, 2, 0, 90);
        host.set("seqClock", 2.0f);
        Renderer renderer(host);
        std::vector<Event> events;
        auto good = transport(0.0);
        renderer.block(512, &good, events);
        ASSERT_EQ(events.size(), 1u);
        auto absurd = transport(bad);
        for (int i = 0; i < 3; ++i)
            renderer.block(512, &absurd, events);
        EXPECT_EQ(events, (std::vector<Event>{on(60, 0), off(60, 512)})) << bad;
        EXPECT_EQ(host.player.currentStep.load(), -1) << bad;
    }

    // Just inside the limit the pattern still plays, aligned to the grid.
    Rig host;
    steadyPattern(host, 16, 2, 0, 50);
    host.set("seqClock", 2.0f);
    Renderer renderer(host);
    std::vector<Event> events;
    // At a quarter note of four steps this is grid step 40000000000, beyond a 32-bit integer. A
    // double still resolves the position to well under one sample there.
    auto far = transport(1e10);
    renderer.block(6000, &far, events);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), on(60, 0));
}

// No exact times are expected for such tempi, just the balance: ons minus offs stays at 0 or 1
// throughout and returns to 0 once the transport stops. The final count check makes sure that
// silence does not pass.
TEST(SequencePlayback, OddHostTempiNeverStickANote)
{
    for (double bpm : {0.0, -120.0, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(), 1e9, 0.5})
    {
        Rig host;
        steadyPattern(host, 16, 3, 30, 99);
        host.set("seqClock", 2.0f);
        Renderer renderer(host);
        std::vector<Event> events;
        double ppq = 0.0;
        for (int i = 0; i < 200; ++i)
        {
            auto info = transport(ppq, bpm);
            renderer.block(512, &info, events);
            ppq += 512.0 / 24000.0; // the host advances as at 120 bpm whatever it reports
        }
        auto stopped = transport(ppq, bpm, false);
        renderer.block(512, &stopped, events);
        int sounding = 0;
        for (const auto& e : events)
        {
            sounding += e.on ? 1 : -1;
            ASSERT_GE(sounding, 0) << bpm;
            ASSERT_LE(sounding, 1) << bpm;
        }
        EXPECT_EQ(sounding, 0) << bpm;
        EXPECT_GT(events.size(), 0u) << bpm;
    }
}

// Shortening the division during a long gate brings the next hit forward into the sounding note.
// The off must precede the on at the same sample, or it would end the new note instead of the old
// one.
TEST(SequencePlayback, AGateReachingPastTheNextHitEndsThere)
{
    Rig host;
    steadyPattern(host, 16, 0, 0, 99); // quarter notes: the first gate lasts 23760 samples
    host.set("seqTempo", 120.0f);
    host.set("seqClock", 1.0f);
    Renderer renderer(host);
    std::vector<Event> events;
    renderer.block(1000, nullptr, events);
    host.set("seqDivision", 2.0f); // sixteenths: the next hit is at 6000
    for (int i = 0; i < 6; ++i)
        renderer.block(1000, nullptr, events);
    EXPECT_EQ(events, (std::vector<Event>{on(60, 0), off(60, 6000), on(60, 6000)}));
}

// A host whose reported position wobbles by up to two samples around the true one must neither
// repeat nor drop a hit near a block boundary.
TEST(SequencePlayback, HostPositionJitterNeitherRepeatsNorDropsHits)
{
    Rig host;
    steadyPattern(host, 16, 2, 0, 50);
    host.set("seqClock", 2.0f);
    Renderer renderer(host);
    std::vector<Event> events;
    const double q = 1.0 / 24000.0;
    const double wobble[] = {0.0, 1.5, -1.5, 2.0, -2.0, 0.7};
    // Blocks of 500 put a block boundary exactly on every hit (6000 = 12 × 500).
    for (int i = 0; i < 239; ++i)
    {
        // Block 11 reports 5500.7, so its 500 samples seem to reach 6000.7 and cover the hit at
        // 6000. Block 12 then reports 6000 and covers it again, yet it must sound once.
        auto info = transport((i * 500 + wobble[i % 6]) * q);
        renderer.block(500, &info, events);
    }
    const auto hits = onsets(events);
    // 239 blocks are 119500 samples, which hold the hits from 0 to 114000. The next would be at
    // 120000.
    ASSERT_EQ(hits.size(), 20u);
    for (size_t i = 0; i < hits.size(); ++i)
        EXPECT_NEAR(static_cast<double>(hits[i]), 6000.0 * static_cast<double>(i), 2.0) << i;
}

// At 123.7 bpm a step is not a whole number of samples, so rounding errors that build up per block
// would shift events over the 30 seconds. The lists must match exactly, even with blocks of one
// sample.
TEST(SequencePlayback, BlockSizeDoesNotMoveAnyEvent)
{
    auto render = [](int blockSize)
    {
        Rig host;
        host.load(11); // "Mercury rain": 1/32 with swing and doubled steps
        host.set("seqLength", 13.0f);
        host.set("seqSwing", 37.0f);
        host.set("step2velocity", 77.0f);
        host.set("step2repeats", 3.0f);
        host.set("step3repeats", 4.0f);
        host.set("step7gate", 99.0f);
        host.set("step9gate", 5.0f);
        host.set("seqTempo", 123.7f);
        host.set("seqClock", 1.0f);
        Renderer renderer(host);
        return renderer.run(static_cast<long long>(30 * rate), blockSize);
    };
    const auto reference = render(4096);
    // Guards against a comparison of nearly empty lists.
    ASSERT_GT(onsets(reference).size(), 600u);
    for (int blockSize : {1, 37, 512})
        EXPECT_EQ(render(blockSize), reference) << "blocks of " << blockSize;
}

TEST(SequencePlayback, PlayheadFollowsTheSwungSteps)
{
    Rig host;
    steadyPattern(host, 3, 2, 50, 50);
    host.set("seqTempo", 120.0f);
    host.set("seqClock", 1.0f);
    Renderer renderer(host);
    std::vector<Event> events;
    // Steps begin at 0, 9000 (odd, swung), 12000, 21000, ... and the pattern wraps after three;
    // the playhead is where the block's last sample is.
    const std::pair<int, int> checks[] = {{9000, 0}, {1, 1}, {2999, 1}, {1, 2}, {9000, 0}, {3000, 1}};
    for (const auto& [samples, step] : checks)
    {
        renderer.block(samples, nullptr, events);
        EXPECT_EQ(host.player.currentStep.load(), step) << "after " << renderer.elapsed;
    }
    host.player.reset();
    EXPECT_EQ(host.player.currentStep.load(), -1);
}

// The processor reserves 32768 bytes for the sequencer's events; the densest pattern at the
// fastest host tempo in a large block must stay inside them, so the audio thread never allocates.
TEST(SequencePlayback, DensestPatternFitsTheReservedBuffer)
{
    Rig host;
    steadyPattern(host, 32, 3, 65, 5);
    for (int step = 0; step < 32; ++step)
        setStep(host, step, step - 16, 127, 5, 4, step % 3 - 1);
    host.set("seqClock", 2.0f);
    juce::MidiBuffer buffer;
    buffer.ensureSize(32768);
    // A changed address reveals that the buffer had to grow, so the pointer is compared after each
    // block.
    const auto* storage = buffer.data.getRawDataPointer();
    size_t most = 0;
    double ppq = 0.0;
    for (int i = 0; i < 200; ++i)
    {
        auto info = transport(ppq, 999.0);
        host.player.generate(buffer, 8192, 44100.0, &info, host.settings);
        // One block moves about 3.09 quarter notes, roughly 25 steps of 1/32 with four hits each.
        ppq += 8192 * 999.0 / (44100.0 * 60.0);
        most = std::max(most, static_cast<size_t>(buffer.data.size()));
        ASSERT_EQ(buffer.data.getRawDataPointer(), storage) << "reallocated in block " << i;
    }
    // The size is in bytes and shows that the pattern really filled the buffer to a notable
    // degree.
    EXPECT_GT(most, 1000u);
}

// Callers may skip reading the steps while clockPlays() is false; the sequencer must then play
// nothing, and must play whenever it is true.
TEST(SequencePlayback, PlaysExactlyWhenTheClockIsOneThatPlays)
{
    // Fractions show that the value is cut down and not rounded: 0.99 stays off and 2.7 still
    // plays. The first hit lies at position 0, so one short block is enough to tell.
    for (const float clock : {-1.0f, 0.0f, 0.5f, 0.99f, 1.0f, 1.5f, 2.0f, 2.7f, 3.0f, 40.0f})
    {
        Rig host;
        steadyPattern(host, 16, 2, 0, 50);
        host.set("seqClock", clock);
        Renderer renderer(host);
        const auto playing = transport(0.0);
        std::vector<Event> events;
        renderer.block(512, &playing, events);
        EXPECT_EQ(!events.empty(), host.settings.clockPlays()) << clock;
        EXPECT_EQ(host.settings.clockPlays(), clock >= 1.0f && clock < 3.0f) << clock;
    }
}

TEST(SequencePlayback, GeneratingAllocatesNothing)
{
    Rig host;
    host.load(11);
    host.set("step2repeats", 4.0f);
    host.set("seqSwing", 41.0f);
    host.set("seqClock", 2.0f);
    juce::MidiBuffer buffer;
    buffer.ensureSize(32768);
    int events = 0;
    double ppq = 0.0;
    // Counting starts after the rig and the buffer are set up, and the loop contains no test
    // assertions, so their allocations stay out of the count.
    nimbra::test::AllocationCounter::start();
    for (int i = 0; i < 400; ++i)
    {
        // Block 200 jumps back to position 0, and the blocks divisible by 97, including the first,
        // report a stopped transport. The paths that end a note early are thus counted too.
        auto info = transport(i == 200 ? 0.0 : ppq, 180.0, i % 97 != 0); // a loop back and stops
        host.player.generate(buffer, 512, rate, &info, host.settings);
        events += buffer.getNumEvents();
        ppq += 512.0 * 180.0 / (rate * 60.0);
    }
    EXPECT_EQ(nimbra::test::AllocationCounter::stop(), 0u);
    EXPECT_GT(events, 100);
}

// ---------------------------------------------------------------------------------------------
// Export and documents

// The exported file and the playback take their hits from the same rules: every note of one
// export pass sits where the internal clock plays it, to the tick.
TEST(SequenceExport, NotesLieWherePlaybackPutsThem)
{
    for (const int swing : {0, 37})
    {
        Rig host;
        host.load(11);
        host.set("seqLength", 7.0f); // odd and swung: the export holds two passes
        host.set("seqSwing", static_cast<float>(swing));
        setStep(host, 1, 5, 90, 60, 3); // three hits in one step
        host.set("step5gate", 99.0f);
        host.set("seqTempo", 120.0f);
        const auto file = host.player.midiFile(host.settings);
        ASSERT_EQ(file.getNumTracks(), 1);
        std::vector<Event> exported;
        const auto& track = *file.getTrack(0);
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const auto& m = track.getEventPointer(i)->message;
            // Pitch, velocity and start are compared; the ends of notes are not.
            if (m.isNoteOn())
                exported.push_back(
                    {true, m.getNoteNumber(), m.getVelocity(), static_cast<long long>(m.getTimeStamp())});
        }
        // The file counts 960 ticks to a quarter note. Seven steps of 1/32 make 0.875 quarter
        // notes. With swing a second pass is needed because an odd length swaps long and short
        // steps, which gives 1.75.
        const double quarters = track.getEndTime() / 960.0;
        EXPECT_EQ(quarters, (swing > 0 ? 14 : 7) * nimbra::SequenceRules::lengths[3]) << swing;

        host.set("seqClock", 1.0f);
        Renderer renderer(host);
        // Stopping one sample short keeps out the first hit of the next round, which would have no
        // partner in the file.
        const auto played = renderer.run(static_cast<long long>(quarters * 24000.0) - 1, 512);
        std::vector<Event> playedOns;
        for (const auto& e : played)
            if (e.on)
                playedOns.push_back(e);
        // Must hold before the loop, which indexes both lists with the same counter.
        ASSERT_EQ(playedOns.size(), exported.size()) << swing;
        ASSERT_GE(exported.size(), 9u);
        // Rounding to a tick can move a note by half a tick, 12.5 samples, and rounding to a
        // sample by another 0.5, hence the tolerance of 13.
        for (size_t i = 0; i < exported.size(); ++i)
        {
            EXPECT_EQ(playedOns[i].note, exported[i].note) << i;
            EXPECT_EQ(playedOns[i].velocity, exported[i].velocity) << i;
            // 25 samples a tick at 120 bpm and 48 kHz; each side rounds once.
            EXPECT_NEAR(static_cast<double>(playedOns[i].sample),
                        25.0 * static_cast<double>(exported[i].sample), 13.0)
                << "swing " << swing << " note " << i;
        }
    }
}

TEST(SequenceDocument, ReadsBackEveryValueItWrites)
{
    Rig host;
    host.load(5);
    host.set("seqTempo", 187.3f);
    host.set("seqSwing", 65.0f);
    // The first and last step take opposite extremes in their values, so a lost sign or a skipped
    // end step would show.
    setStep(host, 0, -24, 127, 99, 4, -9);
    setStep(host, 31, 24, 1, 5, 1, 9);
    host.set("seqClock", 2.0f); // not part of a pattern file
    const auto text = nimbra::SequenceRules::serialise(host.settings);

    nimbra::SequenceRules::Document document;
    // The parser receives an explicit byte count, which the truncation loop below uses to offer
    // shorter input from the same text.
    ASSERT_TRUE(nimbra::SequenceRules::parse(text.toRawUTF8(), text.getNumBytesAsUTF8(), document));
    // The setting is a float, so the expected value is that float widened to double and not the
    // decimal 187.3. The text must carry enough digits to restore it exactly.
    EXPECT_EQ(document.tempo, static_cast<double>(187.3f));
    EXPECT_EQ(document.division, host.settings.division);
    EXPECT_EQ(document.length, host.settings.length);
    EXPECT_EQ(document.root, host.settings.root);
    EXPECT_EQ(document.swing, 65.0);
    for (int step = 0; step < nimbra::numSteps; ++step)
        EXPECT_EQ(document.steps[static_cast<size_t>(step)], host.settings.step(step)) << step;
    // The edited pattern equals none of the built-in ones, which gives -1. Loading pattern 5 again
    // makes the match return its index.
    EXPECT_EQ(nimbra::SequenceRules::match(host.settings), -1);
    host.load(5);
    EXPECT_EQ(nimbra::SequenceRules::match(host.settings), 5);

    // Prefixes are tried every 11 bytes, up to at most the point just before the last closing
    // mark. Each must be refused, so a file cut short is not taken for a complete pattern.
    const auto lastStep = static_cast<size_t>(text.lastIndexOf("/>"));
    for (size_t cut = 1; cut <= lastStep; cut += 11)
        EXPECT_FALSE(nimbra::SequenceRules::parse(text.toRawUTF8(), cut, document)) << cut;
}
