#pragma once

// Session chunks as a host keeps them: saved from one processor, opened in another, and edited
// as XML on the way.

#include "Processor.h"

#include <functional>

namespace nimbra::test
{
inline juce::MemoryBlock sessionOf(NimbraProcessor& processor)
{
    juce::MemoryBlock chunk;
    processor.getStateInformation(chunk);
    return chunk;
}

inline void open(NimbraProcessor& processor, const juce::MemoryBlock& chunk)
{
    processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
}

// The session with its XML changed by `change`.
inline juce::MemoryBlock changedSession(const juce::MemoryBlock& chunk,
                                        const std::function<void(juce::XmlElement&)>& change)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), static_cast<int>(chunk.getSize()));
    change(*xml);
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary(*xml, changed);
    return changed;
}
} // namespace nimbra::test
