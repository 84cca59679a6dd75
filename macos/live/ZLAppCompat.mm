#import "ZLAppCompat.h"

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

@implementation NSButton (ZLAppCompat)
+ (NSButton*)checkboxWithTitle:(NSString*)title target:(id)target action:(SEL)action {
    NSButton* b = [[[NSButton alloc] initWithFrame:NSMakeRect(0, 0, 100, 20)] autorelease];
    [b setButtonType:NSSwitchButton];
    [b setTitle:title];
    [b setTarget:target];
    [b setAction:action];
    return b;
}
+ (NSButton*)buttonWithTitle:(NSString*)title target:(id)target action:(SEL)action {
    NSButton* b = [[[NSButton alloc] initWithFrame:NSMakeRect(0, 0, 80, 28)] autorelease];
    [b setButtonType:NSMomentaryPushInButton];
    [b setBezelStyle:NSRoundedBezelStyle];
    [b setTitle:title];
    [b setTarget:target];
    [b setAction:action];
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
