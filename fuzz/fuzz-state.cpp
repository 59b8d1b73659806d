// Session chunks and sound files from anywhere: the readers must refuse or accept, never
// crash, and a refusal must leave the processor as it was.
#include "Processor.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static juce::ScopedJuceInitialiser_GUI framework;
    static NimbraProcessor processor;
    static const juce::String initial = processor.snapshot().toXmlString();

    const auto before = processor.snapshot().toXmlString();
    const bool sound = processor.readPatchData(data, size, "fuzzed");
    if (!sound && processor.snapshot().toXmlString() != before)
        std::abort();
    processor.setStateInformation(data, static_cast<int>(std::min<std::size_t>(size, 1u << 30)));
    // Start the next input from the same place, so refusals can be compared.
    juce::MemoryBlock chunk;
    if (auto xml = juce::parseXML(initial))
        juce::AudioProcessor::copyXmlToBinary(*xml, chunk);
    processor.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    return 0;
}
