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
