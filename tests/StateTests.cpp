/*
 * Checks that a processor's settings survive saving and loading, and that a refused load changes
 * nothing. Most tests set a few parameters, send the state out as a session chunk, a ValueTree
 * snapshot or a sound file, bring it back into the same or a fresh processor, and compare values,
 * names or whole chunks. Others change the state in place, through factory sounds, presets or
 * evolve, and check which settings stay put. Some go on to run processBlock, because equal values
 * alone do not prove equal sound. The tests build their own processors and so do not depend on one
 * another's order.
 */
#include "FactorySounds.h"
#include "ParameterAccess.h"
#include "Processor.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <thread>

namespace
{
juce::String chunkText(NimbraProcessor& processor)
{
    juce::MemoryBlock chunk;
    processor.getStateInformation(chunk);
    return chunk.toBase64Encoding();
}

// Everything a refused load must leave alone: every parameter value and the identity.
std::string wholeState(NimbraProcessor& processor)
{
    // The width in the snapshot is replaced by the live atomic, appended after a bar, so a refused
    // load that touched nothing but the width would still change this text.
    auto state = processor.snapshot();
    state.removeProperty("editorWidth", nullptr);
    return state.toXmlString().toStdString() + "|" + std::to_string(processor.editorWidth.load());
}

// Finds the child whose id property matches. A ValueTree is a handle to shared data, so setting a
// property on the result edits the state that was passed in, which is what the mutations below
// depend on.
juce::ValueTree param(juce::ValueTree& state, const juce::String& id)
{
    return state.getChildWithProperty("id", id);
}

// A temporary folder removed with the test.
struct Folder
{
    juce::File path = juce::File::createTempFile("nimbra-state");
    Folder() { path.createDirectory(); }
    ~Folder() { path.deleteRecursively(); }
};
} // namespace

TEST(SessionState, RoundTripsEveryParameterAndTheIdentity)
{
    NimbraProcessor source;
    setPlain(source, "cutoff", 5123.0f);
    setPlain(source, "orbitDepth", 42.0f);
    setPlain(source, "playMode", 3.0f);
    setPlain(source, "chordGap5", 1.25f);
    setPlain(source, "step7pitch", -5.0f);
    setPlain(source, "step32octave", 2.0f);
    setPlain(source, "echoSync", 9.0f);
    source.title("Night Probe", 12, 3.5f);
    source.editorWidth.store(1300);

    juce::MemoryBlock chunk;
    source.getStateInformation(chunk);
    NimbraProcessor copy;
    copy.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    // Equal chunks cover the parameters not named here. The separate checks that follow are still
    // needed, because a field left out of both chunks would leave the texts equal.
    EXPECT_EQ(chunkText(copy), chunkText(source));
    EXPECT_EQ(copy.soundName(), "Night Probe");
    EXPECT_EQ(copy.factoryIndex.load(), 12);
    EXPECT_FLOAT_EQ(copy.trimDb.load(), 3.5f);
    EXPECT_EQ(copy.editorWidth.load(), 1300);
    EXPECT_FLOAT_EQ(plain(copy, "step32octave"), 2.0f);
}

// Each case in the table starts from a valid snapshot and spoils one thing, so a refusal can be
// put down to that thing. A load that applied some values before it had finished checking would
// return false and still fail the comparison of states.
TEST(SessionState, RefusalsChangeNothing)
{
    using Mutation = std::function<void(juce::ValueTree&)>;
    struct Case
    {
        const char* what;
        Mutation mutate;
    };
    // Several cases lie just past a limit: versions 0 and 5, 16000.5 for a cutoff that may reach
    // 16000, 12 for a tonic counted from 0 to 11. Missing parameters are refused because the
    // snapshot keeps its current version; older versions may lack some of them, as a later test
    // shows. The 2.5 checks that a choice is not rounded to a neighbour.
    const std::vector<Case> cases{
        {"version 5", [](auto& s) { s.setProperty("version", 5, nullptr); }},
        {"version 0", [](auto& s) { s.setProperty("version", 0, nullptr); }},
        {"version missing", [](auto& s) { s.removeProperty("version", nullptr); }},
        {"trim 31", [](auto& s) { s.setProperty("trimDb", 31.0, nullptr); }},
        {"trim text", [](auto& s) { s.setProperty("trimDb", "loud", nullptr); }},
        {"cutoff above range", [](auto& s) { param(s, "cutoff").setProperty("value", 16000.5, nullptr); }},
        {"cutoff not finite", [](auto& s) { param(s, "cutoff").setProperty("value", "nan", nullptr); }},
        {"cutoff missing", [](auto& s) { s.removeChild(param(s, "cutoff"), nullptr); }},
        {"orbit missing in 4", [](auto& s) { s.removeChild(param(s, "orbitDepth"), nullptr); }},
        {"gap negative", [](auto& s) { param(s, "chordGap3").setProperty("value", -0.5, nullptr); }},
        {"gap missing in 4", [](auto& s) { s.removeChild(param(s, "chordGap3"), nullptr); }},
        {"choice fractional", [](auto& s) { param(s, "scale").setProperty("value", 2.5, nullptr); }},
        {"choice beyond last", [](auto& s) { param(s, "tonic").setProperty("value", 12, nullptr); }},
        {"choice missing in 4", [](auto& s) { s.removeChild(param(s, "playMode"), nullptr); }},
        {"step out of range", [](auto& s) { param(s, "step3gate").setProperty("value", 4, nullptr); }},
        {"step missing", [](auto& s) { s.removeChild(param(s, "step9velocity"), nullptr); }},
    };
    for (const auto& c : cases)
    {
        NimbraProcessor processor;
        setPlain(processor, "cutoff", 777.0f);
        const auto before = wholeState(processor);
        auto state = processor.snapshot();
        c.mutate(state);
        EXPECT_FALSE(processor.restore(state, true, {}, false)) << c.what;
        EXPECT_EQ(wholeState(processor), before) << c.what;
    }

    NimbraProcessor processor;
    const auto before = wholeState(processor);
    auto other = processor.snapshot();
    // Has the same properties and children under another type name, so the root type is the one
    // reason to refuse it.
    juce::ValueTree foreign("SomethingElse");
    foreign.copyPropertiesAndChildrenFrom(other, nullptr);
    EXPECT_FALSE(processor.restore(foreign, true, {}, false));
    const std::string garbage = "definitely not a chunk";
    processor.setStateInformation(garbage.data(), static_cast<int>(garbage.size()));
    juce::MemoryBlock truncated;
    processor.getStateInformation(truncated);
    truncated.setSize(truncated.getSize() / 2);
    processor.setStateInformation(truncated.getData(), static_cast<int>(truncated.getSize()));
    // Covers the foreign tree, the garbage and the truncated chunk together, so a failure here
    // does not say which of them got through.
    EXPECT_EQ(wholeState(processor), before);
}

TEST(SessionState, AcceptsValuesAtTheEdgeAndFillsOlderVersions)
{
    NimbraProcessor processor;
    auto state = processor.snapshot();
    // Above the range on paper, but floats near 16000 are about 0.001 apart, so as a float this is
    // 16000. The 16000.5 of the refusal case stays distinct.
    param(state, "cutoff").setProperty("value", 16000.00005, nullptr);
    // Unlike a bad parameter value, odd identity fields do not refuse the load; they are replaced.
    // An index past the bank becomes -1, a missing name becomes "User sound", and a width of 2000
    // is brought down to 1764.
    state.setProperty("factory", 500, nullptr);
    state.removeProperty("sound", nullptr);
    state.setProperty("editorWidth", 2000, nullptr);
    ASSERT_TRUE(processor.restore(state, true, {}, false));
    EXPECT_EQ(processor.factoryIndex.load(), -1);
    EXPECT_EQ(processor.soundName(), "User sound");
    EXPECT_EQ(processor.editorWidth.load(), 1764);

    // The same tree is edited further. A width of 500 is raised to 840, a missing one gives 980,
    // and a name of 130 characters is cut to 120.
    state.setProperty("editorWidth", 500, nullptr);
    ASSERT_TRUE(processor.restore(state, true, {}, false));
    EXPECT_EQ(processor.editorWidth.load(), 840);
    state.removeProperty("editorWidth", nullptr);
    state.setProperty("sound", juce::String::repeatedString("x", 130), nullptr);
    ASSERT_TRUE(processor.restore(state, true, {}, false));
    EXPECT_EQ(processor.editorWidth.load(), 980);
    EXPECT_EQ(processor.soundName().length(), 120);
}

// Widths from a chunk as text, far outside int's range too: clamped before any conversion.
TEST(SessionState, StoredWidthsAreClampedWhateverTheyHold)
{
    // The first two lie one past each end of int. Converted before clamping, 2147483648 could wrap
    // to a negative number and come out as 840 instead of 1764. Infinity is not clamped but gives
    // 980, like text that is no number. Read as hexadecimal, 0x700 would be 1792 and clamp to
    // 1764, so 980 shows that it is not read that way. 1300.7 loses its fraction rather than
    // rounding to 1301.
    const std::pair<const char*, int> cases[] = {
        {"-2147483649", 840}, {"2147483648", 1764}, {"1e300", 1764},  {"-1e300", 840}, {"nan", 980},
        {"inf", 980},         {"0x700", 980},       {"1300.7", 1300}, {"", 980},
    };
    for (const auto& [stored, width] : cases)
    {
        NimbraProcessor source;
        auto state = source.snapshot();
        state.setProperty("editorWidth", stored, nullptr);
        juce::MemoryBlock chunk;
        juce::AudioProcessor::copyXmlToBinary(*state.createXml(), chunk);
        NimbraProcessor processor;
        // A width that no case expects, so a loader that left it alone would fail in each case.
        processor.editorWidth.store(1111);
        processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        EXPECT_EQ(processor.editorWidth.load(), width) << stored;
    }
}

TEST(SessionState, VersionOneAndTwoGetDefaultsWhereTheyPredateAParameter)
{
    NimbraProcessor processor;
    setPlain(processor, "step4pitch", 9.0f);
    setPlain(processor, "echoSync", 5.0f);
    auto state = processor.snapshot();

    auto v1 = state.createCopy();
    v1.setProperty("version", 1, nullptr);
    // Strips the sound rows from roomMix to the end of the sounds. This depends on the order of
    // specs: a row inserted before roomMix would stay in the version 1 tree.
    for (std::size_t i = nimbra::row::roomMix; i < nimbra::numSounds; ++i)
        v1.removeChild(param(v1, nimbra::specs[i].id), nullptr);
    for (int n = 2; n <= 8; ++n)
        v1.removeChild(param(v1, "chordGap" + juce::String(n)), nullptr);
    for (const char* id : {"playMode", "tonic", "scale", "padShape3", "seqClock", "echoSync"})
        v1.removeChild(param(v1, id), nullptr);
    // Missing parameters get their defaults, not what the processor holds: echoSync is 5 at this
    // point and must come out as 0. step4pitch was left in the tree with 9 and still comes out as
    // 0, so the steps stored in a version 1 session are not used.
    ASSERT_TRUE(processor.restore(v1, true, {}, false));
    EXPECT_FLOAT_EQ(plain(processor, "roomSize"), 64.0f);
    EXPECT_FLOAT_EQ(plain(processor, "chordGap2"), 0.0f);
    EXPECT_FLOAT_EQ(plain(processor, "tonic"), 2.0f);
    EXPECT_FLOAT_EQ(plain(processor, "echoSync"), 0.0f);
    EXPECT_FLOAT_EQ(plain(processor, "step4pitch"), 0.0f); // the default pattern: a version-1 session

    // The load above put the step back to 0, so it is set again before the next snapshot. Version
    // 2 may lack orbitDepth, and its steps are dropped as in version 1.
    setPlain(processor, "step4pitch", 9.0f);
    auto v2 = processor.snapshot();
    v2.setProperty("version", 2, nullptr);
    v2.removeChild(param(v2, "orbitDepth"), nullptr);
    ASSERT_TRUE(processor.restore(v2, true, {}, false));
    EXPECT_FLOAT_EQ(plain(processor, "step4pitch"), 0.0f);

    setPlain(processor, "step4pitch", 9.0f);
    auto v3 = processor.snapshot();
    // With version 3 the step stays at 9, while orbitDepth may still be missing.
    v3.setProperty("version", 3, nullptr);
    v3.removeChild(param(v3, "orbitDepth"), nullptr);
    ASSERT_TRUE(processor.restore(v3, true, {}, false));
    EXPECT_FLOAT_EQ(plain(processor, "step4pitch"), 9.0f);
}

TEST(SoundFiles, SaveAndOpenKeepTheSessionsOwnSettings)
{
    Folder folder;
    NimbraProcessor processor;
    setPlain(processor, "cutoff", 3210.0f);
    setPlain(processor, "tonic", 7.0f);
    const auto file = folder.path.getChildFile("Deep Blue.rq58");
    ASSERT_TRUE(processor.writePatch(file));
    EXPECT_EQ(processor.soundName(), "Deep Blue");

    NimbraProcessor other;
    // master and the steps belong to the session, so opening a sound must leave them, while cutoff
    // and tonic travel in the file. An opened file is no factory sound, hence the index -1.
    setPlain(other, "master", -12.0f);
    setPlain(other, "step2pitch", 11.0f);
    ASSERT_TRUE(other.readPatch(file));
    EXPECT_EQ(other.soundName(), "Deep Blue");
    EXPECT_EQ(other.factoryIndex.load(), -1);
    EXPECT_FLOAT_EQ(plain(other, "cutoff"), 3210.0f);
    EXPECT_FLOAT_EQ(plain(other, "tonic"), 7.0f);
    EXPECT_FLOAT_EQ(plain(other, "master"), -12.0f);
    EXPECT_FLOAT_EQ(plain(other, "step2pitch"), 11.0f);
}

TEST(SoundFiles, BrokenFilesAreRefusedAndChangeNothing)
{
    Folder folder;
    NimbraProcessor processor;
    const auto before = wholeState(processor);
    const auto write = [&](const char* name, const juce::String& text)
    {
        auto file = folder.path.getChildFile(name);
        file.replaceWithText(text);
        return file;
    };
    juce::String valid;
    {
        // A separate processor writes the valid file, because writePatch renames the sound and
        // would alter the state being watched.
        NimbraProcessor writer;
        ASSERT_TRUE(writer.writePatch(folder.path.getChildFile("valid.rq58")));
        valid = folder.path.getChildFile("valid.rq58").loadFileAsString();
    }
    const auto big = folder.path.getChildFile("big.rq58");
    // The padding comment is 16 characters long, so 131072 copies add 2 MiB. Comments may follow
    // the root element, so the document is still well formed and its size is what sets it apart.
    big.replaceWithText(valid + juce::String::repeatedString("<!-- padding -->", 2 * 1024 * 1024 / 16));
    for (const auto& file : {write("empty.rq58", ""), write("text.rq58", "hello"),
                             write("truncated.rq58", valid.substring(0, valid.length() / 2)),
                             write("other.rq58", "<Other version=\"4\"/>"), big, folder.path,
                             juce::File(NIMBRA_TEST_DATA).getChildFile("xml/invalid-utf8.rq58"),
                             juce::File(NIMBRA_TEST_DATA).getChildFile("xml/processing-instruction.rq58"),
                             folder.path.getChildFile("missing.rq58")})
    {
        EXPECT_FALSE(processor.readPatch(file)) << file.getFileName();
        EXPECT_EQ(wholeState(processor), before) << file.getFileName();
    }
}

TEST(SoundFiles, AFailedWriteLeavesTheOldFile)
{
    Folder folder;
    NimbraProcessor processor;
    // A plain file stands where the target's parent folder should be, so the write cannot succeed
    // whatever rights the user has. Its text must survive, which shows that it was not replaced to
    // make room for a folder.
    const auto blocked = folder.path.getChildFile("file-not-folder");
    blocked.replaceWithText("keep");
    EXPECT_FALSE(processor.writePatch(blocked.getChildFile("x.rq58")));
    EXPECT_EQ(blocked.loadFileAsString(), "keep");
}

TEST(SoundDiscovery, FactorySoundsChangeOnlyTheSound)
{
    NimbraProcessor processor;
    setPlain(processor, "master", -20.0f);
    setPlain(processor, "tonic", 5.0f);
    setPlain(processor, "step3pitch", 4.0f);
    setPlain(processor, "echoSync", 4.0f);
    const auto untouched = processor.readValues();
    EXPECT_FALSE(processor.factory(static_cast<int>(nimbra::bank().size())));
    EXPECT_FALSE(processor.factory(-1));
    EXPECT_EQ(processor.readValues(), untouched);

    // Takes sound 5, or the last one if the bank is shorter. echoSync counts as part of the sound
    // and goes from 4 to 0, while tonic stays at 5, although a sound file does carry the tonic.
    const int index = std::min<int>(5, static_cast<int>(nimbra::bank().size()) - 1);
    ASSERT_TRUE(processor.factory(index));
    EXPECT_FLOAT_EQ(plain(processor, "master"), -20.0f);
    EXPECT_FLOAT_EQ(plain(processor, "tonic"), 5.0f);
    EXPECT_FLOAT_EQ(plain(processor, "step3pitch"), 4.0f);
    EXPECT_FLOAT_EQ(plain(processor, "echoSync"), 0.0f);
    EXPECT_EQ(processor.factoryIndex.load(), index);
    EXPECT_EQ(processor.soundName(), nimbra::bank()[static_cast<std::size_t>(index)].name);
}

TEST(SoundDiscovery, EvolveKeepsOneSuffixAndTheTrim)
{
    NimbraProcessor processor;
    processor.title("Heliopause", 1, 2.5f);
    // Evolving twice must not add the suffix twice. The result no longer counts as the factory
    // sound, so the index becomes -1, but the trim stays.
    processor.evolve();
    processor.evolve();
    EXPECT_EQ(processor.soundName(), "Heliopause / Evolved");
    EXPECT_EQ(processor.factoryIndex.load(), -1);
    EXPECT_FLOAT_EQ(processor.trimDb.load(), 2.5f);
}

TEST(SoundDiscovery, ComparisonExchangesOnlyTheSound)
{
    NimbraProcessor processor;
    setPlain(processor, "cutoff", 1000.0f);
    juce::MemoryBlock a;
    processor.getStateInformation(a);
    setPlain(processor, "cutoff", 9000.0f);
    setPlain(processor, "master", -3.0f);
    setPlain(processor, "step5pitch", 7.0f);
    // The chunk is a whole session, yet just its sound is applied: cutoff returns to 1000, while
    // master and the step, both changed after the chunk was taken, keep their newer values.
    processor.restoreSound(a);
    EXPECT_FLOAT_EQ(plain(processor, "cutoff"), 1000.0f);
    EXPECT_FLOAT_EQ(plain(processor, "master"), -3.0f);
    EXPECT_FLOAT_EQ(plain(processor, "step5pitch"), 7.0f);
}

TEST(EffectPresets, AppliedPresetsAreRecognisedAndNothingElseMoves)
{
    using nimbra::Effect;
    NimbraProcessor processor;
    for (const auto module :
         {Effect::echo, Effect::diffuse, Effect::reverb, Effect::chorus, Effect::saturation, Effect::flanger})
        for (int preset = 0; preset < 8; ++preset)
        {
            const auto& group = nimbra::moduleOf(module);
            const auto before = processor.readValues();
            processor.applyEffect(module, preset);
            // recogniseEffect counts from 1, since 0 means that no preset matches; preset 7 must
            // be reported as 8.
            EXPECT_EQ(processor.recogniseEffect(module), preset + 1) << group.name << " " << preset;
            const auto after = processor.readValues();
            for (std::size_t i = 0; i < after.size(); ++i)
            {
                const bool inModule = nimbra::specs[i].effect == module;
                EXPECT_TRUE(inModule || after[i] == before[i]) << group.name << " " << preset << " row " << i;
            }
        }
    const auto before = processor.readValues();
    processor.applyEffect(Effect::none, 0);
    EXPECT_EQ(processor.readValues(), before) << "rows of no module have no presets";
    EXPECT_EQ(processor.recogniseEffect(Effect::none), 0);
}

TEST(EffectPresets, EchoRecognitionNeedsTheClockToo)
{
    NimbraProcessor processor;
    setPlain(processor, "echoSync", 11.0f);
    const auto echo = nimbra::Effect::echo;
    processor.applyEffect(echo, 0); // "Hull slap" is free-running
    EXPECT_FLOAT_EQ(plain(processor, "echoSync"), 0.0f);
    EXPECT_EQ(processor.recogniseEffect(echo), 1);
    // A difference of 0.1 is enough to lose the preset, and putting 9 back finds it again.
    // Recognition therefore goes by the current values, not by a memory of what was applied.
    setPlain(processor, "feedback", 9.1f);
    EXPECT_EQ(processor.recogniseEffect(echo), 0);
    setPlain(processor, "feedback", 9.0f);
    EXPECT_EQ(processor.recogniseEffect(echo), 1);

    processor.applyEffect(echo, 2); // "Telemetry eighths" on "1/8"
    EXPECT_EQ(processor.recogniseEffect(echo), 3);
    setPlain(processor, "echoSync", 0.0f);
    EXPECT_EQ(processor.recogniseEffect(echo), 0);
}

namespace
{
// Counts what a host records: gestures begun and ended, and changes, per parameter.
struct GestureCounter : juce::AudioProcessorListener
{
    std::map<int, int> begins, ends, changes;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        ++changes[index];
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        ++begins[index];
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { ++ends[index]; }
};
} // namespace

TEST(SoundDiscovery, ProgramChangesAreOneGesturePerParameter)
{
    NimbraProcessor processor;
    setPlain(processor, "echoSync", 3.0f);
    GestureCounter counter;
    processor.addListener(&counter);
    processor.factory(7);
    processor.applyEffect(nimbra::Effect::chorus, 4);
    processor.evolve();
    // Has to happen while counter is alive: it was declared after the processor and is therefore
    // destroyed before it.
    processor.removeListener(&counter);
    EXPECT_FALSE(counter.begins.empty());
    EXPECT_EQ(counter.begins, counter.ends);
    for (const auto& [index, count] : counter.begins)
    {
        EXPECT_GE(counter.changes[index], 1) << index;
        EXPECT_LE(count, 2) << index; // factory then a preset or Evolve may touch it again
    }
    const auto& master = *processor.tree.getParameter("master");
    EXPECT_EQ(counter.begins.count(master.getParameterIndex()), 0u);
}

TEST(SoundDiscovery, InspireNeverRepeatsTheCurrentFactorySound)
{
    NimbraProcessor processor;
    std::set<int> seen;
    for (int i = 0; i < 300; ++i)
    {
        processor.factory(12);
        processor.inspire();
        EXPECT_NE(processor.factoryIndex.load(), 12);
        EXPECT_GE(processor.factoryIndex.load(), 0);
        seen.insert(processor.factoryIndex.load());
    }
    // 300 even picks from the other 107 sounds would give about 100 different ones, so 60 leaves
    // ample room for chance.
    EXPECT_GT(seen.size(), 60u); // spread over the bank, not stuck on a neighbour
    processor.title("Mine", -1, 0.0f);
    processor.inspire();
    EXPECT_GE(processor.factoryIndex.load(), 0);
}

TEST(SessionState, ARestoredInstanceRendersSampleIdentically)
{
    const auto render = [](NimbraProcessor& processor)
    {
        processor.setPlayConfigDetails(0, 2, 48000.0, 512);
        processor.prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> audio(2, 512), all(2, 512 * 200);
        juce::MidiBuffer midi;
        for (int block = 0; block < 200; ++block)
        {
            // processBlock may change the buffer, and events left in it would be played again in
            // the next block.
            midi.clear();
            if (block == 0)
            {
                midi.addEvent(juce::MidiMessage::noteOn(1, 57, 0.8f), 10);
                midi.addEvent(juce::MidiMessage::noteOn(1, 64, 0.6f), 300);
            }
            if (block == 120)
                midi.addEvent(juce::MidiMessage::noteOff(1, 57), 0);
            processor.processBlock(audio, midi);
            for (int c = 0; c < 2; ++c)
                all.copyFrom(c, block * 512, audio, c, 0, 512);
        }
        return all;
    };
    NimbraProcessor source;
    source.factory(40);
    setPlain(source, "playMode", 3.0f);
    setPlain(source, "chordGap2", 0.05f);
    juce::MemoryBlock chunk;
    source.getStateInformation(chunk);
    NimbraProcessor copy;
    copy.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    EXPECT_EQ(chunkText(copy), chunkText(source));

    const auto a = render(source), b = render(copy);
    // Rules out two silent renderings that match because nothing played.
    EXPECT_GT(a.getMagnitude(0, 0, a.getNumSamples()), 0.001f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ(a.getSample(c, i), b.getSample(c, i)) << c << " " << i;
}

TEST(SessionState, RestoringOnAnotherThreadWhileRenderingIsSafe)
{
    NimbraProcessor processor;
    processor.setPlayConfigDetails(0, 2, 48000.0, 256);
    processor.prepareToPlay(48000.0, 256);
    std::array<juce::MemoryBlock, 2> chunks;
    for (std::size_t i = 0; i < chunks.size(); ++i)
    {
        processor.factory(static_cast<int>(i) * 50 + 3);
        processor.getStateInformation(chunks[i]);
    }
    std::atomic<bool> running{true};
    std::atomic<bool> finite{true};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            midi.ensureSize(1024);
            for (int block = 0; running; ++block)
            {
                midi.clear();
                // Starts a note every 40 blocks and releases it 20 blocks later, so that restores
                // can meet both sounding and released notes. The keys run 48, 64, 56 and round
                // again, from block % 24 at blocks 0, 40 and 80.
                if (block % 40 == 0)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 48 + block % 24, 0.9f), 0);
                if (block % 40 == 20)
                    midi.addEvent(juce::MidiMessage::allNotesOff(1), 0);
                processor.processBlock(buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        if (!std::isfinite(buffer.getSample(c, i)))
                            finite = false;
            }
        });
    // The last pass has i = 199 and loads chunks[1], the one the final comparison expects.
    for (int i = 0; i < 200; ++i)
    {
        const auto& chunk = chunks[static_cast<std::size_t>(i % 2)];
        processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    }
    // The thread uses processor and the flags, so it must be joined before they are destroyed.
    // Nothing between its start and this join may leave the test early, as an ASSERT would,
    // because destroying a joinable std::thread ends the program.
    running = false;
    audio.join();
    EXPECT_TRUE(finite.load());
    EXPECT_EQ(chunkText(processor), juce::String(chunks[1].toBase64Encoding()));
}

// Every factory sound as a musician meets it: chosen, saved as a file, opened in a fresh
// instance with the same values, and playing audibly and finitely.
TEST(SoundFiles, EveryFactorySoundSavesReopensAndPlays)
{
    Folder folder;
    const int count = static_cast<int>(nimbra::bank().size());
    ASSERT_EQ(count, 108);
    for (int index = 0; index < count; ++index)
    {
        NimbraProcessor source;
        ASSERT_TRUE(source.factory(index));
        const auto file = folder.path.getChildFile("sound " + juce::String(index) + ".rq58");
        ASSERT_TRUE(source.writePatch(file)) << index;

        NimbraProcessor opened;
        ASSERT_TRUE(opened.readPatch(file)) << index;
        EXPECT_EQ(opened.readValues(), source.readValues()) << index;
        EXPECT_FLOAT_EQ(opened.trimDb.load(), nimbra::bank()[static_cast<std::size_t>(index)].trimDb)
            << index;

        opened.setPlayConfigDetails(0, 2, 48000.0, 1024);
        opened.prepareToPlay(48000.0, 1024);
        juce::AudioBuffer<float> audio(2, 1024);
        juce::MidiBuffer midi;
        float peak = 0.0f;
        bool finite = true;
        for (int block = 0; block < 141; ++block) // three seconds
        {
            midi.clear();
            if (block == 0)
                for (const int key : {48, 55, 60, 64})
                    midi.addEvent(juce::MidiMessage::noteOn(1, key, 0.8f), 0);
            opened.processBlock(audio, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                {
                    // Tracked apart from the peak because std::max(peak, NaN) returns peak, so a
                    // NaN would slip through the limits below.
                    finite = finite && std::isfinite(audio.getSample(c, i));
                    peak = std::max(peak, std::abs(audio.getSample(c, i)));
                }
        }
        EXPECT_TRUE(finite) << index;
        EXPECT_GT(peak, 1.0e-3f) << index << " " << nimbra::bank()[static_cast<std::size_t>(index)].name;
        EXPECT_LT(peak, 0.98f) << index;
    }
}
