/*
 * Replays a writer and a reader device against one simulated time line and measures the tones that
 * come out. runSim prepares the ring, then repeatedly serves whichever callback is due first,
 * through ringAppend or readRing, and logs the ring's state after each read that takes place.
 * outputPosition and fitTone work afterwards on those records. Jitter comes from fixed seeds, so a
 * configuration repeats the same callback times.
 */
#include "ring_sim.h"

#include <algorithm>
#include <cmath>

// In input frames: one reader period converted to the input rate, plus one writer period counted
// as at least 32. For 441 frames at 44100 Hz into 512 at 48000 Hz this is 470.4 + 441 = 911.4.
double windowsDepth(const SimConfig& c) {
    return c.outPeriod * (c.inRate / c.outRate) + std::max(c.inPeriod, 32);
}

// Steps back from the end of the call, so it holds only where one ratio served the whole call.
// With endPos 1000, ratio 1 and a period of 480, frame 0 sat at 520. The index counts logged
// reads; those skipped in a stall have no entry.
double outputPosition(const SimResult& res, const SimConfig& c, size_t call, int i) {
    return res.endPos[call] - (c.outPeriod - i) * res.ratio[call];
}

namespace {
struct Lcg {
    uint64_t s = 0x9E3779B97F4A7C15ull;
    double next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // The upper 53 bits fit a double exactly; scaled by 2^-53 they give 0 up to, but not
        // including, 1.
        return static_cast<double>(s >> 11) * (1.0 / 9007199254740992.0);
    }
};
} // namespace

// Rates and periods must be above 0: with a step of zero one clock would stand still and the loop
// would never end.
SimResult runSim(LiveRing& r, const SimConfig& c) {
    // The default sines come from phasors, started exactly at every block (much cheaper than sin()).
    const double w = 2.0 * M_PI * c.tone / c.inRate, wR = 2.0 * M_PI * c.toneR / c.inRate;
    const double cw = std::cos(w), sw = std::sin(w), cwR = std::cos(wR), swR = std::sin(wR);
    ringPrepare(r, c.inRate, c.outRate, c.depth < 0 ? windowsDepth(c) : c.depth, c.resync,
                c.tick > 0 ? c.tick : 1.0);
    // Clock values as the application hands them over: seconds, or whole ticks of a host clock.
    auto clock = [&c](double seconds) { return c.tick > 0 ? std::floor(seconds / c.tick) : seconds; };
    if (c.startPos != 0) ringSetPositionForTest(r, c.startPos);
    // Half open: a callback due exactly at the end of the stall runs again. A negative start means
    // no stall.
    auto inStall = [](double t, double at, double len) { return at >= 0.0 && t >= at && t < at + len; };

    SimResult res;
    const double kept = c.keepSeconds >= 0.0 ? std::min(c.keepSeconds, c.seconds) : c.seconds;
    const size_t total = static_cast<size_t>(kept * c.outRate) + c.outPeriod;
    res.outL.reserve(total);
    res.outR.reserve(total);
    std::vector<float> inL(c.inPeriod), inR(c.inPeriod), outL(c.outPeriod), outR(c.outPeriod);
    Lcg rngW, rngR;
    // A different seed keeps the reader's delays from copying the writer's.
    rngR.s ^= 0x1234567ull;
    // Period lengths in true seconds: a fast clock shortens them. 480 frames at 48000 Hz with
    // drift +0.003 take 9.970 ms instead of 10.
    const double inStep = c.inPeriod / (c.inRate * (1.0 + c.drift));
    const double outStep = c.outPeriod / (c.outRate * (1.0 + c.readerDrift));
    int64_t k = 0, j = 0, n = 0;
    // Callbacks arrive at the end of each device period (g0, f0), possibly late (g, f); the reader starts
    // slightly offset.
    double g0 = inStep, f0 = 0.0007;
    double g = g0 + c.jitter * rngW.next();
    double f = f0 + c.jitter * rngR.next();
    double lastG = 0.0;
    while (f < c.seconds) {
        // On a tie the writer goes first, so the reader finds the block that is due at the same
        // instant.
        if (g <= f) {
            const bool stalled = inStall(g0, c.writerStallAt, c.writerStallFor);
            if (!stalled || c.writerStallBurst) {
                // Real samples start half a second before audioFrom, so that the audio still
                // buffered when listening begins is already genuine.
                if (g < c.audioFrom - 0.5) {
                    // Nobody listens to these frames: whatever the block held before is good enough.
                } else if (c.source) {
                    for (int i = 0; i < c.inPeriod; ++i)
                        c.source(n + i, inL[i], inR[i]);
                } else {
                    // The phase follows the absolute frame number, so rounding in the rotation
                    // cannot build up beyond one block.
                    double re = std::cos(w * static_cast<double>(n)),
                           im = std::sin(w * static_cast<double>(n));
                    double reR = std::cos(wR * static_cast<double>(n)),
                           imR = std::sin(wR * static_cast<double>(n));
                    for (int i = 0; i < c.inPeriod; ++i) {
                        inL[i] = static_cast<float>(0.5 * im);
                        inR[i] = c.toneR > 0.0 ? static_cast<float>(0.5 * imR) : -inL[i];
                        // t holds the new cosine back because the next line still needs the old
                        // one.
                        const double t = re * cw - im * sw;
                        im = re * sw + im * cw;
                        re = t;
                        const double tR = reR * cwR - imR * swR;
                        imR = reR * swR + imR * cwR;
                        reR = tR;
                    }
                }
                double stamp = clock(c.deviceTimes ? g0 : g);
                if (c.timeFault) stamp = c.timeFault(false, k, stamp);
                ringAppend(r, inL.data(), inR.data(), c.inPeriod, stamp);
            }
            // Counts on even when the block was lost, so the signal resumes after a stall with a
            // gap, not where it stopped.
            n += c.inPeriod;
            lastG = g;
            ++k;
            // Computed from the count instead of by adding steps, which would accumulate rounding
            // over a long run.
            g0 = (k + 1) * inStep;
            g = g0 + c.jitter * rngW.next();
            // Blocks held by a stalled writer come one after the other once it runs again.
            if (c.writerStallBurst && inStall(g0, c.writerStallAt, c.writerStallFor))
                g = std::max(g, c.writerStallAt + c.writerStallFor);
            // Jitter may not let a block overtake its predecessor, for instance the first one
            // after a burst.
            g = std::max(g, lastG);
        } else {
            if (!inStall(f0, c.readerStallAt, c.readerStallFor)) {
                // One read may count several dropouts, as it can consist of several pieces;
                // comparing before and after logs its time once.
                const int before = r.dropouts.load();
                r.positionsOnlyForTest = f < c.audioFrom;
                double stamp = clock(c.deviceTimes ? f0 : f);
                if (c.timeFault) stamp = c.timeFault(true, j, stamp);
                // Periods above the ring's limit are read in pieces, each with its own (almost equal) time,
                // as the Windows render thread does.
                for (int off = 0; off < c.outPeriod; off += kRingMaxBlock)
                    readRing(r, outL.data() + off, outR.data() + off,
                             std::min(kRingMaxBlock, c.outPeriod - off), stamp);
                const int after = r.dropouts.load();
                if (after != before) {
                    if (res.firstDropout < 0) res.firstDropout = f;
                    res.dropoutTimes.push_back(f);
                }
                if (res.lockTime < 0 && r.locked.load()) res.lockTime = f;
                if (f >= c.seconds - kept) {
                    res.outL.insert(res.outL.end(), outL.begin(), outL.end());
                    res.outR.insert(res.outR.end(), outR.begin(), outR.end());
                }
                res.readTime.push_back(f);
                res.ratio.push_back(r.ratio.load());
                res.fill.push_back(r.smoothedFill.load());
                res.target.push_back(r.targetFill.load());
                res.latencyMs.push_back(r.latencyMs.load());
                // Subtracted as integers before the conversion, so runs from different start
                // positions give comparable values.
                res.endPos.push_back(static_cast<double>(r.readPos.load() - c.startPos) + r.frac);
                // Leaves only after logging, so the last entries show the state right after the
                // dropout.
                if (c.stopOnDropout && after > 0) break;
            }
            ++j;
            f0 = 0.0007 + j * outStep;
            f = f0 + c.jitter * rngR.next();
        }
    }
    // The caller's ring outlives this run and must not stay in the silent mode.
    r.positionsOnlyForTest = false;
    res.dropouts = r.dropouts.load();
    return res;
}

namespace {
// Solves the 4x4 system m x = v by Gaussian elimination with partial pivoting.
void solve4(double m[4][4], double v[4], double x[4]) {
    // Works in place: m and v are destroyed. The matrix must be regular, since the pivot is
    // divided by unchecked.
    for (int col = 0; col < 4; ++col) {
        int piv = col;
        for (int row = col + 1; row < 4; ++row)
            if (std::fabs(m[row][col]) > std::fabs(m[piv][col])) piv = row;
        for (int k = 0; k < 4; ++k)
            std::swap(m[col][k], m[piv][k]);
        std::swap(v[col], v[piv]);
        for (int row = col + 1; row < 4; ++row) {
            const double f = m[row][col] / m[col][col];
            for (int k = col; k < 4; ++k)
                m[row][k] -= f * m[col][k];
            v[row] -= f * v[col];
        }
    }
    // Back substitution from the last row, as each unknown needs those after it.
    for (int row = 3; row >= 0; --row) {
        double s = v[row];
        for (int k = row + 1; k < 4; ++k)
            s -= m[row][k] * x[k];
        x[row] = s / m[row][row];
    }
}
} // namespace

// Solves the normal equations for each block separately. blockLen must be above 0 or the loop
// never advances; a remainder shorter than a block is ignored.
ToneFit fitTone(const float* x, size_t n, double cyclesPerSample, size_t blockLen, double reference) {
    double ampSum = 0.0, resid = 0.0, energy = 0.0;
    int blocks = 0;
    std::vector<double> cs(blockLen), sn(blockLen);
    const double w = 2.0 * M_PI * cyclesPerSample, cw = std::cos(w), sw = std::sin(w);
    for (size_t b0 = 0; b0 + blockLen <= n; b0 += blockLen, ++blocks) {
        // cos and sin of the tone's phase by a rotation started exactly at the block.
        double re = std::cos(w * static_cast<double>(b0)), im = std::sin(w * static_cast<double>(b0));
        for (size_t i = 0; i < blockLen; ++i) {
            cs[i] = re;
            sn[i] = im;
            const double t = re * cw - im * sw;
            im = re * sw + im * cw;
            re = t;
        }
        double m[4][4] = {}, v[4] = {};
        for (size_t i = 0; i < blockLen; ++i) {
            // Centred on the block, so s[0] and s[1] describe the tone at its middle, whatever the
            // linear change.
            const double t = static_cast<double>(i) / blockLen - 0.5;
            const double basis[4] = {cs[i], sn[i], t * cs[i], t * sn[i]};
            for (int a = 0; a < 4; ++a) {
                v[a] += basis[a] * x[b0 + i];
                for (int b = 0; b < 4; ++b)
                    m[a][b] += basis[a] * basis[b];
            }
        }
        double s[4];
        solve4(m, v, s);
        // Coefficients 0.3 and 0.4 give amplitude 0.5, which is 0 dB against a reference of 0.5.
        ampSum += std::hypot(s[0], s[1]);
        for (size_t i = 0; i < blockLen; ++i) {
            const double t = static_cast<double>(i) / blockLen - 0.5;
            const double fit = s[0] * cs[i] + s[1] * sn[i] + t * (s[2] * cs[i] + s[3] * sn[i]);
            const double e = x[b0 + i] - fit;
            resid += e * e;
            energy += static_cast<double>(x[b0 + i]) * x[b0 + i];
        }
    }
    ToneFit fit;
    // The tiny terms keep the logarithms finite. Silence, or input shorter than one block, gives a
    // level of -600 dB but a residual of -300 dB, so a low residual means something only together
    // with the level.
    fit.levelDb = 20.0 * std::log10(ampSum / std::max(blocks, 1) / reference + 1e-30);
    fit.residualDb = 10.0 * std::log10(resid / (energy + 1e-30) + 1e-30);
    return fit;
}
