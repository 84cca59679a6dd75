// Bass harmonics: harmonics of the low band added above it, plus a shelf for the original bass.
#pragma once
#include "sliding_window.h"
#include "svf.h"

struct ZbcInstance;

struct BassHarm {
    SlidingWindow<true> peak;
    double env;
};

void bassHarmPrepare(ZbcInstance* inst);
void bassHarmClear(ZbcInstance* inst);
void bassHarmProcess(ZbcInstance* inst, float* const* ch, int nch, int n);
