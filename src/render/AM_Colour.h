#pragma once
// A named colour of a skin: straight red, green, blue and alpha as floats 0..1 with its hue,
// saturation and value. A gradient is a colour with element children, each at a position 0..1;
// element 0 is the colour itself. Colours are values: a copy takes name, flags, components and
// elements and owns its own elements. Used by one thread at a time; only the counter behind
// unique names is shared (atomic).
#include <cstdint>

#include "foundation/AM_Tree.h"

class AM_Colour : public AM_Tree {
public:
    // View managers register their colour lists under this category.
    static constexpr uint32_t kCategoryMask = 0x2000;

    AM_Colour();  // opaque black, a unique "Colour N"
    // "Colour" gives a unique "Colour N", "GRADIENT" a unique "GRADIENT N"; other names are kept.
    explicit AM_Colour(const char* name);
    AM_Colour(const char* name, uint32_t rgba);  // 0xRRGGBBAA
    AM_Colour(const AM_Colour& other);
    AM_Colour& operator=(const AM_Colour& other);
    ~AM_Colour() override = default;

    // A copy under a fresh unique name.
    AM_Colour duplicate() const;
    // A plain copy with another alpha.
    AM_Colour withAlpha(float a) const;

    const char* getName() const override { return name_; }
    void setName(const char* name);

    void setFromBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void setRGBA(float r, float g, float b, float a);
    // A plain colour is copied (components only); from a gradient, the colour at the position,
    // linear in straight RGBA between the two elements around it and clamped to the end elements.
    void setFromColour(const AM_Colour& colour, float position);
    // 0xRRGGBBAA, each channel rounded.
    uint32_t toRGBA32() const;
    void updateHSVFromRGB();

    bool isGradient() const { return getFirstChild() != nullptr; }
    int32_t getNumElements() const { return countChildren() + 1; }
    // 0: the colour itself; i: the i-th element; null beyond the last.
    const AM_Colour* getElement(int32_t i) const;
    AM_Colour* getElement(int32_t i);
    // Takes ownership; the element is marked as one.
    void addElement(AM_Colour* element);
    void setPosition(float p) { position = p < 0.0f ? 0.0f : p > 1.0f ? 1.0f : p; }

    bool isPersistent() const { return persistent; }
    void setPersistent(bool p) { persistent = p; }

    float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 1.0f;
    float hue = 0.0f, saturation = 0.0f, value = 0.0f;
    float position = 0.0f;
    bool isElement = false;
    uint32_t flags = 0;
    bool persistent = false;

private:
    void copyFrom(const AM_Colour& other);
    void assignUniqueName(const char* base);

    char name_[32] = {};
};
