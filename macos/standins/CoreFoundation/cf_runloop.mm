// Main run loop, timers and the absolute clock over GNUstep: a CF timer owns an NSTimer whose
// target calls the callout on the main thread while the main run loop runs.
#include "cf_internal.h"

#import <Foundation/Foundation.h>

#include <cstring>
#include <time.h>
#include <unistd.h>

namespace {
constexpr uint32_t kKindRunLoopTimer = 0x100;
constexpr double kUnixTo2001 = 978307200.0;
} // namespace

@interface ZBCFTimerTarget : NSObject {
  @public
    CFRunLoopTimerRef owner;
}
- (void)fire:(NSTimer*)t;
@end

struct __CFRunLoopTimer : CFObj {
    NSTimer* timer = nil;          // retained; retains its target until invalidated
    ZBCFTimerTarget* target = nil; // retained
    CFRunLoopTimerCallBack callout = nullptr;
    CFRunLoopTimerContext context{};
    bool valid = true;
    __CFRunLoopTimer() : CFObj(kKindRunLoopTimer) {}
    ~__CFRunLoopTimer() override {
        NSAutoreleasePool* pool = [NSAutoreleasePool new];
        [timer invalidate];
        [timer release];
        target->owner = nullptr;
        [target release];
        if (context.release && context.info) context.release(context.info);
        [pool release];
    }
};

struct __CFRunLoop {
    int unused;
};

@implementation ZBCFTimerTarget
- (void)fire:(NSTimer*)t {
    (void)t;
    CFRunLoopTimerRef o = owner;
    if (!o || !o->valid) return;
    if (!(o->timer && [o->timer isValid])) o->valid = false; // a one-shot timer ends with its fire
    CFRetain(o); // the callout may release the last other reference
    o->callout(o, o->context.info);
    CFRelease(o);
}
@end

extern "C" {

const CFStringRef kCFRunLoopDefaultMode = CFSTR("kCFRunLoopDefaultMode");
const CFStringRef kCFRunLoopCommonModes = CFSTR("kCFRunLoopCommonModes");

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9 - kUnixTo2001;
}

CFRunLoopRef CFRunLoopGetMain(void) {
    static __CFRunLoop mainLoop;
    return &mainLoop;
}

CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef, CFAbsoluteTime fireDate, CFTimeInterval interval,
                                       CFOptionFlags, CFIndex, CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context) {
    if (!callout) return nullptr;
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    auto* t = cfNew(new __CFRunLoopTimer);
    t->callout = callout;
    if (context) {
        t->context = *context;
        if (t->context.retain && t->context.info)
            t->context.info = const_cast<void*>(t->context.retain(t->context.info));
    }
    t->target = [ZBCFTimerTarget new];
    t->target->owner = t;
    NSDate* when = [NSDate dateWithTimeIntervalSinceReferenceDate:fireDate];
    t->timer = [[NSTimer alloc] initWithFireDate:when
                                        interval:(interval > 0 ? interval : 0)
                                          target:t->target
                                        selector:@selector(fire:)
                                        userInfo:nil
                                         repeats:(interval > 0 ? YES : NO)];
    [pool release];
    return t;
}

void CFRunLoopAddTimer(CFRunLoopRef rl, CFRunLoopTimerRef t, CFStringRef mode) {
    if (!rl || !t || !t->valid || rl != CFRunLoopGetMain()) return;
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    NSRunLoop* loop = [NSRunLoop mainRunLoop];
    char name[64] = "";
    if (mode) CFStringGetCString(mode, name, sizeof name, kCFStringEncodingUTF8);
    if (!std::strcmp(name, "kCFRunLoopCommonModes")) {
        // The common modes: the default one, modal panels and event tracking.
        [loop addTimer:t->timer forMode:NSDefaultRunLoopMode];
        [loop addTimer:t->timer forMode:@"NSModalPanelRunLoopMode"];
        [loop addTimer:t->timer forMode:@"NSEventTrackingRunLoopMode"];
    } else {
        [loop addTimer:t->timer forMode:NSDefaultRunLoopMode];
    }
    [pool release];
}

void CFRunLoopTimerInvalidate(CFRunLoopTimerRef t) {
    if (!t) return;
    t->valid = false;
    [t->timer invalidate];
}

Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef t) {
    return t && t->valid;
}

SInt32 CFRunLoopRunInMode(CFStringRef, CFTimeInterval seconds, Boolean returnAfterSourceHandled) {
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    NSRunLoop* loop = [NSRunLoop mainRunLoop];
    NSDate* until = [NSDate dateWithTimeIntervalSinceNow:seconds];
    // GNUstep returns from runMode:beforeDate: after each source or timer it handled.
    do {
        if (![loop runMode:NSDefaultRunLoopMode beforeDate:until]) usleep(1000); // nothing to wait for
    } while (!returnAfterSourceHandled && [until timeIntervalSinceNow] > 0);
    [pool release];
    return kCFRunLoopRunTimedOut;
}

} // extern "C"
