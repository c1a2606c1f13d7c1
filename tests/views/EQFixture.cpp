/*
 * Adds parameters to one engine module and turns test calls into view manager input. Each mouse
 * helper moves the shared clock on and stamps the event time before it passes the event along.
 */
#include "views/EQFixture.h"

namespace vexa_test {

ViewsEditor::ViewsEditor() {
    registerViewTypesOnce();
    module = engine.addModule("EQ");
}

// The view manager goes first: controls hold the raw colour pointers that paint hands out, and as
// a base class member it would otherwise outlive the colours.
ViewsEditor::~ViewsEditor() { viewMan.reset(); }

int32_t ViewsEditor::param(const char* name, uint32_t type, float minimum, float maximum, float value, uint32_t flags) {
    const int32_t id = engine.addParameter(module, name, type, minimum, maximum, value);
    // Flags are added to those the engine already set, not put in their place.
    engine.params[size_t(id)].flags |= flags;
    engine.params[size_t(id)].defaultValue = value;
    ids[name] = id;
    return id;
}

void ViewsEditor::hostSets(const std::string& name, float v) {
    // The engine's value is written before the interface is told, so value() reads the new number.
    engine.values[size_t(id(name))] = v;
    viewInterface->extern_setParameter(id(name), &v, false);
}

void ViewsEditor::press(vec2 p, uint32_t modifiers, uint32_t afterMs) {
    clock += afterMs;
    viewMan->setEventTime(clock);
    viewMan->handleMouseDown(p, modifiers);
}

void ViewsEditor::drag(vec2 p, uint32_t modifiers) {
    clock += 10;
    viewMan->setEventTime(clock);
    viewMan->handleMouseDrag(p, modifiers);
}

void ViewsEditor::release(vec2 p, uint32_t modifiers) {
    clock += 10;
    viewMan->setEventTime(clock);
    viewMan->handleMouseUp(p, modifiers);
}

void ViewsEditor::move(vec2 p) {
    clock += 10;
    viewMan->setEventTime(clock);
    viewMan->handleMouseMove(p, 0);
}

void ViewsEditor::wheel(vec2 p, float steps) {
    clock += 10;
    viewMan->setEventTime(clock);
    viewMan->handleMouseWheel(p, 0, steps);
}

void ViewsEditor::key(int32_t k, uint32_t modifiers) { viewMan->handleKeyEvent(k, modifiers); }

void ViewsEditor::paint(AM_ViewControl& control, int32_t slot, uint32_t rgba) {
    colours.push_back(std::make_unique<AM_Colour>("ViewTest", rgba));
    control.setColour(colours.back().get(), slot);
}

}  // namespace vexa_test
