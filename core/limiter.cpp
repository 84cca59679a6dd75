// True-peak lookahead limiter, "Limiter Auto" loudness compensation and output gain.
//
// Every sample's required gain enters a sliding-window minimum; the envelope follows the minimum
// down at once and releases after a hold, and a moving average of the envelope smooths the
// attack. The lookahead delay, the window and the average are sized so that a sample's required
// gain is fully applied by the time the sample leaves the delay line.
#include <cmath>
#include <cstring>

#include "fastmath.h"
#include "fastmath_wide.h"

#include "zbc_internal.h"

namespace {

constexpr int kBlock = 32;
constexpr int kRingMask = kLimRing - 1;
constexpr int kHistMask = kTpHist - 1;
constexpr int kLongFormMin = 20; // shorter lookaheads cannot hide the interpolator's delay

void restart(Limiter& s, int L) {
    const LimLengths g = limLengths(L);
    s.L = g.L;
    s.tpOffset = g.tpOffset;
    s.W = g.W;
    s.A = g.A;
    for (int i = 0; i < s.A; ++i)
        s.avg[i] = 1.0;
    s.avgSum = s.A;
    s.avgIdx = 0;
    s.env = 1.0;
    s.hold = 0;
    s.ceilOut = s.ceil;
    s.ceilLeft = 0;
    s.win.head = 0; // the counter runs on
    s.win.count = 0;
    s.winFast.clear(s.W);
    std::memset(s.delay, 0, sizeof s.delay);
    std::memset(s.hist, 0, sizeof s.hist);
    s.prevT7[0] = s.prevT7[1] = 0.0;
    s.prevT7Due = false;
    s.pending = 0.0;
    s.delayIdx = 0;
    s.histIdx = 0;
}

// A lower ceiling reaches the gain computer at once. The envelope falls (and holds) to a gain
// that the samples already in the lookahead can take under it: the old envelope times the
// ratio of the ceilings (enough for every sample the old one needed), or what the line's
// largest magnitude allows with the interpolator's bound, whichever reduces less. So the gain
// applied to them falls along the moving average, and the output's ceiling follows it down
// over the averaging length instead of clamping them. A higher ceiling needs nothing: the
// envelope releases towards it.
void followCeiling(Limiter& s, double C) {
    if (!(s.ceil == s.ceil)) {
        s.ceil = s.ceilOut = C;
        s.ceilLeft = 0;
        return;
    }
    if (C < s.ceil) {
        float top = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < s.L + kTpTaps; ++i)
                top = std::fmax(top, std::fabs(s.delay[c][(s.delayIdx - 1 - i) & kRingMask]));
        const double bound = top * s.tpBound;
        const double need = std::fmax(s.env * (C / s.ceil), bound > C ? C / bound : 1.0);
        if (need < s.env) {
            s.env = need;
            s.hold = s.holdLen;
        }
        s.ceilLeft = s.A;
        s.ceilStep = (s.ceilOut - C) / s.A;
    } else if (C > s.ceil) {
        if (s.ceilLeft == 0 || s.ceilOut <= C) {
            s.ceilOut = C;
            s.ceilLeft = 0;
        } else {
            s.ceilStep = (s.ceilOut - C) / s.ceilLeft;
        }
    }
    s.ceil = C;
}

// The drive (and the switch, which is a drive of 0 dB) follows its control through two 2 ms
// one-poles, so that a control set once per call never leaves a corner; within 1e-9 of it the
// drive is the control.
inline double nextDrive(Limiter& s, double D, double c) {
    if (s.drive == D && s.driveMid == D) return D;
    s.driveMid += (D - s.driveMid) * c;
    s.drive += (s.driveMid - s.drive) * c;
    if (std::fabs(s.drive - D) < 1e-9 * D && std::fabs(s.driveMid - D) < 1e-9 * D) s.drive = s.driveMid = D;
    return s.drive;
}

// The output's ceiling for the next sample.
inline double nextCeiling(Limiter& s, double C) {
    if (s.ceilLeft == 0) return C;
    s.ceilOut = --s.ceilLeft > 0 ? s.ceilOut - s.ceilStep : C;
    return s.ceilOut;
}

// The gain applied: the computed one while on; while off (the gain computer runs on, so that it
// is right when switched on) the last one released towards 1.
inline double appliedGain(Limiter& s, bool on, double g, double relK) {
    if (on) return s.gOff = g;
    const double r = s.gOff + (1.0 - s.gOff) * relK;
    return s.gOff = r > 1.0 - 1e-12 ? 1.0 : r;
}

// Candidates of one channel: the left sample t[0], the seven interpolated points t[1..7] and
// the right sample t[8]; each point is refined by the vertex of the parabola through it and its
// neighbours when it is a local maximum of the magnitude. Raises M to the largest.
inline void scanPoints(Limiter& s, int c, const double* t, double& M) {
    for (int i = 0; i <= kTpPhases; ++i) {
        const double v = t[i];
        const double av = std::fabs(v);
        if (!(av > M)) continue;
        const double sg = v >= 0.0 ? 1.0 : -1.0;
        const double l = sg * (i == 0 ? s.prevT7[c] : t[i - 1]);
        const double r = sg * t[i + 1];
        double e = av;
        if (av >= r) {
            const double o = l - 2.0 * av + r;
            if (o < -1e-12 && av >= l) e = av - (l - r) * (l - r) / (8.0 * o);
        }
        const double cand = 1.1 * av < e ? 1.1 * av : e;
        if (cand > M) M = cand;
    }
    s.prevT7[c] = t[kTpPhases];
}

// Inter-sample peak of the interval 11..12 samples back, over all channels: seven interpolated
// points plus the left sample.
double truePeakEstimate(Limiter& s, int nch) {
    double M = 0.0;
    for (int c = 0; c < nch; ++c) {
        // Seven independent sums (one per phase) instead of seven serial ones: the same order of
        // additions per phase, but the compiler can run the phases side by side.
        typedef double V2 __attribute__((vector_size(16)));
        V2 a[4] = {};
        const int oldest = s.histIdx - (kTpTaps - 1);
        for (int j = 0; j < kTpTaps; ++j) {
            const double wj = s.hist[c][(oldest + j) & kHistMask];
            const V2 w = {wj, wj};
            for (int k = 0; k < 4; ++k) {
                V2 h;
                std::memcpy(&h, &s.tpHT[j][2 * k], sizeof h);
                a[k] += h * w;
            }
        }
        double acc[8];
        std::memcpy(acc, a, sizeof acc);
        double t[kTpPhases + 2];
        t[0] = s.hist[c][(oldest + 11) & kHistMask];
        t[kTpPhases + 1] = s.hist[c][(oldest + 12) & kHistMask];
        for (int i = 0; i < kTpPhases; ++i)
            t[i + 1] = acc[i];
        scanPoints(s, c, t, M);
    }
    return M;
}

// truePeakEstimate for the portable fast path, from `lin`: per channel the sample 24 back, the
// 23 samples before the block, the block's drive-scaled input, zero-padded. The phases come from
// the mirrored sample sums and differences (phase p is even + odd, phase 6 - p even - odd), and
// the estimate is left out (zero) where the points keep it at or below the ceiling C, as
// estimateWide does; `exact` asks for it in any case.
constexpr int kFastLin = kTpTaps + kBlock + 8;

double truePeakFast(Limiter& s, const double (*lin)[kFastLin], int k, int nch, double C, bool exact) {
    if (s.prevT7Due) { // the last point of the sample before, from its window
        for (int c = 0; c < nch; ++c) {
            double t7 = 0.0;
            for (int j = 0; j < kTpTaps; ++j)
                t7 += s.tpH[kTpPhases - 1][j] * lin[c][k + j];
            s.prevT7[c] = t7;
        }
        s.prevT7Due = false;
    }
    double t[2][kTpPhases + 2];
    double mx = 0.0;
    for (int c = 0; c < nch; ++c) {
        const double* x = lin[c] + 1 + k;
        V2d ev01 = {0.0, 0.0}, ev23 = ev01, od01 = ev01, od23 = ev01;
        for (int j = 0; j < kTpTaps / 2; ++j) {
            const V2d a = fm::splat(x[j] + x[kTpTaps - 1 - j]), d = fm::splat(x[j] - x[kTpTaps - 1 - j]);
            V2d e0, e1, o0, o1;
            std::memcpy(&e0, &s.tpEven[j][0], sizeof e0);
            std::memcpy(&e1, &s.tpEven[j][2], sizeof e1);
            std::memcpy(&o0, &s.tpOdd[j][0], sizeof o0);
            std::memcpy(&o1, &s.tpOdd[j][2], sizeof o1);
            ev01 += e0 * a;
            ev23 += e1 * a;
            od01 += o0 * d;
            od23 += o1 * d;
        }
        double* tc = t[c];
        tc[0] = x[11];
        tc[1] = ev01[0] + od01[0];
        tc[2] = ev01[1] + od01[1];
        tc[3] = ev23[0] + od23[0];
        tc[4] = ev23[1];
        tc[5] = ev23[0] - od23[0];
        tc[6] = ev01[1] - od01[1];
        tc[7] = ev01[0] - od01[0];
        tc[8] = x[12];
        for (int i = 0; i <= kTpPhases; ++i)
            mx = fm::max(mx, std::fabs(tc[i]));
    }
    double M = 0.0;
    if (exact || 1.1 * mx > C) {
        for (int c = 0; c < nch; ++c)
            scanPoints(s, c, t[c], M);
    } else {
        for (int c = 0; c < nch; ++c)
            s.prevT7[c] = t[c][kTpPhases];
    }
    return M;
}

// The portable path's input block for truePeakFast, and its groups of eight samples whose inputs
// are so small (times the interpolator's gain bound) that no estimate can exceed the ceiling C;
// sample `exact` is never in one.
void fastLin(const Limiter& s, double (*lin)[kFastLin], bool* idle, float* const* ch, int nch, int start,
             int m, const double* drive, double C, int exact) {
    for (int c = 0; c < nch; ++c) {
        double* x = lin[c];
        for (int i = 0; i < kTpTaps; ++i)
            x[i] = s.hist[c][(s.histIdx - kTpTaps + i) & kHistMask];
        for (int k = 0; k < m; ++k)
            x[kTpTaps + k] = ch[c][start + k] * drive[k];
        for (int k = kTpTaps + m; k < kFastLin; ++k)
            x[k] = 0.0;
    }
    const V2u magnitude = (V2u)fm::splat(-0.0);
    for (int k = 0; k < m; k += 8) {
        V2d mx = {0.0, 0.0};
        for (int c = 0; c < nch; ++c)
            for (int j = 0; j < 8 + kTpTaps - 1; j += 2) {
                V2d v;
                std::memcpy(&v, lin[c] + 1 + k + j, sizeof v);
                v = (V2d)((V2u)v & ~magnitude);
                mx = fm::blend((V2i)(v > mx), v, mx);
            }
        idle[k / 8] = fm::max(mx[0], mx[1]) * s.tpBound <= C && (exact < k || exact >= k + 8);
    }
}

// The wide path interpolates a whole control block ahead of the sample loop and estimates its
// peaks there, vectorised over the samples (with SSE2 alone, that costs more than the
// reference's per-sample form). `lin` holds the 23 samples before the block, then the block's
// drive-scaled input (zero-padded). row[c][r + 1] points at point r of each sample as t in
// scanPoints (0: left sample, 1 ... 7: interpolated, 8: right sample), row[c][0] at the last
// point of the sample before: the samples come from `lin`, the interpolated points from `ph`,
// whose last phase is stored one sample late so that it is also the row of the sample before.
constexpr int kTpPast = kTpTaps - 1;
constexpr int kLinLen = kTpPast + kBlock + 8;
constexpr int kRowLen = kBlock + 8;

struct TpBlock {
    double lin[2][kLinLen];
    double ph[2][kTpPhases][kRowLen + 1];
    const double* row[2][kTpPhases + 3];
    double est[kRowLen]; // the estimate of each sample over all channels
    bool idle[kBlock / 8];
};

#if ZB_HAVE_WIDE
// Groups of eight samples whose inputs are so small (times the interpolator's gain bound) that no
// estimate can exceed the ceiling C. They are neither interpolated nor estimated, apart from the
// last point that the next sample needs; sample `exact` is always in full.
ZB_WIDE void findIdle(const Limiter& s, TpBlock& b, int nch, int m, double C, int exact) {
    const __m256d signBit = _mm256_set1_pd(-0.0);
    for (int k = 0; k < m; k += 8) {
        __m256d mx = _mm256_setzero_pd();
        for (int c = 0; c < nch; ++c)
            for (int j = 0; j < 8 + kTpPast; j += 4)
                mx = _mm256_max_pd(mx, _mm256_andnot_pd(signBit, _mm256_loadu_pd(b.lin[c] + k + j)));
        __m128d h = _mm_max_pd(_mm256_castpd256_pd128(mx), _mm256_extractf128_pd(mx, 1));
        h = _mm_max_sd(h, _mm_unpackhi_pd(h, h));
        b.idle[k / 8] = _mm_cvtsd_f64(h) * s.tpBound <= C && (exact < k || exact >= k + 8);
    }
}

// Eight samples per pass, so that each coefficient is fetched once for two registers. With the
// mirrored sample sums a and differences d, phase p is even + odd and phase 6 - p even - odd.
ZB_WIDE void interpolateWide(const Limiter& s, TpBlock& b, int c, int m) {
    const double* lin = b.lin[c];
    double(*ph)[kRowLen + 1] = b.ph[c];
    constexpr int kHalf = kTpTaps / 2;
    for (int k = 0; k < m; k += 8) {
        const double* x = lin + k;
        if (b.idle[k / 8]) {
            // Only the last point of the group's last sample.
            const int last = m - k < 8 ? m - 1 - k : 7;
            __m256d acc = _mm256_setzero_pd();
            for (int j = 0; j < kTpTaps; j += 4)
                acc = _mm256_fmadd_pd(_mm256_loadu_pd(s.tpH[kTpPhases - 1] + j),
                                      _mm256_loadu_pd(x + last + j), acc);
            __m128d h = _mm_add_pd(_mm256_castpd256_pd128(acc), _mm256_extractf128_pd(acc, 1));
            h = _mm_add_sd(h, _mm_unpackhi_pd(h, h));
            ph[kTpPhases - 1][k + last + 1] = _mm_cvtsd_f64(h);
            continue;
        }
        __m256d ev[4][2], od[3][2];
        for (int i = 0; i < 4; ++i)
            ev[i][0] = ev[i][1] = _mm256_setzero_pd();
        for (int j = 0; j < kHalf; ++j) {
            const __m256d a0 = _mm256_add_pd(_mm256_loadu_pd(x + j), _mm256_loadu_pd(x + kTpTaps - 1 - j));
            const __m256d a1 =
                _mm256_add_pd(_mm256_loadu_pd(x + 4 + j), _mm256_loadu_pd(x + 4 + kTpTaps - 1 - j));
            for (int i = 0; i < 4; ++i) {
                const __m256d h = _mm256_broadcast_sd(&s.tpEven[j][i]);
                ev[i][0] = _mm256_fmadd_pd(h, a0, ev[i][0]);
                ev[i][1] = _mm256_fmadd_pd(h, a1, ev[i][1]);
            }
        }
        for (int i = 0; i < 3; ++i)
            od[i][0] = od[i][1] = _mm256_setzero_pd();
        for (int j = 0; j < kHalf; ++j) {
            const __m256d d0 = _mm256_sub_pd(_mm256_loadu_pd(x + j), _mm256_loadu_pd(x + kTpTaps - 1 - j));
            const __m256d d1 =
                _mm256_sub_pd(_mm256_loadu_pd(x + 4 + j), _mm256_loadu_pd(x + 4 + kTpTaps - 1 - j));
            for (int i = 0; i < 3; ++i) {
                const __m256d h = _mm256_broadcast_sd(&s.tpOdd[j][i]);
                od[i][0] = _mm256_fmadd_pd(h, d0, od[i][0]);
                od[i][1] = _mm256_fmadd_pd(h, d1, od[i][1]);
            }
        }
        for (int h = 0; h < 2; ++h) {
            for (int i = 0; i < 3; ++i) {
                _mm256_storeu_pd(ph[i] + k + 4 * h, _mm256_add_pd(ev[i][h], od[i][h]));
                _mm256_storeu_pd(ph[kTpPhases - 1 - i] + (i == 0) + k + 4 * h,
                                 _mm256_sub_pd(ev[i][h], od[i][h]));
            }
            _mm256_storeu_pd(ph[3] + k + 4 * h, ev[3][h]);
        }
    }
}

// scanPoints for four samples at once. A point's candidate does not depend on the estimate so
// far, only whether it is taken does; the points are taken in scanPoints' order.
//
// An estimate only counts where it exceeds the ceiling C (the sample's and the next one's
// gain), and no candidate exceeds 1.1 times its point's magnitude. Where that bound keeps all
// four samples at or below C, their estimates are left at zero: the gains come out the same.
// The estimate of sample `exact` is always computed, as it carries into the next call, which
// may have another ceiling.
ZB_WIDE void estimateWide(TpBlock& b, int nch, int m, double C, int exact) {
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
    const __m256d signBit = _mm256_set1_pd(-0.0), tiny = _mm256_set1_pd(-1e-12);
    const __m256d k11 = _mm256_set1_pd(1.1), ceil = _mm256_set1_pd(C);
    for (int k = 0; k < m; k += 4) {
        if (b.idle[k / 8]) {
            _mm256_storeu_pd(b.est + k, zero);
            continue;
        }
        if (exact < k || exact >= k + 4) {
            __m256d mx = zero;
            for (int c = 0; c < nch; ++c)
                for (int i = 0; i <= kTpPhases; ++i)
                    mx = _mm256_max_pd(mx, _mm256_andnot_pd(signBit, _mm256_loadu_pd(b.row[c][i + 1] + k)));
            if (!_mm256_movemask_pd(_mm256_cmp_pd(_mm256_mul_pd(k11, mx), ceil, _CMP_GT_OQ))) {
                _mm256_storeu_pd(b.est + k, zero);
                continue;
            }
        }
        __m256d est = zero;
        for (int c = 0; c < nch; ++c)
            for (int i = 0; i <= kTpPhases; ++i) {
                const __m256d v = _mm256_loadu_pd(b.row[c][i + 1] + k);
                const __m256d av = _mm256_andnot_pd(signBit, v);
                const __m256d sg =
                    _mm256_blendv_pd(_mm256_set1_pd(-1.0), one, _mm256_cmp_pd(v, zero, _CMP_GE_OQ));
                const __m256d l = _mm256_mul_pd(sg, _mm256_loadu_pd(b.row[c][i] + k));
                const __m256d r = _mm256_mul_pd(sg, _mm256_loadu_pd(b.row[c][i + 2] + k));
                const __m256d o = _mm256_add_pd(_mm256_sub_pd(l, _mm256_mul_pd(two, av)), r);
                const __m256d use = _mm256_and_pd(
                    _mm256_and_pd(_mm256_cmp_pd(av, r, _CMP_GE_OQ), _mm256_cmp_pd(o, tiny, _CMP_LT_OQ)),
                    _mm256_cmp_pd(av, l, _CMP_GE_OQ));
                // The vertex where a local maximum; in every lane, as a branch on it would often
                // mispredict.
                const __m256d d = _mm256_sub_pd(l, r);
                const __m256d vertex = _mm256_sub_pd(
                    av, _mm256_div_pd(_mm256_mul_pd(d, d), _mm256_mul_pd(_mm256_set1_pd(8.0), o)));
                const __m256d e = _mm256_blendv_pd(av, vertex, use);
                const __m256d a11 = _mm256_mul_pd(k11, av);
                const __m256d cand = _mm256_blendv_pd(e, a11, _mm256_cmp_pd(a11, e, _CMP_LT_OQ));
                est = _mm256_blendv_pd(est, cand, _mm256_cmp_pd(av, est, _CMP_GT_OQ));
            }
        _mm256_storeu_pd(b.est + k, est);
    }
}

// The block's estimates from the history ring and the block's input times each sample's drive.
void estimateBlock(Limiter& s, TpBlock& b, float* const* ch, int nch, int start, int m, const double* drive,
                   double C, int exact) {
    for (int c = 0; c < nch; ++c) {
        double* lin = b.lin[c];
        for (int i = 0; i < kTpPast; ++i)
            lin[i] = s.hist[c][(s.histIdx - kTpPast + i) & kHistMask];
        for (int k = 0; k < m; ++k)
            lin[kTpPast + k] = ch[c][start + k] * drive[k];
        for (int k = kTpPast + m; k < kLinLen; ++k)
            lin[k] = 0.0;
    }
    findIdle(s, b, nch, m, C, exact);
    for (int c = 0; c < nch; ++c) {
        double(*ph)[kRowLen + 1] = b.ph[c];
        ph[kTpPhases - 1][0] = s.prevT7[c];
        interpolateWide(s, b, c, m);
        const double** row = b.row[c];
        row[0] = ph[kTpPhases - 1];
        row[1] = b.lin[c] + 11;
        for (int p = 0; p < kTpPhases; ++p)
            row[p + 2] = ph[p] + (p == kTpPhases - 1);
        row[kTpPhases + 2] = b.lin[c] + 12;
        s.prevT7[c] = ph[kTpPhases - 1][m];
    }
    estimateWide(b, nch, m, C, exact);
}
#endif

// The fast paths' form: per block, first every sample's required gain, then the serial part
// (window minimum, envelope, average), then the output with both channels in one register.
// Library pow, exp and log become the inline ones.
inline double fromDb(double db) {
    return fm::exp(db * (fm::kLn10 / 20.0));
}
// std::fmax without the library call.
inline double maxOf(double a, double b) {
    return a > b || b != b ? a : b;
}

struct Biquad2 {
    V2d b0, b1, b2, a1, a2, s1, s2;
    void load(const Biquad* f) {
        for (int c = 0; c < 2; ++c) {
            b0[c] = f[c].b0, b1[c] = f[c].b1, b2[c] = f[c].b2, a1[c] = f[c].a1, a2[c] = f[c].a2;
            s1[c] = f[c].s1, s2[c] = f[c].s2;
        }
    }
    // Only the channels in use keep their state.
    void store(Biquad* f, int nch) const {
        for (int c = 0; c < nch; ++c)
            f[c].s1 = s1[c], f[c].s2 = s2[c];
    }
    V2d tick(V2d x) {
        const V2d y = b0 * x + s1;
        s1 = s2 + b1 * x - a1 * y;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

// Compiled twice: for the portable path, and with AVX2 and FMA for the wide one.
template <bool kWide>
__attribute__((always_inline)) inline void limitBody(ZbcInstance* inst, float** ch, int nch, int n, bool on,
                                                     double& minGOut, double* outPk) {
    Limiter& s = inst->lim;
    const double rate = inst->baseRate;
    const ZbcParam* p = inst->params;

    const bool comp = on && p[ZBP_LIM_AUTO] >= 0.5f;
    const double T = fromDb(p[ZBP_OUTPUT]);
    const double D = on ? fromDb(p[ZBP_LIM_DRIVE]) : 1.0;
    const double driveK = 1.0 - fm::exp(-1.0 / (0.002 * rate));
    if (std::isnan(s.drive)) s.drive = s.driveMid = D;
    const double C = fromDb(p[ZBP_LIM_CEILING]);
    const double relTau = p[ZBP_LIM_RELEASE] * rate / 1000.0;
    const double relK = 1.0 - (relTau > 0.0 ? fm::exp(-1.0 / relTau) : 0.0);
    const double kAuto = 1.0 - fm::exp(-kBlock / rate), kGain = 1.0 - fm::exp(-kBlock / (0.02 * rate));
    const bool longForm = s.tpOffset != 0;
    const int W = s.W, A = s.A, H = s.holdLen;
    const int tap = s.L - 1;
#if ZB_HAVE_WIDE
    const bool wide = kWide && longForm;
    TpBlock tp;
#endif
    double lin[2][kFastLin];
    bool idle[kBlock / 8];
    const double invA = 1.0 / A;
    const double keep = 1.0 - s.outPowerCoef;

    followCeiling(s, C);
    double minG = 1.0;
    double env = s.env, avgSum = s.avgSum, outPower = s.outPower;
    int hold = s.hold, avgIdx = s.avgIdx, delayIdx = s.delayIdx;
    Biquad2 shelf, hp;
    shelf.load(s.shelf);
    hp.load(s.hp);
    V2d peak = {0.0, 0.0};
    V2d ceil = fm::splat(C), floor = fm::splat(-C);
    double rampS = fromDb(s.compDb) * inst->outGain;

    for (int start = 0; start < n; start += kBlock) {
        const int m = n - start < kBlock ? n - start : kBlock;

        double u = 0.0;
        if (comp) {
            const double P = inst->rider.postPower, O = outPower;
            if (P > 1e-6 && O > 1e-9) {
                u = 10.0 * fm::log10(P / O);
                u = u < -24.0 ? -24.0 : (u > 0.0 ? 0.0 : u);
            } else {
                u = s.compDb;
            }
        }
        const double a0 = s.compDb;
        const double a1 = a0 + (m == kBlock ? kAuto : 1.0 - fm::exp(-m / rate)) * (u - a0);
        const double g0 = inst->outGain;
        const double g1 = g0 + (m == kBlock ? kGain : 1.0 - fm::exp(-m / (0.02 * rate))) * (T - g0);
        s.compDb = a1;
        inst->outGain = g1;
        const double rampE = fromDb(a1) * g1;

        double drive[kBlock], pk[kBlock], G[kBlock];
        if (s.drive == D && s.driveMid == D) {
            for (int k = 0; k < m; ++k)
                drive[k] = D;
        } else {
            for (int k = 0; k < m; ++k)
                drive[k] = nextDrive(s, D, driveK);
        }

        // Required peak of each sample.
        if (longForm) {
            const int exact = start + m == n ? m - 1 : m;
#if ZB_HAVE_WIDE
            if (wide)
                estimateBlock(s, tp, ch, nch, start, m, drive, C, exact);
            else
#endif
                fastLin(s, lin, idle, ch, nch, start, m, drive, C, exact);
            for (int k = 0; k < m; ++k) {
                for (int c = 0; c < nch; ++c)
                    s.hist[c][s.histIdx] = ch[c][start + k] * drive[k];
                double est;
#if ZB_HAVE_WIDE
                if (wide)
                    est = tp.est[k];
                else
#endif
                    est =
                        idle[k / 8] ? (s.prevT7Due = true, 0.0) : truePeakFast(s, lin, k, nch, C, k == exact);
                pk[k] = maxOf(est, s.pending);
                s.pending = est;
                s.histIdx = (s.histIdx + 1) & kHistMask;
            }
        } else {
            for (int k = 0; k < m; ++k) {
                double x = 0.0;
                for (int c = 0; c < nch; ++c) {
                    const double xd = ch[c][start + k] * drive[k];
                    s.hist[c][s.histIdx] = xd;
                    x = maxOf(x, std::fabs(xd));
                }
                pk[k] = x;
                s.histIdx = (s.histIdx + 1) & kHistMask;
            }
        }

        // Gain: window minimum of the required gain, envelope and moving average.
        for (int k = 0; k < m; ++k) {
            const double q = pk[k] > C ? C / pk[k] : 1.0;
            const int64_t cnt = s.win.counter++;
            const double f = s.winFast.push(q, W);

            if (f <= env * 1.0001) {
                if (f < env) env = f;
                hold = H;
            } else if (hold >= 1) {
                --hold;
            } else {
                env += (f - env) * relK;
            }

            const double leaving = s.avg[avgIdx];
            avgSum = avgSum - leaving + env;
            s.avg[avgIdx] = env;
            if (++avgIdx >= A) avgIdx = 0;
            if ((cnt & 0xFFFF) == 0 || avgSum < leaving * 1e-6) {
                double sum = 0.0;
                for (int i = 0; i < A; ++i)
                    sum += s.avg[i];
                avgSum = sum;
            }
            double g = avgSum * invA;
            if (g > 1.0) g = 1.0;
            if (!on) g = appliedGain(s, on, g, relK);
            if (g < minG) minG = g;
            G[k] = g;
        }
        if (on) s.gOff = G[m - 1];
        const bool ceilMoving = s.ceilLeft > 0;

        // Output: delay, ceiling, K-weighted power for the compensation, output gain ramp.
        const double step = (rampE - rampS) / m;
        for (int k = 0; k < m; ++k) {
            const int idx = start + k;
            const int rd = (delayIdx - tap) & kRingMask;
            V2d y = {0.0, 0.0};
            for (int c = 0; c < nch; ++c) {
                s.delay[c][delayIdx] = float(ch[c][idx] * drive[k]);
                y[c] = s.delay[c][rd];
            }
            y *= fm::splat(G[k]);
            if (ceilMoving && s.ceilLeft > 0) {
                const double Co = nextCeiling(s, C);
                ceil = fm::splat(Co);
                floor = fm::splat(-Co);
            }
            if (on) y = fm::blend((V2i)(y > ceil), ceil, fm::blend((V2i)(y < floor), floor, y));
            const V2d kw = hp.tick(shelf.tick(y));
            const double power = nch == 2 ? kw[0] * kw[0] + kw[1] * kw[1] : (nch == 1 ? kw[0] * kw[0] : 0.0);
            outPower = outPower * keep + power * s.outPowerCoef; // one multiply-add on the serial path
            y *= fm::splat(rampS + step * (k + 1));
            const V2d ay = (V2d)((V2u)y & ~(V2u)fm::splat(-0.0));
            peak = fm::blend((V2i)(ay > peak), ay, peak);
            for (int c = 0; c < nch; ++c)
                ch[c][idx] = float(y[c]);
            delayIdx = (delayIdx + 1) & kRingMask;
        }
        rampS = rampE;
    }

    s.env = env;
    s.avgSum = avgSum;
    s.outPower = outPower;
    s.hold = hold;
    s.avgIdx = avgIdx;
    s.delayIdx = delayIdx;
    shelf.store(s.shelf, nch);
    hp.store(s.hp, nch);
    minGOut = minG;
    for (int c = 0; c < 2; ++c)
        outPk[c] = c < nch ? peak[c] : 0.0;
}

// Stereo has a copy of its own, with the channel loops unrolled.
void limitFast(ZbcInstance* inst, float** ch, int nch, int n, bool on, double& minG, double* outPk) {
    if (nch == 2)
        limitBody<false>(inst, ch, 2, n, on, minG, outPk);
    else
        limitBody<false>(inst, ch, nch, n, on, minG, outPk);
}
#if ZB_HAVE_WIDE
ZB_WIDE void limitWide(ZbcInstance* inst, float** ch, int nch, int n, bool on, double& minG, double* outPk) {
    if (nch == 2)
        limitBody<true>(inst, ch, 2, n, on, minG, outPk);
    else
        limitBody<true>(inst, ch, nch, n, on, minG, outPk);
}
#endif

// Gain reduction meter, peak meters and the display's figures after a call.
void limiterMeters(ZbcInstance* inst, int nch, int n, bool on, double minG, double* outPk) {
    const Limiter& s = inst->lim;
    const double rate = inst->baseRate;
    const ZbcParam* p = inst->params;
    // The meter's range is -30 ... 0 dB; a vanishing gain must not write -inf.
    const double grDb = 20.0 * std::log10(std::fmax(minG, 1e-6));
    inst->params[ZBP_METER_LIM] = float(grDb < -30.0 ? -30.0 : (grDb > 0.0 ? 0.0 : grDb));

    if (nch == 1) outPk[1] = outPk[0];
    const double inPk[2] = {inst->inPeakAcc[0], nch == 1 ? inst->inPeakAcc[0] : inst->inPeakAcc[1]};
    inst->inPeakAcc[0] = inst->inPeakAcc[1] = 0.0;
    const float d = float(24.0 * n / rate);
    ZbcViz& v = inst->viz;
    for (int c = 0; c < 2; ++c) {
        v.outPk[c] = vizPeakDb(v.outPk[c], outPk[c], d);
        v.inPk[c] = vizPeakDb(v.inPk[c], inPk[c], d);
    }
    v.inPeakDb = vizPeakDb(v.inPeakDb, std::fmax(inPk[0], inPk[1]), d);
    v.outPeakDb = vizPeakDb(v.outPeakDb, std::fmax(outPk[0], outPk[1]), d);
    v.limAutoDb = float(s.compDb);
    v.limGrDb = on ? std::fmin(float(grDb), std::fmin(v.limGrDb + d, 0.0f)) : 0.0f;
    v.sampleRate = float(rate);
    v.latencyMs = float(1000.0 * latencySec(p[ZBP_LIM_LOOKAHEAD], p[ZBP_OVERSAMPLING], rate));
    ++v.counter;
}

} // namespace

LimLengths limLengths(int L) {
    if (L < 1) L = 1;
    if (L > kLimRing - 1) L = kLimRing - 1;
    if (L >= kLongFormMin) return {L, 12, L - 8, L - 16};
    return {L, 0, L, L};
}

void limiterPrepare(ZbcInstance* inst) {
    Limiter& s = inst->lim;
    const double fs = inst->baseRate;
    s.holdLen = int(std::lround(0.012 * fs));
    s.compDb = 0.0;
    s.outPowerCoef = 1.0 - std::exp(-1.0 / (3.0 * fs));
    for (int c = 0; c < 2; ++c)
        kweightDesign(s.shelf[c], s.hp[c], fs);
    for (int i = 0; i < kTpPhases; ++i) {
        double sum = 0.0;
        for (int j = 0; j < kTpTaps; ++j) {
            const double x = (i + 1) * 0.125 - (j - 11);
            const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            s.tpH[i][j] = sinc * (0.5 + 0.5 * std::cos(M_PI * x / 12.0));
            sum += s.tpH[i][j];
        }
        for (int j = 0; j < kTpTaps; ++j)
            s.tpH[i][j] /= sum;
    }
    for (int j = 0; j < kTpTaps; ++j) {
        for (int i = 0; i < kTpPhases; ++i)
            s.tpHT[j][i] = s.tpH[i][j];
        s.tpHT[j][kTpPhases] = 0.0;
    }
    for (int j = 0; j < kTpTaps / 2; ++j)
        for (int i = 0; i < 4; ++i) {
            s.tpEven[j][i] = 0.5 * (s.tpH[i][j] + s.tpH[i][kTpTaps - 1 - j]);
            s.tpOdd[j][i] = i < 3 ? 0.5 * (s.tpH[i][j] - s.tpH[i][kTpTaps - 1 - j]) : 0.0;
        }
    // No interpolated point exceeds the largest input times the largest sum of magnitudes of a
    // phase; 1.1 for the candidates, and a margin far above any rounding.
    double gainBound = 1.0;
    for (int i = 0; i < kTpPhases; ++i) {
        double sum = 0.0;
        for (int j = 0; j < kTpTaps; ++j)
            sum += std::fabs(s.tpH[i][j]);
        gainBound = std::fmax(gainBound, sum);
    }
    s.tpBound = 1.1 * gainBound * (1.0 + 1e-9);
}

void limiterClear(ZbcInstance* inst) {
    Limiter& s = inst->lim;
    s.ceil = std::nan(""); // the first call takes the ceiling as it is
    s.gOff = 1.0;
    restart(s, inst->limL);
    s.outPower = 0.0;
    s.drive = std::nan(""); // the first call takes the drive as it is
    for (int c = 0; c < 2; ++c) {
        s.shelf[c].s1 = s.shelf[c].s2 = 0.0;
        s.hp[c].s1 = s.hp[c].s2 = 0.0;
        inst->inPeakAcc[c] = 0.0;
    }
}

void process_limit(ZbcInstance* inst, float** ch, int nch, int n) {
    Limiter& s = inst->lim;
    if (nch > 2) nch = 2;
    if (nch < 0) nch = 0;
    if (n < 0) n = 0;
    const double rate = inst->baseRate;
    const ZbcParam* p = inst->params;

    if (inst->limL != s.L) restart(s, inst->limL);

    const bool on = p[ZBP_LIM_ON] >= 0.5f;
    if (inst->path != DSP_REFERENCE) {
        double minG, outPk[2];
#if ZB_HAVE_WIDE
        if (inst->path == DSP_AVX2)
            limitWide(inst, ch, nch, n, on, minG, outPk);
        else
#endif
            limitFast(inst, ch, nch, n, on, minG, outPk);
        limiterMeters(inst, nch, n, on, minG, outPk);
        return;
    }
    const bool comp = on && p[ZBP_LIM_AUTO] >= 0.5f;
    const double T = std::pow(10.0, p[ZBP_OUTPUT] / 20.0);
    const double D = on ? std::pow(10.0, p[ZBP_LIM_DRIVE] / 20.0) : 1.0;
    const double driveK = 1.0 - std::exp(-1.0 / (0.002 * rate));
    if (std::isnan(s.drive)) s.drive = s.driveMid = D;
    const double C = std::pow(10.0, p[ZBP_LIM_CEILING] / 20.0);
    const double relTau = p[ZBP_LIM_RELEASE] * rate / 1000.0;
    const double relK = 1.0 - (relTau > 0.0 ? std::exp(-1.0 / relTau) : 0.0);
    const bool longForm = s.tpOffset != 0;
    const int W = s.W, A = s.A, H = s.holdLen;
    const int tap = s.L - 1;
    followCeiling(s, C);

    double minG = 1.0;
    double outPk[2] = {0.0, 0.0};

    for (int start = 0; start < n; start += kBlock) {
        const int m = n - start < kBlock ? n - start : kBlock;

        double u = 0.0;
        if (comp) {
            const double P = inst->rider.postPower, O = s.outPower;
            if (P > 1e-6 && O > 1e-9) {
                u = 10.0 * std::log10(P / O);
                u = u < -24.0 ? -24.0 : (u > 0.0 ? 0.0 : u);
            } else {
                u = s.compDb;
            }
        }
        const double a0 = s.compDb;
        const double a1 = a0 + (1.0 - std::exp(-m / rate)) * (u - a0);
        const double g0 = inst->outGain;
        const double g1 = g0 + (1.0 - std::exp(-m / (0.02 * rate))) * (T - g0);
        s.compDb = a1;
        inst->outGain = g1;
        const double rampS = std::pow(10.0, a0 / 20.0) * g0;
        const double rampE = std::pow(10.0, a1 / 20.0) * g1;

        // The drive of each sample.
        double drive[kBlock];
        for (int k = 0; k < m; ++k) {
            drive[k] = nextDrive(s, D, driveK);
        }

        for (int k = 0; k < m; ++k) {
            const int idx = start + k;
            double xd[2] = {0.0, 0.0};
            for (int c = 0; c < nch; ++c) {
                xd[c] = ch[c][idx] * drive[k];
                s.hist[c][s.histIdx] = xd[c];
            }

            double pk;
            if (longForm) {
                const double est = truePeakEstimate(s, nch);
                pk = std::fmax(est, s.pending);
                s.pending = est;
            } else {
                pk = 0.0;
                for (int c = 0; c < nch; ++c)
                    pk = std::fmax(pk, std::fabs(xd[c]));
            }
            const double q = pk > C ? C / pk : 1.0;

            const int64_t cnt = s.win.counter;
            const double f = s.win.push(q, W);

            if (f <= s.env * 1.0001) {
                if (f < s.env) s.env = f;
                s.hold = H;
            } else if (s.hold >= 1) {
                --s.hold;
            } else {
                s.env += (f - s.env) * relK;
            }

            const double leaving = s.avg[s.avgIdx];
            s.avgSum = s.avgSum - leaving + s.env;
            s.avg[s.avgIdx] = s.env;
            if (++s.avgIdx >= A) s.avgIdx = 0;
            // Exact re-summation keeps the running sum from drifting. It is also needed at once
            // when a value leaves that dwarfs what remains: after a reduction of far more than
            // 100 dB the running sum would be nothing but rounding residue (even negative).
            if ((cnt & 0xFFFF) == 0 || s.avgSum < leaving * 1e-6) {
                double sum = 0.0;
                for (int i = 0; i < A; ++i)
                    sum += s.avg[i];
                s.avgSum = sum;
            }
            double G = s.avgSum / A;
            if (G > 1.0) G = 1.0;
            G = appliedGain(s, on, G, relK);
            if (G < minG) minG = G;

            const double ramp = rampS + (rampE - rampS) / m * (k + 1);
            const int rd = (s.delayIdx - tap) & kRingMask;
            const double Co = nextCeiling(s, C);
            double power = 0.0;
            for (int c = 0; c < nch; ++c) {
                s.delay[c][s.delayIdx] = float(xd[c]);
                double y = s.delay[c][rd] * G;
                if (on) y = y > Co ? Co : (y < -Co ? -Co : y);
                const double kw = biquadTick(s.hp[c], biquadTick(s.shelf[c], y));
                power += kw * kw;
                y *= ramp;
                const double ay = std::fabs(y);
                if (ay > outPk[c]) outPk[c] = ay;
                ch[c][idx] = float(y);
            }
            s.outPower += (power - s.outPower) * s.outPowerCoef;
            s.delayIdx = (s.delayIdx + 1) & kRingMask;
            s.histIdx = (s.histIdx + 1) & kHistMask;
        }
    }

    limiterMeters(inst, nch, n, on, minG, outPk);
}
