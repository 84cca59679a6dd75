// Builds the SDK's edit controller in place with the renamed state methods (zb_sdk_controller.h).
#include "zb_sdk_controller.h"

#define setState setControllerState
#define getState getControllerState
#include "public.sdk/source/vst/vsteditcontroller.cpp"
#undef setState
#undef getState
