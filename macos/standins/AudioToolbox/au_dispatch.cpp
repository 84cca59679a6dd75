// The Audio Unit calls: each one looks its handler up through the instance's plug-in interface
// and calls it with the exact signature of its selector. No lock: Render runs on audio threads.
#include "au_internal.h"

namespace {

// Turns each public Audio Unit call into a call of the plug-in's own handler. lookup checks the
// instance's magic number, takes its interface as self and asks that interface for the selector's
// handler; ZB_CALL wraps this with the error returns, so the functions below differ only in
// selector, handler type and arguments. The handler type must be the one that belongs to the
// selector, because the cast hides a mismatch. No state is kept between calls, so a host must not
// dispose of an instance while another thread is still calling it.
template <class Proc> Proc lookup(AudioUnit u, SInt16 sel, void*& self) {
    if (!u || u->magic != kInstanceMagic) return nullptr;
    self = u->iface;
    return reinterpret_cast<Proc>(u->iface->Lookup(sel));
}

} // namespace

// Forms a whole function body: it returns on every path, declares self and f, and expects the
// instance parameter to be called u. A bad instance gives paramErr and an unsupported selector
// gives badComponentSelector. The magic test is repeated here because lookup returns null in both
// cases. The ## drops the comma when a handler takes nothing but self.
#define ZB_CALL(Proc, sel, ...)                                                                              \
    void* self = nullptr;                                                                                    \
    if (!u || u->magic != kInstanceMagic) return paramErr;                                                   \
    Proc f = lookup<Proc>(u, sel, self);                                                                     \
    if (!f) return badComponentSelector;                                                                     \
    return f(self, ##__VA_ARGS__)

// Returns null both for a bad instance and for an unknown selector; outSelf tells them apart, as
// it is set to null only for the bad instance. outSelf itself may be null. The caller must cast
// the result before calling it.
extern "C" AudioComponentMethod AudioUnitStandInLookup(AudioUnit u, SInt16 selector, void** outSelf) {
    void* self = nullptr;
    AudioComponentMethod m = lookup<AudioComponentMethod>(u, selector, self);
    if (outSelf) *outSelf = self;
    return m;
}

extern "C" OSStatus AudioUnitInitialize(AudioUnit u) {
    ZB_CALL(AudioUnitInitializeProc, kAudioUnitInitializeSelect);
}
extern "C" OSStatus AudioUnitUninitialize(AudioUnit u) {
    ZB_CALL(AudioUnitUninitializeProc, kAudioUnitUninitializeSelect);
}
extern "C" OSStatus AudioUnitGetPropertyInfo(AudioUnit u, AudioUnitPropertyID id, AudioUnitScope scope,
                                             AudioUnitElement elem, UInt32* outDataSize,
                                             Boolean* outWritable) {
    ZB_CALL(AudioUnitGetPropertyInfoProc, kAudioUnitGetPropertyInfoSelect, id, scope, elem, outDataSize,
            outWritable);
}
// ioDataSize is passed on as a pointer, so the handler's answer lands directly in the caller's
// variable.
extern "C" OSStatus AudioUnitGetProperty(AudioUnit u, AudioUnitPropertyID id, AudioUnitScope scope,
                                         AudioUnitElement elem, void* outData, UInt32* ioDataSize) {
    ZB_CALL(AudioUnitGetPropertyProc, kAudioUnitGetPropertySelect, id, scope, elem, outData, ioDataSize);
}
extern "C" OSStatus AudioUnitSetProperty(AudioUnit u, AudioUnitPropertyID id, AudioUnitScope scope,
                                         AudioUnitElement elem, const void* inData, UInt32 inDataSize) {
    ZB_CALL(AudioUnitSetPropertyProc, kAudioUnitSetPropertySelect, id, scope, elem, inData, inDataSize);
}
// When the call fails before reaching a handler, outValue is left untouched, so a caller that
// ignores the status should preset it, as notify in au_listeners.cpp does.
extern "C" OSStatus AudioUnitGetParameter(AudioUnit u, AudioUnitParameterID id, AudioUnitScope scope,
                                          AudioUnitElement elem, AudioUnitParameterValue* outValue) {
    ZB_CALL(AudioUnitGetParameterProc, kAudioUnitGetParameterSelect, id, scope, elem, outValue);
}
// Reaches the unit only; parameter listeners are not told. Use AUParameterSet for a change that
// others should see.
extern "C" OSStatus AudioUnitSetParameter(AudioUnit u, AudioUnitParameterID id, AudioUnitScope scope,
                                          AudioUnitElement elem, AudioUnitParameterValue value,
                                          UInt32 offset) {
    ZB_CALL(AudioUnitSetParameterProc, kAudioUnitSetParameterSelect, id, scope, elem, value, offset);
}
// The whole array goes to the handler in one call, with n counting events and not bytes.
extern "C" OSStatus AudioUnitScheduleParameters(AudioUnit u, const AudioUnitParameterEvent* events,
                                                UInt32 n) {
    ZB_CALL(AudioUnitScheduleParametersProc, kAudioUnitScheduleParametersSelect, events, n);
}
extern "C" OSStatus AudioUnitReset(AudioUnit u, AudioUnitScope scope, AudioUnitElement elem) {
    ZB_CALL(AudioUnitResetProc, kAudioUnitResetSelect, scope, elem);
}
// No list of listeners is kept at this level; storing and calling proc is up to the unit.
extern "C" OSStatus AudioUnitAddPropertyListener(AudioUnit u, AudioUnitPropertyID id,
                                                 AudioUnitPropertyListenerProc proc, void* userData) {
    ZB_CALL(AudioUnitAddPropertyListenerProc, kAudioUnitAddPropertyListenerSelect, id, proc, userData);
}
extern "C" OSStatus AudioUnitRemovePropertyListener(AudioUnit u, AudioUnitPropertyID id,
                                                    AudioUnitPropertyListenerProc proc) {
    ZB_CALL(AudioUnitRemovePropertyListenerProc, kAudioUnitRemovePropertyListenerSelect, id, proc);
}
extern "C" OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit u, AudioUnitPropertyID id,
                                                                AudioUnitPropertyListenerProc proc,
                                                                void* userData) {
    ZB_CALL(AudioUnitRemovePropertyListenerWithUserDataProc,
            kAudioUnitRemovePropertyListenerWithUserDataSelect, id, proc, userData);
}
// Like property listeners, render callbacks are only handed over: AudioUnitRender below does not
// call them itself.
extern "C" OSStatus AudioUnitAddRenderNotify(AudioUnit u, AURenderCallback proc, void* userData) {
    ZB_CALL(AudioUnitAddRenderNotifyProc, kAudioUnitAddRenderNotifySelect, proc, userData);
}
extern "C" OSStatus AudioUnitRemoveRenderNotify(AudioUnit u, AURenderCallback proc, void* userData) {
    ZB_CALL(AudioUnitRemoveRenderNotifyProc, kAudioUnitRemoveRenderNotifySelect, proc, userData);
}
// Lookup is asked anew at every render and runs on the audio thread, so a plug-in's Lookup must be
// quick and must not block.
extern "C" OSStatus AudioUnitRender(AudioUnit u, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts,
                                    UInt32 bus, UInt32 frames, AudioBufferList* data) {
    ZB_CALL(AudioUnitRenderProc, kAudioUnitRenderSelect, flags, ts, bus, frames, data);
}
