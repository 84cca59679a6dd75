// The bundle in a Linux VST3 host that is no Cocoa program: plain C++ linking neither the blocks
// runtime nor GNUstep, loading the real .so with dlopen. The bundle's own libraries decide how its
// blocks bind. First without an application object (no view, no exception out of the plug-in),
// then as a host that made one through the Objective-C runtime: the editor with its meter sources
// ticking, and a parent of a platform type the editor does not take.
#include <dlfcn.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The Objective-C runtime as the plug-in loaded it, reached through the bundle's handle.
struct Runtime {
    void* (*getClass)(const char*) = nullptr;
    void* (*selector)(const char*) = nullptr;
    void* (*lookup)(void*, void*) = nullptr;
    const char* (*className)(void*) = nullptr;
    void* (*ivar)(void*, const char*) = nullptr;
    ptrdiff_t (*ivarOffset)(void*) = nullptr;

    template <class F> static void get(void* h, F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(h, name));
    }
    bool load(void* h) {
        get(h, getClass, "objc_getClass");
        get(h, selector, "sel_registerName");
        get(h, lookup, "objc_msg_lookup");
        get(h, className, "class_getName");
        get(h, ivar, "class_getInstanceVariable");
        get(h, ivarOffset, "ivar_getOffset");
        return getClass && selector && lookup && className && ivar && ivarOffset;
    }
    template <class R = void*, class... A> R send(void* obj, const char* sel, A... a) {
        void* s = selector(sel);
        auto imp = reinterpret_cast<R (*)(void*, void*, A...)>(lookup(obj, s));
        return imp(obj, s, a...);
    }
    void* cls(const char* name) { return getClass(name); }
    static void* classOf(void* obj) { return *static_cast<void**>(obj); } // the isa word
    std::string nameOf(void* obj) { return className(classOf(obj)); }
    std::vector<void*> subviews(void* view) {
        std::vector<void*> v;
        void* a = send(view, "subviews");
        const unsigned long n = send<unsigned long>(a, "count");
        for (unsigned long i = 0; i < n; ++i)
            v.push_back(send(a, "objectAtIndex:", i));
        return v;
    }
    void collect(void* view, const std::string& name, std::vector<void*>& out) {
        for (void* s : subviews(view)) {
            if (nameOf(s) == name) out.push_back(s);
            collect(s, name, out);
        }
    }
    float floatIvar(void* obj, const char* name) {
        float f;
        std::memcpy(&f, static_cast<char*>(obj) + ivarOffset(ivar(classOf(obj), name)), sizeof f);
        return f;
    }
    void runFor(double seconds) {
        void* date = send(cls("NSDate"), "dateWithTimeIntervalSinceNow:", seconds);
        send(send(cls("NSRunLoop"), "currentRunLoop"), "runUntilDate:", date);
    }
};

struct Rect {
    double x, y, w, h;
};

bool loaded(const char* lib) {
    void* h = dlopen(lib, RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

struct Instance {
    IComponent* comp = nullptr;
    IEditController* ctrl = nullptr;
    explicit Instance(IPluginFactory* f) {
        PClassInfo ci;
        void* obj = nullptr;
        if (f->getClassInfo(0, &ci) != kResultOk ||
            f->createInstance(ci.cid, IComponent::iid, &obj) != kResultOk)
            return;
        comp = static_cast<IComponent*>(obj);
        comp->queryInterface(IEditController::iid, reinterpret_cast<void**>(&ctrl));
        comp->initialize(nullptr);
    }
    ~Instance() {
        if (comp) comp->terminate();
        if (ctrl) ctrl->release();
        if (comp) comp->release();
    }
};

TEST(MacVst3Host, EditorInAHostThatIsNoCocoaProgram) {
    // The premise: neither the blocks runtime nor GNUstep in the process before the bundle.
    ASSERT_FALSE(loaded("libBlocksRuntime.so.0"));
    ASSERT_FALSE(loaded("libgnustep-base.so.1.28"));
    ASSERT_FALSE(loaded("libgnustep-gui.so.0.29"));

    char home[] = "/tmp/zb-macvst3-host-XXXXXX";
    ASSERT_NE(mkdtemp(home), nullptr);
    setenv("HOME", home, 1);
    setenv("ZBRILLO_NO_STATE", "1", 1);

    void* h = dlopen(ZB_VST3_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(h, "ModuleEntry"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(h, "GetPluginFactory"));
    ASSERT_TRUE(entry && getFactory && entry(h));
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    Runtime rt;
    ASSERT_TRUE(rt.load(h));
    void* const* app = static_cast<void* const*>(dlsym(h, "NSApp"));
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(*app, nullptr);

    {
        // No application object: the editor cannot be built, and says so with no view. Twice, and
        // the instance goes on working.
        Instance p(factory);
        ASSERT_NE(p.ctrl, nullptr);
        for (int i = 0; i < 2; ++i) {
            IPlugView* v = p.ctrl->createView(ViewType::kEditor);
            EXPECT_EQ(v, nullptr) << "a view without an application object";
            if (v) v->release();
        }
        EXPECT_GT(p.ctrl->getParameterCount(), 0);
    }

    // A host that made the application object: the editor, its meter sources read on every tick.
    void* pool = rt.send(rt.cls("NSAutoreleasePool"), "new");
    rt.send(rt.cls("NSApplication"), "sharedApplication");
    ASSERT_NE(*app, nullptr);
    {
        Instance p(factory);
        IPlugView* v = p.ctrl->createView(ViewType::kEditor);
        ASSERT_NE(v, nullptr);
        ViewRect r;
        ASSERT_EQ(v->getSize(&r), kResultTrue);
        EXPECT_EQ(r.getWidth(), 1318);
        EXPECT_EQ(r.getHeight(), 556);

        // Parents of a type the editor does not take are refused, whatever the pointer is.
        struct Refused {
            const char* type;
            void* parent;
        } refused[] = {
            {kPlatformTypeX11EmbedWindowID, reinterpret_cast<void*>(0x3a00007)},
            {kPlatformTypeHWND, reinterpret_cast<void*>(0x10)},
            {"NSViewX", reinterpret_cast<void*>(0x10)},
            {nullptr, reinterpret_cast<void*>(0x10)},
            {kPlatformTypeNSView, nullptr},
        };
        for (const Refused& c : refused)
            EXPECT_EQ(v->attached(c.parent, c.type), kResultFalse) << (c.type ? c.type : "(null)");

        const Rect frame{0, 0, 1400, 700};
        void* w = rt.send(rt.cls("NSWindow"), "alloc");
        w = rt.send(w, "initWithContentRect:styleMask:backing:defer:", frame, 0UL, 2UL, (signed char)0);
        ASSERT_NE(w, nullptr);
        rt.send(w, "setReleasedWhenClosed:", (signed char)0);
        void* parent = rt.send(w, "contentView");
        rt.send(w, "orderFront:", (void*)nullptr);
        ASSERT_EQ(v->attached(parent, kPlatformTypeNSView), kResultOk);
        std::vector<void*> shown = rt.subviews(parent);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(rt.nameOf(shown[0]), "VMZBV3Root");
        std::vector<void*> meters;
        rt.collect(shown[0], "VMZBV3Meter", meters);
        EXPECT_EQ(meters.size(), 7u);

        // Every tick calls each meter's source and the readouts' blocks: by hand and by the timer.
        for (int i = 0; i < 10; ++i)
            rt.send(shown[0], "tick:", (void*)nullptr);
        rt.runFor(0.3);
        for (void* m : meters) {
            const float value = rt.floatIvar(m, "value");
            EXPECT_TRUE(std::isfinite(value) && std::fabs(value) <= 120.0f) << value;
        }
        EXPECT_EQ(v->removed(), kResultOk);
        EXPECT_TRUE(rt.subviews(parent).empty());
        v->release();
        rt.send(w, "close");
        rt.send(w, "release");
    }
    rt.send(pool, "release");
    factory->release();
    auto exitFn = reinterpret_cast<bool (*)()>(dlsym(h, "ModuleExit"));
    EXPECT_TRUE(exitFn && exitFn());
    std::string rm = std::string("rm -rf '") + home + "'";
    EXPECT_EQ(std::system(rm.c_str()), 0);
}

} // namespace
