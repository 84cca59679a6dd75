// The debug log's hand-over from the audio thread: small fixed records with the event's time in
// a single-producer, single-consumer ring. The audio thread never blocks or formats; when the
// ring is full the record is dropped and counted. The poll timer turns records into lines.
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
    static_assert((N & (N - 1)) == 0, "a power of two");

  public:
    // Producer side (one thread at a time).
    bool push(const ZbLogEvent& e) {
        const uint32_t h = head.load(std::memory_order_relaxed);
        if (h - tail.load(std::memory_order_acquire) >= N) {
            dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        slots[h & (N - 1)] = e;
        head.store(h + 1, std::memory_order_release);
        return true;
    }
    // Consumer side.
    bool pop(ZbLogEvent& e) {
        const uint32_t t = tail.load(std::memory_order_relaxed);
        if (t == head.load(std::memory_order_acquire)) return false;
        e = slots[t & (N - 1)];
        tail.store(t + 1, std::memory_order_release);
        return true;
    }
    uint32_t takeDropped() { return dropped.exchange(0, std::memory_order_relaxed); }

  private:
    ZbLogEvent slots[N];
    std::atomic<uint32_t> head{0}, tail{0};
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
