// The live application's outside world for LiveApp: the WASAPI engine and endpoints, the settings
// files and the main window's controls and timers.
#pragma once

#include <windows.h>

#include "live_app_state.h"
#include "zbc.h"

class LiveWinEffects : public LiveAppEffects {
  public:
    LiveWinEffects(HWND window, ZbcInstance* core) : window_(window), core_(core) {}

    std::wstring engineStart(const DevEntry& in, const DevEntry& out, int inPair, int outPair,
                             int bufferMs) override;
    void engineStop() override;
    bool engineRunning() override;
    std::wstring engineErrorText() override;
    LiveStatusFigures engineFigures() override;
    std::vector<DevEntry> listInputs() override;
    std::vector<DevEntry> listOutputs() override;
    int language() override;
    void showBox(int id, const LiveBox& box) override;
    void setText(int id, const std::wstring& text) override;
    void setStatus(const std::wstring& text, uint32_t colour) override;
    void setAutostartCheck(bool checked) override;
    void invalidateAll() override;
    void armTimer(int id, int ms) override;
    void killTimer(int id) override;
    void keepAwake(bool on) override;
    void saveSettings(const LiveConfig& cfg) override;
    void saveLastState() override;

    // The status text's colour for WM_CTLCOLORSTATIC.
    COLORREF statusColour() const { return statusColour_; }

  private:
    HWND window_;
    ZbcInstance* core_;
    COLORREF statusColour_ = RGB(0x8B, 0x8F, 0x98);
};
