#include "transient.h"

#include <cmath>

#include "fastmath.h"
#include "fastmath_wide.h"
#include "zbc_internal.h"

namespace {
constexpr double kRiseSec[4] = {0.0002, 0.020, 0.001, 0.001};
constexpr double kFallSec[4] = {0.060, 0.060, 0.300, 0.030};
constexpr double kLn10Over20 = 0.11512925464970228;

// Attack and sustain as applied: each moves toward its control by at most one step per sample.
struct Amounts {
    double attack, sustain, attackTo, sustainTo, step;
    double toward(double now, double want) const {
        if (!(std::fabs(want - now) > step)) return want; // NaN too
        return now + (want > now ? step : -step);
    }
    void tick() {
        if (attack != attackTo) attack = toward(attack, attackTo);
        if (sustain != sustainTo) sustain = toward(sustain, sustainTo);
    }
};

// kFast: exp, log10 and the maximum inline instead of library calls.
template <bool kFast> double run(Transient& t, float* x0, float* x1, int n, Amounts& am) {
    double e[4] = {t.env[0], t.env[1], t.env[2], t.env[3]};
    const int window = t.window;
    double loudest = 0.0;
    for (int k = 0; k < n; ++k) {
        double a = std::fabs(double(x0[k]));
        if (x1) {
            const double b = std::fabs(double(x1[k]));
            a = kFast ? (b > a ? b : a) : std::fmax(a, b);
        }
        const double w = kFast ? t.held.push(a, window) : t.peak.push(a, window);
        am.tick();
        const double attack = am.attack, sustain = am.sustain;
        for (int i = 0; i < 4; ++i)
            e[i] += (w - e[i]) * (w > e[i] ? t.rise[i] : t.fall[i]);

        double g = 0.0;
        if (attack != 0.0 && e[1] > 1e-6)
            g = attack * (kFast ? fm::log10(e[0] / e[1] + 1e-12) : std::log10(e[0] / e[1] + 1e-12));
        if (sustain != 0.0 && e[3] > 1e-6)
            g += sustain * (kFast ? fm::log10(e[2] / e[3] + 1e-12) : std::log10(e[2] / e[3] + 1e-12));
        g = g < -12.0 ? -12.0 : g > 12.0 ? 12.0 : g;
        if (std::fabs(g) > std::fabs(loudest)) loudest = g;
        if (g != 0.0) {
            const double lin = kFast ? fm::exp(g * kLn10Over20) : std::exp(g * kLn10Over20);
            x0[k] = float(x0[k] * lin);
            if (x1) x1[k] = float(x1[k] * lin);
        }
    }
    for (int i = 0; i < 4; ++i)
        t.env[i] = e[i];
    return loudest;
}

// The seeding stretch: the peak hold fills, the envelopes sit on it, the signal passes as it is.
template <bool kFast> int seedRun(Transient& t, const float* x0, const float* x1, int n, Amounts& am) {
    const int m = n < t.seed ? n : t.seed;
    double w = t.env[0];
    for (int k = 0; k < m; ++k) {
        double a = std::fabs(double(x0[k]));
        if (x1) a = std::fmax(a, std::fabs(double(x1[k])));
        w = kFast ? t.held.push(a, t.window) : t.peak.push(a, t.window);
        am.tick();
    }
    if (m > 0)
        for (double& e : t.env)
            e = w;
    t.seed -= m;
    return m;
}

#if ZB_HAVE_WIDE
// The wide path in passes per stretch of 64 samples: the peak hold, the four envelopes in one
// register (a recurrence), the gains of four samples at once, then their application.
ZB_WIDE double runWide(Transient& t, float* x0, float* x1, int n, Amounts& am) {
    constexpr int kStretch = 64;
    alignas(32) double e[4][kStretch], g[kStretch], lin[kStretch], att[kStretch], sus[kStretch];
    alignas(32) double pk[kStretch], w[kStretch];
    alignas(32) __m256d ev[kStretch];
    // Each envelope step as both candidates, e (1 - c) + c w for the rise and the fall factor,
    // so that the recurrence is one FMA and a blend.
    const __m256d rise = _mm256_loadu_pd(t.rise), fall = _mm256_loadu_pd(t.fall);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d keepRise = _mm256_sub_pd(one, rise), keepFall = _mm256_sub_pd(one, fall);
    __m256d env = _mm256_loadu_pd(t.env);
    const int window = t.window;
    double loudest = 0.0;
    const __m256d lim = _mm256_set1_pd(12.0), tiny = _mm256_set1_pd(1e-6), eps = _mm256_set1_pd(1e-12);
    const __m256d toDb = _mm256_set1_pd(1.0 / fm::kLn10);
    for (int start = 0; start < n; start += kStretch) {
        const int m = n - start < kStretch ? n - start : kStretch;
        bool anyAttack = false, anySustain = false;
        for (int k = 0; k < m; ++k) {
            double a = std::fabs(double(x0[start + k]));
            if (x1) {
                const double b = std::fabs(double(x1[start + k]));
                a = b > a ? b : a;
            }
            pk[k] = a;
        }
        for (int k = 0; k < m; ++k)
            w[k] = t.held.push(pk[k], window);
        for (int k = 0; k < m; ++k) {
            am.tick();
            att[k] = am.attack;
            sus[k] = am.sustain;
            anyAttack |= am.attack != 0.0;
            anySustain |= am.sustain != 0.0;
        }
        for (int k = 0; k < m; ++k) {
            const __m256d wk = _mm256_set1_pd(w[k]);
            const __m256d up = _mm256_fmadd_pd(env, keepRise, _mm256_mul_pd(rise, wk));
            const __m256d down = _mm256_fmadd_pd(env, keepFall, _mm256_mul_pd(fall, wk));
            env = _mm256_blendv_pd(down, up, _mm256_cmp_pd(wk, env, _CMP_GT_OQ));
            ev[k] = env;
        }
        // Envelope by envelope, four samples at a time.
        for (int k = 0; k < m; k += 4) {
            const __m256d r0 = ev[k], r1 = k + 1 < m ? ev[k + 1] : one, r2 = k + 2 < m ? ev[k + 2] : one,
                          r3 = k + 3 < m ? ev[k + 3] : one;
            const __m256d lo01 = _mm256_unpacklo_pd(r0, r1), hi01 = _mm256_unpackhi_pd(r0, r1);
            const __m256d lo23 = _mm256_unpacklo_pd(r2, r3), hi23 = _mm256_unpackhi_pd(r2, r3);
            _mm256_store_pd(e[0] + k, _mm256_permute2f128_pd(lo01, lo23, 0x20));
            _mm256_store_pd(e[1] + k, _mm256_permute2f128_pd(hi01, hi23, 0x20));
            _mm256_store_pd(e[2] + k, _mm256_permute2f128_pd(lo01, lo23, 0x31));
            _mm256_store_pd(e[3] + k, _mm256_permute2f128_pd(hi01, hi23, 0x31));
        }
        for (int k = m; k < ((m + 3) & ~3); ++k)
            att[k] = sus[k] = 0.0;
        // A gain term counts only where its slow envelope is above -120 dB, as in run().
        for (int k = 0; k < m; k += 4) {
            __m256d gk = _mm256_setzero_pd();
            // A lane whose amount is zero adds a zero, as run() adds nothing.
            if (anyAttack) {
                const __m256d e1 = _mm256_load_pd(e[1] + k);
                const __m256d r = _mm256_add_pd(_mm256_div_pd(_mm256_load_pd(e[0] + k), e1), eps);
                const __m256d d = _mm256_mul_pd(_mm256_load_pd(att + k), _mm256_mul_pd(fm::log4(r), toDb));
                gk = _mm256_and_pd(d, _mm256_cmp_pd(e1, tiny, _CMP_GT_OQ));
            }
            if (anySustain) {
                const __m256d e3 = _mm256_load_pd(e[3] + k);
                const __m256d r = _mm256_add_pd(_mm256_div_pd(_mm256_load_pd(e[2] + k), e3), eps);
                const __m256d d = _mm256_mul_pd(_mm256_load_pd(sus + k), _mm256_mul_pd(fm::log4(r), toDb));
                gk = _mm256_add_pd(gk, _mm256_and_pd(d, _mm256_cmp_pd(e3, tiny, _CMP_GT_OQ)));
            }
            gk = _mm256_max_pd(_mm256_min_pd(gk, lim), _mm256_sub_pd(_mm256_setzero_pd(), lim));
            _mm256_store_pd(g + k, gk);
            _mm256_store_pd(lin + k, fm::exp4(_mm256_mul_pd(gk, _mm256_set1_pd(kLn10Over20))));
        }
        for (int k = 0; k < m; ++k)
            if (std::fabs(g[k]) > std::fabs(loudest)) loudest = g[k];
        // A zero gain gives exactly 1 here, so every sample can take its factor.
        int k = 0;
        for (; k + 4 <= m; k += 4) {
            const __m256d f = _mm256_load_pd(lin + k);
            float* p = x0 + start + k;
            _mm_storeu_ps(p, _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(p)), f)));
            if (x1) {
                float* q = x1 + start + k;
                _mm_storeu_ps(q, _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(q)), f)));
            }
        }
        for (; k < m; ++k) {
            if (g[k] != 0.0) {
                x0[start + k] = float(x0[start + k] * lin[k]);
                if (x1) x1[start + k] = float(x1[start + k] * lin[k]);
            }
        }
    }
    _mm256_storeu_pd(t.env, env);
    return loudest;
}
#else
double runWide(Transient&, float*, float*, int, Amounts&) {
    return 0.0;
}
#endif

} // namespace

void transientPrepare(ZbcInstance* inst) {
    Transient& t = inst->transient;
    const double fs = inst->procRate;
    t.window = slidingWindowLength(0.015, fs);
    for (int i = 0; i < 4; ++i) {
        t.rise[i] = 1.0 - std::exp(-1.0 / (kRiseSec[i] * fs));
        t.fall[i] = 1.0 - std::exp(-1.0 / (kFallSec[i] * fs));
    }
    t.amountStep = 40.0 / (0.02 * fs); // the whole range in 20 ms
}

void transientClear(ZbcInstance* inst) {
    Transient& t = inst->transient;
    t.peak.clear();
    for (double& e : t.env)
        e = 0.0;
    t.attack = t.sustain = std::nan(""); // the first call takes the controls as they are
    t.held.clear();
    t.seed = 0;
}

void transientEnter(ZbcInstance* inst) {
    transientClear(inst);
    inst->transient.seed = inst->transient.window;
}

void transientProcess(ZbcInstance* inst, float* const* ch, int nch, int n) {
    if (!(inst->params[ZBP_TRANS_ON] >= 0.5f) && !inst->transFade.run) { // on while its switch fades out
        inst->viz.trGainDb = 0.0f;
        return;
    }
    Transient& t = inst->transient;
    const double attackTo = 20.0 * (inst->params[ZBP_TRANS_ATTACK] / 100.0);
    const double sustainTo = 20.0 * (inst->params[ZBP_TRANS_SUSTAIN] / 100.0);
    if (nch > 2) nch = 2;
    if (nch < 1) n = 0;
    float* x0 = nch > 0 ? ch[0] : nullptr;
    float* x1 = nch > 1 ? ch[1] : nullptr;

    Amounts am{t.attack, t.sustain, attackTo, sustainTo, t.amountStep};
    if (t.seed > 0 && n > 0) {
        const int m = dspFast(inst) ? seedRun<true>(t, x0, x1, n, am) : seedRun<false>(t, x0, x1, n, am);
        x0 += m;
        x1 = x1 ? x1 + m : nullptr;
        n -= m;
    }
    double loudest;
    if (ZB_HAVE_WIDE && inst->path == DSP_AVX2)
        loudest = runWide(t, x0, x1, n, am);
    else if (dspFast(inst))
        loudest = run<true>(t, x0, x1, n, am);
    else
        loudest = run<false>(t, x0, x1, n, am);
    t.attack = am.attack;
    t.sustain = am.sustain;

    // The read-out holds the largest gain and lets it fade with 150 ms.
    const float held = inst->viz.trGainDb;
    if (std::fabs(loudest) > std::fabs(held))
        inst->viz.trGainDb = float(loudest);
    else
        inst->viz.trGainDb = held * std::exp(-float(n) / (0.15f * float(inst->procRate)));
}
