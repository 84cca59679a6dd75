// Continuous controls on a running signal, whatever the host's call size: a step from the default
// to the minimum or maximum, and a 20 Hz sweep over the whole range set once per call, must stay
// under the energy-above-15 kHz bound (and the second-difference bound on 997 Hz and 12 kHz). The
// ceiling and the limiter's switch must keep the output under the new ceiling at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../bench/music_signal.h"
#include "signal_util.h"

namespace {

struct Tone {
    double hz, db;
};
const Tone k40{40.0, -6.0}, k997{997.0, -12.0}, k12k{12000.0, -6.0};

struct Rig {
    double rate;
    int call;
    bool os;
    int nch;
};

std::string describe(const Rig& s, const Tone& t) {
    return std::to_string(int(t.hz)) + " Hz, " + std::to_string(int(s.rate)) + " Hz rate, calls of " +
           std::to_string(s.call) + (s.os ? ", OS" : "") + (s.nch == 1 ? ", mono" : ", stereo");
}

bool printing() {
    return std::getenv("ZB_CLICK_PRINT") != nullptr;
}

// What a change is: one control stepped from its default to `to`, or swept over its whole range
// by a 20 Hz sine for two periods (from and back to the middle), set at every call.
struct Change {
    unsigned id;
    float to;
    bool sweep;
    std::vector<std::pair<unsigned, float>> before; // settings of the whole run
};

struct Figures {
    HfClick hf;
    double ratio;
};

// 1.6 s of tone, the change, 1.6 s more; the figures of channel 0 around the change.
Figures run(const Rig& s, const Tone& t, const Change& c) {
    CorePtr core(zbc_create());
    zbc_set_param(core.get(), ZBP_OVERSAMPLING, s.os ? 1.0f : 0.0f);
    for (auto [id, v] : c.before)
        zbc_set_param(core.get(), id, v);
    zbc_prepare(core.get(), s.rate, s.call, s.nch);
    const int at = int(std::lround(1.6 * s.rate / s.call)) * s.call, frames = 2 * at;
    std::vector<float> x[2];
    for (auto& v : x)
        v = sine(t.hz, s.rate, frames, std::pow(10.0, t.db / 20.0));
    const ZbcParamSpec& p = kParams[c.id];
    const double mid = 0.5 * (p.min + p.max), half = 0.5 * (p.max - p.min);
    const int sweepFrom = at - int(0.05 * s.rate), sweepTo = at + int(0.05 * s.rate);
    if (c.sweep) zbc_set_param(core.get(), c.id, float(mid));
    for (int i = 0; i < frames; i += s.call) {
        if (!c.sweep && i == at) zbc_set_param(core.get(), c.id, c.to);
        if (c.sweep && i >= sweepFrom && i < sweepTo)
            zbc_set_param(core.get(), c.id,
                          float(mid + half * std::sin(2.0 * M_PI * 20.0 * (i - sweepFrom) / s.rate)));
        if (c.sweep && i >= sweepTo) zbc_set_param(core.get(), c.id, float(mid));
        float* ch[2] = {x[0].data() + i, x[1].data() + i};
        zbc_process(core.get(), ch, s.nch, std::min(s.call, frames - i));
    }
    return {hfClick(x[0], at, s.rate), clickRatio(x[0], at, s.rate)};
}

const std::vector<std::pair<unsigned, float>> kBassOn = {{ZBP_BASS_ON, 1.0f}};

// Checks one change over a list of setups and tones; prints its figures when asked.
void check(const char* what, const Change& c, const std::vector<Rig>& setups, const std::vector<Tone>& tones,
           double& worst) {
    for (const Rig& s : setups)
        for (const Tone& t : tones) {
            const Figures f = run(s, t, c);
            worst = std::max(worst, f.hf.over());
            if (printing())
                std::printf("%-34s %-40s hf %7.1f dBFS (bound %6.1f) ratio %6.2f\n", what,
                            describe(s, t).c_str(), f.hf.change, f.hf.bound(), f.ratio);
            EXPECT_LE(f.hf.change, f.hf.bound())
                << what << ", " << describe(s, t) << ", bound " << f.hf.bound();
            // A sweep's level may rise above the steady state's: the ratio only holds for steps.
            if (t.hz > 100.0 && !c.sweep) {
                EXPECT_LE(f.ratio, 2.0) << what << ", " << describe(s, t);
            }
        }
}

const std::vector<Rig> kEveryCall = {{48000, 1, true, 2},   {48000, 7, false, 2},    {48000, 32, true, 1},
                                     {48000, 256, true, 2}, {48000, 4096, false, 2}, {96000, 1, false, 2},
                                     {44100, 7, true, 2},   {96000, 256, false, 1}};
const std::vector<Rig> kAllCalls =
    kSanitized ? std::vector<Rig>{{44100, 7, true, 2}, {96000, 256, false, 1}} : kEveryCall;
const std::vector<Rig> kSpread = {
    {48000, 1, true, 2}, {48000, 256, false, 2}, {96000, 7, false, 1}, {44100, 4096, true, 2}};

} // namespace

// The controls the faults were found in: each step and its sweep at every call size.
TEST(ClickGlide, NamedControlsGlideAtEveryCallSize) {
    double worst = -300.0;
    const std::vector<Tone> bass = {k40};
    check("bass comp makeup 0 -> 12", {ZBP_BCOMP_MAKEUP, 12.0f, false, {}}, kAllCalls, bass, worst);
    check("bass comp auto makeup 1 -> 0", {ZBP_BCOMP_AUTO_MAKEUP, 0.0f, false, {}}, kAllCalls, bass, worst);
    check("bass original 0 -> -12", {ZBP_BASS_ORIGINAL, -12.0f, false, kBassOn}, kAllCalls, bass, worst);
    check("bass original 0 -> 6", {ZBP_BASS_ORIGINAL, 6.0f, false, kBassOn}, kAllCalls, bass, worst);
    check("bass amount 35 -> 100", {ZBP_BASS_AMOUNT, 100.0f, false, kBassOn}, kAllCalls, bass, worst);
    check("bass amount 35 -> 0", {ZBP_BASS_AMOUNT, 0.0f, false, kBassOn}, kAllCalls, bass, worst);
    check("rider range 6 -> 0", {ZBP_RIDER_RANGE, 0.0f, false, {}}, kAllCalls, {k40, k997}, worst);
    // The smart EQ's band gains: a step of a control that sets their targets.
    check("EQ low limit 30 -> 122", {ZBP_EQ_LOW_LIMIT, 122.0f, false, {}}, kAllCalls, bass, worst);
    check("EQ tame 45 -> 0", {ZBP_EQ_TAME, 0.0f, false, {}}, kAllCalls, bass, worst);
    check("bass comp makeup swept", {ZBP_BCOMP_MAKEUP, 0.0f, true, {}}, kAllCalls, bass, worst);
    check("bass original swept", {ZBP_BASS_ORIGINAL, 0.0f, true, kBassOn}, kAllCalls, bass, worst);
    check("bass amount swept", {ZBP_BASS_AMOUNT, 0.0f, true, kBassOn}, kAllCalls, bass, worst);
    check("rider range swept", {ZBP_RIDER_RANGE, 0.0f, true, {}}, kAllCalls, {k40, k997}, worst);
    if (printing()) std::printf("worst over the bound: %.1f dB\n", worst);
}

namespace {

// The limiter driven by 18 dB on music, no loudness compensation, so that the output is the
// limiter's own: the ceiling lowered from -1 to -6 dB with the music's loudest peak of a stretch in
// the lookahead, or the limiter (ceiling -6 dB) switched on 3 ms after the music starts from silence. `ref`
// has the final setting all along.
struct LimCase {
    double rate;
    int call;
    float lookaheadMs;
    bool switchOn; // else the ceiling change
};

struct LimFigures {
    double tpOver;     // true peak over the new ceiling, lookahead after the change to 100 ms (dB)
    double refOver;    // the same of the instance with the final setting all along
    double glideOver;  // the largest sample over the ceiling gliding from old to new over the lookahead (dB)
    int flat, refFlat; // the longest run of equal magnitudes (a clamped top) within 100 ms
    double lookOver;   // the largest sample over the new ceiling within the lookahead after the change (dB)
};

std::vector<float> limRun(const LimCase& c, bool ref, int& at, int& latency) {
    CorePtr core(zbc_create());
    ZbcInstance* p = core.get();
    zbc_set_param(p, ZBP_LIM_DRIVE, 18.0f);
    zbc_set_param(p, ZBP_LIM_AUTO, 0.0f);
    zbc_set_param(p, ZBP_LIM_LOOKAHEAD, c.lookaheadMs);
    zbc_set_param(p, ZBP_LIM_CEILING, ref || c.switchOn ? -6.0f : -1.0f);
    zbc_set_param(p, ZBP_LIM_ON, ref || !c.switchOn ? 1.0f : 0.0f);
    zbc_prepare(p, c.rate, c.call, 2);
    latency = int(std::lround(latencySec(c.lookaheadMs, 1.0f, c.rate) * c.rate));
    const int silence = c.switchOn ? int(0.5 * c.rate) : 0;
    const int frames = silence + int(1.6 * c.rate);
    std::vector<float> l, r;
    musicSignal(c.rate, frames - silence, l, r);
    l.insert(l.begin(), size_t(silence), 0.0f);
    r.insert(r.begin(), size_t(silence), 0.0f);
    // The ceiling changes while the loudest peak of a stretch is in the lookahead.
    int loudest = int(1.0 * c.rate);
    for (int k = loudest; k < int(1.3 * c.rate) && !c.switchOn; ++k)
        loudest = std::fabs(l[k]) > std::fabs(l[loudest]) ? k : loudest;
    at = c.switchOn ? (silence + int(0.003 * c.rate)) / c.call * c.call
                    : (loudest - int(0.4 * c.lookaheadMs * c.rate / 1000.0)) / c.call * c.call;
    for (int i = 0; i < frames; i += c.call) {
        if (i == at && !ref)
            zbc_set_param(p, c.switchOn ? ZBP_LIM_ON : ZBP_LIM_CEILING, c.switchOn ? 1.0f : -6.0f);
        float* ch[2] = {l.data() + i, r.data() + i};
        zbc_process(p, ch, 2, std::min(c.call, frames - i));
    }
    return l;
}

int longestFlat(const std::vector<float>& y, int from, int to) {
    int best = 0, run = 0;
    for (int k = from + 1; k < to; ++k) {
        run = std::fabs(y[k]) == std::fabs(y[k - 1]) && std::fabs(y[k]) > 0.1f ? run + 1 : 0;
        best = std::max(best, run + (run > 0));
    }
    return best;
}

LimFigures limFigures(const LimCase& c) {
    int at, latency;
    const std::vector<float> y = limRun(c, false, at, latency), yr = limRun(c, true, at, latency);
    const double C = std::pow(10.0, -6.0 / 20.0), Cold = c.switchOn ? C : std::pow(10.0, -0.05);
    const int from = at + latency, to = at + int(0.1 * c.rate);
    LimFigures f;
    f.tpOver = db(truePeak4x(y.data() + from, to - from) / C);
    f.refOver = db(truePeak4x(yr.data() + from, to - from) / C);
    f.glideOver = -300.0;
    for (int k = at; k < to; ++k) {
        const double g = k - at >= latency ? C : Cold + (C - Cold) * (k - at) / latency;
        f.glideOver = std::max(f.glideOver, db(std::fabs(y[k]) / g));
    }
    f.flat = longestFlat(y, at, to);
    f.lookOver = -300.0;
    for (int k = at; k < at + latency; ++k)
        f.lookOver = std::max(f.lookOver, db(std::fabs(y[k]) / C));
    f.refFlat = longestFlat(yr, at, to);
    return f;
}

} // namespace

// A lower ceiling meets the samples already in the lookahead by gain: the output follows the
// ceiling down over the lookahead without a clamped top, and from then on its true peak is
// that of an instance set so all along. The same for the limiter switched on at a loud onset.
TEST(ClickGlide, CeilingAndSwitchMoveTheGain) {
    const LimCase cases[] = {{48000, 256, 1.0f, false}, {48000, 1, 1.0f, false},    {44100, 7, 5.0f, false},
                             {96000, 32, 1.0f, false},  {96000, 4096, 0.1f, false}, {48000, 256, 1.0f, true},
                             {48000, 1, 1.0f, true},    {44100, 4096, 5.0f, true},  {96000, 7, 0.1f, true}};
    for (const LimCase& c : cases) {
        if (kSanitized && c.call != 256) continue;
        const LimFigures f = limFigures(c);
        const std::string what = std::string(c.switchOn ? "limiter on" : "ceiling -1 -> -6") + ", " +
                                 std::to_string(int(c.rate)) + " Hz, calls of " + std::to_string(c.call) +
                                 ", lookahead " + std::to_string(c.lookaheadMs) + " ms";
        if (printing())
            std::printf(
                "%-60s true peak %+.2f dB (steady %+.2f), over the glide %+.2f dB, flat %d (steady %d)\n",
                what.c_str(), f.tpOver, f.refOver, f.glideOver, f.flat, f.refFlat);
        EXPECT_LE(f.tpOver, std::max(f.refOver, 0.0) + 0.3) << what;
        EXPECT_LE(f.glideOver, 0.0 + 1e-4) << what;
        EXPECT_LE(f.flat, std::max(f.refFlat, 2)) << what;
    }
}

namespace {

bool continuous(unsigned id) {
    const ZbcParamSpec& p = kParams[id];
    return !isMeterParam(id) && p.unit != ZBU_BOOLEAN && p.unit != ZBU_INDEXED && id != ZBP_RIDER_SPEED_OLD &&
           id != ZBP_LIM_LOOKAHEAD; // a lookahead change restarts the chain through a dip
}

} // namespace

// Every continuous control swept over its whole range by a 20 Hz sine, set once per call, on the
// three tones; the setups (call sizes, rates, channels, oversampling) rotate over the controls
// and tones so that each control meets three of them. ZB_CLICK_ALL=1 runs every combination.
TEST(ClickGlide, EveryContinuousControlSweptPerCall) {
    const std::vector<Rig> setups = {{48000, 1, true, 2},
                                     {44100, 7, false, 2},
                                     {96000, 32, false, 1},
                                     {48000, 256, true, 2},
                                     {44100, 4096, true, 2}};
    const bool all = std::getenv("ZB_CLICK_ALL") != nullptr;
    const Tone tones[] = {k40, k997, k12k};
    double worst = -300.0;
    int turn = 0;
    for (unsigned id = 0; id < ZBP_COUNT; ++id) {
        if (!continuous(id)) continue;
        const bool bass = kParams[id].group == ZBG_BASS;
        const std::string what = std::string(kParams[id].name) + " swept";
        for (const Tone& t : tones) {
            if (kSanitized && t.hz != k40.hz) continue;
            std::vector<Rig> use = all ? setups : std::vector<Rig>{setups[size_t(turn++ % 5)]};
            double w = -300.0;
            check(what.c_str(), {id, 0.0f, true, bass ? kBassOn : std::vector<std::pair<unsigned, float>>{}},
                  use, {t}, w);
            worst = std::max(worst, w);
        }
    }
    if (printing()) std::printf("worst over the bound: %.1f dB\n", worst);
}
