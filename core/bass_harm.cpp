// Bass harmonics: the band below f (mid signal) is normalised by its peak envelope and shaped by
// a blend of the 2nd and 3rd Chebyshev polynomials, so the harmonics track the bass level without
// the shaper's drive changing with it. The result is kept between f and 5 f and added to every
// channel; a low shelf sets how much of the original bass remains.
#include <cmath>

#include "zbc_internal.h"

namespace {

constexpr double kButterworthK = 1.414213562373095;

void design(BassHarm& b, float freq, float origDb, double rate) {
    // The value rule never lets NaN through, but a NaN here would poison every state for good.
    const double f = std::isfinite(freq) ? freq : kParams[ZBP_BASS_FREQ].def;
    const double gain = std::isfinite(origDb) ? origDb : kParams[ZBP_BASS_ORIGINAL].def;
    const double g = svfPrewarp(f, rate);
    for (Svf& s : b.split)
        svfDesignG(s, SVF_LOWPASS, g, kButterworthK, 1.0);
    for (Svf& s : b.hp)
        svfDesignG(s, SVF_HIGHPASS, g, kButterworthK, 1.0);
    svfDesign(b.top, SVF_LOWPASS, 5.0 * f, kButterworthK, 0.0, rate);
    const double A = std::pow(10.0, gain / 40.0);
    for (Svf& s : b.shelf)
        svfDesignG(s, SVF_LOWSHELF, g, kButterworthK, A);
}

struct Shape {
    double amount, c;
};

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
inline double bandOf(BassHarm& b, double band, double& env) {
    const double w = b.peak.push(std::fabs(band), b.window);
    if (w > env)
        env = w;
    else
        env += (w - env) * b.relCoef;
    return band;
}

double runReference(BassHarm& b, const Shape& sh, float* x0, float* x1, int n) {
    double env = b.env;
    double maxH = 0.0;
    for (int k = 0; k < n; ++k) {
        const double m = x1 ? 0.5 * (double(x0[k]) + double(x1[k])) : double(x0[k]);
        const double band = bandOf(b, svfTick(b.split[1], svfTick(b.split[0], m)), env);
        const double s = shaped(sh, band, env);
        const double h = svfTick(b.top, svfTick(b.hp[1], svfTick(b.hp[0], s)));
        const double H = sh.amount * h;
        maxH = std::fmax(maxH, std::fabs(H));

        x0[k] = float(svfTick(b.shelf[0], x0[k]) + H);
        if (x1) x1[k] = float(svfTick(b.shelf[1], x1[k]) + H);
    }
    b.env = env;
    return maxH;
}

// The same in two passes per stretch of samples: the split, envelope and shaper, then the
// high-passes and the shelves (the channels' shelves side by side). The passes do not feed each
// other back, so neither waits for the other's long chain of operations per sample.
double runFast(BassHarm& b, const Shape& sh, float* x0, float* x1, int n) {
    constexpr int kStretch = 64;
    double s[kStretch];
    double env = b.env;
    double maxH = 0.0;
    SvfPair shelves;
    shelves.load(b.shelf[0], b.shelf[1]);
    for (int start = 0; start < n; start += kStretch) {
        const int m = n - start < kStretch ? n - start : kStretch;
        float* l = x0 + start;
        float* r = x1 ? x1 + start : nullptr;
        for (int k = 0; k < m; ++k) {
            const double mid = r ? 0.5 * (double(l[k]) + double(r[k])) : double(l[k]);
            const double band = bandOf(b, svfTick(b.split[1], svfTick(b.split[0], mid)), env);
            s[k] = shaped(sh, band, env);
        }
        for (int k = 0; k < m; ++k) {
            const double H = sh.amount * svfTick(b.top, svfTick(b.hp[1], svfTick(b.hp[0], s[k])));
            const double a = std::fabs(H);
            maxH = a > maxH ? a : maxH;
            if (r) {
                const V2d y = shelves.tick(V2d{double(l[k]), double(r[k])});
                l[k] = float(y[0] + H);
                r[k] = float(y[1] + H);
            } else {
                l[k] = float(svfTick(b.shelf[0], l[k]) + H);
            }
        }
    }
    if (x1) shelves.store(b.shelf[0], b.shelf[1]);
    b.env = env;
    return maxH;
}

} // namespace

void bassHarmPrepare(ZbcInstance* inst) {
    BassHarm& b = inst->bassHarm;
    const double rate = inst->procRate;
    long w = std::lround(0.02 * rate);
    b.window = int(w < 1 ? 1 : (w > kRingSize - 1 ? kRingSize - 1 : w));
    b.relCoef = 1.0 - std::exp(-1.0 / (0.01 * rate));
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
    b.env = 0.0;
}

void bassHarmProcess(ZbcInstance* inst, float* const* ch, int nch, int n) {
    BassHarm& b = inst->bassHarm;
    if (!(inst->params[ZBP_BASS_ON] >= 0.5f)) {
        inst->viz.bassHarmDb = -120.0f;
        return;
    }
    if (nch > 2) nch = 2;
    if (nch < 1 || n < 1) return;

    const float pf = inst->params[ZBP_BASS_FREQ];
    const float po = inst->params[ZBP_BASS_ORIGINAL];
    if (b.redesign || !(pf == b.designFreq) || !(po == b.designOrig)) {
        design(b, pf, po, inst->procRate);
        b.designFreq = pf;
        b.designOrig = po;
        b.redesign = false;
    }

    const Shape sh{inst->params[ZBP_BASS_AMOUNT] / 100.0, inst->params[ZBP_BASS_CHARACTER] / 100.0};
    const double maxH = dspFast(inst) ? runFast(b, sh, ch[0], nch == 2 ? ch[1] : nullptr, n)
                                      : runReference(b, sh, ch[0], nch == 2 ? ch[1] : nullptr, n);

    const float fall = float(24.0 * n / inst->procRate);
    inst->viz.bassHarmDb = vizPeakDb(inst->viz.bassHarmDb, maxH, fall);
}
