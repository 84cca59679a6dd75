/* Stand-in: audio components, their registry and instances. */
#ifndef ZB_STANDIN_AUDIOCOMPONENT_H
#define ZB_STANDIN_AUDIOCOMPONENT_H
#include <CoreFoundation/CoreFoundation.h>
#include <MacTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Describes how a component is identified, found and turned into an instance. A host searches with
   a description, passes the component it gets to AudioComponentInstanceNew, and ends with
   AudioComponentInstanceDispose. In between, the component's factory returns a plug-in interface
   whose Open, Close and Lookup do the work. Components and instances are opaque pointers here;
   their records are in au_internal.h. */
typedef struct AudioComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
} AudioComponentDescription;

typedef struct OpaqueAudioComponent* AudioComponent;
typedef struct ComponentInstanceRecord* AudioComponentInstance;

/* A placeholder type for handlers of differing signatures; cast it to the selector's exact Proc
   type before calling. */
typedef OSStatus (*AudioComponentMethod)(void* self, ...);

/* The pointer to this table is also the self of each handler. Close is called after a failed Open
   too, so it must cope with a half-opened plug-in. */
typedef struct AudioComponentPlugInInterface {
    OSStatus (*Open)(void* self, AudioComponentInstance mInstance);
    OSStatus (*Close)(void* self);
    AudioComponentMethod (*Lookup)(SInt16 selector);
    void* reserved;
} AudioComponentPlugInInterface;

typedef AudioComponentPlugInInterface* (*AudioComponentFactoryFunction)(
    const AudioComponentDescription* inDesc);

/* Components in $HOME/Library/Audio/Plug-Ins/Components are found at the first search; each
   bundle's binary is loaded at its first instance. inDesc fields of 0 match anything. */
AudioComponent AudioComponentFindNext(AudioComponent inComponent, const AudioComponentDescription* inDesc);
UInt32 AudioComponentCount(const AudioComponentDescription* inDesc);
OSStatus AudioComponentGetDescription(AudioComponent inComponent, AudioComponentDescription* outDesc);
OSStatus AudioComponentCopyName(AudioComponent inComponent, CFStringRef* outName);
OSStatus AudioComponentGetVersion(AudioComponent inComponent, UInt32* outVersion);
AudioComponent AudioComponentRegister(const AudioComponentDescription* inDesc, CFStringRef inName,
                                      UInt32 inVersion, AudioComponentFactoryFunction inFactory);
OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioComponentInstance* outInstance);
OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance);
AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance inInstance);

enum {
    kAudioComponentErr_InstanceInvalidated = -66749,
    kAudioComponentErr_DuplicateDescription = -66752,
    kAudioComponentErr_UnsupportedType = -66751,
    kAudioComponentErr_TooManyInstances = -66750,
    kAudioComponentErr_NotPermitted = -66748,
    kAudioComponentErr_InitializationTimedOut = -66747,
    kAudioComponentErr_InvalidFormat = -66746
};
/* The cast turns 0x80008002, too large for a signed 32-bit value, into the negative status
   -2147450878. */
enum { badComponentSelector = (OSStatus)0x80008002, invalidComponentID = -3000 };

#ifdef __cplusplus
}
#endif
#endif
