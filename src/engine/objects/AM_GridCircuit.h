#pragma once
// A circuit whose modules sit in the cells of a grid of at most 16 rows and 4 columns. Each
// column is a lane of two audio channels; a module reads from a chosen lane and writes to the
// lane of its column, and the rows run one after another, so one grid holds serial and parallel
// effect chains at once. The arrangement is one 780-byte value, the parameter "Grid Structure",
// which presets store; scripts rearrange it with "setCell" and "clear".
//
// Threads: modules are added on the engine's building thread. Rebuilds (a change of "Grid
// Structure", the script methods, setCell, setCellFlag, the reset command) may come from the
// host, GUI or preset thread; they take the grid's own lock among themselves and hand the new
// run order to the audio thread through the circuit's published run lists, so a block runs
// either the old arrangement or the new one. The block routine runs on the audio thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "engine/objects/AM_CircuitObject.h"
#include "engine/script/AM_ScriptObjects.h"

class AM_IParameterProvider;
class AM_ParaMan;

// The arrangement record: exactly these 780 bytes are the value of "Grid Structure".
struct AM_GridLayout {
    static constexpr uint32_t kTag = 0x47524944;         // "GRID" in the writer's byte order
    static constexpr uint32_t kSwappedTag = 0x44495247;  // written on a machine of the other order
    static constexpr int32_t kMaxRows = 16;
    static constexpr int32_t kMaxChannels = 4;

    struct Cell {
        char name[8];  // short name of the module; empty: no module
        uint32_t flags;
    };

    uint32_t tag;
    uint32_t channels;  // columns in use
    uint32_t rows;      // rows in use
    Cell cells[kMaxRows][kMaxChannels];
};
static_assert(sizeof(AM_GridLayout) == 780);
static_assert(sizeof(AM_GridLayout::Cell) == 12);

// Cell flag bits.
namespace AM_GridCell {
inline constexpr uint32_t kActive = 0x1;
inline constexpr uint32_t kDisplaced = 0x2;
inline constexpr uint32_t kObjectFlag4000000 = 0x4;
inline constexpr uint32_t kNotObjectFlag8000000 = 0x8;
inline constexpr uint32_t kInputLane0 = 0x100;          // lanes 0..3: 0x100 << lane
inline constexpr uint32_t kInputLaneBits = 0xf00;
inline constexpr uint32_t kAdded = 0x1000;
inline constexpr uint32_t kSideChain = 0x2000;
inline constexpr uint32_t kSideChainLane0 = 0x4000;     // lanes 0..3: 0x4000 << lane
inline constexpr uint32_t kSideChainLaneBits = 0x3c000;
inline constexpr uint32_t kFixed = 0x80000;
inline constexpr uint32_t kSingleInstance = 0x100000;
}  // namespace AM_GridCell

class AM_GridCircuit : public AM_CircuitObject, public AM_ScriptableObject {
public:
    static constexpr int32_t kLaneWidth = 2;
    static constexpr int32_t kMaxModules = 64;
    static constexpr int32_t kStructureBytes = static_cast<int32_t>(sizeof(AM_GridLayout));

    // The grid starts with layout and home layout of `channels` lanes and `rows` rows, all
    // cells empty (the effects grid: 2 lanes, 3 rows).
    AM_GridCircuit(AM_AudioMan* owner, const char* name, int32_t channels, int32_t channelBase,
                   int32_t layoutChannels = 2, int32_t layoutRows = 3);
    ~AM_GridCircuit() override;

    // Where the grid finds the module table and the parameter manager; unset, it asks the audio
    // manager that owns it.
    void setModuleProvider(AM_IParameterProvider* provider) { provider_ = provider; }
    void setParameterManager(AM_ParaMan* paraMan) { paraMan_ = paraMan; }

    // Puts the module into the next free cell in row order; the first starts active.
    void add(AM_Tree* child) override;
    int32_t getStateSize() override { return 28; }
    int32_t getSharedStateSize() override;
    const ParamInfo* getParameterInfo(int32_t index) override;
    int32_t getValueStrings(int32_t index, const AM_ValueName** names) override;
    void* getParameterPointer(int32_t index) override;
    void parameterChanged(int32_t* index, float* value, float* sampleRate) override;
    // The command numbered like "Grid Structure" restores the layout of the state set-up.
    bool executeCommand(const char* command) override;
    void stateReady(AM_HostInfo* hostInfo) override;
    void runBlock(int32_t firstTick, int32_t tickCount, AM_ModuleRecord* ownRecord, AM_HostInfo* hostInfo) override;
    AM_AudioObjectMethod* getScriptMethods(const char* name, int32_t parts) override;

    // A new arrangement from outside (preset, host state): refused unless exactly 780 bytes.
    bool setGridStructure(std::span<const uint8_t> value);
    void markSingleInstances();
    void setShortNamesToCurrent();
    void rebuildGrid();
    void clearCells();
    void setCell(int32_t column, int32_t row, int32_t moduleNumber, int32_t inputLane, int32_t sideChainLane,
                 int32_t active);
    void fixPlacedModules();
    void setCellFlag(int32_t row, int32_t column, bool on);

    // Position of "Grid Structure" among the grid's parameters.
    int32_t getStructurePosition() const { return parameterCount_ - gridParameterCount_; }
    int32_t getGridParameterCount() const { return gridParameterCount_; }
    // Copies taken under the grid's lock.
    AM_GridLayout getLayout();
    AM_GridLayout getHomeLayout();
    float getModuleState(int32_t module);
    bool isBypassed();

private:
    using Layout = AM_GridLayout;

    void rebuildLocked(bool updateModulators);
    void resolveDuplicates();
    void repairByteOrder();
    AM_IParameterProvider* moduleProvider();
    AM_ParaMan* parameterManager();
    AM_AudioObject* moduleNumber(int32_t m);
    int32_t findModuleNumber(const char* shortName);
    int32_t* bypassCell();

    int32_t laneWidth_ = kLaneWidth;
    Layout layout_{};
    Layout homeLayout_{};
    Layout savedLayout_{};
    bool newModulesFixed_ = false;
    int32_t gridParameterCount_ = 2;
    std::array<float, kMaxModules> moduleState_{};
    std::array<bool, kMaxModules> running_{};
    std::vector<ParamInfo> stateDescriptors_;
    std::vector<AM_AudioObject*> modules_;
    AM_IParameterProvider* provider_ = nullptr;
    AM_ParaMan* paraMan_ = nullptr;
    std::recursive_mutex gridLock_;
};
