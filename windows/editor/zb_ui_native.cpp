// The window layer of a build without a window system: the editor is a model only. Used by the
// native tests of the model, the layout and the value texts.
#include "zb_ui.h"

void ZBUi::createWindow(ZbHwnd, int, int) {}
void ZBUi::destroyWindow() {}
void ZBUi::resizeWindow() {}
void ZBUi::installTooltips() {}
void ZBUi::paint() {}
bool ZBUi::createDeviceResources() {
    return false;
}
void ZBUi::discardDeviceResources() {
    canvas.releaseResources();
    renderTarget = nullptr;
}
void ZBUi::dropCanvasBackend() {}
void ZBUi::repaint() {}
intptr_t ZBUi::handleMessage(unsigned, uintptr_t, intptr_t) {
    return 0;
}

ZBUi* zbui_create(ZbHwnd parent, ZBEditorHost* host, float scale, int x, int y) {
    ZBUi* ui = new ZBUi(parent, host, scale, x, y);
    if (!ui->hwnd) {
        delete ui;
        return nullptr;
    }
    return ui;
}
ZbHwnd zbui_window(ZBUi* ui) {
    return ui ? ui->hwnd : nullptr;
}
void zbui_set_scale(ZBUi* ui, float scale) {
    if (ui) ui->setScale(scale);
}
void zbui_destroy(ZBUi* ui) {
    delete ui;
}
float dpiScaleForWindow(ZbHwnd) {
    return 1.0f;
}
void ZBUi::captureMouse() {
    nativeCapture = true;
}
void ZBUi::releaseMouse() {
    nativeCapture = false;
}
bool ZBUi::hasMouseCapture() const {
    return nativeCapture;
}
void ZBUi::takeFocus() {}
void ZBUi::updateTooltipRects() {}
