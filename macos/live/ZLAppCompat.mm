#import "ZLAppCompat.h"

#include <unistd.h>

// Drains the descriptor, then tells the target: it may be woken for one byte or many.
#ifdef GNUSTEP
@interface ZLReadWatch : NSObject <RunLoopEvents> {
#else
@interface ZLReadWatch : NSObject {
#endif
  @public
    int fd;
    NSArray* modes;
    id target; // not retained: it ends the watch before it goes
    SEL action;
#ifndef GNUSTEP
    NSFileHandle* handle;
#endif
}
@end

@implementation ZLReadWatch
- (void)dealloc {
#ifdef GNUSTEP
    for (NSString* m in modes)
        [[NSRunLoop currentRunLoop] removeEvent:(void*)(intptr_t)fd type:ET_RDESC forMode:m all:YES];
#else
    [[NSNotificationCenter defaultCenter] removeObserver:self];
    [handle release];
#endif
    [modes release];
    [super dealloc];
}
#ifdef GNUSTEP
- (void)receivedEvent:(void*)data type:(RunLoopEventType)type extra:(void*)extra forMode:(NSString*)mode {
    (void)data;
    (void)type;
    (void)extra;
    (void)mode;
    char buf[64];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    [target performSelector:action];
}
#else
- (void)readDone:(NSNotification*)n {
    (void)n;
    [handle readInBackgroundAndNotifyForModes:modes];
    [target performSelector:action];
}
#endif
@end

id ZLWatchReadable(int fd, NSArray* modes, id target, SEL action) {
    ZLReadWatch* w = [[ZLReadWatch new] autorelease];
    w->fd = fd;
    w->modes = [modes copy];
    w->target = target;
    w->action = action;
#ifdef GNUSTEP
    for (NSString* m in modes)
        [[NSRunLoop currentRunLoop] addEvent:(void*)(intptr_t)fd type:ET_RDESC watcher:w forMode:m];
#else
    w->handle = [[NSFileHandle alloc] initWithFileDescriptor:fd closeOnDealloc:NO];
    [[NSNotificationCenter defaultCenter] addObserver:w
                                             selector:@selector(readDone:)
                                                 name:NSFileHandleReadCompletionNotification
                                               object:w->handle];
    [w->handle readInBackgroundAndNotifyForModes:modes];
#endif
    return w;
}

#ifdef GNUSTEP

@implementation NSTextField (ZLAppCompat)
+ (NSTextField*)labelWithString:(NSString*)text {
    NSTextField* f = [[[NSTextField alloc] initWithFrame:NSMakeRect(0, 0, 100, 16)] autorelease];
    [f setStringValue:text];
    [f setEditable:NO];
    [f setSelectable:NO];
    [f setBezeled:NO];
    [f setBordered:NO];
    [f setDrawsBackground:NO];
    return f;
}
- (void)setMaximumNumberOfLines:(NSInteger)lines {
    (void)lines;
}
@end

// A button as AppKit's factory methods make one: of the given frame and type, with its title and action.
static NSButton* ZLButton(NSRect frame, NSButtonType type, NSString* title, id target, SEL action) {
    NSButton* b = [[[NSButton alloc] initWithFrame:frame] autorelease];
    [b setButtonType:type];
    [b setTitle:title];
    [b setTarget:target];
    [b setAction:action];
    return b;
}

@implementation NSButton (ZLAppCompat)
+ (NSButton*)checkboxWithTitle:(NSString*)title target:(id)target action:(SEL)action {
    return ZLButton(NSMakeRect(0, 0, 100, 20), NSSwitchButton, title, target, action);
}
+ (NSButton*)buttonWithTitle:(NSString*)title target:(id)target action:(SEL)action {
    NSButton* b = ZLButton(NSMakeRect(0, 0, 80, 28), NSMomentaryPushInButton, title, target, action);
    [b setBezelStyle:NSRoundedBezelStyle];
    return b;
}
@end

@implementation NSApplication (ZLAppCompat)
- (BOOL)setActivationPolicy:(NSInteger)policy {
    return policy == 0;
}
@end

@implementation NSWindow (ZLAppCompat)
- (void)setAppearance:(NSAppearance*)appearance {
    (void)appearance;
}
@end

#endif
