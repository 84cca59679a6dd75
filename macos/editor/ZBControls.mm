// The editor's controls: each one a view that draws itself and takes its own mouse events. Knobs,
// pills and buttons are not flipped (y grows upwards); the others are.
#import "ZBEditorClasses.h"

#import "ZBCocoaCompat.h"
#import "ZBPalette.h"

#include <Block.h>

#include <cmath>

#include "zb_presets.h"
#include "zb_text.h"
#include "zb_value_text.h"

namespace {

using namespace zbpal;

CGFloat clamp01(double v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// A rectangle given top-down, placed in a view whose y grows upwards.
NSRect up(CGFloat h, CGFloat x, CGFloat y, CGFloat w, CGFloat rh) {
    return NSMakeRect(x, h - y - rh, w, rh);
}

void roundFill(NSRect r, CGFloat rad, NSColor* c) {
    [c set];
    [[NSBezierPath bezierPathWithRoundedRect:r xRadius:rad yRadius:rad] fill];
}

void roundStroke(NSRect r, CGFloat rad, NSColor* c, CGFloat width) {
    [c set];
    NSBezierPath* p = [NSBezierPath bezierPathWithRoundedRect:r xRadius:rad yRadius:rad];
    [p setLineWidth:width];
    [p stroke];
}

void rectFill(NSRect r, NSColor* c) {
    [c set];
    NSRectFill(r);
}

void drawText(NSString* s, NSRect r, NSDictionary* a) {
    if (s) [s drawInRect:r withAttributes:a];
}

// The level gradients, drawn over the whole bar but clipped to the part that is filled.
void levelGradient(NSRect whole, CGFloat filled, CGFloat g1, CGFloat g2) {
    NSGradient* g =
        [[NSGradient alloc] initWithColorsAndLocations:ZBRgb(kGreen, 1), 0.0, ZBRgb(kGreen, 1), g1,
                                                       ZBRgb(kAmber, 1), g2, ZBRgb(kRed, 1), 1.0, nil];
    [NSGraphicsContext saveGraphicsState];
    NSRectClip(NSMakeRect(whole.origin.x, whole.origin.y, filled, whole.size.height));
    [g drawInRect:whole angle:0];
    [NSGraphicsContext restoreGraphicsState];
    [g release];
}

NSString* ioMeterText(float v) {
    if (!(v >= -48.0f)) return ZBStr("\xE2\x80\x93\xE2\x88\x9E");
    std::string s = localizeDecimal(formatNumber(v >= 0.05f ? "+%.1f" : "%.1f", v));
    return ZBStr(replaceAll(s, "-", "\xE2\x88\x92"));
}

} // namespace

NSColor* ZBRgb(unsigned hex, CGFloat alpha) {
    return [NSColor colorWithSRGBRed:((hex >> 16) & 255) / 255.0
                               green:((hex >> 8) & 255) / 255.0
                                blue:(hex & 255) / 255.0
                               alpha:alpha];
}

NSString* ZBStr(const std::string& s) {
    NSString* r = [NSString stringWithUTF8String:s.c_str()];
    return r ? r : @"";
}

NSString* ZBT(int row) {
    return ZBStr(zbTextIn(row, zbLang()));
}

static CGFloat weightOf(int w) {
    return w >= 800   ? NSFontWeightHeavy
           : w >= 700 ? NSFontWeightBold
           : w >= 600 ? NSFontWeightSemibold
                      : NSFontWeightMedium;
}

NSDictionary* ZBTxt(NSColor* c, BOOL tabular, int align, CGFloat size, int weight, CGFloat kern) {
    NSFont* f = tabular ? [NSFont monospacedDigitSystemFontOfSize:size weight:weightOf(weight)]
                        : [NSFont systemFontOfSize:size weight:weightOf(weight)];
    NSMutableParagraphStyle* ps = [[[NSMutableParagraphStyle alloc] init] autorelease];
    [ps setAlignment:align == 1   ? NSCenterTextAlignment
                     : align == 2 ? NSRightTextAlignment
                                  : NSLeftTextAlignment];
    [ps setLineBreakMode:NSLineBreakByClipping];
    return
        [NSDictionary dictionaryWithObjectsAndKeys:f, NSFontAttributeName, c, NSForegroundColorAttributeName,
                                                   [NSNumber numberWithDouble:kern], NSKernAttributeName, ps,
                                                   NSParagraphStyleAttributeName, nil];
}

NSDictionary* ZBFit(NSString* s, NSColor* c, BOOL tabular, int align, CGFloat size, int weight, CGFloat kern,
                    CGFloat maxWidth) {
    NSDictionary* a = ZBTxt(c, tabular, align, size, weight, kern);
    NSString* t = s ? s : @"";
    while (size > 6.5 && [t sizeWithAttributes:a].width > maxWidth) {
        size -= 0.5;
        kern = std::fmax(0.0, kern - 0.25);
        a = ZBTxt(c, tabular, align, size, weight, kern);
    }
    return a;
}

NSAttributedString* ZBLogoString(void) {
    NSMutableAttributedString* s = [[[NSMutableAttributedString alloc] init] autorelease];
    NSAttributedString* zb =
        [[NSAttributedString alloc] initWithString:@"ZB"
                                        attributes:ZBTxt(ZBRgb(kLime, 1), NO, 0, 21, 800, 2.4)];
    NSAttributedString* vm =
        [[NSAttributedString alloc] initWithString:@"VELMORA"
                                        attributes:ZBTxt(ZBRgb(kTextWhite, 1), NO, 0, 21, 800, 2.4)];
    [s appendAttributedString:zb];
    [s appendAttributedString:vm];
    [zb release];
    [vm release];
    return s;
}

@implementation ZBWeakBox
@end

@implementation ZBSourceBox
+ (ZBSourceBox*)with:(ZBRSource)b keeping:(id)k {
    ZBSourceBox* s = [[[ZBSourceBox alloc] init] autorelease];
    s->block = Block_copy(b);
    s->keep = [k retain];
    return s;
}
- (void)dealloc {
    if (block) Block_release(block);
    [keep release];
    [super dealloc];
}
@end

// ---------------------------------------------------------------------------------------------------

@implementation ZBKnob
- (void)dealloc {
    [label release];
    [super dealloc];
}
- (void)setLabel:(NSString*)s {
    [label release];
    label = [s copy];
}
- (BOOL)acceptsFirstMouse:(NSEvent*)e {
    (void)e;
    return YES;
}
- (BOOL)isBipolar {
    return root && root->info[param].min < 0 && root->info[param].max > 0;
}
- (void)drawRect:(NSRect)dirty {
    (void)dirty;
    if (!root) return;
    const CGFloat w = NSWidth([self bounds]), h = NSHeight([self bounds]);
    const CGFloat a = dimmed ? 0.42 : 1.0;
    const ZBRInfo& in = root->info[param];
    const float v = root->val[param];
    const float n = [root norm:param];
    drawnNorm = n;
    const CGFloat r = compact ? 13 : 19;
    const CGFloat cx = compact ? 18 : w / 2, cy = compact ? h / 2 : h - 42;
    if (compact)
        drawText(label, up(h, 42, h / 2 - 14, w - 42, 12),
                 ZBFit(label, ZBRgb(kLabelGrey, a), NO, 0, 8.5, 600, 0.8, w - 42));
    else
        drawText(label, up(h, 1, 2, w - 2, 12),
                 ZBFit(label, ZBRgb(kLabelGrey, a), NO, 1, 8.5, 600, 0.8, w - 2));
    NSBezierPath* track = [NSBezierPath bezierPath];
    [track appendBezierPathWithArcWithCenter:NSMakePoint(cx, cy)
                                      radius:r + 4
                                  startAngle:225
                                    endAngle:-45
                                   clockwise:YES];
    [track setLineWidth:3];
    [track setLineCapStyle:NSRoundLineCapStyle];
    [ZBRgb(kOutline, a) set];
    [track stroke];
    const BOOL bip = in.min < 0 && in.max > 0;
    const double z = bip ? clamp01((0 - in.min) / double(in.max - in.min)) : 0.0;
    const double aZero = 225 - 270 * z, aVal = 225 - 270 * double(n);
    if (std::fabs(aVal - aZero) > 0.5) {
        const unsigned c = bip && n < z ? kOrange : kLime;
        NSBezierPath* arc = [NSBezierPath bezierPath];
        [arc appendBezierPathWithArcWithCenter:NSMakePoint(cx, cy)
                                        radius:r + 4
                                    startAngle:aZero
                                      endAngle:aVal
                                     clockwise:aVal < aZero];
        [arc setLineCapStyle:NSRoundLineCapStyle];
        [arc setLineWidth:7];
        [ZBRgb(c, 0.25 * a) set];
        [arc stroke];
        [arc setLineWidth:3];
        [ZBRgb(c, a) set];
        [arc stroke];
    }
    NSRect body = NSMakeRect(cx - r, cy - r, 2 * r, 2 * r);
    NSBezierPath* oval = [NSBezierPath bezierPathWithOvalInRect:body];
    NSGradient* g = [[NSGradient alloc] initWithStartingColor:ZBRgb(kKnobTop, a)
                                                  endingColor:ZBRgb(kKnobBottom, a)];
    [g drawInBezierPath:oval angle:-90];
    [g release];
    [oval setLineWidth:1];
    [ZBRgb(kKnobOutline, 0.55 * a) set];
    [oval stroke];
    const double rad = aVal * M_PI / 180.0;
    NSBezierPath* ptr = [NSBezierPath bezierPath];
    [ptr moveToPoint:NSMakePoint(cx + 0.3 * r * std::cos(rad), cy + 0.3 * r * std::sin(rad))];
    [ptr lineToPoint:NSMakePoint(cx + 0.84 * r * std::cos(rad), cy + 0.84 * r * std::sin(rad))];
    [ptr setLineWidth:2.6];
    [ptr setLineCapStyle:NSRoundLineCapStyle];
    [ZBRgb(kTextWhite, a) set];
    [ptr stroke];
    NSString* t = [root format:param value:v];
    NSColor* tc = ZBRgb(tracking ? kLime : kTextWhite, a);
    if (compact)
        drawText(t, up(h, 2 * r + 16, h / 2 + 1, w - 2 * r - 16, 14), ZBTxt(tc, YES, 0, 10.5, 500, 0));
    else
        drawText(t, up(h, -6, h - 16, w + 12, 14), ZBTxt(tc, YES, 1, 10, 500, 0));
}
- (void)mouseDown:(NSEvent*)e {
    ZBRoot* r = [root retain]; // the edit may rebuild the root's controls
    [self retain];
    if (r) {
        if ([e clickCount] == 2) {
            [r setParam:param value:r->info[param].def];
        } else {
            startY = [self convertPoint:[e locationInWindow] fromView:nil].y;
            startNorm = [r norm:param];
            tracking = YES;
        }
    }
    [self setNeedsDisplay:YES];
    [self release];
    [r release];
}
- (void)mouseDragged:(NSEvent*)e {
    ZBRoot* r = [root retain];
    [self retain];
    if (r && tracking) {
        const double y = [self convertPoint:[e locationInWindow] fromView:nil].y;
        const double s = ([e modifierFlags] & NSEventModifierFlagShift) ? 900.0 : 180.0;
        const double n = clamp01(startNorm + (y - startY) / s);
        [r setParam:param value:[r valueForNorm:float(n) param:param]];
    }
    [self setNeedsDisplay:YES];
    [self release];
    [r release];
}
- (void)mouseUp:(NSEvent*)e {
    (void)e;
    tracking = NO;
    [self setNeedsDisplay:YES];
}
- (void)scrollWheel:(NSEvent*)e {
    ZBRoot* r = [root retain];
    [self retain];
    if (r) {
        const double d = [e scrollingDeltaY] * ([e hasPreciseScrollingDeltas] ? 0.003 : 0.03);
        const double n = clamp01([r norm:param] + d);
        [r setParam:param value:[r valueForNorm:float(n) param:param]];
    }
    [self setNeedsDisplay:YES];
    [self release];
    [r release];
}
@end

// ---------------------------------------------------------------------------------------------------

@implementation ZBPill
- (void)dealloc {
    [onText release];
    [offText release];
    [super dealloc];
}
- (void)setOnText:(NSString*)on offText:(NSString*)off {
    [onText release];
    [offText release];
    onText = [on copy];
    offText = [off copy];
}
- (BOOL)acceptsFirstMouse:(NSEvent*)e {
    (void)e;
    return YES;
}
- (BOOL)isOn {
    if (!root) return NO;
    if (param < 0) return root->bypass != 0;
    const float v = root->val[param];
    if (selector) return std::fabs(v - selValue) < 0.5f;
    return v >= 0.5f;
}
- (void)drawRect:(NSRect)dirty {
    (void)dirty;
    const CGFloat w = NSWidth([self bounds]), h = NSHeight([self bounds]);
    const BOOL on = [self isOn];
    drawnOn = on;
    const unsigned accent = param < 0 ? kOrange : kLime;
    const CGFloat rb = (h - 2) / 2;
    NSRect body = NSMakeRect(1, 1, w - 2, h - 2);
    NSColor* tc;
    NSString* t;
    if (on) {
        roundFill(NSMakeRect(-0.5, -0.5, w + 1, h + 1), rb + 1, ZBRgb(accent, 0.28));
        roundFill(body, rb, ZBRgb(accent, 1));
        tc = ZBRgb(kDarkText, 1);
        t = onText;
    } else {
        roundFill(body, rb, ZBRgb(kBody, 1));
        roundStroke(body, rb, ZBRgb(kOutline, 1), 1);
        tc = ZBRgb(kLabelGrey, 1);
        t = offText;
    }
    drawText(t, up(h, 3, h / 2 - 7, w - 6, 14), ZBFit(t, tc, NO, 1, 9.5, 700, 1.0, w - 6));
}
- (void)mouseDown:(NSEvent*)e {
    (void)e;
    ZBRoot* r = [root retain];
    [self retain];
    if (r) {
        if (param < 0)
            [r toggleBypass];
        else if (selector)
            [r setParam:param value:selValue];
        else
            [r setParam:param value:[self isOn] ? 0.0f : 1.0f];
    }
    [self setNeedsDisplay:YES];
    [self release];
    [r release];
}
@end

// ---------------------------------------------------------------------------------------------------

@implementation ZBMeter
- (void)dealloc {
    [label release];
    if (text) Block_release(text);
    [super dealloc];
}
- (BOOL)isFlipped {
    return YES;
}
- (void)drawRect:(NSRect)dirty {
    (void)dirty;
    const CGFloat w = NSWidth([self bounds]);
    const CGFloat a = dimmed ? 0.45 : 1.0;
    const float v = value, R = range;
    drawText(label, NSMakeRect(0, 0, 0.62 * w, 11),
             ZBFit(label, ZBRgb(kLabelGrey, a), NO, 0, 8, 600, 0.8, 0.62 * w));
    NSString* t = text ? text(v) : nil;
    drawText(t, NSMakeRect(0.4 * w, -1, 0.6 * w, 12), ZBTxt(ZBRgb(kTextWhite, a), YES, 2, 9, 500, 0));
    roundFill(NSMakeRect(0, 14, w, 6), 1.5, ZBRgb(kMeterTrack, a));
    CGFloat x0 = 0, len = 0;
    unsigned col = kLime;
    switch (mode) {
    case 0: {
        const double f = clamp01(-v / R);
        len = f * w;
        col = f > 0.5 ? kRed : kOrange;
        break;
    }
    case 1: {
        const double u = std::fmax(-1.0, std::fmin(1.0, v / R));
        if (u >= 0) {
            x0 = w / 2;
            len = u * w / 2;
        } else {
            len = -u * w / 2;
            x0 = w / 2 - len;
            col = kOrange;
        }
        break;
    }
    case 2:
        len = clamp01((v + 60) / 60) * w;
        break;
    case 3:
        len = clamp01(v / R) * w;
        break;
    default:
        break;
    }
    if (len > 0.5) {
        if (mode == 2)
            levelGradient(NSMakeRect(0, 14, w, 6), len, 0.8, 0.9);
        else
            rectFill(NSMakeRect(x0, 14, len, 6), ZBRgb(col, a));
    }
    for (int o = 3; o < w; o += 4)
        rectFill(NSMakeRect(o, 14, 1, 6), ZBRgb(kSegGap, 1));
    if (mode == 1) rectFill(NSMakeRect(std::floor(w / 2), 12, 1, 10), ZBRgb(kDimGrey, a));
}
@end

// ---------------------------------------------------------------------------------------------------

@implementation ZBStereoMeter
- (id)initWithFrame:(NSRect)f {
    if ((self = [super initWithFrame:f])) {
        for (int i = 0; i < 4; ++i) {
            lvl[i] = hold[i] = drawnL[i] = drawnH[i] = -120.0f;
            holdT[i] = 0;
        }
        lastT = 0;
    }
    return self;
}
- (BOOL)isFlipped {
    return YES;
}
- (void)update {
    const double now = CFAbsoluteTimeGetCurrent();
    const double fall = lastT > 0 ? std::fmin(now - lastT, 0.2) * 20.0 : 0.0;
    lastT = now;
    const BOOL have = root && root->haveViz;
    const float lv[4] = {have ? root->viz.inPk[0] : -120.0f, have ? root->viz.outPk[0] : -120.0f,
                         have ? root->viz.outPk[1] : -120.0f, have ? root->viz.inPk[1] : -120.0f};
    BOOL redraw = NO;
    for (int i = 0; i < 4; ++i) {
        lvl[i] = lv[i];
        if (lv[i] >= hold[i]) {
            hold[i] = lv[i];
            holdT[i] = now;
        } else if (now - holdT[i] > 1.5) {
            hold[i] = std::isnan(lv[i]) ? float(hold[i] - fall) : std::fmax(float(hold[i] - fall), lv[i]);
        }
        if (std::fabs(std::fmax(lvl[i], -49.0f) - drawnL[i]) > 0.2f ||
            std::fabs(std::fmax(hold[i], -49.0f) - drawnH[i]) > 0.1f)
            redraw = YES;
    }
    if (redraw) [self setNeedsDisplay:YES];
}
- (void)drawRect:(NSRect)dirty {
    (void)dirty;
    const CGFloat W = NSWidth([self bounds]);
    const CGFloat B0 = 34, L = W - 86, B1 = B0 + L;
    static NSString* const labels[4] = {@"IN  L", @"OUT L", @"OUT R", @"IN  R"};
    for (int i = 0; i < 4; ++i) {
        const CGFloat t = 9 * i + 1 + (i >= 2 ? 1 : 0);
        drawText(labels[i], NSMakeRect(0, t - 2, 34, 10), ZBTxt(ZBRgb(kLabelGrey, 1), YES, 0, 7, 600, 0.4));
        rectFill(NSMakeRect(B0, t, L, 6), ZBRgb(kIoTrack, 1));
        const float level = lvl[i];
        const CGFloat len = clamp01((level + 48) / 48.0) * L;
        if (len > 0.5) {
            if (i == 1 || i == 2) {
                levelGradient(NSMakeRect(B0, t, L, 6), len, 0.82, 0.92);
            } else {
                rectFill(NSMakeRect(B0, t, len, 6), ZBRgb(kInBar, 0.85));
                if (level > -1) {
                    const CGFloat rx = B0 + 47.0 / 48.0 * L;
                    if (B0 + len > rx) rectFill(NSMakeRect(rx, t, B0 + len - rx, 6), ZBRgb(kRed, 1));
                }
            }
        }
        if (hold[i] > -48) {
            const CGFloat hx = std::fmax(B0, clamp01((hold[i] + 48) / 48.0) * L + B0 - 2);
            const unsigned c = hold[i] > -0.5f ? kRed : (i == 1 || i == 2) ? kTextWhite : kInHold;
            rectFill(NSMakeRect(hx, t, 2, 6), ZBRgb(c, 1));
        }
        drawnL[i] = std::fmax(lvl[i], -49.0f);
        drawnH[i] = std::fmax(hold[i], -49.0f);
    }
    for (int g = 37; g < 34 + L; g += 4)
        rectFill(NSMakeRect(g, 1, 1, 34), ZBRgb(kBg, 1));
    static const int scale[8] = {-48, -36, -24, -18, -12, -6, -3, 0};
    for (int s : scale) {
        const CGFloat px = B0 + clamp01((s + 48) / 48.0) * L;
        rectFill(NSMakeRect(std::floor(px), 37, 1, 2), ZBRgb(kDimGrey, 1));
        drawText([NSString stringWithFormat:@"%d", -s], NSMakeRect(px - 10, 39, 20, 9),
                 ZBTxt(ZBRgb(kDimGrey, 1), YES, 1, 6.5, 500, 0));
    }
    const CGFloat cx0 = B1 + 6, cw = W - cx0;
    for (int k = 0; k < 2; ++k) {
        const float a = hold[k == 0 ? 0 : 1], b = hold[k == 0 ? 3 : 2];
        const float p = std::isnan(a) ? b : std::isnan(b) ? a : std::fmax(a, b);
        const CGFloat y = k == 0 ? 0 : 19;
        drawText(k == 0 ? @"IN" : @"OUT", NSMakeRect(cx0, y, cw, 10),
                 ZBTxt(ZBRgb(kLabelGrey, 1), NO, 0, 7, 600, 0.6));
        drawText(ioMeterText(p), NSMakeRect(cx0, y, cw, 11),
                 ZBTxt(ZBRgb(p > -0.5f ? kRed : kTextWhite, 1), YES, 2, 8.5, 500, 0));
    }
}
@end

// ---------------------------------------------------------------------------------------------------

@implementation ZBReadout
- (void)dealloc {
    [label release];
    if (text) Block_release(text);
    if (color) Block_release(color);
    [drawnText release];
    [keep release];
    [super dealloc];
}
- (BOOL)isFlipped {
    return YES;
}
- (void)drawRect:(NSRect)dirty {
    (void)dirty;
    const CGFloat w = NSWidth([self bounds]), h = NSHeight([self bounds]);
    const CGFloat a = dimmed ? 0.42 : 1.0;
    NSRect box = NSMakeRect(4, 4, w - 8, h - 10);
    roundFill(box, 6, ZBRgb(kBoxFill, 1));
    roundStroke(box, 6, ZBRgb(kOutline, 1), 1);
    drawText(label, NSMakeRect(7, 12, w - 14, 11),
             ZBFit(label, ZBRgb(kLabelGrey, a), NO, 1, 8, 600, 0.8, w - 14));
    NSColor* c = color ? color() : ZBRgb(kTextWhite, 1);
    c = [c colorWithAlphaComponent:a];
    NSString* t = text ? text() : @"";
    drawText(t, NSMakeRect(4, 30, w - 8, 26), ZBTxt(c, YES, 1, w >= 100 ? 18 : 14, 600, 0));
    [drawnText release];
    drawnText = [t copy];
}
@end

// ---------------------------------------------------------------------------------------------------

@implementation ZBCard
- (void)dealloc {
    [title release];
    [number release];
    [super dealloc];
}
- (BOOL)isFlipped {
    return YES;
}
- (void)drawRect:(NSRect)dirty {
    (void)dirty;
    const CGFloat w = NSWidth([self bounds]), h = NSHeight([self bounds]);
    const BOOL on = root && root->val[onParam] >= 0.5f;
    NSRect bg = NSMakeRect(0.5, 0.5, w - 1, h - 1);
    NSGradient* g = [[NSGradient alloc] initWithStartingColor:ZBRgb(kCardTop, 1)
                                                  endingColor:ZBRgb(kCardBottom, 1)];
    [g drawInBezierPath:[NSBezierPath bezierPathWithRoundedRect:bg xRadius:10 yRadius:10] angle:90];
    [g release];
    roundStroke(bg, 10, on ? ZBRgb(kLime, 0.45) : ZBRgb(kOutline, 1), 1);
    if (on) rectFill(NSMakeRect(14, 0.5, 26, 2), ZBRgb(kLime, 0.9));
    [(on ? ZBRgb(kLime, 1) : ZBRgb(kBody, 1)) set];
    [[NSBezierPath bezierPathWithOvalInRect:NSMakeRect(10, 10, 18, 18)] fill];
    drawText(number, NSMakeRect(10, 12.5, 18, 13),
             ZBTxt(on ? ZBRgb(kDarkText, 1) : ZBRgb(kLabelGrey, 1), NO, 1, 9.5, 700, 0));
    NSDictionary* ta =
        ZBFit(title, on ? ZBRgb(kTextWhite, 1) : ZBRgb(kLabelGrey, 1), NO, 0, 10.5, 800, 1.0, w - 85);
    const CGFloat th = [(title ? title : @"") sizeWithAttributes:ta].height;
    drawText(title, NSMakeRect(33, 12 + (16 - th) / 2 + 0.5, w - 85, th + 1), ta);
}
@end

// ---------------------------------------------------------------------------------------------------

@implementation ZBButton
- (void)dealloc {
    [title release];
    if (action) Block_release(action);
    [keep release];
    [super dealloc];
}
- (BOOL)acceptsFirstMouse:(NSEvent*)e {
    (void)e;
    return YES;
}
- (void)drawRect:(NSRect)dirty {
    (void)dirty;
    const CGFloat w = NSWidth([self bounds]), h = NSHeight([self bounds]);
    NSRect body = NSMakeRect(1, 1, w - 2, h - 2);
    roundFill(body, 6, down ? ZBRgb(kLime, 1) : ZBRgb(kBody, 1));
    roundStroke(body, 6, accent ? ZBRgb(kLime, 0.75) : ZBRgb(kOutline, 1), 1);
    NSColor* c = down ? ZBRgb(kDarkText, 1) : accent ? ZBRgb(kLime, 1) : ZBRgb(kTextWhite, 1);
    const BOOL small = [title length] >= 3;
    drawText(title, NSMakeRect(0, (h - 14) / 2, w, 14),
             ZBFit(title, c, NO, 1, small ? 9.5 : 11, 700, small ? 0.9 : 0, w - 8));
}
- (void)mouseDown:(NSEvent*)e {
    (void)e;
    down = YES;
    [self setNeedsDisplay:YES];
}
- (void)mouseUp:(NSEvent*)e {
    [self retain]; // the action may close the window that holds this button
    down = NO;
    const NSPoint p = [self convertPoint:[e locationInWindow] fromView:nil];
    if (NSPointInRect(p, [self bounds]) && action) {
        ZBRAction act = Block_copy(action);
        act();
        Block_release(act);
    }
    [self setNeedsDisplay:YES];
    [self release];
}
@end

// ---------------------------------------------------------------------------------------------------

@implementation ZBPresetBox
- (void)dealloc {
    [name release];
    if (action) Block_release(action);
    [keep release];
    [super dealloc];
}
- (BOOL)isFlipped {
    return YES;
}
- (BOOL)acceptsFirstMouse:(NSEvent*)e {
    (void)e;
    return YES;
}
- (void)drawRect:(NSRect)dirty {
    (void)dirty;
    const CGFloat W = NSWidth([self bounds]), H = NSHeight([self bounds]);
    NSRect box = NSMakeRect(0.5, 0.5, W - 1, H - 1);
    roundFill(box, 6, ZBRgb(kBoxFill, 1));
    roundStroke(box, 6, ZBRgb(kOutline, 1), 1);
    drawText(ZBT(ZBT_PRESET), NSMakeRect(10, 3, 80, 10), ZBTxt(ZBRgb(kLime, 1), NO, 0, 7.5, 700, 1.2));
    if (modified) {
        NSString* m = ZBT(ZBT_MODIFIED);
        drawText(m, NSMakeRect(W - 110, 3, 86, 10), ZBFit(m, ZBRgb(kOrange, 1), NO, 2, 7.5, 700, 1.0, 86));
    }
    NSString* shown = !name ? @"" : asTyped ? name : ZBStr(presetDisplay(std::string([name UTF8String])));
    drawText(shown, NSMakeRect(10, 13, W - 34, 16),
             ZBFit(shown, ZBRgb(kTextWhite, 1), NO, 0, 12, 600, 0.2, W - 34));
    drawText(ZBStr("\xE2\x96\xBE"), NSMakeRect(W - 20, 9, 12, 16),
             ZBTxt(ZBRgb(kLabelGrey, 1), NO, 1, 11, 700, 0));
}
- (void)mouseDown:(NSEvent*)e {
    (void)e;
    [self retain];
    if (action) {
        ZBRBoxAction act = Block_copy(action);
        act(self);
        Block_release(act);
    }
    [self release];
}
@end
