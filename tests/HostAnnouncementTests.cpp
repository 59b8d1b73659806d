// What a host's generic view learns of the running values: the plug-in wrappers listen to the
// processor and pass on every value they hear of, so each value the processor sets must be heard.

#include "Processor.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace
{
// A processor made for one wrapper, listened to as the wrappers do from after its construction,
// and prepared.
struct Wrapped : juce::AudioProcessorListener
{
    explicit Wrapped(juce::AudioProcessor::WrapperType type)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(type);
        processor = std::make_unique<NimbraProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        processor->addListener(this);
        processor->prepareToPlay(48000.0, 512);
    }
    ~Wrapped() override { processor->removeListener(this); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        heard[index] = value;
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    // The host shows the described default until it hears of a value.
    void expectShownValuesRunning() const
    {
        for (auto* parameter : processor->getParameters())
        {
            const auto since = heard.find(parameter->getParameterIndex());
            const float shown = since != heard.end() ? since->second : parameter->getDefaultValue();
            EXPECT_FLOAT_EQ(shown, parameter->getValue()) << parameter->getName(64);
        }
    }

    std::unique_ptr<NimbraProcessor> processor;
    std::map<int, float> heard;
};

// Only what differs from the description is heard: the host shows the rest rightly already.
TEST(HostAnnouncements, AnLv2HostHearsTheFirstSoundWhenThePluginIsPrepared)
{
    Wrapped lv2(juce::AudioProcessor::wrapperType_LV2);
    EXPECT_FALSE(lv2.heard.empty());
    for (const auto& [index, value] : lv2.heard)
        EXPECT_NE(value, lv2.processor->getParameters()[index]->getDefaultValue()) << index;
    lv2.expectShownValuesRunning();
}

// The VST3 host reads the values itself when it loads the plug-in; announcing them would mark a
// project as changed.
TEST(HostAnnouncements, OtherHostsHearNothingWhenThePluginIsPrepared)
{
    Wrapped vst3(juce::AudioProcessor::wrapperType_VST3);
    EXPECT_TRUE(vst3.heard.empty());
}

TEST(HostAnnouncements, AnAppliedSoundAndARestoredSessionAreHeard)
{
    NimbraProcessor saved;
    saved.factory(7);
    juce::MemoryBlock chunk;
    saved.getStateInformation(chunk);

    Wrapped lv2(juce::AudioProcessor::wrapperType_LV2);
    for (const bool restore : {false, true})
    {
        const auto shown = lv2.heard;
        lv2.heard.clear();
        if (restore)
            lv2.processor->setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
        else
            ASSERT_TRUE(lv2.processor->factory(5));
        EXPECT_FALSE(lv2.heard.empty());
        lv2.heard.insert(shown.begin(), shown.end()); // what was heard before still shows
        lv2.expectShownValuesRunning();
    }
}
} // namespace
