// The editor's drawing as display lists: a recording canvas takes every primitive of a widget or a
// frame, and the tests read colours, positions, sizes and the order back from it.
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "editor_fakes.h"
#include "zb_palette.h"
#include "zb_text.h"
#include "zb_ui.h"

using namespace zbtest;
using Call = RecordingCanvas::Call;

namespace {

// Alpha is left out on purpose: glows and dimmed parts keep their hue and change only in alpha,
// which the tests check separately.
bool sameRgb(Col a, Col b) {
    return std::fabs(a.r - b.r) < 1e-4f && std::fabs(a.g - b.g) < 1e-4f && std::fabs(a.b - b.b) < 1e-4f;
}

// The widget tests call one draw function at a time on the editor's own widgets, or on widgets
// built by hand, and read the result from the recorder. Only the frame test goes through
// drawFrame().
class Drawing : public ::testing::Test {
  protected:
    void SetUp() override {
        setLanguage(ZB_LANG_EN);
        ui = std::make_unique<ZBUi>(nullptr, &host, 1.0f, 0, 0);
        ui->canvas.backend = &rec;
    }
    void TearDown() override {
        // The canvas lets go of the recorder before the members are destroyed. As ui is declared
        // last it also goes first, while host and recorder still exist.
        ui->canvas.backend = nullptr;
        setLanguage(ZB_LANG_EN);
    }
    // Returns the first match as a live reference, so changes to it stay in the editor until the
    // test undoes them. On a miss the test is marked as failed, and widget 0 is returned only to
    // keep the reference valid.
    Widget& widgetOf(WidgetKind kind, int param) {
        for (Widget& w : ui->widgets)
            if (w.kind == kind && w.param == param) return w;
        ADD_FAILURE() << "no widget for " << param;
        return ui->widgets[0];
    }
    // Stroked arcs (track, glow, value arc), in order.
    std::vector<const Call*> arcs() const { return rec.of(DrawOp::StrokeGeometry); }
    // Gives the first text call that matches exactly, or null. The pointer leads into the
    // recorder's list and must not be used after the next reset().
    const Call* textCall(const std::string& t) const {
        for (const Call& c : rec.calls)
            if (c.op == DrawOp::Text && c.text == t) return &c;
        return nullptr;
    }
    // The position in the list is the drawing order. The result is -1 if the text was not drawn,
    // which the order test has to rule out.
    int indexOfText(const std::string& t) const {
        for (size_t i = 0; i < rec.calls.size(); ++i)
            if (rec.calls[i].op == DrawOp::Text && rec.calls[i].text == t) return int(i);
        return -1;
    }
    RecordingHost host;
    RecordingCanvas rec;
    std::unique_ptr<ZBUi> ui;
};

// Angle of the pointer line in degrees, counter-clockwise from 3 o'clock, in (-180, 180].
float pointerDeg(const Call& line) {
    // Screen y grows downwards, so it is negated to get the usual mathematical angle. A pointer to
    // the lower left gives -135, the same direction as 225 degrees.
    return float(std::atan2(-(line.y1 - line.y0), line.x1 - line.x0) * 180.0 / M_PI);
}

} // namespace

TEST_F(Drawing, KnobArcsPointerAndColours) {
    struct Case {
        int param;
        float value;
        bool arc;
        bool orange;
        float pointer; // degrees, -180..180
    };
    // The sweep is 270 degrees, clockwise from 225. On a 0 to 100 knob, 0.18 moves it by 0.486
    // degrees and draws no arc, while 0.2 gives 0.54 and does. The bipolar knob runs from -12 to
    // 6, so zero lies at two thirds: 225 - 180 = 45 degrees. On the log knob sqrt(40 x 150), about
    // 77.5, is halfway and points straight up.
    const Case cases[] = {
        {ZBP_BASS_AMOUNT, 0.0f, false, false, -135.0f},    // minimum: pointer at 225
        {ZBP_BASS_AMOUNT, 100.0f, true, false, -45.0f},    // maximum: full arc
        {ZBP_BASS_AMOUNT, 0.18f, false, false, -135.486f}, // 0.486 degree: too short to draw
        {ZBP_BASS_AMOUNT, 0.2f, true, false, -135.54f},
        {ZBP_BASS_ORIGINAL, 0.0f, false, false, 45.0f}, // bipolar at its zero point
        {ZBP_BASS_ORIGINAL, -12.0f, true, true, -135.0f},
        {ZBP_BASS_ORIGINAL, 6.0f, true, false, -45.0f},
        {ZBP_BASS_FREQ, std::sqrt(40.0f * 150.0f), true, false, 90.0f}, // log: geometric mean at the top
        {ZBP_RIDER_TARGET, -30.0f, false, false, -135.0f},              // all below zero: not bipolar
    };
    for (const Case& c : cases) {
        rec.reset();
        ui->val[c.param] = c.value;
        const Widget& w = widgetOf(WidgetKind::Knob, c.param);
        ui->drawKnob(w);
        const auto a = arcs();
        // Either the track alone, or track, glow and value arc in this order. The indices below
        // depend on it, so the test stops here if the count differs.
        ASSERT_EQ(a.size(), c.arc ? 3u : 1u) << c.param << " " << c.value;
        const float cx = w.rect.x + w.rect.w / 2, cy = w.rect.y + 42;
        // The track: 270 degrees from 225 through the top to -45, radius 23.
        EXPECT_NEAR(a[0]->geometry.start.x, cx + 23 * std::cos(225 * M_PI / 180), 1e-3);
        // The sine is subtracted because y grows downwards: at 225 degrees the track starts about
        // 16.3 px left of the centre and as far below it.
        EXPECT_NEAR(a[0]->geometry.start.y, cy - 23 * std::sin(225 * M_PI / 180), 1e-3);
        EXPECT_TRUE(sameRgb(a[0]->color, zbpal::kOutline));
        if (c.arc) {
            const Col want = c.orange ? zbpal::kOrange : zbpal::kLime;
            EXPECT_TRUE(sameRgb(a[1]->color, want) && sameRgb(a[2]->color, want))
                << c.param << " " << c.value;
            // The glow is the same arc drawn wider and at a quarter of the alpha. It comes before
            // the 3 px value arc, which then lies on top of it.
            EXPECT_FLOAT_EQ(a[1]->width, 7.0f);
            EXPECT_NEAR(a[1]->color.a, 0.25f, 1e-6);
            EXPECT_FLOAT_EQ(a[2]->width, 3.0f);
            // A bipolar arc starts at the zero point.
            const float zeroDeg = c.param == ZBP_BASS_ORIGINAL ? 45.0f : 225.0f;
            EXPECT_NEAR(a[2]->geometry.start.x, cx + 23 * std::cos(zeroDeg * M_PI / 180), 1e-3);
        }
        const auto lines = rec.of(DrawOp::Line);
        // The pointer is the knob's only Line call, so it needs no filter by colour.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NEAR(pointerDeg(*lines[0]), c.pointer, 0.01) << c.param << " " << c.value;
        EXPECT_EQ(lines[0]->stroke, Stroke::Round);
    }
}

TEST_F(Drawing, KnobValueTextAndDimming) {
    Widget& w = widgetOf(WidgetKind::Knob, ZBP_BASS_AMOUNT);
    ui->val[ZBP_BASS_AMOUNT] = 50.0f;
    // The expected text comes from the editor's own formatter, so this test covers colour and size
    // and does not depend on how the number is written.
    const std::string t = ui->format(ZBP_BASS_AMOUNT, 50.0f);
    for (bool tracking : {false, true}) {
        rec.reset();
        w.tracking = tracking;
        ui->drawKnob(w);
        const Call* c = textCall(t);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(sameRgb(c->color, tracking ? zbpal::kLime : zbpal::kTextWhite));
        EXPECT_FLOAT_EQ(c->size, 10.0f);
    }
    // w refers to the editor's own widget, so the flag is cleared before the dimming cases draw
    // the same knob again.
    w.tracking = false;
    // Dimmed: every part at 42 % of its alpha (the glow at 0.25 of that, the outline at 0.55).
    struct Case {
        WidgetKind kind;
        int param;
        float a;
    };
    // The value is the strongest alpha expected in the whole widget. Knobs and meters fade, while
    // pills and buttons still reach full alpha when dimmed.
    const Case kinds[] = {{WidgetKind::Knob, ZBP_BASS_AMOUNT, 0.42f},
                          {WidgetKind::Meter, -1, 0.45f},
                          {WidgetKind::Pill, ZBP_BASS_ON, 1.0f},
                          {WidgetKind::Button, -1, 1.0f}};
    for (const Case& k : kinds) {
        for (Widget& x : ui->widgets)
            if (x.kind == k.kind && x.param == k.param) {
                rec.reset();
                x.dimmed = true;
                if (k.kind == WidgetKind::Knob) ui->drawKnob(x);
                if (k.kind == WidgetKind::Meter) ui->drawMeter(x);
                if (k.kind == WidgetKind::Pill) ui->drawPill(x);
                if (k.kind == WidgetKind::Button) ui->drawButton(x);
                x.dimmed = false;
                // Taking the maximum over all calls catches one part that was left undimmed,
                // whichever it is. Fainter parts such as the glow cannot raise it.
                float maxA = 0.0f;
                for (const Call& c : rec.calls) {
                    if (c.hasBrush) {
                        // A gradient carries its alpha in its stops, so the strongest stop counts
                        // here instead of the call's plain colour. The meter's segment gaps are
                        // left out of the comparison because they do not follow the dimming.
                        for (int s = 0; s < c.brush.count; ++s)
                            maxA = std::fmax(maxA, c.brush.stops[s].color.a);
                    } else if (!(k.kind == WidgetKind::Meter && sameRgb(c.color, zbpal::kSegmentGap))) {
                        maxA = std::fmax(maxA, c.color.a);
                    }
                }
                EXPECT_NEAR(maxA, k.a, 1e-5) << int(k.kind);
                break;
            }
    }
    // A readout's text colour keeps its hue and takes the dimmed alpha.
    for (Widget& x : ui->widgets)
        if (x.kind == WidgetKind::Readout) {
            // A positive gain gives the readouts their lime colour. It has to be set before
            // drawing, and text() is asked again afterwards for the same string.
            ui->viz.trGainDb = 3.0f;
            x.dimmed = true;
            rec.reset();
            ui->drawReadout(x);
            const Call* c = textCall(x.text());
            ASSERT_NE(c, nullptr);
            EXPECT_TRUE(sameRgb(c->color, zbpal::kLime));
            EXPECT_NEAR(c->color.a, 0.42f, 1e-6);
        }
}

// A pill that is on is a glow and a body without outline; one that is off is a body with an
// outline. The pill with param -1 takes its state from the bypass flag, the others from their
// parameter.
TEST_F(Drawing, PillsShowStateAndBypassInOrange) {
    struct Case {
        WidgetKind kind;
        int param;
        float value;
        bool bypass;
        Col body;
        bool on;
    };
    const Case cases[] = {
        {WidgetKind::Pill, -1, 0, true, zbpal::kOrange, true},
        {WidgetKind::Pill, -1, 0, false, zbpal::kControlBody, false},
        {WidgetKind::Pill, ZBP_LIM_AUTO, 1, false, zbpal::kLime, true},
        {WidgetKind::Pill, ZBP_LIM_AUTO, 0.49f, false, zbpal::kControlBody, false},
    };
    for (const Case& c : cases) {
        rec.reset();
        ui->bypass = c.bypass;
        // The bypass pill has param -1, which is no valid index into the values.
        if (c.param >= 0) ui->val[c.param] = c.value;
        ui->drawPill(widgetOf(c.kind, c.param));
        const auto fills = rec.of(DrawOp::FillRoundRect);
        ASSERT_EQ(fills.size(), c.on ? 2u : 1u);
        // The body is the last fill in both states, since the glow, if present, is drawn before
        // it.
        EXPECT_TRUE(sameRgb(fills.back()->color, c.body));
        if (c.on) {
            EXPECT_NEAR(fills[0]->color.a, 0.28f, 1e-6); // the glow
        }
        EXPECT_EQ(rec.of(DrawOp::StrokeRoundRect).size(), c.on ? 0u : 1u);
        const auto texts = rec.of(DrawOp::Text);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_TRUE(sameRgb(texts[0]->color, c.on ? zbpal::kDarkOnLime : zbpal::kLabelGrey));
    }
    // Selector pills: on only within 0.5 of their value.
    for (float type : {0.0f, 1.0f}) {
        // Both pills share one parameter and differ only in selValue. Drawing them all for each
        // setting proves that exactly one lights up, and that it is the one chosen.
        ui->val[ZBP_SAT_TYPE] = type;
        int onCount = 0;
        for (const Widget& w : ui->widgets)
            if (w.kind == WidgetKind::Pill && w.param == ZBP_SAT_TYPE) {
                rec.reset();
                ui->drawPill(w);
                if (sameRgb(rec.of(DrawOp::FillRoundRect).back()->color, zbpal::kLime)) {
                    ++onCount;
                    EXPECT_EQ(w.selValue, type);
                }
            }
        EXPECT_EQ(onCount, 1);
    }
}

TEST_F(Drawing, MeterFillsByMode) {
    // This meter is built by hand and does not belong to the editor, so its size makes the
    // arithmetic simple: 128 px for 18 dB, or 64 px for 9 dB.
    Widget m;
    m.kind = WidgetKind::Meter;
    m.rect = {100, 200, 128, 22};
    m.range = 18.0f;
    struct Case {
        int mode;
        float value;
        float fillLeft, fillRight; // 0, 0: no fill
        Col color;
        bool gradient;
    };
    // A fill must be wider than half a pixel. Reduction grows from the left and turns red beyond
    // half the range: 9.5 dB gives 67.6 px. Bipolar grows from the centre at 164, so +9 dB covers
    // half of the right side, up to 196. The level mode runs from -60 to 0 dB whatever the range,
    // so -30 ends at 164.
    const Case cases[] = {
        {kMeterReduction, -9.0f, 100, 164, zbpal::kOrange, false}, // exactly half: orange
        {kMeterReduction, -9.5f, 100, 100 + 128 * 9.5f / 18, zbpal::kRed, false},
        {kMeterReduction, 0.0f, 0, 0, {}, false},
        {kMeterReduction, 2.0f, 0, 0, {}, false},
        {kMeterReduction, -18.0f * 0.5f / 128, 0, 0, {}, false}, // exactly 0.5 px
        {kMeterBipolar, 9.0f, 164, 196, zbpal::kLime, false},
        {kMeterBipolar, -18.0f, 100, 164, zbpal::kOrange, false},
        {kMeterLevel, -60.0f, 0, 0, {}, false},
        {kMeterLevel, 0.0f, 100, 228, {}, true},
        {kMeterLevel, -30.0f, 100, 164, {}, true},
        {kMeterUnipolar, 18.0f, 100, 228, zbpal::kLime, false},
        {kMeterUnipolar, 0.06f, 0, 0, {}, false}, // 0.43 px
    };
    // The gaps sit 4 px apart, from 3 to 127: (127 - 3) / 4 + 1 = 32. They are drawn even when
    // there is no fill.
    const int gaps = 32; // o = 3, 7, ... 127
    for (const Case& c : cases) {
        rec.reset();
        m.mode = c.mode;
        m.value = c.value;
        ui->drawMeter(m);
        const auto rects = rec.of(DrawOp::FillRect);
        const bool fill = c.fillRight > c.fillLeft;
        // The bipolar mode draws one more rectangle, the mark at its centre, so a filled bipolar
        // meter has 32 + 1 + 1 = 34.
        const size_t centre = c.mode == kMeterBipolar ? 1 : 0;
        ASSERT_EQ(rects.size(), size_t(gaps) + (fill ? 1u : 0u) + centre) << c.mode << " " << c.value;
        EXPECT_EQ(rec.of(DrawOp::FillRoundRect).size(), 1u); // the track, always
        if (c.gradient) {
            const auto clips = rec.of(DrawOp::PushClip);
            ASSERT_EQ(clips.size(), 1u);
            EXPECT_NEAR(clips[0]->x0, c.fillLeft, 1e-3);
            EXPECT_NEAR(clips[0]->x1, c.fillRight, 1e-3);
            EXPECT_EQ(rec.of(DrawOp::PopClip).size(), 1u);
            // The gradient spans the full track and the clip cuts it to the level. A colour
            // therefore belongs to a fixed position on the scale and does not stretch with the
            // value. The fill comes before the gaps, so it is rectangle 0.
            ASSERT_TRUE(rects[0]->hasBrush);
            EXPECT_EQ(rects[0]->brush.count, 4);
            EXPECT_NEAR(rects[0]->x0, 100, 1e-3); // the whole track under the clip
            EXPECT_NEAR(rects[0]->x1, 228, 1e-3);
        } else if (fill) {
            EXPECT_NEAR(rects[0]->x0, c.fillLeft, 1e-3);
            EXPECT_NEAR(rects[0]->x1, c.fillRight, 1e-3);
            EXPECT_TRUE(sameRgb(rects[0]->color, c.color));
        } else {
            EXPECT_EQ(rec.of(DrawOp::PushClip).size(), 0u);
        }
    }
}

TEST_F(Drawing, ReadoutAndButtonTextSizes) {
    Widget r;
    r.kind = WidgetKind::Readout;
    r.text = [] { return std::string("+1.0 dB"); };
    // The widths lie on either side of the switch: below 100 px the text is 14 high, from 100 px
    // on it is 18.
    for (float w : {99.0f, 100.0f}) {
        rec.reset();
        r.rect = {0, 0, w, 82};
        ui->drawReadout(r);
        const Call* c = textCall("+1.0 dB");
        ASSERT_NE(c, nullptr);
        EXPECT_FLOAT_EQ(c->size, w < 100 ? 14.0f : 18.0f);
    }
    struct Case {
        const char* label;
        float size;
        float spacing;
        float yShift;
    };
    // The first three labels use the larger size without letter spacing and sit 2 px higher, at y
    // 7. SAVE takes the small spaced style at y 9.
    const Case cases[] = {{"\xE2\x80\xB9", 11, 0, -2},
                          {"DE", 11, 0, -2},
                          {"\xE4\xB8\xAD\xE6\x96\x87", 11, 0, -2},
                          {"SAVE", 9.5f, 0.9f, 0}};
    Widget b;
    b.kind = WidgetKind::Button;
    b.rect = {0, 0, 84, 32};
    for (const Case& c : cases) {
        rec.reset();
        b.label = c.label;
        ui->drawButton(b);
        const Call* t = textCall(c.label);
        ASSERT_NE(t, nullptr) << c.label;
        EXPECT_FLOAT_EQ(t->size, c.size) << c.label;
        EXPECT_FLOAT_EQ(t->spacing, c.spacing);
        EXPECT_FLOAT_EQ(t->rect.y, 9.0f + c.yShift);
    }
    // Held: lime body, dark text; the accent outline in lime.
    b.down = true;
    b.accent = true;
    // The button is drawn with both flags set. Held decides the body and the text, accent the
    // outline, so one recording covers both.
    rec.reset();
    ui->drawButton(b);
    EXPECT_TRUE(sameRgb(rec.of(DrawOp::FillRoundRect)[0]->color, zbpal::kLime));
    EXPECT_TRUE(sameRgb(rec.of(DrawOp::StrokeRoundRect)[0]->color, zbpal::kLime));
    EXPECT_TRUE(sameRgb(rec.of(DrawOp::Text)[0]->color, zbpal::kDarkOnLime));
}

TEST_F(Drawing, CardsOnAndOff) {
    // The card refers to the editor's own entry and reads its state through onParam, so changing
    // that value is enough to switch it.
    const Card& c = ui->cards[0];
    for (float on : {1.0f, 0.0f}) {
        rec.reset();
        ui->val[c.onParam] = on;
        ui->drawCard(c);
        const auto bars = rec.of(DrawOp::FillRect);
        // The short bar, 26 px wide, exists only while the card is on. Switched off, the card
        // draws no plain rectangle at all.
        EXPECT_EQ(bars.size(), on > 0 ? 1u : 0u);
        if (on > 0) {
            EXPECT_FLOAT_EQ(bars[0]->x0, c.rect.x + 14);
            EXPECT_FLOAT_EQ(bars[0]->x1, c.rect.x + 40);
        }
        const auto border = rec.of(DrawOp::StrokeRoundRect);
        ASSERT_EQ(border.size(), 1u);
        EXPECT_TRUE(sameRgb(border[0]->color, on > 0 ? zbpal::kLime : zbpal::kOutline));
        // The lime border is softened to 0.45, while the grey one of a card that is off is drawn
        // at full alpha.
        EXPECT_NEAR(border[0]->color.a, on > 0 ? 0.45f : 1.0f, 1e-6);
        EXPECT_TRUE(
            sameRgb(rec.of(DrawOp::FillEllipse)[0]->color, on > 0 ? zbpal::kLime : zbpal::kControlBody));
        const Call* num = textCall(c.number);
        const Call* title = textCall(c.title);
        ASSERT_TRUE(num && title);
        EXPECT_TRUE(sameRgb(num->color, on > 0 ? zbpal::kDarkOnLime : zbpal::kLabelGrey));
        EXPECT_TRUE(sameRgb(title->color, on > 0 ? zbpal::kTextWhite : zbpal::kLabelGrey));
    }
}

TEST(IoMeterText, Cases) {
    struct Case {
        int lang;
        float db;
        const char* text;
    };
    // The scale ends at -48 dB inclusive, and anything lower reads as minus infinity. The sign
    // follows the value before rounding for -0.02, which keeps its minus, but 0.04 gets no plus.
    // 6.25 is exact in binary and ends as 6,2, the even digit, while 0.05 as a float lies just
    // above the tie and gives 0.1. German and Spanish use a comma.
    const Case cases[] = {
        {ZB_LANG_EN, -48.0f,
         "\xE2\x88\x92"
         "48.0"},
        {ZB_LANG_EN, -48.01f, "\xE2\x80\x93\xE2\x88\x9E"},
        {ZB_LANG_EN, -120.0f, "\xE2\x80\x93\xE2\x88\x9E"},
        {ZB_LANG_EN, -0.02f,
         "\xE2\x88\x92"
         "0.0"},
        {ZB_LANG_EN, 0.04f, "0.0"},
        {ZB_LANG_EN, 3.0f, "+3.0"},
        {ZB_LANG_DE, 3.0f, "+3,0"},
        {ZB_LANG_ES, -6.25f,
         "\xE2\x88\x92"
         "6,2"},
        {ZB_LANG_ZH, 0.05f, "+0.1"},
    };
    for (const Case& c : cases) {
        setLanguage(c.lang);
        EXPECT_EQ(ioMeterText(c.db), c.text) << c.db << " in " << c.lang;
    }
    // This test has no fixture to restore the language, so it does so itself after the last case.
    setLanguage(ZB_LANG_EN);
}

TEST_F(Drawing, IoBarsLevelsAndHolds) {
    // The bars start 34 px into the meter area and are 86 px shorter than it. Both values are
    // needed to turn a level into a position: (dB + 48) / 48 x L.
    const float B0 = ui->ioRect.x + 34, L = ui->ioRect.w - 86;
    struct Case {
        int bar;
        float level;
        float hold;
        int fills;     // level fills (gradient or plain + red)
        float redFrom; // IN bars: the red part's left edge, or 0
        float holdX;   // 0: no mark
    };
    // At -48 dB neither fill nor mark appears. At -0.5 dB a red part begins at -1 dB, which is
    // 47/48 of the bar. The 2 px hold mark ends at its level, hence the - 2; at -47.99 dB that
    // would start left of the bar, so it is held at B0.
    const Case cases[] = {
        {0, -48.0f, -48.0f, 0, 0, 0},
        {0, -0.5f, -0.5f, 2, B0 + 47.0f / 48.0f * L, B0 + (47.5f / 48.0f) * L - 2},
        {3, -12.0f, -47.99f, 1, 0, B0},
        {1, -6.0f, -3.0f, 1, 0, B0 + 45.0f / 48.0f * L - 2},
    };
    for (const Case& c : cases) {
        // All four bars are silenced first, so levels from the previous case cannot add rectangles
        // to this one.
        for (int i = 0; i < 4; ++i)
            ui->lvl[i] = ui->hold[i] = -120.0f;
        ui->lvl[c.bar] = c.level;
        ui->hold[c.bar] = c.hold;
        rec.reset();
        ui->drawIoMeters();
        // The rows are 9 px apart with 1 px of inset, and the lower pair moves down one more
        // pixel. Bar 3 thus starts at 27 + 1 + 1 = 29.
        const float t = ui->ioRect.y + 9.0f * float(c.bar) + 1.0f + (c.bar >= 2 ? 1.0f : 0.0f);
        std::vector<const Call*> onBar;
        // Keeps the 6 px high rectangles of this row but drops the plain one over the full width,
        // which is the track. A gradient over the full width would be kept, since it carries a
        // brush.
        for (const Call* r : rec.of(DrawOp::FillRect))
            if (r->y0 == t && r->y1 == t + 6 && !(r->x0 == B0 && r->x1 == B0 + L && !r->hasBrush))
                onBar.push_back(r);
        const size_t marks = c.holdX > 0 ? 1 : 0;
        ASSERT_EQ(onBar.size(), size_t(c.fills) + marks) << c.bar << " " << c.level;
        if (c.redFrom > 0) {
            EXPECT_NEAR(onBar[1]->x0, c.redFrom, 1e-3);
            EXPECT_TRUE(sameRgb(onBar[1]->color, zbpal::kRed));
        }
        if (marks) {
            // The hold mark is drawn after the fills, so it is the last rectangle of the row and
            // stays visible on top of them.
            EXPECT_NEAR(onBar.back()->x0, c.holdX, 1e-3);
            EXPECT_FLOAT_EQ(onBar.back()->x1 - onBar.back()->x0, 2.0f);
        }
        if (c.bar == 1 && c.fills) {
            EXPECT_TRUE(onBar[0]->hasBrush);
        }
    }
    // The scale labels and the peak column.
    for (const char* s : {"48", "36", "24", "18", "12", "6", "3", "0", "IN", "OUT"})
        EXPECT_NE(textCall(s), nullptr) << s;
}

TEST_F(Drawing, FrameOrderLanguageButtonAndModifiedMark) {
    struct Case {
        float charWidth;
        float x;
    };
    // Narrow glyphs: 18 + ceil(w1 + w2) + 12, then the longer subtitle and 10; wide ones stop at 336.
    const Case cases[] = {{0.5f, 147.0f + 71.0f + 10.0f}, {1.0f, 336.0f}};
    for (const Case& c : cases) {
        // The recorder's glyph width decides how wide the header texts measure, so both ends of
        // the layout can be reached without real fonts.
        rec.charWidth = c.charWidth;
        rec.reset();
        // The language button is placed while the frame is drawn, so its rectangle can be read
        // only after this call.
        ui->drawFrame();
        for (const Widget& w : ui->widgets)
            if (w.langButton) {
                EXPECT_FLOAT_EQ(w.rect.x, c.x);
            }
    }
    // Goes back to narrow glyphs so that the order and preset checks do not run with the wide
    // measurement of the last case.
    rec.charWidth = 0.5f;
    // Order: wordmark, IO meters, preset box, cards, widgets.
    ui->modified = false;
    rec.reset();
    ui->drawFrame();
    // One text stands for each part of the frame. The chain of comparisons below starts with
    // wordmark >= 0, so it also fails if one of the others is missing and gives -1.
    const int wordmark = indexOfText("ZB");
    const int io = indexOfText("IN  L");
    const int preset = indexOfText(zbTextIn(ZBT_PRESET, ZB_LANG_EN));
    const int card = indexOfText(ui->cards[0].title);
    const int widget = indexOfText(zbTextIn(ZBT_OUTPUT, ZB_LANG_EN));
    EXPECT_TRUE(wordmark >= 0 && wordmark < io && io < preset && preset < card && card < widget)
        << wordmark << " " << io << " " << preset << " " << card << " " << widget;
    EXPECT_EQ(textCall(zbTextIn(ZBT_MODIFIED, ZB_LANG_EN)), nullptr);
    EXPECT_NE(textCall("Quorvane Basic"), nullptr);
    ui->modified = true;
    rec.reset();
    // Only the preset box is drawn here, so the mark that is found must come from it.
    ui->drawPresetBox();
    const Call* mark = textCall(zbTextIn(ZBT_MODIFIED, ZB_LANG_EN));
    ASSERT_NE(mark, nullptr);
    // The mark is aligned to the right, so its right edge is what counts: 24 px inside the box,
    // however long the translated word is.
    EXPECT_FLOAT_EQ(mark->rect.x + mark->rect.w, ui->presetRect.x + ui->presetRect.w - 24);
    EXPECT_EQ(mark->align, kAlignRight);
    EXPECT_TRUE(sameRgb(mark->color, zbpal::kOrange));
}
