// Saturation: tube or transistor curve at twice the processing rate, mixed with the dry signal.
#pragma once
#include "halfband.h"

struct ZbcInstance;

struct Saturation {
    double coef[8];
};

void satPrepare(ZbcInstance* inst);
void satClear(ZbcInstance* inst);
void satProcess(ZbcInstance* inst, float* const* ch, int nch, int n);
