/*
 * Checks that a layout script survives a round trip through the editor. One editor reads a
 * hand-written skin and writes its own script text, and a second, new editor reads that text.
 * Refused lines are counted on both reads, since a reader can skip a bad line and still go on with
 * the rest. A few values are looked up in the first editor to show that the property lines reached
 * their controls.
 */
#include <gtest/gtest.h>

#include <string>

#include "controls/AM_View_MultiOrder.h"
#include "controls/AM_View_NodeView.h"
#include "controls/AM_View_RangeSlider.h"
#include "controls/AM_View_XY.h"
#include "controls/ControlsFixture.h"
#include "gui/AM_LayoutScript.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;

// A skin placing one control of each type of the XY, meta and editor-tool families by name, with
// their own PROPERTY lines: it reads without a refused line, and what the editor writes back reads
// the same way again.
TEST(ToolControlScripts, OneOfEachTypeReadsAndWritesBack) {
    const char* const script =
        "CONTROL type='XY' name='Pad' bounds='0 0 167 167' parent='Root'\n"
        "CONTROL type='MetaRange' name='Range' bounds='170 0 167 167' parent='Root'\n"
        "CONTROL type='MetaXY' name='Meta' bounds='340 0 28 28' parent='Root'\n"
        "PROPERTY control='Meta' name='displayMode' id='0' value='1'\n"
        "PROPERTY control='Meta' name='controlSensitivityX' id='0' value='2.5'\n"
        "CONTROL type='MultiXY' name='Handles' bounds='0 170 128 128' parent='Root'\n"
        "PROPERTY control='Handles' name='Handle Radius' id='0' value='12'\n"
        "CONTROL type='NodeView' name='Nodes' bounds='130 170 240 240' parent='Root'\n"
        "CONTROL type='TreeGraph' name='Tree' bounds='380 170 24 24' parent='Root'\n"
        "CONTROL type='MultiOrder' name='Order' bounds='0 420 200 16' parent='Root'\n"
        "CONTROL type='RangeSlider' name='Zoom' bounds='210 420 24 103' parent='Root'\n"
        "PROPERTY control='Zoom' name='Slidable' id='0' value='1'\n";
    // Declared outside the block because the text must outlive the first editor, which is
    // destroyed at the closing brace. Nothing but this string passes from one editor to the other.
    std::string written;
    {
        Editor e;
        e.start(600, 600);
        AM_LayoutReader reader(*e.viewMan);
        reader.readText(script, "Skin.txt");
        EXPECT_EQ(reader.refusedLines(), 0);
        for (const auto& [name, type] : {std::pair{"Pad", "XY"}, std::pair{"Range", "MetaRange"}, std::pair{"Meta", "MetaXY"},
                                         std::pair{"Handles", "MultiXY"}, std::pair{"Nodes", "NodeView"}, std::pair{"Tree", "TreeGraph"},
                                         std::pair{"Order", "MultiOrder"}, std::pair{"Zoom", "RangeSlider"}}) {
            // The lookup is by name and the cast gives null both for a missing control and for one
            // of another class, so it has to be asserted before the type name is read.
            auto* control = dynamic_cast<AM_ViewControl*>(e.root->findControl(name));
            ASSERT_NE(control, nullptr) << name;
            EXPECT_STREQ(control->getTypeName(), type);
        }
        auto* meta = dynamic_cast<AM_View_MetaXY*>(e.root->findControl("Meta"));
        ASSERT_NE(meta, nullptr);
        // The script sets displayMode to '1', which is the pan-width mode. The same number must
        // come back in the written text further down.
        EXPECT_EQ(meta->getDisplayMode(), AM_View_MetaXY::kPanWidth);
        auto* handles = dynamic_cast<AM_View_MultiXY*>(e.root->findControl("Handles"));
        ASSERT_NE(handles, nullptr);
        EXPECT_FLOAT_EQ(handles->getHandleRadius(), 12.0f);
        written = e.viewMan->layoutScriptText();
    }
    EXPECT_NE(written.find("name='displayMode' id='0' value='1'"), std::string::npos) << written;
    Editor again;
    again.start(600, 600);
    vexa_test::LogCapture log;
    AM_LayoutReader reader(*again.viewMan);
    reader.readText(written, "Skin.txt");
    EXPECT_EQ(reader.refusedLines(), 0) << log.text();
    // Zoom is the last control of the original script, so finding it here shows that the end of
    // the layout was carried over as well.
    EXPECT_NE(again.root->findControl("Zoom"), nullptr);
}

}  // namespace
