// Dispatch over GNUstep's run loop and the simulated hardware's listener blocks: work sent to the main queue
// from any thread runs on the main thread, in order, only while the main run loop runs; dispatch_once runs
// once under contention; listener blocks for hot-plug and rate changes arrive on the queue they name.
#import <Foundation/Foundation.h>

#include "hal_test_util.h"

#include <dispatch/dispatch.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Runs the current run loop in short slices until done() or the timeout.
template <class F> bool spinUntil(F done, double seconds = 2.0) {
    NSDate* end = [NSDate dateWithTimeIntervalSinceNow:seconds];
    while (!done() && [end timeIntervalSinceNow] > 0) {
        NSAutoreleasePool* pool = [NSAutoreleasePool new];
        [[NSRunLoop currentRunLoop] runMode:NSDefaultRunLoopMode
                                 beforeDate:[NSDate dateWithTimeIntervalSinceNow:0.01]];
        [pool release];
    }
    return done();
}

void spinFor(double seconds) {
    spinUntil([] { return false; }, seconds);
}

TEST(Dispatch, MainQueueRunsOnTheMainThreadInOrder) {
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    constexpr int kThreads = 4, kEach = 200;
    static std::vector<int> seen[kThreads];
    static std::atomic<int> offMain{0};
    static std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int k = 0; k < kEach; ++k)
                dispatch_async(dispatch_get_main_queue(), ^{
                  if (![NSThread isMainThread]) offMain++;
                  seen[t].push_back(k);
                  ran++;
                });
        });
    for (auto& th : threads)
        th.join();
    // Queued, not run: the run loop has not turned yet.
    EXPECT_EQ(ran.load(), 0);
    ASSERT_TRUE(spinUntil([&] { return ran.load() == kThreads * kEach; }));
    EXPECT_EQ(offMain.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(int(seen[t].size()), kEach);
        for (int k = 0; k < kEach; ++k)
            ASSERT_EQ(seen[t][size_t(k)], k);
    }
    // Work queued by work runs too, after what was already queued.
    static std::vector<int> order;
    dispatch_async(dispatch_get_main_queue(), ^{
      order.push_back(1);
      dispatch_async(dispatch_get_main_queue(), ^{
        order.push_back(3);
      });
    });
    dispatch_async(dispatch_get_main_queue(), ^{
      order.push_back(2);
    });
    ASSERT_TRUE(spinUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    [pool release];
}

TEST(Dispatch, OnceUnderContentionAndSerialQueues) {
    static dispatch_once_t once = 0;
    static std::atomic<int> runs{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            while (!go) {
            }
            dispatch_once(&once, ^{
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
              runs++;
            });
            EXPECT_EQ(runs.load(), 1); // nobody returns before the one run finished
        });
    go = true;
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(runs.load(), 1);

    dispatch_queue_t q = dispatch_queue_create("test.serial", DISPATCH_QUEUE_SERIAL);
    EXPECT_STREQ(dispatch_queue_get_label(q), "test.serial");
    static std::vector<int> sorder;
    static std::thread::id where;
    for (int k = 0; k < 100; ++k)
        dispatch_async(q, ^{
          sorder.push_back(k);
          where = std::this_thread::get_id();
        });
    dispatch_sync(q, ^{
      sorder.push_back(100);
    });
    ASSERT_EQ(sorder.size(), 101u);
    for (int k = 0; k <= 100; ++k)
        EXPECT_EQ(sorder[size_t(k)], k);
    EXPECT_NE(where, std::this_thread::get_id());
    dispatch_release(q);
}

TEST(Dispatch, AfterOnTheMainQueueWaitsItsTime) {
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    static bool fired = false;
    NSDate* start = [NSDate date];
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 150 * NSEC_PER_MSEC), dispatch_get_main_queue(), ^{
      fired = true;
    });
    ASSERT_TRUE(spinUntil([&] { return fired; }));
    EXPECT_GE(-[start timeIntervalSinceNow], 0.14);
    [pool release];
}

// Hot-plug and rate listeners registered on the main queue: nothing arrives until the run loop runs, then
// each change arrives once, on the main thread, with the changed property's address.
TEST(Listeners, ArriveOnTheMainQueueWhenTheRunLoopRuns) {
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    zbhal::reset(true);
    const AudioObjectID dev = zbhal::addDevice(makeDevice("Plug", 48000, {2}, {2}));
    static std::vector<AudioObjectPropertySelector> heard;
    static int offMain = 0;
    const AudioObjectPropertyAddress devices = addr(kAudioHardwarePropertyDevices);
    AudioObjectPropertyListenerBlock onDevices = ^(UInt32 n, const AudioObjectPropertyAddress* a) {
      if (![NSThread isMainThread]) offMain++;
      EXPECT_EQ(n, 1u);
      EXPECT_EQ(a[0].mScope, UInt32(kAudioObjectPropertyScopeGlobal));
      EXPECT_EQ(a[0].mElement, UInt32(kAudioObjectPropertyElementMain));
      heard.push_back(a[0].mSelector);
    };
    ASSERT_EQ(AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, &devices,
                                                  dispatch_get_main_queue(), onDevices),
              noErr);
    const AudioObjectPropertyAddress rate = addr(kAudioDevicePropertyNominalSampleRate);
    ASSERT_EQ(AudioObjectAddPropertyListenerBlock(dev, &rate, dispatch_get_main_queue(),
                                                  ^(UInt32, const AudioObjectPropertyAddress* a) {
                                                    if (![NSThread isMainThread]) offMain++;
                                                    heard.push_back(a[0].mSelector);
                                                  }),
              noErr);
    // A wildcard listener without a queue hears everything of the device on the hardware's own thread.
    static std::atomic<int> wild{0};
    const AudioObjectPropertyAddress any = {kAudioObjectPropertySelectorWildcard,
                                            kAudioObjectPropertyScopeWildcard,
                                            kAudioObjectPropertyElementWildcard};
    ASSERT_EQ(AudioObjectAddPropertyListenerBlock(dev, &any, nullptr,
                                                  ^(UInt32, const AudioObjectPropertyAddress*) {
                                                    if (![NSThread isMainThread]) wild++;
                                                  }),
              noErr);

    const AudioObjectID other = zbhal::addDevice(makeDevice("Other", 44100, {}, {2}));
    zbhal::setNominalRate(dev, 96000);
    zbhal::removeDevice(other);
    EXPECT_TRUE(heard.empty());
    ASSERT_TRUE(spinUntil([&] { return heard.size() == 3; }));
    spinFor(0.05);
    EXPECT_EQ(heard, (std::vector<AudioObjectPropertySelector>{kAudioHardwarePropertyDevices,
                                                               kAudioDevicePropertyNominalSampleRate,
                                                               kAudioHardwarePropertyDevices}));
    EXPECT_EQ(offMain, 0);
    EXPECT_EQ(wild.load(), 1); // the rate change; the other device's removal is not this device's

    // Removed, the block hears nothing more; the device's own removal reaches the wildcard listener.
    EXPECT_EQ(AudioObjectRemovePropertyListenerBlock(kAudioObjectSystemObject, &devices,
                                                     dispatch_get_main_queue(), onDevices),
              noErr);
    zbhal::addDevice(makeDevice("Third", 44100, {}, {2}));
    zbhal::removeDevice(dev);
    spinFor(0.1);
    EXPECT_EQ(heard.size(), 3u);
    EXPECT_EQ(wild.load(), 2);
    [pool release];
}

std::atomic<int> gProcHeard{0};

OSStatus heardProc(AudioObjectID obj, UInt32 n, const AudioObjectPropertyAddress* a, void* client) {
    if (obj == kAudioObjectSystemObject && n == 1 && a[0].mSelector == kAudioHardwarePropertyDevices &&
        client == &gProcHeard)
        gProcHeard++;
    return noErr;
}

TEST(Listeners, FunctionListenersRunWithoutTheRunLoop) {
    zbhal::reset(true);
    const AudioObjectPropertyAddress devices = addr(kAudioHardwarePropertyDevices);
    ASSERT_EQ(AudioObjectAddPropertyListener(kAudioObjectSystemObject, &devices, heardProc, &gProcHeard),
              noErr);
    zbhal::addDevice(makeDevice("A", 48000, {2}, {2}));
    for (int i = 0; i < 200 && gProcHeard.load() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(gProcHeard.load(), 1);
    EXPECT_EQ(AudioObjectRemovePropertyListener(kAudioObjectSystemObject, &devices, heardProc, &gProcHeard),
              noErr);
    zbhal::addDevice(makeDevice("B", 48000, {2}, {2}));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(gProcHeard.load(), 1);
}

// A listener on a private serial queue runs there: off the main thread, in order, one at a time.
TEST(Listeners, ArriveOnAPrivateQueue) {
    zbhal::reset(true);
    dispatch_queue_t q = dispatch_queue_create("test.listeners", DISPATCH_QUEUE_SERIAL);
    static std::vector<AudioObjectPropertySelector> heard;
    static std::atomic<int> onMain{0};
    static std::atomic<int> inside{0}, overlap{0};
    heard.clear();
    const AudioObjectID dev = zbhal::addDevice(makeDevice("Q", 48000, {2}, {2}));
    const AudioObjectPropertyAddress any = {kAudioObjectPropertySelectorWildcard,
                                            kAudioObjectPropertyScopeWildcard,
                                            kAudioObjectPropertyElementWildcard};
    ASSERT_EQ(AudioObjectAddPropertyListenerBlock(dev, &any, q,
                                                  ^(UInt32, const AudioObjectPropertyAddress* a) {
                                                    if (inside++) overlap++;
                                                    if ([NSThread isMainThread]) onMain++;
                                                    heard.push_back(a[0].mSelector);
                                                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                                    inside--;
                                                  }),
              noErr);
    zbhal::setNominalRate(dev, 96000);
    const UInt32 frames = 256;
    const AudioObjectPropertyAddress fs = {kAudioDevicePropertyBufferFrameSize,
                                           kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
    AudioObjectSetPropertyData(dev, &fs, 0, nullptr, sizeof frames, &frames);
    zbhal::setNominalRate(dev, 44100);
    zbhal::removeDevice(dev);
    dispatch_sync(q, ^{
                  }); // everything queued before has run
    EXPECT_EQ(heard, (std::vector<AudioObjectPropertySelector>{
                         kAudioDevicePropertyNominalSampleRate, kAudioDevicePropertyBufferFrameSize,
                         kAudioDevicePropertyNominalSampleRate, kAudioDevicePropertyDeviceIsAlive}));
    EXPECT_EQ(onMain.load(), 0);
    EXPECT_EQ(overlap.load(), 0);
    dispatch_release(q);
}

} // namespace
