// True-peak lookahead limiter and output stage, at the base rate.
#pragma once
#include "kweight.h"
#include "sliding_window.h"

struct ZbcInstance;

struct Limiter {
    int L;  // lookahead length in samples
    double compDb;  // "Limiter Auto" loudness compensation
};

void limiterPrepare(ZbcInstance* inst);
void limiterClear(ZbcInstance* inst);
// Limiter and output stage (defined with the limiter).
void process_limit(ZbcInstance* inst, float** ch, int nch, int n);
