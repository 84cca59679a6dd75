// The plug-in's editor view through the real bundle, as a VST3 host sees it: the view factory, the
// platform type, the fixed size, content scaling before and after attaching, resize requests to
// the host's frame, and detaching. Runs under Wine.
#include "test_host.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

using namespace zbtest;

namespace {

using GetFactoryProc = IPluginFactory*(PLUGIN_API*)();
using EntryProc = bool (*)();

HMODULE gModule = nullptr;

template <class F> F exported(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(gModule, name)));
}

std::wstring bundlePath() {
    wchar_t exe[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring dir(exe, n);
    dir.resize(dir.find_last_of(L"\\/") + 1);
    std::wstring rel = ZB_BUNDLE_REL;
    for (auto& c : rel)
        if (c == L'/') c = L'\\';
    return dir + rel;
}

// The host's frame: records every resize request and, as hosts do, resizes the parent window and
// answers with onSize.
class Frame : public IPlugFrame {
  public:
    ZBTEST_STACK_UNKNOWN(IPlugFrame)
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* r) SMTG_OVERRIDE {
        requests.push_back(*r);
        if (parent)
            SetWindowPos(parent, nullptr, 0, 0, r->getWidth(), r->getHeight(), SWP_NOMOVE | SWP_NOZORDER);
        view->onSize(r);
        return kResultTrue;
    }
    HWND parent = nullptr;
    std::vector<ViewRect> requests;
};

HWND frameWindow() {
    static HWND frame = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZbTestHostWindow";
        RegisterClassW(&wc);
        return CreateWindowW(L"ZbTestHostWindow", L"host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                             2400, 1100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }();
    return frame;
}

HWND makeParent(int w, int h) {
    return CreateWindowW(L"ZbTestHostWindow", L"parent", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, w, h,
                         frameWindow(), nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Runs the message loop until done() or the time is up. done() is asked after every message: the
// editor's timer and paints keep the queue busy, so waiting for an empty queue would wait the full time.
template <class F> void pump(DWORD maxMs, F done) {
    const ULONGLONG end = GetTickCount64() + maxMs;
    while (!done() && GetTickCount64() < end) {
        MSG msg;
        while (!done() && GetTickCount64() < end && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (!done()) Sleep(1);
    }
}

SIZE clientSize(HWND h) {
    RECT r{};
    GetClientRect(h, &r);
    return {r.right - r.left, r.bottom - r.top};
}

// The editor child windows of a parent.
std::vector<HWND> editorWindows(HWND parent) {
    std::vector<HWND> out;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[64] = {};
        GetClassNameW(c, cls, 64);
        if (std::wstring(cls) == L"QuorvaneZBVELMORAView") out.push_back(c);
    }
    return out;
}

struct Plugin {
    Plugin() {
        IPluginFactory* f = exported<GetFactoryProc>("GetPluginFactory")();
        PClassInfo ci;
        EXPECT_EQ(f->getClassInfo(0, &ci), kResultOk);
        void* obj = nullptr;
        EXPECT_EQ(f->createInstance(ci.cid, IComponent::iid, &obj), kResultOk);
        f->release();
        comp = static_cast<IComponent*>(obj);
        ctrl = FUnknownPtr<IEditController>(comp);
        EXPECT_EQ(comp->initialize(context), kResultOk);
    }
    ~Plugin() {
        ctrl = nullptr;
        comp->terminate();
        comp->release();
        context->release();
    }
    // A new view with the host's frame set, as hosts do before attaching.
    IPlugView* view() {
        IPlugView* v = ctrl->createView("editor");
        if (v) v->setFrame(&frame);
        return v;
    }
    FObject* context = new FObject;
    IComponent* comp = nullptr;
    IPtr<IEditController> ctrl;
    Frame frame;
};

class PluginEditorView : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        SetEnvironmentVariableW(L"ZBRILLO_NO_STATE", L"1");
        gModule = LoadLibraryW(bundlePath().c_str());
        ASSERT_NE(gModule, nullptr);
        ASSERT_TRUE(exported<EntryProc>("InitDll")());
    }
    static void TearDownTestSuite() {
        if (!gModule) return;
        EXPECT_TRUE(exported<EntryProc>("ExitDll")());
        FreeLibrary(gModule);
        gModule = nullptr;
        SetEnvironmentVariableW(L"ZBRILLO_NO_STATE", nullptr);
    }
};

bool sameRect(const ViewRect& r, int w, int h) {
    return r.left == 0 && r.top == 0 && r.right == w && r.bottom == h;
}

} // namespace

TEST_F(PluginEditorView, OnlyTheEditorViewForHwnd) {
    Plugin p;
    EXPECT_EQ(p.ctrl->createView("other"), nullptr);
    EXPECT_EQ(p.ctrl->createView(nullptr), nullptr);
    IPlugView* v = p.view();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
    for (const char* t :
         {kPlatformTypeNSView, kPlatformTypeX11EmbedWindowID, kPlatformTypeHIView, "hwnd", ""})
        EXPECT_EQ(v->isPlatformTypeSupported(t), kResultFalse) << t;
    EXPECT_EQ(v->canResize(), kResultFalse);

    // Whatever the host proposes, the fixed size.
    ViewRect r(10, 20, 400, 300);
    EXPECT_EQ(v->checkSizeConstraint(&r), kResultTrue);
    EXPECT_TRUE(sameRect(r, 1318, 556));
    EXPECT_EQ(v->checkSizeConstraint(nullptr), kResultTrue);
    ViewRect s;
    ASSERT_EQ(v->getSize(&s), kResultTrue);
    EXPECT_TRUE(sameRect(s, 1318, 556)); // a DPI-unaware thread: scale 1 before attaching

    // The view answers for its interfaces and names its class.
    FUnknownPtr<IPlugViewContentScaleSupport> scaling(v);
    EXPECT_TRUE(scaling);
    FUnknownPtr<IPlugView> asView(scaling);
    EXPECT_EQ(asView.getInterface(), v);
    scaling = nullptr;
    asView = nullptr;
    EXPECT_EQ(v->release(), 0u);
}

TEST_F(PluginEditorView, AttachAtScaleOne) {
    // Parent already at the fixed size: no resize request. A smaller parent: exactly one.
    const struct {
        int w, h;
        size_t requests;
    } rows[] = {{1318, 556, 0}, {800, 600, 1}};
    for (const auto& row : rows) {
        Plugin p;
        HWND parent = makeParent(row.w, row.h);
        p.frame.parent = parent;
        IPlugView* v = p.view();
        ASSERT_EQ(v->attached(parent, kPlatformTypeHWND), kResultOk);
        const std::vector<HWND> eds = editorWindows(parent);
        ASSERT_EQ(eds.size(), 1u);
        EXPECT_EQ(clientSize(eds[0]).cx, 1318);
        EXPECT_EQ(clientSize(eds[0]).cy, 556);
        ASSERT_EQ(p.frame.requests.size(), row.requests) << row.w;
        if (row.requests) {
            EXPECT_TRUE(sameRect(p.frame.requests[0], 1318, 556));
        }
        ViewRect s;
        v->getSize(&s);
        EXPECT_TRUE(sameRect(s, 1318, 556));
        EXPECT_EQ(v->removed(), kResultOk);
        EXPECT_TRUE(editorWindows(parent).empty());
        v->release();
        DestroyWindow(parent);
    }
}

TEST_F(PluginEditorView, ContentScaleBeforeAndAfterAttaching) {
    Plugin p;
    HWND parent = makeParent(1318, 556);
    p.frame.parent = parent;
    IPlugView* v = p.view();
    FUnknownPtr<IPlugViewContentScaleSupport> scaling(v);
    ASSERT_TRUE(scaling);

    // Before attaching: the size follows at once, the editor comes at that scale.
    EXPECT_EQ(scaling->setContentScaleFactor(1.5f), kResultTrue);
    ViewRect s;
    v->getSize(&s);
    EXPECT_TRUE(sameRect(s, 1977, 834));
    ASSERT_EQ(v->attached(parent, kPlatformTypeHWND), kResultOk);
    std::vector<HWND> eds = editorWindows(parent);
    ASSERT_EQ(eds.size(), 1u);
    EXPECT_EQ(clientSize(eds[0]).cx, 1977);
    EXPECT_EQ(clientSize(eds[0]).cy, 834);
    ASSERT_EQ(p.frame.requests.size(), 1u); // the parent was 1318 x 556
    EXPECT_TRUE(sameRect(p.frame.requests.back(), 1977, 834));

    // Refused: nothing changes.
    EXPECT_EQ(scaling->setContentScaleFactor(0.0f), kResultFalse);
    EXPECT_EQ(scaling->setContentScaleFactor(-1.0f), kResultFalse);
    // Within 0.001: accepted, but nothing to do.
    EXPECT_EQ(scaling->setContentScaleFactor(1.5009f), kResultTrue);
    EXPECT_EQ(p.frame.requests.size(), 1u);
    EXPECT_EQ(clientSize(eds[0]).cx, 1977);

    // After attaching: back to 1.0, then 1.25; each a resize request and a resized editor.
    const struct {
        float scale;
        int w, h;
    } steps[] = {{1.0f, 1318, 556}, {1.25f, 1648, 695}, {1.5f, 1977, 834}};
    for (const auto& st : steps) {
        EXPECT_EQ(scaling->setContentScaleFactor(st.scale), kResultTrue);
        EXPECT_TRUE(sameRect(p.frame.requests.back(), st.w, st.h)) << st.scale;
        EXPECT_EQ(clientSize(eds[0]).cx, st.w) << st.scale;
        EXPECT_EQ(clientSize(eds[0]).cy, st.h) << st.scale;
        ViewRect c(0, 0, 5, 5);
        v->checkSizeConstraint(&c);
        EXPECT_TRUE(sameRect(c, st.w, st.h));
    }
    EXPECT_EQ(p.frame.requests.size(), 4u);

    // Removed: no editor window left; attached again: a new editor, at the scale the host set.
    EXPECT_EQ(v->removed(), kResultOk);
    EXPECT_TRUE(editorWindows(parent).empty());
    ASSERT_EQ(v->attached(parent, kPlatformTypeHWND), kResultOk);
    eds = editorWindows(parent);
    ASSERT_EQ(eds.size(), 1u);
    EXPECT_EQ(clientSize(eds[0]).cx, 1977);
    EXPECT_EQ(v->removed(), kResultOk);
    scaling = nullptr;
    EXPECT_EQ(v->release(), 0u);
    DestroyWindow(parent);
}

TEST_F(PluginEditorView, ReleasedWhileAttachedLeavesNoWindow) {
    Plugin p;
    HWND parent = makeParent(1318, 556);
    IPlugView* v = p.view();
    ASSERT_EQ(v->attached(parent, kPlatformTypeHWND), kResultOk);
    ASSERT_EQ(editorWindows(parent).size(), 1u);
    // A second attach without removed(): still one editor, in the new parent.
    HWND other = makeParent(1318, 556);
    ASSERT_EQ(v->attached(other, kPlatformTypeHWND), kResultOk);
    EXPECT_TRUE(editorWindows(parent).empty());
    EXPECT_EQ(editorWindows(other).size(), 1u);
    EXPECT_EQ(v->release(), 0u); // a host that forgets removed()
    EXPECT_TRUE(editorWindows(other).empty());
    DestroyWindow(other);
    EXPECT_TRUE(editorWindows(parent).empty());
    DestroyWindow(parent);
}

TEST_F(PluginEditorView, NoEditorWithoutAParentWindowStillTheFixedSize) {
    Plugin p;
    IPlugView* v = p.view();
    ASSERT_EQ(v->attached(nullptr, kPlatformTypeHWND), kResultOk); // the editor cannot be made: an empty view
    ViewRect s;
    ASSERT_EQ(v->getSize(&s), kResultTrue);
    EXPECT_TRUE(sameRect(s, 1318, 556));
    ViewRect c(0, 0, 10, 10);
    EXPECT_EQ(v->checkSizeConstraint(&c), kResultTrue);
    EXPECT_TRUE(sameRect(c, 1318, 556));
    EXPECT_EQ(v->removed(), kResultOk);
    // The same view attaches properly afterwards.
    HWND parent = makeParent(1318, 556);
    ASSERT_EQ(v->attached(parent, kPlatformTypeHWND), kResultOk);
    EXPECT_EQ(editorWindows(parent).size(), 1u);
    EXPECT_EQ(v->removed(), kResultOk);
    EXPECT_EQ(v->release(), 0u);
    DestroyWindow(parent);
}

namespace {

std::wstring lastStatePath() {
    wchar_t dir[MAX_PATH] = {};
    GetEnvironmentVariableW(L"APPDATA", dir, MAX_PATH);
    return std::wstring(dir) + L"\\Quorvane\\ZBVELMORA\\last.txt";
}

std::string readAll(const std::wstring& path) {
    std::string out;
    if (FILE* f = _wfopen(path.c_str(), L"rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        fclose(f);
    }
    return out;
}

// Each begin has exactly one end for its id before that id begins again; none is left open.
bool pairedEdits(const std::vector<Edit>& edits) {
    std::vector<int> open(2000, 0);
    for (const Edit& e : edits) {
        if (e.id >= open.size()) return false;
        if (e.kind == 'b' && open[e.id]++) return false;
        if (e.kind == 'e' && open[e.id]-- != 1) return false;
        if (e.kind == 'p' && open[e.id] != 1) return false; // every value inside its gesture
    }
    for (int n : open)
        if (n) return false;
    return true;
}

} // namespace

TEST_F(PluginEditorView, MouseEditsReachTheHostAsPairedGestures) {
    // The automatic save is part of this case: the last state is on, and the file is put back.
    SetEnvironmentVariableW(L"ZBRILLO_NO_STATE", nullptr);
    const std::wstring statePath = lastStatePath();
    const std::string savedState = readAll(statePath);
    DeleteFileW(statePath.c_str());
    {
        Plugin p;
        Handler handler;
        p.ctrl->setComponentHandler(&handler);
        HWND parent = makeParent(1318, 556);
        p.frame.parent = parent;
        IPlugView* v = p.view();
        ASSERT_EQ(v->attached(parent, kPlatformTypeHWND), kResultOk);
        const std::vector<HWND> eds = editorWindows(parent);
        ASSERT_EQ(eds.size(), 1u);
        HWND h = eds[0];
        auto countKind = [&](char k, ParamID id) {
            size_t n = 0;
            for (const Edit& e : handler.edits)
                n += e.kind == k && e.id == id;
            return n;
        };

        // OUTPUT (-24..0 dB, linear): 90 pixels down is half the range.
        const double outStart = p.ctrl->getParamNormalized(44);
        const double riderOn = p.ctrl->getParamNormalized(0);
        PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1102, 32));
        for (int s = 1; s <= 9; ++s)
            PostMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(1102, 32 + 10 * s));
        PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(1102, 122));
        pump(15000, [&] { return countKind('e', 44) == 1; });
        ASSERT_FALSE(handler.edits.empty());
        EXPECT_EQ(handler.edits.front().kind, 'b');
        EXPECT_EQ(handler.edits.front().id, 44u);
        EXPECT_EQ(countKind('p', 44), 9u);
        EXPECT_EQ(handler.edits.back().kind, 'e');
        for (const Edit& e : handler.edits)
            if (e.kind == 'p') {
                EXPECT_GE(e.value, 0.0);
                EXPECT_LE(e.value, 1.0);
            }
        EXPECT_NEAR(handler.edits[handler.edits.size() - 2].value, std::max(0.0, outStart - 0.5), 1e-4);

        // A pill click (rider on/off): one begin, one value, one end.
        handler.edits.clear();
        PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(133, 327));
        PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(133, 327));
        pump(15000, [&] { return countKind('e', 0) == 1; });
        ASSERT_EQ(handler.edits.size(), 3u);
        EXPECT_EQ(handler.edits[1].kind, 'p');
        EXPECT_EQ(handler.edits[1].value, riderOn >= 0.5 ? 0.0 : 1.0);

        // The bypass pill edits the host's bypass parameter.
        handler.edits.clear();
        PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1258, 31));
        PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(1258, 31));
        pump(15000, [&] { return countKind('e', 1000) == 1; });
        EXPECT_EQ(countKind('b', 1000), 1u);
        ASSERT_EQ(countKind('p', 1000), 1u);
        EXPECT_TRUE(pairedEdits(handler.edits));

        // The state file follows the last edit by 0.8 to 1.2 s (once the earlier edits' save is in).
        pump(1500, [] { return false; });
        const std::string before = readAll(statePath);
        handler.edits.clear();
        POINT sp{1102, 32};
        ClientToScreen(h, &sp);
        PostMessageW(h, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(sp.x, sp.y));
        pump(15000, [&] { return countKind('e', 44) == 1; });
        const ULONGLONG edited = GetTickCount64();
        // The editor's ticks as they are handed out: the first after the edit sees the change, and the
        // save comes at its first tick 0.8 s after that (0.8 to 1.2 s, checked exactly natively). On a
        // loaded machine Wine's ticks slip by a second and more, so the bound counts ticks, not time.
        ULONGLONG firstTick = 0;
        int lateTicks = 0; // ticks 0.85 s or more after the first that did not save
        bool saved = false;
        const ULONGLONG giveUp = edited + 15000;
        while (!saved && GetTickCount64() < giveUp) {
            MSG msg;
            while (!saved && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                const bool tick = msg.message == WM_TIMER && msg.hwnd == h;
                const ULONGLONG at = GetTickCount64();
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
                saved = readAll(statePath) != before;
                if (!tick) continue;
                if (!firstTick) firstTick = at;
                if (!saved && at >= firstTick + 850) ++lateTicks;
            }
            if (!saved) Sleep(1);
        }
        const ULONGLONG waited = GetTickCount64() - edited;
        std::printf("state file written %llu ms after the wheel edit, %d ticks late\n", waited, lateTicks);
        EXPECT_TRUE(saved);
        // Never before 0.8 s; at the latest one tick after it (one more for the moment we take).
        EXPECT_GE(waited, 790u);
        EXPECT_LE(lateTicks, 1);
        EXPECT_TRUE(pairedEdits(handler.edits));

        EXPECT_EQ(v->removed(), kResultOk);
        v->release();
        p.ctrl->setComponentHandler(nullptr);
        DestroyWindow(parent);
    }
    if (savedState.empty())
        DeleteFileW(statePath.c_str());
    else if (FILE* f = _wfopen(statePath.c_str(), L"wb")) {
        fwrite(savedState.data(), 1, savedState.size(), f);
        fclose(f);
    }
    SetEnvironmentVariableW(L"ZBRILLO_NO_STATE", L"1");
}

namespace {

// What the host's window is sent or posted: the key messages and the mouse buttons, in order.
struct HostMessage {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const HostMessage& o) const {
        return msg == o.msg && wParam == o.wParam && lParam == o.lParam;
    }
    friend void PrintTo(const HostMessage& m, std::ostream* os) {
        char text[64];
        std::snprintf(text, sizeof text, "{0x%04x, 0x%llx, 0x%llx}", m.msg, (unsigned long long)m.wParam,
                      (unsigned long long)m.lParam);
        *os << text;
    }
};
std::vector<HostMessage> gHostMessages;

LRESULT CALLBACK recordingHostProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
    case WM_APP:
        gHostMessages.push_back({msg, wParam, lParam});
        return 0;
    default:
        return DefWindowProcW(h, msg, wParam, lParam);
    }
}

HWND makeRecordingParent() {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = recordingHostProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZbTestKeyHost";
        return RegisterClassW(&wc) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindowW(L"ZbTestKeyHost", L"keys", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1318, 556,
                         frameWindow(), nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Dispatches without TranslateMessage, so that every character message is one the test posted.
template <class F> void pumpUntranslated(DWORD maxMs, F done) {
    const ULONGLONG end = GetTickCount64() + maxMs;
    while (!done() && GetTickCount64() < end) {
        MSG msg;
        while (!done() && GetTickCount64() < end && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        if (!done()) Sleep(1);
    }
}

} // namespace

TEST_F(PluginEditorView, KeysGoToTheHostWindowAfterAClickOnAKnob) {
    Plugin p;
    Handler handler;
    p.ctrl->setComponentHandler(&handler);
    HWND parent = makeRecordingParent();
    ASSERT_NE(parent, nullptr);
    p.frame.parent = parent;
    IPlugView* v = p.view();
    ASSERT_EQ(v->attached(parent, kPlatformTypeHWND), kResultOk);
    const std::vector<HWND> eds = editorWindows(parent);
    ASSERT_EQ(eds.size(), 1u);
    HWND h = eds[0];
    gHostMessages.clear();
    auto count = [&](char k) {
        size_t n = 0;
        for (const Edit& e : handler.edits)
            n += e.kind == k && e.id == 44;
        return n;
    };

    // A click on the OUTPUT knob: the editor's own gesture, and the editor has the focus.
    PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1102, 32));
    PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(1102, 32));
    pumpUntranslated(15000, [&] { return count('e') == 1; });
    EXPECT_EQ(count('b'), 1u);
    EXPECT_EQ(count('e'), 1u);
    ASSERT_EQ(GetFocus(), h);

    // The space bar, then Alt+K, as the system queues them for the focused window. The parent's
    // own message comes after them in the same queue: once it is in, every key has been handled.
    const LPARAM space = 0x00390001, spaceUp = LPARAM(0xC0390001u);
    const LPARAM altK = 0x20250001, altKUp = LPARAM(0xE0250001u);
    const std::vector<HostMessage> keys = {
        {WM_KEYDOWN, VK_SPACE, space}, {WM_CHAR, ' ', space},   {WM_KEYUP, VK_SPACE, spaceUp},
        {WM_SYSKEYDOWN, 'K', altK},    {WM_SYSCHAR, 'k', altK}, {WM_SYSKEYUP, 'K', altKUp},
    };
    HWND focused = GetFocus();
    for (const HostMessage& k : keys)
        PostMessageW(focused, k.msg, k.wParam, k.lParam);
    PostMessageW(parent, WM_APP, 7, 0);
    pumpUntranslated(15000, [&] { return !gHostMessages.empty() && gHostMessages.back().msg == WM_APP; });
    std::vector<HostMessage> expect = keys;
    expect.push_back({WM_APP, 7, 0});
    EXPECT_EQ(gHostMessages, expect); // each key once, unchanged, and no mouse message
    EXPECT_EQ(GetFocus(), h);

    // The wheel still works on the focused editor.
    handler.edits.clear();
    POINT sp{1102, 32};
    ClientToScreen(h, &sp);
    PostMessageW(h, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(sp.x, sp.y));
    pumpUntranslated(15000, [&] { return count('e') == 1; });
    EXPECT_EQ(count('p'), 1u);

    EXPECT_EQ(v->removed(), kResultOk);
    v->release();
    p.ctrl->setComponentHandler(nullptr);
    DestroyWindow(parent);
}
