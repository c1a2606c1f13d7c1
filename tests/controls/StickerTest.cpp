/*
 * Checks a sticker that shows one image of a set, chosen by name, and can be dragged about inside
 * its pane. StickerEditor writes good and bad image files, loads them into the set and hands out
 * stickers connected to the text and position parameters. Texts that a sticker sends are stored as
 * the engine's records, so a choice made with the wheel can be read back by its name. The tests
 * cover placing on the timer, dragging, the choice of image with its fallback, the custom-folder
 * command and the script lines.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/AM_Controls.h"
#include "controls/AM_View_Sticker.h"
#include "controls/ControlsFixture.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_LayoutScript.h"
#include "render/AM_Graphic.h"
#include "render/AM_PNGCodec.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

using vexa_test::Editor;

// One opaque colour over the whole area, so a single pixel is enough to tell which image was
// drawn.
AM_Image picture(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
    AM_Image out;
    out.width = w;
    out.height = h;
    out.rgba.resize(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
        out.rgba[i] = r;
        out.rgba[i + 1] = g;
        out.rgba[i + 2] = b;
        out.rgba[i + 3] = 255;
    }
    return out;
}

// Cuts the text to 63 bytes, so the last byte of the zero-filled record still ends the string.
std::vector<uint8_t> textRecord(const std::string& text) {
    std::vector<uint8_t> record(64, 0);
    std::memcpy(record.data(), text.data(), std::min<size_t>(text.size(), 63));
    return record;
}

// A pane at (100, 100) of 200 x 100 holding the sticker; the image set's frames are files of a
// folder: "1_Red.png", a broken file, a PNG wider than any image may be, and "Blue.png".
struct StickerEditor {
    Editor e;
    vexa_test::TempFolder folder{"vexa-sticker"};
    // Parameter ids, -1 until the constructor has added them.
    int32_t text = -1, name = -1, x = -1, y = -1;
    AM_ViewControl* pane = nullptr;
    AM_MultiFrameGraphic* set = nullptr;
    AM_PNGGraphic* missing = nullptr;

    StickerEditor() {
        const int32_t m = e.engine.addModule("STK");
        text = e.engine.addParameter(m, "Text", AM_ParamType::kComplexText, 0, 32, 0);
        name = e.engine.addParameter(m, "Image", AM_ParamType::kComplexText, 0, 64, 0);
        // -1 lies below every position in the pane and stands for a place that has not been stored
        // yet.
        x = e.engine.addParameter(m, "PosX", AM_ParamType::kContinuous, -1, 2000, -1);
        y = e.engine.addParameter(m, "PosY", AM_ParamType::kContinuous, -1, 2000, -1);
        e.start(400, 300);
        // Texts set by the stickers come back as the engine's texts.
        e.viewInterface->onStringParameter = [this](const ParamInfo* info, const char* value) {
            // Both may be null, and neither a record without an id nor a text from a null pointer
            // can be made.
            if (info != nullptr && value != nullptr)
                e.viewInterface->records[info->ParamID] = textRecord(value);
        };
        pane = e.add("Pane", AM_Rect{100, 100, 200, 100});
        // The name matters: the custom-folder test expects it as the name of the folder.
        set = new AM_MultiFrameGraphic("Stickers");
        AM_PNGCodec::write(folder.path() / "1_Red.png", picture(8, 8, 255, 0, 0));
        // Begins like a PNG but has no valid data after that, so the failure comes from reading
        // the file and not from a missing one.
        folder.write("2_Broken.png", "\x89PNG not really");
        AM_PNGCodec::write(folder.path() / "3_Huge.png", picture(9000, 1, 0, 255, 0));
        AM_PNGCodec::write(folder.path() / "Blue.png", picture(8, 8, 0, 0, 255));
        // The order fixes the frame indexes the tests use: 0 red, 1 broken, 2 too wide, 3 blue.
        for (const char* file : {"1_Red.png", "2_Broken.png", "3_Huge.png", "Blue.png"}) {
            auto* frame = new AM_PNGGraphic(file);
            // The result is not looked at, and a frame that failed is added all the same. It keeps
            // its index, and the sticker has to deal with it.
            frame->load(folder.path() / file);
            set->addFrame(frame);
        }
        e.viewMan->addGraphic(set);
        missing = new AM_PNGGraphic("missing");
        // Cyan occurs in none of the files, so it marks the fallback without doubt.
        missing->setImage(picture(4, 4, 0, 255, 255));
        e.viewMan->addGraphic(missing);
    }
    // Without positions the two position ports stay unconnected, for tests that connect them later
    // or need a sticker that can't be placed.
    AM_View_Sticker* sticker(const AM_Rect& bounds, bool movable, bool positions = true) {
        auto* s = e.addAs<AM_View_Sticker>("Sticker", bounds, pane);
        s->setGraphic(set, AM_View_Sticker::kImageSet);
        s->setGraphic(missing, AM_View_Sticker::kMissing);
        s->setMovable(movable);
        s->setText("");
        s->connectParameterPort(AM_View_Sticker::kImageName, e.viewInterface->getParamInfo(name, false));
        if (positions) {
            s->connectParameterPort(AM_View_Sticker::kPositionX, e.viewInterface->getParamInfo(x, false));
            s->connectParameterPort(AM_View_Sticker::kPositionY, e.viewInterface->getParamInfo(y, false));
        }
        return s;
    }
};

TEST(Sticker, TheFirstTickPlacesAMovableStickerAtItsStoredPlaceInsideThePane) {
    struct Row {
        AM_Rect layout;
        float storedX, storedY;
        vec2 placed;
    };
    // The pane spans 100 to 300 across and 100 to 200 down. A sticker of 64 x 12 can therefore lie
    // at most at x 300 - 64 = 236 and y 200 - 12 = 188. Stored places count from the pane's
    // corner: 20, 30 becomes 120, 130.
    const Row rows[] = {
        {{150, 150, 64, 12}, -1, -1, {150, 150}},   // unset: the layout position
        {{280, 195, 64, 12}, -1, -1, {236, 188}},   // unset and outside: clamped into the pane
        {{150, 150, 64, 12}, 20, 30, {120, 130}},   // stored, relative to the pane
        {{150, 150, 64, 12}, 500, -1, {150, 150}},  // one unset: the layout position
        {{150, 150, 64, 12}, 500, 40, {236, 140}},  // stored beyond the pane: clamped
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.storedX << ", " << row.storedY);
        StickerEditor s;
        s.e.engine.values[size_t(s.x)] = row.storedX;
        s.e.engine.values[size_t(s.y)] = row.storedY;
        AM_View_Sticker* sticker = s.sticker(row.layout, true, false);
        // Connected with the layout's values still unset (as a new instance).
        s.e.engine.values[size_t(s.x)] = -1;
        s.e.engine.values[size_t(s.y)] = -1;
        sticker->connectParameterPort(AM_View_Sticker::kPositionX, s.e.viewInterface->getParamInfo(s.x, false));
        sticker->connectParameterPort(AM_View_Sticker::kPositionY, s.e.viewInterface->getParamInfo(s.y, false));
        // The stored place reaches the engine after the ports are connected, so a sticker that
        // kept what it saw on connecting would end at the layout position.
        s.e.engine.values[size_t(s.x)] = row.storedX;
        s.e.engine.values[size_t(s.y)] = row.storedY;
        sticker->setVisible(true);
        // Asking for visibility is not enough before the first tick; otherwise the sticker would
        // show at the layout position and then jump.
        EXPECT_FALSE(sticker->isVisible()) << "hidden until placed";
        // The tick is the only thing that places it, so the rest of the test makes no sense
        // without the timer.
        ASSERT_TRUE(sticker->isInTimerChain());
        sticker->onTimer();
        EXPECT_EQ(sticker->getBounds().x, row.placed.x);
        EXPECT_EQ(sticker->getBounds().y, row.placed.y);
        EXPECT_TRUE(sticker->isVisible());
        EXPECT_TRUE(sticker->isPositioned());
        // Placing happens once; after it the sticker no longer needs the timer.
        EXPECT_FALSE(sticker->isInTimerChain());
    }
}

TEST(Sticker, ADragStopsAtThePaneEdgeAndStoresThePositionInThePane) {
    StickerEditor s;
    AM_View_Sticker* sticker = s.sticker(AM_Rect{150, 150, 64, 12}, true);
    // Places the sticker at its layout position, 150, 150, before the drag starts.
    sticker->onTimer();
    // Takes hold 10 px right and 5 px below the sticker's corner.
    EXPECT_TRUE(sticker->mouseDown(vec2{160, 155}, 0));
    sticker->mouseDrag(vec2{400, 100}, 0);
    // The pointer at 400, 100 would put the corner at 390, 95. The pane limits that to 236, 100,
    // and what is stored is relative to the pane: 136, 0.
    EXPECT_EQ(sticker->getBounds().x, 236.0f) << "the right edge on the pane's";
    EXPECT_EQ(sticker->getBounds().y, 100.0f);
    EXPECT_FLOAT_EQ(s.e.engine.values[size_t(s.x)], 136.0f);
    EXPECT_FLOAT_EQ(s.e.engine.values[size_t(s.y)], 0.0f);
    sticker->mouseUp(vec2{400, 100}, 0);
    // A sticker that is not movable takes the press and stays.
    AM_View_Sticker* fixed = s.sticker(AM_Rect{110, 110, 64, 12}, false, false);
    EXPECT_TRUE(fixed->mouseDown(vec2{115, 115}, 0));
    fixed->mouseDrag(vec2{200, 150}, 0);
    // The press was taken, so the drag did reach the sticker and was ignored there.
    EXPECT_EQ(fixed->getBounds().x, 110.0f);
}

TEST(Sticker, MovableWithoutPositionPortsStaysHiddenOutsideEditMode) {
    StickerEditor s;
    AM_View_Sticker* sticker = s.sticker(AM_Rect{150, 150, 64, 12}, true, false);
    // Several ticks, to show that it goes on waiting and does not give up and appear at the layout
    // position.
    for (int tick = 0; tick < 3; ++tick)
        sticker->onTimer();
    sticker->setVisible(true);
    EXPECT_FALSE(sticker->isVisible());
    // Without the ports it is never placed, so it also never leaves the timer.
    EXPECT_TRUE(sticker->isInTimerChain());
    sticker->setEditable(true);
    // Visibility is asked for again, now in edit mode, where a sticker without a place has to be
    // reachable.
    sticker->setVisible(true);
    EXPECT_TRUE(sticker->isVisible());
}

TEST(Sticker, ImagesThatFailToLoadAreSkippedAndAnUnknownNameShowsTheFallback) {
    StickerEditor s;
    AM_View_Sticker* sticker = s.sticker(AM_Rect{120, 120, 8, 8}, false);
    vexa_test::LogCapture log;
    // An empty name chooses the first image that loads.
    EXPECT_EQ(sticker->getImageIndex(), 0);
    // A frame that failed to load has an index but must not be chosen by the wheel or the menu.
    EXPECT_FALSE(sticker->frameLoads(1));
    EXPECT_FALSE(sticker->frameLoads(2)) << "9000 pixels wide is refused";
    // The wheel skips the broken and the huge file, and at the end turns back.
    sticker->mouseWheel(1, 0);
    EXPECT_EQ(sticker->getImageIndex(), 3);
    // The name is what gets stored, not the index.
    EXPECT_EQ(s.e.viewInterface->getTextParameter(s.name, 64), "Blue.png");
    EXPECT_TRUE(log.has("Background Image 2_Broken.png can not be loaded, will skip this one and try next image\n")) << log.text();
    sticker->mouseWheel(1, 0);
    // No image that loads comes after 3, so the choice stays there.
    EXPECT_EQ(sticker->getImageIndex(), 3);
    sticker->mouseWheel(-1, 0);
    // Going back passes over 2 and 1 in one step.
    EXPECT_EQ(sticker->getImageIndex(), 0);
    // The menu marks the broken images and choosing one changes nothing.
    const AM_MenuModel& menu = vexa_test::chooseFromMenu(s.e, *sticker, vec2{122, 122}, "Broken (Format Error)");
    // The labels leave out the leading number and the extension: \"1_Red.png\" becomes \"Red\".
    EXPECT_EQ(vexa_test::menuTexts(menu.items), (std::vector<std::string>{"Red", "Broken (Format Error)", "Huge (Format Error)", "Blue"}));
    EXPECT_TRUE(log.has("the image 2_Broken.png has failed to load. we should do something about it."));
    EXPECT_EQ(sticker->getImageIndex(), 0);

    struct Row {
        const char* name;
        uint32_t colour;
    };
    for (const Row row : {Row{"Blue.png", 0xFF0000FFu}, Row{"1_Red.png", 0xFFFF0000u}, Row{"No such image", 0xFF00FFFFu}, Row{"2_Broken.png", 0xFF00FFFFu}}) {
        // Changes the text behind the sticker's back, as a new value from the engine would.
        s.e.viewInterface->records[s.name] = textRecord(row.name);
        // The call just announces a change and brings no value; the sticker has to fetch the text
        // itself.
        sticker->setPortValue(AM_View_Sticker::kImageName, nullptr);
        auto context = s.e.context(400, 300);
        sticker->draw(*context);
        // The sticker covers 120 to 127 both ways, so 124 is well inside. A name that is not in
        // the set and one whose image failed both give the cyan fallback.
        EXPECT_EQ(Editor::pixel(*context, 124, 124), row.colour) << row.name;
    }

    // A set of one frame shows that frame.
    auto* one = new AM_MultiFrameGraphic("One");
    auto* only = new AM_PNGGraphic("only.png");
    only->setImage(picture(8, 8, 255, 255, 0));
    one->addFrame(only);
    s.e.viewMan->addGraphic(one);
    // Replaces the set of four, so an index from the old set must not be used on the new one.
    sticker->setGraphic(one, AM_View_Sticker::kImageSet);
    s.e.viewInterface->records[s.name] = textRecord("only.png");
    sticker->setPortValue(AM_View_Sticker::kImageName, nullptr);
    auto context = s.e.context(400, 300);
    sticker->draw(*context);
    EXPECT_EQ(Editor::pixel(*context, 124, 124), 0xFFFFFF00u);
}

// The custom-folder entry sends the image set's folder with '_dir'.
class RecordingCommands : public AM_CommandDispatcher {
public:
    // Keeps the code and the text of a command at the same index; a null text is kept as an empty
    // one, because a std::string can't be made from null.
    void executeCommand(AM_ViewMan*, uint32_t code, const char* text) override {
        codes.push_back(code);
        texts.emplace_back(text != nullptr ? text : "");
    }
    std::vector<uint32_t> codes;
    std::vector<std::string> texts;
};

TEST(Sticker, OpenCustomFolderSendsTheImageSetFolder) {
    StickerEditor s;
    // The folder sent is made of this path and the set's name.
    s.e.viewMan->setPath(AM_ViewMan::kImagesFolder, s.folder.path());
    RecordingCommands commands;
    // The hooks are shared by the whole program, so the pointer to this local object has to be
    // taken out again before the test ends.
    AM_ControlHooks::get().commands = &commands;
    AM_View_Sticker* sticker = s.sticker(AM_Rect{120, 120, 8, 8}, false);
    sticker->setImageCustomizable(true);
    vexa_test::chooseFromMenu(s.e, *sticker, vec2{122, 122}, "Open custom folder.. ");
    // Comes before the expectations, because a failing ASSERT leaves the function at once and
    // would keep the pointer to a destroyed object.
    AM_ControlHooks::resetForTesting();
    ASSERT_EQ(commands.codes.size(), 1u);
    EXPECT_EQ(commands.codes[0], AM_Controls::fourCC('_', 'd', 'i', 'r'));
    EXPECT_EQ(commands.texts[0], (s.folder.path() / "Stickers").string());
}

TEST(Sticker, ScriptLinesRoundTrip) {
    StickerEditor s;
    AM_View_Sticker* sticker = s.sticker(AM_Rect{120, 120, 64, 12}, false);
    // Flags come as \"YES\" or \"no\", numbers as text. The reading is checked first through the
    // getters, then the same sticker writes its lines.
    for (const auto& [name, value] : {std::pair{"movable", "YES"}, std::pair{"textEditable", "YES"}, std::pair{"textOffsetX", "3.5"},
                                      std::pair{"imageCustomizable", "no"}, std::pair{"stickerTextAlignment", "2"}})
        EXPECT_TRUE(sticker->readProperty(name, 0, value)) << name;
    EXPECT_TRUE(sticker->isMovable());
    EXPECT_TRUE(sticker->isTextEditable());
    EXPECT_EQ(sticker->getFontAlignment(), 2);
    AM_LayoutWriter writer;
    sticker->writeProperties(writer);
    const std::string text = writer.text();
    // Numbers are written with two decimals, so 3.5 comes back as 3.50 and the texts need not
    // match exactly.
    for (const char* line : {"name='movable' id='0' value='YES'", "name='textEditable' id='0' value='YES'", "name='textOffsetX' id='0' value='3.50'"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // A flag that is off leaves no line in the script.
    EXPECT_EQ(text.find("imageCustomizable"), std::string::npos);
}

}  // namespace
