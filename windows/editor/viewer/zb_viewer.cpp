// A small host that shows the plug-in's editor in a window of its own: it loads the real bundle the
// way a VST3 host does, pushes a generated stereo signal through process every 10 ms (so meters and
// display have data) and attaches the editor view to its window.
//
//   ZBVELMORA-viewer.exe [--scale S] [--seconds N] [--shot FILE.png] [path\to\ZBVELMORA.vst3]
//
// --seconds ends it after N seconds. --shot writes a picture of the editor after a second of signal
// and quits: under Wine, screen grabbers do not see Direct2D child windows, so the picture is drawn
// in this process by the same editor code over the loaded plug-in. The language follows ZBVM_LANG.
// First: the SDK's controller interface must be seen with its renamed state methods.
#include "zb_vst3.h" // only for the class layout: the editor-host side is not an interface

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/source/fobject.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "zb_ui.h"
#include "zb_ui_win.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 480; // 10 ms
constexpr UINT_PTR kAudioTimer = 7;
constexpr UINT_PTR kQuitTimer = 8;

HWND gWindow = nullptr;
IPlugView* gView = nullptr;

// The host's frame: the window follows the size the view asks for.
class Frame : public IPlugFrame {
  public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) ||
            FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* r) override {
        resizeClient(r->getWidth(), r->getHeight());
        view->onSize(r);
        return kResultTrue;
    }
    static void resizeClient(int w, int h) {
        RECT rc{0, 0, w, h};
        AdjustWindowRect(&rc, WS_OVERLAPPEDWINDOW, FALSE);
        SetWindowPos(gWindow, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                     SWP_NOMOVE | SWP_NOZORDER);
    }
};

// A club-like test signal: a kick on every beat at 124 BPM, a bass line, hats and a pad.
struct Signal {
    double t = 0.0;
    uint32_t seed = 1;
    void render(float* l, float* r, int n) {
        const double beat = 60.0 / 124.0;
        for (int i = 0; i < n; ++i, t += 1.0 / kRate) {
            const double inBeat = std::fmod(t, beat);
            const double kickF = 50.0 + 90.0 * std::exp(-inBeat * 30.0);
            const double kick = 0.8 * std::exp(-inBeat * 7.0) * std::sin(2.0 * M_PI * kickF * inBeat);
            const int step = int(t / (beat / 2.0)) % 8;
            const double bassF = (step % 4 == 3) ? 55.0 * 1.5 : 55.0;
            const double bass = 0.25 * std::sin(2.0 * M_PI * bassF * t) * (inBeat > beat * 0.25 ? 1.0 : 0.3);
            seed = seed * 1664525u + 1013904223u;
            const double white = double(seed >> 8) / 16777216.0 - 0.5;
            const double offBeat = std::fmod(t + beat / 2.0, beat);
            const double hat = 0.15 * white * std::exp(-offBeat * 40.0);
            const double pad = 0.05 * (std::sin(2.0 * M_PI * 440.0 * t) + std::sin(2.0 * M_PI * 659.3 * t) +
                                       std::sin(2.0 * M_PI * 1318.5 * t + 0.3));
            l[i] = float(kick + bass + hat + pad);
            r[i] = float(kick + bass - hat * 0.7 + pad * 0.9);
        }
    }
};

struct Audio {
    IAudioProcessor* proc = nullptr;
    Signal signal;
    std::vector<float> in[2], out[2];
    void process() {
        if (!proc) return;
        for (int c = 0; c < 2; ++c) {
            in[c].resize(kBlock);
            out[c].resize(kBlock);
        }
        signal.render(in[0].data(), in[1].data(), kBlock);
        float* ip[2] = {in[0].data(), in[1].data()};
        float* op[2] = {out[0].data(), out[1].data()};
        AudioBusBuffers ib{}, ob{};
        ib.numChannels = ob.numChannels = 2;
        ib.channelBuffers32 = ip;
        ob.channelBuffers32 = op;
        ProcessData d{};
        d.processMode = kRealtime;
        d.symbolicSampleSize = kSample32;
        d.numSamples = kBlock;
        d.numInputs = d.numOutputs = 1;
        d.inputs = &ib;
        d.outputs = &ob;
        proc->process(d);
    }
} gAudio;

LRESULT CALLBACK windowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_TIMER:
        if (wp == kAudioTimer) gAudio.process();
        if (wp == kQuitTimer) DestroyWindow(h);
        return 0;
    case WM_CLOSE:
        DestroyWindow(h);
        return 0;
    case WM_DESTROY:
        // The view goes before its parent window.
        if (gView) {
            gView->removed();
            gView->release();
            gView = nullptr;
        }
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(h, msg, wp, lp);
    }
}

std::wstring defaultBundle() {
    wchar_t exe[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring dir(exe, n);
    dir.resize(dir.find_last_of(L"\\/") + 1);
    return dir + L"ZBVELMORA.vst3\\Contents\\x86_64-win\\ZBVELMORA.vst3";
}

// Runs a second of signal, then draws the editor over the plug-in's editor-host side into a PNG.
int takePicture(ZBEditorHost* host, float scale, const std::wstring& path) {
    for (int i = 0; i < 100; ++i)
        gAudio.process();
    ZBUi* ui = zbui_create(gWindow, host, scale, 0, 0);
    if (!ui) {
        std::fprintf(stderr, "viewer: no editor\n");
        return 1;
    }
    // A few ticks read the values and the visualisation block, as on screen.
    const ULONGLONG end = GetTickCount64() + 300;
    while (GetTickCount64() < end) {
        gAudio.process();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        Sleep(10);
    }
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    std::string why;
    const bool ok = zbuiRenderBitmap(ui, px, w, h, nullptr, &why) && zbSavePng(path, px.data(), w, h, &why);
    zbui_destroy(ui);
    if (!ok) {
        std::fprintf(stderr, "viewer: cannot write the picture: %s\n", why.c_str());
        return 1;
    }
    std::printf("picture %d x %d\n", w, h);
    return 0;
}

int fail(const char* what) {
    std::fprintf(stderr, "viewer: %s\n", what);
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    float scale = 0.0f;
    double seconds = 0.0;
    std::wstring bundle = defaultBundle();
    std::wstring shot;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a == L"--scale" && i + 1 < argc)
            scale = float(_wtof(argv[++i]));
        else if (a == L"--seconds" && i + 1 < argc)
            seconds = _wtof(argv[++i]);
        else if (a == L"--shot" && i + 1 < argc) {
            shot = argv[++i];
            // Asked for a picture without a file: never fall back to a window that stays open.
            if (shot.empty()) return fail("--shot names no file");
        } else
            bundle = a;
    }

    HMODULE mod = LoadLibraryW(bundle.c_str());
    if (!mod) return fail("cannot load the bundle");
    using EntryProc = bool (*)();
    using FactoryProc = IPluginFactory*(PLUGIN_API*)();
    auto init = reinterpret_cast<EntryProc>(reinterpret_cast<void (*)()>(GetProcAddress(mod, "InitDll")));
    auto exitDll = reinterpret_cast<EntryProc>(reinterpret_cast<void (*)()>(GetProcAddress(mod, "ExitDll")));
    auto getFactory =
        reinterpret_cast<FactoryProc>(reinterpret_cast<void (*)()>(GetProcAddress(mod, "GetPluginFactory")));
    if (!init || !exitDll || !getFactory || !init()) return fail("not a VST3 module");

    IPluginFactory* factory = getFactory();
    PClassInfo ci;
    void* obj = nullptr;
    if (factory->getClassInfo(0, &ci) != kResultOk ||
        factory->createInstance(ci.cid, IComponent::iid, &obj) != kResultOk)
        return fail("cannot create the effect");
    factory->release();
    auto* comp = static_cast<IComponent*>(obj);
    FObject* context = new FObject;
    comp->initialize(context);
    IAudioProcessor* proc = nullptr;
    IEditController* ctrl = nullptr;
    comp->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&proc));
    comp->queryInterface(IEditController::iid, reinterpret_cast<void**>(&ctrl));
    if (!proc || !ctrl) return fail("no processor or controller");
    SpeakerArrangement st = SpeakerArr::kStereo;
    proc->setBusArrangements(&st, 1, &st, 1);
    ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
    proc->setupProcessing(setup);
    comp->setActive(true);
    proc->setProcessing(true);
    gAudio.proc = proc;
    // Undoes the set-up above, in reverse, as a host does before it unloads the module.
    auto shutDown = [&] {
        proc->setProcessing(false);
        comp->setActive(false);
        proc->release();
        ctrl->release();
        comp->terminate();
        comp->release();
        context->release();
        exitDll();
    };

    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = L"ZBVELMORAViewer";
    RegisterClassW(&wc);
    gWindow = CreateWindowW(L"ZBVELMORAViewer", L"ZBVELMORA", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                            800, 400, nullptr, nullptr, wc.hInstance, nullptr);

    if (!shot.empty()) {
        const int rc = takePicture(static_cast<ZBVelmora*>(comp), scale > 0.0f ? scale : 1.0f, shot);
        shutDown();
        return rc;
    }

    Frame frame;
    gView = ctrl->createView("editor");
    if (!gView) return fail("the plug-in has no editor");
    gView->setFrame(&frame);
    if (scale > 0.0f) {
        IPlugViewContentScaleSupport* scaling = nullptr;
        if (gView->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scaling)) ==
                kResultOk &&
            scaling) {
            scaling->setContentScaleFactor(scale);
            scaling->release();
        }
    }
    ViewRect size;
    gView->getSize(&size);
    Frame::resizeClient(size.getWidth(), size.getHeight());
    ShowWindow(gWindow, SW_SHOW);
    if (gView->attached(gWindow, kPlatformTypeHWND) != kResultOk) return fail("the editor did not attach");
    UpdateWindow(gWindow);

    RECT rc{};
    GetClientRect(gWindow, &rc);
    POINT tl{0, 0};
    ClientToScreen(gWindow, &tl);
    std::printf("client %ld %ld %ld %ld\n", long(tl.x), long(tl.y), long(rc.right), long(rc.bottom));
    std::fflush(stdout);

    SetTimer(gWindow, kAudioTimer, 10, nullptr);
    if (seconds > 0.0) SetTimer(gWindow, kQuitTimer, UINT(seconds * 1000.0), nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    gAudio.proc = nullptr;
    shutDown();
    FreeLibrary(mod);
    return 0;
}
