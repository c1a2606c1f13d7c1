#pragma once
// The editor's sizes and graphics gammas: the 14 GUI scales (70 % to 200 %) as the "GScale"
// parameter and the "AllViews"/"DefaultUISize" preference name them, and the five gamma steps of
// "AllViews"/"Graphics Gamma" with the exponent each applies to loaded graphics.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace AM_GuiScale {

inline constexpr std::array<float, 14> kScales = {0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f, 1.3f,
                                                  1.4f, 1.5f, 1.6f, 1.7f, 1.8f, 1.9f, 2.0f};
inline constexpr int32_t kDefaultIndex = 3;  // 100 %

// The index of a scale in the table, or nothing for a scale that is none of them.
std::optional<int32_t> indexOf(float scale);
// "GScale" g: 0 (or not finite) means "not set"; else entry trunc(g + 3), kept within the table.
std::optional<int32_t> indexFromGScale(float g);
// The "GScale" value of a table entry: index - 3.
float gScaleOf(int32_t index);
// "70%" ... "200%"; nothing for any other text.
std::optional<int32_t> indexFromPreference(std::string_view text);
// The preference text of an entry ("100%").
std::string_view preferenceName(int32_t index);

}  // namespace AM_GuiScale

namespace AM_GraphicsGamma {

inline constexpr int32_t kNeutral = 2;
inline constexpr std::array<std::string_view, 5> kNames = {"brighter", "bright", "neutral", "dark", "darker"};
inline constexpr std::array<float, 5> kExponents = {0.7f, 0.85f, 1.0f, 1.2f, 1.4f};

// The index of a preference value; nothing for an unknown one.
std::optional<int32_t> indexOf(std::string_view name);

}  // namespace AM_GraphicsGamma
