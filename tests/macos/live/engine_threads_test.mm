// The engine's threads against the main thread (also under ThreadSanitizer): devices that vanish while their
// IOProcs run, in virtual and in real time, and a stop that must return.
#include "engine_test_util.h"

#include <chrono>
#include <thread>

using namespace zltest;

namespace {

class Threads : public Engine {};

// Waits until done() holds, at most 20 s of the real clock; true when it holds.
template <class F> bool waitUntil(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST_F(Threads, OutputVanishingWhileBothSidesRunInRealTime) {
    zbhal::reset(false);
    zbhal::DeviceSetup in = device("In", 48000, {2}, {}, 256);
    in.feeds = {sine(1000, 0.5)};
    in.jitter = 0.0005;
    const AudioObjectID inDev = zbhal::addDevice(in);
    const AudioObjectID outDev = zbhal::addDevice(device("Out", 44100, {}, {2}, 256, 0.003));
    ASSERT_EQ(text(engineStart(inDev, outDev, -1, 0, 0, 256)), "(nil)");
    // Both sides well under way (about 0.1 s), then the output goes.
    ASSERT_TRUE(waitUntil([&] { return zbhal::cycles(outDev) >= 20 && gE.callbacks.load() >= 20; }));
    ASSERT_TRUE(zbhal::removeDevice(outDev));
    const uint64_t outCycles = zbhal::cycles(outDev);
    const uint64_t calls = gE.callbacks.load();
    EXPECT_TRUE(waitUntil([&] { return gE.callbacks.load() >= calls + 20; })) << "the input side runs on";
    EXPECT_EQ(zbhal::cycles(outDev), outCycles);
    engineStop();
    EXPECT_FALSE(gE.running);
    const uint64_t after = gE.callbacks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(gE.callbacks.load(), after) << "stopped means no more callbacks";
    EXPECT_EQ(text(engineStart(inDev, outDev, -1, 0, 0, 256)), row(ZBT_ERR_NO_OUTPUT_CHANNELS));
    zbhal::reset(true);
}

TEST_F(Threads, InputVanishingWhileBothSidesRunInVirtualTime) {
    const AudioObjectID inDev = zbhal::addDevice(device("In", 96000, {2}, {}, 64));
    const AudioObjectID outDev = zbhal::addDevice(device("Out", 48000, {}, {2}, 128, -0.003));
    ASSERT_EQ(text(engineStart(inDev, outDev, -1, 0, 0, 64)), "(nil)");
    zbhal::run(1.0);
    ASSERT_TRUE(zbhal::removeDevice(inDev));
    const uint64_t calls = gE.callbacks.load();
    zbhal::run(1.0);
    EXPECT_EQ(gE.callbacks.load(), calls);
    EXPECT_GT(gE.ring.dropouts.load(), 0) << "the reader ran dry and said so";
    engineStop();
    EXPECT_EQ(text(engineStart(inDev, outDev, -1, 0, 0, 64)), row(ZBT_ERR_NO_INPUT_CHANNELS));
}

} // namespace
