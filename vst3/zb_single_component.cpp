/*
 * Adds buses and processing setup to the SDK's edit controller, so that one object answers as
 * component, processor and controller. Four bus lists hold the state; getBusList picks one by
 * media type and direction, and the methods that take a bus index go through it before they check
 * the range. A derived class adds its buses once initialize has succeeded, and terminate empties
 * the lists again, so the next initialize starts without leftovers.
 */
#include "zb_single_component.h"

namespace Steinberg {
namespace Vst {

SingleComponentEffect::SingleComponentEffect()
    : audioInputs(kAudio, kInput), audioOutputs(kAudio, kOutput), eventInputs(kEvent, kInput),
      eventOutputs(kEvent, kOutput) {
    // These values stand until the first accepted setupProcessing replaces them, so processSetup
    // is never read uninitialised.
    processSetup.processMode = kRealtime;
    processSetup.symbolicSampleSize = kSample32;
    processSetup.maxSamplesPerBlock = 1024;
    processSetup.sampleRate = 44100.0;
}

SingleComponentEffect::~SingleComponentEffect() {}

tresult PLUGIN_API SingleComponentEffect::initialize(FUnknown* context) {
    const tresult r = EditControllerEx1::initialize(context);
    // After a failed base initialize nothing is added, and the caller gets the base's own error
    // code.
    if (r != kResultOk) return r;
    // The root unit that every parameter belongs to; the controller's terminate removes it again.
    addUnit(new Unit(STR16("Root"), kRootUnitId, kNoParentUnitId));
    return kResultOk;
}

tresult PLUGIN_API SingleComponentEffect::terminate() {
    // Parameters and buses are dropped before the controller's own shutdown. Clearing a list gives
    // up its reference to each bus, so pointers kept from addAudioInput or addAudioOutput must not
    // be used afterwards.
    parameters.removeAll();
    audioInputs.clear();
    audioOutputs.clear();
    eventInputs.clear();
    eventOutputs.clear();
    return EditControllerEx1::terminate();
}

BusList* SingleComponentEffect::getBusList(MediaType type, BusDirection dir) {
    if (type == kAudio) return dir == kInput ? &audioInputs : &audioOutputs;
    if (type == kEvent) return dir == kInput ? &eventInputs : &eventOutputs;
    // Any other media type has no list. getBusCount then reports 0, and the methods with an index
    // return kInvalidArgument.
    return nullptr;
}

AudioBus* SingleComponentEffect::addAudioInput(const TChar* name, SpeakerArrangement arr, BusType busType,
                                               int32 flags) {
    auto* bus = new AudioBus(name, busType, flags, arr);
    // The false makes the smart pointer take over the reference that new created instead of adding
    // a second one, which would keep the bus alive for good. The list owns the bus; the returned
    // pointer is only borrowed.
    audioInputs.push_back(IPtr<Bus>(bus, false));
    return bus;
}

AudioBus* SingleComponentEffect::addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType busType,
                                                int32 flags) {
    auto* bus = new AudioBus(name, busType, flags, arr);
    audioOutputs.push_back(IPtr<Bus>(bus, false));
    return bus;
}

// Only the audio lists are emptied; event buses stay as they are.
tresult SingleComponentEffect::removeAudioBusses() {
    audioInputs.clear();
    audioOutputs.clear();
    return kResultOk;
}

int32 PLUGIN_API SingleComponentEffect::getBusCount(MediaType type, BusDirection dir) {
    BusList* list = getBusList(type, dir);
    return list ? static_cast<int32>(list->size()) : 0;
}

tresult PLUGIN_API SingleComponentEffect::getBusInfo(MediaType type, BusDirection dir, int32 index,
                                                     BusInfo& info) {
    BusList* list = getBusList(type, dir);
    // With one bus in the list only index 0 passes. The null check has to come first, because the
    // size is read through the pointer.
    if (!list || index < 0 || index >= static_cast<int32>(list->size())) return kInvalidArgument;
    Bus* bus = list->at(index);
    // Type and direction come from the request; the bus then fills in its own details.
    info.mediaType = type;
    info.direction = dir;
    return bus->getInfo(info) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::activateBus(MediaType type, BusDirection dir, int32 index,
                                                      TBool state) {
    BusList* list = getBusList(type, dir);
    if (!list || index < 0 || index >= static_cast<int32>(list->size())) return kInvalidArgument;
    list->at(index)->setActive(state);
    return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                             SpeakerArrangement* outputs, int32 numOuts) {
    if (numIns < 0 || numOuts < 0) return kInvalidArgument;
    // A null array is accepted only with a count of 0. All checks run before the first bus is
    // touched, so a refused request leaves every arrangement as it was.
    if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) return kInvalidArgument;
    // Fewer arrangements than buses are accepted: with two inputs and numIns 1, the second input
    // keeps its arrangement.
    if (numIns > static_cast<int32>(audioInputs.size()) || numOuts > static_cast<int32>(audioOutputs.size()))
        return kResultFalse;
    for (int32 i = 0; i < numIns; ++i)
        if (auto* bus = FCast<AudioBus>(audioInputs[i].get())) bus->setArrangement(inputs[i]);
    for (int32 i = 0; i < numOuts; ++i)
        if (auto* bus = FCast<AudioBus>(audioOutputs[i].get())) bus->setArrangement(outputs[i]);
    return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::getBusArrangement(BusDirection dir, int32 index,
                                                            SpeakerArrangement& arr) {
    BusList* list = getBusList(kAudio, dir);
    if (!list || index < 0 || index >= static_cast<int32>(list->size())) return kInvalidArgument;
    // The list stores plain Bus pointers, and only an AudioBus has an arrangement. If the cast
    // fails, arr is left unchanged.
    if (auto* bus = FCast<AudioBus>(list->at(index).get())) {
        arr = bus->getArrangement();
        return kResultTrue;
    }
    return kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::setupProcessing(ProcessSetup& setup) {
    // The check is a virtual call, so a derived class that overrides canProcessSampleSize also
    // changes what is accepted here. On refusal the previous setup stays in place.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
    processSetup = setup;
    return kResultOk;
}

tresult PLUGIN_API SingleComponentEffect::queryInterface(const TUID iid, void** obj) {
    // Each of these macros returns at once on a match, with a reference added and the pointer cast
    // to that interface, which is needed because every base has its own address in the object.
    // Other ids, FUnknown among them, go on to the controller, so the object keeps a single
    // identity.
    DEF_INTERFACE(IComponent)
    DEF_INTERFACE(IAudioProcessor)
    DEF_INTERFACE(IProcessContextRequirements)
    return EditControllerEx1::queryInterface(iid, obj);
}

} // namespace Vst
} // namespace Steinberg
