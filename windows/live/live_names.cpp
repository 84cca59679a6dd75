/*
 * Builds the wide strings shown for endpoints and failures, and finds an endpoint from typed text.
 * Table text passes through textIn, which checks the row and hands the UTF-8 result to widenUtf8;
 * the display names and failure texts are both assembled on top of it. The lookup works on the
 * stored names, not on the display names.
 */
#include "live_names.h"

#include <cstdio>
#include <cwctype>

#include "zb_text.h"

std::wstring widenUtf8(const char* s) {
    std::wstring out;
    if (!s) return out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        uint32_t c = *p;
        int more = 0;
        if (c < 0x80) {
            more = 0;
        } else if ((c & 0xE0) == 0xC0) {
            c &= 0x1F;
            more = 1;
        } else if ((c & 0xF0) == 0xE0) {
            c &= 0x0F;
            more = 2;
        } else if ((c & 0xF8) == 0xF0) {
            c &= 0x07;
            more = 3;
        } else {
            out.push_back(static_cast<wchar_t>(0xFFFD));
            ++p;
            continue;
        }
        ++p;
        bool ok = true;
        for (int k = 0; k < more; ++k) {
            // The terminating NUL also fails this test, so a sequence cut short never reads past
            // the end. The offending byte isn't consumed: C3 41 yields U+FFFD and then "A".
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (*p & 0x3F);
            ++p;
        }
        if (!ok || c > 0x10FFFF) {
            out.push_back(static_cast<wchar_t>(0xFFFD));
            continue;
        }
        if (sizeof(wchar_t) == 2 && c >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            c -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
    }
    return out;
}

std::wstring textIn(int row, int lang) {
    if (row < 0 || row >= ZBT_COUNT) return std::wstring();
    return widenUtf8(zbTextIn(row, lang));
}

std::wstring devDisplayNameIn(const DevEntry& e, int lang) {
    std::wstring s = e.loopback ? L"Loopback: " + e.name : e.name;
    if (e.channels > 2) {
        s += L"  (";
        s += std::to_wstring(e.channels);
        s += L" ";
        s += textIn(ZBT_CHANNELS, lang);
        s += L")";
    }
    return s;
}

namespace {
// Converts one wchar_t at a time under the current C locale, so the length never changes.
std::wstring lowered(const std::wstring& s) {
    std::wstring out(s);
    for (auto& c : out)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}
} // namespace

const DevEntry* findDev(const std::vector<DevEntry>& list, const std::wstring& query) {
    std::wstring q = lowered(query);
    // The query is already lowered, so "LOOP:" matches too. Without the prefix, loopback entries
    // are skipped altogether.
    const bool loopOnly = q.compare(0, 5, L"loop:") == 0;
    if (loopOnly) q.erase(0, 5);
    for (const DevEntry& e : list) {
        if (e.loopback != loopOnly) continue;
        if (q == L"*") return &e;
        // An empty query is found in any name, so it acts like "*". The returned pointer refers
        // into the caller's list and lasts only as long as that element stays in place.
        if (lowered(e.name).find(q) != std::wstring::npos) return &e;
    }
    return nullptr;
}

std::wstring errTextIn(int32_t code, int lang) {
    // These codes are negative as int32_t; the unsigned cast lets them match the constants.
    switch (static_cast<uint32_t>(code)) {
    case kHrAccessDenied:
        return textIn(ZBT_ERR_NO_MIC_ACCESS_WIN, lang);
    case kHrDeviceInvalidated:
        return textIn(ZBT_ERR_DEVICE_INVALIDATED, lang);
    case kHrUnsupportedFormat:
        return textIn(ZBT_ERR_FORMAT_UNSUPPORTED, lang);
    case kHrDeviceInUse:
        return textIn(ZBT_ERR_DEVICE_EXCLUSIVE, lang);
    case kHrEndpointCreateFailed:
        return textIn(ZBT_ERR_DEVICE_OPEN, lang);
    case kHrServiceNotRunning:
        return textIn(ZBT_ERR_AUDIO_SERVICE, lang);
    default:
        break;
    }
    // The longest result is 13 characters plus the NUL.
    char hex[16];
    std::snprintf(hex, sizeof hex, " (0x%08X)", static_cast<unsigned>(static_cast<uint32_t>(code)));
    return textIn(ZBT_ERR_DEVICE_ERROR, lang) + widenUtf8(hex);
}
