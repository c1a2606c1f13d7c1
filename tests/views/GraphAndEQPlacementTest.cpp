/*
 * Builds a whole editor from a skin text that places six graph and EQ controls under one pane,
 * then finds each by name and type and reads back the properties the skin has set.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guisupport/EditorHarness.h"
#include "views/AM_View_DataGraph.h"
#include "views/AM_View_EQ6_View.h"
#include "views/AM_View_EQView.h"
#include "views/AM_View_GenericEQ_View.h"
#include "views/AM_View_MultiDataGraph.h"
#include "views/AM_View_SplineEQ.h"
#include "views/EQFixture.h"

namespace {

// A skin places every graph and EQ type by CONTROL lines and sets their properties by PROPERTY
// lines, in the whole editor.
TEST(GraphAndEQPlacement, SkinsPlaceTheTypesAndSetTheirProperties) {
    // The types must be registered before the harness reads the skin, which names them in its
    // CONTROL lines.
    vexa_test::registerViewTypesOnce();
    const std::string skin =
        "CONTROL type='Pane' name='Root' bounds='0 0 700 400'\n"
        "CONTROL type='DataGraph' name='Graph' parent='Root' bounds='10 10 200 100'\n"
        "PROPERTY control='Graph' name='range dB' id='0' value='60'\n"
        "CONTROL type='MultiDataGraph' name='Multi' parent='Root' bounds='220 10 200 100'\n"
        "PROPERTY control='Multi' name='Line Width Normal' id='0' value='2.5'\n"
        "CONTROL type='GenericEQ_View' name='Generic' parent='Root' bounds='10 130 221 117'\n"
        "PROPERTY control='Generic' name='HandleSize' id='0' value='14'\n"
        "CONTROL type='SplineEQ_View' name='Spline' parent='Root' bounds='240 130 221 117'\n"
        "CONTROL type='EQ6_View' name='Six' parent='Root' bounds='10 260 221 117'\n"
        "CONTROL type='EQView' name='Four' parent='Root' bounds='240 260 221 117'\n";
    vexa_test::EditorHarness::Options options;
    options.controlTypes = true;
    vexa_test::EditorHarness editor(skin, options);
    editor.tick(3);
    // Looks a property up by name in the control's own table and reads it as a float, so it suits
    // float properties only. An unknown name gives -1, which no check here expects, so a missing
    // property fails its comparison.
    const auto property = [](AM_ViewControl* control, const char* name) {
        std::vector<AM_ViewControl::Descriptor> table;
        control->getPropertyTable(table);
        for (const auto& d : table)
            if (std::string(d.name) == name)
                return *static_cast<const float*>(d.value);
        return -1.0f;
    };
    // Asserted rather than expected, because the property lookup on the next line calls the
    // control without a null check.
    ASSERT_NE(editor.find<AM_View_DataGraph>("Graph"), nullptr);
    EXPECT_EQ(property(editor.find("Graph"), "range dB"), 60.0f);
    ASSERT_NE(editor.find<AM_View_MultiDataGraph>("Multi"), nullptr);
    EXPECT_EQ(property(editor.find("Multi"), "Line Width Normal"), 2.5f);
    ASSERT_NE(editor.find<AM_View_GenericEQ_View>("Generic"), nullptr);
    EXPECT_EQ(property(editor.find("Generic"), "HandleSize"), 14.0f);
    EXPECT_NE(editor.find<AM_View_SplineEQ>("Spline"), nullptr);
    EXPECT_NE(editor.find<AM_View_EQ6_View>("Six"), nullptr);
    EXPECT_NE(editor.find<AM_View_EQView>("Four"), nullptr);
    // The type name matches the word in the skin's CONTROL line, here without the _View ending of
    // the other EQ types.
    EXPECT_STREQ(editor.find("Four")->getTypeName(), "EQView");
}

}  // namespace
