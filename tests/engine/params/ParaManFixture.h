/*
 * A test builds a ParamsEngine, adds ParamsModule objects, calls engage() and then block() to run
 * the parameter manager's audio routine. The constructor puts the manager under a ParamsRoot, and
 * engage() numbers the tree and fills the tables and the AM_HostInfo that later calls read, so
 * modules have to be added before it. Calls the manager makes back into the engine are answered
 * from Config and public members a test can set, or are recorded in vectors it can inspect.
 * Modules likewise keep their last parameter change for checking.
 */
#pragma once
// A small engine around the parameter manager: an audio-manager double that engages a tree the
// way the engine does (numbering messages, one state block, object and module tables, then the
// registry walk), with modules whose parameters, value cells, sources and activity a test
// chooses. The log is collected while the engine lives.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/manager/AM_HostInfo.h"
#include "engine/params/AM_ParaMan.h"
#include "engine/params/AM_ParaManServices.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Memory.h"
#include "foundation/AM_ObjectHost.h"
#include "support/LogCapture.h"

namespace vexa_params_test {

using LogCapture = vexa_test::LogCapture;

// One name serves as both the first and the second name argument, so findParameter can look the
// parameter up by it. The order key is stored in the revision field.
inline ParamInfo param(const char* name, uint32_t type, float min, float max, float def, uint32_t flags = 0,
                       int32_t orderKey = 0) {
    ParamInfo p(name, name, type, min, max, def, "");
    p.flags = flags;
    p.revision = orderKey;
    return p;
}

// A module with chosen parameters. Every parameter has a value cell (4 bytes, or its capacity
// for complex ones) unless listed in withoutCell.
class ParamsModule : public AM_AudioObject {
public:
    // The base class counters are set from params_, since the params argument has been moved from
    // by then. Each modulator also takes one value slot.
    ParamsModule(AM_AudioMan* owner, const char* name, std::vector<ParamInfo> params, int32_t modulators = 0)
        : AM_AudioObject(owner, name), params_(std::move(params)) {
        parameterCount_ = static_cast<int32_t>(params_.size());
        modulatorCount_ = modulators;
        valueSlotCount_ = modulators;
        // Cells start as zero bytes. A complex parameter with maxValue 60 gets 64 bytes; any other
        // kind gets 4, enough for one float or int32.
        for (const ParamInfo& p : params_)
            cells.emplace_back(p.kind() == AM_ParamType::kComplex ? static_cast<size_t>(p.maxValue) + 4 : 4, 0);
        // A test sets an entry to true to make getParameterPointer return null for that parameter.
        withoutCell.assign(params_.size(), false);
    }
    int32_t getStateSize() override { return 0; }
    // Gives each module a share of the state block that engage() lays out.
    int32_t getSharedStateSize() override { return 16; }
    // The pointer leads into params_, so that vector must not grow or shrink while someone holds
    // it.
    const ParamInfo* getParameterInfo(int32_t i) override {
        return i >= 0 && i < parameterCount_ ? &params_[static_cast<size_t>(i)] : nullptr;
    }
    // Hands out the address of the cell itself, which others then write through. Resizing cells or
    // one of its entries afterwards would leave that pointer dangling.
    void* getParameterPointer(int32_t i) override {
        if (i < 0 || i >= parameterCount_ || withoutCell[static_cast<size_t>(i)])
            return nullptr;
        return cells[static_cast<size_t>(i)].data();
    }
    // The members are atomic so that a test thread can read them while another thread delivers
    // changes. The count rises before index and value are stored, so all three belong together
    // only once the call has returned. A null value leaves lastValue as it was.
    void parameterChanged(int32_t* index, float* value, float*) override {
        changes.fetch_add(1);
        lastIndex.store(*index);
        if (value != nullptr)
            lastValue.store(*value);
    }
    // Records the index only; the data is not looked at.
    void setParameterComplex(int32_t index, const void*) override { lastComplex.store(index); }
    bool isActive(int32_t) override { return active.load(); }
    // Sources count from 0 but are shown from 1, so source 0 of a module "Env" is named "Env 1". A
    // source beyond the end of sourceFlags gets flags 0, so a test need fill the vector only as
    // far as it cares.
    void getModSourceName(int32_t source, ModSourceName* out) override {
        out->setName((std::string(getShortName()) + " " + std::to_string(source + 1)).c_str());
        out->count = 1;
        out->flags = source < static_cast<int32_t>(sourceFlags.size()) ? sourceFlags[static_cast<size_t>(source)] : 0;
    }

    // Read as the DSP of a module on the audio thread would, while other threads write.
    float floatCell(int32_t i) const {
        // atomic_ref needs a non-const object, hence the const_cast in a const method. Relaxed
        // order prevents a torn or racing read of this one cell but says nothing about the order
        // of writes to other cells.
        return std::atomic_ref<float>(*reinterpret_cast<float*>(const_cast<uint8_t*>(cells[static_cast<size_t>(i)].data()))).load(std::memory_order_relaxed);
    }
    int32_t intCell(int32_t i) const {
        return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(const_cast<uint8_t*>(cells[static_cast<size_t>(i)].data()))).load(std::memory_order_relaxed);
    }
    // A plain read, unlike the two above, so no other thread may be writing the cell meanwhile.
    const char* textCell(int32_t i) const { return reinterpret_cast<const char*>(cells[static_cast<size_t>(i)].data()); }

    std::vector<ParamInfo> params_;
    std::vector<std::vector<uint8_t>> cells;
    std::vector<bool> withoutCell;
    std::vector<uint32_t> sourceFlags;
    std::atomic<int> changes{0};
    std::atomic<int32_t> lastIndex{-1};
    std::atomic<float> lastValue{0.0f};
    std::atomic<int32_t> lastComplex{-1};
    std::atomic<bool> active{true};
};

// The root of the test tree: it records the tree messages the modules send.
class ParamsRoot : public AM_AudioObject {
public:
    explicit ParamsRoot(AM_AudioMan* owner) : AM_AudioObject(owner, "main: Main Output") {}
    int32_t getStateSize() override { return 0; }
    int32_t getSharedStateSize() override { return 0; }
    // Keeps three kinds of message, in order of arrival, and passes every message on to the base
    // class, so recording does not change how the tree behaves.
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) override {
        if (message == AM_TreeMsg::kRefreshCallbacks || message == 89 || message == 98)
            messages.push_back({message, argument});
        AM_AudioObject::receiveMessage(sender, message, argument, out);
    }
    struct Message { int32_t message, argument; };
    std::vector<Message> messages;
};

class ParamsEngine : public AM_ParaManServices {
public:
    struct Config {
        // These three go to the parameter manager's constructor. The matrix count also sizes the
        // slot vector that AM_HostInfo points to.
        int32_t xy = 4, targets = 2, matrix = 4;
        int32_t channels = 8;
        std::string host = "Reaper";
        std::string api = "VST3";
        bool bitwig = false;
    };

    ParamsEngine() : ParamsEngine(Config{}) {}
    explicit ParamsEngine(Config config) : config_(std::move(config)), host_(64) {
        setHost(&host_);
        info_.sampleRate = 48000.0f;
        // A negative count is raised to 0 first, because casting it to size_t would ask for an
        // enormous vector.
        matrixSlots_.resize(static_cast<size_t>(std::max(config_.matrix, 0)));
        // AM_HostInfo keeps a raw pointer into the vector, so the vector must keep its size from
        // here on.
        info_.matrixSlots = matrixSlots_.data();
        info_.matrixSlotCount = config_.matrix;
        root_ = new ParamsRoot(this);
        root_->setHost(&host_);
        // The manager joins the tree before any test module, so it is the root's first child.
        para = new AM_ParaMan(this, config_.xy, config_.targets, config_.matrix);
        root_->add(para);
    }
    // The tree goes first, because its objects were laid out in block_; the block is freed only
    // after that, and is null if engage() never ran. The host is detached last: host_ is a member,
    // so it is destroyed before the base class part that still points to it.
    ~ParamsEngine() override {
        delete root_;
        if (block_ != nullptr)
            AM_FREE(block_);
        setHost(nullptr);
    }

    // Call this before engage(), which numbers and lays out the tree as it finds it. The module
    // belongs to the tree, so the caller must not delete the returned pointer.
    ParamsModule* addModule(const char* name, std::vector<ParamInfo> params, int32_t modulators = 0) {
        auto* m = new ParamsModule(this, name, std::move(params), modulators);
        root_->add(m);
        return m;
    }

    // The engine build as far as the parameter manager is concerned.
    void engage() {
        // Value slots and modulators are numbered from 1 and circuits from 0. Each counter travels
        // through the tree by pointer, and the final modulator number becomes modulatorCount.
        int32_t valueSlots = 1, modulators = 1, circuits = 0;
        host_.broadcast(this, 0, AM_TreeMsg::kNumberValueSlots, 0, &valueSlots);
        host_.broadcast(this, 0, AM_TreeMsg::kNumberModulators, 0, &modulators);
        host_.broadcast(this, 0, AM_TreeMsg::kNumberCircuits, 0, &circuits);
        info_.modulatorCount = modulators;
        const int32_t voice = root_->sumStateSize(), shared = root_->sumSharedStateSize();
        // The extra 16 bytes leave room for moving the start up to a 16-byte boundary, which costs
        // at most 15.
        const size_t total = static_cast<size_t>(voice + shared) + 16;
        block_ = static_cast<uint8_t*>(AM_ALLOC(total));
        std::memset(block_, 0, total);
        // Rounds up to a multiple of 16: an address ending in 0x08 becomes 0x10, and one ending in
        // 0x10 stays.
        uint8_t* start = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block_) + 15) & ~uintptr_t{15});
        uint8_t* voiceCursor = start;
        // Shared state begins directly behind the voice state of the whole tree.
        uint8_t* sharedCursor = start + voice;
        root_->layoutState(voiceCursor, sharedCursor, &info_);
        int32_t objects = 0;
        // Both tables are filled through a bare pointer with no size, so they must have their full
        // length before the broadcasts that write them.
        host_.broadcast(this, 0, AM_TreeMsg::kNumberObjects, 0, &objects);
        objectTable.assign(static_cast<size_t>(objects), nullptr);
        host_.broadcast(this, 0, AM_TreeMsg::kObjectTable, 0, objectTable.data());
        info_.objects = objectTable.data();
        info_.objectCount = objects;
        moduleTable.assign(static_cast<size_t>(objects), AM_ModuleEntry{});
        host_.broadcast(this, 0, AM_TreeMsg::kFillModuleTable, 0, moduleTable.data());
        para->buildParameterRegistry(&info_);
        // block() passes this record to the audio routine, so it is valid only after engage().
        paraRecord.module = para;
    }

    void block(int count = 1) {
        for (int i = 0; i < count; ++i) {
            // The routine takes both numbers by pointer, so they are set afresh for every block.
            int32_t p = 0, q = 4;
            AM_ParaMan::blockRoutine(&p, &q, &paraRecord, &info_);
        }
    }
    // The global index of a module's local parameter.
    int32_t global(AM_AudioObject* module, int32_t local) { return module->getFirstParameterIndex() + local; }
    int32_t fixed(AM_ParaMan::Fixed f) { return para->getFirstFixedIndex() + f; }
    float value(int32_t index) { return para->getParamValue(index, false); }
    // Reads the array in AM_HostInfo directly instead of asking the manager as value() does, and
    // without a range check.
    float stored(int32_t index) { return info_.parameterValues[index]; }

    // ---- the audio manager ----
    AM_HostInfo* getHostInfo() override { return &info_; }
    void setParameterValue(int32_t index, float value, int32_t) override { para->setParam(index, value, 44100.0f, false); }
    float getParameterValue(int32_t index) override { return para->getParamValue(index, false); }
    void notifyWrapper(int32_t code, int32_t value) override { notifications.push_back({code, value}); }
    // Only the object index is checked, with -1 for one outside the table; the local index is
    // added as it comes.
    int32_t getParameterIndex(int32_t objectIndex, int32_t localIndex) override {
        if (objectIndex < 0 || objectIndex >= static_cast<int32_t>(objectTable.size()))
            return -1;
        return objectTable[static_cast<size_t>(objectIndex)]->getFirstParameterIndex() + localIndex;
    }
    AM_MwcRandom& getRandom() override { return random_; }
    void routingChanged(AM_CircuitObject*, int32_t, int32_t) override {}

    AM_ProductNames getProductNames() override { return {"OVRA", "VexaKT", "VexaKT"}; }
    int32_t getOutputChannelCount() override { return config_.channels; }
    bool declaresModSources() override { return true; }
    const char* getHostName() override { return config_.host.c_str(); }
    const char* getPluginAPI() override { return config_.api.c_str(); }
    bool hostIsBitwig() override { return config_.bitwig; }
    int32_t getEntryCount() override { return 64; }
    void setupParameters() override {
        // Calling an empty std::function throws, so a test that sets no hook is allowed for here.
        if (setup)
            setup(*this);
    }
    int32_t getNumModules() override { return static_cast<int32_t>(moduleTable.size()); }
    // Before engage() the table is empty, so every index gives null.
    const AM_ModuleEntry* getModuleEntry(int32_t objectIndex) override {
        return objectIndex >= 0 && objectIndex < static_cast<int32_t>(moduleTable.size())
                   ? &moduleTable[static_cast<size_t>(objectIndex)]
                   : nullptr;
    }
    // Scans all parameters in global order and returns the first whose module and own short names
    // both match, or null. A parameter whose owner has no module entry is passed over.
    const ParamInfo* findParameter(const char* moduleName, const char* parameterName) override {
        for (int32_t i = 0; i < para->getNumAllParameters(); ++i) {
            const ParamInfo* p = para->paramInfo(i);
            const AM_ModuleEntry* m = getModuleEntry(p->ownerIndex);
            if (m != nullptr && std::strcmp(m->shortName, moduleName) == 0 && p->shortNameText() == parameterName)
                return p;
        }
        return nullptr;
    }
    void matrixChanged() override { ++matrixChanges; }
    // For an unknown key the output is left untouched, so the caller's default survives.
    bool findAudioPreferenceValue(const char* key, int32_t* value) override {
        auto it = preferences.find(key);
        if (it == preferences.end())
            return false;
        *value = it->second;
        return true;
    }
    // The learn calls share one vector, which keeps their order. The first number tells them
    // apart: 0 removes, 1 sets, 3 adds and 4 deletes all, the last with 0 in place of a parameter.
    void removeMidiAssignsOfParameter(int32_t p) override { learnCalls.push_back({0, p}); }
    void setMidiLearnTarget(int32_t p) override { learnCalls.push_back({1, p}); }
    void addMidiLearnTarget(int32_t p) override { learnCalls.push_back({3, p}); }
    void deleteAllMidiAssigns() override { learnCalls.push_back({4, 0}); }
    // Two values lie side by side per channel, so channel 3 with which = 1 reads levels[7]. The 32
    // cells cover channels 0 to 15, and nothing checks the range.
    float getChannelLevel(int32_t channel, int32_t which) override { return levels[static_cast<size_t>(channel * 2 + which)]; }
    void setLevelRequestCounter(int32_t frames) override { levelRequest = frames; }
    // Returns the address of the live cell, so writes through it show up in meters.
    float* getEngineMeter(AM_EngineMeter meter) override { return &meters[static_cast<size_t>(meter)]; }

    // In notifications the pair is code and value; in learnCalls it is the kind of call and the
    // parameter.
    struct Pair { int32_t a, b; };
    AM_ParaMan* para = nullptr;
    // AM_HostInfo points into this vector after engage(), so it must not be resized afterwards.
    std::vector<AM_AudioObject*> objectTable;
    std::vector<AM_ModuleEntry> moduleTable;
    std::vector<Pair> notifications;
    std::vector<Pair> learnCalls;
    std::map<std::string, int32_t> preferences;
    std::function<void(ParamsEngine&)> setup;
    std::array<float, 32> levels{};
    std::array<float, 6> meters{};
    int32_t levelRequest = 0;
    int matrixChanges = 0;
    AM_ModuleRecord paraRecord;
    ParamsRoot* root() { return root_; }
    AM_HostInfo& info() { return info_; }
    // Tests may edit the slots through this reference but must not resize the vector, since
    // AM_HostInfo holds its data pointer and count.
    std::vector<AM_MatrixSlot>& matrixSlots() { return matrixSlots_; }

private:
    Config config_;
    AM_ObjectHost host_;
    AM_HostInfo info_;
    std::vector<AM_MatrixSlot> matrixSlots_;
    ParamsRoot* root_ = nullptr;
    uint8_t* block_ = nullptr;
    AM_MwcRandom random_;
};

}  // namespace vexa_params_test
