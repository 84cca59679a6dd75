// The spectrum and EQ-curve display: panel, grids and axis labels, the EQ limits, the bass
// compressor's range, the spectrum, the EQ curve with its recover and tame shares, and the header.
// The maths and the texts come from zb_display_math; this file only draws them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "zb_display_math.h"
#include "zb_palette.h"
#include "zb_settings.h"
#include "zb_text.h"
#include "zb_ui.h"

namespace {

using zbpal::rgb;
using zbpal::withAlpha;

const Col kPanelTop = rgb(0x0B, 0x0C, 0x0F);
const Col kPanelBottom = rgb(0x06, 0x07, 0x08);
const Col kFreqGrid = rgb(0x1C, 0x1D, 0x22);
const Col kDbGrid = rgb(0x26, 0x27, 0x2E);
const Col kZeroLine = rgb(0x3A, 0x3C, 0x44);
const Col kSpectrumFill = rgb(0x8B, 0x93, 0xA6);
const Col kSpectrumLine = withAlpha(rgb(0xB4, 0xBA, 0xC6), 0.5f);
const Col kBlack = rgb(0, 0, 0);

// The three curves of the drawing in progress; editors of one thread take turns with them.
DisplayCurves gCurves;

// The table is flat, one run of ZB_LANG_COUNT texts per row, so the index is row times language
// count plus language. A negative lang wraps to a huge unsigned number, so the single comparison
// catches it as well as one that is too large; both fall back to English. The row r is not
// checked.
const char* textRow(int r, int lang) {
    const unsigned l = static_cast<unsigned>(lang) < ZB_LANG_COUNT ? unsigned(lang) : unsigned(ZB_LANG_EN);
    return kZBText[r * ZB_LANG_COUNT + l];
}

bool isOnValue(float v) {
    return v >= 0.5f;
}

} // namespace

// Paints back to front, so the order of the steps decides what covers what. Step 12 must also come
// before the header, which reads the recMax and tamMin stored there.
void ZBUi::drawDisplay() {
    const RectF D = displayRect;
    const DisplayGeometry g(D.x, D.y, D.w, D.h);
    const float x0 = float(g.x0), top = float(g.top), bottom = float(g.bottom), right = float(g.right);
    const float mid = float(g.mid);
    const int lang = zbLang();
    const bool eqOn = isOnValue(val[ZBP_EQ_ON]);
    const bool bcOn = isOnValue(val[ZBP_BCOMP_ON]);
    auto X = [&](double f) { return float(g.X(f)); };
    auto Y = [&](double d) { return float(g.Y(d)); };
    auto S = [&](double d) { return float(g.S(d)); };

    // 1. Panel.
    canvas.fillGradientRoundRect({D.x + 0.5f, D.y + 0.5f, D.w - 1, D.h - 1}, 10, kPanelTop, kPanelBottom);
    canvas.drawRoundRect(D.x + 0.5f, D.y + 0.5f, D.x + D.w - 0.5f, D.y + D.h - 0.5f, 10, 10, zbpal::kOutline,
                         1);

    // 2.-5. Grids and axis labels.
    static const double kFreqs[] = {30, 50, 100, 200, 500, 1000, 2000, 5000, 10000};
    static const char* const kFreqLabels[] = {"30", "50", "100", "200", "500", "1k", "2k", "5k", "10k"};
    for (double f : kFreqs) {
        // Flooring puts the one-unit-wide line on a whole logical coordinate: an X of 103.7 fills
        // 103 to 104.
        const float x = std::floor(X(f));
        canvas.fillRect(x, top, x + 1, bottom, kFreqGrid);
    }
    // 0 dB is left out of the dashed lines because step 11 draws it solid, above the spectrum. The
    // half unit added to y centres the stroke, so a width of 1 covers exactly y to y + 1.
    for (double d : {-12.0, -6.0, 6.0, 12.0}) {
        const float y = std::floor(Y(d));
        canvas.drawLine(x0, y + 0.5f, right, y + 0.5f, kDbGrid, 1, Stroke::Dash);
    }
    // The bound 9 must match the length of both arrays. A box 40 wide that starts 20 to the left
    // centres the label under its line.
    for (int k = 0; k < 9; ++k)
        canvas.drawText(kFreqLabels[k], {X(kFreqs[k]) - 20, bottom + 5, 40, 12}, 8.5f, 500, zbpal::kDimGrey,
                        0, true, kAlignCentre);
    for (int d : {12, 6, 0, -6, -12})
        canvas.drawText((d > 0 ? "+" : "") + std::to_string(d), {D.x + 4, Y(d) - 6, 30, 12}, 8.5f, 500,
                        zbpal::kDimGrey, 0, true, kAlignRight);

    // 6. Title.
    canvas.drawTextFit(textRow(ZBT_SMART_EQ, lang), {D.x + 16, D.y + 10, 86, 14}, 10, 800, zbpal::kTextWhite,
                       1.6f, false, kAlignLeft);

    // 7. Everything of the plot stays inside it (with room for the curve's width).
    canvas.pushClip(x0 - 2, top - 2, right + 2, bottom + 2);

    // 8. The bands the EQ leaves alone.
    if (eqOn) {
        const float xl = X(val[ZBP_EQ_LOW_LIMIT]), xh = X(val[ZBP_EQ_HIGH_LIMIT]);
        const Col shade = withAlpha(kBlack, 0.45f);
        // The max keeps a limit outside the plot from giving a rectangle with negative width: with
        // xl left of x0 the shade is empty.
        canvas.fillRect(x0, top, x0 + std::max(xl - x0, 0.0f), bottom, shade);
        canvas.fillRect(xh, top, xh + std::max(right - xh, 0.0f), bottom, shade);
    }

    // 9. The bass compressor's range, brighter with more gain reduction.
    if (bcOn && haveViz) {
        const float xb = X(val[ZBP_BCOMP_FREQ]), r = std::max(xb - x0, 0.0f);
        if (r > 0.5f) {
            // bcGrDb is negative while the compressor works. 0 dB gives the base alpha of 0.06, -9
            // dB gives 0.2 + 0.06 = 0.26, and from -18 dB on it stays at 0.46.
            const float a = std::min(viz.bcGrDb / -18.0f * 0.4f, 0.4f) + 0.06f;
            GradientBrush b = canvas.makeGradientBrush(
                x0, 0, x0 + r, 0, {{0, withAlpha(zbpal::kOrange, a)}, {1, withAlpha(zbpal::kOrange, 0)}});
            canvas.fillRect(x0, top, x0 + r, bottom, b);
        }
        // The edge marker does not depend on the width test above; the clip hides it when the
        // frequency lies outside the plot.
        canvas.fillRect(std::floor(xb), top, std::floor(xb) + 1, bottom, withAlpha(zbpal::kOrange, 0.7f));
    }

    // 10. Spectrum, tilted by +3 dB per octave around 1 kHz; bands near Nyquist carry nothing.
    if (haveViz) {
        std::vector<PointF> pts;
        pts.reserve(ZBC_VIZ_BANDS + 2);
        // One octave is a step of 1 in log2, so 500 Hz gets -3 dB, 1 kHz 0 and 2 kHz +3. The
        // frequency must be above zero.
        auto tilt = [](double f) { return 3.0 * std::log2(f / 1000.0); };
        // A lead-in point on the left edge, 6 dB under the first band. It also keeps pts from
        // being empty, which pts.back() below relies on when the loop stops at its first band.
        pts.push_back({x0, S(tilt(viz.fc[0]) + spec[0] - 6)});
        for (int j = 0; j < ZBC_VIZ_BANDS; ++j) {
            // At 48 kHz the limit is 21600 Hz. Leaving the loop instead of skipping the band
            // relies on fc rising with j.
            if (viz.fc[j] > 0.45f * viz.sampleRate) break;
            pts.push_back({X(viz.fc[j]), S(tilt(viz.fc[j]) + spec[j])});
        }
        // Ends the curve on the right edge, 10 units lower than the last point, since y grows
        // downwards.
        pts.push_back({right, pts.back().y + 10});
        // The same points make two paths that differ only in the second flag: this one is filled
        // down to the bottom, the next is only stroked.
        PathGeometry fill = buildPathGeometry(pts, true, true, bottom, x0, right, false);
        fillPathGradient(canvas, fill, withAlpha(kSpectrumFill, 0.3f), withAlpha(kSpectrumFill, 0.03f));
        PathGeometry line = buildPathGeometry(pts, true, false, bottom, x0, right, false);
        canvas.drawGeometry(line, kSpectrumLine, 1.2f, Stroke::Round);
    }

    // 11. Zero line.
    const float zy = std::floor(mid);
    canvas.fillRect(x0, zy, right, zy + 1, kZeroLine);

    // 12. Curves.
    DisplayCurves& c = gCurves;
    // The key is copied before the call because computeDisplayCurves may change the tables. Any of
    // the three values differing afterwards counts as one build. Comparing bytes rather than
    // floats means an unchanged NaN is not counted again on every frame.
    const float key[3] = {curveTables.fc0, curveTables.q0, curveTables.fcN};
    computeDisplayCurves(curveTables, val, haveViz ? &viz : nullptr, c);
    if (std::memcmp(key, &curveTables.fc0, sizeof(float)) ||
        std::memcmp(key + 1, &curveTables.q0, sizeof(float)) ||
        std::memcmp(key + 2, &curveTables.fcN, sizeof(float)))
        ++curveTableBuilds;
    recMax = c.recMax;
    tamMin = c.tamMin;
    // All three curves share the x of point i, so index i must mean curveFreq(i) in each array of
    // c.
    PointF eqPts[kCurvePoints], recPts[kCurvePoints], tamePts[kCurvePoints];
    for (int i = 0; i < kCurvePoints; ++i) {
        const float x = X(curveFreq(i));
        eqPts[i] = {x, Y(c.eq[i])};
        recPts[i] = {x, Y(c.rec[i])};
        tamePts[i] = {x, Y(c.tame[i])};
    }
    if (c.active) {
        // Both shares are filled towards mid, the 0 dB line, so each area shows how far its curve
        // departs from zero.
        PathGeometry rf = buildPathGeometry(recPts, kCurvePoints, false, true, mid, x0, right, true);
        fillPathGradient(canvas, rf, withAlpha(zbpal::kLime, 0.55f), withAlpha(zbpal::kLime, 0.08f));
        PathGeometry tf = buildPathGeometry(tamePts, kCurvePoints, false, true, mid, x0, right, true);
        fillPathGradient(canvas, tf, withAlpha(zbpal::kOrange, 0.1f), withAlpha(zbpal::kOrange, 0.65f));
        PathGeometry rl = buildPathGeometry(recPts, kCurvePoints, false, false, mid, x0, right, false);
        canvas.drawGeometry(rl, withAlpha(zbpal::kLime, 0.9f), 1.2f, Stroke::Round);
        PathGeometry tl = buildPathGeometry(tamePts, kCurvePoints, false, false, mid, x0, right, false);
        canvas.drawGeometry(tl, withAlpha(zbpal::kOrange, 0.9f), 1.2f, Stroke::Round);
    }
    PathGeometry eq = buildPathGeometry(eqPts, kCurvePoints, false, false, mid, x0, right, false);
    if (c.active) {
        // The black stroke must come first: at 5 wide under a white one of 2, it leaves a dark rim
        // of 1.5 on each side that sets the curve off from the fills.
        canvas.drawGeometry(eq, withAlpha(kBlack, 0.5f), 5, Stroke::Round);
        canvas.drawGeometry(eq, zbpal::kTextWhite, 2, Stroke::Round);
    } else {
        canvas.drawGeometry(eq, zbpal::kDimGrey, 1.5f, Stroke::Round);
    }

    // 13.
    canvas.popClip();

    // 14. Header: legend, state text and the data dot.
    const bool figures = eqOn && haveViz;
    // Entries start 130 apart, at 104, 234 and 364 from the panel's left edge; the third appears
    // only with the bass compressor on.
    float hx = D.x + 104;
    canvas.fillEllipse(hx + 3.5f, D.y + 17.5f, 3.5f, 3.5f, zbpal::kLime);
    canvas.drawTextFit(recoverLegend(lang, figures, recMax), {hx + 11, D.y + 11, 118, 12}, 8.5f, 600,
                       zbpal::kLabelGrey, 0.8f, true, kAlignLeft);
    hx += 130;
    canvas.fillEllipse(hx + 3.5f, D.y + 17.5f, 3.5f, 3.5f, zbpal::kOrange);
    canvas.drawTextFit(tameLegend(lang, figures, tamMin), {hx + 11, D.y + 11, 118, 12}, 8.5f, 600,
                       zbpal::kLabelGrey, 0.8f, true, kAlignLeft);
    if (bcOn) {
        hx += 130;
        canvas.fillRect(hx, D.y + 14, hx + 7, D.y + 21, zbpal::kOrange);
        canvas.drawTextFit(textRow(ZBT_BASS_COMP, lang), {hx + 11, D.y + 11, 100, 12}, 8.5f, 600,
                           zbpal::kLabelGrey, 0.8f, false, kAlignLeft);
    }
    const char* status = host ? host->statusText() : nullptr;
    canvas.drawText(displayStateText(lang, haveViz ? &viz : nullptr, eqOn, status),
                    {D.x + D.w - 336, D.y + 11, 320, 12}, 8.5f, 600, zbpal::kLabelGrey, 0.8f, false,
                    kAlignRight);
    // Bit 6 flips every 64 counts: the dot is green for 64 to 127 and grey for 128 to 191. If the
    // counter stops, the dot stays as it is.
    const bool blinkOn = haveViz && (viz.counter & 64u);
    canvas.fillEllipse(D.x + D.w - 11, D.y + 17, 3, 3, blinkOn ? zbpal::kGreen : zbpal::kDimGrey);
}
