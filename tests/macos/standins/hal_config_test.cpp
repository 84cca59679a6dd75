// The device-set file: what each key makes of a device, which lines are refused (with their line number),
// and the application's path: the file named by ZBHAL_DEVICES is read on the first hardware call.
#include "hal_test_util.h"

#include <CoreAudio/hal_config.h>
#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Feeds device-set text to the parser and checks both the fields it fills and the exact error text
// it gives. The first two tests work on strings in memory and make no hardware call; the third
// then lists the devices, which loads the file named by the environment. The last one resets the
// hardware and loads files by path. That order matters: a test that touched the hardware before
// the third one would use up the first call it depends on.
TEST(DeviceSet, KeysFillTheSetup) {
    const char* text = "# comment\n"
                       "[device]\n"
                       "name = Studio Interface  # trailing comment\n"
                       "uid = usb-1\n"
                       "transport = thunderbolt\n"
                       "rate = 96000\n"
                       "rates = 48000 96000\n"
                       "drift_ppm = +300\n"
                       "inputs = 2 1\n"
                       "outputs = 8\n"
                       "input_latency = 3 4\n"
                       "short_frames_out = 16\n"
                       "buffer = 256\n"
                       "buffer_range = 32 2048\n"
                       "grant = 8192\n"
                       "latency = 10 20\n"
                       "safety = 4 6\n"
                       "source_in = 5 Line In\n"
                       "source_out = 7\n"
                       "jitter_ms = 0.5\n"
                       "feed = sine 1000 0.5 1\n"
                       "feed = music 3\n"
                       "feed = wav /tmp/with space.wav 0\n"
                       "record = /tmp/out file.wav 12.5\n"
                       "[device]\n"
                       "name = Second\n"
                       "uid = s2\n";
    // The text covers the awkward cases on purpose: a full-line comment, a trailing comment that
    // must not end up in the name, values with spaces, and a feed key given three times.
    std::vector<zbhal::DeviceSetup> d;
    std::string err;
    ASSERT_TRUE(zbhal::parseDeviceSet(text, d, err)) << err;
    ASSERT_EQ(d.size(), 2u);
    const zbhal::DeviceSetup& a = d[0];
    EXPECT_EQ(a.name, "Studio Interface");
    EXPECT_EQ(a.transport, UInt32(kAudioDeviceTransportTypeThunderbolt));
    EXPECT_EQ(a.rate, 96000.0);
    EXPECT_EQ(a.rates, (std::vector<double>{48000, 96000}));
    // drift_ppm is in parts per million and drift is a plain ratio, so +300 becomes 300 / 1e6 =
    // 0.0003. In the same way jitter_ms = 0.5 becomes 0.0005 seconds below.
    EXPECT_DOUBLE_EQ(a.drift, 0.0003);
    ASSERT_EQ(a.inputs.size(), 2u);
    EXPECT_EQ(a.inputs[1].channels, 1);
    EXPECT_EQ(a.inputs[1].latency, 4u);
    EXPECT_EQ(a.outputs[0].channels, 8);
    EXPECT_EQ(a.outputs[0].shortFrames, 16);
    EXPECT_EQ(a.bufferFrames, 256u);
    EXPECT_EQ(a.minBuffer, 32u);
    EXPECT_EQ(a.maxBuffer, 2048u);
    EXPECT_EQ(a.grant, 8192u);
    // The two latency values (10 and 20) and the two safety values (4 and 6) are checked as one
    // sum, 10 + 20 + 4 + 6 = 40, so this does not tell which value went to which direction.
    EXPECT_EQ(a.inLatency + a.outLatency + a.inSafety + a.outSafety, 40u);
    ASSERT_EQ(a.inSources.size(), 1u);
    EXPECT_EQ(a.inSources[0].name, "Line In");
    ASSERT_EQ(a.outSources.size(), 1u);
    // A source given only by its id is still a source, but is marked as unnamed.
    EXPECT_FALSE(a.outSources[0].named);
    EXPECT_DOUBLE_EQ(a.jitter, 0.0005);
    // Feeds add up in file order instead of replacing each other. The channel is the optional last
    // value: the sine has 1, the music has none and gets -1.
    ASSERT_EQ(a.feeds.size(), 3u);
    EXPECT_EQ(a.feeds[0].kind, zbhal::InputFeed::Sine);
    EXPECT_EQ(a.feeds[0].channel, 1);
    EXPECT_EQ(a.feeds[1].seed, 3u);
    EXPECT_EQ(a.feeds[1].channel, -1);
    // Only the last word is taken off as the channel, so the path keeps its space. The recording
    // path below works the same way, with 12.5 seconds as its last word.
    EXPECT_EQ(a.feeds[2].path, "/tmp/with space.wav");
    EXPECT_EQ(a.feeds[2].channel, 0);
    EXPECT_EQ(a.recordPath, "/tmp/out file.wav");
    EXPECT_EQ(a.recordSeconds, 12.5);
    EXPECT_EQ(d[1].name, "Second");
}

TEST(DeviceSet, BadLinesAreRefusedWithTheirLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"name = x\n", "line 1: a key before the first [device]"},
        {"[device]\nname = x\nuid = y\nspeed = 3\n", "line 4: unknown key \"speed\""},
        {"[device]\nrate = fast\n", "line 2: bad value for rate: \"fast\""},
        {"[device]\nrate = nan\n", "line 2: bad value for rate: \"nan\""},
        {"[device]\nrate = -48000\n", "line 2: bad value for rate: \"-48000\""},
        {"[device]\ninputs = 2 0\n", "line 2: bad value for inputs: \"2 0\""},
        {"[device]\ninputs = 2\ninput_latency = 1 2\n", "line 3: bad value for input_latency: \"1 2\""},
        {"[device]\nbuffer_range = 512 64\n", "line 2: bad value for buffer_range: \"512 64\""},
        {"[device]\ntransport = carrier pigeon\n", "line 2: bad value for transport: \"carrier pigeon\""},
        {"[device]\nfeed = square 100\n", "line 2: bad value for feed: \"square 100\""},
        {"[device]\nrecord = /tmp/x.wav\n", "line 2: bad value for record: \"/tmp/x.wav\""},
        {"[device]\njust words\n", "line 2: expected key = value"},
        {"[device]\nname = only a name\n", "device 1 needs a name and a uid"},
    };
    for (const auto& c : cases) {
        // One element is put in beforehand, so that a parser clearing or extending the output
        // before failing would show in the size check.
        std::vector<zbhal::DeviceSetup> d(1);
        std::string err;
        EXPECT_FALSE(zbhal::parseDeviceSet(c.text, d, err)) << c.text;
        EXPECT_EQ(err, c.error) << c.text;
        EXPECT_EQ(d.size(), 1u); // the output is left alone on failure
    }
}

std::string name(AudioObjectID dev) {
    const AudioObjectPropertyAddress a = addr(kAudioObjectPropertyName);
    CFStringRef s = nullptr;
    UInt32 size = sizeof s;
    // A failed read and a null string both give an empty name, which cannot match the names
    // expected below.
    if (AudioObjectGetPropertyData(dev, &a, 0, nullptr, &size, &s) || !s) return "";
    char buf[128];
    CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8);
    // The property read hands its caller a reference to the string, so it is released here once
    // the text is copied.
    CFRelease(s);
    return buf;
}

// The file is read on the first hardware call (the tests above do not touch the hardware): the example set
// as the application sees it.
TEST(DeviceSet, TheApplicationReadsTheFileOfItsEnvironment) {
    // Without the variable there is no device set to find, so the test ends here instead of
    // failing on each device.
    ASSERT_NE(std::getenv("ZBHAL_DEVICES"), nullptr);
    const std::vector<AudioObjectID> ids = deviceList();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(name(ids[0]), "Eingebautes Mikrofon");
    EXPECT_EQ(name(ids[1]), "Studio Interface");
    EXPECT_EQ(name(ids[2]), "Wohnzimmer");
    EXPECT_EQ(getScalar<UInt32>(ids[2], kAudioDevicePropertyLatency, kAudioObjectPropertyScopeOutput), 2000u);
    EXPECT_EQ(getScalar<UInt32>(ids[2], kAudioDevicePropertyDataSource, kAudioObjectPropertyScopeOutput),
              11u);
    EXPECT_EQ(getScalar<UInt32>(ids[1], kAudioDevicePropertyBufferFrameSize), 128u);
    // Loading the set this way leaves the hardware in real time; virtual time is what reset(true)
    // asks for.
    EXPECT_FALSE(zbhal::isVirtualTime());
}

// A file that cannot be read or parsed adds no device at all, and says why.
TEST(DeviceSet, BrokenFilesAddNothing) {
    // Starts from an empty device list, so the emptiness check at the end speaks only of the two
    // failed loads.
    zbhal::reset(true);
    std::string err;
    EXPECT_FALSE(zbhal::loadDeviceSet("/nonexistent/devices.txt", err));
    EXPECT_EQ(err, "cannot open /nonexistent/devices.txt");
    const std::string path = ::testing::TempDir() + "hal_broken_devices.txt";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("[device]\nname = Good\nuid = good-1\noutputs = 2\n[device]\nname = Bad\nuid = b\nrate = 0\n",
               f);
    std::fclose(f);
    EXPECT_FALSE(zbhal::loadDeviceSet(path, err));
    EXPECT_EQ(err, "line 8: bad value for rate: \"0\"");
    EXPECT_TRUE(deviceList().empty());
    std::remove(path.c_str());
}

} // namespace
