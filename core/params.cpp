/*
 * Holds the range, default and unit of each parameter in one table and passes values through it on
 * their way into an instance. Single values from zbc_set_param and whole states from applyState
 * both go through paramValueRule, so what lands in inst->params is a number within its row's
 * limits. A state with fewer than 47 values then gets its rider times derived from the older
 * single speed. The processing stages read inst->params directly and write their meter readings
 * back into the same array, where zbc_get_param picks them up.
 */
#include <cmath>

#include "zbc_internal.h"

// A row's position in the table is its parameter id and its index in a saved state, so a row
// inserted in the middle would shift the meaning of stored values and of the counts in
// migrateRiderIn.
#define LOG kFlagLog
#define METER kFlagMeter

// clang-format off
const ZbcParamSpec kParams[ZBP_COUNT] = {
    {"Rider an", "Rider an", ZBU_BOOLEAN, nullptr, 0, 1, 1, ZBG_RIDER, 0},
    {"Rider Ziel", "Rider Ziel", ZBU_CUSTOM, "LUFS", -30, -6, -16, ZBG_RIDER, 0},
    {"Rider Bereich", "Rider Bereich \u00B1", ZBU_DECIBELS, nullptr, 0, 15, 6, ZBG_RIDER, 0},
    {"Rider Tempo alt", "Rider Tempo (alt)", ZBU_SECONDS, nullptr, 0.5f, 10, 4, ZBG_RIDER, 0},
    {"Bass an", "Bass an", ZBU_BOOLEAN, nullptr, 0, 1, 0, ZBG_BASS, 0},
    {"Bass Frequenz", "Bass Frequenz", ZBU_HERTZ, nullptr, 40, 150, 80, ZBG_BASS, LOG},
    {"Bass Menge", "Bass Oberwellen", ZBU_PERCENT, nullptr, 0, 100, 35, ZBG_BASS, 0},
    {"Bass Charakter", "Bass Charakter (warm\u2192hart)", ZBU_PERCENT, nullptr, 0, 100, 40, ZBG_BASS, 0},
    {"Bass Original", "Bass Original", ZBU_DECIBELS, nullptr, -12, 6, 0, ZBG_BASS, 0},
    {"EQ an", "Smart-EQ an", ZBU_BOOLEAN, nullptr, 0, 1, 1, ZBG_EQ, 0},
    {"EQ Recover", "Recover", ZBU_PERCENT, nullptr, 0, 100, 35, ZBG_EQ, 0},
    {"EQ Tame", "Tame", ZBU_PERCENT, nullptr, 0, 100, 45, ZBG_EQ, 0},
    {"EQ Bias", "Bias", ZBU_GENERIC, nullptr, -100, 100, 0, ZBG_EQ, 0},
    {"EQ Brighten", "Brighten", ZBU_DECIBELS, nullptr, -6, 6, 0.5f, ZBG_EQ, 0},
    {"EQ Boom", "Boom", ZBU_DECIBELS, nullptr, -6, 6, 0, ZBG_EQ, 0},
    {"EQ Max", "EQ max. Eingriff \u00B1", ZBU_DECIBELS, nullptr, 1, 12, 5, ZBG_EQ, 0},
    {"EQ untere Grenze", "EQ untere Grenze", ZBU_HERTZ, nullptr, 20, 500, 30, ZBG_EQ, LOG},
    {"EQ obere Grenze", "EQ obere Grenze", ZBU_HERTZ, nullptr, 2000, 20000, 16000, ZBG_EQ, LOG},
    {"Transienten an", "Transienten an", ZBU_BOOLEAN, nullptr, 0, 1, 1, ZBG_TRANSIENTS, 0},
    {"Transienten Attack", "Attack (\u2212 weicher / + knackiger)", ZBU_PERCENT, nullptr, -100, 100, 15, ZBG_TRANSIENTS, 0},
    {"Transienten Sustain", "Sustain (\u2212 trockener / + voller)", ZBU_PERCENT, nullptr, -100, 100, 0, ZBG_TRANSIENTS, 0},
    {"Basskomp an", "Bass-Kompressor an", ZBU_BOOLEAN, nullptr, 0, 1, 1, ZBG_BASS_COMP, 0},
    {"Basskomp Frequenz", "Unterhalb von", ZBU_HERTZ, nullptr, 30, 150, 60, ZBG_BASS_COMP, LOG},
    {"Basskomp Threshold", "Threshold", ZBU_DECIBELS, nullptr, -40, 0, -16, ZBG_BASS_COMP, 0},
    {"Basskomp Ratio", "Ratio", ZBU_RATIO, nullptr, 1, 20, 3, ZBG_BASS_COMP, 0},
    {"Basskomp Attack", "Attack", ZBU_MILLISECONDS, nullptr, 1, 100, 15, ZBG_BASS_COMP, LOG},
    {"Basskomp Release", "Release", ZBU_MILLISECONDS, nullptr, 20, 1000, 180, ZBG_BASS_COMP, LOG},
    {"Basskomp Makeup", "Makeup", ZBU_DECIBELS, nullptr, 0, 12, 0, ZBG_BASS_COMP, 0},
    {"Limiter an", "Limiter an", ZBU_BOOLEAN, nullptr, 0, 1, 1, ZBG_LIMITER, 0},
    {"Limiter Drive", "Limiter Drive", ZBU_DECIBELS, nullptr, 0, 18, 3, ZBG_LIMITER, 0},
    {"Limiter Ceiling", "Limiter Ceiling", ZBU_DECIBELS, nullptr, -6, 0, -1, ZBG_LIMITER, 0},
    {"Limiter Lookahead", "Lookahead (= Latenz)", ZBU_MILLISECONDS, nullptr, 0.1f, 5, 1, ZBG_LIMITER, 0},
    {"Limiter Release", "Limiter Release", ZBU_MILLISECONDS, nullptr, 5, 1000, 80, ZBG_LIMITER, LOG},
    {"Anzeige Rider", "Anzeige: Rider-Gain", ZBU_DECIBELS, nullptr, -15, 15, 0, ZBG_METERS, METER},
    {"Anzeige EQ", "Anzeige: EQ-Aktivit\u00E4t", ZBU_DECIBELS, nullptr, 0, 12, 0, ZBG_METERS, METER},
    {"Anzeige Basskomp", "Anzeige: Bass-GR", ZBU_DECIBELS, nullptr, -30, 0, 0, ZBG_METERS, METER},
    {"Anzeige Limiter", "Anzeige: Limiter-GR", ZBU_DECIBELS, nullptr, -30, 0, 0, ZBG_METERS, METER},
    {"Basskomp Auto-Makeup", "Auto-Makeup", ZBU_BOOLEAN, nullptr, 0, 1, 1, ZBG_BASS_COMP, 0},
    {"Saettigung an", "S\u00E4ttigung an", ZBU_BOOLEAN, nullptr, 0, 1, 1, ZBG_SATURATION, 0},
    {"Saettigung Typ", "Typ (R\u00F6hre / Transistor)", ZBU_INDEXED, nullptr, 0, 1, 0, ZBG_SATURATION, 0},
    {"Saettigung Drive", "Drive", ZBU_DECIBELS, nullptr, 0, 18, 3, ZBG_SATURATION, 0},
    {"Saettigung Mix", "Mix", ZBU_PERCENT, nullptr, 0, 100, 50, ZBG_SATURATION, 0},
    {"Anzeige Saettigung", "Anzeige: Oberwellen der S\u00E4ttigung", ZBU_PERCENT, nullptr, 0, 20, 0, ZBG_METERS, METER},
    {"Limiter Auto", "Limiter Auto (Lautheitsausgleich)", ZBU_BOOLEAN, nullptr, 0, 1, 1, ZBG_LIMITER, 0},
    {"Output", "Output", ZBU_DECIBELS, nullptr, -24, 0, 0, ZBG_OUTPUT, 0},
    {"Rider Attack", "Rider Attack", ZBU_SECONDS, nullptr, 0.1f, 10, 2, ZBG_RIDER, LOG},
    {"Rider Release", "Rider Release", ZBU_SECONDS, nullptr, 0.2f, 20, 4, ZBG_RIDER, LOG},
    {"Oversampling", "Oversampling (intern 96 kHz)", ZBU_INDEXED, nullptr, 0, 1, 1, ZBG_OUTPUT, 0},
};
// clang-format on

float paramValueRule(unsigned id, float value) {
    // The id is not checked here; callers must pass one below ZBP_COUNT.
    const ZbcParamSpec& p = kParams[id];
    // Has to come before the limits: comparisons with NaN are false, so it would slip through
    // both.
    if (std::isnan(value)) value = p.def;
    // Rounding before limiting keeps the result a valid index: 0.5 becomes 1, while 1.7 becomes 2
    // and is then cut to a maximum of 1. Booleans are not rounded; the stages compare them with
    // 0.5.
    if (p.unit == ZBU_INDEXED) value = std::round(value); // halves away from zero
    if (value < p.min) value = p.min;
    if (value > p.max) value = p.max;
    return value;
}

static float limitOrDefault(float v, float lo, float hi, float nanValue) {
    if (std::isnan(v)) return nanValue;
    return v < lo ? lo : (v > hi ? hi : v);
}

// count is the number of values the state was saved with, not the size of the array, which must
// reach ZBP_RIDER_RELEASE even when count is small.
template <class T> static void migrateRiderIn(T* values, long count) {
    if (!values || count >= 47) return;
    const float p3 = values[ZBP_RIDER_SPEED_OLD];
    // Attack is entry 45 and release entry 46, so a state of 46 values keeps its own attack and
    // gains only the release. An old speed of 4 s gives attack 2 s and release 4 s, the table's
    // defaults.
    if (count <= 45) values[ZBP_RIDER_ATTACK] = limitOrDefault(0.5f * p3, 0.1f, 10.0f, 2.0f);
    values[ZBP_RIDER_RELEASE] = limitOrDefault(p3, 0.2f, 20.0f, 4.0f);
}

// Changes the array in place. These values need not have passed paramValueRule, hence the NaN
// handling in limitOrDefault.
void migrateRider(float* values, long count) {
    migrateRiderIn(values, count);
}

void migrateRider(ZbcParam* values, long count) {
    migrateRiderIn(values, count);
}

void applyState(ZbcInstance* inst, const float* values, long count) {
    if (!inst || !values || count < 0) return;
    // Surplus values are ignored; a shorter state leaves the remaining parameters as they are,
    // apart from the rider times.
    const long n = count < long(ZBP_COUNT) ? count : long(ZBP_COUNT);
    for (long i = 0; i < n; ++i) {
        // Meter entries are results of the processing, so saved readings are not restored.
        if (isMeterParam(unsigned(i))) continue;
        inst->params[i] = paramValueRule(unsigned(i), values[i]);
    }
    // Runs after the loop because it reads the old speed just stored, and because it must
    // overwrite the rider times.
    migrateRider(inst->params, count);
}

extern "C" void zbc_set_param(ZbcInstance* inst, unsigned id, float value) {
    if (!inst || id >= ZBP_COUNT) return;
    inst->params[id] = paramValueRule(id, value);
}

// A 0 can also mean a null instance or an unknown id.
extern "C" float zbc_get_param(ZbcInstance* inst, unsigned id) {
    if (!inst || id >= ZBP_COUNT) return 0.0f;
    return inst->params[id];
}

// On failure out is left untouched. The strings belong to the static table and must not be freed;
// unitName is null except for the rider target.
extern "C" int zbc_param_info(unsigned id, ZbcParamInfo* out) {
    if (!out || id >= ZBP_COUNT) return -1;
    const ZbcParamSpec& p = kParams[id];
    out->name = p.name;
    out->title = p.title;
    out->unitName = p.unitName;
    out->unit = p.unit;
    out->min = p.min;
    out->max = p.max;
    out->def = p.def;
    out->isLog = (p.flags & kFlagLog) ? 1 : 0;
    out->isMeter = (p.flags & kFlagMeter) ? 1 : 0;
    out->group = p.group;
    return 0;
}
