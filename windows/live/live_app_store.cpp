#include "live_app_store.h"

#include "zb_settings.h"

void loadSettings(LiveConfig& cfg) {
    std::string bytes;
    if (readFileWhole(dataFilePath("live.txt"), bytes)) parseLiveConfig(bytes, cfg);
}

void saveSettings(const LiveConfig& cfg) {
    writeFileAtomic(dataFilePath("live.txt"), formatLiveConfig(cfg));
}
