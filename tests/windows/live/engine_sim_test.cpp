// The whole engine (start, both audio threads, stop) against simulated endpoints: stand-in COM objects whose
// streams run on the real clock with jittered wake-ups, in formats the audio system of this test machine
// never offers (16-bit six-channel input, packed 24-bit four-channel output), and that fail, stall or stay
// silent on request.
#include "audio_streams.h"
#include "live_devices.h"
#include "live_engine.h"
#include "live_format.h"
#include "zb_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace {

// Describes one simulated endpoint. SimDevice copies it into the client at each activation, so a
// change made later reaches the next start and leaves the running stream alone.
struct SimConfig {
    uint16_t tag = WAVE_FORMAT_EXTENSIBLE;
    bool floatSamples = true;
    int channels = 2, rate = 48000, bits = 32;
    // At 48000 Hz the defaults are a period of 10 ms and a buffer of 30 ms.
    UINT32 periodFrames = 480, bufferFrames = 1440; // render buffer
    bool deliver = true;                            // capture: packets arrive (a quiet loopback has none)
    int discontinuityEvery = 0;                     // capture: flag every n-th packet
    // These let one step of the start fail: activating the device, getting the service, or
    // starting the stream.
    HRESULT activateHr = S_OK, serviceHr = S_OK, startHr = S_OK;
    // Milliseconds count from the stream's Start; -1 switches the failure off, and likewise the
    // stall below.
    int failAfterMs = -1; // the stream's polling call fails from then on with failHr
    HRESULT failHr = E_FAIL;
    int stallAfterMs = -1, stallMs = 0; // the polling call blocks once
};

// Counted up in the constructors and down in the destructors of SimClient, SimCapture and
// SimRender, so equal values before and after a test mean that no reference was left over. Devices
// and enumerators are not counted.
std::atomic<int> gSimObjects{0}; // clients and services alive

// The steady clock does not jump when the system time is set. Its zero point is arbitrary, so use
// differences.
double nowSec() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class SimClient;

// Hands out the packets its client generates. It holds a reference to the client for its whole
// life, so the client stays alive while the engine still has the service.
class SimCapture : public IAudioCaptureClient {
  public:
    explicit SimCapture(SimClient* c);
    virtual ~SimCapture();
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // The count is kept in a local because refs is gone once the object has deleted itself.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = --refs;
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64*, UINT64*) override;
    // Nothing to do here: GetBuffer has already counted the packet as delivered.
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* n) override;

  private:
    SimClient* client;
    // The first reference belongs to whoever called GetService; there is no extra AddRef on the
    // way out.
    std::atomic<ULONG> refs{1};
};

// The render side: GetBuffer lends the client's scratch memory and ReleaseBuffer records what was
// written into it. It holds its client alive in the same way as SimCapture.
class SimRender : public IAudioRenderClient {
  public:
    explicit SimRender(SimClient* c);
    virtual ~SimRender();
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = --refs;
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT32 n, BYTE** data) override;
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 n, DWORD flags) override;

  private:
    SimClient* client;
    std::atomic<ULONG> refs{1};
};

// One stream. How much is due or played follows from the time since Start, while the clock thread
// merely signals the event; a late or early wake-up therefore changes when the engine looks, not
// how much data there is.
class SimClient : public IAudioClient {
  public:
    SimClient(const SimConfig& c, bool capture) : cfg(c), capture(capture) {
        ++gSimObjects;
        align = cfg.channels * cfg.bits / 8;
        // The scratch memory serves as capture packet or as render buffer, so it has the size of
        // the longer one: by default 1440 frames of 8 bytes, 11520 bytes.
        scratch.assign(static_cast<size_t>(std::max(cfg.bufferFrames, cfg.periodFrames)) * align, 0);
        // Room for at least 12 seconds is reserved up front; keep() stops at the capacity, so
        // recording does not reallocate on the render thread.
        if (!capture) recorded.reserve(static_cast<size_t>(cfg.rate) * cfg.channels * 12);
    }
    virtual ~SimClient() {
        // The clock thread uses this object, and destroying a std::thread that is still joinable
        // would end the process, so it is joined first.
        stopClock();
        --gSimObjects;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IAudioClient))) {
            *out = static_cast<IAudioClient*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = --refs;
        if (n == 0) delete this;
        return n;
    }
    // Accepts whatever is asked for; buffer and period lengths come from the configuration, not
    // from these arguments.
    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE, DWORD, REFERENCE_TIME, REFERENCE_TIME,
                                         const WAVEFORMATEX*, LPCGUID) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* n) override {
        *n = cfg.bufferFrames;
        return S_OK;
    }
    // In units of 100 ns this is 10 ms, the 0.01 that SelectedPairsEndToEnd finds in both
    // latencies.
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME* t) override {
        *t = 100000;
        return S_OK;
    }
    // The render stream's polling call, so a configured failure or stall strikes here. The padding
    // is what was written less what has been played since Start: 1440 frames written and 10 ms
    // gone leave 1440 - 480 = 960.
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* n) override {
        HRESULT hr = poll();
        if (FAILED(hr)) return hr;
        const double consumed = (nowSec() - startTime) * cfg.rate;
        const double pad = static_cast<double>(written) - consumed;
        // After an underrun the written count moves up to the play position. Otherwise the missed
        // frames would remain as a debt, and the padding would read 0 until the engine had written
        // them in addition.
        if (pad < 0) {
            written = static_cast<uint64_t>(consumed); // the device played silence meanwhile
            *n = 0;
        } else {
            *n = static_cast<UINT32>(std::min<double>(pad, cfg.bufferFrames));
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*,
                                                WAVEFORMATEX**) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** f) override {
        // The caller frees this with CoTaskMemFree. The full extensible size is allocated for the
        // plain tags too, which mixBytes relies on when it copies that many bytes.
        auto* x = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
        ZeroMemory(x, sizeof *x);
        x->Format.wFormatTag = cfg.tag;
        x->Format.nChannels = static_cast<WORD>(cfg.channels);
        x->Format.nSamplesPerSec = static_cast<DWORD>(cfg.rate);
        x->Format.wBitsPerSample = static_cast<WORD>(cfg.bits);
        x->Format.nBlockAlign = static_cast<WORD>(align);
        x->Format.nAvgBytesPerSec = static_cast<DWORD>(cfg.rate * align);
        if (cfg.tag == WAVE_FORMAT_EXTENSIBLE) {
            x->Format.cbSize = 22;
            x->Samples.wValidBitsPerSample = static_cast<WORD>(cfg.bits);
            std::memcpy(&x->SubFormat, cfg.floatSamples ? kSubFormatFloat : kSubFormatPcm, 16);
        }
        *f = &x->Format;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* def, REFERENCE_TIME* minP) override {
        // The 64-bit cast comes before the product, since 480 * 10000000 is already too large for
        // 32 bits. The result is 100000 units, 10 ms.
        if (def) *def = static_cast<REFERENCE_TIME>(cfg.periodFrames) * 10000000 / cfg.rate;
        if (minP) *minP = 30000;
        return S_OK;
    }
    // A configured failure returns before the clock thread exists, so there is nothing to stop
    // afterwards. The fields are set before the thread is created because it reads quit at once. A
    // second Start needs a Stop in between: assigning to a joinable std::thread ends the process.
    HRESULT STDMETHODCALLTYPE Start() override {
        if (FAILED(cfg.startHr)) return cfg.startHr;
        startTime = nowSec();
        delivered = 0;
        quit = false;
        clock = std::thread([this] {
            // The fixed seed gives each stream the same sequence of jitter in each run.
            std::mt19937 rng(7);
            std::uniform_int_distribution<int> jitter(-3, 3);
            const int ms = static_cast<int>(cfg.periodFrames * 1000 / cfg.rate);
            while (!quit) {
                // A period of 10 ms sleeps 7 to 13 ms. The lower limit of 1 matters for short
                // periods, where a negative sum would turn into a huge DWORD.
                Sleep(static_cast<DWORD>(std::max(1, ms + jitter(rng))));
                // Until SetEventHandle has been called there is no event to signal.
                if (event) SetEvent(event);
            }
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        stopClock();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE h) override {
        event = h;
        return S_OK;
    }
    // A new service starts with the caller's reference and takes one of its own on this client.
    // Asking a capture stream for the render service, or the reverse, fails with the
    // wrong-endpoint code.
    HRESULT STDMETHODCALLTYPE GetService(REFIID iid, void** out) override {
        *out = nullptr;
        if (FAILED(cfg.serviceHr)) return cfg.serviceHr;
        if (capture && IsEqualIID(iid, __uuidof(IAudioCaptureClient))) {
            *out = static_cast<IAudioCaptureClient*>(new SimCapture(this));
            return S_OK;
        }
        if (!capture && IsEqualIID(iid, __uuidof(IAudioRenderClient))) {
            *out = static_cast<IAudioRenderClient*>(new SimRender(this));
            return S_OK;
        }
        return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
    }

    // The polling call's failure, or its one stall.
    HRESULT poll() {
        // This time has a meaning only after Start has set startTime.
        const double ms = (nowSec() - startTime) * 1000.0;
        // The mark is set before sleeping and is not reset by Start, so a client stalls once in
        // its life. The two atomic flags let the test thread follow the stall from outside.
        if (cfg.stallAfterMs >= 0 && !stalled && ms >= cfg.stallAfterMs) {
            stalled = true;
            stallBegun.store(true);
            Sleep(static_cast<DWORD>(cfg.stallMs));
            stallOver.store(true);
        }
        if (cfg.failAfterMs >= 0 && ms >= cfg.failAfterMs) return cfg.failHr;
        return S_OK;
    }
    // Whole packets whose time has passed, less those handed out. 25 ms after the start, 1200 /
    // 480 = 2.5 counts as 2; with one delivered, one is due. A startTime of 0 means the stream has
    // not started.
    UINT32 packetsDue() const {
        if (!cfg.deliver || startTime == 0.0) return 0;
        const auto due = static_cast<uint64_t>((nowSec() - startTime) * cfg.rate / cfg.periodFrames);
        return due > delivered ? static_cast<UINT32>(due - delivered) : 0;
    }
    // Capture: channel k carries a sine of 100 x (k + 1) Hz at amplitude (k + 1) / 10.
    BYTE* nextPacket(DWORD* flags) {
        const int bps = cfg.bits / 8;
        const int type = sampleTypeOfBytes(mixBytes());
        for (UINT32 i = 0; i < cfg.periodFrames; ++i) {
            // Time comes from the position in the stream, not from the clock, so the sines run on
            // without a break between packets even when the engine fetches them late.
            const double t = static_cast<double>(delivered * cfg.periodFrames + i) / cfg.rate;
            for (int k = 0; k < cfg.channels; ++k)
                writeSample(scratch.data() + i * align + k * bps, type,
                            static_cast<float>((k + 1) / 10.0 * std::sin(2.0 * M_PI * 100.0 * (k + 1) * t)));
        }
        // Counting first makes the packet numbers start at 1: with a setting of 25, packets 25, 50
        // and so on carry the flag.
        ++delivered;
        *flags = (cfg.discontinuityEvery > 0 && delivered % cfg.discontinuityEvery == 0)
                     ? AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY
                     : 0;
        // The same memory is used for the next packet, so its content holds until then.
        return scratch.data();
    }
    const uint8_t* mixBytes() {
        // Fetched once and kept, as each packet and each recorded buffer asks for the sample type.
        if (mix.empty()) {
            WAVEFORMATEX* f = nullptr;
            GetMixFormat(&f);
            mix.assign(reinterpret_cast<uint8_t*>(f),
                       reinterpret_cast<uint8_t*>(f) + sizeof(WAVEFORMATEXTENSIBLE));
            CoTaskMemFree(f);
        }
        return mix.data();
    }
    // Silent buffers are recorded as zeros whatever their bytes hold, as a device would play them.
    void keep(const BYTE* data, UINT32 n, bool silent) {
        const int bps = cfg.bits / 8;
        const int type = sampleTypeOfBytes(mixBytes());
        for (UINT32 i = 0; i < n; ++i)
            for (int k = 0; k < cfg.channels; ++k)
                if (recorded.size() < recorded.capacity())
                    recorded.push_back(silent ? 0.0f : readSample(data + i * align + k * bps, type));
        // Frames count as written even when the recording is full, because GetCurrentPadding
        // depends on this number.
        written += n;
    }

    SimConfig cfg;
    bool capture;
    int align = 0;
    std::vector<uint8_t> scratch, mix;
    std::vector<float> recorded; // render: every frame the engine wrote, interleaved
    // Plain counters without locking, like the recording: the tests read them after engineStop,
    // when the audio threads no longer run.
    uint64_t delivered = 0, written = 0;
    std::atomic<bool> stallBegun{false}, stallOver{false}; // the one stall

  private:
    // Waits for the clock thread to wake, up to one jittered period. A second call, as from the
    // destructor after Stop, finds nothing to join and returns at once.
    void stopClock() {
        quit = true;
        if (clock.joinable()) clock.join();
    }
    std::atomic<ULONG> refs{1};
    // The handle belongs to the caller and is not closed here.
    HANDLE event = nullptr;
    double startTime = 0.0;
    bool stalled = false;
    std::atomic<bool> quit{false};
    std::thread clock;
};

SimCapture::SimCapture(SimClient* c) : client(c) {
    client->AddRef();
    ++gSimObjects;
}
SimCapture::~SimCapture() {
    --gSimObjects;
    // Comes last because it may drop the final reference and destroy the client.
    client->Release();
}
// The capture stream's polling call, where a configured failure or stall strikes. It announces one
// packet at a time, even when several are due.
HRESULT SimCapture::GetNextPacketSize(UINT32* n) {
    const HRESULT hr = client->poll();
    if (FAILED(hr)) return hr;
    *n = client->packetsDue() ? client->cfg.periodFrames : 0;
    return S_OK;
}
HRESULT SimCapture::GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64*, UINT64*) {
    // This is a success code, so FAILED does not catch it; data and frames are left as they were.
    if (!client->packetsDue()) return AUDCLNT_S_BUFFER_EMPTY;
    *data = client->nextPacket(flags);
    *frames = client->cfg.periodFrames;
    return S_OK;
}

SimRender::SimRender(SimClient* c) : client(c) {
    client->AddRef();
    ++gSimObjects;
}
SimRender::~SimRender() {
    --gSimObjects;
    client->Release();
}
HRESULT SimRender::GetBuffer(UINT32 n, BYTE** data) {
    // The check is against the whole buffer, not against the space that is free at the moment.
    if (n > client->cfg.bufferFrames) return AUDCLNT_E_BUFFER_TOO_LARGE;
    std::memset(client->scratch.data(), 0xCD, client->scratch.size()); // the engine must clear what it gets
    *data = client->scratch.data();
    return S_OK;
}
HRESULT SimRender::ReleaseBuffer(UINT32 n, DWORD flags) {
    client->keep(client->scratch.data(), n, (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0);
    return S_OK;
}

// Lives inside SimRig and not on the heap, so AddRef and Release return fixed numbers and delete
// nothing.
class SimDevice : public IMMDevice {
  public:
    SimDevice(const SimConfig& c, bool capture) : cfg(c), capture(capture) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE Activate(REFIID, DWORD, PROPVARIANT*, void** out) override {
        *out = nullptr;
        if (FAILED(cfg.activateHr)) return cfg.activateHr;
        // Gives up the test's hold on the client of the previous start. That client lives on if
        // the engine still keeps references to it.
        drop();
        last = new SimClient(cfg, capture);
        last->AddRef(); // the test's own reference, to look at it after the engine let go
        *out = static_cast<IAudioClient*>(last);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetState(DWORD* s) override {
        *s = DEVICE_STATE_ACTIVE;
        return S_OK;
    }
    // Clearing the pointer makes repeated calls harmless: both Activate and the rig's destructor
    // call this.
    void drop() {
        if (last) last->Release();
        last = nullptr;
    }
    SimConfig cfg;
    bool capture;
    SimClient* last = nullptr;
};

// Looks devices up by id and supports no listing and no default endpoint, so the engine has to
// open exactly the ids in the entries it is given.
class SimEnumerator : public IMMDeviceEnumerator {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow, ERole, IMMDevice**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** out) override {
        auto it = devices.find(id);
        if (it == devices.end()) {
            *out = nullptr;
            return E_NOTFOUND;
        }
        *out = it->second;
        return S_OK;
    }
    // Registration succeeds, but the callback is not kept, so no device notifications arrive from
    // here.
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient*) override {
        return S_OK;
    }
    // The map does not own the devices; they are members of the rig.
    std::map<std::wstring, SimDevice*> devices;
};

// One simulated input and output, registered as the process's endpoints for the test's lifetime.
struct SimRig {
    SimEnumerator en;
    SimDevice in, out;
    DevEntry inEntry, outEntry;
    SimRig(const SimConfig& inCfg, const SimConfig& outCfg, bool loopback = false)
        : in(inCfg, true), out(outCfg, false) {
        en.devices[L"{in}"] = &in;
        en.devices[L"{out}"] = &out;
        inEntry = {L"{in}", L"Sim In", inCfg.channels, inCfg.rate, loopback};
        outEntry = {L"{out}", L"Sim Out", outCfg.channels, outCfg.rate, false};
        // Has to be in place before engineStart opens the devices. The engine is one global
        // object, so test mode is reset here in case an earlier test left it on.
        setDeviceEnumeratorForTest(&en);
        liveEngine.testMode.store(0);
    }
    ~SimRig() {
        // The engine stops first, while its devices and enumerator still exist; then the test's
        // client references go. As this is a destructor, it also cleans up after a failed ASSERT.
        engineStop();
        in.drop();
        out.drop();
        setDeviceEnumeratorForTest(nullptr);
    }
};

// The plain PCM tag without an extension: 6 * 2 = 12 bytes a frame.
SimConfig pcm16x6() {
    SimConfig c;
    c.tag = WAVE_FORMAT_PCM;
    c.floatSamples = false;
    c.channels = 6;
    c.bits = 16;
    return c;
}
// Keeps the default extensible tag, so the PCM sub-format is what names the samples: 4 * 3 = 12
// bytes a frame.
SimConfig packed24x4() {
    SimConfig c;
    c.floatSamples = false;
    c.channels = 4;
    c.bits = 24;
    return c;
}

// Waits until done() holds, at most `seconds`; true when it holds.
template <class F> bool waitUntil(F done, double seconds = 20.0) {
    const double t0 = nowSec();
    // The condition is tested before the time limit, so one that already holds succeeds without
    // sleeping.
    while (!done()) {
        if (nowSec() - t0 > seconds) return false;
        Sleep(5);
    }
    return true;
}

// The start is given in frames and turned into a sample index: frame 10 of channel 2 in four
// channels is sample 42. With nothing to measure the result is 0, the same as for silence, so a
// test for silence has to check the length separately.
double rmsChannel(const std::vector<float>& x, int channels, int ch, size_t from) {
    double s = 0.0;
    size_t n = 0;
    for (size_t i = from * channels + ch; i < x.size(); i += channels, ++n)
        s += static_cast<double>(x[i]) * x[i];
    return n ? std::sqrt(s / n) : 0.0;
}

// Takes the messages out of the queue, so the next count starts from zero. PeekMessageW sees
// windows of the calling thread, so this must run on the thread that created the window.
int countMessages(HWND w, UINT msg) {
    int n = 0;
    MSG m;
    while (PeekMessageW(&m, w, msg, msg, PM_REMOVE))
        ++n;
    return n;
}

// Pair 1 of a 16-bit six-channel input (channels 2 and 3) goes to pair 1 of a packed 24-bit four-channel
// output; the other output channels stay silent, also in the bytes the engine is handed uncleared.
TEST(EngineSim, SelectedPairsEndToEnd) {
    SimConfig in = pcm16x6();
    in.discontinuityEvery = 25;
    SimRig rig(in, packed24x4());
    const double t0 = nowSec();
    // An empty text means that the engine started; as UTF-8, a failure text is readable in the
    // test output.
    ASSERT_EQ(toUtf8(engineStart(rig.inEntry, rig.outEntry, 1, 1, 10)), "");
    EXPECT_EQ(liveEngine.inType, kSamplePcm16);
    EXPECT_EQ(liveEngine.outType, kSamplePcm24);
    EXPECT_EQ(liveEngine.inL, 2);
    EXPECT_EQ(liveEngine.inR, 3);
    EXPECT_EQ(liveEngine.outL, 2);
    EXPECT_EQ(liveEngine.outR, 3);
    EXPECT_EQ(liveEngine.inPeriod, 480u);
    // Capture: a period of 480 / 48000 s and the stream latency of 10 ms. Render: a buffer of 1440
    // / 48000 s and the same latency.
    EXPECT_NEAR(liveEngine.inLatency, 0.01 + 0.01, 1e-9);
    EXPECT_NEAR(liveEngine.outLatency, 0.03 + 0.01, 1e-9);
    // A second and a half of both streams, however long a loaded machine takes for it.
    EXPECT_TRUE(waitUntil(
        [] { return liveEngine.packets.load() >= 150 && liveEngine.renderCallbacks.load() >= 150; }));
    engineStop();
    const double ranFor = nowSec() - t0;
    const int packets = liveEngine.packets.load();
    EXPECT_GE(packets, 150);
    // Every packet the device handed out was counted once; none came before its time.
    EXPECT_EQ(static_cast<uint64_t>(packets), rig.in.last->delivered);
    // Periods of 480 frames make 100 packets a second at most, with one to spare at the edge.
    EXPECT_LE(packets, ranFor * 100.0 + 1.0);
    // The flagged packets are counted as gaps: 150 packets give 6, give or take one.
    EXPECT_NEAR(liveEngine.gaps.load(), packets / 25, 1);
    EXPECT_EQ(liveEngine.errorFlag.load(), 0);
    // The recording outlives engineStop because the device still holds the test's reference to the
    // client.
    const auto& rec = rig.out.last->recorded;
    const size_t frames = rec.size() / 4;
    ASSERT_GT(frames, 48000u);
    const size_t from = frames - 24000; // the last half second
    // A sine of amplitude 0.3 has an RMS of 0.3 / sqrt(2), about 0.212; the next channel's 0.4
    // gives about 0.283.
    EXPECT_NEAR(rmsChannel(rec, 4, 2, from), 0.3 / std::sqrt(2.0), 0.01)
        << "input channel 2 on output channel 2";
    EXPECT_NEAR(rmsChannel(rec, 4, 3, from), 0.4 / std::sqrt(2.0), 0.01)
        << "input channel 3 on output channel 3";
    // Measured from the first frame and compared exactly, so a single leftover 0xCD sample in an
    // unselected channel would fail.
    EXPECT_EQ(rmsChannel(rec, 4, 0, 0), 0.0);
    EXPECT_EQ(rmsChannel(rec, 4, 1, 0), 0.0);
}

// Packets and render buffers longer than a block (9000 and 10000 frames) are handled in pieces of at most
// 4096.
TEST(EngineSim, LongPacketsInPieces) {
    SimConfig in;
    // In pieces of at most 4096 this is 4096 + 4096 + 808 frames; the 10000 of the render buffer
    // are 4096 + 4096 + 1808.
    in.periodFrames = 9000;
    SimConfig out;
    out.periodFrames = 4800;
    out.bufferFrames = 10000;
    SimRig rig(in, out);
    ASSERT_EQ(toUtf8(engineStart(rig.inEntry, rig.outEntry, 0, 0, 10)), "");
    EXPECT_EQ(liveEngine.inPeriod, 9000u);
    EXPECT_EQ(liveEngine.outBufferFrames, 10000u);
    // About 1.5 s of both: 8 packets of 187.5 ms, 15 render periods of 100 ms.
    EXPECT_TRUE(
        waitUntil([] { return liveEngine.packets.load() >= 8 && liveEngine.renderCallbacks.load() >= 15; }));
    engineStop();
    const int packets = liveEngine.packets.load();
    EXPECT_GE(packets, 6);
    // The write position counts frames, so eight packets have to give 72000; a lost last piece
    // would leave it 808 short for each packet.
    EXPECT_EQ(liveEngine.ring.writePos.load(), static_cast<int64_t>(packets) * 9000)
        << "every frame reached the ring";
    EXPECT_EQ(liveEngine.errorFlag.load(), 0);
    const auto& rec = rig.out.last->recorded;
    const size_t frames = rec.size() / 2;
    ASSERT_GT(frames, 24000u);
    EXPECT_NEAR(medianBlockRms(rec, 2, 0, frames - 24000, frames, 48000.0), 0.1 / std::sqrt(2.0), 0.005);
    EXPECT_NEAR(medianBlockRms(rec, 2, 1, frames - 24000, frames, 48000.0), 0.2 / std::sqrt(2.0), 0.005);
}

// In test mode the render thread writes silence but still reads the ring.
TEST(EngineSim, TestModeWritesSilence) {
    SimRig rig(pcm16x6(), packed24x4());
    ASSERT_EQ(toUtf8(engineStart(rig.inEntry, rig.outEntry, 0, 0, 10)), "");
    liveEngine.testMode.store(1);
    // The first wait sees the reading begin, the second sees it go on while test mode is set.
    EXPECT_TRUE(waitUntil([] { return liveEngine.ring.readPos.load() > 0; }));
    const int64_t readBefore = liveEngine.ring.readPos.load();
    EXPECT_TRUE(waitUntil([&] { return liveEngine.ring.readPos.load() > readBefore; }))
        << "the ring is read in test mode";
    engineStop();
    liveEngine.testMode.store(0);
    const auto& rec = rig.out.last->recorded;
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(rmsChannel(rec, 4, ch, 0), 0.0) << ch;
    // Guards the checks above, which an empty recording would pass as well.
    EXPECT_GT(rec.size(), 0u);
}

// A loopback of an endpoint that plays nothing: no packets, but silent blocks for the elapsed time.
TEST(EngineSim, QuietLoopbackFeedsSilence) {
    SimConfig in;
    // No packet becomes due, but the clock thread still signals the event, so the capture thread
    // keeps waking up.
    in.deliver = false;
    SimRig rig(in, SimConfig(), true);
    ASSERT_EQ(toUtf8(engineStart(rig.inEntry, rig.outEntry, 0, 0, 10)), "");
    EXPECT_TRUE(liveEngine.inLoopback);
    // Waiting for the first write keeps the start-up time out of the measured rate.
    EXPECT_TRUE(waitUntil([] { return liveEngine.ring.writePos.load() > 0; }));
    // Two seconds of silence, timed on our clock from the first sample to the last: a late wake-up only
    // moves the end points by its period.
    const int64_t w0 = liveEngine.ring.writePos.load();
    const double t0 = liveClock();
    EXPECT_TRUE(waitUntil([&] { return liveEngine.ring.writePos.load() - w0 >= 96000; }));
    // Both ends are read again after the wait, so the frames that arrived beyond 96000 are set
    // against the time they took. The tolerance allows 43200 to 52800 frames a second.
    const double rate = (liveEngine.ring.writePos.load() - w0) / (liveClock() - t0);
    engineStop();
    EXPECT_EQ(liveEngine.packets.load(), 0);
    EXPECT_NEAR(rate, 48000.0, 48000.0 * 0.1) << "silent frames stand for the elapsed time";
    EXPECT_EQ(liveEngine.errorFlag.load(), 0);
}

// Both streams fail at the same moment, ten starts in a row: one message and one code per start.
TEST(EngineSim, BothThreadsFailOneReport) {
    // A message-only window. Nothing dispatches its messages, so posted ones stay in this thread's
    // queue until countMessages takes them.
    HWND w = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    liveEngine.mainWindow.store(w);
    SimConfig in, out;
    in.failAfterMs = out.failAfterMs = 60;
    in.failHr = E_FAIL;
    out.failHr = AUDCLNT_E_DEVICE_INVALIDATED;
    SimRig rig(in, out);
    int both = 0;
    for (int round = 0; round < 10; ++round) {
        ASSERT_EQ(toUtf8(engineStart(rig.inEntry, rig.outEntry, 0, 0, 10)), "");
        // Both threads end on their own once their streams fail; then every report is in.
        const HANDLE threads[] = {liveEngine.captureHandle, liveEngine.renderHandle};
        // Waits for both threads, not just the first, so that a late second report would be in the
        // queue before the messages are counted.
        const bool ended = WaitForMultipleObjects(2, threads, TRUE, 20000) == WAIT_OBJECT_0;
        EXPECT_TRUE(ended) << "round " << round;
        int32_t code = 0;
        ASSERT_TRUE(readFailure(liveEngine, code)) << "round " << round;
        // Which thread claims the report first is open, so either code is right.
        EXPECT_TRUE(code == static_cast<int32_t>(E_FAIL) ||
                    code == static_cast<int32_t>(AUDCLNT_E_DEVICE_INVALIDATED))
            << std::hex << code;
        EXPECT_EQ(countMessages(w, kMsgEngineError), 1) << "round " << round;
        EXPECT_TRUE(liveEngine.running.load()) << "a failing thread does not stop the engine";
        both += ended;
        engineStop();
    }
    EXPECT_EQ(both, 10);
    // The engine lets go of the window before it is destroyed, so nothing is posted to a dead
    // handle.
    liveEngine.mainWindow.store(nullptr);
    DestroyWindow(w);
}

// A capture thread stuck inside a call of the audio service for 9 s: the stop gives up after 3 s without
// releasing what that thread uses; a start right after waits 3 s more and is refused (with 3 s to spare for a
// loaded machine); once the thread ended, the next start releases the old objects and runs.
TEST(EngineSim, StuckThreadKeepsItsObjects) {
    SimConfig in;
    in.stallAfterMs = 100;
    in.stallMs = 9000;
    SimRig rig(in, SimConfig());
    ASSERT_EQ(toUtf8(engineStart(rig.inEntry, rig.outEntry, 0, 0, 10)), "");
    SimClient* stuckClient = rig.in.last;
    // The device drops its own reference at the next activation; this one keeps the client valid
    // for the checks until the end.
    stuckClient->AddRef();
    EXPECT_TRUE(waitUntil([&] { return stuckClient->stallBegun.load(); }));
    const double t0 = liveClock();
    engineStop();
    const double stopTook = liveClock() - t0;
    // The limits bracket the 3 s wait: the stop must neither return early nor wait out the 9 s
    // stall.
    EXPECT_GE(stopTook, 2.9);
    EXPECT_LT(stopTook, 5.0);
    EXPECT_EQ(engineStuckThreads(), 1);
    EXPECT_FALSE(liveEngine.running.load());
    // The engine no longer points at the client although it has not released it; the reference
    // count below shows that.
    EXPECT_EQ(liveEngine.inClient, nullptr);
    // Our reference, the device's test reference, and the engine's client and service still hold it.
    EXPECT_GT(stuckClient->AddRef(), 3u);
    // Undoes the AddRef above, which was made just to read the count.
    stuckClient->Release();

    EXPECT_EQ(engineStart(rig.inEntry, rig.outEntry, 0, 0, 10), msgText(ZBT_ERR_DEVICE_REFUSES));
    EXPECT_EQ(engineStuckThreads(), 1);
    // The stall ends about 9.1 s after the start; its thread then ends, which the next start waits for.
    EXPECT_TRUE(waitUntil([&] { return stuckClient->stallOver.load(); }));
    // The new client gets a copy of this changed configuration and runs without a stall; the old
    // one keeps its own.
    rig.in.cfg.stallAfterMs = -1;
    ASSERT_EQ(toUtf8(engineStart(rig.inEntry, rig.outEntry, 0, 0, 10)), "");
    EXPECT_EQ(engineStuckThreads(), 0);
    // A count of 0 means that ours was the last reference. The client is deleted by this call and
    // stuckClient must not be used again.
    EXPECT_EQ(stuckClient->Release(), 0u) << "the old client was released once its thread ended";
    EXPECT_TRUE(waitUntil([] { return liveEngine.packets.load() > 0; }));
    engineStop();
}

// One row for each way a start can fail. Failures to open a device carry the Input or Output
// prefix; failures at later steps give the plain text.
TEST(EngineSim, StartRefusals) {
    struct Case {
        const char* what;
        SimConfig in, out;
        std::wstring want;
    };
    SimConfig pcm8;
    pcm8.tag = WAVE_FORMAT_PCM;
    pcm8.floatSamples = false;
    pcm8.bits = 8;
    SimConfig slow;
    slow.rate = 4000;
    // 40 frames at 4000 Hz keep the usual 10 ms period, so the rate is the unusual part.
    slow.periodFrames = 40;
    SimConfig noService;
    noService.serviceHr = E_NOINTERFACE;
    SimConfig busy;
    busy.startHr = AUDCLNT_E_DEVICE_IN_USE;
    SimConfig denied;
    denied.activateHr = E_ACCESSDENIED;
    SimConfig gone;
    gone.activateHr = AUDCLNT_E_DEVICE_INVALIDATED;
    const Case cases[] = {
        {"8-bit output", SimConfig(), pcm8, msgText(ZBT_ERR_FORMAT_UNSUPPORTED)},
        {"4 kHz input", slow, SimConfig(), msgText(ZBT_ERR_RATE_UNKNOWN)},
        {"no capture service", noService, SimConfig(), msgText(ZBT_ERR_DEVICE_REFUSES)},
        {"output does not start", SimConfig(), busy, msgText(ZBT_ERR_DEVICE_EXCLUSIVE)},
        {"input access denied", denied, SimConfig(),
         msgText(ZBT_INPUT_PREFIX) + msgText(ZBT_ERR_NO_MIC_ACCESS_WIN)},
        {"output gone", SimConfig(), gone, msgText(ZBT_OUTPUT_PREFIX) + msgText(ZBT_ERR_DEVICE_INVALIDATED)},
    };
    for (const Case& c : cases) {
        // Taken before the rig exists and compared after it is gone, since the rig's devices hold
        // a reference to the last client until they are destroyed.
        const int before = gSimObjects.load();
        {
            SimRig rig(c.in, c.out);
            EXPECT_EQ(engineStart(rig.inEntry, rig.outEntry, 0, 0, 10), c.want) << c.what;
            // A refused start must leave the engine as if it had not been called: not running,
            // without a thread handle, client or format from the steps that had succeeded.
            EXPECT_FALSE(liveEngine.running.load()) << c.what;
            EXPECT_EQ(liveEngine.captureHandle, nullptr) << c.what;
            EXPECT_EQ(liveEngine.inClient, nullptr) << c.what;
            EXPECT_EQ(liveEngine.outFormat, nullptr) << c.what;
        }
        EXPECT_EQ(gSimObjects.load(), before) << c.what << ": everything released";
    }
}

} // namespace
