// The graphic types of layered graphics: stacks ("stack") and their filter layers ("blur",
// "hsv"), with the GR_PROPERTY lines that carry their elements and settings.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "gui/AM_Gui.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "render/AM_View_StackGraphic.h"

namespace {

using Property = AM_GraphicTypeRecord::Property;

// Hands the line to the stack itself, along with a lookup that lets it find other graphics by name
// through the view manager. A graphic of another class is refused.
bool readStackProperty(AM_ViewMan& viewMan, AM_Graphic& graphic, const Property& p, std::string& reason) {
    auto* stack = dynamic_cast<AM_View_StackGraphic*>(&graphic);
    if (stack == nullptr)
        return false;
    return stack->readLine(AM_View_StackGraphic::Line{p.name, p.id, p.value},
                           [&viewMan](const char* name) { return viewMan.findGraphic(name); }, reason);
}

// A graphic that is not a stack yields no lines.
std::vector<Property> writeStackProperties(const AM_Graphic& graphic) {
    std::vector<Property> lines;
    if (const auto* stack = dynamic_cast<const AM_View_StackGraphic*>(&graphic))
        for (const AM_View_StackGraphic::Line& l : stack->writeLines())
            lines.push_back(Property{l.name, l.id, l.value});
    return lines;
}

bool readFilterProperty(AM_ViewMan&, AM_Graphic& graphic, const Property& p, std::string& reason) {
    auto* filter = dynamic_cast<AM_View_StackFilter*>(&graphic);
    char* end = nullptr;
    const float value = std::strtof(p.value.c_str(), &end);
    // The order matters: the cast and the number are checked before setSetting() runs, so text
    // without a number, or a NaN or infinity, never reaches the filter. strtof leaves end at the
    // start if it read nothing.
    if (filter == nullptr || end == p.value.c_str() || !std::isfinite(value) || !filter->setSetting(p.name, value)) {
        reason = "bad filter setting " + p.name + " '" + p.value + "'";
        return false;
    }
    // Reads the setting back to see whether the filter kept the value. If it holds 1 after being
    // given 5, the line still succeeds and reason carries only a note, so callers must judge
    // failure by the return value.
    for (const auto& [name, v] : filter->getSettings())
        if (name == p.name && v != value)
            reason = p.name + " clamped to its range";
    return true;
}

std::vector<Property> writeFilterProperties(const AM_Graphic& graphic) {
    std::vector<Property> lines;
    if (const auto* filter = dynamic_cast<const AM_View_StackFilter*>(&graphic))
        for (const auto& [name, value] : filter->getSettings()) {
            char text[32];
            // Three decimals are kept: 0.12345 is written as 0.123, which is what a later read
            // gets back.
            std::snprintf(text, sizeof(text), "%.3f", double(value));
            lines.push_back(Property{name, 0, text});
        }
    return lines;
}

}  // namespace

namespace AM_Gui {

// Ties each type name to a factory, a line reader and a line writer. Both filter types share one
// pair, since these work through the common AM_View_StackFilter interface.
void registerGraphicTypes(AM_View_ControlsRegistrar& registrar) {
    registrar.registerGraphicType(AM_GraphicTypeRecord{
        "stack", [](const char* name) -> AM_Graphic* { return new AM_View_StackGraphic(name); }, readStackProperty, writeStackProperties});
    // A filter read from a script keeps the name it was written with.
    registrar.registerGraphicType(AM_GraphicTypeRecord{"blur",
                                                       [](const char* name) -> AM_Graphic* {
                                                           // The constructor takes no name, so the name is set
                                                           // before the new object is handed to the caller.
                                                           auto* blur = new AM_View_StackBlur();
                                                           blur->setName(name);
                                                           return blur;
                                                       },
                                                       readFilterProperty, writeFilterProperties});
    registrar.registerGraphicType(AM_GraphicTypeRecord{"hsv",
                                                       [](const char* name) -> AM_Graphic* {
                                                           auto* hsv = new AM_View_StackHSV();
                                                           hsv->setName(name);
                                                           return hsv;
                                                       },
                                                       readFilterProperty, writeFilterProperties});
}

}  // namespace AM_Gui
