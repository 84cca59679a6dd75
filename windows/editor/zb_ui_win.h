// Windows side of the editor: the process-wide Direct2D and DirectWrite factories, the window
// procedure and the text conversion shared by the window shell and the drawing layer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// UTF-8 to UTF-16 over the whole byte length; empty for an empty string.
std::wstring utf8ToWide(const std::string& s);

// The module that holds the editor code (the plug-in DLL, or the application's executable).
HMODULE moduleHandle();

// The window procedure of the class "QuorvaneZBVELMORAView".
LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Counters of the window shell, for the tests: frames drawn, EndDraw failures, the result of the
// last EndDraw and window-class registrations.
struct ZbUiFrameStats {
    long frames = 0;
    long endDrawFailures = 0;
    long lastEndDraw = 0;
    long classRegistrations = 0;
    long editorsFreed = 0; // editors deleted by zbui_destroy or, after a nested loop, the window procedure
};
ZbUiFrameStats& zbuiFrameStats();
// Test seam: the next EndDraw of this editor reports D2DERR_RECREATE_TARGET (a lost device).
class ZBUi;
void zbuiForceLostDeviceOnce(ZBUi* ui);

// One frame of the editor drawn in this process into a bitmap instead of its window: at the
// editor's scale, round(1318 x scale) by round(556 x scale) pixels, premultiplied BGRA, rows top
// down. extra (optional) draws over the frame through the editor's canvas. Screen grabbers do not
// see Direct2D child windows under Wine, so pictures of the editor are taken this way. On failure why
// (optional) names the step that failed and its code.
class Canvas;
bool zbuiRenderBitmap(ZBUi* ui, std::vector<uint8_t>& bgra, int& width, int& height,
                      const std::function<void(Canvas&)>& extra = nullptr, std::string* why = nullptr);
// Writes premultiplied BGRA pixels as a PNG file; false on any failure, with why (optional) as above.
bool zbSavePng(const std::wstring& path, const uint8_t* bgra, int width, int height, std::string* why = nullptr);
