#pragma once
// What the wire boss keeps beside its socket state: the registry of sockets with their keys, the
// two texts (bounded by their parameters) and the colour map. Private to the sockets.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "views/AM_View_WireIn.h"
#include "views/KeyValueTextMap.h"

struct AM_View_WireIn::BossData {
    std::vector<WireRegistryEntry> registry;
    bool hasSequence = false;
    // Bytes of the text parameters, the terminator included.
    size_t sequenceCapacity = 0, colourCapacity = 0;
    std::string sequence, colourText;
    std::unique_ptr<KeyValueTextMap> colourMap;
    bool resequencePending = false;
    int32_t writeDepth = 0;
};
