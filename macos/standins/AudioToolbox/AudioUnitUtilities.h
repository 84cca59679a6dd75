/* Stand-in: parameter listeners. Listeners are called on the thread that sets or announces the
   parameter (macOS delivers them through a run loop; our hosts treat both alike). */
#ifndef ZB_STANDIN_AUDIOUNITUTILITIES_H
#define ZB_STANDIN_AUDIOUNITUTILITIES_H
#include <AudioToolbox/AUComponent.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lets several parts of a host follow the same parameter. A listener is created once, then given
   pairs of an object and a parameter to watch; AUParameterSet changes a value and tells the
   watchers, and AUParameterListenerNotify tells them of a change already made. The sending
   listener and object are passed along so that the sender is not called back about its own change. */
typedef struct AUListenerBase* AUParameterListenerRef;
typedef void (*AUParameterListenerProc)(void* inUserData, void* inObject,
                                        const AudioUnitParameter* inParameter,
                                        AudioUnitParameterValue inValue);
typedef struct __CFRunLoop* CFRunLoopRef;

/* Used as the id in a notification, it reaches every watched parameter of that unit, whatever the
   scope and element. */
enum { kAUParameterListener_AnyParameter = 0xFFFFFFFF };

/* The run loop, its mode and the interval have no effect here. */
OSStatus AUListenerCreate(AUParameterListenerProc inProc, void* inUserData, CFRunLoopRef inRunLoop,
                          CFStringRef inRunLoopMode, Float32 inNotificationInterval,
                          AUParameterListenerRef* outListener);
OSStatus AUListenerDispose(AUParameterListenerRef inListener);
OSStatus AUListenerAddParameter(AUParameterListenerRef inListener, void* inObject,
                                const AudioUnitParameter* inParameter);
OSStatus AUListenerRemoveParameter(AUParameterListenerRef inListener, void* inObject,
                                   const AudioUnitParameter* inParameter);
OSStatus AUParameterSet(AUParameterListenerRef inSendingListener, void* inSendingObject,
                        const AudioUnitParameter* inParameter, AudioUnitParameterValue inValue,
                        UInt32 inBufferOffsetInFrames);
OSStatus AUParameterListenerNotify(AUParameterListenerRef inSendingListener, void* inSendingObject,
                                   const AudioUnitParameter* inParameter);

#ifdef __cplusplus
}
#endif
#endif
