// Restarts on a running signal: a lookahead or oversampling change that comes with the bypass
// switch, a host's prepare or reset, and the level after a restart. Clicks are judged by the
// energy above 15 kHz around the change (hfClick), the level against an instance that had the new
// setting all along.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../../bench/music_signal.h"
#include "signal_util.h"

namespace {

enum Sig { kBass, kTone, kHigh, kMusic };
const char* const kSigName[] = {"40 Hz", "997 Hz", "12 kHz", "music"};
const char* const kPathName[] = {"", ", reference path", ", portable fast path", ""};

// Both channels of a signal; the right one of the tones a quarter period later.
void makeSignal(Sig s, double rate, int frames, std::vector<float>& l, std::vector<float>& r) {
    if (s == kMusic) {
        musicSignal(rate, frames, l, r);
        return;
    }
    const double hz[] = {40.0, 997.0, 12000.0}, dbfs[] = {-6.0, -12.0, -6.0};
    const double a = std::pow(10.0, dbfs[s] / 20.0);
    l = sine(hz[s], rate, frames, a);
    r = sine(hz[s], rate, frames, a, M_PI / 2);
}

using Rig = HostRig;

CorePtr prepared(const Rig& g, float lookahead, bool bypassed, int path = DSP_AUTO) {
    CorePtr core(zbc_create());
    dspSetPath(core.get(), path);
    zbc_set_param(core.get(), ZBP_OVERSAMPLING, g.os ? 1.0f : 0.0f);
    zbc_set_param(core.get(), ZBP_LIM_LOOKAHEAD, lookahead);
    zbc_set_bypass(core.get(), bypassed);
    zbc_prepare(core.get(), g.rate, std::max(g.call, 64), g.nch);
    return core;
}

// Runs the signal through in host calls; `event` is called before the call that starts at the
// first call boundary at or after `at`, which is returned.
int run(ZbcInstance* core, const Rig& g, std::vector<float>& l, std::vector<float>& r, int at,
        const std::function<void()>& event) {
    const int frames = int(l.size());
    int when = -1;
    for (int i = 0; i < frames; i += g.call) {
        if (when < 0 && i >= at) {
            event();
            when = i;
        }
        float* ch[2] = {l.data() + i, r.data() + i};
        zbc_process(core, ch, g.nch, std::min(g.call, frames - i));
    }
    return when;
}

HfClick worstClick(const std::vector<float>& l, const std::vector<float>& r, int nch, int at, double rate) {
    HfClick a = hfClick(l, at, rate);
    if (nch == 2) {
        const HfClick b = hfClick(r, at, rate);
        if (b.over() > a.over()) a = b;
    }
    return a;
}

double worstRatio(const std::vector<float>& l, const std::vector<float>& r, int nch, int at, double rate) {
    return std::max(clickRatio(l, at, rate), nch == 2 ? clickRatio(r, at, rate) : 0.0);
}

// A spread of host setups: every call size at 48 kHz, the rates with a few of them.
std::vector<Rig> spread() {
    if (kSanitized) return {{48000, 7, 2, true}, {96000, 256, 1, false}};
    std::vector<Rig> v;
    for (int call : {1, 7, 32, 256, 4096})
        v.push_back({48000, call, 2, true});
    v.push_back({48000, 256, 1, false});
    v.push_back({44100, 7, 1, true});
    v.push_back({44100, 4096, 2, false});
    v.push_back({96000, 32, 2, true});
    v.push_back({96000, 256, 1, false});
    return v;
}

struct Change {
    const char* name;
    float lookFrom, lookTo; // ms
    bool osToggle;
};
const Change kLatencyChanges[] = {{"lookahead 1 -> 5 ms", 1, 5, false},
                                  {"lookahead 5 -> 1 ms", 5, 1, false},
                                  {"lookahead 0.1 -> 5 ms", 0.1f, 5, false},
                                  {"oversampling toggled", 1, 1, true}};

double worstOver = -300.0; // the largest click figure over its bound in a test's cases, for the record
void note(const HfClick& c) {
    worstOver = std::max(worstOver, c.over());
}

} // namespace

// Bypass switched in the same call as a latency change, either way: the delayed input follows the
// new latency without a jump. The worst cases first: 997 Hz at 96 kHz in calls of 32. An instance
// prepared bypassed has never run: on the 40 Hz tone its smart EQ settles from flat while heard.
TEST(Restart, BypassWithALatencyChangeIsSmooth) {
    worstOver = -300.0;
    std::vector<Rig> rigs = {{96000, 32, 2, false}};
    if (!kSanitized) rigs.push_back({96000, 32, 2, true});
    for (const Rig& g : spread())
        rigs.push_back(g);
    for (const Rig& g : rigs) {
        const bool full = g.rate == 96000 && g.call == 32;
        for (const Change& ch : kLatencyChanges) {
            for (bool off : {true, false}) {
                for (Sig s : {kBass, kTone, kHigh}) {
                    if (!full && s != kTone && !off) continue;
                    if (!full && s == kHigh && ch.osToggle) continue;
                    const int at = int(1.6 * g.rate), frames = int(3.2 * g.rate);
                    CorePtr core = prepared(g, ch.lookFrom, off);
                    std::vector<float> l, r;
                    makeSignal(s, g.rate, frames, l, r);
                    const int when = run(core.get(), g, l, r, at, [&] {
                        zbc_set_param(core.get(), ZBP_LIM_LOOKAHEAD, ch.lookTo);
                        if (ch.osToggle) zbc_set_param(core.get(), ZBP_OVERSAMPLING, g.os ? 0.0f : 1.0f);
                        zbc_set_bypass(core.get(), off ? 0 : 1);
                    });
                    const HfClick c = worstClick(l, r, g.nch, when, g.rate);
                    note(c);
                    const std::string what = std::string("bypass ") + (off ? "off" : "on") + " with " +
                                             ch.name + ", " + kSigName[s] + ", " + describe(g);
                    EXPECT_TRUE(c.passes()) << what << ": " << c.change << " dBFS, bound " << c.bound();
                    if (s != kBass) {
                        EXPECT_LE(worstRatio(l, r, g.nch, when, g.rate), 2.0) << what;
                    }
                }
            }
        }
    }
    std::printf("largest window above 15 kHz against the bound: %+.1f dB\n", worstOver);
}

// A host's reset or prepare while the signal goes on (transport jumps, a live app's restart):
// the output comes back from silence over a few milliseconds, bypassed or not.
TEST(Restart, PrepareAndResetFadeIn) {
    worstOver = -300.0;
    for (const Rig& g : spread()) {
        for (bool prepare : {false, true}) {
            for (bool bypassed : {false, true}) {
                for (Sig s : {kBass, kTone, kHigh}) {
                    if (bypassed && s == kHigh) continue;
                    const int at = int(1.6 * g.rate), frames = int(3.2 * g.rate);
                    CorePtr core = prepared(g, 1.0f, bypassed);
                    std::vector<float> l, r;
                    makeSignal(s, g.rate, frames, l, r);
                    const int when = run(core.get(), g, l, r, at, [&] {
                        if (prepare)
                            zbc_prepare(core.get(), g.rate, std::max(g.call, 64), g.nch);
                        else
                            zbc_reset(core.get());
                    });
                    const HfClick c = worstClick(l, r, g.nch, when, g.rate);
                    note(c);
                    EXPECT_TRUE(c.passes())
                        << (prepare ? "prepare" : "reset") << (bypassed ? " bypassed, " : ", ") << kSigName[s]
                        << ", " << describe(g) << ": " << c.change << " dBFS, bound " << c.bound();
                }
            }
        }
    }
    std::printf("largest window above 15 kHz against the bound: %+.1f dB\n", worstOver);
}

// An oversampling or lookahead change restarts the chain; the slow states (ridden gain and loudness,
// the EQ's bands, the bass compressor's and the limiter's slow terms) carry over, so from 100 ms on
// the level (RMS over 100 ms) stays within 0.5 dB of an instance that had the new setting all along.
TEST(Restart, LevelCarriesOverARestart) {
    struct Case {
        Rig g;
        Change ch;
        int path = DSP_AUTO;
    };
    std::vector<Case> cases;
    for (const Change& ch :
         {Change{"oversampling on -> off", 1, 1, true}, Change{"lookahead 1 -> 5 ms", 1, 5, false},
          Change{"lookahead 5 -> 1 ms", 5, 1, false}})
        cases.push_back({{48000, 256, 2, true}, ch});
    cases.push_back({{48000, 256, 2, false}, {"oversampling off -> on", 1, 1, true}});
    cases.push_back({{44100, 7, 1, true}, {"oversampling on -> off", 1, 1, true}});
    cases.push_back({{44100, 4096, 2, false}, {"oversampling off -> on", 1, 1, true}});
    cases.push_back({{96000, 32, 2, false}, {"lookahead 1 -> 5 ms", 1, 5, false}});
    // The slow states are carried the same way on every path.
    for (int path : {DSP_REFERENCE, DSP_FAST})
        cases.push_back({{48000, 256, 2, true}, {"oversampling on -> off", 1, 1, true}, path});

    if (kSanitized) cases.resize(2);

    double worst = 0.0;
    for (const Case& k : cases) {
        const Rig& g = k.g;
        for (Sig s : {kBass, kTone, kMusic}) {
            const int at = int(4.0 * g.rate), frames = int(6.2 * g.rate);
            std::vector<float> l, r;
            makeSignal(s, g.rate, frames, l, r);
            std::vector<float> l2 = l, r2 = r;
            CorePtr a = prepared(g, k.ch.lookFrom, false, k.path);
            const int when = run(a.get(), g, l, r, at, [&] {
                zbc_set_param(a.get(), ZBP_LIM_LOOKAHEAD, k.ch.lookTo);
                if (k.ch.osToggle) zbc_set_param(a.get(), ZBP_OVERSAMPLING, g.os ? 0.0f : 1.0f);
            });
            Rig g2 = g;
            if (k.ch.osToggle) g2.os = !g.os;
            CorePtr b = prepared(g2, k.ch.lookTo, false, k.path);
            run(b.get(), g2, l2, r2, frames, [] {});

            const int win = int(0.1 * g.rate);
            auto levelDb = [&](const std::vector<float>& x, const std::vector<float>& y, int from) {
                double p = rms(x.data() + from, win);
                if (g.nch == 2) p = std::sqrt(0.5 * (p * p + std::pow(rms(y.data() + from, win), 2)));
                return db(p);
            };
            auto diff = [&](double sec) {
                const int from = when + int(sec * g.rate);
                return levelDb(l, r, from) - levelDb(l2, r2, from);
            };
            double largest = 0.0;
            for (int from = when + win; from + win <= frames; from += win / 4)
                largest = std::max(largest, std::fabs(levelDb(l, r, from) - levelDb(l2, r2, from)));
            worst = std::max(worst, largest);
            std::printf(
                "%-24s %-7s %s: %+.2f dB at 20 ms, %+.2f at 100 ms, %+.2f at 2 s, largest from 100 ms %.2f\n",
                k.ch.name, kSigName[s], (describe(g) + kPathName[k.path]).c_str(), diff(0.02), diff(0.1),
                diff(2.0), largest);
            EXPECT_LE(largest, 0.5) << k.ch.name << ", " << kSigName[s] << ", " << describe(g);
        }
    }
    std::printf("largest level difference from 100 ms on: %.2f dB\n", worst);
}
