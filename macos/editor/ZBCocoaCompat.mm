#import "ZBCocoaCompat.h"

#ifndef GNUSTEP

NSInteger ZBRunAlert(NSAlert* alert, NSView* accessory) {
    if (accessory) {
        [alert setAccessoryView:accessory];
        [[alert window] setInitialFirstResponder:accessory];
    }
    return [alert runModal];
}

#else

#import "ZBEditorClasses.h"

// GNUstep's alert has no accessory view and answers 1, 0 or -1: the same panel is built here, with
// each button ending the modal session with its own tag.
#define ZBAlertEnder ZB_CLASS(AlertEnder)
@interface ZBAlertEnder : NSObject
@end
@implementation ZBAlertEnder
- (void)press:(id)sender {
    [NSApp stopModalWithCode:[sender tag]];
}
@end

NSInteger ZBRunAlert(NSAlert* alert, NSView* accessory) {
    const CGFloat W = 420, pad = 16;
    NSTextField* message = [[NSTextField alloc] initWithFrame:NSMakeRect(pad, 0, W - 2 * pad, 20)];
    NSTextField* info = [[NSTextField alloc] initWithFrame:NSMakeRect(pad, 0, W - 2 * pad, 36)];
    NSTextField* texts[2] = {message, info};
    for (NSTextField* t : texts) {
        [t setEditable:NO];
        [t setSelectable:NO];
        [t setBezeled:NO];
        [t setDrawsBackground:NO];
    }
    [message setFont:[NSFont boldSystemFontOfSize:13]];
    [message setStringValue:[alert messageText] ? [alert messageText] : @""];
    [info setStringValue:[alert informativeText] ? [alert informativeText] : @""];
    const CGFloat accH = accessory ? NSHeight([accessory frame]) + 10 : 0;
    const CGFloat H = pad + 24 + 40 + accH + 44;
    NSPanel* panel = [[NSPanel alloc] initWithContentRect:NSMakeRect(200, 200, W, H)
                                                styleMask:NSTitledWindowMask
                                                  backing:NSBackingStoreBuffered
                                                    defer:NO];
    [panel setReleasedWhenClosed:NO];
    NSView* content = [panel contentView];
    [message setFrameOrigin:NSMakePoint(pad, H - pad - 20)];
    [info setFrameOrigin:NSMakePoint(pad, H - pad - 24 - 38)];
    [content addSubview:message];
    [content addSubview:info];
    if (accessory) {
        [accessory setFrameOrigin:NSMakePoint(pad, 44 + 6)];
        [content addSubview:accessory];
    }
    ZBAlertEnder* ender = [ZBAlertEnder new];
    CGFloat x = W - pad;
    NSInteger tag = NSAlertFirstButtonReturn;
    for (NSButton* b in [alert buttons]) {
        NSButton* nb = [[NSButton alloc] initWithFrame:NSMakeRect(0, 10, 96, 26)];
        [nb setTitle:[b title]];
        [nb setTag:tag++];
        [nb setTarget:ender];
        [nb setAction:@selector(press:)];
        if ([nb tag] == NSAlertFirstButtonReturn) [nb setKeyEquivalent:@"\r"];
        x -= 96;
        [nb setFrameOrigin:NSMakePoint(x, 10)];
        x -= 8;
        [content addSubview:nb];
        [nb release];
    }
    if (accessory) [panel setInitialFirstResponder:accessory];
    const NSInteger r = [NSApp runModalForWindow:panel];
    [panel orderOut:nil];
    [panel close];
    [panel release];
    [ender release];
    [message release];
    [info release];
    return r;
}

@implementation NSFont (ZBCocoaCompat)
+ (NSFont*)systemFontOfSize:(CGFloat)size weight:(CGFloat)weight {
    return weight >= NSFontWeightSemibold ? [NSFont boldSystemFontOfSize:size]
                                          : [NSFont systemFontOfSize:size];
}
+ (NSFont*)monospacedDigitSystemFontOfSize:(CGFloat)size weight:(CGFloat)weight {
    return [self systemFontOfSize:size weight:weight];
}
@end

@implementation NSView (ZBCocoaCompat)
- (void)setWantsLayer:(BOOL)flag {
    (void)flag;
}
- (void)setLayerContentsRedrawPolicy:(NSInteger)policy {
    (void)policy;
}
@end

@implementation NSEvent (ZBCocoaCompat)
- (BOOL)hasPreciseScrollingDeltas {
    return NO;
}
- (CGFloat)scrollingDeltaY {
    return [self deltaY];
}
@end

@implementation NSMenu (ZBCocoaCompat)
- (BOOL)popUpMenuPositioningItem:(NSMenuItem*)item atLocation:(NSPoint)location inView:(NSView*)view {
    [self popUpMenuPositionItem:item atLocation:location inView:view];
    return YES;
}
@end

#endif
