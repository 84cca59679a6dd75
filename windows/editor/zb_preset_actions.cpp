// Applying, stepping, saving and deleting presets: the editor's side of the preset menu, the arrow
// buttons and the save dialog, free of any window code (the menus and dialogs are in
// zb_preset_dialogs_win.cpp).
#include <algorithm>

#include "zb_preset_menu.h"
#include "zb_settings.h"
#include "zb_ui.h"

void ZBUi::applyPreset(const std::string& name, bool user) {
    const std::vector<Preset> list = allPresets();
    const int k = zbFindPreset(list, name, user);
    if (k >= 0) applyPresetEntry(list[size_t(k)]);
}

void ZBUi::applyPresetEntry(const Preset& p) {
    const int n = std::min(int(p.values.size()), kZBParamCount);
    for (int i = 0; i < n; ++i)
        if (zbPresetAppliesTo(i)) setParamGesture(i, p.values[size_t(i)]);
    currentName = p.name;
    currentUser = p.user;
    saveLastPresetName(p.name);
    // The next tick saves the state at once.
    dirtySave = true;
    lastChange = 0;
    modValsName.clear();
}

void ZBUi::stepPreset(int delta) {
    // By place, not by name: a user preset that repeats a factory key is an entry of its own.
    const std::vector<Preset> list = allPresets();
    const int n = int(list.size());
    const int k = std::max(zbFindPreset(list, currentName, currentUser), 0);
    applyPresetEntry(list[size_t(((k + delta) % n + n) % n)]);
}

ZBUi::PresetFileOutcome ZBUi::savePresetAs(const std::string& typed) {
    const std::string name = presetSaveName(typed, zbLang());
    if (name.empty()) return PresetFileOutcome::Nothing;
    // Read, change, write: a file that cannot be read must not be written back without the others.
    UserPresetMap presets;
    if (!loadUserPresetsChecked(presets)) return PresetFileOutcome::Failed;
    presets[name] = std::vector<float>(val, val + kZBParamCount);
    if (!saveUserPresets(presets)) return PresetFileOutcome::Failed;
    currentName = name;
    currentUser = true;
    saveLastPresetName(name);
    modValsName.clear();
    return PresetFileOutcome::Done;
}

ZBUi::PresetFileOutcome ZBUi::deletePresetConfirmed(const std::string& name) {
    UserPresetMap presets;
    if (!loadUserPresetsChecked(presets)) return PresetFileOutcome::Failed;
    presets.erase(name);
    if (!saveUserPresets(presets)) return PresetFileOutcome::Failed;
    if (name == currentName && (currentUser || !zbIsFactoryKey(name))) {
        currentName = kZBFactoryPresetKeys[0];
        currentUser = false;
        saveLastPresetName(currentName);
    }
    modValsName.clear();
    return PresetFileOutcome::Done;
}

void ZBUi::runPresetCommand(const std::string& command) {
    if (command == "save")
        savePresetDialog();
    else if (command.compare(0, 2, "p:") == 0)
        applyPreset(command.substr(2));
    else if (command.compare(0, 2, "u:") == 0)
        applyPreset(command.substr(2), true);
    else if (command.compare(0, 2, "d:") == 0)
        deletePreset(command.substr(2));
}
