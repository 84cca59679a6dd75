// The live engine over Core Audio. The IOProcs allocate nothing and take no locks: every block is static and
// at most 4096 frames long, the unit's maximum slice and the ring's limit.
#include "ZLEngine.h"

#include "ZLDevices.h"
#include "zb_au.h"
#include "zb_text.h"

#include <mach/mach_time.h>

#include <algorithm>
#include <cstring>
#include <string>

ZLEngine gE;

namespace {

constexpr OSType kLiveSubtype = 0x5A624C76; // 'ZbLv': the application's own subtype

NSString* rowText(int row) {
    return [NSString stringWithUTF8String:zbTextIn(row, zbLang())];
}

// Replaces the first occurrence of a placeholder, so the table's own order of placeholders does not matter.
std::string fillIn(std::string text, const char* placeholder, const std::string& value) {
    const size_t at = text.find(placeholder);
    if (at != std::string::npos) text.replace(at, std::strlen(placeholder), value);
    return text;
}

// The buffer that holds channel ch of a list and that channel's place in it; false when no buffer does.
bool findChannel(const AudioBufferList* list, int ch, const AudioBuffer** buf, int* offset) {
    if (!list || ch < 0) return false;
    for (UInt32 b = 0; b < list->mNumberBuffers; ++b) {
        const AudioBuffer& a = list->mBuffers[b];
        const int n = int(a.mNumberChannels);
        if (ch < n) {
            *buf = &a;
            *offset = ch;
            return true;
        }
        ch -= n;
    }
    return false;
}

// Frames a buffer really holds for its channel count (a count of 0 counts as 1).
UInt32 framesIn(const AudioBuffer& a) {
    const UInt32 stride = a.mNumberChannels ? a.mNumberChannels : 1;
    return a.mDataByteSize / (stride * 4);
}

// Reads channel ch into dst; frames the buffer does not hold read as zero.
void readChannel(const AudioBufferList* list, int ch, float* dst, UInt32 frames) {
    const AudioBuffer* a = nullptr;
    int offset = 0;
    UInt32 have = 0;
    if (findChannel(list, ch, &a, &offset) && a->mData) {
        have = std::min(frames, framesIn(*a));
        const float* src = static_cast<const float*>(a->mData) + offset;
        const UInt32 stride = a->mNumberChannels;
        for (UInt32 i = 0; i < have; ++i)
            dst[i] = src[size_t(i) * stride];
    }
    if (have < frames) std::memset(dst + have, 0, (frames - have) * sizeof(float));
}

// Writes src to channel ch; nothing beyond the buffer's end and nothing when no buffer holds the channel.
void writeChannel(AudioBufferList* list, int ch, const float* src, UInt32 frames) {
    const AudioBuffer* a = nullptr;
    int offset = 0;
    if (!findChannel(list, ch, &a, &offset) || !a->mData) return;
    const UInt32 n = std::min(frames, framesIn(*a));
    float* dst = static_cast<float*>(a->mData) + offset;
    const UInt32 stride = a->mNumberChannels;
    for (UInt32 i = 0; i < n; ++i)
        dst[size_t(i) * stride] = src[i];
}

void zeroOutputs(AudioBufferList* list) {
    for (UInt32 b = 0; b < list->mNumberBuffers; ++b)
        if (list->mBuffers[b].mData) std::memset(list->mBuffers[b].mData, 0, list->mBuffers[b].mDataByteSize);
}

// Frames of a cycle from a list's first buffer; 0 when there is none.
UInt32 cycleFrames(const AudioBufferList* list) {
    if (!list || list->mNumberBuffers < 1) return 0;
    return std::min<UInt32>(framesIn(list->mBuffers[0]), kZLMaxFrames);
}

void notePeak(ZLEngine* e, uint64_t t0, UInt32 n) {
    const double load = double(mach_absolute_time() - t0) * e->tickSeconds / (double(n) / e->auRate);
    if (load > e->peakLoad.load(std::memory_order_relaxed))
        e->peakLoad.store(load, std::memory_order_relaxed);
}

uint64_t stampHostTime(const AudioTimeStamp* now) {
    return now && (now->mFlags & kAudioTimeStampHostTimeValid) ? now->mHostTime : mach_absolute_time();
}

template <typename T>
OSStatus setDeviceScalar(AudioObjectID dev, AudioObjectPropertySelector sel, AudioObjectPropertyScope scope,
                         T v) {
    const AudioObjectPropertyAddress a = {sel, scope, kAudioObjectPropertyElementMain};
    return AudioObjectSetPropertyData(dev, &a, 0, nullptr, sizeof v, &v);
}

template <typename T>
T getDeviceScalar(AudioObjectID dev, AudioObjectPropertySelector sel, AudioObjectPropertyScope scope,
                  T fallback) {
    const AudioObjectPropertyAddress a = {sel, scope, kAudioObjectPropertyElementMain};
    T v = fallback;
    UInt32 size = sizeof v;
    if (AudioObjectGetPropertyData(dev, &a, 0, nullptr, &size, &v) != noErr || size != sizeof v)
        return fallback;
    return v;
}

void destroyProc(AudioObjectID dev, AudioDeviceIOProcID& id) {
    if (!id) return;
    AudioDeviceStop(dev, id);
    AudioDeviceDestroyIOProcID(dev, id);
    id = nullptr;
}

} // namespace

OSStatus zlInitUnit(AudioUnit au, double rate) {
    AudioUnitUninitialize(au);
    return zbAuInitializeStereo(au, rate);
}

AudioUnit createPlugin() {
    static AudioComponent comp = nullptr;
    if (!comp) {
        AudioComponentDescription d = {kZBType, kLiveSubtype, kZBManufacturer, 0, 0};
        comp = AudioComponentRegister(&d, CFSTR("Quorvane: ZBVELMORA (Live)"), 0x10000, VelmoraFactory);
        if (!comp) return nullptr;
    }
    AudioUnit au = nullptr;
    if (AudioComponentInstanceNew(comp, &au) != noErr || !au) return nullptr;
    UInt32 maxFrames = kZLMaxFrames;
    AudioUnitSetProperty(au, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &maxFrames,
                         sizeof maxFrames);
    AURenderCallbackStruct cb = {auInput, &gE};
    AudioUnitSetProperty(au, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb, sizeof cb);
    return au;
}

NSString* errText(OSStatus status) {
    switch (status) {
    case kAudioHardwareNotRunningError:
        return rowText(ZBT_ERR_DEVICE_NOT_RUNNING);
    case kAudioHardwareBadDeviceError:
        return rowText(ZBT_ERR_DEVICE_GONE);
    case kAudioHardwareIllegalOperationError:
        return rowText(ZBT_ERR_DEVICE_HOGGED);
    case kAudioDevicePermissionsError:
        return rowText(ZBT_ERR_NO_MIC_ACCESS);
    case kAudioHardwareUnspecifiedError:
        return rowText(ZBT_ERR_DEVICE_ERROR);
    default:
        break;
    }
    const std::string t = fillIn(zbTextIn(ZBT_ERR_DEVICE_START, zbLang()), "%d", std::to_string(int(status)));
    return [NSString stringWithUTF8String:t.c_str()];
}

NSString* engineStart(AudioObjectID inDev, AudioObjectID outDev, int outSrc, int inPair, int outPair,
                      int bufferFrames) {
    engineStop();
    const int inCh = devChannels(inDev, kAudioObjectPropertyScopeInput);
    const int outCh = devChannels(outDev, kAudioObjectPropertyScopeOutput);
    if (inCh <= 0) return rowText(ZBT_ERR_NO_INPUT_CHANNELS);
    if (outCh <= 0) return rowText(ZBT_ERR_NO_OUTPUT_CHANNELS);

    gE.inDev = inDev;
    gE.outDev = outDev;
    gE.twoDevices = inDev != outDev;
    gE.inL = 2 * inPair;
    gE.inR = 2 * inPair + 1 < inCh ? 2 * inPair + 1 : gE.inL;
    gE.outL = 2 * outPair;
    gE.outR = 2 * outPair + 1 < outCh ? 2 * outPair + 1 : -1;

    if (outSrc >= 0)
        setDeviceScalar<UInt32>(outDev, kAudioDevicePropertyDataSource, kAudioObjectPropertyScopeOutput,
                                UInt32(outSrc));

    // A device may grant another size than asked for: it runs with what it granted.
    setDeviceScalar<UInt32>(inDev, kAudioDevicePropertyBufferFrameSize, kAudioObjectPropertyScopeGlobal,
                            UInt32(bufferFrames));
    gE.inBuf = getDeviceScalar<UInt32>(inDev, kAudioDevicePropertyBufferFrameSize,
                                       kAudioObjectPropertyScopeGlobal, 0);
    if (gE.twoDevices) {
        setDeviceScalar<UInt32>(outDev, kAudioDevicePropertyBufferFrameSize, kAudioObjectPropertyScopeGlobal,
                                UInt32(bufferFrames));
        gE.outBuf = getDeviceScalar<UInt32>(outDev, kAudioDevicePropertyBufferFrameSize,
                                            kAudioObjectPropertyScopeGlobal, 0);
    } else {
        gE.outBuf = gE.inBuf;
    }
    if (gE.inBuf > kZLMaxFrames || gE.outBuf > kZLMaxFrames) return rowText(ZBT_ERR_BUFFER_TOO_LARGE);

    const double inRate = getDeviceScalar<Float64>(inDev, kAudioDevicePropertyNominalSampleRate,
                                                   kAudioObjectPropertyScopeGlobal, 0);
    const double outRate = getDeviceScalar<Float64>(outDev, kAudioDevicePropertyNominalSampleRate,
                                                    kAudioObjectPropertyScopeGlobal, 0);
    gE.outRate = outRate;
    if (!(inRate >= 8000.0) || !(outRate >= 8000.0)) return rowText(ZBT_ERR_RATE_UNKNOWN);

    if (inRate != gE.auRate) {
        // Cleared first: a refused format leaves the unit uninitialised, and the next start at the old rate
        // must initialise it again rather than render from it.
        gE.auRate = 0.0;
        const OSStatus s = zlInitUnit(gE.au, inRate);
        if (s != noErr) {
            char rate[64];
            snprintf(rate, sizeof rate, "%.0f", inRate);
            std::string t = fillIn(zbTextIn(ZBT_ERR_PLUGIN_START, zbLang()), "%.0f", rate);
            t = fillIn(t, "%d", std::to_string(int(s)));
            return [NSString stringWithUTF8String:t.c_str()];
        }
        gE.auRate = inRate;
    }

    gE.callbacks.store(0);
    gE.renderErrors.store(0);
    gE.ring.dropouts.store(0);
    gE.peakLoad.store(0.0);

    if (gE.twoDevices) {
        const double depth = gE.inBuf + gE.outBuf * gE.auRate / outRate;
        ringPrepare(gE.ring, gE.auRate, outRate, depth, false, gE.tickSeconds);
        OSStatus s = AudioDeviceCreateIOProcID(outDev, outProc, &gE, &gE.outProcID);
        if (s == noErr) {
            streamUsage(outDev, gE.outProcID, kAudioObjectPropertyScopeInput);
            s = AudioDeviceCreateIOProcID(inDev, inProc, &gE, &gE.inProcID);
        }
        if (s == noErr) {
            streamUsage(inDev, gE.inProcID, kAudioObjectPropertyScopeOutput);
            s = AudioDeviceStart(outDev, gE.outProcID);
        }
        if (s == noErr) s = AudioDeviceStart(inDev, gE.inProcID);
        if (s != noErr) {
            destroyProc(inDev, gE.inProcID);
            destroyProc(outDev, gE.outProcID);
            return errText(s);
        }
    } else {
        OSStatus s = AudioDeviceCreateIOProcID(inDev, ioProc, &gE, &gE.ioProcID);
        if (s == noErr) s = AudioDeviceStart(inDev, gE.ioProcID);
        if (s != noErr) {
            if (gE.ioProcID) AudioDeviceDestroyIOProcID(inDev, gE.ioProcID);
            gE.ioProcID = nullptr;
            return errText(s);
        }
    }
    gE.running = true;
    return nil;
}

void engineStop() {
    if (!gE.running) return;
    if (gE.twoDevices) {
        destroyProc(gE.inDev, gE.inProcID);
        destroyProc(gE.outDev, gE.outProcID);
    } else {
        destroyProc(gE.inDev, gE.ioProcID);
    }
    gE.running = false;
    gE.ioProcID = gE.inProcID = gE.outProcID = nullptr;
}

OSStatus auInput(void* ref, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                 AudioBufferList* data) {
    ZLEngine* e = static_cast<ZLEngine*>(ref);
    frames = std::min<UInt32>(frames, kZLMaxFrames);
    if (!data || data->mNumberBuffers < 1) return noErr;
    if (data->mBuffers[0].mData) std::memcpy(data->mBuffers[0].mData, e->inBlockL, frames * sizeof(float));
    if (data->mNumberBuffers >= 2 && data->mBuffers[1].mData)
        std::memcpy(data->mBuffers[1].mData, e->inBlockR, frames * sizeof(float));
    return noErr;
}

OSStatus runPlugin(ZLEngine* e, const AudioBufferList* in, const AudioTimeStamp* time, UInt32 frames) {
    readChannel(in, e->inL, e->inBlockL, frames);
    readChannel(in, e->inR, e->inBlockR, frames);
    AudioTimeStamp ts = {};
    if (time) ts = *time;
    ts.mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid;
    struct {
        UInt32 n;
        AudioBuffer b[2];
    } out = {2, {{1, frames * 4, e->auOutL}, {1, frames * 4, e->auOutR}}};
    AudioUnitRenderActionFlags flags = 0;
    const OSStatus s =
        AudioUnitRender(e->au, &flags, &ts, 0, frames, reinterpret_cast<AudioBufferList*>(&out));
    if (s != noErr) {
        e->renderErrors.fetch_add(1, std::memory_order_relaxed);
        std::memset(e->auOutL, 0, sizeof e->auOutL);
        std::memset(e->auOutR, 0, sizeof e->auOutR);
        return s;
    }
    return noErr;
}

OSStatus ioProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* inData, const AudioTimeStamp*,
                AudioBufferList* outData, const AudioTimeStamp* outTime, void* client) {
    ZLEngine* e = static_cast<ZLEngine*>(client);
    const uint64_t t0 = mach_absolute_time();
    const UInt32 n = cycleFrames(outData);
    if (n < 1) return noErr;
    const OSStatus s = runPlugin(e, inData, outTime, n);
    zeroOutputs(outData);
    if (s == noErr && e->mute.load(std::memory_order_relaxed) == 0) {
        writeChannel(outData, e->outL, e->auOutL, n);
        if (e->outR >= 0) writeChannel(outData, e->outR, e->auOutR, n);
    }
    e->callbacks.fetch_add(1, std::memory_order_relaxed);
    notePeak(e, t0, n);
    return noErr;
}

OSStatus inProc(AudioObjectID, const AudioTimeStamp* now, const AudioBufferList* inData,
                const AudioTimeStamp* inTime, AudioBufferList*, const AudioTimeStamp*, void* client) {
    ZLEngine* e = static_cast<ZLEngine*>(client);
    const uint64_t t0 = mach_absolute_time();
    const UInt32 n = cycleFrames(inData);
    if (n < 1) return noErr;
    runPlugin(e, inData, inTime, n);
    ringAppend(e->ring, e->auOutL, e->auOutR, int(n), double(stampHostTime(now)));
    e->callbacks.fetch_add(1, std::memory_order_relaxed);
    notePeak(e, t0, n);
    return noErr;
}

OSStatus outProc(AudioObjectID, const AudioTimeStamp* now, const AudioBufferList*, const AudioTimeStamp*,
                 AudioBufferList* outData, const AudioTimeStamp*, void* client) {
    ZLEngine* e = static_cast<ZLEngine*>(client);
    static float blockL[kZLMaxFrames], blockR[kZLMaxFrames]; // the output thread's own
    const UInt32 n = cycleFrames(outData);
    if (n < 1) return noErr;
    readRing(e->ring, blockL, blockR, int(n), double(stampHostTime(now)));
    zeroOutputs(outData);
    if (e->mute.load(std::memory_order_relaxed) == 0) {
        writeChannel(outData, e->outL, blockL, n);
        if (e->outR >= 0) writeChannel(outData, e->outR, blockR, n);
    }
    return noErr;
}

double totalLatencyMs(double* deviceMs, double* ringMs) {
    const double inFrames = devLatency(gE.inDev, kAudioObjectPropertyScopeInput, gE.inBuf);
    const double outFrames = devLatency(gE.outDev, kAudioObjectPropertyScopeOutput, gE.outBuf);
    const double dev = (gE.auRate > 0 ? inFrames / gE.auRate * 1000.0 : 0.0) +
                       (gE.outRate > 0 ? outFrames / gE.outRate * 1000.0 : 0.0);
    const double ring = gE.twoDevices ? gE.ring.latencyMs.load() : 0.0;
    Float64 unitSeconds = 0;
    UInt32 size = sizeof unitSeconds;
    if (!gE.au || AudioUnitGetProperty(gE.au, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0,
                                       &unitSeconds, &size) != noErr)
        unitSeconds = 0;
    if (deviceMs) *deviceMs = dev;
    if (ringMs) *ringMs = ring;
    return unitSeconds * 1000.0 + dev + ring;
}
