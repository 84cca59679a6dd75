// Chain driver: re-preparation, bypass path and the optional 2x oversampling around the stages.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "carry.h"
#include "fastmath_wide.h"
#include "zbc_internal.h"

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace {

// Flush-to-zero and denormals-are-zero while the chain runs; decaying filter states would
// otherwise crawl through denormals in quiet passages. The caller's mode is restored.
struct DenormalGuard {
#if defined(__SSE__) || defined(_M_X64)
    unsigned saved;
    DenormalGuard() : saved(_mm_getcsr()) {
        _mm_setcsr(saved | 0x8040u);
    }
    ~DenormalGuard() {
        _mm_setcsr(saved);
    }
#elif defined(__aarch64__)
    uint64_t saved;
    DenormalGuard() {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(saved));
        __asm__ __volatile__("msr fpcr, %0" ::"r"(saved | (1ull << 24)));
    }
    ~DenormalGuard() {
        __asm__ __volatile__("msr fpcr, %0" ::"r"(saved));
    }
#endif
};

constexpr double kFadeSec = 0.010;    // bypass and stage switch crossfades
constexpr double kDipFadeSec = 0.005; // each side of a dip
constexpr double kDipSettleSec = 0.002;
constexpr double kPrerollSec = 0.005; // beyond the latency, before a re-primed chain is heard
constexpr int kRingMask = kBypassRing - 1;

// A fade position one step towards its end; a residue of rounding counts as arrived.
inline double stepTo(double pos, double target, double step) {
    const double next = target > pos ? pos + step : pos - step;
    if (std::fabs(target - next) < 1e-9 || (target > pos) == (next > target)) return target;
    return next;
}

// Equal-gain weight of a crossfade position: flat at both ends.
inline double fadeWeight(double pos) {
    return 0.5 - 0.5 * std::cos(M_PI * pos);
}

// The Part's bypass read-outs: peaks from what came in and went out, gain reduction relaxing.
void bypassViz(ZbcInstance* inst, const double* inPkIn, const double* outPkIn, int nch, int n) {
    double inPk[2] = {inPkIn[0], nch == 1 ? inPkIn[0] : inPkIn[1]};
    double outPk[2] = {outPkIn[0], nch == 1 ? outPkIn[0] : outPkIn[1]};
    const float d = float(24.0 * n / inst->baseRate);
    ZbcViz& v = inst->viz;
    v.outPk[0] = vizPeakDb(v.outPk[0], outPk[0], d);
    v.outPk[1] = vizPeakDb(v.outPk[1], outPk[1], d);
    v.inPeakDb = vizPeakDb(v.inPeakDb, std::fmax(inPk[0], inPk[1]), d);
    v.outPeakDb = vizPeakDb(v.outPeakDb, std::fmax(outPk[0], outPk[1]), d);
    v.inPk[0] = vizPeakDb(v.inPk[0], inPk[0], d);
    v.inPk[1] = vizPeakDb(v.inPk[1], inPk[1], d);
    auto relax = [d](float gr) {
        float x = gr + d;
        return (std::isnan(x) || x > 0.0f) ? 0.0f : x;
    };
    v.bcGrDb = relax(v.bcGrDb);
    v.limGrDb = relax(v.limGrDb);
    ++v.counter;
}

// The smoothed output gain over n samples as the bypass path moves it.
void bypassGain(ZbcInstance* inst, int n, double& g0, double& g1) {
    const double t = std::pow(10.0, inst->params[ZBP_OUTPUT] / 20.0);
    g0 = inst->outGain;
    g1 = g0 + (1.0 - std::exp(-n / (0.02 * inst->baseRate))) * (t - g0);
    inst->outGain = g1;
}

// Fully bypassed: the input delayed by the latency, times the smoothed output gain.
void bypassPath(ZbcInstance* inst, float** ch, int nch, int n) {
    double g0, g1;
    bypassGain(inst, n, g0, g1);
    const double step = (g1 - g0) / n;
    const int D = inst->bypDelay;
    double inPk[2] = {0, 0}, outPk[2] = {0, 0};
    int idx = inst->bypIdx;
    for (int c = 0; c < nch; ++c) {
        float* x = ch[c];
        float* ring = inst->bypRing[c];
        double pi = 0, po = 0;
        idx = inst->bypIdx;
        for (int k = 0; k < n; ++k) {
            const double in = x[k];
            ring[idx] = x[k];
            const double y = ring[(idx - D) & kRingMask] * (g0 + step * (k + 1));
            idx = (idx + 1) & kRingMask;
            pi = std::fmax(pi, std::fabs(in));
            po = std::fmax(po, std::fabs(y));
            x[k] = float(y);
        }
        inPk[c] = pi;
        outPk[c] = po;
    }
    inst->bypIdx = idx;
    bypassViz(inst, inPk, outPk, nch, n);
}

void feedRing(ZbcInstance* inst, float* const* ch, int nch, int n) {
    if (inst->path == DSP_AVX2) {
        // The same copy in pieces up to the ring's end.
        const int start = inst->bypIdx;
        for (int c = 0; c < nch; ++c) {
            int idx = start;
            for (int k = 0; k < n;) {
                const int part = std::min(n - k, kBypassRing - idx);
                std::memcpy(inst->bypRing[c] + idx, ch[c] + k, sizeof(float) * size_t(part));
                k += part;
                idx = (idx + part) & kRingMask;
            }
        }
        inst->bypIdx = (start + n) & kRingMask;
        return;
    }
    int idx = inst->bypIdx;
    for (int c = 0; c < nch; ++c) {
        float* ring = inst->bypRing[c];
        idx = inst->bypIdx;
        for (int k = 0; k < n; ++k) {
            ring[idx] = ch[c][k];
            idx = (idx + 1) & kRingMask;
        }
    }
    inst->bypIdx = idx;
}

// A stage behind its on switch: while the switch fades, the stage runs and its output is mixed
// with its input, in short stretches so that the input's copy fits on the stack. A stage that
// starts to run again is entered first: it starts from the current input, not from its memory of
// the moment it stopped.
template <class F, class E>
void switched(ZbcInstance* inst, StageFade& f, bool on, F stage, E enter, float** ch, int nch, int n) {
    const double target = on ? 1.0 : 0.0;
    if (on && !f.run && f.pos == 0.0) enter();
    if (f.pos == target) {
        f.run = on;
        stage(ch, n);
        return;
    }
    f.run = true;
    constexpr int kPart = 256;
    const double step = 1.0 / (kFadeSec * inst->procRate);
    double pos = f.pos;
    for (int from = 0; from < n; from += kPart) {
        const int m = std::min(kPart, n - from);
        float dry[2][kPart];
        float* part[2];
        for (int c = 0; c < nch; ++c) {
            part[c] = ch[c] + from;
            std::memcpy(dry[c], part[c], sizeof(float) * size_t(m));
        }
        stage(part, m);
        for (int k = 0; k < m; ++k) {
            pos = stepTo(pos, target, step);
            const double w = fadeWeight(pos);
            for (int c = 0; c < nch; ++c)
                part[c][k] = float(dry[c][k] + w * (double(part[c][k]) - dry[c][k]));
        }
    }
    f.pos = pos;
    if (pos == 0.0) f.run = false;
}

// The stages' input as a smooth onset after they were cleared mid-signal, so that no filter
// rings; the delay line keeps the input as it is.
void rampInput(ZbcInstance* inst, float** ch, int nch, int n) {
    const double step = 1.0 / (kDipSettleSec * inst->baseRate);
    for (int k = 0; k < n; ++k) {
        inst->inRamp = stepTo(inst->inRamp, 1.0, step);
        const double g = fadeWeight(inst->inRamp);
        for (int c = 0; c < nch; ++c)
            ch[c][k] = float(ch[c][k] * g);
    }
}

// The stage switches as they are, without a fade.
void fadesAtRest(ZbcInstance* inst) {
    const ZbcParam* p = inst->params;
    inst->bassFade.pos = p[ZBP_BASS_ON] >= 0.5f ? 1.0 : 0.0;
    inst->eqFade.pos = p[ZBP_EQ_ON] >= 0.5f ? 1.0 : 0.0;
    inst->transFade.pos = p[ZBP_TRANS_ON] >= 0.5f ? 1.0 : 0.0;
    inst->bcompFade.pos = p[ZBP_BCOMP_ON] >= 0.5f ? 1.0 : 0.0;
}

// The stages, oversampled or not, and the limiter with the output stage.
void runChain(ZbcInstance* inst, float** ch, int nch, int n) {
    if (inst->osFactor == 1) {
        process(inst, ch, nch, n);
    } else {
        float* os[2];
        const bool wide = ZB_HAVE_WIDE && inst->path == DSP_AVX2 && nch == 2;
        for (int c = 0; c < nch; ++c)
            os[c] = inst->osBuf + size_t(c) * 2 * inst->maxFrames;
        if (wide) hbUpStereoWide(inst->osUp, inst->osCoef, ch, os, n);
        for (int c = 0; c < nch && !wide; ++c) {
            const float* x = ch[c];
            float* y = os[c];
            HalfbandUp<6>& up = inst->osUp[c];
            for (int k = 0; k < n; ++k) {
                double a, b;
                up.tick(inst->osCoef, x[k], a, b);
                y[2 * k] = float(a);
                y[2 * k + 1] = float(b);
            }
        }
        process(inst, os, nch, 2 * n);
        if (wide) hbDownStereoWide(inst->osDown, inst->osCoef, os, ch, n);
        for (int c = 0; c < nch && !wide; ++c) {
            const float* y = os[c];
            float* x = ch[c];
            HalfbandDown<6>& down = inst->osDown[c];
            for (int k = 0; k < n; ++k)
                x[k] = float(down.tick(inst->osCoef, y[2 * k], y[2 * k + 1]));
        }
    }
    process_limit(inst, ch, nch, n);
}

constexpr unsigned kMeters[] = {ZBP_METER_RIDER, ZBP_METER_EQ, ZBP_METER_BCOMP, ZBP_METER_LIM, ZBP_METER_SAT};

constexpr int kXfPart = 2048; // the ring holds a stretch's input and its delayed input at once
static_assert(kXfPart + 4095 + 8 <= kBypassRing, "the bypass ring is too short");

// The chain and the delayed input mixed: bypass fading either way, or a re-primed chain running
// unheard before it fades in. The stretch's input goes into the delay line first, where the mix
// reads it back.
void crossfadeStretch(ZbcInstance* inst, float** ch, int nch, int n, bool bypassed) {
    // While bypassed (and while the chain is re-primed) the read-outs follow the bypass rules.
    const bool bypassRules = bypassed || inst->preroll > 0;
    float meters[5];
    for (int i = 0; i < 5; ++i)
        meters[i] = inst->params[kMeters[i]];
    const int start = inst->bypIdx;
    feedRing(inst, ch, nch, n);
    if (inst->inRamp != 1.0) rampInput(inst, ch, nch, n);
    ZbcViz saved;
    if (bypassRules) std::memcpy(&saved, &inst->viz, sizeof saved);
    const double g0 = inst->outGain;
    runChain(inst, ch, nch, n);
    const double gStep = (inst->outGain - g0) / n;
    if (bypassRules) {
        std::memcpy(&inst->viz, &saved, sizeof saved);
        for (int i = 0; i < 5; ++i)
            inst->params[kMeters[i]] = meters[i];
    }

    const double target = bypassed ? 0.0 : 1.0;
    const double step = 1.0 / (kFadeSec * inst->baseRate);
    const int D = inst->bypDelay;
    double inPk[2] = {0, 0}, outPk[2] = {0, 0};
    double pos = inst->xfPos;
    int preroll = inst->preroll;
    for (int k = 0; k < n; ++k) {
        if (preroll > 0) {
            --preroll;
        } else if (pos != target) {
            pos = stepTo(pos, target, step);
        }
        const double w = fadeWeight(pos);
        const double g = g0 + gStep * (k + 1);
        const int idx = (start + k) & kRingMask;
        for (int c = 0; c < nch; ++c) {
            const float* ring = inst->bypRing[c];
            const double dry = ring[(idx - D) & kRingMask] * g;
            const double y = dry + w * (double(ch[c][k]) - dry);
            inPk[c] = std::fmax(inPk[c], std::fabs(double(ring[idx])));
            outPk[c] = std::fmax(outPk[c], std::fabs(y));
            ch[c][k] = float(y);
        }
    }
    inst->xfPos = pos;
    inst->preroll = preroll;
    if (bypassed && pos == 0.0) inst->chainLive = false;
    if (bypassRules) bypassViz(inst, inPk, outPk, nch, n);
}

void crossfadePath(ZbcInstance* inst, float** ch, int nch, int n, bool bypassed) {
    for (int from = 0; from < n; from += kXfPart) {
        float* part[2] = {ch[0] + from, nch > 1 ? ch[1] + from : nullptr};
        crossfadeStretch(inst, part, nch, std::min(kXfPart, n - from), bypassed);
    }
}

// One stretch of a block: bypass, fades and the chain, before any dip.
void renderSegment(ZbcInstance* inst, float** ch, int nch, int n) {
    const bool bypassed = inst->bypass.load(std::memory_order_relaxed) != 0;
    if (!bypassed && !inst->chainLive) {
        // Back from bypass: the stages start from the current input, never from the audio of
        // the moment the bypass began, and are heard only once they have run a while.
        dsp_clear_stages(inst);
        eqStartHeard(inst);
        fadesAtRest(inst);
        inst->transient.seed = inst->transient.window;
        inst->preroll = inst->bypDelay + int(std::lround(kPrerollSec * inst->baseRate));
        inst->chainLive = true;
    }
    if (bypassed && inst->preroll > 0) {
        inst->preroll = 0;
        inst->chainLive = false;
    }
    const double target = bypassed ? 0.0 : 1.0;
    if (inst->xfPos == target && inst->preroll == 0) {
        if (bypassed) {
            bypassPath(inst, ch, nch, n);
        } else {
            feedRing(inst, ch, nch, n);
            if (inst->inRamp != 1.0) rampInput(inst, ch, nch, n);
            runChain(inst, ch, nch, n);
        }
        return;
    }
    crossfadePath(inst, ch, nch, n, bypassed);
}

int wantedOs(const ZbcInstance* inst) {
    return (inst->outRate < 80000.0 && inst->params[ZBP_OVERSAMPLING] >= 0.5f) ? 2 : 1;
}

int wantedLookahead(const ZbcInstance* inst) {
    return lookaheadSamples(inst->params[ZBP_LIM_LOOKAHEAD], inst->outRate);
}

// Switches as they are set, without a fade: nothing of the state before has been heard.
void settleSwitches(ZbcInstance* inst) {
    const bool bypassed = inst->bypass.load(std::memory_order_relaxed) != 0;
    inst->xfPos = bypassed ? 0.0 : 1.0;
    inst->chainLive = !bypassed;
    fadesAtRest(inst);
}

bool restartWanted(const ZbcInstance* inst) {
    return inst->hostRestart.load(std::memory_order_relaxed) != 0 || !(inst->baseRate == inst->outRate) ||
           inst->osFactor != wantedOs(inst) || inst->limL != wantedLookahead(inst);
}

// A change that restarts state, applied at the dip's silent point: delay lines and filter states
// start afresh, the slow states carry over, so the level goes on where it was.
void applyRestart(ZbcInstance* inst) {
    // The restarted stages take the input as a smooth onset, so that none of their filters rings.
    inst->inRamp = 0.0;
    const int host = inst->hostRestart.exchange(0, std::memory_order_relaxed);
    if (host != 0) {
        SlowStates slow;
        slowSave(inst, slow);
        if (host == kHostPrepare) {
            dsp_prepare_stages(inst);
        } else {
            dsp_take_latency(inst);
            dsp_clear_stages(inst);
        }
        slowRestore(inst, slow);
        // The ridden gain survives as it was asked for, not as the fade-out moved it; the rider
        // measures the loudness afresh.
        if (inst->hostHeld) inst->rider.gainDb = inst->hostRiderDb;
        inst->hostHeld = false;
        inst->rider.meanSquare = inst->rider.postPower = 0.0;
        transitionsReset(inst);
        settleSwitches(inst);
        inst->fresh = false;
        return;
    }
    if (!(inst->baseRate == inst->outRate) || inst->osFactor != wantedOs(inst)) {
        SlowStates slow;
        slowSave(inst, slow);
        dsp_prepare_stages(inst);
        slowRestore(inst, slow);
    } else {
        dsp_take_latency(inst);
    }
    // A chain re-primed on its way back from bypass starts over: it stays unheard as long again.
    if (inst->preroll > 0) inst->preroll = inst->bypDelay + int(std::lround(kPrerollSec * inst->baseRate));
}

// Silent samples after a restart: the delay lines fill and the stages settle.
int dipHoldOf(const ZbcInstance* inst) {
    return inst->bypDelay + int(std::lround(kDipSettleSec * inst->baseRate));
}

// The dip's level over n samples.
void applyDip(ZbcInstance* inst, float** ch, int nch, int n) {
    const double step = 1.0 / (kDipFadeSec * inst->baseRate);
    for (int k = 0; k < n; ++k) {
        double g;
        if (inst->dipPhase == 1) {
            inst->dipPos = stepTo(inst->dipPos, 0.0, step);
            g = fadeWeight(inst->dipPos);
        } else if (inst->dipPhase == 2) {
            g = 0.0;
            if (--inst->dipHold <= 0) inst->dipPhase = 3;
        } else {
            inst->dipPos = stepTo(inst->dipPos, 1.0, step);
            g = fadeWeight(inst->dipPos);
            if (inst->dipPos == 1.0) inst->dipPhase = 0;
        }
        for (int c = 0; c < nch; ++c)
            ch[c][k] = float(ch[c][k] * g);
    }
}

#if ZB_HAVE_WIDE
// Samples beyond the bound or not finite to zero, eight at a time (the ordered comparison is
// false for NaN).
ZB_WIDE void sanitizeWide(float* x, int n) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 bound = _mm256_set1_ps(kMaxInput);
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 v = _mm256_loadu_ps(x + k);
        const __m256 ok = _mm256_cmp_ps(_mm256_and_ps(v, absMask), bound, _CMP_LE_OQ);
        _mm256_storeu_ps(x + k, _mm256_and_ps(v, ok));
    }
    for (; k < n; ++k)
        if (!(std::fabs(x[k]) <= kMaxInput)) x[k] = 0.0f;
}

// The largest magnitude of n finite samples and pk; the maximum of floats is exact, as is
// their widening.
ZB_WIDE double peakWide(const float* x, int n, double pk) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256 m = _mm256_setzero_ps();
    int k = 0;
    for (; k + 8 <= n; k += 8)
        m = _mm256_max_ps(m, _mm256_and_ps(_mm256_loadu_ps(x + k), absMask));
    __m128 h = _mm_max_ps(_mm256_castps256_ps128(m), _mm256_extractf128_ps(m, 1));
    h = _mm_max_ps(h, _mm_movehl_ps(h, h));
    h = _mm_max_ss(h, _mm_movehdup_ps(h));
    const double a = _mm_cvtss_f32(h);
    pk = a > pk ? a : pk;
    for (; k < n; ++k) {
        const double b = std::fabs(double(x[k]));
        pk = b > pk ? b : pk;
    }
    return pk;
}
#else
void sanitizeWide(float*, int) {}
double peakWide(const float*, int, double pk) {
    return pk;
}
#endif

} // namespace

float vizPeakDb(float old, double peak, float fallDb) {
    const float fallen = old - fallDb;
    const float v = float(20.0 * std::log10(peak + 1e-9));
    if (std::isnan(v)) return fallen;
    return v > fallen ? v : fallen;
}

void process(ZbcInstance* inst, float** ch, int nch, int n) {
    const bool wide = ZB_HAVE_WIDE && inst->path == DSP_AVX2;
    for (int c = 0; c < nch && wide; ++c)
        inst->inPeakAcc[c] = peakWide(ch[c], n, inst->inPeakAcc[c]);
    for (int c = 0; c < nch && !wide; ++c) {
        double pk = inst->inPeakAcc[c];
        const float* x = ch[c];
        for (int k = 0; k < n; ++k) {
            // The input was made finite before, so a comparison does what fmax would.
            const double a = std::fabs(double(x[k]));
            pk = a > pk ? a : pk;
        }
        inst->inPeakAcc[c] = pk;
    }
    const ZbcParam* p = inst->params;
    riderProcess(inst, ch, nch, n);
    switched(
        inst, inst->bassFade, p[ZBP_BASS_ON] >= 0.5f,
        [&](float** c, int m) { bassHarmProcess(inst, c, nch, m); }, [&] { bassHarmClear(inst); }, ch, nch,
        n);
    switched(
        inst, inst->eqFade, p[ZBP_EQ_ON] >= 0.5f, [&](float** c, int m) { eqProcess(inst, c, nch, m); },
        [] {}, ch, nch, n); // the EQ clears its filters itself when it comes on
    switched(
        inst, inst->transFade, p[ZBP_TRANS_ON] >= 0.5f,
        [&](float** c, int m) { transientProcess(inst, c, nch, m); }, [&] { transientEnter(inst); }, ch, nch,
        n);
    switched(
        inst, inst->bcompFade, p[ZBP_BCOMP_ON] >= 0.5f,
        [&](float** c, int m) { bassCompProcess(inst, c, nch, m); }, [&] { bassCompClear(inst); }, ch, nch,
        n);
    satProcess(inst, ch, nch, n);
    inst->viz.procRate = float(inst->procRate);
}

void transitionsReset(ZbcInstance* inst) {
    std::memset(inst->bypRing, 0, sizeof inst->bypRing);
    inst->bypIdx = 0;
    inst->preroll = 0;
    inst->dipPhase = 0;
    inst->dipPos = 1.0;
    inst->dipHold = 0;
    inst->inRamp = inst->heard ? 0.0 : 1.0;
    inst->fresh = true;
    if (inst->heard) {
        // A signal may be going on: the output stays silent until the emptied delays deliver,
        // then fades in.
        inst->dipPhase = 2;
        inst->dipPos = 0.0;
        inst->dipHold = dipHoldOf(inst);
    }
}

void render_chain(ZbcInstance* inst, float** ch, int nch, int n) {
    if (nch > 2) nch = 2;
    if (nch < 1 || n < 1) return;
    DenormalGuard guard;

    // A non-finite input sample would poison every filter state for good, and so would one so
    // large that a stage's float output overflows; no real signal comes near the bound.
    const bool wide = ZB_HAVE_WIDE && inst->path == DSP_AVX2;
    for (int c = 0; c < nch && wide; ++c)
        sanitizeWide(ch[c], n);
    for (int c = 0; c < nch && !wide; ++c) {
        float* x = ch[c];
        for (int k = 0; k < n; ++k)
            if (!(std::fabs(x[k]) <= kMaxInput)) x[k] = 0.0f;
    }

    if (inst->fresh) {
        // Nothing has been heard yet: switches take effect without a fade.
        settleSwitches(inst);
        if (restartWanted(inst)) applyRestart(inst);
        if (inst->dipPhase == 2) inst->dipHold = dipHoldOf(inst);
        inst->fresh = false;
        inst->heard = true;
    }

    for (int done = 0; done < n;) {
        float* seg[2] = {ch[0] + done, nch > 1 ? ch[1] + done : nullptr};
        int len = n - done;
        // Rate, oversampling and lookahead restart state: the output dips to silence, the change
        // is made there, and the level comes back once the restarted chain delivers again.
        const bool restart = restartWanted(inst);
        if (restart && !inst->hostHeld && inst->hostRestart.load(std::memory_order_relaxed) != 0) {
            inst->hostRiderDb = inst->rider.gainDb;
            inst->hostHeld = true;
        }
        if (restart) {
            if (inst->dipPhase == 0 || inst->dipPhase == 3) inst->dipPhase = 1;
            if (inst->dipPhase == 2 || inst->dipPos == 0.0) {
                applyRestart(inst);
                inst->dipPhase = 2;
                inst->dipPos = 0.0;
                inst->dipHold = dipHoldOf(inst);
            }
        } else if (inst->dipPhase == 1) {
            inst->dipPhase = 3; // changed back before the silence: come back up from here
        }
        if (inst->dipPhase == 1) {
            const double step = 1.0 / (kDipFadeSec * inst->baseRate);
            const int left = int(std::ceil(inst->dipPos / step - 1e-6));
            if (left >= 1 && left < len) len = left;
        }
        renderSegment(inst, seg, nch, len);
        if (inst->dipPhase != 0) applyDip(inst, seg, nch, len);
        done += len;
    }
}
