// The console modes' course against a simulated engine on a virtual clock: sleeps that overshoot
// and sometimes stall, capture packets that start late, a device that fails mid-test, a quiet
// loopback that delivers nothing; exit codes and the German report line by line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "console_report.h"
#include "live_app_modes.h"

namespace {

DevEntry dev(const wchar_t* id, const wchar_t* name, int ch, int rate, bool loop = false) {
    DevEntry d;
    d.id = id;
    d.name = name;
    d.channels = ch;
    d.rate = rate;
    d.loopback = loop;
    return d;
}

// The clock t moves only in sleepMs, and the counters are computed from the time since startAt, so
// a test of many seconds needs no real waiting. Jitter, ring level and load draw from one random
// sequence: an extra call to any of them shifts all later values.
struct FakeConsole : LiveConsoleEffects {
    std::string out;
    std::vector<DevEntry> ins, outs;
    // Starts well above zero, so a mode that took the clock for elapsed time would report about
    // 1000 s.
    double t = 1000.0; // s
    uint32_t seed = 12345;
    bool testMode = false, testModeBeforeStart = false;
    int starts = 0, stops = 0;
    int startBufferMs = -1;
    std::wstring refuse;
    double startAt = 0;
    double firstPacketAfter = 1.4; // the first capture packets can come late
    double failAfter = -1;         // s after the start; < 0: never
    bool deliversPackets = true;
    double lastPeak = 0;
    // Seconds the streams count as already running when engineStart returns; it moves startAt into
    // the past.
    double preRoll = 0;

    double rand01() {
        // The arithmetic wraps modulo 2^32. Dropping the low 8 bits, the least random ones of such
        // a generator, leaves 24 bits, so the result lies in [0, 1) and never reaches 1.
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    }
    void write(const std::string& s) override { out += s; }
    std::vector<DevEntry> listInputs() override { return ins; }
    std::vector<DevEntry> listOutputs() override { return outs; }
    int lang = 1;
    int language() override { return lang; }
    void setTestMode() override { testMode = true; }
    // Counts and records the call before it can refuse, so refused starts show in starts as well.
    // testModeBeforeStart keeps the flag as it was at this moment, which proves the order of the
    // two calls. startAt is set only on success.
    std::wstring engineStart(const DevEntry& in, const DevEntry& o, int, int, int bufferMs) override {
        ++starts;
        testModeBeforeStart = testMode;
        startBufferMs = bufferMs;
        if (in.loopback && in.id == o.id) return L"R\u00fcckkopplung: Eingang ist der Ausgang";
        if (!refuse.empty()) return refuse;
        startAt = t - preRoll;
        return L"";
    }
    void engineStop() override { ++stops; }
    // 441 frames at 44100 Hz are 10 ms, which matches the 100 packets per second that counters()
    // produces.
    LiveTestFormat format() override { return {44100.0, 441, true, 48000.0, 1440}; }
    LiveTestCounters counters() override {
        LiveTestCounters c;
        double now = t - startAt;
        // After the failure the time is frozen at failAfter: with 2.5 the callbacks stay at 250
        // however long the test goes on polling.
        if (failAfter >= 0 && now >= failAfter) {
            c.failed = true;
            now = failAfter; // the threads stopped counting
        }
        c.renderCallbacks = int32_t(std::floor(now * 100.0));
        // Before firstPacketAfter the difference is negative and is held at 0: after 1.0 s, (1.0 -
        // 1.4) * 100 = -40 gives 0 packets; after 2.4 s there are about 100.
        c.packets = deliversPackets ? std::max(0, int32_t(std::floor((now - firstPacketAfter) * 100.0))) : 0;
        // Ranges from 19 to 21 ms. The latency is this value plus a fixed 81.1, so the tests can
        // check the difference of the two although both vary.
        c.ringMs = 20.0 + 2.0 * (rand01() - 0.5);
        c.latencyMs = 81.1 + c.ringMs;
        return c;
    }
    double takePeakLoad() override { return lastPeak = 0.02 + 0.03 * rand01(); }
    std::wstring failureText() override { return L"Ausgang: Ger\u00e4t wurde entfernt"; }
    double seconds() override { return t; }
    // sleepMs(100) moves the clock by 100 to 116 ms, or by 250 to 266 ms with a stall. The
    // language leaves the order of the two draws open, so times can differ between compilers and
    // checks on them need ranges.
    void sleepMs(int ms) override {
        // Sleeps overshoot by up to 16 ms; one in eight stalls for another 150 ms.
        t += ms / 1000.0 + 0.016 * rand01() + (rand01() < 0.125 ? 0.15 : 0.0);
    }
};

// A loopback input carries the same id as its output; engineStart recognises feedback by that. The
// list test expects exactly this order and these names.
void world(FakeConsole& c) {
    c.ins = {dev(L"mon", L"Monitor of zbin", 2, 44100), dev(L"out8", L"zb8", 8, 48000, true),
             dev(L"out", L"zbout", 2, 48000, true)};
    c.outs = {dev(L"out8", L"zb8", 8, 48000), dev(L"out", L"zbout", 2, 48000)};
}

LiveTestArgs args(const wchar_t* in, const wchar_t* out, double seconds, int buffer = 10) {
    LiveTestArgs a;
    a.inQuery = in;
    a.outQuery = out;
    a.seconds = seconds;
    a.bufferMs = buffer;
    return a;
}

} // namespace

TEST(LiveConsoleModes, ListEveryInputThenEveryOutput) {
    FakeConsole c;
    world(c);
    EXPECT_EQ(liveRunList(c), 0);
    EXPECT_EQ(c.out, "EIN  Monitor of zbin  [2 Kan., 44100 Hz]\n"
                     "EIN  Loopback: zb8  (8 channels)  [8 Kan., 48000 Hz]\n"
                     "EIN  Loopback: zbout  [2 Kan., 48000 Hz]\n"
                     "AUS  zb8  (8 channels)  [8 Kan., 48000 Hz]\n"
                     "AUS  zbout  [2 Kan., 48000 Hz]\n");
    // The fixed words stay German; the channel suffix follows the language.
    FakeConsole de;
    world(de);
    de.lang = 0;
    EXPECT_EQ(liveRunList(de), 0);
    EXPECT_NE(de.out.find("AUS  zb8  (8 Kan\xC3\xA4le)  [8 Kan., 48000 Hz]\n"), std::string::npos) << de.out;
    // A machine without devices is no error: exit code 0 and no text.
    FakeConsole none;
    EXPECT_EQ(liveRunList(none), 0);
    EXPECT_EQ(none.out, "");
}

TEST(LiveConsoleModes, FiveSecondsOfAudio) {
    FakeConsole c;
    world(c);
    EXPECT_EQ(liveRunTest(c, args(L"Monitor", L"zbout", 5)), 0);
    EXPECT_TRUE(c.testModeBeforeStart);
    EXPECT_EQ(c.startBufferMs, 10);
    EXPECT_EQ(c.stops, 1);
    const auto l = reportLines(c.out);
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[0], "Ein: Monitor of zbin (44100 Hz, Periode 441, float)");
    EXPECT_EQ(l[1], "Aus: zbout (48000 Hz, Puffer 1440)");
    std::vector<ReportSecond> secs;
    for (size_t i = 2; i + 1 < l.size(); ++i) {
        ReportSecond s;
        ASSERT_TRUE(parseReportSecond(l[i], s)) << l[i];
        secs.push_back(s);
    }
    // Sleeps overshoot, so five seconds give four to six lines.
    EXPECT_GE(secs.size(), 4u);
    EXPECT_LE(secs.size(), 6u);
    for (size_t i = 0; i < secs.size(); ++i) {
        SCOPED_TRACE(i);
        // The overshoot adds up from line to line, so the tolerance grows: 0.5 s for the first
        // line, 1.3 s for the fifth.
        EXPECT_NEAR(secs[i].s, double(i + 1), 0.5 + 0.2 * double(i));
        EXPECT_EQ(secs[i].dropouts, 0);
        EXPECT_EQ(secs[i].gaps, 0);
        // The fake's fixed 81.1 ms offset; the tolerance leaves room for rounding in the printed
        // figures.
        EXPECT_NEAR(secs[i].latency - secs[i].ring, 81.1, 0.11);
        EXPECT_LT(secs[i].dsp, 50.0);
        if (i > 0) {
            EXPECT_NEAR(secs[i].s - secs[i - 1].s, 1.0, 0.2);
            // 100 callbacks per second over a gap of 0.8 to 1.2 s give 80 to 120.
            EXPECT_GE(secs[i].callbacks - secs[i - 1].callbacks, 80);
            EXPECT_LE(secs[i].callbacks - secs[i - 1].callbacks, 120);
        }
        // The step from the first to the second line is left out: at about 2 s only (2.0 - 1.4) *
        // 100 = 60 packets have come, fewer than the 80 required.
        if (i > 1) { // packets start late, then flow at the same pace
            EXPECT_GE(secs[i].packets - secs[i - 1].packets, 80);
            EXPECT_LE(secs[i].packets - secs[i - 1].packets, 120);
        }
    }
    EXPECT_EQ(secs[0].packets, 0) << "the first packets come after 1.4 s";
    // The literal is split after \xB6 because a hex escape takes in every hex digit that follows,
    // and the c of "chste" is one. rfind with position 0 yields 0 only if the line starts with the
    // text.
    EXPECT_EQ(l.back().rfind("Test: OK (Aussetzer 0, h\xC3\xB6"
                             "chste DSP-Last ",
                             0),
              0u)
        << l.back();
    double maxDsp = 0;
    for (const auto& s : secs)
        maxDsp = std::max(maxDsp, s.dsp);
    char tail[32];
    std::snprintf(tail, sizeof tail, "%.1f %%)", maxDsp);
    EXPECT_NE(l.back().find(tail), std::string::npos) << "the largest per-second load: " << tail;
}

TEST(LiveConsoleModes, OutcomesAndExitCodes) {
    struct Case {
        const char* what;
        LiveTestArgs a;
        std::function<void(FakeConsole&)> setup;
        // 0 for a passed test, 1 for a refused start or a failed test, 2 when a device is not
        // found.
        int exitCode;
        int starts;
        const char* firstLine; // null: not checked
        const char* lastLinePrefix;
        // An upper limit, as stalls can make lines fewer. The value 3 also selects the check for
        // the failure text at the end of the loop, so another case must not use it.
        int maxSecondLines;
    };
    // Queries ignore case, as LOOP:ZB8 shows, and "loop:*" finds no output because only inputs are
    // loopbacks. A verdict of OK needs packets: duration 0 fails without them and passes once some
    // were counted. A NaN duration must end the test without a single second line.
    const Case cases[] = {
        {"unknown input, known output", args(L"nirgends", L"zbout", 3), [](FakeConsole&) {}, 2, 0,
         "Ger\xC3\xA4t nicht gefunden (siehe --list)", "Ger\xC3\xA4t nicht gefunden", 0},
        {"known input, unknown output", args(L"*", L"loop:*", 3), [](FakeConsole&) {}, 2, 0, nullptr,
         "Ger\xC3\xA4t nicht gefunden", 0},
        {"a loopback into itself", args(L"loop:zbout", L"zbout", 3), [](FakeConsole&) {}, 1, 1, nullptr,
         "Start fehlgeschlagen: R\xC3\xBC"
         "ckkopplung: Eingang ist der Ausgang",
         0},
        {"a refused start", args(L"*", L"*", 3), [](FakeConsole& c) { c.refuse = L"Eingang: belegt"; }, 1, 1,
         nullptr, "Start fehlgeschlagen: Eingang: belegt", 0},
        {"the output vanishes after 2.5 s: early end, the failure named", args(L"*", L"zbout", 10),
         [](FakeConsole& c) { c.failAfter = 2.5; }, 1, 1,
         "Ein: Monitor of zbin (44100 Hz, Periode 441, float)",
         "Test: FEHLER (Aussetzer 0, h\xC3\xB6"
         "chste DSP-Last ",
         3},
        {"a quiet loopback delivers no packets", args(L"LOOP:ZB8", L"ZBOUT", 3),
         [](FakeConsole& c) { c.deliversPackets = false; }, 1, 1, nullptr,
         "Test: FEHLER (Aussetzer 0, h\xC3\xB6"
         "chste DSP-Last ",
         4},
        {"duration 0 before any packet", args(L"*", L"*", 0), [](FakeConsole&) {}, 1, 1, nullptr,
         "Test: FEHLER (Aussetzer 0, h\xC3\xB6"
         "chste DSP-Last 0.0 %)",
         0},
        {"duration 0 with packets already flowing", args(L"*", L"*", 0),
         [](FakeConsole& c) {
             c.preRoll = 0.05; // the streams ran a moment before the first look
             // Both settings are needed: with the usual 1.4 s delay, 0.05 s of pre-roll would
             // still count no packets.
             c.firstPacketAfter = 0.0;
         },
         0, 1, nullptr,
         "Test: OK (Aussetzer 0, h\xC3\xB6"
         "chste DSP-Last 0.0 %)",
         0},
        {"a duration that is not a number", args(L"*", L"*", std::nan("")), [](FakeConsole&) {}, 1, 1,
         nullptr, "Test: FEHLER", 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        FakeConsole c;
        world(c);
        // Runs after world(), so a case can override anything set up there.
        k.setup(c);
        EXPECT_EQ(liveRunTest(c, k.a), k.exitCode);
        EXPECT_EQ(c.starts, k.starts);
        // A refused start prints its message first, with no device lines before it. No engine runs
        // then, so no stop is expected.
        const bool refused = firstLine(c.out).rfind("Start fehlgeschlagen", 0) == 0;
        EXPECT_EQ(c.stops, k.starts == 1 && !refused ? 1 : 0) << "the test stops what it started";
        const auto l = reportLines(c.out);
        // Fatal, because front() and back() below are undefined on an empty vector.
        ASSERT_FALSE(l.empty());
        if (k.firstLine) {
            EXPECT_EQ(l.front(), k.firstLine);
        }
        EXPECT_EQ(l.back().rfind(k.lastLinePrefix, 0), 0u) << l.back();
        int seconds = 0;
        for (const auto& x : l) {
            ReportSecond s;
            seconds += parseReportSecond(x, s) ? 1 : 0;
        }
        EXPECT_LE(seconds, k.maxSecondLines);
        if (k.maxSecondLines == 3) {
            EXPECT_NE(l.back().find(", Ausgang: Ger\xC3\xA4t wurde entfernt)"), std::string::npos)
                << l.back();
        }
    }
}
