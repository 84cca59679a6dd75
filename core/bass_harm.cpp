// Placeholder until the stage is built: passes audio through unchanged.
#include "zbc_internal.h"

void bassHarmPrepare(ZbcInstance*) {}
void bassHarmClear(ZbcInstance*) {}
void bassHarmProcess(ZbcInstance*, float* const*, int, int) {}
