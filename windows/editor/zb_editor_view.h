// The plug-in's VST3 view: the editor inside the host's parent window, at a fixed size times the
// content scale, which the host may set.
#pragma once

#include "base/source/fobject.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "public.sdk/source/common/pluginview.h"

class ZBEditorHost;
class ZBUi;

class ZBEditorView : public Steinberg::CPluginView, public Steinberg::IPlugViewContentScaleSupport {
  public:
    explicit ZBEditorView(ZBEditorHost* host);
    ~ZBEditorView() override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return FObject::addRef(); }
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE { return FObject::release(); }
    OBJ_METHODS(ZBEditorView, CPluginView)

    void attachedToParent() SMTG_OVERRIDE;
    void removedFromParent() SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API canResize() SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) SMTG_OVERRIDE;

    ZBEditorHost* host;
    ZBUi* ui = nullptr;
    float scale = 1.0f;
    bool scaleSetByHost = false;

  private:
    // The fixed size at the current scale.
    Steinberg::ViewRect fixedRect() const;
    // Asks the plug frame for the fixed size when the view rectangle differs; stores it either way.
    void requestFixedSize();
};

// A new view for host with one reference, for the plug-in's createView("editor").
Steinberg::IPlugView* createEditorView(ZBEditorHost* host);
