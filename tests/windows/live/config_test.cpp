// "live.txt": the writer's exact bytes, the reader's line rules (CRLF, blanks, repeated keys,
// lines of any length), saturating numbers and ids in any script.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "live_app_config.h"

namespace {

// A code point as the platform's wide string holds it (two units where wchar_t has 16 bits).
std::wstring wideOf(uint32_t cp) {
    std::wstring w;
    // A 16-bit wchar_t cannot hold a code point from 0x10000 up, so such a character becomes a
    // high and a low surrogate.
    if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
        // For 0x1F3A7 the offset is 0xF3A7: its upper bits give 0xD800 + 0x3C = 0xD83C, its lower
        // ten bits 0xDC00 + 0x3A7 = 0xDFA7.
        w += wchar_t(0xD800 + ((cp - 0x10000) >> 10));
        w += wchar_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
        w += wchar_t(cp);
    }
    return w;
}

// Starts from a default record, so a key missing from the text shows up as its default. The check
// of an already filled record calls parseLiveConfig directly instead.
LiveConfig parsed(const std::string& text) {
    LiveConfig c;
    parseLiveConfig(text, c);
    return c;
}

} // namespace

// Pins the defaults first, because the expected text is spelled out from them, then the written
// form: eight lines in a fixed order, each closed by a bare line feed. An empty id still gets its
// line.
TEST(LiveConfigFile, FirstStartExampleByteForByte) {
    LiveConfig c;
    EXPECT_EQ(c.inId, L"");
    EXPECT_EQ(c.outId, L"");
    EXPECT_EQ(c.inLoop, 0);
    EXPECT_EQ(c.inPair, 0);
    EXPECT_EQ(c.outPair, 0);
    EXPECT_EQ(c.buffer, 3);
    EXPECT_EQ(c.autostart, 1);
    EXPECT_EQ(c.wasRunning, 0);
    EXPECT_EQ(formatLiveConfig(c),
              "inId=\ninLoop=0\noutId=\ninPair=0\noutPair=0\nbuffer=3\nautostart=1\nwasRunning=0\n");

    // After a first start with the defaults and one capture device.
    c.inId = L"{0.0.1.00000000}.{6f2c1a3e-0b7d-4c55-9a41-1d2e3f405162}";
    c.outId = L"{0.0.0.00000000}.{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}";
    c.wasRunning = 1;
    const std::string bytes = "inId={0.0.1.00000000}.{6f2c1a3e-0b7d-4c55-9a41-1d2e3f405162}\n"
                              "inLoop=0\n"
                              "outId={0.0.0.00000000}.{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}\n"
                              "inPair=0\noutPair=0\nbuffer=3\nautostart=1\nwasRunning=1\n";
    EXPECT_EQ(formatLiveConfig(c), bytes);
    // The reader is held to the same hand-written text as the writer, so a matching mistake in
    // both cannot cancel out.
    EXPECT_EQ(parsed(bytes), c);
}

// Each row is parsed into a default record and compared as a whole, which also proves that the
// fields the row does not mention were left alone.
TEST(LiveConfigFile, ReaderRules) {
    struct Case {
        const char* what;
        std::string text;
        LiveConfig want; // starting from the defaults
    };
    // Gives the defaults with the row's changes applied. A plain LiveConfig{} as the expectation
    // therefore means that the text altered nothing.
    auto with = [](auto change) {
        LiveConfig c;
        change(c);
        return c;
    };
    // The key is compared exactly as it stands before the first '=': "buffer " with its trailing
    // blank is an unknown key and leaves 3, while the blank in "buffer= 4" belongs to the value,
    // where the number reader skips it.
    const Case cases[] = {
        {"empty file", "", LiveConfig{}},
        {"only buffer=4", "buffer=4\n", with([](LiveConfig& c) { c.buffer = 4; })},
        {"out of range is kept as read", "buffer=9\ninPair=7\n", with([](LiveConfig& c) {
             // Reading does not clamp, so whatever needs a valid range has to check it afterwards.
             c.buffer = 9;
             c.inPair = 7;
         })},
        {"CRLF", "inId=abc\r\ninLoop=1\r\noutPair=2\r\n", with([](LiveConfig& c) {
             // The id is the sensitive field here: a CR left in place would give "abc\r", whereas
             // a number simply ends before it.
             c.inId = L"abc";
             c.inLoop = 1;
             c.outPair = 2;
         })},
        {"several CRs", "buffer=1\r\r\r\n", with([](LiveConfig& c) { c.buffer = 1; })},
        {"blanks around =", "buffer = 4\nautostart =0\n", LiveConfig{}},
        {"blank after = only (the number reader skips it)", "buffer= 4\n",
         with([](LiveConfig& c) { c.buffer = 4; })},
        {"leading blank in the key", " buffer=4\n", LiveConfig{}},
        {"keys are case-sensitive", "Buffer=4\nINID=x\n", LiveConfig{}},
        {"a key twice: the last wins", "buffer=1\noutId=a\nbuffer=2\noutId=b\n", with([](LiveConfig& c) {
             c.buffer = 2;
             c.outId = L"b";
         })},
        {"lines without = and unknown keys", "hello\n=4\ncolour=red\nwasRunning=1\n",
         with([](LiveConfig& c) { c.wasRunning = 1; })},
        {"ids keep later =", "inId=a=b\n", with([](LiveConfig& c) { c.inId = L"a=b"; })},
        {"an empty id clears", "outId=\n", LiveConfig{}},
        {"no final line end", "autostart=0", with([](LiveConfig& c) { c.autostart = 0; })},
        {"numbers like atoi", "inLoop=+1x\ninPair=-3\noutPair=abc\nbuffer=\t 2 5\n", with([](LiveConfig& c) {
             // Digits are taken up to the first other character, so "+1x" is 1 and "\t 2 5" is 2
             // after the leading white space. Without any digit the result is 0.
             c.inLoop = 1;
             c.inPair = -3;
             c.outPair = 0;
             c.buffer = 2;
         })},
        {"saturation", "inPair=99999999999\noutPair=-99999999999\nbuffer=2147483648\nautostart=-2147483649\n",
         with([](LiveConfig& c) {
             c.inPair = INT_MAX;
             c.outPair = INT_MIN;
             // 2147483648 is one above INT_MAX and -2147483649 one below INT_MIN, the first values
             // on each side that must saturate.
             c.buffer = INT_MAX;
             c.autostart = INT_MIN;
         })},
        {"the limits themselves", "inPair=2147483647\noutPair=-2147483648\n", with([](LiveConfig& c) {
             // Both values still fit. INT_MIN has no positive counterpart in an int, so code that
             // collects the digits as a positive int and negates at the end would overflow here.
             c.inPair = INT_MAX;
             c.outPair = INT_MIN;
         })},
        {"leading zeros are no overflow", "buffer=0000000000000000000000004\n",
         with([](LiveConfig& c) { c.buffer = 4; })},
        {"a long digit string after a sign", "wasRunning=-000000000000000099999999999999999999\n",
         with([](LiveConfig& c) { c.wasRunning = INT_MIN; })},
        {"embedded NUL ends the line's text", std::string("buffer=4\0autostart=0\nwasRunning=1\n", 34),
         with([](LiveConfig& c) {
             // The explicit length 34 keeps the bytes behind the NUL: 8 for "buffer=4", 1 for the
             // NUL, 12 and 13 for the two other settings with their line ends. autostart stays 1,
             // yet the next line is read normally.
             c.buffer = 4;
             c.wasRunning = 1;
         })},
        {"a lone CR does not end a line", "buffer=4\rautostart=0\r",
         with([](LiveConfig& c) { c.buffer = 4; })},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const LiveConfig got = parsed(k.text);
        EXPECT_EQ(got, k.want) << "buffer " << got.buffer << " inPair " << got.inPair;
    }

    // Fields that the text does not name keep what the record held.
    LiveConfig held;
    // Both values differ from the defaults "" and 3, so a reader that reset the record first would
    // be noticed.
    held.inId = L"kept";
    held.buffer = 1;
    parseLiveConfig("autostart=0\n", held);
    EXPECT_EQ(held.inId, L"kept");
    EXPECT_EQ(held.buffer, 1);
    EXPECT_EQ(held.autostart, 0);
}

TEST(LiveConfigFile, LinesOfAnyLengthAreReadWhole) {
    // The fuzzer's input first: an id of about 2 KB came back cut at 2042 characters.
    const std::wstring umlaut(1, wchar_t(0xE4));
    // "inId=" takes 5 bytes, so ids of 2042 and 2043 letters make lines of 2047 and 2048 bytes. In
    // the umlaut row 5 + 2041 bytes come first, which makes the two bytes of the first umlaut the
    // 2047th and 2048th: a cut at 2047 would split the character.
    struct Case {
        const char* what;
        std::wstring id;
    } cases[] = {
        {"2 KB id", L"{0.0.1.00000000}.{" + std::wstring(2030, L'7') + L"}"},
        {"2041 + 1", std::wstring(2042, L'A')},
        {"2042 + 1", std::wstring(2043, L'A')},
        {"a character across byte 2047", std::wstring(2041, L'a') + umlaut + umlaut},
        {"64 KB", std::wstring(65536, L'x')},
        {"64 KB of umlauts", std::wstring(30000, wchar_t(0xE4))},
        {"empty", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveConfig cfg;
        cfg.inId = c.id;
        // The longer key and the suffix shift the second id against the first, so the two cross
        // any fixed length at different characters.
        cfg.outId = c.id + L"-out";
        // This and wasRunning differ from the defaults and stand behind the ids in the text, so
        // losing the lines after a long one would show.
        cfg.buffer = 1;
        cfg.wasRunning = 1;
        // A precondition of the round trip: an id that the format cannot carry would make the
        // comparisons below meaningless.
        ASSERT_TRUE(liveIdReadsBack(cfg.inId));
        const std::string bytes = formatLiveConfig(cfg);
        EXPECT_TRUE(parsed(bytes) == cfg);
        EXPECT_EQ(formatLiveConfig(parsed(bytes)), bytes);
        // The same with CRLF line ends, as an editor may leave the file.
        std::string crlf;
        // None of the ids contains a line feed, so each one found here is a line end.
        for (char ch : bytes)
            crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        EXPECT_TRUE(parsed(crlf) == cfg);
    }

    // No setting hides inside a long line any more.
    const LiveConfig c =
        parsed("outId=" + std::string(2041, 'Y') + "buffer=4" + std::string(945, 'Z') + "\n");
    // "outId=" and 2041 letters are 2047 bytes, so "buffer=4" begins exactly where a reader
    // working in pieces of 2047 bytes would start its next piece and take it for a setting.
    EXPECT_EQ(c.outId, std::wstring(2041, L'Y') + L"buffer=4" + std::wstring(945, L'Z'));
    EXPECT_EQ(c.buffer, LiveConfig().buffer);
}

// The predicate is checked against the table and against a real round trip, so a change to how
// lines are split has to be matched in liveIdReadsBack.
TEST(LiveConfigFile, OnlyIdsThatReadBackAreStorable) {
    struct Case {
        std::wstring id;
        // The answer follows from the line format: a line feed ends the line, a NUL ends its text
        // and a CR at the end is dropped with the line end. A CR further inside and blanks at the
        // edges survive.
        bool storable;
    } cases[] = {
        {L"", true},
        {L"{0.0.1.00000000}.{id}", true},
        {L"a\rb", true},
        {L" padded ", true},
        {L"a\nb", false},
        {L"ends in CR\r", false},
        {std::wstring(L"nul\0inside", 10), false},
        {std::wstring(5000, L'x') + L"\r", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(liveUtf8(c.id));
        EXPECT_EQ(liveIdReadsBack(c.id), c.storable);
        LiveConfig cfg;
        cfg.inId = c.id;
        // Every id called storable comes back unchanged; the others would not.
        EXPECT_EQ(parsed(formatLiveConfig(cfg)).inId == c.id, c.storable);
    }
}

TEST(LiveConfigFile, IdsInAnyScriptRoundTrip) {
    LiveConfig c;
    // Umlauts, CJK and a character outside the basic plane (a surrogate pair in UTF-16).
    c.inId = L"SWD\\MMDEVAPI\\{0.0.1.00000000}.{f\u00fcr-\u00c4\u00d6\u00dc-\u00df}-\u9ea6\u514b\u98ce" +
             wideOf(0x1F3A7);
    // Here text follows the surrogate pair, while in inId the pair is the last character.
    c.outId = L"{0.0.0.00000000}.{\u00e9\u00e8}" + wideOf(0x20BB7) + L"end";
    c.inLoop = 1;
    c.inPair = -5;
    c.outPair = INT_MAX;
    c.buffer = INT_MIN;
    c.autostart = 0;
    c.wasRunning = 1;
    const std::string bytes = formatLiveConfig(c);
    // UTF-8 in the file: 4 bytes for each character beyond the basic plane.
    EXPECT_NE(bytes.find("f\xC3\xBCr-\xC3\x84\xC3\x96\xC3\x9C-\xC3\x9F}-\xE9\xBA\xA6\xE5\x85\x8B\xE9\xA3\x8E"
                         "\xF0\x9F\x8E\xA7\n"),
              std::string::npos);
    // "end" has its own literal because a hex escape swallows every hex digit after it, and 'e' is
    // one.
    EXPECT_NE(bytes.find("\xC3\xA9\xC3\xA8}\xF0\xA0\xAE\xB7"
                         "end\n"),
              std::string::npos);
    EXPECT_NE(bytes.find("\nbuffer=-2147483648\n"), std::string::npos);
    EXPECT_EQ(parsed(bytes), c);
    // And the whole text again, unchanged.
    EXPECT_EQ(formatLiveConfig(parsed(bytes)), bytes);
}

TEST(LiveConfigFile, TextConversionsReplaceWhatIsMalformed) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    const wchar_t R = wchar_t(0xFFFD);
    // In these rows each rejected byte gives its own U+FFFD, not each sequence: the encoded
    // surrogate yields three. The byte that breaks a sequence is read again as a new start, which
    // is why '(' survives.
    const Case toWide[] = {
        {"abc", L"abc"},
        {"\xC3", {R}},                         // cut short at the end
        {"\xC3(", {R, L'('}},                  // a lead byte without its continuation
        {"\x80z", {R, L'z'}},                  // a stray continuation byte
        {"\xC0\xAF", {R, R}},                  // overlong form of '/'
        {"\xED\xA0\x80", {R, R, R}},           // an encoded surrogate
        {"\xF4\x90\x80\x80", {R, R, R, R}},    // beyond U+10FFFF
        {"\xE2\x82\xAC", {wchar_t(0x20AC)}},   // euro sign
        {"\xF0\x9F\x8E\xA7", wideOf(0x1F3A7)}, // outside the basic plane
        {"\xFF\xFE", {R, R}},
    };
    for (const auto& k : toWide) {
        SCOPED_TRACE(k.utf8);
        EXPECT_EQ(liveWide(k.utf8), k.wide);
    }
    // Wide to UTF-8: a lone surrogate becomes U+FFFD.
    EXPECT_EQ(liveUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(liveUtf8(std::wstring(1, wchar_t(0xDC00)) + L"x"), "\xEF\xBF\xBDx");
    // The highest code point there is; the next pattern, F4 90 80 80, is refused in the table
    // above.
    EXPECT_EQ(liveUtf8(wideOf(0x10FFFF)), "\xF4\x8F\xBF\xBF");
    EXPECT_EQ(liveUtf8(L""), "");
}

TEST(LiveConfigFile, WideNumbersSaturateToo) {
    struct Case {
        const wchar_t* text;
        int32_t want;
    };
    const Case cases[] = {
        {L"10", 10},
        {L"0", 0},
        {L" 20ms", 20},
        {L"-3", -3},
        {L"", 0},
        {L"x5", 0},
        {L"99999999999", INT_MAX},
        {L"-99999999999", INT_MIN},
        {L"+2147483647", INT_MAX},
        {L"-2147483648", INT_MIN},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(liveUtf8(k.text));
        EXPECT_EQ(parseInt32Saturating(k.text), k.want);
    }
    // The cast picks the narrow version, since a bare nullptr would not say which one is meant. A
    // null text counts as 0, like an empty one.
    EXPECT_EQ(parseInt32Saturating(static_cast<const char*>(nullptr)), 0);
}
