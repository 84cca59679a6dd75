#import "ZLApp.h"

#import "ZBCocoaCompat.h"
#import "ZBEditorClasses.h"
#import "ZLAppCompat.h"

#include <AudioToolbox/AudioToolbox.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "ZLDevices.h"
#include "ZLEngine.h"
#include "zb_text.h"
#include "zl_app_text.h"
#include "zl_device_text.h"

namespace {

constexpr CGFloat kBarHeight = 58;

// A quit asked for by signal (the session ending, Ctrl-C). The handler only sets the flag and writes a byte
// to a pipe: quitting saves the settings and stops the devices, which allocates and locks, and must not run
// inside a handler that may have interrupted malloc. The pipe wakes the main run loop in whatever mode it
// waits, also in the nested loops AppKit and Foundation run while they wait for the window server or a
// daemon, where a timer of ours would not fire.
volatile sig_atomic_t gQuitSignal = 0;
int gQuitPipe[2] = {-1, -1};
bool gQuittingBySignal = false;

void onQuitSignal(int sig) {
    (void)sig;
    gQuitSignal = 1;
    const int saved = errno;
    if (gQuitPipe[1] >= 0) (void)!write(gQuitPipe[1], "q", 1);
    errno = saved;
}

// Before the application runs, so that a signal while launching waits for the run loop instead of ending
// the process unsaved, and again once launched, over any handler installed while launching.
void catchQuitSignals() {
    if (gQuitPipe[0] < 0 && pipe(gQuitPipe) == 0) {
        for (int fd : gQuitPipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    struct sigaction sa = {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

// Every mode the main run loop waits in: AppKit's, and Foundation's while it waits for a reply from
// another process (the pasteboard and notification daemons) or for a port name.
NSArray* quitModes() {
    return @[
        NSDefaultRunLoopMode, NSModalPanelRunLoopMode, NSEventTrackingRunLoopMode, NSConnectionReplyMode,
        @"NSPortServerLookupMode"
    ];
}

NSString* row(int r) {
    return [NSString stringWithUTF8String:zbTextIn(r, zbLang())];
}

NSColor* rgb(unsigned hex) {
    return [NSColor colorWithSRGBRed:((hex >> 16) & 255) / 255.0
                               green:((hex >> 8) & 255) / 255.0
                                blue:(hex & 255) / 255.0
                               alpha:1.0];
}

NSUserDefaults* defaults() {
    return [NSUserDefaults standardUserDefaults];
}

// A string default, or nil when the key holds no string.
NSString* stringDefault(NSString* key) {
    id v = [defaults() objectForKey:key];
    return [v isKindOfClass:[NSString class]] ? (NSString*)v : nil;
}

NSString* envString(const char* name) {
    const char* v = std::getenv(name);
    return v ? [NSString stringWithUTF8String:v] : nil;
}

bool sameUID(NSString* a, NSString* b) {
    return [(a ? a : @"") isEqualToString:(b ? b : @"")];
}

int intOf(NSDictionary* entry, NSString* key, int fallback) {
    id v = [entry objectForKey:key];
    return [v respondsToSelector:@selector(intValue)] ? [v intValue] : fallback;
}

void fillDevPop(NSPopUpButton* pop, NSArray* devs, NSString* savedUID, int savedSrc, bool input) {
    [pop removeAllItems];
    const int lang = zbLang();
    NSInteger chosen = -1;
    NSInteger i = 0;
    for (NSDictionary* e in devs) {
        const int src = intOf(e, @"src", -1);
        const int n = intOf(e, input ? @"in" : @"out", 0);
        NSString* name = [e objectForKey:@"name"];
        NSString* type = [e objectForKey:@"type"];
        const std::string title =
            zlDeviceTitle(name ? [name UTF8String] : "", type ? [type UTF8String] : "", n, src, lang);
        // Through the menu, so equal titles all stay.
        [[pop menu] addItemWithTitle:[NSString stringWithUTF8String:title.c_str()]
                              action:NULL
                       keyEquivalent:@""];
        if (savedUID && [savedUID isEqualToString:[e objectForKey:@"uid"]]) {
            if (chosen < 0 || src == savedSrc) chosen = i;
        }
        ++i;
    }
    if ([devs count] > 0) {
        [pop setEnabled:YES];
        [pop selectItemAtIndex:chosen >= 0 ? chosen : 0];
    } else {
        [pop addItemWithTitle:row(input ? ZBT_NO_INPUT : ZBT_NO_OUTPUT)];
        [pop setEnabled:NO];
    }
}

void fillPairPop(NSPopUpButton* pop, int channels, NSInteger sel) {
    [pop removeAllItems];
    for (const std::string& t : zlPairTitles(channels))
        [[pop menu] addItemWithTitle:[NSString stringWithUTF8String:t.c_str()] action:NULL keyEquivalent:@""];
    const NSInteger n = [pop numberOfItems];
    if (n > 0) [pop selectItemAtIndex:sel >= 0 && sel < n ? sel : 0];
    [pop setEnabled:n > 1];
}

// The index of the catalogue entry with this UID, preferring the one with this data source; -1 for none.
NSInteger indexOfUID(NSArray* devs, NSString* uid, int src) {
    NSInteger found = -1, i = 0;
    for (NSDictionary* e in devs) {
        if ([uid isEqualToString:[e objectForKey:@"uid"]]) {
            if (found < 0 || intOf(e, @"src", -1) == src) found = i;
        }
        ++i;
    }
    return found;
}

NSTextField* label(NSString* text, NSRect frame) {
    NSTextField* l = [NSTextField labelWithString:text];
    [l setFrame:frame];
    [l setFont:[NSFont systemFontOfSize:9 weight:NSFontWeightBold]];
    [l setTextColor:rgb(0x8B8F98)];
    return l;
}

} // namespace

@implementation ZLBar

- (BOOL)isFlipped {
    return YES;
}

- (void)drawRect:(NSRect)dirty {
    (void)dirty;
    const NSRect b = [self bounds];
    [rgb(0x0E0F12) setFill];
    NSRectFill(b);
    [rgb(0x2C2E35) setFill];
    NSRectFill(NSMakeRect(0, NSHeight(b) - 1, NSWidth(b), 1));
}

@end

@implementation ZLApp

- (void)dealloc {
    if (selfBox) {
        ((ZBWeakBox*)selfBox)->target = nil;
        [selfBox release];
    }
    if (langObs) {
        [[NSNotificationCenter defaultCenter] removeObserver:langObs];
        [langObs release];
    }
    [quitWatch release];
    [win release];
    [inDevPop release];
    [outDevPop release];
    [inPop release];
    [outPop release];
    [bufPop release];
    [runBtn release];
    [autoChk release];
    [status release];
    [inLbl release];
    [outLbl release];
    [bufLbl release];
    [inDevs release];
    [outDevs release];
    [activity release];
    [lastError release];
    [watched release];
    [runInUID release];
    [runOutUID release];
    [editor release];
    [super dealloc];
}

- (void)setLastError:(NSString*)e {
    [e retain];
    [lastError release];
    lastError = e;
}

- (void)recordRunIn:(NSString*)inUID out:(NSString*)outUID src:(int)src {
    [runInUID release];
    [runOutUID release];
    runInUID = [inUID copy];
    runOutUID = [outUID copy];
    runOutSrc = src;
}

- (void)applicationDidFinishLaunching:(NSNotification*)n {
    (void)n;
    catchQuitSignals();
    if (gQuitPipe[0] >= 0 && !quitWatch)
        quitWatch = [ZLWatchReadable(gQuitPipe[0], quitModes(), self, @selector(quitBySignal)) retain];
    gE.au = createPlugin();
    if (!gE.au) {
        NSAlert* a = [[NSAlert new] autorelease];
        [a setMessageText:row(ZBT_LOAD_FAILED)];
        [a runModal];
        [NSApp terminate:nil];
        return;
    }
    watched = [NSMutableSet new];
    ZBWeakBox* box = [ZBWeakBox new];
    box->target = self;
    selfBox = box;
    runOutSrc = -1;

    Class factoryClass = NSClassFromString(@"VMZBRilloViewFactory_v1");
    id factory = [factoryClass new];
    editor = [[factory uiViewForAudioUnit:gE.au withSize:NSZeroSize] retain];
    [factory release];
    const CGFloat W = editor ? NSWidth([editor frame]) : 0, H = editor ? NSHeight([editor frame]) : 0;

    win = [[NSWindow alloc] initWithContentRect:NSMakeRect(0, 0, W, H + kBarHeight)
                                      styleMask:NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                                                NSWindowStyleMaskMiniaturizable
                                        backing:NSBackingStoreBuffered
                                          defer:NO];
    [win setReleasedWhenClosed:NO];
    [win setTitle:@"ZBVELMORA Live"];
    [win setAppearance:[NSAppearance appearanceNamed:NSAppearanceNameDarkAqua]];
    [win setBackgroundColor:rgb(0x0E0F12)];
    [win setDelegate:self];
    NSView* content = [[[NSView alloc] initWithFrame:NSMakeRect(0, 0, W, H + kBarHeight)] autorelease];
    [win setContentView:content];
    if (editor) {
        [editor setFrame:NSMakeRect(0, 0, W, H)];
        [content addSubview:editor];
    }
    ZLBar* bar = [[[ZLBar alloc] initWithFrame:NSMakeRect(0, H, W, kBarHeight)] autorelease];
    [content addSubview:bar];

    inLbl = [label(row(ZBT_INPUT_SOURCE), NSMakeRect(18, 6, 220, 12)) retain];
    inDevPop = [[NSPopUpButton alloc] initWithFrame:NSMakeRect(15, 22, 220, 26) pullsDown:NO];
    inPop = [[NSPopUpButton alloc] initWithFrame:NSMakeRect(237, 22, 100, 26) pullsDown:NO];
    outLbl = [label(row(ZBT_OUTPUT_PLAYBACK), NSMakeRect(352, 6, 240, 12)) retain];
    outDevPop = [[NSPopUpButton alloc] initWithFrame:NSMakeRect(349, 22, 240, 26) pullsDown:NO];
    outPop = [[NSPopUpButton alloc] initWithFrame:NSMakeRect(591, 22, 100, 26) pullsDown:NO];
    bufLbl = [label(row(ZBT_BUFFER_LABEL), NSMakeRect(706, 6, 80, 12)) retain];
    bufPop = [[NSPopUpButton alloc] initWithFrame:NSMakeRect(703, 22, 70, 26) pullsDown:NO];
    for (NSPopUpButton* p : {inDevPop, outDevPop})
        [p setAction:@selector(deviceChanged:)];
    for (NSPopUpButton* p : {inPop, outPop, bufPop})
        [p setAction:@selector(settingChanged:)];
    for (NSPopUpButton* p : {inDevPop, inPop, outDevPop, outPop, bufPop})
        [p setTarget:self];
    for (int frames : {16, 32, 64, 128, 256, 512}) {
        [bufPop addItemWithTitle:[NSString stringWithFormat:@"%d", frames]];
        [[bufPop lastItem] setTag:frames];
    }
    runBtn = [[NSButton buttonWithTitle:row(ZBT_START) target:self action:@selector(toggleRun:)] retain];
    [runBtn setFrame:NSMakeRect(786, 21, 84, 28)];
    [runBtn setBezelStyle:NSBezelStyleRounded];
    autoChk = [[NSButton checkboxWithTitle:row(ZBT_START_WHEN_OPENED)
                                    target:self
                                    action:@selector(autoChanged:)] retain];
    [autoChk setFrame:NSMakeRect(878, 25, 150, 20)];
    ZLSetCheckboxTitle(autoChk, row(ZBT_START_WHEN_OPENED));
    status = [[NSTextField labelWithString:@""] retain];
    [status setFrame:NSMakeRect(1034, 4, W - 18 - 1034, 50)];
    [status setAlignment:NSTextAlignmentRight];
    [status setMaximumNumberOfLines:3];
    [[status cell] setWraps:YES];
    [status setFont:[NSFont monospacedDigitSystemFontOfSize:10.5 weight:NSFontWeightMedium]];
    for (NSView* v : {(NSView*)inLbl, (NSView*)inDevPop, (NSView*)inPop, (NSView*)outLbl, (NSView*)outDevPop,
                      (NSView*)outPop, (NSView*)bufLbl, (NSView*)bufPop, (NSView*)runBtn, (NSView*)autoChk,
                      (NSView*)status})
        [bar addSubview:v];

    NSUserDefaults* d = defaults();
    [d registerDefaults:@{
        @"autostart" : [NSNumber numberWithBool:YES],
        @"buffer" : [NSNumber numberWithInt:64],
        @"inPair" : [NSNumber numberWithInt:0],
        @"outPair" : [NSNumber numberWithInt:0],
        @"outSrc" : [NSNumber numberWithInt:-1]
    }];
    NSString* legacy = stringDefault(@"deviceUID");
    if (!stringDefault(@"inUID") && legacy) {
        [d setObject:legacy forKey:@"inUID"];
        [d setObject:legacy forKey:@"outUID"];
        ZLDefaultsWritten(d);
    }
    [bufPop selectItemWithTag:[d integerForKey:@"buffer"]];
    [autoChk setState:[d boolForKey:@"autostart"] ? NSControlStateValueOn : NSControlStateValueOff];

    [self reloadDevices];
    [win center];

    if (const char* shot = std::getenv("ZBVM_SNAPSHOT")) {
        [self snapshotTo:shot];
        return;
    }

    [win makeKeyAndOrderFront:nil];
    [NSApp activateIgnoringOtherApps:YES];

    // The listeners live as long as the process: each keeps its own reference to the box.
    [box retain];
    const AudioObjectPropertyAddress devicesAddr = {
        kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
    AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, &devicesAddr, dispatch_get_main_queue(),
                                        ^(UInt32 count, const AudioObjectPropertyAddress* addrs) {
                                          (void)count;
                                          (void)addrs;
                                          ZLApp* app = box->target;
                                          if (app) [app devicesChanged];
                                        });
    langObs = [[[NSNotificationCenter defaultCenter] addObserverForName:kZBLangChanged
                                                                 object:nil
                                                                  queue:nil
                                                             usingBlock:^(NSNotification* note) {
                                                               (void)note;
                                                               [box retain];
                                                               dispatch_async(dispatch_get_main_queue(), ^{
                                                                 ZLApp* app = box->target;
                                                                 if (app) [app languageChanged];
                                                                 [box release];
                                                               });
                                                             }] retain];
    timer = [NSTimer scheduledTimerWithTimeInterval:0.5
                                             target:self
                                           selector:@selector(tick:)
                                           userInfo:nil
                                            repeats:YES];

    if ([d boolForKey:@"autostart"] && [d boolForKey:@"wasRunning"]) [self autostart];
    [self updateStatus];
}

// Starts only on the devices the user chose (the overrides, else the saved ones); with them missing it
// waits for them, so that processing never starts at full level on some other device.
- (void)autostart {
    NSString* wantIn = envString("ZBVM_IN") ?: stringDefault(@"inUID");
    NSString* wantOut = envString("ZBVM_OUT") ?: stringDefault(@"outUID");
    NSDictionary* in = [self inDevice];
    NSDictionary* out = [self outDevice];
    if (in && out && wantIn && wantOut && sameUID([in objectForKey:@"uid"], wantIn) &&
        sameUID([out objectForKey:@"uid"], wantOut)) {
        [self start];
        return;
    }
    const int src =
        sameUID(wantOut, stringDefault(@"outUID")) ? int([defaults() integerForKey:@"outSrc"]) : -1;
    [self recordRunIn:wantIn out:wantOut src:src];
    runInPair = int([defaults() integerForKey:@"inPair"]);
    runOutPair = int([defaults() integerForKey:@"outPair"]);
    wantRun = YES;
    [self setLastError:row(ZBT_DEVICE_LOST_WAITING)];
}

- (void)snapshotTo:(const char*)path {
    NSUserDefaults* d = defaults();
    const BOOL was = [d boolForKey:@"wasRunning"];
    if (std::getenv("ZBVM_SNAPSHOT_RUN")) {
        [self start];
        [[NSRunLoop currentRunLoop] runUntilDate:[NSDate dateWithTimeIntervalSinceNow:2.0]];
    }
    [d setBool:was forKey:@"wasRunning"];
    ZLDefaultsWritten(d);
    [self updateStatus];
    NSView* v = [win contentView];
    [v display];
    NSBitmapImageRep* rep = [v bitmapImageRepForCachingDisplayInRect:[v bounds]];
    [v cacheDisplayInRect:[v bounds] toBitmapImageRep:rep];
    NSData* png = [rep representationUsingType:NSBitmapImageFileTypePNG properties:@{}];
    const BOOL written = png && [png writeToFile:[NSString stringWithUTF8String:path] atomically:YES];
    engineStop();
    if (!written) {
        std::fprintf(stderr, "Schnappschuss nicht geschrieben: %s\n", path);
        std::exit(1);
    }
    std::exit(0);
}

- (void)languageChanged {
    [inLbl setStringValue:row(ZBT_INPUT_SOURCE)];
    [outLbl setStringValue:row(ZBT_OUTPUT_PLAYBACK)];
    [bufLbl setStringValue:row(ZBT_BUFFER_LABEL)];
    ZLSetCheckboxTitle(autoChk, row(ZBT_START_WHEN_OPENED));
    [self setLastError:nil];
    const NSInteger inSel = [inPop indexOfSelectedItem], outSel = [outPop indexOfSelectedItem];
    [self reloadDevices];
    if (inSel >= 0 && inSel < [inPop numberOfItems]) [inPop selectItemAtIndex:inSel];
    if (outSel >= 0 && outSel < [outPop numberOfItems]) [outPop selectItemAtIndex:outSel];
    buildMainMenu();
    [self updateStatus];
}

- (void)reloadDevices {
    [inDevs release];
    [outDevs release];
    inDevs = [listDevices(kZLDirIn) retain];
    outDevs = [listDevices(kZLDirOut) retain];
    NSString* in = envString("ZBVM_IN") ?: stringDefault(@"inUID");
    NSString* out = envString("ZBVM_OUT") ?: stringDefault(@"outUID");
    fillDevPop(inDevPop, inDevs, in, -1, true);
    fillDevPop(outDevPop, outDevs, out, int([defaults() integerForKey:@"outSrc"]), false);
    [self fillPairs];
}

- (NSDictionary*)inDevice {
    const NSInteger i = [inDevPop indexOfSelectedItem];
    return i >= 0 && NSUInteger(i) < [inDevs count] ? [inDevs objectAtIndex:i] : nil;
}

- (NSDictionary*)outDevice {
    const NSInteger i = [outDevPop indexOfSelectedItem];
    return i >= 0 && NSUInteger(i) < [outDevs count] ? [outDevs objectAtIndex:i] : nil;
}

- (void)fillPairs {
    NSDictionary* in = [self inDevice];
    NSDictionary* out = [self outDevice];
    NSUserDefaults* d = defaults();
    fillPairPop(inPop, in ? intOf(in, @"in", 0) : 0,
                in && sameUID([in objectForKey:@"uid"], stringDefault(@"inUID")) ? [d integerForKey:@"inPair"]
                                                                                 : 0);
    fillPairPop(outPop, out ? intOf(out, @"out", 0) : 0,
                out && sameUID([out objectForKey:@"uid"], stringDefault(@"outUID"))
                    ? [d integerForKey:@"outPair"]
                    : 0);
}

- (void)saveSettings {
    NSUserDefaults* d = defaults();
    if (NSDictionary* in = [self inDevice]) [d setObject:[in objectForKey:@"uid"] forKey:@"inUID"];
    if (NSDictionary* out = [self outDevice]) {
        [d setObject:[out objectForKey:@"uid"] forKey:@"outUID"];
        [d setInteger:intOf(out, @"src", -1) forKey:@"outSrc"];
    }
    [d setInteger:std::max<NSInteger>(0, [inPop indexOfSelectedItem]) forKey:@"inPair"];
    [d setInteger:std::max<NSInteger>(0, [outPop indexOfSelectedItem]) forKey:@"outPair"];
    [d setInteger:[bufPop selectedTag] forKey:@"buffer"];
    ZLDefaultsWritten(d);
}

- (void)watchRate:(AudioObjectID)device {
    NSNumber* key = [NSNumber numberWithUnsignedInt:device];
    if ([watched containsObject:key]) return;
    [watched addObject:key];
    ZBWeakBox* box = [selfBox retain];
    const AudioObjectPropertyAddress a = {kAudioDevicePropertyNominalSampleRate,
                                          kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
    AudioObjectAddPropertyListenerBlock(device, &a, dispatch_get_main_queue(),
                                        ^(UInt32 count, const AudioObjectPropertyAddress* addrs) {
                                          (void)count;
                                          (void)addrs;
                                          ZLApp* app = box->target;
                                          if (app && (device == gE.inDev || device == gE.outDev))
                                              [app restartIfRunning];
                                        });
}

- (void)start {
    NSDictionary* in = [self inDevice];
    NSDictionary* out = [self outDevice];
    if (in && out) {
        [self setLastError:engineStart(AudioObjectID(intOf(in, @"id", 0)),
                                       AudioObjectID(intOf(out, @"id", 0)), intOf(out, @"src", -1),
                                       int(std::max<NSInteger>(0, [inPop indexOfSelectedItem])),
                                       int(std::max<NSInteger>(0, [outPop indexOfSelectedItem])),
                                       int([bufPop selectedTag]))];
        wantRun = lastError == nil;
        if (gE.running) {
            [self recordRunIn:[in objectForKey:@"uid"]
                          out:[out objectForKey:@"uid"]
                          src:intOf(out, @"src", -1)];
            runInPair = int(std::max<NSInteger>(0, [inPop indexOfSelectedItem]));
            runOutPair = int(std::max<NSInteger>(0, [outPop indexOfSelectedItem]));
            [self watchRate:gE.inDev];
            [self watchRate:gE.outDev];
            if (!activity)
                activity = [ZLBeginActivity(NSActivityUserInitiated | NSActivityLatencyCritical,
                                            @"ZBVELMORA Live verarbeitet Audio") retain];
        }
        [defaults() setBool:gE.running forKey:@"wasRunning"];
        ZLDefaultsWritten(defaults());
    } else {
        [self setLastError:row(ZBT_NO_DEVICE_SELECTED)];
    }
    [self updateStatus];
}

- (void)stop {
    engineStop();
    wantRun = NO;
    [self recordRunIn:nil out:nil src:-1];
    if (activity) {
        [[NSProcessInfo processInfo] endActivity:activity];
        [activity release];
        activity = nil;
    }
    [defaults() setBool:NO forKey:@"wasRunning"];
    ZLDefaultsWritten(defaults());
    [self updateStatus];
}

- (void)restartIfRunning {
    if (gE.running || wantRun) {
        engineStop();
        [self start];
    }
}

- (void)devicesChanged {
    // Only the loss of a device processing runs on stops it, whichever way it was chosen.
    if (gE.running &&
        (!devAlive(gE.inDev, runInUID, kZLDirIn) || !devAlive(gE.outDev, runOutUID, kZLDirOut))) {
        engineStop();
        [self setLastError:row(ZBT_DEVICE_LOST_WAITING)];
    }
    [self reloadDevices];
    if ((gE.running || wantRun) && runInUID && runOutUID) {
        const NSInteger i = indexOfUID(inDevs, runInUID, -1);
        const NSInteger o = indexOfUID(outDevs, runOutUID, runOutSrc);
        if (i >= 0 && o >= 0) {
            // The bar keeps showing the devices processing runs on, and a returning pair starts again.
            [inDevPop selectItemAtIndex:i];
            [outDevPop selectItemAtIndex:o];
            fillPairPop(inPop, intOf([inDevs objectAtIndex:i], @"in", 0), runInPair);
            fillPairPop(outPop, intOf([outDevs objectAtIndex:o], @"out", 0), runOutPair);
            if (!gE.running) [self start];
        }
    }
    [self updateStatus];
}

- (void)deviceChanged:(id)sender {
    (void)sender;
    [self fillPairs];
    [self saveSettings];
    [self restartIfRunning];
}

- (void)settingChanged:(id)sender {
    (void)sender;
    [self saveSettings];
    [self restartIfRunning];
}

- (void)toggleRun:(id)sender {
    (void)sender;
    if (gE.running) {
        [self stop];
    } else {
        [self saveSettings];
        [self start];
    }
}

- (void)autoChanged:(id)sender {
    (void)sender;
    [defaults() setBool:[autoChk state] == NSControlStateValueOn forKey:@"autostart"];
    ZLDefaultsWritten(defaults());
}

- (void)quitBySignal {
    if (!gQuitSignal) return;
    gQuitSignal = 0;
    // Out of a modal session first, so terminate is not refused.
    if ([NSApp modalWindow]) [NSApp abortModal];
    gQuittingBySignal = true;
    [NSApp terminate:nil];
    gQuittingBySignal = false; // still here: the quit did not happen
}

- (void)tick:(NSTimer*)t {
    (void)t;
    [self updateStatus];
}

- (void)updateStatus {
    const int lang = zbLang();
    [runBtn setTitle:row(gE.running ? ZBT_STOP : ZBT_START)];
    ZLStatus s;
    if (gE.running) {
        ZLStatusFigures f;
        f.twoDevices = gE.twoDevices;
        f.inRate = gE.auRate;
        f.outRate = gE.outRate;
        f.inBuf = gE.inBuf;
        f.peak = gE.peakLoad.exchange(0.0);
        f.renderErrors = gE.renderErrors.load();
        f.dropouts = engineDropouts();
        double ringMs = 0;
        f.totalMs = totalLatencyMs(nullptr, &ringMs);
        if (gE.twoDevices) {
            f.shareMs = ringMs;
        } else {
            Float64 unit = 0;
            UInt32 size = sizeof unit;
            if (AudioUnitGetProperty(gE.au, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &unit,
                                     &size) != noErr)
                unit = 0;
            f.shareMs = unit * 1000.0;
        }
        s = zlRunningStatus(f, lang);
    } else {
        s = zlStoppedStatus(lastError ? [lastError UTF8String] : "", lang);
    }
    statusColour = s.colour;
    [status setStringValue:[NSString stringWithUTF8String:s.text.c_str()]];
    [status setTextColor:rgb(s.colour)];
}

- (BOOL)applicationShouldTerminateAfterLastWindowClosed:(NSApplication*)app {
    (void)app;
    return YES;
}

- (void)applicationWillTerminate:(NSNotification*)n {
    (void)n;
    const bool was = gE.running;
    engineStop();
    [defaults() setBool:was forKey:@"wasRunning"];
    ZLDefaultsWritten(defaults());
    if (gE.au) {
        AudioUnitUninitialize(gE.au);
        AudioComponentInstanceDispose(gE.au);
        gE.au = nullptr;
        gE.auRate = 0;
    }
    // What AppKit does after this (the workspace's list of running applications, the notification daemon,
    // the defaults lock, all shared with every other application) can stall for seconds on a busy machine.
    // Everything is saved by now, and whoever sent the signal does not wait long.
    if (gQuittingBySignal)
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            _exit(0);
        }).detach();
}

@end

void buildMainMenu(void) {
    NSMenu* main = [[NSMenu new] autorelease];
    NSMenuItem* appItem = [[NSMenuItem new] autorelease];
    NSMenu* appMenu = [[NSMenu new] autorelease];
    [appMenu addItemWithTitle:row(ZBT_QUIT) action:@selector(terminate:) keyEquivalent:@"q"];
    [appItem setSubmenu:appMenu];
    [main addItem:appItem];
    NSMenuItem* editItem = [[NSMenuItem new] autorelease];
    // macOS names a menu-bar item by its submenu; GNUstep gives the submenu the item's title.
    [editItem setTitle:row(ZBT_MENU_EDIT)];
    NSMenu* edit = [[[NSMenu alloc] initWithTitle:row(ZBT_MENU_EDIT)] autorelease];
    [edit addItemWithTitle:row(ZBT_CUT) action:@selector(cut:) keyEquivalent:@"x"];
    [edit addItemWithTitle:row(ZBT_COPY) action:@selector(copy:) keyEquivalent:@"c"];
    [edit addItemWithTitle:row(ZBT_PASTE) action:@selector(paste:) keyEquivalent:@"v"];
    [edit addItemWithTitle:row(ZBT_SELECT_ALL) action:@selector(selectAll:) keyEquivalent:@"a"];
    [editItem setSubmenu:edit];
    [main addItem:editItem];
    [NSApp setMainMenu:main];
}

int zlRunApplication(void) {
    catchQuitSignals();
    NSApplication* app = [NSApplication sharedApplication];
    catchQuitSignals(); // again: AppKit installs handlers of its own while it starts
    [app setActivationPolicy:0];
    ZLApp* delegate = [ZLApp new];
    [app setDelegate:delegate];
    buildMainMenu();
    [app run];
    [delegate release];
    return 0;
}
