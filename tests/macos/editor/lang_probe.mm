// Prints the language zbLang decides in a fresh process. --number N / --string S store the
// "language" preference first; --set N calls zbLangSet and counts the notifications it posts.
#import <Foundation/Foundation.h>

#include <CoreFoundation/CoreFoundation.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ZBEditorClasses.h"

int main(int argc, char** argv) {
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    CFStringRef domain = CFSTR("com.vmkq.zbvelmora");
    __block int posted = 0;
    [[NSNotificationCenter defaultCenter] addObserverForName:kZBLangChanged
                                                      object:nil
                                                       queue:nil
                                                  usingBlock:^(NSNotification*) {
                                                    ++posted;
                                                  }];
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--number")) {
            int n = std::atoi(argv[i + 1]);
            CFNumberRef v = CFNumberCreate(nullptr, kCFNumberIntType, &n);
            CFPreferencesSetAppValue(CFSTR("language"), v, domain);
            CFRelease(v);
            CFPreferencesAppSynchronize(domain);
        } else if (!std::strcmp(argv[i], "--string")) {
            CFStringRef v = CFStringCreateWithCString(nullptr, argv[i + 1], kCFStringEncodingUTF8);
            CFPreferencesSetAppValue(CFSTR("language"), v, domain);
            CFRelease(v);
            CFPreferencesAppSynchronize(domain);
        } else if (!std::strcmp(argv[i], "--set")) {
            zbLangSet(std::atoi(argv[i + 1]));
        }
    }
    std::printf("%d %d\n", zbLang(), posted);
    [pool release];
    return 0;
}
