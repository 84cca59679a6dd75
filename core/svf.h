// The filter section every filter of the chain uses: a trapezoidal (zero-delay feedback)
// state-variable filter in double precision.
#pragma once
#include <cmath>

enum SvfKind { SVF_LOWPASS, SVF_HIGHPASS, SVF_BANDPASS, SVF_BELL, SVF_LOWSHELF, SVF_HIGHSHELF };

struct Svf {
    double a1 = 0, a2 = 0, a3 = 0;
    double m0 = 1, m1 = 0, m2 = 0;
    double ic1 = 0, ic2 = 0;
};

// Coefficients from a prewarped g = tan(pi * min(f, 0.49 fs) / fs), k = 1/Q and A = 10^(dB/40).
// Split from svfDesign so that stages with fixed frequencies can keep g and skip the tan().
inline void svfDesignG(Svf& f, SvfKind kind, double g, double k, double A) {
    double m0 = 0, m1 = 0, m2 = 0;
    switch (kind) {
    case SVF_LOWPASS:
        m2 = 1;
        break;
    case SVF_HIGHPASS:
        m0 = 1;
        m1 = -k;
        m2 = -1;
        break;
    case SVF_BANDPASS:
        m1 = k;
        break;
    case SVF_BELL:
        k = k / A;
        m0 = 1;
        m1 = k * (A * A - 1);
        break;
    case SVF_LOWSHELF:
        g = g / std::sqrt(A);
        m0 = 1;
        m1 = k * (A - 1);
        m2 = A * A - 1;
        break;
    case SVF_HIGHSHELF:
        g = g * std::sqrt(A);
        m0 = A * A;
        m1 = k * (1 - A) * A;
        m2 = 1 - A * A;
        break;
    }
    f.a1 = 1.0 / (1.0 + g * (g + k));
    f.a2 = g * f.a1;
    f.a3 = g * f.a2;
    f.m0 = m0;
    f.m1 = m1;
    f.m2 = m2;
}

inline double svfPrewarp(double freq, double fs) {
    double lim = 0.49 * fs;
    return std::tan(M_PI * (freq < lim ? freq : lim) / fs);
}

// Designs for frequency freq (Hz), k = 1/Q, gain in dB (bell and shelves) at rate fs; states are kept.
inline void svfDesign(Svf& f, SvfKind kind, double freq, double k, double gainDb, double fs) {
    svfDesignG(f, kind, svfPrewarp(freq, fs), k, std::pow(10.0, gainDb / 40.0));
}

inline double svfTick(Svf& f, double x) {
    double t = x - f.ic2;
    double band = f.a1 * f.ic1 + f.a2 * t;
    double low = f.ic2 + f.a2 * f.ic1 + f.a3 * t;
    f.ic1 = 2.0 * band - f.ic1;
    f.ic2 = 2.0 * low - f.ic2;
    return f.m0 * x + f.m1 * band + f.m2 * low;
}

inline void svfClear(Svf& f) {
    f.ic1 = f.ic2 = 0;
}

#include "fastmath.h"

// Two filter sections side by side (two channels, or two filters on one input): lane by lane
// the same arithmetic as svfTick, so the same results.
struct SvfPair {
    V2d a1, a2, a3, m0, m1, m2, ic1, ic2;

    void load(const Svf& x, const Svf& y) {
        a1 = V2d{x.a1, y.a1};
        a2 = V2d{x.a2, y.a2};
        a3 = V2d{x.a3, y.a3};
        m0 = V2d{x.m0, y.m0};
        m1 = V2d{x.m1, y.m1};
        m2 = V2d{x.m2, y.m2};
        ic1 = V2d{x.ic1, y.ic1};
        ic2 = V2d{x.ic2, y.ic2};
    }
    void store(Svf& x, Svf& y) const {
        x.ic1 = ic1[0];
        y.ic1 = ic1[1];
        x.ic2 = ic2[0];
        y.ic2 = ic2[1];
    }
    inline V2d tick(V2d x) {
        const V2d t = x - ic2;
        const V2d band = a1 * ic1 + a2 * t;
        const V2d low = ic2 + a2 * ic1 + a3 * t;
        ic1 = fm::splat(2.0) * band - ic1;
        ic2 = fm::splat(2.0) * low - ic2;
        return m0 * x + m1 * band + m2 * low;
    }
};
