/*
 * Maps blend mode names to indices and back through one table, whose order must follow the Mode
 * enum.
 */
#include "render/AM_BlendMode.h"

#include <charconv>

namespace AM_BlendMode {

namespace {
constexpr const char* kNames[kCount] = {"selected", "normal", "multiply", "screen", "overlay",
                                        "darken", "lighten", "colourdodge", "colourburn",
                                        "difference", "colour", "alpha", "erase"};
}

int32_t fromName(std::string_view text) {
    for (int32_t i = 0; i < kCount; ++i)
        if (text == kNames[i])
            return i;
    int32_t index = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
    // The number must fill the whole text but is not held to the list: "12" gives 12, "99" gives
    // 99 and "3x" gives -1.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return -1;
    return index;
}

const char* name(int32_t index) { return index >= 0 && index < kCount ? kNames[index] : ""; }

}  // namespace AM_BlendMode
