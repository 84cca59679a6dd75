// The window layer of a build without a window system: the editor is a model only. Used by the
// native tests of the model, the layout and the value texts. The free entry points (zbui_create and
// the rest) belong to the hosts of a window and exist only in the Windows build.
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
