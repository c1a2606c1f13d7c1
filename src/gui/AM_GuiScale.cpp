#include "gui/AM_GuiScale.h"

#include <algorithm>
#include <cmath>

namespace AM_GuiScale {

namespace {
constexpr std::array<std::string_view, 14> kNames = {"70%",  "80%",  "90%",  "100%", "110%", "120%", "130%",
                                                     "140%", "150%", "160%", "170%", "180%", "190%", "200%"};
}

std::optional<int32_t> indexOf(float scale) {
    for (size_t i = 0; i < kScales.size(); ++i)
        if (std::fabs(kScales[i] - scale) < 0.005f)
            return static_cast<int32_t>(i);
    return std::nullopt;
}

std::optional<int32_t> indexFromGScale(float g) {
    if (g == 0.0f || !std::isfinite(g))
        return std::nullopt;
    const float slot = std::clamp(std::trunc(g + 3.0f), 0.0f, static_cast<float>(kScales.size() - 1));
    return static_cast<int32_t>(slot);
}

float gScaleOf(int32_t index) { return static_cast<float>(index - kDefaultIndex); }

std::optional<int32_t> indexFromPreference(std::string_view text) {
    for (size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == text)
            return static_cast<int32_t>(i);
    return std::nullopt;
}

std::string_view preferenceName(int32_t index) {
    return kNames[static_cast<size_t>(std::clamp(index, 0, static_cast<int32_t>(kNames.size()) - 1))];
}

}  // namespace AM_GuiScale

namespace AM_GraphicsGamma {

std::optional<int32_t> indexOf(std::string_view name) {
    for (size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name)
            return static_cast<int32_t>(i);
    return std::nullopt;
}

}  // namespace AM_GraphicsGamma
