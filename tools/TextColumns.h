#pragma once

// Columns of text on a terminal line up by the cells a text takes there, not by its bytes
// (UTF-8) or its code points: a combining mark takes none, an East Asian wide character two.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <utility>

namespace corvane
{
inline int cellsOf(juce::juce_wchar c)
{
    using Range = std::pair<juce::juce_wchar, juce::juce_wchar>;
    static constexpr std::array<Range, 6> none{{{0x0300, 0x036F}, // combining diacritical marks
                                                {0x1AB0, 0x1AFF},
                                                {0x1DC0, 0x1DFF},
                                                {0x200B, 0x200F}, // zero-width spaces, joiners, marks
                                                {0x20D0, 0x20FF},
                                                {0xFE20, 0xFE2F}}};
    static constexpr std::array<Range, 9> two{{{0x1100, 0x115F}, // Hangul jamo
                                               {0x2E80, 0x303E}, // CJK radicals to punctuation
                                               {0x3041, 0xA4CF}, // kana to Yi
                                               {0xAC00, 0xD7A3}, // Hangul syllables
                                               {0xF900, 0xFAFF},
                                               {0xFE30, 0xFE4F},
                                               {0xFF00, 0xFF60},   // full-width forms
                                               {0x1F300, 0x1F64F}, // pictographs, emoticons
                                               {0x20000, 0x3FFFD}}};
    const auto within = [c](const Range& r) { return c >= r.first && c <= r.second; };
    if (std::any_of(none.begin(), none.end(), within))
        return 0;
    return std::any_of(two.begin(), two.end(), within) ? 2 : 1;
}

inline int displayWidth(const juce::String& text)
{
    int cells = 0;
    for (auto t = text.getCharPointer(); !t.isEmpty();)
        cells += cellsOf(t.getAndAdvance());
    return cells;
}

// `text` followed by spaces up to `width` cells; a wider text is left whole.
inline juce::String padded(const juce::String& text, int width)
{
    return text + juce::String::repeatedString(" ", std::max(0, width - displayWidth(text)));
}
} // namespace corvane
