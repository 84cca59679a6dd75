// A host's view of the macOS VST3 bundle: the module loaded as a Linux host loads it (dlopen,
// ModuleEntry, GetPluginFactory), instances created through the factory and driven through their
// interfaces, and the main run loop pumped between calls so the plug-in's timers fire.
#pragma once

#include "test_host.h" // first: the controller interface with its renamed state methods

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "mac_test_support.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "zb_mac_vst3.h" // only the class layout: the test reaches the unit and the test hooks
#include "zbc.h"

namespace zbtest {

// The bundle's binary, loaded and unloaded like a host does it.
struct Module {
    using GetFactoryProc = IPluginFactory* (*)();
    using EntryProc = bool (*)(void*);
    using ExitProc = bool (*)();

    void* handle = nullptr;
    IPluginFactory* factory = nullptr;

    bool load() {
        handle = dlopen(ZB_VST3_SO, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return false;
        auto entry = sym<EntryProc>("ModuleEntry");
        auto get = sym<GetFactoryProc>("GetPluginFactory");
        if (!entry || !get || !entry(handle)) return false;
        factory = get();
        return factory != nullptr;
    }
    bool unload() {
        if (factory) factory->release();
        factory = nullptr;
        auto exitFn = sym<ExitProc>("ModuleExit");
        const bool ok = exitFn && exitFn();
        dlclose(handle);
        handle = nullptr;
        return ok;
    }
    template <class F> F sym(const char* name) const { return reinterpret_cast<F>(dlsym(handle, name)); }
};

inline Module& sharedModule() {
    static Module m = [] {
        Module x;
        x.load();
        return x;
    }();
    return m;
}

// Runs the main run loop (timers, main queue) for about the given time, or until done().
inline void pump(double seconds, const std::function<bool()>& done = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done && done()) return;
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, true);
    }
}

// One instance as a host holds it: component, processor and controller of one object.
struct Plugin {
    IComponent* comp = nullptr;
    IAudioProcessor* proc = nullptr;
    IEditController* ctrl = nullptr;
    Handler handler;
    tresult initResult = kResultFalse;

    explicit Plugin(bool withHandler = true, Module& m = sharedModule()) {
        PClassInfo ci;
        void* obj = nullptr;
        if (!m.factory || m.factory->getClassInfo(0, &ci) != kResultOk) return;
        if (m.factory->createInstance(ci.cid, IComponent::iid, &obj) != kResultOk) return;
        comp = static_cast<IComponent*>(obj);
        comp->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&proc));
        comp->queryInterface(IEditController::iid, reinterpret_cast<void**>(&ctrl));
        initResult = comp->initialize(nullptr);
        if (withHandler && ctrl) ctrl->setComponentHandler(&handler);
    }
    ~Plugin() {
        if (comp) comp->terminate();
        if (ctrl) ctrl->release();
        if (proc) proc->release();
        if (comp) comp->release();
    }
    ZBVelmora* self() const { return static_cast<ZBVelmora*>(proc); }
    AudioUnit unit() const { return self()->au; }

    // Setup, stereo buses, active and processing, as hosts start an effect.
    tresult start(double rate, int32 block) {
        SpeakerArrangement st = SpeakerArr::kStereo;
        proc->setBusArrangements(&st, 1, &st, 1);
        ProcessSetup s = setup(rate, block);
        const tresult r = proc->setupProcessing(s);
        comp->setActive(true);
        proc->setProcessing(true);
        return r;
    }
    float unitValue(AudioUnitParameterID id) const {
        AudioUnitParameterValue v = 0;
        AudioUnitGetParameter(unit(), id, kAudioUnitScope_Global, 0, &v);
        return v;
    }
    bool unitBypass() const {
        UInt32 b = 0, size = sizeof b;
        AudioUnitGetProperty(unit(), kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &b, &size);
        return b != 0;
    }
    void process(AudioBuf& in, AudioBuf& out, int32 frames, IParameterChanges* changes = nullptr) {
        ProcessData d = processData(&in, &out, frames, changes);
        proc->process(d);
    }
};

// A core driven directly with the unit's current values: what the plug-in must produce.
struct Reference {
    ZbcInstance* core = zbc_create();
    Reference(const Plugin& p, double rate, int maxFrames) {
        for (unsigned id = 0; id < 48; ++id)
            zbc_set_param(core, id, p.unitValue(id));
        zbc_set_bypass(core, p.unitBypass() ? 1 : 0);
        zbc_prepare(core, rate, maxFrames, 2);
    }
    ~Reference() { zbc_destroy(core); }
    // Processes a copy of l/r in the given chunks.
    void run(std::vector<float>& l, std::vector<float>& r, int chunk) {
        for (size_t c = 0; c < l.size(); c += size_t(chunk)) {
            const int n = int(std::min(l.size() - c, size_t(chunk)));
            float* ch[2] = {l.data() + c, r.data() + c};
            zbc_process(core, ch, 2, n);
        }
    }
};

// Fresh per-user folders for the process: preferences and logs of the unit and the plug-in.
inline void isolateHome(const char* tag, bool noState = true) {
    static std::string home = makeTempDir(tag);
    setenv("HOME", home.c_str(), 1);
    if (noState) setenv("ZBRILLO_NO_STATE", "1", 1);
}

inline size_t countEdits(const Handler& h, char kind, ParamID id) {
    size_t n = 0;
    for (const Edit& e : h.edits)
        if (e.kind == kind && e.id == id) ++n;
    return n;
}

} // namespace zbtest
