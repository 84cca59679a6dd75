// The run-state logic against a simulated world: starts and stops, refused starts, engine errors
// and their retry, devices that vanish and return (with notification bursts), selection changes,
// closing, keep-awake, and the automatic starts that wait for the saved devices instead of falling
// back to whatever the boxes show.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_live_world.h"
#include "zb_text.h"

namespace {

// The id prefix separates the two kinds of device: capture ids begin with {0.0.1 and render ids
// with {0.0.0. The random test relies on this when it decides which list a device is plugged back
// into.
const DevEntry kMic = FakeLiveWorld::dev(L"{0.0.1.00000000}.{mic}", L"Mikrofonarray (Realtek)");
const DevEntry kSpeakers = FakeLiveWorld::dev(L"{0.0.0.00000000}.{spk}", L"Lautsprecher (Realtek)");
// Both halves of the interface end in {usb} and differ in the prefix alone. With four channels
// each offers two pairs, so pair index 1 is a valid choice here and not on the built-in stereo
// devices.
const DevEntry kUsbIn = FakeLiveWorld::dev(L"{0.0.1.00000000}.{usb}", L"Line In (Quorvane USB)", 4);
const DevEntry kUsbOut = FakeLiveWorld::dev(L"{0.0.0.00000000}.{usb}", L"Main Out (Quorvane USB)", 4);
// In neither starting world. Tests add it to change the device list without touching the devices a
// session has saved.
const DevEntry kHdmi = FakeLiveWorld::dev(L"{0.0.0.00000000}.{hdmi}", L"HDMI", 8, 44100);

// The expected text of a table row; English unless a test has switched the language.
std::wstring row(int r, int lang = ZB_LANG_EN) {
    return liveText(r, lang);
}

// Built-in devices first, as systems list them: they are what the boxes fall back to.
void builtInAndUsb(FakeLiveWorld& w) {
    w.captures = {kMic, kUsbIn};
    w.renders = {kSpeakers, kUsbOut};
}
void builtInOnly(FakeLiveWorld& w) {
    w.captures = {kMic};
    w.renders = {kSpeakers};
}
void plugUsb(FakeLiveWorld& w) {
    w.captures.push_back(kUsbIn);
    w.renders.push_back(kUsbOut);
}
// Saved choices that name the USB interface. An automatic start at launch needs both wasRunning
// and autostart at 1: the table shows that (1, 0) and (0, 1) each stay idle. Pairs and buffer keep
// their defaults.
LiveConfig usbConfig(int wasRunning, int autostart = 1) {
    LiveConfig c;
    c.inId = kUsbIn.id;
    c.outId = kUsbOut.id;
    c.wasRunning = wasRunning;
    c.autostart = autostart;
    return c;
}

// One simulated run of the program. The world is declared before the app because members are
// destroyed in reverse order, so the app goes first and the world it was built on outlives it.
struct Session {
    FakeLiveWorld w;
    std::unique_ptr<LiveApp> app;
    void launch(const LiveConfig& cfg) {
        app.reset(new LiveApp(w, cfg));
        // Set before startUp, which may already start the engine, so the world knows its app from
        // the first event on.
        w.app = app.get();
        app->startUp();
    }
    // True when there were no starts at all, so the cases that use it also check the number of
    // starts.
    bool startsOnlyOn(const std::wstring& in, const std::wstring& out) const {
        for (const auto& s : w.starts)
            if (s.in != in || s.out != out) return false;
        return true;
    }
};

} // namespace

// Each case prepares a world, launches the app on a saved configuration, plays a script and is
// then compared with one set of end values. Checks inside a script cover the states passed on the
// way, which the end values cannot show.
TEST(LiveRunState, Table) {
    struct Case {
        const char* what;
        std::function<void(FakeLiveWorld&)> world;
        LiveConfig cfg;
        std::function<void(Session&)> script;
        // Expected at the end.
        bool running, wantRun;
        std::wstring error; // lastError
        uint32_t colour;
        size_t starts;
        bool awake;
        int savedWasRunning; // -1: nothing saved
    };
    const Case cases[] = {
        {"START with nothing selectable", [](FakeLiveWorld&) {}, LiveConfig{},
         [](Session& r) {
             // With empty lists the start is turned down before the engine is asked, so the case
             // expects 0 starts but still a saved wasRunning of 0.
             r.app->onStartStop();
             r.w.advance(10000); // no retry of a user's start
             EXPECT_FALSE(r.w.armed(kLiveTimerRetry));
         },
         false, false, row(ZBT_NO_DEVICE_SELECTED), kLiveColourError, 0, false, 0},

        {"a refused start: no retry, wasRunning 0", builtInAndUsb, usbConfig(0),
         [](Session& r) {
             // The world counts a refused attempt as a start, hence the expected 1. Ten seconds
             // later it must still be 1.
             r.w.refuseWith = L"Input: exclusive use";
             r.app->onStartStop();
             r.w.advance(10000);
         },
         false, false, L"Input: exclusive use", kLiveColourError, 1, false, 0},

        {"engine error: one retry after 1 s with the saved devices", builtInAndUsb, usbConfig(1),
         [](Session& r) {
             ASSERT_TRUE(r.w.running);
             // The error arrives at 7 ms, so the retry is due at 1007 ms. Advancing 7 + 999 stops
             // at 1006, one millisecond short, and the next 2 ms step over it; the recorded start
             // time shows it came at exactly 1007.
             r.w.postEngineError(7);
             r.w.advance(7 + 999);
             EXPECT_FALSE(r.w.running);
             EXPECT_EQ(r.app->lastError(), L"Output: device invalidated");
             EXPECT_EQ(r.w.colour, kLiveColourError);
             EXPECT_TRUE(r.w.awake) << "kept while waiting to restart";
             r.w.advance(2);
             EXPECT_TRUE(r.w.running);
             EXPECT_EQ(r.w.starts.back().at, 7 + 1000);
             // Time for a second retry to show itself; the expected total of 2 starts rules it
             // out.
             r.w.advance(5000);
             EXPECT_TRUE(r.startsOnlyOn(kUsbIn.id, kUsbOut.id));
         },
         true, true, L"", kLiveColourRunning, 2, true, 1},

        {"pulled interface: the retry waits for it instead of using the built-in devices", builtInAndUsb,
         usbConfig(1),
         [](Session& r) {
             // The render side fails at once; the notifications trickle in.
             r.w.removeDevice(kUsbIn.id);
             // With the error at 3 ms a retry would fall at 1003 ms, and the last notification at
             // 60 ms puts the re-check at 460 ms. The 30 seconds below run well past both, so
             // neither path may start the engine on other devices.
             r.w.removeDevice(kUsbOut.id);
             r.w.postEngineError(3);
             r.w.postDevicesChanged(20);
             r.w.postDevicesChanged(35);
             r.w.postDevicesChanged(60);
             r.w.advance(30000);
             EXPECT_EQ(r.w.starts.size(), 1u) << "no start on the microphone and speakers";
             EXPECT_EQ(r.app->lastError(), row(ZBT_DEVICE_LOST_WAITING));
             EXPECT_TRUE(r.app->wantRun());
             // What a box shows and what is saved part ways here: index 0 is the microphone, while
             // the configuration still names the USB input. Automatic starts must go by the saved
             // ids, not by the boxes.
             EXPECT_EQ(r.w.boxes[kLiveInDevBox].sel, 0); // the boxes show the built-in devices
             // It comes back: the re-check starts it.
             plugUsb(r.w);
             r.w.postDevicesChanged(0);
             // The re-check is due 400 ms after the notification: nothing at 399, started at 400.
             r.w.advance(399);
             EXPECT_FALSE(r.w.running);
             r.w.advance(1);
             EXPECT_TRUE(r.w.running);
             EXPECT_TRUE(r.startsOnlyOn(kUsbIn.id, kUsbOut.id));
         },
         true, true, L"", kLiveColourRunning, 2, true, 1},

        {"autostart with the saved devices missing waits for them", builtInOnly, usbConfig(1),
         [](Session& r) {
             r.w.advance(10000);
             EXPECT_TRUE(r.w.starts.empty());
             EXPECT_EQ(r.app->lastError(), row(ZBT_DEVICE_LOST_WAITING));
             EXPECT_EQ(r.w.colour, kLiveColourError);
             EXPECT_TRUE(r.app->wantRun());
             // No start has succeeded yet, so the system is not kept awake for a device that may
             // not come. This differs from a wait that follows a running engine, where the request
             // is kept.
             EXPECT_FALSE(r.w.awake);
             plugUsb(r.w);
             r.w.postDevicesChanged(0);
             r.w.advance(1000);
         },
         true, true, L"", kLiveColourRunning, 1, true, 1},

        {"a pair or buffer change while waiting keeps waiting for the saved devices", builtInOnly,
         usbConfig(1),
         [](Session& r) {
             // The device boxes show the built-in devices at this moment. If a change in another
             // box stored all the boxes as they stand, the saved USB ids would be overwritten and
             // the wait would end on the wrong devices.
             r.app->onBoxChanged(kLiveBufferBox, 4);
             r.app->onBoxChanged(kLiveOutPairBox, 0);
             r.app->onBoxChanged(kLiveInPairBox, 0);
             r.w.advance(5000);
             EXPECT_TRUE(r.w.starts.empty()) << "no start on the microphone and speakers";
             EXPECT_EQ(r.app->lastError(), row(ZBT_DEVICE_LOST_WAITING));
             ASSERT_FALSE(r.w.saves.empty());
             EXPECT_EQ(r.w.saves.back().inId, kUsbIn.id);
             EXPECT_EQ(r.w.saves.back().outId, kUsbOut.id);
             EXPECT_EQ(r.w.saves.back().buffer, 4);
             plugUsb(r.w);
             r.w.postDevicesChanged(0);
             r.w.advance(1000);
             ASSERT_EQ(r.w.starts.size(), 1u);
             // Buffer index 4 stands for 20 ms, so the choice made during the wait is the one the
             // late start uses.
             EXPECT_EQ(r.w.starts.back().bufferMs, 20);
             EXPECT_TRUE(r.startsOnlyOn(kUsbIn.id, kUsbOut.id));
         },
         true, true, L"", kLiveColourRunning, 1, true, 1},

        {"autostart with the saved devices", builtInAndUsb, usbConfig(1),
         [](Session& r) { r.w.advance(1000); }, true, true, L"", kLiveColourRunning, 1, true, 1},
        {"autostart off", builtInAndUsb, usbConfig(1, 0), [](Session& r) { r.w.advance(1000); }, false, false,
         L"", kLiveColourIdle, 0, false, -1},
        {"not running at the last close", builtInAndUsb, usbConfig(0), [](Session& r) { r.w.advance(1000); },
         false, false, L"", kLiveColourIdle, 0, false, -1},

        {"a burst of notifications: one re-check 400 ms after the last", builtInAndUsb, usbConfig(1),
         [](Session& r) {
             // Taken after launch, so the enumerations of startUp are not counted.
             const int before = r.w.enumerations;
             // Each notification moves the re-check back: the last comes at 390 ms, so it is due
             // at 790. At 789 it must not have run, although more than 400 ms have passed since
             // the first three.
             for (int t : {0, 50, 120, 390})
                 r.w.postDevicesChanged(t);
             // The device appears in the middle of the burst. The single late re-check must still
             // find it, which gives the third output beside the speakers and the USB output.
             r.w.post(100, [&r] { r.w.renders.push_back(kHdmi); });
             r.w.advance(789);
             EXPECT_EQ(r.w.timerRuns[kLiveTimerRecheck], 0);
             r.w.advance(5000);
             EXPECT_EQ(r.w.timerRuns[kLiveTimerRecheck], 1);
             EXPECT_FALSE(r.w.armed(kLiveTimerRecheck));
             EXPECT_EQ(r.w.enumerations, before + 2); // the check and the refill
             EXPECT_EQ(r.w.boxes[kLiveOutDevBox].items.size(), 3u);
         },
         true, true, L"", kLiveColourRunning, 1, true, 1},

        {"a device lost while running: stop, wait, resume; others only refresh", builtInAndUsb, usbConfig(1),
         [](Session& r) {
             r.w.removeDevice(kUsbIn.id); // a capture device just stops delivering: no engine error
             r.w.postDevicesChanged(0);
             r.w.advance(1000);
             EXPECT_FALSE(r.w.running);
             EXPECT_EQ(r.app->lastError(), row(ZBT_DEVICE_LOST_WAITING));
             EXPECT_TRUE(r.app->wantRun());
             EXPECT_TRUE(r.w.awake);
             // A new output triggers a re-check while the saved input is still missing. It may
             // refresh the lists but must not start, so the count of starts stays at 1.
             r.w.renders.push_back(kHdmi);
             r.w.postDevicesChanged(0);
             r.w.advance(1000);
             EXPECT_EQ(r.w.starts.size(), 1u);
             r.w.captures.push_back(kUsbIn);
             r.w.postDevicesChanged(0);
             r.w.advance(1000);
         },
         true, true, L"", kLiveColourRunning, 2, true, 1},

        {"STOP: stopped by the user, keep-awake withdrawn", builtInAndUsb, usbConfig(1),
         [](Session& r) {
             // The same call serves START and STOP; the engine is running here, so it stops.
             // Nothing may bring it back in the following 5 seconds.
             r.app->onStartStop();
             r.w.advance(5000);
         },
         false, false, L"", kLiveColourIdle, 1, false, 0},

        {"closing while running saves wasRunning 1", builtInAndUsb, usbConfig(1),
         [](Session& r) {
             // Closing stops the engine, yet the saved value must say that it was running, or the
             // next launch would not start by itself. So the value has to be the state before the
             // stop.
             r.app->onClose();
             EXPECT_EQ(r.w.lastStateSaves, 1);
         },
         false, true, L"", kLiveColourRunning, 1, false, 1},

        {"the session ending while running saves wasRunning 1 and the state, processing goes on",
         builtInAndUsb, usbConfig(0),
         [](Session& r) {
             // The configuration begins with wasRunning 0, so the 1 expected at the end can come
             // only from this session.
             r.app->onStartStop();
             r.w.advance(1000);
             const size_t saves = r.w.saves.size();
             // Unlike onClose, this saves without stopping: the end values still expect a running
             // engine and the keep-awake request.
             r.app->onSessionEnd();
             EXPECT_EQ(r.w.saves.size(), saves + 1);
             EXPECT_EQ(r.w.lastStateSaves, 1);
         },
         true, true, L"", kLiveColourRunning, 1, true, 1},

        {"closing while waiting for a lost device saves 0", builtInAndUsb, usbConfig(1),
         [](Session& r) {
             r.w.removeDevice(kUsbOut.id);
             r.w.postEngineError(1);
             r.w.postDevicesChanged(5);
             // The notification at 5 ms leads to the re-check at 405 ms, so the app is waiting
             // when it is closed. The saved value follows the engine and not the wish: wantRun is
             // still true, but 0 is written.
             r.w.advance(3000);
             r.app->onClose();
         },
         false, true, row(ZBT_DEVICE_LOST_WAITING), kLiveColourError, 1, false, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A fresh world and app for each case, so no timer, save or start carries over.
        Session r;
        k.world(r.w);
        r.launch(k.cfg);
        k.script(r);
        EXPECT_EQ(r.w.running, k.running);
        EXPECT_EQ(r.app->wantRun(), k.wantRun);
        EXPECT_EQ(liveUtf8(r.app->lastError()), liveUtf8(k.error));
        if (r.w.lastStateSaves == 0) { // after closing the window shows nothing more
            EXPECT_EQ(r.w.colour, k.colour);
            // The expected text uses the world's own figures but takes the running flag from the
            // table, so a status line in the wrong state fails even if the world agrees with it.
            LiveStatusFigures f = r.w.figures;
            f.running = k.running;
            EXPECT_EQ(r.w.status, formatLiveStatus(f, k.error, ZB_LANG_EN).text);
            EXPECT_EQ(r.w.texts[kLiveStartButton], row(k.running ? ZBT_STOP : ZBT_START));
        }
        EXPECT_EQ(r.w.starts.size(), k.starts);
        EXPECT_EQ(r.w.awake, k.awake);
        // -1 demands that nothing was written at all. For the other values an empty list of saves
        // is a failure of its own, since there would be no last entry to compare.
        if (k.savedWasRunning < 0)
            EXPECT_TRUE(r.w.saves.empty());
        else if (!r.w.saves.empty())
            EXPECT_EQ(r.w.saves.back().wasRunning, k.savedWasRunning);
        else
            ADD_FAILURE() << "nothing saved";
    }
}

// awakeCalls keeps every request in order, so this test sees a needless or missing call that the
// final awake flag would hide.
TEST(LiveRunState, KeepAwakeFollowsTheWishToRun) {
    Session r;
    builtInAndUsb(r.w);
    r.launch(usbConfig(1));
    EXPECT_EQ(r.w.awakeCalls, std::vector<bool>({true}));
    // Lost and back: the request stays through the wait, and each start makes it again.
    r.w.removeDevice(kUsbOut.id);
    r.w.postEngineError(2);
    r.w.postDevicesChanged(10);
    r.w.advance(3000);
    // The error and the re-check at 410 ms have passed, and the list is unchanged: losing the
    // device neither withdraws the request nor repeats it.
    EXPECT_EQ(r.w.awakeCalls, std::vector<bool>({true}));
    r.w.renders.push_back(kUsbOut);
    r.w.postDevicesChanged(0);
    r.w.advance(500);
    ASSERT_TRUE(r.w.running);
    EXPECT_EQ(r.w.awakeCalls, std::vector<bool>({true, true}));
    r.app->onStartStop(); // STOP
    EXPECT_EQ(r.w.awakeCalls, std::vector<bool>({true, true, false}));
    r.app->onStartStop(); // START
    EXPECT_TRUE(r.w.awake);
    r.app->onClose();
    EXPECT_FALSE(r.w.awake);
    EXPECT_FALSE(r.w.running);
}

// Works through one session step by step, so each block builds on the devices, pairs and buffer
// left by the block before. Moving a block changes what the later ones test.
TEST(LiveRunState, SelectionChanges) {
    Session r;
    builtInAndUsb(r.w);
    r.launch(usbConfig(1));
    ASSERT_TRUE(r.w.running);
    // The buffer while running: stop and start with the new choice, which is saved.
    r.app->onBoxChanged(kLiveBufferBox, 4);
    // The first start was the automatic one at launch; this is the restart.
    ASSERT_EQ(r.w.starts.size(), 2u);
    EXPECT_EQ(r.w.starts.back().bufferMs, 20);
    EXPECT_TRUE(r.w.running);
    EXPECT_EQ(r.w.saves.back().buffer, 4);
    // The input device while running: its pairs are refilled, the engine follows at once.
    const int mic = 0;
    r.app->onBoxChanged(kLiveInDevBox, mic);
    // A stereo device has a single pair. The box lists it but is disabled, as there is nothing to
    // choose.
    EXPECT_EQ(r.w.boxes[kLiveInPairBox].items, std::vector<std::wstring>({L"1 / 2"}));
    EXPECT_FALSE(r.w.boxes[kLiveInPairBox].enabled);
    ASSERT_EQ(r.w.starts.size(), 3u);
    EXPECT_EQ(r.w.starts.back().in, kMic.id);
    EXPECT_EQ(r.w.saves.back().inId, kMic.id);
    // A loopback input: saved with its flag.
    const int loopOfUsb = 3; // mic, usb in, loopback speakers, loopback usb
    r.app->onBoxChanged(kLiveInDevBox, loopOfUsb);
    EXPECT_TRUE(r.w.starts.back().inLoop);
    EXPECT_EQ(r.w.saves.back().inId, kUsbOut.id);
    // The id is that of a render device, so the flag is needed to find this entry again: without
    // it the id would be looked for among the capture devices.
    EXPECT_EQ(r.w.saves.back().inLoop, 1);
    // Stopped: a change only saves.
    r.app->onStartStop();
    // Counted right before the two changes, so that only they are measured.
    const size_t starts = r.w.starts.size();
    r.app->onBoxChanged(kLiveOutPairBox, 1);
    r.app->onBoxChanged(kLiveBufferBox, 0);
    EXPECT_EQ(r.w.starts.size(), starts);
    EXPECT_FALSE(r.w.running);
    EXPECT_EQ(r.w.saves.back().outPair, 1);
    EXPECT_EQ(r.w.saves.back().buffer, 0);
    // START uses the choices: the smallest buffer is 0 ms.
    r.app->onStartStop();
    EXPECT_EQ(r.w.starts.back().bufferMs, 0);
    EXPECT_EQ(r.w.starts.back().outPair, 1);
    // Feeding an output back into itself is refused by the engine: no retry, red.
    r.app->onBoxChanged(kLiveOutDevBox, 1); // usb out, while the input is its loopback
    EXPECT_FALSE(r.w.running);
    EXPECT_FALSE(r.app->wantRun());
    EXPECT_EQ(r.app->lastError(), L"feedback");
    EXPECT_EQ(r.w.saves.back().wasRunning, 0);
}

// Saved values may be out of range or name devices that are gone. The boxes must then show
// something valid, while the configuration itself stays exactly as it was read. wasRunning is 0
// throughout, so no start interferes.
TEST(LiveRunState, BoxesFromTheSavedChoices) {
    struct Case {
        const char* what;
        LiveConfig cfg;
        int inSel, inPairSel, outSel, outPairSel, bufferSel;
    };
    LiveConfig outOfRange = usbConfig(0);
    // The two kinds of index are treated differently when too large: buffer 9 goes to the last
    // entry, 4, while pair 7 goes back to the first pair, 0.
    outOfRange.buffer = 9;
    outOfRange.inPair = 7;
    outOfRange.outPair = 1;
    LiveConfig stereo = usbConfig(0);
    stereo.inId = kMic.id;
    stereo.inPair = 7;
    stereo.outId = kSpeakers.id;
    stereo.outPair = 1;
    LiveConfig negative = usbConfig(0);
    negative.buffer = -4;
    negative.inPair = -1;
    LiveConfig missing = usbConfig(0);
    // The missing input falls back to the microphone, whose one pair cannot take index 1, so 0 is
    // shown. The USB output is present and keeps its pair 1.
    missing.inId = L"{0.0.1.00000000}.{gone}";
    missing.inPair = 1;
    missing.outPair = 1;
    LiveConfig loop = usbConfig(0);
    // Loopback entries follow the capture devices: microphone 0, USB input 1, loopback of the
    // speakers 2.
    loop.inId = kSpeakers.id;
    loop.inLoop = 1;
    LiveConfig loopFlagOdd = loop;
    loopFlagOdd.inLoop = 5;
    const Case cases[] = {
        {"defaults", LiveConfig{}, 0, 0, 0, 0, 3},
        {"buffer 9 selects 20 ms, pair 7 of four channels the first", outOfRange, 1, 0, 1, 1, 4},
        {"pair 7 and pair 1 on stereo devices: the only pair", stereo, 0, 0, 0, 0, 3},
        {"negative values select the first item", negative, 1, 0, 1, 0, 0},
        {"a saved device not listed: the first, and its first pair", missing, 0, 0, 1, 1, 3},
        {"a loopback input", loop, 2, 0, 1, 0, 3},
        {"a loopback flag that is neither 0 nor 1 matches nothing", loopFlagOdd, 0, 0, 1, 0, 3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Session r;
        builtInAndUsb(r.w);
        r.launch(k.cfg);
        EXPECT_EQ(r.w.boxes[kLiveInDevBox].sel, k.inSel);
        EXPECT_EQ(r.w.boxes[kLiveInPairBox].sel, k.inPairSel);
        EXPECT_EQ(r.w.boxes[kLiveOutDevBox].sel, k.outSel);
        EXPECT_EQ(r.w.boxes[kLiveOutPairBox].sel, k.outPairSel);
        EXPECT_EQ(r.w.boxes[kLiveBufferBox].sel, k.bufferSel);
        EXPECT_EQ(r.w.boxes[kLiveBufferBox].items.size(), 5u);
        EXPECT_TRUE(r.w.saves.empty()) << "what was read is not rewritten until something changes";
        // Checks that the corrections stay in the boxes: with a saved buffer of 9 the box shows 4
        // and the configuration still holds 9.
        EXPECT_EQ(r.app->config(), k.cfg);
    }
}

TEST(LiveRunState, NoEndpointsAtAll) {
    Session r;
    r.launch(usbConfig(0));
    const LiveBox& in = r.w.boxes[kLiveInDevBox];
    const LiveBox& out = r.w.boxes[kLiveOutDevBox];
    // The placeholder is item 0 and selected, so its index looks like a valid choice. What marks
    // it is that the device list behind the box is empty, the case liveApplySelections is tested
    // with further down.
    EXPECT_EQ(in.items, std::vector<std::wstring>({row(ZBT_NO_INPUT)}));
    EXPECT_EQ(out.items, std::vector<std::wstring>({row(ZBT_NO_OUTPUT)}));
    EXPECT_EQ(in.sel, 0);
    EXPECT_FALSE(in.enabled);
    EXPECT_FALSE(out.enabled);
    for (int id : {kLiveInPairBox, kLiveOutPairBox}) {
        EXPECT_TRUE(r.w.boxes[id].items.empty());
        EXPECT_EQ(r.w.boxes[id].sel, -1);
        EXPECT_FALSE(r.w.boxes[id].enabled);
    }
    // START stores nothing over the saved ids while the boxes show their placeholders.
    r.app->onStartStop();
    ASSERT_FALSE(r.w.saves.empty());
    EXPECT_EQ(r.w.saves.back().inId, kUsbIn.id);
    EXPECT_EQ(r.w.saves.back().outId, kUsbOut.id);
    EXPECT_EQ(r.w.status, row(ZBT_NO_DEVICE_SELECTED));
}

// Follows one session through a refused start, a language switch and a running engine. All changes
// reach the window through the half-second tick, so the sums of the advances matter.
TEST(LiveRunState, LanguageAndStatusOnTheTick) {
    Session r;
    builtInOnly(r.w);
    LiveConfig cfg;
    cfg.buffer = 2;
    // Set before launch but without effect there: the default configuration does not start by
    // itself, so the refusal appears at the click.
    r.w.refuseWith = L"Input: exclusive use";
    r.launch(cfg);
    EXPECT_TRUE(r.w.armed(kLiveTimerTick));
    r.app->onStartStop();
    EXPECT_EQ(r.w.status, L"Input: exclusive use");
    EXPECT_EQ(r.w.texts[kLiveInLabel], row(ZBT_INPUT_SOURCE));
    // A language chosen in the editor reaches the bar within half a second.
    r.w.lang = ZB_LANG_DE;
    const int invalidations = r.w.invalidations;
    // No time has passed since launch, so the first tick is due at 500 ms: the old text at 499,
    // the new one a millisecond later.
    r.w.advance(499);
    EXPECT_EQ(r.w.texts[kLiveInLabel], row(ZBT_INPUT_SOURCE, ZB_LANG_EN));
    r.w.advance(1);
    EXPECT_EQ(r.w.texts[kLiveInLabel], row(ZBT_INPUT_SOURCE, ZB_LANG_DE));
    EXPECT_EQ(r.w.texts[kLiveOutLabel], row(ZBT_OUTPUT_PLAYBACK, ZB_LANG_DE));
    EXPECT_EQ(r.w.texts[kLiveBufferLabel], row(ZBT_BUFFER_LABEL, ZB_LANG_DE));
    EXPECT_EQ(r.w.texts[kLiveAutoCaption], row(ZBT_START_WHEN_OPENED, ZB_LANG_DE));
    // The first buffer entry is a word and not a number, so the box has to be filled again for the
    // new language. That could lose the selection, which is checked next.
    EXPECT_EQ(r.w.boxes[kLiveBufferBox].items[0], row(ZBT_SMALLEST, ZB_LANG_DE));
    EXPECT_EQ(r.w.boxes[kLiveBufferBox].sel, 2) << "the buffer choice is kept";
    EXPECT_TRUE(r.app->lastError().empty()) << "a shown message is cleared";
    EXPECT_EQ(r.w.status, row(ZBT_STOPPED, ZB_LANG_DE));
    EXPECT_EQ(r.w.texts[kLiveStartButton], L"START");
    // The whole switch costs one repaint, however many texts changed.
    EXPECT_EQ(r.w.invalidations, invalidations + 1);
    // Only when the language really changed.
    r.w.advance(5000);
    EXPECT_EQ(r.w.invalidations, invalidations + 1);

    // Running: the tick refreshes the figures; a hot DSP peak shows orange until a calmer interval.
    r.w.refuseWith.clear();
    r.app->onStartStop();
    ASSERT_TRUE(r.w.running);
    EXPECT_EQ(r.w.texts[kLiveStartButton], L"STOPP");
    r.w.figures.inRate = r.w.figures.outRate = 48000;
    // 0.85 lies above the 0.7 limit for orange, and 0.2 below it. The colour must follow at the
    // next tick in both directions.
    r.w.figures.peakLoad = 0.85;
    r.w.advance(500);
    EXPECT_EQ(r.w.colour, kLiveColourHot);
    EXPECT_NE(r.w.status.find(L"DSP 85 %"), std::wstring::npos);
    r.w.figures.peakLoad = 0.2;
    r.w.advance(500);
    EXPECT_EQ(r.w.colour, kLiveColourRunning);
    // Eleven characters: the dot, two spaces, "48,0", a space and "kHz". With equal rates one rate
    // is shown, here with the German comma.
    EXPECT_EQ(r.w.status.substr(0, 11), L"\u25CF  48,0 kHz");
}

TEST(LiveRunState, AutostartBoxAndCaption) {
    Session r;
    builtInOnly(r.w);
    // The check mark comes from autostart alone. wasRunning is 0, so an armed box does not start
    // anything.
    r.launch(usbConfig(0, 1));
    EXPECT_TRUE(r.w.checked);
    // A click on the caption does not change the box, so the app has to set it and save. A click
    // on the box has already changed it: onAutostartBox takes the new state and must not turn it
    // over again.
    r.app->onAutostartCaption(); // the caption turns the box over
    EXPECT_FALSE(r.w.checked);
    ASSERT_EQ(r.w.saves.size(), 1u);
    EXPECT_EQ(r.w.saves.back().autostart, 0);
    r.app->onAutostartCaption();
    EXPECT_TRUE(r.w.checked);
    EXPECT_EQ(r.w.saves.back().autostart, 1);
    r.app->onAutostartBox(false); // the box itself, already toggled by the click
    EXPECT_EQ(r.w.saves.back().autostart, 0);
    EXPECT_FALSE(r.app->autostartChecked());
    // Three clicks, one save each.
    EXPECT_EQ(r.w.saves.size(), 3u);
    EXPECT_TRUE(r.w.starts.empty());
}

// Calls the storing rule directly. After the two lists come input, input pair, output, output pair
// and buffer, as box indexes.
TEST(LiveRunState, StoreSelectionsRule) {
    const std::vector<DevEntry> ins = {kMic, kUsbIn};
    std::vector<DevEntry> loops = {kSpeakers};
    loops[0].loopback = true;
    LiveConfig c = usbConfig(1);
    // An index of -1 is stored as 0 for the pair and the buffer. The output pair 2 is stored as
    // given, although the speakers have one pair: the rule does not check pairs against the
    // device.
    liveApplySelections(c, ins, {kSpeakers}, 0, -1, 0, 2, -1);
    EXPECT_EQ(c.inId, kMic.id);
    EXPECT_EQ(c.inLoop, 0);
    EXPECT_EQ(c.outId, kSpeakers.id);
    EXPECT_EQ(c.inPair, 0);
    EXPECT_EQ(c.outPair, 2);
    EXPECT_EQ(c.buffer, 0);
    EXPECT_EQ(c.wasRunning, 1);
    // Beyond the lists (a placeholder) or no selection: the ids stay.
    liveApplySelections(c, {}, {}, 0, 1, -1, 0, 4);
    EXPECT_EQ(c.inId, kMic.id);
    EXPECT_EQ(c.outId, kSpeakers.id);
    EXPECT_EQ(c.buffer, 4);
    // Index 5 is beyond the empty output list, so the speakers stay as output. The input takes
    // both the id and the loopback flag from its entry.
    liveApplySelections(c, loops, {}, 0, 0, 5, 0, 3);
    EXPECT_EQ(c.inId, kSpeakers.id);
    EXPECT_EQ(c.inLoop, 1);
    EXPECT_EQ(c.outId, kSpeakers.id);
}

// Thousands of random events (plugging, pulling, engine failures, bursts of notifications, user
// clicks, language switches, time passing with jitter) against the rules that must always hold.
TEST(LiveRunState, RandomWorldKeepsTheRules) {
    const DevEntry pool[] = {kMic, kUsbIn, kSpeakers, kUsbOut, kHdmi};
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(seed);
        // Unsigned arithmetic wraps, so the products may exceed 32 bits. The seeds are fixed, and
        // the seed and step printed with a failure lead back to it.
        uint32_t s = seed * 2654435761u;
        auto rnd = [&s](uint32_t n) {
            // A linear congruential generator. Its lowest bits repeat after very few steps, so
            // they are shifted out before the remainder is taken.
            s = s * 1664525u + 1013904223u;
            return (s >> 8) % n;
        };
        Session r;
        builtInAndUsb(r.w);
        r.launch(usbConfig(int(rnd(2)), int(rnd(2))));
        bool user = false; // the start in progress was asked for by the user
        size_t checkedStarts = r.w.starts.size();
        for (int step = 0; step < 1500; ++step) {
            // A copy from before the step, because the step itself may change the choices. An
            // automatic start is measured against what was saved when it began.
            LiveConfig savedBefore = r.app->config();
            user = false;
            // Eight of the twelve values are events; the other four let time pass, so about a
            // third of the steps run the timers.
            switch (rnd(12)) {
            case 0: { // pull a device (an engine error follows if it was in use)
                const DevEntry& d = pool[rnd(5)];
                // The last start tells which devices are in use. A loopback input carries the id
                // of its output, so pulling that output counts as well.
                const bool inUse = r.w.running && !r.w.starts.empty() &&
                                   (r.w.starts.back().in == d.id || r.w.starts.back().out == d.id);
                r.w.removeDevice(d.id);
                // Half of the time no error follows, as with a capture device that just stops
                // delivering. There may also be no notification at all, since rnd(4) can give 0.
                if (inUse && rnd(2)) r.w.postEngineError(int(rnd(5)));
                for (uint32_t n = rnd(4); n > 0; --n)
                    r.w.postDevicesChanged(int(rnd(300)));
                break;
            }
            case 1: { // plug a device back
                const DevEntry& d = pool[rnd(5)];
                auto& list = d.id.find(L"{0.0.1") == 0 ? r.w.captures : r.w.renders;
                // Keeps a device from being listed twice. The notification is sent either way, so
                // re-checks that find nothing new are covered too.
                bool there = false;
                for (const auto& e : list)
                    there = there || e.id == d.id;
                if (!there) list.push_back(d);
                r.w.postDevicesChanged(int(rnd(50)));
                break;
            }
            case 2:
                if (r.w.running) r.w.postEngineError(int(rnd(20)));
                break;
            case 3:
                user = true;
                r.app->onStartStop();
                break;
            case 4: {
                user = true;
                // Relies on the five box ids being consecutive, beginning with the input device
                // box.
                const int id = kLiveInDevBox + int(rnd(5));
                const int n = int(r.w.boxes[id].items.size());
                // An empty box gives -1, the value for no selection. It also avoids rnd(0), which
                // would divide by zero.
                r.app->onBoxChanged(id, n ? int(rnd(uint32_t(n))) : -1);
                break;
            }
            case 5:
                r.app->onAutostartCaption();
                break;
            case 6:
                r.w.lang = int(rnd(4));
                break;
            case 7:
                // Set about one time in four and otherwise cleared. It holds until this case comes
                // up again, so several starts in a row can be refused.
                r.w.refuseWith = rnd(4) == 0 ? L"Input: exclusive use" : L"";
                break;
            default:
                // Up to 2499 ms: a step may end before the 400 ms re-check, between it and the 1
                // second retry, or after both.
                r.w.advance(int(rnd(2500)));
                break;
            }
            // Every start that the user did not ask for uses the saved devices.
            for (; checkedStarts < r.w.starts.size(); ++checkedStarts) {
                const auto& st = r.w.starts[checkedStarts];
                if (!user) {
                    EXPECT_EQ(st.in, savedBefore.inId) << "step " << step;
                    EXPECT_EQ(st.out, savedBefore.outId) << "step " << step;
                }
            }
            // Running keeps the system awake, and the window says so.
            if (r.w.running) {
                // The reverse is not required: the system may be kept awake with nothing running,
                // while the app waits for a lost device.
                EXPECT_TRUE(r.w.awake) << "step " << step;
                EXPECT_TRUE(r.app->wantRun()) << "step " << step;
                EXPECT_TRUE(r.w.colour == kLiveColourRunning || r.w.colour == kLiveColourHot);
            } else {
                EXPECT_EQ(r.w.colour, r.app->lastError().empty() ? kLiveColourIdle : kLiveColourError)
                    << "step " << step;
                if (r.app->lastError().empty()) { // the language follows at the next tick
                    bool stopped = false;
                    // The language may have changed in a step that let no tick pass, so the
                    // stopped text is accepted in each language.
                    for (int lang = 0; lang < ZB_LANG_COUNT; ++lang)
                        stopped = stopped || r.w.status == row(ZBT_STOPPED, lang);
                    EXPECT_TRUE(stopped) << "step " << step;
                } else {
                    EXPECT_EQ(r.w.status, r.app->lastError()) << "step " << step;
                }
            }
            // One-shot timers do not keep firing.
            EXPECT_LE(r.w.timerRuns[kLiveTimerRecheck], r.w.notifications);
            if (r.w.armed(kLiveTimerRecheck)) {
                EXPECT_EQ(r.w.timers[kLiveTimerRecheck].period, kLiveRecheckMs);
            }
            // The file always names the running state of the last start or stop.
            if (!r.w.saves.empty() && r.w.running && !user) {
                EXPECT_EQ(r.w.saves.back().wasRunning, 1);
            }
        }
        // The random steps may end running, waiting or stopped; closing must withdraw the request
        // from each of these.
        r.app->onClose();
        EXPECT_FALSE(r.w.awake);
    }
}
