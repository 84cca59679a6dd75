/*
 * Hosts the editor window inside a VST3 plug-in view whose size follows from one scale factor. The
 * constructor guesses the scale from the system DPI, attaching replaces it with that of the parent
 * window, and a factor set by the host overrides both. The view owns ui, which exists only between
 * attaching and removal, while host is merely borrowed. Each change of scale ends in
 * requestFixedSize, which keeps rect and the plug frame in step.
 */
#include "zb_editor_view.h"

#include <windows.h>

#include <cmath>
#include <cstring>

#include "zb_ui.h"

using namespace Steinberg;

ZBEditorView::ZBEditorView(ZBEditorHost* h) : CPluginView(nullptr), host(h) {
    // A DPI-aware host thread sees the system DPI; an unaware one is scaled by Windows itself.
    using GetContextProc = HANDLE(WINAPI*)();
    using GetAwarenessProc = int(WINAPI*)(HANDLE);
    using GetDpiProc = UINT(WINAPI*)();
    // These functions are looked up at run time because older Windows versions lack them; a direct
    // import would keep the module from loading there. If one is missing, scale stays 1.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto proc = [user32](const char* name) {
        return user32 ? reinterpret_cast<void (*)()>(GetProcAddress(user32, name)) : nullptr;
    };
    auto getContext = reinterpret_cast<GetContextProc>(proc("GetThreadDpiAwarenessContext"));
    auto getAwareness = reinterpret_cast<GetAwarenessProc>(proc("GetAwarenessFromDpiAwarenessContext"));
    auto getDpi = reinterpret_cast<GetDpiProc>(proc("GetDpiForSystem"));
    // Awareness 0 means unaware. For an aware thread, 144 dpi gives a scale of 1.5.
    if (getContext && getAwareness && getDpi && getAwareness(getContext()) != 0) {
        const UINT dpi = getDpi();
        scale = dpi ? float(dpi) / 96.0f : 1.0f;
    }
    rect = fixedRect();
}

// Covers a view that is released without having been removed from its parent.
ZBEditorView::~ZBEditorView() {
    zbui_destroy(ui);
    ui = nullptr;
}

// Both view interfaces are answered here because the fallback goes straight to FObject, past
// CPluginView. Each cast selects the matching base, and the reference added belongs to the caller.
tresult PLUGIN_API ZBEditorView::queryInterface(const TUID iid, void** obj) {
    if (FUnknownPrivate::iidEqual(iid, IPlugViewContentScaleSupport::iid)) {
        addRef();
        *obj = static_cast<IPlugViewContentScaleSupport*>(this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(iid, IPlugView::iid)) {
        addRef();
        *obj = static_cast<IPlugView*>(this);
        return kResultOk;
    }
    return FObject::queryInterface(iid, obj);
}

ViewRect ZBEditorView::fixedRect() const {
    return ViewRect(0, 0, zbScaledSize(kZBEditorWidth, scale), zbScaledSize(kZBEditorHeight, scale));
}

void ZBEditorView::requestFixedSize() {
    const ViewRect want = fixedRect();
    if (want.getWidth() != rect.getWidth() || want.getHeight() != rect.getHeight()) {
        // Without a frame nobody can be asked, but rect still takes the new size.
        if (plugFrame) {
            ViewRect r = want;
            plugFrame->resizeView(this, &r);
        }
    }
    rect = want;
}

void ZBEditorView::attachedToParent() {
    // A host that attaches again without removing first gets one editor, not a second one beside
    // an orphan that keeps ticking.
    zbui_destroy(ui);
    ui = nullptr;
    HWND parent = static_cast<HWND>(systemWindow);
    if (!scaleSetByHost) scale = dpiScaleForWindow(parent);
    ui = zbui_create(parent, host, scale, 0, 0); // null leaves the view empty
    RECT rc{};
    // Takes the size the parent really has, so that requestFixedSize compares against it and asks
    // for a resize only when it differs. An empty parent leaves rect unchanged.
    if (GetClientRect(parent, &rc) && rc.right - rc.left > 0 && rc.bottom - rc.top > 0)
        rect = ViewRect(0, 0, rc.right - rc.left, rc.bottom - rc.top);
    requestFixedSize();
}

void ZBEditorView::removedFromParent() {
    zbui_destroy(ui);
    ui = nullptr;
}

tresult PLUGIN_API ZBEditorView::isPlatformTypeSupported(FIDString type) {
    return (type && std::strcmp(type, kPlatformTypeHWND) == 0) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API ZBEditorView::canResize() {
    return kResultFalse;
}

// Whatever size is proposed, the answer is the fixed one.
tresult PLUGIN_API ZBEditorView::checkSizeConstraint(ViewRect* r) {
    if (r) *r = fixedRect();
    return kResultTrue;
}

tresult PLUGIN_API ZBEditorView::setContentScaleFactor(ScaleFactor factor) {
    // Written as a negation so that NaN is refused along with zero and negative factors.
    if (!(factor > 0.0f)) return kResultFalse;
    // Set before the early return: even a factor equal to the current scale must keep a later
    // attach from using the window's DPI.
    scaleSetByHost = true;
    if (std::fabs(factor - scale) < 0.001f) return kResultTrue;
    scale = factor;
    zbui_set_scale(ui, factor);
    requestFixedSize();
    return kResultTrue;
}

IPlugView* createEditorView(ZBEditorHost* host) {
    return new ZBEditorView(host); // FObject starts with one reference: the caller's
}
