// The look of the editor: wordmark, IO peak meters, preset box, cards and the five widget kinds,
// drawn through the Canvas in one fixed order. Platform-free; the display has its own file.
#include <algorithm>
#include <cmath>
#include <string>

#include "zb_palette.h"
#include "zb_settings.h"
#include "zb_text.h"
#include "zb_ui.h"
#include "zb_value_text.h"

using namespace zbpal;

namespace {

constexpr float kPi = 3.14159265358979f;

// fmax and fmin ignore a NaN operand, so a NaN value comes out as lo. The meters and knobs below
// count on this to draw an empty bar or a knob at its minimum instead of passing NaN coordinates
// on.
float clampf(float v, float lo, float hi) {
    return std::fmin(std::fmax(v, lo), hi);
}

// UTF-16 code units of a UTF-8 string.
int utf16Units(const std::string& s) {
    int n = 0;
    for (unsigned char c : s) {
        // Continuation bytes (10xxxxxx) belong to a character already counted at its lead byte.
        if ((c & 0xC0) == 0x80) continue;
        // A lead byte from 0xF0 starts a four-byte character, which takes a surrogate pair in
        // UTF-16; shorter ones take one unit.
        n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

} // namespace

std::string ioMeterText(float v) {
    if (v < -48.0f) return "\xE2\x80\x93\xE2\x88\x9E"; // en dash, infinity
    // The plus sign starts where rounding to one decimal leaves zero: 0.04 prints as 0.0, 0.06 as
    // +0.1.
    const std::string t = localizeDecimal(formatNumber(v >= 0.05f ? "+%.1f" : "%.1f", double(v)));
    return replaceAll(t, "-", "\xE2\x88\x92");
}

// Later drawing covers earlier drawing, so the cards must come before the widgets that lie on
// them. The language button gets its place before the widget loop, so it is painted where this
// same frame puts it.
void ZBUi::drawFrame() {
    // Wordmark.
    const float w1 = canvas.measureText("ZB", 21.0f, 800, 2.4f);
    const float w2 = canvas.measureText("VELMORA", 21.0f, 800, 2.4f);
    canvas.drawText("ZB", {18, 15, 60, 28}, 21.0f, 800, kLime, 2.4f, false, kAlignLeft);
    canvas.drawText("VELMORA", {18 + w1, 15, 260, 28}, 21.0f, 800, kTextWhite, 2.4f, false, kAlignLeft);
    // The wordmark starts at 18, so adding 30 leaves a gap of at least 12 after it: a width of
    // 170.3 gives 171 + 30 = 201.
    const float x2 = std::ceil(w1 + w2) + 30.0f;
    canvas.drawText("MASTER CHAIN", {x2, 21, 120, 12}, 8.5f, 700, kLime, 1.6f, false, kAlignLeft);
    canvas.drawText("by Quorvane", {x2, 33, 120, 12}, 9.0f, 500, kLabelGrey, 0.2f, false, kAlignLeft);
    const float w3 = canvas.measureText("MASTER CHAIN", 8.5f, 700, 1.6f);
    const float w4 = canvas.measureText("by Quorvane", 9.0f, 500, 0.2f);
    const float m = std::ceil(std::isnan(w3) ? w4 : std::fmax(w3, w4));
    // The language button sits right of the longer subtitle line, never right of the layout's limit.
    bool moved = false;
    for (Widget& w : widgets)
        if (w.langButton) {
            w.rect.x = std::fmin(x2 + m + 10.0f, kZBLangButtonMaxX);
            // The comparison is with the x the tooltip tool knows, not with the button's previous
            // x, so a tool that lags behind is noticed; frames where the two agree leave the
            // tooltips alone.
            moved = moved || w.rect.x != tooltipLangX;
        }
    if (moved) updateTooltipRects();

    drawDisplay();
    drawIoMeters();
    drawPresetBox();
    for (const Card& c : cards)
        drawCard(c);
    for (const Widget& w : widgets) {
        switch (w.kind) {
        case WidgetKind::Knob:
            drawKnob(w);
            break;
        case WidgetKind::Pill:
            drawPill(w);
            break;
        case WidgetKind::Meter:
            drawMeter(w);
            break;
        case WidgetKind::Readout:
            drawReadout(w);
            break;
        case WidgetKind::Button:
            drawButton(w);
            break;
        }
    }
}

void ZBUi::drawKnob(const Widget& wd) {
    const float a = wd.dimmed ? 0.42f : 1.0f;
    const float x = wd.rect.x, y = wd.rect.y, w = wd.rect.w, h = wd.rect.h;
    const int p = wd.param;
    // param indexes both val and info below, so a knob without a valid parameter draws nothing.
    if (p < 0 || p >= kZBParamCount) return;
    const float v = val[p];
    const ZBParamInfo& in = info[p];
    // normOf does not clamp, and a value outside its range would otherwise turn the pointer past
    // the ends of the track.
    const float n = in.min >= in.max ? 0.0f : clampf(normOf(v, p), 0.0f, 1.0f);
    const float r = wd.compact ? 13.0f : 19.0f;
    const float cx = wd.compact ? x + 18.0f : x + w / 2.0f;
    const float cy = wd.compact ? y + h / 2.0f : y + 42.0f;

    if (wd.compact)
        canvas.drawTextFit(wd.label, {x + 42, y + h / 2 - 14, w - 42, 12}, 8.5f, 600,
                           withAlpha(kLabelGrey, a), 0.8f, false, kAlignLeft);
    else
        canvas.drawTextFit(wd.label, {x + 1, y + 2, w - 2, 12}, 8.5f, 600, withAlpha(kLabelGrey, a), 0.8f,
                           false, kAlignCentre);
    // Angles are in degrees, counter-clockwise from three o'clock. The track runs from 225 over
    // the top to -45, a sweep of 270 with the gap at the bottom.
    canvas.drawArc(cx, cy, r + 4, 225.0f, -45.0f, withAlpha(kOutline, a), 3.0f);

    const bool bipolar = in.min < 0.0f && in.max > 0.0f;
    // The place of zero on the track, where the value arc starts: a range of -12..24 gives 12 /
    // 36, a third, so aZero is 225 - 90 = 135 degrees. The linear formula agrees with normOf here,
    // since that uses the log form only for a minimum above zero, and such a range is never
    // bipolar.
    const float z = bipolar ? clampf((0.0f - in.min) / (in.max - in.min), 0.0f, 1.0f) : 0.0f;
    const float aZero = 225.0f - 270.0f * z;
    const float aVal = 225.0f - 270.0f * n;
    // Within half a degree of the start there is no arc to show, and a bipolar knob at zero stays
    // plain.
    if (std::fabs(aVal - aZero) > 0.5f) {
        const Col c = bipolar && n < z ? kOrange : kLime;
        // The wide, faint stroke goes first and the narrow one over it, which gives the arc a
        // glow.
        canvas.drawArc(cx, cy, r + 4, aZero, aVal, withAlpha(c, 0.25f * a), 7.0f);
        canvas.drawArc(cx, cy, r + 4, aZero, aVal, withAlpha(c, a), 3.0f);
    }
    canvas.fillGradientEllipse({cx - r, cy - r, 2 * r, 2 * r}, withAlpha(kKnobTop, a),
                               withAlpha(kKnobBottom, a));
    canvas.drawEllipse(cx, cy, r - 0.5f, r - 0.5f, withAlpha(kKnobOutline, 0.55f * a), 1.0f);
    const float rad = aVal * kPi / 180.0f;
    const float cs = std::cos(rad), sn = std::sin(rad);
    // The sine is subtracted because y grows downwards. The pointer covers 0.3 to 0.84 of the
    // radius; at n = 0.5 the angle is 90 degrees and it points straight up.
    canvas.drawLine(cx + 0.3f * r * cs, cy - 0.3f * r * sn, cx + 0.84f * r * cs, cy - 0.84f * r * sn,
                    withAlpha(kTextWhite, a), 2.6f, Stroke::Round);
    const Col tc = withAlpha(wd.tracking ? kLime : kTextWhite, a);
    const std::string t = format(p, v);
    // With r = 13 the compact text starts at x + 42, exactly under the label drawn above.
    if (wd.compact)
        canvas.drawText(t, {x + 2 * r + 16, y + h / 2 + 1, w - 2 * r - 16, 14}, 10.5f, 500, tc, 0.0f, true,
                        kAlignLeft);
    else
        canvas.drawText(t, {x - 6, y + h - 16, w + 12, 14}, 10.0f, 500, tc, 0.0f, true, kAlignCentre);
}

void ZBUi::drawPill(const Widget& wd) {
    const float x = wd.rect.x, y = wd.rect.y, w = wd.rect.w, h = wd.rect.h;
    const bool on = isOn(wd);
    // A pill without a parameter shows the host bypass, and orange sets it apart from the lime of
    // the ordinary switches.
    const Col accent = wd.param < 0 ? kOrange : kLime;
    // Half the height of the body, which is inset by one pixel on each side, so the ends are full
    // semicircles: a height of 22 gives 10.
    const float rb = (h - 2.0f) / 2.0f;
    Col tc;
    if (on) {
        canvas.fillRoundRect(x - 0.5f, y - 0.5f, x + w + 0.5f, y + h + 0.5f, rb + 1, rb + 1,
                             withAlpha(accent, 0.28f));
        canvas.fillRoundRect(x + 1, y + 1, x + w - 1, y + h - 1, rb, rb, accent);
        tc = kDarkOnLime;
    } else {
        canvas.fillRoundRect(x + 1, y + 1, x + w - 1, y + h - 1, rb, rb, kControlBody);
        canvas.drawRoundRect(x + 1, y + 1, x + w - 1, y + h - 1, rb, rb, kOutline, 1.0f);
        tc = kLabelGrey;
    }
    canvas.drawTextFit(on ? wd.onText : wd.offText, {x + 3, y + h / 2 - 7, w - 6, 14}, 9.5f, 700, tc, 1.0f,
                       false, kAlignCentre);
}

void ZBUi::drawMeter(const Widget& wd) {
    const float a = wd.dimmed ? 0.45f : 1.0f;
    const float x = wd.rect.x, y = wd.rect.y, w = wd.rect.w;
    // The bar and the text both use the stored value and do not call source, so the two cannot
    // disagree within a frame.
    const float v = wd.value, R = wd.range;
    canvas.drawTextFit(wd.label, {x, y, 0.62f * w, 11}, 8.0f, 600, withAlpha(kLabelGrey, a), 0.8f, false,
                       kAlignLeft);
    const std::string t = wd.meterText ? wd.meterText(v) : std::string();
    canvas.drawText(t, {x + 0.4f * w, y - 1, 0.6f * w, 12}, 9.0f, 500, withAlpha(kTextWhite, a), 0.0f, true,
                    kAlignRight);
    canvas.fillRoundRect(x, y + 14, x + w, y + 20, 1.5f, 1.5f, withAlpha(kMeterTrack, a));
    const float t0 = y + 14, t1 = y + 20;
    switch (wd.mode) {
    case kMeterReduction: {
        // Reduction arrives as a negative number and is turned round: -3 with a range of 12 fills
        // a quarter in orange, -9 fills three quarters and turns red. Positive values clamp to an
        // empty bar.
        const float f = clampf(-v / R, 0.0f, 1.0f);
        if (f * w > 0.5f) canvas.fillRect(x, t0, x + f * w, t1, withAlpha(f > 0.5f ? kRed : kOrange, a));
        break;
    }
    case kMeterBipolar: {
        // The bar grows from the middle: -3 with a range of 6 gives u = -0.5, a quarter of the
        // full width to the left of centre.
        const float u = clampf(v / R, -1.0f, 1.0f), half = w / 2.0f;
        const float len = std::fabs(u) * half;
        if (len > 0.5f) {
            if (u >= 0.0f)
                canvas.fillRect(x + half, t0, x + half + len, t1, withAlpha(kLime, a));
            else
                canvas.fillRect(x + half - len, t0, x + half, t1, withAlpha(kOrange, a));
        }
        break;
    }
    case kMeterLevel: {
        // The scale is -60..0 dB, so -12 dB gives 0.8, just where the gradient below starts to
        // leave green, and -6 dB gives 0.9, its amber stop.
        const float f = clampf((v + 60.0f) / 60.0f, 0.0f, 1.0f);
        if (f * w > 0.5f) {
            // The gradient spans the whole track and the clip uncovers only the lit part, so a
            // colour belongs to a level and does not stretch with the bar. The pop has to run even
            // when no brush was made.
            canvas.pushClip(x, t0, x + f * w, t1);
            const GradientBrush b = canvas.makeGradientBrush(
                x, 0, x + w, 0, {{0.0f, kGreen}, {0.8f, kGreen}, {0.9f, kAmber}, {1.0f, kRed}});
            if (b) canvas.fillRect(x, t0, x + w, t1, b);
            canvas.popClip();
        }
        break;
    }
    case kMeterUnipolar: {
        const float f = clampf(v / R, 0.0f, 1.0f);
        if (f * w > 0.5f) canvas.fillRect(x, t0, x + f * w, t1, withAlpha(kLime, a));
        break;
    }
    default:
        break;
    }
    // Drawn over the bar to cut it into segments of three pixels with a gap of one.
    for (float o = 3.0f; o < w; o += 4.0f)
        canvas.fillRect(x + o, t0, x + o + 1, t1, kSegmentGap);
    // The centre mark comes after the gaps so that none of them cuts it; floor keeps it on a whole
    // pixel offset from x.
    if (wd.mode == kMeterBipolar) {
        const float c = x + std::floor(w / 2.0f);
        canvas.fillRect(c, y + 12, c + 1, y + 22, withAlpha(kDimGrey, a));
    }
}

void ZBUi::drawReadout(const Widget& wd) {
    const float a = wd.dimmed ? 0.42f : 1.0f;
    const float x = wd.rect.x, y = wd.rect.y, w = wd.rect.w, h = wd.rect.h;
    canvas.fillRoundRect(x + 4, y + 4, x + w - 4, y + h - 6, 6, 6, kBoxFill);
    canvas.drawRoundRect(x + 4.5f, y + 4.5f, x + w - 4.5f, y + h - 6.5f, 6, 6, kOutline, 1.0f);
    canvas.drawTextFit(wd.label, {x + 7, y + 12, w - 14, 11}, 8.0f, 600, withAlpha(kLabelGrey, a), 0.8f,
                       false, kAlignCentre);
    Col c = wd.color ? wd.color() : kTextWhite;
    // The colour function decides only the hue; its alpha is replaced so that a dimmed readout
    // fades like its label.
    c.a = a;
    const std::string t = wd.text ? wd.text() : std::string();
    canvas.drawText(t, {x + 4, y + 30, w - 8, 26}, w >= 100.0f ? 18.0f : 14.0f, 600, c, 0.0f, true,
                    kAlignCentre);
}

void ZBUi::drawButton(const Widget& wd) {
    const float x = wd.rect.x, y = wd.rect.y, w = wd.rect.w, h = wd.rect.h;
    canvas.fillRoundRect(x + 1, y + 1, x + w - 1, y + h - 1, 6, 6, wd.down ? kLime : kControlBody);
    canvas.drawRoundRect(x + 1.5f, y + 1.5f, x + w - 1.5f, y + h - 1.5f, 6, 6, wd.accent ? kLime : kOutline,
                         1.0f);
    const Col tc = wd.down ? kDarkOnLime : (wd.accent ? kLime : kTextWhite);
    // Counted in UTF-16 units, not bytes, because a single arrow glyph takes three bytes in UTF-8
    // and would otherwise be set in the small size for words.
    const bool shortLabel = utf16Units(wd.label) < 3;
    const float size = shortLabel ? 11.0f : 9.5f;
    const float spacing = shortLabel ? 0.0f : 0.9f;
    const float ty = y + (h - 14) / 2 - (shortLabel ? 2.0f : 0.0f);
    canvas.drawTextFit(wd.label, {x + 4, ty, w - 8, 16}, size, 700, tc, spacing, false, kAlignCentre);
}

void ZBUi::drawCard(const Card& c) {
    const float x = c.rect.x, y = c.rect.y, w = c.rect.w, h = c.rect.h;
    // The index is checked before val is read, so a card without a parameter is drawn unlit. The
    // 0.5 threshold matches isOn, which keeps the card and its switch pill in step.
    const bool on = c.onParam >= 0 && c.onParam < kZBParamCount && val[c.onParam] >= 0.5f;
    canvas.fillGradientRoundRect({x + 0.5f, y + 0.5f, w - 1, h - 1}, 10.0f, kCardTop, kCardBottom);
    canvas.drawRoundRect(x + 0.5f, y + 0.5f, x + w - 0.5f, y + h - 0.5f, 10, 10,
                         on ? withAlpha(kLime, 0.45f) : kOutline, 1.0f);
    if (on) canvas.fillRect(x + 14, y + 0.5f, x + 40, y + 2.5f, withAlpha(kLime, 0.9f));
    canvas.fillEllipse(x + 19, y + 19, 9, 9, on ? kLime : kControlBody);
    canvas.drawText(c.number, {x + 10, y + 11.5f, 18, 13}, 9.5f, 700, on ? kDarkOnLime : kLabelGrey, 0.0f,
                    false, kAlignCentre);
    canvas.drawTextFit(c.title, {x + 33, y + 12, w - 85, 16}, 10.5f, 800, on ? kTextWhite : kLabelGrey, 1.0f,
                       false, kAlignLeft);
}

void ZBUi::drawIoMeters() {
    const float X = ioRect.x, Y = ioRect.y, W = ioRect.w;
    // The bars leave 34 pixels on the left for the row labels and 52 on the right for the peak
    // figures.
    const float B0 = X + 34.0f, L = W - 86.0f, B1 = B0 + L;
    // This order is also the index order of lvl and hold: 0 and 3 are the inputs, 1 and 2 the
    // outputs. The tests on i and the figures at the end depend on it.
    static const char* const kLabels[4] = {"IN  L", "OUT L", "OUT R", "IN  R"};
    for (int i = 0; i < 4; ++i) {
        // The extra pixel from the third row on parts the left pair from the right: the rows start
        // at Y + 1, 10, 20 and 29.
        const float t = Y + 9.0f * float(i) + 1.0f + (i >= 2 ? 1.0f : 0.0f);
        canvas.drawText(kLabels[i], {X, t - 2, 34, 10}, 7.0f, 600, kLabelGrey, 0.4f, true, kAlignLeft);
        canvas.fillRect(B0, t, B1, t + 6, kIoTrack);
        const float level = lvl[i];
        // The scale is -48..0 dB: -12 dB fills 36 / 48, three quarters. Levels above 0 stop at the
        // full length.
        const float len = clampf((level + 48.0f) / 48.0f, 0.0f, 1.0f) * L;
        const bool out = i == 1 || i == 2;
        if (len > 0.5f) {
            if (out) {
                canvas.pushClip(B0, t, B0 + len, t + 6);
                const GradientBrush b = canvas.makeGradientBrush(
                    B0, 0, B1, 0, {{0.0f, kGreen}, {0.82f, kGreen}, {0.92f, kAmber}, {1.0f, kRed}});
                if (b) canvas.fillRect(B0, t, B1, t + 6, b);
                canvas.popClip();
            } else {
                canvas.fillRect(B0, t, B0 + len, t + 6, withAlpha(kInBar, 0.85f));
                // Only the part above -1 dB is painted red, over the plain bar; 47 / 48 of the
                // length is where -1 dB lies.
                if (level > -1.0f) canvas.fillRect(B0 + 47.0f / 48.0f * L, t, B0 + len, t + 6, kRed);
            }
        }
        const float hd = hold[i];
        if (hd > -48.0f) {
            // The mark is two pixels wide and ends at the held level. Just above -48 dB that would
            // put its left edge before the track, so it is held at B0.
            const float hx = std::fmax(B0, clampf((hd + 48.0f) / 48.0f, 0.0f, 1.0f) * L + B0 - 2.0f);
            const Col hc = hd > -0.5f ? kRed : (out ? kTextWhite : kInHold);
            canvas.fillRect(hx, t, hx + 2, t + 6, hc);
        }
    }
    // One line cuts all four rows at once, from the top of the first to the bottom of the last. It
    // starts three pixels into the bars, as g counts from X and the bars begin at 34.
    for (float g = 37.0f; g < 34.0f + L; g += 4.0f)
        canvas.fillRect(X + g, Y + 1, X + g + 1, Y + 35, kBackground);
    static const int kScale[8] = {-48, -36, -24, -18, -12, -6, -3, 0};
    for (int s : kScale) {
        // The same mapping as the bars, so a tick stands exactly where a bar of that level ends.
        // The labels leave out the minus sign: -12 is shown as 12.
        const float px = B0 + clampf((float(s) + 48.0f) / 48.0f, 0.0f, 1.0f) * L;
        canvas.fillRect(std::floor(px), Y + 37, std::floor(px) + 1, Y + 39, kDimGrey);
        canvas.drawText(std::to_string(-s), {px - 10, Y + 39, 20, 9}, 6.5f, 500, kDimGrey, 0.0f, true,
                        kAlignCentre);
    }
    const float cx0 = B1 + 6.0f, cw = X + W - cx0;
    auto larger = [](float p, float q) {
        if (std::isnan(p)) return q;
        if (std::isnan(q)) return p;
        return std::fmax(p, q);
    };
    // The figures show the held peak of the louder channel, not the momentary level; a NaN in one
    // channel yields the other's value.
    const float pIn = larger(hold[0], hold[3]);
    const float pOut = larger(hold[1], hold[2]);
    canvas.drawText("IN", {cx0, Y, cw, 10}, 7.0f, 600, kLabelGrey, 0.6f, false, kAlignLeft);
    canvas.drawText(ioMeterText(pIn), {cx0, Y, cw, 11}, 8.5f, 500, pIn > -0.5f ? kRed : kTextWhite, 0.0f,
                    true, kAlignRight);
    canvas.drawText("OUT", {cx0, Y + 19, cw, 10}, 7.0f, 600, kLabelGrey, 0.6f, false, kAlignLeft);
    canvas.drawText(ioMeterText(pOut), {cx0, Y + 19, cw, 11}, 8.5f, 500, pOut > -0.5f ? kRed : kTextWhite,
                    0.0f, true, kAlignRight);
}

void ZBUi::drawPresetBox() {
    const float X = presetRect.x, Y = presetRect.y, W = presetRect.w, H = presetRect.h;
    // Read at drawing time and not from builtLang, so these captions follow a language change even
    // before the widgets are rebuilt.
    const int lang = zbLang();
    canvas.fillRoundRect(X + 0.5f, Y + 0.5f, X + W - 0.5f, Y + H - 0.5f, 6, 6, kBoxFill);
    canvas.drawRoundRect(X + 0.5f, Y + 0.5f, X + W - 0.5f, Y + H - 0.5f, 6, 6, kOutline, 1.0f);
    canvas.drawText(zbTextIn(ZBT_PRESET, lang), {X + 10, Y + 3, 80, 10}, 7.5f, 700, kLime, 1.2f, false,
                    kAlignLeft);
    // Only the stored flag is read here; drawing does not compare any values itself.
    if (modified)
        canvas.drawTextFit(zbTextIn(ZBT_MODIFIED, lang), {X + W - 110, Y + 3, 86, 10}, 7.5f, 700, kOrange,
                           1.0f, false, kAlignRight);
    // A user preset shows its name as the menu lists it, even where it repeats a factory key.
    canvas.drawTextFit(currentUser ? currentName : presetDisplay(currentName), {X + 10, Y + 13, W - 34, 16},
                       12.0f, 600, kTextWhite, 0.2f, false, kAlignLeft);
    // The arrow starts at X + W - 20, four pixels right of where the name and the modified mark
    // must end.
    canvas.drawText("\xE2\x96\xBE", {X + W - 20, Y + 9, 12, 16}, 11.0f, 700, kLabelGrey, 0.0f, false,
                    kAlignCentre);
}
