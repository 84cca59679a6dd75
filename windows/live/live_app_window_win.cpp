/*
 * Builds the main window, runs its message loop and passes window events on to LiveApp, whose
 * decisions come back through LiveWinEffects. The handles and objects the window procedure needs
 * are held in gShell, since a window procedure is a plain function. Start-up goes from the DSP
 * core to the window, the editor, the bar's controls and last the application logic; teardown
 * takes the core away after the engine has stopped. The scale in gShell drives fonts, control
 * positions and window size, so a DPI change updates it first and then rebuilds those. On request
 * a picture of the client area is written at close.
 */
#include "live_app_window_win.h"

#include <commctrl.h>
#include <dwmapi.h>
#include <uxtheme.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "live_app_effects_win.h"
#include "live_app_host.h"
#include "live_app_layout.h"
#include "live_app_state.h"
#include "live_app_store.h"
#include "live_devices.h"
#include "live_engine.h"
#include "zb_settings.h"
#include "zb_text.h"
#include "zb_ui.h"
#include "zb_ui_win.h"
#include "zbc.h"

namespace {

constexpr wchar_t kClassName[] = L"QuorvaneZBVELMORALive";
constexpr wchar_t kCaption[] = L"ZBVELMORA Live";
constexpr COLORREF kBackground = RGB(0x0E, 0x0F, 0x12);
constexpr COLORREF kListBackground = RGB(0x22, 0x23, 0x29);
constexpr COLORREF kLine = RGB(0x2C, 0x2E, 0x35);
constexpr COLORREF kBright = RGB(0xF2, 0xF3, 0xF5);
constexpr COLORREF kGrey = RGB(0x8B, 0x8F, 0x98);

// The shell's process-wide state; everything here lives on the user-interface thread.
struct Shell {
    ZbcInstance* core = nullptr;
    ZBUi* editor = nullptr;
    HWND window = nullptr;
    // 1.0 stands for 96 DPI, so 144 DPI is 1.5.
    float uiScale = 1.0f;
    HFONT labelFont = nullptr, controlFont = nullptr, statusFont = nullptr;
    HBRUSH background = nullptr, listBrush = nullptr;
    // Null until the controls exist and again after the message loop; the window procedure tests
    // it because messages already arrive while the window is being created.
    LiveApp* app = nullptr;
    LiveWinEffects* fx = nullptr;
} gShell;

bool engineRunningNow() {
    return liveEngine.running.load();
}

void storeLastState(const float* values, int count) {
    saveLastState(values, count);
}

// The height is negative, which makes CreateFontW match it against the character height instead of
// the cell height.
HFONT makeFont(LiveFont f) {
    return CreateFontW(liveFontHeight(f, gShell.uiScale), 0, 0, 0, liveFontWeight(f), FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH, L"Segoe UI");
}

// Also used after a DPI change. The controls do not learn of the new handles here, so
// layoutControls has to follow and send them.
void createFonts() {
    for (HFONT* f : {&gShell.labelFont, &gShell.controlFont, &gShell.statusFont})
        if (*f) {
            DeleteObject(*f);
            *f = nullptr;
        }
    gShell.labelFont = makeFont(LiveFont::Label);
    gShell.controlFont = makeFont(LiveFont::Control);
    gShell.statusFont = makeFont(LiveFont::Status);
}

HFONT fontOf(LiveFont f) {
    switch (f) {
    case LiveFont::Label:
        return gShell.labelFont;
    case LiveFont::Control:
        return gShell.controlFont;
    case LiveFont::Status:
        return gShell.statusFont;
    default:
        return nullptr;
    }
}

bool isBox(int id) {
    return id >= kLiveInDevBox && id <= kLiveBufferBox;
}

void layoutControls() {
    for (const LiveBarControl& c : kLiveBarControls) {
        HWND h = GetDlgItem(gShell.window, c.id);
        if (!h) continue;
        const LiveRect r = liveScaledRect(c.rect, gShell.uiScale);
        SetWindowPos(h, nullptr, r.x, r.y, r.w, r.h, SWP_NOZORDER | SWP_NOACTIVATE);
        if (HFONT f = fontOf(c.font)) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
        // Index -1 addresses the closed box's selection field, not the list items. It needs its
        // own call because the height given to SetWindowPos covers the open list.
        if (isBox(c.id))
            SendMessageW(h, CB_SETITEMHEIGHT, WPARAM(-1), liveScaled(kLiveBoxFieldH, gShell.uiScale));
    }
}

using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

// Looked up at run time because older Windows versions lack the function; importing it directly
// would keep the program from loading there. The lookup happens once, and null sends the caller to
// AdjustWindowRectEx.
AdjustForDpiFn adjustForDpi() {
    static const AdjustForDpiFn fn = [] {
        HMODULE user = GetModuleHandleW(L"user32.dll");
        return user ? reinterpret_cast<AdjustForDpiFn>(
                          reinterpret_cast<void (*)()>(GetProcAddress(user, "AdjustWindowRectExForDpi")))
                    : nullptr;
    }();
    return fn;
}

// Works from the wanted client area outwards, adding the frame for the current styles. A null
// suggestion keeps the position; otherwise only its top-left corner is used and the size still
// comes from the design. At scale 1.5 the frame is computed for 144 DPI.
void sizeWindow(const RECT* suggested) {
    const LiveRect client = liveClientRect(gShell.uiScale);
    RECT r{0, 0, client.w, client.h};
    const DWORD style = DWORD(GetWindowLongPtrW(gShell.window, GWL_STYLE));
    const DWORD exStyle = DWORD(GetWindowLongPtrW(gShell.window, GWL_EXSTYLE));
    if (AdjustForDpiFn fn = adjustForDpi())
        fn(&r, style, FALSE, exStyle, UINT(liveScaled(96, gShell.uiScale)));
    else
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    int x = 0, y = 0;
    if (suggested) {
        x = suggested->left;
        y = suggested->top;
    } else {
        flags |= SWP_NOMOVE;
    }
    SetWindowPos(gShell.window, nullptr, x, y, r.right - r.left, r.bottom - r.top, flags);
}

// Uses the window's outer size, so it has to run after sizeWindow. If either query fails the
// window stays where it is.
void centreWindow() {
    HMONITOR mon = MonitorFromWindow(gShell.window, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    RECT wr{};
    if (!GetMonitorInfoW(mon, &mi) || !GetWindowRect(gShell.window, &wr)) return;
    const LiveRect work{mi.rcWork.left, mi.rcWork.top, mi.rcWork.right - mi.rcWork.left,
                        mi.rcWork.bottom - mi.rcWork.top};
    int x = 0, y = 0;
    liveCentre(work, wr.right - wr.left, wr.bottom - wr.top, x, y);
    SetWindowPos(gShell.window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

HWND createControl(int id, const wchar_t* cls, DWORD style, const wchar_t* text, HINSTANCE inst) {
    // The 10 by 10 size is provisional until layoutControls runs. For a child window the menu
    // argument carries the control id, which GetDlgItem and WM_COMMAND rely on.
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, gShell.window,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), inst, nullptr);
}

// The creation order is also the Tab order: the five boxes, the button, then the check box. Most
// texts start empty and are filled in when LiveApp starts up.
void createBar(HINSTANCE inst) {
    for (int id : {kLiveInLabel, kLiveOutLabel, kLiveBufferLabel})
        createControl(id, L"STATIC", 0, L"", inst);
    for (int id = kLiveInDevBox; id <= kLiveBufferBox; ++id) {
        HWND box = createControl(id, L"ComboBox", WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, L"", inst);
        SetWindowTheme(box, L"DarkMode_CFD", nullptr);
    }
    HWND button = createControl(kLiveStartButton, L"BUTTON", WS_TABSTOP, L"START", inst);
    SetWindowTheme(button, L"DarkMode_Explorer", nullptr);
    HWND check = createControl(kLiveAutoBox, L"BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX, L"", inst);
    SetWindowTheme(check, L"DarkMode_Explorer", nullptr);
    // A static control reports clicks only with SS_NOTIFY; without it the caption could not toggle
    // the check box.
    createControl(kLiveAutoCaption, L"STATIC", SS_NOTIFY, L"", inst);
    createControl(kLiveStatusText, L"STATIC", SS_RIGHT, L"", inst);
}

// Dark drop-down lists for the whole process, where the system offers the switch.
void preferDarkMenus() {
    // The library is taken from the system directory only and stays loaded. If it or the entry is
    // missing, the lists keep their usual look.
    HMODULE theme = LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!theme) return;
    using PreferredModeFn = int(WINAPI*)(int);
    auto fn = reinterpret_cast<PreferredModeFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(theme, MAKEINTRESOURCEA(135))));
    if (fn) fn(2);
}

// Has to run before the first window is created, since the process's DPI awareness can no longer
// be changed after that. Systems without the function are left at their default.
void setDpiAwareness() {
    HMODULE user = GetModuleHandleW(L"user32.dll");
    if (!user) return;
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    auto fn = reinterpret_cast<SetContextFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(user, "SetProcessDpiAwarenessContext")));
    if (fn) fn(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));
}

// A picture of the whole client area: the bar as the window system drew it, the editor drawn by
// its own code into the top (screen grabbers do not see the Direct2D child window under Wine).
// Asked for by the environment variable ZBVM_LIVE_SHOT (a file path) and taken at close; what goes wrong is
// said on standard error, so that whoever asked for the picture learns why it is missing.
void pictureTrouble(const std::wstring& path, const std::string& what) {
    std::fprintf(stderr, "ZBVELMORA Live: picture %s: %s\n", toUtf8(path).c_str(), what.c_str());
    std::fflush(stderr);
}

void saveWindowPicture(const std::wstring& path) {
    RECT rc{};
    if (!GetClientRect(gShell.window, &rc)) {
        pictureTrouble(path, "not written: GetClientRect failed (" + std::to_string(GetLastError()) + ")");
        return;
    }
    const int w = rc.right, h = rc.bottom;
    if (w <= 0 || h <= 0) {
        pictureTrouble(path, "not written: the client area is " + std::to_string(w) + " x " + std::to_string(h));
        return;
    }
    // Forces the window and its children to paint now, so that the copy below does not pick up
    // stale content.
    RedrawWindow(gShell.window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height asks for rows from top to bottom, so the pixel at x, y starts at byte (y *
    // w + x) * 4.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(gShell.window);
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib) {
        // Read before ReleaseDC, which could overwrite the error code.
        const DWORD code = GetLastError();
        ReleaseDC(gShell.window, screen);
        pictureTrouble(path, "not written: CreateDIBSection failed (" + std::to_string(code) + ")");
        return;
    }
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
    // GDI may batch its drawing; the flush makes sure the copy has reached the bitmap before its
    // memory is read directly.
    GdiFlush();
    // Copied out because the bitmap's memory goes away with DeleteObject.
    std::vector<uint8_t> px(static_cast<uint8_t*>(bits), static_cast<uint8_t*>(bits) + size_t(w) * h * 4);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(dib);
    ReleaseDC(gShell.window, screen);
    // GDI does not maintain the fourth byte, so the alpha is set to opaque throughout.
    for (size_t i = 3; i < px.size(); i += 4)
        px[i] = 255;
    std::vector<uint8_t> ed;
    int ew = 0, eh = 0;
    std::string why;
    // A failure here is reported but does not end the function: the picture is still written with
    // the bar in it.
    if (gShell.editor && !zbuiRenderBitmap(gShell.editor, ed, ew, eh, nullptr, &why)) {
        pictureTrouble(path, "the editor is not drawn in it: " + why);
    } else if (gShell.editor) {
        // Limited to the area both images share, as the editor's picture may differ in size from
        // the client area.
        for (int y = 0; y < eh && y < h; ++y)
            for (int x = 0; x < ew && x < w; ++x) {
                const uint8_t* s = &ed[(size_t(y) * ew + x) * 4];
                uint8_t* d = &px[(size_t(y) * w + x) * 4];
                const unsigned a = s[3];
                // The editor's colours are already multiplied by their alpha, so only the
                // background is weighted: 40 at alpha 128 over 100 gives 40 + 49 = 89.
                for (int k = 0; k < 3; ++k)
                    d[k] = uint8_t(s[k] + d[k] * (255 - a) / 255);
                d[3] = 255;
            }
    }
    if (!zbSavePng(path, px.data(), w, h, &why)) pictureTrouble(path, "not written: " + why);
}

// Clearing the pointer makes a second call do nothing and lets the DPI handler skip the editor.
void destroyEditor() {
    if (gShell.editor) {
        zbui_destroy(gShell.editor);
        gShell.editor = nullptr;
    }
}

LRESULT CALLBACK mainWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    LiveApp* app = gShell.app;
    switch (msg) {
    case WM_CLOSE:
        // The picture comes first because it needs the editor, which is destroyed a few steps
        // further on.
        if (const wchar_t* shot = _wgetenv(L"ZBVM_LIVE_SHOT")) {
            if (*shot)
                saveWindowPicture(shot);
            else
                pictureTrouble(L"", "not written: ZBVM_LIVE_SHOT names no file");
        }
        // Stops the engine and saves while the editor and the window still exist. DestroyWindow
        // then leads to WM_DESTROY, whose quit message ends the loop.
        if (app) app->onClose();
        destroyEditor();
        DestroyWindow(hwnd);
        return 0;
    case WM_ENDSESSION:
        // A zero wp means the session is not ending after all, so nothing is saved.
        if (wp && app) app->onSessionEnd();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wp);
        RECT rc{};
        GetClientRect(hwnd, &rc);
        // The window class has no background brush, so the whole area is painted here; returning 1
        // tells Windows that the erasing is done.
        FillRect(dc, &rc, gShell.background);
        const LiveRect line = liveEditorLine(gShell.uiScale);
        RECT lr{0, line.y, rc.right, line.y + line.h};
        HBRUSH b = CreateSolidBrush(kLine);
        FillRect(dc, &lr, b);
        DeleteObject(b);
        return 1;
    }
    case WM_COMMAND: {
        if (!app) return 0;
        const int id = LOWORD(wp);
        const int code = HIWORD(wp);
        if (isBox(id)) {
            // Boxes also report focus changes and the opening of their list; only a changed
            // selection matters. The new index is read from the control, whose handle is in lp.
            if (code == CBN_SELCHANGE)
                app->onBoxChanged(id, int(SendMessageW(reinterpret_cast<HWND>(lp), CB_GETCURSEL, 0, 0)));
        } else if (id == kLiveStartButton) {
            app->onStartStop();
        } else if (id == kLiveAutoCaption) {
            app->onAutostartCaption();
        } else if (id == kLiveAutoBox) {
            // The automatic check box has already switched itself when this arrives, so the query
            // returns the new state.
            app->onAutostartBox(SendMessageW(reinterpret_cast<HWND>(lp), BM_GETCHECK, 0, 0) == BST_CHECKED);
        }
        return 0;
    }
    case WM_TIMER:
        if (app) app->onTimer(int(wp));
        return 0;
    case WM_CTLCOLORLISTBOX: {
        HDC dc = reinterpret_cast<HDC>(wp);
        SetBkColor(dc, kListBackground);
        SetTextColor(dc, kBright);
        // The brush fills the area around the items and must match the text background set above.
        // It stays owned by gShell.
        return reinterpret_cast<LRESULT>(gShell.listBrush);
    }
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wp);
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lp));
        SetBkColor(dc, kBackground);
        COLORREF text = kGrey;
        // The status text takes its colour from the effects object, which does not exist yet
        // during the first paints.
        if (id == kLiveStatusText)
            text = gShell.fx ? gShell.fx->statusColour() : kGrey;
        else if (id == kLiveAutoCaption)
            text = kBright;
        SetTextColor(dc, text);
        return reinterpret_cast<LRESULT>(gShell.background);
    }
    case WM_CTLCOLORBTN:
        return reinterpret_cast<LRESULT>(gShell.background);
    case WM_DPICHANGED: {
        // The scale comes first because all the steps below read it; the fonts must be ready
        // before layoutControls hands them out. 120 DPI gives 1.25.
        gShell.uiScale = float(HIWORD(wp)) / 96.0f;
        createFonts();
        if (gShell.editor) zbui_set_scale(gShell.editor, gShell.uiScale);
        layoutControls();
        sizeWindow(reinterpret_cast<const RECT*>(lp));
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        return 0;
    }
    case kMsgDevicesChanged:
        if (app) app->onDevicesChanged();
        return 0;
    case kMsgEngineError:
        if (app) app->onEngineError();
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

int failWith(HWND owner, int row) {
    MessageBoxW(owner, msgText(row).c_str(), kCaption, MB_ICONERROR);
    return 1;
}

} // namespace

// Returns the process exit code: 0 after a normal message loop, 1 when the core, the window or the
// editor could not be created.
int liveRunWindow(HINSTANCE inst, int nCmdShow) {
    setDpiAwareness();
    // The device enumerator used further down is a COM object, so COM has to be ready on this
    // thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    gShell.core = zbc_create();
    if (!gShell.core) return failWith(nullptr, ZBT_LOAD_FAILED);
    {
        std::vector<float> last;
        const bool haveLast = loadLastState(last);
        // The core gets its starting state before it is prepared and before the editor is created
        // on top of it. Null says that no last state could be loaded.
        liveApplyInitialState(gShell.core, haveLast ? &last : nullptr, isLastStateDisabled());
    }
    zbc_prepare(gShell.core, 48000.0, 4096, 2);
    engineSetCore(gShell.core, 48000.0);

    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    preferDarkMenus();

    LiveConfig cfg;
    loadSettings(cfg);

    gShell.background = CreateSolidBrush(kBackground);
    gShell.listBrush = CreateSolidBrush(kListBackground);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = mainWndProc;
    wc.hInstance = inst;
    wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(1));
    wc.hIconSm =
        static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                      GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);

    // The size is provisional, as the scale can be measured only once there is a window. The style
    // has no sizing border and no maximize box, so users cannot change the size.
    gShell.window =
        CreateWindowExW(0, kClassName, kCaption, WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                        CW_USEDEFAULT, CW_USEDEFAULT, 800, 600, nullptr, nullptr, inst, nullptr);
    if (!gShell.window) return 1;
    BOOL dark = TRUE;
    // The result is not checked: where the attribute is refused, the window just keeps its usual
    // frame.
    DwmSetWindowAttribute(gShell.window, 20, &dark, sizeof dark);

    gShell.uiScale = dpiScaleForWindow(gShell.window);
    createFonts();

    // Static because the editor keeps using the host after this statement; it is constructed when
    // execution gets here, with the core already in place.
    static LiveHost host(gShell.core, engineRunningNow, storeLastState);
    gShell.editor = zbui_create(gShell.window, &host, gShell.uiScale, 0, 0);
    if (!gShell.editor) return failWith(gShell.window, ZBT_UI_CREATE_FAILED);

    createBar(inst);
    layoutControls();
    sizeWindow(nullptr);
    centreWindow();
    liveEngine.mainWindow.store(gShell.window, std::memory_order_release);

    static LiveWinEffects fx(gShell.window, gShell.core);
    // Created after the controls, since its effects act on them. It works on its own copy of the
    // configuration.
    static LiveApp app(fx, cfg);
    gShell.fx = &fx;
    gShell.app = &app;

    // The reference that comes with the new object is held until after the callback is
    // unregistered, so the object outlives its registration.
    DevNotify* notify = new DevNotify();
    if (IMMDeviceEnumerator* en = deviceEnumerator()) en->RegisterEndpointNotificationCallback(notify);

    ShowWindow(gShell.window, nCmdShow);
    UpdateWindow(gShell.window);
    // Texts, device boxes, the 500 ms tick, the automatic start and the first status.
    app.startUp();

    MSG msg;
    // Ends on 0 for the quit message and on -1 for an error alike.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Provides Tab and arrow-key movement between the controls. A message handled here must
        // not be dispatched again. The handle stays in gShell after the window is destroyed, hence
        // the IsWindow test.
        if (gShell.window && IsWindow(gShell.window) && IsDialogMessageW(gShell.window, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    // From here on late messages find no application object and are ignored.
    gShell.app = nullptr;
    if (IMMDeviceEnumerator* en = deviceEnumerator()) en->UnregisterEndpointNotificationCallback(notify);
    notify->Release();
    liveEngine.mainWindow.store(nullptr, std::memory_order_release);
    // Closing normally has stopped the engine already; this covers a loop that ended another way.
    // It must come before the core is destroyed, because the engine was given that core to work
    // with.
    engineStop();
    zbc_destroy(gShell.core);
    gShell.core = nullptr;
    CoUninitialize();
    return 0;
}
