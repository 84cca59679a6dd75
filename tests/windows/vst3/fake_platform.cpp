/*
 * Replaces the timer factory and the last-state functions with in-process versions that a test
 * drives by hand. Creating a timer enters it in a shared list, fireTimers calls the callbacks of
 * that list, and stopping or destroying a timer takes it out. The state functions share one static
 * LastState, which outlives a single test.
 */
#include "fake_platform.h"

#include <algorithm>
#include <cstdlib>

#include "pluginterfaces/gui/iplugview.h"
#include "zb_settings.h"
#include "zb_timer.h"

namespace zbtest {
namespace {

class FakeTimer;
std::vector<FakeTimer*>& timers() {
    static std::vector<FakeTimer*> t;
    return t;
}

class FakeTimer : public Steinberg::Timer {
  public:
    explicit FakeTimer(Steinberg::ITimerCallback* cb) : callback(cb) { timers().push_back(this); }
    ~FakeTimer() override { stop(); }
    void stop() override {
        auto& t = timers();
        t.erase(std::remove(t.begin(), t.end(), this), t.end());
    }
    Steinberg::ITimerCallback* callback;
};

} // namespace

void fireTimers() {
    // Walks a copy, because a callback may stop or create timers and so change the list under the
    // loop.
    const std::vector<FakeTimer*> now = timers();
    for (FakeTimer* t : now)
        t->callback->onTimer(t);
}

int runningTimers() {
    return int(timers().size());
}

LastState& lastState() {
    static LastState s;
    return s;
}

} // namespace zbtest

Steinberg::Timer* Steinberg::Timer::create(ITimerCallback* callback, uint32 /*intervalMilliseconds*/) {
    return callback ? new zbtest::FakeTimer(callback) : nullptr;
}

#ifdef _WIN32
// The plug-in's view needs the real window shell, which these tests do not link: no view.
class ZBEditorHost;
Steinberg::IPlugView* createEditorView(ZBEditorHost*) {
    return nullptr;
}
#endif

bool isLastStateDisabled() {
    return std::getenv("ZBRILLO_NO_STATE") != nullptr;
}

bool loadLastState(std::vector<float>& out) {
    if (isLastStateDisabled() || !zbtest::lastState().present) return false;
    out = zbtest::lastState().values;
    // An empty saved vector counts as no state, although out has been overwritten by then.
    return !out.empty();
}

void saveLastState(const float* values, int count) {
    if (isLastStateDisabled()) return;
    auto& s = zbtest::lastState();
    s.present = true;
    s.values.assign(values, values + count);
    ++s.saves;
}
