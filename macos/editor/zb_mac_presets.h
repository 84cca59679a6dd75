// Preset rules of the macOS editor that differ from the Windows editor's: the completion of a short
// stored preset, and the names a user preset may not take. No AppKit here.
#pragma once

#include <string>
#include <vector>

// True for the meter ids, which presets never set.
bool zbPresetIsMeter(int id);

// A stored preset with fewer than 48 values completed: the missing ids take their defaults, and a
// preset from before the rider's attack and release existed gets them from its old speed (value 3):
// attack 0.5 x speed when it had at most 45 values, release = speed when it had at most 46, each
// clamped to its range; a speed that is not a number gives the minimum. 48 or more: unchanged.
std::vector<double> zbUpgradePresetValues(const std::vector<double>& stored, const float* defaults,
                                          const float* mins, const float* maxs);

// True when a user preset may not take this name: a factory key or any language's shown name of one.
bool zbPresetNameIsFactory(const std::string& name);
