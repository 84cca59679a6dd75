/*
 * Builds the instances and test signals for the core tests and measures what comes out. Instances
 * come prepared, on request with their stages switched off, and the run helpers push whole buffers
 * through them in place, in calls of a chosen size. The generators depend only on their arguments,
 * so the same seed repeats the same noise. The measuring functions take plain samples and return
 * linear values, which db() converts.
 */
#include "signal_util.h"

#include <algorithm>
#include <cmath>

CorePtr makeCore(double rate, int maxFrames, int channels, bool bare) {
    CorePtr p(zbc_create());
    // The stages are switched off before preparing, so that preparation already sees them off.
    if (bare) stagesOff(p.get());
    zbc_prepare(p.get(), rate, maxFrames, channels);
    return p;
}

void stagesOff(ZbcInstance* inst) {
    for (unsigned id : {ZBP_RIDER_ON, ZBP_BASS_ON, ZBP_EQ_ON, ZBP_TRANS_ON, ZBP_BCOMP_ON, ZBP_SAT_ON,
                        ZBP_LIM_ON, ZBP_LIM_AUTO})
        zbc_set_param(inst, id, 0.0f);
    zbc_set_param(inst, ZBP_EQ_BRIGHTEN, 0.0f);
}

std::string describe(const HostRig& g) {
    return std::to_string(int(g.rate)) + " Hz, calls of " + std::to_string(g.call) + ", " +
           (g.nch == 2 ? "stereo" : "mono") + ", oversampling " + (g.os ? "on" : "off");
}

std::vector<float> sine(double freq, double rate, int n, double amp, double phase) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = float(amp * std::sin(2.0 * M_PI * freq * i / rate + phase));
    return v;
}

// A state of zero would stay zero for good, so callers must start from a nonzero one.
static uint32_t xorshift(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

std::vector<float> noise(int n, double amp, uint32_t seed) {
    std::vector<float> v(n);
    // The added 1 keeps seed 0 from giving a zero state.
    uint32_t s = seed * 2654435761u + 1;
    for (int i = 0; i < n; ++i)
        v[i] = float(amp * (xorshift(s) / 2147483648.0 - 1.0));
    return v;
}

std::vector<float> pinkNoise(int n, double amp, uint32_t seed) {
    // Paul Kellet's economy filter on white noise.
    std::vector<float> w = noise(n, 1.0, seed), v(n);
    double b0 = 0, b1 = 0, b2 = 0;
    for (int i = 0; i < n; ++i) {
        b0 = 0.99765 * b0 + w[i] * 0.0990460;
        b1 = 0.96300 * b1 + w[i] * 0.2965164;
        b2 = 0.57000 * b2 + w[i] * 1.0526913;
        // amp scales the result but is no strict peak limit, because the three filter states can
        // add up.
        v[i] = float(amp * 0.25 * (b0 + b1 + b2 + w[i] * 0.1848));
    }
    return v;
}

// The length comes from l alone, so r must be at least as long.
void runCore(ZbcInstance* inst, std::vector<float>& l, std::vector<float>& r, int block) {
    const int n = int(l.size());
    for (int i = 0; i < n; i += block) {
        int len = std::min(block, n - i);
        float* ch[2] = {l.data() + i, r.data() + i};
        zbc_process(inst, ch, 2, len);
    }
}

void runCoreMono(ZbcInstance* inst, std::vector<float>& x, int block) {
    const int n = int(x.size());
    for (int i = 0; i < n; i += block) {
        int len = std::min(block, n - i);
        float* ch[1] = {x.data() + i};
        zbc_process(inst, ch, 1, len);
    }
}

double rms(const float* x, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i)
        s += double(x[i]) * x[i];
    return n > 0 ? std::sqrt(s / n) : 0.0;
}

double db(double linear) {
    // The tiny offset turns an input of exactly 0 into -600 dB instead of minus infinity.
    return 20.0 * std::log10(linear + 1e-30);
}

double toneAmplitude(const float* x, int n, double freq, double rate) {
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (int i = 0; i < n; ++i) {
        const double w = 2.0 * M_PI * freq * i / rate;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x[i] * s;
        xc += x[i] * c;
    }
    // Solving the full two-by-two system allows for sine and cosine not being orthogonal over a
    // partial period, so n need not cover whole periods. The determinant vanishes at frequency 0,
    // where the sine is zero throughout.
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    return std::sqrt(a * a + b * b);
}

int bestLag(const std::vector<float>& a, const std::vector<float>& b, int maxLag) {
    int best = 0;
    double bestV = -1e300;
    const int n = int(std::min(a.size(), b.size()));
    for (int lag = 0; lag <= maxLag; ++lag) {
        double s = 0;
        for (int i = 0; i + lag < n; ++i)
            s += double(a[i]) * b[i + lag];
        // The lag counts how far b trails a: b delayed by 3 samples gives 3. On a tie the smaller
        // lag wins.
        if (s > bestV) {
            bestV = s;
            best = lag;
        }
    }
    return best;
}

double truePeak4x(const float* x, int n) {
    // Windowed-sinc interpolation at 4x, 64 taps per phase.
    const int half = 32;
    double peak = 0;
    for (int i = 0; i < n; ++i) {
        for (int ph = 0; ph < 4; ++ph) {
            const double t = i + ph / 4.0;
            double s = 0;
            for (int j = i - half + 1; j <= i + half; ++j) {
                // Samples beyond the ends count as zero.
                if (j < 0 || j >= n) continue;
                const double d = t - j;
                const double sinc = std::fabs(d) < 1e-12 ? 1.0 : std::sin(M_PI * d) / (M_PI * d);
                // A raised cosine that falls to 0 at a distance of 32 samples. At phase 0 only the
                // sample itself contributes, so the result is not below the plain sample peak,
                // apart from rounding.
                const double w = 0.5 + 0.5 * std::cos(M_PI * d / half);
                s += x[j] * sinc * w;
            }
            peak = std::fmax(peak, std::fabs(s));
        }
    }
    return peak;
}
