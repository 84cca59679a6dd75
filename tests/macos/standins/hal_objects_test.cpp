// The simulated hardware's objects as the live engine sees them: the device list and hot-plug, streams per
// scope, buffer sizes granted, latencies, data sources, stream usage per IOProc, start failures, a device
// that vanishes while running, error codes, and the signals the inputs play and the outputs record.
#include "hal_test_util.h"
#include <CoreAudio/hal_wav.h>

#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Drives simulated audio devices through the CoreAudio calls an application would use, while the
// zbhal functions plug devices in and out, feed their inputs, record their outputs and let time
// pass. Each test begins with zbhal::reset, which picks virtual time (true), where cycles come
// from zbhal::run, or real time (false). The helpers at the top read properties into plain values;
// the IOProcs further down report through their client pointer, through global counters or through
// the recorded output. Results kept in plain fields are read after the device was stopped or the
// run returned.
std::string cfString(AudioObjectID obj, AudioObjectPropertySelector sel, OSStatus* status = nullptr) {
    const AudioObjectPropertyAddress a = addr(sel);
    CFStringRef s = nullptr;
    UInt32 size = sizeof s;
    const OSStatus st = AudioObjectGetPropertyData(obj, &a, 0, nullptr, &size, &s);
    if (status) *status = st;
    // Errors and null strings both come back as an empty string; a caller that must tell them
    // apart passes status.
    if (st || !s) return "";
    char buf[256] = {0};
    CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8);
    // The caller of a string property owns the reference it gets, so it is released after copying.
    CFRelease(s);
    return buf;
}

// Sums the channels of one scope over its streams, one buffer entry per stream, and appends the
// single counts to perStream if given. A failed query and a scope without streams both give 0, so
// the result alone does not tell whether the device exists.
int channels(AudioObjectID dev, AudioObjectPropertyScope scope, std::vector<int>* perStream = nullptr) {
    const AudioObjectPropertyAddress a = addr(kAudioDevicePropertyStreamConfiguration, scope);
    UInt32 size = 0;
    // AudioBufferList has a variable length, so its size must be asked for first; sizeof would
    // only cover one buffer.
    if (AudioObjectGetPropertyDataSize(dev, &a, 0, nullptr, &size) || size == 0) return 0;
    std::vector<unsigned char> mem(size);
    if (AudioObjectGetPropertyData(dev, &a, 0, nullptr, &size, mem.data())) return 0;
    const AudioBufferList* l = reinterpret_cast<const AudioBufferList*>(mem.data());
    int n = 0;
    for (UInt32 i = 0; i < l->mNumberBuffers; ++i) {
        n += int(l->mBuffers[i].mNumberChannels);
        if (perStream) perStream->push_back(int(l->mBuffers[i].mNumberChannels));
    }
    return n;
}

TEST(Objects, DevicesStreamsAndHotPlug) {
    zbhal::reset(true);
    EXPECT_TRUE(deviceList().empty());
    // makeDevice takes the name, the rate and then the channel count of each input and output
    // stream: here two stereo inputs, and outputs of 2 + 2 + 4 = 8 channels. The name also gives
    // the UID, by adding "-uid".
    const AudioObjectID usb = zbhal::addDevice(makeDevice("USB Interface", 48000, {2, 2}, {2, 2, 4}));
    zbhal::DeviceSetup mic = makeDevice("Mikrofon", 44100, {1}, {});
    mic.transport = kAudioDeviceTransportTypeBuiltIn;
    const AudioObjectID micId = zbhal::addDevice(mic);
    EXPECT_EQ(deviceList(), (std::vector<AudioObjectID>{usb, micId}));
    EXPECT_EQ(cfString(usb, kAudioObjectPropertyName), "USB Interface");
    EXPECT_EQ(cfString(usb, kAudioDevicePropertyDeviceUID), "USB Interface-uid");
    EXPECT_EQ(getScalar<UInt32>(micId, kAudioDevicePropertyTransportType),
              UInt32(kAudioDeviceTransportTypeBuiltIn));
    EXPECT_EQ(getScalar<Float64>(micId, kAudioDevicePropertyNominalSampleRate), 44100.0);

    std::vector<int> in, out;
    EXPECT_EQ(channels(usb, kAudioObjectPropertyScopeInput, &in), 4);
    EXPECT_EQ(channels(usb, kAudioObjectPropertyScopeOutput, &out), 8);
    EXPECT_EQ(in, (std::vector<int>{2, 2}));
    EXPECT_EQ(out, (std::vector<int>{2, 2, 4}));
    // A device without outputs answers with an empty stream list, not with an error
    // (HasAndSettable checks that the property exists).
    EXPECT_EQ(channels(micId, kAudioObjectPropertyScopeOutput), 0);

    // Stream objects per scope, and a read cut to the first stream only.
    const AudioObjectPropertyAddress sa = addr(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput);
    UInt32 size = 0;
    ASSERT_EQ(AudioObjectGetPropertyDataSize(usb, &sa, 0, nullptr, &size), noErr);
    // Three output streams at four bytes per id make 12 bytes.
    EXPECT_EQ(size, 3 * sizeof(AudioStreamID));
    AudioStreamID first = 0;
    // Offering room for one id is allowed: the read gives the first stream and reports the four
    // bytes it wrote. The stream configuration is stricter, as ErrorCodes shows.
    size = sizeof first;
    ASSERT_EQ(AudioObjectGetPropertyData(usb, &sa, 0, nullptr, &size, &first), noErr);
    EXPECT_EQ(size, sizeof first);
    // In CoreAudio a stream direction of 0 means output and 1 means input.
    EXPECT_EQ(getScalar<UInt32>(first, kAudioStreamPropertyDirection), 0u);

    // Unplugged and back: listed under a new id; the old id is gone for every call.
    ASSERT_TRUE(zbhal::removeDevice(usb));
    EXPECT_EQ(deviceList(), (std::vector<AudioObjectID>{micId}));
    OSStatus st = 0;
    getScalar<Float64>(usb, kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal, &st);
    EXPECT_EQ(st, kAudioHardwareBadObjectError);
    const AudioObjectID again = zbhal::addDevice(makeDevice("USB Interface", 48000, {2, 2}, {2, 2, 4}));
    // The id must be fresh, or code still holding the old one would silently talk to the new
    // device. The UID is what stays the same and lets an application recognise it.
    EXPECT_NE(again, usb);
    // Devices and streams are both audio objects, so the new device must not take over the id of
    // an old stream either.
    EXPECT_NE(again, first);
    EXPECT_EQ(deviceList(), (std::vector<AudioObjectID>{micId, again}));
    EXPECT_EQ(cfString(again, kAudioDevicePropertyDeviceUID), "USB Interface-uid");

    // Devices the hardware could not run are refused.
    zbhal::DeviceSetup bad = makeDevice("Bad", 0, {2}, {2});
    // A refused device is reported as id 0. The setup is then repaired step by step, so that each
    // attempt has exactly one fault: a zero rate, a drift of 70 %, a missing UID.
    EXPECT_EQ(zbhal::addDevice(bad), 0u);
    bad.rate = 48000;
    bad.drift = 0.7;
    EXPECT_EQ(zbhal::addDevice(bad), 0u);
    bad.drift = 0;
    bad.uid.clear();
    EXPECT_EQ(zbhal::addDevice(bad), 0u);

    // The system object finds the returned device by its UID.
    CFStringRef uid =
        CFStringCreateWithCString(kCFAllocatorDefault, "USB Interface-uid", kCFStringEncodingUTF8);
    const AudioObjectPropertyAddress ta = addr(kAudioHardwarePropertyTranslateUIDToDevice);
    AudioObjectID found = 0;
    size = sizeof found;
    // The UID travels as the qualifier: a pointer to the CFStringRef with the size of that
    // reference, not the characters and their length.
    EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, &ta, sizeof uid, &uid, &size, &found),
              noErr);
    CFRelease(uid);
    EXPECT_EQ(found, again);
}

TEST(Objects, ErrorCodes) {
    zbhal::reset(true);
    const AudioObjectID dev = zbhal::addDevice(makeDevice("Dev", 48000, {2}, {2}));
    // Each case is one read: size is the room the caller claims to have, want the status that must
    // come back.
    struct Case {
        AudioObjectID obj;
        AudioObjectPropertyAddress a;
        UInt32 size;
        OSStatus want;
    } cases[] = {
        {9999, addr(kAudioDevicePropertyNominalSampleRate), 8, kAudioHardwareBadObjectError},
        {dev, addr(0x7A7A7A7A), 8, kAudioHardwareUnknownPropertyError},
        {dev, addr(kAudioDevicePropertyNominalSampleRate), 4, kAudioHardwareBadPropertySizeError},
        {dev, addr(kAudioDevicePropertyLatency), 4, kAudioHardwareUnknownPropertyError}, // needs a direction
        {dev,
         {kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal, 3},
         8,
         kAudioHardwareUnknownPropertyError},
        {dev, addr(kAudioDevicePropertyDataSource, kAudioObjectPropertyScopeOutput), 4,
         kAudioHardwareUnknownPropertyError}, // no data sources
        {dev, addr(kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeInput), 8,
         kAudioHardwareBadPropertySizeError},
    };
    for (const Case& c : cases) {
        // The buffer is larger than any size in the table, so a call that wrongly succeeds still
        // writes inside it.
        unsigned char buf[64];
        UInt32 size = c.size;
        EXPECT_EQ(AudioObjectGetPropertyData(c.obj, &c.a, 0, nullptr, &size, buf), c.want)
            << "selector " << std::hex << c.a.mSelector;
    }
    // Rates the device does not offer are refused and change nothing.
    EXPECT_EQ(setScalar<Float64>(dev, kAudioDevicePropertyNominalSampleRate, 12345.0),
              kAudioDeviceUnsupportedFormatError);
    // Reading back after the refusal shows that the old rate stayed; the 96000 that follows shows
    // that the property can be set at all.
    EXPECT_EQ(getScalar<Float64>(dev, kAudioDevicePropertyNominalSampleRate), 48000.0);
    EXPECT_EQ(setScalar<Float64>(dev, kAudioDevicePropertyNominalSampleRate, 96000.0), noErr);
    EXPECT_EQ(getScalar<Float64>(dev, kAudioDevicePropertyNominalSampleRate), 96000.0);
}

// Which properties each object has and which of them can be set.
TEST(Objects, HasAndSettable) {
    zbhal::reset(true);
    zbhal::DeviceSetup setup = makeDevice("Speakers", 44100, {}, {2});
    // The one source belongs to the output side, so both data source properties must exist in the
    // output scope and be missing in the input scope.
    setup.outSources = {{1, "Left", true}};
    const AudioObjectID dev = zbhal::addDevice(setup);
    AudioStreamID stream = 0;
    const AudioObjectPropertyAddress sa = addr(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput);
    // Room for one id is enough, as the device has a single stream.
    UInt32 size = sizeof stream;
    ASSERT_EQ(AudioObjectGetPropertyData(dev, &sa, 0, nullptr, &size, &stream), noErr);
    const AudioObjectPropertyScope in = kAudioObjectPropertyScopeInput, out = kAudioObjectPropertyScopeOutput,
                                   glob = kAudioObjectPropertyScopeGlobal;
    // The has column also fixes the status of the settable query: it must succeed for the
    // properties an object has and fail for the others. The settable column counts only where has
    // is true.
    const struct {
        AudioObjectID obj;
        AudioObjectPropertySelector sel;
        AudioObjectPropertyScope scope;
        bool has, settable;
    } cases[] = {
        {kAudioObjectSystemObject, kAudioHardwarePropertyDevices, glob, true, false},
        {kAudioObjectSystemObject, kAudioDevicePropertyNominalSampleRate, glob, false, false},
        {dev, kAudioObjectPropertyName, glob, true, false},
        {dev, kAudioDevicePropertyDeviceUID, glob, true, false},
        {dev, kAudioDevicePropertyNominalSampleRate, glob, true, true},
        {dev, kAudioDevicePropertyBufferFrameSize, glob, true, true},
        {dev, kAudioDevicePropertyDataSource, out, true, true},
        {dev, kAudioDevicePropertyDataSource, in, false, false},
        {dev, kAudioDevicePropertyDataSourceNameForIDCFString, out, true, false},
        {dev, kAudioDevicePropertyDataSourceNameForIDCFString, in, false, false},
        {dev, kAudioDevicePropertyStreamConfiguration, in, true, false}, // an empty list
        {dev, kAudioDevicePropertyLatency, glob, false, false},
        {stream, kAudioStreamPropertyLatency, glob, true, false},
        {stream, kAudioDevicePropertyNominalSampleRate, glob, false, false},
        {4242, kAudioObjectPropertyName, glob, false, false},
    };
    for (const auto& c : cases) {
        const AudioObjectPropertyAddress a = addr(c.sel, c.scope);
        EXPECT_EQ(bool(AudioObjectHasProperty(c.obj, &a)), c.has) << std::hex << c.sel << " " << c.scope;
        // Set to 1 beforehand, so a read-only property passes only if the call really writes 0.
        Boolean settable = 1;
        const OSStatus st = AudioObjectIsPropertySettable(c.obj, &a, &settable);
        EXPECT_EQ(st == noErr, c.has) << std::hex << c.sel;
        if (st == noErr) EXPECT_EQ(bool(settable), c.settable) << std::hex << c.sel;
    }
}

TEST(Objects, BufferSizesLatenciesAndSources) {
    zbhal::reset(true);
    zbhal::DeviceSetup s = makeDevice("AirPlay", 44100, {}, {2});
    s.transport = kAudioDeviceTransportTypeAirPlay;
    s.minBuffer = 32;
    s.maxBuffer = 2048;
    s.outLatency = 300;
    s.outSafety = 24;
    // The stream has a latency of its own. It is reported by the stream object (7) and is not
    // added to the device's value, which stays 300.
    s.outputs[0].latency = 7;
    s.outSources = {{11, "Kitchen", true}, {12, "Living Room", true}, {13, "", false}};
    const AudioObjectID dev = zbhal::addDevice(s);
    zbhal::DeviceSetup g = makeDevice("Stubborn", 48000, {2}, {2});
    // A grant overrides both the request and the range: whatever is asked for, this device runs
    // with 8192 frames.
    g.grant = 8192;
    const AudioObjectID stubborn = zbhal::addDevice(g);

    // Requests within the range are granted, outside it clamped; a fixed device grants its own size.
    const struct {
        AudioObjectID dev;
        UInt32 ask, granted;
    } sizes[] = {{dev, 64, 64}, {dev, 16, 32}, {dev, 4096, 2048}, {stubborn, 64, 8192}};
    for (const auto& c : sizes) {
        // Setting reports success even when the size was changed, so the caller must read it back:
        // 16 asked gives 32, 4096 gives 2048.
        EXPECT_EQ(setScalar<UInt32>(c.dev, kAudioDevicePropertyBufferFrameSize, c.ask), noErr);
        EXPECT_EQ(getScalar<UInt32>(c.dev, kAudioDevicePropertyBufferFrameSize), c.granted) << c.ask;
    }
    const AudioObjectPropertyScope out = kAudioObjectPropertyScopeOutput;
    EXPECT_EQ(getScalar<UInt32>(dev, kAudioDevicePropertyLatency, out), 300u);
    EXPECT_EQ(getScalar<UInt32>(dev, kAudioDevicePropertySafetyOffset, out), 24u);
    AudioStreamID st = 0;
    const AudioObjectPropertyAddress sa = addr(kAudioDevicePropertyStreams, out);
    UInt32 size = sizeof st;
    ASSERT_EQ(AudioObjectGetPropertyData(dev, &sa, 0, nullptr, &size, &st), noErr);
    EXPECT_EQ(getScalar<UInt32>(st, kAudioStreamPropertyLatency), 7u);

    // Data sources: the list, names by id (an unnamed one fails), the selection.
    const AudioObjectPropertyAddress da = addr(kAudioDevicePropertyDataSources, out);
    ASSERT_EQ(AudioObjectGetPropertyDataSize(dev, &da, 0, nullptr, &size), noErr);
    // Each source id takes four bytes, so the 12 bytes reported make three ids.
    std::vector<UInt32> ids(size / 4);
    ASSERT_EQ(AudioObjectGetPropertyData(dev, &da, 0, nullptr, &size, ids.data()), noErr);
    EXPECT_EQ(ids, (std::vector<UInt32>{11, 12, 13}));
    const char* names[] = {"Kitchen", "Living Room", nullptr};
    for (size_t i = 0; i < ids.size(); ++i) {
        CFStringRef name = nullptr;
        // The translation structure points at the id to look up and at the place for the name. The
        // property call gets the size of the structure, while the string arrives through its
        // output pointer.
        AudioValueTranslation t = {&ids[i], sizeof(UInt32), &name, sizeof name};
        const AudioObjectPropertyAddress na = addr(kAudioDevicePropertyDataSourceNameForIDCFString, out);
        size = sizeof t;
        const OSStatus r = AudioObjectGetPropertyData(dev, &na, 0, nullptr, &size, &t);
        // The unnamed source is in the list but has no name to give. The loop must move on here,
        // as there is no string to convert or release.
        if (!names[i]) {
            EXPECT_NE(r, noErr);
            continue;
        }
        ASSERT_EQ(r, noErr);
        char buf[64];
        CFStringGetCString(name, buf, sizeof buf, kCFStringEncodingUTF8);
        // The looked-up name belongs to the caller, who has to release it.
        CFRelease(name);
        EXPECT_STREQ(buf, names[i]);
    }
    // Without a selection made, the first source in the list is the current one.
    EXPECT_EQ(getScalar<UInt32>(dev, kAudioDevicePropertyDataSource, out), 11u);
    EXPECT_EQ(setScalar<UInt32>(dev, kAudioDevicePropertyDataSource, 12u, out), noErr);
    EXPECT_EQ(getScalar<UInt32>(dev, kAudioDevicePropertyDataSource, out), 12u);
    // An id that is not in the list is refused, and the read after it shows that source 12 stays
    // selected.
    EXPECT_NE(setScalar<UInt32>(dev, kAudioDevicePropertyDataSource, 99u, out), noErr);
    EXPECT_EQ(getScalar<UInt32>(dev, kAudioDevicePropertyDataSource, out), 12u);
}

TEST(Objects, StartFailuresGiveTheirStatus) {
    zbhal::reset(true);
    const AudioObjectID dev = zbhal::addDevice(makeDevice("Dev", 48000, {2}, {2}, 64));
    AudioDeviceIOProcID pid = nullptr;
    // The lambda captures nothing, which is what allows it to be passed as a plain IOProc pointer.
    auto nop = [](AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                  AudioBufferList*, const AudioTimeStamp*, void*) -> OSStatus { return noErr; };
    ASSERT_EQ(AudioDeviceCreateIOProcID(dev, nop, nullptr, &pid), noErr);
    for (OSStatus status :
         {OSStatus(kAudioDevicePermissionsError), OSStatus(kAudioHardwareIllegalOperationError),
          OSStatus(kAudioHardwareNotRunningError), OSStatus(kAudioHardwareBadDeviceError),
          OSStatus(kAudioHardwareUnspecifiedError), OSStatus(1234)}) {
        // Arms exactly one failure, used up by the next start, so every round of the loop needs
        // its own. The last status, 1234, is no CoreAudio code: the status must be passed on as it
        // is, not mapped.
        zbhal::failStart(dev, status, 1);
        EXPECT_EQ(AudioDeviceStart(dev, pid), status);
        EXPECT_EQ(getScalar<UInt32>(dev, kAudioDevicePropertyDeviceIsRunning), 0u);
        // Time has to pass before the cycle count means anything: a device that started in spite
        // of the error would show 75 cycles here.
        zbhal::run(0.1);
        EXPECT_EQ(zbhal::cycles(dev), 0u);
    }
    // Once the failures are used up, the start works.
    EXPECT_EQ(AudioDeviceStart(dev, pid), noErr);
    zbhal::run(0.1);
    // 0.1 s at 48000 Hz is 4800 frames, and 4800 / 64 = 75. The exact count also shows that
    // nothing was left over from the failed starts.
    EXPECT_EQ(zbhal::cycles(dev), 75u);
    EXPECT_EQ(AudioDeviceStop(dev, pid), noErr);
    EXPECT_EQ(AudioDeviceDestroyIOProcID(dev, pid), noErr);
    EXPECT_NE(AudioDeviceStart(dev, pid), noErr); // a destroyed IOProc id is unknown
}

// What one IOProc saw of its buffers in the last call.
struct Seen {
    // Only the counter is atomic. The other fields are overwritten in each call on the device's
    // thread and must be read only after AudioDeviceStop has returned.
    std::atomic<int> calls{0};
    UInt32 inBuffers = 0, outBuffers = 0;
    bool inData[4] = {}, outData[4] = {};
    UInt32 outBytes[4] = {};
};

OSStatus seeProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
                 AudioBufferList* out, const AudioTimeStamp*, void* client) {
    // The client pointer tells the two IOProcs sharing this function apart: each was created with
    // a Seen of its own.
    Seen& s = *static_cast<Seen*>(client);
    s.inBuffers = in->mNumberBuffers;
    s.outBuffers = out->mNumberBuffers;
    for (UInt32 i = 0; i < in->mNumberBuffers && i < 4; ++i)
        s.inData[i] = in->mBuffers[i].mData != nullptr;
    // Limited to four streams, the length of the arrays in Seen.
    for (UInt32 i = 0; i < out->mNumberBuffers && i < 4; ++i) {
        s.outData[i] = out->mBuffers[i].mData != nullptr;
        // The size is noted for each stream by itself, since a short stream offers fewer bytes
        // than its neighbours, and the fill loop must stay within it.
        s.outBytes[i] = out->mBuffers[i].mDataByteSize;
        // Each IOProc writes 0.25 into every sample it is given: the hardware adds them up.
        if (out->mBuffers[i].mData)
            for (UInt32 k = 0; k < out->mBuffers[i].mDataByteSize / 4; ++k)
                static_cast<float*>(out->mBuffers[i].mData)[k] = 0.25f;
    }
    // Counted last, when the fields of this call are complete.
    s.calls++;
    return noErr;
}

// Switches off every stream of one scope for one IOProc by reading its usage, changing the flags
// and writing it back. It also checks that streams are on to begin with. It returns void because
// the ASSERT macros need that; a failed one leaves this function but not the calling test.
void streamsOff(AudioObjectID dev, AudioDeviceIOProcID pid, AudioObjectPropertyScope scope) {
    const AudioObjectPropertyAddress a = addr(kAudioDevicePropertyIOProcStreamUsage, scope);
    UInt32 size = 0;
    ASSERT_EQ(AudioObjectGetPropertyDataSize(dev, &a, 0, nullptr, &size), noErr);
    // The structure ends in an array with one flag per stream, so it lives in a buffer of the size
    // the device reported.
    std::vector<unsigned char> mem(size, 0);
    AudioHardwareIOProcStreamUsage* u = reinterpret_cast<AudioHardwareIOProcStreamUsage*>(mem.data());
    // Must be filled in before the read: usage is kept per IOProc, and this field says whose flags
    // are meant.
    u->mIOProc = reinterpret_cast<void*>(pid);
    ASSERT_EQ(AudioObjectGetPropertyData(dev, &a, 0, nullptr, &size, u), noErr);
    for (UInt32 i = 0; i < u->mNumberStreams; ++i) {
        EXPECT_EQ(u->mStreamIsOn[i], 1u);
        u->mStreamIsOn[i] = 0;
    }
    ASSERT_EQ(AudioObjectSetPropertyData(dev, &a, 0, nullptr, size, u), noErr);
}

// Two IOProcs on one duplex device: one without inputs, one without outputs; the hardware mixes only what
// the outputs' owner wrote, and a stream with a short buffer says so in its byte size.
TEST(Objects, StreamUsagePerIOProcAndMixing) {
    zbhal::reset(true);
    zbhal::DeviceSetup setup = makeDevice("Duplex", 48000, {2, 2}, {2, 2}, 64);
    // The second output stream is 16 frames short: 64 - 16 = 48 frames reach the IOProc, although
    // the device's cycle stays at 64.
    setup.outputs[1].shortFrames = 16;
    const AudioObjectID dev = zbhal::addDevice(setup);
    // Static, so the objects outlive the test body, whichever way it is left.
    static Seen a, b;
    AudioDeviceIOProcID pa = nullptr, pb = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(dev, seeProc, &a, &pa), noErr);
    ASSERT_EQ(AudioDeviceCreateIOProcID(dev, seeProc, &b, &pb), noErr);
    // From here on a is the playing side and b the listening side. Both are set up before the
    // start, so no cycle runs with the default usage.
    streamsOff(dev, pa, kAudioObjectPropertyScopeInput);
    streamsOff(dev, pb, kAudioObjectPropertyScopeOutput);
    zbhal::record(dev, 1.0);
    AudioDeviceStart(dev, pa);
    AudioDeviceStart(dev, pb);
    zbhal::run(0.05);
    AudioDeviceStop(dev, pa);
    AudioDeviceStop(dev, pb);
    ASSERT_GT(a.calls.load(), 0);
    // Virtual time stands still between the two starts, so both IOProcs take part in the same
    // cycles and the counts must match exactly.
    EXPECT_EQ(a.calls.load(), b.calls.load());
    // The lists keep every stream; switched-off ones have no data.
    EXPECT_EQ(a.inBuffers, 2u);
    EXPECT_EQ(b.outBuffers, 2u);
    EXPECT_FALSE(a.inData[0] || a.inData[1]);
    EXPECT_TRUE(a.outData[0] && a.outData[1]);
    EXPECT_TRUE(b.inData[0] && b.inData[1]);
    EXPECT_FALSE(b.outData[0] || b.outData[1]);
    // 64 frames of 2 channels with 4-byte samples are 512 bytes; the short stream has 48 * 2 * 4 =
    // 384.
    EXPECT_EQ(a.outBytes[0], 64u * 2 * 4);
    EXPECT_EQ(a.outBytes[1], 48u * 2 * 4);
    // Recorded: 0.25 from the one IOProc with outputs; the short stream's last 16 frames silent.
    const std::vector<float> c0 = zbhal::recorded(dev, 0), c2 = zbhal::recorded(dev, 2);
    ASSERT_GE(c0.size(), 128u);
    // Two buffers are checked, so the silent tail must come back in the second: frames 48 to 63
    // and 112 to 127.
    for (size_t i = 0; i < 128; ++i) {
        // A second IOProc mixed in by mistake would give 0.5 here, as both write 0.25 wherever
        // they get data.
        EXPECT_EQ(c0[i], 0.25f);
        EXPECT_EQ(c2[i], (i % 64) < 48 ? 0.25f : 0.0f) << i;
    }
}

// Global because the counting lambda below captures nothing and is created without a client
// pointer.
std::atomic<int> gRemovedCalls{0};

// The output device vanishes while its IOProc runs (real time): calls stop, stop and destroy return,
// listeners hear of it, nothing hangs.
TEST(Objects, DeviceVanishesWhileRunning) {
    zbhal::reset(false);
    const AudioObjectID dev = zbhal::addDevice(makeDevice("Vanishing", 48000, {}, {2}, 64));
    AudioDeviceIOProcID pid = nullptr;
    auto count = [](AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                    AudioBufferList*, const AudioTimeStamp*, void*) -> OSStatus {
        gRemovedCalls++;
        return noErr;
    };
    ASSERT_EQ(AudioDeviceCreateIOProcID(dev, count, nullptr, &pid), noErr);
    ASSERT_EQ(AudioDeviceStart(dev, pid), noErr);
    // Waits until cycles are really running, so the device is removed in the middle of its work.
    // 20 calls of 64 frames at 48000 Hz take about 27 ms.
    while (gRemovedCalls.load() < 20) {
    }
    ASSERT_TRUE(zbhal::removeDevice(dev));
    // Taken after removeDevice has returned; from that moment the count must not move.
    const int after = gRemovedCalls.load();
    // 30 ms would hold about 22 more cycles, enough for a thread that was still running to give
    // itself away.
    timespec ts{0, 30000000};
    nanosleep(&ts, nullptr);
    EXPECT_EQ(gRemovedCalls.load(), after);
    // Clean-up code usually runs after the device is gone. Stop, destroy, start and create must
    // all return an error for the old id instead of waiting for a thread that no longer exists.
    EXPECT_EQ(AudioDeviceStop(dev, pid), kAudioHardwareBadDeviceError);
    EXPECT_NE(AudioDeviceDestroyIOProcID(dev, pid), noErr);
    EXPECT_EQ(AudioDeviceStart(dev, pid), kAudioHardwareBadDeviceError);
    AudioDeviceIOProcID again = nullptr;
    EXPECT_EQ(AudioDeviceCreateIOProcID(dev, count, nullptr, &again), kAudioHardwareBadDeviceError);
}

OSStatus copyThrough(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
                     AudioBufferList* out, const AudioTimeStamp*, void*) {
    // Runs over the streams both sides have. Streams without data are skipped, and the smaller
    // byte size decides, so a short buffer on either side is not overrun.
    for (UInt32 b = 0; b < in->mNumberBuffers && b < out->mNumberBuffers; ++b)
        if (in->mBuffers[b].mData && out->mBuffers[b].mData)
            std::memcpy(out->mBuffers[b].mData, in->mBuffers[b].mData,
                        std::min(in->mBuffers[b].mDataByteSize, out->mBuffers[b].mDataByteSize));
    return noErr;
}

// Frequency from the rising zero crossings (interpolated) over the stretch, then the level by a least-squares
// fit at that frequency.
void measureTone(const std::vector<float>& x, size_t from, double rate, double& freq, double& amp) {
    // Negative means that no crossing was found yet; real positions are never below zero.
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            // Places the crossing between the two samples on a straight line. With -0.1 before and
            // 0.3 after it, the fraction is -0.1 / -0.4 = 0.25, a quarter of a sample past i - 1.
            const double t = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    // Crossings enclose one period fewer than their number, hence the - 1. The stretch must hold
    // at least two of them.
    freq = (crossings - 1) * rate / (last - first);
    double sc = 0, ss = 0;
    // A tenth of a second, 4410 samples at 44100 Hz, is enough for the level. The caller must make
    // sure that x holds that many from the starting point on.
    const size_t n = size_t(rate / 10);
    for (size_t i = from; i < from + n; ++i) {
        const double w = 2 * M_PI * freq * double(i) / rate;
        sc += x[i] * std::cos(w);
        ss += x[i] * std::sin(w);
    }
    // Each sum grows to about amp * n / 2 times the cosine or sine of the tone's phase. Taking the
    // root of the squares removes the phase, and 2 / n brings back the amplitude.
    amp = 2 * std::sqrt(sc * sc + ss * ss) / double(n);
}

// The inputs deliver what they are fed, measured at the output: a sine at its frequency in the device's
// samples (a drifting device plays it off-pitch in real seconds, as hardware would) and level; a WAV file
// sample for sample, looped.
TEST(Feeds, SineAndWavArriveAsFed) {
    zbhal::reset(true);
    // The drift is there to show that feeds count samples, not seconds: the tone is measured
    // against the nominal 44100 and must give 997 Hz, while in real seconds it would be 997 *
    // 1.003, about 1000 Hz.
    const AudioObjectID dev = zbhal::addDevice(makeDevice("Feeder", 44100, {2}, {2}, 128, +0.003));
    zbhal::InputFeed sine;
    sine.kind = zbhal::InputFeed::Sine;
    sine.freq = 997;
    sine.amp = 0.3;
    sine.channel = 0;
    ASSERT_TRUE(zbhal::setFeed(dev, sine));
    zbhal::WavData w;
    // The same rate as the device's nominal one, so file samples and device samples correspond one
    // to one and can be compared exactly.
    w.rate = 44100;
    w.channels = 1;
    for (int i = 0; i < 1000; ++i)
        w.samples.push_back(float(i % 100) / 100.0f - 0.5f);
    const std::string path = ::testing::TempDir() + "hal_feed.wav";
    ASSERT_TRUE(zbhal::writeWav(path, w));
    zbhal::InputFeed wav;
    wav.kind = zbhal::InputFeed::Wav;
    wav.path = path;
    wav.channel = 1;
    ASSERT_TRUE(zbhal::setFeed(dev, wav));
    // A feed whose file cannot be read is refused. It names the same channel as the working one,
    // so the comparison at the end also shows that the refusal left that feed in place.
    zbhal::InputFeed missing = wav;
    missing.path = path + ".missing";
    EXPECT_FALSE(zbhal::setFeed(dev, missing));
    // Longer than the 1.5 s that are played, so the recording is not cut off.
    zbhal::record(dev, 2.0);
    AudioDeviceIOProcID pid = nullptr;
    AudioDeviceCreateIOProcID(dev, copyThrough, nullptr, &pid);
    AudioDeviceStart(dev, pid);
    zbhal::run(1.5);
    AudioDeviceStop(dev, pid);
    const std::vector<float> l = zbhal::recorded(dev, 0), r = zbhal::recorded(dev, 1);
    ASSERT_GT(l.size(), 44100u);
    double f, a;
    // Leaves out the first tenth of a second and measures from there on.
    measureTone(l, 4410, 44100, f, a);
    std::printf("  sine fed at 997 Hz, 0.3: measured %.5f Hz, %.6f\n", f, a);
    EXPECT_NEAR(f, 997, 0.01);
    EXPECT_NEAR(a, 0.3, 1e-3);
    // Equality without tolerance: every sample must pass through the file, the input and the copy
    // unchanged, from the first one on. After 1000 samples the file begins again.
    for (size_t i = 0; i < r.size(); ++i)
        ASSERT_EQ(r[i], w.samples[i % 1000]) << i;
    std::remove(path.c_str());
}

// Carries the IOProc's own id into its call, since an IOProc is not told under which id it runs.
struct SelfStop {
    AudioDeviceIOProcID id = nullptr;
    int calls = 0;
};

OSStatus stopOwnId(AudioObjectID dev, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                   AudioBufferList*, const AudioTimeStamp*, void* client) {
    SelfStop& s = *static_cast<SelfStop*>(client);
    // Compared with ==, so only the third call stops the device. After the restart the count goes
    // on from 3 and the stop does not happen again.
    if (++s.calls == 3) EXPECT_EQ(AudioDeviceStop(dev, s.id), noErr);
    return noErr;
}

// An IOProc may stop itself from inside its call (as audio code does on fatal errors): it is not called
// again, nothing waits for itself, and the device stops running.
TEST(Objects, IOProcStopsItself) {
    zbhal::reset(true);
    const AudioObjectID dev = zbhal::addDevice(makeDevice("Self", 48000, {2}, {2}, 64));
    static SelfStop s;
    // The same object takes the new id and serves as client data. The id is therefore in place
    // before the first call can come.
    ASSERT_EQ(AudioDeviceCreateIOProcID(dev, stopOwnId, &s, &s.id), noErr);
    ASSERT_EQ(AudioDeviceStart(dev, s.id), noErr);
    zbhal::run(0.1);
    // 0.1 s has room for 75 cycles, so a stop without effect would show clearly.
    EXPECT_EQ(s.calls, 3);
    EXPECT_EQ(getScalar<UInt32>(dev, kAudioDevicePropertyDeviceIsRunning), 0u);
    // Started again it runs again.
    ASSERT_EQ(AudioDeviceStart(dev, s.id), noErr);
    // 0.01 s is 480 frames, or about seven cycles of 64.
    zbhal::run(0.01);
    EXPECT_GT(s.calls, 3);
    EXPECT_EQ(AudioDeviceStop(dev, s.id), noErr);
    EXPECT_EQ(AudioDeviceDestroyIOProcID(dev, s.id), noErr);
}

// A device with a recording file writes what it played when it goes away.
TEST(Feeds, RecordingFileWrittenWhenTheDeviceGoes) {
    zbhal::reset(true);
    zbhal::DeviceSetup setup = makeDevice("Recorder", 48000, {2}, {2}, 480);
    setup.recordPath = ::testing::TempDir() + "hal_recording.wav";
    // Half a second at 48000 Hz gives room for 24000 frames, the length expected of the file
    // below.
    setup.recordSeconds = 0.5;
    // Removes a file left by an earlier run, so reading it later proves that this run wrote it.
    std::remove(setup.recordPath.c_str());
    zbhal::InputFeed sine;
    sine.kind = zbhal::InputFeed::Sine;
    sine.freq = 1000;
    sine.amp = 0.5;
    sine.channel = 0;
    // Feeds and recording path are part of the setup here and so have to be in place before
    // addDevice.
    setup.feeds.push_back(sine);
    const AudioObjectID dev = zbhal::addDevice(setup);
    AudioDeviceIOProcID pid = nullptr;
    AudioDeviceCreateIOProcID(dev, copyThrough, nullptr, &pid);
    AudioDeviceStart(dev, pid);
    zbhal::run(1.0); // twice as long as the recording holds
    // The removal triggers the writing. It comes while the device is still running, and the file
    // must be complete when the call returns.
    zbhal::removeDevice(dev);
    zbhal::WavData w;
    std::string err;
    ASSERT_TRUE(zbhal::readWav(setup.recordPath, w, err)) << err;
    EXPECT_EQ(w.rate, 48000.0);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.frames(), 24000u);
    double e = 0;
    // The samples are interleaved in pairs: 2 * i is the fed channel, 2 * i + 1 the silent one.
    for (size_t i = 0; i < w.frames(); ++i)
        e += double(w.samples[2 * i]) * w.samples[2 * i];
    // A sine of amplitude 0.5 has the mean power 0.5 * 0.5 / 2 = 0.125. The 24000 frames hold
    // exactly 500 periods of 48 samples, so no part period shifts the mean.
    EXPECT_NEAR(10 * std::log10(e / double(w.frames())), 10 * std::log10(0.125), 0.01); // the sine's power
    for (size_t i = 0; i < w.frames(); ++i)
        ASSERT_EQ(w.samples[2 * i + 1], 0.0f); // the unfed channel
    std::remove(setup.recordPath.c_str());
}

std::atomic<int> gChurnCalls{0}, gChurnHeard{0};

// Sets every stream of one scope on (1) or off (0) for one IOProc. Unlike streamsOff it simply
// returns on an error and checks nothing, as it runs on a helper thread alongside other changes.
void setUsage(AudioObjectID dev, AudioDeviceIOProcID pid, AudioObjectPropertyScope scope, UInt32 value) {
    const AudioObjectPropertyAddress a = addr(kAudioDevicePropertyIOProcStreamUsage, scope);
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(dev, &a, 0, nullptr, &size)) return;
    std::vector<unsigned char> mem(size, 0);
    AudioHardwareIOProcStreamUsage* u = reinterpret_cast<AudioHardwareIOProcStreamUsage*>(mem.data());
    // Selects whose usage is read and written; without it the device could not tell which IOProc
    // is meant.
    u->mIOProc = reinterpret_cast<void*>(pid);
    if (AudioObjectGetPropertyData(dev, &a, 0, nullptr, &size, u)) return;
    for (UInt32 i = 0; i < u->mNumberStreams; ++i)
        u->mStreamIsOn[i] = value;
    AudioObjectSetPropertyData(dev, &a, 0, nullptr, size, u);
}

OSStatus churnCount(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                    AudioBufferList*, const AudioTimeStamp*, void*) {
    gChurnCalls++;
    return noErr;
}

// Hears of changes to the system's device list. It may be called from another thread than the
// test's, hence the atomic counter.
OSStatus churnHeard(AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void*) {
    gChurnHeard++;
    return noErr;
}

// Real time, everything at once: a device runs while another thread plugs and unplugs a second one under its
// running IOProc, a third starts and stops a second IOProc on the first device and switches its streams on
// and off meanwhile, and a fourth walks the device list reading properties of ids that may vanish under it.
// Nothing crashes or hangs (ThreadSanitizer build too), the running device keeps its pace, and every plug and
// unplug is heard.
TEST(Objects, HotPlugStartStopAndQueriesAtOnce) {
    zbhal::reset(false);
    const AudioObjectID main = zbhal::addDevice(makeDevice("Main", 48000, {2}, {2}, 128));
    const AudioObjectPropertyAddress devices = addr(kAudioHardwarePropertyDevices);
    gChurnHeard = 0;
    // Added after the main device, so that device's own arrival is not among the notifications
    // expected at the end.
    ASSERT_EQ(AudioObjectAddPropertyListener(kAudioObjectSystemObject, &devices, churnHeard, nullptr), noErr);
    AudioDeviceIOProcID pmain = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(main, churnCount, nullptr, &pmain), noErr);
    gChurnCalls = 0;
    ASSERT_EQ(AudioDeviceStart(main, pmain), noErr);
    std::atomic<bool> done{false};
    constexpr int kPlugs = 60;
    std::thread plugger([&] {
        for (int i = 0; i < kPlugs; ++i) {
            // Every round gets a new id, so the calls below on the removed device cannot hit the
            // guest of the next round.
            const AudioObjectID x = zbhal::addDevice(makeDevice("Guest", 44100, {2}, {2}, 64));
            AudioDeviceIOProcID p = nullptr;
            if (AudioDeviceCreateIOProcID(x, churnCount, nullptr, &p) == noErr) AudioDeviceStart(x, p);
            // The pause moves from 500 to 870 microseconds in steps of 37, so the removal comes at
            // varying points of the guest's cycle of about 1.45 ms.
            std::this_thread::sleep_for(std::chrono::microseconds(500 + 37 * (i % 11)));
            zbhal::removeDevice(x);
            // Stop and destroy come after the removal on purpose, as an application that learns of
            // the unplugging late would do it. Their status is ignored; they only have to return.
            AudioDeviceStop(x, p);
            AudioDeviceDestroyIOProcID(x, p);
        }
        // Ends the loops of the other two threads, which run for as long as devices come and go.
        done = true;
    });
    std::thread starter([&] {
        AudioDeviceIOProcID p = nullptr;
        AudioDeviceCreateIOProcID(main, churnCount, nullptr, &p);
        for (UInt32 k = 0; !done; ++k) {
            AudioDeviceStart(main, p);
            // Even rounds switch the streams off and odd ones on. The inputs change right after
            // the start and the outputs shortly before the stop, both while the device is running.
            setUsage(main, p, kAudioObjectPropertyScopeInput, k & 1);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            setUsage(main, p, kAudioObjectPropertyScopeOutput, k & 1);
            AudioDeviceStop(main, p);
        }
        AudioDeviceDestroyIOProcID(main, p);
    });
    std::thread reader([&] {
        while (!done)
            for (AudioObjectID id : deviceList()) {
                // The id may have been removed since the list was read. The helpers turn that
                // error into 0 or an empty string, and the results are not used: what counts is
                // that the queries return.
                channels(id, kAudioObjectPropertyScopeInput);
                cfString(id, kAudioObjectPropertyName);
                getScalar<Float64>(id, kAudioDevicePropertyNominalSampleRate);
                getScalar<UInt32>(id, kAudioDevicePropertyDeviceIsRunning);
            }
    });
    const auto t0 = std::chrono::steady_clock::now();
    // The plugger sets the flag that lets the other two threads finish, so its end is what the
    // following joins depend on.
    plugger.join();
    starter.join();
    reader.join();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Read right after the elapsed time and before the stop, so that count and duration belong to
    // the same stretch.
    const int before = gChurnCalls.load();
    EXPECT_EQ(AudioDeviceStop(main, pmain), noErr);
    // Every guest must be gone from the list, with only the main device left.
    EXPECT_EQ(deviceList(), std::vector<AudioObjectID>{main});
    // Notifications may still be on their way when the last removal has returned, so this waits
    // for them, for at most 400 * 5 ms = 2 s.
    for (int i = 0; i < 400 && gChurnHeard.load() < 2 * kPlugs; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Exactly two per round, one for the plug and one for the unplug, 120 in all: a lost
    // notification fails as much as a doubled one.
    EXPECT_EQ(gChurnHeard.load(), 2 * kPlugs);
    // One IOProc on 128 frames at 48000 Hz is called 375 times a second. Half of that is the
    // limit, which leaves room for a busy machine.
    EXPECT_GT(before, int(0.5 * secs * 48000 / 128)); // the main device was never held up for long
    // Removed with the same address, function and client pointer it was added with, so later
    // changes to the device list no longer reach this counter.
    AudioObjectRemovePropertyListener(kAudioObjectSystemObject, &devices, churnHeard, nullptr);
}

} // namespace
