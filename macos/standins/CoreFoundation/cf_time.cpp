// Absolute time, with a test clock that tests set to step time by hand.
#include "CoreFoundation.h"

#include <atomic>
#include <time.h>

namespace {
std::atomic<double> gTestClock{-1.0};
constexpr double kUnixTo2001 = 978307200.0;
} // namespace

extern "C" CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
    const double t = gTestClock.load(std::memory_order_relaxed);
    if (t >= 0.0) return t;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) - kUnixTo2001 + double(ts.tv_nsec) * 1e-9;
}

extern "C" void CFStandInSetTestClock(CFAbsoluteTime t) {
    gTestClock.store(t, std::memory_order_relaxed);
}
