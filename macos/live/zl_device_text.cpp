/*
 * Turns the facts about an audio device into text: a transport code into a label, label and
 * channel count into a pop-up title, and the same kind of facts into a padded console line. An
 * unknown transport gives an empty label, which the title then leaves out.
 */
#include "zl_device_text.h"

#include "zb_text.h"

#include <cstdio>

std::string zlTransportLabel(uint32_t transport, int lang) {
    // Each code packs four ASCII characters with the first in the highest byte, so a trailing
    // space counts: 0x75736220 is u, s, b, space.
    switch (transport) {
    case 0x31333934: // '1394'
        return "FireWire";
    case 0x61697270: // 'airp'
        return "AirPlay";
    case 0x626C7565: // 'blue'
    case 0x626C6561: // 'blea'
        return "Bluetooth";
    case 0x626C746E: // 'bltn'
        return zbTextIn(ZBT_BUILT_IN, lang);
    case 0x64707274: // 'dprt'
        return "DisplayPort";
    case 0x65617662: // 'eavb'
        return "AVB";
    case 0x67727570: // 'grup'
        return zbTextIn(ZBT_AGGREGATE, lang);
    case 0x68646D69: // 'hdmi'
        return "HDMI";
    case 0x70636920: // 'pci '
        return "PCI";
    case 0x7468756E: // 'thun'
        return "Thunderbolt";
    case 0x75736220: // 'usb '
        return "USB";
    case 0x76697274: // 'virt'
        return zbTextIn(ZBT_VIRTUAL, lang);
    default:
        return "";
    }
}

std::string zlDeviceTitle(const std::string& name, const std::string& type, int channels, int src, int lang) {
    if (src >= 0) return name;
    const std::string chans =
        channels >= 3 ? std::to_string(channels) + " " + zbTextIn(ZBT_CHANNELS, lang) : "";
    // With the type "USB", 2 channels give "(USB)" and 8 channels add the count after a dot; with
    // neither part the brackets go too.
    std::string detail;
    if (!type.empty() && !chans.empty())
        detail = type + " \xC2\xB7 " + chans; // " · "
    else
        detail = type.empty() ? chans : type;
    return detail.empty() ? name : name + "  (" + detail + ")";
}

std::string zlListLine(bool input, const std::string& name, const std::string& type, int channels,
                       double rate, const std::string& uid) {
    // printf pads by bytes: a name with an umlaut takes one column less per umlaut.
    const int n =
        std::snprintf(nullptr, 0, "  %-34s %-11s %s %3d  %6.0f Hz  UID %s\n", name.c_str(), type.c_str(),
                      input ? "Eing\xC3\xA4nge" : "Ausg\xC3\xA4nge", channels, rate, uid.c_str());
    // n excludes the terminating zero; a negative n means that formatting failed and yields an
    // empty line.
    std::string s(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        std::snprintf(&s[0], s.size() + 1, "  %-34s %-11s %s %3d  %6.0f Hz  UID %s\n", name.c_str(),
                      type.c_str(), input ? "Eing\xC3\xA4nge" : "Ausg\xC3\xA4nge", channels, rate,
                      uid.c_str());
    return s;
}
