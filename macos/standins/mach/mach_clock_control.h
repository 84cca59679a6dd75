// Not an Apple header: lets the audio hardware simulator drive the host clock in virtual time.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kZbMachTicksPerSecond = 24000000 };

// With a reader installed, mach_absolute_time returns what it returns; null goes back to the machine clock.
void zbMachSetClockReader(uint64_t (*reader)(void));

// The machine clock in ticks, whatever reader is installed.
uint64_t zbMachRealTicks(void);

#ifdef __cplusplus
}
#endif
