// The VST3 effect class: one DSP core behind a single-component effect. It feeds the core the
// host's stereo blocks, maps host parameters to core parameters, reports the core's latency, keeps
// the last state in the per-user settings and hosts the Windows editor (ZBEditorHost).
#pragma once

#include <vector>

// First: the controller interface must be seen with its renamed state methods.
#include "zb_stereo_effect.h"

#include "pluginterfaces/base/funknown.h"
#include "public.sdk/source/vst/vstparameters.h"
#include "zb_editor_host.h"
#include "zb_timer.h"
#include "zb_vst3_params.h"
#include "zbc.h"

// A core parameter as hosts see it: normalised values, the core's own texts. Its plain values are
// the normalised ones (the SDK parameter's own answer): the core's ranges stay private.
class ZBParam : public Steinberg::Vst::Parameter {
  public:
    ZBParam(const Steinberg::Vst::ParameterInfo& paramInfo, const ZbcParamInfo& record);
    ~ZBParam() override;

    void toString(Steinberg::Vst::ParamValue normalized,
                  Steinberg::Vst::String128 string) const SMTG_OVERRIDE;
    bool fromString(const Steinberg::Vst::TChar* string,
                    Steinberg::Vst::ParamValue& normalized) const SMTG_OVERRIDE;

    OBJ_METHODS(ZBParam, Parameter)

    ZbcParamInfo info; // copy of the core's record; its texts live as long as the process
};

class ZBVelmora : public ZBStereoEffect, public Steinberg::ITimerCallback, public ZBEditorHost {
  public:
    ZBVelmora();
    ~ZBVelmora() override;

    tresult PLUGIN_API initialize(Steinberg::FUnknown* context) SMTG_OVERRIDE;
    tresult PLUGIN_API terminate() SMTG_OVERRIDE;
    tresult PLUGIN_API setParamNormalized(ParamID tag, ParamValue value) SMTG_OVERRIDE;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) SMTG_OVERRIDE;
    tresult PLUGIN_API setActive(Steinberg::TBool state) SMTG_OVERRIDE;
    tresult PLUGIN_API setState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    tresult PLUGIN_API getState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) SMTG_OVERRIDE;

    // ITimerCallback: every 100 ms on the user-interface thread.
    void onTimer(Steinberg::Timer* timer) override;

    // ZBEditorHost
    float getParam(int id) override;
    void beginEdit(int id) override;
    void setParam(int id, float value) override;
    void endEdit(int id) override;
    bool getBypass() override;
    void setBypass(bool on) override;
    bool getViz(ZbcViz* out) override;
    void markDirty() override;
    void saveState() override;

    OBJ_METHODS(ZBVelmora, ZBStereoEffect)

    void buildParameters();
    // Host value (normalised) into the core; also runs on the audio thread.
    void writeToCore(ParamID id, ParamValue normalized);
    void loadInitialState();
    void applyValues(const float* values, size_t count);

    ZbcInstance* core = nullptr;
    double sampleRate = 44100.0;
    Steinberg::int32 maxBlock = 4096;
    bool prepared = true;
    bool stateDirty = false;
    Steinberg::Timer* timer = nullptr;
    std::vector<Steinberg::int32> exposedParamIds;

  private:
    Steinberg::int32 currentLatency() override;
    tresult prepareProcessing(double rate, Steinberg::int32 block) override;
    void restoreBypass(bool on) override;
    int syncController() override;
    // Timer, last-state save and core teardown, shared by terminate and the destructor.
    void shutDown();
    void saveValues();
    ZBParam* paramFor(int id) const;

    // Parameter objects by core id (null when not published), so the audio thread needs no lookup.
    ZBParam* paramById[ZBP_COUNT] = {};
};
