// The editor's behaviour without a window: presses, drags, the wheel, double-clicks, capture loss and
// the 33 ms tick, against a recording host and a clock the test drives. Every case checks that each
// beginEdit has exactly one endEdit.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor_fakes.h"
#include "zb_text.h"
#include "zb_ui.h"

using namespace zbtest;

namespace {

// Each "begin N" is closed by exactly one "end N" before the next begin of N; nothing is left open,
// and no end comes without its begin.
::testing::AssertionResult paired(const std::vector<std::string>& log) {
    std::vector<int> open(ZBP_COUNT, 0);
    for (const std::string& e : log) {
        if (e.rfind("begin ", 0) == 0) {
            const int id = std::stoi(e.substr(6));
            if (open[size_t(id)]++) return ::testing::AssertionFailure() << "second begin " << id;
        } else if (e.rfind("end ", 0) == 0) {
            const int id = std::stoi(e.substr(4));
            if (open[size_t(id)]-- != 1) return ::testing::AssertionFailure() << "end without begin " << id;
        }
    }
    for (int id = 0; id < ZBP_COUNT; ++id)
        if (open[size_t(id)]) return ::testing::AssertionFailure() << "begin " << id << " never ended";
    return ::testing::AssertionSuccess();
}

int count(const std::vector<std::string>& log, const std::string& what) {
    int n = 0;
    for (const std::string& e : log)
        n += e == what;
    return n;
}

class Interaction : public ::testing::Test {
  protected:
    void SetUp() override {
        setLanguage(ZB_LANG_EN);
        userPresets().clear();
        ui = std::make_unique<ZBUi>(nullptr, &host, 1.0f, 0, 0);
        ui->clock = [this] { return now; };
    }
    void TearDown() override {
        EXPECT_TRUE(paired(host.log));
        setLanguage(ZB_LANG_EN);
    }
    const Widget& knob(int param) {
        for (const Widget& w : ui->widgets)
            if (w.kind == WidgetKind::Knob && w.param == param) return w;
        ADD_FAILURE() << "no knob " << param;
        return ui->widgets[0];
    }
    const Widget* widgetWith(WidgetKind kind, int param) {
        for (const Widget& w : ui->widgets)
            if (w.kind == kind && w.param == param) return &w;
        return nullptr;
    }
    float cx(const Widget& w) { return w.rect.x + w.rect.w / 2; }
    float cy(const Widget& w) { return w.rect.y + w.rect.h / 2; }
    void ticks(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 0.033) {
            now += 0.033;
            ui->tick();
        }
    }
    RecordingHost host;
    double now = 50.0;
    std::unique_ptr<ZBUi> ui;
};

} // namespace

TEST_F(Interaction, DragsCoverTheRangeAtTheirSensitivity) {
    struct Case {
        int param;
        float start;
        float dy; // upwards positive
        bool shift;
        float expect;
    };
    const float gm = std::sqrt(40.0f * 150.0f);
    const Case cases[] = {
        {ZBP_BASS_AMOUNT, 0, 180, false, 100}, {ZBP_BASS_AMOUNT, 0, 90, false, 50},
        {ZBP_BASS_AMOUNT, 0, 400, false, 100}, {ZBP_BASS_AMOUNT, 0, -50, false, 0},
        {ZBP_BASS_AMOUNT, 0, 900, true, 100},  {ZBP_BASS_AMOUNT, 0, 180, true, 20},
        {ZBP_BASS_FREQ, 40, 90, false, gm},    {ZBP_LIM_DRIVE, 18, 30, false, 18},
        {ZBP_OUTPUT, -24, 180, false, 0},
    };
    for (const Case& c : cases) {
        host.values[c.param] = c.start;
        ui->readState();
        const Widget& w = knob(c.param);
        const float x = cx(w), y = cy(w);
        const size_t before = host.log.size();
        ui->mousePress(x, y, false);
        EXPECT_TRUE(ui->hasMouseCapture());
        EXPECT_TRUE(knob(c.param).tracking);
        // In steps, as a mouse moves; sideways motion is ignored.
        for (int s = 1; s <= 10; ++s)
            ui->mouseMove(y - c.dy * float(s) / 10.0f, c.shift);
        EXPECT_NEAR(host.values[c.param], c.expect, 1e-3f * (1 + std::fabs(c.expect)))
            << c.param << " " << c.dy;
        ui->mouseRelease(x + 300, y - c.dy);
        EXPECT_FALSE(ui->hasMouseCapture());
        EXPECT_FALSE(knob(c.param).tracking);
        const std::vector<std::string> mine(host.log.begin() + long(before), host.log.end());
        EXPECT_EQ(mine.front(), "begin " + std::to_string(c.param));
        EXPECT_EQ(mine.back(), "end " + std::to_string(c.param));
        EXPECT_EQ(count(mine, "set " + std::to_string(c.param)), 10);
        EXPECT_TRUE(paired(mine));
    }
    EXPECT_GT(host.dirtyMarks, 0);
}

TEST_F(Interaction, WheelDoubleClicksPillsAndButtons) {
    // One notch: 3 % of the range, as one gesture; a notch down from the minimum stays there.
    const Widget& amount = knob(ZBP_BASS_AMOUNT);
    ui->mouseWheel(cx(amount), cy(amount), 120);
    EXPECT_NEAR(host.values[ZBP_BASS_AMOUNT], 38.0f, 1e-4);
    ui->mouseWheel(cx(amount), cy(amount), -240);
    EXPECT_NEAR(host.values[ZBP_BASS_AMOUNT], 32.0f, 1e-4);
    ui->mouseWheel(1.0f, 1.0f, 120); // not over a knob
    EXPECT_EQ(count(host.log, "begin 6"), 2);

    // Knob double-click: an unmoved drag, then the default as one gesture.
    host.log.clear();
    host.values[ZBP_BASS_AMOUNT] = 80.0f;
    ui->readState();
    ui->mousePress(cx(amount), cy(amount), false);
    ui->mouseRelease(cx(amount), cy(amount));
    ui->mousePress(cx(amount), cy(amount), true);
    ui->mouseRelease(cx(amount), cy(amount));
    EXPECT_EQ(host.log, (std::vector<std::string>{"begin 6", "end 6", "begin 6", "set 6", "end 6"}));
    EXPECT_EQ(host.values[ZBP_BASS_AMOUNT], 35.0f);

    // Pill double-click toggles twice.
    host.log.clear();
    const Widget* autoPill = widgetWith(WidgetKind::Pill, ZBP_LIM_AUTO);
    ASSERT_NE(autoPill, nullptr);
    ui->mousePress(cx(*autoPill), cy(*autoPill), false);
    EXPECT_EQ(host.values[ZBP_LIM_AUTO], 0.0f);
    ui->mouseRelease(cx(*autoPill), cy(*autoPill));
    ui->mousePress(cx(*autoPill), cy(*autoPill), true);
    EXPECT_EQ(host.values[ZBP_LIM_AUTO], 1.0f);
    EXPECT_EQ(count(host.log, "begin 43"), 2);
    EXPECT_FALSE(ui->hasMouseCapture());

    // The bypass pill sends the flag read at the last tick: twice the same within one tick.
    host.log.clear();
    const Widget* bypass = widgetWith(WidgetKind::Pill, -1);
    ASSERT_NE(bypass, nullptr);
    ui->mousePress(cx(*bypass), cy(*bypass), false);
    ui->mousePress(cx(*bypass), cy(*bypass), true);
    EXPECT_EQ(host.log, (std::vector<std::string>{"bypass 1", "bypass 1"}));
    ui->tick();
    ui->mousePress(cx(*bypass), cy(*bypass), false);
    EXPECT_EQ(host.log.back(), "bypass 0");

    // Selector pill: sets its own value.
    const Widget* transistor = nullptr;
    for (const Widget& w : ui->widgets)
        if (w.param == ZBP_SAT_TYPE && w.selValue == 1.0f) transistor = &w;
    ASSERT_NE(transistor, nullptr);
    ui->mousePress(cx(*transistor), cy(*transistor), false);
    ui->mousePress(cx(*transistor), cy(*transistor), true);
    EXPECT_EQ(host.values[ZBP_SAT_TYPE], 1.0f);

    // Buttons run their action when released inside only; meters and readouts do nothing.
    int runs = 0;
    Widget* save = nullptr;
    for (Widget& w : ui->widgets)
        if (w.kind == WidgetKind::Button && w.accent) save = &w;
    ASSERT_NE(save, nullptr);
    save->action = [&runs] { ++runs; };
    const float sx = cx(*save), sy = cy(*save);
    ui->mousePress(sx, sy, false);
    EXPECT_TRUE(save->down);
    EXPECT_TRUE(ui->hasMouseCapture());
    ui->mouseRelease(sx + 200, sy);
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(save->down);
    ui->mousePress(sx, sy, false);
    ui->mouseRelease(sx, sy);
    EXPECT_EQ(runs, 1);
    ui->mousePress(sx, sy, false);
    ui->captureLost();
    ui->mouseRelease(sx, sy);
    EXPECT_EQ(runs, 1);
    const size_t before = host.log.size();
    for (const Widget& w : ui->widgets)
        if (w.kind == WidgetKind::Meter || w.kind == WidgetKind::Readout) ui->mousePress(cx(w), cy(w), false);
    EXPECT_EQ(host.log.size(), before);
}

TEST_F(Interaction, DragsEndOnCaptureLossAndLanguageChange) {
    const Widget& w = knob(ZBP_SAT_MIX);
    // Capture loss.
    ui->mousePress(cx(w), cy(w), false);
    ui->mouseMove(cy(w) - 20, false);
    ui->captureLost();
    EXPECT_EQ(count(host.log, "end 41"), 1);
    EXPECT_EQ(ui->dragWidget, -1);
    ui->mouseMove(cy(w) - 60, false); // no drag any more
    ui->mouseRelease(cx(w), cy(w));
    EXPECT_EQ(count(host.log, "set 41"), 1);
    EXPECT_EQ(count(host.log, "end 41"), 1);

    // A language change during a drag: the tick rebuilds and ends it once.
    ui->mousePress(cx(w), cy(w), false);
    ui->mouseMove(cy(w) - 20, false);
    setLanguage(ZB_LANG_DE);
    now += 0.033;
    ui->tick();
    EXPECT_EQ(ui->builtLang, ZB_LANG_DE);
    EXPECT_EQ(count(host.log, "end 41"), 2);
    EXPECT_FALSE(ui->hasMouseCapture());
    ui->mouseMove(cy(w) - 80, false);
    ui->mouseRelease(cx(w), cy(w));
    EXPECT_EQ(count(host.log, "end 41"), 2);
    EXPECT_EQ(count(host.log, "set 41"), 2);
}

TEST_F(Interaction, TickDimsFollowsMetersAndSmoothsTheDisplay) {
    host.values[ZBP_BASS_ON] = 0.0f;
    host.values[ZBP_METER_EQ] = 0.04f;
    ui->tick();
    for (const Widget& w : ui->widgets) {
        const bool bassCard = w.card >= 0 && ui->cards[size_t(w.card)].onParam == ZBP_BASS_ON;
        EXPECT_EQ(w.dimmed, bassCard && w.kind != WidgetKind::Pill) << w.label;
    }
    const Widget* eq = nullptr;
    for (const Widget& w : ui->widgets)
        if (w.kind == WidgetKind::Meter && w.mode == kMeterUnipolar && w.range == 6.0f) eq = &w;
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(eq->value, 0.0f); // 0.04 is within the step
    host.values[ZBP_METER_EQ] = 0.06f;
    ui->tick();
    EXPECT_FLOAT_EQ(eq->value, 0.06f);
    host.values[ZBP_BASS_ON] = 1.0f;
    ui->tick();
    for (const Widget& w : ui->widgets)
        EXPECT_FALSE(w.dimmed);

    // Display: rises by 60 % of the gap, falls by at most 1.2 dB a tick, never below the band.
    host.vizValid = true;
    for (int b = 0; b < ZBC_VIZ_BANDS; ++b)
        host.block.bandDb[b] = -20.0f;
    ui->tick();
    EXPECT_FLOAT_EQ(ui->spec[0], -120.0f + 100.0f * 0.6f);
    ui->tick();
    EXPECT_FLOAT_EQ(ui->spec[0], -60.0f + 40.0f * 0.6f);
    host.block.bandDb[0] = -100.0f;
    host.block.bandDb[1] = -36.5f;
    ui->tick();
    EXPECT_FLOAT_EQ(ui->spec[0], -36.0f - 1.2f);
    EXPECT_FLOAT_EQ(ui->spec[1], -36.5f);
}

TEST_F(Interaction, PeakHoldsStayThenFall) {
    host.vizValid = true;
    host.block.inPk[0] = host.block.inPk[1] = host.block.outPk[0] = host.block.outPk[1] = -10.0f;
    ui->tick();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ui->hold[i], -10.0f);
    host.block.inPk[0] = host.block.inPk[1] = host.block.outPk[0] = host.block.outPk[1] = -40.0f;
    ticks(1.48);
    EXPECT_EQ(ui->lvl[0], -40.0f);
    EXPECT_EQ(ui->hold[0], -10.0f); // held 1.5 s
    ticks(0.5);
    // About 0.5 s of falling at 20 dB/s.
    EXPECT_NEAR(ui->hold[0], -10.0f - 20.0f * 0.5f, 1.0f);
    const float before = ui->hold[2];
    now += 3.0; // a late tick: at most 4 dB
    ui->tick();
    EXPECT_NEAR(ui->hold[2], before - 4.0f, 1e-4);
    ticks(2.0);
    EXPECT_EQ(ui->hold[3], -40.0f); // never below the level
}

TEST_F(Interaction, AutomaticSaves) {
    // A knob edit saves on the first tick more than 0.8 s after the last step.
    const Widget& w = knob(ZBP_BASS_AMOUNT);
    ui->mousePress(cx(w), cy(w), false);
    ui->mouseMove(cy(w) - 30, false);
    const double lastStep = now;
    ui->mouseRelease(cx(w), cy(w));
    while (host.saves == 0 && now < lastStep + 5) {
        now += 0.033;
        ui->tick();
    }
    EXPECT_EQ(host.saves, 1);
    EXPECT_GT(now - lastStep, 0.8);
    EXPECT_LE(now - lastStep, 0.8 + 0.034);
    ticks(2.0);
    EXPECT_EQ(host.saves, 1);

    // Meter ids alone never save; the legacy id 3 does.
    for (int id : {33, 34, 35, 36, 42})
        host.values[id] = 5.0f;
    ticks(2.0);
    EXPECT_EQ(host.saves, 1);
    host.values[3] = 7.0f;
    ticks(0.1);
    EXPECT_EQ(host.saves, 2);

    // A preset's save goes at the next tick.
    ui->dirtySave = true;
    ui->lastChange = 0;
    now += 0.033;
    ui->tick();
    EXPECT_EQ(host.saves, 3);
}

TEST_F(Interaction, HostAutomationSavesAtMostEveryEightTenths) {
    ticks(1.0);
    const int before = host.saves;
    // The host automates a parameter on every tick for 3 s.
    float v = 0.0f;
    for (int t = 0; t < 91; ++t) {
        v += 0.7f;
        host.values[ZBP_SAT_MIX] = std::fmod(v, 100.0f);
        now += 0.033;
        ui->tick();
    }
    EXPECT_LE(host.saves - before, 5);
    EXPECT_GE(host.saves - before, 3);
    // The final values reach the file within 0.8 s and a tick after the changes stop.
    const float last = host.values[ZBP_SAT_MIX];
    const int during = host.saves;
    ticks(0.8 + 0.034);
    EXPECT_EQ(host.saves, during + 1);
    EXPECT_EQ(ui->savedVals[ZBP_SAT_MIX], last);
}
