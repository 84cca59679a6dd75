// Smart EQ: 64 bands on the ERB scale that tame what sticks out and recover what is masked.
#pragma once
#include "svf.h"

struct ZbcInstance;

constexpr int kBands = 64;
constexpr int kEqOffEvery = 8; // control blocks per update of the gains while the EQ is off
constexpr int kBoomShelves = 4;
constexpr int kEqShelves = kBoomShelves + 1; // Boom low shelves, then the Brighten high shelf

// Two doubles in one SSE2/NEON register: left and right of a filter, or two bands of the
// detector bank. The instance comes from calloc, whose 16-byte alignment these need.
typedef double EqV2 __attribute__((vector_size(16)));

// A filter-section filter in the form the EQ runs it, duplicated into both lanes. With
// u = 2 * band = a1x2 * ic1 + a2x2 * (x - ic2): ic1 <- u - ic1, ic2 <- ic2 + g * u, and the bell
// output is x + h * u; the shelves also use m0 and m2 (output m0 x + m2 ic2 + h u).
struct EqSection {
    EqV2 a1x2, a2x2, g, h;
};

// Direct-form band-pass coefficients of two bands.
struct EqDetector {
    EqV2 b0, a1, a2;
};

constexpr int kEqBlock = 32;          // samples per control block
constexpr double kEqControlSec = 0.2; // crossfade from one set of controls' targets to the next

// The controls that set the band targets, as the parameters hold them.
struct EqCtl {
    float recover, tame, bias, max, lowHz, highHz;
    bool operator==(const EqCtl& o) const {
        return recover == o.recover && tame == o.tame && bias == o.bias && max == o.max && lowHz == o.lowHz &&
               highHz == o.highHz;
    }
};

struct SmartEq {
    double fc[kBands]; // band centres (Hz)
    double q[kBands];  // band Qs

    // Layout and tables at procRate.
    int nUse;                // bands 0 .. nUse-1 are in use (fc below 0.45 procRate)
    double g[kBands];        // prewarped tan() per band, so redesigns only touch A
    double kq[kBands];       // 1/Q
    double weight[kBands];   // A-weighting power factor
    double norm[kBands];     // overlap normalisation
    double maskGain;         // masking spread onto a neighbour band, as a power factor
    double maskDown, maskUp; // further factor per band of distance, from above / below
    double inUse[kBands];    // 1 for a band in use, else 0
    double unusedDb[kBands]; // 0 for a band in use, else -1e300
    double nbInv[kBands];    // 1 / number of bands in use within six bands (itself included)
    double amountCoef;       // 30 ms one-pole, per control block
    double amountCoefOff;    // the same over kEqOffEvery blocks
    double ctlStep;          // crossfade of the controls per control block
    double ctlStepOff;       // the same over kEqOffEvery blocks

    // Detector bank on the mid signal, two bands per register; the bands not in use have zero
    // coefficients and stay silent. Each detector is the filter-section band-pass run in its
    // direct form, y = b0 (v - v[-2]) - a1 y[-1] - a2 y[-2]: the same response, and the
    // cheapest form for a filter that is never redesigned while it runs. The 15 ms power
    // smoother is a one-pole per sample; it is summed in closed form over each control block,
    // since the power is only read at block boundaries:
    // p <- keep^m p + (1 - keep) sum keep^(m-1-k) y_k^2 + 1e-30 sum keep^k.
    EqDetector det[kBands / 2];
    EqV2 detY1[kBands / 2], detY2[kBands / 2];
    double mid1, mid2;     // the mid signal one and two samples back
    EqV2 detP[kBands / 2]; // band power
    EqV2 detWeight[32];    // (1 - keep) keep^(31 - k), the weight of sample k in a full block
    double keepPow[33];    // keep^m
    double tinySum[33];    // 1e-30 * (1 + keep + ... + keep^(m-1))
    // The fast paths run each detector as z = y / b0 scaled by sqrt(keep)^(n-1-k) at sample k
    // of an n-sample block, so that its weighted power is a plain sum of squares.
    EqV2 detA1s[kBands / 2], detA2s[kBands / 2]; // a1 / r, a2 / r^2 (r = sqrt(keep))
    EqV2 detK[kBands / 2];                       // (1 - keep) b0^2
    EqV2 detB0Inv[kBands / 2];                   // 1 / b0 (0 for a band not in use)
    double detRPow[kEqBlock + 2];                // r^m

    double rec[kBands], tame[kBands]; // smoothed recover and tame amounts (dB)
    double gain[kBands];              // applied bell gain (dB)
    EqCtl ctlFrom, ctlTo;             // the targets fade from the first set's to the second's
    double ctlFade;                   // 0 ... 1; 1 = the second set alone
    bool fromFlat;                    // the fade starts from flat targets, not the first set's
    bool heard;                       // the gains have followed a signal since prepare

    // Bells: both channels in one register. Bands not in use are inert (zero coefficients).
    EqSection bell[kBands];
    EqV2 bellS1[kBands], bellS2[kBands];
    // 0.5 / a1x2 and 0.5 / a2x2 of each bell's design (0 for a band not in use), for the fast
    // paths' change of state variables; stale after a redesign on the reference path.
    double bellC1[kBands], bellC2[kBands];
    double gInv[kBands];
    bool bellCStale;

    double shelfG[kEqShelves]; // prewarped tan() of the shelf frequencies
    EqSection shelf[kEqShelves];
    EqV2 shelfM0[kEqShelves], shelfM2[kEqShelves];
    EqV2 shelfS1[kEqShelves], shelfS2[kEqShelves];
    double boomDb, brightDb; // gains the shelves are designed for; NaN = design at once
    double boomTo, brightTo; // the controls they move towards
    double shelfStepDb;      // largest move of a shelf gain per control block
    int phase;               // samples into the current control block, across calls
    bool wasOn;
    bool bellsStale; // the gains moved while off: the bells are designed when it comes on
    int offBlocks;   // control blocks since the gains last moved while off
};

void eqPrepare(ZbcInstance* inst);
void eqClear(ZbcInstance* inst);
// The chain comes back into a running, heard signal: gains that have followed nothing yet
// (flat) glide to their first targets along the controls' crossfade instead of at once.
void eqStartHeard(ZbcInstance* inst);
// The filters' memory cleared, the detectors (which run while the EQ is off) kept.
void eqEnter(ZbcInstance* inst);
void eqProcess(ZbcInstance* inst, float* const* ch, int nch, int n);
