// Bass compressor: all-pass crossover, static curve and knee, attack and release, make-up,
// the crossover frequency, the meter parameter and the read-out.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "signal_util.h"

namespace {

CorePtr bareCore(double rate, int channels, bool oversample, int maxFrames = 512) {
    CorePtr p = makeCore(rate, maxFrames, channels, true);
    zbc_set_param(p.get(), ZBP_OVERSAMPLING, oversample ? 1.0f : 0.0f);
    zbc_prepare(p.get(), rate, maxFrames, channels);
    return p;
}

struct Comp {
    float freq = 60, threshold = -16, ratio = 3, attack = 1, release = 20, makeup = 0, autoMakeup = 0;
};

void setComp(ZbcInstance* inst, const Comp& c) {
    zbc_set_param(inst, ZBP_BCOMP_ON, 1.0f);
    zbc_set_param(inst, ZBP_BCOMP_FREQ, c.freq);
    zbc_set_param(inst, ZBP_BCOMP_THRESHOLD, c.threshold);
    zbc_set_param(inst, ZBP_BCOMP_RATIO, c.ratio);
    zbc_set_param(inst, ZBP_BCOMP_ATTACK, c.attack);
    zbc_set_param(inst, ZBP_BCOMP_RELEASE, c.release);
    zbc_set_param(inst, ZBP_BCOMP_MAKEUP, c.makeup);
    zbc_set_param(inst, ZBP_BCOMP_AUTO_MAKEUP, c.autoMakeup);
}

// Calls the stage directly, in blocks, on one or two channels.
void runStage(ZbcInstance* inst, std::vector<float>& l, std::vector<float>* r = nullptr, int block = 256) {
    for (size_t i = 0; i < l.size(); i += block) {
        const int len = int(std::min<size_t>(block, l.size() - i));
        float* ch[2] = {l.data() + i, r ? r->data() + i : nullptr};
        bassCompProcess(inst, ch, r ? 2 : 1, len);
    }
}

std::complex<double> dft(const std::vector<float>& x, double freq, double rate) {
    std::complex<double> s = 0;
    const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * freq / rate);
    std::complex<double> w = 1;
    for (float v : x) {
        s += double(v) * w;
        w *= step;
    }
    return s;
}

double overshootToAmp(const Comp& c, double overshoot) {
    return std::pow(10.0, (c.threshold + overshoot) / 20.0);
}

} // namespace

// Ratio 1 without make-up: the low and high parts add back up to an all-pass. Compared with the
// stage off through the whole chain (so the oversampler and the other stages cancel out), the
// magnitude is flat to 0.01 dB and the phase at the crossover is turned by half a cycle.
TEST(BassCompressor, UnityRatioIsAnAllPass) {
    struct Case {
        double rate;
        bool oversample;
        float freq;
    } cases[] = {{48000, false, 60}, {44100, true, 30}, {96000, false, 150}, {8000, true, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, os " << c.oversample << ", " << c.freq << " Hz");
        // One second holds the whole impulse response, including the saturation's DC blocker.
        const int n = int(c.rate);
        std::vector<float> offL(n, 0.0f), onL;
        offL[100] = 0.5f;
        onL = offL;
        std::vector<float> offR = offL, onR = offL;
        CorePtr off = bareCore(c.rate, 2, c.oversample), on = bareCore(c.rate, 2, c.oversample);
        Comp cfg;
        cfg.freq = c.freq;
        cfg.ratio = 1;
        cfg.threshold = -40;
        setComp(on.get(), cfg);
        runCore(off.get(), offL, offR, 256);
        runCore(on.get(), onL, onR, 256);

        double worst = 0;
        for (int i = 0; i <= 60; ++i) {
            const double f = 10.0 * std::pow(std::fmin(16000.0, 0.4 * c.rate) / 10.0, i / 60.0);
            const double d = db(std::abs(dft(onL, f, c.rate))) - db(std::abs(dft(offL, f, c.rate)));
            worst = std::fmax(worst, std::fabs(d));
        }
        EXPECT_LT(worst, 0.01);
        const double phase = std::arg(dft(onL, c.freq, c.rate) / dft(offL, c.freq, c.rate));
        EXPECT_NEAR(std::fabs(phase), M_PI, 0.02);
        EXPECT_EQ(0, std::memcmp(onL.data(), onR.data(), n * sizeof(float)));
        EXPECT_EQ(on->params[ZBP_METER_BCOMP], 0.0f);
    }
}

// A constant bass level (DC passes the low-passes whole) settles on the static curve: above the
// knee the slope is -(1 - 1/ratio), inside the 6 dB knee a parabola, below it nothing. The gain
// applied to the signal and the meter agree; the meter stops at -30 dB.
TEST(BassCompressor, StaticCurveWithSoftKnee) {
    struct Case {
        float ratio, threshold;
        double overshoot, expectDb;
    } cases[] = {
        {3, -16, -5, 0.0},
        {3, -16, -2, -2.0 / 3.0 * 1.0 / 12.0},
        {3, -16, 0, -2.0 / 3.0 * 9.0 / 12.0},
        {3, -16, 2, -2.0 / 3.0 * 25.0 / 12.0}, // about -1.39
        {3, -16, 3, -2.0},
        {3, -16, 10, -20.0 / 3.0}, // about -6.7
        {3, -30, 10, -20.0 / 3.0},
        {20, -16, 10, -9.5},
        {1, -16, 10, 0.0},
        {20, -40, 40, -38.0},
    };
    const double rate = 48000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "ratio " << c.ratio << ", threshold " << c.threshold << ", over " << c.overshoot);
        CorePtr inst = bareCore(rate, 1, false);
        Comp cfg;
        cfg.ratio = c.ratio;
        cfg.threshold = c.threshold;
        setComp(inst.get(), cfg);
        const double amp = overshootToAmp(cfg, c.overshoot);
        std::vector<float> x(static_cast<size_t>(rate), static_cast<float>(amp));
        runStage(inst.get(), x);
        EXPECT_NEAR(db(x.back() / amp), c.expectDb, 0.01);
        EXPECT_NEAR(inst->params[ZBP_METER_BCOMP], std::fmax(c.expectDb, -30.0), 0.01);
        EXPECT_LE(inst->params[ZBP_METER_BCOMP], 0.0f);
    }
}

// Attack and release: a step into compression reaches half of its reduction after about
// ln 2 x attack (plus the few ms the crossover's low-passes need to rise); a step back below the
// knee recovers half after about ln 2 x release (plus the time the 30 ms envelope release needs
// to bring the level down).
TEST(BassCompressor, AttackAndReleaseTimes) {
    const double rate = 48000;
    struct Case {
        float attack, release;
    } cases[] = {{10, 200}, {60, 800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "attack " << c.attack << ", release " << c.release);
        CorePtr inst = bareCore(rate, 1, false);
        Comp cfg;
        cfg.freq = 150;
        cfg.attack = c.attack;
        cfg.release = c.release;
        setComp(inst.get(), cfg);
        // Reads the meter after every 0.5 ms and returns the time at which it first crosses -5 dB.
        auto crossing = [&](double overshoot, double seconds, bool falling) {
            const int block = 24;
            std::vector<float> x(block, float(overshootToAmp(cfg, overshoot)));
            const int calls = int(seconds * rate / block);
            double t = -1;
            for (int i = 0; i < calls; ++i) {
                std::vector<float> y = x;
                runStage(inst.get(), y, nullptr, block);
                const float m = inst->params[ZBP_METER_BCOMP];
                if (t < 0 && (falling ? m <= -5.0f : m > -5.0f)) t = (i + 1) * block / rate;
            }
            return t;
        };
        EXPECT_LT(crossing(-10, 0.5, true), 0); // below the knee: no reduction at all
        const double tAttack = crossing(15, 1.0 + c.release / 200.0, true);
        EXPECT_NEAR(inst->params[ZBP_METER_BCOMP], -10.0, 0.01);
        const double tRelease = crossing(-10, 8.0 * c.release / 1000, false);
        const double ln2 = std::log(2.0);
        EXPECT_GE(tAttack, ln2 * c.attack / 1000 - 0.001);
        EXPECT_LE(tAttack, ln2 * c.attack / 1000 + 0.004);
        EXPECT_GE(tRelease, ln2 * c.release / 1000);
        EXPECT_LE(tRelease, ln2 * c.release / 1000 + 0.07);
        EXPECT_NEAR(inst->params[ZBP_METER_BCOMP], 0.0, 0.01);
    }
}

// Make-up acts on the low band only: a constant bass (DC) with a 3 kHz tone above the crossover.
// Automatic make-up follows the 1.5 s average of the reduction (about 86 % after 3 s) and never
// adds more than 18 dB; manual make-up adds on top.
TEST(BassCompressor, MakeupLiftsOnlyTheLowBand) {
    const double rate = 16000, tone = 3000;
    struct Case {
        float ratio, threshold, makeup, autoMakeup;
        double overshoot, staticDb, seconds;
    } cases[] = {
        {3, -16, 0, 0, 10, -20.0 / 3.0, 2},  {3, -16, 6, 0, 10, -20.0 / 3.0, 2},
        {3, -16, 0, 1, 10, -20.0 / 3.0, 3},  {3, -16, 0, 1, 10, -20.0 / 3.0, 10},
        {3, -16, 6, 1, 10, -20.0 / 3.0, 10}, {20, -40, 0, 1, 30, -28.5, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << ", make-up " << c.makeup << ", auto "
                                        << c.autoMakeup << ", " << c.seconds << " s");
        CorePtr inst = bareCore(rate, 2, false);
        Comp cfg;
        cfg.ratio = c.ratio;
        cfg.threshold = c.threshold;
        cfg.makeup = c.makeup;
        cfg.autoMakeup = c.autoMakeup;
        setComp(inst.get(), cfg);
        const double amp = overshootToAmp(cfg, c.overshoot);
        const int n = int(c.seconds * rate);
        std::vector<float> l = sine(tone, rate, n, 0.25);
        for (float& v : l)
            v += float(amp);
        std::vector<float> r = l;
        runStage(inst.get(), l, &r);

        // Measured over the last 0.1 s (300 whole periods of the tone), centred 50 ms before the end.
        const int span = int(0.1 * rate);
        const double avg = c.staticDb * (1.0 - std::exp(-(c.seconds - 0.05) / 1.5));
        const double expectDb = c.staticDb + c.makeup + (c.autoMakeup > 0 ? std::fmin(-avg, 18.0) : 0.0);
        const float* tail = l.data() + n - span;
        double mean = 0;
        for (int i = 0; i < span; ++i)
            mean += tail[i];
        mean /= span;
        EXPECT_NEAR(db(mean / amp), expectDb, 0.01);
        EXPECT_NEAR(db(toneAmplitude(tail, span, tone, rate) / 0.25), 0.0, 0.01);
        EXPECT_EQ(0, std::memcmp(l.data(), r.data(), n * sizeof(float)));
    }
}

// The crossover follows parameter 22 while running: a 100 Hz tone is compressed hard with the
// band below 150 Hz and left alone with the band below 30 Hz.
TEST(BassCompressor, CrossoverFollowsItsFrequency) {
    const double rate = 48000;
    CorePtr inst = bareCore(rate, 2, false);
    Comp cfg;
    cfg.ratio = 20;
    cfg.threshold = -40;
    setComp(inst.get(), cfg);
    struct Case {
        float freq;
        double lo, hi;
    } cases[] = {{150, -40, -10}, {30, -0.05, 0.05}, {150, -40, -10}, {60, -3, -0.3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.freq << " Hz");
        zbc_set_param(inst.get(), ZBP_BCOMP_FREQ, c.freq);
        const int n = int(0.5 * rate), span = int(0.2 * rate);
        std::vector<float> l = sine(100.0, rate, n, 0.3), r = l;
        runStage(inst.get(), l, &r);
        const double g = db(toneAmplitude(l.data() + n - span, span, 100.0, rate) / 0.3);
        EXPECT_GT(g, c.lo);
        EXPECT_LT(g, c.hi);
    }
}

// Parameter 35 and bcGrDb through the chain: the meter stays within -30 ... 0 and finite at
// every call even at ratio 20 on a loud bass, bcGrDb holds the real reduction and relaxes at
// 24 dB/s, and switching the stage off zeroes both at the next call.
TEST(BassCompressor, MeterAndReadOut) {
    const double rate = 48000;
    CorePtr inst = bareCore(rate, 2, false);
    EXPECT_EQ(inst->params[ZBP_METER_BCOMP], 0.0f);
    Comp cfg;
    cfg.ratio = 20;
    cfg.threshold = -40;
    setComp(inst.get(), cfg);
    const int block = 480;
    auto feed = [&](std::vector<float> x) {
        for (size_t i = 0; i < x.size(); i += block) {
            std::vector<float> l(x.begin() + i, x.begin() + i + block), r = l;
            runCore(inst.get(), l, r, block);
            const float m = inst->params[ZBP_METER_BCOMP], v = inst->viz.bcGrDb;
            ASSERT_TRUE(std::isfinite(m) && std::isfinite(v));
            ASSERT_GE(m, -30.0f);
            ASSERT_LE(m, 0.0f);
            ASSERT_LE(v, 0.0f);
        }
    };
    feed(sine(40.0, rate, int(rate), 0.9));
    EXPECT_EQ(inst->params[ZBP_METER_BCOMP], -30.0f);
    const float held = inst->viz.bcGrDb;
    EXPECT_LT(held, -35.0f); // the read-out keeps the real depth

    // While the reduction itself recovers, the read-out cannot rise faster than 24 dB/s; once the
    // reduction is gone it rises at exactly that pace.
    feed(std::vector<float>(int(0.25 * rate), 0.0f));
    const float relaxing = inst->viz.bcGrDb;
    EXPECT_LE(relaxing, held + 6.0f + 0.01f);
    EXPECT_GT(inst->params[ZBP_METER_BCOMP], -1.0f);
    feed(std::vector<float>(int(0.25 * rate), 0.0f));
    EXPECT_NEAR(inst->viz.bcGrDb, relaxing + 6.0f, 0.01);

    feed(sine(40.0, rate, int(0.5 * rate), 0.9));
    EXPECT_LT(inst->viz.bcGrDb, -30.0f);
    zbc_set_param(inst.get(), ZBP_BCOMP_ON, 0.0f);
    // Off once the switch's 10 ms crossfade is over.
    feed(sine(40.0, rate, (int(0.01 * rate) / block + 1) * block, 0.9));
    EXPECT_EQ(inst->params[ZBP_METER_BCOMP], 0.0f);
    EXPECT_EQ(inst->viz.bcGrDb, 0.0f);
}

// Off means off: the signal passes bit for bit and none of the stage's state moves.
TEST(BassCompressor, OffLeavesSignalAndStateAlone) {
    const double rate = 48000;
    CorePtr inst = bareCore(rate, 2, false);
    Comp cfg;
    cfg.makeup = 4;
    cfg.autoMakeup = 1;
    setComp(inst.get(), cfg);
    std::vector<float> l = sine(50.0, rate, 9600, 0.7), r = noise(9600, 0.5);
    runStage(inst.get(), l, &r);
    ASSERT_LT(inst->bassComp.gainDb, -1.0);

    std::vector<unsigned char> before(sizeof(BassComp));
    std::memcpy(before.data(), &inst->bassComp, sizeof(BassComp));
    zbc_set_param(inst.get(), ZBP_BCOMP_ON, 0.0f);
    zbc_set_param(inst.get(), ZBP_BCOMP_FREQ, 120.0f);
    std::vector<float> a = sine(35.0, rate, 4800, 0.9), b = noise(4800, 0.9, 3), a0 = a, b0 = b;
    runStage(inst.get(), a, &b);
    EXPECT_EQ(0, std::memcmp(a.data(), a0.data(), a.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(b.data(), b0.data(), b.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(before.data(), &inst->bassComp, sizeof(BassComp)));
    EXPECT_EQ(inst->params[ZBP_METER_BCOMP], 0.0f);
}
