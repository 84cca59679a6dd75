// Application preferences: one binary property list per domain under $HOME/Library/Preferences.
// A synchronise merges our changes into what is on disk now (another process may have written
// other keys) and replaces the file through a temporary one, so a reader never sees half a file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "cf_internal.h"

const CFStringRef kCFPreferencesCurrentApplication =
    __CFStringMakeConstantString("kCFPreferencesCurrentApplication");

namespace {

struct Domain {
    bool loaded = false;
    struct timespec mtime {};
    off_t size = -1;
    // Values are cached as encoded property lists, not objects: the cache lives as long as the
    // process and must not show up as objects a test forgot to release.
    std::map<std::string, std::vector<uint8_t>> values;
    std::map<std::string, std::vector<uint8_t>> pending; // empty = removed
};

std::vector<uint8_t> encode(CFTypeRef v) {
    std::vector<uint8_t> out;
    CFDataRef d = CFPropertyListCreateData(nullptr, v, kCFPropertyListBinaryFormat_v1_0, 0, nullptr);
    if (d) {
        out.assign(CFDataGetBytePtr(d), CFDataGetBytePtr(d) + CFDataGetLength(d));
        CFRelease(d);
    }
    return out;
}

CFTypeRef decode(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return nullptr;
    CFDataRef d = cfMakeData(bytes.data(), bytes.size());
    CFTypeRef v = CFPropertyListCreateWithData(nullptr, d, 0, nullptr, nullptr);
    CFRelease(d);
    return v;
}

std::mutex gPrefLock;
std::map<std::string, Domain>& domains() {
    static auto* m = new std::map<std::string, Domain>;
    return *m;
}

std::string prefDir() {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/Library/Preferences";
}

std::string domainName(CFStringRef appID) {
    std::string id = cfString(appID);
    if (id == "kCFPreferencesCurrentApplication") {
        char exe[4096];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        id = n > 0 ? std::string(exe, size_t(n)) : std::string("app");
        id = id.substr(id.rfind('/') + 1);
    }
    // A domain name is a file name: keep it inside the preferences folder.
    for (char& c : id)
        if (c == '/' || c == '\0') c = '_';
    if (id.empty() || id == "." || id == "..") id = "_";
    return id;
}

// Reads the domain's file into `out`; a missing or unreadable file is empty.
void readFile(const std::string& path, std::map<std::string, std::vector<uint8_t>>& out) {
    std::vector<uint8_t> bytes;
    if (!cfReadFile(path, bytes) || bytes.empty()) return;
    CFDataRef data = cfMakeData(bytes.data(), bytes.size());
    CFTypeRef plist = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr);
    CFRelease(data);
    if (cfIs(plist, kKindDictionary)) {
        for (auto& kv : static_cast<const __CFDictionary*>(plist)->items)
            out[cfString(static_cast<CFStringRef>(kv.first))] = encode(kv.second);
    }
    if (plist) CFRelease(plist);
}

void refresh(Domain& d, const std::string& path) {
    struct stat st {};
    const bool exists = stat(path.c_str(), &st) == 0;
    const off_t size = exists ? st.st_size : -1;
    if (d.loaded && size == d.size && st.st_mtim.tv_sec == d.mtime.tv_sec &&
        st.st_mtim.tv_nsec == d.mtime.tv_nsec)
        return;
    d.values.clear();
    readFile(path, d.values);
    d.loaded = true;
    d.size = size;
    d.mtime = st.st_mtim;
}

} // namespace

extern "C" CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef appID) {
    if (!cfIs(key, kKindString)) return nullptr;
    const std::string name = domainName(appID);
    std::lock_guard<std::mutex> lock(gPrefLock);
    Domain& d = domains()[name];
    auto p = d.pending.find(key->utf8);
    if (p != d.pending.end()) return decode(p->second);
    refresh(d, prefDir() + "/" + name + ".plist");
    auto v = d.values.find(key->utf8);
    return v == d.values.end() ? nullptr : decode(v->second);
}

extern "C" void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef appID) {
    if (!cfIs(key, kKindString)) return;
    const std::string name = domainName(appID);
    std::lock_guard<std::mutex> lock(gPrefLock);
    Domain& d = domains()[name];
    d.pending[key->utf8] = value ? encode(value) : std::vector<uint8_t>();
}

extern "C" Boolean CFPreferencesAppSynchronize(CFStringRef appID) {
    const std::string name = domainName(appID);
    const std::string dir = prefDir();
    const std::string path = dir + "/" + name + ".plist";
    std::lock_guard<std::mutex> lock(gPrefLock);
    Domain& d = domains()[name];
    d.loaded = false;
    refresh(d, path); // what other processes wrote since we last looked
    if (d.pending.empty()) return true;
    for (auto& kv : d.pending) {
        if (kv.second.empty())
            d.values.erase(kv.first);
        else
            d.values[kv.first] = kv.second;
    }
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    for (auto& kv : d.values) {
        CFTypeRef v = decode(kv.second);
        if (!v) continue;
        CFStringRef k = cfMakeString(kv.first);
        CFDictionarySetValue(dict, k, v);
        CFRelease(k);
        CFRelease(v);
    }
    CFDataRef data = CFPropertyListCreateData(nullptr, dict, kCFPropertyListBinaryFormat_v1_0, 0, nullptr);
    CFRelease(dict);
    bool ok = false;
    if (data) {
        std::string lib = dir.substr(0, dir.rfind('/'));
        mkdir(lib.c_str(), 0755);
        mkdir(dir.c_str(), 0755);
        std::string tmp = path + ".XXXXXX";
        int fd = mkstemp(&tmp[0]);
        if (fd >= 0) {
            const uint8_t* p = CFDataGetBytePtr(data);
            size_t left = size_t(CFDataGetLength(data));
            while (left > 0) {
                ssize_t w = write(fd, p, left);
                if (w <= 0) break;
                p += w;
                left -= size_t(w);
            }
            ok = left == 0 && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
            ok = close(fd) == 0 && ok;
            ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
            if (!ok) unlink(tmp.c_str());
        }
        CFRelease(data);
    }
    if (ok) d.pending.clear();
    d.loaded = false; // the next read picks up the file as written
    return ok;
}
