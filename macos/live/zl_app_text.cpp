/*
 * Builds the channel-pair titles and the status text with its colour from plain figures, without
 * reaching into the engine or the window. Numbers pass through one helper that sets the decimal
 * separator, and the translated words come from the text table.
 */
#include "zl_app_text.h"

#include <cstdio>

#include "zb_text.h"

namespace {

// printf's fixed notation with the language's decimal separator; only the number is touched.
std::string number(double v, int decimals, bool comma) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    // snprintf follows the C locale, so the separator may already be a comma; both forms are
    // mapped to the wanted one.
    for (char& c : s)
        if (c == '.' || c == ',') c = comma ? ',' : '.';
    return s;
}

} // namespace

std::vector<std::string> zlPairTitles(int channels) {
    std::vector<std::string> v;
    char buf[32];
    // k is the one-based first channel of a pair: 5 channels give two pairs and "5 (mono)", 0
    // channels an empty list.
    for (int k = 1; k <= channels; k += 2) {
        if (k + 1 <= channels)
            std::snprintf(buf, sizeof buf, "%d / %d", k, k + 1);
        else
            std::snprintf(buf, sizeof buf, "%d (mono)", k);
        v.push_back(buf);
    }
    return v;
}

ZLStatus zlRunningStatus(const ZLStatusFigures& f, int lang) {
    const int col = zbLangColumn(lang);
    const bool comma = col == ZB_LANG_DE || col == ZB_LANG_ES;
    std::string rate = number(f.inRate / 1000.0, 1, comma);
    // 44100 Hz in and 48000 Hz out show both rates, 44.1 and 48.0; equal rates are shown once.
    if (f.twoDevices && f.inRate != f.outRate) rate += " \u2192 " + number(f.outRate / 1000.0, 1, comma);
    rate += " kHz";
    std::string err, drops;
    if (f.renderErrors != 0) err = std::string(" \u00B7 ") + zbTextIn(ZBT_ERROR, lang);
    if (f.dropouts != 0) drops = " \u00B7 " + std::to_string(f.dropouts) + " " + zbTextIn(ZBT_DROPOUTS, lang);
    ZLStatus s;
    s.text = "\u25CF  " + rate + " \u00B7 " + zbTextIn(ZBT_BUFFER, lang) + " " + std::to_string(f.inBuf) +
             " \u00B7 DSP " + number(100.0 * f.peak, 0, comma) + " %" + err + drops + "\n" +
             zbTextIn(ZBT_LATENCY_STATUS, lang) + " " + number(f.totalMs, 1, comma) + " ms \u00B7 " +
             zbTextIn(f.twoDevices ? ZBT_INCL_SYNC : ZBT_INCL_PLUGIN, lang) + " " +
             number(f.shareMs, 1, comma);
    // One render error is enough for the hot colour whatever the load; a peak of exactly 0.7 still
    // counts as running.
    s.colour = (f.renderErrors != 0 || f.peak > 0.7) ? kZLColourHot : kZLColourRunning;
    return s;
}

ZLStatus zlStoppedStatus(const std::string& message, int lang) {
    ZLStatus s;
    s.text = message.empty() ? zbTextIn(ZBT_STOPPED, lang) : message;
    s.colour = message.empty() ? kZLColourIdle : kZLColourError;
    return s;
}
