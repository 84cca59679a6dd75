#include "editor_fakes.h"

#include "zb_settings.h"

namespace zbtest {
namespace {
int gLang = 1;
std::string gPresetName = "Quorvane Basic";
} // namespace

void setLanguage(int lang) {
    gLang = lang;
}
void setLastPresetName(const std::string& name) {
    gPresetName = name;
}

} // namespace zbtest

int zbLang() {
    return zbtest::gLang;
}
void zbLangSet(int lang) {
    if ((unsigned)lang < 4u) zbtest::gLang = lang;
}
std::string loadLastPresetName() {
    return zbtest::gPresetName;
}
