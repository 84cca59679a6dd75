// The live application's device catalogue on the simulated hardware: which devices each direction lists,
// AirPlay speakers as entries of their own, exact lookups by name or UID, a device that came back under a new
// id, latencies, channel counts and one direction switched off for an IOProc.
#import <Foundation/Foundation.h>

#include "ZLDevices.h"

#include <CoreAudio/hal_sim_control.h>
#include <CoreFoundation/CoreFoundation.h>

#include "zb_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
int gLang = ZB_LANG_DE;
} // namespace

// The application takes its language from the editor's module; here the test decides.
int zbLang() {
    return gLang;
}

namespace {

zbhal::DeviceSetup device(const std::string& name, const std::string& uid, uint32_t transport,
                          std::vector<int> ins, std::vector<int> outs, double rate = 48000) {
    zbhal::DeviceSetup d;
    d.name = name;
    d.uid = uid;
    d.transport = transport;
    d.rate = rate;
    for (int c : ins) {
        zbhal::StreamSetup s;
        s.channels = c;
        d.inputs.push_back(s);
    }
    for (int c : outs) {
        zbhal::StreamSetup s;
        s.channels = c;
        d.outputs.push_back(s);
    }
    return d;
}

std::vector<std::string> names(NSArray* entries) {
    std::vector<std::string> v;
    for (NSDictionary* e in entries)
        v.push_back([[e objectForKey:@"name"] UTF8String]);
    return v;
}

class Devices : public ::testing::Test {
  protected:
    void SetUp() override {
        pool = [NSAutoreleasePool new];
        zbhal::reset(true);
        gLang = ZB_LANG_DE;
        speakers = zbhal::addDevice(
            device("Lautsprecher", "BuiltInSpeakerDevice", kAudioDeviceTransportTypeBuiltIn, {}, {2}, 44100));
        mic = zbhal::addDevice(
            device("Mikrofon", "BuiltInMicrophoneDevice", kAudioDeviceTransportTypeBuiltIn, {1}, {}, 44100));
        usb = zbhal::addDevice(device("USB Audio", "usb-a", kAudioDeviceTransportTypeUSB, {2, 2}, {2, 2, 4}));
        zbhal::DeviceSetup air =
            device("Wohnung", "airplay-1", kAudioDeviceTransportTypeAirPlay, {}, {2}, 44100);
        air.outSources = {{11,
                           "K\xC3\xBC"
                           "che",
                           true},
                          {12, "Wohnzimmer", true},
                          {13, "", false}};
        airplay = zbhal::addDevice(air);
        twin = zbhal::addDevice(device("USB Audio", "usb-b", kAudioDeviceTransportTypeUSB, {2}, {2}));
        empty = zbhal::addDevice(device("Stumm", "mute-1", kAudioDeviceTransportTypeVirtual, {}, {}));
    }
    void TearDown() override { [pool release]; }
    NSAutoreleasePool* pool = nil;
    AudioObjectID speakers = 0, mic = 0, usb = 0, airplay = 0, twin = 0, empty = 0;
};

TEST_F(Devices, EachDirectionListsItsDevices) {
    const std::string kitchen = "AirPlay: K\xC3\xBC"
                                "che";
    const struct {
        int direction;
        std::vector<std::string> names;
    } cases[] = {
        {kZLDirIn, {"Mikrofon", "USB Audio", "USB Audio"}},
        {kZLDirOut,
         {"Lautsprecher", "USB Audio", kitchen, "AirPlay: Wohnzimmer", "AirPlay: 13", "USB Audio"}},
        {kZLDirBoth, {"USB Audio", "USB Audio"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(listDevices(c.direction)), c.names) << c.direction;

    // The fields of one entry, and the speakers sharing their device's id and UID.
    NSArray* outs = listDevices(kZLDirOut);
    NSDictionary* u = [outs objectAtIndex:1];
    EXPECT_EQ([[u objectForKey:@"id"] unsignedIntValue], usb);
    EXPECT_STREQ([[u objectForKey:@"uid"] UTF8String], "usb-a");
    EXPECT_EQ([[u objectForKey:@"in"] intValue], 4);
    EXPECT_EQ([[u objectForKey:@"out"] intValue], 8);
    EXPECT_EQ([[u objectForKey:@"sr"] doubleValue], 48000.0);
    EXPECT_STREQ([[u objectForKey:@"type"] UTF8String], "USB");
    EXPECT_EQ([[u objectForKey:@"src"] intValue], -1);
    const int srcs[] = {11, 12, 13};
    for (int k = 0; k < 3; ++k) {
        NSDictionary* s = [outs objectAtIndex:NSUInteger(2 + k)];
        EXPECT_EQ([[s objectForKey:@"id"] unsignedIntValue], airplay);
        EXPECT_STREQ([[s objectForKey:@"uid"] UTF8String], "airplay-1");
        EXPECT_EQ([[s objectForKey:@"src"] intValue], srcs[k]);
        EXPECT_STREQ([[s objectForKey:@"type"] UTF8String], "AirPlay");
    }
    // Built-in in the current language.
    EXPECT_STREQ([[[listDevices(kZLDirOut) objectAtIndex:0] objectForKey:@"type"] UTF8String], "integriert");
    gLang = ZB_LANG_EN;
    EXPECT_STREQ([[[listDevices(kZLDirOut) objectAtIndex:0] objectForKey:@"type"] UTF8String], "built-in");
}

TEST_F(Devices, AirPlayWithoutSpeakersIsOneEntry) {
    zbhal::removeDevice(airplay);
    const AudioObjectID plain =
        zbhal::addDevice(device("Box", "airplay-2", kAudioDeviceTransportTypeAirPlay, {}, {2}, 44100));
    NSArray* outs = listDevices(kZLDirOut);
    NSDictionary* last = [outs objectAtIndex:[outs count] - 1];
    EXPECT_EQ([[last objectForKey:@"id"] unsignedIntValue], plain);
    EXPECT_STREQ([[last objectForKey:@"name"] UTF8String], "Box");
    EXPECT_EQ([[last objectForKey:@"src"] intValue], -1);
}

TEST_F(Devices, FindDevIsExact) {
    const struct {
        const char* query;
        int direction;
        AudioObjectID want; // 0: not found
        int src;
    } cases[] = {
        {"USB Audio", kZLDirBoth, usb, -1},        // the first of two equal names
        {"usb-b", kZLDirBoth, twin, -1},           // the UID picks the other one
        {"usb audio", kZLDirBoth, 0, -1},          // case matters
        {"USB", kZLDirBoth, 0, -1},                // no part matches
        {"Lautsprecher", kZLDirBoth, 0, -1},       // outputs only
        {"Lautsprecher", kZLDirOut, speakers, -1}, //
        {"AirPlay: Wohnzimmer", kZLDirOut, airplay, 12},
        {"airplay-1", kZLDirOut, airplay, 11}, // its first speaker
        {"", kZLDirIn, 0, -1},
    };
    for (const auto& c : cases) {
        NSDictionary* e = findDev(c.query, c.direction);
        if (!c.want) {
            EXPECT_EQ(e, nil) << c.query;
            continue;
        }
        ASSERT_NE(e, nil) << c.query;
        EXPECT_EQ([[e objectForKey:@"id"] unsignedIntValue], c.want) << c.query;
        EXPECT_EQ([[e objectForKey:@"src"] intValue], c.src) << c.query;
    }
    EXPECT_EQ(findDev(nullptr, kZLDirOut), nil);
    EXPECT_EQ(findDev("\xFF\xFE", kZLDirOut), nil); // not UTF-8
}

TEST_F(Devices, DevAliveWantsIdAndUid) {
    EXPECT_TRUE(devAlive(usb, @"usb-a", kZLDirIn));
    EXPECT_FALSE(devAlive(usb, @"usb-b", kZLDirIn));
    EXPECT_FALSE(devAlive(speakers, @"BuiltInSpeakerDevice", kZLDirIn)); // not an input
    EXPECT_FALSE(devAlive(usb, nil, kZLDirIn));
    zbhal::removeDevice(usb);
    EXPECT_FALSE(devAlive(usb, @"usb-a", kZLDirIn));
    const AudioObjectID back =
        zbhal::addDevice(device("USB Audio", "usb-a", kAudioDeviceTransportTypeUSB, {2, 2}, {2, 2, 4}));
    EXPECT_NE(back, usb);
    EXPECT_FALSE(devAlive(usb, @"usb-a", kZLDirIn)); // back, but under another id
    EXPECT_TRUE(devAlive(back, @"usb-a", kZLDirIn));
    EXPECT_TRUE(devAlive(airplay, @"airplay-1", kZLDirOut));
}

TEST_F(Devices, ChannelsAndLatencies) {
    EXPECT_EQ(devChannels(usb, kAudioObjectPropertyScopeInput), 4);
    EXPECT_EQ(devChannels(usb, kAudioObjectPropertyScopeOutput), 8);
    EXPECT_EQ(devChannels(mic, kAudioObjectPropertyScopeOutput), 0);
    EXPECT_EQ(devChannels(empty, kAudioObjectPropertyScopeInput), 0);
    EXPECT_EQ(devChannels(9999, kAudioObjectPropertyScopeInput), 0);

    zbhal::DeviceSetup s = device("Latent", "lat-1", kAudioDeviceTransportTypeUSB, {2, 2}, {2});
    s.inLatency = 12;
    s.inSafety = 8;
    s.inputs[0].latency = 5;
    s.inputs[1].latency = 99; // only the first stream counts
    s.outLatency = 30;
    s.outputs[0].latency = 3;
    const AudioObjectID lat = zbhal::addDevice(s);
    EXPECT_EQ(devLatency(lat, kAudioObjectPropertyScopeInput, 128), 128u + 12 + 8 + 5);
    EXPECT_EQ(devLatency(lat, kAudioObjectPropertyScopeOutput, 64), 64u + 30 + 3);
    EXPECT_EQ(devLatency(mic, kAudioObjectPropertyScopeOutput, 64), 64u); // no output streams
    EXPECT_EQ(devLatency(9999, kAudioObjectPropertyScopeInput, 32), 32u);
}

struct Seen {
    int calls = 0;
    bool inData = false, outData = false;
};

OSStatus seeProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
                 AudioBufferList* out, const AudioTimeStamp*, void* client) {
    Seen& s = *static_cast<Seen*>(client);
    s.calls++;
    s.inData = in->mNumberBuffers > 0 && (in->mBuffers[0].mData || in->mBuffers[1].mData);
    s.outData = out->mNumberBuffers > 0 && out->mBuffers[0].mData;
    return noErr;
}

// streamUsage leaves an IOProc without the switched-off direction's data; the other IOProc keeps both.
TEST_F(Devices, StreamUsageSwitchesOffOneDirection) {
    static Seen a, b, c;
    a = Seen{};
    b = Seen{};
    c = Seen{};
    AudioDeviceIOProcID pa = nullptr, pb = nullptr, pc = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(usb, seeProc, &a, &pa), noErr);
    ASSERT_EQ(AudioDeviceCreateIOProcID(usb, seeProc, &b, &pb), noErr);
    ASSERT_EQ(AudioDeviceCreateIOProcID(speakers, seeProc, &c, &pc), noErr);
    streamUsage(usb, pa, kAudioObjectPropertyScopeInput);
    streamUsage(speakers, pc, kAudioObjectPropertyScopeInput); // no input streams: nothing to do
    AudioDeviceStart(usb, pa);
    AudioDeviceStart(usb, pb);
    AudioDeviceStart(speakers, pc);
    zbhal::run(0.05);
    AudioDeviceStop(usb, pa);
    AudioDeviceStop(usb, pb);
    AudioDeviceStop(speakers, pc);
    ASSERT_GT(a.calls, 0);
    EXPECT_FALSE(a.inData);
    EXPECT_TRUE(a.outData);
    EXPECT_TRUE(b.inData);
    EXPECT_TRUE(b.outData);
    ASSERT_GT(c.calls, 0);
    EXPECT_TRUE(c.outData);
    for (auto p : {pa, pb})
        AudioDeviceDestroyIOProcID(usb, p);
    AudioDeviceDestroyIOProcID(speakers, pc);
}

} // namespace
