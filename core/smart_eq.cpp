// Smart EQ: measures 64 ERB-spaced bands of the mid signal and steers 64 bells per channel so
// that bands sticking out of their neighbourhood are tamed and masked holes recovered; then the
// Boom low shelves and the Brighten high shelf.
//
// This stage carries most of the chain's cost (about 200 filter updates per frame), so the
// sample loops are plain vector code: the detector bank runs two bands per register, the bells
// run left and right in one register, and both run over a whole control block at a time with
// their states held in registers. The per-block work (levels, targets, redesigns) uses vector
// log and exp instead of library calls.
#include "smart_eq.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "fastmath.h"
#include "zbc_internal.h"

#include "fastmath_wide.h"
#if ZB_HAVE_WIDE
#elif defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace {

constexpr int kBlock = kEqBlock;
constexpr double kLn10 = 2.30258509299404568402;

typedef int64_t EqI2 __attribute__((vector_size(16)));

inline EqV2 splat(double v) {
    return EqV2{v, v};
}
#if defined(__SSE2__)
inline EqV2 vmax(EqV2 a, EqV2 b) {
    return _mm_max_pd(a, b);
}
inline EqV2 vmin(EqV2 a, EqV2 b) {
    return _mm_min_pd(a, b);
}
#elif defined(__aarch64__)
inline EqV2 vmax(EqV2 a, EqV2 b) {
    return (EqV2)vmaxq_f64((float64x2_t)a, (float64x2_t)b);
}
inline EqV2 vmin(EqV2 a, EqV2 b) {
    return (EqV2)vminq_f64((float64x2_t)a, (float64x2_t)b);
}
#else
inline EqV2 blend(EqI2 mask, EqV2 a, EqV2 b) {
    return (EqV2)(((EqI2)a & mask) | ((EqI2)b & ~mask));
}
inline EqV2 vmax(EqV2 a, EqV2 b) {
    return blend((EqI2)(a > b), a, b);
}
inline EqV2 vmin(EqV2 a, EqV2 b) {
    return blend((EqI2)(a < b), a, b);
}
#endif
// One 16-byte access, so that a load of what a store2 wrote can be forwarded from the store.
inline EqV2 load2(const double* p) {
    EqV2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store2(double* p, EqV2 v) {
    std::memcpy(p, &v, sizeof v);
}

using fm::vexp;
using fm::vlog;

// 10 log10(x)
inline EqV2 vdb10(EqV2 x) {
    return vlog(x) * splat(10.0 / kLn10);
}

// The same from the table-driven scalar log and exp, which cost less than the series.
inline EqV2 vdb10Fast(EqV2 x) {
    return EqV2{fm::log(x[0]), fm::log(x[1])} * splat(10.0 / kLn10);
}
inline EqV2 vexpFast(EqV2 x) {
    return EqV2{fm::exp(x[0]), fm::exp(x[1])};
}

// ERB number of band j: evenly spaced from 25 Hz to 18 kHz.
inline double bandErb(int j) {
    return 0.96362996011588 + j * 39.72291250425293 / 63.0;
}

// A-weighting curve in dB, plus 2 dB.
double aWeightDb(double f) {
    const double f2 = f * f;
    const double r = 148693636.0 * f2 * f2 /
                     ((f2 + 424.36) * std::sqrt((f2 + 11599.29) * (f2 + 544496.41)) * (f2 + 148693636.0));
    return 20.0 * std::log10(r) + 2.0;
}

constexpr double kShelfHz[kEqShelves] = {32.0, 78.6, 216.5, 588.0, 3000.0};
constexpr double kShelfK[kEqShelves] = {1.2987012987012987, 1.4836795252225519, 1.4204545454545456,
                                        1.277139208173691, 1.414213562373095};
constexpr double kBoomShare[kBoomShelves] = {0.243, 0.263, 0.262, 0.247};

// Any filter-section design in the EQ's running form (see EqSection).
void toSection(const Svf& f, EqSection& s, EqV2* m0, EqV2* m2) {
    const double g = f.a2 / f.a1;
    s.a1x2 = splat(2.0 * f.a1);
    s.a2x2 = splat(2.0 * f.a2);
    s.g = splat(g);
    s.h = splat(0.5 * (f.m1 + f.m2 * g));
    if (m0) *m0 = splat(f.m0);
    if (m2) *m2 = splat(f.m2);
}

void setShelf(SmartEq& e, int i, SvfKind kind, double gainDb) {
    Svf f;
    svfDesignG(f, kind, e.shelfG[i], kShelfK[i], std::pow(10.0, gainDb / 40.0));
    toSection(f, e.shelf[i], &e.shelfM0[i], &e.shelfM2[i]);
}

// Boom and Brighten move towards their controls a little per sample (the shelves take new
// coefficients as each sample goes through them), so that a turned knob never steps the sound.
// A value that is not a number designs flat shelves; shelves not designed yet take theirs at once.
void shelfTargets(SmartEq& e, const ZbcParam* prm) {
    const float boomP = prm[ZBP_EQ_BOOM], brightP = prm[ZBP_EQ_BRIGHTEN];
    e.boomTo = std::isfinite(boomP) ? boomP : 0.0;
    e.brightTo = std::isfinite(brightP) ? brightP : 0.0;
    if (std::isnan(e.boomDb)) {
        e.boomDb = e.boomTo;
        for (int i = 0; i < kBoomShelves; ++i)
            setShelf(e, i, SVF_LOWSHELF, kBoomShare[i] * e.boomDb);
    }
    if (std::isnan(e.brightDb)) {
        e.brightDb = e.brightTo;
        setShelf(e, kBoomShelves, SVF_HIGHSHELF, e.brightDb);
    }
}

void moveShelves(SmartEq& e) {
    const double step = e.shelfStepDb / kBlock;
    auto toward = [step](double now, double want) {
        if (std::fabs(want - now) <= step) return want;
        return now + (want > now ? step : -step);
    };
    if (e.boomDb != e.boomTo) {
        e.boomDb = toward(e.boomDb, e.boomTo);
        for (int i = 0; i < kBoomShelves; ++i)
            setShelf(e, i, SVF_LOWSHELF, kBoomShare[i] * e.boomDb);
    }
    if (e.brightDb != e.brightTo) {
        e.brightDb = toward(e.brightDb, e.brightTo);
        setShelf(e, kBoomShelves, SVF_HIGHSHELF, e.brightDb);
    }
}

// Runs the shelves over n samples: all at once when they rest, else one sample at a time.
template <class Run> inline void shelvesMoving(SmartEq& e, EqV2* x, int n, Run run) {
    if (e.boomDb == e.boomTo && e.brightDb == e.brightTo) return run(x, n);
    for (int k = 0; k < n; ++k) {
        moveShelves(e);
        run(x + k, 1);
    }
}

void flattenBells(SmartEq& e) {
    for (int j = 0; j < kBands; ++j) {
        Svf f;
        svfDesignG(f, SVF_BELL, e.g[j], e.kq[j], 1.0);
        if (j < e.nUse) {
            toSection(f, e.bell[j], nullptr, nullptr);
            e.bell[j].g = splat(e.g[j]);
            e.bellC1[j] = 0.5 / e.bell[j].a1x2[0];
            e.bellC2[j] = 0.5 / e.bell[j].a2x2[0];
        } else {
            e.bell[j] = EqSection{};
            e.bellC1[j] = e.bellC2[j] = 0.0;
        }
        e.bellS1[j] = e.bellS2[j] = splat(0.0);
    }
    e.bellCStale = false;
}

// Bells of the bands in use for the gains in e.gain, two bands at a time. With A = 10^(G/40),
// k = kq / A, a1 = 1 / (1 + g (g + k)) and the mix factor k (A^2 - 1), all from one division:
// with D = A (A (1 + g^2) + g kq), 2 a1 = 2 A^2 / D and 1/A = (A (1 + g^2) + g kq) / D.
template <bool kFast> void redesignBells(SmartEq& e) {
    const int nu = e.nUse;
    for (int j = 0; j < nu; j += 2) {
        const EqV2 ga = load2(e.gain + j) * splat(kLn10 / 40.0);
        const EqV2 A = kFast ? vexpFast(ga) : vexp(ga);
        const EqV2 g = load2(e.g + j), kq = load2(e.kq + j);
        const EqV2 den = A * (splat(1.0) + g * g) + g * kq;
        const EqV2 inv = splat(1.0) / (A * den);
        const EqV2 a1x2 = splat(2.0) * A * A * inv;
        const EqV2 a2x2 = g * a1x2;
        const EqV2 h = splat(0.5) * kq * (A - den * inv);
        EqSection& s0 = e.bell[j];
        s0.a1x2 = splat(a1x2[0]);
        s0.a2x2 = splat(a2x2[0]);
        s0.h = splat(h[0]);
        if (j + 1 < nu) {
            EqSection& s1 = e.bell[j + 1];
            s1.a1x2 = splat(a1x2[1]);
            s1.a2x2 = splat(a2x2[1]);
            s1.h = splat(h[1]);
        }
        if constexpr (kFast) {
            // 0.5 / a1x2 = den^2 inv / 4, for bellGroupFast
            const EqV2 c1 = splat(0.25) * den * den * inv, c2 = c1 * load2(e.gInv + j);
            e.bellC1[j] = c1[0];
            e.bellC2[j] = c2[0];
            if (j + 1 < nu) {
                e.bellC1[j + 1] = c1[1];
                e.bellC2[j + 1] = c2[1];
            }
        }
    }
}

// The detector bank over one control block: NP registers (2 NP bands) from register `first`;
// d[k] is the mid signal minus itself two samples back.
template <int NP> inline void detectGroup(SmartEq& e, int first, const EqV2* d, int n) {
    const EqDetector* c = e.det + first;
    EqV2 y1[NP], y2[NP], acc[NP];
    for (int i = 0; i < NP; ++i) {
        y1[i] = e.detY1[first + i];
        y2[i] = e.detY2[first + i];
        acc[i] = splat(0.0);
    }
    const EqV2* w = e.detWeight + (kBlock - n);
    for (int k = 0; k < n; ++k) {
        const EqV2 v = d[k], wk = w[k];
#pragma GCC unroll 8
        for (int i = 0; i < NP; ++i) {
            const EqV2 y = c[i].b0 * v - c[i].a1 * y1[i] - c[i].a2 * y2[i];
            y2[i] = y1[i];
            y1[i] = y;
            acc[i] = acc[i] + wk * (y * y);
        }
    }
    const EqV2 keep = splat(e.keepPow[n]), tiny = splat(e.tinySum[n]);
    for (int i = 0; i < NP; ++i) {
        e.detY1[first + i] = y1[i];
        e.detY2[first + i] = y2[i];
        e.detP[first + i] = e.detP[first + i] * keep + acc[i] + tiny;
    }
}

// detectGroup on the scaled states of detectWide (see there), for the portable fast path; ds is
// the block's d' = r^(n-1-k) d_k.
template <int NP> inline void detectGroupScaled(SmartEq& e, int first, const double* ds, int n) {
    EqV2 x1[NP], x2[NP], acc[NP];
    const EqV2 r0 = splat(e.detRPow[n]), r1 = splat(e.detRPow[n + 1]);
    for (int i = 0; i < NP; ++i) {
        const EqV2 bi = e.detB0Inv[first + i];
        x1[i] = e.detY1[first + i] * bi * r0;
        x2[i] = e.detY2[first + i] * bi * r1;
        acc[i] = splat(0.0);
    }
    const EqV2* a1 = e.detA1s + first;
    const EqV2* a2 = e.detA2s + first;
    for (int k = 0; k < n; ++k) {
        const EqV2 v = splat(ds[k]);
#pragma GCC unroll 8
        for (int i = 0; i < NP; ++i) {
            const EqV2 x = (v - a2[i] * x2[i]) - a1[i] * x1[i];
            x2[i] = x1[i];
            x1[i] = x;
            acc[i] += x * x;
        }
    }
    const EqV2 keep = splat(e.keepPow[n]), tiny = splat(e.tinySum[n]), rInv = splat(1.0 / e.detRPow[1]);
    for (int i = 0; i < NP; ++i) {
        const EqV2 b0 = e.det[first + i].b0;
        e.detY1[first + i] = x1[i] * b0;
        e.detY2[first + i] = x2[i] * b0 * rInv;
        e.detP[first + i] = e.detP[first + i] * keep + e.detK[first + i] * acc[i] + tiny;
    }
}

// NB bells from band `first` over one control block, left and right in one register.
template <int NB> inline void bellGroup(SmartEq& e, int first, EqV2* x, int n) {
    const EqSection* c = e.bell + first;
    EqV2 s1[NB], s2[NB];
    for (int i = 0; i < NB; ++i) {
        s1[i] = e.bellS1[first + i];
        s2[i] = e.bellS2[first + i];
    }
    for (int k = 0; k < n; ++k) {
        EqV2 y = x[k];
#pragma GCC unroll 8
        for (int i = 0; i < NB; ++i) {
            const EqV2 u = c[i].a1x2 * s1[i] + c[i].a2x2 * (y - s2[i]);
            s1[i] = u - s1[i];
            s2[i] = s2[i] + c[i].g * u;
            y = y + c[i].h * u;
        }
        x[k] = y;
    }
    for (int i = 0; i < NB; ++i) {
        e.bellS1[first + i] = s1[i];
        e.bellS2[first + i] = s2[i];
    }
}

// bellGroup for the portable fast path on the states of bellPairs (see there): sum and
// difference states, scaled by h where no h is near zero.
template <int NB> inline void bellGroupFast(SmartEq& e, int first, EqV2* x, int n) {
    const EqSection* c = e.bell + first;
    EqV2 k1[NB], k2[NB], w[NB], z[NB], m[NB];
    bool scaled = true;
    for (int i = 0; i < NB; ++i) {
        const EqV2 p = c[i].a1x2 * e.bellS1[first + i], q = c[i].a2x2 * e.bellS2[first + i];
        w[i] = p - q;
        z[i] = p + q;
        const EqV2 a2g = c[i].a2x2 * c[i].g;
        k1[i] = c[i].a1x2 - a2g;
        k2[i] = c[i].a1x2 + a2g;
        scaled = scaled && std::fabs(c[i].h[0]) >= 1e-200;
    }
    if (scaled) {
        for (int i = 0; i < NB; ++i) {
            m[i] = c[i].h * c[i].a2x2;
            w[i] *= c[i].h;
            z[i] *= c[i].h;
        }
        for (int k = 0; k < n; ++k) {
            EqV2 y = x[k];
#pragma GCC unroll 8
            for (int i = 0; i < NB; ++i) {
                const EqV2 hu = m[i] * y + w[i];
                const EqV2 wn = k1[i] * hu - z[i];
                z[i] = k2[i] * hu - w[i];
                w[i] = wn;
                y += hu;
            }
            x[k] = y;
        }
        for (int i = 0; i < NB; ++i) {
            const EqV2 hInv = splat(1.0) / c[i].h;
            w[i] *= hInv;
            z[i] *= hInv;
        }
    } else
        for (int k = 0; k < n; ++k) {
            EqV2 y = x[k];
#pragma GCC unroll 8
            for (int i = 0; i < NB; ++i) {
                const EqV2 u = c[i].a2x2 * y + w[i];
                const EqV2 wn = k1[i] * u - z[i];
                z[i] = k2[i] * u - w[i];
                w[i] = wn;
                y += c[i].h * u;
            }
            x[k] = y;
        }
    for (int i = 0; i < NB; ++i) {
        e.bellS1[first + i] = (z[i] + w[i]) * splat(e.bellC1[first + i]);
        e.bellS2[first + i] = (z[i] - w[i]) * splat(e.bellC2[first + i]);
    }
}

void shelvesRun(SmartEq& e, EqV2* x, int n) {
    const EqSection* c = e.shelf;
    EqV2 s1[kEqShelves], s2[kEqShelves];
    for (int i = 0; i < kEqShelves; ++i) {
        s1[i] = e.shelfS1[i];
        s2[i] = e.shelfS2[i];
    }
    for (int k = 0; k < n; ++k) {
        EqV2 y = x[k];
#pragma GCC unroll 8
        for (int i = 0; i < kEqShelves; ++i) {
            const EqV2 u = c[i].a1x2 * s1[i] + c[i].a2x2 * (y - s2[i]);
            const EqV2 out = e.shelfM0[i] * y + e.shelfM2[i] * s2[i] + c[i].h * u;
            s1[i] = u - s1[i];
            s2[i] = s2[i] + c[i].g * u;
            y = out;
        }
        x[k] = y;
    }
    for (int i = 0; i < kEqShelves; ++i) {
        e.shelfS1[i] = s1[i];
        e.shelfS2[i] = s2[i];
    }
}

#if ZB_HAVE_WIDE
// 10 log10 of n positive normal numbers (n rounded up to whole registers), as fm::log does it.
ZB_WIDE void db10Wide(const double* x, double* out, int n) {
    for (int i = 0; i < n; i += 4)
        _mm256_storeu_pd(out + i,
                         _mm256_mul_pd(fm::log4(_mm256_loadu_pd(x + i)), _mm256_set1_pd(10.0 / kLn10)));
}

// redesignBells, four bands per register.
ZB_WIDE void redesignWide(SmartEq& e) {
    const int nu = e.nUse;
    for (int j = 0; j < nu; j += 4) {
        const __m256d A = fm::exp4(_mm256_mul_pd(_mm256_loadu_pd(e.gain + j), _mm256_set1_pd(kLn10 / 40.0)));
        const __m256d g = _mm256_loadu_pd(e.g + j), kq = _mm256_loadu_pd(e.kq + j);
        const __m256d den =
            _mm256_fmadd_pd(A, _mm256_fmadd_pd(g, g, _mm256_set1_pd(1.0)), _mm256_mul_pd(g, kq));
        const __m256d inv = _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(A, den));
        const __m256d a1x2 = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), _mm256_mul_pd(A, A)), inv);
        const __m256d a2x2 = _mm256_mul_pd(g, a1x2);
        const __m256d h =
            _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(0.5), kq), _mm256_fnmadd_pd(den, inv, A));
        // 0.5 / a1x2 = den / (4 A) = den^2 inv / 4
        const __m256d c1 = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(0.25), _mm256_mul_pd(den, den)), inv);
        const __m256d c2 = _mm256_mul_pd(c1, _mm256_loadu_pd(e.gInv + j));
        alignas(32) double o1[4], o2[4], oh[4];
        _mm256_store_pd(o1, a1x2);
        _mm256_store_pd(o2, a2x2);
        _mm256_store_pd(oh, h);
        if (j + 4 <= nu) {
            _mm256_storeu_pd(e.bellC1 + j, c1);
            _mm256_storeu_pd(e.bellC2 + j, c2);
        } else {
            alignas(32) double t1[4], t2[4];
            _mm256_store_pd(t1, c1);
            _mm256_store_pd(t2, c2);
            for (int i = 0; j + i < nu; ++i) {
                e.bellC1[j + i] = t1[i];
                e.bellC2[j + i] = t2[i];
            }
        }
        for (int i = 0; i < 4 && j + i < nu; ++i) {
            EqSection& b = e.bell[j + i];
            b.a1x2 = splat(o1[i]);
            b.a2x2 = splat(o2[i]);
            b.h = splat(oh[i]);
        }
    }
}
#endif

// The control-block update: band levels, targets, smoothing across bands and in time, gains.
// Returns false when the signal is too quiet to judge, in which case everything holds.
// kMode 0: reference, 1: fast, 2: fast with the logs computed by db10Wide.
// The target rows of the controls c (recover, tame), two bands of margin on either side, from the
// band levels L (Lz: in use, six zero bands on either side), the masking sums F, B and the top
// level Lmax.
template <int kMode>
void targetRows(const SmartEq& e, const EqCtl& ctl, const double* L, double* Lz, const double* F,
                const double* B, double Lmax, double* tr, double* tt) {
    constexpr bool kFast = kMode > 0;
    const int nu = e.nUse;
    const double R = ctl.recover / 100.0;
    const double T = ctl.tame / 100.0;
    const double bias = 0.06 * ctl.bias;
    const double X = ctl.max;
    const double loHz = ctl.lowHz, hiHz = ctl.highHz;
    const EqV2 zero = splat(0.0);

    // Deviation from the neighbourhood (0 for a band without a target of its own); the bands
    // that may be recovered get their masking in dB, gathered for a vector log.
    alignas(16) double dev[kBands], phi[kBands], maskDb[kBands + 4];
    int need[kBands + 1], nNeed = 0;
    double win = 0.0; // sum of the levels of bands j - 6 ... j + 6 in use
    for (int o = 0; o < 12; ++o)
        win += Lz[o];
    int first = 0, last = nu; // bands first .. last-1 lie within the limits
    while (first < nu && e.fc[first] < loHz)
        ++first;
    while (last > first && e.fc[last - 1] > hiHz)
        --last;
#if ZB_HAVE_WIDE
    if constexpr (kMode == 2) {
        // The same in passes without branches (which bands need a recovery is a coin toss
        // per band): the running sum as two interleaved sums (even and odd bands), the bands
        // that need a recovery as a bit mask, then gathered.
        const double floorDb = Lmax - 45.0;
        for (int i = kBands + 12; i < kBands + 16; ++i)
            Lz[i] = 0.0;
        // win of bands j, j + 1; each step adds Lz[j + 13] + Lz[j + 14] - Lz[j] - Lz[j + 1].
        EqV2 w2 = EqV2{win + Lz[12], win + Lz[12] + Lz[13] - Lz[0]};
        uint64_t bits = 0;
        const EqV2 fl = splat(floorDb);
        for (int j = 0; j < nu; j += 2) {
            const EqV2 lv = load2(L + j);
            const EqV2 dv = lv - w2 * load2(e.nbInv + j) + splat(bias);
            w2 += (load2(Lz + j + 13) + load2(Lz + j + 14)) - (load2(Lz + j) + load2(Lz + j + 1));
            const EqV2 idx = EqV2{double(j), double(j + 1)};
            const EqI2 active = (idx >= splat(first)) & (idx < splat(last));
            const EqI2 want = active & ~(dv > splat(0.0)) & ~(lv < fl);
            store2(dev + j, (EqV2)((EqI2)dv & active));
            store2(phi + j, splat(0.0));
            bits |= uint64_t(_mm_movemask_pd((__m128d)want)) << j;
        }
        for (; bits; bits &= bits - 1) {
            const int j = __builtin_ctzll(bits);
            need[nNeed] = j;
            maskDb[nNeed++] = e.maskGain * (F[j] + B[nu - 1 - j]) + 1e-20;
        }
    } else
#endif
        for (int j = 0; j < nu; ++j) {
            win += Lz[j + 12] - (j > 0 ? Lz[j - 1] : 0.0);
            const bool active = j >= first && j < last;
            dev[j] = active ? L[j] - win * e.nbInv[j] + bias : 0.0;
            phi[j] = 0.0;
            maskDb[nNeed] = e.maskGain * (F[j] + B[nu - 1 - j]) + 1e-20;
            need[nNeed] = j;
            nNeed += active && !(dev[j] > 0.0) && !(L[j] < Lmax - 45.0);
        }
    for (int j = nu; j < kBands; ++j)
        dev[j] = phi[j] = 0.0;
    maskDb[nNeed] = 1.0;
#if ZB_HAVE_WIDE
    if (kMode == 2) {
        maskDb[nNeed + 1] = maskDb[nNeed + 2] = maskDb[nNeed + 3] = 1.0;
        db10Wide(maskDb, maskDb, nNeed);
    } else
#endif
        for (int i = 0; i < nNeed; i += 2)
            store2(maskDb + i, kFast ? vdb10Fast(load2(maskDb + i)) : vdb10(load2(maskDb + i)));
    for (int i = 0; i < nNeed; ++i) {
        const int j = need[i];
        phi[j] = std::clamp((maskDb[i] - L[j]) * 0.0625 + 0.8, 0.6, 1.0);
    }

    // Targets, split into recover (positive) and tame (negative) rows, two bands of margin on
    // each side for the smoothing across bands; the margins repeat the edge bands.
    // phi is 0 where the deviation is positive, so each band has one of the two.
    const EqV2 tameK = splat(2.0 * (-0.8 * T)), recK = splat(-2.0 * R);
    for (int j = 0; j < kBands; j += 2) {
        const EqV2 d = load2(dev + j);
        store2(tr + j + 2, vmin(recK * d * load2(phi + j), splat(X)));
        store2(tt + j + 2, vmax(tameK * vmax(d, zero), splat(-X)));
    }
    tr[0] = tr[1] = tr[2];
    tt[0] = tt[1] = tt[2];
    tr[kBands + 2] = tr[kBands + 3] = tr[kBands + 1];
    tt[kBands + 2] = tt[kBands + 3] = tt[kBands + 1];
}

// The controls the targets follow: a changed set takes over along a crossfade of the two sets'
// targets, so that a control moves the band gains at a bounded pace whatever the step. Until
// the gains have followed a signal since prepare, the controls take effect at once.
void followControls(SmartEq& e, const ZbcParam* prm) {
    const EqCtl now{prm[ZBP_EQ_RECOVER], prm[ZBP_EQ_TAME],      prm[ZBP_EQ_BIAS],
                    prm[ZBP_EQ_MAX],     prm[ZBP_EQ_LOW_LIMIT], prm[ZBP_EQ_HIGH_LIMIT]};
    if (!e.heard) {
        e.heard = true;
        e.ctlFrom = e.ctlTo = now;
        e.ctlFade = 1.0;
    } else if (e.ctlFade >= 1.0 && !(now == e.ctlTo)) {
        e.ctlFrom = e.ctlTo;
        e.ctlTo = now;
        e.ctlFade = 0.0;
        e.fromFlat = false;
    }
    if (e.ctlFade < 1.0) e.ctlFade = std::min(1.0, e.ctlFade + e.ctlStep);
}

template <int kMode> bool updateGains(SmartEq& e, const ZbcParam* prm) {
    constexpr bool kFast = kMode > 0;
    const int nu = e.nUse;
    const EqV2 zero = splat(0.0);

    // Weighted band powers and levels. P has four zero bands on either side (for the masking
    // sums), Lz the levels with six on either side (for the neighbourhood sums); both have
    // zeros for the bands not in use.
    alignas(16) double Pz[kBands + 8], L[kBands], Lz[kBands + 16];
    double* P = Pz + 4;
    EqV2 sum2 = zero, max2 = splat(-1e300);
    alignas(16) double lvAll[kMode == 2 ? kBands : 1];
#if ZB_HAVE_WIDE
    if (kMode == 2) {
        for (int j = 0; j < kBands; j += 2)
            store2(Pz + 4 + j, e.detP[j >> 1] * load2(e.weight + j) + splat(1e-20));
        db10Wide(Pz + 4, lvAll, kBands);
    }
#endif
    for (int j = 0; j < kBands; j += 2) {
        const EqV2 use = load2(e.inUse + j);
        const EqV2 pw = e.detP[j >> 1] * load2(e.weight + j) + splat(1e-20);
        const EqV2 lv = kMode == 2 ? load2(lvAll + j) : kFast ? vdb10Fast(pw) : vdb10(pw);
        store2(P + j, pw * use);
        store2(L + j, lv);
        store2(Lz + 6 + j, lv * use);
        sum2 += pw * use;
        max2 = vmax(max2, lv + load2(e.unusedDb + j));
    }
    const double sum = sum2[0] + sum2[1];
    if (!(sum > 1e-7)) return false;
    followControls(e, prm);
    const double Lmax = std::max(max2[0], max2[1]);
    for (int i = 0; i < 6; ++i)
        Lz[i] = Lz[kBands + 6 + i] = 0.0;

    // Masking: the spread falls off by a constant factor per band of distance on either side,
    // so the sums over the other bands are two running sums, from below (lane 0) and from
    // above (lane 1, over the bands in reverse), four bands per step along the chain.
    for (int i = 0; i < 4; ++i)
        Pz[i] = Pz[kBands + 4 + i] = 0.0;
    alignas(16) double F[kBands + 4], B[kBands + 4];
    const double* Pr = P + nu - 1; // Pr[-j] is the j-th band from the top
    const EqV2 r1 = EqV2{e.maskUp, e.maskDown};
    const EqV2 r2 = r1 * r1, r3 = r2 * r1, r4 = r2 * r2;
    EqV2 run = zero;
    for (int j = 0; j < nu; j += 4) {
        const EqV2 x0 = EqV2{P[j], Pr[-j]}, x1 = EqV2{P[j + 1], Pr[-j - 1]};
        const EqV2 x2 = EqV2{P[j + 2], Pr[-j - 2]}, x3 = EqV2{P[j + 3], Pr[-j - 3]};
        const EqV2 c1 = r1 * x0, c2 = r1 * (c1 + x1), c3 = r1 * (c2 + x2), c4 = r1 * (c3 + x3);
        F[j] = run[0];
        B[j] = run[1];
        const EqV2 v1 = r1 * run + c1, v2 = r2 * run + c2, v3 = r3 * run + c3;
        F[j + 1] = v1[0];
        B[j + 1] = v1[1];
        F[j + 2] = v2[0];
        B[j + 2] = v2[1];
        F[j + 3] = v3[0];
        B[j + 3] = v3[1];
        run = r4 * run + c4;
    }

    alignas(16) double tr[kBands + 4], tt[kBands + 4];
    targetRows<kMode>(e, e.ctlTo, L, Lz, F, B, Lmax, tr, tt);
    if (e.ctlFade < 1.0) {
        alignas(16) double fr[kBands + 4], ft[kBands + 4];
        if (e.fromFlat)
            std::fill(fr, fr + kBands + 4, 0.0), std::fill(ft, ft + kBands + 4, 0.0);
        else
            targetRows<kMode>(e, e.ctlFrom, L, Lz, F, B, Lmax, fr, ft);
        const EqV2 f = splat(e.ctlFade);
        for (int j = 0; j < kBands + 4; j += 2) {
            const EqV2 r0 = load2(fr + j), t0 = load2(ft + j);
            store2(tr + j, r0 + f * (load2(tr + j) - r0));
            store2(tt + j, t0 + f * (load2(tt + j) - t0));
        }
    }

    // Smooth both rows across the bands, then move towards them in time.
    const EqV2 b = splat(e.amountCoef), c1 = splat(0.1), c2 = splat(0.2), c4 = splat(0.4);
    for (int j = 0; j < kBands; j += 2) {
        const EqV2 r0 = load2(tr + j), rm = load2(tr + j + 2), rp = load2(tr + j + 4);
        const EqV2 q0 = load2(tt + j), qm = load2(tt + j + 2), qp = load2(tt + j + 4);
        const EqV2 sr = c1 * (r0 + rp) + c2 * (EqV2{r0[1], rm[0]} + EqV2{rm[1], rp[0]}) + c4 * rm;
        const EqV2 st = c1 * (q0 + qp) + c2 * (EqV2{q0[1], qm[0]} + EqV2{qm[1], qp[0]}) + c4 * qm;
        EqV2 rec = load2(e.rec + j), tame = load2(e.tame + j);
        rec += (sr - rec) * b;
        tame += (st - tame) * b;
        store2(e.rec + j, rec);
        store2(e.tame + j, tame);
        store2(e.gain + j, load2(e.norm + j) * (rec + tame));
    }
    return true;
}

// ---- The wide path (AVX2 and FMA, chosen at run time; nothing here runs on a CPU without them).
//
// The detector bank runs four bands per register. The bells are a chain of 64 in series, left
// and right in one 128-bit half; the other half carries the second half of the chain one
// control block behind: while bells 0 ... 31 filter block b, bells 32 ... 63 filter block b - 1
// (what bells 0 ... 31 made of it in the step before), each half with the design of its own
// block. Within a call the first step has no block behind it and the last block finishes alone.

#if ZB_HAVE_WIDE
constexpr int kHalf = kBands / 2;

// The second half's pending block: the first half's output for it, and its design.
struct BellPipe {
    EqV2 mid[kBlock];
    EqSection hi[kHalf];
    double hiC1[kHalf], hiC2[kHalf];
    int m;     // length; 0 = nothing pending
    int start; // position in the call
};

using fm::join;

// With x = sqrt(keep)^(n-1-k) y_k / b0 the detector runs as x = d' - a1' x[-1] - a2' x[-2]
// (d' = r^(n-1-k) d_k, a1' = a1 / r, a2' = a2 / r^2) and its weighted power over the block is
// (1 - keep) b0^2 sum x^2: three FMAs a sample for four bands, one FMA deep along x.
ZB_WIDE void detectWide(SmartEq& e, const EqV2* d, int n) {
    alignas(32) double ds[kBlock];
    for (int k = 0; k < n; ++k)
        ds[k] = d[k][0] * e.detRPow[n - 1 - k];
    const __m256d r0 = _mm256_set1_pd(e.detRPow[n]), r1 = _mm256_set1_pd(e.detRPow[n + 1]);
    const __m256d rInv = _mm256_set1_pd(1.0 / e.detRPow[1]);
    for (int first = 0; first < kBands / 2; first += 8) {
        __m256d a1[4], a2[4], x1[4], x2[4], acc[4];
        for (int i = 0; i < 4; ++i) {
            const int j = first + 2 * i;
            a1[i] = join(e.detA1s[j], e.detA1s[j + 1]);
            a2[i] = join(e.detA2s[j], e.detA2s[j + 1]);
            const __m256d bi = join(e.detB0Inv[j], e.detB0Inv[j + 1]);
            x1[i] = _mm256_mul_pd(_mm256_mul_pd(join(e.detY1[j], e.detY1[j + 1]), bi), r0);
            x2[i] = _mm256_mul_pd(_mm256_mul_pd(join(e.detY2[j], e.detY2[j + 1]), bi), r1);
            acc[i] = _mm256_setzero_pd();
        }
        // Two samples a step, so that the states trade places instead of moving.
        int k = 0;
        for (; k + 2 <= n; k += 2) {
            const __m256d v0 = _mm256_broadcast_sd(ds + k), v1 = _mm256_broadcast_sd(ds + k + 1);
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                x2[i] = _mm256_fnmadd_pd(a1[i], x1[i], _mm256_fnmadd_pd(a2[i], x2[i], v0));
                acc[i] = _mm256_fmadd_pd(x2[i], x2[i], acc[i]);
                x1[i] = _mm256_fnmadd_pd(a1[i], x2[i], _mm256_fnmadd_pd(a2[i], x1[i], v1));
                acc[i] = _mm256_fmadd_pd(x1[i], x1[i], acc[i]);
            }
        }
        if (k < n) {
            const __m256d v = _mm256_broadcast_sd(ds + k);
            for (int i = 0; i < 4; ++i) {
                const __m256d x = _mm256_fnmadd_pd(a1[i], x1[i], _mm256_fnmadd_pd(a2[i], x2[i], v));
                x2[i] = x1[i];
                x1[i] = x;
                acc[i] = _mm256_fmadd_pd(x, x, acc[i]);
            }
        }
        const __m256d keep = _mm256_set1_pd(e.keepPow[n]), tiny = _mm256_set1_pd(e.tinySum[n]);
        for (int i = 0; i < 4; ++i) {
            const int j = first + 2 * i;
            const __m256d b0 = join(e.det[j].b0, e.det[j + 1].b0);
            const __m256d p = join(e.detP[j], e.detP[j + 1]);
            const __m256d q = _mm256_add_pd(
                _mm256_fmadd_pd(p, keep, _mm256_mul_pd(join(e.detK[j], e.detK[j + 1]), acc[i])), tiny);
            const __m256d y1 = _mm256_mul_pd(x1[i], b0), y2 = _mm256_mul_pd(_mm256_mul_pd(x2[i], b0), rInv);
            e.detP[j] = _mm256_castpd256_pd128(q);
            e.detP[j + 1] = _mm256_extractf128_pd(q, 1);
            e.detY1[j] = _mm256_castpd256_pd128(y1);
            e.detY1[j + 1] = _mm256_extractf128_pd(y1, 1);
            e.detY2[j] = _mm256_castpd256_pd128(y2);
            e.detY2[j + 1] = _mm256_extractf128_pd(y2, 1);
        }
    }
}

// Bells j (low half, current design) and j + 32 (high half, the pending block's design) for
// NB j from `first` over x.
template <int NB> ZB_WIDE void bellPairs(SmartEq& e, const BellPipe& p, int first, __m256d* x, int n) {
    const EqSection* hi = p.hi;
    __m256d a1[NB], a2[NB], g[NB], h[NB], s1[NB], s2[NB];
    for (int i = 0; i < NB; ++i) {
        const EqSection& lo = e.bell[first + i];
        const EqSection& up = hi[first + i];
        a1[i] = join(lo.a1x2, up.a1x2);
        a2[i] = join(lo.a2x2, up.a2x2);
        g[i] = join(lo.g, up.g);
        h[i] = join(lo.h, up.h);
        s1[i] = join(e.bellS1[first + i], e.bellS1[kHalf + first + i]);
        s2[i] = join(e.bellS2[first + i], e.bellS2[kHalf + first + i]);
    }
    // Within the block the states run as w = a1x2 s1 - a2x2 s2 and z = a1x2 s1 + a2x2 s2:
    // u = a2x2 y + w, w <- (a1x2 - a2x2 g) u - z, z <- (a1x2 + a2x2 g) u - w, four FMAs a bell.
    __m256d k1[NB], k2[NB], w[NB], z[NB];
    for (int i = 0; i < NB; ++i) {
        const __m256d p = _mm256_mul_pd(a1[i], s1[i]), q = _mm256_mul_pd(a2[i], s2[i]);
        w[i] = _mm256_sub_pd(p, q);
        z[i] = _mm256_add_pd(p, q);
        const __m256d a2g = _mm256_mul_pd(a2[i], g[i]);
        k1[i] = _mm256_sub_pd(a1[i], a2g);
        k2[i] = _mm256_add_pd(a1[i], a2g);
    }
    // With every h well away from zero the states run scaled by h as well: then hu = h a2x2 y
    // + h w is what the bell adds to y, and its update is three FMAs and an addition (which
    // runs beside the FMAs). A state below 1e-100 only matters below 1e-300 at the output, so
    // nothing that counts falls under the smallest normal number.
    __m256d small = _mm256_setzero_pd();
    for (int i = 0; i < NB; ++i)
        small = _mm256_or_pd(small, _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), h[i]),
                                                  _mm256_set1_pd(1e-200), _CMP_NGE_UQ));
    if (_mm256_movemask_pd(small) == 0) {
        __m256d ha2[NB];
        for (int i = 0; i < NB; ++i) {
            ha2[i] = _mm256_mul_pd(h[i], a2[i]);
            w[i] = _mm256_mul_pd(h[i], w[i]);
            z[i] = _mm256_mul_pd(h[i], z[i]);
        }
        for (int k = 0; k < n; ++k) {
            __m256d y = x[k];
            for (int i = 0; i < NB; ++i) {
                const __m256d hu = _mm256_fmadd_pd(ha2[i], y, w[i]);
                const __m256d wn = _mm256_fmsub_pd(k1[i], hu, z[i]);
                z[i] = _mm256_fmsub_pd(k2[i], hu, w[i]);
                w[i] = wn;
                y = _mm256_add_pd(y, hu);
            }
            x[k] = y;
        }
        for (int i = 0; i < NB; ++i) {
            const __m256d hInv = _mm256_div_pd(_mm256_set1_pd(1.0), h[i]);
            w[i] = _mm256_mul_pd(w[i], hInv);
            z[i] = _mm256_mul_pd(z[i], hInv);
        }
    } else
        for (int k = 0; k < n; ++k) {
            __m256d y = x[k];
            for (int i = 0; i < NB; ++i) {
                const __m256d u = _mm256_fmadd_pd(a2[i], y, w[i]);
                const __m256d wn = _mm256_fmsub_pd(k1[i], u, z[i]);
                z[i] = _mm256_fmsub_pd(k2[i], u, w[i]);
                w[i] = wn;
                y = _mm256_fmadd_pd(h[i], u, y);
            }
            x[k] = y;
        }
    for (int i = 0; i < NB; ++i) {
        const __m256d c1 = _mm256_set_m128d(_mm_set1_pd(p.hiC1[first + i]), _mm_set1_pd(e.bellC1[first + i]));
        const __m256d c2 = _mm256_set_m128d(_mm_set1_pd(p.hiC2[first + i]), _mm_set1_pd(e.bellC2[first + i]));
        s1[i] = _mm256_mul_pd(_mm256_add_pd(z[i], w[i]), c1);
        s2[i] = _mm256_mul_pd(_mm256_sub_pd(z[i], w[i]), c2);
        e.bellS1[first + i] = _mm256_castpd256_pd128(s1[i]);
        e.bellS1[kHalf + first + i] = _mm256_extractf128_pd(s1[i], 1);
        e.bellS2[first + i] = _mm256_castpd256_pd128(s2[i]);
        e.bellS2[kHalf + first + i] = _mm256_extractf128_pd(s2[i], 1);
    }
}

// The shelves on the same change of states as the bells: u = a2x2 y + w, and the output
// m0 y + m2 s2 + h u = (m0 + h a2x2) y + (h - m2 c2) w + m2 c2 z with c2 = 0.5 / a2x2, one
// FMA deep along y.
ZB_WIDE void shelvesWide(SmartEq& e, EqV2* x, int n) {
    __m128d a2[kEqShelves], k1[kEqShelves], k2[kEqShelves], cy[kEqShelves], cw[kEqShelves], cz[kEqShelves];
    __m128d w[kEqShelves], z[kEqShelves], c1[kEqShelves], c2[kEqShelves];
    for (int i = 0; i < kEqShelves; ++i) {
        const EqSection& c = e.shelf[i];
        const __m128d a1 = c.a1x2;
        a2[i] = c.a2x2;
        const __m128d a2g = _mm_mul_pd(a2[i], c.g);
        k1[i] = _mm_sub_pd(a1, a2g);
        k2[i] = _mm_add_pd(a1, a2g);
        const __m128d inv = _mm_div_pd(_mm_set1_pd(0.5), _mm_unpacklo_pd(a1, a2[i]));
        c1[i] = _mm_unpacklo_pd(inv, inv);
        c2[i] = _mm_unpackhi_pd(inv, inv);
        cz[i] = _mm_mul_pd(e.shelfM2[i], c2[i]);
        cy[i] = _mm_fmadd_pd(c.h, a2[i], e.shelfM0[i]);
        cw[i] = _mm_sub_pd(c.h, cz[i]);
        const __m128d p = _mm_mul_pd(a1, e.shelfS1[i]), q = _mm_mul_pd(a2[i], e.shelfS2[i]);
        w[i] = _mm_sub_pd(p, q);
        z[i] = _mm_add_pd(p, q);
    }
    for (int k = 0; k < n; ++k) {
        __m128d y = x[k];
        for (int i = 0; i < kEqShelves; ++i) {
            const __m128d u = _mm_fmadd_pd(a2[i], y, w[i]);
            y = _mm_fmadd_pd(cy[i], y, _mm_fmadd_pd(cw[i], w[i], _mm_mul_pd(cz[i], z[i])));
            const __m128d wn = _mm_fmsub_pd(k1[i], u, z[i]);
            z[i] = _mm_fmsub_pd(k2[i], u, w[i]);
            w[i] = wn;
        }
        x[k] = y;
    }
    for (int i = 0; i < kEqShelves; ++i) {
        e.shelfS1[i] = _mm_mul_pd(_mm_add_pd(z[i], w[i]), c1[i]);
        e.shelfS2[i] = _mm_mul_pd(_mm_sub_pd(z[i], w[i]), c2[i]);
    }
}

// One half of the chain alone (base 0 or 32) with the designs in c and their 0.5 / a1x2 and
// 0.5 / a2x2 in c1, c2 (indexed from base), on the states of bellPairs.
ZB_WIDE void bellHalf(SmartEq& e, const EqSection* c, const double* c1, const double* c2, int base, EqV2* x,
                      int n) {
    for (int j = 0; j < kHalf; j += 4) {
        __m128d a2[4], h[4], k1[4], k2[4], w[4], z[4];
        for (int i = 0; i < 4; ++i) {
            const EqSection& b = c[j + i];
            a2[i] = b.a2x2;
            h[i] = b.h;
            const __m128d a2g = _mm_mul_pd(b.a2x2, b.g);
            k1[i] = _mm_sub_pd(b.a1x2, a2g);
            k2[i] = _mm_add_pd(b.a1x2, a2g);
            const __m128d p = _mm_mul_pd(b.a1x2, e.bellS1[base + j + i]);
            const __m128d q = _mm_mul_pd(b.a2x2, e.bellS2[base + j + i]);
            w[i] = _mm_sub_pd(p, q);
            z[i] = _mm_add_pd(p, q);
        }
        for (int k = 0; k < n; ++k) {
            __m128d y = x[k];
            for (int i = 0; i < 4; ++i) {
                const __m128d u = _mm_fmadd_pd(a2[i], y, w[i]);
                const __m128d wn = _mm_fmsub_pd(k1[i], u, z[i]);
                z[i] = _mm_fmsub_pd(k2[i], u, w[i]);
                w[i] = wn;
                y = _mm_fmadd_pd(h[i], u, y);
            }
            x[k] = y;
        }
        for (int i = 0; i < 4; ++i) {
            e.bellS1[base + j + i] = _mm_mul_pd(_mm_add_pd(z[i], w[i]), _mm_set1_pd(c1[j + i]));
            e.bellS2[base + j + i] = _mm_mul_pd(_mm_sub_pd(z[i], w[i]), _mm_set1_pd(c2[j + i]));
        }
    }
}

// The pending block through the second half and the shelves, written out.
void finishPending(SmartEq& e, BellPipe& p, float* l, float* r) {
    if (p.m == 0) return;
    bellHalf(e, p.hi, p.hiC1, p.hiC2, kHalf, p.mid, p.m);
    shelvesMoving(e, p.mid, p.m, [&e](EqV2* y, int m) { shelvesWide(e, y, m); });
    for (int k = 0; k < p.m; ++k)
        l[p.start + k] = float(p.mid[k][0]);
    if (r)
        for (int k = 0; k < p.m; ++k)
            r[p.start + k] = float(p.mid[k][1]);
    p.m = 0;
}

// One step: block x (m samples at `start`) through the first half while the pending block goes
// through the second half; x becomes the pending block.
ZB_WIDE void bellStepWide(SmartEq& e, BellPipe& p, EqV2* x, int m, int start, float* l, float* r) {
    if (p.m == m) {
        alignas(32) __m256d x4[kBlock];
        for (int k = 0; k < m; ++k)
            x4[k] = join(x[k], p.mid[k]);
        // Six bells a pass keep the FMA pipes busy while each state waits for its last update.
        for (int j = 0; j < 24; j += 6)
            bellPairs<6>(e, p, j, x4, m);
        bellPairs<4>(e, p, 24, x4, m);
        bellPairs<4>(e, p, 28, x4, m);
        for (int k = 0; k < m; ++k) {
            p.mid[k] = _mm256_extractf128_pd(x4[k], 1);
            x[k] = _mm256_castpd256_pd128(x4[k]);
        }
        shelvesMoving(e, p.mid, m, [&e](EqV2* y, int k) { shelvesWide(e, y, k); });
        for (int k = 0; k < m; ++k)
            l[p.start + k] = float(p.mid[k][0]);
        if (r)
            for (int k = 0; k < m; ++k)
                r[p.start + k] = float(p.mid[k][1]);
    } else {
        finishPending(e, p, l, r);
        bellHalf(e, e.bell, e.bellC1, e.bellC2, 0, x, m);
    }
    for (int k = 0; k < m; ++k)
        p.mid[k] = x[k];
    for (int j = 0; j < kHalf; ++j) {
        p.hi[j] = e.bell[kHalf + j];
        p.hiC1[j] = e.bellC1[kHalf + j];
        p.hiC2[j] = e.bellC2[kHalf + j];
    }
    p.m = m;
    p.start = start;
}
#endif

bool updateGainsOn(SmartEq& e, const ZbcParam* prm, int path) {
#if ZB_HAVE_WIDE
    if (path == DSP_AVX2) return updateGains<2>(e, prm);
#endif
    return path == DSP_REFERENCE ? updateGains<0>(e, prm) : updateGains<1>(e, prm);
}

void redesignOn(SmartEq& e, int path) {
#if ZB_HAVE_WIDE
    if (path == DSP_AVX2) return redesignWide(e);
#endif
    if (path == DSP_REFERENCE) e.bellCStale = true;
    path == DSP_REFERENCE ? redesignBells<false>(e) : redesignBells<true>(e);
}

} // namespace

void eqPrepare(ZbcInstance* inst) {
    SmartEq& e = inst->eq;
    const double fs = inst->procRate;

    for (int j = 0; j < kBands; ++j)
        e.fc[j] = (std::pow(10.0, bandErb(j) / 21.4) - 1.0) / 0.00437;
    for (int j = 0; j < kBands; ++j) {
        const double below = j > 0 ? e.fc[j - 1] : e.fc[0] * e.fc[0] / e.fc[1];
        const double above = j < kBands - 1 ? e.fc[j + 1] : e.fc[63] * e.fc[63] / e.fc[62];
        const double x = std::pow(above / below, 0.25);
        e.q[j] = 0.45 / (x - 1.0 / x);
        e.kq[j] = 1.0 / e.q[j];
        e.g[j] = svfPrewarp(e.fc[j], fs);
        e.gInv[j] = 1.0 / e.g[j];
        e.weight[j] = std::pow(10.0, aWeightDb(e.fc[j]) / 20.0);
    }
    int nu = 0;
    while (nu < kBands && e.fc[nu] < 0.45 * fs)
        ++nu;
    e.nUse = nu;
    for (int j = 0; j < kBands; ++j) {
        e.inUse[j] = j < nu ? 1.0 : 0.0;
        e.unusedDb[j] = j < nu ? 0.0 : -1e300;
        const int lo = std::max(0, j - 6), hi = std::max(lo + 1, std::min(nu, j + 7));
        e.nbInv[j] = 1.0 / (hi - lo);
    }

    // Overlap normalisation: the summed response at fc[k] of +1 dB bells in every band in use.
    const double c = 1.0592537251772889;
    for (int k = 0; k < kBands; ++k) {
        double s = 0.0;
        for (int l = 0; l < nu; ++l) {
            const double r = e.fc[k] / e.fc[l];
            const double u = (1.0 - r * r) * (1.0 - r * r);
            const double num = u + (r * c / e.q[l]) * (r * c / e.q[l]);
            const double den = u + (r / (e.q[l] * c)) * (r / (e.q[l] * c));
            s += 10.0 * std::log10(num / den);
        }
        e.norm[k] = s > 0.5 ? 1.0 / s : 1.0;
    }

    // Masking spread, 0.5 * 10^(-(sigma d + 6) / 10) for an ERB distance d: from a band
    // above, sigma = 18 per ERB; from a band below, 8 per ERB. The bands are evenly spaced in
    // ERB, so the spread is a constant factor per band of distance on each side.
    const double step = bandErb(1) - bandErb(0);
    e.maskGain = 0.5 * std::pow(10.0, -0.6);
    e.maskDown = std::pow(10.0, -18.0 * step / 10.0);
    e.maskUp = std::pow(10.0, -8.0 * step / 10.0);

    const double keep = std::exp(-1.0 / (0.015 * fs));
    e.amountCoef = 1.0 - std::exp(-double(kBlock) / (0.03 * fs));
    e.amountCoefOff = 1.0 - std::exp(-double(kEqOffEvery * kBlock) / (0.03 * fs));
    e.ctlStep = kBlock / (kEqControlSec * fs);
    e.ctlStepOff = kEqOffEvery * e.ctlStep;
    const ZbcParam* prm = inst->params;
    e.ctlTo = EqCtl{prm[ZBP_EQ_RECOVER], prm[ZBP_EQ_TAME],      prm[ZBP_EQ_BIAS],
                    prm[ZBP_EQ_MAX],     prm[ZBP_EQ_LOW_LIMIT], prm[ZBP_EQ_HIGH_LIMIT]};
    e.ctlFrom = e.ctlTo;
    e.ctlFade = 1.0;
    e.fromFlat = false;
    e.heard = false;
    e.keepPow[0] = 1.0;
    e.tinySum[0] = 0.0;
    for (int m = 1; m <= kBlock; ++m) {
        e.keepPow[m] = e.keepPow[m - 1] * keep;
        e.tinySum[m] = e.tinySum[m - 1] * keep + 1e-30;
    }
    for (int k = 0; k < kBlock; ++k)
        e.detWeight[k] = splat((1.0 - keep) * e.keepPow[kBlock - 1 - k]);
    for (int m = 0; m < kBlock + 2; ++m)
        e.detRPow[m] = std::pow(keep, 0.5 * m);

    for (int j = 0; j < kBands; ++j) {
        // The band-pass of the filter section: with a1 = 1 / (1 + g (g + k)), a2 = g a1,
        // a3 = g a2 and m1 = k, its direct form is b0 = m1 a2, a1' = 2 (a3 - a1),
        // a2' = a1 - m1 a2 + a3.
        Svf f;
        svfDesignG(f, SVF_BANDPASS, e.g[j], e.kq[j], 1.0);
        const bool use = j < nu;
        EqDetector& d = e.det[j >> 1];
        d.b0[j & 1] = use ? f.m1 * f.a2 : 0.0;
        d.a1[j & 1] = use ? 2.0 * (f.a3 - f.a1) : 0.0;
        d.a2[j & 1] = use ? f.a1 - f.m1 * f.a2 + f.a3 : 0.0;
        const double r = std::sqrt(keep);
        e.detA1s[j >> 1][j & 1] = d.a1[j & 1] / r;
        e.detA2s[j >> 1][j & 1] = d.a2[j & 1] / keep;
        e.detK[j >> 1][j & 1] = (1.0 - keep) * d.b0[j & 1] * d.b0[j & 1];
        e.detB0Inv[j >> 1][j & 1] = use ? 1.0 / d.b0[j & 1] : 0.0;
        e.rec[j] = e.tame[j] = e.gain[j] = 0.0;
    }
    flattenBells(e);

    for (int i = 0; i < kEqShelves; ++i) {
        e.shelfG[i] = svfPrewarp(kShelfHz[i], fs);
        setShelf(e, i, i < kBoomShelves ? SVF_LOWSHELF : SVF_HIGHSHELF, 0.0);
    }
    e.boomDb = e.brightDb = std::numeric_limits<double>::quiet_NaN();
    e.shelfStepDb = 12.0 * kBlock / (0.04 * fs); // the whole range in 40 ms
    e.wasOn = false;
    e.bellsStale = false;
    e.offBlocks = 0;
}

void eqClear(ZbcInstance* inst) {
    SmartEq& e = inst->eq;
    const EqV2 z = splat(0.0);
    for (int i = 0; i < kBands / 2; ++i)
        e.detY1[i] = e.detY2[i] = e.detP[i] = z;
    e.mid1 = e.mid2 = 0.0;
    for (int j = 0; j < kBands; ++j)
        e.bellS1[j] = e.bellS2[j] = z;
    for (int i = 0; i < kEqShelves; ++i)
        e.shelfS1[i] = e.shelfS2[i] = z;
    e.phase = 0;
}

void eqStartHeard(ZbcInstance* inst) {
    SmartEq& e = inst->eq;
    if (e.heard) return; // the gains carry over from before
    const ZbcParam* prm = inst->params;
    e.heard = true;
    e.ctlTo = EqCtl{prm[ZBP_EQ_RECOVER], prm[ZBP_EQ_TAME],      prm[ZBP_EQ_BIAS],
                    prm[ZBP_EQ_MAX],     prm[ZBP_EQ_LOW_LIMIT], prm[ZBP_EQ_HIGH_LIMIT]};
    e.ctlFrom = e.ctlTo;
    e.ctlFade = 0.0;
    e.fromFlat = true;
}

void eqEnter(ZbcInstance* inst) {
    SmartEq& e = inst->eq;
    const EqV2 z = splat(0.0);
    for (int j = 0; j < kBands; ++j)
        e.bellS1[j] = e.bellS2[j] = z;
    for (int i = 0; i < kEqShelves; ++i)
        e.shelfS1[i] = e.shelfS2[i] = z;
}

void eqProcess(ZbcInstance* inst, float* const* ch, int nch, int n) {
    SmartEq& e = inst->eq;
    ZbcParam* prm = inst->params;
    if (nch > 2) nch = 2;
    if (nch < 1 || n < 1) return;
    const bool on = prm[ZBP_EQ_ON] >= 0.5f || inst->eqFade.run; // on while its switch fades out
    const int nu = e.nUse;

    // The band gains follow the analysis while the EQ is off too, so that it enters at the gains
    // it would settle at.
    if (on) {
        if (!e.wasOn) {
            e.boomDb = e.brightDb = std::numeric_limits<double>::quiet_NaN();
            eqEnter(inst);
        }
    } else if (e.wasOn) {
        prm[ZBP_METER_EQ] = 0.0f;
    }
    e.wasOn = on;
    if (on) shelfTargets(e, prm);

    // Whole groups: the extra bands are inert (zero coefficients), which is cheaper than a tail.
    const int detRegs = std::min(kBands / 2, (nu + 7) / 8 * 4);
    const int bellRun = std::min(kBands, (nu + 3) / 4 * 4);

    alignas(16) EqV2 x[kBlock], dmid[kBlock];
    const bool fast = dspFast(inst);
    float* l = ch[0];
    float* r = nch > 1 ? ch[1] : nullptr;
    if (fast && e.bellCStale) { // designed on the reference path
        for (int j = 0; j < nu; ++j) {
            e.bellC1[j] = 0.5 / e.bell[j].a1x2[0];
            e.bellC2[j] = 0.5 / e.bell[j].a2x2[0];
        }
        e.bellCStale = false;
    }
#if ZB_HAVE_WIDE
    const bool wide = inst->path == DSP_AVX2;
    BellPipe pipe;
    pipe.m = 0;
#else
    const bool wide = false;
#endif
    // The controls take effect every 32 samples of the signal, however the host splits it into
    // calls, so that every glide keeps its pace: a call's first block ends where the previous
    // call's last one would have.
    for (int start = 0, m = 0; start < n; start += m) {
        m = std::min(kBlock - e.phase, n - start);
        const bool boundary = e.phase == 0;
        e.phase = (e.phase + m) % kBlock;

        bool moved = false;
        if (boundary && on) {
            moved = updateGainsOn(e, prm, inst->path);
        } else if (boundary && ++e.offBlocks >= kEqOffEvery) {
            // While off the gains follow at a fraction of the cost: every few blocks, as far as
            // those blocks would have moved them.
            e.offBlocks = 0;
            const double each = e.amountCoef, step = e.ctlStep;
            e.amountCoef = e.amountCoefOff;
            e.ctlStep = e.ctlStepOff;
            moved = updateGainsOn(e, prm, inst->path);
            e.amountCoef = each;
            e.ctlStep = step;
        }
        if (on && (moved || e.bellsStale)) {
            redesignOn(e, inst->path);
            e.bellsStale = false;
            EqV2 act = splat(0.0);
            for (int j = 0; j < kBands; j += 2) {
                const EqV2 sum = load2(e.rec + j) + load2(e.tame + j);
                act += vmax(sum, -sum) * load2(e.inUse + j);
            }
            prm[ZBP_METER_EQ] = float((act[0] + act[1]) / kBands);
        } else if (moved) {
            e.bellsStale = true;
        }

        // Both channels for the bells; the mid signal's two-sample difference for the detectors.
        double v1 = e.mid1, v2 = e.mid2;
        for (int k = 0; k < m; ++k) {
            const double a = l[start + k], b = r ? double(r[start + k]) : 0.0;
            const double v = r ? 0.5 * (a + b) : a;
            x[k] = EqV2{a, b};
            dmid[k] = splat(v - v2);
            v2 = v1;
            v1 = v;
        }
        e.mid1 = v1;
        e.mid2 = v2;

#if ZB_HAVE_WIDE
        if (wide) {
            detectWide(e, dmid, m);
            if (on) {
                bellStepWide(e, pipe, x, m, start, l, r);
            }
            continue;
        }
#endif
        if (fast) {
            alignas(16) double ds[kBlock];
            for (int k = 0; k < m; ++k)
                ds[k] = dmid[k][0] * e.detRPow[m - 1 - k];
            for (int i = 0; i < detRegs; i += 4)
                detectGroupScaled<4>(e, i, ds, m);
        } else
            for (int i = 0; i < detRegs; i += 4)
                detectGroup<4>(e, i, dmid, m);
        if (!on) continue;

        for (int j = 0; j < bellRun; j += 4)
            fast ? bellGroupFast<4>(e, j, x, m) : bellGroup<4>(e, j, x, m);
        shelvesMoving(e, x, m, [&e](EqV2* y, int k) { shelvesRun(e, y, k); });

        for (int k = 0; k < m; ++k)
            l[start + k] = float(x[k][0]);
        if (r)
            for (int k = 0; k < m; ++k)
                r[start + k] = float(x[k][1]);
    }
#if ZB_HAVE_WIDE
    if (wide) finishPending(e, pipe, l, r);
#endif

    ZbcViz& v = inst->viz;
    alignas(16) double lev[kBands];
#if ZB_HAVE_WIDE
    if (wide) {
        alignas(16) double pw[kBands];
        for (int j = 0; j < kBands; j += 2)
            store2(pw + j, e.detP[j >> 1] + splat(1e-20));
        db10Wide(pw, lev, kBands);
    } else
#endif
        for (int j = 0; j < kBands; j += 2)
            store2(lev + j,
                   fast ? vdb10Fast(e.detP[j >> 1] + splat(1e-20)) : vdb10(e.detP[j >> 1] + splat(1e-20)));
    for (int j = 0; j < kBands; ++j) {
        v.eqGain[j] = on ? float(e.gain[j]) : 0.0f;
        v.recDb[j] = on ? float(e.rec[j] * e.norm[j]) : 0.0f;
        v.tameDb[j] = on ? float(e.tame[j] * e.norm[j]) : 0.0f;
        v.bandDb[j] = j < nu ? float(lev[j]) : -120.0f;
    }
}
