// The live application's view of the audio devices: the catalogue behind the device pop-ups and the console
// modes, channel counts, switching off one direction of an IOProc, latencies, and whether a device is still
// there. Everything is asked of the hardware at each call; nothing is cached.
#pragma once

#include <CoreAudio/CoreAudio.h>
#import <Foundation/Foundation.h>

// Catalogue directions (a bit set): devices with inputs, with outputs, with both.
enum { kZLDirIn = 1, kZLDirOut = 2, kZLDirBoth = 3 };

// The current user-interface language (shared with the editor).
int zbLang();

// Device entries (keys "id", "name", "uid", "in", "out", "sr", "type", "src") in the hardware's order; for
// direction 2 exactly, an AirPlay device becomes one entry per speaker (data source). Autoreleased.
NSArray* listDevices(int direction);
// The same in a given language (of the transport labels).
NSArray* listDevicesIn(int direction, int lang);

// Channels of the device's streams in one scope; 0 when unreadable.
int devChannels(AudioObjectID device, AudioObjectPropertyScope scope);

// Switches off every stream of the scope for that IOProc; nothing when the device cannot.
void streamUsage(AudioObjectID device, AudioDeviceIOProcID proc, AudioObjectPropertyScope scope);

// bufferFrames + device latency + safety offset + the latency of the scope's first stream, in frames.
UInt32 devLatency(AudioObjectID device, AudioObjectPropertyScope scope, UInt32 bufferFrames);

// Whether listDevices(direction) still holds an entry with this id and this UID (nil counts as "").
BOOL devAlive(AudioObjectID device, NSString* uid, int direction);

// The first entry of listDevices(direction) whose name or UID equals the UTF-8 query exactly, or nil.
NSDictionary* findDev(const char* query, int direction);
