// Per-user settings of the Windows builds: the data folder %APPDATA%\Quorvane\ZBVELMORA\ with the
// last parameter state, the user presets, the current preset name and the language choice.
// Free functions without state of their own; call them on a user-interface thread. Readers fall
// back to their defaults and writers keep the previous file; the user presets' reader and writer
// also say whether they succeeded, since a read-modify-write of them must not lose presets.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "zb_lang.h"
#include "zb_settings_format.h"

// True when the environment variable ZBRILLO_NO_STATE is set (any value): the last state is then
// neither read nor written. Presets, preset name and language are unaffected.
bool isLastStateDisabled();

// The data folder as UTF-8, ending with a backslash; its two levels are created when missing.
// Empty when the roaming application-data folder cannot be resolved: then nothing is read or written.
std::string dataDir();
// dataDir() + name, or empty when there is no data folder.
std::string dataFilePath(const char* name);

// UTF-8 (up to the first NUL) to UTF-16.
std::wstring widenPath(const std::string& utf8);
// _wfopen with a UTF-8 path and an ASCII mode ("rb", "wb"); null on failure.
FILE* fopenUtf8(const std::string& path, const char* mode);
// Reads a whole file; false when it cannot be opened (missing). An empty path counts as missing.
bool readFileWhole(const std::string& path, std::string& out);
// The same, telling a file that is not there from one that is but cannot be read (held open by
// another program without read sharing, no permission, a read error). out is set only on Ok.
enum class FileRead { Ok, Missing, Unreadable };
FileRead readFileChecked(const std::string& path, std::string& out);
// Replaces the file with exactly these bytes through a temporary file of this writer's own beside
// it; the target changes only when the complete new content is on disk. An empty path does nothing.
// True only when the new content is in place.
bool writeFileAtomic(const std::string& path, const std::string& bytes);

// "last.txt": fills out with the stored values and returns true when at least one was read.
// Returns false with out unchanged when disabled or the file is missing.
bool loadLastState(std::vector<float>& out);
// Writes count values (the 48 current values of the core) to "last.txt"; nothing when disabled.
void saveLastState(const float* values, int count);

// "presets.txt": the user presets; empty when the file is missing (or unreadable).
UserPresetMap loadUserPresets();
// For a read-modify-write: false (out emptied) when the file exists but cannot be read; a missing
// file is an empty map and true.
bool loadUserPresetsChecked(UserPresetMap& out);
// True when the new "presets.txt" is in place.
bool saveUserPresets(const UserPresetMap& presets);

// "lastpreset.txt": the current preset's name, or "Quorvane Basic".
std::string loadLastPresetName();
void saveLastPresetName(const std::string& name);

// zbLang() and zbLangSet() (zb_lang.h): decided once per process from ZBVM_LANG, then "language.txt",
// then the system UI language; a choice is stored in "language.txt".
