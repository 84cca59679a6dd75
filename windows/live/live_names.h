// What the live application shows of endpoints and failures: the endpoint record, its display name, the
// command-line lookup and the failure texts, all in a language given by index. Platform-free; the Windows
// side adds the current language (live_devices.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One endpoint as offered to the user.
struct DevEntry {
    std::wstring id;   // endpoint id; for a loopback entry the render endpoint's id
    std::wstring name; // friendly name, empty when unknown
    int channels = 0;  // of the shared-mode mix format
    int rate = 0;      // Hz
    bool loopback = false;
};

// Text-table row in language lang (4 or more, or negative, reads as English) as a wide string.
std::wstring textIn(int row, int lang);
// UTF-8 to a wide string (UTF-16 where wchar_t has 16 bits); invalid bytes become U+FFFD.
std::wstring widenUtf8(const char* s);

// "Loopback: " + name for loopback entries; more than two channels add "  (N <channels>)".
std::wstring devDisplayNameIn(const DevEntry& e, int lang);

// The entry a typed query names: "loop:" (any case) selects loopback entries, "*" the first of its kind,
// otherwise a case-insensitive substring of the name. Null when nothing matches.
const DevEntry* findDev(const std::vector<DevEntry>& list, const std::wstring& query);

// Failure codes the engine names by text.
constexpr uint32_t kHrAccessDenied = 0x80070005u;
constexpr uint32_t kHrFail = 0x80004005u;
constexpr uint32_t kHrDeviceInvalidated = 0x88890004u;
constexpr uint32_t kHrUnsupportedFormat = 0x88890008u;
constexpr uint32_t kHrDeviceInUse = 0x8889000Au;
constexpr uint32_t kHrEndpointCreateFailed = 0x8889000Fu;
constexpr uint32_t kHrServiceNotRunning = 0x88890010u;

// The text of a failure code; unknown codes read "<device error> (0xXXXXXXXX)".
std::wstring errTextIn(int32_t code, int lang);
