/*
 * Brings short stored presets up to the full value list and tells which ids are meters and which
 * names belong to factory presets; the functions keep no state and leave their inputs unchanged.
 */
#include "zb_mac_presets.h"

#include <cmath>

#include "zb_presets.h"
#include "zb_text.h"
#include "zbc.h"

bool zbPresetIsMeter(int id) {
    return (id >= ZBP_METER_RIDER && id <= ZBP_METER_LIM) || id == ZBP_METER_SAT;
}

namespace {

double clampOrMin(double v, float lo, float hi) {
    // NaN fails both comparisons below and would be returned as it is, so it is caught first.
    if (std::isnan(v)) return lo;
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

std::vector<double> zbUpgradePresetValues(const std::vector<double>& stored, const float* defaults,
                                          const float* mins, const float* maxs) {
    if (stored.size() >= size_t(ZBP_COUNT)) return stored;
    std::vector<double> v = stored;
    for (size_t i = v.size(); i < size_t(ZBP_COUNT); ++i)
        v.push_back(defaults[i]);
    // The list is already filled up here, so writing by id stays in range; 46 stored values derive
    // only the release, 4 to 45 both.
    if (stored.size() > 3) {
        const double p = stored[3];
        if (stored.size() <= 45)
            v[ZBP_RIDER_ATTACK] = clampOrMin(0.5 * p, mins[ZBP_RIDER_ATTACK], maxs[ZBP_RIDER_ATTACK]);
        if (stored.size() <= 46)
            v[ZBP_RIDER_RELEASE] = clampOrMin(p, mins[ZBP_RIDER_RELEASE], maxs[ZBP_RIDER_RELEASE]);
    }
    return v;
}

bool zbPresetNameIsFactory(const std::string& name) {
    for (const char* key : kZBFactoryPresetKeys)
        for (int l = 0; l < ZB_LANG_COUNT; ++l)
            if (name == key || name == presetDisplayIn(key, l)) return true;
    return false;
}
