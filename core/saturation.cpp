// Saturation stage. The half-band pair and the DC blocker stay in the path when the stage is off,
// so switching it never changes the latency; "on" only sets the mix target.
#include <cmath>

#include "fastmath.h"
#include "zbc_internal.h"

#include "fastmath_wide.h"
#if !ZB_HAVE_WIDE && defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kBlock = 32;
constexpr double kTwoPi3Hz = 18.84955592153876;

struct Targets {
    double drive, mix, blend;
};

Targets satTargets(const ZbcParam* p) {
    Targets t;
    t.drive = 0.5 * std::pow(10.0, p[ZBP_SAT_DRIVE] / 20.0);
    t.mix = p[ZBP_SAT_ON] >= 0.5f ? p[ZBP_SAT_MIX] / 100.0 : 0.0;
    t.blend = p[ZBP_SAT_TYPE] >= 0.5f ? 1.0 : 0.0;
    return t;
}

// Two doubles side by side: branch A of a half-band chain in lane 0, branch B in lane 1; in the
// shaper, the two oversampled samples. Both lanes do the same arithmetic, so one vector operation
// serves the pair.
typedef double V2 __attribute__((vector_size(16)));

inline V2 splat(double v) {
    return V2{v, v};
}

inline V2 sqrt2(V2 v) {
#if defined(__SSE2__)
    return _mm_sqrt_pd(v);
#else
    return V2{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}

// Both curves for the two oversampled samples, already divided by the drive d: tanh comes from
// one exp (only its absolute error matters, as the curve subtracts tanh(0.3)); the transistor
// curve z / (z^4 + 1)^(1/4) divided by d is x / (z^4 + 1)^(1/4). tScale = c1 / d. Each curve is
// skipped when its weight in the crossfade is negligible.
template <bool kFast> inline V2 shape2(V2 x, double d, double y, double c0, double tScale) {
    const V2 z = x * splat(d);
    V2 t = splat(0.0), s = splat(0.0);
    if (y < 0.999) {
        const V2 u = splat(2.0) * (z + splat(0.3));
        V2 e;
        if (kFast) {
            e = fm::vexpFast(u);
        } else {
            e = V2{std::exp(u[0]), std::exp(u[1])};
        }
        t = (splat(1.0 - c0) - splat(2.0) / (e + splat(1.0))) * splat(tScale);
    }
    if (y > 0.001) {
        const V2 z2 = z * z;
        s = x / sqrt2(sqrt2(z2 * z2 + splat(1.0)));
    }
    return t + (s - t) * splat(y);
}

// A 4-section half-band chain. A section's previous input is the previous section's previous
// output, so the previous input of the first section and the four previous outputs are the
// whole state; it is loaded from and stored to the HalfbandUp/HalfbandDown layout per block.
struct Chain {
    V2 in, y0, y1, y2, y3;

    template <class H> void load(const H& h) {
        in = V2{h.xa[0], h.xb[0]};
        y0 = V2{h.ya[0], h.yb[0]};
        y1 = V2{h.ya[1], h.yb[1]};
        y2 = V2{h.ya[2], h.yb[2]};
        y3 = V2{h.ya[3], h.yb[3]};
    }
    template <class H> void store(H& h) const {
        const V2 ys[4] = {y0, y1, y2, y3};
        h.xa[0] = in[0];
        h.xb[0] = in[1];
        for (int i = 0; i < 4; ++i) {
            h.ya[i] = ys[i][0];
            h.yb[i] = ys[i][1];
            if (i > 0) {
                h.xa[i] = ys[i - 1][0];
                h.xb[i] = ys[i - 1][1];
            }
        }
    }
    // Each section: y = a * (x - y_prev) + x_prev.
    inline V2 tick(V2 v, const V2* c) {
        const V2 n0 = c[0] * (v - y0) + in;
        const V2 n1 = c[1] * (n0 - y1) + y0;
        const V2 n2 = c[2] * (n1 - y2) + y1;
        const V2 n3 = c[3] * (n2 - y3) + y2;
        in = v;
        y0 = n0;
        y1 = n1;
        y2 = n2;
        y3 = n3;
        return n3;
    }
};

struct Block {
    V2 coef[4];                   // (even, odd) coefficient pairs
    const double *d, *w, *y, *ts; // per-sample settings of the block; ts = c1 / d
    double c0, fm, fdc;
};

struct Meter {
    double a2, x2, ax, a;
};

// The shaper over one channel's oversampled block; kMeter: channel 0 feeds the harmonics meter.
template <bool kMeter, bool kFast> void shapeBlock(V2* v, int m, const Block& b, Meter& mt) {
    double a2 = mt.a2, x2 = mt.x2, ax = mt.ax, am = mt.a;
    const double fm = b.fm;
    for (int k = 0; k < m; ++k) {
        const double wk = b.w[k];
        if (!(wk > 1e-5)) continue;
        const V2 a = shape2<kFast>(v[k], b.d[k], b.y[k], b.c0, b.ts[k]) - v[k];
        if (kMeter) {
            const double wa = wk * a[0], x0 = v[k][0];
            a2 += (wa * wa - a2) * fm;
            x2 += (x0 * x0 - x2) * fm;
            ax += (wa * x0 - ax) * fm;
            am += (wa - am) * fm;
        }
        v[k] += splat(wk) * a;
    }
    if (kMeter) mt = Meter{a2, x2, ax, am};
}

// NC channels over one control block, in three passes: the filters are bound by their short
// recurrences and the shaper by throughput, and a single pass would chain both into one long
// dependency per sample. The channels run side by side in the filter passes so that their
// recurrences overlap. kShape: some sample of the block has a mix above the threshold.
template <int NC, bool kShape, bool kFast>
void runBlock(Saturation& s, float* const* ch, int off, int m, const Block& b, Meter& mt) {
    Chain up[NC], down[NC];
    double l[NC];
    float* x[NC];
    for (int c = 0; c < NC; ++c) {
        up[c].load(s.up[c]);
        down[c].load(s.down[c]);
        l[c] = s.dcState[c];
        x[c] = ch[c] + off;
    }
    V2 v[NC][kBlock];
    for (int k = 0; k < m; ++k)
        for (int c = 0; c < NC; ++c) {
            const double u = x[c][k];
            v[c][k] = up[c].tick(V2{u, u}, b.coef);
        }
    if (kShape) {
        shapeBlock<true, kFast>(v[0], m, b, mt);
        for (int c = 1; c < NC; ++c)
            shapeBlock<false, kFast>(v[c], m, b, mt);
    }
    const double fdc = b.fdc;
    for (int k = 0; k < m; ++k)
        for (int c = 0; c < NC; ++c) {
            // Branch A takes the second sample, branch B the first.
            const V2 r = down[c].tick(V2{v[c][k][1], v[c][k][0]}, b.coef);
            const double out = 0.5 * (r[0] + r[1]);
            l[c] += (out - l[c]) * fdc;
            x[c][k] = float(out - l[c]);
        }
    for (int c = 0; c < NC; ++c) {
        up[c].store(s.up[c]);
        down[c].store(s.down[c]);
        s.dcState[c] = l[c];
    }
}

#if ZB_HAVE_WIDE
// The wide path for two channels: both channels' branch pairs in one register (channel 0 in
// the low half), so each section is one operation for both; the shaper takes both channels'
// oversampled pairs at once.
using fm::join;

struct Chain4 {
    __m256d in, y0, y1, y2, y3;

    ZB_WIDE void load(const Chain& a, const Chain& b) {
        in = join(a.in, b.in);
        y0 = join(a.y0, b.y0);
        y1 = join(a.y1, b.y1);
        y2 = join(a.y2, b.y2);
        y3 = join(a.y3, b.y3);
    }
    ZB_WIDE void store(Chain& a, Chain& b) const {
        const __m256d* v[5] = {&in, &y0, &y1, &y2, &y3};
        V2* lo[5] = {&a.in, &a.y0, &a.y1, &a.y2, &a.y3};
        V2* hi[5] = {&b.in, &b.y0, &b.y1, &b.y2, &b.y3};
        for (int i = 0; i < 5; ++i) {
            *lo[i] = _mm256_castpd256_pd128(*v[i]);
            *hi[i] = _mm256_extractf128_pd(*v[i], 1);
        }
    }
    // y = a x + x_prev - a y_prev: the recurrence through y_prev is a single FMA, the rest is
    // off it. c holds the four coefficient pairs, then their negatives.
    ZB_WIDE inline __m256d tick(__m256d v, const __m256d* c) {
        const __m256d n0 = _mm256_fmadd_pd(c[4], y0, _mm256_fmadd_pd(c[0], v, in));
        const __m256d n1 = _mm256_fmadd_pd(c[5], y1, _mm256_fmadd_pd(c[1], n0, y0));
        const __m256d n2 = _mm256_fmadd_pd(c[6], y2, _mm256_fmadd_pd(c[2], n1, y1));
        const __m256d n3 = _mm256_fmadd_pd(c[7], y3, _mm256_fmadd_pd(c[3], n2, y2));
        in = v;
        y0 = n0;
        y1 = n1;
        y2 = n2;
        y3 = n3;
        return n3;
    }
};

// e^x without a table (a gather costs more than the FMAs here): 2^n e^r with |r| <= ln2 / 2 and
// a degree-11 series, about 1e-14 relative; tanh takes only an absolute error of a fraction of it.
ZB_WIDE inline __m256d expSeries4(__m256d x) {
    x = _mm256_max_pd(_mm256_min_pd(x, _mm256_set1_pd(700.0)), _mm256_set1_pd(-700.0));
    const __m256d magic = _mm256_set1_pd(fm::kExpMagic);
    const __m256d nr = _mm256_fmadd_pd(x, _mm256_set1_pd(1.4426950408889634), magic);
    const __m256d n = _mm256_sub_pd(nr, magic);
    const __m256d r = _mm256_fnmadd_pd(n, _mm256_set1_pd(1.4286068203094173e-06),
                                       _mm256_fnmadd_pd(n, _mm256_set1_pd(0.693145751953125), x));
    const __m256d r2 = _mm256_mul_pd(r, r), r4 = _mm256_mul_pd(r2, r2);
    // Pairs of terms by Estrin's scheme, so that the chain is short.
    const __m256d p01 = _mm256_fmadd_pd(r, _mm256_set1_pd(1.0), _mm256_set1_pd(1.0)),
                  p23 = _mm256_fmadd_pd(r, _mm256_set1_pd(1.0 / 6), _mm256_set1_pd(0.5)),
                  p45 = _mm256_fmadd_pd(r, _mm256_set1_pd(1.0 / 120), _mm256_set1_pd(1.0 / 24)),
                  p67 = _mm256_fmadd_pd(r, _mm256_set1_pd(1.0 / 5040), _mm256_set1_pd(1.0 / 720)),
                  p89 = _mm256_fmadd_pd(r, _mm256_set1_pd(1.0 / 362880), _mm256_set1_pd(1.0 / 40320)),
                  pab = _mm256_fmadd_pd(r, _mm256_set1_pd(1.0 / 39916800), _mm256_set1_pd(1.0 / 3628800));
    const __m256d q0 = _mm256_fmadd_pd(r2, p23, p01), q1 = _mm256_fmadd_pd(r2, p67, p45),
                  q2 = _mm256_fmadd_pd(r2, pab, p89);
    const __m256d p = _mm256_fmadd_pd(_mm256_mul_pd(r4, r4), q2, _mm256_fmadd_pd(r4, q1, q0));
    const __m256i ni = _mm256_sub_epi64(_mm256_castpd_si256(nr), _mm256_castpd_si256(magic));
    return _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(p), _mm256_slli_epi64(ni, 52)));
}

// shapeBlock for both channels at once; channel 0's first sample (lane 0) feeds the meter.
ZB_WIDE void shapeWide(__m256d* v, int m, const Block& b, Meter& mt) {
    // The four averages (a2, x2, ax, a) in one register, each step one FMA.
    __m256d acc = _mm256_setr_pd(mt.a2, mt.x2, mt.ax, mt.a);
    const __m256d keep = _mm256_set1_pd(1.0 - b.fm), fm = _mm256_set1_pd(b.fm);
    const __m256d c0 = _mm256_set1_pd(1.0 - b.c0), one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
    for (int k = 0; k < m; ++k) {
        const double wk = b.w[k];
        if (!(wk > 1e-5)) continue;
        const double y = b.y[k];
        const __m256d x = v[k];
        const __m256d z = _mm256_mul_pd(x, _mm256_set1_pd(b.d[k]));
        __m256d t = _mm256_setzero_pd(), sh = _mm256_setzero_pd();
        if (y < 0.999) {
            const __m256d e = expSeries4(_mm256_mul_pd(two, _mm256_add_pd(z, _mm256_set1_pd(0.3))));
            t = _mm256_mul_pd(_mm256_sub_pd(c0, _mm256_div_pd(two, _mm256_add_pd(e, one))),
                              _mm256_set1_pd(b.ts[k]));
        }
        if (y > 0.001) {
            const __m256d z2 = _mm256_mul_pd(z, z);
            sh = _mm256_div_pd(x, _mm256_sqrt_pd(_mm256_sqrt_pd(_mm256_fmadd_pd(z2, z2, one))));
        }
        const __m256d shaped = _mm256_fmadd_pd(_mm256_sub_pd(sh, t), _mm256_set1_pd(y), t);
        const __m256d a = _mm256_sub_pd(shaped, x);
        const __m256d wa = _mm256_mul_pd(_mm256_set1_pd(wk), _mm256_permute4x64_pd(a, 0));
        const __m256d x0 = _mm256_permute4x64_pd(x, 0);
        // (wa wa, x0 x0, wa x0, wa)
        const __m256d p = _mm256_mul_pd(_mm256_blend_pd(wa, x0, 0x2), _mm256_blend_pd(x0, one, 0x8));
        const __m256d q = _mm256_blend_pd(p, _mm256_mul_pd(wa, wa), 0x1);
        acc = _mm256_fmadd_pd(acc, keep, _mm256_mul_pd(fm, q));
        v[k] = _mm256_fmadd_pd(_mm256_set1_pd(wk), a, x);
    }
    alignas(32) double o[4];
    _mm256_store_pd(o, acc);
    mt = Meter{o[0], o[1], o[2], o[3]};
}

// runBlock for two channels.
template <bool kShape>
ZB_WIDE void runBlockWide(Saturation& s, float* const* ch, int off, int m, const Block& b, Meter& mt) {
    Chain u0, u1, d0, d1;
    u0.load(s.up[0]);
    u1.load(s.up[1]);
    d0.load(s.down[0]);
    d1.load(s.down[1]);
    Chain4 up, down;
    up.load(u0, u1);
    down.load(d0, d1);
    __m256d coef[8];
    for (int i = 0; i < 4; ++i) {
        coef[i] = join(b.coef[i], b.coef[i]);
        coef[i + 4] = _mm256_sub_pd(_mm256_setzero_pd(), coef[i]);
    }
    float* x0 = ch[0] + off;
    float* x1 = ch[1] + off;
    alignas(32) __m256d v[kBlock];
    for (int k = 0; k < m; ++k) {
        const double p = x0[k], q = x1[k];
        v[k] = up.tick(_mm256_setr_pd(p, p, q, q), coef);
    }
    if (kShape) shapeWide(v, m, b, mt);
    // The DC blockers of both channels side by side, each step one FMA: l = (1 - f) l + f out.
    const __m128d fdc = _mm_set1_pd(b.fdc), keep = _mm_set1_pd(1.0 - b.fdc), half = _mm_set1_pd(0.5);
    __m128d l = _mm_setr_pd(s.dcState[0], s.dcState[1]);
    for (int k = 0; k < m; ++k) {
        // Branch A takes the second sample, branch B the first.
        const __m256d r = down.tick(_mm256_permute_pd(v[k], 0x5), coef);
        // (A + B) of channel 0 in lane 0, of channel 1 in lane 2.
        const __m256d h = _mm256_hadd_pd(r, r);
        const __m128d out = _mm_mul_pd(half, _mm256_castpd256_pd128(_mm256_permute4x64_pd(h, 0x8)));
        l = _mm_fmadd_pd(l, keep, _mm_mul_pd(fdc, out));
        const __m128 y = _mm_cvtpd_ps(_mm_sub_pd(out, l));
        x0[k] = _mm_cvtss_f32(y);
        x1[k] = _mm_cvtss_f32(_mm_movehdup_ps(y));
    }
    up.store(u0, u1);
    down.store(d0, d1);
    u0.store(s.up[0]);
    u1.store(s.up[1]);
    d0.store(s.down[0]);
    d1.store(s.down[1]);
    s.dcState[0] = _mm_cvtsd_f64(l);
    s.dcState[1] = _mm_cvtsd_f64(_mm_unpackhi_pd(l, l));
}
#endif

} // namespace

void satPrepare(ZbcInstance* inst) {
    Saturation& s = inst->sat;
    hbCoefs(s.coef, 8, 0.04);
    const double r = inst->procRate;
    s.dcFactor = 1.0 - std::exp(-kTwoPi3Hz / r);
    s.smoothFactor = 1.0 - std::exp(-1.0 / (0.01 * r));
    s.meterFactor = 1.0 - std::exp(-1.0 / (0.3 * r));
    s.c0 = std::tanh(0.3);
    s.c1 = 1.0 / (1.0 - s.c0 * s.c0);
    // A new preparation starts at the set values, without a ramp.
    const Targets t = satTargets(inst->params);
    s.drive = t.drive;
    s.mix = t.mix;
    s.blend = t.blend;
}

void satClear(ZbcInstance* inst) {
    Saturation& s = inst->sat;
    for (int c = 0; c < 2; ++c) {
        s.up[c].clear();
        s.down[c].clear();
        s.dcState[c] = 0.0;
    }
    s.eA2 = s.eX2 = s.eAX = s.eA = 0.0;
}

void satProcess(ZbcInstance* inst, float* const* ch, int nch, int n) {
    Saturation& s = inst->sat;
    if (nch > 2) nch = 2;
    if (nch < 0) nch = 0;
    const Targets t = satTargets(inst->params);

    const double fs = s.smoothFactor;
    double d = s.drive, w = s.mix, y = s.blend;
    double dv[kBlock], wv[kBlock], yv[kBlock], tv[kBlock];
    Block b;
    for (int i = 0; i < 4; ++i)
        b.coef[i] = V2{s.coef[2 * i], s.coef[2 * i + 1]};
    b.d = dv;
    b.w = wv;
    b.y = yv;
    b.ts = tv;
    b.c0 = s.c0;
    b.fm = s.meterFactor;
    b.fdc = s.dcFactor;
    Meter mt{s.eA2, s.eX2, s.eAX, s.eA};
    const bool fast = dspFast(inst);
    const bool wide = inst->path == DSP_AVX2;
    (void)wide;

    // Once no setting moves any more under its smoothing step (it reached its fixed point), every
    // sample of the call has the same settings: the fast paths fill them in once.
    auto still = [fs](double v, double to) { return v + (to - v) * fs == v; };
    const bool settled = fast && still(d, t.drive) && still(w, t.mix) && still(y, t.blend);
    bool filled = false;
    for (int start = 0; start < n; start += kBlock) {
        const int m = n - start < kBlock ? n - start : kBlock;
        if (settled) {
            if (!filled && w > 1e-5) {
                const double ts = s.c1 / d;
                for (int k = 0; k < kBlock; ++k) {
                    dv[k] = d;
                    wv[k] = w;
                    yv[k] = y;
                    tv[k] = ts;
                }
                filled = true;
            }
        } else {
            // The settings move per sample; they are shared by the channels.
            for (int k = 0; k < m; ++k) {
                d += (t.drive - d) * fs;
                w += (t.mix - w) * fs;
                y += (t.blend - y) * fs;
                dv[k] = d;
                wv[k] = w;
                yv[k] = y;
                tv[k] = s.c1 / d;
            }
        }
        // The mix moves monotonically within a call, so its ends bound the block.
        const bool shapeAny = settled ? m > 0 && w > 1e-5 : m > 0 && (wv[0] > 1e-5 || wv[m - 1] > 1e-5);
#if ZB_HAVE_WIDE
        if (wide && nch == 2) {
            shapeAny ? runBlockWide<true>(s, ch, start, m, b, mt)
                     : runBlockWide<false>(s, ch, start, m, b, mt);
            continue;
        }
#endif
        if (!shapeAny) {
            if (nch == 2)
                runBlock<2, false, false>(s, ch, start, m, b, mt);
            else if (nch == 1)
                runBlock<1, false, false>(s, ch, start, m, b, mt);
        } else if (fast) {
            if (nch == 2)
                runBlock<2, true, true>(s, ch, start, m, b, mt);
            else if (nch == 1)
                runBlock<1, true, true>(s, ch, start, m, b, mt);
        } else {
            if (nch == 2)
                runBlock<2, true, false>(s, ch, start, m, b, mt);
            else if (nch == 1)
                runBlock<1, true, false>(s, ch, start, m, b, mt);
        }
    }

    s.drive = d;
    s.mix = w;
    s.blend = y;
    s.eA2 = mt.a2;
    s.eX2 = mt.x2;
    s.eAX = mt.ax;
    s.eA = mt.a;

    // Share of the added signal that is not a scaled copy of the dry signal or an offset.
    float meter = 0.0f;
    if (inst->params[ZBP_SAT_ON] >= 0.5f && mt.x2 > 1e-12) {
        const double q = mt.a2 - mt.a * mt.a - mt.ax * mt.ax / mt.x2;
        meter = float(std::fmin(100.0 * std::sqrt(std::fmax(q, 0.0) / mt.x2), 20.0));
    }
    inst->params[ZBP_METER_SAT] = meter;
}
