// The editor's layout: one row per widget, in the order both editors create them. First the header
// (display, peak bars, preset box and the controls around them), then each card in chain order, its
// on-switch and the widgets inside it. Both editors build their widgets by walking the rows; how a
// widget looks and what it does stays with each editor, keyed by the row.
#pragma once

#include <cstddef>

#include "zb_rect.h"
#include "zb_text.h"
#include "zbc.h"

// The editor's fixed logical size.
constexpr int kZBEditorWidth = 1318;
constexpr int kZBEditorHeight = 556;

// Meter display modes.
enum MeterMode : int { kMeterReduction = 0, kMeterBipolar = 1, kMeterLevel = 2, kMeterUnipolar = 3 };

enum class ZBRowKind : unsigned char {
    Display,   // the spectrum and EQ-curve display
    Peaks,     // the input and output peak bars
    PresetBox, // the current preset's name; opens the preset menu
    Button,    // see ZBButtonRole
    Card,      // a stage's card; its on-switch comes with it (zbCardSwitch)
    Knob,
    Pill,     // an on/off switch: a parameter, or the host's bypass flag (param -1)
    Selector, // one value of an indexed parameter
    Meter,
    Readout,
};

enum class ZBButtonRole : unsigned char { None, Language, PresetPrevious, PresetNext, Save };

// The cards in chain order; a widget's card is one of these, -1 in the header.
enum ZBCardIndex : int {
    kZBCardRider,
    kZBCardBass,
    kZBCardSmartEq,
    kZBCardTransient,
    kZBCardBassComp,
    kZBCardSaturation,
    kZBCardLimiter,
    kZBCardCount
};

// What a meter shows: a field of the visualisation block, or else a parameter's value.
struct ZBMeterSource {
    float ZbcViz::*field = nullptr;
    int param = -1;
    float rest = 0.0f; // what the source gives once the editor that read it is gone
};

struct ZBLayoutRow {
    ZBRowKind kind = ZBRowKind::Knob;
    int card = -1;    // the card the row sits in (a card: its own index), -1 in the header
    RectF rect{};     // header: in the editor; card: x and width only; in a card: relative to it
    int param = -1;   // knob, pill, selector, a card's on-switch; -1 for none
    int text = -1;    // label row (pill and selector: on text; card: title), -1 for none
    int offText = -1; // pill and selector: off text row
    int tip = -1;     // tooltip row, -1 for none
    int col = 0;      // knob in a card: cell of the knob grid
    int row = 0;
    bool compact = false;                   // knob: the header's small form, in rect
    float selValue = 0.0f;                  // selector: the parameter's value it stands for
    const char* number = nullptr;           // card: its number
    ZBButtonRole role = ZBButtonRole::None; // button
    const char* glyph = nullptr;            // button without a text row: its fixed label
    int mode = kMeterUnipolar;              // meter: MeterMode
    float range = 1.0f;                     // meter
    ZBMeterSource source{};                 // meter
};

// Cards share their top and height.
constexpr float kZBCardY = 308.0f;
constexpr float kZBCardH = 234.0f;
// The knob grid inside a card: cells of w x h, the first at (x, y), dx and dy apart.
struct ZBKnobGrid {
    float x, y, w, h, dx, dy;
};
constexpr ZBKnobGrid kZBKnobGrid = {10.0f, 38.0f, 64.0f, 82.0f, 64.0f, 84.0f};
// A card's on-switch: right inset of its left edge, top, width and height inside the card.
struct ZBCardSwitchPlace {
    float right, y, w, h;
};
constexpr ZBCardSwitchPlace kZBCardSwitch = {49.0f, 9.0f, 40.0f, 20.0f};
// The language button sits right of the wordmark, never right of this.
constexpr float kZBLangButtonMaxX = 336.0f;

// The rows in creation order.
struct ZBLayoutRows {
    const ZBLayoutRow* first;
    size_t count;
    const ZBLayoutRow* begin() const { return first; }
    const ZBLayoutRow* end() const { return first + count; }
    const ZBLayoutRow& operator[](size_t i) const { return first[i]; }
    size_t size() const { return count; }
};
ZBLayoutRows zbLayout();

// The row of card `card` (0..kZBCardCount-1).
const ZBLayoutRow& zbCardRow(int card);
// A card's on-switch as a pill row of that card.
ZBLayoutRow zbCardSwitch(const ZBLayoutRow& card);
// A row's rectangle where its view sits: header rows and cards in the editor, the rest in their card.
RectF zbLocalRect(const ZBLayoutRow& r);
// A row's rectangle in the editor.
RectF zbEditorRect(const ZBLayoutRow& r);
