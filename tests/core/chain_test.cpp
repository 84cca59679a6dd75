// Chain driver: half-band design, 2x oversampler, bypass path, re-preparation, input repair.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "signal_util.h"

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

// Checks the half-band filters by themselves and then the driver around them through the zbc_
// calls. The oversampler tests send a signal through one HalfbandUp and one HalfbandDown and
// measure gain, delay and images. The bypass tests can demand exact samples, gains and meter
// values because that path only delays and scales the signal. The driver and visualisation tests
// process blocks in place and then read the instance's fields, some of which change only when the
// next chunk is processed.
TEST(HalfbandDesign, CoefficientsMatchTheEllipticDesign) {
    const double want12[12] = {0.02224, 0.08520, 0.17892, 0.29043, 0.40725, 0.51977,
                               0.62212, 0.71190, 0.78933, 0.85636, 0.91601, 0.97202};
    const double want8[8] = {0.04063, 0.15051, 0.30076, 0.46077, 0.60952, 0.73850, 0.84922, 0.94974};
    double c[12];
    hbCoefs(c, 12, 0.03);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(c[i], want12[i], 1e-5) << i;
    hbCoefs(c, 8, 0.04);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(c[i], want8[i], 1e-5) << i;
}

namespace {
// Runs x through the chain's up-sampler and down-sampler with nothing between.
std::vector<float> upDown(const std::vector<float>& x, std::vector<float>* up = nullptr) {
    double coef[12];
    hbCoefs(coef, 12, 0.03);
    HalfbandUp<6> u;
    HalfbandDown<6> d;
    // The filters carry state from tick to tick, so both must start cleared for a repeatable
    // result.
    u.clear();
    d.clear();
    std::vector<float> y(x.size());
    if (up) up->resize(2 * x.size());
    for (size_t k = 0; k < x.size(); ++k) {
        double a, b;
        u.tick(coef, x[k], a, b);
        // Each input sample yields two at the doubled rate. Both are narrowed to float before the
        // down-sampler takes them, so the result includes that rounding and the optional copy
        // holds exactly what was filtered.
        const float fa = float(a), fb = float(b);
        if (up) {
            (*up)[2 * k] = fa;
            (*up)[2 * k + 1] = fb;
        }
        y[k] = float(d.tick(coef, fa, fb));
    }
    return y;
}
// Level of one frequency through a 4-term Blackman-Harris window, so that a strong tone far away
// does not leak into the measurement.
double windowedTone(const float* x, int n, double freq, double rate) {
    double re = 0, im = 0, wsum = 0;
    for (int i = 0; i < n; ++i) {
        // Dividing by n - 1 makes the window symmetric: its weight is 0.00006 at both ends
        // (0.35875 - 0.48829 + 0.14128 - 0.01168) and close to 1 in the middle.
        const double t = 2 * M_PI * i / (n - 1);
        const double w =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        const double ph = 2 * M_PI * freq * i / rate;
        re += w * x[i] * std::cos(ph);
        im += w * x[i] * std::sin(ph);
        wsum += w;
    }
    // A sine of amplitude A correlates to A / 2 times the sum of the weights, whatever its phase,
    // so this returns A.
    return 2.0 * std::sqrt(re * re + im * im) / wsum;
}
} // namespace

TEST(Oversampler, UpThenDownIsAnAllPass) {
    const double rate = 48000;
    const int n = 16384, skip = 4096;
    for (double rel : {0.01, 0.1, 0.2, 0.3, 0.4, 0.45}) {
        const double f = rel * rate;
        std::vector<float> x = sine(f, rate, n, 0.5);
        std::vector<float> y = upDown(x);
        // Only the amplitude is compared, since the filters may shift the phase. The first 4096
        // samples are left out to let the start-up transient die away.
        const double gain = toneAmplitude(y.data() + skip, n - skip, f, rate) / 0.5;
        EXPECT_NEAR(db(gain), 0.0, 0.01) << "at " << rel << " of the rate";
    }
}

TEST(Oversampler, LowFrequencyDelayIsAbout4Point44Samples) {
    const double rate = 48000, f = 200;
    const int n = 48000, skip = 4800;
    std::vector<float> x = sine(f, rate, n, 0.5);
    std::vector<float> y = upDown(x);
    // Phase of the output against the input gives the delay at low frequency.
    double bestErr = 1e300, bestD = 0;
    // Tries each delay in steps of 0.001 sample and keeps the one with the least squared error. At
    // 200 Hz a period is 240 samples, so the 3 to 6 sample range cannot match a neighbouring
    // period by mistake.
    for (double d = 3.0; d <= 6.0; d += 0.001) {
        double err = 0;
        // Every 7th sample is enough and keeps the search quick; 7 and 240 share no factor, so all
        // phases of the sine are still visited.
        for (int i = skip; i < n; i += 7) {
            const double ref = 0.5 * std::sin(2 * M_PI * f * (i - d) / rate);
            err += (y[i] - ref) * (y[i] - ref);
        }
        if (err < bestErr) {
            bestErr = err;
            bestD = d;
        }
    }
    EXPECT_NEAR(bestD, 4.44, 0.05);
}

TEST(Oversampler, ImagesAreFarDown) {
    const double rate = 48000;
    const int n = 32768, skip = 4096;
    for (double rel : {0.05, 0.2, 0.35, 0.44}) {
        const double f = rel * rate;
        std::vector<float> up;
        upDown(sine(f, rate, n, 1.0), &up);
        const double main = windowedTone(up.data() + 2 * skip, 2 * (n - skip), f, 2 * rate);
        // Doubling the rate mirrors a tone at f to rate - f: for 0.44 the input is 21120 Hz and
        // its image 26880 Hz. The skip is doubled because the up-sampled signal has two samples
        // per input sample.
        const double image = windowedTone(up.data() + 2 * skip, 2 * (n - skip), rate - f, 2 * rate);
        EXPECT_LT(db(image / main), -120.0) << "input at " << rel << " of the rate";
    }
}

TEST(Bypass, SettledUnityGainIsBitExactAfterTheLatency) {
    CorePtr core = makeCore(48000, 512, 2);
    zbc_set_bypass(core.get(), 1);
    const int D = int(std::lround(zbc_latency_seconds(core.get()) * 48000));
    ASSERT_EQ(D, 53);
    std::vector<float> l = noise(4800, 0.9, 1), r = noise(4800, 0.9, 2);
    // The expected output is the input moved 53 frames later: zeros first, with the last 53 input
    // samples dropped because they are still in the delay line when the run ends.
    std::vector<float> l0(D, 0.0f), r0(D, 0.0f);
    l0.insert(l0.end(), l.begin(), l.end() - D);
    r0.insert(r0.end(), r.begin(), r.end() - D);
    runCore(core.get(), l, r, 480);
    EXPECT_EQ(l, l0);
    EXPECT_EQ(r, r0);
}

TEST(Bypass, OutputStepRampsWithinEachChunkAndReaches63PercentAfter20ms) {
    const double rate = 48000;
    CorePtr core = makeCore(rate, 480, 1);
    zbc_set_bypass(core.get(), 1);
    std::vector<float> x(960, 1.0f);
    runCoreMono(core.get(), x, 480); // the delay line full of ones
    zbc_set_param(core.get(), ZBP_OUTPUT, -24.0f);
    x.assign(960, 1.0f);
    runCoreMono(core.get(), x, 480);
    const double t = std::pow(10.0, -24.0 / 20.0);
    // Linear inside each chunk: constant slope.
    for (int c = 0; c < 2; ++c) {
        const int b = c * 480;
        // The slope is taken inside the chunk, not across its start, because each chunk ramps at
        // its own rate.
        const double slope = x[b + 1] - x[b];
        for (int k = 2; k < 480; ++k)
            ASSERT_NEAR(x[b + k] - x[b + k - 1], slope, 1e-6);
        EXPECT_LT(slope, 0.0);
    }
    // After 20 ms (960 samples = two chunks of 10 ms) the gain moved 1 - 1/e of the step.
    const double moved = (1.0 - x[959]) / (1.0 - t);
    // The input is constantly 1, so the output is the gain itself. With t = 0.0631 the last sample
    // should be near 0.408, and (1 - 0.408) / 0.9369 gives 0.632.
    EXPECT_NEAR(moved, 1.0 - std::exp(-1.0), 1e-4);
}

TEST(Bypass, MetersHoldCounterCountsGainReductionRelaxes) {
    const double rate = 48000;
    CorePtr core = makeCore(rate, 480, 2);
    std::vector<float> l = noise(48000, 0.8, 5), r = noise(48000, 0.8, 6);
    // Marker values that bypassed processing must leave in place; the last loop looks for them
    // again.
    for (unsigned m : {33u, 34u, 35u, 36u, 42u})
        core->params[m] = -3.0f;
    core->viz.bcGrDb = -6.0f;
    core->viz.limGrDb = -6.0f;
    zbc_set_bypass(core.get(), 1);
    const uint32_t c0 = core->viz.counter;
    // 0.25 s at 24 dB/s is exactly 6 dB; check just before and at the end.
    std::vector<float> part1(l.begin(), l.begin() + 11520), part1r(r.begin(), r.begin() + 11520);
    // These 24 chunks last 0.24 s and give back 5.76 dB, leaving -0.24 dB.
    runCore(core.get(), part1, part1r, 480);
    EXPECT_NEAR(core->viz.bcGrDb, -6.0f + 24.0f * 0.24f, 1e-3);
    std::vector<float> part2(480, 0.1f), part2r(480, 0.1f);
    runCore(core.get(), part2, part2r, 480);
    EXPECT_NEAR(core->viz.bcGrDb, 0.0f, 1e-4); // 0.25 s
    // Rounding may leave a trace after the 25th chunk, hence the tolerance above. One more chunk
    // must stop at exactly 0 instead of rising past it.
    runCore(core.get(), part2, part2r, 480);
    EXPECT_EQ(core->viz.bcGrDb, 0.0f);
    EXPECT_EQ(core->viz.limGrDb, 0.0f);
    // One count per chunk: 24 + 1 + 1.
    EXPECT_EQ(core->viz.counter, c0 + 26);
    for (unsigned m : {33u, 34u, 35u, 36u, 42u})
        EXPECT_EQ(core->params[m], -3.0f);
}

TEST(Bypass, PeakLevelsFallAt24dBPerSecondAndMonoFillsBothSides) {
    const double rate = 48000;
    CorePtr core = makeCore(rate, 480, 1);
    zbc_set_bypass(core.get(), 1);
    std::vector<float> x = sine(1000, rate, 4800, 0.5);
    runCoreMono(core.get(), x, 480);
    // A reference, so the checks after the silence see the updated values.
    const ZbcViz& v = core->viz;
    EXPECT_NEAR(v.inPeakDb, -6.02, 0.05);
    EXPECT_NEAR(v.outPeakDb, -6.02, 0.05);
    EXPECT_EQ(v.inPk[0], v.inPk[1]);
    EXPECT_EQ(v.outPk[0], v.outPk[1]);
    EXPECT_NEAR(v.outPk[0], -6.02, 0.05);
    std::vector<float> quiet(24000, 0.0f); // 0.5 s of silence: 12 dB down
    runCoreMono(core.get(), quiet, 480);
    EXPECT_NEAR(v.inPeakDb, -18.02, 0.06);
    // The output's tone ends one chunk later (the bypass keeps the latency).
    EXPECT_NEAR(v.outPk[1], -18.02 + 24.0 * 0.01, 0.06);
}

TEST(Driver, ProcessingRateFollowsOversamplingAndRate) {
    // With oversampling on, the rate doubles only below 80000 Hz: 79999 becomes 159998 while 80000
    // stays.
    struct Case {
        double rate;
        float os;
        double proc;
    } cases[] = {{44100, 1, 88200},  {44100, 0, 44100}, {48000, 1, 96000}, {96000, 1, 96000},
                 {79999, 1, 159998}, {80000, 1, 80000}, {8000, 1, 16000}};
    for (const Case& c : cases) {
        CorePtr core(zbc_create());
        zbc_set_param(core.get(), ZBP_OVERSAMPLING, c.os);
        ASSERT_EQ(zbc_prepare(core.get(), c.rate, 256, 2), 0);
        std::vector<float> l = noise(256, 0.1, 1), r = l;
        runCore(core.get(), l, r, 256);
        EXPECT_EQ(core->procRate, c.proc) << c.rate;
        EXPECT_EQ(core->viz.procRate, float(c.proc));
        EXPECT_EQ(core->viz.sampleRate, float(c.rate));
    }
}

TEST(Driver, SwitchingOversamplingRepreparesAtTheNextChunk) {
    const double rate = 44100;
    CorePtr core = makeCore(rate, 256, 2);
    std::vector<float> l = noise(1024, 0.1, 1), r = l;
    runCore(core.get(), l, r, 256);
    ASSERT_EQ(core->osFactor, 2);
    const double before = zbc_latency_seconds(core.get()) * rate;
    zbc_set_param(core.get(), ZBP_OVERSAMPLING, 0.0f);
    // The reported latency changes at once, the chain at the next chunk.
    const double after = zbc_latency_seconds(core.get()) * rate;
    // The latency must drop by 2.94 samples; 4.44 is the oversampler's low-frequency delay
    // measured above.
    EXPECT_NEAR(before - after, 4.44 + 1.5 - 3.0, 1e-9);
    EXPECT_EQ(core->osFactor, 2);
    runCore(core.get(), l, r, 256);
    EXPECT_EQ(core->osFactor, 1);
    EXPECT_EQ(core->procRate, rate);
}

TEST(Driver, NonFiniteInputIsRepairedAndTheChainRecovers) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (int bypass : {0, 1}) {
        CorePtr core = makeCore(48000, 512, 2);
        zbc_set_bypass(core.get(), bypass);
        std::vector<float> l = sine(440, 48000, 48000, 0.3), r = l;
        // The burst lies within a single 512-frame block, frames 9728 to 10239, so the blocks
        // after it receive clean input again.
        for (int i = 10000; i < 10100; ++i) {
            l[i] = nan;
            r[i] = (i & 1) ? inf : -inf;
        }
        runCore(core.get(), l, r, 512);
        for (size_t i = 0; i < l.size(); ++i) {
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << "sample " << i;
        }
        // Still passing signal a while after the burst.
        EXPECT_GT(rms(l.data() + 40000, 8000), 0.05);
        // The parameter array also holds the meters, where a non-finite level could show up even
        // though the audio was repaired.
        for (float p : core->params)
            EXPECT_TRUE(std::isfinite(p));
    }
}

#if defined(__SSE__) || defined(_M_X64)
TEST(Driver, RestoresTheCallersFloatingPointMode) {
    CorePtr core = makeCore(48000, 512, 2);
    const unsigned saved = _mm_getcsr();
    // Clears flush-to-zero (0x8000) and denormals-are-zero (0x0040), so a chain that switched
    // either on and left it on would be noticed.
    _mm_setcsr(saved & ~0x8040u);
    const unsigned mode = _mm_getcsr();
    std::vector<float> l = noise(512, 0.1, 1), r = l;
    runCore(core.get(), l, r, 512);
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, mode & ~0x3Fu); // exception flags aside
    // Puts back the mode found at the start, so later tests in the process are unaffected.
    _mm_setcsr(saved);
}
#endif

TEST(Visualisation, StateDirectlyAfterPreparation) {
    CorePtr core = makeCore(44100, 256, 2);
    ZbcViz v;
    // Filled with a non-zero pattern so that a field zbc_get_viz did not write cannot pass as the
    // expected 0.
    std::memset(&v, 0x5A, sizeof v);
    zbc_get_viz(core.get(), &v);
    EXPECT_EQ(v.version, 4u);
    EXPECT_EQ(v.nb, 64u);
    EXPECT_EQ(v.counter, 0u);
    EXPECT_EQ(v.latencyMs, 0.0f);
    EXPECT_EQ(v.sampleRate, 44100.0f);
    EXPECT_EQ(v.procRate, 88200.0f);
    EXPECT_FLOAT_EQ(v.fc[0], 25.0f);
    EXPECT_FLOAT_EQ(v.fc[63], 18000.0f);
    for (int j = 0; j < 64; ++j) {
        EXPECT_EQ(v.bandDb[j], -120.0f);
        EXPECT_EQ(v.eqGain[j], 0.0f);
        EXPECT_EQ(v.recDb[j], 0.0f);
        EXPECT_EQ(v.tameDb[j], 0.0f);
        EXPECT_GT(v.q[j], 0.5f);
    }
    for (float f : {v.bassHarmDb, v.inPeakDb, v.outPeakDb, v.inPk[0], v.inPk[1], v.outPk[0], v.outPk[1]})
        EXPECT_EQ(f, -120.0f);
    for (float f : {v.riderDb, v.trGainDb, v.bcGrDb, v.limGrDb, v.limAutoDb})
        EXPECT_EQ(f, 0.0f);

    // The first chunk that is not bypassed reports the latency; each chunk counts.
    std::vector<float> l = sine(1000, 44100, 512, 0.5), r = l;
    runCore(core.get(), l, r, 256);
    // This v is a copy, so it must be fetched again after processing. The 512 frames made two
    // chunks of 256, and 48.94 samples at 44100 Hz are 1.1098 ms.
    zbc_get_viz(core.get(), &v);
    EXPECT_EQ(v.counter, 2u);
    EXPECT_NEAR(v.latencyMs, 1000.0 * 48.94 / 44100, 1e-4);
}
