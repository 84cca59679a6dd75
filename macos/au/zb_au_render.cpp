// Parameters, scheduled parameter events and the render call. Rendering allocates nothing and
// takes no lock; it reads the published lists and buffers through the read guard.
#include <cstring>

#include "zb_au.h"

namespace {

// Stores parameter values and renders slices. Immediate and scheduled changes both pass through
// checkParam and storeParam into the core's params. ZB_Render enters the read guard, loads the
// current buffer set and hands it to renderIn, which pulls input from the callback or the
// connected unit, copies it to the output and runs the chain there in place. Notification
// callbacks run before and after, still inside the guard.
ZbAuInstance* AU(void* self) {
    return static_cast<ZbAuInstance*>(self);
}

// Keeps every id below ZBP_COUNT, since callers index the params array with it. Elements are not
// checked at all.
OSStatus checkParam(AudioUnitParameterID id, AudioUnitScope scope) {
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (id >= ZBP_COUNT) return kAudioUnitErr_InvalidParameter;
    return noErr;
}

// The id must have passed checkParam. The comparison uses the value after paramValueRule, so a
// request that ends up at the current value sends no notification; written as !(after == before),
// it counts a NaN as a change.
void storeParam(ZbAuInstance* au, AudioUnitParameterID id, float value) {
    const float before = au->core.params[id];
    const float after = paramValueRule(id, value);
    au->core.params[id] = after;
    // Lookahead and oversampling decide the latency.
    if ((id == ZBP_LIM_LOOKAHEAD || id == ZBP_OVERSAMPLING) && !(after == before))
        notifyProp(au, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
}

// Each callback gets a fresh copy of the flags, so what one writes into them reaches neither the
// next callback nor the host.
void renderNotify(ZbAuInstance* au, AudioUnitRenderActionFlags flags, const AudioTimeStamp* ts, UInt32 frames,
                  AudioBufferList* data) {
    walkList(
        au->renderNotify, [](const ZbNotifyEntry&) { return true; },
        [&](const ZbNotifyEntry& e) {
            AudioUnitRenderActionFlags local = flags;
            e.proc(e.refCon, &local, ts, 0, frames, data);
        });
}

} // namespace

OSStatus ZB_GetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                         AudioUnitParameterValue* out) {
    const OSStatus err = checkParam(id, scope);
    if (err != noErr) return err;
    if (!out) return paramErr;
    *out = AU(self)->core.params[id];
    return noErr;
}

// The last argument, the offset into the slice, is ignored: the value applies at once.
OSStatus ZB_SetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                         AudioUnitParameterValue value, UInt32) {
    const OSStatus err = checkParam(id, scope);
    if (err != noErr) return err;
    storeParam(AU(self), id, value);
    return noErr;
}

// Events apply in order until one fails. If the second of three is invalid, the first stays
// applied and the third is never looked at. A null list is fine when count is 0.
OSStatus ZB_ScheduleParameters(void* self, const AudioUnitParameterEvent* events, UInt32 count) {
    if (!events && count) return paramErr;
    for (UInt32 i = 0; i < count; ++i) {
        const AudioUnitParameterEvent& e = events[i];
        const OSStatus err = checkParam(e.parameter, e.scope);
        if (err != noErr) return err;
        // Offsets and ramp lengths are not followed: a ramp goes to its end value at once.
        const float v = e.eventType == kParameterEvent_Ramped ? e.eventValues.ramp.endValue
                                                              : e.eventValues.immediate.value;
        storeParam(AU(self), e.parameter, v);
    }
    return noErr;
}

namespace {

// The caller must hold the read guard for the whole call, because bs is used to the end.
OSStatus renderIn(ZbAuInstance* au, ZbBufSet* bs, AudioUnitRenderActionFlags* ioFlags,
                  const AudioTimeStamp* ts, UInt32 frames, AudioBufferList* io) {
    // The limit is that of the set in use, not au->maxFrames, which the setter writes separately.
    // The check also precedes the byte count and the channel offsets that rely on it.
    if (frames > UInt32(bs->maxFrames)) return kAudioUnitErr_TooManyFramesToProcess;
    if (!io || !ts) return paramErr;
    const UInt32 nch = au->outFormat.mChannelsPerFrame;
    if (io->mNumberBuffers != nch) return paramErr;
    const UInt32 bytes = frames * UInt32(sizeof(float));
    // A host buffer that cannot hold the slice would be written past its end.
    for (UInt32 c = 0; c < nch; ++c)
        if (io->mBuffers[c].mData && io->mBuffers[c].mDataByteSize < bytes) return paramErr;

    const AudioUnitRenderActionFlags base = ioFlags ? *ioFlags : 0;
    // From here on every path must send a PostRender too; the refusals above return before any
    // callback has run.
    renderNotify(au, base | kAudioUnitRenderAction_PreRender, ts, frames, io);

    // Filled anew for each slice, since a provider may have replaced the pointers or sizes last
    // time. Channels lie one after another: with maxFrames 512, channel 1 starts at float 512.
    AudioBufferList* in = au->inputList;
    in->mNumberBuffers = nch;
    for (UInt32 c = 0; c < nch; ++c) {
        in->mBuffers[c].mNumberChannels = 1;
        in->mBuffers[c].mDataByteSize = bytes;
        in->mBuffers[c].mData = bs->in + size_t(c) * size_t(bs->maxFrames);
    }
    AudioUnitRenderActionFlags pullFlags = 0;
    // Stays in force when neither source is set.
    OSStatus err = kAudioUnitErr_NoConnection;
    if (au->hasInputCallback)
        err = au->inputCallback.inputProc(au->inputCallback.inputProcRefCon, &pullFlags, ts, 0, frames, in);
    else if (au->hasConnection)
        err = AudioUnitRender(au->connection.sourceAudioUnit, &pullFlags, ts,
                              au->connection.sourceOutputNumber, frames, in);
    // A provider may hand back its own memory; it must hold the whole slice.
    if (err == noErr) {
        // Tested before the loop, which would otherwise read entries the provider did not fill. A
        // null data pointer passes and becomes silence below.
        if (in->mNumberBuffers < nch) err = paramErr;
        for (UInt32 c = 0; c < nch && err == noErr; ++c)
            if (in->mBuffers[c].mData && in->mBuffers[c].mDataByteSize < bytes) err = paramErr;
    }
    if (err != noErr) {
        renderNotify(au, base | kAudioUnitRenderAction_PostRender | kAudioUnitRenderAction_PostRenderError,
                     ts, frames, io);
        return err;
    }

    float* dest[2];
    for (UInt32 c = 0; c < nch; ++c) {
        const float* src = static_cast<const float*>(in->mBuffers[c].mData);
        AudioBuffer& ob = io->mBuffers[c];
        // A host may leave the pointer null and gets the unit's own output memory instead.
        if (!ob.mData) ob.mData = bs->out + size_t(c) * size_t(bs->maxFrames);
        ob.mDataByteSize = bytes;
        dest[c] = static_cast<float*>(ob.mData);
        // When the provider wrote straight into the host's buffer there is nothing to copy, and
        // memcpy must not be given the same region twice.
        if (!src)
            std::memset(dest[c], 0, bytes);
        else if (src != dest[c])
            std::memcpy(dest[c], src, bytes);
    }

    // Set on every call because the buffer set may have been replaced since the last one. The
    // input is already copied to dest, so bs->in is free to serve as scratch.
    ZbcInstance& core = au->core;
    core.maxFrames = bs->maxFrames;
    core.scratchIn = bs->in;
    core.scratchOut = bs->out;
    core.osBuf = bs->os;
    render_chain(&core, dest, int(nch), int(frames));

    renderNotify(au, base | kAudioUnitRenderAction_PostRender, ts, frames, io);
    return noErr;
}

} // namespace

OSStatus ZB_Render(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32 bus,
                   UInt32 frames, AudioBufferList* io) {
    ZbAuInstance* au = AU(self);
    if (!au->core.prepared) return kAudioUnitErr_Uninitialized;
    if (bus != 0) return kAudioUnitErr_InvalidElement;
    // Enter before loading the pointer: in the other order a writer could replace and free the set
    // between the two steps. All results of renderIn come back through one leave, without which a
    // writer on another thread would wait forever.
    const int slot = au->guard.enter();
    ZbBufSet* bs = au->bufs.load(std::memory_order_acquire);
    const OSStatus err = bs ? renderIn(au, bs, flags, ts, frames, io) : kAudioUnitErr_Uninitialized;
    au->guard.leave(slot);
    return err;
}
