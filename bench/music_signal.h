// A deterministic, music-like stereo signal for whole-chain runs: kick drum, bass line, snare and
// hi-hat noise bursts, a pad chord and a lead tone, at 124 BPM with an 8-bar breakdown every 16
// bars. The same seed and rate always give the same samples.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

namespace musicsig {

struct Rng {
    uint32_t s;
    explicit Rng(uint32_t seed) : s(seed * 2654435761u + 12345u) {}
    double next() { // uniform in -1 .. 1
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s / 2147483648.0 - 1.0;
    }
};

constexpr double kPi = 3.14159265358979323846;

} // namespace musicsig

// Fills l and r with `frames` samples at `rate`; peaks reach about -2 dBFS.
inline void musicSignal(double rate, int frames, std::vector<float>& l, std::vector<float>& r,
                        uint32_t seed = 1) {
    using musicsig::kPi;
    l.assign(frames, 0.0f);
    r.assign(frames, 0.0f);
    musicsig::Rng rng(seed);
    const double beat = 60.0 / 124.0;
    const double eighth = beat / 2.0;
    const double bassNotes[8] = {55.0, 55.0, 65.41, 73.42, 49.0, 49.0, 82.41, 73.42};
    const double padRoots[4] = {220.0, 174.61, 261.63, 196.0};
    const double leadNotes[8] = {880.0, 987.77, 1046.5, 1318.5, 1174.7, 1046.5, 987.77, 783.99};

    double bassPhase = 0;
    double hatPrev = 0, hatLp = 0, snareLp = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = i / rate;
        const int beatIdx = int(t / beat);
        const double tb = t - beatIdx * beat; // time since the beat
        const int eighthIdx = int(t / eighth);
        const double te = t - eighthIdx * eighth;
        const int bar = beatIdx / 4;
        const bool breakdown = (bar % 16) >= 12;

        // Kick: a falling sine with a click, on every beat outside the breakdown.
        double kick = 0;
        if (!breakdown) {
            const double ph = 2.0 * kPi * (48.0 * tb + 110.0 * 0.035 * (1.0 - std::exp(-tb / 0.035)));
            kick = 0.62 * std::exp(-tb / 0.28) * std::sin(ph);
            if (tb < 0.002) kick += 0.15 * rng.next();
        }

        // Bass line on the eighths: a few harmonics, short attack, decaying.
        const double bf = bassNotes[eighthIdx % 8];
        bassPhase += 2.0 * kPi * bf / rate;
        const double benv =
            std::fmin(te / 0.005, 1.0) * std::exp(-te / 0.18) * (te < 0.9 * eighth ? 1.0 : 0.0);
        const double bass = 0.22 * benv *
                            (std::sin(bassPhase) + 0.45 * std::sin(2 * bassPhase) +
                             0.2 * std::sin(3 * bassPhase) + 0.1 * std::sin(4 * bassPhase));

        // Hi-hat: differentiated noise on the off-beat eighths, panned right.
        const double wn = rng.next();
        const double hatNoise = wn - hatPrev;
        hatPrev = wn;
        hatLp += (hatNoise - hatLp) * 0.6;
        const double hat = (eighthIdx % 2 == 1) ? 0.12 * std::exp(-te / 0.03) * hatLp : 0.0;

        // Snare on beats 2 and 4: low-passed noise plus a body tone.
        double snare = 0;
        if (beatIdx % 2 == 1) {
            snareLp += (rng.next() - snareLp) * 0.35;
            const double env = std::exp(-tb / 0.11);
            snare = env * (0.3 * snareLp + 0.12 * std::sin(2.0 * kPi * 185.0 * tb));
        }

        // Pad: a major chord per bar, slightly detuned between the channels.
        const double root = padRoots[bar % 4];
        const double swell = 0.6 + 0.4 * std::sin(2.0 * kPi * t / (4 * beat));
        double padL = 0, padR = 0;
        for (double ratio : {1.0, 1.25992, 1.49831}) {
            padL += std::sin(2.0 * kPi * root * ratio * t);
            padR += std::sin(2.0 * kPi * root * ratio * 1.003 * t + 0.7);
        }
        const double padAmp = (breakdown ? 0.09 : 0.045) * swell;

        // Lead: a sine melody with vibrato, one note per beat.
        const double lf = leadNotes[beatIdx % 8];
        const double lead = 0.06 * std::exp(-tb / 0.3) *
                            std::sin(2.0 * kPi * lf * t + 0.004 * lf / 5.5 * std::sin(2.0 * kPi * 5.5 * t));

        const double mid = kick + bass + snare;
        l[i] = float(0.82 * (mid + 0.4 * hat + padAmp * padL + lead));
        r[i] = float(0.82 * (mid + hat + padAmp * padR + 0.7 * lead));
    }
}
