// The preset model: the six factory presets, the shown name of a preset, the list of all presets
// (factory ones, then the user presets of "presets.txt") and the modified check. No window code:
// the menu, the dialogs and applying a preset live elsewhere.
#pragma once

#include <string>
#include <vector>

#include "zbc.h"

struct Preset {
    std::string name;
    std::vector<float> values;
    bool user = false; // from "presets.txt": a copied or edited file may repeat a factory key
};

constexpr int kZBFactoryPresetCount = 6;
// The factory keys in menu order: what the current name, "lastpreset.txt" and menu commands hold.
extern const char* const kZBFactoryPresetKeys[kZBFactoryPresetCount];

// The six factory presets, each built from the given 48 defaults and its own pairs.
std::vector<Preset> zbFactoryPresets(const float* defaults);

// The name a menu or the preset box shows: the translation of the five translated keys in the
// current language, every other name as it is.
std::string presetDisplay(const std::string& name);
// The same in language lang (0..3; others English).
std::string presetDisplayIn(const std::string& name, int lang);

// Factory presets, then the given user presets in map order (marked user); a user preset shorter
// than 48 values is filled with the defaults of the missing ids.
std::vector<Preset> zbAllPresets(const float* defaults, const std::vector<Preset>& user);

// True for the six factory keys.
bool zbIsFactoryKey(const std::string& name);
// The place in list of the entry with this name on the given side (user or factory); without one
// the first entry of that name, and -1 when there is none.
int zbFindPreset(const std::vector<Preset>& list, const std::string& name, bool user);

// True when id takes part in presets: not the legacy id 3 nor a meter.
bool zbPresetAppliesTo(int id);

// The modified comparison: true for an empty preset, else when any applied id differs from the
// current value by more than 0.1 % of its range.
bool zbPresetDiffers(const std::vector<float>& preset, const float* current, const float* mins,
                     const float* maxs);
