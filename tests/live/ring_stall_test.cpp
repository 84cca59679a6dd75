// A 200 ms stall of the writer or the reader, in simulated time with jittered callbacks and a drifting output
// clock, as each application sees it: on Windows the capture thread's held blocks arrive in a burst and the
// reader resynchronises; on macOS the system skips the stalled cycles and the reader never resynchronises, so
// the 200 ms that pile up behind a stalled reader have to drain at the controller's limit. Either way the
// stall may cost its own dropout, none afterwards, and the latency must come back to where it was.
#include "ring_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <vector>

namespace {

LiveRing& ring() {
    static std::unique_ptr<LiveRing> r(new LiveRing);
    return *r;
}

struct StallCase {
    bool mac;
    bool reader; // the reader stalls, else the writer
    double outDrift;
    double len = 0.2; // seconds
};

void PrintTo(const StallCase& sc, std::ostream* os) {
    *os << (sc.mac ? "mac, " : "win, ") << sc.len * 1000 << " ms " << (sc.reader ? "reader" : "writer")
        << " stall, output drift " << sc.outDrift;
}

class RingStall : public ::testing::TestWithParam<StallCase> {};

TEST_P(RingStall, CostsAtMostItsOwnDropoutAndTheLatencyComesBack) {
    const StallCase sc = GetParam();
    SimConfig c;
    c.inRate = 44100;
    c.outRate = 48000;
    c.inPeriod = 441;
    c.outPeriod = 512;
    c.readerDrift = sc.outDrift;
    c.jitter = 0.0005;
    const double at = 20.0, len = sc.len;
    c.seconds = at + len + 150.0;
    c.tone = 997.0;
    c.toneR = 1499.0;
    c.keepSeconds = 10.5;
    c.audioFrom = c.seconds - c.keepSeconds;
    if (sc.mac) {
        c.tick = 1.0 / 24e6;
        c.deviceTimes = true;
        c.resync = false;
        c.depth = c.inPeriod + c.outPeriod * c.inRate / c.outRate;
        c.writerStallBurst = false;
    }
    if (sc.reader) {
        c.readerStallAt = at;
        c.readerStallFor = len;
    } else {
        c.writerStallAt = at;
        c.writerStallFor = len;
    }
    LiveRing& r = ring();
    const SimResult res = runSim(r, c);

    int before = 0, during = 0, after = 0;
    for (double t : res.dropoutTimes)
        (t < at ? before : t < at + len + 1.0 ? during : after) += 1;
    // The latency before the stall, and its band afterwards (around a target that an underrun raised).
    std::vector<double> pre;
    double targetBefore = 0.0, lowest = 1e9, back = -1.0;
    for (size_t i = 0; i < res.readTime.size(); ++i)
        if (res.readTime[i] >= at - 10.0 && res.readTime[i] < at) {
            pre.push_back(res.latencyMs[i]);
            targetBefore = res.target[i];
        }
    ASSERT_FALSE(pre.empty());
    std::sort(pre.begin(), pre.end());
    const double median = pre[pre.size() / 2] * r.targetFill.load() / targetBefore;
    const double lo = 0.8 * median, hi = 1.2 * median;
    double worstEnd = 0.0;
    for (size_t i = 0; i < res.readTime.size(); ++i) {
        const double t = res.readTime[i];
        if (t < at + len + 1.0) continue;
        const double ms = res.latencyMs[i];
        lowest = std::min(lowest, ms);
        const bool in = ms >= lo && ms <= hi;
        if (!in) back = -1.0;
        if (in && back < 0) back = t - at;
        if (t >= c.seconds - 20.0) worstEnd = std::max(worstEnd, std::fabs(ms / median - 1.0));
    }
    // And the tones as clean at the end as without a stall.
    const size_t tail = static_cast<size_t>(10.0 * c.outRate), window = static_cast<size_t>(c.outRate / 10);
    ASSERT_GE(res.outL.size(), tail);
    const double scale = 1.0 / (c.outRate * (1.0 + sc.outDrift));
    const ToneFit left = fitTone(res.outL.data() + res.outL.size() - tail, tail, c.tone * scale, window, 0.5);
    const ToneFit right =
        fitTone(res.outR.data() + res.outR.size() - tail, tail, c.toneR * scale, window, 0.5);
    std::printf(
        "  %s, %3.0f ms %s stall, out drift %+5.0f ppm: dropouts %d before, %d with the stall, %d after; "
        "latency "
        "%.2f ms before, lowest after %.2f ms, back in its +-20 %% band %.1f s after the stall, last 20 s "
        "within %.1f %%; THD+N at the end %.1f / %.1f dB\n",
        sc.mac ? "mac" : "win", len * 1000, sc.reader ? "reader" : "writer", sc.outDrift * 1e6, before,
        during, after, pre[pre.size() / 2], lowest, back, worstEnd * 100.0, left.residualDb,
        right.residualDb);
    std::fflush(stdout);
    EXPECT_EQ(before, 0);
    EXPECT_LE(during, 1);
    EXPECT_EQ(after, 0);
    EXPECT_GE(back, 0.0);
    EXPECT_LT(worstEnd, 0.05);
    // Draining the backlog may not carry the fill below the band: that is where the late underrun began.
    EXPECT_GE(lowest, lo);
    EXPECT_LT(left.residualDb, -80.0);
    EXPECT_LT(right.residualDb, -80.0);
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, RingStall,
    ::testing::Values(StallCase{false, false, -0.003}, StallCase{false, false, +0.003},
                      StallCase{false, true, -0.003}, StallCase{false, true, +0.003},
                      StallCase{true, false, -0.003}, StallCase{true, false, +0.003},
                      StallCase{true, true, -0.003}, StallCase{true, true, +0.003},
                      // Below the Windows resync threshold (50 ms here): drained like on macOS.
                      StallCase{false, true, -0.003, 0.04}, StallCase{false, true, +0.003, 0.04},
                      StallCase{true, true, -0.003, 0.04}, StallCase{true, true, +0.003, 0.04}));

} // namespace
