/*
 * Turns preset names into menu rows with a list of command strings beside them, and turns typed
 * text into a name to save under. A row and its command are added together, and the row's id is
 * the length of the command list at that moment, which ties the two lists to each other. The
 * delete submenu draws its ids from the same command list as the main menu. Saving cleans the
 * typed text first and only then looks for a clash with a factory name.
 */
#include "zb_preset_menu.h"

#include "zb_presets.h"
#include "zb_text.h"

namespace {

std::string rowIn(int r, int lang) {
    // The cast makes a negative index huge, so -1 falls back to English just like an index past
    // the last language.
    const unsigned l = static_cast<unsigned>(lang) < ZB_LANG_COUNT ? unsigned(lang) : unsigned(ZB_LANG_EN);
    return kZBText[r * ZB_LANG_COUNT + l];
}

void addItem(PresetMenu& m, std::vector<MenuRow>& rows, const std::string& text, const std::string& command,
             bool checked) {
    m.commands.push_back(command);
    MenuRow r;
    r.text = text;
    // The command is already in the list here, so the first item gets id 1 and commands[id - 1] is
    // its command.
    r.id = int(m.commands.size());
    r.checked = checked;
    rows.push_back(r);
}

MenuRow heading(const std::string& text) {
    MenuRow r;
    r.kind = MenuRow::Heading;
    r.text = text;
    return r;
}

MenuRow separator() {
    MenuRow r;
    r.kind = MenuRow::Separator;
    return r;
}

bool isLineSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

PresetMenu buildPresetMenu(const std::vector<std::string>& userNames, const std::string& currentName,
                           int lang, bool currentIsUser) {
    PresetMenu m;
    m.rows.push_back(heading(rowIn(ZBT_FACTORY_PRESETS, lang)));
    for (const char* key : kZBFactoryPresetKeys)
        addItem(m, m.rows, "   " + presetDisplayIn(key, lang), std::string("p:") + key,
                key == currentName && !currentIsUser);
    m.rows.push_back(separator());
    m.rows.push_back(heading(rowIn(ZBT_USER_PRESETS, lang)));
    if (userNames.empty()) m.rows.push_back(heading(rowIn(ZBT_NO_USER_PRESETS, lang)));
    // A user preset named like a factory key (a copied or edited file) has values of its own: its
    // command says so.
    for (const std::string& name : userNames) {
        const bool shadows = zbIsFactoryKey(name);
        // A name that repeats a factory key needs currentIsUser to be checked, otherwise the
        // factory row of that name would be checked too. Other user names match on the name alone.
        addItem(m, m.rows, "   " + name, (shadows ? "u:" : "p:") + name,
                name == currentName && (currentIsUser || !shadows));
    }
    m.rows.push_back(separator());
    addItem(m, m.rows, rowIn(ZBT_SAVE_CURRENT, lang), "save", false);
    if (!userNames.empty()) {
        m.deleteTitle = rowIn(ZBT_DELETE_USER_PRESET, lang);
        // These ids continue after "save": with six factory and two user presets, "save" is 9 and
        // the delete rows are 10 and 11.
        for (const std::string& name : userNames)
            addItem(m, m.deleteRows, name, "d:" + name, false);
    }
    return m;
}

std::vector<MenuRow> buildLanguageMenu(int currentLang) {
    std::vector<MenuRow> rows;
    for (int l = 0; l < ZB_LANG_COUNT; ++l) {
        MenuRow r;
        r.text = kZBLangMenuName[l];
        r.id = l + 1;
        r.checked = l == currentLang;
        rows.push_back(r);
    }
    return rows;
}

std::string cleanPresetName(const std::string& typed) {
    size_t b = 0, e = typed.size();
    while (b < e && isLineSpace(typed[b]))
        ++b;
    while (e > b && isLineSpace(typed[e - 1]))
        --e;
    // For text made of blanks only, b has reached e and the result is empty, which presetSaveName
    // passes on as nothing to save.
    std::string name = typed.substr(b, e - b);
    for (char& c : name)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return name;
}

std::string presetSaveName(const std::string& typed, int lang) {
    std::string name = cleanPresetName(typed);
    if (name.empty()) return name;
    bool taken = false;
    for (const char* key : kZBFactoryPresetKeys)
        taken = taken || name == key;
    // The loop needs the text rows of the translated factory names to stay next to each other,
    // from ZBT_PRESET_BASIS to ZBT_PRESET_PROTECT_ONLY.
    for (int r = ZBT_PRESET_BASIS; r <= ZBT_PRESET_PROTECT_ONLY; ++r)
        for (int l = 0; l < ZB_LANG_COUNT; ++l)
            taken = taken || name == rowIn(r, l);
    if (taken) name += rowIn(ZBT_USER_SUFFIX, lang);
    return name;
}

std::string suggestedPresetName(const std::string& currentName, int lang) {
    // A current name equal to a factory key gets the suffix even when it belongs to a user preset,
    // because only the name is looked at.
    for (const char* key : kZBFactoryPresetKeys)
        if (currentName == key) return presetDisplayIn(currentName, lang) + rowIn(ZBT_USER_SUFFIX, lang);
    return currentName;
}
