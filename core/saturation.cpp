// Placeholder until the stage is built: passes audio through unchanged.
#include "zbc_internal.h"

void satPrepare(ZbcInstance*) {}
void satClear(ZbcInstance*) {}
void satProcess(ZbcInstance*, float* const*, int, int) {}
