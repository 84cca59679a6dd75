/*
 * Checks the text forms of the stored settings as conversions in memory, without touching a file:
 * float states as hex words, named preset lists, the last preset's name and the language choice.
 * Most tests run a table of inputs against expected results, then feed formatted text back through
 * the matching parser. Floats are compared by bit pattern where NaNs or signed zeros matter. The
 * preset and last-name formats are also tested together, since a name read from one must survive
 * the other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "zb_settings_format.h"
#include "zb_text.h"

namespace {

using Words = std::vector<uint32_t>;

// Gives the bit patterns so that EXPECT_EQ can compare them: as floats, a NaN would differ from
// itself and -0 would equal +0.
std::vector<uint32_t> bitsOf(const std::vector<float>& v) {
    std::vector<uint32_t> w;
    for (float f : v)
        w.push_back(floatBits(f));
    return w;
}

} // namespace

// Each word becomes eight lower-case digits, zero-padded, with one blank between words and none at
// the end. A count of zero or less gives empty text.
TEST(HexWords, JoinFormat) {
    const uint32_t w[3] = {0x3f800000u, 0xbf000000u, 0x0000000au};
    EXPECT_EQ(hexJoin(w, 0), "");
    EXPECT_EQ(hexJoin(w, -3), "");
    EXPECT_EQ(hexJoin(w, 1), "3f800000");
    EXPECT_EQ(hexJoin(w, 3), "3f800000 bf000000 0000000a");
    const uint32_t all = 0xFFFFFFFFu;
    EXPECT_EQ(hexJoin(&all, 1), "ffffffff");
}

// Parsing stops at the first thing that is no hex word and keeps the words before it; it reports
// no error. That is why "3f800000,bf000000" gives one word and "ghijkl" gives none.
TEST(HexWords, ParseTable) {
    struct Case {
        std::string text;
        Words words;
    };
    // A minus sign negates modulo 2^32: -3f800000 is 0x100000000 - 0x3f800000 = 0xc0800000. A
    // saturated value ignores the sign, so -100000000 stays 0xFFFFFFFF instead of becoming 1.
    const Case cases[] = {
        {"", {}},
        {"3f800000 bf000000\r\n", {0x3f800000u, 0xbf000000u}},
        {"3f800000\tbf000000", {0x3f800000u, 0xbf000000u}},
        {"3f800000     bf000000", {0x3f800000u, 0xbf000000u}},
        {"3f800000\nbf000000\r\n40000000", {0x3f800000u, 0xbf000000u, 0x40000000u}},
        {" \t\r\n\v\f3f800000", {0x3f800000u}},
        {"3f800000,bf000000", {0x3f800000u}},
        {"3f800000 , bf000000", {0x3f800000u}},
        {"ghijkl", {}},
        {"\r\n", {}},
        {"   ", {}},
        {"DEADBEEF deadBeef", {0xdeadbeefu, 0xdeadbeefu}},
        {"7", {7u}},
        // Nine or more significant digits saturate; leading zeros are not significant.
        {"123456789", {0xFFFFFFFFu}},
        {"fffffffff 1", {0xFFFFFFFFu, 1u}},
        {"10000000000000000 2", {0xFFFFFFFFu, 2u}},
        {"000000001", {1u}},
        {"00000000000000003f800000", {0x3f800000u}},
        // Sign and prefix.
        {"0x3f800000", {0x3f800000u}},
        {"0X10 0x20", {0x10u, 0x20u}},
        {"0x", {0u}},
        {"0xg", {0u}},
        {"+10", {0x10u}},
        {"-1", {0xFFFFFFFFu}},
        {"-3f800000", {0xc0800000u}},
        {"-0", {0u}},
        {"-0x10", {0xFFFFFFF0u}},
        {"-100000000", {0xFFFFFFFFu}},
        {"- 10", {}},
        {"10 -20", {0x10u, 0xFFFFFFE0u}},
        {"+-1", {}},
        // The text ends at its first NUL; other bytes end the list.
        {std::string("10 \0 20", 7), {0x10u}},
        {"10\x80 20", {0x10u}},
        {"10 20x 30", {0x10u, 0x20u}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseHexWords(c.text), c.words) << "text \"" << c.text << "\"";
}

TEST(HexWords, LastStateIsExactBytesAndRoundTripsBitExact) {
    std::vector<float> v(48);
    // Spreads the exponents from 2^-24 upwards, with every third value negative. i / 64 needs six
    // mantissa bits at most, so each value is exact.
    for (int i = 0; i < 48; ++i)
        v[i] = (float)std::ldexp(1.0 + i / 64.0, i - 24) * (i % 3 ? 1.0f : -1.0f);
    // NaN payloads, signalling NaN, infinities, signed zero and a denormal stay as they are.
    const uint32_t special[] = {0x7fc01234u, 0xffbadbadu, 0x7f800001u, 0x7f800000u,
                                0xff800000u, 0x80000000u, 0x00000001u, 0xffffffffu};
    // Overwrites the last eight slots, 40 to 47. Such values must be copied and not computed with:
    // arithmetic on the signalling NaN 0x7f800001 may set its quiet bit and change the stored
    // word.
    for (int i = 0; i < 8; ++i)
        v[40 + i] = floatFromBits(special[i]);

    const std::string text = formatLastState(v.data(), 48);
    // 48 words of eight digits plus one separator each: 48 * 9 = 432, the last separator being the
    // line feed.
    ASSERT_EQ(text.size(), 432u);
    EXPECT_EQ(text.back(), '\n');
    // Leaves out the final byte: index 431 is also 8 modulo 9, but holds the line feed instead of
    // a blank.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const char c = text[i];
        if (i % 9 == 8)
            EXPECT_EQ(c, ' ') << i;
        else
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << i;
    }
    // Word 40, the first special one, starts at byte 40 * 9 = 360.
    EXPECT_EQ(text.substr(40 * 9, 9), "7fc01234 ");
    EXPECT_EQ(bitsOf(parseLastState(text)), bitsOf(v));
    // Unlike hexJoin, an empty state still writes its line end, and reading that gives an empty
    // list again.
    EXPECT_EQ(formatLastState(v.data(), 0), "\n");
    EXPECT_TRUE(parseLastState("\n").empty());
}

TEST(Presets, FixtureLoadsAndSavesToExpectedText) {
    const std::string file = "B\t3f800000\r\n"
                             "A\t3f800000 40000000\n"
                             "\tdeadbeef\n"
                             "C\n"
                             "D\t\n"
                             "A\t00000000";
    // Lines with an empty name (the deadbeef one), without a TAB (C) or without any word (D) are
    // dropped. The second A replaces the first entirely, leaving one word instead of two, and
    // counts although no line end follows it.
    const UserPresetMap m = parseUserPresets(file);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(bitsOf(m.at("A")), Words{0x00000000u});
    EXPECT_EQ(bitsOf(m.at("B")), Words{0x3f800000u});
    EXPECT_EQ(formatUserPresets(m), "A\t00000000\nB\t3f800000\n");

    EXPECT_EQ(formatUserPresets({}), "");
    EXPECT_TRUE(parseUserPresets("").empty());
    EXPECT_TRUE(parseUserPresets("\n\n\r\n").empty());
}

// The order must come from unsigned bytes: with signed ones, names starting with 0xC3 or 0xE4
// would sort before the ASCII names.
TEST(Presets, NamesAreKeptExactlyAndSortedByUnsignedBytes) {
    UserPresetMap m;
    const std::vector<std::string> names = {"\xe4\xb8\xad", "a",     "\xc3\xa4", "B",
                                            "ab",           " pad ", "x\ry",     "\x7f"};
    // Braced initialisers are evaluated left to right, so -x sees the raised value: the names get
    // {1, -1}, {2, -2} and so on. Since the pairs all differ, values that end up under the wrong
    // name are noticed.
    float x = 0.0f;
    for (const auto& n : names)
        m[n] = {x += 1.0f, -x};
    const std::string text = formatUserPresets(m);
    // Byte order: blank, B, a, ab, x CR y, DEL, then the multi-byte names (0xC3 before 0xE4).
    const std::vector<std::string> order = {" pad ", "B",    "a",        "ab",
                                            "x\ry",  "\x7f", "\xc3\xa4", "\xe4\xb8\xad"};
    // pos stands at the start of a line. The comparison includes the TAB, so "a" cannot match the
    // line of "ab". A mismatch ends the test, as the later positions would mean nothing.
    size_t pos = 0;
    for (const auto& n : order) {
        ASSERT_EQ(text.compare(pos, n.size() + 1, n + "\t"), 0) << "expected " << n << " at " << pos;
        pos = text.find('\n', pos) + 1;
    }
    const UserPresetMap back = parseUserPresets(text);
    ASSERT_EQ(back.size(), m.size());
    for (const auto& e : m)
        EXPECT_EQ(bitsOf(back.at(e.first)), bitsOf(e.second)) << e.first;

    // The first TAB ends a name.
    EXPECT_EQ(parseUserPresets("a\tz\t3f800000\n").count("a"), 0u); // "z" is no hex word
    // A second TAB is white space between words, so the list goes on to "z" and ends there with
    // one word.
    EXPECT_EQ(parseUserPresets("a\t3f800000\tz\n").at("a").size(), 1u);
}

// CR and LF are cut from the end in any mix; blanks, TABs and line ends inside the name stay. If
// nothing is left, the default name is returned.
TEST(LastPresetName, TrimsOnlyTrailingLineEnds) {
    struct Case {
        std::string text, name;
    };
    const Case cases[] = {
        {"Club laut\r\n\r\n", "Club laut"},
        {"Club laut", "Club laut"},
        {"\r\n", "Quorvane Basic"},
        {"", "Quorvane Basic"},
        {"\n\r\r\n", "Quorvane Basic"},
        {" x \n", " x "},
        {"a\r\nb\n", "a\r\nb"},
        {"\tname\t\n", "\tname\t"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseLastPresetName(c.text), c.name) << c.text;
    EXPECT_EQ(formatLastPresetName("Kleine PA"), "Kleine PA\n");
    EXPECT_EQ(parseLastPresetName(formatLastPresetName(" x ")), " x ");
}

// Trailing CRs are removed from a name as the preset list is read, because the last-name file
// could not give them back.
TEST(Presets, EveryNameReadComesBackThroughBothFiles) {
    // The first row is the fuzzer's: a name ending in CR came back from "lastpreset.txt" without it.
    struct Case {
        std::string file;
        std::map<std::string, uint32_t> presets; // name -> first word
    };
    // Cutting can make two names equal: "Mine\r" and "Mine" become one preset, and the later line
    // wins with 0x40000000. A name made of CRs alone becomes empty and its line is dropped.
    // Leading and inner CRs are kept.
    const Case cases[] = {
        {"Mine\r\t3f800000\n", {{"Mine", 0x3f800000u}}},
        {"Mine\r\r\t3f800000\r\n", {{"Mine", 0x3f800000u}}},
        {"Mine\r\t3f800000\nMine\t40000000\n", {{"Mine", 0x40000000u}}},
        {"\r\t3f800000\n\r\r\t3f800000\n", {}},
        {"x\ry\r\t3f800000\n", {{"x\ry", 0x3f800000u}}},
        {" pad \r\t3f800000\n\rlead\t40000000", {{" pad ", 0x3f800000u}, {"\rlead", 0x40000000u}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const UserPresetMap m = parseUserPresets(c.file);
        std::map<std::string, uint32_t> got;
        for (const auto& e : m)
            got[e.first] = floatBits(e.second.at(0));
        // The comparison of whole maps below works on float values, which is enough here because
        // the words are 1.0 and 2.0; a NaN would make it fail.
        EXPECT_EQ(got, c.presets);
        EXPECT_EQ(parseUserPresets(formatUserPresets(m)), m);
        for (const auto& e : m)
            EXPECT_EQ(parseLastPresetName(formatLastPresetName(e.first)), e.first);
    }
}

TEST(Language, FileFormatAndCodes) {
    EXPECT_EQ(formatLanguageFile(ZB_LANG_DE), "de\n");
    EXPECT_EQ(formatLanguageFile(ZB_LANG_EN), "en\n");
    EXPECT_EQ(formatLanguageFile(ZB_LANG_ES), "es\n");
    EXPECT_EQ(formatLanguageFile(ZB_LANG_ZH), "zh\n");
    // Numbers outside the language range, on either side, give empty text instead of a code.
    EXPECT_EQ(formatLanguageFile(4), "");
    EXPECT_EQ(formatLanguageFile(-1), "");

    struct Case {
        std::string text;
        int lang;
    };
    // The first two bytes decide, in either case, so "deutsch" and "De\n" both give 0. Leading
    // white space is not skipped, and anything unknown or too short gives -1. The explicit length
    // keeps the NUL in the "d\0" row.
    const Case cases[] = {
        {"de", 0},        {"DE", 0},    {"De\n", 0},  {"deutsch", 0},
        {"en", 1},        {"ES_es", 2}, {"es-MX", 2}, {"ZH\r\n", 3},
        {"zh", 3},        {"fr", -1},   {"d", -1},    {"", -1},
        {"xx", -1},       {"\nde", -1}, {" de", -1},  {std::string("d\0", 2), -1},
        {"\xc4\xc5", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(langFromCode(c.text), c.lang) << c.text;
    // Ties the code table's order to the language numbers, and shows that the line end written to
    // the file does not disturb reading.
    for (int l = 0; l < ZB_LANG_COUNT; ++l) {
        EXPECT_EQ(langFromCode(kZBLangIso[l]), l);
        EXPECT_EQ(langFromCode(formatLanguageFile(l)), l);
    }
}

// The low ten bits of a Windows language id hold the primary language, the bits above them the
// region: 0x0C07 & 0x3FF = 0x07 is German, just as 0x0407 is. Languages without a translation give
// English (1), never -1, so this last step always yields a usable number.
TEST(Language, SystemUiLanguageTable) {
    struct Case {
        unsigned id;
        int lang;
        const char* what;
    };
    const Case cases[] = {
        {0x0804, 3, "zh-CN"},    {0x0404, 3, "zh-TW"},
        {0x0C04, 3, "zh-HK"},    {0x7C04, 3, "zh-Hant"},
        {0x0407, 0, "de-DE"},    {0x0807, 0, "de-CH"},
        {0x0C07, 0, "de-AT"},    {0x0C0A, 2, "es-ES"},
        {0x080A, 2, "es-MX"},    {0x540A, 2, "es-US"},
        {0x0409, 1, "en-US"},    {0x0809, 1, "en-GB"},
        {0x040C, 1, "fr-FR"},    {0x0403, 1, "ca-ES"},
        {0x0405, 1, "cs-CZ"},    {0x0406, 1, "da-DK"},
        {0x0408, 1, "el-GR"},    {0x0411, 1, "ja-JP"},
        {0x0419, 1, "ru-RU"},    {0x0410, 1, "it-IT"},
        {0x000B, 1, "fi"},       {0x0000, 1, "neutral"},
        {0x0001, 1, "ar"},       {0x03FF, 1, "max primary"},
        {0xFFFF, 1, "all bits"}, {0x10407, 0, "bits above 16"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(langFromUiLanguage(c.id), c.lang) << c.what;
}

TEST(Language, EnvironmentOverFileOverSystem) {
    // The table stores pointers to these strings, so they need names and must outlive it.
    const std::string zh = "ZH\r\n", xx = "xx", empty, de = "de\n";
    struct Case {
        const char* env;
        const std::string* file;
        unsigned ui;
        int lang;
    };
    // A null env means the variable is unset, a null file that there is none. An empty file is
    // passed over like an unknown one: with 0x080A the system's Spanish (2) decides.
    const Case cases[] = {
        {"ES_es", &de, 0x0804, 2}, // the variable wins over file and system
        {"fr", &de, 0x0804, 0},    // an unknown variable falls through to the file
        {"e", &de, 0x0804, 0},     // so does a single letter
        {"", &de, 0x0804, 0},      // and an empty one
        {nullptr, &zh, 0x0407, 3}, // the file over the system
        {nullptr, &xx, 0x0407, 0}, // an unknown file falls through to the system
        {nullptr, &empty, 0x080A, 2},  {nullptr, nullptr, 0x0404, 3},
        {nullptr, nullptr, 0x040C, 1}, {"en", nullptr, 0x0407, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decideLanguage(c.env, c.file, c.ui), c.lang)
            << (c.env ? c.env : "(unset)") << " / " << (c.file ? *c.file : "(missing)");
}
