// Transient shaper: one gain for all channels from four envelopes on a 15 ms peak hold.
#pragma once
#include "sliding_window.h"

struct ZbcInstance;

struct Transient {
    SlidingWindow<true> peak;
    double env[4];
};

void transientPrepare(ZbcInstance* inst);
void transientClear(ZbcInstance* inst);
void transientProcess(ZbcInstance* inst, float* const* ch, int nch, int n);
