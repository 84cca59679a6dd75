// Texts the live application makes of its audio devices: transport labels, device pop-up titles and the
// console's device list lines. Platform-free; a language is a column of the text table.
#pragma once

#include <cstdint>
#include <string>

// The label of a transport type as the hardware reports it (a four-character code); "" for any other.
std::string zlTransportLabel(uint32_t transport, int lang);

// A device pop-up title: for a device entry (src < 0) its name with the transport type and, from three
// channels on, the channel count of the pop-up's direction; an AirPlay speaker entry (src >= 0) keeps the
// name the catalogue gave it.
std::string zlDeviceTitle(const std::string& name, const std::string& type, int channels, int src, int lang);

// One line of the console's device list (German, as all console texts), newline included.
std::string zlListLine(bool input, const std::string& name, const std::string& type, int channels,
                       double rate, const std::string& uid);
