// Core instance: creation, preparation, chunking, channel handling, latency, visualisation copy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "signal_util.h"

// Drives the core through its C entry points and checks return values, output buffers and the
// instance's own fields. Each test creates its own instances, so no state passes between tests:
// bare ones from zbc_create are not yet prepared, those from makeCore are. Where a test must see
// that samples were processed, it prepares first, then turns bypass on and moves the output gain,
// so the samples change by the gain.
TEST(Instance, CreatedState) {
    CorePtr core(zbc_create());
    ASSERT_TRUE(core);
    for (unsigned id = 0; id < ZBP_COUNT; ++id)
        EXPECT_EQ(zbc_get_param(core.get(), id), kParams[id].def);
    EXPECT_EQ(core->outRate, 44100.0);
    EXPECT_EQ(core->outChannels, 2);
    EXPECT_EQ(core->maxFrames, 0);
    EXPECT_FALSE(core->prepared);
    EXPECT_EQ(zbc_get_bypass(core.get()), 0);
    // Never prepared: the block is all zero, so readers see version 0.
    std::vector<unsigned char> viz(sizeof(ZbcViz), 0x55);
    // The buffer was filled with 0x55, so a zero found below was written by this call.
    zbc_get_viz(core.get(), viz.data());
    for (unsigned char b : viz)
        ASSERT_EQ(b, 0);
    // Not prepared: processing leaves the buffers alone.
    std::vector<float> l = sine(1000, 44100, 256), r = l, l0 = l;
    float* ch[2] = {l.data(), r.data()};
    zbc_process(core.get(), ch, 2, 256);
    EXPECT_EQ(l, l0);
}

TEST(Instance, NullInstanceIsIgnored) {
    EXPECT_EQ(zbc_prepare(nullptr, 48000, 512, 2), -1);
    zbc_reset(nullptr);
    zbc_set_bypass(nullptr, 1);
    EXPECT_EQ(zbc_get_bypass(nullptr), 0);
    EXPECT_EQ(zbc_latency_seconds(nullptr), 0.0);
    float buf[4] = {};
    float* ch[1] = {buf};
    zbc_process(nullptr, ch, 1, 4);
    zbc_get_viz(nullptr, buf);
    zbc_destroy(nullptr);
}

TEST(Instance, PreparationFailuresChangeNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    // Each row spoils one argument and keeps the other two valid. 7999 is one below the lowest
    // accepted rate, and NaN needs its own row because it compares false with any limit.
    struct Case {
        double rate;
        int frames, channels;
    } bad[] = {{7999, 512, 2},  {48000, 0, 2}, {48000, -5, 2}, {48000, 512, 3},
               {48000, 512, 0}, {nan, 512, 2}, {inf, 512, 2},  {-inf, 512, 2}};
    CorePtr core(zbc_create());
    ASSERT_EQ(zbc_prepare(core.get(), 44100, 256, 2), 0);
    std::vector<unsigned char> before(sizeof(ZbcInstance));
    // Raw bytes cover every field without naming it. The copy is taken after a successful prepare
    // and not renewed in the loop, so each failed call is held against the same working state.
    std::memcpy(before.data(), core.get(), before.size());
    for (const Case& c : bad) {
        EXPECT_EQ(zbc_prepare(core.get(), c.rate, c.frames, c.channels), -1)
            << c.rate << " " << c.frames << " " << c.channels;
        EXPECT_EQ(std::memcmp(before.data(), core.get(), before.size()), 0) << "instance changed";
    }
    CorePtr small(zbc_create());
    // The limits are inclusive: 8000 Hz, one frame and one channel are accepted.
    EXPECT_EQ(zbc_prepare(small.get(), 8000, 1, 1), 0);
    EXPECT_TRUE(small->prepared);
    EXPECT_EQ(small->outChannels, 1);
}

TEST(Instance, ChunksFollowMaxFrames) {
    // In bypass with a moving output gain every chunk's ramp depends on its length, so the
    // output shows how the block was cut: 1000 frames with maxFrames 256 -> 256/256/256/232.
    auto run = [](const std::vector<int>& cuts, bool useProcess) {
        CorePtr core = makeCore(48000, 256, 2);
        zbc_set_bypass(core.get(), 1);
        // Set after preparation, so the gain still has to travel. Its 20 ms smoothing is 960
        // samples at 48 kHz, which keeps it moving through nearly all of the 1000 frames.
        zbc_set_param(core.get(), ZBP_OUTPUT, -24.0f);
        std::vector<float> l = noise(1000, 0.5, 3), r = noise(1000, 0.5, 4);
        if (useProcess) {
            float* ch[2] = {l.data(), r.data()};
            zbc_process(core.get(), ch, 2, 1000);
        } else {
            int at = 0;
            for (int len : cuts) {
                float* ch[2] = {l.data() + at, r.data() + at};
                // Each call here is one chunk, so the cuts must stay within maxFrames and add up
                // to 1000.
                render_chain(core.get(), ch, 2, len);
                at += len;
            }
        }
        std::vector<float> out = l;
        out.insert(out.end(), r.begin(), r.end());
        // The counter rises once per chunk, so comparing the vectors also compares the number of
        // chunks.
        out.push_back(float(core->viz.counter));
        return out;
    };
    const std::vector<float> viaProcess = run({}, true);
    EXPECT_EQ(viaProcess, run({256, 256, 256, 232}, false));
    // Four cuts of 250 give the same counter, 4, so the difference must come from the samples.
    EXPECT_NE(viaProcess, run({250, 250, 250, 250}, false));
    EXPECT_EQ(viaProcess.back(), 4.0f);
}

TEST(Instance, ChannelsBeyondThePreparedCountAreUntouched) {
    CorePtr core = makeCore(48000, 512, 2);
    zbc_set_param(core.get(), ZBP_OUTPUT, -12.0f);
    zbc_set_bypass(core.get(), 1);
    std::vector<std::vector<float>> bufs(4, sine(440, 48000, 512, 0.5));
    const std::vector<float> orig = bufs[0];
    float* ch[4] = {bufs[0].data(), bufs[1].data(), bufs[2].data(), bufs[3].data()};
    zbc_process(core.get(), ch, 4, 512);
    EXPECT_NE(bufs[0], orig);
    EXPECT_NE(bufs[1], orig);
    EXPECT_EQ(bufs[2], orig);
    EXPECT_EQ(bufs[3], orig);

    // One pointer on a stereo instance: one channel processed.
    CorePtr core2 = makeCore(48000, 512, 2);
    zbc_set_param(core2.get(), ZBP_OUTPUT, -12.0f);
    zbc_set_bypass(core2.get(), 1);
    std::vector<float> one = orig;
    // A single entry: the call's channel count, not the prepared two, has to bound the pointers
    // read.
    float* ch1[1] = {one.data()};
    zbc_process(core2.get(), ch1, 1, 512);
    EXPECT_NE(one, orig);
}

TEST(Instance, ResetOnlyWhenPrepared) {
    CorePtr core(zbc_create());
    zbc_reset(core.get()); // not prepared: nothing to do, nothing to crash
    EXPECT_FALSE(core->prepared);
    ASSERT_EQ(zbc_prepare(core.get(), 48000, 64, 2), 0);
    zbc_reset(core.get());
    EXPECT_TRUE(core->prepared);
}

TEST(Latency, Table) {
    // The expected value is L - 1 plus 1.5 + 4.44 when oversampling is on at the lower rates, else
    // plus 3. At 44.1 kHz, 1 ms gives L = 44, so 43 + 5.94 = 48.94 with it on and 46 with it off;
    // at 96 kHz the switch makes no difference.
    struct Case {
        double rate;
        float lookahead, os;
        double samples; // expected latency in base-rate samples
    } cases[] = {
        {44100, 1.0f, 1.0f, 48.94},
        {44100, 1.0f, 0.0f, 46.0},
        {96000, 1.0f, 1.0f, 98.0},
        {96000, 1.0f, 0.0f, 98.0},
        {8000, 0.1f, 0.0f, 3.0},
        {8000, 0.1f, 1.0f, 1.5 + 4.44},
        {48000, 5.0f, 1.0f, 239 + 1.5 + 4.44},
        {192000, 5.0f, 1.0f, 959 + 3.0},
    };
    for (const Case& c : cases) {
        CorePtr core(zbc_create());
        ASSERT_EQ(zbc_prepare(core.get(), c.rate, 512, 2), 0);
        // Changed after preparation with no audio run since: the reported latency follows the
        // parameters at once.
        zbc_set_param(core.get(), ZBP_LIM_LOOKAHEAD, c.lookahead);
        zbc_set_param(core.get(), ZBP_OVERSAMPLING, c.os);
        EXPECT_NEAR(zbc_latency_seconds(core.get()) * c.rate, c.samples, 1e-9)
            << c.rate << " " << c.lookahead;
    }
    EXPECT_EQ(std::lround(latencySec(1.0f, 1.0f, 44100) * 44100), 49);
    // 0.8 samples round to 1.
    EXPECT_EQ(lookaheadSamples(0.1f, 8000), 1);
    EXPECT_EQ(lookaheadSamples(1.0f, 48000), 48);
    // 5 ms would be 5000 samples here; the length is capped at 4095.
    EXPECT_EQ(lookaheadSamples(5.0f, 1e6), 4095);
}
