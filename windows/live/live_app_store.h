// "live.txt" in the per-user data folder, through the settings module (its writes replace the
// file only when the new content is complete; without a data folder nothing is read or written).
#pragma once

#include "live_app_config.h"

// Fills cfg from the file; a missing or unreadable file leaves cfg as it was.
void loadSettings(LiveConfig& cfg);
// Rewrites the file whole; an id that would not read back keeps the stored one. Failures are not
// reported: the old file stays.
void saveSettings(const LiveConfig& cfg);
