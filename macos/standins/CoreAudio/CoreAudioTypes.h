// Apple's older path of the Core Audio data types.
#pragma once

#include <CoreAudioTypes/CoreAudioTypes.h>
