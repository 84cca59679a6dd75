// The Windows editor object: one Direct2D child window of a fixed logical size (1318 x 556, times
// the content scale) that draws and hit-tests its own widgets. This header holds no Win32 or
// Direct2D declaration, so the model, the layout and the value texts build and run natively; the
// window shell lives in zb_ui_win.cpp (Windows) or zb_ui_native.cpp (no window at all).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zb_canvas.h"
#include "zb_display_math.h"
#include "zb_editor_host.h"
#include "zb_layout.h"
#include "zb_presets.h"
#include "zbc.h"

// Opaque Win32 handles: the very types of <windows.h> (STRICT) and <d2d1.h>, declared here only by name.
struct HWND__;
using ZbHwnd = HWND__*;
struct ID2D1HwndRenderTarget;

constexpr int kZBParamCount = ZBP_COUNT;

// Physical size of the child window for a content scale: rounded, halves away from zero.
int zbScaledSize(int logical, float scale);

enum class WidgetKind : int { Knob, Pill, Meter, Readout, Button };

struct Widget {
    WidgetKind kind = WidgetKind::Knob;
    RectF rect{};
    int param = -1; // -1 on a pill: the host bypass flag
    std::string label;
    std::string onText;
    std::string offText;
    bool compact = false;
    bool selector = false;
    bool accent = false;
    bool dimmed = false;
    bool tracking = false;
    bool down = false;
    bool langButton = false;
    float selValue = 0.0f;
    int card = -1;
    int mode = kMeterUnipolar;
    float range = 1.0f;
    float value = 0.0f;
    std::function<float()> source;
    std::function<std::string(float)> meterText;
    std::function<std::string()> text;
    std::function<Col()> color;
    std::function<void()> action;
    std::string toolTip;
};

struct Card {
    RectF rect{};
    std::string title;
    std::string number;
    int onParam = -1;
};

// What the editor keeps of one parameter's table record.
struct ZBParamInfo {
    float min = 0.0f;
    float max = 1.0f;
    float def = 0.0f;
    bool isLog = false;
    uint32_t unit = 0;
};

class ZBUi {
  public:
    // Builds the model from the host's values and, on Windows, the child window of parent at (x, y).
    // Without a window (creation failed, or a native build) hwnd stays null.
    ZBUi(ZbHwnd parent, ZBEditorHost* host, float scale, int x, int y);
    ~ZBUi();
    ZBUi(const ZBUi&) = delete;
    ZBUi& operator=(const ZBUi&) = delete;

    // Value functions. normOf is not clamped; every caller clamps it to 0..1.
    float normOf(float value, int id) const;
    float valueForNorm(float norm, int id) const;
    bool isOn(const Widget& w) const;

    // Record creation from the layout table's rows, used by build. addWidget makes what every
    // widget takes from its row (kind, rectangle, parameter, card, tooltip).
    int addCard(const ZBLayoutRow& row);
    Widget& addWidget(WidgetKind kind, const ZBLayoutRow& row);
    Widget& addPill(const ZBLayoutRow& row);
    Widget& addKnob(const ZBLayoutRow& row);
    Widget& addMeter(const ZBLayoutRow& row);
    Widget& addReadout(const ZBLayoutRow& row);
    Widget& addButton(const ZBLayoutRow& row);
    // The whole model in the language zbLang() gives now, row by row of the layout table.
    void build();

    // The value text of parameter id in the current language's decimal notation.
    std::string format(int id, float value) const;

    // Reads the 48 values, the visualisation block and the bypass flag from the host.
    void readState();
    // The timer tick: language, host values, dimming, meters, peak holds, modified mark, the
    // automatic save and a repaint.
    void tick();
    // The widget model anew in the current language; a running drag ends with its endEdit.
    void rebuild();

    // Edits. setParam is one drag step (the press and release bracket it); setParamGesture is a
    // whole begin/set/end edit. Both quantise by unit and mark the host state dirty.
    void setParam(int id, float value);
    void setParamGesture(int id, float value);

    // Mouse input in logical pixels (zb_ui_input.cpp), called by the window procedure.
    void mousePress(float x, float y, bool doubleClick);
    void mouseMove(float y, bool shift);
    void mouseRelease(float x, float y);
    // delta in wheel units (120 a notch).
    void mouseWheel(float x, float y, int delta);
    // Another window took the capture: a drag ends, a held button lets go without its action.
    void captureLost();

    // Ignored for s <= 0 or within 0.001 of the current scale; else drops the render target and
    // resizes the window.
    void setScale(float s);

    // The frame's content over the cleared background, through canvas (zb_ui_draw.cpp): wordmark and
    // language-button placement, display, IO meters, preset box, cards, widgets in list order.
    void drawFrame();
    void drawKnob(const Widget& w);
    void drawPill(const Widget& w);
    void drawMeter(const Widget& w);
    void drawReadout(const Widget& w);
    void drawButton(const Widget& w);
    void drawCard(const Card& c);
    void drawIoMeters();
    void drawPresetBox();

    // Presets (zb_ui_presets.cpp). allPresets reads "presets.txt" on every call.
    std::vector<Preset> factoryPresets() const;
    std::vector<Preset> allPresets() const;
    // False, with out untouched, when no preset has exactly this name. A user preset that repeats
    // a factory key is found with user true (the factory preset otherwise).
    bool valuesForPreset(const std::string& name, std::vector<float>& out, bool user = false) const;
    // Whether the values differ from the current preset's; the preset's values are looked up at
    // most once a second, and again after modValsName is emptied.
    bool isModified();

    // Preset actions and menus (zb_preset_stub.cpp until their own files replace it).
    void applyPreset(const std::string& name, bool user = false);
    void applyPresetEntry(const Preset& p);
    void stepPreset(int delta);
    void showPresetMenu();
    void savePresetDialog();
    void deletePreset(const std::string& name);
    // The language menu under widget w (the language button).
    void showLanguageMenu(const Widget& w);

    // The spectrum and EQ-curve display in displayRect (zb_display_stub.cpp until its own file).
    void drawDisplay();

    // Seconds of a monotonic clock; tests replace it.
    std::function<double()> clock;

    // Window shell (zb_ui_win.cpp; zb_ui_native.cpp keeps only the capture flag).
    void captureMouse();
    void releaseMouse();
    bool hasMouseCapture() const;
    void takeFocus();
    // Moves the tooltip tools to the widgets' rectangles at the current scale.
    void updateTooltipRects();
    void installTooltips();
    void paint();
    bool createDeviceResources();
    void discardDeviceResources();
    void repaint();
    // Window procedure body; wParam/lParam/result carried as 64-bit integers.
    intptr_t handleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam);

    ZbHwnd hwnd = nullptr;
    ZBEditorHost* host;
    float scale;
    ID2D1HwndRenderTarget* renderTarget = nullptr;
    Canvas canvas;
    // The backend the canvas draws through: Direct2D while the window exists (owned), else null.
    CanvasBackend* canvasBackend = nullptr;
    ZbHwnd tooltipWnd = nullptr;
    ZBParamInfo info[kZBParamCount];
    float val[kZBParamCount];
    ZbcViz viz;
    bool haveViz = false;
    bool bypass = false;
    float spec[ZBC_VIZ_BANDS];
    std::vector<Card> cards;
    std::vector<Widget> widgets;
    RectF displayRect{};
    RectF ioRect{};
    RectF presetRect{};
    int dragWidget = -1;
    float startY = 0.0f;
    float startNorm = 0.0f;
    int pressedWidget = -1;
    float lvl[4];
    float hold[4];
    double holdT[4] = {0, 0, 0, 0};
    double lastT = 0.0;
    std::string currentName;
    // The current preset is the user's own, also where its name repeats a factory key.
    bool currentUser = false;
    float savedVals[kZBParamCount];
    double lastChange = 0.0;
    bool dirtySave = false;
    bool modified = false;
    std::vector<float> modVals;
    std::string modValsName;
    double modValsTime = 0.0;
    int builtLang = -1;
    int tooltipCount = 0;
    // Tool id (widget index + 1) and the text each tool points at, owned by this editor.
    std::vector<int> tooltipIds;
    std::vector<std::wstring> tooltipTexts;
    // When the last automatic save ran (clock seconds); host automation saves at most this often.
    double lastAutoSave = -1.0e9;
    // The capture flag of the window-less layer.
    bool nativeCapture = false;
    // The language button's x as the tooltip tool knows it.
    float tooltipLangX = -1.0f;

    // Preset files, nested loops and the display's curve state (zb_preset_actions.cpp,
    // zb_preset_dialogs_win.cpp, zb_display.cpp).
    enum class PresetFileOutcome { Done, Nothing, Failed };
    // Saves the current values under the name typed in the save dialog; Failed when "presets.txt"
    // could not be read or written, and then nothing else changed.
    PresetFileOutcome savePresetAs(const std::string& typed);
    // Deletes a user preset once the user agreed; Failed as above.
    PresetFileOutcome deletePresetConfirmed(const std::string& name);
    // Runs a preset menu command: "p:" + name, "d:" + name or "save".
    void runPresetCommand(const std::string& command);
    // Tells the user that "presets.txt" could not be read or written.
    void warnPresetFile();
    // The menus, the save dialog and the questions run nested message loops, inside which the host
    // may destroy the editor. While one runs, modalDepth > 0 and the tick leaves the rebuild for
    // later; zbui_destroy then only closes (closing = true, window gone, host calls go nowhere)
    // and the window procedure frees the editor once the outermost message it handles returns.
    int modalDepth = 0;
    int callDepth = 0;
    bool closing = false;
    ZbHwnd modalWnd = nullptr; // the open save dialog or question
    void beginClose();
    CurveTables curveTables;
    int curveTableBuilds = 0;
    double recMax = 0.0; // legend figures of the last drawing
    double tamMin = 0.0;

  private:
    // Steps of construction and destruction that need the window system.
    void createWindow(ZbHwnd parent, int x, int y);
    void destroyWindow();
    // Resizes the child window to the current scale without moving, reordering or activating it.
    void resizeWindow();
    // Frees the canvas backend made with the window.
    void dropCanvasBackend();
};

// The peak text of the IO meters: "–∞" below -48 dB, else one decimal with a sign above 0.05, in the
// current language's decimal notation, with U+2212 for the minus.
std::string ioMeterText(float db);

// The free entry points the plug-in view and the application use.
ZBUi* zbui_create(ZbHwnd parent, ZBEditorHost* host, float scale, int x, int y);
ZbHwnd zbui_window(ZBUi* ui);
void zbui_set_scale(ZBUi* ui, float scale);
void zbui_destroy(ZBUi* ui);
// The window's DPI / 96, or 1.0 without GetDpiForWindow, without a window or for a DPI of 0.
float dpiScaleForWindow(ZbHwnd hwnd);
