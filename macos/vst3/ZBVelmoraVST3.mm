// The macOS VST3 plug-in: module entry points, the effect class over the in-process Audio Unit,
// the parameter poll and the editor view that shows the unit's Cocoa view. Manual retain/release.
#include "zb_mac_vst3.h"

#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ustring.h"
#include "public.sdk/source/common/pluginview.h"
#include "zb_au.h"
#include "zb_vst3_params.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

// ---------------------------------------------------------------------------------------------------
// Process-wide: the in-process registration of the unit and the debug log.

namespace {

AudioComponent gComponent = nullptr;
dispatch_once_t gComponentOnce;

AudioComponent zbComponent() {
    dispatch_once_f(&gComponentOnce, nullptr, [](void*) {
        AudioComponentDescription d{};
        d.componentType = kZBType;
        d.componentSubType = kZBV3Subtype;
        d.componentManufacturer = kZBManufacturer;
        CFStringRef name =
            CFStringCreateWithCString(nullptr, "Quorvane: ZBVELMORA (VST3)", kCFStringEncodingUTF8);
        gComponent = AudioComponentRegister(&d, name, 0x10005, VelmoraFactory);
        if (name) CFRelease(name);
    });
    return gComponent;
}

FILE* gLog = nullptr;
std::atomic<bool> gLogActive{false};
dispatch_once_t gLogOnce;
ZbLogQueue<256> gLogQueue; // every instance's audio thread pushes
std::mutex gLogDrain;      // the reader's side: each instance's poll and shutdown drain

FILE* zbLog() {
    dispatch_once_f(&gLogOnce, nullptr, [](void*) {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return;
        const std::string dir = std::string(home) + "/Library/Logs/";
        FILE* marker = std::fopen((dir + "ZBVELMORA-VST3.debug").c_str(), "rb");
        if (!marker) return;
        std::fclose(marker);
        gLog = std::fopen((dir + "ZBVELMORA-VST3.log").c_str(), "a");
        gLogActive.store(gLog != nullptr, std::memory_order_release);
    });
    return gLog;
}

void logLineAt(double time, const char* msg) {
    FILE* f = zbLog();
    if (!f) return;
    std::fprintf(f, "%.3f %s\n", time, msg);
    std::fflush(f);
}

__attribute__((format(printf, 1, 2))) void logf(const char* fmt, ...) {
    if (!zbLog()) return;
    char msg[2400];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    logLineAt(CFAbsoluteTimeGetCurrent(), msg);
}

// Writes what the audio thread queued, in order, with the times the events happened.
void drainLog() {
    if (!gLogActive.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> reader(gLogDrain);
    ZbLogEvent e;
    char msg[256];
    while (gLogQueue.pop(e)) {
        zbFormatLogEvent(e, msg, sizeof msg);
        logLineAt(e.time, msg);
    }
    if (const uint32_t lost = gLogQueue.takeDropped()) logf("log: %u audio-thread records dropped", lost);
}

inline void runHook(ZBVelmora* self, int point, uint32_t id) {
    if (self->hook) self->hook(self->hookCtx, point, id);
}

constexpr float kNaN = __builtin_nanf("");

} // namespace

// ---------------------------------------------------------------------------------------------------
// ZBParam

ZBParam::ZBParam(const ParameterInfo& pi, float mn, float mx, bool lg, uint32_t unit)
    : Parameter(pi), min(mn), max(mx), logDisplay(lg), auUnit(unit) {}

ZBParam::~ZBParam() {}

void ZBParam::toString(ParamValue normalized, String128 string) const {
    char text[64];
    zbValueText(int32_t(Parameter::info.id), zbMacRecord(range()), normalized, text);
    utf8ToString128(text, string);
}

bool ZBParam::fromString(const TChar* string, ParamValue& normalized) const {
    return zbMacParseValueText(int32_t(Parameter::info.id), range(), string, normalized);
}

// ---------------------------------------------------------------------------------------------------
// The editor view: the unit's own Cocoa view inside the host's NSView.

// What the unit's view factory answers (its Cocoa-UI protocol).
@protocol ZBUnitViewFactory <NSObject>
- (NSView*)uiViewForAudioUnit:(AudioUnit)unit withSize:(NSSize)size;
@end

namespace {

// The unit's view, retained, or nil when it cannot be built: GNUstep throws without an application
// object (a Linux host that is no Cocoa program), and no exception may leave a host's call.
NSView* buildUnitView(AudioUnit unit) {
    NSView* view = nil;
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    @try {
        Class cls = NSClassFromString(@"VMZBV3ViewFactory");
        id<ZBUnitViewFactory> factory = cls ? [[[cls alloc] init] autorelease] : nil;
        if ([(id)factory respondsToSelector:@selector(uiViewForAudioUnit:withSize:)])
            view = [[factory uiViewForAudioUnit:unit withSize:NSMakeSize(0, 0)] retain];
    } @catch (id e) {
        logf("editor not built: %s", [e isKindOfClass:[NSException class]] ? [[e reason] UTF8String] : "?");
        [view release];
        view = nil;
    }
    [pool release];
    return view;
}

class ZBEditor : public CPluginView {
  public:
    // Takes over the retained view.
    explicit ZBEditor(NSView* v) : view(v) {
        const NSRect f = [view frame];
        rect = ViewRect(0, 0, int32(f.size.width), int32(f.size.height));
    }
    ~ZBEditor() override {
        @try {
            [view removeFromSuperview];
        } @catch (id e) {
            logf("editor: exception when closed");
        }
        [view release];
    }
    // The base class takes any parent: one of another platform type would be messaged as a view.
    tresult PLUGIN_API attached(void* parent, FIDString type) override {
        if (isPlatformTypeSupported(type) != kResultTrue || !parent) return kResultFalse;
        systemWindow = parent;
        @try {
            [view setFrameOrigin:NSMakePoint(0, 0)];
            [(NSView*)parent addSubview:view];
        } @catch (id e) {
            logf("editor: exception when attached");
            systemWindow = nullptr;
            return kResultFalse;
        }
        return kResultOk;
    }
    void removedFromParent() override {
        @try {
            [view removeFromSuperview];
        } @catch (id e) {
            logf("editor: exception when removed");
        }
    }
    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override {
        return (type && std::strcmp(type, kPlatformTypeNSView) == 0) ? kResultTrue : kResultFalse;
    }
    tresult PLUGIN_API canResize() override { return kResultFalse; }
    tresult PLUGIN_API checkSizeConstraint(ViewRect* r) override {
        if (r) *r = rect;
        return kResultOk;
    }

  private:
    NSView* view = nil;
};

} // namespace

// ---------------------------------------------------------------------------------------------------
// Life cycle

ZBVelmora::ZBVelmora() {
    for (int i = 0; i < kZBAuParams; ++i) {
        lastWritten[i].store(kNaN);
        writeSeq[i].store(0);
        lastSeen[i] = kNaN;
    }
    pollNow = [](ZBVelmora* self) { self->syncFromAU(true); };
}

ZBVelmora::~ZBVelmora() {
    shutDown();
}

void ZBVelmora::shutDown() {
    if (timer) {
        CFRunLoopTimerInvalidate(timer);
        CFRelease(timer);
        timer = nullptr;
    }
    drainLog();
    if (au) {
        ready.store(false);
        AudioUnit u = au;
        au = nullptr;
        AudioUnitUninitialize(u);
        AudioComponentInstanceDispose(u); // saves the last state when the editor marked it changed
    }
}

tresult PLUGIN_API ZBVelmora::initialize(FUnknown* context) {
    const tresult r = ZBStereoEffect::initialize(context);
    if (r != kResultOk) return r;

    AudioComponent comp = zbComponent();
    AudioComponentInstance inst = nullptr;
    if (!comp || AudioComponentInstanceNew(comp, &inst) != noErr || !inst) {
        au = nullptr;
        return kResultFalse;
    }
    au = inst;
    UInt32 frames = UInt32(maxFrames);
    AudioUnitSetProperty(au, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                         sizeof frames);
    AURenderCallbackStruct cb{inputProc, this};
    AudioUnitSetProperty(au, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb, sizeof cb);
    configureAU(44100.0);
    buildParameters();
    dumpAU("initialize");

    CFRunLoopTimerContext ctx{0, this, nullptr, nullptr, nullptr};
    timer = CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + 0.1, 0.1, 0, 0, timerCB, &ctx);
    if (timer) CFRunLoopAddTimer(CFRunLoopGetMain(), timer, kCFRunLoopCommonModes);
    return kResultOk;
}

tresult PLUGIN_API ZBVelmora::terminate() {
    logf("terminate");
    shutDown();
    const tresult r = ZBStereoEffect::terminate(); // releases the parameter objects
    for (auto& p : paramById)
        p = nullptr;
    return r;
}

OSStatus ZBVelmora::configureAU(double rate) {
    ready.store(false);
    sampleRate = rate;
    AudioUnitUninitialize(au);
    UInt32 frames = UInt32(maxFrames);
    AudioUnitSetProperty(au, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                         sizeof frames);
    // Buffers for missing host channels, sized before any render at this size.
    zeros.assign(size_t(maxFrames), 0.0f);
    sink.assign(size_t(maxFrames), 0.0f);
    const OSStatus st = zbAuInitializeStereo(au, rate);
    ready.store(st == noErr);
    latencySamples = currentLatency();
    return st;
}

Steinberg::int32 ZBVelmora::currentLatency() {
    if (!au) return 0;
    Float64 secs = 0;
    UInt32 size = sizeof secs;
    if (AudioUnitGetProperty(au, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &secs, &size) !=
        noErr)
        return 0;
    const double samples = secs * sampleRate;
    if (!(samples >= 0.0 && samples < 1e9)) return 0;
    return int32(std::lround(samples));
}

// ---------------------------------------------------------------------------------------------------
// Processing

tresult PLUGIN_API ZBVelmora::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                 SpeakerArrangement* outputs, int32 numOuts) {
    logf("setBusArrangements nIn=%d nOut=%d in0=%llx out0=%llx", numIns, numOuts,
         (unsigned long long)(numIns > 0 && inputs ? inputs[0] : 0),
         (unsigned long long)(numOuts > 0 && outputs ? outputs[0] : 0));
    return ZBStereoEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
}

tresult PLUGIN_API ZBVelmora::setupProcessing(ProcessSetup& setup) {
    logf("setupProcessing sr=%.0f max=%d size=%d", setup.sampleRate, setup.maxSamplesPerBlock,
         setup.symbolicSampleSize);
    return ZBStereoEffect::setupProcessing(setup);
}

tresult ZBVelmora::prepareProcessing(double rate, int32 block) {
    if (!au) return kResultOk;
    maxFrames = block;
    return configureAU(rate) == noErr ? kResultOk : kResultFalse;
}

tresult PLUGIN_API ZBVelmora::setProcessing(TBool state) {
    logf("setProcessing %d", int(state));
    return kResultOk;
}

tresult PLUGIN_API ZBVelmora::setActive(TBool state) {
    logf("setActive %d", int(state));
    if (state && au) AudioUnitReset(au, kAudioUnitScope_Global, 0);
    samplePos = 0;
    return kResultOk;
}

void ZBVelmora::logEvent(const ZbLogEvent& e) {
    gLogQueue.push(e);
}

void ZBVelmora::applyParamChanges(IParameterChanges* changes) {
    forEachLastValue(changes, [this](ParamID id, ParamValue value, int32 points) {
        if (gLogActive.load(std::memory_order_relaxed) && changeLogCount.fetch_add(1) < 400) {
            ZbLogEvent e;
            e.time = CFAbsoluteTimeGetCurrent();
            e.kind = ZbLogEvent::Change;
            e.a[0] = int32_t(id);
            e.a[1] = points;
            e.value = value;
            logEvent(e);
        }
        writeToAU(id, value);
    });
}

tresult PLUGIN_API ZBVelmora::process(ProcessData& data) {
    const int call = processCount.fetch_add(1);
    if (call % 5000 == 0 && gLogActive.load(std::memory_order_relaxed)) {
        ZbLogEvent e;
        e.time = CFAbsoluteTimeGetCurrent();
        e.kind = ZbLogEvent::Process;
        e.a[0] = call;
        e.a[1] = data.numSamples;
        e.a[2] = data.numInputs;
        e.a[3] = data.numOutputs;
        e.a[4] = (data.numInputs > 0 && data.inputs) ? data.inputs[0].numChannels : -1;
        e.a[5] = (data.numOutputs > 0 && data.outputs) ? data.outputs[0].numChannels : -1;
        e.a[6] = ready.load() ? 1 : 0;
        logEvent(e);
    }
    applyParamChanges(data.inputParameterChanges);

    const int32 n = data.numSamples;
    const bool render = n > 0 && au && ready.load(std::memory_order_acquire) && data.numInputs >= 1 &&
                        data.numOutputs >= 1 && data.inputs && data.outputs &&
                        data.inputs[0].numChannels >= 2 && data.outputs[0].numChannels >= 2;
    if (!render) {
        // Nothing rendered: whatever the outputs held must not play again.
        if (n > 0 && data.outputs && data.outputs[0].channelBuffers32 != nullptr) {
            for (int32 b = 0; b < data.numOutputs; ++b) {
                AudioBusBuffers& out = data.outputs[b];
                if (!out.channelBuffers32) continue;
                for (int32 c = 0; c < out.numChannels; ++c)
                    if (float* p = out.channelBuffers32[c]) std::memset(p, 0, size_t(n) * sizeof(float));
                out.silenceFlags = out.numChannels >= 64 ? ~uint64(0) : ((uint64(1) << out.numChannels) - 1);
            }
        }
        return kResultOk;
    }

    AudioBusBuffers& in = data.inputs[0];
    AudioBusBuffers& out = data.outputs[0];
    float* const* inCh = in.channelBuffers32;
    float* const* outCh = out.channelBuffers32;
    for (int32 c = 0; c < n;) {
        const int32 chunk = (n - c) < maxFrames ? (n - c) : maxFrames;
        const float* l = inCh ? inCh[0] : nullptr;
        const float* r = inCh ? inCh[1] : nullptr;
        inL = l ? l + c : zeros.data();
        inR = r ? r + c : zeros.data();
        float* ol = outCh ? outCh[0] : nullptr;
        float* orr = outCh ? outCh[1] : nullptr;
        struct {
            AudioBufferList list;
            AudioBuffer second;
        } bl;
        bl.list.mNumberBuffers = 2;
        AudioBuffer* bufs = bl.list.mBuffers;
        bufs[0].mNumberChannels = 1;
        bufs[0].mDataByteSize = UInt32(chunk) * 4;
        bufs[0].mData = ol ? ol + c : sink.data();
        bufs[1].mNumberChannels = 1;
        bufs[1].mDataByteSize = UInt32(chunk) * 4;
        bufs[1].mData = orr ? orr + c : sink.data();
        AudioTimeStamp ts{};
        ts.mSampleTime = Float64(samplePos);
        ts.mFlags = kAudioTimeStampSampleTimeValid;
        AudioUnitRenderActionFlags flags = 0;
        const OSStatus st = AudioUnitRender(au, &flags, &ts, 0, UInt32(chunk), &bl.list);
        for (int k = 0; k < 2; ++k) {
            float* host = k == 0 ? ol : orr;
            if (!host) continue;
            if (st != noErr)
                std::memset(host + c, 0, size_t(chunk) * sizeof(float));
            else if (bufs[k].mData && bufs[k].mData != host + c)
                std::memcpy(host + c, bufs[k].mData, size_t(chunk) * sizeof(float));
        }
        samplePos += chunk;
        c += chunk;
    }
    if (outCh)
        for (int32 c = 2; c < out.numChannels; ++c)
            if (float* p = outCh[c]) std::memset(p, 0, size_t(n) * sizeof(float));
    out.silenceFlags = 0;
    return kResultOk;
}

OSStatus ZBVelmora::inputProc(void* ref, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                              UInt32 frames, AudioBufferList* data) {
    auto* self = static_cast<ZBVelmora*>(ref);
    if (!data) return noErr;
    for (UInt32 b = 0; b < data->mNumberBuffers && b < 2; ++b) {
        const float* src = b == 0 ? self->inL : self->inR;
        AudioBuffer& buf = data->mBuffers[b];
        if (!buf.mData)
            buf.mData = const_cast<float*>(src);
        else if (buf.mData != src)
            std::memcpy(buf.mData, src, size_t(frames) * sizeof(float));
    }
    return noErr;
}

// ---------------------------------------------------------------------------------------------------
// Parameters and their synchronisation

void ZBVelmora::buildParameters() {
    paramIds.clear();
    for (auto& p : paramById)
        p = nullptr;
    std::vector<AudioUnitParameterID> list;
    UInt32 size = 0;
    Boolean writable = false;
    if (AudioUnitGetPropertyInfo(au, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size,
                                 &writable) == noErr &&
        size >= sizeof(AudioUnitParameterID)) {
        list.resize(size / sizeof(AudioUnitParameterID));
        if (AudioUnitGetProperty(au, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, list.data(),
                                 &size) != noErr)
            list.clear();
        else
            list.resize(size / sizeof(AudioUnitParameterID));
    }
    for (AudioUnitParameterID front : {29u, 44u}) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == front) {
                list.erase(list.begin() + long(i));
                list.insert(list.begin(), front);
                break;
            }
    }
    for (AudioUnitParameterID id : list) {
        if (id > 47) continue;
        AudioUnitParameterInfo ai{};
        UInt32 isz = sizeof ai;
        if (AudioUnitGetProperty(au, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &ai,
                                 &isz) != noErr)
            continue;
        const bool meter = (ai.flags & kAudioUnitParameterFlag_MeterReadOnly) != 0;
        char title[256] = "", unitName[256] = "";
        if ((ai.flags & kAudioUnitParameterFlag_HasCFNameString) && ai.cfNameString)
            CFStringGetCString(ai.cfNameString, title, sizeof title, kCFStringEncodingUTF8);
        else
            std::snprintf(title, sizeof title, "%.*s", int(sizeof ai.name), ai.name);
        if (ai.unit == 26 && ai.unitName)
            CFStringGetCString(ai.unitName, unitName, sizeof unitName, kCFStringEncodingUTF8);
        if (ai.flags & kAudioUnitParameterFlag_CFNameRelease) {
            if (ai.cfNameString) CFRelease(ai.cfNameString);
            if (ai.unitName) CFRelease(ai.unitName);
        }
        if (meter) continue;
        ParameterInfo pi{};
        pi.id = id;
        utf8ToString128(title, pi.title);
        char shortName[sizeof ai.name + 1];
        std::snprintf(shortName, sizeof shortName, "%.*s", int(sizeof ai.name), ai.name);
        utf8ToString128(shortName, pi.shortTitle);
        const bool lg = (ai.flags & kAudioUnitParameterFlag_DisplayLogarithmic) != 0;
        const ZbAuRange range{ai.minValue, ai.maxValue, lg, ai.unit};
        ZbcParamInfo rec = zbMacRecord(range);
        rec.unitName = ai.unit == 26 && ai.unitName ? unitName : nullptr;
        utf8ToString128(zbUnitText(rec), pi.units);
        pi.stepCount = zbStepCount(rec);
        pi.defaultNormalizedValue = zbMacNormalize(range, ai.defaultValue);
        pi.unitId = kRootUnitId;
        pi.flags = ParameterInfo::kCanAutomate;
        auto* p = new ZBParam(pi, ai.minValue, ai.maxValue, lg, ai.unit);
        AudioUnitParameterValue v = ai.defaultValue;
        if (AudioUnitGetParameter(au, id, kAudioUnitScope_Global, 0, &v) != noErr) v = ai.defaultValue;
        p->setNormalized(zbMacNormalize(range, v));
        parameters.addParameter(p); // the container owns it
        paramById[id] = p;
        paramIds.push_back(id);
    }
    for (int i = 0; i < kZBAuParams; ++i) {
        lastWritten[i].store(kNaN, std::memory_order_relaxed);
        lastSeen[i] = kNaN;
    }
    syncFromAU(false);
    UInt32 b = 0, bsz = sizeof b;
    if (AudioUnitGetProperty(au, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &b, &bsz) !=
        noErr)
        b = 0;
    bypassSeen = b ? 1 : 0;
    bypassWritten.store(-1);
    addBypassParameter(b != 0);
}

tresult PLUGIN_API ZBVelmora::setParamNormalized(ParamID tag, ParamValue value) {
    logf("setParamNormalized id=%u v=%.4f", unsigned(tag), value);
    if (!getParameterObject(tag)) return kResultFalse;
    writeToAU(tag, value, true);
    return kResultOk;
}

// host: the controller's value is set too, inside the write's odd sequence, so a poll never sees
// the host's controller value beside the unit's old one.
void ZBVelmora::writeToAU(ParamID id, ParamValue n, bool host) {
    if (!au) {
        if (host) setControllerValue(id, n);
        return;
    }
    if (id == kBypassParamId) {
        const UInt32 on = n >= 0.5 ? 1 : 0;
        // The host's write is recorded before the unit changes, inside an odd sequence.
        bypassSeq.fetch_add(1, std::memory_order_acq_rel);
        bypassWritten.store(int32_t(on), std::memory_order_release);
        if (host) setControllerValue(id, n);
        runHook(this, kHookWriteRecorded, id);
        AudioUnitSetProperty(au, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on, sizeof on);
        bypassSeq.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    if (id > 47 || !paramById[id]) {
        if (host) setControllerValue(id, n);
        return;
    }
    const float plain = float(zbMacPlain(paramById[id]->range(), n));
    writeSeq[id].fetch_add(1, std::memory_order_acq_rel);
    lastWritten[id].store(plain, std::memory_order_release);
    if (host) setControllerValue(id, n);
    runHook(this, kHookWriteRecorded, id);
    AudioUnitSetParameter(au, id, kAudioUnitScope_Global, 0, plain, 0);
    writeSeq[id].fetch_add(1, std::memory_order_acq_rel);
}

int ZBVelmora::syncFromAU(bool notify) {
    if (!au) return 0;
    drainLog();
    int changed = 0;
    for (uint32_t id : paramIds) {
        ZBParam* p = paramById[id];
        if (!p) continue;
        runHook(this, kHookPollBeforeRead, id);
        const uint32_t s1 = writeSeq[id].load(std::memory_order_acquire);
        AudioUnitParameterValue v = 0;
        if (AudioUnitGetParameter(au, id, kAudioUnitScope_Global, 0, &v) != noErr) continue;
        const double shown = p->getNormalized();
        runHook(this, kHookPollAfterRead, id);
        // A write that overlapped the read: its record and the unit may disagree; next round.
        if ((s1 & 1) || writeSeq[id].load(std::memory_order_acquire) != s1) continue;
        const double n = zbMacNormalize(p->range(), v);
        // The controller is compared too: a host write followed by a restore or preset of the value
        // the poll saw last leaves the unit equal to lastSeen but the controller elsewhere.
        if (v == lastSeen[id] && shown == n) continue;
        lastSeen[id] = v;
        if (shown != n) ++changed;
        float lw = lastWritten[id].load(std::memory_order_acquire);
        const bool echo =
            !std::isnan(lw) && std::fabs(double(lw) - v) <= std::fmax(std::fabs(double(v)), 1.0) * 1e-6;
        if (echo || !notify || !componentHandler) {
            setControllerValue(id, n);
            continue;
        }
        componentHandler->beginEdit(id);
        setControllerValue(id, n);
        logf("performEdit id=%u n=%.4f (aus Oberflaeche)", unsigned(id), n);
        componentHandler->performEdit(id, n);
        componentHandler->endEdit(id);
        // Only over the value the echo test read: a newer host write stays the newer one.
        lastWritten[id].compare_exchange_strong(lw, v, std::memory_order_acq_rel);
    }

    runHook(this, kHookPollBeforeRead, kBypassParamId);
    const uint32_t s1 = bypassSeq.load(std::memory_order_acquire);
    UInt32 b = 0, bsz = sizeof b;
    if (AudioUnitGetProperty(au, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &b, &bsz) !=
        noErr)
        b = 0;
    runHook(this, kHookPollAfterRead, kBypassParamId);
    if ((s1 & 1) || bypassSeq.load(std::memory_order_acquire) != s1) return changed;
    const int32_t on = b ? 1 : 0;
    if (on == bypassSeen) return changed;
    bypassSeen = on;
    setControllerValue(kBypassParamId, on ? 1.0 : 0.0);
    ++changed;
    int32_t host = bypassWritten.load(std::memory_order_acquire);
    if (host == on || !notify || !componentHandler) return changed;
    componentHandler->beginEdit(kBypassParamId);
    logf("performEdit id=%u n=%.4f (aus Oberflaeche)", unsigned(kBypassParamId), on ? 1.0 : 0.0);
    componentHandler->performEdit(kBypassParamId, on ? 1.0 : 0.0);
    componentHandler->endEdit(kBypassParamId);
    bypassWritten.compare_exchange_strong(host, on, std::memory_order_acq_rel);
    return changed;
}

void ZBVelmora::restoreBypass(bool on) {
    if (!au) return;
    const UInt32 v = on ? 1 : 0;
    AudioUnitSetProperty(au, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &v, sizeof v);
    bypassSeen = on ? 1 : 0;
    bypassWritten.store(on ? 1 : 0, std::memory_order_release);
    setControllerValue(kBypassParamId, on ? 1.0 : 0.0);
}

void ZBVelmora::timerCB(CFRunLoopTimerRef, void* object) {
    auto* self = static_cast<ZBVelmora*>(object);
    self->syncFromAU(true);
    self->checkLatency();
}

void ZBVelmora::dumpAU(const char* label) {
    if (!zbLog() || !au) return;
    std::string text = std::string("AU ") + label + ": ";
    for (uint32_t id : paramIds) {
        if (text.size() > 2016) break;
        AudioUnitParameterValue v = 0;
        AudioUnitGetParameter(au, id, kAudioUnitScope_Global, 0, &v);
        char item[64];
        std::snprintf(item, sizeof item, "%u=%.2f ", unsigned(id), double(v));
        text += item;
    }
    logf("%s", text.c_str());
}

IPlugView* PLUGIN_API ZBVelmora::createView(FIDString name) {
    logf("createView %s", name ? name : "(null)");
    dumpAU("createView");
    if (!name || std::strcmp(name, ViewType::kEditor) != 0 || !au) return nullptr;
    NSView* view = buildUnitView(au);
    return view ? new ZBEditor(view) : nullptr;
}

// ---------------------------------------------------------------------------------------------------
// State: "ZBVMVST1", bypass, length, the unit's class info as a binary property list.

tresult PLUGIN_API ZBVelmora::getState(IBStream* stream) {
    logf("getState");
    if (!stream || !au) return kResultFalse;
    CFPropertyListRef info = nullptr;
    UInt32 size = sizeof info;
    if (AudioUnitGetProperty(au, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &info, &size) !=
            noErr ||
        !info)
        return kResultFalse;
    CFDataRef data = CFPropertyListCreateData(nullptr, info, kCFPropertyListBinaryFormat_v1_0, 0, nullptr);
    CFRelease(info);
    if (!data) return kResultFalse;
    UInt32 b = 0, bsz = sizeof b;
    if (AudioUnitGetProperty(au, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &b, &bsz) !=
        noErr)
        b = 0;
    uint8_t head[16];
    std::memcpy(head, kStateMagic, 8);
    zbPutU32(head + 8, b ? 1 : 0);
    zbPutU32(head + 12, uint32_t(CFDataGetLength(data)));
    int32 written = 0;
    tresult r = stream->write(head, 8, &written);
    if (r == kResultOk) r = stream->write(head + 8, 4, &written);
    if (r == kResultOk) r = stream->write(head + 12, 4, &written);
    if (r == kResultOk)
        r = stream->write(const_cast<UInt8*>(CFDataGetBytePtr(data)), int32(CFDataGetLength(data)), &written);
    CFRelease(data);
    return r;
}

tresult PLUGIN_API ZBVelmora::setState(IBStream* stream) {
    logf("setState");
    if (!stream || !au) return kResultFalse;
    uint8_t head[16];
    if (!readExactly(stream, head, 8) || std::memcmp(head, kStateMagic, 8) != 0) return kResultFalse;
    if (!readExactly(stream, head + 8, 4) || !readExactly(stream, head + 12, 4)) return kResultFalse;
    const uint32_t bypass = zbGetU32(head + 8);
    const uint32_t len = zbGetU32(head + 12);
    if (len < 1 || len > 1048576) return kResultFalse;
    std::vector<uint8_t> bytes(len);
    if (!readExactly(stream, bytes.data(), int32(len))) return kResultFalse;
    CFDataRef data = CFDataCreate(nullptr, bytes.data(), CFIndex(len));
    if (!data) return kResultFalse;
    CFPropertyListRef plist =
        CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
    CFRelease(data);
    if (!plist) return kResultFalse;
    const OSStatus st = AudioUnitSetProperty(au, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                             &plist, sizeof plist);
    CFRelease(plist);
    if (st != noErr) return kResultFalse;
    finishRestore(bypass != 0);
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------------
// Module entry points. The registration and the log stay for the life of the process (the image
// is never unloaded, as on macOS for an image with Objective-C code).

extern "C" {

SMTG_EXPORT_SYMBOL bool bundleEntry(void*) {
    return true;
}

SMTG_EXPORT_SYMBOL bool bundleExit() {
    return true;
}

#ifdef __linux__
// What a Linux host calls: the same as the bundle entry points.
SMTG_EXPORT_SYMBOL bool ModuleEntry(void* handle) {
    return bundleEntry(handle);
}

SMTG_EXPORT_SYMBOL bool ModuleExit() {
    return bundleExit();
}
#endif

} // extern "C"
