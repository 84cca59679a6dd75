// The editor's drawing context. Everything the editor shows goes through one Canvas: texts (also
// fitted to a width), arcs, gradients, path geometries and the plain rectangles, lines, ellipses and
// clips. The Canvas itself is platform-free: it keeps the fitted-text cache and computes arcs, path
// points and gradients, and hands every primitive to a backend. The Windows backend draws with
// Direct2D and DirectWrite (zb_canvas_d2d.h); RecordingCanvas keeps a display list with made-up text
// metrics so that drawing code is tested without a window.
//
// All coordinates are logical pixels of the fixed 1318 x 556 layout, x to the right, y downwards.
// Only the thread that owns the editor window draws; nothing here is synchronised.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "zb_rect.h"

// Colour, straight alpha, each 0..1 (the memory layout of a Direct2D colour).
struct Col {
    float r, g, b, a;
};

struct PointF {
    float x, y;
};

struct GradientStop {
    float position; // 0..1
    Col color;
};

// Alignment of texts.
enum { kAlignLeft = 0, kAlignCentre = 1, kAlignRight = 2 };

// Which stroke style a line uses: none, round caps and joins, or dashes of 2 on 4 stroke widths.
enum class Stroke { Plain, Round, Dash };

// A path made of one figure: straight lines and cubic Beziers from a start point. Built on the
// portable side; the Direct2D backend turns it into a geometry for each draw.
struct PathSegment {
    bool bezier;
    PointF c1, c2; // control points when bezier
    PointF to;
};

struct PathGeometry {
    bool valid = false;  // false: no geometry (too few points); drawing it does nothing
    bool filled = false; // figure begins filled (closed paths) or hollow
    bool closed = false; // figure ends closed
    PointF start{0, 0};
    std::vector<PathSegment> segments;
    explicit operator bool() const { return valid; }
};

// Tight bounds of the figure (Bezier extremes included), as left, top, width, height.
RectF pathBounds(const PathGeometry& g);

// A linear gradient: stops in order, gamma 2.2, clamped at both ends. Invalid (fills nothing) when
// it cannot be made: no stops or more than kMaxStops.
struct GradientBrush {
    static constexpr int kMaxStops = 8;
    bool valid = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int count = 0;
    GradientStop stops[kMaxStops] = {};
    explicit operator bool() const { return valid; }
};

// One primitive as the Canvas hands it to its backend. Pointers are borrowed for the call.
enum class DrawOp {
    Clear,           // color
    FillRect,        // x0, y0 .. x1, y1 (edges)
    FillRoundRect,   // edges, radii rx, ry
    StrokeRoundRect, // edges, radii, width
    FillEllipse,     // centre x0, y0, radii rx, ry
    StrokeEllipse,   // centre, radii, width
    Line,            // from x0, y0 to x1, y1, width, stroke
    FillGeometry,    // geometry
    StrokeGeometry,  // geometry, width, stroke
    PushClip,        // edges; aliased, axis-aligned
    PopClip,
    Text, // text hanging from rect.y, aligned inside rect.w
};

// What a primitive carries besides the objects it borrows; the recording backend keeps it as it is.
struct DrawParams {
    DrawOp op = DrawOp::Clear;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float rx = 0, ry = 0;
    float width = 1;
    Stroke stroke = Stroke::Plain;
    Col color{0, 0, 0, 1};
    // Text
    RectF rect{0, 0, 0, 0};
    float size = 0;
    int weight = 400;
    float spacing = 0;
    bool tabular = false;
    int align = kAlignLeft;
    int lang = 1;
};

struct DrawCmd : DrawParams {
    const GradientBrush* brush = nullptr; // fills: the gradient instead of the colour
    const PathGeometry* geometry = nullptr;
    const std::string* text = nullptr; // UTF-8, never empty
};

class CanvasBackend {
  public:
    virtual ~CanvasBackend() {}
    virtual void draw(const DrawCmd& cmd) = 0;
    // Width of one line of text (trailing blanks included) with the layout of a drawn text; 0 when
    // it cannot be measured.
    virtual float measureText(const std::string& text, float size, int weight, float spacing, int lang) = 0;
    // Forgets the device-bound objects (brush, strokes, text formats) and the render target.
    virtual void releaseResources() = 0;
};

class Canvas {
  public:
    struct Fit {
        float size, spacing;
    };
    // The fit cache is emptied before a new entry when it has reached this many entries.
    static constexpr size_t kFitCacheLimit = 2001;

    CanvasBackend* backend = nullptr; // borrowed; null draws nothing
    int (*language)() = nullptr;      // current language index (0 de, 1 en, 2 es, 3 zh); null: 1
    std::map<std::string, Fit> fitCache;

    int lang() const { return language ? language() : 1; }
    void releaseResources() {
        if (backend) backend->releaseResources();
    }

    // Text (UTF-8). drawText hangs the line from rect.y, aligned inside rect.w; rect.h is not used
    // and nothing is clipped.
    void drawText(const std::string& text, RectF rect, float size, int weight, Col color, float spacing,
                  bool tabular, int align);
    float measureText(const std::string& text, float size, int weight, float spacing);
    // Shrinks by 0.5 (and the spacing by 0.25) until the text fits rect.w or the size reaches 6.5,
    // and moves the text down by 0.6 of what it lost so that it stays on the same line.
    void drawTextFit(const std::string& text, RectF rect, float size, int weight, Col color, float spacing,
                     bool tabular, int align);
    // The fitted (size, spacing) the loop arrives at, through the cache; what drawTextFit draws.
    Fit fitText(const std::string& text, float width, float size, int weight, float spacing);

    // Shapes. Angles in degrees, counter-clockwise from 3 o'clock.
    void drawArc(float cx, float cy, float radius, float fromDeg, float toDeg, Col color, float width);
    GradientBrush makeGradientBrush(float x0, float y0, float x1, float y1, const GradientStop* stops,
                                    int count);
    GradientBrush makeGradientBrush(float x0, float y0, float x1, float y1,
                                    std::initializer_list<GradientStop> stops) {
        return makeGradientBrush(x0, y0, x1, y1, stops.begin(), static_cast<int>(stops.size()));
    }
    void fillGradientEllipse(RectF rect, Col top, Col bottom);
    void fillGradientRoundRect(RectF rect, float radius, Col top, Col bottom);

    // The solid brush and the render target's own operations. Rectangles by their edges.
    void clear(Col color);
    void fillRect(float left, float top, float right, float bottom, Col color);
    void fillRect(float left, float top, float right, float bottom, const GradientBrush& brush);
    void fillRoundRect(float left, float top, float right, float bottom, float rx, float ry, Col color);
    void drawRoundRect(float left, float top, float right, float bottom, float rx, float ry, Col color,
                       float width);
    void fillEllipse(float cx, float cy, float rx, float ry, Col color);
    void drawEllipse(float cx, float cy, float rx, float ry, Col color, float width);
    void drawLine(float x0, float y0, float x1, float y1, Col color, float width,
                  Stroke style = Stroke::Plain);
    void fillGeometry(const PathGeometry& g, Col color);
    void fillGeometry(const PathGeometry& g, const GradientBrush& brush);
    void drawGeometry(const PathGeometry& g, Col color, float width, Stroke style = Stroke::Plain);
    void pushClip(float left, float top, float right, float bottom);
    void popClip();

  private:
    void send(const DrawCmd& c) {
        if (backend) backend->draw(c);
    }
    // The command painted with a colour or a gradient (an invalid one draws nothing), or stroked.
    void fill(DrawCmd c, Col color);
    void fill(DrawCmd c, const GradientBrush& brush);
    void stroke(DrawCmd c, Col color, float width, Stroke style = Stroke::Plain);
};

// The points of a stroked arc: trunc(|sweep| / 4) + 1 segments (at least 2), steps of equal angle.
std::vector<PointF> arcPoints(float cx, float cy, float radius, float fromDeg, float toDeg);
// The arc as an open hollow polyline, as drawArc strokes it.
PathGeometry arcGeometry(float cx, float cy, float radius, float fromDeg, float toDeg);

// A figure through the points: straight or smooth (Catmull-Rom as cubic Beziers, end points
// repeated). Closed figures are filled down to baseY: at the first and last point's x when
// closeAtEnds, else at x1 and back at x0. Fewer than 2 points give an invalid geometry.
PathGeometry buildPathGeometry(const PointF* pts, int count, bool smooth, bool closed, float baseY, float x0,
                               float x1, bool closeAtEnds);
inline PathGeometry buildPathGeometry(const std::vector<PointF>& pts, bool smooth, bool closed, float baseY,
                                      float x0, float x1, bool closeAtEnds) {
    return buildPathGeometry(pts.data(), static_cast<int>(pts.size()), smooth, closed, baseY, x0, x1,
                             closeAtEnds);
}
// Fills the geometry with a vertical gradient from its top (top colour) to its bottom.
void fillPathGradient(Canvas& canvas, const PathGeometry& g, Col top, Col bottom);

// The fit cache key: text + "|size|weight|width|spacing|lang" ("|%.1f|%d|%.1f|%.2f|%d").
std::string fitKey(const std::string& text, float size, int weight, float width, float spacing, int lang);
// The text-format cache key: lang + 8 align + 80 weight + 800000 trunc(10 size).
int textFormatKey(float size, int weight, int align, int lang);

// A stand-in backend: records every primitive with its parameters and measures a text as
// (code points) x (size x charWidth + spacing). Texts are never clipped, like the real one.
class RecordingCanvas : public CanvasBackend {
  public:
    // The parameters, with copies of what the command borrowed.
    struct Call : DrawParams {
        bool hasBrush = false;
        GradientBrush brush;
        PathGeometry geometry;
        std::string text;
    };
    float charWidth = 0.5f; // advance of one character per pixel of font size
    std::vector<Call> calls;
    int measureCount = 0; // measureText calls made
    int releaseCount = 0; // releaseResources calls made

    void draw(const DrawCmd& cmd) override;
    float measureText(const std::string& text, float size, int weight, float spacing, int lang) override;
    void releaseResources() override { ++releaseCount; }

    // The recorded calls of one kind, in order.
    std::vector<const Call*> of(DrawOp op) const;
    void reset() {
        calls.clear();
        measureCount = 0;
    }
};

// Number of Unicode code points in a UTF-8 string (what the recording backend measures).
int utf8CodePoints(const std::string& s);
