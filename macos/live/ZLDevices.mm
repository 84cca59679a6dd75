#import "ZLDevices.h"

#include "zl_device_text.h"

#include <string>
#include <vector>

namespace {

AudioObjectPropertyAddress address(AudioObjectPropertySelector sel,
                                   AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
    AudioObjectPropertyAddress a = {sel, scope, kAudioObjectPropertyElementMain};
    return a;
}

template <class T>
T readScalar(AudioObjectID obj, AudioObjectPropertySelector sel, AudioObjectPropertyScope scope, T fallback) {
    const AudioObjectPropertyAddress a = address(sel, scope);
    T v = fallback;
    UInt32 size = sizeof v;
    if (AudioObjectGetPropertyData(obj, &a, 0, nullptr, &size, &v) != noErr || size != sizeof v)
        return fallback;
    return v;
}

// A string property converted to a Foundation string; "" when it cannot be read.
NSString* readString(AudioObjectID obj, AudioObjectPropertySelector sel) {
    const AudioObjectPropertyAddress a = address(sel);
    CFStringRef s = nullptr;
    UInt32 size = sizeof s;
    if (AudioObjectGetPropertyData(obj, &a, 0, nullptr, &size, &s) != noErr || !s) return @"";
    char buf[1024];
    NSString* r = @"";
    if (CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8))
        r = [NSString stringWithUTF8String:buf];
    CFRelease(s);
    return r ? r : @"";
}

NSString* sourceName(AudioObjectID dev, UInt32 source) {
    CFStringRef name = nullptr;
    AudioValueTranslation t = {&source, sizeof source, &name, sizeof name};
    const AudioObjectPropertyAddress a =
        address(kAudioDevicePropertyDataSourceNameForIDCFString, kAudioObjectPropertyScopeOutput);
    UInt32 size = sizeof t;
    NSString* r = nil;
    if (AudioObjectGetPropertyData(dev, &a, 0, nullptr, &size, &t) == noErr && name) {
        char buf[1024];
        if (CFStringGetCString(name, buf, sizeof buf, kCFStringEncodingUTF8))
            r = [NSString stringWithUTF8String:buf];
        CFRelease(name);
    }
    return r ? r : [NSString stringWithFormat:@"%u", (unsigned)source];
}

std::vector<UInt32> readArray(AudioObjectID obj, AudioObjectPropertySelector sel,
                              AudioObjectPropertyScope scope, UInt32 maxBytes = 0) {
    const AudioObjectPropertyAddress a = address(sel, scope);
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(obj, &a, 0, nullptr, &size) != noErr) return {};
    if (maxBytes && size > maxBytes) size = maxBytes;
    std::vector<UInt32> v(size / sizeof(UInt32));
    if (v.empty()) return v;
    size = UInt32(v.size() * sizeof(UInt32));
    if (AudioObjectGetPropertyData(obj, &a, 0, nullptr, &size, v.data()) != noErr) return {};
    v.resize(size / sizeof(UInt32));
    return v;
}

} // namespace

int devChannels(AudioObjectID device, AudioObjectPropertyScope scope) {
    const AudioObjectPropertyAddress a = address(kAudioDevicePropertyStreamConfiguration, scope);
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(device, &a, 0, nullptr, &size) != noErr || size == 0) return 0;
    std::vector<unsigned char> mem(size);
    if (AudioObjectGetPropertyData(device, &a, 0, nullptr, &size, mem.data()) != noErr) return 0;
    const AudioBufferList* list = reinterpret_cast<const AudioBufferList*>(mem.data());
    // A list that does not fit the bytes it came in is not trusted beyond them.
    const size_t fit = size < offsetof(AudioBufferList, mBuffers)
                           ? 0
                           : (size - offsetof(AudioBufferList, mBuffers)) / sizeof(AudioBuffer);
    int n = 0;
    for (UInt32 i = 0; i < list->mNumberBuffers && i < fit; ++i)
        n += int(list->mBuffers[i].mNumberChannels);
    return n;
}

void streamUsage(AudioObjectID device, AudioDeviceIOProcID proc, AudioObjectPropertyScope scope) {
    const AudioObjectPropertyAddress a = address(kAudioDevicePropertyIOProcStreamUsage, scope);
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(device, &a, 0, nullptr, &size) != noErr || size < 16) return;
    std::vector<unsigned char> mem(size, 0);
    AudioHardwareIOProcStreamUsage* u = reinterpret_cast<AudioHardwareIOProcStreamUsage*>(mem.data());
    u->mIOProc = reinterpret_cast<void*>(proc);
    if (AudioObjectGetPropertyData(device, &a, 0, nullptr, &size, u) != noErr) return;
    const UInt32 room =
        UInt32((size - offsetof(AudioHardwareIOProcStreamUsage, mStreamIsOn)) / sizeof(UInt32));
    for (UInt32 i = 0; i < u->mNumberStreams && i < room; ++i)
        u->mStreamIsOn[i] = 0;
    AudioObjectSetPropertyData(device, &a, 0, nullptr, size, u);
}

UInt32 devLatency(AudioObjectID device, AudioObjectPropertyScope scope, UInt32 bufferFrames) {
    const UInt32 latency = readScalar<UInt32>(device, kAudioDevicePropertyLatency, scope, 0);
    const UInt32 safety = readScalar<UInt32>(device, kAudioDevicePropertySafetyOffset, scope, 0);
    UInt32 stream = 0;
    const std::vector<UInt32> streams = readArray(device, kAudioDevicePropertyStreams, scope, 256);
    if (!streams.empty())
        stream =
            readScalar<UInt32>(streams[0], kAudioStreamPropertyLatency, kAudioObjectPropertyScopeGlobal, 0);
    return bufferFrames + latency + safety + stream;
}

NSArray* listDevicesIn(int direction, int lang) {
    NSMutableArray* out = [NSMutableArray array];
    const std::vector<UInt32> ids =
        readArray(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal);
    for (AudioObjectID dev : ids) {
        const int ins = devChannels(dev, kAudioObjectPropertyScopeInput);
        const int outs = devChannels(dev, kAudioObjectPropertyScopeOutput);
        if ((direction & 1) && ins <= 0) continue;
        if (direction >= 2 && outs <= 0) continue;
        const UInt32 transport =
            readScalar<UInt32>(dev, kAudioDevicePropertyTransportType, kAudioObjectPropertyScopeGlobal, 0);
        const Float64 rate = readScalar<Float64>(dev, kAudioDevicePropertyNominalSampleRate,
                                                 kAudioObjectPropertyScopeGlobal, 0.0);
        NSString* name = readString(dev, kAudioObjectPropertyName);
        NSDictionary* entry = [NSDictionary
            dictionaryWithObjectsAndKeys:[NSNumber numberWithUnsignedInt:dev], @"id", name, @"name",
                                         readString(dev, kAudioDevicePropertyDeviceUID), @"uid",
                                         [NSNumber numberWithInt:ins], @"in", [NSNumber numberWithInt:outs],
                                         @"out", [NSNumber numberWithDouble:rate], @"sr",
                                         [NSString
                                             stringWithUTF8String:zlTransportLabel(transport, lang).c_str()],
                                         @"type", [NSNumber numberWithInt:-1], @"src", nil];
        if (direction == 2 && transport == kAudioDeviceTransportTypeAirPlay) {
            const std::vector<UInt32> sources =
                readArray(dev, kAudioDevicePropertyDataSources, kAudioObjectPropertyScopeOutput);
            for (UInt32 src : sources) {
                NSMutableDictionary* speaker = [[entry mutableCopy] autorelease];
                [speaker setObject:[NSNumber numberWithInt:int(src)] forKey:@"src"];
                [speaker setObject:[@"AirPlay: " stringByAppendingString:sourceName(dev, src)]
                            forKey:@"name"];
                [out addObject:speaker];
            }
            if (!sources.empty()) continue;
        }
        [out addObject:entry];
    }
    return out;
}

NSArray* listDevices(int direction) {
    return listDevicesIn(direction, zbLang());
}

BOOL devAlive(AudioObjectID device, NSString* uid, int direction) {
    NSString* want = uid ? uid : @"";
    for (NSDictionary* e in listDevices(direction))
        if ([[e objectForKey:@"id"] unsignedIntValue] == device &&
            [[e objectForKey:@"uid"] isEqualToString:want])
            return YES;
    return NO;
}

NSDictionary* findDev(const char* query, int direction) {
    NSString* q = query ? [NSString stringWithUTF8String:query] : nil;
    if (!q) return nil;
    for (NSDictionary* e in listDevices(direction))
        if ([[e objectForKey:@"name"] isEqualToString:q] || [[e objectForKey:@"uid"] isEqualToString:q])
            return e;
    return nil;
}
