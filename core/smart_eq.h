// Smart EQ: 64 bands on the ERB scale that tame what sticks out and recover what is masked.
#pragma once
#include "svf.h"

struct ZbcInstance;

constexpr int kBands = 64;

struct SmartEq {
    double fc[kBands];  // band centres (Hz)
    double q[kBands];   // band Qs
};

void eqPrepare(ZbcInstance* inst);
void eqClear(ZbcInstance* inst);
void eqProcess(ZbcInstance* inst, float* const* ch, int nch, int n);
