/*
 * Loads and saves the live configuration as one small file, checking before a save that both
 * device ids can be read back.
 */
#include "live_app_store.h"

#include "zb_settings.h"

void loadSettings(LiveConfig& cfg) {
    std::string bytes;
    if (readFileWhole(dataFilePath("live.txt"), bytes)) parseLiveConfig(bytes, cfg);
}

void saveSettings(const LiveConfig& cfg) {
    LiveConfig out = cfg;
    if (!liveIdReadsBack(out.inId) || !liveIdReadsBack(out.outId)) {
        // Without a file this keeps its default ids, which then replace the unusable ones.
        LiveConfig stored;
        loadSettings(stored);
        if (!liveIdReadsBack(out.inId)) out.inId = stored.inId;
        if (!liveIdReadsBack(out.outId)) out.outId = stored.outId;
    }
    writeFileAtomic(dataFilePath("live.txt"), formatLiveConfig(out));
}
