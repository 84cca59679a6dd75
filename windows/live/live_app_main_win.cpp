// "ZBVELMORA Live.exe": a console mode when the command line asks for one, else the window.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "live_app_console.h"
#include "live_app_console_win.h"
#include "live_app_window_win.h"

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR, int nCmdShow) {
    std::vector<std::wstring> args;
    int argc = 0;
    if (wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
        LocalFree(argv);
    }
    LiveLaunch mode = liveDispatch(args);
    if (mode != LiveLaunch::Window) return liveConsoleMain(mode, args);
    return liveRunWindow(inst, nCmdShow);
}
