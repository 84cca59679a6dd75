// Placeholder until the stage is built: passes audio through unchanged.
#include "zbc_internal.h"

void riderPrepare(ZbcInstance*) {}
void riderClear(ZbcInstance*) {}
void riderProcess(ZbcInstance*, float* const*, int, int) {}
