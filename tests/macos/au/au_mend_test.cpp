// The render thread against the main thread: notification lists changed while render walks them,
// the maximum slice size changed under render, allocations that fail, buffers that are too short.
// Also built with ThreadSanitizer.
#include <atomic>
#include <chrono>
#include <thread>

#include "au_test_util.h"
#include "zb_au.h"

using namespace zbtest;

namespace {

std::string gHome;

AudioUnit newUnit(double rate, UInt32 ch, UInt32 maxFrames, Provider* prov);

class MendEnv : public ::testing::Environment {
  public:
    // Registers the component and makes one throwaway unit before the tests run. Whatever then
    // stays alive for the whole process already exists when CFLeakCheck takes its first count, so
    // no test is blamed for it.
    void SetUp() override {
        gHome = makeTempDir("aumend");
        setenv("HOME", gHome.c_str(), 1);
        setenv("ZBRILLO_NO_STATE", "1", 1);
        Provider prov;
        AudioUnit u = newUnit(44100, 2, 512, &prov);
        makeUnitStrings(u);
        AudioComponentInstanceDispose(u);
    }
    void TearDown() override { removeTree(gHome); }
};
::testing::Environment* const gEnv = ::testing::AddGlobalTestEnvironment(new MendEnv);

// Returns a unit that is configured but not initialized; the caller initializes and disposes it.
// prov is handed over as the callback's reference and has to outlive the renders. The checks are
// EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
AudioUnit newUnit(double rate, UInt32 ch, UInt32 maxFrames, Provider* prov) {
    static AudioComponent comp = [] {
        AudioComponentDescription d{kAufx, 0x5A62546D, kVMkq, 0, 0};
        return AudioComponentRegister(&d, CFSTR("ZBVELMORA mend"), 1, VelmoraFactory);
    }();
    AudioUnit u = nullptr;
    EXPECT_EQ(AudioComponentInstanceNew(comp, &u), noErr);
    EXPECT_EQ(setFormats(u, rate, ch), noErr);
    EXPECT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, &maxFrames, 4), noErr);
    // Provider and Reference both compute their samples from time, so a rate other than the unit's
    // would feed the two different signals and break the bitwise comparisons.
    prov->rate = rate;
    EXPECT_EQ(setCallback(u, prov), noErr);
    return u;
}

constexpr uint32_t kAlive = 0xA11CE, kDead = 0xDEAD;

// A listener's reference: poisoned by the main thread as soon as Remove returns. A call that
// arrives later sees the poison.
struct Token {
    // Atomic, because the main thread writes the mark while the render thread may be reading it.
    // The initial 0 counts as late too, so a token has to be set to kAlive before it is
    // registered.
    std::atomic<uint32_t> magic{0};
    std::atomic<int> calls{0};
};
std::atomic<long> gLate{0};
std::atomic<long> gRenderThreadCalls{0};
// Set by the render thread before its first render. The main thread registers listeners after it
// has seen a finished block, and that atomic count orders this plain write before the reads in
// onProp.
std::thread::id gRenderThread;

void onProp(void* ref, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    auto* t = static_cast<Token*>(ref);
    if (t->magic.load() != kAlive) ++gLate;
    ++t->calls;
    if (std::this_thread::get_id() == gRenderThread) ++gRenderThreadCalls;
}

OSStatus onRender(void* ref, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                  AudioBufferList*) {
    auto* t = static_cast<Token*>(ref);
    if (t->magic.load() != kAlive) ++gLate;
    ++t->calls;
    return noErr;
}

// Removes itself from inside the render thread's walk: must neither deadlock nor be called again.
struct SelfRemover {
    AudioUnit unit;
    std::atomic<int> calls{0};
    static OSStatus proc(void* ref, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                         AudioBufferList*) {
        auto* s = static_cast<SelfRemover*>(ref);
        // The prefix increment makes the removal happen on the first call alone. If that is the
        // call before a slice, the removal must also cancel the one due after the same slice, or
        // calls would reach 2.
        if (++s->calls == 1) AudioUnitRemoveRenderNotify(s->unit, proc, ref);
        return noErr;
    }
};

// Every test ends with the CoreFoundation live-object count it began with.
class AuMend : public CFLeakCheck {};

void mainSelfRemove(void* ref, AudioUnit u, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement) {
    ++*static_cast<std::atomic<int>*>(ref);
    AudioUnitRemovePropertyListenerWithUserData(u, id, mainSelfRemove, ref);
}

} // namespace

TEST_F(AuMend, NotificationListsChangeWhileRenderWalksThem) {
    Provider prov;
    AudioUnit u = newUnit(44100, 2, 4096, &prov);
    AudioUnitSetParameter(u, 47, 0, 0, 0.0f, 0); // keeps each render short
    ASSERT_EQ(AudioUnitInitialize(u), noErr);
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, failures{0};
    std::thread render([&] {
        gRenderThread = std::this_thread::get_id();
        OutList out(2, 32);
        AudioUnitParameterEvent ev{};
        ev.parameter = 31;
        ev.eventType = kParameterEvent_Immediate;
        // n gives the time stamp and picks which of the values 2 and 1 is scheduled. Parameter 31
        // thus changes in each pass, which matters because writing an unchanged value tells no
        // Latency listener.
        for (long n = 0; !stop.load(); ++n) {
            AudioTimeStamp ts = stamp(double(n) * 32);
            if (AudioUnitRender(u, nullptr, &ts, 0, 32, out.list) != noErr) ++failures;
            // Automation on the render thread: the Latency listeners are called here.
            ev.eventValues.immediate.value = (n & 1) ? 1.0f : 2.0f;
            if (AudioUnitScheduleParameters(u, &ev, 1) != noErr) ++failures;
            ++blocks;
        }
    });
    while (blocks.load() == 0)
        std::this_thread::yield();
    const int kRounds = 5000; // 10^4 additions and removals
    // Full size from the start: the unit holds the addresses of the tokens, and a growing vector
    // would have to move them. They also stay allocated after their removal, so a late call reads
    // the poison and not freed memory.
    std::vector<Token> tokens(kRounds);
    SelfRemover selfRemover{u};
    long selfRemoversDone = 0;
    for (int i = 0; i < kRounds; ++i) {
        Token& t = tokens[size_t(i)];
        t.magic = kAlive;
        ASSERT_EQ(AudioUnitAddPropertyListener(u, kAudioUnitProperty_Latency, onProp, &t), noErr);
        ASSERT_EQ(AudioUnitAddRenderNotify(u, onRender, &t), noErr);
        if (i % 8 == 0) {
            // Now and then whole renders run meanwhile, however busy the machine: the counts below
            // prove something only then.
            const long b = blocks.load();
            // A render already under way when b was read finishes as block b + 1 and may have
            // missed the new entries. Block b + 2 starts after both additions.
            while (blocks.load() < b + 2)
                std::this_thread::yield();
        }
        ASSERT_EQ(AudioUnitRemovePropertyListenerWithUserData(u, kAudioUnitProperty_Latency, onProp, &t),
                  noErr);
        ASSERT_EQ(AudioUnitRemoveRenderNotify(u, onRender, &t), noErr);
        // The poison has to follow both removals: until they have returned, a call with this token
        // is still allowed.
        t.magic = kDead;
        if (i % 1000 == 0) {
            selfRemover.calls = 0;
            ASSERT_EQ(AudioUnitAddRenderNotify(u, SelfRemover::proc, &selfRemover), noErr);
            // Waits for at most 5000 sleeps of 200 microseconds, a second or somewhat more. If the
            // call never comes, selfRemoversDone stays below five and the test fails instead of
            // hanging.
            for (int w = 0; w < 5000 && selfRemover.calls.load() == 0; ++w)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (selfRemover.calls.load() > 0) ++selfRemoversDone;
        }
    }
    // A main-thread listener that removes itself while the main thread notifies.
    std::atomic<int> mainCalls{0};
    ASSERT_EQ(AudioUnitAddPropertyListener(u, kAudioUnitProperty_BypassEffect, mainSelfRemove, &mainCalls),
              noErr);
    // Both writes carry the same value, yet a bypass listener is told of a write even when nothing
    // changes. The second write would therefore bring the count to 2 if the entry had survived its
    // own removal.
    UInt32 on = 1;
    AudioUnitSetProperty(u, kAudioUnitProperty_BypassEffect, 0, 0, &on, 4);
    AudioUnitSetProperty(u, kAudioUnitProperty_BypassEffect, 0, 0, &on, 4);
    EXPECT_EQ(mainCalls.load(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    render.join();
    EXPECT_EQ(gLate.load(), 0) << "a notification arrived after its Remove returned";
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(selfRemoversDone, 5);
    EXPECT_EQ(selfRemover.calls.load(), 1) << "called again after removing itself";
    long notified = 0;
    for (auto& t : tokens)
        notified += t.calls.load();
    // The test only proves something if the lists really changed under running renders.
    EXPECT_GT(notified, 100);
    EXPECT_GT(gRenderThreadCalls.load(), 10);
    std::printf("renders %ld, notifications delivered %ld (%ld on the render thread)\n", blocks.load(),
                notified, gRenderThreadCalls.load());
    AudioComponentInstanceDispose(u);
}

// Each block has 256 frames, which fits 512 as well as 4096, so no switch may make a render fail
// or change a bit of its output. The render thread records its blocks, and they are compared after
// the join.
TEST_F(AuMend, MaximumFramesToggledUnderRenderKeepsOutputExact) {
    Provider prov;
    AudioUnit u = newUnit(48000, 2, 512, &prov);
    ASSERT_EQ(AudioUnitInitialize(u), noErr);
    // Copies the settings the unit has now and prepares for 4096 frames, although the unit starts
    // at 512: the output must not depend on the maximum.
    Reference ref(u, 48000, 2, 4096);
    const int kBlocks = 400;
    const UInt32 kFrames = 256;
    std::vector<float> got[2];
    got[0].resize(size_t(kBlocks) * kFrames);
    got[1].resize(got[0].size());
    std::atomic<bool> done{false};
    std::atomic<long> failures{0};
    std::atomic<long> toggles{0};
    std::thread render([&] {
        OutList out(2, kFrames);
        for (int b = 0; b < kBlocks; ++b) {
            // The renders never run ahead of the switching: on a busy machine the other thread may not get
            // to run for a whole burst of renders.
            while (toggles.load() < b / 8)
                std::this_thread::yield();
            AudioTimeStamp ts = stamp(double(b) * kFrames);
            if (AudioUnitRender(u, nullptr, &ts, 0, kFrames, out.list) != noErr) ++failures;
            for (int c = 0; c < 2; ++c)
                std::memcpy(&got[c][size_t(b) * kFrames], out.ch(UInt32(c)), kFrames * 4);
        }
        done = true;
    });
    while (!done.load()) {
        UInt32 m = (toggles.load() & 1) ? 512 : 4096;
        ASSERT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, &m, 4), noErr);
        ++toggles;
    }
    render.join();
    EXPECT_EQ(failures.load(), 0);
    // Follows from the pacing: the last block, 399, waits for 399 / 8 = 49 switches.
    EXPECT_GT(toggles.load(), 20);
    long diff = 0;
    // The reference carries state from block to block, so it has to run in the recorded order.
    // diff counts differing blocks per channel, not differing samples.
    for (int b = 0; b < kBlocks; ++b) {
        std::vector<float> want[2];
        ref.next(kFrames, want);
        for (int c = 0; c < 2; ++c)
            diff += std::memcmp(&got[c][size_t(b) * kFrames], want[c].data(), kFrames * 4) != 0;
    }
    EXPECT_EQ(diff, 0);
    std::printf("maximum slice size switched %ld times during %d renders\n", toggles.load(), kBlocks);
    AudioComponentInstanceDispose(u);
}

namespace {
int gFailAt = -1, gAllocs = 0;
// Fails the one call whose number, counted from 0, equals gFailAt; the failed call is counted as
// well. At -1 no call fails.
void* failingCalloc(size_t n, size_t s) {
    return gAllocs++ == gFailAt ? nullptr : std::calloc(n, s);
}
} // namespace

TEST_F(AuMend, FailedReallocationKeepsOldMaximumAndBuffers) {
    Provider prov;
    AudioUnit u = newUnit(44100, 2, 512, &prov);
    ASSERT_EQ(AudioUnitInitialize(u), noErr);
    Reference ref(u, 44100, 2, 4096);
    std::atomic<int> maxCalls{0};
    auto onMax = [](void* ref, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
        ++*static_cast<std::atomic<int>*>(ref);
    };
    ASSERT_EQ(AudioUnitAddPropertyListener(u, kAudioUnitProperty_MaximumFramesPerSlice, onMax, &maxCalls),
              noErr);
    double t = 0;
    // Renders the next frames and compares them with the reference. The provider, the reference
    // and t have to move together, so a render made outside this helper must not use up any input.
    auto renderCheck = [&](UInt32 frames) {
        OutList out(2, frames);
        AudioTimeStamp ts = stamp(t);
        ASSERT_EQ(AudioUnitRender(u, nullptr, &ts, 0, frames, out.list), noErr);
        std::vector<float> want[2];
        ref.next(frames, want);
        for (UInt32 c = 0; c < 2; ++c)
            EXPECT_EQ(std::memcmp(out.ch(c), want[c].data(), frames * 4), 0);
        t += frames;
    };
    // The new set takes four allocations; each one failing in turn.
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        gAllocs = 0;
        gFailAt = k;
        gZbAuCalloc = failingCalloc;
        UInt32 m = 1024;
        EXPECT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, &m, 4), memFullErr);
        gZbAuCalloc = [](size_t n, size_t s) { return std::calloc(n, s); };
        EXPECT_GT(gAllocs, k);
        UInt32 size = 4;
        ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, &m, &size), noErr);
        EXPECT_EQ(m, 512u);
        EXPECT_EQ(maxCalls.load(), 0) << "nobody is told of a change that did not happen";
        renderCheck(512); // still initialized, on the old buffers
        OutList big(2, 1024);
        AudioTimeStamp ts = stamp(t);
        // 1024 frames are still too many for the 512 that were kept. The refusal must come before
        // the input is pulled, or the provider would run ahead of the reference and the next
        // renderCheck would differ.
        EXPECT_EQ(AudioUnitRender(u, nullptr, &ts, 0, 1024, big.list), kAudioUnitErr_TooManyFramesToProcess);
    }
    UInt32 m = 1024;
    ASSERT_EQ(AudioUnitSetProperty(u, kAudioUnitProperty_MaximumFramesPerSlice, 0, 0, &m, 4), noErr);
    EXPECT_EQ(maxCalls.load(), 1);
    renderCheck(1024);
    AudioComponentInstanceDispose(u);
}

TEST_F(AuMend, ShortBuffersRefusedBeforeAnythingIsWritten) {
    Provider prov;
    AudioUnit u = newUnit(44100, 2, 4096, &prov);
    ASSERT_EQ(AudioUnitInitialize(u), noErr);
    struct Notes {
        std::vector<UInt32> flags;
        static OSStatus proc(void* ref, AudioUnitRenderActionFlags* f, const AudioTimeStamp*, UInt32, UInt32,
                             AudioBufferList*) {
            static_cast<Notes*>(ref)->flags.push_back(*f);
            return noErr;
        }
    } notes;
    ASSERT_EQ(AudioUnitAddRenderNotify(u, Notes::proc, &notes), noErr);
    const UInt32 frames = 300;
    // Host buffers exactly 4 bytes short of the slice, followed by canary bytes.
    std::vector<uint8_t> mem[2];
    OutList out(2, frames);
    for (int c = 0; c < 2; ++c) {
        // For 300 frames this gives 1196 usable bytes where 1200 are needed, then 64 more that lie
        // outside the declared size, all filled with 0xC5.
        mem[c].assign(frames * 4 - 4 + 64, 0xC5);
        out.list->mBuffers[c].mData = mem[c].data();
        out.list->mBuffers[c].mDataByteSize = frames * 4 - 4;
    }
    AudioTimeStamp ts = stamp(0);
    EXPECT_EQ(AudioUnitRender(u, nullptr, &ts, 0, frames, out.list), paramErr);
    EXPECT_EQ(prov.calls, 0);
    EXPECT_TRUE(notes.flags.empty());
    for (int c = 0; c < 2; ++c)
        for (uint8_t b : mem[c])
            ASSERT_EQ(b, 0xC5);
    // An input provider that hands back buffers 4 bytes short fails like a failed pull.
    OutList good(2, frames);
    prov.shortBy = 4;
    EXPECT_EQ(AudioUnitRender(u, nullptr, &ts, 0, frames, good.list), paramErr);
    EXPECT_EQ(prov.calls, 1);
    ASSERT_EQ(notes.flags.size(), 2u);
    // The post-render bit plus the error bit: a failed pull is still reported by a call after the
    // slice. The -7 checked below is OutList's own filling, which has to be intact.
    EXPECT_EQ(notes.flags[1], 8u | 0x100u);
    for (int c = 0; c < 2; ++c)
        for (float v : good.data[c])
            ASSERT_EQ(v, -7.0f);
    prov.shortBy = 0;
    EXPECT_EQ(AudioUnitRender(u, nullptr, &ts, 0, frames, good.list), noErr);
    AudioComponentInstanceDispose(u);
}

// The host's thread writes parameters and the bypass word and reads parameters, meters and the
// stored state while render reads the settings and writes the meters: every value read is one
// that was written (the settings exactly, the meters inside their ranges), and under
// ThreadSanitizer no access is a data race.
TEST_F(AuMend, ParametersAndBypassShareWithRenderWithoutRaces) {
    Provider prov;
    AudioUnit u = newUnit(48000, 2, 4096, &prov);
    ASSERT_EQ(AudioUnitInitialize(u), noErr);
    std::vector<AudioUnitParameterInfo> info(ZBP_COUNT);
    std::vector<unsigned> settings, meters;
    for (unsigned id = 0; id < ZBP_COUNT; ++id) {
        UInt32 size = sizeof info[id];
        ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id,
                                       &info[id], &size),
                  noErr);
        (info[id].flags & kAudioUnitParameterFlag_MeterReadOnly ? meters : settings).push_back(id);
        if (info[id].cfNameString && (info[id].flags & kAudioUnitParameterFlag_CFNameRelease))
            CFRelease(info[id].cfNameString);
    }
    ASSERT_GE(meters.size(), 4u);
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, failures{0}, notFinite{0};
    std::thread render([&] {
        OutList out(2, 128);
        for (long n = 0; !stop.load(std::memory_order_relaxed); ++n) {
            AudioTimeStamp ts = stamp(double(n) * 128);
            if (AudioUnitRender(u, nullptr, &ts, 0, 128, out.list) != noErr) ++failures;
            for (int c = 0; c < 2; ++c)
                for (float v : out.data[c])
                    if (!std::isfinite(v)) ++notFinite;
            ++blocks;
        }
    });
    while (blocks.load() == 0)
        std::this_thread::yield();
    long wrongSetting = 0, wrongMeter = 0, wrongBypass = 0, states = 0;
    // At least 2000 host rounds, and on until render has run 200 blocks beside them.
    int rounds = 0;
    for (int i = 0; i < 2000 || blocks.load() < 200; ++i, ++rounds) {
        // Steps of 7 spread the writes over the settings, while i % 3 takes minimum, maximum and
        // default in turn: i = 0 writes a minimum, i = 1 a maximum, i = 2 a default.
        const unsigned id = settings[size_t(i * 7) % settings.size()];
        const AudioUnitParameterInfo& p = info[id];
        const float value = i % 3 == 0 ? p.minValue : (i % 3 == 1 ? p.maxValue : p.defaultValue);
        ASSERT_EQ(AudioUnitSetParameter(u, id, kAudioUnitScope_Global, 0, value, 0), noErr);
        // A value no write uses. The status of the read is not checked, so a failed read shows up
        // as a wrong value; got = 7 and v = 1e9 below work the same way.
        AudioUnitParameterValue back = -1e9f;
        AudioUnitGetParameter(u, id, kAudioUnitScope_Global, 0, &back);
        wrongSetting += back != value;
        UInt32 on = UInt32(i & 1), got = 7, size = 4;
        AudioUnitSetProperty(u, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on, 4);
        AudioUnitGetProperty(u, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &got, &size);
        wrongBypass += got != on;
        for (unsigned m : meters) {
            AudioUnitParameterValue v = 1e9f;
            AudioUnitGetParameter(u, m, kAudioUnitScope_Global, 0, &v);
            // Written as a negated test so that a NaN, for which both comparisons are false,
            // counts as wrong too.
            wrongMeter += !(v >= info[m].minValue && v <= info[m].maxValue);
        }
        if (i % 50 == 0) {
            CFPropertyListRef state = nullptr;
            UInt32 ssize = sizeof state;
            if (AudioUnitGetProperty(u, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                     &ssize) == noErr &&
                state) {
                ++states;
                CFRelease(state);
            }
        }
        if (i % 16 == 0) std::this_thread::yield(); // let render run between the host's changes
    }
    stop = true;
    render.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(notFinite.load(), 0);
    EXPECT_EQ(wrongSetting, 0);
    EXPECT_EQ(wrongBypass, 0);
    EXPECT_EQ(wrongMeter, 0);
    // The rounds divided by 50 and rounded up, because round 0 reads a state as well: 2000 rounds
    // give 40 reads, 2001 give 41.
    EXPECT_EQ(states, (rounds + 49) / 50);
    std::printf("%d host rounds during %ld renders\n", rounds, blocks.load());
    AudioComponentInstanceDispose(u);
}
