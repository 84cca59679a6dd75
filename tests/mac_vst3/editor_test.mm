// The editor view with a view factory of the test standing in for the Cocoa editor: the view it
// hands out is shown at (0, 0) in the host's NSView, at its fixed size.
#include "vst3_module.h"

#import <AppKit/AppKit.h>

using namespace zbtest;

namespace {
const int gHome = (isolateHome("macvst3-editor"), 0);
AudioUnit gAskedFor = nullptr;
int gViews = 0;
} // namespace

@interface VMZBV3ViewFactory : NSObject
- (NSView*)uiViewForAudioUnit:(AudioUnit)unit withSize:(NSSize)size;
@end

@implementation VMZBV3ViewFactory
- (NSView*)uiViewForAudioUnit:(AudioUnit)unit withSize:(NSSize)size {
    (void)size;
    gAskedFor = unit;
    ++gViews;
    return [[[NSView alloc] initWithFrame:NSMakeRect(40, 30, 1318.6, 556.2)] autorelease];
}
@end

TEST(MacVst3Editor, ShowsTheUnitsViewAtItsFixedSize) {
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    Plugin p;
    IPlugView* v = p.ctrl->createView("editor");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(gAskedFor, p.unit());
    EXPECT_EQ(gViews, 1);
    ViewRect r;
    ASSERT_EQ(v->getSize(&r), kResultOk);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.getWidth(), 1318);
    EXPECT_EQ(r.getHeight(), 556);
    ViewRect proposed(0, 0, 800, 600);
    EXPECT_EQ(v->checkSizeConstraint(&proposed), kResultOk);
    EXPECT_EQ(proposed.getWidth(), 1318);
    EXPECT_EQ(proposed.getHeight(), 556);
    EXPECT_EQ(v->canResize(), kResultFalse);
    EXPECT_EQ(v->isPlatformTypeSupported("NSView"), kResultTrue);
    EXPECT_EQ(v->isPlatformTypeSupported("X11EmbedWindowID"), kResultFalse);

    NSView* parent = [[NSView alloc] initWithFrame:NSMakeRect(0, 0, 1400, 700)];
    ASSERT_EQ(v->attached(parent, "NSView"), kResultOk);
    ASSERT_EQ([[parent subviews] count], 1u);
    NSView* shown = [[parent subviews] objectAtIndex:0];
    EXPECT_EQ([shown frame].origin.x, 0.0);
    EXPECT_EQ([shown frame].origin.y, 0.0);
    // Opening the editor does not stop the poll.
    AudioUnitParameter ap{p.unit(), 12, kAudioUnitScope_Global, 0};
    AUParameterSet(nullptr, nullptr, &ap, 0.5f, 0);
    pump(0.5, [&] { return countEdits(p.handler, 'e', 12) > 0; });
    EXPECT_EQ(countEdits(p.handler, 'p', 12), 1u);
    ASSERT_EQ(v->removed(), kResultOk);
    EXPECT_EQ([[parent subviews] count], 0u);
    v->attached(parent, "NSView");
    EXPECT_EQ([[parent subviews] count], 1u);
    v->release(); // the destructor takes the view out of the host's
    EXPECT_EQ([[parent subviews] count], 0u);
    [parent release];
    [pool release];
}
