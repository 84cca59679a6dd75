// ZBVELMORA Live: the program entry. A console mode when the command line asks for one, else the window.
#import <Foundation/Foundation.h>

#include <mach/mach_time.h>

#import "ZLApp.h"
#include "ZLConsole.h"
#include "ZLEngine.h"

int main(int argc, const char* argv[]) {
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    mach_timebase_info_data_t tb = {0, 0};
    mach_timebase_info(&tb);
    gE.tickSeconds = tb.denom ? double(tb.numer) / double(tb.denom) / 1e9 : 1e-9;
    gE.inL = gE.inR = gE.outL = gE.outR = -1;
    int code = 0;
    if (!zlConsoleMode(argc, argv, &code)) code = zlRunApplication();
    [pool release];
    return code;
}
