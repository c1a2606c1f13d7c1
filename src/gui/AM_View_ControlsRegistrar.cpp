/*
 * Keeps control types and graphic types in two maps keyed by type name, and builds controls from
 * the stored factories. Records are copied in, and lookups hand out pointers into the maps, which
 * stay valid when other types are added. createControl() finds the record, calls its factory and
 * passes the result to finishControl(), which gives it the type name, clone factory and display
 * name. The value formatters are a separate part, built on the first request.
 */
#include "gui/AM_View_ControlsRegistrar.h"

#include <cstdio>

#include "engine/params/AM_ValueFormatters.h"
#include "foundation/AM_Log.h"

AM_View_ControlsRegistrar& AM_View_ControlsRegistrar::get() {
    static AM_View_ControlsRegistrar registrar;
    return registrar;
}

AM_View_ControlsRegistrar::AM_View_ControlsRegistrar() { formatterHost_.setName("ControlsRegistrar"); }

// The destructor body runs before the members are destroyed, so the formatters go while their host
// still exists.
AM_View_ControlsRegistrar::~AM_View_ControlsRegistrar() { delete formatters_; }

void AM_View_ControlsRegistrar::registerType(const AM_ControlTypeRecord& record) {
    AM_ControlTypeRecord copy = record;
    // A record may be filled by hand rather than by make(), so the last byte is forced to zero
    // before the array is read as a string.
    copy.typeName[sizeof(copy.typeName) - 1] = '\0';
    const std::string name = copy.typeName;
    if (types_.count(name) != 0)
        AM_STD::log("WARNING: control type %s registered again, the new one replaces it", name.c_str());
    types_[name] = copy;
}

void AM_View_ControlsRegistrar::registerGraphicType(const AM_GraphicTypeRecord& record) {
    if (graphicTypes_.count(record.typeName) != 0)
        AM_STD::log("WARNING: graphic type %s registered again, the new one replaces it", record.typeName.c_str());
    graphicTypes_[record.typeName] = record;
}

const AM_GraphicTypeRecord* AM_View_ControlsRegistrar::findGraphicType(const std::string& typeName) const {
    const auto it = graphicTypes_.find(typeName);
    return it != graphicTypes_.end() ? &it->second : nullptr;
}

const AM_ControlTypeRecord* AM_View_ControlsRegistrar::findType(const char* typeName) const {
    if (typeName == nullptr)
        return nullptr;
    const auto it = types_.find(typeName);
    return it != types_.end() ? &it->second : nullptr;
}

AM_ViewControl* AM_View_ControlsRegistrar::createControl(const char* typeName, AM_ViewMan* viewMan,
                                                         const AM_Rect* bounds) const {
    const AM_ControlTypeRecord* record = findType(typeName);
    // A record without a factory is treated like an unknown type.
    if (record == nullptr || record->factory == nullptr) {
        AM_STD::log("ERROR: unknown control type %s", typeName != nullptr ? typeName : "(null)");
        return nullptr;
    }
    const AM_Rect defaultBounds{0.0f, 0.0f, record->defaultWidth, record->defaultHeight};
    AM_ViewControl* control = record->factory(viewMan, bounds != nullptr ? bounds : &defaultBounds);
    if (control != nullptr)
        finishControl(control, record->typeName, record->factory);
    return control;
}

void AM_View_ControlsRegistrar::finishControl(AM_ViewControl* control, const char* typeName, AM_ControlFactory factory) {
    control->setTypeName(typeName);
    control->setCloneFactory(factory);
    char name[96];
    // For a type "Knob" and serial 7 the name is "Knob 7". A longer result is cut to fit the
    // buffer.
    std::snprintf(name, sizeof(name), "%s %d", typeName, static_cast<int>(control->getSerial()));
    control->setName(name);
}

void AM_View_ControlsRegistrar::forEachType(const std::function<void(const AM_ControlTypeRecord&)>& function) const {
    // The map is sorted, so types come in order of name, not of registration.
    for (const auto& [name, record] : types_)
        function(record);
}

AM_ControlTypeRecord AM_ControlTypeRecord::make(const char* typeName, float width, float height, uint32_t flags,
                                                AM_ControlFactory factory) {
    AM_ControlTypeRecord r;
    // snprintf cuts and terminates: a name of 40 characters keeps its first 31. Null becomes an
    // empty name.
    std::snprintf(r.typeName, sizeof(r.typeName), "%s", typeName != nullptr ? typeName : "");
    r.defaultWidth = width;
    r.defaultHeight = height;
    r.flags = flags;
    r.factory = factory;
    return r;
}

AM_ValueToStringObject* AM_View_ControlsRegistrar::findValueToString(const char* name) {
    // The tree is made once and kept, so the formatters found in it live as long as the registrar.
    if (formatters_ == nullptr) {
        formatters_ = AM_createValueFormatters();
        formatters_->setHost(&formatterHost_);
    }
    return name != nullptr ? formatters_->find(name) : nullptr;
}

void AM_View_ControlsRegistrar::resetForTesting() {
    // Pointers handed out earlier by findType() and findGraphicType() dangle after this. The
    // formatters are kept.
    types_.clear();
    graphicTypes_.clear();
}
