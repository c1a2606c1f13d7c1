/*
 * Prepares the plug-in's GUI, then looks up five control types by name in the shared registrar.
 * Each record must carry the expected default size and flags, and the same name must create a
 * control that reports that type. Preparation comes before the lookups because they read what it
 * registered.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "gui/AM_View_ControlsRegistrar.h"
#include "plugin/AM_PluginGui.h"

namespace {

// The shipped editor's registration reaches the curve editors' types, with their sizes and flags.
TEST(EditorControlTypes, TheCurveEditorsAreRegisteredWithThePlugInsTypes) {
    AM_PluginGui::prepare();
    struct Case {
        const char* type;
        float width, height;
        uint32_t flags;
    };
    for (const Case& c : {Case{"GenericStep", 132, 68, 0x1700}, Case{"SegmentEnvelope", 256, 64, 0x1700},
                          Case{"SegmentSelector", 256, 64, 0x1700}, Case{"SplineWave", 256, 64, 0x1100},
                          Case{"MultiStage", 200, 100, 0x1700}}) {
        const AM_ControlTypeRecord* record = AM_View_ControlsRegistrar::get().findType(c.type);
        ASSERT_NE(record, nullptr) << c.type;
        EXPECT_EQ(record->defaultWidth, c.width) << c.type;
        EXPECT_EQ(record->defaultHeight, c.height) << c.type;
        EXPECT_EQ(record->flags, c.flags) << c.type;
        AM_ViewControl* control = AM_View_ControlsRegistrar::get().createControl(c.type, nullptr);
        ASSERT_NE(control, nullptr) << c.type;
        EXPECT_STREQ(control->getTypeName(), c.type);
        // The caller owns what createControl returns, so each round deletes its control.
        delete control;
    }
}

}  // namespace
