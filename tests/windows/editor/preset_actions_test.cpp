// Saving, stepping, applying and deleting presets, the save-name rule, the menus' contents and what
// happens when "presets.txt" cannot be read or written.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor_fakes.h"
#include "zb_preset_menu.h"
#include "zb_settings_format.h"
#include "zb_text.h"
#include "zb_ui.h"

using namespace zbtest;

namespace {

// Fixture for the tests that drive a real ZBUi against a recording host. The preset map, the file
// flags, the language and the last preset name live outside the fixture, so they are put back both
// before and after each test. Without this, a preset left by one test would change the stepping
// order and counts in the next. The plain TEST cases above and below pass names and languages as
// arguments and don't use it.
class PresetActions : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // The host and the clock value are not reset here, because googletest builds a new fixture
    // object for each test.
    void reset() {
        userPresets().clear();
        setPresetFile(true, true);
        setLanguage(ZB_LANG_EN);
        setLastPresetName("Quorvane Basic");
    }
    // The editor keeps using the host pointer and the captured this, so it must not outlive the
    // fixture. A local unique_ptr in the test body guarantees that.
    std::unique_ptr<ZBUi> make() {
        auto ui = std::make_unique<ZBUi>(nullptr, &host, 1.0f, 0, 0);
        // Time stands still until a test changes now, so timing checks don't depend on how fast
        // the machine runs.
        ui->clock = [this] { return now; };
        return ui;
    }
    RecordingHost host;
    double now = 100.0;
};

// Flattens rows into strings that carry the row kind too: a separator becomes "--" and a heading
// gets square brackets. One vector comparison then checks order, kind and text together. Ids and
// check marks are not included and need their own checks.
std::vector<std::string> texts(const std::vector<MenuRow>& rows) {
    std::vector<std::string> t;
    for (const MenuRow& r : rows)
        t.push_back(
            r.kind == MenuRow::Separator ? "--" : (r.kind == MenuRow::Heading ? "[" + r.text + "]" : r.text));
    return t;
}

} // namespace

// The ends are trimmed first, then each tab, CR or LF left inside becomes one space without
// merging, so "a\r\nb" keeps two spaces. The factory comparison comes after trimming, which is why
// "Basic " gets a suffix. It is case-sensitive, so "basic" passes. Names from every menu language
// are reserved whatever the current one is: "Basis" typed in English becomes "Basis (user)". The
// current language only picks the suffix.
TEST(SaveName, TrimsAtTheEndsBlanksInsideAndSuffixesFactoryNames) {
    struct Case {
        int lang;
        const char* typed;
        const char* saved;
    } cases[] = {
        {ZB_LANG_EN, "  My set\t\r\n", "My set"},
        {ZB_LANG_EN, "\n\r\t a\tb\rc\nd \t", "a b c d"},
        {ZB_LANG_EN, "a\r\nb", "a  b"},
        {ZB_LANG_EN, " \t\r\n ", ""},
        {ZB_LANG_EN, "", ""},
        {ZB_LANG_EN, "Basis", "Basis (user)"},
        {ZB_LANG_EN, "Basic", "Basic (user)"},
        {ZB_LANG_EN, "B\xc3\xa1sico", "B\xc3\xa1sico (user)"},
        {ZB_LANG_EN, "\xe5\x9f\xba\xe7\xa1\x80", "\xe5\x9f\xba\xe7\xa1\x80 (user)"},
        {ZB_LANG_EN, "Nur Schutz", "Nur Schutz (user)"},
        {ZB_LANG_EN, " Quorvane Basic\t", "Quorvane Basic (user)"},
        {ZB_LANG_EN, "Club loud", "Club loud (user)"},
        {ZB_LANG_EN, "basic", "basic"},
        {ZB_LANG_EN, "Basic ", "Basic (user)"},
        {ZB_LANG_DE, "Basis", "Basis (eigen)"},
        {ZB_LANG_DE, "Basic", "Basic (eigen)"},
        {ZB_LANG_DE, "B\xc3\xa1sico", "B\xc3\xa1sico (eigen)"},
        {ZB_LANG_DE, "\xe5\x9f\xba\xe7\xa1\x80", "\xe5\x9f\xba\xe7\xa1\x80 (eigen)"},
        {ZB_LANG_DE, "Nur Schutz", "Nur Schutz (eigen)"},
        {ZB_LANG_DE, "Quorvane Basic", "Quorvane Basic (eigen)"},
        {ZB_LANG_DE, "Mein\tSet", "Mein Set"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(presetSaveName(c.typed, c.lang), c.saved) << "typed '" << c.typed << "' lang " << c.lang;
}

TEST(SaveName, EverySavedNameSurvivesThePresetFile) {
    const char* typed[] = {
        "a\tb",      "x\ry",      "p\nq",    " Basic ", "\xe5\x9f\xba\xe7\xa1\x80", "Club\r\nloud\r\n",
        "Kleine PA", "  \t lead", "tail \t "};
    UserPresetMap m;
    // Each name gets its own values, so two swapped entries would show up. A fraction of 0.25 is
    // exact in binary and short in decimal, which allows an exact comparison after the round trip.
    for (size_t i = 0; i < std::size(typed); ++i)
        m[presetSaveName(typed[i], ZB_LANG_EN)] = std::vector<float>(48, float(i) + 0.25f);
    // Guards the test itself: if two typed names were saved as the same name, one would overwrite
    // the other and go untested.
    ASSERT_EQ(m.size(), std::size(typed));
    EXPECT_EQ(parseUserPresets(formatUserPresets(m)), m);
}

// The input is a preset key, not typed text. A factory key is turned into its name in the current
// language and given the suffix, so "Club laut" suggests "Club loud (user)" in English. "Basic" is
// only the English display name of the key "Basis", so as a key it belongs to a user preset and
// stays unchanged.
TEST(SaveName, Suggestions) {
    EXPECT_EQ(suggestedPresetName("Club laut", ZB_LANG_EN), "Club loud (user)");
    EXPECT_EQ(suggestedPresetName("Club laut", ZB_LANG_DE), "Club laut (eigen)");
    EXPECT_EQ(suggestedPresetName("Quorvane Basic", ZB_LANG_EN), "Quorvane Basic (user)");
    EXPECT_EQ(suggestedPresetName("My set", ZB_LANG_EN), "My set");
    EXPECT_EQ(suggestedPresetName("Basic", ZB_LANG_EN), "Basic") << "a user name as it is";
}

TEST(Menus, EnglishPresetMenuWithAndWithoutUserPresets) {
    PresetMenu m = buildPresetMenu({}, "Club laut", ZB_LANG_EN);
    // Row texts are in the menu language. The text table holds four languages per entry, hence the
    // index of entry * 4 + language, with 1 for English and 0 for German. With no user presets,
    // the placeholder is a heading row.
    const std::vector<std::string> expect = {"[Factory presets]",
                                             "   Quorvane Basic",
                                             "   Basic",
                                             "   Club loud",
                                             "   Small PA",
                                             "   Lounge / Dinner",
                                             "   Protection only",
                                             "--",
                                             "[User presets]",
                                             "[" + std::string(kZBText[ZBT_NO_USER_PRESETS * 4 + 1]) + "]",
                                             "--",
                                             kZBText[ZBT_SAVE_CURRENT * 4 + 1]};
    std::vector<std::string> got = texts(m.rows);
    got[0] = "[Factory presets]"; // the heading rows are checked by text below
    got[8] = "[User presets]";
    EXPECT_EQ(got, expect);
    EXPECT_EQ(m.rows[0].text, kZBText[ZBT_FACTORY_PRESETS * 4 + 1]);
    EXPECT_EQ(m.rows[8].text, kZBText[ZBT_USER_PRESETS * 4 + 1]);
    // Row 3 is "Club loud": the heading is row 0 and the factory presets start at row 1. The
    // current preset is given by its key "Club laut", so the mark must follow the key and not the
    // shown text.
    for (size_t i = 0; i < m.rows.size(); ++i)
        EXPECT_EQ(m.rows[i].checked, i == 3) << i;
    EXPECT_TRUE(m.deleteRows.empty());
    // Commands carry the untranslated keys, so choosing "Basic" runs "p:Basis" in any language.
    EXPECT_EQ(m.commands,
              (std::vector<std::string>{"p:Quorvane Basic", "p:Basis", "p:Club laut", "p:Kleine PA",
                                        "p:Lounge / Dinner", "p:Nur Schutz", "save"}));
    // An id is the position in commands plus one. Headings and separators use up no id, so "save"
    // in row 11 has id 7, after the six factory presets.
    EXPECT_EQ(m.rows[11].id, 7);

    m = buildPresetMenu({"B", "a"}, "a", ZB_LANG_DE);
    got = texts(m.rows);
    // Two user presets take the place of the one placeholder row, giving 13 rows instead of 12.
    ASSERT_EQ(got.size(), 13u);
    EXPECT_EQ(got[3], "   Club laut");
    EXPECT_EQ(got[9], "   B");
    EXPECT_EQ(got[10], "   a");
    EXPECT_TRUE(m.rows[10].checked);
    EXPECT_EQ(m.deleteTitle, kZBText[ZBT_DELETE_USER_PRESET * 4 + 0]);
    EXPECT_EQ(texts(m.deleteRows), (std::vector<std::string>{"B", "a"}));
    // The delete rows share the command list with the main menu: six factory presets, two user
    // presets, "save" and two deletions make 11. Their ids therefore never clash with those of the
    // main rows.
    ASSERT_EQ(m.commands.size(), 11u);
    EXPECT_EQ(m.commands[size_t(m.deleteRows[1].id - 1)], "d:a");
    EXPECT_EQ(m.commands[size_t(m.rows[9].id - 1)], "p:B");
}

// Each language is listed under its own name whatever the current one is. The row index equals the
// language constant and the id is one higher, so the order of rows and constants must stay in
// step.
TEST(Menus, LanguageMenu) {
    const auto rows = buildLanguageMenu(ZB_LANG_ES);
    EXPECT_EQ(texts(rows),
              (std::vector<std::string>{"Deutsch", "English", "Espa\xc3\xb1ol", "\xe4\xb8\xad\xe6\x96\x87"}));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[size_t(i)].id, i + 1);
        EXPECT_EQ(rows[size_t(i)].checked, i == ZB_LANG_ES);
    }
}

// The cycle is the six factory presets followed by the user presets, sorted with upper case first,
// so "B" comes before "a". A name found nowhere counts as position 0: "gone" with +1 gives
// "Basis", and with -1 and no user presets it wraps to "Nur Schutz".
TEST_F(PresetActions, SteppingWrapsAndCountsUnknownNamesAsTheFirst) {
    struct Case {
        std::vector<std::string> user;
        const char* current;
        int delta;
        const char* expect;
    } cases[] = {
        {{}, "Quorvane Basic", -1, "Nur Schutz"}, {{}, "Nur Schutz", +1, "Quorvane Basic"},
        {{}, "Quorvane Basic", +1, "Basis"},      {{}, "Club laut", -1, "Basis"},
        {{"a", "B"}, "Quorvane Basic", -1, "a"},  {{"a", "B"}, "Nur Schutz", +1, "B"},
        {{"a", "B"}, "a", +1, "Quorvane Basic"},  {{"a", "B"}, "gone", +1, "Basis"},
        {{}, "gone", -1, "Nur Schutz"},
    };
    for (const Case& c : cases) {
        userPresets().clear();
        for (const auto& n : c.user)
            userPresets()[n] = std::vector<float>(48, 0.0f);
        auto ui = make();
        ui->currentName = c.current;
        ui->stepPreset(c.delta);
        EXPECT_EQ(ui->currentName, c.expect) << c.current << " " << c.delta;
        EXPECT_EQ(lastPresetName(), c.expect);
    }
}

TEST_F(PresetActions, ApplySendsOneGesturePerIdAndAsksForASave) {
    auto ui = make();
    ui->currentName = "Basis";
    // Set to a non-empty name so that the later check can prove that applying a preset empties it.
    ui->modValsName = "Basis";
    host.log.clear();
    ui->applyPreset("Club laut");
    // Six of the 48 ids are left out (3, 33 to 36 and 42), and each of the other 42 logs begin,
    // set and end, which makes 126 entries.
    ASSERT_EQ(host.log.size(), 42u * 3u);
    std::vector<std::string> expect;
    for (int i = 0; i < 48; ++i) {
        if (i == 3 || (i >= 33 && i <= 36) || i == 42) continue;
        expect.push_back("begin " + std::to_string(i));
        expect.push_back("set " + std::to_string(i));
        expect.push_back("end " + std::to_string(i));
    }
    EXPECT_EQ(host.log, expect);
    // The log holds only ids, so the values that reached the host are checked separately.
    EXPECT_EQ(host.values[ZBP_RIDER_TARGET], -14.0f);
    EXPECT_EQ(host.values[ZBP_LIM_DRIVE], 6.0f);
    EXPECT_EQ(ui->currentName, "Club laut");
    EXPECT_EQ(lastPresetName(), "Club laut");
    EXPECT_TRUE(ui->dirtySave);
    // With the clock at 100, a last change at 0 means the 0.8 s wait is already over, so the next
    // tick can save.
    EXPECT_EQ(ui->lastChange, 0.0);
    EXPECT_TRUE(ui->modValsName.empty());
    EXPECT_FALSE(ui->isModified());
    // The state is saved at the very next tick, not 0.8 s later.
    const int saves = host.saves;
    // A step of 33 ms is far shorter than the wait, so a save here can't come from normal waiting.
    now += 0.033;
    ui->tick();
    EXPECT_EQ(host.saves, saves + 1);
    EXPECT_FALSE(ui->dirtySave);

    // An unknown name changes nothing.
    host.log.clear();
    // The counter also catches a rewrite of the same name, which comparing the name alone would
    // miss.
    const int writes = lastPresetWrites();
    ui->applyPreset("nothing like this");
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(ui->currentName, "Club laut");
    EXPECT_EQ(lastPresetWrites(), writes);
}

TEST_F(PresetActions, SaveReplacesWithoutAskingAndDeleteFallsBackToQuorvaneBasic) {
    auto ui = make();
    userPresets()["Mine"] = std::vector<float>(48, 1.0f);
    userPresets()["Other"] = std::vector<float>(48, 2.0f);
    // Changes the editor's value directly, so the saved set must come from the live values and not
    // from the old "Mine", which is all 1.0.
    ui->val[ZBP_RIDER_TARGET] = -18.0f;
    // The typed name is trimmed to "Mine" before the lookup, so it replaces that entry and the map
    // stays at two.
    EXPECT_EQ(ui->savePresetAs("  Mine\t"), ZBUi::PresetFileOutcome::Done);
    ASSERT_EQ(userPresets().size(), 2u);
    EXPECT_EQ(userPresets()["Mine"], std::vector<float>(ui->val, ui->val + 48));
    EXPECT_EQ(userPresets()["Other"], std::vector<float>(48, 2.0f));
    EXPECT_EQ(ui->currentName, "Mine");
    EXPECT_EQ(lastPresetName(), "Mine");
    EXPECT_FALSE(ui->isModified());
    // Cleared after the save, so the later empty-log check covers both the blank name and the
    // deletion.
    host.log.clear();

    // Blanks only: nothing at all.
    const int writes = userPresetWrites();
    EXPECT_EQ(ui->savePresetAs(" \t\r\n"), ZBUi::PresetFileOutcome::Nothing);
    EXPECT_EQ(userPresetWrites(), writes);
    EXPECT_EQ(ui->currentName, "Mine");

    // Deleting the current preset names "Quorvane Basic" and keeps the values.
    float before[48];
    std::copy(ui->val, ui->val + 48, before);
    EXPECT_EQ(ui->deletePresetConfirmed("Mine"), ZBUi::PresetFileOutcome::Done);
    EXPECT_EQ(userPresets().count("Mine"), 0u);
    EXPECT_EQ(userPresets().size(), 1u);
    EXPECT_EQ(ui->currentName, "Quorvane Basic");
    EXPECT_EQ(lastPresetName(), "Quorvane Basic");
    EXPECT_TRUE(std::equal(before, before + 48, ui->val));
    EXPECT_TRUE(host.log.empty()) << "no parameter changes";
    EXPECT_TRUE(ui->isModified()) << "rider target differs from Quorvane Basic";

    // Deleting another one keeps the current name; the values equal to it show unmodified.
    ui->applyPreset("Quorvane Basic");
    EXPECT_EQ(ui->deletePresetConfirmed("Other"), ZBUi::PresetFileOutcome::Done);
    EXPECT_EQ(ui->currentName, "Quorvane Basic");
    EXPECT_TRUE(userPresets().empty());
    EXPECT_FALSE(ui->isModified());
}

// Either fault alone must make both operations fail, even an unreadable file that could still be
// written. "Keep" is made current because deleting it successfully would switch the name to
// "Quorvane Basic", so an unchanged name shows that the deletion stopped before that step.
TEST_F(PresetActions, AFileThatCannotBeReadOrWrittenChangesNothing) {
    struct Case {
        bool readable, writable;
    } cases[] = {{false, true}, {true, false}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "readable " << c.readable << " writable " << c.writable);
        userPresets() = {{"Keep", std::vector<float>(48, 1.0f)}, {"Also", std::vector<float>(48, 2.0f)}};
        const UserPresetMap old = userPresets();
        auto ui = make();
        ui->currentName = "Keep";
        setPresetFile(c.readable, c.writable);
        // Read after the editor is built, so only writes by the two failing calls would count.
        const int nameWrites = lastPresetWrites();
        EXPECT_EQ(ui->savePresetAs("New"), ZBUi::PresetFileOutcome::Failed);
        EXPECT_EQ(ui->deletePresetConfirmed("Keep"), ZBUi::PresetFileOutcome::Failed);
        EXPECT_EQ(ui->currentName, "Keep");
        EXPECT_EQ(lastPresetWrites(), nameWrites);
        EXPECT_EQ(userPresets(), old);
        // The next round fills the preset map and builds its editor with the file working again.
        setPresetFile(true, true);
    }
}

TEST_F(PresetActions, AUserPresetThatRepeatsAFactoryKeyKeepsItsOwnValuesAndPlace) {
    // The editor never saves such a name, but a copied or edited "presets.txt" can hold one.
    const std::vector<float> defaults(host.values, host.values + 48);
    std::vector<float> mine = defaults;
    // The rider target of -21 is the only difference between the two presets called "Basis", so it
    // tells which one was applied.
    mine[ZBP_RIDER_TARGET] = -21.0f;
    userPresets() = {{"A", defaults}, {"Basis", mine}, {"Z", defaults}};
    auto ui = make();
    const std::vector<std::string> names = {"A", "Basis", "Z"};

    // Rows: heading, six factory presets, separator, heading, then A, Basis, Z.
    PresetMenu m = buildPresetMenu(names, ui->currentName, ZB_LANG_EN, ui->currentUser);
    ASSERT_EQ(texts(m.rows)[10], "   Basis");
    ui->runPresetCommand(m.commands[size_t(m.rows[10].id - 1)]);
    EXPECT_EQ(host.values[ZBP_RIDER_TARGET], -21.0f);
    EXPECT_EQ(ui->currentName, "Basis");
    EXPECT_TRUE(ui->currentUser);
    EXPECT_EQ(lastPresetName(), "Basis");
    EXPECT_FALSE(ui->isModified());
    // Check marks are worked out when the menu is built, so it has to be built again after each
    // command.
    m = buildPresetMenu(names, ui->currentName, ZB_LANG_EN, ui->currentUser);
    EXPECT_FALSE(m.rows[2].checked);
    EXPECT_TRUE(m.rows[10].checked);

    // The factory item next to it still applies the factory values.
    ui->runPresetCommand(m.commands[size_t(m.rows[2].id - 1)]);
    EXPECT_EQ(host.values[ZBP_RIDER_TARGET], defaults[ZBP_RIDER_TARGET]);
    EXPECT_FALSE(ui->currentUser);
    EXPECT_FALSE(ui->isModified());
    m = buildPresetMenu(names, ui->currentName, ZB_LANG_EN, ui->currentUser);
    EXPECT_TRUE(m.rows[2].checked);
    EXPECT_FALSE(m.rows[10].checked);

    // Each arrow visits all nine entries once per cycle; the user's "Basis" brings its own values.
    struct Entry {
        std::string name;
        bool user;
        bool own; // the rider target of the user's "Basis"
        bool operator==(const Entry& o) const { return name == o.name && user == o.user && own == o.own; }
    };
    // Starts one step after "Quorvane Basic" and ends on it, so nine steps come back to the start.
    // Finding the position by name alone would go from the user's "Basis" to "Club laut" and never
    // reach "Z".
    const std::vector<Entry> forward = {{"Basis", false, false},         {"Club laut", false, false},
                                        {"Kleine PA", false, false},     {"Lounge / Dinner", false, false},
                                        {"Nur Schutz", false, false},    {"A", true, false},
                                        {"Basis", true, true},           {"Z", true, false},
                                        {"Quorvane Basic", false, false}};
    for (int delta : {+1, -1}) {
        SCOPED_TRACE(delta);
        ui->applyPreset("Quorvane Basic");
        std::vector<Entry> seen;
        for (size_t i = 0; i < forward.size(); ++i) {
            ui->stepPreset(delta);
            seen.push_back({ui->currentName, ui->currentUser, host.values[ZBP_RIDER_TARGET] == -21.0f});
        }
        std::vector<Entry> expect = forward;
        // Going back meets the other eight in reverse, from "Z" to the factory "Basis", and still
        // ends on "Quorvane Basic". That entry is therefore taken off before reversing and added
        // again at the end.
        if (delta < 0) {
            expect.pop_back();
            std::reverse(expect.begin(), expect.end());
            expect.push_back(forward.back());
        }
        EXPECT_TRUE(seen == expect);
    }

    // Deleting the user's copy while the factory "Basis" is current leaves the current name alone.
    ui->applyPreset("Basis");
    EXPECT_EQ(ui->deletePresetConfirmed("Basis"), ZBUi::PresetFileOutcome::Done);
    EXPECT_EQ(userPresets().count("Basis"), 0u);
    EXPECT_EQ(ui->currentName, "Basis");
    EXPECT_FALSE(ui->currentUser);
}
