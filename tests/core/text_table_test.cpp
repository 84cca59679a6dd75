/*
 * Checks the translated texts in kZBText, a flat table with one row per text and one column per
 * language. Small helpers do the groundwork: a strict UTF-8 check, a scan for printf directives, a
 * lower-casing for look-alike texts and a lookup by row and language. The tests then compare rows
 * across languages and pin the texts whose blanks, quotes or wording matter. The lookup has no
 * range check, and the blank test needs non-empty strings, which the first test verifies for the
 * whole table.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "zb_text.h"

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(const char* s) {
    // Read as unsigned, or bytes from 0x80 up could turn negative and pass the ASCII test below.
    const unsigned char* p = (const unsigned char*)s;
    while (*p) {
        unsigned c = *p++;
        int extra;
        unsigned cp, minCp;
        if (c < 0x80) continue;
        // The lead byte gives the number of continuation bytes and the top bits of the code point.
        // minCp is the smallest value that needs this length, so anything below it is overlong.
        if ((c & 0xE0) == 0xC0)
            extra = 1, cp = c & 0x1F, minCp = 0x80;
        else if ((c & 0xF0) == 0xE0)
            extra = 2, cp = c & 0x0F, minCp = 0x800;
        else if ((c & 0xF8) == 0xF0)
            extra = 3, cp = c & 0x07, minCp = 0x10000;
        else
            return false;
        for (int i = 0; i < extra; ++i) {
            // The terminating zero fails this test too, so a sequence cut off at the end of the
            // string is rejected before the pointer moves past it.
            if ((*p & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (*p++ & 0x3F);
        }
        // E2 82 AC gives 2, then 0x82, then 0x20AC, which is at least 0x800 and passes. C0 80
        // gives 0, below 0x80, and fails.
        if (cp < minCp || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    }
    return true;
}

// The conversion directives of a text, in order ("%s", "%d", "%.0f" ...).
std::vector<std::string> placeholders(const char* s) {
    std::vector<std::string> out;
    for (const char* p = std::strchr(s, '%'); p; p = std::strchr(p, '%')) {
        // Skips flags, width, precision and length. For "%.0f" the span is 2, so n is 3, and the
        // letter makes it 4. A bare percent sign in running text is collected as well.
        size_t n = 1 + std::strspn(p + 1, "0123456789.-+ #lh");
        // At the end of the string there is no letter, and counting the terminator would send the
        // next search past the end.
        if (p[n]) ++n; // the conversion letter
        out.emplace_back(p, n);
        p += n;
    }
    return out;
}

// Lower case for ASCII and the Latin-1 capitals (À..Þ) in UTF-8.
std::string lowerLatin(const char* s) {
    std::string out = s;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = (unsigned char)out[i];
        if (c >= 'A' && c <= 'Z') out[i] = (char)(c + 32);
        if (c == 0xC3 && i + 1 < out.size()) {
            unsigned char d = (unsigned char)out[i + 1];
            // C3 80 to C3 9E are the capitals, and adding 32 to the second byte gives the small
            // letter: C3 96 (Ö) becomes C3 B6 (ö). 0x97 is the multiplication sign, which has no
            // lower case.
            if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = (char)(d + 32);
            ++i;
        }
    }
    return out;
}

const char* entry(int row, int lang) {
    return kZBText[row * ZB_LANG_COUNT + lang];
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains the pattern
    // cannot loop forever. The pattern must not be empty, since that matches everywhere.
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
    return s;
}

} // namespace

TEST(TextTable, EveryEntryIsNonEmptyValidUtf8) {
    ASSERT_EQ(ZBT_COUNT, 123);
    ASSERT_EQ(ZBT_ERR_DEVICE_REFUSES, 122);
    for (int i = 0; i < ZBT_COUNT * ZB_LANG_COUNT; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        // A null entry has to end the test here, before strlen reads it.
        ASSERT_NE(kZBText[i], nullptr);
        EXPECT_GT(std::strlen(kZBText[i]), 0u);
        EXPECT_TRUE(validUtf8(kZBText[i]));
    }
    for (const char* const* t : {kZBLangIso, kZBLangCode, kZBLangMenuName, kZBLangLocale})
        for (int l = 0; l < ZB_LANG_COUNT; ++l)
            EXPECT_TRUE(t[l] && *t[l] && validUtf8(t[l]));
}

TEST(TextTable, PlaceholdersAgreeAcrossLanguages) {
    for (int r = 0; r < ZBT_COUNT; ++r) {
        const auto en = placeholders(entry(r, ZB_LANG_EN));
        for (int l = 0; l < ZB_LANG_COUNT; ++l) {
            SCOPED_TRACE("row " + std::to_string(r) + " language " + std::to_string(l));
            EXPECT_EQ(placeholders(entry(r, l)), en);
        }
        // Only these three rows may hold a percent sign at all; in any other row it would be
        // collected as a directive and fail the check below.
        const bool formatRow =
            r == ZBT_DELETE_PRESET_QUESTION || r == ZBT_ERR_DEVICE_START || r == ZBT_ERR_PLUGIN_START;
        EXPECT_EQ(!en.empty(), formatRow) << "row " << r;
    }
    EXPECT_EQ(placeholders(entry(ZBT_ERR_PLUGIN_START, ZB_LANG_EN)),
              (std::vector<std::string>{"%.0f", "%d"}));
    EXPECT_EQ(placeholders(entry(ZBT_DELETE_PRESET_QUESTION, ZB_LANG_ZH)), std::vector<std::string>{"%s"});

    // The macOS application formats rows 108 and 113 with printf: the arguments land in order.
    for (int l = 0; l < ZB_LANG_COUNT; ++l) {
        char buf[256];
        std::snprintf(buf, sizeof buf, entry(ZBT_ERR_PLUGIN_START, l), 44100.0, -7);
        std::string s = buf;
        size_t rate = s.find("44100"), code = s.find("-7");
        EXPECT_TRUE(rate != std::string::npos && code != std::string::npos && rate < code) << s;
    }
}

TEST(TextTable, MeaningfulBlanksAndNoStrayOnes) {
    // Needs a non-empty string: with n = 0 the index n - 1 would wrap around.
    auto isBlankAt = [](const char* s, bool front) {
        size_t n = std::strlen(s);
        return front ? s[0] == ' ' : s[n - 1] == ' ';
    };
    for (int l = 0; l < ZB_LANG_COUNT; ++l) {
        // Exactly three leading blanks: two would give 2, four would give npos.
        EXPECT_EQ(std::string(entry(ZBT_NO_USER_PRESETS, l)).substr(0, 4).find_first_not_of(' '), 3u);
    }
    for (int l : {ZB_LANG_DE, ZB_LANG_EN, ZB_LANG_ES}) {
        EXPECT_TRUE(isBlankAt(entry(ZBT_USER_SUFFIX, l), true));
        EXPECT_NE(entry(ZBT_USER_SUFFIX, l)[1], ' ');
        EXPECT_TRUE(isBlankAt(entry(ZBT_INPUT_PREFIX, l), false));
        EXPECT_TRUE(isBlankAt(entry(ZBT_OUTPUT_PREFIX, l), false));
    }
    // The Chinese suffix opens with a full-width bracket instead of a blank; rfind from position 0
    // tests for a prefix.
    EXPECT_EQ(std::string(entry(ZBT_USER_SUFFIX, ZB_LANG_ZH)).rfind("（", 0), 0u);
    const std::string colon = "：";
    for (int r : {ZBT_INPUT_PREFIX, ZBT_OUTPUT_PREFIX}) {
        std::string zh = entry(r, ZB_LANG_ZH);
        EXPECT_EQ(zh.compare(zh.size() - colon.size(), colon.size(), colon), 0);
    }
    // Every other entry is trimmed: a stray blank would shift labels on screen.
    for (int r = 0; r < ZBT_COUNT; ++r) {
        if (r == ZBT_NO_USER_PRESETS || r == ZBT_USER_SUFFIX || r == ZBT_INPUT_PREFIX ||
            r == ZBT_OUTPUT_PREFIX)
            continue;
        for (int l = 0; l < ZB_LANG_COUNT; ++l) {
            const char* s = entry(r, l);
            EXPECT_FALSE(isBlankAt(s, true) || isBlankAt(s, false) || std::strpbrk(s, "\t\r\n"))
                << "row " << r << " language " << l << ": \"" << s << "\"";
        }
    }
}

TEST(TextTable, PresetKeysAndLookAlikeRows) {
    // The German texts of the factory preset rows are the keys stored in the preset files.
    const char* keys[5] = {"Basis", "Club laut", "Kleine PA", "Lounge / Dinner", "Nur Schutz"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(entry(ZBT_PRESET_BASIS + i, ZB_LANG_DE), keys[i]);

    // Equal in English but different in German, so the two rows cannot be merged.
    EXPECT_STREQ(entry(ZBT_ERR_DEVICE_HOGGED, ZB_LANG_EN), entry(ZBT_ERR_DEVICE_EXCLUSIVE, ZB_LANG_EN));
    EXPECT_STRNE(entry(ZBT_ERR_DEVICE_HOGGED, ZB_LANG_DE), entry(ZBT_ERR_DEVICE_EXCLUSIVE, ZB_LANG_DE));
    for (auto pair :
         {std::make_pair(ZBT_SAVE, ZBT_DIALOG_SAVE), std::make_pair(ZBT_LATENCY, ZBT_LATENCY_STATUS),
          std::make_pair(ZBT_BUFFER_LABEL, ZBT_BUFFER)}) {
        EXPECT_STREQ(entry(pair.first, ZB_LANG_ZH), entry(pair.second, ZB_LANG_ZH));
        for (int l : {ZB_LANG_DE, ZB_LANG_EN, ZB_LANG_ES}) {
            EXPECT_STRNE(entry(pair.first, l), entry(pair.second, l));
            // Apart from case the two texts must be the same, so a change to one row has to be
            // made in the other too.
            EXPECT_EQ(lowerLatin(entry(pair.first, l)), lowerLatin(entry(pair.second, l)));
        }
    }
}

TEST(TextTable, DeleteQuestionKeepsQuotesAroundTheName) {
    const std::string es = replaceAll(entry(ZBT_DELETE_PRESET_QUESTION, ZB_LANG_ES), "%s", "Club laut");
    EXPECT_EQ(es, "¿Eliminar el preset «Club laut»?");
    const std::string de = replaceAll(entry(ZBT_DELETE_PRESET_QUESTION, ZB_LANG_DE), "%s", "50%s");
    EXPECT_EQ(de, "Preset „50%s“ löschen?"); // a name holding "%s" is inserted, not expanded again
}

TEST(TextTable, OutOfRangeLanguageLooksUpEnglish) {
    for (int r = 0; r < ZBT_COUNT; ++r) {
        // Pointers are compared, so the lookup must return the English entry itself. Used
        // unchecked as a column, such a value would reach into another row or outside the table.
        for (int bad : {4, 5, 1000, INT_MAX, -1, -4, INT_MIN})
            EXPECT_EQ(zbTextIn(r, bad), entry(r, ZB_LANG_EN));
        for (int l = 0; l < ZB_LANG_COUNT; ++l)
            EXPECT_EQ(zbTextIn(r, l), entry(r, l));
    }
    EXPECT_STREQ(zbTextIn(ZBT_ON, 4), "ON");
    EXPECT_STREQ(zbTextIn(ZBT_ON, ZB_LANG_DE), "AN");
}
