// True-peak lookahead limiter and output stage, at the base rate.
#pragma once
#include <cstdint>

#include "kweight.h"
#include "sliding_window.h"

struct ZbcInstance;

constexpr int kLimRing = 4096; // delay line, window and averaging capacity
constexpr int kTpHist = 32;    // true-peak history per channel (power of two)
constexpr int kTpPhases = 7;   // interpolated points at 1/8 ... 7/8 of a sample interval
constexpr int kTpTaps = 24;

struct Limiter {
    // Lookahead and the lengths derived from it.
    int L;        // lookahead length in samples, 1 ... 4095
    int tpOffset; // 12 for the true-peak (long) form, 0 for the sample-peak (short) form
    int W;        // window-minimum length
    int A;        // averaging length

    // Lookahead delay line.
    float delay[2][kLimRing];
    int delayIdx;

    // True-peak detector.
    double tpH[kTpPhases][kTpTaps]; // windowed-sinc phases, each normalised to unit sum
    double tpHT[kTpTaps][8];        // the same, tap-major and padded: all phases advance together
    // Phase 6 - p is phase p mirrored (tap j of one is tap 23 - j of the other), so the fast
    // paths sum the mirrored sample pairs once: even parts of phases 0 ... 3 and odd parts of
    // phases 0 ... 2, halved, tap-major over the first half of the taps.
    double tpEven[kTpTaps / 2][4];
    double tpOdd[kTpTaps / 2][4];
    double tpBound; // no estimate exceeds this times the largest input magnitude around it
    double hist[2][kTpHist];
    int histIdx;
    double prevT7[2]; // last interpolated point of the previous interval
    bool prevT7Due;   // the portable fast path left prevT7 out and computes it when next needed
    double pending;   // previous sample's estimate

    // Window minimum of the required gain. Its counter is the running sample counter and is
    // never reset: a restart only empties the queue.
    SlidingWindow<false> win;
    BlockMin winFast; // the same minimum for the fast paths (win's counter still runs)

    double drive;    // linear drive as applied, following the control
    double driveMid; // its first smoothing stage
    double env;      // gain envelope, 1 = no reduction
    // The ceiling the gain computer took last, and the output's ceiling, which follows a lower
    // one over the averaging length so that the samples already in the lookahead meet it by gain.
    double ceil, ceilOut, ceilStep;
    int ceilLeft;
    double gOff; // the gain applied while off: the last gain on, released towards 1
    int hold;
    int holdLen; // 12 ms at the base rate

    double avg[kLimRing];
    int avgIdx;
    double avgSum;

    // Output loudness (K-weighted) for the loudness compensation.
    Biquad shelf[2], hp[2];
    double outPower;
    double outPowerCoef; // 3 s one-pole
    double compDb;       // "Limiter Auto" loudness compensation
};

// Lookahead-derived lengths for a lookahead of L samples.
struct LimLengths {
    int L, tpOffset, W, A;
};
LimLengths limLengths(int L);

void limiterPrepare(ZbcInstance* inst);
void limiterClear(ZbcInstance* inst);
// Limiter and output stage: n samples at the base rate, in place.
void process_limit(ZbcInstance* inst, float** ch, int nch, int n);
