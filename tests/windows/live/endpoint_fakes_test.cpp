// The engine's stream set-up against a stand-in device and client: every way the low-latency path can fail
// ends on the classic path (after a failed low-latency initialisation on a fresh client, because this client,
// like the real one, refuses a second initialisation), and the device-notification object.
#include "live_devices.h"
#include "live_engine.h"
#include "live_format.h"
#include "live_timing.h"
#include "zb_settings.h"
#include "zb_text.h"

#include <mmreg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// The sub-formats as the documentation writes them, laid out by the compiler's GUID structure.
const GUID kGuidPcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID kGuidFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

struct ClientConfig {
    bool offer3 = true;
    HRESULT enginePeriodHr = S_OK;
    // Engine periods in frames. At 48000 Hz the default 480 is 10 ms, the fundamental 48 is 1 ms
    // and the minimum 144 is 3 ms.
    UINT32 def = 480, fund = 48, minP = 144, maxP = 480;
    HRESULT initSharedHr = S_OK;
    HRESULT classicInitHr = S_OK;
    // In units of 100 ns, so 100000 is 10 ms.
    REFERENCE_TIME defaultPeriod = 100000;
    UINT32 rate = 48000;
};

// What the clients were asked to do. The test owns the log and the clients hold a reference to it,
// so it has to outlive them; a client and its replacement add to the same counts.
struct ClientLog {
    int sharedInits = 0, classicInits = 0, enginePeriodQueries = 0;
    // This, the classic duration and the flags are filled in only by an accepted initialisation;
    // the counters above also include refused ones.
    UINT32 sharedPeriod = 0;
    REFERENCE_TIME classicDuration = 0;
    DWORD classicFlags = 0;
    HANDLE event = nullptr;
    int activations = 0;
    void* openedClient = nullptr; // the client whose event was set
};

// Raised by the constructor and lowered by the destructor, so a reference that is never released
// leaves it above zero.
std::atomic<int> gClientsAlive{0};

class FakeClient : public IAudioClient3 {
  public:
    FakeClient(const ClientConfig& c, ClientLog& log) : cfg(c), log(log) { ++gClientsAlive; }
    virtual ~FakeClient() { --gClientsAlive; }
    // With offer3 off, the two later interfaces are refused as on a system that lacks them, which
    // forces the classic path. By COM's rules a success adds a reference and a refusal clears the
    // pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IAudioClient)) ||
            (cfg.offer3 &&
             (IsEqualIID(iid, __uuidof(IAudioClient2)) || IsEqualIID(iid, __uuidof(IAudioClient3))))) {
            *out = static_cast<IAudioClient3*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied first, because the member is gone once the object has deleted
        // itself.
        const ULONG n = --refs;
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration,
                                         REFERENCE_TIME periodicity, const WAVEFORMATEX*, LPCGUID) override {
        // Counted before anything can be refused, so the log shows attempts: a zero means that the
        // path was never tried.
        ++log.classicInits;
        if (initialised) return AUDCLNT_E_ALREADY_INITIALIZED;
        // Shared mode takes its period from the engine, so the periodicity argument must be 0.
        if (mode != AUDCLNT_SHAREMODE_SHARED || periodicity != 0) return E_INVALIDARG;
        // Set before the configured result is looked at: a refused attempt uses this client up as
        // well, and a further one gets AUDCLNT_E_ALREADY_INITIALIZED.
        initialised = true;
        if (FAILED(cfg.classicInitHr)) return cfg.classicInitHr;
        log.classicDuration = duration;
        log.classicFlags = flags;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* n) override {
        *n = 1440;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME* t) override {
        *t = 200000;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*,
                                                WAVEFORMATEX**) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** f) override {
        // The caller frees the format with CoTaskMemFree, so it must come from the matching
        // allocator.
        auto* x = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
        ZeroMemory(x, sizeof *x);
        x->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        x->Format.nChannels = 2;
        x->Format.nSamplesPerSec = cfg.rate;
        x->Format.wBitsPerSample = 32;
        // Two channels of 4 bytes each make 8 bytes per frame, from which the bytes per second
        // below follow.
        x->Format.nBlockAlign = 8;
        x->Format.nAvgBytesPerSec = cfg.rate * 8;
        // The size of the extension behind the basic WAVEFORMATEX: 2 bytes of valid bits, 4 of
        // channel mask and 16 of sub-format.
        x->Format.cbSize = 22;
        x->Samples.wValidBitsPerSample = 32;
        // The bits for front left and front right.
        x->dwChannelMask = 3;
        x->SubFormat = kGuidFloat;
        *f = &x->Format;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* def, REFERENCE_TIME* minP) override {
        // Either pointer may be null, as with the real call.
        if (def) *def = cfg.defaultPeriod;
        if (minP) *minP = 30000;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Start() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE h) override {
        // The event can be set only after an initialisation, so a set-up in the wrong order fails
        // here.
        if (!initialised) return AUDCLNT_E_NOT_INITIALIZED;
        log.event = h;
        // Kept as a bare address for comparison and never dereferenced, so it does no harm once
        // the client is gone.
        log.openedClient = this;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetService(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE IsOffloadCapable(AUDIO_STREAM_CATEGORY, BOOL* b) override {
        *b = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetClientProperties(const AudioClientProperties*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetBufferSizeLimits(const WAVEFORMATEX*, BOOL, REFERENCE_TIME*,
                                                  REFERENCE_TIME*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetSharedModeEnginePeriod(const WAVEFORMATEX*, UINT32* def, UINT32* fund,
                                                        UINT32* minP, UINT32* maxP) override {
        ++log.enginePeriodQueries;
        // On failure the four results stay unwritten, so the caller must not use them.
        if (FAILED(cfg.enginePeriodHr)) return cfg.enginePeriodHr;
        *def = cfg.def;
        *fund = cfg.fund;
        *minP = cfg.minP;
        *maxP = cfg.maxP;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentSharedModeEnginePeriod(WAVEFORMATEX**, UINT32*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE InitializeSharedAudioStream(DWORD flags, UINT32 period, const WAVEFORMATEX*,
                                                          LPCGUID) override {
        ++log.sharedInits;
        if (initialised) return AUDCLNT_E_ALREADY_INITIALIZED;
        // A failed attempt leaves this client unusable, as a real one may be.
        initialised = true;
        if (FAILED(cfg.initSharedHr)) return cfg.initSharedHr;
        // The low-latency stream has to be driven by the event; a set-up that forgot the flag is
        // refused.
        if (!(flags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK)) return E_INVALIDARG;
        log.sharedPeriod = period;
        return S_OK;
    }

  private:
    ClientConfig cfg;
    ClientLog& log;
    ULONG refs = 1;
    bool initialised = false;
};

// Hands out clients and counts how often it was asked. Its own reference count is public so that a
// test can see whether a reference was kept.
class FakeDevice : public IMMDevice {
  public:
    FakeDevice(const ClientConfig& c, ClientLog& log, HRESULT activateHr = S_OK)
        : cfg(c), log(log), activateHr(activateHr) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IMMDevice))) {
            *out = static_cast<IMMDevice*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; } // lives on the test's stack
    // Each successful call makes a new, uninitialised client whose first reference belongs to the
    // caller. A second activation is therefore the only way on after an initialisation has failed.
    HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD, PROPVARIANT*, void** out) override {
        *out = nullptr;
        ++log.activations;
        if (FAILED(activateHr)) return activateHr;
        // The later client interfaces have to be asked for on the client itself, where offer3
        // decides.
        if (!IsEqualIID(iid, __uuidof(IAudioClient))) return E_NOINTERFACE;
        *out = static_cast<IAudioClient*>(new FakeClient(cfg, log));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetState(DWORD* s) override {
        *s = DEVICE_STATE_ACTIVE;
        return S_OK;
    }
    ULONG refs = 1;

  private:
    ClientConfig cfg;
    ClientLog& log;
    HRESULT activateHr;
};

enum Path { kLow, kClassic, kFailed };

// Low latency: 3 ms are 144 frames, 5 ms are 240 (five times the fundamental), and 0 ms is lifted
// to the minimum of 144. Classic: the duration is the larger of the wish and the device's default
// period, so 3 ms becomes 100000 and 20 ms 200000. The period reported there is the default period
// in frames, 480 even for the 20 ms buffer.
TEST(EndpointFakes, EveryFallbackEndsOnTheClassicPath) {
    struct Case {
        const char* what;
        ClientConfig cfg;
        int bufferMs;
        bool loopback;
        Path path;
        UINT32 period;           // frames reported
        int activations;         // clients created
        REFERENCE_TIME duration; // classic buffer duration
    };
    ClientConfig ok;
    ClientConfig no3 = ok;
    no3.offer3 = false;
    ClientConfig queryFails = ok;
    queryFails.enginePeriodHr = E_NOTIMPL;
    ClientConfig fund0 = ok;
    // Rounding to a multiple of 0 would mean dividing by it, so this answer has to be caught
    // before the calculation.
    fund0.fund = 0;
    ClientConfig initFails = ok;
    // The query still succeeds and only the initialisation fails, after which the first client is
    // used up. Hence the two activations in its row.
    initFails.initSharedHr = AUDCLNT_E_ENGINE_PERIODICITY_LOCKED;
    ClientConfig at44 = ok;
    at44.rate = 44100;
    at44.enginePeriodHr = E_NOTIMPL;
    ClientConfig longDefault = ok;
    longDefault.defaultPeriod = 300000;
    // The last three columns are the period, the activations and the classic duration; the
    // duration is 0 in the low-latency rows, where it is not compared.
    const Case cases[] = {
        {"3 ms, low latency offered", ok, 3, false, kLow, 144, 1, 0},
        {"5 ms, rounded to the fundamental", ok, 5, false, kLow, 240, 1, 0},
        {"0 ms, the minimum", ok, 0, false, kLow, 144, 1, 0},
        {"no IAudioClient3", no3, 3, false, kClassic, 480, 1, 100000},
        {"engine period query fails", queryFails, 0, false, kClassic, 480, 1, 100000},
        {"fundamental 0", fund0, 3, false, kClassic, 480, 1, 100000},
        {"low-latency initialisation fails: fresh client", initFails, 3, false, kClassic, 480, 2, 100000},
        {"10 ms is classic", ok, 10, false, kClassic, 480, 1, 100000},
        {"20 ms is classic", ok, 20, false, kClassic, 480, 1, 200000},
        {"a loopback is classic", ok, 3, true, kClassic, 480, 1, 100000},
        {"44.1 kHz, 10 ms", at44, 10, false, kClassic, 441, 1, 100000},
        {"default period above the buffer", longDefault, 10, false, kClassic, 1440, 1, 300000},
    };
    for (const Case& c : cases) {
        ClientLog log;
        FakeDevice dev(c.cfg, log);
        HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        IAudioClient* client = nullptr;
        WAVEFORMATEX* fmt = nullptr;
        UINT32 period = 0;
        const HRESULT hr = openEndpointOn(&dev, c.loopback, c.bufferMs, ev, &client, &fmt, &period);
        // These checks stop the test at once, because the lines below dereference both pointers.
        ASSERT_EQ(hr, S_OK) << c.what;
        ASSERT_NE(client, nullptr) << c.what;
        ASSERT_NE(fmt, nullptr) << c.what;
        EXPECT_EQ(fmt->nSamplesPerSec, c.cfg.rate) << c.what;
        EXPECT_EQ(period, c.period) << c.what;
        EXPECT_EQ(log.activations, c.activations) << c.what;
        EXPECT_EQ(log.event, ev) << c.what;
        // The handle must not be left on a discarded client, as the one handed out would then
        // never signal. The casts lead back to the address that the client stored as its own.
        EXPECT_EQ(log.openedClient,
                  static_cast<void*>(static_cast<IAudioClient3*>(static_cast<FakeClient*>(client))))
            << c.what << ": the event belongs to the client handed out";
        // In the row with two activations this proves that openEndpointOn released the first
        // client itself.
        EXPECT_EQ(gClientsAlive.load(), 1) << c.what << ": a replaced client is released";
        if (c.path == kLow) {
            EXPECT_EQ(log.sharedInits, 1) << c.what;
            EXPECT_EQ(log.sharedPeriod, c.period) << c.what;
            EXPECT_EQ(log.classicInits, 0) << c.what;
        } else {
            // Refused attempts count too, so trying the used-up client before fetching a fresh one
            // would give 2 here.
            EXPECT_EQ(log.classicInits, 1) << c.what;
            EXPECT_EQ(log.classicDuration, c.duration) << c.what;
            EXPECT_TRUE(log.classicFlags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) << c.what;
            EXPECT_EQ((log.classicFlags & AUDCLNT_STREAMFLAGS_LOOPBACK) != 0, c.loopback) << c.what;
        }
        // From 10 ms up, and for a loopback at any size, the engine's periods are not even asked
        // for.
        if (c.bufferMs >= 10 || c.loopback) {
            EXPECT_EQ(log.enginePeriodQueries, 0) << c.what;
        }
        // Client and format belong to the caller after a success. The event is closed last, when
        // no client holds its handle any more.
        client->Release();
        CoTaskMemFree(fmt);
        CloseHandle(ev);
        EXPECT_EQ(gClientsAlive.load(), 0);
        EXPECT_EQ(dev.refs, 1u) << c.what << ": the device is not kept";
    }
}

// Whichever step fails, the caller gets that error, cleared results and nothing to release.
TEST(EndpointFakes, FailuresLeaveNothingOpen) {
    ClientConfig classicFails;
    classicFails.offer3 = false;
    classicFails.classicInitHr = AUDCLNT_E_UNSUPPORTED_FORMAT;
    ClientConfig bothFail;
    bothFail.initSharedHr = E_FAIL;
    // This code can only come from a second, fresh client, since the first would answer
    // AUDCLNT_E_ALREADY_INITIALIZED. It also shows that the later error is reported, not the
    // E_FAIL before it.
    bothFail.classicInitHr = AUDCLNT_E_DEVICE_IN_USE;
    struct Case {
        const char* what;
        ClientConfig cfg;
        HRESULT activateHr;
        int bufferMs;
        HRESULT want;
    } cases[] = {
        {"classic initialisation refused", classicFails, S_OK, 10, AUDCLNT_E_UNSUPPORTED_FORMAT},
        {"both paths refused", bothFail, S_OK, 3, AUDCLNT_E_DEVICE_IN_USE},
        {"activation refused", ClientConfig(), E_ACCESSDENIED, 10, E_ACCESSDENIED},
    };
    for (const Case& c : cases) {
        ClientLog log;
        FakeDevice dev(c.cfg, log, c.activateHr);
        // Deliberately not null, like the format and the period below, so that the test sees
        // whether a failure really clears the results. The address is invalid and must not be
        // used.
        IAudioClient* client = reinterpret_cast<IAudioClient*>(1);
        WAVEFORMATEX* fmt = reinterpret_cast<WAVEFORMATEX*>(1);
        UINT32 period = 7;
        EXPECT_EQ(openEndpointOn(&dev, false, c.bufferMs, nullptr, &client, &fmt, &period), c.want) << c.what;
        EXPECT_EQ(client, nullptr) << c.what;
        EXPECT_EQ(fmt, nullptr) << c.what;
        EXPECT_EQ(period, 0u) << c.what;
        EXPECT_EQ(gClientsAlive.load(), 0) << c.what;
    }
}

// Counts its own deletion.
std::atomic<int> gNotifyDeleted{0};
struct CountedNotify : DevNotify {
    ~CountedNotify() override { ++gNotifyDeleted; }
};

// Removes and counts the waiting messages of one type and leaves others in the queue. PeekMessageW
// sees only the calling thread's queue, so this has to run on the thread that created the window.
int drainMessages(HWND w, UINT msg) {
    int n = 0;
    MSG m;
    while (PeekMessageW(&m, w, msg, msg, PM_REMOVE))
        ++n;
    return n;
}

TEST(DevNotifyTest, ReferenceCountAndInterfaces) {
    gNotifyDeleted = 0;
    // Must come from the heap, because the last Release deletes it.
    DevNotify* n = new CountedNotify;
    void* p = nullptr;
    EXPECT_EQ(n->QueryInterface(__uuidof(IUnknown), &p), S_OK);
    // The identity pointer has to be the same object seen through the notification interface.
    EXPECT_EQ(p, static_cast<IMMNotificationClient*>(n));
    EXPECT_EQ(n->QueryInterface(__uuidof(IMMNotificationClient), &p), S_OK);
    // Not null beforehand, so that the refused query visibly clears it.
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(n->QueryInterface(__uuidof(IAudioClient), &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    // One reference from creation and two from the successful queries make 3, and this call makes
    // 4. The refused query added none.
    EXPECT_EQ(n->AddRef(), 4u);
    EXPECT_EQ(n->Release(), 3u);
    EXPECT_EQ(n->Release(), 2u);
    EXPECT_EQ(n->Release(), 1u);
    EXPECT_EQ(gNotifyDeleted.load(), 0);
    // The last reference goes here, and the pointer must not be used afterwards.
    EXPECT_EQ(n->Release(), 0u);
    EXPECT_EQ(gNotifyDeleted.load(), 1);
}

TEST(DevNotifyTest, EndpointEventsPostOneMessageEach) {
    // A message-only window of a predefined class: it needs no registration, never appears on
    // screen and still receives posted messages.
    HWND w = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    DevNotify* n = new DevNotify;
    const PROPERTYKEY key = {};
    // No window yet: nothing is posted.
    liveEngine.mainWindow.store(nullptr);
    n->OnDeviceAdded(L"{x}");
    n->OnDeviceRemoved(L"{x}");
    // Drained without a window filter on purpose: a message posted to a null window would land in
    // this thread's own queue, where a filter for one window would miss it.
    EXPECT_EQ(drainMessages(nullptr, kMsgDevicesChanged), 0);

    liveEngine.mainWindow.store(w);
    EXPECT_EQ(n->OnDeviceStateChanged(L"{a}", DEVICE_STATE_UNPLUGGED), S_OK);
    EXPECT_EQ(n->OnDeviceAdded(L"{b}"), S_OK);
    EXPECT_EQ(n->OnDeviceRemoved(L"{c}"), S_OK);
    EXPECT_EQ(drainMessages(w, kMsgDevicesChanged), 3);
    // These two events are acknowledged but post nothing, since neither changes which devices
    // there are.
    EXPECT_EQ(n->OnDefaultDeviceChanged(eRender, eConsole, L"{a}"), S_OK);
    EXPECT_EQ(n->OnPropertyValueChanged(L"{a}", key), S_OK);
    EXPECT_EQ(drainMessages(w, kMsgDevicesChanged), 0);

    // From the audio system's own threads, several in a row: one message each, none lost.
    std::vector<std::thread> ts;
    // Four threads with five events each make the 20 messages expected below.
    for (int k = 0; k < 4; ++k)
        ts.emplace_back([n] {
            for (int i = 0; i < 5; ++i)
                n->OnDeviceStateChanged(L"{a}", DEVICE_STATE_ACTIVE);
        });
    // Joining first guarantees that every message is already in the queue when it is counted.
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(drainMessages(w, kMsgDevicesChanged), 20);
    EXPECT_EQ(drainMessages(w, kMsgEngineError), 0);

    // The engine's window is cleared before the real one is destroyed, so later events have no
    // dead handle to post to.
    liveEngine.mainWindow.store(nullptr);
    n->OnDeviceRemoved(L"{c}");
    EXPECT_EQ(drainMessages(w, kMsgDevicesChanged), 0);
    n->Release();
    DestroyWindow(w);
}

// The platform-free format reader sees the same fields as the Windows structure.
TEST(EndpointFakes, FormatBytesMatchTheWindowsLayout) {
    // A comparison of raw memory, which also covers the byte order of the GUID's first three
    // fields.
    EXPECT_EQ(std::memcmp(&kGuidFloat, kSubFormatFloat, 16), 0);
    EXPECT_EQ(std::memcmp(&kGuidPcm, kSubFormatPcm, 16), 0);
    WAVEFORMATEXTENSIBLE x;
    ZeroMemory(&x, sizeof x);
    x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    x.Format.nChannels = 6;
    x.Format.nSamplesPerSec = 44100;
    x.Format.wBitsPerSample = 24;
    // Six channels of 3 bytes each.
    x.Format.nBlockAlign = 18;
    x.Format.cbSize = 22;
    x.Samples.wValidBitsPerSample = 24;
    x.SubFormat = kGuidPcm;
    const MixFormatFields f = readMixFormat(reinterpret_cast<const uint8_t*>(&x));
    EXPECT_EQ(f.tag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(f.channels, 6);
    EXPECT_EQ(f.rate, 44100u);
    EXPECT_EQ(f.blockAlign, 18);
    EXPECT_EQ(f.bits, 24);
    EXPECT_EQ(sampleTypeOf(f), kSamplePcm24);
    // The tag still says extensible, so the sample type has to come from the sub-format and the
    // bit depth.
    x.SubFormat = kGuidFloat;
    x.Format.wBitsPerSample = 32;
    EXPECT_EQ(sampleTypeOfBytes(reinterpret_cast<const uint8_t*>(&x)), kSampleFloat32);
}

TEST(EndpointTexts, Utf8ForFilesAndConsole) {
    EXPECT_EQ(toUtf8(L""), "");
    EXPECT_EQ(toUtf8(L"Kan\u00e4le \u58f0\u9053"), "Kan\xc3\xa4le \xe5\xa3\xb0\xe9\x81\x93");
    EXPECT_EQ(toUtf8(L"{0.0.1.00000000}.{6576753d}"), "{0.0.1.00000000}.{6576753d}");
    const wchar_t astral[] = {0xD83C, 0xDFA7, 0}; // U+1F3A7 as a surrogate pair
    EXPECT_EQ(toUtf8(astral), "\xf0\x9f\x8e\xa7");
    // Through the language's own text: the channel suffix in the current language.
    EXPECT_EQ(toUtf8(msgText(ZBT_CHANNELS)), zbTextIn(ZBT_CHANNELS, zbLang()));
}

// Stopping must be harmless when nothing was started, and again when repeated. Afterwards the
// engine holds no handle and no client, and no thread counts as stuck.
TEST(EngineStop, NothingStarted) {
    engineStop();
    engineStop();
    EXPECT_FALSE(liveEngine.running.load());
    EXPECT_EQ(liveEngine.captureHandle, nullptr);
    EXPECT_EQ(liveEngine.inClient, nullptr);
    EXPECT_EQ(engineStuckThreads(), 0);
}

} // namespace
