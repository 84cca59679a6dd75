// The Cocoa display against a recording fake unit under Xvfb: the bell sums against analogue bells in
// complex arithmetic, the curve tables' life, the layer tree (order, masks, hidden flags, frames,
// scale), the header's redraw rule, and what the pixels show.
#import "ZBEditorClasses.h"

#import "ZBCocoaCompat.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "editor_support.h"
#include "fake_unit.h"
#include "mac_test_support.h"
#include "zb_display_math.h"
#include "zb_lang.h"

namespace {

std::string gHome;

// The band layout of the real chain at 48 kHz with oversampling (as the unit reports it).
ZbcViz realLayout() {
    ZbcViz v;
    ZbcInstance* inst = zbc_create();
    zbc_prepare(inst, 48000, 512, 2);
    zbc_get_viz(inst, &v);
    zbc_destroy(inst);
    return v;
}

// The analogue peaking filters, H(s) = (s^2 + s A/Q + 1) / (s^2 + s/(A Q) + 1) at s = j f/fc with
// A = 10^(G/40), multiplied out in complex numbers; bands within 0.01 dB count as flat.
double analogueDb(const ZbcViz& v, const float* gains, double f) {
    std::complex<double> h(1, 0);
    for (int j = 0; j < ZBC_VIZ_BANDS; ++j) {
        if (!(std::fabs(gains[j]) > 0.01f)) continue;
        const double fc = v.fc[j] > 0 ? v.fc[j] : 1000.0, q = v.q[j] > 0 ? v.q[j] : 1.0;
        const double a = std::pow(10.0, gains[j] / 40.0);
        const std::complex<double> s(0, f / fc);
        h *= (s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0);
    }
    return 20 * std::log10(std::abs(h));
}

unsigned rgb(unsigned hex) {
    return hex;
}

// A pixel's colour as the blend of the colour c at alpha a over the background bg.
unsigned over(unsigned c, double a, unsigned bg) {
    unsigned r = 0;
    for (int s = 16; s >= 0; s -= 8) {
        const double v = a * ((c >> s) & 255) + (1 - a) * ((bg >> s) & 255);
        r |= unsigned(std::lround(v)) << s;
    }
    return r;
}

class Display : public ::testing::Test {
  protected:
    NSAutoreleasePool* pool = nil;
    AudioUnit unit = nullptr;
    zbfake::Unit* fake = nullptr;
    ZBRoot* root = nil;
    ZBDisplay* disp = nil;
    NSWindow* win = nil;

    void SetUp() override {
        pool = [NSAutoreleasePool new];
        unit = zbfake::make();
        fake = zbfake::gLast;
    }
    void TearDown() override {
        if (win) {
            [win close];
            [win release];
        }
        [root release];
        AudioComponentInstanceDispose(unit);
        [pool release];
    }
    // The editor with data (a real band layout) or without, out of a window unless asked.
    void open(bool withData, bool inWindow = false) {
        fake->vizOk = withData;
        if (withData) {
            fake->viz = realLayout();
            fake->viz.counter = 1;
            fake->viz.latencyMs = 1.17f;
        }
        root = [[ZBRoot alloc] initWithAU:unit];
        disp = root->display;
        if (inWindow) {
            win = zbgui::windowWith(root);
            [win orderFront:nil];
            [root stopTimer]; // no tick reads the values between the test's steps
        }
    }
    void set(int id, float v) {
        fake->val[id] = v;
        root->val[id] = v;
    }
    void refresh() {
        [root readState];
        [disp refresh];
    }
    CALayer* container() { return [[[disp->plotHost layer] sublayers] objectAtIndex:0]; }
};

TEST_F(Display, BellsEqualAnalogueBellsInComplexArithmetic) {
    open(true);
    const ZbcViz real = realLayout();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> any(-12, 12), tiny(-0.01f, 0.01f);
    struct Case {
        const char* name;
        int band0Fc; // 0: the real layout; 1: band 0 without a frequency or Q (taken as 1 kHz, Q 1)
        int kind;    // 0 random gains, 1 every other band flat within 0.01 dB, 2 one band +20 dB, 3 all flat
    } cases[] = {
        {"random gains over the real layout", 0, 0},
        {"half the bands within 0.01 dB", 0, 1},
        {"one band at +20 dB", 0, 2},
        {"all flat", 0, 3},
        {"band 0 without frequency and Q", 1, 0},
    };
    for (const Case& c : cases) {
        ZbcViz v = real;
        if (c.band0Fc) v.fc[0] = v.q[0] = 0;
        float gains[ZBC_VIZ_BANDS];
        for (int j = 0; j < ZBC_VIZ_BANDS; ++j) {
            gains[j] = c.kind == 3 || (c.kind == 1 && j % 2) ? tiny(rng) : any(rng);
            if (c.kind == 2) gains[j] = j == 30 ? 20.0f : 0.0f;
        }
        root->viz = v;
        [disp prepareTable];
        double out[kCurvePoints];
        [disp bells:gains into:out];
        double worst = 0;
        for (int i = 0; i < kCurvePoints; ++i) {
            const double ref = analogueDb(v, gains, curveFreq(i));
            worst = std::max(worst, std::fabs(out[i] - ref));
            if (c.kind == 3) EXPECT_EQ(out[i], 0.0) << c.name << " point " << i;
        }
        EXPECT_LT(worst, 1e-9) << c.name;
        std::printf("%s: largest deviation %.3g dB\n", c.name, worst);
        if (c.kind == 2) {
            // The peak sits on band 30's centre: the curve point nearest to it reads close to +20 dB.
            double best = 0;
            for (int i = 0; i < kCurvePoints; ++i)
                best = std::max(best, out[i]);
            EXPECT_GT(best, 19.0);
            EXPECT_LE(best, 20.0 + 1e-9);
        }
    }
}

TEST_F(Display, CurveTablesAreBuiltOncePerBandLayout) {
    open(true);
    // The root's build refreshed its display already; a display of our own starts from key 0.
    ZBDisplay* own = [[ZBDisplay alloc] initWithFrame:NSMakeRect(14, 60, 1290, 236)];
    own->root = root;
    EXPECT_EQ(own->tabFc0, 0.0f) << "key 0 before the first use";
    set(ZBP_EQ_ON, 0);
    [own refresh];
    EXPECT_EQ(own->tabFc0, 0.0f) << "the EQ off builds nothing";
    EXPECT_EQ(own->tabA2[100][20], 0.0);
    set(ZBP_EQ_ON, 1);
    [own refresh];
    EXPECT_EQ(own->tabFc0, fake->viz.fc[0]) << "the first refresh with the EQ on and data builds";
    EXPECT_NE(own->tabA2[100][20], 0.0);
    [own release];
    refresh();
    EXPECT_EQ(disp->tabFc0, fake->viz.fc[0]);
    EXPECT_EQ(disp->tabQ0, fake->viz.q[0]);
    EXPECT_EQ(disp->tabFcN, fake->viz.fc[63]);
    // A marked entry shows whether the table was built again.
    const double built = disp->tabA2[100][20];
    disp->tabA2[100][20] = 12345;
    for (int k = 0; k < 3; ++k)
        refresh();
    EXPECT_EQ(disp->tabA2[100][20], 12345) << "same layout: reused";
    struct {
        const char* what;
        int field; // 0 fc[0], 1 q[0], 2 fc[63]
    } changes[] = {{"fc[0]", 0}, {"q[0]", 1}, {"fc[63]", 2}};
    for (auto& c : changes) {
        float* f = c.field == 0 ? &fake->viz.fc[0] : c.field == 1 ? &fake->viz.q[0] : &fake->viz.fc[63];
        const float keep = *f;
        *f = keep * 1.01f;
        refresh();
        EXPECT_NE(disp->tabA2[100][20], 12345) << c.what;
        *f = keep;
        refresh();
        EXPECT_EQ(disp->tabA2[100][20], built) << c.what;
        disp->tabA2[100][20] = 12345;
    }
    // A rebuild of the root (a language change) makes a new display that builds its own tables.
    [root rebuild];
    ZBDisplay* fresh = root->display;
    EXPECT_NE(fresh, disp);
    EXPECT_EQ(fresh->tabFc0, fake->viz.fc[0]);
    EXPECT_EQ(fresh->tabA2[100][20], built);
}

TEST_F(Display, LayerTreeOrderMasksAndActions) {
    open(true);
    EXPECT_TRUE([disp isFlipped]);
    NSRect plot = [disp plotRect], clip = [disp clipRect];
    EXPECT_TRUE(NSEqualRects(plot, NSMakeRect(40, 30, 1234, 182)));
    EXPECT_TRUE(NSEqualRects(clip, NSMakeRect(38, 28, 1238, 186)));
    EXPECT_TRUE(NSEqualRects([disp->plotHost frame], clip));
    EXPECT_TRUE(NSEqualRects([disp->header frame], NSMakeRect(0, 0, 1290, 28)));
    ASSERT_EQ([[disp subviews] count], 2u);
    EXPECT_EQ([[disp subviews] objectAtIndex:0], disp->plotHost);
    EXPECT_EQ([[disp subviews] objectAtIndex:1], disp->header) << "the header lies above the plot";

    CALayer* host = [disp->plotHost layer];
    ASSERT_TRUE(host != nil);
    EXPECT_TRUE([host masksToBounds]);
    ASSERT_EQ([[host sublayers] count], 1u);
    CALayer* c = container();
    EXPECT_TRUE([c isGeometryFlipped]);
    EXPECT_TRUE(CGRectEqualToRect([c frame], CGRectMake(0, 0, 1238, 186)));
    EXPECT_TRUE([[c actions] objectForKey:@"position"] == [NSNull null]);
    EXPECT_TRUE([[c actions] objectForKey:@"bounds"] == [NSNull null]);
    NSArray* expect =
        [NSArray arrayWithObjects:disp->limLo, disp->limHi, disp->bcGrad, disp->bcLine, disp->specGrad,
                                  disp->specLine, disp->zeroLine, disp->recGrad, disp->tamGrad, disp->recLine,
                                  disp->tamLine, disp->halo, disp->curveLine, nil];
    ASSERT_EQ([[c sublayers] count], [expect count]);
    for (NSUInteger i = 0; i < [expect count]; ++i)
        EXPECT_EQ([[c sublayers] objectAtIndex:i], [expect objectAtIndex:i]) << "layer " << i;
    EXPECT_EQ([disp->specGrad mask], disp -> specMask);
    EXPECT_EQ([disp->recGrad mask], disp -> recMask);
    EXPECT_EQ([disp->tamGrad mask], disp -> tamMask);
    for (CAShapeLayer *m in [NSArray arrayWithObjects:disp->specMask, disp->recMask, disp->tamMask, nil]) {
        EXPECT_TRUE([m superlayer] == nil) << "a mask is not in the container";
        EXPECT_TRUE([m strokeColor] == nullptr);
        EXPECT_EQ(CGColorGetAlpha([m fillColor]), 1.0);
    }
    // Every layer, masks included, animates nothing.
    NSArray* keys = [NSArray arrayWithObjects:@"position", @"bounds", @"path", @"frame", @"hidden", @"colors",
                                              @"strokeColor", @"lineWidth", @"contents", @"opacity",
                                              @"backgroundColor", nil];
    NSMutableArray* all = [NSMutableArray arrayWithArray:expect];
    [all addObject:disp->specMask];
    [all addObject:disp->recMask];
    [all addObject:disp->tamMask];
    for (CALayer* l in all)
        for (NSString* k in keys)
            EXPECT_TRUE([[l actions] objectForKey:k] == [NSNull null]) << [k UTF8String];
    // Lines stroke without a fill, round.
    for (CAShapeLayer *s in [NSArray arrayWithObjects:disp->specLine, disp->recLine, disp->tamLine,
                                                      disp->halo, disp->curveLine, nil]) {
        EXPECT_TRUE([s fillColor] == nullptr);
        EXPECT_TRUE([[s lineCap] isEqualToString:kCALineCapRound]);
        EXPECT_TRUE([[s lineJoin] isEqualToString:kCALineJoinRound]);
    }
    EXPECT_EQ([disp->halo lineWidth], 5.0);
    EXPECT_EQ([disp->specLine lineWidth], 1.2);
    EXPECT_TRUE(CGPointEqualToPoint([disp->bcGrad startPoint], CGPointMake(0, 0.5)));
    EXPECT_TRUE(CGPointEqualToPoint([disp->bcGrad endPoint], CGPointMake(1, 0.5)));
    for (CAGradientLayer *g in [NSArray arrayWithObjects:disp->specGrad, disp->recGrad, disp->tamGrad, nil]) {
        EXPECT_TRUE(CGPointEqualToPoint([g startPoint], CGPointMake(0.5, 0)));
        EXPECT_TRUE(CGPointEqualToPoint([g endPoint], CGPointMake(0.5, 1)));
        EXPECT_EQ([[g colors] count], 2u);
    }
}

// Every layer and mask of the display, and their contents scale.
std::vector<double> scales(ZBDisplay* d) {
    std::vector<double> s;
    CALayer* host = [d->plotHost layer];
    s.push_back([host contentsScale]);
    for (CALayer* c in [host sublayers]) {
        s.push_back([c contentsScale]);
        for (CALayer* l in [c sublayers]) {
            s.push_back([l contentsScale]);
            if ([l mask]) s.push_back([[l mask] contentsScale]);
        }
    }
    return s;
}

TEST_F(Display, ContentsScaleFollowsTheWindow) {
    open(true);
    std::vector<double> out = scales(disp);
    EXPECT_EQ(out.size(), 1u + 1u + 13u + 3u);
    for (double s : out)
        EXPECT_EQ(s, 2.0) << "without a window";
    win = zbgui::windowWith(root);
    ASSERT_EQ([win backingScaleFactor], 1.0);
    for (double s : scales(disp))
        EXPECT_EQ(s, 1.0) << "in a window of scale 1";
    [root removeFromSuperview];
    for (double s : scales(disp))
        EXPECT_EQ(s, 2.0) << "out of the window again";
}

TEST_F(Display, HeaderRedrawsOnlyWhenItsContentChanges) {
    open(true);
    refresh();
    ZBDispHeader* h = disp->header;
    NSString* key = [[h drawnKey] retain];
    ASSERT_TRUE(key != nil);
    struct Step {
        const char* what;
        int change; // 0 nothing, 1 counter within bit 6, 2 bit 6 flips, 3 bass comp off, 4 tame figure
        bool redraw, plotRedraw;
    } steps[] = {
        {"nothing changed", 0, false, false},     {"counter moved within its bit 6", 1, false, false},
        {"data dot blinks", 2, true, false},      {"nothing changed again", 0, false, false},
        {"bass comp legend goes", 3, true, true}, {"tame figure changes", 4, true, true},
    };
    for (const Step& s : steps) {
        [h setNeedsDisplay:NO];
        [disp->plotHost setNeedsDisplay:NO];
        if (s.change == 1) fake->viz.counter += 1;
        if (s.change == 2) fake->viz.counter += 64;
        if (s.change == 3) set(ZBP_BCOMP_ON, 0);
        if (s.change == 4) fake->viz.tameDb[20] = -3.27f;
        refresh();
        EXPECT_EQ(bool([h needsDisplay]), s.redraw) << s.what;
        // The layers too: an unchanged plot is not drawn again.
        EXPECT_EQ(bool([disp->plotHost needsDisplay]), s.plotRedraw) << s.what;
    }
    EXPECT_FALSE([h bcOn]);
    [key release];
}

TEST_F(Display, HeaderTextsInFourLanguages) {
    open(true);
    // One band cut by 3.27 dB: the tame figure is the curve's deepest point.
    for (int j = 0; j < ZBC_VIZ_BANDS; ++j)
        fake->viz.tameDb[j] = fake->viz.recDb[j] = fake->viz.eqGain[j] = 0;
    fake->viz.sampleRate = 44100;
    fake->viz.procRate = 88200;
    fake->viz.latencyMs = 1.234f;
    struct {
        int lang;
        const char* tame0; // with every band flat
        const char* state;
    } cases[] = {
        {1, "TAME  0.0 dB", "44.1 kHz \xE2\x86\x92 88.2 kHz  \xC2\xB7  LATENCY 1.23 ms  \xC2\xB7  LIVE"},
        {0, "Z\xC3\x84HMEN  0,0 dB", nullptr},
        {2, nullptr, nullptr},
        {3, nullptr, nullptr},
    };
    for (auto& c : cases) {
        zbLangSet(c.lang);
        refresh();
        ZBDispHeader* h = disp->header;
        const std::string t = [[h tTxt] UTF8String], st = [[h state] UTF8String];
        if (c.tame0) EXPECT_EQ(t, c.tame0);
        if (c.state) EXPECT_EQ(st, c.state);
        EXPECT_EQ(t, tameLegend(c.lang, true, 0.0));
        EXPECT_EQ(st, displayStateText(c.lang, &fake->viz, true, nullptr));
        // Decimal comma in German and Spanish, in the figures and the state alike.
        const bool comma = c.lang == 0 || c.lang == 2;
        EXPECT_EQ(st.find("44,1") != std::string::npos, comma) << c.lang;
    }
    zbLangSet(1);
    fake->viz.tameDb[20] = -8; // a band cut deep enough that the curve's minimum reads below -3
    refresh();
    const std::string t = [[disp->header tTxt] UTF8String];
    EXPECT_EQ(t.rfind("TAME  \xE2\x88\x92", 0), 0u) << t << ": the minus is U+2212";
    EXPECT_LT(disp->tamMin, -3.0);
}

TEST_F(Display, WithoutDataTheMovingPartsRest) {
    open(false);
    set(ZBP_EQ_ON, 1);
    set(ZBP_BASS_ON, 0);
    set(ZBP_BCOMP_ON, 1);
    refresh();
    EXPECT_FALSE(root->haveViz);
    for (CALayer *l in
         [NSArray arrayWithObjects:disp->specLine, disp->specGrad, disp->bcLine, disp->bcGrad, nil])
        EXPECT_TRUE([l isHidden]);
    EXPECT_FALSE([disp->limLo isHidden]) << "the EQ limits need no data";
    EXPECT_FALSE([disp->curveLine isHidden]);
    // Flat: every point of the curve on the zero row (layer coordinates: mid = 2 + 91).
    CGRect box = CGPathGetPathBoundingBox([disp->curveLine path]);
    EXPECT_NEAR(box.origin.y, 93, 1e-9);
    EXPECT_NEAR(box.size.height, 0, 1e-9);
    EXPECT_NEAR(box.origin.x, 2, 1e-9);
    EXPECT_NEAR(box.size.width, 1234, 1e-6);
    EXPECT_STREQ([[disp->header state] UTF8String], "NO DATA");
    EXPECT_FALSE([disp->header blinkOn]);
    EXPECT_STREQ([[disp->header rTxt] UTF8String], "RECOVER");
    EXPECT_EQ(disp->recMax, 0.0);
    EXPECT_EQ(disp->tamMin, 0.0);
}

TEST_F(Display, FramesOfLimitsCompressorAndZeroLine) {
    open(true);
    const DisplayGeometry g(-38, -28, 1290, 236); // layer coordinates of the standard display
    struct {
        float low, high, bcFreq, bcGr;
        double bcWidth, bcColumn, alpha;
    } cases[] = {
        {20, 20000, 20, 0, 0, 2, 0.06},                                            // the first column
        {122, 16000, 120, -9, g.X(120) - 2, std::floor(g.X(120) + 38) - 38, 0.26}, // half the reduction
        {1000, 500, 500, -30, g.X(500) - 2, std::floor(g.X(500) + 38) - 38, 0.46}, // capped
    };
    set(ZBP_EQ_ON, 1);
    set(ZBP_BCOMP_ON, 1);
    for (auto& c : cases) {
        set(ZBP_EQ_LOW_LIMIT, c.low);
        set(ZBP_EQ_HIGH_LIMIT, c.high);
        set(ZBP_BCOMP_FREQ, c.bcFreq);
        fake->viz.bcGrDb = c.bcGr;
        refresh();
        const CGRect lo = [disp->limLo frame], hi = [disp->limHi frame];
        EXPECT_NEAR(lo.origin.x, 2, 1e-9);
        EXPECT_NEAR(lo.size.width, std::max(g.X(c.low) - 2, 0.0), 1e-4);
        EXPECT_NEAR(hi.origin.x, g.X(c.high), 1e-4);
        EXPECT_NEAR(hi.size.width, std::max(1236 - g.X(c.high), 0.0), 1e-4);
        EXPECT_EQ(lo.origin.y, 2);
        EXPECT_EQ(lo.size.height, 182);
        EXPECT_FALSE([disp->bcGrad isHidden]);
        EXPECT_FALSE([disp->bcLine isHidden]);
        EXPECT_NEAR([disp->bcGrad frame].size.width, c.bcWidth, 1e-4);
        EXPECT_TRUE(CGRectEqualToRect([disp->bcLine frame], CGRectMake(c.bcColumn, 2, 1, 182)));
        EXPECT_NEAR(CGColorGetAlpha((CGColorRef)[[disp->bcGrad colors] objectAtIndex:0]), c.alpha, 1e-6);
        EXPECT_EQ(CGColorGetAlpha((CGColorRef)[[disp->bcGrad colors] objectAtIndex:1]), 0.0);
        EXPECT_TRUE(CGRectEqualToRect([disp->zeroLine frame], CGRectMake(2, 93, 1234, 1)));
    }
    set(ZBP_EQ_ON, 0);
    set(ZBP_BCOMP_ON, 0);
    refresh();
    EXPECT_TRUE([disp->limLo isHidden]);
    EXPECT_TRUE([disp->limHi isHidden]);
    EXPECT_TRUE([disp->bcGrad isHidden]);
    EXPECT_TRUE([disp->bcLine isHidden]);
}

TEST_F(Display, BassShelfAloneLightsTheCurve) {
    open(true);
    set(ZBP_EQ_ON, 0);
    set(ZBP_BASS_ON, 1);
    set(ZBP_BASS_FREQ, 80);
    struct {
        float original;
        bool active;
    } cases[] = {{-6, true}, {0.04f, false}};
    for (auto& c : cases) {
        set(ZBP_BASS_ORIGINAL, c.original);
        refresh();
        EXPECT_EQ([disp->halo isHidden], !c.active) << c.original;
        EXPECT_EQ([disp->recLine isHidden], !c.active);
        EXPECT_EQ([disp->tamGrad isHidden], !c.active);
        EXPECT_EQ([disp->curveLine lineWidth], c.active ? 2.0 : 1.5);
        const CGFloat* k = CGColorGetComponents([disp->curveLine strokeColor]);
        EXPECT_NEAR(k[0] * 255, c.active ? 0xF2 : 0x55, 1e-9);
        // The shelf pulls the low end down: -6 dB reads about 6 x 0.92 x 91 / 12 pixels below mid.
        const CGRect box = CGPathGetPathBoundingBox([disp->curveLine path]);
        if (c.active) EXPECT_NEAR(box.origin.y + box.size.height, 93 + 6 * 0.92 * 91 / 12, 0.5);
    }
}

// What the window shows: the zero row, the masked spectrum (panel above its line, fill below),
// the compressor's column and the bright curve.
TEST_F(Display, PixelsShowTheMaskedSpectrumAndTheLines) {
    open(true, true);
    for (int j = 0; j < ZBC_VIZ_BANDS; ++j) {
        root->spec[j] = -60;
        fake->viz.bandDb[j] = -60;
        fake->viz.eqGain[j] = fake->viz.recDb[j] = fake->viz.tameDb[j] = 0;
    }
    set(ZBP_EQ_ON, 0);
    set(ZBP_BASS_ON, 0);
    set(ZBP_BCOMP_ON, 1);
    set(ZBP_BCOMP_FREQ, 200);
    fake->viz.bcGrDb = 0;
    for (int k = 0; k < 30; ++k) // the smoothed spectrum settles on the bands
        [root readState];
    [disp refresh];
    NSBitmapImageRep* rep = zbgui::snapshot(root);
    zbgui::writePng(rep, std::string(ZB_SCREENS) + "/display-pixels.png");
    const DisplayGeometry g(14, 60, 1290, 236);
    // The spectrum at 1 kHz: -60 dB, tilt 0.
    const int x1k = int(g.X(1000)) + 3;
    const double sy = g.S(-60);
    const unsigned above = zbgui::pixel(rep, x1k, int(sy) - 12);
    const unsigned below = zbgui::pixel(rep, x1k, int(sy) + 6);
    EXPECT_LT(zbgui::channelDist(above, 0x0A0B0D), 8) << std::hex << above << ": no fill above the line";
    EXPECT_GT(zbgui::channelDist(below, 0x0A0B0D), 15) << std::hex << below << ": the fill below it";
    EXPECT_GT(below & 255, (below >> 16) & 255) << "blue-grey";
    // The zero row, away from the curve: the curve lies on it, dim grey when idle.
    EXPECT_LT(zbgui::channelDist(zbgui::pixel(rep, 900, 181), 0x55585F), 40);
    // The compressor's column, orange at 0.7.
    const int col = int(std::floor(g.X(200)));
    EXPECT_LT(zbgui::channelDist(zbgui::pixel(rep, col, 120), over(0xFF8A33, 0.7, 0x0A0B0D)), 40);
    // The EQ off makes the state longer than its 320-pixel box: it grows to the left, whole.
    int grown = 0;
    for (int y = 70; y < 84; ++y)
        for (int x = 905; x < 14 + 1290 - 336; ++x)
            grown += zbgui::channelDist(zbgui::pixel(rep, x, y), 0x8B8F98) < 50;
    EXPECT_GT(grown, 10) << "the state's first letters";
    // The EQ on: the curve turns white with its halo (at 150 Hz, where no shelf lifts it).
    set(ZBP_EQ_ON, 1);
    [disp refresh];
    rep = zbgui::snapshot(root);
    zbgui::writePng(rep, std::string(ZB_SCREENS) + "/display-pixels-eq.png");
    EXPECT_LT(zbgui::channelDist(zbgui::pixel(rep, int(g.X(150)), 181), 0xF2F3F5), 40);
    (void)rgb;
}

} // namespace

int main(int argc, char** argv) {
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    gHome = zbtest::makeTempDir("mac-display");
    setenv("HOME", gHome.c_str(), 1);
    setenv("ZBVM_LANG", "en", 1);
    zbtest::mkdirs(ZB_SCREENS);
    zbgui::startApp();
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    zbtest::removeTree(gHome);
    [pool release];
    return rc;
}
