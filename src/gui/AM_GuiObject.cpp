#include "gui/AM_GuiObject.h"

#include <cstring>

#include "engine/objects/AM_AudioObject.h"
#include "foundation/AM_Log.h"

AM_GuiObject::AM_GuiObject(AM_ViewMan* viewMan, uint32_t categoryMask) : AM_Tree(categoryMask), viewMan_(viewMan) {}

void AM_GuiObject::setName(const char* name) {
    if (name == nullptr)
        name = "";
    const size_t length = std::strlen(name);
    if (length > size_t(kNameLength))
        AM_STD::log("WARNING: name too long, cut to %d characters: %s", kNameLength, name);
    const size_t kept = length > size_t(kNameLength) ? size_t(kNameLength) : length;
    std::memcpy(name_, name, kept);
    name_[kept] = '\0';
}

AM_GuiObject* AM_GuiObject::findControl(AM_GuiObject* start, const char* name) {
    if (start == nullptr || name == nullptr)
        return nullptr;
    return dynamic_cast<AM_GuiObject*>(start->findByName(name));
}

void AM_GuiObject::forEachControl(const std::function<void(AM_GuiObject&)>& function) {
    function(*this);
    for (AM_Tree* child = getFirstChild(); child != nullptr;) {
        AM_Tree* next = child->getNextSibling();
        if (auto* object = dynamic_cast<AM_GuiObject*>(child))
            object->forEachControl(function);
        child = next;
    }
}

void AM_GuiObject::receiveCom(const char*, const char*) {}

void AM_GuiObject::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    if (message == AM_TreeMsg::kInterCom) {
        if (auto* source = dynamic_cast<AM_InterComSource*>(sender)) {
            receiveCom(source->getCurrentSubject(), source->getCurrentBody());
            return;
        }
    }
    AM_Tree::receiveMessage(sender, message, argument, record);
}
