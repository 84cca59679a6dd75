// Stand-ins for the window-system timer and the per-user settings folder in the effect tests.
#pragma once

#include <vector>

namespace zbtest {

// Calls every running timer once, as a tick of the host's message loop would.
void fireTimers();
int runningTimers();

// The in-memory "last.txt": what loadLastState reads and saveLastState writes.
struct LastState {
    bool present = false;
    std::vector<float> values;
    int saves = 0;
};
LastState& lastState();

} // namespace zbtest
