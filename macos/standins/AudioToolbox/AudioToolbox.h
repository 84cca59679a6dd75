/* Stand-in umbrella header of AudioToolbox: components, Audio Units, parameter listeners. */
#ifndef ZB_STANDIN_AUDIOTOOLBOX_H
#define ZB_STANDIN_AUDIOTOOLBOX_H
#include <AudioToolbox/AUComponent.h>
#include <AudioToolbox/AudioComponent.h>
#include <AudioToolbox/AudioUnitProperties.h>
#include <AudioToolbox/AudioUnitUtilities.h>
#endif
