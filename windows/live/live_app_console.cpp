/*
 * Reads the command line and builds the text of the console modes, without any input or output of
 * its own. liveDispatch picks the mode from the first argument, and liveTestArgs then takes the
 * test's values from the ones after it. The line functions return complete UTF-8 text, line feeds
 * included, for the caller to write.
 */
#include "live_app_console.h"

#include <cstdio>
#include <cwchar>

#include "live_app_config.h"

LiveLaunch liveDispatch(const std::vector<std::wstring>& args) {
    if (args.size() >= 2 && args[1] == L"--list") return LiveLaunch::List;
    // The five entries are the program, the switch, the two device queries and the duration; the
    // buffer may be left out. With fewer entries the window opens.
    if (args.size() >= 5 && args[1] == L"--test") return LiveLaunch::Test;
    return LiveLaunch::Window;
}

// Each position is checked on its own, so an absent argument keeps its default, such as 10 ms for
// the buffer. A duration that is no number reads as 0.
LiveTestArgs liveTestArgs(const std::vector<std::wstring>& args) {
    LiveTestArgs t;
    if (args.size() > 2) t.inQuery = args[2];
    if (args.size() > 3) t.outQuery = args[3];
    if (args.size() > 4) t.seconds = std::wcstod(args[4].c_str(), nullptr);
    if (args.size() > 5) t.bufferMs = parseInt32Saturating(args[5].c_str());
    return t;
}

namespace {

// Formats twice: the first pass only measures, the second fills a string with one extra place for
// snprintf's NUL, which the resize removes. Arguments go through C varargs, so strings must come
// as c_str(). An encoding error gives an empty string.
template <typename... A> std::string format(const char* fmt, A... a) {
    const int n = std::snprintf(nullptr, 0, fmt, a...);
    if (n <= 0) return std::string();
    std::string s(size_t(n) + 1, '\0');
    std::snprintf(&s[0], s.size(), fmt, a...);
    s.resize(size_t(n));
    return s;
}

} // namespace

std::string liveListLine(bool input, const std::string& name, int channels, int rate) {
    return std::string(input ? "EIN  " : "AUS  ") + name + "  [" + std::to_string(channels) + " Kan., " +
           std::to_string(rate) + " Hz]\n";
}

std::string liveNotFoundLine() {
    return "Ger\xC3\xA4t nicht gefunden (siehe --list)\n";
}

std::string liveStartFailedLine(const std::string& errorText) {
    return "Start fehlgeschlagen: " + errorText + "\n";
}

std::string liveTestHeader(const std::string& inName, double inRate, uint32_t inPeriod, bool inFloat,
                           const std::string& outName, double outRate, uint32_t outBufferFrames) {
    return format("Ein: %s (%.0f Hz, Periode %u, %s)\nAus: %s (%.0f Hz, Puffer %u)\n", inName.c_str(), inRate,
                  unsigned(inPeriod), inFloat ? "float" : "int", outName.c_str(), outRate,
                  unsigned(outBufferFrames));
}

std::string liveTestSecondLine(double seconds, int32_t packets, int32_t renderCallbacks, int32_t dropouts,
                               int32_t gaps, double ringMs, double latencyMs, double peak) {
    // The literals are split after \xBC because a hex escape takes every hex digit that follows,
    // and the "c" of the next word would become part of it. The counts are widened to long to
    // match %ld.
    return format("  %4.0f s: Ein-Pakete %ld, Aus-R\xC3\xBC"
                  "ckrufe %ld, Aussetzer %ld, L\xC3\xBC"
                  "cken %ld, Ring %.1f ms, Latenz %.1f ms, DSP %.1f %%\n",
                  seconds, long(packets), long(renderCallbacks), long(dropouts), long(gaps), ringMs,
                  latencyMs, peak * 100.0);
}

std::string liveTestFinalLine(bool passed, int32_t dropouts, double maxPeak, bool failed,
                              const std::string& errorText) {
    // The error text carries its own separator, so a run without a failure closes the bracket
    // right after the percent sign.
    const std::string tail = failed ? ", " + errorText : std::string();
    return format("%s (Aussetzer %ld, h\xC3\xB6"
                  "chste DSP-Last %.1f %%%s)\n",
                  passed ? "Test: OK" : "Test: FEHLER", long(dropouts), maxPeak * 100.0, tail.c_str());
}
