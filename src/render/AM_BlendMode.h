#pragma once
// The blend modes of the drawing context. Controls store a mode as its index into this list.
#include <cstdint>
#include <string_view>

namespace AM_BlendMode {

enum Mode : int32_t {
    kSelected = 0,  // keep the context's current mode
    kNormal,
    kMultiply,
    kScreen,
    kOverlay,
    kDarken,
    kLighten,
    kColourDodge,
    kColourBurn,
    kDifference,
    kColour,  // hue and saturation of the source, luminosity of the destination
    kAlpha,   // the source's alpha masks the destination
    kErase,   // the source's alpha cuts the destination away
    kCount
};

// A listed name gives its index, a decimal number is taken as the index, anything else -1.
int32_t fromName(std::string_view text);
// The listed name, or "" for an index outside the list.
const char* name(int32_t index);

}  // namespace AM_BlendMode
