// The editor's model: the layout of cards and widgets (by hand and against the shared layout table), the
// value functions and the value texts.
// Runs natively (also under the sanitizers) and in the Windows build under Wine, where the same
// texts must come out of the Windows C runtime.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "editor_fakes.h"
#include "zb_layout.h"
#include "zb_text.h"
#include "zb_ui.h"
#include "zb_value_text.h"

using namespace zbtest;

namespace {

enum : unsigned { kCompact = 1, kSelector = 2, kAccent = 4, kLang = 8 };
// Has to be negative: a text of 0 or more is looked up as a text row. A row marked with this needs
// a literal, because the test builds a std::string from it.
constexpr int kLit = -1;

// What one widget is expected to be. The rows are initialised by position, so the field order is
// fixed by the table. Read the first row as: a knob at 1084, 14, sized 112 by 36, for parameter
// 44, labelled OUTPUT, compact, on no card, with no tooltip.
struct WidgetRow {
    WidgetKind kind;
    float x, y, w, h;
    int param;
    int text;    // label row (pill: onText row), or kLit
    int offText; // pill: offText row; else -1
    const char* literal;
    unsigned flags;
    int card;
    // Other kinds hold 3 and 1 here, but the test checks those against constants and reads this
    // field and range for meters only.
    int mode;    // meters
    float range; // meters
    float selValue;
    int tip; // tooltip row or -1
};

const WidgetKind K = WidgetKind::Knob, P = WidgetKind::Pill, M = WidgetKind::Meter, R = WidgetKind::Readout,
                 B = WidgetKind::Button;

// The whole layout, in creation order.
const WidgetRow kLayout[] = {
    {K, 1084, 14, 112, 36, 44, ZBT_OUTPUT, -1, nullptr, kCompact, -1, 3, 1, 0, -1},
    {P, 784, 67, 118, 19, 47, ZBT_OVERSAMPLING, ZBT_OVERSAMPLING, nullptr, 0, -1, 3, 1, 0, -1},
    {B, 330, 20, 34, 24, -1, kLit, -1, "lang", kLang, -1, 3, 1, 0, ZBT_LANGUAGE},
    {B, 376, 16, 28, 32, -1, kLit, -1, "\xE2\x80\xB9", 0, -1, 3, 1, 0, -1},
    {B, 602, 16, 28, 32, -1, kLit, -1, "\xE2\x80\xBA", 0, -1, 3, 1, 0, -1},
    {B, 636, 16, 84, 32, -1, ZBT_SAVE, -1, nullptr, kAccent, -1, 3, 1, 0, -1},
    {P, 1212, 18, 92, 26, -1, ZBT_BYPASS, ZBT_BYPASS, nullptr, 0, -1, 3, 1, 0, -1},
    // 1 rider
    {P, 113, 317, 40, 20, 0, ZBT_ON, ZBT_OFF, nullptr, 0, 0, 3, 1, 0, -1},
    {K, 24, 346, 64, 82, 1, ZBT_TARGET, -1, nullptr, 0, 0, 3, 1, 0, -1},
    {K, 88, 346, 64, 82, 2, ZBT_RANGE, -1, nullptr, 0, 0, 3, 1, 0, -1},
    {K, 24, 430, 64, 82, 45, ZBT_ATTACK, -1, nullptr, 0, 0, 3, 1, 0, -1},
    {K, 88, 430, 64, 82, 46, ZBT_RELEASE, -1, nullptr, 0, 0, 3, 1, 0, -1},
    {M, 24, 514, 128, 22, -1, ZBT_RIDER_GAIN, -1, nullptr, 0, 0, 1, 15, 0, -1},
    // 2 bass
    {P, 271, 317, 40, 20, 4, ZBT_ON, ZBT_OFF, nullptr, 0, 1, 3, 1, 0, -1},
    {K, 182, 346, 64, 82, 5, ZBT_FREQ, -1, nullptr, 0, 1, 3, 1, 0, -1},
    {K, 246, 346, 64, 82, 6, ZBT_AMOUNT, -1, nullptr, 0, 1, 3, 1, 0, -1},
    {K, 182, 430, 64, 82, 7, ZBT_CHARACTER, -1, nullptr, 0, 1, 3, 1, 0, -1},
    {K, 246, 430, 64, 82, 8, ZBT_ORIGINAL, -1, nullptr, 0, 1, 3, 1, 0, -1},
    {M, 182, 514, 128, 22, -1, ZBT_HARMONICS, -1, nullptr, 0, 1, 2, 60, 0, -1},
    // 3 smart EQ
    {P, 557, 317, 40, 20, 9, ZBT_ON, ZBT_OFF, nullptr, 0, 2, 3, 1, 0, -1},
    {K, 340, 346, 64, 82, 10, ZBT_RECOVER, -1, nullptr, 0, 2, 3, 1, 0, -1},
    {K, 404, 346, 64, 82, 11, ZBT_TAME, -1, nullptr, 0, 2, 3, 1, 0, -1},
    {K, 468, 346, 64, 82, 13, ZBT_BRIGHTEN, -1, nullptr, 0, 2, 3, 1, 0, -1},
    {K, 532, 346, 64, 82, 14, ZBT_BOOM, -1, nullptr, 0, 2, 3, 1, 0, -1},
    {K, 340, 430, 64, 82, 12, ZBT_BIAS, -1, nullptr, 0, 2, 3, 1, 0, -1},
    {K, 404, 430, 64, 82, 15, ZBT_MAX, -1, nullptr, 0, 2, 3, 1, 0, -1},
    {K, 468, 430, 64, 82, 16, ZBT_FROM, -1, nullptr, 0, 2, 3, 1, 0, -1},
    {K, 532, 430, 64, 82, 17, ZBT_TO, -1, nullptr, 0, 2, 3, 1, 0, -1},
    {M, 340, 514, 256, 22, -1, ZBT_EQ_ACTIVITY, -1, nullptr, 0, 2, 3, 6, 0, -1},
    // 4 transient
    {P, 715, 317, 40, 20, 18, ZBT_ON, ZBT_OFF, nullptr, 0, 3, 3, 1, 0, -1},
    {K, 626, 346, 64, 82, 19, ZBT_ATTACK, -1, nullptr, 0, 3, 3, 1, 0, -1},
    {K, 690, 346, 64, 82, 20, ZBT_SUSTAIN, -1, nullptr, 0, 3, 3, 1, 0, -1},
    {R, 626, 430, 128, 82, -1, ZBT_ATTACK_DECAY, -1, nullptr, 0, 3, 3, 1, 0, -1},
    {M, 626, 514, 128, 22, -1, ZBT_GAIN, -1, nullptr, 0, 3, 1, 12, 0, -1},
    // 5 bass comp
    {P, 937, 317, 40, 20, 21, ZBT_ON, ZBT_OFF, nullptr, 0, 4, 3, 1, 0, -1},
    {K, 784, 346, 64, 82, 22, ZBT_BELOW, -1, nullptr, 0, 4, 3, 1, 0, -1},
    {K, 848, 346, 64, 82, 23, ZBT_THRESHOLD, -1, nullptr, 0, 4, 3, 1, 0, -1},
    {K, 912, 346, 64, 82, 24, ZBT_RATIO, -1, nullptr, 0, 4, 3, 1, 0, -1},
    {K, 784, 430, 64, 82, 25, ZBT_ATTACK, -1, nullptr, 0, 4, 3, 1, 0, -1},
    {K, 848, 430, 64, 82, 26, ZBT_RELEASE, -1, nullptr, 0, 4, 3, 1, 0, -1},
    {K, 912, 430, 64, 82, 27, ZBT_MAKEUP, -1, nullptr, 0, 4, 3, 1, 0, -1},
    {M, 784, 514, 138, 22, -1, ZBT_BASS_GR, -1, nullptr, 0, 4, 0, 18, 0, -1},
    {P, 928, 515, 48, 19, 37, ZBT_AUTO, ZBT_AUTO, nullptr, 0, 4, 3, 1, 0, -1},
    // 6 saturation
    {P, 1095, 317, 40, 20, 38, ZBT_ON, ZBT_OFF, nullptr, 0, 5, 3, 1, 0, -1},
    {K, 1006, 346, 64, 82, 40, ZBT_DRIVE, -1, nullptr, 0, 5, 3, 1, 0, -1},
    {K, 1070, 346, 64, 82, 41, ZBT_MIX, -1, nullptr, 0, 5, 3, 1, 0, -1},
    {P, 1008, 438, 124, 24, 39, ZBT_TUBE, ZBT_TUBE, nullptr, kSelector, 5, 3, 1, 0, -1},
    {P, 1008, 470, 124, 24, 39, ZBT_TRANSISTOR, ZBT_TRANSISTOR, nullptr, kSelector, 5, 3, 1, 1, -1},
    {M, 1006, 514, 128, 22, -1, ZBT_HARMONICS, -1, nullptr, 0, 5, 3, 10, 0, -1},
    // 7 limiter
    {P, 1253, 317, 40, 20, 28, ZBT_ON, ZBT_OFF, nullptr, 0, 6, 3, 1, 0, -1},
    {K, 1164, 346, 64, 82, 29, ZBT_DRIVE, -1, nullptr, 0, 6, 3, 1, 0, -1},
    {K, 1228, 346, 64, 82, 30, ZBT_CEILING, -1, nullptr, 0, 6, 3, 1, 0, -1},
    {K, 1164, 430, 64, 82, 31, ZBT_LOOKAHEAD, -1, nullptr, 0, 6, 3, 1, 0, -1},
    {K, 1228, 430, 64, 82, 32, ZBT_RELEASE, -1, nullptr, 0, 6, 3, 1, 0, -1},
    {M, 1164, 514, 74, 22, -1, ZBT_GR, -1, nullptr, 0, 6, 0, 18, 0, -1},
    {P, 1244, 515, 48, 19, 43, ZBT_AUTO, ZBT_AUTO, nullptr, 0, 6, 3, 1, 0, ZBT_LIMITER_AUTO_TIP},
};

// Only what differs from card to card: the top edge of 308 and the height of 234 are shared and
// checked in the test itself.
struct CardRow {
    int title;
    const char* number;
    int onParam;
    float x, w;
};
// A row's place is the card index used in kLayout. Neighbours are 10 apart: the first card ends at
// 14 + 148 = 162 and the second starts at 172.
const CardRow kCards[] = {
    {ZBT_RIDER, "1", 0, 14, 148},       {ZBT_BASS, "2", 4, 172, 148},
    {ZBT_SMART_EQ, "3", 9, 330, 276},   {ZBT_TRANSIENT, "4", 18, 616, 148},
    {ZBT_BASS_COMP, "5", 21, 774, 212}, {ZBT_SATURATION, "6", 38, 996, 148},
    {ZBT_LIMITER, "7", 28, 1154, 148},
};

// The comparisons are strict, so rectangles that merely share an edge do not overlap. The layout
// needs this: the rider's TARGET knob spans 24 to 88 and RANGE starts at 88.
bool overlaps(const RectF& a, const RectF& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
bool inside(const RectF& in, const RectF& out) {
    return in.x >= out.x && in.y >= out.y && in.x + in.w <= out.x + out.w && in.y + in.h <= out.y + out.h;
}

// Builds editors without a window over a recording host. Each test holds its editor in a local
// variable, so the editor is destroyed before the fixture's host that it points to.
class EditorModel : public ::testing::Test {
  protected:
    // The language is a process-wide variable, so a test that leaves German behind would change
    // the texts the next one sees.
    void TearDown() override { setLanguage(ZB_LANG_EN); }
    // The language must be set first, since the constructor takes its texts from it. The setting
    // is shared: a second call also changes the number notation of an editor built earlier, though
    // not its labels.
    std::unique_ptr<ZBUi> make(int lang) {
        setLanguage(lang);
        return std::make_unique<ZBUi>(nullptr, &host, 1.0f, 0, 0);
    }
    RecordingHost host;
};

} // namespace

// Checks the built model against the tables above, whose numbers are independent literals, so a
// slip in the shared layout table cannot hide by appearing on both sides.
TEST_F(EditorModel, LayoutInEveryLanguage) {
    for (int lang = 0; lang < ZB_LANG_COUNT; ++lang) {
        SCOPED_TRACE(lang);
        auto ui = make(lang);
        EXPECT_EQ(ui->builtLang, lang);
        EXPECT_EQ(ui->hwnd, nullptr); // no parent, no window
        // Has no guard for -1, so optional rows are tested before the call; a pill row must name
        // both of its texts.
        auto T = [lang](int row) { return std::string(zbTextIn(row, lang)); };

        // ASSERT leaves the whole test, remaining languages included: the loop below indexes a
        // fixed number of cards and would read past the end of a shorter list.
        ASSERT_EQ(ui->cards.size(), 7u);
        for (size_t i = 0; i < 7; ++i) {
            const Card& c = ui->cards[i];
            const CardRow& r = kCards[i];
            EXPECT_EQ(c.title, T(r.title)) << i;
            EXPECT_EQ(c.number, r.number) << i;
            EXPECT_EQ(c.onParam, r.onParam) << i;
            EXPECT_EQ(c.rect.x, r.x);
            EXPECT_EQ(c.rect.y, 308.0f);
            EXPECT_EQ(c.rect.w, r.w);
            EXPECT_EQ(c.rect.h, 234.0f);
        }

        // 7 in the header and 49 on the cards. The same total comes from the kinds counted below:
        // 31 + 13 + 7 + 1 + 4.
        ASSERT_EQ(ui->widgets.size(), 56u);
        int kinds[5] = {};
        for (size_t i = 0; i < 56; ++i) {
            SCOPED_TRACE(i);
            const Widget& w = ui->widgets[i];
            const WidgetRow& r = kLayout[i];
            ++kinds[int(w.kind)];
            EXPECT_EQ(w.kind, r.kind);
            EXPECT_EQ(w.rect.x, r.x);
            EXPECT_EQ(w.rect.y, r.y);
            EXPECT_EQ(w.rect.w, r.w);
            EXPECT_EQ(w.rect.h, r.h);
            EXPECT_EQ(w.param, r.param);
            EXPECT_EQ(w.card, r.card);
            EXPECT_EQ(w.compact, (r.flags & kCompact) != 0);
            EXPECT_EQ(w.selector, (r.flags & kSelector) != 0);
            EXPECT_EQ(w.accent, (r.flags & kAccent) != 0);
            EXPECT_EQ(w.langButton, (r.flags & kLang) != 0);
            EXPECT_EQ(w.selValue, r.selValue);
            EXPECT_EQ(w.toolTip, r.tip >= 0 ? T(r.tip) : std::string());
            std::string text = r.text >= 0 ? T(r.text) : std::string(r.literal);
            // The literal "lang" in the table is only a filler that keeps the string construction
            // valid; the expected label is the code of the language being built.
            if (r.flags & kLang) text = kZBLangCode[lang];
            // A pill carries its texts in onText and offText and leaves label empty; the other
            // kinds do the reverse. A pill that reads the same in both states, such as AUTO, names
            // one row twice.
            if (w.kind == WidgetKind::Pill) {
                EXPECT_EQ(w.onText, text);
                EXPECT_EQ(w.offText, T(r.offText));
                EXPECT_TRUE(w.label.empty());
            } else {
                EXPECT_EQ(w.label, text);
                EXPECT_TRUE(w.onText.empty() && w.offText.empty());
            }
            if (w.kind == WidgetKind::Meter) {
                EXPECT_EQ(w.mode, r.mode);
                EXPECT_EQ(w.range, r.range);
                EXPECT_TRUE(bool(w.source));
                EXPECT_TRUE(bool(w.meterText));
            } else {
                EXPECT_EQ(w.mode, 3);
                EXPECT_EQ(w.range, 1.0f);
                EXPECT_FALSE(bool(w.source));
            }
            EXPECT_EQ(bool(w.text), w.kind == WidgetKind::Readout);
            EXPECT_EQ(bool(w.color), w.kind == WidgetKind::Readout);
            EXPECT_FALSE(w.dimmed || w.tracking || w.down);

            // Geometry: inside its card, clear of the preset box, the peak bars and every other widget.
            if (w.card >= 0) {
                EXPECT_TRUE(inside(w.rect, ui->cards[size_t(w.card)].rect));
            }
            EXPECT_FALSE(overlaps(w.rect, ui->presetRect));
            EXPECT_FALSE(overlaps(w.rect, ui->ioRect));
            // Starting at i + 1 compares each pair once and no widget with itself.
            for (size_t j = i + 1; j < 56; ++j)
                EXPECT_FALSE(overlaps(w.rect, ui->widgets[j].rect)) << "with " << j;
        }
        EXPECT_EQ(kinds[int(WidgetKind::Knob)], 31);
        EXPECT_EQ(kinds[int(WidgetKind::Pill)], 13);
        EXPECT_EQ(kinds[int(WidgetKind::Meter)], 7);
        EXPECT_EQ(kinds[int(WidgetKind::Readout)], 1);
        EXPECT_EQ(kinds[int(WidgetKind::Button)], 4);

        EXPECT_EQ(ui->displayRect.x, 14.0f);
        EXPECT_EQ(ui->displayRect.y, 60.0f);
        EXPECT_EQ(ui->displayRect.w, 1290.0f);
        EXPECT_EQ(ui->displayRect.h, 236.0f);
        EXPECT_EQ(ui->ioRect.x, 736.0f);
        EXPECT_EQ(ui->ioRect.w, 336.0f);
        EXPECT_EQ(ui->presetRect.x, 408.0f);
        EXPECT_EQ(ui->presetRect.h, 32.0f);
        // The areas stay apart and inside the editor.
        EXPECT_FALSE(overlaps(ui->presetRect, ui->ioRect));
        for (const RectF& a : {ui->displayRect, ui->ioRect, ui->presetRect})
            EXPECT_TRUE(inside(a, RectF{0, 0, float(kZBEditorWidth), float(kZBEditorHeight)}));
        for (const Card& c : ui->cards)
            EXPECT_FALSE(overlaps(c.rect, ui->displayRect));
    }
}

// What the model built, row by row of the shared layout table, in every language: the areas, each card
// and its on-switch, every widget's kind, rectangle, parameter, card, texts and what else its row says,
// and the meters' sources.
TEST_F(EditorModel, WidgetsFollowTheLayoutTableRowByRow) {
    for (int lang = 0; lang < ZB_LANG_COUNT; ++lang) {
        SCOPED_TRACE(lang);
        auto ui = make(lang);
        // Gives an empty string for a negative row, so a row without a tooltip is compared like
        // the rest and expects an empty one.
        auto T = [lang](int row) { return row >= 0 ? std::string(zbTextIn(row, lang)) : std::string(); };
        auto sameRect = [](const RectF& a, const RectF& b) {
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.y, b.y);
            EXPECT_EQ(a.w, b.w);
            EXPECT_EQ(a.h, b.h);
        };
        // Positions in the model, moved forward as the table is read: an area moves neither, a
        // card moves both because its switch is a widget, any other row moves next. The table's
        // order is therefore checked along with its contents.
        size_t next = 0, card = 0;
        // Takes the next widget of the model and checks what every kind has in common. It returns
        // a reference, and ASSERT works only in functions returning void, so the bounds check is
        // an EXPECT; the clamp then gives a surplus row the last widget instead of reading past
        // the end.
        auto widgetFor = [&](const ZBLayoutRow& r, WidgetKind kind) -> const Widget& {
            EXPECT_LT(next, ui->widgets.size());
            const Widget& w = ui->widgets[std::min(next++, ui->widgets.size() - 1)];
            EXPECT_EQ(w.kind, kind);
            sameRect(w.rect, zbEditorRect(r));
            EXPECT_EQ(w.param, r.param);
            EXPECT_EQ(w.card, r.card);
            EXPECT_EQ(w.toolTip, T(r.tip));
            EXPECT_EQ(w.compact, r.compact);
            EXPECT_EQ(w.selector, r.kind == ZBRowKind::Selector);
            EXPECT_EQ(w.selValue, r.selValue);
            EXPECT_EQ(w.accent, r.role == ZBButtonRole::Save);
            EXPECT_EQ(w.langButton, r.role == ZBButtonRole::Language);
            EXPECT_EQ(bool(w.action), kind == WidgetKind::Button);
            return w;
        };
        auto pill = [&](const ZBLayoutRow& r) {
            const Widget& w = widgetFor(r, WidgetKind::Pill);
            EXPECT_EQ(w.onText, T(r.text));
            EXPECT_EQ(w.offText, T(r.offText));
            EXPECT_TRUE(w.label.empty());
        };
        int meter = 0;
        for (const ZBLayoutRow& r : zbLayout()) {
            // The difference is the row's index. It relies on zbLayout() giving the same storage
            // at each call.
            SCOPED_TRACE(&r - zbLayout().begin());
            switch (r.kind) {
            case ZBRowKind::Display:
                sameRect(ui->displayRect, r.rect);
                break;
            case ZBRowKind::Peaks:
                sameRect(ui->ioRect, r.rect);
                break;
            case ZBRowKind::PresetBox:
                sameRect(ui->presetRect, r.rect);
                break;
            case ZBRowKind::Card: {
                ASSERT_LT(card, ui->cards.size());
                // The card numbers must run in table order, because widgets use them as indexes
                // into the list of cards.
                EXPECT_EQ(int(card), r.card);
                const Card& c = ui->cards[card++];
                sameRect(c.rect, zbEditorRect(r));
                EXPECT_EQ(c.title, T(r.text));
                EXPECT_EQ(c.number, r.number);
                EXPECT_EQ(c.onParam, r.param);
                // A card's on-switch has no row of its own: zbCardSwitch() derives one from the
                // card's row, and the pill must be the next widget in the model.
                pill(zbCardSwitch(r));
                break;
            }
            case ZBRowKind::Knob:
                EXPECT_EQ(widgetFor(r, WidgetKind::Knob).label, T(r.text));
                break;
            case ZBRowKind::Pill:
            case ZBRowKind::Selector:
                pill(r);
                break;
            case ZBRowKind::Readout:
                EXPECT_EQ(widgetFor(r, WidgetKind::Readout).label, T(r.text));
                break;
            case ZBRowKind::Button: {
                const Widget& w = widgetFor(r, WidgetKind::Button);
                // A glyph, where the row has one, is used in every language; only the remaining
                // buttons take a translated text.
                const std::string label = r.role == ZBButtonRole::Language ? kZBLangCode[lang]
                                          : r.glyph                       ? std::string(r.glyph)
                                                                          : T(r.text);
                EXPECT_EQ(w.label, label);
                break;
            }
            case ZBRowKind::Meter: {
                const Widget& w = widgetFor(r, WidgetKind::Meter);
                EXPECT_EQ(w.label, T(r.text));
                EXPECT_EQ(w.mode, r.mode);
                EXPECT_EQ(w.range, r.range);
                // The source reads the row's field of the block, or its parameter.
                const float mark = 100.0f + float(meter++);
                // The field is a pointer to a member of the block, and a null one means that the
                // meter shows a parameter. The marks run from 100 to 106, each written just before
                // it is read, so a source bound to the wrong place returns an older value and
                // fails.
                if (r.source.field)
                    ui->viz.*(r.source.field) = mark;
                else
                    ui->val[r.source.param] = mark;
                ASSERT_TRUE(bool(w.source));
                EXPECT_EQ(w.source(), mark);
                break;
            }
            }
        }
        // Catches what the table does not mention: a widget or card left over in the model has no
        // row to fail in.
        EXPECT_EQ(next, ui->widgets.size());
        EXPECT_EQ(card, ui->cards.size());
        EXPECT_EQ(meter, 7);
    }
}

TEST_F(EditorModel, ChineseBuildKeepsNumbersAndArrows) {
    auto ui = make(ZB_LANG_ZH);
    EXPECT_EQ(ui->widgets[2].label, "\xE4\xB8\xAD\xE6\x96\x87"); // 中文
    EXPECT_EQ(ui->widgets[3].label, "\xE2\x80\xB9");
    EXPECT_EQ(ui->widgets[4].label, "\xE2\x80\xBA");
    EXPECT_EQ(ui->widgets[5].label, zbTextIn(ZBT_SAVE, ZB_LANG_ZH));
    EXPECT_NE(ui->widgets[5].label, zbTextIn(ZBT_SAVE, ZB_LANG_EN));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(ui->cards[size_t(i)].number, std::string(1, char('1' + i)));
    // The first is the OUTPUT knob, the last the limiter's AUTO pill with its tooltip.
    EXPECT_EQ(ui->widgets.front().param, ZBP_OUTPUT);
    EXPECT_EQ(ui->widgets.back().toolTip, zbTextIn(ZBT_LIMITER_AUTO_TIP, ZB_LANG_ZH));

    auto en = make(ZB_LANG_EN);
    const char* second[] = {"BIAS", "MAX \xC2\xB1", "FROM", "TO"};
    const char* first[] = {"RECOVER", "TAME", "BRIGHTEN", "BOOM"};
    // The smart EQ's knobs begin at 20: 7 header widgets, 6 of the rider, 6 of the bass and the
    // card's own switch come before them. The upper four are followed by the lower four.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(en->widgets[size_t(20 + i)].label, first[i]);
        EXPECT_EQ(en->widgets[size_t(24 + i)].label, second[i]);
    }
    EXPECT_EQ(en->widgets[2].label, "EN");
}

TEST_F(EditorModel, ValueFunctions) {
    auto ui = make(ZB_LANG_EN);
    // Bass frequency, 40 to 150 Hz logarithmic: the middle is the geometric mean.
    EXPECT_NEAR(ui->valueForNorm(0.5f, ZBP_BASS_FREQ), 77.46f, 0.005f);
    // 40 * 150 = 6000, whose root is about 77.46; halfway in the knob's travel is thus a factor of
    // about 1.94 from either end.
    EXPECT_NEAR(ui->normOf(std::sqrt(40.0f * 150.0f), ZBP_BASS_FREQ), 0.5f, 1e-6f);
    EXPECT_NEAR(ui->normOf(80.0f, ZBP_BASS_FREQ), std::log(2.0f) / std::log(3.75f), 1e-6f);
    // Inverse on every parameter, logarithmic or not; not clamped outside the range.
    int logCount = 0;
    for (int id = 0; id < ZBP_COUNT; ++id) {
        const ZBParamInfo& p = ui->info[id];
        if (p.isLog && p.min > 0.0f) ++logCount;
        // An empty range cannot be inverted, as every value in it gives position 0.
        if (p.min >= p.max) continue;
        // 1.2 lies beyond the end of the range: the round trip succeeds only if neither function
        // clamps.
        for (float n : {0.0f, 0.1f, 0.5f, 0.77f, 1.0f, 1.2f})
            EXPECT_NEAR(ui->normOf(ui->valueForNorm(n, id), id), n, 2e-5f) << id << " " << n;
        EXPECT_NEAR(ui->valueForNorm(0.0f, id), p.min, std::fabs(p.min) * 1e-6f + 1e-6f) << id;
        EXPECT_NEAR(ui->valueForNorm(1.0f, id), p.max, std::fabs(p.max) * 1e-6f) << id;
    }
    EXPECT_EQ(logCount, 9);
    EXPECT_NEAR(ui->normOf(-30.0f, ZBP_BCOMP_THRESHOLD), 0.25f, 1e-6f);
    EXPECT_LT(ui->normOf(-50.0f, ZBP_BCOMP_THRESHOLD), 0.0f);

    // An empty range gives 0 at any value; a log flag with min 0 is linear.
    ui->info[ZBP_OUTPUT] = {3.0f, 3.0f, 3.0f, false, 13};
    // max - min is 0 here, so a plain division would give NaN for 3 and an infinity for -7.
    EXPECT_EQ(ui->normOf(3.0f, ZBP_OUTPUT), 0.0f);
    EXPECT_EQ(ui->normOf(-7.0f, ZBP_OUTPUT), 0.0f);
    // Only this editor's cached record is replaced. A logarithm from 0 is impossible, so the scale
    // is linear in spite of the flag: 2.5 / 10 = 0.25.
    ui->info[ZBP_OUTPUT] = {0.0f, 10.0f, 0.0f, true, 13};
    EXPECT_FLOAT_EQ(ui->normOf(2.5f, ZBP_OUTPUT), 0.25f);
    EXPECT_FLOAT_EQ(ui->valueForNorm(0.25f, ZBP_OUTPUT), 2.5f);

    // The table's records reach the cache.
    EXPECT_EQ(ui->info[ZBP_EQ_BIAS].min, -100.0f);
    EXPECT_EQ(ui->info[ZBP_EQ_BIAS].unit, uint32_t(ZBU_GENERIC));
    EXPECT_EQ(ui->info[ZBP_SAT_TYPE].unit, uint32_t(ZBU_INDEXED));
    EXPECT_EQ(ui->info[ZBP_RIDER_RELEASE].def, 4.0f);
}

TEST_F(EditorModel, IsOnForPillsAndReadoutColour) {
    auto ui = make(ZB_LANG_EN);
    // The indexes are positions in kLayout, so inserting a widget before them shifts them; the
    // ASSERT on param catches this for the bypass pill.
    const Widget& bypassPill = ui->widgets[6];
    const Widget& tube = ui->widgets[46];
    const Widget& transistor = ui->widgets[47];
    const Widget& eqOn = ui->widgets[19];
    ASSERT_EQ(bypassPill.param, -1);
    // The bypass pill follows the host flag only, whatever the values say.
    for (float v : {0.0f, 1.0f}) {
        // With all values at 0 and then at 1, a pill that took its state from any of them would
        // fail one of the two checks.
        for (int i = 0; i < ZBP_COUNT; ++i)
            ui->val[i] = v;
        ui->bypass = false;
        EXPECT_FALSE(ui->isOn(bypassPill));
        ui->bypass = true;
        EXPECT_TRUE(ui->isOn(bypassPill));
    }
    // Exactly one type pill is on for 0 and for 1; within 0.5 of its value.
    struct {
        // 0.5 is equally far from both pills and lights neither, so the distance must be below
        // 0.5, not equal to it. 1.6 is 0.6 away from the transistor pill's 1 and lights neither as
        // well.
        float v;
        bool tube, transistor;
    } types[] = {{0.0f, true, false},  {1.0f, false, true},  {0.49f, true, false},
                 {0.5f, false, false}, {0.51f, false, true}, {1.6f, false, false}};
    for (const auto& t : types) {
        ui->val[ZBP_SAT_TYPE] = t.v;
        EXPECT_EQ(ui->isOn(tube), t.tube) << t.v;
        EXPECT_EQ(ui->isOn(transistor), t.transistor) << t.v;
    }
    // An on/off pill is on from 0.5 itself, unlike a selector pill, for which a distance of 0.5 is
    // too far.
    ui->val[ZBP_EQ_ON] = 0.5f;
    EXPECT_TRUE(ui->isOn(eqOn));
    ui->val[ZBP_EQ_ON] = 0.49f;
    EXPECT_FALSE(ui->isOn(eqOn));

    // Transient readout: lime from +0.5, neutral within 0.5, orange from -0.5 and for NaN.
    const Widget& readout = ui->widgets[32];
    ASSERT_EQ(readout.kind, WidgetKind::Readout);
    struct {
        // The colour goes by the exact level and the text by the rounded one: 0.49 and 0.5 both
        // print +0.5 dB, but only 0.5 is lime.
        float db;
        int r, g, b;
        const char* text;
    } colours[] = {{0.5f, 200, 245, 66, "+0.5 dB"},  {0.49f, 242, 243, 245, "+0.5 dB"},
                   {0.0f, 242, 243, 245, "0.0 dB"},  {-0.49f, 242, 243, 245, "-0.5 dB"},
                   {-0.5f, 255, 138, 51, "-0.5 dB"}, {6.0f, 200, 245, 66, "+6.0 dB"},
                   {NAN, 255, 138, 51, nullptr}};
    for (const auto& c : colours) {
        ui->viz.trGainDb = c.db;
        const Col col = readout.color();
        EXPECT_NEAR(col.r * 255.0f, float(c.r), 1e-3f) << c.db;
        EXPECT_NEAR(col.g * 255.0f, float(c.g), 1e-3f) << c.db;
        EXPECT_NEAR(col.b * 255.0f, float(c.b), 1e-3f) << c.db;
        EXPECT_EQ(col.a, 1.0f);
        // The NaN row has no expected text; only its colour is checked.
        if (c.text) {
            EXPECT_EQ(readout.text(), c.text) << c.db;
        }
    }
}

TEST_F(EditorModel, ReadsTheHostAndFeedsTheMeters) {
    host.values[ZBP_OUTPUT] = -7.5f;
    host.values[ZBP_METER_EQ] = 2.25f;
    host.values[ZBP_METER_SAT] = 12.34f;
    host.bypass = true;
    host.vizValid = true;
    host.block.riderDb = 3.0f;
    host.block.bcGrDb = -4.0f;
    host.block.bassHarmDb = -60.0f;
    for (int b = 0; b < ZBC_VIZ_BANDS; ++b)
        host.block.bandDb[b] = -20.0f;
    auto ui = make(ZB_LANG_DE);
    // One call for each of the 48 parameters in the constructor's single read; the last line of
    // this test counts three such reads, the one with a refused block included.
    EXPECT_EQ(host.getParamCalls, 48);
    EXPECT_EQ(ui->val[ZBP_OUTPUT], -7.5f);
    EXPECT_EQ(ui->savedVals[ZBP_OUTPUT], -7.5f);
    EXPECT_TRUE(ui->bypass);
    EXPECT_TRUE(ui->haveViz);
    // This is the initial value in editor_fakes.cpp. The fixture does not restore it, so a test in
    // the same program that sets or saves another name must put it back.
    EXPECT_EQ(ui->currentName, "Quorvane Basic");
    // The display rises by 60 % of the gap: -120 towards -20.
    EXPECT_FLOAT_EQ(ui->spec[0], -60.0f);

    // Each meter took its source's value at creation; texts by mode, German decimals.
    struct {
        // Position of the meter in kLayout. Among the texts, 2.25 is an exact half and prints as
        // 2,2 by rounding to even. The saturation meter prints % although its mode is 3, so it has
        // a text function of its own.
        size_t index;
        float value;
        const char* text;
    } meters[] = {{12, 3.0f, "+3,0 dB"},  {18, -60.0f, "\xE2\x80\x93\xE2\x88\x9E"},
                  {28, 2.25f, "+2,2 dB"}, {33, 0.0f, "0,0 dB"},
                  {41, -4.0f, "-4,0 dB"}, {48, 12.34f, "12,3 %"},
                  {54, 0.0f, "0,0 dB"}};
    for (const auto& m : meters) {
        const Widget& w = ui->widgets[m.index];
        ASSERT_EQ(w.kind, WidgetKind::Meter) << m.index;
        EXPECT_EQ(w.value, m.value) << m.index;
        EXPECT_EQ(w.meterText(w.value), m.text) << m.index;
    }
    // Sources read the editor's copies, never the host.
    const long calls = host.getParamCalls;
    ui->val[ZBP_METER_SAT] = 1.0f;
    ui->viz.limGrDb = -3.0f;
    EXPECT_EQ(ui->widgets[48].source(), 1.0f);
    EXPECT_EQ(ui->widgets[54].source(), -3.0f);
    EXPECT_EQ(host.getParamCalls, calls);

    // A refused block changes nothing; an accepted one falls by at most 1.2 dB per read.
    host.vizValid = false;
    // Changed while the host refuses the block, so a 9 in the editor would mean that refused data
    // got through.
    host.block.riderDb = 9.0f;
    ui->readState();
    EXPECT_EQ(ui->viz.riderDb, 3.0f);
    EXPECT_FLOAT_EQ(ui->spec[0], -60.0f);
    host.vizValid = true;
    for (int b = 0; b < ZBC_VIZ_BANDS; ++b)
        host.block.bandDb[b] = -100.0f;
    // A rise among falling bands: 60 % of the 0.5 from -60 to -59.5 is 0.3, which gives -59.7.
    host.block.bandDb[1] = -59.5f;
    // Not a number must not reach the display; the band falls by the usual 1.2 dB.
    host.block.bandDb[2] = NAN;
    ui->readState();
    EXPECT_FLOAT_EQ(ui->spec[0], -61.2f);
    EXPECT_FLOAT_EQ(ui->spec[1], -59.7f);
    EXPECT_FLOAT_EQ(ui->spec[2], -61.2f);
    EXPECT_EQ(ui->viz.riderDb, 9.0f);
    EXPECT_EQ(host.getParamCalls, 3 * 48);
}

TEST_F(EditorModel, WithoutABlockTheMetersRest) {
    auto ui = make(ZB_LANG_EN);
    EXPECT_FALSE(ui->haveViz);
    // Levels rest at -120 and gain changes at 0. A harmonics level of 0 would print as 0.0 instead
    // of the sign for silence checked at the end.
    EXPECT_EQ(ui->viz.bassHarmDb, -120.0f);
    EXPECT_EQ(ui->viz.outPk[1], -120.0f);
    EXPECT_EQ(ui->viz.riderDb, 0.0f);
    EXPECT_EQ(ui->spec[63], -120.0f);
    EXPECT_EQ(ui->lvl[3], -120.0f);
    EXPECT_EQ(ui->hold[0], -120.0f);
    EXPECT_EQ(ui->widgets[18].meterText(ui->widgets[18].value), "\xE2\x80\x93\xE2\x88\x9E");
}

TEST(EditorSizes, ScaledSizeRoundsHalvesAwayFromZero) {
    struct {
        // 1318 * 1.25 = 1647.5 and 1318 * 1.75 = 2306.5 are exact in binary. The second tells the
        // rules apart: rounding to even would give 2306 instead of 2307.
        float scale;
        int w, h;
    } rows[] = {
        {1.0f, 1318, 556}, {1.25f, 1648, 695}, {1.5f, 1977, 834}, {1.75f, 2307, 973}, {2.0f, 2636, 1112}};
    for (const auto& r : rows) {
        EXPECT_EQ(zbScaledSize(kZBEditorWidth, r.scale), r.w) << r.scale;
        EXPECT_EQ(zbScaledSize(kZBEditorHeight, r.scale), r.h) << r.scale;
    }
}

// The calls run one after another on the same editor, and each of the first five must leave the
// scale at 1. The values 1.0009 and 0.9991 are about 0.0009 away from it, which is too little to
// count as a change.
TEST_F(EditorModel, ScaleChangesOnlyForRealChanges) {
    auto ui = make(ZB_LANG_EN);
    for (float s : {0.0f, -1.0f, 1.0009f, 0.9991f, NAN})
        ui->setScale(s);
    EXPECT_EQ(ui->scale, 1.0f);
    ui->setScale(1.5f);
    EXPECT_EQ(ui->scale, 1.5f);
}

// ---------------------------------------------------------------------------------------------------
// Value texts

namespace {

// A value with its text in both notations. The parameter selects the form: ZBP_BASS_AMOUNT prints
// a percentage without a plus, ZBP_TRANS_ATTACK one with it.
struct TextCase {
    int id;
    float value;
    const char* en;
    const char* de; // nullptr: the English text with "," for "."
};

const TextCase kTexts[] = {
    {ZBP_EQ_HIGH_LIMIT, 16000.0f, "16.0 kHz", "16,0 kHz"},
    {ZBP_EQ_HIGH_LIMIT, 2000.0f, "2.0 kHz", "2,0 kHz"},
    {ZBP_BASS_FREQ, 999.6f, "1000 Hz", "1000 Hz"}, // the kHz form starts at 1000 itself
    {ZBP_BASS_FREQ, 122.0f, "122 Hz", "122 Hz"},
    {ZBP_BASS_FREQ, 77.5f, "78 Hz", "78 Hz"}, // exact half: to even
    {ZBP_BASS_FREQ, 76.5f, "76 Hz", "76 Hz"},
    {ZBP_LIM_CEILING, -3.0f, "-3.0 dB", "-3,0 dB"},
    {ZBP_BASS_ORIGINAL, 0.04f, "0.0 dB", "0,0 dB"},
    {ZBP_BASS_ORIGINAL, -0.04f, "0.0 dB", "0,0 dB"},
    {ZBP_BASS_ORIGINAL, 0.05f, "+0.1 dB", "+0,1 dB"}, // 0.05f lies just above 0.05
    {ZBP_BASS_ORIGINAL, 6.0f, "+6.0 dB", "+6,0 dB"},
    {ZBP_EQ_BRIGHTEN, 0.25f, "+0.2 dB", "+0,2 dB"}, // exact half: to even
    {ZBP_TRANS_ATTACK, 15.0f, "+15 %", "+15 %"},
    {ZBP_TRANS_ATTACK, 0.4f, "0 %", "0 %"},
    {ZBP_TRANS_ATTACK, -0.4f, "0 %", "0 %"},
    {ZBP_TRANS_ATTACK, 2.5f, "+2 %", "+2 %"},
    {ZBP_TRANS_ATTACK, 3.5f, "+4 %", "+4 %"},
    {ZBP_TRANS_ATTACK, -2.5f, "-2 %", "-2 %"},
    {ZBP_TRANS_SUSTAIN, -100.0f, "-100 %", "-100 %"},
    {ZBP_BASS_AMOUNT, 35.0f, "35 %", "35 %"},
    {ZBP_BASS_AMOUNT, 0.4f, "0 %", "0 %"},
    {ZBP_BASS_AMOUNT, 0.5f, "0 %", "0 %"},
    {ZBP_RIDER_ATTACK, 0.8f, "0.80 s", "0,80 s"},
    {ZBP_RIDER_ATTACK, 0.125f, "0.12 s", "0,12 s"},
    {ZBP_RIDER_ATTACK, 2.0f, "2.0 s", "2,0 s"},
    {ZBP_RIDER_RELEASE, 1.0f, "1.0 s", "1,0 s"},
    {ZBP_RIDER_RELEASE, 0.999f, "1.00 s", "1,00 s"},
    {ZBP_LIM_LOOKAHEAD, 5.5f, "5.5 ms", "5,5 ms"},
    {ZBP_LIM_LOOKAHEAD, 2.25f, "2.2 ms", "2,2 ms"},
    {ZBP_LIM_LOOKAHEAD, 0.1f, "0.1 ms", "0,1 ms"},
    {ZBP_BCOMP_RELEASE, 150.0f, "150 ms", "150 ms"},
    {ZBP_BCOMP_RELEASE, 10.0f, "10 ms", "10 ms"},
    {ZBP_BCOMP_RATIO, 4.0f, "4.0 : 1", "4,0 : 1"},
    {ZBP_BCOMP_RATIO, 20.0f, "20.0 : 1", "20,0 : 1"},
    {ZBP_RIDER_TARGET, -16.0f, "-16 LUFS", "-16 LUFS"},
    {ZBP_RIDER_TARGET, -6.5f, "-6 LUFS", "-6 LUFS"},
    {ZBP_EQ_BIAS, 0.3f, "0", "0"},
    {ZBP_EQ_BIAS, 35.0f, "+35", "+35"},
    {ZBP_EQ_BIAS, -20.0f, "-20", "-20"},
    {ZBP_EQ_BIAS, 0.5f, "+0", "+0"},
    {ZBP_SAT_TYPE, 1.0f, "+1", "+1"},
    {ZBP_BASS_ON, 0.0f, "0", "0"},
};

} // namespace

TEST_F(EditorModel, ValueTextsInEnglishAndGerman) {
    auto ui = make(ZB_LANG_EN);
    for (const TextCase& c : kTexts) {
        setLanguage(ZB_LANG_EN);
        EXPECT_EQ(ui->format(c.id, c.value), c.en) << c.id << " " << c.value;
        setLanguage(ZB_LANG_DE);
        EXPECT_EQ(ui->format(c.id, c.value), c.de) << c.id << " " << c.value;
    }
}

TEST_F(EditorModel, ValueTextsInSpanishAndChinese) {
    auto ui = make(ZB_LANG_ES);
    // The language is asked at every call, whatever the widgets were built in.
    const struct {
        int lang;
        const char* hz;
        const char* db;
        const char* s;
    } rows[] = {{ZB_LANG_ES, "16,0 kHz", "-3,0 dB", "0,80 s"}, {ZB_LANG_ZH, "16.0 kHz", "-3.0 dB", "0.80 s"}};
    for (const auto& r : rows) {
        setLanguage(r.lang);
        EXPECT_EQ(ui->format(ZBP_EQ_HIGH_LIMIT, 16000.0f), r.hz);
        EXPECT_EQ(ui->format(ZBP_LIM_CEILING, -3.0f), r.db);
        EXPECT_EQ(ui->format(ZBP_RIDER_ATTACK, 0.8f), r.s);
        EXPECT_EQ(ui->format(ZBP_TRANS_ATTACK, 2.5f), "+2 %");
    }
    // setLanguage() stores any number, unlike zbLangSet(), which would ignore 7.
    setLanguage(7); // out of range: English notation
    EXPECT_EQ(ui->format(ZBP_EQ_HIGH_LIMIT, 16000.0f), "16.0 kHz");
}

TEST_F(EditorModel, DecibelAndMeterTexts) {
    struct {
        // Mode 2 has no unit and stops printing numbers just below -59: -59.01 already gives the
        // sign for silence, -59 is still a number. Modes 1 and 3 add a plus, and mode 1 drops the
        // minus when the value rounds to zero.
        int mode;
        float v;
        const char* en;
        const char* de;
    } rows[] = {
        {2, -60.0f, "\xE2\x80\x93\xE2\x88\x9E", "\xE2\x80\x93\xE2\x88\x9E"},
        {2, -59.01f, "\xE2\x80\x93\xE2\x88\x9E", "\xE2\x80\x93\xE2\x88\x9E"},
        {2, -59.0f, "-59.0", "-59,0"},
        {2, -0.04f, "-0.0", "-0,0"}, // level meters print the sign as it comes
        {2, 0.0f, "0.0", "0,0"},
        {0, -2.5f, "-2.5 dB", "-2,5 dB"},
        {0, 0.0f, "0.0 dB", "0,0 dB"},
        {1, -0.04f, "0.0 dB", "0,0 dB"},
        {1, 3.0f, "+3.0 dB", "+3,0 dB"},
        {3, 0.05f, "+0.1 dB", "+0,1 dB"},
        {3, 0.125f, "+0.1 dB", "+0,1 dB"},
        {1, -15.0f, "-15.0 dB", "-15,0 dB"},
    };
    for (const auto& r : rows) {
        setLanguage(ZB_LANG_EN);
        EXPECT_EQ(meterDefaultText(r.mode, r.v), r.en) << r.mode << " " << r.v;
        setLanguage(ZB_LANG_DE);
        EXPECT_EQ(meterDefaultText(r.mode, r.v), r.de) << r.mode << " " << r.v;
    }
    setLanguage(ZB_LANG_EN);
    EXPECT_EQ(dbText(-0.04f), "0.0 dB");
    EXPECT_EQ(dbText(3.0f), "+3.0 dB");
    setLanguage(ZB_LANG_ES);
    EXPECT_EQ(dbText(3.0f), "+3,0 dB");
    // Every point is replaced, not only the first, so the function must be given a number and not
    // a text with other points in it.
    EXPECT_EQ(localizeDecimal("1.2.3"), "1,2,3");
    setLanguage(ZB_LANG_ZH);
    EXPECT_EQ(dbText(3.0f), "+3.0 dB");
}

// Matches are taken from left to right without overlap: aaaa holds aa twice and becomes bb.
// Inserted text is not searched again, or replacing a by aa would never end.
TEST(EditorText, ReplaceAll) {
    struct {
        const char* s;
        // An empty search text would match at every position, so the input comes back unchanged.
        const char* from;
        const char* to;
        const char* out;
    } rows[] = {
        {"a.b.c", ".", ",", "a,b,c"}, {"aaa", "a", "aa", "aaaaaa"}, {"aaaa", "aa", "b", "bb"},
        {"abc", "", "x", "abc"},      {"", "a", "b", ""},           {"x.y", "x.y", "", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(replaceAll(r.s, r.from, r.to), r.out) << r.s;
}
