// Bass harmonics: the band below f (mid signal) is normalised by its peak envelope and shaped by
// a blend of the 2nd and 3rd Chebyshev polynomials, so the harmonics track the bass level without
// the shaper's drive changing with it. The result is kept between f and 5 f and added to every
// channel; a low shelf sets how much of the original bass remains.
#include <cmath>

#include "fastmath_wide.h"
#include "zbc_internal.h"

namespace {

constexpr double kButterworthK = 1.414213562373095;

void design(BassHarm& b, float freq, double rate) {
    // The value rule never lets NaN through, but a NaN here would poison every state for good.
    const double f = std::isfinite(freq) ? freq : kParams[ZBP_BASS_FREQ].def;
    const double g = svfPrewarp(f, rate);
    for (Svf& s : b.split)
        svfDesignG(s, SVF_LOWPASS, g, kButterworthK, 1.0);
    for (Svf& s : b.hp)
        svfDesignG(s, SVF_HIGHPASS, g, kButterworthK, 1.0);
    svfDesign(b.top, SVF_LOWPASS, 5.0 * f, kButterworthK, 0.0, rate);
    b.g = g;
}

void designShelves(BassHarm& b, double origDb) {
    const double A = std::pow(10.0, origDb / 40.0);
    for (Svf& s : b.shelf)
        svfDesignG(s, SVF_LOWSHELF, b.g, kButterworthK, A);
}

struct Shape {
    double amount, c;
    double orig; // the original bass level's control (dB)
};

// One sample's glide of the amount and the original bass level towards the controls; the
// shelves take new coefficients every sample while their level moves.
inline double towards(double x, double to, double step) {
    return to > x ? (x + step < to ? x + step : to) : (x - step > to ? x - step : to);
}
inline bool gliding(const BassHarm& b, const Shape& sh) {
    return b.amountNow != sh.amount || b.origNow != sh.orig || b.origMid != sh.orig;
}
inline void glideStep(BassHarm& b, const Shape& sh) {
    b.amountNow = towards(b.amountNow, sh.amount, b.amountStep);
    if (b.origNow != sh.orig || b.origMid != sh.orig) {
        b.origMid += (sh.orig - b.origMid) * b.origCoef;
        b.origNow += (b.origMid - b.origNow) * b.origCoef;
        // Within a ten-thousandth of a dB it takes the control exactly.
        if (std::fabs(b.origNow - sh.orig) < 1e-4 && std::fabs(b.origMid - sh.orig) < 1e-4)
            b.origNow = b.origMid = sh.orig;
        designShelves(b, b.origNow);
    }
}

// The shaper: the band normalised by its envelope, the blend of the two Chebyshev polynomials.
inline double shaped(const Shape& sh, double band, double env) {
    double s = 0.0;
    if (env > 1e-6) {
        double v = band / env;
        v = v < -1.0 ? -1.0 : (v > 1.0 ? 1.0 : v);
        const double v2 = v * v;
        s = ((2.0 * v2 - 1.0) * (1.0 - sh.c) + (4.0 * v2 - 3.0) * v * sh.c) * env;
    }
    return s;
}

// The band's envelope follows its 20 ms peak: instant attack, 10 ms release.
template <bool kFast = false> inline double bandOf(BassHarm& b, double band, double& env) {
    const double w = kFast ? b.held.push(std::fabs(band), b.window) : b.peak.push(std::fabs(band), b.window);
    if (w > env)
        env = w;
    else
        env += (w - env) * b.relCoef;
    return band;
}

// svfTick of the stage's low-passes (the output is the low state) and high-passes (the input
// less k band and low), without the mixing products by 0 and 1.
inline double svfStates(Svf& f, double x, double& band) {
    const double t = x - f.ic2;
    band = f.a1 * f.ic1 + f.a2 * t;
    const double low = f.ic2 + f.a2 * f.ic1 + f.a3 * t;
    f.ic1 = 2.0 * band - f.ic1;
    f.ic2 = 2.0 * low - f.ic2;
    return low;
}

inline double lowpassTick(Svf& f, double x) {
    double band;
    return svfStates(f, x, band);
}

inline double highpassTick(Svf& f, double x) {
    double band;
    const double low = svfStates(f, x, band);
    return (x + f.m1 * band) - low;
}

double runReference(BassHarm& b, const Shape& sh, float* x0, float* x1, int n) {
    double env = b.env;
    double maxH = 0.0;
    for (int k = 0; k < n; ++k) {
        const double m = x1 ? 0.5 * (double(x0[k]) + double(x1[k])) : double(x0[k]);
        const double band = bandOf(b, svfTick(b.split[1], svfTick(b.split[0], m)), env);
        const double s = shaped(sh, band, env);
        const double h = svfTick(b.top, svfTick(b.hp[1], svfTick(b.hp[0], s)));
        if (gliding(b, sh)) glideStep(b, sh);
        const double H = b.amountNow * h;
        maxH = std::fmax(maxH, std::fabs(H));

        x0[k] = float(svfTick(b.shelf[0], x0[k]) + H);
        if (x1) x1[k] = float(svfTick(b.shelf[1], x1[k]) + H);
    }
    b.env = env;
    return maxH;
}

// shaped() over a stretch, two samples at a time: the band and envelope arrays are padded to an
// even length.
void shapeStretch(const Shape& sh, const double* band, const double* env, double* s, int m) {
    const V2d one = fm::splat(1.0), lo = fm::splat(-1.0), c = fm::splat(sh.c), cc = fm::splat(1.0 - sh.c);
    for (int k = 0; k < m; k += 2) {
        const V2d e{env[k], env[k + 1]};
        V2d v = V2d{band[k], band[k + 1]} / e;
        v = fm::blend(v < lo, lo, fm::blend(v > one, one, v));
        const V2d v2 = v * v;
        const V2d y = ((fm::splat(2.0) * v2 - one) * cc + (fm::splat(4.0) * v2 - fm::splat(3.0)) * v * c) * e;
        const V2d r = (V2d)((V2i)y & (e > fm::splat(1e-6)));
        s[k] = r[0];
        s[k + 1] = r[1];
    }
}

#if ZB_HAVE_WIDE
// The same four samples at a time (arrays padded to a multiple of four).
ZB_WIDE void shapeStretchWide(const Shape& sh, const double* band, const double* env, double* s, int m) {
    const __m256d one = _mm256_set1_pd(1.0), lo = _mm256_set1_pd(-1.0), c = _mm256_set1_pd(sh.c),
                  cc = _mm256_set1_pd(1.0 - sh.c), two = _mm256_set1_pd(2.0), four = _mm256_set1_pd(4.0),
                  three = _mm256_set1_pd(3.0), tiny = _mm256_set1_pd(1e-6);
    for (int k = 0; k < m; k += 4) {
        const __m256d e = _mm256_loadu_pd(env + k);
        __m256d v = _mm256_div_pd(_mm256_loadu_pd(band + k), e);
        v = _mm256_max_pd(_mm256_min_pd(v, one), lo);
        const __m256d v2 = _mm256_mul_pd(v, v);
        const __m256d a = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(two, v2), one), cc);
        const __m256d b = _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(four, v2), three), v), c);
        const __m256d y = _mm256_mul_pd(_mm256_add_pd(a, b), e);
        _mm256_storeu_pd(s + k, _mm256_and_pd(y, _mm256_cmp_pd(e, tiny, _CMP_GT_OQ)));
    }
}
#else
void shapeStretchWide(const Shape&, const double*, const double*, double*, int) {}
#endif

// The same in two passes per stretch of samples: the split, envelope and shaper, then the
// high-passes and the shelves (the channels' shelves side by side). The passes do not feed each
// other back, so neither waits for the other's long chain of operations per sample.
// Inlined whole into its callers, so that the wide one compiles it with FMAs.
template <bool kWide>
__attribute__((always_inline)) inline double runStretches(BassHarm& b, const Shape& sh, float* x0, float* x1,
                                                          int n) {
    constexpr int kStretch = 64;
    double s[2][kStretch + 3], band[kStretch + 3], envs[kStretch + 3];
    double env = b.env;
    double maxH = 0.0;
    SvfPair shelves;
    shelves.load(b.shelf[0], b.shelf[1]);
    // The split, peak hold and envelope of sample k of a stretch.
    auto detect = [&](const float* l, const float* r, int k) __attribute__((always_inline)) {
        const double mid = r ? 0.5 * (double(l[k]) + double(r[k])) : double(l[k]);
        band[k] = bandOf<true>(b, lowpassTick(b.split[1], lowpassTick(b.split[0], mid)), env);
        envs[k] = env;
    };
    // The harmonics' filters and the shelves of sample k of a stretch, whose shaped band is sv.
    auto mix = [&](float* l, float* r, const double* sv, int k) __attribute__((always_inline)) {
        if (gliding(b, sh)) {
            if (r) shelves.store(b.shelf[0], b.shelf[1]);
            glideStep(b, sh);
            if (r) shelves.load(b.shelf[0], b.shelf[1]);
        }
        const double H =
            b.amountNow * lowpassTick(b.top, highpassTick(b.hp[1], highpassTick(b.hp[0], sv[k])));
        const double a = std::fabs(H);
        maxH = a > maxH ? a : maxH;
        if (r) {
            const V2d y = shelves.tick(V2d{double(l[k]), double(r[k])});
            l[k] = float(y[0] + H);
            r[k] = float(y[1] + H);
        } else {
            l[k] = float(svfTick(b.shelf[0], l[k]) + H);
        }
    };
    // A stretch's detection runs beside the previous stretch's mix: two independent chains of
    // recurrences in one loop, which the CPU overlaps.
    float *pl = nullptr, *pr = nullptr;
    int pm = 0, cur = 0;
    for (int start = 0; start < n; start += kStretch) {
        const int m = n - start < kStretch ? n - start : kStretch;
        float* l = x0 + start;
        float* r = x1 ? x1 + start : nullptr;
        const double* ps = s[cur ^ 1];
        const int both = pm < m ? pm : m;
        int k = 0;
        for (; k < both; ++k) {
            detect(l, r, k);
            mix(pl, pr, ps, k);
        }
        for (int j = k; j < m; ++j)
            detect(l, r, j);
        for (int j = k; j < pm; ++j)
            mix(pl, pr, ps, j);
        // The shaper off the recurrences, several samples at once.
        for (int j = m; j < ((m + 3) & ~3); ++j) {
            band[j] = 0.0;
            envs[j] = 1.0;
        }
        kWide ? shapeStretchWide(sh, band, envs, s[cur], m) : shapeStretch(sh, band, envs, s[cur], m);
        pl = l;
        pr = r;
        pm = m;
        cur ^= 1;
    }
    for (int k = 0; k < pm; ++k)
        mix(pl, pr, s[cur ^ 1], k);
    if (x1) shelves.store(b.shelf[0], b.shelf[1]);
    b.env = env;
    return maxH;
}

double runFast(BassHarm& b, const Shape& sh, float* x0, float* x1, int n) {
    return runStretches<false>(b, sh, x0, x1, n);
}

#if ZB_HAVE_WIDE
ZB_WIDE double runWide(BassHarm& b, const Shape& sh, float* x0, float* x1, int n) {
    return runStretches<true>(b, sh, x0, x1, n);
}
#else
double runWide(BassHarm&, const Shape&, float*, float*, int) {
    return 0.0;
}
#endif

} // namespace

void bassHarmPrepare(ZbcInstance* inst) {
    BassHarm& b = inst->bassHarm;
    const double rate = inst->procRate;
    b.window = slidingWindowLength(0.02, rate);
    b.relCoef = 1.0 - std::exp(-1.0 / (0.01 * rate));
    b.amountStep = 1.0 / (0.02 * rate);
    b.origCoef = 1.0 - std::exp(-1.0 / (0.003 * rate));
    b.redesign = true;
}

void bassHarmClear(ZbcInstance* inst) {
    BassHarm& b = inst->bassHarm;
    for (Svf& s : b.split)
        svfClear(s);
    for (Svf& s : b.hp)
        svfClear(s);
    svfClear(b.top);
    for (Svf& s : b.shelf)
        svfClear(s);
    b.peak.clear();
    b.held.clear();
    b.env = 0.0;
    b.amountNow = b.origNow = std::nan(""); // the first call takes the controls as they are
}

void bassHarmProcess(ZbcInstance* inst, float* const* ch, int nch, int n) {
    BassHarm& b = inst->bassHarm;
    if (!(inst->params[ZBP_BASS_ON] >= 0.5f) && !inst->bassFade.run) { // on while its switch fades out
        inst->viz.bassHarmDb = -120.0f;
        return;
    }
    if (nch > 2) nch = 2;
    if (nch < 1 || n < 1) return;

    const float pf = inst->params[ZBP_BASS_FREQ];
    const float po = inst->params[ZBP_BASS_ORIGINAL];
    const Shape sh{inst->params[ZBP_BASS_AMOUNT] / 100.0, inst->params[ZBP_BASS_CHARACTER] / 100.0,
                   std::isfinite(po) ? double(po) : double(kParams[ZBP_BASS_ORIGINAL].def)};
    const bool snap = !(b.origNow == b.origNow);
    if (snap) b.origNow = b.origMid = sh.orig;
    if (!(b.amountNow == b.amountNow)) b.amountNow = sh.amount;
    if (b.redesign || snap || !(pf == b.designFreq)) {
        design(b, pf, inst->procRate);
        designShelves(b, b.origNow);
        b.designFreq = pf;
        b.redesign = false;
    }

    float* x1 = nch == 2 ? ch[1] : nullptr;
    const double maxH = ZB_HAVE_WIDE && inst->path == DSP_AVX2 ? runWide(b, sh, ch[0], x1, n)
                        : dspFast(inst)                        ? runFast(b, sh, ch[0], x1, n)
                                                               : runReference(b, sh, ch[0], x1, n);

    const float fall = float(24.0 * n / inst->procRate);
    inst->viz.bassHarmDb = vizPeakDb(inst->viz.bassHarmDb, maxH, fall);
}
