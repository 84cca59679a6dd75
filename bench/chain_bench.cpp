// Whole-chain speed: real-time factor (seconds of audio per second of CPU, one thread) on a
// music-like signal, and the cost of silence that follows signal, for every rate, channel count,
// oversampling setting and block size. Settings are the defaults plus bass harmonics.
//
// Then, for the same signal in the same run: the fast path against the reference path (whole
// chain, and rider + limiter alone), and the cost of each stage on both paths.
//
// Usage: bench_chain_bench [seconds of signal per measurement, default 6] [quick]
// ("quick" skips the table over every rate, channel count, oversampling setting and block size)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include "music_signal.h"
#include "zbc_internal.h"

namespace {

double cpuSeconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto secs = [](const FILETIME& f) {
        return ((uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime) * 1e-7;
    };
    return secs(kernel) + secs(user);
#else
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
#endif
}

struct Result {
    double rtf;         // real-time factor on signal
    double silenceCost; // CPU of silence after signal / CPU of signal
};

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processes `frames` frames of the buffers in blocks; returns the CPU seconds it took, or the
// wall time (the path comparison: Wine's process times come in 10 ms steps, too coarse there).
bool gWall = false;
double timedRun(ZbcInstance* inst, std::vector<float>* buf, int channels, int frames, int block) {
    auto clock = gWall ? wallSeconds : cpuSeconds;
    const double t0 = clock();
    for (int i = 0; i < frames; i += block) {
        float* ch[2] = {buf[0].data() + i, buf[1].data() + i};
        zbc_process(inst, ch, channels, std::min(block, frames - i));
    }
    return clock() - t0;
}

// Settings of a measurement: the defaults plus bass harmonics, or the rider and limiter alone
// (at the default drive, or driven 18 dB into heavy limiting).
enum Setup { kChain, kRiderLimiter, kRiderLimiterHeavy };

void configure(ZbcInstance* inst, Setup setup, bool os, int path) {
    zbc_set_param(inst, ZBP_BASS_ON, setup == kChain ? 1.0f : 0.0f);
    if (setup != kChain)
        for (unsigned id : {ZBP_EQ_ON, ZBP_TRANS_ON, ZBP_BCOMP_ON, ZBP_SAT_ON})
            zbc_set_param(inst, id, 0.0f);
    if (setup == kRiderLimiterHeavy) zbc_set_param(inst, ZBP_LIM_DRIVE, 18.0f);
    zbc_set_param(inst, ZBP_OVERSAMPLING, os ? 1.0f : 0.0f);
    dspSetPath(inst, path);
}

Result measure(double rate, int channels, bool os, int block, const std::vector<float>* sig, int warm,
               int frames, Setup setup = kChain, int path = DSP_AUTO, bool bypass = false) {
    ZbcInstance* inst = zbc_create();
    zbc_set_bypass(inst, bypass ? 1 : 0);
    configure(inst, setup, os, path);
    if (zbc_prepare(inst, rate, block, channels) != 0) {
        std::fprintf(stderr, "prepare failed\n");
        std::exit(1);
    }
    std::vector<float> buf[2];
    // Warm-up on the start of the signal so that caches and slow detectors are in play.
    for (int c = 0; c < 2; ++c)
        buf[c].assign(sig[c].begin(), sig[c].begin() + warm);
    timedRun(inst, buf, channels, warm, block);

    for (int c = 0; c < 2; ++c)
        buf[c].assign(sig[c].begin() + warm, sig[c].begin() + warm + frames);
    const double tSignal = timedRun(inst, buf, channels, frames, block);
    for (int c = 0; c < 2; ++c)
        std::fill(buf[c].begin(), buf[c].end(), 0.0f);
    const double tSilence = timedRun(inst, buf, channels, frames, block);
    zbc_destroy(inst);
    return {frames / rate / tSignal, tSilence / tSignal};
}

// The chain's stages one by one as render_chain runs them (no bypass or re-preparation), each
// timed on its own: seconds of CPU per second of audio for each stage.
constexpr int kStages = 9;
const char* const kStageNames[kStages] = {"rider",       "bass harmonics", "smart EQ",
                                          "transients",  "bass comp",      "saturation",
                                          "oversampler", "limiter",        "rest"};

void stageCosts(double rate, int block, const std::vector<float>* sig, int frames, int path, double* cost) {
    ZbcInstance* inst = zbc_create();
    configure(inst, kChain, true, path);
    zbc_prepare(inst, rate, block, 2);
    std::vector<float> buf[2] = {sig[0], sig[1]};
    double t[kStages] = {};
    const double total0 = wallSeconds();
    for (int i = 0; i + block <= frames; i += block) {
        float* ch[2] = {buf[0].data() + i, buf[1].data() + i};
        float* os[2] = {inst->osBuf, inst->osBuf + 2 * inst->maxFrames};
        const bool wide = inst->path == DSP_AVX2;
        double t0 = wallSeconds();
        if (wide) hbUpStereoWide(inst->osUp, inst->osCoef, ch, os, block);
        for (int c = 0; c < 2 && !wide; ++c)
            for (int k = 0; k < block; ++k) {
                double a, b;
                inst->osUp[c].tick(inst->osCoef, ch[c][k], a, b);
                os[c][2 * k] = float(a);
                os[c][2 * k + 1] = float(b);
            }
        double t1 = wallSeconds();
        t[6] += t1 - t0;
        void (*const stages[6])(ZbcInstance*, float* const*, int, int) = {
            riderProcess, bassHarmProcess, eqProcess, transientProcess, bassCompProcess, satProcess};
        for (int st = 0; st < 6; ++st) {
            t0 = t1;
            stages[st](inst, os, 2, 2 * block);
            t1 = wallSeconds();
            t[st] += t1 - t0;
        }
        t0 = t1;
        if (wide) hbDownStereoWide(inst->osDown, inst->osCoef, os, ch, block);
        for (int c = 0; c < 2 && !wide; ++c)
            for (int k = 0; k < block; ++k)
                ch[c][k] = float(inst->osDown[c].tick(inst->osCoef, os[c][2 * k], os[c][2 * k + 1]));
        t1 = wallSeconds();
        t[6] += t1 - t0;
        process_limit(inst, ch, 2, block);
        t[7] += wallSeconds() - t1;
    }
    double sum = 0.0;
    for (int st = 0; st < 8; ++st)
        sum += t[st];
    t[8] = wallSeconds() - total0 - sum;
    const double secs = frames / rate;
    for (int st = 0; st < kStages; ++st)
        cost[st] = t[st] / secs;
    zbc_destroy(inst);
}

const char* pathName(int path) {
    return path == DSP_REFERENCE ? "reference" : path == DSP_FAST ? "fast" : "fast AVX2";
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 6.0;
    if (!(seconds > 0.1)) seconds = 6.0;
    const auto wall0 = std::chrono::steady_clock::now();

    std::printf("instance: %zu bytes (%.1f KiB) in one allocation, plus osBuf of 16 bytes per frame\n",
                sizeof(ZbcInstance), sizeof(ZbcInstance) / 1024.0);
    std::printf("settings: defaults plus bass harmonics on; %.1f s of signal, then as much silence\n\n",
                seconds);
    std::printf("  rate  ch  os  block   x real time   CPU %%   silence/signal\n");

    const int blocks[] = {32, 512, 4096};
    const bool quick = argc > 2 && std::string(argv[2]) == "quick";
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        if (quick) break;
        const int warm = int(rate * 0.5), frames = int(rate * seconds);
        std::vector<float> sig[2];
        musicSignal(rate, warm + frames, sig[0], sig[1]);
        for (int channels : {2, 1})
            for (bool os : {true, false})
                for (int block : blocks) {
                    const Result r = measure(rate, channels, os, block, sig, warm, frames);
                    std::printf("%6.0f  %2d  %3s  %5d  %11.1f  %6.2f  %14.2f%s\n", rate, channels,
                                os ? "on" : "off", block, r.rtf, 100.0 / r.rtf, r.silenceCost,
                                (os && rate >= 80000.0) ? "  (runs at the host rate)" : "");
                }
    }

    // Fast against reference path, same signal and settings, interleaved so that a busy machine
    // slows both alike; best of three for each, by the wall clock.
    gWall = true;
    const double rate = 48000.0;
    const int warm = int(rate * 0.5), frames = int(rate * seconds);
    std::vector<float> sig[2];
    musicSignal(rate, warm + frames, sig[0], sig[1]);
    const int best = dspBestPath();
    std::vector<int> paths = {DSP_REFERENCE, DSP_FAST};
    if (best == DSP_AVX2) paths.push_back(DSP_AVX2);
    std::printf("\npaths at 48 kHz stereo, 512 frames (this CPU runs: %s)\n", pathName(best));
    std::printf("  setup                          path        x real time   x reference\n");
    struct Case {
        const char* name;
        Setup setup;
        bool os;
    };
    const Case cases[] = {{"whole chain, oversampling on", kChain, true},
                          {"rider + limiter, oversampling off", kRiderLimiter, false},
                          {"rider + limiter, drive 18 dB", kRiderLimiterHeavy, false}};
    double ratio[3] = {0, 0, 0};
    Result goalBest{0.0, 1e9};
    for (int ci = 0; ci < 3; ++ci) {
        std::vector<Result> r(paths.size(), Result{0.0, 1e9});
        for (int round = 0; round < 3; ++round)
            for (size_t pi = 0; pi < paths.size(); ++pi) {
                const Result x =
                    measure(rate, 2, cases[ci].os, 512, sig, warm, frames, cases[ci].setup, paths[pi]);
                r[pi].rtf = std::max(r[pi].rtf, x.rtf);
                r[pi].silenceCost = std::min(r[pi].silenceCost, x.silenceCost);
            }
        for (size_t pi = 0; pi < paths.size(); ++pi)
            std::printf("  %-33s %-10s %11.1f %13.2f\n", pi == 0 ? cases[ci].name : "", pathName(paths[pi]),
                        r[pi].rtf, r[pi].rtf / r[0].rtf);
        ratio[ci] = r.back().rtf / r[0].rtf;
        if (ci == 0) goalBest = r.back();
    }

    std::printf("\nper stage, whole chain at 48 kHz stereo, oversampling on, 512 frames (%% of one core)\n");
    std::printf("  stage           reference       %-10s  x reference\n", pathName(paths.back()));
    double refCost[kStages], fastCost[kStages], c[kStages];
    for (int st = 0; st < kStages; ++st)
        refCost[st] = fastCost[st] = 1e9;
    for (int round = 0; round < 3; ++round) {
        stageCosts(rate, 512, sig, warm + frames, DSP_REFERENCE, c);
        for (int st = 0; st < kStages; ++st)
            refCost[st] = std::min(refCost[st], c[st]);
        stageCosts(rate, 512, sig, warm + frames, paths.back(), c);
        for (int st = 0; st < kStages; ++st)
            fastCost[st] = std::min(fastCost[st], c[st]);
    }
    for (int st = 0; st < kStages; ++st)
        std::printf("  %-15s %8.3f %%      %8.3f %%    %8.2f\n", kStageNames[st], 100 * refCost[st],
                    100 * fastCost[st], refCost[st] / fastCost[st]);

    const bool quiet = goalBest.silenceCost <= 1.2, small = sizeof(ZbcInstance) < 1024 * 1024;
    std::printf(
        "\ngoal, 48 kHz stereo, 512 frames: whole chain (oversampling on) %.2f x reference (%s 2), rider "
        "+ limiter %.2f x reference (%s 3); %.1f x real time, silence %.2f x signal (%s 1.2), instance %s "
        "1 MiB\n",
        ratio[0], ratio[0] >= 2.0 ? ">=" : "BELOW", ratio[1], ratio[1] >= 3.0 ? ">=" : "BELOW", goalBest.rtf,
        goalBest.silenceCost, quiet ? "<=" : "ABOVE", small ? "under" : "OVER");
    // Bypassed, the whole chain's case on the same path and clock: the delay line and the read-outs only.
    double bypassRtf = 0.0;
    for (int i = 0; i < 3; ++i)
        bypassRtf = std::max(bypassRtf,
                             measure(rate, 2, true, 512, sig, warm, frames, kChain, paths.back(), true).rtf);
    std::printf("bypassed, the same case: %.1f x real time, %.3f x the chain's cost (%s 0.2)\n", bypassRtf,
                goalBest.rtf / bypassRtf, goalBest.rtf / bypassRtf < 0.2 ? "<" : "NOT BELOW");
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    std::printf("total run time %.1f s\n", wall);
    return 0;
}
