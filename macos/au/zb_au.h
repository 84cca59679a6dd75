// The Audio Unit (version 2) effect: one zero-filled allocation that starts with the plug-in
// interface record and holds the core instance that the chain works on.
#pragma once
#include <AudioToolbox/AudioToolbox.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cstddef>
#include <mutex>

#include "zb_au_guard.h"
#include "zbc_internal.h"

constexpr OSType kZBType = 0x61756678;         // 'aufx'
constexpr OSType kZBSubtype = 0x5A62526C;      // 'ZbRl'
constexpr OSType kZBManufacturer = 0x564D6B71; // 'VMkq'

// The preferences domain and the bundle identifier of the component.
#define ZB_DOMAIN "com.vmkq.zbvelmora"
#define ZB_VIEW_FACTORY_CLASS "VMZBRilloViewFactory_v1"

enum : AudioUnitPropertyID {
    kZBProperty_Viz = 64000,
    kZBProperty_SaveState = 64001,
};

constexpr int kZBMaxPropListeners = 64;
constexpr int kZBMaxRenderNotify = 16;

struct ZbPropEntry {
    uint64_t seq; // order of addition: a walk resumes after the last entry it called
    AudioUnitPropertyID id;
    AudioUnitPropertyListenerProc proc;
    void* userData;
};
struct ZbPropList {
    int count;
    ZbPropEntry e[kZBMaxPropListeners];
};

struct ZbNotifyEntry {
    uint64_t seq;
    AURenderCallback proc;
    void* refCon;
};
struct ZbNotifyList {
    int count;
    ZbNotifyEntry e[kZBMaxRenderNotify];
};

// The three buffers for one maximum slice size, switched as a whole.
struct ZbBufSet {
    int maxFrames;
    float* in;  // 2 * maxFrames
    float* out; // 2 * maxFrames
    float* os;  // 4 * maxFrames
};

// Replaced lists and buffer sets that a reader on the replacing thread may still hold.
struct ZbRetired {
    void* p[9]; // at most 8 kept, plus the one being replaced
    ZbBufSet* sets[9];
    int np, nsets;
};

struct ZbAuInstance {
    AudioComponentPlugInInterface iface; // must stay first: the host's instance pointer
    AudioComponentInstance ci;
    AURenderCallbackStruct inputCallback;
    bool hasInputCallback;
    AudioUnitConnection connection;
    bool hasConnection;
    AudioBufferList* inputList; // room for two buffers
    std::atomic<ZbPropList*> propListeners;
    std::atomic<ZbNotifyList*> renderNotify;
    SInt32 presetNumber;
    CFStringRef presetName;
    AudioStreamBasicDescription inFormat, outFormat;
    UInt32 maxFrames;
    UInt32 inPlace;
    bool stateDirty;
    std::atomic<ZbBufSet*> bufs; // null while uninitialized
    ZbReadGuard guard;
    std::mutex writeLock; // serialises writers of the published lists and buffers; never taken by render
    uint64_t nextSeq;
    ZbRetired retired;
    ZbcInstance core; // rate, maximum frames, bypass, parameters and buffers as the chain reads them
};
static_assert(offsetof(ZbAuInstance, iface) == 0, "the interface record comes first");

extern "C" AudioComponentPlugInInterface* VelmoraFactory(const AudioComponentDescription* desc);

// The format the unit works in: non-interleaved 32-bit float.
AudioStreamBasicDescription zbAuFormat(double rate, UInt32 channels);
// For the programs that run the unit in-process (the VST3 plug-in, the live application): both sides
// of an uninitialized unit in stereo at rate, then initialized.
OSStatus zbAuInitializeStereo(AudioUnit au, double rate);

// Every allocation of the unit; a test may replace it to make allocations fail.
extern void* (*gZbAuCalloc)(size_t count, size_t size);

OSStatus ZB_GetPropertyInfo(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement elem,
                            UInt32* outSize, Boolean* outWritable);
OSStatus ZB_GetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement elem,
                        void* outData, UInt32* ioSize);
OSStatus ZB_SetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement elem,
                        const void* data, UInt32 size);
OSStatus ZB_GetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement elem,
                         AudioUnitParameterValue* out);
OSStatus ZB_SetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement elem,
                         AudioUnitParameterValue value, UInt32 offset);
OSStatus ZB_ScheduleParameters(void* self, const AudioUnitParameterEvent* events, UInt32 count);
OSStatus ZB_Render(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32 bus,
                   UInt32 frames, AudioBufferList* data);

void notifyProp(ZbAuInstance* au, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement elem);
void saveLastState(ZbAuInstance* au);
// The parameter values as stored state: one relaxed read each, while render may be writing meters.
CFDataRef paramsData(const ZbAuInstance* au);
// Stored values into `values` (up to all of them); returns the data's length in bytes.
long copyValues(CFDataRef data, float (&values)[ZBP_COUNT]);
// Builds and switches to a buffer set for `frames`; -108 leaves the old set and maximum in place.
OSStatus allocBuffers(ZbAuInstance* au, int frames);
bool noStateEnv();

// Walks a published notification list: calls `call` for each entry that `want` accepts, re-reading
// the list after every call and resuming after the last entry called, so an entry removed during
// the walk is not called afterwards and one added is.
template <class List, class Want, class Call>
void walkList(const std::atomic<List*>& list, Want want, Call call) {
    uint64_t last = 0;
    for (;;) {
        const List* l = list.load(std::memory_order_acquire);
        if (!l) return;
        int i = 0;
        while (i < l->count && (l->e[i].seq <= last || !want(l->e[i])))
            ++i;
        if (i >= l->count) return;
        const auto entry = l->e[i];
        last = entry.seq;
        call(entry);
    }
}
