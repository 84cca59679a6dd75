// Drift in simulated time at equal rates: two device clocks against one true time, single-threaded. The
// controller must hold the fill, settle on the drift and let a tone through cleanly; beyond its +-0.5 % it
// must fail audibly (dropouts).
#include "ring_drift_check.h"

#include <memory>

namespace {

LiveRing& ring() {
    static std::unique_ptr<LiveRing> r(new LiveRing);
    return *r;
}

class RingDrift : public ::testing::TestWithParam<DriftCase> {};

TEST_P(RingDrift, HoldsFillSettlesOnTheDriftAndPassesAToneCleanly) {
    checkDrift(ring(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Clocks, RingDrift,
                         ::testing::Values(DriftCase{48000, 48000, 480, +0.003, 0, 0},
                                           DriftCase{48000, 48000, 480, -0.003, 0, 0},
                                           DriftCase{48000, 48000, 480, 0.0, 0, 0},
                                           DriftCase{48000, 48000, 480, +0.003, 0.0003, 0}));

// Beyond +-0.5 % the controller runs into its limit: a fast writer ends in a resync (or, without resync,
// keeps piling up audio), a slow one in underruns.
TEST(RingDriftLimit, SevenPerMilleCannotBeFollowed) {
    struct Case {
        double drift;
        bool resync;
    };
    for (const Case cs : {Case{+0.007, true}, Case{-0.007, true}, Case{+0.007, false}}) {
        SCOPED_TRACE(testing::Message() << "drift " << cs.drift << ", resync " << cs.resync);
        SimConfig c;
        c.drift = cs.drift;
        c.resync = cs.resync;
        c.seconds = 40.0;
        c.stopOnDropout = true;
        LiveRing& r = ring();
        const SimResult res = runSim(r, c);
        const double limit = r.nominalRatio * (1.0 + std::copysign(kRingMaxCorrection, cs.drift));
        size_t pinned = 0;
        for (size_t i = 0; i < res.ratio.size(); ++i)
            pinned += res.ratio[i] == limit;
        std::printf(
            "  drift %+.1f %%, resync %d: first dropout at %.2f s, fill %.0f (target %.0f), correction "
            "at the limit in %.0f %% of the reads\n",
            cs.drift * 100, cs.resync, res.firstDropout, res.fill.back(), res.target.back(),
            100.0 * pinned / res.ratio.size());
        EXPECT_GT(pinned, res.ratio.size() / 2);
        if (cs.drift < 0) {
            // An underrun: waiting again for a target half as large again.
            EXPECT_EQ(res.dropouts, 1);
            EXPECT_DOUBLE_EQ(res.target.back(), 1.5 * res.target.front());
        } else if (cs.resync) {
            // A resync: back at the target at once, still locked.
            EXPECT_EQ(res.dropouts, 1);
            EXPECT_DOUBLE_EQ(res.fill.back(), res.target.back());
            EXPECT_TRUE(r.locked.load());
        } else {
            // No resync: the surplus keeps growing at 0.2 % of the rate, past where a resync would have come.
            EXPECT_EQ(res.dropouts, 0);
            EXPECT_GT(res.fill.back(), res.target.back() + r.overfill);
        }
    }
}

} // namespace
