// Placeholder until the stage is built: passes audio through unchanged.
#include "zbc_internal.h"

void bassCompPrepare(ZbcInstance*) {}
void bassCompClear(ZbcInstance*) {}
void bassCompProcess(ZbcInstance*, float* const*, int, int) {}
