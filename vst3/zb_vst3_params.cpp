/*
 * Translates between the core's parameter records and what a host shows or sends: normalised
 * values, plain values and texts. The functions keep no state and work from the record passed in,
 * except that zbExposedIds asks the core for each one. Text output goes through zbPlainValue, and
 * typed numbers come back through zbNormalize, so both directions rest on the same linear or
 * logarithmic curve. The bypass parameter has no core record and borrows the Boolean path with one
 * made up on the spot.
 */
#include "zb_vst3_params.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// The two ids placed first are skipped in the loop so that they do not appear twice. Ids the core
// refuses to describe and meters are dropped afterwards, which keeps the order of the rest.
std::vector<int32_t> zbExposedIds() {
    std::vector<int32_t> order = {ZBP_OUTPUT, ZBP_LIM_DRIVE};
    for (int32_t id = 0; id < ZBP_COUNT; ++id)
        if (id != ZBP_RIDER_SPEED_OLD && id != ZBP_LIM_DRIVE && id != ZBP_OUTPUT) order.push_back(id);
    std::vector<int32_t> ids;
    for (int32_t id : order) {
        ZbcParamInfo rec;
        if (zbc_param_info(unsigned(id), &rec) != 0 || rec.isMeter) continue;
        ids.push_back(id);
    }
    return ids;
}

// max - min is formed in float, as the table's values are; the rest in double.
static double span(const ZbcParamInfo& rec) {
    return double(rec.max - rec.min);
}

double zbNormalize(const ZbcParamInfo& rec, double plain) {
    // An empty or reversed range has no slope, and this return keeps the divisions below from
    // dividing by zero.
    if (rec.min >= rec.max) return 0.0;
    double t = plain;
    if (std::isnan(t)) t = rec.min;
    if (t < rec.min) t = rec.min;
    if (t > rec.max) t = rec.max;
    // With a logarithmic range of 20 to 20000, a plain 200 gives log(10) / log(1000), about 0.333.
    // With a linear range of -24 to 24, a plain 0 gives 24 / 48 = 0.5.
    double n;
    if (rec.isLog && rec.min > 0.0f)
        n = std::log(t / rec.min) / std::log(double(rec.max) / double(rec.min));
    else
        n = (t - rec.min) / span(rec);
    // The negated test also catches NaN, which a plain n < 0 would let through.
    if (!(n >= 0.0)) n = 0.0;
    if (n > 1.0) n = 1.0;
    return n;
}

double zbPlainValue(const ZbcParamInfo& rec, double n) {
    if (n < 0.0) n = 0.0;
    if (n > 1.0) n = 1.0;
    // An indexed range of 0 to 4 at 0.625 gives 2.5 and so entry 3. The logarithmic branch is the
    // inverse of zbNormalize: 20 to 20000 at 0.5 gives 20 * sqrt(1000), about 632.
    switch (rec.unit) {
    case ZBU_INDEXED:
        return std::round(n * span(rec) + rec.min); // halves away from zero
    case ZBU_BOOLEAN:
        return n >= 0.5 ? 1.0 : 0.0;
    default:
        if (rec.isLog && rec.min > 0.0f) return rec.min * std::pow(double(rec.max) / double(rec.min), n);
        return n * span(rec) + rec.min;
    }
}

const char* zbUnitText(const ZbcParamInfo& rec) {
    switch (rec.unit) {
    case ZBU_PERCENT:
        return "%";
    case ZBU_SECONDS:
        return "s";
    case ZBU_HERTZ:
        return "Hz";
    case ZBU_DECIBELS:
        return "dB";
    case ZBU_MILLISECONDS:
        return "ms";
    case ZBU_RATIO:
        return ":1";
    case ZBU_CUSTOM:
        return rec.unitName ? rec.unitName : "";
    default:
        return "";
    }
}

int32_t zbStepCount(const ZbcParamInfo& rec) {
    // This counts steps, not entries: a range of 0 to 4 has 4 steps and 5 values.
    if (rec.unit == ZBU_INDEXED) return int32_t(rec.max - rec.min);
    if (rec.unit == ZBU_BOOLEAN) return 1;
    return 0;
}

void zbValueText(int32_t id, const ZbcParamInfo& rec, double n, char out[64]) {
    // NaN becomes 0 here as well, before it can reach the conversion to int below.
    if (!(n >= 0.0)) n = 0.0;
    if (n > 1.0) n = 1.0;
    if (rec.unit == ZBU_INDEXED) {
        const double e = zbPlainValue(rec, n);
        if (id == ZBP_SAT_TYPE)
            std::snprintf(out, 64, "%s", e < 0.5 ? "R\xC3\xB6hre" : "Transistor");
        else if (id == ZBP_OVERSAMPLING)
            std::snprintf(out, 64, "%s", e < 0.5 ? "aus" : "96 kHz");
        else
            std::snprintf(out, 64, "%d", int(e));
        return;
    }
    if (rec.unit == ZBU_BOOLEAN) {
        std::snprintf(out, 64, "%s", n >= 0.5 ? "an" : "aus");
        return;
    }
    const double v = zbPlainValue(rec, n);
    switch (rec.unit) {
    case ZBU_GENERIC:
    case ZBU_PERCENT:
        std::snprintf(out, 64, "%.0f", v);
        break;
    case ZBU_HERTZ:
        // The trailing "k" joins the separate unit text: 1500 gives "1.50 k", which reads as kHz
        // with "Hz" after it. zbParseValueText understands the same "k".
        if (v >= 1000.0)
            std::snprintf(out, 64, "%.2f k", v / 1000.0);
        else
            std::snprintf(out, 64, "%.0f", v);
        break;
    case ZBU_MILLISECONDS:
        std::snprintf(out, 64, v < 10.0 ? "%.1f" : "%.0f", v);
        break;
    default:
        std::snprintf(out, 64, "%.1f", v);
        break;
    }
}

static bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool zbParseValueText(int32_t id, const ZbcParamInfo& rec, const Steinberg::char16* text, double& n) {
    if (!text) return false;
    // ASCII view of the text: the minus sign becomes '-', letters are lower-cased, the rest dropped.
    char s[128];
    // At most 127 units are read and each adds at most one character, so the terminating zero
    // still fits.
    int len = 0;
    for (int i = 0; i < 127 && text[i] != 0; ++i) {
        const uint32_t c = uint16_t(text[i]);
        if (c == 0x2212)
            s[len++] = '-';
        else if (c <= 127)
            s[len++] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c);
    }
    s[len] = 0;
    const char* p = s;
    while (isBlank(*p))
        ++p;

    if (rec.unit == ZBU_BOOLEAN && zbSwitchWord(p, n)) return true;
    // The first letter decides, so dropping the umlaut does no harm: "Röhre" arrives here as
    // "rhre".
    if (id == ZBP_SAT_TYPE && *p) {
        if (*p == 'r') {
            n = 0.0;
            return true;
        }
        if (*p == 't') {
            n = 1.0;
            return true;
        }
    }

    // A number: optional sign, digits with at most one separator ("," or "."); a unit may follow.
    const char* q = p;
    while (isBlank(*q))
        ++q;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = (*q++ == '-');
    // Digits gather in one whole number while scale counts the decimals: "-1,5" gives 15 / 10,
    // then -1.5. A second separator ends the number, so "1.2.3" reads as 1.2. Reading by hand
    // accepts comma and point whatever the C locale is.
    double mant = 0.0, scale = 1.0;
    bool digits = false, separator = false;
    for (;; ++q) {
        if (*q >= '0' && *q <= '9') {
            mant = mant * 10.0 + (*q - '0');
            if (separator) scale *= 10.0;
            digits = true;
        } else if ((*q == ',' || *q == '.') && !separator) {
            separator = true;
        } else {
            break;
        }
    }
    if (!digits) return false;
    double v = mant / scale;
    if (negative) v = -v;
    // The "k" may stand anywhere in the text, so "1,5 kHz" and "1.5k" both give 1500. Values
    // outside the range are clamped by zbNormalize.
    if (rec.unit == ZBU_HERTZ && std::strchr(p, 'k')) v *= 1000.0;
    n = zbNormalize(rec, v);
    return true;
}

bool zbSwitchWord(const char* s, double& n) {
    if (!std::strcmp(s, "an") || !std::strcmp(s, "on")) {
        n = 1.0;
        return true;
    }
    if (!std::strcmp(s, "aus") || !std::strcmp(s, "off")) {
        n = 0.0;
        return true;
    }
    return false;
}

const char* zbBypassText(double n) {
    return n >= 0.5 ? "On" : "Off";
}

bool zbParseBypassText(const Steinberg::char16* text, double& n) {
    // The id lies above the core ids, so the special case for ZBP_SAT_TYPE cannot apply. Numbers
    // pass through the range 0 to 1 unchanged, so "0,7" gives 0.7.
    ZbcParamInfo rec{};
    rec.unit = ZBU_BOOLEAN;
    rec.min = 0.0f;
    rec.max = 1.0f;
    return zbParseValueText(kBypassParamId, rec, text, n);
}

void utf8ToString128(const char* text, Steinberg::char16* out) {
    int w = 0;
    if (text) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
        // The limit of 127 units keeps the last of the 128 for the terminating zero.
        while (*p && w < 127) {
            uint32_t cp;
            int more;
            const unsigned char lead = *p++;
            if (lead < 0x80) {
                cp = lead;
                more = 0;
            } else if ((lead & 0xE0) == 0xC0) {
                cp = lead & 0x1F;
                more = 1;
            } else if ((lead & 0xF0) == 0xE0) {
                cp = lead & 0x0F;
                more = 2;
            } else if ((lead & 0xF8) == 0xF0) {
                cp = lead & 0x07;
                more = 3;
            } else {
                cp = 0xFFFD; // a stray continuation byte or no UTF-8 lead byte at all
                more = 0;
            }
            // Continuation bytes are taken as they come; the terminating NUL cuts a sequence short.
            for (; more > 0 && *p; --more)
                cp = (cp << 6) | (*p++ & 0x3F);
            if (cp > 0xFFFF) {
                // A surrogate pair needs two free units, and stopping here avoids leaving half a
                // pair at the end. For example, U+1F600 becomes D83D DE00.
                if (w + 2 > 127) break;
                cp -= 0x10000;
                out[w++] = Steinberg::char16(0xD800 + (cp >> 10));
                out[w++] = Steinberg::char16(0xDC00 + (cp & 0x3FF));
            } else {
                out[w++] = Steinberg::char16(cp);
            }
        }
    }
    out[w] = 0;
}
