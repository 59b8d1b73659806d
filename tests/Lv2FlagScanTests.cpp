// The LV2 wrapper's parameter change scan (Source/lv2/framework) against a plain model: every
// parameter whose flags were set comes out once, in order, with all the flags set for it, and
// the next scan finds nothing.

#include <juce_audio_processors/juce_audio_processors.h>

#include "lv2/framework/juce_audio_processors/utilities/juce_FlagCache.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>
#include <vector>

namespace
{
using Changes = std::vector<std::pair<size_t, uint32_t>>;

Changes scan(juce::FlagCache<3>& cache)
{
    Changes changes;
    cache.ifSet([&](size_t index, uint32_t bits) { changes.emplace_back(index, bits); });
    return changes;
}
} // namespace

// Sizes around the word of eight parameters and the look at four words, up to the plug-in's 242.
TEST(Lv2FlagScan, ReportsEverySetParameterOnceInOrderWithItsFlags)
{
    std::mt19937 random(7);
    for (const size_t size :
         {size_t{1}, size_t{8}, size_t{9}, size_t{33}, size_t{64}, size_t{241}, size_t{242}})
    {
        juce::FlagCache<3> cache(size);
        EXPECT_TRUE(scan(cache).empty()) << size;
        for (int trial = 0; trial < 200; ++trial)
        {
            std::map<size_t, uint32_t> expected;
            const auto sets = std::uniform_int_distribution<size_t>(1, 12)(random);
            for (size_t i = 0; i < sets; ++i)
            {
                // The last parameter, the first and any other, each with one to all three flags.
                const auto pick = std::uniform_int_distribution<size_t>(0, size + 1)(random);
                const auto index = pick >= size ? (pick == size ? size - 1 : 0) : pick;
                const auto bits = std::uniform_int_distribution<uint32_t>(1, 7)(random);
                cache.set(index, bits);
                expected[index] |= bits;
            }
            const Changes wanted(expected.begin(), expected.end());
            EXPECT_EQ(scan(cache), wanted) << size << " trial " << trial;
            EXPECT_TRUE(scan(cache).empty()) << size << " trial " << trial;
        }

        for (size_t index = 0; index < size; ++index)
            cache.set(index, 7);
        const auto all = scan(cache);
        ASSERT_EQ(all.size(), size);
        for (size_t index = 0; index < size; ++index)
            EXPECT_EQ(all[index], std::make_pair(index, uint32_t{7}));
    }
}
