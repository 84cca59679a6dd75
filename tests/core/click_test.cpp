// Changes on a running signal: every control, every switch and bypass either way must stay
// click-free, measured on a 997 Hz tone at -12 dBFS as the largest second difference near the
// change against the larger steady state (at most 2x).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "../../bench/music_signal.h"
#include "signal_util.h"

namespace {

constexpr double kBound = 2.0;
constexpr double kToneHz = 997.0;
const double kToneAmp = std::pow(10.0, -12.0 / 20.0);

struct Rig {
    double rate;
    bool os;
    int block;
};
const Rig kAllSetups[] = {{44100, true, 32},   {44100, false, 4096}, {48000, true, 256},
                          {48000, false, 256}, {96000, true, 4096},  {96000, false, 32}};
const std::vector<Rig> kSetups(std::begin(kAllSetups), kSanitized ? kAllSetups + 2 : std::end(kAllSetups));

std::string describe(const Rig& s) {
    return std::to_string(int(s.rate)) + " Hz, oversampling " + (s.os ? "on" : "off") + ", blocks of " +
           std::to_string(s.block);
}

// A tone through a running chain in blocks; `change` is called at block boundaries given in
// `moments` (frames), each with its index.
template <class F>
void runTone(ZbcInstance* core, const Rig& s, int frames, const std::vector<int>& moments, F change,
             std::vector<float>& l, std::vector<float>& r) {
    l = sine(kToneHz, s.rate, frames, kToneAmp);
    r = l;
    size_t next = 0;
    for (int i = 0; i < frames; i += s.block) {
        while (next < moments.size() && moments[next] <= i) {
            change(int(next));
            ++next;
        }
        const int len = std::min(s.block, frames - i);
        float* ch[2] = {l.data() + i, r.data() + i};
        zbc_process(core, ch, 2, len);
    }
}

CorePtr prepared(const Rig& s) {
    CorePtr core(zbc_create());
    zbc_set_param(core.get(), ZBP_OVERSAMPLING, s.os ? 1.0f : 0.0f);
    zbc_prepare(core.get(), s.rate, s.block, 2);
    return core;
}

// The first block boundary at or after `seconds`.
int boundary(const Rig& s, double seconds) {
    const int f = int(std::ceil(seconds * s.rate / s.block));
    return f * s.block;
}

double worstRatio(const std::vector<float>& l, const std::vector<float>& r, int at, double rate) {
    return std::max(clickRatio(l, at, rate), clickRatio(r, at, rate));
}

} // namespace

// Every settable parameter from its default to its minimum and to its maximum, at two moments
// of the tone's phase (one under the sanitizers).
TEST(Click, EveryParameterChangeIsSmooth) {
    for (const Rig& s : kSetups) {
        for (unsigned id = 0; id < ZBP_COUNT; ++id) {
            if (isMeterParam(id) || id == ZBP_RIDER_SPEED_OLD) continue;
            const ZbcParamSpec& p = kParams[id];
            for (float to : {p.min, p.max}) {
                if (to == p.def) continue;
                const int at = boundary(s, 0.4), frames = at + boundary(s, 0.3);
                for (int shift = 0; shift < (kSanitized ? 1 : 2); ++shift) {
                    const int moment = at + shift * s.block * std::max(1, 40 / s.block);
                    CorePtr core = prepared(s);
                    std::vector<float> l, r;
                    runTone(
                        core.get(), s, frames + moment - at, {moment},
                        [&](int) { zbc_set_param(core.get(), id, to); }, l, r);
                    EXPECT_LE(worstRatio(l, r, moment, s.rate), kBound)
                        << p.name << " " << p.def << " -> " << to << ", " << describe(s);
                }
            }
        }
    }
}

// Bypass on and, 0.4 s later, off again: both changes within the bound.
TEST(Click, BypassBothWaysIsSmooth) {
    for (const Rig& s : kSetups) {
        const int on = boundary(s, 0.4), off = boundary(s, 0.8), frames = boundary(s, 1.1);
        CorePtr core = prepared(s);
        std::vector<float> l, r;
        runTone(
            core.get(), s, frames, {on, off}, [&](int i) { zbc_set_bypass(core.get(), i == 0); }, l, r);
        EXPECT_LE(worstRatio(l, r, on, s.rate), kBound) << "bypass on, " << describe(s);
        EXPECT_LE(worstRatio(l, r, off, s.rate), kBound) << "bypass off, " << describe(s);
    }
}

// Bypass switched and switched back within one crossfade time, either way round.
TEST(Click, BypassToggledWithinACrossfadeIsSmooth) {
    for (const Rig& s : kSetups) {
        for (bool startBypassed : {false, true}) {
            const int first = boundary(s, 0.4), back = boundary(s, 0.405), frames = boundary(s, 0.8);
            CorePtr core = prepared(s);
            zbc_set_bypass(core.get(), startBypassed);
            std::vector<float> l, r;
            runTone(
                core.get(), s, frames, {first, back},
                [&](int i) { zbc_set_bypass(core.get(), (i == 0) != startBypassed); }, l, r);
            EXPECT_LE(worstRatio(l, r, first, s.rate), kBound)
                << (startBypassed ? "off and on, " : "on and off, ") << describe(s);
        }
    }
}

// Bypassed at 0 dB output, the output is the input delayed by the reported latency, which is the
// same bypassed or not.
TEST(Bypass, OutputIsTheInputDelayedByTheReportedLatency) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (bool os : {false, true}) {
            for (float lookahead : {0.1f, 1.0f, 5.0f}) {
                const Rig s{rate, os, 512};
                CorePtr core(zbc_create());
                zbc_set_param(core.get(), ZBP_OVERSAMPLING, os ? 1.0f : 0.0f);
                zbc_set_param(core.get(), ZBP_LIM_LOOKAHEAD, lookahead);
                zbc_prepare(core.get(), rate, 512, 2);
                const double latency = zbc_latency_seconds(core.get());
                const int D = int(std::lround(latency * rate));
                const int frames = int(0.6 * rate);
                std::vector<float> l = noise(frames, 0.7, 11), r = noise(frames, 0.7, 12);
                const std::vector<float> l0 = l, r0 = r;
                const int on = boundary(s, 0.2);
                for (int i = 0; i < frames; i += 512) {
                    if (i == on) zbc_set_bypass(core.get(), 1);
                    float* ch[2] = {l.data() + i, r.data() + i};
                    zbc_process(core.get(), ch, 2, std::min(512, frames - i));
                }
                EXPECT_EQ(zbc_latency_seconds(core.get()), latency);
                double worst = 0.0;
                for (int k = on + int(0.05 * rate); k < frames; ++k)
                    worst = std::max(
                        {worst, std::fabs(double(l[k]) - l0[k - D]), std::fabs(double(r[k]) - r0[k - D])});
                EXPECT_LE(worst, 1e-6)
                    << describe(s) << ", lookahead " << lookahead << " ms, " << D << " samples";
            }
        }
    }
}

// A tone, bypass on, the input falls silent, bypass off in the silence: nothing of the tone from
// before the bypass may come back, not from the lookahead and not from any filter memory.
TEST(Bypass, NothingFromBeforeTheBypassComesBack) {
    for (const Rig& s : kSetups) {
        for (float lookahead : {1.0f, 5.0f}) {
            const int on = boundary(s, 0.3), silent = boundary(s, 0.4), off = boundary(s, 0.7);
            const int frames = boundary(s, 1.0);
            CorePtr core = prepared(s);
            zbc_set_param(core.get(), ZBP_LIM_LOOKAHEAD, lookahead);
            zbc_set_param(core.get(), ZBP_BASS_ON, 1.0f);
            std::vector<float> l = sine(kToneHz, s.rate, frames, 0.5), r = sine(61.0, s.rate, frames, 0.5);
            std::fill(l.begin() + silent, l.end(), 0.0f);
            std::fill(r.begin() + silent, r.end(), 0.0f);
            for (int i = 0; i < frames; i += s.block) {
                if (i == on) zbc_set_bypass(core.get(), 1);
                if (i == off) zbc_set_bypass(core.get(), 0);
                float* ch[2] = {l.data() + i, r.data() + i};
                zbc_process(core.get(), ch, 2, std::min(s.block, frames - i));
            }
            double peak = 0.0;
            for (int k = off; k < frames; ++k)
                peak = std::max({peak, std::fabs(double(l[k])), std::fabs(double(r[k]))});
            EXPECT_LT(db(peak), -80.0) << describe(s) << ", lookahead " << lookahead << " ms";
        }
    }
}

// The meter parameters hold their values from the moment bypass is switched on until it ends,
// while the visualisation keeps counting.
TEST(Bypass, MeterParametersHoldThroughTheBypass) {
    const double rate = 48000;
    CorePtr core = makeCore(rate, 256, 2);
    zbc_set_param(core.get(), ZBP_LIM_DRIVE, 12.0f);
    zbc_set_param(core.get(), ZBP_BCOMP_THRESHOLD, -30.0f);
    std::vector<float> l, r;
    musicSignal(rate, int(1.5 * rate), l, r);
    const unsigned meters[] = {ZBP_METER_RIDER, ZBP_METER_EQ, ZBP_METER_BCOMP, ZBP_METER_LIM, ZBP_METER_SAT};
    float held[5] = {};
    const int on = 256 * 200, off = 256 * 400;
    uint32_t counter = 0;
    for (int i = 0; i + 256 <= int(l.size()); i += 256) {
        if (i == on) {
            for (int m = 0; m < 5; ++m)
                held[m] = zbc_get_param(core.get(), meters[m]);
            zbc_set_bypass(core.get(), 1);
        }
        if (i == off) zbc_set_bypass(core.get(), 0);
        counter = core->viz.counter;
        float* ch[2] = {l.data() + i, r.data() + i};
        zbc_process(core.get(), ch, 2, 256);
        ASSERT_EQ(core->viz.counter, counter + 1);
        if (i >= on && i < off) {
            for (int m = 0; m < 5; ++m)
                ASSERT_EQ(zbc_get_param(core.get(), meters[m]), held[m])
                    << "meter " << meters[m] << " at " << i;
        }
    }
    EXPECT_LT(held[3], -1.0f); // the limiter was reducing: the hold is seen
}
