/*
 * Stands in for the engine around one object tree, so that a test can drive the tree one sub-block
 * at a time. The calls have an order: adopt takes the root, engage sizes and lays out the state,
 * builds the tables and fills rootRecord, and only then can render call through that record. The
 * AM_HostInfo record links the steps: the constructor points it at the buffers, engage adds the
 * tables, and the root's callback receives it with each render. Parameter values are addressed by
 * global index, which engage hands out.
 */
#pragma once
// Test double of the audio manager: owns an object host, the per-block record and its buffers,
// engages a tree the way the engine does (numbering messages, one state block, object and
// module tables, event chains) and renders sub-blocks through the root's block routine.
// Parameters live in a flat array by global index and are written into the owners' value cells.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/AM_CPUInfo.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Memory.h"
#include "foundation/AM_ObjectHost.h"
#include "support/LogCapture.h"

namespace vexa_test {

// Collects the log while it lives.
using EngineLog = vexa_test::LogCapture;

class FakeAudioMan : public AM_AudioMan {
public:
    static constexpr int kChannels = 8;
    static constexpr int kRows = 64;

    FakeAudioMan() : host_(256) {
        setHost(&host_);
        buses_.assign(AM_HostInfo::kBusFrames * kChannels, 0.0f);
        scratch_.assign(AM_HostInfo::kBusFrames * kChannels, 0.0f);
        rows_.assign(AM_HostInfo::kControlValuesPerRow * kRows, AM_HostInfo::kUnwrittenRow);
        info_.sampleRate = 48000.0f;
        info_.samplePeriod = 1.0f / 48000.0f;
        info_.sampleRateD = 48000.0;
        info_.samplePeriodD = 1.0 / 48000.0;
        info_.sampleRateInt = 48000;
        info_.tempo = 120.0;
        info_.QuartersPerBar = 4.0f;
        // The record keeps raw pointers into these vectors, so they must not be resized from here
        // on; moved storage would leave the tree with dangling pointers.
        info_.channelBuffers = buses_.data();
        info_.scratchBuffers = scratch_.data();
        info_.modulationValues = rows_.data();
        info_.modulationRowCount = kRows;
        info_.workChannels = kChannels;
    }
    ~FakeAudioMan() override {
        // The tree goes first, while its state block and the host still exist.
        delete root_;
        root_ = nullptr;
        if (block_ != nullptr)
            AM_FREE(block_);
        // host_ is destroyed after this body but before the base class destructor runs, so the
        // base must no longer point at it by then.
        setHost(nullptr);
    }

    // Takes the tree; it is deleted with the manager.
    void adopt(AM_AudioObject* root) {
        root_ = root;
        root_->setHost(&host_);
    }

    // The engine build as far as the tree is concerned. Throws what an assertion throws.
    void engage() {
        // Value slots and modulators start counting at 1 and circuits at 0, so a tree that adds
        // nothing still has one slot and one modulator.
        int32_t valueSlots = 1, modulators = 1, circuits = 0;
        host_.broadcast(this, 0, AM_TreeMsg::kNumberValueSlots, 0, &valueSlots);
        host_.broadcast(this, 0, AM_TreeMsg::kNumberModulators, 0, &modulators);
        host_.broadcast(this, 0, AM_TreeMsg::kNumberCircuits, 0, &circuits);
        valueSlotCount = valueSlots;
        info_.modulatorCount = modulators;
        voiceArena = root_->sumStateSize();
        sharedArena = root_->sumSharedStateSize();
        // Rounding the start up to a multiple of 16 skips at most 15 bytes, so both arenas still
        // fit. A block at an address ending in 8 starts its state 8 bytes in.
        const size_t total = static_cast<size_t>(voiceArena + sharedArena) + 16;
        block_ = static_cast<uint8_t*>(AM_ALLOC(total));
        std::memset(block_, 0, total);
        stateStart = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block_) + 15) & ~uintptr_t{15});
        uint8_t* voiceCursor = stateStart;
        uint8_t* sharedCursor = stateStart + voiceArena;
        root_->layoutState(voiceCursor, sharedCursor, &info_);
        // If the layout uses just what the size sums announced, voiceEnd equals stateStart +
        // voiceArena and sharedEnd lies sharedArena bytes further.
        voiceEnd = voiceCursor;
        sharedEnd = sharedCursor;

        int32_t objects = 0;
        // Count first, then fill: the second broadcast passes a bare pointer, so the table must
        // already have its full size.
        host_.broadcast(this, 0, AM_TreeMsg::kNumberObjects, 0, &objects);
        objectTable.assign(static_cast<size_t>(objects), nullptr);
        host_.broadcast(this, 0, AM_TreeMsg::kObjectTable, 0, objectTable.data());
        info_.objects = objectTable.data();
        info_.objectCount = objects;
        info_.midiChainHead = &midiHead;
        info_.gateChainHead = &gateHead;
        root_->collectMidiChain(&midiHead);
        root_->collectGateChain(&gateHead);
        // Reset so that only this round is counted. The objects answer through receiveMessage,
        // where message and argument come back swapped.
        answers_ = 0;
        host_.broadcast(this, AM_Kind::kAudioObject, AM_TreeMsg::kRequestAnswer, AM_TreeMsg::kCountAnswer, nullptr);
        moduleTable.assign(static_cast<size_t>(answers_), AM_ModuleEntry{});
        host_.broadcast(this, 0, AM_TreeMsg::kFillModuleTable, 0, moduleTable.data());
        // An entry no circuit fills in stays -1.
        circuitTable.assign(static_cast<size_t>(circuits), -1);
        host_.broadcast(this, 0, AM_TreeMsg::kCircuitTable, 0, circuitTable.data());

        // The parameter manager's numbering: tree order, own parameters first.
        int32_t first = 0;
        numberParameters(root_, first);
        // After the numbering, first is the total parameter count. The values start at 0, not at
        // the parameters' defaults.
        values_.assign(static_cast<size_t>(first), 0.0f);
        // Must be set before getProcessCallback, which is given the record.
        info_.processorLevel = AM_STD::getRenderLevel();
        rootRecord = AM_ModuleRecord{};
        rootRecord.module = root_;
        rootRecord.state = root_->getChannelState(0);
        rootRecord.shared = root_->getSharedState();
        rootRecord.callback = root_->getProcessCallback(&info_);
        root_->refreshTreeCallbacks();
        root_->prepareTree();
    }

    // One sub-block of the given ticks; unwritten source rows hold -5 again first.
    void render(int32_t ticks) {
        // Rows left from the previous sub-block would otherwise pass for fresh ones. The buses are
        // not cleared, so they keep their content between calls.
        std::fill(rows_.begin(), rows_.end(), AM_HostInfo::kUnwrittenRow);
        int32_t p = 0, q = ticks;
        rootRecord.callback(&p, &q, &rootRecord, &info_);
        // Advanced after the callback, which therefore sees the tick at which its sub-block
        // begins.
        info_.tickCount += static_cast<uint64_t>(ticks);
    }

    float* bus(int channel) { return buses_.data() + AM_HostInfo::kBusFrames * channel; }
    float* row(int source) { return rows_.data() + AM_HostInfo::kControlValuesPerRow * source; }

    // A parameter change as the parameter manager makes it: value, value cell, owner told.
    void setParameter(int32_t global, float value) {
        // Written before the owner is told, so parameterChanged already finds the new value in its
        // cell.
        setParameterValue(global, value, 0);
        for (AM_AudioObject* o : objectTable) {
            // With a first index of 10 and 4 parameters, global 12 is local 2, while global 14
            // gives 4 and the search goes on.
            const int32_t local = global - o->getFirstParameterIndex();
            if (local >= 0 && local < o->getNumParameters(false)) {
                int32_t at = local;
                float v = value;
                o->parameterChanged(&at, &v, nullptr);
                return;
            }
        }
    }

    AM_HostInfo* getHostInfo() override { return &info_; }
    // Stores the value without telling the owner. Before engage the value array is empty, so any
    // index returns early and the root is not touched.
    void setParameterValue(int32_t index, float value, int32_t) override {
        if (index < 0 || index >= static_cast<int32_t>(values_.size()))
            return;
        values_[static_cast<size_t>(index)] = value;
        const ParamInfo* pi = root_->getParameterInfoRecursive(index);
        if (void* cell = root_->getParameterPointerRecursive(index)) {
            // Stepped cells hold an integer, so 2.9 is written as 2 while the array keeps 2.9.
            // Without a descriptor the cell is treated as a float.
            if (pi != nullptr && pi->type == AM_ParamType::kStepped)
                *static_cast<int32_t*>(cell) = static_cast<int32_t>(value);
            else
                *static_cast<float*>(cell) = value;
        }
    }
    float getParameterValue(int32_t index) override {
        return index >= 0 && index < static_cast<int32_t>(values_.size()) ? values_[static_cast<size_t>(index)] : 0.0f;
    }
    void notifyWrapper(int32_t code, int32_t value) override { notifications.push_back({code, value}); }
    int32_t getParameterIndex(int32_t objectIndex, int32_t localIndex) override {
        if (objectIndex < 0 || objectIndex >= static_cast<int32_t>(objectTable.size()))
            return -1;
        AM_AudioObject* o = objectTable[static_cast<size_t>(objectIndex)];
        if (localIndex < 0 || localIndex >= o->getNumParameters(false))
            return -1;
        return o->getFirstParameterIndex() + localIndex;
    }
    AM_MwcRandom& getRandom() override { return random; }
    void routingChanged(AM_CircuitObject*, int32_t position, int32_t value) override {
        routingCalls.push_back({position, value});
    }

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) override {
        if (message == AM_TreeMsg::kCountAnswer && argument == AM_TreeMsg::kRequestAnswer) {
            ++answers_;
            return;
        }
        AM_AudioMan::receiveMessage(sender, message, argument, out);
    }

    AM_ObjectHost& host() { return host_; }
    AM_AudioObject* root() { return root_; }

    // Holds code and value for notifications, position and value for routing calls, in the order
    // they arrived.
    struct Pair { int32_t a, b; };
    std::vector<Pair> notifications;
    std::vector<Pair> routingCalls;
    AM_MwcRandom random;
    AM_MidiEventChain midiHead;
    AM_GateEventChain gateHead;
    std::vector<AM_AudioObject*> objectTable;
    std::vector<AM_ModuleEntry> moduleTable;
    std::vector<int32_t> circuitTable;
    AM_ModuleRecord rootRecord;
    int32_t valueSlotCount = 0;
    int32_t voiceArena = 0, sharedArena = 0;
    // Aligned address inside block_; the memory is released through block_, not through this
    // pointer.
    uint8_t* stateStart = nullptr;
    uint8_t* voiceEnd = nullptr;
    uint8_t* sharedEnd = nullptr;

private:
    // Numbers an object, then its children, then its next sibling. A root with 2 parameters, a
    // child with 3 and that child's sibling with 4 get first indices 0, 2 and 5, and first ends at
    // 9.
    static void numberParameters(AM_AudioObject* o, int32_t& first) {
        for (; o != nullptr; o = AM_AudioObject::asAudioObject(o->getNextSibling())) {
            o->setFirstParameterIndex(first);
            first += o->getNumParameters(false);
            numberParameters(AM_AudioObject::asAudioObject(o->getFirstChild()), first);
        }
    }

    AM_ObjectHost host_;
    AM_HostInfo info_;
    AM_AudioObject* root_ = nullptr;
    uint8_t* block_ = nullptr;
    int32_t answers_ = 0;
    std::vector<float> buses_, scratch_, rows_, values_;
};

}  // namespace vexa_test
