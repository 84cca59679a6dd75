// The real bundle through a host's eyes: module and factory, audio against the core, buses and
// setups, parameters, state and latency.
#include "vst3_module.h"

#include "../../core/click_measure.h"

#include <cstring>

using namespace zbtest;

namespace {

// A fresh home with the Audio Unit's component installed, as a Mac with both products has it.
const int gHome = [] {
    // This runs while the globals are set up, before any test starts. HOME is read after
    // isolateHome, so the folder made below lies in the fresh home and not in the user's own.
    isolateHome("macvst3");
    const std::string comps = std::string(getenv("HOME")) + "/Library/Audio/Plug-Ins/Components";
    mkdirs(comps);
    run(std::string("cp -R '") + ZB_COMPONENT_DIR + "' '" + comps + "/'");
    return 0;
}();

// Plain ASCII text for EXPECT_EQ messages. Every unit from 128 up becomes '?', so two different
// non-ASCII strings can look the same here. The input must end in a zero.
std::string str(const char16* s) {
    std::string r;
    for (; *s; ++s)
        r.push_back(*s < 128 ? char(*s) : '?');
    return r;
}

// Host buffers filled with noise; out filled with garbage that must not survive.
struct Block {
    AudioBuf in, out;
    // The two inputs get different seeds, so a swap of left and right shows up in a comparison.
    // There are two inputs whatever the number of outputs. 123.0 marks samples nobody wrote, and
    // several tests look for exactly that value.
    Block(int frames, uint32_t seed, int outChannels = 2) : in(2, frames), out(outChannels, frames) {
        put(in, 0, noise(size_t(frames), seed));
        put(in, 1, noise(size_t(frames), seed + 7));
        for (auto& ch : out.data)
            std::fill(ch.begin(), ch.end(), 123.0f);
    }
};

// Compares bit patterns, which is stricter than ==: 0.0 and -0.0 differ, and equal NaN patterns
// match. Both sides must hold at least n floats, as nothing here checks the length.
bool sameBits(const std::vector<float>& a, const float* b, size_t n) {
    return std::memcmp(a.data(), b, n * sizeof(float)) == 0;
}

} // namespace

TEST(MacVst3Module, FactoryAndClassLikeTheWindowsPluginAndTheClassIdBigEndian) {
    Module& m = sharedModule();
    ASSERT_NE(m.factory, nullptr);
    PFactoryInfo fi;
    ASSERT_EQ(m.factory->getFactoryInfo(&fi), kResultOk);
    EXPECT_STREQ(fi.vendor, "Quorvane");
    EXPECT_EQ(fi.flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(m.factory->countClasses(), 1);
    // queryInterface hands over a reference of its own, which the release below gives back. The
    // class info has been copied into ci by then, so it can still be read afterwards.
    IPluginFactory2* f2 = nullptr;
    ASSERT_EQ(m.factory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&f2)), kResultOk);
    PClassInfo2 ci;
    ASSERT_EQ(f2->getClassInfo2(0, &ci), kResultOk);
    f2->release();
    const uint8_t want[16] = {0x5D, 0x3A, 0x71, 0xC2, 0x8E, 0x4B, 0x4F, 0x19,
                              0xA6, 0xD2, 0x0B, 0x57, 0x3C, 0x9E, 0x14, 0xF8};
    // Compared byte by byte in memory order, so the same id stored with another byte order fails.
    // Hosts find the plug-in of a saved project by these 16 bytes.
    EXPECT_EQ(std::memcmp(ci.cid, want, 16), 0);
    EXPECT_EQ(ci.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(ci.category, "Audio Module Class");
    EXPECT_STREQ(ci.name, "ZBVELMORA");
    EXPECT_EQ(ci.classFlags, 0u);
    EXPECT_STREQ(ci.subCategories, "Fx|Mastering");
    EXPECT_STREQ(ci.vendor, "");
    EXPECT_STREQ(ci.version, "1.0.8");
    EXPECT_STREQ(ci.sdkVersion, "VST 3.8.1");
}

TEST(MacVst3Module, UnloadedAndLoadedAgainANewInstanceRendersAndTheUnitIsRegisteredOnce) {
    // A second module handle of the same image, as a host that rescans holds it.
    Module second;
    ASSERT_TRUE(second.load());
    {
        // The inner block destroys the instance before unload is called. An instance that outlived
        // its module would run code that is no longer there.
        Plugin p(true, second);
        ASSERT_EQ(p.initResult, kResultOk);
        EXPECT_EQ(p.start(48000, 512), kResultOk);
    }
    EXPECT_TRUE(second.unload());
    Module again;
    ASSERT_TRUE(again.load());
    {
        Plugin p(true, again);
        ASSERT_EQ(p.initResult, kResultOk);
        ASSERT_EQ(p.start(48000, 512), kResultOk);
        Block b(512, 3);
        p.process(b.in, b.out, 512);
        // A sample still at 123.0 would mean that the instance made after the reload had written
        // nothing.
        EXPECT_NE(b.out.data[0][100], 123.0f);
    }
    EXPECT_TRUE(again.unload());
    // The braces zero the flags and their mask, so the search goes by type, subtype and
    // manufacturer alone. Each load of the module could register the unit again, and the count of
    // 1 shows that the loads above did not add up.
    AudioComponentDescription d{};
    d.componentType = 0x61756678;
    d.componentSubType = kZBV3Subtype;
    d.componentManufacturer = 0x564D6B71;
    EXPECT_EQ(AudioComponentCount(&d), 1u);
    AudioComponent c = AudioComponentFindNext(nullptr, &d);
    ASSERT_NE(c, nullptr);
    CFStringRef name = nullptr;
    // The copied name belongs to the caller, hence the CFRelease once its text is in the local
    // buffer.
    ASSERT_EQ(AudioComponentCopyName(c, &name), noErr);
    char text[64];
    CFStringGetCString(name, text, sizeof text, kCFStringEncodingUTF8);
    CFRelease(name);
    EXPECT_STREQ(text, "Quorvane: ZBVELMORA (VST3)");
    UInt32 version = 0;
    AudioComponentGetVersion(c, &version);
    EXPECT_EQ(version, 0x10005u);
}

// Bit for bit against the core with the unit's values, in the same chunks.
TEST(MacVst3Audio, EqualsTheCoreBitForBitInTheSameChunks) {
    // block is what the host passes in one call, maxBlock what it announced in the setup, chunk
    // what the core is run with. In the first case the call is larger than the setup allows, so
    // the plug-in has to split it. total must be a multiple of block (4096 = 8 * 512), or the
    // copies below would read past the end of the noise.
    struct Case {
        double rate;
        int32 maxBlock, block, total;
        bool bypass, inPlace;
        int chunk;
    } cases[] = {
        {44100, 4096, 10000, 10000, false, false, 4096}, // 4096, 4096, 1808
        {44100, 512, 512, 4096, false, false, 512},      {48000, 512, 512, 4096, false, false, 512},
        {96000, 512, 512, 4096, false, false, 512},      {48000, 512, 512, 4096, true, false, 512},
        {48000, 512, 512, 4096, false, true, 512},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.rate << " Hz block " << k.block << (k.bypass ? " bypass" : "")
                                        << (k.inPlace ? " in place" : ""));
        Plugin p;
        ASSERT_EQ(p.initResult, kResultOk);
        ASSERT_EQ(p.start(k.rate, k.maxBlock), kResultOk);
        if (k.bypass) {
            Changes ch;
            ch.add(kBypassParamId, {1.0});
            // A process call with no frames is how a host hands over parameters without audio.
            // Bypass is therefore on before the first sample, and the comparison does not include
            // a switch in mid-signal.
            AudioBuf none(2, 0);
            ProcessData d = processData(&none, &none, 0, &ch);
            p.proc->process(d);
            ASSERT_TRUE(p.unitBypass());
        }
        // The floor of 16 is the one the plug-in applies to its own frame limit, which the setup
        // test checks with a block size of 8. The cases above all lie over it.
        Reference ref(p, k.rate, k.maxBlock < 16 ? 16 : k.maxBlock);
        std::vector<float> l = noise(size_t(k.total), 11), r = noise(size_t(k.total), 12);
        std::vector<float> gotL, gotR;
        for (int32 pos = 0; pos < k.total; pos += k.block) {
            // The seed does not matter, since both inputs are overwritten with the next slice of l
            // and r. What counts is the garbage in the output.
            Block b(k.block, 0);
            std::copy(l.begin() + pos, l.begin() + pos + k.block, b.in.data[0].begin());
            std::copy(r.begin() + pos, r.begin() + pos + k.block, b.in.data[1].begin());
            if (k.inPlace) {
                // The data is copied as well, so out.data holds the input and not 123.0. The
                // render itself goes through the pointers into b.in.data.
                b.out.data = b.in.data;
                b.out.ptrs = b.in.ptrs; // the host hands the same buffers for in and out
                b.out.buffers.channelBuffers32 = b.in.ptrs.data();
            }
            p.process(b.in, b.out, k.block);
            // Read through the pointers the plug-in was given. In place, b.out.data is only a copy
            // of the input and never sees the result.
            float* const* o = b.out.buffers.channelBuffers32;
            gotL.insert(gotL.end(), o[0], o[0] + k.block);
            gotR.insert(gotR.end(), o[1], o[1] + k.block);
        }
        // run replaces l and r with the core's output, so it has to come after the loop that feeds
        // the same vectors to the plug-in.
        ref.run(l, r, k.chunk);
        EXPECT_TRUE(sameBits(l, gotL.data(), l.size()));
        EXPECT_TRUE(sameBits(r, gotR.data(), r.size()));
        double energy = 0;
        for (float x : gotL)
            energy += double(x) * x;
        EXPECT_GT(energy, 1.0); // not silence that happens to agree
    }
}

TEST(MacVst3Audio, ThirdOutputZeroNullChannelsSafeAndNothingRenderedMeansSilence) {
    Plugin p;
    ASSERT_EQ(p.start(48000, 512), kResultOk);
    {
        // Three output channels on a stereo effect: the third has to be cleared, not left at
        // 123.0.
        Block b(512, 5, 3);
        p.process(b.in, b.out, 512);
        for (float x : b.out.data[2])
            ASSERT_EQ(x, 0.0f);
        // No channel is flagged, although the third one is all zeros here.
        EXPECT_EQ(b.out.buffers.silenceFlags, 0u);
    }
    {
        // A missing input channel reads as silence, a missing output channel is never written.
        Block b(512, 5);
        // Only the pointers are cleared. The Block still owns the samples behind them, so the test
        // can check that output 0 kept its 123.0.
        b.in.ptrs[1] = nullptr;
        b.out.ptrs[0] = nullptr;
        p.process(b.in, b.out, 512);
        for (float x : b.out.data[0])
            ASSERT_EQ(x, 123.0f);
        EXPECT_NE(b.out.data[1][300], 123.0f);
    }
    {
        // Mono input: nothing rendered; the host's stale output must not play again.
        Block b(512, 5);
        b.in.buffers.numChannels = 1;
        p.process(b.in, b.out, 512);
        for (auto& ch : b.out.data)
            for (float x : ch)
                ASSERT_EQ(x, 0.0f);
        // One bit for each channel: 1 + 2 = 3 marks both outputs as silent.
        EXPECT_EQ(b.out.buffers.silenceFlags, 3u);
    }
}

TEST(MacVst3Setup, BusesSampleSizesBlockSizesAndRefusedRates) {
    Plugin p;
    ASSERT_EQ(p.initResult, kResultOk);
    SpeakerArrangement st = SpeakerArr::kStereo, mono = SpeakerArr::kMono, s51 = SpeakerArr::k51;
    SpeakerArrangement two[2] = {st, st};
    // Only one stereo bus on each side is taken. Mono on both sides, 5.1, two stereo buses and
    // stereo into mono are each refused, so neither matching sides nor a stereo input is enough.
    // The accepted pair comes last and is the last one the component hears before the rest of the
    // test.
    struct Arr {
        SpeakerArrangement* in;
        int32 nIn;
        SpeakerArrangement* out;
        int32 nOut;
        tresult want;
    } arrs[] = {{&mono, 1, &mono, 1, kResultFalse},
                {&s51, 1, &s51, 1, kResultFalse},
                {two, 2, two, 2, kResultFalse},
                {&st, 1, &mono, 1, kResultFalse},
                {&st, 1, &st, 1, kResultTrue}};
    for (const Arr& a : arrs)
        EXPECT_EQ(p.proc->setBusArrangements(a.in, a.nIn, a.out, a.nOut), a.want);
    EXPECT_EQ(p.proc->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(p.proc->canProcessSampleSize(kSample64), kResultFalse);
    ProcessSetup s64 = setup(48000, 512, kSample64);
    EXPECT_EQ(p.proc->setupProcessing(s64), kResultFalse);

    // A limit of 8 is accepted but raised to 16 inside, so a very small host block does not fail
    // the setup.
    ProcessSetup tiny = setup(48000, 8);
    EXPECT_EQ(p.proc->setupProcessing(tiny), kResultOk);
    EXPECT_EQ(p.self()->maxFrames, 16);

    // A rate the unit refuses: kResultFalse and silence over garbage until a good setup.
    ProcessSetup bad = setup(4000, 512);
    EXPECT_EQ(p.proc->setupProcessing(bad), kResultFalse);
    // Activated and processed in spite of the refused setup, as a careless host might do. The
    // earlier good setup with 8 frames must not be used in its place: the output has to be zeros.
    p.comp->setActive(true);
    Block b(512, 9);
    p.process(b.in, b.out, 512);
    for (auto& ch : b.out.data)
        for (float x : ch)
            ASSERT_EQ(x, 0.0f);
    // A VST3 setup belongs to the inactive state, so the component is switched off before start
    // sets it up again.
    p.comp->setActive(false);
    ASSERT_EQ(p.start(48000, 512), kResultOk);
    Reference ref(p, 48000, 512);
    Block c(512, 10);
    // Copies of the input, since run writes the core's output over the vectors it is given.
    std::vector<float> l = c.in.data[0], r = c.in.data[1];
    p.process(c.in, c.out, 512);
    ref.run(l, r, 512);
    EXPECT_TRUE(sameBits(l, c.out.data[0].data(), 512));
    EXPECT_TRUE(sameBits(r, c.out.data[1].data(), 512));
}

TEST(MacVst3Params, TheWindowsListTitlesUnitsStepsAndDefaults) {
    Plugin p;
    // 42 exposed parameters and then Bypass, which makes index 42 the last one and the only one
    // without a core record.
    ASSERT_EQ(p.ctrl->getParameterCount(), 43);
    const std::vector<int32_t> ids = zbExposedIds();
    ASSERT_EQ(ids.size(), 42u);
    for (int32 i = 0; i < 43; ++i) {
        ParameterInfo pi{};
        ASSERT_EQ(p.ctrl->getParameterInfo(i, pi), kResultOk);
        if (i == 42) {
            EXPECT_EQ(pi.id, 1000u);
            EXPECT_EQ(str(pi.title), "Bypass");
            EXPECT_EQ(pi.stepCount, 1);
            EXPECT_EQ(pi.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
            continue;
        }
        SCOPED_TRACE(ids[size_t(i)]);
        ASSERT_EQ(pi.id, ParamID(ids[size_t(i)]));
        ZbcParamInfo rec;
        ASSERT_EQ(zbc_param_info(pi.id, &rec), 0);
        // One buffer serves title, short title and unit in turn, so each comparison has to stand
        // before the next conversion overwrites it.
        char16 want[128];
        // A record without a title of its own shows its name, while the short title is the name in
        // either case.
        utf8ToString128(rec.title ? rec.title : rec.name, want);
        EXPECT_EQ(u16(pi.title), u16(want));
        utf8ToString128(rec.name, want);
        EXPECT_EQ(u16(pi.shortTitle), u16(want));
        utf8ToString128(zbUnitText(rec), want);
        EXPECT_EQ(u16(pi.units), u16(want));
        EXPECT_EQ(pi.stepCount, zbStepCount(rec));
        // Compared with a tolerance, since the default passes through a conversion; step counts
        // and flags must match exactly.
        EXPECT_NEAR(pi.defaultNormalizedValue, zbNormalize(rec, rec.def), 1e-6);
        EXPECT_EQ(pi.flags, ParameterInfo::kCanAutomate);
        EXPECT_EQ(pi.unitId, kRootUnitId);
    }
}

TEST(MacVst3Params, ValueTextsAreReadWhateverTheLocale) {
    Plugin p;
    // Works out the expected value from the parameter's own record, so the table below can give
    // plain values such as 2500 and need not repeat any range.
    auto norm = [](unsigned id, double plain) {
        ZbcParamInfo rec;
        zbc_param_info(id, &rec);
        return zbNormalize(rec, plain);
    };
    // Spaces around the text are skipped, a comma counts as a decimal point and k multiplies by
    // 1000, so " 2,5 kHz " gives 2500. "2e1" gives 20. "0x10" gives 0 and not 16, because reading
    // stops at the x. The typographic minus U+2212 is refused, as are nan, inf, words that are no
    // value name and blank text. Value names match in any case, the umlaut included.
    struct Case {
        unsigned id;
        const char16_t* text;
        bool ok;
        double want; // normalised; unused when !ok
    } cases[] = {
        {17, u" 2,5 kHz ", true, norm(17, 2500)},
        {17, u"2.5k", true, norm(17, 2500)},
        {44, u"\u22126 dB", false, 0},
        {41, u"2e1", true, norm(41, 20)},
        {44, u"-6", true, norm(44, -6)},
        {44, u"nan", false, 0},
        {44, u"inf", false, 0},
        {44, u"0x10", true, norm(44, 0)},
        {44, u"abc", false, 0},
        {39, u"Transistor", true, 1.0},
        {39, u"R\u00d6HRE", true, 0.0},
        {44, u"  \t", false, 0},
    };
    // A German number format in a private locale folder: a comma as the decimal separator.
    const std::string locDir = makeTempDir("macvst3-locale");
    // Building the locale here means the test does not depend on which ones are installed.
    // setlocale finds it through LOCPATH, so that is set before the loop.
    ASSERT_EQ(run("localedef -i de_DE -f ISO-8859-1 '" + locDir + "/de_DE' 2>&1"), 0);
    setenv("LOCPATH", locDir.c_str(), 1);
    for (const char* loc : {"C", "de_DE"}) {
        ASSERT_NE(setlocale(LC_NUMERIC, loc), nullptr) << loc;
        char probe[16];
        // Proves that the locale is really in force. Without this the second round could run with
        // a point as separator and pass without testing anything.
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        EXPECT_STREQ(probe, std::strcmp(loc, "C") ? "1,5" : "1.5");
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.id << " " << loc);
            // -1 lies outside the normalised range, so a call that reports success without setting
            // n fails the comparison.
            ParamValue n = -1;
            EXPECT_EQ(p.ctrl->getParamValueByString(c.id, (TChar*)c.text, n),
                      c.ok ? kResultOk : kResultFalse);
            if (c.ok) EXPECT_NEAR(n, c.want, 1e-7); // single-precision ranges here, double on Windows
        }
    }
    // The locale holds for the whole process, so it goes back to "C" for the tests that follow,
    // and before its folder is removed.
    setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    removeTree(locDir);
    // Booleans by word.
    for (unsigned id = 0; id < 48; ++id) {
        // Ids without a record, meters and records whose unit is not 2 are passed over. What
        // remains must understand both an English and a German word, in capitals and with a
        // leading space.
        ZbcParamInfo rec;
        if (zbc_param_info(id, &rec) != 0 || rec.unit != 2 || rec.isMeter) continue;
        ParamValue n = -1;
        EXPECT_EQ(p.ctrl->getParamValueByString(id, (TChar*)u"ON", n), kResultOk);
        EXPECT_EQ(n, 1.0);
        EXPECT_EQ(p.ctrl->getParamValueByString(id, (TChar*)u" aus", n), kResultOk);
        EXPECT_EQ(n, 0.0);
    }
}

TEST(MacVst3Params, AQueueAppliesItsLastPointAndTheUnitFollowsTheHostExactly) {
    Plugin p;
    ASSERT_EQ(p.start(48000, 512), kResultOk);
    Changes ch;
    // Three points for one parameter in a single block: 0.35 has to win because it is the last,
    // although 0.9 is the largest.
    ch.add(44, {0.1, 0.9, 0.35});
    ch.add(10, {0.8});
    Block b(512, 21);
    p.process(b.in, b.out, 512, &ch);
    ZbcParamInfo r44, r10;
    zbc_param_info(44, &r44);
    zbc_param_info(10, &r10);
    EXPECT_NEAR(p.unitValue(44), zbPlainValue(r44, 0.35), 1e-4);
    EXPECT_NEAR(p.unitValue(10), zbPlainValue(r10, 0.8), 1e-3);

    // The block itself already ran with the new values: same as the core given them before it.
    Plugin q;
    // q never processes audio. It only gives the Reference a fresh instance to start from, so that
    // p's new values have to be set by hand below.
    ASSERT_EQ(q.start(48000, 512), kResultOk);
    Reference ref(q, 48000, 512);
    // The values are read back from p's unit and not computed again from 0.35 and 0.8. A rounding
    // difference in the last bit would already break the bit comparison.
    zbc_set_param(ref.core, 44, p.unitValue(44));
    zbc_set_param(ref.core, 10, p.unitValue(10));
    // The same seed as b, hence the same noise; otherwise the two outputs could not be compared.
    Block c(512, 21);
    std::vector<float> l = c.in.data[0], r = c.in.data[1];
    ref.run(l, r, 512);
    EXPECT_TRUE(sameBits(l, b.out.data[0].data(), 512));
    // The next poll sees the host's own values and sends nothing back.
    pump(0.35);
    EXPECT_TRUE(p.handler.edits.empty());
}

TEST(MacVst3Params, UnitChangesReachTheHostOnceAndHostBypassNeverComesBack) {
    Plugin p;
    ASSERT_EQ(p.start(48000, 512), kResultOk);
    // Lets a round of the poll pass, so that edits left over from starting up are thrown away here
    // and not counted below.
    pump(0.15);
    p.handler.edits.clear();
    // A knob turned in the unit's editor: AUParameterSet on the in-process unit.
    AudioUnitParameter ap{p.unit(), 10, kAudioUnitScope_Global, 0};
    ZbcParamInfo rec;
    zbc_param_info(10, &rec);
    // A quarter of the way through the plain range. This need not be 0.25 normalised, so the
    // checks below go through zbNormalize.
    const float v = rec.min + 0.25f * (rec.max - rec.min);
    // The first round of the poll (every 0.1 s) after the change sends it, however late a loaded machine
    // runs the timer.
    std::atomic<int> polls{0};
    ZBVelmora* z = p.self();
    // The context is set before the hook, so the hook cannot run without its counter. The lambda
    // captures nothing because the hook is called with a context pointer instead.
    z->hookCtx = &polls;
    z->hook = [](void* ctx, int point, uint32_t id) {
        if (point == ZBVelmora::kHookPollBeforeRead && id == kBypassParamId)
            static_cast<std::atomic<int>*>(ctx)->fetch_add(1);
    };
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &ap, v, 0), noErr);
    // Waits for the end of the edit or for three rounds, whichever comes first. Counting rounds
    // and not seconds keeps a slow machine from failing the test; the 30 s are only a last limit.
    pump(30.0, [&] { return countEdits(p.handler, 'e', 10) > 0 || polls.load() >= 3; });
    EXPECT_LE(polls.load(), 1) << "rounds of the poll until the edit came";
    // Further rounds in which a second report of the same change would show up.
    pump(0.35);
    // The hook points at polls, a local that is destroyed before p, so it is taken out as soon as
    // the count is done.
    z->hook = nullptr;
    // One complete gesture: begin, perform, end. Hosts need the begin and the end around the value
    // to record automation properly.
    ASSERT_EQ(p.handler.edits.size(), 3u);
    EXPECT_EQ(p.handler.edits[0].kind, 'b');
    EXPECT_EQ(p.handler.edits[1].kind, 'p');
    EXPECT_NEAR(p.handler.edits[1].value, zbNormalize(rec, v), 1e-6);
    EXPECT_EQ(p.handler.edits[2].kind, 'e');
    EXPECT_NEAR(p.ctrl->getParamNormalized(10), zbNormalize(rec, v), 1e-6);

    // Bypass switched on the unit: one edit of 1000.
    p.handler.edits.clear();
    UInt32 on = 1;
    AudioUnitSetProperty(p.unit(), kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on,
                         sizeof on);
    pump(0.35);
    ASSERT_EQ(countEdits(p.handler, 'p', kBypassParamId), 1u);
    EXPECT_EQ(p.handler.edits[1].value, 1.0);
    // The host switches it back (automation in process): never sent back, and it holds.
    p.handler.edits.clear();
    // The unit was on and reported as on. The plug-in now has to take the host's 0 as the known
    // value, or the next round would report the difference back as an edit.
    Changes ch;
    ch.add(kBypassParamId, {0.0});
    Block b(512, 1);
    p.process(b.in, b.out, 512, &ch);
    pump(0.35);
    EXPECT_TRUE(p.handler.edits.empty());
    EXPECT_FALSE(p.unitBypass());
    // And the unit may switch it on again after the host's write: reported again.
    AudioUnitSetProperty(p.unit(), kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on,
                         sizeof on);
    pump(0.35);
    // The unit is set to 1, the same value as in the first report. It is only seen as a change
    // because the host's 0 in between has replaced the remembered value.
    EXPECT_EQ(countEdits(p.handler, 'p', kBypassParamId), 1u);
}

TEST(MacVst3State, PlistReadableRestoresInANewInstanceAndRefusesWhatIsNotOurs) {
    // saved and values outlive the first instance, which is destroyed at the end of the block.
    // What the second one restores can come only from the bytes.
    Stream saved;
    std::vector<float> values(48);
    {
        Plugin p;
        ASSERT_EQ(p.start(48000, 512), kResultOk);
        p.ctrl->setParamNormalized(44, 0.3);
        p.ctrl->setParamNormalized(12, 0.7);
        p.ctrl->setParamNormalized(kBypassParamId, 1.0);
        ASSERT_EQ(p.comp->getState(&saved), kResultOk);
        for (unsigned id = 0; id < 48; ++id)
            values[id] = p.unitValue(id);
    }
    ASSERT_GT(saved.bytes.size(), 16u);
    // The chunk's layout: 8 bytes of magic, a version at byte 8, the length n of the property list
    // at byte 12 and the list itself from byte 16, with nothing after it.
    EXPECT_EQ(std::memcmp(saved.bytes.data(), "ZBVMVST1", 8), 0);
    EXPECT_EQ(zbGetU32(saved.bytes.data() + 8), 1u);
    const uint32_t n = zbGetU32(saved.bytes.data() + 12);
    ASSERT_EQ(saved.bytes.size(), 16u + n);
    // python3's plistlib reads the property list as a binary one with the class-info keys, and
    // writes the same with another subtype for the refusals below.
    const std::string dir = makeTempDir("macvst3-plist");
    {
        std::ofstream f(dir + "/state.plist", std::ios::binary);
        f.write(reinterpret_cast<const char*>(saved.bytes.data() + 16), std::streamsize(n));
    }
    std::string out;
    // The copy with empty data is written before the subtype is raised, so it still carries the
    // right subtype. The other file differs from the saved list only in its subtype.
    ASSERT_EQ(
        run("python3 -c \"import plistlib;d=plistlib.load(open('" + dir +
                "/state.plist','rb'),fmt=plistlib.FMT_BINARY);print(sorted(d.keys()));print(len(d['data']));"
                "e=dict(d,data=b'');open('" +
                dir +
                "/empty.plist','wb').write(plistlib.dumps(e,fmt=plistlib.FMT_BINARY));"
                "d['subtype']+=1;open('" +
                dir + "/other.plist','wb').write(plistlib.dumps(d,fmt=plistlib.FMT_BINARY))\"",
            &out),
        0);
    EXPECT_NE(out.find("'manufacturer'"), std::string::npos) << out;
    EXPECT_NE(out.find("'subtype'"), std::string::npos) << out;
    // The line breaks on both sides make it the whole line, so a length such as 1192 does not
    // match.
    EXPECT_NE(out.find("\n192\n"), std::string::npos) << out;
    // Keeps the saved 16-byte header but writes the new length, as a rewritten list can differ in
    // size. A refusal then comes from the content and not from a wrong length.
    auto chunkOf = [&](const char* file) {
        std::vector<uint8_t> c(saved.bytes.begin(), saved.bytes.begin() + 16);
        std::ifstream f(dir + "/" + file, std::ios::binary);
        std::vector<uint8_t> body((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        zbPutU32(c.data() + 12, uint32_t(body.size()));
        c.insert(c.end(), body.begin(), body.end());
        return c;
    };
    // Both files are read into memory here, before the folder goes.
    const std::vector<uint8_t> otherSubtype = chunkOf("other.plist"), emptyData = chunkOf("empty.plist");
    removeTree(dir);

    Plugin q;
    ASSERT_EQ(q.start(48000, 512), kResultOk);
    // getState left the position at the end of the stream; reading has to start at the first byte.
    saved.pos = 0;
    ASSERT_EQ(q.comp->setState(&saved), kResultOk);
    for (unsigned id = 0; id < 48; ++id)
        if (id != 3) EXPECT_EQ(q.unitValue(id), values[id]) << id;
    EXPECT_TRUE(q.unitBypass());
    EXPECT_EQ(q.ctrl->getParamNormalized(kBypassParamId), 1.0);
    EXPECT_NEAR(q.ctrl->getParamNormalized(44), 0.3, 1e-6);
    // Restored values came from the host, so the poll must not send them back as edits.
    pump(0.3);
    EXPECT_TRUE(q.handler.edits.empty());

    // Refused and nothing changed.
    auto chunk = [&](const char* magic, uint32_t len, size_t cut) {
        std::vector<uint8_t> b(saved.bytes);
        std::memcpy(b.data(), magic, 8);
        zbPutU32(b.data() + 12, len);
        b.resize(b.size() - cut);
        return b;
    };
    // In order: a foreign magic, a length of 0, a length far beyond the data, a body 5 bytes
    // shorter than announced, a chunk that ends within the 16-byte header, and a sound list of
    // another subtype.
    std::vector<std::vector<uint8_t>> bad = {
        chunk("ZBVMCOR1", n, 0),
        chunk("ZBVMVST1", 0, 0),
        chunk("ZBVMVST1", 2000000, 0),
        chunk("ZBVMVST1", n, 5),
        std::vector<uint8_t>(saved.bytes.begin(), saved.bytes.begin() + 10),
        otherSubtype};
    ASSERT_NE(otherSubtype, saved.bytes);
    // The saved state holds 0.3 for this parameter. With 0.6 set now, a chunk that is refused but
    // partly applied would show in the value.
    q.ctrl->setParamNormalized(44, 0.6);
    const float before = q.unitValue(44);
    for (auto& b : bad) {
        Stream s(b);
        EXPECT_EQ(q.comp->setState(&s), kResultFalse);
        EXPECT_EQ(q.unitValue(44), before);
    }
    // Class info whose "data" is empty: ours, so taken, but no value is read from it.
    Stream empty(emptyData);
    EXPECT_EQ(q.comp->setState(&empty), kResultOk);
    EXPECT_EQ(q.unitValue(44), before);
    // Parameter 12 still has the value from the good restore, so empty data does not reset
    // anything to defaults either.
    EXPECT_EQ(q.unitValue(12), values[12]);
}

TEST(MacVst3Latency, ReportedInSamplesAndChangesRestartTheComponent) {
    Plugin p;
    struct Case {
        double rate;
        uint32 latency;
    } cases[] = {{44100, 49}, {48000, 53}, {96000, 98}};
    for (const Case& c : cases) {
        ProcessSetup s = setup(c.rate, 512);
        // The component has not been activated, so the setup can be changed from rate to rate
        // without a stop in between.
        ASSERT_EQ(p.proc->setupProcessing(s), kResultOk);
        EXPECT_EQ(p.proc->getLatencySamples(), c.latency) << c.rate;
        EXPECT_EQ(p.proc->getTailSamples(), c.latency + 1) << c.rate;
    }
    // Any restart caused by the three setups is delivered and cleared first, so that the count
    // below belongs to parameter 31 alone.
    pump(0.25);
    p.handler.restarts.clear();
    const ParamValue os = p.ctrl->getParamNormalized(31);
    // Goes to the opposite end of the switch whatever its default is, so the latency is sure to be
    // asked to change.
    p.ctrl->setParamNormalized(31, os < 0.5 ? 1.0 : 0.0);
    EXPECT_TRUE(p.handler.restarts.empty()); // at the next tick, not at once
    pump(0.5, [&] { return !p.handler.restarts.empty(); });
    // Extra time after the first restart, in which a second one for the same change would arrive.
    pump(0.25);
    ASSERT_EQ(p.handler.restarts.size(), 1u);
    EXPECT_EQ(p.handler.restarts[0], kLatencyChanged);
    // On the unit (its editor): the same at the next tick.
    p.handler.restarts.clear();
    // Puts the switch back where it began, this time on the unit: a start below 0.5 was raised to
    // 1 above and returns to 0 here.
    AudioUnitSetParameter(p.unit(), 31, kAudioUnitScope_Global, 0, os < 0.5 ? 0.0f : 1.0f, 0);
    pump(0.5, [&] { return !p.handler.restarts.empty(); });
    EXPECT_EQ(p.handler.restarts.size(), 1u);
}

// The host switches bypass through parameter 1000 on a running tone: both ways without a click
// (the largest second difference near the switch at most twice the steady state's), and the
// latency stays the same bypassed and not.
TEST(MacVst3Audio, BypassThroughParameter1000IsClickFreeAndKeepsTheLatency) {
    Plugin p;
    const double rate = 48000.0;
    const int block = 256;
    ASSERT_EQ(p.start(rate, block), kResultOk);
    const uint32 latency = p.proc->getLatencySamples();
    EXPECT_EQ(latency, 53u);
    // Whole multiples of the block, since the loop compares its start position with on and off. At
    // 256 frames they are 38400 and 76800 of 107520 samples, which leaves steady tone on both
    // sides of each switch.
    const int on = 150 * block, off = 300 * block, frames = 420 * block;
    std::vector<float> y[2];
    AudioBuf in(2, block), out(2, block);
    const double amp = std::pow(10.0, -12.0 / 20.0);
    for (int i = 0; i < frames; i += block) {
        std::vector<float> tone(static_cast<size_t>(block));
        // The phase comes from the absolute position i + k, so the tone runs on across block
        // borders. Starting it again in each block would put clicks into the input itself.
        for (int k = 0; k < block; ++k)
            tone[size_t(k)] = float(amp * std::sin(2.0 * M_PI * 997.0 * (i + k) / rate));
        put(in, 0, tone);
        put(in, 1, tone);
        Changes c;
        if (i == on) c.add(kBypassParamId, {1.0});
        if (i == off) c.add(kBypassParamId, {0.0});
        p.process(in, out, block, &c);
        if (i == on) {
            EXPECT_TRUE(p.unitBypass());
            EXPECT_EQ(p.proc->getLatencySamples(), latency) << "bypassed";
        }
        for (int ch = 0; ch < 2; ++ch)
            y[ch].insert(y[ch].end(), out.data[size_t(ch)].begin(), out.data[size_t(ch)].end());
    }
    EXPECT_FALSE(p.unitBypass());
    EXPECT_EQ(p.proc->getLatencySamples(), latency);
    for (int ch = 0; ch < 2; ++ch) {
        // Judged at the sample where the block with the change begins, the first one the switch
        // can affect.
        EXPECT_LE(clickRatio(y[ch], on, rate), 2.0) << "bypass on, channel " << ch;
        EXPECT_LE(clickRatio(y[ch], off, rate), 2.0) << "bypass off, channel " << ch;
    }
    // Settled in bypass, the output is the tone delayed by the reported latency.
    const int k = on + int(0.1 * rate);
    EXPECT_NEAR(y[0][size_t(k)], amp * std::sin(2.0 * M_PI * 997.0 * (k - int(latency)) / rate), 1e-6);
}

// The editor view itself needs a display: the GUI test opens it (mac_vst3_editor_test).
TEST(MacVst3Editor, OnlyTheEditorViewIsOffered) {
    Plugin p;
    EXPECT_EQ(p.ctrl->createView("other"), nullptr);
    EXPECT_EQ(p.ctrl->createView(nullptr), nullptr);
}

TEST(MacVst3State, TheClassInfoMovesToTheComponentsUnitAndBack) {
    AudioComponentDescription d{};
    d.componentType = 0x61756678;
    d.componentSubType = 0x5A62526C; // the component's own 'ZbRl'
    d.componentManufacturer = 0x564D6B71;
    AudioComponent c = AudioComponentFindNext(nullptr, &d);
    ASSERT_NE(c, nullptr);
    AudioComponentInstance other = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(c, &other), noErr);

    Plugin p;
    ASSERT_EQ(p.start(48000, 512), kResultOk);
    p.ctrl->setParamNormalized(44, 0.2);
    p.ctrl->setParamNormalized(17, 0.61);
    Stream s;
    ASSERT_EQ(p.comp->getState(&s), kResultOk);
    // Skips the 16-byte header, as a unit takes the bare property list and knows nothing of the
    // VST3 chunk around it.
    CFDataRef data = CFDataCreate(nullptr, s.bytes.data() + 16, CFIndex(s.bytes.size() - 16));
    CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr);
    CFRelease(data);
    ASSERT_NE(plist, nullptr);
    ASSERT_EQ(AudioUnitSetProperty(other, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &plist,
                                   sizeof plist),
              noErr);
    CFRelease(plist);
    for (unsigned id : {44u, 17u}) {
        AudioUnitParameterValue v = 0;
        AudioUnitGetParameter(other, id, kAudioUnitScope_Global, 0, &v);
        // Exact equality: the values travel as stored and are not normalised on the way, so no
        // rounding is allowed for.
        EXPECT_EQ(v, p.unitValue(id)) << id;
    }

    // And back: the component's unit changed, its class info restores in the plug-in.
    AudioUnitSetParameter(other, 44, kAudioUnitScope_Global, 0, -3.0f, 0);
    CFPropertyListRef info = nullptr;
    UInt32 size = sizeof info;
    ASSERT_EQ(
        AudioUnitGetProperty(other, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &info, &size),
        noErr);
    CFDataRef bytes = CFPropertyListCreateData(nullptr, info, kCFPropertyListBinaryFormat_v1_0, 0, nullptr);
    // The property hands the caller a list to release, which can go once its binary form exists.
    CFRelease(info);
    // The chunk is put together by hand, with the header first and the length filled in from the
    // serialised list, so setState sees the unit's class info in the form a host would pass it.
    std::vector<uint8_t> chunk(16);
    std::memcpy(chunk.data(), "ZBVMVST1", 8);
    zbPutU32(chunk.data() + 12, uint32_t(CFDataGetLength(bytes)));
    chunk.insert(chunk.end(), CFDataGetBytePtr(bytes), CFDataGetBytePtr(bytes) + CFDataGetLength(bytes));
    CFRelease(bytes);
    Stream in(chunk);
    ASSERT_EQ(p.comp->setState(&in), kResultOk);
    EXPECT_EQ(p.unitValue(44), -3.0f);
    EXPECT_FALSE(p.unitBypass());
    AudioComponentInstanceDispose(other);
}

TEST(MacVst3Audio, ChunksCarryTheirSampleTimesAndActivationStartsAtZero) {
    Plugin p;
    ASSERT_EQ(p.start(44100, 4096), kResultOk);
    // Static because the callback is a plain function pointer and its lambda cannot capture a
    // local. It is cleared first, so a repeated run of the test does not start with old entries.
    static std::vector<double> times;
    times.clear();
    auto notify = [](void*, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32,
                     UInt32 frames, AudioBufferList*) -> OSStatus {
        // The callback is called before and after each render. Taking only the first of the two
        // gives one pair of time and frame count per chunk.
        if (*flags & kAudioUnitRenderAction_PreRender) {
            times.push_back(ts->mSampleTime);
            times.push_back(frames);
        }
        return noErr;
    };
    ASSERT_EQ(AudioUnitAddRenderNotify(p.unit(), notify, nullptr), noErr);
    Block a(10000, 1), b(100, 2);
    p.process(a.in, a.out, 10000);
    p.process(b.in, b.out, 100);
    p.comp->setActive(false);
    p.comp->setActive(true);
    p.process(b.in, b.out, 100);
    // Removal needs the same function and the same context pointer as the registration.
    AudioUnitRemoveRenderNotify(p.unit(), notify, nullptr);
    // Pairs of sample time and frames. 10000 frames with a limit of 4096 become 4096 at 0, 4096 at
    // 4096 and the remaining 1808 at 8192. The next call goes on at 10000, and after the
    // reactivation the count starts at 0 again.
    const std::vector<double> want = {0, 4096, 4096, 4096, 8192, 1808, 10000, 100, 0, 100};
    EXPECT_EQ(times, want);
}

TEST(MacVst3Latency, ASetStateThatChangesItRestartsAtOnce) {
    Plugin p, q;
    ASSERT_EQ(p.start(48000, 512), kResultOk);
    ASSERT_EQ(q.start(48000, 512), kResultOk);
    // The opposite of p's setting, so the state taken from q is sure to change parameter 31 in p.
    q.ctrl->setParamNormalized(31, p.ctrl->getParamNormalized(31) < 0.5 ? 1.0 : 0.0);
    Stream s;
    ASSERT_EQ(q.comp->getState(&s), kResultOk);
    p.handler.restarts.clear();
    ASSERT_EQ(p.comp->setState(&s), kResultOk);
    // One restart: the new latency and the restored values together.
    ASSERT_EQ(p.handler.restarts.size(), 1u);
    EXPECT_EQ(p.handler.restarts[0], kLatencyChanged | kParamValuesChanged);
    EXPECT_EQ(p.proc->getLatencySamples(), q.proc->getLatencySamples());
    // 53 samples is the default latency at 48 kHz. Without this line the test would also pass if
    // both instances had simply kept it.
    EXPECT_NE(p.proc->getLatencySamples(), 53u);
    pump(0.3);
    // Later rounds of the poll must take the new latency as already reported and not ask for a
    // second restart.
    EXPECT_EQ(p.handler.restarts.size(), 1u);
    EXPECT_TRUE(p.handler.edits.empty());
}
