#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "controls/AM_View_Keyboard.h"
#include "controls/ControlsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "guisupport/EditorHarness.h"
#include "render/AM_Colour.h"
#include "render/AM_Graphic.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;
using Notes = std::vector<std::pair<int32_t, int32_t>>;

AM_Image image(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
    AM_Image out;
    out.width = w;
    out.height = h;
    out.rgba.resize(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
        out.rgba[i] = r;
        out.rgba[i + 1] = g;
        out.rgba[i + 2] = b;
        out.rgba[i + 3] = 255;
    }
    return out;
}

// A keyboard picture: white keys 10 wide with grey gaps, black keys 6 wide and 70 deep centred
// where the graphics keyboard puts them.
AM_Image keyboardPicture(int32_t width, int32_t height) {
    AM_Image out = image(width, height, 250, 250, 250);
    auto set = [&](int32_t x, int32_t y, uint8_t v) {
        uint8_t* p = &out.rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        p[0] = p[1] = p[2] = v;
    };
    for (int32_t x = 0; x < width; x += 10)
        for (int32_t y = 0; y < height; ++y)
            set(x, y, 120);
    const float centres[5] = {0.13f, 0.3f, 0.55f, 0.71f, 0.87f};
    for (int32_t octave = 0; octave * 70 < width - 10; ++octave)
        for (float c : centres) {
            const int32_t x0 = octave * 70 + int32_t(c * 70.0f - 3.0f);
            for (int32_t x = x0; x < x0 + 6 && x < width; ++x)
                for (int32_t y = 0; y < 70; ++y)
                    set(x, y, 30);
        }
    return out;
}

// The voice circuit's note parameters behind the fake engine.
struct KeyboardEditor {
    Editor e;
    int32_t note = -1, velocity = -1, held = -1, quantize = -1;

    KeyboardEditor() {
        const int32_t m = e.engine.addModule("VCC");
        note = e.engine.addParameter(m, "RNote", AM_ParamType::kStepped, 0, 127, 0);
        velocity = e.engine.addParameter(m, "RVel", AM_ParamType::kStepped, 0, 127, 0);
        held = e.engine.addParameter(m, "KeyP", AM_ParamType::kComplexRaw, 0, 16, 0);
        quantize = e.engine.addParameter(m, "QtzKeys", AM_ParamType::kStepped, 0, 4095, 0);
        e.start(800, 300);
    }
    const ParamInfo* info(int32_t id) { return e.viewInterface->getParamInfo(id, false); }
    template <class K>
    K* keyboard(const char* type, const AM_Rect& bounds, bool withQuantize = false) {
        auto* k = e.addAs<K>(type, bounds);
        k->connectParameterPort(AM_KeyboardBase::kInternalKey, info(note));
        k->connectParameterPort(AM_KeyboardBase::kInternalVel, info(velocity));
        k->connectParameterPort(AM_KeyboardBase::kKeyPressed, info(held));
        if (withQuantize)
            k->connectParameterPort(AM_KeyboardBase::kQuantizeBits, info(quantize));
        e.viewInterface->sent.clear();
        return k;
    }
    // Graphics of a keyboard of `width` pixels of 10-pixel white keys: white keys blue, black
    // keys green.
    void giveGraphics(AM_ViewControl& k, int32_t width) {
        auto add = [&](const char* name, AM_Image picture, int32_t slot) {
            auto* g = new AM_PNGGraphic(name);
            g->setImage(std::move(picture));
            e.viewMan->addGraphic(g);
            k.setGraphic(g, slot);
        };
        add("background", keyboardPicture(width, 108), AM_KeyboardBase::kKeyboardBackground);
        add("key_wp", image(10, 108, 0, 0, 255), AM_KeyboardBase::kKeyWp);
        static const char* const names[12] = {"key_cp", "key_csp", "key_dp", "key_dsp", "key_ep", "key_fp",
                                              "key_fsp", "key_gp", "key_gsp", "key_ap", "key_asp", "key_hp"};
        for (int32_t s = 0; s < 12; ++s)
            add(names[s], AM_KeyboardBase::isBlack(s) ? image(6, 70, 0, 160, 0) : image(10, 108, 0, 0, 255),
                AM_KeyboardBase::kKeyFirst + s);
    }
    // The (key, velocity) pairs sent since the last call.
    Notes notes() {
        Notes out;
        int32_t key = -1;
        for (const auto& [id, value] : e.viewInterface->sent) {
            if (id == note)
                key = int32_t(value);
            else if (id == velocity)
                out.emplace_back(key, int32_t(value));
        }
        e.viewInterface->sent.clear();
        return out;
    }
    std::vector<float> sentTo(int32_t id) {
        std::vector<float> out;
        for (const auto& [i, value] : e.viewInterface->sent)
            if (i == id)
                out.push_back(value);
        e.viewInterface->sent.clear();
        return out;
    }
    void hold(AM_KeyboardBase& k, std::initializer_list<int32_t> keys) {
        std::vector<uint8_t> bits(16, 0);
        for (int32_t key : keys)
            bits[size_t(key / 8)] |= uint8_t(1u << (key % 8));
        e.viewInterface->records[held] = bits;
        k.onTimer();
    }
};

// 360 pixels of 61 keys: white keys 10 wide, black keys 7.5 wide and 70 deep.
TEST(Keyboard, ClicksSendTheKeyThenItsVelocityAndASoundingKeyIsReleasedAlone) {
    KeyboardEditor k;
    auto* kb = k.keyboard<AM_View_Keyboard>("Keyboard", AM_Rect{0, 0, 360, 108});
    EXPECT_EQ(kb->getWhiteKeyCount(), 36);
    EXPECT_EQ(kb->getBlackKeyCount(), 25);
    struct Row {
        vec2 point;
        Notes sent;
    };
    const Row rows[] = {
        {{5, 0}, {{36, 127}}},                // the top row would be 128: the note's range ends at 127
        {{10, 0}, {{36, 0}, {37, 127}}},      // C sharp's upper zone; the previous note released first
        {{5, 108}, {{37, 0}, {36, 1}}},       // the bottom row
        {{67, 10}, {{36, 0}, {47, 117}}},     // the upper zone right of A sharp is B
        {{75, 100}, {{47, 0}, {48, 11}}},     // the next octave
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.point.x << ", " << row.point.y);
        EXPECT_FALSE(kb->mouseDown(row.point, 0)) << "no drag and no release follow";
        EXPECT_EQ(k.notes(), row.sent);
    }
    // A sounding key (the engine's set) is released without releasing the previous note.
    k.hold(*kb, {40, 48});
    kb->mouseDown(vec2{25, 100}, 0);
    EXPECT_EQ(k.notes(), (Notes{{40, 0}}));
}

TEST(KeyboardV2, GlissandoSendsOneNotePerKeyAndReleasesOnMouseUp) {
    KeyboardEditor k;
    auto* kb = k.keyboard<AM_View_KeyboardV2>("KeyboardV2", AM_Rect{0, 0, 360, 108});
    k.giveGraphics(*kb, 360);
    EXPECT_TRUE(kb->mouseDown(vec2{5, 50}, 0));
    EXPECT_EQ(kb->getKeyCount(), 61);
    EXPECT_FLOAT_EQ(kb->getImageScale(), 1.0f);
    EXPECT_EQ(k.notes(), (Notes{{36, 58}}));
    kb->mouseDrag(vec2{8, 50}, 0);  // C sharp (centre 0.13 of the octave, 6 wide)
    EXPECT_EQ(k.notes(), (Notes{{36, 0}, {37, 90}}));
    kb->mouseDrag(vec2{9, 50}, 0);  // the same key
    kb->mouseDrag(vec2{-5, 50}, 0);  // outside: the glissando waits
    kb->mouseDrag(vec2{365, 50}, 0);
    EXPECT_EQ(k.notes(), Notes{});
    kb->mouseDrag(vec2{15, 90}, 0);  // back inside, on D's lower part
    EXPECT_EQ(k.notes(), (Notes{{37, 0}, {38, 105}}));
    kb->mouseUp(vec2{15, 90}, 0);
    EXPECT_EQ(k.notes(), (Notes{{38, 0}}));

    // Zones: B's upper part, the top C (no black-key zone), beyond the keys nothing.
    struct Row {
        vec2 point;
        int32_t key;
    };
    for (const Row& row : {Row{{66, 30}, 47}, Row{{358, 10}, 96}, Row{{352, 100}, 96}, Row{{25, 10}, 40}, Row{{30, 10}, 41}}) {
        EXPECT_EQ(kb->keyAt(row.point), row.key) << row.point.x << ", " << row.point.y;
    }
    // With "NoteOffOnMouseUp" off the note stays on after the release.
    vexa_test::LogCapture log;
    kb->setEditable(true);
    vexa_test::chooseFromMenu(k.e, *kb, vec2{100, 50}, "NoteOffOnMouseUp");
    kb->setEditable(false);
    EXPECT_EQ(kb->getControlMode(), 0);
    EXPECT_TRUE(log.has("controlMode = 0")) << log.text();
    k.notes();
    kb->mouseDown(vec2{5, 50}, 0);
    kb->mouseUp(vec2{5, 50}, 0);
    EXPECT_EQ(k.notes(), (Notes{{36, 58}}));
}

TEST(KeyboardV2, ScaleMarkersEditTheQuantizeMask) {
    KeyboardEditor k;
    auto* kb = k.keyboard<AM_View_KeyboardV2>("KeyboardV2", AM_Rect{0, 0, 360, 108}, true);
    k.giveGraphics(*kb, 360);
    kb->mouseDown(vec2{-50, -50}, 0);  // lays the markers out; off the keys nothing is sent
    k.notes();
    const AM_Rect e = kb->getMarker(4);
    EXPECT_EQ(e.x, 20.0f);
    EXPECT_EQ(e.y, 98.0f);
    EXPECT_EQ(e.width, 10.0f);
    const vec2 onE{25, 103};
    struct Row {
        const char* entry;
        float mask;
    };
    // Major on E: E, F sharp, G sharp, A, B, C sharp, D sharp.
    const float major = float((1 << 4) | (1 << 6) | (1 << 8) | (1 << 9) | (1 << 11) | (1 << 1) | (1 << 3));
    vexa_test::LogCapture log;
    for (const Row& row : {Row{"Major", major}, Row{"Clear", 0.0f}, Row{"Minor Pentatonic", float((1 << 4) | (1 << 7) | (1 << 9) | (1 << 11) | (1 << 2))}}) {
        SCOPED_TRACE(row.entry);
        vexa_test::chooseFromMenu(k.e, *kb, onE, row.entry);
        EXPECT_EQ(k.sentTo(k.quantize), std::vector<float>{row.mask});
        EXPECT_EQ(k.notes(), Notes{}) << "a marker plays no note";
    }
    EXPECT_TRUE(log.has("Setting key 4 to Major - W-W-H-W-W-W-H")) << log.text();
    // A left click toggles the marker's bit.
    EXPECT_FALSE(kb->mouseDown(onE, 0));
    EXPECT_EQ(kb->getQuantizeMask(), ((1 << 7) | (1 << 9) | (1 << 11) | (1 << 2)));

    // Scale patterns: every step past 12 and every scale that does not end on 12 is logged.
    EXPECT_EQ(AM_View_KeyboardV2::scaleMask("W-H-W-W-H-3H-H", 0), (1 << 0) | (1 << 2) | (1 << 3) | (1 << 5) | (1 << 7) | (1 << 8) | (1 << 11));
    EXPECT_EQ(AM_View_KeyboardV2::scaleMask("W-W-W-W-W-W-W", 11), 0xAAA);  // the seventh step passes 12
    EXPECT_TRUE(log.has("current > 12"));
    AM_View_KeyboardV2::scaleMask("W-W", 0);
    EXPECT_TRUE(log.has("ALERT! NotesSet[ 12 ] != 1"));

    // Without a quantize port no marker is hit: the right button plays like the left one.
    auto* plain = k.keyboard<AM_View_KeyboardV2>("KeyboardV2", AM_Rect{0, 150, 360, 108});
    k.giveGraphics(*plain, 360);
    EXPECT_TRUE(plain->mouseDown(vec2{25, 253}, AM_ViewControl::kRightButton));
    EXPECT_EQ(k.notes(), (Notes{{40, 121}}));
    EXPECT_TRUE(k.sentTo(k.quantize).empty());
}

TEST(KeyboardV2, GraphicsWiderThanTheKeyRangeNeverReachAKeyAbove127) {
    KeyboardEditor k;
    auto* kb = k.keyboard<AM_View_KeyboardV2>("KeyboardV2", AM_Rect{0, 0, 1400, 108});
    k.giveGraphics(*kb, 1400);  // room for 140 white keys
    kb->mouseDown(vec2{-10, 50}, 0);
    EXPECT_LE(kb->getKeyCount() + AM_KeyboardBase::kLowestKey - 1, 127);
    for (float x = 0; x < 1400; x += 7) {
        kb->mouseDown(vec2{x, 100}, 0);
        kb->mouseDrag(vec2{x + 3, 30}, 0);
        kb->mouseUp(vec2{x + 3, 30}, 0);
    }
    // The arrow keys shift the octave; keys pushed above 127 are not sent either.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(kb->keyChar(AM_ViewControl::kKeyRight, 0));
    EXPECT_EQ(kb->getOctaveShift(), AM_KeyboardBase::kMaximumOctaveShift);
    kb->mouseDown(vec2{1350, 100}, 0);
    const Notes sent = k.notes();
    ASSERT_FALSE(sent.empty());
    for (const auto& [key, velocity] : sent) {
        EXPECT_GE(key, 0);
        EXPECT_LE(key, 127);
        EXPECT_LE(velocity, 127);
    }
    // Every key held and every velocity reported: the drawing stays inside its tables.
    k.e.viewInterface->records[k.held] = std::vector<uint8_t>(16, 0xFF);
    kb->onTimer();
    for (int32_t v : {0, 127, 500})
        for (int32_t key = -3; key < 140; ++key) {
            const float f = float(v), at = float(key);
            kb->setPortValue(AM_KeyboardBase::kKeyMeter, &at);
            kb->setPortValue(AM_KeyboardBase::kVelMeter, &f);
            kb->setPortValue(AM_KeyboardBase::kInternalKey, &at);
            kb->setPortValue(AM_KeyboardBase::kInternalVel, &f);
        }
    auto context = k.e.context(1400, 108);
    kb->draw(*context);
    // A record shorter than 16 bytes sounds nothing past its end.
    k.e.viewInterface->records[k.held] = std::vector<uint8_t>(5, 0xFF);
    kb->onTimer();
    EXPECT_TRUE(kb->isSounding(39));
    EXPECT_FALSE(kb->isSounding(40));
    EXPECT_FALSE(kb->isSounding(127));
}

TEST(Keyboard, ArrowKeysShiftTheOctaveAndSpacePlaysTheLastKey) {
    KeyboardEditor k;
    auto* kb = k.keyboard<AM_View_KeyboardV2>("KeyboardV2", AM_Rect{0, 0, 360, 108});
    k.giveGraphics(*kb, 360);
    EXPECT_TRUE(kb->keyChar(AM_ViewControl::kKeyLeft, 0));
    kb->mouseDown(vec2{5, 100}, 0);
    EXPECT_EQ(k.notes(), (Notes{{24, 117}}));
    kb->mouseUp(vec2{5, 100}, 0);
    k.notes();
    EXPECT_TRUE(kb->keyChar(AM_ViewControl::kKeySpace, 0));
    EXPECT_EQ(k.notes(), (Notes{{24, 117}}));
    EXPECT_TRUE(kb->keyChar(AM_ViewControl::kKeySpace, 0));
    EXPECT_EQ(k.notes(), (Notes{{24, 0}}));
    EXPECT_FALSE(kb->keyChar('a', 0));
}

TEST(Keyboards, HeldKeysAreDrawnInTheKeyColourAtBothScales) {
    KeyboardEditor k;
    auto* v1 = k.keyboard<AM_View_Keyboard>("Keyboard", AM_Rect{0, 0, 360, 108});
    k.e.engine.values[size_t(k.quantize)] = float(0xFF5);  // C, D, E, F and up
    auto* v2 = k.keyboard<AM_View_KeyboardV2>("KeyboardV2", AM_Rect{0, 120, 360, 108}, true);
    auto* plain = k.keyboard<AM_View_KeyboardV2>("KeyboardV2", AM_Rect{380, 120, 360, 108});
    k.giveGraphics(*v2, 360);
    k.giveGraphics(*plain, 360);
    AM_Colour white("white", 0xF0F0F0FFu), grey("grey", 0x404040FFu);
    v1->setColour(&white, AM_KeyboardBase::kBackground);
    v1->setColour(&grey, AM_KeyboardBase::kBorder);
    for (int32_t s = 0; s < 12; ++s)
        v1->setGraphic(v2->getGraphic(AM_KeyboardBase::kKeyFirst + s), AM_KeyboardBase::kKeyFirst + s);
    const float shown = 43.0f;
    v1->setPortValue(AM_KeyboardBase::kKeyMeter, &shown);
    for (AM_KeyboardBase* kb : {static_cast<AM_KeyboardBase*>(v1), static_cast<AM_KeyboardBase*>(v2), static_cast<AM_KeyboardBase*>(plain)})
        k.hold(*kb, {40, 61, 96});
    for (float scale : {1.0f, 2.0f}) {
        auto context = k.e.context(760, 240, scale);
        context->clear(0xFFFFFFFFu);
        for (AM_ViewControl* c : {static_cast<AM_ViewControl*>(v1), static_cast<AM_ViewControl*>(v2), static_cast<AM_ViewControl*>(plain)})
            c->draw(*context);
        Editor::savePng(*context, scale == 1.0f ? "keyboards-100.png" : "keyboards-200.png");
        auto at = [&](float x, float y) { return Editor::pixel(*context, int32_t(x * scale), int32_t(y * scale)); };
        SCOPED_TRACE(scale);
        // E (key 40) held: blue on both; F (41) is not.
        EXPECT_EQ(at(25, 100), 0xFF0000FFu);
        EXPECT_EQ(at(25, 200), 0xFF0000FFu);
        EXPECT_NE(at(35, 200), 0xFF0000FFu);
        // C sharp of the third octave (61) in the black-key colour, the top C (96) too.
        EXPECT_EQ(at(140 + 9, 120 + 30), 0xFF00A000u);
        EXPECT_EQ(at(355, 120 + 50), 0xFF0000FFu);
        // Markers only with a quantize port: C's (in the mask) is a red dot, C sharp's a ring.
        EXPECT_EQ(at(5, 120 + 103), 0xFFFF0000u);
        EXPECT_NE(at(9.1f, 120 + 67), 0xFFFF0000u);
        EXPECT_EQ(at(380 + 5, 120 + 103), at(380 + 5, 120 + 80));
    }
}

// The real instrument: the keyboard's note reaches the voice circuit, sounds at middle C's
// pitch and dies away after the release.
TEST(KeyboardV2, MiddleCPlaysTheInstrumentAt261Hz) {
    const std::string skin =
        "CONTROL type='Pane' name='Root' bounds='0 0 720 140'\n"
        "CONTROL type='KeyboardV2' name='Keys' parent='Root' bounds='0 0 720 108'\n"
        "PARAMETER control='Keys' port='InternalKey' module='VCC' parameter='RNote'\n"
        "PARAMETER control='Keys' port='InternalVel' module='VCC' parameter='RVel'\n"
        "PARAMETER control='Keys' port='KeyPressed' module='VCC' parameter='KeyP'\n";
    vexa_test::EditorHarness::Options options;
    options.controlTypes = true;
    vexa_test::EditorHarness editor(skin, options);
    auto* keys = editor.find<AM_View_KeyboardV2>("Keys");
    ASSERT_NE(keys, nullptr);
    AM_OfflineRender& offline = editor.offline();
    offline.engine().loadDefaultPreset(nullptr);
    offline.settle();
    const double rate = offline.sampleRate();
    auto render = [&](double seconds) {
        std::vector<float> left(size_t(seconds * rate)), right(left.size());
        for (size_t done = 0; done < left.size(); done += 256) {
            const size_t n = std::min<size_t>(256, left.size() - done);
            offline.renderBlock(std::span(left.data() + done, n), std::span(right.data() + done, n));
        }
        return left;
    };
    auto frequency = [&](const std::vector<float>& x) {
        double first = -1.0, last = -1.0;
        int crossings = 0;
        for (size_t i = 1; i < x.size(); ++i)
            if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
                const double at = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
                first = first < 0.0 ? at : first;
                last = at;
                ++crossings;
            }
        return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
    };
    auto level = [](const std::vector<float>& x) {
        double sum = 0.0;
        for (float v : x)
            sum += double(v) * v;
        return 10.0 * std::log10(sum / double(x.size()) + 1e-30);
    };
    // 720 pixels of 36 white keys: middle C (key 60) is the white key at 280..300.
    editor.press(290, 100);
    render(0.3);
    const std::vector<float> held = render(1.0);
    const double hz = frequency(held);
    EXPECT_NEAR(1200.0 * std::log2(hz / 261.626), 0.0, 3.0) << "measured " << hz;
    EXPECT_GT(level(held), -40.0);
    editor.tick();
    EXPECT_TRUE(keys->isSounding(60)) << "the engine's held keys are shown";
    editor.release(290, 100);
    render(0.6);
    EXPECT_LT(level(render(0.1)), -80.0);
    editor.tick();
    EXPECT_FALSE(keys->isSounding(60));
}

}  // namespace
