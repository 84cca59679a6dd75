// What the preset and language menus list and the rule that turns a typed name into the name a
// preset is saved under. Platform-free: the Windows side turns these lists into real menus.
#pragma once

#include <string>
#include <vector>

// One row of a menu. Items carry the command they run; id is the 1-based place of the command in
// the menu's command list (0 for headings, placeholders and separators).
struct MenuRow {
    enum Kind { Item, Heading, Separator } kind = Item;
    std::string text;
    int id = 0;
    bool checked = false;
};

struct PresetMenu {
    std::vector<MenuRow> rows;
    // The delete submenu and its title; no submenu when rows is empty.
    std::string deleteTitle;
    std::vector<MenuRow> deleteRows;
    // Command id n runs commands[n - 1]: "p:" + name applies, "u:" + name applies the user preset
    // that repeats a factory key, "d:" + name deletes, "save" saves. A name starts at the third byte.
    std::vector<std::string> commands;
};

// The preset menu in language lang for the user presets' names (map order) and the current name;
// currentIsUser tells a user preset from the factory preset whose key it repeats.
PresetMenu buildPresetMenu(const std::vector<std::string>& userNames, const std::string& currentName,
                           int lang, bool currentIsUser = false);

// The language menu: the four languages in index order, ids 1..4, the current one checked.
std::vector<MenuRow> buildLanguageMenu(int currentLang);

// The typed name with blanks, TABs, CRs and LFs cut at both ends and every TAB, CR and LF left
// inside turned into a blank: one line of "presets.txt" holds a name, a TAB and the values.
std::string cleanPresetName(const std::string& typed);
// The name a typed name is saved under in language lang: cleaned, and with the user suffix when it
// is a factory key or any language's shown name of a factory preset. Empty: nothing to save.
std::string presetSaveName(const std::string& typed, int lang);
// What the save dialog suggests for the current name.
std::string suggestedPresetName(const std::string& currentName, int lang);
