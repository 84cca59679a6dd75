// The filter section: gains at the design points of every kind, and stability up to the top.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "filter_response.h"
#include "signal_util.h"
#include "svf.h"

namespace {

struct GainCase {
    const char* name;
    SvfKind kind;
    // q is a quality factor, but svfDesign takes its reciprocal, so the tests pass 1.0 / q: a q of
    // 2.0 goes in as 0.5.
    double freq, q, gainDb, fs;
    double probeHz; // where the gain is read (0 = DC, fs / 2 = Nyquist)
    double wantDb;
};

// The wanted values follow from the curve of each kind. With q = 0.7071 a low-pass or high-pass
// has a gain of q at f, 20 * log10(0.7071) = -3.01 dB, and a shelf reaches half its decibels
// there, 3 of 6.
const GainCase kGainCases[] = {
    {"bell +6 at its centre", SVF_BELL, 1000, 2.0, 6.0, 48000, 1000, 6.0},
    {"bell -12 at its centre", SVF_BELL, 5000, 0.5, -12.0, 96000, 5000, -12.0},
    {"bell +3 near the top", SVF_BELL, 18000, 6.5, 3.0, 44100, 18000, 3.0},
    {"bell flat at DC", SVF_BELL, 1000, 4.0, 9.0, 48000, 0, 0.0},
    {"bell flat at Nyquist", SVF_BELL, 1000, 4.0, 9.0, 48000, 24000, 0.0},
    {"low-pass -3.01 dB at f", SVF_LOWPASS, 1000, 0.7071, 0, 48000, 1000, -3.0103},
    {"low-pass unity at DC", SVF_LOWPASS, 1000, 0.7071, 0, 48000, 0, 0.0},
    {"high-pass -3.01 dB at f", SVF_HIGHPASS, 1000, 0.7071, 0, 48000, 1000, -3.0103},
    {"high-pass unity at Nyquist", SVF_HIGHPASS, 1000, 0.7071, 0, 48000, 24000, 0.0},
    {"band-pass peak 1", SVF_BANDPASS, 2000, 5.95, 0, 96000, 2000, 0.0},
    {"low shelf DC gain", SVF_LOWSHELF, 200, 0.7071, 6.0, 48000, 0, 6.0},
    {"low shelf half way at f", SVF_LOWSHELF, 200, 0.7071, 6.0, 48000, 200, 3.0},
    {"low shelf flat at the top", SVF_LOWSHELF, 200, 0.7071, 6.0, 48000, 24000, 0.0},
    {"high shelf HF gain", SVF_HIGHSHELF, 3000, 0.7071, -6.0, 48000, 24000, -6.0},
    {"high shelf half way at f", SVF_HIGHSHELF, 3000, 0.7071, -6.0, 48000, 3000, -3.0},
    {"high shelf flat at DC", SVF_HIGHSHELF, 3000, 0.7071, -6.0, 48000, 0, 0.0},
};

TEST(FilterSection, GainsAtDesignPoints) {
    for (const GainCase& c : kGainCases) {
        Svf f;
        svfDesign(f, c.kind, c.freq, 1.0 / c.q, c.gainDb, c.fs);
        EXPECT_NEAR(svfGainDb(f, c.probeHz, c.fs), c.wantDb, 1e-3) << c.name;
    }
}

TEST(FilterSection, BandPassPeakIsTheMaximum) {
    Svf f;
    svfDesign(f, SVF_BANDPASS, 2000, 1.0 / 5.95, 0, 96000);
    // Points on both sides of the peak, whose 0 dB is checked in the table above. The nearest
    // ones, 10 Hz off, lie only about 0.015 dB down, still well past the margin of 0.0001 dB.
    for (double hz : {1500.0, 1900.0, 1990.0, 2010.0, 2100.0, 3000.0})
        EXPECT_LT(svfGainDb(f, hz, 96000), -1e-4);
}

TEST(FilterSection, AllKindsStableUpToTheTop) {
    // Centres at and above 0.49 of the rate are designed at 0.49 of it.
    const std::vector<float> x = noise(20000, 1.0, 7);
    for (SvfKind kind : {SVF_LOWPASS, SVF_HIGHPASS, SVF_BANDPASS, SVF_BELL, SVF_LOWSHELF, SVF_HIGHSHELF}) {
        for (double rel : {0.3, 0.45, 0.49, 0.6, 2.0}) {
            for (double q : {0.3, 0.7071, 6.5, 20.0}) {
                for (double gain : {-12.0, 12.0}) {
                    Svf f, ref;
                    svfDesign(f, kind, rel * 48000, 1.0 / q, gain, 48000);
                    svfDesign(ref, kind, 0.49 * 48000, 1.0 / q, gain, 48000);
                    // Exact equality is right here, because the requested centre must drop out of
                    // the design: 0.6 and 2.0 ask for 28800 and 96000 Hz, yet have to match ref at
                    // 23520 Hz.
                    if (rel >= 0.49) {
                        EXPECT_EQ(f.a1, ref.a1);
                        EXPECT_EQ(f.m1, ref.m1);
                    }
                    double peak = 0;
                    for (float s : x)
                        peak = std::fmax(peak, std::fabs(svfTick(f, s)));
                    EXPECT_TRUE(std::isfinite(peak) && peak < 200.0)
                        << "kind " << kind << " at " << rel << " fs, Q " << q << ": peak " << peak;
                    // The states are checked as well as the output: fmax passes over a NaN sample,
                    // while a NaN state makes this comparison false.
                    EXPECT_LT(std::fabs(f.ic1) + std::fabs(f.ic2), 1e3);
                }
            }
        }
    }
}

TEST(FilterSection, RedesignKeepsStatesAndResponseFollows) {
    // Stages sweep designs while audio runs: a redesign must not touch the states, and a sine
    // through the new design settles to the new gain.
    const double fs = 48000;
    Svf f;
    svfDesign(f, SVF_BELL, 1000, 0.5, 0.0, fs);
    std::vector<float> s = sine(1000, fs, 24000, 0.5);
    for (int i = 0; i < 12000; ++i)
        svfTick(f, s[i]);
    // Taken before the redesign, which writes into the same section.
    const double ic1 = f.ic1, ic2 = f.ic2;
    svfDesign(f, SVF_BELL, 1000, 0.5, -9.0, fs);
    EXPECT_EQ(f.ic1, ic1);
    EXPECT_EQ(f.ic2, ic2);
    std::vector<float> y(12000);
    for (int i = 0; i < 12000; ++i)
        y[i] = float(svfTick(f, s[12000 + i]));
    // The first 6000 samples are left for settling; the other 6000 hold 125 whole cycles of 1 kHz.
    // Dividing by the input amplitude 0.5 leaves the gain, about 0.355 for -9 dB.
    EXPECT_NEAR(db(toneAmplitude(y.data() + 6000, 6000, 1000, fs) / 0.5), -9.0, 0.01);
}

} // namespace
