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
