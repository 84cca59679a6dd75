// The ring's kernel, its reader states (waiting, locked, underrun, overrun, resync), its pass band, 64-bit
// positions and the latency it reports.
#include "ring_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

LiveRing& ring() {
    static std::unique_ptr<LiveRing> r(new LiveRing);
    return *r;
}

// Appends n frames of a constant value in blocks the writer may hand over.
void appendConst(LiveRing& r, int64_t n, float value, double t) {
    std::vector<float> block(kRingMaxBlock, value);
    while (n > 0) {
        const int chunk = static_cast<int>(std::min<int64_t>(n, kRingMaxBlock));
        ringAppend(r, block.data(), block.data(), chunk, t);
        n -= chunk;
    }
}

double fillOf(const LiveRing& r) {
    return static_cast<double>(r.writePos.load() - r.readPos.load()) - r.frac;
}

// ---- kernel

TEST(RingKernel, PhasesSumToOneShiftAndMirror) {
    static float k[kRingPhases + 1][kRingTaps];
    for (double cutoff : {0.92, 0.92 * 44100.0 / 48000.0, 0.46}) {
        SCOPED_TRACE(cutoff);
        rsInit(k, cutoff);
        for (int j = 0; j <= kRingPhases; ++j) {
            double sum = 0.0;
            for (int t = 0; t < kRingTaps; ++t)
                sum += k[j][t];
            ASSERT_NEAR(sum, 1.0, 1e-6) << "phase " << j;
            // Phase j and phase 256 - j are mirror images of each other.
            for (int t = 0; t < kRingTaps; ++t)
                ASSERT_NEAR(k[j][t], k[kRingPhases - j][kRingTaps - 1 - t], 1.2e-7) << j << " " << t;
        }
        // Phase 256 is phase 0 one tap later; the taps pushed over either edge are zero.
        EXPECT_EQ(k[kRingPhases][0], 0.0f);
        EXPECT_EQ(k[0][kRingTaps - 1], 0.0f);
        for (int t = 1; t < kRingTaps; ++t)
            ASSERT_EQ(k[kRingPhases][t], k[0][t - 1]) << t;
    }
}

// ---- pass band and stop band through the whole reader

struct BandCase {
    double inRate, outRate, tone;
    double minDb, maxDb;  // level of the output against the input
    double maxResidualDb; // after a sine fit; 0 where the tone is meant to vanish
};

TEST(RingBand, PassesTheBandCleanlyAndRemovesWhatWouldAlias) {
    const BandCase cases[] = {
        {48000, 48000, 1000, -0.005, 0.005, -90}, {48000, 48000, 20000, -0.01, 0.01, -80},
        {44100, 48000, 15000, -0.01, 0.01, -90},  {48000, 44100, 18000, -0.01, 0.01, -80},
        {48000, 44100, 23000, -200, -80, 0}, // above the output's Nyquist frequency: would alias to 21.1 kHz
        {96000, 48000, 30000, -200, -90, 0}, // would alias to 18 kHz
    };
    for (const BandCase& bc : cases) {
        SCOPED_TRACE(testing::Message() << bc.inRate << " -> " << bc.outRate << " Hz, tone " << bc.tone);
        SimConfig c;
        c.inRate = bc.inRate;
        c.outRate = bc.outRate;
        c.seconds = 1.0;
        const double w = 2.0 * M_PI * bc.tone / bc.inRate;
        c.source = [w](int64_t n, float& l, float& r) { l = r = static_cast<float>(0.5 * std::sin(w * n)); };
        const SimResult res = runSim(ring(), c);
        ASSERT_EQ(res.dropouts, 0);
        const size_t len = static_cast<size_t>(bc.outRate / 2);
        const float* tail = res.outL.data() + res.outL.size() - len;
        double e = 0.0;
        for (size_t i = 0; i < len; ++i)
            e += double(tail[i]) * tail[i];
        const double db = 20.0 * std::log10(std::sqrt(e / len) / (0.5 / std::sqrt(2.0)) + 1e-30);
        EXPECT_GE(db, bc.minDb);
        EXPECT_LE(db, bc.maxDb);
        if (bc.maxResidualDb < 0) {
            // Against the exact input at the positions the reader stood on: what the interpolator adds.
            double err = 0.0, sig = 0.0;
            for (size_t k = res.outL.size() - len; k < res.outL.size(); ++k) {
                const size_t call = k / c.outPeriod;
                const double ideal =
                    0.5 * std::sin(w * outputPosition(res, c, call, static_cast<int>(k % c.outPeriod)));
                err += (res.outL[k] - ideal) * (res.outL[k] - ideal);
                sig += ideal * ideal;
            }
            const double residualDb = 10.0 * std::log10(err / sig + 1e-30);
            std::printf("  %5.0f -> %5.0f Hz, tone %5.0f Hz: level %+.4f dB, residual %.1f dB\n", bc.inRate,
                        bc.outRate, bc.tone, db, residualDb);
            EXPECT_LT(residualDb, bc.maxResidualDb);
        }
    }
}

// ---- reader states

TEST(RingReader, WaitsInSilenceThenLocksAtTheTarget) {
    LiveRing& r = ring();
    ringPrepare(r, 48000, 48000, 480);
    const double target = 1.5 * 480 + 66;
    ASSERT_EQ(r.targetFill.load(), target);
    EXPECT_DOUBLE_EQ(r.latencyMs.load(), target / 48.0);
    std::vector<float> l(256, 1.0f), rr(256, 1.0f);

    appendConst(r, 700, 0.5f, 700 / 48000.0);
    for (int i = 0; i < 3; ++i) {
        readRing(r, l.data(), rr.data(), 256, 700 / 48000.0);
        for (int k = 0; k < 256; ++k)
            ASSERT_TRUE(l[k] == 0.0f && rr[k] == 0.0f);
    }
    EXPECT_EQ(r.dropouts.load(), 0);
    EXPECT_FALSE(r.locked.load());
    EXPECT_EQ(r.readPos.load(), 0);
    EXPECT_DOUBLE_EQ(r.latencyMs.load(), target / 48.0);

    appendConst(r, 300, 0.5f, 1000 / 48000.0);
    readRing(r, l.data(), rr.data(), 256, 1000 / 48000.0);
    EXPECT_TRUE(r.locked.load());
    EXPECT_EQ(r.dropouts.load(), 0);
    // The jump leaves exactly the target buffered; then one call's worth is consumed at the nominal step.
    EXPECT_EQ(r.readPos.load(), 1000 - static_cast<int64_t>(target) + 256);
    EXPECT_DOUBLE_EQ(fillOf(r), target - 256);
    for (int k = 0; k < 256; ++k) {
        ASSERT_NEAR(l[k], 0.5f, 1e-6f) << k;
        ASSERT_EQ(l[k], rr[k]);
    }
}

// Underruns come exactly when a call would need frames that are not there yet (the taps reach 32 frames
// ahead); each raises the target by half up to 16384 frames, and a target already above that is never
// lowered.
TEST(RingReader, UnderrunsGrowTheTargetAndNeverShrinkIt) {
    for (double depth : {480.0, 6000.0, 12000.0}) {
        SCOPED_TRACE(depth);
        LiveRing& r = ring();
        ringPrepare(r, 48000, 48000, depth);
        double expected = 1.5 * depth + 66;
        const double first = expected;
        const int count = 256;
        std::vector<float> l(count), rr(count);
        double t = 0.0;
        for (int round = 0; round < 8; ++round) {
            ASSERT_DOUBLE_EQ(r.targetFill.load(), expected);
            // A constant signal, enough to lock; then the reader is starved.
            appendConst(r, static_cast<int64_t>(expected) + 600, 0.25f, t);
            int calls = 0;
            bool wasLocked = false;
            const int before = r.dropouts.load();
            while (calls < 200) {
                const double fill = fillOf(r);
                readRing(r, l.data(), rr.data(), count, t);
                ++calls;
                if (!r.locked.load()) break;
                wasLocked = true;
                // Audio only from frames that were written: the constant comes through unchanged.
                ASSERT_GE(fill, count * r.ratio.load() + 34.0);
                for (int k = 0; k < count; ++k)
                    ASSERT_NEAR(l[k], 0.25f, 1e-5f) << k;
            }
            ASSERT_TRUE(wasLocked);
            ASSERT_FALSE(r.locked.load());
            EXPECT_LT(fillOf(r), count * r.ratio.load() + 34.0);
            EXPECT_EQ(r.dropouts.load(), before + 1);
            for (int k = 0; k < count; ++k)
                ASSERT_TRUE(l[k] == 0.0f && rr[k] == 0.0f);
            // Waiting again: silence, not counted.
            readRing(r, l.data(), rr.data(), count, t);
            EXPECT_EQ(r.dropouts.load(), before + 1);
            expected = std::max(expected, std::min(1.5 * expected, 16384.0));
            EXPECT_GE(r.targetFill.load(), first);
            t += 1.0;
        }
        EXPECT_DOUBLE_EQ(r.targetFill.load(), std::max(first, 16384.0));
    }
}

// Far too much buffered: without resync the reader jumps back to the target behind the newest frame (the
// overrun rule); with resync it already jumps once the smoothed fill is past the threshold.
TEST(RingReader, OverrunAndResyncJumpToTheTarget) {
    struct Case {
        bool resync;
        int64_t excess; // frames appended after locking
        int dropouts;
    };
    const Case cases[] = {
        {false, 56000, 0}, // below 57344: kept
        {false, 60000, 1}, // overrun
        {true, 2000, 0},   // below the resync threshold
        {true, 60000, 1},  // resync
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << "resync " << cs.resync << ", excess " << cs.excess);
        LiveRing& r = ring();
        ringPrepare(r, 48000, 48000, 480, cs.resync);
        const double target = r.targetFill.load();
        std::vector<float> l(256), rr(256);
        appendConst(r, 1000, 0.0f, 0.0);
        readRing(r, l.data(), rr.data(), 256, 0.0);
        ASSERT_TRUE(r.locked.load());
        const int64_t readBefore = r.readPos.load();
        // An impulse 100 frames after the point the jump must land on.
        const int64_t w = r.writePos.load() + cs.excess;
        const int64_t impulse = w - static_cast<int64_t>(target) + 100;
        std::vector<float> blk(kRingMaxBlock);
        for (int64_t p = r.writePos.load(); p < w;) {
            const int n = static_cast<int>(std::min<int64_t>(w - p, kRingMaxBlock));
            for (int i = 0; i < n; ++i)
                blk[i] = (p + i == impulse) ? 1.0f : 0.0f;
            ringAppend(r, blk.data(), blk.data(), n, 0.0);
            p += n;
        }
        readRing(r, l.data(), rr.data(), 256, 0.0);
        EXPECT_EQ(r.dropouts.load(), cs.dropouts);
        EXPECT_TRUE(r.locked.load());
        if (cs.dropouts == 0) {
            EXPECT_LT(r.readPos.load() - readBefore, 300); // no jump
            continue;
        }
        const int peak = static_cast<int>(std::max_element(l.begin(), l.end()) - l.begin());
        EXPECT_NEAR(peak, 100, 1);
        EXPECT_GT(l[peak], 0.5f);
        // Afterwards the fill is about the target (plus the call consumed).
        EXPECT_NEAR(fillOf(r), target - 256, 3);
        if (cs.resync) {
            EXPECT_DOUBLE_EQ(r.smoothedFill.load(), target);
            EXPECT_DOUBLE_EQ(r.ratio.load(), r.nominalRatio);
        }
    }
}

// Positions are 64-bit: a run that starts just below 2^32 (and one far above it, not aligned to the ring)
// produces the same output, bit for bit, as one that starts at 0.
TEST(RingPositions, BeyondTwoToThe32ndNothingChanges) {
    SimConfig c;
    c.inRate = 44100;
    c.outRate = 48000;
    c.inPeriod = 441;
    c.outPeriod = 512;
    c.drift = 0.001;
    c.seconds = 3.0;
    const SimResult ref = runSim(ring(), c);
    ASSERT_EQ(ref.dropouts, 0);
    for (int64_t start : {(int64_t(1) << 32) - 60000, (int64_t(5) << 32) + 12345}) {
        SCOPED_TRACE(start);
        c.startPos = start;
        const SimResult res = runSim(ring(), c);
        EXPECT_GT(ring().readPos.load(), start + 60000);
        EXPECT_EQ(res.dropouts, 0);
        ASSERT_EQ(res.outL.size(), ref.outL.size());
        for (size_t i = 0; i < ref.outL.size(); ++i) {
            ASSERT_EQ(res.outL[i], ref.outL[i]) << i;
            ASSERT_EQ(res.outR[i], ref.outR[i]) << i;
        }
        EXPECT_EQ(res.ratio, ref.ratio);
    }
}

// The latency figure is the real delay: an impulse written at a known writer time comes out of the reader
// latencyMs later.
TEST(RingLatency, ReportedFigureMatchesTheMeasuredDelay) {
    struct Case {
        double inRate, outRate;
        int inPeriod, outPeriod;
    };
    const Case cases[] = {{48000, 48000, 480, 480}, {44100, 48000, 441, 1024}, {48000, 44100, 64, 128}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << cs.inRate << " -> " << cs.outRate);
        SimConfig c;
        c.inRate = cs.inRate;
        c.outRate = cs.outRate;
        c.inPeriod = cs.inPeriod;
        c.outPeriod = cs.outPeriod;
        c.seconds = 6.0;
        const int64_t at = static_cast<int64_t>(5.0 * cs.inRate);
        c.source = [at](int64_t n, float& l, float& r) { l = r = (n == at) ? 1.0f : 0.0f; };
        const SimResult res = runSim(ring(), c);
        ASSERT_EQ(res.dropouts, 0);
        const size_t peak = std::max_element(res.outL.begin(), res.outL.end()) - res.outL.begin();
        ASSERT_GT(peak, 0u);
        ASSERT_LT(peak + 1, res.outL.size());
        // Sub-sample peak by a parabola through the three largest values.
        const double a = res.outL[peak - 1], b = res.outL[peak], d = res.outL[peak + 1];
        const double offset = 0.5 * (a - d) / (a - 2 * b + d);
        const size_t call = peak / cs.outPeriod;
        const double outTime =
            res.readTime[call] + (static_cast<double>(peak % cs.outPeriod) + offset) / cs.outRate;
        const double delayMs = (outTime - static_cast<double>(at) / cs.inRate) * 1000.0;
        const double reported = res.latencyMs[call];
        std::printf("  %5.0f -> %5.0f Hz: delay %.3f ms, reported %.3f ms\n", cs.inRate, cs.outRate, delayMs,
                    reported);
        EXPECT_NEAR(delayMs, reported, 0.05);
    }
}

} // namespace
