// The live application's saved device choices ("live.txt") and the text helpers around them.
// Platform-free: the file itself is read and written by live_app_store (Windows settings module).
#pragma once

#include <cstdint>
#include <string>

// The buffer box's choices in milliseconds, in item order; 0 asks for the device's smallest period.
constexpr int kLiveBufferCount = 5;
extern const int32_t kLiveBufferMs[kLiveBufferCount];

// The saved selections of the device bar. Values are not range-checked here: each is limited
// where it is used (buffer box 0..4, a pair index beyond the items selects the first pair).
struct LiveConfig {
    std::wstring inId;  // endpoint id of the input (for a loopback input: the render endpoint's id)
    std::wstring outId; // endpoint id of the output
    int32_t inLoop = 0; // 1: the input is the loopback of a render endpoint
    int32_t inPair = 0;
    int32_t outPair = 0;
    int32_t buffer = 3; // index into kLiveBufferMs (10 ms)
    int32_t autostart = 1;
    int32_t wasRunning = 0;
};

bool operator==(const LiveConfig& a, const LiveConfig& b);
inline bool operator!=(const LiveConfig& a, const LiveConfig& b) {
    return !(a == b);
}

// The eight "key=value\n" lines, ids in UTF-8, integers in decimal.
std::string formatLiveConfig(const LiveConfig& cfg);

// Reads the file's bytes into cfg. A line is read whole, whatever its length, up to its LF (and
// ends early at a NUL byte). Trailing CR/LF is dropped, the key is everything before the first "=" and must
// match exactly (no trimming); unknown keys and lines without "=" are skipped; a key given twice keeps its
// last value. Fields not named in the text keep what cfg held.
void parseLiveConfig(const std::string& bytes, LiveConfig& cfg);
// False for an id that the reader would not give back as it is (a LF or NUL in it, a CR at its
// end): such an id is not stored, the stored one stays.
bool liveIdReadsBack(const std::wstring& id);

// The decimal reading of a value: leading white space, an optional sign, digits up to the first
// other character; 0 without digits. Long digit strings saturate at the int32 limits (the C
// libraries disagree on what atoi does there).
int32_t parseInt32Saturating(const char* text);
int32_t parseInt32Saturating(const wchar_t* text);

// UTF-8 <-> wide strings (UTF-16 where wchar_t has 16 bits, code points where it has 32).
// Malformed input becomes U+FFFD, as the system's conversions do.
std::string liveUtf8(const std::wstring& text);
std::wstring liveWide(const std::string& utf8);
