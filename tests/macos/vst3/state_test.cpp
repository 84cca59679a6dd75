// Restores and the host's view of the values: the controller must hold the unit's values after a
// state or a preset replaced them, the host must hear of every change, and random rounds of host
// calls, saves and restores must bring back exactly what was saved. Also the bypass value texts.
#include "vst3_module.h"

#include <memory>

#include "host_fuzz.h"

using namespace zbtest;

namespace {

const int gHome = (isolateHome("macvst3-state"), 0);

ZbAuRange rangeOf(const Plugin& p, ParamID id) {
    return p.self()->paramById[id]->range();
}

// The bundle's instance for the round trips; the poll runs only when the test calls it.
struct MacTarget : FuzzTarget {
    std::unique_ptr<Plugin> p;
    MacTarget() { renew(); }
    void renew() override {
        p.reset();
        p.reset(new Plugin);
        p->start(48000, 512);
    }
    IComponent* comp() override { return p->comp; }
    IAudioProcessor* proc() override { return p->proc; }
    IEditController* ctrl() override { return p->ctrl; }
    double processorValue(ParamID id) override {
        if (id == ParamID(kBypassParamId)) return p->unitBypass() ? 1.0 : 0.0;
        return zbMacNormalize(rangeOf(*p, id), p->unitValue(id));
    }
    double expectFor(ParamID id, double v) override {
        if (id == ParamID(kBypassParamId)) return v >= 0.5 ? 1.0 : 0.0;
        const ZbAuRange r = rangeOf(*p, id);
        return zbMacNormalize(r, float(zbMacPlain(r, v)));
    }
    void poll() override { p->self()->pollNow(p->self()); }
};

std::string str(const char16* s) {
    std::string r;
    for (; *s; ++s)
        r.push_back(*s < 128 ? char(*s) : '?');
    return r;
}

} // namespace

// The host sets every parameter elsewhere, then restores a state that holds what the poll saw last:
// the unit takes the state, and the controller and the host must follow it.
TEST(MacVst3Restore, AHostWriteThenARestoreOfTheValuesThePollSawReachesControllerAndHost) {
    MacTarget t;
    HostView host;
    host.attach(t.ctrl());
    t.poll();
    const std::vector<uint8_t> saved = saveState(t);
    for (ParamID id : host.ids)
        host.set(id, t.processorValue(id) < 0.5 ? 0.9 : 0.1);
    Stream in(saved);
    ASSERT_EQ(t.comp()->setState(&in), kResultOk);
    ASSERT_FALSE(host.restarts.empty());
    EXPECT_TRUE(host.restarts.back() & kParamValuesChanged);
    t.poll();
    t.poll();
    int controller = 0, hostView = 0;
    for (ParamID id : host.ids) {
        const double u = t.processorValue(id), c = t.ctrl()->getParamNormalized(id);
        controller += c != u;
        hostView += host.values[id] != c;
    }
    EXPECT_EQ(controller, 0) << "controller values unlike the unit's after the restore";
    EXPECT_EQ(hostView, 0) << "host values unlike the controller's after the restore";
    EXPECT_EQ(host.edits, 0); // a restore is no automation
    EXPECT_EQ(saveState(t), saved);
}

// The unit's own editor loads values (its class info, as its preset menu does) after host writes:
// the poll sends every changed value to the host, and only those.
TEST(MacVst3Restore, ValuesLoadedInsideTheUnitAfterHostWritesReachTheHostByThePoll) {
    MacTarget t;
    HostView host;
    host.attach(t.ctrl());
    t.poll();
    CFPropertyListRef info = nullptr;
    UInt32 size = sizeof info;
    ASSERT_EQ(AudioUnitGetProperty(t.p->unit(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                   &info, &size),
              noErr);
    const std::vector<ParamID> moved = {44, 10, 17, 31, 39};
    for (ParamID id : moved)
        host.set(id, t.processorValue(id) < 0.5 ? 0.85 : 0.15);
    ASSERT_EQ(AudioUnitSetProperty(t.p->unit(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                   &info, sizeof info),
              noErr);
    CFRelease(info);
    t.poll();
    EXPECT_EQ(host.edits, int(moved.size()));
    for (ParamID id : host.ids) {
        EXPECT_EQ(t.ctrl()->getParamNormalized(id), t.processorValue(id)) << id;
        EXPECT_EQ(host.values[id], t.ctrl()->getParamNormalized(id)) << id;
    }
    t.poll();
    EXPECT_EQ(host.edits, int(moved.size()));
}

// Random host calls in random order, saves and restores (some into a new instance), seeds 1 to 4.
TEST(MacVst3Restore, RandomRoundTripsBringBackExactlyWhatWasSaved) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        MacTarget t;
        const FuzzReport r = roundTrips(t, seed, 100, 60);
        EXPECT_EQ(r.total(), 0) << "seed " << seed << ": processor " << r.processor << ", controller "
                                << r.controller << ", host " << r.host << ", bytes " << r.bytes << ", saved "
                                << r.saved << "; first: " << r.first;
    }
}

// The bypass text follows the switch: bypassed from one half up.
TEST(MacVst3Params, BypassTextFollowsWhatThePluginActsOn) {
    Plugin p;
    ASSERT_EQ(p.start(48000, 512), kResultOk);
    const struct {
        double n;
        const char* text;
    } cases[] = {{0.0, "Off"}, {0.49, "Off"}, {0.5, "On"}, {0.51, "On"}, {1.0, "On"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        String128 text{};
        ASSERT_EQ(p.ctrl->getParamStringByValue(kBypassParamId, c.n, text), kResultOk);
        EXPECT_EQ(str(text), c.text);
        p.ctrl->setParamNormalized(kBypassParamId, c.n);
        EXPECT_EQ(p.unitBypass(), std::string(c.text) == "On");
        ParamValue back = -1;
        ASSERT_EQ(p.ctrl->getParamValueByString(kBypassParamId, text, back), kResultOk);
        EXPECT_EQ(back >= 0.5, std::string(c.text) == "On");
    }
}
