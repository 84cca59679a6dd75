/*
 * Builds the factory presets by laying short lists of id and value pairs over a full set of
 * defaults, puts user presets behind them, and compares a preset with the current values. A
 * parameter id is also the index into the values, defaults and ranges, so all these arrays share
 * one numbering. The user mark set while the lists are joined is what later tells two presets of
 * the same name apart.
 */
#include "zb_presets.h"

#include <cmath>

#include "factory_state.h"
#include "zb_lang.h"
#include "zb_text.h"

// Other functions reach these keys by position: zbFactoryPresets pairs each index with its value
// list, and presetDisplayIn pairs indexes 1 to 5 with text rows. A change of order has to be made
// in all three places.
const char* const kZBFactoryPresetKeys[kZBFactoryPresetCount] = {
    "Quorvane Basic", "Basis", "Club laut", "Kleine PA", "Lounge / Dinner", "Nur Schutz"};

namespace {

// Each pair is a parameter id and its value, so {1, -14} puts -14 into values[1]. Ids that are not
// listed keep their default.
const ZBParamPair kClubLoud[] = {{1, -14}, {2, 9},    {45, 1.5f},  {46, 3},  {10, 45}, {11, 55},  {13, 1},
                                 {14, 1},  {15, 6},   {17, 18000}, {19, 25}, {20, -5}, {23, -18}, {24, 4},
                                 {25, 10}, {26, 150}, {39, 1},     {40, 6},  {41, 60}, {29, 6},   {32, 60}};
const ZBParamPair kSmallPa[] = {{4, 1},   {5, 90},  {6, 50},  {7, 40}, {8, -3},
                                {14, -1}, {16, 40}, {22, 80}, {40, 4}, {29, 4}};
const ZBParamPair kLounge[] = {{1, -20}, {45, 3}, {46, 6}, {10, 25}, {11, 35}, {13, 0},  {15, 4},
                               {18, 0},  {21, 0}, {40, 6}, {41, 60}, {29, 1},  {32, 150}};
const ZBParamPair kProtectOnly[] = {{0, 0}, {4, 0}, {9, 0}, {18, 0}, {21, 0}, {38, 0}, {29, 0}, {32, 80}};

Preset makePreset(const char* key, const float* defaults, const ZBParamPair* pairs, int count) {
    Preset p;
    p.name = key;
    p.values.assign(defaults, defaults + ZBP_COUNT);
    // Pairs with an id outside the value array are skipped, and the last pair wins if an id is
    // repeated. With a count of 0 the pairs pointer is never read, so it may be null.
    for (int i = 0; i < count; ++i)
        if (pairs[i].id >= 0 && pairs[i].id < ZBP_COUNT) p.values[size_t(pairs[i].id)] = pairs[i].value;
    return p;
}

} // namespace

std::vector<Preset> zbFactoryPresets(const float* defaults) {
    std::vector<Preset> list;
    list.reserve(kZBFactoryPresetCount);
    list.push_back(makePreset(kZBFactoryPresetKeys[0], defaults, kZBQuorvaneBasic, kZBQuorvaneBasicCount));
    list.push_back(makePreset(kZBFactoryPresetKeys[1], defaults, nullptr, 0));
    list.push_back(makePreset(kZBFactoryPresetKeys[2], defaults, kClubLoud, int(std::size(kClubLoud))));
    list.push_back(makePreset(kZBFactoryPresetKeys[3], defaults, kSmallPa, int(std::size(kSmallPa))));
    list.push_back(makePreset(kZBFactoryPresetKeys[4], defaults, kLounge, int(std::size(kLounge))));
    list.push_back(makePreset(kZBFactoryPresetKeys[5], defaults, kProtectOnly, int(std::size(kProtectOnly))));
    return list;
}

std::string presetDisplayIn(const std::string& name, int lang) {
    static const int kRows[5] = {ZBT_PRESET_BASIS, ZBT_PRESET_CLUB_LOUD, ZBT_PRESET_SMALL_PA,
                                 ZBT_PRESET_LOUNGE, ZBT_PRESET_PROTECT_ONLY};
    // Row i belongs to key i + 1, because key 0 has no translation and is returned as it is, like
    // a user name.
    for (int i = 0; i < 5; ++i)
        if (name == kZBFactoryPresetKeys[i + 1]) return zbTextIn(kRows[i], lang);
    return name;
}

std::string presetDisplay(const std::string& name) {
    return presetDisplayIn(name, zbLang());
}

std::vector<Preset> zbAllPresets(const float* defaults, const std::vector<Preset>& user) {
    std::vector<Preset> list = zbFactoryPresets(defaults);
    for (const Preset& u : user) {
        Preset p = u;
        // A preset with 40 stored values takes ids 40 to 47 from the defaults. Values that are
        // present stay untouched, and the work is done on a copy of the caller's preset.
        for (size_t i = p.values.size(); i < size_t(ZBP_COUNT); ++i)
            p.values.push_back(defaults[i]);
        p.user = true;
        list.push_back(std::move(p));
    }
    return list;
}

bool zbIsFactoryKey(const std::string& name) {
    for (const char* key : kZBFactoryPresetKeys)
        if (name == key) return true;
    return false;
}

int zbFindPreset(const std::vector<Preset>& list, const std::string& name, bool user) {
    int any = -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) {
            if (list[i].user == user) return int(i);
            // Remembers the first entry on the other side as a fallback. With a factory "Basis" at
            // 1 and a user "Basis" at 6, asking for the user one gives 6; without that entry it
            // gives 1.
            if (any < 0) any = int(i);
        }
    return any;
}

bool zbPresetAppliesTo(int id) {
    return id != 3 && !(id >= 33 && id <= 36) && id != 42;
}

bool zbPresetDiffers(const std::vector<float>& preset, const float* current, const float* mins,
                     const float* maxs) {
    if (preset.empty()) return true;
    // A preset shorter than the full set is compared only over the ids it holds, so this never
    // reads past its end.
    const int n = std::min(int(preset.size()), int(ZBP_COUNT));
    for (int i = 0; i < n; ++i) {
        if (!zbPresetAppliesTo(i)) continue;
        // A range of 0 to 100 gives a tolerance of 0.1, so a difference of 0.05 counts as equal
        // and 0.2 as modified. The lower bound keeps the tolerance above zero when minimum and
        // maximum are the same.
        const float tol = 0.001f * std::fmax(maxs[i] - mins[i], 0.000001f);
        if (std::fabs(preset[size_t(i)] - current[i]) > tol) return true;
    }
    return false;
}
