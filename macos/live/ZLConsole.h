// The live application's console modes: the device list, the two self-tests that need no hardware and the
// two device tests with the output muted. All their fixed texts are German.
#pragma once

#import <Foundation/Foundation.h>

// When argv selects a console mode, runs it, stores its exit code and returns true; else false (the normal
// application starts).
bool zlConsoleMode(int argc, const char* const* argv, int* exitCode);

int cmdSelftest2();
int runTest(NSDictionary* input, NSDictionary* output, int bufferFrames, double seconds);
