// Scale and keyboard-mapping texts from anywhere: refused with one line, or read into a table whose
// keys are each silent or within hearing; never a crash.
#include "Tuning.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A NUL, which neither file may hold, splits the input into the scale and the mapping.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    const auto scale = input.substr(0, split);
    const auto mapping = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    const auto read = nimbra::Tuning::fromText(scale, mapping);
    if (read.value.has_value() != read.error.empty() || read.error.find('\n') != std::string::npos)
        std::abort();
    if (read.value)
        for (const float hz : read.value->frequencies())
            if (!(hz == 0.0f || (hz >= nimbra::Tuning::lowestHz && hz <= nimbra::Tuning::highestHz)))
                std::abort();
    return 0;
}
