// The real component as a host meets it, under Xvfb: found in the Components folder, its Cocoa view
// property (this bundle's URL and the factory's class name), the factory by name, the fixed-size
// editor in a window (no audio: its meters rest), and screenshots of the editor host rendering music in
// four languages and with a stage off, checked by their pixels.
#import <AppKit/AppKit.h>
#import <AudioUnit/AUCocoaUIView.h>

#include <AudioToolbox/AudioToolbox.h>
#include <AudioUnit/AudioUnit.h>
#include <CoreFoundation/CoreFoundation.h>

#include "editor_support.h"
#include "mac_test_support.h"
#include "zbc.h"

namespace {

std::string gHome;

NSBitmapImageRep* load(const std::string& path) {
    NSData* d = [NSData dataWithContentsOfFile:[NSString stringWithUTF8String:path.c_str()]];
    return d ? [NSBitmapImageRep imageRepWithData:d] : nil;
}

// The display while audio runs: its dark panel, the white title, the bright EQ curve and the
// spectrum's blue-grey fill across the plot, and the data dot lit or dark.
void expectDisplay(NSBitmapImageRep* rep, const std::string& what) {
    EXPECT_LT(zbgui::channelDist(zbgui::pixel(rep, 30, 150), 0x090A0C), 6) << what;
    int title = 0, curve = 0, fill = 0;
    for (int y = 70; y < 84; ++y)
        for (int x = 30; x < 116; ++x)
            title += zbgui::channelDist(zbgui::pixel(rep, x, y), 0xF2F3F5) < 60;
    for (int y = 90; y < 272; ++y)
        for (int x = 54; x < 1288; ++x) {
            const unsigned p = zbgui::pixel(rep, x, y);
            curve += zbgui::channelDist(p, 0xF2F3F5) < 60;
            const int r = (p >> 16) & 255, b = p & 255;
            fill += b > r + 6 && b > 0x20 && b < 0x60;
        }
    EXPECT_GT(title, 15) << what;
    EXPECT_GT(curve, 800) << what;
    EXPECT_GT(fill, 20000) << what;
    const unsigned dot = zbgui::pixel(rep, 1293, 77);
    EXPECT_TRUE(zbgui::channelDist(dot, 0x4ADE80) < 40 || zbgui::channelDist(dot, 0x55585F) < 40)
        << what << std::hex << " " << dot;
}

// The pixels every screenshot shares: background, the lime "ZB", and the bypass pill.
void expectLook(NSBitmapImageRep* rep, bool bypassOn, const std::string& what) {
    ASSERT_TRUE(rep != nil) << what;
    EXPECT_EQ([rep pixelsWide], 1318) << what;
    EXPECT_EQ([rep pixelsHigh], 556) << what;
    EXPECT_EQ(zbgui::pixel(rep, 5, 5), 0x0E0F12u) << what;
    EXPECT_EQ(zbgui::pixel(rep, 700, 300), 0x0E0F12u) << what;
    int lime = 0;
    for (int y = 17; y < 45; ++y)
        for (int x = 18; x < 50; ++x)
            lime += zbgui::channelDist(zbgui::pixel(rep, x, y), 0xC8F542) < 40;
    EXPECT_GT(lime, 20) << what;
    EXPECT_LT(zbgui::channelDist(zbgui::pixel(rep, 1258, 22), bypassOn ? 0xFF8A33 : 0x222329), 12) << what;
}

TEST(Host, CocoaViewOfTheRealComponentInAWindow) {
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    AudioComponentDescription d = {0x61756678, 0x5A62526C, 0x564D6B71, 0, 0};
    AudioComponent comp = AudioComponentFindNext(nullptr, &d);
    ASSERT_TRUE(comp != nullptr);
    AudioUnit unit = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(comp, &unit), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);

    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof info;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size),
              noErr);
    char path[1024] = {0}, cls[128] = {0};
    CFStringRef ps = CFURLCopyFileSystemPath(info.mCocoaAUViewBundleLocation, kCFURLPOSIXPathStyle);
    CFStringGetCString(ps, path, sizeof path, kCFStringEncodingUTF8);
    CFStringGetCString(info.mCocoaAUViewClass[0], cls, sizeof cls, kCFStringEncodingUTF8);
    CFRelease(ps);
    CFRelease(info.mCocoaAUViewBundleLocation);
    CFRelease(info.mCocoaAUViewClass[0]);
    EXPECT_EQ(std::string(path), gHome + "/Library/Audio/Plug-Ins/Components/ZBVELMORA.component");
    EXPECT_STREQ(cls, "VMZBRilloViewFactory_v1");

    Class fc = NSClassFromString([NSString stringWithUTF8String:cls]);
    ASSERT_TRUE(fc != nil);
    id<AUCocoaUIBase> factory = [[fc alloc] init];
    NSView* view = [factory uiViewForAudioUnit:unit withSize:NSMakeSize(640, 480)];
    ASSERT_TRUE(view != nil);
    EXPECT_EQ(NSWidth([view frame]), 1318);
    EXPECT_EQ(NSHeight([view frame]), 556);
    NSWindow* w = zbgui::windowWith(view);
    [w orderFront:nil];
    zbgui::runFor(0.2);
    const std::string dir = ZB_SCREENS;
    NSBitmapImageRep* off = zbgui::snapshot(view);
    zbgui::writePng(off, dir + "/host-en.png");
    expectLook(off, false, "in process");
    // The bypass pill, clicked through the window, shows the unit's bypass.
    [w sendEvent:zbgui::mouse(w, NSLeftMouseDown, 1258, 31)];
    UInt32 bypass = 0;
    size = 4;
    AudioUnitGetProperty(unit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &bypass, &size);
    EXPECT_EQ(bypass, 1u);
    NSBitmapImageRep* on = zbgui::snapshot(view);
    zbgui::writePng(on, dir + "/host-bypass.png");
    expectLook(on, true, "bypass on");
    [w close];
    [w release];
    [(id)factory release];
    AudioUnitUninitialize(unit);
    AudioComponentInstanceDispose(unit);
    [pool release];
}

struct ShotCase {
    const char* lang;
    int off; // a stage switched off first, or -1
    const char* file;
};

TEST(Host, ScreenshotsInFourLanguagesAndWithAStageOff) {
    const ShotCase cases[] = {
        {"en", -1, "editor-en.png"},
        {"de", -1, "editor-de.png"},
        {"es", -1, "editor-es.png"},
        {"zh", -1, "editor-zh.png"},
        {"en", ZBP_TRANS_ON, "editor-transient-off.png"},
    };
    const std::string dir = ZB_SCREENS;
    for (const ShotCase& c : cases) {
        const std::string file = dir + "/" + c.file;
        std::remove(file.c_str());
        std::string cmd = std::string("'") + ZB_EDITOR_HOST + "' --lang " + c.lang + " --shot '" + file + "'";
        if (c.off >= 0) cmd += " --off " + std::to_string(c.off);
        // GNUstep draws no glyph from a fallback font: Chinese needs a font that has both alphabets.
        if (std::string(c.lang) == "zh") cmd += " -NSFont WenQuanYiMicroHei -NSBoldFont WenQuanYiMicroHei";
        std::string out;
        EXPECT_EQ(zbtest::run(cmd + " 2>/dev/null", &out), 0) << cmd;
        expectLook(load(file), false, c.file);
        expectDisplay(load(file), c.file);
    }
    // With the Transient stage off, its card loses the lime accent bar along its top edge.
    NSBitmapImageRep* on = load(dir + "/editor-en.png");
    NSBitmapImageRep* offRep = load(dir + "/editor-transient-off.png");
    ASSERT_TRUE(on && offRep);
    EXPECT_LT(zbgui::channelDist(zbgui::pixel(on, 641, 309), 0xC8F542), 50);
    EXPECT_GT(zbgui::channelDist(zbgui::pixel(offRep, 641, 309), 0xC8F542), 120);
    EXPECT_LT(zbgui::channelDist(zbgui::pixel(offRep, 799, 309), 0xC8F542), 50);
}

} // namespace

int main(int argc, char** argv) {
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    gHome = zbtest::makeTempDir("mac-editor-host");
    const std::string comps = gHome + "/Library/Audio/Plug-Ins/Components";
    zbtest::mkdirs(comps);
    zbtest::run(std::string("cp -r '") + ZB_COMPONENT_DIR + "' '" + comps + "/'");
    zbtest::mkdirs(ZB_SCREENS);
    setenv("HOME", gHome.c_str(), 1);
    setenv("ZBVM_LANG", "en", 1);
    zbgui::startApp();
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    zbtest::removeTree(gHome);
    [pool release];
    return rc;
}
