// Shared set-up of the live engine's tests: a fresh simulated hardware in virtual time, the host clock's
// tick, one unit instance for the whole program, and small helpers for devices and recordings.
#pragma once
#import <Foundation/Foundation.h>

#include "ZLDevices.h"
#include "ZLEngine.h"

#include <CoreAudio/hal_sim_control.h>
#include "../standins/hal_test_util.h"
#include <mach/mach_time.h>

#include "zb_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zltest {

inline zbhal::DeviceSetup device(const std::string& name, double rate, std::vector<int> ins,
                                 std::vector<int> outs, uint32_t buffer = 512, double drift = 0.0) {
    return makeDevice(name, rate, std::move(ins), std::move(outs), buffer, drift);
}

inline zbhal::InputFeed sine(double freq, double amp, int channel = -1) {
    zbhal::InputFeed f;
    f.kind = zbhal::InputFeed::Sine;
    f.freq = freq;
    f.amp = amp;
    f.channel = channel;
    return f;
}

// Root mean square of the samples from index from on, so a test can leave out the start of a
// recording. A range with no samples gives 0.0 instead of a division by zero.
inline double rms(const std::vector<float>& x, size_t from = 0) {
    double s = 0;
    for (size_t i = from; i < x.size(); ++i)
        s += double(x[i]) * x[i];
    return x.size() > from ? std::sqrt(s / double(x.size() - from)) : 0.0;
}

// A nil string becomes "(nil)", because building a std::string from the null pointer that nil
// returns is undefined.
inline std::string text(NSString* s) {
    return s ? std::string([s UTF8String]) : std::string("(nil)");
}

inline std::string row(int r) {
    return zbTextIn(r, ZB_LANG_DE);
}

inline void setBypass(AudioUnit au, UInt32 on) {
    AudioUnitSetProperty(au, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on, sizeof on);
}

// The engine state gE and its unit outlive each test, so SetUp puts back what an earlier test may
// have changed.
class Engine : public ::testing::Test {
  protected:
    void SetUp() override {
        pool = [NSAutoreleasePool new];
        // The engine is stopped before the simulated hardware is reset, so it is not running on
        // devices that are being replaced.
        engineStop();
        zbhal::reset(true);
        mach_timebase_info_data_t tb = {0, 0};
        mach_timebase_info(&tb);
        // The timebase gives nanoseconds per tick as a fraction: 125/3 would be about 41.67 ns, or
        // 4.167e-8 seconds.
        gE.tickSeconds = double(tb.numer) / double(tb.denom) / 1e9;
        // The unit is created by the first test and then reused, and TearDown does not dispose of
        // it.
        if (!gE.au) gE.au = createPlugin();
        ASSERT_NE(gE.au, nullptr);
        setBypass(gE.au, 1);
        gE.mute.store(0);
    }
    void TearDown() override {
        // The engine stops while the pool still exists, so objects autoreleased during the stop
        // are drained with it.
        engineStop();
        [pool release];
    }
    NSAutoreleasePool* pool = nil;
};

} // namespace zltest
