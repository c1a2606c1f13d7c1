/*
 * Three threads share one GridRig: one renders sub-blocks and checks which modules ran, one reads
 * module states and the layout, and the test's own thread makes 2000 random edits to the grid. The
 * rendering thread counts broken rules in an atomic, and the test looks at that count once both
 * helper threads are joined.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "engine/grid/GridRig.h"

using vexa_grid_test::GridRig;

namespace {

// Rearranging the grid from another thread while the audio thread renders: every block runs a
// whole arrangement (no module twice, only the grid's modules, only the grid's lanes).
TEST(GridRebuildStress, RebuildsWhileRenderingAreRaceFree) {
    GridRig rig;
    const int32_t numbers[3] = {rig.chorus->getObjectIndex(), rig.delay->getObjectIndex(),
                                rig.reverb->getObjectIndex()};
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, faults{0};

    std::thread audio([&] {
        const std::set<std::string> known{"CHO1", "DLY1", "REV1"};
        while (!stop.load()) {
            // render() clears and refills the rig's one trace vector without a lock, so no other
            // thread may call it; the checks work on the returned copy.
            const std::vector<std::string> ran = rig.render();
            std::set<std::string> seen(ran.begin(), ran.end());
            if (seen.size() != ran.size() || ran.size() > 3)
                faults.fetch_add(1);
            for (const std::string& name : ran)
                if (known.count(name) == 0)
                    faults.fetch_add(1);
            for (vexa_test::TestModule* m : {rig.chorus, rig.delay, static_cast<vexa_test::TestModule*>(rig.reverb)})
                if (m->lastOutput > 2 || m->lastInput > 2)
                    faults.fetch_add(1);
            blocks.fetch_add(1);
        }
    });
    std::thread meters([&] {
        float sum = 0.0f;
        while (!stop.load()) {
            for (int m = 0; m < 3; ++m)
                sum += rig.grid->getModuleState(m);
            const AM_GridLayout l = rig.grid->getLayout();
            sum += static_cast<float>(l.rows);
        }
        EXPECT_GE(sum, 0.0f);
    });

    std::mt19937 random(7);
    auto pick = [&](int n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
    const AM_GridLayout start = rig.grid->getLayout();
    for (int i = 0; i < 2000; ++i) {
        switch (pick(5)) {
        case 0:
            // The column comes before the row: column 0 or 1, row 0 to 2.
            rig.grid->setCell(pick(2), pick(3), numbers[pick(3)], pick(2), pick(2), 1);
            break;
        case 1:
            rig.grid->clearCells();
            break;
        case 2:
            rig.grid->setCellFlag(pick(3), pick(2), pick(2) == 1);
            break;
        case 3: {
            AM_GridLayout l = start;
            // About one layout in four claims 17 rows although the grid has 3, so loads that do
            // not fit are mixed in with ones that do.
            l.rows = pick(4) == 0 ? 17 : 3;
            rig.load(l);
            break;
        }
        default:
            rig.grid->rebuildGrid();
            break;
        }
        if (i % 64 == 0)
            std::this_thread::yield();
    }
    // Let the audio thread render the last arrangement at least once.
    const int seen = blocks.load();
    // Two more blocks, because the one under way when the count was read may have begun before the
    // last edit; the one after it cannot have.
    while (blocks.load() < seen + 2)
        std::this_thread::yield();
    stop.store(true);
    audio.join();
    meters.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_GT(blocks.load(), 0);
}

}  // namespace
