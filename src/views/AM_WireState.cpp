/*
 * Hands out the six cable colours in turn from one process-wide counter and converts between
 * colour objects, indices 0 to 5 and text; -1 or null stands for no valid colour.
 */
#include "views/AM_WireState.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/AM_ViewMan.h"
#include "render/AM_Colour.h"

namespace AM_WireState {

Shared& shared() {
    static Shared s;
    return s;
}

int32_t nextColour() {
    Shared& s = shared();
    // Wraps before the increment could overflow; the first call answers 1, since the counter
    // starts at 0.
    s.colourCounter = s.colourCounter == INT32_MAX ? 0 : s.colourCounter + 1;
    return s.colourCounter % kColourCount;
}

int32_t currentColour() { return shared().colourCounter % kColourCount; }

AM_Colour* cableColour(AM_ViewMan* viewMan, int32_t index) {
    if (viewMan == nullptr || index < 0 || index >= kColourCount)
        return nullptr;
    char name[16];
    std::snprintf(name, sizeof(name), "WireC%d", int(index + 1));
    return viewMan->findColour(name);
}

int32_t indexOfColour(const AM_Colour* colour) {
    if (colour == nullptr)
        return -1;
    const char* name = colour->getName();
    if (std::strncmp(name, "WireC", 5) != 0 || name[5] < '1' || name[5] > '6' || name[6] != '\0')
        return -1;
    return name[5] - '1';
}

int32_t parseColourIndex(const char* text) {
    if (text == nullptr || text[0] == '\0')
        return -1;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || errno != 0)
        return -1;
    // The second modulo folds negatives into 0 to 5: -1 stays -1, then becomes 5; 8 gives 2.
    return int32_t(((v % kColourCount) + kColourCount) % kColourCount);
}

}  // namespace AM_WireState
