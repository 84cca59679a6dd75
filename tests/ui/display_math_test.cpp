// The display's curve maths against a direct evaluation of the analogue filters in complex
// arithmetic, on the band layouts the real core reports; its axes and header texts.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <vector>

#include "zb_display_math.h"
#include "zbc.h"

namespace {

using cd = std::complex<double>;

// The block the core publishes after some noise at this rate.
ZbcViz realViz(double rate) {
    ZbcInstance* inst = zbc_create();
    zbc_prepare(inst, rate, 512, 2);
    std::vector<float> l(512), r(512);
    uint32_t seed = 1;
    // 40 blocks of 512 frames make 20480 frames, about 0.46 s at 44.1 kHz but only 0.21 s at 96
    // kHz.
    for (int b = 0; b < 40; ++b) {
        for (int i = 0; i < 512; ++i) {
            // The unsigned product wraps modulo 2^32, which the generator relies on. With the
            // fixed start value every run feeds the core the same noise.
            seed = seed * 1664525u + 1013904223u;
            // The shift leaves 24 bits, which a float holds exactly: 0 to 16777215 becomes 0 to
            // just under 2, then -1 to just under 1, so samples stay within ±0.2. Both channels
            // get the same signal.
            l[static_cast<size_t>(i)] = r[static_cast<size_t>(i)] =
                0.2f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
        float* ch[2] = {l.data(), r.data()};
        zbc_process(inst, ch, 2, 512);
    }
    ZbcViz v;
    std::memset(&v, 0, sizeof v);
    zbc_get_viz(inst, &v);
    zbc_destroy(inst);
    return v;
}

// 20 log10 |H(jx)| of the peaking bell with gain g dB and quality q at x = f / fc.
double bellDb(double f, double fc, double q, double g) {
    // a is the square root of the linear gain. At the centre x = 1, so s * s + 1 vanishes and the
    // ratio is (a / q) / (1 / (a * q)) = a * a. For g = 6, a is 1.4125 and a * a is 1.995, which
    // is 6 dB again.
    const double a = std::pow(10.0, g / 40.0), x = f / fc;
    const cd s(0.0, x);
    return 20.0 * std::log10(std::abs((s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0)));
}

double shelfDb(double f, double fc, double q, double g, bool low) {
    const double a = std::pow(10.0, g / 40.0), sa = std::sqrt(a);
    const cd s(0.0, f / fc);
    // The low shelf tends to a * a (g dB) as s goes to 0 and to 1 (0 dB) for large s. The high
    // form swaps the two polynomials' roles, so it ends at 1 below the corner and a * a above it.
    const cd h = low ? a * (s * s + s * (sa / q) + a) / (a * s * s + s * (sa / q) + 1.0)
                     : a * (a * s * s + s * (sa / q) + 1.0) / (s * s + s * (sa / q) + a);
    return 20.0 * std::log10(std::abs(h));
}

float gainFor(int j, int seed) {
    // 37 and 29 share no factor, so 29 consecutive bands take each k once: both gains at or under
    // the threshold occur in each layout, and the seed only shifts where they fall.
    const int k = (j * 37 + seed * 11) % 29;
    if (k == 0) return 0.005f; // below the threshold: left out
    if (k == 1) return -0.01f;
    // k from 2 to 28 gives -10.2 to +11.9 dB in steps of 0.85, with exactly 0 at k = 14.
    return static_cast<float>((k - 14) * 0.85);
}

} // namespace

TEST(CurveDb, MatchesTheAnalogueBellsOnRealLayouts) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        auto tables = std::make_unique<CurveTables>();
        const ZbcViz viz = realViz(rate);
        ASSERT_EQ(viz.version, 4u);
        ASSERT_GT(viz.fc[0], 0);
        ASSERT_GT(viz.fc[63], viz.fc[0]);
        // New tables hold no layout yet, so the first update must report a rebuild. They are
        // created anew for each rate for that reason.
        EXPECT_TRUE(updateCurveTables(*tables, viz));
        for (int seed = 0; seed < 3; ++seed) {
            float gains[ZBC_VIZ_BANDS];
            for (int j = 0; j < ZBC_VIZ_BANDS; ++j)
                gains[j] = gainFor(j, seed);
            double out[kCurvePoints];
            curveDb(*tables, gains, out);
            double worst = 0;
            for (int i = 0; i < kCurvePoints; ++i) {
                // The bells act in series: their magnitudes multiply, so their dB values add. The
                // test below uses the same strict threshold as the curve, since leaving out a band
                // of 0.005 dB would show at a tolerance of 1e-9.
                double want = 0;
                for (int j = 0; j < ZBC_VIZ_BANDS; ++j)
                    if (std::fabs(gains[j]) > 0.01f)
                        want += bellDb(curveFreq(i), viz.fc[j], viz.q[j], gains[j]);
                worst = std::max(worst, std::fabs(out[i] - want));
            }
            EXPECT_LT(worst, 1e-9);
        }
    }
}

TEST(CurveDb, LoneBandGivesItsGainAtItsCentre) {
    auto tables = std::make_unique<CurveTables>();
    ZbcViz viz;
    std::memset(&viz, 0, sizeof viz);
    for (int j = 0; j < ZBC_VIZ_BANDS; ++j) {
        viz.fc[j] = 100.0f * (j + 1);
        viz.q[j] = 1.5f;
    }
    const int centre = 150;
    // Putting the centre on a curve point lets the peak be read from out[centre]. Rounding to
    // float shifts it by less than one part in ten million, and the bell is level at its top, so
    // the error is far below 1e-9 dB.
    viz.fc[20] = static_cast<float>(curveFreq(centre));
    viz.q[20] = 2.3f;
    updateCurveTables(*tables, viz);
    // -0.02 lies just beyond the threshold and must still be drawn in full; the other gains cover
    // cuts and boosts of ordinary size.
    for (float g : {-9.5f, -0.02f, 0.5f, 6.0f, 12.0f}) {
        float gains[ZBC_VIZ_BANDS] = {};
        gains[20] = g;
        double out[kCurvePoints];
        curveDb(*tables, gains, out);
        EXPECT_NEAR(out[centre], g, 1e-9);
        EXPECT_LT(std::fabs(out[0]), 0.01 + 1e-4 * std::fabs(g)); // 20 Hz, far below
        for (int i = 0; i < kCurvePoints; ++i)
            EXPECT_LE(std::fabs(out[i]), std::fabs(g) + 1e-9);
    }
    float none[ZBC_VIZ_BANDS] = {};
    // Exactly ±0.01f does not count, because the comparison is strict. The result must be exactly
    // 0, not merely small, since no band is summed at all.
    none[3] = 0.01f;
    none[4] = -0.01f;
    double out[kCurvePoints];
    curveDb(*tables, none, out);
    for (double v : out)
        EXPECT_EQ(v, 0.0);
}

TEST(CurveDb, TablesRebuildOnlyForANewLayout) {
    auto tables = std::make_unique<CurveTables>();
    ZbcViz viz = realViz(48000);
    EXPECT_TRUE(updateCurveTables(*tables, viz));
    EXPECT_FALSE(updateCurveTables(*tables, viz));
    // The caller gets the old tables here although a centre moved. That holds only as long as
    // layouts differ in the values the key does include, such as the first and last centre.
    viz.fc[30] *= 1.1f; // not part of the key
    EXPECT_FALSE(updateCurveTables(*tables, viz));
    viz.fc[63] *= 0.9f;
    EXPECT_TRUE(updateCurveTables(*tables, viz));
    viz.q[0] *= 1.01f;
    EXPECT_TRUE(updateCurveTables(*tables, viz));
    EXPECT_FALSE(updateCurveTables(*tables, viz));
    // NaN is unequal even to itself, so a key holding one never matches and the second identical
    // call rebuilds too.
    viz.fc[0] = NAN;
    EXPECT_TRUE(updateCurveTables(*tables, viz));
    EXPECT_TRUE(updateCurveTables(*tables, viz));
    // A band without a centre or quality counts as 1 kHz with Q 1.
    viz.fc[5] = 0;
    viz.q[5] = -1;
    // fc[0] is still NaN, so this call is sure to rebuild and take in band 5, whether or not that
    // band is part of the key.
    updateCurveTables(*tables, viz);
    for (int i : {0, 130, 260}) {
        const double x = curveFreq(i) / 1000.0;
        // x holds the squared ratio (f / fc)^2 and a2 the square of 1 - (f / fc)^2, the real part
        // that the bell's numerator and denominator share. With the fallback centre, fc is 1000.
        EXPECT_DOUBLE_EQ(tables->x[i][5], x * x);
        EXPECT_DOUBLE_EQ(tables->a2[i][5], (1 - x * x) * (1 - x * x));
    }
}

TEST(Shelves, MatchTheAnalogueShelves) {
    struct Case {
        double freq, q, gain;
    };
    const Case cases[] = {{32, 0.77, 2.43},
                          {78.6, 0.674, -5.26},
                          {216.5, 0.704, 7.86},
                          {588, 0.783, -12},
                          {3000, 1 / std::sqrt(2.0), 4.5},
                          {120, 1 / std::sqrt(2.0), -6}};
    for (const Case& c : cases) {
        double worstLow = 0, worstHigh = 0;
        for (int i = 0; i < kCurvePoints; ++i) {
            const double f = curveFreq(i);
            worstLow = std::max(worstLow, std::fabs(lowShelfDb(f, c.freq, c.q, c.gain) -
                                                    shelfDb(f, c.freq, c.q, c.gain, true)));
            worstHigh = std::max(worstHigh, std::fabs(highShelfDb(f, c.freq, c.q, c.gain) -
                                                      shelfDb(f, c.freq, c.q, c.gain, false)));
        }
        EXPECT_LT(worstLow, 1e-9) << c.freq;
        EXPECT_LT(worstHigh, 1e-9) << c.freq;
        // The gain below (low) or above (high) the corner, nothing on the other side.
        EXPECT_NEAR(lowShelfDb(c.freq / 1000, c.freq, c.q, c.gain), c.gain, 1e-3);
        // At a thousand times the corner the remaining terms are of the order of a millionth,
        // hence the tolerance of 1e-3 dB.
        EXPECT_NEAR(lowShelfDb(c.freq * 1000, c.freq, c.q, c.gain), 0, 1e-3);
        EXPECT_NEAR(highShelfDb(c.freq * 1000, c.freq, c.q, c.gain), c.gain, 1e-3);
        EXPECT_NEAR(highShelfDb(c.freq / 1000, c.freq, c.q, c.gain), 0, 1e-3);
    }
    // Gains under 0.0001 dB in size return exactly 0, while 0.0001 itself is still computed. This
    // cut is a hundred times finer than the one for the bands.
    EXPECT_EQ(lowShelfDb(20, 100, 0.7, 0.00009), 0.0);
    EXPECT_EQ(highShelfDb(20000, 3000, 0.7, -0.00009), 0.0);
    EXPECT_NE(lowShelfDb(20, 100, 0.7, 0.0001), 0.0);
}

TEST(Geometry, StandardDisplayRect) {
    // Read as x, y, width and height, the plot is inset by 40 at the left, 30 at the top, 16 at
    // the right and 24 at the bottom: 60 + 236 - 24 = 272.
    const DisplayGeometry g(14, 60, 1290, 236);
    EXPECT_DOUBLE_EQ(g.x0, 54);
    EXPECT_DOUBLE_EQ(g.right, 1288);
    EXPECT_DOUBLE_EQ(g.top, 90);
    EXPECT_DOUBLE_EQ(g.bottom, 272);
    EXPECT_DOUBLE_EQ(g.mid, 181);
    struct Column {
        double f;
        int x;
    };
    // The axis is logarithmic, three decades over 1234 pixels. For 1000 Hz: log10(1000 / 20) / 3 =
    // 0.5663, times 1234 plus 54 is 752.8, so column 752.
    for (const Column& c : {Column{1000, 752}, Column{30, 126}, Column{10000, 1164}, Column{20, 54}})
        EXPECT_EQ(static_cast<int>(std::floor(g.X(c.f))), c.x) << c.f;
    EXPECT_NEAR(g.X(20000), 1288, 1e-9);
    struct Line {
        double db, y;
    };
    // Adding 0.5 to the floor puts a line on the centre of its pixel row. One dB is about 6.98
    // pixels: 181 - 12 * 6.98 = 97.3, which gives 97.5.
    for (const Line& l : {Line{12, 97.5}, Line{6, 139.5}, Line{-6, 222.5}, Line{-12, 264.5}})
        EXPECT_EQ(std::floor(g.Y(l.db)) + 0.5, l.y) << l.db;
    EXPECT_EQ(std::floor(g.Y(0)), 181);
    EXPECT_NEAR(g.Y(20), 83.33, 0.005);
    // Gains are held at ±14 dB, which lies about 6.7 pixels outside the plot (83.33 against a top
    // of 90), so a large curve leaves the plot instead of running flat along its edge.
    EXPECT_DOUBLE_EQ(g.Y(20), g.Y(14));
    EXPECT_DOUBLE_EQ(g.Y(-30), g.Y(-14));
    EXPECT_NEAR(g.Y(-20), 181 + (181 - 83.33), 0.005);
    // The level axis spans 0 to -84 dB over the 182 pixels, and levels beyond either end stay on
    // the edge.
    EXPECT_DOUBLE_EQ(g.S(0), 90);
    EXPECT_DOUBLE_EQ(g.S(6), 90);
    EXPECT_DOUBLE_EQ(g.S(-42), 181);
    EXPECT_DOUBLE_EQ(g.S(-84), 272);
    EXPECT_DOUBLE_EQ(g.S(-120), 272);
}

// The shown spectrum rises by 60 % of the gap and falls by at most 1.2 dB; a band without a level
// (NaN) falls by 1.2 dB. Band by band, the other bands untouched by a neighbour's value.
TEST(Spectrum, FollowsEachBlock) {
    struct Step {
        float shown, block, after;
    };
    const Step steps[] = {
        {-120.0f, -20.0f, -120.0f + 100.0f * 0.6f}, // rises
        {-60.0f, -20.0f, -60.0f + 40.0f * 0.6f},
        {-36.0f, -80.0f, -36.0f - 1.2f}, // falls at most 1.2 dB
        {-36.0f, -36.5f, -36.5f},        // to the band when nearer
        {-36.0f, -36.0f, -36.0f},        // holds
        {-36.0f, std::nanf(""), -37.2f}, // no level: falls
        {-36.0f, -INFINITY, -37.2f},
    };
    float shown[ZBC_VIZ_BANDS], block[ZBC_VIZ_BANDS];
    for (int b = 0; b < ZBC_VIZ_BANDS; ++b) {
        // The seven cases repeat across the bands, so each band sits beside ones with different
        // input, including NaN and minus infinity, and a value leaking over would show.
        const Step& s = steps[b % (sizeof steps / sizeof steps[0])];
        shown[b] = s.shown;
        block[b] = s.block;
    }
    followSpectrum(shown, block);
    for (int b = 0; b < ZBC_VIZ_BANDS; ++b)
        EXPECT_EQ(shown[b], steps[b % (sizeof steps / sizeof steps[0])].after) << b;
}

namespace {

// Indexed by the ZBP_ constants. All values start at 0, so a test sets only the switches and
// amounts it needs.
struct Params {
    float v[ZBP_COUNT] = {};
};

} // namespace

TEST(Curves, FlatWhenNothingActs) {
    auto tables = std::make_unique<CurveTables>();
    ZbcViz viz = realViz(48000);
    for (int j = 0; j < ZBC_VIZ_BANDS; ++j) {
        viz.eqGain[j] = (j % 2) ? 0.01f : -0.01f;
        viz.recDb[j] = 0.009f;
        viz.tameDb[j] = -0.01f;
    }
    Params p;
    p.v[ZBP_EQ_ON] = 1;
    DisplayCurves c;
    computeDisplayCurves(*tables, p.v, &viz, c);
    EXPECT_TRUE(c.eqValid);
    // Active follows the EQ switch, not the shape: it is true even though every curve is flat.
    EXPECT_TRUE(c.active);
    for (int i = 0; i < kCurvePoints; ++i) {
        EXPECT_EQ(c.eq[i], 0.0);
        EXPECT_EQ(c.rec[i], 0.0);
        EXPECT_EQ(c.tame[i], 0.0);
    }
    EXPECT_EQ(c.recMax, 0.0);
    EXPECT_EQ(c.tamMin, 0.0);
    EXPECT_EQ(recoverLegend(1, true, c.recMax), "RECOVER  +0.0 dB");
    EXPECT_EQ(tameLegend(1, true, c.tamMin), "TAME  0.0 dB");
}

TEST(Curves, EqBellsShelvesAndLegendFigures) {
    auto tables = std::make_unique<CurveTables>();
    ZbcViz viz = realViz(44100);
    for (int j = 0; j < ZBC_VIZ_BANDS; ++j) {
        viz.eqGain[j] = gainFor(j, 1);
        // Recover keeps only the boosts and tame only the cuts of the same gains, so each curve
        // has one sign and its extreme is a plain maximum or minimum.
        viz.recDb[j] = std::max(0.0f, gainFor(j, 1));
        viz.tameDb[j] = std::min(0.0f, gainFor(j, 1));
    }
    Params p;
    p.v[ZBP_EQ_ON] = 1;
    p.v[ZBP_EQ_BOOM] = 4;
    p.v[ZBP_EQ_BRIGHTEN] = -2.5f;
    p.v[ZBP_BASS_ON] = 1;
    p.v[ZBP_BASS_FREQ] = 90;
    p.v[ZBP_BASS_ORIGINAL] = 3;
    DisplayCurves c;
    computeDisplayCurves(*tables, p.v, &viz, c);
    double recMax = 0, tamMin = 0;
    for (int i = 0; i < kCurvePoints; ++i) {
        const double f = curveFreq(i);
        double want = 0, rec = 0, tame = 0;
        for (int j = 0; j < ZBC_VIZ_BANDS; ++j) {
            if (std::fabs(viz.eqGain[j]) > 0.01f) want += bellDb(f, viz.fc[j], viz.q[j], viz.eqGain[j]);
            if (std::fabs(viz.recDb[j]) > 0.01f) rec += bellDb(f, viz.fc[j], viz.q[j], viz.recDb[j]);
            if (std::fabs(viz.tameDb[j]) > 0.01f) tame += bellDb(f, viz.fc[j], viz.q[j], viz.tameDb[j]);
        }
        // Boom is spread over several low shelves, each taking its share of the value. At 4 the
        // shares' sum of 1.015 gives about 4.06 dB at the lowest frequencies.
        for (const BoomShelf& s : kBoomShelves)
            want += shelfDb(f, s.freq, s.q, s.share * 4, true);
        want += shelfDb(f, 3000, 1 / std::sqrt(2.0), -2.5, false);
        want += shelfDb(f, 90, 1 / std::sqrt(2.0), 3, true);
        EXPECT_NEAR(c.eq[i], want, 1e-9) << i;
        EXPECT_NEAR(c.rec[i], rec, 1e-9) << i;
        EXPECT_NEAR(c.tame[i], tame, 1e-9) << i;
        recMax = std::max(recMax, rec);
        tamMin = std::min(tamMin, tame);
    }
    EXPECT_NEAR(c.recMax, recMax, 1e-9);
    EXPECT_NEAR(c.tamMin, tamMin, 1e-9);
    // Guards against a comparison of two flat curves, which would pass the checks above without
    // testing anything.
    EXPECT_GT(c.recMax, 1);
    EXPECT_LT(c.tamMin, -1);
    // The shares of Boom add up to about the Boom value far below the shelves.
    EXPECT_NEAR(kBoomShelves[0].share + kBoomShelves[1].share + kBoomShelves[2].share + kBoomShelves[3].share,
                1.015, 1e-9);
}

TEST(Curves, BassShelfAloneAndTheThresholdOfBeingActive) {
    auto tables = std::make_unique<CurveTables>();
    ZbcViz viz = realViz(48000);
    for (int j = 0; j < ZBC_VIZ_BANDS; ++j)
        viz.eqGain[j] = viz.recDb[j] = 5; // ignored while the EQ is off
    struct Case {
        bool eqOn, bassOn;
        float original;
        bool withViz, active, eqValid;
    };
    // With the EQ off, the bass shelf counts as active from somewhere between 0.04 and 0.06 dB, in
    // either direction. With the EQ on but no block, the display is active while its EQ part is
    // not valid.
    const Case cases[] = {
        {false, true, -6, true, true, false},     {false, true, 0.04f, true, false, false},
        {false, true, -0.06f, true, true, false}, {false, false, -6, true, false, false},
        {true, false, 0, false, true, false},     {true, true, -6, false, true, false},
    };
    for (const Case& k : cases) {
        Params p;
        p.v[ZBP_EQ_ON] = k.eqOn ? 1.0f : 0.0f;
        p.v[ZBP_EQ_BOOM] = 6; // counts only with the EQ part valid
        p.v[ZBP_BASS_ON] = k.bassOn ? 1.0f : 0.0f;
        p.v[ZBP_BASS_FREQ] = 100;
        p.v[ZBP_BASS_ORIGINAL] = k.original;
        DisplayCurves c;
        computeDisplayCurves(*tables, p.v, k.withViz ? &viz : nullptr, c);
        EXPECT_EQ(c.active, k.active);
        EXPECT_EQ(c.eqValid, k.eqValid);
        EXPECT_EQ(c.recMax, 0.0);
        for (int i = 0; i < kCurvePoints; i += 13) {
            const double want =
                k.bassOn ? shelfDb(curveFreq(i), 100, 1 / std::sqrt(2.0), k.original, true) : 0.0;
            // The shelf of 0.04 dB is expected in the curve too: being inactive does not remove it
            // from the computed values.
            EXPECT_NEAR(c.eq[i], want, 1e-9);
            EXPECT_EQ(c.rec[i], 0.0);
        }
        if (k.bassOn && k.original == -6) {
            // 20 Hz is only a fifth of the corner frequency, so the shelf has not quite reached
            // its full gain, hence the wide tolerance.
            EXPECT_NEAR(c.eq[0], -6, 0.1);   // 20 Hz, well below the corner
            EXPECT_NEAR(c.eq[260], 0, 1e-3); // 20 kHz
        }
    }
}

TEST(HeaderTexts, LegendsAndStateInEveryLanguage) {
    EXPECT_EQ(tameLegend(1, true, -3.27), "TAME  \u22123.3 dB");
    EXPECT_EQ(tameLegend(0, true, -3.27), "Z\u00c4HMEN  \u22123,3 dB");
    EXPECT_EQ(tameLegend(2, true, -3.27), "DOMAR  \u22123,3 dB");
    EXPECT_EQ(tameLegend(1, false, -3.27), "TAME");
    // The value rounds to 0.0 but keeps its minus sign, unlike an exact 0, which is shown without
    // one.
    EXPECT_EQ(tameLegend(1, true, -0.04), "TAME  \u22120.0 dB");
    EXPECT_EQ(recoverLegend(1, true, 2.04), "RECOVER  +2.0 dB");
    // The double nearest to 12.35 lies slightly below it, so rounding to one decimal gives 12,3
    // and not 12,4.
    EXPECT_EQ(recoverLegend(0, true, 12.35), "AUFF\u00dcLLEN  +12,3 dB");
    EXPECT_EQ(recoverLegend(3, false, 5), "\u8865\u507f");
    // Language numbers outside the table, above or below, fall back to the English word.
    EXPECT_EQ(recoverLegend(7, false, 5), "RECOVER");
    EXPECT_EQ(recoverLegend(-1, false, 5), "RECOVER");

    ZbcViz v;
    std::memset(&v, 0, sizeof v);
    struct Case {
        int lang;
        float rate, proc, latency;
        bool eqOn;
        const char* status;
        const char* want;
    };
    // The arrow appears in the rows where the processing rate is twice the sample rate. The row
    // with 72000 shows that a differing rate alone does not bring it up. Rates drop a zero
    // decimal, while latency keeps two.
    const Case cases[] = {
        {1, 48000, 48000, 1.17f, true, nullptr, "48 kHz  \u00b7  LATENCY 1.17 ms  \u00b7  LIVE"},
        {1, 44100, 88200, 2.5f, true, nullptr,
         "44.1 kHz \u2192 88.2 kHz  \u00b7  LATENCY 2.50 ms  \u00b7  LIVE"},
        {0, 44100, 88200, 2.5f, true, nullptr,
         "44,1 kHz \u2192 88,2 kHz  \u00b7  LATENZ 2,50 ms  \u00b7  LIVE"},
        {1, 48000, 96000, 0.66f, false, nullptr,
         "SMART-EQ OFF  \u00b7  48 kHz \u2192 96 kHz  \u00b7  LATENCY 0.66 ms  \u00b7  LIVE"},
        {2, 96000, 96000, 0.5f, true, nullptr, "96 kHz  \u00b7  LATENCIA 0,50 ms  \u00b7  LIVE"},
        {1, 48000, 72000, 1, true, nullptr, "48 kHz  \u00b7  LATENCY 1.00 ms  \u00b7  LIVE"},
        {1, 48000, 48000, 1.17f, true, "Device 1.5",
         "Device 1.5   \u00b7   48 kHz  \u00b7  LATENCY 1.17 ms  \u00b7  LIVE"},
    };
    for (const Case& c : cases) {
        v.sampleRate = c.rate;
        v.procRate = c.proc;
        v.latencyMs = c.latency;
        EXPECT_EQ(displayStateText(c.lang, &v, c.eqOn, c.status), c.want);
    }
    EXPECT_EQ(displayStateText(1, nullptr, true, nullptr), "NO DATA");
    EXPECT_EQ(displayStateText(0, nullptr, true, nullptr), "KEINE DATEN");
    // The status text still comes first when there is no block to describe.
    EXPECT_EQ(displayStateText(1, nullptr, true, "Host"), "Host   \u00b7   NO DATA");
}
