// Host-facing parameter rules of the macOS VST3 plug-in, free of any framework call: normalised
// <-> plain values over the unit's range and typed value texts. Unit texts, step counts and value
// texts come from the shared rules (zb_vst3_params.h) over zbMacRecord.
#pragma once

#include <cstdint>

#include "pluginterfaces/base/ftypes.h"
#include "zbc.h"

// What the plug-in keeps of the unit's parameter information.
struct ZbAuRange {
    float min = 0.0f, max = 1.0f;
    bool logDisplay = false;
    uint32_t unit = 0; // the unit's unit code
};

// Plain -> normalised 0..1; the denominators are formed in single precision, as the unit's are.
double zbMacNormalize(const ZbAuRange& r, double plain);
// Normalised -> plain: Indexed rounded (halves away from zero), Boolean 0/1, log or linear.
double zbMacPlain(const ZbAuRange& r, double normalized);
// The range as the shared rules read it: the core's unit codes are the unit's.
ZbcParamInfo zbMacRecord(const ZbAuRange& r);
// Typed text -> normalised value. Numbers are read the same whatever the C locale; "nan", "inf"
// and hexadecimal are no numbers. False (n untouched) without a number.
bool zbMacParseValueText(int32_t id, const ZbAuRange& r, const Steinberg::char16* text, double& n);
