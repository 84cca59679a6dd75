// The editor view of the bundle as a host opens it under Xvfb: the bundle's own copy of the Cocoa
// editor (its own class names), at its fixed size, shown at (0, 0) in the host's NSView and taken
// out again; the language functions it exports are its own and rebuild its open editor.
#include "vst3_module.h"

#import <AppKit/AppKit.h>

using namespace zbtest;

namespace {
const int gHome = (isolateHome("macvst3-editor"), 0);

void uncaught(NSException* e) {
    std::fprintf(stderr, "uncaught exception: %s: %s\n", [[e name] UTF8String], [[e reason] UTF8String]);
    std::_Exit(3);
}

NSView* firstOfClass(NSView* v, const char* name) {
    for (NSView* s in [v subviews]) {
        if (std::strcmp(class_getName([s class]), name) == 0) return s;
        if (NSView* f = firstOfClass(s, name)) return f;
    }
    return nil;
}
} // namespace

TEST(MacVst3Editor, OpensTheBundlesOwnEditorAtItsFixedSize) {
    NSSetUncaughtExceptionHandler(&uncaught);
    [NSApplication sharedApplication];
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    Plugin p;
    ASSERT_EQ(p.initResult, kResultOk);
    // The bundle carries the editor under its own names; the component's names are not loaded here.
    EXPECT_TRUE(NSClassFromString(@"VMZBV3ViewFactory") != nil);
    EXPECT_TRUE(NSClassFromString(@"VMZBRilloViewFactory_v1") == nil);
    IPlugView* v = p.ctrl->createView("editor");
    ASSERT_NE(v, nullptr);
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
    EXPECT_EQ(v->isPlatformTypeSupported("HWND"), kResultFalse);
    EXPECT_EQ(v->isPlatformTypeSupported(nullptr), kResultFalse);

    NSWindow* w = [[NSWindow alloc] initWithContentRect:NSMakeRect(0, 0, 1400, 700)
                                              styleMask:NSBorderlessWindowMask
                                                backing:NSBackingStoreBuffered
                                                  defer:NO];
    [w setReleasedWhenClosed:NO];
    NSView* parent = [w contentView];
    [w orderFront:nil];
    ASSERT_EQ(v->attached(parent, "NSView"), kResultOk);
    ASSERT_EQ([[parent subviews] count], 1u);
    NSView* shown = [[parent subviews] objectAtIndex:0];
    EXPECT_STREQ(class_getName([shown class]), "VMZBV3Root");
    EXPECT_EQ([shown frame].origin.x, 0.0);
    EXPECT_EQ([shown frame].origin.y, 0.0);
    EXPECT_EQ([[shown subviews] count], 17u);

    // An edit made by the editor reaches the host through the poll: a click on a stage's pill.
    NSView* pill = firstOfClass(shown, "VMZBV3Pill");
    ASSERT_TRUE(pill != nil);
    pump(0.2);
    const size_t before = p.handler.edits.size();
    [pill mouseDown:[NSEvent mouseEventWithType:NSLeftMouseDown
                                       location:NSMakePoint(1, 1)
                                  modifierFlags:0
                                      timestamp:0
                                   windowNumber:[w windowNumber]
                                        context:nil
                                    eventNumber:0
                                     clickCount:1
                                       pressure:1]];
    pump(1.0, [&] { return p.handler.edits.size() > before; });
    EXPECT_GT(p.handler.edits.size(), before);

    // The exported language functions are the bundle's: setting the language rebuilds its editor.
    auto langSet = sharedModule().sym<void (*)(int)>("_Z9zbLangSeti");
    auto lang = sharedModule().sym<int (*)()>("_Z6zbLangv");
    ASSERT_TRUE(langSet && lang);
    NSView* oldKnob = [firstOfClass(shown, "VMZBV3Knob") retain];
    langSet(0);
    EXPECT_EQ(lang(), 0);
    pump(0.3, [&] { return firstOfClass(shown, "VMZBV3Knob") != oldKnob; });
    EXPECT_NE(firstOfClass(shown, "VMZBV3Knob"), oldKnob);
    EXPECT_EQ([[shown subviews] count], 17u);
    [oldKnob release];

    ASSERT_EQ(v->removed(), kResultOk);
    EXPECT_EQ([[parent subviews] count], 0u);
    v->attached(parent, "NSView");
    EXPECT_EQ([[parent subviews] count], 1u);
    v->release(); // the destructor takes the view out of the host's
    EXPECT_EQ([[parent subviews] count], 0u);
    [w close];
    [w release];
    [pool release];
}
