// The spectrum and EQ-curve display. The view draws what never moves (panel, grids, axis labels,
// title); everything that moves (EQ limits, bass-compressor range, spectrum, zero line, curves) lives
// in layers that refresh only reshapes, and the header line draws again only when its texts change.
// Geometry, maths and texts are the Windows display's (zb_display_math).
#import "ZBEditorClasses.h"

#import "ZBCocoaCompat.h"
#import "ZBPalette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zb_display_math.h"
#include "zb_text.h"

namespace {

using namespace zbpal;

static_assert(ZBC_VIZ_BANDS == 64 && kCurvePoints == 261, "the table members' sizes");

// A new sRGB colour; the caller releases it.
CGColorRef cgColor(unsigned hex, CGFloat alpha) {
    return CGColorCreateSRGB(((hex >> 16) & 255) / 255.0, ((hex >> 8) & 255) / 255.0, (hex & 255) / 255.0,
                             alpha);
}

void setBackground(CALayer* l, unsigned hex, CGFloat alpha) {
    CGColorRef c = cgColor(hex, alpha);
    [l setBackgroundColor:c];
    CGColorRelease(c);
}

void setStroke(CAShapeLayer* l, unsigned hex, CGFloat alpha) {
    CGColorRef c = cgColor(hex, alpha);
    [l setStrokeColor:c];
    CGColorRelease(c);
}

void setColors(CAGradientLayer* g, unsigned hex, CGFloat a0, CGFloat a1) {
    CGColorRef c0 = cgColor(hex, a0), c1 = cgColor(hex, a1);
    [g setColors:[NSArray arrayWithObjects:(id)c0, (id)c1, nil]];
    CGColorRelease(c0);
    CGColorRelease(c1);
}

// No change animates.
NSDictionary* noActions() {
    NSNull* n = [NSNull null];
    return [NSDictionary dictionaryWithObjectsAndKeys:n, @"position", n, @"bounds", n, @"path", n, @"frame",
                                                      n, @"hidden", n, @"colors", n, @"strokeColor", n,
                                                      @"lineWidth", n, @"contents", n, @"opacity", n,
                                                      @"backgroundColor", nil];
}

// A path through the points as straight lines, optionally closed down to baseY.
CGMutablePathRef polyPath(const CGPoint* p, int n, bool closed, CGFloat baseY) {
    CGMutablePathRef path = CGPathCreateMutable();
    CGPathMoveToPoint(path, nullptr, p[0].x, p[0].y);
    for (int i = 1; i < n; ++i)
        CGPathAddLineToPoint(path, nullptr, p[i].x, p[i].y);
    if (closed) {
        CGPathAddLineToPoint(path, nullptr, p[n - 1].x, baseY);
        CGPathAddLineToPoint(path, nullptr, p[0].x, baseY);
        CGPathCloseSubpath(path);
    }
    return path;
}

void setPath(CAShapeLayer* l, CGPathRef p) {
    [l setPath:p];
    CGPathRelease(p);
}

bool isOn(float v) {
    return v >= 0.5f;
}

NSString* str(const std::string& s) {
    return ZBStr(s);
}

} // namespace

CGMutablePathRef smoothCGPath(const CGPoint* pts, int count, BOOL closed, CGFloat baseY, CGFloat x0,
                              CGFloat x1) {
    CGMutablePathRef path = CGPathCreateMutable();
    if (count < 1) return path;
    CGPathMoveToPoint(path, nullptr, pts[0].x, pts[0].y);
    for (int i = 0; i + 1 < count; ++i) {
        const CGPoint p0 = pts[i], p1 = pts[i + 1];
        const CGPoint prev = pts[std::max(i - 1, 0)], next = pts[std::min(i + 2, count - 1)];
        CGPathAddCurveToPoint(path, nullptr, p0.x + (p1.x - prev.x) / 6, p0.y + (p1.y - prev.y) / 6,
                              p1.x - (next.x - p0.x) / 6, p1.y - (next.y - p0.y) / 6, p1.x, p1.y);
    }
    if (closed) {
        CGPathAddLineToPoint(path, nullptr, x1, baseY);
        CGPathAddLineToPoint(path, nullptr, x0, baseY);
        CGPathCloseSubpath(path);
    }
    return path;
}

void fitGradient(CAGradientLayer* grad, CAShapeLayer* mask, CGPathRef path) {
    CGRect box = CGPathGetPathBoundingBox(path);
    if (CGRectIsNull(box)) box = CGRectZero;
    if (box.size.height < 0.5) box.size.height = 0.5;
    [grad setFrame:box];
    [mask setFrame:CGRectMake(0, 0, box.size.width, box.size.height)];
    const CGAffineTransform t = CGAffineTransformMakeTranslation(-box.origin.x, -box.origin.y);
    CGPathRef moved = CGPathCreateCopyByTransformingPath(path, &t);
    [mask setPath:moved];
    CGPathRelease(moved);
}

// ---------------------------------------------------------------------------------------------------

@implementation ZBDispHeader

- (void)dealloc {
    [rTxt release];
    [tTxt release];
    [state release];
    [drawnKey release];
    [super dealloc];
}

- (BOOL)isFlipped {
    return YES;
}

#define ZB_COPY_PROPERTY(getter, setter, ivar)                                                               \
    -(NSString*)getter {                                                                                     \
        return [[ivar retain] autorelease];                                                                  \
    }                                                                                                        \
    -(void)setter(NSString*) s {                                                                             \
        NSString* c = [s copy];                                                                              \
        [ivar release];                                                                                      \
        ivar = c;                                                                                            \
    }
ZB_COPY_PROPERTY(rTxt, setRTxt:, rTxt)
ZB_COPY_PROPERTY(tTxt, setTTxt:, tTxt)
ZB_COPY_PROPERTY(state, setState:, state)
ZB_COPY_PROPERTY(drawnKey, setDrawnKey:, drawnKey)
#undef ZB_COPY_PROPERTY

- (BOOL)bcOn {
    return bcOn;
}
- (void)setBcOn:(BOOL)on {
    bcOn = on;
}
- (BOOL)blinkOn {
    return blinkOn;
}
- (void)setBlinkOn:(BOOL)on {
    blinkOn = on;
}

- (void)drawRect:(NSRect)dirty {
    (void)dirty;
    const CGFloat right = NSMaxX([self bounds]);
    NSString* items[2] = {rTxt ? rTxt : ZBT(ZBT_RECOVER), tTxt ? tTxt : ZBT(ZBT_TAME)};
    const unsigned colours[2] = {kLime, kOrange};
    CGFloat x = 104;
    NSColor* grey = ZBRgb(kLabelGrey, 1);
    for (int i = 0; i < 2; ++i) {
        [ZBRgb(colours[i], 1) set];
        [[NSBezierPath bezierPathWithOvalInRect:NSMakeRect(x, 14, 7, 7)] fill];
        [items[i] drawInRect:NSMakeRect(x + 11, 11, 118, 12)
              withAttributes:ZBFit(items[i], grey, YES, 0, 8.5, 600, 0.8, 118)];
        x += 130;
    }
    if (bcOn) {
        [ZBRgb(kOrange, 1) set];
        [[NSBezierPath bezierPathWithRect:NSMakeRect(x, 14, 7, 7)] fill];
        NSString* t = ZBT(ZBT_BASS_COMP);
        [t drawInRect:NSMakeRect(x + 11, 11, 100, 12)
            withAttributes:ZBFit(t, grey, NO, 0, 8.5, 600, 0.8, 100)];
    }
    // A state wider than its box grows to the left rather than losing its ends.
    NSString* st = state ? state : @"";
    NSDictionary* sa = ZBTxt(grey, NO, 2, 8.5, 600, 0.8);
    const CGFloat sw = std::max<CGFloat>(320, std::ceil([st sizeWithAttributes:sa].width) + 2);
    [st drawInRect:NSMakeRect(right - 16 - sw, 11, sw, 12) withAttributes:sa];
    [ZBRgb(blinkOn ? kGreen : kDimGrey, 1) set];
    [[NSBezierPath bezierPathWithOvalInRect:NSMakeRect(right - 14, 14, 6, 6)] fill];
}

@end

// ---------------------------------------------------------------------------------------------------

@implementation ZBDisplay

- (BOOL)isFlipped {
    return YES;
}

- (NSRect)plotRect {
    const NSRect b = [self bounds];
    return NSMakeRect(b.origin.x + 40, b.origin.y + 30, b.size.width - 56, b.size.height - 54);
}

- (NSRect)clipRect {
    return NSInsetRect([self plotRect], -2, -2);
}

- (id)initWithFrame:(NSRect)frame {
    if (!(self = [super initWithFrame:frame])) return nil;
    NSDictionary* actions = noActions();

    plotHost = [[NSView alloc] initWithFrame:[self clipRect]];
    CALayer* hostLayer = [CALayer layer];
    [hostLayer setMasksToBounds:YES];
    [hostLayer setActions:actions];
    [plotHost setLayer:hostLayer];
    [plotHost setWantsLayer:YES];
    [self addSubview:plotHost];

    const NSRect hb = [plotHost bounds];
    CALayer* container = [CALayer layer];
    [container setGeometryFlipped:YES];
    [container setFrame:CGRectMake(0, 0, hb.size.width, hb.size.height)];
    [container setActions:[NSDictionary dictionaryWithObjectsAndKeys:[NSNull null], @"position",
                                                                     [NSNull null], @"bounds", nil]];
    [hostLayer addSublayer:container];

    auto plain = [&](unsigned hex, CGFloat alpha) {
        CALayer* l = [CALayer new];
        [l setActions:actions];
        setBackground(l, hex, alpha);
        [container addSublayer:l];
        return l;
    };
    auto gradient = [&](unsigned hex, CGFloat a0, CGFloat a1, bool add) {
        CAGradientLayer* g = [CAGradientLayer new];
        [g setActions:actions];
        setColors(g, hex, a0, a1);
        if (add) [container addSublayer:g];
        return g;
    };
    // Shape layers: a stroke and no fill, or (masks) an opaque white fill and no stroke.
    auto shape = [&](bool isMask, unsigned hex, CGFloat alpha, CGFloat width) {
        CAShapeLayer* s = [CAShapeLayer new];
        [s setActions:actions];
        [s setLineJoin:kCALineJoinRound];
        [s setLineCap:kCALineCapRound];
        if (isMask) {
            CGColorRef w = cgColor(kWhite, 1);
            [s setFillColor:w];
            CGColorRelease(w);
            [s setStrokeColor:nullptr];
        } else {
            [s setFillColor:nullptr];
            setStroke(s, hex, alpha);
            [s setLineWidth:width];
            [container addSublayer:s];
        }
        return s;
    };

    limLo = plain(kBlack, 0.45);
    limHi = plain(kBlack, 0.45);
    bcGrad = gradient(kOrange, 0.06, 0, true);
    [bcGrad setStartPoint:CGPointMake(0, 0.5)];
    [bcGrad setEndPoint:CGPointMake(1, 0.5)];
    bcLine = plain(kOrange, 0.7);
    specGrad = gradient(kSpectrumFill, 0.3, 0.03, true);
    specMask = shape(true, 0, 0, 0);
    [specGrad setMask:specMask];
    specLine = shape(false, kSpectrumLine, 0.5, 1.2);
    zeroLine = plain(kZeroLine, 1);
    recGrad = gradient(kLime, 0.55, 0.08, true);
    recMask = shape(true, 0, 0, 0);
    [recGrad setMask:recMask];
    tamGrad = gradient(kOrange, 0.1, 0.65, true);
    tamMask = shape(true, 0, 0, 0);
    [tamGrad setMask:tamMask];
    recLine = shape(false, kLime, 0.9, 1.2);
    tamLine = shape(false, kOrange, 0.9, 1.2);
    halo = shape(false, kBlack, 0.5, 5);
    curveLine = shape(false, kTextWhite, 1, 2);
    for (CAGradientLayer *g in [NSArray arrayWithObjects:specGrad, recGrad, tamGrad, nil]) {
        [g setStartPoint:CGPointMake(0.5, 0)];
        [g setEndPoint:CGPointMake(0.5, 1)];
    }

    header = [[ZBDispHeader alloc] initWithFrame:NSMakeRect(0, 0, frame.size.width, 28)];
    [self addSubview:header];
    [self viewDidChangeBackingProperties];
    return self;
}

- (void)dealloc {
    [limLo release];
    [limHi release];
    [bcLine release];
    [zeroLine release];
    [bcGrad release];
    [specGrad release];
    [recGrad release];
    [tamGrad release];
    [specMask release];
    [recMask release];
    [tamMask release];
    [specLine release];
    [recLine release];
    [tamLine release];
    [halo release];
    [curveLine release];
    [header release];
    [plotHost release];
    [super dealloc];
}

- (ZBRoot*)root {
    return root;
}
- (void)setRoot:(ZBRoot*)r {
    root = r;
}
- (double)recMax {
    return recMax;
}
- (void)setRecMax:(double)v {
    recMax = v;
}
- (double)tamMin {
    return tamMin;
}
- (void)setTamMin:(double)v {
    tamMin = v;
}

// The layers follow the window's backing scale; without a window, the sharper one.
- (void)viewDidChangeBackingProperties {
    NSWindow* w = [self window];
    const CGFloat scale = w ? [w backingScaleFactor] : 2.0;
    CALayer* hostLayer = [plotHost layer];
    [hostLayer setContentsScale:scale];
    for (CALayer* c in [hostLayer sublayers]) {
        [c setContentsScale:scale];
        for (CALayer* l in [c sublayers]) {
            [l setContentsScale:scale];
            [[l mask] setContentsScale:scale];
        }
    }
}

- (void)viewDidMoveToWindow {
    [super viewDidMoveToWindow];
    [self viewDidChangeBackingProperties];
}

// ---------------------------------------------------------------------------------------------------
// The still parts

- (void)drawRect:(NSRect)dirty {
    (void)dirty;
    const NSRect b = [self bounds];
    const DisplayGeometry g(b.origin.x, b.origin.y, b.size.width, b.size.height);

    NSBezierPath* panel = [NSBezierPath bezierPathWithRoundedRect:NSInsetRect(b, 0.5, 0.5)
                                                          xRadius:10
                                                          yRadius:10];
    NSGradient* fill = [[NSGradient alloc] initWithStartingColor:ZBRgb(kPanelTop, 1)
                                                     endingColor:ZBRgb(kPanelBottom, 1)];
    [fill drawInBezierPath:panel angle:90];
    [fill release];
    [ZBRgb(kOutline, 1) set];
    [panel setLineWidth:1];
    [panel stroke];

    static const double kFreqs[] = {30, 50, 100, 200, 500, 1000, 2000, 5000, 10000};
    static NSString* const kFreqLabels[] = {@"30", @"50", @"100", @"200", @"500",
                                            @"1k", @"2k", @"5k",  @"10k"};
    [ZBRgb(kFreqGrid, 1) set];
    for (double f : kFreqs)
        NSRectFill(NSMakeRect(std::floor(g.X(f)), g.top, 1, g.h));
    const CGFloat dash[2] = {2, 4};
    [ZBRgb(kDbGrid, 1) set];
    for (double d : {-12.0, -6.0, 6.0, 12.0}) {
        const double y = std::floor(g.Y(d)) + 0.5;
        NSBezierPath* p = [NSBezierPath bezierPath];
        [p moveToPoint:NSMakePoint(g.x0, y)];
        [p lineToPoint:NSMakePoint(g.right, y)];
        [p setLineWidth:1];
        [p setLineDash:dash count:2 phase:0];
        [p stroke];
    }
    NSDictionary* centred = ZBTxt(ZBRgb(kDimGrey, 1), YES, 1, 8.5, 500, 0);
    for (int k = 0; k < 9; ++k)
        [kFreqLabels[k] drawInRect:NSMakeRect(g.X(kFreqs[k]) - 20, g.bottom + 5, 40, 12)
                    withAttributes:centred];
    NSDictionary* right = ZBTxt(ZBRgb(kDimGrey, 1), YES, 2, 8.5, 500, 0);
    for (int d : {12, 6, 0, -6, -12}) {
        NSString* t = d > 0 ? [NSString stringWithFormat:@"+%d", d] : [NSString stringWithFormat:@"%d", d];
        [t drawInRect:NSMakeRect(b.origin.x + 4, g.Y(d) - 6, 30, 12) withAttributes:right];
    }
    NSString* title = ZBT(ZBT_SMART_EQ);
    [title drawInRect:NSMakeRect(b.origin.x + 16, b.origin.y + 10, 86, 14)
        withAttributes:ZBFit(title, ZBRgb(kTextWhite, 1), NO, 0, 10, 800, 1.6, 86)];
}

// ---------------------------------------------------------------------------------------------------
// The moving parts

- (void)prepareTable {
    if (!root) return;
    const ZbcViz& v = root->viz;
    const int last = ZBC_VIZ_BANDS - 1;
    if (tabFc0 == v.fc[0] && tabQ0 == v.q[0] && tabFcN == v.fc[last]) return;
    buildCurveTables(tabA2, tabX, v);
    tabFc0 = v.fc[0];
    tabQ0 = v.q[0];
    tabFcN = v.fc[last];
}

- (void)bells:(const float*)gains into:(double*)out {
    curveDb(tabA2, tabX, gains, out);
}

- (void)refresh {
    ZBRoot* r = root;
    if (!r) return;
    const float* val = r->val;
    const BOOL data = r->haveViz;
    const ZbcViz& viz = r->viz;
    const BOOL eqOn = isOn(val[ZBP_EQ_ON]), bcOn = isOn(val[ZBP_BCOMP_ON]);
    const NSRect b = [self bounds];
    const NSRect clip = [self clipRect];
    // Layer coordinates: the view's minus the clip's origin, y downwards.
    const DisplayGeometry g(b.origin.x - clip.origin.x, b.origin.y - clip.origin.y, b.size.width,
                            b.size.height);
    const double x0 = g.x0, top = g.top, w = g.w, h = g.h, bottom = g.bottom, right = g.right, mid = g.mid;

    [CATransaction begin];
    [CATransaction setDisableActions:YES];

    [limLo setHidden:!eqOn];
    [limHi setHidden:!eqOn];
    if (eqOn) {
        const double xl = g.X(val[ZBP_EQ_LOW_LIMIT]), xh = g.X(val[ZBP_EQ_HIGH_LIMIT]);
        [limLo setFrame:CGRectMake(x0, top, std::max(xl - x0, 0.0), h)];
        [limHi setFrame:CGRectMake(xh, top, std::max(right - xh, 0.0), h)];
    }

    const BOOL showBc = bcOn && data;
    [bcGrad setHidden:!showBc];
    [bcLine setHidden:!showBc];
    if (showBc) {
        const double xb = g.X(val[ZBP_BCOMP_FREQ]);
        [bcGrad setFrame:CGRectMake(x0, top, std::max(xb - x0, 0.0), h)];
        const double a = std::min(viz.bcGrDb / -18.0 * 0.4, 0.4) + 0.06;
        setColors(bcGrad, kOrange, a, 0);
        // The one-pixel column is taken in view coordinates.
        const double col = std::floor(xb + clip.origin.x) - clip.origin.x;
        [bcLine setFrame:CGRectMake(col, top, 1, h)];
    }

    [specLine setHidden:!data];
    [specGrad setHidden:!data];
    if (data) {
        CGPoint pts[ZBC_VIZ_BANDS + 2];
        int n = 0;
        auto tilt = [](double f) { return 3.0 * std::log2(f / 1000.0); };
        pts[n++] = CGPointMake(x0, g.S(tilt(viz.fc[0]) + r->spec[0] - 6));
        for (int j = 0; j < ZBC_VIZ_BANDS; ++j) {
            if (viz.fc[j] > 0.45f * viz.sampleRate) break;
            pts[n++] = CGPointMake(g.X(viz.fc[j]), g.S(tilt(viz.fc[j]) + r->spec[j]));
        }
        pts[n] = CGPointMake(right, pts[n - 1].y + 10);
        ++n;
        setPath(specLine, smoothCGPath(pts, n, NO, bottom, x0, right));
        CGMutablePathRef area = smoothCGPath(pts, n, YES, bottom, x0, right);
        fitGradient(specGrad, specMask, area);
        CGPathRelease(area);
    }

    [zeroLine setFrame:CGRectMake(x0, std::floor(mid), w, 1)];

    // Shared by every display of the process; used within this call only.
    static DisplayCurves curves;
    curves.eqValid = eqOn && data;
    if (curves.eqValid) {
        [self prepareTable];
        [self bells:viz.eqGain into:curves.eq];
        [self bells:viz.recDb into:curves.rec];
        [self bells:viz.tameDb into:curves.tame];
    } else {
        std::fill(curves.eq, curves.eq + kCurvePoints, 0.0);
        std::fill(curves.rec, curves.rec + kCurvePoints, 0.0);
        std::fill(curves.tame, curves.tame + kCurvePoints, 0.0);
    }
    finishDisplayCurves(val, curves);
    [self setRecMax:curves.recMax];
    [self setTamMin:curves.tamMin];
    static CGPoint eqPts[kCurvePoints], recPts[kCurvePoints], tamPts[kCurvePoints];
    for (int i = 0; i < kCurvePoints; ++i) {
        const double x = g.X(curveFreq(i));
        eqPts[i] = CGPointMake(x, g.Y(curves.eq[i]));
        recPts[i] = CGPointMake(x, g.Y(curves.rec[i]));
        tamPts[i] = CGPointMake(x, g.Y(curves.tame[i]));
    }
    CGMutablePathRef eqPath = polyPath(eqPts, kCurvePoints, false, mid);
    [curveLine setPath:eqPath];
    [halo setPath:eqPath];
    CGPathRelease(eqPath);
    const BOOL active = curves.active;
    for (CALayer *l in [NSArray arrayWithObjects:recLine, tamLine, recGrad, tamGrad, halo, nil])
        [l setHidden:!active];
    setStroke(curveLine, active ? kTextWhite : kDimGrey, 1);
    [curveLine setLineWidth:active ? 2 : 1.5];
    if (active) {
        setPath(recLine, polyPath(recPts, kCurvePoints, false, mid));
        setPath(tamLine, polyPath(tamPts, kCurvePoints, false, mid));
        CGMutablePathRef ra = polyPath(recPts, kCurvePoints, true, mid);
        fitGradient(recGrad, recMask, ra);
        CGPathRelease(ra);
        CGMutablePathRef ta = polyPath(tamPts, kCurvePoints, true, mid);
        fitGradient(tamGrad, tamMask, ta);
        CGPathRelease(ta);
    }

    [CATransaction commit];

    const int lang = zbLang();
    const BOOL figures = eqOn && data;
    NSString* rTxt = str(recoverLegend(lang, figures, recMax));
    NSString* tTxt = str(tameLegend(lang, figures, tamMin));
    NSString* state = str(displayStateText(lang, data ? &viz : nullptr, eqOn, nullptr));
    const BOOL blinkOn = data && (viz.counter & 64u);
    NSString* key = [NSString stringWithFormat:@"%@|%@|%@|%d|%d", rTxt, tTxt, state, int(blinkOn), int(bcOn)];
    NSString* drawn = [header drawnKey];
    if (![key isEqualToString:drawn ? drawn : @""]) {
        [header setRTxt:rTxt];
        [header setTTxt:tTxt];
        [header setState:state];
        [header setBlinkOn:blinkOn];
        [header setBcOn:bcOn];
        [header setDrawnKey:key];
        [header setNeedsDisplay:YES];
    }
}

@end
