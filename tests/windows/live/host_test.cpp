// The editor host of the live application on the real DSP core: edits reach the core, the
// visualisation counts only while the engine runs and after audio went through, the last state is
// the 48 current values, and a new core starts from the last state, "Quorvane Basic" or defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "live_app_host.h"
#include "zbc.h"
#include "zbc_internal.h"

namespace {

bool gRunning = false;
bool running() {
    return gRunning;
}
std::vector<float> gSaved;
void save(const float* v, int n) {
    gSaved.assign(v, v + n);
}

struct Core {
    ZbcInstance* c = zbc_create();
    ~Core() { zbc_destroy(c); }
};

void playSine(ZbcInstance* core, int frames) {
    std::vector<float> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        l[size_t(i)] = r[size_t(i)] = 0.5f * float(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
    float* ch[2] = {l.data(), r.data()};
    zbc_process(core, ch, 2, frames);
}

int firstMeter() {
    for (unsigned id = 0; id < ZBP_COUNT; ++id)
        if (isMeterParam(id)) return int(id);
    return -1;
}

} // namespace

TEST(LiveHost, EditsBypassAndSavedState) {
    Core core;
    LiveHost host(core.c, running, save);
    host.setParam(1, -20.0f);
    EXPECT_FLOAT_EQ(zbc_get_param(core.c, 1), -20.0f);
    host.setParam(1, -99.0f); // the core's value rule holds
    EXPECT_FLOAT_EQ(host.getParam(1), -30.0f);
    EXPECT_FALSE(host.getBypass());
    host.setBypass(true);
    EXPECT_NE(zbc_get_bypass(core.c), 0);
    EXPECT_TRUE(host.getBypass());
    host.setBypass(false);
    EXPECT_FALSE(host.getBypass());
    EXPECT_EQ(host.statusText(), nullptr);

    gSaved.clear();
    host.setParam(2, 9.0f);
    host.saveState();
    ASSERT_EQ(gSaved.size(), size_t(ZBP_COUNT));
    for (unsigned id = 0; id < ZBP_COUNT; ++id)
        EXPECT_EQ(gSaved[id], zbc_get_param(core.c, id)) << id;
    EXPECT_FLOAT_EQ(gSaved[2], 9.0f);
}

TEST(LiveHost, VisualisationOnlyWhileRunningAndAfterAudio) {
    Core core;
    ASSERT_EQ(zbc_prepare(core.c, 48000.0, 4096, 2), 0);
    LiveHost host(core.c, running, save);
    ZbcViz viz{};
    gRunning = true;
    EXPECT_FALSE(host.getViz(&viz)) << "nothing processed yet";
    EXPECT_FALSE(host.getViz(nullptr));
    for (int i = 0; i < 20; ++i)
        playSine(core.c, 480);
    EXPECT_TRUE(host.getViz(&viz));
    EXPECT_EQ(viz.version, ZBC_VIZ_VERSION);
    EXPECT_NE(viz.counter, 0u);
    EXPECT_GT(viz.inPeakDb, -10.0f); // a -6 dBFS sine went through
    // Stopped: the core still holds its last block, but the editor is told there is none.
    gRunning = false;
    EXPECT_FALSE(host.getViz(&viz));
    LiveHost noEngine(core.c, nullptr, nullptr);
    EXPECT_FALSE(noEngine.getViz(&viz));
    noEngine.saveState(); // without a store: nothing happens
}

TEST(LiveHost, InitialState) {
    const int meter = firstMeter();
    ASSERT_GE(meter, 0);
    {
        SCOPED_TRACE("no last state: Quorvane Basic");
        Core core;
        liveApplyInitialState(core.c, nullptr, false);
        EXPECT_FLOAT_EQ(zbc_get_param(core.c, 1), -13.5f);
        EXPECT_FLOAT_EQ(zbc_get_param(core.c, ZBP_RIDER_ATTACK), 0.8f);
    }
    {
        SCOPED_TRACE("switched off: the table defaults");
        Core core;
        const std::vector<float> empty;
        liveApplyInitialState(core.c, &empty, true);
        EXPECT_FLOAT_EQ(zbc_get_param(core.c, 1), -16.0f);
        EXPECT_FLOAT_EQ(zbc_get_param(core.c, ZBP_RIDER_ATTACK), 2.0f);
    }
    {
        SCOPED_TRACE("an old 45-value state: value rule, meters untouched, rider migrated");
        Core core;
        const float meterBefore = zbc_get_param(core.c, unsigned(meter));
        std::vector<float> state(45);
        for (unsigned id = 0; id < 45; ++id)
            state[id] = zbc_get_param(core.c, id);
        state[1] = -99.0f;
        state[ZBP_RIDER_SPEED_OLD] = 6.0f;
        state[size_t(meter)] = 123.0f;
        liveApplyInitialState(core.c, &state, false);
        EXPECT_FLOAT_EQ(zbc_get_param(core.c, 1), -30.0f);
        EXPECT_FLOAT_EQ(zbc_get_param(core.c, unsigned(meter)), meterBefore);
        EXPECT_FLOAT_EQ(zbc_get_param(core.c, ZBP_RIDER_ATTACK), 3.0f);
        EXPECT_FLOAT_EQ(zbc_get_param(core.c, ZBP_RIDER_RELEASE), 6.0f);
    }
}
