#include "gui/AM_ViewControl_Element.h"

#include <cstdio>

AM_SlotRequest AM_ViewControl_Element::request(const char* name, int32_t* index) {
    AM_SlotRequest r;
    std::snprintf(r.name, sizeof(r.name), "%s", name != nullptr ? name : "");
    r.index = index;
    return r;
}
