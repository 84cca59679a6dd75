// One writer thread and one reader thread on a real clock, as in the live applications. Built once more with
// ThreadSanitizer by scripts/tsan.sh. The reader asks for as much as is there, so it keeps reading the
// frames the writer published last; the writer never laps the reader (overwriting unread frames is the
// overrun case, covered single-threaded) and now and then stalls until the reader has run dry.
#include "live_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(RingThreads, WriterAndReaderRunConcurrently) {
    std::unique_ptr<LiveRing> ring(new LiveRing);
    LiveRing& r = *ring;
    const double rate = 48000.0;
    const int block = 64;
    const int blocks = 6000;
    ringPrepare(r, rate, rate, block);
    // A 100 Hz sine: smooth enough that any torn or stale stretch of samples shows as a jump.
    const double w = 2.0 * M_PI * 100.0 / rate;
    const auto start = std::chrono::steady_clock::now();
    auto seconds = [start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::atomic<bool> writerDone{false}, stalled{false};
    std::vector<double> blockTime(blocks); // written before each block is appended

    std::thread writer([&] {
        std::vector<float> l(block), rr(block);
        int64_t n = 0;
        for (int b = 0; b < blocks; ++b) {
            while (r.writePos.load(std::memory_order_relaxed) - r.readPos.load(std::memory_order_acquire) >
                   r.targetFill.load(std::memory_order_relaxed) + 1024)
                std::this_thread::yield();
            for (int i = 0; i < block; ++i) {
                l[i] = static_cast<float>(0.5 * std::sin(w * static_cast<double>(n + i)));
                rr[i] = -l[i];
            }
            n += block;
            blockTime[b] = seconds();
            ringAppend(r, l.data(), rr.data(), block, blockTime[b]);
            if (b % 1000 == 999) {
                stalled.store(true);
                const int seen = r.dropouts.load();
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                while (r.dropouts.load() == seen && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
                stalled.store(false);
            }
        }
        writerDone.store(true);
    });

    std::vector<float> l(kRingMaxBlock), rr(kRingMaxBlock);
    int calls = 0, audible = 0, badSnapshots = 0;
    double worstStep = 0.0;
    while (!writerDone.load() || calls < 10) {
        int64_t pos = 0;
        double t = 0.0;
        ringSnapshot(r, pos, t);
        // The pair belongs together: the time of exactly the block that ends at pos.
        if (pos > 0 && (pos % block != 0 || t != blockTime[pos / block - 1])) ++badSnapshots;
        // As many frames as the buffered audio allows, so the last taps land on the newest frames.
        const int64_t startPos = r.readPos.load();
        const double fill = static_cast<double>(r.writePos.load() - startPos) - r.frac;
        if (r.locked.load() && fill < 100.0) {
            // Like a device, wait for enough audio; except while the writer stalls on purpose.
            std::this_thread::yield();
            if (!stalled.load()) continue;
        }
        // (While waiting, a lock would leave exactly the target.)
        const double usable = r.locked.load() ? fill : std::min(fill, r.targetFill.load());
        const int count =
            std::clamp(static_cast<int>((usable - 36.0) / (r.ratio.load() * 1.006)), 1, kRingMaxBlock);
        const int before = r.dropouts.load();
        readRing(r, l.data(), rr.data(), count, seconds());
        ++calls;
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(rr[i], -l[i]);
        if (r.dropouts.load() != before || l[0] == 0.0f || startPos < 64) continue;
        ++audible;
        // Within one call the output is the interpolated sine: second differences stay tiny.
        for (int i = 1; i + 1 < count; ++i)
            worstStep = std::max(worstStep, std::fabs(double(l[i + 1]) - 2.0 * l[i] + l[i - 1]));
    }
    writer.join();
    std::printf("  %d reads, %d with audio, %d dropouts, worst second difference %.2e\n", calls, audible,
                r.dropouts.load(), worstStep);
    EXPECT_EQ(badSnapshots, 0);
    EXPECT_GT(audible, 100);
    EXPECT_GE(r.dropouts.load(), 1);
    EXPECT_LT(worstStep, 0.001);
    EXPECT_LE(r.readPos.load(), r.writePos.load());
    EXPECT_TRUE(std::isfinite(r.latencyMs.load()));
}

} // namespace
