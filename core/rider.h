// Level rider: K-weighted loudness towards a target within a range (first stage of process).
#pragma once
#include "kweight.h"

struct ZbcInstance;

struct Rider {
    Biquad shelf[2], hp[2];
    double meanSquare;  // K-weighted power, 400 ms
    double gainDb;      // survives clear and prepare
    double postPower;   // power after the rider gain, 3 s; read by the limiter's compensation
};

void riderPrepare(ZbcInstance* inst);
void riderClear(ZbcInstance* inst);
void riderProcess(ZbcInstance* inst, float* const* ch, int nch, int n);
