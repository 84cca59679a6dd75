// Texts of the live application's window: the channel-pair titles and the two-line status with its colour.
// Platform-free; a language is a column of the text table, its texts UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "1 / 2", "3 / 4", …, and "n (mono)" for a last odd channel.
std::vector<std::string> zlPairTitles(int channels);

// What the status line shows of a running engine.
struct ZLStatusFigures {
    bool twoDevices = false;
    double inRate = 0, outRate = 0; // Hz
    unsigned inBuf = 0;             // frames of the input device's buffer
    double peak = 0;                // largest DSP load since the last update (1.0 = the whole real time)
    uint64_t renderErrors = 0;
    long dropouts = 0;
    double totalMs = 0;
    double shareMs = 0; // the ring's share with two devices, the unit's latency with one
};

constexpr uint32_t kZLColourIdle = 0x8B8F98;
constexpr uint32_t kZLColourRunning = 0xC8F542;
constexpr uint32_t kZLColourHot = 0xFF8A33;
constexpr uint32_t kZLColourError = 0xFF5C5C;

struct ZLStatus {
    std::string text;
    uint32_t colour = kZLColourIdle;
};

// While running: the two lines, with a decimal comma in German and Spanish.
ZLStatus zlRunningStatus(const ZLStatusFigures& f, int lang);
// While stopped: the message in red, or "stopped" in grey when there is none.
ZLStatus zlStoppedStatus(const std::string& message, int lang);
