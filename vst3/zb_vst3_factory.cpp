// The module's plug-in factory: one process-wide object offering the one effect class.
#include <cstring>

#include "pluginterfaces/base/ipluginbase.h"
// The effect class (ZBVelmora, kProcessorUID): each plug-in names its own header.
#include ZB_VST3_CLASS_HEADER

using namespace Steinberg;

namespace {

class ZBPluginFactory;
// This pointer holds no reference of its own. The destructor clears it, so after the last release
// the next GetPluginFactory call builds a new factory.
ZBPluginFactory* gFactory = nullptr;

// The record is built on the first call and not at load time, because kProcessorUID is a global of
// another source file and the initialisation order between the two is not fixed. The class queries
// and createInstance read this same record, so they agree on the class id.
const PClassInfo2& classInfo() {
    static PClassInfo2 info = [] {
        TUID cid;
        kProcessorUID.toTUID(cid);
        return PClassInfo2(cid, PClassInfo::kManyInstances, "Audio Module Class", "ZBVELMORA", 0,
                           "Fx|Mastering", "", "1.0.8", "VST 3.8.1");
    }();
    return info;
}

class ZBPluginFactory : public IPluginFactory3 {
  public:
    // FUNKNOWN_CTOR starts the reference count at one, which is the reference GetPluginFactory
    // hands to its first caller.
    ZBPluginFactory() : factoryInfo("Quorvane", "", "", PFactoryInfo::kUnicode) { FUNKNOWN_CTOR }
    virtual ~ZBPluginFactory() {
        if (gFactory == this) gFactory = nullptr;
    }

    DECLARE_FUNKNOWN_METHODS

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) SMTG_OVERRIDE {
        if (!info) return kInvalidArgument;
        *info = factoryInfo;
        return kResultOk;
    }

    int32 PLUGIN_API countClasses() SMTG_OVERRIDE { return 1; }

    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) SMTG_OVERRIDE {
        if (index != 0 || !info) return kInvalidArgument;
        const PClassInfo2& ci = classInfo();
        *info = PClassInfo(ci.cid, ci.cardinality, ci.category, ci.name);
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) SMTG_OVERRIDE {
        if (index != 0 || !info) return kInvalidArgument;
        *info = classInfo();
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) SMTG_OVERRIDE {
        if (index != 0 || !info) return kInvalidArgument;
        info->fromAscii(classInfo());
        return kResultOk;
    }

    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) SMTG_OVERRIDE {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (!cid || !iid) return kInvalidArgument;
        // A class id is 16 raw bytes that may include zeros, so it is compared by size and not as
        // a string.
        if (std::memcmp(cid, classInfo().cid, sizeof(TUID)) != 0) return kNoInterface;
        // The effect inherits FUnknown along several interface paths, so the cast picks one of
        // them to avoid an ambiguous conversion.
        FUnknown* instance = static_cast<Vst::IAudioProcessor*>(new ZBVelmora);
        if (!instance) return kOutOfMemory;
        TUID wanted;
        std::memcpy(wanted, iid, sizeof(TUID));
        // On success the count goes from one to two, and the release below leaves the host's
        // reference. On failure that release drops the count to zero and destroys the object.
        const tresult r = instance->queryInterface(wanted, obj);
        instance->release(); // the interface holds its own reference
        if (r != kResultOk) *obj = nullptr;
        return r;
    }

    tresult PLUGIN_API setHostContext(FUnknown* /*context*/) SMTG_OVERRIDE { return kResultOk; }

  private:
    PFactoryInfo factoryInfo;
};

IMPLEMENT_REFCOUNT(ZBPluginFactory)

tresult PLUGIN_API ZBPluginFactory::queryInterface(const TUID _iid, void** obj) {
    // FUnknown is answered through the IPluginFactory base. Each macro takes a reference and
    // returns on a match, so the lines after them run only for an unknown interface.
    QUERY_INTERFACE(_iid, obj, FUnknown::iid, IPluginFactory)
    QUERY_INTERFACE(_iid, obj, IPluginFactory::iid, IPluginFactory)
    QUERY_INTERFACE(_iid, obj, IPluginFactory2::iid, IPluginFactory2)
    QUERY_INTERFACE(_iid, obj, IPluginFactory3::iid, IPluginFactory3)
    *obj = nullptr;
    return kNoInterface;
}

} // namespace

// Each call gives the caller one reference to release, whether the factory is new or already
// there.
extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() {
    if (!gFactory)
        gFactory = new ZBPluginFactory;
    else
        gFactory->addRef();
    return gFactory;
}
