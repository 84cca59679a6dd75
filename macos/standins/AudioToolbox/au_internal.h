// Records shared by the AudioToolbox stand-in's source files.
#pragma once
#include <AudioToolbox/AudioToolbox.h>

#include <string>

struct OpaqueAudioComponent {
    AudioComponentDescription desc{};
    std::string name;
    UInt32 version = 0;
    AudioComponentFactoryFunction factory = nullptr;
    CFBundleRef bundle = nullptr; // null for components registered in-process
    std::string factoryName;
    bool broken = false; // its binary or factory could not be loaded: skipped from then on
};

constexpr uint32_t kInstanceMagic = 0x5a424155;

struct ComponentInstanceRecord {
    uint32_t magic;
    AudioComponentPlugInInterface* iface;
    OpaqueAudioComponent* component;
};
