/*
 * Plays notes through whole NimbraProcessor instances to check that a tuning reaches the sound,
 * the saved session and running playback. tuningOf turns fixture files into a Tuning, setTuning or
 * loadTuning hands it to a processor, and played renders a held key whose pitch, level or samples
 * are then compared. The state tests send a tuning through sessions and patch files instead, and
 * the last test swaps tunings while notes play. Each test builds its own processors, so no tuning
 * carries over from one test to another.
 */
#include "EngineTestHelpers.h"
#include "FileFaults.h"
#include "ParameterAccess.h"
#include "PitchTestHelpers.h"
#include "PlaybackAllocation.h"
#include "Processor.h"
#include "SessionChunks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace
{
using nimbra::Tuning;
using namespace nimbra::test;

juce::File fixture(const char* name)
{
    return juce::File(NIMBRA_TEST_DATA).getChildFile("tuning").getChildFile(name);
}

// An empty mapping name becomes empty text, which selects the default mapping, instead of a path
// to the fixture folder. A text that fails to parse records a test failure and yields the default
// Tuning, so the caller keeps running.
Tuning tuningOf(const char* scale, const char* mapping = "")
{
    const auto text = [](const char* name)
    { return *name ? fixture(name).loadFileAsString().toStdString() : std::string(); };
    auto read = Tuning::fromText(text(scale), text(mapping));
    EXPECT_TRUE(read.value) << read.error;
    return read.value.value_or(Tuning());
}

// Both channels of `blocks` blocks of 512 with `key` held from the start, as a host plays it.
juce::AudioBuffer<float> played(NimbraProcessor& processor, int key, int blocks = 160)
{
    processor.setPlayConfigDetails(0, 2, testRate, 512);
    processor.prepareToPlay(testRate, 512);
    juce::AudioBuffer<float> audio(2, 512), all(2, 512 * blocks);
    juce::MidiBuffer midi;
    for (int block = 0; block < blocks; ++block)
    {
        // Emptied for each block, so the note-on is sent once. No note-off follows, which keeps
        // the key held to the end.
        midi.clear();
        if (block == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(100)), 0);
        processor.processBlock(audio, midi);
        for (int c = 0; c < 2; ++c)
            all.copyFrom(c, block * 512, audio, c, 0, 512);
    }
    return all;
}

} // namespace

TEST(TuningSound, KeysSoundAtTheirTunedPitch)
{
    struct Case
    {
        const char *scale, *mapping;
        int key;
        double hz;
    };
    const double middleC = 261.6255653;
    // The just scale puts key 69, its 5/3, at 440 Hz, so key 60 is 440 * 3/5 = 264, key 64 is 264
    // * 5/4 = 330 and key 67 is 264 * 3/2 = 396. In Bohlen-Pierce, 13 keys up from 60 is a factor
    // of 3, not 2.
    const Case cases[] = {
        {"", "", 69, 440.0},
        {"19-edo.scl", "", 60, middleC},
        {"19-edo.scl", "", 61, middleC * std::exp2(1.0 / 19.0)},
        {"19-edo.scl", "", 71, middleC * std::exp2(11.0 / 19.0)},
        {"19-edo.scl", "", 79, 2.0 * middleC},
        {"just-5-limit.scl", "white-keys-a440.kbm", 60, 264.0},
        {"just-5-limit.scl", "white-keys-a440.kbm", 64, 330.0},
        {"just-5-limit.scl", "white-keys-a440.kbm", 67, 396.0},
        {"just-5-limit.scl", "white-keys-a440.kbm", 69, 440.0},
        {"bohlen-pierce.scl", "", 66, middleC * 5.0 / 3.0},
        {"bohlen-pierce.scl", "", 73, middleC * 3.0},
    };
    for (const auto& c : cases)
    {
        NimbraProcessor processor;
        plainTone(processor);
        // The first case never calls setTuning, so it measures a processor's initial tuning.
        if (*c.scale)
            processor.setTuning(tuningOf(c.scale, c.mapping));
        // The partial is searched for at half the key's frequency and the result doubled: for key
        // 69 the search is near 220 Hz. Doubling scales the value and its error alike, so the
        // difference in cents is unchanged.
        const double measured = 2.0 * partialNear(left(played(processor, c.key)), c.hz / 2.0);
        std::printf("%s%s%s key %d: %.3f Hz, expected %.3f Hz, %+.3f cents\n", *c.scale ? c.scale : "12-TET",
                    *c.mapping ? " + " : "", c.mapping, c.key, measured, c.hz, cents(measured, c.hz));
        // Half a cent is about 0.13 Hz at 440 Hz.
        EXPECT_NEAR(cents(measured, c.hz), 0.0, 0.5) << c.scale << " key " << c.key;
    }
}

TEST(TuningSound, KeysTheMappingLeavesOutAreSilent)
{
    NimbraProcessor processor;
    plainTone(processor);
    processor.setTuning(tuningOf("just-5-limit.scl", "white-keys-a440.kbm"));
    // Silence must be exact zeros in both channels over all 20480 samples. Key 62, which the
    // mapping does include, then shows that the same processor can still sound.
    EXPECT_EQ(played(processor, 61, 40).getMagnitude(0, 512 * 40), 0.0f);
    EXPECT_GT(played(processor, 62, 40).getMagnitude(0, 512 * 40), 0.01f);
}

// A twelve-step file, and a return to 12-TET after another tuning, render bit for bit as an
// instance that never had a tuning.
TEST(TuningSound, TwelveEqualStepsRenderAsWithoutATuning)
{
    // All three load the same factory sound, so a difference in output can come only from the
    // tuning or from what was played before.
    NimbraProcessor plain, twelve, returned;
    for (auto* p : {&plain, &twelve, &returned})
        p->factory(12);
    twelve.setTuning(tuningOf("12-edo.scl"));
    returned.setTuning(tuningOf("19-edo.scl"));
    // Renders four blocks in 19 steps before going back, so the switch happens on an instance that
    // has already played. Key 64 is still held at that point, and the next played call prepares
    // the processor anew.
    played(returned, 64, 4);
    returned.setTuning({});
    for (const int key : {33, 57, 64, 100})
    {
        const auto a = played(plain, key, 40), b = played(twelve, key, 40), c = played(returned, key, 40);
        // Without this, three silent buffers would count as a match.
        ASSERT_GT(a.getMagnitude(0, 512 * 40), 0.001f);
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_TRUE(a.getSample(0, i) == b.getSample(0, i) && a.getSample(0, i) == c.getSample(0, i))
                << "key " << key << " sample " << i;
    }
}

TEST(TuningFiles, LoadedFromFilesOrRefusedWithNothingChanged)
{
    NimbraProcessor processor;
    // An empty message means success. This load also sets the tuning that every refused load below
    // must leave in place.
    EXPECT_EQ(processor.loadTuning(fixture("just-5-limit.scl"), fixture("white-keys-a440.kbm")), "");
    EXPECT_EQ(processor.tuning().name(), "Five-limit just intonation");
    EXPECT_EQ(processor.tuning().frequencies()[69], 440.0f);

    TemporaryFolder temp;
    const auto pipe = temp.folder.getChildFile("pipe.scl");
    // Opening a pipe that has no writer normally blocks, so a loader that simply opened it would
    // hang the test.
    ASSERT_TRUE(makeFifo(pipe));
    const auto huge = temp.folder.getChildFile("huge.scl");
    // The text starts as a valid one-degree scale and goes on as a comment line, so its size,
    // eight bytes over the limit, is what rules it out.
    ASSERT_TRUE(
        huge.replaceWithText("s\n1\n2/1\n" + juce::String::repeatedString("!", Tuning::maxFileBytes)));
    const auto empty = temp.folder.getChildFile("empty.kbm");
    ASSERT_TRUE(empty.create().wasOk());
    const auto bad = temp.folder.getChildFile("bad.scl");
    ASSERT_TRUE(bad.replaceWithText("bad\n2\n100.0\n3/0\n"));
    // A default File as mapping means that none was chosen. That differs from empty.kbm, a chosen
    // file without content, which is refused. The last three rows pair a good scale with a bad
    // mapping, so applying the scale before the mapping has been read would show up as a changed
    // name.
    const std::pair<juce::File, juce::File> cases[] = {
        {juce::File("/dev/zero"), {}},
        {pipe, {}},
        {temp.folder, {}},
        {huge, {}},
        {bad, {}},
        {temp.folder.getChildFile("missing.scl"), {}},
        {fixture("19-edo.scl"), juce::File("/dev/urandom")},
        {fixture("19-edo.scl"), empty},
        {fixture("19-edo.scl"), pipe},
    };
    for (const auto& [scale, mapping] : cases)
    {
        const auto message = processor.loadTuning(scale, mapping);
        EXPECT_FALSE(message.empty()) << scale.getFullPathName();
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_EQ(processor.tuning().name(), "Five-limit just intonation") << scale.getFullPathName();
    }
}

TEST(TuningState, SessionsCarryTheFilesTextsAndOlderOrBrokenOnesGiveTwelveSteps)
{
    NimbraProcessor author;
    author.setTuning(tuningOf("just-5-limit.scl", "white-keys-a440.kbm"));
    // A second, unrelated setting, used below to show that the rest of a session still loads when
    // its tuning does not.
    setPlain(author, "cutoff", 1234.0f);
    const auto session = sessionOf(author);

    NimbraProcessor reader;
    open(reader, session);
    // The session holds the texts themselves, so it opens without the original files. Saving it
    // again must give identical bytes.
    EXPECT_EQ(reader.tuning().scaleSource(), fixture("just-5-limit.scl").loadFileAsString().toStdString());
    EXPECT_EQ(reader.tuning().mappingSource(),
              fixture("white-keys-a440.kbm").loadFileAsString().toStdString());
    EXPECT_TRUE(reader.tuning().frequencies() == author.tuning().frequencies());
    EXPECT_TRUE(sessionOf(reader) == session);

    // A state from before tunings, and one whose tuning does not read: the rest loads, in 12-TET.
    const auto older =
        changedSession(session, [](auto& xml) { xml.deleteAllChildElementsWithTagName("TUNING"); });
    const auto broken = changedSession(
        session, [](auto& xml) { xml.getChildByName("TUNING")->setAttribute("scale", "bad\n1\nabc\n"); });
    for (const auto* state : {&older, &broken})
    {
        NimbraProcessor tuned;
        // Starts from another tuning, so ending in 12-TET proves that opening the session reset it
        // and did not merely leave the default alone.
        tuned.setTuning(tuningOf("19-edo.scl"));
        open(tuned, *state);
        EXPECT_TRUE(tuned.tuning().equalTempered());
        EXPECT_EQ(plain(tuned, "cutoff"), plain(author, "cutoff"));
        // Equal temperament is stored as the absence of the element, the same form as a state from
        // before tunings.
        EXPECT_FALSE(sessionOf(tuned).toString().contains("TUNING"));
    }
}

TEST(TuningState, SoundFilesNeitherCarryNorChangeTheTuning)
{
    TemporaryFolder temp;
    const auto file = temp.folder.getChildFile("tuned.rq58");
    NimbraProcessor author;
    author.setTuning(tuningOf("19-edo.scl"));
    ASSERT_TRUE(author.writePatch(file));
    EXPECT_FALSE(file.loadFileAsString().contains("TUNING"));

    NimbraProcessor reader;
    // Author and reader use different tunings, so both a tuning carried by the file and a reset to
    // 12-TET would change the name checked below.
    reader.setTuning(tuningOf("bohlen-pierce.scl"));
    ASSERT_TRUE(reader.readPatch(file));
    EXPECT_EQ(reader.tuning().name(), "Bohlen-Pierce, just, 13 steps of the tritave");
}

// Tunings change from another thread while notes play: the blocks never touch the heap and
// the output stays in range.
TEST(TuningAllocation, TuningChangesDuringPlaybackNeverAllocate)
{
    NimbraProcessor processor;
    // Built before playback starts, so reading and parsing the files is not part of what is
    // measured.
    const Tuning tunings[] = {tuningOf("19-edo.scl"), tuningOf("just-5-limit.scl", "white-keys-a440.kbm"),
                              tuningOf("bohlen-pierce.scl"), Tuning()};
    // The fixed seed gives the same sequence of notes on every run.
    juce::Random random(17);
    const auto played = playWhileChanging(
        processor, 2000, [&](int i) { processor.setTuning(tunings[i % 4]); },
        [&random](juce::MidiBuffer& midi, int)
        {
            // Keys run from 36 to 95 and offsets from 0 to 511. Note-offs draw their own random
            // key, so some notes stay held across several tuning changes while others are
            // released.
            midi.addEvent(juce::MidiMessage::noteOn(1, 36 + random.nextInt(60), static_cast<juce::uint8>(90)),
                          random.nextInt(512));
            midi.addEvent(juce::MidiMessage::noteOff(1, 36 + random.nextInt(60)), random.nextInt(512));
        });
    EXPECT_EQ(played.allocations, 0u);
    // The lower bound rules out a run that allocated nothing because it played nothing.
    EXPECT_GT(played.loudest, 0.001f);
    EXPECT_LT(played.loudest, 0.98f);
}
