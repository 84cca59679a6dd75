/*
 * Turns a LiveConfig into "key=value" text and back, with the UTF-8 and integer conversions both
 * directions need. formatLiveConfig encodes the ids with liveUtf8; parseLiveConfig cuts the bytes
 * into lines and passes each key and value to setField, which decodes them with liveWide or
 * parseInt32Saturating. Bad text is replaced or limited instead of being reported, so one damaged
 * line does not stop the lines after it. The functions keep no state between calls.
 */
#include "live_app_config.h"

#include <cstring>

// LiveConfig::buffer stores an index into this table, so reordering it changes what an already
// saved file selects; liveBufferItems lists its texts in the same order.
const int32_t kLiveBufferMs[kLiveBufferCount] = {0, 3, 5, 10, 20};

// Names every field by hand: a field added to LiveConfig must be added here too, or two
// configurations that differ only in it count as equal.
bool operator==(const LiveConfig& a, const LiveConfig& b) {
    return a.inId == b.inId && a.outId == b.outId && a.inLoop == b.inLoop && a.inPair == b.inPair &&
           a.outPair == b.outPair && a.buffer == b.buffer && a.autostart == b.autostart &&
           a.wasRunning == b.wasRunning;
}

namespace {

// Appends cp as one to four UTF-8 bytes without checking it, so the caller must have replaced
// surrogates and values above 0x10FFFF. U+20AC takes the three-byte branch and gives E2 82 AC.
void appendCodePoint(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// With a 16-bit wchar_t, code points from 0x10000 up become a surrogate pair: U+1F600 leaves
// 0xF600, whose upper bits give D83D and lower ten bits DE00.
void appendWide(std::wstring& out, uint32_t cp) {
    if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
        cp -= 0x10000;
        out += wchar_t(0xD800 + (cp >> 10));
        out += wchar_t(0xDC00 + (cp & 0x3FF));
    } else {
        out += wchar_t(cp);
    }
}

// A fixed set instead of isspace, which depends on the C locale and is undefined for values
// outside unsigned char, such as wide characters.
bool isBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Shared by the char and wchar_t overloads. A null pointer reads as 0, and so does text without a
// digit after the optional sign.
template <typename Ch> int32_t parseDecimal(const Ch* s) {
    if (!s) return 0;
    while (isBlank(int(*s)))
        ++s;
    bool negative = false;
    if (*s == Ch('+') || *s == Ch('-')) {
        negative = *s == Ch('-');
        ++s;
    }
    // Accumulate towards the limit of the sign and stop growing there.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t v = 0;
    while (*s >= Ch('0') && *s <= Ch('9')) {
        // v is at most 2147483648 before this step, so the product fits in 64 bits. Further digits
        // cannot bring a value that reached the limit down again.
        v = v * 10 + int64_t(*s - Ch('0'));
        if (v > limit) v = limit;
        ++s;
    }
    return int32_t(negative ? -v : v);
}

// Writes one field; a key that matches nothing leaves cfg untouched. value must not be null,
// because the id branches build a std::string from it.
void setField(LiveConfig& cfg, const std::string& key, const char* value) {
    if (key == "inId")
        cfg.inId = liveWide(value);
    else if (key == "outId")
        cfg.outId = liveWide(value);
    else if (key == "inLoop")
        cfg.inLoop = parseInt32Saturating(value);
    else if (key == "inPair")
        cfg.inPair = parseInt32Saturating(value);
    else if (key == "outPair")
        cfg.outPair = parseInt32Saturating(value);
    else if (key == "buffer")
        cfg.buffer = parseInt32Saturating(value);
    else if (key == "autostart")
        cfg.autostart = parseInt32Saturating(value);
    else if (key == "wasRunning")
        cfg.wasRunning = parseInt32Saturating(value);
}

} // namespace

int32_t parseInt32Saturating(const char* text) {
    return parseDecimal(text);
}
int32_t parseInt32Saturating(const wchar_t* text) {
    return parseDecimal(text);
}

std::string liveUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = uint32_t(text[i]);
        // Drops any sign extension, so that the surrogate comparisons below see the plain 16-bit
        // unit.
        if (sizeof(wchar_t) == 2) c &= 0xFFFF;
        if (c >= 0xD800 && c <= 0xDBFF && sizeof(wchar_t) == 2 && i + 1 < text.size()) {
            const uint32_t lo = uint32_t(text[i + 1]) & 0xFFFF;
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // Joins the two halves: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
                // extra ++i skips the low half, which would otherwise follow as U+FFFD.
                appendCodePoint(out, 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = 0xFFFD; // an unpaired surrogate or no code point at all
        appendCodePoint(out, c);
    }
    return out;
}

// Strict decoder: the lead byte sets the length and the range of the first continuation byte,
// which shuts out overlong forms, surrogates and values above 0x10FFFF before cp is complete. It
// runs by length, so an embedded NUL is kept as a character.
std::wstring liveWide(const std::string& utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        const unsigned c = s[i];
        if (c < 0x80) {
            out += wchar_t(c);
            ++i;
            continue;
        }
        int extra = 0;
        uint32_t cp = 0;
        unsigned lo = 0x80, hi = 0xBF; // allowed range of the first continuation byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
            if (c == 0xE0) lo = 0xA0; // overlong
            if (c == 0xED) hi = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
            // F0 90 starts U+10000, the smallest four-byte value, and F4 8F ends at U+10FFFF, the
            // largest code point.
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            // Stray continuation bytes, C0, C1 and F5 to FF cannot start a character; each gives
            // its own replacement.
            out += wchar_t(0xFFFD);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            // Past the end b is 0 and nothing is read; the j >= n test below then ends a cut-off
            // sequence.
            const unsigned b = j < n ? s[j] : 0u;
            const unsigned bl = k == 0 ? lo : 0x80, bh = k == 0 ? hi : 0xBF;
            if (j >= n || b < bl || b > bh) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        if (!ok) {
            // One replacement for the lead byte and the continuation bytes that fitted.
            out += wchar_t(0xFFFD);
            // j stands on the byte that did not fit, so that byte is decoded afresh: E2 82 41
            // gives U+FFFD and then "A".
            i = j;
            continue;
        }
        appendWide(out, cp);
        i = j;
    }
    return out;
}

// Ids are written without escaping, so a line feed inside one would start a new line for the
// reader; liveIdReadsBack tests for that.
std::string formatLiveConfig(const LiveConfig& cfg) {
    std::string t;
    t += "inId=" + liveUtf8(cfg.inId);
    t += "\ninLoop=" + std::to_string(cfg.inLoop);
    t += "\noutId=" + liveUtf8(cfg.outId);
    t += "\ninPair=" + std::to_string(cfg.inPair);
    t += "\noutPair=" + std::to_string(cfg.outPair);
    t += "\nbuffer=" + std::to_string(cfg.buffer);
    t += "\nautostart=" + std::to_string(cfg.autostart);
    t += "\nwasRunning=" + std::to_string(cfg.wasRunning);
    t += "\n";
    return t;
}

// Mirrors what parseLiveConfig cuts off. A CR inside the id passes because only trailing ones are
// stripped, and an empty id passes too.
bool liveIdReadsBack(const std::wstring& id) {
    for (wchar_t c : id)
        if (c == L'\n' || c == L'\0') return false;
    return id.empty() || id.back() != L'\r';
}

void parseLiveConfig(const std::string& bytes, LiveConfig& cfg) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        // Whole lines, however long: an endpoint id has no length limit the file could rely on.
        size_t end = bytes.find('\n', pos);
        end = end == std::string::npos ? bytes.size() : end + 1;
        // The line as the C string it would be: it ends at an embedded NUL.
        std::string line(bytes.data() + pos, end - pos);
        // Advances past the whole line before it is shortened, so a NUL loses only the rest of its
        // own line.
        pos = end;
        line.resize(std::strlen(line.c_str()));
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Only the first "=" separates, so "inId=a=b" stores "a=b". An empty value still counts:
        // "buffer=" sets 0 and does not keep the earlier number.
        setField(cfg, line.substr(0, eq), line.c_str() + eq + 1);
    }
}
