/*
 * Sends one value as a complete host gesture, then mirrors it in val.
 */
#include "zb_ui.h"
void ZBUi::setParamGesture(int id, float value) {
    if (!host) return;
    host->beginEdit(id);
    host->setParam(id, value);
    host->endEdit(id);
    val[id] = value;
}
