// Stand-ins for the editor tests: a settable language and preset name instead of the per-user
// files, and a host that records what the editor asks of it.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "zb_editor_host.h"
#include "zb_settings_format.h"
#include "zbc.h"

namespace zbtest {

// What zbLang() answers and loadLastPresetName() reads.
void setLanguage(int lang);
void setLastPresetName(const std::string& name);
// What loadUserPresets() reads and saveUserPresets() writes, and how often it was read.
UserPresetMap& userPresets();
int userPresetReads();
// "presets.txt" as another program may leave it: unreadable, or readable but not replaceable.
void setPresetFile(bool readable, bool writable);
bool presetFileReadable();
bool presetFileWritable();
int userPresetWrites();
// What saveLastPresetName() wrote last, and how often it wrote.
const std::string& lastPresetName();
int lastPresetWrites();

class RecordingHost : public ZBEditorHost {
  public:
    RecordingHost() {
        for (int i = 0; i < ZBP_COUNT; ++i) {
            ZbcParamInfo r;
            zbc_param_info(unsigned(i), &r);
            values[i] = r.def;
        }
        std::memset(&block, 0, sizeof block);
        block.version = ZBC_VIZ_VERSION;
        block.counter = 1;
    }
    float getParam(int id) override {
        ++getParamCalls;
        return (id >= 0 && id < ZBP_COUNT) ? values[id] : 0.0f;
    }
    void beginEdit(int id) override { log.push_back("begin " + std::to_string(id)); }
    void setParam(int id, float v) override {
        log.push_back("set " + std::to_string(id));
        if (id >= 0 && id < ZBP_COUNT) values[id] = v;
    }
    void endEdit(int id) override { log.push_back("end " + std::to_string(id)); }
    bool getBypass() override { return bypass; }
    void setBypass(bool on) override {
        log.push_back(on ? "bypass 1" : "bypass 0");
        bypass = on;
    }
    bool getViz(ZbcViz* out) override {
        ++getVizCalls;
        if (!vizValid) return false;
        *out = block;
        return true;
    }
    void markDirty() override { ++dirtyMarks; }
    void saveState() override { ++saves; }

    float values[ZBP_COUNT];
    bool bypass = false;
    bool vizValid = false;
    ZbcViz block;
    long getParamCalls = 0;
    long getVizCalls = 0;
    int dirtyMarks = 0;
    int saves = 0;
    std::vector<std::string> log;
};

} // namespace zbtest
