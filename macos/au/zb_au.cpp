// Component factory, instance lifecycle, selector dispatch, notification lists and last state.
#include <cstdlib>
#include <cstring>
#include <new>

#include "factory_state.h"
#include "zb_au.h"

// Creates, configures and destroys one effect instance and routes host calls to its handlers by
// selector number. The factory builds the instance with default or stored parameters, Initialize
// gives the core its formats and buffers, Uninitialize takes the buffers away, and Close saves
// changed state and frees the rest. Listener lists and buffer sets are shared between threads: a
// writer publishes a replacement under writeLock through an atomic pointer, drops the lock, and
// only then lets reclaim free the old one.
static void* defaultCalloc(size_t n, size_t s) {
    return std::calloc(n, s);
}
// A replacement has to return zeroed memory that std::free accepts, because every block obtained
// here is released that way.
void* (*gZbAuCalloc)(size_t, size_t) = defaultCalloc;

// Only the variable's presence counts: an empty value or "0" switches state off as well.
bool noStateEnv() {
    return std::getenv("ZBRILLO_NO_STATE") != nullptr;
}

namespace {

// The host passes back the address of iface, which equals the instance's address because iface
// sits at offset 0.
ZbAuInstance* AU(void* self) {
    return static_cast<ZbAuInstance*>(self);
}

// Also takes a half-built set: the zeroed allocation leaves unreached pointers null, and std::free
// ignores null.
void freeSet(ZbBufSet* s) {
    if (!s) return;
    std::free(s->in);
    std::free(s->out);
    std::free(s->os);
    std::free(s);
}

// Each buffer is requested only if the one before it succeeded, so testing os alone covers all
// three. For 4096 frames, in and out hold 8192 floats each and os holds 16384.
ZbBufSet* newSet(int frames) {
    auto* s = static_cast<ZbBufSet*>(gZbAuCalloc(1, sizeof(ZbBufSet)));
    if (!s) return nullptr;
    s->maxFrames = frames;
    s->in = static_cast<float*>(gZbAuCalloc(size_t(frames) * 2, sizeof(float)));
    s->out = s->in ? static_cast<float*>(gZbAuCalloc(size_t(frames) * 2, sizeof(float))) : nullptr;
    s->os = s->out ? static_cast<float*>(gZbAuCalloc(size_t(frames) * 4, sizeof(float))) : nullptr;
    if (!s->os) {
        freeSet(s);
        return nullptr;
    }
    return s;
}

// Frees what was replaced once no reader on another thread can hold it; what a reader on this
// thread may still hold waits for a later writer or for Close. Called without the write lock.
void reclaim(ZbAuInstance* au, ZbRetired& taken) {
    // Has to run without writeLock: a callback on another thread may be waiting for that lock, and
    // this wait could then never end.
    au->guard.synchronize();
    // True when a listener called from notifyProp adds or removes an entry: the walk further up
    // this stack is still inside the guard, so its list cannot be freed yet.
    if (!au->guard.readingOnThisThread()) {
        for (int i = 0; i < taken.np; ++i)
            std::free(taken.p[i]);
        for (int i = 0; i < taken.nsets; ++i)
            freeSet(taken.sets[i]);
        return;
    }
    std::lock_guard<std::mutex> lock(au->writeLock);
    ZbRetired& r = au->retired;
    for (int i = 0; i < taken.np; ++i) {
        if (r.np < 8)
            r.p[r.np++] = taken.p[i];
        else
            std::free(taken.p[i]); // cannot happen with the few nested writers a host makes
    }
    for (int i = 0; i < taken.nsets; ++i) {
        if (r.nsets < 8)
            r.sets[r.nsets++] = taken.sets[i];
        else
            freeSet(taken.sets[i]);
    }
}

// Under the write lock: hands over everything retired so far together with `old`.
ZbRetired takeRetired(ZbAuInstance* au, void* old, ZbBufSet* oldSet) {
    // Taking the earlier leftovers along means a later writer outside any walk frees them too, not
    // just its own replacement.
    ZbRetired t = au->retired;
    au->retired.np = au->retired.nsets = 0;
    if (old) t.p[t.np++] = old; // room: retired holds at most 8 and takeRetired empties it first
    if (oldSet) t.sets[t.nsets++] = oldSet;
    return t;
}

// Runs after the factory has set the defaults, so whatever is not overwritten here keeps its
// default.
void restoreLastState(ZbAuInstance* au) {
    CFPropertyListRef v = CFPreferencesCopyAppValue(CFSTR("lastState"), CFSTR(ZB_DOMAIN));
    ZbcParam* params = au->core.params;
    if (!v) {
        for (const ZBParamPair& p : kZBQuorvaneBasic)
            params[p.id] = paramValueRule(unsigned(p.id), p.value);
        return;
    }
    // A stored value of another type is ignored and the defaults stay.
    if (CFGetTypeID(v) == CFDataGetTypeID()) {
        float values[ZBP_COUNT] = {};
        const long len = copyValues(static_cast<CFDataRef>(v), values);
        applyState(&au->core, values, len / 4);
    }
    CFRelease(v);
}

OSStatus ZB_Open(void* self, AudioComponentInstance ci) {
    AU(self)->ci = ci;
    return noErr;
}

OSStatus ZB_Close(void* self) {
    ZbAuInstance* au = AU(self);
    // Has to come before anything is torn down, since saving reads the parameters out of core.
    if (au->stateDirty) saveLastState(au);
    freeSet(au->bufs.load());
    for (int i = 0; i < au->retired.np; ++i)
        std::free(au->retired.p[i]);
    for (int i = 0; i < au->retired.nsets; ++i)
        freeSet(au->retired.sets[i]);
    std::free(au->propListeners.load());
    std::free(au->renderNotify.load());
    std::free(au->inputList);
    if (au->presetName) CFRelease(au->presetName);
    // The instance was built by placement new in calloc memory, so the destructor is called by
    // hand and the block then goes to std::free.
    au->~ZbAuInstance();
    std::free(au);
    return noErr;
}

OSStatus ZB_Initialize(void* self) {
    ZbAuInstance* au = AU(self);
    // A repeated call changes nothing; new formats or sizes reach the core only after
    // Uninitialize.
    if (au->core.prepared) return noErr;
    // Channel counts and rates must match on both sides. The negated equality also refuses a NaN
    // rate, which a plain != on two different numbers would not make obvious.
    if (au->inFormat.mChannelsPerFrame != au->outFormat.mChannelsPerFrame ||
        !(au->inFormat.mSampleRate == au->outFormat.mSampleRate))
        return kAudioUnitErr_FormatNotSupported;
    if (allocBuffers(au, int(au->maxFrames)) != noErr) return memFullErr;
    ZbBufSet* s = au->bufs.load();
    ZbcInstance& c = au->core;
    c.inRate = au->inFormat.mSampleRate;
    c.outRate = au->outFormat.mSampleRate;
    c.inChannels = int(au->inFormat.mChannelsPerFrame);
    c.outChannels = int(au->outFormat.mChannelsPerFrame);
    c.maxFrames = s->maxFrames;
    c.scratchIn = s->in;
    c.scratchOut = s->out;
    c.osBuf = s->os;
    dsp_prepare(&c);
    // Set last, so a failed format check or allocation leaves the unit unprepared and Initialize
    // can be tried again.
    c.prepared = true;
    return noErr;
}

OSStatus ZB_Uninitialize(void* self) {
    ZbAuInstance* au = AU(self);
    au->core.prepared = false;
    // No render overlaps Uninitialize, as the protocol requires.
    freeSet(au->bufs.exchange(nullptr));
    // The core holds plain copies of the pointers just freed; clearing them keeps it from reaching
    // released memory.
    au->core.scratchIn = au->core.scratchOut = au->core.osBuf = nullptr;
    return noErr;
}

OSStatus ZB_Reset(void* self, AudioUnitScope, AudioUnitElement) {
    ZbAuInstance* au = AU(self);
    // Before Initialize there is nothing to clear, and the call still succeeds.
    if (au->core.prepared) dsp_clear(&au->core);
    return noErr;
}

// ---- property listeners and render notifications: copy on write, one atomic pointer each

template <class List, class Keep>
OSStatus removeEntries(ZbAuInstance* au, std::atomic<List*>& slot, Keep keep) {
    ZbRetired taken{};
    {
        std::lock_guard<std::mutex> lock(au->writeLock);
        List* cur = slot.load();
        if (!cur) return noErr;
        int kept = 0;
        // Counting first means a removal that matches nothing allocates nothing and leaves the
        // published list alone.
        for (int i = 0; i < cur->count; ++i)
            if (keep(cur->e[i])) ++kept;
        if (kept == cur->count) return noErr;
        List* next = nullptr;
        // With no entries left the slot becomes null, so removing the last entry needs no memory
        // and cannot fail. If the allocation below fails, the old list stays published unchanged.
        if (kept > 0) {
            next = static_cast<List*>(gZbAuCalloc(1, sizeof(List)));
            if (!next) return memFullErr;
            for (int i = 0; i < cur->count; ++i)
                if (keep(cur->e[i])) next->e[next->count++] = cur->e[i];
        }
        slot.store(next, std::memory_order_release);
        taken = takeRetired(au, cur, nullptr);
    }
    // Returns only when no walk on another thread can still call a removed entry.
    reclaim(au, taken);
    return noErr;
}

// Duplicates are accepted: a pair added twice gets two entries and is called twice, and one
// removal drops both.
template <class List, class Entry>
OSStatus addEntry(ZbAuInstance* au, std::atomic<List*>& slot, Entry e, int max) {
    ZbRetired taken{};
    {
        std::lock_guard<std::mutex> lock(au->writeLock);
        List* cur = slot.load();
        const int n = cur ? cur->count : 0;
        if (n >= max) return memFullErr;
        List* next = static_cast<List*>(gZbAuCalloc(1, sizeof(List)));
        if (!next) return memFullErr;
        for (int i = 0; i < n; ++i)
            next->e[i] = cur->e[i];
        // Incrementing first gives the first entry number 1. walkList starts from 0 and skips
        // numbers up to the last one called, so an entry numbered 0 would never be called.
        // Appending keeps the numbers ascending, which the walk relies on.
        e.seq = ++au->nextSeq;
        next->e[n] = e;
        next->count = n + 1; // the whole list is published at once, entry and count together
        // The release store pairs with the acquire load in walkList, so a reader that sees the
        // pointer also sees the filled entries.
        slot.store(next, std::memory_order_release);
        taken = takeRetired(au, cur, nullptr);
    }
    reclaim(au, taken);
    return noErr;
}

OSStatus ZB_AddPropertyListener(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                void* ud) {
    if (!proc) return paramErr;
    ZbAuInstance* au = AU(self);
    // The leading 0 is a placeholder; addEntry assigns the real number under the lock.
    return addEntry(au, au->propListeners, ZbPropEntry{0, id, proc, ud}, kZBMaxPropListeners);
}

OSStatus ZB_RemovePropertyListener(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc) {
    ZbAuInstance* au = AU(self);
    // Matches whatever the user data is, so one call can remove several entries for the same
    // property and procedure.
    return removeEntries(au, au->propListeners,
                         [&](const ZbPropEntry& e) { return !(e.id == id && e.proc == proc); });
}

OSStatus ZB_RemovePropertyListenerWithUserData(void* self, AudioUnitPropertyID id,
                                               AudioUnitPropertyListenerProc proc, void* ud) {
    ZbAuInstance* au = AU(self);
    return removeEntries(au, au->propListeners, [&](const ZbPropEntry& e) {
        return !(e.id == id && e.proc == proc && e.userData == ud);
    });
}

OSStatus ZB_AddRenderNotify(void* self, AURenderCallback proc, void* ref) {
    if (!proc) return paramErr;
    ZbAuInstance* au = AU(self);
    return addEntry(au, au->renderNotify, ZbNotifyEntry{0, proc, ref}, kZBMaxRenderNotify);
}

OSStatus ZB_RemoveRenderNotify(void* self, AURenderCallback proc, void* ref) {
    ZbAuInstance* au = AU(self);
    return removeEntries(au, au->renderNotify,
                         [&](const ZbNotifyEntry& e) { return !(e.proc == proc && e.refCon == ref); });
}

#define ZB_HANDLER(f) reinterpret_cast<AudioComponentMethod>(f)

// Indexed by selector minus 1, so the order is fixed: selector 9 reads index 8, ZB_Reset, and
// selector 14 reads index 13, ZB_Render. Null slots hold the place of selectors with no handler.
const AudioComponentMethod kHandlers[18] = {
    ZB_HANDLER(ZB_Initialize),
    ZB_HANDLER(ZB_Uninitialize),
    ZB_HANDLER(ZB_GetPropertyInfo),
    ZB_HANDLER(ZB_GetProperty),
    ZB_HANDLER(ZB_SetProperty),
    ZB_HANDLER(ZB_GetParameter),
    ZB_HANDLER(ZB_SetParameter),
    nullptr, // 8
    ZB_HANDLER(ZB_Reset),
    ZB_HANDLER(ZB_AddPropertyListener),
    ZB_HANDLER(ZB_RemovePropertyListener),
    nullptr, // 12
    nullptr, // 13
    ZB_HANDLER(ZB_Render),
    ZB_HANDLER(ZB_AddRenderNotify),
    ZB_HANDLER(ZB_RemoveRenderNotify),
    ZB_HANDLER(ZB_ScheduleParameters),
    ZB_HANDLER(ZB_RemovePropertyListenerWithUserData),
};

AudioComponentMethod ZB_Lookup(SInt16 selector) {
    if (selector < 1 || selector > 18) return nullptr;
    return kHandlers[selector - 1];
}

} // namespace

AudioStreamBasicDescription zbAuFormat(double rate, UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    // Non-interleaved audio has one buffer per channel, so the byte sizes describe a single
    // channel: 4 even in stereo, not 8.
    f.mBytesPerPacket = 4;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 4;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

// Stops at the first failure and returns its status; the unit is initialized only once both
// formats were accepted.
OSStatus zbAuInitializeStereo(AudioUnit au, double rate) {
    const AudioStreamBasicDescription f = zbAuFormat(rate, 2);
    OSStatus st =
        AudioUnitSetProperty(au, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &f, sizeof f);
    if (st == noErr)
        st = AudioUnitSetProperty(au, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f,
                                  sizeof f);
    return st == noErr ? AudioUnitInitialize(au) : st;
}

OSStatus allocBuffers(ZbAuInstance* au, int frames) {
    // Built before the lock is taken, so allocation does not hold up other writers and a failure
    // has touched nothing.
    ZbBufSet* s = newSet(frames);
    if (!s) return memFullErr;
    ZbRetired taken{};
    {
        std::lock_guard<std::mutex> lock(au->writeLock);
        ZbBufSet* old = au->bufs.exchange(s, std::memory_order_acq_rel);
        taken = takeRetired(au, nullptr, old);
    }
    reclaim(au, taken);
    return noErr;
}

void notifyProp(ZbAuInstance* au, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement elem) {
    // Keeps the lists alive during the walk. A callback may change the listeners itself: reclaim
    // then sees a reader on this thread and defers the freeing.
    const int slot = au->guard.enter();
    walkList(
        au->propListeners, [id](const ZbPropEntry& e) { return e.id == id; },
        [&](const ZbPropEntry& e) { e.proc(e.userData, au->ci, id, scope, elem); });
    au->guard.leave(slot);
}

CFDataRef paramsData(const ZbAuInstance* au) {
    // The meters' slots stay zero: a reading is no setting, and the same settings save the same bytes.
    float values[ZBP_COUNT];
    for (unsigned i = 0; i < ZBP_COUNT; ++i)
        values[i] = isMeterParam(i) ? 0.0f : float(au->core.params[i]);
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(values), sizeof values);
}

// Copies no more than fits, and leaves the rest of values as the caller set it. With 10 bytes, all
// 10 are copied, and restoreLastState passes 10 / 4 = 2 whole values on.
long copyValues(CFDataRef data, float (&values)[ZBP_COUNT]) {
    const long len = CFDataGetLength(data);
    // Empty data may have no bytes at all: its pointer is not touched.
    if (len > 0)
        std::memcpy(values, CFDataGetBytePtr(data),
                    size_t(len < long(sizeof values) ? len : long(sizeof values)));
    return len;
}

void saveLastState(ZbAuInstance* au) {
    if (noStateEnv()) return;
    CFDataRef d = paramsData(au);
    // When no data could be created, the previously saved state stays as it was.
    if (!d) return;
    CFPreferencesSetAppValue(CFSTR("lastState"), d, CFSTR(ZB_DOMAIN));
    CFPreferencesAppSynchronize(CFSTR(ZB_DOMAIN));
    CFRelease(d);
}

extern "C" __attribute__((visibility("default"))) AudioComponentPlugInInterface*
VelmoraFactory(const AudioComponentDescription*) {
    void* mem = gZbAuCalloc(1, sizeof(ZbAuInstance));
    if (!mem) return nullptr;
    ZbAuInstance* au = new (mem) ZbAuInstance();
    au->iface.Open = ZB_Open;
    au->iface.Close = ZB_Close;
    au->iface.Lookup = ZB_Lookup;
    au->iface.reserved = nullptr;
    au->inFormat = au->outFormat = zbAuFormat(44100.0, 2);
    au->maxFrames = 4096;
    au->presetNumber = -1;
    ZbcInstance& c = au->core;
    c.inRate = c.outRate = 44100.0;
    c.inChannels = c.outChannels = 2;
    c.maxFrames = 4096;
    // Defaults go in before the restore, which may overwrite only some of them or none.
    for (unsigned i = 0; i < ZBP_COUNT; ++i)
        c.params[i] = kParams[i].def;
    if (!noStateEnv()) restoreLastState(au);
    // The extra retain balances the release in Close, which treats the constant string like any
    // other name.
    au->presetName = static_cast<CFStringRef>(CFRetain(CFSTR("Untitled")));
    au->inputList =
        static_cast<AudioBufferList*>(gZbAuCalloc(1, sizeof(AudioBufferList) + sizeof(AudioBuffer)));
    if (!au->inputList) {
        CFRelease(au->presetName);
        au->~ZbAuInstance();
        std::free(au);
        return nullptr;
    }
    return &au->iface;
}
