// The user-interface language of the live application until the editor brings its own: the ZBVM_LANG
// override, then the stored choice, then the system's preferred languages, else English. Decided once.
#import <Foundation/Foundation.h>

#include <CoreFoundation/CoreFoundation.h>

#include <cstdlib>

#include "zb_text.h"

namespace {
int gLang = -1;
const char* const kCodes[ZB_LANG_COUNT] = {"de", "en", "es", "zh"};

int codeIndex(const char* s) {
    if (!s || !s[0] || !s[1]) return -1;
    const char a = char(s[0] | 0x20), b = char(s[1] | 0x20);
    for (int i = 0; i < ZB_LANG_COUNT; ++i)
        if (a == kCodes[i][0] && b == kCodes[i][1]) return i;
    return -1;
}

int storedChoice() {
    CFPropertyListRef v = CFPreferencesCopyAppValue(CFSTR("language"), CFSTR("com.vmkq.zbvelmora"));
    if (!v) return -1;
    int lang = -1;
    if (CFGetTypeID(v) == CFNumberGetTypeID()) {
        double d = -1;
        if (CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberDoubleType, &d) && d >= 0 && d < 4)
            lang = int(d);
    }
    CFRelease(v);
    return lang;
}
} // namespace

int zbLang() {
    if (gLang >= 0) return gLang;
    const int env = codeIndex(std::getenv("ZBVM_LANG"));
    if (env >= 0) return gLang = env;
    int lang = storedChoice();
    if (lang < 0) {
        @autoreleasepool {
            for (NSString* l in [NSLocale preferredLanguages]) {
                lang = codeIndex([l UTF8String]);
                if (lang >= 0) break;
            }
        }
    }
    return gLang = lang >= 0 ? lang : ZB_LANG_EN;
}
