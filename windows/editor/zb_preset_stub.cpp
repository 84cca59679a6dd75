// Placeholders for the preset actions and the menus, replaced by their own files.
#include "zb_ui.h"

void ZBUi::applyPreset(const std::string&) {}
void ZBUi::stepPreset(int) {}
void ZBUi::showPresetMenu() {}
void ZBUi::savePresetDialog() {}
void ZBUi::deletePreset(const std::string&) {}
void ZBUi::showLanguageMenu(const Widget&) {}
