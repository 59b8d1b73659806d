/*
 * Pins what a host can observe of the processor without playing audio: parameter order and ranges,
 * legal engine values, echo times, display texts, bus layouts and tail length. Saved sessions and
 * automation depend on parameter ids and their order, so the numbers here are a contract and a
 * change to them is a change for users. Each case builds its own processor or calls a free
 * function, so they share no state and run in any order. The helpers list the ids in host order
 * and set a parameter by its plain value.
 */
#include "Processor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Parameters come in the order the host sees them; one that carries no id would be skipped, which
// then shows in the count.
juce::StringArray parameterIds(NimbraProcessor& processor)
{
    juce::StringArray ids;
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
            ids.add(withId->getParameterID());
    return ids;
}

// Returns void because ASSERT_NE needs it. A failed assert leaves only this helper, and the
// calling test carries on.
void setPlain(NimbraProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.tree.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}
} // namespace

TEST(ParameterLayout, RegistersEveryParameterInHostOrder)
{
    NimbraProcessor processor;
    const auto ids = parameterIds(processor);
    // 41 sound rows, 33 more, 6 sequencer settings, 32 x 4 step fields, 32 octaves and 2 late
    // additions: 41 + 33 + 6 + 128 + 32 + 2 = 242.
    ASSERT_EQ(ids.size(), 242);
    EXPECT_EQ(ids[0], "foundation");
    EXPECT_EQ(ids[40], "flangerFeedback");
    EXPECT_EQ(ids[41], "playMode");
    const int sequenceStart = ids.indexOf("seqClock");
    // indexOf gives -1 for a missing id, so this must hold before the offsets below mean anything.
    ASSERT_EQ(sequenceStart, 41 + 33);
    const juce::StringArray wide{"seqClock", "seqTempo", "seqDivision", "seqLength", "seqRoot", "seqSwing"};
    for (int i = 0; i < wide.size(); ++i)
        EXPECT_EQ(ids[sequenceStart + i], wide[i]);
    const juce::StringArray fields{"pitch", "velocity", "gate", "repeats"};
    for (int step = 0; step < 32; ++step)
    {
        // The four fields of a step lie side by side: step 2's pitch is at 74 + 6 + 1 * 4 = 84.
        for (int field = 0; field < 4; ++field)
            EXPECT_EQ(ids[sequenceStart + 6 + step * 4 + field],
                      "step" + juce::String(step + 1) + fields[field]);
        // Octaves are not the fifth field of a step but a block of their own after all 128 fields,
        // from index 208.
        EXPECT_EQ(ids[sequenceStart + 6 + 128 + step], "step" + juce::String(step + 1) + "octave");
    }
    EXPECT_EQ(ids[240], "echoSync");
    EXPECT_EQ(ids[241], "orbitDepth");
}

TEST(ParameterLayout, SoundParametersFollowTheTable)
{
    NimbraProcessor processor;
    for (const auto& spec : nimbra::specs)
    {
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*>(processor.tree.getParameter(spec.id));
        ASSERT_NE(parameter, nullptr) << spec.id;
        EXPECT_EQ(parameter->getName(100), spec.name);
        EXPECT_EQ(parameter->getLabel(), spec.unit);
        EXPECT_EQ(parameter->range.start, spec.min);
        EXPECT_EQ(parameter->range.end, spec.max);
        EXPECT_EQ(parameter->range.interval, spec.interval);
        EXPECT_EQ(parameter->range.skew, spec.skew);
        // AudioParameterFloat keeps getDefaultValue private, while the base class has it public,
        // hence the reference to the base.
        const auto& base = static_cast<juce::AudioProcessorParameter&>(*parameter);
        // The default is normalised, so it goes back through the range, and the comparison allows
        // for the rounding of that trip.
        EXPECT_FLOAT_EQ(parameter->convertFrom0to1(base.getDefaultValue()), spec.defaultValue) << spec.id;
        // The hint orders parameters for Audio Unit hosts; a later addition carries a higher one
        // so that the earlier ones keep their places.
        const int hint = juce::String(spec.id) == "orbitDepth" ? 4 : 1;
        EXPECT_EQ(parameter->getVersionHint(), hint) << spec.id;
    }
    auto* clock = dynamic_cast<juce::AudioParameterChoice*>(processor.tree.getParameter("echoSync"));
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->getName(100), "Echo clock division");
    EXPECT_EQ(clock->choices.size(), 18);
    EXPECT_EQ(clock->choices[10], "1/8 D");
    EXPECT_EQ(clock->getIndex(), 0);
    EXPECT_EQ(clock->getVersionHint(), 3);
}

TEST(ParameterLayout, ReadValuesKeepsTableOrderAndRejectsNonFiniteValues)
{
    NimbraProcessor processor;
    setPlain(processor, "orbitDepth", 37.0f);
    setPlain(processor, "cutoff", 5000.0f);
    auto values = processor.readValues();
    EXPECT_FLOAT_EQ(values[nimbra::row::orbitDepth], 37.0f);
    EXPECT_FLOAT_EQ(values[nimbra::row::cutoff], 5000.0f);

    // A host may hand over any normalised value; the engine must still see a legal one.
    processor.tree.getParameter("cutoff")->setValue(std::nanf(""));
    // setValue takes a normalised 0 to 1, so 7 is far outside; together with the NaN above it
    // covers both kinds of illegal input.
    processor.tree.getParameter("drift")->setValue(7.0f);
    values = processor.readValues();
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        EXPECT_TRUE(std::isfinite(values[i])) << i;
        EXPECT_GE(values[i], nimbra::specs[i].min) << i;
        EXPECT_LE(values[i], nimbra::specs[i].max) << i;
    }
}

TEST(EchoClock, ConvertsDivisionsAtATempo)
{
    struct Case
    {
        int division;
        double bpm, ms;
    };
    // At 120 bpm a beat is 500 ms, which is division 11; division 8 is half a beat, 625 / 2 =
    // 312.5 ms at 96 bpm. Division 17 stops at 12000 ms at both 16 and 10 bpm. Indices outside 0
    // to 17 must not read past the table: -3 gives 0 ms and 40 gives 2000 ms.
    for (const auto& c :
         {Case{11, 120.0, 500.0}, Case{17, 10.0, 12000.0}, Case{1, 999.0, 60000.0 / 12.0 / 999.0},
          Case{17, 16.0, 12000.0}, Case{8, 96.0, 312.5}, Case{-3, 120.0, 0.0}, Case{40, 120.0, 2000.0}})
        EXPECT_NEAR(nimbra::echoClock::clockedMs(c.division, c.bpm), c.ms, 1e-9)
            << c.division << " " << c.bpm;
    // NaN fails every comparison, so a tempo that is not a number needs its own check for a finite
    // result.
    EXPECT_EQ(nimbra::echoClock::clockedMs(11, std::nan("")), 1.0);
}

TEST(DisplayText, FollowsTheDecimalRules)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // Decimals depend on the row and on the size of the value: rise shows three at 0.05, two at
    // 0.5 and one at 3.8. foundation drops a zero decimal but keeps 34.5, while orbitDepth rounds
    // 12.5 to 13.
    for (const auto& c :
         {Case{"foundation", 34.0f, "34 %"}, Case{"foundation", 34.5f, "34.5 %"},
          Case{"rise", 0.05f, "0.050 s"}, Case{"rise", 0.5f, "0.50 s"}, Case{"rise", 3.8f, "3.8 s"},
          Case{"cutoff", 2200.0f, "2200 Hz"}, Case{"chorusRate", 0.32f, "0.320 Hz"},
          Case{"haloTune", 2.0f, "2.00 x"}, Case{"sweep", -1.5f, "-1.50 oct"},
          Case{"satTone", 6800.0f, "6800 Hz"}, Case{"orbitDepth", 12.5f, "13 %"},
          Case{"detune", 8.0f, "8.0 ct"}, Case{"echoTime", 530.0f, "530 ms"}, Case{"bloom", 0.02f, "0.020 s"},
          Case{"master", -6.0f, "-6.0 dB"}})
    {
        EXPECT_EQ(nimbra::displayText(nimbra::rowOf(c.id), c.value), c.text) << c.id << " " << c.value;
    }
}

TEST(Processor, AnswersTheHostsFixedQuestions)
{
    NimbraProcessor processor;
    EXPECT_EQ(processor.getName(), "Orindel RQ58 II");
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getProgramName(0), "Session");
    // An index past the single program still gets its name.
    EXPECT_EQ(processor.getProgramName(5), "Session");
    EXPECT_EQ(processor.getTotalNumInputChannels(), 0);
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
}

TEST(Processor, AcceptsMonoAndStereoOutputsOnly)
{
    NimbraProcessor processor;
    using Set = juce::AudioChannelSet;
    // A disabled input adds no bus at all, which matches a processor that has no input bus.
    const auto layoutOf = [](Set input, Set output)
    {
        juce::AudioProcessor::BusesLayout layout;
        if (!input.isDisabled())
            layout.inputBuses.add(input);
        layout.outputBuses.add(output);
        return layout;
    };
    EXPECT_TRUE(processor.checkBusesLayoutSupported(layoutOf(Set::disabled(), Set::stereo())));
    EXPECT_TRUE(processor.checkBusesLayoutSupported(layoutOf(Set::disabled(), Set::mono())));
    EXPECT_FALSE(processor.checkBusesLayoutSupported(layoutOf(Set::mono(), Set::stereo())));
    EXPECT_FALSE(processor.checkBusesLayoutSupported(layoutOf(Set::stereo(), Set::stereo())));
    EXPECT_FALSE(processor.checkBusesLayoutSupported(layoutOf(Set::disabled(), Set::create5point1())));
}

TEST(Processor, TailFollowsTheEchoClock)
{
    NimbraProcessor processor;
    EXPECT_EQ(processor.getTailLengthSeconds(), 150.0);
    setPlain(processor, "echoSync", 17.0f);
    // The tempo is stored directly, since no block is played that could bring one from a host.
    // Division 17 gives 12 s echoes at 16 bpm and needs the longer tail; at 120 bpm the tail is
    // back at the 150 s it has with the clock off.
    processor.tempo.store(16.0);
    EXPECT_DOUBLE_EQ(processor.getTailLengthSeconds(), 900.0);
    processor.tempo.store(120.0);
    EXPECT_DOUBLE_EQ(processor.getTailLengthSeconds(), 150.0);
}
