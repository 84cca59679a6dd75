// Level rider: loudness reading against an independent BS.1770 measurement, the ride towards the
// target within the range and its time constants, the gate, switching off, the post-gain power and
// what survives a reset or a re-preparation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "signal_util.h"

namespace {

struct Tone {
    double freq, amp;
};

double toneSample(const std::vector<Tone>& tones, double rate, long i) {
    double s = 0;
    for (const Tone& t : tones)
        s += t.amp * std::sin(2.0 * M_PI * t.freq * double(i) / rate);
    return s;
}

// Momentary loudness (400 ms rectangular window) with the K-weighting coefficients published for
// 48 kHz, in direct form I; the same tones on `nch` channels, settled for 2 s before the window.
double bs1770Momentary(const std::vector<Tone>& tones, int nch) {
    const double rate = 48000;
    const double b1[3] = {1.53512485958697, -2.69169618940638, 1.19839281085285};
    const double a1[3] = {1.0, -1.69065929318241, 0.73248077421585};
    const double b2[3] = {1.0, -2.0, 1.0};
    const double a2[3] = {1.0, -1.99004745483398, 0.99007225036621};
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, u1 = 0, u2 = 0, v1 = 0, v2 = 0;
    const long settle = 96000, window = 19200;
    double sum = 0;
    for (long i = 0; i < settle + window; ++i) {
        const double x = toneSample(tones, rate, i);
        const double y = b1[0] * x + b1[1] * x1 + b1[2] * x2 - a1[1] * y1 - a1[2] * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        const double v = b2[0] * y + b2[1] * u1 + b2[2] * u2 - a2[1] * v1 - a2[2] * v2;
        u2 = u1, u1 = y, v2 = v1, v1 = v;
        if (i >= settle) sum += v * v;
    }
    return -0.691 + 10.0 * std::log10(nch * sum / window);
}

// Amplitude of a 1 kHz sine on both channels that measures `lufs`.
double amplitudeFor(double lufs) {
    static const double unit = bs1770Momentary({{1000, 1.0}}, 2);
    return std::pow(10.0, (lufs - unit) / 20.0);
}

// A bare stereo instance prepared without oversampling, so the stages run at `rate`.
CorePtr plainCore(double rate, int nch = 2) {
    CorePtr core = makeCore(rate, 512, nch, true);
    zbc_set_param(core.get(), ZBP_OVERSAMPLING, 0.0f);
    zbc_prepare(core.get(), rate, 512, nch);
    return core;
}

// A bare prepared instance with only the rider on (or off), fed by a steady stereo 1 kHz sine at
// 48 kHz straight into riderProcess.
struct RiderRig {
    CorePtr core = plainCore(48000);
    ZbcInstance* inst = core.get();
    std::vector<float> period = sine(1000, 48000, 48);
    long pos = 0;
    double amp = 0;
    std::vector<float> inL, outL, outR; // the last chunk

    RiderRig(bool on = true) { zbc_set_param(inst, ZBP_RIDER_ON, on ? 1.0f : 0.0f); }
    void set(unsigned id, float v) { zbc_set_param(inst, id, v); }
    double gain() const { return inst->rider.gainDb; }

    // Runs `seconds` of the tone in chunks of `chunk` frames; `each` sees the time at each chunk's end.
    template <class F> void run(double seconds, int chunk, F&& each) {
        const long frames = std::lround(seconds * 48000);
        inL.resize(chunk);
        for (long done = 0; done < frames; done += chunk) {
            const int m = int(std::min<long>(chunk, frames - done));
            inL.resize(m);
            for (int k = 0; k < m; ++k)
                inL[k] = float(amp * period[(pos + k) % 48]);
            pos += m;
            outL = inL;
            outR = inL;
            float* ch[2] = {outL.data(), outR.data()};
            riderProcess(inst, ch, 2, m);
            each((done + m) / 48000.0);
        }
    }
    void run(double seconds, int chunk = 480) {
        run(seconds, chunk, [](double) {});
    }
};

TEST(Rider, LoudnessReadingMatchesIndependentMeasurement) {
    struct Case {
        double rate;
        int nch;
        bool oversample;
        std::vector<Tone> tones;
    } cases[] = {
        {48000, 2, false, {{1000, 0.1}}},
        {48000, 1, false, {{1000, 0.1}}}, // mono reads the same signal about 3 dB lower
        {48000, 2, false, {{60, 0.2}, {3000, 0.05}, {12000, 0.05}}},
        {48000, 2, false, {{25, 0.3}, {200, 0.02}}},
        {44100, 2, false, {{100, 0.1}, {5000, 0.03}}},
        {96000, 2, false, {{3000, 0.2}}},
        // Through the chain with 2x oversampling: the weighting must follow the processing rate.
        {44100, 2, true, {{3000, 0.2}}},
    };
    double stereo1k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.nch << " ch, tones " << c.tones.size()
                                        << (c.oversample ? ", oversampled" : ""));
        CorePtr core = plainCore(c.rate, c.nch);
        ZbcInstance* inst = core.get();
        if (c.oversample) zbc_set_param(inst, ZBP_OVERSAMPLING, 1.0f);
        const long frames = std::lround(3.0 * c.rate);
        std::vector<float> l(frames);
        for (long i = 0; i < frames; ++i)
            l[i] = float(toneSample(c.tones, c.rate, i));
        std::vector<float> r = l;
        if (c.nch == 2)
            runCore(inst, l, r, 512);
        else
            runCoreMono(inst, l, 512);
        ASSERT_EQ(inst->procRate, c.oversample ? 2 * c.rate : c.rate);
        const double measured = riderLoudness(inst->rider);
        const double reference = bs1770Momentary(c.tones, c.nch);
        EXPECT_NEAR(measured, reference, 0.1);
        if (c.rate == 48000 && c.tones.size() == 1) {
            if (c.nch == 2)
                stereo1k = measured;
            else
                EXPECT_NEAR(stereo1k - measured, 3.01, 0.02);
        }
    }
}

TEST(Rider, RidesToTargetWithinRangeAtTheSetTimeConstant) {
    struct Case {
        double lufs, range, attack, release;
        double final, tau;
    } cases[] = {
        {-22, 6, 2, 4, 6, 4},                                // release time when the gain rises
        {-22, 3, 2, 4, 3, 4},                                // the range stops it
        {-10, 6, 2, 4, -6, 2},                               // attack time when it falls
        {-22, 6, 2, 1, 6, 1},                                // the times are the parameters, not constants
        {-10, 6, 0.5, 4, -6, 0.5}, {-19, 6, 2, 0.2, 3, 0.2}, // inside the range it reaches the target exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lufs << " LUFS, range " << c.range << ", attack " << c.attack
                                        << ", release " << c.release);
        // The loudness settles first with the rider off, so the ride starts from a steady reading.
        RiderRig rig(false);
        rig.amp = amplitudeFor(c.lufs);
        rig.set(ZBP_RIDER_RANGE, float(c.range));
        rig.set(ZBP_RIDER_ATTACK, float(c.attack));
        rig.set(ZBP_RIDER_RELEASE, float(c.release));
        rig.run(2.0);
        ASSERT_EQ(rig.gain(), 0.0);
        EXPECT_NEAR(riderLoudness(rig.inst->rider), c.lufs, 0.05);

        rig.set(ZBP_RIDER_ON, 1.0f);
        double crossing = -1, beyond = 0;
        const double mark = c.final * (1.0 - std::exp(-1.0));
        rig.run(8 * c.tau, 32, [&](double t) {
            if (crossing < 0 && std::fabs(rig.gain()) >= std::fabs(mark)) crossing = t;
            beyond = std::max(beyond, std::fabs(rig.gain()) - std::fabs(c.final));
            EXPECT_EQ(rig.inst->params[ZBP_METER_RIDER], float(rig.gain()));
        });
        EXPECT_NEAR(crossing, c.tau, 0.1 * c.tau);
        if (std::fabs(c.final) == c.range) {
            EXPECT_LE(beyond, 1e-12);
        }
        EXPECT_NEAR(rig.gain(), c.final, 0.01);
        EXPECT_EQ(rig.inst->viz.riderDb, float(rig.gain()));

        // The gain is what the signal gets.
        rig.run(0.01);
        const double got = toneAmplitude(rig.outL.data(), 480, 1000, 48000) /
                           toneAmplitude(rig.inL.data(), 480, 1000, 48000);
        EXPECT_NEAR(db(got), c.final, 0.01);
        EXPECT_EQ(rig.outL, rig.outR);
    }
}

TEST(Rider, GateHoldsTheGainForQuietInputAndSilence) {
    // Ride to +4 dB first (target -16, -20 LUFS in).
    struct Case {
        double lufs; // 0 amplitude for silence below
        bool silent, holds;
    } cases[] = {
        {0, true, true},
        {-45, false, true}, // above -50 but not above target - 20
        {-37, false, true},
        {-35, false, false}, // inside the gate: rides on towards +6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.silent ? "silence" : "") << c.lufs);
        RiderRig rig;
        rig.set(ZBP_RIDER_ATTACK, 0.1f);
        rig.set(ZBP_RIDER_RELEASE, 0.2f);
        rig.amp = amplitudeFor(-20);
        rig.run(4.0);
        ASSERT_NEAR(rig.gain(), 4.0, 0.01);

        rig.amp = c.silent ? 0.0 : amplitudeFor(c.lufs);
        rig.run(4.0); // the 400 ms reading has fallen
        const double held = rig.gain();
        rig.run(6.0);
        if (c.holds) {
            EXPECT_EQ(rig.gain(), held);
            EXPECT_EQ(rig.inst->params[ZBP_METER_RIDER], float(held));
        } else {
            EXPECT_NEAR(rig.gain(), 6.0, 0.01);
        }
    }
}

TEST(Rider, SwitchingOffReturnsToUnityWithin200ms) {
    RiderRig rig;
    rig.set(ZBP_RIDER_ATTACK, 0.1f);
    rig.set(ZBP_RIDER_RELEASE, 0.2f);
    rig.amp = amplitudeFor(-20);
    rig.run(4.0);
    ASSERT_NEAR(rig.gain(), 4.0, 0.01);

    rig.set(ZBP_RIDER_ON, 0.0f);
    double at50 = 0, at200 = 0;
    double prevRatio = 0, maxStep = 0;
    long sample = 0;
    rig.run(0.5, 32, [&](double t) {
        if (std::fabs(t - 0.05) < 1e-9) at50 = rig.gain();
        if (std::fabs(t - 0.2) < 1e-9) at200 = rig.gain();
        EXPECT_EQ(rig.inst->params[ZBP_METER_RIDER], float(rig.gain()));
        // The gain glides per sample, so no block boundary shows a step.
        for (size_t k = 0; k < rig.inL.size(); ++k, ++sample) {
            if (std::fabs(rig.inL[k]) < 0.01) continue;
            const double ratio = db(rig.outL[k] / double(rig.inL[k]));
            if (prevRatio != 0) maxStep = std::max(maxStep, std::fabs(ratio - prevRatio));
            prevRatio = ratio;
        }
    });
    EXPECT_NEAR(at50, 4.0 * std::exp(-1.0), 0.1 * 4.0 * std::exp(-1.0));
    EXPECT_LT(std::fabs(at200), 0.1);
    EXPECT_LT(std::fabs(rig.gain()), 1e-3);
    // One 32-sample block moves about 0.05 dB at the start; a block-wise gain would jump by that.
    EXPECT_LT(maxStep, 0.01);
    EXPECT_EQ(rig.inst->viz.riderDb, float(rig.gain()));
}

TEST(Rider, OffAtUnityPassesTheSignalUntouched) {
    RiderRig rig(false);
    rig.amp = 0.5;
    bool same = true;
    rig.run(1.0, 333, [&](double) { same = same && rig.outL == rig.inL && rig.outR == rig.inL; });
    EXPECT_TRUE(same);
    EXPECT_EQ(rig.gain(), 0.0);
}

// A narrower range pulls the gain in along a glide (never within one block, which with short
// host calls would be a step), and within 0.4 s the gain is the range exactly.
TEST(Rider, NarrowingTheRangePullsTheGainInAlongAGlide) {
    struct Case {
        double lufs, from;
        bool silentAfter;
    } cases[] = {{-21, 5, false}, {-11, -5, false}, {-21, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lufs << (c.silentAfter ? " then silence" : ""));
        RiderRig rig;
        rig.set(ZBP_RIDER_ATTACK, 0.1f);
        rig.set(ZBP_RIDER_RELEASE, 0.2f);
        rig.amp = amplitudeFor(c.lufs);
        rig.run(4.0);
        ASSERT_NEAR(rig.gain(), c.from, 0.01);
        if (c.silentAfter) {
            // Gate closed: the gain holds, yet the new range still applies.
            rig.amp = 0;
            rig.run(4.0);
        }
        const double before = std::fabs(rig.gain());
        rig.set(ZBP_RIDER_RANGE, 2.0f);
        rig.run(32 / 48000.0, 32);
        // 32 samples of a 20 ms glide: a few per cent of the way.
        EXPECT_GT(std::fabs(rig.gain()), 2.0 + 0.9 * (before - 2.0));
        EXPECT_LT(std::fabs(rig.gain()), before);
        rig.run(0.4, 1);
        EXPECT_EQ(rig.gain(), std::copysign(2.0, c.from));
        EXPECT_EQ(rig.inst->params[ZBP_METER_RIDER], float(std::copysign(2.0, c.from)));
    }
}

// Mean square of x after the 48 kHz K-weighting above, over its last `window` samples.
double kWeightedPower(const std::vector<float>& x, long window) {
    const double b1[3] = {1.53512485958697, -2.69169618940638, 1.19839281085285};
    const double a1[3] = {1.0, -1.69065929318241, 0.73248077421585};
    const double a2[3] = {1.0, -1.99004745483398, 0.99007225036621};
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, u1 = 0, u2 = 0, v1 = 0, v2 = 0, sum = 0;
    const long n = long(x.size());
    for (long i = 0; i < n; ++i) {
        const double y = b1[0] * x[i] + b1[1] * x1 + b1[2] * x2 - a1[1] * y1 - a1[2] * y2;
        x2 = x1, x1 = x[i], y2 = y1, y1 = y;
        const double v = y - 2 * u1 + u2 - a2[1] * v1 - a2[2] * v2;
        u2 = u1, u1 = y, v2 = v1, v1 = v;
        if (i >= n - window) sum += v * v;
    }
    return sum / window;
}

TEST(Rider, PostGainPowerFollowsTheOutput) {
    // Rider on, settled at +6: the post-gain power is the output's K-weighted power.
    RiderRig rig;
    rig.set(ZBP_RIDER_RELEASE, 0.2f);
    rig.amp = amplitudeFor(-22);
    rig.run(3.0);
    ASSERT_NEAR(rig.gain(), 6.0, 0.01);
    std::vector<float> out;
    rig.run(30.0, 480, [&](double t) {
        if (t > 27.0) out.insert(out.end(), rig.outL.begin(), rig.outL.end());
    });
    const double outPower = 2 * kWeightedPower(out, 48000);
    EXPECT_NEAR(10 * std::log10(rig.inst->rider.postPower / outPower), 0.0, 0.05);
    EXPECT_NEAR(10 * std::log10(rig.inst->rider.postPower / rig.inst->rider.meanSquare), 6.0, 0.02);

    // Rider off: measured all the same, and equal to the input's power at unity gain.
    RiderRig off(false);
    off.amp = amplitudeFor(-22);
    off.run(30.0);
    EXPECT_NEAR(10 * std::log10(off.inst->rider.postPower / off.inst->rider.meanSquare), 0.0, 0.02);
}

TEST(Rider, GainSurvivesResetAndPreparation) {
    CorePtr core = plainCore(48000);
    ZbcInstance* inst = core.get();
    zbc_set_param(inst, ZBP_RIDER_ON, 1.0f);
    zbc_set_param(inst, ZBP_RIDER_ATTACK, 0.1f);
    zbc_set_param(inst, ZBP_RIDER_RELEASE, 0.2f);
    const double a = amplitudeFor(-20);
    std::vector<float> l = sine(1000, 48000, 4 * 48000, a), r = l;
    runCore(inst, l, r);
    const double ridden = inst->rider.gainDb;
    ASSERT_NEAR(ridden, 4.0, 0.01);
    EXPECT_EQ(zbc_get_param(inst, ZBP_METER_RIDER), float(ridden));
    EXPECT_EQ(inst->viz.riderDb, float(ridden));

    // A reset takes effect at the silence of a short dip, which the signal runs through.
    zbc_reset(inst);
    std::vector<float> dip(1440, 0.0f), dip2 = dip;
    runCore(inst, dip, dip2, 256);
    EXPECT_EQ(inst->rider.gainDb, ridden);
    EXPECT_EQ(inst->rider.meanSquare, 0.0);
    EXPECT_EQ(inst->rider.postPower, 0.0);
    EXPECT_EQ(inst->rider.shelf[0].s1, 0.0);
    EXPECT_EQ(inst->rider.hp[1].s2, 0.0);

    ASSERT_EQ(zbc_prepare(inst, 44100, 256, 2), 0);
    EXPECT_EQ(inst->rider.gainDb, ridden);
    // Oversampling on: the chain re-prepares itself at the next chunk.
    zbc_set_param(inst, ZBP_OVERSAMPLING, 1.0f);
    std::vector<float> quiet(4410, 0.0f), quiet2 = quiet;
    runCore(inst, quiet, quiet2, 256);
    EXPECT_EQ(inst->procRate, 88200.0);
    EXPECT_EQ(inst->rider.gainDb, ridden); // silence: the gate holds it
    EXPECT_EQ(inst->viz.riderDb, float(ridden));
    // A quiet tone keeps the gate closed: the held gain is what it gets.
    const double quietAmp = amplitudeFor(-45);
    std::vector<float> t = sine(1000, 44100, 8820, quietAmp), t2 = t;
    runCore(inst, t, t2, 256);
    EXPECT_EQ(inst->rider.gainDb, ridden);
    EXPECT_NEAR(db(toneAmplitude(t.data() + 4410, 4410, 1000, 44100) / quietAmp), ridden, 0.05);
}

} // namespace
