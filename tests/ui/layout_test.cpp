// The layout table both editors build from: each parameter shown once and in its stage's card, every
// widget inside its card and the editor, nothing side by side overlapping, the cards apart and in chain
// order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "zb_layout.h"
#include "zb_text.h"
#include "zbc.h"

namespace {

ZbcParamInfo paramInfo(int id) {
    ZbcParamInfo p{};
    EXPECT_EQ(zbc_param_info(unsigned(id), &p), 0) << id;
    return p;
}

bool overlaps(const RectF& a, const RectF& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
bool inside(const RectF& in, const RectF& out) {
    return in.x >= out.x && in.y >= out.y && in.x + in.w <= out.x + out.w && in.y + in.h <= out.y + out.h;
}

const RectF kEditor = {0, 0, float(kZBEditorWidth), float(kZBEditorHeight)};

// The widgets as the editors create them: every row but the cards, each card's on-switch right after it.
std::vector<ZBLayoutRow> widgetsInOrder() {
    std::vector<ZBLayoutRow> out;
    for (const ZBLayoutRow& r : zbLayout())
        out.push_back(r.kind == ZBRowKind::Card ? zbCardSwitch(r) : r);
    return out;
}

} // namespace

TEST(Layout, KindsAndCardsInOrder) {
    std::map<ZBRowKind, int> kinds;
    std::map<ZBButtonRole, int> roles;
    int card = -1; // the last card row seen
    for (const ZBLayoutRow& r : zbLayout()) {
        SCOPED_TRACE(&r - zbLayout().begin());
        ++kinds[r.kind];
        if (r.kind == ZBRowKind::Button) ++roles[r.role];
        if (r.kind == ZBRowKind::Card) {
            // Cards are numbered in order; the number shows it from 1.
            EXPECT_EQ(r.card, card + 1);
            card = r.card;
            EXPECT_EQ(std::string(r.number), std::string(1, char('1' + card)));
            EXPECT_EQ(&zbCardRow(card), &r);
        } else {
            // A widget follows its own card's row (the header comes before every card).
            EXPECT_EQ(r.card, card);
            EXPECT_EQ(r.number, nullptr);
        }
        EXPECT_EQ(r.kind == ZBRowKind::Button, r.role != ZBButtonRole::None);
        if (r.kind != ZBRowKind::Selector) {
            EXPECT_EQ(r.selValue, 0.0f);
        }
        EXPECT_EQ(r.kind == ZBRowKind::Meter, r.source.field != nullptr || r.source.param >= 0);
        EXPECT_TRUE(r.kind == ZBRowKind::Knob || (r.col == 0 && r.row == 0 && !r.compact));
        // Text rows are rows of the text table; whatever has a label has one.
        for (int t : {r.text, r.offText, r.tip})
            EXPECT_TRUE(t >= -1 && t < ZBT_COUNT) << t;
        const bool labelled = r.kind == ZBRowKind::Card || r.kind == ZBRowKind::Knob ||
                              r.kind == ZBRowKind::Pill || r.kind == ZBRowKind::Selector ||
                              r.kind == ZBRowKind::Meter || r.kind == ZBRowKind::Readout;
        if (labelled) {
            EXPECT_GE(r.text, 0);
        }
        EXPECT_EQ(r.offText >= 0, r.kind == ZBRowKind::Pill || r.kind == ZBRowKind::Selector);
        // A button has a text row or a glyph, but the language button, whose text is made at run time.
        if (r.kind == ZBRowKind::Button) {
            EXPECT_EQ(int(r.text >= 0) + int(r.glyph != nullptr), r.role == ZBButtonRole::Language ? 0 : 1);
        }
    }
    EXPECT_EQ(card, kZBCardCount - 1);

    const std::pair<ZBRowKind, int> expected[] = {
        {ZBRowKind::Display, 1}, {ZBRowKind::Peaks, 1},   {ZBRowKind::PresetBox, 1}, {ZBRowKind::Button, 4},
        {ZBRowKind::Card, 7},    {ZBRowKind::Knob, 31},   {ZBRowKind::Pill, 4},      {ZBRowKind::Selector, 2},
        {ZBRowKind::Meter, 7},   {ZBRowKind::Readout, 1},
    };
    for (const auto& e : expected)
        EXPECT_EQ(kinds[e.first], e.second) << int(e.first);
    for (ZBButtonRole role :
         {ZBButtonRole::Language, ZBButtonRole::PresetPrevious, ZBButtonRole::PresetNext, ZBButtonRole::Save})
        EXPECT_EQ(roles[role], 1) << int(role);

    // One compact knob, in the header: the output.
    int compact = 0;
    for (const ZBLayoutRow& r : zbLayout())
        if (r.compact) {
            ++compact;
            EXPECT_EQ(r.card, -1);
            EXPECT_EQ(r.param, ZBP_OUTPUT);
        }
    EXPECT_EQ(compact, 1);
}

// Every parameter a user sets is shown exactly once: a knob, a pill, a card's on-switch, or the
// saturation type, which counts once for its two selectors (one per value of the parameter, each value
// once). The bypass pill shows the host's flag, no parameter. Meters and the old rider speed (read only
// from old states) have no control; a meter shows a parameter or a field of the visualisation block,
// each at most once.
TEST(Layout, EveryParameterShownOnce) {
    std::map<int, int> controls;
    std::map<int, std::multiset<float>> selectorValues;
    std::map<int, int> meterParams;
    std::vector<float ZbcViz::*> meterFields;
    int bypass = 0;
    for (const ZBLayoutRow& r : widgetsInOrder()) {
        switch (r.kind) {
        case ZBRowKind::Knob:
            ++controls[r.param];
            break;
        case ZBRowKind::Pill:
            if (r.param < 0) {
                ++bypass;
                EXPECT_EQ(r.card, -1);
            } else {
                ++controls[r.param];
            }
            break;
        case ZBRowKind::Selector:
            if (selectorValues[r.param].empty()) ++controls[r.param];
            selectorValues[r.param].insert(r.selValue);
            break;
        case ZBRowKind::Meter:
            if (r.source.field) {
                EXPECT_EQ(r.source.param, -1);
                EXPECT_EQ(std::count(meterFields.begin(), meterFields.end(), r.source.field), 0);
                meterFields.push_back(r.source.field);
            } else {
                ++meterParams[r.source.param];
            }
            break;
        default:
            EXPECT_EQ(r.param, -1) << int(r.kind);
        }
    }
    EXPECT_EQ(bypass, 1);
    for (int id = 0; id < ZBP_COUNT; ++id) {
        SCOPED_TRACE(id);
        const ZbcParamInfo p = paramInfo(id);
        const bool shown = !p.isMeter && id != ZBP_RIDER_SPEED_OLD;
        EXPECT_EQ(controls[id], shown ? 1 : 0);
        EXPECT_LE(meterParams[id], p.isMeter ? 1 : 0);
    }
    for (const auto& s : controls)
        EXPECT_TRUE(s.first >= 0 && s.first < ZBP_COUNT) << s.first;
    ASSERT_EQ(selectorValues.size(), 1u);
    const ZbcParamInfo type = paramInfo(ZBP_SAT_TYPE);
    EXPECT_EQ(type.unit, uint32_t(ZBU_INDEXED));
    std::multiset<float> all;
    for (float v = type.min; v <= type.max; v += 1.0f)
        all.insert(v);
    EXPECT_EQ(selectorValues[ZBP_SAT_TYPE], all);
    int meters = 0;
    for (const auto& m : meterParams)
        meters += m.second;
    EXPECT_EQ(meters + int(meterFields.size()), 7);

    // Knobs turn continuous values; pills switch between two.
    for (const ZBLayoutRow& r : widgetsInOrder()) {
        if (r.param < 0) continue;
        const ZbcParamInfo p = paramInfo(r.param);
        if (r.kind == ZBRowKind::Knob) {
            EXPECT_TRUE(p.unit != ZBU_BOOLEAN && p.unit != ZBU_INDEXED) << r.param;
        }
        if (r.kind == ZBRowKind::Pill) {
            EXPECT_TRUE(p.unit == ZBU_BOOLEAN || (p.unit == ZBU_INDEXED && p.max - p.min == 1.0f)) << r.param;
        }
    }
}

// A card holds its stage's controls (and an on-switch of its stage's group); the header the output's.
TEST(Layout, ControlsInTheirStagesCard) {
    const int chain[kZBCardCount] = {ZBG_RIDER,     ZBG_BASS,       ZBG_EQ,     ZBG_TRANSIENTS,
                                     ZBG_BASS_COMP, ZBG_SATURATION, ZBG_LIMITER};
    for (int c = 0; c < kZBCardCount; ++c) {
        const ZBLayoutRow& card = zbCardRow(c);
        const ZbcParamInfo on = paramInfo(card.param);
        EXPECT_EQ(on.group, chain[c]) << c;
        EXPECT_EQ(on.unit, uint32_t(ZBU_BOOLEAN)) << c;
    }
    for (const ZBLayoutRow& r : widgetsInOrder()) {
        if (r.param < 0) continue;
        const int group = r.card < 0 ? int(ZBG_OUTPUT) : chain[r.card];
        EXPECT_EQ(paramInfo(r.param).group, group) << "param " << r.param << " in card " << r.card;
    }
}

TEST(Layout, InsideTheEditorAndTheirCards) {
    for (int c = 0; c < kZBCardCount; ++c) {
        const RectF card = zbEditorRect(zbCardRow(c));
        EXPECT_TRUE(inside(card, kEditor)) << c;
        EXPECT_EQ(card.y, kZBCardY);
        EXPECT_EQ(card.h, kZBCardH);
    }
    for (const ZBLayoutRow& r : widgetsInOrder()) {
        const RectF e = zbEditorRect(r);
        SCOPED_TRACE(::testing::Message()
                     << int(r.kind) << " param " << r.param << " at " << e.x << "," << e.y);
        EXPECT_GT(e.w, 0.0f);
        EXPECT_GT(e.h, 0.0f);
        EXPECT_TRUE(inside(e, kEditor));
        if (r.card >= 0) {
            EXPECT_TRUE(inside(e, zbEditorRect(zbCardRow(r.card))));
            // Where each editor puts it: relative to the card.
            const RectF local = zbLocalRect(r);
            const RectF& card = zbCardRow(r.card).rect;
            EXPECT_EQ(e.x, card.x + local.x);
            EXPECT_EQ(e.y, card.y + local.y);
        } else {
            // The header stays above the cards.
            EXPECT_LE(e.y + e.h, kZBCardY);
            EXPECT_EQ(zbLocalRect(r).x, e.x);
        }
    }
}

// Within a card and within the header, no two widgets overlap. The display is the header's backdrop:
// what touches it lies wholly on it.
TEST(Layout, NothingSideBySideOverlaps) {
    const std::vector<ZBLayoutRow> rows = widgetsInOrder();
    int pairs = 0;
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = i + 1; j < rows.size(); ++j) {
            if (rows[i].card != rows[j].card) continue;
            const RectF a = zbEditorRect(rows[i]), b = zbEditorRect(rows[j]);
            ++pairs;
            if (rows[i].kind == ZBRowKind::Display) {
                EXPECT_TRUE(!overlaps(a, b) || inside(b, a)) << j;
                continue;
            }
            EXPECT_FALSE(overlaps(a, b)) << i << " with " << j;
        }
    EXPECT_GT(pairs, 200);
    // The language button moves with the wordmark, never past its limit: there it stays clear too.
    for (const ZBLayoutRow& r : rows)
        if (r.role == ZBButtonRole::Language) {
            RectF far = zbEditorRect(r);
            far.x = kZBLangButtonMaxX;
            for (const ZBLayoutRow& o : rows)
                if (&o != &r && o.card < 0 && o.kind != ZBRowKind::Display) {
                    EXPECT_FALSE(overlaps(far, zbEditorRect(o))) << int(o.kind);
                }
        }
}

// The cards stand in chain order, left to right, the same gap apart; their meters share one line at the
// foot.
TEST(Layout, CardsInChainOrderApart) {
    const float gap = zbCardRow(1).rect.x - (zbCardRow(0).rect.x + zbCardRow(0).rect.w);
    EXPECT_GT(gap, 0.0f);
    for (int c = 0; c + 1 < kZBCardCount; ++c) {
        const RectF a = zbEditorRect(zbCardRow(c)), b = zbEditorRect(zbCardRow(c + 1));
        EXPECT_FALSE(overlaps(a, b)) << c;
        EXPECT_EQ(b.x - (a.x + a.w), gap) << c;
    }
    const RectF first = zbEditorRect(zbCardRow(0));
    const RectF last = zbEditorRect(zbCardRow(kZBCardCount - 1));
    for (const ZBLayoutRow& r : zbLayout())
        if (r.kind == ZBRowKind::Display) {
            EXPECT_EQ(first.x, r.rect.x); // under the display's left edge
        }
    EXPECT_LE(last.x + last.w, float(kZBEditorWidth) - first.x);

    std::map<int, int> metersIn;
    const ZBLayoutRow* firstMeter = nullptr;
    for (const ZBLayoutRow& r : zbLayout())
        if (r.kind == ZBRowKind::Meter) {
            ++metersIn[r.card];
            if (!firstMeter) firstMeter = &r;
            EXPECT_EQ(r.rect.y, firstMeter->rect.y) << r.card;
            EXPECT_EQ(r.rect.h, firstMeter->rect.h) << r.card;
            EXPECT_EQ(r.rect.x, kZBKnobGrid.x) << r.card;
        }
    for (int c = 0; c < kZBCardCount; ++c)
        EXPECT_EQ(metersIn[c], 1) << c;
}
