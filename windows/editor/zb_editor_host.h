// What the Windows editor asks of the program that embeds it: the plug-in's effect class and the
// standalone application each implement this. The editor never touches the DSP core itself.
// Every call arrives on the thread that owns the editor window; the host outlives the editor.
#pragma once

#include "zbc.h"

class ZBEditorHost {
  public:
    // The editor never destroys its host.
    virtual ~ZBEditorHost() {}

    // Current plain value of parameter id (0..47, meters and the legacy id 3 included).
    virtual float getParam(int id) = 0;
    // Start of an edit gesture on id.
    virtual void beginEdit(int id) = 0;
    // Applies a plain value chosen in the editor, already quantised by the parameter's unit.
    virtual void setParam(int id, float value) = 0;
    // End of the gesture on id.
    virtual void endEdit(int id) = 0;
    virtual bool getBypass() = 0;
    virtual void setBypass(bool on) = 0;
    // Copies the current visualisation block into out; true only for a valid copy (version 4 and a
    // non-zero update counter). The editor uses out only after a true result.
    virtual bool getViz(ZbcViz* out) = 0;
    // A parameter value was changed from the editor.
    virtual void markDirty() = 0;
    // Stores the current 48 parameter values now as the last state.
    virtual void saveState() = 0;
    // Optional status text for the display header (UTF-8), null for none.
    virtual const char* statusText() { return nullptr; }
};
