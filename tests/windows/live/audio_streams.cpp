/*
 * Plays a test tone into one endpoint, records another, and measures frequency and level in the
 * recording. Both classes open their stream through openClient, which accepts float32 mix formats
 * only, because the loops treat the device buffers as float. start() hands the COM pointers and
 * format to a worker thread; stop() joins that thread before releasing them. The analysis
 * functions take interleaved samples and frame indices, so the recorder must be stopped before its
 * samples are passed in.
 */
#include "audio_streams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "live_devices.h"
#include "live_format.h"

namespace {
// The duration is in 100 ns units, so 2000000 asks for 200 ms, ample slack for loops that sleep 5
// ms between polls.
HRESULT initialise(IAudioClient* c, WAVEFORMATEX* f) {
    return c->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 2000000, 0, f, nullptr);
}

bool openClient(const std::wstring& id, IAudioClient** client, WAVEFORMATEX** fmt) {
    IMMDeviceEnumerator* en = deviceEnumerator();
    if (!en) return false;
    IMMDevice* dev = nullptr;
    if (FAILED(en->GetDevice(id.c_str(), &dev))) return false;
    HRESULT hr = dev->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(client));
    dev->Release();
    if (FAILED(hr)) return false;
    HRESULT init = E_FAIL;
    // The order matters: the format must be fetched before it is checked and used. If either of
    // the first two tests fails, init is still E_FAIL, and that is the code printed.
    if (FAILED((*client)->GetMixFormat(fmt)) ||
        sampleTypeOfBytes(reinterpret_cast<const uint8_t*>(*fmt)) != kSampleFloat32 ||
        FAILED(init = initialise(*client, *fmt))) {
        std::printf("test stream on %ls not opened (0x%08lX)\n", id.c_str(),
                    static_cast<unsigned long>(init));
        (*client)->Release();
        *client = nullptr;
        return false;
    }
    return true;
}
} // namespace

bool SinePlayer::start(const std::wstring& id, double f, double a) {
    freq = f;
    amp = a;
    if (!openClient(id, &client, &fmt)) return false;
    rate = fmt->nSamplesPerSec;
    // On failure the client and format stay in the members, and stop() or the destructor frees
    // them.
    if (FAILED(client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render))))
        return false;
    quit = false;
    th = std::thread([this] { run(); });
    return true;
}

void SinePlayer::run() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    UINT32 size = 0;
    client->GetBufferSize(&size);
    const int ch = fmt->nChannels;
    bool started = false;
    while (!quit) {
        UINT32 pad = 0;
        if (FAILED(client->GetCurrentPadding(&pad))) break;
        // Only the free part of the buffer may be requested: with size 9600 and 9360 frames still
        // queued, n is 240, or 5 ms at 48 kHz.
        const UINT32 n = size - pad;
        BYTE* d = nullptr;
        if (n > 0 && SUCCEEDED(render->GetBuffer(n, &d))) {
            float* p = reinterpret_cast<float*>(d);
            for (UINT32 i = 0; i < n; ++i) {
                const float v = static_cast<float>(amp * std::sin(phase));
                // The phase carries over between buffers, so the sine has no jump at their
                // borders. At 1000 Hz and 48000 frames/s a cycle takes 48 frames; wrapping keeps
                // the value small and precise.
                phase += 2.0 * M_PI * freq / rate;
                if (phase > 2.0 * M_PI) phase -= 2.0 * M_PI;
                for (int c = 0; c < ch; ++c)
                    p[i * ch + c] = v;
            }
            render->ReleaseBuffer(n, 0);
        }
        // Starting only after the first fill lets the stream begin with tone already queued.
        if (!started) {
            client->Start();
            started = true;
        }
        Sleep(5);
    }
    CoUninitialize();
}

void SinePlayer::stop() {
    quit = true;
    // run() uses client and render, so it must have ended before they are released.
    if (th.joinable()) th.join();
    if (client) client->Stop();
    if (render) render->Release();
    if (client) client->Release();
    if (fmt) CoTaskMemFree(fmt);
    render = nullptr;
    client = nullptr;
    fmt = nullptr;
}

bool Recorder::start(const std::wstring& id) {
    if (!openClient(id, &client, &fmt)) return false;
    rate = fmt->nSamplesPerSec;
    channels = fmt->nChannels;
    if (FAILED(client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(&capture))))
        return false;
    samples.clear();
    samples.reserve(static_cast<size_t>(rate * channels * 20));
    quit = false;
    th = std::thread([this] { run(); });
    return true;
}

void Recorder::run() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    client->Start();
    while (!quit) {
        UINT32 n = 0;
        // Drains every queued packet before sleeping. A failed GetBuffer leaves only this inner
        // loop, and the outer one tries again after the pause.
        while (SUCCEEDED(capture->GetNextPacketSize(&n)) && n > 0) {
            BYTE* d = nullptr;
            UINT32 frames = 0;
            DWORD flags = 0;
            if (FAILED(capture->GetBuffer(&d, &frames, &flags, nullptr, nullptr))) break;
            const float* p = reinterpret_cast<const float*>(d);
            // Packets flagged silent are stored as zeros, since their data is not meaningful;
            // skipping them would shorten the timeline.
            for (UINT32 i = 0; i < frames * static_cast<UINT32>(channels); ++i)
                samples.push_back((flags & AUDCLNT_BUFFERFLAGS_SILENT) ? 0.0f : p[i]);
            // Published once per packet, after its samples are stored. Other threads may poll this
            // count while the vector is still growing.
            framesSoFar.store(samples.size() / channels);
            capture->ReleaseBuffer(frames);
        }
        Sleep(5);
    }
    client->Stop();
    CoUninitialize();
}

void Recorder::stop() {
    quit = true;
    if (th.joinable()) th.join();
    if (capture) capture->Release();
    if (client) client->Release();
    if (fmt) CoTaskMemFree(fmt);
    capture = nullptr;
    client = nullptr;
    fmt = nullptr;
}

namespace {
// Correlates one channel with a complex tone of w radians per frame. The sum is not divided by the
// length, so results compare only over equal ranges.
double magnitudeAt(const std::vector<float>& x, int channels, int ch, size_t from, size_t to, double w) {
    double re = 0.0, im = 0.0;
    // Rotating phasor, renormalised now and then.
    double c = 1.0, s = 0.0;
    const double cw = std::cos(w), sw = std::sin(w);
    size_t k = 0;
    for (size_t i = from; i < to; ++i, ++k) {
        const double v = x[i * channels + ch];
        re += v * c;
        im -= v * s;
        // nc holds the new cosine because the sine update below still needs the old one.
        const double nc = c * cw - s * sw;
        s = s * cw + c * sw;
        c = nc;
        if ((k & 1023) == 1023) {
            const double n = std::sqrt(c * c + s * s);
            c /= n;
            s /= n;
        }
    }
    return std::sqrt(re * re + im * im);
}
} // namespace

double peakFrequency(const std::vector<float>& x, int channels, int ch, size_t from, size_t to, double rate,
                     double lo, double hi) {
    double best = lo, bestMag = -1.0;
    for (double f = lo; f <= hi; f += 1.0) {
        const double m = magnitudeAt(x, channels, ch, from, to, 2.0 * M_PI * f / rate);
        if (m > bestMag) {
            bestMag = m;
            best = f;
        }
    }
    // The centre is copied because best may move during the fine scan, which steps by 0.01 Hz and
    // can end up to 1 Hz outside lo to hi.
    const double centre = best;
    for (double f = centre - 1.0; f <= centre + 1.0; f += 0.01) {
        const double m = magnitudeAt(x, channels, ch, from, to, 2.0 * M_PI * f / rate);
        if (m > bestMag) {
            bestMag = m;
            best = f;
        }
    }
    return best;
}

double medianBlockRms(const std::vector<float>& x, int channels, int ch, size_t from, size_t to,
                      double rate) {
    // At 48 kHz a block is 960 frames, so 91200 frames give 95 blocks and the median is index 47.
    // An incomplete last block is dropped.
    const size_t block = static_cast<size_t>(0.02 * rate);
    std::vector<double> levels;
    for (size_t b = from; b + block <= to; b += block)
        levels.push_back(rmsOf(x, channels, ch, b, b + block));
    if (levels.empty()) return 0.0;
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
}

// A sine of peak 0.5 gives about 0.354; an empty range gives 0 instead of dividing by zero.
double rmsOf(const std::vector<float>& x, int channels, int ch, size_t from, size_t to) {
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += static_cast<double>(x[i * channels + ch]) * x[i * channels + ch];
    return to > from ? std::sqrt(s / (to - from)) : 0.0;
}
