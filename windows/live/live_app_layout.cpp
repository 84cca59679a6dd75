/*
 * Holds the device bar's geometry, fonts and item texts as plain calculations, without touching a
 * window. Positions are design units at scale 1, and liveScaled turns them into pixels, so
 * everything placed through it rounds alike. The item functions build the lists of the boxes and
 * limit a saved index to what a list offers.
 */
#include "live_app_layout.h"

#include <cmath>

#include "live_app_status.h"
#include "zb_text.h"

// A text of -1 marks a control without a fixed caption here. The height of 300 on the boxes
// includes the opened list, as Win32 combo boxes expect, not just the closed field.
const LiveBarControl kLiveBarControls[kLiveBarControlCount] = {
    {kLiveInLabel, {18, 562, 220, 14}, LiveFont::Label, ZBT_INPUT_SOURCE},
    {kLiveOutLabel, {352, 562, 220, 14}, LiveFont::Label, ZBT_OUTPUT_PLAYBACK},
    {kLiveBufferLabel, {706, 562, 90, 14}, LiveFont::Label, ZBT_BUFFER_LABEL},
    {kLiveInDevBox, {15, 578, 220, 300}, LiveFont::Control, -1},
    {kLiveInPairBox, {237, 578, 100, 300}, LiveFont::Control, -1},
    {kLiveOutDevBox, {349, 578, 240, 300}, LiveFont::Control, -1},
    {kLiveOutPairBox, {591, 578, 100, 300}, LiveFont::Control, -1},
    {kLiveBufferBox, {703, 578, 92, 300}, LiveFont::Control, -1},
    {kLiveStartButton, {806, 577, 84, 28}, LiveFont::Control, -1},
    {kLiveAutoBox, {898, 582, 18, 18}, LiveFont::None, -1},
    {kLiveAutoCaption, {920, 583, 128, 16}, LiveFont::Control, ZBT_START_WHEN_OPENED},
    {kLiveStatusText, {1054, 564, 246, 46}, LiveFont::Status, -1},
};

const LiveBarControl* liveBarControl(int id) {
    for (const auto& c : kLiveBarControls)
        if (c.id == id) return &c;
    return nullptr;
}

// Rounds halves away from zero: 15 at scale 1.5 is 22.5 and becomes 23.
int liveScaled(double design, float scale) {
    return int(std::round(design * double(scale)));
}

// Position and size are rounded separately, so a right edge can differ by a pixel from the scaled
// edge: at 1.25, x 898 and width 18 give 1123 + 23 = 1146, while 916 scales to 1145.
LiveRect liveScaledRect(const LiveRect& d, float scale) {
    return {liveScaled(d.x, scale), liveScaled(d.y, scale), liveScaled(d.w, scale), liveScaled(d.h, scale)};
}

LiveRect liveClientRect(float scale) {
    return {0, 0, liveScaled(kLiveClientW, scale), liveScaled(kLiveClientH, scale)};
}

// The last pixel row of the editor area, one pixel thick at every scale.
LiveRect liveEditorLine(float scale) {
    const int bottom = liveScaled(kLiveEditorH, scale);
    return {0, bottom - 1, liveScaled(kLiveClientW, scale), 1};
}

// Negative because GDI reads a negative height as character height and a positive one as cell
// height. At scale 1 the status font's 11.5 rounds to 12, the same as the controls.
int liveFontHeight(LiveFont font, float scale) {
    switch (font) {
    case LiveFont::Label:
        return -liveScaled(10.0, scale);
    case LiveFont::Control:
        return -liveScaled(12.0, scale);
    case LiveFont::Status:
        return -liveScaled(11.5, scale);
    default:
        return 0;
    }
}

int liveFontWeight(LiveFont font) {
    switch (font) {
    case LiveFont::Label:
        return 700;
    case LiveFont::Status:
        return 500;
    default:
        return 400;
    }
}

// A window larger than the work area starts at its top left corner instead of outside it: width
// 1318 in 1000 gives dx = -159, which is taken as 0.
void liveCentre(const LiveRect& work, int windowW, int windowH, int& x, int& y) {
    const int dx = (work.w - windowW) / 2, dy = (work.h - windowH) / 2;
    x = work.x + (dx > 0 ? dx : 0);
    y = work.y + (dy > 0 ? dy : 0);
}

// One item per channel pair, counted from 1; an odd last channel stands alone. Three channels give
// "1 / 2" and "3 (mono)", none gives an empty list.
std::vector<std::wstring> livePairItems(int channels) {
    std::vector<std::wstring> items;
    for (int k = 1; k <= channels; k += 2) {
        if (k + 1 <= channels)
            items.push_back(std::to_wstring(k) + L" / " + std::to_wstring(k + 1));
        else
            items.push_back(std::to_wstring(k) + L" (mono)");
    }
    return items;
}

// An index past the end also falls back to the first item; an empty list gives -1, a combo box's
// value for no selection.
int liveItemSelection(int itemCount, int wanted) {
    if (itemCount <= 0) return -1;
    // A negative index from a hand-edited file selects the first item rather than none.
    return wanted >= 0 && wanted < itemCount ? wanted : 0;
}

// The position of an item is the index that is saved, so the order must match kLiveBufferMs. Only
// the first text depends on the language.
std::vector<std::wstring> liveBufferItems(int lang) {
    return {liveText(ZBT_SMALLEST, lang), L"3 ms", L"5 ms", L"10 ms", L"20 ms"};
}
