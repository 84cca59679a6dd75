// The simulated audio hardware behind AudioHardware.h. One mutex guards the object model; a device's IOProcs
// run on that device's thread without it, so they may call back into the hardware (and stop themselves).
#include "hal_config.h"
#include "hal_sim_control.h"
#include "hal_wav.h"

#include <CoreFoundation/CoreFoundation.h>
#include <dispatch/dispatch.h>
#include <mach/mach_clock_control.h>
#include <mach/mach_time.h>

#include <Block.h>

#include "../../../bench/music_signal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace zbhal {
namespace {

constexpr double kTicksPerSecond = kZbMachTicksPerSecond;
constexpr int kMaxStreams = 16; // per scope
constexpr int kMaxProcs = 8;    // per device
constexpr uint64_t kVirtualStart = uint64_t(1000) * kZbMachTicksPerSecond;
constexpr double kMusicLoopSeconds = 8.0;

// One stream of a device. Its position in Device::streams is also the index of its buffer in inBuf
// or mix and of its flag in Proc::on, so the vector must keep its order once the device is built.
struct Stream {
    AudioObjectID id;
    bool input;
    StreamSetup setup;
    int firstChannel; // among the device's channels of that scope
};

// One registered IOProc. Records are held by pointer because a running cycle keeps raw pointers to
// them without the lock while procs may grow.
struct Proc {
    uintptr_t key;
    AudioDeviceIOProc fn;
    void* client;
    bool started = false;
    bool on[2][kMaxStreams]; // [input, output] stream usage
    // One private buffer per output stream, cleared before each call and summed into the mix
    // afterwards, so IOProcs do not see one another's output.
    std::vector<std::vector<float>> out;
};

// What one input channel plays.
struct ChannelFeed {
    InputFeed feed;
    std::shared_ptr<const std::vector<float>> table; // music or WAV samples of this channel, looped
};

// The state of one simulated device. rate, drift and buffer hold what was asked for; cRate, cDrift
// and cBuffer hold what the running clock uses, and runCycle copies the first set into the second
// at a cycle boundary. inBuf, mix and the IOProcs' out buffers are used without the lock during a
// cycle, which inCycle marks.
struct Device {
    AudioObjectID id = 0;
    DeviceSetup setup;
    bool alive = true;
    std::vector<Stream> streams[2]; // [input, output]
    int channels[2] = {0, 0};
    uint32_t buffer = 512;
    // Fixed when the device is added and at least as large as any buffer size that can be granted,
    // so a size change never reallocates buffers.
    uint32_t capacity = 4096; // frames every buffer can hold
    double rate = 48000.0;
    double drift = 0.0;
    uint32_t source[2] = {0, 0};
    std::vector<std::unique_ptr<Proc>> procs;
    int hardwareStarts = 0; // AudioDeviceStart with a null IOProc
    OSStatus failStatus = 0;
    int failTimes = 0;

    // Clock: cycle j since the anchor covers samples anchorSample + j * buffer onwards.
    bool clockRunning = false;
    // Host time and sample number of one common instant; the rest of the time line follows from
    // these two, the rate and the drift.
    uint64_t anchorTicks = 0;
    double anchorSample = 0.0;
    uint64_t j = 0;
    uint64_t callTicks = 0; // when the next cycle's IOProcs are called (jitter included)
    uint64_t lastCall = 0;
    int64_t samplePos = 0; // frames since the device was started (feeds)
    bool reanchor = false; // rate, drift or buffer changed: the clock takes them over at its next cycle
    double cRate = 48000.0, cDrift = 0.0; // what the running clock uses
    uint32_t cBuffer = 512;
    uint64_t cycles = 0, overloads = 0;
    // Real time: how often in this run the machine held the cycles back by more than a buffer (a stretch
    // of late cycles counts once), whether the last was, and the worst delay.
    uint64_t heldBack = 0;
    bool late = false;
    double worstLateMs = 0.0;
    uint32_t rng = 1;
    std::vector<std::pair<uint64_t, uint64_t>> stalls;

    // Thread.
    std::thread thread;
    // True from the creation of the thread until it leaves its loop with the lock held. It can
    // still be true for a while after running() has turned false.
    bool threadActive = false;
    std::thread::id threadId;
    bool inCycle = false;
    bool go = false;              // virtual time: the scheduler handed over one cycle
    std::condition_variable wake; // the device thread waits here; everyone else on Sim::cv

    std::vector<std::vector<float>> inBuf, mix; // per input / output stream
    std::vector<ChannelFeed> feeds;             // per input channel
    std::vector<float> rec;                     // interleaved output channels
    size_t recCap = 0;

    // Derived from the starts rather than stored, so clearing alive is enough to make the device's
    // thread leave its loop, without touching the IOProcs.
    bool running() const {
        if (!alive) return false;
        if (hardwareStarts > 0) return true;
        for (const auto& p : procs)
            if (p->started) return true;
        return false;
    }
    // Host ticks per frame of the true clock: with 24,000,000 ticks a second, 48000 Hz and no
    // drift it is 500. A positive drift makes frames shorter.
    double ticksPerFrame() const { return kTicksPerSecond / (cRate * (1.0 + cDrift)); }
    uint64_t hostOf(double sample) const {
        // Each time is computed afresh from the anchor and rounded once, so rounding errors do not
        // add up from cycle to cycle.
        return anchorTicks + uint64_t(std::llround((long double)(sample - anchorSample) * ticksPerFrame()));
    }
};

struct Listener {
    AudioObjectID object;
    AudioObjectPropertyAddress addr;
    AudioObjectPropertyListenerBlock block; // copied; or
    AudioObjectPropertyListenerProc fn;
    void* client;
    dispatch_queue_t queue;
};

// The whole state of the simulator. m guards the devices and listeners, while the notification
// queue has its own mutex; where both are held, m is taken first, and the notification thread
// holds neither while it calls a listener.
struct Sim {
    std::mutex m;
    std::condition_variable cv; // a cycle ended or a device thread left: the scheduler and stoppers wait here
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<Listener> listeners;
    AudioObjectID nextId = 64;
    uintptr_t nextProc = 1;
    bool virtualTime = false;
    std::atomic<uint64_t> now{kVirtualStart};
    // Virtual time: run() hands a token to the device due first; each device thread, after its cycle, passes
    // it on to the next due device (itself included) until nothing is due before runEnd.
    uint64_t runEnd = 0;
    bool runActive = false;
    // The hardware's own notification thread: function listeners and blocks registered without a queue.
    std::mutex nm;
    std::condition_variable ncv;
    std::deque<std::function<void()>> notes;
    bool notifierStarted = false;
    std::map<std::pair<double, uint32_t>, std::shared_ptr<const std::vector<float>>> music[2];
    bool atexitSet = false;
};

// Never destroyed: device threads may still run while the process exits.
Sim& sim() {
    static Sim* s = new Sim;
    return *s;
}

uint64_t virtualNow() {
    return sim().now.load(std::memory_order_acquire);
}

uint64_t ticksNow() {
    return sim().virtualTime ? virtualNow() : zbMachRealTicks();
}

// Listeners ------------------------------------------------------------------------------------------------

bool matches(const AudioObjectPropertyAddress& l, const AudioObjectPropertyAddress& a) {
    // A wildcard counts only in the listener's address l. A listener on any selector with the
    // input scope hears an input data source change but not a buffer size change, which is sent
    // with the global scope.
    return (l.mSelector == a.mSelector || l.mSelector == kAudioObjectPropertySelectorWildcard) &&
           (l.mScope == a.mScope || l.mScope == kAudioObjectPropertyScopeWildcard) &&
           (l.mElement == a.mElement || l.mElement == kAudioObjectPropertyElementWildcard);
}

void notifierThread() {
    Sim& s = sim();
    std::unique_lock<std::mutex> lk(s.nm);
    for (;;) {
        s.ncv.wait(lk, [&] { return !s.notes.empty(); });
        std::function<void()> f = std::move(s.notes.front());
        s.notes.pop_front();
        // The queue lock is released for the call, so a listener may call back into the hardware
        // and new notes can be posted meanwhile.
        lk.unlock();
        f();
        lk.lock();
    }
}

// Starts the notification thread on first use, then queues in order; one thread runs all notes, so
// function listeners are called one at a time.
void postNote(std::function<void()> f) {
    Sim& s = sim();
    std::lock_guard<std::mutex> lk(s.nm);
    if (!s.notifierStarted) {
        s.notifierStarted = true;
        std::thread(notifierThread).detach(); // lives as long as the process
    }
    s.notes.push_back(std::move(f));
    s.ncv.notify_one();
}

// Called with the lock held: queues one delivery per matching listener.
void notifyLocked(AudioObjectID object, AudioObjectPropertySelector selector,
                  AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
    Sim& s = sim();
    const AudioObjectPropertyAddress a = {selector, scope, kAudioObjectPropertyElementMain};
    for (const Listener& l : s.listeners) {
        if (l.object != object || !matches(l.addr, a)) continue;
        // Deliveries are only queued here, never made, because a listener that calls the hardware
        // would block on the lock this function runs under.
        if (l.block && l.queue) {
            AudioObjectPropertyListenerBlock b = l.block;
            // dispatch_async copies this block, and the copy retains b and holds its own a, so the
            // delivery outlives both this call and the listener's removal.
            dispatch_async(l.queue, ^{
              b(1, &a);
            });
        } else if (l.block) {
            // A C++ lambda does not retain a captured block, so the block is copied here and
            // released after its one call.
            AudioObjectPropertyListenerBlock b = Block_copy(l.block);
            postNote([b, a] {
                b(1, &a);
                Block_release(b);
            });
        } else {
            const AudioObjectPropertyListenerProc fn = l.fn;
            void* client = l.client;
            postNote([fn, object, a, client] { fn(object, 1, &a, client); });
        }
    }
}

// Objects --------------------------------------------------------------------------------------------------

Device* findDevice(AudioObjectID id, bool aliveOnly = true) {
    // A removed device stays in the list until reset, and aliveOnly false still finds it; this is
    // how recordings and counters can be read after removal.
    for (auto& d : sim().devices)
        if (d->id == id) return (!aliveOnly || d->alive) ? d.get() : nullptr;
    return nullptr;
}

const Stream* findStream(AudioObjectID id, Device** owner) {
    for (auto& d : sim().devices) {
        if (!d->alive) continue;
        for (int sc = 0; sc < 2; ++sc)
            for (const Stream& st : d->streams[sc])
                if (st.id == id) {
                    *owner = d.get();
                    return &st;
                }
    }
    return nullptr;
}

Proc* findProc(Device& d, AudioDeviceIOProcID id) {
    for (auto& p : d.procs)
        if (p->key == reinterpret_cast<uintptr_t>(id)) return p.get();
    return nullptr;
}

// 0 and 1 index the two-element arrays of a device; -1 covers the global scope and others that
// name no direction.
int scopeIndex(AudioObjectPropertyScope scope) {
    if (scope == kAudioObjectPropertyScopeInput) return 0;
    if (scope == kAudioObjectPropertyScopeOutput) return 1;
    return -1;
}

// The setup's own rate is added if the list lacks it, so a client can always go back to it. An
// empty list and a rate of 32000 give five entries: 32000, 44100, 48000, 88200 and 96000.
std::vector<double> availableRates(const Device& d) {
    std::vector<double> r = d.setup.rates;
    if (r.empty()) r = {44100.0, 48000.0, 88200.0, 96000.0};
    if (std::find(r.begin(), r.end(), d.setup.rate) == r.end()) r.push_back(d.setup.rate);
    std::sort(r.begin(), r.end());
    return r;
}

// Returns one side, 0 left and 1 right, of a looped music signal. Both sides are cached in one go,
// since musicSignal makes them together; at 48000 Hz a table holds 384000 samples.
std::shared_ptr<const std::vector<float>> musicTable(double rate, uint32_t seed, int side) {
    Sim& s = sim();
    auto key = std::make_pair(rate, seed);
    auto it = s.music[side].find(key);
    if (it != s.music[side].end()) return it->second;
    std::vector<float> l, r;
    musicSignal(rate, int(rate * kMusicLoopSeconds), l, r, seed);
    auto tl = std::make_shared<const std::vector<float>>(std::move(l));
    auto tr = std::make_shared<const std::vector<float>>(std::move(r));
    s.music[0][key] = tl;
    s.music[1][key] = tr;
    return side ? tr : tl;
}

// Resolves a feed into per-channel tables. False when a WAV cannot be read.
bool applyFeedLocked(Device& d, const InputFeed& f) {
    std::vector<std::shared_ptr<const std::vector<float>>> wavChannels;
    if (f.kind == InputFeed::Wav) {
        WavData w;
        std::string err;
        // The file is read before any channel is changed, so an unreadable WAV leaves the present
        // feeds as they were.
        if (!readWav(f.path, w, err) || w.frames() == 0) {
            std::fprintf(stderr, "simulated hardware: %s\n", err.empty() ? "empty WAV" : err.c_str());
            return false;
        }
        for (int c = 0; c < w.channels; ++c) {
            std::vector<float> ch(w.frames());
            for (size_t i = 0; i < ch.size(); ++i)
                ch[i] = w.samples[i * size_t(w.channels) + size_t(c)];
            wavChannels.push_back(std::make_shared<const std::vector<float>>(std::move(ch)));
        }
    }
    for (int c = 0; c < d.channels[0]; ++c) {
        if (f.channel >= 0 && f.channel != c) continue;
        ChannelFeed cf;
        cf.feed = f;
        // Even channels get the left side and odd ones the right. The table is made for the
        // nominal rate, so a rate change needs refreshMusicLocked.
        if (f.kind == InputFeed::Music) cf.table = musicTable(d.rate, f.seed, c & 1);
        // A stereo file on a device with four inputs repeats: channels 0 and 2 take its first
        // channel, 1 and 3 its second.
        if (f.kind == InputFeed::Wav) cf.table = wavChannels[size_t(c) % wavChannels.size()];
        d.feeds[size_t(c)] = cf;
    }
    return true;
}

void refreshMusicLocked(Device& d) {
    for (size_t c = 0; c < d.feeds.size(); ++c)
        if (d.feeds[c].feed.kind == InputFeed::Music)
            d.feeds[c].table = musicTable(d.rate, d.feeds[c].feed.seed, int(c & 1));
}

// The device thread ---------------------------------------------------------------------------------------

struct BufferList16 {
    // Same layout as AudioBufferList but with room for the largest number of streams, so a cycle
    // can build its lists on the stack and pass them by cast.
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[kMaxStreams];
};

// Writes one cycle of every input stream, interleaved. The sample number n counts from the start
// of the device, so a feed goes on without a seam from one cycle to the next. Needs the lock, as
// setFeed may replace the feeds.
void fillInputsLocked(Device& d, uint32_t frames) {
    const double twoPi = 2.0 * musicsig::kPi;
    for (const Stream& st : d.streams[0]) {
        float* buf = d.inBuf[size_t(&st - d.streams[0].data())].data();
        const int ch = st.setup.channels;
        for (int c = 0; c < ch; ++c) {
            const ChannelFeed& cf = d.feeds[size_t(st.firstChannel + c)];
            for (uint32_t i = 0; i < frames; ++i) {
                const int64_t n = d.samplePos + int64_t(i);
                float v = 0.0f;
                switch (cf.feed.kind) {
                case InputFeed::Silence:
                    break;
                case InputFeed::Sine: {
                    // Only the fraction of a turn is kept, which holds the sine's argument small
                    // in long runs. At 1000 Hz and a 48000 Hz clock, n = 12 gives 0.25 of a turn,
                    // the peak amp.
                    const double cyclesDone = std::fmod(cf.feed.freq * double(n) / d.cRate, 1.0);
                    v = float(cf.feed.amp * std::sin(twoPi * cyclesDone));
                    break;
                }
                case InputFeed::Music:
                case InputFeed::Wav:
                    v = (*cf.table)[size_t(n % int64_t(cf.table->size()))];
                    break;
                }
                buf[size_t(i) * size_t(ch) + size_t(c)] = v;
            }
        }
    }
}

uint32_t streamFrames(const Stream& st, uint32_t frames) {
    // A shortfall of 10 turns 512 frames into 502; one as large as the cycle gives 0 instead of
    // wrapping below zero.
    return st.setup.shortFrames >= int(frames) ? 0 : frames - uint32_t(st.setup.shortFrames);
}

// Sets the time of the next cycle from the clock, with the device's jitter.
void scheduleNextLocked(Device& d) {
    // Cycle j is called when its input is complete, one buffer after its first sample: with j = 0
    // and 512 frames, that is 512 samples after the anchor.
    const uint64_t due = d.hostOf(d.anchorSample + double(d.j + 1) * d.cBuffer);
    uint64_t late = 0;
    if (d.setup.jitter > 0) {
        // An xorshift step; dividing by 2 to the 32nd gives a fraction below 1. The delay is
        // capped at 0.9 of a buffer, 9.6 ms for 512 frames at 48000 Hz, so a late call still comes
        // before the next one is due.
        d.rng ^= d.rng << 13;
        d.rng ^= d.rng >> 17;
        d.rng ^= d.rng << 5;
        const double maxLate = std::min(d.setup.jitter, 0.9 * d.cBuffer / d.cRate) * kTicksPerSecond;
        late = uint64_t(maxLate * (d.rng / 4294967296.0));
    }
    // Keeps call times from running backwards. After a change from 512 to 64 frames, a last call
    // that came 400 frames late lies beyond the next due time, 64 frames past the boundary, so the
    // next call is given that same instant.
    d.callTicks = std::max(due + late, d.lastCall);
}

// Starts a fresh time line with sample 0 at the present moment; the first IOProc call follows one
// buffer later. The wanted rate, drift and buffer size are taken over directly, so a pending
// reanchor is void.
void startClockLocked(Device& d) {
    d.anchorTicks = ticksNow();
    d.anchorSample = 0.0;
    d.j = 0;
    d.samplePos = 0;
    d.lastCall = 0;
    d.heldBack = 0;
    d.late = false;
    d.worstLateMs = 0.0;
    d.reanchor = false;
    // Seeded from the id alone, so a device with the same id gets the same jitter sequence in
    // every run.
    d.rng = 0x9E3779B9u ^ (d.id * 2654435761u);
    d.cRate = d.rate;
    d.cDrift = d.drift;
    d.cBuffer = d.buffer;
    scheduleNextLocked(d);
    d.clockRunning = true;
}

// One cycle: entered and left with the lock held; the IOProcs run without it.
void runCycle(Device& d, std::unique_lock<std::mutex>& lk) {
    const uint32_t B = d.cBuffer;
    const double S = d.anchorSample + double(d.j) * B;
    const uint64_t call = d.callTicks;
    bool lost = false;
    for (const auto& w : d.stalls)
        if (call >= w.first && call < w.second) lost = true;

    AudioTimeStamp now{}, inT{}, outT{};
    const UInt32 flags =
        kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid | kAudioTimeStampRateScalarValid;
    // The call is never earlier than hostOf(S + B), so the unsigned difference cannot wrap; with
    // no jitter the present sample time is exactly S + B.
    now.mSampleTime = S + B + double(call - d.hostOf(S + B)) / d.ticksPerFrame();
    now.mHostTime = call;
    inT.mSampleTime = S;
    inT.mHostTime = d.hostOf(S);
    // Output is due one buffer plus the safety offset after the call's due time. With S = 0, B =
    // 512 and a safety offset of 32, now is 512, the input time 0 and the output time 1056.
    const double outSample = S + 2.0 * B + d.setup.outSafety;
    outT.mSampleTime = outSample;
    outT.mHostTime = d.hostOf(outSample);
    for (AudioTimeStamp* t : {&now, &inT, &outT}) {
        t->mRateScalar = 1.0 + d.cDrift;
        t->mFlags = flags;
    }

    // What this cycle calls, and with which streams, is fixed now: changes made meanwhile apply to the next.
    Proc* active[kMaxProcs];
    bool on[kMaxProcs][2][kMaxStreams];
    int na = 0;
    for (auto& p : d.procs)
        if (p->started && na < kMaxProcs) {
            std::memcpy(on[na], p->on, sizeof p->on);
            active[na++] = p.get();
        }
    if (!lost) fillInputsLocked(d, B);
    // From here until inCycle is cleared, quiesceLocked keeps other threads from freeing an IOProc
    // or a buffer this cycle uses.
    d.inCycle = true;
    lk.unlock();

    // The mix is cleared even for a lost cycle, so the recording holds silence for it.
    for (size_t s = 0; s < d.streams[1].size(); ++s)
        std::fill(d.mix[s].begin(), d.mix[s].begin() + B * size_t(d.streams[1][s].setup.channels), 0.0f);
    for (int k = 0; k < na && !lost; ++k) {
        Proc& p = *active[k];
        BufferList16 in, out;
        in.mNumberBuffers = UInt32(d.streams[0].size());
        out.mNumberBuffers = UInt32(d.streams[1].size());
        for (size_t s = 0; s < d.streams[0].size(); ++s) {
            const Stream& st = d.streams[0][s];
            const bool use = on[k][0][s];
            in.mBuffers[s].mNumberChannels = UInt32(st.setup.channels);
            in.mBuffers[s].mDataByteSize = use ? streamFrames(st, B) * UInt32(st.setup.channels) * 4u : 0;
            in.mBuffers[s].mData = use ? d.inBuf[s].data() : nullptr;
        }
        for (size_t s = 0; s < d.streams[1].size(); ++s) {
            const Stream& st = d.streams[1][s];
            const bool use = on[k][1][s];
            const size_t n = size_t(B) * size_t(st.setup.channels);
            std::fill(p.out[s].begin(), p.out[s].begin() + n, 0.0f);
            out.mBuffers[s].mNumberChannels = UInt32(st.setup.channels);
            out.mBuffers[s].mDataByteSize = use ? streamFrames(st, B) * UInt32(st.setup.channels) * 4u : 0;
            out.mBuffers[s].mData = use ? p.out[s].data() : nullptr;
        }
        p.fn(d.id, &now, reinterpret_cast<AudioBufferList*>(&in), &inT,
             reinterpret_cast<AudioBufferList*>(&out), &outT, p.client);
        // The hardware mixes what every IOProc wrote, and never more than a stream's buffer holds.
        for (size_t s = 0; s < d.streams[1].size(); ++s) {
            if (!on[k][1][s]) continue;
            const size_t n =
                size_t(streamFrames(d.streams[1][s], B)) * size_t(d.streams[1][s].setup.channels);
            for (size_t i = 0; i < n; ++i)
                d.mix[s][i] += p.out[s][i];
        }
    }

    lk.lock();
    d.inCycle = false;
    d.cycles++;
    // The planned call time, not the time the thread woke, so a busy machine does not shift the
    // device's clock.
    d.lastCall = call;
    if (lost) {
        d.overloads++;
        notifyLocked(d.id, kAudioDeviceProcessorOverload);
    }
    if (d.recCap) {
        const size_t C = size_t(d.channels[1]);
        // Records whole frames only, interleaving the channels of all output streams: two stereo
        // streams give four samples a frame. Once the capacity is reached, further frames are
        // dropped.
        for (uint32_t i = 0; i < B && d.rec.size() + C <= d.recCap; ++i)
            for (const Stream& st : d.streams[1]) {
                const float* m = d.mix[size_t(&st - d.streams[1].data())].data();
                for (int c = 0; c < st.setup.channels; ++c)
                    d.rec.push_back(m[size_t(i) * size_t(st.setup.channels) + size_t(c)]);
            }
    }
    // Lost cycles count too, so the feeds move on in step with the clock.
    d.samplePos += B;
    d.j++;
    if (d.reanchor) {
        // A new rate, drift or buffer size takes over at this cycle boundary.
        const double boundary = d.anchorSample + double(d.j) * B;
        // hostOf must run before the other fields change, because it still needs the old anchor
        // and rate. Sample numbers and host times thus stay continuous, and only the slope changes
        // from here on.
        d.anchorTicks = d.hostOf(boundary);
        d.anchorSample = boundary;
        d.j = 0;
        d.cRate = d.rate;
        d.cDrift = d.drift;
        d.cBuffer = d.buffer;
        d.reanchor = false;
    }
    scheduleNextLocked(d);
    sim().cv.notify_all();
}

// The device due first in virtual time before the end of the current run, or null.
Device* nextDueLocked() {
    Sim& s = sim();
    Device* best = nullptr;
    for (auto& d : s.devices) {
        // A cycle due exactly at runEnd still runs. The strict comparison below gives ties to the
        // device added first, which keeps the order of calls repeatable.
        if (!d->threadActive || !d->running() || d->callTicks > s.runEnd) continue;
        if (!best || d->callTicks < best->callTicks) best = d.get();
    }
    return best;
}

// The loop of a device's thread, which holds the lock except while waiting and while IOProcs run.
// In virtual time it waits for go, the token that lets one device run at a time; in real time it
// sleeps until each call is due. It ends when running() turns false and then clears threadActive,
// so that quiesceLocked can join it.
void deviceThread(Device* dp) {
    Device& d = *dp;
    Sim& s = sim();
    std::unique_lock<std::mutex> lk(s.m);
    for (;;) {
        if (!d.running()) break;
        if (s.virtualTime) {
            d.wake.wait(lk, [&] { return d.go || !d.running(); });
            // Woken by a stop rather than by the token: go round and let the test at the top end
            // the loop.
            if (!d.go) continue;
            for (;;) {
                runCycle(d, lk);
                Device* next = nextDueLocked();
                // Time jumps straight to the next call, so the virtual clock reads callTicks
                // during that cycle.
                if (next) s.now.store(next->callTicks, std::memory_order_release);
                if (next == &d) continue; // no thread switch while this device stays due first
                d.go = false;
                if (next) {
                    next->go = true;
                    next->wake.notify_one();
                } else {
                    s.runActive = false;
                    s.cv.notify_all();
                }
                break;
            }
        } else {
            // A tick is 125/3 ns: 256000 ticks, which are 512 frames at 48000 Hz, become 10666666
            // ns. This relies on the ticks counting from the same zero as steady_clock.
            const auto due = std::chrono::steady_clock::time_point(
                std::chrono::nanoseconds(int64_t((d.callTicks * 125) / 3)));
            if (d.wake.wait_until(lk, due, [&] { return !d.running(); })) break;
            // A busy machine may wake this thread late; past a whole buffer, real hardware would have
            // lost the cycle.
            const uint64_t woke = ticksNow();
            const double lateMs =
                woke > d.callTicks ? double(woke - d.callTicks) / kTicksPerSecond * 1000.0 : 0.0;
            d.worstLateMs = std::max(d.worstLateMs, lateMs);
            // Both sides are in thousandths of a frame: for 512 frames at 48000 Hz the limit is
            // 512000, which 11 ms (528000) exceeds and 10 ms (480000) does not.
            const bool late = lateMs * d.cRate > 1000.0 * d.cBuffer;
            if (late && !d.late) d.heldBack++;
            d.late = late;
            runCycle(d, lk);
        }
    }
    // Cleared with the lock held, which is released only by the return below, so a thread that
    // holds the lock and sees threadActive false can join this one without a deadlock.
    d.threadActive = false;
    d.clockRunning = false;
    if (!s.virtualTime && std::getenv("ZBHAL_REPORT_LATE"))
        std::fprintf(stderr,
                     "simulated hardware: %s held back %llu times by more than a buffer (worst %.1f ms)\n",
                     d.setup.name.c_str(), (unsigned long long)d.heldBack, d.worstLateMs);
    s.cv.notify_all();
}

// Called with the lock held, after something started.
void ensureThreadLocked(Device& d) {
    // A thread that is still active is simply kept: a device stopped and restarted from its own
    // IOProc goes on with the same clock.
    if (d.threadActive || !d.running()) return;
    if (d.thread.joinable()) {
        if (d.thread.get_id() == std::this_thread::get_id())
            d.thread.detach();
        else
            d.thread.join(); // it has left its loop already
    }
    startClockLocked(d);
    d.threadActive = true;
    d.thread = std::thread(deviceThread, &d);
    d.threadId = d.thread.get_id();
}

// Called with the lock held after something stopped: returns when no cycle of d runs any more and its thread
// has ended, unless called from that thread.
void quiesceLocked(Device& d, std::unique_lock<std::mutex>& lk) {
    Sim& s = sim();
    d.wake.notify_all();
    // An IOProc that stops its own device cannot wait for itself; if nothing else is started, the
    // thread leaves after the present cycle.
    if (std::this_thread::get_id() == d.threadId) return;
    // There are two ways to be done: other IOProcs still run and no cycle is in progress, or the
    // thread has left its loop. The wait releases the lock so that the cycle can finish.
    s.cv.wait(lk, [&] { return !d.inCycle && (d.running() || !d.threadActive); });
    if (!d.running() && !d.threadActive && d.thread.joinable()) d.thread.join();
}

void writeRecordingLocked(const Device& d, const std::string& path) {
    WavData w;
    w.rate = d.rate;
    w.channels = d.channels[1];
    w.samples = d.rec;
    if (!writeWav(path, w)) std::fprintf(stderr, "simulated hardware: cannot write %s\n", path.c_str());
}

// Runs at exit for the devices still in the list, removed ones included. Recordings are also
// written by removeDevice and reset, but not by AudioDeviceStop.
void writeAllRecordings() {
    Sim& s = sim();
    std::lock_guard<std::mutex> lk(s.m);
    for (auto& d : s.devices)
        if (!d->setup.recordPath.empty() && d->recCap) writeRecordingLocked(*d, d->setup.recordPath);
}

// Builds a device from its setup and returns its id, or 0 if the name or uid is empty or the rate
// or drift is out of range. The stream buffers are sized here once. A UID that is already in use
// is not refused.
AudioObjectID addDeviceLocked(const DeviceSetup& setup) {
    Sim& s = sim();
    // Written as negated ranges so that a NaN rate or drift is refused too.
    if (setup.name.empty() || setup.uid.empty() || !(setup.rate > 0 && setup.rate < 1e7) ||
        !(setup.drift > -0.5 && setup.drift < 0.5))
        return 0;
    auto d = std::make_unique<Device>();
    d->id = s.nextId++;
    d->setup = setup;
    d->rate = setup.rate;
    d->drift = setup.drift;
    d->capacity = std::max({setup.maxBuffer, setup.grant, setup.bufferFrames, 16u});
    // A grant overrides the wanted size here just as it does for later requests; without one, 512
    // with a range of 14 to 256 becomes 256.
    d->buffer =
        setup.grant ? setup.grant : std::min(std::max(setup.bufferFrames, setup.minBuffer), setup.maxBuffer);
    for (int sc = 0; sc < 2; ++sc) {
        const auto& list = sc == 0 ? setup.inputs : setup.outputs;
        for (size_t i = 0; i < list.size() && i < size_t(kMaxStreams); ++i) {
            // Streams take ids from the same counter as devices: a first device 64 with one input
            // and one output stream gets 65 and 66 for them. firstChannel is the channel count so
            // far, so inputs of 2 and 1 channels start at 0 and 2.
            Stream st{s.nextId++, sc == 0, list[i], d->channels[sc]};
            st.setup.channels = std::max(1, st.setup.channels);
            d->channels[sc] += st.setup.channels;
            d->streams[sc].push_back(st);
            (sc == 0 ? d->inBuf : d->mix).emplace_back(size_t(d->capacity) * size_t(st.setup.channels));
        }
    }
    d->source[0] = setup.inSources.empty() ? 0 : setup.inSources[0].id;
    d->source[1] = setup.outSources.empty() ? 0 : setup.outSources[0].id;
    // Channels default to silence; the feeds are then applied in order, so a later one replaces an
    // earlier one on the same channel.
    d->feeds.resize(size_t(d->channels[0]));
    for (const InputFeed& f : setup.feeds)
        applyFeedLocked(*d, f);
    if (!setup.recordPath.empty()) {
        // Whole frames times channels: 2 s at 48000 Hz in stereo makes 192000 samples. A device
        // without outputs gets 0 and records nothing.
        d->recCap = size_t(setup.recordSeconds * setup.rate) * size_t(d->channels[1]);
        d->rec.reserve(d->recCap);
        if (!s.atexitSet) {
            s.atexitSet = true;
            std::atexit(writeAllRecordings);
        }
    }
    const AudioObjectID id = d->id;
    s.devices.push_back(std::move(d));
    notifyLocked(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
    return id;
}

bool loadDeviceSetLocked(const std::string& path, std::string& error) {
    std::vector<DeviceSetup> setups;
    // The whole file is parsed before the first device is added, so a file with a bad line adds
    // none.
    if (!readDeviceSet(path, setups, error)) return false;
    for (const DeviceSetup& setup : setups)
        addDeviceLocked(setup);
    return true;
}

// Runs on first use of the hardware and takes the lock itself, so it must be called before the
// lock is taken, not under it.
void loadEnvironmentOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        Sim& s = sim();
        std::lock_guard<std::mutex> lk(s.m);
        const char* path = std::getenv("ZBHAL_DEVICES");
        if (!path || !*path) return;
        std::string err;
        if (!loadDeviceSetLocked(path, err)) std::fprintf(stderr, "simulated hardware: %s\n", err.c_str());
    });
}

struct Locked {
    std::unique_lock<std::mutex> lk;
    // The comma expression loads the environment's devices before the mutex is locked; the other
    // order would lock the same non-recursive mutex twice.
    Locked() : lk((loadEnvironmentOnce(), sim().m)) {}
};

// Properties -----------------------------------------------------------------------------------------------

template <class T> OSStatus put(UInt32* size, void* out, const T& v) {
    if (out) {
        if (*size < sizeof(T)) return kAudioHardwareBadPropertySizeError;
        std::memcpy(out, &v, sizeof(T));
    }
    *size = sizeof(T);
    return kAudioHardwareNoError;
}

// Arrays hand out as many whole elements as fit.
template <class T> OSStatus putArray(UInt32* size, void* out, const std::vector<T>& v) {
    if (out) {
        // Three 4-byte ids into 10 bytes copy two and report 8; too little room is no error here,
        // unlike in put.
        const size_t n = std::min(v.size(), size_t(*size) / sizeof(T));
        if (n) std::memcpy(out, v.data(), n * sizeof(T));
        *size = UInt32(n * sizeof(T));
    } else {
        *size = UInt32(v.size() * sizeof(T));
    }
    return kAudioHardwareNoError;
}

OSStatus putString(UInt32* size, void* out, const std::string& str) {
    if (out && *size < sizeof(CFStringRef)) return kAudioHardwareBadPropertySizeError;
    if (out) {
        // The string is created only when it is handed out, and the caller then owns it; a size
        // query creates none.
        CFStringRef cf = CFStringCreateWithCString(kCFAllocatorDefault, str.c_str(), kCFStringEncodingUTF8);
        std::memcpy(out, &cf, sizeof cf);
    }
    *size = sizeof(CFStringRef);
    return kAudioHardwareNoError;
}

OSStatus systemProperty(const AudioObjectPropertyAddress& a, UInt32 qsize, const void* qual, UInt32* size,
                        void* out) {
    Sim& s = sim();
    switch (a.mSelector) {
    case kAudioHardwarePropertyDevices: {
        std::vector<AudioObjectID> ids;
        for (auto& d : s.devices)
            if (d->alive) ids.push_back(d->id);
        return putArray(size, out, ids);
    }
    case kAudioHardwarePropertyDefaultInputDevice:
    case kAudioHardwarePropertyDefaultOutputDevice: {
        const int sc = a.mSelector == kAudioHardwarePropertyDefaultInputDevice ? 0 : 1;
        AudioObjectID id = kAudioObjectUnknown;
        // The first live device with channels in this direction is the default, so the order of
        // adding decides, and removing that device moves the default on.
        for (auto& d : s.devices)
            if (d->alive && d->channels[sc] > 0) {
                id = d->id;
                break;
            }
        return put(size, out, id);
    }
    case kAudioHardwarePropertyTranslateUIDToDevice: {
        // The qualifier is needed for a size query too, while an unknown UID is not an error and
        // yields kAudioObjectUnknown. If live devices share a UID, the last one added wins.
        if (qsize < sizeof(CFStringRef) || !qual) return kAudioHardwareBadPropertySizeError;
        AudioObjectID id = kAudioObjectUnknown;
        if (out) {
            CFStringRef uid;
            std::memcpy(&uid, qual, sizeof uid);
            char buf[1024];
            if (uid && CFStringGetCString(uid, buf, sizeof buf, kCFStringEncodingUTF8))
                for (auto& d : s.devices)
                    if (d->alive && d->setup.uid == buf) id = d->id;
        }
        return put(size, out, id);
    }
    case kAudioObjectPropertyName:
        return putString(size, out, "Simulated Audio Hardware");
    default:
        return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus streamProperty(Device& d, const Stream& st, const AudioObjectPropertyAddress& a, UInt32* size,
                        void* out) {
    switch (a.mSelector) {
    case kAudioStreamPropertyLatency:
        return put(size, out, UInt32(st.setup.latency));
    case kAudioStreamPropertyDirection:
        return put(size, out, UInt32(st.input ? 1 : 0));
    case kAudioStreamPropertyVirtualFormat:
    case kAudioStreamPropertyPhysicalFormat: {
        AudioStreamBasicDescription f{};
        f.mSampleRate = d.rate;
        f.mFormatID = kAudioFormatLinearPCM;
        f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
        f.mChannelsPerFrame = UInt32(st.setup.channels);
        f.mBytesPerFrame = f.mBytesPerPacket = 4u * f.mChannelsPerFrame;
        f.mFramesPerPacket = 1;
        f.mBitsPerChannel = 32;
        return put(size, out, f);
    }
    case kAudioObjectPropertyName:
        return putString(size, out,
                         d.setup.name + (st.input ? " input " : " output ") +
                             std::to_string(&st - d.streams[st.input ? 0 : 1].data() + 1));
    default:
        return kAudioHardwareUnknownPropertyError;
    }
}

// Answers for one device. The first switch holds the properties without a direction, which ignore
// the scope except for the stream list; the second is reached only with the input or output scope.
OSStatus deviceProperty(Device& d, const AudioObjectPropertyAddress& a, UInt32 qsize, const void* qual,
                        UInt32* size, void* out) {
    const int sc = scopeIndex(a.mScope);
    switch (a.mSelector) {
    case kAudioObjectPropertyName:
        return putString(size, out, d.setup.name);
    case kAudioObjectPropertyManufacturer:
        return putString(size, out, d.setup.manufacturer);
    case kAudioDevicePropertyDeviceUID:
        return putString(size, out, d.setup.uid);
    case kAudioDevicePropertyTransportType:
        return put(size, out, UInt32(d.setup.transport));
    case kAudioDevicePropertyDeviceIsAlive:
        return put(size, out, UInt32(d.alive ? 1 : 0));
    case kAudioDevicePropertyDeviceIsRunning:
        return put(size, out, UInt32(d.running() ? 1 : 0));
    case kAudioDevicePropertyNominalSampleRate:
        return put(size, out, Float64(d.rate));
    case kAudioDevicePropertyActualSampleRate:
        // Taken from the running clock, so after a rate change the new value shows only once the
        // cycle boundary has passed.
        return put(size, out, Float64(d.clockRunning ? d.cRate * (1.0 + d.cDrift) : 0.0));
    case kAudioDevicePropertyAvailableNominalSampleRates: {
        std::vector<AudioValueRange> r;
        for (double x : availableRates(d))
            r.push_back(AudioValueRange{x, x});
        return putArray(size, out, r);
    }
    case kAudioDevicePropertyBufferFrameSize:
        return put(size, out, UInt32(d.buffer));
    case kAudioDevicePropertyBufferFrameSizeRange:
        return put(size, out, AudioValueRange{double(d.setup.minBuffer), double(d.setup.maxBuffer)});
    case kAudioDevicePropertyStreams: {
        std::vector<AudioStreamID> ids;
        for (int k = 0; k < 2; ++k)
            if (sc < 0 || sc == k)
                for (const Stream& st : d.streams[k])
                    ids.push_back(st.id);
        // The global scope lists both directions, inputs first; play-through and wildcard scopes
        // are refused.
        if (sc < 0 && a.mScope != kAudioObjectPropertyScopeGlobal) return kAudioHardwareUnknownPropertyError;
        return putArray(size, out, ids);
    }
    default:
        break;
    }
    // The rest belongs to one direction.
    if (sc < 0) return kAudioHardwareUnknownPropertyError;
    const auto& streams = d.streams[sc];
    const auto& sources = sc == 0 ? d.setup.inSources : d.setup.outSources;
    switch (a.mSelector) {
    case kAudioDevicePropertyLatency:
        return put(size, out, UInt32(sc == 0 ? d.setup.inLatency : d.setup.outLatency));
    case kAudioDevicePropertySafetyOffset:
        return put(size, out, UInt32(sc == 0 ? d.setup.inSafety : d.setup.outSafety));
    case kAudioDevicePropertyStreamConfiguration: {
        const UInt32 need =
            UInt32(offsetof(AudioBufferList, mBuffers) + streams.size() * sizeof(AudioBuffer));
        if (out) {
            if (*size < need) return kAudioHardwareBadPropertySizeError;
            AudioBufferList* l = static_cast<AudioBufferList*>(out);
            l->mNumberBuffers = UInt32(streams.size());
            for (size_t i = 0; i < streams.size(); ++i) {
                l->mBuffers[i].mNumberChannels = UInt32(streams[i].setup.channels);
                l->mBuffers[i].mDataByteSize = 0;
                l->mBuffers[i].mData = nullptr;
            }
        }
        *size = need;
        return kAudioHardwareNoError;
    }
    case kAudioDevicePropertyIOProcStreamUsage: {
        const UInt32 need =
            UInt32(offsetof(AudioHardwareIOProcStreamUsage, mStreamIsOn) + streams.size() * sizeof(UInt32));
        if (out) {
            if (*size < need) return kAudioHardwareBadPropertySizeError;
            AudioHardwareIOProcStreamUsage* u = static_cast<AudioHardwareIOProcStreamUsage*>(out);
            // The caller names the IOProc inside the output record, which is therefore read before
            // it is filled.
            Proc* p = findProc(d, reinterpret_cast<AudioDeviceIOProcID>(u->mIOProc));
            if (!p) return kAudioHardwareIllegalOperationError;
            u->mNumberStreams = UInt32(streams.size());
            for (size_t i = 0; i < streams.size(); ++i)
                u->mStreamIsOn[i] = p->on[sc][i] ? 1 : 0;
        }
        *size = need;
        return kAudioHardwareNoError;
    }
    case kAudioDevicePropertyDataSource:
        if (sources.empty()) return kAudioHardwareUnknownPropertyError;
        return put(size, out, UInt32(d.source[sc]));
    case kAudioDevicePropertyDataSources: {
        if (sources.empty()) return kAudioHardwareUnknownPropertyError;
        std::vector<UInt32> ids;
        for (const auto& x : sources)
            ids.push_back(x.id);
        return putArray(size, out, ids);
    }
    case kAudioDevicePropertyDataSourceNameForIDCFString: {
        if (sources.empty()) return kAudioHardwareUnknownPropertyError;
        // This test comes before the size-only return, which is why sizeQuery passes in the
        // record's own size for this selector.
        if (*size < sizeof(AudioValueTranslation)) return kAudioHardwareBadPropertySizeError;
        *size = sizeof(AudioValueTranslation);
        if (!out) return kAudioHardwareNoError;
        AudioValueTranslation* t = static_cast<AudioValueTranslation*>(out);
        if (!t->mInputData || t->mInputDataSize < sizeof(UInt32) || !t->mOutputData ||
            t->mOutputDataSize < sizeof(CFStringRef))
            return kAudioHardwareBadPropertySizeError;
        UInt32 id;
        std::memcpy(&id, t->mInputData, sizeof id);
        for (const auto& x : sources)
            if (x.id == id) {
                if (!x.named) return kAudioHardwareUnspecifiedError;
                // The string goes to the caller's mOutputData, not into the record, so its room is
                // checked above and given here as a fresh size.
                UInt32 n = sizeof(CFStringRef);
                return putString(&n, t->mOutputData, x.name);
            }
        return kAudioHardwareIllegalOperationError;
    }
    default:
        (void)qsize;
        (void)qual;
        return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus getProperty(AudioObjectID obj, const AudioObjectPropertyAddress* a, UInt32 qsize, const void* qual,
                     UInt32* size, void* out) {
    if (!a || !size) return kAudioHardwareIllegalOperationError;
    if (a->mElement != kAudioObjectPropertyElementMain) return kAudioHardwareUnknownPropertyError;
    if (obj == kAudioObjectSystemObject) return systemProperty(*a, qsize, qual, size, out);
    // Ids are looked up as a live device first, then as a stream of a live device, so anything
    // removed answers kAudioHardwareBadObjectError.
    if (Device* d = findDevice(obj)) return deviceProperty(*d, *a, qsize, qual, size, out);
    Device* owner = nullptr;
    if (const Stream* st = findStream(obj, &owner)) return streamProperty(*owner, *st, *a, size, out);
    return kAudioHardwareBadObjectError;
}

// The size a property's data takes (a translation is asked with its own record).
OSStatus sizeQuery(AudioObjectID obj, const AudioObjectPropertyAddress* a, UInt32 qsize, const void* qual,
                   UInt32* size) {
    *size = a && a->mSelector == kAudioDevicePropertyDataSourceNameForIDCFString
                ? UInt32(sizeof(AudioValueTranslation))
                : 0;
    return getProperty(obj, a, qsize, qual, size, nullptr);
}

OSStatus setDeviceProperty(Device& d, const AudioObjectPropertyAddress& a, UInt32 size, const void* data,
                           std::unique_lock<std::mutex>& lk) {
    const int sc = scopeIndex(a.mScope);
    switch (a.mSelector) {
    case kAudioDevicePropertyNominalSampleRate: {
        if (size < sizeof(Float64)) return kAudioHardwareBadPropertySizeError;
        Float64 r;
        std::memcpy(&r, data, sizeof r);
        const auto rates = availableRates(d);
        // Exact comparison: the rate must be one of those availableRates lists, with no rounding.
        if (std::find(rates.begin(), rates.end(), r) == rates.end())
            return kAudioDeviceUnsupportedFormatError;
        if (r != d.rate) {
            d.rate = r;
            d.reanchor = d.clockRunning;
            // Music tables are made per rate; without new ones the music would change pitch with
            // the clock.
            refreshMusicLocked(d);
            notifyLocked(d.id, kAudioDevicePropertyNominalSampleRate);
        }
        return kAudioHardwareNoError;
    }
    case kAudioDevicePropertyBufferFrameSize: {
        if (size < sizeof(UInt32)) return kAudioHardwareBadPropertySizeError;
        UInt32 n;
        std::memcpy(&n, data, sizeof n);
        const UInt32 granted =
            d.setup.grant ? d.setup.grant : std::min(std::max(n, d.setup.minBuffer), d.setup.maxBuffer);
        if (granted != d.buffer) {
            d.buffer = granted;
            d.reanchor = d.clockRunning;
            notifyLocked(d.id, kAudioDevicePropertyBufferFrameSize);
        }
        return kAudioHardwareNoError;
    }
    default:
        break;
    }
    if (sc < 0) return kAudioHardwareUnknownPropertyError;
    switch (a.mSelector) {
    case kAudioDevicePropertyDataSource: {
        const auto& sources = sc == 0 ? d.setup.inSources : d.setup.outSources;
        if (sources.empty()) return kAudioHardwareUnknownPropertyError;
        if (size < sizeof(UInt32)) return kAudioHardwareBadPropertySizeError;
        UInt32 id;
        std::memcpy(&id, data, sizeof id);
        for (const auto& x : sources)
            if (x.id == id) {
                if (d.source[sc] != id) {
                    d.source[sc] = id;
                    notifyLocked(d.id, kAudioDevicePropertyDataSource, a.mScope);
                }
                return kAudioHardwareNoError;
            }
        return kAudioHardwareIllegalOperationError;
    }
    case kAudioDevicePropertyIOProcStreamUsage: {
        const size_t n = d.streams[sc].size();
        if (size < offsetof(AudioHardwareIOProcStreamUsage, mStreamIsOn) + n * sizeof(UInt32))
            return kAudioHardwareBadPropertySizeError;
        const AudioHardwareIOProcStreamUsage* u = static_cast<const AudioHardwareIOProcStreamUsage*>(data);
        Proc* p = findProc(d, reinterpret_cast<AudioDeviceIOProcID>(u->mIOProc));
        // The count must match the scope's streams exactly, as the loop below reads that many
        // flags.
        if (!p || u->mNumberStreams != n) return kAudioHardwareIllegalOperationError;
        (void)lk; // a running cycle keeps what it was handed; the next one sees the change
        for (size_t i = 0; i < n; ++i)
            p->on[sc][i] = u->mStreamIsOn[i] != 0;
        return kAudioHardwareNoError;
    }
    default:
        return kAudioHardwareUnknownPropertyError;
    }
}

} // namespace

// Control side ----------------------------------------------------------------------------------------------

void reset(bool virtualTime) {
    // Loaded first so that the environment's devices are dropped with the rest and do not turn up
    // after the reset.
    loadEnvironmentOnce();
    Sim& s = sim();
    std::unique_lock<std::mutex> lk(s.m);
    for (auto& d : s.devices) {
        // Marks the device as gone, then waits for its thread; the records can be destroyed only
        // when no thread uses them any more. reset must not be called from an IOProc, whose thread
        // would have to wait for itself.
        d->alive = false;
        quiesceLocked(*d, lk);
    }
    for (auto& d : s.devices)
        if (d->thread.joinable()) d->thread.join();
    for (auto& d : s.devices)
        if (!d->setup.recordPath.empty() && d->recCap) writeRecordingLocked(*d, d->setup.recordPath);
    s.devices.clear();
    for (Listener& l : s.listeners)
        if (l.block) Block_release(l.block);
    s.listeners.clear();
    s.nextId = 64;
    s.nextProc = 1;
    s.virtualTime = virtualTime;
    s.now.store(kVirtualStart);
    zbMachSetClockReader(virtualTime ? virtualNow : nullptr);
}

bool isVirtualTime() {
    Locked l;
    return sim().virtualTime;
}

AudioObjectID addDevice(const DeviceSetup& setup) {
    Locked l;
    return addDeviceLocked(setup);
}

bool removeDevice(AudioObjectID id) {
    Locked l;
    Device* d = findDevice(id);
    if (!d) return false;
    d->alive = false;
    quiesceLocked(*d, l.lk);
    if (!d->setup.recordPath.empty() && d->recCap) writeRecordingLocked(*d, d->setup.recordPath);
    notifyLocked(id, kAudioDevicePropertyDeviceIsAlive);
    notifyLocked(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
    return true;
}

bool setNominalRate(AudioObjectID id, double rate) {
    Locked l;
    Device* d = findDevice(id);
    if (!d || !(rate > 0)) return false;
    if (std::find(d->setup.rates.begin(), d->setup.rates.end(), rate) == d->setup.rates.end())
        d->setup.rates.push_back(rate);
    const Float64 r = rate;
    const AudioObjectPropertyAddress a = {kAudioDevicePropertyNominalSampleRate,
                                          kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
    return setDeviceProperty(*d, a, sizeof r, &r, l.lk) == kAudioHardwareNoError;
}

bool setDrift(AudioObjectID id, double drift) {
    Locked l;
    Device* d = findDevice(id);
    if (!d || !(drift > -0.5 && drift < 0.5)) return false;
    d->drift = drift;
    d->reanchor = d->clockRunning;
    return true;
}

// Arms a failure for AudioDeviceStart: times 2 makes the next two starts return status, a negative
// count makes them fail until it is changed, and status 0 disarms it.
bool failStart(AudioObjectID id, OSStatus status, int times) {
    Locked l;
    Device* d = findDevice(id);
    if (!d) return false;
    d->failStatus = status;
    d->failTimes = status ? times : 0;
    return true;
}

bool setFeed(AudioObjectID id, const InputFeed& f) {
    Locked l;
    Device* d = findDevice(id);
    return d && applyFeedLocked(*d, f);
}

// Starts a new recording and drops the old one. Room is reserved up front so that appending during
// a cycle does not reallocate.
bool record(AudioObjectID id, double seconds) {
    Locked l;
    Device* d = findDevice(id, false);
    if (!d || !(seconds > 0)) return false;
    d->rec.clear();
    d->recCap = size_t(seconds * d->rate) * size_t(d->channels[1]);
    d->rec.reserve(d->recCap);
    return true;
}

std::vector<float> recorded(AudioObjectID id, int channel) {
    Locked l;
    std::vector<float> v;
    Device* d = findDevice(id, false);
    if (!d || channel < 0 || channel >= d->channels[1]) return v;
    const size_t C = size_t(d->channels[1]);
    // Picks one channel out of the interleaved samples: with C = 2, channel 1 takes indices 1, 3,
    // 5 and so on.
    for (size_t i = size_t(channel); i < d->rec.size(); i += C)
        v.push_back(d->rec[i]);
    return v;
}

bool writeRecording(AudioObjectID id, const std::string& path) {
    Locked l;
    Device* d = findDevice(id, false);
    if (!d || !d->channels[1]) return false;
    WavData w;
    w.rate = d->rate;
    w.channels = d->channels[1];
    w.samples = d->rec;
    return writeWav(path, w);
}

// Loses the cycles called from at up to, but not including, at + seconds, where at is an absolute
// time on the scale of nowSeconds. In virtual time, which begins at 1000 s, 1000.5 and 0.1 cover
// 1000.5 to 1000.6 s. Spans add up and stay until reset drops the device.
bool stall(AudioObjectID id, double at, double seconds) {
    Locked l;
    Device* d = findDevice(id);
    if (!d || !(seconds > 0)) return false;
    d->stalls.emplace_back(uint64_t(at * kTicksPerSecond), uint64_t((at + seconds) * kTicksPerSecond));
    return true;
}

// Advances virtual time and returns when the cycles due by then have run; in real time it does
// nothing. A call made while another run is active returns at once.
void run(double seconds) {
    Locked l;
    Sim& s = sim();
    if (!s.virtualTime || !(seconds >= 0) || s.runActive) return;
    s.runEnd = s.now.load() + uint64_t(std::llround(seconds * kTicksPerSecond));
    if (Device* first = nextDueLocked()) {
        s.runActive = true;
        s.now.store(first->callTicks, std::memory_order_release);
        first->go = true;
        first->wake.notify_one();
        s.cv.wait(l.lk, [&] { return !s.runActive; });
    }
    // Time ends at runEnd even if the last cycle came earlier, so two runs of 0.5 s add up to 1 s.
    s.now.store(s.runEnd, std::memory_order_release);
}

double nowSeconds() {
    loadEnvironmentOnce();
    return double(mach_absolute_time()) / kTicksPerSecond;
}

uint64_t cycles(AudioObjectID id) {
    Locked l;
    Device* d = findDevice(id, false);
    return d ? d->cycles : 0;
}

uint64_t overloads(AudioObjectID id) {
    Locked l;
    Device* d = findDevice(id, false);
    return d ? d->overloads : 0;
}

bool loadDeviceSet(const std::string& path, std::string& error) {
    Locked l;
    return loadDeviceSetLocked(path, error);
}

} // namespace zbhal

// The Apple interface -------------------------------------------------------------------------------------

using namespace zbhal;

extern "C" {

Boolean AudioObjectHasProperty(AudioObjectID obj, const AudioObjectPropertyAddress* a) {
    Locked l;
    UInt32 size = 0;
    return sizeQuery(obj, a, 0, nullptr, &size) == kAudioHardwareNoError;
}

OSStatus AudioObjectIsPropertySettable(AudioObjectID obj, const AudioObjectPropertyAddress* a,
                                       Boolean* settable) {
    Locked l;
    UInt32 size = 0;
    const OSStatus st = sizeQuery(obj, a, 0, nullptr, &size);
    if (st) return st;
    if (settable) {
        const UInt32 sel = a->mSelector;
        *settable =
            obj != kAudioObjectSystemObject &&
            (sel == kAudioDevicePropertyNominalSampleRate || sel == kAudioDevicePropertyBufferFrameSize ||
             sel == kAudioDevicePropertyDataSource || sel == kAudioDevicePropertyIOProcStreamUsage);
    }
    return kAudioHardwareNoError;
}

OSStatus AudioObjectGetPropertyDataSize(AudioObjectID obj, const AudioObjectPropertyAddress* a, UInt32 qsize,
                                        const void* qual, UInt32* outSize) {
    Locked l;
    if (!outSize) return kAudioHardwareIllegalOperationError;
    UInt32 size = 0;
    const OSStatus st = sizeQuery(obj, a, qsize, qual, &size);
    if (st == kAudioHardwareNoError) *outSize = size;
    return st;
}

OSStatus AudioObjectGetPropertyData(AudioObjectID obj, const AudioObjectPropertyAddress* a, UInt32 qsize,
                                    const void* qual, UInt32* ioSize, void* out) {
    Locked l;
    if (!out) return kAudioHardwareIllegalOperationError;
    return getProperty(obj, a, qsize, qual, ioSize, out);
}

OSStatus AudioObjectSetPropertyData(AudioObjectID obj, const AudioObjectPropertyAddress* a, UInt32 qsize,
                                    const void* qual, UInt32 size, const void* data) {
    (void)qsize;
    (void)qual;
    Locked l;
    if (!a || !data) return kAudioHardwareIllegalOperationError;
    if (a->mElement != kAudioObjectPropertyElementMain) return kAudioHardwareUnknownPropertyError;
    Device* d = findDevice(obj);
    if (!d) {
        Device* owner = nullptr;
        if (obj == kAudioObjectSystemObject || findStream(obj, &owner))
            return kAudioHardwareIllegalOperationError;
        return kAudioHardwareBadObjectError;
    }
    return setDeviceProperty(*d, *a, size, data, l.lk);
}

namespace {
// Shared by the function and block forms: checks that the object exists and stores the listener
// with it. The same listener may be added twice; it then hears each change twice and must be
// removed twice.
OSStatus addListener(AudioObjectID obj, const AudioObjectPropertyAddress* a, const Listener& proto) {
    if (!a) return kAudioHardwareIllegalOperationError;
    if (obj != kAudioObjectSystemObject && !findDevice(obj)) {
        Device* owner = nullptr;
        if (!findStream(obj, &owner)) return kAudioHardwareBadObjectError;
    }
    Listener l = proto;
    l.object = obj;
    l.addr = *a;
    sim().listeners.push_back(l);
    return kAudioHardwareNoError;
}

// Removal needs the address exactly as it was registered; a wildcard equals only itself here,
// unlike in matches.
bool sameAddress(const AudioObjectPropertyAddress& x, const AudioObjectPropertyAddress& y) {
    return x.mSelector == y.mSelector && x.mScope == y.mScope && x.mElement == y.mElement;
}
} // namespace

OSStatus AudioObjectAddPropertyListener(AudioObjectID obj, const AudioObjectPropertyAddress* a,
                                        AudioObjectPropertyListenerProc fn, void* client) {
    Locked l;
    if (!fn) return kAudioHardwareIllegalOperationError;
    return addListener(obj, a, Listener{0, {}, nullptr, fn, client, nullptr});
}

OSStatus AudioObjectRemovePropertyListener(AudioObjectID obj, const AudioObjectPropertyAddress* a,
                                           AudioObjectPropertyListenerProc fn, void* client) {
    Locked l;
    auto& ls = sim().listeners;
    for (auto it = ls.begin(); a && it != ls.end(); ++it)
        if (it->object == obj && it->fn == fn && it->client == client && sameAddress(it->addr, *a)) {
            ls.erase(it);
            return kAudioHardwareNoError;
        }
    return kAudioHardwareIllegalOperationError;
}

OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID obj, const AudioObjectPropertyAddress* a,
                                             dispatch_queue_t queue, AudioObjectPropertyListenerBlock block) {
    Locked l;
    if (!block) return kAudioHardwareIllegalOperationError;
    // Copied because the caller's block may live on the stack; the copy belongs to the list and is
    // released on removal, in reset, or below if adding fails.
    AudioObjectPropertyListenerBlock copy = Block_copy(block);
    const OSStatus st = addListener(obj, a, Listener{0, {}, copy, nullptr, nullptr, queue});
    if (st) Block_release(copy);
    return st;
}

// As on macOS, the block is found by identity: pass the same (copied) block object that was added.
OSStatus AudioObjectRemovePropertyListenerBlock(AudioObjectID obj, const AudioObjectPropertyAddress* a,
                                                dispatch_queue_t queue,
                                                AudioObjectPropertyListenerBlock block) {
    Locked l;
    auto& ls = sim().listeners;
    for (auto it = ls.begin(); a && block && it != ls.end(); ++it) {
        if (!it->block || it->object != obj || it->queue != queue || !sameAddress(it->addr, *a)) continue;
        if (it->block == block) {
            // Deliveries already queued hold their own reference, so this release does not free a
            // block that is about to run.
            Block_release(it->block);
            ls.erase(it);
            return kAudioHardwareNoError;
        }
    }
    return kAudioHardwareIllegalOperationError;
}

OSStatus AudioDeviceCreateIOProcID(AudioObjectID dev, AudioDeviceIOProc fn, void* client,
                                   AudioDeviceIOProcID* outID) {
    Locked l;
    if (!fn || !outID) return kAudioHardwareIllegalOperationError;
    Device* d = findDevice(dev);
    if (!d) return kAudioHardwareBadDeviceError;
    if (d->procs.size() >= size_t(kMaxProcs)) return kAudioHardwareIllegalOperationError;
    auto p = std::make_unique<Proc>();
    // A made-up number, never zero, since AudioDeviceStart and AudioDeviceStop read a null id as
    // the hardware itself. The first one after a reset is 0x5A00010.
    p->key = 0x5A00000u + 16u * sim().nextProc++;
    p->fn = fn;
    p->client = client;
    for (int sc = 0; sc < 2; ++sc)
        for (int i = 0; i < kMaxStreams; ++i)
            p->on[sc][i] = true;
    // Input needs no private buffers: the IOProcs are all given the device's own inBuf.
    for (const Stream& st : d->streams[1])
        p->out.emplace_back(size_t(d->capacity) * size_t(st.setup.channels));
    *outID = reinterpret_cast<AudioDeviceIOProcID>(p->key);
    d->procs.push_back(std::move(p));
    return kAudioHardwareNoError;
}

OSStatus AudioDeviceDestroyIOProcID(AudioObjectID dev, AudioDeviceIOProcID id) {
    Locked l;
    Device* d = findDevice(dev, false);
    if (!d) return kAudioHardwareBadObjectError;
    Proc* p = findProc(*d, id);
    if (!p) return kAudioHardwareIllegalOperationError;
    // Stopped first, then waited for, so no cycle on another thread still holds the raw pointer
    // when the record is erased below.
    p->started = false;
    quiesceLocked(*d, l.lk);
    if (std::this_thread::get_id() == d->threadId && d->inCycle) {
        // Destroyed from its own device's IOProc: the cycle still walks its snapshot, so keep the record.
        return kAudioHardwareNoError;
    }
    for (auto it = d->procs.begin(); it != d->procs.end(); ++it)
        if (it->get() == p) {
            d->procs.erase(it);
            break;
        }
    return d->alive ? kAudioHardwareNoError : kAudioHardwareBadDeviceError;
}

OSStatus AudioDeviceStart(AudioObjectID dev, AudioDeviceIOProcID id) {
    Locked l;
    Device* d = findDevice(dev);
    if (!d) return kAudioHardwareBadDeviceError;
    Proc* p = nullptr;
    if (id && !(p = findProc(*d, id))) return kAudioHardwareIllegalOperationError;
    // Checked before any state changes, so a refused start needs no stop.
    if (d->failStatus && d->failTimes != 0) {
        if (d->failTimes > 0) d->failTimes--;
        return d->failStatus;
    }
    const bool was = d->running();
    if (p)
        p->started = true;
    else
        d->hardwareStarts++;
    ensureThreadLocked(*d);
    if (!was) notifyLocked(d->id, kAudioDevicePropertyDeviceIsRunning);
    return kAudioHardwareNoError;
}

// Returns when the IOProc is no longer called, unless called from the device's own IOProc.
OSStatus AudioDeviceStop(AudioObjectID dev, AudioDeviceIOProcID id) {
    Locked l;
    Device* d = findDevice(dev, false);
    if (!d) return kAudioHardwareBadObjectError;
    Proc* p = nullptr;
    if (id && !(p = findProc(*d, id))) return kAudioHardwareIllegalOperationError;
    const bool was = d->running();
    // Starts with a null id are counted, so two of them need two stops; an IOProc only has a flag,
    // so one stop is enough however often it was started.
    if (p)
        p->started = false;
    else if (d->hardwareStarts > 0)
        d->hardwareStarts--;
    quiesceLocked(*d, l.lk);
    // Checked after the wait, so a stop on a removed device still clears the start and then
    // reports the device as bad.
    if (!d->alive) return kAudioHardwareBadDeviceError;
    if (was && !d->running()) notifyLocked(d->id, kAudioDevicePropertyDeviceIsRunning);
    return kAudioHardwareNoError;
}

OSStatus AudioDeviceGetCurrentTime(AudioObjectID dev, AudioTimeStamp* t) {
    Locked l;
    Device* d = findDevice(dev);
    if (!d) return kAudioHardwareBadDeviceError;
    if (!t) return kAudioHardwareIllegalOperationError;
    if (!d->clockRunning) return kAudioHardwareNotRunningError;
    const uint64_t now = ticksNow();
    *t = AudioTimeStamp{};
    t->mHostTime = now;
    // The inverse of hostOf, taken at this instant instead of at a cycle: 128000 ticks past the
    // anchor at 500 ticks a frame is sample 256 after it.
    t->mSampleTime = d->anchorSample + (double(now) - double(d->anchorTicks)) / d->ticksPerFrame();
    t->mRateScalar = 1.0 + d->cDrift;
    t->mFlags =
        kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid | kAudioTimeStampRateScalarValid;
    return kAudioHardwareNoError;
}

} // extern "C"
