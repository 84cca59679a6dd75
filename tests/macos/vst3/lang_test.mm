// The language across the bundles of one process, as in a host with both plug-in formats loaded:
// the Audio Unit's component through the registry, the VST3 bundle with dlopen, each with its own
// copy of the editor and of the language cache. A choice made in an editor of one reaches the
// editors of the other, those open and those opened later; ZBVM_LANG still wins where it is set.
#include "vst3_module.h"

#import <AppKit/AppKit.h>
#import <AudioUnit/AUCocoaUIView.h>
#include <objc/runtime.h>

#include <cstring>

#include "zb_text.h"

using namespace zbtest;

namespace {

std::string gComponents;
const int gHome = [] {
    isolateHome("macvst3-lang");
    gComponents = std::string(getenv("HOME")) + "/Library/Audio/Plug-Ins/Components";
    mkdirs(gComponents);
    run(std::string("cp -R '") + ZB_COMPONENT_DIR + "' '" + gComponents + "/'");
    unsetenv("ZBVM_LANG");
    return 0;
}();

void uncaught(NSException* e) {
    std::fprintf(stderr, "uncaught exception: %s: %s\n", [[e name] UTF8String], [[e reason] UTF8String]);
    std::_Exit(3);
}

// An instance variable of an editor object, whichever bundle's class it is.
id ivarOf(id obj, const char* name) {
    Ivar v = class_getInstanceVariable([obj class], name);
    return v ? object_getIvar(obj, v) : nil;
}

std::string textOf(id s) {
    return s ? [(NSString*)s UTF8String] : "";
}

// The language an editor shows: its language button and the limiter card's title must agree;
// -1 when they name no language or different ones.
int shownLanguage(NSView* root) {
    std::string button;
    for (NSView* v in [root subviews]) {
        const char* cls = class_getName([v class]);
        if (std::strlen(cls) < 6 || std::strcmp(cls + std::strlen(cls) - 6, "Button") != 0) continue;
        const std::string t = textOf(ivarOf(v, "title"));
        for (int l = 0; l < ZB_LANG_COUNT; ++l)
            if (t == kZBLangCode[l]) button = t;
    }
    NSArray* cards = ivarOf(root, "cards");
    if ([cards count] < 7) return -1;
    const std::string limiter = textOf(ivarOf([cards objectAtIndex:6], "title"));
    for (int l = 0; l < ZB_LANG_COUNT; ++l)
        if (button == kZBLangCode[l] && limiter == zbTextIn(ZBT_LIMITER, l)) return l;
    return -1;
}

// What a user does in the language menu of an editor.
void choose(NSView* root, int lang) {
    NSMenuItem* item = [[NSMenuItem alloc] initWithTitle:@"" action:NULL keyEquivalent:@""];
    [item setTag:lang];
    [root performSelector:@selector(chooseLanguage:) withObject:item];
    [item release];
}

// An Audio Unit of the installed component with its Cocoa editor.
struct UnitEditor {
    AudioUnit unit = nullptr;
    id factory = nil;
    NSView* view = nil;
    bool open() {
        AudioComponentDescription d = {0x61756678, 0x5A62526C, 0x564D6B71, 0, 0};
        AudioComponent c = AudioComponentFindNext(nullptr, &d);
        if (!c || AudioComponentInstanceNew(c, &unit) != noErr || AudioUnitInitialize(unit) != noErr)
            return false;
        Class f = NSClassFromString(@"VMZBRilloViewFactory_v1");
        if (!f) return false;
        factory = [[f alloc] init];
        view = [[factory uiViewForAudioUnit:unit withSize:NSMakeSize(800, 600)] retain];
        return view != nil;
    }
    ~UnitEditor() {
        [view removeFromSuperview];
        [view release];
        [factory release];
        if (unit) {
            AudioUnitUninitialize(unit);
            AudioComponentInstanceDispose(unit);
        }
    }
};

} // namespace

TEST(MacBundlesLanguage, AChoiceInOneBundlesEditorRebuildsTheOthersInIt) {
    NSSetUncaughtExceptionHandler(&uncaught);
    [NSApplication sharedApplication];
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    int english = ZB_LANG_EN;
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberIntType, &english);
    CFPreferencesSetAppValue(CFSTR("language"), n, CFSTR("com.vmkq.zbvelmora"));
    CFPreferencesAppSynchronize(CFSTR("com.vmkq.zbvelmora"));
    CFRelease(n);

    NSWindow* w = [[NSWindow alloc] initWithContentRect:NSMakeRect(0, 0, 1400, 1800)
                                              styleMask:NSBorderlessWindowMask
                                                backing:NSBackingStoreBuffered
                                                  defer:NO];
    [w setReleasedWhenClosed:NO];
    [w orderFront:nil];
    {
        // Two editors of the component, and the VST3 bundle loaded with no editor open yet.
        UnitEditor au1, au2;
        ASSERT_TRUE(au1.open());
        ASSERT_TRUE(au2.open());
        [[w contentView] addSubview:au1.view];
        [[w contentView] addSubview:au2.view];
        Plugin p;
        ASSERT_EQ(p.initResult, kResultOk);
        void* auImage = dlopen((gComponents + "/ZBVELMORA.component/Contents/MacOS/ZBVELMORA").c_str(),
                               RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(auImage, nullptr);
        auto auLang = reinterpret_cast<int (*)()>(dlsym(auImage, "_Z6zbLangv"));
        auto vstLang = sharedModule().sym<int (*)()>("_Z6zbLangv");
        ASSERT_TRUE(auLang && vstLang);
        ASSERT_NE((void*)auLang, (void*)vstLang); // two caches
        EXPECT_EQ(auLang(), ZB_LANG_EN);
        EXPECT_EQ(vstLang(), ZB_LANG_EN); // decided, so cached
        EXPECT_EQ(shownLanguage(au1.view), ZB_LANG_EN);

        // German in the component's editor: the VST3 bundle decides again, its first editor opens
        // in German.
        choose(au1.view, ZB_LANG_DE);
        EXPECT_EQ(auLang(), ZB_LANG_DE);
        EXPECT_EQ(vstLang(), ZB_LANG_DE);
        IPlugView* pv = p.ctrl->createView("editor");
        ASSERT_NE(pv, nullptr);
        NSView* host = [[NSView alloc] initWithFrame:NSMakeRect(0, 1200, 1318, 556)];
        [[w contentView] addSubview:host];
        ASSERT_EQ(pv->attached(host, "NSView"), kResultOk);
        NSView* vst = [[host subviews] objectAtIndex:0];
        EXPECT_STREQ(class_getName([vst class]), "VMZBV3Root");
        EXPECT_EQ(shownLanguage(vst), ZB_LANG_DE);
        pump(30,
             [&] { return shownLanguage(au1.view) == ZB_LANG_DE && shownLanguage(au2.view) == ZB_LANG_DE; });
        EXPECT_EQ(shownLanguage(au1.view), ZB_LANG_DE);
        EXPECT_EQ(shownLanguage(au2.view), ZB_LANG_DE);

        // Spanish in the VST3 editor: both of the component's open editors rebuild in Spanish.
        choose(vst, ZB_LANG_ES);
        pump(30, [&] {
            return shownLanguage(au1.view) == ZB_LANG_ES && shownLanguage(au2.view) == ZB_LANG_ES &&
                   shownLanguage(vst) == ZB_LANG_ES;
        });
        EXPECT_EQ(shownLanguage(au1.view), ZB_LANG_ES);
        EXPECT_EQ(shownLanguage(au2.view), ZB_LANG_ES);
        EXPECT_EQ(shownLanguage(vst), ZB_LANG_ES);
        EXPECT_EQ(auLang(), ZB_LANG_ES);

        // The override set: the editor chosen in shows the choice, the other bundle's the override.
        setenv("ZBVM_LANG", "zh", 1);
        choose(au1.view, ZB_LANG_EN);
        pump(30, [&] { return shownLanguage(au1.view) == ZB_LANG_EN && shownLanguage(vst) == ZB_LANG_ZH; });
        EXPECT_EQ(shownLanguage(au1.view), ZB_LANG_EN);
        EXPECT_EQ(shownLanguage(vst), ZB_LANG_ZH);
        EXPECT_EQ(auLang(), ZB_LANG_EN);
        EXPECT_EQ(vstLang(), ZB_LANG_ZH);
        unsetenv("ZBVM_LANG");

        pv->removed();
        pv->release();
        [host removeFromSuperview];
        [host release];
        dlclose(auImage);
    }
    [w close];
    [w release];
    [pool release];
}
