/*
 * Drives the console modes through the effects interface and turns the outcome into an exit code.
 * A test finds both endpoints, starts the engine, prints a line about once a second and then
 * judges the counters. The early returns come before a successful start, so engineStop belongs to
 * the one path that got the engine going.
 */
#include "live_app_modes.h"

#include <algorithm>

#include "live_app_config.h"

int liveRunList(LiveConsoleEffects& fx) {
    for (const auto& d : fx.listInputs())
        fx.write(liveListLine(true, liveUtf8(devDisplayNameIn(d, fx.language())), d.channels, d.rate));
    for (const auto& d : fx.listOutputs())
        fx.write(liveListLine(false, liveUtf8(devDisplayNameIn(d, fx.language())), d.channels, d.rate));
    return 0;
}

int liveRunTest(LiveConsoleEffects& fx, const LiveTestArgs& args) {
    const auto ins = fx.listInputs();
    const auto outs = fx.listOutputs();
    const DevEntry* foundIn = findDev(ins, args.inQuery);
    const DevEntry* foundOut = findDev(outs, args.outQuery);
    if (!foundIn || !foundOut) {
        fx.write(liveNotFoundLine());
        return 2;
    }
    const DevEntry in = *foundIn, out = *foundOut;
    fx.setTestMode();
    const std::wstring refused = fx.engineStart(in, out, 0, 0, args.bufferMs);
    if (!refused.empty()) {
        fx.write(liveStartFailedLine(liveUtf8(refused)));
        return 1;
    }
    const LiveTestFormat f = fx.format();
    const int lang = fx.language();
    fx.write(liveTestHeader(liveUtf8(devDisplayNameIn(in, lang)), f.inRate, f.inPeriod, f.inFloat,
                            liveUtf8(devDisplayNameIn(out, lang)), f.outRate, f.outBufferFrames));
    const double t0 = fx.seconds();
    double maxPeak = 0;
    // The time is checked before the sleep, so a 2.5 s test reports three times and ends at about
    // 3 s.
    for (;;) {
        // Also leaves a NaN duration at once.
        if (!(fx.seconds() - t0 < args.seconds) || fx.counters().failed) break;
        fx.sleepMs(1000);
        const double peak = fx.takePeakLoad();
        const LiveTestCounters c = fx.counters();
        fx.write(liveTestSecondLine(fx.seconds() - t0, c.packets, c.renderCallbacks, c.dropouts, c.gaps,
                                    c.ringMs, c.latencyMs, peak));
        // Taking the peak resets it, so the maximum over the whole run has to be gathered here.
        maxPeak = std::max(maxPeak, peak);
    }
    const LiveTestCounters c = fx.counters();
    // Both streams must have moved: a run without an error but with no packet or no render
    // callback still fails.
    const bool passed = !c.failed && c.packets > 0 && c.renderCallbacks > 0;
    const std::wstring failure = c.failed ? fx.failureText() : std::wstring();
    fx.engineStop();
    fx.write(liveTestFinalLine(passed, c.dropouts, maxPeak, c.failed, liveUtf8(failure)));
    return passed ? 0 : 1;
}
