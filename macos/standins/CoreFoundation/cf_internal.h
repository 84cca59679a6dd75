// Object layout shared by the CoreFoundation stand-in's source files.
#pragma once
#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

enum CFKind : uint32_t {
    kKindString = 1,
    kKindNumber,
    kKindBoolean,
    kKindData,
    kKindArray,
    kKindDictionary,
    kKindURL,
    kKindBundle,
};

constexpr uint32_t kCFMagic = 0x5a424346; // tells our objects from stray pointers in CFRelease

struct CFObj {
    uint32_t magic = kCFMagic;
    uint32_t kind;
    std::atomic<long> rc{1};
    bool immortal = false; // constants and bundles live as long as the process
    explicit CFObj(uint32_t k) : kind(k) {}
    virtual ~CFObj() = default;
};

struct __CFString : CFObj {
    std::string utf8;
    __CFString() : CFObj(kKindString) {}
};

struct __CFNumber : CFObj {
    bool isFloat = false;
    bool isFloat32 = false;
    int64_t i = 0;
    double d = 0;
    __CFNumber() : CFObj(kKindNumber) {}
};

struct __CFBoolean : CFObj {
    bool value;
    explicit __CFBoolean(bool v) : CFObj(kKindBoolean), value(v) { immortal = true; }
};

struct __CFData : CFObj {
    std::vector<uint8_t> bytes;
    __CFData() : CFObj(kKindData) {}
};

struct __CFArray : CFObj {
    std::vector<CFTypeRef> items;
    __CFArray() : CFObj(kKindArray) {}
    ~__CFArray() override;
};

struct __CFDictionary : CFObj {
    std::vector<std::pair<CFTypeRef, CFTypeRef>> items; // insertion order
    __CFDictionary() : CFObj(kKindDictionary) {}
    ~__CFDictionary() override;
};

struct __CFURL : CFObj {
    std::string path;
    bool isDir = false;
    __CFURL() : CFObj(kKindURL) {}
};

// Counts a new mortal object; every constructor path of a returned object calls it once.
template <class T> T* cfNew(T* obj) {
    extern std::atomic<long> gCFLive;
    gCFLive.fetch_add(1, std::memory_order_relaxed);
    return obj;
}

inline const CFObj* cfObj(CFTypeRef p) {
    const CFObj* o = static_cast<const CFObj*>(p);
    return (o && o->magic == kCFMagic) ? o : nullptr;
}
inline bool cfIs(CFTypeRef p, uint32_t kind) {
    const CFObj* o = cfObj(p);
    return o && o->kind == kind;
}

// Makes an object and everything it contains live as long as the process (what a bundle holds).
void cfMakePermanent(CFTypeRef obj);

CFStringRef cfMakeString(const std::string& utf8);
CFNumberRef cfMakeInt(int64_t v);
CFNumberRef cfMakeReal(double v, bool is32);
CFDataRef cfMakeData(const void* p, size_t n);
std::string cfString(CFStringRef s); // empty for a non-string

// UTF-8 <-> UTF-16 (invalid input becomes U+FFFD).
std::u16string cfUtf8To16(const std::string& s);
std::string cfUtf16To8(const std::u16string& s);

// Reads a whole file; false when it cannot be opened.
bool cfReadFile(const std::string& path, std::vector<uint8_t>& out);
