// Bundles: folder, Info.plist and executable (a shared object here, loaded with dlopen).
#include <dlfcn.h>

#include <mutex>

#include "cf_internal.h"

// Turns a folder URL into a bundle object by reading its Info.plist, and keeps the objects in one
// process-wide list under gBundleLock. A path already in the list gives back the same object
// instead of a second one. Loading the executable fills handle, and until then neither the lookup
// by identifier nor the symbol lookup finds anything for that bundle. Bundles are immortal, so
// pointers handed out stay valid and CFRelease leaves them alone.
struct __CFBundle : CFObj {
    std::string path;
    std::string identifier;
    std::string executable; // full path, empty when the bundle names none
    CFDictionaryRef info = nullptr;
    void* handle = nullptr;
    __CFBundle() : CFObj(kKindBundle) { immortal = true; }
};

namespace {
std::mutex gBundleLock;
std::vector<__CFBundle*>& bundles() {
    // Allocated once and not deleted, so the list can still be used while static objects are being
    // destroyed.
    static auto* v = new std::vector<__CFBundle*>;
    return *v;
}
} // namespace

extern "C" CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef url) {
    if (!cfIs(url, kKindURL)) return nullptr;
    std::lock_guard<std::mutex> lock(gBundleLock);
    // URL creation strips trailing slashes, so "/A/B.bundle/" and "/A/B.bundle" meet here as the
    // same path.
    for (__CFBundle* b : bundles())
        if (b->path == url->path) return b;
    std::vector<uint8_t> bytes;
    if (!cfReadFile(url->path + "/Contents/Info.plist", bytes)) return nullptr;
    CFDataRef data = cfMakeData(bytes.data(), bytes.size());
    CFTypeRef plist = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr);
    CFRelease(data);
    // The root must be a dictionary. Another kind of object is ours to release, but null must not
    // reach CFRelease, which aborts on it.
    if (!cfIs(plist, kKindDictionary)) {
        if (plist) CFRelease(plist);
        return nullptr;
    }
    auto* b = new __CFBundle;
    b->path = url->path;
    b->info = static_cast<CFDictionaryRef>(plist);
    cfMakePermanent(b->info); // the bundle never goes away, nor does what it holds
    b->identifier =
        cfString(static_cast<CFStringRef>(CFDictionaryGetValue(b->info, CFSTR("CFBundleIdentifier"))));
    std::string exe =
        cfString(static_cast<CFStringRef>(CFDictionaryGetValue(b->info, CFSTR("CFBundleExecutable"))));
    // The name must be a single path component: "../tool" leaves executable empty, and the bundle
    // is still created but cannot be loaded.
    if (!exe.empty() && exe.find('/') == std::string::npos && exe != "." && exe != "..")
        b->executable = b->path + "/Contents/MacOS/" + exe;
    bundles().push_back(b);
    return b;
}

extern "C" CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier) {
    const std::string id = cfString(identifier);
    std::lock_guard<std::mutex> lock(gBundleLock);
    // A bundle without an identifier stores an empty string, so an empty id is refused rather than
    // matched with it.
    for (__CFBundle* b : bundles())
        if (b->handle && !id.empty() && b->identifier == id) return b;
    return nullptr;
}

extern "C" CFStringRef CFBundleGetIdentifier(CFBundleRef b) {
    if (!cfIs(b, kKindBundle)) return nullptr;
    return static_cast<CFStringRef>(CFDictionaryGetValue(b->info, CFSTR("CFBundleIdentifier")));
}

extern "C" CFURLRef CFBundleCopyBundleURL(CFBundleRef b) {
    if (!cfIs(b, kKindBundle)) return nullptr;
    CFStringRef s = cfMakeString(b->path);
    CFURLRef u = CFURLCreateWithFileSystemPath(nullptr, s, kCFURLPOSIXPathStyle, true);
    CFRelease(s);
    return u;
}

extern "C" CFURLRef CFBundleCopyExecutableURL(CFBundleRef b) {
    if (!cfIs(b, kKindBundle) || b->executable.empty()) return nullptr;
    CFStringRef s = cfMakeString(b->executable);
    CFURLRef u = CFURLCreateWithFileSystemPath(nullptr, s, kCFURLPOSIXPathStyle, false);
    CFRelease(s);
    return u;
}

extern "C" CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef b) {
    return cfIs(b, kKindBundle) ? b->info : nullptr;
}

extern "C" CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef b, CFStringRef key) {
    return cfIs(b, kKindBundle) ? CFDictionaryGetValue(b->info, key) : nullptr;
}

extern "C" Boolean CFBundleLoadExecutable(CFBundleRef b) {
    if (!cfIs(b, kKindBundle) || b->executable.empty()) return false;
    std::lock_guard<std::mutex> lock(gBundleLock);
    // A second call keeps the first handle, while a failed load leaves it null so that a later
    // call tries again. RTLD_NOW makes unresolved functions fail here instead of at their first
    // use.
    if (!b->handle) b->handle = dlopen(b->executable.c_str(), RTLD_NOW | RTLD_LOCAL);
    return b->handle != nullptr;
}

extern "C" Boolean CFBundleIsExecutableLoaded(CFBundleRef b) {
    return cfIs(b, kKindBundle) && b->handle;
}

extern "C" void* CFBundleGetFunctionPointerForName(CFBundleRef b, CFStringRef name) {
    if (!cfIs(b, kKindBundle) || !b->handle) return nullptr;
    const std::string n = cfString(name);
    return n.empty() ? nullptr : dlsym(b->handle, n.c_str());
}
