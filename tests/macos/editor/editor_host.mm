// A small Audio Unit host for looking at the editor: finds the component in the user's Components
// folder, renders a music-like signal through it on a thread of its own, asks the unit for its Cocoa
// view as hosts do (the bundle and the factory class name), and shows the editor in a window, or
// writes a PNG of it (--shot FILE). --lang xx picks the language, --off ID switches a parameter
// (a stage) off first, --seconds N closes the window after N seconds.
#import <AppKit/AppKit.h>
#import <AudioUnit/AUCocoaUIView.h>

#include <AudioToolbox/AudioToolbox.h>
#include <AudioUnit/AudioUnit.h>
#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "music_signal.h"

namespace {

constexpr double kRate = 48000;
constexpr UInt32 kBlock = 512;
std::vector<float> gSig[2];
long gPos = 0;

OSStatus input(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
               AudioBufferList* io) {
    for (UInt32 c = 0; c < io->mNumberBuffers && c < 2; ++c) {
        float* d = static_cast<float*>(io->mBuffers[c].mData);
        for (UInt32 k = 0; k < frames; ++k)
            d[k] = gSig[c][size_t((gPos + long(k)) % long(gSig[c].size()))];
    }
    gPos += frames;
    return noErr;
}

void renderBlock(AudioUnit u, double& sampleTime) {
    static std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    std::vector<uint8_t> mem(sizeof(AudioBufferList) + sizeof(AudioBuffer));
    auto* list = reinterpret_cast<AudioBufferList*>(mem.data());
    list->mNumberBuffers = 2;
    for (int c = 0; c < 2; ++c) {
        list->mBuffers[c].mNumberChannels = 1;
        list->mBuffers[c].mDataByteSize = kBlock * 4;
        list->mBuffers[c].mData = out[c].data();
    }
    AudioTimeStamp ts{};
    ts.mSampleTime = sampleTime;
    ts.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    AudioUnitRender(u, &flags, &ts, 0, kBlock, list);
    sampleTime += kBlock;
}

void uncaught(NSException* e) {
    std::fprintf(stderr, "uncaught exception: %s: %s\n", [[e name] UTF8String], [[e reason] UTF8String]);
    std::_Exit(3);
}

} // namespace

int main(int argc, char** argv) {
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    NSSetUncaughtExceptionHandler(&uncaught);
    std::string shot, lang;
    int off = -1;
    double seconds = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--shot"))
            shot = argv[++i];
        else if (!std::strcmp(argv[i], "--lang"))
            lang = argv[++i];
        else if (!std::strcmp(argv[i], "--off"))
            off = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[++i]);
    }
    if (!lang.empty()) setenv("ZBVM_LANG", lang.c_str(), 1);
    [NSApplication sharedApplication];

    AudioComponentDescription d = {0x61756678, 0x5A62526C, 0x564D6B71, 0, 0};
    AudioComponent comp = AudioComponentFindNext(nullptr, &d);
    AudioUnit unit = nullptr;
    if (!comp || AudioComponentInstanceNew(comp, &unit) != noErr) {
        std::fprintf(stderr, "ZBVELMORA.component not found in ~/Library/Audio/Plug-Ins/Components\n");
        return 2;
    }
    AudioStreamBasicDescription f{};
    f.mSampleRate = kRate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsNonInterleaved | kAudioFormatFlagIsPacked;
    f.mBytesPerPacket = f.mBytesPerFrame = 4;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = 2;
    f.mBitsPerChannel = 32;
    AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &f, sizeof f);
    AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f);
    AURenderCallbackStruct cb{&input, nullptr};
    AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb,
                         sizeof cb);
    AudioUnitInitialize(unit);
    if (off >= 0) AudioUnitSetParameter(unit, AudioUnitParameterID(off), kAudioUnitScope_Global, 0, 0, 0);
    musicSignal(kRate, int(kRate * 8), gSig[0], gSig[1]);
    double sampleTime = 0;
    // Two seconds ahead, so that the meters and the display have something to show at once.
    for (int i = 0; i < int(2 * kRate / kBlock); ++i)
        renderBlock(unit, sampleTime);

    // The view, as a host finds it.
    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof info;
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size) !=
        noErr) {
        std::fprintf(stderr, "the unit has no Cocoa view\n");
        return 2;
    }
    char cls[128] = {0};
    CFStringGetCString(info.mCocoaAUViewClass[0], cls, sizeof cls, kCFStringEncodingUTF8);
    CFRelease(info.mCocoaAUViewClass[0]);
    CFRelease(info.mCocoaAUViewBundleLocation);
    Class factoryClass = NSClassFromString([NSString stringWithUTF8String:cls]);
    id<AUCocoaUIBase> factory = [[factoryClass alloc] init];
    NSView* view = [factory uiViewForAudioUnit:unit withSize:NSMakeSize(800, 600)];
    if (!view) {
        std::fprintf(stderr, "the factory %s made no view\n", cls);
        return 2;
    }
    NSRect fr = [view frame];
    NSWindow* win = [[NSWindow alloc] initWithContentRect:NSMakeRect(40, 40, fr.size.width, fr.size.height)
                                                styleMask:NSTitledWindowMask | NSClosableWindowMask
                                                  backing:NSBackingStoreBuffered
                                                    defer:NO];
    [win setReleasedWhenClosed:NO];
    [win setTitle:@"ZBVELMORA"];
    [[win contentView] addSubview:view];
    [win makeKeyAndOrderFront:nil];

    // Audio keeps running in real time while the editor is open.
    std::atomic<bool> run{true};
    std::thread audio([&] {
        double st = sampleTime;
        auto next = std::chrono::steady_clock::now();
        while (run.load()) {
            renderBlock(unit, st);
            next += std::chrono::microseconds(long(1e6 * kBlock / kRate));
            std::this_thread::sleep_until(next);
        }
    });

    int rc = 0;
    if (!shot.empty()) {
        // At least 0.6 s and twelve passes of the run loop, so that the editor has ticked a few
        // times even on a loaded machine.
        NSDate* until = [NSDate dateWithTimeIntervalSinceNow:0.6];
        for (int pass = 0; pass < 12 || [until timeIntervalSinceNow] > 0; ++pass)
            [[NSRunLoop currentRunLoop] runMode:NSDefaultRunLoopMode
                                     beforeDate:[NSDate dateWithTimeIntervalSinceNow:0.04]];
        [win displayIfNeeded];
        NSBitmapImageRep* rep = [view bitmapImageRepForCachingDisplayInRect:[view bounds]];
        [view cacheDisplayInRect:[view bounds] toBitmapImageRep:rep];
        NSData* png = [rep representationUsingType:NSPNGFileType properties:[NSDictionary dictionary]];
        rc = [png writeToFile:[NSString stringWithUTF8String:shot.c_str()] atomically:YES] ? 0 : 1;
        std::printf("%s %.0fx%.0f %s\n", cls, fr.size.width, fr.size.height, shot.c_str());
    } else {
        NSDate* end = seconds > 0 ? [NSDate dateWithTimeIntervalSinceNow:seconds] : [NSDate distantFuture];
        while ([win isVisible] && [end timeIntervalSinceNow] > 0)
            [[NSRunLoop currentRunLoop] runMode:NSDefaultRunLoopMode
                                     beforeDate:[NSDate dateWithTimeIntervalSinceNow:0.05]];
    }
    [win close];
    [view removeFromSuperview];
    run = false;
    audio.join();
    [win release];
    [(id)factory release];
    [pool release];
    AudioUnitUninitialize(unit);
    AudioComponentInstanceDispose(unit);
    return rc;
}
