// A stretch of samples through a SlidingWindow with the queue's indexes in registers: the same
// queue and the same steps as push(), which keeps them in memory between samples.
#pragma once
#include "sliding_window.h"

template <bool kMax>
inline void windowStretch(SlidingWindow<kMax>& q, const double* a, double* w, int m, int n) {
    constexpr int kMask = kRingSize - 1;
    int head = q.head, count = q.count;
    int64_t counter = q.counter;
    for (int k = 0; k < m; ++k) {
        const double v = a[k];
        while (count > 0 &&
               (kMax ? q.value[(head + count - 1) & kMask] <= v : q.value[(head + count - 1) & kMask] >= v))
            --count;
        const int slot = (head + count) & kMask;
        q.value[slot] = v;
        q.time[slot] = counter;
        ++count;
        const int64_t edge = counter - n;
        while (count > 1 && q.time[head] <= edge) {
            head = (head + 1) & kMask;
            --count;
        }
        ++counter;
        w[k] = q.value[head];
    }
    q.head = head;
    q.count = count;
    q.counter = counter;
}
