// Real-time factor of the smart EQ alone (at procRate) and of the whole chain: 48 kHz stereo,
// oversampling on (procRate 96 kHz), 512-frame blocks, pink noise. Each figure is the median
// and the best of many short runs: other work on the machine disturbs single runs, and the
// best run is the closest to the cost on an idle core.
// "bench_eq_bench eq" times only the EQ with its bells on (for profiling).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zbc_internal.h"

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace {

std::vector<float> pink(int n, unsigned seed) {
    std::vector<float> v(n);
    double b0 = 0, b1 = 0, b2 = 0;
    for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double w = seed / 2147483648.0 - 1.0;
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        v[i] = float(0.1 * (b0 + b1 + b2 + w * 0.1848));
    }
    return v;
}

struct Rtf {
    double median, best;
};

// Real-time factor of `fn(blockIndex)` processing blocks of `block` frames at `rate`.
template <class Fn> Rtf timeRun(double rate, int block, double audioSec, int runs, Fn fn) {
    const long blocks = long(audioSec * rate / block);
    std::vector<double> f;
    long b0 = 0;
    fn(b0++); // warm up
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        for (long b = 0; b < blocks; ++b)
            fn(b0++);
        const auto t1 = std::chrono::steady_clock::now();
        f.push_back(blocks * double(block) / rate / std::chrono::duration<double>(t1 - t0).count());
    }
    std::sort(f.begin(), f.end());
    return {f[f.size() / 2], f.back()};
}

} // namespace

int main(int argc, char** argv) {
    const bool eqOnlyRun = argc > 1 && std::strcmp(argv[1], "eq") == 0;
#if defined(__SSE__) || defined(_M_X64)
    _mm_setcsr(_mm_getcsr() | 0x8040u); // the chain driver flushes denormals too
#endif
    const double rate = 48000.0;
    const int frames = 512;
    const int srcLen = 1 << 18;
    const std::vector<float> srcL = pink(srcLen, 1), srcR = pink(srcLen, 2);

    ZbcInstance* inst = zbc_create();
    zbc_set_param(inst, ZBP_OVERSAMPLING, 1.0f);
    zbc_prepare(inst, rate, frames, 2);
    const double procRate = inst->procRate;
    const int os = 2 * frames;
    std::vector<float> l(os), r(os);

    auto eqOnly = [&](long b) {
        const int off = int((b * os) % (srcLen - os));
        std::memcpy(l.data(), srcL.data() + off, os * sizeof(float));
        std::memcpy(r.data(), srcR.data() + off, os * sizeof(float));
        float* ch[2] = {l.data(), r.data()};
        eqProcess(inst, ch, 2, os);
    };
    zbc_set_param(inst, ZBP_EQ_ON, 1.0f);
    const Rtf eqOn = timeRun(procRate, os, 0.3, 25, eqOnly);
    std::printf("procRate %.0f Hz, %d bands in use; real-time factors, median (best):\n", procRate,
                inst->eq.nUse);
    std::printf("smart EQ on:              %6.1fx (%.1fx)\n", eqOn.median, eqOn.best);
    if (eqOnlyRun) return 0;
    zbc_set_param(inst, ZBP_EQ_ON, 0.0f);
    const Rtf eqOff = timeRun(procRate, os, 0.3, 25, eqOnly);
    std::printf("smart EQ off (detectors): %6.1fx (%.1fx)\n", eqOff.median, eqOff.best);
    zbc_set_param(inst, ZBP_EQ_ON, 1.0f);

    std::vector<float> cl(frames), cr(frames);
    auto chain = [&](long b) {
        const int off = int((b * frames) % (srcLen - frames));
        std::memcpy(cl.data(), srcL.data() + off, frames * sizeof(float));
        std::memcpy(cr.data(), srcR.data() + off, frames * sizeof(float));
        float* ch[2] = {cl.data(), cr.data()};
        zbc_process(inst, ch, 2, frames);
    };
    const Rtf whole = timeRun(rate, frames, 0.5, 15, chain);
    std::printf("whole chain (defaults):   %6.1fx (%.1fx)\n", whole.median, whole.best);
    zbc_destroy(inst);
    return 0;
}
