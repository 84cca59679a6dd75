// The editor's window shell on Windows: factories, window class, child window, timer, tooltips,
// window procedure, render target and frame, scale change and destruction.
#include "zb_ui_win.h"

#include <commctrl.h>
#include <d2d1.h>
#include <dwrite.h>
#include <wincodec.h>
#include <windowsx.h>

#include <cstdio>
#include <cstring>

#include "zb_canvas_d2d.h"
#include "zb_ui.h"

namespace {

// Hosts the editor in a child window: wndProc finds the ZBUi in the window's user data and hands
// messages to handleMessage, which turns timer, mouse and paint messages into calls of the
// platform-free methods. Widgets live in unscaled units, so mouse positions are divided by scale
// and tooltip rectangles multiplied by it. Either destroyWindow or WM_NCDESTROY cuts the link and
// clears the handles, whichever comes first. callDepth delays the deletion of an editor closed
// inside its own message. The same drawFrame also serves pictures, drawn into a bitmap and saved
// as PNG.
const wchar_t kClassName[] = L"QuorvaneZBVELMORAView";
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTickMs = 33;

// Converts unscaled widget units to client pixels. Each edge is scaled from its own position and
// cut to whole pixels: x 10.5, w 20 at scale 1.5 gives left 15 and right 45.
RECT toolRect(const RectF& r, float scale) {
    RECT rc;
    rc.left = LONG(r.x * scale);
    rc.top = LONG(r.y * scale);
    rc.right = LONG((r.x + r.w) * scale);
    rc.bottom = LONG((r.y + r.h) * scale);
    return rc;
}

} // namespace

// The first conversion call only measures, the second fills the string. The length is passed
// explicitly, so no terminator is counted; empty or failed input gives an empty string.
std::wstring utf8ToWide(const std::string& s) {
    if (s.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), &w[0], n);
    return w;
}

// The address of wndProc finds the module that holds this code, which in a plug-in is the DLL and
// not the host's executable. The reference count stays unchanged, so no FreeLibrary is due.
HMODULE moduleHandle() {
    HMODULE m = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&wndProc)), &m);
    return m;
}

// One set of counters for the whole module, shared by its editors and created on first use.
ZbUiFrameStats& zbuiFrameStats() {
    static ZbUiFrameStats s;
    return s;
}

void zbuiForceLostDeviceOnce(ZBUi* ui) {
    if (ui && ui->canvasBackend) static_cast<D2DCanvas*>(ui->canvasBackend)->forceRecreate = true;
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        // The pointer is the last argument of CreateWindowExW. Storing the handle here matters
        // because further messages arrive before that call returns; any message before this one
        // finds no pointer and goes to DefWindowProcW.
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* ui = static_cast<ZBUi*>(cs->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(ui));
        if (ui) ui->hwnd = hwnd;
    }
    auto* ui = reinterpret_cast<ZBUi*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!ui) return DefWindowProcW(hwnd, msg, wParam, lParam);
    // An editor destroyed inside a nested loop of one of its messages is freed here, once the
    // outermost of them has returned.
    ++ui->callDepth;
    const LRESULT r = ui->handleMessage(msg, wParam, lParam);
    // Example: a message at depth 1 runs a nested loop that delivers another at depth 2, and the
    // editor is closed there. The inner return brings the count to 1 and frees nothing; the outer
    // one brings it to 0 and deletes. After that, ui must not be touched.
    if (--ui->callDepth == 0 && ui->closing) {
        ++zbuiFrameStats().editorsFreed;
        delete ui;
    }
    return r;
}

// ---------------------------------------------------------------------------------------------------
// ZBUi window layer

void ZBUi::createWindow(ZbHwnd parent, int x, int y) {
    zbCanvasCreateFactories(); // a failure shows later as a frame that cannot draw
    const HMODULE mod = moduleHandle();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // The class is registered once per module; a second editor finds it and skips this block. wc
    // is reset because the failed query may have left it changed.
    if (!GetClassInfoExW(mod, kClassName, &wc)) {
        wc = WNDCLASSEXW{};
        wc.cbSize = sizeof wc;
        // Without this style Windows sends no WM_LBUTTONDBLCLK, and a double click could not reset
        // a knob.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = wndProc;
        wc.hInstance = mod;
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = kClassName;
        if (RegisterClassExW(&wc)) ++zbuiFrameStats().classRegistrations;
    }
    HWND h = CreateWindowExW(0, kClassName, L"ZBVELMORA", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y,
                             zbScaledSize(kZBEditorWidth, scale), zbScaledSize(kZBEditorHeight, scale),
                             parent, nullptr, mod, this);
    // Replaces the handle stored during WM_NCCREATE, so a failed creation leaves null here, which
    // zbui_create tests.
    hwnd = h;
    if (!hwnd) return;
    // paint returns early while this is null, so a paint during creation draws nothing. The object
    // is owned through a raw pointer and deleted in dropCanvasBackend.
    canvasBackend = new D2DCanvas;
    canvas.backend = canvasBackend;

    SetTimer(hwnd, kTimerId, kTickMs, nullptr);
    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof icc;
    icc.dwICC = 0xFF;
    InitCommonControlsEx(&icc);
    tooltipWnd = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                 WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, hwnd, nullptr, mod, nullptr);
    // Setting a maximum width also lets the tooltip control wrap its text; without it, tips stay
    // on one line.
    if (tooltipWnd) SendMessageW(tooltipWnd, TTM_SETMAXTIPWIDTH, 0, 320);
    installTooltips();
}

void ZBUi::destroyWindow() {
    // Only windows that are still ours: when the host destroyed the parent first, the child's
    // WM_NCDESTROY has already dropped both handles, which Windows may have reused since.
    if (hwnd) {
        // Needed here as well as in WM_DESTROY: once the user data is cleared, the WM_DESTROY sent
        // by DestroyWindow no longer reaches handleMessage.
        KillTimer(hwnd, kTimerId);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0); // later messages go to DefWindowProcW
        if (tooltipWnd) DestroyWindow(tooltipWnd);
        DestroyWindow(hwnd);
    }
    tooltipWnd = nullptr;
    hwnd = nullptr;
}

void ZBUi::resizeWindow() {
    if (!hwnd) return;
    // The zero position is ignored because of SWP_NOMOVE. The size change sends WM_SIZE, which
    // resizes the render target.
    SetWindowPos(hwnd, nullptr, 0, 0, zbScaledSize(kZBEditorWidth, scale),
                 zbScaledSize(kZBEditorHeight, scale), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ZBUi::installTooltips() {
    if (!hwnd) return;
    if (tooltipWnd) {
        // The tooltip control identifies a tool by window and id together, so both must match what
        // was registered.
        for (int id : tooltipIds) {
            TOOLINFOW ti{};
            ti.cbSize = sizeof ti;
            ti.hwnd = hwnd;
            ti.uId = UINT_PTR(id);
            SendMessageW(tooltipWnd, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        }
    }
    // The old tools are gone: their texts may go too. Every text is in place before a tool points
    // at it, so the vector never moves a text a tool uses.
    tooltipIds.clear();
    tooltipTexts.clear();
    tooltipCount = int(widgets.size());
    tooltipLangX = -1.0f;
    if (!tooltipWnd) return;
    for (size_t i = 0; i < widgets.size(); ++i)
        if (!widgets[i].toolTip.empty()) {
            // An id is the widget's index plus one: widget 0 gets id 1. Widgets without a tip get
            // no tool, so ids can have gaps, and updateTooltipRects subtracts the one again.
            tooltipIds.push_back(int(i) + 1);
            tooltipTexts.push_back(utf8ToWide(widgets[i].toolTip));
        }
    for (size_t k = 0; k < tooltipIds.size(); ++k) {
        const Widget& w = widgets[size_t(tooltipIds[k] - 1)];
        TOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        // With this flag the tooltip control watches the window's mouse messages itself, so
        // handleMessage need not relay them.
        ti.uFlags = TTF_SUBCLASS;
        ti.hwnd = hwnd;
        ti.uId = UINT_PTR(tooltipIds[k]);
        ti.rect = toolRect(w.rect, scale);
        ti.lpszText = &tooltipTexts[k][0];
        SendMessageW(tooltipWnd, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        if (w.langButton) tooltipLangX = w.rect.x;
    }
}

void ZBUi::updateTooltipRects() {
    if (!hwnd || !tooltipWnd) return;
    // Moves the existing tools without touching their texts. This holds only while the ids still
    // match the widget order; after the list is rebuilt, installTooltips must run instead.
    for (int id : tooltipIds) {
        if (id < 1 || id > int(widgets.size())) continue;
        const Widget& w = widgets[size_t(id - 1)];
        TOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        ti.hwnd = hwnd;
        ti.uId = UINT_PTR(id);
        ti.rect = toolRect(w.rect, scale);
        SendMessageW(tooltipWnd, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
        if (w.langButton) tooltipLangX = w.rect.x;
    }
}

// Without a window (creation failed) the capture is a flag, as in the window-less build.
void ZBUi::captureMouse() {
    if (hwnd)
        SetCapture(hwnd);
    else
        nativeCapture = true;
}

void ZBUi::releaseMouse() {
    // Releases only our own capture, never another window's. ReleaseCapture sends
    // WM_CAPTURECHANGED straight away, which runs captureLost; mouseRelease and rebuild therefore
    // reset dragWidget first, or the host would get a second endEdit.
    if (hwnd && GetCapture() == hwnd) ReleaseCapture();
    nativeCapture = false;
}

bool ZBUi::hasMouseCapture() const {
    return hwnd ? GetCapture() == hwnd : nativeCapture;
}

void ZBUi::takeFocus() {
    if (hwnd) SetFocus(hwnd);
}

void ZBUi::repaint() {
    // Only marks the window; several calls before the next WM_PAINT merge into one frame. FALSE
    // asks for no background erase.
    if (hwnd) InvalidateRect(hwnd, nullptr, FALSE);
}

bool ZBUi::createDeviceResources() {
    if (!hwnd || !canvasBackend) return false;
    return canvasCreateDeviceResources(hwnd, scale, renderTarget, *static_cast<D2DCanvas*>(canvasBackend));
}

void ZBUi::discardDeviceResources() {
    if (canvasBackend)
        canvasDiscardDeviceResources(renderTarget, *static_cast<D2DCanvas*>(canvasBackend));
    else
        canvas.releaseResources();
}

void ZBUi::dropCanvasBackend() {
    // The canvas lets go of the backend before it is deleted, so it never holds a dangling
    // pointer.
    canvas.backend = nullptr;
    delete static_cast<D2DCanvas*>(canvasBackend);
    canvasBackend = nullptr;
}

void ZBUi::paint() {
    if (!hwnd || !canvasBackend) return;
    D2DCanvas& d2d = *static_cast<D2DCanvas*>(canvasBackend);
    // A frame that cannot begin is skipped and not counted. The next tick invalidates the window
    // again, so drawing is retried about 33 ms later.
    if (!canvasBeginFrame(hwnd, scale, renderTarget, d2d)) return;
    drawFrame();
    const HRESULT hr = canvasEndFrame(renderTarget, d2d); // a lost device drops the target
    ZbUiFrameStats& st = zbuiFrameStats();
    ++st.frames;
    st.lastEndDraw = long(hr);
    if (FAILED(hr)) ++st.endDrawFailures;
}

intptr_t ZBUi::handleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
    // A copy, because WM_NCDESTROY clears the member and still needs the handle for its last
    // calls.
    HWND h = hwnd;
    switch (msg) {
    case WM_DESTROY:
        KillTimer(h, kTimerId);
        return 0;
    case WM_NCDESTROY: {
        // The parent went first and took our window with it: forget every handle now, so that a
        // later destroy touches no window that Windows may have handed to someone else.
        if (tooltipWnd && IsWindow(tooltipWnd)) DestroyWindow(tooltipWnd);
        tooltipWnd = nullptr;
        SetWindowLongPtrW(h, GWLP_USERDATA, 0);
        hwnd = nullptr;
        return DefWindowProcW(h, msg, wParam, lParam);
    }
    case WM_SIZE:
        canvasResizeTarget(renderTarget, h);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint validates the dirty region even when paint draws nothing. Without it Windows
        // would keep sending WM_PAINT.
        BeginPaint(h, &ps);
        paint();
        EndPaint(h, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // Claims the background as erased, so no blank fill flickers between frames.
        return 1;
    case WM_MOUSEACTIVATE:
        return MA_ACTIVATE;
    case WM_TIMER:
        tick();
        return 0;
    case WM_MOUSEMOVE:
        // The macro keeps the sign, since a captured drag can leave the window: pixel -30 at scale
        // 1.5 becomes -20. Dividing by scale also keeps the knob travel equal on screen: 270
        // pixels at 1.5 are the 180 units of a full turn.
        if (dragWidget >= 0) mouseMove(float(GET_Y_LPARAM(lParam)) / scale, (wParam & MK_SHIFT) != 0);
        return 0;
    case WM_LBUTTONDOWN:
    // Windows sends the double-click message in place of the second button-down, so both must
    // press; otherwise a button would miss every second fast click.
    case WM_LBUTTONDBLCLK:
        mousePress(float(GET_X_LPARAM(lParam)) / scale, float(GET_Y_LPARAM(lParam)) / scale,
                   msg == WM_LBUTTONDBLCLK);
        return 0;
    case WM_LBUTTONUP:
        mouseRelease(float(GET_X_LPARAM(lParam)) / scale, float(GET_Y_LPARAM(lParam)) / scale);
        return 0;
    case WM_MOUSEWHEEL: {
        // Wheel messages carry screen coordinates, unlike the other mouse messages here, so they
        // are converted before scaling. One notch is a delta of 120, which mouseWheel turns into 3
        // % of the range.
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(h, &pt);
        mouseWheel(float(pt.x) / scale, float(pt.y) / scale, GET_WHEEL_DELTA_WPARAM(wParam));
        return 0;
    }
    case WM_CAPTURECHANGED:
        // lParam is the window that gains the capture. If it is this one, nothing was lost;
        // otherwise an open drag must end its edit with the host.
        if (reinterpret_cast<HWND>(lParam) != h) captureLost();
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
        // A click takes the focus for the wheel, but the keys belong to the host (its space bar,
        // its shortcuts): hand each one to the parent as an embedded plug-in window should.
        if (HWND parent = GetParent(h)) return SendMessageW(parent, msg, wParam, lParam);
        return DefWindowProcW(h, msg, wParam, lParam);
    default:
        return DefWindowProcW(h, msg, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------------------------------
// Entry points

ZBUi* zbui_create(ZbHwnd parent, ZBEditorHost* host, float scale, int x, int y) {
    // Tested before any window exists, since createWindow ignores the result of the same call. The
    // caller gets null on failure and otherwise owns the editor until zbui_destroy.
    if (!zbCanvasCreateFactories()) return nullptr;
    ZBUi* ui = new ZBUi(parent, host, scale, x, y);
    if (!ui->hwnd) {
        delete ui;
        return nullptr;
    }
    return ui;
}

ZbHwnd zbui_window(ZBUi* ui) {
    return ui ? ui->hwnd : nullptr;
}

void zbui_set_scale(ZBUi* ui, float scale) {
    if (ui) ui->setScale(scale);
}

void zbui_destroy(ZBUi* ui) {
    // A host may close the editor from a callback made inside one of its messages. Deleting now
    // would free the object under wndProc, which deletes it later instead. In both cases the
    // caller must stop using the pointer.
    if (ui && ui->callDepth > 0) {
        ui->beginClose();
        return;
    }
    if (ui) ++zbuiFrameStats().editorsFreed;
    delete ui;
}

float dpiScaleForWindow(ZbHwnd hwnd) {
    using GetDpiProc = UINT(WINAPI*)(HWND);
    // GetDpiForWindow is missing on older Windows, so it is looked up at run time; a direct import
    // would stop the module from loading there. The static keeps the result, found or null, for
    // later calls.
    static const GetDpiProc getDpi = [] {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        if (!user32) user32 = LoadLibraryW(L"user32.dll");
        return user32 ? reinterpret_cast<GetDpiProc>(
                            reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetDpiForWindow")))
                      : nullptr;
    }();
    if (!getDpi || !hwnd) return 1.0f;
    const UINT dpi = getDpi(hwnd);
    // 96 dpi is 100 %, so 144 gives 1.5. The function returns 0 for an invalid window, which falls
    // back to 1.
    return dpi ? float(dpi) / 96.0f : 1.0f;
}

// ---------------------------------------------------------------------------------------------------
// Pictures

namespace {

// Accepts null and clears the pointer, so the cleanup can run in full whichever step failed.
template <class T> void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// COM for WIC on this thread, undone at the end of the scope when this call started it.
struct ComScope {
    ComScope() : hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        // S_FALSE, for a thread that already had COM in this mode, counts as success and must be
        // balanced too. A thread in the other mode gives a failure code, and then there is nothing
        // to undo.
        if (SUCCEEDED(hr)) CoUninitialize();
    }
    HRESULT hr;
};

HRESULT makeWic(IWICImagingFactory** f) {
    return CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                            reinterpret_cast<void**>(f));
}

// A chain of COM calls that stops at the first failure and remembers it, so a caller can say which step
// failed and with what code.
struct Steps {
    const char* failed = nullptr;
    HRESULT hr = S_OK;
    bool operator()(const char* step, HRESULT result) {
        // Only the first failure is kept; the return value lets callers chain steps with && so
        // that later ones are not run.
        if (FAILED(result) && !failed) {
            failed = step;
            hr = result;
        }
        return SUCCEEDED(result);
    }
    void tell(std::string* why) const {
        if (!why || !failed) return;
        char text[160];
        std::snprintf(text, sizeof text, "%s failed (0x%08lX)", failed, static_cast<unsigned long>(hr));
        *why = text;
    }
};

} // namespace

bool zbuiRenderBitmap(ZBUi* ui, std::vector<uint8_t>& bgra, int& width, int& height,
                      const std::function<void(Canvas&)>& extra, std::string* why) {
    Steps step;
    // A null ui stops before any step is recorded, so why stays unchanged in that case.
    if (!ui || !step("creating the Direct2D and DirectWrite factories", zbCanvasCreateFactories() ? S_OK : E_FAIL)) {
        step.tell(why);
        return false;
    }
    // Declared first so that it is destroyed last, after the COM objects below are released.
    ComScope com;
    IWICImagingFactory* wic = nullptr;
    width = zbScaledSize(kZBEditorWidth, ui->scale);
    height = zbScaledSize(kZBEditorHeight, ui->scale);
    IWICBitmap* bmp = nullptr;
    ID2D1RenderTarget* rt = nullptr;
    bool ok = false;
    // The resolution does the scaling: at scale 1.5 it is 144 dpi, so 100 drawing units cover 150
    // pixels and drawFrame works in unscaled units.
    const float dpi = 96.0f * ui->scale;
    if (step("CoCreateInstance(WICImagingFactory)", makeWic(&wic)) &&
        step("IWICImagingFactory::CreateBitmap",
             wic->CreateBitmap(UINT(width), UINT(height), GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad,
                               &bmp)) &&
        step("ID2D1Factory::CreateWicBitmapRenderTarget",
             zbD2DFactory()->CreateWicBitmapRenderTarget(
                 bmp,
                 D2D1::RenderTargetProperties(
                     D2D1_RENDER_TARGET_TYPE_DEFAULT,
                     D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), dpi, dpi),
                 &rt))) {
        // The editor's canvas draws into the bitmap for this one frame, then goes back to its window.
        D2DCanvas picture;
        rt->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
        picture.init(rt);
        // The window's backend is remembered because picture lives only in this block; leaving
        // without putting it back would leave the canvas pointing at a dead object.
        CanvasBackend* windowBackend = ui->canvas.backend;
        ui->canvas.backend = &picture;
        rt->BeginDraw();
        rt->SetTransform(D2D1::Matrix3x2F::Identity());
        rt->Clear(D2D1::ColorF(14.0f / 255.0f, 15.0f / 255.0f, 18.0f / 255.0f, 1.0f));
        ui->drawFrame();
        if (extra) extra(ui->canvas);
        ok = step("ID2D1RenderTarget::EndDraw", rt->EndDraw());
        ui->canvas.backend = windowBackend;
        picture.releaseResources();
        WICRect all{0, 0, width, height};
        IWICBitmapLock* lock = nullptr;
        if (ok && step("IWICBitmap::Lock", bmp->Lock(&all, WICBitmapLockRead, &lock))) {
            UINT stride = 0, size = 0;
            BYTE* data = nullptr;
            lock->GetStride(&stride);
            lock->GetDataPointer(&size, &data);
            bgra.resize(size_t(width) * size_t(height) * 4);
            // Copied row by row because the bitmap's stride may be larger than width * 4, while
            // bgra is packed without gaps.
            for (int y = 0; y < height; ++y)
                std::memcpy(&bgra[size_t(y) * size_t(width) * 4], data + size_t(y) * stride,
                            size_t(width) * 4);
            release(lock);
        } else {
            ok = false;
        }
    }
    release(rt);
    release(bmp);
    release(wic);
    step.tell(why);
    return ok;
}

bool zbSavePng(const std::wstring& path, const uint8_t* bgra, int width, int height, std::string* why) {
    ComScope com;
    Steps step;
    IWICImagingFactory* wic = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* enc = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    WICPixelFormatGUID fmt = GUID_WICPixelFormat32bppBGRA; // opaque pictures: the same bytes
    // Each step uses an object made by an earlier one, so the order is fixed. SetPixelFormat may
    // change fmt to a format the encoder prefers; the next step rejects that, as the bytes would
    // be misread. Rows must be packed, width * 4 bytes each, as zbuiRenderBitmap delivers them.
    // The frame is committed before the encoder, and the file is complete only after both.
    const bool ok =
        step("CoCreateInstance(WICImagingFactory)", makeWic(&wic)) &&
        step("IWICImagingFactory::CreateStream", wic->CreateStream(&stream)) &&
        step("IWICStream::InitializeFromFilename", stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
        step("IWICImagingFactory::CreateEncoder", wic->CreateEncoder(GUID_ContainerFormatPng, nullptr, &enc)) &&
        step("IWICBitmapEncoder::Initialize", enc->Initialize(stream, WICBitmapEncoderNoCache)) &&
        step("IWICBitmapEncoder::CreateNewFrame", enc->CreateNewFrame(&frame, nullptr)) &&
        step("IWICBitmapFrameEncode::Initialize", frame->Initialize(nullptr)) &&
        step("IWICBitmapFrameEncode::SetSize", frame->SetSize(UINT(width), UINT(height))) &&
        step("IWICBitmapFrameEncode::SetPixelFormat", frame->SetPixelFormat(&fmt)) &&
        step("IWICBitmapFrameEncode::SetPixelFormat (32-bit BGRA refused)",
             IsEqualGUID(fmt, GUID_WICPixelFormat32bppBGRA) ? S_OK : WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT) &&
        step("IWICBitmapFrameEncode::WritePixels",
             frame->WritePixels(UINT(height), UINT(width) * 4, UINT(width) * UINT(height) * 4,
                                const_cast<BYTE*>(bgra))) &&
        step("IWICBitmapFrameEncode::Commit", frame->Commit()) &&
        step("IWICBitmapEncoder::Commit", enc->Commit());
    release(frame);
    release(enc);
    release(stream);
    release(wic);
    step.tell(why);
    return ok;
}
