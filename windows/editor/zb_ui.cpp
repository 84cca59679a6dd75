// The editor's model: parameter information, values, the layout of cards and widgets, and the value
// functions. No window-system code here; the window shell is in zb_ui_win.cpp.
#include "zb_ui.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "zb_palette.h"
#include "zb_settings.h"
#include "zb_text.h"
#include "zb_value_text.h"

namespace {

constexpr float kCardY = 308.0f;
constexpr float kCardH = 234.0f;

} // namespace

int zbScaledSize(int logical, float scale) {
    return int(std::lround(double(logical) * double(scale)));
}

ZBUi::ZBUi(ZbHwnd parent, ZBEditorHost* h, float s, int x, int y) : host(h), scale(s) {
    canvas.language = zbLang;
    clock = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    // Resting state of the meters, the display and the peak bars.
    std::memset(&viz, 0, sizeof viz);
    viz.bassHarmDb = viz.inPeakDb = viz.outPeakDb = -120.0f;
    viz.inPk[0] = viz.inPk[1] = viz.outPk[0] = viz.outPk[1] = -120.0f;
    for (float& b : spec)
        b = -120.0f;
    for (int i = 0; i < 4; ++i)
        lvl[i] = hold[i] = -120.0f;

    for (int id = 0; id < kZBParamCount; ++id) {
        ZbcParamInfo r;
        if (zbc_param_info(unsigned(id), &r) == 0)
            info[id] = {r.min, r.max, r.def, r.isLog != 0, r.unit};
        else
            info[id] = {0.0f, 1.0f, 0.0f, false, 0u};
        val[id] = info[id].def;
    }
    readState();
    std::memcpy(savedVals, val, sizeof val);
    currentName = loadLastPresetName();
    currentUser = !zbIsFactoryKey(currentName);
    build();
    createWindow(parent, x, y);
}

ZBUi::~ZBUi() {
    destroyWindow();
    discardDeviceResources();
    dropCanvasBackend();
}

// ---------------------------------------------------------------------------------------------------
// Value functions

float ZBUi::normOf(float value, int id) const {
    const ZBParamInfo& p = info[id];
    if (p.min >= p.max) return 0.0f;
    if (p.isLog && p.min > 0.0f) return std::log(value / p.min) / std::log(p.max / p.min);
    return (value - p.min) / (p.max - p.min);
}

float ZBUi::valueForNorm(float norm, int id) const {
    const ZBParamInfo& p = info[id];
    if (p.isLog && p.min > 0.0f) return p.min * std::pow(p.max / p.min, norm);
    return norm * (p.max - p.min) + p.min;
}

bool ZBUi::isOn(const Widget& w) const {
    if (w.param < 0) return bypass;
    if (w.selector) return std::fabs(val[w.param] - w.selValue) < 0.5f;
    return val[w.param] >= 0.5f;
}

std::string ZBUi::format(int id, float value) const {
    const ZBParamInfo& p = info[id];
    return localizeDecimal(formatValueText(p.unit, p.min, p.max, value));
}

// ---------------------------------------------------------------------------------------------------
// Host values

void ZBUi::readState() {
    for (int id = 0; id < kZBParamCount; ++id)
        val[id] = host->getParam(id);
    ZbcViz block;
    if (host->getViz(&block)) {
        viz = block;
        haveViz = true;
        // The display rises by 60 % of the gap per tick and falls by at most 1.2 dB.
        for (int b = 0; b < ZBC_VIZ_BANDS; ++b) {
            const float d = viz.bandDb[b];
            float& s = spec[b];
            if (s < d)
                s += (d - s) * 0.6f;
            else
                s = std::isnan(d) ? s - 1.2f : std::fmax(s - 1.2f, d);
        }
    }
    bypass = host->getBypass();
}

// ---------------------------------------------------------------------------------------------------
// Model

int ZBUi::addCard(const std::string& title, const std::string& number, int onParam, float x, float width) {
    Card c;
    c.rect = {x, kCardY, width, kCardH};
    c.title = title;
    c.number = number;
    c.onParam = onParam;
    cards.push_back(c);
    const int index = int(cards.size()) - 1;
    const int lang = builtLang;
    addPill({x + width - 49.0f, 317.0f, 40.0f, 20.0f}, onParam, zbTextIn(ZBT_ON, lang),
            zbTextIn(ZBT_OFF, lang), index);
    return index;
}

Widget& ZBUi::addPill(RectF rect, int param, const std::string& onText, const std::string& offText,
                      int card) {
    Widget w;
    w.kind = WidgetKind::Pill;
    w.rect = rect;
    w.param = param;
    w.onText = onText;
    w.offText = offText;
    w.card = card;
    widgets.push_back(std::move(w));
    return widgets.back();
}

Widget& ZBUi::addKnob(int param, const std::string& label, int card, int col, int row) {
    const RectF& c = cards[size_t(card)].rect;
    Widget w;
    w.kind = WidgetKind::Knob;
    w.rect = {c.x + 10.0f + 64.0f * float(col), c.y + 38.0f + 84.0f * float(row), 64.0f, 82.0f};
    w.param = param;
    w.label = label;
    w.card = card;
    widgets.push_back(std::move(w));
    return widgets.back();
}

Widget& ZBUi::addMeter(int card, RectF rel, int mode, float range, const std::string& label,
                       std::function<float()> source) {
    const RectF& c = cards[size_t(card)].rect;
    Widget w;
    w.kind = WidgetKind::Meter;
    w.rect = {c.x + rel.x, c.y + rel.y, rel.w, rel.h};
    w.card = card;
    w.mode = mode;
    w.range = range;
    w.label = label;
    w.source = std::move(source);
    w.meterText = [mode](float v) { return meterDefaultText(mode, v); };
    w.value = w.source();
    widgets.push_back(std::move(w));
    return widgets.back();
}

void ZBUi::build() {
    builtLang = zbLang();
    const int lang = builtLang;
    auto T = [lang](int row) { return std::string(zbTextIn(row, lang)); };

    displayRect = {14.0f, 60.0f, 1290.0f, 236.0f};
    ioRect = {736.0f, 8.0f, 336.0f, 48.0f};
    presetRect = {408.0f, 16.0f, 190.0f, 32.0f};

    // Top row.
    {
        Widget w;
        w.kind = WidgetKind::Knob;
        w.rect = {1084.0f, 14.0f, 112.0f, 36.0f};
        w.param = ZBP_OUTPUT;
        w.label = T(ZBT_OUTPUT);
        w.compact = true;
        widgets.push_back(std::move(w));
    }
    addPill({784.0f, 67.0f, 118.0f, 19.0f}, ZBP_OVERSAMPLING, T(ZBT_OVERSAMPLING), T(ZBT_OVERSAMPLING), -1);
    auto addButton = [this](RectF r, const std::string& label) -> Widget& {
        Widget w;
        w.kind = WidgetKind::Button;
        w.rect = r;
        w.label = label;
        widgets.push_back(std::move(w));
        return widgets.back();
    };
    {
        Widget& w = addButton({330.0f, 20.0f, 34.0f, 24.0f}, kZBLangCode[zbLangColumn(lang)]);
        w.langButton = true;
        w.toolTip = T(ZBT_LANGUAGE);
        // The menu opens under the button where it is when released (the frame moves it).
        w.action = [this] {
            for (const Widget& b : widgets)
                if (b.langButton) {
                    const Widget copy = b;
                    showLanguageMenu(copy);
                    return;
                }
        };
    }
    addButton({376.0f, 16.0f, 28.0f, 32.0f}, "\xE2\x80\xB9").action = [this] { stepPreset(-1); };
    addButton({602.0f, 16.0f, 28.0f, 32.0f}, "\xE2\x80\xBA").action = [this] { stepPreset(1); };
    {
        Widget& save = addButton({636.0f, 16.0f, 84.0f, 32.0f}, T(ZBT_SAVE));
        save.accent = true;
        save.action = [this] { savePresetDialog(); };
    }
    addPill({1212.0f, 18.0f, 92.0f, 26.0f}, -1, T(ZBT_BYPASS), T(ZBT_BYPASS), -1);

    auto vizSource = [this](float ZbcViz::*field) { return [this, field] { return viz.*field; }; };
    auto valSource = [this](int id) { return [this, id] { return val[id]; }; };
    auto rel = [this](int card, float x, float y, float w, float h) {
        const RectF& c = cards[size_t(card)].rect;
        return RectF{c.x + x, c.y + y, w, h};
    };

    // 1 Rider
    int c = addCard(T(ZBT_RIDER), "1", ZBP_RIDER_ON, 14.0f, 148.0f);
    addKnob(ZBP_RIDER_TARGET, T(ZBT_TARGET), c, 0, 0);
    addKnob(ZBP_RIDER_RANGE, T(ZBT_RANGE), c, 1, 0);
    addKnob(ZBP_RIDER_ATTACK, T(ZBT_ATTACK), c, 0, 1);
    addKnob(ZBP_RIDER_RELEASE, T(ZBT_RELEASE), c, 1, 1);
    addMeter(c, {10, 206, 128, 22}, kMeterBipolar, 15.0f, T(ZBT_RIDER_GAIN), vizSource(&ZbcViz::riderDb));

    // 2 Bass
    c = addCard(T(ZBT_BASS), "2", ZBP_BASS_ON, 172.0f, 148.0f);
    addKnob(ZBP_BASS_FREQ, T(ZBT_FREQ), c, 0, 0);
    addKnob(ZBP_BASS_AMOUNT, T(ZBT_AMOUNT), c, 1, 0);
    addKnob(ZBP_BASS_CHARACTER, T(ZBT_CHARACTER), c, 0, 1);
    addKnob(ZBP_BASS_ORIGINAL, T(ZBT_ORIGINAL), c, 1, 1);
    addMeter(c, {10, 206, 128, 22}, kMeterLevel, 60.0f, T(ZBT_HARMONICS), vizSource(&ZbcViz::bassHarmDb));

    // 3 Smart-EQ
    c = addCard(T(ZBT_SMART_EQ), "3", ZBP_EQ_ON, 330.0f, 276.0f);
    addKnob(ZBP_EQ_RECOVER, T(ZBT_RECOVER), c, 0, 0);
    addKnob(ZBP_EQ_TAME, T(ZBT_TAME), c, 1, 0);
    addKnob(ZBP_EQ_BRIGHTEN, T(ZBT_BRIGHTEN), c, 2, 0);
    addKnob(ZBP_EQ_BOOM, T(ZBT_BOOM), c, 3, 0);
    addKnob(ZBP_EQ_BIAS, T(ZBT_BIAS), c, 0, 1);
    addKnob(ZBP_EQ_MAX, T(ZBT_MAX), c, 1, 1);
    addKnob(ZBP_EQ_LOW_LIMIT, T(ZBT_FROM), c, 2, 1);
    addKnob(ZBP_EQ_HIGH_LIMIT, T(ZBT_TO), c, 3, 1);
    addMeter(c, {10, 206, 256, 22}, kMeterUnipolar, 6.0f, T(ZBT_EQ_ACTIVITY), valSource(ZBP_METER_EQ));

    // 4 Transient
    c = addCard(T(ZBT_TRANSIENT), "4", ZBP_TRANS_ON, 616.0f, 148.0f);
    addKnob(ZBP_TRANS_ATTACK, T(ZBT_ATTACK), c, 0, 0);
    addKnob(ZBP_TRANS_SUSTAIN, T(ZBT_SUSTAIN), c, 1, 0);
    {
        Widget w;
        w.kind = WidgetKind::Readout;
        w.rect = rel(c, 10, 122, 128, 82);
        w.label = T(ZBT_ATTACK_DECAY);
        w.card = c;
        w.text = [this] { return dbText(viz.trGainDb); };
        w.color = [this] {
            const float g = viz.trGainDb;
            if (std::fabs(g) < 0.5f) return zbpal::kTextWhite;
            return g > 0.0f ? zbpal::kLime : zbpal::kOrange;
        };
        widgets.push_back(std::move(w));
    }
    addMeter(c, {10, 206, 128, 22}, kMeterBipolar, 12.0f, T(ZBT_GAIN), vizSource(&ZbcViz::trGainDb));

    // 5 Bass comp
    c = addCard(T(ZBT_BASS_COMP), "5", ZBP_BCOMP_ON, 774.0f, 212.0f);
    addKnob(ZBP_BCOMP_FREQ, T(ZBT_BELOW), c, 0, 0);
    addKnob(ZBP_BCOMP_THRESHOLD, T(ZBT_THRESHOLD), c, 1, 0);
    addKnob(ZBP_BCOMP_RATIO, T(ZBT_RATIO), c, 2, 0);
    addKnob(ZBP_BCOMP_ATTACK, T(ZBT_ATTACK), c, 0, 1);
    addKnob(ZBP_BCOMP_RELEASE, T(ZBT_RELEASE), c, 1, 1);
    addKnob(ZBP_BCOMP_MAKEUP, T(ZBT_MAKEUP), c, 2, 1);
    addMeter(c, {10, 206, 138, 22}, kMeterReduction, 18.0f, T(ZBT_BASS_GR), vizSource(&ZbcViz::bcGrDb));
    addPill(rel(c, 212 - 58, 207, 48, 19), ZBP_BCOMP_AUTO_MAKEUP, T(ZBT_AUTO), T(ZBT_AUTO), c);

    // 6 Saturation
    c = addCard(T(ZBT_SATURATION), "6", ZBP_SAT_ON, 996.0f, 148.0f);
    addKnob(ZBP_SAT_DRIVE, T(ZBT_DRIVE), c, 0, 0);
    addKnob(ZBP_SAT_MIX, T(ZBT_MIX), c, 1, 0);
    {
        Widget& tube = addPill(rel(c, 12, 130, 124, 24), ZBP_SAT_TYPE, T(ZBT_TUBE), T(ZBT_TUBE), c);
        tube.selector = true;
        tube.selValue = 0.0f;
        Widget& tr = addPill(rel(c, 12, 162, 124, 24), ZBP_SAT_TYPE, T(ZBT_TRANSISTOR), T(ZBT_TRANSISTOR), c);
        tr.selector = true;
        tr.selValue = 1.0f;
    }
    addMeter(c, {10, 206, 128, 22}, kMeterUnipolar, 10.0f, T(ZBT_HARMONICS), valSource(ZBP_METER_SAT))
        .meterText = [](float v) { return localizeDecimal(formatNumber("%.1f %%", v)); };

    // 7 Limiter
    c = addCard(T(ZBT_LIMITER), "7", ZBP_LIM_ON, 1154.0f, 148.0f);
    addKnob(ZBP_LIM_DRIVE, T(ZBT_DRIVE), c, 0, 0);
    addKnob(ZBP_LIM_CEILING, T(ZBT_CEILING), c, 1, 0);
    addKnob(ZBP_LIM_LOOKAHEAD, T(ZBT_LOOKAHEAD), c, 0, 1);
    addKnob(ZBP_LIM_RELEASE, T(ZBT_RELEASE), c, 1, 1);
    addMeter(c, {10, 206, 74, 22}, kMeterReduction, 18.0f, T(ZBT_GR), vizSource(&ZbcViz::limGrDb));
    addPill(rel(c, 148 - 58, 207, 48, 19), ZBP_LIM_AUTO, T(ZBT_AUTO), T(ZBT_AUTO), c).toolTip =
        T(ZBT_LIMITER_AUTO_TIP);
}

void ZBUi::setScale(float s) {
    if (!(s > 0.0f) || std::fabs(s - scale) < 0.001f) return;
    scale = s;
    discardDeviceResources();
    resizeWindow();
    updateTooltipRects();
}
