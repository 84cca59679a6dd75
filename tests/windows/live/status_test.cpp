// The status line from the engine's figures: exact texts in the four languages, decimal commas
// only in the numbers, the colour rules and the stopped states.
#include <gtest/gtest.h>

#include <string>

#include "live_app_config.h"
#include "live_app_status.h"
#include "zb_text.h"

namespace {

// 48 kHz in, 44.1 kHz out, 480-frame period, 12 % peak, 3 dropouts, 31.4 ms of which 12.0 in the ring.
LiveStatusFigures example() {
    LiveStatusFigures f;
    f.running = true;
    f.inRate = 48000;
    f.outRate = 44100;
    f.inPeriod = 480;
    f.peakLoad = 0.12;
    f.dropouts = 3;
    // These three are in seconds and the ring figure below is in milliseconds. The total shown is
    // 10.0 + 8.0 + 1.4 + 12.0 = 31.4 ms.
    f.inLatency = 0.0100;
    f.outLatency = 0.0080;
    f.coreLatency = 0.0014;
    f.ringLatencyMs = 12.0;
    return f;
}

std::wstring w(const char* utf8) {
    return liveWide(utf8);
}

} // namespace

TEST(LiveStatus, RunningTextsInFourLanguages) {
    struct Case {
        int lang;
        const char* text;
    };
    // The texts are spelled as UTF-8 bytes. The Spanish word for buffer is split after \xBA
    // because a hex escape takes in every hex digit that follows, and the "fe" of "fer" would be
    // read as part of it.
    const Case cases[] = {
        {ZB_LANG_EN, "\xE2\x97\x8F  48.0 \xE2\x86\x92 44.1 kHz \xC2\xB7 Buffer 480 \xC2\xB7 DSP 12 % "
                     "\xC2\xB7 3 dropouts\n"
                     "Latency 31.4 ms \xC2\xB7 incl. sync 12.0"},
        {ZB_LANG_DE, "\xE2\x97\x8F  48,0 \xE2\x86\x92 44,1 kHz \xC2\xB7 Puffer 480 \xC2\xB7 DSP 12 % "
                     "\xC2\xB7 3 Aussetzer\n"
                     "Latenz 31,4 ms \xC2\xB7 inkl. Sync 12,0"},
        // The table's own point in "incl. sincr." stays; only the numbers take the comma.
        {ZB_LANG_ES, "\xE2\x97\x8F  48,0 \xE2\x86\x92 44,1 kHz \xC2\xB7 B\xC3\xBA"
                     "fer 480 \xC2\xB7 DSP 12 % \xC2\xB7 3 cortes\n"
                     "Latencia 31,4 ms \xC2\xB7 incl. sincr. 12,0"},
        {ZB_LANG_ZH,
         "\xE2\x97\x8F  48.0 \xE2\x86\x92 44.1 kHz \xC2\xB7 \xE7\xBC\x93\xE5\x86\xB2 480 \xC2\xB7 DSP 12 % "
         "\xC2\xB7 3 \xE6\x96\xAD\xE9\x9F\xB3\n"
         "\xE5\xBB\xB6\xE8\xBF\x9F 31.4 ms \xC2\xB7 \xE5\x90\xAB\xE5\x90\x8C\xE6\xAD\xA5 12.0"},
        // Any other index reads as English.
        {4, "\xE2\x97\x8F  48.0 \xE2\x86\x92 44.1 kHz \xC2\xB7 Buffer 480 \xC2\xB7 DSP 12 % \xC2\xB7 3 "
            "dropouts\n"
            "Latency 31.4 ms \xC2\xB7 incl. sync 12.0"},
        {-1, "\xE2\x97\x8F  48.0 \xE2\x86\x92 44.1 kHz \xC2\xB7 Buffer 480 \xC2\xB7 DSP 12 % \xC2\xB7 3 "
             "dropouts\n"
             "Latency 31.4 ms \xC2\xB7 incl. sync 12.0"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.lang);
        // An error text is passed on purpose: while running it must affect neither the text nor
        // the colour.
        const LiveStatusView v = formatLiveStatus(example(), L"ignored while running", k.lang);
        EXPECT_EQ(liveUtf8(v.text), k.text);
        EXPECT_EQ(v.colour, kLiveColourRunning);
        EXPECT_EQ(v.buttonRow, ZBT_STOP);
    }
}

TEST(LiveStatus, RatesDropoutsAndRounding) {
    struct Case {
        const char* what;
        double inRate, outRate;
        int32_t dropouts;
        double peak;
        int lang;
        const char* firstLine;
    };
    // The figures behind the less obvious lines: 22050 / 1000 = 22.05 becomes 22,1; a peak of
    // 0.004 is 0.4 % and shows as 0; 1.234 shows as 123 and is not held at 100. A single dropout
    // uses the same word as several.
    const Case cases[] = {
        {"equal rates: one rate", 48000, 48000, 3, 0.12, ZB_LANG_EN,
         "\xE2\x97\x8F  48.0 kHz \xC2\xB7 Buffer 480 \xC2\xB7 DSP 12 % \xC2\xB7 3 dropouts"},
        {"no dropouts: the line ends after the load", 44100, 48000, 0, 0.12, ZB_LANG_EN,
         "\xE2\x97\x8F  44.1 \xE2\x86\x92 48.0 kHz \xC2\xB7 Buffer 480 \xC2\xB7 DSP 12 %"},
        {"German, equal rates, no dropouts", 44100, 44100, 0, 0.5, ZB_LANG_DE,
         "\xE2\x97\x8F  44,1 kHz \xC2\xB7 Puffer 480 \xC2\xB7 DSP 50 %"},
        {"fractional kHz rounds to one place", 88200, 22050, 1, 0.004, ZB_LANG_ES,
         "\xE2\x97\x8F  88,2 \xE2\x86\x92 22,1 kHz \xC2\xB7 B\xC3\xBA"
         "fer 480 \xC2\xB7 DSP 0 % \xC2\xB7 1 cortes"},
        {"a full load over 100 %", 96000, 96000, 123456, 1.234, ZB_LANG_EN,
         "\xE2\x97\x8F  96.0 kHz \xC2\xB7 Buffer 480 \xC2\xB7 DSP 123 % \xC2\xB7 123456 dropouts"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        LiveStatusFigures f = example();
        f.inRate = k.inRate;
        f.outRate = k.outRate;
        f.dropouts = k.dropouts;
        f.peakLoad = k.peak;
        const std::string text = liveUtf8(formatLiveStatus(f, L"", k.lang).text);
        // The latency line is the same in all these cases, so the comparison ends at the line
        // break.
        EXPECT_EQ(text.substr(0, text.find('\n')), k.firstLine);
    }

    // Absurd figures are cut, not overrun: the rate text holds at most 63 characters.
    LiveStatusFigures f = example();
    // 1e80 Hz is a number of 78 digits in kHz, more than the 63 characters the rate text can hold.
    f.inRate = f.outRate = 1e80;
    const std::wstring t = formatLiveStatus(f, L"", ZB_LANG_EN).text;
    // The dot and two spaces, 63 characters of rate, then the separator. The size is asserted
    // first because substr throws when it begins beyond the end.
    ASSERT_GT(t.size(), 3u + 63u + 3u);
    EXPECT_EQ(t.substr(3 + 63, 3), L" \u00B7 ");
    EXPECT_LE(t.size(), 511u);
}

TEST(LiveStatus, Colours) {
    struct Case {
        const char* what;
        bool running;
        double peak;
        const wchar_t* error;
        uint32_t colour;
    };
    // The limit of 0.70 itself still counts as normal; orange needs more than that. When stopped
    // the peak plays no part: 0.9 stays grey.
    const Case cases[] = {
        {"peak 0.71: orange", true, 0.71, L"", kLiveColourHot},
        {"peak 0.70: green", true, 0.70, L"", kLiveColourRunning},
        {"peak 0.7 and a hair: orange", true, 0.7000001, L"", kLiveColourHot},
        {"idle: peak 0", true, 0.0, L"", kLiveColourRunning},
        {"stopped: grey", false, 0.9, L"", kLiveColourIdle},
        {"stopped with a message: red", false, 0.0, L"Input: device in use", kLiveColourError},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        LiveStatusFigures f = example();
        f.running = k.running;
        f.peakLoad = k.peak;
        EXPECT_EQ(formatLiveStatus(f, k.error, ZB_LANG_EN).colour, k.colour);
    }
    // The cases above compare names with names, so the values are fixed here. They are written as
    // 0xRRGGBB.
    EXPECT_EQ(kLiveColourHot, 0xFF8A33u);
    EXPECT_EQ(kLiveColourRunning, 0xC8F542u);
    EXPECT_EQ(kLiveColourIdle, 0x8B8F98u);
    EXPECT_EQ(kLiveColourError, 0xFF5C5Cu);
}

TEST(LiveStatus, StoppedTexts) {
    // Default figures count as not running, which is what selects the stopped texts.
    LiveStatusFigures f;
    for (int lang = 0; lang < ZB_LANG_COUNT; ++lang) {
        SCOPED_TRACE(lang);
        const LiveStatusView idle = formatLiveStatus(f, L"", lang);
        EXPECT_EQ(idle.text, w(zbTextIn(ZBT_STOPPED, lang)));
        EXPECT_EQ(idle.buttonRow, ZBT_START);
        // A message stands as it is, in whatever language it was made.
        const std::wstring msg = w("Eingang: Ger\xC3\xA4t belegt 3.5");
        const LiveStatusView err = formatLiveStatus(f, msg, lang);
        EXPECT_EQ(err.text, msg);
        EXPECT_EQ(err.colour, kLiveColourError);
    }
    // The loop takes its expected text from the same table as the code under test, so a few rows
    // are also checked against literal words.
    EXPECT_EQ(liveUtf8(formatLiveStatus(f, L"", ZB_LANG_EN).text), "stopped");
    EXPECT_EQ(liveUtf8(liveText(ZBT_START, ZB_LANG_DE)), "START");
    EXPECT_EQ(liveUtf8(liveText(ZBT_STOP, ZB_LANG_DE)), "STOPP");
}
