// The platform-free side of the editor's spectrum and EQ-curve display: the frequency, EQ and
// spectrum axes, the band tables and the summed response of the 64 EQ bells, the shelves, the three
// curves with their legend figures, and the header texts. Drawing stays with the editor.
#pragma once

#include <string>

#include "zbc.h"

// Curve points: 261 frequencies evenly spaced on the log axis from 20 Hz to 20 kHz.
constexpr int kCurvePoints = 261;
double curveFreq(int i);

struct BoomShelf {
    double freq, q, share;
};
// The four low shelves of Boom (as in the smart EQ); each gain is share x the Boom value in dB.
extern const BoomShelf kBoomShelves[4];

// Response in dB of an analogue low or high shelf at f; 0 when |gainDb| < 0.0001.
double lowShelfDb(double f, double freq, double q, double gainDb);
double highShelfDb(double f, double freq, double q, double gainDb);

// Per curve point and band: (1 - x^2)^2 and (x / Q)^2 with x = f_i / fc_j; keyed by fc[0], q[0]
// and fc[63] of the layout they were built for (-1 before the first build).
struct CurveTables {
    double a2[kCurvePoints][ZBC_VIZ_BANDS];
    double x[kCurvePoints][ZBC_VIZ_BANDS];
    float fc0 = -1, q0 = -1, fcN = -1;
};
// Rebuilds the tables when the band layout differs from their key (exact comparison, so a NaN
// always rebuilds). True when it rebuilt.
bool updateCurveTables(CurveTables& t, const ZbcViz& viz);
// The summed response in dB of the bells with |gain| > 0.01 dB at every curve point.
void curveDb(const CurveTables& t, const float gains[ZBC_VIZ_BANDS], double out[kCurvePoints]);
// The same two over tables kept elsewhere (the key stays with the caller).
void buildCurveTables(double a2[kCurvePoints][ZBC_VIZ_BANDS], double x[kCurvePoints][ZBC_VIZ_BANDS],
                      const ZbcViz& viz);
void curveDb(const double a2[kCurvePoints][ZBC_VIZ_BANDS], const double x[kCurvePoints][ZBC_VIZ_BANDS],
             const float gains[ZBC_VIZ_BANDS], double out[kCurvePoints]);

// The shown spectrum after a new block: each band rises by 60 % of the gap and falls by at most
// 1.2 dB (a band without a level, NaN, falls by 1.2 dB).
void followSpectrum(float spec[ZBC_VIZ_BANDS], const float bandDb[ZBC_VIZ_BANDS]);

// Plot geometry of the display rectangle D (x, y, w, h) and its three mappings.
struct DisplayGeometry {
    double x0, top, w, h, bottom, right, mid;
    explicit DisplayGeometry(double dx, double dy, double dw, double dh);
    double X(double f) const;  // frequency axis, 20 Hz .. 20 kHz
    double Y(double db) const; // EQ axis, +-12 dB at 0.92 of the half height, held at +-14 dB
    double S(double db) const; // spectrum axis, 0 dB at the top, -84 dB at the bottom
};

// The three curves of one drawing, in dB at the curve points, and the legend figures.
struct DisplayCurves {
    double eq[kCurvePoints];  // EQ bells + Boom and Brighten shelves + the bass stage's shelf
    double rec[kCurvePoints]; // recover share
    double tame[kCurvePoints];
    double recMax = 0;    // at least 0
    double tamMin = 0;    // at most 0
    bool eqValid = false; // EQ on with data: bells and EQ shelves count
    bool active = false;  // overlays and the bright curve are drawn
};
// From the parameter values (val[id], ids as in zbc.h) and the last block (null: none yet). The
// tables are brought up to date first when the EQ part is valid.
void computeDisplayCurves(CurveTables& t, const float* val, const ZbcViz* viz, DisplayCurves& out);
// The second half of it: with out.eqValid and the three bell sums in place (zeros when not valid),
// adds the shelves and sets the legend figures and the active flag.
void finishDisplayCurves(const float* val, DisplayCurves& out);

// Header texts in language lang (0 de, 1 en, 2 es, 3 zh; other values read as English).
std::string recoverLegend(int lang, bool withFigure, double recMax);
std::string tameLegend(int lang, bool withFigure, double tamMin);
// The state text at the right of the header; status is the host's optional text (null for none).
std::string displayStateText(int lang, const ZbcViz* viz, bool eqOn, const char* status);
