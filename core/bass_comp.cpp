// Bass compressor. The crossover is two Butterworth low-passes and two Butterworth high-passes
// in series: their sum is an all-pass, so with no gain change the stage only shifts phase.
// Detection takes the largest low-band magnitude over the channels so the stereo image stays put.
#include <cmath>

#include "fastmath.h"
#include "fastmath_wide.h"
#include "zbc_internal.h"

namespace {

constexpr double kButterworthK = 1.414213562373095;
constexpr double kDbToLn = 0.11512925464970229; // ln(10) / 20
constexpr double kAutoMakeupMaxDb = 18.0;

struct Curve {
    double slope, attack, release, threshold, kneeStart, makeup;
    double autoTo;         // 1 with auto makeup, else 0
    double mkStep, awStep; // per sample: 12 dB and the whole auto share in 20 ms
};

// One sample's glide of a makeup term towards its control.
inline double glide(double x, double to, double step) {
    return to > x ? (x + step < to ? x + step : to) : (x - step > to ? x - step : to);
}

// Static curve with a 6 dB soft knee around the threshold. Below the knee the target is 0 and
// the logarithm can be skipped (the usual case for most of the signal).
template <class Log10> inline double targetDb(const Curve& cv, double env, Log10 log10) {
    double target = 0.0;
    if (env + 1e-9 > cv.kneeStart) {
        const double o = 20.0 * log10(env + 1e-9) - cv.threshold;
        if (o >= 3.0)
            target = cv.slope * o;
        else if (o > -3.0)
            target = cv.slope * (o + 3.0) * (o + 3.0) / 12.0;
    }
    return target;
}

void runReference(BassComp& b, const Curve& cv, float* const* ch, int nch, int n, double& minR) {
    const double envRel = b.envRel, avgCoef = b.avgCoef;
    double env = b.env, r = b.gainDb, v = b.avgDb, mk = b.makeupDb, aw = b.autoW;
    for (int k = 0; k < n; ++k) {
        double low[2], high[2];
        double t = 0.0;
        for (int c = 0; c < nch; ++c) {
            const double x = ch[c][k];
            low[c] = svfTick(b.lp[c][1], svfTick(b.lp[c][0], x));
            high[c] = svfTick(b.hp[c][1], svfTick(b.hp[c][0], x));
            t = std::fmax(t, std::fabs(low[c]));
        }
        if (t > env)
            env = t;
        else
            env += (t - env) * envRel;

        const double target = targetDb(cv, env, [](double x) { return std::log10(x); });
        r += (1.0 - (target < r ? cv.attack : cv.release)) * (target - r);
        v += (r - v) * avgCoef;
        minR = std::fmin(minR, r);

        if (mk != cv.makeup) mk = glide(mk, cv.makeup, cv.mkStep);
        if (aw != cv.autoTo) aw = glide(aw, cv.autoTo, cv.awStep);
        const double m = aw * std::fmin(-v, kAutoMakeupMaxDb);
        const double G = std::exp((m + mk + r) * kDbToLn);
        for (int c = 0; c < nch; ++c)
            ch[c][k] = float(low[c] * G + high[c]);
    }
    b.env = env;
    b.gainDb = r;
    b.avgDb = v;
    b.makeupDb = mk;
    b.autoW = aw;
}

// The same with each channel's low-pass and high-pass pair side by side in one register, and
// the library calls inlined.
template <int NC> void runFast(BassComp& b, const Curve& cv, float* const* ch, int n, double& minR) {
    SvfPair f0[NC], f1[NC];
    for (int c = 0; c < NC; ++c) {
        f0[c].load(b.lp[c][0], b.hp[c][0]);
        f1[c].load(b.lp[c][1], b.hp[c][1]);
    }
    const double envRel = b.envRel, avgCoef = b.avgCoef;
    double env = b.env, r = b.gainDb, v = b.avgDb, lowest = minR, mk = b.makeupDb, aw = b.autoW;
    for (int k = 0; k < n; ++k) {
        V2d y[NC];
        double t = 0.0;
        for (int c = 0; c < NC; ++c) {
            const double x = ch[c][k];
            y[c] = f1[c].tick(f0[c].tick(V2d{x, x}));
            const double a = std::fabs(y[c][0]);
            t = a > t ? a : t;
        }
        if (t > env)
            env = t;
        else
            env += (t - env) * envRel;

        const double target = targetDb(cv, env, [](double x) { return fm::log10(x); });
        r += (1.0 - (target < r ? cv.attack : cv.release)) * (target - r);
        v += (r - v) * avgCoef;
        lowest = r < lowest ? r : lowest;

        if (mk != cv.makeup) mk = glide(mk, cv.makeup, cv.mkStep);
        if (aw != cv.autoTo) aw = glide(aw, cv.autoTo, cv.awStep);
        const double m = aw * fm::min(-v, kAutoMakeupMaxDb);
        const double G = fm::exp((m + mk + r) * kDbToLn);
        for (int c = 0; c < NC; ++c)
            ch[c][k] = float(y[c][0] * G + y[c][1]);
    }
    for (int c = 0; c < NC; ++c) {
        f0[c].store(b.lp[c][0], b.hp[c][0]);
        f1[c].store(b.lp[c][1], b.hp[c][1]);
    }
    b.env = env;
    b.gainDb = r;
    b.avgDb = v;
    b.makeupDb = mk;
    b.autoW = aw;
    minR = lowest;
}

#if ZB_HAVE_WIDE
// Both channels' pairs in one register (channel 0 in the low half).
struct Svf4 {
    __m256d a1, a2, a3, m0, m1, m2, ic1, ic2;

    ZB_WIDE void load(const SvfPair& x, const SvfPair& y) {
        using fm::join;
        a1 = join(x.a1, y.a1);
        a2 = join(x.a2, y.a2);
        a3 = join(x.a3, y.a3);
        m0 = join(x.m0, y.m0);
        m1 = join(x.m1, y.m1);
        m2 = join(x.m2, y.m2);
        ic1 = join(x.ic1, y.ic1);
        ic2 = join(x.ic2, y.ic2);
    }
    ZB_WIDE void store(SvfPair& x, SvfPair& y) const {
        x.ic1 = _mm256_castpd256_pd128(ic1);
        y.ic1 = _mm256_extractf128_pd(ic1, 1);
        x.ic2 = _mm256_castpd256_pd128(ic2);
        y.ic2 = _mm256_extractf128_pd(ic2, 1);
    }
    ZB_WIDE inline __m256d tick(__m256d x) {
        const __m256d t = _mm256_sub_pd(x, ic2);
        const __m256d band = _mm256_fmadd_pd(a2, t, _mm256_mul_pd(a1, ic1));
        const __m256d low = _mm256_fmadd_pd(a3, t, _mm256_fmadd_pd(a2, ic1, ic2));
        const __m256d two = _mm256_set1_pd(2.0);
        ic1 = _mm256_fmsub_pd(two, band, ic1);
        ic2 = _mm256_fmsub_pd(two, low, ic2);
        return _mm256_fmadd_pd(m2, low, _mm256_fmadd_pd(m1, band, _mm256_mul_pd(m0, x)));
    }
};

// runFast for two channels, all four filter chains side by side, in passes per stretch of 64
// samples: the filters, the detector and gain recurrences (scalar, each step one FMA), the gains
// of four samples at once, then the mix of the bands.
ZB_WIDE void runWide(BassComp& b, const Curve& cv, float* const* ch, int n, double& minR) {
    constexpr int kStretch = 64;
    SvfPair p[2][2];
    Svf4 f0, f1;
    for (int c = 0; c < 2; ++c) {
        p[c][0].load(b.lp[c][0], b.hp[c][0]);
        p[c][1].load(b.lp[c][1], b.hp[c][1]);
    }
    f0.load(p[0][0], p[1][0]);
    f1.load(p[0][1], p[1][1]);
    const double envRel = b.envRel, envKeep = 1.0 - envRel, avgCoef = b.avgCoef, avgKeep = 1.0 - avgCoef;
    const double atkIn = 1.0 - cv.attack, relIn = 1.0 - cv.release;
    double env = b.env, r = b.gainDb, v = b.avgDb, lowest = minR, mkDb = b.makeupDb, aw = b.autoW;
    float* x0 = ch[0];
    float* x1 = ch[1];
    alignas(32) __m256d y[kStretch];
    alignas(32) double t[kStretch], u[kStretch + 3], G[kStretch + 3];
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    for (int start = 0; start < n; start += kStretch) {
        const int m = n - start < kStretch ? n - start : kStretch;
        float* l = x0 + start;
        float* rr = x1 + start;
        for (int k = 0; k < m; ++k) {
            const double in0 = l[k], in1 = rr[k];
            const __m256d o = f1.tick(f0.tick(_mm256_setr_pd(in0, in0, in1, in1)));
            y[k] = o;
            // The larger low-band magnitude of the two channels (lanes 0 and 2).
            const __m128d a =
                _mm_and_pd(absMask, _mm_unpacklo_pd(_mm256_castpd256_pd128(o), _mm256_extractf128_pd(o, 1)));
            t[k] = _mm_cvtsd_f64(_mm_max_sd(_mm_unpackhi_pd(a, a), a));
        }
        for (int k = 0; k < m; ++k) {
            const double tk = t[k];
            env = tk > env ? tk : std::fma(env, envKeep, envRel * tk);
            const double target = targetDb(cv, env, [](double x) { return fm::log10(x); });
            // r + (1 - c) (target - r) as c r + (1 - c) target
            r = target < r ? std::fma(cv.attack, r, atkIn * target) : std::fma(cv.release, r, relIn * target);
            v = std::fma(v, avgKeep, avgCoef * r);
            lowest = r < lowest ? r : lowest;
            if (mkDb != cv.makeup) mkDb = glide(mkDb, cv.makeup, cv.mkStep);
            if (aw != cv.autoTo) aw = glide(aw, cv.autoTo, cv.awStep);
            const double mk = aw * fm::min(-v, kAutoMakeupMaxDb);
            u[k] = (mk + mkDb + r) * kDbToLn;
        }
        for (int k = m; k < ((m + 3) & ~3); ++k)
            u[k] = 0.0;
        for (int k = 0; k < m; k += 4)
            _mm256_store_pd(G + k, fm::exp4(_mm256_load_pd(u + k)));
        for (int k = 0; k < m; ++k) {
            // low G + high in lanes 0 and 2
            const __m256d o = y[k];
            const __m128 out =
                _mm256_cvtpd_ps(_mm256_fmadd_pd(o, _mm256_set1_pd(G[k]), _mm256_permute_pd(o, 0x5)));
            l[k] = _mm_cvtss_f32(out);
            rr[k] = _mm_cvtss_f32(_mm_movehl_ps(out, out));
        }
    }
    f0.store(p[0][0], p[1][0]);
    f1.store(p[0][1], p[1][1]);
    for (int c = 0; c < 2; ++c) {
        p[c][0].store(b.lp[c][0], b.hp[c][0]);
        p[c][1].store(b.lp[c][1], b.hp[c][1]);
    }
    b.env = env;
    b.gainDb = r;
    b.avgDb = v;
    b.makeupDb = mkDb;
    b.autoW = aw;
    minR = lowest;
}
#else
void runWide(BassComp&, const Curve&, float* const*, int, double&) {}
#endif

} // namespace

void bassCompPrepare(ZbcInstance* inst) {
    BassComp& b = inst->bassComp;
    const double rate = inst->procRate;
    b.envRel = 1.0 - std::exp(-1.0 / (0.03 * rate));
    b.avgCoef = 1.0 - std::exp(-1.0 / (1.5 * rate));
    b.redesign = true;
}

void bassCompClear(ZbcInstance* inst) {
    BassComp& b = inst->bassComp;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2; ++i) {
            svfClear(b.lp[c][i]);
            svfClear(b.hp[c][i]);
        }
    b.env = b.gainDb = b.avgDb = 0.0;
    b.freqWait = 0;
    b.makeupDb = b.autoW = std::nan(""); // the first call takes the controls as they are
}

void bassCompProcess(ZbcInstance* inst, float* const* ch, int nch, int n) {
    BassComp& b = inst->bassComp;
    ZbcParam* params = inst->params;
    if (!(params[ZBP_BCOMP_ON] >= 0.5f) && !inst->bcompFade.run) { // on while its switch fades out
        params[ZBP_METER_BCOMP] = 0.0f;
        inst->viz.bcGrDb = 0.0f;
        return;
    }
    if (nch > 2) nch = 2;
    if (nch < 1 || n < 1) return;

    const double rate = inst->procRate;
    const float pf = params[ZBP_BCOMP_FREQ];
    // The value rule never lets NaN through, but a NaN here would poison every state for good.
    const double fTo = std::isfinite(pf) ? pf : kParams[ZBP_BCOMP_FREQ].def;
    auto design = [&b, rate](double f) {
        const double g = svfPrewarp(f, rate);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 2; ++i) {
                svfDesignG(b.lp[c][i], SVF_LOWPASS, g, kButterworthK, 1.0);
                svfDesignG(b.hp[c][i], SVF_HIGHPASS, g, kButterworthK, 1.0);
            }
        b.freq = f;
    };
    if (b.redesign) {
        design(fTo);
        b.redesign = false;
    }
    // A new crossover frequency is reached in steps every 32 samples: the whole range in 20 ms.
    const double freqStep = std::pow(5.0, 32.0 / (0.02 * rate));

    Curve cv;
    cv.slope = -(1.0 - 1.0 / params[ZBP_BCOMP_RATIO]);
    cv.attack = std::exp(-1.0 / (params[ZBP_BCOMP_ATTACK] * rate / 1000.0));
    cv.release = std::exp(-1.0 / (params[ZBP_BCOMP_RELEASE] * rate / 1000.0));
    cv.threshold = params[ZBP_BCOMP_THRESHOLD];
    // Just below the knee's lower end (-3 dB), so that rounding never skips a level inside it.
    cv.kneeStart = std::pow(10.0, (cv.threshold - 3.0) / 20.0) * (1.0 - 1e-9);
    cv.makeup = params[ZBP_BCOMP_MAKEUP];
    cv.autoTo = params[ZBP_BCOMP_AUTO_MAKEUP] >= 0.5f ? 1.0 : 0.0;
    cv.mkStep = 12.0 / (0.02 * rate);
    cv.awStep = 1.0 / (0.02 * rate);
    if (!(b.makeupDb == b.makeupDb)) b.makeupDb = cv.makeup;
    if (!(b.autoW == b.autoW)) b.autoW = cv.autoTo;
    double minR = 0.0;
    // While the crossover moves, the paths run in stretches of 32 samples between its steps.
    for (int from = 0; from < n;) {
        int m = n - from;
        if (b.freq != fTo) {
            // Every 32 samples of the signal, however the host splits it into calls.
            if (b.freqWait <= 0) {
                design(fTo > b.freq ? std::fmin(fTo, b.freq * freqStep) : std::fmax(fTo, b.freq / freqStep));
                b.freqWait = 32;
            }
            m = m < b.freqWait ? m : b.freqWait;
            b.freqWait -= m;
        }
        float* part[2] = {ch[0] + from, nch > 1 ? ch[1] + from : nullptr};
        if (ZB_HAVE_WIDE && inst->path == DSP_AVX2 && nch == 2)
            runWide(b, cv, part, m, minR);
        else if (dspFast(inst))
            nch == 2 ? runFast<2>(b, cv, part, m, minR) : runFast<1>(b, cv, part, m, minR);
        else
            runReference(b, cv, part, nch, m, minR);
        from += m;
    }

    // The meter's range is -30 ... 0 dB; hosts must never see a value outside it.
    params[ZBP_METER_BCOMP] = float(minR < -30.0 ? -30.0 : minR);
    const float fall = float(24.0 * n / rate);
    const float relaxed = std::fmin(inst->viz.bcGrDb + fall, 0.0f);
    inst->viz.bcGrDb = std::fmin(float(minR), relaxed);
}
