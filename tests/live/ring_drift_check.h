// One drift case of the simulated two-clock run and its checks, shared by the drift test programs.
#pragma once

#include "ring_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

struct DriftCase {
    double inRate, outRate;
    int period;    // both devices
    double drift;  // the writer's clock is fast by this fraction
    double jitter; // callbacks late by up to this many seconds
    int dropouts;  // allowed, all in the first 2 s
};

// Runs one case for 60 simulated seconds and checks dropouts, controller, fill, level and residual.
inline void checkDrift(LiveRing& r, const DriftCase& dc) {
    SimConfig c;
    c.inRate = dc.inRate;
    c.outRate = dc.outRate;
    c.inPeriod = c.outPeriod = dc.period;
    c.drift = dc.drift;
    c.jitter = dc.jitter;
    c.seconds = 60.0;
    const SimResult res = runSim(r, c);
    ASSERT_GE(res.lockTime, 0.0);

    // Correction (read step against the nominal one) over the last 10 s, and the fill from 30 s on.
    double worstPpm = 0.0, meanPpm = 0.0, worstFill = 0.0, worstFillAfterLock = 0.0;
    int n = 0;
    for (size_t i = 0; i < res.readTime.size(); ++i) {
        const double off = (res.ratio[i] / r.nominalRatio - 1.0 - dc.drift) * 1e6;
        const double fillDev = std::fabs(res.fill[i] - res.target[i]) / res.target[i];
        if (res.readTime[i] >= c.seconds - 10.0) {
            worstPpm = std::max(worstPpm, std::fabs(off));
            meanPpm += off;
            ++n;
        }
        if (res.readTime[i] >= 30.0) worstFill = std::max(worstFill, fillDev);
        if (res.readTime[i] >= res.lockTime) worstFillAfterLock = std::max(worstFillAfterLock, fillDev);
    }
    meanPpm /= n;

    // The last 10 s of a 1 kHz sine on the writer's clock, seen on the reader's. Blocks of 10 ms measure
    // noise and distortion; blocks of 0.1 s also count the slow pitch wobble of the controller.
    const size_t len = static_cast<size_t>(10.0 * c.outRate);
    const float* tail = res.outL.data() + res.outL.size() - len;
    const double cycles = 1000.0 * (1.0 + dc.drift) / c.outRate;
    const ToneFit fit = fitTone(tail, len, cycles, static_cast<size_t>(c.outRate / 100), 0.5);
    const ToneFit slow = fitTone(tail, len, cycles, static_cast<size_t>(c.outRate / 10), 0.5);
    std::printf("  %5.0f -> %5.0f Hz, period %4d, drift %+5.0f ppm, jitter %.1f ms: dropouts %d, correction "
                "off by %+.1f ppm (worst %.1f), fill off by %.1f %% (%.1f %% after lock), target %.0f, "
                "level %+.4f dB, residual %.1f dB (0.1 s blocks %.1f dB)\n",
                c.inRate, c.outRate, dc.period, dc.drift * 1e6, dc.jitter * 1e3, res.dropouts, meanPpm,
                worstPpm, worstFill * 100.0, worstFillAfterLock * 100.0, r.targetFill.load(), fit.levelDb,
                fit.residualDb, slow.residualDb);

    EXPECT_LE(res.dropouts, dc.dropouts);
    if (res.dropouts > 0) {
        EXPECT_LT(res.firstDropout, 2.0);
    }
    EXPECT_LT(std::fabs(meanPpm), 50.0);
    if (dc.jitter == 0.0) {
        EXPECT_LT(worstPpm, 50.0);
    }
    EXPECT_LT(worstFill, 0.1);
    EXPECT_LT(std::fabs(fit.levelDb), 0.05);
    EXPECT_LT(fit.residualDb, -90.0);
    // Nor any slow pitch wobble: the writer is extrapolated at the rate it really runs.
    EXPECT_LT(slow.residualDb, -90.0);
    // The right channel carries the inverted left one: no mixing, bit for bit.
    for (size_t i = 0; i < res.outL.size(); ++i)
        ASSERT_EQ(res.outR[i], -res.outL[i]) << i;
}
