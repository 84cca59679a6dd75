// The macOS live window's texts: channel-pair titles, the two status lines of one and two devices in every
// language with its decimal separator, and the status colours at the load threshold and on render errors.
#include "zl_app_text.h"

#include "zb_text.h"

#include <gtest/gtest.h>

namespace {

// Channels are paired from the front, and an odd last one stands alone: 5 channels give "1 / 2",
// "3 / 4" and "5 (mono)". Zero channels must give an empty list, not a list with an empty title.
TEST(AppText, PairTitles) {
    const struct {
        int channels;
        std::vector<std::string> titles;
    } cases[] = {
        {0, {}},
        {1, {"1 (mono)"}},
        {2, {"1 / 2"}},
        {5, {"1 / 2", "3 / 4", "5 (mono)"}},
        {8, {"1 / 2", "3 / 4", "5 / 6", "7 / 8"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zlPairTitles(c.channels), c.titles) << c.channels;
}

// Base figures that the other tests copy and change one field at a time. Render errors and
// dropouts are not set here, so the expected lines below rely on their defaults adding no part to
// the text.
ZLStatusFigures two() {
    ZLStatusFigures f;
    f.twoDevices = true;
    f.inRate = 48000;
    f.outRate = 44100;
    f.inBuf = 64;
    // The peak is a fraction shown in whole percent: 0.123 reads "DSP 12 %".
    f.peak = 0.123;
    // Times are rounded to one decimal, so 21.26 reads 21.3 and the share of 4.04 reads 4.0.
    f.totalMs = 21.26;
    f.shareMs = 4.04;
    return f;
}

TEST(AppText, RunningLinesPerLanguageAndDeviceCount) {
    ZLStatusFigures one = two();
    one.twoDevices = false;
    one.outRate = 48000;
    one.shareMs = 3.0;
    ZLStatusFigures same = two();
    // Two devices at one rate print that rate once, but the second line still names the sync
    // share, because that wording follows twoDevices and not the rates.
    same.outRate = 48000;
    // A second device at another rate shows both rates; one device shows only its own even when the
    // output rate field differs.
    ZLStatusFigures oneOtherOut = one;
    oneOtherOut.outRate = 44100;
    // Language 7 lies outside the table and must give the English words with a decimal point.
    const struct {
        ZLStatusFigures f;
        int lang;
        const char* text;
    } cases[] = {
        {two(), ZB_LANG_DE,
         "\u25CF  48,0 \u2192 44,1 kHz \u00B7 Puffer 64 \u00B7 DSP 12 %\nLatenz 21,3 ms \u00B7 inkl. Sync "
         "4,0"},
        {two(), ZB_LANG_EN,
         "\u25CF  48.0 \u2192 44.1 kHz \u00B7 Buffer 64 \u00B7 DSP 12 %\nLatency 21.3 ms \u00B7 incl. sync "
         "4.0"},
        {same, ZB_LANG_EN,
         "\u25CF  48.0 kHz \u00B7 Buffer 64 \u00B7 DSP 12 %\nLatency 21.3 ms \u00B7 incl. sync 4.0"},
        {oneOtherOut, ZB_LANG_EN,
         "\u25CF  48.0 kHz \u00B7 Buffer 64 \u00B7 DSP 12 %\nLatency 21.3 ms \u00B7 incl. plugin 3.0"},
        {one, 7,
         "\u25CF  48.0 kHz \u00B7 Buffer 64 \u00B7 DSP 12 %\nLatency 21.3 ms \u00B7 incl. plugin 3.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zlRunningStatus(c.f, c.lang).text, c.text) << c.lang;
    // Spanish writes commas as well; the words come from the table.
    const std::string es = zlRunningStatus(two(), ZB_LANG_ES).text;
    EXPECT_NE(es.find("48,0 \u2192 44,1 kHz"), std::string::npos) << es;
    // The word is looked up in the text table instead of being written out, so a changed
    // translation does not break this check; only its place before the number is fixed.
    EXPECT_NE(es.find(std::string(zbTextIn(ZBT_INCL_SYNC, ZB_LANG_ES)) + " 4,0"), std::string::npos) << es;
}

// The colour follows the unrounded peak: 0.70 and 0.701 both print 70 %, yet only the second is
// hot. A render error turns the line hot even at 20 %, while dropouts alone add their count and
// leave the colour as it is.
TEST(AppText, ErrorAndDropoutPartsAndColours) {
    const struct {
        double peak;
        uint64_t errors;
        long dropouts;
        // Each tail runs to the line break, so an unexpected part after the last one would fail
        // the match too.
        const char* tail;
        uint32_t colour;
    } cases[] = {
        {0.70, 0, 0, "DSP 70 %\n", kZLColourRunning},
        {0.701, 0, 0, "DSP 70 %\n", kZLColourHot},
        {0.2, 3, 0, "DSP 20 % \u00B7 FEHLER\n", kZLColourHot},
        {0.2, 0, 12, "DSP 20 % \u00B7 12 Aussetzer\n", kZLColourRunning},
        {0.95, 1, 2, "DSP 95 % \u00B7 FEHLER \u00B7 2 Aussetzer\n", kZLColourHot},
    };
    for (const auto& c : cases) {
        ZLStatusFigures f = two();
        f.peak = c.peak;
        f.renderErrors = c.errors;
        f.dropouts = c.dropouts;
        const ZLStatus s = zlRunningStatus(f, ZB_LANG_DE);
        EXPECT_NE(s.text.find(c.tail), std::string::npos) << s.text;
        EXPECT_EQ(s.colour, c.colour) << c.peak;
    }
}

// An empty message selects the stopped text in the idle colour; any other message tried here is
// passed through unchanged and gets the error colour.
TEST(AppText, StoppedShowsTheMessageInRedElseStoppedInGrey) {
    const ZLStatus idle = zlStoppedStatus("", ZB_LANG_EN);
    EXPECT_EQ(idle.text, zbTextIn(ZBT_STOPPED, ZB_LANG_EN));
    EXPECT_EQ(idle.colour, kZLColourIdle);
    const ZLStatus lost = zlStoppedStatus(zbTextIn(ZBT_DEVICE_LOST_WAITING, ZB_LANG_DE), ZB_LANG_DE);
    EXPECT_EQ(lost.text, zbTextIn(ZBT_DEVICE_LOST_WAITING, ZB_LANG_DE));
    EXPECT_EQ(lost.colour, kZLColourError);
}

} // namespace
