#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "render/AM_BlendMode.h"
#include "render/AM_Colour.h"

namespace {

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

TEST(Colour, GradientGivesTheLinearMixBetweenItsElements) {
    AM_Colour gradient("GRADIENT");
    gradient.setFromBytes(255, 0, 0, 255);
    gradient.setPosition(0.0f);
    auto* blue = new AM_Colour("blue", 0x0000FFFF);
    blue->setPosition(1.0f);
    gradient.addElement(blue);
    ASSERT_TRUE(gradient.isGradient());
    EXPECT_EQ(gradient.getNumElements(), 2);
    EXPECT_EQ(gradient.getElement(0), &gradient);
    EXPECT_EQ(gradient.getElement(1), blue);
    EXPECT_TRUE(blue->isElement);

    struct Case { float at; uint32_t rgba; };
    for (const Case& c : {Case{0.25f, 0xBF0040FF}, Case{0.0f, 0xFF0000FF}, Case{1.0f, 0x0000FFFF},
                          Case{-3.0f, 0xFF0000FF}, Case{7.0f, 0x0000FFFF}}) {
        AM_Colour mixed("mixed");
        mixed.setFromColour(gradient, c.at);
        EXPECT_EQ(mixed.toRGBA32(), c.rgba) << "at " << c.at;
        EXPECT_FALSE(mixed.isGradient());
    }
    AM_Colour plain("plain");
    plain.setFromColour(*blue, 0.7f);
    EXPECT_EQ(plain.toRGBA32(), 0x0000FFFFu);
    EXPECT_FLOAT_EQ(plain.hue, 240.0f);
}

TEST(Colour, CopiesKeepTheNameDuplicatesGetAFreshOneAndSourcesSurviveTheirCopies) {
    AM_Colour source("GRADIENT");
    const std::string sourceName = source.getName();
    EXPECT_TRUE(startsWith(source.getName(), "GRADIENT ")) << source.getName();
    auto* element = new AM_Colour("element", 0x00FF00FF);
    element->setPosition(1.0f);
    source.addElement(element);
    source.setPersistent(true);
    {
        auto copy = std::make_unique<AM_Colour>(source);
        EXPECT_EQ(copy->getName(), sourceName);
        EXPECT_EQ(copy->getNumElements(), 2);
        EXPECT_NE(copy->getElement(1), element);
        EXPECT_TRUE(copy->isPersistent());
        EXPECT_EQ(copy->getCategoryMask(), AM_Colour::kCategoryMask);
    }
    ASSERT_EQ(source.getNumElements(), 2);
    EXPECT_EQ(source.getElement(1), element);
    EXPECT_EQ(element->toRGBA32(), 0x00FF00FFu);

    AM_Colour plain("Colour", 0x11223344);
    const AM_Colour duplicate = plain.duplicate();
    EXPECT_TRUE(startsWith(duplicate.getName(), "Colour ")) << duplicate.getName();
    EXPECT_STRNE(duplicate.getName(), plain.getName());
    EXPECT_EQ(duplicate.toRGBA32(), 0x11223344u);
    EXPECT_EQ(plain.withAlpha(1.0f).toRGBA32(), 0x112233FFu);

    AM_Colour assigned("other");
    assigned = source;
    EXPECT_EQ(assigned.getName(), sourceName);
    EXPECT_EQ(assigned.getNumElements(), 2);
    assigned = assigned;  // self-assignment keeps the elements
    EXPECT_EQ(assigned.getNumElements(), 2);

    EXPECT_EQ(AM_Colour().toRGBA32(), 0x000000FFu);
    EXPECT_STREQ(AM_Colour("Panel").getName(), "Panel");
}

TEST(BlendMode, NamesAndNumbers) {
    EXPECT_EQ(AM_BlendMode::fromName("selected"), 0);
    EXPECT_EQ(AM_BlendMode::fromName("colourdodge"), 7);
    EXPECT_EQ(AM_BlendMode::fromName("erase"), 12);
    EXPECT_EQ(AM_BlendMode::fromName("3"), 3);
    EXPECT_EQ(AM_BlendMode::fromName("Normal"), -1);
    EXPECT_EQ(AM_BlendMode::fromName("3x"), -1);
    EXPECT_EQ(AM_BlendMode::fromName(""), -1);
    EXPECT_STREQ(AM_BlendMode::name(10), "colour");
    EXPECT_STREQ(AM_BlendMode::name(13), "");
}

}  // namespace
