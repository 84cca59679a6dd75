// The ring under real callback timing, in simulated time: every callback runs late by 0 to 0.5 ms at random,
// the output clock drifts, and the times handed over are either the jittered times of the calls (Windows) or
// the devices' own times in host ticks (macOS, no resync). Over 120 s a 997 Hz / 1499 Hz tone pair must come
// through as cleanly as the interpolator allows: the read step may follow the clocks, not the scheduler.
#include "ring_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

LiveRing& ring() {
    static std::unique_ptr<LiveRing> r(new LiveRing);
    return *r;
}

struct TimingCase {
    bool mac; // host ticks, device times, no resync; else seconds, times of the calls, resync
    double inRate, outRate;
    int inPeriod, outPeriod;
    double outDrift; // the output clock runs fast by this fraction
};

void PrintTo(const TimingCase& tc, std::ostream* os) {
    *os << (tc.mac ? "mac " : "win ") << tc.inRate << " -> " << tc.outRate << " Hz, periods " << tc.inPeriod
        << "/" << tc.outPeriod << ", output drift " << tc.outDrift;
}

std::string caseName(const ::testing::TestParamInfo<TimingCase>& info) {
    const TimingCase& tc = info.param;
    const int ppm = static_cast<int>(std::lround(tc.outDrift * 1e6));
    return std::string(tc.mac ? "mac" : "win") + "_" + std::to_string(static_cast<int>(tc.inRate)) + "_" +
           std::to_string(static_cast<int>(tc.outRate)) + "_" + std::to_string(tc.inPeriod) + "_" +
           std::to_string(tc.outPeriod) + "_" + (ppm < 0 ? "m" : "p") + std::to_string(std::abs(ppm));
}

std::vector<TimingCase> allCases() {
    std::vector<TimingCase> cases;
    const double rates[][2] = {{48000, 48000}, {44100, 48000}, {48000, 44100}, {96000, 48000}};
    const int periods[][2] = {{480, 480}, {441, 512}, {128, 1024}};
    for (bool mac : {false, true})
        for (const auto& rate : rates)
            for (const auto& period : periods)
                for (double drift : {-0.003, 0.0, +0.003})
                    cases.push_back({mac, rate[0], rate[1], period[0], period[1], drift});
    return cases;
}

class RingTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(RingTiming, JitteredCallbacksLeaveTheToneCleanAndTheLatencySteady) {
    const TimingCase tc = GetParam();
    SimConfig c;
    c.inRate = tc.inRate;
    c.outRate = tc.outRate;
    c.inPeriod = tc.inPeriod;
    c.outPeriod = tc.outPeriod;
    c.readerDrift = tc.outDrift;
    c.jitter = 0.0005;
    c.tone = 997.0;
    c.toneR = 1499.0;
    c.seconds = 120.0;
    c.keepSeconds = 10.5;
    c.audioFrom = c.seconds - c.keepSeconds;
    if (tc.mac) {
        c.tick = 1.0 / 24e6;
        c.deviceTimes = true;
        c.resync = false;
        c.depth = tc.inPeriod + tc.outPeriod * tc.inRate / tc.outRate;
    }
    LiveRing& r = ring();
    const SimResult res = runSim(r, c);

    // From 20 s on: dropouts, latency against its median, mean step against the true ratio of the clocks.
    const double settled = 20.0;
    int late = 0;
    for (double t : res.dropoutTimes)
        late += t >= settled;
    std::vector<double> latency;
    double stepSum = 0.0;
    for (size_t i = 0; i < res.readTime.size(); ++i) {
        if (res.readTime[i] < settled) continue;
        latency.push_back(res.latencyMs[i]);
        stepSum += res.ratio[i];
    }
    ASSERT_FALSE(latency.empty());
    const double meanStep = stepSum / latency.size();
    const double trueStep = tc.inRate / (tc.outRate * (1.0 + tc.outDrift));
    std::vector<double> sorted = latency;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double band = std::max(median - sorted.front(), sorted.back() - median) / median;

    // The tones as the output device plays them, over the last 10 s in 0.1 s windows.
    const size_t len = static_cast<size_t>(10.0 * tc.outRate);
    ASSERT_GE(res.outL.size(), len);
    const size_t window = static_cast<size_t>(tc.outRate / 10);
    const double scale = 1.0 / (tc.outRate * (1.0 + tc.outDrift));
    const ToneFit left = fitTone(res.outL.data() + res.outL.size() - len, len, c.tone * scale, window, 0.5);
    const ToneFit right = fitTone(res.outR.data() + res.outR.size() - len, len, c.toneR * scale, window, 0.5);

    std::printf("  %s %5.0f -> %5.0f Hz, periods %4d/%4d, out drift %+5.0f ppm: dropouts %d (%d after 20 s), "
                "latency %.2f ms +-%.1f %%, mean step off by %+.2f ppm, THD+N %.1f / %.1f dB, level %+.4f / "
                "%+.4f dB\n",
                tc.mac ? "mac" : "win", tc.inRate, tc.outRate, tc.inPeriod, tc.outPeriod, tc.outDrift * 1e6,
                res.dropouts, late, median, band * 100.0, (meanStep / trueStep - 1.0) * 1e6, left.residualDb,
                right.residualDb, left.levelDb, right.levelDb);
    EXPECT_EQ(late, 0);
    EXPECT_LT(band, 0.2);
    EXPECT_LT(std::fabs(meanStep / trueStep - 1.0), 0.0002);
    EXPECT_LT(left.residualDb, -80.0);
    EXPECT_LT(right.residualDb, -80.0);
    EXPECT_LT(std::fabs(left.levelDb), 0.1);
    EXPECT_LT(std::fabs(right.levelDb), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Clocks, RingTiming, ::testing::ValuesIn(allCases()), caseName);

// The runs above interpolate only their last seconds. Until then the reader must move exactly as it does with
// audio: same steps, same positions, and from the switch on the same output, bit for bit.
TEST(RingTimingHook, MovingWithoutAudioChangesNothingElse) {
    SimConfig c;
    c.inRate = 44100;
    c.outRate = 48000;
    c.inPeriod = 441;
    c.outPeriod = 512;
    c.readerDrift = -0.003;
    c.jitter = 0.0005;
    c.toneR = 1499.0;
    c.seconds = 4.0;
    const SimResult ref = runSim(ring(), c);
    c.audioFrom = 2.5;
    const SimResult res = runSim(ring(), c);
    EXPECT_EQ(res.ratio, ref.ratio);
    EXPECT_EQ(res.endPos, ref.endPos);
    EXPECT_EQ(res.fill, ref.fill);
    ASSERT_EQ(res.outL.size(), ref.outL.size());
    size_t silent = 0, same = 0, from = 0;
    for (size_t call = 0; call < res.readTime.size(); ++call) {
        for (int i = 0; i < c.outPeriod; ++i) {
            const size_t k = call * c.outPeriod + i;
            if (res.readTime[call] < c.audioFrom) {
                silent += res.outL[k] == 0.0f && res.outR[k] == 0.0f;
            } else {
                ++from;
                same += res.outL[k] == ref.outL[k] && res.outR[k] == ref.outR[k];
            }
        }
    }
    EXPECT_EQ(silent, res.outL.size() - from);
    EXPECT_GT(from, static_cast<size_t>(c.outRate));
    EXPECT_EQ(same, from);
}

// Callers are not trusted to pass clean times. Whatever they pass, the ring may lose no audio and must keep
// the tone as clean as it is under plain jitter.
TEST(RingCallerTimes, CarelessTimesDoNotReachTheOutput) {
    struct Case {
        const char* what;
        std::function<double(bool reader, int64_t call, double t)> fault;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"a clock read 15 ms late now and then",
         [](bool reader, int64_t call, double t) { return call % (reader ? 37 : 41) == 5 ? t + 0.015 : t; }},
        {"times 2 ms back in time now and then",
         [](bool reader, int64_t call, double t) { return call % (reader ? 29 : 31) == 7 ? t - 0.002 : t; }},
        {"not-a-number and infinite times",
         [nan, inf](bool reader, int64_t call, double t) {
             return call % 50 == 3 ? (reader ? inf : nan) : call % 77 == 0 ? -inf : t;
         }},
        {"a clock that counts whole milliseconds",
         [](bool, int64_t, double t) { return std::floor(t * 1000.0) / 1000.0; }},
        {"one time from another clock on each side",
         [](bool reader, int64_t call, double t) { return call == (reader ? 3001 : 2003) ? t * 1e6 : t; }},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        SimConfig c;
        c.inRate = 44100;
        c.outRate = 48000;
        c.inPeriod = 441;
        c.outPeriod = 512;
        c.readerDrift = -0.003;
        c.jitter = 0.0005;
        c.tone = 997.0;
        c.toneR = 1499.0;
        c.seconds = 60.0;
        c.keepSeconds = 10.5;
        c.audioFrom = c.seconds - c.keepSeconds;
        c.timeFault = cs.fault;
        const SimResult res = runSim(ring(), c);
        std::vector<double> latency;
        for (size_t i = 0; i < res.readTime.size(); ++i)
            if (res.readTime[i] >= 20.0) latency.push_back(res.latencyMs[i]);
        const auto [lo, hi] = std::minmax_element(latency.begin(), latency.end());
        const size_t len = static_cast<size_t>(10.0 * c.outRate),
                     window = static_cast<size_t>(c.outRate / 10);
        const double scale = 1.0 / (c.outRate * (1.0 + c.readerDrift));
        const ToneFit left =
            fitTone(res.outL.data() + res.outL.size() - len, len, c.tone * scale, window, 0.5);
        const ToneFit right =
            fitTone(res.outR.data() + res.outR.size() - len, len, c.toneR * scale, window, 0.5);
        std::printf("  %s: dropouts %d, latency %.2f to %.2f ms from 20 s on, THD+N %.1f / %.1f dB\n",
                    cs.what, res.dropouts, *lo, *hi, left.residualDb, right.residualDb);
        EXPECT_EQ(res.dropouts, 0);
        EXPECT_LT(*hi / *lo, 1.2);
        EXPECT_LT(left.residualDb, -80.0);
        EXPECT_LT(right.residualDb, -80.0);
    }
}

// Output buffers above the ring's 4096-frame limit: the Windows render thread reads them in pieces, each with
// the time of its own call, so several calls in a row carry almost the same time for positions far apart.
TEST(RingCallerTimes, RequestsReadInPiecesStayClean) {
    for (int period : {6000, 9000, 13000}) {
        SCOPED_TRACE(period);
        SimConfig c;
        c.inRate = 48000;
        c.outRate = 96000;
        c.inPeriod = 480;
        c.outPeriod = period;
        c.readerDrift = -0.003;
        c.jitter = 0.0005;
        c.tone = 997.0;
        c.toneR = 1499.0;
        c.seconds = 60.0;
        c.keepSeconds = 10.5;
        c.audioFrom = c.seconds - c.keepSeconds;
        const SimResult res = runSim(ring(), c);
        std::vector<double> latency;
        for (size_t i = 0; i < res.readTime.size(); ++i)
            if (res.readTime[i] >= 20.0) latency.push_back(res.latencyMs[i]);
        const auto [lo, hi] = std::minmax_element(latency.begin(), latency.end());
        const size_t len = static_cast<size_t>(10.0 * c.outRate),
                     window = static_cast<size_t>(c.outRate / 10);
        const double scale = 1.0 / (c.outRate * (1.0 + c.readerDrift));
        const ToneFit left =
            fitTone(res.outL.data() + res.outL.size() - len, len, c.tone * scale, window, 0.5);
        const ToneFit right =
            fitTone(res.outR.data() + res.outR.size() - len, len, c.toneR * scale, window, 0.5);
        std::printf(
            "  48000 -> 96000 Hz, output period %5d: dropouts %d, latency %.2f to %.2f ms from 20 s on, "
            "THD+N %.1f / %.1f dB\n",
            period, res.dropouts, *lo, *hi, left.residualDb, right.residualDb);
        EXPECT_EQ(res.dropouts, 0);
        EXPECT_LT(*hi / *lo, 1.2);
        EXPECT_LT(left.residualDb, -80.0);
        EXPECT_LT(right.residualDb, -80.0);
    }
}

} // namespace
