// The effect class as a host drives it: factory, parameters, state chunk, initial and last state,
// latency reports, bus arrangements, setup and processing against a second core, editor host.
#include "test_host.h"

#include "param_record.h"

#include <cmath>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "factory_state.h"
#include "fake_platform.h"
#include "zb_vst3.h"
#include "zbc_internal.h"

using namespace zbtest;

extern "C" IPluginFactory* PLUGIN_API GetPluginFactory();

namespace {

// One plug-in instance made by the factory, initialised, with a handler attached.
struct Plug {
    // Pass false to get an object that was created but never initialised, for checking calls that
    // arrive before there is a core.
    explicit Plug(bool init = true) {
        IPluginFactory* f = GetPluginFactory();
        TUID cid;
        kProcessorUID.toTUID(cid);
        void* obj = nullptr;
        EXPECT_EQ(f->createInstance(cid, IComponent::iid, &obj), kResultOk);
        // Balances the reference that GetPluginFactory added; the created object does not need
        // this pointer any more.
        f->release();
        // The void pointer holds an IComponent address, so it must go back through IComponent
        // first. A direct cast to the class would skip the adjustment for its base and could give
        // a wrong address.
        v = static_cast<ZBVelmora*>(static_cast<IComponent*>(obj));
        if (init) {
            EXPECT_EQ(v->initialize(context), kResultOk);
            v->setComponentHandler(&handler);
        }
    }
    // terminate runs here even if the test already called it or never initialised the object, so
    // the plug-in has to accept both. It comes before the handler is dropped, in the order a host
    // uses.
    ~Plug() {
        v->terminate();
        // The handler is a member of this struct and dies with it, so the plug-in must let go of
        // its pointer first.
        v->setComponentHandler(nullptr);
        v->release();
        context->release();
    }
    std::vector<uint8_t> state() {
        Stream s;
        EXPECT_EQ(v->getState(&s), kResultOk);
        return s.bytes;
    }
    // Reads the controller side in host index order, bypass included, so two plug-ins can be
    // compared value by value without knowing the ids.
    std::vector<double> controllerValues() {
        std::vector<double> r;
        for (int32 i = 0; i < v->getParameterCount(); ++i) {
            ParameterInfo pi;
            v->getParameterInfo(i, pi);
            r.push_back(v->getParamNormalized(pi.id));
        }
        return r;
    }
    FObject* context = new FObject;
    Handler handler;
    ZBVelmora* v = nullptr;
};

// A chunk as the plug-in writes it, with any count, bypass word and values.
std::vector<uint8_t> chunk(const std::vector<float>& values, uint32_t bypass = 0,
                           const char* magic = "ZBVMCOR1", uint32_t version = 1) {
    // The header takes 20 bytes: magic at 0, version at 8, bypass at 12, count at 16. Value i
    // follows at 20 + 4 * i, so 48 values give 212 bytes and 45 give 200.
    std::vector<uint8_t> b(20 + 4 * values.size());
    std::memcpy(b.data(), magic, 8);
    zbPutU32(&b[8], version);
    zbPutU32(&b[12], bypass);
    zbPutU32(&b[16], uint32_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        uint32_t bits;
        // Copies the bit pattern instead of converting the number, so the value comes back
        // exactly.
        std::memcpy(&bits, &values[i], 4);
        zbPutU32(&b[20 + 4 * i], bits);
    }
    return b;
}

// The plain table defaults in id order. A fresh Plug does not hold these, because it starts from
// the factory state unless told otherwise.
std::vector<float> defaults() {
    std::vector<float> v;
    for (int i = 0; i < ZBP_COUNT; ++i)
        v.push_back(rec(i).def);
    return v;
}

class Vst3Effect : public ::testing::Test {
  protected:
    // Initialisation reads both the variable and the last state, so anything left by an earlier
    // test would change the starting values of the next Plug.
    void SetUp() override {
        setEnv("ZBRILLO_NO_STATE", nullptr);
        lastState() = LastState();
    }
    void TearDown() override { setEnv("ZBRILLO_NO_STATE", nullptr); }
};

} // namespace

TEST_F(Vst3Effect, FactoryAndClassInformation) {
    IPluginFactory* f1 = GetPluginFactory();
    IPluginFactory* f2 = GetPluginFactory();
    // The factory is one shared object, and each call to GetPluginFactory hands out another
    // reference that the caller has to release.
    ASSERT_EQ(f1, f2);
    EXPECT_EQ(f2->release(), 1u); // the second call added one reference

    PFactoryInfo fi;
    ASSERT_EQ(f1->getFactoryInfo(&fi), kResultOk);
    EXPECT_STREQ(fi.vendor, "Quorvane");
    EXPECT_STREQ(fi.url, "");
    EXPECT_STREQ(fi.email, "");
    EXPECT_EQ(fi.flags, 16);
    EXPECT_EQ(f1->countClasses(), 1);

    FUnknownPtr<IPluginFactory3> f3(f1);
    ASSERT_TRUE(f3);
    PClassInfo2 ci;
    ASSERT_EQ(f3->getClassInfo2(0, &ci), kResultOk);
    EXPECT_EQ(ci.cardinality, 2147483647);
    EXPECT_STREQ(ci.category, "Audio Module Class");
    EXPECT_STREQ(ci.name, "ZBVELMORA");
    EXPECT_EQ(ci.classFlags, 0u);
    EXPECT_STREQ(ci.subCategories, "Fx|Mastering");
    EXPECT_STREQ(ci.vendor, "");
    EXPECT_STREQ(ci.version, "1.0.8");
    EXPECT_STREQ(ci.sdkVersion, "VST 3.8.1");
    char id[40];
    FUID::fromTUID(ci.cid).toRegistryString(id);
    EXPECT_STREQ(id, "{5D3A71C2-8E4B-4F19-A6D2-0B573C9E14F8}");
#ifdef _WIN32
    // The class id has the same text on both platforms but other bytes. Windows stores the first
    // three groups with the low byte first, so 5D3A71C2 becomes C2 71 3A 5D; elsewhere the bytes
    // follow the text. The last eight bytes are equal.
    const uint8_t bytes[16] = {0xC2, 0x71, 0x3A, 0x5D, 0x4B, 0x8E, 0x19, 0x4F,
                               0xA6, 0xD2, 0x0B, 0x57, 0x3C, 0x9E, 0x14, 0xF8};
#else
    const uint8_t bytes[16] = {0x5D, 0x3A, 0x71, 0xC2, 0x8E, 0x4B, 0x4F, 0x19,
                               0xA6, 0xD2, 0x0B, 0x57, 0x3C, 0x9E, 0x14, 0xF8};
#endif
    EXPECT_EQ(std::memcmp(ci.cid, bytes, 16), 0);
    PClassInfoW cw;
    ASSERT_EQ(f3->getClassInfoUnicode(0, &cw), kResultOk);
    EXPECT_EQ(u16(cw.name), u"ZBVELMORA");
    EXPECT_EQ(u16(cw.sdkVersion), u"VST 3.8.1");
    EXPECT_EQ(f3->getClassInfo2(1, &ci), kInvalidArgument);

    // Starts as a non-null value so the test can tell that a refused request clears the pointer
    // and does not merely leave it alone.
    void* obj = reinterpret_cast<void*>(1);
    TUID other = {1, 2, 3};
    EXPECT_EQ(f1->createInstance(other, IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);

    // The one object answers as component, processor and controller.
    ASSERT_EQ(f1->createInstance(ci.cid, IComponent::iid, &obj), kResultOk);
    auto* comp = static_cast<IComponent*>(obj);
    // Each smart pointer asks for its interface and holds a reference of its own. With the one
    // from createInstance that makes five, so the release below returns 4.
    FUnknownPtr<IAudioProcessor> proc(comp);
    FUnknownPtr<IEditController> ctrl(comp);
    FUnknownPtr<IProcessContextRequirements> req(comp);
    FUnknownPtr<IConnectionPoint> conn(comp);
    EXPECT_TRUE(proc && ctrl && req && conn);
    EXPECT_EQ(req->getProcessContextRequirements(), 0u);
    EXPECT_EQ(comp->release(), 4u); // the four smart pointers still hold it
    f1->release();
}

TEST_F(Vst3Effect, HostSeesParametersInOrderWithTheirInformation) {
    Plug p;
    ASSERT_EQ(p.v->getParameterCount(), 43);
    std::vector<int32> ids;
    int bypassFlags = 0;
    for (int32 i = 0; i < 43; ++i) {
        ParameterInfo pi;
        ASSERT_EQ(p.v->getParameterInfo(i, pi), kResultTrue);
        ids.push_back(int32(pi.id));
        EXPECT_EQ(pi.unitId, kRootUnitId);
        if (pi.flags & ParameterInfo::kIsBypass) ++bypassFlags;
        // The bypass has no record in the parameter table, so it is skipped here and checked by
        // itself further down.
        if (pi.id == 1000) continue;
        const ZbcParamInfo r = rec(int(pi.id));
        String128 t;
        utf8ToString128(r.title, t);
        EXPECT_EQ(u16(pi.title), u16(t));
        utf8ToString128(r.name, t);
        EXPECT_EQ(u16(pi.shortTitle), u16(t));
        EXPECT_EQ(pi.flags, ParameterInfo::kCanAutomate) << pi.id;
        EXPECT_NEAR(pi.defaultNormalizedValue, zbNormalize(r, r.def), 1e-12);
        // The controller value follows the core (here "Quorvane Basic").
        EXPECT_NEAR(p.v->getParamNormalized(pi.id), zbNormalize(r, p.v->getParam(int(pi.id))), 1e-12);
    }
    // Of the 48 table entries six are not published (3, 33, 34, 35, 36 and 42). That leaves 42,
    // and the bypass comes last as the 43rd.
    std::vector<int32> expected = zbExposedIds();
    expected.push_back(1000);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(bypassFlags, 1);

    struct Row {
        int id;
        std::u16string units;
        int32 steps;
        double def;
    };
    // Defaults are normalized. Logarithmic ranges use log(def / min) / log(max / min): id 5 runs
    // from 40 to 150 Hz with a default of 80, which gives log(2) / log(3.75), about 0.52. Linear
    // ones use the plain fraction, as in 3 / 18.
    const Row rows[] = {
        {44, u"dB", 0, 1.0},
        {29, u"dB", 0, 3.0 / 18.0},
        {0, u"", 1, 1.0},
        {1, u"LUFS", 0, 14.0 / 24.0},
        {5, u"Hz", 0, std::log(2.0) / std::log(3.75)},
        {6, u"%", 0, 0.35},
        {12, u"", 0, 0.5},
        {24, u":1", 0, 2.0 / 19.0},
        {25, u"ms", 0, std::log(15.0) / std::log(100.0)},
        {39, u"", 1, 0.0},
        {45, u"s", 0, std::log(20.0) / std::log(100.0)},
        {47, u"", 1, 1.0},
    };
    for (const Row& r : rows) {
        ParameterInfo pi;
        ASSERT_EQ(p.v->getParameterInfoByTag(ParamID(r.id), pi), kResultTrue);
        EXPECT_EQ(u16(pi.units), r.units) << r.id;
        EXPECT_EQ(pi.stepCount, r.steps) << r.id;
        EXPECT_NEAR(pi.defaultNormalizedValue, r.def, 1e-6) << r.id;
    }
    ParameterInfo bp;
    ASSERT_EQ(p.v->getParameterInfoByTag(1000, bp), kResultTrue);
    EXPECT_EQ(u16(bp.title), u"Bypass");
    EXPECT_EQ(u16(bp.shortTitle), u"Bypass");
    EXPECT_EQ(u16(bp.units), u"");
    EXPECT_EQ(bp.stepCount, 1);
    EXPECT_EQ(bp.defaultNormalizedValue, 0.0);
    // These are the bits of kCanAutomate and kIsBypass together.
    EXPECT_EQ(bp.flags, 0x10001);
    for (int id : {3, 33, 34, 35, 36, 42})
        EXPECT_EQ(p.v->getParameterInfoByTag(ParamID(id), bp), kResultFalse);

    // Texts go through the parameter objects.
    String128 s;
    ASSERT_EQ(p.v->getParamStringByValue(17, 1.0, s), kResultTrue);
    EXPECT_EQ(u16(s), u"20.00 k");
    double n = 0;
    // A decimal comma, a space and a lower-case unit must all be accepted. The result is
    // normalized, so 1.0 means the top of the range and not a plain value.
    TChar typed[] = {'1', ',', '5', ' ', 'k', 'h', 'z', 0};
    ASSERT_EQ(p.v->getParamValueByString(22, typed, n), kResultTrue);
    EXPECT_EQ(n, 1.0);
}

TEST_F(Vst3Effect, ReinitialisingBuildsEverythingOnce) {
    Plug p;
    ASSERT_EQ(p.v->terminate(), kResultOk);
    // terminate has to empty the parameter list, or the second initialize would append to it and
    // the count of 43 below would double.
    EXPECT_EQ(p.v->getParameterCount(), 0);
    ASSERT_EQ(p.v->initialize(p.context), kResultOk);
    EXPECT_EQ(p.v->initialize(p.context), kResultFalse); // already initialised
    EXPECT_EQ(p.v->getParameterCount(), 43);
    EXPECT_EQ(p.v->getUnitCount(), 1);
    EXPECT_EQ(p.v->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(p.v->getBusCount(kAudio, kOutput), 1);
    // One timer after two initialisations shows that terminate stopped the first one; a leftover
    // would make it two.
    EXPECT_EQ(runningTimers(), 1);
    BusInfo bi;
    ASSERT_EQ(p.v->getBusInfo(kAudio, kOutput, 0, bi), kResultTrue);
    EXPECT_EQ(bi.channelCount, 2);
    EXPECT_EQ(u16(bi.name), u"Stereo Out");
    EXPECT_EQ(bi.busType, kMain);
    EXPECT_EQ(bi.flags, uint32(BusInfo::kDefaultActive));
}

TEST_F(Vst3Effect, HostValuesReachTheCore) {
    Plug p;
    struct Row {
        ParamID id;
        double n;
        float plain;
    };
    // On a logarithmic range the middle is the geometric mean: for 40 to 150 Hz that is sqrt(40 *
    // 150) = sqrt(6000), about 77.5. Switches turn on from 0.5 upwards, so 0.49 still reads as 0.
    const Row rows[] = {{5, 0.5, float(std::sqrt(6000.0))},
                        {5, 1.0, 150.0f},
                        {47, 0.7, 1.0f},
                        {47, 0.3, 0.0f},
                        {0, 0.5, 1.0f},
                        {39, 0.49, 0.0f},
                        {44, 0.75, -6.0f}};
    for (const Row& r : rows) {
        EXPECT_EQ(p.v->setParamNormalized(r.id, r.n), kResultOk);
        EXPECT_FLOAT_EQ(p.v->getParam(int(r.id)), r.plain) << r.id;
    }
    const float p3 = p.v->getParam(3);
    // An unpublished id is refused before it reaches the core, which is why the value read
    // beforehand must still be there.
    EXPECT_EQ(p.v->setParamNormalized(3, 1.0), kResultFalse); // not published
    EXPECT_EQ(p.v->getParam(3), p3);
    EXPECT_EQ(p.v->setParamNormalized(33, 1.0), kResultFalse);
    EXPECT_EQ(p.v->setParamNormalized(1000, 0.6), kResultOk);
    EXPECT_TRUE(p.v->getBypass());
    EXPECT_TRUE(p.handler.edits.empty()); // host writes are not echoed back
}

TEST_F(Vst3Effect, ChunkLayoutAndRoundTrip) {
    Plug a;
    a.v->setParam(31, 2.5f);
    a.v->setParam(39, 1.0f);
    a.v->setBypass(true);
    const std::vector<uint8_t> bytes = a.state();
    // 20 header bytes plus 48 values of 4 bytes.
    ASSERT_EQ(bytes.size(), 212u);
    const uint8_t head[20] = {'Z', 'B', 'V', 'M', 'C', 'O', 'R', '1', 1, 0, 0, 0, 1, 0, 0, 0, 48, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), head, 20), 0);
    for (int i = 0; i < ZBP_COUNT; ++i) {
        const float v = a.v->getParam(i);
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        // Compares bits rather than numbers, so a rounding step on the way into the chunk would
        // show. Value 31, for example, sits at byte 144.
        EXPECT_EQ(zbGetU32(&bytes[size_t(20 + 4 * i)]), bits) << i;
    }

    Plug b;
    Stream in(bytes);
    ASSERT_EQ(b.v->setState(&in), kResultOk);
    EXPECT_EQ(b.state(), bytes);
    EXPECT_EQ(b.v->getParamNormalized(1000), 1.0); // hosts compare the bypass after a round trip
    // One object is both component and controller, so setState alone has to refresh the normalized
    // values; no separate controller call is made here.
    EXPECT_EQ(b.controllerValues(), a.controllerValues());

    // A failing stream stops getState at once and passes its error on.
    Stream broken;
    // The first write, the 8 bytes of magic, succeeds and the next one fails, so exactly 8 bytes
    // arrive.
    broken.failWritesAfter = 1;
    EXPECT_EQ(a.v->getState(&broken), kResultFalse);
    EXPECT_EQ(broken.bytes.size(), 8u);
    EXPECT_EQ(a.v->getState(nullptr), kResultFalse);
    EXPECT_EQ(a.v->setState(nullptr), kResultFalse);
}

TEST_F(Vst3Effect, CraftedChunksApplyAsStored) {
    Plug p;
    // 45 values: rider attack and release come from the legacy speed.
    std::vector<float> v45 = defaults();
    // Cuts the list to ids 0 to 44, so 45 and 46 are absent and must be derived from value 3: half
    // of it for 45 and all of it for 46. A speed of 8 gives 4 and 8.
    v45.resize(45);
    v45[3] = 8.0f;
    v45[5] = 120.0f;
    v45[33] = 9.0f; // a meter: never applied
    const float meter = p.v->getParam(33);
    Stream s45(chunk(v45));
    ASSERT_EQ(p.v->setState(&s45), kResultOk);
    EXPECT_EQ(p.v->getParam(45), 4.0f);
    EXPECT_EQ(p.v->getParam(46), 8.0f);
    EXPECT_EQ(p.v->getParam(5), 120.0f);
    EXPECT_EQ(p.v->getParam(33), meter);
    EXPECT_NEAR(p.v->getParamNormalized(5), zbNormalize(rec(5), 120.0), 1e-12);

    // 100 values: the first 48 count; values beyond do not disturb anything.
    std::vector<float> v100(100, 1000.0f);
    for (int i = 0; i < ZBP_COUNT; ++i)
        v100[size_t(i)] = defaults()[size_t(i)];
    v100[44] = -12.0f;
    v100[45] = 7.0f;
    Stream s100(chunk(v100));
    ASSERT_EQ(p.v->setState(&s100), kResultOk);
    EXPECT_EQ(p.v->getParam(44), -12.0f);
    EXPECT_EQ(p.v->getParam(45), 7.0f); // 48 values or more: no migration
    EXPECT_FALSE(p.v->getBypass());

    // Any non-zero bypass word is on, and is written back as 1.
    Stream s2(chunk(defaults(), 2));
    ASSERT_EQ(p.v->setState(&s2), kResultOk);
    EXPECT_TRUE(p.v->getBypass());
    // Byte 12 is the low byte of the little-endian bypass word.
    EXPECT_EQ(p.state()[12], 1);
    EXPECT_EQ(p.v->getParamNormalized(1000), 1.0);
}

TEST_F(Vst3Effect, RefusedChunksChangeNothing) {
    Plug p;
    p.v->setParam(44, -3.0f);
    // Bypass is off and value 44 is -3 here, while the refused chunks carry bypass on and, where
    // they hold values, -20. A chunk that was applied in part before being refused would therefore
    // show.
    const std::vector<uint8_t> before = p.state();
    const std::vector<double> controller = p.controllerValues();

    std::vector<float> changed = defaults();
    changed[44] = -20.0f;
    std::vector<uint8_t> truncated = chunk(changed, 1);
    // Leaves the last value with two of its four bytes, although the header still promises 48
    // values.
    truncated.resize(truncated.size() - 2);
    std::vector<uint8_t> countZero = chunk({}, 1);
    std::vector<uint8_t> tooMany = chunk(changed, 1);
    zbPutU32(&tooMany[16], 5000);
    // Supplies all 5000 values, so the count itself is the reason for the refusal and not a stream
    // that ends early.
    tooMany.resize(20 + 4 * 5000, 0);
    std::vector<uint8_t> shortHeader = chunk(changed, 1);
    // Ends in the middle of the bypass word, which occupies bytes 12 to 15.
    shortHeader.resize(14);
    const std::vector<std::vector<uint8_t>> cases = {
        truncated,   countZero, tooMany, chunk(changed, 1, "ZBVMVST1"), chunk(changed, 1, "ZBVMCOR1", 2),
        shortHeader, {},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        Stream s(cases[i]);
        EXPECT_EQ(p.v->setState(&s), kResultFalse) << "case " << i;
        EXPECT_EQ(p.state(), before) << "case " << i;
        EXPECT_EQ(p.controllerValues(), controller) << "case " << i;
    }
    // A refused chunk must not make the host read latency or parameters again.
    EXPECT_TRUE(p.handler.restarts.empty());
}

TEST_F(Vst3Effect, InitialStateSources) {
    // No last state: "Quorvane Basic" over the table defaults.
    {
        Plug p;
        // The reference is built by hand from a new core and the listed pairs, so the expected
        // values do not come from the plug-in under test.
        ZbcInstance* ref = zbc_create();
        for (const ZBParamPair& pr : kZBQuorvaneBasic)
            zbc_set_param(ref, unsigned(pr.id), pr.value);
        for (int i = 0; i < ZBP_COUNT; ++i)
            EXPECT_EQ(p.v->getParam(i), zbc_get_param(ref, unsigned(i))) << i;
        EXPECT_EQ(p.v->getParam(ZBP_BASS_ON), 1.0f);
        zbc_destroy(ref);
    }
    // A stored last state of 45 values, with the legacy migration.
    std::vector<float> stored = defaults();
    stored.resize(45);
    // The value rule limits 30 to 10 before the migration runs, so 45 becomes 5 and 46 becomes 10,
    // not 15 and 30.
    stored[3] = 30.0f; // stored as 10 by the value rule
    stored[29] = 9.0f;
    lastState().present = true;
    lastState().values = stored;
    {
        Plug p;
        EXPECT_EQ(p.v->getParam(29), 9.0f);
        EXPECT_EQ(p.v->getParam(45), 5.0f);
        EXPECT_EQ(p.v->getParam(46), 10.0f);
        // The factory state has 1 here. Reading 0 shows that a last state replaces the factory
        // state and is not laid over it.
        EXPECT_EQ(p.v->getParam(ZBP_BASS_ON), 0.0f);
    }
    // ZBRILLO_NO_STATE: neither the last state nor the factory state, just the table.
    setEnv("ZBRILLO_NO_STATE", "1");
    {
        Plug p;
        for (int i = 0; i < ZBP_COUNT; ++i)
            EXPECT_EQ(p.v->getParam(i), defaults()[size_t(i)]) << i;
    }
}

TEST_F(Vst3Effect, LastStateIsSavedOnlyAfterEditorChanges) {
    {
        Plug p;
        // setParamNormalized is the host's path and leaves the state unmarked; setParam, used
        // below, is the editor's path and marks it for saving.
        p.v->setParamNormalized(44, 0.5); // host automation is the host's to store
        ASSERT_EQ(p.v->terminate(), kResultOk);
        EXPECT_EQ(lastState().saves, 0);
    }
    {
        Plug p;
        p.v->setParam(44, -7.0f);
        // The values are copied before terminate, because they cannot be relied on once the
        // plug-in has been shut down.
        std::vector<float> now;
        for (int i = 0; i < ZBP_COUNT; ++i)
            now.push_back(p.v->getParam(i));
        ASSERT_EQ(p.v->terminate(), kResultOk);
        EXPECT_EQ(lastState().saves, 1);
        EXPECT_EQ(lastState().values, now);
        EXPECT_EQ(runningTimers(), 0);
    } // the destructor after terminate saves nothing again
    EXPECT_EQ(lastState().saves, 1);
    {
        Plug p;
        // No edit comes before this call, so it saves without needing the dirty mark.
        p.v->saveState(); // the editor's delayed save: at once
        EXPECT_EQ(lastState().saves, 2);
        p.v->markDirty();
    } // terminate saves once more
    EXPECT_EQ(lastState().saves, 3);
    {
        Plug p(false); // never initialised: nothing to save
        p.v->markDirty();
        p.v->saveState();
    }
    EXPECT_EQ(lastState().saves, 3);
}

TEST_F(Vst3Effect, LatencyReports) {
    Plug p;
    ProcessSetup s = setup(48000.0, 512);
    ASSERT_EQ(p.v->setupProcessing(s), kResultOk);
    // 1 ms lookahead with 2x oversampling: 47 + 3/2 + 4.44 samples.
    EXPECT_EQ(p.v->getLatencySamples(), 53u);
    EXPECT_EQ(p.v->getTailSamples(), 54u);
    EXPECT_TRUE(p.handler.restarts.empty());

    p.v->setParam(44, -2.0f); // no latency change, no report
    EXPECT_TRUE(p.handler.restarts.empty());
    p.v->setParam(31, 3.0f); // the editor: reported at once
    ASSERT_EQ(p.handler.restarts, std::vector<int32>{kLatencyChanged});
    // 3 ms at 48 kHz is 144 samples, less one gives 143; the sum of 148.94 rounds to 149.
    EXPECT_EQ(p.v->getLatencySamples(), uint32(std::lround((143.0 + 1.5 + 4.44))));
    // The timer must not repeat a change that the editor path has already reported.
    fireTimers();
    EXPECT_EQ(p.handler.restarts.size(), 1u);

    // Host automation: reported by the next timer tick, once.
    Changes c;
    // This change arrives through process, which a host calls on its audio thread, where asking
    // for a restart is not allowed. It is therefore left for the timer. Buffers are null and the
    // frame count is 0, so the call carries nothing but parameters.
    c.add(47, {0.0});
    ProcessData d = processData(nullptr, nullptr, 0, &c);
    ASSERT_EQ(p.v->process(d), kResultOk);
    EXPECT_EQ(p.handler.restarts.size(), 1u);
    fireTimers();
    EXPECT_EQ(p.handler.restarts.size(), 2u);
    fireTimers();
    EXPECT_EQ(p.handler.restarts.size(), 2u);
    // Without oversampling the 3 samples count in full and the 4.44 drops out: 143 + 3 = 146.
    EXPECT_EQ(p.v->getLatencySamples(), 143u + 3u);

    // A state chunk: at once.
    std::vector<float> v = defaults();
    // The table defaults turn oversampling back on, so latency and values change together and both
    // flags must arrive in a single call.
    Stream st(chunk(v));
    ASSERT_EQ(p.v->setState(&st), kResultOk);
    EXPECT_EQ(p.handler.restarts.size(), 3u);
    EXPECT_EQ(p.handler.restarts.back(), kLatencyChanged | kParamValuesChanged);
}

TEST_F(Vst3Effect, OnlyOneStereoBusEachWay) {
    Plug p;
    using A = SpeakerArrangement;
    struct Row {
        std::vector<A> in, out;
        tresult result;
    };
    const Row rows[] = {
        {{SpeakerArr::kStereo}, {SpeakerArr::kStereo}, kResultTrue},
        {{SpeakerArr::kMono}, {SpeakerArr::kStereo}, kResultFalse},
        {{SpeakerArr::kStereo}, {SpeakerArr::kMono}, kResultFalse},
        {{SpeakerArr::k51}, {SpeakerArr::k51}, kResultFalse},
        {{SpeakerArr::kStereo, SpeakerArr::kStereo}, {SpeakerArr::kStereo}, kResultFalse},
        {{SpeakerArr::kStereo}, {SpeakerArr::kStereo, SpeakerArr::kStereo}, kResultFalse},
        {{}, {SpeakerArr::kStereo}, kResultFalse},
    };
    for (const Row& r : rows) {
        // The call takes non-const pointers, so each row is copied before it is passed.
        std::vector<A> in = r.in, out = r.out;
        EXPECT_EQ(p.v->setBusArrangements(in.data(), int32(in.size()), out.data(), int32(out.size())),
                  r.result);
        A arr = 0;
        ASSERT_EQ(p.v->getBusArrangement(kOutput, 0, arr), kResultTrue);
        EXPECT_EQ(arr, SpeakerArr::kStereo); // a refused layout leaves stereo in place
    }
}

TEST_F(Vst3Effect, SetupClampsBlockSizeAndRefusesWhatTheCoreCannotDo) {
    Plug p;
    ProcessSetup s = setup(48000.0, 8);
    ASSERT_EQ(p.v->setupProcessing(s), kResultOk);
    // Block sizes are held between 16 and 65536 frames: 8 is raised to the lower bound and 100000
    // is cut to the upper one.
    EXPECT_EQ(p.v->core->maxFrames, 16);
    s = setup(96000.0, 100000);
    ASSERT_EQ(p.v->setupProcessing(s), kResultOk);
    EXPECT_EQ(p.v->core->maxFrames, 65536);
    EXPECT_EQ(p.v->core->outRate, 96000.0);

    EXPECT_EQ(p.v->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(p.v->canProcessSampleSize(kSample64), kResultFalse);
    s = setup(44100.0, 256, kSample64);
    EXPECT_EQ(p.v->setupProcessing(s), kResultFalse);
    // A refused sample size leaves the earlier setup fully in force: same block limit, same rate,
    // still prepared. A refused rate, tested next, drops the prepared state instead.
    EXPECT_EQ(p.v->core->maxFrames, 65536);
    EXPECT_EQ(p.v->sampleRate, 96000.0);
    EXPECT_TRUE(p.v->prepared);

    // A rate the core refuses: nothing is processed until a later setup succeeds.
    s = setup(1234.5678, 256);
    EXPECT_EQ(p.v->setupProcessing(s), kResultFalse);
    EXPECT_FALSE(p.v->prepared);
    AudioBuf in(2, 256), out(2, 256);
    put(in, 0, noise(256, 1));
    ProcessData d = processData(&in, &out, 256);
    EXPECT_EQ(p.v->process(d), kResultOk);
    EXPECT_EQ(out.data[0], std::vector<float>(256, 0.0f));
    EXPECT_LT(p.v->getLatencySamples(), 10u);
    s = setup(1234567.8, 256);
    EXPECT_EQ(p.v->setupProcessing(s), kResultOk);
    s = setup(44100.0, 256);
    EXPECT_EQ(p.v->setupProcessing(s), kResultOk);
    EXPECT_EQ(p.v->process(d), kResultOk);
    // The same ProcessData is used again. The block of 256 frames is longer than the latency, so
    // delayed noise must already appear in this first block.
    EXPECT_NE(out.data[0], std::vector<float>(256, 0.0f));
}

namespace {

// The plug-in next to a bare core holding the same values: their outputs must agree bit for bit.
// Values change before the setup, so both cores start from the same values and history.
struct Pair {
    explicit Pair(int block) : block(block) {}
    ~Pair() { zbc_destroy(ref); }
    // Sets the plug-in up as a host does, then prepares the reference with the same values.
    void start() {
        ProcessSetup s = setup(48000.0, block);
        EXPECT_EQ(p.v->setupProcessing(s), kResultOk);
        EXPECT_EQ(p.v->setActive(true), kResultOk);
        for (int i = 0; i < ZBP_COUNT; ++i)
            zbc_set_param(ref, unsigned(i), p.v->getParam(i));
        zbc_set_bypass(ref, p.v->getBypass());
        zbc_prepare(ref, 48000.0, block, 2);
        zbc_reset(ref);
    }
    Plug p;
    ZbcInstance* ref = zbc_create();
    int block;
};

} // namespace

TEST_F(Vst3Effect, ProcessingEqualsTheCoreBitForBit) {
    Pair x(512);
    x.p.v->setParamNormalized(29, 0.8);
    x.p.v->setParamNormalized(47, 0.0);
    Changes c;
    // Id 41 ends at the last point: 0.25 on a range of 0 to 100 gives 25. The points in between
    // leave no trace in the value.
    c.add(41, {0.1, 0.9, 0.25}); // only the last point counts
    c.add(3, {1.0});             // not published: ignored
    AudioBuf in(2, 512), out(4, 512);
    ProcessData d0 = processData(&in, &out, 0, &c);
    ASSERT_EQ(x.p.v->process(d0), kResultOk); // no audio, changes still applied
    EXPECT_FLOAT_EQ(x.p.v->getParam(41), 25.0f);
    x.start();

    uint32_t seed = 7;
    // Mixes full, odd and single-frame blocks. Both cores carry their history from one block to
    // the next, so an error in a short block would also spoil the ones after it.
    for (int frames : {512, 17, 300, 1, 512, 64}) {
        std::vector<float> l = noise(size_t(frames), seed++), r = noise(size_t(frames), seed++);
        put(in, 0, l);
        put(in, 1, r);
        // Fills the outputs with 7 so that a sample the plug-in failed to write cannot pass for
        // silence or for a result.
        for (int c2 = 0; c2 < 4; ++c2)
            std::fill(out.data[size_t(c2)].begin(), out.data[size_t(c2)].end(), 7.0f);
        ProcessData d = processData(&in, &out, frames);
        ASSERT_EQ(x.p.v->process(d), kResultOk);
        float* ch[2] = {l.data(), r.data()};
        // The core works in place: l and r hold the input until this call and the expected output
        // after it. They must already have been copied to the plug-in's buffers.
        zbc_process(x.ref, ch, 2, frames);
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(out.data[0][size_t(i)], l[size_t(i)]) << frames << " " << i;
            ASSERT_EQ(out.data[1][size_t(i)], r[size_t(i)]) << frames << " " << i;
            ASSERT_EQ(out.data[2][size_t(i)], 0.0f); // further outputs come out silent
            ASSERT_EQ(out.data[3][size_t(i)], 0.0f);
        }
        EXPECT_EQ(out.buffers.silenceFlags, 0u);
    }
    ZbcViz viz;
    EXPECT_TRUE(x.p.v->getViz(&viz));
}

TEST_F(Vst3Effect, InPlaceNullInputAndMissingRightOutput) {
    Pair x(256);
    x.start();
    const std::vector<float> l = noise(256, 3), r = noise(256, 4);

    // In place: input and output are the same buffers.
    AudioBuf io(2, 256);
    put(io, 0, l);
    put(io, 1, r);
    ProcessData d = processData(&io, &io, 256);
    ASSERT_EQ(x.p.v->process(d), kResultOk);
    // ch keeps pointing into these two vectors for the rest of the test, so later steps refill
    // them at the same size and must not grow them.
    std::vector<float> rl = l, rr = r;
    float* ch[2] = {rl.data(), rr.data()};
    zbc_process(x.ref, ch, 2, 256);
    EXPECT_EQ(io.data[0], rl);
    EXPECT_EQ(io.data[1], rr);

    // A null input channel feeds silence into the chain.
    AudioBuf in(2, 256), out(2, 256);
    put(in, 0, l);
    in.ptrs[1] = nullptr;
    d = processData(&in, &out, 256);
    ASSERT_EQ(x.p.v->process(d), kResultOk);
    rl = l;
    std::fill(rr.begin(), rr.end(), 0.0f);
    // Every block given to the plug-in needs a matching call on the reference, in the same order,
    // or their histories drift apart and the later comparisons fail.
    zbc_process(x.ref, ch, 2, 256);
    EXPECT_EQ(out.data[0], rl);
    EXPECT_EQ(out.data[1], rr);

    // No right output buffer: the left channel is processed alone, never passed on raw.
    AudioBuf in2(2, 256), out2(2, 256);
    put(in2, 0, l);
    put(in2, 1, r);
    out2.ptrs[1] = nullptr;
    d = processData(&in2, &out2, 256);
    ASSERT_EQ(x.p.v->process(d), kResultOk);
    rl = l;
    // The reference gets one channel as well, since processing the left side as half of a stereo
    // pair could give another result.
    zbc_process(x.ref, ch, 1, 256);
    EXPECT_EQ(out2.data[0], rl);
    EXPECT_NE(out2.data[0], l);

    // Anything missing: outputs untouched, still kResultOk.
    AudioBuf mono(1, 256), out3(2, 256);
    std::fill(out3.data[0].begin(), out3.data[0].end(), 5.0f);
    d = processData(&mono, &out3, 256);
    EXPECT_EQ(x.p.v->process(d), kResultOk);
    d = processData(nullptr, &out3, 256);
    EXPECT_EQ(x.p.v->process(d), kResultOk);
    // Only the pointer handed to the plug-in is cleared; the samples stay in data, so they can
    // still be checked below.
    out3.ptrs[0] = nullptr;
    d = processData(&in2, &out3, 256);
    EXPECT_EQ(x.p.v->process(d), kResultOk);
    EXPECT_EQ(out3.data[0], std::vector<float>(256, 5.0f));
}

TEST_F(Vst3Effect, EditorHostSide) {
    Plug p;
    p.v->beginEdit(5);
    p.v->setParam(5, 100.0f);
    p.v->endEdit(5);
    p.v->beginEdit(3); // legacy and meters are not the host's business
    p.v->setParam(3, 2.0f);
    p.v->endEdit(3);
    const double n = zbNormalize(rec(5), 100.0);
    // The three calls belong to id 5. The edits of id 3 reach the core, as checked below, but are
    // not sent to the host.
    ASSERT_EQ(p.handler.edits.size(), 3u);
    EXPECT_EQ(p.handler.edits[0].kind, 'b');
    EXPECT_EQ(p.handler.edits[1].kind, 'p');
    EXPECT_EQ(p.handler.edits[1].id, 5u);
    // The handler receives the normalized value: 100 Hz on 40 to 150 Hz is log(2.5) / log(3.75),
    // about 0.69.
    EXPECT_NEAR(p.handler.edits[1].value, n, 1e-12);
    EXPECT_EQ(p.handler.edits[2].kind, 'e');
    EXPECT_NEAR(p.v->getParamNormalized(5), n, 1e-12);
    EXPECT_EQ(p.v->getParam(5), 100.0f);
    EXPECT_EQ(p.v->getParam(3), 2.0f);
    EXPECT_TRUE(p.v->stateDirty);

    p.handler.edits.clear();
    // setBypass sends begin, perform and end by itself, so the caller does not wrap it in
    // beginEdit and endEdit as it does for setParam.
    p.v->setBypass(true);
    ASSERT_EQ(p.handler.edits.size(), 3u);
    EXPECT_EQ(p.handler.edits[0].kind, 'b');
    EXPECT_EQ(p.handler.edits[1].value, 1.0);
    EXPECT_EQ(p.handler.edits[2].id, 1000u);
    EXPECT_TRUE(p.v->getBypass());
    EXPECT_EQ(p.v->getParamNormalized(1000), 1.0);

    ZbcViz viz;
    EXPECT_FALSE(p.v->getViz(&viz)); // prepared, but nothing processed yet
    // The struct is filled in even when the call returns false, so the version can be read before
    // any audio has run.
    EXPECT_EQ(viz.version, 4u);
    EXPECT_FALSE(p.v->getViz(nullptr));

    EXPECT_EQ(p.v->createView("editor"), nullptr); // hosts show their generic editor for now
    EXPECT_EQ(p.v->createView("other"), nullptr);
    EXPECT_EQ(p.v->createView(nullptr), nullptr);

    // Without initialize there is no core to ask, so the calls below must fall back to neutral
    // answers: zero values, bypass off, no latency and a tail of one sample. setParam has nothing
    // to write to and must simply return.
    Plug bare(false);
    EXPECT_EQ(bare.v->getParam(5), 0.0f);
    bare.v->setParam(5, 100.0f);
    EXPECT_FALSE(bare.v->getBypass());
    EXPECT_FALSE(bare.v->getViz(&viz));
    EXPECT_EQ(bare.v->createView("editor"), nullptr);
    EXPECT_EQ(bare.v->getLatencySamples(), 0u);
    EXPECT_EQ(bare.v->getTailSamples(), 1u);
    EXPECT_EQ(bare.v->setActive(true), kResultOk);
}
