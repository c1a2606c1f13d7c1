/*
 * Owns the engine of one AAX plug-in instance and translates between it and the host. EffectInit
 * creates the engine and one host parameter for each published engine parameter except meters.
 * Host values come in through UpdateParameterNormalizedValue. Engine changes go out through
 * engineHook: at once on the main thread, otherwise as atomic flags that TimerWakeup empties. The
 * editor reads and writes through custom-data blocks, and the state chunk carries the whole engine
 * state as one block. Once releaseEngine has run, the engine pointer is null, so the entry points
 * that use it test it first.
 */
#include "plugin/aax/AM_AAX_Parameters.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include <unistd.h>

#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_HostInfo.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "instrument/VexaKT.h"
#include "plugin/aax/AM_AAX_Algorithm.h"

namespace {

constexpr const char* kMasterBypassId = "MasterBypassID";

// Float to int32 without undefined behaviour for NaN or values out of range.
int32_t toInt(float v) {
    if (!std::isfinite(v))
        return 0;
    // 2147483520 is the largest float below 2^31. Clamping to 2147483647 would not do, because
    // that number rounds up to 2^31 as a float and the cast would overflow.
    return static_cast<int32_t>(std::clamp(v, -2147483520.0f, 2147483520.0f));
}

int32_t hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The kinds that become whole-number host parameters. EffectInit and setHostParameter must both
// decide by this test, or a value would be written with the wrong type.
bool isStepped(uint32_t kind) { return kind == AM_ParamType::kStepped || kind == AM_ParamType::kParamReference; }

// Keeps the float, double and integer forms of the rate in step. rateParamPerSample is derived
// from rateParam as it stands now, so a later change of rateParam has to recompute it.
void writeSampleRate(AM_HostInfo& info, double rate) {
    info.sampleRate = static_cast<float>(rate);
    info.samplePeriod = static_cast<float>(1.0 / rate);
    info.rateParamPerSample = info.rateParam / static_cast<float>(rate);
    info.sampleRateD = rate;
    info.samplePeriodD = 1.0 / rate;
    info.sampleRateInt = static_cast<int32_t>(rate);
}

}  // namespace

// The identifier is the published index in lower-case hexadecimal without leading zeros: 26
// becomes "1a". A negative index is written as "0", so callers must pass a real index.
void AM_AAX_identifierOf(int32_t publishedIndex, char* out, size_t size) {
    if (out == nullptr || size == 0)
        return;
    std::snprintf(out, size, "%x", static_cast<unsigned>(std::max(publishedIndex, 0)));
}

// Reverses AM_AAX_identifierOf, accepting both letter cases and stopping at the first character
// that is not a hexadecimal digit. "1A" gives 26. Null, an empty text or "MasterBypassID" gives 0,
// which is also a real index, so callers must single out the bypass before they parse.
int32_t AM_AAX_parseIdentifier(AAX_CParamID identifier) {
    if (identifier == nullptr)
        return 0;
    uint32_t value = 0;
    for (const char* c = identifier; *c != 0 && hexDigit(*c) >= 0; ++c) {
        value = (value << 4) | static_cast<uint32_t>(hexDigit(*c));
        // Tested after each digit, so the next shift by four bits cannot lose the top of the
        // value. The largest index that gets through is 0x7ffffff.
        if (value > 0x7ffffffu)
            return std::numeric_limits<int32_t>::max();  // names no parameter
    }
    return static_cast<int32_t>(value);
}

// ---- construction and life cycle ----

AM_AAX_Parameters::AM_AAX_Parameters(const PlugInDefinition& definition) : plugInId(definition.plugInId) {
    const char* name = definition.name != nullptr ? definition.name : "";
    AM_STD::log("inPlugDef name %s sub %s", name, name);
}

AM_AAX_Parameters::~AM_AAX_Parameters() {
    // A host that releases without Uninitialize still gets its engine torn down.
    releaseEngine();
}

AAX_Result AM_AAX_Parameters::EffectInit() {
    AM_STD::logString("EffectInit");
    masterBypassId.Set(kMasterBypassId);
    // onMainThread compares against this thread, so it has to be recorded before the engine can
    // send its first notification.
    mainThread_ = std::this_thread::get_id();

    auto* bypass = new AAX_CParameter<bool>(kMasterBypassId, AAX_CString("Master Bypass"), false,
                                            AAX_CBinaryTaperDelegate<bool>(),
                                            AAX_CBinaryDisplayDelegate<bool>("bypass", "on"), true);
    bypass->SetNumberOfSteps(2);
    bypass->SetType(AAX_eParameterType_Discrete);
    mParameterManager.AddParameter(bypass);

    engine = new VexaKT(plugInId);
    engine->setPluginAPI("AAX");
    engine->engage();
    engine->setHostName("Pro Tools");

    const int32_t all = std::max(engine->getNumAllParameters(), 0);
    // One bit per parameter, rounded up to whole 64-bit words: 64 parameters need one word, 65
    // need two. The array gets at least one word even when there are no parameters. It must exist
    // before the callback below is set, because handleNotification writes into it.
    changedWords_ = (all + 63) / 64;
    changedParameters_ = std::make_unique<std::atomic<uint64_t>[]>(static_cast<size_t>(std::max(changedWords_, 1)));
    engine->setNotifyCallback(&AM_AAX_Parameters::engineHook, reinterpret_cast<intptr_t>(this));

    const bool prefix = engine->getProcessDescription()->prefixParameterNames == 1;
    const int32_t published = engine->getNumParameters(true);
    for (int32_t i = 0; i < published; ++i) {
        const ParamInfo* info = engine->getParamInfo(i, true);
        // A skipped meter leaves a gap in the identifiers, since the others keep their published
        // index. Code that goes from index to host parameter must therefore look up by identifier
        // and not count positions.
        if (info == nullptr || info->kind() == AM_ParamType::kMeter)
            continue;
        std::string name(info->longNameText());
        if (prefix) {
            // With the prefix on, a parameter "Cutoff" of a module with the short name "Flt" is
            // shown as "Flt:Cutoff". The short name is read with a length limit because it may
            // fill its array with no terminating zero.
            if (const AM_ModuleEntry* module = engine->getModule(info->ownerIndex)) {
                const size_t length = strnlen(module->shortName, sizeof(module->shortName));
                name = std::string(module->shortName, length) + ":" + name;
            }
        }
        char identifier[16];
        AM_AAX_identifierOf(i, identifier, sizeof identifier);
        const float current = engine->getParameterValue(i, true);
        if (isStepped(info->kind())) {
            const int32_t lo = toInt(info->minValue), hi = toInt(info->maxValue);
            auto* p = new AAX_CParameter<int32_t>(identifier, AAX_CString(name), toInt(current),
                                                  AAX_CLinearTaperDelegate<int32_t>(lo, hi),
                                                  AAX_CNumberDisplayDelegate<int32_t>(), true);
            // The subtraction is done in 64 bits because the limits can lie almost 2^32 apart,
            // which would overflow an int32. An empty or reversed range gives 0 steps.
            p->SetNumberOfSteps(hi > lo ? static_cast<uint32_t>(static_cast<int64_t>(hi) - lo) : 0u);
            mParameterManager.AddParameter(p);
        } else {
            auto* p = new AAX_CParameter<float>(identifier, AAX_CString(name), current,
                                                AAX_CLinearTaperDelegate<float>(info->minValue, info->maxValue),
                                                AAX_CNumberDisplayDelegate<float>(), true);
            // A hundred steps per unit: a range of 0 to 1 gets 100, and -12 to 12 gets 2400. The
            // cap of 4.0e9 keeps the cast within uint32, and a range that is not finite or gives
            // less than one step reports 0.
            const float steps = (info->maxValue - info->minValue) * 100.0f;
            p->SetNumberOfSteps(std::isfinite(steps) && steps >= 1.0f ? static_cast<uint32_t>(std::min(steps, 4.0e9f))
                                                                      : 0u);
            mParameterManager.AddParameter(p);
        }
    }

    mPacketDispatcher.RegisterPacket(kMasterBypassId, kBypassField);
    reportLatency();
    engine->createBypassDelays(kBypassDelayFrames);
    songWindow_.start();
    AM_STD::logString("done EffectInit");
    return AAX_SUCCESS;
}

// Can be called twice: Uninitialize and the destructor both come here, and the second call finds a
// null pointer and returns.
void AM_AAX_Parameters::releaseEngine() {
    if (engine == nullptr)
        return;
    // The callback goes first, so that nothing the engine reports while it is being taken down
    // reaches this object.
    engine->setNotifyCallback(nullptr, 0);
    // A count of 1 means this is the last living instance, so the cache is written once and not by
    // each instance that closes. It has to happen while the engine still exists.
    if (engine->getInstanceCount() == 1)
        engine->writeMidiBankCache();
    engine->beforeDelete();
    delete engine;
    engine = nullptr;
    changedParameters_.reset();
    changedWords_ = 0;
}

AAX_Result AM_AAX_Parameters::Uninitialize() {
    AM_STD::logString("AM_AAX_Parameters::Uninitialize  1 ");
    releaseEngine();
    AM_STD::logString("AM_AAX_Parameters::Uninitialize  2 ");
    const AAX_Result result = AAX_CEffectParameters::Uninitialize();
    AM_STD::logString("AM_AAX_Parameters::Uninitialize  3 ");
    return result;
}

// The base class sees each notification first. Entering or leaving offline mode then switches the
// engine's render mode to 1 or 0, but only if it differs, so a repeated notification does not set
// the mode again.
AAX_Result AM_AAX_Parameters::NotificationReceived(AAX_CTypeID type, const void* data, uint32_t size) {
    const AAX_Result base = AAX_CEffectParameters::NotificationReceived(type, data, size);
    if (type != AAX_eNotificationEvent_EnteringOfflineMode && type != AAX_eNotificationEvent_ExitingOfflineMode)
        return base;
    const int32_t mode = type == AAX_eNotificationEvent_EnteringOfflineMode ? 1 : 0;
    if (engine != nullptr && engine->getRenderMode() != mode)
        engine->setRenderMode(mode);
    return AAX_SUCCESS;
}

// ---- parameters ----

AAX_IParameter* AM_AAX_Parameters::findParameter(AAX_CParamID identifier) const {
    if (identifier == nullptr)
        return nullptr;
    if (AAX_IParameter* p = mParameterManager.GetParameterByID(identifier))
        return p;
    // Hosts may write the hexadecimal digits in upper case or with leading zeros.
    const size_t length = std::strlen(identifier);
    const auto isHex = [](char c) { return hexDigit(c) >= 0; };
    // The whole text must be hexadecimal, because the parser would otherwise stop early and take
    // "1z" for parameter 1.
    if (length == 0 || length > 8 || !std::all_of(identifier, identifier + length, isHex))
        return nullptr;
    char canonical[16];
    AM_AAX_identifierOf(AM_AAX_parseIdentifier(identifier), canonical, sizeof canonical);
    return mParameterManager.GetParameterByID(canonical);
}

// The way in for host values. The master bypass is only marked as pending here, for
// GenerateCoefficients to post; other parameters go straight to the engine by their published
// index.
AAX_Result AM_AAX_Parameters::UpdateParameterNormalizedValue(AAX_CParamID identifier, double value,
                                                             AAX_EUpdateSource) {
    AAX_IParameter* parameter = findParameter(identifier);
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    if (!std::isfinite(value)) {
        AM_STD::log("AM_AAX_Parameters::UpdateParameterNormalizedValue - ignored a value that is not a number for %s",
                    identifier);
        return AAX_ERROR_INVALID_PARAMETER_ID;
    }
    value = std::clamp(value, 0.0, 1.0);
    parameter->UpdateNormalizedValue(value);
    // Has to come before the index is parsed: "MasterBypassID" does not begin with a hexadecimal
    // digit and would be read as parameter 0.
    if (std::strcmp(parameter->Identifier(), kMasterBypassId) == 0) {
        ++mNumPlugInChanges;
        bypassPending.store(1);
        return AAX_SUCCESS;
    }
    if (engine != nullptr) {
        const int32_t index = AM_AAX_parseIdentifier(parameter->Identifier());
        engine->setParameterNormalized(index, static_cast<float>(value), true);
        // CompareActiveChunk reports a difference as soon as this count is above zero.
        changeCount.fetch_add(1);
        // Setting a parameter with this flag can change others as well, so the host's copies are
        // all read again from the engine.
        if (const ParamInfo* info = engine->getParamInfo(index, true);
            info != nullptr && (info->flags & AM_ParamFlag::kRereadAll) != 0)
            UpdateParametersInHost();
    }
    ++mNumPlugInChanges;
    return AAX_SUCCESS;
}

// Takes a plain value in the parameter's own range, not a normalised one. It does nothing when the
// index has no host parameter, as with a meter, or when the kind is neither stepped nor
// continuous.
void AM_AAX_Parameters::setHostParameter(int32_t publishedIndex, const ParamInfo& info, float value) {
    char identifier[16];
    AM_AAX_identifierOf(publishedIndex, identifier, sizeof identifier);
    AAX_IParameter* parameter = mParameterManager.GetParameterByID(identifier);
    if (parameter == nullptr)
        return;
    const uint32_t kind = info.kind();
    // Stepped values are rounded to the nearest whole number, halves upwards: 2.5 becomes 3 and
    // -1.5 becomes -1. A plain cast would turn 2.999 into 2.
    if (isStepped(kind))
        parameter->SetValueWithInt32(toInt(std::floor(value + 0.5f)));
    else if (kind == AM_ParamType::kContinuous || kind == AM_ParamType::kXYCoordinate)
        parameter->SetValueWithFloat(value);
}

void AM_AAX_Parameters::UpdateParametersInHost() {
    // Writing a host parameter can lead back to UpdateParameterNormalizedValue, and from there to
    // this method if the parameter has kRereadAll. The flag makes such a nested call return at
    // once instead of starting another full pass.
    if (engine == nullptr || updatingHost_)
        return;
    updatingHost_ = true;
    AM_STD::logString("AM_AAX_Parameters::UpdateParametersInHost()");
    // By identifier, not by position: a published meter has no AAX parameter.
    const int32_t published = engine->getNumParameters(true);
    for (int32_t p = 0; p < published; ++p)
        if (const ParamInfo* info = engine->getParamInfo(p, true))
            setHostParameter(p, *info, engine->getParameterValue(p, true));
    AM_STD::logString("/ AM_AAX_Parameters::UpdateParametersInHost()");
    updatingHost_ = false;
}

// Sends the bypass state to the algorithm, and only when a change is pending. The flag is cleared
// after the post has succeeded, so a failed post is tried again on the next call.
AAX_Result AM_AAX_Parameters::GenerateCoefficients() {
    if (bypassPending.load() != 1)
        return AAX_SUCCESS;
    AAX_IParameter* bypass = mParameterManager.GetParameterByID(kMasterBypassId);
    bool on = false;
    if (bypass == nullptr || !bypass->GetValueAsBool(&on))
        return AAX_SUCCESS;
    const int32_t packet = on ? 1 : 0;
    AAX_CFieldIndex field = mPacketDispatcher.FieldIndex(kMasterBypassId);
    if (field < 0)
        field = kBypassField;
    if (mController == nullptr || mController->PostPacket(field, &packet, sizeof packet) != AAX_SUCCESS)
        return AAX_ERROR_NULL_OBJECT;  // stays pending for the next call
    bypassPending.store(0);
    return AAX_SUCCESS;
}

// Fills the algorithm's private data with the engine pointer, which is how the algorithm reaches
// the engine, and brings the engine's sample rate up to date. Any other field is refused.
AAX_Result AM_AAX_Parameters::ResetFieldData(AAX_CFieldIndex field, void* data, uint32_t size) const {
    AM_STD::logString("ResetFieldData");
    if (field != kPrivateDataField)
        return AAX_ERROR_INVALID_FIELD_INDEX;
    if (engine == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    // The field holds the engine pointer whole: a smaller block would cut it.
    if (data == nullptr || size < sizeof(AM_AudioMan*)) {
        AM_STD::log("AM_AAX_Parameters::ResetFieldData - a private data block of %d bytes cannot hold the engine",
                    static_cast<int32_t>(size));
        return AAX_ERROR_INCORRECT_CHUNK_SIZE;
    }
    // The engine is reset before its pointer is handed out, so the algorithm starts from a cleared
    // engine.
    engine->reset();
    // The block is treated as an array of pointers, each set to the same engine. With 8-byte
    // pointers, a block of 20 bytes gets two and its last four bytes stay as they were.
    const uint32_t slots = size / static_cast<uint32_t>(sizeof(AM_AudioMan*));
    AM_STD::log("AM_AAX_Parameters::ResetFieldData AudioMen: %d", static_cast<int32_t>(slots));
    for (uint32_t k = 0; k < slots; ++k)
        std::memcpy(static_cast<char*>(data) + k * sizeof(AM_AudioMan*), &engine, sizeof(AM_AudioMan*));

    float rate = 0.0f;
    const bool answered = mController != nullptr && mController->GetSampleRate(&rate) == AAX_SUCCESS &&
                          std::isfinite(rate) && rate > 0.0f;
    if (AM_HostInfo* info = engine->getHostInfo()) {
        if (answered) {
            writeSampleRate(*info, rate);
        } else {
            // A rate of 1 would put every filter and envelope far out of tune: keep the last one.
            AM_STD::logString("AM_AAX_Parameters::ResetFieldData - the host gave no sample rate");
            // Written as a negated comparison so that a stored rate that is not a number also
            // counts as missing. 48000 is used only when there is no earlier rate to keep.
            if (!(info->sampleRate > 0.0f))
                writeSampleRate(*info, 48000.0);
        }
    }
    return AAX_SUCCESS;
}

// ---- state chunk ----

AAX_Result AM_AAX_Parameters::GetNumberOfChunks(int32_t* count) const {
    if (count == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *count = 1;
    return AAX_SUCCESS;
}

AAX_Result AM_AAX_Parameters::GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkId) const {
    if (index != 0 || chunkId == nullptr)
        return AAX_ERROR_INVALID_CHUNK_INDEX;
    *chunkId = static_cast<AAX_CTypeID>(VexaKTIds::kChunkId);
    return AAX_SUCCESS;
}

// Does more than measure: prepareStateInfo builds the state that GetChunk then fetches. The host
// has to call this first, and the size it gets belongs to that prepared state.
AAX_Result AM_AAX_Parameters::GetChunkSize(AAX_CTypeID chunkId, uint32_t* size) const {
    if (chunkId != static_cast<AAX_CTypeID>(VexaKTIds::kChunkId))
        return AAX_SUCCESS;
    if (size == nullptr || engine == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *size = static_cast<uint32_t>(std::max(engine->prepareStateInfo(nullptr), 0));
    return AAX_SUCCESS;
}

AAX_Result AM_AAX_Parameters::GetChunk(AAX_CTypeID chunkId, AAX_SPlugInChunk* chunk) const {
    if (chunkId != static_cast<AAX_CTypeID>(VexaKTIds::kChunkId))
        return AAX_SUCCESS;
    if (chunk == nullptr || engine == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    AM_STD::logString("GetChunk");
    int32_t size = 0;
    const char* text = engine->fetchStateInfo(&size);
    chunk->fVersion = 1;
    chunk->fManufacturerID = static_cast<AAX_CTypeID>(VexaKTIds::kMakerCode);
    chunk->fProductID = static_cast<AAX_CTypeID>(plugInDefinitions().front().plugInId);
    chunk->fPlugInID = static_cast<AAX_CTypeID>(engine->getPlugInID());
    chunk->fChunkID = chunkId;
    if (text == nullptr || size <= 0) {
        // The record was sized by GetChunkSize; without its text there is nothing that fits.
        AM_STD::logString("GetChunk: no state was prepared by GetChunkSize");
        chunk->fSize = 0;
        chunk->fData[0] = 0;
        return AAX_ERROR_INCORRECT_CHUNK_SIZE;
    }
    // The data runs on past the record's one declared byte, into the room the host allocated.
    chunk->fSize = size;
    // Copies one byte more than fSize reports, the one after the text: a state of 10 bytes copies
    // 11. The prepared text must therefore have size + 1 readable bytes.
    std::memcpy(chunk->fData, text, static_cast<size_t>(size) + 1);
    AM_STD::logString("/ GetChunk");
    return AAX_SUCCESS;
}

// Loads a saved state into the engine and then brings the host's parameters into line with it. If
// the engine refuses the state, neither the host's values nor the change count are touched.
AAX_Result AM_AAX_Parameters::SetChunk(AAX_CTypeID chunkId, const AAX_SPlugInChunk* chunk) {
    if (chunkId != static_cast<AAX_CTypeID>(VexaKTIds::kChunkId))
        return AAX_SUCCESS;
    if (chunk == nullptr || engine == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (chunk->fSize <= 0) {
        AM_STD::log("AM_AAX_Parameters::SetChunk - refused a chunk of %d bytes", chunk->fSize);
        return AAX_ERROR_MALFORMED_CHUNK;
    }
    const bool inSong = songWindow_.isOpen();
    if (inSong) {
        // Set before the state is loaded, so that the engine can already see it while loading.
        engine->getProcessDescription()->loadedFromSong = 1;
        AM_STD::logString("IN SONG!");
    }
    if (!engine->setStateInfo(chunk->fData, chunk->fSize, inSong ? 1 : 0)) {
        AM_STD::logString("AM_AAX_Parameters::SetChunk - the engine refused the state");
        return AAX_ERROR_MALFORMED_CHUNK;
    }
    UpdateParametersInHost();
    // Must come after UpdateParametersInHost, because host updates triggered by that pass can come
    // back and raise the count. Cleared earlier, a freshly loaded state would already look
    // changed.
    changeCount.store(0);
    return AAX_SUCCESS;
}

// Does not compare any bytes of the chunk. The state counts as equal as long as the change count
// is 0, which SetChunk restores after a successful load.
AAX_Result AM_AAX_Parameters::CompareActiveChunk(const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual) const {
    if (chunk == nullptr || isEqual == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (chunk->fChunkID == static_cast<AAX_CTypeID>(VexaKTIds::kChunkId))
        *isEqual = changeCount.load() == 0 ? 1 : 0;
    return AAX_SUCCESS;
}

// ---- custom data ----

bool AM_AAX_Parameters::propertySize(AAX_CTypeID blockId, uint32_t* size) {
    using namespace AM_AAX_Custom;
    AM_STD::logString("k_PropertySize");
    AM_STD::logString("AM_AAX_Parameters::getPropertySize");
    *size = 0;
    switch (blockId) {
    case k_ParamInfoList: {
        const int32_t count = std::max(engine->getNumAllParameters(), 0);
        AM_STD::log("GetCustomData k_ParamInfoList numParameterInfos %d", count);
        *size = static_cast<uint32_t>(sizeof(ParamInfo)) * static_cast<uint32_t>(count);
        return true;
    }
    case k_ModuleList: {
        const int32_t count = engine->getModuleTable() != nullptr ? std::max(engine->getNumModules(), 0) : 0;
        AM_STD::log("GetCustomData k_ModuleList numInfos %d", count);
        *size = static_cast<uint32_t>(sizeof(AM_ModuleEntry)) * static_cast<uint32_t>(count);
        return true;
    }
    case k_ValueString:
        *size = kValueStringSize;
        return true;
    case k_ProcessDescription:
        *size = sizeof(ProcessDescription);
        return true;
    // The size of the state is known only once it has been built, so the text is built here and
    // kept. The later k_State request hands out this same text, so size and content agree even if
    // the engine changes in between.
    case k_State: {
        int32_t length = 0;
        const char* text = engine->getStateInfo(&length, 1, nullptr);
        pendingState = text != nullptr && length > 0;
        pendingStateText.assign(pendingState ? text : "", pendingState ? static_cast<size_t>(length) : 0);
        *size = static_cast<uint32_t>(pendingStateText.size());
        return true;
    }
    case k_AudioMan:
        *size = sizeof(AM_AudioMan*);
        return true;
    case k_ProcessID:
        *size = 8;
        return true;
    default:
        break;
    }
    // Any id that is not a named block is taken as an internal parameter index, not a published
    // one.
    const ParamInfo* info = blockId < 0x7fffffffu ? engine->getParamInfo(static_cast<int32_t>(blockId), false) : nullptr;
    if (info == nullptr) {
        AM_STD::log("AM_AAX_Parameters::getPropertySize - unknown block %d", static_cast<int32_t>(blockId));
        return false;
    }
    *size = info->kind() == AM_ParamType::kComplex ? static_cast<uint32_t>(std::max(toInt(info->maxValue), 0)) : 4u;
    return true;
}

AAX_Result AM_AAX_Parameters::GetCustomData(AAX_CTypeID blockId, uint32_t size, void* data, uint32_t* written) {
    using namespace AM_AAX_Custom;
    uint32_t dummy = 0;
    if (written == nullptr)
        written = &dummy;
    *written = 0;
    if (engine == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    auto* out = static_cast<uint8_t*>(data);
    // Every block is checked against the room the caller gave before anything is written.
    auto fits = [&](uint32_t needed) {
        if (out != nullptr && size >= needed)
            return true;
        AM_STD::log("AM_AAX_Parameters::GetCustomData - block %d needs %d bytes, %d given",
                    static_cast<int32_t>(blockId), static_cast<int32_t>(needed), static_cast<int32_t>(size));
        return false;
    };

    switch (blockId) {
    // The same four bytes serve both ways: they come in holding the id of the block asked about
    // and go out holding its size. An unknown block gets size 0 together with the error.
    case k_PropertySize: {
        if (!fits(4))
            return AAX_ERROR_INCORRECT_CHUNK_SIZE;
        uint32_t asked = 0;
        std::memcpy(&asked, out, 4);
        uint32_t answer = 0;
        const bool known = propertySize(asked, &answer);
        std::memcpy(out, &answer, 4);
        *written = 4;
        return known ? AAX_SUCCESS : AAX_ERROR_INVALID_PARAMETER_ID;
    }
    case k_ParamInfoList: {
        const int32_t count = std::max(engine->getNumAllParameters(), 0);
        const uint32_t needed = static_cast<uint32_t>(sizeof(ParamInfo)) * static_cast<uint32_t>(count);
        if (!fits(needed))
            return AAX_ERROR_INCORRECT_CHUNK_SIZE;
        for (int32_t i = 0; i < count; ++i) {
            const ParamInfo* info = engine->getParamInfo(i, false);
            // A missing entry is filled with a default one instead of being skipped, so that
            // position i in the copied table remains parameter i.
            const ParamInfo blank;
            std::memcpy(out + static_cast<size_t>(i) * sizeof(ParamInfo), info != nullptr ? info : &blank,
                        sizeof(ParamInfo));
        }
        *written = needed;
        return AAX_SUCCESS;
    }
    case k_ModuleList: {
        const AM_ModuleEntry* table = engine->getModuleTable();
        const int32_t count = table != nullptr ? std::max(engine->getNumModules(), 0) : 0;
        const uint32_t needed = static_cast<uint32_t>(sizeof(AM_ModuleEntry)) * static_cast<uint32_t>(count);
        if (!fits(needed))
            return AAX_ERROR_INCORRECT_CHUNK_SIZE;
        if (needed > 0)
            std::memcpy(out, table, needed);
        *written = needed;
        return AAX_SUCCESS;
    }
    // The request and the answer share one buffer: the parameter index in bytes 0 to 3, the value
    // as a float in bytes 4 to 7, and the text from kValueStringTextOffset on. A null buffer only
    // asks for the size. For parameters that are not stepped the buffer is left as it came.
    case k_ValueString: {
        *written = kValueStringSize;
        if (out == nullptr)
            return AAX_SUCCESS;
        if (!fits(kValueStringSize)) {
            *written = 0;
            return AAX_ERROR_INCORRECT_CHUNK_SIZE;
        }
        int32_t index = 0;
        float value = 0.0f;
        std::memcpy(&index, out, 4);
        std::memcpy(&value, out + 4, 4);
        const ParamInfo* info = engine->getParamInfo(index, false);
        if (info == nullptr || info->kind() != AM_ParamType::kStepped)
            return AAX_SUCCESS;
        char text[kValueStringSize - kValueStringTextOffset] = {};
        const AM_ValueName* names = nullptr;
        const int32_t count = engine->getValueStrings(index, &names, false);
        // The names are counted from the parameter's minimum: with a minimum of 1, the value 3
        // picks names[2].
        const int32_t position = toInt(value - info->minValue);
        // A value outside the list of names is shown as its number.
        if (names != nullptr && position >= 0 && position < count)
            std::memcpy(text, names[position], strnlen(names[position], sizeof text - 1));
        else
            std::snprintf(text, sizeof text, "%d", toInt(value));
        std::memcpy(out + kValueStringTextOffset, text, sizeof text);
        return AAX_SUCCESS;
    }
    case k_ProcessDescription:
        if (!fits(sizeof(ProcessDescription)))
            return AAX_ERROR_INCORRECT_CHUNK_SIZE;
        std::memcpy(out, engine->getProcessDescription(), sizeof(ProcessDescription));
        *written = sizeof(ProcessDescription);
        return AAX_SUCCESS;
    case k_State: {
        // The state can be fetched once per size query. A buffer that is too small leaves the text
        // pending, so the caller can try again with a larger one.
        if (!pendingState) {
            AM_STD::logString("can not get k_State prior to size query");
            return AAX_SUCCESS;
        }
        const auto length = static_cast<uint32_t>(pendingStateText.size());
        if (!fits(length))
            return AAX_ERROR_INCORRECT_CHUNK_SIZE;
        std::memcpy(out, pendingStateText.data(), length);
        *written = length;
        pendingState = false;
        pendingStateText.clear();
        return AAX_SUCCESS;
    }
    case k_AudioMan:
        // The whole pointer: the editor in this process uses it as it is.
        if (!fits(sizeof(AM_AudioMan*)))
            return AAX_ERROR_INCORRECT_CHUNK_SIZE;
        std::memcpy(out, &engine, sizeof(AM_AudioMan*));
        *written = sizeof(AM_AudioMan*);
        return AAX_SUCCESS;
    // Lets the editor compare this process with its own before it uses the pointer from
    // k_AudioMan, which means nothing in another process.
    case k_ProcessID: {
        if (!fits(8))
            return AAX_ERROR_INCORRECT_CHUNK_SIZE;
        const int32_t words[2] = {static_cast<int32_t>(::getpid()), 0};
        std::memcpy(out, words, 8);
        *written = 8;
        return AAX_SUCCESS;
    }
    default:
        break;
    }

    const ParamInfo* info = blockId < 0x7fffffffu ? engine->getParamInfo(static_cast<int32_t>(blockId), false) : nullptr;
    if (info == nullptr) {
        AM_STD::log("AM_AAX_Parameters::GetCustomData - unknown block %d", static_cast<int32_t>(blockId));
        return AAX_ERROR_INVALID_PARAMETER_ID;
    }
    const auto index = static_cast<int32_t>(blockId);
    if (info->kind() == AM_ParamType::kComplex) {
        const auto capacity = static_cast<uint32_t>(std::max(toInt(info->maxValue), 0));
        if (!fits(capacity))
            return AAX_ERROR_INCORRECT_CHUNK_SIZE;
        // Always delivers the full capacity, with zeros when the engine has no data. The engine's
        // block must hold at least maxValue bytes, because that many are read from it.
        if (const void* bytes = engine->getParameterValueComplex(index))
            std::memcpy(out, bytes, capacity);
        else
            std::memset(out, 0, capacity);
        *written = capacity;
        return AAX_SUCCESS;
    }
    if (!fits(4))
        return AAX_ERROR_INCORRECT_CHUNK_SIZE;
    const float value = engine->getParameterValue(index, false);
    std::memcpy(out, &value, 4);
    *written = 4;
    return AAX_SUCCESS;
}

AAX_Result AM_AAX_Parameters::SetCustomData(AAX_CTypeID blockId, uint32_t size, const void* data) {
    using namespace AM_AAX_Custom;
    // Handled before the engine is checked, so an editor can still unregister after the engine has
    // been released.
    if (blockId == k_ViewInterface) {
        // The block is the editor's pointer itself: size 4 registers it, null unregisters any;
        // size 0 with a pointer unregisters that editor only, if it is still the registered one.
        auto* editor = static_cast<AM_AAX_EditorLink*>(const_cast<void*>(data));
        // Compare and exchange covers a new editor that registers before the old one leaves: the
        // old one's late call then finds a different pointer and changes nothing.
        if (size == 0 && editor != nullptr)
            viewInterface.compare_exchange_strong(editor, nullptr);
        else
            viewInterface.store(editor);
        return AAX_SUCCESS;
    }
    if (engine == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (blockId == k_State) {
        if (data == nullptr || size == 0 || size > 0x7fffffffu) {
            AM_STD::log("AM_AAX_Parameters::SetCustomData - no state to load (%d bytes)", static_cast<int32_t>(size));
            return AAX_ERROR_INCORRECT_CHUNK_SIZE;
        }
        if (!engine->setStateInfo(static_cast<const char*>(data), static_cast<int32_t>(size), 0))
            return AAX_ERROR_MALFORMED_CHUNK;
        UpdateParametersInHost();
        return AAX_SUCCESS;
    }
    // Comes after the k_ViewInterface and k_State branches, which accept data. The remaining named
    // blocks are ignored without an error.
    if (blockId >= k_PropertySize && blockId <= k_ProcessID)
        return AAX_SUCCESS;  // blocks the data model only answers
    const ParamInfo* info = blockId < 0x7fffffffu ? engine->getParamInfo(static_cast<int32_t>(blockId), false) : nullptr;
    if (info == nullptr) {
        AM_STD::log("AM_AAX_Parameters::SetCustomData - unknown block %d", static_cast<int32_t>(blockId));
        return AAX_SUCCESS;
    }
    const auto index = static_cast<int32_t>(blockId);
    if (data == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (info->kind() == AM_ParamType::kComplex) {
        const auto capacity = static_cast<uint32_t>(std::max(toInt(info->maxValue), 0));
        // Extra data is cut off: 600 bytes for a parameter with a capacity of 512 pass on 512.
        // Shorter data is passed with its own length.
        engine->setParameterValueComplex(index, data, static_cast<int32_t>(std::min(size, capacity)));
        return AAX_SUCCESS;
    }
    if (size < 4)
        return AAX_ERROR_INCORRECT_CHUNK_SIZE;
    float value = 0.0f;
    std::memcpy(&value, data, 4);
    if (!std::isfinite(value))
        return AAX_ERROR_INVALID_PARAMETER_ID;
    engine->setParameterValue(index, value, 0);
    if ((info->flags & AM_ParamFlag::kRereadAll) != 0)
        UpdateParametersInHost();
    return AAX_SUCCESS;
}

// ---- engine notifications ----

int32_t AM_AAX_Parameters::engineHook(int32_t code, int32_t value, intptr_t userData) {
    if (auto* self = reinterpret_cast<AM_AAX_Parameters*>(userData))
        self->handleNotification(code, value);
    return 0;
}

// The thread alone is not enough: a host may run the algorithm on the main thread. Notifications
// raised inside such a call are queued like those from an audio thread.
bool AM_AAX_Parameters::onMainThread() const {
    return std::this_thread::get_id() == mainThread_ && !AM_AAX_inAlgorithmCall();
}

void AM_AAX_Parameters::handleNotification(int32_t code, int32_t value) {
    if (engine == nullptr)
        return;
    const bool direct = onMainThread();
    switch (code) {
    case AM_AudioMan::kNotifyParameter: {
        const ParamInfo* info = engine->getParamInfo(value, false);
        if (info == nullptr)
            return;
        if (info->kind() == AM_ParamType::kComplex) {
            // Raw data is queued even on the main thread, because it has no host parameter to set.
            // It waits until takePendingComplexChange collects it.
            addPendingComplexChange(value);
        } else if (direct) {
            deliverParameterChange(value);
        } else if (value < changedWords_ * 64) {
            // Parameter 130 sets bit 2 of word 2. Several changes before the next timer call set
            // the same bit, so the parameter is delivered once, with the value it has by then.
            changedParameters_[static_cast<size_t>(value / 64)].fetch_or(uint64_t{1} << (value % 64),
                                                                         std::memory_order_relaxed);
            // Stored after the bit and with release order, so a main thread that sees the flag
            // also sees the bit.
            changedAny_.store(true, std::memory_order_release);
        }
        return;
    }
    case AM_AudioMan::kNotifyProgram:
        direct ? programChanged() : programPending_.store(true);
        return;
    case AM_AudioMan::kNotifyLatency:
        direct ? reportLatency() : latencyPending_.store(true);
        return;
    default:
        return;
    }
}

// Takes an internal index. A published parameter goes to the host, which tells the editor itself;
// an unpublished one is unknown to the host, so a registered editor is told directly.
void AM_AAX_Parameters::deliverParameterChange(int32_t index) {
    const ParamInfo* info = engine->getParamInfo(index, false);
    if (info == nullptr || info->kind() == AM_ParamType::kComplex)
        return;
    if (info->publishedIndex >= 0) {
        setHostParameter(info->publishedIndex, *info, engine->getParameterValue(info->publishedIndex, true));
    } else if (AM_AAX_EditorLink* view = viewInterface.load()) {
        const float v = engine->getParameterValue(index, false);
        view->extern_setParameter(index, &v, 0);
    }
}

// The host's values are refreshed before the editor is told, so the editor finds the new program's
// values when it reads them from the host.
void AM_AAX_Parameters::programChanged() {
    UpdateParametersInHost();
    if (AM_AAX_EditorLink* view = viewInterface.load())
        view->presentPresetChanged();
}

void AM_AAX_Parameters::reportLatency() {
    if (engine == nullptr)
        return;
    const ProcessDescription* d = engine->getProcessDescription();
    AM_STD::log("%s AAX telling %s about %d samples latency", d->folderName, engine->getHostName(), d->latency);
    if (mController != nullptr)
        mController->SetSignalLatency(d->latency);
}

// Delivers what other threads have left behind. It returns at once when called from the wrong
// thread or from inside the algorithm, and the flags then stay set for a later call.
void AM_AAX_Parameters::serviceMainThread() {
    if (engine == nullptr || !onMainThread())
        return;
    engine->takeDeferredNotifications();
    // The flag is cleared before the words are read. A bit set during the scan is either picked up
    // now or found on the next call, because its writer raises the flag again.
    if (changedAny_.exchange(false, std::memory_order_acq_rel)) {
        for (int32_t w = 0; w < changedWords_; ++w) {
            uint64_t bits = changedParameters_[static_cast<size_t>(w)].exchange(0, std::memory_order_relaxed);
            while (bits != 0) {
                const int bit = std::countr_zero(bits);
                // Clears the lowest set bit, so the loop runs once per changed parameter: binary
                // 1010 delivers bit 1, then bit 3.
                bits &= bits - 1;
                deliverParameterChange(w * 64 + bit);
            }
        }
    }
    if (programPending_.exchange(false))
        programChanged();
    if (latencyPending_.exchange(false))
        reportLatency();
}

AAX_Result AM_AAX_Parameters::TimerWakeup() {
    serviceMainThread();
    return AAX_SUCCESS;
}

// Slots hold the index plus one, since 0 marks a free slot: parameter 0 is stored as 1. An index
// already waiting is not added again.
void AM_AAX_Parameters::addPendingComplexChange(int32_t index) {
    const int32_t entry = index + 1;
    for (auto& slot : pendingComplex_)
        if (slot.load(std::memory_order_relaxed) == entry)
            return;
    for (auto& slot : pendingComplex_) {
        int32_t expected = 0;
        // Claims the slot only if it is still free, so two threads cannot take the same one. The
        // loser moves on to the next slot.
        if (slot.compare_exchange_strong(expected, entry, std::memory_order_acq_rel))
            return;
    }
}

// Hands out one waiting index and frees its slot, or gives -1 when none is left, so a caller
// repeats it until it sees -1. The order is that of the slots, not of the changes.
int32_t AM_AAX_Parameters::takePendingComplexChange() {
    for (auto& slot : pendingComplex_) {
        const int32_t entry = slot.exchange(0, std::memory_order_acq_rel);
        if (entry != 0)
            return entry - 1;
    }
    return -1;
}
