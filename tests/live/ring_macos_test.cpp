// The ring as the macOS application runs it between two devices: host-clock ticks instead of seconds, the
// depth of both device buffers, no resync. The eight simulated scenarios of its two-device self-test must
// pass the same way: no dropout, the tone's level within 0.05 dB (0.3 dB above 12 kHz), the rest below -90
// dB, the fill within 10 % of the target after 40 s.
#include "ring_sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

LiveRing& ring() {
    static std::unique_ptr<LiveRing> r(new LiveRing);
    return *r;
}

struct MacCase {
    double inRate, outRate;
    double ppm; // the output device's clock runs fast by this much
    int inBuf, outBuf;
    double tone;
};

class RingMacTwoDevices : public ::testing::TestWithParam<MacCase> {};

TEST_P(RingMacTwoDevices, PassesTheSelfTestScenario) {
    const MacCase mc = GetParam();
    SimConfig c;
    c.inRate = mc.inRate;
    c.outRate = mc.outRate;
    c.inPeriod = mc.inBuf;
    c.outPeriod = mc.outBuf;
    c.readerDrift = mc.ppm * 1e-6;
    c.tone = mc.tone;
    c.seconds = 40.0;
    c.resync = false;
    c.depth = mc.inBuf + mc.outBuf * mc.inRate / mc.outRate;
    c.tick = 1.0 / 24e6; // a 24 MHz host clock
    LiveRing& r = ring();
    const SimResult res = runSim(r, c);

    const size_t len = static_cast<size_t>(10.0 * mc.outRate);
    const float* tail = res.outL.data() + res.outL.size() - len;
    const ToneFit fit = fitTone(tail, len, mc.tone / mc.outRate / (1.0 + c.readerDrift),
                                static_cast<size_t>(mc.outRate / 10), 0.5);
    const double controllerPpm = (r.ratio.load() / r.nominalRatio - 1.0) * 1e6;
    std::printf(
        "  %5.0f -> %5.0f Hz, tone %5.0f Hz, drift %+4.0f ppm, buffers %d/%d: level %+.4f dB, rest %.1f dB, "
        "controller %+.1f ppm, fill %.0f (target %.0f), dropouts %d\n",
        mc.inRate, mc.outRate, mc.tone, mc.ppm, mc.inBuf, mc.outBuf, fit.levelDb, fit.residualDb,
        controllerPpm, r.smoothedFill.load(), r.targetFill.load(), res.dropouts);
    EXPECT_EQ(res.dropouts, 0);
    EXPECT_LT(std::fabs(fit.levelDb), mc.tone > 12000 ? 0.3 : 0.05);
    EXPECT_LT(fit.residualDb, -90.0);
    EXPECT_LT(std::fabs(r.smoothedFill.load() - r.targetFill.load()), 0.1 * r.targetFill.load());
    // A slow output clock makes the reader take more input per output frame, and the other way round.
    EXPECT_NEAR(controllerPpm, -mc.ppm, 10.0);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, RingMacTwoDevices,
    ::testing::Values(MacCase{48000, 48000, +100, 64, 128, 1000}, MacCase{48000, 48000, -200, 128, 512, 1000},
                      MacCase{48000, 44100, +50, 64, 512, 1000}, MacCase{44100, 48000, -50, 256, 64, 1000},
                      MacCase{96000, 48000, +100, 64, 64, 1000}, MacCase{48000, 48000, 0, 64, 128, 1000},
                      MacCase{48000, 48000, +100, 64, 128, 10000},
                      MacCase{48000, 44100, +50, 64, 512, 15000}));

} // namespace
