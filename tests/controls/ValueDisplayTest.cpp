/*
 * Checks how a value display turns a number into text and when it fetches that number from the
 * engine. Formatting is tested as a plain function, while polling and script properties need a
 * control connected to a parameter.
 */
#include <gtest/gtest.h>

#include "controls/AM_View_ValueDisplay.h"
#include "controls/ControlsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;

TEST(ValueDisplay, FormatsPlainNumbersSecondsAndMilliseconds) {
    struct Case {
        float value;
        int32_t decimals, format;
        const char* text;
    };
    const Case cases[] = {
        {0.25f, 2, 1, "250.00ms"}, {1.5f, 2, 1, "1.50s"}, {0.0004f, 0, 1, "0ms"}, {2.0f, 0, 1, "2s"},
        {0.25f, 2, 0, "0.25"},     {-3.0f, 1, 0, "-3.0"}, {1.0f, 99, 0, "1.0000000000"},
    };
    // Format 1 takes seconds and goes over to milliseconds for small values: 0.25 becomes
    // 250.00ms, while 1.5 stays 1.50s. 0.0004 is 0.4 ms and rounds to 0ms without decimals. A
    // request for 99 decimals is held to 10.
    for (const Case& c : cases)
        EXPECT_EQ(AM_View_ValueDisplay::formatValue(c.value, c.decimals, c.format), c.text) << c.value;
}

TEST(ValueDisplay, PollsOnlyWhileVisibleAndReadsItsScriptLines) {
    Editor e;
    const int32_t mod = e.engine.addModule("ENV1");
    const int32_t attack = e.engine.addParameter(mod, "Att", AM_ParamType::kContinuous, 0, 10, 0.25f);
    e.start();
    auto* display = e.addAs<AM_View_ValueDisplay>("ValueDisplay", AM_Rect{0, 0, 64, 12});
    ASSERT_TRUE(display->connectParameter("meter / parameter", "ENV1", "Att", nullptr));
    EXPECT_FLOAT_EQ(display->getShownValue(), 0.25f);

    // Written straight into the engine's array, so the display is not notified and can find the
    // new value only by polling. While hidden it keeps showing 0.25.
    e.engine.values[size_t(attack)] = 0.5f;
    display->setVisible(false);
    display->onTimer();
    EXPECT_EQ(display->getPollCount(), 0);
    EXPECT_FLOAT_EQ(display->getShownValue(), 0.25f);
    display->setVisible(true);
    display->onTimer();
    EXPECT_FLOAT_EQ(display->getShownValue(), 0.5f);

    vexa_test::LogCapture log;
    EXPECT_TRUE(display->readProperty("Text Format", 0, "Seconds"));
    EXPECT_EQ(display->getTextFormat(), 1);
    // The comparison is case-sensitive: "seconds" is accepted as a line but selects format 0.
    EXPECT_TRUE(display->readProperty("Text Format", 0, "seconds"));
    EXPECT_EQ(display->getTextFormat(), 0);
    EXPECT_FALSE(display->readProperty("Decimal Places", 0, "eleven"));
    EXPECT_FALSE(display->readProperty("Decimal Places", 0, "11"));
    EXPECT_TRUE(display->readProperty("Decimal Places", 0, "3"));
    EXPECT_EQ(display->getDecimalPlaces(), 3);
    EXPECT_FALSE(display->readProperty("displayTextAlignment", 0, "x"));
    EXPECT_TRUE(log.has("bad value 'eleven' for Decimal Places")) << log.text();
}

}  // namespace
