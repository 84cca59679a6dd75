// The unit registered in-process (as the macOS VST3 and the app use it): property table and its
// status codes, parameters, class info, last state, lifecycle, lists and render edge cases.
#include <atomic>
#include <cmath>
#include <limits>

#include "../../core/click_measure.h"
#include "au_test_util.h"
#include "zb_au.h"

using namespace zbtest;

namespace {

// The temporary HOME of this test program. prefsFile builds the path of the preferences file from
// it, so it has to be set before a test looks there.
std::string gHome;

class UnitEnv : public ::testing::Environment {
  public:
    void SetUp() override;
    void TearDown() override { removeTree(gHome); }
};
::testing::Environment* const gEnv = ::testing::AddGlobalTestEnvironment(new UnitEnv);

AudioComponent component() {
    static AudioComponent c = [] {
        AudioComponentDescription d{kAufx, 0x5A625454, kVMkq, 0, 0}; // registered under its own subtype
        return AudioComponentRegister(&d, CFSTR("ZBVELMORA in-process"), 1, VelmoraFactory);
    }();
    return c;
}

// HOME is redirected before the first unit exists, so that preferences land in the temporary
// directory. ZBRILLO_NO_STATE is set just for the throwaway unit that makes the strings;
// afterwards the fixture sets it for each test.
void UnitEnv::SetUp() {
    gHome = makeTempDir("auunit");
    setenv("HOME", gHome.c_str(), 1);
    setenv("ZBRILLO_NO_STATE", "1", 1);
    AudioUnit u = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(component(), &u), noErr);
    makeUnitStrings(u);
    AudioComponentInstanceDispose(u);
    unsetenv("ZBRILLO_NO_STATE");
}

// Owns one instance for the length of a scope. Leaving the scope closes the unit, and the
// last-state test relies on this, since closing is what writes a state marked for saving.
struct Unit {
    AudioUnit u = nullptr;
    Unit() { EXPECT_EQ(AudioComponentInstanceNew(component(), &u), noErr); }
    ~Unit() {
        if (u) AudioComponentInstanceDispose(u);
    }
    operator AudioUnit() const { return u; }
    float param(unsigned id) const {
        // Returned as it is when the read fails, so that a bad id fails the comparison in the test
        // instead of passing as 0.
        AudioUnitParameterValue v = -999;
        AudioUnitGetParameter(u, id, kAudioUnitScope_Global, 0, &v);
        return v;
    }
};

// Counts property-listener calls per property id.
struct PropCounter {
    // Indexing with [] inserts a zero entry for an id that was never called. A check with
    // calls.empty() therefore has to come before any indexed read, or after a clear().
    std::map<AudioUnitPropertyID, int> calls;
    AudioUnit lastUnit = nullptr;
    static void proc(void* ref, AudioUnit u, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement) {
        auto* c = static_cast<PropCounter*>(ref);
        ++c->calls[id];
        c->lastUnit = u;
    }
    void listen(AudioUnit u, AudioUnitPropertyID id) {
        // The counter's own address is the listener's reference, so the counter must not move or
        // go away while the unit can still notify.
        EXPECT_EQ(AudioUnitAddPropertyListener(u, id, proc, this), noErr);
    }
};

class AuUnit : public CFLeakCheck {
  protected:
    // The base class takes its live-object count first and compares it last, so the set-up and
    // clean-up of this fixture fall inside the counted span. A test that needs the stored state
    // unsets the variable itself.
    void SetUp() override {
        CFLeakCheck::SetUp();
        setenv("ZBRILLO_NO_STATE", "1", 1);
    }
    void TearDown() override {
        unsetenv("ZBRILLO_NO_STATE");
        CFLeakCheck::TearDown();
    }
};

struct PropRow {
    AudioUnitPropertyID id;
    // Scopes are given as numbers: 0 global, 1 input, 2 output, 3 group. A badScope of 99 means
    // that the row has no scope to be refused and skips that check.
    AudioUnitScope goodScope, badScope;
    AudioUnitElement goodElem;
    // True where the property is tied to element 0, so that element 1 must be refused. Elsewhere
    // goodElem may carry something else, such as the parameter id 5 in the ParameterInfo row.
    bool checksElement;
    UInt32 size;
    bool writable;
};

// Releases what a successful read handed over.
void releaseOut(AudioUnitPropertyID id, void* buf) {
    // For these two the buffer holds the object reference itself. For the preset and the clump
    // name below, the reference sits inside a struct. The other properties hand over nothing the
    // caller must release, the strings in ParameterInfo included.
    if (id == kAudioUnitProperty_ClassInfo || id == kAudioUnitProperty_ParameterValueStrings)
        CFRelease(*static_cast<CFTypeRef*>(buf));
    if (id == kAudioUnitProperty_PresentPreset) CFRelease(static_cast<AUPreset*>(buf)->presetName);
    if (id == kAudioUnitProperty_ParameterClumpName)
        CFRelease(static_cast<AudioUnitParameterNameInfo*>(buf)->outName);
}

} // namespace

// Sends each property through the same sequence: its info, a wrong scope, a wrong element, a read
// that is too small, too large or without a buffer, then refused writes. The expected codes also
// fix the order in which the unit makes its checks.
TEST_F(AuUnit, PropertyTableStatusCodes) {
    // Sizes are in bytes and written out as numbers, so a change of layout shows up here. The
    // parameter list, for example, has 188 bytes: 47 ids of 4 bytes, one fewer than there are
    // parameters.
    const PropRow rows[] = {
        {kAudioUnitProperty_ClassInfo, 0, 1, 0, false, 8, true},
        {kAudioUnitProperty_MakeConnection, 1, 0, 0, true, 16, true},
        {kAudioUnitProperty_SampleRate, 2, 3, 0, true, 8, true},
        {kAudioUnitProperty_ParameterList, 0, 99, 0, false, 188, false},
        {kAudioUnitProperty_ParameterInfo, 0, 1, 5, false, 104, false},
        {kAudioUnitProperty_StreamFormat, 1, 0, 0, true, 40, true},
        {kAudioUnitProperty_ElementCount, 2, 99, 0, false, 4, false},
        {kAudioUnitProperty_Latency, 0, 2, 0, false, 8, false},
        {kAudioUnitProperty_SupportedNumChannels, 0, 1, 0, false, 8, false},
        {kAudioUnitProperty_MaximumFramesPerSlice, 1, 99, 0, false, 4, true},
        {kAudioUnitProperty_ParameterValueStrings, 0, 2, 39, false, 8, false},
        {kAudioUnitProperty_TailTime, 0, 1, 0, false, 8, false},
        {kAudioUnitProperty_BypassEffect, 0, 2, 0, false, 4, true},
        {kAudioUnitProperty_SetRenderCallback, 1, 2, 0, true, 16, true},
        {kAudioUnitProperty_InPlaceProcessing, 0, 1, 0, false, 4, true},
        {kAudioUnitProperty_ParameterClumpName, 0, 1, 0, false, 16, false},
        {kAudioUnitProperty_PresentPreset, 0, 2, 0, false, 16, true},
        {kAudioUnitProperty_ShouldAllocateBuffer, 2, 0, 0, false, 4, true},
        {kZBProperty_Viz, 0, 1, 0, false, 1608, false},
        {kZBProperty_SaveState, 0, 1, 0, false, 4, true},
    };
    Unit u;
    for (const PropRow& r : rows) {
        SCOPED_TRACE(testing::Message() << "property " << r.id);
        UInt32 size = 0;
        Boolean w = 2;
        ASSERT_EQ(AudioUnitGetPropertyInfo(u, r.id, r.goodScope, r.goodElem, &size, &w), noErr);
        EXPECT_EQ(size, r.size);
        EXPECT_EQ(bool(w), r.writable);
        if (r.badScope != 99) {
            EXPECT_EQ(AudioUnitGetPropertyInfo(u, r.id, r.badScope, r.goodElem, &size, &w),
                      kAudioUnitErr_InvalidScope);
        }
        if (r.checksElement) {
            EXPECT_EQ(AudioUnitGetPropertyInfo(u, r.id, r.goodScope, 1, &size, &w),
                      kAudioUnitErr_InvalidElement);
            // Scope is tested before element.
            EXPECT_EQ(AudioUnitGetPropertyInfo(u, r.id, r.badScope, 1, &size, &w),
                      kAudioUnitErr_InvalidScope);
        }
        // The 16 spare bytes leave room for the oversized read further down. The clump name query
        // also takes input from this buffer: inID has to name an existing clump before the read.
        std::vector<uint8_t> buf(r.size + 16, 0);
        if (r.id == kAudioUnitProperty_ParameterClumpName)
            reinterpret_cast<AudioUnitParameterNameInfo*>(buf.data())->inID = 3;
        const bool unreadable =
            r.id == kAudioUnitProperty_MakeConnection || r.id == kAudioUnitProperty_SetRenderCallback;
        UInt32 io = r.size - 1;
        // These two properties can be set but not read. Even a buffer of the right size gets
        // InvalidProperty, not a complaint about the size.
        if (unreadable) {
            io = r.size;
            EXPECT_EQ(AudioUnitGetProperty(u, r.id, r.goodScope, r.goodElem, buf.data(), &io),
                      kAudioUnitErr_InvalidProperty);
        } else {
            EXPECT_EQ(AudioUnitGetProperty(u, r.id, r.goodScope, r.goodElem, buf.data(), &io),
                      kAudioUnitErr_InvalidPropertyValue);
            io = r.size + 16; // larger: accepted and corrected
            ASSERT_EQ(AudioUnitGetProperty(u, r.id, r.goodScope, r.goodElem, buf.data(), &io), noErr);
            EXPECT_EQ(io, r.size);
            // The successful read may have handed over a reference; without this release the
            // fixture's live-object count would not come out even.
            releaseOut(r.id, buf.data());
            EXPECT_EQ(AudioUnitGetProperty(u, r.id, r.goodScope, r.goodElem, nullptr, &io), paramErr);
        }
        if (!r.writable) {
            EXPECT_EQ(AudioUnitSetProperty(u, r.id, r.goodScope, r.goodElem, buf.data(), r.size),
                      kAudioUnitErr_PropertyNotWritable);
        } else {
            // Just refused writes are tried. After releaseOut the buffer may still hold a
            // reference that has been given back, so a write of the full size from it would hand
            // the unit a dead object.
            EXPECT_EQ(AudioUnitSetProperty(u, r.id, r.goodScope, r.goodElem, buf.data(), r.size - 1),
                      kAudioUnitErr_InvalidPropertyValue);
            EXPECT_EQ(AudioUnitSetProperty(u, r.id, r.goodScope, r.goodElem, nullptr, r.size), paramErr);
        }
    }
    UInt32 size = 4;
    // Ids the unit does not know are refused for info and for writing alike. size merely serves as
    // four readable bytes for the write.
    for (AudioUnitPropertyID unknown : {5u, 9u, 22u, 24u, 63999u, 64002u}) {
        EXPECT_EQ(AudioUnitGetPropertyInfo(u, unknown, 0, 0, &size, nullptr), kAudioUnitErr_InvalidProperty);
        EXPECT_EQ(AudioUnitSetProperty(u, unknown, 0, 0, &size, 4), kAudioUnitErr_InvalidProperty);
    }
    // The Cocoa view needs a loaded bundle; in-process there is none.
    AudioUnitCocoaViewInfo view{};
    size = sizeof view;
    EXPECT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_CocoaUI, 0, 0, &view, &size),
              kAudioUnitErr_InvalidProperty);
}

TEST_F(AuUnit, PropertyEdgeCases) {
    Unit u;
    PropCounter pc;
    pc.listen(u, kAudioUnitProperty_StreamFormat);
    pc.listen(u, kAudioUnitProperty_Latency);
    AudioUnitParameterInfo info{};
    UInt32 size = sizeof info;
    // The parameter ids run from 0 to 47, so 48 is the first invalid one. Here the element number
    // carries the parameter id.
    EXPECT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_ParameterInfo, 0, 48, &info, &size),
              kAudioUnitErr_InvalidParameter);
    ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_ParameterInfo, 0, 3, &info, &size), noErr);
    // Flags of a plain, a logarithmic and a meter parameter.
    const struct {
        unsigned id;
        // Bit 31 says writable, 30 readable, 27 that there is a CFString name, 22 logarithmic
        // display, 20 that there is a clump and 15 meter. The meter's row is the one without bit
        // 31.
        UInt32 flags;
    } flags[] = {{0, (1u << 31) | (1u << 30) | (1u << 27) | (1u << 20)},
                 {5, (1u << 31) | (1u << 30) | (1u << 27) | (1u << 22) | (1u << 20)},
                 {33, (1u << 30) | (1u << 27) | (1u << 20) | (1u << 15)}};
    for (auto& f : flags) {
        ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_ParameterInfo, 0, f.id, &info, &size), noErr);
        EXPECT_EQ(info.flags, f.flags) << f.id;
    }
    ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_ParameterInfo, 0, 1, &info, &size), noErr);
    EXPECT_STREQ(info.name, "Rider Ziel");
    char s[64];
    CFStringGetCString(info.unitName, s, 64, kCFStringEncodingUTF8);
    EXPECT_STREQ(s, "LUFS");
    EXPECT_EQ(info.clumpID, 1u);
    EXPECT_EQ(info.minValue, -30.0f);
    // The parameter list hides the legacy id 3.
    UInt32 ids[47];
    size = sizeof ids;
    ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_ParameterList, 0, 0, ids, &size), noErr);
    // Up to here index and id agree. Behind the gap each id is its index plus one, so index 3
    // holds id 4 and index 46 holds id 47.
    EXPECT_EQ(ids[2], 2u);
    EXPECT_EQ(ids[3], 4u);
    EXPECT_EQ(ids[46], 47u);
    // Value strings.
    CFArrayRef arr = nullptr;
    size = 8;
    // A parameter without named values has no such property at all, which is a different answer
    // from an empty array. arr stays null and needs no release.
    EXPECT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_ParameterValueStrings, 0, 5, &arr, &size),
              kAudioUnitErr_InvalidProperty);
    ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_ParameterValueStrings, 0, 47, &arr, &size), noErr);
    ASSERT_EQ(CFArrayGetCount(arr), 2);
    // The array owns its strings, so the text has to be copied out before the array is released.
    CFStringGetCString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(arr, 1)), s, 64,
                       kCFStringEncodingUTF8);
    EXPECT_STREQ(s, "96 kHz");
    CFRelease(arr);
    ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_ParameterValueStrings, 0, 39, &arr, &size), noErr);
    CFStringGetCString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(arr, 0)), s, 64,
                       kCFStringEncodingUTF8);
    EXPECT_STREQ(s, "R\xC3\xB6hre");
    CFRelease(arr);
    // Clump names 1 to 9 only.
    AudioUnitParameterNameInfo clump{10, 0, nullptr};
    size = sizeof clump;
    EXPECT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_ParameterClumpName, 0, 0, &clump, &size),
              kAudioUnitErr_InvalidPropertyValue);
    clump.inID = 8;
    ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_ParameterClumpName, 0, 0, &clump, &size), noErr);
    CFStringGetCString(clump.outName, s, 64, kCFStringEncodingUTF8);
    EXPECT_STREQ(s, "6 S\xC3\xA4ttigung");
    CFRelease(clump.outName);
    // Sample rates.
    for (Float64 bad : {7999.0, 768001.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_SampleRate, 0, 0, &bad, 8),
                  kAudioUnitErr_InvalidPropertyValue);
    // The refused rates told nobody. NaN is among them because it fails every ordered comparison,
    // so a check of the form r < low || r > high alone would let it through.
    EXPECT_TRUE(pc.calls.empty());
    Float64 r = 48000;
    ASSERT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_SampleRate, 0, 0, &r, 8), noErr);
    // A rate set once in the global scope reaches the input and the output format, as the loop
    // below shows, yet the format listeners are told once and not per scope.
    EXPECT_EQ(pc.calls[kAudioUnitProperty_StreamFormat], 1);
    EXPECT_EQ(pc.calls[kAudioUnitProperty_Latency], 1);
    EXPECT_EQ(pc.lastUnit, u.u);
    AudioStreamBasicDescription f{};
    for (AudioUnitScope sc : {1u, 2u}) {
        size = sizeof f;
        ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_StreamFormat, sc, 0, &f, &size), noErr);
        EXPECT_EQ(f.mSampleRate, 48000.0);
        // 0x29 is float (1), packed (8) and non-interleaved (0x20) together.
        EXPECT_EQ(f.mFormatFlags, 0x29u);
    }
    // Formats: interleaved or 64-bit refused; channel change while initialized refused.
    AudioStreamBasicDescription inter = pcmFormat(48000, 2);
    inter.mFormatFlags &= ~UInt32(kAudioFormatFlagIsNonInterleaved);
    EXPECT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_StreamFormat, 1, 0, &inter, 40),
              kAudioUnitErr_FormatNotSupported);
    AudioStreamBasicDescription wide = pcmFormat(48000, 2);
    // Just this field is changed; the byte counts still say 4 per frame. The unit has to check the
    // sample width itself and not infer it from the frame size.
    wide.mBitsPerChannel = 64;
    EXPECT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_StreamFormat, 1, 0, &wide, 40),
              kAudioUnitErr_FormatNotSupported);
    ASSERT_EQ(setFormats(u, 48000, 1), noErr);
    ASSERT_EQ(AudioUnitInitialize(u), noErr);
    AudioStreamBasicDescription stereo = pcmFormat(48000, 2);
    // The same stereo format is acceptable before Initialize. Once the unit is initialized for one
    // channel, the channel count is fixed until Uninitialize.
    EXPECT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_StreamFormat, 1, 0, &stereo, 40),
              kAudioUnitErr_Initialized);
    // Maximum frames.
    for (UInt32 bad : {0u, 65537u})
        EXPECT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, &bad, 4),
                  kAudioUnitErr_InvalidPropertyValue);
    // Presets.
    AUPreset p{0, nullptr};
    EXPECT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_PresentPreset, 0, 0, &p, sizeof p),
              kAudioUnitErr_InvalidPropertyValue);
    p.presetNumber = -3;
    p.presetName = str("Club laut");
    ASSERT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_PresentPreset, 0, 0, &p, sizeof p), noErr);
    // The test gives up its own reference at once. The name still has to come back below, so the
    // unit must hold one of its own.
    CFRelease(p.presetName);
    AUPreset got{};
    size = sizeof got;
    ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_PresentPreset, 0, 0, &got, &size), noErr);
    EXPECT_EQ(got.presetNumber, -3);
    CFStringGetCString(got.presetName, s, 64, kCFStringEncodingUTF8);
    EXPECT_STREQ(s, "Club laut");
    CFRelease(got.presetName);
}

namespace {

// A string as a host on a Mac reads it: UTF-8 out of CoreFoundation.
std::string utf8Of(CFStringRef s) {
    // Null and unconvertible strings become marker texts, so a comparison fails with a readable
    // message instead of crashing.
    if (!s) return "(null)";
    std::string out(
        size_t(CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8)) + 1, '\0');
    if (!CFStringGetCString(s, &out[0], CFIndex(out.size()), kCFStringEncodingUTF8)) return "(unreadable)";
    // The buffer was sized for the longest possible encoding, so the tail is zero bytes. Cutting
    // at the first zero leaves the text alone, which the comparison with a std::string needs.
    out.resize(std::strlen(out.c_str()));
    return out;
}

enum StringKind { kTitle, kUnitName, kClump, kValue };
struct StringRow {
    StringKind kind;
    UInt32 id;        // parameter id, or clump id
    int index;        // value string index
    std::string want; // UTF-8; empty: no string at all
};

} // namespace

// Every parameter name, unit name, clump name and value string the unit gives out reads back as
// the UTF-8 of the core's tables (clump names and value strings as documented), whatever the
// encoding CFSTR would have read. The names stay the unit's: the same object at every read, with
// no reference the host must give back, alive after the unit is gone; clump names come with one.
TEST_F(AuUnit, EveryNameAndValueStringReadsBackAsTheSameUtf8) {
    std::vector<StringRow> rows;
    for (UInt32 id = 0; id < ZBP_COUNT; ++id) {
        rows.push_back({kTitle, id, 0, kParams[id].title});
        rows.push_back({kUnitName, id, 0, kParams[id].unitName ? kParams[id].unitName : ""});
    }
    // Indexed by clump id minus one. The ids do not follow the numbers in the names: clump 6 is
    // \"7 Limiter\", clump 8 is \"6 S\xC3\xA4ttigung\", and clump 7 has no number.
    const char* const clumps[9] = {"1 Pegelfahrer", "2 Bass-Oberwellen",  "3 Smart-EQ",
                                   "4 Transienten", "5 Bass-Kompressor",  "7 Limiter",
                                   "Anzeigen",      "6 S\xC3\xA4ttigung", "8 Ausgang"};
    for (UInt32 c = 1; c <= 9; ++c)
        rows.push_back({kClump, c, 0, clumps[c - 1]});
    rows.push_back({kValue, 39, 0, "R\xC3\xB6hre"});
    rows.push_back({kValue, 39, 1, "Transistor"});
    rows.push_back({kValue, 47, 0, "Aus"});
    rows.push_back({kValue, 47, 1, "96 kHz"});

    int nonAscii = 0;
    // Holds bare pointers without retaining them. The loop at the end reads them after both units
    // are gone, so a string that lived just as long as its unit would be caught there.
    std::vector<std::pair<CFStringRef, std::string>> kept;
    {
        Unit u, other;
        for (const StringRow& r : rows) {
            SCOPED_TRACE(testing::Message() << "kind " << r.kind << " id " << r.id << " index " << r.index);
            // Read as unsigned char, because the bytes of a non-ASCII letter are negative where
            // char is signed and would never reach 0x80. The break counts a row once, however many
            // such letters it has.
            for (unsigned char c : r.want)
                if (c >= 0x80) {
                    ++nonAscii;
                    break;
                }
            CFStringRef got = nullptr;
            UInt32 size;
            if (r.kind == kTitle || r.kind == kUnitName) {
                AudioUnitParameterInfo info{}, again{};
                size = sizeof info;
                ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_ParameterInfo, 0, r.id, &info, &size),
                          noErr);
                EXPECT_FALSE(info.flags & kAudioUnitParameterFlag_CFNameRelease);
                got = r.kind == kTitle ? info.cfNameString : info.unitName;
                // Taken before the second read. If reading added a reference, the count would be
                // higher afterwards, and with no flag telling the host to release, each read would
                // leak one.
                const CFIndex count = got ? CFGetRetainCount(got) : 0;
                ASSERT_EQ(
                    AudioUnitGetProperty(other, kAudioUnitProperty_ParameterInfo, 0, r.id, &again, &size),
                    noErr);
                // Asked of a second instance on purpose: the same pointer means that the strings
                // are shared by the instances and not made anew for each.
                EXPECT_EQ(r.kind == kTitle ? again.cfNameString : again.unitName, got);
                if (got) EXPECT_EQ(CFGetRetainCount(got), count);
                if (got) kept.emplace_back(got, r.want);
            } else if (r.kind == kClump) {
                AudioUnitParameterNameInfo q{r.id, 0, nullptr};
                size = sizeof q;
                ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_ParameterClumpName, 0, 0, &q, &size),
                          noErr);
                got = q.outName;
                const CFIndex count = CFGetRetainCount(got);
                // The clump name comes with one reference for the caller. After giving it back the
                // object must still live, one count lower, since it is read again below and at the
                // end.
                CFRelease(got); // the caller's reference
                EXPECT_EQ(CFGetRetainCount(got), count - 1);
                kept.emplace_back(got, r.want);
            } else {
                CFArrayRef arr = nullptr;
                size = sizeof arr;
                ASSERT_EQ(
                    AudioUnitGetProperty(u, kAudioUnitProperty_ParameterValueStrings, 0, r.id, &arr, &size),
                    noErr);
                ASSERT_EQ(CFArrayGetCount(arr), 2);
                got = static_cast<CFStringRef>(CFArrayGetValueAtIndex(arr, r.index));
                kept.emplace_back(got, r.want);
                // Compared while the array is still alive. The string goes into kept as well, so
                // the last loop also shows that it outlives the array.
                EXPECT_EQ(utf8Of(got), r.want);
                CFRelease(arr);
                continue;
            }
            // An empty expected text stands for a parameter without a unit name, where the unit
            // must give null and not an empty string.
            if (r.want.empty()) {
                EXPECT_EQ(got, nullptr);
                continue;
            }
            EXPECT_EQ(utf8Of(got), r.want);
            CFStringRef want = str(r.want.c_str());
            EXPECT_TRUE(CFEqual(got, want));
            // A length test catches a wrong decoding: R\xC3\xB6hre is 5 UTF-16 units, but taking
            // each of its 6 UTF-8 bytes as a character would make it 6.
            EXPECT_EQ(CFStringGetLength(got), CFStringGetLength(want)) << "UTF-16 units";
            CFRelease(want);
        }
    }
    // Guards the test itself: if the tables lost their non-ASCII names, the comparisons above
    // would pass without testing the encoding.
    EXPECT_GE(nonAscii, 9) << "the table reaches the non-ASCII names";
    // Both units are gone; what they handed out is still readable.
    for (auto& k : kept)
        EXPECT_EQ(utf8Of(k.first), k.second);
}

TEST_F(AuUnit, ParametersAndScheduledEvents) {
    Unit u;
    AudioUnitParameterValue v;
    EXPECT_EQ(AudioUnitGetParameter(u, 0, kAudioUnitScope_Output, 0, &v), kAudioUnitErr_InvalidScope);
    // Both the scope and the id are wrong here, and the scope is what gets reported. The next
    // line, with a valid scope, reports the id.
    EXPECT_EQ(AudioUnitGetParameter(u, 48, kAudioUnitScope_Output, 0, &v), kAudioUnitErr_InvalidScope);
    EXPECT_EQ(AudioUnitGetParameter(u, 48, 0, 0, &v), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(AudioUnitGetParameter(u, 0, 0, 0, nullptr), paramErr);
    // Values that do not fit are adjusted, not refused. Parameter 39 turns 0.5 into 1 and -0.5
    // into 0, -99 is lifted to the minimum of -30, a NaN becomes 1 for parameter 47, and the meter
    // 33 accepts a write.
    const struct {
        unsigned id;
        float in, stored;
    } writes[] = {
        {39, 0.5f, 1.0f}, {39, -0.5f, 0.0f}, {47, NAN, 1.0f}, {33, 5.0f, 5.0f}, {1, -99.0f, -30.0f}};
    for (auto& w : writes) {
        ASSERT_EQ(AudioUnitSetParameter(u, w.id, 0, 0, w.in, 0), noErr);
        EXPECT_EQ(u.param(w.id), w.stored) << w.id;
    }
    PropCounter pc;
    pc.listen(u, kAudioUnitProperty_Latency);
    AudioUnitSetParameter(u, 31, 0, 0, 1.0f, 0);
    // The write of 1 just brings parameter 31 to a known value and may or may not have notified,
    // so the count starts after it.
    pc.calls.clear();
    AudioUnitSetParameter(u, 31, 0, 0, 2.0f, 0);
    EXPECT_EQ(pc.calls[kAudioUnitProperty_Latency], 1);
    AudioUnitSetParameter(u, 31, 0, 0, 2.0f, 0);
    AudioUnitSetParameter(u, 30, 0, 0, -2.0f, 0);
    // Still 1: writing the same value again and changing parameter 30 leave the latency as it is.
    EXPECT_EQ(pc.calls[kAudioUnitProperty_Latency], 1);
    AudioUnitParameterEvent ev[2]{};
    ev[0].scope = 0;
    ev[0].parameter = 44;
    ev[0].eventType = kParameterEvent_Ramped;
    // Start offset, length in frames, start value and end value. The second event is a copy of
    // this one with a scope that is not allowed, so the call fails halfway through the list.
    ev[0].eventValues.ramp = {0, 4800, -10.0f, -3.0f};
    ev[1] = ev[0];
    ev[1].scope = 1;
    ev[1].parameter = 2;
    EXPECT_EQ(AudioUnitScheduleParameters(u, ev, 2), kAudioUnitErr_InvalidScope);
    EXPECT_EQ(u.param(44), -3.0f); // the ramp jumps to its end; the first event stays applied
    ev[0].eventType = kParameterEvent_Immediate;
    ev[0].parameter = 47;
    ev[0].eventValues.immediate = {0, 0.0f};
    ev[1].scope = 0;
    ev[1].parameter = 48;
    pc.calls.clear();
    EXPECT_EQ(AudioUnitScheduleParameters(u, ev, 2), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(u.param(47), 0.0f);
    // The list stops at the bad event, but the change made before it still has to be announced, or
    // hosts would keep a stale latency.
    EXPECT_EQ(pc.calls[kAudioUnitProperty_Latency], 1);
}

TEST_F(AuUnit, ClassInfoThroughBinaryPlistIntoNewInstance) {
    Unit a;
    uint32_t seed = 99;
    for (unsigned id = 0; id < ZBP_COUNT; ++id) {
        // A fixed pseudo-random sequence with wrapping 32-bit arithmetic, the same on every run.
        // The top 24 bits divided by 2^24 give a fraction from 0 up to just under 1, and a float
        // holds 24 bits exactly.
        seed = seed * 1664525u + 1013904223u;
        const ZbcParamSpec& p = kParams[id];
        AudioUnitSetParameter(a, id, 0, 0, p.min + (p.max - p.min) * float(seed >> 8) / float(1 << 24), 0);
    }
    AUPreset name{-1, str("Mein Set \xE2\x80\x93 R\xC3\xB6hre")};
    AudioUnitSetProperty(a, kAudioUnitProperty_PresentPreset, 0, 0, &name, sizeof name);
    CFPropertyListRef info = nullptr;
    UInt32 size = 8;
    ASSERT_EQ(AudioUnitGetProperty(a, kAudioUnitProperty_ClassInfo, 0, 0, &info, &size), noErr);
    // Goes through the bytes of a binary property list instead of handing the dictionary over
    // directly, so anything in the class info that such a list cannot hold would show.
    CFDataRef bytes = CFPropertyListCreateData(nullptr, info, kCFPropertyListBinaryFormat_v1_0, 0, nullptr);
    CFRelease(info);
    CFPropertyListRef back = CFPropertyListCreateWithData(nullptr, bytes, 0, nullptr, nullptr);
    CFRelease(bytes);
    ASSERT_NE(back, nullptr);

    Unit b;
    PropCounter pc;
    pc.listen(b, kAudioUnitProperty_PresentPreset);
    pc.listen(b, kAudioUnitProperty_Latency);
    struct ParamCount {
        int calls = 0;
        static void proc(void* ud, void*, const AudioUnitParameter*, AudioUnitParameterValue) {
            ++static_cast<ParamCount*>(ud)->calls;
        }
    } paramCalls;
    AUParameterListenerRef listener = nullptr;
    ASSERT_EQ(AUListenerCreate(ParamCount::proc, &paramCalls, nullptr, nullptr, 0, &listener), noErr);
    // Listens to parameter 0 alone. No run loop is run before the count is checked, so the call
    // has to arrive while the class info is being set.
    AudioUnitParameter p0{b.u, 0, 0, 0};
    AUListenerAddParameter(listener, nullptr, &p0);
    ASSERT_EQ(AudioUnitSetProperty(b, kAudioUnitProperty_ClassInfo, 0, 0, &back, 8), noErr);
    CFRelease(back);
    for (unsigned id = 0; id < ZBP_COUNT; ++id) {
        if (isMeterParam(id)) continue;
        const float x = a.param(id), y = b.param(id);
        // Compares the bits and not the values: == would take 0 and -0 as equal. Meters are left
        // out because they are not part of the restored settings.
        EXPECT_EQ(std::memcmp(&x, &y, 4), 0) << "id " << id;
    }
    AUPreset got{};
    size = sizeof got;
    AudioUnitGetProperty(b, kAudioUnitProperty_PresentPreset, 0, 0, &got, &size);
    EXPECT_TRUE(CFEqual(got.presetName, name.presetName));
    EXPECT_EQ(got.presetNumber, -1);
    CFRelease(got.presetName);
    EXPECT_EQ(paramCalls.calls, 1);
    EXPECT_EQ(pc.calls[kAudioUnitProperty_PresentPreset], 1);
    // One call for the whole restore, although many parameters change at once, the ones that
    // affect the latency among them.
    EXPECT_EQ(pc.calls[kAudioUnitProperty_Latency], 1);
    AUListenerDispose(listener);
    CFRelease(name.presetName);
}

namespace {
// Builds a class info by hand and returns it with a reference the caller releases. values is the
// number of floats, all equal to fill; -1 leaves the data entry out altogether. subtype is any
// object, so that a wrong type can be passed.
CFMutableDictionaryRef classInfoDict(CFTypeRef subtype, long values, float fill) {
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    SInt32 man = SInt32(kVMkq);
    CFNumberRef m = CFNumberCreate(nullptr, kCFNumberSInt32Type, &man);
    CFDictionarySetValue(d, CFSTR("manufacturer"), m);
    // The dictionary has retained the number, so the local reference goes. The same holds for data
    // below.
    CFRelease(m);
    CFDictionarySetValue(d, CFSTR("subtype"), subtype);
    if (values >= 0) {
        std::vector<float> v(size_t(values), fill);
        CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(v.data()), values * 4);
        CFDictionarySetValue(d, CFSTR("data"), data);
        CFRelease(data);
    }
    return d;
}
} // namespace

TEST_F(AuUnit, ClassInfoRefusedOrMigrated) {
    SInt32 ours = SInt32(kZbRl), v3 = 0x5A625633; // 'ZbV3'
    CFNumberRef good = CFNumberCreate(nullptr, kCFNumberSInt32Type, &ours);
    CFNumberRef wrong = CFNumberCreate(nullptr, kCFNumberSInt32Type, &v3);
    // The right code as text instead of a number. It must be refused as well, so the type of the
    // entry counts and not just what it says.
    CFStringRef asText = CFSTR("ZbRl");
    Unit u;
    PropCounter pc;
    pc.listen(u, kAudioUnitProperty_PresentPreset);
    // The refused dictionaries carry 48 values of 2.0. Comparing with this copy shows that the
    // checks come before the first value is applied.
    float before[ZBP_COUNT];
    for (unsigned i = 0; i < ZBP_COUNT; ++i)
        before[i] = u.param(i);
    for (CFTypeRef sub : {CFTypeRef(wrong), CFTypeRef(asText)}) {
        CFMutableDictionaryRef d = classInfoDict(sub, 48, 2.0f);
        EXPECT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_ClassInfo, 0, 0, &d, 8),
                  kAudioUnitErr_InvalidPropertyValue);
        CFRelease(d);
    }
    CFArrayRef notDict = CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks);
    EXPECT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_ClassInfo, 0, 0, &notDict, 8),
              kAudioUnitErr_InvalidPropertyValue);
    CFRelease(notDict);
    for (unsigned i = 0; i < ZBP_COUNT; ++i)
        EXPECT_EQ(u.param(i), before[i]);
    EXPECT_TRUE(pc.calls.empty());
    // 46 stored values: id 46 follows id 3, id 45 keeps its stored value.
    CFMutableDictionaryRef d46 = classInfoDict(good, 46, 3.0f);
    ASSERT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_ClassInfo, 0, 0, &d46, 8), noErr);
    CFRelease(d46);
    EXPECT_EQ(u.param(3), 3.0f);
    EXPECT_EQ(u.param(45), 3.0f);
    EXPECT_EQ(u.param(46), 3.0f);
    // Without data only the name changes (and the notifications come).
    CFMutableDictionaryRef named = classInfoDict(good, -1, 0);
    CFDictionarySetValue(named, CFSTR("name"), CFSTR("Nur Schutz"));
    ASSERT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_ClassInfo, 0, 0, &named, 8), noErr);
    CFRelease(named);
    EXPECT_EQ(u.param(45), 3.0f);
    // One for the dictionary with 46 values and one for the dictionary with just a name. The three
    // refused attempts before them added none.
    EXPECT_EQ(pc.calls[kAudioUnitProperty_PresentPreset], 2);
    CFRelease(good);
    CFRelease(wrong);
}

namespace {
// A null value removes the key. The synchronize call writes the change out, so a unit opened next
// and a reader of the file both see it.
void storeLastState(CFTypeRef value) {
    CFPreferencesSetAppValue(CFSTR("lastState"), value, CFSTR(ZB_DOMAIN));
    CFPreferencesAppSynchronize(CFSTR(ZB_DOMAIN));
}
void storeFloats(long count, float fill) {
    std::vector<float> v(size_t(count), fill);
    v[33 < count ? 33 : 0] = 7.0f; // a meter value, to be ignored
    // Id 3 differs from the filling, so a value derived from it can be told from one that was
    // stored.
    if (count > 3) v[3] = 6.0f;
    CFDataRef d = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(v.data()), count * 4);
    storeLastState(d);
    CFRelease(d);
}
std::string prefsFile() {
    return gHome + "/Library/Preferences/" ZB_DOMAIN ".plist";
}
} // namespace

TEST_F(AuUnit, LastStateRestoredSavedAndMigrated) {
    storeLastState(nullptr);
    {
        Unit u; // ZBRILLO_NO_STATE: the table defaults
        EXPECT_EQ(u.param(4), 0.0f);
        UInt32 dirty = 2;
        // 2 marks the state for saving at close, which follows at the end of this block. With
        // ZBRILLO_NO_STATE set, the close must still leave nothing behind.
        AudioUnitSetProperty(u, kZBProperty_SaveState, 0, 0, &dirty, 4);
    }
    EXPECT_FALSE(fileExists(prefsFile()) && CFPreferencesCopyAppValue(CFSTR("lastState"), CFSTR(ZB_DOMAIN)));
    unsetenv("ZBRILLO_NO_STATE");
    {
        Unit u; // nothing stored: "Quorvane Basic"
        EXPECT_EQ(u.param(4), 1.0f);
        EXPECT_EQ(u.param(1), -13.5f);
    }
    // The count tells how old the data is. With 45 values ids 45 and 46 both come from id 3: 6.0
    // gives 3.0, its half, and 6.0. With 46 values id 45 is read as stored and 46 still follows id
    // 3. With 48 both are read.
    const struct {
        long count;
        float id45, id46;
    } cases[] = {{45, 3.0f, 6.0f}, {46, 1.5f, 6.0f}, {48, 1.5f, 1.5f}};
    for (auto& c : cases) {
        storeFloats(c.count, 1.5f);
        Unit u;
        EXPECT_EQ(u.param(3), 6.0f) << c.count;
        EXPECT_EQ(u.param(45), c.id45) << c.count;
        EXPECT_EQ(u.param(46), c.id46) << c.count;
        EXPECT_EQ(u.param(33), 0.0f) << "stored meters are ignored";
    }
    storeLastState(CFSTR("not data"));
    {
        Unit u;
        // A stored object of the wrong type is not the same as nothing stored: the unit falls back
        // to the table defaults, -16 for parameter 1, and not to the -13.5 seen above.
        EXPECT_EQ(u.param(4), 0.0f);
        EXPECT_EQ(u.param(1), -16.0f);
    }
    // SaveState 2 marks the state, Close saves it; 1 saves at once; reading gives 0.
    storeLastState(nullptr);
    {
        Unit u;
        AudioUnitSetParameter(u, 44, 0, 0, -6.5f, 0);
        UInt32 v = 2, size = 4;
        ASSERT_EQ(AudioUnitSetProperty(u, kZBProperty_SaveState, 0, 0, &v, 4), noErr);
        // Still nothing stored while the unit is open: 2 just marks.
        EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("lastState"), CFSTR(ZB_DOMAIN)), nullptr);
        v = 9;
        ASSERT_EQ(AudioUnitGetProperty(u, kZBProperty_SaveState, 0, 0, &v, &size), noErr);
        EXPECT_EQ(v, 0u);
    }
    std::string out;
    // Reads the file by its path and not through CFPreferences, whose cache could answer with a
    // value that was never written to disk.
    ASSERT_EQ(run(plistRef() + " get '" + prefsFile() + "' lastState", &out), 0);
    std::vector<uint8_t> bytes = fromHex(out);
    // 48 parameters of 4 bytes. Parameter 44 starts at byte 176, and memcpy reads it without
    // asking for an aligned address.
    ASSERT_EQ(bytes.size(), 192u);
    float id44;
    std::memcpy(&id44, &bytes[44 * 4], 4);
    EXPECT_EQ(id44, -6.5f);
    {
        Unit u;
        EXPECT_EQ(u.param(44), -6.5f);
        AudioUnitSetParameter(u, 44, 0, 0, -2.0f, 0);
        UInt32 v = 1;
        ASSERT_EQ(AudioUnitSetProperty(u, kZBProperty_SaveState, 0, 0, &v, 4), noErr);
        // The unit is still open here, so the new value can have reached the file just through the
        // write of 1 above and not through closing.
        ASSERT_EQ(run(plistRef() + " get '" + prefsFile() + "' lastState", &out), 0);
        bytes = fromHex(out);
        ASSERT_EQ(bytes.size(), 192u);
        std::memcpy(&id44, &bytes[44 * 4], 4);
        EXPECT_EQ(id44, -2.0f);
    }
    // Back to what the other tests expect, and the key is removed so that no later unit starts
    // from this state.
    setenv("ZBRILLO_NO_STATE", "1", 1);
    storeLastState(nullptr);
}

// Stored data too short for one value, down to none at all, in the class info and in the last
// state: no value is read and the pointer of empty data is never touched (UBSan reports a null
// source otherwise), then the migration runs as for any count below 46.
TEST_F(AuUnit, ClassInfoAndLastStateWithoutAWholeValue) {
    SInt32 ours = SInt32(kZbRl);
    CFNumberRef good = CFNumberCreate(nullptr, kCFNumberSInt32Type, &ours);
    const UInt8 bytes[3] = {0x00, 0x00, 0x80};
    for (CFIndex len : {CFIndex(0), CFIndex(3)}) {
        SCOPED_TRACE(testing::Message() << len << " bytes");
        CFDataRef data = CFDataCreate(nullptr, len ? bytes : nullptr, len);
        {
            Unit u;
            // Parameters 45 and 46 get values the migration must replace, and parameter 3 is its
            // source. The others have to come through unchanged.
            const struct {
                unsigned id;
                float v;
            } set[] = {{3, 7.0f}, {44, -6.5f}, {45, 9.0f}, {46, 15.0f}, {12, 40.0f}};
            for (auto& p : set)
                AudioUnitSetParameter(u, p.id, 0, 0, p.v, 0);
            float want[ZBP_COUNT];
            for (unsigned id = 0; id < ZBP_COUNT; ++id)
                want[id] = u.param(id);
            // The expected values come from the same migration function the unit relies on. The
            // two literal checks that follow, 7.0 giving 3.5 and 7.0, keep the test from merely
            // comparing that function with itself.
            migrateRider(want, 0);
            EXPECT_EQ(want[45], 3.5f);
            EXPECT_EQ(want[46], 7.0f);
            CFMutableDictionaryRef d = classInfoDict(good, -1, 0);
            CFDictionarySetValue(d, CFSTR("data"), data);
            ASSERT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_ClassInfo, 0, 0, &d, 8), noErr);
            CFRelease(d);
            for (unsigned id = 0; id < ZBP_COUNT; ++id)
                if (!isMeterParam(id)) EXPECT_EQ(u.param(id), want[id]) << "id " << id;
        }
        storeLastState(data);
        CFRelease(data);
        unsetenv("ZBRILLO_NO_STATE");
        {
            Unit u; // the table defaults, not "Quorvane Basic"
            for (unsigned id = 0; id < ZBP_COUNT; ++id)
                if (!isMeterParam(id)) EXPECT_EQ(u.param(id), kParams[id].def) << "id " << id;
        }
        // Set again for the next pass, whose first unit must start without the stored state.
        setenv("ZBRILLO_NO_STATE", "1", 1);
    }
    storeLastState(nullptr);
    CFRelease(good);
}

TEST_F(AuUnit, LifecycleAndDispatch) {
    Unit u;
    // The two lists together say which selectors have a method. Those without one must give null,
    // so that the caller can report them as not implemented.
    for (SInt16 sel : {0, 8, 12, 13, 19, 20, 21, 100})
        EXPECT_EQ(AudioUnitStandInLookup(u, sel, nullptr), nullptr) << sel;
    for (SInt16 sel : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 14, 15, 16, 17, 18})
        EXPECT_NE(AudioUnitStandInLookup(u, sel, nullptr), nullptr) << sel;
    AudioStreamBasicDescription mono = pcmFormat(44100, 1);
    // Changes the input alone, so input and output no longer have the same number of channels. The
    // mismatch is accepted here and refused by Initialize; setFormats then sets both sides.
    ASSERT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_StreamFormat, 1, 0, &mono, 40), noErr);
    EXPECT_EQ(AudioUnitInitialize(u), kAudioUnitErr_FormatNotSupported);
    ASSERT_EQ(setFormats(u, 44100, 2), noErr);
    // Static, so that the lambda can use it without a capture and still convert to the plain
    // function pointer that gZbAuCalloc takes.
    static int allocs = 0;
    auto counting = [](size_t n, size_t s) -> void* {
        ++allocs;
        return std::calloc(n, s);
    };
    gZbAuCalloc = counting;
    allocs = 0;
    ASSERT_EQ(AudioUnitInitialize(u), noErr);
    EXPECT_GT(allocs, 0);
    allocs = 0;
    EXPECT_EQ(AudioUnitInitialize(u), noErr);
    EXPECT_EQ(allocs, 0) << "a second Initialize reallocates nothing";
    gZbAuCalloc = [](size_t n, size_t s) { return std::calloc(n, s); };
    Provider prov;
    setCallback(u, &prov);
    OutList out(2, 64);
    AudioTimeStamp ts = stamp(0);
    EXPECT_EQ(AudioUnitRender(u, nullptr, &ts, 1, 64, out.list), kAudioUnitErr_InvalidElement);
    EXPECT_EQ(AudioUnitRender(u, nullptr, &ts, 0, 64, out.list), noErr);
    EXPECT_EQ(AudioUnitUninitialize(u), noErr);
    EXPECT_EQ(AudioUnitRender(u, nullptr, &ts, 0, 64, out.list), kAudioUnitErr_Uninitialized);
    // Reset is accepted although the unit is not initialized at this point.
    EXPECT_EQ(AudioUnitReset(u, 0, 0), noErr);
    // Parameters and formats survive Uninitialize and Initialize.
    AudioUnitSetParameter(u, 44, 0, 0, -4.0f, 0);
    ASSERT_EQ(AudioUnitInitialize(u), noErr);
    EXPECT_EQ(u.param(44), -4.0f);
    EXPECT_EQ(AudioUnitRender(u, nullptr, &ts, 0, 64, out.list), noErr);
}

TEST_F(AuUnit, ListenerAndNotificationLists) {
    Unit u;
    PropCounter a, b;
    EXPECT_EQ(AudioUnitAddPropertyListener(u, 21, nullptr, &a), paramErr);
    // Fills the list to its limit of 64, odd turns with a and even turns with b, 32 each. The same
    // pair may be entered repeatedly, and each entry gets its own call.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(AudioUnitAddPropertyListener(u, 21, PropCounter::proc, i % 2 ? &a : &b), noErr) << i;
    EXPECT_EQ(AudioUnitAddPropertyListener(u, 21, PropCounter::proc, &a), memFullErr);
    UInt32 on = 1;
    AudioUnitSetProperty(u, kAudioUnitProperty_BypassEffect, 0, 0, &on, 4);
    EXPECT_EQ(a.calls[21], 32);
    EXPECT_EQ(b.calls[21], 32);
    // With user data only the matching entries go; without, every entry of that procedure.
    EXPECT_EQ(AudioUnitRemovePropertyListenerWithUserData(u, 21, PropCounter::proc, &a), noErr);
    a.calls.clear();
    b.calls.clear();
    AudioUnitSetProperty(u, kAudioUnitProperty_BypassEffect, 0, 0, &on, 4);
    EXPECT_EQ(a.calls[21], 0);
    EXPECT_EQ(b.calls[21], 32);
    // Nothing matches any more, and the removal still reports success. A caller may therefore
    // remove twice.
    EXPECT_EQ(AudioUnitRemovePropertyListenerWithUserData(u, 21, PropCounter::proc, &a), noErr);
    AudioUnitAddPropertyListener(u, 21, PropCounter::proc, &a);
    EXPECT_EQ(AudioUnitRemovePropertyListener(u, 21, PropCounter::proc), noErr);
    a.calls.clear();
    b.calls.clear();
    AudioUnitSetProperty(u, kAudioUnitProperty_BypassEffect, 0, 0, &on, 4);
    EXPECT_TRUE(a.calls.empty() && b.calls.empty());

    struct Notes {
        std::vector<UInt32> flags;
        static OSStatus proc(void* ref, AudioUnitRenderActionFlags* f, const AudioTimeStamp*, UInt32, UInt32,
                             AudioBufferList*) {
            static_cast<Notes*>(ref)->flags.push_back(*f);
            return noErr;
        }
    } notes[17];
    EXPECT_EQ(AudioUnitAddRenderNotify(u, nullptr, &notes[0]), paramErr);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(AudioUnitAddRenderNotify(u, Notes::proc, &notes[i]), noErr);
    EXPECT_EQ(AudioUnitAddRenderNotify(u, Notes::proc, &notes[16]), memFullErr);
    // Calls come in the order of addition; a removal in the middle keeps the others' order.
    {
        static std::vector<int> order;
        struct Ordered {
            static void proc(void* ref, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
                // The reference is just a small number in the place of a pointer; it is never
                // followed.
                order.push_back(int(reinterpret_cast<intptr_t>(ref)));
            }
        };
        const AudioUnitPropertyID lat = kAudioUnitProperty_Latency;
        for (intptr_t k = 1; k <= 4; ++k)
            ASSERT_EQ(AudioUnitAddPropertyListener(u, lat, Ordered::proc, reinterpret_cast<void*>(k)), noErr);
        ASSERT_EQ(
            AudioUnitRemovePropertyListenerWithUserData(u, lat, Ordered::proc, reinterpret_cast<void*>(2)),
            noErr);
        // Entry 2 goes to the end and not back into its old place, hence 1, 3, 4, 2 below.
        ASSERT_EQ(AudioUnitAddPropertyListener(u, lat, Ordered::proc, reinterpret_cast<void*>(2)), noErr);
        AudioUnitSetParameter(u, 47, 0, 0, 0.0f, 0);
        EXPECT_EQ(order, (std::vector<int>{1, 3, 4, 2}));
        AudioUnitRemovePropertyListener(u, lat, Ordered::proc);
    }
    for (int i = 1; i < 16; ++i)
        ASSERT_EQ(AudioUnitRemoveRenderNotify(u, Notes::proc, &notes[i]), noErr);
    // Neither callback nor connection: -10876, pre-render once, post-render with the error flag.
    ASSERT_EQ(AudioUnitInitialize(u), noErr);
    OutList out(2, 32);
    AudioTimeStamp ts = stamp(0);
    // A bit the host has set. It must reach both notifications next to the unit's own bits, 0x14
    // before and 0x118 after, and the host's word must come back without those bits.
    AudioUnitRenderActionFlags hostFlags = 0x10;
    EXPECT_EQ(AudioUnitRender(u, &hostFlags, &ts, 0, 32, out.list), kAudioUnitErr_NoConnection);
    ASSERT_EQ(notes[0].flags.size(), 2u);
    EXPECT_EQ(notes[0].flags[0], 0x10u | 4u);
    EXPECT_EQ(notes[0].flags[1], 0x10u | 8u | 0x100u);
    EXPECT_EQ(hostFlags, 0x10u);
    EXPECT_EQ(out.data[0][0], -7.0f) << "outputs untouched";
}

// The bypass property switched on a running tone: both ways without a click (the largest second
// difference near the switch at most twice the steady state's), and the latency the unit reports
// stays the same bypassed and not.
TEST_F(AuUnit, BypassPropertyIsClickFreeAndKeepsTheLatency) {
    // The phase comes from a running position, so the tone goes on smoothly from block to block. A
    // jump at a block border would look like the click this test searches for.
    struct Tone {
        long pos = 0;
        static OSStatus cb(void* ref, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                           UInt32 frames, AudioBufferList* io) {
            auto* t = static_cast<Tone*>(ref);
            const double amp = std::pow(10.0, -12.0 / 20.0);
            for (UInt32 c = 0; c < io->mNumberBuffers; ++c) {
                float* d = static_cast<float*>(io->mBuffers[c].mData);
                for (UInt32 k = 0; k < frames; ++k)
                    d[k] = float(amp * std::sin(2.0 * M_PI * 997.0 * double(t->pos + long(k)) / 48000.0));
            }
            t->pos += frames;
            return noErr;
        }
    };
    Unit u;
    Tone tone;
    ASSERT_EQ(setFormats(u, 48000, 2), noErr);
    AURenderCallbackStruct cb{Tone::cb, &tone};
    ASSERT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb,
                                   sizeof cb),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(u), noErr);
    auto latency = [&] {
        Float64 secs = -1;
        UInt32 size = sizeof secs;
        AudioUnitGetProperty(u, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &secs, &size);
        return secs;
    };
    const Float64 lat = latency();
    EXPECT_EQ(std::lround(lat * 48000.0), 53);
    const UInt32 block = 256;
    // Multiples of the block size, so a switch falls between two renders. On at sample 38400, off
    // at 76800, end at 107520: 0.8, 1.6 and 2.24 seconds at 48 kHz.
    const int on = 150 * int(block), off = 300 * int(block), frames = 420 * int(block);
    std::vector<float> y[2];
    for (int i = 0; i < frames; i += int(block)) {
        UInt32 flag = i == on ? 1 : 0;
        if (i == on || i == off)
            ASSERT_EQ(
                AudioUnitSetProperty(u, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &flag, 4),
                noErr);
        if (i == on) EXPECT_EQ(latency(), lat) << "bypassed";
        OutList out(2, block);
        AudioTimeStamp ts = stamp(double(i));
        ASSERT_EQ(AudioUnitRender(u, nullptr, &ts, 0, block, out.list), noErr);
        for (int c = 0; c < 2; ++c)
            y[c].insert(y[c].end(), out.ch(UInt32(c)), out.ch(UInt32(c)) + block);
    }
    EXPECT_EQ(latency(), lat);
    for (int c = 0; c < 2; ++c) {
        EXPECT_LE(clickRatio(y[c], on, 48000.0), 2.0) << "bypass on, channel " << c;
        EXPECT_LE(clickRatio(y[c], off, 48000.0), 2.0) << "bypass off, channel " << c;
    }
    // Settled in bypass, the output is the tone delayed by the reported latency.
    const int k = on + 4800;
    const double amp = std::pow(10.0, -12.0 / 20.0);
    // The sample at k has to be the input from 53 samples earlier, the same 53 that the latency
    // property gave above.
    EXPECT_NEAR(y[0][size_t(k)], amp * std::sin(2.0 * M_PI * 997.0 * (k - 53) / 48000.0), 1e-6);
    AudioUnitUninitialize(u);
}

TEST_F(AuUnit, RenderEdgeCases) {
    Unit u;
    Provider prov;
    ASSERT_EQ(setCallback(u, &prov), noErr);
    ASSERT_EQ(AudioUnitInitialize(u), noErr);
    AudioTimeStamp ts = stamp(0);
    OutList big(2, 4097);
    EXPECT_EQ(AudioUnitRender(u, nullptr, &ts, 0, 4097, big.list), kAudioUnitErr_TooManyFramesToProcess);
    OutList out(2, 64);
    EXPECT_EQ(AudioUnitRender(u, nullptr, nullptr, 0, 64, out.list), paramErr);
    EXPECT_EQ(AudioUnitRender(u, nullptr, &ts, 0, 64, nullptr), paramErr);
    AudioUnitUninitialize(u);
    ASSERT_EQ(setFormats(u, 44100, 1), noErr);
    ASSERT_EQ(AudioUnitInitialize(u), noErr);
    EXPECT_EQ(AudioUnitRender(u, nullptr, &ts, 0, 64, out.list), paramErr) << "two buffers for a mono unit";
    // The counter covers all the refused renders since the start of the test, the stereo ones
    // included.
    EXPECT_EQ(prov.calls, 0) << "every check before any call";
    // Null host pointers receive the unit's scratch, holding the processed audio.
    Reference ref(u, 44100, 1, 4096);
    OutList nul(1, 64, true);
    ASSERT_EQ(AudioUnitRender(u, nullptr, &ts, 0, 64, nul.list), noErr);
    std::vector<float> want[2];
    ref.next(64, want);
    ASSERT_NE(nul.ch(0), nullptr);
    EXPECT_EQ(std::memcmp(nul.ch(0), want[0].data(), 64 * 4), 0);
    // A provider that writes straight into the host's output buffers: no extra copy, same result.
    struct Direct {
        AudioBufferList* host;
        long pos = 0;
        static OSStatus cb(void* ref, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                           UInt32 frames, AudioBufferList* io) {
            auto* d = static_cast<Direct*>(ref);
            float* dst = static_cast<float*>(d->host->mBuffers[0].mData);
            for (UInt32 k = 0; k < frames; ++k)
                dst[k] = signalAt(0, d->pos + long(k), 44100);
            d->pos += frames;
            // Points the unit's input list at the host's output buffer, so that input and output
            // are the same memory and the unit has to process in place.
            io->mBuffers[0].mData = dst;
            return noErr;
        }
    };
    OutList direct(1, 64);
    // Starts at sample 64 because the render above already used the first 64 from prov. The
    // reference stands at the same place, so the two stay in step.
    Direct dp{direct.list, 64};
    AURenderCallbackStruct cb{Direct::cb, &dp};
    ASSERT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_SetRenderCallback, 1, 0, &cb, sizeof cb), noErr);
    ASSERT_EQ(AudioUnitRender(u, nullptr, &ts, 0, 64, direct.list), noErr);
    ref.next(64, want);
    EXPECT_EQ(direct.ch(0), direct.data[0].data());
    EXPECT_EQ(std::memcmp(direct.ch(0), want[0].data(), 64 * 4), 0);
}

namespace {
// A source unit that counts its renders (for connections).
struct CountingSource {
    // Has to stay the first member. The factory gives out the address of this field, and render
    // casts the same pointer back to the whole struct.
    AudioComponentPlugInInterface iface;
    int renders = 0;
    static OSStatus render(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                           UInt32 frames, AudioBufferList* io) {
        auto* s = static_cast<CountingSource*>(self);
        ++s->renders;
        for (UInt32 c = 0; c < io->mNumberBuffers; ++c)
            std::memset(io->mBuffers[c].mData, 0, frames * 4);
        return noErr;
    }
    static AudioComponentMethod lookup(SInt16 sel) {
        // Rendering is the one selector it answers; that is all a pull through a connection needs
        // here.
        return sel == kAudioUnitRenderSelect ? reinterpret_cast<AudioComponentMethod>(render) : nullptr;
    }
    static OSStatus open(void*, AudioComponentInstance) { return noErr; }
    static OSStatus close(void*) { return noErr; }
};
// One static object serves every instance, so close has nothing to free and the render count is
// shared.
CountingSource gSource;
AudioComponentPlugInInterface* sourceFactory(const AudioComponentDescription*) {
    gSource.iface = {CountingSource::open, CountingSource::close, CountingSource::lookup, nullptr};
    return &gSource.iface;
}
} // namespace

TEST_F(AuUnit, CallbackAndConnectionReplaceEachOther) {
    AudioComponentDescription d{0x6175676E, 0x5A624353, kVMkq, 0, 0};
    AudioComponent sc = AudioComponentRegister(&d, CFSTR("counting source"), 1, sourceFactory);
    AudioUnit src = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(sc, &src), noErr);
    Unit u;
    Provider prov;
    ASSERT_EQ(AudioUnitInitialize(u), noErr);
    AudioUnitConnection conn{src, 0, 0};
    AudioTimeStamp ts = stamp(0);
    OutList out(2, 16);
    auto renderOnce = [&] { return AudioUnitRender(u, nullptr, &ts, 0, 16, out.list); };
    ASSERT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_MakeConnection, 1, 0, &conn, sizeof conn), noErr);
    ASSERT_EQ(renderOnce(), noErr);
    ASSERT_EQ(setCallback(u, &prov), noErr);
    ASSERT_EQ(renderOnce(), noErr);
    // The source still stands at one render after the second pull, so setting the callback has
    // switched the connection off.
    EXPECT_EQ(gSource.renders, 1);
    EXPECT_EQ(prov.calls, 1);
    ASSERT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_MakeConnection, 1, 0, &conn, sizeof conn), noErr);
    ASSERT_EQ(renderOnce(), noErr);
    EXPECT_EQ(gSource.renders, 2);
    EXPECT_EQ(prov.calls, 1);
    // A connection without a source unit switches the connection off and leaves nothing to pull.
    AudioUnitConnection none{nullptr, 0, 0};
    ASSERT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_MakeConnection, 1, 0, &none, sizeof none), noErr);
    // The callback replaced earlier does not come back into use when the connection goes; the unit
    // has no input until one is set again.
    EXPECT_EQ(renderOnce(), kAudioUnitErr_NoConnection);
    // Disposed after the connection was taken away, so the unit holds no link to a source that is
    // gone.
    AudioComponentInstanceDispose(src);
}

TEST_F(AuUnit, ParameterSetTellsTheOtherListeners) {
    Unit u;
    struct Seen {
        int calls = 0;
        float value = 0;
        static void proc(void* ud, void*, const AudioUnitParameter*, AudioUnitParameterValue v) {
            auto* s = static_cast<Seen*>(ud);
            ++s->calls;
            s->value = v;
        }
    } editor, host;
    AUParameterListenerRef le = nullptr, lh = nullptr;
    ASSERT_EQ(AUListenerCreate(Seen::proc, &editor, nullptr, nullptr, 0, &le), noErr);
    ASSERT_EQ(AUListenerCreate(Seen::proc, &host, nullptr, nullptr, 0, &lh), noErr);
    AudioUnitParameter p{u.u, 44, 0, 0};
    // Just its address matters: it identifies the sender. AUParameterSet is given the same
    // listener and object as the registration, and that pair is what gets left out of the
    // notification.
    int editorObject = 0;
    AUListenerAddParameter(le, &editorObject, &p);
    AUListenerAddParameter(lh, nullptr, &p);
    ASSERT_EQ(AUParameterSet(le, &editorObject, &p, -5.5f, 0), noErr);
    EXPECT_EQ(u.param(44), -5.5f);
    EXPECT_EQ(editor.calls, 0) << "the sender is not told of its own change";
    EXPECT_EQ(host.calls, 1);
    EXPECT_EQ(host.value, -5.5f);
    AudioUnitParameter bad{u.u, 48, 0, 0};
    EXPECT_EQ(AUParameterSet(le, &editorObject, &bad, 1.0f, 0), kAudioUnitErr_InvalidParameter);
    // A set the unit refuses is not announced, so the host never hears of a value that was not
    // stored.
    EXPECT_EQ(host.calls, 1);
    AUListenerDispose(le);
    AUListenerDispose(lh);
}
