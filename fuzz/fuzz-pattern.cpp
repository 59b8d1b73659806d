// Pattern files from anywhere: parsed, refused or accepted, never a crash.
#include "Sequencer.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nimbra::SequenceRules::Document document;
    nimbra::SequenceRules::parse(data, size, document);
    return 0;
}
