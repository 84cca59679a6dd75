// The editor's model: parameter information, values, the cards and widgets of the layout table, and
// the value functions. No window-system code here; the window shell is in zb_ui_win.cpp.
#include "zb_ui.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "zb_palette.h"
#include "zb_settings.h"
#include "zb_text.h"
#include "zb_value_text.h"

namespace {

// A text row in language lang; none (-1) gives an empty text.
std::string textOf(int row, int lang) {
    return row >= 0 ? zbTextIn(row, lang) : "";
}

} // namespace

int zbScaledSize(int logical, float scale) {
    return int(std::lround(double(logical) * double(scale)));
}

// The steps build on each other: the parameter records and resting values come first, then the
// host's values, then the widgets, whose meters take a first reading from those values, and last
// the window, which finds a finished model.
ZBUi::ZBUi(ZbHwnd parent, ZBEditorHost* h, float s, int x, int y) : host(h), scale(s) {
    canvas.language = zbLang;
    clock = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    // Resting state of the meters, the display and the peak bars.
    std::memset(&viz, 0, sizeof viz);
    viz.bassHarmDb = viz.inPeakDb = viz.outPeakDb = -120.0f;
    viz.inPk[0] = viz.inPk[1] = viz.outPk[0] = viz.outPk[1] = -120.0f;
    // spec has no initialiser and readState passes it to followSpectrum below, so it must hold
    // defined values by then.
    for (float& b : spec)
        b = -120.0f;
    // Zero would not be a quiet start: drawIoMeters maps 0 dB to a full bar, while -120 clamps to
    // an empty one and shows no peak mark.
    for (int i = 0; i < 4; ++i)
        lvl[i] = hold[i] = -120.0f;

    for (int id = 0; id < kZBParamCount; ++id) {
        // r is read only when the call returns 0; any other id becomes a linear 0..1 parameter
        // with default 0 and unit 0.
        ZbcParamInfo r;
        if (zbc_param_info(unsigned(id), &r) == 0)
            info[id] = {r.min, r.max, r.def, r.isLog != 0, r.unit};
        else
            info[id] = {0.0f, 1.0f, 0.0f, false, 0u};
        val[id] = info[id].def;
    }
    readState();
    // Copied after readState, so the saved values start as what the host holds and not as the
    // defaults.
    std::memcpy(savedVals, val, sizeof val);
    currentName = loadLastPresetName();
    // With only a stored name to go by, one that equals a factory key counts as the factory
    // preset.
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
    // An empty range has no positions, and returning 0 avoids a division by zero below.
    if (p.min >= p.max) return 0.0f;
    // Equal ratios take equal travel: on a log range of 20..20000 the value 200 gives ln 10 / ln
    // 1000, a third. A minimum of zero or less has no such ratio and uses the linear form.
    if (p.isLog && p.min > 0.0f) return std::log(value / p.min) / std::log(p.max / p.min);
    return (value - p.min) / (p.max - p.min);
}

// The inverse of normOf: 0.5 on a log range of 20..20000 gives 20 * sqrt(1000), about 632. Both
// must choose between log and linear by the same test, or a value would not survive the round
// trip. The result is neither clamped nor quantised.
float ZBUi::valueForNorm(float norm, int id) const {
    const ZBParamInfo& p = info[id];
    if (p.isLog && p.min > 0.0f) return p.min * std::pow(p.max / p.min, norm);
    return norm * (p.max - p.min) + p.min;
}

bool ZBUi::isOn(const Widget& w) const {
    if (w.param < 0) return bypass;
    // Selectors share one parameter and each stands for one value: at 2.0 only the one with
    // selValue 2 is lit. The comparison is strict, so 1.5 lights neither 1 nor 2.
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
    // A local block keeps a failed getViz from disturbing viz; the last good block, spec and
    // haveViz then stay as they were.
    ZbcViz block;
    if (host->getViz(&block)) {
        viz = block;
        haveViz = true;
        followSpectrum(spec, viz.bandDb);
    }
    bypass = host->getBypass();
}

// ---------------------------------------------------------------------------------------------------
// Model: the widgets of the layout table's rows

int ZBUi::addCard(const ZBLayoutRow& row) {
    Card c;
    c.rect = zbEditorRect(row);
    c.title = textOf(row.text, builtLang);
    c.number = row.number;
    c.onParam = row.param;
    cards.push_back(c);
    // The card's own switch is derived from the card's row and becomes an ordinary widget, listed
    // ahead of the widgets of later rows.
    addPill(zbCardSwitch(row));
    return int(cards.size()) - 1;
}

// The returned reference points into the widgets vector and is good only until the next widget is
// added, so a caller must finish filling it first.
Widget& ZBUi::addWidget(WidgetKind kind, const ZBLayoutRow& row) {
    Widget w;
    w.kind = kind;
    w.rect = zbEditorRect(row);
    w.param = row.param;
    w.card = row.card;
    w.toolTip = textOf(row.tip, builtLang);
    widgets.push_back(std::move(w));
    return widgets.back();
}

Widget& ZBUi::addPill(const ZBLayoutRow& row) {
    Widget& w = addWidget(WidgetKind::Pill, row);
    w.onText = textOf(row.text, builtLang);
    w.offText = textOf(row.offText, builtLang);
    w.selector = row.kind == ZBRowKind::Selector;
    w.selValue = row.selValue;
    return w;
}

Widget& ZBUi::addKnob(const ZBLayoutRow& row) {
    Widget& w = addWidget(WidgetKind::Knob, row);
    w.label = textOf(row.text, builtLang);
    w.compact = row.compact;
    return w;
}

Widget& ZBUi::addMeter(const ZBLayoutRow& row) {
    Widget& w = addWidget(WidgetKind::Meter, row);
    w.mode = row.mode;
    w.range = row.range;
    w.label = textOf(row.text, builtLang);
    // The lambdas copy the field pointer or the id but read viz or val when called, so each call
    // sees the latest host data. A source parameter must be a valid index, as val[id] is not
    // checked.
    if (row.source.field)
        w.source = [this, field = row.source.field] { return viz.*field; };
    else
        w.source = [this, id = row.source.param] { return val[id]; };
    // The saturation meter shows its harmonics in percent.
    if (row.source.param == ZBP_METER_SAT)
        w.meterText = [](float v) { return localizeDecimal(formatNumber("%.1f %%", v)); };
    else
        w.meterText = [mode = row.mode](float v) { return meterDefaultText(mode, v); };
    w.value = w.source();
    return w;
}

Widget& ZBUi::addReadout(const ZBLayoutRow& row) {
    Widget& w = addWidget(WidgetKind::Readout, row);
    w.label = textOf(row.text, builtLang);
    w.text = [this] { return dbText(viz.trGainDb); };
    w.color = [this] {
        const float g = viz.trGainDb;
        // Gains within half a dB of zero count as neutral: 0.3 is white, 0.5 lime, -2 orange.
        if (std::fabs(g) < 0.5f) return zbpal::kTextWhite;
        return g > 0.0f ? zbpal::kLime : zbpal::kOrange;
    };
    return w;
}

Widget& ZBUi::addButton(const ZBLayoutRow& row) {
    Widget& w = addWidget(WidgetKind::Button, row);
    w.label = row.glyph ? row.glyph : textOf(row.text, builtLang);
    switch (row.role) {
    case ZBButtonRole::Language:
        w.label = kZBLangCode[zbLangColumn(builtLang)];
        w.langButton = true;
        // The menu opens under the button where it is when released (the frame moves it).
        w.action = [this] {
            // The button is looked up by its flag at click time, because a reference caught here
            // would dangle once the vector grows.
            for (const Widget& b : widgets)
                if (b.langButton) {
                    // A copy stays valid even if the widget list is rebuilt before the menu call
                    // returns.
                    const Widget copy = b;
                    showLanguageMenu(copy);
                    return;
                }
        };
        break;
    case ZBButtonRole::PresetPrevious:
        w.action = [this] { stepPreset(-1); };
        break;
    case ZBButtonRole::PresetNext:
        w.action = [this] { stepPreset(1); };
        break;
    case ZBButtonRole::Save:
        w.accent = true;
        w.action = [this] { savePresetDialog(); };
        break;
    // Such a button keeps an empty action; calling an empty std::function throws, so it has to be
    // tested first.
    case ZBButtonRole::None:
        break;
    }
    return w;
}

void ZBUi::build() {
    // Set before the first row, since every textOf call below reads it. The loop only appends, so
    // cards and widgets must be empty when build starts; the row order becomes the drawing order.
    builtLang = zbLang();
    for (const ZBLayoutRow& row : zbLayout()) {
        switch (row.kind) {
        case ZBRowKind::Display:
            displayRect = row.rect;
            break;
        case ZBRowKind::Peaks:
            ioRect = row.rect;
            break;
        case ZBRowKind::PresetBox:
            presetRect = row.rect;
            break;
        case ZBRowKind::Button:
            addButton(row);
            break;
        case ZBRowKind::Card:
            addCard(row);
            break;
        case ZBRowKind::Knob:
            addKnob(row);
            break;
        case ZBRowKind::Pill:
        case ZBRowKind::Selector:
            addPill(row);
            break;
        case ZBRowKind::Meter:
            addMeter(row);
            break;
        case ZBRowKind::Readout:
            addReadout(row);
            break;
        }
    }
}

void ZBUi::setScale(float s) {
    // Written as a negated comparison so that NaN is refused along with zero and negative scales.
    if (!(s > 0.0f) || std::fabs(s - scale) < 0.001f) return;
    // Stored first, because the resizing and the tooltip rectangles below work from the new scale.
    scale = s;
    discardDeviceResources();
    resizeWindow();
    updateTooltipRects();
}
