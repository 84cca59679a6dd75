// The QuartzCore stand-in: layer objects, immediate transactions, and the drawing of a view's layer
// tree with AppKit after the view's own drawing.
#import <AppKit/AppKit.h>
#import <QuartzCore/QuartzCore.h>

#include <objc/runtime.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

NSString* const kCALineCapButt = @"butt";
NSString* const kCALineCapRound = @"round";
NSString* const kCALineCapSquare = @"square";
NSString* const kCALineJoinMiter = @"miter";
NSString* const kCALineJoinRound = @"round";
NSString* const kCALineJoinBevel = @"bevel";
NSString* const kCAFillRuleNonZero = @"non-zero";
NSString* const kCAFillRuleEvenOdd = @"even-odd";
NSString* const kCAGradientLayerAxial = @"axial";

namespace {

// The views that host a layer tree, each with its retained root layer.
NSMapTable* hosted() {
    static NSMapTable* m = NSCreateMapTable(NSNonOwnedPointerMapKeyCallBacks, NSObjectMapValueCallBacks, 8);
    return m;
}

// A change anywhere in a tree: its view draws again.
void changed(CALayer* l) {
    for (int guard = 0; l && guard < 10000; ++guard) {
        if (l->_hostView) {
            [l->_hostView setNeedsDisplay:YES];
            return;
        }
        l = l->_superlayer ? l->_superlayer : l->_maskOwner;
    }
}

void setColor(CGColorRef& slot, CGColorRef c, CALayer* l) {
    if (slot == c || (slot && c && CGColorEqualToColor(slot, c))) return;
    CGColorRetain(c);
    CGColorRelease(slot);
    slot = c;
    changed(l);
}

BOOL sameColours(NSArray* a, NSArray* b) {
    if ([a count] != [b count]) return NO;
    for (NSUInteger i = 0; i < [a count]; ++i)
        if (!CGColorEqualToColor((CGColorRef)[a objectAtIndex:i], (CGColorRef)[b objectAtIndex:i])) return NO;
    return YES;
}

BOOL isAxial(NSString* t) {
    return !t || [t isEqualToString:kCAGradientLayerAxial];
}

} // namespace

@implementation CALayer

+ (instancetype)layer {
    return [[[self alloc] init] autorelease];
}

- (id)init {
    if (!(self = [super init])) return nil;
    _anchorPoint = CGPointMake(0.5, 0.5);
    _contentsScale = 1.0;
    _opacity = 1.0f;
    _sublayers = [NSMutableArray new];
    return self;
}

- (void)dealloc {
    for (CALayer* s in _sublayers)
        s->_superlayer = nil;
    [_sublayers release];
    if (_mask) _mask->_maskOwner = nil;
    [_mask release];
    CGColorRelease(_backgroundColor);
    [_actions release];
    [super dealloc];
}

- (CGRect)frame {
    return CGRectMake(_position.x - _anchorPoint.x * _bounds.size.width,
                      _position.y - _anchorPoint.y * _bounds.size.height, _bounds.size.width,
                      _bounds.size.height);
}
- (void)setFrame:(CGRect)f {
    f = CGRectStandardize(f);
    const CGPoint p =
        CGPointMake(f.origin.x + _anchorPoint.x * f.size.width, f.origin.y + _anchorPoint.y * f.size.height);
    if (CGSizeEqualToSize(f.size, _bounds.size) && CGPointEqualToPoint(p, _position)) return;
    _bounds.size = f.size;
    _position = p;
    changed(self);
}
- (CGRect)bounds {
    return _bounds;
}
- (void)setBounds:(CGRect)b {
    if (CGRectEqualToRect(b, _bounds)) return;
    _bounds = b;
    changed(self);
}
- (CGPoint)position {
    return _position;
}
- (void)setPosition:(CGPoint)p {
    if (CGPointEqualToPoint(p, _position)) return;
    _position = p;
    changed(self);
}
- (CGPoint)anchorPoint {
    return _anchorPoint;
}
- (void)setAnchorPoint:(CGPoint)p {
    _anchorPoint = p;
    changed(self);
}
- (BOOL)isHidden {
    return _hidden;
}
- (void)setHidden:(BOOL)h {
    if (_hidden == h) return;
    _hidden = h;
    changed(self);
}
- (BOOL)masksToBounds {
    return _masksToBounds;
}
- (void)setMasksToBounds:(BOOL)m {
    _masksToBounds = m;
    changed(self);
}
- (BOOL)isGeometryFlipped {
    return _geometryFlipped;
}
- (void)setGeometryFlipped:(BOOL)f {
    _geometryFlipped = f;
    changed(self);
}
- (CGFloat)contentsScale {
    return _contentsScale;
}
- (void)setContentsScale:(CGFloat)s {
    if (s == _contentsScale) return;
    _contentsScale = s;
    changed(self);
}
- (float)opacity {
    return _opacity;
}
- (void)setOpacity:(float)o {
    _opacity = o;
    changed(self);
}
- (CGColorRef)backgroundColor {
    return _backgroundColor;
}
- (void)setBackgroundColor:(CGColorRef)c {
    setColor(_backgroundColor, c, self);
}
- (NSDictionary*)actions {
    return _actions;
}
- (void)setActions:(NSDictionary*)a {
    NSDictionary* c = [a copy];
    [_actions release];
    _actions = c;
}
- (CALayer*)mask {
    return _mask;
}
- (void)setMask:(CALayer*)m {
    if (m == _mask) return;
    [m retain];
    if (m) {
        [m removeFromSuperlayer];
        m->_maskOwner = self;
    }
    if (_mask) _mask->_maskOwner = nil;
    [_mask release];
    _mask = m;
    changed(self);
}
- (NSArray*)sublayers {
    return [_sublayers count] ? [[_sublayers copy] autorelease] : nil;
}
- (void)setSublayers:(NSArray*)list {
    NSArray* keep = [list copy];
    while ([_sublayers count])
        [[_sublayers lastObject] removeFromSuperlayer];
    for (CALayer* l in keep)
        [self addSublayer:l];
    [keep release];
    changed(self);
}
- (CALayer*)superlayer {
    return _superlayer;
}
- (void)addSublayer:(CALayer*)l {
    [self insertSublayer:l atIndex:unsigned([_sublayers count])];
}
- (void)insertSublayer:(CALayer*)l atIndex:(unsigned)index {
    if (!l || l == self) return;
    [l retain];
    [l removeFromSuperlayer];
    if (index > [_sublayers count]) index = unsigned([_sublayers count]);
    [_sublayers insertObject:l atIndex:index];
    l->_superlayer = self;
    [l release];
    changed(self);
}
- (void)removeFromSuperlayer {
    CALayer* s = _superlayer;
    if (!s) return;
    changed(s);
    _superlayer = nil;
    [s->_sublayers removeObjectIdenticalTo:self];
}
- (void)setNeedsDisplay {
    changed(self);
}
@end

@implementation CAShapeLayer
- (id)init {
    if (!(self = [super init])) return nil;
    _fillColor = CGColorCreateSRGB(0, 0, 0, 1);
    _lineWidth = 1;
    _miterLimit = 10;
    _lineCap = [kCALineCapButt copy];
    _lineJoin = [kCALineJoinMiter copy];
    _fillRule = [kCAFillRuleNonZero copy];
    return self;
}
- (void)dealloc {
    CGPathRelease(_path);
    CGColorRelease(_fillColor);
    CGColorRelease(_strokeColor);
    [_lineCap release];
    [_lineJoin release];
    [_fillRule release];
    [super dealloc];
}
- (CGPathRef)path {
    return _path;
}
- (void)setPath:(CGPathRef)p {
    if (CGPathEqualToPath(p, _path)) return;
    // A copy, as the real layer keeps: the caller may go on changing a mutable path.
    CGPathRef c = p ? CGPathCreateCopy(p) : nullptr;
    CGPathRelease(_path);
    _path = c;
    changed(self);
}
- (CGColorRef)fillColor {
    return _fillColor;
}
- (void)setFillColor:(CGColorRef)c {
    setColor(_fillColor, c, self);
}
- (CGColorRef)strokeColor {
    return _strokeColor;
}
- (void)setStrokeColor:(CGColorRef)c {
    setColor(_strokeColor, c, self);
}
- (CGFloat)lineWidth {
    return _lineWidth;
}
- (void)setLineWidth:(CGFloat)w {
    if (w == _lineWidth) return;
    _lineWidth = w;
    changed(self);
}
- (CGFloat)miterLimit {
    return _miterLimit;
}
- (void)setMiterLimit:(CGFloat)m {
    _miterLimit = m;
    changed(self);
}
#define ZB_STRING_PROPERTY(getter, setter, ivar)                                                             \
    -(NSString*)getter {                                                                                     \
        return ivar;                                                                                         \
    }                                                                                                        \
    -(void)setter(NSString*) s {                                                                             \
        NSString* c = [s copy];                                                                              \
        [ivar release];                                                                                      \
        ivar = c;                                                                                            \
        changed(self);                                                                                       \
    }
ZB_STRING_PROPERTY(lineCap, setLineCap:, _lineCap)
ZB_STRING_PROPERTY(lineJoin, setLineJoin:, _lineJoin)
ZB_STRING_PROPERTY(fillRule, setFillRule:, _fillRule)
@end

@implementation CAGradientLayer
- (id)init {
    if (!(self = [super init])) return nil;
    _startPoint = CGPointMake(0.5, 0);
    _endPoint = CGPointMake(0.5, 1);
    _type = [kCAGradientLayerAxial copy];
    return self;
}
- (void)dealloc {
    [_colors release];
    [_locations release];
    [_type release];
    [super dealloc];
}
- (NSArray*)colors {
    return _colors;
}
- (void)setColors:(NSArray*)c {
    if (sameColours(c, _colors)) return;
    NSArray* k = [c copy];
    [_colors release];
    _colors = k;
    changed(self);
}
- (NSArray*)locations {
    return _locations;
}
- (void)setLocations:(NSArray*)l {
    NSArray* k = [l copy];
    [_locations release];
    _locations = k;
    changed(self);
}
- (CGPoint)startPoint {
    return _startPoint;
}
- (void)setStartPoint:(CGPoint)p {
    _startPoint = p;
    changed(self);
}
- (CGPoint)endPoint {
    return _endPoint;
}
- (void)setEndPoint:(CGPoint)p {
    _endPoint = p;
    changed(self);
}
ZB_STRING_PROPERTY(type, setType:, _type)
@end

// Changes show at once; a transaction only keeps its settings while it is open.
namespace {
struct TxState {
    BOOL disable;
    double duration;
};
std::vector<TxState>& txStack() {
    static std::vector<TxState> s;
    return s;
}
TxState gTxOutside{NO, 0.25};
TxState& tx() {
    return txStack().empty() ? gTxOutside : txStack().back();
}
} // namespace

@implementation CATransaction
+ (void)begin {
    txStack().push_back(tx());
}
+ (void)commit {
    if (!txStack().empty()) txStack().pop_back();
}
+ (void)flush {
}
+ (BOOL)disableActions {
    return tx().disable;
}
+ (void)setDisableActions:(BOOL)flag {
    tx().disable = flag;
}
+ (double)animationDuration {
    return tx().duration;
}
+ (void)setAnimationDuration:(double)seconds {
    tx().duration = seconds;
}
@end

// ---------------------------------------------------------------------------------------------------
// Drawing a tree with AppKit, in the coordinates of the view's current focus

namespace {

NSColor* nsColor(CGColorRef c, CGFloat alphaScale) {
    const CGFloat* k = CGColorGetComponents(c);
    return [NSColor colorWithSRGBRed:k[0] green:k[1] blue:k[2] alpha:k[3] * alphaScale];
}

void addElement(void* info, const CGPathElement* e) {
    NSBezierPath* p = (NSBezierPath*)info;
    const CGPoint* q = e->points;
    switch (e->type) {
    case kCGPathElementMoveToPoint:
        [p moveToPoint:NSMakePoint(q[0].x, q[0].y)];
        break;
    case kCGPathElementAddLineToPoint:
        [p lineToPoint:NSMakePoint(q[0].x, q[0].y)];
        break;
    case kCGPathElementAddQuadCurveToPoint: {
        const NSPoint from = [p currentPoint];
        [p curveToPoint:NSMakePoint(q[1].x, q[1].y)
            controlPoint1:NSMakePoint(from.x + 2.0 / 3 * (q[0].x - from.x),
                                      from.y + 2.0 / 3 * (q[0].y - from.y))
            controlPoint2:NSMakePoint(q[1].x + 2.0 / 3 * (q[0].x - q[1].x),
                                      q[1].y + 2.0 / 3 * (q[0].y - q[1].y))];
        break;
    }
    case kCGPathElementAddCurveToPoint:
        [p curveToPoint:NSMakePoint(q[2].x, q[2].y)
            controlPoint1:NSMakePoint(q[0].x, q[0].y)
            controlPoint2:NSMakePoint(q[1].x, q[1].y)];
        break;
    case kCGPathElementCloseSubpath:
        [p closePath];
        break;
    }
}

NSBezierPath* bezier(CGPathRef path) {
    NSBezierPath* p = [NSBezierPath bezierPath];
    CGPathApply(path, p, &addElement);
    return p;
}

NSRect nsRect(CGRect r) {
    return NSMakeRect(r.origin.x, r.origin.y, r.size.width, r.size.height);
}

// Moves the focus from the parent's coordinates into the layer's own.
void enter(CALayer* l) {
    const CGRect f = [l frame];
    NSAffineTransform* t = [NSAffineTransform transform];
    [t translateXBy:f.origin.x - l->_bounds.origin.x yBy:f.origin.y - l->_bounds.origin.y];
    [t concat];
}

// A mask lets through what its background or its filled shape covers (alpha taken as all or nothing).
void clipToMask(CALayer* m) {
    enter(m);
    NSBezierPath* cover = nil;
    if ([m isKindOfClass:[CAShapeLayer class]]) {
        CAShapeLayer* s = (CAShapeLayer*)m;
        if (s->_path && s->_fillColor && CGColorGetAlpha(s->_fillColor) > 0) {
            cover = bezier(s->_path);
            [cover setWindingRule:[s->_fillRule isEqualToString:kCAFillRuleEvenOdd] ? NSEvenOddWindingRule
                                                                                    : NSNonZeroWindingRule];
        }
    }
    if (!cover && m->_backgroundColor && CGColorGetAlpha(m->_backgroundColor) > 0)
        cover = [NSBezierPath bezierPathWithRect:nsRect(m->_bounds)];
    if (m->_hidden || !cover) cover = [NSBezierPath bezierPathWithRect:NSZeroRect];
    // Back into the masked layer's coordinates for what follows.
    const CGRect f = [m frame];
    NSAffineTransform* back = [NSAffineTransform transform];
    [back translateXBy:-(f.origin.x - m->_bounds.origin.x) yBy:-(f.origin.y - m->_bounds.origin.y)];
    NSAffineTransform* there = [NSAffineTransform transform];
    [there translateXBy:f.origin.x - m->_bounds.origin.x yBy:f.origin.y - m->_bounds.origin.y];
    [cover transformUsingAffineTransform:there];
    [back concat];
    [cover addClip];
}

// The colour at t along the stops (t clamped to the first and last stop).
void colourAt(const std::vector<CGFloat>& loc, const std::vector<const CGFloat*>& col, CGFloat t,
              CGFloat out[4]) {
    size_t k = 0;
    while (k + 1 < loc.size() && t > loc[k + 1])
        ++k;
    if (k + 1 >= loc.size() || t <= loc[k]) {
        const CGFloat* c = col[t <= loc[0] ? 0 : loc.size() - 1];
        for (int i = 0; i < 4; ++i)
            out[i] = c[i];
        return;
    }
    const CGFloat span = loc[k + 1] - loc[k], u = span > 0 ? (t - loc[k]) / span : 0;
    for (int i = 0; i < 4; ++i)
        out[i] = col[k][i] + (col[k + 1][i] - col[k][i]) * u;
}

// GNUstep's gradients, like every nested graphics state, keep only the box of a clipping path,
// which would lose a mask: the gradient is laid down as one-pixel bands across its axis in the
// state the mask was set in, without antialiasing so that the bands tile without seams (the clip
// keeps its smooth edges). The caller has clipped to the bounds.
void drawGradient(CAGradientLayer* g, NSRect b, CGFloat alpha) {
    const NSUInteger n = [g->_colors count];
    if (!n || !isAxial(g->_type) || b.size.width <= 0 || b.size.height <= 0) return;
    std::vector<CGFloat> loc(n);
    std::vector<const CGFloat*> col(n);
    for (NSUInteger i = 0; i < n; ++i) {
        col[i] = CGColorGetComponents((CGColorRef)[g->_colors objectAtIndex:i]);
        loc[i] = [g->_locations count] == n ? [[g->_locations objectAtIndex:i] doubleValue]
                 : n > 1                    ? CGFloat(i) / CGFloat(n - 1)
                                            : 0;
    }
    const double sx = b.origin.x + g->_startPoint.x * b.size.width,
                 sy = b.origin.y + g->_startPoint.y * b.size.height;
    const double dx = b.origin.x + g->_endPoint.x * b.size.width - sx,
                 dy = b.origin.y + g->_endPoint.y * b.size.height - sy;
    const double len = std::sqrt(dx * dx + dy * dy);
    NSGraphicsContext* ctx = [NSGraphicsContext currentContext];
    const BOOL aa = [ctx shouldAntialias];
    [ctx setShouldAntialias:NO];
    const double reach = std::hypot(b.size.width, b.size.height) + len + 2;
    CGFloat c[4];
    if (len < 1e-9) {
        colourAt(loc, col, 1, c);
        [[NSColor colorWithSRGBRed:c[0] green:c[1] blue:c[2] alpha:c[3] * alpha] set];
        [[NSBezierPath bezierPathWithRect:b] fill];
    } else {
        const double ux = dx / len, uy = dy / len, nx = -uy, ny = ux;
        // A band from a to b along the axis (in units of the axis length), as wide as the layer.
        auto band = [&](double a, double e, double t) {
            colourAt(loc, col, t, c);
            [[NSColor colorWithSRGBRed:c[0] green:c[1] blue:c[2] alpha:c[3] * alpha] set];
            const double ax = sx + a * dx, ay = sy + a * dy, ex = sx + e * dx, ey = sy + e * dy;
            NSBezierPath* q = [NSBezierPath bezierPath];
            [q moveToPoint:NSMakePoint(ax + nx * reach, ay + ny * reach)];
            [q lineToPoint:NSMakePoint(ex + nx * reach, ey + ny * reach)];
            [q lineToPoint:NSMakePoint(ex - nx * reach, ey - ny * reach)];
            [q lineToPoint:NSMakePoint(ax - nx * reach, ay - ny * reach)];
            [q closePath];
            [q fill];
        };
        const double far = reach / len;
        band(-far, 0, 0);
        const int steps = std::max(1, std::min(4096, int(std::ceil(len))));
        for (int k = 0; k < steps; ++k)
            band(double(k) / steps, double(k + 1) / steps, (k + 0.5) / steps);
        band(1, 1 + far, 1);
    }
    [ctx setShouldAntialias:aa];
}

void drawShape(CAShapeLayer* s, CGFloat alpha) {
    if (!s->_path) return;
    NSBezierPath* p = bezier(s->_path);
    if (s->_fillColor && CGColorGetAlpha(s->_fillColor) > 0) {
        [p setWindingRule:[s->_fillRule isEqualToString:kCAFillRuleEvenOdd] ? NSEvenOddWindingRule
                                                                            : NSNonZeroWindingRule];
        [nsColor(s->_fillColor, alpha) set];
        [p fill];
    }
    if (s->_strokeColor && CGColorGetAlpha(s->_strokeColor) > 0 && s->_lineWidth > 0) {
        [p setLineWidth:s->_lineWidth];
        [p setMiterLimit:s->_miterLimit];
        [p setLineCapStyle:[s->_lineCap isEqualToString:kCALineCapRound]    ? NSRoundLineCapStyle
                           : [s->_lineCap isEqualToString:kCALineCapSquare] ? NSSquareLineCapStyle
                                                                            : NSButtLineCapStyle];
        [p setLineJoinStyle:[s->_lineJoin isEqualToString:kCALineJoinRound]   ? NSRoundLineJoinStyle
                            : [s->_lineJoin isEqualToString:kCALineJoinBevel] ? NSBevelLineJoinStyle
                                                                              : NSMiterLineJoinStyle];
        [nsColor(s->_strokeColor, alpha) set];
        [p stroke];
    }
}

// Opacity multiplies the colours of the layer and what it holds (no group compositing).
void render(CALayer* l, CGFloat alpha) {
    if (l->_hidden || l->_opacity <= 0) return;
    alpha *= l->_opacity;
    [NSGraphicsContext saveGraphicsState];
    enter(l);
    const NSRect b = nsRect(l->_bounds);
    if (l->_mask) clipToMask(l->_mask);
    if (l->_masksToBounds) NSRectClip(b);
    if (l->_backgroundColor && CGColorGetAlpha(l->_backgroundColor) > 0) {
        [nsColor(l->_backgroundColor, alpha) set];
        [[NSBezierPath bezierPathWithRect:b] fill];
    }
    if ([l isKindOfClass:[CAGradientLayer class]]) {
        // A nested state would widen a mask to its box: only a layer with sublayers needs one.
        const BOOL nest = [l->_sublayers count] != 0;
        if (nest) [NSGraphicsContext saveGraphicsState];
        [[NSBezierPath bezierPathWithRect:b] addClip];
        drawGradient((CAGradientLayer*)l, b, alpha);
        if (nest) [NSGraphicsContext restoreGraphicsState];
    }
    if ([l isKindOfClass:[CAShapeLayer class]]) drawShape((CAShapeLayer*)l, alpha);
    if ([l->_sublayers count]) {
        if (l->_geometryFlipped) {
            NSAffineTransform* t = [NSAffineTransform transform];
            [t translateXBy:0 yBy:2 * b.origin.y + b.size.height];
            [t scaleXBy:1 yBy:-1];
            [t concat];
        }
        for (CALayer* s in l->_sublayers)
            render(s, alpha);
    }
    [NSGraphicsContext restoreGraphicsState];
}

// The root layer covers the view's bounds, as AppKit keeps it.
void fitRoot(NSView* v, CALayer* root) {
    const NSRect b = [v bounds];
    root->_bounds.size = CGSizeMake(b.size.width, b.size.height);
    root->_position = CGPointMake(b.origin.x + root->_anchorPoint.x * b.size.width,
                                  b.origin.y + root->_anchorPoint.y * b.size.height);
}

// The root layer sits in the view with y upwards from the view's bottom edge, as on macOS.
void renderTree(NSView* v, CALayer* root) {
    fitRoot(v, root);
    [NSGraphicsContext saveGraphicsState];
    if ([v isFlipped]) {
        NSAffineTransform* t = [NSAffineTransform transform];
        [t translateXBy:0 yBy:NSHeight([v bounds])];
        [t scaleXBy:1 yBy:-1];
        [t concat];
    }
    render(root, 1.0);
    [NSGraphicsContext restoreGraphicsState];
}

// ---- Hosting: a view with a layer becomes an instance of a subclass made for its class, whose
// -drawRect: draws the tree after the class's own and whose -dealloc lets the tree go.

const char* const kHostPrefix = "CAStandInHost_";

void hostDrawRect(id self, SEL cmd, NSRect dirty) {
    Class base = class_getSuperclass(object_getClass(self));
    auto draw = reinterpret_cast<void (*)(id, SEL, NSRect)>(class_getMethodImplementation(base, cmd));
    draw(self, cmd, dirty);
    CALayer* root = (CALayer*)NSMapGet(hosted(), self);
    if (root) renderTree((NSView*)self, root);
}

void hostDealloc(id self, SEL cmd) {
    CALayer* root = (CALayer*)NSMapGet(hosted(), self);
    if (root) {
        root->_hostView = nil;
        NSMapRemove(hosted(), self);
    }
    Class base = class_getSuperclass(object_getClass(self));
    auto dealloc = reinterpret_cast<void (*)(id, SEL)>(class_getMethodImplementation(base, cmd));
    dealloc(self, cmd);
}

void makeHost(NSView* v) {
    Class c = object_getClass(v);
    const char* name = class_getName(c);
    if (!std::strncmp(name, kHostPrefix, std::strlen(kHostPrefix))) return;
    const std::string subName = std::string(kHostPrefix) + name;
    Class sub = objc_getClass(subName.c_str());
    if (!sub) {
        sub = objc_allocateClassPair(c, subName.c_str(), 0);
        Method draw = class_getInstanceMethod(c, @selector(drawRect:));
        Method dealloc = class_getInstanceMethod(c, @selector(dealloc));
        class_addMethod(sub, @selector(drawRect:), (IMP)&hostDrawRect, method_getTypeEncoding(draw));
        class_addMethod(sub, @selector(dealloc), (IMP)&hostDealloc, method_getTypeEncoding(dealloc));
        objc_registerClassPair(sub);
    }
    object_setClass(v, sub);
}

} // namespace

@implementation NSView (CAStandInLayerHosting)
- (CALayer*)layer {
    return (CALayer*)NSMapGet(hosted(), self);
}
- (void)setLayer:(CALayer*)layer {
    CALayer* old = (CALayer*)NSMapGet(hosted(), self);
    if (old == layer) return;
    if (old) old->_hostView = nil;
    if (layer) {
        [layer removeFromSuperlayer];
        makeHost(self);
        NSMapInsert(hosted(), self, layer); // retains the new root, releases the old
        layer->_hostView = self;
        fitRoot(self, layer);
    } else {
        NSMapRemove(hosted(), self);
    }
    [self setNeedsDisplay:YES];
}
@end
