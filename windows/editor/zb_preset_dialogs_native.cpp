// Without a window system there are no menus or dialogs: their actions do nothing.
#include "zb_ui.h"

void ZBUi::showPresetMenu() {}
void ZBUi::savePresetDialog() {}
void ZBUi::deletePreset(const std::string&) {}
void ZBUi::warnPresetFile() {}
void ZBUi::showLanguageMenu(const Widget&) {}
void ZBUi::beginClose() {
    closing = true;
}
