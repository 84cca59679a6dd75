// The per-user settings files of the Windows builds, over Win32 with UTF-16 paths.
#include "zb_settings.h"
#include "zb_settings_internal.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
#include <cwchar>

std::atomic<unsigned> gZbTmpSeq{0};

namespace {

// Process-wide; plug-in instances of one host share it. -1 until the first decision.
std::atomic<int> gLang{-1};

std::string narrow(const wchar_t* w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string s((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
    s.resize((size_t)n - 1);
    return s;
}

// An environment variable as UTF-8; false when it is not set (an empty value counts as set).
bool envUtf8(const wchar_t* name, std::string& out) {
    SetLastError(0);
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) {
        out.clear();
        return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    }
    std::wstring w((size_t)n, L'\0');
    DWORD got = GetEnvironmentVariableW(name, &w[0], n);
    w.resize(got < n ? got : 0);
    out = narrow(w.c_str());
    return true;
}

bool writeAll(HANDLE h, const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        DWORD chunk = left > 0x40000000u ? 0x40000000u : (DWORD)left;
        DWORD done = 0;
        if (!WriteFile(h, p, chunk, &done, nullptr) || done == 0) return false;
        p += done;
        left -= done;
    }
    return true;
}

std::string readData(const char* name) {
    std::string text;
    readFileWhole(dataFilePath(name), text);
    return text;
}

} // namespace

bool isLastStateDisabled() {
    std::string v;
    return envUtf8(L"ZBRILLO_NO_STATE", v);
}

std::string dataDir() {
    PWSTR known = nullptr;
    std::wstring dir;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known)) && known) dir = known;
    if (known) CoTaskMemFree(known);
    if (dir.empty()) return std::string();
    dir += L"\\Quorvane";
    CreateDirectoryW(dir.c_str(), nullptr);
    dir += L"\\ZBVELMORA";
    CreateDirectoryW(dir.c_str(), nullptr);
    return narrow(dir.c_str()) + "\\";
}

std::string dataFilePath(const char* name) {
    // Without the data folder nothing is touched: a bare name would land in whatever folder the
    // host process happens to run in.
    std::string dir = dataDir();
    return dir.empty() ? std::string() : dir + name;
}

std::wstring widenPath(const std::string& utf8) {
    const char* s = utf8.c_str(); // up to the first NUL
    if (!*s) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
    if (n <= 1) return std::wstring();
    std::wstring w((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s, -1, &w[0], n);
    w.resize((size_t)n - 1);
    return w;
}

FILE* fopenUtf8(const std::string& path, const char* mode) {
    std::wstring wpath = widenPath(path);
    if (wpath.empty()) return nullptr;
    wchar_t wmode[8] = {};
    for (int i = 0; i < 7 && mode[i]; ++i)
        wmode[i] = (wchar_t)(unsigned char)mode[i];
    return _wfopen(wpath.c_str(), wmode);
}

FileRead readFileChecked(const std::string& path, std::string& out) {
    const std::wstring wpath = widenPath(path);
    if (wpath.empty()) return FileRead::Missing;
    // Share everything: another writer may replace the file while we read it.
    HANDLE h =
        CreateFileW(wpath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        return (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) ? FileRead::Missing
                                                                            : FileRead::Unreadable;
    }
    std::string text;
    char buf[4096];
    bool ok = true;
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
            ok = false;
            break;
        }
        if (n == 0) break;
        text.append(buf, n);
    }
    CloseHandle(h);
    if (!ok) return FileRead::Unreadable;
    out.swap(text);
    return FileRead::Ok;
}

bool readFileWhole(const std::string& path, std::string& out) {
    return readFileChecked(path, out) == FileRead::Ok;
}

std::wstring tempPathFor(const std::wstring& target, unsigned seq) {
    // Each writer has its own name: the plug-in in a host and the application may replace the same
    // file at the same moment, and a shared name lets one move the other's half-written file.
    wchar_t suffix[48];
    std::swprintf(suffix, 48, L".%lx-%x.tmp", (unsigned long)GetCurrentProcessId(), seq);
    return target + suffix;
}

bool writeFileAtomic(const std::string& path, const std::string& bytes) {
    const std::wstring target = widenPath(path);
    if (target.empty()) return false;

    std::wstring tmp;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < kZbTmpAttempts && h == INVALID_HANDLE_VALUE; ++attempt) {
        tmp = tempPathFor(target, gZbTmpSeq.fetch_add(1));
        h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // A leftover of a crashed process with the same id: take the next name. Anything else
        // (no folder, no permission, a directory in the way) ends the write.
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    if (h == INVALID_HANDLE_VALUE) return false;

    // Only a complete file, on disk, may replace the old one: a full disk must not turn the user
    // presets into a truncated file.
    bool ok = writeAll(h, bytes);
    ok = ok && FlushFileBuffers(h);
    ok = CloseHandle(h) && ok;
    if (ok) {
        // A reader in another process holding the target open briefly blocks the replacement.
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return true;
            DWORD err = GetLastError();
            if (err != ERROR_SHARING_VIOLATION && err != ERROR_ACCESS_DENIED && err != ERROR_LOCK_VIOLATION)
                break;
            Sleep(5);
        }
    }
    DeleteFileW(tmp.c_str());
    return false;
}

bool loadLastState(std::vector<float>& out) {
    if (isLastStateDisabled()) return false;
    std::string text;
    if (!readFileWhole(dataFilePath("last.txt"), text)) return false;
    out = parseLastState(text);
    return !out.empty();
}

void saveLastState(const float* values, int count) {
    if (isLastStateDisabled()) return;
    writeFileAtomic(dataFilePath("last.txt"), formatLastState(values, count));
}

UserPresetMap loadUserPresets() {
    return parseUserPresets(readData("presets.txt"));
}

bool loadUserPresetsChecked(UserPresetMap& out) {
    std::string text;
    FileRead r = readFileChecked(dataFilePath("presets.txt"), text);
    out = r == FileRead::Ok ? parseUserPresets(text) : UserPresetMap();
    return r != FileRead::Unreadable;
}

bool saveUserPresets(const UserPresetMap& presets) {
    return writeFileAtomic(dataFilePath("presets.txt"), formatUserPresets(presets));
}

std::string loadLastPresetName() {
    return parseLastPresetName(readData("lastpreset.txt"));
}

void saveLastPresetName(const std::string& name) {
    writeFileAtomic(dataFilePath("lastpreset.txt"), formatLastPresetName(name));
}

int zbLangResolve() {
    std::string env;
    if (envUtf8(L"ZBVM_LANG", env)) {
        int l = langFromCode(env);
        if (l >= 0) return l;
    }
    std::string file;
    bool hasFile = readFileWhole(dataFilePath("language.txt"), file);
    return decideLanguage(nullptr, hasFile ? &file : nullptr, GetUserDefaultUILanguage());
}

int zbLang() {
    int l = gLang.load(std::memory_order_relaxed);
    if (l >= 0) return l;
    l = zbLangResolve();
    gLang.store(l, std::memory_order_relaxed);
    return l;
}

void zbLangSet(int lang) {
    if ((unsigned)lang >= 4u) return;
    gLang.store(lang, std::memory_order_relaxed);
    writeFileAtomic(dataFilePath("language.txt"), formatLanguageFile(lang));
}
