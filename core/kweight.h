// K-weighting (BS.1770 pre-filter shelf and high-pass) as transposed direct form II biquads,
// designed by the bilinear transform for the rate in use.
#pragma once
#include <cmath>

// Designs and runs second-order filter sections: kweightDesign sets coefficients for a rate and
// leaves the state alone, while biquadTick advances that state by one sample, so each channel
// needs its own pair.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double s1 = 0, s2 = 0;
};

inline double biquadTick(Biquad& f, double x) {
    double y = f.b0 * x + f.s1;
    // Needs s2 from the previous sample, so it must run before s2 is overwritten.
    f.s1 = f.s2 + f.b1 * x - f.a1 * y;
    f.s2 = f.b2 * x - f.a2 * y;
    return y;
}

inline void kweightDesign(Biquad& shelf, Biquad& hp, double fs) {
    {
        const double K = std::tan(5284.078578647628 / fs);
        const double Vh = 1.5848647011308556, Vb = 1.2587209302325617, Q = 0.7071752369554196;
        const double a0 = 1 + K / Q + K * K;
        // The shelf's gain is 1 at DC and Vh at Nyquist, about +4 dB.
        shelf.b0 = (Vh + Vb * K / Q + K * K) / a0;
        shelf.b1 = 2 * (K * K - Vh) / a0;
        shelf.b2 = (Vh - Vb * K / Q + K * K) / a0;
        shelf.a1 = 2 * (K * K - 1) / a0;
        shelf.a2 = (1 - K / Q + K * K) / a0;
    }
    {
        const double K = std::tan(119.8061151453059 / fs);
        const double Q = 0.5003270373238773;
        const double a0 = 1 + K / Q + K * K;
        // The numerator is not divided by a0, so the gain at Nyquist is a0, about 1.005 at 48 kHz.
        hp.b0 = 1;
        hp.b1 = -2;
        hp.b2 = 1;
        hp.a1 = 2 * (K * K - 1) / a0;
        hp.a2 = (1 - K / Q + K * K) / a0;
    }
}
