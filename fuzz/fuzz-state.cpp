// Session chunks and sound files from anywhere: the readers must refuse or accept, never
// crash, and a refusal must leave the processor as it was.
#include "Processor.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Process-lifetime objects, never destroyed: the fuzzer exits without unwinding them.
    static auto* framework = new juce::ScopedJuceInitialiser_GUI;
    static auto& processor = *new NimbraProcessor;
    static const juce::String initial = processor.snapshot().toXmlString();
    juce::ignoreUnused(framework);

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
