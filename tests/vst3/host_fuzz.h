// A host that moves parameters in random order, saves and restores, for both VST3 plug-ins: a fixed
// generator (the same seed gives the same calls everywhere), the host's own view of the values as
// hosts keep it, and the round trip itself over whatever instance the test hands in.
#pragma once

#include "test_host.h" // first, see there

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace zbtest {

// SplitMix64.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed) {}
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return double(next() >> 11) / 9007199254740992.0; }
    int below(int n) { return int(next() % uint64_t(n)); }
};

// The host's copy of every value: its own writes, the plug-in's edits, and all of them read again
// when the plug-in restarts with kParamValuesChanged.
class HostView : public IComponentHandler {
  public:
    ZBTEST_STACK_UNKNOWN(IComponentHandler)
    HostView() {}
    HostView(const HostView&) = delete;
    HostView& operator=(const HostView&) = delete;
    // The instance outlives this view: it must not call a handler that is gone.
    ~HostView() {
        if (ctrl) ctrl->setComponentHandler(nullptr);
    }
    tresult PLUGIN_API beginEdit(ParamID) SMTG_OVERRIDE { return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue v) SMTG_OVERRIDE {
        values[id] = v;
        ++edits;
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(ParamID) SMTG_OVERRIDE { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32 flags) SMTG_OVERRIDE {
        if (flags & kParamValuesChanged) readAll();
        restarts.push_back(flags);
        return kResultOk;
    }
    // A new instance: the parameter list and every value, as a host reads them after initialize.
    void attach(IEditController* c) {
        ctrl = c;
        ids.clear();
        for (int32 i = 0; i < c->getParameterCount(); ++i) {
            ParameterInfo pi{};
            c->getParameterInfo(i, pi);
            ids.push_back(pi.id);
        }
        readAll();
        c->setComponentHandler(this);
    }
    void readAll() {
        for (ParamID id : ids)
            values[id] = ctrl->getParamNormalized(id);
    }
    // A write as hosts make it: into the controller, and into the host's own copy.
    void set(ParamID id, double v) {
        ctrl->setParamNormalized(id, v);
        values[id] = v;
    }
    IEditController* ctrl = nullptr;
    std::vector<ParamID> ids;
    std::map<ParamID, double> values;
    int edits = 0;
    std::vector<int32> restarts;
};

// The plug-in under test as the round trip needs it.
struct FuzzTarget {
    virtual ~FuzzTarget() {}
    virtual IComponent* comp() = 0;
    virtual IAudioProcessor* proc() = 0;
    virtual IEditController* ctrl() = 0;
    // The processor's value of a host id, normalised as the controller holds it.
    virtual double processorValue(ParamID id) = 0;
    // The processor's value (normalised) after a host write of v.
    virtual double expectFor(ParamID id, double v) = 0;
    // The plug-in's own poll of its processor, where it has one.
    virtual void poll() {}
    // Terminates the instance and starts a new one (setup, stereo, active, processing).
    virtual void renew() = 0;
};

// Mismatches found by the round trips, by kind.
struct FuzzReport {
    int processor = 0;  // processor value after restore != the saved one
    int controller = 0; // controller value != the processor's
    int host = 0;       // host's view != the controller's value: a change it never heard of
    int bytes = 0;      // saving again gave other bytes
    int saved = 0;      // the saved state lacked a value the host set last
    std::string first;  // the first mismatch, for the failure message
    void note(int& kind, const std::string& what) {
        ++kind;
        if (first.empty()) first = what;
    }
    int total() const { return processor + controller + host + bytes + saved; }
};

inline std::vector<uint8_t> saveState(FuzzTarget& t) {
    Stream s;
    t.comp()->getState(&s);
    return s.bytes;
}

// One block of silence with the host's queued changes (each its own queue, the last point counts).
inline void processBlock(FuzzTarget& t, const std::vector<std::pair<ParamID, double>>& points) {
    Changes ch;
    for (const auto& p : points)
        ch.add(p.first, {p.second});
    AudioBuf in(2, 64), out(2, 64);
    ProcessData d = processData(&in, &out, 64, &ch);
    t.proc()->process(d);
}

// Random host calls: controller writes, typed values, automation in a block beside the controller
// write (either first), empty blocks, text conversions that change nothing, the plug-in's poll.
inline void fuzzCalls(FuzzTarget& t, HostView& host, Rng& rng, int calls) {
    const int n = int(host.ids.size());
    for (int k = 0; k < calls; ++k) {
        const ParamID id = host.ids[size_t(rng.below(n))];
        const double v = rng.unit();
        switch (rng.below(6)) {
        case 0:
            host.set(id, v);
            break;
        case 1: { // typed: the value's text read back and set
            String128 text{};
            double typed = v;
            t.ctrl()->getParamStringByValue(id, v, text);
            if (t.ctrl()->getParamValueByString(id, text, typed) == kResultOk) host.set(id, typed);
            break;
        }
        case 2: { // automation: a block and the controller told, in either order
            const bool blockFirst = rng.below(2) == 0;
            if (!blockFirst) host.set(id, v);
            processBlock(t, {{id, v}});
            if (blockFirst) host.set(id, v);
            break;
        }
        case 3:
            processBlock(t, {});
            break;
        case 4: { // conversions only
            String128 text{};
            double back = 0;
            t.ctrl()->getParamStringByValue(id, v, text);
            t.ctrl()->getParamValueByString(id, text, back);
            t.ctrl()->getParamNormalized(id);
            break;
        }
        default:
            t.poll();
            break;
        }
    }
}

// Rounds of: random calls, save, other random calls, perhaps a new instance, restore; then the
// processor must hold the saved values, the controller the processor's, the host the controller's,
// and saving again must give the same bytes.
inline FuzzReport roundTrips(FuzzTarget& t, uint64_t seed, int rounds, int calls) {
    Rng rng(seed);
    HostView host;
    host.attach(t.ctrl());
    FuzzReport r;
    for (int round = 0; round < rounds; ++round) {
        const std::string at = "seed " + std::to_string(seed) + " round " + std::to_string(round);
        fuzzCalls(t, host, rng, calls);
        // What the host set last must be in the state: the processor holds it now.
        std::map<ParamID, double> before;
        for (ParamID id : host.ids) {
            before[id] = t.processorValue(id);
            const double want = t.expectFor(id, host.values[id]);
            if (std::fabs(before[id] - want) > 1e-6)
                r.note(r.saved, at + " id " + std::to_string(id) + ": processor " +
                                    std::to_string(before[id]) + " host set " +
                                    std::to_string(host.values[id]));
        }
        const std::vector<uint8_t> saved = saveState(t);
        fuzzCalls(t, host, rng, calls);
        if (rng.below(3) == 0) {
            t.renew();
            host.attach(t.ctrl());
        }
        Stream in(saved);
        t.comp()->setState(&in);
        if (rng.below(2) == 0) processBlock(t, {});
        if (rng.below(2) == 0) t.poll();
        for (ParamID id : host.ids) {
            const std::string what = at + " id " + std::to_string(id);
            const double p = t.processorValue(id), c = t.ctrl()->getParamNormalized(id);
            if (p != before[id])
                r.note(r.processor,
                       what + ": processor " + std::to_string(p) + " saved " + std::to_string(before[id]));
            if (c != p)
                r.note(r.controller,
                       what + ": controller " + std::to_string(c) + " processor " + std::to_string(p));
            if (host.values[id] != c)
                r.note(r.host, what + ": host " + std::to_string(host.values[id]) + " controller " +
                                   std::to_string(c));
        }
        if (saveState(t) != saved) r.note(r.bytes, at + ": saved again, other bytes");
    }
    return r;
}

} // namespace zbtest
