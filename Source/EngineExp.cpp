#include "EngineExp.h"

namespace nimbra::exactExp
{
namespace
{
// Inputs on which the library's exp without fused steps rounds otherwise than its FMA build
// (found by running every float through both), and ordinary ones for exp2.
constexpr std::uint32_t probes[8] = {0x4202422f, 0xc27c65d9, 0x3f800000, 0xbf3504f3,
                                     0x40490fdb, 0xc2b00000, 0x3c23d70a, 0x42fe0000};

__attribute__((target("avx2,fma"))) bool givesTheLibrarysBits()
{
    // Read through volatile, so the compiler cannot work the library's answers out itself.
    volatile std::uint32_t source[8];
    alignas(32) float in[8];
    for (int l = 0; l < 8; ++l)
    {
        source[l] = probes[l];
        const std::uint32_t b = source[l];
        std::memcpy(&in[l], &b, sizeof b);
    }
    alignas(32) float twos[8], es[8];
    _mm256_store_ps(twos, exp2(_mm256_load_ps(in)));
    _mm256_store_ps(es, exp(_mm256_load_ps(in)));
    for (int l = 0; l < 8; ++l)
    {
        const float two = std::exp2(in[l]), e = std::exp(in[l]);
        if (std::memcmp(&two, &twos[l], sizeof two) != 0 || std::memcmp(&e, &es[l], sizeof e) != 0)
            return false;
    }
    return true;
}
} // namespace

bool available()
{
    static const bool usable = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && givesTheLibrarysBits();
    }();
    return usable;
}
} // namespace nimbra::exactExp
