// Audio Unit properties: one table decides scope, element, size and writability; the getters and
// setters build on it. Status codes are tested in a fixed order before anything changes.
#include <cmath>
#include <cstring>

#include "zb_au.h"

namespace {

// Answers a host's queries about the unit's properties and takes its settings. The three entry
// points at the end first ask propInfo, which finds the id in a table and yields either an error
// or the size and writability; a switch over the id then moves the value. The state lives in
// ZbAuInstance: both stream formats, the preset, the input source and the core, whose rates and
// channel counts the setters keep equal to the formats. Whoever changes a rate also notifies the
// latency, because it is computed from the output rate on each read.
enum ScopeMask : uint8_t { G = 1, I = 2, O = 4, ANY_SCOPE = 0xFF };
enum ElemRule : uint8_t { ELEM_ANY, ELEM_ZERO, ELEM_PARAM, ELEM_STRINGS };

// One row per property id. The size is the least buffer a caller must bring and also the byte
// count reported back, so it has to match what the getter writes for that id.
struct PropSpec {
    AudioUnitPropertyID id;
    uint8_t scopes;
    ElemRule elem;
    UInt32 size;
    bool writable;
};

// The 188 bytes of ParameterList are 47 ids of 4 bytes. The getter lists every id below ZBP_COUNT
// except ZBP_RIDER_SPEED_OLD, so this number must change together with ZBP_COUNT or the list would
// run past the host's buffer.
const PropSpec kProps[] = {
    {kAudioUnitProperty_ClassInfo, G, ELEM_ANY, 8, true},
    {kAudioUnitProperty_MakeConnection, I, ELEM_ZERO, 16, true},
    {kAudioUnitProperty_SampleRate, G | I | O, ELEM_ZERO, 8, true},
    {kAudioUnitProperty_ParameterList, ANY_SCOPE, ELEM_ANY, 188, false},
    {kAudioUnitProperty_ParameterInfo, G, ELEM_PARAM, 104, false},
    {kAudioUnitProperty_StreamFormat, I | O, ELEM_ZERO, 40, true},
    {kAudioUnitProperty_ElementCount, ANY_SCOPE, ELEM_ANY, 4, false},
    {kAudioUnitProperty_Latency, G, ELEM_ANY, 8, false},
    {kAudioUnitProperty_SupportedNumChannels, G, ELEM_ANY, 8, false},
    {kAudioUnitProperty_MaximumFramesPerSlice, ANY_SCOPE, ELEM_ANY, 4, true},
    {kAudioUnitProperty_ParameterValueStrings, G, ELEM_STRINGS, 8, false},
    {kAudioUnitProperty_TailTime, G, ELEM_ANY, 8, false},
    {kAudioUnitProperty_BypassEffect, G, ELEM_ANY, 4, true},
    {kAudioUnitProperty_SetRenderCallback, I, ELEM_ZERO, 16, true},
    {kAudioUnitProperty_InPlaceProcessing, G, ELEM_ANY, 4, true},
    {kAudioUnitProperty_CocoaUI, G, ELEM_ANY, 16, false},
    {kAudioUnitProperty_ParameterClumpName, G, ELEM_ANY, 16, false},
    {kAudioUnitProperty_PresentPreset, G, ELEM_ANY, 16, true},
    {kAudioUnitProperty_ShouldAllocateBuffer, I | O, ELEM_ANY, 4, true},
    {kZBProperty_Viz, G, ELEM_ANY, sizeof(ZbcViz), false},
    {kZBProperty_SaveState, G, ELEM_ANY, 4, true},
};

// Indexed by clump id minus 1, not by the digit in the text: clump 6 is "7 Limiter" and clump 8 is
// the entry starting with "6". Reordering the entries would rename the groups, since parameters
// carry the id in their group field.
const char* const kClumpNames[9] = {"1 Pegelfahrer", "2 Bass-Oberwellen",  "3 Smart-EQ",
                                    "4 Transienten", "5 Bass-Kompressor",  "7 Limiter",
                                    "Anzeigen",      "6 S\xC3\xA4ttigung", "8 Ausgang"};

ZbAuInstance* AU(void* self) {
    return static_cast<ZbAuInstance*>(self);
}

// Takes the first row with the id and tests scope, then element, so a request wrong in both gets
// the scope error. On any error size stays untouched and writable is false.
OSStatus propInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement elem, UInt32& size,
                  bool& writable) {
    writable = false;
    for (const PropSpec& p : kProps) {
        if (p.id != id) continue;
        // Scope n is tested as bit n: StreamFormat allows I | O = 6, so global scope (bit 1) fails
        // and output scope (bit 4) passes. Testing scope > 2 first keeps large scope values out of
        // the shift.
        if (p.scopes != ANY_SCOPE && (scope > 2 || !(p.scopes & (1u << scope))))
            return kAudioUnitErr_InvalidScope;
        if (p.elem == ELEM_ZERO && elem != 0) return kAudioUnitErr_InvalidElement;
        if (p.elem == ELEM_PARAM && elem >= ZBP_COUNT) return kAudioUnitErr_InvalidParameter;
        // Only these two parameters have named values; for another element the property counts as
        // absent, hence a property error and not an element error.
        if (p.elem == ELEM_STRINGS && elem != ZBP_SAT_TYPE && elem != ZBP_OVERSAMPLING)
            return kAudioUnitErr_InvalidProperty;
        size = p.size;
        // Only the global scope has parameters. Elsewhere the list is empty but valid: the call
        // succeeds with size 0 and the getter writes no ids.
        if (id == kAudioUnitProperty_ParameterList && scope != kAudioUnitScope_Global) size = 0;
        writable = p.writable;
        return noErr;
    }
    return kAudioUnitErr_InvalidProperty;
}

// Every string the unit hands out, made from UTF-8 at the first read and kept for the life of the
// process: a CFSTR would read the bytes above 0x7F as Mac OS Roman. Hosts get them as constants
// (parameter names) or with a reference of their own, so nothing here is ever released.
struct UnitStrings {
    CFStringRef title[ZBP_COUNT];
    CFStringRef unitName[ZBP_COUNT]; // null where the parameter has none
    CFStringRef clump[9];
    CFStringRef satType[2];
    CFStringRef oversampling[2];
};

// The caller owns the returned reference; the result is null if the bytes are not valid UTF-8.
CFStringRef utf8String(const char* s) {
    return CFStringCreateWithCString(nullptr, s, kCFStringEncodingUTF8);
}

// Built once by the initialisation of a function-local static, which C++ makes safe when several
// threads arrive together. Later calls return the same strings, so the pointers handed out stay
// valid.
const UnitStrings& unitStrings() {
    static const UnitStrings strings = [] {
        UnitStrings u{};
        for (unsigned i = 0; i < ZBP_COUNT; ++i) {
            u.title[i] = utf8String(kParams[i].title);
            u.unitName[i] = kParams[i].unitName ? utf8String(kParams[i].unitName) : nullptr;
        }
        for (int i = 0; i < 9; ++i)
            u.clump[i] = utf8String(kClumpNames[i]);
        u.satType[0] = utf8String("R\xC3\xB6hre");
        u.satType[1] = utf8String("Transistor");
        u.oversampling[0] = utf8String("Aus");
        u.oversampling[1] = utf8String("96 kHz");
        return u;
    }();
    return strings;
}

void numSet(CFMutableDictionaryRef d, CFStringRef key, SInt32 v) {
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &v);
    CFDictionarySetValue(d, key, n);
    // The dictionary has taken its own reference through its value callbacks; without this release
    // the number would leak.
    CFRelease(n);
}

// False for a missing key or a value that is not a number. The comparison is unsigned because
// numSet stores the codes as SInt32: one with its top bit set reads back negative, and the cast
// restores it.
bool numIs(CFDictionaryRef d, CFStringRef key, OSType want) {
    CFTypeRef v = CFDictionaryGetValue(d, key);
    if (!v || CFGetTypeID(v) != CFNumberGetTypeID()) return false;
    SInt32 n = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt32Type, &n);
    return UInt32(n) == want;
}

// Of the flags only the bits in 0x23 count: 0x21 must be set and 0x02 clear. The flags the
// StreamFormat setter stores (float, packed, non-interleaved: 0x29) pass, as 0x29 & 0x23 = 0x21.
// Other bits and the byte counts are not looked at, which is why that setter writes them itself. A
// NaN rate fails the comparisons.
bool validFmt(const AudioStreamBasicDescription& f) {
    return f.mFormatID == kAudioFormatLinearPCM && (f.mFormatFlags & 0x23) == 0x21 &&
           f.mBitsPerChannel == 32 && (f.mChannelsPerFrame == 1 || f.mChannelsPerFrame == 2) &&
           f.mSampleRate >= 8000.0 && f.mSampleRate <= 768000.0;
}

// Both ends are included. The range has to stay the same as in validFmt, or a rate accepted
// through one property would be refused through the other.
bool validRate(double r) {
    return r >= 8000.0 && r <= 768000.0; // false for NaN
}

// Returns a new dictionary that the caller must release. The subtype and manufacturer written here
// are what setClassInfo demands on the way back; version and type are written but not checked
// there.
CFPropertyListRef classInfo(ZbAuInstance* au) {
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    numSet(d, CFSTR("version"), 0);
    numSet(d, CFSTR("type"), SInt32(kZBType));
    numSet(d, CFSTR("subtype"), SInt32(kZBSubtype));
    numSet(d, CFSTR("manufacturer"), SInt32(kZBManufacturer));
    CFDictionarySetValue(d, CFSTR("name"), au->presetName);
    CFDataRef data = paramsData(au);
    CFDictionarySetValue(d, CFSTR("data"), data);
    // paramsData hands over a reference, and the dictionary now holds its own.
    CFRelease(data);
    return d;
}

// Everything that can fail is tested before the instance changes. The "data" and "name" entries
// are optional: if one is missing or of the wrong type, that part of the state stays as it was and
// the call still succeeds.
OSStatus setClassInfo(ZbAuInstance* au, CFPropertyListRef plist) {
    if (!plist || CFGetTypeID(plist) != CFDictionaryGetTypeID()) return kAudioUnitErr_InvalidPropertyValue;
    CFDictionaryRef d = static_cast<CFDictionaryRef>(plist);
    if (!numIs(d, CFSTR("subtype"), kZBSubtype) || !numIs(d, CFSTR("manufacturer"), kZBManufacturer))
        return kAudioUnitErr_InvalidPropertyValue;
    CFTypeRef data = CFDictionaryGetValue(d, CFSTR("data"));
    if (data && CFGetTypeID(data) == CFDataGetTypeID()) {
        // Zeroed first, so values the data does not reach are 0 and not stack contents. Dividing
        // the length by 4, the size of a float, gives applyState the count: 40 bytes are 10
        // values.
        float values[ZBP_COUNT] = {};
        const long len = copyValues(static_cast<CFDataRef>(data), values);
        applyState(&au->core, values, len / 4);
    }
    CFTypeRef name = CFDictionaryGetValue(d, CFSTR("name"));
    if (name && CFGetTypeID(name) == CFStringGetTypeID()) {
        // Retain before release: if the new name is the very object already held, releasing first
        // could free it.
        CFRetain(name);
        CFRelease(au->presetName);
        au->presetName = static_cast<CFStringRef>(name);
    }
    // Negative numbers mark user presets; a restored state is not one of the factory presets,
    // whose numbers start at 0.
    au->presetNumber = -1;
    // One notification with the any-parameter id stands for all values that may have changed.
    // Latency follows below because lookahead or oversampling may be among them.
    AudioUnitParameter any = {au->ci, kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
    AUParameterListenerNotify(nullptr, nullptr, &any);
    notifyProp(au, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);
    notifyProp(au, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
    return noErr;
}

// The id indexes kParams unchecked; the ELEM_PARAM rule in propInfo has already kept it below
// ZBP_COUNT.
void paramInfo(unsigned id, AudioUnitParameterInfo& info) {
    std::memset(&info, 0, sizeof info);
    const ZbcParamSpec& p = kParams[id];
    // Copying one byte less than the field holds leaves the last zero of the memset in place, so a
    // long name is cut but still terminated.
    std::strncpy(info.name, p.name, sizeof info.name - 1);
    info.cfNameString = unitStrings().title[id];
    info.unit = p.unit;
    info.unitName = unitStrings().unitName[id];
    info.clumpID = UInt32(p.group);
    info.minValue = p.min;
    info.maxValue = p.max;
    info.defaultValue = p.def;
    info.flags = p.flags | kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_HasCFNameString |
                 kAudioUnitParameterFlag_HasClump;
    // A parameter carrying kFlagMeter is not given the writable flag here, so hosts can show it as
    // a display only.
    if (!(p.flags & kFlagMeter)) info.flags |= kAudioUnitParameterFlag_IsWritable;
}

} // namespace

// Needs no instance, as the answer comes from the table alone. Either output pointer may be null,
// and on error neither is written.
OSStatus ZB_GetPropertyInfo(void*, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement elem,
                            UInt32* outSize, Boolean* outWritable) {
    UInt32 size = 0;
    bool writable = false;
    const OSStatus err = propInfo(id, scope, elem, size, writable);
    if (err != noErr) return err;
    if (outSize) *outSize = size;
    if (outWritable) *outWritable = writable;
    return noErr;
}

// All refusals come before the first write, so a failed call leaves out and ioSize as they were. A
// larger buffer is accepted, and ioSize is then reduced to the true size.
OSStatus ZB_GetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement elem,
                        void* out, UInt32* ioSize) {
    ZbAuInstance* au = AU(self);
    UInt32 size = 0;
    bool writable = false;
    OSStatus err = propInfo(id, scope, elem, size, writable);
    if (err != noErr) return err;
    // The input source can be set but not read back, although the table knows both ids and
    // ZB_GetPropertyInfo reports them as writable.
    if (id == kAudioUnitProperty_MakeConnection || id == kAudioUnitProperty_SetRenderCallback)
        return kAudioUnitErr_InvalidProperty;
    if (!out || !ioSize) return paramErr;
    if (*ioSize < size) return kAudioUnitErr_InvalidPropertyValue;
    // The Cocoa view needs a loaded bundle; without one the property does not exist here.
    CFBundleRef bundle = nullptr;
    if (id == kAudioUnitProperty_CocoaUI) {
        bundle = CFBundleGetBundleWithIdentifier(CFSTR(ZB_DOMAIN));
        if (!bundle) return kAudioUnitErr_InvalidProperty;
    }
    if (id == kAudioUnitProperty_ParameterClumpName) {
        // This buffer carries input too: the host puts the clump id in it. It must lie in 1..9,
        // because the case below uses inID - 1 as an index.
        const auto* q = static_cast<const AudioUnitParameterNameInfo*>(out);
        if (q->inID < 1 || q->inID > 9) return kAudioUnitErr_InvalidPropertyValue;
    }
    *ioSize = size;
    // Any scope but input reads the output format, so the global sample rate is that of the
    // output.
    const AudioStreamBasicDescription& fmt = scope == kAudioUnitScope_Input ? au->inFormat : au->outFormat;
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        *static_cast<CFPropertyListRef*>(out) = classInfo(au);
        break;
    case kAudioUnitProperty_SampleRate:
        *static_cast<Float64*>(out) = fmt.mSampleRate;
        break;
    case kAudioUnitProperty_ParameterList:
        if (scope == kAudioUnitScope_Global) {
            UInt32* ids = static_cast<UInt32*>(out);
            int n = 0;
            // The old rider speed is left out of the list, yet ParameterInfo still answers for its
            // id.
            for (UInt32 i = 0; i < ZBP_COUNT; ++i)
                if (i != ZBP_RIDER_SPEED_OLD) ids[n++] = i;
        }
        break;
    case kAudioUnitProperty_ParameterInfo:
        paramInfo(elem, *static_cast<AudioUnitParameterInfo*>(out));
        break;
    case kAudioUnitProperty_StreamFormat:
        std::memcpy(out, &fmt, sizeof fmt);
        break;
    case kAudioUnitProperty_ElementCount:
    case kAudioUnitProperty_ShouldAllocateBuffer:
        *static_cast<UInt32*>(out) = 1;
        break;
    // Computed on each read and not stored, so a change to either parameter or to the output rate
    // needs a Latency notification.
    case kAudioUnitProperty_Latency:
        *static_cast<Float64*>(out) = latencySec(
            au->core.params[ZBP_LIM_LOOKAHEAD], au->core.params[ZBP_OVERSAMPLING], au->outFormat.mSampleRate);
        break;
    case kAudioUnitProperty_SupportedNumChannels: {
        AUChannelInfo* c = static_cast<AUChannelInfo*>(out);
        c[0].inChannels = c[0].outChannels = 1;
        c[1].inChannels = c[1].outChannels = 2;
        break;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        *static_cast<UInt32*>(out) = au->maxFrames;
        break;
    case kAudioUnitProperty_BypassEffect:
        *static_cast<UInt32*>(out) = au->core.bypass.load(std::memory_order_relaxed) ? 1 : 0;
        break;
    case kAudioUnitProperty_InPlaceProcessing:
        *static_cast<UInt32*>(out) = au->inPlace;
        break;
    case kAudioUnitProperty_TailTime:
        *static_cast<Float64*>(out) = 0.0;
        break;
    // propInfo let only two elements through, so anything but ZBP_SAT_TYPE is oversampling here.
    // The array retains both strings and belongs to the host; releasing it does not free them, as
    // unitStrings keeps its own references.
    case kAudioUnitProperty_ParameterValueStrings: {
        const UnitStrings& u = unitStrings();
        const CFStringRef* pair = elem == ZBP_SAT_TYPE ? u.satType : u.oversampling;
        const void* s[2] = {pair[0], pair[1]};
        *static_cast<CFArrayRef*>(out) = CFArrayCreate(nullptr, s, 2, &kCFTypeArrayCallBacks);
        break;
    }
    // Both the URL and the class name are new references that pass to the host.
    case kAudioUnitProperty_CocoaUI: {
        auto* v = static_cast<AudioUnitCocoaViewInfo*>(out);
        v->mCocoaAUViewBundleLocation = CFBundleCopyBundleURL(bundle);
        v->mCocoaAUViewClass[0] =
            CFStringCreateWithCString(nullptr, ZB_VIEW_FACTORY_CLASS, kCFStringEncodingUTF8);
        break;
    }
    case kAudioUnitProperty_ParameterClumpName: {
        auto* q = static_cast<AudioUnitParameterNameInfo*>(out);
        q->outName = static_cast<CFStringRef>(CFRetain(unitStrings().clump[q->inID - 1]));
        break;
    }
    case kAudioUnitProperty_PresentPreset: {
        auto* p = static_cast<AUPreset*>(out);
        p->presetNumber = au->presetNumber;
        // The host gets a reference of its own, so its release does not take away the one the
        // instance holds.
        p->presetName = static_cast<CFStringRef>(CFRetain(au->presetName));
        break;
    }
    case kZBProperty_Viz:
        std::memcpy(out, &au->core.viz, sizeof(ZbcViz));
        break;
    case kZBProperty_SaveState:
        *static_cast<UInt32*>(out) = 0;
        break;
    // Every row of the table is handled above, so this is reached only if a row is added without a
    // case.
    default:
        return kAudioUnitErr_InvalidProperty;
    }
    return noErr;
}

// Checks in the order table, writability, null, size: writing a read-only property fails as such
// even when data is null. Extra bytes in data are ignored.
OSStatus ZB_SetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement elem,
                        const void* data, UInt32 dataSize) {
    ZbAuInstance* au = AU(self);
    UInt32 size = 0;
    bool writable = false;
    OSStatus err = propInfo(id, scope, elem, size, writable);
    if (err != noErr) return err;
    if (!writable) return kAudioUnitErr_PropertyNotWritable;
    if (!data) return paramErr;
    if (dataSize < size) return kAudioUnitErr_InvalidPropertyValue;
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        return setClassInfo(au, *static_cast<const CFPropertyListRef*>(data));
    case kAudioUnitProperty_MakeConnection:
        std::memcpy(&au->connection, data, sizeof au->connection);
        // A connection and a callback exclude each other, and the one set last wins. A null source
        // unit only disconnects: it does not bring back a callback that was dropped earlier.
        au->hasConnection = au->connection.sourceAudioUnit != nullptr;
        if (au->hasConnection) au->hasInputCallback = false;
        return noErr;
    case kAudioUnitProperty_SetRenderCallback:
        std::memcpy(&au->inputCallback, data, sizeof au->inputCallback);
        au->hasInputCallback = au->inputCallback.inputProc != nullptr;
        if (au->hasInputCallback) au->hasConnection = false;
        return noErr;
    case kAudioUnitProperty_SampleRate: {
        Float64 r;
        std::memcpy(&r, data, sizeof r);
        if (!validRate(r)) return kAudioUnitErr_InvalidPropertyValue;
        // Global scope passes both tests and sets both rates; input or output scope sets just its
        // own. Setting 48000 on the output leaves the input rate alone.
        if (scope != kAudioUnitScope_Input) au->outFormat.mSampleRate = r;
        if (scope != kAudioUnitScope_Output) au->inFormat.mSampleRate = r;
        // While initialized the chain re-prepares on the render thread when it sees the new rate.
        au->core.inRate = au->inFormat.mSampleRate;
        au->core.outRate = au->outFormat.mSampleRate;
        notifyProp(au, kAudioUnitProperty_StreamFormat, scope, elem);
        notifyProp(au, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
        return noErr;
    }
    case kAudioUnitProperty_StreamFormat: {
        AudioStreamBasicDescription f;
        std::memcpy(&f, data, sizeof f);
        if (!validFmt(f)) return kAudioUnitErr_FormatNotSupported;
        AudioStreamBasicDescription& cur = scope == kAudioUnitScope_Input ? au->inFormat : au->outFormat;
        // Once prepared, the channel count is fixed, but the rate may still change.
        if (au->core.prepared && f.mChannelsPerFrame != cur.mChannelsPerFrame)
            return kAudioUnitErr_Initialized;
        cur = f;
        // The layout is rewritten to the one form the render code works with. Non-interleaved
        // buffers hold one channel each, so a frame is 4 bytes for stereo as well.
        cur.mFormatFlags =
            kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
        cur.mBytesPerPacket = 4;
        cur.mFramesPerPacket = 1;
        cur.mBytesPerFrame = 4;
        cur.mBitsPerChannel = 32;
        cur.mReserved = 0;
        au->core.inRate = au->inFormat.mSampleRate;
        au->core.outRate = au->outFormat.mSampleRate;
        au->core.inChannels = int(au->inFormat.mChannelsPerFrame);
        au->core.outChannels = int(au->outFormat.mChannelsPerFrame);
        notifyProp(au, kAudioUnitProperty_StreamFormat, scope, elem);
        notifyProp(au, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        const UInt32 v = *static_cast<const UInt32*>(data);
        if (v < 1 || v > 65536) return kAudioUnitErr_InvalidPropertyValue;
        // The new buffers first: on failure the unit keeps its old maximum and buffers.
        if (au->core.prepared && allocBuffers(au, int(v)) != noErr) return memFullErr;
        au->maxFrames = v;
        notifyProp(au, kAudioUnitProperty_MaximumFramesPerSlice, scope, elem);
        return noErr;
    }
    case kAudioUnitProperty_BypassEffect:
        au->core.bypass.store(*static_cast<const UInt32*>(data) != 0 ? 1 : 0, std::memory_order_relaxed);
        notifyProp(au, kAudioUnitProperty_BypassEffect, scope, elem);
        return noErr;
    case kAudioUnitProperty_InPlaceProcessing:
        au->inPlace = *static_cast<const UInt32*>(data) != 0 ? 1 : 0;
        return noErr;
    // Only user presets, with negative numbers, can be set. This changes the name and number but
    // no parameter values; a null name keeps the current one.
    case kAudioUnitProperty_PresentPreset: {
        const auto* p = static_cast<const AUPreset*>(data);
        if (p->presetNumber >= 0) return kAudioUnitErr_InvalidPropertyValue;
        if (p->presetName) {
            CFRetain(p->presetName);
            CFRelease(au->presetName);
            au->presetName = p->presetName;
        }
        au->presetNumber = p->presetNumber;
        return noErr;
    }
    case kAudioUnitProperty_ShouldAllocateBuffer:
        return noErr;
    case kZBProperty_SaveState:
        // Any value marks the state as changed; only 1 also saves it at once.
        au->stateDirty = true;
        if (*static_cast<const UInt32*>(data) == 1) saveLastState(au);
        return noErr;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}
