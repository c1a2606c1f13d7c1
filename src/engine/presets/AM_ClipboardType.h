#pragma once
// The kinds of item a path can hold, as drag and drop, clipboard items and the preset scanners
// name them. The values are stored and compared as numbers: keep them.
#include <cstdint>

namespace AM_Clipboard {
enum Type : int32_t {
    unrecognised = 0,  // not recognised, or not for this product
    directory = 1,
    zipArchive = 2,
    patch = 3,         // ".h2p" of the whole instrument
    hostPreset = 4,    // ".fxp", ".vstpreset", ".tfx" holding a whole patch of the product
    modulePreset = 5,  // ".h2p" of one module
    tuning = 6,
    midiFile = 7,
    sample = 8,
    favourites = 9,
    soundSet = 10,
};
}  // namespace AM_Clipboard
