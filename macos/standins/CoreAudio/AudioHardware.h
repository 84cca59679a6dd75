// The audio hardware layer's object interface: objects and their properties, IOProcs, start and stop,
// listener blocks. Here it is served by a simulator (see hal_sim_control.h for the test side).
#pragma once

#include <CoreAudioTypes/CoreAudioTypes.h>
#include <CoreFoundation/CoreFoundation.h>
#include <stddef.h>

#ifdef __BLOCKS__
#include <dispatch/dispatch.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The sample rate list reports its fixed rates as ranges with equal ends, so 48000 comes out as
// {48000, 48000}.
typedef struct AudioValueRange {
    Float64 mMinimum;
    Float64 mMaximum;
} AudioValueRange;

// The caller supplies both buffers and their sizes. For a data source's name the input is a UInt32
// id and the output receives one CFStringRef, so the record itself is only read and the answer
// lands where mOutputData points.
typedef struct AudioValueTranslation {
    void* mInputData;
    UInt32 mInputDataSize;
    void* mOutputData;
    UInt32 mOutputDataSize;
} AudioValueTranslation;

typedef UInt32 AudioObjectID;
typedef AudioObjectID AudioDeviceID;
typedef AudioObjectID AudioStreamID;
typedef UInt32 AudioObjectPropertySelector;
typedef UInt32 AudioObjectPropertyScope;
typedef UInt32 AudioObjectPropertyElement;

// Names one property of an object. Data queries and sets accept only element 0; wildcards are
// matched only in the address a listener is registered with.
typedef struct AudioObjectPropertyAddress {
    AudioObjectPropertySelector mSelector;
    AudioObjectPropertyScope mScope;
    AudioObjectPropertyElement mElement;
} AudioObjectPropertyAddress;

enum {
    // Also the answer, with no error, when a UID matches no live device or no live device has
    // channels in the wanted direction.
    kAudioObjectUnknown = 0,
    kAudioObjectSystemObject = 1,
};

// Status codes.
enum {
    kAudioHardwareNoError = 0,
    // This code and those below are four ASCII characters packed with the first in the highest
    // byte: 0x73 0x74 0x6F 0x70 reads 's' 't' 'o' 'p'.
    kAudioHardwareNotRunningError = 0x73746F70,           // 'stop'
    kAudioHardwareUnspecifiedError = 0x77686174,          // 'what'
    kAudioHardwareUnknownPropertyError = 0x77686F3F,      // 'who?'
    kAudioHardwareBadPropertySizeError = 0x2173697A,      // '!siz'
    kAudioHardwareIllegalOperationError = 0x6E6F7065,     // 'nope'
    kAudioHardwareBadObjectError = 0x216F626A,            // '!obj'
    kAudioHardwareBadDeviceError = 0x21646576,            // '!dev'
    kAudioHardwareBadStreamError = 0x21737472,            // '!str'
    kAudioHardwareUnsupportedOperationError = 0x756E6F70, // 'unop'
    kAudioHardwareNotReadyError = 0x6E726479,             // 'nrdy'
    kAudioDeviceUnsupportedFormatError = 0x21646174,      // '!dat'
    kAudioDevicePermissionsError = 0x21686F67,            // '!hog'
};

// Scopes and elements.
enum {
    kAudioObjectPropertyScopeGlobal = 0x676C6F62,      // 'glob'
    kAudioObjectPropertyScopeInput = 0x696E7074,       // 'inpt'
    kAudioObjectPropertyScopeOutput = 0x6F757470,      // 'outp'
    kAudioObjectPropertyScopePlayThrough = 0x70747275, // 'ptru'
    kAudioObjectPropertyScopeWildcard = 0x2A2A2A2A,    // '****'
    kAudioDevicePropertyScopeInput = kAudioObjectPropertyScopeInput,
    kAudioDevicePropertyScopeOutput = kAudioObjectPropertyScopeOutput,
    kAudioObjectPropertySelectorWildcard = 0x2A2A2A2A,
};
enum {
    kAudioObjectPropertyElementMain = 0,
    kAudioObjectPropertyElementMaster = 0,
    kAudioObjectPropertyElementWildcard = 0xFFFFFFFFu,
};

// Properties of every object.
enum {
    kAudioObjectPropertyName = 0x6C6E616D,         // 'lnam', CFStringRef (the caller releases it)
    kAudioObjectPropertyManufacturer = 0x6C6D616B, // 'lmak', CFStringRef
    kAudioObjectPropertyClass = 0x636C6173,        // 'clas', AudioClassID
};

// Properties of the system object.
enum {
    kAudioHardwarePropertyDevices = 0x64657623,              // 'dev#', AudioObjectID[]
    kAudioHardwarePropertyDefaultInputDevice = 0x64496E20,   // 'dIn '
    kAudioHardwarePropertyDefaultOutputDevice = 0x644F7574,  // 'dOut'
    kAudioHardwarePropertyTranslateUIDToDevice = 0x75696464, // 'uidd', qualifier CFStringRef
};

// Properties of devices.
enum {
    kAudioDevicePropertyDeviceUID = 0x75696420,                   // 'uid ', CFStringRef
    kAudioDevicePropertyTransportType = 0x7472616E,               // 'tran', UInt32
    kAudioDevicePropertyDeviceIsAlive = 0x6C69766E,               // 'livn', UInt32
    kAudioDevicePropertyDeviceIsRunning = 0x676F696E,             // 'goin', UInt32
    // Latency and safety offset exist per direction: a query must name the input or output scope,
    // as the global scope is answered with kAudioHardwareUnknownPropertyError.
    kAudioDevicePropertyLatency = 0x6C746E63,                     // 'ltnc', UInt32 frames
    kAudioDevicePropertySafetyOffset = 0x73616674,                // 'saft', UInt32 frames
    kAudioDevicePropertyStreams = 0x73746D23,                     // 'stm#', AudioStreamID[]
    kAudioDevicePropertyStreamConfiguration = 0x736C6179,         // 'slay', AudioBufferList
    kAudioDevicePropertyNominalSampleRate = 0x6E737274,           // 'nsrt', Float64
    kAudioDevicePropertyAvailableNominalSampleRates = 0x6E737223, // 'nsr#', AudioValueRange[]
    // The true speed of the running clock, nominal rate times 1 plus drift: 48000 with a drift of
    // 100 ppm reads 48004.8. It reads 0 while the clock is stopped.
    kAudioDevicePropertyActualSampleRate = 0x61737274,            // 'asrt', Float64
    // A set request succeeds even when another size is granted, so read the property back: with a
    // range of 14 to 4096 and no fixed grant, asking for 8 gives 14.
    kAudioDevicePropertyBufferFrameSize = 0x6673697A,             // 'fsiz', UInt32
    kAudioDevicePropertyBufferFrameSizeRange = 0x66737A23,        // 'fsz#', AudioValueRange
    // A get takes the record as input too: mIOProc must be filled in before a get as well as
    // before a set.
    kAudioDevicePropertyIOProcStreamUsage = 0x73757365,           // 'suse', AudioHardwareIOProcStreamUsage
    kAudioDevicePropertyDataSource = 0x73737263,                  // 'ssrc', UInt32
    kAudioDevicePropertyDataSources = 0x73736323,                 // 'ssc#', UInt32[]
    kAudioDevicePropertyDataSourceNameForIDCFString = 0x6C73636E, // 'lscn', AudioValueTranslation
    kAudioDeviceProcessorOverload = 0x6F766572,                   // 'over', notification only
};

// Properties of streams.
enum {
    kAudioStreamPropertyDirection = 0x73646972,      // 'sdir', UInt32: 0 output, 1 input
    kAudioStreamPropertyLatency = 0x6C746E63,        // 'ltnc', UInt32 frames
    kAudioStreamPropertyVirtualFormat = 0x73666D74,  // 'sfmt', AudioStreamBasicDescription
    kAudioStreamPropertyPhysicalFormat = 0x70667420, // 'pft ', AudioStreamBasicDescription
};

// Transport types.
enum {
    kAudioDeviceTransportTypeUnknown = 0,
    kAudioDeviceTransportTypeBuiltIn = 0x626C746E,     // 'bltn'
    kAudioDeviceTransportTypeAggregate = 0x67727570,   // 'grup'
    kAudioDeviceTransportTypeVirtual = 0x76697274,     // 'virt'
    kAudioDeviceTransportTypePCI = 0x70636920,         // 'pci '
    kAudioDeviceTransportTypeUSB = 0x75736220,         // 'usb '
    kAudioDeviceTransportTypeFireWire = 0x31333934,    // '1394'
    kAudioDeviceTransportTypeBluetooth = 0x626C7565,   // 'blue'
    kAudioDeviceTransportTypeBluetoothLE = 0x626C6561, // 'blea'
    kAudioDeviceTransportTypeHDMI = 0x68646D69,        // 'hdmi'
    kAudioDeviceTransportTypeDisplayPort = 0x64707274, // 'dprt'
    kAudioDeviceTransportTypeAirPlay = 0x61697270,     // 'airp'
    kAudioDeviceTransportTypeAVB = 0x65617662,         // 'eavb'
    kAudioDeviceTransportTypeThunderbolt = 0x7468756E, // 'thun'
};

// Says which streams of one scope an IOProc uses. The size to pass is 12 bytes plus 4 for each
// stream, so 20 for two streams, and a set must give mNumberStreams equal to the scope's stream
// count.
typedef struct AudioHardwareIOProcStreamUsage {
    void* mIOProc;
    UInt32 mNumberStreams;
    UInt32 mStreamIsOn[1]; // really mNumberStreams of them
} AudioHardwareIOProcStreamUsage;

// Called on the device's own thread in each cycle that is not lost. The output buffers arrive
// zeroed and are summed with those of other IOProcs after the return; a stream switched off for
// this IOProc has a null mData and a zero size. Buffers and time stamps are reused, so pointers to
// them must not be kept, and the returned status is ignored.
typedef OSStatus (*AudioDeviceIOProc)(AudioObjectID inDevice, const AudioTimeStamp* inNow,
                                      const AudioBufferList* inInputData, const AudioTimeStamp* inInputTime,
                                      AudioBufferList* outOutputData, const AudioTimeStamp* inOutputTime,
                                      void* inClientData);
// An opaque handle in the shape of a function pointer: it is not the address of the registered
// function and must never be called.
typedef AudioDeviceIOProc AudioDeviceIOProcID;

// inAddresses points to a copy that lives only for the call. The simulator reports one address per
// call, so an action that changes two properties gives two calls.
typedef OSStatus (*AudioObjectPropertyListenerProc)(AudioObjectID inObjectID, UInt32 inNumberAddresses,
                                                    const AudioObjectPropertyAddress* inAddresses,
                                                    void* inClientData);

Boolean AudioObjectHasProperty(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress);
OSStatus AudioObjectIsPropertySettable(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                       Boolean* outIsSettable);
OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                        UInt32 inQualifierDataSize, const void* inQualifierData,
                                        UInt32* outDataSize);
// ioDataSize holds the room in outData on entry and the bytes used on return. Arrays are cut to
// the whole elements that fit, while a single value needs its full size or fails with
// kAudioHardwareBadPropertySizeError.
OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData,
                                    UInt32* ioDataSize, void* outData);
OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData,
                                    UInt32 inDataSize, const void* inData);

// Function listeners are called on the simulator's notification thread.
OSStatus AudioObjectAddPropertyListener(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                        AudioObjectPropertyListenerProc inListener, void* inClientData);
// Object, address, function and client pointer must all equal those given when adding. A
// notification already queued is still delivered afterwards, so the client data must outlive it.
OSStatus AudioObjectRemovePropertyListener(AudioObjectID inObjectID,
                                           const AudioObjectPropertyAddress* inAddress,
                                           AudioObjectPropertyListenerProc inListener, void* inClientData);

#ifdef __BLOCKS__
typedef void (^AudioObjectPropertyListenerBlock)(UInt32 inNumberAddresses,
                                                 const AudioObjectPropertyAddress* inAddresses);
// The block is copied and runs on inDispatchQueue (null: the simulator's notification thread).
OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID inObjectID,
                                             const AudioObjectPropertyAddress* inAddress,
                                             dispatch_queue_t inDispatchQueue,
                                             AudioObjectPropertyListenerBlock inListener);
OSStatus AudioObjectRemovePropertyListenerBlock(AudioObjectID inObjectID,
                                                const AudioObjectPropertyAddress* inAddress,
                                                dispatch_queue_t inDispatchQueue,
                                                AudioObjectPropertyListenerBlock inListener);
#endif

// One function may be registered several times with different client data, up to 8 IOProcs per
// device, as each call returns a new handle. A new IOProc has its streams switched on.
OSStatus AudioDeviceCreateIOProcID(AudioObjectID inDevice, AudioDeviceIOProc inProc, void* inClientData,
                                   AudioDeviceIOProcID* outIOProcID);
// Waits until a running cycle has ended, unless called on the device's own thread, so a caller on
// another thread can free the client data after it returns.
OSStatus AudioDeviceDestroyIOProcID(AudioObjectID inDevice, AudioDeviceIOProcID inIOProcID);
// Null starts or stops the device's hardware without an IOProc of its own.
OSStatus AudioDeviceStart(AudioObjectID inDevice, AudioDeviceIOProcID inProcID);
OSStatus AudioDeviceStop(AudioObjectID inDevice, AudioDeviceIOProcID inProcID);
OSStatus AudioDeviceGetCurrentTime(AudioObjectID inDevice, AudioTimeStamp* outTime);

#ifdef __cplusplus
}
static_assert(sizeof(AudioObjectPropertyAddress) == 12, "AudioObjectPropertyAddress layout");
static_assert(sizeof(AudioValueTranslation) == 32, "AudioValueTranslation layout");
static_assert(sizeof(AudioTimeStamp) == 64, "AudioTimeStamp layout");
// The 4-byte count is padded to 8 so that the pointers inside the buffers stay aligned; a list of
// two buffers therefore takes 8 + 2 * 16 = 40 bytes.
static_assert(sizeof(AudioBuffer) == 16 && offsetof(AudioBufferList, mBuffers) == 8, "buffer list layout");
static_assert(offsetof(AudioHardwareIOProcStreamUsage, mStreamIsOn) == 12, "stream usage layout");
#endif
