/*
 * Carries audio from an input endpoint to an output endpoint with two threads joined by a ring.
 * engineStart opens both endpoints, settles formats, channels and latencies, prepares the ring,
 * and starts the threads before the clients. The capture thread runs the core on each block and
 * appends it with a time; the render thread reads the ring whenever the output has room.
 * engineStop signals one shared event and waits; what a stuck thread may still use moves to
 * gParked until a later start can release it. Start, stop and parking take no lock, so they belong
 * on one thread.
 */
#include "live_engine.h"

#include <avrt.h>

#include <algorithm>
#include <cstring>

#include "live_format.h"
#include "live_timing.h"
#include "zb_settings.h"
#include "zb_text.h"

LiveEngine liveEngine;

namespace {

// What a stop could not release because a thread that uses it had not ended: kept until that thread ends.
struct Parked {
    HANDLE captureHandle = nullptr, renderHandle = nullptr;
    HANDLE captureEvent = nullptr, renderEvent = nullptr, stopEvent = nullptr;
    IAudioClient* inClient = nullptr;
    IAudioClient* outClient = nullptr;
    IAudioCaptureClient* captureClient = nullptr;
    IAudioRenderClient* renderClient = nullptr;
    WAVEFORMATEX* inFormat = nullptr;
    WAVEFORMATEX* outFormat = nullptr;
    // Set while something is parked. The two thread handles tell which threads were stuck; the
    // other one stays null.
    bool used = false;
};
// One slot is enough: engineStart creates no new thread until releaseParked has emptied it, so a
// later stop cannot overwrite what is still held.
Parked gParked;

// Takes the pointer by reference and clears it, so a second release does nothing. This is what
// lets a stop run on a half-finished start.
template <class T> void releaseCom(T*& p) {
    if (p) p->Release();
    p = nullptr;
}
void closeHandle(HANDLE& h) {
    if (h) CloseHandle(h);
    h = nullptr;
}
void freeFormat(WAVEFORMATEX*& f) {
    if (f) CoTaskMemFree(f);
    f = nullptr;
}

// Stops the two clients and releases what a start opened, in the engine or parked (the same fields).
template <class T> void releaseEndpoints(T& x) {
    // No audio thread may still use x at this point. The results of Stop are ignored, since a
    // client that was opened but never started passes here too. The service objects go before the
    // clients they came from, and the events last, because the clients signal them.
    if (x.inClient) x.inClient->Stop();
    if (x.outClient) x.outClient->Stop();
    releaseCom(x.captureClient);
    releaseCom(x.renderClient);
    releaseCom(x.inClient);
    releaseCom(x.outClient);
    freeFormat(x.inFormat);
    freeFormat(x.outFormat);
    closeHandle(x.captureEvent);
    closeHandle(x.renderEvent);
    closeHandle(x.stopEvent);
}

// Releases what a stuck stop kept, once its threads have ended (waiting up to waitMs for them). True when
// nothing is parked any more.
bool releaseParked(DWORD waitMs) {
    Parked& p = gParked;
    if (!p.used) return true;
    // The handles are packed to the front because a stop may have parked one thread or both, and
    // the wait accepts no null handle.
    HANDLE hs[2];
    DWORD n = 0;
    if (p.captureHandle) hs[n++] = p.captureHandle;
    if (p.renderHandle) hs[n++] = p.renderHandle;
    // Waits for both threads together. The second call does not wait; it catches threads that
    // ended just as the first gave up. On false everything stays parked for the next attempt.
    if (n && WaitForMultipleObjects(n, hs, TRUE, waitMs) != WAIT_OBJECT_0 &&
        WaitForMultipleObjects(n, hs, TRUE, 0) != WAIT_OBJECT_0)
        return false;
    closeHandle(p.captureHandle);
    closeHandle(p.renderHandle);
    releaseEndpoints(p);
    p.used = false;
    return true;
}

// The first failing thread of a start reports; every failing thread then ends.
void threadFailed(HRESULT hr) {
    if (reportFailure(liveEngine, static_cast<int32_t>(hr))) {
        // The thread posts and does not stop the engine itself: engineStop waits for the audio
        // threads, so a call from here would wait for its own thread until the time ran out.
        HWND w = liveEngine.mainWindow.load(std::memory_order_acquire);
        if (w) PostMessageW(w, kMsgEngineError, 0, 0);
    }
}

// Multithreaded apartment and the "Pro Audio" scheduler task for the life of an audio thread.
struct AudioThreadScope {
    HANDLE task = nullptr;
    bool com = false;
    AudioThreadScope() {
        // CoUninitialize must balance a successful entry and nothing else, so the result is kept.
        // A null task is accepted too: the thread then runs without the raised scheduling.
        com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        DWORD index = 0;
        task = AvSetMmThreadCharacteristicsW(L"Pro Audio", &index);
    }
    ~AudioThreadScope() {
        if (task) AvRevertMmThreadCharacteristics(task);
        if (com) CoUninitialize();
    }
};

// Everything a thread uses is copied at its start: a stop that gives up on a stuck thread clears the engine's
// fields, never the objects this thread still holds.
template <class Ctx, void (*Run)(const Ctx&)> DWORD WINAPI audioThread(LPVOID arg) {
    // The heap copy belongs to this thread and is freed at once; c on the stack serves for the
    // rest. The scope is built before Run, so COM is entered before the loop's first call and left
    // after its last.
    const Ctx c = *static_cast<const Ctx*>(arg);
    delete static_cast<Ctx*>(arg);
    AudioThreadScope scope;
    Run(c);
    return 0;
}

// Starts Run on a thread of its own with a copy of ctx; null (and no copy left) when no thread could be made.
template <class Ctx, void (*Run)(const Ctx&)> HANDLE startAudioThread(const Ctx& ctx) {
    Ctx* copy = new Ctx(ctx);
    // Once the thread exists it owns the copy and may already have deleted it, so the copy is
    // touched here only when creation failed.
    HANDLE h = CreateThread(nullptr, 0, audioThread<Ctx, Run>, copy, 0, nullptr);
    if (!h) delete copy;
    return h;
}

// Waits up to waitMs for the endpoint's event; false once the engine stops.
bool waitPeriod(HANDLE stop, HANDLE event, DWORD waitMs) {
    // The stop event comes first because the lowest signalled index is reported, so a stop wins
    // when both are set. Any other result, a timeout included, returns true and lets the loop look
    // at its endpoint.
    HANDLE waits[2] = {stop, event};
    return WaitForMultipleObjects(2, waits, FALSE, waitMs) != WAIT_OBJECT_0;
}

// Calls f(offset, n) over a device buffer of frames, in pieces that the engine's 4096-frame blocks hold.
template <class F> void inBlocks(UINT32 frames, F&& f) {
    // 10000 frames give the calls (0, 4096), (4096, 4096) and (8192, 1808); 0 frames give none.
    for (UINT32 done = 0; done < frames;) {
        const UINT32 piece = std::min<UINT32>(frames - done, 4096);
        f(done, piece);
        done += piece;
    }
}

// The pointers and handles are plain copies that add no reference. They stay valid because
// engineStop releases the originals after the thread has ended, or parks them if it has not.
struct CaptureCtx {
    IAudioCaptureClient* client;
    HANDLE event, stop;
    int blockAlign, bytesPerSample, type, chL, chR;
    UINT32 period;
    double rate;
    bool loopback;
};

void captureLoop(const CaptureCtx& c) {
    LiveEngine& e = liveEngine;
    // The wait needs a limit: a loopback of an endpoint that plays nothing may not signal its
    // event, and the silence step below must still be reached.
    const DWORD waitMs = captureWaitMs(c.period, c.rate);
    double lastTime = liveClock();
    while (waitPeriod(c.stop, c.event, waitMs)) {
        UINT32 size = 0;
        HRESULT hr = c.client->GetNextPacketSize(&size);
        if (FAILED(hr)) {
            threadFailed(hr);
            return;
        }
        // Noted before the packets are drained, since size is 0 after the inner loop in either
        // case. Without it, silence could be added behind real packets.
        const bool nonePending = size == 0;
        // One wake-up may find several packets waiting, so the loop runs until the client reports
        // none.
        while (size != 0) {
            BYTE* data = nullptr;
            UINT32 frames = 0;
            DWORD flags = 0;
            hr = c.client->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
            if (FAILED(hr)) {
                threadFailed(hr);
                return;
            }
            e.packets.fetch_add(1, std::memory_order_relaxed);
            if (flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY)
                e.gaps.fetch_add(1, std::memory_order_relaxed);
            inBlocks(frames, [&](UINT32 done, UINT32 piece) {
                // With the silent flag the buffer's content has no meaning and must not be read.
                // The blocks are cleared for each piece because runPlugin works in place and
                // leaves its last result in them.
                if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) || !data) {
                    std::memset(e.inBlockL, 0, sizeof(float) * piece);
                    std::memset(e.inBlockR, 0, sizeof(float) * piece);
                } else {
                    // The offset is in bytes: with 8 bytes per frame, the second piece of a long
                    // packet starts at 4096 * 8 = 32768.
                    readPair(data + static_cast<size_t>(done) * c.blockAlign, piece, c.blockAlign,
                             c.bytesPerSample, c.type, c.chL, c.chR, e.inBlockL, e.inBlockR);
                }
                lastTime = runPlugin(static_cast<int>(piece));
            });
            // The packet is given back whole, after its last piece was read, because data is
            // invalid from here on. A failure of either call ends the thread through the same
            // check.
            hr = c.client->ReleaseBuffer(frames);
            if (SUCCEEDED(hr)) hr = c.client->GetNextPacketSize(&size);
            if (FAILED(hr)) {
                threadFailed(hr);
                return;
            }
        }
        // A loopback of an endpoint that plays nothing delivers no packets: feed silence for the time.
        if (nonePending && c.loopback) {
            // lastTime moves on only when a block was processed, so when n is 0 the elapsed time
            // carries over to the next wake-up. The result must not exceed 4096, the size of the
            // blocks.
            const int n = loopbackSilenceFrames(liveClock() - lastTime, c.period, c.rate);
            if (n > 0) {
                std::memset(e.inBlockL, 0, sizeof(float) * n);
                std::memset(e.inBlockR, 0, sizeof(float) * n);
                lastTime = runPlugin(n);
            }
        }
    }
}

struct RenderCtx {
    IAudioClient* audio;
    IAudioRenderClient* client;
    HANDLE event, stop;
    int blockAlign, bytesPerSample, type, chL, chR;
    UINT32 bufferFrames;
};

void renderLoop(const RenderCtx& c) {
    LiveEngine& e = liveEngine;
    while (waitPeriod(c.stop, c.event, 2000)) {
        UINT32 padding = 0;
        HRESULT hr = c.audio->GetCurrentPadding(&padding);
        if (FAILED(hr)) {
            threadFailed(hr);
            return;
        }
        // Padding is what the device has still to play: a buffer of 1056 frames with 480 queued
        // leaves 576 to fill. The comparison keeps the unsigned subtraction from wrapping.
        const UINT32 free = c.bufferFrames > padding ? c.bufferFrames - padding : 0;
        if (free == 0) continue;
        BYTE* data = nullptr;
        hr = c.client->GetBuffer(free, &data);
        if (FAILED(hr)) {
            threadFailed(hr);
            return;
        }
        e.renderCallbacks.fetch_add(1, std::memory_order_relaxed);
        // Clearing the whole piece first gives test mode its silence, and also covers the channels
        // of a wider output other than chL and chR.
        std::memset(data, 0, static_cast<size_t>(free) * c.blockAlign);
        const bool silent = e.testMode.load(std::memory_order_relaxed) != 0;
        inBlocks(free, [&](UINT32 done, UINT32 piece) {
            // Read in test mode too, so the controller and the dropout count keep running.
            readRing(e.ring, e.outBlockL, e.outBlockR, static_cast<int>(piece), liveClock());
            if (!silent)
                writePair(data + static_cast<size_t>(done) * c.blockAlign, piece, c.blockAlign,
                          c.bytesPerSample, c.type, c.chL, c.chR, e.outBlockL, e.outBlockR);
        });
        c.client->ReleaseBuffer(free, 0);
    }
}

// The text is complete before engineStop runs, so an error code read with GetLastError for it
// cannot be changed by the clean-up.
std::wstring failStart(const std::wstring& text) {
    engineStop();
    return text;
}

} // namespace

double liveClock() {
    // Fixed for the life of the system; engineStart reads it first, so the audio threads never initialise it.
    static const double tick = [] {
        // A counter of 10000000 ticks per second gives 0.0000001 seconds per tick.
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return 1.0 / static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * tick;
}

int engineStuckThreads() {
    // Counts handles and does not ask whether the threads still run: one that has ended since is
    // counted until releaseParked succeeds.
    return gParked.used ? (gParked.captureHandle ? 1 : 0) + (gParked.renderHandle ? 1 : 0) : 0;
}

void engineSetCore(ZbcInstance* core, double preparedRate) {
    // Plain writes to fields the capture thread uses or engineStart compares, hence the rule about
    // being stopped. The rate must be the one the core was really prepared at, because engineStart
    // skips zbc_prepare when the input rate equals it.
    liveEngine.core = core;
    liveEngine.preparedRate = preparedRate;
}

std::wstring errText(HRESULT code) {
    return errTextIn(static_cast<int32_t>(code), zbLang());
}

double runPlugin(int frames) {
    LiveEngine& e = liveEngine;
    const double t0 = liveClock();
    if (e.core) {
        // The core works in place, so the input blocks hold the result afterwards. Without a core
        // the input reaches the ring unchanged.
        float* ch[2] = {e.inBlockL, e.inBlockR};
        zbc_process(e.core, ch, 2, frames);
    }
    const double t1 = liveClock();
    // Load is processing time over the block's duration: 480 frames at 48000 Hz last 10 ms, so 2
    // ms of work gives 0.2, and above 1 the core is slower than real time. inRate must not be 0;
    // engineStart refuses rates under 8000.
    const double load = (t1 - t0) / (frames / e.inRate);
    double peak = e.peakLoad.load(std::memory_order_relaxed);
    // Raises the peak without a lock. A failed exchange reloads peak, so the loop ends once the
    // value is stored or a higher one is found, even if a reader resets it to 0 in between.
    while (load > peak && !e.peakLoad.compare_exchange_weak(peak, load, std::memory_order_relaxed)) {
    }
    // The ring and the caller get the same time, taken after processing, so the silence step
    // measures from the moment of the last append.
    ringAppend(e.ring, e.inBlockL, e.inBlockR, frames, t1);
    return t1;
}

// On success the client and the format pass to the caller, who frees them with Release and
// CoTaskMemFree. The event stays the caller's and must outlive the stream.
HRESULT openEndpointOn(IMMDevice* device, bool loopback, int bufferMs, HANDLE event, IAudioClient** outClient,
                       WAVEFORMATEX** outFormat, UINT32* periodFrames) {
    *outClient = nullptr;
    *outFormat = nullptr;
    *periodFrames = 0;
    if (!device) return E_POINTER;
    IAudioClient* client = nullptr;
    HRESULT hr =
        device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client));
    if (FAILED(hr)) return hr;
    if (!client) return E_POINTER;
    WAVEFORMATEX* fmt = nullptr;
    hr = client->GetMixFormat(&fmt);
    if (FAILED(hr) || !fmt) {
        client->Release();
        return FAILED(hr) ? hr : E_POINTER;
    }
    // Also serves when the second activation below has failed: releaseCom accepts the null client,
    // and the format is still freed.
    auto fail = [&](HRESULT code) {
        CoTaskMemFree(fmt);
        releaseCom(client);
        return code;
    };
    const uint32_t rate = fmt->nSamplesPerSec;
    bool open = false;
    UINT32 period = 0;
    if (lowLatencyWanted(bufferMs, loopback)) {
        // Set just before the client is initialised. When IAudioClient3 is missing or its periods
        // cannot be read, the client is untouched and the classic path goes on with it.
        bool attempted = false;
        IAudioClient3* c3 = nullptr;
        if (SUCCEEDED(client->QueryInterface(__uuidof(IAudioClient3), reinterpret_cast<void**>(&c3))) && c3) {
            UINT32 def = 0, fund = 0, minP = 0, maxP = 0;
            // A stream's period must be a whole multiple of the fundamental one, so 0 rules this
            // path out.
            if (SUCCEEDED(c3->GetSharedModeEnginePeriod(fmt, &def, &fund, &minP, &maxP)) && fund != 0) {
                const UINT32 p = lowLatencyPeriod(rate, bufferMs, fund, minP, maxP);
                attempted = true;
                if (SUCCEEDED(c3->InitializeSharedAudioStream(AUDCLNT_STREAMFLAGS_EVENTCALLBACK, p, fmt,
                                                              nullptr))) {
                    open = true;
                    period = p;
                }
            }
            c3->Release();
        }
        // A client is initialised once; a failed attempt may have left it unusable, so the classic path
        // starts on a fresh one.
        if (attempted && !open) {
            // The format is an allocation of its own and stays valid after the client it came from
            // is released.
            releaseCom(client);
            hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                  reinterpret_cast<void**>(&client));
            if (FAILED(hr)) return fail(hr);
            if (!client) return fail(E_POINTER);
        }
    }
    if (!open) {
        // REFERENCE_TIME counts units of 100 ns, so a period of 10 ms arrives as 100000.
        REFERENCE_TIME defPeriod = 0, minPeriod = 0;
        hr = client->GetDevicePeriod(&defPeriod, &minPeriod);
        if (FAILED(hr)) return fail(hr);
        DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
        // Lets a render endpoint be opened for capture; without the flag it would offer no capture
        // service.
        if (loopback) flags |= AUDCLNT_STREAMFLAGS_LOOPBACK;
        hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, classicBufferDuration(bufferMs, defPeriod),
                                0, fmt, nullptr);
        if (FAILED(hr)) return fail(hr);
        period = classicPeriodFrames(rate, defPeriod);
    }
    // Both paths meet here. The event must be set after initialisation and before Start, which
    // fails on an event-driven stream that has none.
    hr = client->SetEventHandle(event);
    if (FAILED(hr)) return fail(hr);
    *outClient = client;
    *outFormat = fmt;
    *periodFrames = period;
    return S_OK;
}

HRESULT openEndpoint(const DevEntry& entry, bool loopback, int bufferMs, HANDLE event, IAudioClient** client,
                     WAVEFORMATEX** format, UINT32* periodFrames) {
    *client = nullptr;
    *format = nullptr;
    *periodFrames = 0;
    IMMDeviceEnumerator* en = deviceEnumerator();
    if (!en) return E_FAIL;
    IMMDevice* dev = nullptr;
    HRESULT hr = en->GetDevice(entry.id.c_str(), &dev);
    if (FAILED(hr)) return hr;
    if (!dev) return E_POINTER;
    hr = openEndpointOn(dev, loopback, bufferMs, event, client, format, periodFrames);
    // The activated client holds what it needs, so the device reference can go on success and on
    // failure alike.
    dev->Release();
    return hr;
}

void engineStop() {
    LiveEngine& e = liveEngine;
    // The event is manual-reset, so one signal reaches both threads and stays set for a thread
    // that is busy now.
    if (e.stopEvent) SetEvent(e.stopEvent);
    bool stuck = false;
    HANDLE* threads[2] = {&e.captureHandle, &e.renderHandle};
    HANDLE* parkedThreads[2] = {&gParked.captureHandle, &gParked.renderHandle};
    // Each thread gets its own 3000 ms, so a stop with both stuck takes about 6 seconds.
    for (int k = 0; k < 2; ++k) {
        HANDLE& h = *threads[k];
        if (!h) continue;
        if (WaitForSingleObject(h, 3000) == WAIT_OBJECT_0) {
            closeHandle(h);
        } else {
            // Still inside a call of the audio service: it keeps what it uses until it ends.
            *parkedThreads[k] = h;
            h = nullptr;
            stuck = true;
        }
    }
    // One stuck thread parks the whole set, both clients and the shared stop event included. The
    // engine's fields are then cleared, so releaseEndpoints below finds nothing to free and the
    // next start begins with empty fields.
    if (stuck) {
        Parked& p = gParked;
        p.used = true;
        p.inClient = e.inClient;
        p.outClient = e.outClient;
        p.captureClient = e.captureClient;
        p.renderClient = e.renderClient;
        p.inFormat = e.inFormat;
        p.outFormat = e.outFormat;
        p.captureEvent = e.captureEvent;
        p.renderEvent = e.renderEvent;
        p.stopEvent = e.stopEvent; // stays signalled, so the thread ends at its next wait
        e.inClient = e.outClient = nullptr;
        e.captureClient = nullptr;
        e.renderClient = nullptr;
        e.inFormat = e.outFormat = nullptr;
        e.captureEvent = e.renderEvent = e.stopEvent = nullptr;
    }
    releaseEndpoints(e);
    e.running.store(false);
}

std::wstring engineStart(const DevEntry& in, const DevEntry& out, int inPair, int outPair, int bufferMs) {
    LiveEngine& e = liveEngine;
    engineStop();
    liveClock();
    // Capturing the loopback of the endpoint that is played to would feed the output back into the
    // input. The old stream is already stopped, so a refused start leaves the engine silent.
    if (in.loopback && in.id == out.id) return msgText(ZBT_ERR_FEEDBACK_LOOP);
    // A thread of an earlier start that never ended still uses the ring and the blocks.
    if (!releaseParked(3000)) return msgText(ZBT_ERR_DEVICE_REFUSES);
    // Reset only now that no earlier thread is left that could still report a failure or raise a
    // counter.
    clearFailure(e);
    e.packets.store(0);
    e.renderCallbacks.store(0);
    e.gaps.store(0);
    e.peakLoad.store(0.0);
    e.inLoopback = in.loopback;

    e.captureEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    e.renderEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    e.stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!e.captureEvent || !e.renderEvent || !e.stopEvent)
        return failStart(msgText(ZBT_INPUT_PREFIX) + errText(HRESULT_FROM_WIN32(GetLastError())));

    HRESULT hr =
        openEndpoint(in, e.inLoopback, bufferMs, e.captureEvent, &e.inClient, &e.inFormat, &e.inPeriod);
    if (FAILED(hr)) return failStart(msgText(ZBT_INPUT_PREFIX) + errText(hr));
    // The output side works from its buffer size, so its period is not kept.
    UINT32 unusedPeriod = 0;
    hr = openEndpoint(out, false, bufferMs, e.renderEvent, &e.outClient, &e.outFormat, &unusedPeriod);
    if (FAILED(hr)) return failStart(msgText(ZBT_OUTPUT_PREFIX) + errText(hr));

    e.inType = sampleTypeOfBytes(reinterpret_cast<const uint8_t*>(e.inFormat));
    e.outType = sampleTypeOfBytes(reinterpret_cast<const uint8_t*>(e.outFormat));
    if (e.inType == kSampleRefused || e.outType == kSampleRefused)
        return failStart(msgText(ZBT_ERR_FORMAT_UNSUPPORTED));

    e.inChannels = e.inFormat->nChannels;
    e.outChannels = e.outFormat->nChannels;
    // Turns the chosen pairs into channel indexes that fit the real channel counts; the threads
    // receive them as copies.
    inputChannels(inPair, e.inChannels, e.inL, e.inR);
    outputChannels(outPair, e.outChannels, e.outL, e.outR);

    e.inRate = e.inFormat->nSamplesPerSec;
    e.outRate = e.outFormat->nSamplesPerSec;
    if (e.inRate < 8000.0 || e.outRate < 8000.0) return failStart(msgText(ZBT_ERR_RATE_UNKNOWN));

    // The results are not looked at one by one: a failed call leaves a null pointer or a size of
    // 0, which the check below turns into a single message.
    e.inClient->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(&e.captureClient));
    e.outClient->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&e.renderClient));
    e.outBufferFrames = 0;
    e.outClient->GetBufferSize(&e.outBufferFrames);
    if (!e.captureClient || !e.renderClient || e.outBufferFrames == 0)
        return failStart(msgText(ZBT_ERR_DEVICE_REFUSES));

    REFERENCE_TIME inStream = 0, outStream = 0;
    // A latency that cannot be read counts as 0 and does not stop the start.
    if (FAILED(e.inClient->GetStreamLatency(&inStream))) inStream = 0;
    if (FAILED(e.outClient->GetStreamLatency(&outStream))) outStream = 0;
    e.inLatency = sideLatency(e.inPeriod, e.inRate, inStream);
    e.outLatency = sideLatency(e.outBufferFrames, e.outRate, outStream);

    // The chain always runs at the input rate.
    if (e.inRate != e.preparedRate && e.core) {
        // No audio thread runs yet, so the core can be prepared again. The new rate is remembered
        // across starts: from 48000, a first start at 44100 prepares, a second at 44100 does not,
        // and going back to 48000 prepares again.
        zbc_prepare(e.core, e.inRate, 4096, 2);
        e.preparedRate = e.inRate;
    }
    // Must come before the threads, which use the ring without further set-up, and after both
    // rates, the input period and the output buffer size are known.
    ringPrepare(e.ring, e.inRate, e.outRate, ringDepth(e.outBufferFrames, e.inRate, e.outRate, e.inPeriod));

    // Pre-roll: the whole output buffer as silence.
    BYTE* pre = nullptr;
    // Done before the render thread exists, since both use the same render client. With the silent
    // flag the buffer need not be written. A failure here is not fatal.
    if (SUCCEEDED(e.renderClient->GetBuffer(e.outBufferFrames, &pre)))
        e.renderClient->ReleaseBuffer(e.outBufferFrames, AUDCLNT_BUFFERFLAGS_SILENT);

    // The clients are not started yet, so the threads begin by waiting on their events. The values
    // fill the context by position and must follow the order of its fields.
    e.captureHandle = startAudioThread<CaptureCtx, captureLoop>(
        {e.captureClient, e.captureEvent, e.stopEvent, e.inFormat->nBlockAlign,
         e.inFormat->wBitsPerSample / 8, e.inType, e.inL, e.inR, e.inPeriod, e.inRate, e.inLoopback});
    if (!e.captureHandle) return failStart(errText(HRESULT_FROM_WIN32(GetLastError())));
    e.renderHandle = startAudioThread<RenderCtx, renderLoop>(
        {e.outClient, e.renderClient, e.renderEvent, e.stopEvent, e.outFormat->nBlockAlign,
         e.outFormat->wBitsPerSample / 8, e.outType, e.outL, e.outR, e.outBufferFrames});
    // The capture thread already runs here; failStart signals it, waits for it and releases both
    // endpoints.
    if (!e.renderHandle) return failStart(errText(HRESULT_FROM_WIN32(GetLastError())));

    // If either client fails to start, failStart ends both threads and stops the client that did
    // start. running becomes true only after both have succeeded.
    hr = e.outClient->Start();
    if (SUCCEEDED(hr)) hr = e.inClient->Start();
    if (FAILED(hr)) return failStart(errText(hr));
    e.running.store(true);
    return std::wstring();
}
