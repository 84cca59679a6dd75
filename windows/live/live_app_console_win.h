// The console modes of the live application ("--list", "--test"): the Windows side.
#pragma once

#include <string>
#include <vector>

#include "live_app_console.h"

// Attaches to the parent's console and runs the mode; returns the process's exit code.
int liveConsoleMain(LiveLaunch mode, const std::vector<std::wstring>& args);
