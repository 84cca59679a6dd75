// ZBVELMORA Live: the program entry. The console modes first; the window follows in a later version.
#import <Foundation/Foundation.h>

#include <mach/mach_time.h>

#include <cstdio>

#include "ZLConsole.h"
#include "ZLEngine.h"

int main(int argc, const char* argv[]) {
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    mach_timebase_info_data_t tb = {0, 0};
    mach_timebase_info(&tb);
    gE.tickSeconds = tb.denom ? double(tb.numer) / double(tb.denom) / 1e9 : 1e-9;
    gE.inL = gE.inR = gE.outL = gE.outR = -1;
    int code = 0;
    if (!zlConsoleMode(argc, argv, &code)) {
        fputs("ZBVELMORA Live: console modes --list, --selftest, --selftest2, --test <device> <seconds> "
              "[frames], "
              "--test2 <input> <output> <seconds> [frames]\n",
              stdout);
        code = 0;
    }
    [pool release];
    return code;
}
