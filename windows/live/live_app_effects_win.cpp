/*
 * Carries out what LiveApp asks for with Win32 and engine calls. Controls are looked up by id in
 * the main window at each call, and one that does not exist is skipped. Engine, device and
 * settings requests go on to free functions, several of the same name, hence the leading ::. The
 * only state kept here besides the window and core pointers is the status colour, which the window
 * reads back while painting.
 */
#include "live_app_effects_win.h"

#include "live_app_layout.h"
#include "live_app_store.h"
#include "live_devices.h"
#include "live_engine.h"
#include "zb_settings.h"

namespace {

HWND control(HWND window, int id) {
    return GetDlgItem(window, id);
}

std::wstring windowText(HWND h) {
    // The reported length can be larger than the real one, so it only sizes the buffer, with one
    // place for the NUL; the count actually copied sets the final length.
    const int n = GetWindowTextLengthW(h);
    std::wstring s(size_t(n > 0 ? n : 0) + 1, L'\0');
    const int got = GetWindowTextW(h, &s[0], n + 1);
    s.resize(size_t(got > 0 ? got : 0));
    return s;
}

} // namespace

std::wstring LiveWinEffects::engineStart(const DevEntry& in, const DevEntry& out, int inPair, int outPair,
                                         int bufferMs) {
    return ::engineStart(in, out, inPair, outPair, bufferMs);
}

void LiveWinEffects::engineStop() {
    ::engineStop();
}

bool LiveWinEffects::engineRunning() {
    return liveEngine.running.load();
}

std::wstring LiveWinEffects::engineErrorText() {
    return errText(HRESULT(liveEngine.errorCode.load()));
}

// Not a pure read: taking the peak load resets it, so every call starts a new measuring interval
// and a second reader would see only what came after the first. Without a core its latency counts
// as 0.
LiveStatusFigures LiveWinEffects::engineFigures() {
    const LiveEngine& e = liveEngine;
    LiveStatusFigures f;
    f.running = e.running.load();
    f.inRate = e.inRate;
    f.outRate = e.outRate;
    f.inPeriod = e.inPeriod;
    f.peakLoad = liveEngine.peakLoad.exchange(0.0);
    f.dropouts = e.ring.dropouts.load();
    f.inLatency = e.inLatency;
    f.outLatency = e.outLatency;
    f.coreLatency = core_ ? zbc_latency_seconds(core_) : 0.0;
    f.ringLatencyMs = e.ring.latencyMs.load();
    return f;
}

std::vector<DevEntry> LiveWinEffects::listInputs() {
    return ::listInputs();
}

std::vector<DevEntry> LiveWinEffects::listOutputs() {
    return listDevices(0);
}

int LiveWinEffects::language() {
    return zbLang();
}

// Refills the whole box, since adding without the reset would append to the old items. A sel of -1
// leaves nothing selected. CB_SETCURSEL sends no CBN_SELCHANGE, so filling a box does not look
// like a choice by the user.
void LiveWinEffects::showBox(int id, const LiveBox& box) {
    HWND h = control(window_, id);
    if (!h) return;
    SendMessageW(h, CB_RESETCONTENT, 0, 0);
    for (const std::wstring& item : box.items)
        SendMessageW(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    SendMessageW(h, CB_SETCURSEL, WPARAM(box.sel), 0);
    EnableWindow(h, box.enabled ? TRUE : FALSE);
}

void LiveWinEffects::setText(int id, const std::wstring& text) {
    HWND h = control(window_, id);
    // Only a changed text is set: the 500 ms refresh would otherwise make the button flicker.
    if (h && windowText(h) != text) SetWindowTextW(h, text.c_str());
}

void LiveWinEffects::setStatus(const std::wstring& text, uint32_t colour) {
    // colour is 0xRRGGBB while COLORREF keeps red in the lowest byte, so 0x112233 becomes
    // 0x332211. It is stored before the repaint is requested, because painting reads it.
    statusColour_ = RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
    HWND h = control(window_, kLiveStatusText);
    if (!h) return;
    if (windowText(h) != text) SetWindowTextW(h, text.c_str());
    // Repaints even when the text is unchanged, since the colour alone may have changed.
    InvalidateRect(h, nullptr, TRUE);
}

void LiveWinEffects::setAutostartCheck(bool checked) {
    if (HWND h = control(window_, kLiveAutoBox))
        SendMessageW(h, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void LiveWinEffects::invalidateAll() {
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Without a callback the timer arrives as WM_TIMER at the window. Arming an id that is already
// running replaces that timer and starts its interval again.
void LiveWinEffects::armTimer(int id, int ms) {
    SetTimer(window_, UINT_PTR(id), UINT(ms), nullptr);
}

void LiveWinEffects::killTimer(int id) {
    KillTimer(window_, UINT_PTR(id));
}

// ES_CONTINUOUS makes the request last until the next such call. The request belongs to the
// calling thread, so switching it off must happen on the thread that switched it on.
void LiveWinEffects::keepAwake(bool on) {
    SetThreadExecutionState(on ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
}

void LiveWinEffects::saveSettings(const LiveConfig& cfg) {
    ::saveSettings(cfg);
}

// Collects the parameters in id order, so the position in the array is the parameter's id. Without
// a core nothing is written and the stored state stays.
void LiveWinEffects::saveLastState() {
    if (!core_) return;
    float values[ZBP_COUNT];
    for (unsigned id = 0; id < ZBP_COUNT; ++id)
        values[id] = zbc_get_param(core_, id);
    ::saveLastState(values, ZBP_COUNT);
}
