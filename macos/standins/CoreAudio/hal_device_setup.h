// What a simulated audio device is: plain data, filled by tests or read from a device-set file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zbhal {

// What a device's input channel delivers.
struct InputFeed {
    enum Kind { Silence, Sine, Music, Wav } kind = Silence;
    double freq = 1000.0; // Sine
    double amp = 0.5;     // Sine
    uint32_t seed = 1;    // Music
    std::string path;     // Wav: looped; channel k plays file channel k modulo its channel count
    int channel = -1;     // the device's input channel it feeds; -1: every channel
};

struct StreamSetup {
    int channels = 2;
    uint32_t latency = 0; // frames
    int shortFrames = 0;  // the stream's buffers hold this many frames less than the cycle (a faulty driver)
};

struct DataSourceSetup {
    uint32_t id = 0;
    std::string name;
    bool named = true; // false: its name cannot be read
};

struct DeviceSetup {
    std::string name;
    std::string uid;
    std::string manufacturer;
    uint32_t transport = 0x75736220;          // 'usb '
    double rate = 48000.0;                    // nominal
    std::vector<double> rates;                // settable nominal rates; empty: a common set plus `rate`
    double drift = 0.0;                       // the true clock runs at rate * (1 + drift)
    std::vector<StreamSetup> inputs, outputs; // at most 16 each
    uint32_t bufferFrames = 512;
    uint32_t minBuffer = 14, maxBuffer = 4096;
    uint32_t grant = 0; // nonzero: every buffer size request is answered with this size
    uint32_t inLatency = 0, outLatency = 0, inSafety = 0, outSafety = 0;
    std::vector<DataSourceSetup> inSources, outSources;
    double jitter = 0.0; // seconds: each call comes up to this much late (uniform, seeded by the device id)
    std::vector<InputFeed> feeds;
    std::string recordPath; // a WAV of the outputs written when the device stops and at exit
    double recordSeconds = 0.0;
};

} // namespace zbhal
