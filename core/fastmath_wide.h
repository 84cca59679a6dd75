// Four-lane exp and log for the wide (AVX2/FMA) path, as fm::exp and fm::log compute them.
// Only functions compiled for AVX2 may call these, and only where the CPU has it.
#pragma once
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include "fastmath.h"

#define ZB_HAVE_WIDE 1
// Turns on AVX2 and FMA for the marked function alone, so a file that includes this can still be
// compiled for plain x86-64.
#define ZB_WIDE __attribute__((target("avx2,fma")))

namespace fm {

// Two 128-bit halves in one register, lo in the low half.
ZB_WIDE inline __m256d join(V2d lo, V2d hi) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(lo), hi, 1);
}

ZB_WIDE inline __m256d exp4(__m256d x) {
    x = _mm256_max_pd(_mm256_min_pd(x, _mm256_set1_pd(700.0)), _mm256_set1_pd(-700.0));
    const __m256d magic = _mm256_set1_pd(kExpMagic);
    // Adding the magic number leaves k, the nearest integer to x * 64 / ln2, in the low mantissa
    // bits. For x = 1 that is 92: table entry 28, one power of two, and r about 0.0036.
    const __m256d kr = _mm256_fmadd_pd(x, _mm256_set1_pd(64.0 / kLn2), magic);
    const __m256d k = _mm256_sub_pd(kr, magic);
    // ln2 / 64 is subtracted in two parts: the high part has few significant bits, so the large
    // cancellation loses nothing, and the low part then restores the precision.
    const __m256d r =
        _mm256_fnmadd_pd(k, _mm256_set1_pd(kLn2By64Lo), _mm256_fnmadd_pd(k, _mm256_set1_pd(kLn2By64Hi), x));
    const __m256i kb = _mm256_sub_epi64(_mm256_castpd_si256(kr), _mm256_castpd_si256(magic));
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d a = _mm256_fmadd_pd(r, _mm256_set1_pd(1.0 / 6), _mm256_set1_pd(0.5));
    const __m256d b = _mm256_fmadd_pd(r, _mm256_set1_pd(1.0 / 120), _mm256_set1_pd(1.0 / 24));
    const __m256d p = _mm256_fmadd_pd(_mm256_mul_pd(r2, r2), b,
                                      _mm256_fmadd_pd(r2, a, _mm256_add_pd(_mm256_set1_pd(1.0), r)));
    const __m256d t = _mm256_i64gather_pd(kExp2Table, _mm256_and_si256(kb, _mm256_set1_epi64x(63)), 8);
    // The shift is logical, yet negative k works because only the low bits reach the exponent. For
    // k = -1 the table entry is 63 and the exponent field drops by one, giving 2^(63/64) / 2.
    return _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(_mm256_mul_pd(t, p)),
                                                _mm256_slli_epi64(_mm256_srli_epi64(kb, 6), 52)));
}

// Natural log of positive normal numbers.
ZB_WIDE inline __m256d log4(__m256d x) {
    const __m256i bits = _mm256_castpd_si256(x);
    const __m256d m =
        _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi64x(0x000FFFFFFFFFFFFFll)),
                                            _mm256_set1_epi64x(0x3FF0000000000000ll)));
    // Converts the exponent without an integer-to-double instruction: its bits, placed in the
    // mantissa of 2^52, read as 2^52 plus the biased exponent. For x = 8 that is 1026, less 1023
    // gives 3. A sign bit would spoil this, hence positive input only.
    const __m256d e =
        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(bits, 52),
                                                          _mm256_set1_epi64x(0x4330000000000000ll))),
                      _mm256_set1_pd(4503599627370496.0 + 1023.0));
    // The top seven mantissa bits choose the table entry, so m = 1.5 gives 64.
    const __m256i j = _mm256_and_si256(_mm256_srli_epi64(bits, 45), _mm256_set1_epi64x(127));
    const __m256d inv = _mm256_i64gather_pd(kLogInv, j, 8);
    const __m256d val = _mm256_i64gather_pd(kLogVal, j, 8);
    const __m256d r = _mm256_fmsub_pd(m, inv, _mm256_set1_pd(1.0));
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d lo = _mm256_fnmadd_pd(r, _mm256_set1_pd(1.0 / 3), _mm256_set1_pd(0.5));
    const __m256d hi = _mm256_fmadd_pd(r2, _mm256_set1_pd(1.0 / 6),
                                       _mm256_fnmadd_pd(r, _mm256_set1_pd(0.2), _mm256_set1_pd(0.25)));
    const __m256d p = _mm256_fnmadd_pd(_mm256_mul_pd(r2, r2), hi, _mm256_fnmadd_pd(r2, lo, r));
    return _mm256_add_pd(_mm256_fmadd_pd(e, _mm256_set1_pd(kLn2), val), p);
}

} // namespace fm

#else
#define ZB_HAVE_WIDE 0
#endif
