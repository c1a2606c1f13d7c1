#pragma once
// The skin the editor falls back to when the data folder holds no skin it can read: a layout
// text of framework controls only, read like any skin. The editor then opens at 760 x 512 and
// stays usable as a host editor (presets, automation) without controls.
#include <cstdint>
#include <string_view>

namespace AM_BuiltInSkin {
inline constexpr int32_t kWidth = 760, kHeight = 512;
inline constexpr const char* kWarning = "WARNING: no skin found, using the built-in skin";
std::string_view layoutText();
}  // namespace AM_BuiltInSkin
