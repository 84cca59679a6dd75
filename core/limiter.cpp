// Placeholder until the limiter is built: output gain, meters and counter only.
#include <cmath>

#include "zbc_internal.h"

void limiterPrepare(ZbcInstance*) {}
void limiterClear(ZbcInstance*) {}

void process_limit(ZbcInstance* inst, float** ch, int nch, int n) {
    const double r = inst->baseRate;
    const double t = std::pow(10.0, inst->params[ZBP_OUTPUT] / 20.0);
    double outPk[2] = {0, 0};
    for (int start = 0; start < n; start += 32) {
        const int m = n - start < 32 ? n - start : 32;
        const double g0 = inst->outGain;
        const double g1 = g0 + (1.0 - std::exp(-m / (0.02 * r))) * (t - g0);
        inst->outGain = g1;
        for (int c = 0; c < nch; ++c)
            for (int k = 0; k < m; ++k) {
                const double y = ch[c][start + k] * (g0 + (g1 - g0) / m * (k + 1));
                outPk[c] = std::fmax(outPk[c], std::fabs(y));
                ch[c][start + k] = float(y);
            }
    }
    if (nch == 1) outPk[1] = outPk[0];
    double inPk[2] = {inst->inPeakAcc[0], nch == 1 ? inst->inPeakAcc[0] : inst->inPeakAcc[1]};
    inst->inPeakAcc[0] = inst->inPeakAcc[1] = 0;
    const float d = float(24.0 * n / r);
    ZbcViz& v = inst->viz;
    for (int c = 0; c < 2; ++c) {
        v.outPk[c] = vizPeakDb(v.outPk[c], outPk[c], d);
        v.inPk[c] = vizPeakDb(v.inPk[c], inPk[c], d);
    }
    v.inPeakDb = vizPeakDb(v.inPeakDb, std::fmax(inPk[0], inPk[1]), d);
    v.outPeakDb = vizPeakDb(v.outPeakDb, std::fmax(outPk[0], outPk[1]), d);
    v.sampleRate = float(r);
    v.latencyMs = float(1000.0 * latencySec(inst->params[ZBP_LIM_LOOKAHEAD], inst->params[ZBP_OVERSAMPLING], r));
    ++v.counter;
}
