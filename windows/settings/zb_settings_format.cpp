// Text formats of the settings files. Everything here is pure string work, tested on every build.
#include "zb_settings_format.h"

#include <cstdio>
#include <cstring>

const char* const kZBDefaultPresetName = "Quorvane Basic";

namespace {

bool isSpaceC(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One base-16 number as a 32-bit strtoul reads it, done by hand: the C library's unsigned long
// is 64 bits wide on Linux, and Wine's msvcrt overflows differently from Microsoft's.
// Returns the position after the number, or null when no digit was converted.
const char* readHexWord(const char* s, uint32_t& word) {
    const char* p = s;
    while (isSpaceC((unsigned char)*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // "0x" counts as a prefix only when a digit follows; otherwise the "0" is the number.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigit((unsigned char)p[2]) >= 0) p += 2;
    if (hexDigit((unsigned char)*p) < 0) return nullptr;
    uint64_t v = 0;
    bool overflow = false;
    for (int d; (d = hexDigit((unsigned char)*p)) >= 0; ++p) {
        v = (v << 4) | (uint64_t)d;
        if (v > 0xFFFFFFFFu) {
            overflow = true;
            v &= 0xFFFFFFFFu; // keep consuming digits; the result is fixed below
        }
    }
    if (overflow)
        word = 0xFFFFFFFFu;
    else
        word = negative ? (uint32_t)(0u - (uint32_t)v) : (uint32_t)v;
    return p;
}

} // namespace

uint32_t floatBits(float v) {
    uint32_t w;
    std::memcpy(&w, &v, sizeof w);
    return w;
}

float floatFromBits(uint32_t w) {
    float v;
    std::memcpy(&v, &w, sizeof v);
    return v;
}

std::string hexJoin(const uint32_t* words, int count) {
    std::string out;
    if (count <= 0) return out;
    out.reserve((size_t)count * 9);
    for (int i = 0; i < count; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, i == 0 ? "%08x" : " %08x", (unsigned)words[i]);
        out += buf;
    }
    return out;
}

std::vector<uint32_t> parseHexWords(const std::string& text) {
    std::vector<uint32_t> words;
    const char* p = text.c_str();
    if (*p == '\0') return words;
    for (;;) {
        uint32_t w = 0;
        const char* end = readHexWord(p, w);
        if (!end) break;
        words.push_back(w);
        p = end;
        while (*p == ' ')
            ++p;
        if (*p == '\0') break;
    }
    return words;
}

static std::string joinFloats(const float* values, int count) {
    std::vector<uint32_t> words(count > 0 ? (size_t)count : 0);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = floatBits(values[i]);
    return hexJoin(words.data(), count);
}

static std::vector<float> wordsToFloats(const std::vector<uint32_t>& words) {
    std::vector<float> values(words.size());
    for (size_t i = 0; i < words.size(); ++i)
        values[i] = floatFromBits(words[i]);
    return values;
}

std::string formatLastState(const float* values, int count) {
    return joinFloats(values, count) + "\n";
}

std::vector<float> parseLastState(const std::string& text) {
    return wordsToFloats(parseHexWords(text));
}

std::string formatUserPresets(const UserPresetMap& presets) {
    std::string out;
    for (const auto& p : presets) {
        out += p.first;
        out += '\t';
        out += joinFloats(p.second.data(), (int)p.second.size());
        out += '\n';
    }
    return out;
}

UserPresetMap parseUserPresets(const std::string& text) {
    UserPresetMap presets;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        size_t end = lf == std::string::npos ? text.size() : lf;
        std::string line = text.substr(start, end - start);
        start = lf == std::string::npos ? text.size() : lf + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        // A CR before the TAB (a file edited elsewhere) is no part of the name: "lastpreset.txt"
        // could not give it back, and the save dialog never keeps one.
        size_t nameEnd = tab;
        while (nameEnd > 0 && line[nameEnd - 1] == '\r')
            --nameEnd;
        if (nameEnd == 0) continue; // a name is never empty
        std::vector<uint32_t> words = parseHexWords(line.substr(tab + 1));
        if (words.empty()) continue;
        presets[line.substr(0, nameEnd)] = wordsToFloats(words); // a later line wins
    }
    return presets;
}

std::string formatLastPresetName(const std::string& name) {
    return name + "\n";
}

std::string parseLastPresetName(const std::string& text) {
    size_t n = text.size();
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n'))
        --n;
    if (n == 0) return kZBDefaultPresetName;
    return text.substr(0, n);
}

int langFromCode(const std::string& text) {
    static const char codes[4][3] = {"de", "en", "es", "zh"};
    if (text.size() < 2) return -1;
    const char a = (char)(text[0] | 0x20), b = (char)(text[1] | 0x20);
    for (int l = 0; l < 4; ++l)
        if (a == codes[l][0] && b == codes[l][1]) return l;
    return -1;
}

std::string formatLanguageFile(int lang) {
    static const char* const codes[4] = {"de\n", "en\n", "es\n", "zh\n"};
    if ((unsigned)lang >= 4u) return std::string();
    return codes[lang];
}

int langFromUiLanguage(unsigned langId) {
    // Primary language ids 4..10: Chinese, Czech, Danish, German, Greek, English, Spanish.
    static const unsigned char table[7] = {3, 1, 1, 0, 1, 1, 2};
    const unsigned primary = langId & 0x3FFu;
    if (primary < 4 || primary > 10) return 1;
    return table[primary - 4];
}

int decideLanguage(const char* envValue, const std::string* fileText, unsigned uiLangId) {
    if (envValue) {
        int l = langFromCode(envValue);
        if (l >= 0) return l;
    }
    if (fileText) {
        int l = langFromCode(*fileText);
        if (l >= 0) return l;
    }
    return langFromUiLanguage(uiLangId);
}
