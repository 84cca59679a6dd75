// The live application's command line: which mode it asks for, the test's arguments, and the
// console modes' German lines. Platform-free; the shell attaches the console and writes the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class LiveLaunch { Window, List, Test };

// args[0] is the program. "--list" (exact case) as the first argument lists the devices; "--test"
// with at least four more arguments runs the test; anything else opens the window.
LiveLaunch liveDispatch(const std::vector<std::wstring>& args);

struct LiveTestArgs {
    std::wstring inQuery, outQuery;
    double seconds = 0;
    int32_t bufferMs = 10;
};
// The test's arguments of a command line that liveDispatch found to be a test. The duration reads
// like wcstod; the buffer like wcstol, but saturating at the int32 limits on long digit strings.
LiveTestArgs liveTestArgs(const std::vector<std::wstring>& args);

// "EIN  <name>  [2 Kan., 48000 Hz]\n" (inputs) or "AUS  ..." (outputs); the name in UTF-8.
std::string liveListLine(bool input, const std::string& displayName, int channels, int rate);
std::string liveNotFoundLine();
std::string liveStartFailedLine(const std::string& errorText);
// The two header lines of a test run.
std::string liveTestHeader(const std::string& inName, double inRate, uint32_t inPeriod, bool inFloat,
                           const std::string& outName, double outRate, uint32_t outBufferFrames);
// One per-second line; peak is the DSP load (1.0 = the whole real time).
std::string liveTestSecondLine(double seconds, int32_t packets, int32_t renderCallbacks, int32_t dropouts,
                               int32_t gaps, double ringMs, double latencyMs, double peak);
// The closing line; errorText (UTF-8) is named only when an audio thread failed.
std::string liveTestFinalLine(bool passed, int32_t dropouts, double maxPeak, bool failed,
                              const std::string& errorText);
