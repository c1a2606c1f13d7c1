#pragma once
// What all plugs and sockets of the process share: the colour counter, the first-colour seed of
// new sockets, the socket whose source menu was built last and the flags of the cable
// interaction in progress. GUI thread only.
#include <cstdint>

class AM_Colour;
class AM_ViewMan;
class AM_View_WireIn;

namespace AM_WireState {

inline constexpr int32_t kColourCount = 6;

struct Shared {
    int32_t colourCounter = 0;
    int64_t seed = 0;
    bool seeded = false;
    AM_View_WireIn* lastMenuSocket = nullptr;
    bool interacting = false;          // a cable interaction is in progress
    bool dragFromUnconnected = false;  // the drag started at an unconnected socket
    bool cloneDrag = false;            // Shift: a second cable from the same source
};
Shared& shared();

// Advances the counter and answers counter mod 6.
int32_t nextColour();
// counter mod 6 without advancing.
int32_t currentColour();
// The cable colour "WireC" + (index + 1) of the editor, or null.
AM_Colour* cableColour(AM_ViewMan* viewMan, int32_t index);
// The index of a cable colour "WireC1".."WireC6", or -1.
int32_t indexOfColour(const AM_Colour* colour);
// A value 0..5 from a decimal text (negative numbers wrap); -1 for a text that is no number.
int32_t parseColourIndex(const char* text);

}  // namespace AM_WireState
