// The core instance and the internal operations that the wrappers and tests use directly.
#pragma once
#include <atomic>
#include <cstdint>

#include "bass_comp.h"
#include "bass_harm.h"
#include "halfband.h"
#include "limiter.h"
#include "rider.h"
#include "saturation.h"
#include "smart_eq.h"
#include "transient.h"
#include "zbc.h"

constexpr int kBypassRing = 8192; // bypass delay line: more than the longest latency

// A stage's on switch as it sounds: pos 1 = the stage's output, 0 = its input, moving over a
// short crossfade; the stage runs while pos is above 0 or the switch is on.
struct StageFade {
    double pos;
    bool run;
};

// Bits of ZbcParamSpec::flags (the Audio Unit parameter flags).
constexpr uint32_t kFlagLog = 1u << 22;
constexpr uint32_t kFlagMeter = 1u << 15;

struct ZbcParamSpec {
    const char* name;
    const char* title;
    uint32_t unit;
    const char* unitName;
    float min, max, def;
    int32_t group;
    uint32_t flags;
};

extern const ZbcParamSpec kParams[ZBP_COUNT];

inline bool isMeterParam(unsigned id) {
    return id < ZBP_COUNT && (kParams[id].flags & kFlagMeter) != 0;
}

// The value rule: NaN to default, Indexed rounded (halves away from zero), clamped to the range.
float paramValueRule(unsigned id, float value);

// One parameter value as the render thread and the host's or editor's threads share it: every read
// and write is a single relaxed atomic access (no lock, no fence), so a reader sees the old or the
// new value, never a torn one, and the chain reads each value once per block.
class ZbcParam {
  public:
    operator float() const { return v_.load(std::memory_order_relaxed); }
    ZbcParam& operator=(float x) {
        v_.store(x, std::memory_order_relaxed);
        return *this;
    }
    ZbcParam& operator=(const ZbcParam&) = delete;

  private:
    std::atomic<float> v_;
};
static_assert(std::atomic<float>::is_always_lock_free, "parameter values must not take a lock");
static_assert(sizeof(ZbcParam) == sizeof(float), "a parameter is one 32-bit word");

// Upgrades a state of which only the first `count` values were stored (rider attack and release
// from the legacy speed parameter 3).
void migrateRider(float* values, long count);
void migrateRider(ZbcParam* values, long count);

// Applies a stored state of `count` values: every non-meter value through the value rule, then
// the migration. The one path every state reader takes.
void applyState(ZbcInstance* inst, const float* values, long count);

// Which form of the sample loops runs: the reference loops (kept for comparison in the tests
// and the benchmark), the portable fast ones, or the fast ones with AVX2 where the CPU has it.
// All give the same output to within rounding.
enum DspPath { DSP_AUTO = 0, DSP_REFERENCE = 1, DSP_FAST = 2, DSP_AVX2 = 3 };

struct ZbcInstance {
    double inRate, outRate;
    int inChannels, outChannels;
    int maxFrames;
    bool prepared;
    std::atomic<int> bypass; // relaxed, like the parameters
    ZbcParam params[ZBP_COUNT];
    float* scratchIn; // only the Audio Unit allocates these
    float* scratchOut;
    float* osBuf;   // 4 * maxFrames floats: two channels of 2 * maxFrames samples
    int pathChoice; // DspPath; DSP_AUTO (zero) takes the best the CPU runs
    int path;       // the path in use, never DSP_AUTO once prepared

    double baseRate;
    int osFactor;
    double procRate;
    double osCoef[12];
    HalfbandUp<6> osUp[2];
    HalfbandDown<6> osDown[2];

    double outGain;      // smoothed linear output gain, shared by bypass and output stage
    double inPeakAcc[2]; // largest input magnitude process saw since the last chunk

    Rider rider;
    BassHarm bassHarm;
    SmartEq eq;
    Transient transient;
    BassComp bassComp;
    Saturation sat;
    Limiter lim;
    int limL; // lookahead (samples) the limiter runs with; changes only at a dip's silent point

    // Click-free transitions (chain.cpp). The bypass delay line is always fed, so that bypass
    // can fade to the input delayed by the reported latency.
    float bypRing[2][kBypassRing];
    int bypIdx;
    int bypDelay;                 // the reported latency in whole samples for the running configuration
    double xfPos;                 // 1 = the chain's output, 0 = the delayed input
    int preroll;                  // samples a re-primed chain still runs unheard before it fades in
    bool chainLive;               // the stages hold state of the current input
    bool fresh;                   // nothing rendered since preparation or reset: bypass applies at once
    bool heard;                   // something was rendered since the instance was made
    std::atomic<int> hostRestart; // a host's reset or preparation, due at the next dip's silence
    bool hostHeld;                // hostRiderDb holds the ridden gain from when it was asked for
    double hostRiderDb;
    int dipPhase;  // 0 none, 1 fading out, 2 silent, 3 fading in
    double dipPos; // 1 = full level
    int dipHold;   // silent samples left
    double inRamp; // the input's fade-in after a restart, 1 = full level
    StageFade bassFade, eqFade, transFade, bcompFade;

    ZbcViz viz;
};

// The best path this CPU runs, and the choice of a path (the best one it runs at most), taken
// up by the next prepare.
int dspBestPath();
void dspSetPath(ZbcInstance* inst, int path);
inline bool dspFast(const ZbcInstance* inst) {
    return inst->path != DSP_REFERENCE;
}

enum { kHostClear = 1, kHostPrepare = 2 };

// Preparation and clearing as the wrappers use them: the transitions come to rest too. Once
// something has been rendered, both take effect at the silent point of a dip on the audio thread.
void dsp_prepare(ZbcInstance* inst);
void dsp_clear(ZbcInstance* inst);
// The same for the stages alone, for the chain's own restarts on the audio thread.
void dsp_prepare_stages(ZbcInstance* inst);
void dsp_clear_stages(ZbcInstance* inst);
// Takes the lookahead and the bypass delay as they are set (with the stages afresh, or at a
// dip's silent point).
void dsp_take_latency(ZbcInstance* inst);
// Puts the transitions at rest for the current switches: no fade, no dip, an empty delay line.
void transitionsReset(ZbcInstance* inst);
// The input guard's bound: a sample of greater magnitude, like a non-finite one, is zeroed before
// the chain. 2^20 (+120 dBFS) is far above any real signal, and with every gain of the chain on
// top of it the floats between the stages and their squares stay finite.
constexpr float kMaxInput = 1048576.0f;
void render_chain(ZbcInstance* inst, float** channels, int numChannels, int numFrames);
void process(ZbcInstance* inst, float** channels, int numChannels, int numFrames);
double latencySec(float lookaheadMs, float oversampling, double rate);

// Lookahead length in samples for a lookahead in ms at a rate: rounded, 1 below 2, at most 4095.
int lookaheadSamples(float lookaheadMs, double rate);

// Peak meter update shared by the bypass path and the output stage: max(old - fall, level).
float vizPeakDb(float old, double peak, float fallDb);
