// The SDK's edit controller, seen with its own state methods renamed.
//
// IComponent::setState/getState and IEditController::setState/getState share a name and a
// signature, so one C++ override would answer both. A single-component effect keeps them apart:
// the component's methods carry the plug-in state, the controller's keep the SDK default. Only the
// names change; the vtable positions, which are all a host sees, stay those of the interfaces.
// Every file that sees the controller (our sources and the SDK's vsteditcontroller.cpp) includes
// it through this header before any other SDK header, so all of them agree.
#pragma once

#include "pluginterfaces/vst/ivstcomponent.h"

#define setState setControllerState
#define getState getControllerState
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#undef setState
#undef getState

// Fails when an SDK header pulled in the controller interface before this one.
using ZBControllerStateCheck = decltype(&Steinberg::Vst::IEditController::setControllerState);
