// The engine's exp2f and expf for eight floats at once against the C library's, bit for bit,
// with the floating-point environment the library runs in and the one the engine renders in.

#include "EngineExp.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

using namespace nimbra;

namespace
{
struct Mismatch
{
    std::uint64_t count = 0;
    std::uint32_t first = 0;
};

struct Mismatches
{
    Mismatch exp2, exp;
};

struct Patterns
{
    const char* name;
    std::uint32_t first, last, step; // bit patterns of the floats tried
};

std::uint32_t bitsOf(float x)
{
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

void note(Mismatch& m, std::uint32_t input, float lanes, float library)
{
    if (bitsOf(lanes) == bitsOf(library))
        return;
    if (m.count++ == 0)
        m.first = input;
}

__attribute__((target("avx2,fma"))) Mismatches compare(const Patterns& p, unsigned csr)
{
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(csr);
    Mismatches found;
    for (std::uint64_t b = p.first; b <= p.last;)
    {
        alignas(32) float in[8];
        std::uint32_t pattern[8];
        for (int l = 0; l < 8; ++l, b = std::min<std::uint64_t>(b + p.step, p.last))
        {
            pattern[l] = static_cast<std::uint32_t>(b);
            std::memcpy(&in[l], &pattern[l], sizeof in[l]);
        }
        alignas(32) float twos[8], es[8];
        _mm256_store_ps(twos, exactExp::exp2(_mm256_load_ps(in)));
        _mm256_store_ps(es, exactExp::exp(_mm256_load_ps(in)));
        for (int l = 0; l < 8; ++l)
        {
            note(found.exp2, pattern[l], twos[l], std::exp2(in[l]));
            note(found.exp, pattern[l], es[l], std::exp(in[l]));
        }
        if (pattern[7] == p.last)
            break;
    }
    _mm_setcsr(saved);
    return found;
}

void expectTheLibrarysBits(std::initializer_list<Patterns> sets)
{
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
        GTEST_SKIP() << "no AVX2 and FMA on this processor: the engine works its coefficients out voice by "
                        "voice there";
    ASSERT_TRUE(exactExp::available()) << "the C library's exp2f or expf rounds otherwise than its FMA build";
    const unsigned csr = _mm_getcsr();
    const unsigned flushing = csr | _MM_FLUSH_ZERO_ON | 0x0040; // and denormals are zero, as in render()
    for (const auto& p : sets)
        for (unsigned mode : {csr, flushing})
        {
            SCOPED_TRACE(testing::Message() << p.name << (mode == csr ? "" : ", flushing denormals"));
            const auto m = compare(p, mode);
            EXPECT_EQ(m.exp2.count, 0u) << "first at 0x" << std::hex << m.exp2.first;
            EXPECT_EQ(m.exp.count, 0u) << "first at 0x" << std::hex << m.exp.first;
        }
}
} // namespace

// Every 4099th pattern over all floats (both signs, every exponent, infinities and NaNs), the
// range the engine's arguments take (|x| <= 16: bends of up to 16 octaves, cutoff exponents of
// up to 8.5 octaves, filter coefficients) much more densely, and around the edges of the fast path.
TEST(EngineExp, EightLanesGiveTheLibrarysBits)
{
    expectTheLibrarysBits({{"every 4099th float", 0u, 0xffffffffu, 4099u},
                           {"0 to 16", 0u, 0x41800000u, 61u},
                           {"-16 to 0", 0x80000000u, 0xc1800000u, 61u},
                           {"around exp2's and exp's fast-path limits", 0x42a00000u, 0x43200000u, 7u},
                           {"and below them", 0xc2a00000u, 0xc3200000u, 7u}});
}

// Every float, once by hand (two minutes): --gtest_also_run_disabled_tests.
TEST(EngineExp, DISABLED_EveryFloatGivesTheLibrarysBits)
{
    expectTheLibrarysBits({{"every float", 0u, 0xffffffffu, 1u}});
}
