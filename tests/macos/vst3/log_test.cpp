// The debug log: nothing without the marker file; with it, the host's calls with time stamps,
// the audio thread's events written later by the poll, never by the audio thread itself. The log
// is decided once per process, so each case runs as a process of its own (ZB_LOG_MARKER).
#include "vst3_module.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

using namespace zbtest;

namespace {

std::string gLogs;
const int gHome = [] {
    isolateHome("macvst3-log");
    gLogs = std::string(getenv("HOME")) + "/Library/Logs";
    mkdirs(gLogs);
    if (getenv("ZB_LOG_MARKER")) writeText(gLogs + "/ZBVELMORA-VST3.debug", "");
    return 0;
}();

std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The time stamp of the first line holding `text`, or -1.
double stampOf(const std::string& log, const std::string& text) {
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line))
        if (line.find(text) != std::string::npos) return std::atof(line.c_str());
    return -1;
}

void runSession(double& tStart, double& tProcess, double& tEnd) {
    tStart = CFAbsoluteTimeGetCurrent();
    Plugin p;
    ASSERT_EQ(p.start(48000, 512), kResultOk);
    AudioBuf in(2, 16), out(2, 16);
    tProcess = CFAbsoluteTimeGetCurrent();
    for (int k = 0; k <= 5000; ++k) {
        Changes ch;
        if (k == 1) ch.add(10, {0.25, 0.8});
        p.process(in, out, 16, &ch);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (getenv("ZB_LOG_MARKER")) {
        // The audio thread only queued its lines.
        const std::string before = readAll(gLogs + "/ZBVELMORA-VST3.log");
        EXPECT_EQ(before.find("process #"), std::string::npos);
    }
    pump(0.3);
    tEnd = CFAbsoluteTimeGetCurrent();
}

} // namespace

TEST(MacVst3Log, WithTheMarkerTheCallsAreLoggedWithTimeStamps) {
    if (!getenv("ZB_LOG_MARKER")) GTEST_SKIP() << "runs in the process with the marker file";
    double t0, tp, t1;
    runSession(t0, tp, t1);
    const std::string log = readAll(gLogs + "/ZBVELMORA-VST3.log");
    const char* expected[] = {"AU initialize: 44=",
                              "setBusArrangements nIn=1 nOut=1 in0=3 out0=3",
                              "setupProcessing sr=48000 max=512 size=0",
                              "setActive 1",
                              "setProcessing 1",
                              "process #0 n=16 ins=1 outs=1 ch=2/2 ready=1",
                              "process change id=10 v=0.8000 points=2",
                              "process #5000 n=16",
                              "terminate"};
    for (const char* e : expected) {
        const double t = stampOf(log, e);
        EXPECT_GE(t, t0 - 0.002) << e << "\n" << log;
        EXPECT_LE(t, CFAbsoluteTimeGetCurrent() + 0.002) << e;
    }
    // Each queued line carries the time of its event, not of its writing.
    EXPECT_LE(stampOf(log, "process #0 "), tp + 0.05);
    EXPECT_EQ(stampOf(log, "process #1 "), -1);
    EXPECT_EQ(stampOf(log, "process #4999"), -1);
    // "%.3f " then the message.
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const size_t dot = line.find('.');
        ASSERT_NE(dot, std::string::npos) << line;
        EXPECT_EQ(line[dot + 4], ' ') << line;
    }
}

TEST(MacVst3Log, WithoutTheMarkerNoFileIsCreated) {
    if (getenv("ZB_LOG_MARKER")) GTEST_SKIP() << "runs in the process without the marker file";
    double t0, tp, t1;
    runSession(t0, tp, t1);
    EXPECT_FALSE(fileExists(gLogs + "/ZBVELMORA-VST3.log"));
}

// The ring alone, as a host with several instances drives it: producers on threads of their own
// push at once while the reader empties it. Every record arrives once, whole and in its
// producer's order, or is counted as dropped.
TEST(MacVst3Log, TheRingTakesRecordsFromSeveralThreadsAtOnce) {
    constexpr int kProducers = 4, kEach = 20000;
    static ZbLogQueue<64> ring; // small: full now and then, so drops are exercised too
    std::atomic<int> started{0}, done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            started.fetch_add(1);
            while (started.load() < kProducers)
                std::this_thread::yield();
            for (int k = 0; k < kEach; ++k) {
                ZbLogEvent e;
                e.kind = ZbLogEvent::Process;
                e.a[0] = p;
                e.a[1] = k;
                e.a[2] = p * 7919 + k * 31; // a torn record would not match
                e.value = double(k);
                ring.push(e);
            }
            done.fetch_add(1);
        });
    std::vector<int> last(kProducers, -1);
    long seen = 0, dropped = 0, torn = 0, outOfOrder = 0;
    auto take = [&] {
        ZbLogEvent e;
        while (ring.pop(e)) {
            const int p = e.a[0], k = e.a[1];
            if (p < 0 || p >= kProducers || e.a[2] != p * 7919 + k * 31 || e.value != double(k)) {
                ++torn;
                continue;
            }
            outOfOrder += k <= last[size_t(p)];
            last[size_t(p)] = k;
            ++seen;
        }
        dropped += ring.takeDropped();
    };
    while (done.load() < kProducers)
        take();
    for (std::thread& t : producers)
        t.join();
    take();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(seen + dropped, long(kProducers) * kEach);
    EXPECT_GT(seen, 0);
}

// Two instances processing on two threads at once, as a host runs two tracks, with the log on:
// each audio thread's records reach the log once. The rounds stay within the ring, so nothing
// may be dropped.
TEST(MacVst3Log, TwoInstancesOnTwoAudioThreadsLoseNoRecord) {
    if (!getenv("ZB_LOG_MARKER")) GTEST_SKIP() << "runs in the process with the marker file";
    constexpr int kRounds = 8, kPerRound = 50; // 400 each: every change an instance logs
    const ParamID ids[2] = {12, 13};
    Plugin a, b;
    ASSERT_EQ(a.start(48000, 64), kResultOk);
    ASSERT_EQ(b.start(48000, 64), kResultOk);
    Plugin* plugins[2] = {&a, &b};
    std::atomic<int> round{0}, finished{0};
    std::vector<std::thread> audio;
    for (int t = 0; t < 2; ++t)
        audio.emplace_back([&, t] {
            AudioBuf in(2, 64), out(2, 64);
            for (int r = 0; r < kRounds; ++r) {
                while (round.load() <= r)
                    std::this_thread::yield();
                for (int k = 0; k < kPerRound; ++k) {
                    Changes ch;
                    ch.add(ids[t], {double(r * kPerRound + k + 1) / 1000.0});
                    plugins[t]->process(in, out, 64, &ch);
                }
                finished.fetch_add(1);
            }
        });
    // The change records of both ids in the log so far: value in thousandths → times seen.
    std::map<int, int> seen[2];
    auto readBack = [&] {
        for (auto& m : seen)
            m.clear();
        std::istringstream in(readAll(gLogs + "/ZBVELMORA-VST3.log"));
        std::string line;
        int total = 0;
        while (std::getline(in, line)) {
            const size_t at = line.find("process change id=");
            unsigned id = 0;
            double v = 0;
            int points = 0;
            if (at == std::string::npos ||
                std::sscanf(line.c_str() + at, "process change id=%u v=%lf points=%d", &id, &v, &points) != 3)
                continue;
            for (int t = 0; t < 2; ++t)
                if (id == ids[t]) {
                    ++seen[t][int(std::lround(v * 1000))];
                    ++total;
                }
        }
        return total;
    };
    // Each round: both threads done, then the poll has written what they queued. A record lost
    // keeps the count short; later rounds then do not wait for it.
    bool complete = true;
    for (int r = 0; r < kRounds; ++r) {
        round.store(r + 1);
        pump(120, [&] { return finished.load() == 2 * (r + 1); });
        const int want = 2 * (r + 1) * kPerRound;
        if (complete) pump(20, [&] { return readBack() >= want; });
        complete = complete && readBack() >= want;
    }
    for (std::thread& t : audio)
        t.join();
    if (complete) pump(20, [&] { return readBack() >= 2 * kRounds * kPerRound; });
    readBack();
    for (int t = 0; t < 2; ++t) {
        int missing = 0, repeated = 0;
        for (int k = 1; k <= kRounds * kPerRound; ++k) {
            const int n = seen[t].count(k) ? seen[t][k] : 0;
            missing += n == 0;
            repeated += n > 1;
        }
        EXPECT_EQ(missing, 0) << "id " << ids[t];
        EXPECT_EQ(repeated, 0) << "id " << ids[t];
        EXPECT_EQ(seen[t].size(), size_t(kRounds * kPerRound)) << "id " << ids[t];
    }
    EXPECT_EQ(readAll(gLogs + "/ZBVELMORA-VST3.log").find("records dropped"), std::string::npos);
}
