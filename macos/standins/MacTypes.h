/* Stand-in for the basic Mac types, as our code uses them. */
#ifndef ZB_STANDIN_MACTYPES_H
#define ZB_STANDIN_MACTYPES_H
#include <stdint.h>

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef unsigned char Boolean;
typedef int32_t OSStatus;
typedef uint32_t OSType;
typedef uint32_t FourCharCode;

enum { noErr = 0, paramErr = -50, memFullErr = -108, unimpErr = -4 };
#endif
