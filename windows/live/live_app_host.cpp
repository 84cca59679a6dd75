/*
 * Passes the editor's reads and writes straight to the one core and supplies the values a new core
 * starts with. The host keeps no copy of a parameter, so the core's value is the one that counts.
 */
#include "live_app_host.h"

#include "factory_state.h"
#include "zbc_internal.h"

float LiveHost::getParam(int id) {
    return zbc_get_param(core_, unsigned(id));
}

void LiveHost::setParam(int id, float value) {
    zbc_set_param(core_, unsigned(id), value);
}

bool LiveHost::getBypass() {
    return zbc_get_bypass(core_) != 0;
}

void LiveHost::setBypass(bool on) {
    zbc_set_bypass(core_, on ? 1 : 0);
}

// Fills out even when it returns false, so the caller must go by the result. True needs a running
// engine, the expected block version and a counter other than 0; a missing running_ function
// counts as stopped.
bool LiveHost::getViz(ZbcViz* out) {
    if (!out) return false;
    zbc_get_viz(core_, out);
    return running_ && running_() && out->version == ZBC_VIZ_VERSION && out->counter != 0;
}

void LiveHost::saveState() {
    float values[ZBP_COUNT];
    for (unsigned id = 0; id < ZBP_COUNT; ++id)
        values[id] = zbc_get_param(core_, id);
    if (save_) save_(values, ZBP_COUNT);
}

// A last state that was read wins even when stateDisabled is set. An empty one counts as none, and
// with the flag set the core is then left as it is.
void liveApplyInitialState(ZbcInstance* core, const std::vector<float>* lastState, bool stateDisabled) {
    if (lastState && !lastState->empty()) {
        applyState(core, lastState->data(), long(lastState->size()));
    } else if (!stateDisabled) {
        for (const ZBParamPair& p : kZBQuorvaneBasic)
            zbc_set_param(core, unsigned(p.id), p.value);
    }
}
