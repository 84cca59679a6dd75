// The language of the editor's texts, decided once per process and shared by every editor in it.
#import "ZBEditorClasses.h"

#import "ZBCocoaCompat.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstdlib>

#include "zb_text.h"

NSString* const kZBLangChanged = @"ZBVMLanguageChanged";

namespace {

int gLang = -1;

// The index of a two-letter code, compared without case; -1 for none.
int langOfCode(const char* s) {
    static const char* const codes[4] = {"de", "en", "es", "zh"};
    if (!s || !s[0] || !s[1]) return -1;
    for (int i = 0; i < 4; ++i)
        if ((s[0] | 0x20) == codes[i][0] && (s[1] | 0x20) == codes[i][1]) return i;
    return -1;
}

void storeAndPost(int lang) {
    gLang = lang;
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberIntType, &lang);
    CFPreferencesSetAppValue(CFSTR("language"), n, ZB_PREFS_DOMAIN);
    CFRelease(n);
    CFPreferencesAppSynchronize(ZB_PREFS_DOMAIN);
    [[NSNotificationCenter defaultCenter] postNotificationName:kZBLangChanged object:nil];
}

} // namespace

int zbLang() {
    if (gLang >= 0) return gLang;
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
    NSView* v = [sender isKindOfClass:[NSView class]] ? sender : self;
    [m popUpMenuPositioningItem:nil atLocation:NSMakePoint(0, NSHeight([v bounds]) + 4) inView:v];
    [m release];
    [keep release];
}

- (void)chooseLanguage:(id)sender {
    const int tag = int([sender tag]);
    if (tag == zbLang() || tag < 0 || tag > 3) return;
    storeAndPost(tag);
}

@end
