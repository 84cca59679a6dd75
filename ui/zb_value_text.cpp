/*
 * Turns numbers into short display texts: the unit or meter mode picks a printf format, and a
 * separate step swaps the decimal point for a comma. formatValueText leaves that step to its
 * caller, while dbText and meterDefaultText do it themselves, so their results are ready to show.
 */
#include "zb_value_text.h"

#include <cmath>
#include <cstdio>

#include "zb_lang.h"
#include "zb_text.h"
#include "zbc.h"

// The system C runtime of Windows rounds halves away from zero ("+3 %" for 2.5); the texts must round
// exactly, ties to even, as the runtime that mingw's C++ library selects does.
#if defined(__MINGW32__) && !__USE_MINGW_ANSI_STDIO
#error "value texts need mingw's own printf (__USE_MINGW_ANSI_STDIO)"
#endif

std::string replaceAll(const std::string& s, const std::string& from, const std::string& to) {
    // An empty search text would match at every position without moving forward, and the loop
    // would not end.
    if (from.empty()) return s;
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    for (;;) {
        const size_t hit = s.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(s, pos, hit - pos);
        out += to;
        // The search goes on behind the match in the source text, so replacing "a" with "aa" ends
        // normally.
        pos = hit + from.size();
    }
    out.append(s, pos, std::string::npos);
    return out;
}

std::string localizeDecimalIn(const std::string& s, int lang) {
    return (lang == ZB_LANG_DE || lang == ZB_LANG_ES) ? replaceAll(s, ".", ",") : s;
}

std::string localizeDecimal(const std::string& s) {
    return localizeDecimalIn(s, zbLang());
}

std::string formatNumber(const char* fmt, double value) {
    char buf[64];
    // The format must take exactly one double. Longer output is cut to fit the buffer, with the
    // terminating zero kept.
    std::snprintf(buf, sizeof buf, fmt, value);
    return buf;
}

std::string formatValueText(uint32_t unit, float min, float max, float value) {
    const double v = value;
    // Only a range with values on both sides of zero shows a sign: 25 reads "+25 %" for -100 to
    // 100, but "25 %" for 0 to 100.
    const bool bipolar = min < 0.0f && max > 0.0f;
    switch (unit) {
    case ZBU_PERCENT:
        if (bipolar) return std::fabs(v) < 0.5 ? "0 %" : formatNumber("%+.0f %%", v);
        return formatNumber("%.0f %%", v);
    case ZBU_SECONDS:
        return formatNumber(v < 1.0 ? "%.2f s" : "%.1f s", v);
    case ZBU_HERTZ:
        // The unit changes at 1000: 440 gives "440 Hz" and 1500 gives "1.5 kHz".
        return v >= 1000.0 ? formatNumber("%.1f kHz", v / 1000.0) : formatNumber("%.0f Hz", v);
    case ZBU_DECIBELS:
        return std::fabs(v) < 0.05 ? "0.0 dB" : formatNumber("%+.1f dB", v);
    case ZBU_MILLISECONDS:
        return formatNumber(v < 10.0 ? "%.1f ms" : "%.0f ms", v);
    case ZBU_RATIO:
        return formatNumber("%.1f : 1", v);
    case ZBU_CUSTOM:
        return formatNumber("%.0f LUFS", v);
    default:
        return std::fabs(v) < 0.5 ? "0" : formatNumber("%+.0f", v);
    }
}

std::string dbText(float db) {
    const double v = db;
    return localizeDecimal(std::fabs(v) < 0.05 ? std::string("0.0 dB") : formatNumber("%+.1f dB", v));
}

std::string meterDefaultText(int mode, float value) {
    if (mode == 2) {
        // The limit itself still prints as a number, "-59.0". Unlike dbText, this mode shows
        // neither a plus sign nor a unit.
        if (value < -59.0f) return "\xE2\x80\x93\xE2\x88\x9E"; // en dash, infinity
        return localizeDecimal(formatNumber("%.1f", value));
    }
    return dbText(value);
}
