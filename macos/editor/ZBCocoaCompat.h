// What AppKit on macOS has and GNUstep lacks, filled in for the GNUstep build only. On macOS this
// header adds nothing.
#pragma once
#import <AppKit/AppKit.h>

// Adds a timer in the common modes, so that it also fires while menus track and windows resize.
static inline void ZBAddTimerInCommonModes(NSTimer* t) {
#ifdef GNUSTEP
    // GNUstep runs no common-modes set: each mode is named.
    NSRunLoop* rl = [NSRunLoop currentRunLoop];
    [rl addTimer:t forMode:NSDefaultRunLoopMode];
    [rl addTimer:t forMode:NSEventTrackingRunLoopMode];
    [rl addTimer:t forMode:NSModalPanelRunLoopMode];
#else
    [[NSRunLoop currentRunLoop] addTimer:t forMode:NSRunLoopCommonModes];
#endif
}

// Runs an alert modally with an optional accessory view that starts as the first responder; the
// result is that of the button pressed (1000 for the first).
NSInteger ZBRunAlert(NSAlert* alert, NSView* accessory);

#ifdef GNUSTEP

#ifndef NSEventModifierFlagShift
#define NSEventModifierFlagShift NSShiftKeyMask

#endif

// GNUstep has one system font and a bold one; its digits are of equal width already.
@interface NSFont (ZBCocoaCompat)
+ (NSFont*)systemFontOfSize:(CGFloat)size weight:(CGFloat)weight;
+ (NSFont*)monospacedDigitSystemFontOfSize:(CGFloat)size weight:(CGFloat)weight;
@end

// Views are drawn by AppKit directly; layer backing is a request GNUstep ignores.
@interface NSView (ZBCocoaCompat)
- (void)setWantsLayer:(BOOL)flag;
- (void)setLayerContentsRedrawPolicy:(NSInteger)policy;
@end

// GNUstep's scroll events carry only line deltas.
@interface NSEvent (ZBCocoaCompat)
- (BOOL)hasPreciseScrollingDeltas;
- (CGFloat)scrollingDeltaY;
@end

// Apple's name of the menu's pop-up call.
@interface NSMenu (ZBCocoaCompat)
- (BOOL)popUpMenuPositioningItem:(NSMenuItem*)item atLocation:(NSPoint)location inView:(NSView*)view;
@end

#endif
