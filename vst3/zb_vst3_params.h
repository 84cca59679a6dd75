// The plug-in's parameter mapping and state chunk layout, free of any window-system call: which
// core parameters hosts see, normalised <-> plain values, value texts, and the "ZBVMCOR1" chunk.
#pragma once

#include <cstdint>
#include <vector>

#include "pluginterfaces/base/ftypes.h"
#include "zbc.h"

// The bypass parameter hosts see beside the core parameters.
constexpr int32_t kBypassParamId = 1000;
// Bypassed from one half up, as the plug-ins switch: "On", else "Off".
const char* zbBypassText(double normalized);
// "On"/"Off" (also "an"/"aus") or a number; false (and n untouched) for anything else.
bool zbParseBypassText(const Steinberg::char16* text, double& n);

// Core ids published to hosts, in host order: 44, 29, then 0..47 without 3, 29, 44 and the meters.
std::vector<int32_t> zbExposedIds();

// Plain value -> normalised 0..1 (logarithmic for log parameters with a positive minimum).
double zbNormalize(const ZbcParamInfo& rec, double plain);
// Normalised -> plain: Indexed rounded, Boolean 0/1, log or linear otherwise.
double zbPlainValue(const ZbcParamInfo& rec, double normalized);

// Unit text hosts show next to a value (UTF-8, empty for none).
const char* zbUnitText(const ZbcParamInfo& rec);
// Discrete steps hosts offer: Indexed max - min, Boolean 1, else 0 (continuous).
int32_t zbStepCount(const ZbcParamInfo& rec);

// Value text without unit for a normalised value (UTF-8, at most 63 bytes + NUL).
void zbValueText(int32_t id, const ZbcParamInfo& rec, double normalized, char out[64]);
// Reads a typed value text; false (and n untouched) when it holds nothing readable.
bool zbParseValueText(int32_t id, const ZbcParamInfo& rec, const Steinberg::char16* text, double& n);
// A lower-case text that is a switch word: "on"/"an" 1, "off"/"aus" 0; else false (n untouched).
bool zbSwitchWord(const char* s, double& n);

// UTF-8 -> a 128-unit UTF-16 buffer, NUL-terminated; null gives the empty string.
void utf8ToString128(const char* text, Steinberg::char16* out);

// State chunk: magic, version 1, bypass word, value count N, N float32 values, little-endian.
constexpr char kZBChunkMagic[8] = {'Z', 'B', 'V', 'M', 'C', 'O', 'R', '1'};
constexpr uint32_t kZBChunkVersion = 1;
constexpr uint32_t kZBChunkMaxValues = 4096;
constexpr int kZBChunkHeaderBytes = 20;
constexpr int kZBChunkBytes = kZBChunkHeaderBytes + 4 * ZBP_COUNT; // 212

inline void zbPutU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline uint32_t zbGetU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
