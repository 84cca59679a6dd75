// The fast sample loops (portable, and AVX2 where this CPU has it) against the reference loops:
// the same music through both, sample by sample, meter by meter, and in loudness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "../../bench/music_signal.h"
#include "kweight.h"
#include "signal_util.h"

namespace {

const unsigned kMeters[] = {ZBP_METER_RIDER, ZBP_METER_EQ, ZBP_METER_BCOMP, ZBP_METER_LIM, ZBP_METER_SAT};

// Sanitizer builds run the same cases on shorter stretches of the signal.
constexpr double kScale = kSanitized ? 0.25 : 1.0;

std::vector<int> fastPaths() {
    std::vector<int> p = {DSP_FAST};
    if (dspBestPath() == DSP_AVX2) p.push_back(DSP_AVX2);
    return p;
}

// Everything with an on switch on (the defaults leave bass harmonics off), so every loop runs.
CorePtr makeFor(double rate, int block, int channels, bool os, int path) {
    CorePtr p(zbc_create());
    zbc_set_param(p.get(), ZBP_BASS_ON, 1.0f);
    zbc_set_param(p.get(), ZBP_OVERSAMPLING, os ? 1.0f : 0.0f);
    dspSetPath(p.get(), path);
    EXPECT_EQ(0, zbc_prepare(p.get(), rate, block, channels));
    EXPECT_EQ(path, p->path);
    return p;
}

// A parameter change between blocks: id and value.
struct Change {
    int block;
    unsigned id;
    float value;
};

struct Outcome {
    double maxDiff = 0.0;      // largest sample difference
    double maxMeterDiff = 0.0; // largest meter difference after any block
};

// Runs the signal through a reference instance and a fast one in the same block pattern and
// compares. `blocks` gives the block lengths in turn (repeated); `changes` apply to both.
Outcome compare(CorePtr& ref, CorePtr& fast, std::vector<float> (&out)[2][2], int channels,
                const std::vector<int>& blocks, const std::vector<Change>& changes = {}) {
    Outcome o;
    const int n = int(out[0][0].size());
    size_t next = 0;
    for (int i = 0, b = 0; i < n; ++b) {
        const int len = std::min(blocks[b % blocks.size()], n - i);
        for (; next < changes.size() && changes[next].block <= b; ++next) {
            zbc_set_param(ref.get(), changes[next].id, changes[next].value);
            zbc_set_param(fast.get(), changes[next].id, changes[next].value);
        }
        CorePtr* inst[2] = {&ref, &fast};
        for (int k = 0; k < 2; ++k) {
            float* ch[2] = {out[k][0].data() + i, out[k][1].data() + i};
            zbc_process(inst[k]->get(), ch, channels, len);
        }
        for (unsigned m : kMeters)
            o.maxMeterDiff =
                std::max(o.maxMeterDiff,
                         double(std::fabs(zbc_get_param(ref.get(), m) - zbc_get_param(fast.get(), m))));
        for (int c = 0; c < channels; ++c)
            for (int k = i; k < i + len; ++k)
                o.maxDiff = std::max(o.maxDiff, std::fabs(double(out[0][c][k]) - out[1][c][k]));
        i += len;
    }
    return o;
}

// Loudness (LUFS, ungated) of a stereo or mono signal.
double loudness(const std::vector<float>* x, int channels, double rate) {
    double sum = 0.0;
    for (int c = 0; c < channels; ++c) {
        Biquad shelf, hp;
        kweightDesign(shelf, hp, rate);
        for (float v : x[c]) {
            const double y = biquadTick(hp, biquadTick(shelf, v));
            sum += y * y;
        }
    }
    return 10.0 * std::log10(sum / x[0].size() + 1e-20) - 0.691;
}

} // namespace

TEST(FastPath, SameOutputAsReference) {
    for (int path : fastPaths())
        for (double rate : {44100.0, 48000.0, 96000.0}) {
            std::vector<float> l, r;
            musicSignal(rate, int(rate * 0.5 * kScale), l, r);
            for (int channels : {1, 2})
                for (bool os : {false, true})
                    for (int block : {32, 512, 4096}) {
                        SCOPED_TRACE(testing::Message()
                                     << "path " << path << ", " << rate << " Hz, " << channels << " ch, os "
                                     << os << ", block " << block);
                        CorePtr ref = makeFor(rate, block, channels, os, DSP_REFERENCE);
                        CorePtr fast = makeFor(rate, block, channels, os, path);
                        std::vector<float> out[2][2] = {{l, r}, {l, r}};
                        const Outcome o = compare(ref, fast, out, channels, {block});
                        EXPECT_LE(o.maxDiff, 1e-6);
                        EXPECT_LE(o.maxMeterDiff, 0.01);
                    }
        }
}

TEST(FastPath, SameOutputUnderRandomAutomation) {
    // Every settable parameter but the legacy one moves at random moments to random values,
    // switches included, in blocks of random length.
    const double rate = 48000.0;
    std::vector<float> l, r;
    musicSignal(rate, int(rate * 4 * kScale), l, r);
    uint32_t s = 12345;
    auto rnd = [&s]() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    std::vector<int> blocks;
    for (int i = 0; i < 64; ++i)
        blocks.push_back(1 + int(rnd() % 1024));
    std::vector<Change> changes;
    for (int b = 0; b < 400; ++b)
        if (rnd() % 4 == 0) {
            unsigned id;
            do
                id = rnd() % ZBP_COUNT;
            while (isMeterParam(id) || id == ZBP_RIDER_SPEED_OLD);
            ZbcParamInfo info;
            zbc_param_info(id, &info);
            changes.push_back({b, id, info.min + (info.max - info.min) * float(rnd() % 1001) / 1000});
        }
    for (int path : fastPaths()) {
        SCOPED_TRACE(testing::Message() << "path " << path);
        CorePtr ref = makeFor(rate, 1024, 2, true, DSP_REFERENCE);
        CorePtr fast = makeFor(rate, 1024, 2, true, path);
        std::vector<float> out[2][2] = {{l, r}, {l, r}};
        const Outcome o = compare(ref, fast, out, 2, blocks, changes);
        EXPECT_LE(o.maxDiff, 1e-6);
        EXPECT_LE(o.maxMeterDiff, 0.01);
    }
}

TEST(FastPath, SameOutputWhileControlsRamp) {
    // A control that ramps or crossfades after a change moves the same way in every path, to the
    // sample; each case turns one control from its end (fraction 0 or 1 of its range) to the other
    // in the middle of the music, some after others set first.
    struct Case {
        const char* name;
        std::vector<std::pair<unsigned, float>> first; // fractions set from the start
        unsigned id;
        float from, to;
    };
    const Case cases[] = {
        {"limiter drive up", {}, ZBP_LIM_DRIVE, 0.0f, 1.0f},
        {"limiter drive down", {}, ZBP_LIM_DRIVE, 1.0f, 0.0f},
        {"limiter off while driven", {{ZBP_LIM_DRIVE, 0.8f}}, ZBP_LIM_ON, 1.0f, 0.0f},
        {"Boom", {}, ZBP_EQ_BOOM, 0.0f, 1.0f},
        {"Brighten", {}, ZBP_EQ_BRIGHTEN, 1.0f, 0.0f},
        {"smart EQ off", {{ZBP_EQ_BOOM, 1.0f}}, ZBP_EQ_ON, 1.0f, 0.0f},
        {"bass comp crossover", {{ZBP_BCOMP_THRESHOLD, 0.0f}}, ZBP_BCOMP_FREQ, 0.0f, 1.0f},
        {"bass comp off", {{ZBP_BCOMP_THRESHOLD, 0.0f}}, ZBP_BCOMP_ON, 1.0f, 0.0f},
        {"transient attack", {}, ZBP_TRANS_ATTACK, 0.0f, 1.0f},
        {"transient sustain", {}, ZBP_TRANS_SUSTAIN, 1.0f, 0.0f},
    };
    const double rate = 48000.0;
    std::vector<float> l, r;
    musicSignal(rate, int(rate * 0.4), l, r);
    auto value = [](unsigned id, float frac) {
        ZbcParamInfo info;
        zbc_param_info(id, &info);
        return info.min + (info.max - info.min) * frac;
    };
    for (int path : fastPaths())
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "path " << path << ", " << c.name);
            std::vector<Change> changes;
            for (const auto& f : c.first)
                changes.push_back({0, f.first, value(f.first, f.second)});
            changes.push_back({0, c.id, value(c.id, c.from)});
            changes.push_back({40, c.id, value(c.id, c.to)}); // about 0.2 s in
            CorePtr ref = makeFor(rate, 256, 2, true, DSP_REFERENCE);
            CorePtr fast = makeFor(rate, 256, 2, true, path);
            std::vector<float> out[2][2] = {{l, r}, {l, r}};
            const Outcome o = compare(ref, fast, out, 2, {256, 173, 256}, changes);
            EXPECT_LE(o.maxDiff, 1e-6);
            EXPECT_LE(o.maxMeterDiff, 0.01);
        }
}

TEST(FastPath, SameLoudnessAfterThirtySeconds) {
    const double rate = 48000.0;
    std::vector<float> l, r;
    musicSignal(rate, int(rate * 30 * kScale), l, r);
    {
        // The path the chain takes on this CPU; the others are compared sample by sample above.
        const int path = dspBestPath();
        CorePtr ref = makeFor(rate, 512, 2, true, DSP_REFERENCE);
        CorePtr fast = makeFor(rate, 512, 2, true, path);
        std::vector<float> out[2][2] = {{l, r}, {l, r}};
        const Outcome o = compare(ref, fast, out, 2, {512});
        EXPECT_LE(o.maxDiff, 1e-6);
        const double a = loudness(out[0], 2, rate), b = loudness(out[1], 2, rate);
        EXPECT_GT(a, -30.0); // the music came through
        EXPECT_LE(std::fabs(a - b), 0.01) << a << " vs " << b << " LUFS";
    }
}

// The limiter's fast paths leave out peak estimates that a bound proves to stay below the
// ceiling. The last estimate of a call carries into the next call, which may have a lower
// ceiling or the limiter switched: a tone that only the lower ceiling limits, in calls of odd
// lengths at alternating ceilings, straight into the limiter.
TEST(FastPath, LimiterSameOutputWhenCeilingOrSwitchChangeBetweenCalls) {
    struct Call {
        int n;
        float ceilingDb;
        bool on;
    };
    const Call calls[] = {{512, 0.0f, true}, {1, -6.0f, true},   {7, -6.0f, true}, {33, 0.0f, true},
                          {7, -6.0f, true},  {100, 0.0f, false}, {1, -6.0f, true}, {33, -6.0f, true},
                          {250, 0.0f, true}, {33, -6.0f, false}, {7, 0.0f, true},  {1, -6.0f, true}};
    const double rate = 48000.0;
    const int total = int(rate * 0.5 * kScale);
    std::vector<float> tone[2];
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < total; ++i)
            tone[c].push_back(float(0.7 * std::sin(2.0 * M_PI * 997.0 * i / rate + c)));
    for (int path : fastPaths())
        for (int channels : {2, 1}) {
            SCOPED_TRACE(testing::Message() << "path " << path << ", " << channels << " ch");
            CorePtr ref = makeFor(rate, 512, channels, false, DSP_REFERENCE);
            CorePtr fast = makeFor(rate, 512, channels, false, path);
            std::vector<float> out[2][2] = {{tone[0], tone[1]}, {tone[0], tone[1]}};
            double maxDiff = 0.0;
            for (int i = 0, k = 0; i < total; ++k) {
                const Call& call = calls[k % (sizeof calls / sizeof calls[0])];
                const int n = std::min(call.n, total - i);
                ZbcInstance* inst[2] = {ref.get(), fast.get()};
                for (int j = 0; j < 2; ++j) {
                    zbc_set_param(inst[j], ZBP_LIM_DRIVE, 0.0f);
                    zbc_set_param(inst[j], ZBP_LIM_CEILING, call.ceilingDb);
                    zbc_set_param(inst[j], ZBP_LIM_ON, call.on ? 1.0f : 0.0f);
                    float* ch[2] = {out[j][0].data() + i, out[j][1].data() + i};
                    process_limit(inst[j], ch, channels, n);
                }
                for (int c = 0; c < channels; ++c)
                    for (int s = i; s < i + n; ++s)
                        maxDiff = std::max(maxDiff, std::fabs(double(out[0][c][s]) - out[1][c][s]));
                i += n;
            }
            EXPECT_LE(maxDiff, 1e-6);
        }
}

// Driven hard, the limiter's window minimum moves with nearly every peak. It must come out the
// same across calls of odd lengths and after each change of the lookahead, which restarts the
// window with another length (the shortest and the longest included).
TEST(FastPath, LimiterSameOutputDrivenHardAcrossLookaheads) {
    const double rate = 48000.0;
    std::vector<float> l, r;
    musicSignal(rate, int(rate * 0.6 * kScale), l, r);
    auto value = [](unsigned id, float frac) {
        ZbcParamInfo info;
        zbc_param_info(id, &info);
        return info.min + (info.max - info.min) * frac;
    };
    std::vector<Change> changes = {{0, ZBP_LIM_DRIVE, value(ZBP_LIM_DRIVE, 1.0f)},
                                   {0, ZBP_LIM_LOOKAHEAD, value(ZBP_LIM_LOOKAHEAD, 0.3f)}};
    const float lookaheads[] = {0.0f, 1.0f, 0.05f, 0.5f};
    for (int i = 0; i < 4; ++i)
        changes.push_back({6 * (i + 1), ZBP_LIM_LOOKAHEAD, value(ZBP_LIM_LOOKAHEAD, lookaheads[i])});
    for (int path : fastPaths())
        for (int channels : {2, 1}) {
            SCOPED_TRACE(testing::Message() << "path " << path << ", " << channels << " ch");
            CorePtr ref = makeFor(rate, 512, channels, false, DSP_REFERENCE);
            CorePtr fast = makeFor(rate, 512, channels, false, path);
            std::vector<float> out[2][2] = {{l, r}, {l, r}};
            const Outcome o = compare(ref, fast, out, channels, {512, 97, 13, 256}, changes);
            EXPECT_LE(o.maxDiff, 1e-6);
            EXPECT_LE(o.maxMeterDiff, 0.01);
            EXPECT_LT(zbc_get_param(ref.get(), ZBP_METER_LIM), -6.0f); // it does limit
        }
}

// Non-finite input samples (zeroed before the chain, eight at a time on the wide path) anywhere
// in a block, in its last partial group of eight too, and in blocks of lengths that are not a
// multiple of eight.
TEST(FastPath, SameOutputWithNonFiniteInput) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (int path : fastPaths()) {
        SCOPED_TRACE(testing::Message() << "path " << path);
        std::vector<float> l, r;
        musicSignal(48000.0, int(48000 * 0.5 * kScale), l, r);
        for (size_t i = 3; i < l.size(); i += 997) {
            l[i] = bad[i % 3];
            r[i + 2 < r.size() ? i + 2 : i] = bad[(i + 1) % 3];
        }
        CorePtr ref = makeFor(48000.0, 512, 2, true, DSP_REFERENCE);
        CorePtr fast = makeFor(48000.0, 512, 2, true, path);
        std::vector<float> out[2][2] = {{l, r}, {l, r}};
        const Outcome o = compare(ref, fast, out, 2, {512, 37, 100, 13});
        EXPECT_LE(o.maxDiff, 1e-6);
        EXPECT_LE(o.maxMeterDiff, 0.01);
    }
}
