/*
 * Turns drawing calls into DrawCmd records passed to send, and builds the paths, gradients and
 * text fits they need. Shape methods fill a record through the small helpers at the top and end in
 * fill or stroke, while text and clips send theirs directly. A record points at its text, brush or
 * geometry and does not own them, so they must outlive the call. Fitted text sizes are kept in a
 * cache shared between calls. RecordingCanvas copies the records into a list and measures text by
 * a formula instead of a font.
 */
#include "zb_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Parameters t in (0, 1) where one coordinate of a cubic Bezier has a slope of 0.
int bezierExtremes(double p0, double c1, double c2, double p3, double out[2]) {
    // These are the coefficients of the derivative a*t^2 + b*t + c. For the values 0, 12, 12, 0
    // they are a = 0, b = -72 and c = 36, so the linear case below finds t = 0.5, where the curve
    // reaches 9.
    const double a = 3.0 * (-p0 + 3.0 * c1 - 3.0 * c2 + p3);
    const double b = 6.0 * (p0 - 2.0 * c1 + c2);
    const double c = 3.0 * (c1 - p0);
    int n = 0;
    auto keep = [&](double t) {
        // The ends are left out because pathBounds already counts them. At most two roots pass,
        // which is the size of out.
        if (t > 0.0 && t < 1.0) out[n++] = t;
    };
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) > 1e-12) keep(-c / b);
        return n;
    }
    const double d = b * b - 4.0 * a * c;
    // Without a real root the coordinate runs one way only, so its extremes are the end points.
    if (d < 0.0) return 0;
    const double s = std::sqrt(d);
    keep((-b + s) / (2.0 * a));
    keep((-b - s) / (2.0 * a));
    return n;
}

double bezierAt(double p0, double c1, double c2, double p3, double t) {
    const double u = 1.0 - t;
    return u * u * u * p0 + 3.0 * u * u * t * c1 + 3.0 * u * t * t * c2 + t * t * t * p3;
}

DrawCmd command(DrawOp op) {
    DrawCmd c;
    c.op = op;
    return c;
}

// A command over two points: a rectangle's edges (left, top, right, bottom) or a line's ends.
DrawCmd between(DrawOp op, float x0, float y0, float x1, float y1, float rx = 0, float ry = 0) {
    // The values are matched by position, so their order here must follow the field order of the
    // record.
    return DrawCmd{{op, x0, y0, x1, y1, rx, ry}};
}

DrawCmd ellipse(DrawOp op, float cx, float cy, float rx, float ry) {
    // The centre travels in the first point and the second point stays 0, unlike the edge form
    // used for rectangles.
    return between(op, cx, cy, 0, 0, rx, ry);
}

DrawCmd geometry(DrawOp op, const PathGeometry& g) {
    DrawCmd c = command(op);
    // Only the address is kept, so g must still exist when the command is drawn.
    c.geometry = &g;
    return c;
}

// The vertical two-stop gradient of the gradient fills: colour a at y = top, b at y = bottom.
GradientBrush verticalGradient(Canvas& canvas, float top, float bottom, Col a, Col b) {
    return canvas.makeGradientBrush(0, top, 0, bottom, {{0, a}, {1, b}});
}

} // namespace

RectF pathBounds(const PathGeometry& g) {
    if (!g.valid) return {0, 0, 0, 0};
    double left = g.start.x, right = g.start.x, top = g.start.y, bottom = g.start.y;
    auto grow = [&](double x, double y) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    };
    PointF from = g.start;
    for (const PathSegment& s : g.segments) {
        grow(s.to.x, s.to.y);
        if (s.bezier) {
            // Control points usually lie off the curve, so including them would make the box too
            // large. The curve is evaluated at its turning points instead, separately for x and y.
            // The other coordinate passed to grow is that of the segment's start, which is already
            // inside the box.
            double t[2];
            int n = bezierExtremes(from.x, s.c1.x, s.c2.x, s.to.x, t);
            for (int i = 0; i < n; ++i)
                grow(bezierAt(from.x, s.c1.x, s.c2.x, s.to.x, t[i]), from.y);
            n = bezierExtremes(from.y, s.c1.y, s.c2.y, s.to.y, t);
            for (int i = 0; i < n; ++i)
                grow(from.x, bezierAt(from.y, s.c1.y, s.c2.y, s.to.y, t[i]));
        }
        from = s.to;
    }
    return {static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left),
            static_cast<float>(bottom - top)};
}

// Numbers are rounded in the key, so widths of 80.01 and 80.04 share one entry. "Gain" at size 12,
// weight 600, width 80, spacing 0.5 and language 0 gives "Gain|12.0|600|80.0|0.50|0".
std::string fitKey(const std::string& text, float size, int weight, float width, float spacing, int lang) {
    char suffix[96];
    std::snprintf(suffix, sizeof suffix, "|%.1f|%d|%.1f|%.2f|%d", size, weight, width, spacing, lang);
    return text + suffix;
}

int textFormatKey(float size, int weight, int align, int lang) {
    // A 32-bit key as the format cache has always used; wraps rather than overflows for huge sizes.
    const int64_t k = static_cast<int64_t>(lang) + 8 * static_cast<int64_t>(align) +
                      80 * static_cast<int64_t>(weight) +
                      800000 * static_cast<int64_t>(std::trunc(10.0 * static_cast<double>(size)));
    // Going through unsigned types makes the wrap drop the high bits. Size 12.5, weight 400, align
    // 1 and language 0 give 100000000 + 32000 + 8 = 100032008. Keys stay distinct while lang is
    // below 8, align below 10 and weight below 10000.
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(k)));
}

int utf8CodePoints(const std::string& s) {
    int n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// ---- Text

void Canvas::drawText(const std::string& text, RectF rect, float size, int weight, Col color, float spacing,
                      bool tabular, int align) {
    if (text.empty()) return;
    DrawCmd c = command(DrawOp::Text);
    c.text = &text;
    c.rect = rect;
    c.size = size;
    c.weight = weight;
    c.color = color;
    c.spacing = spacing;
    c.tabular = tabular;
    c.align = align;
    c.lang = lang();
    send(c);
}

float Canvas::measureText(const std::string& text, float size, int weight, float spacing) {
    if (text.empty() || !backend) return 0.0f;
    return backend->measureText(text, size, weight, spacing, lang());
}

Canvas::Fit Canvas::fitText(const std::string& text, float width, float size, int weight, float spacing) {
    const std::string key = fitKey(text, size, weight, width, spacing, lang());
    auto it = fitCache.find(key);
    if (it != fitCache.end()) return it->second;
    float f = size, sp = spacing;
    // Size drops by 0.5 and spacing by 0.25 per try, with spacing stopping at 0. Once the size is
    // 6.5 or less it is accepted without measuring, so very long text can still be wider than the
    // box. From size 8 the sizes measured are 8, 7.5 and 7, and then 6.5 is taken as it is.
    while (f > 6.5f) {
        if (measureText(text, f, weight, sp) <= width) break;
        f -= 0.5f;
        sp = std::max(sp - 0.25f, 0.0f);
    }
    // The whole cache is emptied at the limit, which bounds its memory. The cost is that texts
    // still in use are measured again.
    if (fitCache.size() >= kFitCacheLimit) fitCache.clear();
    fitCache[key] = Fit{f, sp};
    return Fit{f, sp};
}

void Canvas::drawTextFit(const std::string& text, RectF rect, float size, int weight, Col color,
                         float spacing, bool tabular, int align) {
    if (text.empty()) return;
    // Reduced text moves down by 0.6 of the size it lost, so that it does not sit too high in its
    // box: from 12 to 10 it moves by 1.2.
    const Fit fit = fitText(text, rect.w, size, weight, spacing);
    drawText(text, RectF{rect.x, rect.y + (size - fit.size) * 0.6f, rect.w, rect.h}, fit.size, weight, color,
             fit.spacing, tabular, align);
}

// ---- Arcs

std::vector<PointF> arcPoints(float cx, float cy, float radius, float fromDeg, float toDeg) {
    const double sweep = static_cast<double>(toDeg) - fromDeg;
    // There is one more step than there are whole 4-degree parts, and at least two steps, so each
    // step covers less than 4 degrees. A sweep of 270 gives n = 67, 68 steps and 69 points.
    int n = static_cast<int>(std::trunc(std::fabs(sweep) * 0.25));
    if (n < 2) n = 1;
    const int steps = n + 1;
    std::vector<PointF> pts(static_cast<size_t>(steps) + 1);
    for (int k = 0; k <= steps; ++k) {
        // Multiplying before dividing lets the last point land on toDeg. Subtracting the sine
        // makes angles grow anticlockwise on a canvas whose y runs downwards, and a negative sweep
        // runs clockwise.
        const double a = (fromDeg + k * sweep / steps) * kPi / 180.0;
        pts[static_cast<size_t>(k)] = PointF{static_cast<float>(cx + radius * std::cos(a)),
                                             static_cast<float>(cy - radius * std::sin(a))};
    }
    return pts;
}

PathGeometry arcGeometry(float cx, float cy, float radius, float fromDeg, float toDeg) {
    const std::vector<PointF> pts = arcPoints(cx, cy, radius, fromDeg, toDeg);
    PathGeometry g;
    g.valid = true;
    g.start = pts[0];
    g.segments.reserve(pts.size() - 1);
    for (size_t k = 1; k < pts.size(); ++k)
        g.segments.push_back(PathSegment{false, {0, 0}, {0, 0}, pts[k]});
    return g;
}

void Canvas::drawArc(float cx, float cy, float radius, float fromDeg, float toDeg, Col color, float width) {
    if (!backend) return;
    // The arc is a chain of short straight segments, so backends need no arc command of their own.
    const PathGeometry g = arcGeometry(cx, cy, radius, fromDeg, toDeg);
    drawGeometry(g, color, width, Stroke::Round);
}

// ---- Gradients

GradientBrush Canvas::makeGradientBrush(float x0, float y0, float x1, float y1, const GradientStop* stops,
                                        int count) {
    GradientBrush b;
    // A bad stop list gives back the brush without setting valid, and the upper limit protects the
    // fixed stops array from being overrun.
    if (!stops || count < 1 || count > GradientBrush::kMaxStops) return b;
    b.valid = true;
    b.x0 = x0;
    b.y0 = y0;
    b.x1 = x1;
    b.y1 = y1;
    b.count = count;
    for (int i = 0; i < count; ++i)
        b.stops[i] = stops[i];
    return b;
}

void Canvas::fillGradientEllipse(RectF rect, Col top, Col bottom) {
    fill(ellipse(DrawOp::FillEllipse, rect.x + rect.w / 2, rect.y + rect.h / 2, rect.w / 2, rect.h / 2),
         verticalGradient(*this, rect.y, rect.y + rect.h, top, bottom));
}

void Canvas::fillGradientRoundRect(RectF rect, float radius, Col top, Col bottom) {
    fill(between(DrawOp::FillRoundRect, rect.x, rect.y, rect.x + rect.w, rect.y + rect.h, radius, radius),
         verticalGradient(*this, rect.y, rect.y + rect.h, top, bottom));
}

void fillPathGradient(Canvas& canvas, const PathGeometry& g, Col top, Col bottom) {
    if (!g) return;
    const RectF r = pathBounds(g);
    const float t = r.y;
    float b = r.y + r.h;
    // A flat path would put both gradient ends on the same point, so the axis gets a length of at
    // least 0.5. A level line at y = 40 is shaded from 40 to 40.5.
    if (b - t < 0.5f) b = t + 0.5f;
    canvas.fillGeometry(g, verticalGradient(canvas, t, b, top, bottom));
}

// ---- Paths

PathGeometry buildPathGeometry(const PointF* pts, int count, bool smooth, bool closed, float baseY, float x0,
                               float x1, bool closeAtEnds) {
    PathGeometry g;
    if (!pts || count < 2) return g;
    g.valid = true;
    g.filled = closed;
    g.closed = closed;
    g.start = pts[0];
    const int n = count - 1;
    // Closing the shape adds two segments, so room for them is reserved with the rest.
    g.segments.reserve(static_cast<size_t>(n) + 2);
    for (int i = 0; i < n; ++i) {
        const PointF& p0 = pts[i];
        const PointF& p1 = pts[i + 1];
        if (!smooth) {
            g.segments.push_back(PathSegment{false, {0, 0}, {0, 0}, p1});
            continue;
        }
        // Neighbours are clamped to the first and last point, so the curve needs no points beyond
        // its ends. Each tangent is a sixth of the distance between the neighbours, which lets the
        // pieces join without a kink. For (0,0), (6,6), (12,0) the first piece gets the controls
        // (1,1) and (4,6).
        const PointF& prev = pts[std::max(i - 1, 0)];
        const PointF& next = pts[std::min(i + 2, n)];
        const PointF c1{p0.x + (p1.x - prev.x) / 6.0f, p0.y + (p1.y - prev.y) / 6.0f};
        const PointF c2{p1.x - (next.x - p0.x) / 6.0f, p1.y - (next.y - p0.y) / 6.0f};
        g.segments.push_back(PathSegment{true, c1, c2, p1});
    }
    // The path drops to the base line on the right and runs back to the left, in that order, so
    // the outline does not cross itself when points run left to right. With closeAtEnds the
    // corners lie under the first and last point, otherwise at x1 and x0.
    if (closed) {
        const float right = closeAtEnds ? pts[n].x : x1;
        const float left = closeAtEnds ? pts[0].x : x0;
        g.segments.push_back(PathSegment{false, {0, 0}, {0, 0}, {right, baseY}});
        g.segments.push_back(PathSegment{false, {0, 0}, {0, 0}, {left, baseY}});
    }
    return g;
}

// ---- Plain shapes

void Canvas::fill(DrawCmd c, Col color) {
    c.color = color;
    send(c);
}

void Canvas::fill(DrawCmd c, const GradientBrush& brush) {
    // An unusable brush draws nothing at all, so a failed gradient does not turn into a plain
    // fill.
    if (!brush) return;
    c.brush = &brush;
    send(c);
}

void Canvas::stroke(DrawCmd c, Col color, float width, Stroke style) {
    c.color = color;
    c.width = width;
    c.stroke = style;
    send(c);
}

void Canvas::clear(Col color) {
    fill(command(DrawOp::Clear), color);
}

void Canvas::fillRect(float left, float top, float right, float bottom, Col color) {
    fill(between(DrawOp::FillRect, left, top, right, bottom), color);
}

void Canvas::fillRect(float left, float top, float right, float bottom, const GradientBrush& brush) {
    fill(between(DrawOp::FillRect, left, top, right, bottom), brush);
}

void Canvas::fillRoundRect(float left, float top, float right, float bottom, float rx, float ry, Col color) {
    fill(between(DrawOp::FillRoundRect, left, top, right, bottom, rx, ry), color);
}

void Canvas::drawRoundRect(float left, float top, float right, float bottom, float rx, float ry, Col color,
                           float width) {
    stroke(between(DrawOp::StrokeRoundRect, left, top, right, bottom, rx, ry), color, width);
}

void Canvas::fillEllipse(float cx, float cy, float rx, float ry, Col color) {
    fill(ellipse(DrawOp::FillEllipse, cx, cy, rx, ry), color);
}

void Canvas::drawEllipse(float cx, float cy, float rx, float ry, Col color, float width) {
    stroke(ellipse(DrawOp::StrokeEllipse, cx, cy, rx, ry), color, width);
}

void Canvas::drawLine(float x0, float y0, float x1, float y1, Col color, float width, Stroke style) {
    stroke(between(DrawOp::Line, x0, y0, x1, y1), color, width, style);
}

void Canvas::fillGeometry(const PathGeometry& g, Col color) {
    if (g) fill(geometry(DrawOp::FillGeometry, g), color);
}

void Canvas::fillGeometry(const PathGeometry& g, const GradientBrush& brush) {
    if (g) fill(geometry(DrawOp::FillGeometry, g), brush);
}

void Canvas::drawGeometry(const PathGeometry& g, Col color, float width, Stroke style) {
    if (g) stroke(geometry(DrawOp::StrokeGeometry, g), color, width, style);
}

void Canvas::pushClip(float left, float top, float right, float bottom) {
    // Each pushClip needs a matching popClip, because nothing here closes a clip left open.
    send(between(DrawOp::PushClip, left, top, right, bottom));
}

void Canvas::popClip() {
    send(command(DrawOp::PopClip));
}

// ---- Recording backend

void RecordingCanvas::draw(const DrawCmd& cmd) {
    Call k;
    static_cast<DrawParams&>(k) = cmd;
    // The text, brush and geometry are copied because the command only points at them and they may
    // be temporaries of the drawing call. hasBrush tells a missing brush from a copied one.
    k.hasBrush = cmd.brush != nullptr;
    if (cmd.brush) k.brush = *cmd.brush;
    if (cmd.geometry) k.geometry = *cmd.geometry;
    if (cmd.text) k.text = *cmd.text;
    calls.push_back(std::move(k));
}

float RecordingCanvas::measureText(const std::string& text, float size, int, float spacing, int) {
    // The count shows whether fitText measured or answered from its cache. The width depends only
    // on the number of characters: four at size 10 with a charWidth of 0.5 and spacing 1 give 4 *
    // (5 + 1) = 24.
    ++measureCount;
    return static_cast<float>(utf8CodePoints(text)) * (size * charWidth + spacing);
}

// The pointers lead into calls, so they hold only until another command is recorded or the list is
// changed.
std::vector<const RecordingCanvas::Call*> RecordingCanvas::of(DrawOp op) const {
    std::vector<const Call*> out;
    for (const Call& c : calls)
        if (c.op == op) out.push_back(&c);
    return out;
}
