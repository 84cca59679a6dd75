// The preset model: the six factory sets value for value, the shown names, user presets filled up
// with defaults, look-up by exact name and the modified check with its one-second cache.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "editor_fakes.h"
#include "zb_text.h"
#include "zb_ui.h"

using namespace zbtest;

namespace {

// Per id: default, then "Quorvane Basic", "Basis", "Club laut", "Kleine PA", "Lounge / Dinner",
// "Nur Schutz". Written out in full so that a wrong pair, a lost pair or a preset derived from
// another shows up.
const float kTable[48][7] = {
    {1, 1, 1, 1, 1, 1, 0},
    {-16, -13.5f, -16, -14, -16, -20, -16},
    {6, 6, 6, 9, 6, 6, 6},
    {4, 4, 4, 4, 4, 4, 4},
    {0, 1, 0, 0, 1, 0, 0},
    {80, 60, 80, 80, 90, 80, 80},
    {35, 35, 35, 35, 50, 35, 35},
    {40, 40, 40, 40, 40, 40, 40},
    {0, 0, 0, 0, -3, 0, 0},
    {1, 1, 1, 1, 1, 1, 0},
    {35, 20, 35, 45, 35, 25, 35},
    {45, 25, 45, 55, 45, 35, 45},
    {0, 0, 0, 0, 0, 0, 0},
    {0.5f, 0.5f, 0.5f, 1, 0.5f, 0, 0.5f},
    {0, 0, 0, 1, -1, 0, 0},
    {5, 5, 5, 6, 5, 4, 5},
    {30, 122, 30, 30, 40, 30, 30},
    {16000, 16000, 16000, 18000, 16000, 16000, 16000},
    {1, 1, 1, 1, 1, 0, 0},
    {15, 20, 15, 25, 15, 15, 15},
    {0, 0, 0, -5, 0, 0, 0},
    {1, 1, 1, 1, 1, 0, 0},
    {60, 60, 60, 60, 80, 60, 60},
    {-16, -16, -16, -18, -16, -16, -16},
    {3, 3.1f, 3, 4, 3, 3, 3},
    {15, 15, 15, 10, 15, 15, 15},
    {180, 180, 180, 150, 180, 180, 180},
    {0, 1, 0, 0, 0, 0, 0},
    {1, 1, 1, 1, 1, 1, 1},
    {3, 3, 3, 6, 4, 1, 0},
    {-1, -1, -1, -1, -1, -1, -1},
    {1, 1, 1, 1, 1, 1, 1},
    {80, 120, 80, 60, 80, 150, 80},
    {0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 0},
    {0, 0, 0, 1, 0, 0, 0},
    {3, 3, 3, 6, 4, 6, 3},
    {50, 50, 50, 60, 50, 60, 50},
    {0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 1, 1, 1, 1},
    {0, -1, 0, 0, 0, 0, 0},
    {2, 0.8f, 2, 1.5f, 2, 3, 2},
    {4, 4, 4, 3, 4, 6, 4},
    {1, 1, 1, 1, 1, 1, 1},
};

// Key p belongs to column p + 1 of kTable, because column 0 holds the defaults. A reordering here
// has to be matched there.
const char* const kKeys[6] = {"Quorvane Basic", "Basis",           "Club laut",
                              "Kleine PA",      "Lounge / Dinner", "Nur Schutz"};

// Compares floats by representation: == would accept -0 for 0, and a value off by one unit in the
// last place is reported too. memcpy reads the bytes without breaking the aliasing rules.
uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// User presets, language and last preset name live outside the editor object and outlast a test.
// They are reset on both sides, so a test neither depends on what ran before nor leaves anything
// for what runs next.
class Presets : public ::testing::Test {
  protected:
    void SetUp() override {
        userPresets().clear();
        setLanguage(ZB_LANG_EN);
        setLastPresetName("Quorvane Basic");
    }
    void TearDown() override {
        userPresets().clear();
        setLanguage(ZB_LANG_EN);
        setLastPresetName("Quorvane Basic");
    }
    // The editor gets no parent window, only the recording host. Its clock reads the fixture's now
    // through this, so the editor has to be gone before the fixture; each test keeps it in a
    // local.
    std::unique_ptr<ZBUi> make() {
        auto ui = std::make_unique<ZBUi>(nullptr, &host, 1.0f, 0, 0);
        ui->clock = [this] { return now; };
        return ui;
    }
    RecordingHost host;
    // Seconds. Time stands still until a test adds to it, so cache expiry does not depend on how
    // fast the machine runs.
    double now = 100.0;
};

} // namespace

TEST_F(Presets, FactorySetsEqualTheTableBitForBit) {
    auto ui = make();
    const auto list = ui->factoryPresets();
    ASSERT_EQ(list.size(), 6u);
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(list[size_t(p)].name, kKeys[p]);
        ASSERT_EQ(list[size_t(p)].values.size(), 48u);
        for (int id = 0; id < 48; ++id)
            EXPECT_EQ(bits(list[size_t(p)].values[size_t(id)]), bits(kTable[id][p + 1]))
                << kKeys[p] << " id " << id << " = " << list[size_t(p)].values[size_t(id)];
    }
    // The defaults column is the parameter table's own.
    for (int id = 0; id < 48; ++id)
        EXPECT_EQ(bits(ui->info[id].def), bits(kTable[id][0])) << "default of id " << id;
}

TEST_F(Presets, ShownNamesInEveryLanguage) {
    struct Case {
        int lang;
        const char* key;
        int row; // -1: the name itself
    };
    // "basis" and "Basis " differ from a factory key by case or a trailing space only, and must
    // come back unchanged like a user's own name.
    const Case cases[] = {
        {ZB_LANG_EN, "Quorvane Basic", -1},
        {ZB_LANG_DE, "Basis", ZBT_PRESET_BASIS},
        {ZB_LANG_EN, "Club laut", ZBT_PRESET_CLUB_LOUD},
        {ZB_LANG_ES, "Kleine PA", ZBT_PRESET_SMALL_PA},
        {ZB_LANG_ZH, "Lounge / Dinner", ZBT_PRESET_LOUNGE},
        {ZB_LANG_EN, "Nur Schutz", ZBT_PRESET_PROTECT_ONLY},
        {ZB_LANG_EN, "basis", -1},
        {ZB_LANG_EN, "Basis ", -1},
        {ZB_LANG_DE, "My set", -1},
        {ZB_LANG_EN, "", -1},
    };
    for (const Case& c : cases) {
        setLanguage(c.lang);
        EXPECT_EQ(presetDisplay(c.key), c.row < 0 ? std::string(c.key) : std::string(zbTextIn(c.row, c.lang)))
            << c.key << " in " << c.lang;
    }
    // The loop takes its expected texts from the text table, so a wrong text there would pass.
    // These two literals pin the wording itself.
    setLanguage(ZB_LANG_EN);
    EXPECT_EQ(presetDisplay("Club laut"), "Club loud");
    EXPECT_EQ(presetDisplay("Nur Schutz"), "Protection only");
}

TEST_F(Presets, UserPresetsFollowTheFactoryOnesFilledWithDefaults) {
    // Two values only: ids 2 to 47 have to come from the defaults.
    userPresets()["b short"] = {0.0f, -20.0f};
    userPresets()["a long"] = std::vector<float>(50, 1.0f);
    userPresets()["Basis"] = std::vector<float>(48, 0.0f); // a user preset cannot shadow a factory key
    auto ui = make();
    const auto list = ui->allPresets();
    ASSERT_EQ(list.size(), 9u);
    // Sorted by byte value, not by insertion: 'B' (0x42) comes before 'a' (0x61), which comes
    // before 'b'.
    EXPECT_EQ(list[6].name, "Basis");
    EXPECT_EQ(list[7].name, "a long");
    EXPECT_EQ(list[8].name, "b short");
    EXPECT_EQ(list[7].values.size(), 50u); // longer lists keep every value
    ASSERT_EQ(list[8].values.size(), 48u);
    EXPECT_EQ(list[8].values[0], 0.0f);
    EXPECT_EQ(list[8].values[1], -20.0f);
    for (int id = 2; id < 48; ++id)
        EXPECT_EQ(bits(list[8].values[size_t(id)]), bits(kTable[id][0])) << id;

    // A marker value, to show that a failed look-up leaves the output alone.
    std::vector<float> out = {7.0f};
    EXPECT_FALSE(ui->valuesForPreset("b Short", out));
    EXPECT_EQ(out, std::vector<float>{7.0f}); // untouched
    // Id 0 tells the two apart: the factory set has 1 there, the user's "Basis" 0.
    ASSERT_TRUE(ui->valuesForPreset("Basis", out));
    EXPECT_EQ(out[0], 1.0f); // the first match: the factory preset
    ASSERT_TRUE(ui->valuesForPreset("b short", out));
    EXPECT_EQ(out[1], -20.0f);
}

TEST_F(Presets, ModifiedIgnoresTinyChangesId3AndMeters) {
    auto ui = make();
    ui->currentName = "Club laut";
    std::vector<float> club;
    ASSERT_TRUE(ui->valuesForPreset("Club laut", club));
    // Copies as many bytes as val holds, so the preset's list must be at least that long.
    std::memcpy(ui->val, club.data(), sizeof ui->val);
    EXPECT_FALSE(ui->isModified());

    struct Case {
        int id;
        float delta;
        bool modified;
    };
    // Target spans -30..-6 (24 dB: 0.1 % is 0.024); high limit 2000..20000 Hz: 18.
    const Case cases[] = {
        {1, 0.02f, false}, {1, 0.03f, true}, {1, -0.03f, true},  {17, 17.0f, false},
        {17, 19.0f, true}, {3, 5.0f, false}, {33, -9.0f, false}, {36, 3.0f, false},
        {42, 1.0f, false}, {0, -1.0f, true}, {47, 1.0f, true},
    };
    for (const Case& c : cases) {
        // Start afresh each time, or the deltas add up: for id 1, 0.02 + 0.03 - 0.03 leaves 0.02,
        // which is under the 0.024 limit and would hide the third case.
        std::memcpy(ui->val, club.data(), sizeof ui->val);
        ui->val[c.id] += c.delta;
        EXPECT_EQ(ui->isModified(), c.modified) << "id " << c.id << " delta " << c.delta;
    }
    // The values still equal "Club laut" and the clock has not moved, so only the name can make
    // this modified: values cached for one name must not serve another.
    ui->currentName = "No such preset";
    std::memcpy(ui->val, club.data(), sizeof ui->val);
    EXPECT_TRUE(ui->isModified());
}

TEST_F(Presets, ModifiedLooksValuesUpOnceASecond) {
    userPresets()["Mine"] = std::vector<float>(48, 0.0f);
    auto ui = make();
    ui->currentName = "Mine";
    std::vector<float> mine;
    ASSERT_TRUE(ui->valuesForPreset("Mine", mine));
    std::memcpy(ui->val, mine.data(), sizeof ui->val);
    EXPECT_FALSE(ui->isModified());
    // Taken after the first check, so the look-up that filled the cache is not counted.
    const int reads = userPresetReads();
    // Another editor changes the preset: within the second the cached values still count.
    userPresets()["Mine"][1] = -20.0f;
    // 30 steps of 0.033 s make 0.99 s, just inside the second.
    for (int i = 0; i < 30; ++i) {
        now += 0.033;
        EXPECT_FALSE(ui->isModified()) << i;
    }
    EXPECT_EQ(userPresetReads(), reads);
    // 0.99 + 0.02 = 1.01 s. The fresh look-up finds -20 for id 1 while the editor still holds 0.
    now += 0.02; // past 1 s since the look-up
    EXPECT_TRUE(ui->isModified());
    EXPECT_EQ(userPresetReads(), reads + 1);
    // Emptying the cached name looks up again at once.
    userPresets()["Mine"][1] = 0.0f;
    // The clock stays put here, so only the cleared name can cause the new look-up; id 1 is 0 on
    // both sides again.
    ui->modValsName.clear();
    EXPECT_FALSE(ui->isModified());
    // A deleted user preset counts as modified.
    userPresets().clear();
    // Lets the cache run out; within the second the deleted preset's values would still match.
    now += 1.5;
    EXPECT_TRUE(ui->isModified());
}
