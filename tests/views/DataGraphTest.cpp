/*
 * Feeds hand-built byte records to the data graph view and checks the points, labels and pixels it
 * makes of them. A test builds an editor with chosen ports, stores a record in the view interface,
 * and calls updateBuffer itself or lets tick drive the redraws. It then reads the results from the
 * graph, or draws into a context and compares with a stored picture. The graph mode is static and
 * outlives an editor, so tests that depend on it set it themselves.
 */
#include "views/AM_View_DataGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/ParamInfo.h"
#include "guisupport/PixelCompare.h"
#include "render/AM_FrameBuffer.h"
#include "render/RenderTestSupport.h"
#include "support/LogCapture.h"
#include "views/EQFixture.h"

namespace {

using vexa_test::ViewsEditor;
using View = AM_View_DataGraph;

// Drops a value that would not fit whole, so the same calls can fill a deliberately short record.
// memcpy is used because the byte offset need not suit T's alignment.
template <class T>
void put(std::vector<uint8_t>& bytes, size_t offset, T value) {
    if (offset + sizeof(T) <= bytes.size())
        std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// Sets up in a fixed order: parameters, start, preferences and scale, then the view with its ports
// and colours. A scale of 2 doubles the graph's pixel buffer, so 512 units give 1024 pixels.
struct GraphEditor : ViewsEditor {
    // A graph of the size on the test module's records; ports: a list of (port, parameter).
    GraphEditor(float w, float h, std::vector<std::pair<int32_t, std::string>> connections, float scale = 1.0f) {
        param("Scope", AM_ParamType::kComplexRaw, 0, 512, 0, 0);
        // 8200 bytes is the size spectrumRecord builds; Spec2 differs in size and is refused for
        // it. Spec2 is also the third parameter declared, and a test looks for Param 3 in the log,
        // so keep this order.
        param("Spec", AM_ParamType::kComplexRaw, 0, 8200, 0, 0);
        param("Spec2", AM_ParamType::kComplexRaw, 0, 4096, 0, 0);
        param("Curves", AM_ParamType::kComplexRaw, 0, 70000, 0, 0);
        param("Points", AM_ParamType::kComplexRaw, 0, 400000, 0, 0);
        param("DoUpd", AM_ParamType::kMeter, 0, 1000, 0, 0);
        param("MetOn", AM_ParamType::kMeter, 0, 1, 0, 0);
        param("Src1", AM_ParamType::kStepped, 0, 8, 0);
        param("Wheel", AM_ParamType::kStepped, 0, 3, 1);
        start(600, 400);
        ProcessDescription description{};  // the preferences live in the product's instance
        std::snprintf(description.productName, sizeof(description.productName), "%s", "VexaKT");
        viewMan->setProcessDescription(description);
        viewMan->setGuiScale(scale);
        graph = addAs<View>("DataGraph", AM_Rect{0, 0, w, h});
        for (const auto& [port, name] : connections)
            EXPECT_TRUE(graph->connectParameterPort(port, info(name))) << name;
        paint(*graph, View::kValueColour, 0x60E0FFFFu);
        paint(*graph, View::kValue2, 0xFF8040FFu);
        paint(*graph, View::kMarks, 0xC0C0C0FFu);
        paint(*graph, View::kGrid, 0x404048FFu);
    }
    // Replaces the record with zeros and returns a reference to the stored bytes, so what a caller
    // writes afterwards is what the next updateBuffer reads.
    std::vector<uint8_t>& rec(const std::string& name, size_t size) {
        auto& r = viewInterface->records[id(name)];
        r.assign(size, 0);
        return r;
    }
    uint32_t bufferPixel(int32_t x, int32_t y) const { return graph->getBuffer()->getPixelBuffer().pixel(x, y); }

    View* graph = nullptr;
};

// The FFT size is at byte 0, the rate at byte 4 and bin k at 4 * (k + 2), so bin 1 starts at byte
// 12 and bin 1023 at 4100. The bytes from 4104 on stay zero. Bin 100 is 40 times its neighbours:
// 800 against 20 for a binValue of 20.
std::vector<uint8_t> spectrumRecord(int32_t fftSize, float rate, float binValue) {
    std::vector<uint8_t> r(8200, 0);
    put(r, 0, fftSize);
    put(r, 4, rate);
    for (int32_t k = 1; k < 1024; ++k)
        put(r, size_t(4 * (k + 2)), binValue * (k == 100 ? 40.0f : 1.0f));
    return r;
}

// A coordinate maps to (value + 100) * scale, and y is not flipped: (99, 99) is pixel 199, 199 at
// scale 1 and 398, 398 at scale 2.
TEST(DataGraph, PointsInsideTheRangeAreSinglePixelsAndTheEdgesAreDropped) {
    for (const float scale : {1.0f, 2.0f}) {
        GraphEditor e(200, 200, {{View::kPoints, "Points"}}, scale);
        auto& r = e.rec("Points", 8 * 8);
        // The first three are kept. Of the other five, two lie exactly on an edge, two are not
        // finite and one is just outside.
        const float pairs[][2] = {{99, 99}, {-99, -99}, {0, 0}, {100, 0}, {0, -100}, {NAN, 0}, {INFINITY, 5}, {-100.5f, 3}};
        for (size_t i = 0; i < 8; ++i)
            put(r, 8 * i, pairs[i][0]), put(r, 8 * i + 4, pairs[i][1]);
        e.graph->updateBuffer();
        EXPECT_EQ(e.graph->getSource(), View::kPointCloud);
        EXPECT_EQ(e.graph->getDrawMode(), View::kPixels);
        ASSERT_EQ(e.graph->getPointCount(), 3);
        const int32_t s = int32_t(scale);
        EXPECT_EQ(e.bufferPixel(199 * s, 199 * s), 0xff64ff64u);
        EXPECT_EQ(e.bufferPixel(1 * s, 1 * s), 0xff64ff64u);
        EXPECT_EQ(e.bufferPixel(100 * s, 100 * s), 0xff64ff64u);
        // Single pixels: the neighbours stay empty.
        EXPECT_EQ(e.bufferPixel(100 * s + 1, 100 * s), 0u);
        EXPECT_EQ(e.bufferPixel(100 * s, 100 * s + 1), 0u);
    }
}

// The axis ends at the lower of 21000 and half the rate: 32000 gives 16000, while 48000 and 96000
// would give 24000 and 48000 and are held at 21000.
TEST(DataGraph, TheSpectrumAxisEndsAtHalfTheRate) {
    struct Case {
        float rate, highest;
    };
    for (const Case& c : {Case{48000, 21000}, Case{32000, 16000}, Case{96000, 21000}}) {
        GraphEditor e(400, 150, {{View::kPlainSpectrum, "Spec"}});
        e.viewInterface->records[e.id("Spec")] = spectrumRecord(2048, c.rate, 20.0f);
        e.graph->updateBuffer();
        EXPECT_EQ(e.graph->getSource(), View::kSpectrum);
        EXPECT_EQ(e.graph->getHighestFrequency(), c.highest) << c.rate;
        // The last label lies below the axis end, the labels rise along the axis.
        ASSERT_EQ(e.graph->getLabelCount(), 400 / 23);
        EXPECT_LT(e.graph->getLabelFrequency(e.graph->getLabelCount() - 1), c.highest);
        for (int32_t j = 1; j < e.graph->getLabelCount(); ++j)
            ASSERT_GT(e.graph->getLabelFrequency(j), e.graph->getLabelFrequency(j - 1));
        // One point per pixel of width plus a closing one. The labels come at one per 23 pixels,
        // 17 for this width.
        EXPECT_EQ(e.graph->getPointCount(), 401);
    }
}

TEST(DataGraph, ASpectrumIsDrawnWithItsLabelsAndGrid) {
    GraphEditor e(400, 150, {{View::kPlainSpectrum, "Spec"}});
    e.paint(*e.graph, View::kBackground, 0x18181CFFu);
    // The mode is held both in the static value and in the manager's preference, and a menu choice
    // changes both, so the two are set to agree.
    View::setGraphMode(View::kFast);
    e.viewMan->setPreference("DataGraph", "Graph Mode", "fast", 0, 0, false);
    auto r = spectrumRecord(2048, 48000, 20.0f);
    // Bin 99 becomes about 603 and bin 100 becomes 6000 / 10 * 6 = 3600, so the peak stands clear
    // of the slope.
    for (int32_t k = 1; k < 1024; ++k)  // a falling slope with a peak
        put(r, size_t(4 * (k + 2)), 6000.0f / std::sqrt(float(k)) * (k == 100 ? 6.0f : 1.0f));
    e.viewInterface->records[e.id("Spec")] = r;
    e.graph->updateBuffer();
    auto context = e.context(400, 150);
    e.graph->draw(*context);
    EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOf(*context), "views", "datagraph_spectrum"), "");
}

TEST(DataGraph, InEditModeTheHexagonClipIsOutlined) {
    GraphEditor e(200, 100, {});
    std::vector<AM_ViewControl::Descriptor> table;
    e.graph->getPropertyTable(table);
    // The table hands out pointers to the view's own values. The cast must match the property's
    // type: float here, int32_t for the standby count further down.
    for (const auto& d : table)
        if (std::string(d.name) == "hexagonClip")
            *static_cast<float*>(d.value) = 10.0f;
    for (const bool edit : {false, true}) {
        e.graph->setEditable(edit);
        auto context = e.context(200, 100);
        e.graph->draw(*context);
        // The top edge, inset by a pixel, in the outline colour only in edit mode.
        const uint32_t p = ViewsEditor::pixel(*context, 100, 1);
        EXPECT_EQ(p != 0, edit) << std::hex << p;
    }
}

// Below 1000 the number stands alone. From there to just under 20000 it is thousands with one
// decimal, cut off rather than rounded: 19999 gives 19.9k, not 20.0k.
TEST(DataGraph, SpectrumLabelTexts) {
    struct Case {
        float frequency;
        const char* text;
    };
    for (const Case& c : {Case{1530, "1.5k"}, Case{999, "999"}, Case{20000, ""}, Case{19999, "19.9k"}, Case{1000, "1.0k"}, Case{50, "50"}, Case{NAN, ""}})
        EXPECT_EQ(View::labelText(c.frequency), c.text) << c.frequency;
}

TEST(DataGraph, ASpectrumParameterOfAnotherSizeIsRefused) {
    // Created before the editor, so that messages are captured from the start of the setup on.
    vexa_test::LogCapture log;
    GraphEditor e(100, 100, {});
    EXPECT_FALSE(e.graph->connectParameterPort(View::kPlainSpectrum, e.info("Spec2")));
    EXPECT_NE(log.text().find("Param 3 / "), std::string::npos);
    EXPECT_EQ(e.graph->getParamInfo(View::kPlainSpectrum), nullptr);
}

// Without a DoUpdate port the graph keeps redrawing, 20 times in 20 ticks when fast and 10 when
// eco. With one whose value stands still, fast mode stops after the standby count, 5 or 3 redraws.
// In eco mode a standby of 5 leaves a single redraw, so the setting is not a redraw count there.
TEST(DataGraph, EcoRedrawsEverySecondTickAndAStillDoUpdateStops) {
    struct Case {
        int32_t mode;
        bool doUpdate;
        int32_t standby;
        int64_t redraws;  // over 20 ticks
    };
    const Case cases[] = {
        {View::kEco, false, 5, 10}, {View::kFast, false, 5, 20},
        {View::kFast, true, 5, 5},  {View::kFast, true, 3, 3}, {View::kEco, true, 5, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int32_t, std::string>> ports{{View::kOscilloscope, "Scope"}};
        if (c.doUpdate)
            ports.emplace_back(View::kDoUpdate, "DoUpd");
        GraphEditor e(128, 128, ports);
        e.rec("Scope", 512);
        View::setGraphMode(c.mode);
        e.viewMan->setPreference("DataGraph", "Graph Mode", View::modeName(c.mode), 0, 0, false);
        std::vector<AM_ViewControl::Descriptor> table;
        e.graph->getPropertyTable(table);
        for (const auto& d : table)
            if (std::string(d.name) == "Redraws before Standby")
                *static_cast<int32_t*>(d.value) = c.standby;
        e.tick(20);
        EXPECT_EQ(e.graph->getRedrawCount(), c.redraws) << c.mode << " " << c.doUpdate << " " << c.standby;
        if (c.doUpdate) {
            // A moving value wakes it again.
            const int64_t before = e.graph->getRedrawCount();
            // Written straight into the engine, so ticks have to run before the graph can react.
            // Three are enough even for eco, which skips every second one.
            e.engine.values[size_t(e.id("DoUpd"))] = 1.0f;
            e.tick(3);
            EXPECT_GT(e.graph->getRedrawCount(), before);
        }
    }
}

TEST(DataGraph, TheModeMenuOffersTrailsOnlyWithAnOscilloscope) {
    struct Case {
        bool scope;
        std::vector<std::string> modes;
    };
    for (const Case& c : {Case{false, {"eco", "fast", "glow"}}, Case{true, {"eco", "fast", "glow", "fire", "wind"}}}) {
        GraphEditor e(128, 128, c.scope ? std::vector<std::pair<int32_t, std::string>>{{View::kOscilloscope, "Scope"}} : std::vector<std::pair<int32_t, std::string>>{});
        View::setGraphMode(View::kGlow);
        // The returned model shows the menu as it opened: glow is still checked, although fast is
        // already the current mode when the checks run.
        const AM_MenuModel& menu = vexa_test::chooseFromMenu(e, *e.graph, vec2{10, 10}, "fast");
        EXPECT_EQ(vexa_test::menuTexts(menu.items), c.modes);
        EXPECT_TRUE(vexa_test::isChecked(vexa_test::findMenuEntry(menu.items, "glow")));
        EXPECT_EQ(View::graphMode(), View::kFast);
        EXPECT_STREQ(e.viewMan->getPreferenceValue("DataGraph", "Graph Mode", 0), "fast");
        EXPECT_EQ(e.graph->preferenceInfo().valueCount, int32_t(c.modes.size()));
        EXPECT_STREQ(e.graph->preferenceInfo().group, "DataGraph");
    }
}

// A scope trace that moves a little per update, drawn n times.
void runScope(GraphEditor& e, int32_t updates) {
    auto& r = e.rec("Scope", 512);
    for (int32_t u = 0; u < updates; ++u) {
        // 128 plus or minus 100 stays within 28 to 228, so the cast to a byte cannot wrap. The
        // values depend on u and k alone, so two runs get identical input.
        for (int32_t k = 0; k < 512; ++k)
            r[size_t(k)] = uint8_t(128 + 100 * std::sin(float(k) * 0.03f + float(u) * 0.4f));
        e.graph->updateBuffer();
    }
}

TEST(DataGraph, TrailModesAreDeterministicAndMatchTheirReferences) {
    for (int32_t mode = 0; mode < 5; ++mode) {
        View::setGraphMode(mode);
        for (const float scale : {1.0f, 2.0f}) {
            std::vector<uint32_t> runs[2];
            for (auto& run : runs) {
                // A new editor per run brings its own buffer, so trails from one run cannot show
                // up in the next.
                GraphEditor e(512, 256, {{View::kOscilloscope, "Scope"}}, scale);
                e.viewMan->setPreference("DataGraph", "Graph Mode", View::modeName(mode), 0, 0, false);
                runScope(e, 6);
                const AM_FrameBuffer& b = e.graph->getBuffer()->getPixelBuffer();
                ASSERT_EQ(b.getWidth(), int32_t(512 * scale));
                for (int32_t y = 0; y < b.getHeight(); ++y)
                    run.insert(run.end(), b.row(y), b.row(y) + b.getWidth());
                if (scale == 1.0f && &run == &runs[0]) {
                    EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOf(*e.graph->getBuffer()), "views",
                                                                 std::string("datagraph_") + View::modeName(mode)),
                              "");
                }
            }
            EXPECT_EQ(runs[0], runs[1]) << View::modeName(mode) << " at " << scale;
        }
    }
}

TEST(DataGraph, CurvesFromTheRecordWithNamesAndLabels) {
    GraphEditor e(300, 100, {{View::kValue, "Curves"}});
    const int32_t n = 50;
    // Byte 0 holds the curve count, byte 4 the points per curve, and the names start at bytes 16
    // and 48. The values follow the header, one curve after the other.
    auto& r = e.rec("Curves", View::kCurveHeader + 2 * n * 4);
    put(r, 0, int32_t(2));
    put(r, 4, n);
    std::memcpy(r.data() + 16, "Left", 4);
    std::memcpy(r.data() + 48, "Right", 5);
    put(r, 144, 0.5f);
    put(r, 148, -1.0f);
    // The first 50 values belong to curve 0, the rest to curve 1. In a height of 100, the value
    // 0.25 lies at 0.75 * 99 + 0.5 = 74.75.
    for (int32_t i = 0; i < 2 * n; ++i)
        put(r, View::kCurveHeader + 4 * size_t(i), i < n ? 0.25f : 0.75f);
    e.graph->updateBuffer();
    ASSERT_EQ(e.graph->getCurveCount(), 2);
    EXPECT_EQ(e.graph->getCurvePoints(0), n);
    EXPECT_STREQ(e.graph->getCurveName(1), "Right");
    // Value 0.25 lies a quarter up: (1 - v)(h - 1) + 0.5.
    EXPECT_FLOAT_EQ(e.graph->getPoints()[0].y, 0.75f * 99 + 0.5f);
    EXPECT_FLOAT_EQ(e.graph->getPoints()[n - 1].x, 0.5f + 299.0f);
}

// Records whose counts, sizes and values lie: nothing is read past them (run under the address
// sanitizer) and nothing drawn is not a number.
TEST(DataGraph, RecordsThatLieAreClampedOrRefused) {
    struct Case {
        const char* what;
        int32_t port;
        std::string param;
        float width;
        std::function<std::vector<uint8_t>()> make;
        // An upper limit, not the expected count.
        int32_t maximumPoints;
    };
    const Case cases[] = {
        {"five curves in a short record", View::kValue, "Curves", 200,
         [] {
             std::vector<uint8_t> r(View::kCurveHeader + 40, 0);
             // Claims 5 * 100000 floats, but 40 bytes follow the header, enough for 10.
             put(r, 0, int32_t(5)), put(r, 4, int32_t(100000));
             return r;
         },
         10},
        {"negative counts", View::kValue, "Curves", 200,
         [] {
             std::vector<uint8_t> r(View::kCurveHeader + 400, 0);
             // The product of the two counts is +21, which the 400 bytes could hold, so a check of
             // the product alone would let them through.
             put(r, 0, int32_t(-3)), put(r, 4, int32_t(-7));
             return r;
         },
         0},
        {"a header cut short", View::kValue, "Curves", 200, [] { return std::vector<uint8_t>(20, 0xFF); }, 0},
        {"20000 points", View::kValue, "Curves", 200,
         [] {
             std::vector<uint8_t> r(View::kCurveHeader + 4 * 20000, 0);
             put(r, 0, int32_t(1)), put(r, 4, int32_t(20000));
             return r;
         },
         View::kMaximumPoints},
        {"NaN curve values", View::kValue, "Curves", 200,
         [] {
             // Four 0xFF bytes form a NaN float. The counts are written after the fill, so the
             // header still claims one curve of 64 points.
             std::vector<uint8_t> r(View::kCurveHeader + 4 * 64, 0xFF);
             put(r, 0, int32_t(1)), put(r, 4, int32_t(64));
             return r;
         },
         64},
        {"a 2000-pixel spectrum with 40 labels", View::kPlainSpectrum, "Spec", 2000, [] { return spectrumRecord(2048, 48000, 1.0f); }, 1025},
        {"a spectrum of 100 bytes", View::kPlainSpectrum, "Spec", 300, [] { return std::vector<uint8_t>(100, 0x7F); }, 301},
        {"a huge FFT size", View::kPlainSpectrum, "Spec", 300, [] { return spectrumRecord(1 << 30, 48000, 1.0f); }, 301},
        {"a tiny FFT size", View::kPlainSpectrum, "Spec", 300, [] { return spectrumRecord(2, 48000, 1.0f); }, 301},
        {"NaN bins", View::kPlainSpectrum, "Spec", 300,
         [] {
             auto r = spectrumRecord(4096, 44100, 1.0f);
             for (size_t i = 12; i < r.size(); i += 4)
                 put(r, i, NAN);
             return r;
         },
         301},
        {"a scope of 3 bytes", View::kOscilloscope, "Scope", 100, [] { return std::vector<uint8_t>{0, 255, 7}; }, 3},
        {"points of 7 bytes", View::kPoints, "Points", 100, [] { return std::vector<uint8_t>(7, 0); }, 0},
        {"50000 points", View::kPoints, "Points", 100, [] { return std::vector<uint8_t>(8 * 50000, 0); }, View::kMaximumPoints},
    };
    for (const Case& c : cases) {
        GraphEditor e(c.width, 100, {{c.port, c.param}});
        // Replaces the record after the port is connected, so its length need not match the size
        // the parameter declared.
        e.viewInterface->records[e.id(c.param)] = c.make();
        e.graph->updateBuffer();
        EXPECT_LE(e.graph->getPointCount(), c.maximumPoints) << c.what;
        EXPECT_LE(e.graph->getLabelCount(), View::kMaximumLabels) << c.what;
        for (int32_t i = 0; i < e.graph->getPointCount(); ++i)
            ASSERT_TRUE(std::isfinite(e.graph->getPoints()[i].x) && std::isfinite(e.graph->getPoints()[i].y)) << c.what;
        auto context = e.context(int32_t(c.width) + 10, 110);
        e.graph->draw(*context);
        EXPECT_TRUE(e.viewInterface->sent.empty()) << c.what;
    }
}

// Wheel starts at 1 and runs from 0 to 3: one step up gives 2, and three steps down would reach -1
// but stop at 0. Src1 is the one source port connected.
TEST(DataGraph, WheelAndDroppedSourcesGoToTheirPorts) {
    GraphEditor e(100, 100, {{View::kWheel, "Wheel"}, {View::kScopeSource1, "Src1"}});
    e.graph->mouseWheel(1, 0);
    EXPECT_EQ(e.value("Wheel"), 2.0f);
    e.graph->mouseWheel(-1, 0);
    e.graph->mouseWheel(-1, 0);
    e.graph->mouseWheel(-1, 0);
    EXPECT_EQ(e.value("Wheel"), 0.0f);
    EXPECT_TRUE(e.graph->acceptsParameter(AM_ViewControl::kAssignSource, "LFO1", 3));
    e.graph->chooseScopeSource(3);
    EXPECT_EQ(e.value("Src1"), 3.0f);
    // No free port: the first one is reused in turn.
    e.graph->chooseScopeSource(5);
    EXPECT_EQ(e.value("Src1"), 5.0f);
}

}  // namespace
