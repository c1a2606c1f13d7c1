/*
 * Holds a colour's components and, for a gradient, its elements as children in the tree. The RGBA
 * setters end in setRGBA, which clamps and then derives HSV; code that writes the public fields
 * directly has to call updateHSVFromRGB itself. Copy constructor and assignment share copyFrom,
 * which clones the elements recursively. Sampling a gradient goes through getElement, which counts
 * the colour itself as element 0 ahead of its children.
 */
#include "render/AM_Colour.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// One counter serves both base names, so the numbers run on across them: "Colour 1" may be
// followed by "GRADIENT 2".
std::atomic<int32_t> g_uniqueNameCounter{0};

// NaN is caught first because its comparisons are all false, so std::clamp would hand it back
// unchanged.
float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

}  // namespace

AM_Colour::AM_Colour() : AM_Tree(kCategoryMask) { assignUniqueName("Colour"); }

AM_Colour::AM_Colour(const char* name) : AM_Tree(kCategoryMask) {
    if (name != nullptr && (std::strcmp(name, "Colour") == 0 || std::strcmp(name, "GRADIENT") == 0))
        assignUniqueName(name);
    else
        setName(name);
}

AM_Colour::AM_Colour(const char* name, uint32_t rgba) : AM_Colour(name) {
    setFromBytes(uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8), uint8_t(rgba));
}

AM_Colour::AM_Colour(const AM_Colour& other) : AM_Tree(other.getCategoryMask()) { copyFrom(other); }

AM_Colour& AM_Colour::operator=(const AM_Colour& other) {
    if (this != &other)
        copyFrom(other);
    return *this;
}

void AM_Colour::copyFrom(const AM_Colour& other) {
    // Copy the source's elements before dropping ours: other may be one of them.
    std::vector<AM_Colour*> elements;
    for (const AM_Tree* e = other.getFirstChild(); e != nullptr; e = e->getNextSibling())
        elements.push_back(new AM_Colour(*static_cast<const AM_Colour*>(e)));
    while (AM_Tree* child = getFirstChild()) {
        child->unlink();
        delete child;
    }
    std::memcpy(name_, other.name_, sizeof(name_));
    red = other.red, green = other.green, blue = other.blue, alpha = other.alpha;
    hue = other.hue, saturation = other.saturation, value = other.value;
    position = other.position;
    isElement = other.isElement;
    flags = other.flags;
    persistent = other.persistent;
    // Plain add is enough here, since the clones already took isElement from their sources.
    for (AM_Colour* e : elements)
        add(e);
}

void AM_Colour::assignUniqueName(const char* base) {
    const int32_t n = ++g_uniqueNameCounter;
    std::snprintf(name_, sizeof(name_), "%s %d", base, static_cast<int>(n));
}

void AM_Colour::setName(const char* name) {
    // Longer names are cut to 31 characters and stay terminated.
    std::snprintf(name_, sizeof(name_), "%s", name != nullptr ? name : "");
}

AM_Colour AM_Colour::duplicate() const {
    AM_Colour copy(*this);
    copy.assignUniqueName(isGradient() ? "GRADIENT" : "Colour");
    return copy;
}

AM_Colour AM_Colour::withAlpha(float a) const {
    AM_Colour copy(*this);
    // HSV needs no update here, as it does not depend on alpha.
    copy.alpha = clamp01(a);
    return copy;
}

void AM_Colour::setFromBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    setRGBA(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

void AM_Colour::setRGBA(float r, float g, float b, float a) {
    red = clamp01(r), green = clamp01(g), blue = clamp01(b), alpha = clamp01(a);
    updateHSVFromRGB();
}

void AM_Colour::setFromColour(const AM_Colour& colour, float at) {
    if (!colour.isGradient()) {
        setRGBA(colour.red, colour.green, colour.blue, colour.alpha);
        return;
    }
    std::vector<const AM_Colour*> elements;
    for (int32_t i = 0; i < colour.getNumElements(); ++i)
        elements.push_back(colour.getElement(i));
    // Elements may be added in any order of position. The sort is stable, so elements at the same
    // position keep their list order, and it moves only pointers, leaving the gradient itself as
    // it was.
    std::stable_sort(elements.begin(), elements.end(),
                     [](const AM_Colour* a, const AM_Colour* b) { return a->position < b->position; });
    at = clamp01(at);
    const AM_Colour* lower = elements.front();
    const AM_Colour* upper = elements.back();
    if (at <= lower->position) {
        upper = lower;
    } else if (at >= upper->position) {
        lower = upper;
    } else {
        for (size_t i = 0; i + 1 < elements.size(); ++i) {
            if (at >= elements[i]->position && at <= elements[i + 1]->position) {
                lower = elements[i];
                upper = elements[i + 1];
                break;
            }
        }
    }
    // With elements at 0, 0.25 and 1, position 0.5 falls between the last two: span is 0.75 and t
    // is 0.25 / 0.75, a third of the way. The span is zero when both ends are one element, and t
    // then stays 0 instead of dividing by zero.
    const float span = upper->position - lower->position;
    const float t = span > 0.0f ? (at - lower->position) / span : 0.0f;
    auto mix = [t](float a, float b) { return a + (b - a) * t; };
    setRGBA(mix(lower->red, upper->red), mix(lower->green, upper->green), mix(lower->blue, upper->blue),
            mix(lower->alpha, upper->alpha));
}

uint32_t AM_Colour::toRGBA32() const {
    auto byte = [](float v) { return uint32_t(std::lround(clamp01(v) * 255.0f)); };
    return byte(red) << 24 | byte(green) << 16 | byte(blue) << 8 | byte(alpha);
}

void AM_Colour::updateHSVFromRGB() {
    const float maximum = std::max({red, green, blue}), minimum = std::min({red, green, blue});
    const float delta = maximum - minimum;
    value = maximum;
    saturation = maximum > 0.0f ? delta / maximum : 0.0f;
    // A grey has no hue; it gets 0, and leaving here avoids dividing by a zero delta.
    if (delta <= 0.0f) {
        hue = 0.0f;
        return;
    }
    float h;
    if (maximum == red)
        h = (green - blue) / delta;
    else if (maximum == green)
        h = 2.0f + (blue - red) / delta;
    else
        h = 4.0f + (red - green) / delta;
    // Each unit of h is a sixth of the circle. Red 1, green 0, blue 0.5 gives h = -0.5, so -30
    // degrees, which wraps to 330.
    h *= 60.0f;
    hue = h < 0.0f ? h + 360.0f : h;
}

const AM_Colour* AM_Colour::getElement(int32_t i) const {
    if (i == 0)
        return this;
    const AM_Tree* e = getFirstChild();
    // Counting starts at 1 on the first child, so i = 1 takes no step. A negative i takes none
    // either and gives null below.
    for (int32_t k = 1; e != nullptr && k < i; ++k)
        e = e->getNextSibling();
    return i > 0 ? static_cast<const AM_Colour*>(e) : nullptr;
}

AM_Colour* AM_Colour::getElement(int32_t i) {
    return const_cast<AM_Colour*>(static_cast<const AM_Colour*>(this)->getElement(i));
}

void AM_Colour::addElement(AM_Colour* element) {
    if (element == nullptr || element == this)
        return;
    element->isElement = true;
    add(element);
}
