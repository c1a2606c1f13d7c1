/*
 * Runs each listed control type through one fixed sequence of drawing, mouse, wheel, timer and key
 * calls, in three sizes and with or without connected ports. Each combination gets its own Editor,
 * so the recorded engine writes belong to that control alone. A run passes when the sequence
 * completes, the values set in the engine are finite and no port reads as NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "controls/ControlsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_View_ControlsRegistrar.h"

namespace {

using vexa_test::Editor;

// Every type of this folder, drawn and clicked with zero ranges, zero sizes, unconnected ports and
// no colours or graphics: nothing crashes and nothing the engine receives is not a number.
TEST(ControlRobustness, ZeroRangesEmptyPortsAndMissingSlotsDrawAndClickSafely) {
    const char* types[] = {"Label", "ValueDisplay", "Button On-Off", "Radio/Buttongroup", "StateButton", "TextInput", "Header", "Knob", "Meter", "LayerSelector", "Rotary Switch", "Slider", "FaderBox16", "ControlLink"};
    const AM_Rect sizes[] = {AM_Rect{10, 10, 60, 20}, AM_Rect{10, 10, 0, 0}, AM_Rect{10, 10, -5, 3}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Inside the normal bounds, on their two opposite corners, then NaN and huge coordinates. NaN
    // fails every ordered comparison, so a hit test or clamp may take an unexpected branch.
    const vec2 points[] = {vec2{12, 12}, vec2{10, 10}, vec2{70, 30}, vec2{nan, nan}, vec2{-1e30f, 1e30f}};
    for (const char* type : types) {
        for (const AM_Rect& bounds : sizes) {
            for (const bool connect : {false, true}) {
                Editor e;
                const int32_t mod = e.engine.addModule("M");
                // With equal limits, dividing by maximum minus minimum would give NaN or infinity.
                e.engine.addParameter(mod, "ZeroI", AM_ParamType::kStepped, 0, 0, 0);
                e.engine.addParameter(mod, "ZeroF", AM_ParamType::kContinuous, 5, 5, 5);
                e.engine.addParameter(mod, "Text", AM_ParamType::kComplexText, 0, 0, 0);
                e.start();
                AM_ViewControl* c = e.add(type, bounds);
                ASSERT_NE(c, nullptr) << type;
                for (int32_t slot = 0; slot < c->getNumColours(); ++slot)
                    c->setColour(nullptr, slot);
                // Each port takes the first of the three parameters it accepts. The break leaves
                // only the innermost loop, and a port that accepts none stays unconnected.
                if (connect)
                    for (int32_t port = 0; port < c->getNumPorts(); ++port)
                        for (const char* p : {"ZeroI", "ZeroF", "Text"})
                            if (c->connectParameterPort(port, e.viewInterface->findParameter("M", p)))
                                break;
                const std::string what = std::string(type) + (connect ? " connected" : "") + " w " + std::to_string(bounds.width);
                auto context = e.context(100, 60);
                c->draw(*context);
                for (const vec2 p : points) {
                    for (const uint32_t modifiers : {0u, AM_ViewControl::kRightButton}) {
                        c->mouseDown(p, modifiers);
                        c->mouseDrag(p, modifiers);
                        c->mouseUp(p, modifiers);
                        c->mouseDoubleClick(p, modifiers);
                        // Ends any press that the double click started, so the next pass begins
                        // released.
                        c->mouseUp(p, modifiers);
                    }
                    c->mouseWheel(3, 0);
                }
                for (int tick = 0; tick < 4; ++tick)
                    c->onTimer();
                c->keyChar('+', 0);
                c->draw(*context);
                // Stricter than the port check below: infinity fails here as well as NaN.
                for (const auto& [id, value] : e.engine.sets)
                    EXPECT_TRUE(std::isfinite(value)) << what << " set parameter " << id;
                for (int32_t port = 0; port < c->getNumPorts(); ++port)
                    EXPECT_FALSE(std::isnan(c->getValue(port))) << what << " port " << port;
            }
        }
    }
}

}  // namespace
