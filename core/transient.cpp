#include "transient.h"

#include <cmath>

#include "fastmath.h"
#include "zbc_internal.h"

namespace {
constexpr double kRiseSec[4] = {0.0002, 0.020, 0.001, 0.001};
constexpr double kFallSec[4] = {0.060, 0.060, 0.300, 0.030};
constexpr double kLn10Over20 = 0.11512925464970228;

// kFast: exp, log10 and the maximum inline instead of library calls.
template <bool kFast> double run(Transient& t, float* x0, float* x1, int n, double attack, double sustain) {
    double e[4] = {t.env[0], t.env[1], t.env[2], t.env[3]};
    const int window = t.window;
    double loudest = 0.0;
    for (int k = 0; k < n; ++k) {
        double a = std::fabs(double(x0[k]));
        if (x1) {
            const double b = std::fabs(double(x1[k]));
            a = kFast ? (b > a ? b : a) : std::fmax(a, b);
        }
        const double w = t.peak.push(a, window);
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

} // namespace

void transientPrepare(ZbcInstance* inst) {
    Transient& t = inst->transient;
    const double fs = inst->procRate;
    long w = std::lround(0.015 * fs);
    t.window = int(w < 1 ? 1 : w > kRingSize - 1 ? kRingSize - 1 : w);
    for (int i = 0; i < 4; ++i) {
        t.rise[i] = 1.0 - std::exp(-1.0 / (kRiseSec[i] * fs));
        t.fall[i] = 1.0 - std::exp(-1.0 / (kFallSec[i] * fs));
    }
}

void transientClear(ZbcInstance* inst) {
    Transient& t = inst->transient;
    t.peak.clear();
    for (double& e : t.env)
        e = 0.0;
}

void transientProcess(ZbcInstance* inst, float* const* ch, int nch, int n) {
    if (!(inst->params[ZBP_TRANS_ON] >= 0.5f)) {
        inst->viz.trGainDb = 0.0f;
        return;
    }
    Transient& t = inst->transient;
    const double attack = 20.0 * (inst->params[ZBP_TRANS_ATTACK] / 100.0);
    const double sustain = 20.0 * (inst->params[ZBP_TRANS_SUSTAIN] / 100.0);
    if (nch > 2) nch = 2;
    if (nch < 1) n = 0;
    float* x0 = nch > 0 ? ch[0] : nullptr;
    float* x1 = nch > 1 ? ch[1] : nullptr;

    const double loudest =
        dspFast(inst) ? run<true>(t, x0, x1, n, attack, sustain) : run<false>(t, x0, x1, n, attack, sustain);

    // The read-out holds the largest gain and lets it fade with 150 ms.
    const float held = inst->viz.trGainDb;
    if (std::fabs(loudest) > std::fabs(held))
        inst->viz.trGainDb = float(loudest);
    else
        inst->viz.trGainDb = held * std::exp(-float(n) / (0.15f * float(inst->procRate)));
}
