// Shared by the editor's GUI tests: the application under Xvfb, a handler for exceptions that would
// otherwise hang GNUstep, event synthesis, run-loop waits and screenshots.
#pragma once
#import <AppKit/AppKit.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zbgui {

inline void uncaught(NSException* e) {
    std::fprintf(stderr, "uncaught exception: %s: %s\n", [[e name] UTF8String], [[e reason] UTF8String]);
    std::_Exit(3);
}

// Call first in main: makes the application without showing a panel for uncaught exceptions.
inline void startApp() {
    NSSetUncaughtExceptionHandler(&uncaught);
    [NSApplication sharedApplication];
}

inline void runFor(double seconds) {
    [[NSRunLoop currentRunLoop] runUntilDate:[NSDate dateWithTimeIntervalSinceNow:seconds]];
}

// A borderless window whose content is view, at (0, 0) of the content area.
inline NSWindow* windowWith(NSView* view) {
    NSRect f = [view frame];
    NSWindow* w = [[NSWindow alloc] initWithContentRect:NSMakeRect(0, 0, f.size.width, f.size.height)
                                              styleMask:NSBorderlessWindowMask
                                                backing:NSBackingStoreBuffered
                                                  defer:NO];
    [w setReleasedWhenClosed:NO];
    [[w contentView] addSubview:view];
    return w;
}

// A mouse event at (x, y) in editor coordinates (y downwards) of an editor that fills the window.
inline NSEvent* mouse(NSWindow* w, NSEventType type, double x, double y, int clicks = 1,
                      NSUInteger flags = 0) {
    const double h = NSHeight([[w contentView] bounds]);
    return [NSEvent mouseEventWithType:type
                              location:NSMakePoint(x, h - y)
                         modifierFlags:flags
                             timestamp:0
                          windowNumber:[w windowNumber]
                               context:nil
                           eventNumber:0
                            clickCount:clicks
                              pressure:1];
}

// GNUstep copies a view in a window from the window's buffer: the window draws what changed first.
inline NSBitmapImageRep* snapshot(NSView* v) {
    if ([v window]) [[v window] displayIfNeeded];
    NSBitmapImageRep* rep = [v bitmapImageRepForCachingDisplayInRect:[v bounds]];
    [v cacheDisplayInRect:[v bounds] toBitmapImageRep:rep];
    return rep;
}

inline void writePng(NSBitmapImageRep* rep, const std::string& path) {
    NSData* png = [rep representationUsingType:NSPNGFileType properties:[NSDictionary dictionary]];
    [png writeToFile:[NSString stringWithUTF8String:path.c_str()] atomically:YES];
}

// The pixel at (x, y), y downwards, as 0xRRGGBB.
inline unsigned pixel(NSBitmapImageRep* rep, int x, int y) {
    NSUInteger p[4] = {0, 0, 0, 0};
    [rep getPixel:p atX:x y:y];
    return unsigned((p[0] << 16) | (p[1] << 8) | p[2]);
}

inline int channelDist(unsigned a, unsigned b) {
    int d = 0;
    for (int s = 0; s < 24; s += 8)
        d = std::max(d, std::abs(int((a >> s) & 255) - int((b >> s) & 255)));
    return d;
}

} // namespace zbgui
