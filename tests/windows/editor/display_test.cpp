// The display as the editor draws it, recorded: grid and axis positions, the spectrum's cut near
// Nyquist, the curve's brightness with the bass shelf, the clamp of the EQ axis, the legend figures,
// the data dot and how often the band tables are built.
#include <algorithm>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "editor_fakes.h"
#include "zb_palette.h"
#include "zb_text.h"
#include "zb_ui.h"

using namespace zbtest;

namespace {

// All four channels count here, alpha included. The tolerance of 1e-4 absorbs float rounding yet
// stays far below one 8-bit step, 1/255 or about 0.0039, so neighbouring palette colours remain
// distinct.
bool sameColour(Col a, Col b) {
    return std::fabs(a.r - b.r) < 1e-4f && std::fabs(a.g - b.g) < 1e-4f && std::fabs(a.b - b.b) < 1e-4f &&
           std::fabs(a.a - b.a) < 1e-4f;
}

// Together with the width 1.2 this colour is how the tests pick the spectrum's stroke out of a
// recording, so it has to match the drawing code in alpha as well.
const Col kSpectrumLine{0xB4 / 255.0f, 0xBA / 255.0f, 0xC6 / 255.0f, 0.5f};

// Each test gets a fresh editor whose canvas writes into the recorder. A test sets values or band
// data, calls draw() and reads the recorded calls back.
class Display : public ::testing::Test {
  protected:
    void SetUp() override {
        setLanguage(ZB_LANG_EN);
        ui = std::make_unique<ZBUi>(nullptr, &host, 1.0f, 0, 0);
        ui->canvas.backend = &rec;
        ui->canvas.language = nullptr;
    }
    // The language is set by a free function and outlives the editor. The legend test ends in
    // German, so English is restored for whatever runs next.
    void TearDown() override { setLanguage(ZB_LANG_EN); }
    // 64 bands from 25 Hz to 20 kHz, evenly spaced on the log axis, as the EQ lays them out.
    void giveData(float rate, float procRate) {
        ZbcViz& v = ui->viz;
        for (int j = 0; j < ZBC_VIZ_BANDS; ++j) {
            // Band 0 gives 25 Hz and band 63 gives 25 x 800 = 20000 Hz; each band lies about 11 %
            // above the one before. The spectrum and clamp tests depend on this ascending order.
            v.fc[j] = float(25.0 * std::pow(800.0, j / 63.0));
            v.q[j] = 4.3f;
            v.eqGain[j] = v.recDb[j] = v.tameDb[j] = 0.0f;
            ui->spec[j] = -30.0f;
        }
        v.sampleRate = rate;
        v.procRate = procRate;
        v.latencyMs = 1.17f;
        v.counter = 1;
        ui->haveViz = true;
    }
    // The recorder is emptied first, so a recording holds one display only. Call pointers taken
    // from an earlier draw must not be used after this.
    void draw() {
        rec.reset();
        ui->drawDisplay();
    }
    // Finds path strokes by colour and width together, because several curves share the same
    // operation. The result keeps the drawing order and points into the recorder's own calls,
    // which lets a test compare two pointers to see which stroke came first.
    std::vector<const RecordingCanvas::Call*> strokes(Col c, float width) const {
        std::vector<const RecordingCanvas::Call*> out;
        for (const auto* k : rec.of(DrawOp::StrokeGeometry))
            if (sameColour(k->color, c) && std::fabs(k->width - width) < 1e-4f) out.push_back(k);
        return out;
    }
    // A path stores its start apart from its segments, so 260 segments make 261 points.
    int points(const PathGeometry& g) const { return int(g.segments.size()) + 1; }
    // The editor holds pointers to the host and the recorder. Members are destroyed in reverse
    // order, so ui has to stay declared last to go before the two objects it points to.
    RecordingHost host;
    RecordingCanvas rec;
    std::unique_ptr<ZBUi> ui;
};

} // namespace

TEST_F(Display, GridAxesAndTheEqClamp) {
    ASSERT_FLOAT_EQ(ui->displayRect.x, 14);
    ASSERT_FLOAT_EQ(ui->displayRect.w, 1290);
    giveData(48000, 48000);
    // Band 40 lies near 1.7 kHz, well inside the axis, so the curve is sure to pass through the
    // clamped peak.
    ui->viz.eqGain[40] = 20.0f; // far beyond the axis: held at +14 dB
    draw();
    std::vector<float> columns;
    for (const auto* k : rec.of(DrawOp::FillRect))
        if (sameColour(k->color, zbpal::rgb(0x1C, 0x1D, 0x22))) {
            // The columns are collected in drawing order, and the indices below rely on it: they
            // run from low to high frequency. Each is a filled rectangle one pixel wide, not a
            // line.
            columns.push_back(k->x0);
            EXPECT_FLOAT_EQ(k->x1 - k->x0, 1);
            EXPECT_FLOAT_EQ(k->y0, 90);
            EXPECT_FLOAT_EQ(k->y1, 272);
        }
    ASSERT_EQ(columns.size(), 9u);
    EXPECT_FLOAT_EQ(columns[0], 126);  // 30 Hz
    EXPECT_FLOAT_EQ(columns[5], 752);  // 1 kHz
    EXPECT_FLOAT_EQ(columns[8], 1164); // 10 kHz
    std::vector<float> rows;
    for (const auto* k : rec.of(DrawOp::Line)) {
        EXPECT_EQ(k->stroke, Stroke::Dash);
        rows.push_back(k->y0);
    }
    // y grows downwards, so the negative gains come first. The exact comparison also proves that
    // these four dashed rows are the only Line calls in the whole display.
    EXPECT_EQ(rows, (std::vector<float>{264.5f, 222.5f, 139.5f, 97.5f}));
    int zero = 0;
    for (const auto* k : rec.of(DrawOp::FillRect))
        if (sameColour(k->color, zbpal::rgb(0x3A, 0x3C, 0x44))) {
            ++zero;
            EXPECT_FLOAT_EQ(k->y0, 181);
            EXPECT_FLOAT_EQ(k->y1, 182);
        }
    EXPECT_EQ(zero, 1);
    // Clip around the plot, popped before the header.
    ASSERT_EQ(rec.of(DrawOp::PushClip).size(), 1u);
    EXPECT_FLOAT_EQ(rec.of(DrawOp::PushClip)[0]->x0, 52);
    EXPECT_FLOAT_EQ(rec.of(DrawOp::PushClip)[0]->y1, 274);
    EXPECT_EQ(rec.of(DrawOp::PopClip).size(), 1u);

    auto curve = strokes(zbpal::kTextWhite, 2);
    ASSERT_EQ(curve.size(), 1u);
    // The smallest y is the highest point of the curve, so the search starts from a value that
    // lies below everything.
    float top = 1e9f;
    top = std::min(top, curve[0]->geometry.start.y);
    for (const auto& s : curve[0]->geometry.segments)
        top = std::min(top, s.to.y);
    // The clamped peak at 14 dB lies above the grid's top edge at y 90. An unclamped 20 dB would
    // give a smaller y still and fail here.
    EXPECT_NEAR(top, 83.333f, 0.01f);
    EXPECT_EQ(points(curve[0]->geometry), 261);
}

TEST_F(Display, SpectrumStopsAboveNinetyPercentOfNyquist) {
    struct Case {
        float rate;
    } cases[] = {{44100}, {48000}, {96000}, {8000}};
    for (const Case& c : cases) {
        giveData(c.rate, c.rate);
        int kept = 0;
        // Counts the bands up to 0.45 x rate, which is 90 % of Nyquist. At 44.1 kHz the limit is
        // 19845 Hz and only the 20 kHz band drops out, leaving 63; at 8 kHz it is 3600 Hz and 47
        // remain; at 48 and 96 kHz all 64 stay.
        while (kept < ZBC_VIZ_BANDS && ui->viz.fc[kept] <= 0.45f * c.rate)
            ++kept;
        draw();
        auto line = strokes(kSpectrumLine, 1.2f);
        ASSERT_EQ(line.size(), 1u) << c.rate;
        // The two extra points are the start and the closing point at the right edge, so 8 kHz
        // gives 47 + 2 = 49.
        EXPECT_EQ(points(line[0]->geometry), kept + 2) << c.rate;
        // The last band drawn lies at or below 0.45 x rate on the frequency axis.
        const DisplayGeometry g(14, 60, 1290, 236);
        // The start point is not a segment, so segment 0 leads to band 0 and segment kept - 1 to
        // the last band drawn.
        const float lastX = line[0]->geometry.segments[size_t(kept - 1)].to.x;
        EXPECT_LE(lastX, g.X(0.45 * c.rate) + 1e-3) << c.rate;
        EXPECT_FLOAT_EQ(line[0]->geometry.segments.back().to.x, 1288);
    }
    // Even band 0 above it: only the first and the last point.
    giveData(48000, 48000);
    for (int j = 0; j < ZBC_VIZ_BANDS; ++j)
        ui->viz.fc[j] = 30000.0f + j;
    draw();
    auto line = strokes(kSpectrumLine, 1.2f);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(points(line[0]->geometry), 2);
    // No data: no spectrum at all.
    ui->haveViz = false;
    draw();
    EXPECT_TRUE(strokes(kSpectrumLine, 1.2f).empty());
}

TEST_F(Display, BassShelfBrightWithHaloOrDimGrey) {
    struct Case {
        float original;
        bool bright;
    } cases[] = {{-6.0f, true}, {0.04f, false}, {-0.06f, true}, {0.0f, false}};
    // The cases sit on both sides of the switch: 0.04 dB is still drawn grey and 0.06 dB is drawn
    // white, whatever the sign. With the EQ off and no data, the shelf alone shapes the curve.
    for (const Case& c : cases) {
        ui->val[ZBP_EQ_ON] = 0;
        ui->val[ZBP_BASS_ON] = 1;
        ui->val[ZBP_BASS_FREQ] = 80;
        ui->val[ZBP_BASS_ORIGINAL] = c.original;
        ui->haveViz = false;
        draw();
        auto white = strokes(zbpal::kTextWhite, 2);
        auto halo = strokes(Col{0, 0, 0, 0.5f}, 5);
        auto grey = strokes(zbpal::kDimGrey, 1.5f);
        EXPECT_EQ(white.size(), c.bright ? 1u : 0u) << c.original;
        EXPECT_EQ(halo.size(), c.bright ? 1u : 0u) << c.original;
        EXPECT_EQ(grey.size(), c.bright ? 0u : 1u) << c.original;
        if (c.bright) {
            // The halo first, then the curve; the low end lies near -6 dB, the high end on zero.
            EXPECT_LT(halo[0], white[0]);
            const PathGeometry& g = white[0]->geometry;
            const DisplayGeometry d(14, 60, 1290, 236);
            // The tolerance is a fifth of the distance from the zero line, so it scales with the
            // case: about 8 px at -6 dB but under 0.1 px at -0.06 dB.
            EXPECT_NEAR(g.start.y, d.Y(c.original), 0.2 * std::fabs(d.Y(c.original) - d.mid));
            EXPECT_NEAR(g.segments.back().to.y, d.mid, 0.01);
        }
    }
}

TEST_F(Display, HeaderLegendStateAndDataDot) {
    giveData(44100, 88200);
    ui->val[ZBP_EQ_ON] = 1;
    ui->val[ZBP_BCOMP_ON] = 1;
    ui->viz.tameDb[30] = -3.27f;
    ui->viz.recDb[10] = 2.0f;
    ui->viz.counter = 64;
    draw();
    std::vector<std::string> texts;
    for (const auto* k : rec.of(DrawOp::Text))
        texts.push_back(k->text);
    // The whole string has to match, so label, spacing, sign and unit are tested together. The
    // list is captured by reference, which lets the same lambda serve after each refill.
    auto has = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    // The text table holds four languages per entry, with German at offset 0 and English at offset
    // 1. The literal is split because a hex escape would otherwise swallow the digit 3 that
    // follows it.
    EXPECT_TRUE(has(std::string(kZBText[ZBT_TAME * 4 + 1]) + "  \xe2\x88\x92"
                                                             "3.3 dB"));
    EXPECT_TRUE(has(std::string(kZBText[ZBT_RECOVER * 4 + 1]) + "  +2.0 dB"));
    EXPECT_TRUE(has(kZBText[ZBT_BASS_COMP * 4 + 1]));
    EXPECT_TRUE(has("44.1 kHz \xe2\x86\x92 88.2 kHz  \xc2\xb7  " + std::string(kZBText[ZBT_LATENCY * 4 + 1]) +
                    " 1.17 ms  \xc2\xb7  LIVE"));
    EXPECT_NEAR(ui->tamMin, -3.27, 0.02) << "the curve points lie near, not on, the band centre";
    auto dots = rec.of(DrawOp::FillEllipse);
    ASSERT_FALSE(dots.empty());
    // The data dot is the last ellipse of the display. It is green at counter 64 and grey at 128,
    // so it follows the counter and not just the presence of data.
    EXPECT_TRUE(sameColour(dots.back()->color, zbpal::kGreen));
    ui->viz.counter = 128;
    draw();
    EXPECT_TRUE(sameColour(rec.of(DrawOp::FillEllipse).back()->color, zbpal::kDimGrey));

    // German: decimal commas; no data: the rows alone, NO DATA and a dark dot.
    setLanguage(ZB_LANG_DE);
    draw();
    texts.clear();
    for (const auto* k : rec.of(DrawOp::Text))
        texts.push_back(k->text);
    EXPECT_TRUE(has(std::string(kZBText[ZBT_TAME * 4 + 0]) + "  \xe2\x88\x92"
                                                             "3,3 dB"));
    ui->haveViz = false;
    // With data this counter value lights the dot, so the grey expected below can only come from
    // the missing data.
    ui->viz.counter = 64;
    draw();
    texts.clear();
    for (const auto* k : rec.of(DrawOp::Text))
        texts.push_back(k->text);
    EXPECT_TRUE(has(kZBText[ZBT_TAME * 4 + 0]));
    EXPECT_TRUE(has(kZBText[ZBT_NO_DATA * 4 + 0]));
    EXPECT_TRUE(sameColour(rec.of(DrawOp::FillEllipse).back()->color, zbpal::kDimGrey));
}

TEST_F(Display, BandTablesAreBuiltOncePerLayout) {
    giveData(48000, 48000);
    ui->val[ZBP_EQ_ON] = 1;
    for (int i = 0; i < 5; ++i)
        draw();
    // Five draws with unchanged band frequencies share one build. The count starts with the new
    // editor, so the first draw is the one that builds.
    EXPECT_EQ(ui->curveTableBuilds, 1);
    for (int j = 0; j < ZBC_VIZ_BANDS; ++j)
        ui->viz.fc[j] *= 0.5f; // the layout of a doubled processing rate
    for (int i = 0; i < 5; ++i)
        draw();
    EXPECT_EQ(ui->curveTableBuilds, 2);
    // EQ off: the tables are not needed and not touched.
    ui->val[ZBP_EQ_ON] = 0;
    // A changed frequency would force a rebuild with the EQ on, which is what makes the unchanged
    // count below meaningful.
    ui->viz.fc[0] = 21.0f;
    draw();
    EXPECT_EQ(ui->curveTableBuilds, 2);
}
