// Windows timer: a thread timer (SetTimer without a window) whose callback finds its object by id.
#include <windows.h>

#include <map>

#include "zb_timer.h"

namespace Steinberg {
namespace {

class WinTimer;
// Timers are created, fired and stopped on one user-interface thread.
std::map<UINT_PTR, WinTimer*>& liveTimers() {
    static std::map<UINT_PTR, WinTimer*> timers;
    return timers;
}

class WinTimer : public Timer {
  public:
    WinTimer(ITimerCallback* cb) : callback(cb) {}
    ~WinTimer() override { stop(); }

    bool start(uint32 ms) {
        id = SetTimer(nullptr, 0, ms, &WinTimer::proc);
        if (!id) return false;
        liveTimers()[id] = this;
        return true;
    }

    void stop() override {
        if (!id) return;
        KillTimer(nullptr, id);
        liveTimers().erase(id);
        id = 0;
    }

  private:
    static void CALLBACK proc(HWND, UINT, UINT_PTR timerId, DWORD) {
        auto it = liveTimers().find(timerId);
        if (it == liveTimers().end()) return;
        WinTimer* t = it->second;
        t->addRef(); // the callback may stop and release the timer
        t->callback->onTimer(t);
        t->release();
    }

    ITimerCallback* callback;
    UINT_PTR id = 0;
};

} // namespace

Timer* Timer::create(ITimerCallback* callback, uint32 intervalMilliseconds) {
    if (!callback) return nullptr;
    auto* t = new WinTimer(callback);
    if (!t->start(intervalMilliseconds)) {
        t->release();
        return nullptr;
    }
    return t;
}

} // namespace Steinberg
