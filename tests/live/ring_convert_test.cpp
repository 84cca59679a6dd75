// Rate conversion with drifting clocks in simulated time, small and large device periods.
#include "ring_drift_check.h"

#include <memory>

namespace {

LiveRing& ring() {
    static std::unique_ptr<LiveRing> r(new LiveRing);
    return *r;
}

class RingConvert : public ::testing::TestWithParam<DriftCase> {};

TEST_P(RingConvert, HoldsFillSettlesOnTheDriftAndPassesAToneCleanly) {
    checkDrift(ring(), GetParam());
}

// With 64-frame periods the margin above an underrun is about 1.4 ms; a writer 0.3 % slow pulls the fill
// down by about 2.2 ms before the controller catches up, so one underrun (which raises the target) is
// expected there.
INSTANTIATE_TEST_SUITE_P(
    Clocks, RingConvert,
    ::testing::Values(DriftCase{44100, 48000, 64, +0.003, 0, 0}, DriftCase{44100, 48000, 64, -0.003, 0, 1},
                      DriftCase{44100, 48000, 1024, +0.003, 0, 0},
                      DriftCase{44100, 48000, 1024, -0.003, 0, 0}, DriftCase{48000, 44100, 64, +0.003, 0, 0},
                      DriftCase{48000, 44100, 64, -0.003, 0, 1}, DriftCase{48000, 44100, 1024, +0.003, 0, 0},
                      DriftCase{48000, 44100, 1024, -0.003, 0, 0}));

} // namespace
