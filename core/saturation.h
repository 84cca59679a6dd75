// Saturation: tube or transistor curve at twice the processing rate, mixed with the dry signal.
#pragma once
#include "halfband.h"

struct ZbcInstance;

struct Saturation {
    double coef[8]; // half-band all-pass coefficients, branch A even, branch B odd
    HalfbandUp<4> up[2];
    HalfbandDown<4> down[2];
    double dcState[2]; // one-pole low-pass whose output is subtracted (3 Hz high-pass)
    double dcFactor;
    double smoothFactor; // 10 ms for drive, mix and type blend
    double meterFactor;  // 300 ms for the harmonics meter
    double c0, c1;       // tube curve offset and slope normalisation
    double drive, mix, blend;
    double eA2, eX2, eAX, eA; // smoothed moments of added (a) and dry (x) signal
};

void satPrepare(ZbcInstance* inst);
void satClear(ZbcInstance* inst);
void satProcess(ZbcInstance* inst, float* const* ch, int nch, int n);
