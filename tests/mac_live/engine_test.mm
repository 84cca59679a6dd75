// The live engine on the simulated hardware in virtual time: two drifting devices through the ring, one device
// bit for bit against a second unit, channel mapping, devices that vanish or change rate, start failures and
// buffers shorter than the cycle.
#include "engine_test_util.h"

#include "zl_tone_fit.h"

#include <cstring>

using namespace zltest;

namespace {

struct DriftCase {
    double inRate, outRate, drift;
    uint32_t inBuf, outBuf;
    bool settlingUnderrun; // the controller may underrun once in the first two seconds
};

class TwoDevices : public Engine, public ::testing::WithParamInterface<DriftCase> {};

// 60 simulated seconds; the unit is bypassed, so the ring alone can change the tone.
TEST_P(TwoDevices, DriftFollowedWithoutDropoutsAndTheToneUnchanged) {
    const DriftCase c = GetParam();
    zbhal::DeviceSetup in = device("In", c.inRate, {2}, {}, c.inBuf);
    in.feeds = {sine(1000.0, 0.5)};
    in.grant = c.inBuf;
    zbhal::DeviceSetup out = device("Out", c.outRate, {}, {2}, c.outBuf, c.drift);
    out.grant = c.outBuf;
    const AudioObjectID inDev = zbhal::addDevice(in);
    const AudioObjectID outDev = zbhal::addDevice(out);
    ASSERT_TRUE(inDev && outDev);
    // Each device grants a fixed size here, so the two sides run with different buffers.
    ASSERT_EQ(text(engineStart(inDev, outDev, -1, 0, 0, 256)), "(nil)");
    setBypass(gE.au, 1);
    ASSERT_EQ(gE.inBuf, c.inBuf);
    ASSERT_EQ(gE.outBuf, c.outBuf);
    long lastDrops = 0;
    double lateDropAt = -1, worstFill = 0, ppmSum = 0;
    int ppmN = 0;
    const double trueRatio = c.inRate / (c.outRate * (1.0 + c.drift));
    for (int step = 1; step <= 600; ++step) {
        if (step == 501) zbhal::record(outDev, 10.0);
        zbhal::run(0.1);
        const double t = step * 0.1;
        const long d = engineDropouts();
        if (d != lastDrops && t > 2.0 && lateDropAt < 0) lateDropAt = t;
        lastDrops = d;
        if (t >= 20.0) {
            const double target = gE.ring.targetFill.load();
            worstFill = std::max(worstFill, std::fabs(gE.ring.smoothedFill.load() - target) / target);
        }
        if (t > 50.0) {
            ppmSum += (gE.ring.ratio.load() / trueRatio - 1.0) * 1e6;
            ++ppmN;
        }
    }
    engineStop();
    EXPECT_LT(lateDropAt, 0) << "dropout after 2 s at " << lateDropAt << " s";
    if (!c.settlingUnderrun) EXPECT_EQ(lastDrops, 0);
    EXPECT_LE(lastDrops, 1);
    EXPECT_LT(worstFill, 0.10);
    EXPECT_LT(std::fabs(ppmSum / ppmN), 10.0) << "controller off the true clock ratio";
    const std::vector<float> y = zbhal::recorded(outDev, 0);
    ASSERT_GE(y.size(), size_t(9.5 * c.outRate));
    const ZLToneFit fit = zlFitTone(y.data(), y.size(), 1000.0 / (1.0 + c.drift), c.outRate, size_t(c.outRate / 10));
    EXPECT_LT(std::fabs(fit.level), 0.05) << "level " << fit.level << " dB";
    EXPECT_LT(fit.rest, -90.0);
    printf("%.0f->%.0f drift %+.4f buffers %u/%u: dropouts %ld, fill off %.2f %%, controller %+.2f ppm, level %+.4f dB, "
           "rest %.1f dB\n",
           c.inRate, c.outRate, c.drift, c.inBuf, c.outBuf, lastDrops, worstFill * 100, ppmSum / ppmN, fit.level,
           fit.rest);
}

INSTANTIATE_TEST_SUITE_P(Drift, TwoDevices,
                         ::testing::Values(DriftCase{48000, 48000, +0.003, 64, 128, false},
                                           DriftCase{48000, 48000, -0.003, 512, 64, false},
                                           DriftCase{44100, 48000, +0.003, 512, 64, false},
                                           DriftCase{44100, 48000, -0.003, 64, 128, false},
                                           DriftCase{96000, 48000, +0.003, 64, 128, true},
                                           DriftCase{96000, 48000, -0.003, 512, 64, false}));

} // namespace
