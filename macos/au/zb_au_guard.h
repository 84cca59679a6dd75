// Lets the render thread read published pointers without a lock while another thread replaces
// them: a writer publishes the new pointer, then waits until every reader on another thread that
// may still hold the old one has left; only then may it free the old object. A reader on the
// writer's own thread (a notification that removes itself) is not waited for: the writer keeps
// the old object for later instead.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <thread>

class ZbReadGuard {
  public:
    static constexpr int kSlots = 16;

    // Enter before loading a published pointer; returns the slot to leave. Lock-free: claims a free
    // slot and stamps it with the current generation.
    int enter() {
        const uintptr_t me = self();
        for (;;) {
            for (int i = 0; i < kSlots; ++i) {
                uintptr_t expected = 0;
                if (slots_[i].owner.load(std::memory_order_relaxed) == 0 &&
                    slots_[i].owner.compare_exchange_strong(expected, me, std::memory_order_seq_cst)) {
                    slots_[i].gen.store(gen_.load(std::memory_order_seq_cst), std::memory_order_seq_cst);
                    return i;
                }
            }
        }
    }

    void leave(int slot) {
        slots_[slot].gen.store(0, std::memory_order_relaxed);
        slots_[slot].owner.store(0, std::memory_order_seq_cst);
    }

    // After publishing: returns once no reader on another thread can still see what was replaced.
    void synchronize() {
        const uint64_t next = gen_.fetch_add(1, std::memory_order_seq_cst) + 1;
        const uintptr_t me = self();
        for (int i = 0; i < kSlots; ++i) {
            for (;;) {
                const uintptr_t o = slots_[i].owner.load(std::memory_order_seq_cst);
                if (o == 0 || o == me) break;
                const uint64_t g = slots_[i].gen.load(std::memory_order_seq_cst);
                if (g >= next) break; // entered after the publication: sees the new pointer
                std::this_thread::yield();
            }
        }
    }

    // Whether the calling thread is inside a reader section (then it must not free what it replaced).
    bool readingOnThisThread() const {
        const uintptr_t me = self();
        for (int i = 0; i < kSlots; ++i)
            if (slots_[i].owner.load(std::memory_order_seq_cst) == me) return true;
        return false;
    }

  private:
    struct Slot {
        std::atomic<uintptr_t> owner{0};
        std::atomic<uint64_t> gen{0}; // 0 until stamped: a writer waits for it
    };
    static uintptr_t self() {
        return (uintptr_t)pthread_self(); // an integer on some systems, a pointer on others
    }
    Slot slots_[kSlots];
    std::atomic<uint64_t> gen_{1};
};
