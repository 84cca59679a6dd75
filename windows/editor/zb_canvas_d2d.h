// The Direct2D / DirectWrite backend of the Canvas and the frame around it: the window render
// target at 96 x scale dpi, BeginDraw / EndDraw, and the rebuild after a lost device.
// Windows only; use it from the thread that owns the window.
#pragma once

#include <windows.h>

#include <d2d1.h>
#include <dwrite.h>

#include <map>

#include "zb_canvas.h"

// The process-wide factories (single-threaded Direct2D, shared DirectWrite), made on first call
// and never released. False when either cannot be made.
bool zbCanvasCreateFactories();
ID2D1Factory* zbD2DFactory();
IDWriteFactory* zbDWriteFactory();

class D2DCanvas : public CanvasBackend {
  public:
    ID2D1RenderTarget* target = nullptr;           // borrowed while bound
    ID2D1SolidColorBrush* brush = nullptr;         // the one solid brush, recoloured per call
    ID2D1StrokeStyle* roundStroke = nullptr;       // round caps and joins
    ID2D1StrokeStyle* dashStroke = nullptr;        // flat caps, dashes {2, 4}
    std::map<int, IDWriteTextFormat*> formatCache; // by textFormatKey
    const wchar_t* fontFamily = L"Segoe UI";

    // Test seam: the next canvasEndFrame acts as if EndDraw had reported D2DERR_RECREATE_TARGET.
    bool forceRecreate = false;

    D2DCanvas() = default;
    D2DCanvas(const D2DCanvas&) = delete;
    D2DCanvas& operator=(const D2DCanvas&) = delete;
    // Normally unbound before (releaseResources); whatever is left is released here.
    ~D2DCanvas() override { releaseResources(); }

    // Binds a new render target: brush, both stroke styles and the font probe.
    void init(ID2D1RenderTarget* rt);
    void releaseResources() override;

    IDWriteTextFormat* textFormat(float size, int weight, int align, int lang);
    // A new layout the caller releases, or null.
    IDWriteTextLayout* makeLayout(const std::wstring& text, float maxWidth, float size, int weight,
                                  float spacing, bool tabular, int align, int lang);

    void draw(const DrawCmd& cmd) override;
    float measureText(const std::string& text, float size, int weight, float spacing, int lang) override;
};

// The window render target of an editor: client size in pixels, 96 x scale dpi, grayscale text
// antialiasing; binds the canvas. True at once when rt exists; false when it cannot be made.
bool canvasCreateDeviceResources(HWND hwnd, float scale, ID2D1HwndRenderTarget*& rt, D2DCanvas& canvas);
// Unbinds the canvas and releases the target (rt becomes null).
void canvasDiscardDeviceResources(ID2D1HwndRenderTarget*& rt, D2DCanvas& canvas);
// WM_SIZE: an existing target follows the client size.
void canvasResizeTarget(ID2D1HwndRenderTarget* rt, HWND hwnd);

// One frame: canvasBeginFrame makes the target when missing (false: draw nothing this time), then
// BeginDraw, identity transform and the clear to #0E0F12. canvasEndFrame ends the drawing; a lost
// device discards the target so that the next frame makes a new one. Returns EndDraw's result.
bool canvasBeginFrame(HWND hwnd, float scale, ID2D1HwndRenderTarget*& rt, D2DCanvas& canvas);
HRESULT canvasEndFrame(ID2D1HwndRenderTarget*& rt, D2DCanvas& canvas);

// Window render targets made so far in this process (tests see a rebuild by it).
int canvasTargetsCreated();
