// The Cocoa editor against a recording fake unit under Xvfb: the views against the layout table, events sent
// through the window, the tick's redraw and save rules with a test clock, the timer's life cycle and the
// release of every object, the language rebuild, and the look.
#import "ZBEditorClasses.h"

#import "ZBCocoaCompat.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "editor_support.h"
#include "fake_unit.h"
#include "mac_test_support.h"
#include "zb_layout.h"
#include "zb_text.h"

namespace {

// Allocation counting (declared by GNUstep only in builds without NDEBUG).
extern "C" BOOL GSDebugAllocationActive(BOOL active);
extern "C" int GSDebugAllocationCount(Class c);

std::string gHome;
double gClock = 1000.0;

void setClock(double t) {
    gClock = t;
    CFStandInSetTestClock(t);
}

// A view's frame in editor coordinates (y downwards), walked up to root by hand: conversions
// between views need a window in GNUstep.
NSRect inEditor(NSView* v, NSView* root) {
    NSRect r = [v frame];
    double x = r.origin.x, y = r.origin.y;
    for (NSView* s = [v superview]; s; s = [s superview]) {
        if (![s isFlipped]) y = NSHeight([s bounds]) - y - NSHeight([v frame]);
        if (s == root) break;
        x += [s frame].origin.x;
        y += [s frame].origin.y;
        v = s;
    }
    return NSMakeRect(x, y, r.size.width, r.size.height);
}

void expectRect(NSRect a, RectF b, const char* what, int i) {
    EXPECT_NEAR(a.origin.x, b.x, 1e-3) << what << " " << i;
    EXPECT_NEAR(a.origin.y, b.y, 1e-3) << what << " " << i;
    EXPECT_NEAR(a.size.width, b.w, 1e-3) << what << " " << i;
    EXPECT_NEAR(a.size.height, b.h, 1e-3) << what << " " << i;
}

class Editor : public ::testing::Test {
  protected:
    NSAutoreleasePool* pool = nil;
    AudioUnit unit = nullptr;
    zbfake::Unit* fake = nullptr;
    ZBRoot* root = nil;
    NSWindow* win = nil;

    void SetUp() override {
        pool = [NSAutoreleasePool new];
        setClock(1000.0);
        unit = zbfake::make();
        fake = zbfake::gLast;
    }
    void TearDown() override {
        @try {
            tearDown();
        } @catch (NSException* e) {
            ADD_FAILURE() << [[e name] UTF8String] << ": " << [[e reason] UTF8String];
        }
    }
    void tearDown() {
        if (win) {
            [win close];
            [win release];
        }
        [root release];
        AudioComponentInstanceDispose(unit);
        [pool release];
    }
    // In a window without its 30 Hz timer: GNUstep runs the run loop inside some events, where a
    // due tick would read, redraw and save behind the test's back. The tests tick on the test clock.
    void open(bool inWindow = true) {
        root = [[ZBRoot alloc] initWithAU:unit];
        if (inWindow) {
            win = zbgui::windowWith(root);
            [win orderFront:nil];
            [root stopTimer];
        }
    }
    ZBKnob* knobFor(int param) {
        for (ZBKnob* k in root->knobs)
            if (k->param == param) return k;
        return nil;
    }
    NSPoint centreOf(NSView* v) {
        NSRect r = inEditor(v, root);
        return NSMakePoint(NSMidX(r), NSMidY(r));
    }
    size_t count(char kind) {
        size_t n = 0;
        for (auto& w : fake->writes)
            n += w.kind == kind;
        return n;
    }
};

std::string utf8(NSString* s) {
    return s ? std::string([s UTF8String]) : std::string("(nil)");
}

// Every view against its row of the layout table, in the table's order: kind, parent, frame in editor
// coordinates, parameter, texts and the rest of what the row says.
TEST_F(Editor, LayoutEqualsTheTableViewByView) {
    open(false);
    EXPECT_EQ([root->knobs count], 31u);
    EXPECT_EQ([root->pills count], 13u);
    EXPECT_EQ([root->cards count], 7u);
    EXPECT_EQ([root->meters count], 7u);
    EXPECT_EQ([root->readouts count], 1u);
    EXPECT_EQ([[root subviews] count], 17u);
    EXPECT_EQ(NSWidth([root frame]), 1318);
    EXPECT_EQ(NSHeight([root frame]), 556);

    const int lang = zbLang();
    auto T = [lang](int row) { return std::string(zbTextIn(row, lang)); };
    NSUInteger kn = 0, pi = 0, me = 0, ro = 0, ca = 0;
    // The views each parent should hold, in order: the root's, then each card's.
    std::vector<NSView*> top;
    std::vector<std::vector<NSView*>> inCard(kZBCardCount);
    auto placed = [&](NSView* v, const ZBLayoutRow& r, const char* what, int i) {
        ASSERT_TRUE(v != nil) << what << " " << i;
        (r.card < 0 || r.kind == ZBRowKind::Card ? top : inCard[size_t(r.card)]).push_back(v);
        NSRect f = inEditor(v, root);
        RectF e = zbEditorRect(r);
        if (r.role == ZBButtonRole::Language) e.x = float([root langButtonX]);
        expectRect(f, e, what, i);
    };
    auto pill = [&](const ZBLayoutRow& r) {
        ASSERT_LT(pi, [root->pills count]);
        ZBPill* p = [root->pills objectAtIndex:pi++];
        placed(p, r, "pill", int(pi));
        EXPECT_EQ(p->param, r.param) << pi;
        EXPECT_EQ(bool(p->selector), r.kind == ZBRowKind::Selector) << pi;
        EXPECT_EQ(p->selValue, r.selValue) << pi;
        EXPECT_EQ(utf8(p->onText), T(r.text)) << pi;
        EXPECT_EQ(utf8(p->offText), T(r.offText)) << pi;
    };
    int buttons = 0;
    for (const ZBLayoutRow& r : zbLayout()) {
        switch (r.kind) {
        case ZBRowKind::Display:
            placed(root->display, r, "display", 0);
            break;
        case ZBRowKind::Peaks:
            placed(root->stereo, r, "peak bars", 0);
            break;
        case ZBRowKind::PresetBox:
            placed(root->presetBox, r, "preset box", 0);
            break;
        case ZBRowKind::Button: {
            // The buttons are the root's subviews after those placed so far.
            NSArray* subs = [root subviews];
            ASSERT_LT(top.size(), [subs count]);
            NSView* v = [subs objectAtIndex:top.size()];
            ASSERT_TRUE([v isKindOfClass:[ZBButton class]]) << buttons;
            ZBButton* b = (ZBButton*)v;
            placed(b, r, "button", buttons);
            std::string title = r.glyph ? std::string(r.glyph) : r.text >= 0 ? T(r.text) : std::string();
            if (r.role == ZBButtonRole::Language) title = kZBLangCode[zbLangColumn(lang)];
            EXPECT_EQ(utf8(b->title), title) << buttons;
            EXPECT_EQ(bool(b->accent), r.role == ZBButtonRole::Save) << buttons;
            ++buttons;
            break;
        }
        case ZBRowKind::Card: {
            ASSERT_LT(ca, [root->cards count]);
            ZBCard* c = [root->cards objectAtIndex:ca++];
            placed(c, r, "card", int(ca));
            EXPECT_EQ(c->onParam, r.param);
            EXPECT_EQ(utf8(c->title), T(r.text));
            EXPECT_EQ(utf8(c->number), std::string(r.number));
            pill(zbCardSwitch(r));
            break;
        }
        case ZBRowKind::Knob: {
            ASSERT_LT(kn, [root->knobs count]);
            ZBKnob* k = [root->knobs objectAtIndex:kn++];
            placed(k, r, "knob", int(kn));
            EXPECT_EQ(k->param, r.param) << kn;
            EXPECT_EQ(utf8(k->label), T(r.text)) << kn;
            EXPECT_EQ(bool(k->compact), r.compact) << kn;
            break;
        }
        case ZBRowKind::Pill:
        case ZBRowKind::Selector:
            pill(r);
            break;
        case ZBRowKind::Meter: {
            ASSERT_LT(me, [root->meters count]);
            ZBMeter* m = [[root->meters objectAtIndex:me++] objectAtIndex:0];
            placed(m, r, "meter", int(me));
            EXPECT_EQ(m->mode, r.mode) << me;
            EXPECT_EQ(m->range, r.range) << me;
            EXPECT_EQ(utf8(m->label), T(r.text)) << me;
            break;
        }
        case ZBRowKind::Readout: {
            ASSERT_LT(ro, [root->readouts count]);
            ZBReadout* v = [root->readouts objectAtIndex:ro++];
            placed(v, r, "readout", int(ro));
            EXPECT_EQ(utf8(v->label), T(r.text));
            break;
        }
        }
    }
    EXPECT_EQ(buttons, 4);
    EXPECT_EQ(kn, [root->knobs count]);
    EXPECT_EQ(pi, [root->pills count]);
    EXPECT_EQ(me, [root->meters count]);
    EXPECT_EQ(ro, [root->readouts count]);
    EXPECT_EQ(ca, [root->cards count]);
    // Every view in its parent, in the table's order.
    auto sameOrder = [](NSView* parent, const std::vector<NSView*>& expected, const char* what) {
        NSArray* subs = [parent subviews];
        ASSERT_EQ([subs count], expected.size()) << what;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ([subs objectAtIndex:i], expected[i]) << what << " " << i;
    };
    sameOrder(root, top, "root");
    for (int c = 0; c < kZBCardCount; ++c)
        sameOrder([root->cards objectAtIndex:NSUInteger(c)], inCard[size_t(c)], "card");

    const double lx = [root langButtonX];
    EXPECT_GT(lx, 150);
    EXPECT_LE(lx, 336);
}

TEST_F(Editor, FactoryGivesTheFixedSizeWhateverIsAsked) {
    Class f = NSClassFromString(@"VMZBRilloViewFactory_v1");
    ASSERT_TRUE(f != nil);
    id<AUCocoaUIBase> factory = [[f alloc] init];
    EXPECT_EQ([factory interfaceVersion], 0u);
    EXPECT_TRUE([[(id)factory description] isEqualToString:@"ZB-Rillo"]);
    const NSSize asks[] = {{0, 0}, {400, 300}, {5000, 4000}};
    for (NSSize s : asks) {
        NSView* v = [factory uiViewForAudioUnit:unit withSize:s];
        EXPECT_TRUE([v isKindOfClass:[ZBRoot class]]);
        EXPECT_EQ(NSWidth([v frame]), 1318);
        EXPECT_EQ(NSHeight([v frame]), 556);
    }
    [(id)factory release];
}

struct DragCase {
    const char* what;
    double dy;
    NSUInteger flags;
    double expectNorm;
};

// Each knob step is one save request 2 and then one parameter set, which a listener hears once with
// the editor as the sender.
struct Heard {
    int count = 0;
    void* sender = nullptr;
    float value = 0;
};
void heard(void* user, void* object, const AudioUnitParameter*, AudioUnitParameterValue v) {
    Heard* h = static_cast<Heard*>(user);
    ++h->count;
    h->sender = object;
    h->value = v;
}

TEST_F(Editor, KnobDragsWheelAndDoubleClickThroughTheWindow) {
    open();
    const int p = ZBP_LIM_CEILING; // linear
    ZBKnob* k = knobFor(p);
    const float lo = root->info[p].min, hi = root->info[p].max;
    fake->val[p] = lo + 0.25f * (hi - lo);
    [root readState];
    Heard h;
    AUParameterListenerRef lis = nullptr;
    ASSERT_EQ(AUListenerCreate(&heard, &h, nullptr, nullptr, 0, &lis), noErr);
    AudioUnitParameter ap = {unit, AudioUnitParameterID(p), kAudioUnitScope_Global, 0};
    AUListenerAddParameter(lis, nullptr, &ap);

    const DragCase cases[] = {
        {"90 px up: half the range", 90, 0, 0.75},
        {"90 px up with Shift: a tenth", 90, NSEventModifierFlagShift, 0.35},
        {"far up: holds at the top", 400, 0, 1.0},
        {"far down: holds at the bottom", -400, 0, 0.0},
    };
    const NSPoint c = centreOf(k);
    for (const DragCase& cs : cases) {
        fake->val[p] = lo + 0.25f * (hi - lo);
        [root readState];
        fake->writes.clear();
        h.count = 0;
        // A turn of the run loop, as GNUstep takes inside events: the values set behind the
        // editor's back are no edit, so nothing is written.
        zbgui::runFor(0.05);
        [win sendEvent:zbgui::mouse(win, NSLeftMouseDown, c.x, c.y)];
        EXPECT_TRUE(k->tracking) << cs.what;
        [win sendEvent:zbgui::mouse(win, NSLeftMouseDragged, c.x, c.y - cs.dy, 1, cs.flags)];
        [win sendEvent:zbgui::mouse(win, NSLeftMouseUp, c.x, c.y - cs.dy, 1, cs.flags)];
        EXPECT_FALSE(k->tracking) << cs.what;
        EXPECT_NEAR([root norm:p], cs.expectNorm, 1e-4) << cs.what;
        ASSERT_EQ(fake->writes.size(), 2u) << cs.what;
        EXPECT_EQ(fake->writes[0].kind, 'S');
        EXPECT_EQ(fake->writes[0].id, 2);
        EXPECT_EQ(fake->writes[1].kind, 'P');
        EXPECT_EQ(fake->writes[1].id, p);
        EXPECT_EQ(h.count, 1) << cs.what;
        EXPECT_NEAR(h.value, fake->val[p], 1e-6) << cs.what;
    }

    // A wheel line moves 3 % of the range.
    fake->val[p] = lo + 0.5f * (hi - lo);
    [root readState];
    [k scrollWheel:[NSEvent mouseEventWithType:NSScrollWheel
                                      location:NSMakePoint(c.x, 556 - c.y)
                                 modifierFlags:0
                                     timestamp:0
                                  windowNumber:[win windowNumber]
                                       context:nil
                                   eventNumber:0
                                    clickCount:1
                                      pressure:0
                                  buttonNumber:0
                                        deltaX:0
                                        deltaY:1
                                        deltaZ:0]];
    EXPECT_NEAR([root norm:p], 0.53, 1e-4);

    // A double-click sends the default; its first click only starts and ends a drag.
    fake->writes.clear();
    const float held = root->val[p];
    [win sendEvent:zbgui::mouse(win, NSLeftMouseDown, c.x, c.y, 1)];
    [win sendEvent:zbgui::mouse(win, NSLeftMouseUp, c.x, c.y, 1)];
    EXPECT_EQ(root->val[p], held);
    EXPECT_TRUE(fake->writes.empty());
    [win sendEvent:zbgui::mouse(win, NSLeftMouseDown, c.x, c.y, 2)];
    [win sendEvent:zbgui::mouse(win, NSLeftMouseUp, c.x, c.y, 2)];
    EXPECT_EQ(root->val[p], root->info[p].def);
    ASSERT_FALSE(fake->writes.empty());
    EXPECT_EQ(fake->writes.back().kind, 'P');
    EXPECT_EQ(fake->writes.back().value, root->info[p].def);
    AUListenerDispose(lis);
}

TEST_F(Editor, PillsBypassAndButtons) {
    open();
    ZBPill* bypassPill = nil;
    ZBPill* tube = nil;
    for (ZBPill* p in root->pills) {
        if (p->param < 0) bypassPill = p;
        if (p->selector && p->selValue == 0) tube = p;
    }
    ASSERT_TRUE(bypassPill && tube);
    // A bypass click writes the property and no save request; a refused write changes nothing.
    fake->writes.clear();
    NSPoint c = centreOf(bypassPill);
    [win sendEvent:zbgui::mouse(win, NSLeftMouseDown, c.x, c.y)];
    EXPECT_EQ(root->bypass, 1u);
    EXPECT_EQ(fake->bypass, 1u);
    EXPECT_EQ(count('S'), 0u);
    fake->refuseBypass = true;
    [win sendEvent:zbgui::mouse(win, NSLeftMouseDown, c.x, c.y)];
    EXPECT_EQ(root->bypass, 1u);
    fake->refuseBypass = false;

    // A selector pill that is on sets its value again.
    fake->val[ZBP_SAT_TYPE] = 0;
    [root readState];
    fake->writes.clear();
    c = centreOf(tube);
    [win sendEvent:zbgui::mouse(win, NSLeftMouseDown, c.x, c.y)];
    ASSERT_EQ(count('P'), 1u);
    EXPECT_EQ(fake->writes.back().value, 0.0f);

    // A stage pill toggles, and the stage's knobs dim at once.
    ZBPill* limOn = nil;
    for (ZBPill* p in root->pills)
        if (p->param == ZBP_LIM_ON) limOn = p;
    fake->val[ZBP_LIM_ON] = 1;
    [root readState];
    [root refreshDependents];
    c = centreOf(limOn);
    [win sendEvent:zbgui::mouse(win, NSLeftMouseDown, c.x, c.y)];
    EXPECT_EQ(fake->val[ZBP_LIM_ON], 0.0f);
    EXPECT_TRUE(knobFor(ZBP_LIM_DRIVE)->dimmed);
    EXPECT_FALSE(knobFor(ZBP_SAT_DRIVE)->dimmed);

    // A held button released outside does nothing; inside it acts once.
    __block int acted = 0;
    ZBButton* b = [[ZBButton alloc] initWithFrame:NSMakeRect(10, 500, 60, 30)];
    b->action = Block_copy(^{
      ++acted;
    });
    [root addSubview:b];
    [b release];
    [win sendEvent:zbgui::mouse(win, NSLeftMouseDown, 30, 515)];
    EXPECT_TRUE(b->down);
    [win sendEvent:zbgui::mouse(win, NSLeftMouseUp, 200, 515)];
    EXPECT_EQ(acted, 0);
    [win sendEvent:zbgui::mouse(win, NSLeftMouseDown, 30, 515)];
    [win sendEvent:zbgui::mouse(win, NSLeftMouseUp, 40, 520)];
    EXPECT_EQ(acted, 1);
}

TEST_F(Editor, TickRedrawsOnlyWhatChangedAndKeepsTheSnapshotRules) {
    open();
    [root display];
    ZBKnob* k = knobFor(ZBP_LIM_DRIVE);
    const float span = root->info[ZBP_LIM_DRIVE].max - root->info[ZBP_LIM_DRIVE].min;
    [k display];
    [root tick:nil];
    [root display];
    // Below 0.0001 of the range: no redraw; beyond: a redraw.
    fake->val[ZBP_LIM_DRIVE] += 0.00005f * span;
    [root tick:nil];
    EXPECT_FALSE([k needsDisplay]);
    fake->val[ZBP_LIM_DRIVE] += 0.0005f * span;
    [root tick:nil];
    EXPECT_TRUE([k needsDisplay]);
    [root display];

    // A stage switched off by the host dims at the next tick.
    fake->val[ZBP_RIDER_ON] = 0;
    [root tick:nil];
    EXPECT_TRUE(knobFor(ZBP_RIDER_TARGET)->dimmed);

    // Meters move beyond 0.05 only.
    ZBMeter* eq = [[root->meters objectAtIndex:2] objectAtIndex:0];
    const float before = eq->value;
    fake->val[ZBP_METER_EQ] = before + 0.04f;
    [root tick:nil];
    EXPECT_EQ(eq->value, before);
    fake->val[ZBP_METER_EQ] = before + 0.2f;
    [root tick:nil];
    EXPECT_NEAR(eq->value, before + 0.2f, 1e-6);

    // Snapshots of another size or version are ignored.
    struct Snap {
        UInt32 size;
        uint32_t version;
        bool taken;
    } snaps[] = {{1600, 4, false}, {1608, 3, false}, {1608, 4, true}};
    float level = -30;
    for (const Snap& s : snaps) {
        level += 5;
        fake->viz.riderDb = level;
        fake->vizSize = s.size;
        fake->viz.version = s.version;
        [root readState];
        EXPECT_EQ(root->viz.riderDb == level, s.taken) << s.size << " " << s.version;
    }
}

TEST_F(Editor, PeakHoldsFallAfterOneAndAHalfSeconds) {
    open();
    double t = 2000;
    setClock(t);
    fake->viz.inPk[0] = -6;
    [root tick:nil];
    EXPECT_FLOAT_EQ(root->stereo->hold[0], -6);
    fake->viz.inPk[0] = -40;
    // Held for 1.5 s.
    for (int i = 0; i < 45; ++i) {
        t += 1.0 / 30;
        setClock(t);
        [root tick:nil];
    }
    EXPECT_FLOAT_EQ(root->stereo->hold[0], -6);
    // Then 20 dB/s.
    for (int i = 0; i < 15; ++i) {
        t += 1.0 / 30;
        setClock(t);
        [root tick:nil];
    }
    EXPECT_NEAR(root->stereo->hold[0], -6 - 20 * (t - 2000 - 1.5), 0.8);
    // A late update falls at most 4 dB, and never below the level.
    const float h0 = root->stereo->hold[0];
    t += 2.0;
    setClock(t);
    [root tick:nil];
    EXPECT_NEAR(root->stereo->hold[0], h0 - 4, 1e-4);
    for (int i = 0; i < 20; ++i) {
        t += 1.0;
        setClock(t);
        [root tick:nil];
    }
    EXPECT_FLOAT_EQ(root->stereo->hold[0], -40);
}

TEST_F(Editor, SavesAfterEditsPresetsAndHostAutomation) {
    open();
    double t = 3000;
    setClock(t);
    [root tick:nil];
    // An edit saves on the first tick more than 0.8 s after it.
    [root setParam:ZBP_LIM_DRIVE value:root->val[ZBP_LIM_DRIVE] + 1];
    fake->writes.clear();
    double savedAt = 0;
    for (int i = 0; i < 40 && !savedAt; ++i) {
        t += 1.0 / 30;
        setClock(t);
        [root tick:nil];
        if (count('S')) savedAt = t;
    }
    EXPECT_GT(savedAt - 3000, 0.8);
    EXPECT_LT(savedAt - 3000, 0.8 + 1.5 / 30);
    ASSERT_FALSE(fake->writes.empty());
    EXPECT_EQ(fake->writes.back().id, 1);
    // A forced save (a preset) goes at the next tick once the edit is old enough.
    root->dirtySave = YES;
    fake->writes.clear();
    t += 1.0 / 30;
    setClock(t);
    [root tick:nil];
    EXPECT_EQ(count('S'), 1u);

    // The host automates a parameter for 3 s: at most 5 saves, the last values saved within 0.8 s
    // and a tick after the changes stop.
    fake->writes.clear();
    const double start = t;
    while (t < start + 3) {
        t += 1.0 / 30;
        setClock(t);
        fake->val[ZBP_OUTPUT] = float(std::sin(t * 7) * 6);
        [root tick:nil];
    }
    EXPECT_LE(count('S'), 5u);
    EXPECT_GE(count('S'), 2u);
    const double stop = t;
    fake->writes.clear();
    double last = 0;
    for (int i = 0; i < 60; ++i) {
        t += 1.0 / 30;
        setClock(t);
        [root tick:nil];
        if (count('S') && !last) last = t;
    }
    ASSERT_GT(last, 0);
    EXPECT_LE(last - stop, 0.8 + 1.01 / 30);
    EXPECT_EQ(root->savedVals[ZBP_OUTPUT], fake->val[ZBP_OUTPUT]);
    EXPECT_EQ(count('S'), 1u);
}

TEST_F(Editor, TimerRunsOnlyInAWindowAndNothingLivesAfterwards) {
    CFStandInSetTestClock(-1);
    GSDebugAllocationActive(YES);
    const long cfBefore = CFStandInLiveObjectCount();
    @autoreleasepool {
        open(false);
        const long reads0 = fake->paramReads;
        zbgui::runFor(0.2);
        EXPECT_EQ(fake->paramReads, reads0) << "no tick outside a window";
        win = zbgui::windowWith(root);
        [win orderFront:nil];
        // Three ticks; a loaded machine (sanitizers, parallel tests) may need longer than 0.1 s.
        for (int i = 0; i < 30 && fake->paramReads - reads0 < 48 * 3; ++i)
            zbgui::runFor(0.1);
        const long reads1 = fake->paramReads;
        EXPECT_GE(reads1 - reads0, 48 * 3) << "ticks in a window";
        [root removeFromSuperview];
        zbgui::runFor(0.2);
        EXPECT_EQ(fake->paramReads, reads1) << "no tick after removeFromSuperview";
        [[win contentView] addSubview:root];
        zbgui::runFor(0.2);
        const long reads2 = fake->paramReads;
        EXPECT_GT(reads2, reads1);
        [win close];
        zbgui::runFor(0.2);
        EXPECT_EQ(fake->paramReads, reads2) << "closing stops the timer";
        [win release];
        win = nil;
        [root release];
        root = nil;
    }
    zbgui::runFor(0.05);
    const char* names[] = {"Root", "Knob",   "Pill",      "Meter",   "StereoMeter", "Readout",
                           "Card", "Button", "PresetBox", "Display", "DispHeader",  "WeakBox"};
    for (const char* n : names) {
        Class c = NSClassFromString([NSString stringWithFormat:@"VMZBR1%s", n]);
        ASSERT_TRUE(c != nil) << n;
        EXPECT_EQ(GSDebugAllocationCount(c), 0) << n;
    }
    // The display's layers go with it.
    EXPECT_EQ(GSDebugAllocationCount([CALayer class]), 0);
    EXPECT_EQ(GSDebugAllocationCount([CAShapeLayer class]), 0);
    EXPECT_EQ(GSDebugAllocationCount([CAGradientLayer class]), 0);
    EXPECT_EQ(CFStandInLiveObjectCount(), cfBefore);
}

TEST_F(Editor, LanguageChangeFromAThreadRebuildsOpenEditorsOnly) {
    open();
    ZBRoot* second = [[ZBRoot alloc] initWithAU:unit];
    NSWindow* secondWin = zbgui::windowWith(second);
    [secondWin orderFront:nil];
    [second stopTimer];
    ZBRoot* gone = [[ZBRoot alloc] initWithAU:unit];
    const double t = 4000;
    setClock(t);
    fake->viz.inPk[0] = -3;
    fake->viz.outPk[1] = -9;
    fake->val[ZBP_LIM_DRIVE] = 4;
    [root tick:nil];
    [second tick:nil];
    ZBKnob* oldKnob = [[root->knobs objectAtIndex:0] retain];
    ZBKnob* secondKnob = [[second->knobs objectAtIndex:0] retain];
    ZBCard* goneCard = [[gone->cards objectAtIndex:0] retain];
    const NSUInteger goneCardViews = [[goneCard subviews] count];
    std::thread([] {
        [[NSNotificationCenter defaultCenter] postNotificationName:kZBLangChanged object:nil];
    }).join();
    // Nothing is rebuilt on the posting thread: the main queue does it.
    EXPECT_EQ([root->knobs objectAtIndex:0], oldKnob);
    EXPECT_EQ([second->knobs objectAtIndex:0], secondKnob);
    [gone release]; // released before the main queue runs the rebuild
    fake->viz.inPk[0] = -60;
    fake->viz.outPk[1] = -60;
    zbgui::runFor(0.2);
    ZBRoot* editors[] = {root, second};
    for (ZBRoot* r : editors) {
        EXPECT_EQ([[r subviews] count], 17u);
        EXPECT_EQ([r->knobs count], 31u);
        EXPECT_EQ(r->val[ZBP_LIM_DRIVE], 4.0f);
        // The holds come along: a fresh peak-bar view would have started from the new levels.
        EXPECT_NEAR(r->stereo->hold[0], -3, 0.05);
        EXPECT_NEAR(r->stereo->hold[2], -9, 0.05);
    }
    EXPECT_NE([root->knobs objectAtIndex:0], oldKnob);
    EXPECT_NE([second->knobs objectAtIndex:0], secondKnob);
    EXPECT_TRUE(oldKnob->root == nil);
    EXPECT_TRUE(secondKnob->root == nil);
    // The released editor's views are as it left them.
    EXPECT_EQ([[goneCard subviews] count], goneCardViews);
    EXPECT_TRUE(goneCard->root == nil);
    [goneCard release];
    [oldKnob release];
    [secondKnob release];
    [secondWin close];
    [secondWin release];
    [second release];
}

TEST_F(Editor, CurrentPresetNameFromTheLastPresetPreference) {
    struct {
        CFPropertyListRef stored;
        const char* expect;
    } cases[] = {
        {CFSTR("Club %s %@ night"), "Club %s %@ night"},
        {nullptr, "Quorvane Basic"},
        {nullptr, "Quorvane Basic"},
    };
    int seven = 7;
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberIntType, &seven);
    cases[2].stored = number;
    for (auto& c : cases) {
        CFPreferencesSetAppValue(CFSTR("lastPreset"), c.stored, CFSTR("com.vmkq.zbvelmora"));
        CFPreferencesAppSynchronize(CFSTR("com.vmkq.zbvelmora"));
        ZBRoot* r = [[ZBRoot alloc] initWithAU:unit];
        EXPECT_STREQ([r->currentName UTF8String], c.expect);
        EXPECT_STREQ([r->presetBox->name UTF8String], c.expect);
        [r release];
    }
    CFRelease(number);
    CFPreferencesSetAppValue(CFSTR("lastPreset"), nullptr, CFSTR("com.vmkq.zbvelmora"));
    CFPreferencesAppSynchronize(CFSTR("com.vmkq.zbvelmora"));
}

// The meters' sources and the readout's blocks outlive the root in whoever still holds them: then
// they answer the resting values instead of reading a freed view.
TEST_F(Editor, SourcesAndReadoutBlocksAfterTheRootIsGone) {
    open(false);
    fake->viz.riderDb = 3;
    fake->viz.bassHarmDb = -20;
    fake->viz.trGainDb = 4;
    [root readState];
    NSArray* pairs = [root->meters copy];
    ZBReadout* ro = [[root->readouts objectAtIndex:0] retain];
    ZBSourceBox* rider = [[pairs objectAtIndex:0] objectAtIndex:1];
    ZBSourceBox* harm = [[pairs objectAtIndex:1] objectAtIndex:1];
    EXPECT_EQ(rider->block(), 3.0f);
    EXPECT_EQ(harm->block(), -20.0f);
    EXPECT_STREQ([ro->text() UTF8String], "+4.0 dB");
    [root release];
    root = nil;
    for (NSUInteger i = 0; i < [pairs count]; ++i) {
        ZBSourceBox* s = [[pairs objectAtIndex:i] objectAtIndex:1];
        EXPECT_EQ(s->block(), i == 1 ? -120.0f : 0.0f) << i;
    }
    EXPECT_STREQ([ro->text() UTF8String], "");
    EXPECT_TRUE([[ro->color() colorUsingColorSpaceName:NSCalibratedRGBColorSpace]
        isEqual:[ZBRgb(0xF2F3F5, 1) colorUsingColorSpaceName:NSCalibratedRGBColorSpace]]);
    [ro release];
    [pairs release];
}

TEST_F(Editor, ScreenshotShowsBackgroundWordmarkAndBypass) {
    open();
    NSBitmapImageRep* off = zbgui::snapshot(root);
    const std::string dir = std::string(ZB_SCREENS);
    zbtest::mkdirs(dir);
    zbgui::writePng(off, dir + "/fake-unit.png");
    EXPECT_EQ(zbgui::pixel(off, 5, 5), 0x0E0F12u);
    // Some pixel of the "ZB" is lime.
    int lime = 0;
    for (int y = 17; y < 45; ++y)
        for (int x = 18; x < 50; ++x)
            lime += zbgui::channelDist(zbgui::pixel(off, x, y), 0xC8F542) < 40;
    EXPECT_GT(lime, 20);
    // The bypass pill is grey when off and orange when on.
    EXPECT_LT(zbgui::channelDist(zbgui::pixel(off, 1258, 22), 0x222329), 12);
    [root toggleBypass];
    EXPECT_EQ(root->bypass, 1u);
    NSBitmapImageRep* on = zbgui::snapshot(root);
    zbgui::writePng(on, dir + "/fake-unit-bypass.png");
    EXPECT_LT(zbgui::channelDist(zbgui::pixel(on, 1258, 22), 0xFF8A33), 12);
}

} // namespace

int main(int argc, char** argv) {
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    gHome = zbtest::makeTempDir("mac-editor");
    setenv("HOME", gHome.c_str(), 1);
    setenv("ZBVM_LANG", "en", 1);
    zbgui::startApp();
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    zbtest::removeTree(gHome);
    [pool release];
    return rc;
}
