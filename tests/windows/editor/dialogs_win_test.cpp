// The preset menu, the save dialog, the delete question, the file warning and the language menu in
// the real window under Wine, over the real settings files. A thread timer of the test finds the
// open menu (class "#32768", MN_GETHMENU) or dialog while the editor's nested loop runs, reads it
// and answers it as a user would; some answers are the host removing the view meanwhile. A watchdog
// thread fails the run, naming the case and the act, when the test's thread stops moving.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor_fakes.h"
#include "zb_settings.h"
#include "zb_text.h"
#include "zb_ui.h"
#include "zb_ui_win.h"

using namespace zbtest;

namespace {

// Output unbuffered: what a killed run printed shows where it stopped.
const int gUnbuffered = setvbuf(stdout, nullptr, _IONBF, 0);

// SetUp and TearDown share this order with saved and had, and TearDown spells the same names again
// by index, so a change here has to be made there too.
const wchar_t* const kFiles[] = {L"presets.txt", L"lastpreset.txt", L"language.txt"};

// File names are appended directly, so dataDir() has to end with a separator.
std::wstring folder() {
    return utf8ToWide(dataDir());
}

// Returns false when the file can't be opened, which keeps a missing file apart from an empty one.
// It shares reading, writing and deleting, so that looking at a file doesn't block the editor's
// own access to it, and it hands over the bytes with no line end conversion.
bool readRaw(const std::wstring& p, std::string& out) {
    out.clear();
    HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0)
        out.append(buf, n);
    CloseHandle(h);
    return true;
}
// The marker lets a test compare for a missing file in the same way as for contents.
std::string raw(const wchar_t* name) {
    std::string s;
    return readRaw(folder() + name, s) ? s : std::string("<missing>");
}

// Made on first use and kept for the rest of the run. The first call also registers the window
// class that Dialogs::open uses for its child windows. There the call is an argument of
// CreateWindowW and so runs before the class is needed.
HWND frameWindow() {
    static HWND frame = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZbDialogsParent";
        RegisterClassW(&wc);
        return CreateWindowW(L"ZbDialogsParent", L"frame", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 40, 30,
                             2000, 900, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }();
    return frame;
}

// A thread stuck outside our code (in Wine's window code, say) never runs the timer below, so it
// cannot fail its own test. The watchdog thread can: the test's thread beats on every timer tick and
// step, and when the beats stop for kStuckMs the watchdog names the case and the step and ends the
// process with a failure, well before ctest's time limit.
constexpr ULONGLONG kStuckMs = 60000;
std::atomic<long> gBeats{0};
// Holds the pointer and not a copy, so a step name has to be a literal or live as long.
std::atomic<const char*> gStep{nullptr}; // null: no case running
// watchCase fills it before it sets a step, and the watchdog prints it with a step set.
char gCase[200] = {};

// Without a name the current step stays and just the count moves, which is what the timer and the
// loops use.
void beat(const char* step = nullptr) {
    if (step) gStep.store(step);
    gBeats.fetch_add(1);
}

DWORD WINAPI watchdog(void*) {
    long seen = -1;
    ULONGLONG since = GetTickCount64();
    for (;;) {
        Sleep(250);
        const long now = gBeats.load();
        const char* step = gStep.load();
        // The time is counted from the last change of gBeats, and with no step set it starts again
        // at each look. Pauses between cases therefore never add up to the limit. With a look
        // every 250 ms, a stuck thread is noticed about 60 s after its last beat.
        if (!step || now != seen) {
            seen = now;
            since = GetTickCount64();
            continue;
        }
        if (GetTickCount64() - since < kStuckMs) continue;
        char line[512];
        const int n =
            snprintf(line, sizeof line,
                     "\nWATCHDOG: %s made no progress for %llu s in act \"%s\": the test's thread is "
                     "stuck; failing the run\n",
                     gCase, kStuckMs / 1000, step);
        DWORD written = 0;
        // Written past stdio, whose lock the stuck thread may be holding.
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, DWORD(n), &written, nullptr);
        // Ends the process at once with code 3, without needing the stuck thread to return or
        // unwind.
        TerminateProcess(GetCurrentProcess(), 3);
    }
}

// Dispatches this thread's messages until done() holds or maxMs have passed, and returns what
// done() says at the end. done() is asked again after each message, so nothing more is dispatched
// once it holds. With a condition that is never true it simply runs the loop for the given time.
template <class F> bool pump(DWORD maxMs, F done) {
    const ULONGLONG start = GetTickCount64();
    while (!done() && GetTickCount64() - start < maxMs) {
        MSG msg;
        while (!done() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (!done()) Sleep(1);
        beat();
    }
    return done();
}

void watchCase() {
    // A static local: the first case starts the thread and later cases reuse it.
    static const HANDLE thread = CreateThread(nullptr, 0, watchdog, nullptr, 0, nullptr);
    (void)thread;
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    snprintf(gCase, sizeof gCase, "%s.%s", t ? t->test_suite_name() : "?", t ? t->name() : "?");
    beat("set-up");
}

// The windows of a class (and caption) that this thread shows. Desktop-wide searches could find another
// test program's menu or dialog and then wait on that process.
struct FindOwn {
    const wchar_t* cls;
    const wchar_t* caption;
    HWND found;
};
BOOL CALLBACK findOwn(HWND w, LPARAM p) {
    auto* f = reinterpret_cast<FindOwn*>(p);
    wchar_t cls[32] = {}, text[300] = {};
    GetClassNameW(w, cls, 32);
    // Hidden windows are passed over, so a dialog counts as open once it can be seen. Returning
    // TRUE goes on to the next window, and FALSE ends the search at the first match.
    if (lstrcmpW(cls, f->cls) || !IsWindowVisible(w)) return TRUE;
    // A null caption accepts any, as openMenu needs.
    if (f->caption) {
        GetWindowTextW(w, text, 300);
        if (lstrcmpW(text, f->caption)) return TRUE;
    }
    f->found = w;
    return FALSE;
}
HWND ownWindow(const wchar_t* cls, const wchar_t* caption) {
    FindOwn f{cls, caption, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), findOwn, LPARAM(&f));
    return f.found;
}
HWND openMenu() {
    return ownWindow(L"#32768", nullptr);
}

// The test's hand inside the nested loops: act runs every 20 ms until it says it is done. An act that
// never gets there fails the test and closes what is open, so that the nested loop returns instead of
// the test waiting for ever.
std::function<bool()> gAct;
// 0 means that no timer runs. A timer without a window gets its id from SetTimer, and KillTimer
// needs that id, so it has to be kept.
UINT_PTR gTimer = 0;
// Counts finished acts, not ticks, and an act that ran out of time doesn't count. Tests compare it
// after the click to be sure that their act saw its menu or dialog.
int gActs = 0;
ULONGLONG gActSince = 0;
// Generous: two busy cores stretch one act of a few editor ticks to over 20 s.
constexpr ULONGLONG kActLimitMs = 60000;
BOOL CALLBACK cancelDialog(HWND w, LPARAM) {
    wchar_t cls[16] = {};
    GetClassNameW(w, cls, 16);
    // Posted, so the dialog's own loop takes the cancel and leaves in the normal way. The search
    // goes on afterwards, which closes several open dialogs.
    if (!lstrcmpW(cls, L"#32770") && IsWindowVisible(w)) PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}
// Called from whichever loop dispatches the timer message: that of a menu, that of a dialog or
// pump. An act that returns false is tried again on the next tick, so acts begin by looking for
// their window and return false while it isn't there.
void CALLBACK onTimer(HWND, UINT, UINT_PTR, DWORD) {
    std::function<bool()> act = gAct; // the act may replace itself
    if (!act) return;
    beat();
    if (act()) {
        ++gActs;
        gAct = nullptr;
        KillTimer(nullptr, gTimer);
        gTimer = 0;
    } else if (GetTickCount64() - gActSince > kActLimitMs) {
        ADD_FAILURE() << "the act did not finish in " << kActLimitMs
                      << " ms (menu open: " << (openMenu() != nullptr) << ")";
        gAct = nullptr;
        KillTimer(nullptr, gTimer);
        gTimer = 0;
        // Menu and dialog are both dismissed, since the act may have been waiting for either.
        EndMenu();
        EnumThreadWindows(GetCurrentThreadId(), cancelDialog, 0);
    }
}
// what names the act for the watchdog.
void whileOpen(const char* what, std::function<bool()> act) {
    beat(what);
    gAct = std::move(act);
    gActSince = GetTickCount64();
    if (!gTimer) gTimer = SetTimer(nullptr, 0, 20, onTimer);
}

struct MenuItem {
    std::string text;
    UINT state;
};
// Goes by position, because separators and headings have to be listed too. Texts become UTF-8, the
// form in which row() gives the expected ones.
std::vector<MenuItem> readMenu(HMENU menu) {
    std::vector<MenuItem> items;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t buf[256] = {};
        GetMenuStringW(menu, UINT(i), buf, 256, MF_BYPOSITION);
        char u8[1024] = {};
        WideCharToMultiByte(CP_UTF8, 0, buf, -1, u8, sizeof u8, nullptr, nullptr);
        items.push_back({u8, GetMenuState(menu, UINT(i), MF_BYPOSITION)});
    }
    return items;
}
// Keys into the open menu: the menu's own loop takes them from the thread's queue.
void keys(HWND menu, std::initializer_list<WPARAM> vks) {
    for (WPARAM vk : vks) {
        PostMessageW(menu, WM_KEYDOWN, vk, 0);
        // The lParam sets bits 30 and 31, which a real WM_KEYUP carries: the key was down and is
        // now released.
        PostMessageW(menu, WM_KEYUP, vk, 0xC0000000);
    }
}
// Picks the item at position pos (separators are passed over by the keys).
void pick(HWND menuWnd, HMENU menu, int pos) {
    int downs = 0;
    for (int i = 0; i <= pos; ++i)
        if (!(GetMenuState(menu, UINT(i), MF_BYPOSITION) & MF_SEPARATOR)) ++downs;
    for (int i = 0; i < downs; ++i)
        keys(menuWnd, {VK_DOWN});
    keys(menuWnd, {VK_RETURN});
}

// Takes the first entry of the open preset menu's last item, the delete submenu; false while the
// menu is not open yet.
bool pickFirstDeletion(HWND m) {
    if (!m) return false;
    HMENU menu = reinterpret_cast<HMENU>(SendMessageW(m, MN_GETHMENU, 0, 0));
    pick(m, menu, GetMenuItemCount(menu) - 1);
    keys(m, {VK_RIGHT, VK_RETURN});
    return true;
}

HWND openDialog(const wchar_t* caption) {
    return ownWindow(L"#32770", caption);
}
// Joins the texts of the direct children, buttons included, with a bar after each. Callers search
// the result without having to know which control holds the message.
std::string windowTexts(HWND dlg) {
    std::string all;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t buf[1024] = {};
        GetWindowTextW(c, buf, 1024);
        char u8[4096] = {};
        WideCharToMultiByte(CP_UTF8, 0, buf, -1, u8, sizeof u8, nullptr, nullptr);
        all += std::string(u8) + "|";
    }
    return all;
}
int childCount(HWND dlg) {
    int n = 0;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        ++n;
    return n;
}

std::string row(int r, int lang) {
    return zbTextIn(r, lang);
}

// Each case gets a real editor in a child window and starts without settings files. Those found in
// the folder are kept in memory and written back afterwards. host is one object for the whole
// case, so its log and counters run on when open() replaces the editor.
class Dialogs : public ::testing::Test {
  protected:
    std::string saved[3];
    bool had[3] = {};
    HWND parent = nullptr;
    ZBUi* ui = nullptr;
    RecordingHost host;

    void SetUp() override {
        watchCase();
        gActs = 0;
        for (int i = 0; i < 3; ++i) {
            // had tells a file that was missing from one that was empty, and TearDown writes back
            // just those that existed.
            had[i] = readRaw(folder() + kFiles[i], saved[i]);
            DeleteFileW((folder() + kFiles[i]).c_str());
        }
        zbLangSet(ZB_LANG_EN);
        // Deleted once more after the language is set, so that nothing this call may leave behind
        // upsets the checks for a missing file.
        DeleteFileW((folder() + L"language.txt").c_str());
        open(1.0f);
    }
    void TearDown() override {
        beat("tear-down");
        // The act and the timer go first, so that no tick can reach an editor or locals that are
        // gone. Then the editor goes, and after it the window that holds it.
        gAct = nullptr;
        if (gTimer) KillTimer(nullptr, gTimer);
        gTimer = 0;
        // ui and parent are null when a test has removed the view itself.
        if (ui) zbui_destroy(ui);
        if (parent) DestroyWindow(parent);
        for (int i = 0; i < 3; ++i) {
            DeleteFileW((folder() + kFiles[i]).c_str());
            if (had[i])
                writeFileAtomic(dataDir() + (i == 0   ? "presets.txt"
                                             : i == 1 ? "lastpreset.txt"
                                                      : "language.txt"),
                                saved[i]);
        }
        zbLangSet(ZB_LANG_EN);
        // Null tells the watchdog that no case is running.
        gStep.store(nullptr);
    }
    void open(float scale) {
        if (ui) zbui_destroy(ui);
        if (parent) DestroyWindow(parent);
        parent = CreateWindowW(L"ZbDialogsParent", L"parent", WS_CHILD | WS_VISIBLE, 10, 20, 1980, 860,
                               frameWindow(), nullptr, GetModuleHandleW(nullptr), nullptr);
        // The view's parent is a child of frameWindow(), as in a host that embeds it, so the
        // top-level window a dialog finds is the frame.
        ui = zbui_create(parent, &host, scale, 0, 0);
        ASSERT_NE(ui, nullptr);
    }
    // A click as the mouse makes it, through the window procedure, at logical coordinates.
    void click(float x, float y) {
        // Logical coordinates times the scale are pixels: at 1.5 a point at 100 is pressed at 150.
        const LPARAM at = MAKELPARAM(int(x * ui->scale), int(y * ui->scale));
        // Kept in a local, because a menu or dialog can run inside the button-down message and the
        // test may remove the editor there. ui may be null when that call returns.
        HWND h = ui->hwnd;
        SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
        // The release is sent just while the window still exists and has an editor attached
        // through GWLP_USERDATA.
        if (IsWindow(h) && GetWindowLongPtrW(h, GWLP_USERDATA)) SendMessageW(h, WM_LBUTTONUP, 0, at);
    }
    void clickPresetBox() { click(ui->presetRect.x + 20, ui->presetRect.y + 10); }
    // Points into the widget list of the current editor, so it has to be fetched again after a
    // rebuild. Null if there is no such button.
    const Widget* langButton() const {
        for (const Widget& w : ui->widgets)
            if (w.langButton) return &w;
        return nullptr;
    }
    const Widget* saveButton() const {
        // Found by its label in the current language, so this also works after a language change.
        for (const Widget& w : ui->widgets)
            if (w.kind == WidgetKind::Button && w.label == row(ZBT_SAVE, zbLang())) return &w;
        return nullptr;
    }
    void clickWidget(const Widget* w) { click(w->rect.x + w->rect.w / 2, w->rect.y + w->rect.h / 2); }
};

} // namespace

TEST_F(Dialogs, PresetMenuReadBackAndChosen) {
    std::vector<MenuItem> items;
    POINT where{};
    whileOpen("preset menu: read, pick Club loud", [&] {
        HWND m = openMenu();
        if (!m) return false;
        HMENU menu = reinterpret_cast<HMENU>(SendMessageW(m, MN_GETHMENU, 0, 0));
        items = readMenu(menu);
        RECT r{};
        GetWindowRect(m, &r);
        where = {r.left, r.top};
        // Items 0 to 3 hold no separator, so this is four times Down and then Return.
        pick(m, menu, 3); // "   Club loud"
        return true;
    });
    clickPresetBox();
    ASSERT_EQ(gActs, 1);
    const std::vector<std::string> expect = {row(ZBT_FACTORY_PRESETS, 1),
                                             "   Quorvane Basic",
                                             "   Basic",
                                             "   Club loud",
                                             "   Small PA",
                                             "   Lounge / Dinner",
                                             "   Protection only",
                                             "",
                                             row(ZBT_USER_PRESETS, 1),
                                             row(ZBT_NO_USER_PRESETS, 1),
                                             "",
                                             row(ZBT_SAVE_CURRENT, 1)};
    ASSERT_EQ(items.size(), expect.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].text, expect[i]) << i;
        if (!(items[i].state & MF_SEPARATOR)) {
            // The two headings and the line saying that there are no user presets can't be chosen.
            EXPECT_EQ(bool(items[i].state & MF_GRAYED), i == 0 || i == 8 || i == 9) << i;
        }
        EXPECT_EQ(bool(items[i].state & MF_CHECKED), i == 1) << i;
        EXPECT_EQ(bool(items[i].state & MF_SEPARATOR), i == 7 || i == 10) << i;
    }
    // The menu opens 4 units below the preset box. GetWindowRect gave screen coordinates, so the
    // expected point is converted to them as well.
    POINT box{LONG(ui->presetRect.x), LONG(ui->presetRect.y + ui->presetRect.h + 4)};
    ClientToScreen(ui->hwnd, &box);
    EXPECT_EQ(where.x, box.x);
    EXPECT_EQ(where.y, box.y);
    // The menu shows a translated name, while the editor and the file keep the untranslated one.
    EXPECT_EQ(ui->currentName, "Club laut");
    EXPECT_EQ(raw(L"lastpreset.txt"), "Club laut\n");
    // Choosing a preset must reach the host as parameter values, not just change the name.
    EXPECT_EQ(host.values[ZBP_LIM_DRIVE], 6.0f);
}

TEST_F(Dialogs, SaveDialogSavesWithSaveAndNothingWithCancel) {
    ui->currentName = "Club laut";
    std::string shown, selected;
    int controls = 0;
    // Cancel first: nothing is written.
    whileOpen("save dialog: read, cancel", [&] {
        HWND d = openDialog(utf8ToWide(row(ZBT_SAVE_PRESET_TITLE, 1)).c_str());
        if (!d) return false;
        controls = childCount(d);
        wchar_t buf[300] = {};
        GetDlgItemTextW(d, 100, buf, 300);
        char u8[600] = {};
        WideCharToMultiByte(CP_UTF8, 0, buf, -1, u8, sizeof u8, nullptr, nullptr);
        shown = u8;
        DWORD from = 0, to = 0;
        // The suggested name has to be fully selected, so that typing replaces it. It is plain
        // ASCII, so its byte length below equals the character positions reported here.
        SendDlgItemMessageW(d, 100, EM_GETSEL, WPARAM(&from), LPARAM(&to));
        selected = std::to_string(from) + ".." + std::to_string(to);
        PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
        return true;
    });
    clickWidget(saveButton());
    ASSERT_EQ(gActs, 1);
    EXPECT_EQ(controls, 4);
    EXPECT_EQ(shown, "Club loud (user)");
    EXPECT_EQ(selected, "0.." + std::to_string(shown.size()));
    EXPECT_EQ(raw(L"presets.txt"), "<missing>");
    EXPECT_EQ(ui->currentName, "Club laut");

    // Save with 300 typed characters: the first 254 are the name.
    const std::wstring typed(300, L'x');
    whileOpen("save dialog: type, save", [&] {
        HWND d = openDialog(utf8ToWide(row(ZBT_SAVE_PRESET_TITLE, 1)).c_str());
        if (!d) return false;
        SetDlgItemTextW(d, 100, (L"\t" + typed + L"\r\n").c_str());
        PostMessageW(d, WM_COMMAND, IDOK, 0);
        return true;
    });
    clickWidget(saveButton());
    ASSERT_EQ(gActs, 2);
    const std::string name(253, 'x'); // the TAB in front was one of the 254
    EXPECT_EQ(ui->currentName, name);
    EXPECT_EQ(raw(L"lastpreset.txt"), name + "\n");
    UserPresetMap m = loadUserPresets();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m.begin()->first, name);
    // The stored values have to equal the editor's exactly, so writing and reading them back may
    // lose nothing.
    EXPECT_EQ(m.begin()->second, std::vector<float>(ui->val, ui->val + 48));
}

TEST_F(Dialogs, DeleteQuestionAnsweredBothWays) {
    saveUserPresets({{"Mine", std::vector<float>(48, 0.0f)}});
    ui->currentName = "Mine";
    std::string question;
    // Cancel goes first: it must leave the preset in place, and the second round needs that preset
    // to delete.
    for (int answer : {IDCANCEL, IDOK}) {
        // The act has two stages. It picks from the menu once, then returns false on each tick
        // until the question is there.
        bool picked = false;
        whileOpen("delete question: menu, answer", [&, answer] {
            if (!picked) {
                picked = pickFirstDeletion(openMenu());
                return false;
            }
            HWND d = openDialog(L"ZBVELMORA");
            if (!d) return false;
            question = windowTexts(d);
            PostMessageW(d, WM_COMMAND, WPARAM(answer), 0);
            return true;
        });
        clickPresetBox();
        // Gives the act up to two seconds more if the click returned before it had finished.
        pump(2000, [] { return gAct == nullptr; });
        EXPECT_NE(question.find("Mine"), std::string::npos) << question;
        if (answer == IDCANCEL) {
            EXPECT_EQ(loadUserPresets().size(), 1u);
            EXPECT_EQ(ui->currentName, "Mine");
        }
    }
    EXPECT_TRUE(loadUserPresets().empty());
    // Deleting the current preset makes the first factory preset current, and that name is saved
    // as the last one.
    EXPECT_EQ(ui->currentName, "Quorvane Basic");
    EXPECT_EQ(raw(L"lastpreset.txt"), "Quorvane Basic\n");
}

TEST_F(Dialogs, LanguageMenuAtBothScales) {
    for (float scale : {1.0f, 1.5f}) {
        open(scale);
        std::vector<MenuItem> items;
        POINT where{};
        whileOpen("language menu: read, dismiss", [&] {
            HWND m = openMenu();
            if (!m) return false;
            HMENU menu = reinterpret_cast<HMENU>(SendMessageW(m, MN_GETHMENU, 0, 0));
            items = readMenu(menu);
            RECT r{};
            GetWindowRect(m, &r);
            where = {r.left, r.top};
            // Closes the menu without a choice, so the file must still be missing below.
            EndMenu();
            return true;
        });
        // A copy, because the rectangle is needed again after the click.
        const Widget b = *langButton();
        clickWidget(&b);
        ASSERT_EQ(items.size(), 4u);
        const char* names[] = {"Deutsch", "English", "Espa\xc3\xb1ol", "\xe4\xb8\xad\xe6\x96\x87"};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(items[size_t(i)].text, names[i]);
            EXPECT_EQ(bool(items[size_t(i)].state & MF_CHECKED), i == ZB_LANG_EN);
        }
        // The gap of 4 is scaled along with the button: at 1.5 the menu opens 6 pixels below it.
        POINT at{LONG(b.rect.x * scale), LONG((b.rect.y + b.rect.h + 4) * scale)};
        ClientToScreen(ui->hwnd, &at);
        EXPECT_EQ(where.x, at.x) << scale;
        EXPECT_EQ(where.y, at.y) << scale;
        EXPECT_EQ(raw(L"language.txt"), "<missing>") << "dismissed: nothing written";
    }
    // The checked language: nothing; another one: written, and the editor rebuilds within a tick.
    for (int pos : {1, 0}) {
        whileOpen("language menu: pick", [&] {
            HWND m = openMenu();
            if (!m) return false;
            pick(m, reinterpret_cast<HMENU>(SendMessageW(m, MN_GETHMENU, 0, 0)), pos);
            return true;
        });
        clickWidget(langButton());
        if (pos == 1) {
            EXPECT_EQ(raw(L"language.txt"), "<missing>");
        }
    }
    EXPECT_EQ(zbLang(), ZB_LANG_DE);
    EXPECT_EQ(raw(L"language.txt"), "de\n");
    // The rebuild comes on a later tick of the editor and not inside the click, so messages have
    // to be dispatched for it.
    EXPECT_TRUE(pump(200, [&] { return ui->builtLang == ZB_LANG_DE; }));
}

TEST_F(Dialogs, LanguageChangeWhileTheDialogIsOpenRebuildsOnceItCloses) {
    const int builtBefore = ui->builtLang;
    bool rebuiltWhileOpen = false;
    int ticks = 0;
    whileOpen("save dialog: language changes while open", [&] {
        HWND d = openDialog(utf8ToWide(row(ZBT_SAVE_PRESET_TITLE, 1)).c_str());
        if (!d) return false;
        // Done on the first tick that finds the dialog, so the ticks that follow all run with the
        // new language set and the dialog still open.
        if (ticks == 0) zbLangSet(ZB_LANG_ES); // as another editor would
        if (ui->builtLang != builtBefore) rebuiltWhileOpen = true;
        if (++ticks < 10) return false; // 200 ms: several editor ticks
        PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
        return true;
    });
    clickWidget(saveButton());
    EXPECT_FALSE(rebuiltWhileOpen);
    // With the dialog gone, the next ticks may rebuild. The change must have been remembered and
    // not dropped.
    EXPECT_TRUE(pump(500, [&] { return ui->builtLang == ZB_LANG_ES; }));
}

TEST_F(Dialogs, ViewRemovedWhileAMenuDialogOrQuestionIsOpen) {
    saveUserPresets({{"Mine", std::vector<float>(48, 0.0f)}});
    const std::string presets = raw(L"presets.txt");
    enum Which { PresetMenu, LanguageMenu, SaveDialog, Question };
    for (Which which : {PresetMenu, LanguageMenu, SaveDialog, Question}) {
        SCOPED_TRACE(int(which));
        open(1.0f);
        ui->currentName = "Mine";
        const std::string lastpreset = raw(L"lastpreset.txt");
        const long freed = zbuiFrameStats().editorsFreed;
        size_t hostCalls = 0;
        long gets = 0, vizGets = 0;
        int saves = 0, marks = 0;
        // Notes the host's counters at the moment of removal. The editor's nested loop is still on
        // the stack then, and whatever it does while it unwinds shows as a difference from these
        // numbers.
        auto removeView = [&] {
            hostCalls = host.log.size();
            gets = host.getParamCalls;
            vizGets = host.getVizCalls;
            saves = host.saves;
            marks = host.dirtyMarks;
            zbui_destroy(ui); // the host removes the view ...
            ui = nullptr;
            DestroyWindow(parent); // ... and its window, and terminates the effect
            parent = nullptr;
        };
        bool picked = false;
        whileOpen("view removed while open", [&] {
            HWND m = openMenu();
            if (which == Question) {
                if (!picked) {
                    picked = pickFirstDeletion(m);
                    return false;
                }
                if (!openDialog(L"ZBVELMORA")) return false;
            } else if (which == SaveDialog) {
                if (!openDialog(utf8ToWide(row(ZBT_SAVE_PRESET_TITLE, 1)).c_str())) return false;
            } else if (!m) {
                return false;
            }
            removeView();
            return true;
        });
        // Taken before the click, since ui is null afterwards.
        HWND h = ui->hwnd;
        if (which == SaveDialog) {
            clickWidget(saveButton());
        } else if (which == LanguageMenu) {
            const Widget b = *langButton();
            clickWidget(&b);
        } else {
            clickPresetBox();
        }
        ASSERT_TRUE(pump(3000, [&] { return ui == nullptr; }));
        // A further 100 ms for timers and messages left over from the removed editor, which could
        // still call the host.
        pump(100, [] { return false; });
        EXPECT_FALSE(IsWindow(h));
        // Exactly one more: the editor must be freed once the nested loop has returned, and not
        // twice.
        EXPECT_EQ(zbuiFrameStats().editorsFreed, freed + 1);
        EXPECT_EQ(host.log.size(), hostCalls);
        EXPECT_EQ(host.getParamCalls, gets);
        EXPECT_EQ(host.getVizCalls, vizGets);
        EXPECT_EQ(host.saves, saves);
        // Equal counters mean that the host heard nothing from the editor after removing it,
        // neither reads nor saves nor marks.
        EXPECT_EQ(host.dirtyMarks, marks);
        EXPECT_EQ(raw(L"presets.txt"), presets);
        EXPECT_EQ(raw(L"lastpreset.txt"), lastpreset);
        EXPECT_EQ(raw(L"language.txt"), "<missing>");
    }
}

TEST_F(Dialogs, PresetFileHeldOpenByAnotherProgram) {
    saveUserPresets({{"Keep", std::vector<float>(48, 1.0f)}, {"Other", std::vector<float>(48, 2.0f)}});
    const std::string presets = raw(L"presets.txt");
    ui->currentName = "Keep";
    saveLastPresetName("Keep");
    struct Case {
        const char* what;
        DWORD access, share;
    } cases[] = {{"without delete sharing", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE},
                 {"without read sharing", GENERIC_WRITE, FILE_SHARE_WRITE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE held = CreateFileW((folder() + L"presets.txt").c_str(), c.access, c.share, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::string warning;
        bool typed = false;
        whileOpen("save dialog, then the file warning", [&] {
            if (HWND d = openDialog(utf8ToWide(row(ZBT_SAVE_PRESET_TITLE, 1)).c_str())) {
                // The dialog may still be there on the next tick, so typing and the OK happen
                // once.
                if (!typed) {
                    SetDlgItemTextW(d, 100, L"New one");
                    PostMessageW(d, WM_COMMAND, IDOK, 0);
                }
                typed = true;
                return false;
            }
            HWND box = openDialog(L"ZBVELMORA");
            if (!box) return false;
            warning = windowTexts(box);
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            return true;
        });
        clickWidget(saveButton());
        // Closed before the file is read back below: the second handle doesn't share reading, so
        // raw() would report the file as missing.
        CloseHandle(held);
        EXPECT_NE(warning.find(row(ZBT_ERROR, 1)), std::string::npos) << warning;
        EXPECT_NE(warning.find("presets.txt"), std::string::npos) << warning;
        EXPECT_NE(warning.find(dataDir()), std::string::npos) << warning;
        // A failed save must not make the new name current, in memory or on disk.
        EXPECT_EQ(ui->currentName, "Keep");
        EXPECT_EQ(raw(L"lastpreset.txt"), "Keep\n");
        EXPECT_EQ(raw(L"presets.txt"), presets);
    }
}

namespace {

// A host that keeps the view's parent window on a thread of its own with its own message loop, as a
// bridge or a sandbox around a plug-in does. Its window notes when it is disabled, answers WM_APP
// with 42, and on WM_APP + 1 asks the window in lParam (ours) for its text length.
struct OtherThreadHost {
    HANDLE thread = nullptr;
    // Manual reset and not set at first. It is set after wnd has been stored, so start() returns
    // with a usable window handle.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HWND wnd = nullptr;
    // Written by the host's thread and read by the test's, hence atomic.
    std::atomic<bool> disabled{false};
    std::atomic<long> ourAnswer{-1}; // -1: not asked yet; -2: our thread did not answer

    static LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
        // The pointer passed to CreateWindowW arrives here and is kept in the window. Messages
        // before this one find none, which is why self is tested.
        if (msg == WM_NCCREATE)
            SetWindowLongPtrW(w, GWLP_USERDATA,
                              LONG_PTR(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        auto* self = reinterpret_cast<OtherThreadHost*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        if (self && msg == WM_ENABLE && !wParam) self->disabled = true;
        if (msg == WM_APP) return 42;
        if (self && msg == WM_APP + 1) {
            DWORD_PTR r = 0;
            // The window asked belongs to our thread, so the answer comes just if our thread is
            // handling messages. The timeout turns a deadlock into -2 instead of a hang.
            const bool ok = SendMessageTimeoutW(reinterpret_cast<HWND>(lParam), WM_GETTEXTLENGTH, 0, 0,
                                                SMTO_NORMAL, 30000, &r);
            self->ourAnswer = ok ? long(r) : -2;
            return 0;
        }
        if (msg == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcW(w, msg, wParam, lParam);
    }
    static DWORD WINAPI run(void* p) {
        auto* self = static_cast<OtherThreadHost*>(p);
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZbOtherThreadHost";
        // The class outlives the first host, so registering it for the second one fails, and
        // CreateWindowW finds the existing class.
        RegisterClassW(&wc);
        self->wnd = CreateWindowW(L"ZbOtherThreadHost", L"host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 40,
                                  30, 2000, 900, nullptr, nullptr, GetModuleHandleW(nullptr), self);
        SetEvent(self->ready);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return 0;
    }
    // Its window's coming and going sends to ours (activation): our thread answers while it waits.
    static void waitAnswering(HANDLE h) {
        // Returns when h is signalled. Any other result means that messages are waiting, and they
        // are dispatched before the next wait. A plain wait here could deadlock: the other thread
        // would be stuck in a send to our window while we wait for it.
        while (MsgWaitForMultipleObjects(1, &h, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            beat();
        }
    }
    void start() {
        thread = CreateThread(nullptr, 0, run, this, 0, nullptr);
        waitAnswering(ready);
    }
    // Can be called twice, as Close and the destructor do: the second call finds no thread. The
    // close is posted because a window can be destroyed by its own thread alone. It leads through
    // WM_DESTROY to the quit message that ends the loop.
    void stop() {
        if (!thread) return;
        if (wnd) PostMessageW(wnd, WM_CLOSE, 0, 0);
        waitAnswering(thread);
        CloseHandle(thread);
        thread = nullptr;
    }
    // The thread uses this object, so it has to be over before the members go.
    ~OtherThreadHost() {
        stop();
        CloseHandle(ready);
    }
};

} // namespace

// The save dialog and the delete question are modal to the editor's top-level window when our thread
// owns it; a host window of another thread is never disabled, and both threads answer messages while
// the dialog is up.
TEST_F(Dialogs, DialogsLeaveAHostWindowOfAnotherThreadAlone) {
    saveUserPresets({{"Mine", std::vector<float>(48, 0.0f)}});
    struct Case {
        const char* what;
        bool otherThread, question;
    } cases[] = {{"save dialog, host on our thread", false, false},
                 {"save dialog, host on another thread", true, false},
                 {"delete question, host on another thread", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OtherThreadHost other;
        struct Close { // our view goes before the other thread's window
            // A reference to the fixture's pointer: setting it to null keeps TearDown from
            // destroying the editor a second time.
            ZBUi*& ui;
            OtherThreadHost& o;
            ~Close() {
                if (ui) zbui_destroy(ui);
                ui = nullptr;
                o.stop();
            }
        } close{ui, other};
        HWND hostWnd;
        if (c.otherThread) {
            other.start();
            zbui_destroy(ui);
            ui = nullptr;
            DestroyWindow(parent);
            parent = nullptr;
            ui = zbui_create(other.wnd, &host, 1.0f, 0, 0);
            ASSERT_NE(ui, nullptr);
            hostWnd = other.wnd;
        } else {
            open(1.0f);
            hostWnd = frameWindow();
        }
        ui->currentName = "Mine";
        const std::wstring caption = c.question ? L"ZBVELMORA" : utf8ToWide(row(ZBT_SAVE_PRESET_TITLE, 1));
        HWND dialog = nullptr, owner = nullptr;
        bool hostEverEnabled = false, hostEverDisabled = false, picked = false, asked = false;
        long hostAnswer = -1;
        whileOpen(c.what, [&] {
            if (c.question && !picked) {
                picked = pickFirstDeletion(openMenu());
                return false;
            }
            HWND d = openDialog(caption.c_str());
            if (!d) return false;
            dialog = d;
            // Read while the dialog is up, since the handle is no longer valid after it closes.
            owner = GetWindow(d, GW_OWNER);
            (IsWindowEnabled(hostWnd) ? hostEverEnabled : hostEverDisabled) = true;
            if (c.otherThread) {
                // The question goes out once. Later ticks just look for the answer.
                if (!asked) {
                    DWORD_PTR r = 0;
                    hostAnswer =
                        SendMessageTimeoutW(hostWnd, WM_APP, 0, 0, SMTO_NORMAL, 30000, &r) ? long(r) : -2;
                    // Posted, so that this act can return. The dialog's loop is then free to
                    // answer the request for the text length that comes back from the other
                    // thread.
                    PostMessageW(hostWnd, WM_APP + 1, 0, LPARAM(d));
                    asked = true;
                }
                if (other.ourAnswer == -1) return false; // the other thread is still asking us
            }
            PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
            return true;
        });
        if (c.question)
            clickPresetBox();
        else
            clickWidget(saveButton());
        ASSERT_TRUE(pump(2000, [] { return gAct == nullptr; }));
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(IsWindow(dialog)) << "closed";
        // Whether or not the dialog disabled the host window, it has to be enabled again
        // afterwards.
        EXPECT_TRUE(IsWindowEnabled(hostWnd));
        if (c.otherThread) {
            // No owner: an owner on another thread would tie the input of both threads together.
            EXPECT_EQ(owner, nullptr);
            EXPECT_FALSE(other.disabled) << "the other thread's window got WM_ENABLE(FALSE)";
            EXPECT_FALSE(hostEverDisabled);
            EXPECT_EQ(hostAnswer, 42) << "the other thread answers";
            // The dialog was asked for its text length, which is that of its caption.
            EXPECT_EQ(other.ourAnswer, long(caption.size())) << "our thread answers";
        } else {
            // The owner is the top-level frame and not the child window in which the editor sits.
            EXPECT_EQ(owner, frameWindow());
            EXPECT_FALSE(hostEverEnabled) << "modal to the editor's window";
        }
        EXPECT_EQ(loadUserPresets().size(), 1u);
    }
}
