// A small Audio Unit host for the tests: formats, an input provider with a known signal, buffer
// lists, and the reference chain (the core driven directly) that the unit must match bit for bit.
#pragma once
#include <AudioToolbox/AudioToolbox.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mac_test_support.h"
#include "zbc.h"

namespace zbtest {

constexpr OSType kAufx = 0x61756678, kZbRl = 0x5A62526C, kVMkq = 0x564D6B71;

inline AudioStreamBasicDescription pcmFormat(double rate, UInt32 ch) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    f.mBytesPerPacket = f.mBytesPerFrame = 4;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = ch;
    f.mBitsPerChannel = 32;
    return f;
}

// Music-like test signal: a few partials with slow level changes and some noise, up to about -3 dBFS,
// different in each channel.
inline float signalAt(int ch, long n, double rate) {
    const double t = double(n) / rate;
    const double env = 0.55 + 0.35 * std::sin(2 * M_PI * 0.7 * t + ch);
    double v = 0.5 * std::sin(2 * M_PI * 55.0 * t) + 0.25 * std::sin(2 * M_PI * (440.0 + 3 * ch) * t) +
               0.12 * std::sin(2 * M_PI * 3150.0 * t + 0.3 * ch);
    uint32_t h = uint32_t(n * 2654435761u) ^ uint32_t(ch * 40503u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    v += 0.05 * (double(h & 0xFFFF) / 32768.0 - 1.0);
    return float(env * v);
}

// The input provider: writes the signal into whatever the unit hands over, or (own memory) points
// the list at its own buffers, as some hosts do.
struct Provider {
    double rate = 44100.0;
    long pos = 0;
    bool ownMemory = false;
    OSStatus fail = noErr;
    UInt32 shortBy = 0; // hands back buffers this many bytes short
    int calls = 0;
    std::vector<float> own[2];

    static OSStatus cb(void* ref, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 bus,
                       UInt32 frames, AudioBufferList* io) {
        auto* p = static_cast<Provider*>(ref);
        ++p->calls;
        if (bus != 0) return -1;
        if (p->fail != noErr) return p->fail;
        for (UInt32 c = 0; c < io->mNumberBuffers; ++c) {
            float* d = static_cast<float*>(io->mBuffers[c].mData);
            if (p->ownMemory) {
                p->own[c].assign(frames, 0.0f);
                d = p->own[c].data();
                io->mBuffers[c].mData = d;
            }
            for (UInt32 k = 0; k < frames; ++k)
                d[k] = signalAt(int(c), p->pos + long(k), p->rate);
            io->mBuffers[c].mDataByteSize = frames * 4 - p->shortBy;
        }
        p->pos += frames;
        return noErr;
    }
};

// Host-side output buffers with room for two channels.
struct OutList {
    std::vector<uint8_t> mem;
    AudioBufferList* list;
    std::vector<float> data[2];
    OutList(UInt32 nch, UInt32 frames, bool nullData = false)
        : mem(sizeof(AudioBufferList) + sizeof(AudioBuffer)) {
        list = reinterpret_cast<AudioBufferList*>(mem.data());
        list->mNumberBuffers = nch;
        for (UInt32 c = 0; c < nch; ++c) {
            data[c].assign(frames, -7.0f);
            list->mBuffers[c].mNumberChannels = 1;
            list->mBuffers[c].mDataByteSize = frames * 4;
            list->mBuffers[c].mData = nullData ? nullptr : data[c].data();
        }
    }
    const float* ch(UInt32 c) const { return static_cast<const float*>(list->mBuffers[c].mData); }
};

// The reference: a second core with the unit's values, fed the same blocks.
struct Reference {
    ZbcInstance* core;
    double rate;
    int nch;
    long pos = 0;
    Reference(AudioUnit unit, double r, int channels, int maxFrames) : rate(r), nch(channels) {
        core = zbc_create();
        for (unsigned id = 0; id < ZBP_COUNT; ++id) {
            AudioUnitParameterValue v = 0;
            AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v);
            zbc_set_param(core, id, v);
        }
        UInt32 bypass = 0, size = 4;
        AudioUnitGetProperty(unit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &bypass,
                             &size);
        zbc_set_bypass(core, int(bypass));
        zbc_prepare(core, r, maxFrames, channels);
    }
    ~Reference() { zbc_destroy(core); }
    // The next block of the test signal through the core, both channels.
    void next(UInt32 frames, std::vector<float> out[2]) {
        float* p[2] = {nullptr, nullptr};
        for (int ch = 0; ch < nch; ++ch) {
            out[ch].resize(frames);
            for (UInt32 k = 0; k < frames; ++k)
                out[ch][k] = signalAt(ch, pos + long(k), rate);
            p[ch] = out[ch].data();
        }
        zbc_process(core, p, nch, int(frames));
        pos += frames;
    }
};

inline AudioTimeStamp stamp(double sampleTime) {
    AudioTimeStamp ts{};
    ts.mSampleTime = sampleTime;
    ts.mFlags = kAudioTimeStampSampleTimeValid;
    return ts;
}

inline OSStatus setFormats(AudioUnit u, double rate, UInt32 ch) {
    AudioStreamBasicDescription f = pcmFormat(rate, ch);
    OSStatus e =
        AudioUnitSetProperty(u, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &f, sizeof f);
    if (e) return e;
    return AudioUnitSetProperty(u, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f);
}

inline OSStatus setCallback(AudioUnit u, Provider* p) {
    AURenderCallbackStruct cb{Provider::cb, p};
    return AudioUnitSetProperty(u, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb,
                                sizeof cb);
}

// The unit makes the strings it hands out at the first read and keeps them for the life of the
// process; a test environment reads them once, before any test counts live objects.
inline void makeUnitStrings(AudioUnit u) {
    AudioUnitParameterInfo info{};
    UInt32 size = sizeof info;
    EXPECT_EQ(
        AudioUnitGetProperty(u, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 0, &info, &size),
        noErr);
}

} // namespace zbtest
