// Bass harmonics: neutral settings, the harmonic blend, the original-bass shelf, channel handling,
// the level read-out and extreme rates.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "signal_util.h"

namespace {

// Magnitudes of the Butterworth sections as the trapezoidal filter realises them (bilinear
// transform with the cut-off prewarped and limited to 0.49 of the rate).
double warp(double f, double fc, double rate) {
    return std::tan(M_PI * f / rate) / std::tan(M_PI * std::fmin(fc, 0.49 * rate) / rate);
}
double lowpassMag(double f, double fc, double rate) {
    const double w = warp(f, fc, rate);
    return 1.0 / std::sqrt(1.0 + w * w * w * w);
}
double highpassMag(double f, double fc, double rate) {
    const double w = warp(f, fc, rate);
    return w * w / std::sqrt(1.0 + w * w * w * w);
}
// Low shelf (s^2 + k A s + A^2) / (s^2 + k s + 1), its frequency scaled by sqrt(A).
double lowShelfDb(double f, double fc, double gainDb, double rate) {
    const double A = std::pow(10.0, gainDb / 40.0), k = std::sqrt(2.0);
    const std::complex<double> s(0.0, warp(f, fc, rate) * std::sqrt(A));
    return 20.0 * std::log10(std::abs((s * s + k * A * s + A * A) / (s * s + k * s + 1.0)));
}

// A bare instance (every stage off) with oversampling as asked, prepared.
CorePtr bareCore(double rate, int channels, bool oversample, int maxFrames = 512) {
    CorePtr p = makeCore(rate, maxFrames, channels, true);
    zbc_set_param(p.get(), ZBP_OVERSAMPLING, oversample ? 1.0f : 0.0f);
    zbc_prepare(p.get(), rate, maxFrames, channels);
    return p;
}

void setBass(ZbcInstance* inst, float freq, float amount, float character, float original) {
    zbc_set_param(inst, ZBP_BASS_ON, 1.0f);
    zbc_set_param(inst, ZBP_BASS_FREQ, freq);
    zbc_set_param(inst, ZBP_BASS_AMOUNT, amount);
    zbc_set_param(inst, ZBP_BASS_CHARACTER, character);
    zbc_set_param(inst, ZBP_BASS_ORIGINAL, original);
}

// Calls the stage directly, in blocks, on one or two channels.
void runStage(ZbcInstance* inst, std::vector<float>& l, std::vector<float>* r = nullptr, int block = 256) {
    for (size_t i = 0; i < l.size(); i += block) {
        const int len = int(std::min<size_t>(block, l.size() - i));
        float* ch[2] = {l.data() + i, r ? r->data() + i : nullptr};
        bassHarmProcess(inst, ch, r ? 2 : 1, len);
    }
}

double toneDb(const std::vector<float>& x, int from, double freq, double rate) {
    return db(toneAmplitude(x.data() + from, int(x.size()) - from, freq, rate));
}

} // namespace

// Amount 0 with the shelf at 0 dB must leave the chain's output untouched, bit for bit, even
// across a frequency change, in mono, stereo and with oversampling.
TEST(BassHarmonics, NeutralSettingsMatchTheStageOffBitForBit) {
    struct Case {
        double rate;
        int channels;
        bool oversample;
    } cases[] = {{48000, 2, false}, {44100, 2, true}, {48000, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, os " << c.oversample);
        const int n = int(c.rate);
        std::vector<float> l = sine(40.0, c.rate, n, 0.5), r = noise(n, 0.3, 7);
        for (int i = 0; i < n; ++i)
            l[i] += 0.2f * r[i];
        std::vector<float> lOff = l, rOff = r, lOn = l, rOn = r;

        CorePtr off = bareCore(c.rate, c.channels, c.oversample);
        CorePtr on = bareCore(c.rate, c.channels, c.oversample);
        setBass(on.get(), 60.0f, 0.0f, 100.0f, 0.0f);
        const int half = n / 2;
        auto run = [&](ZbcInstance* inst, std::vector<float>& a, std::vector<float>& b, int from, int to) {
            std::vector<float> pa(a.begin() + from, a.begin() + to), pb(b.begin() + from, b.begin() + to);
            if (c.channels == 2) {
                runCore(inst, pa, pb, 300);
            } else {
                runCoreMono(inst, pa, 300);
            }
            std::copy(pa.begin(), pa.end(), a.begin() + from);
            std::copy(pb.begin(), pb.end(), b.begin() + from);
        };
        run(off.get(), lOff, rOff, 0, half);
        run(on.get(), lOn, rOn, 0, half);
        zbc_set_param(on.get(), ZBP_BASS_FREQ, 140.0f);
        run(off.get(), lOff, rOff, half, n);
        run(on.get(), lOn, rOn, half, n);

        EXPECT_EQ(0, std::memcmp(lOff.data(), lOn.data(), n * sizeof(float)));
        if (c.channels == 2) {
            EXPECT_EQ(0, std::memcmp(rOff.data(), rOn.data(), n * sizeof(float)));
        }
        EXPECT_GT(on->bassHarm.env, 0.01); // the stage did run
    }
}

// A 40 Hz sine through the shaper: "Bass Charakter" blends the 2nd harmonic (0 %) into the 3rd
// (100 %), each at the band's peak level filtered by the high-passes and the top low-pass.
// One instance walks through the rows so every frequency change redesigns the running filters.
TEST(BassHarmonics, CharacterBlendsSecondIntoThirdHarmonic) {
    const double rate = 48000, fin = 40;
    struct Case {
        float freq, character;
        double amp;
    } cases[] = {{80, 0, 0.5},    {80, 50, 0.5},  {80, 100, 0.5}, {80, 100, 0.05},
                 {150, 100, 0.5}, {50, 100, 0.5}, {50, 0, 0.5}};
    CorePtr inst = bareCore(rate, 1, false);
    const int settle = int(0.5 * rate), n = settle + int(0.5 * rate);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "f " << c.freq << ", character " << c.character << ", amp " << c.amp);
        setBass(inst.get(), c.freq, 100.0f, c.character, 0.0f);
        std::vector<float> x = sine(fin, rate, n, c.amp);
        runStage(inst.get(), x);

        const double band = c.amp * std::pow(lowpassMag(fin, c.freq, rate), 2);
        const double ch = c.character / 100.0;
        auto expected = [&](double f, double share) {
            return db(band * share * std::pow(highpassMag(f, c.freq, rate), 2) *
                      lowpassMag(f, 5.0 * c.freq, rate));
        };
        const double second = toneDb(x, settle, 2 * fin, rate), third = toneDb(x, settle, 3 * fin, rate);
        const double inDb = db(c.amp);
        if (ch < 1.0)
            EXPECT_NEAR(second, expected(2 * fin, 1.0 - ch), 0.05);
        else
            EXPECT_LT(second - inDb, -40.0);
        if (ch > 0.0)
            EXPECT_NEAR(third, expected(3 * fin, ch), 0.05);
        else
            EXPECT_LT(third - inDb, -40.0);
        // The fundamental passes as it came in.
        EXPECT_NEAR(toneDb(x, settle, fin, rate), inDb, 0.01);
    }
}

// "Bass Original" is a low shelf at the bass frequency on every channel; 1 kHz stays put.
TEST(BassHarmonics, OriginalShelfSetsTheUnprocessedBass) {
    const double rate = 48000;
    struct Case {
        float freq, originalDb;
    } cases[] = {{80, -12}, {80, 6}, {40, -12}, {150, -6}};
    for (const Case& c : cases) {
        for (double f : {20.0, 1000.0}) {
            SCOPED_TRACE(testing::Message()
                         << "f " << c.freq << ", original " << c.originalDb << ", tone " << f);
            CorePtr inst = bareCore(rate, 2, false);
            setBass(inst.get(), c.freq, 0.0f, 40.0f, c.originalDb);
            const int settle = int(0.25 * rate), n = settle + int(rate);
            std::vector<float> l = sine(f, rate, n, 0.25), r = l;
            runStage(inst.get(), l, &r);
            const double gl = toneDb(l, settle, f, rate) - db(0.25),
                         gr = toneDb(r, settle, f, rate) - db(0.25);
            EXPECT_NEAR(gl, lowShelfDb(f, c.freq, c.originalDb, rate), 0.02);
            EXPECT_NEAR(gr, gl, 1e-6);
            if (f == 1000.0) {
                EXPECT_NEAR(gl, 0.0, 0.05);
            } else if (c.freq == 80) {
                EXPECT_NEAR(gl, c.originalDb, 0.5);
            }
        }
    }
}

// Mono adds H to its one channel; stereo adds the same H to both, from the mean of the channels.
TEST(BassHarmonics, MonoAndStereoGetTheSameHarmonics) {
    const double rate = 48000;
    const int n = int(0.5 * rate);
    std::vector<float> bass = sine(45.0, rate, n, 0.4), side = sine(1000.0, rate, n, 0.2);

    CorePtr mono = bareCore(rate, 1, false), stereo = bareCore(rate, 2, false);
    for (ZbcInstance* inst : {mono.get(), stereo.get()})
        setBass(inst, 90.0f, 70.0f, 30.0f, 0.0f);
    std::vector<float> m = bass, l = bass, r = bass;
    runStage(mono.get(), m);
    runStage(stereo.get(), l, &r);
    EXPECT_EQ(0, std::memcmp(m.data(), l.data(), n * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(m.data(), r.data(), n * sizeof(float)));

    // Opposite side signals cancel in the mid, so both channels receive the harmonics of the bass.
    CorePtr st2 = bareCore(rate, 2, false);
    setBass(st2.get(), 90.0f, 70.0f, 30.0f, 0.0f);
    std::vector<float> l2(n), r2(n);
    for (int i = 0; i < n; ++i) {
        l2[i] = bass[i] + side[i];
        r2[i] = bass[i] - side[i];
    }
    std::vector<float> l2in = l2, r2in = r2;
    runStage(st2.get(), l2, &r2);
    double worst = 0;
    for (int i = 0; i < n; ++i) {
        const double hl = double(l2[i]) - l2in[i], hr = double(r2[i]) - r2in[i];
        worst = std::fmax(worst, std::fabs(hl - hr));
        ASSERT_NEAR(hl, double(m[i]) - bass[i], 1e-6) << i;
    }
    EXPECT_LT(worst, 1e-6);
}

// bassHarmDb shows the peak of the added harmonics, falls at 24 dB/s after the bass stops and
// reads -120 with the stage off; silence decays the output to nothing.
TEST(BassHarmonics, LevelReadOutAndSilence) {
    const double rate = 48000;
    CorePtr inst = bareCore(rate, 1, false);
    EXPECT_EQ(inst->viz.bassHarmDb, -120.0f);
    setBass(inst.get(), 80.0f, 50.0f, 100.0f, 0.0f);
    const int n = int(rate);
    std::vector<float> x = sine(40.0, rate, n, 0.5), in = x;
    runStage(inst.get(), x, nullptr, 480);
    // The shelf is flat, so output minus input is the harmonics alone.
    double peak = 0;
    for (int i = n / 2; i < n; ++i)
        peak = std::fmax(peak, std::fabs(double(x[i]) - in[i]));
    EXPECT_NEAR(inst->viz.bassHarmDb, db(peak), 0.05);
    const float held = inst->viz.bassHarmDb;

    // The harmonics die out within a few ms, after which the read-out falls 12 dB in 0.5 s.
    std::vector<float> quiet(int(0.5 * rate), 0.0f);
    runStage(inst.get(), quiet, nullptr, 480);
    EXPECT_NEAR(inst->viz.bassHarmDb, held - 12.0f, 0.3);
    EXPECT_LE(inst->viz.bassHarmDb, held - 11.5f);
    std::vector<float> tail(int(0.2 * rate), 0.0f);
    runStage(inst.get(), tail, nullptr, 480);
    double rest = 0;
    for (float v : tail)
        rest = std::fmax(rest, std::fabs(v));
    EXPECT_LT(rest, 1e-20);
    EXPECT_LT(inst->bassHarm.env, 1e-6);

    zbc_set_param(inst.get(), ZBP_BASS_ON, 0.0f);
    std::fill(quiet.begin(), quiet.end(), 0.0f);
    runStage(inst.get(), quiet, nullptr, 480);
    EXPECT_EQ(inst->viz.bassHarmDb, -120.0f);
}

// Off means off: the signal passes bit for bit and none of the stage's state moves.
TEST(BassHarmonics, OffLeavesSignalAndStateAlone) {
    const double rate = 48000;
    CorePtr inst = bareCore(rate, 2, false);
    setBass(inst.get(), 80.0f, 60.0f, 50.0f, -6.0f);
    std::vector<float> l = sine(50.0, rate, 4800, 0.7), r = noise(4800, 0.5);
    runStage(inst.get(), l, &r);

    std::vector<unsigned char> before(sizeof(BassHarm));
    std::memcpy(before.data(), &inst->bassHarm, sizeof(BassHarm));
    zbc_set_param(inst.get(), ZBP_BASS_ON, 0.0f);
    zbc_set_param(inst.get(), ZBP_BASS_FREQ, 120.0f);
    std::vector<float> a = sine(35.0, rate, 4800, 0.9), b = noise(4800, 0.9, 3), a0 = a, b0 = b;
    runStage(inst.get(), a, &b);
    EXPECT_EQ(0, std::memcmp(a.data(), a0.data(), a.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(b.data(), b0.data(), b.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(before.data(), &inst->bassHarm, sizeof(BassHarm)));
}

// Very high and very low rates: the 20 ms window caps at 4095 samples at 384 kHz, the top
// low-pass sits at 750 Hz at 8 kHz; the output stays finite and the harmonics stay where they
// belong.
TEST(BassHarmonics, ExtremeRatesRunClean) {
    struct Case {
        double rate;
        bool oversample;
        float freq;
    } cases[] = {{384000, true, 80}, {8000, true, 150}, {8000, false, 150}, {192000, false, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, os " << c.oversample << ", f " << c.freq);
        CorePtr inst = bareCore(c.rate, 2, c.oversample, 1024);
        setBass(inst.get(), c.freq, 100.0f, 100.0f, 0.0f);
        const int n = int(0.6 * c.rate), settle = int(0.3 * c.rate);
        const double fin = c.freq / 2;
        std::vector<float> l = sine(fin, c.rate, n, 0.5), r = l;
        runCore(inst.get(), l, r, 1024);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
        const double pr = inst->procRate;
        const double expect =
            db(0.5 * std::pow(lowpassMag(fin, c.freq, pr), 2) *
               std::pow(highpassMag(3 * fin, c.freq, pr), 2) * lowpassMag(3 * fin, 5 * c.freq, pr));
        EXPECT_NEAR(toneDb(l, settle, 3 * fin, c.rate), expect, 0.1);
        EXPECT_TRUE(std::isfinite(inst->viz.bassHarmDb));
    }
}
