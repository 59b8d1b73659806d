#include "Sequence.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

using nimbra::Sequence;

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
    std::vector<int> changedIndices;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        ++changed;
        changedIndices.push_back(index);
    }
    void audioProcessorChanged(juce::AudioProcessor*,
                               const juce::AudioProcessorListener::ChangeDetails&) override
    {
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begun; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ended; }
};

class Host : public juce::AudioProcessor
{
public:
    Host() : tree(*this, nullptr, "MirrowenNimbra", makeLayout()), sequence(tree) { addListener(&listener); }
    ~Host() override { removeListener(&listener); }

    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{"echoSync", 3},
                                                                "Echo clock division",
                                                                juce::StringArray{"Free", "1/8", "1/4"}, 0));
        Sequence::layout(layout);
        return layout;
    }

    float get(const juce::String& id) const { return tree.getRawParameterValue(id)->load(); }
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

    const juce::String getName() const override { return "Host"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Parameters

TEST(SequenceLayout, DeclaresTheParametersInHostOrder)
{
    Host host;
    const auto& parameters = host.getParameters();
    ASSERT_EQ(parameters.size(), 1 + Sequence::numParameters);

    std::vector<juce::String> expected{"seqClock",  "seqTempo", "seqDivision",
                                       "seqLength", "seqRoot",  "seqSwing"};
    for (int step = 1; step <= 32; ++step)
        for (const char* field : {"pitch", "velocity", "gate", "repeats"})
            expected.push_back("step" + juce::String(step) + field);
    for (int step = 1; step <= 32; ++step)
        expected.push_back("step" + juce::String(step) + "octave");

    for (size_t i = 0; i < expected.size(); ++i)
    {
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
        EXPECT_FLOAT_EQ(range.interval, row.interval) << row.id;
        EXPECT_FLOAT_EQ(host.get(row.id), row.defaultValue) << row.id;
    }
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
    EXPECT_EQ(host.sequence.match(), 0);
}

TEST(SequenceLayout, IdentifiersNameTheStepAndField)
{
    EXPECT_EQ(Sequence::id(0, 0), "step1pitch");
    EXPECT_EQ(Sequence::id(31, 4), "step32octave");
    EXPECT_EQ(Sequence::id(8, 1), "step9velocity");
    EXPECT_EQ(Sequence::id(20, 2), "step21gate");
    EXPECT_EQ(Sequence::id(4, 3), "step5repeats");
    EXPECT_EQ(Sequence::divisions().size(), static_cast<int>(Sequence::lengths.size()));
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
            EXPECT_TRUE(s.repeats == 1 || s.repeats == 2);
        }
        EXPECT_EQ(notes, row.notes) << row.name;
        EXPECT_EQ(doubled, row.doubled) << row.name;
        names.insert(pattern.name);
    }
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
            host.sequence.set(id, before == 99.0f ? 98.0f : before + 1.0f);
            EXPECT_EQ(host.sequence.match(), -1) << pattern.name << " step " << step;
            host.sequence.set(id, before);
            EXPECT_EQ(host.sequence.match(), i);
        }
        host.sequence.set("seqTempo", 200.0f);
        host.sequence.set("seqClock", 2.0f);
        EXPECT_EQ(host.sequence.match(), i);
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
    ASSERT_NE(slot, 0);
    host.listener.changed = 0;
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
    EXPECT_EQ(host.listener.begun, 4 + 160);
    EXPECT_EQ(host.listener.ended, host.listener.begun);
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
    host.sequence.set("noSuchParameter", 1.0f);
    host.sequence.set("seqTempo", std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(host.listener.begun, 0);
    EXPECT_FLOAT_EQ(host.get("seqTempo"), 96.0f);
    host.sequence.set("seqTempo", 1000.0f); // clamped into the range
    EXPECT_FLOAT_EQ(host.get("seqTempo"), 240.0f);
}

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

    bool operator==(const Event& other) const
    {
        return on == other.on && note == other.note && velocity == other.velocity && sample == other.sample;
    }
};

std::ostream& operator<<(std::ostream& out, const Event& e)
{
    return out << (e.on ? "on " : "off ") << e.note << "/" << e.velocity << " @" << e.sample;
}

constexpr double rate = 48000.0;

// Renders `total` samples in blocks of `blockSize` and returns every event with its absolute
// sample position; the host position, when given, follows the rendered time.
struct Renderer
{
    explicit Renderer(Sequence& s) : sequence(s) { buffer.ensureSize(32768); }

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

    void block(int n, const juce::AudioPlayHead::PositionInfo* position, std::vector<Event>& events)
    {
        sequence.generate(buffer, n, rate, position);
        for (const auto metadata : buffer)
        {
            const auto m = metadata.getMessage();
            EXPECT_GE(metadata.samplePosition, 0);
            EXPECT_LT(metadata.samplePosition, n);
            EXPECT_EQ(m.getChannel(), 1);
            if (m.isNoteOn() || m.isNoteOff())
                events.push_back({m.isNoteOn(), m.getNoteNumber(), m.isNoteOn() ? m.getVelocity() : 0,
                                  elapsed + metadata.samplePosition});
        }
        elapsed += n;
    }

    Sequence& sequence;
    juce::MidiBuffer buffer;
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

// Every step a note: pitch 0, velocity 100, the given gate, one repeat.
void steadyPattern(Host& host, int length, int division, int swing, int gate)
{
    host.sequence.set("seqLength", static_cast<float>(length));
    host.sequence.set("seqDivision", static_cast<float>(division));
    host.sequence.set("seqSwing", static_cast<float>(swing));
    host.sequence.set("seqRoot", 60.0f);
    for (int step = 0; step < 32; ++step)
    {
        host.sequence.set(Sequence::id(step, 0), 0.0f);
        host.sequence.set(Sequence::id(step, 1), 100.0f);
        host.sequence.set(Sequence::id(step, 2), static_cast<float>(gate));
        host.sequence.set(Sequence::id(step, 3), 1.0f);
        host.sequence.set(Sequence::id(step, 4), 0.0f);
    }
}

} // namespace

TEST(SequencePlayback, InternalClockHitsTheGridFromTheStart)
{
    Host host;
    steadyPattern(host, 16, 2, 0, 50);
    host.sequence.set("seqTempo", 120.0f);
    host.sequence.set("seqClock", 1.0f);
    Renderer renderer(host.sequence);
    const auto events = renderer.run(30000, 512);
    EXPECT_EQ(onsets(events), (std::vector<long long>{0, 6000, 12000, 18000, 24000}));
}
