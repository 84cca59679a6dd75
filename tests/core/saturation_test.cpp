// The saturation stage alone: its filters with the shaper idle, the two curves' harmonics, the type
// crossfade, the harmonics meter and channel independence.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>

#include "signal_util.h"

namespace {

// The settings in the units the parameters take: drive in dB and mix in percent go through
// unchanged, while on is written as 1 or 0.
struct SatSettings {
    bool on;
    int type; // 0 tube, 1 transistor
    float driveDb;
    float mix; // percent
};

// A bare instance whose stages run at `rate` (chain oversampling off), with the saturation set up
// and prepared so that it starts at these settings.
CorePtr satCore(double rate, SatSettings s) {
    CorePtr p = makeCore(rate, 512, 2, true);
    ZbcInstance* inst = p.get();
    zbc_set_param(inst, ZBP_OVERSAMPLING, 0.0f);
    zbc_set_param(inst, ZBP_SAT_ON, s.on ? 1.0f : 0.0f);
    zbc_set_param(inst, ZBP_SAT_TYPE, float(s.type));
    zbc_set_param(inst, ZBP_SAT_DRIVE, s.driveDb);
    zbc_set_param(inst, ZBP_SAT_MIX, s.mix);
    // Preparing again after the writes lets the smoothed values begin at their targets. PlainSat's
    // constructor starts d, w and y the same way, so a ramp at the start would make the two
    // disagree.
    dsp_prepare(inst);
    return p;
}

// Makes the same writes as satCore but does not prepare, so filters and averages keep their state
// and the running stage ramps to the new values.
void setSat(ZbcInstance* inst, SatSettings s) {
    zbc_set_param(inst, ZBP_SAT_ON, s.on ? 1.0f : 0.0f);
    zbc_set_param(inst, ZBP_SAT_TYPE, float(s.type));
    zbc_set_param(inst, ZBP_SAT_DRIVE, s.driveDb);
    zbc_set_param(inst, ZBP_SAT_MIX, s.mix);
}

// Runs the stage directly on channel buffers in calls of `block` samples.
void runSat(ZbcInstance* inst, std::vector<std::vector<float>*> chans, int block = 512) {
    const int n = int(chans[0]->size());
    for (int i = 0; i < n; i += block) {
        // The last call takes the remainder: 72000 samples in blocks of 512 end with a call of
        // 320.
        const int len = std::min(block, n - i);
        float* ch[2];
        for (size_t c = 0; c < chans.size(); ++c)
            ch[c] = chans[c]->data() + i;
        satProcess(inst, ch, int(chans.size()), len);
    }
}

// Least-squares fit of DC and a sine at freq; returns the residual's RMS relative to the sine's.
double thdPlusNoise(const float* x, int n, double freq, double rate) {
    double a = 0, b = 0, c = 0;
    // Fit by normal equations over whole periods (the three basis functions are then orthogonal).
    for (int i = 0; i < n; ++i) {
        const double w = 2.0 * M_PI * freq * i / rate;
        a += x[i] * std::sin(w);
        b += x[i] * std::cos(w);
        c += x[i];
    }
    // Over whole periods the sum of sin² or cos² is n/2, hence the factor 2/n; the constant's sum
    // of squares is n, so DC is just the mean.
    a *= 2.0 / n;
    b *= 2.0 / n;
    c /= n;
    double res = 0;
    for (int i = 0; i < n; ++i) {
        const double w = 2.0 * M_PI * freq * i / rate;
        const double e = x[i] - (a * std::sin(w) + b * std::cos(w) + c);
        res += e * e;
    }
    return std::sqrt(res / n) / (std::sqrt(a * a + b * b) / std::sqrt(2.0));
}

// Magnitude of the 3 Hz one-pole DC blocker (y = x - lowpass(x)) at freq.
double dcBlockerGain(double freq, double rate) {
    // The same coefficient as PlainSat's fdc, about 3.93e-4 at 48 kHz.
    const double f = 1.0 - std::exp(-2.0 * M_PI * 3.0 / rate);
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * freq / rate);
    // The low-pass is f / (1 - (1 - f) z1), and one minus that gives this form. The factor 1 - f
    // is there because the low-pass is updated before it is subtracted. At 8 Hz the gain is about
    // -0.57 dB, so a flat 0 dB could not be expected there.
    return std::abs((1.0 - f) * (1.0 - z1) / (1.0 - (1.0 - f) * z1));
}

} // namespace

TEST(Saturation, OffIsFlatApartFromTheDcBlocker) {
    for (double rate : {44100.0, 96000.0}) {
        for (double freq : {8.0, 30.0, 100.0, 1000.0, 6000.0, 15000.0, 0.45 * rate}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz rate, " << freq << " Hz");
            // Drive and mix are set high on purpose: with the switch off neither may have an
            // effect.
            CorePtr core = satCore(rate, {false, 0, 18.0f, 100.0f});
            const int n = int(rate * 1.5);
            std::vector<float> x = sine(freq, rate, n, 0.5);
            runSat(core.get(), {&x});
            // Only the last half second is measured, after one second in which the start-up
            // transient of the filters dies away.
            const int tail = int(rate * 0.5);
            const double g = toneAmplitude(x.data() + n - tail, tail, freq, rate) / 0.5;
            EXPECT_NEAR(db(g), db(dcBlockerGain(freq, rate)), 0.01);
        }
    }
}

TEST(Saturation, DcOffsetIsRemovedWithinHalfASecond) {
    // With the stage on, the tube curve's own offset must go too.
    for (SatSettings s : {SatSettings{false, 0, 3.0f, 50.0f}, SatSettings{true, 0, 18.0f, 100.0f},
                          SatSettings{true, 1, 18.0f, 100.0f}}) {
        SCOPED_TRACE(testing::Message() << "on " << s.on << " type " << s.type);
        const double rate = 48000;
        CorePtr core = satCore(rate, s);
        // The channels get offsets of different size and sign, and each is judged relative to its
        // own input. A 3 Hz blocker leaves about exp(-9.42) of a step after half a second, roughly
        // -82 dB, well under the limit.
        std::vector<float> l(int(rate), 0.5f), r(int(rate), -0.25f);
        runSat(core.get(), {&l, &r});
        double worst = 0;
        for (int i = int(rate * 0.5); i < int(rate); ++i)
            worst = std::fmax(worst, std::fmax(std::fabs(l[i]) / 0.5, std::fabs(r[i]) / 0.25));
        EXPECT_LT(db(worst), -60.0);
    }
}

TEST(Saturation, SmallSignalsPassLikeTheIdleStage) {
    // Slope 1 at zero: at low level the shaper path equals the idle path, so neither the level
    // nor the timing depends on the switch.
    const double rate = 48000;
    const int n = int(rate);
    std::vector<float> in = pinkNoise(n, 0.003, 7);
    for (int type : {0, 1}) {
        SCOPED_TRACE(type);
        std::vector<float> on = in, off = in;
        // The temporary instance lives until the end of the full expression, so the raw pointer
        // stays valid for the whole run.
        runSat(satCore(rate, {true, type, 0.0f, 100.0f}).get(), {&on});
        runSat(satCore(rate, {false, type, 0.0f, 100.0f}).get(), {&off});
        double diff = 0;
        for (int i = 0; i < n; ++i)
            diff += double(on[i] - off[i]) * (on[i] - off[i]);
        EXPECT_LT(db(std::sqrt(diff / n) / rms(off.data(), n)), -60.0);
        EXPECT_EQ(bestLag(off, on, 16), 0);
    }
}

TEST(Saturation, TubeAndTransistorHarmonics) {
    const double rate = 48000, f = 100.0;
    const int n = int(rate * 1.5), tail = int(rate * 0.5); // 50 whole periods at the end
    // Fills h[1] to h[3] with the amplitudes of the fundamental and its next two harmonics and
    // leaves h[0] untouched. A new instance for each call keeps one setting's filter state out of
    // the next.
    auto harmonics = [&](SatSettings s, double amp, double h[4]) {
        CorePtr core = satCore(rate, s);
        std::vector<float> x = sine(f, rate, n, amp);
        runSat(core.get(), {&x});
        for (int k = 1; k <= 3; ++k)
            h[k] = toneAmplitude(x.data() + n - tail, tail, k * f, rate);
        return thdPlusNoise(x.data() + n - tail, tail, f, rate);
    };
    double h[4];
    harmonics({true, 0, 18.0f, 100.0f}, 1.0, h);
    std::printf("tube 18 dB: h2 %.1f dB, h3 %.1f dB\n", db(h[2] / h[1]), db(h[3] / h[1]));
    // The tube curve is biased by 0.3 and so asymmetric, which produces even harmonics. The
    // transistor curve is odd, so below its second harmonic has to vanish while the third stays
    // strong.
    EXPECT_GT(db(h[2] / h[1]), -30.0);

    harmonics({true, 1, 18.0f, 100.0f}, 1.0, h);
    std::printf("transistor 18 dB: h2 %.1f dB, h3 %.1f dB\n", db(h[2] / h[1]), db(h[3] / h[1]));
    EXPECT_LT(db(h[2] / h[1]), -80.0);
    EXPECT_GT(db(h[3] / h[1]), -15.0);

    // At -40 dBFS every setting stays clean.
    struct Quiet {
        SatSettings s;
    } quiet[] = {{{true, 0, 3.0f, 50.0f}}, {{true, 0, 0.0f, 100.0f}}, {{true, 1, 18.0f, 100.0f}}};
    for (const Quiet& q : quiet) {
        SCOPED_TRACE(testing::Message()
                     << "type " << q.s.type << " drive " << q.s.driveDb << " mix " << q.s.mix);
        const double thd = harmonics(q.s, 0.01, h);
        std::printf("-40 dBFS type %d drive %.0f mix %.0f: THD+N %.1f dB\n", q.s.type, q.s.driveDb, q.s.mix,
                    db(thd));
        EXPECT_LT(db(thd), -60.0);
        // Both curves are divided by the drive gain again, so a quiet tone must keep its level
        // whatever the drive.
        EXPECT_NEAR(db(h[1] / 0.01), 0.0, 0.1);
    }
}

TEST(Saturation, TypeSwitchWhileRunningHasNoStep) {
    const double rate = 48000;
    const int n = int(rate * 2), at = int(rate * 0.5) + 100, block = 256;
    const std::vector<float> in = sine(100.0, rate, n, 1.0);
    auto run = [&](int startType, int endType) {
        CorePtr core = satCore(rate, {true, startType, 18.0f, 100.0f});
        std::vector<float> x = in;
        for (int i = 0; i < n; i += block) {
            const int len = std::min(block, n - i);
            // The change takes effect at the first call starting at or after sample 24100, which
            // is 24320. That is two thirds into a period, where the input is about -0.87, far from
            // the zero crossing where the curves meet. Later calls only write the same values
            // again.
            if (i >= at) setSat(core.get(), {true, endType, 18.0f, 100.0f});
            float* ch[1] = {x.data() + i};
            satProcess(core.get(), ch, 1, len);
        }
        return x;
    };
    // Largest step between neighbouring samples in [from, to); starting at from + 1 keeps x[i - 1]
    // inside the range.
    auto maxJump = [&](const std::vector<float>& x, int from, int to) {
        double j = 0;
        for (int i = from + 1; i < to; ++i)
            j = std::fmax(j, std::fabs(double(x[i]) - x[i - 1]));
        return j;
    };
    // The runs that keep one type make the same parameter writes as the switching ones, so they
    // serve as the reference for both the step size and the final waveform.
    const std::vector<float> tube = run(0, 0), trans = run(1, 1), switched = run(0, 1), back = run(1, 0);
    const int settled = int(rate * 0.1);
    const double steady = std::fmax(maxJump(tube, settled, n), maxJump(trans, settled, n));
    // The two curves differ by far more than one sample's change of the signal, so a hard switch
    // would show as a jump.
    double curveGap = 0;
    for (int i = settled; i < n; ++i)
        curveGap = std::fmax(curveGap, std::fabs(double(tube[i]) - trans[i]));
    // A guard for the test itself: if the curves lay close together, the step checks below would
    // pass even with a hard switch.
    ASSERT_GT(curveGap, 3.0 * steady);
    EXPECT_LE(maxJump(switched, settled, n), 1.05 * steady);
    EXPECT_LE(maxJump(back, settled, n), 1.05 * steady);
    // Once the crossfade and the filters have settled the result is the pure other curve.
    double rest = 0;
    for (int i = n - int(rate * 0.5); i < n; ++i)
        rest = std::fmax(rest, std::fabs(double(switched[i]) - trans[i]));
    EXPECT_LT(rest, 1e-4);
}

TEST(Saturation, HarmonicsMeter) {
    const double rate = 48000;
    const int n = int(rate * 1.5);
    struct Case {
        SatSettings s;
        double amp;
        bool noiseIn;
        double lo, hi; // expected range of the final reading
    } cases[] = {
        {{false, 0, 18.0f, 100.0f}, 1.0, false, 0.0, 0.0}, // off: always 0
        {{true, 0, 0.0f, 100.0f}, 0.01, false, 0.0, 0.2},  // nearly linear
        {{true, 0, 3.0f, 50.0f}, 0.5, false, 0.3, 20.0},
        {{true, 0, 18.0f, 100.0f}, 1.0, false, 5.0, 20.0},
        {{true, 1, 18.0f, 100.0f}, 1.0, false, 5.0, 20.0},
        {{true, 1, 18.0f, 100.0f}, 4.0, true, 5.0, 20.0}, // beyond full scale
        {{true, 1, 18.0f, 100.0f}, 0.5, false, 5.0, 20.0},
        {{true, 1, 18.0f, 100.0f}, 0.3, false, 5.0, 20.0},
        {{true, 0, 18.0f, 100.0f}, 0.3, false, 5.0, 20.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "on " << c.s.on << " type " << c.s.type << " drive " << c.s.driveDb
                                        << " amp " << c.amp);
        CorePtr core = satCore(rate, c.s);
        std::vector<float> x = c.noiseIn ? noise(n, c.amp, 3) : sine(100.0, rate, n, c.amp);
        float lo = 1e9f, hi = -1e9f;
        for (int i = 0; i < n; i += 512) {
            float* ch[1] = {x.data() + i};
            satProcess(core.get(), ch, 1, std::min(512, n - i));
            const float m = core->params[ZBP_METER_SAT];
            // A NaN fails both comparisons, so it is caught here as well. The upper bound is the
            // cap of 20 that PlainSat also applies.
            ASSERT_TRUE(m >= 0.0f && m <= 20.0f) << m;
            lo = std::fmin(lo, m);
            hi = std::fmax(hi, m);
        }
        const float last = core->params[ZBP_METER_SAT];
        std::printf("meter: on %d type %d drive %.0f amp %.2f -> %.3f %%\n", c.s.on, c.s.type, c.s.driveDb,
                    c.amp, last);
        EXPECT_GE(last, c.lo);
        EXPECT_LE(last, c.hi);
        if (!c.s.on) {
            // No reading is negative, as asserted in the loop, so a maximum of 0 means the meter
            // was 0 after each call and not just the last.
            EXPECT_EQ(hi, 0.0f);
        }
    }
}

TEST(Saturation, MeterRisesWithDriveAndDropsToZeroWhenSwitchedOff) {
    const double rate = 48000;
    const int n = int(rate);
    // Starts below any valid reading, so the first drive setting passes even with a meter of 0.
    double prev = -1;
    for (float drive : {0.0f, 6.0f, 12.0f}) {
        CorePtr core = satCore(rate, {true, 0, drive, 100.0f});
        std::vector<float> x = sine(100.0, rate, n, 0.25);
        runSat(core.get(), {&x});
        const double m = core->params[ZBP_METER_SAT];
        EXPECT_GT(m, prev) << drive;
        prev = m;
        // Off at once, although the mix is still fading out.
        zbc_set_param(core.get(), ZBP_SAT_ON, 0.0f);
        // 64 samples are 1.3 ms; with the 10 ms ramp of PlainSat about 88 % of the mix is still
        // there, so a meter that followed the fade would not read 0 yet.
        std::vector<float> more = sine(100.0, rate, 64, 0.25);
        float* ch[1] = {more.data()};
        satProcess(core.get(), ch, 1, 64);
        EXPECT_EQ(core->params[ZBP_METER_SAT], 0.0f);
    }
}

TEST(Saturation, ChannelsAreIndependentAndCallSizeDoesNotMatter) {
    // Stereo in 512-sample calls must equal each channel run alone in other call sizes, bit for bit.
    const double rate = 44100;
    const int n = int(rate * 0.5);
    const std::vector<float> a = pinkNoise(n, 0.7, 11), b = sine(220.0, rate, n, 0.9);
    for (int type : {0, 1}) {
        SCOPED_TRACE(type);
        const SatSettings s{true, type, 9.0f, 70.0f};
        std::vector<float> l = a, r = b, monoL = a, monoR = b;
        runSat(satCore(rate, s).get(), {&l, &r}, 512);
        runSat(satCore(rate, s).get(), {&monoL}, 37);
        runSat(satCore(rate, s).get(), {&monoR}, 1);
        // Comparing bytes allows no rounding difference, so the state carried between calls may
        // not depend on where a call ends, nor on whether a second channel is present.
        EXPECT_EQ(0, std::memcmp(l.data(), monoL.data(), n * sizeof(float)));
        EXPECT_EQ(0, std::memcmp(r.data(), monoR.data(), n * sizeof(float)));
    }
}

namespace {

// The stage written out plainly, one sample and one channel at a time, in the library's own
// functions (tanh, pow, the half-band structs): the production code must agree with it.
struct PlainSat {
    double coef[8];
    HalfbandUp<4> up[2];
    HalfbandDown<4> down[2];
    double lp[2] = {0, 0};
    // d is the drive gain, w the share of the shaped signal and y the blend from tube (0) to
    // transistor (1), all as currently ramped. fs, fm and fdc are the per-sample steps of the
    // ramps, the meter averages and the DC low-pass.
    double d, w, y, fs, fm, fdc, c0, c1;
    // Running means over the added signal w * a and the input x: the square of each, their
    // product, and the plain mean of the added signal.
    double ea2 = 0, ex2 = 0, eax = 0, ea = 0;

    PlainSat(double rate, const ZbcParam* p) {
        hbCoefs(coef, 8, 0.04);
        for (int c = 0; c < 2; ++c) {
            up[c].clear();
            down[c].clear();
        }
        // The ramps advance once per input sample, not per upsampled one, so the plain rate
        // applies; at 44100 Hz the step is about 0.00227. The meter averages also advance once per
        // input sample.
        fs = 1.0 - std::exp(-1.0 / (0.01 * rate));
        fm = 1.0 - std::exp(-1.0 / (0.3 * rate));
        fdc = 1.0 - std::exp(-2.0 * M_PI * 3.0 / rate);
        // Subtracting c0 = tanh(0.3), about 0.291, makes the biased curve pass through zero, and
        // c1, about 1.093, restores its slope there to 1.
        c0 = std::tanh(0.3);
        c1 = 1.0 / (1.0 - c0 * c0);
        // Half the decibel gain: 0 dB gives 0.5 and 18 dB about 3.97.
        d = 0.5 * std::pow(10.0, p[ZBP_SAT_DRIVE] / 20.0);
        w = p[ZBP_SAT_ON] >= 0.5f ? p[ZBP_SAT_MIX] / 100.0 : 0.0;
        y = p[ZBP_SAT_TYPE] >= 0.5f ? 1.0 : 0.0;
    }

    // Returns parameter 42 after the call.
    double process(const ZbcParam* p, float* const* ch, int nch, int n) {
        const double td = 0.5 * std::pow(10.0, p[ZBP_SAT_DRIVE] / 20.0);
        const double tw = p[ZBP_SAT_ON] >= 0.5f ? p[ZBP_SAT_MIX] / 100.0 : 0.0;
        const double ty = p[ZBP_SAT_TYPE] >= 0.5f ? 1.0 : 0.0;
        for (int k = 0; k < n; ++k) {
            // The ramps move before the channel loop, so both channels see the same values in a
            // given sample.
            d += (td - d) * fs;
            w += (tw - w) * fs;
            y += (ty - y) * fs;
            for (int c = 0; c < nch; ++c) {
                double xs[2];
                up[c].tick(coef, ch[c][k], xs[0], xs[1]);
                // After a switch-off from full mix, w falls below this limit in about 115 ms. From
                // then on only the shaping and the averages stop; the half-band filters keep
                // running, so delay and filter state continue without a break.
                if (w > 1e-5) {
                    for (int j = 0; j < 2; ++j) {
                        const double x = xs[j], z = d * x;
                        // The ramp of y approaches its ends without quite reaching them, so these
                        // limits decide when a curve is left out; its weight is then at most about
                        // 0.001.
                        const double T = y < 0.999 ? (std::tanh(z + 0.3) - c0) * c1 : 0.0;
                        const double S = y > 0.001 ? z / std::pow(z * z * z * z + 1.0, 0.25) : 0.0;
                        // a is what shaping adds to the dry sample, so x + w * a is the mix. With
                        // y = 1, d = 0.5 and x = 2, z is 1, S about 0.841 and a about -0.318; at w
                        // = 0.5 the output is about 1.841.
                        const double a = (T + (S - T) * y) / d - x;
                        // The meter follows only channel 0 and the first of its two upsampled
                        // samples, so a second channel cannot change the reading.
                        if (c == 0 && j == 0) {
                            ea2 += ((w * a) * (w * a) - ea2) * fm;
                            ex2 += (x * x - ex2) * fm;
                            eax += ((w * a) * x - eax) * fm;
                            ea += (w * a - ea) * fm;
                        }
                        xs[j] = x + w * a;
                    }
                }
                const double o = down[c].tick(coef, xs[0], xs[1]);
                lp[c] += (o - lp[c]) * fdc;
                ch[c][k] = float(o - lp[c]);
            }
        }
        // Reads 0 as soon as the switch is off, even while w still fades. The second test avoids
        // dividing by nothing on silence.
        if (p[ZBP_SAT_ON] < 0.5f || !(ex2 > 1e-12)) return 0.0;
        // Takes the mean and the part proportional to the input out of the added signal's power,
        // so offset and mere level change do not count as harmonics. With ea2 = 0.04, ea = 0.1,
        // eax = -0.1 and ex2 = 0.5, q is 0.01 and the reading about 14.1 %.
        const double q = ea2 - ea * ea - eax * eax / ex2;
        // Rounding can push q slightly below zero, which the square root must not see.
        return std::min(100.0 * std::sqrt(std::max(q, 0.0) / ex2), 20.0);
    }
};

} // namespace

TEST(Saturation, AgreesWithThePlainAlgorithm) {
    // Settings change between calls of uneven length, so the ramps, the crossfade and the
    // switch-off all run; the two paths must stay together throughout.
    const double rate = 44100;
    const int n = int(rate * 1.2);
    std::vector<float> l = pinkNoise(n, 0.9, 21), r = sine(97.0, rate, n, 1.2);
    for (int i = 0; i < n; ++i)
        r[i] += 0.3f * l[(i * 7) % n];
    std::vector<float> l2 = l, r2 = r;

    CorePtr core = satCore(rate, {true, 0, 12.0f, 80.0f});
    // Built from the instance's own parameters after satCore has set them, so both sides start
    // from the same targets.
    PlainSat plain(rate, core->params);
    struct Change {
        int at; // call index
        SatSettings s;
    } changes[] = {{40, {true, 1, 12.0f, 80.0f}},  {90, {true, 1, 18.0f, 100.0f}},
                   {140, {true, 0, 0.0f, 30.0f}},  {200, {false, 0, 0.0f, 30.0f}},
                   {300, {true, 1, 6.0f, 100.0f}}, {360, {true, 0, 6.0f, 100.0f}}};
    double worst = 0, worstMeter = 0;
    int call = 0;
    for (int i = 0; i < n; ++call) {
        // Changes are written before the call, and both sides then read the same parameter array,
        // so each sees a new setting at the same sample.
        for (const Change& c : changes)
            if (c.at == call) setSat(core.get(), c.s);
        // Lengths run from 1 to 250: call 0 has 1 sample, call 1 has 38 and call 7 has 10. The
        // first 250 calls use each length once, 31375 samples in all, which leaves enough signal
        // to reach the change at call 360.
        const int len = std::min(1 + (call * 37) % 250, n - i);
        float* a[2] = {l.data() + i, r.data() + i};
        float* b[2] = {l2.data() + i, r2.data() + i};
        satProcess(core.get(), a, 2, len);
        const double meter = plain.process(core->params, b, 2, len);
        for (int k = i; k < i + len; ++k)
            worst = std::fmax(worst, std::fmax(std::fabs(l[k] - l2[k]), std::fabs(r[k] - r2[k])));
        worstMeter = std::fmax(worstMeter, std::fabs(core->params[ZBP_METER_SAT] - meter));
        i += len;
    }
    EXPECT_LT(worst, 2e-6);
    EXPECT_LT(worstMeter, 1e-3);
    std::printf("largest difference to the plain algorithm: %.3g (samples), %.3g (meter)\n", worst,
                worstMeter);
}
