// The live-window tests' helper, run under Wine beside the application: lists the endpoints with
// their ids, reads the main window's button and status texts, closes the window, and makes and
// measures the test signals (raw 32-bit float stereo at 48 kHz, as paplay and parecord take them).
//
//   probe devices                      "in|out <TAB> name <TAB> id" per endpoint (no loopbacks)
//   probe datadir                      the per-user data folder
//   probe wait ROW SECONDS [STATUSROW] waits for the window and a button reading text-table row ROW
//                                      (in the language ZBVM_LANG gives the application too) and,
//                                      when given, a status holding row STATUSROW; prints
//                                      "button <TAB> status <TAB> geometry" (status lines joined
//                                      by " | ")
//   probe close                        posts WM_CLOSE to the window
//   probe endsession                   what Windows sends when the user logs off: WM_QUERYENDSESSION,
//                                      then WM_ENDSESSION (ending); returns once both are handled
//   probe signal LUFS SECONDS FILE     writes the music-like signal at that loudness
//   probe measure FILE SECONDS         loudness of the SECONDS ending 0.5 s before the signal ends,
//                                      and the peak of the whole file: "lufs X peak Y"
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kweight.h"
#include "live_devices.h"
#include "music_signal.h"
#include "zb_settings.h"

namespace {

constexpr double kRate = 48000.0;

std::string utf8(const std::wstring& s) {
    return toUtf8(s);
}

HWND findMain() {
    return FindWindowW(L"QuorvaneZBVELMORALive", nullptr);
}

std::wstring textOf(HWND h) {
    wchar_t buf[1024] = {};
    // Across processes WM_GETTEXT is marshalled by the system.
    SendMessageTimeoutW(h, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000, nullptr);
    return buf;
}

// The client area and the START/STOP button's rectangle in it: "client WxH button X,Y WxH".
std::string geometry(HWND main) {
    RECT c{}, b{};
    GetClientRect(main, &c);
    GetWindowRect(GetDlgItem(main, 106), &b);
    MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&b), 2);
    char buf[128];
    std::snprintf(buf, sizeof buf, "client %ldx%ld button %ld,%ld %ldx%ld", c.right, c.bottom, b.left, b.top,
                  b.right - b.left, b.bottom - b.top);
    return buf;
}

std::string statusLine(HWND main) {
    std::string s = utf8(textOf(GetDlgItem(main, 109)));
    std::string out;
    for (char c : s) {
        if (c == '\r') continue;
        if (c == '\n')
            out += " | ";
        else
            out += c;
    }
    return out;
}

// Integrated loudness of interleaved stereo with the usual gating: 400 ms blocks every 100 ms,
// an absolute gate at -70 LUFS and a relative one 10 LU below, so gaps of silence (dropouts on a
// loaded machine) do not pull the figure down.
double loudness(const float* x, size_t frames) {
    std::vector<double> power(frames, 0.0);
    for (int ch = 0; ch < 2; ++ch) {
        Biquad shelf, hp;
        kweightDesign(shelf, hp, kRate);
        for (size_t i = 0; i < frames; ++i) {
            const double y = biquadTick(hp, biquadTick(shelf, x[2 * i + ch]));
            power[i] += y * y;
        }
    }
    const size_t block = size_t(0.4 * kRate), hop = size_t(0.1 * kRate);
    std::vector<double> blocks;
    for (size_t at = 0; at + block <= frames; at += hop) {
        double sum = 0;
        for (size_t i = at; i < at + block; ++i)
            sum += power[i];
        blocks.push_back(sum / double(block));
    }
    auto lufs = [](double p) { return -0.691 + 10.0 * std::log10(p + 1e-30); };
    auto gatedMean = [&](double gate) {
        double sum = 0;
        size_t n = 0;
        for (double b : blocks)
            if (lufs(b) > gate) sum += b, ++n;
        return n ? sum / double(n) : 0.0;
    };
    const double relative = lufs(gatedMean(-70.0)) - 10.0;
    return lufs(gatedMean(std::max(relative, -70.0)));
}

double peakDb(const float* x, size_t n) {
    float p = 0;
    for (size_t i = 0; i < n; ++i)
        p = std::max(p, std::fabs(x[i]));
    return 20.0 * std::log10(double(p) + 1e-30);
}

std::vector<float> shaped(const std::vector<float>& l, const std::vector<float>& r, double gain, bool soft) {
    std::vector<float> out(l.size() * 2);
    for (size_t i = 0; i < l.size(); ++i) {
        const double a = gain * l[i], b = gain * r[i];
        out[2 * i] = float(soft ? 0.98 * std::tanh(a) : a);
        out[2 * i + 1] = float(soft ? 0.98 * std::tanh(b) : b);
    }
    return out;
}

int makeSignal(double lufs, double seconds, const char* path) {
    std::vector<float> l, r;
    musicSignal(kRate, int(seconds * kRate), l, r);
    std::vector<float> pre = shaped(l, r, 1.0, false);
    const double base = loudness(pre.data(), l.size());
    double gain = std::pow(10.0, (lufs - base) / 20.0);
    std::vector<float> out = shaped(l, r, gain, false);
    // Louder than the material allows without clipping: soft-saturate and search the drive.
    if (peakDb(out.data(), out.size()) > -0.5) {
        double lo = 0.1, hi = 200.0;
        for (int k = 0; k < 40; ++k) {
            const double mid = std::sqrt(lo * hi);
            out = shaped(l, r, mid, true);
            (loudness(out.data(), l.size()) < lufs ? lo : hi) = mid;
        }
        out = shaped(l, r, std::sqrt(lo * hi), true);
    }
    FILE* f = std::fopen(path, "wb");
    if (!f) return 1;
    std::fwrite(out.data(), sizeof(float), out.size(), f);
    std::fclose(f);
    std::printf("lufs %.2f peak %.2f\n", loudness(out.data(), l.size()), peakDb(out.data(), out.size()));
    return 0;
}

int measure(const char* path, double seconds) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return 1;
    std::vector<float> x;
    float buf[4096];
    size_t n;
    while ((n = std::fread(buf, sizeof(float), 4096, f)) > 0)
        x.insert(x.end(), buf, buf + n);
    std::fclose(f);
    const size_t frames = x.size() / 2;
    size_t last = 0;
    for (size_t i = 0; i < frames; ++i)
        if (std::fabs(x[2 * i]) > 1e-3f || std::fabs(x[2 * i + 1]) > 1e-3f) last = i;
    const size_t len = size_t(seconds * kRate), tail = size_t(0.5 * kRate);
    if (last < len + tail) {
        std::printf("too short: %.2f s of signal\n", last / kRate);
        return 1;
    }
    const size_t from = last - tail - len;
    // The course of the level, second by second up to the end of the signal, for the log.
    std::printf("per second:");
    for (size_t at = 0; at + size_t(kRate) <= last; at += size_t(kRate))
        std::printf(" %.1f", loudness(&x[2 * at], size_t(kRate)));
    // The level of what sounded: 10 ms pieces of silence inside the stretch (the dropouts of a
    // starved machine) are left out, so the figure is the chain's gain, not the machine's load.
    const size_t piece = size_t(0.01 * kRate);
    std::vector<float> sounding;
    size_t pieces = 0;
    for (size_t at = from; at + piece <= from + len; at += piece, ++pieces) {
        float p = 0;
        for (size_t i = 2 * at; i < 2 * (at + piece); ++i)
            p = std::max(p, std::fabs(x[i]));
        if (p >= 1e-4f) sounding.insert(sounding.end(), x.data() + 2 * at, x.data() + 2 * (at + piece));
    }
    const size_t silent = pieces - sounding.size() / (2 * piece);
    std::printf("\nlufs %.2f peak %.2f gaps %.1f%%\n", loudness(sounding.data(), sounding.size() / 2),
                peakDb(x.data(), x.size()), 100.0 * double(silent) / double(pieces ? pieces : 1));
    return 0;
}

int waitFor(const std::wstring& want, double seconds, const std::wstring& statusWant) {
    const ULONGLONG end = GetTickCount64() + ULONGLONG(seconds * 1000);
    std::string lastSeen = "no window";
    do {
        if (HWND main = findMain()) {
            const std::wstring button = textOf(GetDlgItem(main, 106));
            lastSeen = utf8(button) + "\t" + statusLine(main);
            if (button == want && textOf(GetDlgItem(main, 109)).find(statusWant) != std::wstring::npos) {
                // One more status refresh (500 ms), so the line shows the running figures.
                Sleep(1200);
                std::printf("%s\t%s\t%s\n", utf8(textOf(GetDlgItem(main, 106))).c_str(),
                            statusLine(main).c_str(), geometry(main).c_str());
                return 0;
            }
        }
        Sleep(100);
    } while (GetTickCount64() < end);
    std::printf("%s\n", lastSeen.c_str());
    return 1;
}

// Keys around the embedded editor, from outside as a user's keyboard would: a click in the editor
// gives it the focus; Tab from there walks the device bar's enabled tab stops in order and wraps;
// Space on the autostart box toggles it, twice, so that nothing changes. Prints the path.
int keys() {
    HWND main = findMain();
    HWND editor = main ? FindWindowExW(main, nullptr, L"QuorvaneZBVELMORAView", nullptr) : nullptr;
    if (!editor) {
        std::printf("no editor window\n");
        return 1;
    }
    const DWORD thread = GetWindowThreadProcessId(main, nullptr);
    auto focus = [&]() -> HWND {
        GUITHREADINFO gi{};
        gi.cbSize = sizeof gi;
        return GetGUIThreadInfo(thread, &gi) ? gi.hwndFocus : nullptr;
    };
    auto waitUntil = [](auto done) {
        const ULONGLONG end = GetTickCount64() + 10000;
        while (!done() && GetTickCount64() < end)
            Sleep(10);
        return done();
    };
    auto press = [](HWND h, WPARAM vk, LPARAM scan) {
        PostMessageW(h, WM_KEYDOWN, vk, (scan << 16) | 1);
        PostMessageW(h, WM_KEYUP, vk, LPARAM(0xC0000001u) | (scan << 16));
    };
    // The top left corner of the editor holds no control.
    PostMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    PostMessageW(editor, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    if (!waitUntil([&] { return focus() == editor; })) {
        std::printf("a click did not give the editor the focus\n");
        return 1;
    }
    std::printf("editor");
    std::vector<HWND> stops;
    for (int id = 101; id <= 107; ++id) {
        HWND c = GetDlgItem(main, id);
        if (c && IsWindowVisible(c) && IsWindowEnabled(c)) stops.push_back(c);
    }
    stops.push_back(stops.front());
    HWND autostart = GetDlgItem(main, 107);
    for (HWND want : stops) {
        press(focus(), VK_TAB, 0x0F);
        if (!waitUntil([&] { return focus() == want; })) {
            std::printf(" -> not control %d\n", GetDlgCtrlID(want));
            return 1;
        }
        std::printf(" -> %d", GetDlgCtrlID(want));
        if (want != autostart) continue;
        const LRESULT was = SendMessageW(autostart, BM_GETCHECK, 0, 0);
        for (LRESULT next : {LRESULT(was == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED), was}) {
            press(autostart, VK_SPACE, 0x39);
            if (!waitUntil([&] { return SendMessageW(autostart, BM_GETCHECK, 0, 0) == next; })) {
                std::printf(" (Space did not toggle the box)\n");
                return 1;
            }
            std::printf(" (space: %s)", next == BST_CHECKED ? "on" : "off");
        }
    }
    std::printf("\n");
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring cmd = argc > 1 ? argv[1] : L"";
    if (cmd == L"devices") {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        for (int flow : {1, 0})
            for (const DevEntry& e : listDevices(flow))
                std::printf("%s\t%s\t%s\n", flow == 1 ? "in" : "out", utf8(e.name).c_str(),
                            utf8(e.id).c_str());
        return 0;
    }
    if (cmd == L"datadir") {
        std::printf("%s\n", dataDir().c_str());
        return 0;
    }
    if (cmd == L"wait" && argc > 3)
        return waitFor(msgText(_wtoi(argv[2])), _wtof(argv[3]), argc > 4 ? msgText(_wtoi(argv[4])) : L"");
    if (cmd == L"close") {
        HWND main = findMain();
        return main && PostMessageW(main, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    if (cmd == L"endsession") {
        HWND main = findMain();
        if (!main) return 1;
        DWORD_PTR agreed = 0;
        if (!SendMessageTimeoutW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &agreed))
            return 1;
        if (!SendMessageTimeoutW(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, nullptr))
            return 1;
        return agreed ? 0 : 3;
    }
    if (cmd == L"keys") return keys();
    if (cmd == L"signal" && argc > 4)
        return makeSignal(_wtof(argv[2]), _wtof(argv[3]), utf8(argv[4]).c_str());
    if (cmd == L"measure" && argc > 3) return measure(utf8(argv[2]).c_str(), _wtof(argv[3]));
    std::fprintf(stderr, "probe: unknown command\n");
    return 2;
}
