#include "live_app_console_win.h"

int liveConsoleMain(LiveLaunch, const std::vector<std::wstring>&) { return 0; }
