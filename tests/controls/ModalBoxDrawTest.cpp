/*
 * Renders the modal boxes in an editor harness at scale 1 and 2 and checks the result twice: a few
 * pixels against expected colours, then the whole screen against a stored reference image. Each
 * pair of kind and scale gets a fresh editor, so no box or pixel carries over.
 */
#include <gtest/gtest.h>

#include <string>

#include "controls/AM_View_ModalMessageBox.h"
#include "gui/AM_AGG_ViewMan.h"
#include "guisupport/EditorHarness.h"
#include "guisupport/PixelCompare.h"

namespace {

using vexa_test::EditorHarness;

const char* const kSkin =
    "COLOUR name='backdrop' rgba='2E3A4CFF'\n"
    "CONTROL type='Pane' name='Root' bounds='0 0 480 360'\n"
    "CONTROL type='Pane' name='Main' parent='Root' bounds='0 0 480 360'\n"
    "PROPERTY control='Main' name='colour' id='0' value='backdrop'\n";

class ConfirmAndAbortBox : public AM_View_BaseModalMessageBox {
public:
    explicit ConfirmAndAbortBox(AM_ViewMan* viewMan)
        : AM_View_BaseModalMessageBox("Load Init Preset?", "Beware, current setting will be lost!", "OK", &kConfirmAndAbort, viewMan) {}
    void onConfirmButtonClicked() override { setDone(); }
    void onDisagreeButtonClicked() override {}
};

// Any kind other than confirm_abort yields the simple box, so a new kind needs its own branch
// here. The test hands the pointer to pushModalBox and does not delete it.
AM_View_IModalMessageBox* makeBox(const std::string& kind, AM_ViewMan* viewMan) {
    if (kind == "confirm_abort")
        return new ConfirmAndAbortBox(viewMan);
    return new AM_View_SimpleMessageBox(viewMan, "Preset not saved", "The folder of the preset is write-protected.");
}

TEST(ModalBoxDrawing, EachKindAt100And200Percent) {
    for (const char* kind : {"simple", "confirm_abort"})
        for (const float scale : {1.0f, 2.0f}) {
            EditorHarness::Options options;
            options.scale = scale;
            options.controlTypes = true;
            EditorHarness editor(kSkin, options);
            editor.viewMan().pushModalBox(makeBox(kind, &editor.viewMan()));
            // A pushed box waits for a tick before it shows, so the pixels can't be read straight
            // away.
            editor.tick(2);
            // Box at ((480 - 290) / 2, (360 - 220) / 2): the orange title bar is shown, the buttons
            // are outlined on the box's grey rather than filled with their colour.
            const auto at = [&](float x, float y) {
                // Takes skin units and scales them to window pixels: (240, 74) at scale 2 reads
                // column 480 of row 148. The mask drops the top byte and leaves the colour.
                const int32_t w = editor.window().getWidth();
                return editor.screen()[size_t(int32_t(y * scale)) * size_t(w) + size_t(int32_t(x * scale))] & 0xFFFFFFu;
            };
            EXPECT_EQ(at(95 + 145, 70 + 4), 0xFF8000u) << kind;
            EXPECT_EQ(at(95 + 1, 70 + 110), 0x404040u) << kind << ": the box pane's grey";
            // Compared with another backdrop point instead of a fixed colour, so the amount of
            // dimming does not matter.
            EXPECT_EQ(at(95, 70), at(2, 2)) << kind << ": a rounded corner shows the dimmed backdrop";
            EXPECT_EQ(at(95 + 180 + 3, 70 + 180 + 3), 0x404040u) << kind << ": inside the confirm button";
            if (std::string(kind) == "confirm_abort") {
                EXPECT_EQ(at(95 + 10 + 3, 70 + 180 + 3), 0x404040u) << "inside the abort button";
            }
            const std::string name = std::string("modal_") + kind + (scale > 1.0f ? "_200" : "_100");
            const AM_Image screen = vexa_test::imageOfWords(editor.screen(), editor.window().getWidth(), editor.window().getHeight());
            EXPECT_EQ(vexa_test::compareWithGuiReference(screen, "controls", name), "") << name;
        }
}

}  // namespace
