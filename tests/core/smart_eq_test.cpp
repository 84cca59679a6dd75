// Smart EQ: band layout, measurement, recover and tame, the limits, switching, Boom and Brighten.
// The stage is driven on its own (eqProcess at the processing rate) so that the figures are its
// own; the other stages are switched off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "filter_response.h"
#include "signal_util.h"

namespace {

constexpr double kFs = 48000.0;

// One instance with only the smart EQ on, oversampling off (so procRate is the rate).
struct EqRig {
    CorePtr core;
    explicit EqRig(double rate = kFs, int channels = 2, bool oversample = false) : core(zbc_create()) {
        stagesOff(core.get());
        set(ZBP_EQ_ON, 1);
        set(ZBP_OVERSAMPLING, oversample ? 1.0f : 0.0f);
        zbc_prepare(core.get(), rate, 4096, channels);
    }
    void set(unsigned id, float v) { zbc_set_param(core.get(), id, v); }
    ZbcInstance* inst() const { return core.get(); }
    const SmartEq& eq() const { return core->eq; }
    const ZbcViz& viz() const { return core->viz; }
    float param(unsigned id) const { return core->params[id]; }

    // The stage over a whole signal, in calls of `call` samples; `each` runs after every call.
    template <class Each> void run(std::vector<float>& l, std::vector<float>* r, int call, Each each) {
        for (size_t i = 0; i < l.size(); i += call) {
            const int n = int(std::min<size_t>(call, l.size() - i));
            float* ch[2] = {l.data() + i, r ? r->data() + i : nullptr};
            eqProcess(core.get(), ch, r ? 2 : 1, n);
            each();
        }
    }
    void run(std::vector<float>& l, std::vector<float>* r = nullptr, int call = 512) {
        run(l, r, call, [] {});
    }
    void runStereo(std::vector<float> x, int call = 512) {
        std::vector<float> y = x;
        run(x, &y, call);
    }
};

int nearestBand(const SmartEq& e, double hz) {
    int best = 0;
    for (int j = 1; j < kBands; ++j)
        if (std::fabs(std::log(e.fc[j] / hz)) < std::fabs(std::log(e.fc[best] / hz))) best = j;
    return best;
}

std::vector<float> add(std::vector<float> a, const std::vector<float>& b) {
    for (size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

// x with a notch (x minus its band-pass) at `hz`.
std::vector<float> notched(std::vector<float> x, double hz, double q, double fs = kFs) {
    Svf f;
    svfDesign(f, SVF_BANDPASS, hz, 1.0 / q, 0, fs);
    f.m0 = 1.0;
    f.m1 = -f.m1;
    for (float& s : x)
        s = float(svfTick(f, s));
    return x;
}

double toneGainDb(const std::vector<float>& in, const std::vector<float>& out, double hz, int from,
                  double fs = kFs) {
    const int n = int(in.size()) - from;
    return db(toneAmplitude(out.data() + from, n, hz, fs) / toneAmplitude(in.data() + from, n, hz, fs));
}

TEST(SmartEqLayout, CentresAndQsFollowTheErbScale) {
    EqRig rig;
    const SmartEq& e = rig.eq();
    struct {
        int band;
        double hz, hzTol, q;
    } const want[] = {{0, 25.0, 1e-9, 0.83},
                      {8, 207.9, 0.05, 3.15},
                      {32, 1996.45, 0.01, 5.95},
                      {56, 11108.6, 0.05, 6.55},
                      {63, 18000.0, 1e-8, 6.55}};
    for (const auto& w : want) {
        EXPECT_NEAR(e.fc[w.band], w.hz, w.hzTol) << "band " << w.band;
        EXPECT_FLOAT_EQ(rig.viz().fc[w.band], float(e.fc[w.band]));
        EXPECT_FLOAT_EQ(rig.viz().q[w.band], float(e.q[w.band]));
    }
    EXPECT_NEAR(e.q[0], 0.83, 0.005);
    EXPECT_NEAR(e.q[8], 3.15, 0.005);
    EXPECT_NEAR(e.q[32], 5.95, 0.005);
    EXPECT_NEAR(e.q[63], 6.55, 0.005);
    for (int j = 1; j < kBands; ++j) {
        // Evenly spaced ERB numbers: equal steps of 39.7229 / 63.
        const double step = 21.4 * std::log10((0.00437 * e.fc[j] + 1) / (0.00437 * e.fc[j - 1] + 1));
        EXPECT_NEAR(step, 39.72291250425293 / 63.0, 1e-9);
    }
}

TEST(SmartEqLayout, BandsInUseFollowTheProcessingRate) {
    struct {
        double rate;
        bool oversample;
        int inUse;
    } const cases[] = {
        {8000, false, 40}, {22050, false, 55}, {44100, false, 64}, {8000, true, 50}, {96000, true, 64}};
    for (const auto& c : cases) {
        EqRig rig(c.rate, 2, c.oversample);
        const double procRate = rig.inst()->procRate;
        rig.runStereo(noise(int(0.2 * procRate), 0.3, 3));
        int measured = 0;
        for (int j = 0; j < kBands; ++j) {
            const float level = rig.viz().bandDb[j];
            if (rig.eq().fc[j] < 0.45 * procRate) {
                EXPECT_GT(level, -60.0f) << c.rate << " Hz band " << j;
                ++measured;
            } else {
                EXPECT_EQ(level, -120.0f) << c.rate << " Hz band " << j;
            }
        }
        EXPECT_EQ(measured, c.inUse) << c.rate << " Hz";
    }
}

TEST(SmartEqMeasure, BandLevelIsUnityPeakPowerWithA15msSmoother) {
    EqRig rig;
    rig.set(ZBP_EQ_ON, 0);
    const int j = 32;
    const double hz = rig.eq().fc[j], a = 0.25;
    std::vector<float> x = sine(hz, kFs, int(0.5 * kFs), a);
    rig.run(x, nullptr, 480);
    // A sine at the centre of a unity-peak band-pass: power a^2 / 2.
    EXPECT_NEAR(rig.viz().bandDb[j], db(a) - 3.0103, 0.02);

    // Once the filter has rung out, the power falls by e^-1 per 15 ms: 8.69 dB per 30 ms.
    std::vector<float> quiet(480, 0.0f);
    rig.run(quiet, nullptr, 480);
    const float at10ms = rig.viz().bandDb[j];
    std::vector<float> more(1440, 0.0f);
    rig.run(more, nullptr, 480);
    EXPECT_NEAR(at10ms - rig.viz().bandDb[j], 10.0 * std::log10(std::exp(2.0)), 0.02);
}

// The control-block update written out plainly, band by band, as a second path for the
// stage's vectorised one: from band powers p and amounts rec/tame to new amounts and gains.
struct BlockRef {
    double rec[kBands], tame[kBands], gain[kBands], meter;
};
struct BranchCount {
    int phiInside = 0, phiLow = 0, phiHigh = 0, belowFloor = 0;
    bool judged = false; // loud enough to judge (else everything holds)
};

BlockRef referenceUpdate(const SmartEq& e, const ZbcParam* prm, double fs, const double* p,
                         const double* rec0, const double* tame0, BranchCount* count) {
    auto erb = [](double f) { return 21.4 * std::log10(0.00437 * f + 1.0); };
    int nu = 0;
    while (nu < kBands && e.fc[nu] < 0.45 * fs)
        ++nu;
    double w[kBands], nrm[kBands], P[kBands], L[kBands];
    for (int j = 0; j < kBands; ++j) {
        const double f2 = e.fc[j] * e.fc[j];
        const double r = 148693636.0 * f2 * f2 /
                         ((f2 + 424.36) * std::sqrt((f2 + 11599.29) * (f2 + 544496.41)) * (f2 + 148693636.0));
        w[j] = std::pow(10.0, (20.0 * std::log10(r) + 2.0) / 20.0);
        double sum = 0;
        for (int l = 0; l < nu; ++l) {
            const double rho = e.fc[j] / e.fc[l], c = 1.0592537251772889,
                         u = (1 - rho * rho) * (1 - rho * rho);
            sum +=
                10 * std::log10((u + std::pow(rho * c / e.q[l], 2)) / (u + std::pow(rho / (e.q[l] * c), 2)));
        }
        nrm[j] = sum > 0.5 ? 1.0 / sum : 1.0;
        P[j] = p[j] * w[j] + 1e-20;
        L[j] = 10 * std::log10(P[j]);
    }
    BlockRef out;
    double total = 0, Lmax = -1e300;
    for (int j = 0; j < nu; ++j) {
        total += P[j];
        Lmax = std::max(Lmax, L[j]);
    }
    const double R = prm[ZBP_EQ_RECOVER] / 100.0, T = prm[ZBP_EQ_TAME] / 100.0, X = prm[ZBP_EQ_MAX];
    count->judged = total > 1e-7;
    double tr[kBands], tt[kBands];
    for (int j = 0; j < kBands; ++j) {
        double t = 0;
        if (j < nu && e.fc[j] >= prm[ZBP_EQ_LOW_LIMIT] && e.fc[j] <= prm[ZBP_EQ_HIGH_LIMIT]) {
            double mean = 0;
            int cnt = 0;
            for (int i = j - 6; i <= j + 6; ++i)
                if (i >= 0 && i < nu) mean += L[i], ++cnt;
            mean /= cnt;
            const double d = L[j] - mean + 0.06 * prm[ZBP_EQ_BIAS];
            if (d > 0) {
                t = 2 * (-0.8 * T) * d;
            } else if (L[j] < Lmax - 45) {
                ++count->belowFloor;
            } else {
                double M = 0;
                for (int m = 0; m < nu; ++m) {
                    if (m == j) continue;
                    const double dist = erb(e.fc[m]) - erb(e.fc[j]), sigma = dist >= 0 ? 18 : -8;
                    M += 0.5 * std::pow(10.0, -(sigma * dist + 6) / 10) * P[m];
                }
                const double raw = (10 * std::log10(M + 1e-20) - L[j]) * 0.0625 + 0.8;
                const double phi = std::clamp(raw, 0.6, 1.0);
                (raw <= 0.6 ? count->phiLow : raw >= 1.0 ? count->phiHigh : count->phiInside)++;
                t = 2 * (-d) * R * phi;
            }
            t = std::clamp(t, -X, X);
        }
        tr[j] = std::max(t, 0.0);
        tt[j] = std::min(t, 0.0);
    }
    const double beta = 1 - std::exp(-32 / (0.03 * fs)), kern[5] = {0.1, 0.2, 0.4, 0.2, 0.1};
    out.meter = 0;
    for (int j = 0; j < kBands; ++j) {
        double sr = 0, st = 0;
        for (int o = -2; o <= 2; ++o) {
            const int i = std::clamp(j + o, 0, kBands - 1);
            sr += kern[o + 2] * tr[i];
            st += kern[o + 2] * tt[i];
        }
        if (total > 1e-7) {
            out.rec[j] = rec0[j] + (sr - rec0[j]) * beta;
            out.tame[j] = tame0[j] + (st - tame0[j]) * beta;
        } else {
            out.rec[j] = rec0[j];
            out.tame[j] = tame0[j];
        }
        out.gain[j] = nrm[j] * (out.rec[j] + out.tame[j]);
        if (j < nu) out.meter += std::fabs(out.rec[j] + out.tame[j]) / kBands;
    }
    return out;
}

TEST(SmartEqBehaviour, ControlBlockMatchesAPlainComputation) {
    // Signals: pink noise, a tone, a notch (Q, passes) and an optional steep low-pass. The
    // masking factor hardly leaves its floor on real spectra (a band's detector always hears
    // its neighbours), so some cases then cut one band's measured power by dipDb. Between them
    // the cases reach every branch: tame, recover with the masking factor at its floor, inside
    // its range and at its top, the 45 dB floor, the frequency limits.
    struct Case {
        const char* name;
        double rate;
        float recover, tame, bias, max, lo, hi;
        double toneHz, notchHz, notchQ;
        int notchPasses;
        double lowpassHz, dipDb;
        double quietGain = 0; // then the signal again at this gain, after the loud one
    } const cases[] = {
        {"defaults", 48000, 35, 45, 0, 5, 30, 16000, 1000, 3000, 0.5, 1, 0, 0},
        {"strong, wide limits", 48000, 100, 100, 0, 12, 20, 20000, 150, 700, 3, 2, 0, 0},
        {"bias up, narrow limits", 48000, 60, 20, 80, 3, 200, 4000, 2500, 400, 0.5, 1, 0, 0},
        {"bias down", 48000, 80, 80, -100, 8, 30, 16000, 5000, 90, 2, 2, 0, 0},
        {"steep top", 48000, 70, 30, 0, 10, 20, 20000, 300, 1500, 4, 2, 800, 0},
        {"8 kHz, 40 bands", 8000, 50, 50, 10, 6, 30, 4000, 1000, 2500, 0.5, 1, 0, 0},
        {"one band 12 dB down", 48000, 20, 50, 0, 12, 30, 16000, 400, 5000, 1, 1, 0, 12},
        {"one band 25 dB down", 48000, 20, 50, 0, 12, 30, 16000, 400, 5000, 1, 1, 0, 25},
        {"one band 30 dB up", 48000, 50, 50, 0, 12, 20, 20000, 400, 5000, 1, 1, 900, -30},
        {"just loud enough", 48000, 50, 50, 0, 5, 30, 16000, 1000, 3000, 0.5, 1, 0, 0, 0.004},
        {"too quiet: holds", 48000, 50, 50, 0, 5, 30, 16000, 1000, 3000, 0.5, 1, 0, 0, 0.0005},
    };
    int phiInside = 0, phiLow = 0, phiHigh = 0, belowFloor = 0, held = 0;
    for (const Case& c : cases) {
        EqRig rig(c.rate);
        rig.set(ZBP_EQ_RECOVER, c.recover);
        rig.set(ZBP_EQ_TAME, c.tame);
        rig.set(ZBP_EQ_BIAS, c.bias);
        rig.set(ZBP_EQ_MAX, c.max);
        rig.set(ZBP_EQ_LOW_LIMIT, c.lo);
        rig.set(ZBP_EQ_HIGH_LIMIT, c.hi);
        const int n = int(0.4 * c.rate);
        std::vector<float> x = add(pinkNoise(n, 0.3, 17), sine(c.toneHz, c.rate, n, 0.2));
        for (int pass = 0; pass < c.notchPasses; ++pass)
            x = notched(x, c.notchHz, c.notchQ, c.rate);
        for (int pass = 0; c.lowpassHz > 0 && pass < 4; ++pass) {
            Svf f;
            svfDesign(f, SVF_LOWPASS, c.lowpassHz, 1 / 0.7071, 0, c.rate);
            for (float& v : x)
                v = float(svfTick(f, v));
        }
        std::vector<float> l = x, r = x;
        rig.run(l, &r, 1000);
        if (c.quietGain > 0) {
            for (float& v : x)
                v *= float(c.quietGain);
            l = r = x;
            rig.run(l, &r, 1000);
        }

        // An even band and an odd one (the two lanes of the level computation); a raised band
        // below the low-pass is the loudest of all.
        SmartEq& e = rig.core->eq;
        for (int j : {c.dipDb > 0 ? 20 : 21, 45})
            e.detP[j >> 1][j & 1] *= std::pow(10.0, -c.dipDb / 10);

        // One more sample: its control block starts from the state the signal left.
        double p[kBands], rec[kBands], tame[kBands];
        for (int j = 0; j < kBands; ++j)
            p[j] = e.detP[j >> 1][j & 1];
        std::copy(e.rec, e.rec + kBands, rec);
        std::copy(e.tame, e.tame + kBands, tame);
        BranchCount count;
        const BlockRef want = referenceUpdate(e, rig.inst()->params, c.rate, p, rec, tame, &count);
        phiInside += count.phiInside;
        phiLow += count.phiLow;
        phiHigh += count.phiHigh;
        belowFloor += count.belowFloor;
        std::vector<float> one(1, 0.1f), oneR = one;
        rig.run(one, &oneR, 1);
        double worst = 0;
        for (int j = 0; j < kBands; ++j) {
            worst = std::max(worst, std::fabs(e.rec[j] - want.rec[j]));
            worst = std::max(worst, std::fabs(e.tame[j] - want.tame[j]));
            worst = std::max(worst, std::fabs(e.gain[j] - want.gain[j]));
        }
        EXPECT_LT(worst, 1e-9) << c.name;
        EXPECT_NEAR(rig.param(ZBP_METER_EQ), want.meter, 1e-5) << c.name;
        EXPECT_GT(want.meter, 0.01) << c.name;
        held += !count.judged;

        // The bells of the bands in use are the filter-section bells for those gains, in the
        // form the stage runs them (u = 2 band, output x + h u).
        for (int j = 0; j < e.nUse; ++j) {
            Svf f;
            svfDesign(f, SVF_BELL, e.fc[j], 1 / e.q[j], e.gain[j], c.rate);
            const EqSection& b = e.bell[j];
            EXPECT_NEAR(b.a1x2[0] / (2 * f.a1), 1.0, 1e-13) << c.name << " band " << j;
            EXPECT_NEAR(b.a2x2[1] / (2 * f.a2), 1.0, 1e-13) << c.name << " band " << j;
            EXPECT_NEAR(b.g[0] / (f.a2 / f.a1), 1.0, 1e-13) << c.name << " band " << j;
            EXPECT_NEAR(b.h[1], 0.5 * f.m1, 1e-13) << c.name << " band " << j;
        }
    }
    EXPECT_GT(phiInside, 0);
    EXPECT_GT(phiLow, 0);
    EXPECT_GT(phiHigh, 0);
    EXPECT_GT(belowFloor, 0);
    EXPECT_EQ(held, 1);
}

TEST(SmartEqMeasure, BandPowerFollowsThePerSampleSmoother) {
    // The plain per-sample form: the filter-section band-pass of the mid signal, then
    // p += (y^2 - p) a + 1e-30; up to 192 kHz, where the lowest band is hardest to hold.
    for (double fs : {48000.0, 192000.0}) {
        EqRig rig(fs);
        const int n = int(0.5 * fs);
        const std::vector<float> a = pinkNoise(n, 0.4, 31),
                                 b = add(noise(n, 0.2, 32), sine(440.0, fs, n, 0.3));
        const double alpha = 1 - std::exp(-1 / (0.015 * fs));
        std::vector<Svf> ref(kBands);
        std::vector<double> p(kBands, 0.0);
        for (int j = 0; j < kBands; ++j)
            svfDesign(ref[j], SVF_BANDPASS, rig.eq().fc[j], 1 / rig.eq().q[j], 0, fs);
        auto check = [&](const std::vector<float>& x, const std::vector<float>& y, const char* what) {
            std::vector<float> l = x, r = y;
            rig.run(l, &r, 100); // calls that end in part blocks
            for (int j = 0; j < kBands; j += 3) {
                for (size_t i = 0; i < x.size(); ++i) {
                    const double v = svfTick(ref[j], 0.5 * (double(x[i]) + double(y[i])));
                    p[j] = p[j] + (v * v - p[j]) * alpha + 1e-30;
                }
                EXPECT_NEAR(rig.eq().detP[j >> 1][j & 1] / p[j], 1.0, 1e-9)
                    << fs << " Hz, " << what << ", band " << j;
            }
        };
        check(a, b, "signal");
        // Long silence: what is left is the floor the 1e-30 per sample holds.
        const std::vector<float> silence(int(2.0 * fs), 0.0f);
        check(silence, silence, "silence");
    }
}

TEST(SmartEqBehaviour, TamesAToneThatSticksOut) {
    EqRig quiet, rig;
    const int n = int(2.5 * kFs);
    const std::vector<float> pink = pinkNoise(n, 0.3, 11);
    const int j = nearestBand(rig.eq(), 1000.0);

    // The noise alone, to place the tone 12 dB above the band's own level.
    std::vector<float> ref = pink;
    quiet.run(ref);
    const double bandPower = std::pow(10.0, quiet.viz().bandDb[j] / 10.0);
    const std::vector<float> in =
        add(pink, sine(1000.0, kFs, n, std::sqrt(2.0 * bandPower * std::pow(10.0, 1.2))));

    std::vector<float> l = in, r = in;
    rig.run(l, &r);
    const ZbcViz& v = rig.viz();
    EXPECT_LT(v.eqGain[j], -1.0f);
    EXPECT_LT(v.tameDb[j], -1.0f);
    EXPECT_NEAR(v.recDb[j], 0.0f, 0.05f);
    EXPECT_EQ(*std::min_element(v.eqGain, v.eqGain + kBands), v.eqGain[j]);
    EXPECT_GT(rig.param(ZBP_METER_EQ), 0.0f);
    // The cut reaches the audio.
    EXPECT_LT(toneGainDb(in, l, 1000.0, n / 2), -1.0);
    EXPECT_EQ(l, r);
}

TEST(SmartEqBehaviour, RecoversANotch) {
    EqRig rig;
    const int j = nearestBand(rig.eq(), 2000.0);
    const double hz = rig.eq().fc[j];
    std::vector<float> x = notched(notched(pinkNoise(int(2.0 * kFs), 0.3, 5), hz, 3.0), hz, 3.0);
    rig.runStereo(x);
    // The shown amounts include the overlap normalisation (about 0.3 here).
    const ZbcViz& v = rig.viz();
    EXPECT_GT(rig.eq().rec[j], 1.0);
    EXPECT_GT(v.recDb[j], 0.3f);
    EXPECT_NEAR(v.tameDb[j], 0.0f, 0.01f);
    EXPECT_GT(v.eqGain[j], 0.3f);
    EXPECT_FLOAT_EQ(v.recDb[j], float(rig.eq().rec[j] * rig.eq().norm[j]));
    EXPECT_EQ(*std::max_element(v.recDb, v.recDb + kBands), v.recDb[j]);
}

TEST(SmartEqBehaviour, AmountNeverExceedsEqMax) {
    // Pink noise with two loud tones and a notch: targets far beyond the limit both ways.
    const int n = int(1.5 * kFs);
    std::vector<float> x = notched(pinkNoise(n, 0.2, 9), 4000.0, 2.0);
    x = add(add(x, sine(150.0, kFs, n, 0.5)), sine(7000.0, kFs, n, 0.3));
    for (float limit : {1.0f, 2.5f, 12.0f}) {
        EqRig rig;
        rig.set(ZBP_EQ_RECOVER, 100);
        rig.set(ZBP_EQ_TAME, 100);
        rig.set(ZBP_EQ_MAX, limit);
        double peak = 0;
        std::vector<float> l = x, r = x;
        rig.run(l, &r, 256, [&] {
            for (int j = 0; j < kBands; ++j)
                peak = std::max(peak, std::fabs(rig.eq().rec[j] + rig.eq().tame[j]));
        });
        EXPECT_LE(peak, limit + 1e-12) << "EQ Max " << limit;
        EXPECT_GT(peak, 0.8 * limit) << "EQ Max " << limit;
    }

    // A lower limit pulls the amounts in once settled.
    EqRig rig;
    rig.set(ZBP_EQ_MAX, 12);
    rig.set(ZBP_EQ_TAME, 100);
    std::vector<float> l = x;
    rig.run(l);
    rig.set(ZBP_EQ_MAX, 1);
    l = x;
    rig.run(l);
    for (int j = 0; j < kBands; ++j)
        EXPECT_LE(std::fabs(rig.eq().rec[j] + rig.eq().tame[j]), 1.0 + 1e-6);
}

TEST(SmartEqBehaviour, BandsOutsideTheLimitsGetNoGainOfTheirOwn) {
    // A tone sticking out at 10 kHz, and one at 40 Hz, with the limits inside or around them.
    const int n = int(1.5 * kFs);
    const std::vector<float> x =
        add(add(pinkNoise(n, 0.2, 4), sine(10000.0, kFs, n, 0.3)), sine(40.0, kFs, n, 0.5));
    struct {
        float lo, hi;
        bool highCut, lowCut;
    } const cases[] = {{20, 20000, true, true}, {20, 5000, false, true}, {100, 20000, true, false}};
    for (const auto& c : cases) {
        EqRig rig;
        rig.set(ZBP_EQ_LOW_LIMIT, c.lo);
        rig.set(ZBP_EQ_HIGH_LIMIT, c.hi);
        rig.runStereo(x);
        const int hiBand = nearestBand(rig.eq(), 10000.0), loBand = nearestBand(rig.eq(), 40.0);
        if (c.highCut)
            EXPECT_LT(rig.viz().eqGain[hiBand], -0.5f);
        else
            EXPECT_EQ(rig.viz().eqGain[hiBand], 0.0f);
        if (c.lowCut)
            EXPECT_LT(rig.viz().eqGain[loBand], -0.5f);
        else
            EXPECT_EQ(rig.viz().eqGain[loBand], 0.0f);
    }
}

TEST(SmartEqBehaviour, SilenceFreezesTheGains) {
    EqRig rig;
    const int n = int(1.0 * kFs);
    std::vector<float> x = add(pinkNoise(n, 0.3, 2), sine(3000.0, kFs, n, 0.4));
    rig.runStereo(x);
    rig.runStereo(std::vector<float>(int(0.5 * kFs), 0.0f));
    std::vector<float> held(rig.viz().eqGain, rig.viz().eqGain + kBands);
    const float meter = rig.param(ZBP_METER_EQ);
    rig.runStereo(std::vector<float>(int(1.0 * kFs), 0.0f));
    EXPECT_EQ(std::vector<float>(rig.viz().eqGain, rig.viz().eqGain + kBands), held);
    EXPECT_EQ(rig.param(ZBP_METER_EQ), meter);
    EXPECT_LT(*std::min_element(held.begin(), held.end()), -0.5f);
}

TEST(SmartEqSwitch, OffPassesAudioUnchangedAndStillMeasures) {
    EqRig rig, twin; // the twin stays on
    const int n = int(1.0 * kFs);
    const std::vector<float> x = add(pinkNoise(n, 0.3, 8), sine(1000.0, kFs, n, 0.4));
    rig.runStereo(x);
    twin.runStereo(x);
    ASSERT_GT(rig.param(ZBP_METER_EQ), 0.0f);

    rig.set(ZBP_EQ_ON, 0);
    std::vector<float> l = x, r = x;
    rig.run(l, &r);
    twin.runStereo(x);
    EXPECT_EQ(l, x);
    EXPECT_EQ(r, x);
    EXPECT_EQ(rig.param(ZBP_METER_EQ), 0.0f);
    for (int j = 0; j < kBands; ++j) {
        EXPECT_EQ(rig.viz().eqGain[j], 0.0f);
        EXPECT_EQ(rig.viz().recDb[j], 0.0f);
        EXPECT_EQ(rig.viz().tameDb[j], 0.0f);
        // The gains follow the input's analysis, so that the EQ comes back at what it settles at.
        EXPECT_NEAR(rig.eq().gain[j], twin.eq().gain[j], 0.05) << "band " << j;
    }
    // The levels follow the input 20 dB down.
    const float before = rig.viz().bandDb[20];
    std::vector<float> soft = x;
    for (float& s : soft)
        s *= 0.1f;
    rig.runStereo(soft);
    EXPECT_NEAR(rig.viz().bandDb[20], before - 20.0f, 0.01f);

    // Back on in silence: the bells start from cleared states, not from the audio of before.
    rig.set(ZBP_EQ_ON, 1);
    std::vector<float> one(32, 0.0f), oneR = one;
    rig.run(one, &oneR, 32);
    EXPECT_EQ(one, std::vector<float>(32, 0.0f));
    EXPECT_EQ(oneR, std::vector<float>(32, 0.0f));
    EXPECT_GT(rig.param(ZBP_METER_EQ), 0.0f);
}

TEST(SmartEqSwitch, MonoAndStereoPathsAgree) {
    const int n = int(0.6 * kFs);
    const std::vector<float> a = add(pinkNoise(n, 0.3, 21), sine(700.0, kFs, n, 0.3));
    const std::vector<float> b = add(pinkNoise(n, 0.2, 22), sine(5000.0, kFs, n, 0.3));

    // Mono equals stereo with both channels the same, bit for bit.
    EqRig mono(kFs, 1), stereo;
    std::vector<float> m = a, l = a, r = a;
    mono.run(m, nullptr, 300);
    stereo.run(l, &r, 300);
    EXPECT_EQ(m, l);
    EXPECT_EQ(m, r);
    EXPECT_EQ(std::vector<float>(mono.viz().eqGain, mono.viz().eqGain + kBands),
              std::vector<float>(stereo.viz().eqGain, stereo.viz().eqGain + kBands));

    // Swapping the channels swaps the outputs.
    EqRig ab, ba;
    std::vector<float> l1 = a, r1 = b, l2 = b, r2 = a;
    ab.run(l1, &r1, 300);
    ba.run(l2, &r2, 300);
    EXPECT_EQ(l1, r2);
    EXPECT_EQ(r1, l2);
}

// Gain of a sine through the stage at steady state.
double stageGainDb(EqRig& rig, double hz) {
    const int n = int(1.0 * kFs);
    const std::vector<float> in = sine(hz, kFs, n, 0.25);
    std::vector<float> l = in, r = in;
    rig.run(l, &r);
    return toneGainDb(in, l, hz, n / 2);
}

TEST(SmartEqShelves, BoomAndBrightenMatchTheirShelves) {
    struct {
        float boom, brighten;
        double hz;
    } const cases[] = {{6, 0, 30},    {6, 0, 100},    {6, 0, 400},  {-6, 0, 60}, {6, 0, 5},
                       {0, -6, 3000}, {0, -6, 16000}, {0, 6, 8000}, {3, 2, 1000}};
    const double boomHz[4] = {32.0, 78.6, 216.5, 588.0};
    const double boomK[4] = {1.2987012987012987, 1.4836795252225519, 1.4204545454545456, 1.277139208173691};
    const double share[4] = {0.243, 0.263, 0.262, 0.247};
    for (const auto& c : cases) {
        EqRig rig;
        rig.set(ZBP_EQ_RECOVER, 0); // no targets: the bells stay flat
        rig.set(ZBP_EQ_TAME, 0);
        rig.set(ZBP_EQ_BOOM, c.boom);
        rig.set(ZBP_EQ_BRIGHTEN, c.brighten);
        double want = 0;
        for (int i = 0; i < 4; ++i) {
            Svf f;
            svfDesign(f, SVF_LOWSHELF, boomHz[i], boomK[i], share[i] * c.boom, kFs);
            want += svfGainDb(f, c.hz, kFs);
        }
        Svf hs;
        svfDesign(hs, SVF_HIGHSHELF, 3000.0, 1.414213562373095, c.brighten, kFs);
        want += svfGainDb(hs, c.hz, kFs);
        EXPECT_NEAR(stageGainDb(rig, c.hz), want, 0.01)
            << "boom " << c.boom << " brighten " << c.brighten << " at " << c.hz << " Hz";
    }
    // Far below the shelves, Boom +6 lifts by the sum of the shares.
    Svf f;
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        svfDesign(f, SVF_LOWSHELF, boomHz[i], boomK[i], share[i] * 6.0, kFs);
        sum += svfGainDb(f, 0.0, kFs);
    }
    EXPECT_NEAR(sum, 6.0 * (0.243 + 0.263 + 0.262 + 0.247), 1e-6);
}

TEST(SmartEqShelves, FrozenBellsMatchTheirDesigns) {
    // Gains built on a rough spectrum, then frozen by a signal too quiet to judge: the bells
    // must then have exactly the response of filter-section bells with those gains. At
    // 22050 Hz only 55 bands are in use (and run).
    struct Case {
        double rate;
        double toneHz[12];
    } const cases[] = {
        {48000, {27, 61, 150, 333, 800, 1200, 2500, 4444, 6000, 9000, 15000, 17000}},
        {22050, {27, 61, 150, 333, 800, 1200, 2500, 4444, 6000, 8000, 9000, 9500}},
    };
    for (const Case& c : cases) {
        const double fs = c.rate;
        EqRig rig(fs);
        rig.set(ZBP_EQ_RECOVER, 100);
        rig.set(ZBP_EQ_TAME, 100);
        rig.set(ZBP_EQ_MAX, 12);
        rig.set(ZBP_EQ_HIGH_LIMIT, 20000);
        const int n = int(1.5 * fs);
        std::vector<float> loud = notched(notched(pinkNoise(n, 0.3, 13), 1200.0, 2.0, fs), 1200.0, 2.0, fs);
        loud = add(add(loud, sine(90.0, fs, n, 0.5)), sine(6000.0, fs, n, 0.2));
        loud = add(loud, sine(0.42 * fs, fs, n, 0.1));
        rig.runStereo(loud);

        const int settle = int(1.0 * fs), measure = int(2.0 * fs);
        std::vector<float> in(settle + measure, 0.0f);
        for (double hz : c.toneHz)
            in = add(in, sine(hz, fs, int(in.size()), 1e-5, hz));
        std::vector<float> l(in.begin(), in.begin() + settle), r = l;
        rig.run(l, &r);
        const std::vector<double> gains(rig.eq().gain, rig.eq().gain + kBands);
        const std::vector<float> tail(in.begin() + settle, in.end());
        l = r = tail;
        rig.run(l, &r);
        ASSERT_EQ(std::vector<double>(rig.eq().gain, rig.eq().gain + kBands), gains);
        ASSERT_LT(*std::min_element(gains.begin(), gains.end()), -1.0);
        ASSERT_GT(*std::max_element(gains.begin(), gains.end()), 0.3);
        const int nu = rig.eq().nUse;
        ASSERT_GT(std::fabs(gains[nu - 1]), 0.1) << "the top band in use should have a gain of its own";

        for (double hz : c.toneHz) {
            double want = 0;
            for (int j = 0; j < nu; ++j) {
                Svf f;
                svfDesign(f, SVF_BELL, rig.eq().fc[j], 1.0 / rig.eq().q[j], gains[j], fs);
                want += svfGainDb(f, hz, fs);
            }
            // The last second: whole cycles of every tone, so the fits do not see each other.
            EXPECT_NEAR(toneGainDb(tail, l, hz, measure - int(fs), fs), want, 0.005)
                << fs << " Hz, tone " << hz;
        }
    }
}

} // namespace
