// The view manager's blocker pane, the preset-browser overlays that drags hide, the edit-mode
// layer label, and graphics that appear only once their load is swapped in.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "gui/AM_ViewControl.h"
#include "gui/AM_View_Pane.h"
#include "guisupport/EditorHarness.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"
#include "render/AM_ImageLoader.h"
#include "render/AM_PNGCodec.h"

namespace {

using vexa_test::EditorHarness;

// Main covers the whole of Root, and the two small panes give the drag test its starting states:
// PresetBrowserOVL is visible at x 10 to 60, while TagPane at x 70 to 120 starts hidden through
// hideOnInit. No pane has a colour, so the screen stays black until something else draws.
const char* const kSkin =
    "CONTROL type='Pane' name='Root' bounds='0 0 300 200'\n"
    "CONTROL type='Pane' name='Main' parent='Root' bounds='0 0 300 200'\n"
    "PROPERTY control='Main' name='layer' id='0' value='Osc'\n"
    "PROPERTY control='Main' name='layer' id='1' value='Filter'\n"
    "CONTROL type='Pane' name='PresetBrowserOVL' parent='Root' bounds='10 10 50 50'\n"
    "CONTROL type='Pane' name='TagPane' parent='Root' bounds='70 10 50 50'\n"
    "PROPERTY control='TagPane' name='hideOnInit' value='YES'\n";

AM_ViewControl* named(EditorHarness& editor, const char* name) { return editor.find(name); }

// Counts the pixels of a screen area that are not the background's black.
int32_t litPixels(EditorHarness& editor, const AM_Rect& area) {
    // The pixels lie row by row, so (x, y) is at y * width + x. The area is not clipped here: the
    // caller must keep it within the window, or the index leaves the vector.
    const std::vector<uint32_t>& screen = editor.screen();
    const int32_t width = editor.window().getWidth();
    int32_t lit = 0;
    // The right and bottom edges are excluded, so {20, 20, 40, 40} visits x and y from 20 to 59,
    // 1600 pixels. The mask drops the top byte, so alpha alone does not count as lit.
    for (int32_t y = int32_t(area.y); y < int32_t(area.bottom()); ++y)
        for (int32_t x = int32_t(area.x); x < int32_t(area.right()); ++x)
            lit += (screen[size_t(y) * size_t(width) + size_t(x)] & 0x00FFFFFFu) != 0 ? 1 : 0;
    return lit;
}

TEST(OverlayPane, TheBlockerIsMadeOnceHiddenAboveTheTree) {
    EditorHarness editor(kSkin);
    AM_ViewMan& vm = editor.viewMan();
    AM_ViewControl* blocker = vm.createOverlayPane();
    ASSERT_NE(blocker, nullptr);
    EXPECT_STREQ(blocker->getName(), "ModalMessageBlockerPane");
    // A second call must return the same pane; another one would stack a second blocker over the
    // tree.
    EXPECT_EQ(vm.createOverlayPane(), blocker);
    EXPECT_EQ(blocker->getParentControl(), vm.getRootControl());
    EXPECT_EQ(blocker->getNextControl(), nullptr) << "the root's last child";
    EXPECT_FALSE(blocker->isVisible());
    EXPECT_EQ(blocker->getHitPriority(), 40);
    // Main has the size of Root in this skin, 300 by 200, so its bounds serve as the expected
    // size.
    const AM_Rect main = named(editor, "Main")->getBounds();
    EXPECT_EQ(blocker->getBounds().width, main.width);
    EXPECT_EQ(blocker->getBounds().height, main.height);
    // A view manager without a root control has no tree to put the pane in and answers with null.
    AM_ViewMan empty;
    EXPECT_EQ(empty.createOverlayPane(), nullptr);
}

TEST(OverlayPane, BrowserOverlaysHiddenByADragComeBackOnce) {
    EditorHarness editor(kSkin);
    AM_ViewMan& vm = editor.viewMan();
    AM_ViewControl* browser = named(editor, "PresetBrowserOVL");
    AM_ViewControl* tags = named(editor, "TagPane");
    ASSERT_TRUE(browser->isVisible());
    ASSERT_FALSE(tags->isVisible());
    // The caller keeps the memory between calls, one flag for each pane the function looks after:
    // the preset browser, the tag pane, and a third that this skin does not have.
    bool memory[3] = {};
    AM_ViewMan::showPresetBrowserOverlays(memory, true, &vm);
    EXPECT_FALSE(browser->isVisible());
    EXPECT_TRUE(memory[0]);
    EXPECT_FALSE(memory[1]) << "hidden before: not remembered";
    EXPECT_FALSE(memory[2]) << "no such pane";
    AM_ViewMan::showPresetBrowserOverlays(memory, true, &vm);  // a drag hides on every move
    // The second hide finds the browser already hidden. It must leave the flag set, otherwise the
    // end of the drag would have nothing to bring back.
    EXPECT_TRUE(memory[0]);
    AM_ViewMan::showPresetBrowserOverlays(memory, false, &vm);
    // Showing brings back just the panes whose flag is set and clears the flag, so the tag pane,
    // hidden before the drag, stays hidden.
    EXPECT_TRUE(browser->isVisible());
    EXPECT_FALSE(tags->isVisible());
    EXPECT_FALSE(memory[0]);
    // Shown again without memory: nothing changes.
    browser->setVisible(false);
    AM_ViewMan::showPresetBrowserOverlays(memory, false, &vm);
    EXPECT_FALSE(browser->isVisible());
    AM_ViewMan::showPresetBrowserOverlays(memory, true, nullptr);  // no view manager: nothing
}

TEST(EditMode, ASelectedPaneNamesItsCurrentLayer) {
    EditorHarness editor(kSkin);
    AM_ViewMan& vm = editor.viewMan();
    auto* main = dynamic_cast<AM_View_Pane*>(named(editor, "Main"));
    ASSERT_NE(main, nullptr);
    // Layers count from 0 in the code and from 1 in the label: the current layer 0 reads "Layer
    // 1", and after showLayer(1) the text is "Layer 2".
    EXPECT_EQ(AM_ViewMan::layerDecoration(*main), "Main - Layer 1");
    const AM_Rect label{150, 1, 100, 12};  // right of the overlay panes
    vm.setEditMode(true);
    vm.redrawAll();
    EXPECT_EQ(litPixels(editor, label), 0) << "not selected";
    vm.selectControl(main, true);
    vm.redrawAll();
    // Taken as a copy, so that the redraw below cannot change the picture it is compared with.
    const std::vector<uint32_t> first = editor.screen();
    main->showLayer(1);
    EXPECT_EQ(AM_ViewMan::layerDecoration(*main), "Main - Layer 2");
    vm.redrawAll();
    EXPECT_GT(litPixels(editor, AM_Rect{3, 1, 120, 12}), 0);
    EXPECT_NE(first, editor.screen()) << "the label follows the layer";
    vm.setEditMode(false);
    vm.redrawAll();
    // The strip's last rows, 10 to 12, cross the preset browser pane. That none of it is lit now
    // shows that the panes draw nothing there themselves, so the lit pixels above came from edit
    // mode.
    EXPECT_EQ(litPixels(editor, AM_Rect{3, 1, 120, 12}), 0) << "only in edit mode";
}

// Draws the graphic "eye" of the view manager when it is loaded.
struct GraphicProbe : AM_ViewControl {
    using AM_ViewControl::AM_ViewControl;
    // The graphic is looked up by name at each draw, so the probe may join the tree before the
    // script line that declares "eye". Until it is loaded nothing is drawn, which leaves the area
    // black.
    void draw(AM_Context& context) override {
        if (AM_Graphic* eye = getViewMan()->findGraphic("eye"); eye != nullptr && eye->isLoaded())
            eye->drawInRect(context, getBounds(), 1.0f);
    }
};

TEST(ImageSwaps, NoFrameShowsAGraphicBeforeItIsSwappedIn) {
    EditorHarness editor("CONTROL type='Pane' name='Root' bounds='0 0 100 100'\n");
    AM_ViewMan& vm = editor.viewMan();
    AM_ImageLoader* loader = vm.getImageLoader();
    ASSERT_NE(loader, nullptr);
    // A loader that decoded in the calling thread would wait in the hook below for a flag that
    // only this same thread sets.
    ASSERT_FALSE(loader->isSynchronous());
    AM_Image red{8, 8, std::vector<uint8_t>(8 * 8 * 4, 0)};
    // Four bytes a pixel: setting the first and the last of each group gives opaque red, which
    // litPixels counts through its colour bytes.
    for (size_t i = 0; i < red.rgba.size(); i += 4) {
        red.rgba[i] = 255;
        red.rgba[i + 3] = 255;
    }
    ASSERT_TRUE(AM_PNGCodec::write(editor.folder().path() / "Images" / "eye.png", red));
    // The loader thread waits before it decodes the file until the test lets it go.
    std::mutex lock;
    // One condition variable serves both directions: the loader thread reports that it has
    // entered, the test reports that it may go on. Both flags are read and written under the
    // mutex.
    std::condition_variable changed;
    bool entered = false, released = false;
    // Set before the GRAPHIC line is loaded, since the decode could otherwise be over before there
    // is a hook to hold it.
    loader->setBeforeDecodeHookForTesting([&](const std::filesystem::path&) {
        std::unique_lock<std::mutex> guard(lock);
        entered = true;
        changed.notify_all();
        // The wait gives up the mutex while it sleeps, which lets the test read entered and set
        // released.
        changed.wait(guard, [&] { return released; });
    });
    auto* probe = new GraphicProbe(&vm, AM_Rect{20, 20, 40, 40});
    vm.getRootControl()->addChild(probe);
    vm.loadSetupText("GRAPHIC name='eye' path='0' type='png'\n", nullptr);
    {
        std::unique_lock<std::mutex> guard(lock);
        // From here on the decode is known to be under way, so the black frames below are not just
        // those of a load that never began.
        changed.wait(guard, [&] { return entered; });
    }
    const AM_Rect area{20, 20, 40, 40};
    for (int32_t i = 0; i < 3; ++i) {  // decoding: ticks and full redraws show nothing of it
        editor.tick();
        vm.redrawAll();
        EXPECT_EQ(litPixels(editor, area), 0);
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
    }
    changed.notify_all();
    // Decoded or not, a frame drawn before the next tick still shows nothing of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A redraw without a tick: drawing alone must not swap the image in, even if the decode has
    // finished by now.
    vm.redrawAll();
    EXPECT_EQ(litPixels(editor, area), 0);
    // At most 200 rounds of 5 ms, so a load that never finishes fails the check below instead of
    // hanging the test.
    for (int32_t i = 0; i < 200 && loader->pendingCount() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        editor.tick();
    }
    EXPECT_EQ(loader->pendingCount(), 0);
    EXPECT_EQ(litPixels(editor, area), 40 * 40) << "the swap's tick redraws with the graphic";
    // The hook refers to the mutex, the condition variable and the flags, which are declared after
    // the editor and so are destroyed before it. It has to be gone from the loader first.
    loader->setBeforeDecodeHookForTesting(nullptr);
}

}  // namespace
