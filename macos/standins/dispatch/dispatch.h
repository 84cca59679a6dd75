// The part of libdispatch this project uses: the main queue (drained by the main run loop), private serial
// queues, dispatch_async/sync/after and dispatch_once. Written for GNUstep, where libdispatch does not exist.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zb_dispatch_queue_s* dispatch_queue_t;
typedef struct zb_dispatch_queue_attr_s* dispatch_queue_attr_t;
typedef dispatch_queue_t dispatch_object_t;
typedef void (*dispatch_function_t)(void*);
typedef long dispatch_once_t;
typedef uint64_t dispatch_time_t;

#ifdef __BLOCKS__
typedef void (^dispatch_block_t)(void);
#endif

#define DISPATCH_QUEUE_SERIAL ((dispatch_queue_attr_t)0)
#define DISPATCH_TIME_NOW (0ull)
#define DISPATCH_TIME_FOREVER (~0ull)
#ifndef NSEC_PER_SEC
#define NSEC_PER_SEC 1000000000ull
#endif
#ifndef NSEC_PER_MSEC
#define NSEC_PER_MSEC 1000000ull
#endif
#ifndef USEC_PER_SEC
#define USEC_PER_SEC 1000000ull
#endif

// The queue whose work runs on the main thread, from the main run loop (any of its usual modes).
dispatch_queue_t dispatch_get_main_queue(void);
dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr);
const char* dispatch_queue_get_label(dispatch_queue_t queue);
void dispatch_retain(dispatch_object_t object);
void dispatch_release(dispatch_object_t object);

void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work);
void dispatch_sync_f(dispatch_queue_t queue, void* context, dispatch_function_t work);
void dispatch_once_f(dispatch_once_t* predicate, void* context, dispatch_function_t function);

// Nanoseconds after when (DISPATCH_TIME_NOW: the current time).
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);

#ifdef __BLOCKS__
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
void dispatch_sync(dispatch_queue_t queue, dispatch_block_t block);
void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block);
void dispatch_once(dispatch_once_t* predicate, dispatch_block_t block);
#endif

#ifdef __cplusplus
}
#endif
