// Measures a recorded sine: its exact frequency near an expected one, then its level and what is left after
// fitting a sine of slowly varying amplitude block by block. Platform-free; used by the two-device self-test
// and by the engine's tests.
#pragma once

#include <cstddef>

// The frequency from expected - 1 Hz to expected + 1 Hz (0.01 Hz steps) with the most power, summed over
// every 7th sample; the first one on a tie.
double zlFindTone(const float* x, size_t n, double expected, double rate);

struct ZLToneFit {
    double level = 0.0; // dB: 20 log10(2 x mean block amplitude); 0 dB is an amplitude of 0.5
    double rest = 0.0;  // dB: residual energy against signal energy
    double meanAmplitude = 0.0;
};

// Per block of `block` samples: least squares of x = a cos p + b sin p + t (c cos p + d sin p), p the phase
// of freq from the start of x, t running from -0.5 to +0.5 across the block.
ZLToneFit zlFitTone(const float* x, size_t n, double freq, double rate, size_t block);
