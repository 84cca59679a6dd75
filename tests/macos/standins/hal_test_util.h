// Small helpers shared by the simulated-hardware tests.
#pragma once

#include <CoreAudio/CoreAudio.h>
#include <CoreAudio/hal_sim_control.h>

#include <string>
#include <vector>

// Describes simulated devices and wraps the property calls that tests use to read and change audio
// objects. makeDevice only fills in a description, with one stream per channel count, so {2, 4}
// gives two streams rather than one of six channels. The property helpers build their address with
// addr, which fixes the element to main.
inline zbhal::DeviceSetup makeDevice(const std::string& name, double rate, std::vector<int> ins,
                                     std::vector<int> outs, uint32_t buffer = 512, double drift = 0.0) {
    zbhal::DeviceSetup d;
    d.name = name;
    d.uid = name + "-uid";
    d.rate = rate;
    d.drift = drift;
    d.bufferFrames = buffer;
    for (int c : ins) {
        zbhal::StreamSetup s;
        s.channels = c;
        d.inputs.push_back(s);
    }
    for (int c : outs) {
        zbhal::StreamSetup s;
        s.channels = c;
        d.outputs.push_back(s);
    }
    return d;
}

inline AudioObjectPropertyAddress addr(AudioObjectPropertySelector sel,
                                       AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
    return AudioObjectPropertyAddress{sel, scope, kAudioObjectPropertyElementMain};
}

// A failed call also gives an empty list, so callers cannot tell it from having no devices.
inline std::vector<AudioObjectID> deviceList() {
    const AudioObjectPropertyAddress a = addr(kAudioHardwarePropertyDevices);
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &a, 0, nullptr, &size)) return {};
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
    if (ids.empty() ||
        AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, &size, ids.data()))
        return {};
    // The second call updates size to the bytes written, so a shorter list drops its zeroed tail:
    // 12 bytes keep 3 ids.
    ids.resize(size / sizeof(AudioObjectID));
    return ids;
}

// Pass status to tell a real zero from a failed read.
template <class T>
T getScalar(AudioObjectID obj, AudioObjectPropertySelector sel,
            AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal, OSStatus* status = nullptr) {
    const AudioObjectPropertyAddress a = addr(sel, scope);
    T v{};
    UInt32 size = sizeof v;
    const OSStatus st = AudioObjectGetPropertyData(obj, &a, 0, nullptr, &size, &v);
    if (status) *status = st;
    return v;
}

// T follows the argument, so 48000 sends a 4-byte int but 48000.0 an 8-byte double.
template <class T>
OSStatus setScalar(AudioObjectID obj, AudioObjectPropertySelector sel, T v,
                   AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
    const AudioObjectPropertyAddress a = addr(sel, scope);
    return AudioObjectSetPropertyData(obj, &a, 0, nullptr, sizeof v, &v);
}
