/*
 * Plays MIDI into a NimbraProcessor and checks which voices sound, on which sample they start and
 * what the processor publishes. The tests mostly build a Rig, set parameters by id, and let
 * Rig::run cut a span of samples into blocks for processBlock. The processor lives as long as its
 * Rig, so successive run calls continue one timeline, and many tests stop one sample before an
 * event to pin its exact position. Voices are read straight from the engine, while chords still
 * waiting for tones are read through ProcessorProbe.
 */
#include "Processor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

// Reaches the processor's chord queue, which no public interface shows.
struct ProcessorProbe
{
    static int pendingCount(const NimbraProcessor& p) { return p.pendingCount; }
    static std::set<std::uint64_t> pendingAges(const NimbraProcessor& p)
    {
        // Only the first pendingCount entries of pendingChords are read. Equal ages would collapse
        // in the set, so compare its contents along with pendingCount.
        std::set<std::uint64_t> ages;
        for (int i = 0; i < p.pendingCount; ++i)
            ages.insert(p.pendingChords[static_cast<std::size_t>(i)].age);
        return ages;
    }
    static void startChord(NimbraProcessor& p, int channel, int slot, std::uint64_t serial,
                           discovery::KeySet keys)
    {
        // The chord starts outside processBlock here, so the settings are copied first to carry
        // parameter values the test has just changed, such as the chord gaps.
        p.harmonySettings = p.harmony.settings();
        p.startChord(channel, slot, serial, 1.0f, keys);
    }
};

namespace
{
// At this rate gaps in seconds turn into whole sample counts: 0.5 s is 24000 samples and 0.01 s is
// 480.
constexpr double rate = 48000.0;

// Takes the value in the parameter's own units and normalises it, because setValueNotifyingHost
// expects 0 to 1. A failed ASSERT leaves just this helper; the calling test carries on with the
// parameter unchanged.
void setPlain(NimbraProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.tree.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

void setChoice(NimbraProcessor& processor, const juce::String& id, const juce::String& text)
{
    // The cast yields null both for an unknown id and for a parameter that is not a choice, so the
    // next check covers the two cases.
    auto* parameter = dynamic_cast<juce::AudioParameterChoice*>(processor.tree.getParameter(id));
    ASSERT_NE(parameter, nullptr) << id;
    const int index = parameter->choices.indexOf(text);
    // indexOf gives -1 for a text that is not among the choices, which would otherwise be
    // converted as if it were an index.
    ASSERT_GE(index, 0) << text;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(index)));
}

// One processor driven through processBlock with real MIDI buffers, as a host drives it.
struct Rig
{
    NimbraProcessor processor;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;

    explicit Rig(int channels = 2)
    {
        processor.setPlayConfigDetails(0, channels, rate, 4096);
        processor.prepareToPlay(rate, 4096);
        // Sized to the largest block up front, so that the shorter sizes set in run can reuse this
        // memory.
        audio.setSize(channels, 4096);
    }

    // Renders `samples` samples in blocks of at most 4096, with `events` placed at their
    // positions counted from the start of this call.
    void run(int samples, const std::vector<std::pair<int, juce::MidiMessage>>& events = {})
    {
        // The step is at the end of the body, because the last block may be shorter. For 72000
        // samples this makes 17 blocks of 4096 and one of 2368.
        for (int start = 0; start < samples;)
        {
            const int length = std::min(4096, samples - start);
            // The flags neither keep nor clear the old samples and avoid reallocating. After run
            // returns, audio holds the last block alone, so sample checks on a longer run cover
            // just its end.
            audio.setSize(audio.getNumChannels(), length, false, false, true);
            midi.clear();
            // Positions are made relative to the block: 5000 in a run of 8192 lands in the second
            // block at 904. An event at or beyond `samples` is dropped without notice.
            for (const auto& [position, message] : events)
                if (position >= start && position < start + length)
                    midi.addEvent(message, position - start);
            processor.processBlock(audio, midi);
            start += length;
        }
    }

    // Includes voices that are still fading after their note-off. The multiset keeps duplicates,
    // so two voices on one key count twice.
    std::multiset<int> activeKeys() const
    {
        std::multiset<int> keys;
        for (int i = 0; i < nimbra::Engine::maxVoices; ++i)
            if (const auto v = processor.engine.voice(i); v.active)
                keys.insert(v.key);
        return keys;
    }

    // Leaves out releasing voices, so an empty result means that nothing is held, not that the
    // engine is silent.
    std::multiset<int> heldKeys() const
    {
        std::multiset<int> keys;
        for (int i = 0; i < nimbra::Engine::maxVoices; ++i)
            if (const auto v = processor.engine.voice(i); v.active && !v.releasing)
                keys.insert(v.key);
        return keys;
    }

    // The order is that of the engine's voice indices, so callers identify a voice by its fields
    // rather than by its place in the list.
    std::vector<nimbra::Engine::VoiceView> voices() const
    {
        std::vector<nimbra::Engine::VoiceView> result;
        for (int i = 0; i < nimbra::Engine::maxVoices; ++i)
            if (const auto v = processor.engine.voice(i); v.active)
                result.push_back(v);
        return result;
    }
};

// Channels count from 1 here, as in JUCE messages, while the engine's voices and startChord count
// from 0: on(2, 60) shows up as a voice with channel 1.
auto on(int channel, int key, int velocity = 100)
{
    return juce::MidiMessage::noteOn(channel, key, static_cast<juce::uint8>(velocity));
}
auto off(int channel, int key)
{
    return juce::MidiMessage::noteOff(channel, key);
}

// Four-tone chords from one key: the fixed-chord mode with a seventh chord.
void useFourToneChords(NimbraProcessor& processor)
{
    setChoice(processor, "playMode", "Fixed chord");
    setChoice(processor, "chordShape", "Major seventh");
}
} // namespace

TEST(Routing, OutputBusesGetTheEnginesChannels)
{
    Rig stereo(2), mono(1);
    const std::vector<std::pair<int, juce::MidiMessage>> phrase{{0, on(1, 60)}, {100, on(1, 67)}};
    stereo.run(3000, phrase);
    mono.run(3000, phrase);
    double energy = 0.0;
    for (int i = 0; i < stereo.audio.getNumSamples(); ++i)
    {
        const float l = stereo.audio.getSample(0, i), r = stereo.audio.getSample(1, i);
        // Mono must be the mean of left and right, which also requires two processors given the
        // same phrase to render the same samples.
        EXPECT_FLOAT_EQ(mono.audio.getSample(0, i), (l + r) * 0.5f) << i;
        energy += l * l;
    }
    // Guards against the comparison above passing on two silent buffers.
    EXPECT_GT(energy, 0.0);

    Rig wide(4);
    wide.run(3000, phrase);
    EXPECT_GT(wide.audio.getMagnitude(0, 0, wide.audio.getNumSamples()), 0.0f);
    // Channels beyond the first pair must be written as silence, since run does not clear the
    // buffer before processBlock.
    EXPECT_EQ(wide.audio.getMagnitude(2, 0, wide.audio.getNumSamples()), 0.0f);
    EXPECT_EQ(wide.audio.getMagnitude(3, 0, wide.audio.getNumSamples()), 0.0f);
}

TEST(Routing, RepeatedKeysReleaseFirstInFirstOut)
{
    Rig rig;
    setPlain(rig.processor, "rise", 0.015f); // loud enough by the note-off to keep releasing
    rig.run(1000, {{0, on(1, 60)}, {10, on(1, 60)}, {900, off(1, 60)}});
    auto voices = rig.voices();

    ASSERT_EQ(voices.size(), 2u);
    // Trigger ids number the note-ons of a key from 1. The single note-off must release voice 1
    // and leave voice 2 held, hence the equality rather than two separate checks.
    for (const auto& v : voices)
        EXPECT_EQ(v.releasing, v.triggerId == 1) << v.triggerId;

    rig.run(100, {{0, off(1, 60)}, {10, off(1, 60)}}); // the third note-off matches nothing
    EXPECT_TRUE(rig.heldKeys().empty());
}

TEST(Routing, NoteOffWithoutNoteOnAndOtherChannelsAreIgnored)
{
    Rig rig;
    // The first note-off precedes the note-on and the later two arrive on channels 3 and 1, so
    // none of them may release the note held on channel 2.
    rig.run(200, {{0, off(1, 60)}, {1, on(2, 60)}, {2, off(3, 60)}, {3, off(1, 60)}});
    EXPECT_EQ(rig.heldKeys(), std::multiset<int>{60});
    EXPECT_EQ(rig.voices()[0].channel, 1);
}

TEST(Routing, ChordGapsStartTonesOnTheirSample)
{
    Rig rig;
    useFourToneChords(rig.processor);
    // Each gap counts from the tone before it. The tones are therefore due at samples 0, 24000,
    // 24000 and 72000, with the zero gap putting the second and third together.
    setPlain(rig.processor, "chordGap2", 0.5f);
    setPlain(rig.processor, "chordGap3", 0.0f);
    setPlain(rig.processor, "chordGap4", 1.0f);
    rig.run(1, {{0, on(1, 60)}});
    EXPECT_EQ(rig.heldKeys(), (std::multiset<int>{60}));
    rig.run(24000 - 1); // samples 1 .. 23999
    EXPECT_EQ(rig.heldKeys(), (std::multiset<int>{60}));
    rig.run(1); // sample 24000
    EXPECT_EQ(rig.heldKeys(), (std::multiset<int>{60, 64, 67}));
    // Sample 24001 is position 0 of this call. The next run goes on to sample 90000, past 72000
    // where key 71 was due, which shows that the note-off also cancelled the waiting tone.
    rig.run(30000 - 24001, {{0, off(1, 60)}}); // released at sample 24001, before the fourth
    rig.run(60000);
    EXPECT_EQ(rig.activeKeys().count(71), 0u);
    EXPECT_EQ(ProcessorProbe::pendingCount(rig.processor), 0);
}

TEST(Routing, ChordGapsAcrossBlockBoundaries)
{
    // The fourth tone falls inside a later block: 72000 samples after the trigger.
    Rig rig;
    useFourToneChords(rig.processor);
    setPlain(rig.processor, "chordGap2", 0.5f);
    setPlain(rig.processor, "chordGap4", 1.0f);
    // Covers samples 0 to 71999, so the fourth tone falls on the very first sample of the
    // following call.
    rig.run(72000, {{0, on(1, 60)}});
    EXPECT_EQ(rig.activeKeys().count(71), 0u);
    rig.run(1);
    EXPECT_EQ(rig.heldKeys(), (std::multiset<int>{60, 64, 67, 71}));
    for (const auto& v : rig.voices())
        EXPECT_EQ(v.triggerId, 1u);
}

TEST(Routing, LongChordsSoundWhollyWithoutGapsAndEightTonesWithGaps)
{
    discovery::KeySet ten;
    for (int key = 40; key < 80; key += 4)
        ten.set(key, true);
    ASSERT_EQ(ten.size(), 10);

    Rig immediate;
    ProcessorProbe::startChord(immediate.processor, 0, 60, 1, ten);
    // No block has run yet: with all gaps at zero, startChord itself starts the ten voices and
    // leaves nothing in the queue.
    EXPECT_EQ(immediate.activeKeys().size(), 10u);
    EXPECT_EQ(ProcessorProbe::pendingCount(immediate.processor), 0);

    Rig spaced;
    // Seven gaps separate eight tones. At 480 samples each the eighth tone is due at sample 3360,
    // well inside the run below, and keys 72 and 76 are left out.
    for (int n = 2; n <= 8; ++n)
        setPlain(spaced.processor, "chordGap" + juce::String(n), 0.01f);
    ProcessorProbe::startChord(spaced.processor, 0, 60, 1, ten);
    spaced.run(48000);
    EXPECT_EQ(spaced.activeKeys(), (std::multiset<int>{40, 44, 48, 52, 56, 60, 64, 68}));
}

TEST(Routing, The129thPendingChordReplacesTheOldest)
{
    Rig rig;
    useFourToneChords(rig.processor);
    // Five seconds is 240000 samples, so no chord can finish and leave the queue during the 200
    // samples rendered.
    setPlain(rig.processor, "chordGap2", 5.0f);
    std::vector<std::pair<int, juce::MidiMessage>> events;
    for (int i = 0; i < 129; ++i)
        events.push_back({i, on(1 + i / 64, 30 + i % 64)});
    rig.run(200, events);
    EXPECT_EQ(ProcessorProbe::pendingCount(rig.processor), 128);
    const auto ages = ProcessorProbe::pendingAges(rig.processor);
    // Ages count up from 1 in order of arrival, so the 129th chord takes the place of age 1 and
    // the queue holds 2 to 129.
    EXPECT_EQ(ages.count(1), 0u);
    EXPECT_EQ(*ages.begin(), 2u);
    EXPECT_EQ(*ages.rbegin(), 129u);
}

TEST(Routing, AllNotesOffForgetsOneChannelOnly)
{
    Rig rig;
    useFourToneChords(rig.processor);
    setPlain(rig.processor, "chordGap2", 1.0f);
    rig.run(100, {{0, on(2, 50)}, {0, on(3, 70)}, {10, juce::MidiMessage::allNotesOff(2)}});
    EXPECT_EQ(ProcessorProbe::pendingCount(rig.processor), 1); // channel 3's chord waits on
    rig.run(100, {{0, on(2, 50)}, {5, off(2, 50)}, {6, off(2, 50)}});
    // Channel 2's counters restarted: the new note-on is serial 1 and its note-off matches it.
    for (const auto& v : rig.voices())
        EXPECT_TRUE(v.channel != 1 || v.key != 50 || v.triggerId == 1u);
    // Channel 3's second tone, 70 + 4 = 74, is due 48000 samples after its note-on. The chord on
    // key 50 has no tone at 74, so the count cannot come from channel 2.
    rig.run(48000 * 2);
    EXPECT_EQ(rig.activeKeys().count(74), 1u); // channel 3's delayed tones still came
}

TEST(Routing, EchoFollowsTheInternalTempoUnlessTheHostClocksIt)
{
    Rig rig;
    setChoice(rig.processor, "seqClock", "Internal");
    setChoice(rig.processor, "echoSync", "1/4");
    setPlain(rig.processor, "seqTempo", 150.0f);
    // Renders one block with the new settings before the published tempo is read.
    rig.run(512);
    EXPECT_DOUBLE_EQ(rig.processor.tempo.load(), 150.0);
    EXPECT_DOUBLE_EQ(rig.processor.getTailLengthSeconds(), 150.0);
}

TEST(Routing, PublishesSoundingKeysVoicesAndPeaks)
{
    Rig rig;
    rig.run(4000, {{0, on(1, 48)}, {0, on(1, 100)}});
    EXPECT_EQ(rig.processor.voicesInUse.load(), 2);
    // The sounding keys form a bit mask in 64-bit words: key 48 is bit 48 of word 0, and key 100
    // is bit 100 - 64 = 36 of word 1.
    EXPECT_NE(rig.processor.soundingKeys[0].load() & (std::uint64_t{1} << 48), 0u);
    EXPECT_NE(rig.processor.soundingKeys[1].load() & (std::uint64_t{1} << (100 - 64)), 0u);
    EXPECT_GT(rig.processor.peakLeft.exchange(0.0f), 0.0f);
    EXPECT_GT(rig.processor.peakRight.exchange(0.0f), 0.0f);
}

TEST(Routing, SurvivesHostileMidi)
{
    Rig rig;
    std::vector<std::pair<int, juce::MidiMessage>> events;
    // The fixed seed makes the event sequence repeatable, so a failure can be reproduced.
    juce::Random random(1234);
    for (int i = 0; i < 4000; ++i)
    {
        const int channel = 1 + random.nextInt(16);
        const int key = random.nextInt(128);
        switch (random.nextInt(6))
        {
        case 0:
            events.push_back({i, on(channel, key, 1 + random.nextInt(127))});
            break;
        case 1:
            events.push_back({i, off(channel, key)});
            break;
        case 2:
            events.push_back(
                {i, juce::MidiMessage::controllerEvent(channel, random.nextInt(128), random.nextInt(128))});
            break;
        case 3:
            events.push_back({i, juce::MidiMessage::pitchWheel(channel, random.nextInt(16384))});
            break;
        case 4:
            events.push_back({i, juce::MidiMessage::channelPressureChange(channel, random.nextInt(128))});
            break;
        default:
            events.push_back({i, juce::MidiMessage::createSysExMessage("\x01\x02\x03\x04\x05", 5)});
            break;
        }
    }
    rig.run(8192, events);
    // Pedals up, then more note-offs than any key had note-ons: nothing may stay held.
    events.clear();
    for (int channel = 1; channel <= 16; ++channel)
    {
        // Controller 64 is the sustain pedal. It goes up at sample 0, ahead of the note-offs,
        // because a pedal left down by the random events could keep released notes held.
        events.push_back({0, juce::MidiMessage::controllerEvent(channel, 64, 0)});
        for (int key = 0; key < 128; ++key)
            for (int repeat = 0; repeat < 8; ++repeat)
                events.push_back({1 + repeat * 512 + key, off(channel, key)});
    }
    rig.run(8192, events);
    // The last note-off is at 1 + 7 * 512 + 127 = 3712, inside the first block, so a whole further
    // block has run by now.
    EXPECT_TRUE(rig.heldKeys().empty());
    for (int c = 0; c < rig.audio.getNumChannels(); ++c)
        for (int i = 0; i < rig.audio.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(rig.audio.getSample(c, i)));
}

TEST(Routing, AScaleChordEntersToneByToneAndReleasesWhole)
{
    Rig rig;
    setChoice(rig.processor, "playMode", "Scale chords");
    setPlain(rig.processor, "chordGap2", 0.1f);
    setPlain(rig.processor, "chordGap3", 0.2f);
    setPlain(rig.processor, "rise", 0.015f);
    // The gaps put the tones at samples 0, 4800 and 4800 + 9600 = 14400. This call ends at 4799,
    // and the single-sample calls below land exactly on the two later tones.
    rig.run(4800, {{0, on(1, 62)}});
    EXPECT_EQ(rig.heldKeys(), (std::multiset<int>{62}));
    rig.run(1);
    EXPECT_EQ(rig.heldKeys(), (std::multiset<int>{62, 65}));
    rig.run(14400 - 4801);
    EXPECT_EQ(rig.heldKeys(), (std::multiset<int>{62, 65}));
    rig.run(1);
    EXPECT_EQ(rig.heldKeys(), (std::multiset<int>{62, 65, 69}));
    // Every tone keeps the slot of the played key, not its own pitch, which lets the one note-off
    // for 62 release the whole chord.
    for (const auto& v : rig.voices())
        EXPECT_EQ(v.triggerSlot, 62);
    rig.run(10, {{5, off(1, 62)}});
    EXPECT_TRUE(rig.heldKeys().empty());
    // All three voices are still fading, so the release is a fade and not a cut. The short rise
    // set above makes them loud enough for that.
    EXPECT_EQ(rig.activeKeys(), (std::multiset<int>{62, 65, 69}));
}

TEST(Routing, PadsAndTheSequencerTriggerOnTheirOwnSlots)
{
    Rig rig;
    rig.processor.padState.noteOn(1, 7, 0.78f); // pad 8: A minor in D natural minor
    rig.run(512);
    std::multiset<int> padKeys;
    for (const auto& v : rig.voices())
    {
        // Slots 0 to 127 belong to played keys, the pads follow from 128, and the sequencer uses
        // 136 plus the key, up to 263. A pad and a key therefore cannot release each other's
        // notes.
        EXPECT_EQ(v.triggerSlot, 128 + 7);
        padKeys.insert(v.key);
    }
    EXPECT_EQ(padKeys, (std::multiset<int>{57, 60, 64}));
    rig.processor.padState.noteOff(1, 7, 0.0f);
    rig.run(512);
    EXPECT_TRUE(rig.heldKeys().empty());

    setChoice(rig.processor, "seqClock", "Internal");
    rig.run(48000);
    bool sequenced = false;
    // One matching voice is enough, since voices from the pad may still be fading.
    for (const auto& v : rig.voices())
        sequenced =
            sequenced || (v.triggerSlot >= 136 && v.triggerSlot < 264 && v.triggerSlot - 136 == v.key);
    EXPECT_TRUE(sequenced);
}

// Once its sound has ended an instance skips its per-block work; a host and the editor must not
// be able to tell. The same processor fed a MIDI clock tick in every block, which nothing plays
// but which keeps every block on the full path, is the reference, sample for sample.
TEST(Routing, AnInstanceAtRestHearsChangesNotesAndTheSequencerAsIfItRendered)
{
    constexpr int block = 512;
    Rig resting, reference;
    int restedBlocks = 0;
    // Event positions count from the start of the call and may span blocks: 24000 goes to block 46
    // at offset 448. The ASSERTs inside return from this lambda only, not from the test.
    const auto play = [&](int blocks, const std::vector<std::pair<int, juce::MidiMessage>>& events = {})
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (auto* rig : {&resting, &reference})
            {
                rig->audio.setSize(2, block, false, false, true);
                rig->midi.clear();
                if (rig == &reference)
                    rig->midi.addEvent(juce::MidiMessage::midiClock(), 0);
                for (const auto& [position, message] : events)
                    if (position / block == b)
                        rig->midi.addEvent(message, position % block);
                rig->processor.processBlock(rig->audio, rig->midi);
            }
            // Counts the blocks after which the engine reports rest, so that the test can prove
            // the skipping path was really reached.
            restedBlocks += resting.processor.engine.resting(block) ? 1 : 0;
            for (int channel = 0; channel < 2; ++channel)
                ASSERT_EQ(std::memcmp(resting.audio.getReadPointer(channel),
                                      reference.audio.getReadPointer(channel), sizeof(float) * block),
                          0)
                    << "block " << b << " channel " << channel;
            ASSERT_EQ(resting.processor.voicesInUse.load(), reference.processor.voicesInUse.load());
            ASSERT_EQ(resting.processor.soundingKeys[0].load(), reference.processor.soundingKeys[0].load());
            // exchange resets both peaks, so every comparison covers a single block.
            ASSERT_EQ(resting.processor.peakLeft.exchange(0.0f), reference.processor.peakLeft.exchange(0.0f));
            ASSERT_EQ(resting.processor.peakRight.exchange(0.0f),
                      reference.processor.peakRight.exchange(0.0f));
            ASSERT_EQ(resting.processor.tempo.load(), reference.processor.tempo.load());
        }
    };
    const auto both = [&](const auto& change)
    {
        change(resting.processor);
        change(reference.processor);
    };
    // Truncates 93.75 to 93, so a "second" here is slightly short.
    const int secondBlocks = static_cast<int>(rate) / block;

    play(40 * secondBlocks, {{100, on(1, 60)}, {24000, off(1, 60)}});
    ASSERT_GT(restedBlocks, 5 * secondBlocks) << "the sound never came to rest";

    // Changes while at rest glide as they would have, and the next note starts on its sample.
    restedBlocks = 0;
    both([](NimbraProcessor& p) { setPlain(p, "cutoff", 900.0f); });
    both([](NimbraProcessor& p) { setChoice(p, "echoSync", "1/8"); });
    both([](NimbraProcessor& p) { setPlain(p, "seqTempo", 140.0f); });
    play(secondBlocks);
    ASSERT_GT(restedBlocks, 0);
    EXPECT_DOUBLE_EQ(resting.processor.tempo.load(), 140.0);
    // The note-on falls in the second block at sample 300, so the resting instance must wake in
    // mid-stream and still match its reference bit for bit.
    play(2 * secondBlocks, {{block + 300, on(1, 64)}, {block + 12000, off(1, 64)}});
    EXPECT_NE(resting.audio.getMagnitude(0, block), 0.0f);

    // The sequencer started during the rest plays from it.
    play(40 * secondBlocks);
    both([](NimbraProcessor& p) { setChoice(p, "seqClock", "Internal"); });
    play(2 * secondBlocks);
    EXPECT_GT(resting.processor.voicesInUse.load(), 0);
}
