// The editor's preset look-ups and the modified check. Platform-free: the user presets come from
// the settings module.
#include <algorithm>

#include "zb_settings.h"
#include "zb_ui.h"

// Builds the preset lists on top of the parameters' default values and decides whether the current
// values still match the named preset. Look-ups by name go through allPresets, which loads the
// user presets on each call, so isModified keeps the last result in modVals and shares it between
// calls.
std::vector<Preset> ZBUi::factoryPresets() const {
    float defs[kZBParamCount];
    for (int i = 0; i < kZBParamCount; ++i)
        defs[i] = info[i].def;
    return zbFactoryPresets(defs);
}

std::vector<Preset> ZBUi::allPresets() const {
    float defs[kZBParamCount];
    for (int i = 0; i < kZBParamCount; ++i)
        defs[i] = info[i].def;
    std::vector<Preset> user;
    for (auto& kv : loadUserPresets())
        user.push_back({kv.first, kv.second});
    return zbAllPresets(defs, user);
}

bool ZBUi::valuesForPreset(const std::string& name, std::vector<float>& out, bool user) const {
    std::vector<Preset> list = allPresets();
    const int k = zbFindPreset(list, name, user);
    if (k < 0) return false;
    out = std::move(list[size_t(k)].values);
    return true;
}

bool ZBUi::isModified() {
    const double now = clock ? clock() : 0.0;
    // The look-up repeats only on a new name or after one second, so about one 33 ms tick in
    // thirty pays for it. An unknown name leaves modVals empty, and that result is kept too.
    if (!(modValsName == currentName && now - modValsTime <= 1.0)) {
        modVals.clear();
        if (!valuesForPreset(currentName, modVals, currentUser)) modVals.clear();
        modValsName = currentName;
        modValsTime = now;
    }
    float mins[kZBParamCount], maxs[kZBParamCount];
    for (int i = 0; i < kZBParamCount; ++i) {
        mins[i] = info[i].min;
        maxs[i] = info[i].max;
    }
    return zbPresetDiffers(modVals, val, mins, maxs);
}
