// Period and latency arithmetic of the live engine's two stream set-ups, in 64-bit integers where a duration
// (100-ns units) is multiplied by a rate. Platform-free.
#pragma once

#include <algorithm>
#include <cstdint>

// The low-latency path is asked only for buffers below 10 ms, and never for a loopback input.
inline bool lowLatencyWanted(int bufferMs, bool loopback) {
    return bufferMs < 10 && !loopback;
}

// The period asked of the shared engine: rate x bufferMs / 1000 frames (the minimum for 0 ms), rounded to the
// nearest multiple of the fundamental, limited to the maximum, then raised to at least the minimum.
// fundamental must not be 0 (the caller then takes the classic path).
inline uint32_t lowLatencyPeriod(uint32_t rate, int bufferMs, uint32_t fundamental, uint32_t minPeriod,
                                 uint32_t maxPeriod) {
    uint64_t wanted =
        bufferMs <= 0 ? minPeriod : static_cast<uint64_t>(rate) * static_cast<uint64_t>(bufferMs) / 1000u;
    wanted = (wanted + fundamental / 2) / fundamental * fundamental;
    if (wanted > maxPeriod) wanted = maxPeriod;
    if (wanted < minPeriod) wanted = minPeriod;
    return static_cast<uint32_t>(wanted);
}

// Classic path: buffer duration in 100-ns units, max(max(ms, 10) x 10000, default period).
inline int64_t classicBufferDuration(int bufferMs, int64_t defaultPeriod) {
    return std::max(static_cast<int64_t>(std::max(bufferMs, 10)) * 10000, defaultPeriod);
}

// Classic path: the period in frames, rate x default period / 10^7, truncated.
inline uint32_t classicPeriodFrames(uint32_t rate, int64_t defaultPeriod) {
    if (defaultPeriod <= 0) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(rate) * static_cast<uint64_t>(defaultPeriod) /
                                 10000000u);
}

// One side's latency in seconds: its frames at its rate plus the stream latency (100-ns units).
inline double sideLatency(uint32_t frames, double rate, int64_t streamLatency) {
    return frames / rate + static_cast<double>(streamLatency) / 1e7;
}

// The buffering the two devices impose, in input frames: the output buffer at the input rate plus one
// input period (at least 32 frames).
inline double ringDepth(uint32_t outBufferFrames, double inRate, double outRate, uint32_t inPeriod) {
    return outBufferFrames * inRate / outRate + std::max<uint32_t>(inPeriod, 32u);
}

// The capture thread's wait: three periods, at least 20 ms, truncated to milliseconds.
inline uint32_t captureWaitMs(uint32_t inPeriod, double inRate) {
    const double ms = std::max(3000.0 * std::max(inPeriod / inRate, 0.001), 20.0);
    return static_cast<uint32_t>(ms);
}

// A quiet loopback input: when more than two periods passed since the last block, the silent frames that
// stand for the elapsed time (at most 4096); 0 when it is not yet time.
inline int loopbackSilenceFrames(double elapsed, uint32_t inPeriod, double inRate) {
    if (!(elapsed > 2.0 * std::max(inPeriod / inRate, 0.001))) return 0;
    const double n = std::min(elapsed * inRate, 4096.0);
    return static_cast<int>(n);
}
