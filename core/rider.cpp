#include "rider.h"

#include <algorithm>
#include <cmath>

#include "fastmath.h"
#include "fastmath_wide.h"
#include "zbc_internal.h"

namespace {
constexpr int kBlock = 32;
constexpr double kRangeTau = 0.02; // a narrower range pulls the gain in with this time constant

// Both channels' K-weighting side by side (the same arithmetic lane by lane as biquadTick):
// sq[k] gets the sum of the squares.
void kweightStereo(Rider& rd, const float* l, const float* r, double* sq, int m) {
    auto pair = [](const Biquad& a, const Biquad& b, double Biquad::*f) { return V2d{a.*f, b.*f}; };
    const Biquad *sh = rd.shelf, *hp = rd.hp;
    const V2d sb0 = pair(sh[0], sh[1], &Biquad::b0), sb1 = pair(sh[0], sh[1], &Biquad::b1),
              sb2 = pair(sh[0], sh[1], &Biquad::b2), sa1 = pair(sh[0], sh[1], &Biquad::a1),
              sa2 = pair(sh[0], sh[1], &Biquad::a2);
    const V2d hb0 = pair(hp[0], hp[1], &Biquad::b0), hb1 = pair(hp[0], hp[1], &Biquad::b1),
              hb2 = pair(hp[0], hp[1], &Biquad::b2), ha1 = pair(hp[0], hp[1], &Biquad::a1),
              ha2 = pair(hp[0], hp[1], &Biquad::a2);
    V2d s1 = pair(sh[0], sh[1], &Biquad::s1), s2 = pair(sh[0], sh[1], &Biquad::s2);
    V2d h1 = pair(hp[0], hp[1], &Biquad::s1), h2 = pair(hp[0], hp[1], &Biquad::s2);
    for (int k = 0; k < m; ++k) {
        const V2d x = V2d{double(l[k]), double(r[k])};
        const V2d u = sb0 * x + s1;
        s1 = s2 + sb1 * x - sa1 * u;
        s2 = sb2 * x - sa2 * u;
        const V2d y = hb0 * u + h1;
        h1 = h2 + hb1 * u - ha1 * y;
        h2 = hb2 * u - ha2 * y;
        const V2d y2 = y * y;
        sq[k] = 0.0 + y2[0] + y2[1];
    }
    rd.shelf[0].s1 = s1[0];
    rd.shelf[1].s1 = s1[1];
    rd.shelf[0].s2 = s2[0];
    rd.shelf[1].s2 = s2[1];
    rd.hp[0].s1 = h1[0];
    rd.hp[1].s1 = h1[1];
    rd.hp[0].s2 = h2[0];
    rd.hp[1].s2 = h2[1];
}

#if ZB_HAVE_WIDE
// One block of the wide path in one pass: both channels' K-weighting with FMAs, the two averages
// side by side (one FMA per step: a = (1 - f) a + f v), and the gain ramp.
ZB_WIDE void blockWide(Rider& rd, float* l, float* r, int m, double g0, double step) {
    auto pair = [](const Biquad& a, const Biquad& b, double Biquad::*f) { return _mm_setr_pd(a.*f, b.*f); };
    const Biquad *sh = rd.shelf, *hp = rd.hp;
    const __m128d sb0 = pair(sh[0], sh[1], &Biquad::b0), sb1 = pair(sh[0], sh[1], &Biquad::b1),
                  sb2 = pair(sh[0], sh[1], &Biquad::b2), sa1 = pair(sh[0], sh[1], &Biquad::a1),
                  sa2 = pair(sh[0], sh[1], &Biquad::a2);
    const __m128d hb0 = pair(hp[0], hp[1], &Biquad::b0), hb1 = pair(hp[0], hp[1], &Biquad::b1),
                  hb2 = pair(hp[0], hp[1], &Biquad::b2), ha1 = pair(hp[0], hp[1], &Biquad::a1),
                  ha2 = pair(hp[0], hp[1], &Biquad::a2);
    __m128d s1 = pair(sh[0], sh[1], &Biquad::s1), s2 = pair(sh[0], sh[1], &Biquad::s2);
    __m128d h1 = pair(hp[0], hp[1], &Biquad::s1), h2 = pair(hp[0], hp[1], &Biquad::s2);
    __m128d avg = _mm_setr_pd(rd.meanSquare, rd.postPower);
    const __m128d f = _mm_setr_pd(rd.msCoef, rd.postCoef);
    const __m128d keep = _mm_sub_pd(_mm_set1_pd(1.0), f);
    for (int k = 0; k < m; ++k) {
        const double g = g0 + step * (k + 1);
        const double xl = l[k], xr = r[k];
        const __m128d x = _mm_setr_pd(xl, xr);
        const __m128d u = _mm_fmadd_pd(sb0, x, s1);
        s1 = _mm_fnmadd_pd(sa1, u, _mm_fmadd_pd(sb1, x, s2));
        s2 = _mm_fnmadd_pd(sa2, u, _mm_mul_pd(sb2, x));
        const __m128d y = _mm_fmadd_pd(hb0, u, h1);
        h1 = _mm_fnmadd_pd(ha1, y, _mm_fmadd_pd(hb1, u, h2));
        h2 = _mm_fnmadd_pd(ha2, y, _mm_mul_pd(hb2, u));
        const __m128d y2 = _mm_mul_pd(y, y);
        const double sq = _mm_cvtsd_f64(y2) + _mm_cvtsd_f64(_mm_unpackhi_pd(y2, y2));
        avg = _mm_fmadd_pd(avg, keep, _mm_mul_pd(f, _mm_setr_pd(sq, sq * g * g)));
        l[k] = float(xl * g);
        r[k] = float(xr * g);
    }
    rd.shelf[0].s1 = _mm_cvtsd_f64(s1);
    rd.shelf[1].s1 = _mm_cvtsd_f64(_mm_unpackhi_pd(s1, s1));
    rd.shelf[0].s2 = _mm_cvtsd_f64(s2);
    rd.shelf[1].s2 = _mm_cvtsd_f64(_mm_unpackhi_pd(s2, s2));
    rd.hp[0].s1 = _mm_cvtsd_f64(h1);
    rd.hp[1].s1 = _mm_cvtsd_f64(_mm_unpackhi_pd(h1, h1));
    rd.hp[0].s2 = _mm_cvtsd_f64(h2);
    rd.hp[1].s2 = _mm_cvtsd_f64(_mm_unpackhi_pd(h2, h2));
    rd.meanSquare = _mm_cvtsd_f64(avg);
    rd.postPower = _mm_cvtsd_f64(_mm_unpackhi_pd(avg, avg));
}
#else
void blockWide(Rider&, float*, float*, int, double, double) {}
#endif
} // namespace

void riderPrepare(ZbcInstance* inst) {
    Rider& rd = inst->rider;
    const double fs = inst->procRate;
    for (int c = 0; c < 2; ++c)
        kweightDesign(rd.shelf[c], rd.hp[c], fs);
    rd.msCoef = 1.0 - std::exp(-1.0 / (0.4 * fs));
    rd.postCoef = 1.0 - std::exp(-1.0 / (3.0 * fs));
    // gainDb is left alone: a new rate or oversampling setting keeps the ridden level.
}

void riderClear(ZbcInstance* inst) {
    Rider& rd = inst->rider;
    for (int c = 0; c < 2; ++c) {
        rd.shelf[c].s1 = rd.shelf[c].s2 = 0.0;
        rd.hp[c].s1 = rd.hp[c].s2 = 0.0;
    }
    rd.meanSquare = 0.0;
    rd.postPower = 0.0;
}

void riderProcess(ZbcInstance* inst, float* const* ch, int nch, int n) {
    Rider& rd = inst->rider;
    const ZbcParam* p = inst->params;
    const bool on = p[ZBP_RIDER_ON] >= 0.5f;
    const double target = p[ZBP_RIDER_TARGET];
    const double range = p[ZBP_RIDER_RANGE];
    const double attack = p[ZBP_RIDER_ATTACK];
    const double release = p[ZBP_RIDER_RELEASE];
    const double fs = inst->procRate;
    if (nch > 2) nch = 2;
    if (nch < 0) nch = 0;

    double sq[kBlock];
    const bool fast = dspFast(inst);
    const bool wide = ZB_HAVE_WIDE && inst->path == DSP_AVX2 && nch == 2;
    // The fast paths take the inline exp and log for the per-block figures.
    auto expOf = [fast](double x) { return fast ? fm::exp(x) : std::exp(x); };
    // The fast paths' smoothing factors of a whole block, once per call; m = kBlock in both.
    auto factorOf = [&](double tau) { return 1.0 - expOf(-kBlock / (tau * fs)); };
    const double fullAttack = fast ? factorOf(attack) : 0.0, fullRelease = fast ? factorOf(release) : 0.0,
                 fullOff = fast ? factorOf(0.05) : 0.0, fullIn = fast ? factorOf(kRangeTau) : 0.0;
    double gPrev = 0.0; // the fast paths' g1 of the block before, the next block's g0
    for (int start = 0; start < n; start += kBlock) {
        const int m = std::min(kBlock, n - start);

        // Block gain from the loudness the previous block left.
        const double r = rd.gainDb;
        double r1 = r;
        if (on) {
            const double l = fast ? 10.0 * fm::log10(rd.meanSquare + 1e-12) - 0.691 : riderLoudness(rd);
            if (l > -50.0 && l > target - 20.0) {
                const double d = std::clamp(target - l, -range, range);
                const double tau = r > d ? attack : release;
                const double f =
                    fast && m == kBlock ? (r > d ? fullAttack : fullRelease) : 1.0 - expOf(-m / (tau * fs));
                r1 = r + f * (d - r);
            }
            // Also with the gate closed, so a narrower range pulls the gain in, along a glide
            // of its own whatever the blocks; within a millionth of a dB it is the range.
            if (r1 > range || r1 < -range) {
                const double edge = r1 > range ? range : -range;
                const double f = fast && m == kBlock ? fullIn : 1.0 - expOf(-m / (kRangeTau * fs));
                r1 += f * (edge - r1);
                if (std::fabs(r1 - edge) < 1e-6) r1 = edge;
            }
        } else {
            const double f = fast && m == kBlock ? fullOff : 1.0 - expOf(-m / (0.05 * fs));
            r1 = r + f * (0.0 - r);
        }
        rd.gainDb = r1;
        inst->params[ZBP_METER_RIDER] = float(r1);
        constexpr double kDbToLn = 0.11512925464970229; // ln(10) / 20
        const double g0 = fast ? (start > 0 ? gPrev : fm::exp(r * kDbToLn)) : std::pow(10.0, r / 20.0);
        const double g1 = fast ? fm::exp(r1 * kDbToLn) : std::pow(10.0, r1 / 20.0);
        const double step = (g1 - g0) / m;
        gPrev = g1;
        if (wide) {
            blockWide(rd, ch[0] + start, ch[1] + start, m, g0, step);
            continue;
        }

        // Loudness of the input, before the gain.
        if (fast && nch == 2)
            kweightStereo(rd, ch[0] + start, ch[1] + start, sq, m);
        else
            std::fill(sq, sq + m, 0.0);
        for (int c = 0; c < nch && !(fast && nch == 2); ++c) {
            const float* x = ch[c] + start;
            Biquad& shelf = rd.shelf[c];
            Biquad& hp = rd.hp[c];
            for (int k = 0; k < m; ++k) {
                const double y = biquadTick(hp, biquadTick(shelf, x[k]));
                sq[k] += y * y;
            }
        }

        double ms = rd.meanSquare, post = rd.postPower;
        const double am = rd.msCoef, ap = rd.postCoef;
        for (int k = 0; k < m; ++k) {
            const double g = g0 + step * (k + 1);
            ms += (sq[k] - ms) * am;
            post += (sq[k] * g * g - post) * ap;
        }
        rd.meanSquare = ms;
        rd.postPower = post;

        for (int c = 0; c < nch; ++c) {
            float* x = ch[c] + start;
            for (int k = 0; k < m; ++k)
                x[k] = float(x[k] * (g0 + step * (k + 1)));
        }
    }
    inst->viz.riderDb = float(rd.gainDb);
}
