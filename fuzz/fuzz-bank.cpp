// Chord-bank files from anywhere: parsed, refused or accepted, never a crash.
#include "HarmonyRules.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (const auto bank = nimbra::HarmonyRules::parseBank(data, size))
        (void)bank;
    return 0;
}
