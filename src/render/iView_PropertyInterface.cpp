/*
 * Builds property descriptors that refer to a control's own value in place, and gives the base
 * class an empty table.
 */
#include "render/iView_PropertyInterface.h"

#include <cstdio>

iView_PropertyInterface::Descriptor iView_PropertyInterface::describe(int32_t kind, const char* name, void* value,
                                                                      float minimum, float maximum, float defaultValue,
                                                                      float step, const ValueName* names, int32_t nameCount) {
    Descriptor d;
    d.kind = kind;
    std::snprintf(d.name, sizeof(d.name), "%s", name != nullptr ? name : "");
    // Only the address is kept, as with the choice names below, so both must outlive the
    // descriptor.
    d.value = value;
    d.minimum = minimum;
    d.maximum = maximum;
    d.defaultValue = defaultValue;
    d.step = step;
    d.valueNames = names;
    d.valueNameCount = nameCount;
    return d;
}

int32_t iView_PropertyInterface::getPropertyTable(std::vector<Descriptor>&) { return 0; }
