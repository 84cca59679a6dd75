// Module entry points of the Windows bundle. Hosts call InitDll right after loading the module
// and ExitDll right before unloading it; nested loads are counted. Nothing needs setting up.
#include "pluginterfaces/base/fplatform.h"

static int moduleCounter = 0;

extern "C" {

SMTG_EXPORT_SYMBOL bool InitDll() {
    ++moduleCounter;
    return true;
}

SMTG_EXPORT_SYMBOL bool ExitDll() {
    if (moduleCounter <= 0) return false;
    --moduleCounter;
    return true;
}

} // extern "C"
