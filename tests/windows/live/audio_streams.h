// Test-side streams for the audio tests: a sine player into a render endpoint and a recorder of a capture
// endpoint (here the monitors of the test's PulseAudio null sinks), each on its own thread, polled every few
// milliseconds. Test code only: they allocate freely.
#pragma once

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

class SinePlayer {
  public:
    // Plays a sine of freq Hz and peak amplitude amp on every channel of the endpoint with this id.
    bool start(const std::wstring& id, double freq, double amp);
    void stop();
    ~SinePlayer() { stop(); }
    double rate = 0.0;

  private:
    void run();
    IAudioClient* client = nullptr;
    IAudioRenderClient* render = nullptr;
    WAVEFORMATEX* fmt = nullptr;
    std::thread th;
    std::atomic<bool> quit{false};
    double freq = 0.0, amp = 0.0, phase = 0.0;
};

class Recorder {
  public:
    bool start(const std::wstring& id);
    void stop();
    ~Recorder() { stop(); }
    // Frames recorded so far, interleaved channels (read after stop).
    std::vector<float> samples;
    std::atomic<size_t> framesSoFar{0}; // readable while recording
    int channels = 0;
    double rate = 0.0;

  private:
    void run();
    IAudioClient* client = nullptr;
    IAudioCaptureClient* capture = nullptr;
    WAVEFORMATEX* fmt = nullptr;
    std::thread th;
    std::atomic<bool> quit{false};
};

// Frequency of the strongest component between lo and hi Hz (a fine scan of the spectrum), the median level
// of 20 ms blocks (robust to a rare gap), and the plain RMS, of one channel of frames [from, to).
double peakFrequency(const std::vector<float>& x, int channels, int ch, size_t from, size_t to, double rate,
                     double lo, double hi);
double medianBlockRms(const std::vector<float>& x, int channels, int ch, size_t from, size_t to, double rate);
double rmsOf(const std::vector<float>& x, int channels, int ch, size_t from, size_t to);
