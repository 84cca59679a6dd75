// The texts the editor makes from numbers: parameter values by unit, decibels and meter values, in
// the decimal notation of the current language. Platform-free.
#pragma once

#include <cstdint>
#include <string>

// A copy of s with every occurrence of the non-empty from replaced by to, left to right, resuming
// after each inserted replacement.
std::string replaceAll(const std::string& s, const std::string& from, const std::string& to);

// "." becomes "," in German and Spanish (asks zbLang at every call).
std::string localizeDecimal(const std::string& s);
// The same for an explicit language index.
std::string localizeDecimalIn(const std::string& s, int lang);

// The value text of a parameter with this unit and range, before localizeDecimal.
std::string formatValueText(uint32_t unit, float min, float max, float value);

// Signed decibels: "0.0 dB" within 0.05 of zero, else "%+.1f dB"; localised.
std::string dbText(float db);

// The default text of a meter of the given mode: level meters "–∞" below -59, else "%.1f";
// every other mode dbText.
std::string meterDefaultText(int mode, float value);

// printf-style formatting of one double into a string (at most 63 bytes).
std::string formatNumber(const char* fmt, double value);
