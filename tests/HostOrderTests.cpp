// The parameter list as hosts address it. Saved projects and automation refer to a parameter by
// its place in the order and, in VST3, by the hash of its identifier, so both are pinned in
// data/host/parameters.txt, written from release 5.2.0 before the parameters had groups, and must
// never change. The groups sit around that order.

#include "Processor.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
juce::String groupPath(const juce::AudioProcessor& processor, juce::AudioProcessorParameter* parameter)
{
    juce::StringArray names;
    for (const auto* group : processor.getParameterTree().getGroupsForParameter(parameter))
        names.add(group->getName());
    return names.joinIntoString("|");
}

TEST(HostOrder, OrderAndVst3IdentifiersAreAsEver)
{
    const auto pinned = juce::StringArray::fromLines(
        juce::File(NIMBRA_TEST_DATA).getChildFile("host/parameters.txt").loadFileAsString().trimEnd());
    NimbraProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ(pinned.size(), parameters.size());
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter&>(*parameters[i]).paramID;
        // The framework's VST3 layer hashes the identifier into the 31 bits VST3 leaves to plug-ins.
        const auto vst3 = static_cast<juce::uint32>(id.hashCode()) & 0x7fffffffu;
        EXPECT_EQ(juce::String(i) + "\t" + id + "\t" + juce::String(vst3), pinned[i]);
    }
}

TEST(HostOrder, EveryParameterSitsInItsGroup)
{
    const std::map<juce::String, juce::String> cases{
        {"foundation", "Sound|Layers"},
        {"cloud", "Sound|Layers"},
        {"rise", "Sound|Motion"},
        {"wander", "Sound|Motion"},
        {"echo", "Sound|Space: Stereo echo, Diffuse space"},
        {"width", "Sound|Space: Stereo echo, Diffuse space"},
        {"master", "Sound|Output"},
        {"roomMix", "Sound|Space: Reverb, Chorus"},
        {"flangerFeedback", "Sound|Space: Saturation, Flanger"},
        {"playMode", "Harmony"},
        {"chordGap8", "Harmony"},
        {"padShape8", "Harmony"},
        {"seqClock", "Sequence"},
        {"seqSwing", "Sequence"},
        {"step1pitch", "Sequence|Step 1"},
        {"step32repeats", "Sequence|Step 32"},
        {"step7octave", "Sequence|Step octaves"},
        {"echoSync", "Sound: echo clock and orbit"},
        {"orbitDepth", "Sound: echo clock and orbit"},
    };
    NimbraProcessor processor;
    size_t checked = 0;
    for (auto* parameter : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter&>(*parameter).paramID;
        const auto path = groupPath(processor, parameter);
        EXPECT_TRUE(path.isNotEmpty()) << id;
        if (const auto found = cases.find(id); found != cases.end())
        {
            EXPECT_EQ(path, found->second) << id;
            ++checked;
        }
    }
    EXPECT_EQ(checked, cases.size());

    // VST3 makes a unit of each group, identified by a hash of the group's identifier.
    std::set<juce::String> ids;
    const auto groups = processor.getParameterTree().getSubgroups(true);
    for (const auto* group : groups)
        ids.insert(group->getID());
    EXPECT_EQ(ids.size(), static_cast<size_t>(groups.size()));
}
} // namespace
