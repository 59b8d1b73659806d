// Note handling, controllers, chunking and parameter smoothing, observed through the
// engine's public calls and its output.

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::test;

namespace
{
// A plain centred sine an octave below the key, fast attack, short release.
Vector tone(float fall = 0.1f)
{
    return with(dry(), {{"cloud", 0.0f}, {"halo", 0.0f}, {"air", 0.0f}, {"foundation", 100.0f},
                        {"rise", 0.015f}, {"fall", fall}, {"tide", 0.0f}});
}

// Starts voices on consecutive keys, so 24 from key 30 occupy 30 to 53. The last two arguments of
// noteOn identify the key press that releaseTrigger matches: the played key or slot, then the
// press number.
void fill(Engine& engine, int held, int channel = 0, int firstKey = 30)
{
    for (int i = 0; i < held; ++i)
        engine.noteOn(channel, firstKey + i, 0.8f, firstKey + i, 1);
}
} // namespace

// The engine has 24 voices. Key 30 was started first, so it alone must give way to key 100, and
// the voice count must not grow.
TEST(EngineNotes, TwentyFifthNoteStealsTheOldestHeldVoice)
{
    const auto v = tone();
    auto engine = prepared(v);
    fill(*engine, 24);
    render(*engine, v, 256);
    engine->noteOn(0, 100, 0.8f, 100, 1);
    const auto keys = engine->soundingKeys();
    EXPECT_EQ(engine->voicesInUse(), 24);
    EXPECT_FALSE(keys.has(30));
    for (int key = 31; key < 54; ++key)
        EXPECT_TRUE(keys.has(key)) << key;
    EXPECT_TRUE(keys.has(100));
}

// The gap decides which voice is quieter: the one released first has decayed for longer when the
// new note arrives. With no gap both are at the same level and the slot order decides.
struct StealCase
{
    const char* name;
    int firstReleased;  // channel released first
    double gap;         // seconds between the two releases
    int expectedStolen; // channel whose voice the new note takes
};

void PrintTo(const StealCase& c, std::ostream* os) { *os << c.name; }

class EngineSteal : public ::testing::TestWithParam<StealCase>
{
};

// 22 old held voices on channel 0, then one voice on channel 1 and one on channel 2
// (in that slot order); both are released, the 25th note arrives. Sound-off on a channel
// reveals whether its voice still existed.
TEST_P(EngineSteal, QuietestReleasingVoiceGoesBeforeOlderHeldOnes)
{
    const auto& c = GetParam();
    // A four-second fall keeps both released voices sounding until the new note has to choose
    // between them.
    const auto v = tone(4.0f);
    auto engine = prepared(v);
    fill(*engine, 22);
    // Makes the 22 held voices older than the two that will be released, so stealing purely by age
    // would take key 30 and fail the test.
    render(*engine, v, 512);
    engine->noteOn(1, 70, 0.8f, 70, 1);
    engine->noteOn(2, 71, 0.8f, 71, 1);
    render(*engine, v, seconds(0.1));
    const int second = c.firstReleased == 1 ? 2 : 1;
    engine->noteOff(c.firstReleased, c.firstReleased == 1 ? 70 : 71);
    if (c.gap > 0)
        render(*engine, v, seconds(c.gap));
    engine->noteOff(second, second == 1 ? 70 : 71);
    render(*engine, v, 64);

    // 22 + 1 + 1 voices fill all 24 slots, so this note must steal. It is on channel 0, where the
    // sound-offs below can't remove it.
    engine->noteOn(0, 100, 0.8f, 100, 1);
    EXPECT_EQ(engine->voicesInUse(), 24);
    EXPECT_TRUE(engine->soundingKeys().has(30)) << "a held voice was stolen";
    const int other = c.expectedStolen == 1 ? 2 : 1;
    // Controller 120 removes a channel's voices at once. On the stolen voice's channel there is
    // nothing left to remove, so the count stays at 24; on the other channel it drops to 23.
    engine->controller(c.expectedStolen, 120, 0);
    EXPECT_EQ(engine->voicesInUse(), 24) << "the expected voice was not stolen";
    engine->controller(other, 120, 0);
    EXPECT_EQ(engine->voicesInUse(), 23);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineSteal,
                         ::testing::Values(StealCase{"lowerSlotQuieter", 1, 0.05, 1},
                                           StealCase{"higherSlotQuieter", 2, 0.05, 2},
                                           StealCase{"tieTakesLowerSlot", 1, 0.0, 1}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(EngineNotes, VelocityZeroReleasesTheOldestHeldVoiceOfTheKey)
{
    const auto v = tone();
    auto engine = prepared(v);
    engine->noteOn(0, 5, 0.0f, 5, 1);
    EXPECT_EQ(engine->voicesInUse(), 0) << "a velocity-0 note-on started a voice";

    // Two voices on one key, told apart by press numbers 1 and 2. SoundingKeys is a set of keys,
    // so its size is 1 although two voices sound.
    engine->noteOn(0, 60, 0.8f, 1, 1);
    engine->noteOn(0, 60, 0.8f, 2, 2);
    engine->noteOn(1, 60, 0.0f, 3, 3); // another channel: nothing
    EXPECT_EQ(engine->soundingKeys().size(), 1);
    engine->noteOn(0, 60, 0.0f, 1, 1);
    // A released voice still counts as in use while it rings out, so the count alone can't show
    // that a release happened; the sounding keys can.
    EXPECT_EQ(engine->voicesInUse(), 2);
    EXPECT_TRUE(engine->soundingKeys().has(60)) << "both voices were released";
    // The younger voice (trigger 2) must be the one still held.
    engine->releaseTrigger(0, 2, 2);
    // If the velocity-0 note-on had released the younger voice instead, the older one would still
    // be held and key 60 would still be listed.
    EXPECT_FALSE(engine->soundingKeys().has(60));
    EXPECT_EQ(engine->voicesInUse(), 2);
}

TEST(EngineNotes, ReleaseTriggerReleasesEveryVoiceOfThePlayedKey)
{
    const auto v = tone();
    auto engine = prepared(v);
    // One key press can start several voices, as a chord does. All three carry played key 62 and
    // press 7, whatever key they sound, and the release must match both numbers: key 74 shares the
    // 62 but not the 7.
    for (int key : {62, 65, 69})
        engine->noteOn(0, key, 0.8f, 62, 7);
    engine->noteOn(0, 74, 0.8f, 62, 8); // same slot, later key press
    engine->releaseTrigger(0, 62, 7);
    const auto keys = engine->soundingKeys();
    EXPECT_EQ(keys.size(), 1);
    EXPECT_TRUE(keys.has(74));
}

// Two ways to lift the pedal. Controller 64 counts as down from 64 upwards, so 63 is the highest
// value that releases it; controller 121 resets all controllers, the pedal among them.
struct PedalCase
{
    const char* name;
    int number;
    int value;
};

void PrintTo(const PedalCase& c, std::ostream* os) { *os << c.name; }

class EnginePedal : public ::testing::TestWithParam<PedalCase>
{
};

TEST_P(EnginePedal, ReleasedKeyStaysOnItsEnvelopeUntilThePedalGoesUp)
{
    const auto v = tone(0.1f);
    auto engine = prepared(v);
    engine->controller(0, 64, 127);
    engine->noteOn(0, 69, 1.0f, 69, 1);
    const auto before = render(*engine, v, seconds(0.2));
    engine->noteOff(0, 69);
    EXPECT_TRUE(engine->soundingKeys().has(69)) << "a sustained key is still sounding";
    const auto held = render(*engine, v, seconds(0.5));
    // Compares the level from 0.4 s after the key went up with the level before. With a fall of
    // 0.1 s, a voice that had been released would be far quieter by then.
    EXPECT_NEAR(decibels(rms(held.left, at(0.4))), decibels(rms(before.left, at(0.1))), 0.2);

    engine->controller(0, GetParam().number, GetParam().value);
    EXPECT_FALSE(engine->soundingKeys().has(69));
    const auto after = render(*engine, v, seconds(0.2));
    // Measured just before the 0.1 s fall ends, where the tone must already be 50 dB down. By the
    // end of the 0.2 s render its voice must also be free.
    EXPECT_LT(decibels(rms(after.left, at(0.09), at(0.1))), decibels(rms(before.left, at(0.1))) - 50.0);
    EXPECT_EQ(engine->voicesInUse(), 0);
}

INSTANTIATE_TEST_SUITE_P(Controllers, EnginePedal,
                         ::testing::Values(PedalCase{"sustainUp", 64, 63}, PedalCase{"resetAll", 121, 0}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Key 69 sounds at 220 Hz here. Full bend raises it by two semitones to about 246.9 Hz, well
// outside the tolerance around 220, so the two measurements can't be mistaken for each other.
TEST(EngineNotes, ResetAllControllersCentresBendAndWheel)
{
    // No drift, so the measured pitch depends on the bend and not on a wandering oscillator.
    const auto v = with(tone(2.0f), {{"drift", 0.0f}});
    auto engine = prepared(v);
    engine->noteOn(0, 69, 1.0f, 69, 1);
    engine->bend(0, 16383);
    engine->controller(0, 1, 127);
    engine->pressure(0, 1.0f);
    const auto bent = render(*engine, v, seconds(0.5));
    EXPECT_NEAR(strongestHz(spectrum(bent.left, at(0.2), 16384)), 220.0 * std::pow(2.0, 2.0 / 12.0), 4.0);
    engine->controller(0, 121, 0);
    const auto centred = render(*engine, v, seconds(0.5));
    EXPECT_NEAR(strongestHz(spectrum(centred.left, at(0.2), 16384)), 220.0, 3.0);
}

TEST(EngineNotes, SoundOffSilencesAtOnceWhileAllNotesOffRingsOut)
{
    const auto v = tone(2.0f);
    auto engine = prepared(v);
    engine->noteOn(0, 69, 1.0f, 69, 1);
    engine->noteOn(1, 76, 1.0f, 76, 1);
    render(*engine, v, seconds(0.2));

    // All notes off only starts the release: the voice stays in use, but its key leaves the
    // sounding keys at once. Channel 0 must not be affected.
    engine->controller(1, 123, 0);
    EXPECT_EQ(engine->voicesInUse(), 2);
    EXPECT_FALSE(engine->soundingKeys().has(76));
    EXPECT_TRUE(engine->soundingKeys().has(69));

    // Sound off frees the voice immediately, before anything more is rendered.
    engine->controller(0, 120, 0);
    EXPECT_EQ(engine->voicesInUse(), 1);
    const auto out = render(*engine, v, seconds(0.1));
    // Only the channel-1 voice (key 76: 329.6 Hz) rings on; nothing of key 69 (220 Hz).
    const auto s = spectrum(out.left, 0, 4096);
    EXPECT_GT(bandPeak(s, 320.0, 340.0), 0.01);
    // The stopped note must lie at least 60 dB below the one still ringing.
    EXPECT_LT(bandPeak(s, 210.0, 230.0), bandPeak(s, 320.0, 340.0) * 1e-3);
}

TEST(EngineNotes, SoundOffLeavesNoResidualWhenTheSlotIsReused)
{
    // Every slot busy; sound-off on the loud channel, then a silent new note takes a slot.
    auto v = tone(2.0f);
    auto engine = prepared(v);
    engine->controller(1, 11, 0); // channel 1 silent
    // Lets any gradual change of the channel's expression finish before its notes start, so they
    // are silent from their first sample.
    render(*engine, v, seconds(0.5));
    engine->noteOn(0, 69, 1.0f, 69, 1);
    // One loud voice and 23 silent ones fill all 24 slots. Sound off on channel 0 then frees just
    // the loud one's slot for the new note, and since channel 1 is silent, anything heard must be
    // left over from the loud voice.
    fill(*engine, 23, 1);
    render(*engine, v, seconds(0.2));
    engine->controller(0, 120, 0);
    engine->noteOn(1, 100, 1.0f, 100, 1);
    const auto out = render(*engine, v, 256);
    EXPECT_LT(peak(out.left), 1e-6f);
}

TEST(EngineNotes, SoundingKeysHoldHeldAndSustainedKeysInTwoWords)
{
    const auto v = tone();
    auto engine = prepared(v);
    // The keys at both ends of each 64-bit word: 0 and 63 are the lowest and highest bits of lo,
    // 64 and 127 those of hi.
    for (int key : {0, 63, 64, 127})
        engine->noteOn(0, key, 0.8f, key, 1);
    auto keys = engine->soundingKeys();
    EXPECT_EQ(keys.lo, 1ull | (1ull << 63));
    EXPECT_EQ(keys.hi, 1ull | (1ull << 63)) << "key 64 belongs in bit 0 of the second word";

    // Key 63 goes up before the pedal is pressed and so is really released; key 64 goes up after
    // it and is sustained. That leaves 0, 64 and 127.
    engine->noteOff(0, 63); // releasing: out
    engine->controller(0, 64, 100);
    engine->noteOff(0, 64); // sustained: in
    keys = engine->soundingKeys();
    EXPECT_FALSE(keys.has(63));
    EXPECT_TRUE(keys.has(64));
    EXPECT_EQ(keys.size(), 3);
}

TEST(EngineNotes, RenderWorksInChunksOfThirtyTwo)
{
    const auto v = with(defaults(), {{"chorusMix", 40.0f}, {"cutoff", 5000.0f}});
    const auto target = with(v, {{"cutoff", 300.0f}, {"echoTime", 90.0f}, {"master", 0.0f}});
    auto whole = prepared(v);
    auto pieces = prepared(v);
    for (auto* e : {whole.get(), pieces.get()})
    {
        e->noteOn(0, 60, 0.9f, 60, 1);
        e->noteOn(0, 67, 0.7f, 67, 1);
        render(*e, v, 1000);
        // Changes parameters after both engines have played the same 1000 samples, so the compared
        // blocks contain the glide. Smoothing that advanced per render call instead of per chunk
        // would then show as a difference.
        e->parameters(target, 0.0f);
    }
    std::vector<float> l1(100), r1(100), l2(100), r2(100);
    for (int i = 0; i < 50; ++i)
    {
        whole->render(l1.data(), r1.data(), 100);
        int done = 0;
        // The split that render(100) must make on its own: 32 + 32 + 32 + 4.
        for (int n : {32, 32, 32, 4})
        {
            pieces->render(l2.data() + done, r2.data() + done, n);
            done += n;
        }
        ASSERT_EQ(l1, l2) << "block " << i;
        ASSERT_EQ(r1, r2) << "block " << i;
    }
    ASSERT_GT(peak(l1), 0.0f);

    // A render of zero samples must not write to the buffer.
    std::vector<float> untouched(8, 0.5f), copy = untouched;
    whole->render(untouched.data(), copy.data(), 0);
    EXPECT_EQ(untouched, std::vector<float>(8, 0.5f));
}

class EngineSmoothing : public ::testing::TestWithParam<int>
{
};

// The trim gain is smoothed like the parameters; with it the output of an otherwise
// identical engine is scaled by exactly the current gain, a direct view of the glide.
TEST_P(EngineSmoothing, JumpCoversSixtyThreePercentInEighteenMilliseconds)
{
    const int block = GetParam();
    const auto v = with(tone(2.0f), {{"master", -12.0f}});
    auto reference = prepared(v);
    auto trimmed = prepared(v);
    for (auto* e : {reference.get(), trimmed.get()})
    {
        e->noteOn(0, 69, 1.0f, 69, 1);
        render(*e, v, seconds(0.1));
    }
    const int samples = seconds(0.03);
    const auto base = render(*reference, v, samples, block);
    // 20 log10(2) is 6.0206 dB, so the trim glides from gain 1 towards 2, and the gain minus 1 is
    // directly the fraction of the jump covered.
    const auto loud = render(*trimmed, v, samples, block, 6.0206f); // gain 1 -> 2
    // Each chunk uses the gain after its own smoothing step; look at chunk ends (the
    // block sizes here split into equal chunks).
    const int chunk = std::min(block, 32);
    int checked = 0;
    for (int end = chunk; end <= samples; end += chunk)
    {
        const std::size_t j = static_cast<std::size_t>(end - 1);
        // Near a zero crossing of the sine the quotient of two tiny samples says little about the
        // gain.
        if (std::abs(base.left[j]) < 0.02f)
            continue;
        const double gain = loud.left[j] / base.left[j];
        // One-pole smoothing with a time constant of 18 ms: after 864 samples at 48 kHz the
        // exponent is -1, so 1 - 1/e = 0.632 of the jump is covered.
        EXPECT_NEAR(gain - 1.0, 1.0 - std::exp(-end / testRate / 0.018), 2e-3) << "after " << end << " samples";
        ++checked;
    }
    // Makes sure the skipping above has not left the test with next to nothing to check.
    EXPECT_GT(checked, 5);
    // Sample 863 is the last of a chunk only if the chunk length divides 864: 1 and 32 do (27
    // chunks of 32), 7 does not.
    if (864 % chunk == 0 && std::abs(base.left[863]) > 0.02f)
    {
        EXPECT_NEAR(loud.left[863] / base.left[863], 1.632, 2e-3) << "18 ms";
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, EngineSmoothing, ::testing::Values(1, 7, 32, 96));

// Asking for 4000 Hz must give exactly the samples of an engine prepared at 8000 Hz. Both render
// the same number of samples, not the same nominal time, so the buffers can be compared directly.
TEST(EngineNotes, SampleRateBelowEightKilohertzRunsAtEight)
{
    const auto v = defaults();
    auto low = prepared(v, 4000.0);
    auto eight = prepared(v, 8000.0);
    for (auto* e : {low.get(), eight.get()})
        e->noteOn(0, 57, 0.9f, 57, 1);
    const auto a = render(*low, v, 4000);
    const auto b = render(*eight, v, 4000);
    EXPECT_EQ(a.left, b.left);
    EXPECT_GT(peak(a.left), 0.0f);
}
