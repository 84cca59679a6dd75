/* Stand-in: Audio Unit property ids and the records they carry. */
#ifndef ZB_STANDIN_AUDIOUNITPROPERTIES_H
#define ZB_STANDIN_AUDIOUNITPROPERTIES_H
#include <AudioToolbox/AUComponent.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Gives the property ids and the layouts of the records that AudioUnitGetProperty and
   AudioUnitSetProperty carry. A record travels as a void pointer and a byte count, so the compiler
   cannot check that it fits its id; host and plug-in have to agree. In C++ builds the assertions
   at the end fix the record sizes, so a changed size stops the build. */
enum {
    kAudioUnitProperty_ClassInfo = 0,
    kAudioUnitProperty_MakeConnection = 1,
    kAudioUnitProperty_SampleRate = 2,
    kAudioUnitProperty_ParameterList = 3,
    kAudioUnitProperty_ParameterInfo = 4,
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_ElementCount = 11,
    kAudioUnitProperty_Latency = 12,
    kAudioUnitProperty_SupportedNumChannels = 13,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    kAudioUnitProperty_ParameterValueStrings = 16,
    kAudioUnitProperty_TailTime = 20,
    kAudioUnitProperty_BypassEffect = 21,
    kAudioUnitProperty_LastRenderError = 22,
    kAudioUnitProperty_SetRenderCallback = 23,
    kAudioUnitProperty_FactoryPresets = 24,
    kAudioUnitProperty_InPlaceProcessing = 29,
    kAudioUnitProperty_CocoaUI = 31,
    kAudioUnitProperty_ParameterClumpName = 35,
    kAudioUnitProperty_PresentPreset = 36,
    kAudioUnitProperty_ShouldAllocateBuffer = 51
};

typedef struct AudioUnitConnection {
    AudioUnit sourceAudioUnit;
    UInt32 sourceOutputNumber;
    UInt32 destInputNumber;
} AudioUnitConnection;

typedef struct AURenderCallbackStruct {
    AURenderCallback inputProc;
    void* inputProcRefCon;
} AURenderCallbackStruct;

/* Signed because negative counts are wildcards: {-1, -1} accepts any number of channels as long as
   input and output have the same. */
typedef struct AUChannelInfo {
    SInt16 inChannels;
    SInt16 outChannels;
} AUChannelInfo;

typedef struct AUPreset {
    SInt32 presetNumber;
    CFStringRef presetName;
} AUPreset;

typedef struct AudioUnitCocoaViewInfo {
    CFURLRef mCocoaAUViewBundleLocation;
    /* Declared with one class name, but more may follow; the property's size tells how many, 16
       bytes meaning one. */
    CFStringRef mCocoaAUViewClass[1];
} AudioUnitCocoaViewInfo;

/* Goes both ways through one get call: the caller fills in the id and the desired length, the unit
   answers in outName. */
typedef struct AudioUnitParameterNameInfo {
    AudioUnitParameterID inID;
    SInt32 inDesiredLength;
    CFStringRef outName;
} AudioUnitParameterNameInfo;
typedef AudioUnitParameterNameInfo AudioUnitParameterIDName;

typedef UInt32 AudioUnitParameterUnit;
typedef UInt32 AudioUnitParameterOptions;

/* With 8-byte pointers the 52-byte name is padded to 56, clumpID gets 4 bytes of padding before
   cfNameString, and 4 more follow flags, which makes 104. */
typedef struct AudioUnitParameterInfo {
    char name[52];
    CFStringRef unitName;
    UInt32 clumpID;
    CFStringRef cfNameString;
    AudioUnitParameterUnit unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    AudioUnitParameterOptions flags;
} AudioUnitParameterInfo;

enum {
    /* Tells the receiver to release cfNameString after use; HasCFNameString tells whether that
       field is filled in at all. */
    kAudioUnitParameterFlag_CFNameRelease = 1u << 4,
    kAudioUnitParameterFlag_MeterReadOnly = 1u << 15,
    kAudioUnitParameterFlag_IsHighResolution = 1u << 23,
    kAudioUnitParameterFlag_DisplayLogarithmic = 1u << 22,
    kAudioUnitParameterFlag_HasClump = 1u << 20,
    kAudioUnitParameterFlag_HasCFNameString = 1u << 27,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    kAudioUnitParameterFlag_IsWritable = 1u << 31
};

enum { kAudioUnitClumpID_System = 0 };

#ifdef __cplusplus
}
/* The sizes of records with pointers hold for 64-bit builds only: AudioUnitConnection is 8 + 4 + 4
   = 16 bytes. */
static_assert(sizeof(AudioStreamBasicDescription) == 40, "StreamFormat is 40 bytes");
static_assert(sizeof(AudioUnitConnection) == 16, "MakeConnection is 16 bytes");
static_assert(sizeof(AURenderCallbackStruct) == 16, "SetRenderCallback is 16 bytes");
static_assert(sizeof(AudioUnitParameterInfo) == 104, "ParameterInfo is 104 bytes");
static_assert(sizeof(AUChannelInfo) * 2 == 8, "two channel pairs are 8 bytes");
static_assert(sizeof(AudioUnitCocoaViewInfo) == 16, "CocoaUI is 16 bytes");
static_assert(sizeof(AudioUnitParameterNameInfo) == 16, "ParameterClumpName is 16 bytes");
static_assert(sizeof(AUPreset) == 16, "PresentPreset is 16 bytes");
/* AudioBufferList already contains one buffer: 8 bytes for the count and its padding, 16 for that
   buffer and 16 for the added one make 40. */
static_assert(sizeof(AudioBufferList) + sizeof(AudioBuffer) == 40, "a two-buffer list is 40 bytes");
static_assert(sizeof(AudioTimeStamp) == 64, "AudioTimeStamp is 64 bytes");
static_assert(sizeof(AudioComponentDescription) == 20, "AudioComponentDescription is 20 bytes");
#endif
#endif
