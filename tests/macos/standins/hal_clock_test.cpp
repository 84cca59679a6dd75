// The simulated hardware's timing: the host clock's 24 MHz tick, device cycles on each device's true clock in
// virtual time (to one tick over a minute), real time keeping pace, stalls, rate changes and determinism.
#include "hal_test_util.h"

#include <mach/mach_time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <time.h>
#include <vector>

namespace {

double monotonicSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// A tick reading paired with the machine clock read just before and after it (retried when the thread was
// interrupted in between).
void pairedReading(uint64_t& ticks, double& seconds) {
    for (;;) {
        const double a = monotonicSeconds();
        ticks = mach_absolute_time();
        const double b = monotonicSeconds();
        seconds = 0.5 * (a + b);
        if (b - a < 20e-6) return;
    }
}

TEST(HostClock, TimebaseIsA24MHzTick) {
    mach_timebase_info_data_t tb{};
    ASSERT_EQ(mach_timebase_info(&tb), KERN_SUCCESS);
    EXPECT_EQ(tb.numer, 125u);
    EXPECT_EQ(tb.denom, 3u);
    zbhal::reset(false);
    // Across a short interval the ticks advance by 24 per microsecond of the machine clock.
    uint64_t t0, t1;
    double s0, s1;
    pairedReading(t0, s0);
    timespec ts{0, 50000000};
    nanosleep(&ts, nullptr);
    pairedReading(t1, s1);
    EXPECT_NEAR(double(t1 - t0) / (s1 - s0), 24e6, 24e6 * 1e-3);
}

// Records every call's three stamps and the host clock the IOProc saw.
struct CallLog {
    static constexpr int kMax = 50000;
    AudioTimeStamp now[kMax], in[kMax], out[kMax];
    uint64_t clock[kMax];
    UInt32 frames[kMax];
    uint64_t order[kMax]; // position among the calls of every log
    std::thread::id thread;
    bool oneThread = true;
    std::atomic<int> n{0};
};

std::atomic<uint64_t> gOrder{0};

OSStatus logProc(AudioObjectID, const AudioTimeStamp* now, const AudioBufferList* inData,
                 const AudioTimeStamp* inTime, AudioBufferList* outData, const AudioTimeStamp* outTime,
                 void* client) {
    CallLog& log = *static_cast<CallLog*>(client);
    const int k = log.n.load();
    if (k < CallLog::kMax) {
        log.now[k] = *now;
        log.in[k] = *inTime;
        log.out[k] = *outTime;
        log.clock[k] = mach_absolute_time();
        log.order[k] = gOrder++;
        if (k == 0)
            log.thread = std::this_thread::get_id();
        else if (log.thread != std::this_thread::get_id())
            log.oneThread = false;
        log.frames[k] = outData->mNumberBuffers
                            ? outData->mBuffers[0].mDataByteSize / 4 / outData->mBuffers[0].mNumberChannels
                            : inData->mBuffers[0].mDataByteSize / 4 / inData->mBuffers[0].mNumberChannels;
        log.n.store(k + 1);
    }
    return noErr;
}

struct ClockCase {
    double rate;
    double drift;
    uint32_t buffer;
};

class VirtualClock : public ::testing::TestWithParam<ClockCase> {};

// Over 60 simulated seconds every call comes when the device's true clock says, and its stamps agree with
// that clock and with each other to one tick.
TEST_P(VirtualClock, CallsAndStampsFollowTheTrueClock) {
    const ClockCase c = GetParam();
    zbhal::reset(true);
    const AudioObjectID dev = zbhal::addDevice(makeDevice("Drifter", c.rate, {2}, {2}, c.buffer, c.drift));
    static CallLog log;
    log.n = 0;
    AudioDeviceIOProcID pid = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(dev, logProc, &log, &pid), noErr);
    const uint64_t start = mach_absolute_time();
    ASSERT_EQ(AudioDeviceStart(dev, pid), noErr);
    zbhal::run(60.0);
    ASSERT_EQ(AudioDeviceStop(dev, pid), noErr);
    AudioDeviceDestroyIOProcID(dev, pid);

    const double trueRate = c.rate * (1.0 + c.drift);
    const int expected = int(60.0 * trueRate / c.buffer);
    const int n = log.n.load();
    ASSERT_LE(n, CallLog::kMax);
    EXPECT_NEAR(n, expected, 1);
    EXPECT_EQ(zbhal::cycles(dev), uint64_t(n));
    const double tpf = 24e6 / trueRate; // ticks per frame of the true clock
    double worst = 0;
    for (int k = 0; k < n; ++k) {
        const double s0 = double(k) * c.buffer;
        EXPECT_EQ(log.in[k].mSampleTime, s0);
        EXPECT_EQ(log.now[k].mSampleTime, s0 + c.buffer);
        EXPECT_EQ(log.frames[k], c.buffer);
        // Host times against the clock started at `start`: input stamp, call time, output stamp.
        worst = std::max(worst, std::fabs(double(log.in[k].mHostTime - start) - s0 * tpf));
        worst = std::max(worst, std::fabs(double(log.now[k].mHostTime - start) - (s0 + c.buffer) * tpf));
        worst =
            std::max(worst, std::fabs(double(log.out[k].mHostTime - start) - log.out[k].mSampleTime * tpf));
        ASSERT_EQ(log.clock[k], log.now[k].mHostTime); // the IOProc runs at its call time
        const UInt32 all = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid;
        EXPECT_EQ(log.now[k].mFlags & all, all);
        EXPECT_DOUBLE_EQ(log.now[k].mRateScalar, 1.0 + c.drift);
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_LE(worst, 1.0) << "stamps off the true clock by " << worst << " ticks";
    std::printf("  %.0f Hz %+.1f %% buffer %u: %d calls (true clock: %d), worst stamp error %.2f ticks\n",
                c.rate, c.drift * 100, c.buffer, n, expected, worst);
    // The host clock ends exactly 60 s later.
    EXPECT_EQ(mach_absolute_time() - start, uint64_t(60) * 24000000u);
}

INSTANTIATE_TEST_SUITE_P(Devices, VirtualClock,
                         ::testing::Values(ClockCase{48000, +0.003, 512}, ClockCase{44100, -0.003, 64},
                                           ClockCase{96000, 0.0, 128}, ClockCase{48000, +0.003, 100}));

std::atomic<int> gCalls{0};
double gCallTime[4096];

OSStatus paceProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                  AudioBufferList*, const AudioTimeStamp*, void*) {
    const int k = gCalls.load();
    if (k < 4096) gCallTime[k] = monotonicSeconds();
    gCalls.store(k + 1);
    return noErr;
}

// In real time the cycles keep the device's pace: the frames delivered per machine second over a short run
// (the first calls, while the thread starts, left out) are the true rate within 1 %, also on a loaded machine.
TEST(RealTime, KeepsPace) {
    zbhal::reset(false);
    const AudioObjectID dev = zbhal::addDevice(makeDevice("Realtime", 48000, {2}, {2}, 64, +0.003));
    AudioDeviceIOProcID pid = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(dev, paceProc, nullptr, &pid), noErr);
    gCalls = 0;
    ASSERT_EQ(AudioDeviceStart(dev, pid), noErr);
    const double t0 = monotonicSeconds();
    while (monotonicSeconds() - t0 < 0.6) {
        timespec ts{0, 2000000};
        nanosleep(&ts, nullptr);
    }
    ASSERT_EQ(AudioDeviceStop(dev, pid), noErr);
    const int calls = gCalls.load();
    AudioDeviceDestroyIOProcID(dev, pid);
    ASSERT_GT(calls, 100);
    ASSERT_LT(calls, 4096);
    // Calls are never early, only late (a loaded machine wakes the thread late and it catches up back to back), so
    // the schedule is the lower edge of the call times: take the least late call of the first and of the last
    // fifth of the run (measured against the nominal line) and the pace between those two.
    const double nominal = 64.0 / (48000 * 1.003);
    const int first = 20, span = (calls - first) / 5;
    auto leastLate = [&](int from, int to) {
        int best = from;
        for (int k = from; k < to; ++k)
            if (gCallTime[k] - k * nominal < gCallTime[best] - best * nominal) best = k;
        return best;
    };
    const int a = leastLate(first, first + span), b = leastLate(calls - span, calls);
    const double rate = 64.0 * (b - a) / (gCallTime[b] - gCallTime[a]);
    EXPECT_NEAR(rate / (48000 * 1.003), 1.0, 0.01) << "measured " << rate << " frames/s";
    std::printf("  real time: %d calls, %.1f frames/s against %.1f (%+.3f %%)\n", calls, rate, 48000 * 1.003,
                (rate / (48000 * 1.003) - 1) * 100);
    // Stopped means stopped: no call after AudioDeviceStop returned.
    timespec ts{0, 20000000};
    nanosleep(&ts, nullptr);
    EXPECT_EQ(gCalls.load(), calls);
}

// Two devices in virtual time take turns by their call times, each on its own thread.
TEST(VirtualTime, InterleavesDevicesInTimeOrder) {
    zbhal::reset(true);
    const AudioObjectID a = zbhal::addDevice(makeDevice("A", 48000, {2}, {}, 64, +0.001));
    const AudioObjectID b = zbhal::addDevice(makeDevice("B", 44100, {}, {2}, 100, -0.002));
    static CallLog la, lb;
    la.n = 0;
    lb.n = 0;
    AudioDeviceIOProcID pa = nullptr, pb = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(a, logProc, &la, &pa), noErr);
    ASSERT_EQ(AudioDeviceCreateIOProcID(b, logProc, &lb, &pb), noErr);
    AudioDeviceStart(a, pa);
    AudioDeviceStart(b, pb);
    zbhal::run(2.0);
    AudioDeviceStop(a, pa);
    AudioDeviceStop(b, pb);
    EXPECT_EQ(la.n.load(), int(2.0 * 48000 * 1.001 / 64));
    EXPECT_EQ(lb.n.load(), int(2.0 * 44100 * 0.998 / 100));
    // In the order the calls really ran, the host clock the IOProcs read never goes back.
    std::vector<std::pair<uint64_t, uint64_t>> all; // (order, clock)
    for (int k = 0; k < la.n; ++k)
        all.emplace_back(la.order[k], la.clock[k]);
    for (int k = 0; k < lb.n; ++k)
        all.emplace_back(lb.order[k], lb.clock[k]);
    std::sort(all.begin(), all.end());
    for (size_t k = 1; k < all.size(); ++k)
        ASSERT_GE(all[k].second, all[k - 1].second) << k;
    // Each device calls from a thread of its own.
    EXPECT_TRUE(la.oneThread);
    EXPECT_TRUE(lb.oneThread);
    EXPECT_NE(la.thread, lb.thread);
    EXPECT_NE(la.thread, std::this_thread::get_id());
    EXPECT_NE(lb.thread, std::this_thread::get_id());
}

// Jitter: calls come up to the device's jitter late (the current-time stamp says when), while the input and
// output stamps stay on the device's clock.
TEST(VirtualTime, JitteredCallsKeepTheirStampsOnTheClock) {
    zbhal::reset(true);
    zbhal::DeviceSetup setup = makeDevice("Jittery", 48000, {2}, {2}, 256, -0.002);
    setup.jitter = 0.001;
    const AudioObjectID dev = zbhal::addDevice(setup);
    static CallLog log;
    log.n = 0;
    AudioDeviceIOProcID pid = nullptr;
    AudioDeviceCreateIOProcID(dev, logProc, &log, &pid);
    const uint64_t start = mach_absolute_time();
    AudioDeviceStart(dev, pid);
    zbhal::run(5.0);
    AudioDeviceStop(dev, pid);
    const double tpf = 24e6 / (48000 * 0.998);
    double lateSum = 0, lateMax = 0, stampErr = 0;
    for (int k = 0; k < log.n; ++k) {
        const double due = (double(k) + 1) * 256 * tpf;
        const double late = double(log.now[k].mHostTime - start) - due;
        lateSum += late;
        lateMax = std::max(lateMax, late);
        ASSERT_GE(late, -0.5);
        ASSERT_EQ(log.clock[k], log.now[k].mHostTime);
        // The current sample time matches the late call on the same clock.
        ASSERT_NEAR(log.now[k].mSampleTime - (k + 1) * 256.0, late / tpf, 1.0 / tpf); // within a tick
        stampErr = std::max(stampErr, std::fabs(double(log.in[k].mHostTime - start) - k * 256.0 * tpf));
        if (k > 0) ASSERT_GT(log.now[k].mHostTime, log.now[k - 1].mHostTime);
    }
    const double mean = lateSum / log.n / 24e6, max = lateMax / 24e6;
    std::printf("  jitter 1 ms: mean lateness %.3f ms, largest %.3f ms, input stamps within %.1f ticks\n",
                mean * 1e3, max * 1e3, stampErr);
    EXPECT_NEAR(mean, 0.0005, 0.0001);
    EXPECT_LE(max, 0.001);
    EXPECT_GT(max, 0.0009);
    EXPECT_LE(stampErr, 1.0);
}

// A stall loses the cycles due in it: no calls, the sample time jumps, overloads are counted.
TEST(VirtualTime, StallLosesCycles) {
    zbhal::reset(true);
    const AudioObjectID dev = zbhal::addDevice(makeDevice("Stalling", 48000, {2}, {2}, 480));
    static CallLog log;
    log.n = 0;
    AudioDeviceIOProcID pid = nullptr;
    AudioDeviceCreateIOProcID(dev, logProc, &log, &pid);
    AudioDeviceStart(dev, pid);
    const double t0 = zbhal::nowSeconds();
    ASSERT_TRUE(zbhal::stall(dev, t0 + 0.5, 0.1)); // 10 ms cycles: 10 are lost
    zbhal::run(1.0);
    AudioDeviceStop(dev, pid);
    EXPECT_EQ(zbhal::overloads(dev), 10u);
    EXPECT_EQ(log.n.load(), 100 - 10);
    int jumps = 0;
    for (int k = 1; k < log.n; ++k) {
        const double step = log.in[k].mSampleTime - log.in[k - 1].mSampleTime;
        if (step != 480) {
            ++jumps;
            EXPECT_EQ(step, 11 * 480);
        }
    }
    EXPECT_EQ(jumps, 1);
}

// A rate change while running: the clock continues without a gap at the new rate, and the buffer size
// reported and delivered stays as granted.
TEST(VirtualTime, RateChangeWhileRunning) {
    zbhal::reset(true);
    const AudioObjectID dev = zbhal::addDevice(makeDevice("Switcher", 48000, {2}, {2}, 480));
    static CallLog log;
    log.n = 0;
    AudioDeviceIOProcID pid = nullptr;
    AudioDeviceCreateIOProcID(dev, logProc, &log, &pid);
    AudioDeviceStart(dev, pid);
    zbhal::run(1.0);
    const int before = log.n.load();
    EXPECT_TRUE(zbhal::setNominalRate(dev, 96000));
    EXPECT_EQ(getScalar<Float64>(dev, kAudioDevicePropertyNominalSampleRate), 96000.0);
    zbhal::run(1.0);
    AudioDeviceStop(dev, pid);
    EXPECT_EQ(before, 100);
    // About 100 cycles of 10 ms, then 200 of 5 ms; sample times continue across the change.
    EXPECT_NEAR(log.n.load() - before, 200, 1);
    for (int k = 1; k < log.n; ++k)
        ASSERT_EQ(log.in[k].mSampleTime - log.in[k - 1].mSampleTime, 480);
    const double dtAfter = double(log.now[log.n - 1].mHostTime - log.now[log.n - 2].mHostTime);
    EXPECT_NEAR(dtAfter, 480 * 24e6 / 96000, 1.0);
}

// Copies input to output so the recording shows what the inputs delivered.
OSStatus throughProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
                     AudioBufferList* out, const AudioTimeStamp*, void*) {
    for (UInt32 b = 0; b < in->mNumberBuffers && b < out->mNumberBuffers; ++b)
        if (in->mBuffers[b].mData && out->mBuffers[b].mData)
            std::memcpy(out->mBuffers[b].mData, in->mBuffers[b].mData,
                        std::min(in->mBuffers[b].mDataByteSize, out->mBuffers[b].mDataByteSize));
    return noErr;
}

struct RunResult {
    std::vector<float> outL, outR;
    std::vector<uint64_t> calls;
    std::vector<AudioObjectID> ids;
};

RunResult scriptedRun() {
    static CallLog log;
    log.n = 0;
    zbhal::reset(true);
    zbhal::DeviceSetup in = makeDevice("Jittery", 48000, {2}, {2}, 64, +0.0002);
    in.jitter = 0.0008;
    const AudioObjectID a = zbhal::addDevice(in);
    const AudioObjectID b = zbhal::addDevice(makeDevice("Other", 44100, {2}, {2}, 128, -0.0001));
    zbhal::InputFeed music;
    music.kind = zbhal::InputFeed::Music;
    zbhal::setFeed(a, music);
    zbhal::record(a, 3.0);
    AudioDeviceIOProcID pa = nullptr, pb = nullptr;
    AudioDeviceCreateIOProcID(a, throughProc, nullptr, &pa);
    AudioDeviceCreateIOProcID(b, logProc, &log, &pb);
    AudioDeviceStart(a, pa);
    AudioDeviceStart(b, pb);
    zbhal::run(1.0);
    zbhal::removeDevice(b);
    const AudioObjectID back = zbhal::addDevice(makeDevice("Other", 44100, {2}, {2}, 128));
    zbhal::run(1.5);
    AudioDeviceStop(a, pa);
    RunResult r;
    r.outL = zbhal::recorded(a, 0);
    r.outR = zbhal::recorded(a, 1);
    for (int k = 0; k < log.n; ++k)
        r.calls.push_back(log.now[k].mHostTime);
    r.ids = {a, b, back};
    return r;
}

TEST(VirtualTime, TwoRunsAreIdentical) {
    const RunResult x = scriptedRun();
    const RunResult y = scriptedRun();
    ASSERT_EQ(x.outL.size(), size_t(2.5 * 48000 * 1.0002 / 64) * 64);
    EXPECT_TRUE(x.outL == y.outL);
    EXPECT_TRUE(x.outR == y.outR);
    EXPECT_TRUE(x.calls == y.calls);
    EXPECT_TRUE(x.ids == y.ids);
    EXPECT_NE(x.ids[2], x.ids[1]); // the device that came back has a new id
    double e = 0;
    for (float v : x.outL)
        e += double(v) * v;
    EXPECT_GT(e / x.outL.size(), 1e-3); // the music came through
}

} // namespace
