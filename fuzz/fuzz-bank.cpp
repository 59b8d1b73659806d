// Chord-bank files from anywhere: parsed, refused or accepted, never a crash.
#include "Harmony.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static juce::ScopedJuceInitialiser_GUI framework;
    if (const auto bank = nimbra::Harmony::parseBank(data, size))
        (void) bank;
    return 0;
}
