// The application binary's console modes, run as a user runs them and read line by line: the device list, the
// two self-tests, the device tests in real time on simulated devices, and every refusal with its exact line.
#include "au_test_util.h"
#include "zb_au.h"
#include "zb_text.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

using namespace zbtest;

namespace {

std::string gHome;
const int kSpanish = ZB_LANG_ES;

struct Result {
    int code = -1;
    std::string out, err;
};

std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs the binary with a clean environment of our own: its HOME, the device set, an optional language and
// further settings (NAME=value ...).
Result app(const std::string& args, const std::string& lang = "de", bool noState = false,
           const std::string& env = "") {
    Result r;
    const std::string errFile = gHome + "/stderr.txt";
    // A sanitizer build's leak checker must not add its statistics to the standard error.
    std::string cmd = "env -u ZBRILLO_NO_STATE LSAN_OPTIONS=\"${LSAN_OPTIONS}:print_suppressions=0\" HOME='" +
                      gHome + "' ZBHAL_DEVICES='" ZB_APP_DEVICES "'";
    if (!lang.empty()) cmd += " ZBVM_LANG=" + lang;
    if (noState) cmd += " ZBRILLO_NO_STATE=1";
    if (!env.empty()) cmd += " " + env;
    cmd += " '" ZB_LIVE_EXE "' " + args + " 2>'" + errFile + "'";
    r.code = run(cmd, &r.out);
    r.err = readAll(errFile);
    return r;
}

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> v;
    std::stringstream in(s);
    std::string l;
    while (std::getline(in, l))
        v.push_back(l);
    return v;
}

std::string prefsFile() {
    return gHome + "/Library/Preferences/" ZB_DOMAIN ".plist";
}

class App : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        gHome = makeTempDir("liveapp");
        setenv("HOME", gHome.c_str(), 1);
        unsetenv("ZBRILLO_NO_STATE");
        AudioComponentDescription d{kZBType, 0x5A625453, kZBManufacturer, 0, 0};
        AudioComponent c = AudioComponentRegister(&d, CFSTR("state writer"), 1, VelmoraFactory);
        AudioUnit u = nullptr;
        if (AudioComponentInstanceNew(c, &u) != noErr) return;
        AudioUnitSetParameter(u, 44, kAudioUnitScope_Global, 0, -24.0f, 0);
        UInt32 v = 1;
        AudioUnitSetProperty(u, kZBProperty_SaveState, kAudioUnitScope_Global, 0, &v, 4);
        AudioComponentInstanceDispose(u);
    }
    static void TearDownTestSuite() { removeTree(gHome); }
};

TEST_F(App, ListShowsEveryDeviceOncePerDirectionAndEachAirPlaySpeaker) {
    for (const char* lang : {"de", "en"}) {
        const std::string builtIn = std::string(lang) == "de" ? "integriert" : "built-in  ";
        const std::string want =
            "Eingänge:\n"
            "  Eingebautes Mikrofon               " +
            builtIn +
            "  Eingänge   1   44100 Hz  UID BuiltInMicrophoneDevice\n"
            "  Studio Interface                   USB         Eingänge   4   48000 Hz  UID usb-studio-1\n"
            "  Langsam                            USB         Eingänge   2    7999 Hz  UID slow-1\n"
            "Ausgänge:\n"
            "  Studio Interface                   USB         Ausgänge   8   48000 Hz  UID usb-studio-1\n"
            "  AirPlay: Küche                    AirPlay     Ausgänge   2   44100 Hz  UID airplay-1\n"
            "  AirPlay: Living Room               AirPlay     Ausgänge   2   44100 Hz  UID airplay-1\n"
            "  AirPlay: 13                        AirPlay     Ausgänge   2   44100 Hz  UID airplay-1\n"
            "  Kopfhörer                         " +
            builtIn +
            "  Ausgänge   2   48000 Hz  UID phones-1\n"
            "  Langsam                            USB         Ausgänge   2    7999 Hz  UID slow-1\n";
        const Result r = app("--list", lang);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, want) << lang;
        EXPECT_EQ(r.err, "");
    }
}

// K1 and K2 silent, K3 and K4 at the chain's default gain; the verdict must not depend on the user's state.
void checkSelftest(const Result& r) {
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const std::vector<std::string> l = lines(r.out);
    ASSERT_EQ(l.size(), 2u) << r.out;
    const std::string head = "Ausgang gegenüber Eingang (Kanal 3/4 → 3/4):  K1 still K2 still K3 ";
    ASSERT_EQ(l[0].compare(0, head.size(), head), 0) << l[0];
    double k3 = 99, k4 = 99;
    ASSERT_EQ(std::sscanf(l[0].c_str() + head.size(), "%lf dB K4 %lf dB", &k3, &k4), 2) << l[0];
    EXPECT_NEAR(k3, 1.3, 1.0);
    EXPECT_NEAR(k4, 1.3, 1.0);
    EXPECT_EQ(l[1], "Kanalzuordnung OK");
}

TEST_F(App, SelftestMapsChannelsAndIgnoresAndKeepsTheUsersLastState) {
    // Every test here runs with a stored last state whose output is at -24 dB, as a user may have left it.
    const std::string before = readAll(prefsFile());
    ASSERT_FALSE(before.empty());
    checkSelftest(app("--selftest"));
    checkSelftest(app("--selftest", "en"));
    EXPECT_EQ(readAll(prefsFile()), before) << "a self-test changed the user's preferences";
}

TEST_F(App, Selftest2PassesEveryScenarioOnItsOwnFigures) {
    const Result r = app("--selftest2");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const std::vector<std::string> l = lines(r.out);
    ASSERT_EQ(l.size(), 9u) << r.out;
    const double tones[8] = {1000, 1000, 1000, 1000, 1000, 1000, 10000, 15000};
    for (int i = 0; i < 8; ++i) {
        double in, out, tone, drift, level, rest, ctrl, fill, target;
        unsigned ib, ob;
        long drops;
        char verdict[16] = {};
        const int got = std::sscanf(
            l[size_t(i)].c_str(),
            "  %lf → %lf Hz, Ton %lf Hz, Drift %lf ppm, Puffer %u/%u: Pegel %lf dB, Rest %lf "
            "dB, Regler %lf ppm, Füllstand %lf (Ziel %lf), Aussetzer %ld %15s",
            &in, &out, &tone, &drift, &ib, &ob, &level, &rest, &ctrl, &fill, &target, &drops, verdict);
        ASSERT_EQ(got, 13) << l[size_t(i)];
        SCOPED_TRACE(l[size_t(i)]);
        EXPECT_EQ(tone, tones[i]);
        EXPECT_LT(std::fabs(level), tone > 12000 ? 0.3 : 0.05);
        EXPECT_LT(rest, -90.0);
        EXPECT_LE(std::fabs(fill - target), 0.1 * target);
        EXPECT_EQ(drops, 0);
        // The controller settles on the output clock's drift, with the opposite sign.
        EXPECT_NEAR(ctrl, -drift, 10.0);
        EXPECT_STREQ(verdict, "OK");
    }
    EXPECT_EQ(l[8], "Getrennte Geräte OK");
    EXPECT_EQ(r.err, "");
    const std::string state = readAll(prefsFile());
    EXPECT_NE(state.find("lastState"), std::string::npos) << "the stored state is still there";
}

// How often the machine held the simulated devices back by more than a buffer, as they report it.
long heldBackCycles(const std::string& err) {
    long sum = 0;
    for (const std::string& l : lines(err)) {
        const size_t at = l.find(" held back ");
        unsigned long long n = 0;
        if (l.rfind("simulated hardware: ", 0) == 0 && at != std::string::npos &&
            std::sscanf(l.c_str() + at, " held back %llu", &n) == 1)
            sum += long(n);
    }
    return sum;
}

// A real-time run on simulated devices: the header exactly, then the counters' line read back. The exit code
// is the verdict on those figures (enough callbacks, no errors, under two dropouts): 0 on a quiet machine.
void checkRun(const Result& r, const std::string& header, bool two, double seconds, double rate, double buf) {
    const std::vector<std::string> l = lines(r.out);
    ASSERT_EQ(l.size(), two ? 4u : 3u) << r.out;
    EXPECT_EQ(l[0], header);
    long calls = 0, errors = -1;
    double expected = 0, peak = 0;
    ASSERT_EQ(std::sscanf(l[two ? 2 : 1].c_str(),
                          "Rückrufe %ld (erwartet ca. %lf), Fehler %ld, höchste Pufferauslastung %lf %%",
                          &calls, &expected, &errors, &peak),
              4)
        << r.out;
    EXPECT_NEAR(expected, seconds * rate / buf, 1.0);
    EXPECT_GT(calls, 0.8 * expected);
    EXPECT_EQ(errors, 0);
    double dev, ring, unit, total;
    ASSERT_EQ(std::sscanf(l.back().c_str(),
                          "Latenz: Geräte %lf ms + Puffer/Resampler %lf ms + Plugin %lf ms = %lf ms", &dev,
                          &ring, &unit, &total),
              4)
        << l.back();
    EXPECT_NEAR(dev + ring + unit, total, 0.02);
    long drops = 0;
    if (two) {
        EXPECT_GT(ring, 0.0);
        double nominal, ratio, ppm, lo, hi;
        ASSERT_EQ(
            std::sscanf(l[1].c_str(),
                        "Verhältnis nominal %lf, nachgeregelt %lf (%lf ppm), Ring %lf…%lf ms, Aussetzer %ld",
                        &nominal, &ratio, &ppm, &lo, &hi, &drops),
            6)
            << l[1];
        // At most one dropout (the ring's start), and one more for each time a busy machine held a device
        // back by more than a buffer: the simulated devices keep their own clock, so that counts what real
        // hardware would have lost. A ring out of step drops out again and again on a quiet machine too.
        const long heldBack = heldBackCycles(r.err);
        EXPECT_LE(drops, 1 + heldBack) << r.err;
        if (heldBack) std::printf("held back %ld times: %s", heldBack, r.err.c_str());
        EXPECT_LE(lo, hi);
    } else {
        EXPECT_EQ(ring, 0.0);
    }
    EXPECT_EQ(r.code, calls > 0.8 * expected && errors == 0 && drops < 2 ? 0 : 1) << r.out << r.err;
    if (!heldBackCycles(r.err)) EXPECT_EQ(r.code, 0) << r.out << r.err;
}

TEST_F(App, DeviceTestsRunInRealTimeWithTheOutputMuted) {
    // Large buffers: the machine that runs the tests may be busy.
    checkRun(
        app("--test 'Studio Interface' 3 512", "de", false, "ZBHAL_REPORT_LATE=1"),
        "Eingang Studio Interface (48000 Hz, Puffer 512) → Ausgang Studio Interface (48000 Hz, Puffer 512), "
        "Ausgang stumm",
        false, 3, 48000, 512);
    checkRun(
        app("--test2 BuiltInMicrophoneDevice Kopfhörer 3 512", "de", false, "ZBHAL_REPORT_LATE=1"),
        "Eingang Eingebautes Mikrofon (44100 Hz, Puffer 512) → Ausgang Kopfhörer (48000 Hz, Puffer 512), "
        "getrennte Geräte, Ausgang stumm",
        true, 3, 44100, 512);
}

TEST_F(App, RefusalsGiveTheirExactLineAndExitCodeOne) {
    const struct {
        const char* args;
        const char* lang;
        const char* err;
    } cases[] = {
        {"--test 'Eingebautes Mikrofon' 1", "de",
         "Gerät mit Ein- und Ausgang nicht gefunden: Eingebautes Mikrofon\n"},
        {"--test 'studio interface' 1", "de",
         "Gerät mit Ein- und Ausgang nicht gefunden: studio interface\n"},
        {"--test2 Kopfhörer 'Studio Interface' 1", "de", "Eingang nicht gefunden: Kopfhörer\n"},
        {"--test2 'Studio Interface' BuiltInMicrophoneDevice 1", "de",
         "Ausgang nicht gefunden: BuiltInMicrophoneDevice\n"},
        {"--test Langsam 1", "de", "Abtastrate des Geräts unbekannt\n"},
        {"--test Langsam 1", "en", "Device sample rate unknown\n"},
        {"--test2 Langsam 'Studio Interface' 1", "de", "Abtastrate des Geräts unbekannt\n"},
        {"--test 'Studio Interface' -1", "de", "Ungültige Sekundenzahl: -1\n"},
        {"--test 'Studio Interface' 0", "de", "Ungültige Sekundenzahl: 0\n"},
        {"--test 'Studio Interface' abc", "de", "Ungültige Sekundenzahl: abc\n"},
        {"--test 'Studio Interface' nan", "de", "Ungültige Sekundenzahl: nan\n"},
        {"--test 'Studio Interface' 1e300", "de", "Ungültige Sekundenzahl: 1e300\n"},
        {"--test2 'Studio Interface' Kopfhörer -0.5", "de", "Ungültige Sekundenzahl: -0.5\n"},
        {"--test2 'Studio Interface' Kopfhörer inf", "de", "Ungültige Sekundenzahl: inf\n"},
    };
    for (const auto& c : cases) {
        const Result r = app(c.args, c.lang);
        EXPECT_EQ(r.code, 1) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

TEST_F(App, ErrorTextsFollowTheStoredLanguageWhenNoOverrideIsSet) {
    CFNumberRef spanish = CFNumberCreate(nullptr, kCFNumberIntType, &kSpanish);
    CFPreferencesSetAppValue(CFSTR("language"), spanish, CFSTR(ZB_DOMAIN));
    CFRelease(spanish);
    ASSERT_TRUE(CFPreferencesAppSynchronize(CFSTR(ZB_DOMAIN)));
    EXPECT_EQ(app("--test Langsam 1", "").err,
              std::string(zbTextIn(ZBT_ERR_RATE_UNKNOWN, ZB_LANG_ES)) + "\n");
    EXPECT_EQ(app("--test Langsam 1", "zh_CN").err,
              std::string(zbTextIn(ZBT_ERR_RATE_UNKNOWN, ZB_LANG_ZH)) + "\n");
    CFPreferencesSetAppValue(CFSTR("language"), nullptr, CFSTR(ZB_DOMAIN));
    CFPreferencesAppSynchronize(CFSTR(ZB_DOMAIN));
}

} // namespace
