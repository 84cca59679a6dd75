// The live application's window on simulated devices running in real time, driven from the test's
// timeline: the bar's pop-ups and status after launches with and without saved settings, START and STOP,
// devices unplugged, plugged and coming back under new ids, rate changes, the overrides, the language
// change and quitting and relaunching. Then the real binary: its snapshot and its quit.
#import "ZLApp.h"

#import "ZBEditorClasses.h"

#include <AudioToolbox/AudioToolbox.h>
#include <CoreAudio/hal_sim_control.h>

#include <mach/mach_time.h>
#include <objc/runtime.h>
#include <signal.h>

#include <cmath>
#include <functional>
#include <map>
#include <spawn.h>
#include <sys/wait.h>

#include "ZLEngine.h"
#include "editor_support.h"
#include "mac_test_support.h"
#include "zb_text.h"

namespace {

constexpr uint32_t kBuiltIn = 0x626C746E, kUsb = 0x75736220, kAirPlay = 0x61697270;

std::string gHome;

int gTerminations = 0;

void countTermination(id self, SEL cmd, id sender) {
    (void)self;
    (void)cmd;
    (void)sender;
    ++gTerminations;
}

void pump(double seconds) {
    zbgui::runFor(seconds);
}

// Runs the main loop until cond holds or the time is up (generous: a loaded machine may be slow).
bool waitFor(const std::function<bool()>& cond, double seconds = 20.0) {
    const double until = zbhal::nowSeconds() + seconds;
    while (!cond()) {
        if (zbhal::nowSeconds() > until) return false;
        pump(0.02);
    }
    return true;
}

std::string rowDe(int row) {
    return zbTextIn(row, zbLang());
}

std::string str(NSString* s) {
    return s ? [s UTF8String] : "";
}

std::vector<std::string> items(NSPopUpButton* p) {
    std::vector<std::string> v;
    for (NSString* t in [p itemTitles])
        v.push_back(str(t));
    return v;
}

std::string selected(NSPopUpButton* p) {
    return str([p titleOfSelectedItem]);
}

zbhal::DeviceSetup device(const char* name, const char* uid, uint32_t transport, double rate,
                          std::vector<int> ins, std::vector<int> outs, double driftPpm = 0) {
    zbhal::DeviceSetup d;
    d.name = name;
    d.uid = uid;
    d.transport = transport;
    d.rate = rate;
    d.drift = driftPpm * 1e-6;
    d.bufferFrames = 256;
    for (int c : ins)
        d.inputs.push_back(zbhal::StreamSetup{c, 0, 0});
    for (int c : outs)
        d.outputs.push_back(zbhal::StreamSetup{c, 0, 0});
    if (!ins.empty()) {
        zbhal::InputFeed f;
        f.kind = zbhal::InputFeed::Music;
        f.seed = 7;
        d.feeds.push_back(f);
    }
    return d;
}

zbhal::DeviceSetup mic() {
    return device("Eingebautes Mikrofon", "mic-uid", kBuiltIn, 44100, {1}, {});
}
zbhal::DeviceSetup usb() {
    return device("Studio Interface", "usb-uid", kUsb, 48000, {4, 4}, {8}, -120);
}
zbhal::DeviceSetup mixer() {
    return device("Mixer", "mixer-uid", kUsb, 48000, {5}, {});
}
zbhal::DeviceSetup speakers() {
    return device("Lautsprecher", "spk-uid", kBuiltIn, 44100, {}, {2}, 200);
}
zbhal::DeviceSetup airplay() {
    zbhal::DeviceSetup d = device("Wohnzimmer", "air-uid", kAirPlay, 44100, {}, {2});
    d.outSources = {{11, "Kitchen", true}, {12, "Living Room", true}};
    return d;
}
zbhal::DeviceSetup twin(const char* uid) {
    return device("Twin", uid, kUsb, 48000, {}, {2});
}

NSUserDefaults* defaults() {
    return [NSUserDefaults standardUserDefaults];
}

unsigned colourOf(NSTextField* f) {
    NSColor* c = [[f textColor] colorUsingColorSpaceName:NSCalibratedRGBColorSpace];
    return (unsigned(std::lround([c redComponent] * 255)) << 16) |
           (unsigned(std::lround([c greenComponent] * 255)) << 8) |
           unsigned(std::lround([c blueComponent] * 255));
}

bool has(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

class LiveApp : public ::testing::Test {
  protected:
    ZLApp* app = nil;
    std::map<std::string, AudioObjectID> ids;

    void SetUp() override {
        engineStop();
        zbhal::reset(false);
        [defaults() removePersistentDomainForName:[[NSProcessInfo processInfo] processName]];
        [defaults() synchronize];
        unsetenv("ZBVM_IN");
        unsetenv("ZBVM_OUT");
        for (const auto& d : {mic(), usb(), mixer(), speakers(), airplay(), twin("twin-a"), twin("twin-b")})
            plug(d);
    }
    void TearDown() override {
        quit();
        unsetenv("ZBVM_IN");
        unsetenv("ZBVM_OUT");
    }
    AudioObjectID plug(const zbhal::DeviceSetup& d) {
        const AudioObjectID id = zbhal::addDevice(d);
        ids[d.uid] = id;
        return id;
    }
    void unplug(const std::string& uid) {
        zbhal::removeDevice(ids[uid]);
        ids.erase(uid);
    }
    void launch() {
        app = [ZLApp new];
        [app applicationDidFinishLaunching:nil];
        pump(0.05);
    }
    // The window goes first, so the editor's timer ends before the unit does.
    void quit() {
        if (!app) return;
        [app->timer invalidate];
        app->timer = nil;
        [app->win close];
        pump(0.05);
        [app applicationWillTerminate:nil];
        [app release];
        app = nil;
    }
    void relaunch() {
        quit();
        launch();
    }
    void choose(NSPopUpButton* p, const std::string& title) {
        const NSInteger i = [p indexOfItemWithTitle:[NSString stringWithUTF8String:title.c_str()]];
        ASSERT_GE(i, 0) << title;
        [p selectItemAtIndex:i];
        if (p == app->inDevPop || p == app->outDevPop)
            [app deviceChanged:p];
        else
            [app settingChanged:p];
    }
    std::string statusText() { return str([app->status stringValue]); }
    // The status once the status timer shows a line that begins with `head` and holds every one of
    // `parts`, or as it is when that does not come.
    std::string statusShowing(const std::string& head, const std::vector<std::string>& parts = {}) {
        waitFor([&] {
            const std::string s = statusText();
            if (s.rfind(head, 0) != 0) return false;
            for (const std::string& p : parts)
                if (!has(s, p)) return false;
            return true;
        });
        return statusText();
    }
    bool running() const { return gE.running; }
    // The devices call the engine: its callback count moves on.
    bool callbacksAdvance() {
        const uint64_t c0 = gE.callbacks.load();
        return waitFor([&] { return gE.callbacks.load() > c0; });
    }
};

const char* const kStudio = "Studio Interface  (USB \u00B7 8 Kan\u00E4le)";
const char* const kMixer = "Mixer  (USB \u00B7 5 Kan\u00E4le)";
const char* const kSpeakers = "Lautsprecher  (integriert)";

TEST_F(LiveApp, FirstLaunchSelectsTheFirstDevicesAndWaits) {
    launch();
    EXPECT_EQ([app->bufPop selectedTag], 64);
    EXPECT_EQ([app->autoChk state], NSControlStateValueOn);
    EXPECT_FALSE(running());
    EXPECT_EQ(statusText(), rowDe(ZBT_STOPPED));
    EXPECT_EQ(colourOf(app->status), 0x8B8F98u);
    EXPECT_EQ(str([app->runBtn title]), rowDe(ZBT_START));
    EXPECT_EQ(items(app->inDevPop),
              (std::vector<std::string>{"Eingebautes Mikrofon  (integriert)", kStudio, kMixer}));
    // Each AirPlay speaker is an item of its own; devices of equal names keep an item each.
    EXPECT_EQ(items(app->outDevPop),
              (std::vector<std::string>{kStudio, kSpeakers, "AirPlay: Kitchen", "AirPlay: Living Room",
                                        "Twin  (USB)", "Twin  (USB)"}));
    EXPECT_EQ([app->inDevPop indexOfSelectedItem], 0);
    EXPECT_EQ([app->outDevPop indexOfSelectedItem], 0);
    const struct {
        NSPopUpButton* devPop;
        const char* device;
        NSPopUpButton* pairPop;
        std::vector<std::string> pairs;
        bool enabled;
    } cases[] = {
        {app->inDevPop, "Eingebautes Mikrofon  (integriert)", app->inPop, {"1 (mono)"}, false},
        {app->inDevPop, kMixer, app->inPop, {"1 / 2", "3 / 4", "5 (mono)"}, true},
        {app->inDevPop, kStudio, app->inPop, {"1 / 2", "3 / 4", "5 / 6", "7 / 8"}, true},
        {app->outDevPop, kSpeakers, app->outPop, {"1 / 2"}, false},
        {app->outDevPop, kStudio, app->outPop, {"1 / 2", "3 / 4", "5 / 6", "7 / 8"}, true},
    };
    for (const auto& c : cases) {
        choose(c.devPop, c.device);
        EXPECT_EQ(items(c.pairPop), c.pairs) << c.device;
        EXPECT_EQ(bool([c.pairPop isEnabled]), c.enabled) << c.device;
    }
    // Choosing saved them; nothing started.
    EXPECT_EQ(str([defaults() stringForKey:@"inUID"]), "usb-uid");
    EXPECT_FALSE(running());
}

TEST_F(LiveApp, StartShowsRatesLatencyAndLoadOfOneOrTwoDevices) {
    launch();
    choose(app->inDevPop, kStudio);
    choose(app->outDevPop, "AirPlay: Kitchen");
    [app toggleRun:nil];
    ASSERT_TRUE(running()) << statusText();
    EXPECT_NE(app->activity, nil);
    EXPECT_TRUE([defaults() boolForKey:@"wasRunning"]);
    EXPECT_EQ(str([app->runBtn title]), rowDe(ZBT_STOP));
    std::string s = statusShowing("\u25CF  48,0 \u2192 44,1 kHz \u00B7 Puffer 64 \u00B7 DSP ",
                                  {"\nLatenz ", " ms \u00B7 inkl. Sync "});
    EXPECT_EQ(s.rfind("\u25CF  48,0 \u2192 44,1 kHz \u00B7 Puffer 64 \u00B7 DSP ", 0), 0u) << s;
    EXPECT_TRUE(has(s, "\nLatenz ") && has(s, " ms \u00B7 inkl. Sync ")) << s;
    const unsigned c = colourOf(app->status);
    EXPECT_TRUE(c == 0xC8F542u || c == 0xFF8A33u) << std::hex << c;
    EXPECT_TRUE(callbacksAdvance());

    // The same rate on both: one rate only, still the ring's share.
    choose(app->outDevPop, "Twin  (USB)");
    ASSERT_TRUE(running());
    s = statusShowing("\u25CF  48,0 kHz \u00B7 Puffer 64", {"inkl. Sync "});
    EXPECT_EQ(s.rfind("\u25CF  48,0 kHz \u00B7 Puffer 64", 0), 0u) << s;
    EXPECT_TRUE(has(s, "inkl. Sync ")) << s;

    // One device: the unit's own latency in place of the ring.
    choose(app->outDevPop, kStudio);
    ASSERT_TRUE(running());
    EXPECT_FALSE(gE.twoDevices);
    Float64 unit = 0;
    UInt32 size = sizeof unit;
    ASSERT_EQ(
        AudioUnitGetProperty(gE.au, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &unit, &size),
        noErr);
    char want[64];
    snprintf(want, sizeof want, "inkl. Plugin %.1f", unit * 1000.0);
    for (char* p = want; *p; ++p)
        if (*p == '.' && p > want + 12) *p = ',';
    s = statusShowing("\u25CF  48,0 kHz \u00B7 Puffer 64", {want});
    EXPECT_EQ(s.rfind("\u25CF  48,0 kHz \u00B7 Puffer 64", 0), 0u) << s;
    EXPECT_TRUE(has(s, want)) << s << " / " << want;
    EXPECT_GT(unit, 0.0);

    [app toggleRun:nil];
    EXPECT_FALSE(running());
    EXPECT_EQ(app->activity, nil);
    EXPECT_FALSE([defaults() boolForKey:@"wasRunning"]);
    EXPECT_EQ(statusText(), rowDe(ZBT_STOPPED));
}

TEST_F(LiveApp, DeviceLossWaitsAndTheReturnRestartsOnlyWhileWanted) {
    launch();
    choose(app->inDevPop, kStudio);
    choose(app->outDevPop, kSpeakers);
    [app toggleRun:nil];
    ASSERT_TRUE(running()) << statusText();
    id activity = app->activity;
    ASSERT_NE(activity, nil);

    // A device nobody uses comes and goes: nothing changes.
    const AudioObjectID out0 = gE.outDev;
    plug(device("Gadget", "gadget-uid", kUsb, 48000, {2}, {2}));
    ASSERT_TRUE(waitFor([&] { return [app->outDevs count] == 7; }));
    unplug("gadget-uid");
    ASSERT_TRUE(waitFor([&] { return [app->outDevs count] == 6; }));
    EXPECT_TRUE(running());
    EXPECT_EQ(gE.outDev, out0);
    EXPECT_EQ(selected(app->outDevPop), kSpeakers);
    EXPECT_TRUE(callbacksAdvance());

    // The output goes: stopped, red, still wanted, the activity kept.
    unplug("spk-uid");
    ASSERT_TRUE(waitFor([&] { return !running(); }));
    EXPECT_EQ(str(app->lastError), rowDe(ZBT_DEVICE_LOST_WAITING));
    EXPECT_EQ(statusText(), rowDe(ZBT_DEVICE_LOST_WAITING));
    EXPECT_EQ(colourOf(app->status), 0xFF5C5Cu);
    EXPECT_TRUE(app->wantRun);
    EXPECT_EQ(app->activity, activity);

    // It comes back under a new id and plays again by itself: its first second is recorded.
    const AudioObjectID out1 = plug(speakers());
    zbhal::record(out1, 1.0);
    ASSERT_NE(out1, out0);
    ASSERT_TRUE(waitFor([&] { return running(); })) << statusText();
    EXPECT_EQ(gE.outDev, out1);
    EXPECT_EQ(selected(app->outDevPop), kSpeakers);
    EXPECT_EQ(app->activity, activity);
    float level = 0;
    waitFor([&] {
        for (float x : zbhal::recorded(out1, 0))
            level = std::max(level, std::fabs(x));
        return level > 0.05f;
    });
    EXPECT_GT(level, 0.05f) << "no sound after the return";

    // The input's rate changes: restarted, the unit at the new rate.
    ASSERT_TRUE(zbhal::setNominalRate(ids["usb-uid"], 44100));
    ASSERT_TRUE(waitFor([&] { return running() && gE.auRate == 44100; })) << statusText();
    AudioStreamBasicDescription f = {};
    UInt32 size = sizeof f;
    ASSERT_EQ(
        AudioUnitGetProperty(gE.au, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, &size),
        noErr);
    EXPECT_EQ(f.mSampleRate, 44100.0);
    EXPECT_TRUE(callbacksAdvance());

    // STOP ends the activity; a return then starts nothing.
    [app toggleRun:nil];
    EXPECT_FALSE(running());
    EXPECT_EQ(app->activity, nil);
    // (Each change waited for in the list, so that the app has seen both.)
    unplug("spk-uid");
    ASSERT_TRUE(waitFor([&] { return [app->outDevs count] == 5; }));
    plug(speakers());
    ASSERT_TRUE(waitFor([&] { return [app->outDevs count] == 6; }));
    pump(0.5);
    EXPECT_FALSE(running());
    EXPECT_EQ(statusText(), rowDe(ZBT_STOPPED));
}

TEST_F(LiveApp, OverrideDeviceKeepsRunningThroughUnrelatedHotPlugsAndReturns) {
    [defaults() setObject:@"usb-uid" forKey:@"inUID"];
    [defaults() setObject:@"usb-uid" forKey:@"outUID"];
    [defaults() setBool:YES forKey:@"wasRunning"];
    setenv("ZBVM_OUT", "spk-uid", 1);
    launch();
    ASSERT_TRUE(running()) << statusText();
    EXPECT_EQ(gE.outDev, ids["spk-uid"]);
    EXPECT_EQ(selected(app->outDevPop), kSpeakers);
    plug(device("Gadget", "gadget-uid", kUsb, 48000, {2}, {2}));
    ASSERT_TRUE(waitFor([&] { return [app->outDevs count] == 7; }));
    unplug("gadget-uid");
    ASSERT_TRUE(waitFor([&] { return [app->outDevs count] == 6; }));
    EXPECT_TRUE(running());
    EXPECT_EQ(gE.outDev, ids["spk-uid"]);
    EXPECT_TRUE(callbacksAdvance());
    // The override is not saved by an automatic start.
    EXPECT_EQ(str([defaults() stringForKey:@"outUID"]), "usb-uid");

    unplug("spk-uid");
    ASSERT_TRUE(waitFor([&] { return !running(); }));
    EXPECT_EQ(statusText(), rowDe(ZBT_DEVICE_LOST_WAITING));
    const AudioObjectID back = plug(speakers());
    ASSERT_TRUE(waitFor([&] { return running(); })) << statusText();
    EXPECT_EQ(gE.outDev, back);
    EXPECT_EQ(gE.inDev, ids["usb-uid"]);
}

TEST_F(LiveApp, AutostartWaitsForTheSavedOutputInsteadOfTakingTheFirst) {
    unplug("spk-uid");
    [defaults() setObject:@"usb-uid" forKey:@"inUID"];
    [defaults() setObject:@"spk-uid" forKey:@"outUID"];
    [defaults() setInteger:1 forKey:@"inPair"];
    [defaults() setBool:YES forKey:@"wasRunning"];
    launch();
    EXPECT_FALSE(running());
    EXPECT_EQ(selected(app->outDevPop), kStudio); // what the pop-up falls back to is not started
    EXPECT_EQ(statusText(), rowDe(ZBT_DEVICE_LOST_WAITING));
    EXPECT_EQ(colourOf(app->status), 0xFF5C5Cu);
    // An unrelated device changes nothing.
    plug(twin("twin-c"));
    ASSERT_TRUE(waitFor([&] { return [app->outDevs count] == 6; }));
    pump(0.2);
    EXPECT_FALSE(running());
    const AudioObjectID spk = plug(speakers());
    ASSERT_TRUE(waitFor([&] { return running(); })) << statusText();
    EXPECT_EQ(gE.outDev, spk);
    EXPECT_EQ(gE.inDev, ids["usb-uid"]);
    EXPECT_EQ(gE.inL, 2); // the saved pair "3 / 4"
    EXPECT_EQ(selected(app->outDevPop), kSpeakers);
    EXPECT_EQ(selected(app->inPop), "3 / 4");
}

TEST_F(LiveApp, SavedKeysLegacyKeySpeakersAndOverrides) {
    // An older version's one device fills both keys.
    [defaults() setObject:@"usb-uid" forKey:@"deviceUID"];
    launch();
    EXPECT_EQ(selected(app->inDevPop), kStudio);
    EXPECT_EQ(selected(app->outDevPop), kStudio);
    EXPECT_EQ(str([defaults() stringForKey:@"inUID"]), "usb-uid");
    EXPECT_EQ(str([defaults() stringForKey:@"outUID"]), "usb-uid");
    EXPECT_EQ(str([defaults() stringForKey:@"deviceUID"]), "usb-uid");

    // The saved speaker of an AirPlay device; without one the first speaker.
    const struct {
        int src;
        const char* title;
    } speakersCases[] = {{12, "AirPlay: Living Room"}, {11, "AirPlay: Kitchen"}, {-1, "AirPlay: Kitchen"}};
    for (const auto& c : speakersCases) {
        [defaults() setObject:@"air-uid" forKey:@"outUID"];
        [defaults() setInteger:c.src forKey:@"outSrc"];
        relaunch();
        EXPECT_EQ(selected(app->outDevPop), c.title) << c.src;
    }

    // ZBVM_IN wins over the saved input; START saves it.
    setenv("ZBVM_IN", "mixer-uid", 1);
    relaunch();
    EXPECT_EQ(selected(app->inDevPop), kMixer);
    EXPECT_EQ(str([defaults() stringForKey:@"inUID"]), "usb-uid");
    [app toggleRun:nil];
    EXPECT_TRUE(running());
    EXPECT_EQ(str([defaults() stringForKey:@"inUID"]), "mixer-uid");
    EXPECT_EQ([defaults() integerForKey:@"outSrc"], 11);
}

TEST_F(LiveApp, LanguageChangeRelabelsKeepsPairsRebuildsMenuAndClearsTheError) {
    launch();
    choose(app->inDevPop, kStudio);
    choose(app->inPop, "5 / 6");
    choose(app->outDevPop, kStudio);
    choose(app->outPop, "3 / 4");
    // A failing start leaves a message in red.
    zbhal::failStart(ids["usb-uid"], kAudioHardwareIllegalOperationError, 1);
    [app toggleRun:nil];
    ASSERT_FALSE(running());
    EXPECT_EQ(statusText(), zbTextIn(ZBT_ERR_DEVICE_HOGGED, zbLang()));
    EXPECT_EQ(colourOf(app->status), 0xFF5C5Cu);

    zbLangSet(ZB_LANG_EN);
    ASSERT_TRUE(
        waitFor([&] { return str([app->inLbl stringValue]) == zbTextIn(ZBT_INPUT_SOURCE, ZB_LANG_EN); }));
    EXPECT_EQ(str([app->outLbl stringValue]), zbTextIn(ZBT_OUTPUT_PLAYBACK, ZB_LANG_EN));
    EXPECT_EQ(str([app->bufLbl stringValue]), zbTextIn(ZBT_BUFFER_LABEL, ZB_LANG_EN));
    EXPECT_EQ(str([app->autoChk title]), zbTextIn(ZBT_START_WHEN_OPENED, ZB_LANG_EN));
    EXPECT_EQ(selected(app->inPop), "5 / 6");
    EXPECT_EQ(selected(app->outPop), "3 / 4");
    EXPECT_EQ(selected(app->inDevPop), "Studio Interface  (USB \u00B7 8 channels)");
    EXPECT_EQ(statusText(), zbTextIn(ZBT_STOPPED, ZB_LANG_EN));
    EXPECT_EQ(colourOf(app->status), 0x8B8F98u);
    NSMenu* menu = [NSApp mainMenu];
    ASSERT_EQ([menu numberOfItems], 2);
    EXPECT_EQ(str([[[menu itemAtIndex:0] submenu] itemAtIndex:0].title), zbTextIn(ZBT_QUIT, ZB_LANG_EN));
    EXPECT_EQ(str([[[menu itemAtIndex:1] submenu] title]), zbTextIn(ZBT_MENU_EDIT, ZB_LANG_EN));
    EXPECT_EQ(str([[[menu itemAtIndex:1] submenu] itemAtIndex:3].title),
              zbTextIn(ZBT_SELECT_ALL, ZB_LANG_EN));
    [app toggleRun:nil];
    ASSERT_TRUE(running());
    EXPECT_EQ(
        statusShowing("\u25CF  48.0 kHz \u00B7 Buffer 64").rfind("\u25CF  48.0 kHz \u00B7 Buffer 64", 0), 0u)
        << statusText();
    zbLangSet(ZB_LANG_DE);
    ASSERT_TRUE(
        waitFor([&] { return str([app->inLbl stringValue]) == zbTextIn(ZBT_INPUT_SOURCE, ZB_LANG_DE); }));
}

TEST_F(LiveApp, QuitWhileRunningStartsAgainOnlyWithAutostart) {
    launch();
    choose(app->inDevPop, kStudio);
    choose(app->outDevPop, kSpeakers);
    [app toggleRun:nil];
    ASSERT_TRUE(running());
    quit();
    EXPECT_FALSE(running());
    EXPECT_TRUE([defaults() boolForKey:@"wasRunning"]);
    launch();
    EXPECT_TRUE(running()) << statusText();
    EXPECT_EQ(gE.outDev, ids["spk-uid"]);

    [app->autoChk setState:NSControlStateValueOff];
    [app autoChanged:app->autoChk];
    relaunch();
    EXPECT_TRUE([defaults() boolForKey:@"wasRunning"]);
    EXPECT_FALSE(running());
    EXPECT_EQ(statusText(), rowDe(ZBT_STOPPED));
    EXPECT_EQ(colourOf(app->status), 0x8B8F98u);
}

// A quit by signal is taken in whichever mode the main loop runs, also in the nested loop Foundation runs
// while it waits for another process's reply (where the application once stayed until killed). The
// termination is counted here, not done.
TEST_F(LiveApp, QuitBySignalIsTakenInEveryRunLoopMode) {
    launch();
    Method m = class_getInstanceMethod([NSApp class], @selector(terminate:));
    IMP real = method_setImplementation(m, (IMP)&countTermination);
    for (NSString* mode :
         {NSDefaultRunLoopMode, NSModalPanelRunLoopMode, NSEventTrackingRunLoopMode, NSConnectionReplyMode}) {
        for (int sig : {SIGTERM, SIGINT}) {
            gTerminations = 0;
            raise(sig);
            const double until = zbhal::nowSeconds() + 5.0;
            while (gTerminations == 0 && zbhal::nowSeconds() < until)
                [[NSRunLoop currentRunLoop] runMode:mode
                                         beforeDate:[NSDate dateWithTimeIntervalSinceNow:0.05]];
            EXPECT_EQ(gTerminations, 1) << [mode UTF8String] << " signal " << sig;
        }
    }
    method_setImplementation(m, real);
}

TEST_F(LiveApp, SelectionsAndTheEditorsStateSurviveQuitAndRelaunch) {
    launch();
    choose(app->inDevPop, kMixer);
    choose(app->inPop, "3 / 4");
    choose(app->outDevPop, "AirPlay: Living Room");
    choose(app->bufPop, "256");
    [app->autoChk setState:NSControlStateValueOff];
    [app autoChanged:app->autoChk];
    ZBRoot* root = (ZBRoot*)app->editor;
    ASSERT_TRUE([root isKindOfClass:[ZBRoot class]]);
    [root setParam:ZBP_OUTPUT value:-4.5f];
    quit();
    // What the disk holds, read back from scratch.
    [NSUserDefaults resetStandardUserDefaults];
    launch();
    EXPECT_EQ(selected(app->inDevPop), kMixer);
    EXPECT_EQ(selected(app->inPop), "3 / 4");
    EXPECT_EQ(selected(app->outDevPop), "AirPlay: Living Room");
    EXPECT_EQ([app->bufPop selectedTag], 256);
    EXPECT_EQ([app->autoChk state], NSControlStateValueOff);
    AudioUnitParameterValue v = 0;
    ASSERT_EQ(AudioUnitGetParameter(gE.au, ZBP_OUTPUT, kAudioUnitScope_Global, 0, &v), noErr);
    EXPECT_FLOAT_EQ(v, -4.5f);

    // An independent reader: the product's preferences and the application's defaults as files.
    zbLangSet(ZB_LANG_ES);
    pump(0.1);
    std::string out;
    const std::string py =
        "python3 -c \"import plistlib,sys\n"
        "p=plistlib.load(open(sys.argv[1],'rb'))\n"
        "d=plistlib.load(open(sys.argv[2],'rb'))\n"
        "print(len(p['lastState']), p['language'], d['buffer'], d['autostart'], d['inUID'], d['outSrc'], "
        "d['inPair'])\" '" +
        gHome + "/Library/Preferences/com.vmkq.zbvelmora.plist' '" ZB_DEFAULTS_DIR "/" +
        str([[NSProcessInfo processInfo] processName]) + ".plist'";
    ASSERT_EQ(zbtest::run(py, &out), 0) << out;
    int stateBytes = 0, lang = -1;
    char rest[200] = {0};
    ASSERT_EQ(std::sscanf(out.c_str(), "%d %d %199[^\n]", &stateBytes, &lang, rest), 3) << out;
    EXPECT_GT(stateBytes, 100);
    EXPECT_EQ(lang, ZB_LANG_ES);
    EXPECT_STREQ(rest, "256 False mixer-uid 12 1");
    zbLangSet(ZB_LANG_DE);
    pump(0.1);
}

// ---------------------------------------------------------------------------------------------------
// The real binary

struct AppRun {
    int code = -1;
    std::string err;
};

// Runs a shell command (its output dropped) while this process's run loop keeps running, and returns its
// exit code. The application and this process both talk to the session's notification server (defaults
// changes, launches): left unread here while we sat in system(), its messages to us piled up and held the
// application's own requests, and so its quit, for up to half a minute. The code comes back through a file:
// GNUstep may reap our children itself.
int runPumping(const std::string& cmd) {
    const std::string status = gHome + "/status.txt";
    std::remove(status.c_str());
    const std::string script = "( " + cmd + " ) >/dev/null; echo $? >'" + status + ".part' && mv '" + status +
                               ".part' '" + status + "'";
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    while (!zbtest::fileExists(status))
        pump(0.02);
    int ignored = 0;
    waitpid(pid, &ignored, 0);
    std::ifstream f(status);
    int code = -1;
    f >> code;
    return code;
}

// Runs the binary on the device-set file with the test's home and defaults. With quitSignal ("TERM" as
// the session ends it, "INT" as Ctrl-C does) it gets that signal once its first start has rewritten the
// defaults file; a quit that hangs is killed a minute later (exit 137). A quit waits for the session's
// notification server, which other GUI processes on a busy machine can hold up for seconds: only a hang
// lasts that long.
AppRun runApp(const std::string& env, const char* quitSignal = nullptr, const std::string& args = "") {
    const std::string errFile = gHome + "/app-stderr.txt";
    std::string cmd = "env HOME='" + gHome +
                      "' GNUSTEP_CONFIG_FILE='" ZB_GSCONF "' ZBHAL_DEVICES='" ZB_DEVICE_SET
                      "' ZBVM_LANG=de " +
                      env + " timeout -k 60 120 '" ZB_LIVE_EXE "' " + args + " 2>'" + errFile + "'";
    if (quitSignal) {
        const std::string file = "'" ZB_DEFAULTS_DIR "/ZBVELMORA Live.plist'";
        cmd = "( t0=$(stat -c %y " + file + "); " + cmd +
              " & p=$!; for i in $(seq 1 400); do [ \"$(stat -c %y " + file +
              ")\" != \"$t0\" ] && break; sleep 0.05; done; sleep 0.5; kill -" + std::string(quitSignal) +
              " $p; wait $p )";
    }
    AppRun r;
    r.code = runPumping(cmd);
    std::ifstream f(errFile);
    std::stringstream s;
    s << f.rdbuf();
    r.err = s.str();
    return r;
}

NSBitmapImageRep* loadPng(const std::string& path) {
    NSData* d = [NSData dataWithContentsOfFile:[NSString stringWithUTF8String:path.c_str()]];
    return d ? [NSBitmapImageRep imageRepWithData:d] : nil;
}

// Lit segments of the peak bars: neither the unlit segment's colour nor the background.
int litPixels(NSBitmapImageRep* rep, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned p = zbgui::pixel(rep, x, y);
            if (zbgui::channelDist(p, 0x24252B) > 40 && zbgui::channelDist(p, 0x0E0F12) > 40) ++n;
        }
    return n;
}

class RealApp : public ::testing::Test {
  protected:
    void SetUp() override {
        engineStop();
        std::remove(ZB_DEFAULTS_DIR "/ZBVELMORA Live.plist");
    }
    // The application's own defaults, as the next launch reads them.
    NSDictionary* appDefaults() {
        NSString* p = [NSString stringWithFormat:@"%s/ZBVELMORA Live.plist", ZB_DEFAULTS_DIR];
        return [NSDictionary dictionaryWithContentsOfFile:p];
    }
    void writeAppDefaults(NSDictionary* d) {
        zbtest::mkdirs(ZB_DEFAULTS_DIR);
        [d writeToFile:[NSString stringWithFormat:@"%s/ZBVELMORA Live.plist", ZB_DEFAULTS_DIR]
            atomically:YES];
    }
};

TEST_F(RealApp, SnapshotOfTheWindowIdleAndRunning) {
    zbtest::mkdirs(ZB_SCREENS);
    const std::string idle = std::string(ZB_SCREENS) + "/live-app.png";
    const std::string live = std::string(ZB_SCREENS) + "/live-app-running.png";
    std::remove(idle.c_str());
    std::remove(live.c_str());
    for (BOOL was : {NO, YES}) {
        writeAppDefaults(@{@"wasRunning" : [NSNumber numberWithBool:was]});
        AppRun a = runApp("ZBVM_SNAPSHOT='" + idle + "'");
        ASSERT_EQ(a.code, 0) << a.err;
        AppRun b = runApp("ZBVM_SNAPSHOT='" + live + "' ZBVM_SNAPSHOT_RUN=1");
        ASSERT_EQ(b.code, 0) << b.err;
        EXPECT_EQ([[appDefaults() objectForKey:@"wasRunning"] boolValue], was);
    }
    NSBitmapImageRep* a = loadPng(idle);
    NSBitmapImageRep* b = loadPng(live);
    ASSERT_TRUE(a && b);
    EXPECT_EQ([a pixelsWide], 1318);
    EXPECT_EQ([a pixelsHigh], 614);
    // The bar: its colour, its lower line, then the editor's background (the editor's own colour).
    const struct {
        int x, y;
        unsigned colour;
    } points[] = {{5, 3, 0x0E0F12},     {300, 56, 0x0E0F12}, {5, 57, 0x2C2E35},  {700, 57, 0x2C2E35},
                  {1310, 57, 0x2C2E35}, {5, 58, 0x0E0F12},   {5, 200, 0x0E0F12}, {1312, 300, 0x0E0F12}};
    for (const auto& p : points)
        EXPECT_LE(zbgui::channelDist(zbgui::pixel(a, p.x, p.y), p.colour), 2)
            << p.x << "," << p.y << " " << std::hex << zbgui::pixel(a, p.x, p.y);
    EXPECT_EQ(zbgui::pixel(a, 5, 60), zbgui::pixel(b, 5, 60));
    // The status text: lime or orange while running, grey while stopped (its glyph pixels).
    auto statusPixels = [](NSBitmapImageRep* rep, unsigned colour) {
        int n = 0;
        for (int y = 4; y < 54; ++y)
            for (int x = 1034; x < 1300; ++x)
                if (zbgui::channelDist(zbgui::pixel(rep, x, y), colour) < 40) ++n;
        return n;
    };
    EXPECT_GT(statusPixels(a, 0x8B8F98), 20);
    EXPECT_EQ(statusPixels(a, 0xC8F542), 0);
    EXPECT_GT(statusPixels(b, 0xC8F542) + statusPixels(b, 0xFF8A33), 20);
    // The peak bars of the editor's header light up only in the running snapshot.
    const int litIdle = litPixels(a, 765, 64, 1025, 100);
    const int litLive = litPixels(b, 765, 64, 1025, 100);
    std::printf("peak bars: %d lit pixels idle, %d running\n", litIdle, litLive);
    EXPECT_EQ(litIdle, 0);
    EXPECT_GT(litLive, 200);
}

// Incomplete console modes and unknown arguments open the window like no argument does.
TEST_F(RealApp, ArgumentsOfNoConsoleModeOpenTheWindow) {
    const std::string shot = gHome + "/args.png";
    for (const char* args : {"--test onlyone", "--test2 a b", "--unknown"}) {
        std::remove(shot.c_str());
        AppRun r = runApp("ZBVM_SNAPSHOT='" + shot + "'", nullptr, args);
        EXPECT_EQ(r.code, 0) << args << r.err;
        NSBitmapImageRep* rep = loadPng(shot);
        ASSERT_TRUE(rep) << args;
        EXPECT_EQ([rep pixelsWide], 1318) << args;
        EXPECT_EQ(zbgui::pixel(rep, 5, 57), 0x2C2E35u) << args;
    }
}

TEST_F(RealApp, SnapshotThatCannotBeWrittenFails) {
    const std::string path = gHome + "/no/such/folder/shot.png";
    AppRun r = runApp("ZBVM_SNAPSHOT='" + path + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(has(r.err, "Schnappschuss nicht geschrieben: " + path + "\n")) << r.err;
    EXPECT_FALSE(zbtest::fileExists(path));
}

// A quit by signal lands while the window is drawing (the editor's timer runs at 30 Hz), often inside
// malloc: quitting from the handler itself deadlocked there. Several rounds, as the timing varies.
TEST_F(RealApp, QuitBySignalWhileRunningKeepsWasRunningForTheNextLaunch) {
    for (const char* sig : {"TERM", "INT", "TERM", "TERM"}) {
        // "wasRunning" as text: the start's own write of it (a number) shows that the application is up.
        writeAppDefaults(@{
            @"inUID" : @"usb-studio-1",
            @"outUID" : @"usb-studio-1",
            @"wasRunning" : @"YES",
            @"buffer" : [NSNumber numberWithInt:128]
        });
        AppRun r = runApp("", sig);
        EXPECT_EQ(r.code, 0) << sig << r.err;
        NSDictionary* d = appDefaults();
        EXPECT_TRUE([[d objectForKey:@"wasRunning"] isKindOfClass:[NSNumber class]]) << sig;
        EXPECT_TRUE([[d objectForKey:@"wasRunning"] boolValue]) << sig;
        EXPECT_EQ([[d objectForKey:@"buffer"] intValue], 128) << sig;
        EXPECT_EQ(str([d objectForKey:@"inUID"]), "usb-studio-1") << sig;
    }
}

} // namespace

int main(int argc, char** argv) {
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    gHome = zbtest::makeTempDir("liveapp");
    setenv("HOME", gHome.c_str(), 1);
    unsetenv("ZBRILLO_NO_STATE");
    unsetenv("ZBVM_SNAPSHOT");
    unsetenv("ZBVM_SNAPSHOT_RUN");
    (void)!std::system("rm -rf '" ZB_DEFAULTS_DIR "'");
    mach_timebase_info_data_t tb = {0, 0};
    mach_timebase_info(&tb);
    gE.tickSeconds = tb.denom ? double(tb.numer) / double(tb.denom) / 1e9 : 1e-9;
    zbgui::startApp();
    buildMainMenu();
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    engineStop();
    zbtest::removeTree(gHome);
    [pool release];
    return rc;
}
