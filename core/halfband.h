// Polyphase IIR half-band filters: two branches of first-order all-pass sections, used for the
// chain's 2x oversampler (6 sections per branch) and the saturation's own (4 per branch).
#pragma once

void hbCoefs(double* out, int count, double transition);

// The two branches' section states. Branch A uses the even coefficients, branch B the odd ones.
template <int S> struct HalfbandBranches {
    double xa[S], ya[S], xb[S], yb[S];
    void clear() {
        for (int i = 0; i < S; ++i)
            xa[i] = ya[i] = xb[i] = yb[i] = 0;
    }
    // Runs a through branch A and b through branch B, in place.
    inline void run(const double* coef, double& a, double& b) {
        for (int i = 0; i < S; ++i) {
            double y = coef[2 * i] * (a - ya[i]) + xa[i];
            xa[i] = a;
            ya[i] = y;
            a = y;
            double z = coef[2 * i + 1] * (b - yb[i]) + xb[i];
            xb[i] = b;
            yb[i] = z;
            b = z;
        }
    }
};

template <int S> struct HalfbandUp : HalfbandBranches<S> {
    // One input sample gives the even (branch A) and odd (branch B) oversampled samples.
    inline void tick(const double* coef, double x, double& outA, double& outB) {
        outA = x;
        outB = x;
        this->run(coef, outA, outB);
    }
};

template <int S> struct HalfbandDown : HalfbandBranches<S> {
    // Branch A takes the odd sample s1, branch B the even sample s0.
    inline double tick(const double* coef, double s0, double s1) {
        double a = s1, b = s0;
        this->run(coef, a, b);
        return 0.5 * (a + b);
    }
};

// The 6-section pair of the chain's oversampler for two channels at once (the wide path; only
// where the CPU has AVX2 and FMA): x[c] holds n samples, y[c] gets 2n; and back.
void hbUpStereoWide(HalfbandUp<6>* up, const double* coef, float* const* x, float* const* y, int n);
void hbDownStereoWide(HalfbandDown<6>* down, const double* coef, float* const* y, float* const* x, int n);
