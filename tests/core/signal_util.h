// Small signal helpers for the core tests: generators and measurements.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "zbc_internal.h"

// Sanitizer builds run a part of the long signal tables: memory faults show on any case, the
// figures are the native build's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct CoreDeleter {
    void operator()(ZbcInstance* p) const { zbc_destroy(p); }
};
#include <memory>
using CorePtr = std::unique_ptr<ZbcInstance, CoreDeleter>;

// A new instance prepared for rate/maxFrames/channels, with every stage switched off when `bare`.
CorePtr makeCore(double rate, int maxFrames = 512, int channels = 2, bool bare = false);
// Switches off every stage with an on switch (rider, bass, EQ, transients, bass comp, saturation
// mix, limiter) so a test can look at one stage alone.
void stagesOff(ZbcInstance* inst);

// How a host calls: its rate, the frames of each call, the channels and the oversampling switch.
struct HostRig {
    double rate;
    int call;
    int nch;
    bool os;
};
// "48000 Hz, calls of 256, stereo, oversampling on"
std::string describe(const HostRig& g);

std::vector<float> sine(double freq, double rate, int n, double amp = 1.0, double phase = 0.0);
std::vector<float> noise(int n, double amp, uint32_t seed = 1); // uniform white
std::vector<float> pinkNoise(int n, double amp, uint32_t seed = 1);

// Runs a stereo (or mono) signal through zbc_process in blocks of `block` frames.
void runCore(ZbcInstance* inst, std::vector<float>& l, std::vector<float>& r, int block = 512);
void runCoreMono(ZbcInstance* inst, std::vector<float>& x, int block = 512);

double rms(const float* x, int n);
double db(double linear);
// Amplitude of the component at freq (least-squares fit of sin and cos over x).
double toneAmplitude(const float* x, int n, double freq, double rate);
// Lag (in samples) at which b best matches a, searched over 0..maxLag.
int bestLag(const std::vector<float>& a, const std::vector<float>& b, int maxLag);
// True peak estimated by 4x band-limited interpolation.
double truePeak4x(const float* x, int n);

#include "click_measure.h"
