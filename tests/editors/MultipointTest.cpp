#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "controls/AM_View_MultiOrder.h"
#include "editors/AM_View_Multipoint.h"
#include "editors/EditorsFixture.h"
#include "guisupport/PixelCompare.h"
#include "render/AM_Colour.h"
#include "render/RenderTestSupport.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;
using MP = AM_View_Multipoint;
using Curve = AM_View_Multipoint::Curve;
using Wavetable = AM_View_Multipoint::Wavetable;

// An editor of 266 x 210 at (0, 0): the inner area is 256 x 200 from (5, 5), so that a point
// (x, y) lies at (5.5 + 256 x, 105 + 100 y). "Select" runs from 0 to 16 here, so that its value
// is the wave position itself.
struct PointFixture {
    explicit PointFixture(size_t curveBytes = MP::kCurveSize, size_t tableBytes = MP::kWavetableSize) {
        curve = e.addRecord("Curve", 0x204, curveBytes);
        table = e.addRecord("WaTb", 0x404, tableBytes);
        select = e.engine.addParameter(e.module, "WNum", AM_ParamType::kContinuous, 0, 16, 0);
        mode = e.engine.addParameter(e.module, "Wave", AM_ParamType::kStepped, 0, 3, 0);
        e.start();
        const Curve fresh = MP::defaultCurve();
        std::memcpy(e.record(curve).data(), &fresh, std::min(curveBytes, sizeof(fresh)));
        mp = e.addAs<MP>("MultiPoint", AM_Rect{0, 0, 266, 210});
        mp->connectParameterPort(MP::kCurvePort, e.viewInterface->getParamInfo(curve, false));
        mp->connectParameterPort(MP::kWavetablePort, e.viewInterface->getParamInfo(table, false));
        mp->connectParameterPort(MP::kSelectPort, e.viewInterface->getParamInfo(select, false));
        mp->connectParameterPort(MP::kModePort, e.viewInterface->getParamInfo(mode, false));
    }
    static vec2 at(float x, float y) { return vec2{5.5f + 256.0f * x, 105.0f + 100.0f * y}; }
    Curve engineCurve() { return e.field<Curve>(curve, 0); }
    Wavetable engineTable() { return e.field<Wavetable>(table, 0); }
    void setCurve(const Curve& c) {
        e.setField(curve, 0, c);
        e.hostSetsRecord(curve);
    }
    void setTable(const Wavetable& t) {
        e.setField(table, 0, t);
        e.hostSetsRecord(table);
    }
    void drag(vec2 from, vec2 to, uint32_t modifiers = 0) {
        mp->handleMouseDown(from, modifiers);
        mp->handleMouseDrag(vec2{(from.x + to.x) / 2, (from.y + to.y) / 2}, modifiers);
        mp->handleMouseDrag(to, modifiers);
        mp->handleMouseUp(to, modifiers);
    }
    std::vector<float> rendered(int32_t wave) {
        const std::span<const float> r = mp->renderWave(wave);
        return std::vector<float>(r.begin(), r.end());
    }
    vexa_test::EditorsEditor e;
    int32_t curve = -1, table = -1, select = -1, mode = -1;
    MP* mp = nullptr;
};

// Waves told apart by the value of point 1.
Curve distinctWaves() {
    Curve c = MP::defaultCurve();
    for (int32_t w = 0; w < MP::kWaves; ++w)
        c.y[w][1] = -0.9f + 0.1f * float(w);
    return c;
}

TEST(MultiPoint, WavetableDrawing) {
    PointFixture f;
    f.e.hostSets(f.mode, 2);
    ASSERT_EQ(f.mp->getMode(), MP::kWavetableMode);
    // A press at the right edge draws sample 127; a drag there lies past the last sample.
    f.mp->handleMouseDown(vec2{261, 55}, 0);
    EXPECT_FLOAT_EQ(f.engineTable().samples[0][127], 0.5f);
    f.mp->handleMouseDrag(vec2{261, 30}, 0);
    f.mp->handleMouseUp(vec2{261, 30}, 0);
    EXPECT_FLOAT_EQ(f.engineTable().samples[0][127], 0.5f);
    // A drag over ten samples fills those between from the last drawn value.
    f.mp->handleMouseDown(vec2{25.5f, 85}, 0);  // sample 10: 0.2
    f.mp->handleMouseDrag(vec2{45.5f, 25}, 0);  // sample 20: 0.8
    f.mp->handleMouseUp(vec2{45.5f, 25}, 0);
    for (int32_t i = 10; i <= 20; ++i)
        EXPECT_NEAR(f.engineTable().samples[0][i], 0.2f + 0.06f * float(i - 10), 1e-5) << i;
    // With control the line starts at the press each time.
    f.mp->handleMouseDown(vec2{66.0f, 105}, AM_ViewControl::kControl);  // sample 30: 0
    f.mp->handleMouseDrag(vec2{85.5f, 55}, AM_ViewControl::kControl);   // sample 40: 0.5
    f.mp->handleMouseDrag(vec2{105.5f, 5}, AM_ViewControl::kControl);   // sample 50: 1
    f.mp->handleMouseUp(vec2{105.5f, 5}, AM_ViewControl::kControl);
    EXPECT_NEAR(f.engineTable().samples[0][45], 0.75f, 1e-5);
    // Alt erases.
    f.mp->handleMouseDown(vec2{86.0f, 55}, AM_ViewControl::kAlt);
    f.mp->handleMouseUp(vec2{86.0f, 55}, AM_ViewControl::kAlt);
    EXPECT_EQ(f.engineTable().samples[0][40], 0.0f);
    // Each press is one undo step that restores the record byte for byte.
    const std::vector<uint8_t> before = f.e.record(f.table);
    f.drag(vec2{150, 80}, vec2{200, 150});
    EXPECT_NE(f.e.record(f.table), before);
    ASSERT_TRUE(f.e.viewMan->undo());
    EXPECT_EQ(f.e.record(f.table), before);
}

TEST(MultiPoint, DraggedPointsKeepTheirOrderAndPointZeroItsPlace) {
    PointFixture f;
    // Point 2 dragged past point 3 swaps with it and stays selected.
    f.drag(PointFixture::at(0.5f, 0), PointFixture::at(0.95f, 0.2f));
    Curve c = f.engineCurve();
    for (int32_t k = 1; k < c.count; ++k)
        EXPECT_LE(c.x[0][k - 1], c.x[0][k]) << k;
    EXPECT_NEAR(c.x[0][3], 0.95f, 1e-4);
    EXPECT_NEAR(c.y[0][3], 0.2f, 1e-4);
    EXPECT_NEAR(c.x[0][2], 0.9f, 1e-6);
    EXPECT_TRUE(f.mp->isSelected(3));
    EXPECT_FALSE(f.mp->isSelected(2));
    // The other waves keep their points.
    EXPECT_FLOAT_EQ(c.x[1][2], 0.5f);
    // Point 0 moves only up and down, and so does the end marker that repeats it.
    f.drag(PointFixture::at(0, 0), PointFixture::at(0.3f, -0.4f));
    c = f.engineCurve();
    EXPECT_EQ(c.x[0][0], 0.0f);
    EXPECT_NEAR(c.y[0][0], -0.4f, 1e-4);
    f.drag(PointFixture::at(1, -0.4f), PointFixture::at(0.8f, 0.1f));
    EXPECT_EQ(f.engineCurve().x[0][0], 0.0f);
    EXPECT_NEAR(f.engineCurve().y[0][0], 0.1f, 1e-4);
    // A point dragged to the left stops at point 0's place and never passes it; values stop at 1.
    f.drag(PointFixture::at(0.1f, 0.5f), PointFixture::at(-0.5f, 3.0f));
    c = f.engineCurve();
    EXPECT_EQ(c.x[0][1], 0.0f);
    EXPECT_FLOAT_EQ(c.y[0][1], 1.0f);
    EXPECT_NEAR(c.y[0][0], 0.1f, 1e-4);
    // Control and alt bend the factors of the selected point: up lowers them.
    f.drag(PointFixture::at(0.9f, -0.5f), PointFixture::at(0.9f, -0.7f), AM_ViewControl::kControl | AM_ViewControl::kAlt);
    EXPECT_NEAR(f.engineCurve().in[0][2], -0.2f, 1e-4);
    EXPECT_NEAR(f.engineCurve().out[0][2], -0.2f, 1e-4);
    EXPECT_NEAR(f.engineCurve().y[0][2], -0.5f, 1e-6);
    // A rubber band selects the points inside it.
    f.drag(vec2{100, 10}, vec2{266, 80});
    EXPECT_TRUE(f.mp->isSelected(2));
    EXPECT_FALSE(f.mp->isSelected(3));
    EXPECT_FALSE(f.mp->isSelected(1));
}

TEST(MultiPoint, InsertingAndRemovingPoints) {
    PointFixture f;
    f.setCurve(distinctWaves());
    f.e.hostSets(f.select, 3);
    ASSERT_EQ(f.mp->getCurrentWave(), 3);
    // Each wave's curve at 200 positions.
    auto shape = [&](int32_t w) {
        const Curve& c = f.mp->getCurve();
        std::vector<float> values;
        for (int32_t i = 0; i < 200; ++i) {
            const float x = (float(i) + 0.5f) / 200.0f;
            int32_t s = 0;
            while (s + 1 < c.count && c.x[w][s + 1] <= x)
                ++s;
            const float x1 = s + 1 < c.count ? c.x[w][s + 1] : 1.0f;
            values.push_back(f.mp->segmentValue(w, s, (x - c.x[w][s]) / (x1 - c.x[w][s])));
        }
        return values;
    };
    std::vector<std::vector<float>> before;
    for (int32_t w = 0; w < MP::kWaves; ++w)
        before.push_back(shape(w));
    const AM_MenuModel& menu = vexa_test::chooseFromMenu(f.e, *f.mp, PointFixture::at(0.3f, 0.7f), "insert point");
    EXPECT_EQ(vexa_test::findMenuEntry(menu.items, "remove point"), nullptr);
    const Curve c = f.engineCurve();
    ASSERT_EQ(c.count, 5);
    EXPECT_NEAR(c.x[3][2], 0.3f, 1e-2);
    EXPECT_NEAR(c.y[3][2], 0.7f, 1e-2);
    EXPECT_TRUE(f.mp->isSelected(2));
    // Every other wave has the point on its own curve: its shape stays.
    for (int32_t w = 0; w < MP::kWaves; ++w) {
        if (w == 3)
            continue;
        const std::vector<float> after = shape(w);
        for (size_t i = 0; i < after.size(); ++i)
            ASSERT_NEAR(after[i], before[size_t(w)][i], 1e-5) << "wave " << w << " at " << i;
    }
    // Five points offer "remove point" on a point (not on point 0); four do not.
    const AM_MenuModel& removal = vexa_test::chooseFromMenu(f.e, *f.mp, PointFixture::at(c.x[3][2], c.y[3][2]), "remove point");
    EXPECT_EQ(vexa_test::findMenuEntry(removal.items, "insert point"), nullptr);
    EXPECT_EQ(f.engineCurve().count, 4);
    EXPECT_FLOAT_EQ(f.engineCurve().x[5][2], 0.5f);
    const AM_MenuModel& four = vexa_test::chooseFromMenu(f.e, *f.mp, PointFixture::at(0.5f, 0), nullptr);
    EXPECT_EQ(vexa_test::findMenuEntry(four.items, "remove point"), nullptr);
    // Thirty-two points offer no "insert point"; alt with the right button inserts and removes at once.
    Curve full = MP::defaultCurve();
    full.count = 32;
    for (int32_t w = 0; w < MP::kWaves; ++w)
        for (int32_t k = 0; k < 32; ++k)
            full.x[w][k] = float(k) / 32.0f, full.y[w][k] = 0.0f;
    f.setCurve(full);
    const AM_MenuModel& crowded = vexa_test::chooseFromMenu(f.e, *f.mp, vec2{100, 180}, nullptr);
    EXPECT_EQ(vexa_test::findMenuEntry(crowded.items, "insert point"), nullptr);
    EXPECT_NE(vexa_test::findMenuEntry(crowded.items, "all smooth"), nullptr);
    f.mp->handleMouseDown(vec2{100, 180}, AM_ViewControl::kRightButton | AM_ViewControl::kAlt);
    EXPECT_EQ(f.engineCurve().count, 32);
    f.mp->handleMouseDown(PointFixture::at(0.5f, 0), AM_ViewControl::kRightButton | AM_ViewControl::kAlt);
    EXPECT_EQ(f.engineCurve().count, 31);
    f.mp->handleMouseDown(vec2{100, 180}, AM_ViewControl::kRightButton | AM_ViewControl::kAlt);
    EXPECT_EQ(f.engineCurve().count, 32);
}

TEST(MultiPoint, PointCommandsOfTheMenu) {
    const struct {
        std::vector<int32_t> selected;
        std::vector<float> expected;  // the values of points 0..4 after "line up selected"
    } cases[] = {
        {{0, 2, 4}, {0.3f, -0.2f, 0.3f, 0.6f, 0.3f}},    // from point 0: flat at its value
        {{1, 2, 4}, {0.3f, -0.2f, 0.0f, 0.6f, 0.4f}},     // a line from point 1 to point 4
    };
    for (const auto& c : cases) {
        PointFixture f;
        Curve curve = MP::defaultCurve();
        curve.count = 5;
        const float ys[5] = {0.3f, -0.2f, 0.9f, 0.6f, 0.4f};
        for (int32_t k = 0; k < 5; ++k)
            curve.x[0][k] = 0.2f * float(k), curve.y[0][k] = ys[k];
        f.setCurve(curve);
        for (const int32_t k : c.selected)
            f.mp->handleMouseDown(PointFixture::at(curve.x[0][k], curve.y[0][k]), AM_ViewControl::kShift);
        vexa_test::chooseFromMenu(f.e, *f.mp, vec2{30, 190}, "line up selected");
        for (int32_t k = 0; k < 5; ++k)
            EXPECT_NEAR(f.engineCurve().y[0][k], c.expected[size_t(k)], 1e-3) << c.selected[0] << " " << k;
    }
    MP::clipboard().valid = false;
    PointFixture f;
    const AM_MenuModel& menu = vexa_test::chooseFromMenu(f.e, *f.mp, vec2{30, 190}, "all smooth");
    std::vector<std::string> texts = vexa_test::menuTexts(menu.items);
    texts.resize(std::min<size_t>(texts.size(), 11));  // then the parameters' entries
    EXPECT_EQ(texts,
              (std::vector<std::string>{"insert point", "-", "all smooth", "all linear", "all peaks", "-", "distribute all", "clear", "-",
                                        "copy waveset", "-"}));
    for (int32_t k = 0; k < MP::kMaximumPoints; ++k)
        EXPECT_FLOAT_EQ(f.engineCurve().out[0][k], 1.0f / 3.0f) << k;
    EXPECT_EQ(f.engineCurve().out[1][1], 0.0f);
    vexa_test::chooseFromMenu(f.e, *f.mp, vec2{30, 190}, "distribute all");
    EXPECT_FLOAT_EQ(f.engineCurve().x[0][1], 0.25f);
    EXPECT_FLOAT_EQ(f.engineCurve().x[0][3], 0.75f);
    vexa_test::chooseFromMenu(f.e, *f.mp, vec2{30, 190}, "clear");
    EXPECT_EQ(f.engineCurve().y[0][3], 0.0f);
    // The menu command is one undo step.
    ASSERT_TRUE(f.e.viewMan->undo());
    EXPECT_FLOAT_EQ(f.engineCurve().y[0][3], -0.5f);
}

TEST(MultiPoint, SampleCommandsKeepThePeak) {
    PointFixture f;
    f.e.hostSets(f.mode, 3);
    Wavetable t{};
    for (int32_t i = 0; i < MP::kSamples; ++i)
        t.samples[0][i] = i < 64 ? 0.7f : -0.35f;
    f.setTable(t);
    for (const char* command : {"blur", "sharpen"}) {
        vexa_test::chooseFromMenu(f.e, *f.mp, vec2{100, 100}, command);
        float peak = 0.0f;
        for (const float s : f.engineTable().samples[0])
            peak = std::max(peak, std::fabs(s));
        EXPECT_NEAR(peak, 0.7f, 1e-5) << command;
    }
    EXPECT_GT(f.engineTable().samples[0][64], -0.35f) << "the edge was softened";
    vexa_test::chooseFromMenu(f.e, *f.mp, vec2{100, 100}, "maximize");
    float lo = 0.0f, hi = 0.0f;
    for (const float s : f.engineTable().samples[0])
        lo = std::min(lo, s), hi = std::max(hi, s);
    EXPECT_NEAR(lo, -1.0f, 1e-5);
    EXPECT_NEAR(hi, 1.0f, 1e-5);
    // A silent wave stays silent and finite.
    f.e.hostSets(f.select, 4);
    for (const char* command : {"blur", "sharpen", "maximize"}) {
        vexa_test::chooseFromMenu(f.e, *f.mp, vec2{100, 100}, command);
        for (const float s : f.engineTable().samples[4])
            ASSERT_EQ(s, 0.0f) << command;
    }
}

TEST(MultiPoint, SelectChoosesTheWaveAndTheMorph) {
    const struct {
        float select;
        float mode;
        int32_t current, first, second;
    } cases[] = {{15.5f, 0, 15, 15, 0}, {15.5f, 2, 15, 15, 15}, {15.5f, 1, 15, 15, 0}, {3.4f, 0, 3, 3, 4}, {3.6f, 2, 4, 3, 4}, {40.0f, 0, 15, 15, 0}};
    for (const auto& c : cases) {
        PointFixture f;
        f.e.hostSets(f.mode, c.mode);
        f.e.hostSets(f.select, c.select);
        int32_t first = -1, second = -1;
        float fraction = -1.0f;
        f.mp->morphWaves(first, second, fraction);
        EXPECT_EQ(f.mp->getCurrentWave(), c.current) << c.select << " " << c.mode;
        EXPECT_EQ(first, c.first) << c.select << " " << c.mode;
        EXPECT_EQ(second, c.second) << c.select << " " << c.mode;
    }
    // Selecting a wave sets "Select" to it.
    PointFixture f;
    f.mp->selectWave(7);
    EXPECT_FLOAT_EQ(f.e.engine.values[size_t(f.select)], 7.0f);
    EXPECT_EQ(f.mp->getCurrentWave(), 7);
}

// A real strip attached to the editor: its commands move, copy and morph the editor's waves.
TEST(MultiPoint, TheMultiOrderStripDrivesTheWaves) {
    PointFixture f;
    f.setCurve(distinctWaves());
    auto* strip = f.e.addAs<AM_View_MultiOrder>("MultiOrder", AM_Rect{0, 220, 330, 40});
    ASSERT_NE(strip, nullptr);
    f.e.hostSets(f.select, 2);
    strip->setClient(f.mp);
    EXPECT_EQ(f.mp->getAttachedStrip(), strip);
    EXPECT_EQ(strip->getSelectedIndex(), 2);
    for (int32_t i = 0; i < 60; ++i)
        strip->timerTick();
    EXPECT_EQ(strip->getPendingPreviews(), 0);
    const std::span<const float> peaks = f.mp->getWavePeaks(6, AM_View_MultiOrder::kPreviewPoints);
    const std::vector<float> expected(peaks.begin(), peaks.end());
    for (int32_t k = 0; k < AM_View_MultiOrder::kPreviewPoints; ++k)
        EXPECT_NEAR(strip->getPreview(6)[size_t(k)], 0.5f - 0.4f * expected[size_t(k)], 1e-5) << k;
    // The editor's selection reaches the strip.
    f.e.hostSets(f.select, 5);
    EXPECT_EQ(strip->getSelectedIndex(), 5);
    f.e.hostSets(f.select, 2);
    auto centre = [&](int32_t box) {
        const AM_Rect& b = strip->getBox(box);
        return vec2{b.x + b.width / 2, b.y + b.height / 2};
    };
    auto point1 = [&](int32_t w) { return f.engineCurve().y[w][1]; };
    const float y2 = point1(2), y3 = point1(3), y5 = point1(5);
    // Exchange: wave 2 goes to place 5, the waves between move down by one.
    vexa_test::chooseFromMenu(f.e, *strip, centre(5), "Exchange");
    EXPECT_FLOAT_EQ(point1(2), y3);
    EXPECT_FLOAT_EQ(point1(4), y5);
    EXPECT_FLOAT_EQ(point1(5), y2);
    ASSERT_TRUE(f.e.viewMan->undo());
    EXPECT_FLOAT_EQ(point1(2), y2);
    // Duplicate copies the selected wave onto the one clicked.
    vexa_test::chooseFromMenu(f.e, *strip, centre(9), "Duplicate");
    EXPECT_FLOAT_EQ(point1(9), y2);
    // Morph blends the waves between the clicked and the selected one.
    f.e.hostSets(f.select, 0);
    const float y0 = point1(0), y4 = point1(4), y8 = point1(8);
    vexa_test::chooseFromMenu(f.e, *strip, centre(4), "Morph");
    EXPECT_NEAR(point1(2), y0 + 0.5f * (y4 - y0), 1e-6);
    EXPECT_NEAR(point1(1), y0 + 0.25f * (y4 - y0), 1e-6);
    EXPECT_FLOAT_EQ(point1(8), y8);
    // Wavetable mode: samples move, and are copied only forwards.
    f.e.hostSets(f.mode, 2);
    Wavetable t{};
    for (int32_t w = 0; w < MP::kWaves; ++w)
        t.samples[w][0] = 0.05f * float(w);
    f.setTable(t);
    f.mp->copyWave(6, 3);
    EXPECT_FLOAT_EQ(f.engineTable().samples[3][0], 0.15f);
    f.mp->copyWave(3, 6);
    EXPECT_FLOAT_EQ(f.engineTable().samples[6][0], 0.15f);
    f.mp->moveWave(0, 15);
    EXPECT_FLOAT_EQ(f.engineTable().samples[15][0], 0.0f);
    EXPECT_FLOAT_EQ(f.engineTable().samples[0][0], 0.05f);
    f.mp->interpolateWaves(15, 13);
    EXPECT_FLOAT_EQ(f.engineTable().samples[14][0], (f.engineTable().samples[13][0] + 0.0f) / 2.0f);
    // The strip goes away first: the editor forgets it.
    f.mp->setWaveListener(nullptr);
    EXPECT_EQ(f.mp->getAttachedStrip(), nullptr);
    EXPECT_EQ(strip->getClient(), nullptr);
}

TEST(MultiPoint, TheWavesetClipboardIsSharedByEveryEditor) {
    MP::clipboard().valid = false;
    PointFixture a, b;
    const AM_MenuModel& empty = vexa_test::chooseFromMenu(b.e, *b.mp, vec2{30, 190}, nullptr);
    EXPECT_EQ(vexa_test::findMenuEntry(empty.items, "paste waveset"), nullptr);
    a.setCurve(distinctWaves());
    Wavetable t{};
    t.samples[9][100] = -0.25f;
    a.setTable(t);
    vexa_test::chooseFromMenu(a.e, *a.mp, vec2{30, 190}, "copy waveset");
    vexa_test::chooseFromMenu(b.e, *b.mp, vec2{30, 190}, "paste waveset");
    EXPECT_EQ(b.e.record(b.curve), a.e.record(a.curve));
    EXPECT_EQ(b.e.record(b.table), a.e.record(a.table));
    // Pasting is one step to undo, both records at once.
    ASSERT_TRUE(b.e.viewMan->undo());
    EXPECT_EQ(b.engineCurve().y[0][1], 0.5f);
    EXPECT_EQ(b.engineTable().samples[9][100], 0.0f);
}

TEST(MultiPoint, RecordsAreCheckedAsTheyArrive) {
    vexa_test::LogCapture log;
    {
        PointFixture f;
        Curve bad = MP::defaultCurve();
        bad.count = 40;
        bad.x[2][3] = std::nanf("");
        bad.y[4][1] = std::nanf("");
        bad.x[5][2] = 0.05f;  // before point 1
        bad.x[6][0] = 0.3f;
        bad.out[7][1] = 50.0f;
        f.setCurve(bad);
        const Curve& c = f.mp->getCurve();
        EXPECT_EQ(c.count, 32);
        EXPECT_TRUE(std::isfinite(c.x[2][3]));
        EXPECT_EQ(c.y[4][1], 0.0f);
        EXPECT_GE(c.x[5][2], c.x[5][1]);
        EXPECT_EQ(c.x[6][0], 0.0f);
        EXPECT_EQ(c.out[7][1], 1.0f);
        EXPECT_NE(log.text().find("out of range"), std::string::npos);
        bad.count = 1;
        f.setCurve(bad);
        EXPECT_EQ(f.mp->getCurve().count, 4);
        Wavetable t{};
        t.samples[3][5] = std::nanf("");
        t.samples[3][6] = 9.0f;
        f.setTable(t);
        EXPECT_EQ(f.mp->getWavetable().samples[3][5], 0.0f);
        EXPECT_EQ(f.mp->getWavetable().samples[3][6], 1.0f);
        auto context = f.e.context(266, 210);
        f.mp->draw(*context);
    }
    // Records of other sizes are refused and never sent back.
    PointFixture f(4000, 1000);
    EXPECT_NE(log.text().find("oops... Curvevalues size is 4000"), std::string::npos);
    EXPECT_NE(log.text().find("oops... Wavevalues size is 1000"), std::string::npos);
    const size_t blocks = f.e.viewInterface->blocks.size();
    f.drag(PointFixture::at(0.5f, 0), PointFixture::at(0.6f, 0.5f));
    f.e.hostSets(f.mode, 2);
    f.drag(vec2{100, 100}, vec2{120, 50});
    EXPECT_EQ(f.e.viewInterface->blocks.size(), blocks);
}

TEST(MultiPoint, KeyboardSelectsMovesRemovesAndEscapes) {
    PointFixture f;
    EXPECT_TRUE(f.mp->keyChar(9, 0));
    EXPECT_TRUE(f.mp->isSelected(0));
    f.mp->keyChar(9, 0);
    f.mp->keyChar(9, 0);
    EXPECT_TRUE(f.mp->isSelected(2));
    f.mp->keyChar(9, AM_ViewControl::kShift);
    EXPECT_TRUE(f.mp->isSelected(1));
    EXPECT_EQ(f.mp->getSelectedCount(), 1);
    // Arrows move one pixel, ten with shift; each key is an undo step.
    f.mp->keyChar(AM_ViewControl::kKeyRight, 0);
    EXPECT_NEAR(f.engineCurve().x[0][1], 0.1f + 1.0f / 256.0f, 1e-6);
    f.mp->keyChar(AM_ViewControl::kKeyUp, AM_ViewControl::kShift);
    EXPECT_NEAR(f.engineCurve().y[0][1], 0.5f - 0.1f, 1e-6);
    ASSERT_TRUE(f.e.viewMan->undo());
    EXPECT_NEAR(f.engineCurve().y[0][1], 0.5f, 1e-6);
    // Delete removes the point only while more than four remain.
    f.mp->keyChar(AM_ViewControl::kKeyDelete, 0);
    EXPECT_EQ(f.engineCurve().count, 4);
    f.mp->insertPoint(0.3f, 0.2f);
    f.mp->sendCurve();
    f.mp->keyChar(AM_ViewControl::kKeyDelete, 0);
    EXPECT_EQ(f.engineCurve().count, 4);
    EXPECT_FLOAT_EQ(f.engineCurve().x[0][2], 0.5f);
    // Escape ends a drag and puts the points back.
    const std::vector<uint8_t> before = f.e.record(f.curve);
    f.mp->handleMouseDown(PointFixture::at(0.5f, 0), 0);
    f.mp->handleMouseDrag(PointFixture::at(0.7f, 0.6f), 0);
    EXPECT_NE(f.e.record(f.curve), before);
    EXPECT_TRUE(f.mp->keyChar(AM_ViewControl::kKeyEscape, 0));
    EXPECT_EQ(f.e.record(f.curve), before);
    f.mp->handleMouseDrag(PointFixture::at(0.8f, 0.6f), 0);
    f.mp->handleMouseUp(PointFixture::at(0.8f, 0.6f), 0);
    EXPECT_EQ(f.e.record(f.curve), before);
}

TEST(MultiPointDrawing, PointAndWavetableModesAtComputedPixels) {
    PointFixture f;
    AM_Colour background("Background", 0x000000FFu), line("Line", 0xFFFFFFFFu), dot("Dot", 0xFF0000FFu), select("SelectDot", 0x00FF00FFu);
    AM_Colour morph("MorphCurve", 0x4060FFFFu), fill("Fill", 0x303030FFu), border("Border", 0x808080FFu);
    f.mp->setColour(&background, MP::kBackground);
    f.mp->setColour(&line, MP::kLine);
    f.mp->setColour(&dot, MP::kDot);
    f.mp->setColour(&select, MP::kSelectDot);
    f.mp->setColour(&morph, MP::kMorphCurve);
    f.mp->setColour(&fill, MP::kCurveFill);
    f.mp->setColour(&border, MP::kBorder);
    Curve c = MP::defaultCurve();
    for (int32_t w = 0; w < MP::kWaves; ++w)
        c.y[w][2] = 0.6f;  // the morph's wave differs from the current one only near point 2
    c.y[0][2] = 0.0f;
    c.in[0][1] = c.out[0][1] = 1.0f / 3.0f;
    f.setCurve(c);
    f.e.hostSets(f.select, 0.4f);
    f.mp->selectPoint(1, true);
    for (const float scale : {1.0f, 2.0f}) {
        auto context = f.e.context(266, 210, scale);
        f.mp->draw(*context);
        auto px = [&](float x, float y) { return Editor::pixel(*context, int32_t(x * scale), int32_t(y * scale)) & 0xFFFFFF; };
        EXPECT_EQ(px(5.5f + 25.6f, 155.0f), 0x00FF00u) << scale;  // point 1, selected
        EXPECT_EQ(px(5.5f + 230.4f, 55.0f), 0xFF0000u) << scale;  // point 3
        EXPECT_EQ(px(5.5f + 128.0f, 105.0f), 0xFF0000u) << scale;  // point 2 of the current wave
        const uint32_t m = px(5.5f + 128.0f, 129.0f);  // the morph: 0.4 of the way to 0.6
        EXPECT_GT(m & 0xFF, 0x60u) << std::hex << m << " " << scale;
        EXPECT_LT(m >> 16, 0x40u) << std::hex << m << " " << scale;
        EXPECT_EQ(px(20, 110), 0x303030u) << scale;                // filled down to the centre line
        EXPECT_EQ(px(200, 30), 0x000000u) << scale;
        Editor::savePng(*context, scale == 1.0f ? "multipoint" : "multipoint_x2");
        EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOf(*context), "editors", scale == 1.0f ? "multipoint" : "multipoint_x2"), "");
    }
    // Wavetable mode: a vertical line per sample from the centre line.
    f.e.hostSets(f.mode, 2);
    Wavetable t{};
    t.samples[0][64] = 0.5f;
    f.setTable(t);
    auto context = f.e.context(266, 210);
    f.mp->draw(*context);
    const float x = 5.5f + 64.0f * 256.0f / 127.0f;
    EXPECT_GT(Editor::pixel(*context, int32_t(x), 80) & 0xF0F0F0, 0xEFEFEFu);
    EXPECT_EQ(Editor::pixel(*context, int32_t(x), 40) & 0xFFFFFF, 0x000000u);
}

}  // namespace
