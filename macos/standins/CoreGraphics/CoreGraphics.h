/* CoreGraphics stand-in: the geometry, paths and sRGB colours the editor's layers use, written from
   what that code expects. Colours are Objective-C objects (as CoreGraphics objects are on macOS), so
   they can sit in Foundation collections; paths are reference-counted C objects. */
#ifndef ZB_STANDIN_COREGRAPHICS_H
#define ZB_STANDIN_COREGRAPHICS_H

#include <CoreFoundation/CoreFoundation.h>
#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A 64-bit double, so code that passes arrays of components or copies these structs must not
   assume float. */
typedef double CGFloat;

typedef struct CGPoint {
    CGFloat x, y;
} CGPoint;
typedef struct CGSize {
    CGFloat width, height;
} CGSize;
typedef struct CGRect {
    CGPoint origin;
    CGSize size;
} CGRect;
/* A point maps to x' = a*x + c*y + tx and y' = b*x + d*y + ty. With a = d = 2, b = c = 0, tx = 5
   and ty = 0, the point (3, 4) becomes (11, 8). */
typedef struct CGAffineTransform {
    CGFloat a, b, c, d, tx, ty;
} CGAffineTransform;

static inline CGPoint CGPointMake(CGFloat x, CGFloat y) {
    CGPoint p = {x, y};
    return p;
}
static inline CGSize CGSizeMake(CGFloat w, CGFloat h) {
    CGSize s = {w, h};
    return s;
}
/* Stores the values as given, so a negative width or height stays in the struct. Code that reads
   origin and size directly has to allow for that or call CGRectStandardize first. */
static inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) {
    CGRect r = {{x, y}, {w, h}};
    return r;
}
extern const CGRect CGRectZero;
/* Stands for "no rectangle", which differs from CGRectZero, an empty rectangle located at the
   origin. It is the neutral start value when a box is built up with CGRectUnion. */
extern const CGRect CGRectNull;
extern const CGPoint CGPointZero;
extern const CGAffineTransform CGAffineTransformIdentity;

CGRect CGRectStandardize(CGRect r);
CGFloat CGRectGetMinX(CGRect r);
CGFloat CGRectGetMaxX(CGRect r);
CGFloat CGRectGetMinY(CGRect r);
CGFloat CGRectGetMaxY(CGRect r);
CGFloat CGRectGetMidX(CGRect r);
CGFloat CGRectGetMidY(CGRect r);
CGFloat CGRectGetWidth(CGRect r);
CGFloat CGRectGetHeight(CGRect r);
bool CGRectIsNull(CGRect r);
bool CGRectIsEmpty(CGRect r);
bool CGRectEqualToRect(CGRect a, CGRect b);
bool CGPointEqualToPoint(CGPoint a, CGPoint b);
bool CGSizeEqualToSize(CGSize a, CGSize b);
CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy);
CGRect CGRectUnion(CGRect a, CGRect b);

CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty);
CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy);
CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t);

/* Paths */
typedef const struct CGPath* CGPathRef;
/* The same struct as CGPathRef without const, so a mutable path can be passed wherever a CGPathRef
   is expected, but not the other way round. */
typedef struct CGPath* CGMutablePathRef;

typedef enum CGPathElementType {
    kCGPathElementMoveToPoint = 0,
    kCGPathElementAddLineToPoint = 1,
    kCGPathElementAddQuadCurveToPoint = 2,
    kCGPathElementAddCurveToPoint = 3,
    kCGPathElementCloseSubpath = 4,
} CGPathElementType;

/* The type decides how many points may be read: one for a move or line, two for a quadratic curve,
   three for a cubic and none for a close. The end point comes last, after the control points. */
typedef struct CGPathElement {
    CGPathElementType type;
    CGPoint* points;
} CGPathElement;
/* The element and its points are only lent for the duration of the call, so a callback that wants
   to keep them must copy the values. */
typedef void (*CGPathApplierFunction)(void* info, const CGPathElement* element);

/* Functions with Create or Copy in their name hand over a reference that the caller must balance
   with CGPathRelease. */
CGMutablePathRef CGPathCreateMutable(void);
CGPathRef CGPathCreateCopy(CGPathRef path);
CGMutablePathRef CGPathCreateMutableCopy(CGPathRef path);
CGPathRef CGPathCreateCopyByTransformingPath(CGPathRef path, const CGAffineTransform* m);
CGPathRef CGPathCreateWithRect(CGRect r, const CGAffineTransform* m);
CGPathRef CGPathRetain(CGPathRef path);
void CGPathRelease(CGPathRef path);
/* The matrix m is applied to the coordinates as they are added, and null means no transform. A
   line or curve needs a current point, so a subpath begins with this call. */
void CGPathMoveToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat x, CGFloat y);
void CGPathAddLineToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat x, CGFloat y);
void CGPathAddQuadCurveToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat cx, CGFloat cy,
                               CGFloat x, CGFloat y);
void CGPathAddCurveToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat c1x, CGFloat c1y,
                           CGFloat c2x, CGFloat c2y, CGFloat x, CGFloat y);
void CGPathAddRect(CGMutablePathRef path, const CGAffineTransform* m, CGRect r);
void CGPathCloseSubpath(CGMutablePathRef path);
bool CGPathIsEmpty(CGPathRef path);
bool CGPathEqualToPath(CGPathRef a, CGPathRef b);
CGPoint CGPathGetCurrentPoint(CGPathRef path);
/* The box of every point including control points, and the tight box of the drawn outline. */
CGRect CGPathGetBoundingBox(CGPathRef path);
CGRect CGPathGetPathBoundingBox(CGPathRef path);
void CGPathApply(CGPathRef path, void* info, CGPathApplierFunction function);

/* Colours: device RGB and sRGB spaces; components are red, green, blue, alpha. */
typedef struct CGColorSpace* CGColorSpaceRef;
typedef struct CGColor* CGColorRef;
extern const CFStringRef kCGColorSpaceSRGB;
extern const CFStringRef kCGColorSpaceGenericRGB;
CGColorSpaceRef CGColorSpaceCreateWithName(CFStringRef name);
CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void);
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space);
void CGColorSpaceRelease(CGColorSpaceRef space);
/* No count is passed, so for an RGB space the array must hold four values, alpha included. */
CGColorRef CGColorCreate(CGColorSpaceRef space, const CGFloat* components);
CGColorRef CGColorCreateSRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
CGColorRef CGColorCreateCopyWithAlpha(CGColorRef color, CGFloat alpha);
CGColorRef CGColorRetain(CGColorRef color);
void CGColorRelease(CGColorRef color);
size_t CGColorGetNumberOfComponents(CGColorRef color);
/* The pointer belongs to the colour: do not free it, and do not use it after the colour is
   released. */
const CGFloat* CGColorGetComponents(CGColorRef color);
CGFloat CGColorGetAlpha(CGColorRef color);
bool CGColorEqualToColor(CGColorRef a, CGColorRef b);

/* Stand-in only: live colour and path objects, for tests that count what leaks. */
long CGStandInLiveObjectCount(void);

#ifdef __cplusplus
}
#endif

#endif
