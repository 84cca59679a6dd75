// A recording fake Audio Unit for the editor's tests: registered in-process, it answers parameter
// information from the product's table, keeps values, a snapshot and the bypass flag that a test
// sets, and records every write in order.
#pragma once
#include <AudioToolbox/AudioToolbox.h>

#include <cstring>
#include <string>
#include <vector>

#include "zbc.h"

namespace zbfake {

// One entry in the log of writes. A save request keeps the requested number in id and 0 in value;
// a bypass write keeps 0 in id and the new state in value, so switching bypass on with 1 gives
// {'B', 0, 1.0}.
struct Write {
    char kind; // 'S' save request, 'P' parameter, 'B' bypass
    int id;
    float value;
};

struct Unit {
    // Must stay the first member: factory hands out its address, and U casts that same address
    // back to the whole Unit.
    AudioComponentPlugInInterface iface;
    float val[ZBP_COUNT];
    ZbcViz viz;
    // The size that getProp reports for viz. It is separate from the bytes copied, so a test can
    // announce another size than the real one.
    UInt32 vizSize = sizeof(ZbcViz);
    bool vizOk = true;
    UInt32 bypass = 0;
    bool refuseBypass = false;
    std::vector<Write> writes;
    // Counts only reads that succeed; an id out of range is refused before the count.
    long paramReads = 0;
};

// The Unit of the newest instance, set by factory. It is good only until that instance is
// disposed, because close deletes the Unit.
inline Unit* gLast = nullptr;

inline Unit* U(void* self) {
    return reinterpret_cast<Unit*>(self);
}

// For parameter information elem carries the parameter id. size is read as the caller's capacity
// and overwritten with the size of the answer.
inline OSStatus getProp(void* self, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement elem, void* out,
                        UInt32* size) {
    Unit* u = U(self);
    if (id == kAudioUnitProperty_ParameterInfo) {
        ZbcParamInfo r;
        if (zbc_param_info(elem, &r) != 0 || *size < sizeof(AudioUnitParameterInfo))
            return kAudioUnitErr_InvalidParameter;
        auto* p = static_cast<AudioUnitParameterInfo*>(out);
        // Clearing first leaves every field not set below at zero, the parameter's name included.
        std::memset(p, 0, sizeof *p);
        p->minValue = r.min;
        p->maxValue = r.max;
        p->defaultValue = r.def;
        p->unit = r.unit;
        p->flags = r.isLog ? kAudioUnitParameterFlag_DisplayLogarithmic : 0;
        *size = sizeof *p;
        return noErr;
    }
    if (id == 64000) {
        if (!u->vizOk) return kAudioUnitErr_InvalidProperty;
        // Copies no more than the caller has room for, whatever vizSize then reports.
        std::memcpy(out, &u->viz, std::min<size_t>(*size, sizeof u->viz));
        *size = u->vizSize;
        return noErr;
    }
    if (id == kAudioUnitProperty_BypassEffect) {
        *static_cast<UInt32*>(out) = u->bypass;
        *size = 4;
        return noErr;
    }
    return kAudioUnitErr_InvalidProperty;
}

inline OSStatus setProp(void* self, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement, const void* in,
                        UInt32 size) {
    Unit* u = U(self);
    if (id == 64001 && size == 4) {
        u->writes.push_back({'S', int(*static_cast<const UInt32*>(in)), 0});
        return noErr;
    }
    if (id == kAudioUnitProperty_BypassEffect && size == 4) {
        // A refused write returns before the state and the log are touched, so it leaves no 'B'
        // entry.
        if (u->refuseBypass) return kAudioUnitErr_InvalidPropertyValue;
        u->bypass = *static_cast<const UInt32*>(in);
        u->writes.push_back({'B', 0, float(u->bypass)});
        return noErr;
    }
    return kAudioUnitErr_InvalidProperty;
}

inline OSStatus getParam(void* self, AudioUnitParameterID id, AudioUnitScope, AudioUnitElement,
                         AudioUnitParameterValue* v) {
    Unit* u = U(self);
    // The id is unsigned, so this one test also turns away a negative id that was converted.
    if (id >= ZBP_COUNT) return kAudioUnitErr_InvalidParameter;
    ++u->paramReads;
    *v = u->val[id];
    return noErr;
}

inline OSStatus setParam(void* self, AudioUnitParameterID id, AudioUnitScope, AudioUnitElement,
                         AudioUnitParameterValue v, UInt32) {
    Unit* u = U(self);
    if (id >= ZBP_COUNT) return kAudioUnitErr_InvalidParameter;
    u->val[id] = v;
    // Logged even if the value is unchanged, and stored without clamping to the table's range.
    u->writes.push_back({'P', int(id), v});
    return noErr;
}

inline OSStatus open(void*, AudioComponentInstance) {
    return noErr;
}
inline OSStatus close(void* self) {
    delete U(self);
    return noErr;
}

// A null result tells the caller that the selector is not implemented; only property and parameter
// access are answered here.
inline AudioComponentMethod lookup(SInt16 sel) {
    switch (sel) {
    case kAudioUnitGetPropertySelect:
        return reinterpret_cast<AudioComponentMethod>(&getProp);
    case kAudioUnitSetPropertySelect:
        return reinterpret_cast<AudioComponentMethod>(&setProp);
    case kAudioUnitGetParameterSelect:
        return reinterpret_cast<AudioComponentMethod>(&getParam);
    case kAudioUnitSetParameterSelect:
        return reinterpret_cast<AudioComponentMethod>(&setParam);
    default:
        return nullptr;
    }
}

inline AudioComponentPlugInInterface* factory(const AudioComponentDescription*) {
    Unit* u = new Unit;
    u->iface = {&open, &close, &lookup, nullptr};
    for (int id = 0; id < ZBP_COUNT; ++id) {
        ZbcParamInfo r;
        // Parameters start at the table's default, or at 0 if the table has no entry for the id.
        u->val[id] = zbc_param_info(unsigned(id), &r) == 0 ? r.def : 0.0f;
    }
    std::memset(&u->viz, 0, sizeof u->viz);
    u->viz.version = 4;
    gLast = u;
    return &u->iface;
}

// A new instance of the fake; gLast points at its data.
inline AudioUnit make() {
    // Kept across calls, so the component is registered once per process and later calls only add
    // instances.
    static AudioComponent comp = nullptr;
    if (!comp) {
        AudioComponentDescription d = {0x61756678, 0x46616b65, 0x54657374, 0, 0};
        comp = AudioComponentRegister(&d, CFSTR("Test: fake"), 1, &factory);
    }
    AudioUnit unit = nullptr;
    AudioComponentInstanceNew(comp, &unit);
    return unit;
}

} // namespace zbfake
