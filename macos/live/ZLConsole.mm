#include "ZLConsole.h"

#include "ZLDevices.h"
#include "ZLEngine.h"
#include "zl_device_text.h"
#include "zl_tone_fit.h"

#include <mach/mach_time.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string str(NSDictionary* e, NSString* key) {
    id v = [e objectForKey:key];
    return [v isKindOfClass:[NSString class]] ? std::string([v UTF8String]) : std::string();
}
int num(NSDictionary* e, NSString* key) {
    return [[e objectForKey:key] intValue];
}
double dnum(NSDictionary* e, NSString* key) {
    return [[e objectForKey:key] doubleValue];
}

void cmdList() {
    fputs("Eingänge:\n", stdout);
    for (NSDictionary* e in listDevices(kZLDirIn))
        fputs(
            zlListLine(true, str(e, @"name"), str(e, @"type"), num(e, @"in"), dnum(e, @"sr"), str(e, @"uid"))
                .c_str(),
            stdout);
    fputs("Ausgänge:\n", stdout);
    for (NSDictionary* e in listDevices(kZLDirOut))
        fputs(zlListLine(false, str(e, @"name"), str(e, @"type"), num(e, @"out"), dnum(e, @"sr"),
                         str(e, @"uid"))
                  .c_str(),
              stdout);
}

void disposeUnit() {
    if (gE.au) AudioComponentInstanceDispose(gE.au);
    gE.au = nullptr;
    gE.auRate = 0.0;
}

// The one-device callback's channel mapping, fed and read directly (no hardware).
int cmdSelftest() {
    // The unit starts from the table's defaults: the user's last state must not decide the verdict, and no
    // self-test touches the user's preferences.
    setenv("ZBRILLO_NO_STATE", "1", 1);
    gE.au = createPlugin();
    if (!gE.au || zlInitUnit(gE.au, 48000.0) != noErr) {
        fputs("Plugin nicht startbar\n", stderr);
        disposeUnit();
        return 1;
    }
    gE.auRate = 48000.0;
    gE.inBuf = gE.outBuf = 64;
    gE.inL = 2;
    gE.inR = 3;
    gE.outL = 2;
    gE.outR = 3;
    gE.renderErrors.store(0);
    static float in[4 * 64], out[4 * 64];
    AudioBufferList inList = {1, {{4, sizeof in, in}}};
    AudioBufferList outList = {1, {{4, sizeof out, out}}};
    double phase = 0.0, inEnergy = 0.0, outEnergy[4] = {};
    const double step = 2.0 * M_PI * 1000.0 / 48000.0;
    for (int pass = 0; pass < 1500; ++pass) {
        for (int i = 0; i < 64; ++i) {
            const float s = float(0.1 * std::sin(phase));
            phase += step;
            in[4 * i] = 0.5f;
            in[4 * i + 1] = -0.5f;
            in[4 * i + 2] = s;
            in[4 * i + 3] = s;
        }
        AudioTimeStamp ts = {};
        ts.mSampleTime = double(pass) * 64.0;
        ts.mFlags = kAudioTimeStampSampleTimeValid;
        ioProc(0, &ts, &inList, &ts, &outList, &ts, &gE);
        if (pass >= 750) {
            for (int i = 0; i < 64; ++i) {
                inEnergy += double(in[4 * i + 2]) * in[4 * i + 2];
                for (int k = 0; k < 4; ++k)
                    outEnergy[k] += double(out[4 * i + k]) * out[4 * i + k];
            }
        }
    }
    const double ref = -10.0 * std::log10(inEnergy + 1e-30);
    fputs("Ausgang gegenüber Eingang (Kanal 3/4 → 3/4): ", stdout);
    for (int k = 0; k < 4; ++k) {
        char v[32];
        if (outEnergy[k] > 0)
            snprintf(v, sizeof v, "%+.1f dB", 10.0 * std::log10(outEnergy[k]) + ref);
        else
            snprintf(v, sizeof v, "still");
        printf(" K%d %s", k + 1, v);
    }
    fputs("\n", stdout);
    bool ok = outEnergy[0] == 0.0 && outEnergy[1] == 0.0 && gE.renderErrors.load() == 0;
    for (int k = 2; k < 4; ++k)
        ok = ok && std::fabs(10.0 * std::log10(outEnergy[k] + 1e-30) + ref) < 12.0;
    disposeUnit();
    fputs(ok ? "Kanalzuordnung OK\n" : "FEHLER\n", stdout);
    return ok ? 0 : 1;
}

struct Scenario {
    double inRate, outRate, driftPpm;
    unsigned inBuf, outBuf;
    double tone;
};
const Scenario kScenarios[8] = {
    {48000, 48000, +100, 64, 128, 1000},  {48000, 48000, -200, 128, 512, 1000},
    {48000, 44100, +50, 64, 512, 1000},   {44100, 48000, -50, 256, 64, 1000},
    {96000, 48000, +100, 64, 64, 1000},   {48000, 48000, 0, 64, 128, 1000},
    {48000, 48000, +100, 64, 128, 10000}, {48000, 44100, +50, 64, 512, 15000},
};

// Parses a positive, finite number of seconds whose quarter-second steps fit an int.
bool parseSeconds(const char* s, double* out) {
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (end == s || !std::isfinite(v) || !(v > 0.0) || std::floor(4.0 * v) > double(INT_MAX)) return false;
    *out = v;
    return true;
}

} // namespace

int cmdSelftest2() {
    setenv("ZBRILLO_NO_STATE", "1", 1);
    gE.au = createPlugin();
    if (!gE.au) {
        fputs("Plugin nicht erzeugbar\n", stderr);
        return 1;
    }
    const double tick = gE.tickSeconds > 0 ? gE.tickSeconds : 1e-9;
    static float inBlock[2 * kZLMaxFrames], outL[kZLMaxFrames], outR[kZLMaxFrames];
    std::vector<float> rec;
    bool all = true;
    for (const Scenario& sc : kScenarios) {
        if (zlInitUnit(gE.au, sc.inRate) != noErr) {
            fputs("Plugin nicht startbar\n", stderr);
            disposeUnit();
            return 1;
        }
        UInt32 bypass = 1;
        AudioUnitSetProperty(gE.au, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &bypass,
                             sizeof bypass);
        gE.auRate = sc.inRate;
        gE.outRate = sc.outRate;
        gE.inBuf = sc.inBuf;
        gE.outBuf = sc.outBuf;
        gE.twoDevices = true;
        gE.inL = gE.outL = 0;
        gE.inR = gE.outR = 1;
        gE.renderErrors.store(0);
        ringPrepare(gE.ring, sc.inRate, sc.outRate, sc.inBuf + sc.outBuf * sc.inRate / sc.outRate, false,
                    tick);
        const double drift = sc.driftPpm * 1e-6;
        double g = 0.0, f = 0.0007, phase = 0.0;
        const double step = 2.0 * M_PI * sc.tone / sc.inRate;
        rec.clear();
        rec.reserve(size_t(sc.outRate * 41));
        while (g < 40.0 || f < 40.0) {
            const double blockEnd = g + sc.inBuf / sc.inRate;
            if (f >= blockEnd) {
                for (unsigned i = 0; i < sc.inBuf; ++i) {
                    const float s = float(0.5 * std::sin(phase));
                    phase += step;
                    inBlock[2 * i] = inBlock[2 * i + 1] = s;
                }
                phase = std::fmod(phase, 2.0 * M_PI);
                AudioBufferList list = {1, {{2, UInt32(sc.inBuf * 8), inBlock}}};
                AudioTimeStamp ts = {};
                ts.mHostTime = uint64_t(std::llround(blockEnd / tick));
                ts.mSampleTime = g * sc.inRate;
                ts.mFlags = kAudioTimeStampHostTimeValid | kAudioTimeStampSampleTimeValid;
                inProc(0, &ts, &list, &ts, nullptr, nullptr, &gE);
                g = blockEnd;
            } else {
                readRing(gE.ring, outL, outR, int(sc.outBuf), double(std::llround(f / tick)));
                if (rec.size() + sc.outBuf <= 8000000) rec.insert(rec.end(), outL, outL + sc.outBuf);
                f += sc.outBuf / ((1.0 + drift) * sc.outRate);
            }
        }
        const size_t len = size_t(sc.outRate * 10);
        const float* x = rec.data() + (rec.size() > len ? rec.size() - len : 0);
        const size_t n = std::min(len, rec.size());
        const double freq = zlFindTone(x, n, sc.tone, sc.outRate);
        const ZLToneFit fit = zlFitTone(x, n, freq, sc.outRate, size_t(sc.outRate / 10));
        const double ratio = gE.ring.ratio.load(), nominal = gE.ring.nominalRatio;
        const double controller = (ratio / nominal - 1.0) * 1e6;
        const double fill = gE.ring.smoothedFill.load(), target = gE.ring.targetFill.load();
        const long drops = engineDropouts();
        const double limit = sc.tone > 12000 ? 0.3 : 0.05;
        const bool ok = drops == 0 && std::fabs(fit.level) < limit && fit.rest < -90.0 &&
                        std::fabs(fill - target) <= 0.1 * target && gE.renderErrors.load() == 0;
        all = all && ok;
        printf(
            "  %5.0f → %5.0f Hz, Ton %5.0f Hz, Drift %+4.0f ppm, Puffer %u/%u: Pegel %+.3f dB, Rest %.1f dB, "
            "Regler %+.1f ppm, Füllstand %.0f (Ziel %.0f), Aussetzer %ld  %s\n",
            sc.inRate, sc.outRate, sc.tone, sc.driftPpm, sc.inBuf, sc.outBuf, fit.level, fit.rest, controller,
            fill, target, drops, ok ? "OK" : "FEHLER");
        fflush(stdout);
    }
    disposeUnit();
    gE.twoDevices = false;
    fputs(all ? "Getrennte Geräte OK\n" : "FEHLER\n", stdout);
    return all ? 0 : 1;
}

int runTest(NSDictionary* input, NSDictionary* output, int bufferFrames, double seconds) {
    gE.au = createPlugin();
    if (!gE.au) {
        fputs("Plugin nicht erzeugbar\n", stderr);
        return 1;
    }
    gE.mute.store(1);
    NSString* err = engineStart([[input objectForKey:@"id"] unsignedIntValue],
                                [[output objectForKey:@"id"] unsignedIntValue],
                                [output objectForKey:@"src"] ? num(output, @"src") : -1, 0, 0, bufferFrames);
    if (err) {
        fprintf(stderr, "%s\n", [err UTF8String]);
        disposeUnit();
        return 1;
    }
    printf("Eingang %s (%.0f Hz, Puffer %u) → Ausgang %s (%.0f Hz, Puffer %u)%s, Ausgang stumm\n",
           str(input, @"name").c_str(), gE.auRate, unsigned(gE.inBuf), str(output, @"name").c_str(),
           gE.outRate, unsigned(gE.outBuf), gE.twoDevices ? ", getrennte Geräte" : "");
    fflush(stdout);
    const int steps = int(std::floor(4.0 * seconds));
    double peak = 0.0, ringMin = 1e9, ringMax = 0.0;
    for (int i = 0; i < steps; ++i) {
        NSDate* until = [NSDate dateWithTimeIntervalSinceNow:0.25];
        [[NSRunLoop currentRunLoop] runUntilDate:until];
        // A run loop without sources may return at once: the step still lasts its quarter second.
        for (double left = [until timeIntervalSinceNow]; left > 0; left = [until timeIntervalSinceNow])
            usleep(useconds_t(std::min(left, 0.05) * 1e6) + 1);
        peak = std::max(peak, gE.peakLoad.exchange(0.0));
        if (gE.twoDevices && i >= 9) {
            const double l = gE.ring.latencyMs.load();
            ringMin = std::min(ringMin, l);
            ringMax = std::max(ringMax, l);
        }
    }
    const long callbacks = long(gE.callbacks.load()), errors = long(gE.renderErrors.load());
    const long drops = engineDropouts();
    const double expected = seconds * gE.auRate / gE.inBuf;
    double deviceMs = 0, ringMs = 0;
    const double total = totalLatencyMs(&deviceMs, &ringMs);
    if (gE.twoDevices) {
        const double ratio = gE.ring.ratio.load(), nominal = gE.ring.nominalRatio;
        printf("Verhältnis nominal %.6f, nachgeregelt %.6f (%+.1f ppm), Ring %.2f…%.2f ms, Aussetzer %ld\n",
               nominal, ratio, (ratio / nominal - 1.0) * 1e6, ringMin, ringMax, drops);
    }
    engineStop();
    printf("Rückrufe %ld (erwartet ca. %.0f), Fehler %ld, höchste Pufferauslastung %.1f %%\n", callbacks,
           expected, errors, peak * 100.0);
    Float64 unitSeconds = 0;
    UInt32 size = sizeof unitSeconds;
    if (AudioUnitGetProperty(gE.au, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &unitSeconds,
                             &size) != noErr)
        unitSeconds = 0;
    printf("Latenz: Geräte %.2f ms + Puffer/Resampler %.2f ms + Plugin %.2f ms = %.2f ms\n", deviceMs, ringMs,
           unitSeconds * 1000.0, total);
    disposeUnit();
    return callbacks > 0.8 * expected && errors == 0 && drops < 2 ? 0 : 1;
}

bool zlConsoleMode(int argc, const char* const* argv, int* exitCode) {
    if (argc < 2) return false;
    const std::string a = argv[1];
    if (a == "--list") {
        cmdList();
        *exitCode = 0;
    } else if (a == "--selftest") {
        *exitCode = cmdSelftest();
    } else if (a == "--selftest2") {
        *exitCode = cmdSelftest2();
    } else if (a == "--test" && argc >= 4) {
        double seconds = 0;
        if (!parseSeconds(argv[3], &seconds)) {
            fprintf(stderr, "Ungültige Sekundenzahl: %s\n", argv[3]);
            *exitCode = 1;
            return true;
        }
        NSDictionary* dev = findDev(argv[2], kZLDirBoth);
        if (!dev) {
            fprintf(stderr, "Gerät mit Ein- und Ausgang nicht gefunden: %s\n", argv[2]);
            *exitCode = 1;
            return true;
        }
        *exitCode = runTest(dev, dev, argc > 4 ? std::atoi(argv[4]) : 64, seconds);
    } else if (a == "--test2" && argc >= 5) {
        double seconds = 0;
        if (!parseSeconds(argv[4], &seconds)) {
            fprintf(stderr, "Ungültige Sekundenzahl: %s\n", argv[4]);
            *exitCode = 1;
            return true;
        }
        NSDictionary* in = findDev(argv[2], kZLDirIn);
        if (!in) {
            fprintf(stderr, "Eingang nicht gefunden: %s\n", argv[2]);
            *exitCode = 1;
            return true;
        }
        NSDictionary* out = findDev(argv[3], kZLDirOut);
        if (!out) {
            fprintf(stderr, "Ausgang nicht gefunden: %s\n", argv[3]);
            *exitCode = 1;
            return true;
        }
        *exitCode = runTest(in, out, argc > 5 ? std::atoi(argv[5]) : 64, seconds);
    } else {
        return false;
    }
    fflush(stdout);
    return true;
}
