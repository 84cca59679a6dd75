// The real bundle, loaded the way a host loads it: LoadLibrary, the module's exports, the factory,
// and one instance driven through its interfaces. Runs under Wine in the Windows build.
#include "test_host.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "../../core/click_measure.h"
#include "host_fuzz.h"
#include "zb_vst3.h" // only for the class layout: the editor-host side is not an interface
#include "zbc.h"

using namespace zbtest;

namespace {

using GetFactoryProc = IPluginFactory*(PLUGIN_API*)();
using EntryProc = bool (*)();

HMODULE gModule = nullptr;
GetFactoryProc gGetFactory = nullptr;

// An export of the module as the function type it has.
template <class F> F exported(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(gModule, name)));
}

std::wstring bundlePath() {
    wchar_t exe[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring dir(exe, n);
    dir.resize(dir.find_last_of(L"\\/") + 1);
    std::wstring rel = ZB_BUNDLE_REL;
    for (auto& c : rel)
        if (c == L'/') c = L'\\';
    return dir + rel;
}

std::wstring lastStatePath() {
    PWSTR known = nullptr;
    std::wstring p;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known)) && known) p = known;
    CoTaskMemFree(known);
    return p + L"\\Quorvane\\ZBVELMORA\\last.txt";
}

bool readFile(const std::wstring& path, std::string& out) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return false;
    out.clear();
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return true;
}

void writeFile(const std::wstring& path, const std::string& bytes) {
    FILE* f = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

void setNoState(bool on) {
    SetEnvironmentVariableW(L"ZBRILLO_NO_STATE", on ? L"1" : nullptr);
}

// Lets the user-interface thread's timers fire until done() or about the given time has passed.
template <class F> void pumpMessages(DWORD maxMs, F done) {
    const ULONGLONG end = GetTickCount64() + maxMs;
    while (!done() && GetTickCount64() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    }
}

// One instance from the bundle's factory, initialised with a handler, as a host holds it.
struct Instance {
    Instance() {
        IPluginFactory* f = gGetFactory();
        PClassInfo ci;
        EXPECT_EQ(f->getClassInfo(0, &ci), kResultOk);
        void* obj = nullptr;
        EXPECT_EQ(f->createInstance(ci.cid, IComponent::iid, &obj), kResultOk);
        f->release();
        comp = static_cast<IComponent*>(obj);
        proc = FUnknownPtr<IAudioProcessor>(comp);
        ctrl = FUnknownPtr<IEditController>(comp);
        EXPECT_EQ(comp->initialize(context), kResultOk);
        EXPECT_EQ(ctrl->setComponentHandler(&handler), kResultTrue);
    }
    ~Instance() {
        terminate();
        proc = nullptr;
        ctrl = nullptr;
        comp->release();
        context->release();
    }
    void terminate() {
        if (!live) return;
        live = false;
        comp->terminate();
    }
    ZBEditorHost* editor() { return static_cast<ZBVelmora*>(comp); }
    std::vector<uint8_t> state() {
        Stream s;
        EXPECT_EQ(comp->getState(&s), kResultOk);
        return s.bytes;
    }
    FObject* context = new FObject;
    Handler handler;
    IComponent* comp = nullptr;
    IPtr<IAudioProcessor> proc;
    IPtr<IEditController> ctrl;
    bool live = true;
};

class Vst3Bundle : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The per-user "last.txt" is put aside and restored afterwards.
        hadLastState() = readFile(lastStatePath(), savedLastState());
        DeleteFileW(lastStatePath().c_str());
        gModule = LoadLibraryW(bundlePath().c_str());
        ASSERT_NE(gModule, nullptr);
        auto init = exported<EntryProc>("InitDll");
        ASSERT_NE(init, nullptr);
        ASSERT_TRUE(init());
        gGetFactory = exported<GetFactoryProc>("GetPluginFactory");
    }
    static void TearDownTestSuite() {
        setNoState(false);
        if (hadLastState())
            writeFile(lastStatePath(), savedLastState());
        else
            DeleteFileW(lastStatePath().c_str());
        if (!gModule) return;
        auto exitDll = exported<EntryProc>("ExitDll");
        EXPECT_TRUE(exitDll && exitDll());
        FreeLibrary(gModule);
        gModule = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(gGetFactory, nullptr);
        setNoState(true); // table defaults, no file written, unless a test says otherwise
    }
    static bool& hadLastState() {
        static bool had = false;
        return had;
    }
    static std::string& savedLastState() {
        static std::string s;
        return s;
    }
};

// Setup, stereo buses, active and processing, as hosts start an effect.
void start(Instance& x) {
    SpeakerArrangement st = SpeakerArr::kStereo;
    x.proc->setBusArrangements(&st, 1, &st, 1);
    ProcessSetup s = setup(48000.0, 512);
    x.proc->setupProcessing(s);
    x.comp->setActive(true);
    x.proc->setProcessing(true);
}

ZbcParamInfo infoOf(ParamID id) {
    ZbcParamInfo r{};
    zbc_param_info(unsigned(id), &r);
    return r;
}

// The bundle's instance for the round trips.
struct WinTarget : FuzzTarget {
    std::unique_ptr<Instance> x;
    WinTarget() { renew(); }
    void renew() override {
        x.reset();
        x.reset(new Instance);
        start(*x);
    }
    IComponent* comp() override { return x->comp; }
    IAudioProcessor* proc() override { return x->proc; }
    IEditController* ctrl() override { return x->ctrl; }
    double processorValue(ParamID id) override {
        if (id == ParamID(kBypassParamId)) return x->editor()->getBypass() ? 1.0 : 0.0;
        return zbNormalize(infoOf(id), x->editor()->getParam(int(id)));
    }
    double expectFor(ParamID id, double v) override {
        if (id == ParamID(kBypassParamId)) return v >= 0.5 ? 1.0 : 0.0;
        const ZbcParamInfo r = infoOf(id);
        return zbNormalize(r, float(zbPlainValue(r, v)));
    }
};

// The 48 values and the bypass word of a chunk the plug-in wrote.
void decodeState(const std::vector<uint8_t>& b, float* values, bool& bypass) {
    ASSERT_EQ(b.size(), 212u);
    bypass = zbGetU32(&b[12]) != 0;
    for (int i = 0; i < ZBP_COUNT; ++i) {
        const uint32_t bits = zbGetU32(&b[size_t(20 + 4 * i)]);
        std::memcpy(&values[i], &bits, 4);
    }
}

} // namespace

TEST_F(Vst3Bundle, ModuleExportsAndFactory) {
    IPluginFactory* f1 = gGetFactory();
    IPluginFactory* f2 = gGetFactory();
    ASSERT_EQ(f1, f2);
    EXPECT_EQ(f2->release(), 1u);
    PFactoryInfo fi;
    ASSERT_EQ(f1->getFactoryInfo(&fi), kResultOk);
    EXPECT_STREQ(fi.vendor, "Quorvane");
    EXPECT_EQ(fi.flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(f1->countClasses(), 1);

    FUnknownPtr<IPluginFactory2> f(f1);
    ASSERT_TRUE(f);
    PClassInfo2 ci;
    ASSERT_EQ(f->getClassInfo2(0, &ci), kResultOk);
    const uint8_t cid[16] = {0xC2, 0x71, 0x3A, 0x5D, 0x4B, 0x8E, 0x19, 0x4F,
                             0xA6, 0xD2, 0x0B, 0x57, 0x3C, 0x9E, 0x14, 0xF8};
    EXPECT_EQ(std::memcmp(ci.cid, cid, 16), 0); // COM byte order
    EXPECT_EQ(ci.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(ci.category, "Audio Module Class");
    EXPECT_STREQ(ci.name, "ZBVELMORA");
    EXPECT_STREQ(ci.subCategories, "Fx|Mastering");
    EXPECT_STREQ(ci.version, "1.0.8");
    EXPECT_STREQ(ci.sdkVersion, "VST 3.8.1");
    FUnknownPtr<IPluginFactory3> f3(f1);
    ASSERT_TRUE(f3);
    PClassInfoW cw;
    ASSERT_EQ(f3->getClassInfoUnicode(0, &cw), kResultOk);
    EXPECT_EQ(u16(cw.name), u"ZBVELMORA");
    f1->release();
}

TEST_F(Vst3Bundle, ProcessesLikeTheCoreBitForBit) {
    Instance x;
    SpeakerArrangement in1 = SpeakerArr::kStereo, out1 = SpeakerArr::kStereo, mono = SpeakerArr::kMono;
    EXPECT_EQ(x.proc->setBusArrangements(&mono, 1, &mono, 1), kResultFalse);
    ASSERT_EQ(x.proc->setBusArrangements(&in1, 1, &out1, 1), kResultTrue);
    EXPECT_EQ(x.proc->canProcessSampleSize(kSample64), kResultFalse);

    // Host automation with three points per queue: only the last counts. It comes before the
    // setup so that the second core below starts from the same values and history.
    Changes c;
    c.add(29, {0.9, 0.1, 0.6});
    c.add(41, {0.0, 0.8});
    AudioBuf in(2, 1024), out(4, 1024);
    ProcessData d0 = processData(&in, &out, 0, &c);
    ASSERT_EQ(x.proc->process(d0), kResultOk);
    ProcessSetup s = setup(44100.0, 1024);
    ASSERT_EQ(x.proc->setupProcessing(s), kResultOk);
    ASSERT_EQ(x.comp->setActive(true), kResultOk);
    x.proc->setProcessing(true);
    float values[ZBP_COUNT];
    bool bypass = true;
    decodeState(x.state(), values, bypass);
    EXPECT_FLOAT_EQ(values[29], 0.6f * 18.0f);
    EXPECT_FLOAT_EQ(values[41], 80.0f);

    // A second core with the same values, in this test program.
    ZbcInstance* ref = zbc_create();
    for (int i = 0; i < ZBP_COUNT; ++i)
        zbc_set_param(ref, unsigned(i), values[i]);
    zbc_set_bypass(ref, bypass);
    ASSERT_EQ(zbc_prepare(ref, 44100.0, 1024, 2), 0);
    uint32_t seed = 11;
    for (int frames : {1024, 333, 1024, 7}) {
        std::vector<float> l = noise(size_t(frames), seed++), r = noise(size_t(frames), seed++);
        put(in, 0, l);
        put(in, 1, r);
        for (int ch = 0; ch < 4; ++ch)
            put(out, ch, std::vector<float>(size_t(frames), 3.0f));
        ProcessData d = processData(&in, &out, frames);
        ASSERT_EQ(x.proc->process(d), kResultOk);
        float* ch[2] = {l.data(), r.data()};
        zbc_process(ref, ch, 2, frames);
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(out.data[0][size_t(i)], l[size_t(i)]) << i;
            ASSERT_EQ(out.data[1][size_t(i)], r[size_t(i)]) << i;
            ASSERT_EQ(out.data[2][size_t(i)], 0.0f);
            ASSERT_EQ(out.data[3][size_t(i)], 0.0f);
        }
    }
    zbc_destroy(ref);
    ZbcViz viz;
    EXPECT_TRUE(x.editor()->getViz(&viz));
    x.proc->setProcessing(false);
    x.comp->setActive(false);
}

TEST_F(Vst3Bundle, LatencyChangesReachTheHost) {
    Instance x;
    ProcessSetup s = setup(48000.0, 256);
    ASSERT_EQ(x.proc->setupProcessing(s), kResultOk);
    EXPECT_EQ(x.proc->getLatencySamples(), 53u);

    // From the editor: at once.
    x.editor()->setParam(31, 3.0f);
    ASSERT_EQ(x.handler.restarts, std::vector<int32>{kLatencyChanged});
    EXPECT_EQ(x.proc->getLatencySamples(), 149u);

    // From host automation: at the next tick of the 100 ms timer, once.
    Changes c;
    c.add(31, {0.0});
    ProcessData d = processData(nullptr, nullptr, 0, &c);
    ASSERT_EQ(x.proc->process(d), kResultOk);
    EXPECT_EQ(x.handler.restarts.size(), 1u);
    pumpMessages(15000, [&] { return x.handler.restarts.size() >= 2; });
    ASSERT_EQ(x.handler.restarts.size(), 2u);
    EXPECT_EQ(x.handler.restarts[1], kLatencyChanged);
    EXPECT_EQ(x.proc->getLatencySamples(), 10u); // 0.1 ms: L = 5, so 4 + 1.5 + 4.44
    pumpMessages(300, [] { return false; });
    EXPECT_EQ(x.handler.restarts.size(), 2u);
}

// The host switches bypass through parameter 1000 on a running tone: both ways without a click
// (the largest second difference near the switch at most twice the steady state's), and the
// latency the host compensates stays the same.
TEST_F(Vst3Bundle, BypassThroughParameter1000IsClickFreeAndKeepsTheLatency) {
    Instance x;
    const double rate = 48000.0;
    const int block = 256;
    ProcessSetup s = setup(rate, block);
    ASSERT_EQ(x.proc->setupProcessing(s), kResultOk);
    ASSERT_EQ(x.comp->setActive(true), kResultOk);
    x.proc->setProcessing(true);
    const uint32 latency = x.proc->getLatencySamples();
    EXPECT_EQ(latency, 53u);

    const int on = 150 * block, off = 300 * block, frames = 420 * block;
    std::vector<float> y[2];
    y[0].reserve(size_t(frames));
    y[1].reserve(size_t(frames));
    AudioBuf in(2, block), out(2, block);
    const double amp = std::pow(10.0, -12.0 / 20.0);
    for (int i = 0; i < frames; i += block) {
        std::vector<float> tone(static_cast<size_t>(block));
        for (int k = 0; k < block; ++k)
            tone[size_t(k)] = float(amp * std::sin(2.0 * M_PI * 997.0 * (i + k) / rate));
        put(in, 0, tone);
        put(in, 1, tone);
        Changes c;
        if (i == on) c.add(1000, {1.0});
        if (i == off) c.add(1000, {0.0});
        ProcessData d = processData(&in, &out, block, &c);
        ASSERT_EQ(x.proc->process(d), kResultOk);
        if (i == on) {
            EXPECT_EQ(x.proc->getLatencySamples(), latency) << "bypassed";
        }
        for (int ch = 0; ch < 2; ++ch)
            y[ch].insert(y[ch].end(), out.data[size_t(ch)].begin(), out.data[size_t(ch)].end());
    }
    EXPECT_EQ(x.proc->getLatencySamples(), latency);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_LE(clickRatio(y[ch], on, rate), 2.0) << "bypass on, channel " << ch;
        EXPECT_LE(clickRatio(y[ch], off, rate), 2.0) << "bypass off, channel " << ch;
    }
    // Settled in bypass, the output is the tone delayed by the reported latency.
    const int k = on + int(0.1 * rate);
    EXPECT_NEAR(y[0][size_t(k)], amp * std::sin(2.0 * M_PI * 997.0 * (k - int(latency)) / rate), 1e-6);
    x.proc->setProcessing(false);
    x.comp->setActive(false);
}

TEST_F(Vst3Bundle, StateRoundTripAndRefusal) {
    Instance a;
    a.editor()->setParam(44, -4.5f);
    FUnknownPtr<IEditController> ctrl(a.comp);
    EXPECT_EQ(ctrl->setParamNormalized(1000, 1.0), kResultOk);
    const std::vector<uint8_t> bytes = a.state();
    ASSERT_EQ(bytes.size(), 212u);
    EXPECT_EQ(std::memcmp(bytes.data(), "ZBVMCOR1\1\0\0\0\1\0\0\0\x30\0\0\0", 20), 0);

    Instance b;
    Stream in(bytes);
    ASSERT_EQ(b.comp->setState(&in), kResultOk);
    EXPECT_EQ(b.state(), bytes);
    EXPECT_EQ(b.ctrl->getParamNormalized(1000), 1.0);
    EXPECT_EQ(b.ctrl->getParamNormalized(44), 19.5 / 24.0);

    std::vector<uint8_t> other = bytes;
    std::memcpy(other.data(), "ZBVMVST1", 8);
    other[20] = 0x55;
    Stream in2(other);
    EXPECT_EQ(b.comp->setState(&in2), kResultFalse);
    EXPECT_EQ(b.state(), bytes);
}

TEST_F(Vst3Bundle, LastStateFile) {
    const std::wstring path = lastStatePath();
    setNoState(false);
    DeleteFileW(path.c_str());
    std::string text;

    { // No edit: nothing written; no file: "Quorvane Basic".
        Instance x;
        EXPECT_EQ(x.editor()->getParam(ZBP_BASS_ON), 1.0f);
        EXPECT_EQ(x.editor()->getParam(ZBP_OUTPUT), -1.0f);
    }
    EXPECT_FALSE(readFile(path, text));

    { // An edit in the editor: written at terminate, once.
        Instance x;
        x.editor()->setParam(ZBP_OUTPUT, -5.0f);
        x.terminate();
        ASSERT_TRUE(readFile(path, text));
        EXPECT_EQ(text.size(), 48u * 9u);              // 48 words of 8 digits, blanks between, a line end
        EXPECT_EQ(text.substr(44 * 9, 8), "c0a00000"); // -5.0
        DeleteFileW(path.c_str());
    } // the destructor after terminate writes nothing again
    EXPECT_FALSE(readFile(path, text));

    { // The editor's delayed save writes at once; a new instance starts from it.
        Instance x;
        x.editor()->setParam(ZBP_OUTPUT, -6.0f);
        x.editor()->saveState();
        EXPECT_TRUE(readFile(path, text));
    }
    {
        Instance x;
        EXPECT_EQ(x.editor()->getParam(ZBP_OUTPUT), -6.0f);
    }

    // ZBRILLO_NO_STATE: the table defaults, and nothing written.
    setNoState(true);
    ASSERT_TRUE(readFile(path, text));
    const std::string before = text;
    {
        Instance x;
        EXPECT_EQ(x.editor()->getParam(ZBP_BASS_ON), 0.0f);
        EXPECT_EQ(x.editor()->getParam(ZBP_OUTPUT), 0.0f);
        EXPECT_EQ(x.editor()->getParam(ZBP_RIDER_TARGET), -16.0f);
        x.editor()->setParam(ZBP_OUTPUT, -9.0f);
    }
    ASSERT_TRUE(readFile(path, text));
    EXPECT_EQ(text, before);
}

// A validator's parameter fuzzing, then a save, a new instance and a restore: every value the host
// set last comes back, on the controller and in the processor (the new instance starts from the
// factory state, whose "Output" of -1 dB must not survive the restore).
TEST_F(Vst3Bundle, FuzzedParametersThenARestoreInANewInstanceBringBackEveryValue) {
    setNoState(false);
    DeleteFileW(lastStatePath().c_str());
    for (const uint64_t seed : {1u, 2u}) {
        for (const bool blocks : {false, true}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (blocks ? ", blocks between" : ""));
            Rng rng(seed);
            Instance a;
            start(a);
            HostView host;
            host.attach(a.ctrl);
            AudioBuf in(2, 64), out(2, 64);
            for (int pass = 0; pass < 20; ++pass) {
                for (ParamID id : host.ids) {
                    const double v = rng.unit();
                    host.set(id, v);
                    String128 text{};
                    ParamValue back = -1;
                    a.ctrl->getParamStringByValue(id, v, text);
                    a.ctrl->getParamValueByString(id, text, back);
                    a.ctrl->getParamNormalized(id);
                    if (blocks) {
                        Changes c;
                        c.add(id, {v});
                        ProcessData d = processData(&in, &out, 64, &c);
                        a.proc->process(d);
                    }
                }
            }
            std::map<ParamID, double> want;
            for (ParamID id : host.ids)
                want[id] = a.ctrl->getParamNormalized(id);
            Stream component, controller;
            ASSERT_EQ(a.comp->getState(&component), kResultOk);
            a.ctrl->getControllerState(&controller);

            Instance b;
            start(b);
            ASSERT_EQ(b.editor()->getParam(ZBP_OUTPUT), -1.0f); // the factory state
            HostView other;
            other.attach(b.ctrl);
            component.pos = 0;
            ASSERT_EQ(b.comp->setState(&component), kResultOk);
            component.pos = 0;
            b.ctrl->setComponentState(&component);
            controller.pos = 0;
            b.ctrl->setControllerState(&controller);
            ProcessData d = processData(&in, &out, 64);
            b.proc->process(d);
            int wrong = 0;
            for (ParamID id : host.ids) {
                const double c = b.ctrl->getParamNormalized(id);
                const ZbcParamInfo r = infoOf(id);
                double expect = want[id] >= 0.5 ? 1.0 : 0.0;
                if (id != ParamID(kBypassParamId)) expect = zbNormalize(r, float(zbPlainValue(r, want[id])));
                wrong += std::fabs(c - expect) > 1e-6;
                EXPECT_NEAR(c, expect, 1e-6) << "id " << id;
                EXPECT_EQ(other.values[id], c) << "id " << id << ": the host never heard of it";
                if (id != ParamID(kBypassParamId)) {
                    EXPECT_EQ(b.editor()->getParam(int(id)), a.editor()->getParam(int(id))) << "id " << id;
                }
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(b.state(), component.bytes);
        }
    }
    DeleteFileW(lastStatePath().c_str());
    setNoState(true);
}

// Random host calls in random order, saves and restores (some into a new instance), seeds 1 to 4.
TEST_F(Vst3Bundle, RandomRoundTripsBringBackExactlyWhatWasSaved) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        WinTarget t;
        const FuzzReport r = roundTrips(t, seed, 100, 60);
        EXPECT_EQ(r.total(), 0) << "seed " << seed << ": processor " << r.processor << ", controller "
                                << r.controller << ", host " << r.host << ", bytes " << r.bytes << ", saved "
                                << r.saved << "; first: " << r.first;
    }
}

// The bypass text follows the switch: bypassed from one half up.
TEST_F(Vst3Bundle, BypassTextFollowsWhatThePluginActsOn) {
    Instance x;
    start(x);
    const struct {
        double n;
        const char16_t* text;
    } cases[] = {{0.0, u"Off"}, {0.49, u"Off"}, {0.5, u"On"}, {0.51, u"On"}, {1.0, u"On"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        const bool on = std::u16string(c.text) == u"On";
        String128 text{};
        ASSERT_EQ(x.ctrl->getParamStringByValue(kBypassParamId, c.n, text), kResultOk);
        EXPECT_EQ(u16(text), c.text);
        x.ctrl->setParamNormalized(kBypassParamId, c.n);
        EXPECT_EQ(x.editor()->getBypass(), on);
        ParamValue back = -1;
        ASSERT_EQ(x.ctrl->getParamValueByString(kBypassParamId, text, back), kResultOk);
        EXPECT_EQ(back >= 0.5, on);
    }
}
