// The audio threads' failure report: the first failing thread of a start reports, exactly once, and a reader
// that sees the flag also sees that thread's code. The claim is separate from the flag so the code is stored
// before the flag is published. Platform-free; the counters live beside it in the engine state.
#pragma once

#include <atomic>
#include <cstdint>

struct LiveErrorReport {
    std::atomic<int> errorClaim{0};
    std::atomic<int> errorFlag{0};
    std::atomic<int32_t> errorCode{0};
};

// The two halves of a report: only the thread whose claim succeeds publishes, and readers see nothing
// until it has.
inline bool claimFailure(LiveErrorReport& r) {
    return r.errorClaim.exchange(1, std::memory_order_acq_rel) == 0;
}
inline void publishFailure(LiveErrorReport& r, int32_t code) {
    r.errorCode.store(code, std::memory_order_relaxed);
    r.errorFlag.store(1, std::memory_order_release);
}

// Called by a failing audio thread: true for the one caller that now owns the report (it then posts the
// message); the code is visible before the flag.
inline bool reportFailure(LiveErrorReport& r, int32_t code) {
    if (!claimFailure(r)) return false;
    publishFailure(r, code);
    return true;
}

// Reader: true once a failure is published, with its code.
inline bool readFailure(const LiveErrorReport& r, int32_t& code) {
    if (r.errorFlag.load(std::memory_order_acquire) == 0) return false;
    code = r.errorCode.load(std::memory_order_relaxed);
    return true;
}

// Only while no audio thread runs (engine start).
inline void clearFailure(LiveErrorReport& r) {
    r.errorFlag.store(0, std::memory_order_relaxed);
    r.errorCode.store(0, std::memory_order_relaxed);
    r.errorClaim.store(0, std::memory_order_release);
}
