// Bass compressor: the band below a crossover compressed with one gain for all channels.
#pragma once
#include "svf.h"

struct ZbcInstance;

struct BassComp {
    double env, gainDb, avgDb; // peak envelope, gain state (dB, <= 0), its 1.5 s average (dB)
    Svf lp[2][2], hp[2][2];    // per channel: two low-passes and two high-passes in series
    double envRel, avgCoef;    // 30 ms envelope release, 1.5 s average
    double freq;               // crossover frequency as designed, following the control
    int freqWait;              // samples until its next step, across calls
    double makeupDb, autoW;    // makeup and the auto makeup's share as applied, gliding to the controls
    bool redesign;             // set by preparation so the first call designs
};

void bassCompPrepare(ZbcInstance* inst);
void bassCompClear(ZbcInstance* inst);
void bassCompProcess(ZbcInstance* inst, float* const* ch, int nch, int n);
