// A native host loads build/mac/ZBVELMORA.component the way macOS hosts do: from the user's
// Components folder, through the registry, the bundle's Info.plist and its factory.
#include <dlfcn.h>

#include "au_test_util.h"

using namespace zbtest;

namespace {

// Set once in HostEnv::SetUp before the first test runs. The tests build their expected bundle
// paths from it, and TearDown deletes the whole tree.
std::string gHome;

// A source unit for connections: renders the test signal into the buffers it is given.
double gSourceRate = 44100.0;

// The host sees only a pointer to iface, and the static methods cast that same pointer back to
// SourceUnit. This works only while iface stays the first member, at the address of the object
// itself.
struct SourceUnit {
    AudioComponentPlugInInterface iface;
    // Copied when the instance is created, so gSourceRate must be set before
    // AudioComponentInstanceNew. A later change does not reach a unit that already exists.
    double rate = gSourceRate;
    long pos = 0;
    static OSStatus render(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 bus,
                           UInt32 frames, AudioBufferList* io) {
        auto* s = static_cast<SourceUnit*>(self);
        if (bus != 3) return kAudioUnitErr_InvalidElement; // the connection names output 3
        for (UInt32 c = 0; c < io->mNumberBuffers; ++c)
            for (UInt32 k = 0; k < frames; ++k)
                static_cast<float*>(io->mBuffers[c].mData)[k] = signalAt(int(c), s->pos + long(k), s->rate);
        // The position counts the frames pulled so far and ignores the time stamp. Pulls of 1, 7
        // and 64 frames therefore start at 0, 1 and 8, and the signal runs on across block
        // borders.
        s->pos += frames;
        return noErr;
    }
    static AudioComponentMethod lookup(SInt16 sel) {
        // Render is the only selector answered; any other gets null.
        return sel == kAudioUnitRenderSelect ? reinterpret_cast<AudioComponentMethod>(render) : nullptr;
    }
    static OSStatus open(void*, AudioComponentInstance) { return noErr; }
    // Frees what factory allocated. The instance has no other owner, so it lives until the host
    // disposes of it.
    static OSStatus close(void* self) {
        delete static_cast<SourceUnit*>(self);
        return noErr;
    }
    static AudioComponentPlugInInterface* factory(const AudioComponentDescription*) {
        auto* s = new SourceUnit;
        s->iface = {open, close, lookup, nullptr};
        return &s->iface;
    }
};

// Builds a private home folder with four bundles: the good one, two broken ones and a renamed
// second product. Global environments are set up before any test, so HOME already points there
// when a test first asks for a component.
class HostEnv : public ::testing::Environment {
  public:
    void SetUp() override {
        gHome = makeTempDir("auhost");
        setenv("HOME", gHome.c_str(), 1);
        const std::string comps = gHome + "/Library/Audio/Plug-Ins/Components";
        mkdirs(comps);
        const std::string src = ZB_COMPONENT_DIR;
        ASSERT_EQ(run("cp -R '" + src + "' '" + comps + "/ZBVELMORA.component'"), 0);
        // Broken bundles that sort first: one without its binary, one whose factory is missing.
        mkdirs(comps + "/AAA_NoBinary.component/Contents");
        // The property list is copied unedited, so this bundle claims the same type, subtype and
        // identifier as the good one. Only the absent binary sets it apart.
        ASSERT_EQ(
            run("cp '" + src + "/Contents/Info.plist' '" + comps + "/AAA_NoBinary.component/Contents/'"), 0);
        // A second copy of the product under another subtype and identifier (as a second product
        // that carries the unit would be): both load into one process side by side.
        ASSERT_EQ(run("cp -R '" + src + "' '" + comps + "/ZBVELMORA2.component' && sed -i " +
                      "'s/ZbRl/ZbR2/; s/com.vmkq.zbvelmora/com.example.second/' '" + comps +
                      "/ZBVELMORA2.component/Contents/Info.plist'"),
                  0);
        // Only the factory name and the identifier in the property list change; the binary still
        // exports VelmoraFactory. The subtype stays ZbRl, so this bundle matches ours() and fails
        // only when its factory is looked up.
        ASSERT_EQ(run("cp -R '" + src + "' '" + comps + "/AAB_NoFactory.component' && sed -i " +
                      "'s/VelmoraFactory/MissingFactory/; s/com.vmkq.zbvelmora/com.example.broken/' '" +
                      comps + "/AAB_NoFactory.component/Contents/Info.plist'"),
                  0);
    }
    void TearDown() override { removeTree(gHome); }
};
::testing::Environment* const gEnv = ::testing::AddGlobalTestEnvironment(new HostEnv);

// The two zeros are the flags and their mask. With a zero mask the flags play no part in the
// search, so type, subtype and manufacturer decide alone.
AudioComponentDescription ours() {
    return AudioComponentDescription{kAufx, kZbRl, kVMkq, 0, 0};
}

// The first instance makes the registry skip the broken bundle; later tests find ours at once.
AudioUnit newUnit() {
    AudioComponentDescription d = ours();
    // A match that gives no instance is passed over and the search goes on behind it. Null comes
    // back when no match can be opened, so callers check for it; a unit that is returned is theirs
    // to dispose of.
    for (AudioComponent c = AudioComponentFindNext(nullptr, &d); c; c = AudioComponentFindNext(c, &d)) {
        AudioUnit u = nullptr;
        if (AudioComponentInstanceNew(c, &u) == noErr) return u;
    }
    return nullptr;
}

class AuHost : public CFLeakCheck {};

} // namespace

// Must be the first test in the process to create a unit. Once another has done so, the good
// bundle is already loaded and the broken one already skipped, and the checks on both would fail.
TEST_F(AuHost, FindsOurComponentAndSkipsBrokenBundles) {
    AudioComponentDescription any{0, 0, 0, 0, 0};
    AudioComponentDescription d = ours();
    // The bundle without a binary is never listed; the one without a factory fails at its first
    // instance and is skipped from then on.
    AudioComponent first = AudioComponentFindNext(nullptr, &d);
    ASSERT_NE(first, nullptr);
    // Binaries are loaded at the first instance, not when the registry reads the bundles.
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("com.vmkq.zbvelmora")), nullptr);
    // Counted before the failing instance, so that exactly one component, the one without its
    // factory, can be shown to disappear.
    UInt32 before = AudioComponentCount(&any);
    AudioUnit u = nullptr;
    OSStatus err = AudioComponentInstanceNew(first, &u);
    EXPECT_EQ(err, invalidComponentID) << "the bundle without its factory sorts first";
    if (err != noErr) {
        EXPECT_EQ(u, nullptr);
        EXPECT_EQ(AudioComponentCount(&any), before - 1);
        first = AudioComponentFindNext(nullptr, &d);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(AudioComponentInstanceNew(first, &u), noErr);
    }
    // No second match may be left: the copy named ZBVELMORA2 carries subtype ZbR2 and does not fit
    // the description.
    EXPECT_EQ(AudioComponentFindNext(first, &d), nullptr);
    CFStringRef name = nullptr;
    ASSERT_EQ(AudioComponentCopyName(first, &name), noErr);
    char s[64];
    CFStringGetCString(name, s, 64, kCFStringEncodingUTF8);
    EXPECT_STREQ(s, "Velmora: ZBVELMORA");
    // A name obtained through a Copy function belongs to the caller.
    CFRelease(name);
    AudioComponentDescription got{};
    AudioComponentGetDescription(first, &got);
    EXPECT_EQ(got.componentType, kAufx);
    EXPECT_EQ(got.componentSubType, kZbRl);
    EXPECT_EQ(got.componentManufacturer, kVMkq);
    // A zero description matches every component, ours among them.
    bool seen = false;
    for (AudioComponent c = AudioComponentFindNext(nullptr, &any); c; c = AudioComponentFindNext(c, &any))
        seen = seen || c == first;
    EXPECT_TRUE(seen);
    EXPECT_EQ(AudioComponentInstanceDispose(u), noErr);
}

// Its factory and the language functions every bundle of the product exports, nothing else.
TEST_F(AuHost, BundleExportsItsFactoryAndTheLanguageFunctionsOnly) {
    std::string out;
    ASSERT_EQ(run("nm -D --defined-only '" + gHome +
                      "/Library/Audio/Plug-Ins/Components/ZBVELMORA.component/Contents/MacOS/ZBVELMORA'",
                  &out),
              0);
    // T marks an exported function and D initialised data. The leading space and the newline pin
    // the whole name, so a longer symbol cannot pass. The mangled names read as zbLang() and
    // zbLangSet(int), the digits 6 and 9 being the lengths of the names.
    for (const char* name :
         {" T VelmoraFactory\n", " T _Z6zbLangv\n", " T _Z9zbLangSeti\n", " D kZBLangChanged\n"})
        EXPECT_NE(out.find(name), std::string::npos) << name << out;
    size_t lines = 0;
    for (char c : out)
        lines += c == '\n';
    // Together with the four names found above, four lines leave no room for a further export.
    EXPECT_EQ(lines, 4u) << out;
}

namespace {
// How the input arrives or what else differs: a callback into the host's buffers, a callback with
// the provider's own memory, a connected source unit, output buffers without host memory, or
// bypass switched on. All but kConnection use the callback.
enum Mode { kCallback, kProviderMemory, kConnection, kNullHostData, kBypass };
struct RenderCase {
    UInt32 channels;
    double rate;
    Mode mode;
};
} // namespace

// The unit's output equals the core driven directly, bit for bit, over blocks from 1 frame up to
// the maximum slice.
TEST_F(AuHost, RenderEqualsTheCoreBitForBit) {
    const RenderCase cases[] = {
        {2, 44100, kCallback},     {1, 44100, kCallback},   {2, 48000, kProviderMemory},
        {1, 48000, kConnection},   {2, 96000, kConnection}, {2, 44100, kNullHostData},
        {1, 96000, kNullHostData}, {2, 48000, kBypass},     {1, 44100, kBypass},
    };
    // One pass adds up to 4119 frames. The odd lengths make later blocks start at uneven offsets,
    // and 512 meets the slice limit exactly. Three passes carry the state of the unit over 12357
    // frames.
    const UInt32 blocks[] = {1, 7, 64, 511, 512, 100, 333, 2, 512, 256, 480, 17, 512, 512, 300};
    const UInt32 maxFrames = 512;
    for (const RenderCase& rc : cases) {
        SCOPED_TRACE(testing::Message() << rc.channels << " ch, " << rc.rate << " Hz, mode " << rc.mode);
        AudioUnit u = newUnit();
        ASSERT_NE(u, nullptr);
        ASSERT_EQ(setFormats(u, rc.rate, rc.channels), noErr);
        ASSERT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                       &maxFrames, 4),
                  noErr);
        Provider prov;
        prov.rate = rc.rate;
        prov.ownMemory = rc.mode == kProviderMemory;
        AudioComponentDescription srcDesc{0x6175676E, 0x5A625367, kVMkq, 0, 0}; // 'augn' 'ZbSg'
        // Static, so the source is registered once and both connection cases share the component.
        static AudioComponent srcComp =
            AudioComponentRegister(&srcDesc, CFSTR("source"), 1, SourceUnit::factory);
        AudioUnit src = nullptr;
        if (rc.mode == kConnection) {
            // Has to come before the instance, which copies the rate as it is built. Otherwise the
            // 96000 Hz case would get a source still running at 48000 Hz.
            gSourceRate = rc.rate;
            ASSERT_EQ(AudioComponentInstanceNew(srcComp, &src), noErr);
            // Output 3 of the source feeds input 0 of the effect. A unit that pulled bus 0 instead
            // of the number named here would get an error from SourceUnit::render.
            AudioUnitConnection conn{src, 3, 0};
            ASSERT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0,
                                           &conn, sizeof conn),
                      noErr);
        } else {
            ASSERT_EQ(setCallback(u, &prov), noErr);
        }
        if (rc.mode == kBypass) {
            UInt32 on = 1;
            ASSERT_EQ(
                AudioUnitSetProperty(u, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on, 4),
                noErr);
        }
        // Formats, slice limit, input and bypass are all in place before this call, since
        // initialising is when a unit prepares itself for the stream it was given.
        ASSERT_EQ(AudioUnitInitialize(u), noErr);
        Reference ref(u, rc.rate, int(rc.channels), int(maxFrames));
        double t = 0;
        long mismatches = 0;
        for (int rep = 0; rep < 3; ++rep)
            for (UInt32 n : blocks) {
                OutList out(rc.channels, n, rc.mode == kNullHostData);
                AudioTimeStamp ts = stamp(t);
                AudioUnitRenderActionFlags flags = 0;
                ASSERT_EQ(AudioUnitRender(u, &flags, &ts, 0, n, out.list), noErr);
                EXPECT_EQ(flags, 0u); // the host's flags word is never changed
                std::vector<float> want[2];
                ref.next(n, want);
                for (UInt32 c = 0; c < rc.channels; ++c) {
                    // Matters most for kNullHostData, where the host offers no memory and the unit
                    // has to put its own buffer into the list.
                    ASSERT_NE(out.ch(c), nullptr);
                    EXPECT_EQ(out.list->mBuffers[c].mDataByteSize, n * 4);
                    // Compares bytes, so even 0.0 against -0.0 counts as a difference. Mismatches
                    // are counted rather than asserted, which lets the remaining blocks run and
                    // gives one total per case.
                    if (std::memcmp(out.ch(c), want[c].data(), n * 4) != 0) ++mismatches;
                }
                // Keeps the time stamps continuous: the first blocks are stamped 0, 1, 8 and 72.
                t += n;
            }
        EXPECT_EQ(mismatches, 0);
        // The effect goes first because it may still refer to the connected source.
        EXPECT_EQ(AudioComponentInstanceDispose(u), noErr);
        if (src) AudioComponentInstanceDispose(src);
    }
}

// Two bundles with the same binary in one process: each keeps its own copy of the code and its
// state; instances of both render the same block exactly as the core does.
TEST_F(AuHost, TwoBundlesInOneProcessStayApart) {
    AudioComponentDescription d2{kAufx, 0x5A625232, kVMkq, 0, 0}; // 'ZbR2'
    AudioUnit a = newUnit(), b = nullptr;
    ASSERT_NE(a, nullptr);
    AudioComponent c2 = AudioComponentFindNext(nullptr, &d2);
    ASSERT_NE(c2, nullptr);
    ASSERT_EQ(AudioComponentInstanceNew(c2, &b), noErr);
    ASSERT_NE(AudioComponentInstanceGetComponent(a), c2);
    void* selfA = nullptr;
    void* selfB = nullptr;
    AudioComponentMethod ra = AudioUnitStandInLookup(a, kAudioUnitRenderSelect, &selfA);
    AudioComponentMethod rb = AudioUnitStandInLookup(b, kAudioUnitRenderSelect, &selfB);
    // Both bundles hold the same binary. Had the loader reused one image for both, the two render
    // methods would have the same address.
    EXPECT_NE(ra, rb) << "the second bundle's code must be its own copy";
    // A null path opens the program itself with its global symbols. A factory visible there could
    // be picked up in place of another bundle's own.
    void* self = dlopen(nullptr, RTLD_NOW);
    EXPECT_EQ(dlsym(self, "VelmoraFactory"), nullptr) << "nothing of the bundles leaks into the global scope";
    dlclose(self);
    Provider pa, pb;
    for (AudioUnit u : {a, b}) {
        // Both units get the same value, because the reference is built from a alone and b is
        // measured against it too.
        ASSERT_EQ(AudioUnitSetParameter(u, 44, 0, 0, -9.0f, 0), noErr);
        ASSERT_EQ(setCallback(u, u == a ? &pa : &pb), noErr);
        ASSERT_EQ(AudioUnitInitialize(u), noErr);
    }
    Reference ref(a, 44100, 2, 4096);
    // The two units take turns on every block, so state shared between them would show up as a
    // difference within these 5120 frames.
    for (int n = 0; n < 20; ++n) {
        OutList oa(2, 256), ob(2, 256);
        AudioTimeStamp ts = stamp(n * 256.0);
        ASSERT_EQ(AudioUnitRender(a, nullptr, &ts, 0, 256, oa.list), noErr);
        ASSERT_EQ(AudioUnitRender(b, nullptr, &ts, 0, 256, ob.list), noErr);
        std::vector<float> want[2];
        ref.next(256, want);
        for (UInt32 c = 0; c < 2; ++c) {
            EXPECT_EQ(std::memcmp(oa.ch(c), want[c].data(), 256 * 4), 0);
            EXPECT_EQ(std::memcmp(ob.ch(c), want[c].data(), 256 * 4), 0);
        }
    }
    AudioComponentInstanceDispose(a);
    AudioComponentInstanceDispose(b);
}

TEST_F(AuHost, LatencyInSamples) {
    // The property is in seconds and the table in samples: 48.94 samples at 44100 Hz are about
    // 1.110 ms, and 98 at 96000 Hz about 1.021 ms. At 44100 Hz the two settings of parameter 47
    // differ by 2.94 samples.
    struct {
        double rate;
        float oversampling;
        double samples;
    } cases[] = {{44100, 1, 48.94}, {44100, 0, 46.0}, {96000, 1, 98.0}};
    for (auto& c : cases) {
        AudioUnit u = newUnit();
        ASSERT_NE(u, nullptr);
        Float64 r = c.rate;
        // Rate and parameters are set on a unit that is never initialised, so the latency has to
        // follow them without AudioUnitInitialize.
        ASSERT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, &r, 8),
                  noErr);
        ASSERT_EQ(AudioUnitSetParameter(u, 31, kAudioUnitScope_Global, 0, 1.0f, 0), noErr);
        ASSERT_EQ(AudioUnitSetParameter(u, 47, kAudioUnitScope_Global, 0, c.oversampling, 0), noErr);
        Float64 lat = 0;
        UInt32 size = 8;
        ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &lat, &size),
                  noErr);
        EXPECT_NEAR(lat * c.rate, c.samples, 1e-9) << c.rate << " Hz, oversampling " << c.oversampling;
        AudioComponentInstanceDispose(u);
    }
}

TEST_F(AuHost, CocoaViewNamesTheLoadedBundle) {
    AudioUnit u = newUnit();
    ASSERT_NE(u, nullptr);
    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof info;
    ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size),
              noErr);
    char path[4096];
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(info.mCocoaAUViewBundleLocation, true,
                                                 reinterpret_cast<UInt8*>(path), sizeof path));
    // Expects the installed copy, not the build folder it came from. AAA_NoBinary carries the same
    // identifier, so the identifier alone does not tell the two bundles apart.
    EXPECT_EQ(std::string(path), gHome + "/Library/Audio/Plug-Ins/Components/ZBVELMORA.component");
    char cls[64];
    CFStringGetCString(info.mCocoaAUViewClass[0], cls, 64, kCFStringEncodingUTF8);
    EXPECT_STREQ(cls, "VMZBRilloViewFactory_v1");
    // The caller owns both references inside the returned structure and has to release them.
    CFRelease(info.mCocoaAUViewBundleLocation);
    CFRelease(info.mCocoaAUViewClass[0]);
    AudioComponentInstanceDispose(u);
}
