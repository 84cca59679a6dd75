// LiveRing: the bridge between the live applications' input side (one writer thread that appends processed
// stereo blocks at the input rate) and their output side (one reader thread that fills output buffers at the
// output rate). The reader resamples with a windowed-sinc interpolator whose step a PI controller trims
// within +-0.5 % so that the buffered amount stays at a target; that amount is the latency the bridge adds.
//
// Platform-free: both live applications use it. No locks and no allocation; the whole ring lives in static
// storage and is prepared anew at every engine start, while neither side runs.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int kRingFrames = 65536; // per channel; a position's index is its low 16 bits
constexpr int64_t kRingMask = kRingFrames - 1;
constexpr int kRingPhases = 256;           // the kernel table holds one more phase so phase q + 1 never wraps
constexpr int kRingTaps = 64;              // taps readPos - 31 ... readPos + 32
constexpr int kRingMaxBlock = 4096;        // largest block either side hands over in one call
constexpr double kRingMaxTarget = 16384.0; // an underrun raises the target by half, up to this
constexpr double kRingOverrunFill = 57344.0; // 65536 - 8192: the writer is about to overwrite unread frames
constexpr double kRingMaxCorrection = 0.005;

// A delay-locked loop over one side's callbacks: it turns the (position, time) pairs a caller hands over into
// smooth times on a straight line, so that the scheduler's noise in those times stays out of the read step
// while the line still follows the device's clock. Owned by one thread.
struct RingClock {
    double origin = 0.0; // the first time seen; the times below count from it (caller clock units)
    double time = 0.0;   // smoothed time of position pos
    double period = 0.0; // caller clock units per frame
    double age = 0.0;    // seconds of audio followed so far; the loop narrows as it grows
    int64_t pos = 0;
    int strays = 0;          // times in a row that were too far off the line to use
    double strayError = 0.0; // how far off the last of them was
    bool started = false;
};

// Fields another thread may read are atomics. The snapshot pair is relaxed: the sequence counter orders it.
struct LiveRing {
    alignas(64) float bufL[kRingFrames];
    alignas(64) float bufR[kRingFrames];

    std::atomic<int64_t> writePos{0};     // frames appended since preparation; writer only
    std::atomic<uint32_t> seq{0};         // odd while the writer updates the snapshot
    std::atomic<int64_t> snapWritePos{0}; // write position after the last published block
    std::atomic<double> snapTime{0.0};    // time of that block, in the caller's clock units

    std::atomic<int64_t> readPos{0};       // integer part of the read position; reader only
    double frac = 0.0;                     // fractional part, 0 <= frac < 1
    double nominalRatio = 1.0;             // inRate / outRate
    std::atomic<double> targetFill{0.0};   // input frames the controller holds
    std::atomic<double> smoothedFill{0.0}; // low-passed fill estimate, input frames
    double integral = 0.0;                 // time integral of the fill error (seconds^2)
    std::atomic<double> ratio{1.0};        // current read step, input frames per output frame
    double overfill = 0.0;                 // distance above the target that triggers a resync
    std::atomic<bool> locked{false};       // reached the target; the controller runs
    double inRate = 48000.0;
    double outRate = 48000.0;
    std::atomic<double> latencyMs{0.0}; // smoothedFill / inRate * 1000, for the status line
    std::atomic<int32_t> dropouts{0};   // underruns, overruns and resyncs since preparation

    // Switches of the two applications: the Windows reader resynchronises when far too much is buffered and
    // its clock counts seconds; the macOS reader does not resync and its clock counts host ticks.
    bool resync = true;
    double secondsPerTick = 1.0;

    RingClock writerClock;                   // writer only: block end positions and their times
    std::atomic<double> snapSmoothTime{0.0}; // the writer loop's time of snapWritePos, under seq
    std::atomic<double> snapPeriod{0.0};     // its clock units per input frame (0: none yet), under seq
    RingClock readerClock;                   // reader only: output frames asked for and the call times
    int64_t outFrames = 0;                   // output frames asked for since preparation; reader only
    // Test hook: the reader moves exactly as it would but writes silence instead of interpolating, so that
    // simulations of minutes of drift spend their time on the controller. Never set by the applications.
    bool positionsOnlyForTest = false;

    alignas(64) float kernel[kRingPhases + 1][kRingTaps];
};

// Fills a kernel table for a cutoff given as a fraction of the input Nyquist frequency (0 < cutoff <= 1).
// Every phase sums to 1. Not real-time safe.
void rsInit(float (*kernel)[kRingTaps], double cutoff);

// Called while no writer or reader runs. depth is the buffering (in input frames) that the two devices
// impose. resync and secondsPerTick as in LiveRing (Windows: the defaults).
void ringPrepare(LiveRing& r, double inRate, double outRate, double depth, bool resync = true,
                 double secondsPerTick = 1.0);

// Writer: appends n <= 4096 frames taken at time t (the clock of readRing's now). Both times may carry the
// scheduler's noise (the clock read in the callback will do): each side smooths them into a line of its own,
// and a time that is missing (not finite) or far off that line is not used.
void ringAppend(LiveRing& r, const float* left, const float* right, int n, double t);

// Reader: fills count <= 4096 output frames of each channel; now is the reader's clock at the call.
void readRing(LiveRing& r, float* outLeft, float* outRight, int count, double now);

// The writer's last published block: its end position and time, read consistently (retries while the writer
// is in the middle of an update). Safe on the reader thread.
void ringSnapshot(const LiveRing& r, int64_t& writePos, double& time);

// Test hook: moves every position to pos (>= 0) right after ringPrepare, so that long runs across 2^32 frames
// can be checked without appending that much audio.
void ringSetPositionForTest(LiveRing& r, int64_t pos);
