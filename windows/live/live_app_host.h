// The live application's side of the editor host: the embedded editor reaches the application's
// one DSP core through it. The visualisation counts only while the engine runs, so a stopped
// engine shows the editor's no-data state instead of a frozen block.
#pragma once

#include <vector>

#include "zb_editor_host.h"

class LiveHost : public ZBEditorHost {
  public:
    using RunningFn = bool (*)();
    using SaveFn = void (*)(const float* values, int count);
    // running: whether the engine runs; save: stores the 48 values as the last state.
    LiveHost(ZbcInstance* core, RunningFn running, SaveFn save)
        : core_(core), running_(running), save_(save) {}

    float getParam(int id) override;
    void beginEdit(int) override {}
    void setParam(int id, float value) override;
    void endEdit(int) override {}
    bool getBypass() override;
    void setBypass(bool on) override;
    bool getViz(ZbcViz* out) override;
    void markDirty() override {}
    void saveState() override;
    const char* statusText() override { return nullptr; }

  private:
    ZbcInstance* core_;
    RunningFn running_;
    SaveFn save_;
};

// The state a new core starts from: the last state when one was read (through the core's one
// state path), else "Quorvane Basic" unless the last state is switched off (then the defaults).
void liveApplyInitialState(ZbcInstance* core, const std::vector<float>* lastState, bool stateDisabled);
