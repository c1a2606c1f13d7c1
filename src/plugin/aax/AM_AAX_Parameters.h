#pragma once
// The data model of one AAX plug-in instance. It owns the instance's engine (the product class),
// presents the master bypass and every published engine parameter except meters to the host as
// AAX parameters (identifier: the published index in lower-case hexadecimal), keeps the instance
// state as one chunk of preset text, answers the editor's custom-data blocks and turns the
// engine's notifications into host calls.
//
// Threads: the host's main thread for the life cycle, chunks, custom data and TimerWakeup; its
// parameter thread for UpdateParameterNormalizedValue and GenerateCoefficients. The engine may
// notify from the audio thread (MIDI-driven changes): such notifications only leave flags, which
// the next TimerWakeup (or serviceMainThread) on the main thread turns into host calls.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "plugin/AM_SongRestoreWindow.h"
#include "plugin/aax/sdk/AAX_CEffectParameters.h"

class AM_AudioMan;
struct ParamInfo;
struct PlugInDefinition;

// What the data model tells an editor that registered itself through custom data: an
// unpublished parameter's new value and a program change. The editor's view interface implements
// it; calls come on the main thread.
class AM_AAX_EditorLink {
public:
    virtual ~AM_AAX_EditorLink() = default;
    virtual void extern_setParameter(int32_t index, const float* value, int32_t flags) = 0;
    virtual void presentPresetChanged() = 0;
};

// Custom-data blocks between the editor and the data model. Any other ID is an internal
// parameter index.
namespace AM_AAX_Custom {
inline constexpr AAX_CTypeID k_PropertySize = 1000000;
inline constexpr AAX_CTypeID k_ParamInfoList = 1000001;
inline constexpr AAX_CTypeID k_ModuleList = 1000002;
inline constexpr AAX_CTypeID k_ValueString = 1000003;
inline constexpr AAX_CTypeID k_ProcessDescription = 1000004;
inline constexpr AAX_CTypeID k_State = 1000005;
inline constexpr AAX_CTypeID k_ViewInterface = 1000006;
inline constexpr AAX_CTypeID k_AudioMan = 1000007;
inline constexpr AAX_CTypeID k_ProcessID = 1000008;
inline constexpr uint32_t kValueStringSize = 40;
inline constexpr uint32_t kValueStringTextOffset = 8;
}  // namespace AM_AAX_Custom

// The AAX identifier of a published index ("0", "1", ..., "a", "1f"); out holds at least 9 bytes.
void AM_AAX_identifierOf(int32_t publishedIndex, char* out, size_t size);
// The published index of an identifier: hexadecimal digits of either case up to the first other
// character; 0 when it starts with none.
int32_t AM_AAX_parseIdentifier(AAX_CParamID identifier);

class AM_AAX_Parameters : public AAX_CEffectParameters {
public:
    static constexpr int32_t kBypassDelayFrames = 4096;
    static constexpr int32_t kPendingComplexSlots = 32;
    static constexpr AAX_CFieldIndex kBypassField = 0;
    static constexpr AAX_CFieldIndex kPrivateDataField = 4;

    explicit AM_AAX_Parameters(const PlugInDefinition& definition);
    ~AM_AAX_Parameters() override;

    AAX_Result Uninitialize() override;
    AAX_Result NotificationReceived(AAX_CTypeID type, const void* data, uint32_t size) override;
    AAX_Result UpdateParameterNormalizedValue(AAX_CParamID identifier, double value, AAX_EUpdateSource source) override;
    AAX_Result GenerateCoefficients() override;
    AAX_Result ResetFieldData(AAX_CFieldIndex field, void* data, uint32_t size) const override;
    AAX_Result GetNumberOfChunks(int32_t* count) const override;
    AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkId) const override;
    AAX_Result GetChunkSize(AAX_CTypeID chunkId, uint32_t* size) const override;
    AAX_Result GetChunk(AAX_CTypeID chunkId, AAX_SPlugInChunk* chunk) const override;
    AAX_Result SetChunk(AAX_CTypeID chunkId, const AAX_SPlugInChunk* chunk) override;
    AAX_Result CompareActiveChunk(const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual) const override;
    AAX_Result GetCustomData(AAX_CTypeID blockId, uint32_t size, void* data, uint32_t* written) override;
    AAX_Result SetCustomData(AAX_CTypeID blockId, uint32_t size, const void* data) override;
    AAX_Result TimerWakeup() override;

    // The engine's notification hook (user data: this object).
    static int32_t engineHook(int32_t code, int32_t value, intptr_t userData);
    // Sets every published parameter's AAX parameter to the engine's value.
    void UpdateParametersInHost();
    void reportLatency();
    // Delivers what other threads left for the main thread.
    void serviceMainThread();

    // A raw-data parameter whose data the engine changed, oldest first; -1 when none is pending.
    int32_t takePendingComplexChange();

    // ---- read-outs ----
    AM_AudioMan* getEngine() const { return engine; }
    int32_t getPlugInId() const { return plugInId; }
    int32_t getChangeCount() const { return changeCount.load(); }
    bool isBypassPending() const { return bypassPending.load() != 0; }
    AAX_IParameter* findParameter(AAX_CParamID identifier) const;
    AM_AAX_EditorLink* getViewInterface() const { return viewInterface.load(); }
    // For tests: the moment EffectInit finished, in seconds since 1970.
    // For tests: as if the effect had been initialised `age` ago.
    void setAge(AM_SongRestoreWindow::Clock::duration age) { songWindow_.setAge(age); }

protected:
    AAX_Result EffectInit() override;

private:
    void handleNotification(int32_t code, int32_t value);
    void deliverParameterChange(int32_t index);
    void programChanged();
    void setHostParameter(int32_t publishedIndex, const ParamInfo& info, float value);
    bool onMainThread() const;
    void addPendingComplexChange(int32_t index);
    void releaseEngine();
    // The size of a custom-data block (the k_PropertySize query); false for an unknown block.
    bool propertySize(AAX_CTypeID blockId, uint32_t* size);

    AAX_CString masterBypassId;
    std::atomic<int32_t> bypassPending{0};
    int32_t plugInId = 0;
    AM_AudioMan* engine = nullptr;
    AM_SongRestoreWindow songWindow_;
    std::atomic<int32_t> changeCount{0};
    // The state text of the last k_State size query; an own copy, as the engine rewrites its buffer.
    std::string pendingStateText;
    bool pendingState = false;
    std::atomic<AM_AAX_EditorLink*> viewInterface{nullptr};

    std::thread::id mainThread_;
    bool updatingHost_ = false;
    std::unique_ptr<std::atomic<uint64_t>[]> changedParameters_;
    int32_t changedWords_ = 0;
    std::atomic<bool> changedAny_{false};
    std::atomic<bool> programPending_{false};
    std::atomic<bool> latencyPending_{false};
    // Internal index + 1 of each pending raw-data change; 0 marks a free slot.
    std::array<std::atomic<int32_t>, kPendingComplexSlots> pendingComplex_{};
};
