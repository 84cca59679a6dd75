// What both plug-ins' effect classes share over the single-component base: one stereo bus each way,
// 32-bit samples, blocks of 16 to 65536, the bypass parameter, the latency their engine reports
// (and its changes told to the host) and the one restart that follows a restored state. Each
// plug-in's engine answers through the hooks below; none of them runs on the audio thread.
#pragma once

// First: the controller interface must be seen with its renamed state methods.
#include "zb_single_component.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

// {5D3A71C2-8E4B-4F19-A6D2-0B573C9E14F8}: the one effect class of both plug-ins (their state chunks tell
// the platforms apart). The words give COM byte order on Windows and big-endian order elsewhere.
extern const Steinberg::FUID kProcessorUID;

class ZBStereoEffect : public Steinberg::Vst::SingleComponentEffect {
  public:
    using tresult = Steinberg::tresult;
    using ParamID = Steinberg::Vst::ParamID;
    using ParamValue = Steinberg::Vst::ParamValue;

    // The base's initialize, then the stereo input and output bus.
    tresult PLUGIN_API initialize(Steinberg::FUnknown* context) SMTG_OVERRIDE;
    tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                          Steinberg::Vst::SpeakerArrangement* outputs,
                                          Steinberg::int32 numOuts) SMTG_OVERRIDE;
    // The base's setup (32-bit samples only), the block clamped; then prepareProcessing.
    tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API getLatencySamples() SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API getTailSamples() SMTG_OVERRIDE;

    OBJ_METHODS(ZBStereoEffect, SingleComponentEffect)

    // The latency the host was last told of, in samples.
    Steinberg::int32 latencySamples = 0;

  protected:
    // The engine's latency now, in samples at the current rate; 0 for none or a wild figure.
    virtual Steinberg::int32 currentLatency() = 0;
    // The engine made ready for the host's rate and largest block (already clamped).
    virtual tresult prepareProcessing(double sampleRate, Steinberg::int32 maxBlock) = 0;
    // A restored bypass into the engine and the controller, without an edit.
    virtual void restoreBypass(bool on) = 0;
    // The controller takes the engine's values without telling the host; answers how many changed.
    virtual int syncController() = 0;

    // Reports a changed latency to the host (restartComponent with kLatencyChanged).
    void checkLatency();
    // After the engine took a restored state: its bypass, the controller in step, and the host told
    // of changed values and a new latency at once in one restart (edits during a restore would be
    // recorded as automation).
    void finishRestore(bool bypass);
    // The bypass parameter, published last, showing `on`.
    void addBypassParameter(bool on);
    // Base-class controller write: the host's value only, never into the engine.
    tresult setControllerValue(ParamID tag, ParamValue value) {
        return SingleComponentEffect::setParamNormalized(tag, value);
    }
    // All n bytes of a state chunk, or false.
    static bool readExactly(Steinberg::IBStream* stream, void* bytes, Steinberg::int32 n);
    // fn(id, value, points) for each queue's last value, which the plug-ins apply to the whole
    // block (on the audio thread).
    template <class Fn> static void forEachLastValue(Steinberg::Vst::IParameterChanges* changes, Fn&& fn) {
        if (!changes) return;
        const Steinberg::int32 queues = changes->getParameterCount();
        for (Steinberg::int32 i = 0; i < queues; ++i) {
            Steinberg::Vst::IParamValueQueue* q = changes->getParameterData(i);
            if (!q) continue;
            const Steinberg::int32 points = q->getPointCount();
            if (points < 1) continue;
            Steinberg::int32 offset = 0;
            ParamValue value = 0.0;
            if (q->getPoint(points - 1, offset, value) != Steinberg::kResultOk) continue;
            fn(q->getParameterId(), value, points);
        }
    }
};
