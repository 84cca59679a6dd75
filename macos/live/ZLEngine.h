// The live application's audio engine: the compiled-in effect unit, driven only through its Audio Unit
// interface, between one device (one IOProc reads, renders and writes in the same cycle) or two devices (the
// input IOProc renders into the drift-controlled ring, the output IOProc reads it). One process-wide state
// block, started and stopped from the main thread.
#pragma once

#include <AudioToolbox/AudioToolbox.h>
#include <CoreAudio/CoreAudio.h>
#import <Foundation/Foundation.h>

#include <atomic>
#include <cstdint>

#include "live_ring.h"

constexpr int kZLMaxFrames = 4096;

struct ZLEngine {
    AudioUnit au = nullptr;
    double auRate = 0.0; // rate of the unit's stream format; 0 until a start initialised it
    UInt32 inBuf = 0, outBuf = 0;
    int inL = -1, inR = -1, outL = -1, outR = -1;
    float inBlockL[kZLMaxFrames], inBlockR[kZLMaxFrames];
    float auOutL[kZLMaxFrames], auOutR[kZLMaxFrames];
    std::atomic<int> mute{0};
    std::atomic<uint64_t> callbacks{0};
    std::atomic<uint64_t> renderErrors{0};
    std::atomic<double> peakLoad{0.0};
    double tickSeconds = 0.0; // seconds per host tick, set once at program start
    bool running = false;
    AudioObjectID inDev = 0, outDev = 0;
    AudioDeviceIOProcID ioProcID = nullptr, inProcID = nullptr, outProcID = nullptr;
    bool twoDevices = false;
    double outRate = 0.0;
    // Underruns and overruns are counted by the ring itself (ring.dropouts); the one-device mode has none.
    LiveRing ring;
};

extern ZLEngine gE;

// The engine's dropout count: the ring's.
inline long engineDropouts() {
    return long(gE.ring.dropouts.load(std::memory_order_relaxed));
}

// Registers the compiled-in unit once per process and makes a new instance (caller stores it in gE.au).
AudioUnit createPlugin();
// nil on success, else a text in the current language. Every failure leaves the engine stopped.
NSString* engineStart(AudioObjectID inDev, AudioObjectID outDev, int outSrc, int inPair, int outPair,
                      int bufferFrames);
void engineStop();
NSString* errText(OSStatus status);

OSStatus ioProc(AudioObjectID device, const AudioTimeStamp* now, const AudioBufferList* inData,
                const AudioTimeStamp* inTime, AudioBufferList* outData, const AudioTimeStamp* outTime,
                void* client);
OSStatus inProc(AudioObjectID device, const AudioTimeStamp* now, const AudioBufferList* inData,
                const AudioTimeStamp* inTime, AudioBufferList* outData, const AudioTimeStamp* outTime,
                void* client);
OSStatus outProc(AudioObjectID device, const AudioTimeStamp* now, const AudioBufferList* inData,
                 const AudioTimeStamp* inTime, AudioBufferList* outData, const AudioTimeStamp* outTime,
                 void* client);
OSStatus auInput(void* ref, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32 bus,
                 UInt32 frames, AudioBufferList* data);
OSStatus runPlugin(ZLEngine* e, const AudioBufferList* in, const AudioTimeStamp* time, UInt32 frames);

// Sets both stream formats of the unit (float, non-interleaved, stereo) to rate and initialises it; 0 or the
// failing status.
OSStatus zlInitUnit(AudioUnit au, double rate);

// Total latency in ms (unit + devices + ring); the device and ring parts through the out-parameters.
double totalLatencyMs(double* deviceMs, double* ringMs);
