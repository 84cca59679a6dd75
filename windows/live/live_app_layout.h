// Geometry and item lists of the live application's device bar, in design units scaled by the
// window's DPI factor. Platform-free: the Win32 shell only applies what these return.
#pragma once

#include <string>
#include <vector>

// Control ids of the device bar.
enum LiveControlId {
    kLiveInDevBox = 101,
    kLiveInPairBox = 102,
    kLiveOutDevBox = 103,
    kLiveOutPairBox = 104,
    kLiveBufferBox = 105,
    kLiveStartButton = 106,
    kLiveAutoBox = 107,
    kLiveAutoCaption = 108,
    kLiveStatusText = 109,
    kLiveInLabel = 110,
    kLiveOutLabel = 111,
    kLiveBufferLabel = 112,
};

enum class LiveFont { None, Label, Control, Status };

struct LiveRect {
    int x = 0, y = 0, w = 0, h = 0;
};
inline bool operator==(const LiveRect& a, const LiveRect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// One control of the bar in design units. For a drop-down box the height is its open list's.
struct LiveBarControl {
    int id;
    LiveRect rect;
    LiveFont font;
    int textRow; // text-table row of its caption, -1 for none
};

constexpr int kLiveBarControlCount = 12;
// In creation order: labels, the five boxes, button, check box, caption, status text.
extern const LiveBarControl kLiveBarControls[kLiveBarControlCount];
// The entry of a control id, or null.
const LiveBarControl* liveBarControl(int id);

// Design sizes: the editor above the bar, the client below which the bar ends.
constexpr int kLiveEditorW = 1318, kLiveEditorH = 556;
constexpr int kLiveClientW = 1318, kLiveClientH = 614;
constexpr int kLiveBoxFieldH = 20; // the selection field of every box

// design × scale, rounded to the nearest integer with halves away from zero.
int liveScaled(double design, float scale);
LiveRect liveScaledRect(const LiveRect& design, float scale);
// Client area (width, height) at a scale.
LiveRect liveClientRect(float scale);
// The one-pixel line under the editor: [top, bottom).
LiveRect liveEditorLine(float scale);
// Font height for the font request: minus the scaled point size (labels 10 bold, controls 12,
// status 11.5 medium); 0 for LiveFont::None.
int liveFontHeight(LiveFont font, float scale);
int liveFontWeight(LiveFont font);
// The window's top-left corner centred on a monitor's work area (never left of or above it).
void liveCentre(const LiveRect& work, int windowW, int windowH, int& x, int& y);

// Channel-pair items of a device: "1 / 2", "3 / 4" ... and a last odd channel as "5 (mono)".
std::vector<std::wstring> livePairItems(int channels);
// The item to select for a wanted index: itself when it is an item, else the first (-1 without items).
int liveItemSelection(int itemCount, int wanted);
// The buffer box's items in a language: "smallest", then "3 ms", "5 ms", "10 ms", "20 ms".
std::vector<std::wstring> liveBufferItems(int lang);
