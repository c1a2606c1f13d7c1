/*
 * Arranges the modules of a circuit in a table of up to 16 rows and 4 columns and turns that table
 * into the order and channels in which the circuit runs them. Modules enter through add(), which
 * gives each a cell in two tables: layout_, which later edits change, and homeLayout_, which
 * records what the grid knows about its own modules. Placement edits, loaded records and script
 * calls change layout_ under gridLock_ and then go through rebuildLocked(), which repairs the
 * table and refills the run order. stateReady() does the first rebuild and keeps the result in
 * savedLayout_, so modules should be added before it.
 */
#include "engine/objects/AM_GridCircuit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_HostInfo.h"
#include "engine/params/AM_IParameterProvider.h"
#include "engine/params/AM_ParaMan.h"
#include "foundation/AM_Log.h"

namespace {

constexpr uint32_t kObjectSideChain = 0x40;
constexpr uint32_t kObjectFlag4000000 = 0x4000000;
constexpr uint32_t kObjectFlag8000000 = 0x8000000;
// Bits that rebuildLocked() drops when it copies the flags of a home cell into a new cell for a
// module missing from the layout.
constexpr uint32_t kNotCopiedToMissing = 0x70000000;

const AM_ValueName kBypassNames[2] = {"Off", "Bypass"};

// Adding 15 before the low four bits are cleared rounds up: 20 gives 32, while 32 stays 32.
int32_t roundUp16(int32_t bytes) { return (bytes + 15) & ~15; }

bool isEmpty(const AM_GridLayout::Cell& cell) { return cell.name[0] == 0; }
// The limit of 8 characters keeps the comparison inside a stored name that has no terminator.
bool sameName(const AM_GridLayout::Cell& a, const char* name) { return std::strncmp(a.name, name, 8) == 0; }
void clearCell(AM_GridLayout::Cell& cell) { cell = AM_GridLayout::Cell{}; }
void setName(AM_GridLayout::Cell& cell, const char* name) {
    // Clearing the whole field first leaves at least one zero byte at the end, because the copy
    // stops one byte short. A longer name is cut.
    std::memset(cell.name, 0, sizeof(cell.name));
    std::memcpy(cell.name, name, strnlen(name, sizeof(cell.name) - 1));
}

// The lane of a cell's lane bits (lowest set bit), or -1 when none is set.
int32_t laneOf(uint32_t flags, uint32_t lane0) {
    // Counts upwards, so with the bits of lanes 1 and 3 both set the answer is 1. Code that
    // changes a lane must therefore clear the old bits first.
    for (int32_t lane = 0; lane < AM_GridLayout::kMaxChannels; ++lane)
        if ((flags & (lane0 << lane)) != 0)
            return lane;
    return -1;
}

// Rows and columns that a loop over "the area in use" may visit, whatever a loaded record says.
int32_t rowsOf(const AM_GridLayout& l) { return static_cast<int32_t>(std::min<uint32_t>(l.rows, 16)); }
int32_t channelsOf(const AM_GridLayout& l) { return static_cast<int32_t>(std::min<uint32_t>(l.channels, 4)); }

// Searches row by row, so a free cell further right in an upper row wins over one in a lower row.
// The limits must not exceed the table's 16 by 4 cells.
AM_GridLayout::Cell* firstEmptyCell(AM_GridLayout& l, int32_t rows, int32_t channels) {
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < channels; ++c)
            if (isEmpty(l.cells[r][c]))
                return &l.cells[r][c];
    return nullptr;
}

// Lets a script place a module. It holds a plain pointer to the grid, so the grid must outlive it.
class GridSetCell : public AM_AudioObjectMethod {
public:
    explicit GridSetCell(AM_GridCircuit* grid) : grid_(grid) {
        std::strcpy(signature, "IIIIII");
        AM_STD::logString("okay, let's do GridSetCell()");
    }
    int32_t callInt() override {
        // The column comes before the row here, unlike in setCellFlag(). The fixed 1 switches the
        // module on, and the script gets 1 back even if setCell() changed nothing.
        grid_->setCell(arguments[0].i, arguments[1].i, arguments[2].i, arguments[3].i, arguments[4].i, 1);
        return 1;
    }
    float callFloat() override {
        AM_STD::logString("GridSetCell::callFloat");
        return 0.0f;
    }

private:
    AM_GridCircuit* grid_;
};

class GridClearCells : public AM_AudioObjectMethod {
public:
    explicit GridClearCells(AM_GridCircuit* grid) : grid_(grid) {
        std::strcpy(signature, "I");
        AM_STD::logString("okay, let's do GridClearCells()");
    }
    int32_t callInt() override {
        grid_->clearCells();
        return 1;
    }
    float callFloat() override {
        AM_STD::logString("GridClearCells::callFloat");
        return 0.0f;
    }

private:
    AM_GridCircuit* grid_;
};

}  // namespace

AM_GridCircuit::AM_GridCircuit(AM_AudioMan* owner, const char* name, int32_t channels, int32_t channelBase,
                               int32_t layoutChannels, int32_t layoutRows)
    : AM_CircuitObject(owner, name, channels, channelBase) {
    layout_.tag = AM_GridLayout::kTag;
    // The clamped sizes become the grid's real area: every complete rebuild writes the home sizes
    // back over whatever a loaded record held.
    layout_.channels = static_cast<uint32_t>(std::clamp(layoutChannels, 0, AM_GridLayout::kMaxChannels));
    layout_.rows = static_cast<uint32_t>(std::clamp(layoutRows, 0, AM_GridLayout::kMaxRows));
    homeLayout_ = layout_;
    savedLayout_ = layout_;
    // Counts the grid's own parameters on top of those of the base circuit; add() later raises
    // both counters by one per module.
    parameterCount_ += gridParameterCount_;
}

AM_GridCircuit::~AM_GridCircuit() = default;

// ---- building ----

void AM_GridCircuit::add(AM_Tree* child) {
    // Children that are not audio objects get no cell and no state parameter; the base class alone
    // handles them.
    AM_AudioObject* module = asAudioObject(child);
    if (module == nullptr) {
        AM_CircuitObject::add(child);
        return;
    }
    if (module->getRequiredChannels() > channels_) {
        AM_STD::log("CIRCUIT ERROR: AudioObject %s needs more Channels than available!", module->getName());
        return;
    }
    // The number of modules so far becomes the new module's index, which also selects its slots in
    // running_ and moduleState_. The limit keeps that index inside those arrays.
    const int32_t n = static_cast<int32_t>(modules_.size());
    if (n >= kMaxModules) {
        AM_STD::log("CIRCUIT ERROR: %s has no free cell for %s", getName(), module->getName());
        return;
    }
    // The mask is read before the bit is cleared, so the flags below see the module as it came in
    // and a refusal can give the bit back. After a successful add the bit stays cleared.
    const uint32_t mask = module->getCategoryMask();
    module->clearCategoryBits(AM_Kind::kHasActiveParameter);
    // The base add() returns nothing, so an unchanged moduleCount_ is the sign of a refusal.
    const int32_t before = moduleCount_;
    AM_CircuitObject::add(child);
    if (moduleCount_ == before) {
        module->addCategoryBits(mask & AM_Kind::kHasActiveParameter);
        return;  // refused by the circuit, which logged why
    }

    std::lock_guard<std::recursive_mutex> lock(gridLock_);
    // Cells fill row by row, four to a row: the sixth module has n = 5 and lands in row 1, column
    // 1. In a grid with fewer columns some cells lie outside the usable area, and the rebuild
    // moves their modules inward while there is room.
    const int32_t row = n / 4, column = n % 4;
    uint32_t flags = newModulesFixed_ ? AM_GridCell::kFixed : 0;
    if ((mask & kObjectFlag4000000) != 0)
        flags |= AM_GridCell::kObjectFlag4000000;
    if ((mask & kObjectSideChain) != 0)
        flags |= AM_GridCell::kSideChain | AM_GridCell::kSideChainLane0;
    // Stored inverted: the cell bit is set when the module lacks the object flag.
    if ((mask & kObjectFlag8000000) == 0)
        flags |= AM_GridCell::kNotObjectFlag8000000;
    // By default a module reads the lane of its own column, so one in column 2 starts with input
    // lane 2.
    flags |= AM_GridCell::kInputLane0 << column;

    AM_GridLayout::Cell& home = homeLayout_.cells[row][column];
    AM_GridLayout::Cell& cell = layout_.cells[row][column];
    setName(home, module->getShortName());
    setName(cell, module->getShortName());
    home.flags = flags | AM_GridCell::kAdded | AM_GridCell::kDisplaced;
    // Only the first module starts switched on; the others start parked, marked as displaced.
    cell.flags = flags | AM_GridCell::kAdded | (n == 0 ? AM_GridCell::kActive : AM_GridCell::kDisplaced);
    modules_.push_back(module);
    ++gridParameterCount_;
    ++parameterCount_;
}

// Appends 8 bytes after the base state, aligned to 16: a base size of 100 gives 112 + 8 = 120.
int32_t AM_GridCircuit::getSharedStateSize() { return roundUp16(AM_CircuitObject::getSharedStateSize()) + 8; }

void AM_GridCircuit::stateReady(AM_HostInfo* hostInfo) {
    AM_CircuitObject::stateReady(hostInfo);
    std::lock_guard<std::recursive_mutex> lock(gridLock_);
    // Without shared state there is no flag to clear, and isBypassed() then answers false.
    if (int32_t* bypass = bypassCell())
        std::atomic_ref<int32_t>(*bypass).store(0, std::memory_order_relaxed);
    // The run order follows the layout from the first block on; the module table and the
    // parameter registry are not filled yet, so names and modulators wait for the next rebuild.
    rebuildLocked(false);
    // Taken after the rebuild, so the snapshot that executeCommand() returns to already has its
    // repairs and moves applied.
    savedLayout_ = layout_;
}

// ---- parameters ----

const ParamInfo* AM_GridCircuit::getParameterInfo(int32_t index) {
    // Indices below p belong to the base circuit. With p = 10, index 10 is the layout, 11 the
    // bypass switch and 12 the state of the first module. The other parameter methods here use the
    // same split.
    const int32_t p = getStructurePosition();
    if (index < p)
        return AM_CircuitObject::getParameterInfo(index);
    if (index == p) {
        static const ParamInfo info = [] {
            ParamInfo i("Grid", "Grid Structure", 0x504, 0.0f, static_cast<float>(kStructureBytes), 1.0f, "");
            i.flags |= 0x80000c0;
            return i;
        }();
        return &info;
    }
    if (index == p + 1) {
        static const ParamInfo info = [] {
            ParamInfo i("GByp", "Bypass", AM_ParamType::kStepped, 0.0f, 1.0f, 0.0f, "");
            i.flags |= 0x1008000;
            return i;
        }();
        return &info;
    }
    const int32_t n = index - p - 2;
    // The descriptor list is filled on demand, so the lock keeps two callers from building it at
    // once.
    std::lock_guard<std::recursive_mutex> lock(gridLock_);
    const int32_t count = countChildren();
    if (n < 0 || n >= count || n >= kMaxModules)
        return nullptr;
    // Built once per module count: descriptors handed out stay where they are.
    if (static_cast<int32_t>(stateDescriptors_.size()) != count) {
        // Refilling the list invalidates pointers handed out for the former module count, so a
        // caller must not keep one while modules are still being added.
        stateDescriptors_.clear();
        for (int32_t k = 0; k < count; ++k) {
            char shortName[16];
            char longName[32];
            std::snprintf(shortName, sizeof(shortName), "M%d", static_cast<int>(k + 1));
            std::snprintf(longName, sizeof(longName), "Module %d State", static_cast<int>(k + 1));
            ParamInfo info(shortName, longName, AM_ParamType::kMeter, 0.0f, 1.0f, 0.0f, "");
            info.revision = 8550;
            // Reverses the index split above: k = 0 gives p + 2.
            info.localIndex = p + 2 + k;
            stateDescriptors_.push_back(info);
        }
    }
    return &stateDescriptors_[static_cast<size_t>(n)];
}

int32_t AM_GridCircuit::getValueStrings(int32_t index, const AM_ValueName** names) {
    const int32_t p = getStructurePosition();
    if (index < p)
        return AM_CircuitObject::getValueStrings(index, names);
    const bool bypass = index == p + 1;
    if (names != nullptr)
        *names = bypass ? kBypassNames : nullptr;
    return bypass ? 2 : 0;
}

void* AM_GridCircuit::getParameterPointer(int32_t index) {
    const int32_t p = getStructurePosition();
    if (index < p)
        return AM_CircuitObject::getParameterPointer(index);
    // Writing through this pointer changes the table but not the run order; that follows once
    // parameterChanged() is called with the same index.
    if (index == p)
        return &layout_;
    if (index == p + 1)
        return bypassCell();
    const int32_t n = index - p - 2;
    return n >= 0 && n < static_cast<int32_t>(modules_.size()) ? &moduleState_[static_cast<size_t>(n)] : nullptr;
}

// Of the grid's own parameters only the layout needs work here. The bypass switch is read afresh
// for every block, and the module states are results written by the rebuild.
void AM_GridCircuit::parameterChanged(int32_t* index, float* value, float* sampleRate) {
    if (index == nullptr)
        return;
    const int32_t p = getStructurePosition();
    if (*index < p)
        AM_CircuitObject::parameterChanged(index, value, sampleRate);
    else if (*index == p)
        rebuildGrid();
}

bool AM_GridCircuit::executeCommand(const char* command) {
    if (command == nullptr)
        return false;
    char* end = nullptr;
    const long number = std::strtol(command, &end, 10);
    // The command must be exactly the layout's parameter index in decimal. If that index is 12,
    // "12" is accepted, while "12x", text without digits and any other number are refused.
    if (end == command || *end != 0 || number != getStructurePosition())
        return false;
    std::lock_guard<std::recursive_mutex> lock(gridLock_);
    layout_ = savedLayout_;
    // The snapshot may hold the first cell as active, since add() switches the first module on;
    // after this command that cell is off.
    layout_.cells[0][0].flags &= ~AM_GridCell::kActive;
    rebuildLocked(true);
    return true;
}

bool AM_GridCircuit::setGridStructure(std::span<const uint8_t> value) {
    if (value.size() != sizeof(AM_GridLayout)) {
        AM_STD::log("ALERT! %s: Grid Structure of %d bytes refused, %d expected", getName(),
                    static_cast<int32_t>(value.size()), kStructureBytes);
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(gridLock_);
    // Only the size has been checked. Byte order, unterminated names, duplicates, unknown modules
    // and excessive dimensions are dealt with in rebuildLocked(). savedLayout_ stays as it was, so
    // executeCommand() still returns to the earlier snapshot.
    std::memcpy(&layout_, value.data(), sizeof(AM_GridLayout));
    rebuildLocked(true);
    return true;
}

// Returns null as long as the shared state or its end pointer is missing, so callers must test the
// result.
int32_t* AM_GridCircuit::bypassCell() {
    Header* h = sharedState_ != nullptr ? header() : nullptr;
    return h != nullptr && h->end != nullptr ? reinterpret_cast<int32_t*>(h->end) : nullptr;
}

bool AM_GridCircuit::isBypassed() {
    int32_t* bypass = bypassCell();
    // Relaxed order is enough, because the flag stands alone and no other data is published
    // through it.
    return bypass != nullptr && std::atomic_ref<int32_t>(*bypass).load(std::memory_order_relaxed) != 0;
}

AM_GridLayout AM_GridCircuit::getLayout() {
    std::lock_guard<std::recursive_mutex> lock(gridLock_);
    return layout_;
}

AM_GridLayout AM_GridCircuit::getHomeLayout() {
    std::lock_guard<std::recursive_mutex> lock(gridLock_);
    return homeLayout_;
}

float AM_GridCircuit::getModuleState(int32_t module) {
    if (module < 0 || module >= kMaxModules)
        return 0.0f;
    // Reads without gridLock_; the atomic access pairs with the stores in rebuildLocked(), so a
    // meter can poll this during a rebuild.
    return std::atomic_ref<float>(moduleState_[static_cast<size_t>(module)]).load(std::memory_order_relaxed);
}

// ---- arrangement ----

AM_IParameterProvider* AM_GridCircuit::moduleProvider() {
    // The grid's own provider takes precedence and the owner's is the fallback. The result can
    // still be null, which callers handle.
    if (provider_ == nullptr && owner_ != nullptr)
        return owner_->getParameterProvider();
    return provider_;
}

AM_ParaMan* AM_GridCircuit::parameterManager() {
    if (paraMan_ == nullptr && owner_ != nullptr)
        return owner_->getParaMan();
    return paraMan_;
}

AM_AudioObject* AM_GridCircuit::moduleNumber(int32_t m) {
    // Accepts -1 and answers null, so the result of findModuleNumber() can be passed straight in.
    return m >= 0 && m < static_cast<int32_t>(modules_.size()) ? modules_[static_cast<size_t>(m)] : nullptr;
}

int32_t AM_GridCircuit::findModuleNumber(const char* shortName) {
    for (int32_t m = 0; m < static_cast<int32_t>(modules_.size()); ++m)
        if (std::strncmp(modules_[static_cast<size_t>(m)]->getShortName(), shortName, 8) == 0)
            return m;
    return -1;
}

void AM_GridCircuit::rebuildGrid() {
    std::lock_guard<std::recursive_mutex> lock(gridLock_);
    rebuildLocked(true);
}

// Converts a record written with the opposite byte order. A row count of 4 then reads as
// 0x04000000 and is swapped back to 4. Names are single bytes and need no swap. Setting the tag
// first marks the record as converted, so a second call does nothing.
void AM_GridCircuit::repairByteOrder() {
    if (layout_.tag != AM_GridLayout::kSwappedTag)
        return;
    layout_.tag = AM_GridLayout::kTag;
    layout_.channels = __builtin_bswap32(layout_.channels);
    layout_.rows = __builtin_bswap32(layout_.rows);
    for (auto& row : layout_.cells)
        for (AM_GridLayout::Cell& cell : row)
            cell.flags = __builtin_bswap32(cell.flags);
}

// Replaces each stored name with the short name the provider now uses for that module. Names it
// cannot find stay as they are; the rebuild then clears those without a home cell. gridLock_ is
// recursive, so the rebuild can call this while holding it.
void AM_GridCircuit::setShortNamesToCurrent() {
    std::lock_guard<std::recursive_mutex> lock(gridLock_);
    AM_IParameterProvider* provider = moduleProvider();
    if (provider == nullptr)
        return;
    for (auto& row : layout_.cells)
        for (AM_GridLayout::Cell& cell : row) {
            if (isEmpty(cell))
                continue;
            const AM_ModuleEntry* entry = provider->findModule(cell.name);
            if (entry != nullptr)
                setName(cell, entry->shortName);
            else
                AM_STD::log("ALERT! AM_GridCircuit::setShortNamesToCurrent() can not find %s", cell.name);
        }
}

void AM_GridCircuit::resolveDuplicates() {
    // Column by column, row by row: the first of two equal names is the one that stays.
    for (int32_t c = 0; c < AM_GridLayout::kMaxChannels; ++c)
        for (int32_t r = 0; r < AM_GridLayout::kMaxRows; ++r) {
            const AM_GridLayout::Cell& keep = layout_.cells[r][c];
            if (isEmpty(keep))
                continue;
            for (int32_t c2 = c; c2 < AM_GridLayout::kMaxChannels; ++c2)
                for (int32_t r2 = c2 == c ? r + 1 : 0; r2 < AM_GridLayout::kMaxRows; ++r2)
                    if (sameName(layout_.cells[r2][c2], keep.name))
                        clearCell(layout_.cells[r2][c2]);
        }
}

// Brings layout_, the run order and the module states into agreement; the caller must hold
// gridLock_. The passes depend on their order: first the names are repaired, then cells are
// matched to modules and started, then missing modules get a cell, and last the cells outside the
// usable area move inward.
void AM_GridCircuit::rebuildLocked(bool updateModulators) {
    repairByteOrder();
    // A stored name may lack its terminator.
    for (auto& row : layout_.cells)
        for (AM_GridLayout::Cell& cell : row)
            cell.name[7] = 0;
    if (updateModulators)
        setShortNamesToCurrent();
    // Has to follow the renaming, because two different stored names can turn into the same
    // current name.
    resolveDuplicates();

    // Lives until the function returns, so it spans the emptying and refilling of the run order,
    // early returns included.
    RunOrderEdit edit(*this);
    setRunCount(0);
    std::array<bool, kMaxModules> placed{};
    // Marks every module that was not placed as stopped, with state 0. Each way out after the run
    // count is zeroed must call it, or running_ would still claim that such modules run.
    auto settle = [&] {
        for (int32_t m = 0; m < static_cast<int32_t>(modules_.size()); ++m)
            if (!placed[static_cast<size_t>(m)]) {
                running_[static_cast<size_t>(m)] = false;
                std::atomic_ref<float>(moduleState_[static_cast<size_t>(m)]).store(0.0f, std::memory_order_relaxed);
            }
    };
    if (layout_.rows > AM_GridLayout::kMaxRows) {
        AM_STD::log("wtf myStructure.GridRows > 16!");
        settle();
        return;
    }
    if (layout_.channels > AM_GridLayout::kMaxChannels) {
        AM_STD::log("wtf myStructure.GridChannels > 4!");
        settle();
        return;
    }

    // Lanes and limits come from the home table, since a loaded record may carry other sizes.
    const int32_t homeRows = rowsOf(homeLayout_);
    const int32_t homeChannels = channelsOf(homeLayout_);
    const int32_t base = channelBase_;
    // The first channel of the last lane: with base 0, a lane width of 2 and 4 columns it is 6.
    const int32_t lastLane = base + laneWidth_ * (homeChannels - 1);
    for (int32_t r = 0; r < AM_GridLayout::kMaxRows; ++r)
        for (int32_t c = 0; c < AM_GridLayout::kMaxChannels; ++c) {
            AM_GridLayout::Cell& cell = layout_.cells[r][c];
            if (isEmpty(cell))
                continue;
            AM_GridLayout::Cell* home = nullptr;
            for (auto& homeRow : homeLayout_.cells)
                for (AM_GridLayout::Cell& h : homeRow)
                    if (home == nullptr && !isEmpty(h) && sameName(h, cell.name))
                        home = &h;
            // A name without a home cell belongs to no module of this grid, so its cell is freed.
            if (home == nullptr) {
                clearCell(cell);
                continue;
            }
            // In the home table this bit serves only as a mark during one rebuild. It shows the
            // pass below which modules already have a cell, and it is removed afterwards.
            home->flags |= AM_GridCell::kActive;  // found
            const int32_t m = findModuleNumber(cell.name);
            AM_AudioObject* module = moduleNumber(m);
            if (module == nullptr || m >= kMaxModules)
                continue;

            // For a fixed module the displaced mark wins over the active one: a cell with both
            // bits ends up switched off in its place. For other modules the active bit wins, as
            // handled further down.
            if ((home->flags & AM_GridCell::kFixed) != 0) {
                cell.flags |= AM_GridCell::kFixed;
                if ((cell.flags & AM_GridCell::kDisplaced) != 0)
                    cell.flags &= ~AM_GridCell::kActive;
                cell.flags &= ~AM_GridCell::kDisplaced;
            }
            int32_t lane = laneOf(cell.flags, AM_GridCell::kInputLane0);
            // A cell without a lane bit gets lane 0, written back so that the layout shows what is
            // really used.
            if (lane < 0) {
                lane = 0;
                cell.flags |= AM_GridCell::kInputLane0;
            }
            // The column decides where a module writes, the lane bits where it reads. With base 0
            // and a lane width of 2, a cell in column 1 with input lane 0 reads channel 0 and
            // writes channel 2.
            const int32_t output = base + laneWidth_ * c;
            int32_t input = base + laneWidth_ * lane;
            // A lane beyond the grid's last one falls back to the module's own column, so it works
            // in place.
            if (input > lastLane)
                input = output;
            if ((home->flags & AM_GridCell::kSideChain) != 0) {
                cell.flags |= AM_GridCell::kSideChain;
                int32_t side = laneOf(cell.flags, AM_GridCell::kSideChainLane0);
                if (side < 0) {
                    side = 0;
                    cell.flags |= AM_GridCell::kSideChainLane0;
                }
                const int32_t sideChannel = base + laneWidth_ * side;
                module->setSideChainBuffer(sideChannel > lastLane ? output : sideChannel);
            }

            // A cell outside the area the grid offers never runs: its lane has no channels.
            const bool inside = r < homeRows && c < homeChannels &&
                                laneWidth_ * c + module->getRequiredChannels() <= channels_;
            bool& running = running_[static_cast<size_t>(m)];
            if ((cell.flags & AM_GridCell::kActive) != 0 && inside) {
                // A module switched on in its cell (setCellFlag, a script, a preset made that
                // way) runs there: it is in the grid, not parked, whatever the record said.
                cell.flags &= ~AM_GridCell::kDisplaced;
                // Prepared only on the change from stopped to running; a module that keeps running
                // in another cell is not prepared again.
                if (!running)
                    module->prepare();
                running = true;
                placed[static_cast<size_t>(m)] = true;
                // These calls follow the cells row by row and left to right, so the position in
                // the table sets the order.
                setModule(module->getName(), input, output);
            } else {
                // The cell may keep its active flag here, for instance when the module needs more
                // channels than remain from its column on. The module state, not the flag, tells
                // whether it runs.
                running = false;
            }
            std::atomic_ref<float>(moduleState_[static_cast<size_t>(m)])
                .store(running ? 1.0f : 0.0f, std::memory_order_relaxed);
        }
    settle();

    layout_.channels = homeLayout_.channels;
    layout_.rows = homeLayout_.rows;
    const int32_t rows = rowsOf(layout_);
    const int32_t channels = channelsOf(layout_);

    for (auto& homeRow : homeLayout_.cells)
        for (AM_GridLayout::Cell& h : homeRow) {
            if (isEmpty(h))
                continue;
            // No cell carried this module's name, so it gets a free one, inside the usable area if
            // possible and otherwise anywhere in the table. It comes back switched off.
            if ((h.flags & AM_GridCell::kActive) == 0) {
                AM_GridLayout::Cell* target = firstEmptyCell(layout_, rows, channels);
                if (target == nullptr)
                    target = firstEmptyCell(layout_, AM_GridLayout::kMaxRows, AM_GridLayout::kMaxChannels);
                if (target != nullptr) {
                    setName(*target, h.name);
                    target->flags = h.flags & ~(AM_GridCell::kActive | kNotCopiedToMissing);
                }
            }
        }
    // The marks must go before the next rebuild, which would otherwise take every marked module as
    // present and never restore a lost one.
    for (auto& homeRow : homeLayout_.cells)
        for (AM_GridLayout::Cell& h : homeRow)
            h.flags &= ~AM_GridCell::kActive;

    for (int32_t r = 0; r < AM_GridLayout::kMaxRows; ++r)
        for (int32_t c = 0; c < AM_GridLayout::kMaxChannels; ++c) {
            AM_GridLayout::Cell& cell = layout_.cells[r][c];
            if (isEmpty(cell) || (r < rows && c < channels))
                continue;
            if ((cell.flags & AM_GridCell::kActive) != 0) {
                AM_STD::log("uh, it's active even");
                // Modules out here were left out of the run order above, so the flag is dropped
                // before the cell moves inward. Otherwise the next rebuild would start the module
                // unasked.
                cell.flags &= ~AM_GridCell::kActive;
            }
            // Swapping with an empty cell moves the module and frees its old place. With no room
            // inside, the module stays outside, switched off.
            if (AM_GridLayout::Cell* target = firstEmptyCell(layout_, rows, channels))
                std::swap(*target, cell);
        }

    if (AM_ParaMan* paraMan = updateModulators ? parameterManager() : nullptr)
        paraMan->updateActiveModulators(false);
    markSingleInstances();
}

// Flags a module whose name ends in 1 when its counterpart ending in 2 is nowhere in the table:
// "Abc1" is flagged unless some cell holds "Abc2". Cells outside the usable area count as well.
void AM_GridCircuit::markSingleInstances() {
    std::lock_guard<std::recursive_mutex> lock(gridLock_);
    for (auto& row : layout_.cells)
        for (AM_GridLayout::Cell& cell : row) {
            const size_t length = strnlen(cell.name, 7);
            if (length == 0 || cell.name[length - 1] != '1')
                continue;
            char partner[8] = {};
            std::memcpy(partner, cell.name, length);
            partner[length - 1] = '2';
            bool found = false;
            for (const auto& other : layout_.cells)
                for (const AM_GridLayout::Cell& o : other)
                    found = found || sameName(o, partner);
            if (!found)
                cell.flags |= AM_GridCell::kSingleInstance;
        }
}

// Switches off and parks the modules in the usable area but keeps their names in place, so the
// rebuild ends with an empty run order.
void AM_GridCircuit::clearCells() {
    std::lock_guard<std::recursive_mutex> lock(gridLock_);
    for (int32_t r = 0; r < rowsOf(layout_); ++r)
        for (int32_t c = 0; c < channelsOf(layout_); ++c) {
            AM_GridLayout::Cell& cell = layout_.cells[r][c];
            cell.flags = (cell.flags & ~AM_GridCell::kActive) | AM_GridCell::kDisplaced;
        }
    rebuildLocked(true);
}

// The number is the provider's module number, not an index into modules_; an unknown one changes
// nothing. With a valid position the module moves there and takes the given lanes.
void AM_GridCircuit::setCell(int32_t column, int32_t row, int32_t number, int32_t inputLane, int32_t sideChainLane,
                             int32_t active) {
    std::lock_guard<std::recursive_mutex> lock(gridLock_);
    AM_IParameterProvider* provider = moduleProvider();
    const AM_ModuleEntry* entry = provider != nullptr ? provider->getModule(number) : nullptr;
    if (entry == nullptr)
        return;
    char name[8] = {};
    std::memcpy(name, entry->shortName, strnlen(entry->shortName, 7));

    const int32_t rows = rowsOf(layout_);
    const int32_t channels = channelsOf(layout_);
    AM_GridLayout::Cell* found = nullptr;
    for (int32_t r = 0; r < rows && found == nullptr; ++r)
        for (int32_t c = 0; c < channels && found == nullptr; ++c)
            if (!isEmpty(layout_.cells[r][c]) && sameName(layout_.cells[r][c], name))
                found = &layout_.cells[r][c];
    if (found == nullptr)
        found = &layout_.cells[0][0];

    // All four positions must lie inside the grid, even the side chain lane of a module that has
    // no side chain. A single -1 is enough to park the module instead of placing it.
    const bool valid = row >= 0 && column >= 0 && inputLane >= 0 && sideChainLane >= 0 && row < rows &&
                       column < channels && inputLane < channels && sideChainLane < channels;
    if (valid) {
        AM_GridLayout::Cell* target = &layout_.cells[row][column];
        if (target != found) {
            // The previous occupant is parked and trades places with the module, so neither name
            // is lost or doubled. Flags travel with the cells, which is why those of the target
            // are set only after the swap.
            target->flags = (target->flags & ~AM_GridCell::kActive) | AM_GridCell::kDisplaced;
            std::swap(*target, *found);
        }
        target->flags &= ~(AM_GridCell::kActive | AM_GridCell::kDisplaced);
        if (active != 0)
            target->flags |= AM_GridCell::kActive;
        // The old lane bits are cleared first because laneOf() picks the lowest: adding lane 2 to
        // an existing lane 0 would still read as 0.
        target->flags = (target->flags & ~AM_GridCell::kInputLaneBits) | (AM_GridCell::kInputLane0 << inputLane);
        if ((target->flags & AM_GridCell::kSideChain) != 0)
            target->flags = (target->flags & ~AM_GridCell::kSideChainLaneBits) |
                            (AM_GridCell::kSideChainLane0 << sideChainLane);
    } else {
        found->flags = (found->flags & ~AM_GridCell::kActive) | AM_GridCell::kDisplaced;
    }
    rebuildLocked(true);
}

// Marks both tables, since the rebuild takes the property from the home cell, and makes later
// additions fixed too. The run order is not touched here; the effect on displaced cells comes with
// the next rebuild.
void AM_GridCircuit::fixPlacedModules() {
    std::lock_guard<std::recursive_mutex> lock(gridLock_);
    newModulesFixed_ = true;
    for (AM_GridLayout* l : {&layout_, &homeLayout_})
        for (auto& row : l->cells)
            for (AM_GridLayout::Cell& cell : row)
                if (!isEmpty(cell))
                    cell.flags |= AM_GridCell::kFixed;
}

void AM_GridCircuit::setCellFlag(int32_t row, int32_t column, bool on) {
    // Checked against the whole table rather than the area in use. Switching on a module outside
    // that area has no lasting effect, because the rebuild takes the flag off again.
    if (row < 0 || row >= AM_GridLayout::kMaxRows || column < 0 || column >= AM_GridLayout::kMaxChannels)
        return;
    std::lock_guard<std::recursive_mutex> lock(gridLock_);
    AM_GridLayout::Cell& cell = layout_.cells[row][column];
    cell.flags = on ? cell.flags | AM_GridCell::kActive : cell.flags & ~AM_GridCell::kActive;
    rebuildLocked(true);
}

// ---- scripts ----

AM_AudioObjectMethod* AM_GridCircuit::getScriptMethods(const char* name, int32_t) {
    if (name == nullptr)
        return nullptr;
    // Both names are shorter than the limit of 32, so only an exact match counts. Each call
    // creates a new object, and the grid keeps no pointer to it.
    if (std::strncmp(name, "setCell", 32) == 0)
        return new GridSetCell(this);
    if (std::strncmp(name, "clear", 32) == 0)
        return new GridClearCells(this);
    return nullptr;
}

// ---- rendering ----

void AM_GridCircuit::runBlock(int32_t firstTick, int32_t tickCount, AM_ModuleRecord* ownRecord,
                              AM_HostInfo* hostInfo) {
    if (isBypassed()) {
        // Bypassed: nothing of the grid runs and its channels keep what it received.
        auto* voice = reinterpret_cast<VoiceState*>(ownRecord->state != nullptr ? ownRecord->state : voiceState_);
        if (voice != nullptr) {
            // The base runBlock() is skipped, so the block's position and length are recorded here
            // to keep the voice state current during bypass.
            voice->tickCount = tickCount;
            voice->firstTick = firstTick;
        }
        return;
    }
    AM_CircuitObject::runBlock(firstTick, tickCount, ownRecord, hostInfo);
}
