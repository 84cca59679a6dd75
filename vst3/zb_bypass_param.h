// The bypass parameter both VST3 plug-ins publish as 1000. Its text follows what the plug-ins act
// on: at or above one half the effect is bypassed, so that reads "On" (the SDK's switch text would
// still read "Off" at exactly one half).
#pragma once

#include "public.sdk/source/vst/vstparameters.h"
#include "zb_vst3_params.h"

class ZBBypassParam : public Steinberg::Vst::Parameter {
  public:
    ZBBypassParam()
        : Parameter(STR16("Bypass"), kBypassParamId, nullptr, 0.0, 1,
                    Steinberg::Vst::ParameterInfo::kCanAutomate | Steinberg::Vst::ParameterInfo::kIsBypass,
                    Steinberg::Vst::kRootUnitId, STR16("Bypass")) {}

    void toString(Steinberg::Vst::ParamValue normalized,
                  Steinberg::Vst::String128 string) const SMTG_OVERRIDE {
        utf8ToString128(zbBypassText(normalized), string);
    }
    bool fromString(const Steinberg::Vst::TChar* string,
                    Steinberg::Vst::ParamValue& normalized) const SMTG_OVERRIDE {
        return zbParseBypassText(string, normalized);
    }

    OBJ_METHODS(ZBBypassParam, Parameter)
};
