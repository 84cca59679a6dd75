/*
 * Keeps three things in step: the saved configuration, the model of the five boxes with their
 * device lists, and the wish to run. User actions change the box model, copy it into the
 * configuration and start or stop the engine; timers and engine errors use the same start routine
 * in its automatic form. That form goes ahead only on the saved devices, so wantRun_ can stay true
 * while the engine is stopped and waiting. Box selections are indexes into inDevs_ and outDevs_,
 * so lists and boxes have to be refreshed together.
 */
#include "live_app_state.h"

#include <algorithm>

#include "zb_text.h"

namespace {

// The box ids are consecutive, so 101..105 become 0..4 (103 gives 2); any other id gives -1.
int boxIndex(int id) {
    return id >= kLiveInDevBox && id <= kLiveBufferBox ? id - kLiveInDevBox : -1;
}

// Null for -1 and for an index past the end. The pointer goes into the list itself and is void
// once the list is replaced.
const DevEntry* entryAt(const std::vector<DevEntry>& list, int sel) {
    return sel >= 0 && size_t(sel) < list.size() ? &list[size_t(sel)] : nullptr;
}

} // namespace

void liveApplySelections(LiveConfig& cfg, const std::vector<DevEntry>& ins, const std::vector<DevEntry>& outs,
                         int inSel, int inPairSel, int outSel, int outPairSel, int bufferSel) {
    if (const DevEntry* in = entryAt(ins, inSel)) {
        // The loopback flag is saved with the id because fillDevPop matches an input on both.
        cfg.inId = in->id;
        cfg.inLoop = in->loopback ? 1 : 0;
    }
    if (const DevEntry* out = entryAt(outs, outSel)) cfg.outId = out->id;
    cfg.inPair = std::max(0, inPairSel);
    cfg.outPair = std::max(0, outPairSel);
    cfg.buffer = std::max(0, bufferSel);
}

LiveApp::LiveApp(LiveAppEffects& fx, const LiveConfig& cfg) : fx_(fx), cfg_(cfg) {}

const LiveBox& LiveApp::box(int id) const {
    static const LiveBox none;
    const int i = boxIndex(id);
    return i < 0 ? none : boxes_[i];
}

// Updates model and window together. The id must be one of the five box ids, as the index is not
// checked here.
void LiveApp::setBox(int id, const LiveBox& b) {
    boxes_[boxIndex(id)] = b;
    fx_.showBox(id, b);
}

const DevEntry* LiveApp::selected(int id) const {
    return entryAt(id == kLiveInDevBox ? inDevs_ : outDevs_, box(id).sel);
}

bool LiveApp::savedSelected() const {
    const DevEntry* in = selected(kLiveInDevBox);
    const DevEntry* out = selected(kLiveOutDevBox);
    return in && out && in->id == cfg_.inId && out->id == cfg_.outId;
}

void LiveApp::startUp() {
    LiveBox buffer;
    buffer.items = liveBufferItems(fx_.language());
    // A stored index outside the table is pulled to its nearest end, so -3 becomes 0.
    buffer.sel = std::min(std::max(cfg_.buffer, 0), kLiveBufferCount - 1);
    setBox(kLiveBufferBox, buffer);
    autostart_ = cfg_.autostart != 0;
    fx_.setAutostartCheck(autostart_);
    // Has to precede the automatic start: it fills the device boxes that startFromUi reads, and it
    // clears lastError_, which would wipe the message of a failed or declined start.
    languageChanged();
    fx_.armTimer(kLiveTimerTick, kLiveTickMs);
    if (cfg_.autostart != 0 && cfg_.wasRunning != 0) startFromUi(true);
    updateStatus();
}

// Declined and NoDevice return without touching the engine or the saved settings; Tried means
// engineStart was called, whether or not it succeeded.
LiveApp::Start LiveApp::startFromUi(bool automatic) {
    const DevEntry* in = selected(kLiveInDevBox);
    const DevEntry* out = selected(kLiveOutDevBox);
    if (automatic && !savedSelected()) {
        // Whatever the boxes fell back to (often the built-in microphone and speakers) is not what
        // the user chose: wait for the saved devices instead of playing into a feedback loop.
        wantRun_ = true;
        lastError_ = liveText(ZBT_DEVICE_LOST_WAITING, fx_.language());
        updateStatus();
        return Start::Declined;
    }
    if (!in || !out) {
        lastError_ = liveText(ZBT_NO_DEVICE_SELECTED, fx_.language());
        updateStatus();
        return Start::NoDevice;
    }
    const int inPair = std::max(0, box(kLiveInPairBox).sel);
    const int outPair = std::max(0, box(kLiveOutPairBox).sel);
    const int bufIndex = std::min(std::max(0, box(kLiveBufferBox).sel), kLiveBufferCount - 1);
    lastError_ = fx_.engineStart(*in, *out, inPair, outPair, kLiveBufferMs[bufIndex]);
    // An empty text means success, so a refused start also withdraws the wish to run.
    wantRun_ = lastError_.empty();
    const bool running = fx_.engineRunning();
    if (running) fx_.keepAwake(true);
    cfg_.wasRunning = running ? 1 : 0;
    fx_.saveSettings(cfg_);
    updateStatus();
    return Start::Tried;
}

void LiveApp::stopFromUi() {
    fx_.engineStop();
    wantRun_ = false;
    fx_.keepAwake(false);
    cfg_.wasRunning = 0;
    fx_.saveSettings(cfg_);
    updateStatus();
}

void LiveApp::storeSelections() {
    liveApplySelections(cfg_, inDevs_, outDevs_, box(kLiveInDevBox).sel, box(kLiveInPairBox).sel,
                        box(kLiveOutDevBox).sel, box(kLiveOutPairBox).sel, box(kLiveBufferBox).sel);
    fx_.saveSettings(cfg_);
}

// Reading the figures takes the DSP peak, so each call while running also begins a new peak
// period.
void LiveApp::updateStatus() {
    LiveStatusFigures f;
    if (fx_.engineRunning()) {
        f = fx_.engineFigures();
        f.running = true;
    }
    const int lang = fx_.language();
    const LiveStatusView v = formatLiveStatus(f, lastError_, lang);
    fx_.setText(kLiveStartButton, liveText(v.buttonRow, lang));
    fx_.setStatus(v.text, v.colour);
}

void LiveApp::languageChanged() {
    lastLang_ = fx_.language();
    for (const auto& c : kLiveBarControls)
        if (c.textRow >= 0) fx_.setText(c.id, liveText(c.textRow, lastLang_));
    LiveBox buffer = box(kLiveBufferBox);
    const int keep = buffer.sel >= 0 ? buffer.sel : 0;
    buffer.items = liveBufferItems(lastLang_);
    buffer.sel = liveItemSelection(int(buffer.items.size()), keep);
    setBox(kLiveBufferBox, buffer);
    // The message is stored as finished text, not as a text row, so it cannot be translated and is
    // dropped.
    lastError_.clear();
    reloadDevices();
    fx_.invalidateAll();
}

// The lists come first, then the device boxes, then the pairs, because fillPairs finds the
// selected devices through the new lists and the new selections.
void LiveApp::reloadDevices() {
    inDevs_ = fx_.listInputs();
    outDevs_ = fx_.listOutputs();
    fillDevPop(kLiveInDevBox, inDevs_, cfg_.inId, cfg_.inLoop, true);
    fillDevPop(kLiveOutDevBox, outDevs_, cfg_.outId, 0, false);
    fillPairs();
}

void LiveApp::fillDevPop(int id, const std::vector<DevEntry>& list, const std::wstring& savedId,
                         int savedLoop, bool input) {
    LiveBox b;
    // The placeholder is item 0 of the box but has no entry in the list, so selected() still
    // returns null.
    if (list.empty()) {
        b.items.push_back(liveText(input ? ZBT_NO_INPUT : ZBT_NO_OUTPUT, fx_.language()));
        b.sel = 0;
        b.enabled = false;
    } else {
        b.sel = 0;
        bool found = false;
        for (size_t i = 0; i < list.size(); ++i) {
            b.items.push_back(devDisplayNameIn(list[i], fx_.language()));
            if (!found && list[i].id == savedId && (!input || int(list[i].loopback) == savedLoop)) {
                b.sel = int(i);
                found = true;
            }
        }
    }
    setBox(id, b);
}

// A saved pair counts only for the device it was saved with; another device starts at its first
// pair.
void LiveApp::fillPairs() {
    const DevEntry* in = selected(kLiveInDevBox);
    const DevEntry* out = selected(kLiveOutDevBox);
    fillPairPop(kLiveInPairBox, in ? in->channels : 0,
                in && in->id == cfg_.inId && int(in->loopback) == cfg_.inLoop ? cfg_.inPair : 0);
    fillPairPop(kLiveOutPairBox, out ? out->channels : 0, out && out->id == cfg_.outId ? cfg_.outPair : 0);
}

// With five channels there are three items and a saved index 2 picks the mono one; with two
// channels there is a single item, so index 2 falls back to 0 and the box is disabled.
void LiveApp::fillPairPop(int id, int channels, int sel) {
    LiveBox b;
    b.items = livePairItems(channels);
    b.sel = liveItemSelection(int(b.items.size()), sel);
    b.enabled = b.items.size() > 1;
    setBox(id, b);
}

void LiveApp::onBoxChanged(int id, int sel) {
    const int i = boxIndex(id);
    if (i < 0) return;
    boxes_[i].sel = sel;
    const bool deviceBox = id == kLiveInDevBox || id == kLiveOutDevBox;
    // Done before the selections are stored: cfg_ still names the previous device here, so a newly
    // chosen one gets pair 0 instead of inheriting the old pair.
    if (deviceBox) fillPairs();
    if (!deviceBox && wantRun_ && !fx_.engineRunning() && !savedSelected()) {
        // Waiting for the saved devices: the device boxes show stand-ins the user never chose, so
        // a pair or buffer change must neither adopt them nor start on them. The buffer is kept
        // for the saved devices; the pairs shown belong to the stand-ins.
        if (id == kLiveBufferBox) {
            cfg_.buffer = std::max(0, sel);
            fx_.saveSettings(cfg_);
        }
        return;
    }
    storeSelections();
    // Engine settings are fixed at its start, so a change means a restart. Choosing a device while
    // waiting also lands here and ends the wait.
    if (fx_.engineRunning() || wantRun_) {
        fx_.engineStop();
        startFromUi(false);
    }
}

void LiveApp::onStartStop() {
    if (fx_.engineRunning()) {
        stopFromUi();
        return;
    }
    // Saves what the boxes show first, so that later automatic starts look for these devices.
    storeSelections();
    startFromUi(false);
}

void LiveApp::onAutostartBox(bool checked) {
    autostart_ = checked;
    cfg_.autostart = checked ? 1 : 0;
    fx_.saveSettings(cfg_);
}

void LiveApp::onAutostartCaption() {
    // Both calls use the old autostart_ value, and the second one changes it. In reverse order the
    // check box would be set back to its former state.
    fx_.setAutostartCheck(!autostart_);
    onAutostartBox(!autostart_);
}

void LiveApp::onDevicesChanged() {
    fx_.armTimer(kLiveTimerRecheck, kLiveRecheckMs);
}

void LiveApp::onEngineError() {
    // The text is fetched before the stop, and wantRun_ is left alone so that the retry timer has
    // something to act on.
    const std::wstring text = fx_.engineErrorText();
    fx_.engineStop();
    lastError_ = text;
    updateStatus();
    if (wantRun_) fx_.armTimer(kLiveTimerRetry, kLiveRetryFirstMs);
}

void LiveApp::onTimer(int id) {
    if (id == kLiveTimerTick) {
        if (fx_.language() != lastLang_) languageChanged();
        updateStatus();
    } else if (id == kLiveTimerRecheck) {
        fx_.killTimer(kLiveTimerRecheck);
        const auto ins = fx_.listInputs();
        const auto outs = fx_.listOutputs();
        auto has = [](const std::vector<DevEntry>& l, const std::wstring& wanted) {
            return std::any_of(l.begin(), l.end(), [&](const DevEntry& d) { return d.id == wanted; });
        };
        // Only the engine is stopped; wantRun_ stays set, so a later re-check can start again once
        // both saved devices are back.
        if (fx_.engineRunning() && (!has(ins, cfg_.inId) || !has(outs, cfg_.outId))) {
            fx_.engineStop();
            lastError_ = liveText(ZBT_DEVICE_LOST_WAITING, fx_.language());
        }
        reloadDevices();
        // Needs the reloaded boxes: savedSelected judges the current selection, not the lists just
        // fetched.
        if (!fx_.engineRunning() && wantRun_ && savedSelected()) startFromUi(true);
        updateStatus();
    } else if (id == kLiveTimerRetry) {
        fx_.killTimer(kLiveTimerRetry);
        Start s = Start::Tried;
        if (wantRun_ && !fx_.engineRunning()) s = startFromUi(true);
        // A declined start waits for the device re-check instead.
        if (s != Start::Declined && wantRun_ && !fx_.engineRunning())
            fx_.armTimer(kLiveTimerRetry, kLiveRetryMs);
    }
}

void LiveApp::onClose() {
    // Read before the stop, since afterwards the engine would report that it was not running and
    // the next launch would not resume.
    const bool wasRunning = fx_.engineRunning();
    fx_.engineStop();
    fx_.keepAwake(false);
    cfg_.wasRunning = wasRunning ? 1 : 0;
    fx_.saveSettings(cfg_);
    fx_.saveLastState();
}

void LiveApp::onSessionEnd() {
    cfg_.wasRunning = fx_.engineRunning() ? 1 : 0;
    fx_.saveSettings(cfg_);
    fx_.saveLastState();
}
