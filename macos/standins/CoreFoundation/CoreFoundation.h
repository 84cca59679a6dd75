/* CoreFoundation stand-in: the subset our macOS code uses, written from what that code expects.
   Objects are reference counted; property lists are read (binary, XML) and written (binary, XML);
   application preferences are kept per domain as a binary property list under
   $HOME/Library/Preferences. No toll-free bridging with Foundation. */
#ifndef ZB_STANDIN_COREFOUNDATION_H
#define ZB_STANDIN_COREFOUNDATION_H

#include <MacTypes.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares a C interface to reference-counted objects behind opaque pointers. Ownership follows
   the function names: a result of a Create or Copy call belongs to the caller, who releases it
   once, while a result of a Get call is borrowed and must be retained if it is to outlive its
   owner. Values travel through containers, property lists and preferences as untyped references,
   so code that takes one out checks its type ID before casting. */
typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFOptionFlags;
typedef unsigned long CFHashCode;
/* Any of the object references converts to this without a cast, so the compiler does not notice an
   object of the wrong kind being passed. */
typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
/* Points to the same struct as CFStringRef, only without const, so a mutable object can be passed
   wherever the immutable kind is expected. The array and dictionary pairs work the same way. */
typedef struct __CFString* CFMutableStringRef;
typedef const struct __CFNumber* CFNumberRef;
typedef const struct __CFBoolean* CFBooleanRef;
typedef const struct __CFData* CFDataRef;
typedef const struct __CFArray* CFArrayRef;
typedef struct __CFArray* CFMutableArrayRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef struct __CFDictionary* CFMutableDictionaryRef;
typedef const struct __CFURL* CFURLRef;
typedef struct __CFBundle* CFBundleRef;
typedef struct __CFError* CFErrorRef;
typedef CFTypeRef CFPropertyListRef;
typedef UInt32 CFStringEncoding;

/* The second member is a length, not an end: location 2 and length 3 cover the indexes 2, 3 and 4. */
typedef struct {
    CFIndex location;
    CFIndex length;
} CFRange;
static inline CFRange CFRangeMake(CFIndex loc, CFIndex len) {
    CFRange r;
    r.location = loc;
    r.length = len;
    return r;
}

#define kCFAllocatorDefault ((CFAllocatorRef)0)

enum { kCFStringEncodingUTF8 = 0x08000100, kCFStringEncodingASCII = 0x0600 };
enum { kCFNotFound = -1 };

/* Objects */
CFTypeRef CFRetain(CFTypeRef cf);
/* Balances one Create, Copy or CFRetain. Releasing a borrowed reference takes away a count that
   belongs to someone else. */
void CFRelease(CFTypeRef cf);
CFIndex CFGetRetainCount(CFTypeRef cf);
/* Compare the result with the GetTypeID function of the expected type; the numbers themselves
   carry no fixed meaning. */
CFTypeID CFGetTypeID(CFTypeRef cf);
Boolean CFEqual(CFTypeRef a, CFTypeRef b);
CFTypeID CFStringGetTypeID(void);
CFTypeID CFNumberGetTypeID(void);
CFTypeID CFBooleanGetTypeID(void);
CFTypeID CFDataGetTypeID(void);
CFTypeID CFArrayGetTypeID(void);
CFTypeID CFDictionaryGetTypeID(void);
CFTypeID CFURLGetTypeID(void);
CFTypeID CFBundleGetTypeID(void);

/* Strings (UTF-8 inside) */
CFStringRef __CFStringMakeConstantString(const char* cStr);
/* The empty literals on both sides make the macro accept string literals only; a char pointer does
   not compile. The caller does not own the result and must not release it. */
#define CFSTR(s) __CFStringMakeConstantString("" s "")
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding);
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef s);
CFIndex CFStringGetLength(CFStringRef s); /* UTF-16 units, as on macOS */
/* bufferSize is in bytes and must leave room for the closing zero. The length in UTF-16 units is
   no measure for it: one unit can take 3 bytes in UTF-8, so 5 units may need 15 + 1 = 16 bytes. */
Boolean CFStringGetCString(CFStringRef s, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
/* May give null even for a valid string, so callers need CFStringGetCString as a fallback. The
   pointer is borrowed from the string. */
const char* CFStringGetCStringPtr(CFStringRef s, CFStringEncoding encoding);
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);

/* Numbers and booleans */
typedef enum {
    kCFNumberSInt8Type = 1,
    kCFNumberSInt16Type = 2,
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
    kCFNumberCharType = 7,
    kCFNumberShortType = 8,
    kCFNumberIntType = 9,
    kCFNumberLongType = 10,
    kCFNumberLongLongType = 11,
    kCFNumberFloatType = 12,
    kCFNumberDoubleType = 13,
    kCFNumberCFIndexType = 14
} CFNumberType;
/* valuePtr is untyped, so type must match the variable behind it: kCFNumberIntType for an int,
   kCFNumberCFIndexType for a CFIndex. A wider type than the variable would read past it here, and
   write past it in CFNumberGetValue. */
CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType type, const void* valuePtr);
Boolean CFNumberGetValue(CFNumberRef n, CFNumberType type, void* valuePtr);
Boolean CFNumberIsFloatType(CFNumberRef n);
CFNumberType CFNumberGetType(CFNumberRef n);
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
Boolean CFBooleanGetValue(CFBooleanRef b);

/* Data */
CFDataRef CFDataCreate(CFAllocatorRef alloc, const UInt8* bytes, CFIndex length);
CFIndex CFDataGetLength(CFDataRef d);
const UInt8* CFDataGetBytePtr(CFDataRef d);

/* Arrays (values retained) */
typedef struct {
    CFIndex version;
    const void* retain;
    const void* release;
    const void* copyDescription;
    const void* equal;
} CFArrayCallBacks;
extern const CFArrayCallBacks kCFTypeArrayCallBacks;
/* The array takes its own reference to each value, so the caller still releases the ones it
   created. */
CFArrayRef CFArrayCreate(CFAllocatorRef alloc, const void** values, CFIndex count,
                         const CFArrayCallBacks* cb);
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef alloc, CFIndex capacity, const CFArrayCallBacks* cb);
void CFArrayAppendValue(CFMutableArrayRef a, const void* value);
CFIndex CFArrayGetCount(CFArrayRef a);
/* The value is borrowed from the array, and i runs from 0 to the count less one. */
const void* CFArrayGetValueAtIndex(CFArrayRef a, CFIndex i);

/* Dictionaries (keys and values retained; keys compared with CFEqual) */
typedef struct {
    CFIndex version;
    const void* retain;
    const void* release;
    const void* copyDescription;
    const void* equal;
    const void* hash;
} CFDictionaryKeyCallBacks;
typedef struct {
    CFIndex version;
    const void* retain;
    const void* release;
    const void* copyDescription;
    const void* equal;
} CFDictionaryValueCallBacks;
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef alloc, const void** keys, const void** values,
                                   CFIndex count, const CFDictionaryKeyCallBacks* kcb,
                                   const CFDictionaryValueCallBacks* vcb);
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* kcb,
                                                 const CFDictionaryValueCallBacks* vcb);
void CFDictionarySetValue(CFMutableDictionaryRef d, const void* key, const void* value);
void CFDictionaryRemoveValue(CFMutableDictionaryRef d, const void* key);
/* Gives null for a missing key; a value found is borrowed, so retain it before removing or
   replacing its entry if it is still needed. */
const void* CFDictionaryGetValue(CFDictionaryRef d, const void* key);
CFIndex CFDictionaryGetCount(CFDictionaryRef d);
/* Both arrays come from the caller, with room for CFDictionaryGetCount entries. The same index in
   each belongs to one pair; do not rely on the order of the pairs. */
void CFDictionaryGetKeysAndValues(CFDictionaryRef d, const void** keys, const void** values);

/* URLs (file system paths only) */
typedef enum { kCFURLPOSIXPathStyle = 0 } CFURLPathStyle;
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef alloc, CFStringRef path, CFURLPathStyle style,
                                       Boolean isDirectory);
CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle style);
/* maxLen is the buffer's size in bytes; check the result before using the buffer, since a path may
   not fit. */
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer,
                                         CFIndex maxLen);

/* Bundles: a bundle object lives as long as the process, as on macOS. */
CFBundleRef CFBundleCreate(CFAllocatorRef alloc, CFURLRef bundleURL);
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier); /* loaded bundles only */
CFStringRef CFBundleGetIdentifier(CFBundleRef b);
CFURLRef CFBundleCopyBundleURL(CFBundleRef b);
CFURLRef CFBundleCopyExecutableURL(CFBundleRef b);
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef b);
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef b, CFStringRef key);
Boolean CFBundleLoadExecutable(CFBundleRef b);
Boolean CFBundleIsExecutableLoaded(CFBundleRef b);
/* The caller casts the result to the function's real type, and nothing checks that cast. A null
   result means the name was not found. */
void* CFBundleGetFunctionPointerForName(CFBundleRef b, CFStringRef name);

/* Property lists */
typedef enum {
    kCFPropertyListOpenStepFormat = 1,
    kCFPropertyListXMLFormat_v1_0 = 100,
    kCFPropertyListBinaryFormat_v1_0 = 200
} CFPropertyListFormat;
enum { kCFPropertyListImmutable = 0 };
CFDataRef CFPropertyListCreateData(CFAllocatorRef alloc, CFPropertyListRef plist, CFPropertyListFormat format,
                                   CFOptionFlags options, CFErrorRef* error);
/* The result can be any property list type, so check its type ID before treating it as a
   dictionary. */
CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef alloc, CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat* format, CFErrorRef* error);

/* Application preferences */
extern const CFStringRef kCFPreferencesCurrentApplication;
/* Null means that no value is set. Otherwise the caller releases the result, and checks its type,
   as a preference can hold any property list value. */
CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID);
/* A null value removes the key. CFPreferencesAppSynchronize is the call that makes sure changes
   reach the stored preferences. */
void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID);
Boolean CFPreferencesAppSynchronize(CFStringRef applicationID);

/* Not in Apple's framework: the number of live (not constant) objects, for tests that check
   that every object they made was released. */
long CFStandInLiveObjectCount(void);

#ifdef __cplusplus
}
#endif
#endif
