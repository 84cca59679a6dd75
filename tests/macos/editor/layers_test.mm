// The layer and path stand-ins under Xvfb: a scene of plain, gradient and shape layers with masks,
// bounds clipping, flipped and unflipped geometry, drawn by the view that hosts it and checked by
// its pixels; what marks the view for display; paths and colours on their own.
#import <AppKit/AppKit.h>
#import <QuartzCore/QuartzCore.h>

#include <cmath>
#include <string>

#include "editor_support.h"

extern "C" BOOL GSDebugAllocationActive(BOOL active);
extern "C" int GSDebugAllocationCount(Class c);

// A view that paints itself black, so that the layers must come after its own drawing to be seen.
@interface SceneView : NSView {
  @public
    BOOL flipped;
    int draws;
}
@end
@implementation SceneView
- (BOOL)isFlipped {
    return flipped;
}
- (void)drawRect:(NSRect)r {
    (void)r;
    ++draws;
    [[NSColor blackColor] set];
    NSRectFill([self bounds]);
}
@end

namespace {

CGColorRef colour(double r, double g, double b, double a = 1) {
    return CGColorCreateSRGB(r, g, b, a);
}

CALayer* plain(CALayer* parent, CGRect f, CGColorRef c) {
    CALayer* l = [CALayer layer];
    [l setFrame:f];
    [l setBackgroundColor:c];
    CGColorRelease(c);
    [parent addSublayer:l];
    return l;
}

struct Scene {
    SceneView* view;
    NSWindow* win;
    CALayer *root, *box, *hidden, *clipper;
    CAGradientLayer* grad;
    CAShapeLayer *mask, *line, *square;
};

// 200 x 120: a flipped container over the root, with everything below inside it except one
// square placed in the root's own (upward) coordinates.
Scene build(BOOL viewFlipped) {
    Scene s;
    s.view = [[SceneView alloc] initWithFrame:NSMakeRect(0, 0, 200, 120)];
    s.view->flipped = viewFlipped;
    s.root = [CALayer layer];
    [s.root setMasksToBounds:YES];
    [s.view setLayer:s.root];
    plain(s.root, CGRectMake(170, 0, 20, 10), colour(1, 0, 0)); // y upwards: the bottom right
    CALayer* c = [CALayer layer];
    [c setGeometryFlipped:YES];
    [c setFrame:CGRectMake(0, 0, 200, 120)];
    [s.root addSublayer:c];
    s.box = plain(c, CGRectMake(10, 10, 30, 20), colour(1, 0, 0));
    // A vertical gradient, green at the top, blue at the bottom, masked to its upper left triangle.
    s.grad = [CAGradientLayer layer];
    [s.grad setFrame:CGRectMake(60, 10, 40, 100)];
    CGColorRef g0 = colour(0, 1, 0), g1 = colour(0, 0, 1);
    [s.grad setColors:[NSArray arrayWithObjects:(id)g0, (id)g1, nil]];
    CGColorRelease(g0);
    CGColorRelease(g1);
    s.mask = [CAShapeLayer layer];
    [s.mask setFrame:CGRectMake(0, 0, 40, 100)];
    CGMutablePathRef tri = CGPathCreateMutable();
    CGPathMoveToPoint(tri, nullptr, 0, 0);
    CGPathAddLineToPoint(tri, nullptr, 40, 0);
    CGPathAddLineToPoint(tri, nullptr, 0, 100);
    CGPathCloseSubpath(tri);
    [s.mask setPath:tri];
    CGPathRelease(tri);
    [s.grad setMask:s.mask];
    [c addSublayer:s.grad];
    // A stroked line and a half-transparent filled square.
    s.line = [CAShapeLayer layer];
    [s.line setFrame:CGRectMake(0, 0, 200, 120)];
    CGMutablePathRef l = CGPathCreateMutable();
    CGPathMoveToPoint(l, nullptr, 110, 30);
    CGPathAddLineToPoint(l, nullptr, 190, 30);
    [s.line setPath:l];
    CGPathRelease(l);
    [s.line setFillColor:nullptr];
    CGColorRef w = colour(1, 1, 1);
    [s.line setStrokeColor:w];
    CGColorRelease(w);
    [s.line setLineWidth:4];
    [c addSublayer:s.line];
    s.square = [CAShapeLayer layer];
    [s.square setFrame:CGRectMake(110, 60, 30, 30)];
    CGPathRef sq = CGPathCreateWithRect(CGRectMake(0, 0, 30, 30), nullptr);
    [s.square setPath:sq];
    CGPathRelease(sq);
    CGColorRef y = colour(1, 1, 0, 0.5);
    [s.square setFillColor:y];
    CGColorRelease(y);
    [c addSublayer:s.square];
    s.hidden = plain(c, CGRectMake(150, 60, 40, 30), colour(1, 0, 1));
    [s.hidden setHidden:YES];
    // A small layer that clips a large child to itself.
    s.clipper = [CALayer layer];
    [s.clipper setFrame:CGRectMake(150, 95, 20, 15)];
    [s.clipper setMasksToBounds:YES];
    plain(s.clipper, CGRectMake(-10, -10, 100, 100), colour(0, 1, 1));
    [c addSublayer:s.clipper];
    s.win = zbgui::windowWith(s.view);
    [s.win orderFront:nil];
    return s;
}

void drop(Scene& s) {
    [s.win close];
    [s.win release];
    [s.view release];
}

// y downwards in the picture.
struct Probe {
    int x, y;
    unsigned rgb;
    int tolerance;
    const char* what;
};

TEST(Layers, SceneOfMaskedGradientsAndShapesByPixels) {
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    for (BOOL flippedView : {NO, YES}) {
        Scene s = build(flippedView);
        NSBitmapImageRep* rep = zbgui::snapshot(s.view);
        zbgui::writePng(rep, std::string(ZB_SCREENS) +
                                 (flippedView ? "/layers-scene-flipped.png" : "/layers-scene.png"));
        const Probe probes[] = {
            {25, 20, 0xFF0000, 0, "red box, top left in the flipped container"},
            {25, 100, 0x000000, 0, "nothing mirrored at the bottom"},
            {180, 115, 0xFF0000, 0, "the root's own square at the bottom right (y up)"},
            {180, 5, 0x000000, 0, "not at the top right"},
            {63, 12, 0x00F708, 12, "gradient top: green"},
            {62, 100, 0x0019E6, 14, "gradient near its bottom: blue"},
            {62, 60, 0x007F80, 14, "gradient middle"},
            {95, 100, 0x000000, 0, "outside the triangle mask"},
            {90, 80, 0x000000, 0, "outside the mask, inside the gradient's frame"},
            {150, 30, 0xFFFFFF, 0, "stroke"},
            {150, 35, 0x000000, 0, "beside the 4-pixel stroke"},
            {150, 29, 0xFFFFFF, 0, "stroke, its upper half"},
            {125, 75, 0x808000, 2, "half-transparent yellow over black"},
            {170, 75, 0x000000, 0, "hidden layer"},
            {160, 100, 0x00FFFF, 0, "child inside its clipping parent"},
            {145, 100, 0x000000, 0, "child cut at the parent's left edge"},
            {175, 100, 0x000000, 0, "child cut at the parent's right edge"},
            {160, 112, 0x000000, 0, "child cut at the parent's bottom edge"},
        };
        for (const Probe& p : probes) {
            const unsigned got = zbgui::pixel(rep, p.x, p.y);
            EXPECT_LE(zbgui::channelDist(got, p.rgb), p.tolerance)
                << p.what << " at " << p.x << "," << p.y << ": " << std::hex << got
                << (flippedView ? " (flipped view)" : "");
        }
        drop(s);
    }
    [pool release];
}

TEST(Layers, AChangeAnywhereMarksTheHostingViewAndShows) {
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    Scene s = build(NO);
    struct Change {
        const char* what;
        void (^apply)(Scene&);
    } changes[] = {{"hidden", ^(Scene& x){
                        [x.box setHidden:YES];
}
}
, {"frame", ^(Scene& x){
       [x.box setFrame:CGRectMake(12, 10, 30, 20)];
}
}
, {"mask path", ^(Scene& x){
       CGPathRef r = CGPathCreateWithRect(CGRectMake(0, 0, 1, 1), nullptr);
[x.mask setPath:r];
CGPathRelease(r);
}
}
, {"gradient colours", ^(Scene& x){
       [x.grad setColors:[NSArray array]];
}
}
, {"line width", ^(Scene& x){
       [x.line setLineWidth:2];
}
}
, {"removed", ^(Scene& x){
       [x.square removeFromSuperlayer];
}
}
, {"added", ^(Scene& x){
       [x.root addSublayer:[CALayer layer]];
}
}
,
}
;
for (Change& c : changes) {
    [s.win display];
    ASSERT_FALSE([s.view needsDisplay]) << c.what;
    [CATransaction begin];
    [CATransaction setDisableActions:YES];
    c.apply(s);
    [CATransaction commit];
    EXPECT_TRUE([s.view needsDisplay]) << c.what;
}
// Setting what a layer already has is no change.
[s.win display];
[s.box setFrame:[s.box frame]];
[s.line setLineWidth:2];
CGColorRef white = CGColorCreateSRGB(1, 1, 1, 1);
[s.line setStrokeColor:white];
CGColorRelease(white);
CGPathRef same = CGPathCreateCopy([s.line path]);
[s.line setPath:same];
CGPathRelease(same);
[s.grad setColors:[NSArray array]];
EXPECT_FALSE([s.view needsDisplay]);
// The hidden box is gone from the next picture; a layer no longer hosted marks nothing.
NSBitmapImageRep* rep = zbgui::snapshot(s.view);
EXPECT_EQ(zbgui::pixel(rep, 25, 20), 0x000000u);
CALayer* box = [s.box retain];
[s.view setLayer:nil];
[s.win display];
[box setHidden:NO];
EXPECT_FALSE([s.view needsDisplay]);
[box release];
drop(s);
[pool release];
}

TEST(Layers, LayersAndColoursAreReleasedWithTheView) {
    GSDebugAllocationActive(YES);
    const long colours0 = CGStandInLiveObjectCount();
    @autoreleasepool {
        Scene s = build(NO);
        zbgui::snapshot(s.view);
        drop(s);
    }
    EXPECT_EQ(GSDebugAllocationCount([CALayer class]), 0);
    EXPECT_EQ(GSDebugAllocationCount([CAShapeLayer class]), 0);
    EXPECT_EQ(GSDebugAllocationCount([CAGradientLayer class]), 0);
    EXPECT_EQ(CGStandInLiveObjectCount(), colours0);
}

TEST(Layers, PathBoxesCopiesAndTransactions) {
    // A cubic whose control points reach far beyond the curve: the tight box and the control box.
    CGMutablePathRef p = CGPathCreateMutable();
    CGPathMoveToPoint(p, nullptr, 0, 0);
    CGPathAddCurveToPoint(p, nullptr, 0, 40, 30, 40, 30, 0);
    const CGRect tight = CGPathGetPathBoundingBox(p), all = CGPathGetBoundingBox(p);
    EXPECT_NEAR(tight.size.height, 30, 1e-9) << "the curve peaks at 3/4 of its control height";
    EXPECT_NEAR(all.size.height, 40, 1e-9);
    EXPECT_NEAR(tight.size.width, 30, 1e-9);
    // Moved copies are independent of the original.
    const CGAffineTransform t = CGAffineTransformMakeTranslation(-5, 7);
    CGPathRef moved = CGPathCreateCopyByTransformingPath(p, &t);
    CGPathAddLineToPoint(p, nullptr, 100, 100);
    const CGRect m = CGPathGetPathBoundingBox(moved);
    EXPECT_NEAR(m.origin.x, -5, 1e-9);
    EXPECT_NEAR(m.origin.y, 7, 1e-9);
    EXPECT_NEAR(m.size.width, 30, 1e-9);
    // A shape layer keeps its own copy of a path the caller goes on changing.
    CAShapeLayer* s = [CAShapeLayer new];
    [s setPath:moved];
    CGPathAddLineToPoint((CGMutablePathRef)p, nullptr, 500, 500);
    EXPECT_TRUE(CGPathEqualToPath([s path], moved));
    [s release];
    CGPathRelease(moved);
    CGPathRelease(p);
    EXPECT_TRUE(CGRectIsNull(CGPathGetPathBoundingBox(nullptr)));
    // Transactions nest and give back the outer setting.
    [CATransaction begin];
    [CATransaction setDisableActions:YES];
    [CATransaction begin];
    EXPECT_TRUE([CATransaction disableActions]);
    [CATransaction setDisableActions:NO];
    [CATransaction commit];
    EXPECT_TRUE([CATransaction disableActions]);
    [CATransaction commit];
    EXPECT_FALSE([CATransaction disableActions]);
}

} // namespace

int main(int argc, char** argv) {
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    zbgui::startApp();
    (void)!std::system((std::string("mkdir -p '") + ZB_SCREENS + "'").c_str());
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    [pool release];
    return rc;
}
