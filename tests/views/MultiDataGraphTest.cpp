/*
 * Feeds hand-built binary records to the multi-data graph and checks what it reads, maps and
 * draws. renderData() lays out the bytes, MultiEditor stores them as the value of the Data
 * parameter, and the graph fetches them from there when render() or readRecord() is called. The
 * tests then look at draw counters, mapped points or pixels of the graph's buffer. The graph mode
 * is a preference read during rendering, so a test that depends on it sets it before its first
 * render.
 */
#include "views/AM_View_MultiDataGraph.h"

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
#include "views/EQFixture.h"

namespace {

using vexa_test::ViewsEditor;
using View = AM_View_MultiDataGraph;

// The width written follows from T, which is why callers cast to int32_t. memcpy is used because
// an offset need not be aligned for T. A write that would pass the end is dropped, so a wrong
// offset leaves zeros in the record rather than damaging memory.
template <class T>
void put(std::vector<uint8_t>& bytes, size_t offset, T value) {
    if (offset + sizeof(T) <= bytes.size())
        std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// The tests fill this by position as points, colour, style, so the order of the fields matters.
struct SeriesSpec {
    std::vector<std::pair<float, float>> points;
    int32_t colour = 0, style = 0;
    bool visible = true;
};

// A RenderData record: the header, the series records one after another, then their points.
std::vector<uint8_t> renderData(const std::vector<SeriesSpec>& series, int32_t version = -1, const float* axes = nullptr, bool xLog = false) {
    // The points are counted first, at two floats or 8 bytes each, so the buffer has its full size
    // before put() is used, which never grows it.
    size_t pointBytes = 0;
    for (const SeriesSpec& s : series)
        pointBytes += 8 * s.points.size();
    std::vector<uint8_t> r(size_t(View::kHeaderBytes) + 32 * series.size() + pointBytes, 0);
    // The header holds the series count at 4, the offset of the first series at 8 and the distance
    // between series at 12. The damaged records further down overwrite just these fields.
    put(r, 4, int32_t(series.size()));
    put(r, 8, int32_t(View::kHeaderBytes));
    put(r, 12, int32_t(32));
    if (axes != nullptr) {
        // The order is y min, y max, x min, x max. Byte 40 marks the axes as present; without it
        // the graph uses its own range.
        for (int32_t i = 0; i < 4; ++i)
            put(r, 16 + 4 * size_t(i), axes[i]);
        put(r, 32, int32_t(xLog));
        r[40] = 1;
    }
    // A negative version leaves the marker at byte 44 at zero, so the record counts as having no
    // version at all.
    if (version >= 0) {
        r[44] = 1;
        put(r, 48, version);
    }
    size_t pointsAt = size_t(View::kHeaderBytes) + 32 * series.size();
    for (size_t i = 0; i < series.size(); ++i) {
        const size_t at = size_t(View::kHeaderBytes) + 32 * i;
        // The offset of the points is relative to their own series record, not to the buffer. With
        // two series, the first stores 64. If it has three points, the second stores 64 + 24 - 32
        // = 56.
        put(r, at + 4, int32_t(pointsAt - at));
        put(r, at + 12, int32_t(series[i].points.size()));
        r[at + 16] = series[i].visible ? 1 : 0;
        put(r, at + 20, series[i].colour);
        put(r, at + 24, series[i].style);
        for (const auto& [x, y] : series[i].points) {
            put(r, pointsAt, x);
            put(r, pointsAt + 4, y);
            pointsAt += 8;
        }
    }
    return r;
}

// The parameters are declared before start(), and the graph is added and connected after it, since
// info() looks them up by name. The constructor uses EXPECT because the fatal ASSERT macros cannot
// be used in one.
struct MultiEditor : ViewsEditor {
    explicit MultiEditor(bool doUpdate = false, float w = 200, float h = 100) {
        param("Data", AM_ParamType::kComplexRaw, 0, 1 << 20, 0, 0);
        param("Config", AM_ParamType::kComplexRaw, 0, 24, 0, 0);
        param("DoUpd", AM_ParamType::kMeter, 0, 1, 0, 0);
        start(400, 300);
        ProcessDescription description{};
        std::snprintf(description.productName, sizeof(description.productName), "%s", "VexaKT");
        viewMan->setProcessDescription(description);
        graph = addAs<View>("MultiDataGraph", AM_Rect{0, 0, w, h});
        EXPECT_TRUE(graph->connectParameterPort(View::kRenderData, info("Data")));
        // Connecting this port changes when the graph renders, so it is left out unless a test
        // asks for it.
        if (doUpdate) {
            EXPECT_TRUE(graph->connectParameterPort(View::kDoUpdate, info("DoUpd")));
        }
        // Only graph colours 0 to 2 are painted. Colour 3 stays unset on purpose, for the test of
        // skipped series.
        const uint32_t hues[] = {0xE05050FFu, 0x50C050FFu, 0x5080F0FFu};
        for (int32_t c = 0; c < 3; ++c)
            paint(*graph, View::kGraphColour0 + c, hues[c]);
    }
    // This only replaces the stored bytes. Nothing is drawn until the next render() or tick.
    void data(const std::vector<uint8_t>& bytes) { viewInterface->records[id("Data")] = bytes; }
    uint32_t bufferPixel(int32_t x, int32_t y) const { return graph->getBuffer()->getPixelBuffer().pixel(x, y); }
    View* graph = nullptr;
};

TEST(MultiDataGraph, SeriesWithoutAGraphColourAreSkipped) {
    MultiEditor e;
    // setGraphMode() is static, so its value is not tied to one editor. The preference is set as
    // well because render() reads the mode from it.
    View::setGraphMode(1);
    e.viewMan->setPreference("MultiDataGraph", "Graph Mode", "fast", 0, 0, false);
    const std::vector<std::pair<float, float>> line{{0, 0.5f}, {1, 0.5f}};
    struct Case {
        int32_t colour;
        int32_t drawn;
    };
    // 11 and above, negative, and a graph colour the skin leaves unset (3) are skipped.
    for (const Case& c : {Case{0, 1}, Case{2, 1}, Case{3, 0}, Case{11, 0}, Case{-1, 0}, Case{1 << 30, 0}}) {
        // Without a version every render draws, so the count belongs to this case and not to the
        // one before. The colour 1 << 30 would reach far outside the colour list if it were used
        // as an index unchecked.
        e.data(renderData({{line, c.colour, 0}}, -1));
        e.graph->render();
        EXPECT_EQ(e.graph->getDrawnSeries(), c.drawn) << c.colour;
    }
}

TEST(MultiDataGraph, AxesMapLinearAndLogarithmic) {
    MultiEditor e;
    struct Case {
        float axes[4];  // y min, y max, x min, x max
        bool xLog;
        float x, y;
        float px, py;
    };
    // The plot is inset by 2 pixels, leaving 196 by 96, with y pointing up. For x from 0 to 10, 5
    // maps to 2 + 0.5 * 196 = 100; for y from -1 to 1, 0 maps to 98 - 0.5 * 96 = 50. On the
    // logarithmic axis from 10 to 1000, 100 is one of two decades and so also lands at 100.
    const Case cases[] = {
        {{0, 1, 0, 1}, false, 0, 0, 2, 98},
        {{0, 1, 0, 1}, false, 1, 1, 198, 2},
        {{-1, 1, 0, 10}, false, 5, 0, 100, 50},
        // x logarithmic from 0: the axis starts at 1e-13.
        {{0, 1, 0, 1000}, true, 0, 0, 2, 98},
        {{0, 1, 0, 1000}, true, 1000, 0, 198, 98},
        {{0, 1, 10, 1000}, true, 100, 0, 100, 98},
    };
    for (const Case& c : cases) {
        e.data(renderData({{{{c.x, c.y}}, 0, 0}}, -1, c.axes, c.xLog));
        std::vector<View::Series> series;
        View::Axes axes;
        bool hasVersion = false;
        int32_t version = 0;
        ASSERT_TRUE(e.graph->readRecord(series, axes, hasVersion, version));
        // mapPoints() is given no axes and works from what the graph holds, so this record has to
        // be rendered first.
        e.graph->render();
        std::vector<vec2> mapped;
        ASSERT_EQ(e.graph->mapPoints(series[0], mapped), 1);
        EXPECT_NEAR(mapped[0].x, c.px, 0.05f) << c.x;
        EXPECT_NEAR(mapped[0].y, c.py, 0.05f) << c.y;
    }
    // Zero ranges map nothing rather than non-numbers.
    const float flat[4] = {1, 1, 5, 5};
    // The point lies exactly on the collapsed ranges, where scaling would divide 0 by 0.
    e.data(renderData({{{{5, 1}}, 0, 0}}, -1, flat));
    e.graph->render();
    EXPECT_EQ(e.graph->getDrawnSeries(), 0);
}

TEST(MultiDataGraph, StylesDrawLinesPolygonsAndBars) {
    MultiEditor e;
    View::setGraphMode(1);
    e.viewMan->setPreference("MultiDataGraph", "Graph Mode", "fast", 0, 0, false);
    // Style 3: vertical bars from each point down past the bottom edge.
    e.data(renderData({{{{0.5f, 0.8f}}, 1, 3}}));
    e.graph->render();
    // Without axes in the record, 0.5 lands in the middle of the 200-pixel width. The value 0.8
    // lands near row 21, so row 5 is clear of the bar and row 99 lies below the inset.
    const int32_t x = 100;
    EXPECT_NE(e.bufferPixel(x, 99) >> 24, 0u) << "the bar reaches the last row";
    EXPECT_EQ(e.bufferPixel(x, 5) >> 24, 0u) << "nothing above the point";
    // Style 4: a horizontal line from the left edge to the point.
    e.data(renderData({{{{0.5f, 0.5f}}, 1, 4}}));
    e.graph->render();
    // The top byte of a pixel is tested as its coverage. The line ends at column 100, so column 10
    // is covered and column 150 is not.
    EXPECT_NE(e.bufferPixel(10, 50) >> 24, 0u);
    EXPECT_EQ(e.bufferPixel(150, 50) >> 24, 0u);
    // Style 2 fills; an unknown style draws nothing.
    e.data(renderData({{{{0.1f, 0.1f}, {0.9f, 0.1f}, {0.5f, 0.9f}}, 2, 2}}));
    e.graph->render();
    EXPECT_NE(e.bufferPixel(100, 60) >> 24, 0u);
    e.data(renderData({{{{0.1f, 0.1f}, {0.9f, 0.9f}}, 2, 9}}));
    e.graph->render();
    // This pixel lay inside the triangle drawn just before, so it also shows that a render clears
    // the old picture even when it draws nothing new.
    EXPECT_EQ(e.bufferPixel(100, 50) >> 24, 0u);
}

TEST(MultiDataGraph, AnUnchangedVersionIsDrawnOnce) {
    MultiEditor e;
    const std::vector<std::pair<float, float>> line{{0, 0.2f}, {1, 0.7f}};
    e.data(renderData({{line, 0, 0}}, 7));
    e.graph->render();
    e.graph->render();
    e.graph->render();
    // The three renders see version 7 each time, and only the first draws. The counter is never
    // reset, so the later checks expect 2 and then 2 + 2 = 4.
    EXPECT_EQ(e.graph->getSeriesDrawCount(), 1);
    e.data(renderData({{line, 0, 0}}, 8));
    e.graph->render();
    EXPECT_EQ(e.graph->getSeriesDrawCount(), 2);
    // Without a version every render draws.
    e.data(renderData({{line, 0, 0}}, -1));
    e.graph->render();
    e.graph->render();
    EXPECT_EQ(e.graph->getSeriesDrawCount(), 4);
}

TEST(MultiDataGraph, EcoRendersEveryThirdTickTheOthersEverySecond) {
    struct Case {
        const char* mode;
        int64_t renders;  // over 12 ticks
    };
    for (const Case& c : {Case{"eco", 4}, Case{"fast", 6}, Case{"glow", 6}}) {
        MultiEditor e;
        e.viewMan->setPreference("MultiDataGraph", "Graph Mode", c.mode, 0, 0, false);
        e.data(renderData({{{{0, 0}, {1, 1}}, 0, 0}}));
        e.graph->render();  // reads the mode
        // Taken after the explicit render, so only renders caused by the ticks are counted: 12 / 3
        // = 4 for eco and 12 / 2 = 6 for the others.
        const int64_t before = e.graph->getRenderCount();
        e.tick(12);
        EXPECT_EQ(e.graph->getRenderCount() - before, c.renders) << c.mode;
    }
    // With DoUpdate: every tick while it is not 0.
    MultiEditor e(true);
    e.data(renderData({{{{0, 0}, {1, 1}}, 0, 0}}));
    e.tick(5);
    EXPECT_EQ(e.graph->getRenderCount(), 0);
    e.engine.values[size_t(e.id("DoUpd"))] = 1.0f;
    e.tick(5);
    // Five ticks give five renders, so a value other than 0 also lifts the every-second-tick
    // limit.
    EXPECT_EQ(e.graph->getRenderCount(), 5);
}

TEST(MultiDataGraph, RecordsThatLieAreCheckedAgainstTheirSize) {
    // Two series with three and two points. Each case changes a copy, so the shared record stays
    // intact.
    const auto valid = renderData({{{{0, 0}, {0.5f, 1}, {1, 0}}, 0, 0}, {{{0, 1}, {1, 0}}, 1, 2}});
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> make;
        // -1 means that readRecord() must refuse the record. Otherwise a damaged series is
        // expected to lose its points while the other one keeps them, which is why many cases
        // expect 1.
        int32_t series;  // checked series with points
    };
    const Case cases[] = {
        {"the valid record", [&] { return valid; }, 2},
        {"a short header", [] { return std::vector<uint8_t>(30, 0xFF); }, -1},
        {"series past the end", [&] { auto r = valid; put(r, 4, int32_t(1000000)); return r; }, 2},
        {"a negative first offset", [&] { auto r = valid; put(r, 8, int32_t(-40)); return r; }, 0},
        {"an offset past the end", [&] { auto r = valid; put(r, 8, int32_t(1 << 30)); return r; }, 0},
        {"a stride that walks out", [&] { auto r = valid; put(r, 12, int32_t(1 << 29)); return r; }, 1},
        {"a negative stride", [&] { auto r = valid; put(r, 12, int32_t(-32)); return r; }, 1},
        {"too many points", [&] { auto r = valid; put(r, size_t(View::kHeaderBytes) + 12, int32_t(1 << 28)); return r; }, 1},
        {"negative points", [&] { auto r = valid; put(r, size_t(View::kHeaderBytes) + 12, int32_t(-5)); return r; }, 1},
        {"points before the record", [&] { auto r = valid; put(r, size_t(View::kHeaderBytes) + 4, int32_t(-1000)); return r; }, 1},
        {"NaN points", [&] {
             auto r = valid;
             // Two series records of 32 bytes end at 64 past the header, so the loop overwrites
             // the points and nothing else.
             for (size_t i = size_t(View::kHeaderBytes) + 64; i < r.size(); i += 4)
                 put(r, i, NAN);
             return r;
         }, 2},
    };
    for (const Case& c : cases) {
        MultiEditor e;
        e.data(c.make());
        std::vector<View::Series> series;
        View::Axes axes;
        bool hasVersion = false;
        int32_t version = 0;
        const bool read = e.graph->readRecord(series, axes, hasVersion, version);
        EXPECT_EQ(read, c.series >= 0) << c.what;
        const auto withPoints = std::count_if(series.begin(), series.end(), [](const View::Series& s) { return s.count > 0; });
        if (c.series >= 0) {
            EXPECT_EQ(withPoints, c.series) << c.what;
        }
        e.graph->render();
        auto context = e.context(220, 120);
        e.graph->draw(*context);
        // The NaN record still counts two series, so reading does not filter such points.
        // mapPoints() has to keep them out of its result.
        for (const View::Series& s : series) {
            std::vector<vec2> mapped;
            e.graph->mapPoints(s, mapped);
            for (const vec2& p : mapped)
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << c.what;
        }
    }
}

TEST(MultiDataGraph, TrailModesMatchTheirReferences) {
    for (const char* mode : {"glow", "wind"}) {
        MultiEditor e(false, 256, 128);
        e.viewMan->setPreference("MultiDataGraph", "Graph Mode", mode, 0, 0, false);
        e.paint(*e.graph, View::kBlurColour, 0x6060E0E0u);
        // Several frames are rendered because a trail is made from earlier ones. Each mode has its
        // own editor and so starts without a trail.
        for (int32_t frame = 0; frame < 5; ++frame) {
            std::vector<std::pair<float, float>> wave;
            for (int32_t i = 0; i <= 64; ++i)
                wave.emplace_back(float(i) / 64.0f, 0.5f + 0.4f * std::sin(float(i) * 0.2f + float(frame) * 0.5f));
            // The frame number serves as the version. With a fixed one, only the first frame would
            // be drawn and the trail would have nothing to follow.
            e.data(renderData({{wave, 0, 0}, {{{0.2f, 0.3f}, {0.4f, 0.6f}, {0.6f, 0.2f}, {0.8f, 0.9f}}, 2, 3}}, frame));
            e.graph->render();
        }
        EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOf(*e.graph->getBuffer()), "views", std::string("multigraph_") + mode), "");
    }
}

}  // namespace
