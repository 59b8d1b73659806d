#include "Theory.h"

#include <array>

namespace discovery
{

bool KeySet::has(int key) const
{
    if (key < 0 || key > 127)
        return false;
    const std::uint64_t word = key < 64 ? lo : hi;
    return ((word >> (key & 63)) & 1u) != 0;
}

void KeySet::set(int key, bool on)
{
    if (key < 0 || key > 127)
        return;
    std::uint64_t& word = key < 64 ? lo : hi;
    const std::uint64_t bit = std::uint64_t{1} << (key & 63);
    word = on ? (word | bit) : (word & ~bit);
}

int KeySet::lowest() const
{
    return above(-1);
}

int KeySet::above(int key) const
{
    const int from = key < 0 ? 0 : key + 1;
    if (from > 127)
        return -1;
    if (from < 64)
    {
        const std::uint64_t rest = lo & (~std::uint64_t{0} << from);
        if (rest != 0)
            return __builtin_ctzll(rest);
        return hi != 0 ? 64 + __builtin_ctzll(hi) : -1;
    }
    const std::uint64_t rest = hi & (~std::uint64_t{0} << (from - 64));
    return rest != 0 ? 64 + __builtin_ctzll(rest) : -1;
}

int KeySet::size() const
{
    return __builtin_popcountll(lo) + __builtin_popcountll(hi);
}

int pitchClass(int key)
{
    const int p = key % 12;
    return p < 0 ? p + 12 : p;
}

Mask rotate(Mask mask, int semitones)
{
    const int t = pitchClass(semitones);
    const unsigned m = mask & 0xFFFu;
    return static_cast<Mask>(((m << t) | (m >> (12 - t))) & 0xFFFu);
}

std::string basicName(int pitch, Spelling spelling)
{
    static constexpr std::array<const char*, 12> sharps{"C", "C\u266F", "D", "D\u266F", "E", "F",
                                                        "F\u266F", "G", "G\u266F", "A", "A\u266F", "B"};
    static constexpr std::array<const char*, 12> flats{"C", "D\u266D", "D", "E\u266D", "E", "F",
                                                       "G\u266D", "G", "A\u266D", "A", "B\u266D", "B"};
    const auto& table = spelling == Spelling::flats ? flats : sharps;
    return table[static_cast<std::size_t>(pitchClass(pitch))];
}

} // namespace discovery
