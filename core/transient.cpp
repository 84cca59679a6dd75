// Placeholder until the stage is built: passes audio through unchanged.
#include "zbc_internal.h"

void transientPrepare(ZbcInstance*) {}
void transientClear(ZbcInstance*) {}
void transientProcess(ZbcInstance*, float* const*, int, int) {}
