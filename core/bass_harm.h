// Bass harmonics: harmonics of the low band added above it, plus a shelf for the original bass.
#pragma once
#include "sliding_window.h"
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
    float designFreq, designOrig;
    bool redesign; // set by preparation so the first call designs
};

void bassHarmPrepare(ZbcInstance* inst);
void bassHarmClear(ZbcInstance* inst);
void bassHarmProcess(ZbcInstance* inst, float* const* ch, int nch, int n);
