// Placeholder until the stage is built: passes audio through unchanged.
#include <cmath>

#include "zbc_internal.h"

void eqPrepare(ZbcInstance* inst) {
    for (int j = 0; j < kBands; ++j) {
        const double e = 0.96362996011588 + j * 39.72291250425293 / 63.0;
        inst->eq.fc[j] = (std::pow(10.0, e / 21.4) - 1.0) / 0.00437;
        inst->eq.q[j] = 1.0;
    }
}
void eqClear(ZbcInstance*) {}
void eqProcess(ZbcInstance*, float* const*, int, int) {}
