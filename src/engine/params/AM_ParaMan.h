#pragma once
// The parameter manager "PCore: Core": the one place where every parameter of the instrument is
// known. It copies every descriptor of the tree into the registry (params_Info), names the
// modulation sources, hands out the published (host) indices, owns the instrument-wide
// parameters (swing, patch and GUI bookkeeping, metadata texts, MIDI learn, meters, the XY meta
// controllers and the matrix slots), and carries every value change: range check, clamp,
// rounding, immediate or smoothed over 50 engine blocks, and the owner's notification.
//
// Threads: construction, the registry walk, getStateSize, setValuePointer and the public list run
// on the thread that engages the engine. setParam / setParamValue / getParamValue may be called
// from any thread at once (host automation, editor, audio thread) without a lock: values are
// written and read as relaxed atomics, and the smoothing queue belongs to the audio thread alone;
// other threads only post a new target, which the block routine picks up at its start. The block
// routine, updateMeters and setCpuLoad run on the audio thread. setParameterLock and
// setModulationCell may be called from the editor while the engine renders.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_ParaManServices.h"
#include "engine/params/AM_ParameterInterface.h"

class AM_CustomParamTable;

class AM_ParaMan : public AM_ParameterInterface {
public:
    static constexpr int32_t kRevision = 12001;
    static constexpr int32_t kFixedCount = 49;
    static constexpr int32_t kMaxXY = 8;
    static constexpr int32_t kMaxMetaCells = 64;
    static constexpr int32_t kSmoothingSteps = 50;
    static constexpr float kSmoothingFactor = 0.02f;
    static constexpr int32_t kDefaultMeterInterval = 2048;

    // Local indices of the fixed parameters, relative to the first one.
    enum Fixed : int32_t {
        kSBase, kSwing, kSLite, kSTrig, kSelMod, kPForm, kPComp, kPName, kPFold, kPFile, kGFile, kGScale,
        kMetaA, kMetaD, kMetaH, kChLay, kSurrO, kLevels, kMidiLed, kChanMet, kRev, kLED, kPAGE, kMidiL,
        kMidiT, kMidiC, kPagesOn, kCoreN, kSlice, kUI_op, kInVU, kInPeak, kOutVU, kOutPeak, kMidiA, kMidiP,
        kUpdCplx, kCPU, kMetaCat, kMetaF, kMetaCha, k0Instnc, kOutDtd, kDFold, kAPI, kArch, kCtrlA, kCtrlB,
        kMetaB
    };

    // One running smoothing. step and remaining belong to the audio thread; target is written by
    // whichever thread sets the parameter.
    struct SmoothingRecord {
        int32_t parameter = 0;
        float step = 0.0f;
        int32_t remaining = -1;  // -1 idle
        float target = 0.0f;
    };

    // One XY meta-controller cell: row = XY coordinate, column = target slot.
    struct MetaCell {
        int32_t target = -1;          // global index, -1 none
        float negativeRange = -50.0f; // the MR parameter's variable
        float positiveRange = 50.0f;  // the ML parameter's variable
        float offset = 0.0f;          // applied in the last block
    };

    // xyCount X (at most 8), targets per coordinate T, matrix slots M.
    AM_ParaMan(AM_ParaManServices* owner, int32_t xyCount, int32_t targetsPerXY, int32_t matrixSlots);
    ~AM_ParaMan() override;

    // ---- audio-object operations ----
    // Tree messages 98 (patch version) and 91 (argument: a module's object index, out: a
    // NUL-terminated preset section, read for that module only).
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) override;
    // Reads the text as a preset section for the module of that object index alone, with the
    // selected module set to it for the read; whole or not at all, like every state.
    bool readModuleSection(int32_t module, const char* text);
    int32_t getStateSize() override;
    int32_t getSharedStateSize() override { return 0; }
    // Own parameters by local index; the result of a built descriptor is valid until the next call.
    const ParamInfo* getParameterInfo(int32_t index) override;
    // By GLOBAL index: the names of PCore's named parameters, of every modulation-source
    // selector, and, for stepped parameters of other modules, those the module gives.
    int32_t getValueStrings(int32_t index, const AM_ValueName** names) override;
    void* getParameterPointer(int32_t index) override;
    void* getParameterData(int32_t index) override;
    void parameterChanged(int32_t* index, float* value, float* sampleRate) override;
    AM_ProcessCallback getProcessCallback(AM_HostInfo* hostInfo) override;
    bool isActive(int32_t) override { return true; }

    // ---- parameter interface ----
    void setParamValue(int32_t index, float value, float sampleRate, bool immediate) override;
    void setParameterValueComplex(int32_t index, const void* data, int32_t length) override;
    const uint8_t* writeBinarySnapshot(int32_t* size) override;
    void readBinarySnapshot(const uint8_t* snapshot, int32_t size) override;

    // ---- values ----
    void setParam(int32_t index, float value, float sampleRate, bool immediate);
    // With published, index is a published index. A smoothed parameter answers its target.
    float getParamValue(int32_t index, bool published);
    void* getValuePointer(int32_t index) const;
    void setValuePointer(int32_t index, void* pointer);
    // Keeps up to 32 objects whose complex parameter changed: the slot when already kept, else -1.
    int32_t registerComplexUpdate(AM_AudioObject* object);
    // "lock Parameter" / "unlock Parameter" with a decimal index.
    virtual void setParameterLock(const char* command, const char* argument);
    void setPatchVersion(int32_t version, bool noBroadcast);

    // ---- registry ----
    void buildParameterRegistry(AM_HostInfo* hostInfo);
    void setDefaultFileName();
    void getInternalIDFromPublished(const AM_CustomParamTable& table);
    std::span<const int32_t> getPublishedIndexTable() const { return {publishedTable_, static_cast<size_t>(publishedCount_)}; }
    const ParamInfo* paramInfo(int32_t index) const;
    ParamInfo* paramInfoForSetup(int32_t index);
    int32_t getNumAllParameters() const { return registryCount_; }
    int32_t getNumPublished() const { return publishedCount_; }
    int32_t getOwnParameterCount() const { return parameterCount_own(); }
    int32_t getFirstFixedIndex() const { return firstParameterIndex_ + fixedBase_; }
    std::span<const ModSourceName> getModulationSourceNames() const { return sourceNames_; }
    std::span<const ModSourceName> getViaSourceNames() const { return viaNames_; }
    // The name of the depth parameter paired with a source selector (kept in the short-name area).
    static const char* companionName(const ParamInfo& info);

    // ---- XY meta controllers ----
    void setModulationCell(int32_t row, int32_t column, int32_t target);
    const MetaCell* getModulationCell(int32_t row, int32_t column) const;
    void clearModulationCells();
    void updateMetaParameters();

    // ---- modulator activity (engage thread, or inside updateActiveModulators) ----
    void activateModulator(AM_HostInfo* hostInfo, int32_t index);
    void changeModulatorUse(AM_HostInfo* hostInfo, int32_t index, bool acquire);
    void updateActiveModulators(bool reset);
    uint32_t getModulatorUseCount(int32_t index) const;

    // ---- meters ----
    void collectMeters();
    void updateMeters(int32_t frames);
    void setMeterInterval(int32_t frames) { meterInterval_ = frames; }
    void setCpuLoad(float value);
    void setListener(AM_ParameterChangeListener* listener) { listener_.store(listener); }

    // ---- texts and buffers ----
    void allocateTables(int32_t author, int32_t description, int32_t usage, int32_t categories, int32_t features,
                        int32_t character, int32_t bank);
    void enableOptionLines(bool on) { optionLines_ = on; }
    // Gives the state writer's text buffer at least this capacity; the snapshot is written there.
    bool reserveTextBuffer(int32_t capacity);
    const char* getApiText() const { return apiText_; }

    // The block routine: smoothing, meta offsets; audio thread.
    void processBlock();
    static void blockRoutine(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo);

    bool stateChanged() const { return stateChanged_.load(std::memory_order_relaxed); }
    int32_t getSmoothingQueueCount() const { return queueCount_; }
    bool smoothingSuspended() const { return suspended_.load(std::memory_order_relaxed); }
    void setLoading(bool on) { loading_.store(on); }
    void setReaderLevel(int32_t level) { readerLevel_.store(level); }
    int32_t getPatchVersion() const { return patchVersion_; }

private:
    struct Storage;

    int32_t parameterCount_own() const { return fixedBase_ + kFixedCount; }
    const ParamInfo* buildFixedInfo(int32_t fixed);
    void* fixedPointer(int32_t fixed);
    AM_AudioObject* ownerOf(const ParamInfo& info) const;
    void directStore(int32_t index, const ParamInfo& info, float value);
    void notifyOwner(int32_t index, const ParamInfo& info, float value, float sampleRate);
    void requestModulatorUpdate();
    void updateActiveModulatorsLocked(bool reset);
    void applyPendingSmoothings();
    void removeFromQueue(int32_t position);
    void sortIntoPublishedOrder();
    bool isSelectorOwnerActive(int32_t index);
    void logRefusedValue(int32_t index, float value);
    float meterValue(int32_t index) const;

    AM_ParaManServices* services_ = nullptr;
    AM_HostInfo* hostInfo_ = nullptr;

    std::atomic<bool> loading_{false};
    std::atomic<int32_t> readerLevel_{-1};
    int32_t matrixSlots_ = 0;
    int32_t registryCount_ = 0;
    int32_t publishedCount_ = 0;
    int32_t smoothedCount_ = 0;
    int32_t xyCount_ = 0;
    int32_t targetsPerXY_ = 0;
    int32_t metaCount_ = 0;
    int32_t firstMetaTarget_ = 0;
    int32_t fixedBase_ = 0;
    int32_t entryCount_ = 0;
    bool counted_ = false;

    std::unique_ptr<ParamInfo[]> params_Info;
    std::vector<ModSourceName> sourceNames_;
    std::vector<ModSourceName> viaNames_;
    std::vector<std::array<char, 32>> sourceValueNames_;
    std::vector<std::array<char, 32>> viaValueNames_;
    std::vector<int32_t> viaSources_;
    AM_AudioObject** objectTable_ = nullptr;

    // Run-time arrays: plain memory (in the engine state block when it has room), accessed as
    // relaxed atomics wherever more than one thread meets.
    std::vector<uint64_t> ownStorage_;
    float* values_ = nullptr;
    void** valuePointers_ = nullptr;
    int32_t* smoothingSlot_ = nullptr;
    SmoothingRecord* records_ = nullptr;
    int32_t* queue_ = nullptr;
    int32_t queueCount_ = 0;                       // audio thread
    int32_t* visited_ = nullptr;                   // audio thread scratch
    int32_t* touchedMark_ = nullptr;               // audio thread scratch
    int32_t* metaList_ = nullptr;
    int32_t* publishedTable_ = nullptr;
    int32_t* xyList_ = nullptr;
    int32_t* sourceFirstSlot_ = nullptr;
    int32_t* sourceCount_ = nullptr;
    int32_t* viaTable_ = nullptr;
    std::unique_ptr<std::atomic<uint32_t>[]> pendingBits_;
    std::unique_ptr<std::atomic<uint32_t>[]> immediateBits_;
    std::unique_ptr<std::atomic<uint8_t>[]> queuedFlags_;
    int32_t pendingWords_ = 0;
    // Raised by a writer after it set bits in pendingBits_ (and immediateBits_): a block that
    // finds it down has no bits to take. The block lowers it before it reads the words, so a bit
    // set after its read raises it again for the next block.
    std::atomic<bool> smoothingsPending_{false};
    std::atomic<bool> suspended_{false};           // the queue count -1 of a fresh load
    std::atomic<bool> clearQueueRequest_{false};
    std::atomic<bool> stateChanged_{false};
    std::atomic<bool> metaTargetsChanged_{false};
    std::array<MetaCell, kMaxMetaCells> metaCells_{};
    std::array<int32_t, kMaxMetaCells> touched_{};

    // Modulator activity: counts guarded by a flag that is tried, never waited for, on the
    // paths that may run on the audio thread.
    std::array<uint32_t, 65> modulatorUse_{};
    std::atomic_flag modulatorLock_ = ATOMIC_FLAG_INIT;
    std::atomic<bool> modulatorsDirty_{false};
    int32_t modU1Index_ = -1;
    std::vector<int32_t> alwaysOnSources_;
    std::array<int32_t, 16> classFirstSource_{};
    int32_t firstFlaggedSource_ = -1;
    int32_t viaDefault_ = 0;

    // Own values.
    int32_t selectedModule_ = 0;
    int32_t currentModule_ = -1;
    int32_t patchFormat_ = 1, compression_ = 0, patchNamed_ = 1, doNotSaveInstance_ = 0;
    int32_t textCapacity_ = 0;
    char* textBuffer_ = nullptr;
    int32_t patchVersion_ = 0;
    int32_t loadedRevision_ = 6001;
    int32_t modU1Global_ = -1;
    char patchFolder_[512] = {};
    char patchFile_[64] = {};
    char guiFile_[256] = {};
    int32_t guiScale_ = 0, page_ = 0, pagesOn_ = 0, midiLearn_ = 1, midiType_ = 2;
    int32_t midiCommand_[2] = {0, 0};  // argument, command
    float led_ = 0.0f;
    char firstAuthor_[256] = {};
    char firstFileName_[128] = {};
    struct MetaText {
        char* text = nullptr;
        int32_t capacity = 0;
    };
    std::array<MetaText, 7> metaTexts_{};  // author, description, usage, categories, features, character, bank
    bool optionLines_ = false;
    std::array<float, 20> xyValues_{};
    std::vector<int32_t> meterIndices_;
    std::vector<float> meterLast_;
    int32_t meterInterval_ = 0;
    int32_t meterFrames_ = 0;
    std::atomic<AM_ParameterChangeListener*> listener_{nullptr};
    int32_t uiOpens_ = 0;
    std::array<std::atomic<AM_AudioObject*>, 32> complexUpdates_{};
    AM_AudioObject* lastComplexUpdate_ = nullptr;
    float cpuLoad_ = 0.0f;
    float outdated_ = 0.0f;
    char displayFolder_[512] = {};
    char coreName_[64] = {};
    int32_t controlA_ = 2, controlB_ = 11;
    char apiText_[32] = {};
    char archText_[32] = {};
    std::vector<std::array<char, 32>> controllerNames_;
    std::array<uint8_t, 16> levels_{};
    std::atomic<int32_t> refusedLogs_{0};

    ParamInfo scratchInfo_;
};
