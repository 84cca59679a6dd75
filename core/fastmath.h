// Inline exp and log for the sample loops: a library call per sample costs more than the
// filter around it (and far more with some C runtimes). Both are accurate to a few units in the
// last place, so results stay within rounding of the library's. Two-lane versions serve the
// stages that keep two channels or two bands in one register.
#pragma once
#include <cstdint>
#include <cstring>

// Two doubles in one SSE2/NEON register. Instances come from calloc (16-byte aligned).
typedef double V2d __attribute__((vector_size(16)));
typedef int64_t V2i __attribute__((vector_size(16)));
typedef uint64_t V2u __attribute__((vector_size(16)));

namespace fm {

constexpr double kLn2 = 0.69314718055994530942;
constexpr double kLn10 = 2.30258509299404568402;

inline V2d splat(double v) {
    return V2d{v, v};
}
inline V2d blend(V2i mask, V2d a, V2d b) {
    return (V2d)(((V2i)a & mask) | ((V2i)b & ~mask));
}

// Natural log of positive normal numbers, about 1e-14 relative: x = m 2^e with m in
// [sqrt(1/2), sqrt(2)), log m = 2 atanh((m - 1) / (m + 1)) as a short odd series.
inline V2d vlog(V2d x) {
    const V2u bits = (V2u)x;
    V2d m = (V2d)((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    V2d e = (V2d)((bits >> 52) | 0x4330000000000000ull) - splat(4503599627370496.0 + 1023.0);
    const V2i big = (V2i)(m > splat(1.4142135623730951));
    m = blend(big, m * splat(0.5), m);
    e += (V2d)(big & (V2i)splat(1.0));
    const V2d s = (m - splat(1.0)) / (m + splat(1.0));
    const V2d z = s * s;
    V2d r = splat(1.0 / 15);
    r = r * z + splat(1.0 / 13);
    r = r * z + splat(1.0 / 11);
    r = r * z + splat(1.0 / 9);
    r = r * z + splat(1.0 / 7);
    r = r * z + splat(1.0 / 5);
    r = r * z + splat(1.0 / 3);
    const V2d s2 = s + s;
    return e * splat(kLn2) + (s2 + s2 * z * r);
}

// e^x for |x| below 700, about 2e-16 relative: 2^n times a Taylor series on |r| <= ln2 / 2.
inline V2d vexp(V2d x) {
    const V2d magic = splat(6755399441055744.0); // 1.5 * 2^52: adding it rounds to integer
    const V2d nr = x * splat(1.4426950408889634) + magic;
    const V2d n = nr - magic;
    const V2d r = (x - n * splat(0.693145751953125)) - n * splat(1.4286068203094173e-06);
    V2d p = splat(1.0 / 479001600);
    p = p * r + splat(1.0 / 39916800);
    p = p * r + splat(1.0 / 3628800);
    p = p * r + splat(1.0 / 362880);
    p = p * r + splat(1.0 / 40320);
    p = p * r + splat(1.0 / 5040);
    p = p * r + splat(1.0 / 720);
    p = p * r + splat(1.0 / 120);
    p = p * r + splat(1.0 / 24);
    p = p * r + splat(1.0 / 6);
    p = p * r + splat(0.5);
    p = p * r + splat(1.0);
    p = p * r + splat(1.0);
    const V2u ni = (V2u)nr - (V2u)magic; // n in two's complement
    return (V2d)((V2u)p + (ni << 52));
}

extern const double kExp2Table[64];
extern const double kLogInv[128];
extern const double kLogVal[128];

constexpr double kExpMagic = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer
constexpr double kLn2By64Hi = 0.693145751953125 / 64, kLn2By64Lo = 1.4286068203094173e-06 / 64;

// e^x = 2^(k/64) e^r with |r| <= ln2 / 128: a table and a short polynomial, about 2e-16
// relative. Arguments are clamped to +-700 (no overflow, underflow to about 1e-304).
inline double exp(double x) {
    x = x < -700.0 ? -700.0 : (x > 700.0 ? 700.0 : x);
    const double kr = x * (64.0 / kLn2) + kExpMagic;
    const double k = kr - kExpMagic;
    const double r = (x - k * kLn2By64Hi) - k * kLn2By64Lo;
    uint64_t kb;
    std::memcpy(&kb, &kr, sizeof kb);
    kb -= 0x4338000000000000ull; // k in two's complement
    const double r2 = r * r;
    const double p = 1.0 + r + r2 * (0.5 + r * (1.0 / 6)) + (r2 * r2) * ((1.0 / 24) + r * (1.0 / 120));
    double y = kExp2Table[kb & 63] * p;
    uint64_t yb;
    std::memcpy(&yb, &y, sizeof yb);
    yb += (kb >> 6) << 52; // only the low bits of k / 64 reach the exponent, as two's complement
    std::memcpy(&y, &yb, sizeof y);
    return y;
}

// Two lanes of exp.
inline V2d vexpFast(V2d x) {
    return V2d{exp(x[0]), exp(x[1])};
}

// Natural log of positive normal numbers: x = m 2^e, m = c (1 + r) with c from a table of 128
// and |r| < 1/256, log(1 + r) as a short series; about 1e-16 absolute.
inline double log(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const uint64_t mb = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
    double m;
    std::memcpy(&m, &mb, sizeof m);
    const int j = int((bits >> 45) & 127);
    const double e = double(int((bits >> 52) & 0x7FF) - 1023);
    const double r = m * kLogInv[j] - 1.0;
    const double r2 = r * r;
    const double p = r - r2 * (0.5 - r * (1.0 / 3)) - (r2 * r2) * (0.25 - r * 0.2 + r2 * (1.0 / 6));
    return (e * kLn2 + kLogVal[j]) + p;
}

inline double log10(double x) {
    return log(x) * (1.0 / kLn10);
}

inline double max(double a, double b) {
    return a > b ? a : b;
}
inline double min(double a, double b) {
    return a < b ? a : b;
}

} // namespace fm
