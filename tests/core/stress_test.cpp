// Live use: every parameter moving at random every block, random block sizes, bypass and
// oversampling switched while audio runs, the odd non-finite input. Nothing may blow up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "signal_util.h"

namespace {

// Xorshift generator with 64 bits of state. The state must start nonzero: shifts and XORs of zero
// give zero, so every draw would then be 0.
struct Rng {
    uint64_t s;
    // Advances the state in place and returns its bits 11 to 42, so the order of the calls decides
    // what each draw in the test gets.
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return uint32_t(s >> 11);
    }
    double uniform() { return next() / 2097152.0 / 1024.0; } // 0 .. 1
};

} // namespace

TEST(Stress, RandomAutomationNeverBlowsUp) {
    struct Case {
        double rate;
        int channels, maxFrames;
    } cases[] = {{8000, 1, 300}, {44100, 2, 512}, {48000, 2, 4096}, {192000, 2, 1024}, {384000, 1, 2048}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch");
        // The fixed seed per rate makes a failing run repeatable, and the + 1 keeps it nonzero;
        // 8000 Hz gives 63352001.
        Rng rng{uint64_t(c.rate) * 7919 + 1};
        CorePtr core(zbc_create());
        ASSERT_EQ(zbc_prepare(core.get(), c.rate, c.maxFrames, c.channels), 0);
        const int total = int(c.rate * 1.5);
        std::vector<float> l = pinkNoise(total, 0.9, 11), r = noise(total, 0.7, 12);
        for (int i = 0; i < total; ++i) { // bursts of 20 dB above full scale
            // Frames 12000 to 15999 are the first burst, and it recurs every 28000 frames.
            if ((i / 4000) % 7 == 3) {
                l[i] *= 10.0f;
                r[i] *= 10.0f;
            }
        }
        const float nan = std::numeric_limits<float>::quiet_NaN(),
                    inf = std::numeric_limits<float>::infinity();
        double peak = 0;
        int at = 0, blocks = 0;
        while (at < total) {
            // Every few blocks a handful of parameters jump anywhere, out-of-range values included.
            const int changes = int(rng.next() % 6);
            for (int k = 0; k < changes; ++k) {
                const unsigned id = rng.next() % ZBP_COUNT;
                const ZbcParamSpec& p = kParams[id];
                float v = float(p.min + (p.max - p.min) * (rng.uniform() * 1.2 - 0.1));
                const uint32_t pick = rng.next() % 50;
                if (pick == 0) v = nan;
                if (pick == 1) v = (rng.next() & 1) ? inf : -inf;
                zbc_set_param(core.get(), id, v);
            }
            if (rng.next() % 40 == 0) zbc_set_bypass(core.get(), !zbc_get_bypass(core.get()));
            if (rng.next() % 300 == 0) zbc_reset(core.get());
            // With maxFrames 300 a call has 1 to 600 frames. The next line trims the last call to
            // what is left, so the pointers stay inside the vectors.
            int len = 1 + int(rng.next() % uint32_t(c.maxFrames * 2)); // also more than maxFrames
            if (len > total - at) len = total - at;
            // The bad sample opens the block, so the filters run on after it and the check below
            // covers every later output frame.
            if (rng.next() % 60 == 0) l[at] = nan;
            // Processing is in place, so ch holds the output after the call. A mono case passes
            // the channel count 1, and r is then not checked.
            float* ch[2] = {l.data() + at, r.data() + at};
            zbc_process(core.get(), ch, c.channels, len);
            for (int ci = 0; ci < c.channels; ++ci)
                for (int k = 0; k < len; ++k) {
                    const float v = ch[ci][k];
                    // This has to come before the peak update: fmax drops a NaN operand, so peak
                    // alone would hide one.
                    ASSERT_TRUE(std::isfinite(v)) << "frame " << at + k;
                    peak = std::fmax(peak, std::fabs(double(v)));
                }
            for (unsigned id = 0; id < ZBP_COUNT; ++id) {
                const float v = core->params[id];
                // A NaN fails both comparisons, so this also catches a non-finite value that was
                // stored.
                ASSERT_TRUE(v >= kParams[id].min && v <= kParams[id].max) << "parameter " << id << " = " << v;
            }
            at += len;
            ++blocks;
        }
        // Every gain in the chain is bounded; only a filter going unstable could get near this.
        EXPECT_LT(peak, 1000.0);
        // Guards against a run of too few calls. At 48000 Hz, 72000 frames in calls averaging
        // about 4096 make roughly 18 blocks.
        EXPECT_GT(blocks, 10);
        ZbcViz v;
        zbc_get_viz(core.get(), &v);
        for (float f :
             {v.riderDb, v.trGainDb, v.bcGrDb, v.limGrDb, v.bassHarmDb, v.inPeakDb, v.outPeakDb, v.limAutoDb})
            EXPECT_TRUE(std::isfinite(f));
        for (int j = 0; j < 64; ++j)
            EXPECT_TRUE(std::isfinite(v.eqGain[j]) && std::isfinite(v.bandDb[j]));
    }
}
