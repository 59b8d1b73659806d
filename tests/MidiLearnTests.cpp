/*
 * Plays MIDI control changes into whole processors and checks how a controller is bound to a
 * parameter, what the engine and the host then hear of it, and how the bindings are stored. Most
 * tests teach a controller through a LearnRig, send it values with turn or block, let time pass
 * with rest, and read the parameter back. Options of a binding are switched by editing a copy of
 * the mapping list and setting it whole. The later tests carry mappings through session state,
 * sound files and the defaults file. The fixture's HOME has to be in place before a processor is
 * built, since a new instance takes its mappings from the defaults file there.
 */
#include "FactorySounds.h"
#include "FileFaults.h"
#include "LearnRig.h"
#include "ParameterAccess.h"
#include "Processor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace
{
using nimbra::test::LearnRig;

// Every test in a home of its own: the defaults file lives in the user's folder.
class MidiLearnTest : public ::testing::Test
{
protected:
    // Runs before the test body, so processors built in the body see only this test's folder and
    // no defaults saved by the user or by another test.
    void SetUp() override
    {
        previousHome = juce::SystemStats::getEnvironmentVariable("HOME", {});
        // A TemporaryFile only picks a path and creates nothing, so the folder has to be made
        // before HOME points to it.
        home.getFile().createDirectory();
        setenv("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    }
    // The processors are locals of the test body and are gone by now, so HOME can change back and
    // the folder can go without one of them still using it.
    void TearDown() override
    {
        setenv("HOME", previousHome.toRawUTF8(), 1);
        // A saved defaults file may be inside, and a folder that is not empty needs the recursive
        // delete.
        home.getFile().deleteRecursively();
    }

    juce::String previousHome;
    juce::TemporaryFile home;
};

// Counts one parameter's gestures as a host hears them.
struct Gestures : juce::AudioProcessorListener
{
    // Listens from construction to destruction. Declare it after its processor, so that it is
    // destroyed first and can still remove itself. The watched index is the host's parameter
    // index, as the callbacks pass it.
    Gestures(juce::AudioProcessor& processor, int watched) : owner(processor), index(watched)
    {
        owner.addListener(this);
    }
    ~Gestures() override { owner.removeListener(this); }
    void audioProcessorParameterChanged(juce::AudioProcessor*, int parameter, float) override
    {
        changes += parameter == index ? 1 : 0;
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int parameter) override
    {
        begins += parameter == index ? 1 : 0;
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int parameter) override
    {
        ends += parameter == index ? 1 : 0;
    }
    juce::AudioProcessor& owner;
    int index, begins = 0, ends = 0, changes = 0;
};

// The const_cast only drops the const; the tests read through the result and make their edits with
// change().
nimbra::Mapping& onlyMapping(NimbraProcessor& processor)
{
    EXPECT_EQ(processor.learn.mappings().count, 1);
    return const_cast<nimbra::Mapping&>(processor.learn.mappings().items[0]);
}

// Edits a copy and hands the whole list over in one call, so several fields changed together take
// effect together.
void change(NimbraProcessor& processor, const std::function<void(nimbra::MappingList&)>& edit)
{
    auto list = processor.learn.mappings();
    edit(list);
    processor.learn.setMappings(list);
}

// The normalised value a seven-bit controller stands for over the full range: 0 gives 0, 64 gives
// about 0.504 and 127 gives 1.
float knob(int value)
{
    return static_cast<float>(value) / 127.0f;
}
} // namespace

TEST_F(MidiLearnTest, LearnedControllerMovesItsParameterWithOneHostGesturePerBurst)
{
    NimbraProcessor processor;
    LearnRig rig(processor);
    rig.learn("cutoff", 20, 3);
    const auto& mapping = onlyMapping(processor);
    EXPECT_EQ(mapping.parameter, rig.index("cutoff"));
    EXPECT_EQ(mapping.controller, 20);
    // Learned on MIDI channel 3 and stored as 2, because the mapping counts channels from zero.
    EXPECT_EQ(mapping.channel, 2);
    EXPECT_FALSE(mapping.onlyChannel);
    EXPECT_EQ(processor.learn.learning(), -1);

    // Attached after the learning, so that only the bursts below are counted.
    Gestures gestures(processor, processor.tree.getParameter("cutoff")->getParameterIndex());
    // The first burst climbs from 10 to 120 and the second falls from 130 - 10 = 120 to 130 - 120
    // = 10, which is why the final value is that of 10.
    for (int burst = 1; burst <= 2; ++burst)
    {
        for (int value = 10; value <= 120; value += 10)
            rig.turn(20, burst == 1 ? value : 130 - value, 7);
        EXPECT_EQ(gestures.begins, burst);
        EXPECT_EQ(gestures.ends, burst - 1) << "the burst is still open while the knob moves";
        // Just past the quiet time, after which the open gesture has to end without any further
        // message.
        rig.rest(nimbra::MidiLearn::quietMs + 10.0);
        EXPECT_EQ(gestures.ends, burst);
    }
    EXPECT_NEAR(rig.value("cutoff"), knob(10), 0.002f);
    // Two bursts of twelve turns make 24 messages, but the second starts on the 120 where the
    // first stopped. The bound of 20 leaves room for repeats that change nothing.
    EXPECT_GE(gestures.changes, 20);
}

// The engine hears the new value from the control change's own sample: the block sounds as
// without it up to there and differently from there on.
TEST_F(MidiLearnTest, SoundValueChangesAtTheControllersSample)
{
    NimbraProcessor moved, still;
    LearnRig a(moved), b(still);
    // Both processors get the same learning, note and twenty blocks, so any later difference comes
    // from the one control change that differs.
    for (auto* rig : {&a, &b})
    {
        rig->learn("master", 30);
        rig->block({{juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 0}});
        for (int block = 0; block < 20; ++block)
            rig->block();
    }
    a.block({{LearnRig::cc(1, 30, 127), 300}});
    b.block({{LearnRig::cc(1, 31, 127), 300}}); // an unlearned controller splits the render alike
    // Stays -1 when the two blocks are equal throughout, so a change that never reaches the sound
    // fails the check too.
    int first = -1;
    for (int i = 0; i < 512 && first < 0; ++i)
        if (a.audio.getSample(0, i) != b.audio.getSample(0, i))
            first = i;
    EXPECT_EQ(first, 300);
    // Compares the last 128 samples of the block, 384 to 511, well after the change at 300: the
    // raised master must be at least one percent louder.
    EXPECT_GT(a.audio.getRMSLevel(0, 384, 128), b.audio.getRMSLevel(0, 384, 128) * 1.01f);
}

// A learned harmony choice reads from the controller's own sample, and keeps reading so in later
// blocks until the host holds the value: a key before the control change sounds alone, a key
// after it the fixed chord (three tones by default).
TEST_F(MidiLearnTest, HarmonyChoiceChangesAtTheControllersSample)
{
    struct Case
    {
        const char* name;
        bool sameBlock;
    };
    for (const auto& [name, sameBlock] : {Case{"in the same block", true}, Case{"in the next block", false}})
    {
        NimbraProcessor processor;
        LearnRig rig(processor);
        rig.learn("playMode", 24);
        juce::MidiBuffer midi;
        // Ten samples before the control change, so this key must still be read in the old mode.
        midi.addEvent(juce::MidiMessage::noteOn(1, 48, static_cast<juce::uint8>(100)), 290);
        midi.addEvent(LearnRig::cc(1, 24, 64), 300); // "Fixed chord", third of five
        const auto chordKey = juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100));
        if (sameBlock)
            midi.addEvent(chordKey, 310);
        processor.processBlock(rig.audio, midi);
        if (!sameBlock)
        {
            midi.clear();
            midi.addEvent(chordKey, 0);
            processor.processBlock(rig.audio, midi); // the message thread has not had its turn
        }
        // A multiset keeps a key that sounds in two voices as two entries, so doubled notes would
        // show in the counts.
        std::multiset<int> keys;
        for (int i = 0; i < nimbra::Engine::maxVoices; ++i)
            if (const auto v = processor.engine.voice(i); v.active)
                keys.insert(v.key);
        EXPECT_EQ(keys.count(48), 1u) << name;
        // One voice for key 48 alone and three for the chord on key 60. Had 48 been read as a
        // chord as well, there would be six.
        EXPECT_EQ(keys.size(), 4u) << name;
        EXPECT_EQ(processor.tree.getParameter("playMode")->getValue(), 0.0f)
            << "the host has not taken it yet";
        rig.rest(10.0);
        // The third of five choices has index 2, which is 2 / 4 = 0.5 normalised. The controller's
        // own 64 / 127 is about 0.504, so the parameter holds the choice and not the raw position.
        EXPECT_FLOAT_EQ(processor.tree.getParameter("playMode")->getValue(), 0.5f) << name;
    }
}

TEST_F(MidiLearnTest, EnginesOwnControllersAreRefusedWhileLearningWaits)
{
    NimbraProcessor processor;
    LearnRig rig(processor);
    // Starts the learning directly and sends no controller, so that it is still waiting when the
    // refused ones arrive.
    processor.learn.learn(rig.index("cutoff"));
    int refusals = 0;
    // A refusal is recorded and counted but does not end the learning: the same parameter is still
    // waiting after each number, and controller 2 is then taken.
    for (const int number : {1, 11, 64, 120, 121, 123, 127})
    {
        rig.turn(number, 40);
        EXPECT_EQ(processor.learn.lastRefusal(), number);
        EXPECT_EQ(processor.learn.refusals(), ++refusals);
        EXPECT_EQ(processor.learn.mappings().count, 0);
        EXPECT_EQ(processor.learn.learning(), rig.index("cutoff")) << number;
    }
    rig.turn(2, 40);
    EXPECT_EQ(onlyMapping(processor).controller, 2);

    processor.learn.learn(rig.index("drift"));
    processor.learn.cancel();
    rig.turn(3, 40);
    EXPECT_EQ(processor.learn.mappings().count, 1) << "a cancelled learning takes no controller";
}

TEST_F(MidiLearnTest, ChannelFilterRangeAndHarmonyChoices)
{
    NimbraProcessor processor;
    LearnRig rig(processor);
    rig.learn("cutoff", 21, 3);
    rig.turn(21, 100, 5);
    EXPECT_NEAR(rig.value("cutoff"), knob(100), 0.002f) << "any channel by default";

    // The filter holds to the channel the controller was learned on, here 3, so channel 5 stops
    // working and channel 3 goes on.
    change(processor, [](auto& list) { list.items[0].onlyChannel = true; });
    rig.turn(21, 50, 5);
    EXPECT_NEAR(rig.value("cutoff"), knob(100), 0.002f) << "another channel is ignored";
    rig.turn(21, 50, 3);
    EXPECT_NEAR(rig.value("cutoff"), knob(50), 0.002f);

    // Low is what controller value 0 gives and high what 127 gives, so a low above the high turns
    // the knob's direction round.
    change(processor,
           [](auto& list)
           {
               list.items[0].low = 0.9f;
               list.items[0].high = 0.1f;
           });
    rig.turn(21, 127, 3);
    EXPECT_NEAR(rig.value("cutoff"), 0.1f, 0.002f);
    rig.turn(21, 0, 3);
    EXPECT_NEAR(rig.value("cutoff"), 0.9f, 0.002f);

    rig.learn("playMode", 24);
    rig.turn(24, 127);
    auto* mode = dynamic_cast<juce::AudioParameterChoice*>(processor.tree.getParameter("playMode"));
    EXPECT_EQ(mode->getIndex(), mode->choices.size() - 1);
}

// Controllers 0 to 31 carry the high seven bits of a pair and the number 32 above carries the low
// seven, so 16 goes with 48. The position is high * 128 + low, out of 16383.
TEST_F(MidiLearnTest, FourteenBitPairsMoveInFineSteps)
{
    NimbraProcessor processor;
    LearnRig rig(processor);
    rig.learn("drift", 16);
    rig.block({{LearnRig::cc(1, 16, 64), 0}, {LearnRig::cc(1, 48, 0), 0}});
    EXPECT_TRUE(onlyMapping(processor).fine) << "the pair is found when the low half arrives";
    const float coarse = rig.value("drift");
    // 64 * 128 + 100 = 8292, against 8192 before: a step of about 0.006, which is smaller than the
    // 0.008 of one seven-bit step.
    rig.block({{LearnRig::cc(1, 16, 64), 0}, {LearnRig::cc(1, 48, 100), 0}});
    const float fine = rig.value("drift");
    EXPECT_NEAR(coarse, 8192.0f / 16383.0f, 0.001f);
    EXPECT_NEAR(fine, 8292.0f / 16383.0f, 0.001f);
    EXPECT_GT(fine, coarse);
    // 127 * 128 + 127 = 16383, so the pair reaches exactly the top of the range.
    rig.block({{LearnRig::cc(1, 16, 127), 0}, {LearnRig::cc(1, 48, 127), 0}});
    EXPECT_FLOAT_EQ(rig.value("drift"), 1.0f);
}

TEST_F(MidiLearnTest, SoftTakeoverFollowsOnlyOnceTheKnobPassesTheValue)
{
    NimbraProcessor processor;
    LearnRig rig(processor);
    rig.learn("cutoff", 22);
    change(processor, [](auto& list) { list.items[0].takeover = true; });
    processor.tree.getParameter("cutoff")->setValueNotifyingHost(0.5f);
    const float start = rig.value("cutoff");
    // All below the parameter's 0.5, as 40 / 127 is about 0.31, so the knob has not met the value
    // yet and must not pull it down.
    for (const int value : {0, 20, 40})
    {
        rig.turn(22, value);
        EXPECT_FLOAT_EQ(rig.value("cutoff"), start) << value;
    }
    rig.turn(22, 80);
    EXPECT_NEAR(rig.value("cutoff"), knob(80), 0.002f) << "passed on the way from 40 to 80";
    rig.turn(22, 90);
    EXPECT_NEAR(rig.value("cutoff"), knob(90), 0.002f);

    // A change from outside the controller lets go of the knob, which was last at 90, about 0.71.
    processor.tree.getParameter("cutoff")->setValueNotifyingHost(0.2f);
    const float moved = rig.value("cutoff");
    rig.turn(22, 100);
    EXPECT_FLOAT_EQ(rig.value("cutoff"), moved) << "moved elsewhere: the knob must catch it again";
    // From 100, about 0.79, to 10, about 0.08, the knob passes 0.2 and takes hold again.
    rig.turn(22, 10);
    EXPECT_NEAR(rig.value("cutoff"), knob(10), 0.002f);
}

TEST_F(MidiLearnTest, SessionCarriesMappingsIntoAFreshInstance)
{
    juce::MemoryBlock chunk;
    {
        NimbraProcessor processor;
        LearnRig rig(processor);
        rig.learn("cutoff", 20, 4);
        rig.learn("playMode", 25);
        change(processor,
               [](auto& list)
               {
                   list.items[0].onlyChannel = true;
                   list.items[0].takeover = true;
                   list.items[0].low = 0.25f;
                   list.items[0].high = 0.75f;
                   list.programChange = true;
               });
        processor.getStateInformation(chunk);
    }
    // The source processor is already destroyed, so what this one knows of the mappings comes from
    // the chunk.
    NimbraProcessor fresh;
    fresh.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    const auto& list = fresh.learn.mappings();
    ASSERT_EQ(list.count, 2);
    EXPECT_TRUE(list.programChange);
    const auto& cutoff = list.items[0];
    // The parameter is looked up again in the fresh instance instead of being compared with a
    // remembered number.
    EXPECT_EQ(cutoff.parameter, fresh.learn.parameterIndex("cutoff"));
    EXPECT_EQ(cutoff.controller, 20);
    EXPECT_EQ(cutoff.channel, 3);
    EXPECT_TRUE(cutoff.onlyChannel && cutoff.takeover);
    EXPECT_FLOAT_EQ(cutoff.low, 0.25f);
    EXPECT_FLOAT_EQ(cutoff.high, 0.75f);

    LearnRig rig(fresh);
    // Takeover came along with the session, so the parameter is put at 0.25, the value that knob
    // position 0 stands for in the range 0.25 to 0.75. The turn to 0 meets it and 127 then leads
    // to 0.75.
    fresh.tree.getParameter("cutoff")->setValueNotifyingHost(0.25f);
    rig.turn(20, 0, 4);
    rig.turn(20, 127, 4);
    EXPECT_NEAR(rig.value("cutoff"), 0.75f, 0.002f);
}

TEST_F(MidiLearnTest, OlderStateOpensUnchangedAndABrokenMappingIsDroppedAlone)
{
    NimbraProcessor source;
    setPlain(source, "cutoff", 1234.0f);
    source.title("Kept", -1, 1.5f);
    juce::MemoryBlock older;
    source.getStateInformation(older);
    // Without mappings the state has no MIDI_LEARN element at all, and the comparison below is
    // byte for byte, so writing an empty element would break both checks.
    EXPECT_FALSE(older.toString().contains("MIDI_LEARN"));
    NimbraProcessor reopened;
    reopened.setStateInformation(older.getData(), static_cast<int>(older.getSize()));
    juce::MemoryBlock again;
    reopened.getStateInformation(again);
    EXPECT_EQ(again, older);

    const auto xml =
        juce::AudioProcessor::getXmlFromBinary(older.getData(), static_cast<int>(older.getSize()));
    ASSERT_NE(xml, nullptr);
    struct Mutation
    {
        const char* key;
        const char* value;
    };
    // Each entry spoils one attribute of an otherwise valid mapping: an engine controller, numbers
    // out of range or not whole, an unknown parameter, channels outside 1 to 16, range ends that
    // are not within 0 to 1, and switches other than 0 or 1. The fine switch is a proper value but
    // does not fit controller 40, which is no high half of a pair.
    const Mutation mutations[] = {{"number", "64"},  {"number", "300"},     {"number", "2.5"},
                                  {"id", "nothing"}, {"channel", "17"},     {"channel", "0"},
                                  {"low", "1.5"},    {"high", "nan"},       {"only", "2"},
                                  {"fine", "1"},     {"takeover", "maybe"}, {"programChange", "3"}};
    for (const auto& mutation : mutations)
    {
        // A new copy for every mutation, so that faults do not add up.
        auto state = std::make_unique<juce::XmlElement>(*xml);
        auto* learn = state->createNewChildElement("MIDI_LEARN");
        learn->setAttribute("programChange", 0);
        auto* controller = learn->createNewChildElement("CONTROLLER");
        // A complete valid controller first; the mutation then overwrites one attribute, on the
        // MIDI_LEARN element for programChange and on the controller for the others.
        for (const auto& [key, value] :
             {std::pair{"id", "drift"}, std::pair{"number", "40"}, std::pair{"channel", "1"},
              std::pair{"only", "0"}, std::pair{"low", "0.0"}, std::pair{"high", "1.0"},
              std::pair{"takeover", "0"}, std::pair{"fine", "0"}})
            controller->setAttribute(key, value);
        (juce::String(mutation.key) == "programChange" ? learn : controller)
            ->setAttribute(mutation.key, mutation.value);
        juce::MemoryBlock chunk;
        juce::AudioProcessor::copyXmlToBinary(*state, chunk);
        NimbraProcessor opened;
        opened.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        // No defaults were saved in this test's home, so none can fill the list. With
        // programChange=3 the controller itself is valid, and the count of 0 shows that the whole
        // element is turned down.
        EXPECT_EQ(opened.learn.mappings().count, 0) << mutation.key << "=" << mutation.value;
        EXPECT_EQ(opened.soundName(), "Kept") << mutation.key;
        EXPECT_NEAR(plain(opened, "cutoff"), 1234.0f, 0.5f) << mutation.key;
    }
}

TEST_F(MidiLearnTest, SoundFilesNeitherCarryNorChangeMappings)
{
    NimbraProcessor processor;
    LearnRig rig(processor);
    rig.learn("cutoff", 20);
    const auto file = home.getFile().getChildFile("Plain.rq58");
    ASSERT_TRUE(processor.writePatch(file));
    EXPECT_FALSE(file.loadFileAsString().contains("MIDI_LEARN"));

    // A hand-made sound file with mappings of its own: its sound opens, its mappings do not.
    auto xml = juce::parseXML(file);
    // It holds no controller and switches program changes on. If opening the sound read it, the
    // learned controller 20 would be lost or the switch would be on, and the two checks at the end
    // look for both.
    auto* learn = xml->createNewChildElement("MIDI_LEARN");
    learn->setAttribute("programChange", 1);
    ASSERT_TRUE(file.replaceWithText(xml->toString()));
    ASSERT_TRUE(processor.readPatch(file));
    EXPECT_EQ(onlyMapping(processor).controller, 20);
    EXPECT_FALSE(processor.learn.mappings().programChange);
}

TEST_F(MidiLearnTest, SavedDefaultsReachNewInstancesAndAFailedSaveKeepsThem)
{
    {
        NimbraProcessor processor;
        LearnRig rig(processor);
        rig.learn("cutoff", 20);
        ASSERT_TRUE(processor.learn.saveDefault());
    }
    NimbraProcessor next;
    ASSERT_EQ(next.learn.mappings().count, 1);
    EXPECT_EQ(next.learn.mappings().items[0].controller, 20);

    // A session of its own wins; a session without one gives the defaults.
    juce::MemoryBlock withoutMappings;
    {
        NimbraProcessor plainInstance;
        // This instance starts with the saved defaults as well, so they must be cleared for the
        // session to be one without mappings.
        plainInstance.learn.setMappings({});
        plainInstance.getStateInformation(withoutMappings);
    }
    // Emptied first, so the one mapping found after opening the session can only have come from
    // the defaults.
    next.learn.setMappings({});
    next.setStateInformation(withoutMappings.getData(), static_cast<int>(withoutMappings.getSize()));
    EXPECT_EQ(next.learn.mappings().count, 1);

    const auto file = next.learn.defaultsFile();
    // Read before the failing save, to prove afterwards that the old contents are still there.
    const auto before = file.loadFileAsString();
    {
        // A disk that fills part-way through the write.
        const nimbra::test::FileSizeLimit full(64);
        EXPECT_FALSE(next.learn.saveDefault());
    }
    EXPECT_EQ(file.loadFileAsString(), before);
    // The defaults file itself is the one file expected in the folder.
    EXPECT_EQ(file.getParentDirectory().findChildFiles(juce::File::findFiles, false).size(), 1)
        << "no temporary file left behind";
}

TEST_F(MidiLearnTest, ProgramChangeAppliesFactorySoundsOnlyWhenSwitchedOn)
{
    NimbraProcessor processor;
    LearnRig rig(processor);
    // Program changes are off in a new list, so this one must leave the factory sound at index 0.
    rig.block({{juce::MidiMessage::programChange(1, 5), 0}});
    EXPECT_EQ(processor.factoryIndex.load(), 0);

    change(processor, [](auto& list) { list.programChange = true; });
    rig.block({{juce::MidiMessage::programChange(1, 5), 0}});
    EXPECT_EQ(processor.factoryIndex.load(), 5);
    // The program number is the index into the bank as it stands, with no offset of one.
    EXPECT_EQ(processor.soundName(), juce::String(nimbra::bank()[5].name));
    rig.block({{juce::MidiMessage::programChange(1, 127), 0}});
    EXPECT_EQ(processor.factoryIndex.load(), 5) << "a program beyond the bank changes nothing";
}
