// Cost of the live ring per output frame: one writer and one reader block alternating on one thread, for the
// rate pairs the live applications meet. Prints nanoseconds per output frame and the share of one core that a
// 48 kHz output stream takes.
#include "live_ring.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

int main() {
    std::unique_ptr<LiveRing> ring(new LiveRing);
    LiveRing& r = *ring;
    struct Pair {
        double in, out;
    };
    const Pair pairs[] = {{48000, 48000}, {44100, 48000}, {48000, 44100}, {96000, 48000}};
    const int period = 480;
    std::vector<float> inL(kRingMaxBlock), inR(kRingMaxBlock), outL(period), outR(period);
    for (const Pair& p : pairs) {
        ringPrepare(r, p.in, p.out, period * p.in / p.out + period);
        const double outSeconds = 20.0;
        const long calls = static_cast<long>(outSeconds * p.out / period);
        double wTime = 0.0, rTime = 0.0, sink = 0.0, readSec = 0.0, appendSec = 0.0;
        int64_t written = 0;
        double phase = 0.0;
        using Clock = std::chrono::steady_clock;
        for (long c = 0; c < calls; ++c) {
            rTime = (c + 1) * period / p.out;
            // The writer keeps up with the reader's clock, in whole input periods.
            while (written < static_cast<int64_t>(rTime * p.in) + period) {
                for (int i = 0; i < period; ++i) {
                    inL[i] = static_cast<float>(0.5 * std::sin(phase));
                    inR[i] = -inL[i];
                    phase += 0.13;
                }
                written += period;
                wTime = written / p.in;
                const auto a0 = Clock::now();
                ringAppend(r, inL.data(), inR.data(), period, wTime);
                appendSec += std::chrono::duration<double>(Clock::now() - a0).count();
            }
            const auto r0 = Clock::now();
            readRing(r, outL.data(), outR.data(), period, rTime);
            readSec += std::chrono::duration<double>(Clock::now() - r0).count();
            sink += outL[period / 2];
        }
        const double frames = static_cast<double>(calls) * period;
        const double readNs = readSec * 1e9 / frames, appendNs = appendSec * 1e9 / frames;
        std::printf(
            "%6.0f -> %6.0f Hz: read %.1f ns, append %.1f ns per output frame; at 48 kHz out %.3f %% of "
            "one core; %d dropouts%s\n",
            p.in, p.out, readNs, appendNs, (readNs + appendNs) * 48000.0 * 1e-9 * 100.0, r.dropouts.load(),
            sink == sink ? "" : " (bad output)");
    }
    return 0;
}
