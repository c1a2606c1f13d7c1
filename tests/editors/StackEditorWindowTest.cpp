#include <gtest/gtest.h>

#include <string>

#include "controls/AM_View_NodeView.h"
#include "editors/AM_ViewGraphicControl.h"
#include "editors/EditorsFixture.h"
#include "gui/AM_AGG_ViewMan.h"
#include "guisupport/EditorHarness.h"
#include "render/AM_Graphic.h"
#include "render/AM_View_StackGraphic.h"

namespace {

using vexa_test::EditorHarness;

// The whole editor on the headless window: a skin with the canvas, its node view and a stack,
// edited through the window's presses, menus and drags, and checked on the presented screen.
TEST(StackEditorInTheEditor, AnImageAddedFromTheMenuIsDrawnAndDraggedOnScreen) {
    for (const float scale : {1.0f, 2.0f}) {
        vexa_test::registerEditorTypesOnce();
        EditorHarness::Options options;
        options.controlTypes = true;
        options.scale = scale;
        EditorHarness editor("CONTROL type='Pane' name='Root' bounds='0 0 500 300'\n"
                             "GRAPHIC name='Panel' path='0' type='stack'\n"
                             "GR_PROPERTY graphic='Panel' name='rect' value='10 10 200 160'\n"
                             "CONTROL type='GraphicControl' name='Canvas' parent='Root' bounds='10 10 200 160'\n"
                             "CONTROL type='NodeView' name='Layers' parent='Root' bounds='230 10 240 240'\n"
                             "PROPERTY control='Canvas' name='clientNodeView' id='1' value='Layers'\n",
                             options);
        auto* canvas = editor.find<AM_ViewGraphicControl>("Canvas");
        auto* layers = editor.find<AM_View_NodeView>("Layers");
        ASSERT_NE(canvas, nullptr);
        ASSERT_EQ(canvas->getNodeView(), layers);
        auto* red = new AM_PNGGraphic("red");
        AM_Image image{20, 20, {}};
        for (int32_t i = 0; i < 400; ++i)
            image.rgba.insert(image.rgba.end(), {255, 0, 0, 255});
        red->setImage(image);
        editor.viewMan().addGraphic(red);
        // The stack of the skin is chosen, then the image added, both from the canvas's menu.
        editor.queueMenuChoice("Panel");
        editor.press(110, 120, 0, 3);
        editor.release(110, 120, 0, 3);
        ASSERT_NE(canvas->getStack(), nullptr) << scale;
        EXPECT_EQ(layers->getRoot(), canvas->getStack()->getRootFolder());
        editor.queueMenuChoice("Add Graphic/red");
        editor.press(110, 120, 0, 3);
        editor.release(110, 120, 0, 3);
        editor.tick(2);
        ASSERT_EQ(layers->listRows().size(), 1u) << scale;
        const auto at = [&](float x, float y) {
            const int32_t w = int32_t(500 * scale);
            return editor.screen()[size_t(int32_t(y * scale)) * size_t(w) + size_t(int32_t(x * scale))];
        };
        // Centred in the canvas: 100..120 x 80..100.
        EXPECT_EQ(at(110, 90), 0xFFFF0000u) << scale;
        // A drag on the body moves it 20 to the right.
        editor.press(110, 120);
        editor.drag(120, 120);
        editor.drag(130, 120);
        editor.release(130, 120);
        editor.tick(2);
        EXPECT_EQ(at(135, 90), 0xFFFF0000u) << scale;
        EXPECT_NE(at(105, 90), 0xFFFF0000u) << scale;
        // The move is one undo step.
        EXPECT_EQ(editor.viewMan().getUndoName(0), "Move Layers");
    }
}

}  // namespace
