// Parameter listeners: AUParameterSet writes through the unit and tells every other listener of
// that parameter; AUParameterListenerNotify only tells. Listeners run on the calling thread.
#include <algorithm>
#include <mutex>
#include <vector>

#include "au_internal.h"

// Keeps the process-wide list of parameter listeners and calls those that watch a changed
// parameter. AUParameterSet writes the value through the unit and then calls notify;
// AUParameterListenerNotify calls notify alone. notify gathers the matching entries under
// gListenLock and runs the callbacks after releasing it, reading each value back from the unit.
// The lock guards both the list of listeners and the entries in each one.
struct AUListenerBase {
    AUParameterListenerProc proc;
    void* userData;
    struct Entry {
        void* object;
        AudioUnitParameter param;
    };
    std::vector<Entry> entries;
};

namespace {
std::mutex gListenLock;
std::vector<AUListenerBase*>& listeners() {
    // Allocated once and never freed, so listeners can still be disposed of while static objects
    // are being destroyed at exit.
    static auto* v = new std::vector<AUListenerBase*>;
    return *v;
}

// A copy of one matching entry, so that callbacks may change the entries while the calls are being
// made. The listener is held by pointer only and must stay alive until its call is over.
struct Call {
    AUListenerBase* l;
    void* object;
    AudioUnitParameter param;
};

void notify(AUParameterListenerRef sender, void* sendingObject, const AudioUnitParameter* p) {
    std::vector<Call> calls;
    {
        std::lock_guard<std::mutex> lock(gListenLock);
        for (AUListenerBase* l : listeners())
            for (auto& e : l->entries) {
                if (e.param.mAudioUnit != p->mAudioUnit) continue;
                // Skips just the sending pair. If a listener watches a parameter for objects A and
                // B and A sends the change, B is still told.
                if (l == sender && e.object == sendingObject) continue;
                // The wildcard drops the comparison of id, scope and element, but the unit must
                // still match.
                const bool any = p->mParameterID == kAUParameterListener_AnyParameter;
                if (!any && (e.param.mParameterID != p->mParameterID || e.param.mScope != p->mScope ||
                             e.param.mElement != p->mElement))
                    continue;
                calls.push_back({l, e.object, e.param});
            }
    }
    // Called without the lock: a listener may add or remove parameters.
    for (const Call& c : calls) {
        // The value is read from the unit, so listeners see what it really holds, for instance
        // after clamping. It stays 0 if the unit gives no answer.
        AudioUnitParameterValue v = 0;
        AudioUnitGetParameter(c.param.mAudioUnit, c.param.mParameterID, c.param.mScope, c.param.mElement, &v);
        c.l->proc(c.l->userData, c.object, &c.param, v);
    }
}
} // namespace

extern "C" OSStatus AUListenerCreate(AUParameterListenerProc proc, void* userData, CFRunLoopRef, CFStringRef,
                                     Float32, AUParameterListenerRef* out) {
    if (!proc || !out) return paramErr;
    auto* l = new AUListenerBase{proc, userData, {}};
    std::lock_guard<std::mutex> lock(gListenLock);
    listeners().push_back(l);
    *out = l;
    return noErr;
}

extern "C" OSStatus AUListenerDispose(AUParameterListenerRef l) {
    std::lock_guard<std::mutex> lock(gListenLock);
    auto& v = listeners();
    // The pointer is looked up before it is used, so null or a listener not in the list gives
    // paramErr and nothing is deleted.
    auto it = std::find(v.begin(), v.end(), l);
    if (it == v.end()) return paramErr;
    v.erase(it);
    delete l;
    return noErr;
}

extern "C" OSStatus AUListenerAddParameter(AUParameterListenerRef l, void* object,
                                           const AudioUnitParameter* p) {
    if (!l || !p) return paramErr;
    std::lock_guard<std::mutex> lock(gListenLock);
    // Duplicates are kept: a pair added twice is called twice per change.
    l->entries.push_back({object, *p});
    return noErr;
}

extern "C" OSStatus AUListenerRemoveParameter(AUParameterListenerRef l, void* object,
                                              const AudioUnitParameter* p) {
    if (!l || !p) return paramErr;
    std::lock_guard<std::mutex> lock(gListenLock);
    auto& e = l->entries;
    // Removes all copies of the pair at once. Finding none still counts as success.
    e.erase(std::remove_if(e.begin(), e.end(),
                           [&](const AUListenerBase::Entry& x) {
                               return x.object == object && x.param.mAudioUnit == p->mAudioUnit &&
                                      x.param.mParameterID == p->mParameterID &&
                                      x.param.mScope == p->mScope && x.param.mElement == p->mElement;
                           }),
            e.end());
    return noErr;
}

extern "C" OSStatus AUParameterSet(AUParameterListenerRef sender, void* sendingObject,
                                   const AudioUnitParameter* p, AudioUnitParameterValue value,
                                   UInt32 offset) {
    if (!p) return paramErr;
    const OSStatus err =
        AudioUnitSetParameter(p->mAudioUnit, p->mParameterID, p->mScope, p->mElement, value, offset);
    // A rejected change is not announced.
    if (err != noErr) return err;
    notify(sender, sendingObject, p);
    return noErr;
}

// For a change made by other means, such as a loaded preset; the unit must already hold the new
// value, because notify reads it from there.
extern "C" OSStatus AUParameterListenerNotify(AUParameterListenerRef sender, void* sendingObject,
                                              const AudioUnitParameter* p) {
    if (!p) return paramErr;
    notify(sender, sendingObject, p);
    return noErr;
}
