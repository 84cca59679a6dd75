// The engine on real streams: Wine's WASAPI against the test's own PulseAudio server (scripts/pulse-env.sh),
// whose null sinks are render endpoints and whose monitors are capture endpoints. A sine player feeds one
// sink, the engine carries that sink's monitor to another sink, and a recorder listens to that sink's
// monitor. Measured: packet and wake-up rates, dropouts, ring latency against its target, DSP load, and
// frequency and level at the far end. The DSP core runs bypassed at 0 dB, so what comes out is what went in.
#include "audio_streams.h"
#include "live_devices.h"
#include "live_engine.h"
#include "live_timing.h"
#include "zb_text.h"
#include "zbc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

ZbcInstance* gCore = nullptr;

class AudioEnv : public ::testing::Environment {
  public:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        gCore = zbc_create();
        zbc_prepare(gCore, 48000.0, 4096, 2);
        zbc_set_bypass(gCore, 1);
        zbc_set_param(gCore, ZBP_OUTPUT, 0.0f);
        engineSetCore(gCore, 48000.0);
    }
    void TearDown() override {
        engineStop();
        zbc_destroy(gCore);
        CoUninitialize();
    }
};
const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new AudioEnv);

bool haveServer() {
    return std::getenv("PULSE_SERVER") != nullptr;
}

#define NEED_SERVER()                                                                                        \
    if (!haveServer()) GTEST_SKIP() << "no test PulseAudio server (scripts/pulse-env.sh)"

// Entries by query, failing the test when missing.
DevEntry input(const wchar_t* q) {
    const auto list = listInputs();
    const DevEntry* e = findDev(list, q);
    EXPECT_NE(e, nullptr) << "no input " << toUtf8(q);
    return e ? *e : DevEntry();
}
DevEntry output(const wchar_t* q) {
    const auto list = listDevices(0);
    const DevEntry* e = findDev(list, q);
    EXPECT_NE(e, nullptr) << "no output " << toUtf8(q);
    return e ? *e : DevEntry();
}

// Waits until done() holds, at most `seconds`; true when it holds.
template <class F> bool waitUntil(F done, double seconds = 20.0) {
    const double t0 = liveClock();
    while (!done()) {
        if (liveClock() - t0 > seconds) return false;
        Sleep(10);
    }
    return true;
}

// The engine is under way: its first capture packets and render wake-ups have come. Wine delivers the first
// packets up to 1.4 s after the start, later on a loaded machine.
bool engineFlowing() {
    return waitUntil([] { return liveEngine.packets.load() > 0 && liveEngine.renderCallbacks.load() > 0; });
}

// Waits until the recorder holds `seconds` of audio after frame `mark`: the stream's own clock, not ours.
bool recordedPast(const Recorder& rec, size_t mark, double seconds) {
    return waitUntil(
        [&] { return rec.framesSoFar.load() >= mark + static_cast<size_t>(seconds * rec.rate); });
}

struct RunStats {
    std::vector<int> packetsPerSecond, renderPerSecond, dropoutsAt;
    std::vector<double> secondEnds; // clock at each reading
    std::vector<double> peakLoads;  // the largest DSP load of each second
    double maxLoad = 0.0;
    int dropouts = 0, gaps = 0, errorFlag = 0;
    double latencyMs = 0.0;
};

// Runs for whole seconds, reading the counters once a second as the console test does; the rates are taken
// over the clock's own time between readings, which a loaded machine stretches.
RunStats runFor(int seconds) {
    RunStats s;
    int lastP = 0, lastR = 0;
    for (int k = 0; k < seconds; ++k) {
        Sleep(1000);
        const int p = liveEngine.packets.load(), r = liveEngine.renderCallbacks.load();
        s.packetsPerSecond.push_back(p - lastP);
        s.renderPerSecond.push_back(r - lastR);
        lastP = p;
        lastR = r;
        s.peakLoads.push_back(liveEngine.peakLoad.exchange(0.0));
        s.maxLoad = std::max(s.maxLoad, s.peakLoads.back());
        s.dropoutsAt.push_back(liveEngine.ring.dropouts.load());
        s.secondEnds.push_back(liveClock());
        if (std::getenv("ZB_AUDIO_TRACE"))
            std::printf("  %d s: w %lld r %lld packets %d render %d ring %.1f ms target %.0f ratio %.6f "
                        "dropouts %d\n",
                        k + 1, (long long)liveEngine.ring.writePos.load(),
                        (long long)liveEngine.ring.readPos.load(), p, r, liveEngine.ring.latencyMs.load(),
                        liveEngine.ring.targetFill.load(), liveEngine.ring.ratio.load(),
                        liveEngine.ring.dropouts.load());
    }
    s.dropouts = liveEngine.ring.dropouts.load();
    s.gaps = liveEngine.gaps.load();
    s.errorFlag = liveEngine.errorFlag.load();
    s.latencyMs = liveEngine.ring.latencyMs.load();
    return s;
}

// The ring's target for the running streams, in ms: 1.5 x the devices' depth plus the kernel's reach.
double expectedRingMs() {
    const double a =
        ringDepth(liveEngine.outBufferFrames, liveEngine.inRate, liveEngine.outRate, liveEngine.inPeriod);
    return (1.5 * a + 66.0) / liveEngine.inRate * 1000.0;
}

// Counted from the first packets on; Wine then delivers its start-up backlog at once, so the rates count from
// the third second: their mean over the clock's own time must lie in 80 ... 120 per second (10 ms periods),
// the rate of every single reading in 50 ... 150 (a starved timer on a loaded machine costs a few wake-ups; a
// wrong period halves or doubles them).
void expectSteady(const RunStats& s, const char* what) {
    const size_t n = s.packetsPerSecond.size();
    ASSERT_GE(n, 4u);
    double packets = 0, render = 0;
    for (size_t k = 2; k < n; ++k) {
        packets += s.packetsPerSecond[k];
        render += s.renderPerSecond[k];
        const double dt = s.secondEnds[k] - s.secondEnds[k - 1];
        EXPECT_GE(s.packetsPerSecond[k] / dt, 50.0) << what << ", second " << k + 1 << " of " << dt << " s";
        EXPECT_LE(s.packetsPerSecond[k] / dt, 150.0) << what << ", second " << k + 1 << " of " << dt << " s";
        EXPECT_GE(s.renderPerSecond[k] / dt, 50.0) << what << ", second " << k + 1 << " of " << dt << " s";
        EXPECT_LE(s.renderPerSecond[k] / dt, 150.0) << what << ", second " << k + 1 << " of " << dt << " s";
    }
    const double span = s.secondEnds[n - 1] - s.secondEnds[1];
    EXPECT_GE(packets / span, 80.0) << what;
    EXPECT_LE(packets / span, 120.0) << what;
    EXPECT_GE(render / span, 80.0) << what;
    EXPECT_LE(render / span, 120.0) << what;
    std::printf("%s: from the third second %.1f packets/s, %.1f render wake-ups/s\n", what, packets / span,
                render / span);
    // A capture thread starved on a loaded machine lets the stream overrun once in a while; an engine that
    // drains its packets too slowly shows one every few periods.
    EXPECT_LE(s.gaps, 2) << what;
    EXPECT_EQ(s.errorFlag, 0) << what;
    // The load is timed on the wall clock: on a busy machine a block preempted halfway counts the time it
    // waited. An engine too slow for its streams is slow in every second; a preempted block only in its own.
    std::vector<double> loads = s.peakLoads;
    std::nth_element(loads.begin(), loads.begin() + loads.size() / 2, loads.end());
    EXPECT_LT(loads[loads.size() / 2], 0.5) << what << ": the median of the seconds' peak loads";
    const double want = expectedRingMs();
    EXPECT_NEAR(liveEngine.ring.targetFill.load() / liveEngine.inRate * 1000.0, want, 1e-9)
        << what << ": the ring was prepared for these streams and never had to raise its target";
    std::printf("%s: packets/s", what);
    for (int p : s.packetsPerSecond)
        std::printf(" %d", p);
    std::printf(", render/s");
    for (int p : s.renderPerSecond)
        std::printf(" %d", p);
    std::printf(", gaps %d, ring %.1f ms (target %.1f), peak load %.4f (seconds", s.gaps, s.latencyMs, want,
                s.maxLoad);
    for (double l : s.peakLoads)
        std::printf(" %.4f", l);
    std::printf("), in %.0f Hz period %u, out %.0f Hz buffer %u\n", liveEngine.inRate, liveEngine.inPeriod,
                liveEngine.outRate, liveEngine.outBufferFrames);
}

struct Tone {
    double freq, db, plainRmsDb;
};

// Frequency and level of one channel over frames [from, from + seconds), against a 0.5-peak sine.
Tone analyse(const Recorder& rec, int ch, size_t from, double seconds) {
    const size_t frames = rec.samples.size() / rec.channels;
    const size_t to = std::min(frames, from + static_cast<size_t>(seconds * rec.rate));
    const double ref = 0.5 / std::sqrt(2.0);
    Tone t;
    t.freq = peakFrequency(rec.samples, rec.channels, ch, from, to, rec.rate, 800.0, 1200.0);
    t.db = 20.0 * std::log10(medianBlockRms(rec.samples, rec.channels, ch, from, to, rec.rate) / ref + 1e-30);
    t.plainRmsDb = 20.0 * std::log10(rmsOf(rec.samples, rec.channels, ch, from, to) / ref + 1e-30);
    return t;
}

TEST(LiveAudio, ListsShowMonitorsLoopbacksAndChannelCounts) {
    NEED_SERVER();
    const auto inputs = listInputs();
    const auto outputs = listDevices(0);
    struct Case {
        const wchar_t* name;
        int channels, rate;
    } cases[] = {{L"ZB_A", 2, 48000},
                 {L"ZB_B", 2, 48000},
                 {L"ZB_C", 2, 44100},
                 {L"ZB_Mono", 1, 48000},
                 {L"ZB_Eight", 8, 48000}};
    for (const Case& c : cases) {
        const DevEntry* out = findDev(outputs, c.name);
        ASSERT_NE(out, nullptr) << toUtf8(c.name);
        EXPECT_EQ(out->name, c.name);
        EXPECT_EQ(out->channels, c.channels) << toUtf8(c.name);
        EXPECT_EQ(out->rate, c.rate) << toUtf8(c.name);
        const DevEntry* mon = findDev(inputs, std::wstring(L"monitor of ") + c.name);
        ASSERT_NE(mon, nullptr) << toUtf8(c.name);
        EXPECT_FALSE(mon->loopback);
        EXPECT_EQ(mon->channels, c.channels);
        const DevEntry* loop = findDev(inputs, std::wstring(L"loop:") + c.name);
        ASSERT_NE(loop, nullptr) << toUtf8(c.name);
        EXPECT_TRUE(loop->loopback);
        EXPECT_EQ(loop->id, out->id) << "a loopback entry carries its render endpoint's id";
        EXPECT_EQ(devDisplayName(*loop).compare(0, 10, L"Loopback: "), 0);
    }
    const DevEntry* eight = findDev(outputs, L"ZB_Eight");
    EXPECT_EQ(devDisplayName(*eight), L"ZB_Eight  (8 " + msgText(ZBT_CHANNELS) + L")");
    EXPECT_EQ(devDisplayName(*findDev(outputs, L"ZB_A")), L"ZB_A");
    // Capture entries come first, then the loopbacks.
    bool seenLoop = false;
    for (const DevEntry& e : inputs) {
        if (e.loopback) seenLoop = true;
        EXPECT_TRUE(e.loopback || !seenLoop) << "capture entry after a loopback entry";
    }
}

struct ThroughCase {
    const char* what;
    const wchar_t *play, *in, *out, *record;
    double inRate;
};

// Five seconds as the console test runs them; then, once the ring has worked off what the start left in it,
// two seconds of the tone at the far end.
TEST(LiveAudio, SineThroughTheEngine) {
    NEED_SERVER();
    const ThroughCase cases[] = {
        {"48 kHz -> 48 kHz", L"ZB_A", L"Monitor of ZB_A", L"ZB_B", L"Monitor of ZB_B", 48000.0},
        {"44.1 kHz -> 48 kHz", L"ZB_C", L"Monitor of ZB_C", L"ZB_B", L"Monitor of ZB_B", 44100.0},
    };
    for (const ThroughCase& c : cases) {
        SinePlayer player;
        ASSERT_TRUE(player.start(output(c.play).id, 1000.0, 0.5)) << c.what;
        Recorder rec;
        ASSERT_TRUE(rec.start(input(c.record).id)) << c.what;
        const std::wstring err = engineStart(input(c.in), output(c.out), 0, 0, 10);
        ASSERT_EQ(toUtf8(err), "") << c.what;
        EXPECT_TRUE(liveEngine.running.load());
        EXPECT_EQ(liveEngine.inRate, c.inRate) << c.what;
        EXPECT_EQ(liveEngine.outRate, 48000.0) << c.what;
        EXPECT_EQ(liveEngine.preparedRate, c.inRate) << c.what << ": the core runs at the input rate";
        ASSERT_TRUE(engineFlowing()) << c.what << ": no packets or render wake-ups in 20 s";
        const RunStats s = runFor(5);
        expectSteady(s, c.what);
        // The ring's latency settles at its target; then the tone is measured. Wine's start leaves a backlog
        // that the controller works off at its 0.5 % limit, and on a loaded machine Wine's render side loses
        // time faster than that: then the step must stay at that limit against the excess, and the fill below
        // the resync threshold.
        const double want = expectedRingMs();
        const double nominal = c.inRate / 48000.0;
        const double t0 = liveClock();
        while (std::fabs(liveEngine.ring.latencyMs.load() - want) > 0.2 * want && liveClock() - t0 < 10.0)
            Sleep(100);
        const double settled = liveClock() - t0;
        const double latency = liveEngine.ring.latencyMs.load(), step = liveEngine.ring.ratio.load();
        const bool withinTarget = std::fabs(latency - want) <= 0.2 * want;
        const bool heldAtLimit = latency > want && step >= nominal * 1.005 * (1.0 - 1e-9);
        EXPECT_TRUE(withinTarget || heldAtLimit)
            << c.what << ": ring latency " << latency << " ms, target " << want << " ms, step " << step;
        const double a =
            ringDepth(liveEngine.outBufferFrames, liveEngine.inRate, liveEngine.outRate, liveEngine.inPeriod);
        EXPECT_LT(latency, want + std::max(2.0 * a, 0.05 * c.inRate) / c.inRate * 1000.0) << c.what;
        if (!withinTarget)
            std::printf("%s: ring %.1f ms still above its target after 15 s, step held at %.6f\n", c.what,
                        latency, step);
        const size_t mark = rec.framesSoFar.load();
        EXPECT_TRUE(recordedPast(rec, mark, 2.0)) << c.what << ": the recorder stalled";
        const int dropoutsAfter = liveEngine.ring.dropouts.load();
        EXPECT_EQ(liveEngine.errorFlag.load(), 0) << c.what;
        rec.stop();
        engineStop();
        player.stop();
        std::printf("%s: ring within 20 %% of %.1f ms %.1f s after the fifth second; dropouts %d at 3 s, %d "
                    "at 5 s, %d at the end,"
                    " target %.0f frames, step %.6f (nominal %.6f)\n",
                    c.what, want, settled, s.dropoutsAt[2], s.dropouts, dropoutsAfter,
                    liveEngine.ring.targetFill.load(), liveEngine.ring.ratio.load(), c.inRate / 48000.0);
        // Wine's start-up (first packets after up to 1.4 s, then their backlog at once) may cost the ring a
        // few resyncs. From the third second on it runs clean on a quiet machine; a fault in the streams'
        // frame counts would cost a dropout every second or more, so three are allowed for a loaded one.
        EXPECT_LE(dropoutsAfter - s.dropoutsAt[2], 3) << c.what;
        for (int ch = 0; ch < 2; ++ch) {
            const Tone t = analyse(rec, ch, mark, 1.9);
            std::printf(
                "%s: channel %d at %.2f Hz, level %+.4f dB (median of 20 ms blocks; plain RMS %+.4f dB)\n",
                c.what, ch, t.freq, t.db, t.plainRmsDb);
            // The controller may still trim the step by up to 0.5 % (5 Hz), and gaps on a loaded machine move
            // the estimate by about 1 Hz; a wrong rate ratio moves it 9 %.
            EXPECT_NEAR(t.freq, 1000.0, 8.0) << c.what;
            EXPECT_NEAR(t.db, 0.0, 0.1) << c.what;
        }
    }
}

// Mono output gets the left channel only; on eight channels pair 3 lands on channels 6 and 7, the rest
// silent.
TEST(LiveAudio, MonoAndEightChannelOutputs) {
    NEED_SERVER();
    struct Case {
        const char* what;
        const wchar_t *out, *record;
        int outPair, outL, outR;
    } cases[] = {{"mono", L"ZB_Mono", L"Monitor of ZB_Mono", 0, 0, -1},
                 {"eight, pair 3", L"ZB_Eight", L"Monitor of ZB_Eight", 3, 6, 7}};
    SinePlayer player;
    ASSERT_TRUE(player.start(output(L"ZB_A").id, 1000.0, 0.5));
    for (const Case& c : cases) {
        Recorder rec;
        ASSERT_TRUE(rec.start(input(c.record).id)) << c.what;
        ASSERT_EQ(toUtf8(engineStart(input(L"Monitor of ZB_A"), output(c.out), 0, c.outPair, 10)), "")
            << c.what;
        EXPECT_EQ(liveEngine.outL, c.outL) << c.what;
        EXPECT_EQ(liveEngine.outR, c.outR) << c.what;
        // Two seconds at the far end once the engine runs, and its render side well under way.
        ASSERT_TRUE(engineFlowing()) << c.what;
        EXPECT_TRUE(recordedPast(rec, rec.framesSoFar.load(), 2.0)) << c.what << ": the recorder stalled";
        EXPECT_TRUE(waitUntil([] { return liveEngine.renderCallbacks.load() > 100; })) << c.what;
        // A loaded machine may cost the ring a resync now and then, which dents the blocks around it: the
        // level is read from the end of a stretch in which the ring ran clean (a few tries).
        for (int tries = 0; tries < 8; ++tries) {
            const int32_t resyncs = liveEngine.ring.dropouts.load();
            EXPECT_TRUE(recordedPast(rec, rec.framesSoFar.load(), 1.2)) << c.what << ": the recorder stalled";
            if (liveEngine.ring.dropouts.load() == resyncs) break;
        }
        rec.stop();
        EXPECT_EQ(liveEngine.errorFlag.load(), 0) << c.what;
        EXPECT_GT(liveEngine.renderCallbacks.load(), 100) << c.what;
        engineStop();
        const size_t frames = rec.samples.size() / std::max(rec.channels, 1);
        const size_t from =
            frames > static_cast<size_t>(rec.rate) ? frames - static_cast<size_t>(rec.rate) : 0;
        for (int ch = 0; ch < rec.channels; ++ch) {
            const Tone t = analyse(rec, ch, from, 0.9);
            if (ch == c.outL || ch == c.outR) {
                // The ring may still be correcting (up to 0.5 %) this soon after the start.
                EXPECT_NEAR(t.freq, 1000.0, 6.0) << c.what << " channel " << ch;
                EXPECT_NEAR(t.db, 0.0, 0.2) << c.what << " channel " << ch;
            } else {
                EXPECT_LT(t.plainRmsDb, -80.0) << c.what << " channel " << ch << " must stay silent";
            }
        }
    }
}

TEST(LiveAudio, RefusalsLeaveNothingOpen) {
    NEED_SERVER();
    struct Case {
        const char* what;
        const wchar_t *in, *out;
        int row;
    } cases[] = {
        {"loopback of the output itself", L"loop:ZB_B", L"ZB_B", ZBT_ERR_FEEDBACK_LOOP},
        {"loopback capture (refused by this audio system)", L"loop:ZB_A", L"ZB_B", ZBT_ERR_DEVICE_REFUSES},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engineStart(input(c.in), output(c.out), 0, 0, 10), msgText(c.row)) << c.what;
        EXPECT_FALSE(liveEngine.running.load()) << c.what;
        EXPECT_EQ(liveEngine.inClient, nullptr) << c.what;
        EXPECT_EQ(liveEngine.outClient, nullptr) << c.what;
        EXPECT_EQ(liveEngine.captureClient, nullptr) << c.what;
        EXPECT_EQ(liveEngine.inFormat, nullptr) << c.what;
        EXPECT_EQ(liveEngine.captureHandle, nullptr) << c.what;
        EXPECT_EQ(liveEngine.stopEvent, nullptr) << c.what;
    }
    // An id that no endpoint has.
    DevEntry ghost = output(L"ZB_B");
    ghost.id += L"-gone";
    const std::wstring err = engineStart(input(L"Monitor of ZB_A"), ghost, 0, 0, 10);
    EXPECT_EQ(err.compare(0, msgText(ZBT_OUTPUT_PREFIX).size(), msgText(ZBT_OUTPUT_PREFIX)), 0)
        << toUtf8(err);
    EXPECT_EQ(liveEngine.inClient, nullptr);
}

// Buffers below 10 ms ask for the low-latency stream, which this audio system lacks: the classic 10 ms
// period.
TEST(LiveAudio, SmallBuffersFallBackToTheClassicPath) {
    NEED_SERVER();
    for (int ms : {0, 3}) {
        ASSERT_EQ(toUtf8(engineStart(input(L"Monitor of ZB_A"), output(L"ZB_B"), 0, 0, ms)), "")
            << ms << " ms";
        EXPECT_EQ(liveEngine.inPeriod, 480u) << ms << " ms";
        EXPECT_GT(liveEngine.outBufferFrames, 0u);
        Sleep(300);
        EXPECT_EQ(liveEngine.errorFlag.load(), 0);
        engineStop();
    }
}

TEST(LiveAudio, StartStopCycles) {
    NEED_SERVER();
    const DevEntry in = input(L"Monitor of ZB_A"), out = output(L"ZB_B");
    for (int k = 0; k < 20; ++k) {
        ASSERT_EQ(toUtf8(engineStart(in, out, 0, 0, 10)), "") << "cycle " << k;
        ASSERT_TRUE(liveEngine.running.load());
        Sleep(k % 4 * 10);
        engineStop();
        ASSERT_FALSE(liveEngine.running.load());
        ASSERT_EQ(liveEngine.captureHandle, nullptr);
        ASSERT_EQ(liveEngine.renderHandle, nullptr);
    }
    engineStop(); // twice in a row, and with nothing started
    EXPECT_EQ(engineStuckThreads(), 0);
    ASSERT_EQ(toUtf8(engineStart(in, out, 0, 0, 10)), "");
    EXPECT_TRUE(engineFlowing());
    EXPECT_GT(liveEngine.packets.load(), 0);
    EXPECT_GT(liveEngine.renderCallbacks.load(), 0);
    engineStop();
}

int countMessages(HWND w, UINT msg) {
    int n = 0;
    MSG m;
    while (PeekMessageW(&m, w, msg, msg, PM_REMOVE))
        ++n;
    return n;
}

// Run by scripts/live-gone-test.sh, which unloads the render sink ZB_Gone 2 s after the marker file appears;
// the marker comes once both streams carry data, so the sink goes while the engine plays into it.
TEST(LiveAudioGone, RenderSinkVanishesMidRun) {
    const char* mark = std::getenv("ZB_GONE_MARK");
    if (!haveServer() || !mark) GTEST_SKIP() << "run by scripts/live-gone-test.sh";
    HWND w = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    liveEngine.mainWindow.store(w);
    ASSERT_EQ(toUtf8(engineStart(input(L"Monitor of ZB_A"), output(L"ZB_Gone"), 0, 0, 10)), "");
    ASSERT_TRUE(engineFlowing()) << "no packets or render wake-ups in 20 s";
    FILE* f = std::fopen((std::string("Z:") + mark).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const double t0 = liveClock();
    int32_t code = 0;
    while (!readFailure(liveEngine, code) && liveClock() - t0 < 15.0)
        Sleep(10);
    const double after = liveClock() - t0;
    ASSERT_TRUE(readFailure(liveEngine, code)) << "no failure reported";
    std::printf("failure reported %.2f s after the marker\n", after);
    EXPECT_EQ(static_cast<uint32_t>(code), 0x88890004u);
    EXPECT_EQ(errText(code), msgText(ZBT_ERR_DEVICE_INVALIDATED));
    Sleep(500); // the capture side keeps running: still only one message
    EXPECT_EQ(countMessages(w, kMsgEngineError), 1);
    EXPECT_TRUE(liveEngine.running.load()) << "a thread failure alone does not stop the engine";
    engineStop();
    EXPECT_EQ(engineStuckThreads(), 0);
    liveEngine.mainWindow.store(nullptr);
    // A new start on other sinks runs.
    ASSERT_EQ(toUtf8(engineStart(input(L"Monitor of ZB_A"), output(L"ZB_B"), 0, 0, 10)), "");
    EXPECT_TRUE(
        waitUntil([] { return liveEngine.packets.load() > 0 && liveEngine.renderCallbacks.load() > 50; }));
    EXPECT_EQ(liveEngine.errorFlag.load(), 0);
    EXPECT_GT(liveEngine.packets.load(), 0);
    EXPECT_GT(liveEngine.renderCallbacks.load(), 50);
    engineStop();
    DestroyWindow(w);
}

} // namespace
