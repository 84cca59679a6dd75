// CoreFoundation stand-in: property lists against python3's plistlib, preferences shared with
// other processes, hostile property-list bytes, reference counts.
#include <CoreFoundation/CoreFoundation.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "mac_test_support.h"

using namespace zbtest;

namespace {

// Takes over one reference and releases it when the scope ends, also when an ASSERT leaves the
// test early. Null is allowed, since CFRelease must not be given null, and copying is barred
// because two owners would release the same reference twice.
struct Owned {
    CFTypeRef p;
    explicit Owned(CFTypeRef x) : p(x) {}
    ~Owned() {
        if (p) CFRelease(p);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

// Consumes the caller's reference to value: the dictionary retains key and value itself, so both
// local references are given up here. Pass only objects the caller has created; a borrowed one
// would be released once too often.
void put(CFMutableDictionaryRef d, const char* key, CFTypeRef value) {
    CFStringRef k = str(key);
    CFDictionarySetValue(d, k, value);
    CFRelease(k);
    CFRelease(value);
}

CFNumberRef i64(int64_t v) {
    return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
}
CFNumberRef f64(double v) {
    return CFNumberCreate(nullptr, kCFNumberFloat64Type, &v);
}

// The same value as plist_ref.py's reference().
CFMutableDictionaryRef reference() {
    // The caller owns the result and must release it. Everything inside ends up held by its
    // container alone, so that one release frees the whole tree.
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    put(d, "name", str("R\xC3\xB6hre"));
    put(d, "ascii", str("Transistor"));
    // The three texts cover plain ASCII, a character outside ASCII and one outside the 16-bit
    // range, which UTF-16 stores as a surrogate pair.
    put(d, "emoji", str("Kl\xC3\xA4nge \xF0\x9F\x94\x8A"));
    put(d, "empty", str(""));
    // A binary property list keeps lengths up to 14 in the marker byte itself; 200 bytes need the
    // longer form with a separate count.
    uint8_t bytes[200];
    for (int i = 0; i < 200; ++i)
        bytes[i] = uint8_t(i);
    put(d, "data", CFDataCreate(nullptr, bytes, 200));
    CFMutableArrayRef ints = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    // The values sit on both sides of the limits of 1, 2 and 4 byte integers, such as 255 and 256,
    // so each stored width is used, and the negative ones check the sign.
    const int64_t iv[] = {0,         1,     255,           256,
                          65535,     65536, 4294967295LL,  4294967296LL,
                          1LL << 62, -1,    -2147483648LL, std::numeric_limits<int64_t>::min()};
    for (int64_t v : iv) {
        CFNumberRef n = i64(v);
        CFArrayAppendValue(ints, n);
        CFRelease(n);
    }
    put(d, "ints", ints);
    CFMutableArrayRef reals = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (double v : {0.5, -1.25e-7, 1e300}) {
        CFNumberRef n = f64(v);
        CFArrayAppendValue(reals, n);
        CFRelease(n);
    }
    put(d, "reals", reals);
    // {"a": [{"b": [1, {"c": "d"}]}], "t": True, "f": False}
    CFMutableDictionaryRef c = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    put(c, "c", str("d"));
    // The nested value is built from the inside out: each container is released as soon as its
    // parent has retained it.
    CFMutableArrayRef b = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFNumberRef one = i64(1);
    CFArrayAppendValue(b, one);
    CFRelease(one);
    CFArrayAppendValue(b, c);
    CFRelease(c);
    CFMutableDictionaryRef bd = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                          &kCFTypeDictionaryValueCallBacks);
    put(bd, "b", b);
    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(a, bd);
    CFRelease(bd);
    CFMutableDictionaryRef nested = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                              &kCFTypeDictionaryValueCallBacks);
    put(nested, "a", a);
    // The boolean constants go in directly and not through put(), which would release references
    // this code does not own.
    CFDictionarySetValue(nested, CFSTR("t"), kCFBooleanTrue);
    CFDictionarySetValue(nested, CFSTR("f"), kCFBooleanFalse);
    put(d, "nested", nested);
    CFMutableArrayRef many = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    // 300 different strings bring the list above 256 objects, so references between objects no
    // longer fit in one byte.
    for (int i = 0; i < 300; ++i) {
        CFStringRef s = str(("s" + std::to_string(i)).c_str());
        CFArrayAppendValue(many, s);
        CFRelease(s);
    }
    put(d, "many", many);
    return d;
}

// Returns an empty vector when the file cannot be opened, so callers notice through a null parse
// result or a size check.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Returns a reference the caller must release, or null when the bytes are refused. The data object
// is released before the result is used, so the parsed values have to stand on their own.
CFPropertyListRef parse(const std::vector<uint8_t>& bytes, CFPropertyListFormat* fmt = nullptr) {
    CFDataRef d = CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
    CFPropertyListRef p = CFPropertyListCreateWithData(nullptr, d, 0, fmt, nullptr);
    CFRelease(d);
    return p;
}

// Gives each test its own temporary folder. The base class is set up first and torn down last, so
// its work encloses that of this fixture.
class CFTest : public CFLeakCheck {
  protected:
    std::string dir;
    void SetUp() override {
        CFLeakCheck::SetUp();
        dir = makeTempDir("cf");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        removeTree(dir);
        CFLeakCheck::TearDown();
    }
};

} // namespace

TEST_F(CFTest, BinaryPlistWeWriteReadsBackInPlistlib) {
    CFMutableDictionaryRef ref = reference();
    // reference() holds only 64-bit reals, so a 32-bit one is added to have the writer handle that
    // type as well.
    float f = 0.1f;
    CFNumberRef n32 = CFNumberCreate(nullptr, kCFNumberFloat32Type, &f);
    CFDictionarySetValue(ref, CFSTR("f32"), n32);
    CFRelease(n32);
    CFDataRef data = CFPropertyListCreateData(nullptr, ref, kCFPropertyListBinaryFormat_v1_0, 0, nullptr);
    ASSERT_NE(data, nullptr);
    // The length is passed explicitly because the binary format contains zero bytes, which would
    // end a C string early.
    writeText(dir + "/ours.plist", std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                                               size_t(CFDataGetLength(data))));
    std::string out;
    EXPECT_EQ(run(plistRef() + " check '" + dir + "/ours.plist' 2>&1", &out), 0) << out;
    // And our own reader agrees with our writer.
    CFPropertyListFormat fmt = kCFPropertyListXMLFormat_v1_0;
    Owned back(parse(readBytes(dir + "/ours.plist"), &fmt));
    EXPECT_EQ(fmt, kCFPropertyListBinaryFormat_v1_0);
    EXPECT_TRUE(CFEqual(back.p, ref));
    CFRelease(data);
    CFRelease(ref);
}

TEST_F(CFTest, BinaryPlistFromPlistlibReadsAsTheSameValues) {
    ASSERT_EQ(run(plistRef() + " write '" + dir + "/py.plist'"), 0);
    Owned got(parse(readBytes(dir + "/py.plist")));
    ASSERT_NE(got.p, nullptr);
    Owned ref(reference());
    EXPECT_TRUE(CFEqual(got.p, ref.p));
    // Spot checks that CFEqual alone would not show: the exact integers and the UTF-16 text.
    CFDictionaryRef d = static_cast<CFDictionaryRef>(got.p);
    CFArrayRef ints = static_cast<CFArrayRef>(CFDictionaryGetValue(d, CFSTR("ints")));
    ASSERT_EQ(CFArrayGetCount(ints), 12);
    int64_t v = 0;
    // Index 11 is the smallest 64-bit integer and index 7 is 2^32, following the order of the
    // array in reference().
    CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(ints, 11)), kCFNumberSInt64Type, &v);
    EXPECT_EQ(v, std::numeric_limits<int64_t>::min());
    CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(ints, 7)), kCFNumberSInt64Type, &v);
    EXPECT_EQ(v, 4294967296LL);
    char name[32];
    ASSERT_TRUE(CFStringGetCString(static_cast<CFStringRef>(CFDictionaryGetValue(d, CFSTR("name"))), name, 32,
                                   kCFStringEncodingUTF8));
    EXPECT_STREQ(name, "R\xC3\xB6hre");
    // Lengths count UTF-16 units: "Klänge" and the space make 7, and the emoji adds a surrogate
    // pair, 9 in all.
    EXPECT_EQ(CFStringGetLength(static_cast<CFStringRef>(CFDictionaryGetValue(d, CFSTR("emoji")))), 9);
    CFArrayRef many = static_cast<CFArrayRef>(CFDictionaryGetValue(d, CFSTR("many")));
    ASSERT_EQ(CFArrayGetCount(many), 300);
    ASSERT_TRUE(CFStringGetCString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(many, 299)), name, 32,
                                   kCFStringEncodingUTF8));
    EXPECT_STREQ(name, "s299");
}

// Covers what the binary tests cannot: a doctype and a comment to skip, named and numeric
// character entities, a negative integer, base64 data and an empty element.
TEST_F(CFTest, XmlPlistWithEntitiesAndNesting) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <!-- a comment -->
  <key>CFBundleIdentifier</key><string>com.example.a&amp;b</string>
  <key>AudioComponents</key>
  <array>
    <dict>
      <key>name</key><string>R&#xF6;hre &lt;1&gt;</string>
      <key>version</key><integer>-65536</integer>
      <key>gain</key><real>0.25</real>
      <key>on</key><true/>
      <key>blob</key><data>AAEC/w==</data>
      <key>none</key><string/>
    </dict>
  </array>
</dict>
</plist>)";
    Owned p(parse(std::vector<uint8_t>(xml.begin(), xml.end())));
    ASSERT_NE(p.p, nullptr);
    CFDictionaryRef d = static_cast<CFDictionaryRef>(p.p);
    char s[64];
    ASSERT_TRUE(
        CFStringGetCString(static_cast<CFStringRef>(CFDictionaryGetValue(d, CFSTR("CFBundleIdentifier"))), s,
                           64, kCFStringEncodingUTF8));
    EXPECT_STREQ(s, "com.example.a&b");
    CFArrayRef comps = static_cast<CFArrayRef>(CFDictionaryGetValue(d, CFSTR("AudioComponents")));
    ASSERT_EQ(CFArrayGetCount(comps), 1);
    CFDictionaryRef c = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(comps, 0));
    ASSERT_TRUE(CFStringGetCString(static_cast<CFStringRef>(CFDictionaryGetValue(c, CFSTR("name"))), s, 64,
                                   kCFStringEncodingUTF8));
    EXPECT_STREQ(s, "R\xC3\xB6hre <1>");
    int32_t v = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(c, CFSTR("version"))), kCFNumberSInt32Type,
                     &v);
    EXPECT_EQ(v, -65536);
    double g = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(c, CFSTR("gain"))), kCFNumberFloat64Type,
                     &g);
    EXPECT_EQ(g, 0.25);
    // Comparing pointers is enough, since the two boolean values are single constant objects.
    EXPECT_EQ(CFDictionaryGetValue(c, CFSTR("on")), kCFBooleanTrue);
    CFDataRef blob = static_cast<CFDataRef>(CFDictionaryGetValue(c, CFSTR("blob")));
    // Eight base64 characters of which two are padding hold four bytes.
    ASSERT_EQ(CFDataGetLength(blob), 4);
    EXPECT_EQ(CFDataGetBytePtr(blob)[3], 0xFF);
    // An empty string element must give a string of length 0, not a missing key.
    EXPECT_EQ(CFStringGetLength(static_cast<CFStringRef>(CFDictionaryGetValue(c, CFSTR("none")))), 0);
}

// A preferences file is outside input: every cut and every flipped byte must fail cleanly or
// give some value, never read outside the bytes (run under AddressSanitizer).
TEST_F(CFTest, DamagedBinaryPlistsNeverReadOutOfBounds) {
    ASSERT_EQ(run(plistRef() + " write '" + dir + "/py.plist'"), 0);
    const std::vector<uint8_t> good = readBytes(dir + "/py.plist");
    // Guards the loop below: a nearly empty file would give few cuts and let the test pass without
    // showing much.
    ASSERT_GT(good.size(), 1000u);
    int parsed = 0;
    // Begins with cut 0, the empty file, and shortens the good bytes at every seventh length.
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        std::vector<uint8_t> b(good.begin(), good.begin() + long(cut));
        CFPropertyListRef p = parse(b);
        if (p) {
            ++parsed;
            CFRelease(p);
        }
    }
    EXPECT_EQ(parsed, 0); // without its trailer nothing can be found
    // The fixed seed gives the same damage in every run, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> b = good;
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1664525u + 1013904223u;
            // Bits 4 to 6 of the seed choose the bit and the higher ones the byte. The size of the
            // file never changes, so the damage lands in markers, offsets, trailer and content
            // alike.
            b[(seed >> 8) % b.size()] ^= uint8_t(1u << ((seed >> 4) & 7));
        }
        CFPropertyListRef p = parse(b);
        // Either outcome is accepted here; the round only has to end without a bad read and
        // without leaving objects behind.
        if (p) CFRelease(p);
    }
    // A container that contains itself: refused, not followed for ever.
    const uint8_t loop[] = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xA1, 0x00, 0x08, 0, 0, 0, 0, 0,
                            0,   1,   1,   0,   0,   0,   0,   0,   0,    0,    1,    0, 0, 0, 0, 0,
                            0,   0,   0,   0,   0,   0,   0,   0,   0,    0,    0,    0, 0, 10};
    EXPECT_EQ(parse(std::vector<uint8_t>(loop, loop + sizeof loop)), nullptr);
}

TEST_F(CFTest, PreferencesKeepKeysAnotherProcessWrote) {
    // The preferences path is built from HOME, so this keeps the test away from the user's real
    // files. The variable stays changed for the rest of the process.
    ASSERT_EQ(setenv("HOME", dir.c_str(), 1), 0);
    CFStringRef domain = CFSTR("com.example.zbtest");
    const std::string file = dir + "/Library/Preferences/com.example.zbtest.plist";
    EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("lastState"), domain), nullptr);
    uint8_t state[192];
    for (int i = 0; i < 192; ++i)
        state[i] = uint8_t(i * 7);
    CFDataRef v = CFDataCreate(nullptr, state, 192);
    CFPreferencesSetAppValue(CFSTR("lastState"), v, domain);
    CFRelease(v);
    ASSERT_TRUE(CFPreferencesAppSynchronize(domain));
    // Another process adds its own key to the file.
    ASSERT_EQ(run(plistRef() + " put '" + file + "' language de"), 0);
    // Our next write must keep it, and the file must never be left half written.
    CFStringRef name = str("Club laut");
    // The file has changed since the last synchronise, so this write has to merge the new key with
    // what is on disk and not replace the file with the keys known in memory.
    CFPreferencesSetAppValue(CFSTR("presetName"), name, domain);
    CFRelease(name);
    ASSERT_TRUE(CFPreferencesAppSynchronize(domain));
    std::string out;
    // Read by the other program from disk, so the value is shown to have survived both later
    // writes byte for byte.
    ASSERT_EQ(run(plistRef() + " get '" + file + "' lastState", &out), 0);
    EXPECT_EQ(fromHex(out), std::vector<uint8_t>(state, state + 192));
    Owned lang(CFPreferencesCopyAppValue(CFSTR("language"), domain));
    // The type is checked before the cast below, which would otherwise treat any object as a
    // string.
    ASSERT_TRUE(lang.p && CFGetTypeID(lang.p) == CFStringGetTypeID());
    char s[8];
    CFStringGetCString(static_cast<CFStringRef>(lang.p), s, 8, kCFStringEncodingUTF8);
    EXPECT_STREQ(s, "de");
    // grep -c exits with 1 when it counts nothing, so "true" ends the command to keep the exit
    // status at 0 and leave the count to the next check.
    EXPECT_EQ(run("ls '" + dir + "/Library/Preferences' | grep -c XXX; true", &out), 0);
    EXPECT_EQ(out, "0\n") << "temporary file left behind";
    // Removing a key removes it from the file at the next synchronise.
    CFPreferencesSetAppValue(CFSTR("presetName"), nullptr, domain);
    ASSERT_TRUE(CFPreferencesAppSynchronize(domain));
    EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("presetName"), domain), nullptr);
}

TEST_F(CFTest, ReferenceCountsAndNumberConversions) {
    // Counts are compared with this starting value, because objects made earlier in the process
    // may still be alive.
    const long before = CFStandInLiveObjectCount();
    CFStringRef s = str("x");
    EXPECT_EQ(CFStandInLiveObjectCount(), before + 1);
    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(a, s);
    // One reference belongs to the creator and one to the array.
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRelease(s);
    // Releasing the creator's reference leaves the string alive in the array, so both objects
    // still count.
    EXPECT_EQ(CFStandInLiveObjectCount(), before + 2);
    CFRelease(a); // releases the string with it
    EXPECT_EQ(CFStandInLiveObjectCount(), before);
    // Constants are not counted and survive any number of releases.
    CFStringRef k = CFSTR("constant");
    CFRelease(k);
    CFRelease(k);
    // The same text still gives the same pointer after two releases without a matching retain.
    EXPECT_EQ(CFSTR("constant"), k);
    // Lossy number reads report the loss, like macOS.
    double d = 3.5;
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberFloat64Type, &d);
    int32_t i = 0;
    // 3.5 is cut to 3 and stored, and the false result tells the caller that the fraction was
    // lost.
    EXPECT_FALSE(CFNumberGetValue(n, kCFNumberSInt32Type, &i));
    EXPECT_EQ(i, 3);
    CFRelease(n);
    int64_t big = 1LL << 40;
    n = CFNumberCreate(nullptr, kCFNumberSInt64Type, &big);
    // 2^40 does not fit in 32 bits, so this read must report a loss too.
    EXPECT_FALSE(CFNumberGetValue(n, kCFNumberSInt32Type, &i));
    CFRelease(n);
}

// Numbers read into a narrower type saturate at its limits, reals and integers alike, as macOS
// does; the result says whether the value was kept. A real beyond the range must not reach a plain
// conversion (undefined behaviour, reported by UBSan).
TEST_F(CFTest, NumbersSaturateWhenReadIntoANarrowerType) {
    const double inf = std::numeric_limits<double>::infinity();
    const int64_t i64max = std::numeric_limits<int64_t>::max(), i64min = std::numeric_limits<int64_t>::min();
    // The flag real chooses whether d or i supplies the source number. Fractions are cut towards
    // zero, so -3.5 gives -3, and -2147483648.5 gives INT32_MIN but is not exact. NaN gives 0.
    // 0x15A62526C is there because keeping just its low 32 bits would give the believable positive
    // number 0x5A62526C instead of the limit.
    const struct {
        bool real;
        double d;
        int64_t i;
        CFNumberType to;
        int64_t want;
        bool exact;
    } cases[] = {
        {true, 1e300, 0, kCFNumberSInt32Type, INT32_MAX, false},
        {true, -1e300, 0, kCFNumberSInt32Type, INT32_MIN, false},
        {true, inf, 0, kCFNumberSInt32Type, INT32_MAX, false},
        {true, -inf, 0, kCFNumberSInt32Type, INT32_MIN, false},
        {true, std::nan(""), 0, kCFNumberSInt32Type, 0, false},
        {true, 2147483648.0, 0, kCFNumberSInt32Type, INT32_MAX, false},
        {true, 2147483647.0, 0, kCFNumberSInt32Type, INT32_MAX, true},
        {true, -2147483648.5, 0, kCFNumberSInt32Type, INT32_MIN, false},
        {true, -3.5, 0, kCFNumberSInt32Type, -3, false},
        {true, 1e19, 0, kCFNumberSInt64Type, i64max, false},
        {true, -1e19, 0, kCFNumberSInt64Type, i64min, false},
        {true, -9223372036854775808.0, 0, kCFNumberSInt64Type, i64min, true},
        {true, 300.0, 0, kCFNumberSInt8Type, 127, false},
        {true, -40000.0, 0, kCFNumberSInt16Type, -32768, false},
        {false, 0, 1LL << 40, kCFNumberSInt32Type, INT32_MAX, false},
        {false, 0, -(1LL << 40), kCFNumberSInt32Type, INT32_MIN, false},
        {false, 0, 0x15A62526CLL, kCFNumberSInt32Type, INT32_MAX, false},
        {false, 0, 300, kCFNumberSInt8Type, 127, false},
        {false, 0, -129, kCFNumberSInt8Type, -128, false},
        {false, 0, -32768, kCFNumberSInt16Type, -32768, true},
        {false, 0, i64min, kCFNumberSInt64Type, i64min, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.real ? c.d : double(c.i)) << " as type " << c.to);
        CFNumberRef n = c.real ? f64(c.d) : i64(c.i);
        int64_t got = 0;
        Boolean exact = false;
        // CFNumberGetValue writes as many bytes as the requested type has, so each width needs a
        // variable of its own, widened afterwards for one common comparison.
        switch (c.to) {
        case kCFNumberSInt8Type: {
            // Starts at 1, a result no case expects, so a read that stores nothing is noticed.
            int8_t v = 1;
            exact = CFNumberGetValue(n, c.to, &v);
            got = v;
            break;
        }
        case kCFNumberSInt16Type: {
            int16_t v = 1;
            exact = CFNumberGetValue(n, c.to, &v);
            got = v;
            break;
        }
        case kCFNumberSInt32Type: {
            int32_t v = 1;
            exact = CFNumberGetValue(n, c.to, &v);
            got = v;
            break;
        }
        default:
            exact = CFNumberGetValue(n, c.to, &got);
            break;
        }
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(bool(exact), c.exact);
        CFRelease(n);
    }
}

namespace {
// A binary property list of `depth` arrays, each holding the next one twice, around one integer:
// read reference by reference it would be 2^depth integers.
std::vector<uint8_t> sharedChain(int depth) {
    std::vector<uint8_t> b = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint8_t> offsets;
    for (int i = 0; i < depth; ++i) {
        offsets.push_back(uint8_t(b.size()));
        // 0xA2 marks an array of two elements, and both references name the next object. With
        // depth 1 the array is at 8, the integer at 11 and the offset table at 13.
        b.insert(b.end(), {0xA2, uint8_t(i + 1), uint8_t(i + 1)});
    }
    offsets.push_back(uint8_t(b.size()));
    // 0x10 marks an integer of one byte, here 42.
    b.insert(b.end(), {0x10, 42});
    const size_t table = b.size();
    b.insert(b.end(), offsets.begin(), offsets.end());
    // The last 32 bytes tell a reader where to begin: one byte per offset and per reference, depth
    // + 1 objects, object 0 at the top, and the start of the table. The counts are big-endian
    // 64-bit numbers, so small values need only their last byte.
    const uint8_t trailer[32] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, uint8_t(depth + 1),
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(table)};
    b.insert(b.end(), trailer, trailer + 32);
    return b;
}
} // namespace

// References shared down a chain are read once each: a short file cannot expand into 2^40
// objects, and both references of an array give the same object.
TEST_F(CFTest, SharedReferencesAreReadOncePerObject) {
    for (int depth : {1, 20, 40}) {
        SCOPED_TRACE(depth);
        const std::vector<uint8_t> bytes = sharedChain(depth);
        // At depth 40 the list has 203 bytes: 130 before the table, 41 offsets and the trailer.
        ASSERT_LT(bytes.size(), 250u);
        // The same file checked by plistlib: a valid property list, not one only we accept.
        const std::string file = dir + "/chain.plist";
        {
            // The inner block closes the stream, so all bytes are on disk before python3 opens the
            // file.
            std::ofstream f(file, std::ios::binary);
            f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        std::string out;
        // This walk follows the second reference of each array and the loop further down follows
        // the first, so both must lead to 42.
        ASSERT_EQ(run("python3 -c \"import plistlib,sys;v=plistlib.load(open(sys.argv[1],'rb'))\n"
                      "while isinstance(v,list): v=v[1]\nprint(v)\" '" +
                          file + "'",
                      &out),
                  0);
        EXPECT_EQ(out, "42\n");
        const long before = CFStandInLiveObjectCount();
        CFDataRef data = CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
        CFPropertyListRef p = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr);
        // Released before the count below, which would otherwise include the data object.
        CFRelease(data);
        ASSERT_NE(p, nullptr);
        // Each array and the one integer exist once: depth 40 gives 41 new objects and not 2^40
        // integers.
        EXPECT_EQ(CFStandInLiveObjectCount(), before + depth + 1);
        CFTypeRef v = p;
        for (int i = 0; i < depth; ++i) {
            ASSERT_EQ(CFGetTypeID(v), CFArrayGetTypeID());
            ASSERT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(v)), 2);
            // Compares the pointers, as equal content alone would not show that the object is
            // shared.
            EXPECT_EQ(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(v), 0),
                      CFArrayGetValueAtIndex(static_cast<CFArrayRef>(v), 1));
            v = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(v), 0);
        }
        int32_t leaf = 0;
        ASSERT_EQ(CFGetTypeID(v), CFNumberGetTypeID());
        CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt32Type, &leaf);
        EXPECT_EQ(leaf, 42);
        CFRelease(p);
        EXPECT_EQ(CFStandInLiveObjectCount(), before);
    }
    // The same chain of dictionaries, each the key and the value of the one above, ending in an
    // integer key: refused at the first bad key, not read again from every level above it.
    std::vector<uint8_t> bad = sharedChain(40);
    for (int i = 0; i < 40; ++i)
        bad[size_t(8 + 3 * i)] = 0xD1;
    EXPECT_EQ(parse(bad), nullptr);
}

// Apple's CFSTR reads bytes above 0x7F as Mac OS Roman, not UTF-8; a UTF-8 text made into a CFSTR
// comes out garbled, as it does on a Mac. CFStringCreateWithCString reads the UTF-8 as such.
TEST_F(CFTest, ConstantStringsReadTheirBytesAsMacRoman) {
    const struct {
        const char* bytes;
        const char* asMacRoman; // UTF-8 of what a Mac makes of the bytes
        bool utf8;              // the bytes are valid UTF-8
    } cases[] = {
        {"Rider Bereich \xC2\xB1", "Rider Bereich \xC2\xAC\xC2\xB1", true},      // "¬±"
        {"S\xC3\xA4ttigung an", "S\xE2\x88\x9A\xC2\xA7ttigung an", true},        // "√§"
        {"R\xC3\xB6hre", "R\xE2\x88\x9A\xE2\x88\x82hre", true},                  // "√∂"
        {"\x80\xDB\xF0\xFF", "\xC3\x84\xE2\x82\xAC\xEF\xA3\xBF\xCB\x87", false}, // Ä € Apple-logo ˇ
        {"plain ASCII", "plain ASCII", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asMacRoman);
        // The function behind CFSTR is called directly, because the macro accepts only a literal
        // and the bytes come from the table.
        CFStringRef k = __CFStringMakeConstantString(c.bytes);
        char out[64];
        ASSERT_TRUE(CFStringGetCString(k, out, sizeof out, kCFStringEncodingUTF8));
        EXPECT_STREQ(out, c.asMacRoman);
        // Equal text must give the identical object, and every other text a different one.
        EXPECT_EQ(CFSTR("plain ASCII") == k, !std::strcmp(c.bytes, "plain ASCII")) << "one object per text";
        // The remaining checks create a string from UTF-8, which needs valid bytes.
        if (!c.utf8) continue;
        CFStringRef u = str(c.bytes);
        ASSERT_TRUE(CFStringGetCString(u, out, sizeof out, kCFStringEncodingUTF8));
        EXPECT_STREQ(out, c.bytes);
        // The two readings agree only where the text is pure ASCII; the bytes C3 A4 are one letter
        // in UTF-8 but two characters in Mac OS Roman.
        EXPECT_EQ(bool(CFEqual(k, u)), std::strcmp(c.bytes, c.asMacRoman) == 0);
        CFRelease(u);
    }
}

// A preferences folder that cannot be written (here a file in its place): the write fails and
// says so, the value stays pending in memory, and the next synchronise that can write keeps it.
TEST_F(CFTest, PreferencesSurviveAFolderThatCannotBeWritten) {
    ASSERT_EQ(setenv("HOME", dir.c_str(), 1), 0);
    mkdirs(dir + "/Library");
    // A plain file under the folder's name makes it impossible to create the folder or write into
    // it, whatever rights the user running the test has.
    writeText(dir + "/Library/Preferences", "in the way");
    CFStringRef domain = CFSTR("com.example.blocked");
    CFPreferencesSetAppValue(CFSTR("k"), CFSTR("v"), domain);
    EXPECT_FALSE(CFPreferencesAppSynchronize(domain));
    // The file was not written, so this value can come only from the pending changes in memory.
    Owned v(CFPreferencesCopyAppValue(CFSTR("k"), domain));
    EXPECT_TRUE(v.p && CFEqual(v.p, CFSTR("v")));
    ASSERT_EQ(unlink((dir + "/Library/Preferences").c_str()), 0);
    // Nothing is set again in between, so this succeeds with the right content only if the failed
    // synchronise kept its change and the folder is now created.
    EXPECT_TRUE(CFPreferencesAppSynchronize(domain));
    std::string out;
    // python3 reads the file itself, which shows that the value reached the disk and not just the
    // memory of this process.
    EXPECT_EQ(run("python3 -c \"import plistlib,sys; print(plistlib.load(open(sys.argv[1],'rb'))['k'])\" '" +
                      dir + "/Library/Preferences/com.example.blocked.plist'",
                  &out),
              0);
    EXPECT_EQ(out, "v\n");
}
