// Bass compressor. The crossover is two Butterworth low-passes and two Butterworth high-passes
// in series: their sum is an all-pass, so with no gain change the stage only shifts phase.
// Detection takes the largest low-band magnitude over the channels so the stereo image stays put.
#include <cmath>

#include "zbc_internal.h"

namespace {

constexpr double kButterworthK = 1.414213562373095;
constexpr double kDbToLn = 0.11512925464970229; // ln(10) / 20
constexpr double kAutoMakeupMaxDb = 18.0;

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

    const double slope = -(1.0 - 1.0 / params[ZBP_BCOMP_RATIO]);
    const double attack = std::exp(-1.0 / (params[ZBP_BCOMP_ATTACK] * rate / 1000.0));
    const double release = std::exp(-1.0 / (params[ZBP_BCOMP_RELEASE] * rate / 1000.0));
    const double threshold = params[ZBP_BCOMP_THRESHOLD];
    // Just below the knee's lower end (-3 dB), so that rounding never skips a level inside it.
    const double kneeStart = std::pow(10.0, (threshold - 3.0) / 20.0) * (1.0 - 1e-9);
    const double makeup = params[ZBP_BCOMP_MAKEUP];
    const bool autoMakeup = params[ZBP_BCOMP_AUTO_MAKEUP] >= 0.5f;
    const double envRel = b.envRel, avgCoef = b.avgCoef;
    double env = b.env, r = b.gainDb, v = b.avgDb;
    double minR = 0.0;

    for (int k = 0; k < n; ++k) {
        if ((k & 31) == 0 && b.freq != fTo)
            design(fTo > b.freq ? std::fmin(fTo, b.freq * freqStep) : std::fmax(fTo, b.freq / freqStep));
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

        // Static curve with a 6 dB soft knee around the threshold. Below the knee the target is 0
        // and the logarithm can be skipped (the usual case for most of the signal).
        double target = 0.0;
        if (env + 1e-9 > kneeStart) {
            const double o = 20.0 * std::log10(env + 1e-9) - threshold;
            if (o >= 3.0)
                target = slope * o;
            else if (o > -3.0)
                target = slope * (o + 3.0) * (o + 3.0) / 12.0;
        }

        r += (1.0 - (target < r ? attack : release)) * (target - r);
        v += (r - v) * avgCoef;
        minR = std::fmin(minR, r);

        const double m = autoMakeup ? std::fmin(-v, kAutoMakeupMaxDb) : 0.0;
        const double G = std::exp((m + makeup + r) * kDbToLn);
        for (int c = 0; c < nch; ++c)
            ch[c][k] = float(low[c] * G + high[c]);
    }
    b.env = env;
    b.gainDb = r;
    b.avgDb = v;

    // The meter's range is -30 ... 0 dB; hosts must never see a value outside it.
    params[ZBP_METER_BCOMP] = float(minR < -30.0 ? -30.0 : minR);
    const float fall = float(24.0 * n / rate);
    const float relaxed = std::fmin(inst->viz.bcGrDb + fall, 0.0f);
    inst->viz.bcGrDb = std::fmin(float(minR), relaxed);
}
