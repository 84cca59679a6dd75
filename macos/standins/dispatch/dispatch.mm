// Queues over GNUstep: the main queue hands its work to the main run loop through
// performSelectorOnMainThread (one pending drain at a time), serial queues own a thread each.
#include "dispatch.h"

#include <Block.h>
#import <Foundation/Foundation.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <time.h>

namespace {

struct Work {
    void* context;
    dispatch_function_t fn; // null: context is a copied block
};

void runWork(const Work& w) {
    if (w.fn) {
        w.fn(w.context);
    } else {
        dispatch_block_t b = (dispatch_block_t)w.context;
        b();
        Block_release(b);
    }
}

} // namespace

struct zb_dispatch_queue_s {
    std::string label;
    bool isMain = false;
    std::mutex m;
    std::condition_variable cv;
    std::deque<Work> items;
    bool drainPending = false; // main queue: a drain is posted to the run loop
    bool running = false;      // serial queue: its thread is inside a work item
    std::atomic<int> refs{1};
    bool released = false;
    std::thread worker;
    std::thread::id workerId;
};

@interface ZBDispatchMainDrainer : NSObject
- (void)drain;
@end

namespace {

zb_dispatch_queue_s gMain;
ZBDispatchMainDrainer* gDrainer = nil;
std::once_flag gDrainerOnce;

struct MainQueueInit {
    MainQueueInit() {
        gMain.label = "com.apple.main-thread";
        gMain.isMain = true;
    }
} gMainInit;

void postDrain() {
    std::call_once(gDrainerOnce, [] { gDrainer = [ZBDispatchMainDrainer new]; });
    NSAutoreleasePool* pool = [NSAutoreleasePool new]; // any thread may post
    NSArray* modes =
        [NSArray arrayWithObjects:NSDefaultRunLoopMode, NSRunLoopCommonModes, @"NSModalPanelRunLoopMode",
                                  @"NSEventTrackingRunLoopMode", nil];
    [gDrainer performSelectorOnMainThread:@selector(drain) withObject:nil waitUntilDone:NO modes:modes];
    [pool release];
}

void serialLoop(zb_dispatch_queue_s* q) {
    std::unique_lock<std::mutex> lk(q->m);
    for (;;) {
        q->cv.wait(lk, [q] { return !q->items.empty() || q->released; });
        if (q->items.empty()) break; // released and drained
        Work w = q->items.front();
        q->items.pop_front();
        q->running = true;
        lk.unlock();
        NSAutoreleasePool* pool = [NSAutoreleasePool new];
        runWork(w);
        [pool release];
        lk.lock();
        q->running = false;
        q->cv.notify_all();
    }
}

void enqueue(dispatch_queue_t q, Work w) {
    if (!q) return;
    bool post = false;
    {
        std::lock_guard<std::mutex> lk(q->m);
        q->items.push_back(w);
        if (q->isMain && !q->drainPending) post = q->drainPending = true;
    }
    if (q->isMain) {
        if (post) postDrain();
    } else {
        q->cv.notify_all();
    }
}

uint64_t nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * NSEC_PER_SEC + uint64_t(ts.tv_nsec);
}

} // namespace

@implementation ZBDispatchMainDrainer
// Runs what was queued before this drain; work queued meanwhile posts the next one, so other run-loop sources
// get their turn in between.
- (void)drain {
    std::deque<Work> batch;
    {
        std::lock_guard<std::mutex> lk(gMain.m);
        batch.swap(gMain.items);
        gMain.drainPending = false;
    }
    for (const Work& w : batch) {
        NSAutoreleasePool* pool = [NSAutoreleasePool new];
        runWork(w);
        [pool release];
    }
}
- (void)fire:(NSValue*)box {
    dispatch_block_t b = (dispatch_block_t)[box pointerValue];
    b();
    Block_release(b);
}
@end

extern "C" {

dispatch_queue_t dispatch_get_main_queue(void) {
    return &gMain;
}

dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t) {
    zb_dispatch_queue_s* q = new zb_dispatch_queue_s;
    q->label = label ? label : "";
    q->worker = std::thread(serialLoop, q);
    q->workerId = q->worker.get_id();
    return q;
}

const char* dispatch_queue_get_label(dispatch_queue_t queue) {
    return queue ? queue->label.c_str() : gMain.label.c_str();
}

void dispatch_retain(dispatch_object_t o) {
    if (o && !o->isMain) o->refs.fetch_add(1);
}

void dispatch_release(dispatch_object_t o) {
    if (!o || o->isMain) return;
    if (o->refs.fetch_sub(1) != 1) return;
    {
        std::lock_guard<std::mutex> lk(o->m);
        o->released = true;
    }
    o->cv.notify_all();
    // The last reference may go from a block running on the queue itself: let its thread finish alone.
    if (std::this_thread::get_id() == o->workerId) {
        o->worker.detach();
        return; // the small queue record stays; its thread ends after the queued work
    }
    o->worker.join();
    delete o;
}

void dispatch_async_f(dispatch_queue_t q, void* context, dispatch_function_t work) {
    if (work) enqueue(q, Work{context, work});
}

void dispatch_async(dispatch_queue_t q, dispatch_block_t block) {
    if (block) enqueue(q, Work{Block_copy(block), nullptr});
}

namespace {
struct SyncState {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    void* context;
    dispatch_function_t fn;
};
void runSync(void* p) {
    SyncState* s = static_cast<SyncState*>(p);
    s->fn(s->context);
    std::lock_guard<std::mutex> lk(s->m);
    s->done = true;
    s->cv.notify_all();
}
} // namespace

void dispatch_sync_f(dispatch_queue_t q, void* context, dispatch_function_t work) {
    if (!q || !work) return;
    // As with libdispatch, a sync onto the queue one is running on would deadlock; run it in place instead of
    // hanging a test.
    const bool onIt = q->isMain ? [NSThread isMainThread] : std::this_thread::get_id() == q->workerId;
    if (onIt) {
        work(context);
        return;
    }
    SyncState s;
    s.context = context;
    s.fn = work;
    enqueue(q, Work{&s, runSync});
    std::unique_lock<std::mutex> lk(s.m);
    s.cv.wait(lk, [&] { return s.done; });
}

static void callBlock(void* b) {
    ((dispatch_block_t)b)();
}

void dispatch_sync(dispatch_queue_t q, dispatch_block_t block) {
    if (block) dispatch_sync_f(q, (void*)block, callBlock);
}

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) {
    if (when == DISPATCH_TIME_FOREVER) return when;
    const uint64_t base = when == DISPATCH_TIME_NOW ? nowNs() : when;
    if (delta < 0 && uint64_t(-delta) > base) return 1;
    return base + uint64_t(delta);
}

void dispatch_after(dispatch_time_t when, dispatch_queue_t q, dispatch_block_t block) {
    if (!block || !q || when == DISPATCH_TIME_FOREVER) return;
    const uint64_t now = nowNs();
    const double delay = when > now ? double(when - now) / 1e9 : 0.0;
    dispatch_block_t copy = Block_copy(block);
    if (q->isMain) {
        // A timer of the main run loop, set up from the main thread.
        dispatch_async(q, ^{
          NSArray* modes =
              [NSArray arrayWithObjects:NSDefaultRunLoopMode, NSRunLoopCommonModes,
                                        @"NSModalPanelRunLoopMode", @"NSEventTrackingRunLoopMode", nil];
          std::call_once(gDrainerOnce, [] { gDrainer = [ZBDispatchMainDrainer new]; });
          [gDrainer performSelector:@selector(fire:)
                         withObject:[NSValue valueWithPointer:(const void*)copy]
                         afterDelay:delay
                            inModes:modes];
        });
    } else {
        dispatch_retain(q);
        std::thread([q, copy, when] {
            const uint64_t t = when;
            timespec ts;
            ts.tv_sec = time_t(t / NSEC_PER_SEC);
            ts.tv_nsec = long(t % NSEC_PER_SEC);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
            }
            enqueue(q, Work{copy, nullptr});
            dispatch_release(q);
        }).detach();
    }
}

void dispatch_once_f(dispatch_once_t* predicate, void* context, dispatch_function_t function) {
    // 0: not run; 1: running; 2: done. Latecomers wait for the first caller.
    std::atomic<long>* p = reinterpret_cast<std::atomic<long>*>(predicate);
    long expected = 0;
    if (p->load(std::memory_order_acquire) == 2) return;
    if (p->compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        function(context);
        p->store(2, std::memory_order_release);
        return;
    }
    while (p->load(std::memory_order_acquire) != 2)
        std::this_thread::yield();
}

void dispatch_once(dispatch_once_t* predicate, dispatch_block_t block) {
    dispatch_once_f(predicate, (void*)block, callBlock);
}

} // extern "C"
