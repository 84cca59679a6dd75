// The debug log's hand-over from the audio threads: small fixed records with the event's time in
// a ring that every instance's audio thread pushes to at once, and one reader empties. A producer
// never blocks, allocates or formats: it claims a slot with a compare-and-swap and publishes it
// through the slot's sequence number; when the ring is full the record is dropped and counted.
// The poll timer turns records into lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

struct ZbLogEvent {
    enum Kind : uint32_t { Process = 1, Change = 2 };
    double time = 0.0; // seconds since 2001, taken when the event happened
    uint32_t kind = 0;
    int32_t a[7] = {};
    double value = 0.0;
};

template <uint32_t N> class ZbLogQueue {
    static_assert((N & (N - 1)) == 0 && N >= 2, "a power of two");

  public:
    ZbLogQueue() {
        for (uint32_t i = 0; i < N; ++i)
            slots[i].seq.store(i, std::memory_order_relaxed);
    }
    // Producer side: any number of threads at once. A slot's sequence equals the position that may
    // write it next; position + 1 once written; position + N once read.
    bool push(const ZbLogEvent& e) {
        uint32_t pos = head.load(std::memory_order_relaxed);
        for (;;) {
            Slot& s = slots[pos & (N - 1)];
            const int32_t lag = int32_t(s.seq.load(std::memory_order_acquire) - pos);
            if (lag == 0) {
                if (head.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    s.event = e;
                    s.seq.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (lag < 0) {
                // Not read yet since the last round: full.
                dropped.fetch_add(1, std::memory_order_relaxed);
                return false;
            } else {
                pos = head.load(std::memory_order_relaxed); // another producer took it
            }
        }
    }
    // Consumer side (one thread at a time). A record claimed but not yet written ends the read;
    // it is taken by the next one.
    bool pop(ZbLogEvent& e) {
        Slot& s = slots[tail & (N - 1)];
        if (int32_t(s.seq.load(std::memory_order_acquire) - (tail + 1)) < 0) return false;
        e = s.event;
        s.seq.store(tail + N, std::memory_order_release);
        ++tail;
        return true;
    }
    uint32_t takeDropped() { return dropped.exchange(0, std::memory_order_relaxed); }

  private:
    struct Slot {
        std::atomic<uint32_t> seq{0};
        ZbLogEvent event;
    };
    Slot slots[N];
    alignas(64) std::atomic<uint32_t> head{0};
    alignas(64) uint32_t tail = 0;
    std::atomic<uint32_t> dropped{0};
};

// The message of a record, as the audio thread used to write it (without the time stamp).
inline int zbFormatLogEvent(const ZbLogEvent& e, char* out, size_t size) {
    if (e.kind == ZbLogEvent::Process)
        return std::snprintf(out, size, "process #%d n=%d ins=%d outs=%d ch=%d/%d ready=%d", e.a[0], e.a[1],
                             e.a[2], e.a[3], e.a[4], e.a[5], e.a[6]);
    if (e.kind == ZbLogEvent::Change)
        return std::snprintf(out, size, "process change id=%u v=%.4f points=%d", unsigned(e.a[0]), e.value,
                             e.a[1]);
    return std::snprintf(out, size, "?");
}
