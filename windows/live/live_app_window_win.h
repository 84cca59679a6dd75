// The live application's main window: device bar, status line, the embedded editor, timers.
#pragma once

#include <windows.h>

// Runs the window until it closes; returns the process's exit code.
int liveRunWindow(HINSTANCE inst, int nCmdShow);
