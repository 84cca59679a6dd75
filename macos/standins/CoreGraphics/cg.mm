// The CoreGraphics stand-in: rectangles, affine points, paths as element lists, sRGB colours.
#import <Foundation/Foundation.h>

#include <CoreGraphics/CoreGraphics.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace {

std::atomic<long> gLive{0};

struct Element {
    CGPathElementType type;
    CGPoint p[3];
};

int pointCount(CGPathElementType t) {
    switch (t) {
    case kCGPathElementMoveToPoint:
    case kCGPathElementAddLineToPoint:
        return 1;
    case kCGPathElementAddQuadCurveToPoint:
        return 2;
    case kCGPathElementAddCurveToPoint:
        return 3;
    default:
        return 0;
    }
}

CGPoint apply(const CGAffineTransform* m, CGFloat x, CGFloat y) {
    return m ? CGPointApplyAffineTransform(CGPointMake(x, y), *m) : CGPointMake(x, y);
}

// The parameters in (0, 1) where a cubic's coordinate has its extremes.
int cubicExtremes(double p0, double p1, double p2, double p3, double t[2]) {
    const double a = -p0 + 3 * p1 - 3 * p2 + p3, b = 2 * (p0 - 2 * p1 + p2), c = p1 - p0;
    int n = 0;
    auto keep = [&](double v) {
        if (v > 0 && v < 1) t[n++] = v;
    };
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) > 1e-12) keep(-c / b);
        return n;
    }
    const double d = b * b - 4 * a * c;
    if (d < 0) return 0;
    const double s = std::sqrt(d);
    keep((-b + s) / (2 * a));
    keep((-b - s) / (2 * a));
    return n;
}

double cubicAt(double p0, double p1, double p2, double p3, double t) {
    const double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

} // namespace

struct CGPath {
    std::atomic<long> refs{1};
    std::vector<Element> elements;
    CGPoint start{0, 0}, current{0, 0};
    CGPath() { ++gLive; }
    ~CGPath() { --gLive; }
};

struct CGColorSpace {
    std::atomic<long> refs{1};
    CGColorSpace() { ++gLive; }
    ~CGColorSpace() { --gLive; }
};

// A colour: four sRGB components, an object so that collections can hold it.
@interface CGStandInColor : NSObject {
  @public
    CGFloat c[4];
}
@end
@implementation CGStandInColor
- (id)init {
    if ((self = [super init])) ++gLive;
    return self;
}
- (void)dealloc {
    --gLive;
    [super dealloc];
}
@end

extern "C" {

const CGRect CGRectZero = {{0, 0}, {0, 0}};
const CGRect CGRectNull = {{INFINITY, INFINITY}, {0, 0}};
const CGPoint CGPointZero = {0, 0};
const CGAffineTransform CGAffineTransformIdentity = {1, 0, 0, 1, 0, 0};
const CFStringRef kCGColorSpaceSRGB = CFSTR("kCGColorSpaceSRGB");
const CFStringRef kCGColorSpaceGenericRGB = CFSTR("kCGColorSpaceGenericRGB");

CGRect CGRectStandardize(CGRect r) {
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}
CGFloat CGRectGetMinX(CGRect r) {
    return CGRectStandardize(r).origin.x;
}
CGFloat CGRectGetMaxX(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.x + r.size.width;
}
CGFloat CGRectGetMinY(CGRect r) {
    return CGRectStandardize(r).origin.y;
}
CGFloat CGRectGetMaxY(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.y + r.size.height;
}
CGFloat CGRectGetMidX(CGRect r) {
    return (CGRectGetMinX(r) + CGRectGetMaxX(r)) / 2;
}
CGFloat CGRectGetMidY(CGRect r) {
    return (CGRectGetMinY(r) + CGRectGetMaxY(r)) / 2;
}
CGFloat CGRectGetWidth(CGRect r) {
    return std::fabs(r.size.width);
}
CGFloat CGRectGetHeight(CGRect r) {
    return std::fabs(r.size.height);
}
bool CGRectIsNull(CGRect r) {
    return std::isinf(r.origin.x) || std::isinf(r.origin.y);
}
bool CGRectIsEmpty(CGRect r) {
    return CGRectIsNull(r) || r.size.width == 0 || r.size.height == 0;
}
bool CGRectEqualToRect(CGRect a, CGRect b) {
    a = CGRectStandardize(a);
    b = CGRectStandardize(b);
    return CGPointEqualToPoint(a.origin, b.origin) && CGSizeEqualToSize(a.size, b.size);
}
bool CGPointEqualToPoint(CGPoint a, CGPoint b) {
    return a.x == b.x && a.y == b.y;
}
bool CGSizeEqualToSize(CGSize a, CGSize b) {
    return a.width == b.width && a.height == b.height;
}
CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy) {
    r = CGRectStandardize(r);
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    if (r.size.width < 0 || r.size.height < 0) return CGRectNull;
    return r;
}
CGRect CGRectUnion(CGRect a, CGRect b) {
    if (CGRectIsNull(a)) return b;
    if (CGRectIsNull(b)) return a;
    const CGFloat x0 = std::min(CGRectGetMinX(a), CGRectGetMinX(b)),
                  y0 = std::min(CGRectGetMinY(a), CGRectGetMinY(b));
    const CGFloat x1 = std::max(CGRectGetMaxX(a), CGRectGetMaxX(b)),
                  y1 = std::max(CGRectGetMaxY(a), CGRectGetMaxY(b));
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) {
    return CGAffineTransform{1, 0, 0, 1, tx, ty};
}
CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) {
    return CGAffineTransform{sx, 0, 0, sy, 0, 0};
}
CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t) {
    return CGPointMake(t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty);
}

// ---- Paths

CGMutablePathRef CGPathCreateMutable(void) {
    return new CGPath;
}
CGMutablePathRef CGPathCreateMutableCopy(CGPathRef path) {
    CGPath* p = new CGPath;
    if (path) {
        p->elements = path->elements;
        p->start = path->start;
        p->current = path->current;
    }
    return p;
}
CGPathRef CGPathCreateCopy(CGPathRef path) {
    return CGPathCreateMutableCopy(path);
}
CGPathRef CGPathCreateCopyByTransformingPath(CGPathRef path, const CGAffineTransform* m) {
    CGPath* p = CGPathCreateMutableCopy(path);
    if (m) {
        for (Element& e : p->elements)
            for (int k = 0; k < pointCount(e.type); ++k)
                e.p[k] = CGPointApplyAffineTransform(e.p[k], *m);
        p->start = CGPointApplyAffineTransform(p->start, *m);
        p->current = CGPointApplyAffineTransform(p->current, *m);
    }
    return p;
}
CGPathRef CGPathCreateWithRect(CGRect r, const CGAffineTransform* m) {
    CGMutablePathRef p = CGPathCreateMutable();
    CGPathAddRect(p, m, r);
    return p;
}
CGPathRef CGPathRetain(CGPathRef path) {
    if (path) ++const_cast<CGPath*>(path)->refs;
    return path;
}
void CGPathRelease(CGPathRef path) {
    if (path && --const_cast<CGPath*>(path)->refs == 0) delete path;
}
void CGPathMoveToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat x, CGFloat y) {
    Element e{kCGPathElementMoveToPoint, {apply(m, x, y)}};
    path->elements.push_back(e);
    path->start = path->current = e.p[0];
}
void CGPathAddLineToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat x, CGFloat y) {
    Element e{kCGPathElementAddLineToPoint, {apply(m, x, y)}};
    path->elements.push_back(e);
    path->current = e.p[0];
}
void CGPathAddQuadCurveToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat cx, CGFloat cy,
                               CGFloat x, CGFloat y) {
    Element e{kCGPathElementAddQuadCurveToPoint, {apply(m, cx, cy), apply(m, x, y)}};
    path->elements.push_back(e);
    path->current = e.p[1];
}
void CGPathAddCurveToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat c1x, CGFloat c1y,
                           CGFloat c2x, CGFloat c2y, CGFloat x, CGFloat y) {
    Element e{kCGPathElementAddCurveToPoint, {apply(m, c1x, c1y), apply(m, c2x, c2y), apply(m, x, y)}};
    path->elements.push_back(e);
    path->current = e.p[2];
}
void CGPathAddRect(CGMutablePathRef path, const CGAffineTransform* m, CGRect r) {
    r = CGRectStandardize(r);
    CGPathMoveToPoint(path, m, r.origin.x, r.origin.y);
    CGPathAddLineToPoint(path, m, r.origin.x + r.size.width, r.origin.y);
    CGPathAddLineToPoint(path, m, r.origin.x + r.size.width, r.origin.y + r.size.height);
    CGPathAddLineToPoint(path, m, r.origin.x, r.origin.y + r.size.height);
    CGPathCloseSubpath(path);
}
void CGPathCloseSubpath(CGMutablePathRef path) {
    path->elements.push_back(Element{kCGPathElementCloseSubpath, {}});
    path->current = path->start;
}
bool CGPathIsEmpty(CGPathRef path) {
    return !path || path->elements.empty();
}
bool CGPathEqualToPath(CGPathRef a, CGPathRef b) {
    if (a == b) return true;
    if (!a || !b || a->elements.size() != b->elements.size()) return false;
    for (size_t i = 0; i < a->elements.size(); ++i) {
        const Element &x = a->elements[i], &y = b->elements[i];
        if (x.type != y.type) return false;
        for (int k = 0; k < pointCount(x.type); ++k)
            if (!CGPointEqualToPoint(x.p[k], y.p[k])) return false;
    }
    return true;
}
CGPoint CGPathGetCurrentPoint(CGPathRef path) {
    return path ? path->current : CGPointZero;
}
CGRect CGPathGetBoundingBox(CGPathRef path) {
    if (CGPathIsEmpty(path)) return CGRectNull;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Element& e : path->elements)
        for (int k = 0; k < pointCount(e.type); ++k) {
            x0 = std::min(x0, e.p[k].x);
            x1 = std::max(x1, e.p[k].x);
            y0 = std::min(y0, e.p[k].y);
            y1 = std::max(y1, e.p[k].y);
        }
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}
CGRect CGPathGetPathBoundingBox(CGPathRef path) {
    if (CGPathIsEmpty(path)) return CGRectNull;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    auto grow = [&](CGPoint p) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    };
    CGPoint from{0, 0};
    for (const Element& e : path->elements) {
        switch (e.type) {
        case kCGPathElementMoveToPoint:
        case kCGPathElementAddLineToPoint:
            grow(e.p[0]);
            from = e.p[0];
            break;
        case kCGPathElementAddQuadCurveToPoint: {
            // As the cubic it equals.
            const CGPoint c1{from.x + 2.0 / 3 * (e.p[0].x - from.x), from.y + 2.0 / 3 * (e.p[0].y - from.y)};
            const CGPoint c2{e.p[1].x + 2.0 / 3 * (e.p[0].x - e.p[1].x),
                             e.p[1].y + 2.0 / 3 * (e.p[0].y - e.p[1].y)};
            double t[2];
            int n = cubicExtremes(from.x, c1.x, c2.x, e.p[1].x, t);
            for (int i = 0; i < n; ++i)
                grow(CGPointMake(cubicAt(from.x, c1.x, c2.x, e.p[1].x, t[i]), e.p[1].y));
            n = cubicExtremes(from.y, c1.y, c2.y, e.p[1].y, t);
            for (int i = 0; i < n; ++i)
                grow(CGPointMake(e.p[1].x, cubicAt(from.y, c1.y, c2.y, e.p[1].y, t[i])));
            grow(e.p[1]);
            from = e.p[1];
            break;
        }
        case kCGPathElementAddCurveToPoint: {
            double t[2];
            int n = cubicExtremes(from.x, e.p[0].x, e.p[1].x, e.p[2].x, t);
            for (int i = 0; i < n; ++i)
                grow(CGPointMake(cubicAt(from.x, e.p[0].x, e.p[1].x, e.p[2].x, t[i]), e.p[2].y));
            n = cubicExtremes(from.y, e.p[0].y, e.p[1].y, e.p[2].y, t);
            for (int i = 0; i < n; ++i)
                grow(CGPointMake(e.p[2].x, cubicAt(from.y, e.p[0].y, e.p[1].y, e.p[2].y, t[i])));
            grow(e.p[2]);
            from = e.p[2];
            break;
        }
        case kCGPathElementCloseSubpath:
            break;
        }
    }
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}
void CGPathApply(CGPathRef path, void* info, CGPathApplierFunction function) {
    if (!path || !function) return;
    for (const Element& e : path->elements) {
        CGPoint pts[3] = {e.p[0], e.p[1], e.p[2]};
        CGPathElement el{e.type, pts};
        function(info, &el);
    }
}

// ---- Colours

CGColorSpaceRef CGColorSpaceCreateWithName(CFStringRef name) {
    if (!name) return nullptr;
    if (!CFEqual(name, kCGColorSpaceSRGB) && !CFEqual(name, kCGColorSpaceGenericRGB)) return nullptr;
    return new CGColorSpace;
}
CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void) {
    return new CGColorSpace;
}
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space) {
    if (space) ++space->refs;
    return space;
}
void CGColorSpaceRelease(CGColorSpaceRef space) {
    if (space && --space->refs == 0) delete space;
}
CGColorRef CGColorCreate(CGColorSpaceRef space, const CGFloat* components) {
    if (!space || !components) return nullptr;
    return CGColorCreateSRGB(components[0], components[1], components[2], components[3]);
}
CGColorRef CGColorCreateSRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    CGStandInColor* c = [[CGStandInColor alloc] init];
    c->c[0] = red;
    c->c[1] = green;
    c->c[2] = blue;
    c->c[3] = alpha;
    return reinterpret_cast<CGColorRef>(c);
}
CGColorRef CGColorCreateCopyWithAlpha(CGColorRef color, CGFloat alpha) {
    if (!color) return nullptr;
    const CGFloat* c = CGColorGetComponents(color);
    return CGColorCreateSRGB(c[0], c[1], c[2], alpha);
}
CGColorRef CGColorRetain(CGColorRef color) {
    if (color) [reinterpret_cast<CGStandInColor*>(color) retain];
    return color;
}
void CGColorRelease(CGColorRef color) {
    if (color) [reinterpret_cast<CGStandInColor*>(color) release];
}
size_t CGColorGetNumberOfComponents(CGColorRef color) {
    return color ? 4 : 0;
}
const CGFloat* CGColorGetComponents(CGColorRef color) {
    return color ? reinterpret_cast<CGStandInColor*>(color)->c : nullptr;
}
CGFloat CGColorGetAlpha(CGColorRef color) {
    return color ? reinterpret_cast<CGStandInColor*>(color)->c[3] : 0;
}
bool CGColorEqualToColor(CGColorRef a, CGColorRef b) {
    if (a == b) return true;
    if (!a || !b) return false;
    const CGFloat *x = CGColorGetComponents(a), *y = CGColorGetComponents(b);
    return x[0] == y[0] && x[1] == y[1] && x[2] == y[2] && x[3] == y[3];
}

long CGStandInLiveObjectCount(void) {
    return gLive.load();
}

} // extern "C"
