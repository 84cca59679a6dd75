/* Stand-in umbrella header of the AudioUnit framework (its interfaces live in AudioToolbox). */
#ifndef ZB_STANDIN_AUDIOUNIT_H
#define ZB_STANDIN_AUDIOUNIT_H
#include <AudioToolbox/AUComponent.h>
#include <AudioToolbox/AudioComponent.h>
#include <AudioToolbox/AudioUnitProperties.h>
#endif
