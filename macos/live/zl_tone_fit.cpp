/*
 * Measures a sine tone in a run of samples: a search finds the strongest frequency near the
 * expected one, and a block-wise least-squares fit gives the tone's mean amplitude and the energy
 * it does not explain. The fit takes its frequency as fixed, so an error there can end up in the
 * residual.
 */
#include "zl_tone_fit.h"

#include <cmath>
#include <utility>

double zlFindTone(const float* x, size_t n, double expected, double rate) {
    // Starting below zero lets the first candidate win even on silence, which therefore returns
    // expected - 1.
    double best = expected - 1.0, bestPower = -1.0;
    // The 201 candidates lie 0.01 Hz apart; a tone more than 1 Hz off is not reported as missing,
    // the strongest candidate in range is returned.
    for (int i = 0; i <= 200; ++i) {
        const double f = expected - 1.0 + 0.01 * i;
        const double w = 2.0 * M_PI * f / rate;
        double s = 0.0, c = 0.0;
        // Using one sample in seven cuts the work; k stays the true sample index, so the phase
        // remains right.
        for (size_t k = 0; k < n; k += 7) {
            s += x[k] * std::sin(w * double(k));
            c += x[k] * std::cos(w * double(k));
        }
        const double p = s * s + c * c;
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    return best;
}

namespace {
// Solves m y = v (4 x 4) by Gaussian elimination with partial pivoting; false when singular.
bool solve4(double m[4][4], double v[4], double y[4]) {
    for (int col = 0; col < 4; ++col) {
        int piv = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[piv][col])) piv = r;
        // Returns before y is written; m and v may already be changed.
        if (std::fabs(m[piv][col]) < 1e-300) return false;
        if (piv != col) {
            for (int k = 0; k < 4; ++k)
                std::swap(m[col][k], m[piv][k]);
            std::swap(v[col], v[piv]);
        }
        for (int r = col + 1; r < 4; ++r) {
            const double f = m[r][col] / m[col][col];
            for (int k = col; k < 4; ++k)
                m[r][k] -= f * m[col][k];
            v[r] -= f * v[col];
        }
    }
    // The matrix is now upper triangular, so each row needs only the unknowns solved below it.
    for (int r = 3; r >= 0; --r) {
        double s = v[r];
        for (int k = r + 1; k < 4; ++k)
            s -= m[r][k] * y[k];
        y[r] = s / m[r][r];
    }
    return true;
}
} // namespace

ZLToneFit zlFitTone(const float* x, size_t n, double freq, double rate, size_t block) {
    ZLToneFit out;
    if (block == 0 || n < block) return out;
    // A remainder shorter than a block is ignored: 1000 samples in blocks of 300 use the first
    // 900.
    const size_t blocks = n / block;
    double ampSum = 0.0, residual = 0.0, signal = 0.0;
    for (size_t b = 0; b < blocks; ++b) {
        double m[4][4] = {}, v[4] = {};
        for (size_t i = 0; i < block; ++i) {
            const size_t k = b * block + i;
            const double p = 2.0 * M_PI * freq * double(k) / rate;
            // t runs from -0.5 to just under 0.5, so y[0] and y[1] describe the tone at mid-block
            // and y[2] and y[3] its linear change across the block.
            const double t = double(i) / double(block) - 0.5;
            const double g[4] = {std::cos(p), std::sin(p), t * std::cos(p), t * std::sin(p)};
            for (int r = 0; r < 4; ++r) {
                v[r] += g[r] * x[k];
                for (int c = 0; c < 4; ++c)
                    m[r][c] += g[r] * g[c];
            }
        }
        // If the system is singular these zeros stay: the block adds no amplitude and its whole
        // signal counts as residual.
        double y[4] = {};
        solve4(m, v, y);
        ampSum += std::sqrt(y[0] * y[0] + y[1] * y[1]);
        for (size_t i = 0; i < block; ++i) {
            const size_t k = b * block + i;
            const double p = 2.0 * M_PI * freq * double(k) / rate;
            const double t = double(i) / double(block) - 0.5;
            const double fit =
                y[0] * std::cos(p) + y[1] * std::sin(p) + t * (y[2] * std::cos(p) + y[3] * std::sin(p));
            const double e = x[k] - fit;
            residual += e * e;
            signal += double(x[k]) * x[k];
        }
    }
    out.meanAmplitude = ampSum / double(blocks);
    // An amplitude of 0.5 reads 0 dB; the tiny term keeps silence finite, at -6000.
    out.level = 20.0 * std::log10(2.0 * out.meanAmplitude + 1e-300);
    out.rest = 10.0 * std::log10(residual / (signal + 1e-30) + 1e-300);
    return out;
}
