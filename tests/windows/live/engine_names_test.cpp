// Endpoint display names, the command-line lookup and the failure texts of the live engine, in every
// language.
#include "live_names.h"

#include "zb_text.h"

#include <gtest/gtest.h>

namespace {

// Known codes have a text row of their own; other codes get the general text with the code as
// eight upper-case hex digits, padded with zeros.
TEST(LiveNames, ErrTextRowsInEveryLanguage) {
    struct Case {
        uint32_t code;
        int row;
    } cases[] = {
        {kHrAccessDenied, ZBT_ERR_NO_MIC_ACCESS_WIN},
        {kHrDeviceInvalidated, ZBT_ERR_DEVICE_INVALIDATED},
        {kHrUnsupportedFormat, ZBT_ERR_FORMAT_UNSUPPORTED},
        {kHrDeviceInUse, ZBT_ERR_DEVICE_EXCLUSIVE},
        {kHrEndpointCreateFailed, ZBT_ERR_DEVICE_OPEN},
        {kHrServiceNotRunning, ZBT_ERR_AUDIO_SERVICE},
    };
    // Row numbers are pinned because they index kZBText, which holds four languages a row: row 106
    // starts at entry 106 * 4 = 424.
    EXPECT_EQ(ZBT_ERR_NO_MIC_ACCESS_WIN, 106);
    EXPECT_EQ(ZBT_ERR_DEVICE_INVALIDATED, 115);
    EXPECT_EQ(ZBT_ERR_FEEDBACK_LOOP, 119);
    EXPECT_EQ(ZBT_ERR_DEVICE_REFUSES, 122);
    for (int lang = 0; lang < 4; ++lang)
        for (const Case& c : cases) {
            const std::wstring t = errTextIn(static_cast<int32_t>(c.code), lang);
            // The expected text passes through widenUtf8 as well, so an error in the widening
            // would not show here; Utf8Widening covers that.
            EXPECT_EQ(t, widenUtf8(kZBText[c.row * 4 + lang]))
                << "code " << std::hex << c.code << " lang " << lang;
            EXPECT_FALSE(t.empty());
        }
    EXPECT_EQ(errTextIn(static_cast<int32_t>(kHrFail), ZB_LANG_EN), L"Device reports an error (0x80004005)");
    EXPECT_EQ(errTextIn(static_cast<int32_t>(kHrFail), ZB_LANG_DE),
              L"Ger\u00e4t meldet einen Fehler (0x80004005)");
    EXPECT_EQ(errTextIn(0x0000000A, ZB_LANG_EN), L"Device reports an error (0x0000000A)");
    // An unknown language number, 7 here and -1 below, gives the English text.
    EXPECT_EQ(errTextIn(static_cast<int32_t>(0x88890001u), 7), L"Device reports an error (0x88890001)");
    EXPECT_EQ(textIn(ZBT_INPUT_PREFIX, ZB_LANG_EN), L"Input: ");
    EXPECT_EQ(textIn(ZBT_OUTPUT_PREFIX, ZB_LANG_EN), L"Output: ");
    EXPECT_EQ(textIn(ZBT_INPUT_PREFIX, ZB_LANG_DE), L"Eingang: ");
    EXPECT_EQ(textIn(ZBT_OUTPUT_PREFIX, ZB_LANG_ES), L"Salida: ");
    EXPECT_EQ(textIn(ZBT_INPUT_PREFIX, ZB_LANG_ZH), L"\u8f93\u5165\uff1a");
    EXPECT_EQ(textIn(ZBT_OUTPUT_PREFIX, -1), L"Output: ");
}

// Well-formed sequences of one to four bytes become their characters; a malformed or incomplete
// one becomes U+FFFD and the text around it is kept.
TEST(LiveNames, Utf8Widening) {
    EXPECT_EQ(widenUtf8(""), L"");
    EXPECT_EQ(widenUtf8("Kan\xc3\xa4le"), L"Kan\u00e4le");
    EXPECT_EQ(widenUtf8("\xe5\xa3\xb0\xe9\x81\x93"), L"\u58f0\u9053");
    const std::wstring astral = widenUtf8("\xf0\x9f\x8e\xa7"); // U+1F3A7
    // A 16-bit wchar_t needs a surrogate pair: 0x1F3A7 - 0x10000 = 0xF3A7, whose upper ten bits
    // 0x3C give 0xD83C and whose lower ten bits 0x3A7 give 0xDFA7.
    if (sizeof(wchar_t) == 2) {
        ASSERT_EQ(astral.size(), 2u);
        EXPECT_EQ(static_cast<unsigned>(astral[0]), 0xD83Cu);
        EXPECT_EQ(static_cast<unsigned>(astral[1]), 0xDFA7u);
    } else {
        EXPECT_EQ(astral, std::wstring(1, static_cast<wchar_t>(0x1F3A7)));
    }
    // The literal is split because b is a hex digit and would otherwise be taken into the \xff
    // escape.
    EXPECT_EQ(widenUtf8("a\xff"
                        "b"),
              L"a\uFFFDb");
    EXPECT_EQ(widenUtf8("a\xc3"), L"a\uFFFD"); // cut short at the end
}

// The channel count is added, after two spaces, from three channels on; mono and stereo names stay
// plain. The Loopback prefix is the same in English and German, and is written even before an
// empty name.
TEST(LiveNames, DisplayNames) {
    struct Case {
        DevEntry e;
        int lang;
        const wchar_t* want;
    } cases[] = {
        {{L"{out}", L"Speakers", 2, 48000, false}, ZB_LANG_EN, L"Speakers"},
        {{L"{out}", L"Speakers", 2, 48000, true}, ZB_LANG_EN, L"Loopback: Speakers"},
        {{L"{mic}", L"Mic", 1, 44100, false}, ZB_LANG_DE, L"Mic"},
        {{L"{71}", L"Surround", 8, 48000, false}, ZB_LANG_EN, L"Surround  (8 channels)"},
        {{L"{71}", L"Surround", 8, 48000, true}, ZB_LANG_DE, L"Loopback: Surround  (8 Kan\u00e4le)"},
        {{L"{3}", L"Three", 3, 48000, false}, ZB_LANG_ES, L"Three  (3 canales)"},
        {{L"{6}", L"Six", 6, 48000, false}, ZB_LANG_ZH, L"Six  (6 \u58f0\u9053)"},
        {{L"{x}", L"", 2, 48000, true}, ZB_LANG_EN, L"Loopback: "},
        {{L"{x}", L"Any", 8, 48000, false}, 9, L"Any  (8 channels)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(devDisplayNameIn(c.e, c.lang), c.want);
}

// A query matches part of a name without regard to case, and the first match in list order wins.
// An empty query or * takes the first entry. The loop: prefix, in either case, restricts the
// search to loopback entries; without it they are skipped.
TEST(LiveNames, FindDev) {
    // Inputs as listed: capture endpoints first, then one loopback entry per render endpoint (same ids).
    const std::vector<DevEntry> inputs = {
        {L"{c1}", L"Microphone (USB)", 1, 48000, false},
        {L"{c2}", L"Line In", 2, 44100, false},
        {L"{r1}", L"Speakers", 2, 48000, true},
        {L"{r2}", L"Main Speakers 7.1", 8, 48000, true},
    };
    const std::vector<DevEntry> outputs = {
        {L"{r1}", L"Speakers", 2, 48000, false},
        {L"{r2}", L"Main Speakers 7.1", 8, 48000, false},
    };
    struct Case {
        const std::vector<DevEntry>* list;
        const wchar_t* query;
        const wchar_t* id; // null: nothing found
        bool loopback;
    } cases[] = {
        {&inputs, L"*", L"{c1}", false},
        {&inputs, L"loop:*", L"{r1}", true},
        {&inputs, L"LOOP:Speak", L"{r1}", true},
        {&inputs, L"Loop:main", L"{r2}", true},
        {&inputs, L"loop:", L"{r1}", true},
        {&inputs, L"", L"{c1}", false},
        {&inputs, L"line", L"{c2}", false},
        {&inputs, L"USB", L"{c1}", false},
        {&inputs, L"speakers", nullptr, false}, // only loopback names match, and the prefix is missing
        {&inputs, L"loop:line", nullptr, false},
        {&inputs, L"nothing", nullptr, false},
        {&outputs, L"loop:*", nullptr, false}, // outputs are never loopback entries
        {&outputs, L"loop:Speakers", nullptr, false},
        {&outputs, L"*", L"{r1}", false},
        {&outputs, L"7.1", L"{r2}", false},
        {&outputs, L"MAIN", L"{r2}", false},
    };
    for (const Case& c : cases) {
        const DevEntry* e = findDev(*c.list, c.query);
        if (!c.id) {
            // Copying wide characters one by one into a narrow string works for these queries
            // because they are plain ASCII.
            EXPECT_EQ(e, nullptr) << "query " << std::string(c.query, c.query + wcslen(c.query));
            continue;
        }
        // This has to be an ASSERT, since the checks after it read through the pointer.
        ASSERT_NE(e, nullptr) << "query " << std::string(c.query, c.query + wcslen(c.query));
        EXPECT_EQ(e->id, c.id);
        EXPECT_EQ(e->loopback, c.loopback);
    }
    // With an empty list even * finds nothing.
    EXPECT_EQ(findDev({}, L"*"), nullptr);
}

} // namespace
