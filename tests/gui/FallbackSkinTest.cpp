// The built-in skin of an editor that finds no skin it can read, as it reaches the screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gui/AM_AGG_ViewMan.h"
#include "gui/AM_BuiltInSkin.h"
#include "gui/AM_WindowsWindow.h"
#include "guisupport/EditorHarness.h"
#include "guisupport/EngineViewInterface.h"
#include "guisupport/GuiTestTypes.h"
#include "guisupport/PixelCompare.h"
#include "instrument/AM_OfflineRender.h"
#include "support/LogCapture.h"

namespace {

// Both tests end here, so both ways to the fallback must give the same size in the view manager's
// rectangle and in the window, and the same picture. The row text tells in a failure which of them
// it was.
void expectFallback(AM_AGG_ViewMan& viewMan, AM_Platform::HeadlessWindow& window, const AM_Rect& rect,
                    const vexa_test::LogCapture& log, const char* row) {
    EXPECT_TRUE(viewMan.isOnBuiltInSkin()) << row;
    EXPECT_EQ(rect.width, 760.0f) << row;
    EXPECT_EQ(rect.height, 512.0f) << row;
    EXPECT_EQ(window.getWidth(), 760) << row;
    EXPECT_EQ(window.getHeight(), 512) << row;
    // Exactly one line: the user is told that the built-in skin is in use, but not again on later
    // ticks.
    EXPECT_EQ(log.countLines(AM_BuiltInSkin::kWarning), 1) << row;
    const AM_Image screen = vexa_test::imageOfWords(window.screen(), window.getWidth(), window.getHeight());
    EXPECT_EQ(vexa_test::compareWithGuiReference(screen, "gui", "fallback_skin"), "") << row;
}

TEST(FallbackSkin, WithoutADataFolderTheEditorOpensOnTheBuiltInSkin) {
    // The editor is put together by hand here, without EditorHarness, so the test registers the
    // control types itself.
    vexa_test::registerTestTypes();
    vexa_test::LogCapture log;
    AM_OfflineRender offline;
    vexa_test::EngineViewInterface viewInterface(offline);
    AM_AGG_ViewMan viewMan(&viewInterface, &viewInterface, nullptr, nullptr);
    AM_Rect rect;
    // initialize fills in the rectangle from the skin it ended up with, and the window is made
    // from it, so the order cannot be turned round.
    ASSERT_TRUE(viewMan.initialize(rect));
    AM_WindowsWindow window(int32_t(rect.width), int32_t(rect.height), nullptr, &viewMan);
    // One timer call brings the skin to the window before its pixels are compared.
    viewMan.onTimer();
    expectFallback(viewMan, dynamic_cast<AM_Platform::HeadlessWindow&>(window.getPlatformWindow()), rect, log,
                   "no data folder");
    // Called while window and view manager both still exist; the window, declared last, is then
    // destroyed first.
    viewMan.beforeDelete();
}

TEST(FallbackSkin, ASkinThatCannotBeReadGivesTheBuiltInSkin) {
    // Captured before the editor is made, because the warning is written while it opens.
    vexa_test::LogCapture log;
    vexa_test::EditorHarness editor("CONTROL type='NoSuchType' name='Root' bounds='0 0 300 200'\n");
    editor.tick();
    // The harness hands out no rectangle, so one is built from the window's size.
    const AM_Rect rect{0, 0, float(editor.window().getWidth()), float(editor.window().getHeight())};
    expectFallback(editor.viewMan(), editor.window(), rect, log, "unreadable skin");
    EXPECT_TRUE(log.has("could not be read"));
}

}  // namespace
