/*
 * Holds the editor's widget table and turns its rows into rectangles. The constexpr builders start
 * from a row of defaults and set the fields their kind needs, so the table is fixed at compile
 * time. zbLayout gives a view of it, and zbCardRow looks up a card in it. zbEditorRect takes the
 * rectangle from zbLocalRect and, for a widget inside a card, adds that card's origin. The
 * on-switches of the cards are not in the table: zbCardSwitch derives each from its card's row.
 */
#include "zb_layout.h"

namespace {

// Fields a builder does not set keep the struct's defaults, where -1 or null means none.
constexpr ZBLayoutRow blank(ZBRowKind kind, int card, RectF rect) {
    ZBLayoutRow r;
    r.kind = kind;
    r.card = card;
    r.rect = rect;
    return r;
}

// Card -1 makes zbEditorRect take the rectangle as editor coordinates.
constexpr ZBLayoutRow area(ZBRowKind kind, RectF rect) {
    return blank(kind, -1, rect);
}

// A header button: a text row, or else a fixed glyph (the language button's text is made at run time).
constexpr ZBLayoutRow button(ZBButtonRole role, int text, const char* glyph, int tip, RectF rect) {
    ZBLayoutRow r = blank(ZBRowKind::Button, -1, rect);
    r.role = role;
    r.text = text;
    r.glyph = glyph;
    r.tip = tip;
    return r;
}

// The on parameter is stored in param, where zbCardSwitch picks it up. Only x and width vary
// between cards.
constexpr ZBLayoutRow card(int index, int title, const char* number, int onParam, float x, float w) {
    ZBLayoutRow r = blank(ZBRowKind::Card, index, {x, kZBCardY, w, kZBCardH});
    r.text = title;
    r.number = number;
    r.param = onParam;
    return r;
}

// The rectangle stays zero because zbLocalRect works it out from col and row; code that needs a
// knob's place must ask there and not read rect.
constexpr ZBLayoutRow knob(int card, int param, int label, int col, int row) {
    ZBLayoutRow r = blank(ZBRowKind::Knob, card, {0, 0, 0, 0});
    r.param = param;
    r.text = label;
    r.col = col;
    r.row = row;
    return r;
}

// Without a card the knob is not on the grid, so its rectangle is used as given.
constexpr ZBLayoutRow compactKnob(int param, int label, RectF rect) {
    ZBLayoutRow r = blank(ZBRowKind::Knob, -1, rect);
    r.param = param;
    r.text = label;
    r.compact = true;
    return r;
}

// A switch that shows the same text on and off.
constexpr ZBLayoutRow pill(int card, int param, int text, RectF rect, int tip = -1) {
    ZBLayoutRow r = blank(ZBRowKind::Pill, card, rect);
    r.param = param;
    r.text = r.offText = text;
    r.tip = tip;
    return r;
}

// Built as a pill, so offText equals text here too. Selectors for the same parameter differ in
// selValue: the two saturation types share ZBP_SAT_TYPE with values 0 and 1.
constexpr ZBLayoutRow selector(int card, int param, float value, int text, RectF rect) {
    ZBLayoutRow r = pill(card, param, text, rect);
    r.kind = ZBRowKind::Selector;
    r.selValue = value;
    return r;
}

// Takes a pointer to a member, so the table can name a field before there is any block to read.
// param stays -1.
constexpr ZBMeterSource viz(float ZbcViz::*field, float rest) {
    ZBMeterSource s;
    s.field = field;
    s.rest = rest;
    return s;
}
// Leaves field null, which marks the source as a parameter; rest stays 0.
constexpr ZBMeterSource value(int param) {
    ZBMeterSource s;
    s.param = param;
    return s;
}

constexpr ZBLayoutRow meter(int card, RectF rect, MeterMode mode, float range, int label, ZBMeterSource s) {
    ZBLayoutRow r = blank(ZBRowKind::Meter, card, rect);
    r.mode = mode;
    r.range = range;
    r.text = label;
    r.source = s;
    return r;
}

constexpr ZBLayoutRow readout(int card, int label, RectF rect) {
    ZBLayoutRow r = blank(ZBRowKind::Readout, card, rect);
    r.text = label;
    return r;
}

// Goes into the card field, while kBypass goes into param; the equal values are not
// interchangeable in meaning.
constexpr int kHeader = -1;
constexpr int kBypass = -1; // the host's bypass flag instead of a parameter
using K = ZBRowKind;
using B = ZBButtonRole;

// clang-format off
constexpr ZBLayoutRow kRows[] = {
    area(K::Display, {14, 60, 1290, 236}),
    area(K::Peaks, {736, 8, 336, 48}),
    compactKnob(ZBP_OUTPUT, ZBT_OUTPUT, {1084, 14, 112, 36}),
    pill(kHeader, ZBP_OVERSAMPLING, ZBT_OVERSAMPLING, {784, 67, 118, 19}),
    button(B::Language, -1, nullptr, ZBT_LANGUAGE, {330, 20, 34, 24}),
    button(B::PresetPrevious, -1, "\xE2\x80\xB9", -1, {376, 16, 28, 32}),
    area(K::PresetBox, {408, 16, 190, 32}),
    button(B::PresetNext, -1, "\xE2\x80\xBA", -1, {602, 16, 28, 32}),
    button(B::Save, ZBT_SAVE, nullptr, -1, {636, 16, 84, 32}),
    pill(kHeader, kBypass, ZBT_BYPASS, {1212, 18, 92, 26}),

    card(kZBCardRider, ZBT_RIDER, "1", ZBP_RIDER_ON, 14, 148),
    knob(kZBCardRider, ZBP_RIDER_TARGET, ZBT_TARGET, 0, 0),
    knob(kZBCardRider, ZBP_RIDER_RANGE, ZBT_RANGE, 1, 0),
    knob(kZBCardRider, ZBP_RIDER_ATTACK, ZBT_ATTACK, 0, 1),
    knob(kZBCardRider, ZBP_RIDER_RELEASE, ZBT_RELEASE, 1, 1),
    meter(kZBCardRider, {10, 206, 128, 22}, kMeterBipolar, 15, ZBT_RIDER_GAIN, viz(&ZbcViz::riderDb, 0)),

    card(kZBCardBass, ZBT_BASS, "2", ZBP_BASS_ON, 172, 148),
    knob(kZBCardBass, ZBP_BASS_FREQ, ZBT_FREQ, 0, 0),
    knob(kZBCardBass, ZBP_BASS_AMOUNT, ZBT_AMOUNT, 1, 0),
    knob(kZBCardBass, ZBP_BASS_CHARACTER, ZBT_CHARACTER, 0, 1),
    knob(kZBCardBass, ZBP_BASS_ORIGINAL, ZBT_ORIGINAL, 1, 1),
    meter(kZBCardBass, {10, 206, 128, 22}, kMeterLevel, 60, ZBT_HARMONICS, viz(&ZbcViz::bassHarmDb, -120)),

    card(kZBCardSmartEq, ZBT_SMART_EQ, "3", ZBP_EQ_ON, 330, 276),
    knob(kZBCardSmartEq, ZBP_EQ_RECOVER, ZBT_RECOVER, 0, 0),
    knob(kZBCardSmartEq, ZBP_EQ_TAME, ZBT_TAME, 1, 0),
    knob(kZBCardSmartEq, ZBP_EQ_BRIGHTEN, ZBT_BRIGHTEN, 2, 0),
    knob(kZBCardSmartEq, ZBP_EQ_BOOM, ZBT_BOOM, 3, 0),
    knob(kZBCardSmartEq, ZBP_EQ_BIAS, ZBT_BIAS, 0, 1),
    knob(kZBCardSmartEq, ZBP_EQ_MAX, ZBT_MAX, 1, 1),
    knob(kZBCardSmartEq, ZBP_EQ_LOW_LIMIT, ZBT_FROM, 2, 1),
    knob(kZBCardSmartEq, ZBP_EQ_HIGH_LIMIT, ZBT_TO, 3, 1),
    meter(kZBCardSmartEq, {10, 206, 256, 22}, kMeterUnipolar, 6, ZBT_EQ_ACTIVITY, value(ZBP_METER_EQ)),

    card(kZBCardTransient, ZBT_TRANSIENT, "4", ZBP_TRANS_ON, 616, 148),
    knob(kZBCardTransient, ZBP_TRANS_ATTACK, ZBT_ATTACK, 0, 0),
    knob(kZBCardTransient, ZBP_TRANS_SUSTAIN, ZBT_SUSTAIN, 1, 0),
    readout(kZBCardTransient, ZBT_ATTACK_DECAY, {10, 122, 128, 82}),
    meter(kZBCardTransient, {10, 206, 128, 22}, kMeterBipolar, 12, ZBT_GAIN, viz(&ZbcViz::trGainDb, 0)),

    card(kZBCardBassComp, ZBT_BASS_COMP, "5", ZBP_BCOMP_ON, 774, 212),
    knob(kZBCardBassComp, ZBP_BCOMP_FREQ, ZBT_BELOW, 0, 0),
    knob(kZBCardBassComp, ZBP_BCOMP_THRESHOLD, ZBT_THRESHOLD, 1, 0),
    knob(kZBCardBassComp, ZBP_BCOMP_RATIO, ZBT_RATIO, 2, 0),
    knob(kZBCardBassComp, ZBP_BCOMP_ATTACK, ZBT_ATTACK, 0, 1),
    knob(kZBCardBassComp, ZBP_BCOMP_RELEASE, ZBT_RELEASE, 1, 1),
    knob(kZBCardBassComp, ZBP_BCOMP_MAKEUP, ZBT_MAKEUP, 2, 1),
    meter(kZBCardBassComp, {10, 206, 138, 22}, kMeterReduction, 18, ZBT_BASS_GR, viz(&ZbcViz::bcGrDb, 0)),
    pill(kZBCardBassComp, ZBP_BCOMP_AUTO_MAKEUP, ZBT_AUTO, {154, 207, 48, 19}),

    card(kZBCardSaturation, ZBT_SATURATION, "6", ZBP_SAT_ON, 996, 148),
    knob(kZBCardSaturation, ZBP_SAT_DRIVE, ZBT_DRIVE, 0, 0),
    knob(kZBCardSaturation, ZBP_SAT_MIX, ZBT_MIX, 1, 0),
    selector(kZBCardSaturation, ZBP_SAT_TYPE, 0, ZBT_TUBE, {12, 130, 124, 24}),
    selector(kZBCardSaturation, ZBP_SAT_TYPE, 1, ZBT_TRANSISTOR, {12, 162, 124, 24}),
    meter(kZBCardSaturation, {10, 206, 128, 22}, kMeterUnipolar, 10, ZBT_HARMONICS, value(ZBP_METER_SAT)),

    card(kZBCardLimiter, ZBT_LIMITER, "7", ZBP_LIM_ON, 1154, 148),
    knob(kZBCardLimiter, ZBP_LIM_DRIVE, ZBT_DRIVE, 0, 0),
    knob(kZBCardLimiter, ZBP_LIM_CEILING, ZBT_CEILING, 1, 0),
    knob(kZBCardLimiter, ZBP_LIM_LOOKAHEAD, ZBT_LOOKAHEAD, 0, 1),
    knob(kZBCardLimiter, ZBP_LIM_RELEASE, ZBT_RELEASE, 1, 1),
    meter(kZBCardLimiter, {10, 206, 74, 22}, kMeterReduction, 18, ZBT_GR, viz(&ZbcViz::limGrDb, 0)),
    pill(kZBCardLimiter, ZBP_LIM_AUTO, ZBT_AUTO, {90, 207, 48, 19}, ZBT_LIMITER_AUTO_TIP),
};
// clang-format on

} // namespace

ZBLayoutRows zbLayout() {
    // The count comes from the array itself, so a new row needs no other change here. kRows has
    // static storage, so the returned pointer stays valid for the whole run.
    return {kRows, sizeof kRows / sizeof kRows[0]};
}

const ZBLayoutRow& zbCardRow(int card) {
    for (const ZBLayoutRow& r : kRows)
        if (r.kind == ZBRowKind::Card && r.card == card) return r;
    return kRows[0]; // not reached for 0..kZBCardCount-1
}

// Unlike the pills in the table, this one has different texts for on and off. The result is a new
// row by value, and its rectangle is relative to the card.
ZBLayoutRow zbCardSwitch(const ZBLayoutRow& c) {
    ZBLayoutRow r =
        blank(ZBRowKind::Pill, c.card,
              {c.rect.w - kZBCardSwitch.right, kZBCardSwitch.y, kZBCardSwitch.w, kZBCardSwitch.h});
    r.param = c.param;
    r.text = ZBT_ON;
    r.offText = ZBT_OFF;
    return r;
}

RectF zbLocalRect(const ZBLayoutRow& r) {
    // Column 1, row 1 gives x 10 + 64 = 74 and y 38 + 84 = 122. The card test keeps the header's
    // compact knob out of the grid.
    if (r.kind == ZBRowKind::Knob && r.card >= 0) {
        const ZBKnobGrid& g = kZBKnobGrid;
        return {g.x + g.dx * float(r.col), g.y + g.dy * float(r.row), g.w, g.h};
    }
    return r.rect;
}

RectF zbEditorRect(const ZBLayoutRow& r) {
    const RectF local = zbLocalRect(r);
    // A card row carries its own index, so without the kind test its origin would be added to
    // itself.
    if (r.card < 0 || r.kind == ZBRowKind::Card) return local;
    const RectF& c = zbCardRow(r.card).rect;
    // The rider card starts at 14, 308, so its knob in column 1, row 1 lands at 88, 430. Rows made
    // by zbCardSwitch work the same way: that card's switch lands at 113, 317.
    return {c.x + local.x, c.y + local.y, local.w, local.h};
}
