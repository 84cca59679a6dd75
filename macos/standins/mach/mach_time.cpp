// The host clock: CLOCK_MONOTONIC in 24 MHz ticks, or a virtual clock installed by the simulator.
#include "mach_time.h"
#include "mach_clock_control.h"

#include <atomic>
#include <time.h>

namespace {
std::atomic<uint64_t (*)(void)> gReader{nullptr};
} // namespace

extern "C" {

kern_return_t mach_timebase_info(mach_timebase_info_t info) {
    if (!info) return KERN_INVALID_ARGUMENT;
    info->numer = 125;
    info->denom = 3;
    return KERN_SUCCESS;
}

uint64_t zbMachRealTicks(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 24 ticks per microsecond: 3 ticks per 125 ns, kept exact over the seconds part.
    return static_cast<uint64_t>(ts.tv_sec) * kZbMachTicksPerSecond +
           static_cast<uint64_t>(ts.tv_nsec) * 3u / 125u;
}

uint64_t mach_absolute_time(void) {
    uint64_t (*reader)(void) = gReader.load(std::memory_order_acquire);
    return reader ? reader() : zbMachRealTicks();
}

void zbMachSetClockReader(uint64_t (*reader)(void)) {
    gReader.store(reader, std::memory_order_release);
}

} // extern "C"
