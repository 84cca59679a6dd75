// The SDK's user-interface timer, written from its documented interface (the SDK copy we build
// against lacks it). The callback runs on the thread that created the timer, from its message loop.
#pragma once

#include "base/source/fobject.h"

namespace Steinberg {

class Timer;

class ITimerCallback {
  public:
    virtual ~ITimerCallback() {}
    virtual void onTimer(Timer* timer) = 0;
};

class Timer : public FObject {
  public:
    // A running timer that calls back every intervalMilliseconds; null when none can be made.
    // The caller owns the reference and stops the timer before releasing it.
    static Timer* create(ITimerCallback* callback, uint32 intervalMilliseconds);
    virtual void stop() = 0;
};

} // namespace Steinberg
