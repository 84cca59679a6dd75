// Bass compressor. The crossover is two Butterworth low-passes and two Butterworth high-passes
// in series: their sum is an all-pass, so with no gain change the stage only shifts phase.
// Detection takes the largest low-band magnitude over the channels so the stereo image stays put.
#include <cmath>

#include "fastmath.h"
#include "zbc_internal.h"

namespace {

constexpr double kButterworthK = 1.414213562373095;
constexpr double kDbToLn = 0.11512925464970229; // ln(10) / 20
constexpr double kAutoMakeupMaxDb = 18.0;

struct Curve {
    double slope, attack, release, threshold, kneeStart, makeup;
    bool autoMakeup;
};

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
    double env = b.env, r = b.gainDb, v = b.avgDb;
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

        const double m = cv.autoMakeup ? std::fmin(-v, kAutoMakeupMaxDb) : 0.0;
        const double G = std::exp((m + cv.makeup + r) * kDbToLn);
        for (int c = 0; c < nch; ++c)
            ch[c][k] = float(low[c] * G + high[c]);
    }
    b.env = env;
    b.gainDb = r;
    b.avgDb = v;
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
    double env = b.env, r = b.gainDb, v = b.avgDb, lowest = minR;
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

        const double m = cv.autoMakeup ? fm::min(-v, kAutoMakeupMaxDb) : 0.0;
        const double G = fm::exp((m + cv.makeup + r) * kDbToLn);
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
    minR = lowest;
}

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
}

void bassCompProcess(ZbcInstance* inst, float* const* ch, int nch, int n) {
    BassComp& b = inst->bassComp;
    ZbcParam* params = inst->params;
    if (!(params[ZBP_BCOMP_ON] >= 0.5f)) {
        params[ZBP_METER_BCOMP] = 0.0f;
        inst->viz.bcGrDb = 0.0f;
        return;
    }
    if (nch > 2) nch = 2;
    if (nch < 1 || n < 1) return;

    const double rate = inst->procRate;
    const float pf = params[ZBP_BCOMP_FREQ];
    if (b.redesign || !(pf == b.designFreq)) {
        // The value rule never lets NaN through, but a NaN here would poison every state for good.
        const double f = std::isfinite(pf) ? pf : kParams[ZBP_BCOMP_FREQ].def;
        const double g = svfPrewarp(f, rate);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 2; ++i) {
                svfDesignG(b.lp[c][i], SVF_LOWPASS, g, kButterworthK, 1.0);
                svfDesignG(b.hp[c][i], SVF_HIGHPASS, g, kButterworthK, 1.0);
            }
        b.designFreq = pf;
        b.redesign = false;
    }

    Curve cv;
    cv.slope = -(1.0 - 1.0 / params[ZBP_BCOMP_RATIO]);
    cv.attack = std::exp(-1.0 / (params[ZBP_BCOMP_ATTACK] * rate / 1000.0));
    cv.release = std::exp(-1.0 / (params[ZBP_BCOMP_RELEASE] * rate / 1000.0));
    cv.threshold = params[ZBP_BCOMP_THRESHOLD];
    // Just below the knee's lower end (-3 dB), so that rounding never skips a level inside it.
    cv.kneeStart = std::pow(10.0, (cv.threshold - 3.0) / 20.0) * (1.0 - 1e-9);
    cv.makeup = params[ZBP_BCOMP_MAKEUP];
    cv.autoMakeup = params[ZBP_BCOMP_AUTO_MAKEUP] >= 0.5f;
    double minR = 0.0;
    if (dspFast(inst))
        nch == 2 ? runFast<2>(b, cv, ch, n, minR) : runFast<1>(b, cv, ch, n, minR);
    else
        runReference(b, cv, ch, nch, n, minR);

    // The meter's range is -30 ... 0 dB; hosts must never see a value outside it.
    params[ZBP_METER_BCOMP] = float(minR < -30.0 ? -30.0 : minR);
    const float fall = float(24.0 * n / rate);
    const float relaxed = std::fmin(inst->viz.bcGrDb + fall, 0.0f);
    inst->viz.bcGrDb = std::fmin(float(minR), relaxed);
}
