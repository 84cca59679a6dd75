#include "rider.h"

#include <algorithm>
#include <cmath>

#include "zbc_internal.h"

namespace {
constexpr int kBlock = 32;
}

void riderPrepare(ZbcInstance* inst) {
    Rider& rd = inst->rider;
    const double fs = inst->procRate;
    for (int c = 0; c < 2; ++c)
        kweightDesign(rd.shelf[c], rd.hp[c], fs);
    rd.msCoef = 1.0 - std::exp(-1.0 / (0.4 * fs));
    rd.postCoef = 1.0 - std::exp(-1.0 / (3.0 * fs));
    // gainDb is left alone: a new rate or oversampling setting keeps the ridden level.
}

void riderClear(ZbcInstance* inst) {
    Rider& rd = inst->rider;
    for (int c = 0; c < 2; ++c) {
        rd.shelf[c].s1 = rd.shelf[c].s2 = 0.0;
        rd.hp[c].s1 = rd.hp[c].s2 = 0.0;
    }
    rd.meanSquare = 0.0;
    rd.postPower = 0.0;
}

void riderProcess(ZbcInstance* inst, float* const* ch, int nch, int n) {
    Rider& rd = inst->rider;
    const ZbcParam* p = inst->params;
    const bool on = p[ZBP_RIDER_ON] >= 0.5f;
    const double target = p[ZBP_RIDER_TARGET];
    const double range = p[ZBP_RIDER_RANGE];
    const double attack = p[ZBP_RIDER_ATTACK];
    const double release = p[ZBP_RIDER_RELEASE];
    const double fs = inst->procRate;
    if (nch > 2) nch = 2;
    if (nch < 0) nch = 0;

    double sq[kBlock];
    for (int start = 0; start < n; start += kBlock) {
        const int m = std::min(kBlock, n - start);

        // Block gain from the loudness the previous block left.
        const double r = rd.gainDb;
        double r1 = r;
        if (on) {
            const double l = riderLoudness(rd);
            if (l > -50.0 && l > target - 20.0) {
                const double d = std::clamp(target - l, -range, range);
                const double tau = r > d ? attack : release;
                r1 = r + (1.0 - std::exp(-m / (tau * fs))) * (d - r);
            }
            // Also with the gate closed, so a narrower range pulls the gain in at once.
            r1 = std::clamp(r1, -range, range);
        } else {
            r1 = r + (1.0 - std::exp(-m / (0.05 * fs))) * (0.0 - r);
        }
        rd.gainDb = r1;
        inst->params[ZBP_METER_RIDER] = float(r1);
        const double g0 = std::pow(10.0, r / 20.0);
        const double g1 = std::pow(10.0, r1 / 20.0);
        const double step = (g1 - g0) / m;

        // Loudness of the input, before the gain.
        std::fill(sq, sq + m, 0.0);
        for (int c = 0; c < nch; ++c) {
            const float* x = ch[c] + start;
            Biquad& shelf = rd.shelf[c];
            Biquad& hp = rd.hp[c];
            for (int k = 0; k < m; ++k) {
                const double y = biquadTick(hp, biquadTick(shelf, x[k]));
                sq[k] += y * y;
            }
        }

        double ms = rd.meanSquare, post = rd.postPower;
        const double am = rd.msCoef, ap = rd.postCoef;
        for (int k = 0; k < m; ++k) {
            const double g = g0 + step * (k + 1);
            ms += (sq[k] - ms) * am;
            post += (sq[k] * g * g - post) * ap;
        }
        rd.meanSquare = ms;
        rd.postPower = post;

        for (int c = 0; c < nch; ++c) {
            float* x = ch[c] + start;
            for (int k = 0; k < m; ++k)
                x[k] = float(x[k] * (g0 + step * (k + 1)));
        }
    }
    inst->viz.riderDb = float(rd.gainDb);
}
