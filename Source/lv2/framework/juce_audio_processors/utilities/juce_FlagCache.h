// The LV2 wrapper's include path finds this file before the framework's own, which it includes
// unchanged and then gives one faster scan.
//
// After every block the wrapper asks its parameter flag cache (three flags per parameter) which
// parameters changed, and the framework's scan shifts and tests the flags of every parameter in
// turn: about 3 000 instructions a block whether anything changed or not, a tenth of the whole
// instrument's cost at 32-sample blocks. This scan passes over clear words four at a time and
// visits only the parameters whose flags are set: the same parameters in the same order with the
// same flags, each word cleared as it is read, as before.

#pragma once
// Read as a framework header: #include_next is a GCC extension, which -Wpedantic reports.
#pragma GCC system_header

#include_next <juce_audio_processors/utilities/juce_FlagCache.h>

namespace juce
{

template <>
template <typename Callback>
void FlagCache<3>::ifSet(Callback&& callback)
{
    auto* const words = flags.data();
    const auto count = flags.size();

    const auto scanWord = [&](size_t flagIndex)
    {
        // A flag set after this look is read by the next scan, as if it had been set after the exchange.
        if (words[flagIndex].load(std::memory_order_relaxed) == 0)
            return;

        auto pending = words[flagIndex].exchange(0, std::memory_order_acq_rel);

        while (pending != 0)
        {
            const auto group = (size_t)__builtin_ctz(pending) / bitsPerFlagGroup;
            const auto masked = moveFromGroupPosition(pending, group);

            if (masked != 0)
                callback((flagIndex * groupsPerWord) + group, masked);

            pending &= ~(((FlagType{1} << bitsPerFlagGroup) - 1) << (group * bitsPerFlagGroup));
        }
    };

    // In most blocks every word is clear: four are looked at together.
    size_t flagIndex = 0;

    for (; flagIndex + 4 <= count; flagIndex += 4)
        if ((words[flagIndex].load(std::memory_order_relaxed) |
             words[flagIndex + 1].load(std::memory_order_relaxed) |
             words[flagIndex + 2].load(std::memory_order_relaxed) |
             words[flagIndex + 3].load(std::memory_order_relaxed)) != 0)
            for (auto word = flagIndex; word < flagIndex + 4; ++word)
                scanWord(word);

    for (; flagIndex < count; ++flagIndex)
        scanWord(flagIndex);
}

} // namespace juce
