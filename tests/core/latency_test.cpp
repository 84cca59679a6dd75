// The delay the chain really adds equals the latency it reports, measured by cross-correlation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "signal_util.h"

namespace {
// Peak of the cross-correlation of a and b, refined between samples by a parabola through the
// three values around it (the half-band filters delay by fractions of a sample).
double fractionalLag(const std::vector<float>& a, const std::vector<float>& b, int maxLag) {
    const int n = int(a.size());
    auto xc = [&](int lag) {
        double s = 0;
        for (int i = 0; i + lag < n; ++i)
            s += double(a[i]) * b[i + lag];
        return s;
    };
    const int best = bestLag(a, b, maxLag);
    if (best == 0 || best == maxLag) return best;
    const double ym = xc(best - 1), y0 = xc(best), yp = xc(best + 1);
    const double den = ym - 2 * y0 + yp;
    return den < 0 ? best + 0.5 * (ym - yp) / den : best;
}
} // namespace

TEST(ChainLatency, CrossCorrelationMatchesTheReportedLatency) {
    struct Case {
        double rate;
        float os, lookahead;
    } cases[] = {{44100, 1, 1}, {44100, 0, 1}, {48000, 1, 1},    {48000, 0, 1},   {96000, 1, 1},
                 {96000, 0, 1}, {48000, 1, 5}, {48000, 0, 0.3f}, {44100, 1, 0.1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rate << " Hz, oversampling " << c.os << ", lookahead " << c.lookahead);
        CorePtr core(zbc_create());
        stagesOff(core.get());
        zbc_set_param(core.get(), ZBP_LIM_ON, 1.0f); // the limiter stays in: it carries the lookahead
        zbc_set_param(core.get(), ZBP_OVERSAMPLING, c.os);
        zbc_set_param(core.get(), ZBP_LIM_LOOKAHEAD, c.lookahead);
        ASSERT_EQ(zbc_prepare(core.get(), c.rate, 512, 2), 0);
        const int n = int(c.rate / 2);
        std::vector<float> l = noise(n, 0.1, 7), r = noise(n, 0.1, 8);
        const std::vector<float> in = l;
        runCore(core.get(), l, r, 512);
        const double expect = zbc_latency_seconds(core.get()) * c.rate;
        const double lag = fractionalLag(in, l, 600);
        EXPECT_LE(std::fabs(lag - expect), 1.0) << "measured " << lag << ", reported " << expect;
    }
}
