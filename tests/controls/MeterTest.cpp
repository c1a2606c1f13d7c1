/*
 * Feeds levels and byte records to meters through a test engine and checks what they draw and when
 * they take a new value. A test writes to the engine or to the interface's records, calls
 * onTimer(), which makes the meter look at its source, and then draws into a context whose pixels
 * are examined. The order matters, because a changed value reaches the meter through the timer and
 * not through the write. MeterEditor supplies the shared set-up, while the module update test
 * builds its own engine with two modules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/AM_View_Knob.h"
#include "controls/AM_View_Meter.h"
#include "controls/ControlsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "render/AM_Colour.h"
#include "render/AM_Graphic.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;

// An editor with one module that has a plain level and a record parameter. The ids stay -1 until
// the constructor has registered the parameters.
struct MeterEditor {
    Editor e;
    int32_t level = -1, multi = -1;
    AM_Colour white{"white", 0xFFFFFFFFu};

    // The record's size in bytes is passed as the maximum of its parameter. The default of 12
    // holds eight channel bytes followed by a four-byte division; a smaller size leaves the
    // division out.
    explicit MeterEditor(float maximum = 4.0f, int32_t recordSize = 12) {
        const int32_t m = e.engine.addModule("VMas");
        e.engine.addParameter(m, "Gain", 1, 0, 1, 0);
        level = e.engine.addParameter(m, "Level", 3, 0, maximum, 0);
        multi = e.engine.addParameter(m, "Multi", 0x104, 0, float(recordSize), 0);
        e.start();
    }
    AM_View_Meter* lamp(const AM_Rect& bounds) {
        auto* meter = e.addAs<AM_View_Meter>("Meter", bounds);
        meter->setColour(&white, AM_View_Meter::kValue);
        return meter;
    }
    // This changes the engine's value without notice to any control, so a meter shows it no
    // earlier than its next onTimer().
    void setLevel(float v) { e.engine.values[size_t(level)] = v; }
};

TEST(Meter, CopiedRunningLightLampsCoverConsecutiveWindowsAndOnlyOneLights) {
    MeterEditor m;
    AM_View_Meter* first = m.lamp(AM_Rect{0, 0, 10, 10});
    first->connectParameterPort(AM_View_Meter::kMeterValue, m.e.viewInterface->getParamInfo(m.level, false));
    first->setRunningLight(0, 1);
    first->setDimming(true);
    std::vector<AM_View_Meter*> lamps{first};
    for (int i = 1; i < 4; ++i) {
        AM_View_Meter* next = m.lamp(AM_Rect{float(i) * 10, 0, 10, 10});
        // Copying from the latest lamp, not from the first, is what makes the windows advance:
        // each copy starts where its source ends, giving steps 0, 1, 2 and 3. The copies are not
        // connected here, yet the third one follows the level, so the connection is copied too.
        lamps.back()->copyAppearanceTo(*next);
        lamps.push_back(next);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(lamps[size_t(i)]->getRunningStep(), float(i));
        EXPECT_FLOAT_EQ(lamps[size_t(i)]->getRunningRange(), 1.0f);
    }
    // 2.25: the third lamp lights, dimmed by a quarter of its window.
    m.setLevel(2.25f);
    auto context = m.e.context(40, 10);
    for (AM_View_Meter* lamp : lamps) {
        lamp->onTimer();
        lamp->draw(*context);
    }
    for (int i = 0; i < 4; ++i) {
        // The sample is the centre of each 10-pixel lamp. For the third lamp, 2.25 lies a quarter
        // into the window from 2 to 3, which leaves 0.75 of 255, about 191.
        const uint32_t alpha = Editor::pixel(*context, i * 10 + 5, 5) >> 24;
        if (i == 2)
            EXPECT_NEAR(double(alpha), 0.75 * 255, 2.0);
        else
            EXPECT_EQ(alpha, 0u) << i;
    }
}

TEST(Meter, TheTimerTestsTheSameWindowAsTheDrawing) {
    MeterEditor m;
    AM_View_Meter* lamp = m.lamp(AM_Rect{0, 0, 10, 10});
    lamp->connectParameterPort(AM_View_Meter::kMeterValue, m.e.viewInterface->getParamInfo(m.level, false));
    lamp->setRunningLight(1, 2);  // lit over [1, 3)
    m.setLevel(1.5f);
    lamp->onTimer();  // unlit -> lit: the meter is given the value again and redrawn
    EXPECT_FLOAT_EQ(lamp->getValue(AM_View_Meter::kMeterValue), 1.5f);
    m.setLevel(2.5f);  // lit -> lit without dimming: no redraw
    lamp->onTimer();
    // The two getters differ on purpose: getMeterValue() follows the level at each tick, while
    // getValue() keeps the 1.5 of the last change between lit and unlit, which tells that no
    // redraw was asked for.
    EXPECT_FLOAT_EQ(lamp->getValue(AM_View_Meter::kMeterValue), 1.5f);
    EXPECT_FLOAT_EQ(lamp->getMeterValue(), 2.5f);
    m.setLevel(3.0f);  // the end of the window is outside
    lamp->onTimer();
    EXPECT_FLOAT_EQ(lamp->getValue(AM_View_Meter::kMeterValue), 3.0f);
}

TEST(Meter, MultiMeterChannelsDrawAtTheirLevelAndChannelsOffDrawNothing) {
    vexa_test::LogCapture log;
    MeterEditor m;
    AM_View_Meter* meter = m.lamp(AM_Rect{0, 0, 255, 20});
    AM_Colour red("red", 0xFF0000FFu);
    meter->setColour(&red, AM_View_Meter::kValue + 1);
    meter->connectParameterPort(AM_View_Meter::kMultiMeter, m.e.viewInterface->getParamInfo(m.multi, false));
    std::vector<uint8_t> record(12, AM_View_Meter::kChannelOff);
    record[0] = 127;
    // The meter is 255 pixels wide and a step is 1/254, so a level is also its x position: 127 is
    // drawn at x 127 and 254 in the last column, x 254.
    record[1] = 254;
    const int32_t division = 0;  // not set: steps of 1/254
    std::memcpy(record.data() + 8, &division, 4);
    m.e.viewInterface->records[m.multi] = record;
    meter->onTimer();
    auto context = m.e.context(255, 20);
    meter->draw(*context);
    meter->draw(*context);
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("div not set - 0")), 1);  // once, not on every redraw
    EXPECT_EQ(Editor::pixel(*context, 127, 10), 0xFFFFFFFFu);
    // The same red is written differently on the two sides: the colour has it in the lowest byte,
    // 0xFF0000FF, and the pixel in bits 16 to 23.
    EXPECT_EQ(Editor::pixel(*context, 254, 10), 0xFFFF0000u);
    int32_t inked = 0;
    for (int32_t x = 0; x < 255; ++x)
        inked += (Editor::pixel(*context, x, 10) >> 24) != 0 ? 1 : 0;
    EXPECT_EQ(inked, 2);  // the six channels at 255 draw nothing

    // Unchanged levels are read again only every fifth tick.
    meter->onTimer();
    // The byte changes without notice to the meter. The next four ticks still report the old
    // level, and the fifth reads 10.
    m.e.viewInterface->records[m.multi][2] = 10;
    for (int tick = 0; tick < 4; ++tick) {
        meter->onTimer();
        EXPECT_EQ(meter->getLevels()[2], AM_View_Meter::kChannelOff) << tick;
    }
    meter->onTimer();
    EXPECT_EQ(meter->getLevels()[2], 10);

    // A record port's value never becomes the meter's value.
    const float pointer = 12345.0f;
    meter->setPortValue(AM_View_Meter::kMultiMeter, &pointer);
    EXPECT_FLOAT_EQ(meter->getMeterValue(), 0.0f);
}

TEST(Meter, ARecordShorterThanDeclaredIsReadAsFarAsItGoes) {
    MeterEditor m(4.0f, 3);  // three bytes: three channels, no division
    AM_View_Meter* meter = m.lamp(AM_Rect{0, 0, 100, 20});
    meter->connectParameterPort(AM_View_Meter::kMultiMeter, m.e.viewInterface->getParamInfo(m.multi, false));
    m.e.viewInterface->records[m.multi] = {10, 20, 30};
    meter->onTimer();
    EXPECT_EQ(meter->getLevels()[0], 10);
    EXPECT_EQ(meter->getLevels()[2], 30);
    // Channels past the end of the record count as off, not as level 0, and the division stays 0
    // because its bytes at offset 8 are absent.
    EXPECT_EQ(meter->getLevels()[3], AM_View_Meter::kChannelOff);
    EXPECT_EQ(meter->getDivision(), 0);
    auto context = m.e.context(100, 20);
    // No pixel is examined here; drawing with the incomplete record just has to run through.
    meter->draw(*context);
}

TEST(Meter, TheBarGrowsFromTheZeroLineAndBadValuesDrawClamped) {
    MeterEditor m(1.0f);
    AM_View_Meter* meter = m.lamp(AM_Rect{0, 0, 20, 102});
    meter->setVertical(true);
    meter->connectParameterPort(AM_View_Meter::kMeterValue, m.e.viewInterface->getParamInfo(m.level, false));
    // Rows 1 to 100 lie inside the one-pixel frame, so 0.5 starts at row 1 + 100 * (1 - 0.5) = 51
    // and full scale at row 1. 7.0 is cut to full scale, while NaN and -3 leave no bar, for which
    // the search below keeps -1.
    const struct {
        float value;
        int32_t top;  // first lit row of the inner 100 rows
    } cases[] = {{0.5f, 51}, {1.0f, 1}, {7.0f, 1}, {NAN, -1}, {-3.0f, -1}};
    for (const auto& c : cases) {
        m.setLevel(c.value);
        meter->onTimer();
        // Each case gets a new context, so that a bar from the case before cannot be found again.
        auto context = m.e.context(20, 102);
        meter->draw(*context);
        int32_t top = -1;
        for (int32_t y = 0; y < 102 && top < 0; ++y)
            if ((Editor::pixel(*context, 10, y) >> 24) > 128)
                top = y;
        EXPECT_EQ(top, c.top) << c.value;
    }
}

TEST(Meter, ModuleUpdateRefreshesTheControlsOfItsModuleWhenTheLevelMoves) {
    Editor e;
    const int32_t vmas = e.engine.addModule("VMas");
    const int32_t gain = e.engine.addParameter(vmas, "Gain", 1, 0, 1, 0);
    const int32_t hidden = e.engine.addParameter(vmas, "Hide", 1, 0, 1, 0);
    e.engine.params[size_t(hidden)].flags = AM_ParamFlag::kHidden;
    const int32_t level = e.engine.addParameter(vmas, "Level", 3, 0, 1, 0);
    const int32_t cut = e.engine.addParameter(e.engine.addModule("VCF1"), "Cut", 1, 0, 1, 0);
    e.start();
    auto knobOn = [&](int32_t id) {
        auto* knob = e.addAs<AM_View_Knob>("Knob", AM_Rect{0, 0, 20, 20});
        knob->connectParameterPort(0, e.viewInterface->getParamInfo(id, false));
        return knob;
    };
    AM_View_Knob* gainKnob = knobOn(gain);
    AM_View_Knob* hiddenKnob = knobOn(hidden);
    AM_View_Knob* cutKnob = knobOn(cut);
    auto* meter = e.addAs<AM_View_Meter>("Meter", AM_Rect{0, 50, 100, 10});
    meter->connectParameterPort(AM_View_Meter::kMeterValue, e.viewInterface->getParamInfo(level, false));
    EXPECT_TRUE(meter->readProperty("ModuleUpdate", 0, "Yes"));
    // The engine moved values without telling the editor; the level's change refreshes the module.
    e.engine.values[size_t(gain)] = 0.7f;
    e.engine.values[size_t(hidden)] = 0.5f;
    e.engine.values[size_t(cut)] = 0.3f;
    // The move of the level from 0 to 0.25 is the trigger; the three values above would otherwise
    // go unnoticed, and a knob that is passed over still shows its starting 0.
    e.engine.values[size_t(level)] = 0.25f;
    meter->onTimer();
    EXPECT_FLOAT_EQ(meter->getMeterValue(), 0.25f);
    EXPECT_FLOAT_EQ(gainKnob->getValue(), 0.7f);
    EXPECT_FLOAT_EQ(hiddenKnob->getValue(), 0.0f);  // flagged parameters are left
    EXPECT_FLOAT_EQ(cutKnob->getValue(), 0.0f);     // another module
    EXPECT_TRUE(e.viewInterface->sent.empty());     // nothing goes back to the engine
    // An unchanged level refreshes nothing.
    e.engine.values[size_t(gain)] = 0.9f;
    meter->onTimer();
    EXPECT_FLOAT_EQ(gainKnob->getValue(), 0.7f);
}

TEST(Meter, SurroundLevelsDrawEightColumnsOfTwoRowsFromTheStrip) {
    MeterEditor m(1.0f, 8);
    auto strip = std::make_unique<AM_MultiFrameGraphic>("strip");
    for (int32_t i = 0; i < 16; ++i) {
        auto* frame = new AM_PNGGraphic("frame");
        // The red part of each frame encodes its index, so that a pixel tells which frame was
        // drawn: frame 15 has red 240.
        frame->setImage(vexa_test::solidImage(uint8_t(i * 16), 0, 255));
        strip->addFrame(frame);
    }
    auto* meter = m.lamp(AM_Rect{0, 0, 80, 20});
    // The white set by lamp() is taken away, so that the red values read below come from the
    // strip.
    meter->setColour(nullptr, AM_View_Meter::kValue);
    meter->setGraphic(strip.get(), AM_View_Meter::kMeterValueGraphic);
    meter->connectParameterPort(AM_View_Meter::kSurroundVU, m.e.viewInterface->getParamInfo(m.multi, false));
    const std::vector<uint8_t> record{0x0F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    m.e.viewInterface->records[m.multi] = record;
    meter->onTimer();
    auto context = m.e.context(80, 20);
    meter->draw(*context);
    // Columns of int((80 + 7) / 8) = 10 px, rows of 10 px: upper row the high four bits.
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t upper = int32_t((Editor::pixel(*context, i * 10 + 5, 5) >> 16) & 0xFF);
        const int32_t lower = int32_t((Editor::pixel(*context, i * 10 + 5, 15) >> 16) & 0xFF);
        // Each half of a byte picks a frame: 0x12 in column 2 gives frame 1 with red 16 above and
        // frame 2 with red 32 below.
        EXPECT_NEAR(upper, (record[size_t(i)] >> 4) * 16, 3) << i;
        EXPECT_NEAR(lower, (record[size_t(i)] & 0xF) * 16, 3) << i;
    }
}

TEST(Meter, TheEditMenuTogglesItsSwitches) {
    MeterEditor m;
    AM_View_Meter* meter = m.lamp(AM_Rect{0, 0, 100, 10});
    meter->setEditable(true);
    const struct {
        const char* entry;
        bool (AM_View_Meter::*flag)() const;
    } cases[] = {{"vertical", &AM_View_Meter::isVertical},
                 {"ModuleUpdate", &AM_View_Meter::isModuleUpdate},
                 {"Dimming", &AM_View_Meter::isDimming},
                 {"RunningLight", &AM_View_Meter::isRunningLight}};
    for (const auto& c : cases) {
        // The first choice turns the switch on. The second menu is built before its own choice
        // takes effect, so it still shows the check mark, although the switch is off once the call
        // returns.
        vexa_test::chooseFromMenu(m.e, *meter, vec2{50, 5}, c.entry);
        EXPECT_TRUE((meter->*c.flag)()) << c.entry;
        const AM_MenuModel& shown = vexa_test::chooseFromMenu(m.e, *meter, vec2{50, 5}, c.entry);
        EXPECT_TRUE(vexa_test::isChecked(vexa_test::findMenuEntry(shown.items, c.entry))) << c.entry;
        EXPECT_FALSE((meter->*c.flag)()) << c.entry;
    }
}

}  // namespace
