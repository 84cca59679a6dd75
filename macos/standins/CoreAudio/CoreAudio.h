// Umbrella header of the Core Audio stand-in: the data types, the hardware layer and the host clock.
#pragma once

#include <CoreAudio/AudioHardware.h>
#include <CoreAudio/CoreAudioTypes.h>
#include <mach/mach_time.h>
