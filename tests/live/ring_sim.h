// Deterministic two-clock simulation of the ring: a writer device and a reader device, each with its own
// clock, run against one simulated "true" time, single-threaded.
#pragma once

#include "live_ring.h"

#include <cstdint>
#include <functional>
#include <vector>

struct SimConfig {
    double inRate = 48000.0;
    double outRate = 48000.0;
    int inPeriod = 480;
    int outPeriod = 480;
    double drift = 0.0;       // the writer's clock runs fast by this fraction
    double readerDrift = 0.0; // the reader's clock runs fast by this fraction
    double tone = 1000.0;     // of the default sine
    double tick = 0.0;        // clock unit of the times handed to the ring in seconds; 0: seconds
    double seconds = 60.0;
    double depth = -1.0; // below 0: the Windows engine's depth from the periods
    bool resync = true;
    int64_t startPos = 0; // moved there through the test hook when not 0
    double jitter = 0.0;  // each callback comes up to this many seconds late (pseudo-random, repeatable)
    // Which time a late callback hands over: the time of the call (Windows: the clock read in the callback)
    // or the device's own time of the period (macOS: the time stamp the system passes), which jitter does not
    // touch.
    bool deviceTimes = false;
    // A stalled thread: the writer's blocks due in the stall either arrive all at once when it ends (the
    // capture buffer held them: Windows) or are lost (the system skipped the cycles: macOS); the reader's
    // calls due in a stall never happen (the output device played a gap).
    double writerStallAt = -1.0, writerStallFor = 0.0;
    bool writerStallBurst = true;
    double readerStallAt = -1.0, readerStallFor = 0.0;
    // A careless caller: turns the time that call number `call` of the writer or the reader would hand over
    // into the one it does hand over.
    std::function<double(bool reader, int64_t call, double t)> timeFault;
    double toneR = 0.0;        // of the right channel's default sine; 0: the left one inverted
    double keepSeconds = -1.0; // keep only this much output at the end (below 0: all of it)
    // Before this time the reader only moves (its positions and controller exactly as with audio) and returns
    // silence: long runs cost the interpolation only where the output is examined.
    double audioFrom = 0.0;
    bool stopOnDropout = false;
    // Writer's sample n of each channel; by default a sine at 0.5 on the left, inverted on the right.
    std::function<void(int64_t n, float& l, float& r)> source;
};

struct SimResult {
    std::vector<float> outL, outR; // every output frame (or the last keepSeconds), silence included
    std::vector<double> readTime;  // per read call: its time, ratio, smoothed fill, target fill and latency
    std::vector<double> ratio, fill, target, latencyMs;
    std::vector<double> endPos; // read position (integer and fractional part) after each call
    int dropouts = 0;
    double firstDropout = -1.0;       // time of the first counted dropout, -1 when none
    double lockTime = -1.0;           // time of the first read that returned audio
    std::vector<double> dropoutTimes; // time of every read call that counted one or more dropouts
};

double windowsDepth(const SimConfig& c);

// Where output frame i of read call j sat in the writer's stream (relative to the first position), from the
// position after the call and the step it used.
double outputPosition(const SimResult& res, const SimConfig& c, size_t call, int i);
SimResult runSim(LiveRing& r, const SimConfig& c);

// Least-squares fit of a sine of known frequency (cycles per sample) over blocks of blockLen samples, each
// block allowed a linear change of amplitude and phase: x ~ a cos + b sin + t (c cos + d sin), t from -0.5 to
// 0.5.
struct ToneFit {
    double levelDb;    // 20 log10(mean block amplitude / reference)
    double residualDb; // residual energy against signal energy
};
ToneFit fitTone(const float* x, size_t n, double cyclesPerSample, size_t blockLen, double reference);
