// "live.txt" in the real per-user data folder of the running (Wine) prefix: the exact bytes on
// disk, the round trip, a missing file, and a write while another program holds the file.
// Restores what it found.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "fake_live_world.h"
#include "live_app_store.h"
#include "zb_settings.h"

namespace {

std::wstring livePath() {
    return widenPath(dataFilePath("live.txt"));
}

bool readRaw(const std::wstring& p, std::string& out) {
    HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    out.clear();
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0)
        out.append(buf, n);
    CloseHandle(h);
    return true;
}

void writeRaw(const std::wstring& p, const std::string& bytes) {
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(h, bytes.data(), (DWORD)bytes.size(), &n, nullptr);
    CloseHandle(h);
}

class LiveFile : public ::testing::Test {
  protected:
    std::string saved;
    bool had = false;
    void SetUp() override {
        ASSERT_FALSE(dataFilePath("live.txt").empty());
        had = readRaw(livePath(), saved);
        DeleteFileW(livePath().c_str());
    }
    void TearDown() override {
        DeleteFileW(livePath().c_str());
        if (had) writeRaw(livePath(), saved);
    }
};

} // namespace

TEST_F(LiveFile, MissingFileKeepsWhatIsHeld) {
    LiveConfig c;
    c.buffer = 1;
    loadSettings(c);
    EXPECT_EQ(c.buffer, 1);
    EXPECT_EQ(c, [] {
        LiveConfig d;
        d.buffer = 1;
        return d;
    }());
}

TEST_F(LiveFile, BytesOnDiskAndRoundTrip) {
    LiveConfig c;
    c.inId = L"{0.0.1.00000000}.{M\u00fcller-\u9ea6\u514b\u98ce}\U0001F3A7";
    c.outId = L"{0.0.0.00000000}.{out}";
    c.inLoop = 1;
    c.outPair = 3;
    c.buffer = 4;
    c.wasRunning = 1;
    saveSettings(c);
    std::string bytes;
    ASSERT_TRUE(readRaw(livePath(), bytes));
    EXPECT_EQ(bytes,
              "inId={0.0.1.00000000}.{M\xC3\xBCller-\xE9\xBA\xA6\xE5\x85\x8B\xE9\xA3\x8E}\xF0\x9F\x8E\xA7\n"
              "inLoop=1\noutId={0.0.0.00000000}.{out}\ninPair=0\noutPair=3\nbuffer=4\nautostart=1\n"
              "wasRunning=1\n");
    LiveConfig back;
    loadSettings(back);
    EXPECT_EQ(back, c);

    // A file written by hand with CRLF and numbers too long for 32 bits.
    writeRaw(livePath(), "buffer=99999999999\r\ninPair=-99999999999\r\n");
    LiveConfig hand;
    loadSettings(hand);
    EXPECT_EQ(hand.buffer, 2147483647);
    EXPECT_EQ(hand.inPair, -2147483647 - 1);
    EXPECT_EQ(hand.autostart, 1);
}

TEST_F(LiveFile, HeldOpenByAnotherProgramTheOldFileStays) {
    LiveConfig c;
    c.buffer = 2;
    saveSettings(c);
    std::string before;
    ASSERT_TRUE(readRaw(livePath(), before));
    HANDLE lock = CreateFileW(livePath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    c.buffer = 4;
    saveSettings(c);
    CloseHandle(lock);
    std::string after;
    ASSERT_TRUE(readRaw(livePath(), after));
    EXPECT_EQ(after, before);
    // Released: the next save goes through.
    saveSettings(c);
    LiveConfig back;
    loadSettings(back);
    EXPECT_EQ(back.buffer, 4);
}

TEST_F(LiveFile, LongIdsComeBackWholeAndUnreadableOnesKeepTheStoredId) {
    // An id of about 2 KB (the fuzzer's) and one of 20000 characters, each read back unchanged.
    LiveConfig c;
    for (size_t n : {size_t(2030), size_t(20000)}) {
        c.inId = L"{0.0.1.00000000}.{" + std::wstring(n, L'\u00e4') + L"}";
        c.outId = L"{0.0.0.00000000}.{" + std::wstring(n, L'o') + L"}";
        saveSettings(c);
        LiveConfig back;
        loadSettings(back);
        EXPECT_EQ(back, c) << n;
    }
    // An id the reader could not give back is not stored; the rest of the change is.
    const LiveConfig stored = c;
    c.inId = L"line\nbreak";
    c.outId = L"cr at the end\r";
    c.buffer = 0;
    saveSettings(c);
    LiveConfig back;
    loadSettings(back);
    EXPECT_EQ(back.inId, stored.inId);
    EXPECT_EQ(back.outId, stored.outId);
    EXPECT_EQ(back.buffer, 0);
}

namespace {

// The simulated world, but every save goes to the real file.
struct DiskWorld : FakeLiveWorld {
    void saveSettings(const LiveConfig& c) override {
        FakeLiveWorld::saveSettings(c);
        ::saveSettings(c);
    }
};

DevEntry device(const wchar_t* id, const wchar_t* name) {
    DevEntry d;
    d.id = id;
    d.name = name;
    d.channels = 2;
    d.rate = 48000;
    return d;
}

} // namespace

TEST_F(LiveFile, ClosedWhileRunningResumesAtTheNextLaunch) {
    const DevEntry mic = device(L"{0.0.1.00000000}.{mic}", L"Mikrofon");
    const DevEntry usbIn = device(L"{0.0.1.00000000}.{usb}", L"USB In \u00e4");
    const DevEntry speakers = device(L"{0.0.0.00000000}.{spk}", L"Lautsprecher");
    const DevEntry usbOut = device(L"{0.0.0.00000000}.{usb}", L"USB Out");
    std::string bytes;
    {
        // First launch: no file, nothing starts; the user picks the USB pair and presses START.
        DiskWorld w;
        w.captures = {mic, usbIn};
        w.renders = {speakers, usbOut};
        LiveConfig cfg;
        loadSettings(cfg);
        LiveApp app(w, cfg);
        w.app = &app;
        app.startUp();
        EXPECT_TRUE(w.starts.empty());
        EXPECT_FALSE(readRaw(livePath(), bytes)) << "nothing written before a change";
        app.onBoxChanged(kLiveInDevBox, 1);
        app.onBoxChanged(kLiveOutDevBox, 1);
        app.onStartStop();
        ASSERT_TRUE(w.running);
        app.onClose();
        ASSERT_TRUE(readRaw(livePath(), bytes));
        EXPECT_NE(bytes.find("inId={0.0.1.00000000}.{usb}\n"), std::string::npos);
        EXPECT_NE(bytes.find("\nwasRunning=1\n"), std::string::npos);
    }
    {
        // Second launch: resumes on the saved devices.
        DiskWorld w;
        w.captures = {mic, usbIn};
        w.renders = {speakers, usbOut};
        LiveConfig cfg;
        loadSettings(cfg);
        LiveApp app(w, cfg);
        w.app = &app;
        app.startUp();
        ASSERT_EQ(w.starts.size(), 1u);
        EXPECT_EQ(w.starts[0].in, usbIn.id);
        EXPECT_EQ(w.starts[0].out, usbOut.id);
        EXPECT_TRUE(w.awake);
    }
    {
        // Third launch without the interface: nothing starts, and the file keeps naming it.
        DiskWorld w;
        w.captures = {mic};
        w.renders = {speakers};
        LiveConfig cfg;
        loadSettings(cfg);
        LiveApp app(w, cfg);
        w.app = &app;
        app.startUp();
        w.advance(5000);
        EXPECT_TRUE(w.starts.empty());
        std::string now;
        ASSERT_TRUE(readRaw(livePath(), now));
        EXPECT_EQ(now, bytes);
    }
}
