// The editor's window shell under Wine with a recording host: window class, child window, timer,
// frames, scale changes, a lost device, tooltips and destruction in both orders.
#include <windows.h>

#include <commctrl.h>
#include <d2d1.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "editor_fakes.h"
#include "zb_canvas_d2d.h"
#include "zb_settings.h"
#include "zb_text.h"
#include "zb_ui.h"
#include "zb_ui_win.h"

using namespace zbtest;

namespace {

// One top-level window for the whole program: under Wine without a window manager, destroying a
// visible top-level window waits about 2 s for X. Hosts hand the editor a child window anyway.
HWND frameWindow() {
    static HWND frame = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZbTestParent";
        RegisterClassW(&wc);
        return CreateWindowW(L"ZbTestParent", L"frame", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 2400,
                             1100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }();
    return frame;
}

// The parent window a host hands to the editor.
HWND makeParent(int w = 1318, int h = 556) {
    return CreateWindowW(L"ZbTestParent", L"parent", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, w, h,
                         frameWindow(), nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Longest wait for something that must come soon: software rendering on a loaded machine is slow.
constexpr DWORD kWaitMs = 15000;

// Runs the thread's message loop until done() or the time is up; returns the milliseconds taken.
template <class F> ULONGLONG pump(DWORD maxMs, F done) {
    const ULONGLONG start = GetTickCount64();
    while (!done() && GetTickCount64() - start < maxMs) {
        MSG msg;
        while (!done() && GetTickCount64() - start < maxMs && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (!done()) Sleep(1);
    }
    return GetTickCount64() - start;
}
void pumpFor(DWORD ms) {
    pump(ms, [] { return false; });
}

// The render target the editor's canvas is bound to.
ID2D1RenderTarget* d2dTarget(ZBUi* ui) {
    return ui->canvasBackend ? static_cast<D2DCanvas*>(ui->canvasBackend)->target : nullptr;
}

SIZE clientSize(HWND h) {
    RECT r{};
    GetClientRect(h, &r);
    return {r.right - r.left, r.bottom - r.top};
}

struct Editor {
    explicit Editor(float scale = 1.0f) : parent(makeParent()), ui(zbui_create(parent, &host, scale, 0, 0)) {}
    ~Editor() {
        zbui_destroy(ui);
        if (IsWindow(parent)) DestroyWindow(parent);
    }
    RecordingHost host;
    HWND parent;
    ZBUi* ui;
};

} // namespace

TEST(EditorShell, CreatesAChildWindowOnceTheClassIsThere) {
    RecordingHost host;
    EXPECT_EQ(zbui_create(nullptr, &host, 1.0f, 0, 0), nullptr); // a child needs a parent
    EXPECT_EQ(zbui_window(nullptr), nullptr);
    zbui_set_scale(nullptr, 2.0f);
    zbui_destroy(nullptr);

    const long before = zbuiFrameStats().classRegistrations;
    Editor a, b;
    ASSERT_NE(a.ui, nullptr);
    ASSERT_NE(b.ui, nullptr);
    EXPECT_LE(zbuiFrameStats().classRegistrations, 1);
    EXPECT_EQ(zbuiFrameStats().classRegistrations - before, before == 0 ? 1 : 0);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    ASSERT_TRUE(GetClassInfoExW(moduleHandle(), L"QuorvaneZBVELMORAView", &wc));
    EXPECT_EQ(wc.style, UINT(CS_DBLCLKS));
    EXPECT_EQ(wc.hbrBackground, nullptr);
    EXPECT_EQ(wc.cbWndExtra, 0);

    const HWND h = zbui_window(a.ui);
    ASSERT_TRUE(IsWindow(h));
    EXPECT_EQ(GetParent(h), a.parent);
    const LONG style = GetWindowLongW(h, GWL_STYLE);
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_TRUE(style & WS_VISIBLE);
    EXPECT_TRUE(style & WS_CLIPSIBLINGS);
    wchar_t title[32] = {};
    GetWindowTextW(h, title, 32);
    EXPECT_STREQ(title, L"ZBVELMORA");
    const SIZE s = clientSize(h);
    EXPECT_EQ(s.cx, 1318);
    EXPECT_EQ(s.cy, 556);
    EXPECT_EQ(reinterpret_cast<ZBUi*>(GetWindowLongPtrW(h, GWLP_USERDATA)), a.ui);
    EXPECT_EQ(zbui_window(a.ui), a.ui->hwnd);
    EXPECT_NE(zbui_window(a.ui), zbui_window(b.ui));

    // A window position is honoured; the size follows the scale.
    RecordingHost host2;
    HWND p = makeParent(2400, 1000);
    ZBUi* moved = zbui_create(p, &host2, 1.25f, 40, 30);
    ASSERT_NE(moved, nullptr);
    RECT wr{};
    GetWindowRect(moved->hwnd, &wr);
    POINT tl{wr.left, wr.top};
    ScreenToClient(p, &tl);
    EXPECT_EQ(tl.x, 40);
    EXPECT_EQ(tl.y, 30);
    EXPECT_EQ(clientSize(moved->hwnd).cx, 1648);
    EXPECT_EQ(clientSize(moved->hwnd).cy, 695);
    zbui_destroy(moved);
    DestroyWindow(p);
}

TEST(EditorShell, TicksAboutThirtyTimesASecondReadingEveryValue) {
    Editor e;
    ASSERT_NE(e.ui, nullptr);
    EXPECT_EQ(e.host.getParamCalls, 48); // construction
    // The timer alone: a hidden window is not painted (software rendering under a loaded machine
    // would otherwise hold the tick back).
    ShowWindow(e.parent, SW_HIDE);
    pumpFor(200); // settle
    // Each tick's time as the loop hands it out. A timer fires at most once per period however late its
    // thread runs, so the busiest second shows the period: 30 ticks at 33 ms, 11 at most at 100 ms. A
    // loaded machine only delays ticks, so it may take longer to see such a second, never more in one.
    const long params0 = e.host.getParamCalls, viz0 = e.host.getVizCalls;
    std::vector<ULONGLONG> at;
    long seen = viz0;
    const ULONGLONG start = GetTickCount64();
    auto busiestSecond = [&] {
        size_t best = 0;
        for (size_t i = 0, j = 0; j < at.size(); ++j) {
            while (at[j] - at[i] >= 1000)
                ++i;
            best = std::max(best, j - i + 1);
        }
        return best;
    };
    const ULONGLONG ms = pump(kWaitMs, [&] {
        if (e.host.getVizCalls != seen) {
            seen = e.host.getVizCalls;
            at.push_back(GetTickCount64());
        }
        return GetTickCount64() - start >= 1500 && busiestSecond() >= 20;
    });
    const double ticks = double(e.host.getVizCalls - viz0);
    const double perSecond = ticks * 1000.0 / double(ms);
    std::printf("%.1f ticks per second over %llu ms, %zu in the busiest second\n", perSecond, ms,
                busiestSecond());
    EXPECT_GE(busiestSecond(), 20u); // a 100 ms timer would fail
    EXPECT_LT(perSecond, 31.5);      // never faster than one per 33 ms
    EXPECT_EQ(e.host.getParamCalls - params0, long(ticks) * 48);
    // Values the host changes show in the editor at the next tick.
    e.host.values[ZBP_OUTPUT] = -12.0f;
    e.host.bypass = true;
    pump(kWaitMs, [&] { return e.ui->val[ZBP_OUTPUT] == -12.0f; });
    EXPECT_EQ(e.ui->val[ZBP_OUTPUT], -12.0f);
    EXPECT_TRUE(e.ui->bypass);
}

TEST(EditorShell, FramesAtScaleOneAndOneAndAHalf) {
    Editor e;
    ASSERT_NE(e.ui, nullptr);
    ZbUiFrameStats& st = zbuiFrameStats();
    const long frames0 = st.frames, failures0 = st.endDrawFailures;
    pump(kWaitMs, [&] { return st.frames >= frames0 + 5; });
    EXPECT_GE(st.frames, frames0 + 5);
    EXPECT_EQ(st.endDrawFailures, failures0);
    EXPECT_EQ(st.lastEndDraw, long(S_OK));
    ASSERT_NE(e.ui->renderTarget, nullptr);
    // The render target works in logical pixels: 1318 x 556 at 96 dpi x scale.
    D2D1_SIZE_F logical = e.ui->renderTarget->GetSize();
    EXPECT_FLOAT_EQ(logical.width, 1318.0f);
    EXPECT_FLOAT_EQ(logical.height, 556.0f);

    zbui_set_scale(e.ui, 1.5f);
    EXPECT_EQ(e.ui->renderTarget, nullptr); // dropped; the next paint makes one at the new DPI
    EXPECT_EQ(clientSize(e.ui->hwnd).cx, 1977);
    EXPECT_EQ(clientSize(e.ui->hwnd).cy, 834);
    const long frames1 = st.frames;
    pump(kWaitMs, [&] { return st.frames >= frames1 + 5; });
    EXPECT_GE(st.frames, frames1 + 5);
    EXPECT_EQ(st.endDrawFailures, failures0);
    ASSERT_NE(e.ui->renderTarget, nullptr);
    float dx = 0, dy = 0;
    e.ui->renderTarget->GetDpi(&dx, &dy);
    EXPECT_FLOAT_EQ(dx, 144.0f);
    EXPECT_FLOAT_EQ(dy, 144.0f);
    logical = e.ui->renderTarget->GetSize();
    EXPECT_NEAR(logical.width, 1318.0f, 0.01f);
    EXPECT_NEAR(logical.height, 556.0f, 0.01f);
    const D2D1_SIZE_U px = e.ui->renderTarget->GetPixelSize();
    EXPECT_EQ(px.width, 1977u);
    EXPECT_EQ(px.height, 834u);

    // Ignored: not positive, or within 0.001 of the current scale.
    ID2D1HwndRenderTarget* kept = e.ui->renderTarget;
    for (float s : {0.0f, -1.0f, 1.5009f})
        zbui_set_scale(e.ui, s);
    EXPECT_EQ(e.ui->renderTarget, kept);
    EXPECT_EQ(e.ui->scale, 1.5f);
    EXPECT_EQ(clientSize(e.ui->hwnd).cx, 1977);
}

TEST(EditorShell, LostDeviceMakesANewTargetAtTheNextPaint) {
    Editor e;
    ASSERT_NE(e.ui, nullptr);
    ZbUiFrameStats& st = zbuiFrameStats();
    pump(kWaitMs, [&] { return e.ui->renderTarget != nullptr; });
    ASSERT_NE(e.ui->renderTarget, nullptr);
    EXPECT_EQ(d2dTarget(e.ui), e.ui->renderTarget);
    const long targets0 = canvasTargetsCreated(), failures0 = st.endDrawFailures, frames0 = st.frames;

    zbuiForceLostDeviceOnce(e.ui);
    pump(kWaitMs, [&] { return st.frames > frames0; });
    ASSERT_EQ(st.frames, frames0 + 1);
    EXPECT_EQ(st.lastEndDraw, long(D2DERR_RECREATE_TARGET));
    EXPECT_EQ(st.endDrawFailures, failures0 + 1);
    EXPECT_EQ(e.ui->renderTarget, nullptr);
    EXPECT_EQ(d2dTarget(e.ui), nullptr);

    pump(kWaitMs, [&] { return st.frames > frames0 + 2; });
    EXPECT_EQ(canvasTargetsCreated(), targets0 + 1);
    ASSERT_NE(e.ui->renderTarget, nullptr);
    EXPECT_EQ(d2dTarget(e.ui), e.ui->renderTarget); // bound again
    EXPECT_EQ(st.lastEndDraw, long(S_OK));
}

TEST(EditorShell, TooltipsOnTheLanguageButtonAndTheLimiterAuto) {
    Editor e(1.25f);
    ASSERT_NE(e.ui, nullptr);
    ASSERT_NE(e.ui->tooltipWnd, nullptr);
    EXPECT_EQ(e.ui->tooltipCount, 56);
    EXPECT_EQ(SendMessageW(e.ui->tooltipWnd, TTM_GETTOOLCOUNT, 0, 0), 2);
    // The first frame moves the language button: its tool follows.
    ZbUiFrameStats& st = zbuiFrameStats();
    const long frames = st.frames;
    pump(kWaitMs, [&] { return st.frames > frames; });
    const RectF lang = e.ui->widgets[2].rect;
    ASSERT_TRUE(e.ui->widgets[2].langButton);
    EXPECT_NE(lang.x, 330.0f);
    const struct {
        UINT_PTR id;
        RECT rect;
    } tools[] = {
        // Widget rects times 1.25, each edge truncated.
        {3, {LONG(lang.x * 1.25f), 25, LONG((lang.x + 34) * 1.25f), 55}}, // language button (x, 20, 34, 24)
        {56, {1555, 643, 1615, 667}},                                     // limiter AUTO (1244, 515, 48, 19)
    };
    for (const auto& t : tools) {
        TOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        ti.hwnd = e.ui->hwnd;
        ti.uId = t.id;
        wchar_t text[256] = {};
        ti.lpszText = text;
        ASSERT_TRUE(SendMessageW(e.ui->tooltipWnd, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti)))
            << t.id;
        EXPECT_EQ(ti.rect.left, t.rect.left) << t.id;
        EXPECT_EQ(ti.rect.top, t.rect.top) << t.id;
        EXPECT_EQ(ti.rect.right, t.rect.right) << t.id;
        EXPECT_EQ(ti.rect.bottom, t.rect.bottom) << t.id;
        EXPECT_TRUE(ti.uFlags & TTF_SUBCLASS);
    }
    // A second registration replaces the first; rebuilds keep two tools and two texts.
    e.ui->installTooltips();
    EXPECT_EQ(SendMessageW(e.ui->tooltipWnd, TTM_GETTOOLCOUNT, 0, 0), 2);
    for (int i = 0; i < 20; ++i)
        e.ui->rebuild();
    EXPECT_EQ(SendMessageW(e.ui->tooltipWnd, TTM_GETTOOLCOUNT, 0, 0), 2);
    EXPECT_EQ(e.ui->tooltipTexts.size(), 2u);
    // After a scale change the tool is the drawn button times the new scale.
    e.ui->setScale(1.5f);
    const long frames2 = st.frames;
    pump(kWaitMs, [&] { return st.frames > frames2; });
    const RectF moved = e.ui->widgets[2].rect;
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = e.ui->hwnd;
    ti.uId = 3;
    wchar_t text[256] = {};
    ti.lpszText = text;
    ASSERT_TRUE(SendMessageW(e.ui->tooltipWnd, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti)));
    EXPECT_EQ(ti.rect.left, LONG(moved.x * 1.5f));
    EXPECT_EQ(ti.rect.top, 30);
    EXPECT_EQ(ti.rect.right, LONG((moved.x + 34) * 1.5f));
    EXPECT_EQ(ti.rect.bottom, 66);
    EXPECT_EQ(std::wstring(text), utf8ToWide(zbTextIn(ZBT_LANGUAGE, e.ui->builtLang)));
}

namespace {

LPARAM clientPoint(float x, float y) {
    return MAKELPARAM(int(x), int(y));
}

size_t countOf(const std::vector<std::string>& log, const std::string& what) {
    size_t n = 0;
    for (const std::string& e : log)
        n += e == what;
    return n;
}

} // namespace

TEST(EditorInput, RealMouseMessagesAtScaleTwo) {
    Editor e(2.0f);
    ASSERT_NE(e.ui, nullptr);
    HWND h = e.ui->hwnd;
    e.host.values[ZBP_BASS_AMOUNT] = 0.0f;
    e.ui->readState();
    const Widget* knob = nullptr;
    for (const Widget& w : e.ui->widgets)
        if (w.kind == WidgetKind::Knob && w.param == ZBP_BASS_AMOUNT) knob = &w;
    ASSERT_NE(knob, nullptr);
    const float px = (knob->rect.x + 32) * 2, py = (knob->rect.y + 41) * 2;
    // 360 physical pixels at scale 2 are the whole range.
    PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, clientPoint(px, py));
    for (int s = 1; s <= 6; ++s)
        PostMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, clientPoint(px + 40, py - 60 * s));
    pump(kWaitMs, [&] { return countOf(e.host.log, "set 6") == 6; });
    EXPECT_EQ(GetCapture(), h);
    EXPECT_NEAR(e.host.values[ZBP_BASS_AMOUNT], 100.0f, 1e-3);
    // A capture change that names the editor itself changes nothing.
    SendMessageW(h, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(h));
    EXPECT_EQ(countOf(e.host.log, "end 6"), 0u);
    EXPECT_EQ(e.ui->dragWidget >= 0, true);
    // Another window takes the capture: the drag ends with its endEdit.
    HWND other = makeParent(100, 100);
    SetCapture(other);
    pump(kWaitMs, [&] { return countOf(e.host.log, "end 6") == 1; });
    EXPECT_EQ(countOf(e.host.log, "end 6"), 1u);
    EXPECT_EQ(e.ui->dragWidget, -1);
    ReleaseCapture();
    DestroyWindow(other);
    PostMessageW(h, WM_LBUTTONUP, 0, clientPoint(px, py));
    pump(200, [] { return false; });
    EXPECT_EQ(countOf(e.host.log, "end 6"), 1u);

    // The wheel arrives in screen coordinates: one notch down is 3 %.
    POINT sp{LONG(px), LONG(py)};
    ClientToScreen(h, &sp);
    PostMessageW(h, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), MAKELPARAM(sp.x, sp.y));
    pump(kWaitMs, [&] { return countOf(e.host.log, "end 6") == 2; });
    EXPECT_NEAR(e.host.values[ZBP_BASS_AMOUNT], 97.0f, 1e-3);
    EXPECT_EQ(countOf(e.host.log, "begin 6"), 2u);
}

namespace {

// The key messages a window of the live application's kind receives, by message.
std::vector<UINT> gMainKeys;

LRESULT CALLBACK keyMainProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if ((msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || msg == WM_APP) {
        gMainKeys.push_back(msg);
        return 0;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

// The live application's loop: the dialog manager first, for Tab between the bar's controls.
template <class F> void pumpDialog(HWND main, F done) {
    const ULONGLONG start = GetTickCount64();
    while (!done() && GetTickCount64() - start < kWaitMs) {
        MSG msg;
        while (!done() && GetTickCount64() - start < kWaitMs &&
               PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (IsDialogMessageW(main, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (!done()) Sleep(1);
    }
}

size_t keysOf(UINT msg) {
    return size_t(std::count(gMainKeys.begin(), gMainKeys.end(), msg));
}

} // namespace

TEST(EditorInput, KeysInTheLiveWindowReachItAndTabStillWalksTheBar) {
    // The editor, a device box and a check box in one window, as the live application has them.
    WNDCLASSW wc{};
    wc.lpfnWndProc = keyMainProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZbTestLiveMain";
    RegisterClassW(&wc);
    HWND main = CreateWindowW(L"ZbTestLiveMain", L"live", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1318,
                              614, frameWindow(), nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(main, nullptr);
    RecordingHost host;
    ZBUi* ui = zbui_create(main, &host, 1.0f, 0, 0);
    ASSERT_NE(ui, nullptr);
    HWND box = CreateWindowW(L"ComboBox", L"",
                             WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, 15, 578, 220,
                             300, main, reinterpret_cast<HMENU>(101), GetModuleHandleW(nullptr), nullptr);
    HWND check =
        CreateWindowW(L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 898, 582, 18, 18,
                      main, reinterpret_cast<HMENU>(107), GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(box && check);
    HWND h = ui->hwnd;
    gMainKeys.clear();

    // A click where the editor has no control gives it the focus.
    PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    pumpDialog(main, [&] { return GetFocus() == h; });
    ASSERT_EQ(GetFocus(), h);

    // The space bar: down, its character (made by the loop) and up reach the window once each.
    PostMessageW(h, WM_KEYDOWN, VK_SPACE, 0x00390001);
    PostMessageW(h, WM_KEYUP, VK_SPACE, LPARAM(0xC0390001u));
    pumpDialog(main, [&] { return keysOf(WM_KEYUP) == 1 && keysOf(WM_CHAR) == 1; });
    PostMessageW(main, WM_APP, 0, 0); // behind anything the keys left in the queue
    pumpDialog(main, [&] { return keysOf(WM_APP) == 1; });
    EXPECT_EQ(keysOf(WM_KEYDOWN), 1u);
    EXPECT_EQ(keysOf(WM_CHAR), 1u);
    EXPECT_EQ(keysOf(WM_KEYUP), 1u);
    EXPECT_EQ(gMainKeys.size(), 4u);
    EXPECT_EQ(GetFocus(), h);

    // Tab from the editor walks the bar and wraps; the dialog manager keeps it to itself.
    gMainKeys.clear();
    for (HWND want : {box, check, box}) {
        PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0x000F0001);
        PostMessageW(GetFocus(), WM_KEYUP, VK_TAB, LPARAM(0xC00F0001u));
        pumpDialog(main, [&] { return GetFocus() == want; });
        EXPECT_EQ(GetFocus(), want);
    }
    EXPECT_EQ(keysOf(WM_KEYDOWN), 0u);

    // Space on the check box still ticks it.
    SetFocus(check);
    PostMessageW(check, WM_KEYDOWN, VK_SPACE, 0x00390001);
    PostMessageW(check, WM_KEYUP, VK_SPACE, LPARAM(0xC0390001u));
    pumpDialog(main, [&] { return SendMessageW(check, BM_GETCHECK, 0, 0) == BST_CHECKED; });
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);

    zbui_destroy(ui);
    DestroyWindow(main);
}

TEST(EditorShell, ParentDestroyedFirst) {
    Editor first, second;
    ASSERT_NE(first.ui, nullptr);
    ASSERT_NE(second.ui, nullptr);
    const HWND tip = first.ui->tooltipWnd;
    ASSERT_TRUE(IsWindow(tip));
    pumpFor(150);

    // The host closes its window before it destroys the editor.
    DestroyWindow(first.parent);
    EXPECT_EQ(zbui_window(first.ui), nullptr);
    EXPECT_EQ(first.ui->tooltipWnd, nullptr);
    EXPECT_FALSE(IsWindow(tip));
    const long ticks = first.host.getVizCalls;
    const long ticks2 = second.host.getVizCalls;
    pumpFor(300);
    EXPECT_EQ(first.host.getVizCalls, ticks); // its timer died with the window
    pump(kWaitMs, [&] { return second.host.getVizCalls > ticks2 + 3; });
    EXPECT_GT(second.host.getVizCalls, ticks2 + 3);

    // A window that takes over the parent's place must survive the late destroy.
    HWND newcomer = makeParent();
    zbui_destroy(first.ui);
    first.ui = nullptr;
    EXPECT_TRUE(IsWindow(newcomer));
    const long ticks3 = second.host.getVizCalls;
    pump(kWaitMs, [&] { return second.host.getVizCalls > ticks3 + 3; });
    EXPECT_GT(second.host.getVizCalls, ticks3 + 3);
    EXPECT_TRUE(IsWindow(zbui_window(second.ui)));
    DestroyWindow(newcomer);
}

TEST(EditorShell, DestroyedEditorLeavesNoWindowAndNoTimer) {
    Editor e;
    ASSERT_NE(e.ui, nullptr);
    const HWND h = zbui_window(e.ui), tip = e.ui->tooltipWnd;
    zbui_destroy(e.ui);
    e.ui = nullptr;
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(IsWindow(tip));
    EXPECT_EQ(GetWindow(e.parent, GW_CHILD), nullptr);
    const long ticks = e.host.getVizCalls;
    pumpFor(200);
    EXPECT_EQ(e.host.getVizCalls, ticks);
}

TEST(EditorShell, DpiScaleOfAWindow) {
    EXPECT_EQ(dpiScaleForWindow(nullptr), 1.0f);
    HWND p = makeParent();
    using GetDpiProc = UINT(WINAPI*)(HWND);
    auto getDpi = reinterpret_cast<GetDpiProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const float want = (getDpi && getDpi(p)) ? float(getDpi(p)) / 96.0f : 1.0f;
    EXPECT_EQ(dpiScaleForWindow(p), want);
    DestroyWindow(p);
}

TEST(EditorShell, TextToUtf16) {
    EXPECT_EQ(utf8ToWide(""), L"");
    EXPECT_EQ(utf8ToWide("\xE4\xB8\xAD\xE6\x96\x87 \xE2\x80\x93\xE2\x88\x9E"), L"\u4E2D\u6587 \u2013\u221E");
    EXPECT_EQ(utf8ToWide(std::string("a\0b", 3)), std::wstring(L"a\0b", 3)); // the whole byte length
}

// ---------------------------------------------------------------------------------------------------
// Pictures: the editor's frame drawn in-process (screen grabbers do not see Direct2D child windows
// under Wine), saved to <build>/screens.

namespace {

std::wstring screensDir() {
    wchar_t exe[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring dir(exe, n);
    dir.resize(dir.find_last_of(L"\\/") + 1);
    std::wstring rel = ZB_SCREENS_DIR;
    for (auto& c : rel)
        if (c == L'/') c = L'\\';
    dir += rel;
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir + L"\\";
}

struct Picture {
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    // Straight RGB of the pixel at physical (x, y); the pictures are opaque.
    COLORREF at(int x, int y) const {
        const uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
        return RGB(p[2], p[1], p[0]);
    }
    // Pixels inside a logical rectangle (scaled) that differ from the background.
    int inkIn(const RectF& r, float scale) const {
        int n = 0;
        for (int y = int(r.y * scale); y < int((r.y + r.h) * scale) && y < h; ++y)
            for (int x = int(r.x * scale); x < int((r.x + r.w) * scale) && x < w; ++x)
                n += at(x, y) != RGB(0x0E, 0x0F, 0x12);
        return n;
    }
};

const Col kWhite = {0.94f, 0.95f, 0.96f, 1.0f};
const Col kCardLine = {0.35f, 0.38f, 0.45f, 1.0f};
const Col kAreaLine = {0.30f, 0.60f, 1.0f, 1.0f};
const Col kKindLine[5] = {
    {0.78f, 0.96f, 0.26f, 1.0f}, // knob: lime
    {1.0f, 0.54f, 0.20f, 1.0f},  // pill: orange
    {0.40f, 0.85f, 0.95f, 1.0f}, // meter: cyan
    {0.95f, 0.40f, 0.80f, 1.0f}, // readout: pink
    {1.0f, 0.90f, 0.30f, 1.0f},  // button: yellow
};

// The layout as outlines with the texts the widgets carry, so that a person can check the places,
// the labels and whether they fit.
void drawLayout(const ZBUi& ui, Canvas& c) {
    auto outline = [&](const RectF& r, Col col) {
        c.drawRoundRect(r.x + 0.5f, r.y + 0.5f, r.x + r.w - 0.5f, r.y + r.h - 0.5f, 3, 3, col, 1.0f);
    };
    for (const RectF& a : {ui.displayRect, ui.ioRect, ui.presetRect})
        outline(a, kAreaLine);
    c.drawText("display", {ui.displayRect.x + 8, ui.displayRect.y + 6, 200, 14}, 11, 500, kAreaLine, 0, false,
               0);
    c.drawTextFit("preset", {ui.presetRect.x + 4, ui.presetRect.y + 9, ui.presetRect.w - 8, 14}, 11, 500,
                  kAreaLine, 0, false, 1);
    c.drawText("in / out", {ui.ioRect.x + 4, ui.ioRect.y + 17, ui.ioRect.w - 8, 14}, 11, 500, kAreaLine, 0,
               false, 1);
    for (const Card& card : ui.cards) {
        outline(card.rect, kCardLine);
        c.drawText(card.number, {card.rect.x + 10, card.rect.y + 10, 20, 14}, 12, 800, kAreaLine, 0, true, 0);
        c.drawTextFit(card.title, {card.rect.x + 26, card.rect.y + 10, card.rect.w - 80, 14}, 12, 700, kWhite,
                      1.0f, false, 0);
    }
    for (const Widget& w : ui.widgets) {
        const Col line = kKindLine[int(w.kind)];
        outline(w.rect, line);
        const std::string& text = w.kind == WidgetKind::Pill ? w.onText : w.label;
        const float size = w.rect.h < 30 ? 9.5f : 11.0f;
        c.drawTextFit(text, {w.rect.x + 2, w.rect.y + (w.rect.h - size * 1.3f) / 2, w.rect.w - 4, size}, size,
                      600, line, 0.5f, false, 1);
    }
}

} // namespace

TEST(EditorPictures, TheEditorAtScaleOneAndOneAndAHalf) {
    for (float scale : {1.0f, 1.5f}) {
        Editor e(scale);
        ASSERT_NE(e.ui, nullptr);
        Picture pic;
        ASSERT_TRUE(zbuiRenderBitmap(e.ui, pic.px, pic.w, pic.h)) << scale;
        EXPECT_EQ(pic.w, zbScaledSize(kZBEditorWidth, scale));
        EXPECT_EQ(pic.h, zbScaledSize(kZBEditorHeight, scale));
        // The frame: every card and every widget carries ink, the margins stay background.
        for (const Card& c : e.ui->cards)
            EXPECT_GT(pic.inkIn(c.rect, scale), int(c.rect.w * c.rect.h * scale * scale / 2)) << c.title;
        for (const Widget& w : e.ui->widgets)
            EXPECT_GT(pic.inkIn(w.rect, scale), 10) << w.label;
        EXPECT_GT(pic.inkIn(e.ui->presetRect, scale), 200);
        EXPECT_GT(pic.inkIn(e.ui->ioRect, scale), 200);
        EXPECT_EQ(pic.inkIn({0, 296, 14, 12}, scale), 0);
        EXPECT_EQ(pic.at(0, 0), RGB(0x0E, 0x0F, 0x12));
        EXPECT_EQ(pic.at(pic.w - 1, pic.h - 1), RGB(0x0E, 0x0F, 0x12));
        EXPECT_TRUE(zbSavePng(screensDir() + (scale == 1.0f ? L"editor_1.png" : L"editor_1.5.png"),
                              pic.px.data(), pic.w, pic.h));
        // The window's canvas is untouched: its own frames still come.
        ZbUiFrameStats& st = zbuiFrameStats();
        const long frames = st.frames, failures = st.endDrawFailures;
        pump(kWaitMs, [&] { return st.frames > frames + 1; });
        EXPECT_GT(st.frames, frames + 1);
        EXPECT_EQ(st.endDrawFailures, failures);
    }
}

TEST(EditorPictures, LayoutOutlinesWithTheirTexts) {
    const struct {
        int lang;
        float scale;
        const wchar_t* file;
    } rows[] = {{ZB_LANG_EN, 1.0f, L"layout_en.png"},
                {ZB_LANG_DE, 1.0f, L"layout_de.png"},
                {ZB_LANG_ZH, 1.5f, L"layout_zh_1.5.png"}};
    for (const auto& r : rows) {
        setLanguage(r.lang);
        Editor e(r.scale);
        ASSERT_NE(e.ui, nullptr);
        Picture pic;
        ASSERT_TRUE(zbuiRenderBitmap(e.ui, pic.px, pic.w, pic.h, [&](Canvas& c) { drawLayout(*e.ui, c); }));
        EXPECT_TRUE(zbSavePng(screensDir() + r.file, pic.px.data(), pic.w, pic.h));
        // Every widget shows its outline at its place and a text inside it.
        for (size_t i = 0; i < e.ui->widgets.size(); ++i) {
            const Widget& w = e.ui->widgets[i];
            const Col line = kKindLine[int(w.kind)];
            const COLORREF edge =
                pic.at(int((w.rect.x + w.rect.w / 2) * r.scale), int((w.rect.y + 0.5f) * r.scale));
            EXPECT_NEAR(GetRValue(edge), line.r * 255.0f, 40.0f) << i;
            EXPECT_NEAR(GetGValue(edge), line.g * 255.0f, 40.0f) << i;
            const RectF inner{w.rect.x + 3, w.rect.y + 3, w.rect.w - 6, w.rect.h - 6};
            EXPECT_GT(pic.inkIn(inner, r.scale), 10)
                << i << " " << (w.kind == WidgetKind::Pill ? w.onText : w.label);
        }
        // Nothing drawn outside the editor's parts: the gap between display and cards stays background.
        EXPECT_EQ(pic.inkIn({14, 297, 1290, 10}, r.scale), 0);
    }
    setLanguage(ZB_LANG_EN);
}

// The display with a club-like signal: a bass-heavy spectrum falling towards the top, an EQ that
// lifts the low mids and tames the presence band, in the four languages, with the EQ off and with
// the bass stage's shelf.
TEST(EditorPictures, TheDisplayInFourLanguagesEqOffAndBassShelf) {
    auto signal = [](ZbcViz& v) {
        v.sampleRate = 48000;
        v.procRate = 96000;
        v.latencyMs = 1.17f;
        v.counter = 64;
        v.bcGrDb = -4;
        for (int j = 0; j < ZBC_VIZ_BANDS; ++j) {
            const double f = 25.0 * std::pow(800.0, j / 63.0);
            v.fc[j] = float(f);
            v.q[j] = 4.3f;
            const double oct = std::log2(f / 1000.0);
            v.bandDb[j] = float(-18 - 4.5 * oct - (f < 60 ? 0 : 0) - 0.3 * oct * oct);
            v.recDb[j] = float(2.5 * std::exp(-std::pow(std::log2(f / 250.0), 2)));
            v.tameDb[j] = float(-3.3 * std::exp(-std::pow(std::log2(f / 3500.0) / 0.7, 2)));
            v.eqGain[j] = v.recDb[j] + v.tameDb[j];
        }
    };
    const struct {
        int lang;
        bool eqOn, bassShelf;
        const wchar_t* file;
    } rows[] = {{ZB_LANG_EN, true, false, L"display_en.png"},
                {ZB_LANG_DE, true, false, L"display_de.png"},
                {ZB_LANG_ES, true, false, L"display_es.png"},
                {ZB_LANG_ZH, true, false, L"display_zh.png"},
                {ZB_LANG_EN, false, false, L"display_eq_off.png"},
                {ZB_LANG_EN, false, true, L"display_bass_shelf.png"}};
    for (const auto& r : rows) {
        setLanguage(r.lang);
        Editor e(1.0f);
        ASSERT_NE(e.ui, nullptr);
        signal(e.host.block);
        e.host.values[ZBP_EQ_ON] = r.eqOn ? 1.0f : 0.0f;
        e.host.values[ZBP_BASS_ON] = r.bassShelf ? 1.0f : 0.0f;
        e.host.values[ZBP_BASS_ORIGINAL] = r.bassShelf ? -6.0f : 0.0f;
        // The compressor's range shades the low end; off where the low end's curve is measured.
        e.host.values[ZBP_BCOMP_ON] = r.eqOn ? 1.0f : 0.0f;
        e.host.vizValid = true;
        pump(kWaitMs, [&] { return e.ui->haveViz; });
        ASSERT_TRUE(e.ui->haveViz);
        for (int j = 0; j < ZBC_VIZ_BANDS; ++j)
            e.ui->spec[j] = e.host.block.bandDb[j];
        Picture pic;
        ASSERT_TRUE(zbuiRenderBitmap(e.ui, pic.px, pic.w, pic.h));
        EXPECT_TRUE(zbSavePng(screensDir() + r.file, pic.px.data(), pic.w, pic.h));
        // The curve's brightness (at 2 kHz with the EQ on, else at 40 Hz): white while the EQ or the
        // shelf acts, dim grey otherwise.
        const DisplayGeometry g(14, 60, 1290, 236);
        const int x = int(g.X(r.eqOn ? 2000 : 40));
        int brightest = 0;
        for (int y = int(g.top); y < int(g.bottom); ++y)
            brightest = std::max(brightest, int(GetGValue(pic.at(x, y))));
        if (r.eqOn || r.bassShelf)
            EXPECT_GT(brightest, 0xE0) << r.lang;
        else
            EXPECT_LT(brightest, 0xD0) << "dim grey curve under the grey spectrum line";
    }
    setLanguage(ZB_LANG_EN);
}
