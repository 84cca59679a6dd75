// The language of the editor's texts, decided once per process and shared by every editor in it.
#import "ZBEditorClasses.h"

#import "ZBCocoaCompat.h"

#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <cstdlib>

#include "zb_text.h"

NSString* const kZBLangChanged = @"ZBVMLanguageChanged";

namespace {

// Each binary of the process (Audio Unit, VST3, application) keeps a cache of its own; the
// notification may arrive on any thread.
std::atomic<int> gLang{-1};
// Set while this binary announces its own choice: its cache already holds it.
thread_local bool tAnnouncing = false;

// A choice announced by another binary of the process makes this one decide again, so that its
// editors rebuild in that language and new ones open in it. Registered once per binary, for the
// life of the process (the bundles are never unloaded).
void followOtherBinaries() {
    static id observer = [[[NSNotificationCenter defaultCenter] addObserverForName:kZBLangChanged
                                                                            object:nil
                                                                             queue:nil
                                                                        usingBlock:^(NSNotification* n) {
                                                                          (void)n;
                                                                          if (!tAnnouncing) gLang = -1;
                                                                        }] retain];
    (void)observer;
}

// The index of a two-letter code, compared without case; -1 for none.
int langOfCode(const char* s) {
    static const char* const codes[4] = {"de", "en", "es", "zh"};
    if (!s || !s[0] || !s[1]) return -1;
    for (int i = 0; i < 4; ++i)
        if ((s[0] | 0x20) == codes[i][0] && (s[1] | 0x20) == codes[i][1]) return i;
    return -1;
}

void storeAndPost(int lang) {
    followOtherBinaries();
    gLang = lang;
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberIntType, &lang);
    CFPreferencesSetAppValue(CFSTR("language"), n, ZB_PREFS_DOMAIN);
    CFRelease(n);
    CFPreferencesAppSynchronize(ZB_PREFS_DOMAIN);
    tAnnouncing = true;
    [[NSNotificationCenter defaultCenter] postNotificationName:kZBLangChanged object:nil];
    tAnnouncing = false;
}

} // namespace

int zbLang() {
    const int cached = gLang;
    if (cached >= 0) return cached;
    followOtherBinaries();
    // A value shorter than two bytes names no language.
    const int env = langOfCode(std::getenv("ZBVM_LANG"));
    if (env >= 0) return gLang = env;
    int lang = -1;
    CFPropertyListRef p = CFPreferencesCopyAppValue(CFSTR("language"), ZB_PREFS_DOMAIN);
    if (p && CFGetTypeID(p) == CFNumberGetTypeID()) {
        double d = -1;
        CFNumberGetValue((CFNumberRef)p, kCFNumberDoubleType, &d);
        if (d >= 0 && d < 4) lang = int(d);
    }
    if (p) CFRelease(p);
    if (lang < 0) {
        for (NSString* l in [NSLocale preferredLanguages]) {
            lang = langOfCode([l UTF8String]);
            if (lang >= 0) break;
        }
    }
    if (lang < 0) lang = ZB_LANG_EN;
    return gLang = lang;
}

void zbLangSet(int lang) {
    if (unsigned(lang) >= 4u) return;
    storeAndPost(lang);
}

@implementation ZBRoot (Language)

// The menu's top left corner 4 points below the sender's bottom left corner, whichever way the
// sender's y axis points (the buttons' points up, the preset box's down); without a sender, 4
// points below the editor's top left corner.
- (void)popUp:(NSMenu*)menu below:(NSView*)sender {
    NSView* v = sender ? sender : self;
    const NSRect b = [v bounds];
    const CGFloat y = !sender         ? ([self isFlipped] ? NSMinY(b) + 4 : NSMaxY(b) - 4)
                      : [v isFlipped] ? NSMaxY(b) + 4
                                      : NSMinY(b) - 4;
    [menu popUpMenuPositioningItem:nil atLocation:NSMakePoint(NSMinX(b), y) inView:v];
}

- (void)showLanguageMenu:(id)sender {
    ZBRoot* keep = [self retain];
    NSMenu* m = [[NSMenu alloc] initWithTitle:ZBT(ZBT_LANGUAGE)];
    [m setAutoenablesItems:NO];
    for (int i = 0; i < 4; ++i) {
        NSMenuItem* it = (NSMenuItem*)[m addItemWithTitle:ZBStr(kZBLangMenuName[i])
                                                   action:@selector(chooseLanguage:)
                                            keyEquivalent:@""];
        [it setTarget:self];
        [it setTag:i];
        [it setState:i == zbLang() ? NSOnState : NSOffState];
    }
    [self popUp:m below:[sender isKindOfClass:[NSView class]] ? sender : nil];
    [m release];
    [keep release];
}

- (void)chooseLanguage:(id)sender {
    const int tag = int([sender tag]);
    if (tag == zbLang() || tag < 0 || tag > 3) return;
    storeAndPost(tag);
}

@end
