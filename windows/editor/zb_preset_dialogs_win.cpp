// The preset menu, the save dialog, the delete question, the file warning and the language menu on
// Windows, and the editor's part in closing while one of them is open. Each runs a nested message
// loop: the host may destroy the editor meanwhile, so after every one of them the code looks at
// `closing` and, when set, stops without touching the host or the files.
#include "zb_ui_win.h"

#include <commctrl.h>

#include "zb_preset_menu.h"
#include "zb_settings.h"
#include "zb_text.h"
#include "zb_ui.h"

namespace {

constexpr int kNameEditId = 100;
constexpr int kInfoId = 101;
constexpr int kNameChars = 255; // with the terminating NUL: 254 characters kept

// Where host calls go once the editor is closing.
struct InertHost : ZBEditorHost {
    float getParam(int) override { return 0.0f; }
    void beginEdit(int) override {}
    void setParam(int, float) override {}
    void endEdit(int) override {}
    bool getBypass() override { return false; }
    void setBypass(bool) override {}
    bool getViz(ZbcViz*) override { return false; }
    void markDirty() override {}
    void saveState() override {}
};

struct ModalScope {
    ZBUi* ui;
    explicit ModalScope(ZBUi* u) : ui(u) { ++ui->modalDepth; }
    ~ModalScope() { --ui->modalDepth; }
};

std::string narrowUtf8(const wchar_t* w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
    s.resize(size_t(n) - 1);
    return s;
}

std::string row(int r) {
    return zbTextIn(r, zbLang());
}

// The owner of our dialogs, which a modal dialog disables: the editor's top-level window when this
// thread owns it, else none. A host that keeps the view's parent on another thread or process (a
// bridge, a sandbox) must not be disabled by us: that shares its input state with ours and can freeze
// it while it waits on our thread. A child window cannot stand in, Windows would use its root anyway.
HWND dialogOwner(ZbHwnd h) {
    const HWND root = h ? GetAncestor(h, GA_ROOT) : nullptr;
    return root && GetWindowThreadProcessId(root, nullptr) == GetCurrentThreadId() ? root : nullptr;
}

void appendRows(HMENU menu, const std::vector<MenuRow>& rows) {
    for (const MenuRow& r : rows) {
        if (r.kind == MenuRow::Separator)
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        else if (r.kind == MenuRow::Heading)
            AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, utf8ToWide(r.text).c_str());
        else
            AppendMenuW(menu, r.checked ? MF_STRING | MF_CHECKED : MF_STRING, UINT_PTR(r.id),
                        utf8ToWide(r.text).c_str());
    }
}

// The screen point of a client position given in logical pixels.
POINT menuPoint(ZBUi* ui, float x, float y) {
    POINT pt{LONG(x * ui->scale), LONG(y * ui->scale)};
    ClientToScreen(ui->hwnd, &pt);
    return pt;
}

// The message box of a question or warning, found as it opens so that closing can end it.
ZBUi* gHookUi = nullptr;
LRESULT CALLBACK messageBoxHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && gHookUi && !gHookUi->modalWnd)
        gHookUi->modalWnd = reinterpret_cast<HWND>(wParam);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

int messageBox(ZBUi* ui, const std::string& text, UINT type) {
    const HWND owner = dialogOwner(ui->hwnd);
    ModalScope scope(ui);
    ZBUi* const outer = gHookUi;
    gHookUi = ui;
    HHOOK hook = SetWindowsHookExW(WH_CBT, messageBoxHook, nullptr, GetCurrentThreadId());
    const int answer = MessageBoxW(owner, utf8ToWide(text).c_str(), L"ZBVELMORA", type);
    if (hook) UnhookWindowsHookEx(hook);
    gHookUi = outer;
    ui->modalWnd = nullptr;
    return answer;
}

struct SaveDialogData {
    ZBUi* ui;
    std::vector<wchar_t> name; // NUL-terminated; the dialog reads and overwrites it
};

INT_PTR CALLBACK savePresetDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        auto* data = reinterpret_cast<SaveDialogData*>(lParam);
        SetWindowLongPtrW(dlg, DWLP_USER, LONG_PTR(lParam));
        data->ui->modalWnd = dlg;
        SetDlgItemTextW(dlg, kNameEditId, data->name.data());
        SendDlgItemMessageW(dlg, kNameEditId, EM_SETSEL, 0, -1);
        SetFocus(GetDlgItem(dlg, kNameEditId));
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        }
        if (LOWORD(wParam) == IDOK) {
            auto* data = reinterpret_cast<SaveDialogData*>(GetWindowLongPtrW(dlg, DWLP_USER));
            wchar_t typed[kNameChars] = {};
            GetDlgItemTextW(dlg, kNameEditId, typed, kNameChars);
            if (data) data->name.assign(typed, typed + kNameChars);
            EndDialog(dlg, IDOK);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

void pushText(std::vector<WORD>& t, const std::wstring& s) {
    for (wchar_t c : s)
        t.push_back(WORD(c));
    t.push_back(0);
}

void pushLong(std::vector<WORD>& t, DWORD v) {
    t.push_back(LOWORD(v));
    t.push_back(HIWORD(v));
}

} // namespace

void addDialogItem(std::vector<WORD>& t, DWORD style, short x, short y, short cx, short cy, WORD id,
                   WORD atom, const std::wstring& text) {
    if ((t.size() * sizeof(WORD)) % 4) t.push_back(0);
    pushLong(t, style | WS_CHILD | WS_VISIBLE);
    pushLong(t, 0);
    for (short v : {x, y, cx, cy})
        t.push_back(WORD(v));
    t.push_back(id);
    t.push_back(0xFFFF);
    t.push_back(atom);
    pushText(t, text);
    t.push_back(0);
}

std::vector<WORD> savePresetTemplate() {
    std::vector<WORD> t;
    pushLong(t, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_MODALFRAME | DS_SETFONT);
    pushLong(t, 0);
    for (WORD v : {4, 0, 0, 230, 78})
        t.push_back(v);
    t.push_back(0); // menu
    t.push_back(0); // class
    pushText(t, utf8ToWide(row(ZBT_SAVE_PRESET_TITLE)));
    t.push_back(9);
    pushText(t, L"Segoe UI");
    addDialogItem(t, 0, 8, 6, 214, 22, kInfoId, 0x0082, utf8ToWide(row(ZBT_SAVE_PRESET_INFO)));
    addDialogItem(t, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 8, 32, 214, 13, kNameEditId, 0x0081, L"");
    addDialogItem(t, WS_TABSTOP | BS_DEFPUSHBUTTON, 112, 56, 54, 15, IDOK, 0x0080,
                  utf8ToWide(row(ZBT_DIALOG_SAVE)));
    addDialogItem(t, WS_TABSTOP, 170, 56, 52, 15, IDCANCEL, 0x0080, utf8ToWide(row(ZBT_CANCEL)));
    return t;
}

void ZBUi::showPresetMenu() {
    if (!hwnd || closing) return;
    std::vector<std::string> names;
    for (const auto& kv : loadUserPresets())
        names.push_back(kv.first);
    const PresetMenu m = buildPresetMenu(names, currentName, zbLang(), currentUser);
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    appendRows(menu, m.rows);
    if (!m.deleteRows.empty()) {
        HMENU sub = CreatePopupMenu();
        if (sub) {
            appendRows(sub, m.deleteRows);
            AppendMenuW(menu, MF_POPUP, UINT_PTR(sub), utf8ToWide(m.deleteTitle).c_str());
        }
    }
    const POINT pt = menuPoint(this, presetRect.x, presetRect.y + presetRect.h + 4);
    int choice;
    {
        ModalScope scope(this);
        choice = int(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY, pt.x, pt.y, hwnd, nullptr));
    }
    DestroyMenu(menu);
    if (closing) return;
    if (choice >= 1 && choice <= int(m.commands.size())) runPresetCommand(m.commands[size_t(choice - 1)]);
}

void ZBUi::savePresetDialog() {
    if (!hwnd || closing) return;
    SaveDialogData data{this, {}};
    std::wstring suggested = utf8ToWide(suggestedPresetName(currentName, zbLang()));
    data.name.assign(suggested.begin(), suggested.end());
    data.name.resize(std::max<size_t>(data.name.size() + 1, kNameChars), L'\0');
    const std::vector<WORD> tmpl = savePresetTemplate();
    INT_PTR result;
    {
        ModalScope scope(this);
        result = DialogBoxIndirectParamW(moduleHandle(), reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()),
                                         dialogOwner(hwnd), savePresetDlgProc, LPARAM(&data));
        modalWnd = nullptr;
    }
    if (closing || result != IDOK) return;
    if (savePresetAs(narrowUtf8(data.name.data())) == PresetFileOutcome::Failed) warnPresetFile();
}

void ZBUi::deletePreset(const std::string& name) {
    if (!hwnd || closing) return;
    std::string q = row(ZBT_DELETE_PRESET_QUESTION);
    for (size_t pos = 0; (pos = q.find("%s", pos)) != std::string::npos; pos += name.size())
        q.replace(pos, 2, name);
    const int answer = messageBox(this, q + "\n\n" + row(ZBT_CANNOT_UNDO), MB_ICONQUESTION | MB_OKCANCEL);
    if (closing || answer != IDOK) return;
    if (deletePresetConfirmed(name) == PresetFileOutcome::Failed) warnPresetFile();
}

void ZBUi::warnPresetFile() {
    if (!hwnd || closing) return;
    messageBox(this, row(ZBT_ERROR) + "\n" + dataFilePath("presets.txt"), MB_ICONWARNING | MB_OK);
}

void ZBUi::showLanguageMenu(const Widget& widget) {
    if (!hwnd || closing) return;
    const RectF at = widget.rect;
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    const int current = zbLang();
    appendRows(menu, buildLanguageMenu(current));
    const POINT pt = menuPoint(this, at.x, at.y + at.h + 4);
    int choice;
    {
        ModalScope scope(this);
        choice = int(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY, pt.x, pt.y, hwnd, nullptr));
    }
    DestroyMenu(menu);
    if (closing) return;
    // The tick of every editor sees the new language and rebuilds.
    if (choice >= 1 && choice <= ZB_LANG_COUNT && choice - 1 != current) zbLangSet(choice - 1);
}

void ZBUi::beginClose() {
    static InertHost inert;
    closing = true;
    host = &inert;
    if (modalWnd) EndDialog(modalWnd, IDCANCEL);
    EndMenu();
    destroyWindow();
}
