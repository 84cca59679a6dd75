// The settings files in the real per-user data folder of the running (Wine) prefix. Every test
// restores what it found and removes what it created.
#include <gtest/gtest.h>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zb_settings.h"
#include "zb_settings_internal.h"
#include "zb_text.h"

namespace {

const wchar_t* const kFiles[] = {L"last.txt", L"presets.txt", L"lastpreset.txt", L"language.txt"};

std::string narrow(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), nullptr, 0, nullptr, nullptr);
    std::string s((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), &s[0], n, nullptr, nullptr);
    return s;
}

std::wstring roamingFolder() {
    PWSTR p = nullptr;
    std::wstring r;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &p)) && p) r = p;
    CoTaskMemFree(p);
    return r;
}

bool isDir(const std::wstring& p) {
    DWORD a = GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool exists(const std::wstring& p) {
    return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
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

std::string raw(const std::wstring& p) {
    std::string s;
    return readRaw(p, s) ? s : std::string("<missing>");
}

void writeRaw(const std::wstring& p, const std::string& bytes) {
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(h, bytes.data(), (DWORD)bytes.size(), &n, nullptr);
    CloseHandle(h);
    ASSERT_EQ(n, bytes.size());
}

std::vector<std::wstring> list(const std::wstring& dir, const wchar_t* pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\" + pattern).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (wcscmp(fd.cFileName, L".") && wcscmp(fd.cFileName, L"..")) names.push_back(fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
}

std::vector<uint32_t> bitsOf(const std::vector<float>& v) {
    std::vector<uint32_t> w;
    for (float f : v)
        w.push_back(floatBits(f));
    return w;
}

class DataFolder : public ::testing::Test {
  protected:
    std::wstring roaming, quorvane, folder;
    bool hadQuorvane = false, hadFolder = false;
    std::string saved[4];
    bool hadFile[4] = {};

    std::wstring file(const wchar_t* name) const { return folder + L"\\" + name; }

    void SetUp() override {
        roaming = roamingFolder();
        ASSERT_FALSE(roaming.empty());
        quorvane = roaming + L"\\Quorvane";
        folder = quorvane + L"\\ZBVELMORA";
        hadQuorvane = isDir(quorvane);
        hadFolder = isDir(folder);
        CreateDirectoryW(quorvane.c_str(), nullptr);
        CreateDirectoryW(folder.c_str(), nullptr);
        for (int i = 0; i < 4; ++i) {
            hadFile[i] = readRaw(file(kFiles[i]), saved[i]);
            DeleteFileW(file(kFiles[i]).c_str());
        }
        SetEnvironmentVariableW(L"ZBRILLO_NO_STATE", nullptr);
        SetEnvironmentVariableW(L"ZBVM_LANG", nullptr);
    }

    void TearDown() override {
        SetEnvironmentVariableW(L"ZBRILLO_NO_STATE", nullptr);
        SetEnvironmentVariableW(L"ZBVM_LANG", nullptr);
        EXPECT_TRUE(list(folder, L"*.tmp").empty()) << "temporary files left behind";
        for (int i = 0; i < 4; ++i) {
            DeleteFileW(file(kFiles[i]).c_str());
            if (hadFile[i]) writeRaw(file(kFiles[i]), saved[i]);
        }
        if (!hadFolder) RemoveDirectoryW(folder.c_str());
        if (!hadQuorvane) RemoveDirectoryW(quorvane.c_str());
    }
};

} // namespace

TEST_F(DataFolder, IsCreatedInTwoLevelsUnderRoamingAppData) {
    if (!hadFolder) {
        RemoveDirectoryW(folder.c_str());
        if (!hadQuorvane) RemoveDirectoryW(quorvane.c_str());
        ASSERT_FALSE(isDir(folder));
    }
    const std::string dir = dataDir();
    EXPECT_EQ(dir, narrow(roaming) + "\\Quorvane\\ZBVELMORA\\");
    EXPECT_TRUE(isDir(quorvane));
    EXPECT_TRUE(isDir(folder));
    EXPECT_EQ(dataFilePath("last.txt"), dir + "last.txt");

    // The shell's folder is the user's roaming one the environment also names.
    wchar_t appdata[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"APPDATA", appdata, MAX_PATH)) {
        EXPECT_EQ(CompareStringOrdinal(appdata, -1, roaming.c_str(), -1, TRUE), CSTR_EQUAL);
    }
}

TEST_F(DataFolder, LastStateBytesAndBitExactRoundTrip) {
    std::vector<float> v(48);
    for (int i = 0; i < 48; ++i)
        v[i] = 0.37f * (float)(i - 20);
    const uint32_t special[] = {0x7fc01234u, 0xffbadbadu, 0x7f800001u, 0xff800000u, 0x80000000u, 0x00000001u};
    for (int i = 0; i < 6; ++i)
        v[42 + i] = floatFromBits(special[i]);

    std::vector<float> out = {5.0f};
    EXPECT_FALSE(loadLastState(out)); // missing: the list stays as it was
    EXPECT_EQ(out.size(), 1u);

    saveLastState(v.data(), 48);
    const std::string bytes = raw(file(L"last.txt"));
    EXPECT_EQ(bytes.size(), 432u);
    EXPECT_EQ(bytes, formatLastState(v.data(), 48));
    ASSERT_TRUE(loadLastState(out));
    EXPECT_EQ(bitsOf(out), bitsOf(v));

    writeRaw(file(L"last.txt"), "3f800000 bf000000\r\n");
    ASSERT_TRUE(loadLastState(out));
    EXPECT_EQ(out, (std::vector<float>{1.0f, -0.5f}));
    writeRaw(file(L"last.txt"), "3f800000,bf000000");
    ASSERT_TRUE(loadLastState(out));
    EXPECT_EQ(out, std::vector<float>{1.0f});
    for (const char* none : {"ghij", "\r\n", ""}) {
        writeRaw(file(L"last.txt"), none);
        out = {5.0f};
        EXPECT_FALSE(loadLastState(out));
        EXPECT_TRUE(out.empty()) << "an existing file without values clears the list";
    }
    saveLastState(v.data(), 0);
    EXPECT_EQ(raw(file(L"last.txt")), "\n");
}

TEST_F(DataFolder, NoStateVariableGuardsOnlyTheLastState) {
    writeRaw(file(L"last.txt"), "3f800000\n");
    for (const wchar_t* value : {L"1", L""}) {
        SetEnvironmentVariableW(L"ZBRILLO_NO_STATE", value);
        EXPECT_TRUE(isLastStateDisabled());
        std::vector<float> out = {7.0f};
        EXPECT_FALSE(loadLastState(out));
        EXPECT_EQ(out, std::vector<float>{7.0f});
        const float v[2] = {2.0f, 3.0f};
        saveLastState(v, 2);
        EXPECT_EQ(raw(file(L"last.txt")), "3f800000\n");
    }
    saveUserPresets({{"P", {1.0f}}});
    saveLastPresetName("P");
    EXPECT_EQ(raw(file(L"presets.txt")), "P\t3f800000\n");
    EXPECT_EQ(raw(file(L"lastpreset.txt")), "P\n");
    EXPECT_EQ(loadUserPresets().size(), 1u);

    SetEnvironmentVariableW(L"ZBRILLO_NO_STATE", nullptr);
    EXPECT_FALSE(isLastStateDisabled());
    std::vector<float> out;
    ASSERT_TRUE(loadLastState(out));
    EXPECT_EQ(out, std::vector<float>{1.0f});
}

TEST_F(DataFolder, PresetsAndPresetName) {
    EXPECT_TRUE(loadUserPresets().empty());
    EXPECT_EQ(loadLastPresetName(), "Quorvane Basic");

    writeRaw(file(L"presets.txt"), "B\t3f800000\r\nA\t3f800000 40000000\n\tdeadbeef\nC\nD\t\nA\t00000000");
    UserPresetMap m = loadUserPresets();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m["A"], std::vector<float>{0.0f});
    EXPECT_EQ(m["B"], std::vector<float>{1.0f});
    saveUserPresets(m);
    EXPECT_EQ(raw(file(L"presets.txt")), "A\t00000000\nB\t3f800000\n");

    // Non-ASCII names, blanks at the ends and a CR inside come back byte for byte.
    const std::string names[] = {"\xc3\x84rger \xe2\x80\x93 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x8e\xa7",
                                 " Club ", "a\rb"};
    UserPresetMap n;
    for (const auto& name : names)
        n[name] = std::vector<float>(48, -0.25f);
    saveUserPresets(n);
    EXPECT_EQ(loadUserPresets(), n);

    saveUserPresets({});
    EXPECT_TRUE(exists(file(L"presets.txt")));
    EXPECT_EQ(raw(file(L"presets.txt")), "");
    EXPECT_TRUE(loadUserPresets().empty());

    saveLastPresetName(names[0]);
    EXPECT_EQ(raw(file(L"lastpreset.txt")), names[0] + "\n");
    EXPECT_EQ(loadLastPresetName(), names[0]);
    writeRaw(file(L"lastpreset.txt"), "Club laut\r\n\r\n");
    EXPECT_EQ(loadLastPresetName(), "Club laut");
    writeRaw(file(L"lastpreset.txt"), "\r\n");
    EXPECT_EQ(loadLastPresetName(), "Quorvane Basic");
    writeRaw(file(L"lastpreset.txt"), " x \n");
    EXPECT_EQ(loadLastPresetName(), " x ");
}

TEST_F(DataFolder, AtomicWriteUsesWidePaths) {
    const std::wstring sub = folder + L"\\\u00c4rger \u4e2d\u6587";
    ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    const std::wstring target = sub + L"\\\u00fc\U0001F3A7.txt";
    std::string big(1 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (char)(i * 131 + (i >> 9));

    writeFileAtomic(narrow(target), big);
    EXPECT_EQ(raw(target), big);
    std::string viaCrt;
    EXPECT_TRUE(readFileWhole(narrow(target), viaCrt));
    EXPECT_EQ(viaCrt, big);
    writeFileAtomic(narrow(target), "short");
    EXPECT_EQ(raw(target), "short");
    EXPECT_EQ(list(sub, L"*").size(), 1u) << "only the target remains beside it";

    DeleteFileW(target.c_str());
    EXPECT_TRUE(RemoveDirectoryW(sub.c_str()));
}

TEST_F(DataFolder, FailedWriteKeepsTheOldFile) {
    const std::wstring target = file(L"presets.txt");
    const std::string old = "Old\t3f800000\n";
    writeRaw(target, old);

    // Locked target: the replacement fails, the new content is dropped, nothing is left behind.
    HANDLE lock = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    saveUserPresets({{"New", {2.0f}}});
    CloseHandle(lock);
    EXPECT_EQ(raw(target), old);
    EXPECT_TRUE(list(folder, L"*.tmp").empty());

    // Something in the way of every name the next write may try: nothing can be written, and
    // what is in the way stays.
    std::vector<std::wstring> blocked;
    for (int i = 0; i < kZbTmpAttempts; ++i) {
        blocked.push_back(tempPathFor(target, gZbTmpSeq.load() + (unsigned)i));
        ASSERT_TRUE(CreateDirectoryW(blocked.back().c_str(), nullptr));
    }
    saveUserPresets({{"New", {2.0f}}});
    EXPECT_EQ(raw(target), old);
    for (const auto& d : blocked)
        EXPECT_TRUE(isDir(d));
    // With one name still in the way the write takes the next one.
    for (size_t i = 1; i < blocked.size(); ++i)
        RemoveDirectoryW(blocked[i].c_str());
    const std::wstring first = tempPathFor(target, gZbTmpSeq.load());
    ASSERT_TRUE(CreateDirectoryW(first.c_str(), nullptr));
    saveUserPresets({{"New", {2.0f}}});
    EXPECT_EQ(raw(target), "New\t40000000\n");
    EXPECT_TRUE(RemoveDirectoryW(first.c_str()));
    EXPECT_TRUE(RemoveDirectoryW(blocked[0].c_str()));
}

TEST_F(DataFolder, WritersDoNotShareTemporaryFiles) {
    const std::wstring target = file(L"presets.txt");
    // Half-written files of other writers beside the target stay theirs.
    const std::wstring foreign[] = {target + L".tmp", target + L".ffff-0.tmp"};
    for (const auto& f : foreign)
        writeRaw(f, "Half\t3f8");
    saveUserPresets({{"Mine", {1.0f}}});
    EXPECT_EQ(raw(target), "Mine\t3f800000\n");
    for (const auto& f : foreign) {
        EXPECT_EQ(raw(f), "Half\t3f8");
        DeleteFileW(f.c_str());
    }

    // Two writers replacing one file while a reader watches: the reader only ever sees one of the
    // two complete contents.
    const std::string a(40000, 'a'), b(60000, 'b');
    writeRaw(target, a);
    const std::string path = narrow(target);
    std::atomic<bool> done{false};
    std::atomic<int> seen{0}, bad{0};
    std::thread reader([&] {
        while (!done.load()) {
            std::string s;
            if (readFileWhole(path, s)) {
                ++seen;
                if (s != a && s != b) ++bad;
            }
        }
    });
    std::thread wa([&] {
        for (int i = 0; i < 100; ++i)
            writeFileAtomic(path, a);
    });
    std::thread wb([&] {
        for (int i = 0; i < 100; ++i)
            writeFileAtomic(path, b);
    });
    wa.join();
    wb.join();
    done = true;
    reader.join();
    EXPECT_GT(seen.load(), 0);
    EXPECT_EQ(bad.load(), 0);
    const std::string last = raw(target);
    EXPECT_TRUE(last == a || last == b);
}

TEST_F(DataFolder, EmptyPathTouchesNothing) {
    wchar_t tmpRoot[MAX_PATH], oldCwd[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, tmpRoot), 0u);
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, oldCwd), 0u);
    const std::wstring cwd =
        std::wstring(tmpRoot) + L"zb_settings_cwd_" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(cwd.c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW(cwd.c_str()));
    writeFileAtomic("", "data");
    std::string s = "x";
    EXPECT_FALSE(readFileWhole("", s));
    EXPECT_EQ(fopenUtf8("", "rb"), nullptr);
    EXPECT_TRUE(list(cwd, L"*").empty());
    SetCurrentDirectoryW(oldCwd);
    EXPECT_TRUE(RemoveDirectoryW(cwd.c_str()));
}

TEST_F(DataFolder, LanguageSources) {
    const int system = langFromUiLanguage(GetUserDefaultUILanguage());
    EXPECT_EQ(zbLangResolve(), system);

    writeRaw(file(L"language.txt"), "ZH\r\n");
    EXPECT_EQ(zbLangResolve(), ZB_LANG_ZH);
    for (const char* other : {"xx", ""}) {
        writeRaw(file(L"language.txt"), other);
        EXPECT_EQ(zbLangResolve(), system);
    }
    writeRaw(file(L"language.txt"), "zh\n");
    SetEnvironmentVariableW(L"ZBVM_LANG", L"ES_es");
    EXPECT_EQ(zbLangResolve(), ZB_LANG_ES);
    for (const wchar_t* ignored : {L"fr", L"e"}) {
        SetEnvironmentVariableW(L"ZBVM_LANG", ignored);
        EXPECT_EQ(zbLangResolve(), ZB_LANG_ZH);
    }
}

TEST_F(DataFolder, LanguageIsDecidedOncePerProcess) {
    const int first = zbLang();
    SetEnvironmentVariableW(L"ZBVM_LANG", first == ZB_LANG_DE ? L"en" : L"de");
    EXPECT_EQ(zbLang(), first);

    SetEnvironmentVariableW(L"ZBRILLO_NO_STATE", L"1"); // has no say over the language file
    zbLangSet(ZB_LANG_ES);
    EXPECT_EQ(zbLang(), ZB_LANG_ES);
    EXPECT_EQ(raw(file(L"language.txt")), "es\n");
    DeleteFileW(file(L"language.txt").c_str());
    EXPECT_EQ(zbLang(), ZB_LANG_ES);

    for (int bad : {4, -1, 100}) {
        zbLangSet(bad);
        EXPECT_FALSE(exists(file(L"language.txt")));
        EXPECT_EQ(zbLang(), ZB_LANG_ES);
    }
    zbLangSet(ZB_LANG_ES); // written again even when unchanged
    EXPECT_EQ(raw(file(L"language.txt")), "es\n");
    zbLangSet(ZB_LANG_ZH);
    EXPECT_EQ(raw(file(L"language.txt")), "zh\n");
    EXPECT_EQ(zbLang(), ZB_LANG_ZH);
}

// Run by two more test entries with a chosen Unix locale: the system language path end to end.
TEST_F(DataFolder, SystemUiLanguageDecides) {
    wchar_t expect[8] = {};
    if (!GetEnvironmentVariableW(L"ZB_EXPECT_LANG", expect, 8)) GTEST_SKIP() << "no expected language given";
    ASSERT_FALSE(exists(file(L"language.txt")));
    EXPECT_EQ(zbLang(), _wtoi(expect)) << "UI language 0x" << std::hex << GetUserDefaultUILanguage();
}

TEST_F(DataFolder, PresetFileFailuresAreReported) {
    const std::wstring target = file(L"presets.txt");
    const std::string path = narrow(target);
    UserPresetMap m;
    std::string text;

    // Missing: an empty map, and that counts as read.
    EXPECT_EQ(readFileChecked(path, text), FileRead::Missing);
    EXPECT_EQ(readFileChecked(narrow(folder + L"\\no\\such.txt"), text), FileRead::Missing);
    EXPECT_EQ(readFileChecked("", text), FileRead::Missing);
    m[" stale"] = {1.0f};
    EXPECT_TRUE(loadUserPresetsChecked(m));
    EXPECT_TRUE(m.empty());

    const std::string old = "Keep me\t3f800000\nOther\t40000000\n";
    writeRaw(target, old);
    EXPECT_EQ(readFileChecked(path, text), FileRead::Ok);
    EXPECT_EQ(text, old);

    // Another program holds the file in the ways programs do; what each allows decides.
    struct Case {
        const char* what;
        DWORD access, share;
        bool readable, writable;
    } cases[] = {
        {"reader without delete sharing", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true, false},
        {"writer without read sharing", GENERIC_WRITE, FILE_SHARE_WRITE, false, false},
        {"exclusive", GENERIC_READ | GENERIC_WRITE, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeRaw(target, old);
        HANDLE h = CreateFileW(target.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        text = "untouched";
        EXPECT_EQ(readFileChecked(path, text), c.readable ? FileRead::Ok : FileRead::Unreadable);
        EXPECT_EQ(text, c.readable ? old : "untouched");
        EXPECT_EQ(loadUserPresetsChecked(m), c.readable);
        EXPECT_EQ(m.size(), c.readable ? 2u : 0u);
        EXPECT_EQ(saveUserPresets({{"New", {2.0f}}}), c.writable);
        CloseHandle(h);
        EXPECT_EQ(raw(target), c.writable ? std::string("New\t40000000\n") : old);
        EXPECT_TRUE(list(folder, L"*.tmp").empty());
    }

    // No data folder at all: nothing can be written, and it says so.
    EXPECT_FALSE(writeFileAtomic("", "x"));
    EXPECT_FALSE(writeFileAtomic(narrow(folder + L"\\no\\such.txt"), "x"));
    EXPECT_TRUE(writeFileAtomic(path, "y"));
    EXPECT_EQ(raw(target), "y");
}
