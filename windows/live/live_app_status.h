// The live application's two-line status text, its colour and the button's text, from the
// engine's figures. Platform-free, so every language and colour rule is checked natively.
#pragma once

#include <cstdint>
#include <string>

// What the engine reports to the status line; read once per status update.
struct LiveStatusFigures {
    bool running = false;
    double inRate = 0;        // Hz
    double outRate = 0;       // Hz
    uint32_t inPeriod = 0;    // frames of the input stream's period
    double peakLoad = 0;      // largest DSP load since the previous update (1.0 = the whole real time)
    int32_t dropouts = 0;     // the ring's dropout counter
    double inLatency = 0;     // s: input period plus stream latency
    double outLatency = 0;    // s: output buffer plus stream latency
    double coreLatency = 0;   // s: the DSP core's own latency
    double ringLatencyMs = 0; // ms held in the ring
};

// Colours as 0xRRGGBB.
constexpr uint32_t kLiveColourIdle = 0x8B8F98;
constexpr uint32_t kLiveColourRunning = 0xC8F542;
constexpr uint32_t kLiveColourHot = 0xFF8A33; // running with a DSP peak above 0.7
constexpr uint32_t kLiveColourError = 0xFF5C5C;

struct LiveStatusView {
    std::wstring text;
    uint32_t colour = kLiveColourIdle;
    int buttonRow = 0; // text-table row of the START/STOP button
};

// The status while running (figures.running) or stopped (lastError, or "stopped" when empty), in
// language lang (0 German ... 3 Chinese; any other index reads as English).
LiveStatusView formatLiveStatus(const LiveStatusFigures& figures, const std::wstring& lastError, int lang);

// The text-table row in a language, as a wide string.
std::wstring liveText(int row, int lang);
