/*
 * Turns engine figures or an error text into the finished status view. A stopped engine yields one
 * short text and the START row; a running one yields two lines built piece by piece, with numbers
 * formatted for the language and long pieces cut to a fixed length.
 */
#include "live_app_status.h"

#include <cstdio>

#include "live_app_config.h"
#include "zb_text.h"

std::wstring liveText(int row, int lang) {
    return liveWide(zbTextIn(row, lang));
}

namespace {

// printf's fixed notation, with the decimal separator of the language (German and Spanish write a
// comma). Only the number is touched, never the words around it.
std::wstring number(double v, int decimals, bool comma) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::wstring s = liveWide(buf);
    // The C locale may have produced either separator, so both are mapped: 44.1 becomes 44,1 for
    // German and stays as it is for English.
    for (auto& c : s)
        if (c == L'.' || c == L',') c = comma ? L',' : L'.';
    return s;
}

std::wstring capped(std::wstring s, size_t maxChars) {
    if (s.size() > maxChars) s.resize(maxChars);
    return s;
}

} // namespace

LiveStatusView formatLiveStatus(const LiveStatusFigures& f, const std::wstring& lastError, int lang) {
    LiveStatusView v;
    if (!f.running) {
        v.buttonRow = ZBT_START;
        v.text = lastError.empty() ? liveText(ZBT_STOPPED, lang) : lastError;
        v.colour = lastError.empty() ? kLiveColourIdle : kLiveColourError;
        return v;
    }
    v.buttonRow = ZBT_STOP;
    const int col = zbLangColumn(lang);
    const bool comma = col == ZB_LANG_DE || col == ZB_LANG_ES;

    std::wstring rate = number(f.inRate / 1000.0, 1, comma);
    // Equal rates are shown once; 44100 and 48000 give "44.1 → 48.0 kHz".
    if (f.inRate != f.outRate) rate += L" \u2192 " + number(f.outRate / 1000.0, 1, comma);
    rate = capped(rate + L" kHz", 63);

    std::wstring drops;
    if (f.dropouts != 0)
        drops =
            capped(L" \u00B7 " + std::to_wstring(long(f.dropouts)) + L" " + liveText(ZBT_DROPOUTS, lang), 47);

    // Three figures are in seconds, the ring's in milliseconds: 0.010 + 0.020 + 0.002 s and 5 ms
    // make 37.0 ms.
    const double totalMs = (f.inLatency + f.outLatency + f.coreLatency) * 1000.0 + f.ringLatencyMs;
    std::wstring t = L"\u25CF  " + rate + L" \u00B7 " + liveText(ZBT_BUFFER, lang) + L" " +
                     std::to_wstring(unsigned(f.inPeriod)) + L" \u00B7 DSP " +
                     number(100.0 * f.peakLoad, 0, comma) + L" %" + drops + L"\n" +
                     liveText(ZBT_LATENCY_STATUS, lang) + L" " + number(totalMs, 1, comma) + L" ms \u00B7 " +
                     liveText(ZBT_INCL_SYNC, lang) + L" " + number(f.ringLatencyMs, 1, comma);
    v.text = capped(t, 511);
    // A peak of exactly 0.7 still shows the normal colour.
    v.colour = f.peakLoad > 0.7 ? kLiveColourHot : kLiveColourRunning;
    return v;
}
