// Frequency response of a filter-section design, measured from its impulse response.
#pragma once
#include <cmath>
#include <complex>

#include "svf.h"

// Complex gain of `f` (states ignored) at `freq`, from the DFT of n samples of its impulse
// response; n must cover the decay of the slowest design under test.
inline std::complex<double> svfResponse(Svf f, double freq, double fs, int n = 1 << 15) {
    svfClear(f);
    const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * freq / fs);
    std::complex<double> rot = 1.0, acc = 0.0;
    for (int i = 0; i < n; ++i) {
        acc += svfTick(f, i == 0 ? 1.0 : 0.0) * rot;
        rot *= step;
        if ((i & 1023) == 1023) rot /= std::abs(rot); // keep the phasor on the unit circle
    }
    return acc;
}

inline double svfGainDb(const Svf& f, double freq, double fs, int n = 1 << 15) {
    return 20.0 * std::log10(std::abs(svfResponse(f, freq, fs, n)));
}
