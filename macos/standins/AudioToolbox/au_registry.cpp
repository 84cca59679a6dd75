// The component registry: bundles in $HOME/Library/Audio/Plug-Ins/Components (read at the first
// search, binaries loaded at the first instance) and components registered in-process.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "au_internal.h"

namespace {

// Keeps the process-wide list of audio components and makes instances of them. The first search,
// count or registration scans the user's plug-in folder and adds an entry for each valid
// description in a bundle's Info.plist, without loading code. AudioComponentInstanceNew loads the
// binary when first needed, calls its factory and wraps the returned interface in a record stamped
// with a magic number, which later calls check. gLock guards the list, the scan flag and the
// factory and broken fields filled in later; factories, Open and Close run outside it.
std::mutex gLock;
// Never reset, so a bundle installed after the first scan is not seen until the process restarts.
bool gScanned = false;

std::vector<OpaqueAudioComponent*>& registry() {
    static auto* v = new std::vector<OpaqueAudioComponent*>; // components live as long as the process
    return *v;
}

// Packs a string of exactly four ASCII characters: "aufx" becomes 0x61756678. Anything else fails
// and leaves out as it was: "auf" ends too early, "aufxx" has a fifth character, and eight or more
// do not fit the buffer.
bool fourCC(CFTypeRef v, OSType& out) {
    if (!v || CFGetTypeID(v) != CFStringGetTypeID()) return false;
    char s[8];
    if (!CFStringGetCString(static_cast<CFStringRef>(v), s, sizeof s, kCFStringEncodingASCII)) return false;
    if (s[0] == 0 || s[1] == 0 || s[2] == 0 || s[3] == 0 || s[4] != 0) return false;
    // Each character goes through uint8_t first, so that a negative char cannot spread its sign
    // bit over the others.
    out = (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) | (OSType(uint8_t(s[2])) << 8) |
          uint8_t(s[3]);
    return true;
}

std::string cfText(CFTypeRef v) {
    if (!v || CFGetTypeID(v) != CFStringGetTypeID()) return std::string();
    // This can return null for a valid string as well, and the result is then empty. The text is
    // copied, since the pointer belongs to v.
    const char* p = CFStringGetCStringPtr(static_cast<CFStringRef>(v), kCFStringEncodingUTF8);
    return p ? p : "";
}

void scanBundle(const std::string& path) {
    CFStringRef s = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
    CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, s, kCFURLPOSIXPathStyle, true);
    CFRelease(s);
    CFBundleRef b = CFBundleCreate(nullptr, url);
    CFRelease(url);
    if (!b) return;
    // A bundle without its binary is skipped at once, as macOS does.
    CFURLRef exe = CFBundleCopyExecutableURL(b);
    if (!exe) return;
    char exePath[4096];
    const bool haveExe =
        CFURLGetFileSystemRepresentation(exe, true, reinterpret_cast<UInt8*>(exePath), sizeof exePath);
    CFRelease(exe);
    struct stat st;
    if (!haveExe || stat(exePath, &st) != 0 || !S_ISREG(st.st_mode)) return;
    CFTypeRef list = CFBundleGetValueForInfoDictionaryKey(b, CFSTR("AudioComponents"));
    // Info.plist values can be of any type, so each one is checked before its cast.
    if (!list || CFGetTypeID(list) != CFArrayGetTypeID()) return;
    CFArrayRef arr = static_cast<CFArrayRef>(list);
    // A bundle can hold several components. A malformed entry is skipped without affecting the
    // others.
    for (CFIndex i = 0; i < CFArrayGetCount(arr); ++i) {
        CFTypeRef e = CFArrayGetValueAtIndex(arr, i);
        if (CFGetTypeID(e) != CFDictionaryGetTypeID()) continue;
        CFDictionaryRef d = static_cast<CFDictionaryRef>(e);
        auto* c = new OpaqueAudioComponent;
        const bool ok = fourCC(CFDictionaryGetValue(d, CFSTR("type")), c->desc.componentType) &&
                        fourCC(CFDictionaryGetValue(d, CFSTR("subtype")), c->desc.componentSubType) &&
                        fourCC(CFDictionaryGetValue(d, CFSTR("manufacturer")), c->desc.componentManufacturer);
        c->factoryName = cfText(CFDictionaryGetValue(d, CFSTR("factoryFunction")));
        c->name = cfText(CFDictionaryGetValue(d, CFSTR("name")));
        // Only a number counts; a missing version or one written as a string leaves 0.
        CFTypeRef ver = CFDictionaryGetValue(d, CFSTR("version"));
        if (ver && CFGetTypeID(ver) == CFNumberGetTypeID()) {
            int64_t v = 0;
            CFNumberGetValue(static_cast<CFNumberRef>(ver), kCFNumberSInt64Type, &v);
            c->version = UInt32(v);
        }
        // Without all three codes the component cannot be matched, and without a factory name it
        // cannot be opened.
        if (!ok || c->factoryName.empty()) {
            delete c;
            continue;
        }
        // Shared by all components of this bundle and kept for the later load, so it must not be
        // released here.
        c->bundle = b;
        registry().push_back(c);
    }
}

// The caller must hold gLock.
void scanLocked() {
    if (gScanned) return;
    // Set before the work, so a missing HOME or folder is not tried again.
    gScanned = true;
    const char* home = std::getenv("HOME");
    if (!home) return;
    const std::string dir = std::string(home) + "/Library/Audio/Plug-Ins/Components";
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // ".component" has 10 characters; asking for more than 10 requires a name before it and
        // keeps size() - 10 from wrapping around.
        if (n.size() > 10 && n.compare(n.size() - 10, 10, ".component") == 0) names.push_back(n);
    }
    closedir(d);
    // readdir gives no fixed order; sorting makes searches return components in the same order on
    // every run.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names)
        scanBundle(dir + "/" + n);
}

// A null description matches everything and a field of 0 matches any value: {'aufx', 0, 0} finds
// every effect. The flags and their mask are not compared.
bool matches(const AudioComponentDescription& c, const AudioComponentDescription* want) {
    if (!want) return true;
    return (!want->componentType || want->componentType == c.componentType) &&
           (!want->componentSubType || want->componentSubType == c.componentSubType) &&
           (!want->componentManufacturer || want->componentManufacturer == c.componentManufacturer);
}

} // namespace

// Pass null to begin and then the previous result to go on; null means the end.
extern "C" AudioComponent AudioComponentFindNext(AudioComponent after,
                                                 const AudioComponentDescription* desc) {
    std::lock_guard<std::mutex> lock(gLock);
    scanLocked();
    auto& r = registry();
    size_t i = 0;
    if (after) {
        auto it = std::find(r.begin(), r.end(), after);
        // An unknown starting point ends the search. A component marked broken stays in the list,
        // so a search can still go on from it.
        if (it == r.end()) return nullptr;
        i = size_t(it - r.begin()) + 1;
    }
    for (; i < r.size(); ++i)
        if (!r[i]->broken && matches(r[i]->desc, desc)) return r[i];
    return nullptr;
}

// Uses the same test as AudioComponentFindNext, so it equals the number of components a full
// search would return.
extern "C" UInt32 AudioComponentCount(const AudioComponentDescription* desc) {
    std::lock_guard<std::mutex> lock(gLock);
    scanLocked();
    UInt32 n = 0;
    for (auto* c : registry())
        if (!c->broken && matches(c->desc, desc)) ++n;
    return n;
}

extern "C" OSStatus AudioComponentGetDescription(AudioComponent c, AudioComponentDescription* out) {
    if (!c || !out) return paramErr;
    *out = c->desc;
    return noErr;
}

// Creates a new string each time, which the caller must release.
extern "C" OSStatus AudioComponentCopyName(AudioComponent c, CFStringRef* out) {
    if (!c || !out) return paramErr;
    *out = CFStringCreateWithCString(nullptr, c->name.c_str(), kCFStringEncodingUTF8);
    return noErr;
}

extern "C" OSStatus AudioComponentGetVersion(AudioComponent c, UInt32* out) {
    if (!c || !out) return paramErr;
    *out = c->version;
    return noErr;
}

extern "C" AudioComponent AudioComponentRegister(const AudioComponentDescription* desc, CFStringRef name,
                                                 UInt32 version, AudioComponentFactoryFunction factory) {
    if (!desc || !factory) return nullptr;
    std::lock_guard<std::mutex> lock(gLock);
    // Scanning first puts the bundles on disk ahead of in-process components, whichever call comes
    // first.
    scanLocked();
    auto* c = new OpaqueAudioComponent;
    c->desc = *desc;
    c->desc.componentFlags = c->desc.componentFlagsMask = 0;
    c->name = cfText(name);
    c->version = version;
    c->factory = factory;
    // Descriptions are not compared with those in the list, so registering the same one twice
    // gives two components.
    registry().push_back(c);
    return c;
}

extern "C" OSStatus AudioComponentInstanceNew(AudioComponent c, AudioComponentInstance* out) {
    if (!c || !out) return paramErr;
    *out = nullptr;
    AudioComponentFactoryFunction factory;
    {
        // Held during the load, so two threads asking for the first instance do not both load the
        // binary.
        std::lock_guard<std::mutex> lock(gLock);
        if (c->broken) return invalidComponentID;
        if (!c->factory && c->bundle) {
            CFStringRef fn =
                CFStringCreateWithCString(nullptr, c->factoryName.c_str(), kCFStringEncodingUTF8);
            if (CFBundleLoadExecutable(c->bundle))
                c->factory = reinterpret_cast<AudioComponentFactoryFunction>(
                    CFBundleGetFunctionPointerForName(c->bundle, fn));
            CFRelease(fn);
            if (!c->factory) {
                // Permanent for this process: searches skip the component and later attempts fail
                // at once.
                c->broken = true;
                return invalidComponentID;
            }
        }
        // Copied out so that the factory runs without the lock. It may then use the registry
        // itself, which would deadlock otherwise, as the mutex is not recursive.
        factory = c->factory;
    }
    AudioComponentPlugInInterface* iface = factory(&c->desc);
    if (!iface) return kAudioUnitErr_FailedInitialization;
    auto* rec = static_cast<ComponentInstanceRecord*>(std::calloc(1, sizeof(ComponentInstanceRecord)));
    if (!rec) {
        iface->Close(iface);
        return memFullErr;
    }
    // The record is complete before Open, so the plug-in can already make calls on its own
    // instance from there.
    rec->magic = kInstanceMagic;
    rec->iface = iface;
    rec->component = c;
    const OSStatus err = iface->Open(iface, rec);
    // Close comes first because it needs the interface; then the record is freed, and out stays
    // null.
    if (err != noErr) {
        iface->Close(iface);
        rec->magic = 0;
        std::free(rec);
        return err;
    }
    *out = rec;
    return noErr;
}

extern "C" OSStatus AudioComponentInstanceDispose(AudioComponentInstance inst) {
    if (!inst || inst->magic != kInstanceMagic) return paramErr;
    // The interface must not be used after this call. The record is freed even if Close reports an
    // error, so the instance is gone whatever status is returned.
    const OSStatus err = inst->iface->Close(inst->iface);
    inst->magic = 0;
    std::free(inst);
    return err;
}

extern "C" AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance inst) {
    return (inst && inst->magic == kInstanceMagic) ? inst->component : nullptr;
}
