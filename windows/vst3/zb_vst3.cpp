/*
 * Joins the audio core to a VST3 host, with one object serving as processor, controller and editor
 * host around a single core instance. Host values reach the core through writeToCore, from process
 * or setParamNormalized; editor values enter through setParam, which then reports them to the
 * host. The core exists only between initialize and shutDown, so the host and editor entry points
 * that use it test for null. Saved chunks go through getState and setState, while the last values
 * used are kept in a settings file and loaded at the next start.
 */
#include "zb_vst3.h"

#include <cmath>
#include <cstring>

#include "factory_state.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ustring.h"
#include "zb_settings.h"
#include "zbc_internal.h"

#ifdef ZB_HAVE_EDITOR
Steinberg::IPlugView* createEditorView(ZBEditorHost* host);
#endif

using namespace Steinberg;
using namespace Steinberg::Vst;

// ---------------------------------------------------------------------------------------------------
// ZBParam

ZBParam::ZBParam(const ParameterInfo& paramInfo, const ZbcParamInfo& record)
    : Parameter(paramInfo), info(record) {}

ZBParam::~ZBParam() {}

void ZBParam::toString(ParamValue normalized, String128 string) const {
    char text[64];
    // The member info hides the base class's field of the same name: Parameter::info carries the
    // host's id, plain info the core's record.
    zbValueText(int32_t(Parameter::info.id), info, normalized, text);
    utf8ToString128(text, string);
}

bool ZBParam::fromString(const TChar* string, ParamValue& normalized) const {
    return zbParseValueText(int32_t(Parameter::info.id), info, string, normalized);
}

// ---------------------------------------------------------------------------------------------------
// Life cycle

ZBVelmora::ZBVelmora() {}

ZBVelmora::~ZBVelmora() {
    // Covers an object released without terminate. After terminate the timer and the core are
    // already null and this does nothing.
    shutDown();
}

void ZBVelmora::saveValues() {
    float values[ZBP_COUNT];
    // The array index is the parameter id, the order in which loadInitialState hands the values
    // back. The caller makes sure that the core exists.
    for (unsigned i = 0; i < ZBP_COUNT; ++i)
        values[i] = zbc_get_param(core, i);
    saveLastState(values, ZBP_COUNT);
}

void ZBVelmora::shutDown() {
    if (timer) {
        // The timer keeps a plain pointer to this object as its callback, so it is stopped before
        // the core goes away and before the object can die.
        timer->stop();
        timer->release();
        timer = nullptr;
    }
    if (core) {
        // setParam, markDirty and saveState set this flag. writeToCore does not, so host
        // automation alone causes no write here.
        if (stateDirty) saveValues();
        // Forget the core first: a destructor after terminate then saves nothing again.
        ZbcInstance* c = core;
        core = nullptr;
        prepared = false;
        zbc_destroy(c);
    }
}

tresult PLUGIN_API ZBVelmora::initialize(FUnknown* context) {
    const tresult r = ZBStereoEffect::initialize(context);
    if (r != kResultOk) return r;
    core = zbc_create();
    if (!core) return kResultFalse;
    // Must come before buildParameters, which takes each parameter's starting position from the
    // core.
    loadInitialState();
    // Gives currentLatency a prepared core before the host sends its own setup. The result is not
    // stored in prepared; prepareProcessing does that.
    zbc_prepare(core, sampleRate, maxBlock, 2);
    latencySamples = currentLatency();
    buildParameters();
    // May be null when no timer can be made. Initialization still succeeds, and shutDown checks
    // for it.
    timer = Timer::create(this, 100);
    return kResultOk;
}

tresult PLUGIN_API ZBVelmora::terminate() {
    shutDown();
    const tresult r = ZBStereoEffect::terminate(); // releases the parameter objects
    // The table holds plain pointers to objects that are now released; once cleared, paramFor and
    // writeToCore find nothing instead of a dead object.
    for (auto& p : paramById)
        p = nullptr;
    return r;
}

// ---------------------------------------------------------------------------------------------------
// Processing

int32 ZBVelmora::currentLatency() {
    if (!core) return 0;
    // Seconds times rate, rounded to the nearest sample at the end: 0.0015 s at 44100 Hz is 66.15
    // and is reported as 66. The range test is written as a negation so that NaN, which fails
    // every comparison, also gives 0.
    const double samples = zbc_latency_seconds(core) * sampleRate;
    // A refused setup may leave an unusable rate behind; never hand the host a wild figure.
    if (!(samples >= 0.0 && samples < 1e9)) return 0;
    return int32(std::lround(samples));
}

tresult ZBVelmora::prepareProcessing(double rate, int32 block) {
    if (!core) return kResultOk;
    sampleRate = rate;
    maxBlock = block;
    // Zero means success. After a refusal process still takes parameter changes but runs no audio
    // until a later setup succeeds.
    prepared = zbc_prepare(core, sampleRate, maxBlock, 2) == 0;
    latencySamples = currentLatency();
    return prepared ? kResultOk : kResultFalse;
}

tresult PLUGIN_API ZBVelmora::setActive(TBool state) {
    if (state && core) zbc_reset(core);
    return kResultOk;
}

tresult PLUGIN_API ZBVelmora::process(ProcessData& data) {
    // Parameter changes first, even for a call without audio (hosts switch bypass that way).
    forEachLastValue(data.inputParameterChanges,
                     [this](ParamID id, ParamValue value, int32) { writeToCore(id, value); });

    const int32 n = data.numSamples;
    if (n <= 0 || !core || !prepared) return kResultOk;
    if (data.numInputs < 1 || data.numOutputs < 1 || !data.inputs || !data.outputs) return kResultOk;
    AudioBusBuffers& in = data.inputs[0];
    AudioBusBuffers& out = data.outputs[0];
    if (in.numChannels < 2 || out.numChannels < 2) return kResultOk;
    if (!in.channelBuffers32 || !out.channelBuffers32 || !out.channelBuffers32[0]) return kResultOk;

    float* ch[2] = {out.channelBuffers32[0], out.channelBuffers32[1]};
    const size_t bytes = size_t(n) * sizeof(float);
    int nch = 0;
    // The core works in place, so the input is first copied into the output buffers. nch counts
    // the usable outputs from the left, 2 normally and 1 when the right one is null. A missing
    // input channel becomes silence, and a buffer shared by input and output needs no copy.
    for (int c = 0; c < 2 && ch[c]; ++c, ++nch) {
        const float* src = in.channelBuffers32[c];
        if (!src)
            std::memset(ch[c], 0, bytes);
        else if (src != ch[c])
            std::memmove(ch[c], src, bytes);
    }
    // Without a right output buffer the left channel is processed alone: never pass raw input on.
    zbc_process(core, ch, nch, n);

    for (int32 c = 2; c < out.numChannels; ++c)
        if (float* extra = out.channelBuffers32[c]) std::memset(extra, 0, bytes);
    // Clears any flag already set, so that the host takes no output channel for silent.
    out.silenceFlags = 0;
    return kResultOk;
}

void ZBVelmora::onTimer(Timer* /*timer*/) {
    // process does not call checkLatency itself, so polling picks up a latency change caused by
    // values that arrived there.
    checkLatency();
}

IPlugView* PLUGIN_API ZBVelmora::createView(FIDString name) {
    if (!name || !core || std::strcmp(name, "editor") != 0) return nullptr;
#ifdef ZB_HAVE_EDITOR
    return createEditorView(this);
#else
    return nullptr; // hosts show their generic editor
#endif
}

// ---------------------------------------------------------------------------------------------------
// Parameters

ZBParam* ZBVelmora::paramFor(int id) const {
    // Null also for an id within the table that buildParameters did not publish, so callers must
    // test the result.
    return (id >= 0 && id < ZBP_COUNT) ? paramById[id] : nullptr;
}

void ZBVelmora::buildParameters() {
    exposedParamIds.clear();
    for (auto& p : paramById)
        p = nullptr;
    for (int32 id : zbExposedIds()) {
        ZbcParamInfo rec;
        if (zbc_param_info(unsigned(id), &rec) != 0 || rec.isMeter) continue;
        ParameterInfo pi{};
        pi.id = ParamID(id);
        utf8ToString128(rec.title, pi.title);
        utf8ToString128(rec.name, pi.shortTitle);
        utf8ToString128(zbUnitText(rec), pi.units);
        pi.stepCount = zbStepCount(rec);
        pi.defaultNormalizedValue = zbNormalize(rec, rec.def);
        pi.unitId = kRootUnitId;
        pi.flags = ParameterInfo::kCanAutomate;
        auto* p = new ZBParam(pi, rec);
        // The default above comes from the record, but the current position comes from the core,
        // so the host sees the loaded state at once.
        p->setNormalized(zbNormalize(rec, zbc_get_param(core, unsigned(id))));
        parameters.addParameter(p); // the container owns it
        paramById[id] = p;
        exposedParamIds.push_back(id);
    }
    addBypassParameter(zbc_get_bypass(core) != 0);
}

tresult PLUGIN_API ZBVelmora::setParamNormalized(ParamID tag, ParamValue value) {
    // The controller goes first: a tag it refuses never reaches the core.
    const tresult r = setControllerValue(tag, value);
    if (r != kResultOk) return r;
    writeToCore(tag, value);
    return kResultOk;
}

// Works from host to core only. It neither moves the controller's value nor calls performEdit, so
// a host change cannot echo back as an edit.
void ZBVelmora::writeToCore(ParamID id, ParamValue normalized) {
    if (!core) return;
    if (id == ParamID(kBypassParamId)) {
        zbc_set_bypass(core, normalized >= 0.5);
        return;
    }
    const ZBParam* p = id < ParamID(ZBP_COUNT) ? paramById[id] : nullptr;
    if (!p) return; // not published: id 3, the meters, ids outside the table
    // The core applies its own value rule once more.
    zbc_set_param(core, id, float(zbPlainValue(p->info, normalized)));
}

// The opposite direction to writeToCore: pulls the core's values into the controller and returns
// how many published parameters differed, without reporting any edit to the host.
int ZBVelmora::syncController() {
    int changed = 0;
    for (int32 id : exposedParamIds)
        if (ZBParam* p = paramFor(id)) {
            const double n = zbNormalize(p->info, zbc_get_param(core, id));
            // Compared before the new value is set, and exactly, so even the smallest difference
            // counts.
            if (p->getNormalized() != n) ++changed;
            setControllerValue(ParamID(id), n);
        }
    return changed;
}

// ---------------------------------------------------------------------------------------------------
// State

void ZBVelmora::loadInitialState() {
    std::vector<float> values;
    if (loadLastState(values) && !values.empty()) {
        applyValues(values.data(), values.size());
    } else if (!isLastStateDisabled()) {
        // Reached when there is no usable stored state; parameters missing from this table keep
        // the value zbc_create gave them. With the stored state disabled neither branch runs, and
        // the core keeps all its initial values.
        for (const ZBParamPair& pr : kZBQuorvaneBasic)
            zbc_set_param(core, unsigned(pr.id), pr.value);
    }
}

void ZBVelmora::applyValues(const float* values, size_t count) {
    // The core's one path for stored states: value rule, meters skipped, legacy rider migration.
    applyState(core, values, long(count));
}

// The chunk is 8 magic bytes, then version, bypass and value count as 32-bit words, then one word
// per parameter id. Value i starts at byte 20 + 4 * i, so id 5 is at byte 40.
tresult PLUGIN_API ZBVelmora::getState(IBStream* state) {
    if (!state || !core) return kResultFalse;
    uint8_t magic[8];
    std::memcpy(magic, kZBChunkMagic, 8);
    tresult r = state->write(magic, 8, nullptr);
    if (r != kResultOk) return r;
    uint8_t head[12];
    zbPutU32(head, kZBChunkVersion);
    zbPutU32(head + 4, zbc_get_bypass(core) ? 1u : 0u);
    zbPutU32(head + 8, ZBP_COUNT);
    r = state->write(head, 12, nullptr);
    if (r != kResultOk) return r;
    // The meters' slots stay zero: a reading is no setting, and the same settings save the same bytes.
    uint8_t body[4 * ZBP_COUNT];
    for (unsigned i = 0; i < ZBP_COUNT; ++i) {
        uint32_t bits;
        const float v = isMeterParam(i) ? 0.0f : zbc_get_param(core, i);
        std::memcpy(&bits, &v, 4);
        zbPutU32(body + 4 * i, bits);
    }
    return state->write(body, int32(sizeof body), nullptr);
}

tresult PLUGIN_API ZBVelmora::setState(IBStream* state) {
    if (!state || !core) return kResultFalse;
    uint8_t magic[8];
    if (!readExactly(state, magic, 8) || std::memcmp(magic, kZBChunkMagic, 8) != 0) return kResultFalse;
    uint8_t head[12];
    if (!readExactly(state, head, 12) || zbGetU32(head) != kZBChunkVersion) return kResultFalse;
    const uint32_t bypass = zbGetU32(head + 4);
    const uint32_t count = zbGetU32(head + 8);
    // The count comes from the stream and sizes the allocation below, so it is bounded first. It
    // need not equal ZBP_COUNT: applyValues is told how many values there are.
    if (count < 1 || count > kZBChunkMaxValues) return kResultFalse;
    std::vector<uint8_t> body(size_t(count) * 4);
    if (!readExactly(state, body.data(), int32(body.size()))) return kResultFalse;
    // Nothing has changed up to here.
    std::vector<float> values(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t bits = zbGetU32(&body[size_t(i) * 4]);
        std::memcpy(&values[i], &bits, 4);
    }
    applyValues(values.data(), values.size());
    finishRestore(bypass != 0);
    return kResultOk;
}

// Unlike setBypass this reports no edit, because a restored state is not a user action. The core
// must exist.
void ZBVelmora::restoreBypass(bool on) {
    zbc_set_bypass(core, on);
    setControllerValue(kBypassParamId, on ? 1.0 : 0.0);
}

// ---------------------------------------------------------------------------------------------------
// Editor host

float ZBVelmora::getParam(int id) {
    return core ? zbc_get_param(core, unsigned(id)) : 0.0f;
}

static bool contains(const std::vector<int32>& ids, int id) {
    for (int32 v : ids)
        if (v == id) return true;
    return false;
}

void ZBVelmora::beginEdit(int id) {
    // Ids that were not published are unknown to the host, so no gesture is opened for them;
    // setParam still passes their values to the core.
    if (contains(exposedParamIds, id)) SingleComponentEffect::beginEdit(ParamID(id));
}

void ZBVelmora::endEdit(int id) {
    if (contains(exposedParamIds, id)) SingleComponentEffect::endEdit(ParamID(id));
}

void ZBVelmora::setParam(int id, float value) {
    if (!core) return;
    zbc_set_param(core, unsigned(id), value);
    stateDirty = true;
    if (contains(exposedParamIds, id)) {
        if (ZBParam* p = paramFor(id)) {
            // Read back from the core rather than taken from value, so controller and host get
            // what the core actually kept after its value rule.
            const double n = zbNormalize(p->info, zbc_get_param(core, unsigned(id)));
            setControllerValue(ParamID(id), n);
            performEdit(ParamID(id), n);
        }
    }
    // Checks at once instead of waiting for the next timer call.
    checkLatency();
}

bool ZBVelmora::getBypass() {
    return core && zbc_get_bypass(core) != 0;
}

void ZBVelmora::setBypass(bool on) {
    if (!core) return;
    zbc_set_bypass(core, on ? 1 : 0);
    const double v = on ? 1.0 : 0.0;
    setControllerValue(kBypassParamId, v);
    // A switch is a complete gesture, so begin, perform and end are sent together; for setParam
    // the editor brackets the edit itself. stateDirty is left alone, as saveValues stores no
    // bypass.
    SingleComponentEffect::beginEdit(kBypassParamId);
    performEdit(kBypassParamId, v);
    SingleComponentEffect::endEdit(kBypassParamId);
}

bool ZBVelmora::getViz(ZbcViz* out) {
    if (!core || !out) return false;
    zbc_get_viz(core, out);
    // The caller's structure has been filled even when this returns false, so the result decides
    // whether it may be used.
    return out->version == ZBC_VIZ_VERSION && out->counter != 0;
}

void ZBVelmora::markDirty() {
    // Only notes the change; the file is written in shutDown.
    stateDirty = true;
}

void ZBVelmora::saveState() {
    // The flag stays set after the immediate write, so shutDown stores the values once more as
    // they are then.
    stateDirty = true;
    if (core) saveValues();
}
