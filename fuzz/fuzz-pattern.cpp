// Pattern files from anywhere: parsed, refused or accepted, never a crash.
#include "Sequence.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static auto* framework = new juce::ScopedJuceInitialiser_GUI; // never destroyed, as the fuzzer exits
    juce::ignoreUnused(framework);
    nimbra::Sequence::Document document;
    nimbra::Sequence::parse(data, size, document);
    return 0;
}
