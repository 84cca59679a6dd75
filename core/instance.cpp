/*
 * Implements the C entry points that create, prepare, run, reset and destroy a processing chain,
 * together with the code that readies its stages. An instance starts with default parameters, but
 * zbc_process returns at once until zbc_prepare has succeeded. Settings, buffers and stage state
 * are kept in ZbcInstance. Prepare and reset work on the stages directly as long as inst->heard is
 * clear; once a prepared instance has been heard, they only leave a request in hostRestart, and
 * the running chain does the work at a silent point.
 */
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zbc_internal.h"

static_assert(sizeof(float) == 4, "parameters cross threads as 32-bit floats");

// The visualisation block is copied as raw bytes between components: its layout is a format.
#define ZB_VIZ_AT(field, offset) static_assert(offsetof(ZbcViz, field) == offset, "ZbcViz." #field)
ZB_VIZ_AT(version, 0);
ZB_VIZ_AT(nb, 4);
ZB_VIZ_AT(counter, 8);
ZB_VIZ_AT(sampleRate, 12);
ZB_VIZ_AT(latencyMs, 16);
ZB_VIZ_AT(fc, 20);
ZB_VIZ_AT(q, 276);
ZB_VIZ_AT(eqGain, 532);
ZB_VIZ_AT(bandDb, 788);
ZB_VIZ_AT(recDb, 1044);
ZB_VIZ_AT(tameDb, 1300);
ZB_VIZ_AT(riderDb, 1556);
ZB_VIZ_AT(trGainDb, 1560);
ZB_VIZ_AT(bcGrDb, 1564);
ZB_VIZ_AT(limGrDb, 1568);
ZB_VIZ_AT(bassHarmDb, 1572);
ZB_VIZ_AT(inPeakDb, 1576);
ZB_VIZ_AT(outPeakDb, 1580);
ZB_VIZ_AT(inPk, 1584);
ZB_VIZ_AT(outPk, 1592);
ZB_VIZ_AT(limAutoDb, 1600);
ZB_VIZ_AT(procRate, 1604);
#undef ZB_VIZ_AT
static_assert(sizeof(ZbcViz) == 1608, "ZbcViz is 1608 bytes");

// Returns null when memory runs out. The caller owns the instance and gives it back through
// zbc_destroy. No constructor runs, so fields not set here start as zero bytes, among them
// prepared and the buffer pointers.
extern "C" ZbcInstance* zbc_create(void) {
    // One zero-filled allocation: everything the chain needs lives in it.
    void* mem = std::calloc(1, sizeof(ZbcInstance));
    if (!mem) return nullptr;
    ZbcInstance* inst = static_cast<ZbcInstance*>(mem);
    inst->inRate = inst->outRate = 44100.0;
    inst->inChannels = inst->outChannels = 2;
    for (unsigned i = 0; i < ZBP_COUNT; ++i)
        inst->params[i] = kParams[i].def;
    return inst;
}

// The pointers are nulled because zbc_prepare may fail right after this, and zbc_destroy will then
// free them again.
static void freeBuffers(ZbcInstance* inst) {
    std::free(inst->scratchIn);
    std::free(inst->scratchOut);
    std::free(inst->osBuf);
    inst->scratchIn = inst->scratchOut = inst->osBuf = nullptr;
}

extern "C" void zbc_destroy(ZbcInstance* inst) {
    if (!inst) return;
    freeBuffers(inst);
    std::free(inst);
}

// Returns 0 on success and -1 on failure. Rejected arguments leave the instance as it was, while a
// failed allocation leaves it unprepared, since the old buffer is already gone.
extern "C" int zbc_prepare(ZbcInstance* inst, double sampleRate, int maxFrames, int channels) {
    // A NaN or infinite rate would make every coefficient NaN.
    if (!inst || maxFrames < 1 || (channels != 1 && channels != 2) || !std::isfinite(sampleRate) ||
        sampleRate < 8000.0)
        return -1;
    if (size_t(maxFrames) > SIZE_MAX / (4 * sizeof(float))) return -1;
    freeBuffers(inst);
    inst->maxFrames = maxFrames;
    inst->osBuf = static_cast<float*>(std::calloc(size_t(maxFrames) * 4, sizeof(float)));
    if (!inst->osBuf) {
        inst->prepared = false;
        return -1;
    }
    inst->inRate = inst->outRate = sampleRate;
    inst->inChannels = inst->outChannels = channels;
    // The rates must be set before this call, which derives the stage rates from outRate. The
    // prepared flag is set after it, because dsp_prepare reads the old value to tell a first
    // preparation from a repeated one.
    dsp_prepare(inst);
    inst->prepared = true;
    return 0;
}

extern "C" void zbc_reset(ZbcInstance* inst) {
    if (inst && inst->prepared) dsp_clear(inst);
}

extern "C" void zbc_set_bypass(ZbcInstance* inst, int on) {
    if (inst) inst->bypass.store(on ? 1 : 0, std::memory_order_relaxed);
}

extern "C" int zbc_get_bypass(ZbcInstance* inst) {
    return inst ? inst->bypass.load(std::memory_order_relaxed) : 0;
}

// Processes the caller's buffers in place, in pieces of at most maxFrames: 1000 frames with a
// maximum of 512 run as 512 and 488. Channels beyond outChannels are not passed on.
extern "C" void zbc_process(ZbcInstance* inst, float** channels, int numChannels, int numFrames) {
    if (!inst || !channels || numFrames < 1 || !inst->prepared) return;
    const int n = numChannels < inst->outChannels ? numChannels : inst->outChannels;
    if (n < 1) return;
    float* chunk[2];
    for (int done = 0; done < numFrames;) {
        int len = numFrames - done;
        if (len > inst->maxFrames) len = inst->maxFrames;
        for (int c = 0; c < n; ++c)
            chunk[c] = channels[c] + done;
        render_chain(inst, chunk, n, len);
        done += len;
    }
}

int lookaheadSamples(float lookaheadMs, double rate) {
    const double r = std::round(double(lookaheadMs) * rate / 1000.0);
    // Written as a negation so that NaN also ends up at 1, the shortest lookahead, which adds no
    // delay in latencySec.
    if (!(r >= 2.0)) return 1;
    return r > 4095.0 ? 4095 : int(r);
}

// Sums the delays in seconds. For 5 ms at 48000 Hz with oversampling, L is 240 and the sum is 239
// + 1.5 + 4.44 = 244.94 samples. The test for f has to match the one for osFactor in
// dsp_prepare_stages, or the reported latency would be that of another rate.
double latencySec(float lookaheadMs, float oversampling, double rate) {
    const int f = (oversampling >= 0.5f && rate < 80000.0) ? 2 : 1;
    const int L = lookaheadSamples(lookaheadMs, rate);
    double s = (L - 1) / rate + 3.0 / (f * rate);
    if (f == 2) s += 4.44 / rate;
    return s;
}

extern "C" double zbc_latency_seconds(ZbcInstance* inst) {
    if (!inst) return 0.0;
    return latencySec(inst->params[ZBP_LIM_LOOKAHEAD], inst->params[ZBP_OVERSAMPLING], inst->outRate);
}

// dest needs room for all 1608 bytes of ZbcViz, but no particular alignment.
extern "C" void zbc_get_viz(ZbcInstance* inst, void* dest) {
    if (!inst || !dest) return;
    std::memcpy(dest, &inst->viz, sizeof(ZbcViz));
}

int dspBestPath() {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return DSP_AVX2;
#endif
    return DSP_FAST;
}

// Only records the wish: the running path changes at the next dsp_prepare_stages. Values out of
// range mean automatic choice.
void dspSetPath(ZbcInstance* inst, int path) {
    if (path < DSP_AUTO || path > DSP_AVX2) path = DSP_AUTO;
    inst->pathChoice = path;
}

void dsp_prepare(ZbcInstance* inst) {
    if (inst->heard && inst->prepared) {
        // A signal may be going on: the chain fades out, starts afresh at the silence and fades in.
        inst->hostRestart.store(kHostPrepare, std::memory_order_relaxed);
        return;
    }
    dsp_prepare_stages(inst);
    transitionsReset(inst);
}

void dsp_clear(ZbcInstance* inst) {
    if (inst->heard) {
        int none = 0;
        // Takes effect only if no request is pending, so a reset can't replace a waiting
        // kHostPrepare with the lesser clear. dsp_prepare, in contrast, stores over whatever is
        // there.
        inst->hostRestart.compare_exchange_strong(none, kHostClear, std::memory_order_relaxed);
        return;
    }
    dsp_take_latency(inst);
    dsp_clear_stages(inst);
    transitionsReset(inst);
}

void dsp_prepare_stages(ZbcInstance* inst) {
    // The paths keep some state in forms of their own, so a path is taken up only here, where
    // the stages start afresh.
    const int best = dspBestPath();
    // A path above what the CPU supports falls back to the best one it has, which relies on the
    // path constants being ordered by their demands.
    inst->path = (inst->pathChoice == DSP_AUTO || inst->pathChoice > best) ? best : inst->pathChoice;
    inst->baseRate = inst->outRate;
    // The factor and procRate are settled before the stages are prepared: 48000 Hz with
    // oversampling on runs at 96000, while a 96000 Hz input keeps factor 1.
    inst->osFactor = (inst->outRate < 80000.0 && inst->params[ZBP_OVERSAMPLING] >= 0.5f) ? 2 : 1;
    // Twelve coefficients make six sections for each of the two half-band branches.
    hbCoefs(inst->osCoef, 12, 0.03);
    inst->procRate = inst->osFactor * inst->baseRate;

    riderPrepare(inst);
    bassHarmPrepare(inst);
    eqPrepare(inst);
    transientPrepare(inst);
    bassCompPrepare(inst);
    satPrepare(inst);
    limiterPrepare(inst);

    inst->outGain = std::pow(10.0, inst->params[ZBP_OUTPUT] / 20.0);

    ZbcViz& v = inst->viz;
    std::memset(&v, 0, sizeof v);
    v.version = ZBC_VIZ_VERSION;
    v.nb = ZBC_VIZ_BANDS;
    v.sampleRate = float(inst->baseRate);
    v.procRate = float(inst->procRate);
    // Runs after eqPrepare because it publishes the equaliser's own frequencies and Q values.
    // Levels start at -120 dB, as the zero left by memset would read as full level.
    for (int j = 0; j < ZBC_VIZ_BANDS; ++j) {
        v.fc[j] = float(inst->eq.fc[j]);
        v.q[j] = float(inst->eq.q[j]);
        v.bandDb[j] = -120.0f;
    }
    v.bassHarmDb = v.inPeakDb = v.outPeakDb = -120.0f;
    v.inPk[0] = v.inPk[1] = v.outPk[0] = v.outPk[1] = -120.0f;

    dsp_take_latency(inst);
    dsp_clear_stages(inst);
}

void dsp_take_latency(ZbcInstance* inst) {
    // The lookahead as it is set; the bypass delay follows the reported latency.
    const ZbcParam* p = inst->params;
    inst->limL = lookaheadSamples(p[ZBP_LIM_LOOKAHEAD], inst->baseRate);
    // Rounded to whole samples, so the 244.94 of the example at latencySec becomes a bypass delay
    // of 245.
    inst->bypDelay = int(
        std::lround(latencySec(p[ZBP_LIM_LOOKAHEAD], p[ZBP_OVERSAMPLING], inst->baseRate) * inst->baseRate));
}

void dsp_clear_stages(ZbcInstance* inst) {
    // The latency stays as it runs: a new one is taken at a dip's silent point.
    for (int c = 0; c < 2; ++c) {
        inst->osUp[c].clear();
        inst->osDown[c].clear();
        inst->inPeakAcc[c] = 0.0;
    }
    riderClear(inst);
    bassHarmClear(inst);
    eqClear(inst);
    transientClear(inst);
    bassCompClear(inst);
    satClear(inst);
    limiterClear(inst);
}
