#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "editors/AM_View_SegmentEnvelope.h"
#include "editors/AM_View_SegmentSelector.h"
#include "editors/EditorsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_LayoutScript.h"
#include "guisupport/PixelCompare.h"
#include "render/AM_Colour.h"
#include "render/RenderTestSupport.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;
using Envelope = AM_View_SegmentEnvelope;
using Record = AM_View_SegmentEnvelope::Record;

// An overview of the default size at (0, 0) on an "Envelope" record that starts as a new
// control's own record, and optionally a magnifier below it.
struct EnvelopeFixture {
    explicit EnvelopeFixture(size_t bytes = Envelope::kRecordSize) {
        id = e.addRecord("Env", AM_ParamType::kComplex, bytes);
        e.start();
        const Record fresh = Envelope::defaultRecord();
        std::memcpy(e.record(id).data(), &fresh, std::min(bytes, sizeof(fresh)));
        overview = e.addAs<Envelope>("SegmentEnvelope", AM_Rect{0, 0, 256, 64});
        overview->connectParameterPort(0, e.viewInterface->getParamInfo(id, false));
    }
    Envelope* addMagnifier() {
        magnifier = e.addAs<Envelope>("SegmentEnvelope", AM_Rect{0, 100, 256, 64});
        magnifier->setName("Magnifier");
        EXPECT_TRUE(overview->readProperty("magnifier", 0, "Magnifier"));
        return magnifier;
    }
    Record engineRecord() { return e.field<Record>(id, 0); }
    void setProfile(int32_t profile) { ASSERT_TRUE(overview->readProperty("usage profile", 0, std::to_string(profile).c_str())); }
    void press(Envelope* c, vec2 p, uint32_t modifiers = 0) { c->handleMouseDown(p, modifiers); }
    void drag(Envelope* c, vec2 p) { c->handleMouseDrag(p, 0); }
    void release(Envelope* c, vec2 p) { c->handleMouseUp(p, 0); }
    vexa_test::EditorsEditor e;
    int32_t id = -1;
    Envelope* overview = nullptr;
    Envelope* magnifier = nullptr;
};

TEST(SegmentEnvelope, ANewControlShowsEightFallingSawSegments) {
    vexa_test::EditorsEditor e;
    e.start();
    auto* c = e.addAs<Envelope>("SegmentEnvelope", AM_Rect{0, 0, 256, 64});
    ASSERT_NE(c, nullptr);
    std::vector<int32_t> starts;
    for (int32_t i = 0; i < 32; ++i)
        if (c->segmentActive(i))
            starts.push_back(i);
    EXPECT_EQ(starts, (std::vector<int32_t>{0, 4, 8, 12, 16, 20, 24, 28}));
    for (int32_t k = 0; k < 8; ++k) {
        const int32_t s = 4 * k;
        EXPECT_EQ(c->segmentLength(s), 4);
        EXPECT_EQ(c->getRecord().shape[s], 0);
        EXPECT_FLOAT_EQ(c->getRecord().startLevel[s], 1.0f);
        EXPECT_FLOAT_EQ(c->getRecord().endLevel[s], 0.0f);
        EXPECT_FLOAT_EQ(c->getRecord().curve[s], -1.0f + 0.25f * float(k));
    }
    EXPECT_EQ(c->getProfile(), Envelope::kHoverTools);
}

TEST(SegmentEnvelope, OverviewAndMagnifierGeometry) {
    EnvelopeFixture f;
    EXPECT_FLOAT_EQ(f.overview->stepWidth(), 8.0f);
    EXPECT_EQ(f.overview->segmentRect(8), (AM_Rect{64, 0, 32, 64}));
    EXPECT_EQ(f.overview->segmentAt(vec2{70, 30}, false), 8);
    EXPECT_EQ(f.overview->segmentAt(vec2{70, 90}, false), -1);
    EXPECT_EQ(f.overview->segmentAt(vec2{70, 90}, true), 8);
    Envelope* m = f.addMagnifier();
    m->setMagnifyStep(8);
    // Margins of 40 pixels and steps of 44: the magnified group spans 176 pixels.
    EXPECT_FLOAT_EQ(m->stepWidth(), 44.0f);
    EXPECT_EQ(m->segmentRect(8), (AM_Rect{40, 100, 176, 64}));
    EXPECT_EQ(m->segmentRect(4).x, 40.0f - 176.0f);
    EXPECT_EQ(m->segmentAt(vec2{20, 130}, false), 4);
    EXPECT_EQ(m->segmentAt(vec2{230, 130}, false), 12);
    EXPECT_EQ(f.overview->getSelectedSegment(), 8);
    // The magnifier edits the overview's record in place and sends it through the overview.
    m->mouseDoubleClick(vec2{100, 130}, 0);
    EXPECT_EQ(f.overview->getRecord().curve[8], 0.0f);
    EXPECT_EQ(f.engineRecord().curve[8], 0.0f);
    // A press on another segment inside the magnifier moves the magnification there.
    f.press(m, vec2{230, 130});
    EXPECT_EQ(m->getMagnifiedStep(), 12);
    // Destroying the overview clears the magnifier's link; it keeps what it showed.
    f.overview->unlink();
    delete f.overview;
    EXPECT_EQ(m->getOverview(), nullptr);
    EXPECT_EQ(m->getMagnifiedStep(), -1);
    EXPECT_EQ(m->getRecord().curve[8], 0.0f);
}

// Points of the pieces at x (by the pieces' own parameter, good enough for the flat and
// straight pieces checked here): the y of the piece that holds x at its ends.
float endLevelAt(const std::vector<AM_CubicPiece>& pieces, float x) {
    for (const AM_CubicPiece& p : pieces)
        if (std::fabs(p.p[3].x - x) < 1e-5f)
            return p.p[3].y;
    return std::numeric_limits<float>::quiet_NaN();
}

TEST(SegmentEnvelope, RatchetsRepeatTheShape) {
    struct Case {
        float ratchet;
        size_t pieces;
        std::vector<std::pair<float, float>> ends;  // (x, y) where pieces end
    };
    // A straight saw from 1 to 0 (curve 0).
    for (const Case& c : {Case{1.0f, 1, {{1.0f, 0.0f}}}, Case{1.5f, 2, {{0.5f, 0.0f}, {1.0f, 0.0f}}},
                          Case{1.51f, 2, {{0.5f, 0.0f}, {1.0f, 0.0f}}}, Case{2.0f, 2, {{0.5f, 0.0f}, {1.0f, 0.0f}}},
                          Case{4.0f, 4, {{0.25f, 0.0f}, {0.5f, 0.0f}, {0.75f, 0.0f}, {1.0f, 0.0f}}}}) {
        const auto pieces = Envelope::buildShape(0, 1.0f, 0.0f, 0.0f, c.ratchet);
        ASSERT_EQ(pieces.size(), c.pieces) << c.ratchet;
        for (const auto& [x, y] : c.ends)
            EXPECT_NEAR(endLevelAt(pieces, x), y, 1e-5) << c.ratchet << " at " << x;
        EXPECT_NEAR(pieces.back().p[3].x, 1.0f, 1e-5) << c.ratchet;
    }
    // Ratchet 1.5: the second half is the flat end level; just above 1.5 the second copy is
    // still fully faded, so it is flat too; at 2 it starts at the full start level.
    EXPECT_FLOAT_EQ(Envelope::buildShape(0, 1, 0, 0, 1.5f)[1].p[0].y, 0.0f);
    EXPECT_NEAR(Envelope::buildShape(0, 1, 0, 0, 1.5001f)[1].p[0].y, 0.0f, 1e-3);
    EXPECT_FLOAT_EQ(Envelope::buildShape(0, 1, 0, 0, 2.0f)[1].p[0].y, 1.0f);
    EXPECT_FLOAT_EQ(Envelope::buildShape(0, 1, 0, 0, 4.0f)[3].p[0].y, 1.0f);
}

TEST(SegmentEnvelope, SquareAndTriangleShapes) {
    // Square: the step sits at (curve + 1) / 2.
    auto square = Envelope::buildShape(1, 0.8f, 0.2f, -1.0f, 1.0f);
    ASSERT_EQ(square.size(), 1u);
    EXPECT_EQ(square[0].p[0].y, 0.2f);
    EXPECT_EQ(square[0].p[3].y, 0.2f);
    square = Envelope::buildShape(1, 0.8f, 0.2f, 1.0f, 1.0f);
    ASSERT_EQ(square.size(), 1u);
    EXPECT_EQ(square[0].p[0].y, 0.8f);
    EXPECT_EQ(square[0].p[3].x, 1.0f);
    square = Envelope::buildShape(1, 0.8f, 0.2f, 0.0f, 1.0f);
    ASSERT_EQ(square.size(), 2u);
    EXPECT_EQ(square[0].p[3], (vec2{0.5f, 0.8f}));
    EXPECT_EQ(square[1].p[0], (vec2{0.5f, 0.2f}));
    // Triangle at curve 0: straight from the end level up to the start level at the middle and back.
    const auto triangle = Envelope::buildShape(2, 0.9f, 0.1f, 0.0f, 1.0f);
    ASSERT_EQ(triangle.size(), 2u);
    EXPECT_EQ(triangle[0].p[0], (vec2{0.0f, 0.1f}));
    EXPECT_EQ(triangle[0].p[3], (vec2{0.5f, 0.9f}));
    EXPECT_EQ(triangle[1].p[3], (vec2{1.0f, 0.1f}));
    for (const AM_CubicPiece& piece : triangle)
        for (const vec2& p : piece.p) {
            // Every control point lies on the straight line of its half.
            const float t = p.x <= 0.5f ? p.x / 0.5f : (1.0f - p.x) / 0.5f;
            EXPECT_NEAR(p.y, 0.1f + 0.8f * t, 1e-5) << p.x;
        }
}

TEST(SegmentEnvelope, HexagonOutlinesHaveSixOrEightCorners) {
    const AM_Rect bounds{0, 0, 256, 64};
    EXPECT_TRUE(Envelope::hexagonOutline(bounds, 0).empty());
    const auto eight = Envelope::hexagonOutline(bounds, 5);
    ASSERT_EQ(eight.size(), 8u);
    EXPECT_FLOAT_EQ(eight[0].x, 12.8f);
    EXPECT_FLOAT_EQ(eight[2].x, 256.0f);  // cut by the right side
    const auto six = Envelope::hexagonOutline(bounds, 10);
    ASSERT_EQ(six.size(), 6u);
    EXPECT_NEAR(double(six[0].x - six[1].x), 18.48, 0.01);  // the side corner lies 18.48 further out
    EXPECT_FLOAT_EQ(six[1].y, 32.0f);
    // The curves' clip outline of the inset bounds has the same corner counts.
    EnvelopeFixture f;
    for (const auto& [percent, corners] : {std::pair{5.0f, size_t(8)}, std::pair{10.0f, size_t(6)}}) {
        ASSERT_TRUE(f.overview->readProperty("hexagonClip", 0, std::to_string(percent).c_str()));
        EXPECT_EQ(f.overview->clipOutline().size(), corners) << percent;
    }
}

TEST(SegmentEnvelope, WheelStepsTheShapeAndTheListenersShowIt) {
    EnvelopeFixture f;
    f.setProfile(Envelope::kMouseAll);
    auto* buttons = f.e.addAs<AM_View_SegmentSelector>("SegmentSelector", AM_Rect{0, 200, 256, 64});
    for (int32_t k = 0; k < 3; ++k)
        f.overview->connectListener(k, buttons, k);
    auto lit = [&] { return std::vector<float>{buttons->getPort(0)->value, buttons->getPort(1)->value, buttons->getPort(2)->value}; };
    f.overview->refreshShapeListeners();
    EXPECT_EQ(lit(), (std::vector<float>{0, 0, 0}));
    f.overview->setSelectedSegment(4);
    EXPECT_EQ(lit(), (std::vector<float>{1, 0, 0}));
    f.e.viewMan->handleMouseMove(vec2{40, 30}, 0);
    std::vector<int32_t> up, down;
    for (int32_t k = 0; k < 3; ++k) {
        f.overview->mouseWheel(1, 0);
        up.push_back(f.engineRecord().shape[4]);
    }
    EXPECT_EQ(up, (std::vector<int32_t>{1, 2, 0}));
    for (int32_t k = 0; k < 3; ++k) {
        f.overview->mouseWheel(-1, 0);
        down.push_back(f.engineRecord().shape[4]);
    }
    EXPECT_EQ(down, (std::vector<int32_t>{2, 1, 0}));
    f.overview->mouseWheel(-1, 0);
    EXPECT_EQ(lit(), (std::vector<float>{0, 0, 1}));
    // A listener sets the selected segment's shape.
    const float on = 1.0f;
    f.overview->listenerValueChanged(1, &on);
    EXPECT_EQ(f.engineRecord().shape[4], 1);
    EXPECT_EQ(lit(), (std::vector<float>{0, 1, 0}));
    vexa_test::LogCapture log;
    f.overview->setSelectedSegment(-1);
    f.overview->listenerValueChanged(2, &on);
    EXPECT_NE(log.text().find("listenerValueChanged but selectedSegment is -1"), std::string::npos);
    EXPECT_EQ(f.engineRecord().shape[4], 1);
}

TEST(SegmentEnvelope, ProfilesDecideWhatThePressDoes) {
    {  // Profile 0: no handles or tools; a press magnifies when a magnifier is linked.
        EnvelopeFixture f;
        f.setProfile(Envelope::kSelectOnly);
        f.overview->mouseEnter(vec2{16, 15});
        EXPECT_EQ(f.overview->getHoveredPart(), Envelope::kNoPart);
        const Record before = f.engineRecord();
        f.press(f.overview, vec2{40, 30});
        f.release(f.overview, vec2{40, 30});
        EXPECT_EQ(std::memcmp(&before, f.e.record(f.id).data(), sizeof(Record)), 0);
        Envelope* m = f.addMagnifier();
        f.press(f.overview, vec2{40, 30});
        f.release(f.overview, vec2{40, 30});
        EXPECT_EQ(m->getMagnifiedStep(), 4);
        EXPECT_EQ(f.overview->getSelectedSegment(), 4);
    }
    {  // Profile 4: a right click opens the shape menu; the wheel changes the ratchet.
        EnvelopeFixture f;
        f.setProfile(Envelope::kMouseMenu);
        f.e.viewMan->getHeadlessMenuAnswers().queueChoice("Square");
        f.press(f.overview, vec2{40, 30}, AM_ViewControl::kRightButton);
        const AM_MenuModel& menu = f.e.viewMan->getHeadlessMenuAnswers().lastModel();
        EXPECT_EQ(vexa_test::menuTexts(menu.items), (std::vector<std::string>{"Saw", "Square", "Triangle"}));
        EXPECT_TRUE(vexa_test::isChecked(vexa_test::findMenuEntry(menu.items, "Saw")));
        EXPECT_EQ(f.engineRecord().shape[4], 1);
        EXPECT_EQ(f.e.viewMan->getUndoStack().getGroupCount(), 1);
        f.e.viewMan->handleMouseMove(vec2{40, 30}, 0);
        f.overview->mouseWheel(1, 0);
        EXPECT_NEAR(f.engineRecord().ratchet[4], 1.1f, 1e-6);
        f.overview->mouseWheel(-1, AM_ViewControl::kShift);
        EXPECT_NEAR(f.engineRecord().ratchet[4], 1.09f, 1e-6);
    }
}

TEST(SegmentEnvelope, HandlesAndToolsEditTheSegment) {
    EnvelopeFixture f;  // profile 2: handles and tools; tools 10 pixels, 8.5 apart
    // The shape tool of segment 0 at (11..21, 8.5..18.5): a press without movement keeps the
    // shape, 20 pixels up selects the next one, down the previous one.
    f.overview->mouseEnter(vec2{16, 15});
    EXPECT_EQ(f.overview->getHoveredPart(), Envelope::kShapeTool);
    f.press(f.overview, vec2{16, 15});
    f.release(f.overview, vec2{16, 15});
    EXPECT_EQ(f.engineRecord().shape[0], 0);
    f.press(f.overview, vec2{16, 15});
    f.release(f.overview, vec2{16, -5});
    EXPECT_EQ(f.engineRecord().shape[0], 1);
    f.press(f.overview, vec2{16, 15});
    f.release(f.overview, vec2{16, 55});
    EXPECT_EQ(f.engineRecord().shape[0], 0);
    // The end handle (level 0, at the bottom right) drags the end level; it follows the mouse
    // into the next segment.
    f.press(f.overview, vec2{28, 55});
    f.drag(f.overview, vec2{28, 23});
    f.release(f.overview, vec2{40, 39});
    EXPECT_NEAR(f.engineRecord().endLevel[0], 0.5f, 1e-6);
    EXPECT_NEAR(f.engineRecord().endLevel[4], 0.25f, 1e-6);
    // A double click swaps the levels.
    f.overview->mouseDoubleClick(vec2{80, 30}, 0);
    EXPECT_FLOAT_EQ(f.engineRecord().startLevel[8], 0.0f);
    EXPECT_FLOAT_EQ(f.engineRecord().endLevel[8], 1.0f);
}

TEST(SegmentEnvelope, EachPressIsOneUndoStepThatRestoresTheRecord) {
    EnvelopeFixture f;
    const std::vector<uint8_t> before = f.e.record(f.id);
    f.press(f.overview, vec2{16, 47});  // the ratchet tool of segment 0
    for (float y = 45; y > -200; y -= 10)
        f.drag(f.overview, vec2{16, y});
    f.release(f.overview, vec2{16, -200});
    EXPECT_FLOAT_EQ(f.engineRecord().ratchet[0], 4.0f);
    EXPECT_EQ(f.e.viewMan->getUndoStack().getGroupCount(), 1);
    ASSERT_TRUE(f.e.viewMan->undo());
    EXPECT_EQ(f.e.record(f.id), before);
    EXPECT_FLOAT_EQ(f.overview->getRecord().ratchet[0], 1.0f);
}

TEST(SegmentEnvelope, BadRecordsAreClampedOnReceiptAndDrawn) {
    {  // Out of range fields.
        EnvelopeFixture f;
        f.e.setField<float>(f.id, 648 + 4 * 4, std::numeric_limits<float>::quiet_NaN());
        f.e.setField<float>(f.id, 648 + 8 * 4, 1e9f);
        f.e.setField<int32_t>(f.id, 8 + 12 * 4, 7);
        f.e.setField<int32_t>(f.id, 136 + 16 * 4, 0);  // step 16 claims not to start a segment
        f.e.setField<float>(f.id, 264 + 20 * 4, -std::numeric_limits<float>::infinity());
        f.e.hostSetsRecord(f.id);
        const Record& r = f.overview->getRecord();
        EXPECT_EQ(r.ratchet[4], 1.0f);
        EXPECT_EQ(r.ratchet[8], 4.0f);
        EXPECT_EQ(r.shape[12], 2);
        EXPECT_TRUE(f.overview->segmentActive(16));
        EXPECT_EQ(r.curve[20], 0.0f);
        auto context = f.e.context(256, 64);
        f.overview->draw(*context);
    }
    {  // A record shorter than 904 bytes: what it holds is read, nothing is sent back.
        EnvelopeFixture f(500);
        f.e.setField<float>(f.id, 392 + 4 * 4, 0.75f);
        f.e.hostSetsRecord(f.id);
        EXPECT_EQ(f.overview->getRecord().endLevel[4], 0.75f);
        vexa_test::LogCapture log;
        const size_t blocks = f.e.viewInterface->blocks.size();
        f.overview->mouseDoubleClick(vec2{40, 30}, 0);
        EXPECT_EQ(f.e.viewInterface->blocks.size(), blocks);
        EXPECT_NE(log.text().find("holds 500 bytes, the editor needs 904: nothing sent"), std::string::npos);
        auto context = f.e.context(256, 64);
        f.overview->draw(*context);
    }
}

TEST(SegmentEnvelope, MagnifiedViewMenuListsTheOtherEnvelopes) {
    EnvelopeFixture f;
    auto* other = f.e.addAs<Envelope>("SegmentEnvelope", AM_Rect{0, 100, 256, 64});
    other->setName("Zoom");
    f.setProfile(Envelope::kHoverTools);
    const AM_MenuModel& menu = vexa_test::chooseFromMenu(f.e, *f.overview, vec2{40, 30}, "Magnified View/Zoom");
    const auto* sub = vexa_test::findMenuEntry(menu.items, "Magnified View");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(vexa_test::menuTexts(sub->children), (std::vector<std::string>{"Zoom"}));
    EXPECT_EQ(f.overview->getMagnifier(), other);
    // The link is written back as a property line.
    AM_LayoutWriter writer;
    f.overview->writeProperties(writer);
    EXPECT_NE(writer.text().find("name='magnifier' id='0' value='Zoom'"), std::string::npos);
    // The chosen magnifier works on its own record until the overview's first press without a
    // part; from then on it shows the pressed segment of the overview's record.
    EXPECT_EQ(other->getMagnifiedStep(), -1);
    f.press(f.overview, vec2{100, 32});
    f.release(f.overview, vec2{100, 32});
    EXPECT_EQ(other->getMagnifiedStep(), 12);
    EXPECT_EQ(other->getOverview(), f.overview);
    // Destroying a chosen magnifier clears the overview's link, before or after it magnified.
    other->unlink();
    delete other;
    EXPECT_EQ(f.overview->getMagnifier(), nullptr);
    auto* third = f.e.addAs<Envelope>("SegmentEnvelope", AM_Rect{0, 200, 256, 64});
    third->setName("Third");
    vexa_test::chooseFromMenu(f.e, *f.overview, vec2{40, 30}, "Magnified View/Third");
    ASSERT_EQ(f.overview->getMagnifier(), third);
    third->unlink();
    delete third;
    EXPECT_EQ(f.overview->getMagnifier(), nullptr);
    f.press(f.overview, vec2{100, 32});
    f.release(f.overview, vec2{100, 32});
}

// ---- drawing

TEST(SegmentEnvelopeDrawing, CurvesAtComputedPoints) {
    EnvelopeFixture f;
    AM_Colour background("Background", 0x000000FFu), line("Line", 0xFFFFFFFFu);
    f.overview->setColour(&background, Envelope::kBackground);
    f.overview->setColour(&line, Envelope::kLine);
    for (const float scale : {1.0f, 2.0f}) {
        auto context = f.e.context(256, 64, scale);
        f.overview->draw(*context);
        auto lit = [&](float x, float y) { return (Editor::pixel(*context, int32_t(x * scale), int32_t(y * scale)) & 0xFF) > 0x80; };
        // Segment 16 (curve 0) is the straight line from (128, 1) to (160, 63): at x 144, y 32.
        EXPECT_TRUE(lit(144, 32)) << scale;
        EXPECT_FALSE(lit(144, 20)) << scale;
        // Segment 0 (curve -1) drops to the end level at once: along the bottom at x 16.
        EXPECT_TRUE(lit(16, 62.5f)) << scale;
        EXPECT_FALSE(lit(16, 32)) << scale;
        // Segment 28 (curve 0.75) holds near the start level until late.
        EXPECT_TRUE(lit(230, 2)) << scale;
        if (scale == 1.0f) {
            Editor::savePng(*context, "segmentenvelope");
            EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOf(*context), "editors", "segmentenvelope"), "");
        }
    }
    // Square shapes, a ratchet and the hexagon clip.
    Record& r = f.overview->editRecord();
    r.shape[4] = 1, r.curve[4] = 0.0f;
    r.ratchet[8] = 2.0f, r.curve[8] = 0.0f;
    ASSERT_TRUE(f.overview->readProperty("hexagonClip", 0, "10"));
    auto context = f.e.context(256, 64);
    f.overview->draw(*context);
    auto lit = [&](float x, float y) { return (Editor::pixel(*context, int32_t(x), int32_t(y)) & 0xFF) > 0x80; };
    EXPECT_TRUE(lit(40, 1.5f));   // the square's first half at the start level
    EXPECT_TRUE(lit(56, 62.5f));  // its second half at the end level
    EXPECT_TRUE(lit(72, 32));     // the first of two copies crosses the middle at x 72 ...
    EXPECT_TRUE(lit(88, 32));     // ... the second at x 88
    EXPECT_FALSE(lit(5, 32));     // outside the hexagon: no background, no curve
    Editor::savePng(*context, "segmentenvelope_shapes");
}

}  // namespace

namespace {

TEST(SegmentEnvelope, KeysChooseASegmentAndMoveItsLevels) {
    EnvelopeFixture f;
    f.overview->keyChar(AM_ViewControl::kKeyRight, 0);
    EXPECT_EQ(f.overview->getSelectedSegment(), 0);
    f.overview->keyChar(AM_ViewControl::kKeyRight, 0);
    f.overview->keyChar(AM_ViewControl::kKeyRight, 0);
    f.overview->keyChar(AM_ViewControl::kKeyLeft, 0);
    EXPECT_EQ(f.overview->getSelectedSegment(), 4);
    f.overview->keyChar(AM_ViewControl::kKeyDown, 0);
    EXPECT_NEAR(f.engineRecord().startLevel[4], 0.99f, 1e-6);
    EXPECT_NEAR(f.engineRecord().endLevel[4], 0.0f, 1e-6);  // held at the bottom
    f.overview->keyChar(AM_ViewControl::kKeyUp, AM_ViewControl::kShift);
    EXPECT_NEAR(f.engineRecord().startLevel[4], 0.991f, 1e-6);
    EXPECT_NEAR(f.engineRecord().endLevel[4], 0.001f, 1e-6);
    EXPECT_EQ(f.e.viewMan->getUndoStack().getGroupCount(), 2);
}

}  // namespace
