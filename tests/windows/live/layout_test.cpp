// The device bar at the scales of common DPI settings: every rectangle, the client, the line under
// the editor and the font heights, rounded with halves away from zero; the pair and buffer items.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "live_app_config.h"
#include "live_app_layout.h"
#include "zb_text.h"

namespace {

// The expected geometry at one scale. kScales fills it by position, so the fields must stay in the
// order of the numbers there. In rects the heights of 101 to 105 are the design height of 300
// times the scale; field is the height of a closed box, which is checked separately.
struct Scaled {
    float scale;
    int clientW, clientH;
    int lineTop;
    // Font heights are negative, which in Windows font creation asks for a character height
    // instead of a cell height. The status values fit a design size of 11.5: times 1.25 is 14.375
    // and gives 14, times 1.5 is 17.25 and gives 17.
    int labelFont, controlFont, statusFont, field;
    std::map<int, LiveRect> rects;
};

// Worked out by hand from the design table (x, y, width, height times the scale).
const Scaled kScales[] = {
    {1.0f,
     1318,
     614,
     555,
     -10,
     -12,
     -12,
     20,
     {{110, {18, 562, 220, 14}},
      {111, {352, 562, 220, 14}},
      {112, {706, 562, 90, 14}},
      {101, {15, 578, 220, 300}},
      {102, {237, 578, 100, 300}},
      {103, {349, 578, 240, 300}},
      {104, {591, 578, 100, 300}},
      {105, {703, 578, 92, 300}},
      {106, {806, 577, 84, 28}},
      {107, {898, 582, 18, 18}},
      {108, {920, 583, 128, 16}},
      {109, {1054, 564, 246, 46}}}},
    {1.25f,
     1648,
     768,
     694,
     -13,
     -15,
     -14,
     25,
     {{110, {23, 703, 275, 18}},
      {111, {440, 703, 275, 18}},
      {112, {883, 703, 113, 18}},
      {101, {19, 723, 275, 375}},
      {102, {296, 723, 125, 375}},
      {103, {436, 723, 300, 375}},
      {104, {739, 723, 125, 375}},
      {105, {879, 723, 115, 375}},
      {106, {1008, 721, 105, 35}},
      {107, {1123, 728, 23, 23}},
      {108, {1150, 729, 160, 20}},
      {109, {1318, 705, 308, 58}}}},
    {1.5f,
     1977,
     921,
     833,
     -15,
     -18,
     -17,
     30,
     {{110, {27, 843, 330, 21}},
      {111, {528, 843, 330, 21}},
      {112, {1059, 843, 135, 21}},
      {101, {23, 867, 330, 450}},
      {102, {356, 867, 150, 450}},
      {103, {524, 867, 360, 450}},
      {104, {887, 867, 150, 450}},
      {105, {1055, 867, 138, 450}},
      {106, {1209, 866, 126, 42}},
      {107, {1347, 873, 27, 27}},
      {108, {1380, 875, 192, 24}},
      {109, {1581, 846, 369, 69}}}},
};

// A range check on the ids, so it holds only while the box ids are consecutive and no other
// control has an id between them.
bool isBox(int id) {
    return id >= kLiveInDevBox && id <= kLiveBufferBox;
}

} // namespace

TEST(LiveBarLayout, EveryRectangleAtThreeScales) {
    for (const auto& s : kScales) {
        SCOPED_TRACE(s.scale);
        const LiveRect client = liveClientRect(s.scale);
        EXPECT_EQ(client, (LiveRect{0, 0, s.clientW, s.clientH}));
        const LiveRect line = liveEditorLine(s.scale);
        // Position and width follow the scale, but the line stays one pixel high.
        EXPECT_EQ(line, (LiveRect{0, s.lineTop, s.clientW, 1}));
        EXPECT_EQ(liveFontHeight(LiveFont::Label, s.scale), s.labelFont);
        EXPECT_EQ(liveFontHeight(LiveFont::Control, s.scale), s.controlFont);
        EXPECT_EQ(liveFontHeight(LiveFont::Status, s.scale), s.statusFont);
        EXPECT_EQ(liveFontHeight(LiveFont::None, s.scale), 0);
        EXPECT_EQ(liveScaled(kLiveBoxFieldH, s.scale), s.field);
        // With equal counts, at() below throws for a control id that the table lacks, so a
        // renumbered control cannot pass unnoticed.
        ASSERT_EQ(s.rects.size(), size_t(kLiveBarControlCount));
        for (const auto& c : kLiveBarControls) {
            SCOPED_TRACE(c.id);
            // x, y, width and height are rounded one by one, not the edges. Control 109 at 1.25
            // has x 1317.5 -> 1318 and width 307.5 -> 308, so it ends at 1626, although its design
            // edge 1300 times 1.25 is 1625.
            const LiveRect r = liveScaledRect(c.rect, s.scale);
            const LiveRect& want = s.rects.at(c.id);
            EXPECT_EQ(r, want) << r.x << "," << r.y << " " << r.w << "x" << r.h;
        }
    }
    EXPECT_EQ(liveFontWeight(LiveFont::Label), 700);
    EXPECT_EQ(liveFontWeight(LiveFont::Control), 400);
    EXPECT_EQ(liveFontWeight(LiveFont::Status), 500);
}

TEST(LiveBarLayout, HalvesRoundAwayFromZero) {
    struct Case {
        double design;
        float scale;
        int want;
    };
    // The negative cases tell this rule from adding a half and rounding down: -1 x 0.5 must give
    // -1, where floor(-0.5 + 0.5) gives 0. 10 x 1.25 = 12.5 must give 13, where rounding halves to
    // even gives 12.
    const Case cases[] = {
        {1318, 1.25f, 1648}, {614, 1.25f, 768}, {10, 1.25f, 13}, {11.5, 1.0f, 12},    {1, 0.5f, 1},
        {3, 0.5f, 2},        {-1, 0.5f, -1},    {-3, 0.5f, -2},  {1318, 1.75f, 2307}, {11.5, 1.5f, 17},
    };
    for (const auto& k : cases)
        EXPECT_EQ(liveScaled(k.design, k.scale), k.want) << k.design << " x " << k.scale;
}

TEST(LiveBarLayout, ControlsStayInsideTheBarAndApartAtEveryScale) {
    // Includes odd DPI factors (108, 120, 144, 168, 192 DPI) where rounding could make neighbours touch.
    for (float scale : {1.0f, 1.125f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f}) {
        SCOPED_TRACE(scale);
        const LiveRect client = liveClientRect(scale);
        // The line takes one pixel row, so the bar begins on the row below it.
        const int barTop = liveEditorLine(scale).y + 1;
        std::vector<std::pair<int, LiveRect>> shown;
        for (const auto& c : kLiveBarControls) {
            LiveRect r = liveScaledRect(c.rect, scale);
            // With the table's height a box would end at 578 + 300 = 878 at scale 1, below the
            // client height of 614. The closed field ends at 598.
            if (isBox(c.id)) r.h = liveScaled(kLiveBoxFieldH, scale); // the closed box
            EXPECT_GE(r.x, 0) << c.id;
            EXPECT_GE(r.y, barTop) << c.id;
            EXPECT_LE(r.x + r.w, client.w) << c.id;
            EXPECT_LE(r.y + r.h, client.h) << c.id;
            shown.push_back({c.id, r});
        }
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j) {
                const LiveRect &a = shown[i].second, &b = shown[j].second;
                // Strict comparisons: rectangles that share an edge pass, one common pixel fails.
                // Boxes 101 and 102 are only 2 design units apart (15 + 220 = 235 against 237), so
                // rounding has little room there.
                const bool overlap = a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
                EXPECT_FALSE(overlap) << shown[i].first << " and " << shown[j].first;
            }
    }
}

TEST(LiveBarLayout, CentredOnTheWorkArea) {
    struct Case {
        LiveRect work;
        int w, h, x, y;
    };
    // work holds a width and a height, not a right and bottom edge. Half the free space is added
    // to its origin on each axis: (1920 - 1334) / 2 = 293, and (1040 - 653) / 2 = 193.5 gives 193.
    const Case cases[] = {
        {{0, 0, 1920, 1040}, 1334, 653, 293, 193},
        {{1920, 0, 2560, 1400}, 1334, 653, 1920 + 613, 373},
        {{0, 40, 1280, 720}, 1334, 653, 0, 40 + 33},        // wider than the work area: left edge
        {{-1280, -200, 1280, 600}, 1334, 800, -1280, -200}, // neither fits
        {{0, 0, 1921, 1041}, 1334, 653, 293, 194},          // odd remainders truncate
    };
    for (const auto& k : cases) {
        int x = 0, y = 0;
        liveCentre(k.work, k.w, k.h, x, y);
        EXPECT_EQ(x, k.x);
        EXPECT_EQ(y, k.y);
    }
}

TEST(LiveBarItems, ChannelPairs) {
    struct Case {
        int channels;
        std::vector<std::wstring> items;
    };
    // An odd last channel becomes a mono item, so n channels give (n + 1) / 2 items: 5 channels
    // give 3. Zero or a negative count gives an empty list.
    const Case cases[] = {
        {0, {}},
        {-2, {}},
        {1, {L"1 (mono)"}},
        {2, {L"1 / 2"}},
        {3, {L"1 / 2", L"3 (mono)"}},
        {5, {L"1 / 2", L"3 / 4", L"5 (mono)"}},
        {8, {L"1 / 2", L"3 / 4", L"5 / 6", L"7 / 8"}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(livePairItems(k.channels), k.items) << k.channels;
    const auto many = livePairItems(32);
    ASSERT_EQ(many.size(), 16u);
    EXPECT_EQ(many.back(), L"31 / 32");
}

TEST(LiveBarItems, SelectionsAreLimitedWhereUsed) {
    struct Case {
        int count, wanted, sel;
    };
    // Indexes from 0 to count - 1 are kept, others fall back to 0, and an empty list gives -1.
    // With four items 3 stays 3, while 4 and -3 become 0.
    const Case cases[] = {
        {1, 7, 0}, // an input pair of 7 on a stereo device: the only pair
        {4, 3, 3}, {4, 4, 0}, {4, -3, 0}, {0, 0, -1}, {0, 5, -1}, {5, 9, 0}, // not an item: the first
    };
    for (const auto& k : cases)
        EXPECT_EQ(liveItemSelection(k.count, k.wanted), k.sel) << k.count << " " << k.wanted;
}

TEST(LiveBarItems, BufferChoices) {
    // Needs an entry for each index below kLiveBufferCount, because the loop reads it by index.
    const int32_t ms[] = {0, 3, 5, 10, 20};
    for (int i = 0; i < kLiveBufferCount; ++i)
        EXPECT_EQ(kLiveBufferMs[i], ms[i]);
    for (int lang = 0; lang < ZB_LANG_COUNT; ++lang) {
        const auto items = liveBufferItems(lang);
        ASSERT_EQ(items.size(), 5u);
        EXPECT_EQ(items[0], liveWide(zbTextIn(ZBT_SMALLEST, lang)));
        EXPECT_EQ(items[1], L"3 ms");
        EXPECT_EQ(items[4], L"20 ms");
    }
    // The loop compares item 0 with the text table; this literal pins the English word itself.
    EXPECT_EQ(liveUtf8(liveBufferItems(ZB_LANG_EN)[0]), "smallest");
}
