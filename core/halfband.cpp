#include "halfband.h"

#include <cmath>

// Elliptic design of a polyphase half-band filter of order 2 * count + 1.
void hbCoefs(double* out, int count, double transition) {
    const double t = std::tan((1.0 - 2.0 * transition) * M_PI / 4.0);
    const double k = t * t;
    const double kk = std::pow(1.0 - k * k, 0.25);
    const double e = 0.5 * (1.0 - kk) / (1.0 + kk);
    const double e4 = e * e * e * e;
    const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
    const int order = 2 * count + 1;
    for (int i = 0; i < count; ++i) {
        const int c = i + 1;
        double num = 0;
        for (int j = 0;; ++j) {
            double term = ((j & 1) ? -1.0 : 1.0) * std::pow(q, double(j) * (j + 1)) *
                          std::sin((2.0 * j + 1.0) * c * M_PI / order);
            num += term;
            if (std::fabs(term) <= 1e-100) break;
        }
        num *= std::pow(q, 0.25);
        double den = 0.5;
        for (int j = 1;; ++j) {
            double term =
                ((j & 1) ? -1.0 : 1.0) * std::pow(q, double(j) * j) * std::cos(2.0 * j * c * M_PI / order);
            den += term;
            if (std::fabs(term) <= 1e-100) break;
        }
        const double w = num / den;
        const double x = std::sqrt((1.0 - w * w * k) * (1.0 - w * w / k)) / (1.0 + w * w);
        out[i] = (1.0 - x) / (1.0 + x);
    }
}
