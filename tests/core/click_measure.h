// How loud a change sounds, for the core's and the plug-ins' tests alike.
#pragma once
#include <algorithm>
#include <cmath>
#include <vector>

// The largest second difference |y[n] - 2 y[n-1] + y[n-2]| within +-50 ms of frame `at`, divided
// by the larger of the largest second differences of the steady states before (ending 50 ms
// before) and after (starting 50 ms after), each `steadyMs` long. A smooth change stays around 1;
// a click is far above.
inline double clickRatio(const std::vector<float>& y, int at, double rate, double steadyMs = 150.0) {
    const int n = int(y.size());
    auto maxD2 = [&](int from, int to) {
        from = std::max(from, 2);
        to = std::min(to, n);
        double m = 0.0;
        for (int k = from; k < to; ++k)
            m = std::max(m, std::fabs(double(y[k]) - 2.0 * y[k - 1] + y[k - 2]));
        return m;
    };
    const int around = int(std::lround(0.05 * rate)), steady = int(std::lround(steadyMs * rate / 1000.0));
    const double change = maxD2(at - around, at + around);
    const double ref =
        std::max(maxD2(at - around - steady, at - around), maxD2(at + around, at + around + steady));
    return ref > 0.0 ? change / ref : (change > 0.0 ? 1e9 : 0.0);
}

// What a listener hears as a click on any material: the energy above 15 kHz around a change.
// The signal runs through a 4th-order Butterworth high-pass at 15 kHz (from its first sample, so
// the filter has settled long before the change); its RMS in 1 ms windows, 0.25 ms apart, is
// taken within +-50 ms of frame `at` (`change`) and within 0.5-1.5 s before and after it
// (`steady`, the larger side). Both in dBFS. A change passes when `change` stays at or below the
// larger of -80 dBFS and `steady` + 6 dB.
struct HfClick {
    double change = -300.0, steady = -300.0;
    double bound() const { return std::max(-80.0, steady + 6.0); }
    bool passes() const { return change <= bound(); }
    double over() const { return change - bound(); }
};

// The high-passed signal (double precision, bilinear transform with pre-warping).
inline std::vector<double> highPass15k(const std::vector<float>& y, double rate) {
    std::vector<double> out(y.begin(), y.end());
    const double w = std::tan(M_PI * 15000.0 / rate);
    for (double q : {0.54119610014619698, 1.3065629648763766}) {
        const double w2 = w * w, norm = 1.0 / (1.0 + w / q + w2);
        const double b0 = norm, b1 = -2.0 * norm, b2 = norm;
        const double a1 = 2.0 * (w2 - 1.0) * norm, a2 = (1.0 - w / q + w2) * norm;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& s : out) {
            const double x = s;
            const double v = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = v;
            s = v;
        }
    }
    return out;
}

inline HfClick hfClick(const std::vector<float>& y, int at, double rate) {
    const std::vector<double> h = highPass15k(y, rate);
    const int n = int(h.size());
    const int win = std::max(1, int(std::lround(0.001 * rate)));
    const int hop = std::max(1, int(std::lround(0.00025 * rate)));
    std::vector<double> cum(size_t(n) + 1, 0.0);
    for (int k = 0; k < n; ++k)
        cum[size_t(k) + 1] = cum[size_t(k)] + h[size_t(k)] * h[size_t(k)];
    // The largest window RMS (dBFS) among windows starting in [from, to).
    auto largest = [&](int from, int to) {
        from = std::max(from, 0);
        to = std::min(to, n - win);
        double m = 0.0;
        for (int k = from; k < to; k += hop)
            m = std::max(m, (cum[size_t(k + win)] - cum[size_t(k)]) / win);
        return 10.0 * std::log10(m + 1e-300);
    };
    const int around = int(std::lround(0.05 * rate));
    const int s0 = int(std::lround(0.5 * rate)), s1 = int(std::lround(1.5 * rate));
    HfClick r;
    r.change = largest(at - around, at + around - win + 1);
    r.steady = std::max(largest(at - s1, at - s0 - win + 1), largest(at + s0, at + s1 - win + 1));
    return r;
}
