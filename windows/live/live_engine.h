// The Windows live application's audio engine: one input endpoint (capture, or the loopback of a render
// endpoint) and one output endpoint in shared mode with event-driven buffering. A capture thread converts
// every packet, runs the application's DSP core on it and appends it to the ring; a render thread fills the
// output from the ring. Started and stopped on the user-interface thread; the audio threads report their
// first failure with kMsgEngineError.
#pragma once

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <string>

#include "live_devices.h"
#include "live_report.h"
#include "live_ring.h"
#include "zbc.h"

// Posted to mainWindow by the first failing audio thread of a start (no parameters).
constexpr UINT kMsgEngineError = WM_APP + 2;

// The engine's state, one instance for the process (liveEngine). The failure report (errorFlag, errorCode)
// comes first: a reader that sees errorFlag set (acquire) reads the code of that failure.
struct LiveEngine : LiveErrorReport {
    LiveRing ring;
    double preparedRate = 48000.0; // the application prepares its core at 48000 Hz
    IAudioClient* inClient = nullptr;
    IAudioClient* outClient = nullptr;
    IAudioCaptureClient* captureClient = nullptr;
    IAudioRenderClient* renderClient = nullptr;
    WAVEFORMATEX* inFormat = nullptr; // task-allocator memory
    WAVEFORMATEX* outFormat = nullptr;
    int inType = 4, outType = 4;
    int inChannels = 0, outChannels = 0;
    int inL = 0, inR = 1, outL = 0, outR = 1; // outR is -1 when the output has one channel
    double inRate = 0.0, outRate = 0.0;
    UINT32 inPeriod = 0;
    UINT32 outBufferFrames = 0;
    double inLatency = 0.0, outLatency = 0.0; // seconds
    bool inLoopback = false;
    HANDLE captureEvent = nullptr, renderEvent = nullptr; // auto-reset
    HANDLE stopEvent = nullptr;                           // manual-reset
    HANDLE captureHandle = nullptr, renderHandle = nullptr;
    std::atomic<bool> running{false};
    std::atomic<int> testMode{0}; // the render thread writes silence
    std::atomic<int32_t> packets{0}, renderCallbacks{0}, gaps{0};
    std::atomic<double> peakLoad{0.0}; // read and reset by exchanging with 0
    std::atomic<HWND> mainWindow{nullptr};
    ZbcInstance* core = nullptr; // owned by the application, set before the first start
    alignas(64) float inBlockL[4096];
    alignas(64) float inBlockR[4096];
    alignas(64) float outBlockL[4096];
    alignas(64) float outBlockR[4096];
};

extern LiveEngine liveEngine;

// Hands the application's core to the engine (prepared at preparedRate, 4096 frames, 2 channels). Only while
// stopped.
void engineSetCore(ZbcInstance* core, double preparedRate);

// Starts processing between two entries; bufferMs 0 asks for the smallest period. Empty on success, else
// the text to show. Always stops first.
std::wstring engineStart(const DevEntry& in, const DevEntry& out, int inPair, int outPair, int bufferMs);
// Stops whatever is open, in any partial state; nothing happens when nothing runs.
void engineStop();
// The current language's text of a failure code.
std::wstring errText(HRESULT code);

// Opens an endpoint by its entry's id through deviceEnumerator().
HRESULT openEndpoint(const DevEntry& entry, bool loopback, int bufferMs, HANDLE event, IAudioClient** client,
                     WAVEFORMATEX** format, UINT32* periodFrames);
// The same on a device handed in: the low-latency stream when bufferMs < 10 and not loopback and the client
// offers it, else the classic shared stream on a fresh client. On failure nothing is left allocated.
HRESULT openEndpointOn(IMMDevice* device, bool loopback, int bufferMs, HANDLE event, IAudioClient** client,
                       WAVEFORMATEX** format, UINT32* periodFrames);

// The capture thread's processing of inBlockL/R (frames <= 4096); returns the block's time (seconds).
double runPlugin(int frames);

// The clock of the ring: performance counter in seconds.
double liveClock();

// Threads of a stop that did not end within the wait: their resources are kept, and the next start waits
// for them first. Counted for the tests.
int engineStuckThreads();
