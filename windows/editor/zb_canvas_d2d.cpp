/*
 * Turns the primitives of a Canvas into Direct2D calls on a window's render target and lays out
 * their text with DirectWrite. The two factories live here for the whole module and have to be
 * created first, because targets, stroke styles, geometries and text formats all come from them. A
 * frame then runs canvasBeginFrame, draw calls, canvasEndFrame; the first step makes a missing
 * target and binds the canvas to it, the last throws both away when the device is lost. Solid
 * brush, stroke styles and text formats are kept between draws, while gradients, geometries and
 * layouts live for one call.
 */
#include "zb_canvas_d2d.h"

#include <d2d1helper.h>
#include <dwrite_1.h>

#include <algorithm>

namespace {

ID2D1Factory* gD2D = nullptr;
IDWriteFactory* gDWrite = nullptr;
// Counts successful creations, so a target remade after a device loss counts again, while a resize
// does not.
int gTargetsCreated = 0;

// Takes the pointer by reference so that the owner's own variable becomes null; a second release
// then does nothing.
template <class T> void releaseAndNull(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Converts in two passes: the first call returns the length in UTF-16 units, the second fills a
// string of that size. A two-byte "é" gives 1 unit, a four-byte emoji 2. Empty input returns early
// because the Windows call treats length 0 as an error.
std::wstring widen(const std::string& s) {
    if (s.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

// An index outside the list falls back to English. DirectWrite uses the locale when it picks
// glyphs, which matters for Chinese characters.
const wchar_t* localeOf(int lang) {
    switch (lang) {
    case 0:
        return L"de-de";
    case 2:
        return L"es-es";
    case 3:
        return L"zh-cn";
    default:
        return L"en-us";
    }
}

D2D1_COLOR_F colorOf(Col c) {
    return D2D1::ColorF(c.r, c.g, c.b, c.a);
}

// The caller owns the returned brush and must release it; null means creation failed. The fixed
// array relies on b.count being at most kMaxStops.
ID2D1LinearGradientBrush* makeBrush(ID2D1RenderTarget* rt, const GradientBrush& b) {
    D2D1_GRADIENT_STOP stops[GradientBrush::kMaxStops];
    for (int i = 0; i < b.count; ++i)
        stops[i] = D2D1::GradientStop(b.stops[i].position, colorOf(b.stops[i].color));
    ID2D1GradientStopCollection* coll = nullptr;
    if (FAILED(rt->CreateGradientStopCollection(stops, static_cast<UINT32>(b.count), D2D1_GAMMA_2_2,
                                                D2D1_EXTEND_MODE_CLAMP, &coll)))
        return nullptr;
    ID2D1LinearGradientBrush* brush = nullptr;
    HRESULT hr = rt->CreateLinearGradientBrush(
        D2D1::LinearGradientBrushProperties(D2D1::Point2F(b.x0, b.y0), D2D1::Point2F(b.x1, b.y1)), coll,
        &brush);
    // The brush holds its own reference to the stops, so this one can go whether or not the brush
    // was made.
    coll->Release();
    return SUCCEEDED(hr) ? brush : nullptr;
}

// Returns a geometry the caller must release, or null for an invalid figure or a failed step. It
// has to come from the same factory as the target that draws it.
ID2D1PathGeometry* makeGeometry(const PathGeometry& g) {
    if (!g.valid || !gD2D) return nullptr;
    ID2D1PathGeometry* geo = nullptr;
    if (FAILED(gD2D->CreatePathGeometry(&geo))) return nullptr;
    ID2D1GeometrySink* sink = nullptr;
    if (FAILED(geo->Open(&sink))) {
        geo->Release();
        return nullptr;
    }
    sink->BeginFigure(D2D1::Point2F(g.start.x, g.start.y),
                      g.filled ? D2D1_FIGURE_BEGIN_FILLED : D2D1_FIGURE_BEGIN_HOLLOW);
    for (const PathSegment& s : g.segments) {
        if (s.bezier)
            sink->AddBezier(D2D1::BezierSegment(D2D1::Point2F(s.c1.x, s.c1.y), D2D1::Point2F(s.c2.x, s.c2.y),
                                                D2D1::Point2F(s.to.x, s.to.y)));
        else
            sink->AddLine(D2D1::Point2F(s.to.x, s.to.y));
    }
    sink->EndFigure(g.closed ? D2D1_FIGURE_END_CLOSED : D2D1_FIGURE_END_OPEN);
    // The calls that add segments return nothing; an error in any of them shows up only here, so
    // this result decides whether the geometry is usable.
    HRESULT hr = sink->Close();
    sink->Release();
    if (FAILED(hr)) {
        geo->Release();
        return nullptr;
    }
    return geo;
}

} // namespace

// May be called again: a factory that exists is kept and only a missing one is tried anew. True
// needs both, so after a false one of them may still be there.
bool zbCanvasCreateFactories() {
    if (!gD2D) {
        D2D1_FACTORY_OPTIONS opts = {};
        if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), &opts,
                                     reinterpret_cast<void**>(&gD2D))))
            gD2D = nullptr;
    }
    if (!gDWrite) {
        if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                       reinterpret_cast<IUnknown**>(&gDWrite))))
            gDWrite = nullptr;
    }
    return gD2D && gDWrite;
}

// Borrowed pointer without an added reference; null until zbCanvasCreateFactories has succeeded in
// making it.
ID2D1Factory* zbD2DFactory() {
    return gD2D;
}
IDWriteFactory* zbDWriteFactory() {
    return gDWrite;
}
int canvasTargetsCreated() {
    return gTargetsCreated;
}

// ---- Binding

void D2DCanvas::init(ID2D1RenderTarget* rt) {
    // A bind without the unbind before it must not leak the old device objects.
    releaseAndNull(brush);
    releaseAndNull(roundStroke);
    releaseAndNull(dashStroke);
    // A null target leaves the canvas unbound: draw then returns at once.
    target = rt;
    if (!rt) return;
    // White is only a starting value; draw sets the colour before each use of this brush.
    if (FAILED(rt->CreateSolidColorBrush(D2D1::ColorF(1, 1, 1, 1), &brush))) brush = nullptr;
    if (gD2D) {
        const D2D1_STROKE_STYLE_PROPERTIES round =
            D2D1::StrokeStyleProperties(D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND,
                                        D2D1_LINE_JOIN_ROUND, 10.0f, D2D1_DASH_STYLE_SOLID, 0.0f);
        if (FAILED(gD2D->CreateStrokeStyle(round, nullptr, 0, &roundStroke))) roundStroke = nullptr;
        const D2D1_STROKE_STYLE_PROPERTIES dash =
            D2D1::StrokeStyleProperties(D2D1_CAP_STYLE_FLAT, D2D1_CAP_STYLE_FLAT, D2D1_CAP_STYLE_FLAT,
                                        D2D1_LINE_JOIN_MITER, 10.0f, D2D1_DASH_STYLE_CUSTOM, 0.0f);
        const FLOAT dashes[2] = {2.0f, 4.0f};
        if (FAILED(gD2D->CreateStrokeStyle(dash, dashes, 2, &dashStroke))) dashStroke = nullptr;
    }
    // The newer system face, where Windows has it.
    IDWriteFontCollection* coll = nullptr;
    // If the collection or the family is not available, fontFamily keeps the value it had.
    if (gDWrite && SUCCEEDED(gDWrite->GetSystemFontCollection(&coll, FALSE)) && coll) {
        UINT32 index = 0;
        BOOL exists = FALSE;
        if (SUCCEEDED(coll->FindFamilyName(L"Segoe UI Variable Text", &index, &exists)) && exists)
            fontFamily = L"Segoe UI Variable Text";
        coll->Release();
    }
}

void D2DCanvas::releaseResources() {
    releaseAndNull(brush);
    releaseAndNull(roundStroke);
    releaseAndNull(dashStroke);
    // The cache owns one reference per format, and clearing the map would drop the bare pointers
    // without releasing them.
    for (auto& kv : formatCache)
        if (kv.second) kv.second->Release();
    formatCache.clear();
    target = nullptr;
}

// ---- Text

IDWriteTextFormat* D2DCanvas::textFormat(float size, int weight, int align, int lang) {
    // Size counts in tenths: 12.5 at weight 600, right aligned, in English gives 1 + 16 + 48000 +
    // 100000000 = 100048017. Sizes 12.5 and 12.55 share a key, and the one asked for first sets
    // the format.
    const int key = textFormatKey(size, weight, align, lang);
    auto it = formatCache.find(key);
    // The format stays owned by the cache; callers must not release it.
    if (it != formatCache.end()) return it->second;
    if (!gDWrite) return nullptr;
    IDWriteTextFormat* fmt = nullptr;
    if (FAILED(gDWrite->CreateTextFormat(fontFamily, nullptr, static_cast<DWRITE_FONT_WEIGHT>(weight),
                                         DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, size,
                                         localeOf(lang), &fmt)) ||
        !fmt)
        return nullptr;
    fmt->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    fmt->SetTextAlignment(align == kAlignLeft     ? DWRITE_TEXT_ALIGNMENT_LEADING
                          : align == kAlignCentre ? DWRITE_TEXT_ALIGNMENT_CENTER
                                                  : DWRITE_TEXT_ALIGNMENT_TRAILING);
    // Text starts at the top of its box, so the fixed layout height in makeLayout does not move
    // it.
    fmt->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
    // Stored only after success, so a failed creation is tried again on the next request.
    formatCache[key] = fmt;
    return fmt;
}

// The caller releases the returned layout. Null means no format or no layout could be made;
// missing spacing or tabular figures do not make it fail.
IDWriteTextLayout* D2DCanvas::makeLayout(const std::wstring& text, float maxWidth, float size, int weight,
                                         float spacing, bool tabular, int align, int lang) {
    IDWriteTextFormat* fmt = textFormat(size, weight, align, lang);
    if (!fmt || !gDWrite) return nullptr;
    IDWriteTextLayout* layout = nullptr;
    // The width is raised to at least 1 because DirectWrite rejects a negative one. Without
    // wrapping, a text wider than its box simply runs past it.
    if (FAILED(gDWrite->CreateTextLayout(text.c_str(), static_cast<UINT32>(text.size()), fmt,
                                         std::max(maxWidth, 1.0f), 64.0f, &layout)) ||
        !layout)
        return nullptr;
    // Ranges count UTF-16 units, hence the length of the widened string and not of the UTF-8 one.
    const DWRITE_TEXT_RANGE all = {0, static_cast<UINT32>(text.size())};
    if (spacing != 0.0f) {
        IDWriteTextLayout1* l1 = nullptr;
        // Character spacing exists only on this newer interface; where it is not offered, the text
        // keeps its normal spacing.
        if (SUCCEEDED(layout->QueryInterface(__uuidof(IDWriteTextLayout1), reinterpret_cast<void**>(&l1))) &&
            l1) {
            l1->SetCharacterSpacing(0.0f, spacing, 0.0f, all);
            l1->Release();
        }
    }
    // Digits of equal width keep a changing number from shifting sideways.
    if (tabular) {
        IDWriteTypography* typo = nullptr;
        if (SUCCEEDED(gDWrite->CreateTypography(&typo)) && typo) {
            const DWRITE_FONT_FEATURE tnum = {DWRITE_FONT_FEATURE_TAG_TABULAR_FIGURES, 1};
            typo->AddFontFeature(tnum);
            layout->SetTypography(typo, all);
            typo->Release();
        }
    }
    return layout;
}

float D2DCanvas::measureText(const std::string& text, float size, int weight, float spacing, int lang) {
    // Needs no bound target, only the DirectWrite factory. As lines do not wrap, the 4000 wide box
    // does not limit the result, and left alignment has no effect on it.
    IDWriteTextLayout* layout =
        makeLayout(widen(text), 4000.0f, size, weight, spacing, false, kAlignLeft, lang);
    if (!layout) return 0.0f;
    DWRITE_TEXT_METRICS m = {};
    float w = 0.0f;
    if (SUCCEEDED(layout->GetMetrics(&m))) w = m.widthIncludingTrailingWhitespace;
    layout->Release();
    return w;
}

// ---- Drawing

void D2DCanvas::draw(const DrawCmd& c) {
    if (!target) return;
    // These three need no paint and are handled before it is chosen. A clip is thus pushed and
    // popped even when the solid brush is missing, which keeps the pairs balanced as Direct2D
    // requires.
    switch (c.op) {
    case DrawOp::Clear:
        target->Clear(colorOf(c.color));
        return;
    case DrawOp::PushClip:
        target->PushAxisAlignedClip(D2D1::RectF(c.x0, c.y0, c.x1, c.y1), D2D1_ANTIALIAS_MODE_ALIASED);
        return;
    case DrawOp::PopClip:
        target->PopAxisAlignedClip();
        return;
    default:
        break;
    }
    // The one solid brush, or a gradient made for this call only.
    ID2D1Brush* paint = nullptr;
    ID2D1LinearGradientBrush* gradient = nullptr;
    if (c.brush) {
        gradient = makeBrush(target, *c.brush);
        paint = gradient;
    } else if (brush) {
        brush->SetColor(colorOf(c.color));
        paint = brush;
    }
    // A gradient that could not be made skips the primitive; the command's solid colour does not
    // step in.
    if (!paint) return;
    // Null is Direct2D's default solid line, so a stroke style that failed to be created degrades
    // to a plain stroke.
    ID2D1StrokeStyle* style = c.stroke == Stroke::Round  ? roundStroke
                              : c.stroke == Stroke::Dash ? dashStroke
                                                         : nullptr;
    switch (c.op) {
    case DrawOp::FillRect:
        target->FillRectangle(D2D1::RectF(c.x0, c.y0, c.x1, c.y1), paint);
        break;
    case DrawOp::FillRoundRect:
        target->FillRoundedRectangle(D2D1::RoundedRect(D2D1::RectF(c.x0, c.y0, c.x1, c.y1), c.rx, c.ry),
                                     paint);
        break;
    case DrawOp::StrokeRoundRect:
        // The stroke is centred on the outline: with width 1, an edge at x = 10 covers 9.5 to
        // 10.5.
        target->DrawRoundedRectangle(D2D1::RoundedRect(D2D1::RectF(c.x0, c.y0, c.x1, c.y1), c.rx, c.ry),
                                     paint, c.width, style);
        break;
    case DrawOp::FillEllipse:
        target->FillEllipse(D2D1::Ellipse(D2D1::Point2F(c.x0, c.y0), c.rx, c.ry), paint);
        break;
    case DrawOp::StrokeEllipse:
        target->DrawEllipse(D2D1::Ellipse(D2D1::Point2F(c.x0, c.y0), c.rx, c.ry), paint, c.width, style);
        break;
    case DrawOp::Line:
        target->DrawLine(D2D1::Point2F(c.x0, c.y0), D2D1::Point2F(c.x1, c.y1), paint, c.width, style);
        break;
    case DrawOp::FillGeometry:
    case DrawOp::StrokeGeometry:
        if (c.geometry) {
            // An invalid figure yields null and draws nothing. Releasing straight after the draw
            // is allowed, since the target keeps what its pending batch needs.
            if (ID2D1PathGeometry* geo = makeGeometry(*c.geometry)) {
                if (c.op == DrawOp::FillGeometry)
                    target->FillGeometry(geo, paint, nullptr);
                else
                    target->DrawGeometry(geo, paint, c.width, style);
                geo->Release();
            }
        }
        break;
    case DrawOp::Text:
        if (c.text && !c.text->empty()) {
            if (IDWriteTextLayout* layout = makeLayout(widen(*c.text), c.rect.w, c.size, c.weight, c.spacing,
                                                       c.tabular, c.align, c.lang)) {
                // The origin is the left edge of the box and the format aligns inside it: a
                // right-aligned text with x = 100 and w = 60 ends at 160.
                target->DrawTextLayout(D2D1::Point2F(c.rect.x, c.rect.y), layout, paint,
                                       D2D1_DRAW_TEXT_OPTIONS_NONE);
                layout->Release();
            }
        }
        break;
    default:
        break;
    }
    // The cases above leave by break, not return, so that a gradient is released on each path.
    if (gradient) gradient->Release();
}

// ---- Window target and frame

bool canvasCreateDeviceResources(HWND hwnd, float scale, ID2D1HwndRenderTarget*& rt, D2DCanvas& canvas) {
    // An existing target is kept as it is, with its old scale, and the canvas is not bound again.
    // On failure rt stays null.
    if (rt) return true;
    if (!gD2D) return false;
    RECT rc = {0, 0, 0, 0};
    GetClientRect(hwnd, &rc);
    // The DPI does the scaling: at scale 1.5 it is 144, so the 1318 wide layout covers 1977 pixels
    // while drawing code keeps using logical units.
    const D2D1_RENDER_TARGET_PROPERTIES props = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(), 96.0f * scale, 96.0f * scale);
    // The size is in pixels, straight from the client area and not divided by scale. The floor at
    // 0 guards the cast, where -1 would become 4294967295.
    const D2D1_HWND_RENDER_TARGET_PROPERTIES hprops =
        D2D1::HwndRenderTargetProperties(hwnd,
                                         D2D1::SizeU(static_cast<UINT32>(std::max<LONG>(rc.right, 0)),
                                                     static_cast<UINT32>(std::max<LONG>(rc.bottom, 0))),
                                         D2D1_PRESENT_OPTIONS_NONE);
    ID2D1HwndRenderTarget* made = nullptr;
    if (FAILED(gD2D->CreateHwndRenderTarget(props, hprops, &made)) || !made) return false;
    ++gTargetsCreated;
    rt = made;
    rt->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    canvas.init(rt);
    return true;
}

// The canvas lets go first, as its brush belongs to the target and it still points there. Nulling
// the caller's rt is what makes the next canvasBeginFrame build a new one.
void canvasDiscardDeviceResources(ID2D1HwndRenderTarget*& rt, D2DCanvas& canvas) {
    canvas.releaseResources();
    releaseAndNull(rt);
}

// Changes only the pixel size; brush, strokes and formats stay valid, and so does the DPI. A new
// scale therefore needs a new target.
void canvasResizeTarget(ID2D1HwndRenderTarget* rt, HWND hwnd) {
    if (!rt) return;
    RECT rc = {0, 0, 0, 0};
    GetClientRect(hwnd, &rc);
    rt->Resize(D2D1::SizeU(static_cast<UINT32>(std::max<LONG>(rc.right, 0)),
                           static_cast<UINT32>(std::max<LONG>(rc.bottom, 0))));
}

// After false no drawing was begun and rt is null, so a canvasEndFrame that follows just returns
// S_OK.
bool canvasBeginFrame(HWND hwnd, float scale, ID2D1HwndRenderTarget*& rt, D2DCanvas& canvas) {
    if (!rt && !canvasCreateDeviceResources(hwnd, scale, rt, canvas)) return false;
    rt->BeginDraw();
    // A transform outlives the frame on the target, so it is reset; the DPI scaling is separate
    // and still applies.
    rt->SetTransform(D2D1::Matrix3x2F::Identity());
    rt->Clear(D2D1::ColorF(14.0f / 255.0f, 15.0f / 255.0f, 18.0f / 255.0f, 1.0f));
    return true;
}

HRESULT canvasEndFrame(ID2D1HwndRenderTarget*& rt, D2DCanvas& canvas) {
    if (!rt) return S_OK;
    HRESULT hr = rt->EndDraw();
    // A one-shot request to act as if the device were lost. It is checked after EndDraw so that
    // the begun frame is closed first, and it replaces that call's result. Without a target it
    // stays pending, because the function has already returned.
    if (canvas.forceRecreate) {
        canvas.forceRecreate = false;
        hr = static_cast<HRESULT>(D2DERR_RECREATE_TARGET);
    }
    // The device is gone: forget everything bound to it; the next frame makes it anew.
    if (hr == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) canvasDiscardDeviceResources(rt, canvas);
    // The caller still gets the recreate code although the cleanup is done. Other failures are
    // passed on too, but leave the target in place.
    return hr;
}
