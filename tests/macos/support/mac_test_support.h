// Shared helpers of the macOS tests: temporary folders, python3's plistlib as an independent
// reference, and the check that a test releases every CoreFoundation object it made.
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zbtest {

inline std::string makeTempDir(const char* tag) {
    std::string t = std::string("/tmp/zb-") + tag + "-XXXXXX";
    if (!mkdtemp(&t[0])) return std::string();
    return t;
}

inline void removeTree(const std::string& path) {
    if (path.size() > 8 && path.compare(0, 8, "/tmp/zb-") == 0)
        (void)!std::system(("rm -rf '" + path + "'").c_str());
}

inline void mkdirs(const std::string& path) {
    (void)!std::system(("mkdir -p '" + path + "'").c_str());
}

inline bool fileExists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// Runs a shell command; returns its exit status and, if wanted, its standard output.
inline int run(const std::string& cmd, std::string* out = nullptr) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        s.append(buf, n);
    const int rc = pclose(p);
    if (out) *out = s;
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline std::string plistRef() {
    return std::string("python3 '") + ZB_MAC_TEST_SUPPORT + "/plist_ref.py'";
}

inline std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        v.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return v;
}

inline CFStringRef str(const char* s) {
    return CFStringCreateWithCString(nullptr, s, kCFStringEncodingUTF8);
}

// Every test ends with the live-object count it began with.
class CFLeakCheck : public ::testing::Test {
  protected:
    long liveAtStart = 0;
    void SetUp() override { liveAtStart = CFStandInLiveObjectCount(); }
    void TearDown() override {
        EXPECT_EQ(CFStandInLiveObjectCount(), liveAtStart) << "CoreFoundation objects left alive";
    }
};

} // namespace zbtest
