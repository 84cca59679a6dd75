// Bass harmonics: harmonics of the low band added above it, plus a shelf for the original bass.
#pragma once
#include "sliding_window.h"
#include "svf.h"

struct ZbcInstance;

struct BassHarm {
    SlidingWindow<true> peak; // 20 ms maximum of the band's magnitude
    BlockMax held;            // the same on the fast paths
    double env;               // peak envelope: instant attack, 10 ms release
    Svf split[2];             // two low-passes at f on the mid signal
    Svf hp[2];                // two high-passes at f on the shaped signal
    Svf top;                  // low-pass at 5 f on the shaped signal
    Svf shelf[2];             // per channel: level of the unprocessed bass
    double relCoef;
    int window; // samples in the sliding maximum, 1 ... 4095
    float designFreq;
    double g;                  // prewarped split frequency
    double amountNow, origNow; // amount and original bass level (dB) as applied, gliding to the controls
    double origMid;            // the level's first smoothing stage
    double amountStep;         // per sample: the whole range in 20 ms
    double origCoef;           // two one-poles of 3 ms: no corner in the level, whatever the calls
    bool redesign;             // set by preparation so the first call designs
};

void bassHarmPrepare(ZbcInstance* inst);
void bassHarmClear(ZbcInstance* inst);
void bassHarmProcess(ZbcInstance* inst, float* const* ch, int nch, int n);
