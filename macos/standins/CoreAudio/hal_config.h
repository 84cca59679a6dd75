// The device-set file of the simulated hardware: sections "[device]" of "key = value" lines, '#' comments.
// Keys: name, uid, manufacturer, transport (builtin usb pci firewire bluetooth bluetoothle hdmi displayport
// airplay avb thunderbolt aggregate virtual unknown), rate, rates, drift_ppm, inputs / outputs (channels per
// stream), input_latency / output_latency (frames per stream), short_frames_in / short_frames_out (per
// stream), buffer, buffer_range (min max), grant, latency (input output), safety (input output), source_in /
// source_out
// ("id name", or just "id" for an unnamed one), jitter_ms, feed ("sine HZ AMP [CH]", "music [SEED] [CH]",
// "wav PATH [CH]", "silence [CH]"), record ("PATH SECONDS").
#pragma once

#include "hal_device_setup.h"

#include <string>
#include <vector>

namespace zbhal {

// Parses the text of a device-set file. On failure returns false and says which line and why in error.
bool parseDeviceSet(const std::string& text, std::vector<DeviceSetup>& out, std::string& error);

// Reads and parses a device-set file.
bool readDeviceSet(const std::string& path, std::vector<DeviceSetup>& out, std::string& error);

} // namespace zbhal
