/*
 * Runs the list and test modes on a core that lives only for this call. liveConsoleMain creates
 * the core, loads the settings into it, hands it to the engine and lets liveRunList or liveRunTest
 * work through WinConsoleEffects, which forwards to liveEngine and the standard output. The
 * teardown order matters: the engine stops and gives up the core before the core is destroyed.
 */
#include "live_app_console_win.h"

#include <windows.h>

#include <string>
#include <vector>

#include "live_app_config.h"
#include "live_app_host.h"
#include "live_app_modes.h"
#include "live_devices.h"
#include "live_engine.h"
#include "live_format.h"
#include "zb_settings.h"
#include "zb_text.h"
#include "zbc.h"

namespace {

// A pipe or a file handed to us is used as it is; otherwise the parent's console, when there is one.
void attachConsole() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    HANDLE con = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    // write() asks for the standard handle at each call, so the console opened here has to be
    // stored there to be used.
    if (con != INVALID_HANDLE_VALUE) SetStdHandle(STD_OUTPUT_HANDLE, con);
    // The lines are UTF-8; under another code page the umlauts would come out as wrong characters.
    SetConsoleOutputCP(CP_UTF8);
}

// Connects the console modes to the real engine, devices, clock and output. It borrows the core
// and must not be used after zbc_destroy.
class WinConsoleEffects : public LiveConsoleEffects {
  public:
    explicit WinConsoleEffects(ZbcInstance* core) : core_(core) {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        // The counter's frequency is fixed while the system runs, so reading it once is enough.
        tick_ = 1.0 / static_cast<double>(f.QuadPart);
    }

    void write(const std::string& utf8) override {
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        if (!out || out == INVALID_HANDLE_VALUE) return;
        size_t done = 0;
        // WriteFile may take only part of the data, for example on a pipe, so the rest is sent
        // again from done. An error or a write of zero bytes ends the loop, which could otherwise
        // run forever.
        while (done < utf8.size()) {
            DWORD n = 0;
            if (!WriteFile(out, utf8.data() + done, static_cast<DWORD>(utf8.size() - done), &n, nullptr) ||
                n == 0)
                return;
            done += n;
        }
    }
    // The leading :: reaches the free function; without it the method would call itself.
    std::vector<DevEntry> listInputs() override { return ::listInputs(); }
    std::vector<DevEntry> listOutputs() override { return listDevices(0); }
    int language() override { return zbLang(); }
    void setTestMode() override { liveEngine.testMode.store(1); }
    std::wstring engineStart(const DevEntry& in, const DevEntry& out, int inPair, int outPair,
                             int bufferMs) override {
        return ::engineStart(in, out, inPair, outPair, bufferMs);
    }
    void engineStop() override { ::engineStop(); }
    LiveTestFormat format() override {
        const LiveEngine& e = liveEngine;
        LiveTestFormat f;
        f.inRate = e.inRate;
        f.inPeriod = e.inPeriod;
        f.inFloat = e.inType == kSampleFloat32;
        f.outRate = e.outRate;
        f.outBufferFrames = e.outBufferFrames;
        return f;
    }
    LiveTestCounters counters() override {
        const LiveEngine& e = liveEngine;
        LiveTestCounters c;
        c.packets = e.packets.load();
        c.renderCallbacks = e.renderCallbacks.load();
        c.dropouts = e.ring.dropouts.load();
        c.gaps = e.gaps.load();
        c.ringMs = e.ring.latencyMs.load();
        // The device and core latencies are in seconds, the ring's in milliseconds: 0.010 + 0.010
        // + 0.005 s with a 5 ms ring gives 30 ms.
        c.latencyMs = (e.inLatency + e.outLatency + zbc_latency_seconds(core_)) * 1000.0 + c.ringMs;
        int32_t code = 0;
        c.failed = readFailure(e, code);
        return c;
    }
    // Reads and clears in one atomic step, so a peak stored by another thread in between is not
    // lost. Each call reports the highest load since the one before.
    double takePeakLoad() override { return liveEngine.peakLoad.exchange(0.0); }
    std::wstring failureText() override {
        int32_t code = 0;
        return readFailure(liveEngine, code) ? errText(static_cast<HRESULT>(code)) : std::wstring();
    }
    // Seconds from an arbitrary starting point; only the difference of two readings has a meaning.
    double seconds() override {
        LARGE_INTEGER t;
        QueryPerformanceCounter(&t);
        return static_cast<double>(t.QuadPart) * tick_;
    }
    void sleepMs(int ms) override { Sleep(static_cast<DWORD>(ms)); }

  private:
    ZbcInstance* core_;
    double tick_ = 0;
};

} // namespace

int liveConsoleMain(LiveLaunch mode, const std::vector<std::wstring>& args) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ZbcInstance* core = zbc_create();
    if (!core) {
        // No console is attached at this point, so the failure is shown in a message box. COM is
        // released here because the normal teardown is not reached.
        MessageBoxW(nullptr, msgText(ZBT_LOAD_FAILED).c_str(), L"ZBVELMORA Live", MB_ICONERROR);
        CoUninitialize();
        return 1;
    }
    // The engine runs the core with the user's current settings.
    std::vector<float> last;
    const bool haveLast = loadLastState(last);
    // A null pointer stands for "no last state"; liveApplyInitialState then chooses the starting
    // values.
    liveApplyInitialState(core, haveLast ? &last : nullptr, isLastStateDisabled());
    zbc_prepare(core, 48000.0, 4096, 2);
    engineSetCore(core, 48000.0);

    attachConsole();
    WinConsoleEffects fx(core);
    const int code = mode == LiveLaunch::List ? liveRunList(fx) : liveRunTest(fx, liveTestArgs(args));
    // Stops the engine whichever mode ran and however it ended, so that the core can be taken from
    // it.
    engineStop();
    engineSetCore(nullptr, 48000.0);
    zbc_destroy(core);
    CoUninitialize();
    return code;
}
