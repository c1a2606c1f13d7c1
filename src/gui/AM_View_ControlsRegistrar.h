#pragma once
// The process-wide registry of control types and of the value formatters. Types are registered
// on the GUI thread before the first editor opens and only read afterwards.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/AM_ObjectHost.h"
#include "gui/AM_ViewControl.h"

class AM_Graphic;
class AM_ValueToStringObject;

// A graphic type beyond the built-in "png", "multi" and "set": how a GRAPHIC line makes one and
// how its GR_PROPERTY lines are read and written.
struct AM_GraphicTypeRecord {
    struct Property {
        std::string name;
        int32_t id = 0;
        std::string value;
    };
    std::string typeName;
    std::function<AM_Graphic*(const char* name)> create;
    // One property line; false, with the reason, when it is refused. A true answer with a reason
    // is a value brought into its range (logged as a warning).
    std::function<bool(AM_ViewMan& viewMan, AM_Graphic& graphic, const Property& property, std::string& reason)> readProperty;
    // The lines of the graphic, written after every GRAPHIC line (so that the graphics they name
    // exist when they are read back).
    std::function<std::vector<Property>(const AM_Graphic& graphic)> writeProperties;
};

struct AM_ControlTypeRecord {
    // Flag bits: offered in the edit-mode "create control" menu, takes parameter ports, may carry
    // a caption label, may be cloned from the edit menu. Other bits are kept as given.
    static constexpr uint32_t kCreatable = 0x100, kTakesParameters = 0x200, kCaption = 0x400, kClonable = 0x1000;

    char typeName[32] = {};
    float defaultWidth = 0.0f, defaultHeight = 0.0f;
    uint32_t flags = 0;
    AM_ControlFactory factory = nullptr;

    // A record with the name cut to 31 characters.
    static AM_ControlTypeRecord make(const char* typeName, float width, float height, uint32_t flags, AM_ControlFactory factory);
};

class AM_View_ControlsRegistrar {
public:
    static AM_View_ControlsRegistrar& get();

    // A second record of a name replaces the first (logged).
    void registerType(const AM_ControlTypeRecord& record);
    const AM_ControlTypeRecord* findType(const char* typeName) const;
    // A control of the type with the bounds, or (0, 0, default size) without; named "%s %d" with
    // its serial. Null, with a log line, for an unknown type.
    AM_ViewControl* createControl(const char* typeName, AM_ViewMan* viewMan, const AM_Rect* bounds = nullptr) const;
    // Names a control made by a type's factory and records the factory for clone.
    static void finishControl(AM_ViewControl* control, const char* typeName, AM_ControlFactory factory);
    void forEachType(const std::function<void(const AM_ControlTypeRecord&)>& function) const;

    // A second record of a type name replaces the first (logged).
    void registerGraphicType(const AM_GraphicTypeRecord& record);
    const AM_GraphicTypeRecord* findGraphicType(const std::string& typeName) const;

    // The formatter of that name in the registrar's formatter tree, or null.
    AM_ValueToStringObject* findValueToString(const char* name);

    // Removes every type (tests).
    void resetForTesting();

private:
    AM_View_ControlsRegistrar();
    ~AM_View_ControlsRegistrar();

    std::map<std::string, AM_ControlTypeRecord> types_;
    std::map<std::string, AM_GraphicTypeRecord> graphicTypes_;
    AM_ObjectHost formatterHost_{256};
    AM_ValueToStringObject* formatters_ = nullptr;
};

// A factory for control types whose constructor takes (view manager, bounds).
template <class Control>
AM_ViewControl* AM_makeControl(AM_ViewMan* viewMan, const AM_Rect* bounds) {
    return new Control(viewMan, bounds != nullptr ? *bounds : AM_Rect{});
}
