#pragma once
// The editor the EQ and graph view tests run against: the controls' fixture editor with a test
// module "EQ" whose parameters the tests add by name, and input through the view manager with a
// clock the tests advance.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "guisupport/ControlsFixture.h"
#include "render/AM_Colour.h"

namespace vexa_test {

class ViewsEditor : public Editor {
public:
    ViewsEditor();
    ~ViewsEditor();

    // A parameter of the test module, found again by its short name.
    int32_t param(const char* name, uint32_t type, float minimum, float maximum, float value, uint32_t flags = 0x4);
    int32_t id(const std::string& name) const { return ids.at(name); }
    const ParamInfo* info(const std::string& name) { return viewInterface->getParameterInfo(id(name)); }
    float value(const std::string& name) const { return engine.values[size_t(id(name))]; }
    // Sets the parameter as the host does.
    void hostSets(const std::string& name, float value);

    // Input at editor points; each press comes a second after the last event unless told.
    void press(vec2 p, uint32_t modifiers = 0, uint32_t afterMs = 1000);
    void drag(vec2 p, uint32_t modifiers = 0);
    void release(vec2 p, uint32_t modifiers = 0);
    void move(vec2 p);
    void wheel(vec2 p, float steps);
    void key(int32_t key, uint32_t modifiers = 0);
    void tick(int32_t n = 1) {
        for (int32_t i = 0; i < n; ++i)
            viewMan->onTimer();
    }

    // A colour owned by the fixture, set into the control's slot.
    void paint(AM_ViewControl& control, int32_t slot, uint32_t rgba);

    int32_t module = -1;
    std::map<std::string, int32_t> ids;
    uint32_t clock = 1000;
    std::vector<std::unique_ptr<AM_Colour>> colours;
};

// Registers the framework's, the controls' and this folder's control types once.
void registerViewTypesOnce();

}  // namespace vexa_test
