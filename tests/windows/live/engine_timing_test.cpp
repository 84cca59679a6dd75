// The live engine's period and latency arithmetic on both stream set-up paths.
#include "live_timing.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(LiveTiming, LowLatencyPeriod) {
    struct Case {
        const char* what;
        uint32_t rate;
        int ms;
        uint32_t fund, minP, maxP, want;
    } cases[] = {
        {"3 ms at 48 kHz on a 48-frame grid", 48000, 3, 48, 48, 480, 144},
        {"5 ms rounds to the nearest multiple (up)", 44100, 5, 32, 32, 448, 224}, // 220.5 -> 220 -> 224
        {"rounds down below half", 48000, 3, 100, 100, 1000, 100},                // 144 -> 100
        {"rounds up at half", 48000, 3, 96, 96, 960, 192},                        // 144 + 48 -> 192
        {"0 ms starts from the minimum", 48000, 0, 48, 128, 480, 144},            // 128 -> 144
        {"limited to the maximum", 192000, 9, 48, 48, 480, 480},
        {"raised to the minimum", 48000, 1, 48, 240, 480, 240},
        {"maximum below minimum: the minimum wins", 48000, 9, 48, 256, 128, 256},
        {"large rates do not overflow", 4000000000u, 9, 1, 1, 0xFFFFFFFFu, 36000000},
        // The test's buffer argument saturates at the int32 limits; below 0 counts as the smallest.
        {"the lowest argument asks for the minimum", 48000, INT_MIN, 48, 128, 480, 144},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lowLatencyPeriod(c.rate, c.ms, c.fund, c.minP, c.maxP), c.want) << c.what;
}

TEST(LiveTiming, PathChoiceAndClassicPeriod) {
    struct Choice {
        int ms;
        bool loopback, low;
    } choices[] = {{0, false, true},   {3, false, true}, {9, false, true}, {10, false, false},
                   {20, false, false}, {0, true, false}, {3, true, false}};
    for (const Choice& c : choices)
        EXPECT_EQ(lowLatencyWanted(c.ms, c.loopback), c.low) << c.ms << " ms, loopback " << c.loopback;

    struct Classic {
        int ms;
        int64_t defaultPeriod, duration;
    } classic[] = {{0, 100000, 100000},
                   {3, 30000, 100000},
                   {10, 100000, 100000},
                   {20, 100000, 200000},
                   {20, 300000, 300000},
                   {5, 0, 100000},
                   // The duration needs 64 bits: in 32 these would wrap to a short or negative buffer.
                   {214749, 100000, 2147490000},
                   {INT_MAX, 100000, 21474836470000},
                   {INT_MIN, 100000, 100000}};
    for (const Classic& c : classic)
        EXPECT_EQ(classicBufferDuration(c.ms, c.defaultPeriod), c.duration) << c.ms << " ms";

    EXPECT_EQ(classicPeriodFrames(44100, 100000), 441u);
    EXPECT_EQ(classicPeriodFrames(48000, 100000), 480u);
    EXPECT_EQ(classicPeriodFrames(44100, 30000), 132u);            // 132.3 truncated
    EXPECT_EQ(classicPeriodFrames(384000, 1000000000), 38400000u); // 100 s: the product needs 64 bits
    EXPECT_EQ(classicPeriodFrames(48000, 0), 0u);
}

TEST(LiveTiming, LatencySumsAndThreadTimes) {
    // 480 frames at 48 kHz plus 20 ms of stream latency; 1440 frames plus 20 ms.
    EXPECT_DOUBLE_EQ(sideLatency(480, 48000.0, 200000), 0.03);
    EXPECT_DOUBLE_EQ(sideLatency(1440, 48000.0, 200000), 0.05);
    // Output buffer at the input rate plus one input period (at least 32 frames).
    EXPECT_DOUBLE_EQ(ringDepth(1440, 48000.0, 48000.0, 480), 1920.0);
    EXPECT_DOUBLE_EQ(ringDepth(1440, 44100.0, 48000.0, 441), 1323.0 + 441.0);
    EXPECT_DOUBLE_EQ(ringDepth(1440, 48000.0, 48000.0, 16), 1472.0);
    // Three periods, at least 20 ms.
    EXPECT_EQ(captureWaitMs(480, 48000.0), 30u);
    EXPECT_EQ(captureWaitMs(441, 44100.0), 30u);
    EXPECT_EQ(captureWaitMs(144, 48000.0), 20u);
    EXPECT_EQ(captureWaitMs(0, 48000.0), 20u);
    EXPECT_EQ(captureWaitMs(4800, 48000.0), 300u);
    // A quiet loopback: nothing until two periods passed, then the elapsed time, at most 4096 frames.
    EXPECT_EQ(loopbackSilenceFrames(0.019, 480, 48000.0), 0);
    EXPECT_EQ(loopbackSilenceFrames(0.020, 480, 48000.0), 0);
    EXPECT_EQ(loopbackSilenceFrames(0.03125, 480, 48000.0), 1500);
    EXPECT_EQ(loopbackSilenceFrames(0.0625, 480, 48000.0), 3000);
    EXPECT_EQ(loopbackSilenceFrames(2.0, 480, 48000.0), 4096);
    EXPECT_EQ(loopbackSilenceFrames(0.00390625, 0, 48000.0), 187); // periods below 1 ms count as 1 ms
}

} // namespace
