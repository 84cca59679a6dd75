#include "live_app_window_win.h"

int liveRunWindow(HINSTANCE, int) { return 0; }
