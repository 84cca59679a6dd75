// Transient shaper: one gain for all channels from four envelopes on a 15 ms peak hold.
#pragma once
#include "sliding_window.h"

struct ZbcInstance;

struct Transient {
    SlidingWindow<true> peak;
    // 0 fast attack, 1 slow attack, 2 long release, 3 short release
    double env[4];
    double rise[4], fall[4]; // one-pole factors
    int window;              // peak-hold length in samples
    double attack, sustain;  // dB per decade of envelope ratio as applied, following the controls
    double amountStep;       // their largest move per sample
    BlockMax held;           // the fast paths' peak hold, the same figure as `peak`
    int seed;                // samples left in which the envelopes follow the peak hold at once
};

void transientPrepare(ZbcInstance* inst);
void transientClear(ZbcInstance* inst);
// Cleared, and for the next peak-hold length the envelopes follow the peak hold at once (gain
// 0 dB): the stage takes up the signal's level without a rise from silence.
void transientEnter(ZbcInstance* inst);
void transientProcess(ZbcInstance* inst, float* const* ch, int nch, int n);
