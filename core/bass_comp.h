// Bass compressor: the band below a crossover compressed with one gain for all channels.
#pragma once
#include "svf.h"

struct ZbcInstance;

struct BassComp {
    double env, gainDb, avgDb;
};

void bassCompPrepare(ZbcInstance* inst);
void bassCompClear(ZbcInstance* inst);
void bassCompProcess(ZbcInstance* inst, float* const* ch, int nch, int n);
