/*
 * Narrows the effect base to one stereo input and one stereo output, and tells the host when
 * latency or restored values have changed. latencySamples remembers the latency last recorded,
 * while currentLatency gives the present one; checkLatency and finishRestore compare the two and
 * send a restart request only on a difference.
 */
#include "zb_stereo_effect.h"

#include "zb_bypass_param.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

// Hosts find the plug-in by this id, also when they reopen saved projects, so it must stay the
// same.
const FUID kProcessorUID(0x5D3A71C2, 0x8E4B4F19, 0xA6D20B57, 0x3C9E14F8);

tresult PLUGIN_API ZBStereoEffect::initialize(FUnknown* context) {
    const tresult r = SingleComponentEffect::initialize(context);
    if (r != kResultOk) return r;
    addAudioInput(STR16("Stereo In"), SpeakerArr::kStereo);
    addAudioOutput(STR16("Stereo Out"), SpeakerArr::kStereo);
    return kResultOk;
}

tresult PLUGIN_API ZBStereoEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                      SpeakerArrangement* outputs, int32 numOuts) {
    // The chain is stereo in, stereo out; anything else is refused so the host keeps stereo.
    if (numIns != 1 || numOuts != 1 || !inputs || !outputs) return kResultFalse;
    if (inputs[0] != SpeakerArr::kStereo || outputs[0] != SpeakerArr::kStereo) return kResultFalse;
    return SingleComponentEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
}

tresult PLUGIN_API ZBStereoEffect::setupProcessing(ProcessSetup& setup) {
    const tresult r = SingleComponentEffect::setupProcessing(setup); // refuses all but 32-bit samples
    if (r != kResultOk) return r;
    // A block size of 8 becomes 16 and 100000 becomes 65536. Only the local copy is limited;
    // processSetup already holds the host's own figure.
    int32 block = setup.maxSamplesPerBlock;
    if (block < 16) block = 16;
    if (block > 65536) block = 65536;
    return prepareProcessing(setup.sampleRate, block);
}

uint32 PLUGIN_API ZBStereoEffect::getLatencySamples() {
    return uint32(currentLatency());
}

uint32 PLUGIN_API ZBStereoEffect::getTailSamples() {
    // One more than the latency, so the result is 1 rather than 0 (kNoTail) when there is no
    // latency.
    return uint32(currentLatency()) + 1;
}

void ZBStereoEffect::checkLatency() {
    const int32 now = currentLatency();
    if (now == latencySamples) return;
    // Stored before the host is told, so a call that comes back in during restartComponent finds
    // equal values and returns.
    latencySamples = now;
    if (componentHandler) componentHandler->restartComponent(kLatencyChanged);
}

void ZBStereoEffect::finishRestore(bool bypass) {
    // Read before restoreBypass, so that a change made by the restore can be seen below.
    const double bypassShown = getParamNormalized(kBypassParamId);
    restoreBypass(bypass);
    // syncController has to stand first: behind the bypass comparison, the || would skip it
    // whenever the bypass had changed.
    int32 flags = syncController() > 0 || getParamNormalized(kBypassParamId) != bypassShown
                      ? int32(kParamValuesChanged)
                      : 0;
    const int32 latency = currentLatency();
    if (latency != latencySamples) {
        latencySamples = latency;
        flags |= kLatencyChanged;
    }
    // Both reasons are gathered in one restart request, and none is sent when nothing changed.
    if (flags && componentHandler) componentHandler->restartComponent(flags);
}

void ZBStereoEffect::addBypassParameter(bool on) {
    // The container takes ownership of the new parameter. It must be there before its value is set
    // on the next line.
    parameters.addParameter(new ZBBypassParam);
    setControllerValue(kBypassParamId, on ? 1.0 : 0.0);
}

bool ZBStereoEffect::readExactly(IBStream* stream, void* bytes, int32 n) {
    int32 got = 0;
    // A stream may report success after delivering fewer bytes, so the count is checked as well.
    // After false, the buffer may be partly filled.
    return stream->read(bytes, n, &got) == kResultOk && got == n;
}
