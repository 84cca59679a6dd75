/*
 * Keeps the language and the presets in process-wide variables. The global functions at the end
 * serve the editor from them, while the zbtest functions let a test set and inspect the same
 * state. Nothing here resets between tests and the counters have no reset at all, so a test
 * compares them with an earlier reading.
 */
#include "editor_fakes.h"

#include "zb_settings.h"

namespace zbtest {
namespace {
int gLang = 1;
std::string gPresetName = "Quorvane Basic";
UserPresetMap gUserPresets;
int gUserPresetReads = 0;
int gUserPresetWrites = 0;
bool gReadable = true, gWritable = true;
int gLastPresetWrites = 0;
} // namespace

const std::string& lastPresetName() {
    return gPresetName;
}
int lastPresetWrites() {
    return gLastPresetWrites;
}

void setPresetFile(bool readable, bool writable) {
    gReadable = readable;
    gWritable = writable;
}
bool presetFileReadable() {
    return gReadable;
}
bool presetFileWritable() {
    return gWritable;
}
int userPresetWrites() {
    return gUserPresetWrites;
}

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
    // The cast turns a negative value into a huge one, so a single comparison rejects -1 as well
    // as 4.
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
    // A failed read also empties out.
    out = zbtest::presetFileReadable() ? zbtest::gUserPresets : UserPresetMap();
    return zbtest::presetFileReadable();
}
bool saveUserPresets(const UserPresetMap& presets) {
    // A refused save leaves the map and its count alone.
    if (!zbtest::presetFileWritable()) return false;
    zbtest::gUserPresets = presets;
    ++zbtest::gUserPresetWrites;
    return true;
}
void saveLastPresetName(const std::string& name) {
    zbtest::gPresetName = name;
    ++zbtest::gLastPresetWrites;
}
std::string dataFilePath(const char* name) {
    return std::string("C:\\zbtest\\") + name;
}
