// Applying, stepping, saving and deleting presets: the editor's side of the preset menu, the arrow
// buttons and the save dialog, free of any window code (the menus and dialogs are in
// zb_preset_dialogs_win.cpp).
#include <algorithm>

#include "zb_preset_menu.h"
#include "zb_settings.h"
#include "zb_ui.h"

void ZBUi::applyPreset(const std::string& name) {
    std::vector<float> values;
    if (!valuesForPreset(name, values)) return;
    const int n = std::min(int(values.size()), kZBParamCount);
    for (int i = 0; i < n; ++i)
        if (zbPresetAppliesTo(i)) setParamGesture(i, values[size_t(i)]);
    currentName = name;
    saveLastPresetName(name);
    // The next tick saves the state at once.
    dirtySave = true;
    lastChange = 0;
    modValsName.clear();
}

void ZBUi::stepPreset(int delta) {
    const std::vector<Preset> list = allPresets();
    const int n = int(list.size());
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (list[size_t(i)].name == currentName) {
            k = i;
            break;
        }
    applyPreset(list[size_t(((k + delta) % n + n) % n)].name);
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
    saveLastPresetName(name);
    modValsName.clear();
    return PresetFileOutcome::Done;
}

ZBUi::PresetFileOutcome ZBUi::deletePresetConfirmed(const std::string& name) {
    UserPresetMap presets;
    if (!loadUserPresetsChecked(presets)) return PresetFileOutcome::Failed;
    presets.erase(name);
    if (!saveUserPresets(presets)) return PresetFileOutcome::Failed;
    if (name == currentName) {
        currentName = kZBFactoryPresetKeys[0];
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
    else if (command.compare(0, 2, "d:") == 0)
        deletePreset(command.substr(2));
}
