// The limiter and output stage on its own: process_limit is called directly on the buffers of a
// prepared instance, so the other stages play no part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "signal_util.h"

namespace {

constexpr double kCeilMinus1 = 0.89125093813374556; // 10^(-1/20)

// A prepared instance with every stage off, then the limiter set up as given.
CorePtr makeLimiter(double rate, int channels, bool on, float lookaheadMs = 1.0f, float ceilingDb = -1.0f,
                    float driveDb = 0.0f) {
    CorePtr inst = makeCore(rate, 512, channels, true);
    zbc_set_param(inst.get(), ZBP_LIM_ON, on ? 1.0f : 0.0f);
    zbc_set_param(inst.get(), ZBP_LIM_LOOKAHEAD, lookaheadMs);
    zbc_set_param(inst.get(), ZBP_LIM_CEILING, ceilingDb);
    zbc_set_param(inst.get(), ZBP_LIM_DRIVE, driveDb);
    zbc_set_param(inst.get(), ZBP_LIM_AUTO, 0.0f);
    dsp_clear(inst.get()); // take the lookahead set above
    return inst;
}

// Runs process_limit over whole signals in chunks (r null for mono).
void runLimit(ZbcInstance* inst, std::vector<float>& l, std::vector<float>* r, int block = 256) {
    const int n = int(l.size());
    for (int i = 0; i < n; i += block) {
        const int len = std::min(block, n - i);
        float* ch[2] = {l.data() + i, r ? r->data() + i : nullptr};
        process_limit(inst, ch, r ? 2 : 1, len);
    }
}

// Fits a sine of the given frequency plus DC; returns the fitted amplitude and the level of
// everything else relative to it (dB).
void sineFit(const float* x, int n, double freq, double rate, double& amp, double& residualDb) {
    double m[3][3] = {}, v[3] = {};
    for (int i = 0; i < n; ++i) {
        const double w = 2.0 * M_PI * freq * i / rate;
        const double b[3] = {std::sin(w), std::cos(w), 1.0};
        for (int a = 0; a < 3; ++a) {
            v[a] += b[a] * x[i];
            for (int c = 0; c < 3; ++c)
                m[a][c] += b[a] * b[c];
        }
    }
    // Gaussian elimination on the 3x3 normal equations.
    for (int p = 0; p < 3; ++p)
        for (int r = p + 1; r < 3; ++r) {
            const double f = m[r][p] / m[p][p];
            for (int c = 0; c < 3; ++c)
                m[r][c] -= f * m[p][c];
            v[r] -= f * v[p];
        }
    double s[3];
    for (int p = 2; p >= 0; --p) {
        double acc = v[p];
        for (int c = p + 1; c < 3; ++c)
            acc -= m[p][c] * s[c];
        s[p] = acc / m[p][p];
    }
    amp = std::hypot(s[0], s[1]);
    double res = 0.0;
    for (int i = 0; i < n; ++i) {
        const double w = 2.0 * M_PI * freq * i / rate;
        const double e = x[i] - (s[0] * std::sin(w) + s[1] * std::cos(w) + s[2]);
        res += e * e;
    }
    residualDb = 20.0 * std::log10(std::sqrt(res / n) / (amp / std::sqrt(2.0)) + 1e-30);
}

// True peak (4x windowed-sinc interpolation) of x[from, to), with the whole signal around it as
// context, so the ends of the range carry no truncation error.
double truePeakRange(const std::vector<float>& x, int from, int to) {
    const int half = 32, n = int(x.size());
    double peak = 0;
    for (int i = from; i < to; ++i)
        for (int ph = 0; ph < 4; ++ph) {
            const double t = i + ph / 4.0;
            double s = 0;
            for (int j = std::max(0, i - half + 1); j <= std::min(n - 1, i + half); ++j) {
                const double d = t - j;
                const double sinc = std::fabs(d) < 1e-12 ? 1.0 : std::sin(M_PI * d) / (M_PI * d);
                s += x[j] * sinc * (0.5 + 0.5 * std::cos(M_PI * d / half));
            }
            peak = std::max(peak, std::fabs(s));
        }
    return peak;
}

double peakAbs(const float* x, int n) {
    double p = 0;
    for (int i = 0; i < n; ++i)
        p = std::max(p, std::fabs(double(x[i])));
    return p;
}

} // namespace

TEST(Limiter, LookaheadLengthsAndLatencyReadout) {
    struct Case {
        float ms;
        double rate;
        int L, offset, W, A;
    };
    const Case cases[] = {
        {1.0f, 48000, 48, 12, 40, 32}, // default: long form
        {0.3f, 48000, 14, 0, 14, 14},  // short form
        {0.40f, 48000, 19, 0, 19, 19}, // r = 19: still short
        {0.42f, 48000, 20, 12, 12, 4}, // r = 20: the first long form
        {0.1f, 8000, 1, 0, 1, 1},      // r rounds to 1: no delay
        {5.0f, 96000, 480, 12, 472, 464}, {0.1f, 44100, 4, 0, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ms << " ms at " << c.rate);
        CorePtr p = makeLimiter(c.rate, 2, true, 1.0f);
        ZbcInstance* inst = p.get();
        // The reported latency changes at once; the chain restarts the limiter at the silent point
        // of a dip in the output, 5 ms later.
        zbc_set_param(inst, ZBP_LIM_LOOKAHEAD, c.ms);
        const double lat = zbc_latency_seconds(inst);
        EXPECT_NEAR(lat * c.rate, (c.L - 1) + (c.rate < 80000 ? 1.5 + 4.44 : 3.0), 1e-6);
        std::vector<float> l(int(0.006 * c.rate), 0.0f), r = l;
        runCore(inst, l, r, 64);
        EXPECT_EQ(inst->lim.L, c.L);
        EXPECT_EQ(inst->lim.tpOffset, c.offset);
        EXPECT_EQ(inst->lim.W, c.W);
        EXPECT_EQ(inst->lim.A, c.A);
        EXPECT_FLOAT_EQ(inst->viz.latencyMs, float(1000.0 * lat));
        EXPECT_FLOAT_EQ(inst->viz.sampleRate, float(c.rate));
    }
}

// The stage delays by L - 1 samples, limiter on or off; off, it is a pure delay (bit-exact).
TEST(Limiter, DelayIsLookaheadMinusOne) {
    struct Case {
        float ms;
        double rate;
        int L;
    };
    const Case cases[] = {
        {1.0f, 48000, 48}, {0.3f, 48000, 14}, {0.1f, 8000, 1}, {5.0f, 96000, 480}, {1.0f, 44100, 44}};
    for (const Case& c : cases)
        for (bool on : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.ms << " ms at " << c.rate << (on ? " on" : " off"));
            CorePtr p = makeLimiter(c.rate, 2, on, c.ms);
            const int n = 8192;
            // Broadband noise that stays under the ceiling, so the limiter only delays it.
            const std::vector<float> inL = noise(n, 0.5, 3), inR = noise(n, 0.5, 4);
            std::vector<float> l = inL, r = inR;
            runLimit(p.get(), l, &r, 100);
            EXPECT_EQ(bestLag(inL, l, 600), c.L - 1);
            EXPECT_EQ(bestLag(inR, r, 600), c.L - 1);
            if (!on) {
                int mismatches = 0;
                for (int i = 0; i < n; ++i) {
                    const float want = i >= c.L - 1 ? inL[i - (c.L - 1)] : 0.0f;
                    mismatches += l[i] != want;
                }
                EXPECT_EQ(mismatches, 0);
            }
        }
}

TEST(Limiter, NeverExceedsCeiling) {
    struct Case {
        double rate;
        int channels;
        float ms, ceiling, drive;
        double amp;
    };
    const Case cases[] = {
        {48000, 2, 1.0f, -1.0f, 18.0f, 10.0}, // +20 dBFS noise, drive 18 dB
        {44100, 2, 1.0f, -6.0f, 18.0f, 10.0}, {48000, 2, 0.3f, -1.0f, 18.0f, 10.0}, // short form
        {8000, 1, 0.1f, 0.0f, 12.0f, 10.0},                                         // no lookahead at all
        {96000, 2, 5.0f, -0.1f, 0.0f, 1.0},   {48000, 2, 1.0f, -1.0f, 18.0f, 1e30}, // absurd but finite input
        {48000, 2, 1.0f, -1.0f, 18.0f, 1e12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rate << " Hz, " << c.ms << " ms, ceiling " << c.ceiling << ", amp " << c.amp);
        CorePtr p = makeLimiter(c.rate, c.channels, true, c.ms, c.ceiling, c.drive);
        zbc_set_param(p.get(), ZBP_LIM_AUTO, 1.0f);
        p->rider.postPower = 1.0; // the compensation runs too (it only ever lowers)
        const int n = int(c.rate * 0.5);
        std::vector<float> l = noise(n, c.amp, 7), r = noise(n, c.amp, 8);
        // Bursts and a quarter-rate tone between the noise: sudden rises and inter-sample peaks.
        for (int i = n / 3; i < n / 2; ++i)
            l[i] = r[i] = float(c.amp * std::sin(M_PI / 2 * i + M_PI / 4));
        runLimit(p.get(), l, c.channels == 2 ? &r : nullptr, 128);
        const float C = float(std::pow(10.0, c.ceiling / 20.0));
        double worst = 0;
        bool finite = true;
        for (int i = 0; i < n; ++i) {
            worst = std::max(worst, std::fabs(double(l[i])));
            if (c.channels == 2) worst = std::max(worst, std::fabs(double(r[i])));
            finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
        }
        EXPECT_TRUE(finite);
        EXPECT_LE(worst, double(C));
        EXPECT_GT(worst, 0.5 * C); // it is limiting, not muting
    }
}

// A steady sine over the ceiling comes out as a quieter sine, not a clipped one.
TEST(Limiter, CleanGainReductionOfFullScaleSine) {
    for (double rate : {48000.0, 44100.0}) {
        SCOPED_TRACE(rate);
        CorePtr p = makeLimiter(rate, 2, true, 1.0f, -1.0f, 0.0f);
        const int n = int(rate);
        std::vector<float> l = sine(1000.0, rate, n, 1.0), r = l;
        runLimit(p.get(), l, &r);
        const int tail = n / 2;
        double amp, resDb;
        sineFit(l.data() + n - tail, tail, 1000.0, rate, amp, resDb);
        EXPECT_NEAR(db(amp), -1.0, 0.02);
        EXPECT_LT(resDb, -60.0); // THD + noise
        EXPECT_LE(peakAbs(l.data(), n), kCeilMinus1);
        EXPECT_NEAR(p->params[ZBP_METER_LIM], -1.0f, 0.05f);
        EXPECT_NEAR(p->viz.limGrDb, -1.0f, 0.05f);
    }
}

// A quarter-rate sine at 45 degrees: samples at 0.707, the waveform peaks at 1.0 between them.
TEST(Limiter, TruePeakDetection) {
    const double rate = 48000;
    const int n = 9600;
    struct Case {
        float ms;
        double wantTpDb, tol;
    };
    const Case cases[] = {{1.0f, -1.0, 0.1}, {0.3f, 0.0, 0.05}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        CorePtr p = makeLimiter(rate, 2, true, c.ms, -1.0f, 0.0f);
        std::vector<float> l = sine(rate / 4, rate, n, 1.0, M_PI / 4), r = l;
        EXPECT_NEAR(peakAbs(l.data(), n), std::sqrt(0.5), 1e-6);
        runLimit(p.get(), l, &r);
        EXPECT_NEAR(db(truePeakRange(l, n - 2400, n - 100)), c.wantTpDb, c.tol);
        EXPECT_NEAR(db(truePeakRange(r, n - 2400, n - 100)), c.wantTpDb, c.tol);
    }
}

// Impulse of 2.0 on a small DC probe: the probe shows the applied gain sample by sample.
TEST(Limiter, ImpulseLookaheadHoldAndRelease) {
    const double rate = 48000;
    const float releaseMs = 80.0f;
    CorePtr p = makeLimiter(rate, 1, true, 1.0f, -1.0f, 0.0f);
    zbc_set_param(p.get(), ZBP_LIM_RELEASE, releaseMs);
    const double probe = 0.01;
    const int n = 24000, at = 4000, L = 48, block = 200;
    std::vector<float> x(n, float(probe));
    x[at] = 2.0f;
    std::vector<float> grDb; // display reading after each chunk
    for (int i = 0; i < n; i += block) {
        float* ch[1] = {x.data() + i};
        process_limit(p.get(), ch, 1, block);
        grDb.push_back(p->viz.limGrDb);
    }
    const int out = at + L - 1;
    std::vector<double> G(n);
    for (int i = 0; i < n; ++i)
        G[i] = x[i] / probe;
    EXPECT_NEAR(G[out - 100], 1.0, 1e-6); // untouched before the lookahead window
    const double gmin = *std::min_element(G.begin() + out + 1, G.end());
    EXPECT_LE(gmin, kCeilMinus1 / 2.0 * (1 + 1e-6));
    // The full reduction is in place before the impulse leaves the delay line.
    EXPECT_NEAR(G[out - 2], gmin, 1e-6);
    EXPECT_NEAR(x[out], kCeilMinus1, 1e-6);
    // Held for 12 ms (plus the window's length beyond the average), then released.
    int rise = out + 1;
    while (rise < n && G[rise] <= gmin + 1e-6)
        ++rise;
    const int flat = rise - out;
    EXPECT_GE(flat, 576);
    EXPECT_LE(flat, 576 + 40);
    // One release time constant after the average has followed the envelope's release start.
    const int tau = int(releaseMs * rate / 1000);
    const double frac = (1.0 - G[rise + tau + 16]) / (1.0 - gmin);
    EXPECT_NEAR(frac, std::exp(-1.0), 0.01);
    const double fracEnd = (1.0 - G[n - 1]) / (1.0 - gmin);
    EXPECT_NEAR(std::log(fracEnd), -(n - 1 - rise - 15.5) / tau, 0.02);
    // The display shows the deepest reduction, then rises by at most 24 dB/s.
    const int hit = out / block;
    EXPECT_NEAR(grDb[hit], db(gmin), 0.01);
    const float rise24 = float(24.0 * block / rate);
    for (size_t k = hit + 1; k < grDb.size(); ++k) {
        EXPECT_GE(grDb[k], grDb[k - 1]) << k;
        EXPECT_LE(grDb[k], grDb[k - 1] + rise24 + 1e-4f) << k;
        EXPECT_LE(grDb[k], 0.0f);
    }
    EXPECT_NEAR(grDb.back(), db(G[n - block]), 0.01);
}

TEST(Limiter, KWeightingCoefficientsAndGain) {
    CorePtr p = makeLimiter(48000, 2, true);
    const Biquad& sh = p->lim.shelf[1];
    const Biquad& hp = p->lim.hp[1];
    // Published BS.1770 values at 48 kHz.
    EXPECT_NEAR(sh.b0, 1.53512486, 1e-8);
    EXPECT_NEAR(sh.b1, -2.69169619, 1e-8);
    EXPECT_NEAR(sh.b2, 1.19839281, 1e-8);
    EXPECT_NEAR(sh.a1, -1.69065929, 1e-8);
    EXPECT_NEAR(sh.a2, 0.73248077, 1e-8);
    EXPECT_EQ(hp.b0, 1.0);
    EXPECT_EQ(hp.b1, -2.0);
    EXPECT_EQ(hp.b2, 1.0);
    EXPECT_NEAR(hp.a1, -1.99004745, 1e-8);
    EXPECT_NEAR(hp.a2, 0.99007225, 1e-8);
    Biquad a = sh, b = hp;
    const int n = 48000;
    std::vector<float> x = sine(997.0, 48000, n, 0.5), y(n);
    for (int i = 0; i < n; ++i)
        y[i] = float(biquadTick(b, biquadTick(a, x[i])));
    const double gainDb = db(toneAmplitude(y.data() + n / 2, n / 2, 997.0, 48000) / 0.5);
    EXPECT_NEAR(gainDb, 0.691, 0.005);
}

// Drive +6 dB on a signal too quiet to limit: the compensation takes the 6 dB back off.
TEST(Limiter, LoudnessCompensation) {
    const double rate = 48000;
    const int n = int(rate * 16);
    const std::vector<float> inL = noise(n, 0.05, 11), inR = noise(n, 0.05, 12);
    // What the rider would measure before the drive: K-weighted power summed over the channels.
    double kPower = 0;
    {
        Biquad sh[2], hp[2];
        for (int c = 0; c < 2; ++c)
            kweightDesign(sh[c], hp[c], rate);
        for (int i = 0; i < n; ++i) {
            const double a = biquadTick(hp[0], biquadTick(sh[0], inL[i]));
            const double b = biquadTick(hp[1], biquadTick(sh[1], inR[i]));
            kPower += a * a + b * b;
        }
        kPower /= n;
    }
    for (bool autoOn : {true, false}) {
        SCOPED_TRACE(autoOn);
        CorePtr p = makeLimiter(rate, 2, true, 1.0f, -1.0f, 6.0f);
        zbc_set_param(p.get(), ZBP_LIM_AUTO, autoOn ? 1.0f : 0.0f);
        p->rider.postPower = kPower;
        std::vector<float> l = inL, r = inR;
        double lo = 0, hi = -100;
        for (int i = 0; i < n; i += 480) {
            float* ch[2] = {l.data() + i, r.data() + i};
            process_limit(p.get(), ch, 2, 480);
            lo = std::min(lo, double(p->viz.limAutoDb));
            hi = std::max(hi, double(p->viz.limAutoDb));
        }
        EXPECT_EQ(p->params[ZBP_METER_LIM], 0.0f); // never limited
        const int tail = int(rate * 2), d = 47;
        const double outDb = db(rms(l.data() + n - tail, tail)) - db(rms(inL.data() + n - tail - d, tail));
        if (autoOn) {
            EXPECT_NEAR(p->viz.limAutoDb, -6.0, 0.1);
            EXPECT_NEAR(outDb, 0.0, 0.1);
            EXPECT_GE(lo, -24.0);
            EXPECT_LE(hi, 0.0);
            // Without a post-rider measurement the compensation holds where it is.
            p->rider.postPower = 0.0;
            std::vector<float> z(4800, 0.001f);
            float* ch[2] = {z.data(), z.data()};
            process_limit(p.get(), ch, 1, 4800);
            EXPECT_NEAR(p->viz.limAutoDb, -6.0, 0.1);
        } else {
            EXPECT_EQ(lo, 0.0);
            EXPECT_EQ(hi, 0.0);
            EXPECT_NEAR(outDb, 6.0, 0.05);
        }
    }
}

// The compensation stays within -24 ... 0 dB however far the powers disagree.
TEST(Limiter, CompensationRange) {
    const double rate = 48000;
    const int n = int(rate * 8);
    for (double ratio : {1e4, 1e-4}) {
        SCOPED_TRACE(ratio);
        CorePtr p = makeLimiter(rate, 2, true, 1.0f, -1.0f, 0.0f);
        zbc_set_param(p.get(), ZBP_LIM_AUTO, 1.0f);
        std::vector<float> l = noise(n, 0.3, 5), r = noise(n, 0.3, 6);
        double lo = 0, hi = -100;
        for (int i = 0; i < n; i += 32) {
            // Post-rider power tied to the measured output power by a fixed ratio.
            p->rider.postPower = std::max(p->lim.outPower * ratio, 2e-6);
            float* ch[2] = {l.data() + i, r.data() + i};
            process_limit(p.get(), ch, 2, 32);
            lo = std::min(lo, p->lim.compDb);
            hi = std::max(hi, p->lim.compDb);
        }
        EXPECT_GE(lo, -24.0);
        EXPECT_LE(hi, 0.0);
        if (ratio < 1)
            EXPECT_LT(p->lim.compDb, -23.9);
        else
            EXPECT_EQ(p->lim.compDb, 0.0);
    }
}

TEST(Limiter, OutputGainRamp) {
    const double rate = 48000;
    CorePtr p = makeLimiter(rate, 1, false, 0.1f); // L = 5
    std::vector<float> x(int(rate * 0.5), 0.5f);
    zbc_set_param(p.get(), ZBP_OUTPUT, -12.0f);
    runLimit(p.get(), x, nullptr, 480);
    const double t = std::pow(10.0, -12.0 / 20.0);
    // The one-pole of 20 ms, linear inside each block: 63 % of the step after 20 ms.
    const double g20 = x[960 - 1] / 0.5;
    EXPECT_NEAR((1.0 - g20) / (1.0 - t), 1.0 - std::exp(-1.0), 1e-6);
    EXPECT_NEAR(x.back() / 0.5, t, 1e-6);
    for (size_t i = 5; i < x.size(); ++i)
        ASSERT_LE(x[i], x[i - 1]) << i; // no zipper steps up
}

TEST(Limiter, MetersAndViz) {
    const double rate = 48000;
    {
        // Heavy reduction: the meter parameter stays within its range, the display does not.
        CorePtr p = makeLimiter(rate, 2, true, 1.0f, -6.0f, 18.0f);
        std::vector<float> l = noise(4800, 10.0, 1), r = noise(4800, 10.0, 2);
        runLimit(p.get(), l, &r, 480);
        EXPECT_EQ(p->params[ZBP_METER_LIM], -30.0f);
        EXPECT_LT(p->viz.limGrDb, -35.0f);
        EXPECT_TRUE(std::isfinite(p->viz.limGrDb));
        // Switched off, the display reads 0 at once; the meter follows the envelope's release.
        zbc_set_param(p.get(), ZBP_LIM_ON, 0.0f);
        runLimit(p.get(), l, &r, 480);
        EXPECT_EQ(p->viz.limGrDb, 0.0f);
        std::vector<float> z(48000, 0.0f);
        runLimit(p.get(), z, nullptr, 480);
        // The envelope stops within its 0.01 % dead band below 1 (under 0.001 dB).
        EXPECT_GT(p->params[ZBP_METER_LIM], -0.001f);
        EXPECT_LE(p->params[ZBP_METER_LIM], 0.0f);
        EXPECT_EQ(p->viz.limGrDb, 0.0f);
    }
    {
        // Input peaks come from the chain's accumulators, which are then cleared; mono repeats
        // channel 0.
        CorePtr p = makeLimiter(rate, 1, false, 0.1f);
        const uint32_t c0 = p->viz.counter;
        p->inPeakAcc[0] = 0.5;
        std::vector<float> x(480, 0.0f);
        x[100] = 0.25f;
        runLimit(p.get(), x, nullptr, 480);
        EXPECT_EQ(p->viz.counter, c0 + 1);
        EXPECT_EQ(p->inPeakAcc[0], 0.0);
        EXPECT_NEAR(p->viz.inPeakDb, -6.02, 0.01);
        EXPECT_EQ(p->viz.inPk[0], p->viz.inPeakDb);
        EXPECT_EQ(p->viz.inPk[1], p->viz.inPeakDb);
        EXPECT_NEAR(p->viz.outPeakDb, -12.04, 0.01);
        EXPECT_EQ(p->viz.outPk[0], p->viz.outPeakDb);
        EXPECT_EQ(p->viz.outPk[1], p->viz.outPeakDb);
        // Silence: the levels fall at 24 dB per second.
        std::vector<float> z(24000, 0.0f);
        runLimit(p.get(), z, nullptr, 480);
        EXPECT_NEAR(p->viz.outPeakDb, -12.04 - 12.0, 0.01);
        EXPECT_NEAR(p->viz.inPeakDb, -6.02 - 12.0, 0.01);
        EXPECT_EQ(p->viz.counter, c0 + 51);
    }
}

// A new lookahead restarts the limiter: the delay line starts from silence with the new length.
// The chain restarts the limiter at the silent point of a dip (5 ms after the change); from
// there the delay line has the new length and holds nothing of before.
TEST(Limiter, LookaheadChangeRestartsAtTheDip) {
    CorePtr p = makeLimiter(48000, 2, false, 1.0f);
    std::vector<float> a = noise(1000, 0.5, 9), b = a;
    runCore(p.get(), a, b, 1000);
    zbc_set_param(p.get(), ZBP_LIM_LOOKAHEAD, 0.3f);
    EXPECT_EQ(p->lim.L, 48);
    std::vector<float> c(200, 0.5f), d = c;
    runCore(p.get(), c, d, 200);
    EXPECT_EQ(p->lim.L, 48); // still fading out
    std::vector<float> e(200, 0.0f), f = e;
    runCore(p.get(), e, f, 200);
    EXPECT_EQ(p->lim.L, 14);
    limiterClear(p.get()); // nothing of the dip's input in the line: the delay shows alone
    const std::vector<float> in = noise(1000, 0.5, 10);
    std::vector<float> l = in, r = in;
    runLimit(p.get(), l, &r, 1000);
    int mismatches = 0;
    for (int i = 0; i < 1000; ++i)
        mismatches += l[i] != (i >= 13 ? in[i - 13] : 0.0f);
    EXPECT_EQ(mismatches, 0);
}

// A reset returns the stage to silence: the same signal then gives the same output as a fresh
// instance (the compensation and output gain carry over by design and are settled here).
TEST(Limiter, ClearMatchesFreshInstance) {
    const double rate = 44100;
    const std::vector<float> sig = noise(20000, 4.0, 21);
    CorePtr used = makeLimiter(rate, 2, true, 2.0f, -3.0f, 6.0f);
    std::vector<float> l = noise(30000, 6.0, 22), r = l;
    runLimit(used.get(), l, &r);
    zbc_reset(used.get());
    EXPECT_EQ(used->lim.outPower, 0.0);
    CorePtr fresh = makeLimiter(rate, 2, true, 2.0f, -3.0f, 6.0f);
    std::vector<float> l1 = sig, r1 = sig, l2 = sig, r2 = sig;
    runLimit(used.get(), l1, &r1);
    runLimit(fresh.get(), l2, &r2);
    double worst = 0;
    for (size_t i = 0; i < sig.size(); ++i)
        worst = std::max(worst, std::fabs(double(l1[i]) - l2[i]));
    EXPECT_LT(worst, 1e-6);
}
