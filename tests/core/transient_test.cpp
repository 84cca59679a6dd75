// Transient shaper: neutral settings are transparent, attack and sustain lift or cut what they
// should, the gain bound, the held read-out, the 15 ms peak hold and the shared sliding window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "signal_util.h"

namespace {

// Drum-like test signal: noise bursts of random level and decay at random intervals.
std::vector<float> drums(int n, double rate, uint32_t seed) {
    std::vector<float> w = noise(n, 1.0, seed), x(n, 0.0f);
    uint32_t s = seed * 7919u + 3;
    auto rnd = [&s]() {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 16777216.0;
    };
    double env = 0, decay = 0;
    long next = 0;
    for (int i = 0; i < n; ++i) {
        if (i == next) {
            env = 0.05 + 0.9 * rnd();
            decay = std::exp(-1.0 / ((0.005 + 0.2 * rnd()) * rate));
            next = i + long((0.03 + 0.4 * rnd()) * rate);
        }
        x[i] = float(env * w[i]);
        env *= decay;
    }
    return x;
}

// A bare stereo instance with only the shaper on, prepared without oversampling so that it runs
// at `rate`.
CorePtr shaper(double rate, float attack, float sustain) {
    CorePtr core = makeCore(rate, 512, 2, true);
    zbc_set_param(core.get(), ZBP_OVERSAMPLING, 0.0f);
    zbc_prepare(core.get(), rate, 512, 2);
    zbc_set_param(core.get(), ZBP_TRANS_ON, 1.0f);
    zbc_set_param(core.get(), ZBP_TRANS_ATTACK, attack);
    zbc_set_param(core.get(), ZBP_TRANS_SUSTAIN, sustain);
    return core;
}

// Runs l/r through transientProcess in chunks; returns the applied gain in dB per sample (NaN where
// the input is too small to tell).
std::vector<double> shape(ZbcInstance* inst, std::vector<float>& l, std::vector<float>& r, int chunk = 480,
                          std::vector<float>* viz = nullptr) {
    const std::vector<float> in = l;
    const int n = int(l.size());
    for (int i = 0; i < n; i += chunk) {
        const int m = std::min(chunk, n - i);
        float* ch[2] = {l.data() + i, r.data() + i};
        transientProcess(inst, ch, 2, m);
        if (viz) viz->push_back(inst->viz.trGainDb);
    }
    std::vector<double> g(n, NAN);
    for (int i = 0; i < n; ++i)
        if (std::fabs(in[i]) > 0.02) g[i] = db(std::fabs(l[i] / double(in[i])));
    return g;
}

double maxOf(const std::vector<double>& g, int from, int to) {
    double m = -1e9;
    for (int i = from; i < to; ++i)
        if (!std::isnan(g[i])) m = std::max(m, g[i]);
    return m;
}
double minOf(const std::vector<double>& g, int from, int to) {
    double m = 1e9;
    for (int i = from; i < to; ++i)
        if (!std::isnan(g[i])) m = std::min(m, g[i]);
    return m;
}

TEST(TransientShaper, NeutralSettingsAreBitIdenticalToOff) {
    const int n = 96000;
    std::vector<float> l = drums(n, 48000, 1), r = drums(n, 48000, 2);
    std::vector<float> offL = l, offR = r, onL = l, onR = r;
    // Through the whole chain, oversampled as by default.
    CorePtr off = makeCore(48000, 512, 2, true), on = makeCore(48000, 512, 2, true);
    zbc_set_param(on.get(), ZBP_TRANS_ON, 1.0f);
    zbc_set_param(on.get(), ZBP_TRANS_ATTACK, 0.0f);
    zbc_set_param(on.get(), ZBP_TRANS_SUSTAIN, 0.0f);
    runCore(off.get(), offL, offR, 300);
    runCore(on.get(), onL, onR, 300);
    EXPECT_EQ(0, std::memcmp(offL.data(), onL.data(), n * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(offR.data(), onR.data(), n * sizeof(float)));
    EXPECT_EQ(on->viz.trGainDb, 0.0f);
}

TEST(TransientShaper, AttackLiftsOrCutsTheOnsetAndReturnsToUnity) {
    // 100 ms of silence, then a 1 kHz tone: the sharpest onset a steady signal has.
    const int onset = 4800, n = 4800 + 19200;
    std::vector<float> tone = sine(1000, 48000, n, 0.5);
    std::fill(tone.begin(), tone.begin() + onset, 0.0f);
    std::vector<double> gain[2];
    const float attack[2] = {100.0f, -100.0f};
    for (int j = 0; j < 2; ++j) {
        SCOPED_TRACE(attack[j]);
        CorePtr core = shaper(48000, attack[j], 0.0f);
        std::vector<float> l = tone, r = tone;
        gain[j] = shape(core.get(), l, r);
        const double first = j == 0 ? maxOf(gain[j], onset, onset + 480) : minOf(gain[j], onset, onset + 480);
        EXPECT_GT(std::fabs(first), 6.0);
        EXPECT_EQ(first > 0, j == 0);
        // 200 ms on the tone has settled again.
        const int later = onset + 9600;
        EXPECT_LT(maxOf(gain[j], later, n), 0.5);
        EXPECT_GT(minOf(gain[j], later, n), -0.5);
        EXPECT_EQ(l, r);
    }
    // The onset on the second channel alone gets the same gain: the peak is over both channels.
    {
        CorePtr core = shaper(48000, 100.0f, 0.0f);
        std::vector<float> l = tone, r(n, 0.0f), l2 = tone, r2 = tone;
        shape(core.get(), r, l);
        CorePtr both = shaper(48000, 100.0f, 0.0f);
        shape(both.get(), l2, r2);
        EXPECT_EQ(l, l2);
        EXPECT_EQ(r, std::vector<float>(n, 0.0f));
    }
    for (int i = 0; i < n; ++i)
        if (!std::isnan(gain[0][i])) {
            ASSERT_NEAR(gain[0][i], -gain[1][i], 1e-4) << i;
        }
}

TEST(TransientShaper, SustainLiftsOrShortensTheTail) {
    // A loud 50 ms hit that drops by 14 dB into a steady tail.
    const int drop = 2400, n = 96000;
    std::vector<float> x = sine(1000, 48000, n, 0.5);
    for (int i = drop; i < n; ++i)
        x[i] *= 0.2f;
    const float sustain[2] = {100.0f, -100.0f};
    for (int j = 0; j < 2; ++j) {
        SCOPED_TRACE(sustain[j]);
        CorePtr core = shaper(48000, 0.0f, sustain[j]);
        std::vector<float> l = x, r = x;
        const std::vector<double> g = shape(core.get(), l, r);
        // Before the drop the tone is steady: unity.
        EXPECT_LT(std::fabs(maxOf(g, 1200, drop)), 0.01);
        // 60 to 90 ms into the tail the slow release is far above the fast one.
        const double lo = minOf(g, drop + 2880, drop + 4320), hi = maxOf(g, drop + 2880, drop + 4320);
        if (j == 0) {
            EXPECT_GT(lo, 6.0);
        } else {
            EXPECT_LT(hi, -6.0);
        }
        // Long after the drop the two releases meet again.
        EXPECT_LT(std::fabs(maxOf(g, n - 4800, n)), 1.0);
        EXPECT_LT(std::fabs(minOf(g, n - 4800, n)), 1.0);
    }
}

TEST(TransientShaper, GainStaysWithinTwelveDecibels) {
    const float settings[][2] = {{100, 100}, {100, -100}, {-100, 100}, {-100, -100}, {60, 0}};
    const int n = 144000;
    for (const auto& s : settings) {
        SCOPED_TRACE(testing::Message() << s[0] << " / " << s[1]);
        CorePtr core = shaper(48000, s[0], s[1]);
        std::vector<float> l = drums(n, 48000, 5), r = drums(n, 48000, 6);
        std::vector<float> viz;
        const std::vector<double> g = shape(core.get(), l, r, 512, &viz);
        const double hi = maxOf(g, 0, n), lo = minOf(g, 0, n);
        EXPECT_LE(hi, 12.0 + 1e-4);
        EXPECT_GE(lo, -12.0 - 1e-4);
        for (float v : viz)
            ASSERT_LE(std::fabs(v), 12.0f);
        if (std::fabs(s[0]) == 100) {
            EXPECT_GT(std::max(hi, -lo), 11.9); // the bound is reached
        }
    }
}

TEST(TransientShaper, ReadoutHoldsThePeakAndFades) {
    const int chunk = 480, n = 480 * 40;
    std::vector<float> x = sine(1000, 48000, n, 0.5);
    CorePtr core = shaper(48000, 100.0f, 0.0f);
    std::vector<float> l = x, r = x, viz;
    shape(core.get(), l, r, chunk, &viz);
    ASSERT_EQ(viz[0], 12.0f); // the onset hits the bound in the first chunk
    // After that the live gain stays below the fading value: 150 ms time constant.
    for (int k = 1; k < 40; ++k) {
        const double want = 12.0 * std::exp(-k * chunk / (0.15 * 48000));
        ASSERT_NEAR(viz[k], want, 1e-4 * 12.0) << k;
    }
    // Off: the read-out is 0 and the audio untouched.
    zbc_set_param(core.get(), ZBP_TRANS_ON, 0.0f);
    std::vector<float> a = drums(960, 48000, 9), b = a;
    float* ch[2] = {a.data(), b.data()};
    transientProcess(core.get(), ch, 2, 960);
    EXPECT_EQ(core->viz.trGainDb, 0.0f);
    EXPECT_EQ(a, drums(960, 48000, 9));
}

TEST(TransientShaper, OffFreezesTheStateAndClearRestartsIt) {
    const int n = 24000;
    const std::vector<float> s1 = drums(n, 48000, 11), s2 = drums(n, 48000, 12), gap = drums(n, 48000, 13);
    auto run = [](ZbcInstance* inst, std::vector<float> x) {
        std::vector<float> y = x;
        float* ch[2] = {x.data(), y.data()};
        transientProcess(inst, ch, 2, int(x.size()));
        return x;
    };
    CorePtr a = shaper(48000, 80.0f, -50.0f), b = shaper(48000, 80.0f, -50.0f);
    run(a.get(), s1);
    const std::vector<float> straight = run(a.get(), s2);

    run(b.get(), s1);
    zbc_set_param(b.get(), ZBP_TRANS_ON, 0.0f);
    EXPECT_EQ(run(b.get(), gap), gap);
    zbc_set_param(b.get(), ZBP_TRANS_ON, 1.0f);
    EXPECT_EQ(run(b.get(), s2), straight);

    // A cleared instance behaves like a fresh one.
    CorePtr fresh = shaper(48000, 80.0f, -50.0f);
    dsp_clear(b.get());
    EXPECT_EQ(run(b.get(), s1), run(fresh.get(), s1));
}

TEST(TransientShaper, PeakHoldLastsFifteenMilliseconds) {
    // After a single click the fast envelope keeps rising while the click is in the window and
    // falls from the first sample after it.
    const struct {
        double rate;
        int hold;
    } cases[] = {{48000, 720}, {44100, 662}, {96000, 1440}, {8000, 120}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        CorePtr core = shaper(c.rate, 100.0f, 0.0f);
        ZbcInstance* inst = core.get();
        float l = 0.8f, r = 0.0f;
        float* ch[2] = {&l, &r};
        int fell = -1;
        double prev = 0;
        for (int i = 0; i < c.hold + 10 && fell < 0; ++i) {
            transientProcess(inst, ch, 2, 1);
            l = 0.0f;
            if (inst->transient.env[0] < prev) fell = i;
            prev = inst->transient.env[0];
        }
        EXPECT_EQ(fell, c.hold);
    }
}

template <bool kMax> void checkWindow(int window, const std::vector<double>& v, int64_t start) {
    SlidingWindow<kMax> q;
    q.clear();
    q.counter = start;
    std::multiset<double> last;
    for (size_t i = 0; i < v.size(); ++i) {
        last.insert(v[i]);
        if (i >= size_t(window)) last.erase(last.find(v[i - window]));
        const double want = kMax ? *last.rbegin() : *last.begin();
        ASSERT_EQ(q.push(v[i], window), want) << "window " << window << " at " << i;
    }
}

TEST(SlidingWindow, MatchesBruteForceExtremes) {
    // Coarse values give many ties; the ramps fill the ring to its capacity.
    std::vector<double> coarse(12000), down(9000), up(9000);
    uint32_t s = 17;
    for (double& x : coarse) {
        s = s * 1664525u + 1013904223u;
        x = double((s >> 20) % 13);
    }
    for (int i = 0; i < 9000; ++i) {
        down[i] = 9000 - i;
        up[i] = i;
    }
    for (int w : {1, 2, 7, 720, 4095}) {
        checkWindow<true>(w, coarse, 0);
        checkWindow<false>(w, coarse, 0);
        checkWindow<true>(w, down, int64_t(1) << 40);
        checkWindow<false>(w, up, int64_t(1) << 40);
    }
}

// The fast paths' block-wise maximum against the same brute force, across many block ends;
// magnitudes only (it counts an empty part of the window as 0).
void checkBlockMax(int window, const std::vector<double>& v) {
    auto q = std::make_unique<BlockMax>();
    q->clear();
    std::multiset<double> last;
    for (size_t i = 0; i < v.size(); ++i) {
        last.insert(v[i]);
        if (i >= size_t(window)) last.erase(last.find(v[i - window]));
        ASSERT_EQ(q->push(v[i], window), *last.rbegin()) << "window " << window << " at " << i;
    }
}

TEST(BlockMax, MatchesBruteForceMaximum) {
    std::vector<double> coarse(12000), down(9000), up(9000);
    uint32_t s = 29;
    for (double& x : coarse) {
        s = s * 1664525u + 1013904223u;
        x = double((s >> 20) % 13); // zeros and many ties
    }
    for (int i = 0; i < 9000; ++i) {
        down[i] = 9000 - i;
        up[i] = i;
    }
    for (int w : {1, 2, 7, 720, 4095}) {
        checkBlockMax(w, coarse);
        checkBlockMax(w, down);
        checkBlockMax(w, up);
    }
}

} // namespace
