/*
 * Copies the slowly moving estimates of the stages out of an instance and back around a restart,
 * so that levels and gains go on from where they were. The chain driver saves, prepares or clears
 * the stages, then restores. That order matters: restoring reads the band count and rate read-outs
 * the instance holds by then.
 */
#include "carry.h"

#include <cstring>

void slowSave(const ZbcInstance* inst, SlowStates& s) {
    s.riderMs = inst->rider.meanSquare;
    s.riderPost = inst->rider.postPower;
    const SmartEq& e = inst->eq;
    std::memcpy(s.eqRec, e.rec, sizeof s.eqRec);
    std::memcpy(s.eqTame, e.tame, sizeof s.eqTame);
    std::memcpy(s.eqPower, e.detP, sizeof s.eqPower);
    s.eqCtlFrom = e.ctlFrom;
    s.eqCtlTo = e.ctlTo;
    s.eqCtlFade = e.ctlFade;
    s.eqFromFlat = e.fromFlat;
    s.eqHeard = e.heard;
    s.bcEnv = inst->bassComp.env;
    s.bcGainDb = inst->bassComp.gainDb;
    s.bcAvgDb = inst->bassComp.avgDb;
    std::memcpy(s.trEnv, inst->transient.env, sizeof s.trEnv);
    // The order of these four slots is known only here and in slowRestore; change both together.
    const Saturation& st = inst->sat;
    s.satMoments[0] = st.eA2;
    s.satMoments[1] = st.eX2;
    s.satMoments[2] = st.eAX;
    s.satMoments[3] = st.eA;
    s.limCompDb = inst->lim.compDb;
    s.limOutPower = inst->lim.outPower;
    std::memcpy(&s.viz, &inst->viz, sizeof s.viz);
}

void slowRestore(ZbcInstance* inst, const SlowStates& s) {
    inst->rider.meanSquare = s.riderMs;
    inst->rider.postPower = s.riderPost;
    // The band centres are the same at every rate; only the bands in use differ. The EQ's next
    // control block designs the bells from these amounts.
    SmartEq& e = inst->eq;
    for (int j = 0; j < kBands; ++j) {
        // Bands from nUse up are zeroed, so no amount or power from the old rate lingers in them.
        const bool use = j < e.nUse;
        e.rec[j] = use ? s.eqRec[j] : 0.0;
        e.tame[j] = use ? s.eqTame[j] : 0.0;
        // Powers lie two bands to a vector: band 5 is lane 1 of element 2.
        e.detP[j >> 1][j & 1] = use ? s.eqPower[j >> 1][j & 1] : 0.0;
    }
    e.ctlFrom = s.eqCtlFrom;
    e.ctlTo = s.eqCtlTo;
    e.ctlFade = s.eqCtlFade;
    e.fromFlat = s.eqFromFlat;
    e.heard = s.eqHeard;
    inst->bassComp.env = s.bcEnv;
    inst->bassComp.gainDb = s.bcGainDb;
    inst->bassComp.avgDb = s.bcAvgDb;
    std::memcpy(inst->transient.env, s.trEnv, sizeof s.trEnv);
    Saturation& st = inst->sat;
    st.eA2 = s.satMoments[0];
    st.eX2 = s.satMoments[1];
    st.eAX = s.satMoments[2];
    st.eA = s.satMoments[3];
    inst->lim.compDb = s.limCompDb;
    inst->lim.outPower = s.limOutPower;
    // The read-outs too, but for what describes the new rate.
    ZbcViz& v = inst->viz;
    // A copy by value, since v refers to the live read-outs that the next line overwrites.
    const ZbcViz fresh = v;
    std::memcpy(&v, &s.viz, sizeof v);
    v.sampleRate = fresh.sampleRate;
    v.procRate = fresh.procRate;
    std::memcpy(v.fc, fresh.fc, sizeof v.fc);
    std::memcpy(v.q, fresh.q, sizeof v.q);
}
