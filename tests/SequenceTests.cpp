/*
 * Exercises the step sequencer through a bare processor with a real parameter tree: parameter
 * layout, factory bank, loading and matching, captured keys, stored states, pattern files and MIDI
 * export. Values go in through the sequence's own setters and are read back from the tree, while a
 * listener counts the gestures a host would see. A captured key waits in a slot for its step and
 * reaches the parameters only when applyCaptured runs, so the tests look at both stages. Refused
 * input is checked by comparing the values, and often the waiting slots, before and after. The
 * closing tests ask whether a sound arrives too slowly for the pattern, the last one with the full
 * processor.
 */
#include "BareProcessor.h"
#include "FactorySounds.h"
#include "FileFaults.h"
#include "Processor.h"
#include "Sequence.h"
#include "SequencePanel.h"
#include "SequencePatterns.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

using nimbra::Sequence;
using nimbra::test::setStep;
using nimbra::test::steadyPattern;
using nimbra::test::transport;

namespace
{

// A minimal processor owning a real parameter tree with the sequence layout (plus one foreign
// parameter, so that `set` can be shown to reach every parameter of the tree).
// Counts what the host would see of program-made parameter changes.
struct HostListener : juce::AudioProcessorListener
{
    int begun = 0;
    int ended = 0;
    int changed = 0;
    // Host indices in the order the changes arrived, so a test can tell which parameter was
    // written and not just how many.
    std::vector<int> changedIndices;

    // JUCE calls this before the setter returns, on the thread that made the change, so the plain
    // counters are up to date on the test's next line without locking.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        ++changed;
        changedIndices.push_back(index);
    }
    void audioProcessorChanged(juce::AudioProcessor*,
                               const juce::AudioProcessorListener::ChangeDetails&) override
    {
    }
    // Begins and ends are counted apart so that a test can show each opened gesture was closed
    // again. A host would take a parameter with an unclosed gesture as still being held.
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begun; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ended; }
};

// Members are built in declaration order: the listener first, then the tree, then the sequence
// that refers to the tree. The listener is attached in the constructor body, when the parameters
// already exist, and detached in the destructor before the members go, so the base class never
// keeps a pointer to a dead listener.
class Host : public nimbra::test::BareProcessor
{
public:
    Host() : tree(*this, nullptr, "MirrowenNimbra", makeLayout()), sequence(tree) { addListener(&listener); }
    ~Host() override { removeListener(&listener); }

    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        // Added first, so it takes host index 0 and the sequence parameters start at index 1. The
        // layout test's offset of one and the index check in the gesture test both rest on this
        // order.
        layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{"echoSync", 3},
                                                                "Echo clock division",
                                                                juce::StringArray{"Free", "1/8", "1/4"}, 0));
        layout.add(Sequence::group());
        return layout;
    }

    // Gives the plain value, not the normalised 0 to 1 one: a pattern length of 16 reads as 16.
    // The identifier must exist in the tree, as the pointer for an unknown one is null and is
    // dereferenced here.
    float get(const juce::String& id) const { return tree.getRawParameterValue(id)->load(); }
    // A copy of the sequence parameters alone, without echoSync. Two copies compare exactly, float
    // by float, which is how the tests below show that an operation changed nothing or only what
    // was expected.
    std::map<juce::String, float> values() const
    {
        std::map<juce::String, float> result;
        for (const auto& id : Sequence::identifiers())
            result[id] = get(id);
        return result;
    }

    HostListener listener;
    juce::AudioProcessorValueTreeState tree;
    Sequence sequence;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Parameters

TEST(SequenceLayout, DeclaresTheParametersInHostOrder)
{
    Host host;
    const auto& parameters = host.getParameters();
    // The one extra parameter is echoSync. The list built below has 6 pattern-wide entries, 32 x 4
    // step fields and 32 octaves, 166 in all. The size is asserted first because the loop indexes
    // by position.
    ASSERT_EQ(parameters.size(), 1 + Sequence::numParameters);

    std::vector<juce::String> expected{"seqClock",  "seqTempo", "seqDivision",
                                       "seqLength", "seqRoot",  "seqSwing"};
    for (int step = 1; step <= 32; ++step)
        for (const char* field : {"pitch", "velocity", "gate", "repeats"})
            expected.push_back("step" + juce::String(step) + field);
    // Octaves follow all the other step fields instead of sitting with their own step: step 1's
    // octave has host index 1 + 6 + 128 = 135. Moving them next to the other fields would shift
    // the index of nearly every step parameter, which matters to hosts that address parameters by
    // index.
    for (int step = 1; step <= 32; ++step)
        expected.push_back("step" + juce::String(step) + "octave");

    for (size_t i = 0; i < expected.size(); ++i)
    {
        // The + 1 skips echoSync. The cast is needed because the identifier is not part of the
        // base parameter class that getParameters hands out.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters[static_cast<int>(i) + 1]);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getParameterID(), expected[i]) << i;
        EXPECT_EQ(parameter->getVersionHint(), 3) << expected[i];
        EXPECT_TRUE(parameter->getLabel().isEmpty()) << expected[i];
        EXPECT_EQ(Sequence::identifiers()[static_cast<int>(i)], expected[i]);
    }
}

TEST(SequenceLayout, PatternWideParametersHaveTheirNamesRangesAndDefaults)
{
    Host host;
    struct Row
    {
        const char* id;
        const char* name;
        float min, max, interval, defaultValue;
    };
    // For the two choice parameters the numbers are indices into their texts: seqDivision runs
    // from 0 to 7 over eight choices, and its default 2 is "1/16".
    const Row rows[] = {
        {"seqClock", "Sequence clock", 0, 2, 1, 0},   {"seqTempo", "Internal tempo", 30, 240, 0.1f, 96},
        {"seqDivision", "Step division", 0, 7, 1, 2}, {"seqLength", "Pattern length", 1, 32, 1, 16},
        {"seqRoot", "Pattern root", 0, 127, 1, 45},   {"seqSwing", "Pattern swing", 0, 65, 1, 4},
    };
    for (const auto& row : rows)
    {
        auto* parameter = host.tree.getParameter(row.id);
        ASSERT_NE(parameter, nullptr) << row.id;
        EXPECT_EQ(parameter->getName(100), row.name);
        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ(range.start, row.min) << row.id;
        EXPECT_EQ(range.end, row.max) << row.id;
        // Compared with a float tolerance because the tempo's step of 0.1 has no exact binary
        // form; the range ends above are whole numbers and are compared exactly.
        EXPECT_FLOAT_EQ(range.interval, row.interval) << row.id;
        EXPECT_FLOAT_EQ(host.get(row.id), row.defaultValue) << row.id;
    }
    // The range alone cannot show the order of the choices. Stored states and patterns keep only
    // the index, so swapping two texts would silently change what existing data means.
    auto* clock = dynamic_cast<juce::AudioParameterChoice*>(host.tree.getParameter("seqClock"));
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->choices, (juce::StringArray{"Off", "Internal", "Host"}));
    auto* division = dynamic_cast<juce::AudioParameterChoice*>(host.tree.getParameter("seqDivision"));
    ASSERT_NE(division, nullptr);
    EXPECT_EQ(division->choices, (juce::StringArray{"1/4", "1/8", "1/16", "1/32", "1/8 triplet",
                                                    "1/16 triplet", "Dotted 1/8", "Dotted 1/16"}));
    EXPECT_NE(dynamic_cast<juce::AudioParameterFloat*>(host.tree.getParameter("seqTempo")), nullptr);
    EXPECT_NE(dynamic_cast<juce::AudioParameterInt*>(host.tree.getParameter("seqSwing")), nullptr);
}

TEST(SequenceLayout, StepParametersDefaultToTheFirstFactoryPattern)
{
    Host host;
    const auto& telemetry = nimbra::patterns().front();
    // Listed in the field order that Sequence::id takes: 0 pitch, 1 velocity, 2 gate, 3 repeats, 4
    // octave. The names below follow the same order.
    const std::pair<int, int> ranges[] = {{-24, 24}, {0, 127}, {5, 99}, {1, 4}, {-9, 9}};
    const char* names[] = {" pitch", " velocity", " gate", " repeats", " octave"};
    for (int step = 0; step < 32; ++step)
    {
        const auto defaults = telemetry.steps[static_cast<size_t>(step)];
        EXPECT_EQ(host.sequence.getStep(step), defaults) << step;
        for (int field = 0; field < 5; ++field)
        {
            auto* parameter =
                dynamic_cast<juce::AudioParameterInt*>(host.tree.getParameter(Sequence::id(step, field)));
            ASSERT_NE(parameter, nullptr);
            EXPECT_EQ(parameter->getName(100), "Step " + juce::String(step + 1) + names[field]);
            EXPECT_EQ(parameter->getRange().getStart(), ranges[field].first);
            EXPECT_EQ(parameter->getRange().getEnd(), ranges[field].second);
        }
    }
    // A match needs more than equal steps: the default length 16, division 2, root 45 and swing 4
    // must also equal the header of pattern 0. Changing one of those defaults alone would make a
    // fresh instance match nothing.
    EXPECT_EQ(host.sequence.match(), 0);
}

TEST(SequenceLayout, IdentifiersNameTheStepAndField)
{
    // Steps count from 0 in code but from 1 in the identifiers, so index 0 gives step1 and index
    // 31 gives step32.
    EXPECT_EQ(Sequence::id(0, 0), "step1pitch");
    EXPECT_EQ(Sequence::id(31, 4), "step32octave");
    EXPECT_EQ(Sequence::id(8, 1), "step9velocity");
    EXPECT_EQ(Sequence::id(20, 2), "step21gate");
    EXPECT_EQ(Sequence::id(4, 3), "step5repeats");
    // The two lists are parallel: the chosen division's index also picks its length, so an entry
    // added to one needs its partner in the other.
    EXPECT_EQ(Sequence::divisions().size(), static_cast<int>(Sequence::lengths.size()));
    // Lengths are in quarter notes. An eighth triplet puts three steps in one quarter, hence 1/3,
    // and a dotted sixteenth is 0.25 x 1.5 = 0.375.
    EXPECT_DOUBLE_EQ(Sequence::lengths[4], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(Sequence::lengths[7], 0.375);
}

// ---------------------------------------------------------------------------------------------
// Factory bank

TEST(FactoryPatterns, HoldTheBankInPanelOrder)
{
    const auto& bank = nimbra::patterns();
    ASSERT_EQ(bank.size(), 24u);
    struct Header
    {
        const char* name;
        int length, division, root, swing, notes, doubled;
    };
    // notes: steps with a velocity; doubled: steps with two repeats
    const Header expected[] = {
        {"Telemetry", 16, 2, 45, 4, 8, 0},        {"Escape velocity", 32, 2, 38, 10, 21, 0},
        {"Dust clock", 16, 2, 50, 12, 6, 0},      {"Anthem for Io", 32, 2, 57, 4, 20, 0},
        {"Glass telemetry", 8, 1, 62, 0, 8, 0},   {"Broken transmission", 16, 2, 50, 24, 7, 2},
        {"Darkside motor", 16, 2, 36, 6, 10, 0},  {"Beacon triplets", 12, 5, 57, 0, 8, 0},
        {"Moonlet waltz", 12, 1, 50, 3, 8, 0},    {"Five antennae", 10, 2, 50, 8, 6, 0},
        {"Outer ring", 16, 2, 40, 0, 6, 0},       {"Mercury rain", 16, 3, 62, 12, 13, 3},
        {"Ion trail", 16, 6, 47, 0, 11, 0},       {"Parallel moons", 16, 1, 48, 20, 8, 0},
        {"Aphelion", 15, 1, 57, 0, 11, 0},        {"Ice footfall", 16, 2, 47, 18, 8, 0},
        {"Redshift answer", 32, 2, 55, 5, 19, 0}, {"Carrier wave", 8, 4, 43, 0, 5, 0},
        {"Crater rim", 16, 2, 50, 19, 7, 1},      {"Soft touchdown", 16, 0, 48, 0, 6, 0},
        {"Jupiter relay", 16, 1, 54, 9, 16, 0},   {"Pale magnetar", 14, 2, 40, 15, 7, 0},
        {"Grain of light", 16, 7, 60, 8, 8, 0},   {"Longitudes", 32, 2, 45, 14, 15, 3},
    };
    std::set<std::string> names;
    for (size_t i = 0; i < bank.size(); ++i)
    {
        const auto& pattern = bank[i];
        const auto& row = expected[i];
        EXPECT_STREQ(pattern.name, row.name);
        EXPECT_EQ(pattern.length, row.length) << row.name;
        EXPECT_EQ(pattern.division, row.division) << row.name;
        EXPECT_EQ(pattern.root, row.root) << row.name;
        EXPECT_EQ(pattern.swing, row.swing) << row.name;
        int notes = 0;
        int doubled = 0;
        for (int step = 0; step < 32; ++step)
        {
            const auto& s = pattern.steps[static_cast<size_t>(step)];
            EXPECT_EQ(s.octave, 0);
            // Steps past the pattern's length must equal a default-constructed Step. They are left
            // out of the counts below, but they still matter, since match compares all 32 steps.
            if (step >= pattern.length)
            {
                EXPECT_EQ(s, nimbra::Step{}) << row.name << " filler step " << step;
                continue;
            }
            EXPECT_TRUE(s.pitch >= -24 && s.pitch <= 24 && s.velocity >= 0 && s.velocity <= 127 &&
                        s.gate >= 5 && s.gate <= 99)
                << row.name << " step " << step;
            notes += s.velocity > 0 ? 1 : 0;
            doubled += s.repeats == 2 ? 1 : 0;
            // Tighter than the parameter, which allows up to 4 repeats; with only 1 and 2 in the
            // bank, the doubled count covers every repeated step.
            EXPECT_TRUE(s.repeats == 1 || s.repeats == 2);
        }
        EXPECT_EQ(notes, row.notes) << row.name;
        EXPECT_EQ(doubled, row.doubled) << row.name;
        names.insert(pattern.name);
    }
    // A set drops duplicates, so 24 entries prove that no two patterns share a name. The name is
    // what tells the panel's entries and the drag clips' file names apart.
    EXPECT_EQ(names.size(), 24u);

    // Spot checks against the written table, including the last listed step of long patterns.
    EXPECT_EQ(bank[0].steps[10], (nimbra::Step{12, 94, 73, 1, 0}));
    EXPECT_EQ(bank[1].steps[31], (nimbra::Step{12, 103, 63, 1, 0}));
    EXPECT_EQ(bank[5].steps[5], (nimbra::Step{0, 94, 42, 2, 0}));
    EXPECT_EQ(bank[11].steps[14], (nimbra::Step{3, 82, 42, 2, 0}));
    EXPECT_EQ(bank[20].steps[11], (nimbra::Step{17, 88, 76, 1, 0}));
    EXPECT_EQ(bank[23].steps[30], (nimbra::Step{3, 78, 42, 1, 0}));
}

// ---------------------------------------------------------------------------------------------
// load, match and set

TEST(SequenceStore, LoadsAndRecognisesEveryFactoryPattern)
{
    Host host;
    host.sequence.set("seqTempo", 133.3f);
    host.sequence.set("seqClock", 1.0f);
    const auto& bank = nimbra::patterns();
    for (int i = 0; i < static_cast<int>(bank.size()); ++i)
    {
        // The same host is used for the whole bank, so each load must overwrite everything the one
        // before it left. After the 32-step pattern 1, for instance, the 16-step pattern 2 has to
        // put filler back into steps 17 to 32.
        host.sequence.load(i);
        EXPECT_EQ(host.sequence.match(), i) << bank[static_cast<size_t>(i)].name;
        EXPECT_FLOAT_EQ(host.get("seqLength"), static_cast<float>(bank[static_cast<size_t>(i)].length));
        for (int step = 0; step < 32; ++step)
            EXPECT_EQ(host.sequence.getStep(step),
                      bank[static_cast<size_t>(i)].steps[static_cast<size_t>(step)]);
        // Tempo and clock stay as the user set them.
        EXPECT_FLOAT_EQ(host.get("seqTempo"), 133.3f);
        EXPECT_FLOAT_EQ(host.get("seqClock"), 1.0f);
    }
}

TEST(SequenceStore, AnyStepDifferenceBreaksTheMatch)
{
    Host host;
    const auto& bank = nimbra::patterns();
    for (int i = 0; i < static_cast<int>(bank.size()); ++i)
    {
        const auto& pattern = bank[static_cast<size_t>(i)];
        host.sequence.load(i);
        // A gate after the length, the gate of a rest, and a velocity inside the pattern all count.
        for (int step : {pattern.length % 32, 31, 0})
        {
            const auto id = Sequence::id(step, 2);
            const float before = host.get(id);
            // A gate already at its maximum of 99 goes down instead of up: 100 would be clamped
            // back to 99, nothing would change and the match would rightly stay.
            host.sequence.set(id, before == 99.0f ? 98.0f : before + 1.0f);
            EXPECT_EQ(host.sequence.match(), -1) << pattern.name << " step " << step;
            host.sequence.set(id, before);
            EXPECT_EQ(host.sequence.match(), i);
        }
        // Tempo and clock belong to the user and not to the pattern, so changing them must leave
        // the match in place.
        host.sequence.set("seqTempo", 200.0f);
        host.sequence.set("seqClock", 2.0f);
        EXPECT_EQ(host.sequence.match(), i);
        // The largest swing in the bank is 24, so adding one stays well inside the range that ends
        // at 65 and cannot be clamped away.
        host.sequence.set("seqSwing", static_cast<float>(pattern.swing + 1));
        EXPECT_EQ(host.sequence.match(), -1);
        host.sequence.set("seqSwing", static_cast<float>(pattern.swing));
    }
}

TEST(SequenceStore, OctavesAndPitchesAreComparedAsIntervals)
{
    Host host;
    host.sequence.load(0);
    // Telemetry's step 11 is pitch 12: pitch 0 with octave 1 is the same note.
    host.sequence.set("step11pitch", 0.0f);
    host.sequence.set("step11octave", 1.0f);
    EXPECT_EQ(host.sequence.match(), 0);
    // And step 1 is pitch 0: pitch 12 with octave -1 is too, pitch 12 alone is not.
    host.sequence.set("step1pitch", 12.0f);
    EXPECT_EQ(host.sequence.match(), -1);
    host.sequence.set("step1octave", -1.0f);
    EXPECT_EQ(host.sequence.match(), 0);
}

TEST(SequenceStore, OutOfRangeLoadsChangeNothing)
{
    Host host;
    host.sequence.load(7);
    host.sequence.set("step3pitch", 5.0f);
    host.sequence.captureStep.store(2);
    host.sequence.captureInput(60, 90);
    const auto before = host.values();
    const int slot = host.sequence.captured[2].load();
    // A slot holds 0 when nothing is waiting. Without a waiting key, the comparison in the loop
    // would pass even if a refused load emptied the slots.
    ASSERT_NE(slot, 0);
    // The setup above went through the same parameters, so its notifications are cleared before
    // counting.
    host.listener.changed = 0;
    // 24 is the first index past the bank. The negative ones must be refused too, neither wrapped
    // round to a pattern from the end nor used as an index.
    for (int index : {24, 25, 1000, -1, -24})
    {
        host.sequence.load(index);
        EXPECT_EQ(host.values(), before) << index;
        EXPECT_EQ(host.sequence.captured[2].load(), slot) << index;
    }
    EXPECT_EQ(host.listener.changed, 0);
}

TEST(SequenceStore, EveryProgramChangeIsOneGesture)
{
    Host host;
    host.sequence.load(3);
    // Four pattern-wide values (length, division, root, swing) and 32 x 5 step fields. Values that
    // do not change get a gesture as well: the octaves are 0 before and after, yet all 32 are
    // counted.
    EXPECT_EQ(host.listener.begun, 4 + 160);
    EXPECT_EQ(host.listener.ended, host.listener.begun);
    // Gestures are counted exactly but value changes only as at least one, since many of the
    // written values equal those already there.
    EXPECT_GE(host.listener.changed, 1);

    host.listener.begun = host.listener.ended = 0;
    host.listener.changedIndices.clear();
    host.sequence.set("echoSync", 2.0f); // not a sequence parameter, still reached
    EXPECT_EQ(host.listener.begun, 1);
    EXPECT_EQ(host.listener.ended, 1);
    EXPECT_FLOAT_EQ(host.get("echoSync"), 2.0f);
    ASSERT_EQ(host.listener.changedIndices.size(), 1u);
    EXPECT_EQ(host.listener.changedIndices[0], 0);

    host.listener.begun = 0;
    // An unknown identifier and a value that is not a number are both dropped before a gesture
    // opens, so the host sees nothing at all and the tempo keeps its default 96.
    host.sequence.set("noSuchParameter", 1.0f);
    host.sequence.set("seqTempo", std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(host.listener.begun, 0);
    EXPECT_FLOAT_EQ(host.get("seqTempo"), 96.0f);
    host.sequence.set("seqTempo", 1000.0f); // clamped into the range
    EXPECT_FLOAT_EQ(host.get("seqTempo"), 240.0f);
}

// ---------------------------------------------------------------------------------------------
// The plain values the sequencer plays from

TEST(SequenceParameters, SettingsHoldEveryParameterAsTheTreeDoes)
{
    Host host;
    host.sequence.set("seqClock", 2.0f);
    host.sequence.set("seqTempo", 131.5f);
    host.sequence.set("seqDivision", 6.0f);
    host.sequence.set("seqLength", 29.0f);
    host.sequence.set("seqRoot", 71.0f);
    host.sequence.set("seqSwing", 44.0f);
    // Each field follows its own formula and stays in range, so a mixed-up field or step would
    // show. The last step, index 31, gets pitch 15, velocity 96, gate 98, repeats 4 and octave 31
    // % 19 - 9 = 3.
    for (int step = 0; step < nimbra::numSteps; ++step)
        setStep(host.sequence, step, step - 16, 127 - step, 5 + 3 * step, 1 + step % 4, step % 19 - 9);

    const auto settings = host.sequence.settings();
    const std::pair<const char*, float> header[] = {
        {"seqClock", settings.clock},   {"seqTempo", settings.tempo}, {"seqDivision", settings.division},
        {"seqLength", settings.length}, {"seqRoot", settings.root},   {"seqSwing", settings.swing}};
    // Compared exactly: settings must carry the value the tree holds after any rounding to the
    // parameter's steps, not the number that was handed to set.
    for (const auto& [id, value] : header)
        EXPECT_EQ(value, host.get(id)) << id;
    for (int step = 0; step < nimbra::numSteps; ++step)
        EXPECT_EQ(settings.step(step),
                  (nimbra::Step{step - 16, 127 - step, 5 + 3 * step, 1 + step % 4, step % 19 - 9}))
            << step;
    // The sequence's own text and the one made from a plain settings copy must be the same, so
    // that the two routes cannot drift apart.
    EXPECT_EQ(host.sequence.serialise(), nimbra::SequenceRules::serialise(settings));
}

// ---------------------------------------------------------------------------------------------
// Capture

namespace
{

// The step has to be selected before the key goes in, because captureInput reads captureStep at
// that moment. The step stays selected afterwards, so later direct calls to captureInput still aim
// at it.
void capture(Host& host, int step, int key, int velocity)
{
    host.sequence.captureStep.store(step);
    host.sequence.captureInput(key, velocity);
}

} // namespace

TEST(SequenceCapture, SetsPitchOctaveAndVelocityOfTheSelectedStep)
{
    struct Case
    {
        int root, key, stepVelocity;
        int pitch, octave, velocity;
    };
    // The interval is key minus root. From -24 to 24 it goes into the pitch with octave 0; beyond
    // that, the octave is interval / 12 rounded to the nearest whole number, clamped to -9 to 9,
    // and the pitch takes the rest. For key 0 on root 127: -127 / 12 is about -10.6, clamped to
    // -9, and -127 + 108 leaves pitch -19.
    const Case cases[] = {
        {48, 60, 0, 12, 0, 100},   // into a rest: the played velocity
        {48, 60, 87, 12, 0, 87},   // into a note: its velocity stays
        {36, 96, 0, 0, 5, 100},    // interval 60
        {36, 66, 50, 6, 2, 50},    // interval 30: 2.5 octaves go to the even neighbour
        {36, 60, 50, 24, 0, 50},   // interval 24 still fits the pitch range
        {36, 61, 50, 1, 2, 50},    // interval 25 does not
        {36, 11, 50, -1, -2, 50},  // interval -25
        {127, 0, 50, -19, -9, 50}, // interval -127: -10.6 octaves clamped to -9
        {0, 127, 50, 19, 9, 50},   // interval 127
        {60, 42, 50, -18, 0, 50},  // interval -18
    };
    for (const auto& c : cases)
    {
        Host host;
        host.sequence.set("seqRoot", static_cast<float>(c.root));
        // The step starts with pitch 5 and octave 3 so that leftovers show: intervals that fit the
        // pitch range must also set the octave back to 0. Gate 50 and one repeat must come through
        // unchanged.
        setStep(host.sequence, 2, 5, c.stepVelocity, 50, 1, 3);
        capture(host, 2, c.key, 100);
        EXPECT_EQ(host.sequence.getStep(2), (nimbra::Step{5, c.stepVelocity, 50, 1, 3}))
            << "applied too early";
        host.sequence.applyCaptured();
        EXPECT_EQ(host.sequence.getStep(2), (nimbra::Step{c.pitch, c.velocity, 50, 1, c.octave}))
            << "root " << c.root << " key " << c.key;
        EXPECT_EQ(host.sequence.captured[2].load(), 0);
    }
}

TEST(SequenceCapture, GoesToTheStepSelectedWhenTheKeyArrives)
{
    Host host;
    host.sequence.set("seqRoot", 48.0f);
    // Taken after the root is set, so the expected values below differ from it only by what the
    // captures write.
    const auto before = host.values();
    // With -1 no step is selected, and a key played then must not wait for a later selection:
    // every slot stays empty.
    host.sequence.captureStep.store(-1);
    host.sequence.captureInput(60, 100);
    for (const auto& slot : host.sequence.captured)
        EXPECT_EQ(slot.load(), 0);

    capture(host, 4, 58, 90);
    capture(host, 9, 50, 91);
    capture(host, 9, 52, 92); // a later key for the same step wins
    // Step 10 is still selected here, so if a key outside 0 to 127 or a velocity of 0 were taken,
    // it would replace the waiting key 52.
    host.sequence.captureInput(-1, 100);
    host.sequence.captureInput(128, 100);
    host.sequence.captureInput(60, 0);
    // Steps count from 0, so 32 is one past the last and must be ignored, not used to index the
    // slots.
    host.sequence.captureStep.store(32);
    host.sequence.captureInput(60, 100);

    host.listener.begun = 0;
    host.sequence.applyCaptured();
    auto after = before;
    after["step5pitch"] = 10; // a note step: its velocity 107 stays
    after["step10pitch"] = 4; // a rest: it becomes a note at the played velocity
    after["step10velocity"] = 92;
    EXPECT_EQ(host.values(), after);
    EXPECT_EQ(host.listener.begun, 3); // one gesture per changed value, none for unchanged ones
    // Applying empties the slots, so a second call finds nothing waiting and writes nothing.
    host.sequence.applyCaptured();
    EXPECT_EQ(host.values(), after);
}

// Covers saving while keys still wait: the copied state gets the values that applyCaptured would
// write, while the live parameters and the slots stay as they are.
TEST(SequenceCapture, SnapshotFoldsPendingKeysIntoAStateCopy)
{
    Host host;
    host.sequence.set("seqRoot", 40.0f);
    capture(host, 0, 70, 64);  // interval 30: octave 2, pitch 6; Telemetry step 1 keeps velocity 112
    capture(host, 1, 43, 100); // interval 3 into a rest: velocity 100
    auto state = host.tree.copyState();
    host.sequence.snapshotCaptured(state);
    // The tree keeps one child per parameter with its id and plain value. The lookup gives 0 for a
    // missing child, so the check that expects 0 relies on its neighbours to show that the step's
    // entries are there.
    auto valueOf = [&state](const char* id)
    { return static_cast<int>(state.getChildWithProperty("id", id).getProperty("value")); };
    EXPECT_EQ(valueOf("step1pitch"), 6);
    EXPECT_EQ(valueOf("step1octave"), 2);
    EXPECT_EQ(valueOf("step1velocity"), 112);
    EXPECT_EQ(valueOf("step2pitch"), 3);
    EXPECT_EQ(valueOf("step2octave"), 0);
    EXPECT_EQ(valueOf("step2velocity"), 100);
    // Step 3 had no key waiting, so its copy must still hold the factory velocity.
    EXPECT_EQ(valueOf("step3velocity"), 94);
    // The slots stay pending and the parameters untouched.
    EXPECT_NE(host.sequence.captured[0].load(), 0);
    EXPECT_FLOAT_EQ(host.get("step1octave"), 0.0f);
    EXPECT_TRUE(host.sequence.validState(state));

    // Clearing throws the waiting keys away without writing them. The apply after it therefore has
    // nothing to do, and both steps still equal the factory pattern.
    host.sequence.clearCaptured();
    host.sequence.applyCaptured();
    EXPECT_EQ(host.sequence.getStep(0), nimbra::patterns()[0].steps[0]);
    EXPECT_EQ(host.sequence.getStep(1), nimbra::patterns()[0].steps[1]);
}

// ---------------------------------------------------------------------------------------------
// Accepted values and stored states

TEST(SequenceState, AcceptsOnlyPlainNumbersInRange)
{
    Host host;
    const auto& length = *host.tree.getParameter("seqLength");
    const auto& tempo = *host.tree.getParameter("seqTempo");
    const auto& pitch = *host.tree.getParameter("step1pitch");
    // What counts is the value and not the spelling: "1.6e1" is 16 and passes for a whole-number
    // parameter, as do a leading plus and a trailing point.
    for (const char* text : {"16", "16.0", "1.6e1", "+16", "32", "1", "16.", "1E1"})
        EXPECT_TRUE(nimbra::accepts(length, text)) << text;
    // The whole text must be one plain decimal number, so spaces, hex, a decimal comma, a bare
    // sign, an unfinished exponent and an overflow such as 1e999 all fail. The last literal is
    // split because a hex escape takes every hex digit after it and would swallow the 6.
    for (const char* text : {"16.5", " 16", "16 ", "0x10", "nan", "inf", "", "33", "0", "-1", "1e", ".", "+",
                             "+-5", "--5", "16,0", "1e999",
                             "\xc2\xb9"
                             "6"})
        EXPECT_FALSE(nimbra::accepts(length, text)) << text;
    // The tempo's step of 0.1 is not enforced on text: 96.05 lies between two steps and still
    // passes. Only the range counts here, whereas the length also refuses 16.5.
    for (const char* text : {"96.05", "30", "240", "123.456", "2.4e2"})
        EXPECT_TRUE(nimbra::accepts(tempo, text)) << text;
    for (const char* text : {"29.99", "240.01", "-96", "1e300"})
        EXPECT_FALSE(nimbra::accepts(tempo, text)) << text;
    EXPECT_TRUE(nimbra::accepts(pitch, "-24"));
    EXPECT_TRUE(nimbra::accepts(pitch, "-0"));
    EXPECT_FALSE(nimbra::accepts(pitch, "-25"));
    EXPECT_TRUE(nimbra::accepts(*host.tree.getParameter("seqClock"), "2"));
    EXPECT_FALSE(nimbra::accepts(*host.tree.getParameter("seqClock"), "3"));
}

TEST(SequenceState, AcceptsAStateOnlyWhenEverySequenceValueIsValid)
{
    Host host;
    host.sequence.load(12);
    const auto state = host.tree.copyState();
    EXPECT_TRUE(host.sequence.validState(state));
    // Through the XML a host stores, too.
    const auto restored = juce::ValueTree::fromXml(*state.createXml());
    // XML turns each stored number into text, so the same check has to accept a value both as a
    // number and as a string.
    EXPECT_TRUE(host.sequence.validState(restored));

    struct Mutation
    {
        const char* id;
        juce::var value; // void = remove the child
    };
    // Each entry breaks a single rule. 3, 0, 66, 10 and 4 lie just outside their ranges, 1.5 and
    // 0.5 are not whole, and the texts are not plain decimal numbers.
    const Mutation mutations[] = {
        {"seqClock", 3},       {"seqTempo", "fast"},      {"seqDivision", 1.5}, {"seqLength", 0},
        {"seqSwing", 66},      {"step1pitch", {}},        {"step32octave", 10}, {"step17gate", 4},
        {"step4repeats", 0.5}, {"step9velocity", "-0x1"},
    };
    for (const auto& m : mutations)
    {
        // A ValueTree is a handle to shared data, so plain assignment would edit `state` itself
        // and carry each mutation into the next round. createCopy makes a separate tree.
        auto copy = state.createCopy();
        auto child = copy.getChildWithProperty("id", m.id);
        ASSERT_TRUE(child.isValid()) << m.id;
        if (m.value.isVoid())
            copy.removeChild(child, nullptr);
        else
            child.setProperty("value", m.value, nullptr);
        EXPECT_FALSE(host.sequence.validState(copy)) << m.id;
    }
    // Foreign parameters are not the sequencer's business.
    auto copy = state.createCopy();
    // 99 is far outside echoSync's three choices and is still let through.
    copy.getChildWithProperty("id", "echoSync").setProperty("value", 99, nullptr);
    EXPECT_TRUE(host.sequence.validState(copy));
}

// ---------------------------------------------------------------------------------------------
// Pattern files

namespace
{

// A fresh folder below the system's temporary folder, removed again with everything in it.
struct TempFolder
{
    // The random suffix keeps parallel test runs apart, and the folder name is chosen to be
    // unused, so the destructor's recursive delete removes only what the test itself created.
    TempFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("nimbra-sequence-" +
                                                  juce::String::toHexString(juce::Random().nextInt64()),
                                              "", false))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File file(const char* name) const { return folder.getChildFile(name); }
    // Lists direct children only, files and folders alike, so a leftover temporary file shows up.
    // Sorting is needed because the file system returns entries in no fixed order.
    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& f : folder.findChildFiles(juce::File::findFilesAndDirectories, false))
            result.add(f.getFileName());
        result.sort(false);
        return result;
    }
    juce::File folder;
};

juce::File fixture(const juce::String& name)
{
    return juce::File(NIMBRA_TEST_DATA).getChildFile("sequence/" + name);
}

// The values of tests/data/sequence/good.rq58seq, step by step.
nimbra::Step fixtureStep(int i)
{
    // The remainders keep each field inside its range: pitch -24 to 24, velocity 0 to 127, gate 5
    // to 99, repeats 1 to 4, octave -9 to 9. For i = 10 this gives pitch 50 % 49 - 24 = -23,
    // velocity 370 % 128 = 114, gate 5 + 35 = 40, repeats 3, octave 1. The fixture files hold
    // these numbers, so formula and files must change together.
    return {(i * 5 % 49) - 24, (i * 37) % 128, 5 + (i * 13 % 95), 1 + i % 4, (i % 19) - 9};
}

} // namespace

TEST(SequenceFiles, SavedPatternReopensExceptTheClock)
{
    TempFolder temp;
    Host author;
    author.sequence.load(8);
    author.sequence.set("seqTempo", 111.1f);
    author.sequence.set("seqClock", 1.0f);
    author.sequence.set("seqSwing", 65.0f);
    // Both steps sit at the ends of the field ranges. Pattern 8 is 12 steps long, so index 31 lies
    // past its end and must be saved all the same.
    setStep(author.sequence, 3, -24, 127, 99, 4, -9);
    setStep(author.sequence, 31, 24, 1, 5, 1, 9);
    // Neither folder exists yet, so write has to create the whole path before it can store the
    // file.
    const auto file = temp.file("Sub/Folder/My pattern.rq58seq");
    ASSERT_TRUE(author.sequence.write(file));
    EXPECT_EQ(temp.names(), juce::StringArray{"Sub"});

    Host reader;
    reader.sequence.set("seqClock", 2.0f);
    capture(reader, 5, 70, 100);
    // The set call above already made a gesture, so both counters go back to zero to count the
    // read alone.
    reader.listener.begun = reader.listener.ended = 0;
    ASSERT_TRUE(reader.sequence.read(file));
    auto expected = author.values();
    // The clock is not stored in the file, so the reader keeps its own 2 and does not take the
    // author's 1. Everything else is compared exactly, which means the tempo must survive the trip
    // through text.
    expected["seqClock"] = 2.0f;
    EXPECT_EQ(reader.values(), expected);
    EXPECT_EQ(reader.sequence.captured[5].load(), 0) << "pending captures are discarded";
    // One more than a factory load makes, because a file also carries the tempo: tempo, division,
    // length, root and swing, then 32 x 5 step fields.
    EXPECT_EQ(reader.listener.begun, 5 + 160);
    EXPECT_EQ(reader.listener.ended, reader.listener.begun);

    const auto xml = juce::parseXML(file);
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("OrindelPattern"));
    EXPECT_EQ(xml->getIntAttribute("version"), 2);
    EXPECT_FALSE(xml->hasAttribute("seqClock"));
    EXPECT_EQ(xml->getNumChildElements(), 32);
    EXPECT_EQ(xml->getChildElement(3)->getStringAttribute("octave"), "-9");
    EXPECT_TRUE(file.loadFileAsString().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
}

TEST(SequenceFiles, ReadsTheCurrentAndTheLegacyFormats)
{
    struct Case
    {
        const char* name;
        bool octaves;
    };
    for (const auto& c :
         {Case{"good.rq58seq", true}, Case{"good-bom.rq58seq", true}, Case{"legacy.w86seq", false},
          Case{"legacy-no-octaves.w86seq", false}, Case{"version1-orindel.rq58seq", false}})
    {
        Host host;
        // A file without octaves must reset them to 0. Without this 4 beforehand, a reader that
        // simply skipped the missing field would pass as well.
        host.sequence.set("step1octave", 4.0f);
        ASSERT_TRUE(host.sequence.read(fixture(c.name))) << c.name;
        EXPECT_FLOAT_EQ(host.get("seqTempo"), 107.5f);
        EXPECT_FLOAT_EQ(host.get("seqDivision"), 6.0f);
        EXPECT_FLOAT_EQ(host.get("seqLength"), 11.0f);
        EXPECT_FLOAT_EQ(host.get("seqRoot"), 52.0f);
        EXPECT_FLOAT_EQ(host.get("seqSwing"), 17.0f);
        EXPECT_FLOAT_EQ(host.get("seqClock"), 0.0f);
        for (int step = 0; step < 32; ++step)
        {
            auto expected = fixtureStep(step);
            if (!c.octaves)
                expected.octave = 0;
            EXPECT_EQ(host.sequence.getStep(step), expected) << c.name << " step " << step;
        }
    }
}

TEST(SequenceFiles, BrokenFilesAreRefusedWholeAndChangeNothing)
{
    auto corpus = fixture("broken").findChildFiles(juce::File::findFiles, false);
    // A missing or empty fixture folder would give an empty list, and the loop below would pass
    // without testing anything.
    ASSERT_GE(corpus.size(), 30);
    TempFolder temp;
    corpus.add(temp.file("does not exist.rq58seq"));
    corpus.add(temp.folder);
    // A valid pattern just over the size limit, and the same at the limit.
    const auto good = fixture("good.rq58seq").loadFileAsString();
    // Grows the valid file to an exact byte count by putting spaces in an XML comment before the
    // closing tag, so the pattern stays the same and only the size differs. The 4 taken off `fill`
    // is the length of the opening "<!--"; the closing "-->" is part of the tail.
    auto padded = [&good](size_t size)
    {
        const auto body = good.upToLastOccurrenceOf("</OrindelPattern>", false, false);
        const auto tail = juce::String("-->\n</OrindelPattern>\n");
        const auto fill = size - body.getNumBytesAsUTF8() - tail.getNumBytesAsUTF8() - 4;
        return body + "<!--" + juce::String::repeatedString(" ", static_cast<int>(fill)) + tail;
    };
    auto store = [](const juce::File& file, const juce::String& text)
    { file.replaceWithData(text.toRawUTF8(), text.getNumBytesAsUTF8()); };
    store(temp.file("oversized.rq58seq"), padded(Sequence::maxFileBytes + 1));
    store(temp.file("at limit.rq58seq"), padded(Sequence::maxFileBytes));
    // Checks the padding arithmetic itself. If the file were a byte short, it would sit at the
    // limit and be accepted for a good reason.
    ASSERT_EQ(temp.file("oversized.rq58seq").getSize(), static_cast<juce::int64>(Sequence::maxFileBytes + 1));
    corpus.add(temp.file("oversized.rq58seq"));

    Host host;
    host.sequence.load(16);
    host.sequence.set("seqClock", 1.0f);
    // A waiting key is state too: a successful read discards it, so a refused one must be seen to
    // leave it waiting.
    capture(host, 7, 64, 99);
    const auto before = host.values();
    const int pending = host.sequence.captured[7].load();
    host.listener.begun = 0;
    for (const auto& file : corpus)
    {
        EXPECT_FALSE(host.sequence.read(file)) << file.getFileName();
        EXPECT_EQ(host.values(), before) << file.getFileName();
        EXPECT_EQ(host.sequence.captured[7].load(), pending) << file.getFileName();
    }
    EXPECT_EQ(host.listener.begun, 0);
    // Comes last because it changes the host. It also proves that the file one byte larger was
    // refused for its size and not for the padding comment.
    EXPECT_TRUE(host.sequence.read(temp.file("at limit.rq58seq")));
}

// The pattern reader takes bytes as well, for a fuzz target; mutated files must never crash it
// and anything it accepts must be a pattern the parameters can hold.
TEST(SequenceFiles, MutatedFilesNeverYieldOutOfRangeValues)
{
    juce::MemoryBlock good;
    ASSERT_TRUE(fixture("good.rq58seq").loadFileAsData(good));
    Sequence::Document document;
    // The unedited bytes must parse first; otherwise the rejections in the loop would say nothing
    // about the edits.
    ASSERT_TRUE(Sequence::parse(good.getData(), good.getSize(), document));
    EXPECT_FALSE(Sequence::parse(nullptr, 0, document));
    EXPECT_FALSE(Sequence::parse(good.getData(), 0, document));

    // The fixed seed gives the same edits on every run, so the round number printed by a failing
    // check is enough to find the bytes again.
    juce::Random random(5811);
    // Digits, signs and XML punctuation, so that replacements tend to hit numbers and markup
    // structure instead of just adding unknown characters.
    const char alphabet[] = "0123456789-+.eE <>/=\"x\n";
    int accepted = 0;
    for (int round = 0; round < 20000; ++round)
    {
        juce::MemoryBlock bytes(good);
        // Each round starts from the good bytes again and makes one to four edits: a byte
        // replaced, one to eight bytes removed, or the end cut off.
        for (int edits = 1 + random.nextInt(4); edits > 0; --edits)
        {
            const auto at = static_cast<size_t>(random.nextInt(static_cast<int>(bytes.getSize())));
            switch (random.nextInt(3))
            {
            case 0:
                // The - 1 leaves out the zero byte that ends the string literal.
                bytes[at] = alphabet[random.nextInt(static_cast<int>(sizeof(alphabet) - 1))];
                break;
            case 1:
                bytes.removeSection(at, 1 + static_cast<size_t>(random.nextInt(8)));
                break;
            default:
                // Keeps at least the byte at `at`, so a cut alone never empties the block;
                // removing a section can.
                bytes.setSize(at + 1);
                break;
            }
            // The next edit would ask for a random position below 0, which nextInt does not allow.
            // The break leaves the edit loop only, so the empty block still goes to the parser.
            if (bytes.getSize() == 0)
                break;
        }
        Sequence::Document parsed;
        if (!Sequence::parse(bytes.getData(), bytes.getSize(), parsed))
            continue;
        ++accepted;
        // These bounds repeat the parameter ranges, so they have to move with them when a range
        // changes. A failed assert ends the test at the first bad round.
        ASSERT_TRUE(parsed.tempo >= 30.0 && parsed.tempo <= 240.0) << round;
        ASSERT_TRUE(parsed.division >= 0 && parsed.division <= 7 && parsed.length >= 1 && parsed.length <= 32)
            << round;
        ASSERT_TRUE(parsed.root >= 0 && parsed.root <= 127 && parsed.swing >= 0 && parsed.swing <= 65)
            << round;
        for (const auto& s : parsed.steps)
            ASSERT_TRUE(s.pitch >= -24 && s.pitch <= 24 && s.velocity >= 0 && s.velocity <= 127 &&
                        s.gate >= 5 && s.gate <= 99 && s.repeats >= 1 && s.repeats <= 4 && s.octave >= -9 &&
                        s.octave <= 9)
                << round;
    }
    EXPECT_GT(accepted, 0); // some edits keep the file valid (a digit for a digit)
}

TEST(SequenceFiles, AFailedWriteLeavesTheOldFileIntact)
{
    TempFolder temp;
    Host host;
    const auto file = temp.file("Pattern.rq58seq");
    ASSERT_TRUE(host.sequence.write(file));
    const auto original = file.loadFileAsString();
    // Another pattern, so the refused write carries different content and even a partly
    // overwritten file would no longer equal the original.
    host.sequence.load(3);
    {
        // The limit object lives only inside this block, so the checks after it run without the
        // limit.
        nimbra::test::FileSizeLimit limit(200);
        EXPECT_FALSE(host.sequence.write(file));
        EXPECT_FALSE(host.sequence.exportMidi(temp.file("Pattern.mid")));
    }
    EXPECT_EQ(file.loadFileAsString(), original);
    EXPECT_EQ(temp.names(), juce::StringArray{"Pattern.rq58seq"}) << "no temporary file is left behind";

    // A folder that cannot be created: its parent is a file.
    EXPECT_FALSE(host.sequence.write(file.getChildFile("inside a file.rq58seq")));
    EXPECT_FALSE(host.sequence.exportMidi(file.getChildFile("inside a file.mid")));
    // Failure is reported as an empty path, since this call returns the clip's path and not a
    // bool.
    EXPECT_TRUE(host.sequence.makeDragClip(file.getChildFile("Clips")).isEmpty());
    EXPECT_EQ(file.loadFileAsString(), original);
}

TEST(SequenceFiles, UserFoldersLieBelowTheApplicationDataFolder)
{
    const auto base = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    // Patterns already saved by users sit in this folder, so a changed name would leave them where
    // the plug-in no longer looks.
    EXPECT_EQ(Sequence::patternFolder(), base.getChildFile("Corvane Audio/Orindel RQ58 II/Patterns"));
    EXPECT_EQ(Sequence::clipFolder(), base.getChildFile("Corvane Audio/Orindel RQ58 II/MIDI Clips"));
}

// ---------------------------------------------------------------------------------------------
// MIDI export and the drag clip

namespace
{

// Reads a MIDI file with the independent reader (mido, through tests/midi_check.py) and returns
// its lines; fails the calling test when python3 or mido is missing.
juce::StringArray readWithMido(const juce::File& file)
{
    // Python packages belong to one interpreter, so another python3 found first on the search path
    // may lack mido even when the system's has it. That one is therefore tried first.
    const juce::File debianPython("/usr/bin/python3");
    const juce::String python = debianPython.existsAsFile() ? debianPython.getFullPathName() : "python3";
    const auto script = juce::File(NIMBRA_SOURCE_DIR).getChildFile("tests/midi_check.py");
    juce::ChildProcess process;
    // Error output is collected as well, so a missing module or a traceback shows in the failure
    // message below. Passing the arguments as a list keeps paths with spaces whole.
    if (!process.start(juce::StringArray{python, script.getFullPathName(), file.getFullPathName()},
                       juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        ADD_FAILURE() << "python3 could not be started";
        return {};
    }
    // Read to the end before waiting: a child that fills the pipe blocks until someone reads, and
    // waiting first could then run into the timeout.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish(30000);
    const auto exitCode = process.getExitCode();
    EXPECT_EQ(exitCode, 0u) << output;
    return juce::StringArray::fromLines(output.trim());
}

// Pattern of length 7 on sixteenths at 120 bpm, root 60, with rests, repeats, an octave and a
// clamped note.
void exportPattern(Host& host, int swing)
{
    // Has to come first because it writes all 32 steps. Those after the seventh stay audible
    // notes, so an export that ran past the pattern's length would show extra events.
    steadyPattern(host.sequence, 7, 2, swing, 50);
    host.sequence.set("seqTempo", 120.0f);
    setStep(host.sequence, 0, 0, 100, 50, 1);
    setStep(host.sequence, 1, 0, 0, 50, 1);
    setStep(host.sequence, 2, 7, 90, 99, 3);
    setStep(host.sequence, 3, -12, 80, 25, 1, 1);
    // 60 + 24 + 9 x 12 = 192 lies above the MIDI range and is written as key 127. The step before
    // it lands on 60 again, as pitch -12 and octave 1 cancel out.
    setStep(host.sequence, 4, 24, 127, 5, 1, 9);
    setStep(host.sequence, 5, 3, 0, 50, 4);
    setStep(host.sequence, 6, 2, 1, 75, 2);
}

juce::StringArray expectedHeader(int tempo)
{
    return {"type 1", "ppq 960", "tracks 1", "tempo 0 " + juce::String(tempo), "name 0 Orindel RQ58 II"};
}

} // namespace

TEST(SequenceMidi, ExportsThePatternReadableByAnIndependentReader)
{
    struct Case
    {
        int swing;
        float bpm;
        // Microseconds per quarter note, as MIDI stores tempo: 60,000,000 / 120 = 500,000 and
        // 60,000,000 / 96 = 625,000.
        int microseconds;
        juce::StringArray notes;
    };
    // At 960 ticks per quarter a sixteenth has 240. The gate is a percentage of one repeat's
    // share: 99 % of 80 is 79.2, written as 79. With swing, an odd length starts its second pass
    // on an odd step, so the long and short steps trade places: step 1 sounds for 132 ticks at 0
    // but for 108 at 1704. Two passes are needed before the timing repeats, so the clip ends at 14
    // x 240 = 3360.
    const Case cases[] = {
        // Straight: one pass; sixteenths are 240 ticks, the three repeats of step 3 are 80 apart.
        {0,
         120.0f,
         500000,
         {"on 0 1 60 100", "off 120 1 60 0", "on 480 1 67 90", "off 559 1 67 0", "on 560 1 67 90",
          "off 639 1 67 0", "on 640 1 67 90", "off 719 1 67 0", "on 720 1 60 80", "off 780 1 60 0",
          "on 960 1 127 127", "off 972 1 127 0", "on 1440 1 62 1", "off 1530 1 62 0", "on 1560 1 62 1",
          "off 1650 1 62 0", "end 1680"}},
        // Swing 10 (24 ticks) on an odd length: two passes, even steps 264 ticks long, odd ones 216.
        {10, 96.0f, 625000, {"on 0 1 60 100",    "off 132 1 60 0",  "on 480 1 67 90",    "off 567 1 67 0",
                             "on 568 1 67 90",   "off 655 1 67 0",  "on 656 1 67 90",    "off 743 1 67 0",
                             "on 744 1 60 80",   "off 798 1 60 0",  "on 960 1 127 127",  "off 973 1 127 0",
                             "on 1440 1 62 1",   "off 1539 1 62 0", "on 1572 1 62 1",    "off 1671 1 62 0",
                             "on 1704 1 60 100", "off 1812 1 60 0", "on 2184 1 67 90",   "off 2255 1 67 0",
                             "on 2256 1 67 90",  "off 2327 1 67 0", "on 2328 1 67 90",   "off 2399 1 67 0",
                             "on 2400 1 60 80",  "off 2466 1 60 0", "on 2664 1 127 127", "off 2675 1 127 0",
                             "on 3144 1 62 1",   "off 3225 1 62 0", "on 3252 1 62 1",    "off 3333 1 62 0",
                             "end 3360"}},
    };
    TempFolder temp;
    for (const auto& c : cases)
    {
        Host host;
        exportPattern(host, c.swing);
        host.sequence.set("seqTempo", c.bpm);
        const auto file = temp.file("Export.mid");
        ASSERT_TRUE(host.sequence.exportMidi(file));
        auto expected = expectedHeader(c.microseconds);
        expected.addArray(c.notes);
        EXPECT_EQ(readWithMido(file), expected) << "swing " << c.swing;

        juce::MemoryBlock bytes;
        ASSERT_TRUE(file.loadFileAsData(bytes));
        // The header fields are big-endian: a length of 6, then format 1, one track and 0x03c0,
        // which is 3 x 256 + 192 = 960 ticks per quarter note.
        const juce::uint8 header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x03, 0xc0};
        ASSERT_GE(bytes.getSize(), sizeof(header));
        EXPECT_EQ(std::memcmp(bytes.getData(), header, sizeof(header)), 0);

        // An even length needs one pass even when swung.
        host.sequence.set("seqLength", 6.0f);
        ASSERT_TRUE(host.sequence.exportMidi(file));
        EXPECT_EQ(readWithMido(file).strings.getLast(), "end 1440");
    }
}

TEST(SequenceMidi, TempoFollowsTheClockInUse)
{
    TempFolder temp;
    Host host;
    const auto file = temp.file("Tempo.mid");
    // Exports afresh on each call and reads the tempo from the first event of the track, so the
    // tempo has to be written ahead of the notes. With no event it returns 0, which none of the
    // expected values equals.
    auto tempoOf = [&]
    {
        EXPECT_TRUE(host.sequence.exportMidi(file));
        juce::MidiFile midi;
        juce::FileInputStream in(file);
        EXPECT_TRUE(midi.readFrom(in));
        EXPECT_EQ(midi.getTimeFormat(), 960);
        const auto* track = midi.getTrack(0);
        return track != nullptr && track->getNumEvents() > 0
                   ? track->getEventPointer(0)->message.getTempoSecondsPerQuarterNote()
                   : 0.0;
    };
    EXPECT_NEAR(tempoOf(), 0.625, 1e-9); // the internal 96 bpm
    host.sequence.set("seqTempo", 120.0f);
    EXPECT_NEAR(tempoOf(), 0.5, 1e-9);

    // On the host clock the host's tempo as last seen counts, not the internal one.
    host.sequence.set("seqClock", 2.0f);
    // The internal tempo is 120 by now, so 0.625 s per quarter shows that the fallback is a fixed
    // 96 bpm and not the internal setting.
    EXPECT_NEAR(tempoOf(), 0.625, 1e-9); // nothing seen yet: 96
    juce::MidiBuffer buffer;
    auto info = transport(0.0, 140.0);
    // The export sees the host's tempo only through the position handed to generate, so a block
    // has to run before the new tempo counts.
    host.sequence.generate(buffer, 64, 48000.0, &info);
    // 60,000,000 / 140 is 428,571.4, and the file stores whole microseconds.
    EXPECT_NEAR(tempoOf(), 428571e-6, 1e-9);
    // The transport is stopped in this block, and a tempo that is not a number replaces the 140
    // seen before with the fallback instead of leaving it in use.
    info = transport(0.0, std::numeric_limits<double>::quiet_NaN(), false);
    host.sequence.generate(buffer, 64, 48000.0, &info);
    EXPECT_NEAR(tempoOf(), 0.625, 1e-9);
    // A tempo too slow for the meta event's 24 bits is written as the slowest one it holds.
    info = transport(0.0, 0.0, false);
    host.sequence.generate(buffer, 64, 48000.0, &info);
    // The largest 24-bit value is 16,777,215 microseconds, or 16.777215 s per quarter. Unlike a
    // tempo that is not a number, 0 bpm does not fall back to 96.
    EXPECT_NEAR(tempoOf(), 16.777215, 1e-9);
}

TEST(SequenceMidi, DragClipIsNamedByItsContent)
{
    TempFolder temp;
    const auto clips = temp.file("MIDI Clips");
    Host host;
    const auto first = host.sequence.makeDragClip(clips);
    ASSERT_TRUE(first.isNotEmpty());
    const juce::File clip(first);
    EXPECT_EQ(clip.getParentDirectory(), clips);

    juce::MemoryBlock bytes;
    ASSERT_TRUE(clip.loadFileAsData(bytes));
    // This is the 64-bit FNV-1a hash, worked out here independently of the code under test. Each
    // byte is XORed in before the multiplication, which wraps at 64 bits; swapping the two steps
    // would give other file names.
    juce::uint64 hash = 14695981039346656037ull;
    for (size_t i = 0; i < bytes.getSize(); ++i)
        hash = (hash ^ static_cast<juce::uint8>(bytes[i])) * 1099511628211ull;
    // The name before the hash is that of the factory pattern the steps match, here the default
    // pattern 0.
    EXPECT_EQ(clip.getFileName(), "Telemetry " + juce::String::toHexString(hash) + ".mid");

    // The clip is the exported pattern.
    const auto exported = temp.file("Telemetry.mid");
    ASSERT_TRUE(host.sequence.exportMidi(exported));
    juce::MemoryBlock exportedBytes;
    ASSERT_TRUE(exported.loadFileAsData(exportedBytes));
    EXPECT_EQ(bytes, exportedBytes);
    exported.deleteFile();

    // Dragging again reuses the clip; a changed step gives a new one.
    EXPECT_EQ(host.sequence.makeDragClip(clips), first);
    EXPECT_EQ(juce::File(clips).getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
    // One changed gate breaks the match, so the new clip gets the general name below and, as its
    // bytes differ, another hash.
    host.sequence.set("step1gate", 64.0f);
    const auto second = host.sequence.makeDragClip(clips);
    ASSERT_TRUE(second.isNotEmpty());
    EXPECT_NE(second, first);
    EXPECT_TRUE(juce::File(second).getFileName().startsWith("Orindel RQ58 II Pattern "));
    EXPECT_EQ(juce::File(clips).getNumberOfChildFiles(juce::File::findFilesAndDirectories), 2);

    // A foreign file under the clip's name is kept; the clip goes beside it.
    host.sequence.set("step1gate", 63.0f);
    // With the gate back at 63, the next clip would have exactly this name again. The name alone
    // must not count as proof of the content, so a file with other bytes is neither reused nor
    // overwritten.
    ASSERT_TRUE(clip.replaceWithText("not a clip"));
    const auto third = host.sequence.makeDragClip(clips);
    EXPECT_EQ(juce::File(third).getFileName(), clip.getFileNameWithoutExtension() + "(2).mid");
    EXPECT_EQ(clip.loadFileAsString(), "not a clip");
    juce::MemoryBlock thirdBytes;
    ASSERT_TRUE(juce::File(third).loadFileAsData(thirdBytes));
    EXPECT_EQ(thirdBytes, bytes);
    EXPECT_FALSE(clips.getChildFile("Clip.mid").exists());
}

// ---------------------------------------------------------------------------------------------
// The Steps page's pointer to the sounds made for patterns

// Slow means longer than four steps at the tempo and division, whatever they are.
TEST(SlowArrival, IsLongerThanFourStepsOfThePattern)
{
    struct Case
    {
        double arrival, tempo;
        int division; // index into Sequence::lengths
        bool slow;
    };
    // The limit is 4 x the step's length in quarters x 60 / tempo, and only a longer arrival
    // counts as slow: 0.5 s at 120 bpm on sixteenths is exactly the limit and is not slow. At 240
    // bpm on 1/32 the limit is 4 x 0.125 x 0.25 = 0.125 s, so 1 s is slow.
    for (const auto& c : {Case{0.015, 96.0, 2, false}, // the quickest arrival on the default sixteenths
                          Case{0.5, 120.0, 2, false}, Case{0.501, 120.0, 2, true}, // 4 x 0.125 s
                          Case{3.9, 60.0, 0, false}, Case{4.1, 60.0, 0, true},     // 4 x 1 s quarters
                          Case{1.0, 240.0, 3, true}, Case{7.9, 30.0, 0, false},
                          Case{2.0, 90.0, 4, true}}) // triplet eighths, 4 x 0.222 s
        EXPECT_EQ(SequencePanel::arrivesSlowly(c.arrival, c.tempo, c.division), c.slow)
            << c.arrival << " s at " << c.tempo << " bpm, division " << c.division;
}

// A fresh instance plays sound 0 on the default pattern: a case for the hint. The family it
// names is not: every one of its sounds speaks within the default pattern's steps.
TEST(SlowArrival, HoldsForTheFreshInstanceAndNotForTheFamilyTheHintNames)
{
    NimbraProcessor processor;
    // Reads the live value on each call, so `slow` follows whatever sound was loaded last.
    const auto value = [&](const char* id) { return processor.tree.getRawParameterValue(id)->load(); };
    const auto slow = [&]
    {
        return SequencePanel::arrivesSlowly(value("rise"), value("seqTempo"),
                                            static_cast<int>(value("seqDivision")));
    };
    // At the default 96 bpm and sixteenths the limit is 4 x 0.15625 = 0.625 s, so the first
    // sound's `rise` must be longer than that.
    EXPECT_TRUE(slow());
    EXPECT_TRUE(
        SequencePanel::slowArrivalHint().contains("\"" + juce::String(nimbra::patternReadyFamily) + "\""));
    // Counts the sounds found, as a family name that no sound carries would otherwise let the loop
    // pass without checking one.
    int named = 0;
    for (std::size_t i = 0; i < nimbra::bank().size(); ++i)
        if (juce::String(nimbra::bank()[i].family) == nimbra::patternReadyFamily)
        {
            ++named;
            ASSERT_TRUE(processor.factory(static_cast<int>(i)));
            EXPECT_FALSE(slow()) << nimbra::bank()[i].name << ": arrival " << value("rise") << " s";
        }
    EXPECT_GT(named, 0);
}
