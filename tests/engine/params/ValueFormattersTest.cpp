/*
 * Checks the text that each named value formatter writes for a value, its parameter type and the
 * mouse state. The Formatters fixture owns the head of the formatter chain and looks formatters up
 * by name; ViewManDouble stands in for the host they ask about fine mode and about parameters.
 * Where nothing can be shown, such as a missing descriptor or an unresolved reference, the buffer
 * must keep its content, so the tests fill it with "untouched" first. Output must also stay within
 * the span it is given, terminator included.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_ValueFormatters.h"
#include "engine/params/ParameterProviderDouble.h"

namespace {

// A view manager with a parameter provider and a tracked control dragged in fine mode or not.
struct ViewManDouble : AM_ValueFormatterHost {
    vexa_test::ParameterProviderDouble provider;
    bool tracked = false;
    uint32_t mouseFlags = 0;
    AM_IParameterProvider* getParameterProvider() override { return &provider; }
    bool hasTrackedControl() override { return tracked; }
    uint32_t getTrackedMouseDownFlags() override { return mouseFlags; }
    // Fine mode takes both a tracked control and bit 0 of the mouse flags, so the two are switched
    // together.
    void setFine(bool on) {
        tracked = on;
        mouseFlags = on ? 1u : 0u;
    }
};

struct Formatters {
    std::unique_ptr<AM_ValueToStringObject> chain{AM_createValueFormatters()};
    ViewManDouble viewMan;

    std::string text(const char* formatter, uint32_t type, float value, bool fine = false) {
        AM_ValueToStringObject* f = chain->find(formatter);
        // Returning a marker text makes a missing formatter show up as a failed comparison that
        // names it, instead of a null call.
        if (f == nullptr)
            return "<no formatter " + std::string(formatter) + ">";
        // Set on each call, so fine mode from one table row does not carry over to the next.
        viewMan.setFine(fine);
        ParamInfo d("p", "p", type, 0.0f, 100.0f, 0.0f, "");
        // A formatter that writes nothing makes this text come back, which no table row expects.
        char buffer[64] = "untouched";
        f->valueToString(&viewMan, &d, &value, buffer);
        return buffer;
    }
};

TEST(ValueFormatters, TextsShownNextToControls) {
    struct Case {
        const char* formatter;
        // The type decides how the value is rounded before a unit is picked. With type 0, 999.6 Hz
        // becomes 1000 first and so reads 1.00kHz, while 999.4 stays 999Hz. The rule differs
        // between formatters: type 0 percent rounds 49.5 to 50%, but type 0 generic cuts 2.7 to 2.
        uint32_t type;
        float value;
        bool fine;
        // With type 1 the number of decimals follows the unrounded value: 9.99 Hz gets two, and
        // 99.99 Hz is still below 100, gets one and so prints as 100.0Hz. Some texts are cut
        // rather than rounded, such as -99.9999 to -99dB and 15.7 to 15 : 1.
        const char* text;
    };
    // Mix shows 100 - v against v, so 30 gives 70 : 30; decimals appear when two places would show
    // them, which 30.004 does not need. Balance keeps one side at 100 and lowers the other: 75
    // gives 2 * (100 - 75) = 50 on the left, and 62.5 gives 75.
    const Case cases[] = {
        {"hertz", 1, 440.0f, false, "440Hz"},       {"hertz", 1, 12.5f, false, "12.5Hz"},
        {"hertz", 1, 1500.0f, false, "1.50kHz"},    {"hertz", 1, 9.99f, false, "9.99Hz"},
        {"hertz", 1, 99.99f, false, "100.0Hz"},     {"hertz", 0, 999.6f, false, "1.00kHz"},
        {"hertz", 0, 999.4f, false, "999Hz"},       {"hertz", 2, NAN, false, "NaNHz"},
        {"msec", 1, 0.5f, false, "0.50ms"},         {"msec", 1, 5.0f, false, "5.0ms"},
        {"msec", 1, 250.0f, false, "250ms"},        {"msec", 1, 1200.0f, false, "1.20s"},
        {"msec", 0, 1499.7f, false, "1.50s"},       {"msec", 0, 12.4f, false, "12ms"},
        {"percent", 1, 9.94f, false, "9.9%"},       {"percent", 1, 10.0f, false, "10%"},
        {"percent", 1, 10.0f, true, "10.00%"},      {"percent", 0, 49.5f, false, "50%"},
        {"dbval", 1, -12.0f, false, "-12.0dB"},     {"dbval", 1, -3.5f, false, "-3.50dB"},
        {"dbval", 1, 100.0f, false, "100dB"},       {"dbval", 1, -99.9999f, false, "-99dB"},
        {"dbval", 0, -6.4f, false, "-6dB"},         {"ratio", 1, 15.7f, false, "15 : 1"},
        {"ratio", 1, 2.5f, false, "2.5 : 1"},       {"ratio", 1, 1.5f, false, "1.50 : 1"},
        {"ratio", 0, 3.5f, false, "4:1"},           {"ips", 1, 75.0f, false, "75ips"},
        {"ips", 1, -12.25f, false, "-12.2ips"},     {"ips", 0, 7.6f, false, "8ips"},
        {"mix", 1, 30.0f, false, "70 : 30"},        {"mix", 1, 33.333f, false, "66.67 : 33.33"},
        {"mix", 1, 30.004f, false, "70 : 30"},      {"mix", 1, 30.0f, true, "70.00 : 30.00"},
        {"balance", 1, 50.0f, false, "100 : 100"},  {"balance", 1, 75.0f, false, "50 : 100"},
        {"balance", 1, 0.0f, false, "100 : 0"},     {"balance", 1, 100.0f, false, "0 : 100"},
        {"balance", 1, 62.5f, true, "75.0 : 100.0"}, {"generic", 0, 2.7f, false, "2"},
        {"generic", 1, 3.14159f, false, "3.14"},      {"generic", 5, -1.0f, false, "none"},
        {"generic", 3, 0.5f, false, "unknown value"}, {"generic", 0x504, 1.0f, false, "unknown value"},
        {"hertz", 3, 1.0f, false, "unknown value"}, {"onoff", 0, 1.0f, false, "On"},
        {"onoff", 0, 0.9f, false, "Off"},           {"onetwo", 0, 1.0f, false, "2"},
        {"bipolarUnipolar", 0, 0.0f, false, "Bipolar"}, {"bipolarUnipolar", 0, 1.0f, false, "Unipolar"},
        {"bipolarUnipolar", 1, 1.0f, false, "1.00"}, {"empty", 1, 42.0f, false, ""},
    };
    Formatters f;
    for (const Case& c : cases)
        EXPECT_EQ(f.text(c.formatter, c.type, c.value, c.fine), c.text)
            << c.formatter << " type " << c.type << " value " << c.value << (c.fine ? " fine" : "");
}

TEST(ValueFormatters, FineModeNeedsATrackedControlWithBitZero) {
    Formatters f;
    AM_ValueToStringObject* percent = f.chain->find("percent");
    ParamInfo d("p", "p", 1, 0.0f, 100.0f, 0.0f, "");
    // From 10 upwards the normal percent text has no decimals and the fine one has two, so "12%"
    // below can come only from normal mode.
    const float v = 12.345f;
    char text[32];
    f.viewMan.tracked = false;
    f.viewMan.mouseFlags = 1;  // flags of no tracked control count for nothing
    percent->valueToString(&f.viewMan, &d, &v, text);
    EXPECT_STREQ(text, "12%");
    f.viewMan.tracked = true;
    // Now a control is tracked, but 2 sets bit 1 and leaves bit 0 clear.
    f.viewMan.mouseFlags = 2;
    percent->valueToString(&f.viewMan, &d, &v, text);
    EXPECT_STREQ(text, "12%");
    percent->valueToString(nullptr, &d, &v, text);  // no view manager: fine mode off
    EXPECT_STREQ(text, "12%");
}

TEST(ValueFormatters, ParameterReferenceNamesModuleAndParameter) {
    Formatters f;
    AM_ValueToStringObject* generic = f.chain->find("generic");
    ParamInfo d("t", "t", AM_ParamType::kParamReference, -1.0f, 10.0f, -1.0f, "");
    char text[32] = "untouched";
    // The value is a parameter index: entry 2 is owned by object 4, whose module is ENV1. The text
    // joins the module's short name and the parameter's long name.
    float v = 2.0f;  // "Att" of "ENV1"
    generic->valueToString(&f.viewMan, &d, &v, text);
    EXPECT_STREQ(text, "ENV1: Attack");
    v = 1.0f;
    // Eight bytes hold seven characters and the terminator, which is exactly "VCF1: R".
    char small[8];
    generic->valueToString(&f.viewMan, &d, &v, small);  // "VCF1: Resonance" cut to the buffer
    EXPECT_STREQ(small, "VCF1: R");

    // One index lies past the registry and one is negative; the provider returns null for both.
    for (float missing : {99.0f, -7.0f}) {
        std::strcpy(text, "untouched");
        generic->valueToString(&f.viewMan, &d, &missing, text);
        EXPECT_STREQ(text, "untouched") << missing;
    }
    f.viewMan.provider.parameters[0].ownerIndex = 42;  // no module with that index
    v = 0.0f;
    generic->valueToString(&f.viewMan, &d, &v, text);
    EXPECT_STREQ(text, "untouched");
    // Without a host there is no provider to resolve the index, so the buffer stays as it was.
    generic->valueToString(nullptr, &d, &v, text);
    EXPECT_STREQ(text, "untouched");
}

TEST(ValueFormatters, MissingDescriptorOrValueLeavesTheBufferAndEveryTextIsBounded) {
    Formatters f;
    ParamInfo d("p", "p", 1, 0.0f, 100.0f, 0.0f, "");
    // Written out in full, this value has 31 digits before the decimal point, far more than the
    // small window below can take.
    const float v = 1.0e30f;
    for (const char* name : {"generic", "ratio", "hertz", "msec", "percent", "mix", "balance", "dbval", "ips", "onoff",
                             "empty", "onetwo", "bipolarUnipolar"}) {
        AM_ValueToStringObject* formatter = f.chain->find(name);
        ASSERT_NE(formatter, nullptr) << name;
        char text[16] = "untouched";
        formatter->valueToString(&f.viewMan, nullptr, &v, text);
        EXPECT_STREQ(text, "untouched") << name;
        formatter->valueToString(&f.viewMan, &d, nullptr, text);
        EXPECT_STREQ(text, "untouched") << name;

        // A huge value in a 6-byte window: five characters and the terminator, never more.
        char guarded[16];
        // The ten bytes behind the window keep this pattern unless a formatter writes past its
        // span.
        std::memset(guarded, '#', sizeof guarded);
        formatter->valueToString(&f.viewMan, &d, &v, std::span<char>(guarded, 6));
        EXPECT_LE(std::strlen(guarded), 5u) << name;
        for (size_t i = 6; i < sizeof guarded; ++i)
            EXPECT_EQ(guarded[i], '#') << name;
        formatter->valueToString(&f.viewMan, &d, &v, std::span<char>());  // no room: nothing written
    }
}

TEST(ValueFormatters, NamesAndSearch) {
    Formatters f;
    EXPECT_STREQ(AM_ValueToStringObject().getName(), "noSetATValueToStringObject");
    // The name passed in has 37 characters; the object keeps the first 31.
    EXPECT_EQ(std::strlen(AM_ValueToStringObject("a-name-that-is-longer-than-thirty-one").getName()), 31u);
    EXPECT_EQ(f.chain->find("generic"), f.chain.get());
    // A prefix of "hertz" must not match: names are compared whole.
    EXPECT_EQ(f.chain->find("hert"), nullptr);
    EXPECT_EQ(f.chain->find("nothing"), nullptr);
    EXPECT_EQ(f.chain->find("bipolarUnipolar"), f.chain->findByName("bipolarUnipolar"));
    // Children are searched before later siblings.
    auto* nested = new AM_HertzValueToStringObject("ratio");
    f.chain->add(nested);
    EXPECT_EQ(f.chain->find("ratio"), nested);
}

}  // namespace
