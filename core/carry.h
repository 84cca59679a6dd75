// What a restart at another processing rate keeps: the slow estimates of loudness, power and gain,
// none of which depends on the rate. Filter states, delay lines and per-rate designs start afresh.
#pragma once
#include "zbc_internal.h"

struct SlowStates {
    double riderMs, riderPost;
    double eqRec[kBands], eqTame[kBands];
    EqV2 eqPower[kBands / 2];
    EqCtl eqCtlFrom, eqCtlTo; // the controls' crossfade under way, so that the gains keep its pace
    double eqCtlFade;
    bool eqFromFlat, eqHeard;
    double bcEnv, bcGainDb, bcAvgDb;
    double trEnv[4];
    double satMoments[4];
    double limCompDb, limOutPower;
    ZbcViz viz;
};

void slowSave(const ZbcInstance* inst, SlowStates& s);
// After a re-preparation: the saved states back, within what the new rate uses.
void slowRestore(ZbcInstance* inst, const SlowStates& s);
