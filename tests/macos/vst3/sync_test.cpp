// Host and unit in step while both sides move: a host write from the audio thread and the poll on
// the main thread, forced through every interleaving of their steps, and two seconds of
// automation (in audio time) against the running poll. Also run under ThreadSanitizer.
#include "vst3_module.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace zbtest;

namespace {

const int gHome = (isolateHome("macvst3-sync"), 0);

// The four steps: W1 the host's record, W2 the unit write, P1 the poll's read, P2 its echo test.
enum Step { W1, W2, P1, P2 };

// Lets each thread take its next step only when the order says so.
struct Sequencer {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Step> order;
    size_t turn = 0;
    uint32_t target = 0;

    void waitFor(Step s) {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return turn < order.size() && order[turn] == s; });
    }
    void done() {
        std::lock_guard<std::mutex> lk(m);
        ++turn;
        cv.notify_all();
    }
    static void hook(void* ctx, int point, uint32_t id) {
        auto* q = static_cast<Sequencer*>(ctx);
        if (id != q->target) return;
        switch (point) {
        case ZBVelmora::kHookWriteRecorded: // W1 is done; W2 follows when its turn comes
            q->done();
            q->waitFor(W2);
            break;
        case ZBVelmora::kHookPollBeforeRead:
            q->waitFor(P1);
            break;
        case ZBVelmora::kHookPollAfterRead: // P1 is done
            q->done();
            q->waitFor(P2);
            break;
        }
    }
};

const char* name(Step s) {
    static const char* n[] = {"W1", "W2", "P1", "P2"};
    return n[s];
}

} // namespace

TEST(MacVst3Sync, AHostChangeAloneIsNeitherSentBackNorUndoneInAnyOrder) {
    const std::vector<std::vector<Step>> orders = {
        {W1, W2, P1, P2}, {W1, P1, W2, P2}, {W1, P1, P2, W2},
        {P1, W1, W2, P2}, {P1, W1, P2, W2}, {P1, P2, W1, W2},
    };
    for (const ParamID id : {ParamID(10), ParamID(kBypassParamId)}) {
        for (const auto& order : orders) {
            SCOPED_TRACE(testing::Message() << "id " << id << " order " << name(order[0]) << name(order[1])
                                            << name(order[2]) << name(order[3]));
            Plugin p;
            ASSERT_EQ(p.start(48000, 512), kResultOk);
            ZBVelmora* z = p.self();
            z->pollNow(z); // the poll has seen the unit as it is
            const double host = id == kBypassParamId ? 1.0 : 0.8;
            ASSERT_NE(p.ctrl->getParamNormalized(id), host);

            Sequencer seq;
            seq.order = order;
            seq.target = id;
            z->hookCtx = &seq;
            z->hook = &Sequencer::hook;
            std::thread audio([&] {
                Changes ch;
                ch.add(id, {host});
                AudioBuf in(2, 64), out(2, 64);
                seq.waitFor(W1);
                p.process(in, out, 64, &ch); // W1, hook, W2
                seq.done();                  // W2 is done
            });
            z->pollNow(z); // P1, hook, P2
            seq.done();    // P2 is done
            audio.join();
            z->hook = nullptr;
            ASSERT_EQ(seq.turn, 4u);

            z->pollNow(z);
            z->pollNow(z);
            EXPECT_TRUE(p.handler.edits.empty());
            if (id == kBypassParamId) {
                EXPECT_TRUE(p.unitBypass());
            } else {
                ZbcParamInfo rec;
                zbc_param_info(id, &rec);
                EXPECT_NEAR(p.unitValue(id), zbPlainValue(rec, host), 1e-3);
                EXPECT_NEAR(p.ctrl->getParamNormalized(id), host, 1e-6);
            }
        }
    }
}

// Counts the poll's rounds (each ends with the bypass).
void countPolls(void* ctx, int point, uint32_t id) {
    if (point == ZBVelmora::kHookPollBeforeRead && id == kBypassParamId)
        static_cast<std::atomic<int>*>(ctx)->fetch_add(1);
}

TEST(MacVst3Sync, TwoSecondsOfAutomationWhileThePollRunsSendNoEdit) {
    Plugin p;
    ASSERT_EQ(p.start(48000, 512), kResultOk);
    pump(0.15);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, polls{0};
    ZBVelmora* z = p.self();
    z->hookCtx = &polls;
    z->hook = &countPolls;
    double lastHost[3] = {};
    std::thread audio([&] {
        AudioBuf in(2, 512), out(2, 512);
        put(in, 0, noise(512, 1));
        put(in, 1, noise(512, 2));
        for (int k = 0; !stop.load(); ++k) {
            Changes ch;
            const double t = k * 0.013;
            lastHost[0] = 0.5 + 0.45 * std::sin(t * 7.0);
            lastHost[1] = 0.5 + 0.45 * std::sin(t * 3.0 + 1.0);
            lastHost[2] = (k / 37) % 2 ? 1.0 : 0.0;
            ch.add(10, {lastHost[0] - 0.01, lastHost[0]});
            ch.add(44, {lastHost[1]});
            ch.add(kBypassParamId, {lastHost[2]});
            p.process(in, out, 512, &ch);
            blocks.fetch_add(1);
            // About the block's duration, with some jitter.
            std::this_thread::sleep_for(std::chrono::microseconds(8000 + (k * 7919) % 5000));
        }
    });
    // Two seconds of blocks (188 of 512 frames) and the poll's rounds of those two seconds beside them
    // (0.1 s apart), however slowly a loaded machine gets there.
    pump(60.0, [&] { return blocks.load() >= 188 && polls.load() >= 20; });
    stop.store(true);
    audio.join();
    pump(0.25);
    z->hook = nullptr;
    EXPECT_GE(blocks.load(), 188);
    EXPECT_GE(polls.load(), 20);
    EXPECT_TRUE(p.handler.edits.empty()) << p.handler.edits.size() << " edits, first id "
                                         << (p.handler.edits.empty() ? 0u : p.handler.edits[0].id);
    ZbcParamInfo r10, r44;
    zbc_param_info(10, &r10);
    zbc_param_info(44, &r44);
    EXPECT_NEAR(p.unitValue(10), zbPlainValue(r10, lastHost[0]), 1e-3);
    EXPECT_NEAR(p.unitValue(44), zbPlainValue(r44, lastHost[1]), 1e-3);
    EXPECT_EQ(p.unitBypass(), lastHost[2] >= 0.5);
    EXPECT_NEAR(p.ctrl->getParamNormalized(10), lastHost[0], 1e-4);
}
