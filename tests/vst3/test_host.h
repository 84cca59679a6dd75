// The host side of the plug-in tests: a component handler that records what it is told, parameter
// change queues, audio buffers and a stream over a byte vector.
#pragma once

#include "zb_sdk_controller.h" // first, see there

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/source/fobject.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace zbtest {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Objects on the test's stack: reference counting is a no-op.
#define ZBTEST_STACK_UNKNOWN(Iface)                                                                          \
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE {                            \
        if (FUnknownPrivate::iidEqual(iid, Iface::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {   \
            *obj = static_cast<Iface*>(this);                                                                \
            return kResultOk;                                                                                \
        }                                                                                                    \
        *obj = nullptr;                                                                                      \
        return kNoInterface;                                                                                 \
    }                                                                                                        \
    uint32 PLUGIN_API addRef() SMTG_OVERRIDE {                                                               \
        return 1;                                                                                            \
    }                                                                                                        \
    uint32 PLUGIN_API release() SMTG_OVERRIDE {                                                              \
        return 1;                                                                                            \
    }

// One controller call to the handler. Only 'p' carries a value; for 'b' and 'e' it is stored as
// 0.0 and means nothing.
struct Edit {
    char kind; // 'b' begin, 'p' perform, 'e' end
    ParamID id;
    double value;
};

// Answers each call with kResultOk and logs it, so a test checks the log afterwards. Edits of
// different parameters share one list in call order, which lets a test check that begin, perform
// and end are nested properly.
class Handler : public IComponentHandler {
  public:
    ZBTEST_STACK_UNKNOWN(IComponentHandler)
    tresult PLUGIN_API beginEdit(ParamID id) SMTG_OVERRIDE {
        edits.push_back({'b', id, 0.0});
        return kResultOk;
    }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue v) SMTG_OVERRIDE {
        edits.push_back({'p', id, v});
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(ParamID id) SMTG_OVERRIDE {
        edits.push_back({'e', id, 0.0});
        return kResultOk;
    }
    tresult PLUGIN_API restartComponent(int32 flags) SMTG_OVERRIDE {
        restarts.push_back(flags);
        return kResultOk;
    }
    // Edits and restarts sit in separate lists, so their order relative to each other is not
    // recorded.
    std::vector<Edit> edits;
    std::vector<int32> restarts;
};

// A read-only queue whose points are fixed at construction; addPoint refuses.
class Queue final : public IParamValueQueue {
  public:
    ZBTEST_STACK_UNKNOWN(IParamValueQueue)
    Queue(ParamID pid, std::vector<double> pts) : id(pid), values(std::move(pts)) {}
    ParamID PLUGIN_API getParameterId() SMTG_OVERRIDE { return id; }
    int32 PLUGIN_API getPointCount() SMTG_OVERRIDE { return int32(values.size()); }
    tresult PLUGIN_API getPoint(int32 index, int32& offset, ParamValue& value) SMTG_OVERRIDE {
        // On a bad index, offset and value stay as the caller left them.
        if (index < 0 || index >= int32(values.size())) return kResultFalse;
        // Points lie 7 samples apart: three points come at offsets 0, 7 and 14. Nothing limits
        // this to the block, so the number of points has to suit the block length.
        offset = index * 7;
        value = values[size_t(index)];
        return kResultOk;
    }
    tresult PLUGIN_API addPoint(int32, ParamValue, int32&) SMTG_OVERRIDE { return kResultFalse; }
    ParamID id;
    std::vector<double> values;
};

class Changes : public IParameterChanges {
  public:
    ZBTEST_STACK_UNKNOWN(IParameterChanges)
    int32 PLUGIN_API getParameterCount() SMTG_OVERRIDE { return int32(queues.size()); }
    // The pointer leads into the vector. A later add() may reallocate and leave it dangling, so
    // add all queues before handing the object to a processor.
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) SMTG_OVERRIDE {
        return (index >= 0 && index < int32(queues.size())) ? &queues[size_t(index)] : nullptr;
    }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) SMTG_OVERRIDE { return nullptr; }
    // No merging by id: adding the same id twice yields two queues.
    void add(ParamID id, std::vector<double> points) { queues.emplace_back(id, std::move(points)); }
    std::vector<Queue> queues;
};

// A readable and writable stream over bytes; reads past the end report fewer bytes.
class Stream : public IBStream {
  public:
    ZBTEST_STACK_UNKNOWN(IBStream)
    Stream() {}
    explicit Stream(std::vector<uint8_t> b) : bytes(std::move(b)) {}
    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) SMTG_OVERRIDE {
        int32 n = numBytes;
        if (n < 0) n = 0;
        // With 10 bytes and pos at 8, a request for 4 is cut to 2. The result is still kResultOk,
        // so the count is the only sign of the end.
        if (size_t(n) > bytes.size() - pos) n = int32(bytes.size() - pos);
        if (n > 0) std::memcpy(buffer, bytes.data() + pos, size_t(n));
        pos += size_t(n);
        if (numBytesRead) *numBytesRead = n;
        return kResultOk;
    }
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) SMTG_OVERRIDE {
        // With failWritesAfter at 2, two writes succeed and the third and later ones fail. A
        // refused write adds no bytes, does not count and leaves numBytesWritten untouched.
        if (failWritesAfter >= 0 && int(writes) >= failWritesAfter) return kResultFalse;
        ++writes;
        const uint8_t* b = static_cast<const uint8_t*>(buffer);
        // Writing appends at the end whatever pos is and does not move it, so a fresh stream that
        // was written to can be read from the start without a seek.
        bytes.insert(bytes.end(), b, b + numBytes);
        if (numBytesWritten) *numBytesWritten = numBytes;
        return kResultOk;
    }
    // The seek mode is ignored: p is taken as an absolute position from the start.
    tresult PLUGIN_API seek(int64 p, int32, int64* result) SMTG_OVERRIDE {
        pos = size_t(p);
        if (result) *result = p;
        return kResultOk;
    }
    tresult PLUGIN_API tell(int64* p) SMTG_OVERRIDE {
        if (p) *p = int64(pos);
        return kResultOk;
    }
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    unsigned writes = 0;
    // Number of writes let through before failing; negative means no write is refused.
    int failWritesAfter = -1;
};

// Planar buffers for one bus.
struct AudioBuf {
    // The pointers are collected once data has its final size. Resizing a channel later, or
    // copying the struct, would leave them aimed at the wrong storage.
    AudioBuf(int channels, int frames) : data(size_t(channels), std::vector<float>(size_t(frames))) {
        for (auto& d : data)
            ptrs.push_back(d.data());
        buffers.numChannels = channels;
        // All channels start flagged as silent, and put() does not clear the flags.
        buffers.silenceFlags = ~uint64(0);
        buffers.channelBuffers32 = ptrs.data();
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> ptrs;
    AudioBusBuffers buffers{};
};

// Fills channel c without moving its storage (the channel pointers stay valid).
inline void put(AudioBuf& b, int c, const std::vector<float>& v) {
    // Copies the shorter of the two lengths: surplus input is dropped, and a short input leaves
    // the rest of the channel as it was.
    std::copy(v.begin(), v.begin() + std::min(v.size(), b.data[size_t(c)].size()), b.data[size_t(c)].begin());
}

inline ProcessSetup setup(double rate, int32 block, int32 size = kSample32) {
    ProcessSetup s{};
    s.processMode = kRealtime;
    s.symbolicSampleSize = size;
    s.maxSamplesPerBlock = block;
    s.sampleRate = rate;
    return s;
}

// Stores pointers only, so the buffers and changes must outlive the process call. A null in or out
// means no bus on that side. frames is not checked against the buffer length.
inline ProcessData processData(AudioBuf* in, AudioBuf* out, int32 frames,
                               IParameterChanges* changes = nullptr) {
    ProcessData d{};
    d.processMode = kRealtime;
    d.symbolicSampleSize = kSample32;
    d.numSamples = frames;
    d.numInputs = in ? 1 : 0;
    d.numOutputs = out ? 1 : 0;
    d.inputs = in ? &in->buffers : nullptr;
    d.outputs = out ? &out->buffers : nullptr;
    d.inputParameterChanges = changes;
    return d;
}

// Stops at the first zero unit, so the text must be terminated. Copying into char16_t allows
// comparison with u"" literals.
inline std::u16string u16(const TChar* s) {
    std::u16string r;
    for (; *s; ++s)
        r.push_back(char16_t(*s));
    return r;
}

inline void setEnv(const char* name, const char* value) {
#ifdef _WIN32
    // "NAME=" removes the variable on Windows, so null and an empty value do the same here; in the
    // other branch an empty value leaves the variable set.
    std::string s = std::string(name) + "=" + (value ? value : "");
    _putenv(s.c_str());
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// Deterministic white noise at about -10 dBFS.
inline std::vector<float> noise(size_t n, uint32_t seed) {
    std::vector<float> v(n);
    for (auto& x : v) {
        // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same samples on every
        // platform.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly and give 0 up to but not including 1; shifted and
        // scaled, samples lie between -0.3 and 0.3. The level named above is thus the peak: 20
        // log10(0.3) is about -10.5 dB.
        x = (float(seed >> 8) / 16777216.0f - 0.5f) * 0.6f;
    }
    return v;
}

} // namespace zbtest
