// The debug log: nothing without the marker file; with it, the host's calls with time stamps,
// the audio thread's events written later by the poll, never by the audio thread itself. The log
// is decided once per process, so each case runs as a process of its own (ZB_LOG_MARKER).
#include "vst3_module.h"

#include <fstream>
#include <sstream>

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
