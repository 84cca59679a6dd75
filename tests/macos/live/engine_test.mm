// The live engine on the simulated hardware in virtual time: two drifting devices through the ring, one
// device bit for bit against a second unit, channel mapping, devices that vanish or change rate, start
// failures and buffers shorter than the cycle.
#include "engine_test_util.h"

#include "zl_tone_fit.h"

#include <cstring>

using namespace zltest;

namespace {

struct DriftCase {
    double inRate, outRate, drift;
    uint32_t inBuf, outBuf;
    bool settlingUnderrun; // the controller may underrun once in the first two seconds
};

class TwoDevices : public Engine, public ::testing::WithParamInterface<DriftCase> {};

// 60 simulated seconds; the unit is bypassed, so the ring alone can change the tone.
TEST_P(TwoDevices, DriftFollowedWithoutDropoutsAndTheToneUnchanged) {
    const DriftCase c = GetParam();
    zbhal::DeviceSetup in = device("In", c.inRate, {2}, {}, c.inBuf);
    in.feeds = {sine(1000.0, 0.5)};
    in.grant = c.inBuf;
    zbhal::DeviceSetup out = device("Out", c.outRate, {}, {2}, c.outBuf, c.drift);
    out.grant = c.outBuf;
    const AudioObjectID inDev = zbhal::addDevice(in);
    const AudioObjectID outDev = zbhal::addDevice(out);
    ASSERT_TRUE(inDev && outDev);
    // Each device grants a fixed size here, so the two sides run with different buffers.
    ASSERT_EQ(text(engineStart(inDev, outDev, -1, 0, 0, 256)), "(nil)");
    setBypass(gE.au, 1);
    ASSERT_EQ(gE.inBuf, c.inBuf);
    ASSERT_EQ(gE.outBuf, c.outBuf);
    long lastDrops = 0;
    double lateDropAt = -1, worstFill = 0, ppmSum = 0;
    int ppmN = 0;
    const double trueRatio = c.inRate / (c.outRate * (1.0 + c.drift));
    for (int step = 1; step <= 600; ++step) {
        if (step == 501) zbhal::record(outDev, 10.0);
        zbhal::run(0.1);
        const double t = step * 0.1;
        const long d = engineDropouts();
        if (d != lastDrops && t > 2.0 && lateDropAt < 0) lateDropAt = t;
        lastDrops = d;
        if (t >= 20.0) {
            const double target = gE.ring.targetFill.load();
            worstFill = std::max(worstFill, std::fabs(gE.ring.smoothedFill.load() - target) / target);
        }
        if (t > 50.0) {
            ppmSum += (gE.ring.ratio.load() / trueRatio - 1.0) * 1e6;
            ++ppmN;
        }
    }
    engineStop();
    EXPECT_LT(lateDropAt, 0) << "dropout after 2 s at " << lateDropAt << " s";
    if (!c.settlingUnderrun) EXPECT_EQ(lastDrops, 0);
    EXPECT_LE(lastDrops, 1);
    EXPECT_LT(worstFill, 0.10);
    EXPECT_LT(std::fabs(ppmSum / ppmN), 10.0) << "controller off the true clock ratio";
    const std::vector<float> y = zbhal::recorded(outDev, 0);
    ASSERT_GE(y.size(), size_t(9.5 * c.outRate));
    const ZLToneFit fit =
        zlFitTone(y.data(), y.size(), 1000.0 / (1.0 + c.drift), c.outRate, size_t(c.outRate / 10));
    EXPECT_LT(std::fabs(fit.level), 0.05) << "level " << fit.level << " dB";
    EXPECT_LT(fit.rest, -90.0);
    printf("%.0f->%.0f drift %+.4f buffers %u/%u: dropouts %ld, fill off %.2f %%, controller %+.2f ppm, "
           "level %+.4f dB, "
           "rest %.1f dB\n",
           c.inRate, c.outRate, c.drift, c.inBuf, c.outBuf, lastDrops, worstFill * 100, ppmSum / ppmN,
           fit.level, fit.rest);
}

INSTANTIATE_TEST_SUITE_P(Drift, TwoDevices,
                         ::testing::Values(DriftCase{48000, 48000, +0.003, 64, 128, false},
                                           DriftCase{48000, 48000, -0.003, 512, 64, false},
                                           DriftCase{44100, 48000, +0.003, 512, 64, false},
                                           DriftCase{44100, 48000, -0.003, 64, 128, false},
                                           DriftCase{96000, 48000, +0.003, 64, 128, true},
                                           DriftCase{96000, 48000, -0.003, 512, 64, false}));

} // namespace

namespace {

// ---- one device: the callback against a second unit, channel mapping, mute ----

// Interleaved input of `channels` channels: a loud two-tone mix on every channel, each channel its own.
void fillInput(std::vector<float>& in, int channels, int frames, int64_t start) {
    in.assign(size_t(channels) * frames, 0.f);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const double t = double(start + i) / 48000.0;
            in[size_t(i) * channels + c] = float(0.7 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) +
                                                 0.5 * std::sin(2 * M_PI * 3100.0 * t));
        }
}

struct RefInput {
    const float* l;
    const float* r;
    static OSStatus render(void* ref, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                           UInt32 frames, AudioBufferList* data) {
        const RefInput* in = static_cast<const RefInput*>(ref);
        std::memcpy(data->mBuffers[0].mData, in->l, frames * 4);
        std::memcpy(data->mBuffers[1].mData, in->r, frames * 4);
        return noErr;
    }
};

TEST_F(Engine, OneDeviceCallbackIsBitIdenticalToASecondUnitOnTheSameInputPairAndBlocks) {
    setBypass(gE.au, 0);
    ASSERT_EQ(zlInitUnit(gE.au, 48000.0), noErr);
    gE.auRate = 48000.0;
    gE.inL = 2, gE.inR = 3, gE.outL = 2, gE.outR = 3; // pair 1 of a four-channel device, both ways
    gE.renderErrors.store(0);
    AudioUnit ref = createPlugin();
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(zlInitUnit(ref, 48000.0), noErr);
    static float refInL[kZLMaxFrames], refInR[kZLMaxFrames], refOutL[kZLMaxFrames], refOutR[kZLMaxFrames];
    RefInput refIn = {refInL, refInR};
    AURenderCallbackStruct cb = {RefInput::render, &refIn};
    ASSERT_EQ(AudioUnitSetProperty(ref, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb,
                                   sizeof cb),
              noErr);
    const int blocks[] = {64, 100, 512, 33, 4096, 1, 256, 480};
    std::vector<float> in, out;
    int64_t pos = 0;
    size_t differing = 0, silentWrong = 0;
    double outEnergy = 0;
    for (int rep = 0; rep < 8; ++rep)
        for (int n : blocks) {
            fillInput(in, 4, n, pos);
            out.assign(size_t(4) * n, 9.f);
            AudioBufferList inList = {1, {{4, UInt32(in.size() * 4), in.data()}}};
            AudioBufferList outList = {1, {{4, UInt32(out.size() * 4), out.data()}}};
            AudioTimeStamp ts = {};
            ts.mSampleTime = double(pos);
            ts.mFlags = kAudioTimeStampSampleTimeValid;
            ioProc(1, &ts, &inList, &ts, &outList, &ts, &gE);
            for (int i = 0; i < n; ++i) {
                refInL[i] = in[size_t(i) * 4 + 2];
                refInR[i] = in[size_t(i) * 4 + 3];
            }
            struct {
                UInt32 n;
                AudioBuffer b[2];
            } refOut = {2, {{1, UInt32(n * 4), refOutL}, {1, UInt32(n * 4), refOutR}}};
            AudioUnitRenderActionFlags flags = 0;
            ASSERT_EQ(
                AudioUnitRender(ref, &flags, &ts, 0, UInt32(n), reinterpret_cast<AudioBufferList*>(&refOut)),
                noErr);
            for (int i = 0; i < n; ++i) {
                differing += out[size_t(i) * 4 + 2] != refOutL[i] || out[size_t(i) * 4 + 3] != refOutR[i];
                silentWrong += out[size_t(i) * 4] != 0.f || out[size_t(i) * 4 + 1] != 0.f;
                outEnergy += double(out[size_t(i) * 4 + 2]) * out[size_t(i) * 4 + 2];
            }
            pos += n;
        }
    AudioComponentInstanceDispose(ref);
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(silentWrong, 0u) << "channels 1 and 2 must stay silent";
    EXPECT_GT(outEnergy, 1.0);
    EXPECT_EQ(gE.renderErrors.load(), 0u);
    EXPECT_EQ(gE.callbacks.load() >= 64, true);
}

struct MapCase {
    const char* what;
    std::vector<int> ins, outs;
    int inPair, outPair;
    int inL, inR, outL, outR;
    std::vector<double> expectRms; // per output channel: 0 means exactly silent
    bool leftEqualsRight;          // the two written channels carry the same samples
};

class Mapping : public Engine, public ::testing::WithParamInterface<MapCase> {};

TEST_P(Mapping, ChannelsReachTheirPlacesThroughTheDevice) {
    const MapCase c = GetParam();
    zbhal::DeviceSetup d = device("Dev", 48000, c.ins, c.outs, 256);
    // Every input channel has a tone of its own: 0.1, 0.2, 0.3, ... peak.
    int inChannels = 0;
    for (int n : c.ins)
        inChannels += n;
    for (int ch = 0; ch < inChannels; ++ch)
        d.feeds.push_back(sine(500.0 + 250.0 * ch, 0.1 * (ch + 1), ch));
    const AudioObjectID dev = zbhal::addDevice(d);
    ASSERT_TRUE(dev);
    ASSERT_EQ(text(engineStart(dev, dev, -1, c.inPair, c.outPair, 256)), "(nil)") << c.what;
    setBypass(gE.au, 1);
    EXPECT_FALSE(gE.twoDevices);
    EXPECT_EQ(gE.inL, c.inL);
    EXPECT_EQ(gE.inR, c.inR);
    EXPECT_EQ(gE.outL, c.outL);
    EXPECT_EQ(gE.outR, c.outR);
    zbhal::run(0.2);
    zbhal::record(dev, 1.0);
    zbhal::run(1.0);
    engineStop();
    EXPECT_EQ(gE.renderErrors.load(), 0u);
    for (size_t ch = 0; ch < c.expectRms.size(); ++ch) {
        const std::vector<float> y = zbhal::recorded(dev, int(ch));
        ASSERT_GT(y.size(), 40000u);
        const double r = rms(y, 4800);
        if (c.expectRms[ch] == 0)
            EXPECT_EQ(r, 0.0) << c.what << ": channel " << ch + 1;
        else
            EXPECT_NEAR(20 * std::log10(r / c.expectRms[ch]), 0.0, 0.05) << c.what << ": channel " << ch + 1;
    }
    if (c.leftEqualsRight) EXPECT_EQ(zbhal::recorded(dev, c.outL), zbhal::recorded(dev, c.outR)) << c.what;
}

const double kR = 1.0 / std::sqrt(2.0); // rms of a unit sine
INSTANTIATE_TEST_SUITE_P(
    OneDevice, Mapping,
    ::testing::Values(
        // Four channels as two streams of two: pair 2 in (tones 0.3 and 0.4) to channels 3/4, the others
        // zero.
        MapCase{"two streams, pair 2", {2, 2}, {2, 2}, 1, 1, 2, 3, 2, 3, {0, 0, 0.3 * kR, 0.4 * kR}, false},
        // One input channel feeds both sides.
        MapCase{"mono input", {1}, {2}, 0, 0, 0, 0, 0, 1, {0.1 * kR, 0.1 * kR}, true},
        // An output pair without its second channel: the left only.
        MapCase{"odd output", {2}, {3}, 0, 1, 0, 1, 2, -1, {0, 0, 0.1 * kR}, false},
        // A pair beyond the device's inputs is silence in, not moved to the first pair.
        MapCase{"pair beyond", {2}, {2}, 3, 0, 6, 6, 0, 1, {0, 0}, false}));

TEST_F(Engine, MuteGivesZerosWhileTheCallbacksRun) {
    zbhal::DeviceSetup d = device("Dev", 48000, {2}, {2}, 128);
    d.feeds = {sine(1000, 0.5)};
    const AudioObjectID dev = zbhal::addDevice(d);
    gE.mute.store(1);
    ASSERT_EQ(text(engineStart(dev, dev, -1, 0, 0, 128)), "(nil)");
    zbhal::record(dev, 1.0);
    zbhal::run(1.0);
    const uint64_t calls = gE.callbacks.load();
    engineStop();
    gE.mute.store(0);
    EXPECT_NEAR(double(calls), 48000.0 / 128, 2);
    for (int ch = 0; ch < 2; ++ch) {
        const std::vector<float> y = zbhal::recorded(dev, ch);
        ASSERT_GT(y.size(), 40000u);
        EXPECT_EQ(rms(y), 0.0);
    }
}

TEST_F(Engine, TwoDevicesLeaveEachIOProcWithoutTheOtherDirection) {
    const AudioObjectID a = zbhal::addDevice(device("A", 48000, {2}, {2}, 128));
    const AudioObjectID b = zbhal::addDevice(device("B", 48000, {2, 2}, {2}, 128));
    ASSERT_EQ(text(engineStart(a, b, -1, 0, 0, 128)), "(nil)");
    EXPECT_TRUE(gE.twoDevices);
    auto usage = [](AudioObjectID dev, AudioDeviceIOProcID proc, AudioObjectPropertyScope scope) {
        const AudioObjectPropertyAddress ad = {kAudioDevicePropertyIOProcStreamUsage, scope, 0};
        UInt32 words[8] = {};
        AudioHardwareIOProcStreamUsage* u = reinterpret_cast<AudioHardwareIOProcStreamUsage*>(words);
        u->mIOProc = reinterpret_cast<void*>(proc);
        UInt32 size = sizeof words;
        EXPECT_EQ(AudioObjectGetPropertyData(dev, &ad, 0, nullptr, &size, u), noErr);
        std::vector<UInt32> on(u->mStreamIsOn, u->mStreamIsOn + u->mNumberStreams);
        return on;
    };
    EXPECT_EQ(usage(b, gE.outProcID, kAudioObjectPropertyScopeInput), (std::vector<UInt32>{0, 0}));
    EXPECT_EQ(usage(b, gE.outProcID, kAudioObjectPropertyScopeOutput), (std::vector<UInt32>{1}));
    EXPECT_EQ(usage(a, gE.inProcID, kAudioObjectPropertyScopeOutput), (std::vector<UInt32>{0}));
    EXPECT_EQ(usage(a, gE.inProcID, kAudioObjectPropertyScopeInput), (std::vector<UInt32>{1}));
    zbhal::run(0.5);
    EXPECT_GT(gE.callbacks.load(), 150u);
    // With two devices the ring's buffering is part of the latency.
    double deviceMs = -1, ringMs = -1;
    const double total = totalLatencyMs(&deviceMs, &ringMs);
    EXPECT_NEAR(deviceMs, (128 + 128) / 48.0, 1e-9);
    EXPECT_EQ(ringMs, gE.ring.latencyMs.load());
    EXPECT_GT(ringMs, (128 + 128) / 48.0);
    EXPECT_GT(total, deviceMs + ringMs);
}

TEST_F(Engine, OneDeviceLatencyIsTheDevicePartsPlusTheUnitWithoutARing) {
    zbhal::DeviceSetup d = device("Dev", 48000, {2}, {2}, 256);
    d.inLatency = 40, d.inSafety = 8, d.outLatency = 24, d.outSafety = 16;
    d.inputs[0].latency = 5, d.outputs[0].latency = 7;
    const AudioObjectID dev = zbhal::addDevice(d);
    ASSERT_EQ(text(engineStart(dev, dev, -1, 0, 0, 256)), "(nil)");
    double deviceMs = -1, ringMs = -1;
    const double total = totalLatencyMs(&deviceMs, &ringMs);
    Float64 unit = 0;
    UInt32 size = sizeof unit;
    AudioUnitGetProperty(gE.au, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &unit, &size);
    EXPECT_NEAR(deviceMs, (256 + 40 + 8 + 5 + 256 + 24 + 16 + 7) / 48.0, 1e-9);
    EXPECT_EQ(ringMs, 0.0);
    EXPECT_NEAR(total, deviceMs + unit * 1000.0, 1e-9);
}

// ---- devices that change ----

TEST_F(Engine, OutputVanishingMidRunStopsItsCallbacksAndTheNextStartIsRefused) {
    zbhal::DeviceSetup in = device("In", 48000, {2}, {}, 128);
    in.feeds = {sine(1000, 0.5)};
    const AudioObjectID inDev = zbhal::addDevice(in);
    const AudioObjectID outDev = zbhal::addDevice(device("Out", 48000, {}, {2}, 128, 0.001));
    ASSERT_EQ(text(engineStart(inDev, outDev, -1, 0, 0, 128)), "(nil)");
    zbhal::run(1.0);
    ASSERT_TRUE(zbhal::removeDevice(outDev));
    const uint64_t outCycles = zbhal::cycles(outDev);
    zbhal::run(2.0);
    EXPECT_EQ(zbhal::cycles(outDev), outCycles) << "a vanished device calls no IOProc";
    EXPECT_GT(gE.callbacks.load(), 1000u) << "the input side runs on";
    engineStop();
    EXPECT_FALSE(gE.running);
    EXPECT_EQ(text(engineStart(inDev, outDev, -1, 0, 0, 128)), row(ZBT_ERR_NO_OUTPUT_CHANNELS));
    EXPECT_FALSE(gE.running);
}

TEST_F(Engine, OneDeviceVanishingMidRun) {
    const AudioObjectID dev = zbhal::addDevice(device("Dev", 48000, {2}, {2}, 64));
    ASSERT_EQ(text(engineStart(dev, dev, -1, 0, 0, 64)), "(nil)");
    zbhal::run(0.5);
    ASSERT_TRUE(zbhal::removeDevice(dev));
    const uint64_t calls = gE.callbacks.load();
    zbhal::run(0.5);
    EXPECT_EQ(gE.callbacks.load(), calls);
    engineStop();
    EXPECT_EQ(text(engineStart(dev, dev, -1, 0, 0, 64)), row(ZBT_ERR_NO_INPUT_CHANNELS));
}

struct FormatCounter {
    std::atomic<int> n{0};
    static void proc(void* ref, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
        static_cast<FormatCounter*>(ref)->n++;
    }
};

TEST_F(Engine, UnitReinitialisedOnlyWhenTheInputRateChangedAndARefusedRateIsNotRemembered) {
    zbhal::DeviceSetup d = device("Dev", 48000, {2}, {2}, 256);
    d.rates = {44100, 48000, 800000};
    d.feeds = {sine(1000, 0.5)};
    const AudioObjectID dev = zbhal::addDevice(d);
    FormatCounter formats;
    ASSERT_EQ(
        AudioUnitAddPropertyListener(gE.au, kAudioUnitProperty_StreamFormat, FormatCounter::proc, &formats),
        noErr);
    ASSERT_EQ(text(engineStart(dev, dev, -1, 0, 0, 256)), "(nil)");
    engineStop();
    ASSERT_TRUE(zbhal::setNominalRate(dev, 44100));
    int before = formats.n;
    ASSERT_EQ(text(engineStart(dev, dev, -1, 0, 0, 256)), "(nil)");
    EXPECT_GT(formats.n, before) << "a new input rate re-initialises";
    EXPECT_EQ(gE.auRate, 44100.0);
    engineStop();
    before = formats.n;
    ASSERT_EQ(text(engineStart(dev, dev, -1, 0, 0, 256)), "(nil)");
    EXPECT_EQ(formats.n, before) << "the same rate does not";
    engineStop();

    // A rate the unit refuses leaves it uninitialised; the old rate must then initialise it again.
    ASSERT_TRUE(zbhal::setNominalRate(dev, 800000));
    const std::string refused = text(engineStart(dev, dev, -1, 0, 0, 256));
    EXPECT_NE(refused.find("800000"), std::string::npos) << refused;
    EXPECT_NE(refused.find("-10868"), std::string::npos) << refused;
    EXPECT_EQ(refused.rfind(row(ZBT_ERR_PLUGIN_START).substr(0, 10), 0), 0u) << refused;
    EXPECT_FALSE(gE.running);
    EXPECT_EQ(gE.auRate, 0.0);
    ASSERT_TRUE(zbhal::setNominalRate(dev, 44100));
    ASSERT_EQ(text(engineStart(dev, dev, -1, 0, 0, 256)), "(nil)");
    zbhal::record(dev, 0.5);
    zbhal::run(0.5);
    engineStop();
    EXPECT_EQ(gE.renderErrors.load(), 0u);
    EXPECT_GT(rms(zbhal::recorded(dev, 0), 4410), 0.3);
    AudioUnitRemovePropertyListenerWithUserData(gE.au, kAudioUnitProperty_StreamFormat, FormatCounter::proc,
                                                &formats);
}

// ---- start failures ----

struct FailCase {
    OSStatus status;
    int row;
};

TEST_F(Engine, StartFailuresGiveTheirTextsAndLeaveTheEngineStopped) {
    const FailCase cases[] = {{kAudioDevicePermissionsError, ZBT_ERR_NO_MIC_ACCESS},
                              {kAudioHardwareIllegalOperationError, ZBT_ERR_DEVICE_HOGGED},
                              {kAudioHardwareNotRunningError, ZBT_ERR_DEVICE_NOT_RUNNING},
                              {kAudioHardwareBadDeviceError, ZBT_ERR_DEVICE_GONE},
                              {kAudioHardwareUnspecifiedError, ZBT_ERR_DEVICE_ERROR},
                              {1234, ZBT_ERR_DEVICE_START}};
    const AudioObjectID a = zbhal::addDevice(device("A", 48000, {2}, {2}, 128));
    const AudioObjectID b = zbhal::addDevice(device("B", 48000, {2}, {2}, 128));
    for (const FailCase& c : cases)
        for (int two = 0; two < 2; ++two) {
            SCOPED_TRACE(c.status);
            ASSERT_TRUE(zbhal::failStart(a, c.status, 1));
            std::string want = row(c.row);
            if (c.row == ZBT_ERR_DEVICE_START) want.replace(want.find("%d"), 2, "1234");
            EXPECT_EQ(text(engineStart(a, two ? b : a, -1, 0, 0, 128)), want);
            EXPECT_FALSE(gE.running);
            EXPECT_TRUE(!gE.ioProcID && !gE.inProcID && !gE.outProcID);
            const uint64_t calls = gE.callbacks.load();
            zbhal::run(0.1);
            EXPECT_EQ(gE.callbacks.load(), calls) << "no IOProc left behind";
        }
    // The failure was for one start only: the next one runs.
    ASSERT_EQ(text(engineStart(a, b, -1, 0, 0, 128)), "(nil)");
    zbhal::run(0.2);
    EXPECT_GT(gE.callbacks.load(), 50u);
}

TEST_F(Engine, DevicesTheEngineCannotRunAreRefusedWithTheirCause) {
    const AudioObjectID outOnly = zbhal::addDevice(device("OutOnly", 48000, {}, {2}));
    const AudioObjectID inOnly = zbhal::addDevice(device("InOnly", 48000, {2}, {}));
    zbhal::DeviceSetup big = device("Big", 48000, {2}, {2});
    big.grant = 8192;
    big.maxBuffer = 8192;
    const AudioObjectID bigDev = zbhal::addDevice(big);
    const AudioObjectID slow = zbhal::addDevice(device("Slow", 7999, {2}, {2}));
    const AudioObjectID good = zbhal::addDevice(device("Good", 48000, {2}, {2}));
    ASSERT_TRUE(outOnly && inOnly && bigDev && slow && good);
    const struct {
        AudioObjectID in, out;
        int row;
    } cases[] = {{outOnly, good, ZBT_ERR_NO_INPUT_CHANNELS}, {good, inOnly, ZBT_ERR_NO_OUTPUT_CHANNELS},
                 {bigDev, bigDev, ZBT_ERR_BUFFER_TOO_LARGE}, {good, bigDev, ZBT_ERR_BUFFER_TOO_LARGE},
                 {slow, good, ZBT_ERR_RATE_UNKNOWN},         {good, slow, ZBT_ERR_RATE_UNKNOWN}};
    for (const auto& c : cases) {
        EXPECT_EQ(text(engineStart(c.in, c.out, -1, 0, 0, 256)), row(c.row));
        EXPECT_FALSE(gE.running);
    }
}

// ---- buffers shorter than the cycle ----

TEST_F(Engine, ABufferShorterThanTheCycleIsReadAsZeroBeyondItsEndAndNotWrittenPast) {
    ASSERT_EQ(zlInitUnit(gE.au, 48000.0), noErr);
    gE.auRate = 48000.0;
    gE.inL = 2, gE.inR = 3, gE.outL = 2, gE.outR = 3;
    constexpr int n = 64, shortN = 48;
    std::vector<float> in0(2 * n, 0.25f), in1(2 * shortN, 0.5f);
    // The output's second stream is short: what follows its end must stay untouched.
    std::vector<float> out0(2 * n, 7.f), out1(2 * n, 7.f);
    struct {
        UInt32 n;
        AudioBuffer b[2];
    } inList = {2, {{2, UInt32(in0.size() * 4), in0.data()}, {2, UInt32(in1.size() * 4), in1.data()}}},
      outList = {2, {{2, UInt32(out0.size() * 4), out0.data()}, {2, UInt32(2 * shortN * 4), out1.data()}}};
    std::fill(gE.inBlockL, gE.inBlockL + kZLMaxFrames, 3.f);
    AudioTimeStamp ts = {};
    ts.mFlags = kAudioTimeStampSampleTimeValid;
    ASSERT_EQ(runPlugin(&gE, reinterpret_cast<AudioBufferList*>(&inList), &ts, n), noErr);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(gE.inBlockL[i], i < shortN ? 0.5f : 0.f) << i;
    ioProc(1, &ts, reinterpret_cast<AudioBufferList*>(&inList), &ts,
           reinterpret_cast<AudioBufferList*>(&outList), &ts, &gE);
    for (int i = 2 * shortN; i < 2 * n; ++i)
        ASSERT_EQ(out1[size_t(i)], 7.f) << "written past the buffer's end at " << i;
    for (int i = 0; i < 2 * n; ++i)
        ASSERT_EQ(out0[size_t(i)], 0.f);
}

TEST_F(Engine, AStreamSixteenFramesShortRunsCleanOnTheDevice) {
    zbhal::DeviceSetup d = device("Faulty", 48000, {2, 2}, {2, 2}, 256);
    d.inputs[1].shortFrames = 16;
    d.outputs[1].shortFrames = 16;
    d.feeds = {sine(1000, 0.5)};
    const AudioObjectID dev = zbhal::addDevice(d);
    ASSERT_EQ(text(engineStart(dev, dev, -1, 1, 1, 256)), "(nil)");
    zbhal::record(dev, 0.5);
    zbhal::run(0.5);
    engineStop();
    EXPECT_EQ(gE.renderErrors.load(), 0u);
    EXPECT_GT(rms(zbhal::recorded(dev, 2)), 0.1);
}

} // namespace
