// The parameter mapping both VST3 plug-ins share: host order, normalised <-> plain values and the UTF-8 ->
// UTF-16 conversion of every text handed to a host.
#include "test_host.h"

#include "param_record.h"

#include <cmath>

#include <gtest/gtest.h>

#include "zb_vst3_params.h"

using namespace zbtest;

TEST(Vst3ParamRules, HostOrderLeavesOutLegacyAndMeters) {
    const std::vector<int32_t> expected = {44, 29, 0,  1,  2,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                           13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                                           27, 28, 30, 31, 32, 37, 38, 39, 40, 41, 43, 45, 46, 47};
    EXPECT_EQ(zbExposedIds(), expected);
}

TEST(Vst3ParamRules, NormalisedAndPlainValues) {
    struct Row {
        int id;
        double plain, normalized;
    };
    const Row toNorm[] = {
        {5, 80.0, std::log(2.0) / std::log(3.75)}, // logarithmic
        {5, 40.0, 0.0},
        {5, 1000.0, 1.0}, // clamped into the range first
        {44, -6.0, 0.75},
        {29, 3.0, 3.0 / 18.0},
        {45, 2.0, std::log(2.0 / double(0.1f)) / std::log(10.0 / double(0.1f))},
        {31, 1.0, (1.0 - double(0.1f)) / double(5.0f - 0.1f)}, // span formed in float
        {0, 0.3, 0.3},
        {12, -100.0, 0.0},
    };
    for (const Row& r : toNorm)
        EXPECT_NEAR(zbNormalize(rec(r.id), r.plain), r.normalized, 1e-12) << r.id;

    const Row toPlain[] = {
        {5, std::sqrt(40.0 * 150.0), 0.5}, // 77.46 Hz
        {5, 150.0, 1.0},
        {17, 20000.0, 1.0},
        {47, 1.0, 0.7},    // Indexed: rounded
        {47, 0.0, 0.49},   //
        {39, 1.0, 0.5},    // halves away from zero
        {0, 1.0, 0.5},     // Boolean: 0.5 and up is on
        {0, 0.0, 0.49},    //
        {44, -24.0, -0.5}, // clamped to 0..1
        {44, 0.0, 1.5},
        {44, -6.0, 0.75},
    };
    for (const Row& r : toPlain)
        EXPECT_NEAR(zbPlainValue(rec(r.id), r.normalized), r.plain, 1e-9) << r.id;

    // Every continuous parameter maps its default there and back.
    for (int32_t id : zbExposedIds()) {
        const ZbcParamInfo r = rec(id);
        EXPECT_NEAR(zbPlainValue(r, zbNormalize(r, r.def)), r.def, 1e-4 * (1.0 + std::fabs(r.def))) << id;
    }
}

TEST(Vst3ParamRules, Utf8ToString128) {
    String128 s;
    utf8ToString128("R\xC3\xB6hre \xC2\xB1 \xE2\x86\x92", s);
    EXPECT_EQ(u16(s), u"R\u00f6hre \u00b1 \u2192");

    utf8ToString128("\xF0\x9F\x98\x80", s); // above U+FFFF: a surrogate pair
    EXPECT_EQ(u16(s), std::u16string({char16_t(0xD83D), char16_t(0xDE00)}));

    utf8ToString128(nullptr, s);
    EXPECT_EQ(u16(s), u"");

    std::string longText(200, 'a');
    utf8ToString128(longText.c_str(), s);
    EXPECT_EQ(u16(s), std::u16string(127, u'a'));

    // A pair that no longer fits ends the text one unit early.
    std::string edge = std::string(126, 'b') + "\xF0\x9F\x98\x80";
    utf8ToString128(edge.c_str(), s);
    EXPECT_EQ(u16(s), std::u16string(126, u'b'));

    // A sequence cut short by the end of the text is taken as far as it goes, nothing beyond.
    const char cut[] = {'a', '\xE2', '\x88', 0, 'x', 0};
    utf8ToString128(cut, s);
    EXPECT_EQ(u16(s).size(), 2u);
    EXPECT_EQ(s[0], TChar('a'));
}
