// Text formats of the per-user settings files, free of any platform call so that they build and
// test everywhere. The Windows module (zb_settings.h) reads and writes the files with these.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// User presets in memory: preset name (UTF-8 bytes) -> values in parameter id order.
// std::string orders by unsigned bytes, a prefix first: the order of "presets.txt".
using UserPresetMap = std::map<std::string, std::vector<float>>;

// Name of the current preset when none is stored.
extern const char* const kZBDefaultPresetName; // "Quorvane Basic"

// Hex words: each 32-bit word as "%08x", joined by one blank, no line end. Empty for count <= 0.
std::string hexJoin(const uint32_t* words, int count);
// Reads base-16 words from the start of the text (up to its first NUL) with 32-bit semantics:
// leading white space, an optional sign and "0x" prefix are accepted, a minus negates modulo 2^32,
// a number too large for 32 bits gives FFFFFFFF. Blanks separate words; any other character that
// is neither white space nor part of a number ends the list.
std::vector<uint32_t> parseHexWords(const std::string& text);

uint32_t floatBits(float v);
float floatFromBits(uint32_t w);

// "last.txt": hex words of the values' bit patterns, then "\n".
std::string formatLastState(const float* values, int count);
std::vector<float> parseLastState(const std::string& text);

// "presets.txt": one line per preset, name TAB hex words LF, in map order. Reading drops CRs at the
// end of a name, so that every name read also reads back unchanged from "lastpreset.txt".
std::string formatUserPresets(const UserPresetMap& presets);
UserPresetMap parseUserPresets(const std::string& text);

// "lastpreset.txt": the name then "\n"; reading drops trailing CR/LF and falls back to the default.
std::string formatLastPresetName(const std::string& name);
std::string parseLastPresetName(const std::string& text);

// "language.txt" and ZBVM_LANG: a language index from the first two bytes (case-insensitive),
// or -1 when the text is shorter or names no language.
int langFromCode(const std::string& text);
// The code of a language 0..3 followed by "\n"; empty for any other index.
std::string formatLanguageFile(int lang);
// Language index for a Windows UI language id (only its primary language, the low 10 bits, counts).
int langFromUiLanguage(unsigned langId);
// The language decision from its three sources in order of precedence: the ZBVM_LANG value
// (null when unset), the text of "language.txt" (null when missing) and the system UI language id.
int decideLanguage(const char* envValue, const std::string* fileText, unsigned uiLangId);
