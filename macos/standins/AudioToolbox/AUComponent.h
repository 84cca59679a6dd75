/* Stand-in: the Audio Unit (version 2) interface: types, selectors, status codes and the calls a
   host makes. Every call is dispatched through the instance's Lookup, as on macOS. */
#ifndef ZB_STANDIN_AUCOMPONENT_H
#define ZB_STANDIN_AUCOMPONENT_H
#include <AudioToolbox/AudioComponent.h>
#include <CoreAudioTypes/CoreAudioTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Defines the C interface between a host and an Audio Unit: id types, selector numbers, status
   codes, callback types and the handler signature for each selector that has a public call. A host
   call takes an instance, asks the plug-in's Lookup for the handler of the matching selector and
   calls it with the plug-in's own self pointer in place of the instance. A public call and its
   Proc type must therefore agree on all parameters after the first, since the handler arrives as
   an untyped method and is cast. An AudioUnit is the same pointer type as an
   AudioComponentInstance, so a new instance can be used here directly. */
typedef AudioComponentInstance AudioUnit;
typedef UInt32 AudioUnitPropertyID;
typedef UInt32 AudioUnitScope;
typedef UInt32 AudioUnitElement;
typedef UInt32 AudioUnitParameterID;
typedef Float32 AudioUnitParameterValue;
/* A set of kAudioUnitRenderAction_ bits. Render calls pass it by pointer, so the callee can change
   the caller's copy. */
typedef UInt32 AudioUnitRenderActionFlags;

/* Four-character codes with the first character in the top byte: 'a', 'u', 'f', 'x' are 0x61,
   0x75, 0x66, 0x78, giving 0x61756678. The registry packs the strings of a bundle's Info.plist in
   the same way, so the two compare equal. */
enum {
    kAudioUnitType_Output = 0x61756F75,         /* 'auou' */
    kAudioUnitType_Effect = 0x61756678,         /* 'aufx' */
    kAudioUnitType_MusicEffect = 0x61756D66,    /* 'aumf' */
    kAudioUnitType_FormatConverter = 0x61756663 /* 'aufc' */
};

/* A scope and an element together say which part of a unit a property or parameter belongs to; in
   the input and output scopes the element is a bus number. */
enum { kAudioUnitScope_Global = 0, kAudioUnitScope_Input = 1, kAudioUnitScope_Output = 2 };

/* These values are a binary contract: a plug-in's Lookup receives one as an SInt16 and answers
   with a handler. They have gaps (0x0007 is followed by 0x0009, 0x000B by 0x000E), so each value
   is written out and must not be renumbered. */
enum {
    kAudioUnitRange = 0x0000,
    kAudioUnitInitializeSelect = 0x0001,
    kAudioUnitUninitializeSelect = 0x0002,
    kAudioUnitGetPropertyInfoSelect = 0x0003,
    kAudioUnitGetPropertySelect = 0x0004,
    kAudioUnitSetPropertySelect = 0x0005,
    kAudioUnitGetParameterSelect = 0x0006,
    kAudioUnitSetParameterSelect = 0x0007,
    kAudioUnitResetSelect = 0x0009,
    kAudioUnitAddPropertyListenerSelect = 0x000A,
    kAudioUnitRemovePropertyListenerSelect = 0x000B,
    kAudioUnitRenderSelect = 0x000E,
    kAudioUnitAddRenderNotifySelect = 0x000F,
    kAudioUnitRemoveRenderNotifySelect = 0x0010,
    kAudioUnitScheduleParametersSelect = 0x0011,
    kAudioUnitRemovePropertyListenerWithUserDataSelect = 0x0012,
    /* This selector and the two Process selectors have no public call in this header;
       AudioUnitStandInLookup can still ask for their handlers. */
    kAudioUnitComplexRenderSelect = 0x0013,
    kAudioUnitProcessSelect = 0x0014,
    kAudioUnitProcessMultipleSelect = 0x0015
};

/* Single bits that can be combined, so test them with & and not with ==. One render-notify
   callback serves both moments and tells them apart by PreRender and PostRender. */
enum {
    kAudioUnitRenderAction_PreRender = 1u << 2,
    kAudioUnitRenderAction_PostRender = 1u << 3,
    kAudioUnitRenderAction_OutputIsSilence = 1u << 4,
    kAudioUnitRenderAction_PostRenderError = 1u << 8
};

/* The calls below hand back a handler's status unchanged, so these normally come from the plug-in.
   AudioComponentInstanceNew also returns kAudioUnitErr_FailedInitialization itself when a factory
   yields no interface. */
enum {
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_InvalidFile = -10871,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,
    kAudioUnitErr_InvalidPropertyValue = -10851,
    kAudioUnitErr_PropertyNotInUse = -10850,
    kAudioUnitErr_Initialized = -10849,
    kAudioUnitErr_InvalidOfflineRender = -10848,
    kAudioUnitErr_Unauthorized = -10847
};

/* One type for two jobs: supplying input to a unit (AURenderCallbackStruct) and watching its
   renders (AudioUnitAddRenderNotify). inRefCon is the pointer given at registration. It runs on
   the rendering thread, so it must not block. */
typedef OSStatus (*AURenderCallback)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                     const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                     UInt32 inNumberFrames, AudioBufferList* ioData);
/* Says which property changed but carries no value; a listener that needs it has to call
   AudioUnitGetProperty. */
typedef void (*AudioUnitPropertyListenerProc)(void* inRefCon, AudioUnit inUnit, AudioUnitPropertyID inID,
                                              AudioUnitScope inScope, AudioUnitElement inElement);

typedef UInt32 AUParameterEventType;
enum { kParameterEvent_Immediate = 1, kParameterEvent_Ramped = 2 };

/* eventType decides which member of eventValues holds data: ramp for kParameterEvent_Ramped,
   immediate for kParameterEvent_Immediate. Reading the other one gives meaningless numbers. */
typedef struct AudioUnitParameterEvent {
    AudioUnitScope scope;
    AudioUnitElement element;
    AudioUnitParameterID parameter;
    AUParameterEventType eventType;
    union {
        struct {
            /* Signed, unlike the offset of an immediate event, so a ramp can start before the
               current buffer: with an offset of -512 and a duration of 1024 the buffer begins
               halfway through the ramp. */
            SInt32 startBufferOffset;
            UInt32 durationInFrames;
            AudioUnitParameterValue startValue;
            AudioUnitParameterValue endValue;
        } ramp;
        struct {
            UInt32 bufferOffset;
            AudioUnitParameterValue value;
        } immediate;
    } eventValues;
} AudioUnitParameterEvent;

/* The full address of one parameter. An id alone is not enough, because the same id may exist in
   another scope, element or unit; the listener code compares all four fields. */
typedef struct AudioUnitParameter {
    AudioUnit mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
} AudioUnitParameter;

/* The handler signatures behind each selector. */
typedef OSStatus (*AudioUnitInitializeProc)(void* self);
/* In all these handler types self is the plug-in's interface pointer, not the AudioUnit the host
   holds. */
typedef OSStatus (*AudioUnitUninitializeProc)(void* self);
typedef OSStatus (*AudioUnitGetPropertyInfoProc)(void* self, AudioUnitPropertyID prop, AudioUnitScope scope,
                                                 AudioUnitElement elem, UInt32* outDataSize,
                                                 Boolean* outWritable);
/* ioDataSize goes both ways: the caller puts in the room at outData, and the handler puts back the
   number of bytes it wrote. */
typedef OSStatus (*AudioUnitGetPropertyProc)(void* self, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                             AudioUnitElement inElement, void* outData, UInt32* ioDataSize);
typedef OSStatus (*AudioUnitSetPropertyProc)(void* self, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                             AudioUnitElement inElement, const void* inData,
                                             UInt32 inDataSize);
typedef OSStatus (*AudioUnitGetParameterProc)(void* self, AudioUnitParameterID inID, AudioUnitScope inScope,
                                              AudioUnitElement inElement, AudioUnitParameterValue* outValue);
typedef OSStatus (*AudioUnitSetParameterProc)(void* self, AudioUnitParameterID inID, AudioUnitScope inScope,
                                              AudioUnitElement inElement, AudioUnitParameterValue inValue,
                                              UInt32 inBufferOffsetInFrames);
typedef OSStatus (*AudioUnitResetProc)(void* self, AudioUnitScope inScope, AudioUnitElement inElement);
typedef OSStatus (*AudioUnitAddPropertyListenerProc)(void* self, AudioUnitPropertyID prop,
                                                     AudioUnitPropertyListenerProc proc, void* userData);
/* Names the listener by its function alone. The next type also takes userData, which tells apart
   two registrations of the same function. */
typedef OSStatus (*AudioUnitRemovePropertyListenerProc)(void* self, AudioUnitPropertyID prop,
                                                        AudioUnitPropertyListenerProc proc);
typedef OSStatus (*AudioUnitRemovePropertyListenerWithUserDataProc)(void* self, AudioUnitPropertyID prop,
                                                                    AudioUnitPropertyListenerProc proc,
                                                                    void* userData);
typedef OSStatus (*AudioUnitAddRenderNotifyProc)(void* self, AURenderCallback proc, void* userData);
typedef OSStatus (*AudioUnitRemoveRenderNotifyProc)(void* self, AURenderCallback proc, void* userData);
/* A caller may leave the mData pointers in ioData null to have the unit supply its own buffers. */
typedef OSStatus (*AudioUnitRenderProc)(void* self, AudioUnitRenderActionFlags* ioActionFlags,
                                        const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                                        UInt32 inNumberFrames, AudioBufferList* ioData);
typedef OSStatus (*AudioUnitScheduleParametersProc)(void* self,
                                                    const AudioUnitParameterEvent* inParameterEvent,
                                                    UInt32 inNumParamEvents);

/* Set stream formats and the maximum slice size first, then initialize, then render. */
OSStatus AudioUnitInitialize(AudioUnit inUnit);
OSStatus AudioUnitUninitialize(AudioUnit inUnit);
OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, UInt32* outDataSize, Boolean* outWritable);
/* Set ioDataSize to the size of outData before each call, since the previous call may have changed
   it; AudioUnitGetPropertyInfo gives the size needed. */
OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void* outData, UInt32* ioDataSize);
OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void* inData, UInt32 inDataSize);
OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue* outValue);
OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue inValue,
                               UInt32 inBufferOffsetInFrames);
OSStatus AudioUnitScheduleParameters(AudioUnit inUnit, const AudioUnitParameterEvent* inParameterEvent,
                                     UInt32 inNumParamEvents);
OSStatus AudioUnitReset(AudioUnit inUnit, AudioUnitScope inScope, AudioUnitElement inElement);
OSStatus AudioUnitAddPropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID,
                                      AudioUnitPropertyListenerProc inProc, void* inProcUserData);
OSStatus AudioUnitRemovePropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID,
                                         AudioUnitPropertyListenerProc inProc);
OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                     AudioUnitPropertyListenerProc inProc,
                                                     void* inProcUserData);
OSStatus AudioUnitAddRenderNotify(AudioUnit inUnit, AURenderCallback inProc, void* inProcUserData);
OSStatus AudioUnitRemoveRenderNotify(AudioUnit inUnit, AURenderCallback inProc, void* inProcUserData);
/* Renders one slice of one output bus. inNumberFrames must not exceed the unit's
   MaximumFramesPerSlice property. */
OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                         AudioBufferList* ioData);

/* Not in Apple's framework: the raw dispatch, so tests can reach selectors that have no public
   call (a host-side Lookup miss is reported as badComponentSelector). */
AudioComponentMethod AudioUnitStandInLookup(AudioUnit inUnit, SInt16 selector, void** outSelf);

#ifdef __cplusplus
}
#endif
#endif
