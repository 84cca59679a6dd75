// The whole chain on a music-like signal: finite, under the ceiling, meters in range, and
// deterministic (two instances fed the same input agree bit for bit).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "../../bench/music_signal.h"
#include "signal_util.h"

namespace {

// Feeds 2.5 s of generated music, block by block, to two instances set up alike, checking both the
// audio and the meters. After each block the first instance's meters are held against their limits
// in kParams and their extremes are kept for the printed summary. Once a configuration has run
// through, the first output is searched for its peak and for non-finite samples, then compared
// with the second.
const unsigned kMeters[] = {ZBP_METER_RIDER, ZBP_METER_EQ, ZBP_METER_BCOMP, ZBP_METER_LIM, ZBP_METER_SAT};

struct Config {
    double rate;
    int channels;
    int block;
    bool bassOn;
    float oversampling;
};

} // namespace

TEST(ChainFull, MusicThroughDefaults) {
    const Config configs[] = {
        {44100, 2, 512, false, 1}, {48000, 2, 512, false, 1}, {96000, 2, 512, false, 1},
        {48000, 2, 4096, true, 1}, {44100, 1, 97, true, 0},
    };
    for (const Config& cfg : configs) {
        SCOPED_TRACE(testing::Message() << cfg.rate << " Hz, " << cfg.channels << " ch, block " << cfg.block
                                        << ", bass " << cfg.bassOn << ", os " << cfg.oversampling);
        const int n = int(cfg.rate * 2.5);
        std::vector<float> l, r;
        musicSignal(cfg.rate, n, l, r);

        CorePtr inst[2];
        for (CorePtr& p : inst) {
            p.reset(zbc_create());
            // Both parameters are set ahead of zbc_prepare, so the instance is prepared for the
            // configuration under test.
            zbc_set_param(p.get(), ZBP_BASS_ON, cfg.bassOn ? 1.0f : 0.0f);
            zbc_set_param(p.get(), ZBP_OVERSAMPLING, cfg.oversampling);
            ASSERT_EQ(0, zbc_prepare(p.get(), cfg.rate, cfg.block, cfg.channels));
        }
        const float ceiling = float(std::pow(10.0, inst[0]->params[ZBP_LIM_CEILING] / 20.0));

        // Processing works in place, so each instance needs its own copy of the input.
        std::vector<float> out[2][2] = {{l, r}, {l, r}};
        float lo[5], hi[5];
        for (int m = 0; m < 5; ++m)
            lo[m] = hi[m] = inst[0]->params[kMeters[m]];
        for (int i = 0; i < n; i += cfg.block) {
            // The last block may be short: at 44100 Hz the 110250 frames in blocks of 97 leave 58.
            const int len = std::min(cfg.block, n - i);
            for (int k = 0; k < 2; ++k) {
                float* ch[2] = {out[k][0].data() + i, out[k][1].data() + i};
                zbc_process(inst[k].get(), ch, cfg.channels, len);
            }
            for (int m = 0; m < 5; ++m) {
                const float v = inst[0]->params[kMeters[m]];
                lo[m] = std::fmin(lo[m], v);
                hi[m] = std::fmax(hi[m], v);
                // A NaN meter fails here because both comparisons turn false; fmin and fmax above
                // skip it.
                ASSERT_TRUE(v >= kParams[kMeters[m]].min && v <= kParams[kMeters[m]].max)
                    << "meter " << kMeters[m] << " reads " << v << " at frame " << i;
            }
        }

        double peak = 0;
        long bad = 0;
        for (int c = 0; c < cfg.channels; ++c)
            for (float v : out[0][c]) {
                if (!std::isfinite(v)) ++bad;
                // fmax ignores NaN, so the peak alone would hide bad samples; hence the separate
                // count.
                peak = std::fmax(peak, std::fabs(double(v)));
            }
        EXPECT_EQ(bad, 0);
        EXPECT_LE(peak, ceiling) << "output peak " << db(peak) << " dBFS";
        std::printf("%6.0f Hz %d ch block %4d bass %d os %.0f: peak %.2f dBFS; meters", cfg.rate,
                    cfg.channels, cfg.block, cfg.bassOn, cfg.oversampling, db(peak));
        for (int m = 0; m < 5; ++m)
            std::printf(" %u:[%.2f, %.2f]", kMeters[m], lo[m], hi[m]);
        std::printf("\n");

        for (int c = 0; c < cfg.channels; ++c)
            EXPECT_EQ(0, std::memcmp(out[0][c].data(), out[1][c].data(), n * sizeof(float)))
                << "channel " << c;
    }
}
