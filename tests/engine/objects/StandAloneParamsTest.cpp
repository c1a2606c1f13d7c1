/*
 * Builds a one-module circuit in a fake engine and checks what AM_StandAloneParams publishes: two
 * parameters, where their values live, and the text behind the list parameter. The module gets its
 * mode and its parent first, the engine then adopts the circuit and engages, and the checks run on
 * the engaged module. Values written through the engine by parameter index have to arrive in the
 * module's shared slice.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/objects/AM_CircuitObject.h"
#include "engine/objects/AM_StandAloneParams.h"
#include "engine/objects/FakeAudioMan.h"

namespace {

TEST(StandAloneParams, CarriesTheInterfaceNumberAndItsList) {
    vexa_test::FakeAudioMan engine;
    auto* root = new AM_CircuitObject(&engine, "main: Main", 2, 0);
    auto* params = new AM_StandAloneParams(&engine);
    params->setStandAloneMode(2);
    root->add(params);
    engine.adopt(root);
    engine.engage();

    EXPECT_STREQ(params->getShortName(), "StdAlne");
    EXPECT_NE(params->getCategoryMask() & AM_Kind::kAudioModulator, 0u);
    EXPECT_EQ(params->getStandAloneMode(), 2);
    ASSERT_EQ(params->getNumParameters(false), 2);
    const ParamInfo* number = params->getParameterInfo(0);
    const ParamInfo* list = params->getParameterInfo(1);
    ASSERT_NE(number, nullptr);
    ASSERT_NE(list, nullptr);
    // The count is 2, so index 2 is the first one outside; it gives null rather than a stray
    // pointer.
    EXPECT_EQ(params->getParameterInfo(2), nullptr);
    EXPECT_EQ(number->shortNameText(), "IF");
    EXPECT_EQ(number->longNameText(), "Audio Interface");
    EXPECT_EQ(number->type, AM_ParamType::kStepped);
    EXPECT_FLOAT_EQ(number->maxValue, 100.0f);
    // Masking and comparing with the same 0x180 demands both bits, where a test for non-zero would
    // pass with one of them.
    EXPECT_EQ(number->flags & 0x180u, 0x180u);
    EXPECT_EQ(list->shortNameText(), "IFList");
    EXPECT_EQ(list->longNameText(), "Interface List");
    EXPECT_EQ(list->type, 0x604u);
    EXPECT_FLOAT_EQ(list->maxValue, 2048.0f);
    EXPECT_FLOAT_EQ(list->defaultValue, 1.0f);

    // Both values live in the shared slice: the number, then 2048 bytes of text.
    uint8_t* shared = params->getSharedState();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(params->getSharedStateSize(), 2052);
    EXPECT_EQ(params->getParameterPointer(0), shared);
    // The number is a 4-byte integer at offset 0, so the text starts at byte 4 and the slice ends
    // at 4 + 2048 = 2052.
    EXPECT_EQ(params->getParameterPointer(1), shared + 4);
    EXPECT_EQ(params->getParameterPointer(2), nullptr);
    // The engine takes a float, yet the cell is read back as int32_t: 3.0f has to be stored as the
    // integer 3, not as the bit pattern of the float.
    engine.setParameter(params->getFirstParameterIndex(), 3.0f);
    EXPECT_EQ(*static_cast<int32_t*>(params->getParameterPointer(0)), 3);

    EXPECT_STREQ(static_cast<const char*>(params->getParameterData(1)), "comma separated,list");
    // Asking a second time must give the same text, so the first call may not use it up or alter
    // it.
    EXPECT_STREQ(static_cast<const char*>(params->getParameterData(1)), "comma separated,list");
    EXPECT_EQ(params->getParameterData(0), nullptr);
    EXPECT_EQ(params->getStateSize(), 4);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(params->getVoiceState()), 0);
}

}  // namespace
