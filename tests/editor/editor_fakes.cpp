/*
 * Replaces the settings functions with versions that keep language, last preset name and user
 * presets in memory, so that nothing touches storage. Tests set the state through zbtest and can
 * count preset loads, checked or not; saves always succeed.
 */
#include "editor_fakes.h"

#include "zb_settings.h"

namespace zbtest {
namespace {
int gLang = 1;
std::string gPresetName = "Quorvane Basic";
UserPresetMap gUserPresets;
int gUserPresetReads = 0;
} // namespace

UserPresetMap& userPresets() {
    return gUserPresets;
}
int userPresetReads() {
    return gUserPresetReads;
}

void setLanguage(int lang) {
    gLang = lang;
}
void setLastPresetName(const std::string& name) {
    gPresetName = name;
}

} // namespace zbtest

int zbLang() {
    return zbtest::gLang;
}
void zbLangSet(int lang) {
    // The cast turns negative values into huge ones, so one comparison rejects both ends;
    // setLanguage stores unchecked.
    if ((unsigned)lang < 4u) zbtest::gLang = lang;
}
std::string loadLastPresetName() {
    return zbtest::gPresetName;
}
UserPresetMap loadUserPresets() {
    ++zbtest::gUserPresetReads;
    return zbtest::gUserPresets;
}
bool loadUserPresetsChecked(UserPresetMap& out) {
    ++zbtest::gUserPresetReads;
    out = zbtest::gUserPresets;
    return true;
}
bool saveUserPresets(const UserPresetMap& presets) {
    zbtest::gUserPresets = presets;
    return true;
}
void saveLastPresetName(const std::string& name) {
    zbtest::gPresetName = name;
}
