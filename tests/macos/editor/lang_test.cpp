// The language decision, each case in a fresh process with a fresh home: ZBVM_LANG (any case, a
// value shorter than two bytes ignored), then the stored number 0..3, then the system's languages;
// zbLangSet stores and announces, out-of-range values do nothing.
#include <gtest/gtest.h>

#include <string>

#include "mac_test_support.h"

namespace {

struct LangCase {
    const char* what;
    const char* env;     // ZBVM_LANG, or null for unset
    const char* prepare; // probe arguments run first in the same home, or ""
    const char* args;    // probe arguments of the checked run
    const char* expect;  // "lang posted", or "base" for the language without env or preference
};

std::string probe(const std::string& home, const char* env, const std::string& args) {
    std::string cmd = "env -u ZBVM_LANG HOME='" + home + "' ";
    if (env) cmd += std::string("ZBVM_LANG='") + env + "' ";
    cmd += std::string("'") + ZB_LANG_PROBE + "' " + args;
    std::string out;
    EXPECT_EQ(zbtest::run(cmd, &out), 0) << cmd;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

TEST(Lang, DecidedFromEnvironmentPreferenceAndSystem) {
    const std::string baseHome = zbtest::makeTempDir("lang-base");
    const std::string base = probe(baseHome, nullptr, "");
    zbtest::removeTree(baseHome);
    const LangCase cases[] = {
        {"env de", "de", "", "", "0 0"},
        {"env ZH, any case", "ZH", "", "", "3 0"},
        {"env wins over the preference", "es", "--number 0", "", "2 0"},
        {"env of one byte is ignored", "e", "--number 2", "", "2 0"},
        {"empty env is ignored", "", "--number 2", "", "2 0"},
        {"unknown env is ignored", "fr", "--number 3", "", "3 0"},
        {"stored 2", nullptr, "--number 2", "", "2 0"},
        {"stored text", nullptr, "--string x", "", "base"},
        {"stored 7", nullptr, "--number 7", "", "base"},
        {"system French, Spanish, English", nullptr, "", "-NSLanguages '(fr, es, en)'", "2 0"},
        {"system French, Chinese", nullptr, "", "-NSLanguages '(fr_FR, zh_CN)'", "3 0"},
        {"system French, Italian: English", nullptr, "", "-NSLanguages '(fr, it)'", "1 0"},
        {"stored 0 wins over the system", nullptr, "--number 0", "-NSLanguages '(es)'", "0 0"},
        {"zbLangSet stores and posts", nullptr, "", "--set 3", "3 1"},
        {"zbLangSet of 4 does nothing", nullptr, "", "--set 4", "base"},
        {"zbLangSet of -1 does nothing", nullptr, "", "--set -1", "base"},
    };
    for (const LangCase& c : cases) {
        const std::string home = zbtest::makeTempDir("lang");
        if (*c.prepare) probe(home, nullptr, c.prepare);
        const std::string got = probe(home, c.env, c.args);
        EXPECT_EQ(got, std::string(c.expect) == "base" ? base : std::string(c.expect)) << c.what;
        zbtest::removeTree(home);
    }
    // What zbLangSet stored is the next process's language.
    const std::string home = zbtest::makeTempDir("lang");
    probe(home, nullptr, "--set 0");
    EXPECT_EQ(probe(home, nullptr, ""), "0 0");
    zbtest::removeTree(home);
}

} // namespace
