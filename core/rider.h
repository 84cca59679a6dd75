// Level rider: K-weighted loudness towards a target within a range (first stage of process).
#pragma once
#include <cmath>

#include "kweight.h"

struct ZbcInstance;

struct Rider {
    Biquad shelf[2], hp[2];
    double meanSquare; // K-weighted power summed over the channels, 400 ms
    double gainDb;     // survives clear and prepare
    double postPower;  // power after the rider gain, 3 s; read by the limiter's compensation
    double msCoef;     // one-pole factors of the 400 ms and 3 s averages
    double postCoef;
};

// Loudness (LUFS) of the current 400 ms mean square.
inline double riderLoudness(const Rider& r) {
    return 10.0 * std::log10(r.meanSquare + 1e-12) - 0.691;
}

void riderPrepare(ZbcInstance* inst);
void riderClear(ZbcInstance* inst);
void riderProcess(ZbcInstance* inst, float* const* ch, int nch, int n);
