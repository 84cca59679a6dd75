// A DJ's main live gesture: choosing another factory preset while the music plays. Every ordered
// pair of the six factory presets, its values set in one call and one value per call in the
// order the editors apply them, must stay click-free by the energy above 15 kHz around the
// change (1 ms windows within +-50 ms at most the larger of -80 dBFS and the steady state + 6 dB).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "signal_util.h"
#include "zb_presets.h"

// The preset model names presets in the current language; these tests only need their values.
int zbLang() {
    return 0;
}

namespace {

struct Tone {
    double hz, dbfs;
};
const Tone kTones[] = {{40.0, -6.0}, {997.0, -12.0}, {12000.0, -6.0}};

struct Rig {
    double rate;
    int call;     // frames per host call
    int channels; // 1 or 2
    int os;       // -1: as the presets say, 0 or 1: both presets with oversampling off or on
};

std::string describe(const Rig& s, const Tone& t, bool perCall, const std::string& a, const std::string& b) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "\"%s\" -> \"%s\", %s, %.0f Hz tone, %.0f Hz, calls of %d, %s, oversampling %s", a.c_str(),
                  b.c_str(), perCall ? "one value per call" : "all values in one call", t.hz, s.rate, s.call,
                  s.channels == 1 ? "mono" : "stereo", s.os < 0 ? "as preset" : (s.os ? "on" : "off"));
    return buf;
}

std::vector<Preset> factory() {
    float defaults[ZBP_COUNT];
    for (unsigned i = 0; i < ZBP_COUNT; ++i) {
        ZbcParamInfo info;
        zbc_param_info(i, &info);
        defaults[i] = info.def;
    }
    return zbFactoryPresets(defaults);
}

// Runs the tone through an instance set to `from`, switches to `to` at 2.5 s and returns the
// measure at the change (the worse channel).
HfClick presetChange(const Rig& s, const Tone& t, const Preset& from, const Preset& to, bool perCall) {
    auto value = [&](const Preset& p, int id) {
        return id == ZBP_OVERSAMPLING && s.os >= 0 ? float(s.os) : p.values[size_t(id)];
    };
    CorePtr core(zbc_create());
    for (int id = 0; id < ZBP_COUNT; ++id)
        if (zbPresetAppliesTo(id)) zbc_set_param(core.get(), unsigned(id), value(from, id));
    zbc_prepare(core.get(), s.rate, s.call, s.channels);

    const int at = int(std::ceil(2.5 * s.rate / s.call)) * s.call;
    const int frames = at + int(1.6 * s.rate);
    std::vector<float> l = sine(t.hz, s.rate, frames, std::pow(10.0, t.dbfs / 20.0));
    std::vector<float> r = l;
    std::vector<int> pending; // ids still to set, one per call
    for (int i = 0; i < frames; i += s.call) {
        if (i == at) {
            for (int id = 0; id < ZBP_COUNT; ++id)
                if (zbPresetAppliesTo(id) && value(from, id) != value(to, id)) pending.push_back(id);
            std::reverse(pending.begin(), pending.end());
        }
        while (!pending.empty()) {
            const int id = pending.back();
            pending.pop_back();
            zbc_set_param(core.get(), unsigned(id), value(to, id));
            if (perCall) break;
        }
        float* ch[2] = {l.data() + i, r.data() + i};
        zbc_process(core.get(), ch, s.channels, std::min(s.call, frames - i));
    }
    HfClick m = hfClick(l, at, s.rate);
    if (s.channels == 2) {
        const HfClick mr = hfClick(r, at, s.rate);
        if (mr.over() > m.over()) m = mr;
    }
    return m;
}

struct Tally {
    int runs = 0, over = 0;
    double worst = -1e9; // the largest change - bound
    std::string worstCase;
    HfClick worstMeasure;
    void add(const HfClick& m, const std::string& what) {
        ++runs;
        if (!m.passes()) {
            ++over;
            ADD_FAILURE() << what << ": " << m.change << " dBFS above 15 kHz at the change, bound "
                          << m.bound() << " dBFS";
        }
        if (m.over() > worst) {
            worst = m.over();
            worstCase = what;
            worstMeasure = m;
        }
    }
    void print(const char* title) const {
        std::printf(
            "%s: %d of %d changes over the bound; worst: %s, %.1f dBFS against a bound of %.1f dBFS\n", title,
            over, runs, worstCase.c_str(), worstMeasure.change, worstMeasure.bound());
    }
};

} // namespace

// Every ordered pair at 48 kHz in calls of 256, on each tone, both ways of setting the values.
TEST(PresetChange, EveryPairOnEveryToneIsClickFree) {
    const std::vector<Preset> presets = factory();
    ASSERT_EQ(presets.size(), 6u);
    const Rig rig{48000.0, 256, 2, -1};
    for (const Tone& t : kTones) {
        if (kSanitized && t.hz != kTones[0].hz) continue;
        Tally tally;
        for (bool perCall : {false, true})
            for (const Preset& a : presets)
                for (const Preset& b : presets)
                    if (&a != &b && !(kSanitized && perCall))
                        tally.add(presetChange(rig, t, a, b, perCall),
                                  describe(rig, t, perCall, a.name, b.name));
        tally.print(("tone " + std::to_string(int(t.hz)) + " Hz").c_str());
    }
}

// The bass tone (where clicks are heard) over rates, call sizes, channel counts and oversampling:
// each pair in each way gets the next rig of the list, so every rig meets several pairs.
TEST(PresetChange, BassToneOverRatesCallsAndLayouts) {
    const std::vector<Preset> presets = factory();
    const Rig rigs[] = {{44100.0, 1, 2, 1},    {96000.0, 7, 1, 0},  {44100.0, 32, 1, 0},
                        {96000.0, 4096, 2, 1}, {48000.0, 1, 1, -1}, {44100.0, 4096, 2, 0},
                        {96000.0, 256, 2, -1}, {48000.0, 7, 2, 1},  {96000.0, 1, 2, 0},
                        {44100.0, 256, 1, 1},  {48000.0, 32, 2, 0}};
    const Tone bass = kTones[0];
    Tally tally;
    size_t next = 0;
    for (bool perCall : {false, true})
        for (const Preset& a : presets)
            for (const Preset& b : presets)
                if (&a != &b) {
                    const Rig& rig = rigs[next++ % std::size(rigs)];
                    if (kSanitized && (perCall || rig.call < 32)) continue;
                    tally.add(presetChange(rig, bass, a, b, perCall),
                              describe(rig, bass, perCall, a.name, b.name));
                }
    tally.print("bass tone over rigs");
}
