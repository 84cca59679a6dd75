// Whole-chain speed: real-time factor (seconds of audio per second of CPU, one thread) on a
// music-like signal, and the cost of silence that follows signal, for every rate, channel count,
// oversampling setting and block size. Settings are the defaults plus bass harmonics.
//
// Usage: bench_chain_bench [seconds of signal per measurement, default 6]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// Processes `frames` frames of the buffers in blocks; returns the CPU seconds it took.
double timedRun(ZbcInstance* inst, std::vector<float>* buf, int channels, int frames, int block) {
    const double t0 = cpuSeconds();
    for (int i = 0; i < frames; i += block) {
        float* ch[2] = {buf[0].data() + i, buf[1].data() + i};
        zbc_process(inst, ch, channels, std::min(block, frames - i));
    }
    return cpuSeconds() - t0;
}

Result measure(double rate, int channels, bool os, int block, const std::vector<float>* sig, int warm,
               int frames, bool bypass = false) {
    ZbcInstance* inst = zbc_create();
    zbc_set_bypass(inst, bypass ? 1 : 0);
    zbc_set_param(inst, ZBP_BASS_ON, 1.0f);
    zbc_set_param(inst, ZBP_OVERSAMPLING, os ? 1.0f : 0.0f);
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
    for (double rate : {44100.0, 48000.0, 96000.0}) {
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

    // The goal case, best of three so that a busy machine does not decide it.
    const double rate = 48000.0;
    const int warm = int(rate * 0.5), frames = int(rate * seconds);
    std::vector<float> sig[2];
    musicSignal(rate, warm + frames, sig[0], sig[1]);
    Result best{0.0, 1e9};
    for (int i = 0; i < 3; ++i) {
        const Result r = measure(rate, 2, true, 512, sig, warm, frames);
        best.rtf = std::max(best.rtf, r.rtf);
        best.silenceCost = std::min(best.silenceCost, r.silenceCost);
    }
    const bool fast = best.rtf >= 20.0, quiet = best.silenceCost <= 1.2,
               small = sizeof(ZbcInstance) < 1024 * 1024;
    std::printf(
        "\ngoal, 48 kHz stereo, oversampling on, 512 frames: %.1f x real time (%s 20), silence %.2f x signal "
        "(%s 1.2), instance %s 1 MiB\n",
        best.rtf, fast ? ">=" : "BELOW", best.silenceCost, quiet ? "<=" : "ABOVE", small ? "under" : "OVER");
    // Bypassed, the same case: the delay line and the read-outs only.
    double bypassRtf = 0.0;
    for (int i = 0; i < 3; ++i)
        bypassRtf = std::max(bypassRtf, measure(rate, 2, true, 512, sig, warm, frames, true).rtf);
    std::printf("bypassed, the same case: %.1f x real time, %.3f x the chain's cost (%s 0.2)\n", bypassRtf,
                best.rtf / bypassRtf, best.rtf / bypassRtf < 0.2 ? "<" : "NOT BELOW");
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    std::printf("total run time %.1f s\n", wall);
    return 0;
}
