/*
 * Converts parameter values between the plain scale and 0..1, and reads typed text into 0..1. Both
 * conversions clamp, so out-of-range values land on an end instead of failing. Text goes through
 * folding and trimming, then word matches, then a number scan whose result takes the same path as
 * any plain value. Nothing here keeps state between calls.
 */
#include "zb_mac_params.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "zb_vst3_params.h" // zbSwitchWord

namespace {
constexpr uint32_t kUnitIndexed = 1, kUnitBoolean = 2, kUnitHertz = 8;
constexpr int32_t kSatTypeId = 39;

double clampNorm(double n) {
    // The negated test also catches NaN, which becomes 0.
    if (!(n >= 0.0)) return 0.0;
    return n > 1.0 ? 1.0 : n;
}

// Lower case beyond ASCII: Latin-1, Latin Extended-A pairs, Greek and Cyrillic capitals.
uint32_t lower(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && (c & 1) == 0) return c + 1;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

bool blank(uint32_t c) {
    return c == ' ' || c == '\t';
}

bool digit(char c) {
    return c >= '0' && c <= '9';
}
} // namespace

double zbMacNormalize(const ZbAuRange& r, double plain) {
    // An empty, reversed or NaN range ends here, before anything divides by its width.
    if (!(r.min < r.max)) return 0.0;
    double t = std::isnan(plain) ? r.min : plain;
    if (t < r.min) t = r.min;
    if (t > r.max) t = r.max;
    double n;
    // Log ranges need a positive minimum for the ratio; others fall back to linear. From 20 to
    // 20000, plain 200 gives ln 10 / ln 1000, about 0.333.
    if (r.logDisplay && r.min > 0.0f)
        n = std::log(t / r.min) / double(std::log(r.max / r.min));
    else
        n = (t - r.min) / double(r.max - r.min);
    return clampNorm(n);
}

double zbMacPlain(const ZbAuRange& r, double n) {
    n = clampNorm(n);
    const double span = double(r.max - r.min);
    if (r.unit == kUnitIndexed) return std::round(n * span + r.min);
    if (r.unit == kUnitBoolean) return n >= 0.5 ? 1.0 : 0.0;
    if (r.logDisplay && r.min > 0.0f) return r.min * std::pow(double(r.max / r.min), n);
    return n * span + r.min;
}

ZbcParamInfo zbMacRecord(const ZbAuRange& r) {
    ZbcParamInfo rec{};
    rec.unit = r.unit;
    rec.min = r.min;
    rec.max = r.max;
    rec.isLog = r.logDisplay ? 1 : 0;
    return rec;
}

bool zbMacParseValueText(int32_t id, const ZbAuRange& r, const Steinberg::char16* text, double& n) {
    if (!text) return false;
    // Lower-cased units, blanks trimmed at both ends; an ASCII copy where other characters
    // become DEL, which no rule below accepts.
    uint32_t u[128];
    int len = 0;
    // Text beyond 127 units is cut off, which leaves room in s for the terminator.
    for (int i = 0; i < 127 && text[i]; ++i)
        u[len++] = lower(uint16_t(text[i]));
    int b = 0;
    while (b < len && blank(u[b]))
        ++b;
    while (len > b && blank(u[len - 1]))
        --len;
    char s[128];
    int m = 0;
    for (int i = b; i < len; ++i)
        s[m++] = u[i] < 0x80 ? char(u[i]) : char(0x7F);
    s[m] = 0;

    // Text that is no switch word still gets its chance as a number.
    if (r.unit == kUnitBoolean && zbSwitchWord(s, n)) return true;
    // Only the first letter counts, after trimming and lower-casing.
    if (id == kSatTypeId && (s[0] == 'r' || s[0] == 't')) {
        n = s[0] == 'r' ? 0.0 : 1.0;
        return true;
    }

    // A decimal comma works like a point: "1,5" reads as 1.5, while "1,234.5" stops at the second
    // point and reads as 1.234.
    for (int i = 0; i < m; ++i)
        if (s[i] == ',') s[i] = '.';
    // A decimal number from the start: sign, digits with one point, an exponent with digits.
    const char* p = s;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    char num[128];
    int k = 0;
    if (*p == '+' || *p == '-') {
        // A plus sign is skipped but not copied, since from_chars rejects it.
        if (*p == '-') num[k++] = '-';
        ++p;
    }
    int digits = 0;
    while (digit(*p)) {
        num[k++] = *p++;
        ++digits;
    }
    if (*p == '.') {
        num[k++] = *p++;
        while (digit(*p)) {
            num[k++] = *p++;
            ++digits;
        }
    }
    if (digits == 0) return false;
    if (*p == 'e') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        // Without exponent digits the "e" is ignored, so "2e" reads as 2.
        if (digit(*q)) {
            num[k++] = 'e';
            if (p[1] == '-') num[k++] = '-';
            p = q;
            while (digit(*p) && k < 120)
                num[k++] = *p++;
        }
    }
    double v = 0.0;
    const auto res = std::from_chars(num, num + k, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range)
        v = (num[0] == '-') ? -HUGE_VAL : HUGE_VAL;
    else if (res.ec != std::errc())
        return false;
    // A "k" anywhere in the text scales it: "1.5 kHz" becomes 1500.
    if (r.unit == kUnitHertz && std::strchr(s, 'k')) v *= 1000.0;
    n = zbMacNormalize(r, v);
    return true;
}
