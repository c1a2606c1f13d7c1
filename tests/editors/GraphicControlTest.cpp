#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/AM_View_NodeView.h"
#include "editors/AM_ViewGraphicControl.h"
#include "editors/EditorsFixture.h"
#include "gui/AM_LayoutScript.h"
#include "guisupport/PixelCompare.h"
#include "render/AM_Colour.h"
#include "render/AM_Graphic.h"
#include "render/AM_View_StackGraphic.h"
#include "render/RenderTestSupport.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;
using Canvas = AM_ViewGraphicControl;

AM_Image solid(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
    AM_Image image{w, h, {}};
    for (int32_t i = 0; i < w * h; ++i)
        image.rgba.insert(image.rgba.end(), {r, g, b, 255});
    return image;
}

// A canvas of 200 x 160 at (0, 0), a node view beside it and two images in the skin: "redImg"
// 20 x 20 and "blueImg" 30 x 30.
struct CanvasFixture {
    CanvasFixture() {
        e.start(500, 300);
        canvas = e.addAs<Canvas>("GraphicControl", AM_Rect{0, 0, 200, 160});
        nodes = e.addAs<AM_View_NodeView>("NodeView", AM_Rect{220, 0, 240, 240});
        auto* red = new AM_PNGGraphic("redImg");
        red->setImage(solid(20, 20, 255, 0, 0));
        e.viewMan->addGraphic(red);
        auto* blue = new AM_PNGGraphic("blueImg");
        blue->setImage(solid(30, 30, 0, 0, 255));
        e.viewMan->addGraphic(blue);
    }
    const AM_MenuModel& choose(const char* path) { return vexa_test::chooseFromMenu(e, *canvas, vec2{100, 80}, path); }
    // Through the context menu: the node view becomes the canvas's client.
    void attachNodeView() {
        e.viewMan->getHeadlessMenuAnswers().queueChoice(std::string("Attach NodeView/") + nodes->getName());
        canvas->buildContextMenu(vec2{100, 80}, true);
    }
    // A new stack holding the two images (blue on top).
    AM_View_StackGraphic* stackWithImages() {
        choose("New Stack");
        choose("Add Graphic/redImg");
        choose("Add Graphic/blueImg");
        return canvas->getStack();
    }
    std::vector<AM_View_StackElement*> elements() const {
        std::vector<AM_View_StackElement*> out;
        if (AM_View_StackGraphic* stack = canvas->getStack())
            stack->forEachElement([&](AM_View_StackElement& el) { out.push_back(&el); });
        return out;
    }
    void drag(vec2 from, vec2 to, uint32_t modifiers = 0) {
        canvas->handleMouseDown(from, modifiers);
        canvas->handleMouseDrag(vec2{(from.x + to.x) * 0.5f, (from.y + to.y) * 0.5f}, modifiers);
        canvas->handleMouseDrag(to, modifiers);
        canvas->handleMouseUp(to, modifiers);
    }
    vexa_test::EditorsEditor e;
    Canvas* canvas = nullptr;
    AM_View_NodeView* nodes = nullptr;
};

TEST(GraphicControl, WithoutAStackOnlyTheTopCellsShowAndDragsChangeNothing) {
    CanvasFixture f;
    EXPECT_EQ(f.canvas->getTopProperties().size(), 5u);
    EXPECT_TRUE(f.canvas->getBottomProperties().empty());
    for (const uint32_t modifiers : {0u, uint32_t(Canvas::kControl), uint32_t(Canvas::kControl | Canvas::kShift)})
        f.drag(vec2{100, 80}, vec2{40, 130}, modifiers);
    // The top cells of x, y, w and h (40 wide each) drag nothing either; the value cell does.
    for (const float x : {20.0f, 60.0f, 100.0f, 140.0f})
        f.drag(vec2{x, 20}, vec2{x, 0});
    EXPECT_EQ(f.canvas->getStack(), nullptr);
    f.drag(vec2{180, 30}, vec2{180, 5});
    EXPECT_EQ(f.canvas->getPreviewValue(), 25.0f);
    f.drag(vec2{180, 5}, vec2{180, 200});
    EXPECT_EQ(f.canvas->getPreviewValue(), 0.0f);
}

TEST(GraphicControl, MenusMakeStacksFoldersImagesAndFilterLayers) {
    CanvasFixture f;
    const AM_MenuModel& first = f.choose(nullptr);
    EXPECT_EQ(vexa_test::findMenuEntry(first.items, "Add New..."), nullptr);  // only with a stack
    EXPECT_NE(vexa_test::findMenuEntry(first.items, "New Stack"), nullptr);
    AM_View_StackGraphic* stack = f.stackWithImages();
    ASSERT_NE(stack, nullptr);
    const auto& graphics = f.e.viewMan->getSkinGraphics();
    EXPECT_NE(std::find(graphics.begin(), graphics.end(), stack), graphics.end());
    EXPECT_EQ(stack->getRect(), f.canvas->getBounds());
    const auto images = f.elements();
    ASSERT_EQ(images.size(), 2u);
    // Sized to the graphic and centred in the canvas; the last one added is selected.
    EXPECT_EQ(images[0]->getBounds(), (AM_Rect{90, 70, 20, 20}));
    EXPECT_EQ(images[1]->getBounds(), (AM_Rect{85, 65, 30, 30}));
    EXPECT_STREQ(images[1]->getName(), "blueImg");
    EXPECT_EQ(stack->getSelectedElement(), images[1]);
    // The stacks of the skin are listed, the current one checked.
    const AM_MenuModel& menu = f.choose("New Folder");
    EXPECT_TRUE(vexa_test::isChecked(vexa_test::findMenuEntry(menu.items, stack->getName())));
    ASSERT_EQ(f.elements().size(), 3u);
    EXPECT_TRUE(f.elements()[2]->isFolder());
    EXPECT_EQ(stack->getSelectedElement(), f.elements()[2]);
    // "Add New...": blur and hsv make a layer; the other names make nothing.
    struct Case {
        const char* name;
        const char* kind;
    };
    for (const Case& c : {Case{"gamma", nullptr}, Case{"noise", nullptr}, Case{"blur", "blur"}, Case{"hsv", "hsv"}, Case{"texture", nullptr}}) {
        const size_t graphicsBefore = graphics.size(), elementsBefore = f.elements().size();
        f.choose((std::string("Add New.../") + c.name).c_str());
        EXPECT_EQ(graphics.size(), graphicsBefore + (c.kind != nullptr ? 1 : 0)) << c.name;
        EXPECT_EQ(f.elements().size(), elementsBefore + (c.kind != nullptr ? 1 : 0)) << c.name;
        if (c.kind != nullptr) {
            EXPECT_STREQ(graphics.back()->getKindName(), c.kind);
            auto* image = dynamic_cast<AM_View_StackImage*>(stack->getSelectedElement());
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->getGraphic(), graphics.back());
            // A filter layer's settings join the element's in the bottom strip.
            const auto& bottom = f.canvas->getBottomProperties();
            EXPECT_EQ(std::string(bottom.back().name), c.kind == std::string("blur") ? "radius" : "value");
        }
    }
    // A stack never goes into a stack.
    f.choose((std::string("Add Graphic/") + stack->getName()).c_str());
    EXPECT_EQ(f.elements().size(), 5u);
}

TEST(GraphicControl, ElementsNeverShrinkBelowTenPixels) {
    struct Case {
        const char* what;
        vec2 from, to;
        uint32_t modifiers;
    };
    // Body drags with Control grow (dx, up) around the centre, with Shift (up, up); the w and h
    // cells grow by up.
    for (const Case& c : {Case{"control", {100, 80}, {-400, 600}, Canvas::kControl},
                          Case{"control+shift", {100, 80}, {100, 600}, Canvas::kControl | Canvas::kShift},
                          Case{"w cell", {100, 20}, {100, 600}, 0}, Case{"h cell", {140, 20}, {140, 600}, 0}}) {
        CanvasFixture f;
        f.stackWithImages();
        f.drag(c.from, c.to, c.modifiers);
        const auto images = f.elements();
        const AM_Rect small = images[0]->getBounds(), big = images[1]->getBounds();
        EXPECT_GE(small.width, 10.0f) << c.what;
        EXPECT_GE(small.height, 10.0f) << c.what;
        EXPECT_TRUE(small.width == 10.0f || small.height == 10.0f) << c.what;
        // Both shrank by the same amount.
        EXPECT_EQ(big.width - small.width, 10.0f) << c.what;
    }
    // Growing and moving work as they say.
    CanvasFixture f;
    f.stackWithImages();
    f.drag(vec2{100, 80}, vec2{110, 70}, Canvas::kControl);  // dx 10, up 10
    EXPECT_EQ(f.elements()[0]->getBounds(), (AM_Rect{85, 65, 30, 30}));
    f.drag(vec2{100, 80}, vec2{103, 84});
    EXPECT_EQ(f.elements()[0]->getBounds(), (AM_Rect{88, 69, 30, 30}));
    EXPECT_EQ(f.canvas->getTopProperties()[0].value != nullptr, true);
    f.canvas->refreshStackProperties();
    EXPECT_EQ(*static_cast<float*>(f.canvas->getTopProperties()[0].value), 83.0f);  // the union's left
}

TEST(GraphicControl, BlendModesFromScriptsStayInsideTheList) {
    struct Case {
        const char* value;
        int32_t index;
        const char* written;
    };
    for (const Case& c : {Case{"3", 3, "screen"}, Case{"screen", 3, "screen"}, Case{"erase", 12, "erase"}, Case{"foo", 1, "normal"},
                          Case{"13", 1, "normal"}, Case{"-1", 1, "normal"}, Case{"99999999999", 1, "normal"}, Case{"0", 0, nullptr}}) {
        CanvasFixture f;
        vexa_test::LogCapture log;
        EXPECT_TRUE(f.canvas->readProperty("blendMode", 0, c.value)) << c.value;
        EXPECT_EQ(f.canvas->getBlendModeIndex(), c.index) << c.value;
        EXPECT_EQ(log.has("ignored"), c.index == 1) << c.value;
        AM_LayoutWriter writer;
        f.canvas->writeControl(writer);
        const std::string text = writer.text();
        const size_t at = text.find("name='blendMode'");
        if (c.written == nullptr)
            EXPECT_EQ(at, std::string::npos) << c.value;
        else
            EXPECT_NE(text.find(std::string("name='blendMode' id='0' value='") + c.written + "'"), std::string::npos) << c.value << text;
    }
}

TEST(GraphicControl, TheWheelMovesTheSelectedTuningParameterByItsStepWithinItsRange) {
    CanvasFixture f;
    f.e.viewMan->handleMouseMove(vec2{100, 80}, 0);  // over the body
    AM_MenuItem item;
    item.command = AM_MenuCommand::make(5, 57);  // tuning 7, "perlinN"
    ASSERT_TRUE(f.canvas->handleMenuCommand(0, 0, true, item));
    EXPECT_STREQ(f.canvas->getTuning(f.canvas->getSelectedTuning()).name, "perlinN");
    std::vector<float> seen;
    for (int32_t i = 0; i < 10; ++i) {
        f.canvas->mouseWheel(1, 0);
        seen.push_back(f.canvas->getTuning(7).value);
    }
    EXPECT_EQ(seen, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 8, 8}));
    for (int32_t i = 0; i < 10; ++i)
        f.canvas->mouseWheel(-3, 0);
    EXPECT_EQ(f.canvas->getTuning(7).value, 0.0f);
    // Commands 5 with high words 100-112 and 200-499 set the blend mode and the mode value.
    item.command = AM_MenuCommand::make(5, 104);
    f.canvas->handleMenuCommand(0, 0, true, item);
    EXPECT_EQ(f.canvas->getBlendModeIndex(), 4);
    item.command = AM_MenuCommand::make(5, 207);
    f.canvas->handleMenuCommand(0, 0, true, item);
    EXPECT_EQ(f.canvas->getModeValue(), 7);
}

TEST(GraphicControl, TheStackRendersIntoTheOffscreenBufferAtBothScales) {
    for (const float scale : {1.0f, 2.0f}) {
        CanvasFixture f;
        f.stackWithImages();
        auto context = f.e.context(200, 160, scale);
        f.canvas->draw(*context);
        const AM_Context* buffer = f.canvas->getBuffer();
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->getPixelBuffer().getWidth(), int32_t(200 * scale));
        const auto at = [&](const AM_Context& c, float x, float y) { return Editor::pixel(c, int32_t(x * scale), int32_t(y * scale)); };
        // The blue image covers the red one; around it the buffer stays clear.
        EXPECT_EQ(at(*buffer, 100, 80), 0xFF0000FFu) << scale;
        EXPECT_EQ(at(*buffer, 87, 67), 0xFF0000FFu) << scale;
        EXPECT_EQ(at(*buffer, 60, 80), 0x00000000u) << scale;
        EXPECT_EQ(at(*context, 100, 80), 0xFF0000FFu) << scale;
        // A hidden element draws nothing.
        f.elements()[1]->setVisible(false);
        f.canvas->draw(*context);
        EXPECT_EQ(at(*buffer, 100, 80), 0xFFFF0000u) << scale;
    }
}

TEST(GraphicControl, ASelectionInTheCanvasOrTheNodeViewShowsInBoth) {
    CanvasFixture f;
    f.attachNodeView();
    ASSERT_EQ(f.canvas->getNodeView(), f.nodes);
    AM_View_StackGraphic* stack = f.stackWithImages();
    EXPECT_EQ(f.nodes->getRoot(), stack->getRootFolder());
    const auto rows = f.nodes->listRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[1].node->isSelected());
    // The node view selects the first row: the canvas's bottom strip shows that image.
    f.nodes->keyChar(AM_ViewControl::kKeyUp, 0);
    EXPECT_EQ(stack->getSelectedElement(), f.elements()[0]);
    const auto& bottom = f.canvas->getBottomProperties();
    ASSERT_FALSE(bottom.empty());
    EXPECT_STREQ(bottom[0].name, "x");
    EXPECT_EQ(*static_cast<float*>(bottom[0].value), 90.0f);
    // Hiding it in the node view reaches the canvas, which redraws.
    f.e.viewMan->clearDirtyArea();
    f.nodes->mouseDown(vec2{230, 24 + 20}, 0);  // the eye column of row 0
    f.nodes->mouseUp(vec2{230, 24 + 20}, 0);
    EXPECT_TRUE(f.elements()[0]->isHidden());
    EXPECT_TRUE(f.e.viewMan->getDirtyArea().contains(vec2{100, 80}));
    // The node view is written as the canvas's client and found again.
    AM_LayoutWriter writer;
    f.canvas->writeProperties(writer);
    EXPECT_NE(writer.text().find(std::string("name='clientNodeView' id='1' value='") + f.nodes->getName() + "'"), std::string::npos);
    vexa_test::LogCapture log;
    EXPECT_TRUE(f.canvas->readProperty("clientNodeView", 1, "nobody"));
    EXPECT_TRUE(log.has("WOOOPS... "));
    EXPECT_EQ(f.canvas->getNodeView(), f.nodes);
}

TEST(GraphicControl, StripKeysAndDeleteAreUndoSteps) {
    CanvasFixture f;
    f.stackWithImages();
    AM_View_StackElement* blue = f.elements()[1];
    // A drag up on the bottom cell "x" (the first of seven, of the selected blue image).
    const auto& bottom = f.canvas->getBottomProperties();
    ASSERT_EQ(bottom.size(), 7u);
    f.drag(vec2{10, 150}, vec2{10, 138});
    EXPECT_EQ(blue->getBounds().x, 97.0f);
    ASSERT_TRUE(f.e.viewMan->undo());
    EXPECT_EQ(blue->getBounds().x, 85.0f);
    // The opacity cell keeps its range.
    f.drag(vec2{4 * 200.0f / 7 + 5, 150}, vec2{4 * 200.0f / 7 + 5, -500});
    EXPECT_EQ(blue->getOpacity(), 1.0f);
    // Arrows move by one pixel, with Shift by ten; each is a step.
    f.canvas->keyChar(AM_ViewControl::kKeyRight, 0);
    f.canvas->keyChar(AM_ViewControl::kKeyDown, AM_ViewControl::kShift);
    EXPECT_EQ(blue->getBounds(), (AM_Rect{86, 75, 30, 30}));
    ASSERT_TRUE(f.e.viewMan->undo());
    EXPECT_EQ(blue->getBounds(), (AM_Rect{86, 65, 30, 30}));
    // Delete removes the selected element; undo brings it back in its place.
    f.canvas->keyChar(AM_ViewControl::kKeyDelete, 0);
    ASSERT_EQ(f.elements().size(), 1u);
    ASSERT_TRUE(f.e.viewMan->undo());
    ASSERT_EQ(f.elements().size(), 2u);
    EXPECT_EQ(f.elements()[1], blue);
    ASSERT_TRUE(f.e.viewMan->redo());
    EXPECT_EQ(f.elements().size(), 1u);
}

TEST(GraphicControl, DeletedNodeViewsStacksAndCanvasesLeaveNoPointerBehind) {
    {
        CanvasFixture f;
        f.attachNodeView();
        f.stackWithImages();
        delete f.nodes;
        EXPECT_EQ(f.canvas->getNodeView(), nullptr);
        f.elements()[0]->moveBy(1, 1);  // reports to the canvas, which tells no node view
    }
    {
        // A stack deleted while attached is forgotten by the canvas and by the node view.
        CanvasFixture f;
        f.attachNodeView();
        auto stack = std::make_unique<AM_View_StackGraphic>("Loose");
        auto* image = new AM_View_StackImage("i", AM_Rect{0, 0, 20, 20});
        image->setGraphic(f.e.viewMan->findGraphic("redImg"));
        stack->addElement(image);
        f.canvas->attachStack(stack.get());
        image->select();
        ASSERT_FALSE(f.canvas->getBottomProperties().empty());
        stack.reset();
        EXPECT_EQ(f.canvas->getStack(), nullptr);
        EXPECT_EQ(f.nodes->getRoot(), nullptr);
        auto context = f.e.context(500, 300);
        f.canvas->draw(*context);
        f.nodes->draw(*context);
        f.drag(vec2{100, 80}, vec2{120, 90});
        EXPECT_TRUE(f.canvas->getBottomProperties().empty());
    }
    {
        // A canvas deleted before its stack: the elements report to nobody.
        CanvasFixture f;
        AM_View_StackGraphic* stack = f.stackWithImages();
        delete f.canvas;
        f.canvas = nullptr;
        stack->forEachElement([](AM_View_StackElement& e) { EXPECT_EQ(e.getStackController(), nullptr); });
        stack->getRootFolder()->getFirstElement()->moveBy(2, 2);
    }
}

TEST(GraphicControl, BlendModeAndNodeViewReadBackFromTheWrittenSkin) {
    CanvasFixture f;
    f.attachNodeView();
    ASSERT_TRUE(f.canvas->readProperty("blendMode", 0, "overlay"));
    const std::string text = f.e.viewMan->layoutScriptText();
    AM_ViewMan second;
    AM_LayoutReader reader(second);
    reader.readText(text, "written.txt");
    // The fixture's two images have no file in an Images folder: only their lines are refused.
    EXPECT_EQ(reader.refusedLines(), 2);
    auto* canvas = dynamic_cast<Canvas*>(AM_GuiObject::findControl(second.getRootControl(), f.canvas->getName()));
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->getBlendModeIndex(), 4);
    ASSERT_NE(canvas->getNodeView(), nullptr);
    EXPECT_STREQ(canvas->getNodeView()->getName(), f.nodes->getName());
    std::string withoutImages = text;
    for (const char* line : {"\nGRAPHIC name='redImg' path='0' type='png'", "\nGRAPHIC name='blueImg' path='0' type='png'"})
        withoutImages.erase(withoutImages.find(line), std::strlen(line));
    EXPECT_EQ(second.layoutScriptText(), withoutImages);
}

TEST(GraphicControlDrawing, TheCanvasWithItsStripsAndAStack) {
    for (const float scale : {1.0f, 2.0f}) {
        CanvasFixture f;
        AM_Colour background("GraphicBack", 0x303840FFu);
        f.canvas->setColour(&background, Canvas::kBackground);
        AM_View_StackGraphic* stack = f.stackWithImages();
        f.choose("Add New.../blur");
        dynamic_cast<AM_View_StackBlur*>(f.e.viewMan->getSkinGraphics().back())->setRadius(2);
        f.elements()[1]->select();
        f.elements()[1]->moveBy(30, 0);
        stack->deselectAll();
        f.elements()[1]->select();
        // Wide enough for the numbers of seven cells.
        f.canvas->growBy(300, 0);
        auto context = f.e.context(500, 160, scale);
        f.canvas->draw(*context);
        const std::string reference = scale == 1.0f ? "graphiccontrol" : "graphiccontrol_x2";
        Editor::savePng(*context, reference);
        EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOf(*context), "editors", reference), "");
    }
}

}  // namespace
