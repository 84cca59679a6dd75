// Sliding-window extreme over the last N samples as a monotonic queue in a fixed ring,
// amortised O(1) per sample. Timestamps are 64-bit sample indexes, so they never wrap.
#pragma once
#include <cmath>
#include <cstdint>

constexpr int kRingSize = 4096;

// A window of `seconds` at `rate` in samples, as long as the ring holds: 1 to kRingSize - 1.
inline int slidingWindowLength(double seconds, double rate) {
    const long w = std::lround(seconds * rate);
    return int(w < 1 ? 1 : (w > kRingSize - 1 ? kRingSize - 1 : w));
}

// kMax true: window maximum (entries whose value is <= the new one leave from the back).
// kMax false: window minimum (entries whose value is >= the new one leave from the back).
template <bool kMax> struct SlidingWindow {
    double value[kRingSize];
    int64_t time[kRingSize];
    int head;
    int count;
    int64_t counter;

    void clear() {
        head = 0;
        count = 0;
        counter = 0;
    }

    // Pushes v at the current counter, drops what fell out of a window of n samples (n >= 1),
    // advances the counter and returns the window's extreme.
    double push(double v, int n) {
        while (count > 0) {
            int back = (head + count - 1) & (kRingSize - 1);
            if (kMax ? value[back] <= v : value[back] >= v)
                --count;
            else
                break;
        }
        int slot = (head + count) & (kRingSize - 1);
        value[slot] = v;
        time[slot] = counter;
        ++count;
        const int64_t edge = counter - n;
        while (count > 1 && time[head] <= edge) {
            head = (head + 1) & (kRingSize - 1);
            --count;
        }
        ++counter;
        return value[head];
    }
};

// Sliding extreme over the last n samples (n fixed between clears, at most kRingSize - 1) by
// blocks of n: the previous block's extreme from the window's start on and the current block's
// extreme so far. The same figure as SlidingWindow<kMax>, without its data-dependent branches;
// n more comparisons once per block. Values lie on one side of kNeutral: maxima of magnitudes
// (>= 0), minima of gains (<= 1).
template <bool kMax> struct BlockWindow {
    static constexpr double kNeutral = kMax ? 0.0 : 1.0;

    // slot[j]: the previous block's extreme from j on, replaced by the current block's samples
    // as they arrive; slot[n] stays neutral.
    double slot[kRingSize];
    double run; // the current block's extreme so far
    int pos;    // the current block's samples so far

    // Readies the window for lengths up to n.
    void clear(int n = kRingSize - 1) {
        for (int i = 0; i <= n; ++i)
            slot[i] = kNeutral;
        run = kNeutral;
        pos = 0;
    }

    static bool beyond(double a, double b) { return kMax ? a > b : a < b; }

    // Pushes v and returns the extreme of the last n samples (fewer since the clear).
    inline double push(double v, int n) {
        run = beyond(v, run) ? v : run;
        const double before = slot[pos + 1];
        const double w = beyond(before, run) ? before : run;
        slot[pos] = v;
        if (++pos == n) {
            for (int i = n - 2; i >= 0; --i)
                slot[i] = beyond(slot[i + 1], slot[i]) ? slot[i + 1] : slot[i];
            pos = 0;
            run = kNeutral;
        }
        return w;
    }
};

using BlockMax = BlockWindow<true>;
using BlockMin = BlockWindow<false>;
