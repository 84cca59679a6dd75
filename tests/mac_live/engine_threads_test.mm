// The engine's threads against the main thread (also under ThreadSanitizer): devices that vanish while their
// IOProcs run, in virtual and in real time, and a stop that must return.
#include "engine_test_util.h"

#include <chrono>
#include <thread>

using namespace zltest;

namespace {

class Threads : public Engine {};

TEST_F(Threads, OutputVanishingWhileBothSidesRunInRealTime) {
    zbhal::reset(false);
    zbhal::DeviceSetup in = device("In", 48000, {2}, {}, 256);
    in.feeds = {sine(1000, 0.5)};
    in.jitter = 0.0005;
    const AudioObjectID inDev = zbhal::addDevice(in);
    const AudioObjectID outDev = zbhal::addDevice(device("Out", 44100, {}, {2}, 256, 0.003));
    ASSERT_EQ(text(engineStart(inDev, outDev, -1, 0, 0, 256)), "(nil)");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_TRUE(zbhal::removeDevice(outDev));
    const uint64_t outCycles = zbhal::cycles(outDev);
    const uint64_t calls = gE.callbacks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(zbhal::cycles(outDev), outCycles);
    EXPECT_GT(gE.callbacks.load(), calls) << "the input side runs on";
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
