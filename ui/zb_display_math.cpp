/*
 * Computes the numbers and texts behind the spectrum and EQ display. Terms that depend only on the
 * band layout are kept in CurveTables, so a new block with the same layout costs only the sums
 * over its gains. computeDisplayCurves refreshes the tables, sums the bells into three curves and
 * passes them to finishDisplayCurves, which adds the shelves and finds the legend figures.
 * DisplayGeometry maps frequencies and levels to positions, and the text functions join
 * language-table rows with localized figures.
 */
#include "zb_display_math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zb_text.h"

namespace {

const char* row(int r, int lang) {
    // As unsigned, a negative language becomes a huge number, so one comparison catches both ends
    // of the range.
    const int l = static_cast<unsigned>(lang) < static_cast<unsigned>(ZB_LANG_COUNT)
                      ? lang
                      : static_cast<int>(ZB_LANG_EN);
    return kZBText[r * ZB_LANG_COUNT + l];
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. An empty from would match at every position and never end.
std::string replaceEvery(std::string s, const std::string& from, const std::string& to) {
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
    return s;
}

// Decimal comma in German and Spanish.
std::string localized(const std::string& s, int lang) {
    return (lang == ZB_LANG_DE || lang == ZB_LANG_ES) ? replaceEvery(s, ".", ",") : s;
}

std::string format(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

bool on(const float* val, int id) {
    return val[id] >= 0.5f;
}

const double kLnLow = std::log(20.0);
// The axis spans a factor of 1000, from 20 Hz to 20 kHz.
const double kLnSpan = std::log(1000.0);
const double kHalfPowerQ = 1.0 / std::sqrt(2.0);

} // namespace

const BoomShelf kBoomShelves[4] = {
    {32.0, 0.77, 0.243},
    {78.6, 0.674, 0.263},
    {216.5, 0.704, 0.262},
    {588.0, 0.783, 0.247},
};

// Equal steps in the logarithm: point 0 is 20 Hz, point 130 about 632 Hz and point 260 is 20 kHz.
double curveFreq(int i) {
    return std::exp(kLnLow + i * kLnSpan / (kCurvePoints - 1));
}

double lowShelfDb(double f, double freq, double q, double gainDb) {
    // The negated comparison also returns 0 for a NaN gain.
    if (!(std::fabs(gainDb) >= 0.0001)) return 0.0;
    const double a = std::pow(10.0, gainDb / 40.0), x = f / freq, x2 = x * x;
    const double k = std::pow(std::sqrt(a) * x / q, 2.0);
    // Far below freq the fraction tends to a squared and the sum to the full gain; at freq the
    // fraction is 1, which leaves half of it; far above, the two terms cancel. A 6 dB shelf thus
    // gives 6, 3 and 0 dB.
    return 20.0 * std::log10(a) +
           10.0 * std::log10(((a - x2) * (a - x2) + k) / ((1.0 - a * x2) * (1.0 - a * x2) + k));
}

double highShelfDb(double f, double freq, double q, double gainDb) {
    if (!(std::fabs(gainDb) >= 0.0001)) return 0.0;
    const double a = std::pow(10.0, gainDb / 40.0), x = f / freq, x2 = x * x;
    const double k = std::pow(std::sqrt(a) * x / q, 2.0);
    // The low shelf's fraction turned upside down, so the full gain is reached far above freq and
    // 0 dB far below.
    return 20.0 * std::log10(a) +
           10.0 * std::log10(((1.0 - a * x2) * (1.0 - a * x2) + k) / ((a - x2) * (a - x2) + k));
}

void buildCurveTables(double a2[kCurvePoints][ZBC_VIZ_BANDS], double xt[kCurvePoints][ZBC_VIZ_BANDS],
                      const ZbcViz& viz) {
    for (int i = 0; i < kCurvePoints; ++i) {
        const double f = curveFreq(i);
        for (int j = 0; j < ZBC_VIZ_BANDS; ++j) {
            // A zero, negative or NaN frequency or Q is replaced, which keeps the divisions below
            // defined.
            const double fc = viz.fc[j] > 0 ? viz.fc[j] : 1000.0;
            const double q = viz.q[j] > 0 ? viz.q[j] : 1.0;
            const double x = f / fc;
            a2[i][j] = (1.0 - x * x) * (1.0 - x * x);
            xt[i][j] = (x / q) * (x / q);
        }
    }
}

bool updateCurveTables(CurveTables& t, const ZbcViz& viz) {
    const int last = ZBC_VIZ_BANDS - 1;
    if (t.fc0 == viz.fc[0] && t.q0 == viz.q[0] && t.fcN == viz.fc[last]) return false;
    buildCurveTables(t.a2, t.x, viz);
    t.fc0 = viz.fc[0];
    t.q0 = viz.q[0];
    t.fcN = viz.fc[last];
    return true;
}

void curveDb(const double a2t[kCurvePoints][ZBC_VIZ_BANDS], const double xt[kCurvePoints][ZBC_VIZ_BANDS],
             const float gains[ZBC_VIZ_BANDS], double out[kCurvePoints]) {
    int band[ZBC_VIZ_BANDS];
    double g[ZBC_VIZ_BANDS];
    int n = 0;
    for (int j = 0; j < ZBC_VIZ_BANDS; ++j) {
        // Nearly flat bands are left out of the inner loop; a NaN gain compares false and is left
        // out too.
        if (std::fabs(gains[j]) > 0.01f) {
            band[n] = j;
            g[n] = std::pow(10.0, gains[j] / 20.0);
            ++n;
        }
    }
    for (int i = 0; i < kCurvePoints; ++i) {
        if (n == 0) {
            out[i] = 0.0;
            continue;
        }
        double p = 1.0;
        for (int k = 0; k < n; ++k) {
            const double x = xt[i][band[k]], a2 = a2t[i][band[k]];
            // Each factor is one bell's squared magnitude, so multiplying them needs a single
            // logarithm per point. At the band's centre a2 is 0 and the factor becomes g squared,
            // which is exactly the band's gain in dB.
            p *= (x * g[k] + a2) / (x / g[k] + a2);
        }
        out[i] = 10.0 * std::log10(p);
    }
}

void curveDb(const CurveTables& t, const float gains[ZBC_VIZ_BANDS], double out[kCurvePoints]) {
    curveDb(t.a2, t.x, gains, out);
}

// The margins are 40 left, 16 right, 30 above and 24 below. A display at 14, 60 of 1290 x 236
// gives a plot at 54, 90 of 1234 x 182.
DisplayGeometry::DisplayGeometry(double dx, double dy, double dw, double dh)
    : x0(dx + 40), top(dy + 30), w(dw - 56), h(dh - 54) {
    bottom = top + h;
    right = x0 + w;
    mid = top + h / 2;
}

void followSpectrum(float spec[ZBC_VIZ_BANDS], const float bandDb[ZBC_VIZ_BANDS]) {
    for (int b = 0; b < ZBC_VIZ_BANDS; ++b) {
        const float d = bandDb[b];
        float& s = spec[b];
        // From -40 dB, a new level of -30 moves the band to -34, and one of -60 moves it to -41.2.
        if (s < d)
            s += (d - s) * 0.6f;
        else
            s = std::isnan(d) ? s - 1.2f : std::fmax(s - 1.2f, d);
    }
}

double DisplayGeometry::X(double f) const {
    return x0 + w * (std::log(f) - kLnLow) / kLnSpan;
}

double DisplayGeometry::Y(double db) const {
    // The negative divisor puts positive gains above mid, as y grows downwards. The 14 dB limit
    // lies about 7 % of the half height outside the plot.
    return mid + (std::clamp(db, -14.0, 14.0) / -12.0) * (0.92 * h / 2);
}

double DisplayGeometry::S(double db) const {
    return bottom - std::clamp((db + 84.0) / 84.0, 0.0, 1.0) * h;
}

void computeDisplayCurves(CurveTables& t, const float* val, const ZbcViz* viz, DisplayCurves& out) {
    const bool eqOn = on(val, ZBP_EQ_ON);
    out.eqValid = eqOn && viz;
    if (out.eqValid) {
        // Has to come before the curveDb calls, which read these tables.
        updateCurveTables(t, *viz);
        curveDb(t, viz->eqGain, out.eq);
        curveDb(t, viz->recDb, out.rec);
        curveDb(t, viz->tameDb, out.tame);
    } else {
        // finishDisplayCurves adds to eq and scans the other two, so they must hold zeros here,
        // not old values.
        std::fill(out.eq, out.eq + kCurvePoints, 0.0);
        std::fill(out.rec, out.rec + kCurvePoints, 0.0);
        std::fill(out.tame, out.tame + kCurvePoints, 0.0);
    }
    finishDisplayCurves(val, out);
}

void finishDisplayCurves(const float* val, DisplayCurves& out) {
    const bool eqOn = on(val, ZBP_EQ_ON), bassOn = on(val, ZBP_BASS_ON);
    out.recMax = 0;
    out.tamMin = 0;
    for (int i = 0; i < kCurvePoints; ++i) {
        const double f = curveFreq(i);
        double v = out.eq[i];
        if (out.eqValid) {
            for (const BoomShelf& s : kBoomShelves)
                v += lowShelfDb(f, s.freq, s.q, s.share * val[ZBP_EQ_BOOM]);
            v += highShelfDb(f, 3000.0, kHalfPowerQ, val[ZBP_EQ_BRIGHTEN]);
        }
        if (bassOn) v += lowShelfDb(f, val[ZBP_BASS_FREQ], kHalfPowerQ, val[ZBP_BASS_ORIGINAL]);
        // The shelves are added in place, so a second call on the same curves would count them
        // twice.
        out.eq[i] = v;
        if (out.rec[i] > out.recMax) // NaN compares false and is passed over
            out.recMax = out.rec[i];
        if (out.tame[i] < out.tamMin) out.tamMin = out.tame[i];
    }
    // An enabled EQ counts even without data; the bass stage alone needs a shelf of more than 0.05
    // dB.
    out.active = eqOn || (bassOn && std::fabs(val[ZBP_BASS_ORIGINAL]) > 0.05f);
}

std::string recoverLegend(int lang, bool withFigure, double recMax) {
    std::string t = row(ZBT_RECOVER, lang);
    if (withFigure) t += localized(format("  +%.1f dB", recMax), lang);
    return t;
}

std::string tameLegend(int lang, bool withFigure, double tamMin) {
    std::string t = row(ZBT_TAME, lang);
    if (withFigure) t += localized(format("  %.1f dB", tamMin), lang);
    return replaceEvery(t, "-", "\u2212");
}

std::string displayStateText(int lang, const ZbcViz* viz, bool eqOn, const char* status) {
    std::string state;
    if (!viz) {
        state = row(ZBT_NO_DATA, lang);
    } else {
        const std::string sep = " \u00b7 ";
        // The space in the pattern limits the match to a zero decimal before the unit: 48.0 kHz
        // becomes 48 kHz, while 44.1 kHz stays.
        std::string rate = replaceEvery(format("%.1f kHz", viz->sampleRate / 1000.0), ".0 ", " ");
        // The processing rate appears only when clearly higher: 48000 with 96000 reads 48 kHz → 96
        // kHz.
        if (viz->procRate > 1.5f * viz->sampleRate)
            rate += replaceEvery(format(" \u2192 %.1f kHz", viz->procRate / 1000.0), ".0 ", " ");
        const std::string latency = std::string(row(ZBT_LATENCY, lang)) + format(" %.2f ms", viz->latencyMs);
        if (!eqOn) state = std::string(row(ZBT_SMART_EQ, lang)) + " " + row(ZBT_OFF, lang) + " " + sep + " ";
        state += rate + " " + sep + " " + latency + " " + sep + " LIVE";
        // Runs after the zero decimals are removed, since that search needs the point, and before
        // the status is added, whose own points stay.
        state = localized(state, lang);
    }
    if (status) state = std::string(status) + "  " + " \u00b7 " + "  " + state;
    return state;
}
