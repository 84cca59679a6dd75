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

#include "fastmath_wide.h"

#if ZB_HAVE_WIDE
namespace {

// Both channels' branch pairs in one register: lanes (A, B) of channel 0, then of channel 1. A
// section's previous input is the previous section's previous output, so the first section's
// previous input and the six previous outputs are the whole state.
struct Chain6 {
    __m256d in, y[6];

    template <class H> ZB_WIDE void load(const H& h0, const H& h1) {
        in = _mm256_setr_pd(h0.xa[0], h0.xb[0], h1.xa[0], h1.xb[0]);
        for (int i = 0; i < 6; ++i)
            y[i] = _mm256_setr_pd(h0.ya[i], h0.yb[i], h1.ya[i], h1.yb[i]);
    }
    template <class H> ZB_WIDE void store(H& h0, H& h1) const {
        alignas(32) double v[7][4];
        _mm256_store_pd(v[0], in);
        for (int i = 0; i < 6; ++i)
            _mm256_store_pd(v[i + 1], y[i]);
        for (int i = 0; i < 6; ++i) {
            h0.xa[i] = v[i][0];
            h0.xb[i] = v[i][1];
            h1.xa[i] = v[i][2];
            h1.xb[i] = v[i][3];
            h0.ya[i] = v[i + 1][0];
            h0.yb[i] = v[i + 1][1];
            h1.ya[i] = v[i + 1][2];
            h1.yb[i] = v[i + 1][3];
        }
    }
    // y = a x + x_prev - a y_prev: the recurrence through y_prev is a single FMA. c holds the
    // six coefficient pairs, then their negatives.
    ZB_WIDE inline __m256d tick(__m256d v, const __m256d* c) {
        __m256d prevOut = in;
        in = v;
        for (int i = 0; i < 6; ++i) {
            const __m256d n = _mm256_fmadd_pd(c[i + 6], y[i], _mm256_fmadd_pd(c[i], v, prevOut));
            prevOut = y[i];
            y[i] = n;
            v = n;
        }
        return v;
    }
};

ZB_WIDE void coefs(const double* coef, __m256d* c) {
    for (int i = 0; i < 6; ++i) {
        c[i] = _mm256_setr_pd(coef[2 * i], coef[2 * i + 1], coef[2 * i], coef[2 * i + 1]);
        c[i + 6] = _mm256_sub_pd(_mm256_setzero_pd(), c[i]);
    }
}

} // namespace

ZB_WIDE void hbUpStereoWide(HalfbandUp<6>* up, const double* coef, float* const* x, float* const* y, int n) {
    __m256d c[12];
    coefs(coef, c);
    Chain6 f;
    f.load(up[0], up[1]);
    for (int k = 0; k < n; ++k) {
        const double l = x[0][k], r = x[1][k];
        // (A, B) of channel 0, then of channel 1, as floats: one 64-bit store per channel.
        const __m128 o = _mm256_cvtpd_ps(f.tick(_mm256_setr_pd(l, l, r, r), c));
        _mm_storel_pi(reinterpret_cast<__m64*>(y[0] + 2 * k), o);
        _mm_storeh_pi(reinterpret_cast<__m64*>(y[1] + 2 * k), o);
    }
    f.store(up[0], up[1]);
}

ZB_WIDE void hbDownStereoWide(HalfbandDown<6>* down, const double* coef, float* const* y, float* const* x,
                              int n) {
    __m256d c[12];
    coefs(coef, c);
    Chain6 f;
    f.load(down[0], down[1]);
    for (int k = 0; k < n; ++k) {
        // Branch A takes the odd sample, branch B the even one.
        const __m128 e =
            _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y[0] + 2 * k))),
                         reinterpret_cast<const __m64*>(y[1] + 2 * k));
        const __m256d o = f.tick(_mm256_permute_pd(_mm256_cvtps_pd(e), 0x5), c);
        // A + B of channel 0 in lane 0, of channel 1 in lane 2.
        const __m256d h = _mm256_hadd_pd(o, o);
        const __m128 r =
            _mm_cvtpd_ps(_mm_mul_pd(_mm_set1_pd(0.5), _mm256_castpd256_pd128(_mm256_permute4x64_pd(h, 0x8))));
        x[0][k] = _mm_cvtss_f32(r);
        x[1][k] = _mm_cvtss_f32(_mm_movehdup_ps(r));
    }
    f.store(down[0], down[1]);
}
#else
void hbUpStereoWide(HalfbandUp<6>*, const double*, float* const*, float* const*, int) {}
void hbDownStereoWide(HalfbandDown<6>*, const double*, float* const*, float* const*, int) {}
#endif
