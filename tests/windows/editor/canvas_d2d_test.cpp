// The Direct2D backend for real (under Wine): a test scene drawn through the Canvas into a bitmap
// whose pixels are checked and saved as PNG, texts measured with DirectWrite, and the window render
// target of an editor-sized child window: frames at scales 1 and 1.5 and the rebuild after a lost
// device.
#include <gtest/gtest.h>

#include <windows.h>

#include <wincodec.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "zb_canvas_d2d.h"

namespace {

const Col kBg{14 / 255.f, 15 / 255.f, 18 / 255.f, 1};
const Col kWhite{242 / 255.f, 243 / 255.f, 245 / 255.f, 1};
const Col kLime{200 / 255.f, 245 / 255.f, 66 / 255.f, 1};
const Col kOrange{1, 138 / 255.f, 51 / 255.f, 1};
const Col kRed{1, 0, 0, 1};
const Col kBlue{0, 0, 1, 1};
const Col kGrey{85 / 255.f, 88 / 255.f, 95 / 255.f, 1};
const Col kOutline{44 / 255.f, 46 / 255.f, 53 / 255.f, 1};

int gLang = 1;
int testLang() {
    return gLang;
}

const char* kLongLabel = "SATURATION DRIVE AMOUNT";
const RectF kFitRect{24, 214, 150, 14};
const RectF kCjkRect{230, 170, 120, 30};

// The test scene, in logical pixels of a 640 x 300 area.
void drawScene(Canvas& c) {
    c.clear(kBg);
    // Gradients: a rounded card red to blue, a knob body lime to orange.
    c.fillGradientRoundRect(RectF{20, 20, 120, 120}, 10, kRed, kBlue);
    c.drawRoundRect(20.5f, 20.5f, 139.5f, 139.5f, 10, 10, kOutline, 1);
    c.fillGradientEllipse(RectF{160, 20, 120, 120}, kLime, kOrange);
    // A knob track over the top, a value arc with its glow, and a pointer.
    c.drawArc(380, 80, 50, 225, -45, kOutline, 6);
    c.drawArc(380, 80, 50, 225, 60, Col{kLime.r, kLime.g, kLime.b, 0.25f}, 12);
    c.drawArc(380, 80, 50, 225, 60, kLime, 6);
    const float a = 60 * 3.14159265f / 180;
    c.drawLine(380 + 12 * std::cos(a), 80 - 12 * std::sin(a), 380 + 34 * std::cos(a), 80 - 34 * std::sin(a),
               kWhite, 2.6f, Stroke::Round);
    c.drawEllipse(380, 80, 30, 30, kGrey, 1);
    // A meter: clipped gradient over a track, segment gaps.
    c.fillRoundRect(460, 34, 620, 40, 1.5f, 1.5f, Col{42 / 255.f, 44 / 255.f, 51 / 255.f, 1});
    c.pushClip(460, 34, 580, 40);
    const Col green{74 / 255.f, 222 / 255.f, 128 / 255.f, 1}, amber{1, 180 / 255.f, 84 / 255.f, 1};
    const GradientBrush b =
        c.makeGradientBrush(460, 0, 620, 0, {{0, green}, {0.8f, green}, {0.9f, amber}, {1, kRed}});
    c.fillRect(460, 34, 620, 40, b);
    c.popClip();
    for (float o = 3; o < 160; o += 4)
        c.fillRect(460 + o, 34, 461 + o, 40, Col{23 / 255.f, 24 / 255.f, 28 / 255.f, 1});
    // Texts: the editor's family and Chinese in its own locale.
    gLang = 1;
    c.drawText("Segoe UI 12.5 dB", RectF{24, 170, 200, 20}, 14, 600, kWhite, 0.8f, true, kAlignLeft);
    gLang = 3;
    c.drawText("中文", kCjkRect, 24, 700, kWhite, 0, false, kAlignLeft);
    // Editor sizes: a header label and a centred button label in Chinese.
    c.drawText("低音压缩 −3,3 dB", RectF{250, 262, 120, 12}, 8.5f, 600, kWhite, 0.8f, true, kAlignLeft);
    c.drawRoundRect(301, 172, 339, 192, 6, 6, kOutline, 1);
    c.drawTextFit("中文", RectF{304, 175, 32, 16}, 11, 700, kWhite, 0, false, kAlignCentre);
    gLang = 1;
    // A fitted label in its box (outlined 3 pixels outside), the same label unfitted below.
    c.drawRoundRect(kFitRect.x - 3, kFitRect.y - 3, kFitRect.x + kFitRect.w + 3, kFitRect.y + 17, 3, 3,
                    kOutline, 1);
    c.drawTextFit(kLongLabel, kFitRect, 12, 700, kWhite, 1, false, kAlignLeft);
    c.drawText(kLongLabel, RectF{24, 240, 150, 14}, 12, 700, kGrey, 1, false, kAlignLeft);
    // A spectrum-like area: smooth closed path with a vertical gradient, its line, and a dashed grid.
    std::vector<PointF> pts;
    for (int i = 0; i <= 24; ++i)
        pts.push_back(PointF{400 + 9.0f * i, 250 - 60 * std::exp(-0.02f * (i - 8) * (i - 8))});
    const PathGeometry fill = buildPathGeometry(pts, true, true, 280, 400, 616, false);
    fillPathGradient(c, fill, kRed, kBlue);
    c.drawGeometry(buildPathGeometry(pts, true, false, 0, 0, 0, false), kWhite, 1.2f, Stroke::Round);
    c.drawLine(400, 160.5f, 616, 160.5f, kGrey, 1, Stroke::Dash);
    c.fillRect(400, 280, 616, 281, kGrey);
}

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> bgra; // premultiplied, opaque here
    int r(int x, int y) const { return bgra[static_cast<size_t>(y * w + x) * 4 + 2]; }
    int g(int x, int y) const { return bgra[static_cast<size_t>(y * w + x) * 4 + 1]; }
    int b(int x, int y) const { return bgra[static_cast<size_t>(y * w + x) * 4 + 0]; }
    int lum(int x, int y) const { return (r(x, y) + g(x, y) + b(x, y)) / 3; }
    // Pixels in [x0, x1) x [y0, y1) brighter than the given level.
    int litIn(int x0, int y0, int x1, int y1, int level) const {
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, w); ++x)
                n += lum(x, y) > level;
        return n;
    }
};

IWICImagingFactory* wic() {
    static IWICImagingFactory* f = [] {
        IWICImagingFactory* p = nullptr;
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                         reinterpret_cast<void**>(&p));
        return p;
    }();
    return f;
}

std::wstring screensDir() {
    std::wstring dir = ZB_SCREENS_DIR;
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
}

bool savePng(const Image& img, const std::wstring& name) {
    IWICImagingFactory* f = wic();
    if (!f) return false;
    const std::wstring path = screensDir() + L"\\" + name;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* enc = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    bool ok = SUCCEEDED(f->CreateStream(&stream)) &&
              SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
              SUCCEEDED(f->CreateEncoder(GUID_ContainerFormatPng, nullptr, &enc)) &&
              SUCCEEDED(enc->Initialize(stream, WICBitmapEncoderNoCache)) &&
              SUCCEEDED(enc->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
              SUCCEEDED(frame->SetSize(static_cast<UINT>(img.w), static_cast<UINT>(img.h)));
    if (ok) {
        WICPixelFormatGUID fmt = GUID_WICPixelFormat32bppBGRA;
        std::vector<uint8_t> px = img.bgra;
        for (size_t i = 3; i < px.size(); i += 4)
            px[i] = 255;
        ok = SUCCEEDED(frame->SetPixelFormat(&fmt)) && IsEqualGUID(fmt, GUID_WICPixelFormat32bppBGRA) &&
             SUCCEEDED(frame->WritePixels(static_cast<UINT>(img.h), static_cast<UINT>(img.w * 4),
                                          static_cast<UINT>(px.size()), px.data())) &&
             SUCCEEDED(frame->Commit()) && SUCCEEDED(enc->Commit());
    }
    if (frame) frame->Release();
    if (enc) enc->Release();
    if (stream) stream->Release();
    return ok;
}

// Draws the scene into a bitmap at 96 x scale dpi through a bound D2DCanvas and reads it back.
bool renderScene(float scale, Image& out, HRESULT& endDraw) {
    IWICImagingFactory* f = wic();
    if (!f) return false;
    const UINT w = static_cast<UINT>(std::lround(640 * scale)),
               h = static_cast<UINT>(std::lround(300 * scale));
    IWICBitmap* bmp = nullptr;
    if (FAILED(f->CreateBitmap(w, h, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad, &bmp)))
        return false;
    const D2D1_RENDER_TARGET_PROPERTIES props = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT,
        D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96.0f * scale,
        96.0f * scale);
    ID2D1RenderTarget* rt = nullptr;
    if (FAILED(zbD2DFactory()->CreateWicBitmapRenderTarget(bmp, props, &rt))) {
        bmp->Release();
        return false;
    }
    rt->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    D2DCanvas d2d;
    d2d.init(rt);
    Canvas canvas;
    canvas.backend = &d2d;
    canvas.language = testLang;
    rt->BeginDraw();
    drawScene(canvas);
    endDraw = rt->EndDraw();
    canvas.releaseResources();
    rt->Release();

    out.w = static_cast<int>(w);
    out.h = static_cast<int>(h);
    out.bgra.assign(static_cast<size_t>(w) * h * 4, 0);
    const HRESULT hr = bmp->CopyPixels(nullptr, w * 4, static_cast<UINT>(out.bgra.size()), out.bgra.data());
    bmp->Release();
    return SUCCEEDED(hr);
}

class Direct2D : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_TRUE(zbCanvasCreateFactories());
    }
};

} // namespace

TEST_F(Direct2D, FactoriesAreMadeOnce) {
    ID2D1Factory* d = zbD2DFactory();
    IDWriteFactory* w = zbDWriteFactory();
    ASSERT_NE(d, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(zbCanvasCreateFactories());
    EXPECT_EQ(zbD2DFactory(), d);
    EXPECT_EQ(zbDWriteFactory(), w);
}

TEST_F(Direct2D, ScenePixelsAtScales1And15) {
    for (float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        Image img;
        HRESULT end = E_FAIL;
        ASSERT_TRUE(renderScene(scale, img, end));
        EXPECT_EQ(end, S_OK);
        EXPECT_TRUE(savePng(img, scale == 1.0f ? L"canvas_scene.png" : L"canvas_scene_1.5.png"));
        auto X = [&](float x) { return static_cast<int>(std::floor(x * scale)); };

        // Background where nothing is drawn.
        EXPECT_NEAR(img.r(X(300), X(5)), 14, 2);
        EXPECT_NEAR(img.g(X(300), X(5)), 15, 2);
        EXPECT_NEAR(img.b(X(300), X(5)), 18, 2);
        // Gradient ends show their colours: red at the top of the card, blue at its bottom.
        EXPECT_GT(img.r(X(80), X(23)), 220);
        EXPECT_LT(img.b(X(80), X(23)), 60);
        EXPECT_GT(img.b(X(80), X(137)), 220);
        EXPECT_LT(img.r(X(80), X(137)), 60);
        // Mid-way both at about half: the stops blend in sRGB (gamma 2.2), not in linear light,
        // which would give about 186 each.
        EXPECT_NEAR(img.r(X(80), X(80)), 128, 30);
        EXPECT_NEAR(img.b(X(80), X(80)), 128, 30);
        // The ellipse: lime at the top, orange at the bottom, background outside its corner.
        EXPECT_GT(img.g(X(220), X(23)), 220);
        EXPECT_LT(img.b(X(220), X(23)), 100);
        EXPECT_LT(img.g(X(220), X(137)), 160);
        EXPECT_GT(img.r(X(220), X(137)), 240);
        EXPECT_NEAR(img.lum(X(163), X(23)), 15, 3);
        // The 225 to -45 degree track: lit at the top (the lime value arc passes there), lit at
        // both lower ends, dark at the bottom.
        EXPECT_GT(img.g(X(380), X(30)), 200);
        EXPECT_GT(img.r(X(380), X(30)), 150);
        const float a0 = 222 * 3.14159265f / 180, a1 = -42 * 3.14159265f / 180;
        EXPECT_GT(img.g(X(380 + 50 * std::cos(a0)), X(80 - 50 * std::sin(a0))), 150);
        EXPECT_GT(img.lum(X(380 + 50 * std::cos(a1)), X(80 - 50 * std::sin(a1))), 30);
        EXPECT_EQ(img.litIn(X(370), X(126), X(391), X(134), 25), 0);
        // The lime arc stops at 60 degrees: the track beyond it is outline grey.
        EXPECT_LT(img.g(X(380 + 50 * 0.7071f), X(80 - 50 * 0.7071f)), 90);
        // The meter gradient is clipped at 580: green at its start, background-dark track past it.
        EXPECT_GT(img.g(X(462), X(37)), 180);
        EXPECT_LT(img.r(X(462), X(37)), 120);
        EXPECT_LT(img.lum(X(600), X(37)), 60);

        // Texts draw: "Segoe UI" (replaced by a real face) and the Chinese glyphs.
        EXPECT_GT(img.litIn(X(24), X(170), X(224), X(190), 120), 20 * scale * scale);
        const int cjk = img.litIn(X(kCjkRect.x), X(kCjkRect.y), X(kCjkRect.x + 60), X(kCjkRect.y + 34), 120);
        EXPECT_GT(cjk, 40 * scale * scale);
        EXPECT_GT(img.litIn(X(250), X(262), X(310), X(274), 120), 15 * scale * scale);
        // The centred button label sits inside its button, about evenly from both sides.
        const int lx = X(304), rx = X(336);
        int first = -1, last = -1;
        for (int x = lx - X(3); x < rx + X(3); ++x)
            if (img.litIn(x, X(175), x + 1, X(191), 120) > 0) {
                if (first < 0) first = x;
                last = x;
            }
        ASSERT_GE(first, lx);
        EXPECT_LE(last, rx);
        EXPECT_NEAR(first - lx, rx - last, 2 * scale + 1);
        // Two different glyphs, not two equal boxes of a missing character: compare the cells.
        D2DCanvas probe;
        const int advance = static_cast<int>(std::lround(probe.measureText("中", 24, 700, 0, 3) * scale));
        ASSERT_GT(advance, 0);
        int differ = 0;
        for (int y = X(kCjkRect.y); y < X(kCjkRect.y + 34); ++y)
            for (int x = 0; x < advance; ++x)
                differ +=
                    std::abs(img.lum(X(kCjkRect.x) + x, y) - img.lum(X(kCjkRect.x) + advance + x, y)) > 100;
        EXPECT_GT(differ, 60 * scale * scale);
        probe.releaseResources();

        // The fitted label stays inside its box; the same label unfitted runs past it.
        const int right = X(kFitRect.x + kFitRect.w) + 1;
        EXPECT_GT(img.litIn(X(kFitRect.x), X(kFitRect.y), right, X(kFitRect.y + 14), 150),
                  30 * scale * scale);
        EXPECT_EQ(
            img.litIn(right, X(kFitRect.y - 2), X(kFitRect.x + kFitRect.w + 2), X(kFitRect.y + 16), 150), 0);
        EXPECT_EQ(
            img.litIn(X(kFitRect.x + kFitRect.w + 4), X(kFitRect.y - 2), X(400), X(kFitRect.y + 16), 60), 0);
        EXPECT_GT(img.litIn(right + 4, X(240), X(400), X(256), 50), 5);

        // The path's gradient spans the figure: its top colour at the peak, its bottom colour at
        // the base line; the curve itself is stroked white on top.
        EXPECT_GT(img.r(X(472), X(194)), 200);
        EXPECT_LT(img.b(X(472), X(194)), 80);
        EXPECT_GT(img.b(X(472), X(277)), 200);
        EXPECT_LT(img.r(X(472), X(277)), 80);
        EXPECT_GT(img.lum(X(472), X(190)), 150);
    }
}

TEST_F(Direct2D, TextsMeasureWithTheReplacementFonts) {
    D2DCanvas d2d;
    struct Case {
        const char* text;
        int lang;
    };
    for (const Case& c : {Case{"Segoe UI", 1}, Case{"中文", 3}, Case{"Pegel", 0}, Case{"Nivel", 2}}) {
        SCOPED_TRACE(c.text);
        const float w = d2d.measureText(c.text, 12, 600, 0, c.lang);
        EXPECT_GT(w, 0);
        EXPECT_LT(w, 12 * 8);
        // Chinese glyphs are a full em wide each in a CJK face; a missing-glyph box is narrower.
        if (c.lang == 3) {
            EXPECT_NEAR(w, 24, 3);
        }
        // The spacing adds after every character, trailing one included; a typography change
        // does not change the family.
        const int units = utf8CodePoints(c.text);
        EXPECT_NEAR(d2d.measureText(c.text, 12, 600, 1.5f, c.lang) - w, 1.5f * units, 0.05f);
    }
    // Formats are cached per (size, weight, alignment, language) and in that language's locale.
    IDWriteTextFormat* zh = d2d.textFormat(12, 600, kAlignLeft, 3);
    ASSERT_NE(zh, nullptr);
    EXPECT_EQ(d2d.textFormat(12, 600, kAlignLeft, 3), zh);
    wchar_t locale[32] = {};
    zh->GetLocaleName(locale, 32);
    EXPECT_STREQ(locale, L"zh-cn");
    EXPECT_EQ(zh->GetTextAlignment(), DWRITE_TEXT_ALIGNMENT_LEADING);
    EXPECT_EQ(zh->GetWordWrapping(), DWRITE_WORD_WRAPPING_NO_WRAP);
    IDWriteTextFormat* de = d2d.textFormat(12, 600, kAlignRight, 0);
    ASSERT_NE(de, nullptr);
    EXPECT_NE(de, zh);
    de->GetLocaleName(locale, 32);
    EXPECT_STREQ(locale, L"de-de");
    EXPECT_EQ(de->GetTextAlignment(), DWRITE_TEXT_ALIGNMENT_TRAILING);
    EXPECT_EQ(d2d.textFormat(12, 600, kAlignCentre, 1)->GetTextAlignment(), DWRITE_TEXT_ALIGNMENT_CENTER);
    EXPECT_EQ(d2d.formatCache.size(), 6u); // 4 languages measured, 2 more alignments
    d2d.releaseResources();
    EXPECT_TRUE(d2d.formatCache.empty());
}

// An editor-sized child window in a top-level window, drawn the way the editor's paint does.
namespace {

LRESULT CALLBACK plainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_ERASEBKGND) return 1;
    return DefWindowProcW(h, m, w, l);
}

struct EditorWindow {
    HWND top = nullptr, child = nullptr;
    explicit EditorWindow(float scale) {
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = plainProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"ZBCanvasTestWindow";
            wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
            registered = RegisterClassW(&wc) != 0;
        }
        const int w = static_cast<int>(std::lround(1318 * scale)),
                  h = static_cast<int>(std::lround(556 * scale));
        top = CreateWindowExW(0, L"ZBCanvasTestWindow", L"canvas", WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
        child =
            CreateWindowExW(0, L"ZBCanvasTestWindow", L"ZBVELMORA", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                            0, 0, w, h, top, nullptr, GetModuleHandleW(nullptr), nullptr);
        pump();
    }
    ~EditorWindow() {
        if (top) DestroyWindow(top);
        pump();
    }
    static void pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
};

HRESULT frame(HWND hwnd, float scale, ID2D1HwndRenderTarget*& rt, D2DCanvas& d2d, Canvas& canvas) {
    if (!canvasBeginFrame(hwnd, scale, rt, d2d)) return E_FAIL;
    drawScene(canvas);
    return canvasEndFrame(rt, d2d);
}

} // namespace

TEST_F(Direct2D, WindowFramesAtScales1And15) {
    for (float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        EditorWindow win(scale);
        ASSERT_NE(win.child, nullptr);
        D2DCanvas d2d;
        Canvas canvas;
        canvas.backend = &d2d;
        canvas.language = testLang;
        ID2D1HwndRenderTarget* rt = nullptr;
        const int before = canvasTargetsCreated();
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(frame(win.child, scale, rt, d2d, canvas), S_OK) << "frame " << i;
            EditorWindow::pump();
        }
        // One target for all frames, bound to the canvas, at 96 x scale dpi; the logical canvas is
        // the fixed layout whatever the scale.
        EXPECT_EQ(canvasTargetsCreated(), before + 1);
        ASSERT_NE(rt, nullptr);
        EXPECT_EQ(d2d.target, rt);
        EXPECT_NE(d2d.brush, nullptr);
        EXPECT_NE(d2d.roundStroke, nullptr);
        EXPECT_NE(d2d.dashStroke, nullptr);
        EXPECT_FALSE(d2d.formatCache.empty());
        float dx = 0, dy = 0;
        rt->GetDpi(&dx, &dy);
        EXPECT_FLOAT_EQ(dx, 96 * scale);
        EXPECT_FLOAT_EQ(dy, 96 * scale);
        const D2D1_SIZE_U px = rt->GetPixelSize();
        EXPECT_EQ(px.width, static_cast<UINT32>(std::lround(1318 * scale)));
        EXPECT_EQ(px.height, static_cast<UINT32>(std::lround(556 * scale)));
        const D2D1_SIZE_F logical = rt->GetSize();
        EXPECT_NEAR(logical.width, 1318, 0.5);
        EXPECT_NEAR(logical.height, 556, 0.5);
        // WM_SIZE: the existing target follows the client size and keeps drawing.
        SetWindowPos(win.child, nullptr, 0, 0, 700, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        canvasResizeTarget(rt, win.child);
        EXPECT_EQ(rt->GetPixelSize().width, 700u);
        EXPECT_EQ(rt->GetPixelSize().height, 300u);
        EXPECT_NEAR(rt->GetSize().width, 700 / scale, 0.5);
        EXPECT_EQ(frame(win.child, scale, rt, d2d, canvas), S_OK);
        EXPECT_EQ(canvasTargetsCreated(), before + 1);
        canvasDiscardDeviceResources(rt, d2d);
        EXPECT_EQ(rt, nullptr);
        EXPECT_EQ(d2d.target, nullptr);
    }
}

TEST_F(Direct2D, LostDeviceMakesANewTargetAndRebinds) {
    EditorWindow win(1.0f);
    D2DCanvas d2d;
    Canvas canvas;
    canvas.backend = &d2d;
    canvas.language = testLang;
    ID2D1HwndRenderTarget* rt = nullptr;
    ASSERT_EQ(frame(win.child, 1.0f, rt, d2d, canvas), S_OK);
    const int made = canvasTargetsCreated();
    const size_t fitted = canvas.fitCache.size();
    EXPECT_GT(fitted, 0u);

    d2d.forceRecreate = true;
    EXPECT_EQ(frame(win.child, 1.0f, rt, d2d, canvas), static_cast<HRESULT>(D2DERR_RECREATE_TARGET));
    // Everything bound to the old device is gone; the fitted sizes stay.
    EXPECT_EQ(rt, nullptr);
    EXPECT_EQ(d2d.target, nullptr);
    EXPECT_EQ(d2d.brush, nullptr);
    EXPECT_EQ(d2d.roundStroke, nullptr);
    EXPECT_EQ(d2d.dashStroke, nullptr);
    EXPECT_TRUE(d2d.formatCache.empty());
    EXPECT_EQ(canvas.fitCache.size(), fitted);
    EXPECT_FALSE(d2d.forceRecreate);
    // Drawing while unbound does nothing and does not crash.
    canvas.drawText("x", RectF{0, 0, 10, 10}, 10, 500, kWhite, 0, false, 0);
    EXPECT_EQ(canvas.measureText("x", 10, 500, 0) > 0, true); // measuring needs no device

    // The next frame builds a new target and binds the canvas to it again.
    EXPECT_EQ(frame(win.child, 1.0f, rt, d2d, canvas), S_OK);
    EXPECT_EQ(canvasTargetsCreated(), made + 1);
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(d2d.target, rt);
    EXPECT_NE(d2d.brush, nullptr);
    EXPECT_NE(d2d.roundStroke, nullptr);
    EXPECT_FALSE(d2d.formatCache.empty());
    EXPECT_EQ(frame(win.child, 1.0f, rt, d2d, canvas), S_OK);
    EXPECT_EQ(canvasTargetsCreated(), made + 1);
    canvasDiscardDeviceResources(rt, d2d);
}

TEST_F(Direct2D, NoTargetForAGoneWindowThenTheNextFrameDraws) {
    D2DCanvas d2d;
    Canvas canvas;
    canvas.backend = &d2d;
    ID2D1HwndRenderTarget* rt = nullptr;
    HWND gone = nullptr;
    {
        EditorWindow dead(1.0f);
        gone = dead.child;
    }
    ASSERT_FALSE(IsWindow(gone));
    const int made = canvasTargetsCreated();
    EXPECT_FALSE(canvasBeginFrame(gone, 1.0f, rt, d2d));
    EXPECT_EQ(rt, nullptr);
    EXPECT_EQ(d2d.target, nullptr);
    EXPECT_EQ(canvasTargetsCreated(), made);
    EXPECT_EQ(canvasEndFrame(rt, d2d), S_OK); // nothing to end
    // Drawing without a target is a no-op, not a crash.
    drawScene(canvas);

    EditorWindow win(1.0f);
    EXPECT_EQ(frame(win.child, 1.0f, rt, d2d, canvas), S_OK);
    EXPECT_EQ(canvasTargetsCreated(), made + 1);
    EXPECT_EQ(d2d.target, rt);
    canvasDiscardDeviceResources(rt, d2d);
}
