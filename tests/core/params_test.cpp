// Parameter table, value rule, migration of older states and applying a stored state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "signal_util.h"

namespace {
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
} // namespace

TEST(ParamTable, InvariantsAndFlags) {
    // The expected ids are spelled out here rather than read from the table, so moving a flag by
    // mistake fails the test. A new meter or logarithmic parameter has to be added to its set as
    // well.
    const std::set<unsigned> meters = {33, 34, 35, 36, 42};
    const std::set<unsigned> logs = {5, 16, 17, 22, 25, 26, 32, 45, 46};
    std::set<std::string> names;
    for (unsigned id = 0; id < ZBP_COUNT; ++id) {
        const ZbcParamSpec& p = kParams[id];
        SCOPED_TRACE(p.name);
        // Together with the next check this orders min, def and max, and a NaN in one of them
        // fails too, because comparisons with NaN are false.
        EXPECT_LE(p.min, p.def);
        EXPECT_LE(p.def, p.max);
        EXPECT_EQ((p.flags & kFlagMeter) != 0, meters.count(id) == 1);
        EXPECT_EQ((p.flags & kFlagLog) != 0, logs.count(id) == 1);
        // A new flag bit must be added to this mask.
        EXPECT_EQ(p.flags & ~(kFlagMeter | kFlagLog), 0u);
        EXPECT_GE(p.group, 1);
        EXPECT_LE(p.group, 9);
        EXPECT_EQ(meters.count(id) == 1, p.group == ZBG_METERS);
        EXPECT_TRUE(names.insert(p.name).second) << "id-names are unique keys";
        // Plain char may be signed, so without the cast below a byte such as 0xC3 would be
        // negative and pass as less than 128.
        for (const char* c = p.name; *c; ++c)
            EXPECT_LT((unsigned char)*c, 128u) << "id-names are ASCII";
    }
}

TEST(ParamTable, SelectedRecordsAndUtf8Titles) {
    // UTF-8 bytes are written as hex escapes, which end at the first character that is not a hex
    // digit. A following letter from a to f would be swallowed, so such a title needs its literal
    // split.
    EXPECT_STREQ(kParams[2].title, "Rider Bereich \xC2\xB1");
    EXPECT_STREQ(kParams[7].title, "Bass Charakter (warm\xE2\x86\x92hart)");
    EXPECT_STREQ(kParams[19].title, "Attack (\xE2\x88\x92 weicher / + knackiger)");
    EXPECT_STREQ(kParams[20].title, "Sustain (\xE2\x88\x92 trockener / + voller)");
    EXPECT_STREQ(kParams[38].name, "Saettigung an");
    EXPECT_STREQ(kParams[38].title, "S\xC3\xA4ttigung an");
    EXPECT_STREQ(kParams[39].title, "Typ (R\xC3\xB6hre / Transistor)");
    // Exact equality needs the f suffix: 0.1f and the double 0.1 are different values.
    EXPECT_EQ(kParams[45].min, 0.1f);
    EXPECT_EQ(kParams[46].min, 0.2f);
    EXPECT_EQ(kParams[31].min, 0.1f);
    EXPECT_EQ(kParams[13].def, 0.5f);
    EXPECT_EQ(kParams[1].unit, uint32_t(ZBU_CUSTOM));
    EXPECT_EQ(kParams[24].unit, uint32_t(ZBU_RATIO));
    EXPECT_EQ(kParams[47].unit, uint32_t(ZBU_INDEXED));
    EXPECT_EQ(kParams[12].unit, uint32_t(ZBU_GENERIC));
}

TEST(ParamInfo, CopiesRecordsAndRefusesBadArguments) {
    ZbcParamInfo info;
    // A failure must stop the test here, since info is uninitialised until a call succeeds.
    ASSERT_EQ(zbc_param_info(1, &info), 0);
    EXPECT_STREQ(info.unitName, "LUFS");
    EXPECT_STREQ(info.name, "Rider Ziel");
    EXPECT_EQ(info.min, -30.0f);
    EXPECT_EQ(info.max, -6.0f);
    EXPECT_EQ(info.def, -16.0f);
    EXPECT_EQ(info.group, ZBG_RIDER);
    for (unsigned id = 0; id < ZBP_COUNT; ++id) {
        ASSERT_EQ(zbc_param_info(id, &info), 0);
        // info is reused, so if the call left unitName alone, id 2 would still show the "LUFS" of
        // id 1.
        if (id != 1) {
            EXPECT_EQ(info.unitName, nullptr) << id;
        }
        // Compares addresses, not text: the caller gets the table's own string.
        EXPECT_EQ(info.title, kParams[id].title);
    }
    ASSERT_EQ(zbc_param_info(42, &info), 0);
    EXPECT_EQ(info.isMeter, 1);
    EXPECT_EQ(info.isLog, 0);
    ASSERT_EQ(zbc_param_info(45, &info), 0);
    EXPECT_EQ(info.isMeter, 0);
    EXPECT_EQ(info.isLog, 1);

    ZbcParamInfo untouched;
    // The fill pattern lets the byte comparison catch any write by a refused call, even one that
    // only zeroes the record.
    std::memset(&untouched, 0xAB, sizeof untouched);
    ZbcParamInfo copy = untouched;
    EXPECT_EQ(zbc_param_info(48, &untouched), -1);
    EXPECT_EQ(std::memcmp(&untouched, &copy, sizeof copy), 0);
    EXPECT_EQ(zbc_param_info(0, nullptr), -1);
}

TEST(ValueRule, Table) {
    // Id 39 at 0.5 must give 1, which rules out rounding halves to even. Id 39 at -0.5 rounds to
    // -1 and is then clamped to 0, while id 0 keeps 0.3 because it is not rounded.
    struct Case {
        unsigned id;
        float in, out;
    } cases[] = {
        {39, 0.5f, 1.0f},       {47, 0.49f, 0.0f},  {0, 0.3f, 0.3f},     {5, kNaN, 80.0f},
        {5, 1000.0f, 150.0f},   {1, -kInf, -30.0f}, {1, kInf, -6.0f},    {39, -0.5f, 0.0f},
        {47, 0.5f, 1.0f},       {39, 7.0f, 1.0f},   {31, 0.0f, 0.1f},    {44, -100.0f, -24.0f},
        {12, -37.25f, -37.25f}, {2, 15.5f, 15.0f},  {33, 100.0f, 15.0f}, {0, kNaN, 1.0f},
    };
    // One instance serves all cases in order. Id 0 already holds 0.3 when its NaN arrives, so the
    // expected 1.0 shows that NaN does not simply keep the previous value.
    CorePtr core(zbc_create());
    for (const Case& c : cases) {
        zbc_set_param(core.get(), c.id, c.in);
        EXPECT_EQ(zbc_get_param(core.get(), c.id), c.out) << "id " << c.id << " in " << c.in;
    }
    // Indexed rounding keeps halves away from zero before clamping.
    EXPECT_EQ(paramValueRule(47, -0.5f), 0.0f);
    EXPECT_EQ(std::round(-0.5f), -1.0f);
}

TEST(ValueRule, OutOfTableIdsAndNullInstance) {
    CorePtr core(zbc_create());
    float before[ZBP_COUNT];
    std::memcpy(before, core->params, sizeof before);
    zbc_set_param(core.get(), 48, 1.0f);
    // The largest unsigned id would become -1 as a signed int and slip past a check of the upper
    // bound alone.
    zbc_set_param(core.get(), 0xFFFFFFFFu, 1.0f);
    EXPECT_EQ(std::memcmp(before, core->params, sizeof before), 0);
    EXPECT_EQ(zbc_get_param(core.get(), 48), 0.0f);
    EXPECT_EQ(zbc_get_param(nullptr, 0), 0.0f);
    zbc_set_param(nullptr, 0, 1.0f); // ignored
}

TEST(Migration, MigrateRiderAlone) {
    // Id 45 becomes half of p3 and id 46 p3 itself, each clamped to its own range: 30 gives 15,
    // cut to 10, and 30, cut to 20. NaN counts as 4, giving 2 and 4. Only ids at or beyond count
    // are derived, so count 46 leaves id 45 at 111 and sets id 46 to 8.
    struct Case {
        float p3;
        long count;
        float a45, a46; // expected (45/46 start at 111 to see what is untouched)
    } cases[] = {
        {30.0f, 45, 10.0f, 20.0f},  {kNaN, 45, 2.0f, 4.0f},     {8.0f, 3, 4.0f, 8.0f},
        {8.0f, 0, 4.0f, 8.0f},      {0.1f, 45, 0.1f, 0.2f},     {8.0f, 46, 111.0f, 8.0f},
        {8.0f, 47, 111.0f, 111.0f}, {8.0f, 48, 111.0f, 111.0f}, {8.0f, 50, 111.0f, 111.0f},
    };
    for (const Case& c : cases) {
        float v[ZBP_COUNT] = {};
        v[3] = c.p3;
        v[45] = v[46] = 111.0f;
        migrateRider(v, c.count);
        EXPECT_EQ(v[45], c.a45) << "p3 " << c.p3 << " count " << c.count;
        EXPECT_EQ(v[46], c.a46) << "p3 " << c.p3 << " count " << c.count;
    }
}

TEST(Migration, ApplyStateTable) {
    // A stored state: every value distinct from the defaults; p3 varies by case.
    struct Case {
        long count;
        // Here p3 passes the value rule before the migration, so results differ from migrateRider
        // alone: 30 is first clamped to 10 and gives 5 and 10, and 0.1 is raised to 0.5 and gives
        // 0.25 and 0.5.
        float p3;
        float e45, e46; // expected after applying
    } cases[] = {
        {45, 8.0f, 4.0f, 8.0f}, {45, 30.0f, 5.0f, 10.0f}, {45, 0.1f, 0.25f, 0.5f}, {45, kNaN, 2.0f, 4.0f},
        {46, 8.0f, 9.5f, 8.0f}, {47, 8.0f, 9.5f, 19.5f},  {48, 8.0f, 9.5f, 19.5f}, {50, 8.0f, 9.5f, 19.5f},
        {3, 8.0f, 2.0f, 4.0f}, // p3 not stored: the instance's own p3 (default 4) drives the migration
        {0, 8.0f, 2.0f, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " p3 " << c.p3);
        // Each case needs a fresh instance, because ids the state does not cover are expected at
        // their defaults.
        CorePtr core(zbc_create());
        for (unsigned m : {33u, 34u, 35u, 36u, 42u})
            core->params[m] = -1.0f; // meters as the chain left them
        float state[50];
        // The last two elements lie past the table and borrow the maximum of id 0. They let count
        // 50 stand for a state longer than the table, whose extra values must be ignored.
        for (int i = 0; i < 50; ++i)
            state[i] = kParams[i < ZBP_COUNT ? i : 0].max; // all at max
        state[3] = c.p3;
        state[45] = 9.5f;
        state[46] = 19.5f;
        state[47] = 0.0f;
        applyState(core.get(), state, c.count);
        EXPECT_EQ(core->params[45], c.e45);
        EXPECT_EQ(core->params[46], c.e46);
        for (unsigned m : {33u, 34u, 35u, 36u, 42u})
            EXPECT_EQ(core->params[m], -1.0f) << "meter " << m;
        // Values not covered keep what the instance held; covered ones pass the value rule.
        const long covered = std::min<long>(c.count, ZBP_COUNT);
        for (long i = 0; i < ZBP_COUNT; ++i) {
            // Ids 3, 45 and 46 vary by case or come from the migration, and meters keep their -1,
            // so the general expectation below does not fit them.
            if (i == 3 || i == 45 || i == 46 || isMeterParam(unsigned(i))) continue;
            const float expect = i < covered ? (i == 47 ? 0.0f : kParams[i].max) : kParams[i].def;
            EXPECT_EQ(core->params[i], expect) << "id " << i;
        }
    }
}
