// Device texts of the macOS live application: transport labels in every language, pop-up titles and the
// console's list lines, character for character.
#include "zl_device_text.h"

#include "zb_text.h"

#include <gtest/gtest.h>

namespace {

// The codes are four ASCII characters packed into 32 bits, the first in the highest byte. Shorter
// names are padded with a space, so 0x75736220 is 'usb ' and a code that differs only in its last
// byte must give an empty label.
TEST(DeviceText, TransportLabels) {
    const struct {
        uint32_t code;
        int lang;
        const char* label;
    } cases[] = {
        {0x31333934, ZB_LANG_DE, "FireWire"},
        {0x61697270, ZB_LANG_EN, "AirPlay"},
        {0x626C7565, ZB_LANG_DE, "Bluetooth"},
        {0x626C6561, ZB_LANG_ZH, "Bluetooth"},
        {0x626C746E, ZB_LANG_DE, "integriert"},
        {0x626C746E, ZB_LANG_EN, "built-in"},
        {0x626C746E, ZB_LANG_ES, "integrado"},
        {0x626C746E, ZB_LANG_ZH, "\xE5\x86\x85\xE7\xBD\xAE"},
        {0x64707274, ZB_LANG_EN, "DisplayPort"},
        {0x65617662, ZB_LANG_EN, "AVB"},
        {0x67727570, ZB_LANG_DE, "Aggregat"},
        {0x67727570, ZB_LANG_EN, "aggregate"},
        {0x68646D69, ZB_LANG_EN, "HDMI"},
        {0x70636920, ZB_LANG_EN, "PCI"},
        {0x7468756E, ZB_LANG_EN, "Thunderbolt"},
        {0x75736220, ZB_LANG_DE, "USB"},
        {0x76697274, ZB_LANG_DE, "virtuell"},
        {0x76697274, ZB_LANG_EN, "virtual"},
        {0, ZB_LANG_EN, ""},
        {0x75736221, ZB_LANG_EN, ""}, // 'usb!'
        {0x626C746E, 7, "built-in"},  // an index out of range reads English
    };
    for (const auto& c : cases)
        EXPECT_EQ(zlTransportLabel(c.code, c.lang), c.label) << std::hex << c.code;
}

// The channel count appears only above two: 1 and 2 channels show the type alone, 3 shows "3
// canales". Without a type the count stands alone in the brackets, and with neither there are no
// brackets. A source of 0 or higher gives the bare name even with 8 channels; -1 stands for no
// source.
TEST(DeviceText, PopUpTitles) {
    // Names must come through literally, so one holds "%@ %s" to show that it is never used as a
    // format. The "K\xC3\xBC" literals are split before "che" because a hex escape would otherwise
    // take the c as a further digit.
    const struct {
        const char* name;
        const char* type;
        int channels, src, lang;
        const char* title;
    } cases[] = {
        {"Studio Interface", "USB", 8, -1, ZB_LANG_DE, "Studio Interface  (USB \xC2\xB7 8 Kan\xC3\xA4le)"},
        {"Studio Interface", "USB", 8, -1, ZB_LANG_EN, "Studio Interface  (USB \xC2\xB7 8 channels)"},
        {"Studio Interface", "USB", 3, -1, ZB_LANG_ES, "Studio Interface  (USB \xC2\xB7 3 canales)"},
        {"Mikrofon", "integriert", 1, -1, ZB_LANG_DE, "Mikrofon  (integriert)"},
        {"Pair", "USB", 2, -1, ZB_LANG_EN, "Pair  (USB)"},
        {"Odd", "", 6, -1, ZB_LANG_EN, "Odd  (6 channels)"},
        {"Plain", "", 2, -1, ZB_LANG_EN, "Plain"},
        {"AirPlay: K\xC3\xBC"
         "che",
         "AirPlay", 2, 11, ZB_LANG_DE,
         "AirPlay: K\xC3\xBC"
         "che"},
        {"AirPlay: 0", "AirPlay", 8, 0, ZB_LANG_EN, "AirPlay: 0"}, // a source id 0 is a speaker too
        {"%@ %s", "USB", 4, -1, ZB_LANG_EN, "%@ %s  (USB \xC2\xB7 4 channels)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zlDeviceTitle(c.name, c.type, c.channels, c.src, c.lang), c.title) << c.name;
}

// The direction words are German in both cases, as the function takes no language. Short fields
// are padded so that the columns line up.
TEST(DeviceText, ListLines) {
    EXPECT_EQ(zlListLine(true, "Studio Interface", "USB", 4, 48000, "usb-1"),
              "  Studio Interface                   USB         Eing\xC3\xA4nge   4   48000 Hz  UID usb-1\n");
    EXPECT_EQ(zlListLine(false, "Lautsprecher", "integriert", 2, 44100, "BuiltInSpeakerDevice"),
              "  Lautsprecher                       integriert  Ausg\xC3\xA4nge   2   44100 Hz  UID "
              "BuiltInSpeakerDevice\n");
    // Long fields are not cut; rates are rounded to whole hertz.
    const std::string longName(40, 'x');
    // A name of 40 characters pushes the later columns to the right. "Thunderbolt" and 128 just
    // fill their columns, so one space still separates them from what follows, and 88199.6 prints
    // as 88200.
    EXPECT_EQ(zlListLine(false, longName, "Thunderbolt", 128, 88199.6, "u"),
              "  " + longName + " Thunderbolt Ausg\xC3\xA4nge 128   88200 Hz  UID u\n");
}

} // namespace
