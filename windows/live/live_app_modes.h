// The console modes' course: "--list" prints every input and output, "--test" runs the engine
// between two named endpoints with silent output and tells whether audio flowed. Platform-free:
// the console, the endpoints, the engine and the clock come through LiveConsoleEffects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "live_app_console.h"
#include "live_app_state.h"

// What the engine reports after a successful start (fixed until it stops).
struct LiveTestFormat {
    double inRate = 0;
    uint32_t inPeriod = 0;
    bool inFloat = false;
    double outRate = 0;
    uint32_t outBufferFrames = 0;
};

// The engine's counters while it runs.
struct LiveTestCounters {
    int32_t packets = 0, renderCallbacks = 0, dropouts = 0, gaps = 0;
    double ringMs = 0;
    double latencyMs = 0; // both streams, the core and the ring
    bool failed = false;  // an audio thread reported a failure
};

class LiveConsoleEffects {
  public:
    virtual ~LiveConsoleEffects() {}
    virtual void write(const std::string& utf8) = 0;
    virtual std::vector<DevEntry> listInputs() = 0;
    virtual std::vector<DevEntry> listOutputs() = 0;
    // The current language (device names' channel suffix, failure texts).
    virtual int language() = 0;
    virtual void setTestMode() = 0; // the render side plays silence
    virtual std::wstring engineStart(const DevEntry& in, const DevEntry& out, int inPair, int outPair,
                                     int bufferMs) = 0;
    virtual void engineStop() = 0;
    virtual LiveTestFormat format() = 0;
    virtual LiveTestCounters counters() = 0;
    virtual double takePeakLoad() = 0; // the largest DSP load since the last take
    virtual std::wstring failureText() = 0;
    virtual double seconds() = 0; // a steady clock
    virtual void sleepMs(int ms) = 0;
};

// Exit code 0.
int liveRunList(LiveConsoleEffects& fx);
// Exit code 0 when audio flowed without a failure, 1 when the start was refused or the test
// failed, 2 when an endpoint was not found.
int liveRunTest(LiveConsoleEffects& fx, const LiveTestArgs& args);
