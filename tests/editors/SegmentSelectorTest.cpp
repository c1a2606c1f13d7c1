#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editors/AM_View_SegmentSelector.h"
#include "editors/EditorsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "guisupport/PixelCompare.h"
#include "render/AM_Colour.h"
#include "render/RenderTestSupport.h"

namespace {

using vexa_test::Editor;
using Selector = AM_View_SegmentSelector;

// A selector of the default size at (0, 0) on four mask parameters and four meters.
struct SelectorFixture {
    SelectorFixture() {
        for (const char* name : {"SelA", "SelB", "SelC", "SelD"})
            rows.push_back(e.engine.addParameter(e.module, name, AM_ParamType::kStepped, 0, 255, 0));
        for (const char* name : {"MetA", "MetB", "MetC", "MetD"})
            meters.push_back(e.engine.addParameter(e.module, name, AM_ParamType::kMeter, -1, 16, -1));
        e.start();
        selector = e.addAs<Selector>("SegmentSelector", AM_Rect{0, 0, 256, 64});
        for (int32_t i = 0; i < 4; ++i) {
            selector->connectParameterPort(i, e.viewInterface->getParamInfo(rows[size_t(i)], false));
            selector->connectParameterPort(Selector::kFirstMeter + i, e.viewInterface->getParamInfo(meters[size_t(i)], false));
        }
    }
    std::vector<int32_t> cellsOn(int32_t row) const {
        std::vector<int32_t> on;
        for (int32_t k = 0; k < 8; ++k)
            if (selector->isOn(row, k))
                on.push_back(k);
        return on;
    }
    // The centre of a cell in the "rows" layout.
    static vec2 rowsCell(int32_t row, int32_t cell) { return vec2{32.0f * float(cell) + 16.0f, 16.0f * float(row) + 8.0f}; }
    // The masks sent for the row's parameter.
    std::vector<float> sent(int32_t row) const {
        std::vector<float> out;
        for (const auto& [id, value] : e.viewInterface->sent)
            if (id == rows[size_t(row)])
                out.push_back(value);
        return out;
    }
    vexa_test::EditorsEditor e;
    std::vector<int32_t> rows, meters;
    Selector* selector = nullptr;
};

TEST(SegmentSelector, MasksTurnOnTheirCells) {
    struct Case {
        float mask;
        std::vector<int32_t> on;
    };
    for (const Case& c : {Case{255, {0, 1, 2, 3, 4, 5, 6, 7}}, Case{1, {0}}, Case{128, {7}}, Case{256, {}}, Case{5.4f, {0, 2}}}) {
        SelectorFixture f;
        f.e.hostSets(f.rows[0], 255);
        f.e.hostSets(f.rows[0], c.mask);
        EXPECT_EQ(f.cellsOn(0), c.on) << c.mask;
        EXPECT_TRUE(f.cellsOn(1).empty()) << c.mask;
    }
}

TEST(SegmentSelector, MetersLightThePlayingCellAndFadeBackInNineTicks) {
    SelectorFixture f;
    EXPECT_EQ(f.selector->getPlayingCell(0), -1);
    struct Case {
        float meter;
        int32_t playing;
    };
    for (const Case& c : {Case{3.4f, 3}, Case{6.6f, 7}, Case{7.6f, -1}, Case{-0.6f, -1}, Case{12, -1}, Case{0, 0}}) {
        f.e.engine.values[size_t(f.meters[1])] = c.meter;
        f.selector->timerTick();
        EXPECT_EQ(f.selector->getPlayingCell(1), c.playing) << c.meter;
    }
    // Soft fade 0.1, value low 0.1: cell 2 plays, then cell 3 does.
    f.e.engine.values[size_t(f.meters[0])] = 2;
    f.selector->timerTick();
    EXPECT_FLOAT_EQ(f.selector->getBrightness(0, 2), 1.0f);
    f.e.engine.values[size_t(f.meters[0])] = 3;
    f.selector->timerTick();
    EXPECT_FLOAT_EQ(f.selector->getBrightness(0, 3), 1.0f);  // at once
    int32_t ticks = 1;
    while (f.selector->getBrightness(0, 2) > 0.1f && ticks < 20) {
        f.selector->timerTick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 9);
    EXPECT_FLOAT_EQ(f.selector->getBrightness(0, 2), 0.1f);
}

TEST(SegmentSelector, ADragPaintsThePressedCellsStateAndSendsEachCellOnce) {
    SelectorFixture f;
    ASSERT_TRUE(f.selector->readProperty("layout", 0, "rows"));
    f.e.hostSets(f.rows[1], 0b00100100);
    // Pressing an off cell paints "on" along the row; cells already on are not sent again.
    f.selector->handleMouseDown(SelectorFixture::rowsCell(1, 0), 0);
    for (int32_t k = 0; k < 8; ++k)
        f.selector->handleMouseDrag(SelectorFixture::rowsCell(1, k), 0);
    f.selector->handleMouseDrag(SelectorFixture::rowsCell(1, 3), 0);
    f.selector->handleMouseUp(SelectorFixture::rowsCell(1, 3), 0);
    EXPECT_EQ(f.sent(1), (std::vector<float>{0b00100101, 0b00100111, 0b00101111, 0b00111111, 0b01111111, 0b11111111}));
    EXPECT_EQ(f.e.engine.values[size_t(f.rows[1])], 255.0f);
    // Pressing an on cell paints "off"; the drag may cross into other rows.
    f.selector->handleMouseDown(SelectorFixture::rowsCell(1, 7), 0);
    f.selector->handleMouseDrag(SelectorFixture::rowsCell(0, 6), 0);
    f.selector->handleMouseUp(SelectorFixture::rowsCell(1, 6), 0);
    EXPECT_EQ(f.cellsOn(1), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(f.cellsOn(0).empty());
    // One undo step per gesture.
    EXPECT_EQ(f.e.viewMan->getUndoStack().getGroupCount(), 2);
}

TEST(SegmentSelector, RowButtonsChooseOneRowThatTakesEveryDrag) {
    SelectorFixture f;
    ASSERT_TRUE(f.selector->readProperty("layout", 0, "rows"));
    // The row buttons: the ports of a second control stand in for them.
    auto* buttons = f.e.addAs<Selector>("SegmentSelector", AM_Rect{0, 100, 256, 64});
    for (int32_t k = 0; k < 4; ++k)
        f.selector->connectListener(k, buttons, k);
    auto lit = [&] {
        std::vector<float> out;
        for (int32_t k = 0; k < 4; ++k)
            out.push_back(buttons->getPort(k)->value);
        return out;
    };
    const float on = 1.0f, off = 0.0f;
    f.selector->listenerValueChanged(2, &on);  // "Row 3" pressed while all are lit
    EXPECT_FALSE(f.selector->isAllRows());
    EXPECT_EQ(lit(), (std::vector<float>{0, 0, 1, 0}));
    f.selector->mouseEnter(SelectorFixture::rowsCell(0, 4));
    EXPECT_EQ(f.selector->getHovered().row, 2);
    EXPECT_EQ(f.selector->getHovered().cell, 4);
    f.selector->handleMouseDown(SelectorFixture::rowsCell(0, 4), 0);
    f.selector->handleMouseDrag(SelectorFixture::rowsCell(3, 5), 0);
    f.selector->handleMouseUp(SelectorFixture::rowsCell(3, 5), 0);
    EXPECT_EQ(f.cellsOn(2), (std::vector<int32_t>{4, 5}));
    EXPECT_TRUE(f.cellsOn(0).empty());
    EXPECT_TRUE(f.cellsOn(3).empty());
    f.selector->listenerValueChanged(2, &off);  // the lit button again: all rows
    EXPECT_TRUE(f.selector->isAllRows());
    EXPECT_EQ(lit(), (std::vector<float>{1, 1, 1, 1}));
    f.selector->listenerValueChanged(0, &on);
    EXPECT_EQ(lit(), (std::vector<float>{1, 0, 0, 0}));
}

TEST(SegmentSelector, CellAndHandleGeometry) {
    SelectorFixture f;
    // "2x2" of width 256: cells 16 wide; rows 0 and 1 interleave on the upper line.
    EXPECT_EQ(f.selector->cellRect(0, 1, false), (AM_Rect{16, 0, 16, 32}));
    EXPECT_EQ(f.selector->cellRect(1, 0, false), (AM_Rect{32, 0, 16, 32}));
    EXPECT_EQ(f.selector->cellRect(0, 2, false), (AM_Rect{0, 32, 16, 32}));
    ASSERT_TRUE(f.selector->readProperty("pinch X", 0, "20"));
    ASSERT_TRUE(f.selector->readProperty("handle width", 0, "80"));
    const AM_Rect row0 = f.selector->cellRect(0, 0, true), row1 = f.selector->cellRect(0, 1, true);
    EXPECT_FLOAT_EQ(row0.x, 0.2f * 16);
    EXPECT_FLOAT_EQ(row0.width, 0.6f * 16);
    EXPECT_FLOAT_EQ(row1.x, 16);
    EXPECT_FLOAT_EQ(row1.width, 0.6f * 16);
    // A vertical pinch narrows the handles' band, not the cells that the mouse hits.
    ASSERT_TRUE(f.selector->readProperty("pinch Y", 0, "50"));
    EXPECT_FLOAT_EQ(f.selector->cellRect(0, 0, true).y, 16);
    EXPECT_FLOAT_EQ(f.selector->cellRect(0, 0, true).height, 16);
    EXPECT_EQ(f.selector->cellAt(vec2{20, 5}).row, 1);
    // Out of range values are clamped.
    ASSERT_TRUE(f.selector->readProperty("pinch X", 0, "90"));
    EXPECT_FLOAT_EQ(f.selector->cellRect(0, 0, true).width, 0.3f * 16);
}

struct DrawnSelector {
    DrawnSelector() {
        f.selector->setColour(&background, Selector::kBackground);
        f.selector->setColour(&red, Selector::kRow1);
        f.selector->setColour(&frame, Selector::kSelectFrame);
        f.e.hostSets(f.rows[0], 0b1010);
    }
    uint32_t at(float x, float y) { return Editor::pixel(*context, int32_t(x), int32_t(y)); }
    void draw() {
        context->clear();
        f.selector->draw(*context);
    }
    SelectorFixture f;
    AM_Colour background{"Background", 0x000000FFu}, red{"Red", 0xFF0000FFu}, frame{"Frame", 0x00FF00FFu};
    std::unique_ptr<AM_Context> context = f.e.context(256, 64);
};

TEST(SegmentSelectorDrawing, BrightnessAndValueLow) {
    DrawnSelector d;
    ASSERT_TRUE(d.f.selector->readProperty("soft fade", 0, "0"));
    d.draw();
    // Row 0 in the even columns of the upper line: cell 1 (on) at x 32..48 at 0.7, cell 0 at 0.1.
    EXPECT_NEAR(double((d.at(40, 16) >> 16) & 0xFF), 0.7 * 255, 2);
    EXPECT_NEAR(double((d.at(8, 16) >> 16) & 0xFF), 0.1 * 255, 2);
    EXPECT_NEAR(double(d.at(24, 16) & 0xFF), 0.1 * 255, 2);  // row 1 has no colour: white at 0.1
    EXPECT_EQ((d.at(24, 16) >> 8) & 0xFF, d.at(24, 16) & 0xFF);
    Editor::savePng(*d.context, "segmentselector");
    EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOf(*d.context), "editors", "segmentselector"), "");
    // "value low" 0 hides the off cells, also under the mouse (no frame).
    ASSERT_TRUE(d.f.selector->readProperty("value low", 0, "0"));
    d.f.selector->mouseEnter(vec2{8, 16});
    ASSERT_EQ(d.f.selector->getHovered().cell, 0);
    d.draw();
    EXPECT_EQ(d.at(8, 16) & 0xFFFFFF, 0u);
    EXPECT_EQ(d.at(0, 16) & 0xFFFFFF, 0u);
    // An on cell under the mouse gets its frame, half a pixel outside the cell (x 31.5..32.5).
    d.f.selector->mouseHover(vec2{8, 16}, vec2{40, 16});
    d.draw();
    EXPECT_GT((d.at(31, 16) >> 8) & 0xFF, 0x60u);
}

}  // namespace
