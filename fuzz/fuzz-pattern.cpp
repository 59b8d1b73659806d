// Pattern files from anywhere: parsed, refused or accepted, never a crash.
#include "Sequence.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static juce::ScopedJuceInitialiser_GUI framework;
    nimbra::Sequence::Document document;
    nimbra::Sequence::parse(data, size, document);
    return 0;
}
