// Reference-counted objects: strings, numbers, booleans, data, arrays, dictionaries, URLs.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "cf_internal.h"

// Implements the reference-counted objects and the typed calls on them. An object made through
// cfNew starts with one reference and is counted in gCFLive until CFRelease drops the last one or
// cfMakePermanent exempts it. Arrays and dictionaries retain what is put in and release it in
// their destructors, so dropping a root can free a whole tree. Strings are stored as UTF-8 and
// pass through UTF-16 for validation and length. Dictionaries are vectors searched in order with
// CFEqual, so key equality is defined there.
std::atomic<long> gCFLive{0};

// Made without cfNew and immortal, so they do not appear in the live count and unbalanced retains
// or releases do not affect them.
static __CFBoolean gTrue(true), gFalse(false);
const CFBooleanRef kCFBooleanTrue = &gTrue;
const CFBooleanRef kCFBooleanFalse = &gFalse;
// The callback tables are empty because the containers here ignore the callbacks they are passed:
// they use CFRetain, CFRelease and CFEqual directly.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0, nullptr, nullptr, nullptr, nullptr};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0,       nullptr, nullptr,
                                                                nullptr, nullptr, nullptr};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {0,       nullptr, nullptr,
                                                                      nullptr, nullptr, nullptr};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, nullptr, nullptr, nullptr, nullptr};

extern "C" long CFStandInLiveObjectCount(void) {
    return gCFLive.load();
}

extern "C" CFTypeRef CFRetain(CFTypeRef cf) {
    const CFObj* o = cfObj(cf);
    // Relaxed order is enough because the caller already holds a reference, so the object cannot
    // go away during the increment.
    if (o && !o->immortal) const_cast<CFObj*>(o)->rc.fetch_add(1, std::memory_order_relaxed);
    return cf;
}

extern "C" void CFRelease(CFTypeRef cf) {
    const CFObj* o = cfObj(cf);
    if (!o) {
        // macOS crashes here; a stand-in that hid it would hide the fault.
        std::fprintf(stderr, "CFRelease: not an object (%p)\n", cf);
        std::abort();
    }
    if (o->immortal) return;
    CFObj* m = const_cast<CFObj*>(o);
    // fetch_sub returns the old value, so 1 means this was the last reference. The acquire-release
    // order makes writes done by other threads before their releases visible to the thread that
    // deletes.
    if (m->rc.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m->magic = 0;
        gCFLive.fetch_sub(1, std::memory_order_relaxed);
        delete m;
    }
}

extern "C" CFIndex CFGetRetainCount(CFTypeRef cf) {
    const CFObj* o = cfObj(cf);
    // Retain and release skip immortal objects, so their count stays where it was when they became
    // immortal, for example 1 for kCFBooleanTrue.
    return o ? o->rc.load() : 0;
}

extern "C" CFTypeID CFGetTypeID(CFTypeRef cf) {
    const CFObj* o = cfObj(cf);
    return o ? o->kind : 0;
}
extern "C" CFTypeID CFStringGetTypeID(void) {
    return kKindString;
}
extern "C" CFTypeID CFNumberGetTypeID(void) {
    return kKindNumber;
}
extern "C" CFTypeID CFBooleanGetTypeID(void) {
    return kKindBoolean;
}
extern "C" CFTypeID CFDataGetTypeID(void) {
    return kKindData;
}
extern "C" CFTypeID CFArrayGetTypeID(void) {
    return kKindArray;
}
extern "C" CFTypeID CFDictionaryGetTypeID(void) {
    return kKindDictionary;
}
extern "C" CFTypeID CFURLGetTypeID(void) {
    return kKindURL;
}
extern "C" CFTypeID CFBundleGetTypeID(void) {
    return kKindBundle;
}

static bool numEqual(const __CFNumber* a, const __CFNumber* b) {
    // Two integers are compared as int64_t, because a double cannot tell 9007199254740993 from
    // 9007199254740992. A mixed pair goes through double, so integer 1 equals real 1.0.
    if (!a->isFloat && !b->isFloat) return a->i == b->i;
    const double x = a->isFloat ? a->d : double(a->i);
    const double y = b->isFloat ? b->d : double(b->i);
    return x == y;
}

extern "C" Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
    // Identity comes first: it makes two nulls equal, and a NaN number equal to itself although
    // numEqual would say no.
    if (a == b) return true;
    const CFObj* x = cfObj(a);
    const CFObj* y = cfObj(b);
    if (!x || !y || x->kind != y->kind) return false;
    switch (x->kind) {
    case kKindString:
        return static_cast<const __CFString*>(x)->utf8 == static_cast<const __CFString*>(y)->utf8;
    case kKindNumber:
        return numEqual(static_cast<const __CFNumber*>(x), static_cast<const __CFNumber*>(y));
    case kKindBoolean:
        return static_cast<const __CFBoolean*>(x)->value == static_cast<const __CFBoolean*>(y)->value;
    case kKindData:
        return static_cast<const __CFData*>(x)->bytes == static_cast<const __CFData*>(y)->bytes;
    // Only the path counts; two URLs that differ in isDir are still equal.
    case kKindURL:
        return static_cast<const __CFURL*>(x)->path == static_cast<const __CFURL*>(y)->path;
    case kKindArray: {
        auto& p = static_cast<const __CFArray*>(x)->items;
        auto& q = static_cast<const __CFArray*>(y)->items;
        if (p.size() != q.size()) return false;
        for (size_t i = 0; i < p.size(); ++i)
            if (!CFEqual(p[i], q[i])) return false;
        return true;
    }
    case kKindDictionary: {
        auto* p = static_cast<const __CFDictionary*>(x);
        auto* q = static_cast<const __CFDictionary*>(y);
        // CFDictionarySetValue keeps keys distinct, so with equal sizes it is enough to find each
        // entry of one in the other. Insertion order plays no part.
        if (p->items.size() != q->items.size()) return false;
        for (auto& kv : p->items) {
            const void* v = CFDictionaryGetValue(q, kv.first);
            if (!v || !CFEqual(kv.second, v)) return false;
        }
        return true;
    }
    // Bundles end up here: they are equal only when they are the same object, which the first test
    // has already settled.
    default:
        return false;
    }
}

void cfMakePermanent(CFTypeRef p) {
    CFObj* o = const_cast<CFObj*>(cfObj(p));
    if (!o || o->immortal) return;
    // Set before descending, so a child reached twice is taken off the live count once, and a
    // container that holds itself does not recurse forever.
    o->immortal = true;
    gCFLive.fetch_sub(1, std::memory_order_relaxed);
    if (o->kind == kKindArray)
        for (CFTypeRef c : static_cast<__CFArray*>(o)->items)
            cfMakePermanent(c);
    if (o->kind == kKindDictionary)
        for (auto& kv : static_cast<__CFDictionary*>(o)->items) {
            cfMakePermanent(kv.first);
            cfMakePermanent(kv.second);
        }
}

// ---- UTF conversions

std::u16string cfUtf8To16(const std::string& s) {
    std::u16string out;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const unsigned char c = s[i];
        // These defaults handle every malformed start: one U+FFFD, then decoding resumes at the
        // next byte. The bytes E2 82 41 give U+FFFD, U+FFFD and "A", so the valid letter after a
        // broken sequence is not swallowed.
        uint32_t cp = 0xFFFD;
        int len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            len = 2;
            // Refuses overlong forms: C0 80 would decode to 0. The length stays 2, so the pair
            // becomes a single U+FFFD.
            if (cp < 0x80) cp = 0xFFFD;
        } else if ((c >> 4) == 14 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            len = 3;
            // Besides overlong forms this refuses encoded surrogates: ED A0 80 decodes to D800,
            // which would put a lone surrogate into the UTF-16 output.
            if (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000)) cp = 0xFFFD;
        } else if ((c >> 3) == 30 && i + 3 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80 &&
                   (s[i + 3] & 0xC0) == 0x80) {
            cp =
                ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            len = 4;
            // Below 0x10000 the form is overlong, and above 0x10FFFF the value would not fit in a
            // surrogate pair.
            if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
        }
        i += len;
        // Splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give
        // D83D and whose lower ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

std::string cfUtf16To8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        // Joins a high surrogate with the low one after it and skips that second unit: D83D DE00
        // becomes U+1F600 again. A surrogate without its partner falls to the next branch and
        // becomes U+FFFD.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // For example U+20AC is written as E2 82 AC: four bits in the first byte and six in
            // each of the other two.
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// ---- strings

CFStringRef cfMakeString(const std::string& utf8) {
    auto* s = cfNew(new __CFString);
    // The round trip leaves valid text as it was. Composed and decomposed accents are not unified,
    // so CFEqual, which compares the stored bytes, tells them apart.
    s->utf8 = cfUtf16To8(cfUtf8To16(utf8)); // normalises invalid sequences
    return s;
}

std::string cfString(CFStringRef s) {
    return cfIs(s, kKindString) ? s->utf8 : std::string();
}

// Bytes 0x80 to 0xFF in Mac OS Roman, the encoding a CFSTR's non-ASCII bytes are read in.
static const char16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// As on macOS: a byte above 0x7F in a CFSTR is a Mac OS Roman character, not part of UTF-8,
// and each such constant is reported once.
extern "C" CFStringRef __CFStringMakeConstantString(const char* cStr) {
    // The lock covers both lookup and insertion, so two threads asking for the same bytes get one
    // object and one warning. The table is keyed by the raw bytes and is not deleted, which keeps
    // the constants usable until the process ends.
    static std::mutex m;
    static std::map<std::string, __CFString*>* table = new std::map<std::string, __CFString*>;
    std::lock_guard<std::mutex> lock(m);
    auto it = table->find(cStr);
    if (it != table->end()) return it->second;
    std::u16string u;
    bool ascii = true;
    for (const char* p = cStr; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        ascii = ascii && c < 0x80;
        // Each byte gives exactly one character, so a letter that UTF-8 writes in two bytes comes
        // out as two characters.
        u.push_back(c < 0x80 ? char16_t(c) : kMacRoman[c - 0x80]);
    }
    if (!ascii)
        std::fprintf(stderr,
                     "WARNING: CFSTR(\"%s\") has non-7 bit chars, interpreting using MacOS Roman encoding\n",
                     cStr);
    auto* s = new __CFString;
    s->utf8 = cfUtf16To8(u);
    // The table keeps this pointer, so a caller's CFRelease must not free it. Being made without
    // cfNew, it is not in the live count either.
    s->immortal = true;
    (*table)[cStr] = s;
    return s;
}

extern "C" CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding enc) {
    if (!cStr) return nullptr;
    // ASCII is the one encoding checked here; for other values of enc the bytes are read as UTF-8.
    if (enc == kCFStringEncodingASCII)
        for (const char* p = cStr; *p; ++p)
            if (static_cast<unsigned char>(*p) >= 0x80) return nullptr;
    return cfMakeString(cStr);
}

extern "C" CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                               CFStringEncoding, Boolean) {
    if (!bytes && numBytes) return nullptr;
    // The length comes from the caller, so a zero byte inside the text is kept, unlike in the C
    // string version.
    return cfMakeString(std::string(reinterpret_cast<const char*>(bytes), size_t(numBytes)));
}

extern "C" CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef s) {
    if (!cfIs(s, kKindString)) return nullptr;
    // Makes a separate object with its own reference instead of retaining the original.
    return cfMakeString(s->utf8);
}

extern "C" CFIndex CFStringGetLength(CFStringRef s) {
    // Counts UTF-16 units, not bytes or characters: U+1F600 takes four bytes in utf8 and has
    // length 2.
    return cfIs(s, kKindString) ? CFIndex(cfUtf8To16(s->utf8).size()) : 0;
}

extern "C" Boolean CFStringGetCString(CFStringRef s, char* buffer, CFIndex size, CFStringEncoding enc) {
    if (!cfIs(s, kKindString) || !buffer || size <= 0) return false;
    if (enc == kCFStringEncodingASCII)
        for (unsigned char c : s->utf8)
            if (c >= 0x80) return false;
    // The terminator needs room too: "abc" needs a size of 4. When the text does not fit, the
    // buffer is left untouched rather than cut short.
    if (CFIndex(s->utf8.size()) + 1 > size) return false;
    std::memcpy(buffer, s->utf8.c_str(), s->utf8.size() + 1);
    return true;
}

extern "C" const char* CFStringGetCStringPtr(CFStringRef s, CFStringEncoding enc) {
    if (!cfIs(s, kKindString) || enc != kCFStringEncodingUTF8) return nullptr;
    // Points into the object itself, so it is valid only while the string lives. Other encodings
    // get null because there is no stored form to point at.
    return s->utf8.c_str();
}

extern "C" CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding) {
    // One UTF-16 unit takes at most 3 bytes in UTF-8; a surrogate pair takes 4 for two units, well
    // under 6. The terminator is not included, so callers add 1.
    return length * 3;
}

// ---- numbers

CFNumberRef cfMakeInt(int64_t v) {
    auto* n = cfNew(new __CFNumber);
    n->i = v;
    return n;
}

CFNumberRef cfMakeReal(double v, bool is32) {
    auto* n = cfNew(new __CFNumber);
    n->isFloat = true;
    n->isFloat32 = is32;
    n->d = v;
    return n;
}

extern "C" CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* p) {
    if (!p) return nullptr;
    // The type decides how many bytes are read from p, so it must match what p points to. Integers
    // are widened to int64_t, and reals to double with a flag that remembers a 32-bit source.
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        return cfMakeInt(*static_cast<const int8_t*>(p));
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return cfMakeInt(*static_cast<const int16_t*>(p));
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return cfMakeInt(*static_cast<const int32_t*>(p));
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
        return cfMakeInt(*static_cast<const int64_t*>(p));
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        return cfMakeReal(*static_cast<const float*>(p), true);
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        return cfMakeReal(*static_cast<const double*>(p), false);
    }
    return nullptr;
}

// Saturated to the type's range, as macOS does (a NaN reads as 0); the result says whether the
// stored value equals the number.
template <class T> static Boolean storeInt(const __CFNumber* n, void* p) {
    constexpr T lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    T v;
    bool exact;
    if (n->isFloat) {
        const double d = n->d;
        // Tested first because a NaN fails both range comparisons, and converting it to an integer
        // is undefined.
        if (std::isnan(d))
            v = 0;
        else if (d <= double(lo))
            v = lo;
        else if (d >= -double(lo)) // 2^(bits-1): the first value above the range
            v = hi;
        else
            v = T(d);
        // Converting back reveals a lost fraction: 5.5 stores 5 and gives false. A NaN gives false
        // as well, since it equals nothing.
        exact = double(v) == d;
    } else {
        // With int8_t, 300 is stored as 127 and the result is false; the caller's variable is
        // written even then.
        v = n->i < int64_t(lo) ? lo : n->i > int64_t(hi) ? hi : T(n->i);
        exact = int64_t(v) == n->i;
    }
    *static_cast<T*>(p) = v;
    return exact;
}

extern "C" Boolean CFNumberGetValue(CFNumberRef n, CFNumberType type, void* p) {
    if (!cfIs(n, kKindNumber) || !p) return false;
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        return storeInt<int8_t>(n, p);
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return storeInt<int16_t>(n, p);
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return storeInt<int32_t>(n, p);
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
        return storeInt<int64_t>(n, p);
    // For real targets the result only says that a value was stored; rounding in the conversion is
    // not reported.
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        *static_cast<float*>(p) = float(n->isFloat ? n->d : double(n->i));
        return true;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        *static_cast<double*>(p) = n->isFloat ? n->d : double(n->i);
        return true;
    }
    return false;
}

extern "C" Boolean CFNumberIsFloatType(CFNumberRef n) {
    return cfIs(n, kKindNumber) && n->isFloat;
}

extern "C" CFNumberType CFNumberGetType(CFNumberRef n) {
    // A real reports the width it was made with, while an integer reports 64 bits even when it
    // came from an int8_t, because only the widened value is kept.
    if (!cfIs(n, kKindNumber)) return kCFNumberSInt32Type;
    if (n->isFloat) return n->isFloat32 ? kCFNumberFloat32Type : kCFNumberFloat64Type;
    return kCFNumberSInt64Type;
}

extern "C" Boolean CFBooleanGetValue(CFBooleanRef b) {
    return cfIs(b, kKindBoolean) && b->value;
}

// ---- data

CFDataRef cfMakeData(const void* p, size_t n) {
    auto* d = cfNew(new __CFData);
    // With n of 0 the pointer may be null, so it is not touched.
    if (n) d->bytes.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    return d;
}

extern "C" CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
    // A negative length must stop here, as the cast to size_t would turn it into a huge size.
    if (length < 0 || (!bytes && length)) return nullptr;
    return cfMakeData(bytes, size_t(length));
}

extern "C" CFIndex CFDataGetLength(CFDataRef d) {
    return cfIs(d, kKindData) ? CFIndex(d->bytes.size()) : 0;
}

extern "C" const UInt8* CFDataGetBytePtr(CFDataRef d) {
    // Borrowed from the object and valid while it lives. It may be null for empty data, so go by
    // the length.
    return cfIs(d, kKindData) ? d->bytes.data() : nullptr;
}

// ---- arrays

__CFArray::~__CFArray() {
    // Gives back the reference taken for each item when it was added; an item that someone else
    // still holds survives.
    for (CFTypeRef v : items)
        CFRelease(v);
}

extern "C" CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex count,
                                    const CFArrayCallBacks*) {
    auto* a = cfNew(new __CFArray);
    for (CFIndex i = 0; i < count; ++i)
        a->items.push_back(CFRetain(values[i]));
    return a;
}

extern "C" CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks*) {
    // The capacity argument is ignored; the array starts empty and grows as needed.
    return cfNew(new __CFArray);
}

extern "C" void CFArrayAppendValue(CFMutableArrayRef a, const void* value) {
    // Null is dropped because the destructor would later hand it to CFRelease, which aborts.
    if (cfIs(a, kKindArray) && value) a->items.push_back(CFRetain(value));
}

extern "C" CFIndex CFArrayGetCount(CFArrayRef a) {
    return cfIs(a, kKindArray) ? CFIndex(a->items.size()) : 0;
}

extern "C" const void* CFArrayGetValueAtIndex(CFArrayRef a, CFIndex i) {
    if (!cfIs(a, kKindArray) || i < 0 || size_t(i) >= a->items.size()) return nullptr;
    // Returned without a new reference: a caller that needs the item beyond the array's life must
    // retain it.
    return a->items[size_t(i)];
}

// ---- dictionaries

__CFDictionary::~__CFDictionary() {
    for (auto& kv : items) {
        CFRelease(kv.first);
        CFRelease(kv.second);
    }
}

extern "C" CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values,
                                              CFIndex count, const CFDictionaryKeyCallBacks*,
                                              const CFDictionaryValueCallBacks*) {
    auto* d = cfNew(new __CFDictionary);
    // Going through CFDictionarySetValue resolves duplicates: keys a, b, a with values 1, 2, 3
    // leave two entries, with a holding 3 and still in first place.
    for (CFIndex i = 0; i < count; ++i)
        CFDictionarySetValue(d, keys[i], values[i]);
    return d;
}

extern "C" CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex,
                                                            const CFDictionaryKeyCallBacks*,
                                                            const CFDictionaryValueCallBacks*) {
    return cfNew(new __CFDictionary);
}

extern "C" void CFDictionarySetValue(CFMutableDictionaryRef d, const void* key, const void* value) {
    if (!cfIs(d, kKindDictionary) || !key || !value) return;
    // Must come before the old value is released. If the same object is set again and the
    // dictionary holds its last reference, the opposite order would free it and then store a dead
    // pointer.
    CFRetain(value);
    for (auto& kv : d->items)
        if (CFEqual(kv.first, key)) {
            // On replacement the stored key object stays and the caller's key is not retained, so
            // the entry keeps its position too.
            CFRelease(kv.second);
            kv.second = value;
            return;
        }
    // The value was retained above, so only the key is retained here. Appending is what keeps
    // items in insertion order.
    d->items.emplace_back(CFRetain(key), value);
}

extern "C" void CFDictionaryRemoveValue(CFMutableDictionaryRef d, const void* key) {
    if (!cfIs(d, kKindDictionary)) return;
    for (auto it = d->items.begin(); it != d->items.end(); ++it)
        if (CFEqual(it->first, key)) {
            // Both references are dropped before the pair is erased, and the later entries keep
            // their order. The loop has to end here because erase invalidates the iterator.
            CFRelease(it->first);
            CFRelease(it->second);
            d->items.erase(it);
            return;
        }
}

extern "C" const void* CFDictionaryGetValue(CFDictionaryRef d, const void* key) {
    if (!cfIs(d, kKindDictionary)) return nullptr;
    // The search is linear, so cost grows with the number of entries. The value is borrowed, and
    // since null values are refused on the way in, null here means the key is absent.
    for (auto& kv : d->items)
        if (CFEqual(kv.first, key)) return kv.second;
    return nullptr;
}

extern "C" CFIndex CFDictionaryGetCount(CFDictionaryRef d) {
    return cfIs(d, kKindDictionary) ? CFIndex(d->items.size()) : 0;
}

extern "C" void CFDictionaryGetKeysAndValues(CFDictionaryRef d, const void** keys, const void** values) {
    if (!cfIs(d, kKindDictionary)) return;
    for (size_t i = 0; i < d->items.size(); ++i) {
        // Either array may be null when the caller wants just one side. The others need room for
        // CFDictionaryGetCount entries, which come in insertion order and are not retained.
        if (keys) keys[i] = d->items[i].first;
        if (values) values[i] = d->items[i].second;
    }
}

// ---- URLs

extern "C" CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef path, CFURLPathStyle,
                                                  Boolean isDir) {
    if (!cfIs(path, kKindString)) return nullptr;
    auto* u = cfNew(new __CFURL);
    u->path = path->utf8;
    // "/a/b//" becomes "/a/b", so equal folders compare equal in CFEqual and in the bundle list.
    // The size test keeps the root "/" from becoming empty.
    while (u->path.size() > 1 && u->path.back() == '/')
        u->path.pop_back();
    u->isDir = isDir;
    return u;
}

extern "C" CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle) {
    return cfIs(url, kKindURL) ? cfMakeString(url->path) : nullptr;
}

extern "C" Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxLen) {
    // Writes the whole path with its terminator or nothing: "/tmp" needs maxLen of at least 5.
    if (!cfIs(url, kKindURL) || !buffer || CFIndex(url->path.size()) + 1 > maxLen) return false;
    std::memcpy(buffer, url->path.c_str(), url->path.size() + 1);
    return true;
}

bool cfReadFile(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    // fread returns 0 both at the end and on an error, so ferror has to tell them apart, and
    // before fclose ends the stream. An empty file gives true with empty out; after a read error
    // out may hold the part already read.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}
