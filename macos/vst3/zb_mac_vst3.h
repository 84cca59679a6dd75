// The macOS VST3 effect class: a single-component effect that drives the Audio Unit compiled into
// the same bundle, registered in-process, through the AudioToolbox interface only. Host parameters
// and the unit's parameters are kept in step by a 0.1 s poll on the main run loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// First: the controller interface must be seen with its renamed state methods.
#include "zb_stereo_effect.h"

#include <AudioToolbox/AudioToolbox.h>
#include <CoreFoundation/CoreFoundation.h>

#include "pluginterfaces/base/funknown.h"
#include "public.sdk/source/vst/vstparameters.h"
#include "zb_mac_params.h"
#include "zb_vst3_log.h"
#include "zb_vst3_params.h" // kBypassParamId, value texts, chunk words

constexpr int kZBAuParams = 48;
constexpr char kStateMagic[8] = {'Z', 'B', 'V', 'M', 'V', 'S', 'T', '1'};

// The unit's component as this bundle registers it.
constexpr OSType kZBV3Subtype = 0x5A625633; // 'ZbV3'

// A unit parameter as hosts see it; its plain values are the normalised ones (the SDK parameter's
// own answer).
class ZBParam : public Steinberg::Vst::Parameter {
  public:
    ZBParam(const Steinberg::Vst::ParameterInfo& info, float min, float max, bool logDisplay,
            uint32_t auUnit);
    ~ZBParam() override;

    void toString(Steinberg::Vst::ParamValue normalized,
                  Steinberg::Vst::String128 string) const SMTG_OVERRIDE;
    bool fromString(const Steinberg::Vst::TChar* string,
                    Steinberg::Vst::ParamValue& normalized) const SMTG_OVERRIDE;

    OBJ_METHODS(ZBParam, Parameter)

    ZbAuRange range() const { return {min, max, logDisplay, auUnit}; }
    float min, max;
    bool logDisplay;
    uint32_t auUnit;
};

class ZBVelmora : public ZBStereoEffect {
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
    // Logged, then the shared rules.
    tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                          Steinberg::Vst::SpeakerArrangement* outputs,
                                          Steinberg::int32 numOuts) SMTG_OVERRIDE;
    tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) SMTG_OVERRIDE;
    tresult PLUGIN_API setProcessing(Steinberg::TBool state) SMTG_OVERRIDE;
    tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) SMTG_OVERRIDE;

    OBJ_METHODS(ZBVelmora, ZBStereoEffect)

    void buildParameters();
    void writeToAU(ParamID id, ParamValue normalized, bool host = false);
    void applyParamChanges(Steinberg::Vst::IParameterChanges* changes);
    // Brings the controller to the unit's values; answers how many controller values changed.
    int syncFromAU(bool notify);
    OSStatus configureAU(double rate);
    void dumpAU(const char* label);
    void shutDown();
    static OSStatus inputProc(void* ref, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts,
                              UInt32 bus, UInt32 frames, AudioBufferList* data);
    static void timerCB(CFRunLoopTimerRef timer, void* object);

    AudioUnit au = nullptr;
    Steinberg::int32 maxFrames = 4096;
    double sampleRate = 44100.0;
    int64_t samplePos = 0;
    const float* inL = nullptr;
    const float* inR = nullptr;
    std::atomic<bool> ready{false};
    std::vector<uint32_t> paramIds;
    ZBParam* paramById[kZBAuParams] = {};
    // Echo test. lastWritten: the plain value this class last wrote (NaN for none); writeSeq: odd
    // while a write of the id is between its record and the unit, bumped on either side, so a poll
    // that overlapped a write leaves the id for the next round. lastSeen belongs to the poll.
    std::atomic<float> lastWritten[kZBAuParams];
    std::atomic<uint32_t> writeSeq[kZBAuParams];
    float lastSeen[kZBAuParams];
    // The bypass the same way: the host's last write (-1 none), its sequence, the poll's last view.
    std::atomic<int32_t> bypassWritten{-1};
    std::atomic<uint32_t> bypassSeq{0};
    int32_t bypassSeen = 0;
    std::atomic<int> changeLogCount{0}, processCount{0};
    CFRunLoopTimerRef timer = nullptr;
    // Silence for a missing input channel and a sink for a missing output channel (maxFrames each).
    std::vector<float> zeros, sink;

    // Test hooks: called, when set, at the points of a write and a poll named below.
    enum HookPoint { kHookWriteRecorded = 1, kHookPollBeforeRead = 2, kHookPollAfterRead = 3 };
    void (*hook)(void* ctx, int point, uint32_t id) = nullptr;
    void* hookCtx = nullptr;
    // A poll on demand for tests that drive the poll themselves (the timer does the same).
    void (*pollNow)(ZBVelmora* self) = nullptr;

  private:
    Steinberg::int32 currentLatency() override;
    tresult prepareProcessing(double rate, Steinberg::int32 block) override;
    void restoreBypass(bool on) override;
    int syncController() override { return syncFromAU(false); }
    void logEvent(const ZbLogEvent& e);
    void flushLog();
};
