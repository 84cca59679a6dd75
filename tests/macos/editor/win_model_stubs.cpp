// The layout comparison needs only the Windows editor's model: its preset stepping is not under test here.
#include "zb_ui.h"

void ZBUi::stepPreset(int) {}
