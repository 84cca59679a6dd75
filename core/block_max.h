// Sliding maximum of non-negative values over the last n samples (n fixed between clears, at
// most kRingSize - 1) by blocks of n: the previous block's maximum from the window's start on
// and the current block's maximum so far. The same figure as SlidingWindow<true>, without its
// data-dependent branches; n more comparisons once per block.
#pragma once
#include "sliding_window.h"

struct BlockMax {
    // slot[j]: the previous block's maximum from j on, replaced by the current block's samples
    // as they arrive; slot[n] stays 0, below no magnitude.
    double slot[kRingSize];
    double run; // the current block's maximum so far
    int pos;    // the current block's samples so far

    void clear() {
        for (double& v : slot)
            v = 0.0;
        run = 0.0;
        pos = 0;
    }

    // Pushes v (>= 0) and returns the maximum of the last n samples (fewer since the clear).
    inline double push(double v, int n) {
        run = v > run ? v : run;
        const double before = slot[pos + 1];
        const double w = before > run ? before : run;
        slot[pos] = v;
        if (++pos == n) {
            for (int i = n - 2; i >= 0; --i)
                slot[i] = slot[i + 1] > slot[i] ? slot[i + 1] : slot[i];
            pos = 0;
            run = 0.0;
        }
        return w;
    }
};
