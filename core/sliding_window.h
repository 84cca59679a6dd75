// Sliding-window extreme over the last N samples as a monotonic queue in a fixed ring,
// amortised O(1) per sample. Timestamps are 64-bit sample indexes, so they never wrap.
#pragma once
#include <cstdint>

constexpr int kRingSize = 4096;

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

// Sliding minimum of values <= 1 over the last n samples (n fixed between clears, at most
// kRingSize - 1) by blocks of n: the previous block's minimum from the window's start on and the
// current block's minimum so far. The same figure as SlidingWindow<false>, without its
// data-dependent branches; n more comparisons once per block.
struct BlockMin {
    // slot[j]: the previous block's minimum from j on, replaced by the current block's samples
    // as they arrive; slot[n] stays 1, above no value.
    double slot[kRingSize];
    double run; // the current block's minimum so far
    int pos;    // the current block's samples so far

    void clear(int n) {
        for (int i = 0; i <= n; ++i)
            slot[i] = 1.0;
        run = 1.0;
        pos = 0;
    }

    // Pushes v (<= 1) and returns the minimum of the last n samples (fewer since the clear).
    inline double push(double v, int n) {
        run = v < run ? v : run;
        const double before = slot[pos + 1];
        const double w = before < run ? before : run;
        slot[pos] = v;
        if (++pos == n) {
            for (int i = n - 2; i >= 0; --i)
                slot[i] = slot[i + 1] < slot[i] ? slot[i + 1] : slot[i];
            pos = 0;
            run = 1.0;
        }
        return w;
    }
};
