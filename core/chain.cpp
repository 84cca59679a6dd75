// Chain driver: re-preparation, bypass path and the optional 2x oversampling around the stages.
#include <cmath>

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

void bypassPath(ZbcInstance* inst, float** ch, int nch, int n) {
    const double r = inst->baseRate;
    const double t = std::pow(10.0, inst->params[ZBP_OUTPUT] / 20.0);
    const double g0 = inst->outGain;
    const double g1 = g0 + (1.0 - std::exp(-n / (0.02 * r))) * (t - g0);
    inst->outGain = g1;
    const double step = (g1 - g0) / n;
    double inPk[2] = {0, 0}, outPk[2] = {0, 0};
    for (int c = 0; c < nch && c < 2; ++c) {
        float* x = ch[c];
        double pi = 0, po = 0;
        for (int k = 0; k < n; ++k) {
            const double in = x[k];
            const double y = in * (g0 + step * (k + 1));
            pi = std::fmax(pi, std::fabs(in));
            po = std::fmax(po, std::fabs(y));
            x[k] = float(y);
        }
        inPk[c] = pi;
        outPk[c] = po;
    }
    if (nch == 1) {
        inPk[1] = inPk[0];
        outPk[1] = outPk[0];
    }
    const float d = float(24.0 * n / r);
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

} // namespace

float vizPeakDb(float old, double peak, float fallDb) {
    const float fallen = old - fallDb;
    const float v = float(20.0 * std::log10(peak + 1e-9));
    if (std::isnan(v)) return fallen;
    return v > fallen ? v : fallen;
}

void process(ZbcInstance* inst, float** ch, int nch, int n) {
    for (int c = 0; c < nch; ++c) {
        double pk = inst->inPeakAcc[c];
        const float* x = ch[c];
        for (int k = 0; k < n; ++k) {
            // The input was made finite before, so a comparison does what fmax would.
            const double a = std::fabs(double(x[k]));
            pk = a > pk ? a : pk;
        }
        inst->inPeakAcc[c] = pk;
    }
    riderProcess(inst, ch, nch, n);
    bassHarmProcess(inst, ch, nch, n);
    eqProcess(inst, ch, nch, n);
    transientProcess(inst, ch, nch, n);
    bassCompProcess(inst, ch, nch, n);
    satProcess(inst, ch, nch, n);
    inst->viz.procRate = float(inst->procRate);
}

void render_chain(ZbcInstance* inst, float** ch, int nch, int n) {
    if (nch > 2) nch = 2;
    if (nch < 1 || n < 1) return;
    DenormalGuard guard;

    // A non-finite input sample would poison every filter state for good.
    for (int c = 0; c < nch; ++c) {
        float* x = ch[c];
        for (int k = 0; k < n; ++k)
            if (!std::isfinite(x[k])) x[k] = 0.0f;
    }

    const int want = (inst->outRate < 80000.0 && inst->params[ZBP_OVERSAMPLING] >= 0.5f) ? 2 : 1;
    if (!(inst->baseRate == inst->outRate) || inst->osFactor != want) dsp_prepare(inst);

    if (inst->bypass.load(std::memory_order_relaxed)) {
        bypassPath(inst, ch, nch, n);
        return;
    }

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
