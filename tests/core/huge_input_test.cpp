// Absurd input magnitudes: a finite sample far beyond any real signal is dropped like a non-finite
// one, and the largest sample that passes leaves every stage finite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "../../bench/music_signal.h"
#include "signal_util.h"

namespace {

constexpr int kCall = 250; // host call length: not a multiple of eight, so the wide guard's tail runs
constexpr int kMaxFrames = 512;

std::vector<int> allPaths() {
    std::vector<int> p = {DSP_REFERENCE, DSP_FAST};
    if (dspBestPath() == DSP_AVX2) p.push_back(DSP_AVX2);
    return p;
}

float ceilingOf(const ZbcInstance* inst) {
    return float(std::pow(10.0, inst->params[ZBP_LIM_CEILING] / 20.0));
}

// Runs x[0] (and x[1] in stereo) through in calls of kCall frames.
void run(ZbcInstance* inst, std::vector<float>* x, int channels) {
    const int n = int(x[0].size());
    for (int i = 0; i < n; i += kCall) {
        float* ch[2] = {x[0].data() + i, x[1].data() + i};
        zbc_process(inst, ch, channels, std::min(kCall, n - i));
    }
}

// Every float of the read-outs and every meter is finite.
bool readOutsFinite(const ZbcInstance* inst) {
    constexpr size_t kFrom = offsetof(ZbcViz, sampleRate);
    float v[(sizeof(ZbcViz) - kFrom) / sizeof(float)];
    std::memcpy(v, reinterpret_cast<const char*>(&inst->viz) + kFrom, sizeof v);
    for (float f : v)
        if (!std::isfinite(f)) return false;
    for (unsigned id : {ZBP_METER_RIDER, ZBP_METER_EQ, ZBP_METER_BCOMP, ZBP_METER_LIM, ZBP_METER_SAT})
        if (!std::isfinite(float(inst->params[id]))) return false;
    return true;
}

struct Config {
    double rate;
    bool os;
    int channels;
};

std::vector<Config> configs(std::vector<int> channels) {
    std::vector<Config> c;
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (bool os : {false, true})
            if (!kSanitized || rate == 48000.0)
                for (int ch : channels)
                    c.push_back({rate, os, ch});
    return c;
}

CorePtr makeFor(const Config& cfg, int path) {
    CorePtr p(zbc_create());
    zbc_set_param(p.get(), ZBP_BASS_ON, 1.0f); // the one stage the defaults leave off
    zbc_set_param(p.get(), ZBP_OVERSAMPLING, cfg.os ? 1.0f : 0.0f);
    dspSetPath(p.get(), path);
    EXPECT_EQ(0, zbc_prepare(p.get(), cfg.rate, kMaxFrames, cfg.channels));
    return p;
}

} // namespace

// Every stage on; music with absurd samples in it: one sample in a call (in the wide guard's
// groups of eight and in its tail) or a whole call. The output stays finite and under the
// ceiling, and 100 ms on it is what the chain gives for zeros in their place. The fast paths
// give the reference's output throughout.
TEST(HugeInput, DroppedLikeNonFinite) {
    const float kInf = std::numeric_limits<float>::infinity();
    const float values[] = {3e38f,
                            -3e38f,
                            FLT_MAX,
                            1e30f,
                            1e20f,
                            kInf,
                            std::numeric_limits<float>::quiet_NaN(),
                            -1e-40f,
                            std::nextafter(kMaxInput, kInf)};
    const std::vector<int> paths = allPaths();
    for (const Config& cfg : configs({1, 2}))
        for (bool wholeCall : {false, true}) {
            // 20 ms of music first, so that every stage is busy when the bad input comes.
            const int at = kCall * int(std::ceil(0.02 * cfg.rate / kCall));
            const int badEnd = at + kCall;
            const int settled = badEnd + int(std::lround(0.1 * cfg.rate));
            const int n = settled + int(0.02 * cfg.rate);
            std::vector<std::vector<float>> music(2);
            musicSignal(cfg.rate, n, music[0], music[1]);
            auto withBad = [&](float v) {
                std::vector<std::vector<float>> x = music;
                if (wholeCall) {
                    for (std::vector<float>& c : x)
                        std::fill(c.begin() + at, c.begin() + badEnd, v);
                } else {
                    x[0][at + 3] = v;
                    x[cfg.channels - 1][badEnd - 1] = v;
                }
                return x;
            };
            std::vector<std::vector<float>> zeros = withBad(0.0f);
            CorePtr zeroRef = makeFor(cfg, DSP_REFERENCE);
            run(zeroRef.get(), zeros.data(), cfg.channels);

            for (float v : values) {
                std::vector<std::vector<float>> ref;
                for (int path : paths) {
                    SCOPED_TRACE(testing::Message()
                                 << cfg.rate << " Hz, os " << cfg.os << ", " << cfg.channels << " ch, "
                                 << (wholeCall ? "a whole call of " : "single samples of ") << v << ", path "
                                 << path);
                    CorePtr inst = makeFor(cfg, path);
                    const float C = ceilingOf(inst.get());
                    std::vector<std::vector<float>> x = withBad(v);
                    run(inst.get(), x.data(), cfg.channels);
                    int bad = 0, over = 0;
                    double diff = 0.0;
                    for (int c = 0; c < cfg.channels; ++c)
                        for (int k = 0; k < n; ++k) {
                            bad += !std::isfinite(x[c][k]);
                            over += std::fabs(x[c][k]) > C;
                            if (path == DSP_REFERENCE && k >= settled)
                                diff = std::max(diff, std::fabs(double(x[c][k]) - zeros[c][k]));
                            if (path != DSP_REFERENCE)
                                diff = std::max(diff, std::fabs(double(x[c][k]) - ref[c][k]));
                        }
                    EXPECT_EQ(bad, 0);
                    EXPECT_EQ(over, 0);
                    EXPECT_LE(diff, 1e-6)
                        << (path == DSP_REFERENCE ? "against zeros" : "against the reference");
                    EXPECT_TRUE(readOutsFinite(inst.get()));
                    if (path == DSP_REFERENCE) ref = std::move(x);
                }
            }
        }
}

// The largest sample the guard passes, with alternating signs, sample by sample (at the top of
// the band) and call by call (in the bass), for 100 ms through each stage alone and through all,
// at the defaults and with every gain at its maximum; then 50 ms of music. Nothing becomes
// non-finite, and the limiter's ceiling holds.
TEST(HugeInput, LargestPassingSampleKeepsEveryStageFinite) {
    struct Stages {
        const char* name;
        unsigned on; // ZBP_COUNT: every stage
    };
    const Stages stages[] = {{"rider", ZBP_RIDER_ON},     {"bass harmonics", ZBP_BASS_ON},
                             {"smart EQ", ZBP_EQ_ON},     {"transients", ZBP_TRANS_ON},
                             {"bass comp", ZBP_BCOMP_ON}, {"saturation", ZBP_SAT_ON},
                             {"limiter", ZBP_LIM_ON},     {"every stage", ZBP_COUNT}};
    struct Setting {
        unsigned id;
        float value;
    };
    const Setting hot[] = {
        {ZBP_RIDER_TARGET, -6.0f},  {ZBP_RIDER_RANGE, 15.0f},     {ZBP_BASS_AMOUNT, 100.0f},
        {ZBP_BASS_ORIGINAL, 6.0f},  {ZBP_BASS_CHARACTER, 100.0f}, {ZBP_EQ_RECOVER, 100.0f},
        {ZBP_EQ_BRIGHTEN, 6.0f},    {ZBP_EQ_BOOM, 6.0f},          {ZBP_EQ_MAX, 12.0f},
        {ZBP_TRANS_ATTACK, 100.0f}, {ZBP_TRANS_SUSTAIN, 100.0f},  {ZBP_BCOMP_MAKEUP, 12.0f},
        {ZBP_SAT_DRIVE, 18.0f},     {ZBP_SAT_MIX, 100.0f},        {ZBP_LIM_DRIVE, 18.0f}};
    const Config cfgs[] = {{48000, true, 2}, {44100, false, 2}, {96000, true, 1}};
    for (const Config& cfg : cfgs)
        if (!kSanitized || cfg.rate == 48000)
            for (const Stages& st : stages)
                for (bool hotGains : {false, true})
                    for (bool perSample : {true, false}) {
                        const int burst = kCall * int(std::ceil(0.1 * cfg.rate / kCall));
                        const int n = burst + int(0.05 * cfg.rate);
                        std::vector<float> x[2];
                        musicSignal(cfg.rate, n, x[0], x[1]);
                        for (std::vector<float>& c : x)
                            for (int k = 0; k < burst; ++k)
                                c[k] = ((perSample ? k : k / kCall) & 1) ? -kMaxInput : kMaxInput;
                        const std::vector<float> music[2] = {x[0], x[1]};
                        for (int path : allPaths()) {
                            SCOPED_TRACE(testing::Message()
                                         << cfg.rate << " Hz, os " << cfg.os << ", " << cfg.channels
                                         << " ch, " << st.name
                                         << (hotGains ? ", gains at maximum" : ", defaults")
                                         << (perSample ? ", signs by sample" : ", signs by call") << ", path "
                                         << path);
                            CorePtr inst(zbc_create());
                            if (st.on != ZBP_COUNT) {
                                stagesOff(inst.get());
                                zbc_set_param(inst.get(), st.on, 1.0f);
                            } else {
                                zbc_set_param(inst.get(), ZBP_BASS_ON, 1.0f);
                            }
                            if (hotGains)
                                for (const Setting& s : hot)
                                    zbc_set_param(inst.get(), s.id, s.value);
                            zbc_set_param(inst.get(), ZBP_OVERSAMPLING, cfg.os ? 1.0f : 0.0f);
                            dspSetPath(inst.get(), path);
                            ASSERT_EQ(0, zbc_prepare(inst.get(), cfg.rate, kMaxFrames, cfg.channels));
                            const bool limited = inst->params[ZBP_LIM_ON] >= 0.5f;
                            const float C = ceilingOf(inst.get());
                            std::vector<float> y[2] = {music[0], music[1]};
                            run(inst.get(), y, cfg.channels);
                            int bad = 0, over = 0;
                            for (int c = 0; c < cfg.channels; ++c)
                                for (int k = 0; k < n; ++k) {
                                    bad += !std::isfinite(y[c][k]);
                                    over += limited && std::fabs(y[c][k]) > C;
                                }
                            EXPECT_EQ(bad, 0);
                            EXPECT_EQ(over, 0);
                            EXPECT_TRUE(readOutsFinite(inst.get()));
                        }
                    }
}

// After the loudest burst that passes, the chain forgets it: two seconds on, the music comes out
// at the level it has where no burst came (the rider, which moves slowly, within its range).
TEST(HugeInput, ChainRecoversFromTheLargestPassingSamples) {
    const double rate = 48000;
    const int burst = kCall * int(std::ceil(0.1 * rate / kCall));
    const int n = burst + int(2.0 * rate);
    const int tail = int(0.2 * rate);
    for (int path : allPaths()) {
        SCOPED_TRACE(testing::Message() << "path " << path);
        double level[2];
        for (int withBurst : {0, 1}) {
            std::vector<float> x[2];
            musicSignal(rate, n, x[0], x[1]);
            for (std::vector<float>& c : x)
                for (int k = 0; k < burst; ++k)
                    c[k] = withBurst ? ((k / kCall) & 1 ? -kMaxInput : kMaxInput) : 0.0f;
            CorePtr inst = makeFor({rate, true, 2}, path);
            run(inst.get(), x, 2);
            level[withBurst] = db(rms(x[0].data() + n - tail, tail));
        }
        EXPECT_NEAR(level[1], level[0], 6.0);
    }
}
