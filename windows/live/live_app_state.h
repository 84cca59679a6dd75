// The live application's run-state logic: what START, STOP, a selection change, each timer, an
// engine error and closing do, and the device-bar model they act on. Platform-free: every outside
// action goes through LiveAppEffects, which the Win32 shell implements and the tests fake.
#pragma once

#include <string>
#include <vector>

#include "live_app_config.h"
#include "live_app_layout.h"
#include "live_app_status.h"
#include "live_names.h"

// A drop-down box as the shell shows it.
struct LiveBox {
    std::vector<std::wstring> items;
    int sel = -1; // -1: nothing selected
    bool enabled = true;
};

// Timers of the main window.
enum LiveTimerId {
    kLiveTimerTick = 1,    // 500 ms, repeating: language check and status refresh
    kLiveTimerRecheck = 2, // 400 ms one-shot after the last device notification
    kLiveTimerRetry = 3,   // 1000 ms after an engine error, then 2000 ms
};
constexpr int kLiveTickMs = 500, kLiveRecheckMs = 400, kLiveRetryFirstMs = 1000, kLiveRetryMs = 2000;

class LiveAppEffects {
  public:
    virtual ~LiveAppEffects() {}
    // Engine. engineStart stops first; it returns an empty text on success, else the error to show.
    virtual std::wstring engineStart(const DevEntry& in, const DevEntry& out, int inPair, int outPair,
                                     int bufferMs) = 0;
    virtual void engineStop() = 0;
    virtual bool engineRunning() = 0;
    // The text of the engine's first audio-thread failure.
    virtual std::wstring engineErrorText() = 0;
    // Rates, latencies, ring and the DSP peak (taken, so the next read starts from 0).
    virtual LiveStatusFigures engineFigures() = 0;
    // Endpoints.
    virtual std::vector<DevEntry> listInputs() = 0;
    virtual std::vector<DevEntry> listOutputs() = 0;
    // The current language (texts, device names).
    virtual int language() = 0;
    // Window.
    virtual void showBox(int id, const LiveBox& box) = 0;
    virtual void setText(int id, const std::wstring& text) = 0;
    virtual void setStatus(const std::wstring& text, uint32_t colour) = 0;
    virtual void setAutostartCheck(bool checked) = 0;
    virtual void invalidateAll() = 0;
    // A timer fires (LiveApp::onTimer) after ms; arming an armed timer starts its period anew.
    virtual void armTimer(int id, int ms) = 0;
    virtual void killTimer(int id) = 0;
    // Keep the system awake while processing should run (or withdraw the request).
    virtual void keepAwake(bool on) = 0;
    // Storage.
    virtual void saveSettings(const LiveConfig& cfg) = 0;
    virtual void saveLastState() = 0;
};

// The window procedure forwards: CBN_SELCHANGE of 101..105 -> onBoxChanged(id, the box's selection);
// any command of 106 -> onStartStop, of 107 -> onAutostartBox(checked), of 108 -> onAutostartCaption;
// kMsgDevicesChanged -> onDevicesChanged; kMsgEngineError -> onEngineError; WM_TIMER -> onTimer;
// WM_CLOSE -> onClose, then the editor and the window are destroyed; WM_ENDSESSION (ending) ->
// onSessionEnd. All on the user-interface thread.
class LiveApp {
  public:
    // cfg: what "live.txt" held at start-up.
    LiveApp(LiveAppEffects& fx, const LiveConfig& cfg);

    // After the window and its controls exist: buffer and check box from the configuration,
    // texts and device boxes, the 500 ms tick, the automatic start, the first status.
    void startUp();

    // User actions, with the box's selection after the change.
    void onBoxChanged(int id, int sel);
    void onStartStop();
    void onAutostartBox(bool checked);
    void onAutostartCaption();

    void onDevicesChanged();
    void onEngineError();
    void onTimer(int id);
    // Stops and saves; the shell then destroys the editor and the window.
    void onClose();
    // The session is ending (WM_ENDSESSION): Windows ends the process without WM_CLOSE, so save now
    // what closing would save. Processing goes on until then.
    void onSessionEnd();

    bool wantRun() const { return wantRun_; }
    const std::wstring& lastError() const { return lastError_; }
    const LiveConfig& config() const { return cfg_; }
    const LiveBox& box(int id) const;
    bool autostartChecked() const { return autostart_; }
    const std::vector<DevEntry>& inputs() const { return inDevs_; }
    const std::vector<DevEntry>& outputs() const { return outDevs_; }

  private:
    enum class Start { Declined, NoDevice, Tried };
    // automatic: only with the saved devices selected; otherwise wait for them (row 87).
    Start startFromUi(bool automatic);
    void stopFromUi();
    void storeSelections();
    void updateStatus();
    void languageChanged();
    void reloadDevices();
    void fillDevPop(int id, const std::vector<DevEntry>& list, const std::wstring& savedId, int savedLoop,
                    bool input);
    void fillPairs();
    void fillPairPop(int id, int channels, int sel);
    void setBox(int id, const LiveBox& box);
    const DevEntry* selected(int id) const;
    bool savedSelected() const;

    LiveAppEffects& fx_;
    LiveConfig cfg_;
    std::vector<DevEntry> inDevs_, outDevs_;
    LiveBox boxes_[5]; // 101..105
    bool autostart_ = true;
    bool wantRun_ = false;
    std::wstring lastError_;
    int lastLang_ = -1;
};

// storeSelections' rule: the selected entries' ids (a box beyond its list, as with the placeholder
// of an empty list, keeps the saved id) and the pair and buffer selections, raised to 0 when none.
void liveApplySelections(LiveConfig& cfg, const std::vector<DevEntry>& ins, const std::vector<DevEntry>& outs,
                         int inSel, int inPairSel, int outSel, int outPairSel, int bufferSel);
