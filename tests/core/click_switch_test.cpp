// Stage switches on a running signal, measured by the energy above 15 kHz: every switch fades
// either way and while toggled fast, a stage enters at the level it settles at, and a stage
// switched back on starts from the current input, never from what it held when switched off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "signal_util.h"

namespace {

struct Switch {
    unsigned id;
    const char* name;
    int setId = -1; // a setting the case runs with, or -1
    float setTo = 0.0f;
};
// The bass compressor's auto makeup is a gain term that glides inside its stage; it is measured
// with the continuous controls.
const Switch kSwitches[] = {
    {ZBP_RIDER_ON, "rider on"},
    {ZBP_BASS_ON, "bass on"},
    {ZBP_EQ_ON, "EQ on"},
    {ZBP_TRANS_ON, "transients on"},
    {ZBP_BCOMP_ON, "bass comp on"},
    {ZBP_SAT_ON, "saturation on"},
    {ZBP_SAT_TYPE, "saturation type"},
    {ZBP_LIM_ON, "limiter on"},
    {ZBP_LIM_ON, "limiter on, drive 18 dB", ZBP_LIM_DRIVE, 18.0f},
    {ZBP_LIM_ON, "limiter on, drive 9 dB", ZBP_LIM_DRIVE, 9.0f},
    {ZBP_LIM_AUTO, "limiter auto"},
};

struct Tone {
    double hz, dbfs;
};
const Tone kTones[] = {{40.0, -6.0}, {997.0, -12.0}, {12000.0, -6.0}};

using Rig = HostRig;

bool verbose() {
    return std::getenv("ZB_CLICK_TABLE") != nullptr;
}

struct Change {
    int frame;
    unsigned id;
    float value;
};

int frames(const Rig& s, double sec) {
    return int(std::lround(sec * s.rate));
}

CorePtr prepared(const Rig& s) {
    CorePtr core(zbc_create());
    zbc_set_param(core.get(), ZBP_OVERSAMPLING, s.os ? 1.0f : 0.0f);
    zbc_prepare(core.get(), s.rate, s.call, s.nch);
    return core;
}

// The signal (the same in both channels) through a core in host calls; a change takes effect
// at the first call that starts at or after its frame.
void render(ZbcInstance* core, const Rig& s, std::vector<float>& l, std::vector<float>& r,
            const std::vector<Change>& changes) {
    r = l;
    const int n = int(l.size());
    size_t next = 0;
    for (int i = 0; i < n; i += s.call) {
        for (; next < changes.size() && changes[next].frame <= i; ++next)
            zbc_set_param(core, changes[next].id, changes[next].value);
        float* ch[2] = {l.data() + i, r.data() + i};
        zbc_process(core, ch, s.nch, std::min(s.call, n - i));
    }
    if (s.nch == 1) r = l;
}

// hfClick over a stretch of changes [from, to]: the largest window within 50 ms of the stretch
// against the steady state 0.5-1.5 s before it and after it.
HfClick hfSpan(const std::vector<float>& y, int from, int to, double rate) {
    HfClick a = hfClick(y, from, rate), b = hfClick(y, to, rate);
    const std::vector<double> h = highPass15k(y, rate);
    const int win = int(std::lround(0.001 * rate)), hop = int(std::lround(0.00025 * rate));
    const int around = int(std::lround(0.05 * rate));
    double m = 0.0;
    for (int k = from - around; k + win <= to + around; k += hop) {
        double e = 0.0;
        for (int j = 0; j < win; ++j)
            e += h[size_t(k + j)] * h[size_t(k + j)];
        m = std::max(m, e / win);
    }
    HfClick r;
    r.change = std::max({a.change, b.change, 10.0 * std::log10(m + 1e-300)});
    // The steady state before the first change and after the last one.
    r.steady = std::max(a.steady, b.steady);
    return r;
}

struct Worst {
    double over = -1e9;
    std::string what;
    void add(const HfClick& c, const std::string& w) {
        if (c.over() > over) {
            over = c.over();
            what = w + ": " + std::to_string(c.change) + " dBFS, bound " + std::to_string(c.bound());
        }
    }
};

HfClick worstOf(const HfClick& a, const HfClick& b) {
    return a.over() >= b.over() ? a : b;
}

// Each switch from its default to the other setting, back again, then (below the treble tone,
// whose own highs would hide the fades) toggled every 3 to 15 ms for a second, on one tone.
void switchCase(const Rig& s, const Switch& sw, const Tone& tone, bool toggled, Worst& worst) {
    const float def = kParams[sw.id].def, other = def >= 0.5f ? 0.0f : 1.0f;
    const bool toggles = toggled && tone.hz < 5000.0;
    const int first = frames(s, 1.6), second = frames(s, 3.2), toggleFrom = frames(s, 4.8),
              toggleTo = frames(s, 5.8), n = frames(s, toggles ? 7.4 : 4.8);
    // From the other setting, so that a stage on by default enters a running signal for the
    // first time, then after a long time off.
    std::vector<Change> ch = {{0, sw.id, other}, {first, sw.id, def}, {second, sw.id, other}};
    if (sw.setId >= 0) ch.insert(ch.begin(), {0, unsigned(sw.setId), sw.setTo});
    uint32_t seed = 12345u + sw.id;
    bool on = true;
    for (int f = toggleFrom; toggles && f < toggleTo;) {
        ch.push_back({f, sw.id, on ? def : other});
        on = !on;
        seed = seed * 1664525u + 1013904223u;
        f += frames(s, 0.003 + 0.012 * (seed >> 8) / 16777216.0);
    }
    if (toggles) ch.push_back({toggleTo, sw.id, other});

    CorePtr core = prepared(s);
    std::vector<float> l = sine(tone.hz, s.rate, n, std::pow(10.0, tone.dbfs / 20.0)), r;
    render(core.get(), s, l, r, ch);
    // A change lands at the first call boundary at or after its frame.
    auto landed = [&](int f) { return (f + s.call - 1) / s.call * s.call; };
    const char* names[3] = {"other -> default", "default -> other", "toggled 3-15 ms"};
    HfClick c[3] = {worstOf(hfClick(l, landed(first), s.rate), hfClick(r, landed(first), s.rate)),
                    worstOf(hfClick(l, landed(second), s.rate), hfClick(r, landed(second), s.rate))};
    if (toggles)
        c[2] = worstOf(hfSpan(l, landed(toggleFrom), landed(toggleTo), s.rate),
                       hfSpan(r, landed(toggleFrom), landed(toggleTo), s.rate));
    for (int i = 0; i < (toggles ? 3 : 2); ++i) {
        const std::string what = std::string(sw.name) + " " + names[i] + ", " + std::to_string(int(tone.hz)) +
                                 " Hz, " + describe(s);
        if (verbose())
            std::printf("%-90s %7.1f dBFS (bound %6.1f)\n", what.c_str(), c[i].change, c[i].bound());
        worst.add(c[i], what);
        EXPECT_TRUE(c[i].passes()) << what << ": " << c[i].change << " dBFS, bound " << c[i].bound();
    }
    // The older measure keeps holding where the tone's own steady second difference is high.
    if (tone.hz > 500.0) {
        for (int at : {landed(first), landed(second)})
            EXPECT_LE(std::max(clickRatio(l, at, s.rate), clickRatio(r, at, s.rate)), 2.0)
                << sw.name << " at " << at << ", " << tone.hz << " Hz, " << describe(s);
    }
}

// The stages a switch takes out of the signal path (the others only change a gain term).
const unsigned kStages[] = {ZBP_RIDER_ON, ZBP_BASS_ON, ZBP_EQ_ON, ZBP_TRANS_ON,
                            ZBP_BCOMP_ON, ZBP_SAT_ON,  ZBP_LIM_ON};

// A stage switched off during bass-heavy music and on again a second into the silence after
// it: whatever it held from before must not come back. The peak after the switch in dBFS.
double staleCase(const Rig& s, unsigned id) {
    const int off = frames(s, 0.15), silent = frames(s, 0.25), on = frames(s, 1.25), n = frames(s, 1.35);
    CorePtr core = prepared(s);
    zbc_set_param(core.get(), id, 1.0f);
    std::vector<float> l = sine(40.0, s.rate, n, 0.5), r;
    const std::vector<float> mid = sine(997.0, s.rate, n, 0.25);
    for (int k = 0; k < n; ++k)
        l[size_t(k)] = k < silent ? l[size_t(k)] + mid[size_t(k)] : 0.0f;
    render(core.get(), s, l, r, {{off, id, 0.0f}, {on, id, 1.0f}});
    double peak = 0.0;
    for (int k = on; k < n; ++k)
        peak = std::max({peak, std::fabs(double(l[size_t(k)])), std::fabs(double(r[size_t(k)]))});
    return db(peak);
}

} // namespace

// Every switch on every tone at a spread of rates, call sizes, channel counts and oversampling.
TEST(SwitchClick, EverySwitchFadesEitherWayAndWhileToggled) {
    struct Case {
        Rig rig;
        int tones;    // bits of kTones
        bool toggles; // toggled fast as well (below the treble tone)
    };
    // The bass tone everywhere, where the bound is lowest; one-sample calls are slow.
    const Case cases[] = {{{48000, 256, 2, true}, 7, true},
                          {{44100, 7, 1, false}, 3, true},
                          {{96000, 4096, 2, false}, 1, true},
                          {{48000, 32, 1, true}, 1, true},
                          {{44100, 1, 2, false}, 1, false}};
    Worst worst;
    for (const Case& c : cases) {
        if (kSanitized && c.rig.call != 7 && c.rig.call != 4096) continue;
        for (const Switch& sw : kSwitches)
            for (int t = 0; t < 3; ++t)
                if (c.tones & (1 << t)) switchCase(c.rig, sw, kTones[t], c.toggles, worst);
    }
    std::printf("worst switch change: %s\n", worst.what.c_str());
}

// Every stage, every rate and call size: nothing from before the switch comes back.
TEST(SwitchClick, AStageSwitchedBackOnStartsFromTheCurrentInput) {
    double worst = -300.0;
    std::string where;
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (int block : {1, 7, 32, 256, 4096})
            for (unsigned id : kStages) {
                if (kSanitized && (block == 1 || block == 256)) continue;
                const Rig s{rate, block, block == 7 ? 1 : 2, block != 32};
                const double peak = staleCase(s, id);
                if (verbose())
                    std::printf("stale %-24s %-50s %7.1f dBFS\n", kParams[id].name, describe(s).c_str(),
                                peak);
                if (peak > worst) worst = peak, where = std::string(kParams[id].name) + ", " + describe(s);
                EXPECT_LT(peak, -80.0) << kParams[id].name << ", " << describe(s);
            }
    std::printf("worst stale peak: %.1f dBFS (%s)\n", worst, where.c_str());
}
