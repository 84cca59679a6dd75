#include "live_ring.h"

#include <algorithm>
#include <cmath>
#include <cstring>

static_assert(std::atomic<int64_t>::is_always_lock_free, "positions must cross threads without locks");
static_assert(std::atomic<double>::is_always_lock_free, "status values must cross threads without locks");

namespace {

// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0(double z) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 59; ++k) {
        const double h = z / (2.0 * k);
        term *= h * h;
        sum += term;
        if (term < 1e-14 * sum) break;
    }
    return sum;
}

// GCC and clang (the compilers of both live applications) vector types: four floats, four doubles.
#if !defined(__GNUC__)
#error "the interpolator needs GCC or clang vector extensions"
#endif
typedef float V4f __attribute__((vector_size(16)));
typedef double V4d __attribute__((vector_size(32)));

inline V4f load4(const float* p) {
    V4f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The two neighbouring phases over 64 taps, both channels. Products in single precision, sums in double: four
// partial sums per phase and channel (taps k mod 4), added pairwise at the end.
inline void dot4(const float* h0, const float* h1, const float* xl, const float* xr, double out[4]) {
    V4d a = {0, 0, 0, 0}, b = a, c = a, d = a;
    for (int k = 0; k < kRingTaps; k += 4) {
        const V4f g0 = load4(h0 + k), g1 = load4(h1 + k), l = load4(xl + k), r = load4(xr + k);
        a += __builtin_convertvector(g0 * l, V4d);
        b += __builtin_convertvector(g1 * l, V4d);
        c += __builtin_convertvector(g0 * r, V4d);
        d += __builtin_convertvector(g1 * r, V4d);
    }
    out[0] = (a[0] + a[1]) + (a[2] + a[3]);
    out[1] = (b[0] + b[1]) + (b[2] + b[3]);
    out[2] = (c[0] + c[1]) + (c[2] + c[3]);
    out[3] = (d[0] + d[1]) + (d[2] + d[3]);
}

// One output frame from the taps at positions base ... base + 63.
inline void interpolate(const LiveRing& r, int64_t base, int q, double mu, float& outL, float& outR) {
    const int start = static_cast<int>(base & kRingMask);
    double s[4];
    if (start <= kRingFrames - kRingTaps) {
        dot4(r.kernel[q], r.kernel[q + 1], r.bufL + start, r.bufR + start, s);
    } else {
        // The taps straddle the end of the arrays: gather them first so both paths compute alike.
        alignas(16) float xl[kRingTaps], xr[kRingTaps];
        for (int k = 0; k < kRingTaps; ++k) {
            const int i = (start + k) & static_cast<int>(kRingMask);
            xl[k] = r.bufL[i];
            xr[k] = r.bufR[i];
        }
        dot4(r.kernel[q], r.kernel[q + 1], xl, xr, s);
    }
    outL = static_cast<float>(s[0] + mu * (s[1] - s[0]));
    outR = static_cast<float>(s[2] + mu * (s[3] - s[2]));
}

// Loop bandwidth once settled: well below the controller's (its 0.1 s smoothing and about 1 s time constant),
// so the smooth times carry the clocks' drift but hardly any of the scheduler's noise.
constexpr double kClockHz = 0.02;
constexpr double kStrayLimitSeconds = 0.004;
// Devices never run this far from their nominal rate; a period estimate beyond it is noise.
constexpr double kMaxClockError = 0.01;

void clockStart(RingClock& c) {
    c = RingClock{};
}

// One callback: position pos (frames since preparation) was reached at time t (caller units). rate is the
// side's nominal rate, unitsPerSecond the caller clock's.
void clockUpdate(RingClock& c, int64_t pos, double t, double rate, double unitsPerSecond) {
    const double nominal = unitsPerSecond / rate;
    if (!std::isfinite(t)) {
        // No time at all: move along the line, so that the smooth time still belongs to the position.
        if (c.started && pos > c.pos) {
            c.time += static_cast<double>(pos - c.pos) * c.period;
            c.pos = pos;
        }
        return;
    }
    if (!c.started) {
        c.started = true;
        c.origin = t;
        c.time = 0.0;
        c.period = nominal;
        c.pos = pos;
        return;
    }
    const double frames = static_cast<double>(pos - c.pos);
    if (!(frames > 0.0)) return;
    const double predicted = c.time + frames * c.period;
    const double e = (t - c.origin) - predicted;
    c.pos = pos;
    // A time far off the line is not used: a late call, or the further pieces of one request that a caller
    // splits. Two such times in a row at the same distance mean that the line itself moved (a stall, cycles
    // the system skipped), and so do four in a row at any distance; the loop then restarts from the last one
    // with the period it learnt.
    const double limit = std::max(kStrayLimitSeconds, 0.25 * frames / rate) * unitsPerSecond;
    if (!(std::fabs(e) <= limit)) {
        c.time = predicted;
        const bool same = c.strays > 0 && std::fabs(e - c.strayError) <= limit;
        c.strayError = e;
        if (same || ++c.strays >= 4) {
            c.time = t - c.origin;
            c.strays = 0;
            c.age = std::min(c.age, 0.5);
        }
        return;
    }
    c.strays = 0;
    c.age += frames / rate;
    // Wide at first, so the period is learnt in seconds, then narrowing to the settled bandwidth.
    const double hz = std::max(kClockHz, 0.25 / c.age);
    const double w = std::min(2.0 * M_PI * hz * frames / rate, 0.7);
    c.time = predicted + M_SQRT2 * w * e;
    c.period = std::clamp(c.period + w * w * e / frames, nominal * (1.0 - kMaxClockError),
                          nominal * (1.0 + kMaxClockError));
}

double clockNow(const RingClock& c) {
    return c.origin + c.time;
}

void silence(float* outL, float* outR, int count) {
    std::memset(outL, 0, sizeof(float) * count);
    std::memset(outR, 0, sizeof(float) * count);
}

} // namespace

void rsInit(float (*kernel)[kRingTaps], double cutoff) {
    const double i0Beta = besselI0(8.0);
    for (int j = 0; j <= kRingPhases; ++j) {
        double taps[kRingTaps];
        double sum = 0.0;
        for (int k = 0; k < kRingTaps; ++k) {
            // Distance from tap k to the output instant (j/256 of a frame after the integer position).
            const double c = (k - 31) - j / static_cast<double>(kRingPhases);
            double sinc = cutoff;
            if (std::fabs(c) >= 1e-12) {
                const double x = M_PI * cutoff * c;
                sinc = std::sin(x) / x * cutoff;
            }
            const double u = c / 32.0;
            const double window = std::fabs(u) >= 1.0 ? 0.0 : besselI0(8.0 * std::sqrt(1.0 - u * u)) / i0Beta;
            taps[k] = sinc * window;
            sum += taps[k];
        }
        for (int k = 0; k < kRingTaps; ++k)
            kernel[j][k] = static_cast<float>(taps[k] / sum);
    }
}

void ringPrepare(LiveRing& r, double inRate, double outRate, double depth, bool resync,
                 double secondsPerTick) {
    r.inRate = inRate;
    r.outRate = outRate;
    r.nominalRatio = inRate / outRate;
    r.resync = resync;
    r.secondsPerTick = secondsPerTick;
    // The pass band ends at 92 % of the lower Nyquist frequency.
    rsInit(r.kernel, 0.92 * std::min(1.0, outRate / inRate));
    // Half the depth as margin, plus the kernel's reach on both sides.
    const double target = 0.5 * depth + (depth + 34.0) + 32.0;
    r.overfill = std::max(2.0 * depth, 0.05 * inRate);
    std::memset(r.bufL, 0, sizeof(r.bufL));
    std::memset(r.bufR, 0, sizeof(r.bufR));
    r.writePos.store(0, std::memory_order_relaxed);
    r.seq.store(0, std::memory_order_relaxed);
    r.snapWritePos.store(0, std::memory_order_relaxed);
    r.snapTime.store(0.0, std::memory_order_relaxed);
    r.readPos.store(0, std::memory_order_relaxed);
    r.frac = 0.0;
    r.locked.store(false, std::memory_order_relaxed);
    r.targetFill.store(target, std::memory_order_relaxed);
    r.smoothedFill.store(target, std::memory_order_relaxed);
    r.integral = 0.0;
    r.ratio.store(r.nominalRatio, std::memory_order_relaxed);
    r.dropouts.store(0, std::memory_order_relaxed);
    clockStart(r.writerClock);
    clockStart(r.readerClock);
    r.snapSmoothTime.store(0.0, std::memory_order_relaxed);
    r.snapPeriod.store(0.0, std::memory_order_relaxed);
    r.outFrames = 0;
    r.positionsOnlyForTest = false;
    // The threads that follow are started after this, which publishes everything above.
    r.latencyMs.store(target / inRate * 1000.0, std::memory_order_seq_cst);
}

void ringSetPositionForTest(LiveRing& r, int64_t pos) {
    r.writePos.store(pos, std::memory_order_relaxed);
    r.snapWritePos.store(pos, std::memory_order_relaxed);
    r.readPos.store(pos, std::memory_order_seq_cst);
}

void ringAppend(LiveRing& r, const float* left, const float* right, int n, double t) {
    if (n <= 0) return;
    const int64_t w = r.writePos.load(std::memory_order_relaxed);
    const int start = static_cast<int>(w & kRingMask);
    const int first = std::min(n, kRingFrames - start);
    std::memcpy(r.bufL + start, left, sizeof(float) * first);
    std::memcpy(r.bufR + start, right, sizeof(float) * first);
    if (first < n) {
        std::memcpy(r.bufL, left + first, sizeof(float) * (n - first));
        std::memcpy(r.bufR, right + first, sizeof(float) * (n - first));
    }
    clockUpdate(r.writerClock, w + n, t, r.inRate, 1.0 / r.secondsPerTick);
    const double smoothTime = r.writerClock.started ? clockNow(r.writerClock) : t;
    const double period = r.writerClock.started ? r.writerClock.period : 0.0;
    // Snapshot under the sequence counter: odd while the pair is inconsistent. The release fence keeps the
    // pair's stores after the first increment for any reader that sees them.
    r.seq.fetch_add(1, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_release);
    r.snapWritePos.store(w + n, std::memory_order_relaxed);
    r.snapTime.store(t, std::memory_order_relaxed);
    r.snapSmoothTime.store(smoothTime, std::memory_order_relaxed);
    r.snapPeriod.store(period, std::memory_order_relaxed);
    r.seq.fetch_add(1, std::memory_order_seq_cst);
    // Publishes the samples: the reader only touches positions below the writePos it acquired.
    r.writePos.store(w + n, std::memory_order_release);
}

namespace {
// The whole snapshot: the raw pair and the writer loop's smooth time and period.
void snapshotAll(const LiveRing& r, int64_t& writePos, double& time, double& smoothTime, double& period) {
    for (;;) {
        const uint32_t s1 = r.seq.load(std::memory_order_acquire);
        const int64_t w = r.snapWritePos.load(std::memory_order_relaxed);
        const double t = r.snapTime.load(std::memory_order_relaxed);
        const double st = r.snapSmoothTime.load(std::memory_order_relaxed);
        const double p = r.snapPeriod.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        const uint32_t s2 = r.seq.load(std::memory_order_relaxed);
        if ((s1 & 1u) == 0 && s1 == s2) {
            writePos = w;
            time = t;
            smoothTime = st;
            period = p;
            return;
        }
    }
}
} // namespace

// The pair, through the one reader of the snapshot.
void ringSnapshot(const LiveRing& r, int64_t& writePos, double& time) {
    double smoothTime, period;
    snapshotAll(r, writePos, time, smoothTime, period);
}

void readRing(LiveRing& r, float* outLeft, float* outRight, int count, double now) {
    if (count <= 0) return;
    const int64_t W = r.writePos.load(std::memory_order_acquire);
    int64_t snapPos = 0;
    double snapTime = 0.0, snapSmooth = 0.0, snapPeriod = 0.0;
    snapshotAll(r, snapPos, snapTime, snapSmooth, snapPeriod);
    const double unitsPerSecond = 1.0 / r.secondsPerTick;
    // The reader's own loop: where this call stands on the output device's line.
    clockUpdate(r.readerClock, r.outFrames, now, r.outRate, unitsPerSecond);
    r.outFrames += count;
    const bool timed = r.readerClock.started;
    const double smoothNow = clockNow(r.readerClock);

    int64_t readPos = r.readPos.load(std::memory_order_relaxed);
    double frac = r.frac;
    double target = r.targetFill.load(std::memory_order_relaxed);
    double smoothed = r.smoothedFill.load(std::memory_order_relaxed);
    double ratio = r.ratio.load(std::memory_order_relaxed);
    double fRaw = static_cast<double>(W - readPos) - frac;

    if (!r.locked.load(std::memory_order_relaxed)) {
        // Waiting for the first fill: silence, not a dropout.
        if (fRaw < target) {
            silence(outLeft, outRight, count);
            return;
        }
        readPos += static_cast<int64_t>(std::floor(fRaw - target));
        r.locked.store(true, std::memory_order_relaxed);
        smoothed = target;
        r.integral = 0.0;
        ratio = r.nominalRatio;
        fRaw = static_cast<double>(W - readPos) - frac;
    } else {
        // Where the writer stands now, extrapolated from its last block; block-to-block jitter stays out.
        // Both times come smoothed by their loops, and the writer advances at the rate its loop measured: the
        // estimate follows the clocks, not the moments the threads happened to run.
        double estimate = fRaw;
        if (timed && snapPeriod > 0.0)
            estimate =
                (smoothNow - snapSmooth) / snapPeriod + (static_cast<double>(snapPos - readPos) - frac);
        if (!(std::fabs(estimate) < 1e6)) estimate = fRaw;
        const double dt = count / r.outRate;
        smoothed += (1.0 - std::exp(-dt / 0.1)) * (estimate - smoothed);
        const double error = (smoothed - target) / r.inRate;
        // No integration while the correction is held at its limit by an error that would push it further
        // (after a stall): a wound-up integral would carry the fill past the target into an underrun.
        const double wanted = error + 0.25 * r.integral;
        if (!((wanted >= kRingMaxCorrection && error > 0.0) ||
              (wanted <= -kRingMaxCorrection && error < 0.0)))
            r.integral += dt * error;
        const double correction =
            std::clamp(error + 0.25 * r.integral, -kRingMaxCorrection, kRingMaxCorrection);
        // More audio than the target makes the reader consume faster.
        ratio = r.nominalRatio * (1.0 + correction);

        if (r.resync && smoothed > target + r.overfill && fRaw > target + r.overfill) {
            readPos += static_cast<int64_t>(std::floor(fRaw - target));
            smoothed = target;
            r.integral = 0.0;
            ratio = r.nominalRatio;
            r.dropouts.fetch_add(1, std::memory_order_relaxed);
            fRaw = static_cast<double>(W - readPos) - frac;
        }
    }

    if (fRaw < count * ratio + 32.0 + 2.0) {
        // Underrun: re-buffer to a larger target. The target only ever grows: one that is already above the
        // cap (large buffers at high rates) stays where it is.
        r.dropouts.fetch_add(1, std::memory_order_relaxed);
        r.locked.store(false, std::memory_order_relaxed);
        target = std::max(target, std::min(1.5 * target, kRingMaxTarget));
        r.targetFill.store(target, std::memory_order_relaxed);
        r.readPos.store(readPos, std::memory_order_release);
        r.frac = frac;
        r.smoothedFill.store(smoothed, std::memory_order_relaxed);
        r.ratio.store(ratio, std::memory_order_relaxed);
        silence(outLeft, outRight, count);
        return;
    }
    if (fRaw > kRingOverrunFill) {
        // The writer is about to overwrite unread frames: jump to the target behind the newest frame.
        r.dropouts.fetch_add(1, std::memory_order_relaxed);
        readPos = W - static_cast<int64_t>(std::floor(target));
        frac = 0.0;
    }

    if (r.positionsOnlyForTest) {
        silence(outLeft, outRight, count);
        // The same steps as below, bit for bit: frac stays below 4, so every subtraction of 1 is exact, as is
        // the subtraction of the whole part at once.
        for (int i = 0; i < count; ++i) {
            frac += ratio;
            while (frac >= 1.0) {
                frac -= 1.0;
                ++readPos;
            }
        }
    } else {
        for (int i = 0; i < count; ++i) {
            const double p = frac * kRingPhases;
            const int q = static_cast<int>(p);
            interpolate(r, readPos - 31, q, p - q, outLeft[i], outRight[i]);
            frac += ratio;
            const double whole = std::floor(frac);
            readPos += static_cast<int64_t>(whole);
            frac -= whole;
        }
    }

    r.frac = frac;
    r.smoothedFill.store(smoothed, std::memory_order_relaxed);
    r.ratio.store(ratio, std::memory_order_relaxed);
    r.readPos.store(readPos, std::memory_order_release);
    r.latencyMs.store(smoothed / r.inRate * 1000.0, std::memory_order_relaxed);
}
