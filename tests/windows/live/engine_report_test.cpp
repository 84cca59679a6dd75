// The audio threads' failure report: two threads failing at the same moment, round after round, while a
// third polls the flag the way the console test does. Exactly one report per round, and a reader never sees
// the flag with a code that was not stored. Also built with ThreadSanitizer (scripts/tsan.sh).
#include "live_report.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(LiveReport, OneReportPerRoundAndNoStaleCode) {
    LiveErrorReport r;
    const int rounds = 2000;
    std::atomic<int> go{-1};     // round number both failing threads wait for
    std::atomic<int> done{0};    // threads finished with the current round
    std::atomic<int> reports{0}; // successful claims in the current round

    auto failing = [&](int32_t code) {
        for (int round = 0; round < rounds; ++round) {
            while (go.load(std::memory_order_acquire) != round)
                std::this_thread::yield();
            if (reportFailure(r, code)) reports.fetch_add(1);
            done.fetch_add(1);
        }
    };
    std::thread capture(failing, static_cast<int32_t>(0x80004005u));
    std::thread render(failing, static_cast<int32_t>(0x88890004u));
    int bad = 0;
    long long stale = 0, seen = 0; // many polls per round: 64 bits on every platform
    for (int round = 0; round < rounds; ++round) {
        // This thread plays the user-interface thread: it clears at start (no audio thread is inside a
        // round then) and polls the flag while the two threads fail.
        clearFailure(r);
        reports.store(0);
        done.store(0);
        go.store(round, std::memory_order_release);
        while (done.load() < 2) {
            int32_t code = 0;
            if (readFailure(r, code)) {
                ++seen;
                if (code != static_cast<int32_t>(0x88890004u) && code != static_cast<int32_t>(0x80004005u))
                    ++stale;
            }
        }
        int32_t code = 0;
        if (reports.load() != 1 || !readFailure(r, code)) ++bad;
    }
    capture.join();
    render.join();
    EXPECT_EQ(bad, 0) << "rounds without exactly one report";
    EXPECT_EQ(stale, 0) << "flag seen with a stale code";
    EXPECT_GT(seen, 0);
}

// The reporting thread held up between its claim and its store (as a preempted thread is): the other
// thread's failure is not reported, and a reader sees no flag until the code is there.
TEST(LiveReport, ClaimedButUnpublishedIsInvisible) {
    LiveErrorReport r;
    clearFailure(r);
    std::atomic<int> step{0};
    std::atomic<bool> secondReported{true};
    std::thread render([&] {
        ASSERT_TRUE(claimFailure(r));
        step.store(1);
        while (step.load() != 2)
            std::this_thread::yield();
        publishFailure(r, static_cast<int32_t>(0x88890004u));
        step.store(3);
    });
    while (step.load() != 1)
        std::this_thread::yield();
    std::thread capture([&] { secondReported.store(reportFailure(r, static_cast<int32_t>(0x80004005u))); });
    capture.join();
    int32_t code = 0;
    EXPECT_FALSE(secondReported.load());
    EXPECT_FALSE(readFailure(r, code)) << "flag visible before the code was stored";
    step.store(2);
    while (step.load() != 3)
        std::this_thread::yield();
    render.join();
    ASSERT_TRUE(readFailure(r, code));
    EXPECT_EQ(static_cast<uint32_t>(code), 0x88890004u);
}

TEST(LiveReport, ClearedReportReadsNothing) {
    LiveErrorReport r;
    int32_t code = 5;
    EXPECT_FALSE(readFailure(r, code));
    EXPECT_TRUE(reportFailure(r, -2));
    EXPECT_FALSE(reportFailure(r, -3));
    ASSERT_TRUE(readFailure(r, code));
    EXPECT_EQ(code, -2);
    clearFailure(r);
    EXPECT_FALSE(readFailure(r, code));
    EXPECT_TRUE(reportFailure(r, -4));
    ASSERT_TRUE(readFailure(r, code));
    EXPECT_EQ(code, -4);
}

} // namespace
