#pragma once

// exp2f and expf eight floats at a time, bit for bit what std::exp2 and std::exp give.
//
// Where the processor has AVX2 and FMA, the GNU C library runs its FMA build of exp2f and
// expf (a 32-entry table of 2^(i/32) and a cubic in double precision). These are that
// build's steps, fused exactly where it fuses and nowhere else: the project compiles with
// -ffp-contract=off, so no other multiply and add is fused. Lanes outside the fast path
// (|x| >= 128 for exp2, about 88 for exp, infinities, NaN) are handed to the library one
// by one. available() says whether the library in use gives these bits.

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace nimbra::exactExp
{
namespace detail
{
// 2^(i/32) with the bits of i << 47 taken out, so adding k << 47 gives 2^(k/32).
alignas(32) inline constexpr std::uint64_t powers[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540};

// Cubic coefficients (highest first) for 2^r with r in units of 1 and of 1/32 octave.
constexpr double exp2Cubic[3] = {0x1.c6af84b912394p-5, 0x1.ebfce50fac4f3p-3, 0x1.62e42ff0c52d6p-1};
constexpr double expCubic[3] = {0x1.c6af84b912394p-20, 0x1.ebfce50fac4f3p-13, 0x1.62e42ff0c52d6p-6};
constexpr double exp2Shift = 0x1.8p+47; // rounds to multiples of 1/32
constexpr double expShift = 0x1.8p+52;  // rounds to integers
constexpr double thirtyTwoOverLn2 = 0x1.71547652b82fep+5;

// s * (c0 r^3 + c1 r^2 + c2 r + 1) with s = 2^(k/32), k the integer in the low bits of `shifted`.
__attribute__((target("avx2,fma"))) inline __m128 scaledCubic(__m256d shifted, __m256d r, const double* c)
{
    const __m256i k = _mm256_castpd_si256(shifted);
    const __m256i index = _mm256_and_si256(k, _mm256_set1_epi64x(31));
    const __m256i table =
        _mm256_i64gather_epi64(reinterpret_cast<const long long*>(powers), index, sizeof(std::uint64_t));
    const __m256d s = _mm256_castsi256_pd(_mm256_add_epi64(table, _mm256_slli_epi64(k, 47)));
    const __m256d z = _mm256_fmadd_pd(_mm256_set1_pd(c[0]), r, _mm256_set1_pd(c[1]));
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d y = _mm256_fmadd_pd(_mm256_set1_pd(c[2]), r, _mm256_set1_pd(1.0));
    y = _mm256_fmadd_pd(z, r2, y);
    return _mm256_cvtpd_ps(_mm256_mul_pd(y, s));
}

__attribute__((target("avx2,fma"))) inline __m128 exp2Fast(__m128 x)
{
    const __m256d xd = _mm256_cvtps_pd(x);
    const __m256d shift = _mm256_set1_pd(exp2Shift);
    const __m256d shifted = _mm256_add_pd(xd, shift);
    const __m256d r = _mm256_sub_pd(xd, _mm256_sub_pd(shifted, shift));
    return scaledCubic(shifted, r, exp2Cubic);
}

__attribute__((target("avx2,fma"))) inline __m128 expFast(__m128 x)
{
    const __m256d xd = _mm256_cvtps_pd(x);
    const __m256d scale = _mm256_set1_pd(thirtyTwoOverLn2);
    const __m256d shift = _mm256_set1_pd(expShift);
    const __m256d shifted = _mm256_fmadd_pd(scale, xd, shift);
    const __m256d r = _mm256_fmsub_pd(scale, xd, _mm256_sub_pd(shifted, shift));
    return scaledCubic(shifted, r, expCubic);
}

// The fast path for both halves; lanes whose exponent field is above `lastFast` go to `slow`.
template <typename Fast, typename Slow>
__attribute__((target("avx2,fma"))) inline __m256 eightLanes(__m256 x, int lastFast, Fast fast, Slow slow)
{
    __m256 y = _mm256_set_m128(fast(_mm256_extractf128_ps(x, 1)), fast(_mm256_castps256_ps128(x)));
    const __m256i exponent =
        _mm256_and_si256(_mm256_srli_epi32(_mm256_castps_si256(x), 20), _mm256_set1_epi32(0x7ff));
    const __m256i outside = _mm256_cmpgt_epi32(exponent, _mm256_set1_epi32(lastFast));
    if (_mm256_testz_si256(outside, outside))
        return y;
    alignas(32) float in[8], out[8];
    _mm256_store_ps(in, x);
    _mm256_store_ps(out, y);
    alignas(32) std::int32_t slowLane[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(slowLane), outside);
    for (int l = 0; l < 8; ++l)
        if (slowLane[l] != 0)
            out[l] = slow(in[l]);
    return _mm256_load_ps(out);
}
} // namespace detail

// Whether the processor has AVX2 and FMA, and the library's exp2f and expf give the bits of
// the steps above (also on inputs where a build without fused steps rounds otherwise).
bool available();

__attribute__((target("avx2,fma"))) inline __m256 exp2(__m256 x)
{
    return detail::eightLanes(x, 0x42f, detail::exp2Fast, [](float v) { return std::exp2(v); });
}

__attribute__((target("avx2,fma"))) inline __m256 exp(__m256 x)
{
    return detail::eightLanes(x, 0x42a, detail::expFast, [](float v) { return std::exp(v); });
}
} // namespace nimbra::exactExp
