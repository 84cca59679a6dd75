// What the live application's window uses of AppKit and GNUstep lacks, filled in for the GNUstep build only.
// On macOS it adds only the helpers at its end, which there do the same with what macOS offers.
#pragma once
#import <AppKit/AppKit.h>

#ifdef GNUSTEP

#ifndef NSBezelStyleRounded
#define NSBezelStyleRounded NSRoundedBezelStyle
#endif
#ifndef NSBitmapImageFileTypePNG
#define NSBitmapImageFileTypePNG NSPNGFileType
#endif

@interface NSTextField (ZLAppCompat)
+ (NSTextField*)labelWithString:(NSString*)text;
// GNUstep's text cells wrap to the field's height; the line limit is a request it ignores.
- (void)setMaximumNumberOfLines:(NSInteger)lines;
@end

@interface NSButton (ZLAppCompat)
+ (NSButton*)checkboxWithTitle:(NSString*)title target:(id)target action:(SEL)action;
+ (NSButton*)buttonWithTitle:(NSString*)title target:(id)target action:(SEL)action;
@end

@interface NSApplication (ZLAppCompat)
// GNUstep applications are always regular ones.
- (BOOL)setActivationPolicy:(NSInteger)policy;
@end

@interface NSWindow (ZLAppCompat)
// GNUstep draws its own theme; a window's appearance is a request it ignores.
- (void)setAppearance:(NSAppearance*)appearance;
@end

#endif

// A check box's title. GNUstep has no dark appearance and draws titles black on the dark bar; there the
// title gets the light text of the dark appearance.
static inline void ZLSetCheckboxTitle(NSButton* box, NSString* title) {
#ifdef GNUSTEP
    NSDictionary* attrs = [NSDictionary
        dictionaryWithObjectsAndKeys:[NSColor colorWithCalibratedWhite:0.85 alpha:1],
                                     NSForegroundColorAttributeName, [box font], NSFontAttributeName, nil];
    [box setAttributedTitle:[[[NSAttributedString alloc] initWithString:title attributes:attrs] autorelease]];
#else
    [box setTitle:title];
#endif
}

// The token of a process activity. GNUstep keeps no activities and answers nil; an object of our own
// stands for the token there, so that "an activity is held" means the same on both.
static inline id ZLBeginActivity(NSActivityOptions options, NSString* reason) {
    id token = [[NSProcessInfo processInfo] beginActivityWithOptions:options reason:reason];
#ifdef GNUSTEP
    if (!token) token = [[NSObject new] autorelease];
#endif
    return token;
}

// The user defaults reach the disk on macOS without being asked; GNUstep writes them only when
// synchronised, so a setting changed just before a crash or a kill would be lost there.
static inline void ZLDefaultsWritten(NSUserDefaults* d) {
#ifdef GNUSTEP
    [d synchronize];
#else
    (void)d;
#endif
}

// Sends action to target on the current thread whenever fd has data, in each of the run loop modes. GNUstep
// watches the descriptor in its run loop itself; macOS reads it through a file handle. The returned object
// keeps the watch; releasing it ends it.
id ZLWatchReadable(int fd, NSArray* modes, id target, SEL action);
