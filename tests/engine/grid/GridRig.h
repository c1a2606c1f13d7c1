#pragma once
// The effects grid as the product builds it: "GridFX: FXGrid" on 8 channels with a 2-lane,
// 3-row area and three test modules (chorus, delay, reverb; the reverb has a side-chain input),
// engaged by the audio-manager double with a module-table provider, rendering sub-blocks.
#include <cstring>
#include <string>
#include <vector>

#include "engine/objects/AM_GridCircuit.h"
#include "engine/objects/FakeAudioMan.h"
#include "engine/objects/TestModules.h"
#include "engine/params/AM_IParameterProvider.h"

namespace vexa_grid_test {

// The module table of an engaged engine, as the grid looks modules up in it.
class TableProvider : public AM_IParameterProvider {
public:
    explicit TableProvider(const std::vector<AM_ModuleEntry>& table) : table_(table) {}
    const ParamInfo* getParamInfo(int32_t, bool) override { return nullptr; }
    int32_t getNumParameters(bool) override { return 0; }
    int32_t getNumAllParameters() override { return 0; }
    int32_t getNumModules() override { return static_cast<int32_t>(table_.size()); }
    const AM_ModuleEntry* findModule(const char* name) override {
        for (const AM_ModuleEntry& e : table_)
            if (std::strcmp(e.shortName, name) == 0)
                return &e;
        return nullptr;
    }
    const AM_ModuleEntry* getModule(int32_t objectIndex) override {
        for (const AM_ModuleEntry& e : table_)
            if (e.objectIndex == objectIndex && e.shortName[0] != 0)
                return &e;
        return nullptr;
    }

private:
    const std::vector<AM_ModuleEntry>& table_;
};

class SideChainModule : public vexa_test::TestModule {
public:
    SideChainModule(AM_AudioMan* owner, const char* name, vexa_test::ModuleShape shape)
        : TestModule(owner, name, std::move(shape)) {}
    void setSideChainBuffer(int32_t channel) override { sideChain = channel; }
    int32_t sideChain = -1;
};

struct GridRig {
    vexa_test::FakeAudioMan engine;
    TableProvider provider{engine.moduleTable};
    AM_GridCircuit* grid = nullptr;
    vexa_test::TestModule* chorus = nullptr;
    vexa_test::TestModule* delay = nullptr;
    SideChainModule* reverb = nullptr;
    std::vector<std::string> trace;

    GridRig() {
        grid = new AM_GridCircuit(&engine, "GridFX: FXGrid", 8, 0, 2, 3);
        grid->setModuleProvider(&provider);
        vexa_test::ModuleShape stereo;
        stereo.channels = 2;
        chorus = new vexa_test::TestModule(&engine, "CHO1: Chorus1", stereo);
        delay = new vexa_test::TestModule(&engine, "DLY1: Delay1", stereo);
        vexa_test::ModuleShape sideChain = stereo;
        sideChain.kindBits = AM_Kind::kAudioEffect;  // has a side-chain input
        reverb = new SideChainModule(&engine, "REV1: Reverb1", sideChain);
        float level = 1.0f;
        for (vexa_test::TestModule* m : {chorus, delay, static_cast<vexa_test::TestModule*>(reverb)}) {
            m->level = level++;
            m->trace = &trace;
            grid->add(m);
        }
        engine.adopt(grid);
        engine.engage();
    }

    // The modules that ran in one sub-block, in their order.
    std::vector<std::string> render() {
        trace.clear();
        engine.render(4);
        return trace;
    }
    AM_GridLayout::Cell cell(int row, int column) { return grid->getLayout().cells[row][column]; }
    std::string name(int row, int column) { return cell(row, column).name; }
    bool active(int row, int column) { return (cell(row, column).flags & AM_GridCell::kActive) != 0; }
    int32_t structureIndex() { return grid->getFirstParameterIndex() + grid->getStructurePosition(); }
    bool load(const AM_GridLayout& layout) {
        return grid->setGridStructure({reinterpret_cast<const uint8_t*>(&layout), sizeof layout});
    }
    // A layout of the grid's own area with every cell empty.
    static AM_GridLayout empty() {
        AM_GridLayout l{};
        l.tag = AM_GridLayout::kTag;
        l.channels = 2;
        l.rows = 3;
        return l;
    }
    static void place(AM_GridLayout& l, int row, int column, const char* name, uint32_t flags) {
        std::memset(l.cells[row][column].name, 0, 8);
        std::memcpy(l.cells[row][column].name, name, std::strlen(name));
        l.cells[row][column].flags = flags;
    }
};

}  // namespace vexa_grid_test
