// Placeholder for the spectrum display, replaced by its own file.
#include "zb_ui.h"

void ZBUi::drawDisplay() {}
