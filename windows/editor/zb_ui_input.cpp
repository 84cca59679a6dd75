// The editor's behaviour: mouse presses, drags, releases and the wheel turned into host edits, the
// 33 ms tick and the rebuild after a language change. Platform-free: capture, focus and repaint go
// through the window layer, time through ZBUi::clock.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "zb_settings.h"
#include "zb_ui.h"

namespace {

bool isMeterId(int id) {
    return (id >= ZBP_METER_RIDER && id <= ZBP_METER_LIM) || id == ZBP_METER_SAT;
}

float clamp01(float v) {
    return std::fmin(std::fmax(v, 0.0f), 1.0f);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Edits

void ZBUi::setParam(int id, float value) {
    if (id < 0 || id >= kZBParamCount) return;
    if (info[id].unit == ZBU_INDEXED)
        value = std::round(value);
    else if (info[id].unit == ZBU_BOOLEAN)
        value = value >= 0.5f ? 1.0f : 0.0f;
    val[id] = value;
    lastChange = clock ? clock() : 0.0;
    host->setParam(id, value);
    host->markDirty();
}

void ZBUi::setParamGesture(int id, float value) {
    if (id < 0 || id >= kZBParamCount) return;
    host->beginEdit(id);
    setParam(id, value);
    host->endEdit(id);
}

// ---------------------------------------------------------------------------------------------------
// Mouse

void ZBUi::mousePress(float x, float y, bool doubleClick) {
    takeFocus();
    if (presetRect.contains(x, y)) {
        showPresetMenu();
        return;
    }
    for (int i = int(widgets.size()) - 1; i >= 0; --i) {
        Widget& w = widgets[size_t(i)];
        if (!w.rect.contains(x, y)) continue;
        switch (w.kind) {
        case WidgetKind::Button:
            w.down = true;
            pressedWidget = i;
            captureMouse();
            repaint();
            break;
        case WidgetKind::Pill:
            if (w.param < 0) {
                host->setBypass(!bypass);
            } else {
                const float next = w.selector ? w.selValue : (val[w.param] >= 0.5f ? 0.0f : 1.0f);
                setParamGesture(w.param, next);
            }
            repaint();
            break;
        case WidgetKind::Meter:
        case WidgetKind::Readout:
            repaint();
            break;
        case WidgetKind::Knob:
            if (doubleClick) {
                setParamGesture(w.param, info[w.param].def);
                break;
            }
            // A press during a drag (a lost release) closes the old gesture first.
            if (dragWidget >= 0) captureLost();
            dragWidget = i;
            startY = y;
            startNorm =
                info[w.param].min >= info[w.param].max ? 0.0f : clamp01(normOf(val[w.param], w.param));
            w.tracking = true;
            host->beginEdit(w.param);
            captureMouse();
            repaint();
            break;
        }
        return;
    }
}

void ZBUi::mouseMove(float y, bool shift) {
    if (dragWidget < 0 || dragWidget >= int(widgets.size())) return;
    const int p = widgets[size_t(dragWidget)].param;
    const float sensitivity = shift ? 900.0f : 180.0f;
    const float norm = clamp01(startNorm + (startY - y) / sensitivity);
    setParam(p, valueForNorm(norm, p));
    repaint();
}

void ZBUi::mouseRelease(float x, float y) {
    if (dragWidget >= 0 && dragWidget < int(widgets.size())) {
        Widget& w = widgets[size_t(dragWidget)];
        w.tracking = false;
        host->endEdit(w.param);
    }
    dragWidget = -1;
    std::function<void()> action;
    if (pressedWidget >= 0 && pressedWidget < int(widgets.size())) {
        Widget& w = widgets[size_t(pressedWidget)];
        w.down = false;
        if (w.rect.contains(x, y) && w.action) action = w.action; // a copy: the action may rebuild
    }
    pressedWidget = -1;
    releaseMouse();
    repaint();
    if (action) action();
}

void ZBUi::mouseWheel(float x, float y, int delta) {
    for (Widget& w : widgets) {
        if (w.kind != WidgetKind::Knob || !w.rect.contains(x, y)) continue;
        const int p = w.param;
        float norm = info[p].min >= info[p].max ? 0.0f : clamp01(normOf(val[p], p));
        norm = clamp01(norm + float(delta) / 120.0f * 0.03f);
        setParamGesture(p, valueForNorm(norm, p));
        repaint();
        return;
    }
}

void ZBUi::captureLost() {
    if (dragWidget >= 0 && dragWidget < int(widgets.size())) {
        Widget& w = widgets[size_t(dragWidget)];
        w.tracking = false;
        host->endEdit(w.param);
    }
    dragWidget = -1;
    if (pressedWidget >= 0 && pressedWidget < int(widgets.size()))
        widgets[size_t(pressedWidget)].down = false;
    pressedWidget = -1;
}

// ---------------------------------------------------------------------------------------------------
// Rebuild and tick

void ZBUi::rebuild() {
    if (dragWidget >= 0 && dragWidget < int(widgets.size())) host->endEdit(widgets[size_t(dragWidget)].param);
    dragWidget = -1;
    pressedWidget = -1;
    if (hasMouseCapture()) releaseMouse();
    cards.clear();
    widgets.clear();
    build();
    installTooltips();
    modValsName.clear();
}

void ZBUi::tick() {
    const double now = clock ? clock() : 0.0;
    // 1 Language.
    // Not under an open menu or dialog: the code that opened it still holds the widget list.
    if (builtLang != zbLang() && modalDepth == 0) rebuild();
    // 2 Host values.
    readState();
    // 3 Dimming: the controls of a switched-off stage, never its pills.
    for (Widget& w : widgets) {
        const bool on = w.card < 0 || w.card >= int(cards.size()) || cards[size_t(w.card)].onParam < 0 ||
                        val[cards[size_t(w.card)].onParam] >= 0.5f;
        w.dimmed = !on && w.kind != WidgetKind::Pill;
    }
    // 4 Meters follow their source beyond a small step only.
    for (Widget& w : widgets) {
        if (w.kind != WidgetKind::Meter || !w.source) continue;
        const float v = w.source();
        if (std::fabs(v - w.value) > 0.05f) w.value = v;
    }
    // 5 Peak bars: holds stay 1.5 s, then fall 20 dB/s, at most 4 dB in one (late) tick.
    const float fall = lastT > 0.0 ? float(std::min(now - lastT, 0.2) * 20.0) : 0.0f;
    lastT = now;
    const float levels[4] = {haveViz ? viz.inPk[0] : -120.0f, haveViz ? viz.outPk[0] : -120.0f,
                             haveViz ? viz.outPk[1] : -120.0f, haveViz ? viz.inPk[1] : -120.0f};
    for (int i = 0; i < 4; ++i) {
        const float level = levels[i];
        lvl[i] = level;
        if (level >= hold[i]) {
            hold[i] = level;
            holdT[i] = now;
        } else if (now - holdT[i] > 1.5) {
            hold[i] = std::isnan(level) ? hold[i] - fall : std::fmax(hold[i] - fall, level);
        }
    }
    // 6 Modified mark.
    modified = isModified();
    // 7 Automatic save, 0.8 s after the last edit here. Values changed by the host alone (automation)
    // also wait 0.8 s after the previous automatic save, so a host automating a parameter does not
    // make every tick replace the file; a preset's save (dirtySave) goes at the next tick.
    bool changed = false;
    for (int id = 0; id < kZBParamCount && !changed; ++id)
        if (!isMeterId(id) && !(val[id] == savedVals[id])) changed = true;
    if ((dirtySave || changed) && now - lastChange > 0.8 && (dirtySave || now - lastAutoSave > 0.8)) {
        host->saveState();
        std::memcpy(savedVals, val, sizeof val);
        dirtySave = false;
        lastAutoSave = now;
    }
    // 8 Repaint.
    repaint();
}
