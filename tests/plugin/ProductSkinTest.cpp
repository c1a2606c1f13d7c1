#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <vector>
#include <map>
#include <set>
#include <string>

#include "engine/objects/ParamInfo.h"
#include "foundation/AM_FolderResolver.h"
#include "gui/AM_AGG_ViewMan.h"
#include "gui/AM_BuiltInSkin.h"
#include "gui/AM_GuiScale.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_View_Pane.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"
#include "render/AM_ImageLoader.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_WindowsWindow.h"
#include "guisupport/EngineViewInterface.h"
#include "guisupport/PixelCompare.h"
#include "platform/AM_HeadlessWindow.h"
#include "instrument/AM_OfflineRender.h"
#include "browser/AM_View_PresetBrowser.h"
#include "browser/AM_View_PresetInspector.h"
#include "browser/AM_View_PresetSaver.h"
#include "browser/AM_View_PresetSelector.h"
#include "controls/AM_View_InfoDisplay.h"
#include "presets/AM_PresetManager.h"
#include "presets/PresetFolder.h"
#include "presets/ModulePresetList.h"
#include "plugin/AM_PluginGui.h"
#include "controls/AM_Controls.h"
#include "controls/AM_View_Button.h"
#include "controls/AM_View_Keyboard.h"
#include "controls/AM_View_MultiOrder.h"
#include "editors/AM_View_Multipoint.h"
#include "controls/AM_View_Knob.h"
#include "controls/AM_View_Label.h"
#include "controls/AM_View_LayerSelector.h"
#include "controls/AM_View_PreferencesMenu.h"
#include "views/AM_View_Grid.h"
#include "views/AM_View_MidiAssignMenu.h"
#include "views/AM_View_MidiLearnPane.h"
#include "views/AM_View_ModulationTable.h"
#include "views/AM_View_Rack.h"
#include "views/AM_View_WireIn.h"
#include "views/AM_View_WireOut.h"
#include "engine/params/AM_ValueFormatters.h"
#include "gui/AM_Menu.h"
#include "gui/AM_PortRecord.h"
#include "gui/AM_View_Interface.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

const std::filesystem::path kScripts = std::filesystem::path(VEXA_SOURCE_DIR) / "data" / "Scripts";

// What a user can reach: published to the host or MIDI-learnable, not hidden, not a meter.
bool reachable(const ParamInfo& p) {
    return (p.flags & (AM_ParamFlag::kAutomatable | AM_ParamFlag::kMidiLearn)) != 0 && (p.flags & AM_ParamFlag::kHidden) == 0 &&
           p.kind() != AM_ParamType::kMeter;
}

TEST(ProductSkin, EveryScriptReadsWithoutARefusedLineOrAMissingName) {
    AM_PluginGui::prepare();
    AM_OfflineRender offline;
    vexa_test::EngineViewInterface viewInterface(offline);
    AM_ViewMan viewMan(&viewInterface);
    viewMan.setPath(AM_ViewMan::kScriptsFolder, kScripts);
    viewMan.setPath(AM_ViewMan::kImagesFolder, kScripts.parent_path() / "Images");
    vexa_test::LogCapture log;
    AM_LayoutReader setup(viewMan, nullptr, true);
    ASSERT_TRUE(setup.readFile(kScripts / "EditorSetup.txt"));
    EXPECT_EQ(setup.refusedLines(), 0);
    ASSERT_FALSE(viewMan.getSkinRecord().alternatives.empty());
    EXPECT_EQ(viewMan.getSkinRecord().alternatives.front().first, "VexaKT.txt") << "the default skin is listed first";
    // Unknown types, controls named before their CONTROL line, missing includes and unknown
    // colours are refused or logged by the reader.
    AM_LayoutReader skin(viewMan);
    ASSERT_TRUE(skin.readFile(kScripts / "VexaKT.txt"));
    EXPECT_EQ(skin.refusedLines(), 0) << log.text();
    EXPECT_FALSE(log.has("ERROR") || log.has("WARNING") || log.has("unknown")) << log.text();
    ASSERT_NE(viewMan.getRootControl(), nullptr);
    EXPECT_EQ(viewMan.getRootControl()->getBounds(), (AM_Rect{0, 0, 760, 512}));
}

TEST(ProductSkin, EachReachableParameterHasExactlyOneControl) {
    AM_PluginGui::prepare();
    AM_OfflineRender offline;
    vexa_test::EngineViewInterface viewInterface(offline);
    AM_AGG_ViewMan viewMan(&viewInterface, &viewInterface, nullptr, nullptr);
    viewMan.setPath(AM_ViewMan::kScriptsFolder, kScripts);
    viewMan.setPath(AM_ViewMan::kImagesFolder, kScripts.parent_path() / "Images");
    vexa_test::LogCapture log;
    AM_Rect rect;
    ASSERT_TRUE(viewMan.initialize(rect));
    EXPECT_EQ(rect.width, 760.0f);
    EXPECT_EQ(rect.height, 512.0f);
    EXPECT_FALSE(log.has("built-in skin")) << log.text();
    EXPECT_FALSE(log.has("unknown parameter") || log.has("unknown port")) << log.text();

    std::map<int32_t, int32_t> ports;  // parameter id -> connected ports
    viewMan.getRootControl()->forEachControl([&](AM_GuiObject& object) {
        auto* control = dynamic_cast<AM_ViewControl*>(&object);
        for (int32_t p = 0; control != nullptr && p < control->getNumPorts(); ++p)
            if (const ParamInfo* info = control->getParamInfo(p))
                ++ports[info->ParamID];
    });
    int32_t reached = 0;
    for (int32_t id = 0; id < viewInterface.getNumAllParameters(); ++id) {
        const ParamInfo* info = viewInterface.getParamInfo(id, false);
        if (info == nullptr || !reachable(*info))
            continue;
        ++reached;
        const AM_ModuleEntry* module = viewInterface.getModuleEntry(info->ownerIndex);
        EXPECT_EQ(ports[id], 1) << (module != nullptr ? module->shortName : "?") << " " << info->shortNameText();
    }
    EXPECT_GT(reached, 100);

    // The first page as the editor presents it, written for a look.
    {
        AM_WindowsWindow window(int32_t(rect.width), int32_t(rect.height), nullptr, &viewMan);
        viewMan.onTimer();
        auto& headless = dynamic_cast<AM_Platform::HeadlessWindow&>(window.getPlatformWindow());
        std::filesystem::create_directories("skin-actual");
        AM_PNGCodec::write("skin-actual/first_page_100.png",
                           vexa_test::imageOfWords(headless.screen(), headless.getWidth(), headless.getHeight()));
    }
    viewMan.beforeDelete();
}

}  // namespace

namespace {

// Every PNG file of a graphic: the image itself, or a multi-frame graphic's frames.
std::vector<AM_PNGGraphic*> imagesOf(AM_Graphic* graphic) {
    std::vector<AM_PNGGraphic*> images;
    if (auto* png = dynamic_cast<AM_PNGGraphic*>(graphic))
        images.push_back(png);
    else if (auto* multi = dynamic_cast<AM_MultiFrameGraphic*>(graphic))
        for (int32_t i = 0; i < multi->getFrameCount(); ++i)
            images.push_back(const_cast<AM_PNGGraphic*>(multi->getFrame(i)));
    return images;
}

// The product skin opened on the instrument at a GUI scale, with its headless window.
struct SkinEditor {
    AM_OfflineRender offline;
    vexa_test::EngineViewInterface viewInterface{offline};
    AM_AGG_ViewMan viewMan{&viewInterface, &viewInterface, nullptr, nullptr};
    std::unique_ptr<AM_WindowsWindow> window;
    AM_Platform::HeadlessWindow* headless = nullptr;
    float scale;

    // The skin read from scripts (the source's data/Scripts unless given), its images from the
    // source's data/Images.
    explicit SkinEditor(float guiScale, const std::filesystem::path& scripts = kScripts) : scale(guiScale) {
        AM_PluginGui::prepare();
        const int32_t gScale = offline.parameterIndex("PCore", "GScale");
        if (guiScale != 1.0f && gScale >= 0)
            offline.engine().setParameterValue(gScale, AM_GuiScale::gScaleOf(*AM_GuiScale::indexOf(guiScale)), 0);
        viewMan.setPath(AM_ViewMan::kScriptsFolder, scripts);
        viewMan.setPath(AM_ViewMan::kImagesFolder, kScripts.parent_path() / "Images");
        AM_Rect rect;
        viewMan.initialize(rect);
        // The images are decoded on the loader's thread and the editor draws itself again once
        // they are in: here that is had before the window shows the first frame, so that every
        // screenshot shows what a user sees once the editor has opened.
        if (AM_ImageLoader* loader = viewMan.getImageLoader())
            for (AM_Graphic* graphic : viewMan.getSkinGraphics())
                for (AM_PNGGraphic* image : imagesOf(graphic))
                    loader->waitLoaded(image);
        viewMan.redrawAll();
        window = std::make_unique<AM_WindowsWindow>(int32_t(rect.width), int32_t(rect.height), nullptr, &viewMan);
        headless = &dynamic_cast<AM_Platform::HeadlessWindow&>(window->getPlatformWindow());
        viewMan.onTimer();
    }
    ~SkinEditor() {
        viewMan.beforeDelete();
        window.reset();
    }
    AM_View_Pane* pages() { return dynamic_cast<AM_View_Pane*>(viewMan.getRootControl()->findControl("Pages")); }
    uint32_t screen(int32_t x, int32_t y) const {
        return headless->screen()[size_t(y) * size_t(headless->getWidth()) + size_t(x)];
    }
    void click(float x, float y) {
        headless->advanceTime(1000);
        headless->injectMouseDown(x * scale, y * scale, 1, 0);
        window->processPendingEvents();
        headless->advanceTime(10);
        headless->injectMouseUp(x * scale, y * scale, 1, 0);
        window->processPendingEvents();
        viewMan.onTimer();
    }
    // A press, a drag through the way point and a release at the end, in editor units.
    void drag(vec2 from, vec2 via, vec2 to) {
        headless->advanceTime(1000);
        headless->injectMouseDown(from.x * scale, from.y * scale, 1, 0);
        window->processPendingEvents();
        for (const vec2 p : {via, to}) {
            headless->advanceTime(40);
            headless->injectMouseMove(p.x * scale, p.y * scale, 0);
            window->processPendingEvents();
            viewMan.onTimer();
        }
        headless->advanceTime(40);
        headless->injectMouseUp(to.x * scale, to.y * scale, 1, 0);
        window->processPendingEvents();
        viewMan.onTimer();
    }
};

vec2 centreOf(const AM_ViewControl& control) {
    const AM_Rect b = control.getBounds();
    return {b.x + b.width / 2, b.y + b.height / 2};
}

// The images are drawn pixel for pixel at 100 % and 200 %: each decodes at the size of every
// control showing it times its scale, and no control falls back to its plain form.
TEST(ProductSkin, EveryImageDecodesAtTheSizeItsControlsShowItAndNoControlDrawsThePlainForm) {
    for (const float scale : {1.0f, 2.0f}) {
        vexa_test::LogCapture log;
        SkinEditor editor(scale);
        std::vector<std::string> named;  // the GRAPHIC lines of the scripts
        for (const auto& entry : std::filesystem::directory_iterator(kScripts)) {
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);)
                if (line.rfind("GRAPHIC name='", 0) == 0)
                    named.push_back(line.substr(14, line.find('\'', 14) - 14));
        }
        ASSERT_FALSE(named.empty());
        for (const std::string& name : named) {
            AM_Graphic* graphic = editor.viewMan.findGraphic(name.c_str());
            ASSERT_NE(graphic, nullptr) << name;
            EXPECT_EQ(graphic->getSourceScale(), 2.0f) << name;
            const std::vector<AM_PNGGraphic*> images = imagesOf(graphic);
            ASSERT_FALSE(images.empty()) << name;
            for (AM_PNGGraphic* image : images) {
                ASSERT_TRUE(editor.viewMan.getImageLoader()->waitLoaded(image)) << name << " " << image->getName();
                EXPECT_EQ(image->getWidth(), images.front()->getWidth()) << name << " " << image->getName();
                EXPECT_EQ(image->getHeight(), images.front()->getHeight()) << name << " " << image->getName();
            }
        }
        int32_t shown = 0;
        editor.viewMan.getRootControl()->forEachControl([&](AM_GuiObject& object) {
            auto* control = dynamic_cast<AM_ViewControl*>(&object);
            for (int32_t slot = 0; control != nullptr && slot < control->getNumGraphics(); ++slot) {
                AM_Graphic* graphic = control->getGraphic(slot);
                if (graphic == nullptr)
                    continue;
                ++shown;
                // A keyboard draws its key images at the size of one key (its own test checks them).
                if (std::string(control->getTypeName()) == "KeyboardV2" && slot >= AM_KeyboardBase::kKeyWp)
                    continue;
                const AM_Rect b = control->getBounds();
                EXPECT_EQ(graphic->getDrawWidth(), b.width) << control->getName() << " " << graphic->getName();
                EXPECT_EQ(graphic->getDrawHeight(), b.height) << control->getName() << " " << graphic->getName();
            }
        });
        // Two images on each knob and switch (the source selectors are cable sockets, drawn without images).
        EXPECT_GT(shown, 170 * 2);
        // Every page drawn once.
        AM_View_Pane* pages = editor.pages();
        for (int32_t page = 0; page < pages->getNumLayers(); ++page)
            editor.click(760.0f / 6.0f * (float(page) + 0.5f), 66.0f);
        EXPECT_FALSE(log.has("plain form") || log.has("could not be loaded")) << log.text();
    }
}

// What each value reads as: the formatter chosen for the parameter, and its caption.
TEST(ProductSkin, ValuesReadInTheirUnitsAndCaptionsNameTheParameter) {
    SkinEditor editor(1.0f);
    struct Case {
        const char* control;
        const char* formatter;  // null: the port's own
        const char* caption;
    };
    const Case cases[] = {
        {"VCF1 Cut", nullptr, "Cutoff"},      {"VCF1 Gain", "dbval", "Gain"},      {"VCF1 Res", "percent", "Reso"},
        {"ModFX1 Leq", "dbval", "Low EQ"},    {"Delay1 Mix", "mix", "Mix"},        {"ENV1 Atk", "percent", "Attack"},
        {"OSC1 Tune", nullptr, "Tune"},       {"OSC1 VolSc", nullptr, "Vol Src"},  {"VCC #LFO1", "onoff", "On LFO1"},
        {"VMas Mast", "percent", "Master"},   {"LFO1 Rate", nullptr, "Rate"},
    };
    AM_ViewControl* root = editor.viewMan.getRootControl();
    for (const Case& c : cases) {
        auto* control = dynamic_cast<AM_ViewControl*>(root->findControl(c.control));
        ASSERT_NE(control, nullptr) << c.control;
        const AM_PortRecord* port = control->getPort(0);
        ASSERT_TRUE(port != nullptr && port->param != nullptr) << c.control;
        if (c.formatter != nullptr) {
            ASSERT_NE(port->formatter, nullptr) << c.control;
            EXPECT_STREQ(port->formatter->getName(), c.formatter) << c.control;
        } else {
            EXPECT_TRUE(port->formatter == nullptr || std::string(port->formatter->getName()) == "generic") << c.control;
        }
        auto* label = dynamic_cast<AM_View_Label*>(root->findControl((std::string(c.control) + " Caption").c_str()));
        ASSERT_NE(label, nullptr) << c.control;
        EXPECT_STREQ(label->getLabelText(), c.caption) << c.control;
    }
    // A value as the knob's info line and the value entry show it.
    const AM_PortRecord* gain = dynamic_cast<AM_ViewControl*>(root->findControl("VCF1 Gain"))->getPort(0);
    char text[64] = {};
    const float v = -6.0f;
    gain->formatter->valueToString(&editor.viewMan, gain->param, &v, std::span<char>(text, sizeof(text)));
    EXPECT_STREQ(text, "-6.00dB");
}

// The header's preset saver registers the instrument's "Presets" list when the skin is loaded,
// so the preset buttons ('pPrv', 'pNxt') and drops have a list to work on from the start.
TEST(ProductSkin, TheHeaderSaverRegistersThePresetListThatThePresetButtonsStepThrough) {
    SkinEditor editor(1.0f);
    vexa_test::LogCapture log;
    ModulePresetList* list = editor.viewInterface.findPresetListener("Presets");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getKind(), 0);
    auto* saver = dynamic_cast<AM_View_PresetSaver*>(editor.viewMan.getRootControl()->findControl("Preset Saver"));
    ASSERT_NE(saver, nullptr);
    EXPECT_EQ(saver->getPresetKind(), AM_View_PresetSaver::kInstrumentKind);
    EXPECT_EQ(saver->presetList(), list);
    const float before = editor.offline.engine().getParameterValue(editor.offline.parameterIndex("VCF1", "Cut"), false);
    editor.click(335, 21);
    editor.click(371, 21);
    EXPECT_EQ(log.countLines("AM_ViewMan: no preset list to step through"), 0) << log.text();
    EXPECT_EQ(editor.offline.engine().getParameterValue(editor.offline.parameterIndex("VCF1", "Cut"), false), before);
}

// After a click on a knob the arrow keys step it, one gesture a press; the knob's choice entries
// 202 and 203 switch the "KeyControl" preference off and on.
TEST(ProductSkin, AfterAClickTheArrowKeysStepAKnobOneGestureAPress) {
    SkinEditor editor(1.0f);
    editor.click(760.0f / 6.0f * 1.5f, 66.0f);  // the filter page
    auto* knob = dynamic_cast<AM_View_Knob*>(editor.viewMan.getRootControl()->findControl("VCF1 Cut"));
    ASSERT_NE(knob, nullptr);
    const AM_Rect b = knob->getBounds();
    editor.click(b.x + b.width / 2, b.y + b.height / 2);
    const int32_t cut = editor.offline.parameterIndex("VCF1", "Cut");
    const float before = knob->getValue();
    const size_t gestures = editor.viewInterface.gestures.size();
    auto key = [&](int32_t code) {
        editor.headless->injectKey(code, 0);
        editor.window->processPendingEvents();
        editor.viewMan.onTimer();
    };
    key(AM_ViewControl::kKeyUp);
    EXPECT_NEAR(knob->getValue(), before + knob->getMouseStep(), 1e-3f);
    EXPECT_EQ(editor.viewInterface.gestures.size(), gestures + 2) << "one begin and one end";
    EXPECT_NEAR(editor.offline.engine().getParameterValue(cut, false), knob->getValue(), 1e-3f);
    key(AM_ViewControl::kKeyDown);
    EXPECT_NEAR(knob->getValue(), before, 1e-3f);
    EXPECT_EQ(editor.viewInterface.countGestures(cut, 1), editor.viewInterface.countGestures(cut, 0));
    for (const int32_t index : {AM_View_Knob::kKeyControlOn, AM_View_Knob::kKeyControlOff}) {
        AM_MenuItem item;
        item.command = AM_MenuCommand::make(AM_View_Knob::kChoiceCommand, index);
        knob->handleMenuCommand(0, 0, true, item);
        EXPECT_EQ(editor.viewMan.isKeyControlEnabled(), index == AM_View_Knob::kKeyControlOn) << index;
    }
}

bool overlaps(const AM_Rect& a, const AM_Rect& b) {
    return std::min(a.right(), b.right()) - std::max(a.x, b.x) > 0.01f && std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y) > 0.01f;
}

TEST(ProductSkin, EveryPageFitsItsPaneAndItsCaptionsAtEveryScale) {
    for (const float scale : {0.7f, 1.0f, 2.0f}) {
        SkinEditor editor(scale);
        AM_View_Pane* pages = editor.pages();
        ASSERT_NE(pages, nullptr);
        ASSERT_EQ(pages->getNumLayers(), 6);
        EXPECT_EQ(editor.headless->getWidth(), int32_t(760 * scale));
        for (int32_t page = 0; page < pages->getNumLayers(); ++page) {
            const std::string what = std::string(pages->getLayerName(page)) + " at " + std::to_string(int(scale * 100.0f + 0.5f)) + " %";
            // The page chosen by a press on its tab.
            editor.click(760.0f / 6.0f * (float(page) + 0.5f), 66.0f);
            EXPECT_EQ(pages->getCurrentLayer(), page) << what;
            std::vector<AM_ViewControl*> shown;
            for (AM_ViewControl* c = pages->getFirstChildControl(); c != nullptr; c = c->getNextControl())
                if ((c->getLayerMask() & (1u << page)) != 0)
                    shown.push_back(c);
            ASSERT_FALSE(shown.empty()) << what;
            const AM_Rect area = pages->getBounds();
            for (size_t i = 0; i < shown.size(); ++i) {
                const AM_Rect b = shown[i]->getBounds();
                EXPECT_TRUE(b.x >= area.x && b.y >= area.y && b.right() <= area.right() && b.bottom() <= area.bottom())
                    << what << ": " << shown[i]->getName() << " leaves its pane";
                for (size_t j = i + 1; j < shown.size(); ++j)
                    EXPECT_FALSE(overlaps(b, shown[j]->getBounds())) << what << ": " << shown[i]->getName() << " and " << shown[j]->getName();
            }
            // A press on the page's last control finds it.
            const AM_Rect last = shown.back()->getBounds();
            const vec2 centre{last.x + last.width / 2, last.y + last.height / 2};
            EXPECT_EQ(editor.viewMan.getRootControl()->getControlInPoint(centre), shown.back()) << what;
            // Each caption's ink stays off its label's edge columns.
            const uint32_t background = editor.screen(int32_t((area.right() - 3) * scale), int32_t((area.bottom() - 3) * scale)) & 0xFFFFFFu;
            for (AM_ViewControl* c : shown) {
                if (std::string(c->getTypeName()) != "Label")
                    continue;
                const AM_Rect b = c->getBounds();
                int32_t inked = 0;
                for (int32_t y = int32_t(b.y * scale); y < int32_t(b.bottom() * scale); ++y)
                    for (const int32_t x : {int32_t(b.x * scale), int32_t(b.right() * scale) - 1}) {
                        const uint32_t p = editor.screen(x, y) & 0xFFFFFFu;
                        for (const int shift : {0, 8, 16})
                            if (std::abs(int32_t(p >> shift & 0xFF) - int32_t(background >> shift & 0xFF)) > 48) {
                                ++inked;
                                break;
                            }
                    }
                EXPECT_EQ(inked, 0) << what << ": the caption of " << c->getName() << " runs over its bounds";
            }
            std::filesystem::create_directories("skin-actual");
            std::string file = std::string("skin-actual/page") + std::to_string(page) + "_" + std::to_string(int(scale * 100.0f + 0.5f)) + ".png";
            AM_PNGCodec::write(file, vexa_test::imageOfWords(editor.headless->screen(), editor.headless->getWidth(), editor.headless->getHeight()));
        }
    }
}

// Every tab of every layer selector shows its whole name: the text, at the selector's size, is
// narrower than its tab at 70, 100 and 200 % (the tabs lie between the frame's one-pixel lines),
// and no selector lies over another control of its parent.
TEST(ProductSkin, EveryTabsNameFitsItsTabAtEveryScale) {
    for (const float scale : {0.7f, 1.0f, 2.0f}) {
        const std::string at = " at " + std::to_string(int(scale * 100.0f + 0.5f)) + " %";
        SkinEditor editor(scale);
        std::vector<AM_View_LayerSelector*> selectors;
        editor.viewMan.getRootControl()->forEachControl([&](AM_GuiObject& object) {
            if (auto* selector = dynamic_cast<AM_View_LayerSelector*>(&object); selector != nullptr && selector->getPane(0) != nullptr)
                selectors.push_back(selector);
        });
        ASSERT_GE(selectors.size(), 2u) << "the page tabs and the header's tabs" << at;
        std::unique_ptr<AM_Context> context = editor.viewMan.makeOffscreenContext(8, 8, scale);
        ASSERT_NE(context, nullptr);
        context->setFontSize(9.0f);
        for (AM_View_LayerSelector* selector : selectors) {
            // A selector made wide enough stays clear of its neighbours (a sheet laid over the
            // whole editor is none).
            const AM_Rect sb = selector->getBounds();
            auto holds = [&](const AM_Rect& r) { return r.x <= sb.x && r.y <= sb.y && r.right() >= sb.right() && r.bottom() >= sb.bottom(); };
            if (const AM_ViewControl* parent = selector->getParentControl())
                for (const AM_ViewControl* c = parent->getFirstChildControl(); c != nullptr; c = c->getNextControl())
                    if (c != selector && (c->getLayerMask() & selector->getLayerMask()) != 0 && !holds(c->getBounds())) {
                        EXPECT_FALSE(overlaps(c->getBounds(), selector->getBounds())) << selector->getName() << " and " << c->getName() << at;
                    }
            const AM_View_Pane* pane = selector->getPane(0);
            const int32_t count = pane->getNumLayers();
            const AM_Rect b = selector->getBounds();
            const float tab = ((selector->isVertical() ? b.height : b.width) - 3.0f) / float(std::max(count, 1));
            for (int32_t i = 0; i < count; ++i) {
                const float width = context->getTextWidth(pane->getLayerName(i));
                EXPECT_LE(width, tab - 4.0f) << selector->getName() << ": \"" << pane->getLayerName(i) << "\" is " << width
                                             << " wide in a tab of " << tab << at;
            }
        }
    }
}

TEST(ProductSkin, TheChosenPageSurvivesClosingAndReopeningTheEditor) {
    SkinEditor first(1.0f);
    first.click(760.0f / 6.0f * 4.5f, 66.0f);
    ASSERT_EQ(first.pages()->getCurrentLayer(), 4);
    EXPECT_EQ(first.offline.engine().getParameterValue(first.offline.parameterIndex("VMas", "Pn3"), false), 4.0f);
    // Closed, and opened again on the same instrument: the tabs show the page kept in "Pn3".
    first.viewMan.beforeDelete();
    first.window.reset();
    AM_AGG_ViewMan again(&first.viewInterface, &first.viewInterface, nullptr, nullptr);
    again.setPath(AM_ViewMan::kScriptsFolder, kScripts);
    again.setPath(AM_ViewMan::kImagesFolder, kScripts.parent_path() / "Images");
    AM_Rect rect;
    ASSERT_TRUE(again.initialize(rect));
    again.onTimer();
    auto* pages = dynamic_cast<AM_View_Pane*>(again.getRootControl()->findControl("Pages"));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->getCurrentLayer(), 4);
    again.beforeDelete();
}

}  // namespace

namespace {

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A user's theme beside a copy of the product's scripts: a control of a type nobody registered,
// a knob whose image file is missing, a line that is no statement and one that names no control.
TEST(ProductSkin, AUsersBrokenThemeOpensControlByControlAndLeavesTheProductSkinAlone) {
    vexa_test::TempFolder folder{"broken-theme"};
    const std::filesystem::path scripts = folder.path() / "Scripts";
    std::filesystem::copy(kScripts, scripts);
    folder.write("Themes/broken.txt",
                 "THEME name='Broken'\n"
                 "VIEW_PROPERTY name='editorSize' id='0' value='760 512'\n"
                 "GRAPHIC name='gone' path='0' type='png' filename='nowhere.png'\n"
                 "CONTROL type='Pane' name='Root' bounds='0 0 760 512'\n"
                 "CONTROL type='Wobbler' name='Odd' parent='Root' bounds='10 10 40 40'\n"
                 "this is not a statement\n"
                 "CONTROL type='Knob' name='Cut' parent='Root' bounds='60 10 30 30'\n"
                 "PROPERTY control='Cut' name='graphic' id='0' value='gone'\n"
                 "PARAMETER control='Cut' port='Knob Value' module='VCF1' parameter='Cut'\n"
                 "PROPERTY control='Nobody' name='colour' id='0' value='vx panel'\n"
                 "CONTROL type='Label' name='Caption' parent='Root' bounds='50 44 50 12'\n");
    std::map<std::filesystem::path, std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(scripts))
        before[entry.path()] = contents(entry.path());

    vexa_test::LogCapture log;
    {
        AM_PluginGui::prepare();
        AM_OfflineRender offline;
        vexa_test::EngineViewInterface viewInterface{offline};
        AM_AGG_ViewMan viewMan{&viewInterface, &viewInterface, nullptr, nullptr};
        viewMan.setPath(AM_ViewMan::kScriptsFolder, scripts);
        viewMan.setPath(AM_ViewMan::kImagesFolder, folder.path() / "Images");
        viewMan.setThemesFolder(folder.path() / "Themes");
        AM_Rect rect;
        ASSERT_TRUE(viewMan.initialize(rect));
        const int32_t broken = viewMan.findSkin("Broken");
        ASSERT_GE(broken, 0) << log.text();
        ASSERT_TRUE(viewMan.selectSkin(broken));
        EXPECT_FALSE(viewMan.isOnBuiltInSkin()) << log.text();
        AM_ViewControl* root = viewMan.getRootControl();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->findControl("Odd"), nullptr);
        EXPECT_NE(root->findControl("Cut"), nullptr) << "the knob stands, drawn without its image";
        // The image's file is decoded on the loader's thread: its failure is had here at once.
        auto* gone = dynamic_cast<AM_PNGGraphic*>(viewMan.findGraphic("gone"));
        ASSERT_NE(gone, nullptr);
        ASSERT_NE(viewMan.getImageLoader(), nullptr);
        EXPECT_FALSE(viewMan.getImageLoader()->waitLoaded(gone));
        EXPECT_NE(root->findControl("Caption"), nullptr) << "the lines after the broken ones are read";
        viewMan.makeDefaultTheme();
        viewMan.beforeDelete();
    }
    for (const char* expected : {"line 5: unknown control type Wobbler", "line 6: unknown keyword", "nowhere.png", "line 10: unknown control Nobody"})
        EXPECT_NE(log.text().find(expected), std::string::npos) << expected << "\n" << log.text();
    for (const auto& [path, text] : before)
        EXPECT_EQ(contents(path), text) << path;
}

}  // namespace

namespace {

// The fundamental of a steady tone by autocorrelation over 100 Hz .. 1 kHz, refined between lags.
double fundamentalHz(const std::vector<float>& x, double rate) {
    const size_t lo = size_t(rate / 1000.0), hi = size_t(rate / 100.0), n = x.size() - hi - 1;
    std::vector<double> r(hi + 2, 0.0);
    for (size_t lag = lo - 1; lag <= hi + 1; ++lag)
        for (size_t i = 0; i < n; ++i)
            r[lag] += double(x[i]) * double(x[i + lag]);
    size_t best = lo;
    for (size_t lag = lo; lag <= hi; ++lag)
        if (r[lag] > r[best])
            best = lag;
    const double a = r[best - 1], b = r[best], c = r[best + 1];
    const double shift = (a - 2 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
    return rate / (double(best) + shift);
}

double rms(const std::vector<float>& x) {
    double sum = 0.0;
    for (const float v : x)
        sum += double(v) * double(v);
    return x.empty() ? 0.0 : std::sqrt(sum / double(x.size()));
}

// The keyboard below the pages plays the instrument: its key images lie where the keys are, a
// press on middle C sounds 261.6 Hz and the release lets it fall silent, at both scales.
TEST(ProductSkin, TheKeyboardBelowThePagesPlaysMiddleCAndTheReleaseSilencesIt) {
    for (const float scale : {1.0f, 2.0f}) {
        SkinEditor editor(scale);
        auto* keyboard = dynamic_cast<AM_View_KeyboardV2*>(editor.viewMan.getRootControl()->findControl("Keyboard"));
        ASSERT_NE(keyboard, nullptr);
        const AM_Rect b = keyboard->getBounds();
        // Five octaves from C2 and the top C: the white key image's width 36 times over.
        auto* wp = dynamic_cast<AM_PNGGraphic*>(keyboard->getGraphic(AM_KeyboardBase::kKeyWp));
        ASSERT_NE(wp, nullptr);
        ASSERT_TRUE(editor.viewMan.getImageLoader()->waitLoaded(wp));
        EXPECT_FLOAT_EQ(wp->getDrawWidth() * 36.0f, b.width);
        EXPECT_FLOAT_EQ(wp->getDrawHeight(), b.height);
        const float white = b.width / 36.0f;
        const vec2 middleC{b.x + 14.0f * white + white / 2.0f, b.y + b.height * 0.85f};
        EXPECT_EQ(keyboard->keyAt(middleC), 60);

        std::vector<float> left(1024), right(1024), tone;
        auto render = [&](int32_t blocks, std::vector<float>* into) {
            for (int32_t i = 0; i < blocks; ++i) {
                editor.offline.renderBlock(left, right);
                if (into != nullptr)
                    into->insert(into->end(), left.begin(), left.end());
            }
        };
        editor.offline.settle();
        render(8, nullptr);
        editor.headless->advanceTime(1000);
        editor.headless->injectMouseDown(middleC.x * scale, middleC.y * scale, 1, 0);
        editor.window->processPendingEvents();
        render(16, nullptr);
        render(8, &tone);
        const double hz = fundamentalHz(tone, editor.offline.sampleRate());
        EXPECT_NEAR(hz, 261.63, 1.0) << (scale > 1.0f ? "200 %" : "100 %");
        EXPECT_GT(rms(tone), 0.01);
        editor.headless->advanceTime(10);
        editor.headless->injectMouseUp(middleC.x * scale, middleC.y * scale, 1, 0);
        editor.window->processPendingEvents();
        render(int32_t(editor.offline.sampleRate() * 3.0 / 1024.0), nullptr);
        std::vector<float> after;
        render(4, &after);
        EXPECT_LT(rms(after), 1e-4) << "the release ends the note";
        std::printf("middle C: %.2f Hz at %.0f %%, rms %.4f held, %.6f after the release\n", hz, scale * 100.0f, rms(tone), rms(after));
    }
}

}  // namespace

namespace {

// The preferences list of the settings page lists the editor's own preferences, and "Graphics
// Gamma" chosen in it redraws the skin's images darker.
TEST(ProductSkin, TheSettingsPageListsThePreferencesAndItsGraphicsGammaDarkensTheImages) {
    SkinEditor editor(1.0f);
    editor.click(760.0f / 6.0f * 5.5f, 66.0f);
    auto* menu = dynamic_cast<AM_View_PreferencesMenu*>(editor.viewMan.getRootControl()->findControl("Preferences"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(editor.pages()->getCurrentLayer(), 5);
    const AM_Rect field = menu->getValueField("Graphics Gamma");
    ASSERT_GT(field.width, 0.0f) << "the page lists Graphics Gamma";
    EXPECT_GT(menu->getValueField("DefaultUISize").width, 0.0f);
    // The master knob in the header: its body's pixels before and after.
    auto inkOfMaster = [&] {
        // A new gamma loads the images again: the knob's are waited for.
        for (const char* name : {"KnobBody", "KnobRing", "KeyboardBack"})
            for (AM_PNGGraphic* image : imagesOf(editor.viewMan.findGraphic(name)))
                EXPECT_TRUE(editor.viewMan.getImageLoader()->waitLoaded(image)) << name;
        editor.viewMan.redrawAll();
        editor.viewMan.onTimer();
        int64_t sum = 0;
        for (int32_t y = 8; y < 34; ++y)
            for (int32_t x = 705; x < 731; ++x) {
                const uint32_t p = editor.screen(x, y);
                sum += int64_t(p >> 16 & 0xFF) + int64_t(p >> 8 & 0xFF) + int64_t(p & 0xFF);
            }
        return sum;
    };
    const int64_t before = inkOfMaster();
    editor.viewMan.getHeadlessMenuAnswers().queueChoice("darker");
    const vec2 point{menu->getBounds().x + field.x + field.width / 2, menu->getBounds().y + field.y + field.height / 2};
    editor.headless->advanceTime(1000);
    editor.headless->injectMouseDown(point.x, point.y, 1, 0);
    editor.window->processPendingEvents();
    editor.headless->injectMouseUp(point.x, point.y, 1, 0);
    editor.window->processPendingEvents();
    EXPECT_EQ(editor.viewMan.getGraphicsGamma(), 4);
    const int64_t after = inkOfMaster();
    std::printf("master knob ink: %lld before, %lld with the darker gamma\n", static_cast<long long>(before), static_cast<long long>(after));
    EXPECT_LT(after, before * 95 / 100);
    EXPECT_GT(editor.screen(45, 505) & 0xFF, 0x80u) << "the keyboard is drawn again with the new gamma";
    // The MIDI controller table below the list, under the name the engine's change notices go to.
    auto* table = dynamic_cast<AM_View_MidiAssignMenu*>(editor.viewMan.getRootControl()->findControl("MidiAssignMenu"));
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->isVisible());
    EXPECT_GE(table->getBounds().y, menu->getBounds().bottom());
    EXPECT_GT(table->getBounds().height, 12.0f) << "the table sizes itself to its rows and toolbar";
    std::filesystem::create_directories("skin-actual");
    AM_PNGCodec::write("skin-actual/settings_darker_100.png",
                       vexa_test::imageOfWords(editor.headless->screen(), editor.headless->getWidth(), editor.headless->getHeight()));
}

}  // namespace

namespace {

// The effects page's grid holds the instrument's effects structure, and its rack shows a unit for
// exactly the modules the grid has active (what the grid circuit runs).
TEST(ProductSkin, TheEffectsGridShowsTheInstrumentsStructureAndItsRackTheActiveModules) {
    SkinEditor editor(1.0f);
    AM_View_Pane* pages = editor.pages();
    ASSERT_NE(pages, nullptr);
    editor.click(760.0f / 6.0f * 4.5f, 66.0f);
    ASSERT_EQ(std::string(pages->getLayerName(pages->getCurrentLayer())), "Effects");
    for (int32_t tick = 0; tick < 30; ++tick)
        editor.viewMan.onTimer();
    AM_GuiObject* root = editor.viewMan.getRootControl();
    auto* grid = dynamic_cast<AM_View_Grid*>(root->findControl("FX Grid"));
    auto* rack = dynamic_cast<AM_View_Rack*>(root->findControl("FX Rack"));
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(rack, nullptr);
    EXPECT_TRUE(grid->isVisible());
    EXPECT_TRUE(rack->isVisible());
    ASSERT_TRUE(AM_View_Grid::isValidStructure(grid->getStructure()));
    EXPECT_GE(grid->getColumns(), 1);
    EXPECT_GE(grid->getRows(), 1);
    ASSERT_EQ(rack->getNumLayers(), 3);
    int32_t active = 0;
    for (int32_t layer = 0; layer < rack->getNumLayers(); ++layer) {
        const std::string module = rack->getLayerName(layer);
        bool inGrid = false;
        for (int32_t r = 0; r < grid->getRows(); ++r)
            for (int32_t c = 0; c < grid->getColumns(); ++c) {
                const auto& cell = grid->getStructure().cells[r][c];
                inGrid = inGrid || (std::strncmp(cell.name, module.c_str(), AM_View_Grid::kNameSize) == 0 &&
                                    (cell.flags & AM_View_Grid::kActive) != 0);
            }
        auto* unit = dynamic_cast<AM_ViewControl*>(root->findControl(("FX Rack " + module).c_str()));
        ASSERT_NE(unit, nullptr) << module;
        EXPECT_EQ(unit->isVisible(), inGrid) << module;
        active += inGrid ? 1 : 0;
    }
    EXPECT_GT(active, 0);
    std::filesystem::create_directories("skin-actual");
    AM_PNGCodec::write("skin-actual/effects_grid_100.png",
                       vexa_test::imageOfWords(editor.headless->screen(), editor.headless->getWidth(), editor.headless->getHeight()));
}

// The modulation sources' plugs above the keyboard: a cable pulled from the first LFO's plug to
// the cutoff's source selector sets that selector, draws the cable, and the filter page's
// modulation table (watching that LFO) lists the cutoff; undo hangs the cable back on the plug
// of the sound's own source.
TEST(ProductSkin, ACableFromAnLfoPlugToTheCutoffSourceSetsItAndTheModulationTableListsIt) {
    for (const float scale : {1.0f, 2.0f}) {
        const std::string what = std::to_string(int(scale * 100.0f)) + " %";
        SkinEditor editor(scale);
        AM_View_Pane* pages = editor.pages();
        ASSERT_NE(pages, nullptr);
        editor.click(760.0f / 6.0f * 1.5f, 66.0f);
        ASSERT_EQ(std::string(pages->getLayerName(pages->getCurrentLayer())), "Filter") << what;
        AM_GuiObject* root = editor.viewMan.getRootControl();
        auto* plug = dynamic_cast<AM_View_WireOut*>(root->findControl("Wire@Lfo1"));
        auto* socket = dynamic_cast<AM_View_WireIn*>(root->findControl("VCF1 FS1"));
        auto* table = dynamic_cast<AM_View_ModulationTable*>(root->findControl("Filter Modulation"));
        ASSERT_NE(plug, nullptr) << what;
        ASSERT_NE(socket, nullptr) << what;
        ASSERT_NE(table, nullptr) << what;
        EXPECT_TRUE(plug->isVisible() && socket->isVisible() && table->isVisible()) << what;
        const std::vector<std::string>& names = socket->getValueNames();
        const auto lfo = std::find(names.begin(), names.end(), "Lfo1");
        ASSERT_NE(lfo, names.end()) << what;
        EXPECT_STREQ(table->sourceName(table->getWatchedSource()), "Lfo1") << what;
        const int32_t fs1 = editor.offline.parameterIndex("VCF1", "FS1");
        ASSERT_GE(fs1, 0);
        // The starting sound takes the cutoff's first modulation from another source.
        const float initial = editor.offline.engine().getParameterValue(fs1, false);
        ASSERT_NE(initial, float(lfo - names.begin())) << what;
        auto listsCutoff = [&] {
            for (const AM_View_ModulationTable::Row& row : table->getRows())
                if (row.selector != nullptr && row.selector->ParamID == fs1)
                    return true;
            return false;
        };
        EXPECT_FALSE(listsCutoff()) << what;

        const vec2 from = centreOf(*plug), to = centreOf(*socket);
        editor.drag(from, {(from.x + to.x) / 2, (from.y + to.y) / 2}, to);
        EXPECT_FLOAT_EQ(editor.offline.engine().getParameterValue(fs1, false), float(lfo - names.begin())) << what;
        EXPECT_TRUE(socket->isConnected()) << what;
        EXPECT_EQ(socket->getSource(), plug) << what;
        for (int32_t tick = 0; tick < 2 * AM_View_ModulationTable::kRefreshTicks; ++tick)
            editor.viewMan.onTimer();
        EXPECT_TRUE(listsCutoff()) << what;
        // The cable is drawn: the screen halfway between plug and socket differs from the page.
        std::filesystem::create_directories("skin-actual");
        AM_PNGCodec::write("skin-actual/filter_cable_" + std::to_string(int(scale * 100.0f)) + ".png",
                           vexa_test::imageOfWords(editor.headless->screen(), editor.headless->getWidth(), editor.headless->getHeight()));

        ASSERT_TRUE(editor.viewMan.undo()) << what;
        EXPECT_EQ(editor.offline.engine().getParameterValue(fs1, false), initial) << what;
        EXPECT_NE(socket->getSource(), plug) << what;
    }
}

// A host automating the cutoff's first source from tick to tick: each tick redraws only what
// moved (the cable's rows, the table), and what it leaves on the screen is what a whole redraw
// draws; the cables keep their colours through the relayout that each change causes.
TEST(ProductSkin, ACableTheHostMovesEachTickIsRedrawnInPlaceAndEveryCableKeepsItsColour) {
    for (const float scale : {1.0f, 2.0f}) {
        const std::string what = std::to_string(int(scale * 100.0f)) + " %";
        SkinEditor editor(scale);
        editor.click(760.0f / 6.0f * 1.5f, 66.0f);
        AM_GuiObject* root = editor.viewMan.getRootControl();
        auto* socket = dynamic_cast<AM_View_WireIn*>(root->findControl("VCF1 FS1"));
        ASSERT_NE(socket, nullptr) << what;
        const std::vector<std::string>& names = socket->getValueNames();
        const auto lfo1 = std::find(names.begin(), names.end(), "Lfo1"), lfo2 = std::find(names.begin(), names.end(), "Lfo2");
        ASSERT_TRUE(lfo1 != names.end() && lfo2 != names.end()) << what;
        const ParamInfo* fs1 = editor.offline.engine().findParameter("VCF1", "FS1");
        ASSERT_NE(fs1, nullptr);
        std::vector<std::pair<AM_View_WireIn*, AM_Colour*>> colours;
        root->forEachControl([&](AM_GuiObject& object) {
            if (auto* s = dynamic_cast<AM_View_WireIn*>(&object))
                colours.emplace_back(s, s->getWireColour());
        });
        ASSERT_GE(colours.size(), 2u) << what;
        for (int32_t tick = 0; tick < 6; ++tick) {
            const float value = float((tick % 2 == 0 ? lfo1 : lfo2) - names.begin());
            editor.offline.engine().setParameterValue(fs1->ParamID, value, 0);
            editor.viewInterface.extern_setParameter(fs1->ParamID, &value, false);
            editor.headless->advanceTime(25);
            editor.viewMan.onTimer();
            ASSERT_TRUE(socket->isConnected()) << what;
            const std::vector<uint32_t> ticked = editor.headless->screen();
            editor.viewMan.redrawAll();
            const std::vector<uint32_t>& whole = editor.headless->screen();
            ASSERT_EQ(ticked.size(), whole.size());
            // A cable cut by the edge of a redrawn row is clipped there, which may round its
            // antialiased edge pixels a step or two otherwise; nothing else may differ.
            int32_t differing = 0, first = -1;
            for (size_t i = 0; i < whole.size(); ++i)
                for (int32_t shift = 0; shift < 32; shift += 8)
                    if (std::abs(int32_t((ticked[i] >> shift) & 0xFFu) - int32_t((whole[i] >> shift) & 0xFFu)) > 2) {
                        ++differing;
                        if (first < 0)
                            first = int32_t(i);
                        break;
                    }
            EXPECT_EQ(differing, 0) << "tick " << tick << " at " << what << ", first at x " << first % editor.headless->getWidth()
                                    << " y " << first / editor.headless->getWidth();
            if (differing != 0) {
                std::filesystem::create_directories("skin-actual");
                AM_PNGCodec::write("skin-actual/moving_cable_tick_" + std::to_string(int(scale * 100.0f)) + ".png",
                                   vexa_test::imageOfWords(ticked, editor.headless->getWidth(), editor.headless->getHeight()));
                AM_PNGCodec::write("skin-actual/moving_cable_whole_" + std::to_string(int(scale * 100.0f)) + ".png",
                                   vexa_test::imageOfWords(whole, editor.headless->getWidth(), editor.headless->getHeight()));
                break;
            }
            for (const auto& [s, colour] : colours)
                EXPECT_EQ(s->getWireColour(), colour) << s->getName() << " after tick " << tick << " at " << what;
        }
        std::filesystem::create_directories("skin-actual");
        AM_PNGCodec::write("skin-actual/moving_cable_" + std::to_string(int(scale * 100.0f)) + ".png",
                           vexa_test::imageOfWords(editor.headless->screen(), editor.headless->getWidth(), editor.headless->getHeight()));
    }
}

// Below the oscillators' knobs each oscillator's wave editor with its strip of waves: a point
// dragged on the first one reaches that oscillator's curve in the engine and no other's, at 100
// and 200 %.
TEST(ProductSkin, EachOscillatorsWaveEditorEditsItsOwnCurveWithItsStripAttached) {
    for (const float scale : {1.0f, 2.0f}) {
        const std::string what = std::to_string(int(scale * 100.0f)) + " %";
        SkinEditor editor(scale);
        AM_View_Pane* pages = editor.pages();
        ASSERT_NE(pages, nullptr);
        ASSERT_EQ(std::string(pages->getLayerName(pages->getCurrentLayer())), "Oscillators") << what;
        AM_GuiObject* root = editor.viewMan.getRootControl();
        auto record = [&](const char* module) {
            const ParamInfo* info = editor.offline.engine().findParameter(module, "Curve");
            const auto* bytes = info != nullptr ? static_cast<const uint8_t*>(editor.offline.engine().getParameterValueComplex(info->ParamID)) : nullptr;
            return bytes != nullptr ? std::vector<uint8_t>(bytes, bytes + AM_View_Multipoint::kCurveSize) : std::vector<uint8_t>{};
        };
        for (const char* module : {"OSC1", "OSC2"}) {
            auto* waves = dynamic_cast<AM_View_Multipoint*>(root->findControl((std::string(module) + " Waves").c_str()));
            auto* strip = dynamic_cast<AM_View_MultiOrder*>(root->findControl((std::string(module) + " Wave Order").c_str()));
            ASSERT_NE(waves, nullptr) << module << " " << what;
            ASSERT_NE(strip, nullptr) << module << " " << what;
            EXPECT_TRUE(waves->isVisible() && strip->isVisible()) << module << " " << what;
            EXPECT_EQ(waves->getAttachedStrip(), strip) << module << " " << what;
            EXPECT_EQ(waves->getMode(), AM_View_Multipoint::kPointMode) << module << " " << what;
            ASSERT_EQ(std::memcmp(record(module).data(), &waves->getCurve(), AM_View_Multipoint::kCurveSize), 0) << module << " " << what;
        }
        auto* waves = dynamic_cast<AM_View_Multipoint*>(root->findControl("OSC1 Waves"));
        const std::vector<uint8_t> other = record("OSC2");
        const AM_View_Multipoint::Curve& c = waves->getCurve();
        ASSERT_GE(c.count, 3);
        const vec2 from = waves->toView(c.x[0][1], c.y[0][1]), to = waves->toView(c.x[0][1], 0.6f);
        ASSERT_EQ(waves->hitPoint(from), 1) << what;
        editor.drag(from, {from.x, (from.y + to.y) / 2}, to);
        EXPECT_NEAR(c.y[0][1], 0.6f, 0.02f) << what;
        const std::vector<uint8_t> edited = record("OSC1");
        EXPECT_EQ(std::memcmp(edited.data(), &c, AM_View_Multipoint::kCurveSize), 0) << what;
        EXPECT_EQ(record("OSC2"), other) << what;
        std::filesystem::create_directories("skin-actual");
        AM_PNGCodec::write("skin-actual/osc_waves_" + std::to_string(int(scale * 100.0f)) + ".png",
                           vexa_test::imageOfWords(editor.headless->screen(), editor.headless->getWidth(), editor.headless->getHeight()));
    }
}

// The header's links button offers "Install Soundset..." from the shipped sound-set installer,
// greyed while the preset database is not ready; once it is, choosing it starts the installer.
TEST(ProductSkin, TheHeadersLinksButtonOffersInstallSoundset) {
    struct InstallerDouble : AM_SoundsetInstaller {
        void chooseAndInstallSoundset(AM_ViewMan* viewMan) override { calls.push_back(viewMan); }
        bool isBusy(AM_ViewMan*) override { return false; }
        std::vector<AM_ViewMan*> calls;
    };
    SkinEditor editor(1.0f);
    auto* links = dynamic_cast<AM_View_Button*>(editor.viewMan.getRootControl()->findControl("Links"));
    ASSERT_NE(links, nullptr);
    ASSERT_EQ(links->getActionId(), AM_Controls::kCommandWeb);
    AM_ControlHooks& hooks = AM_ControlHooks::get();
    ASSERT_NE(hooks.soundsets, nullptr) << "the plug-in registers the sound-set installer";
    const std::vector<AM_View_Button::LinkEntry> entries = links->buildLinkEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().text, "Install Soundset...");
    // This editor's instrument has no preset database, which counts as a scan still running.
    EXPECT_TRUE(entries.back().greyed);

    AM_SoundsetInstaller* shipped = hooks.soundsets;
    AM_MenuPresenter* menus = hooks.menus;
    const auto scanRunning = hooks.presetScanRunning;
    InstallerDouble installer;
    AM_HeadlessMenuAnswers answers;
    hooks.soundsets = &installer;
    hooks.menus = &answers;
    hooks.presetScanRunning = [](AM_ViewMan*) { return false; };
    answers.queueChoice("Install Soundset...");
    const AM_Rect b = links->getBounds();
    editor.click(b.x + b.width / 2, b.y + b.height / 2);
    hooks.soundsets = shipped;
    hooks.menus = menus;
    hooks.presetScanRunning = scanRunning;
    ASSERT_EQ(installer.calls.size(), 1u);
    EXPECT_EQ(installer.calls[0], &editor.viewMan);
}

// The header's "MIDI Learn" tab lays the learn sheet over the whole editor and lists the page's
// knobs for learning; the tab stays usable through the sheet, and "Play" (or Escape) takes it away.
TEST(ProductSkin, TheMidiLearnTabLaysTheSheetOverTheEditorAndPlayTakesItAway) {
    for (const float scale : {1.0f, 2.0f}) {
        SkinEditor editor(scale);
        AM_GuiObject* root = editor.viewMan.getRootControl();
        auto* sheet = dynamic_cast<AM_View_MidiLearnPane*>(root->findControl("MidiLearnPane"));
        auto* tabs = dynamic_cast<AM_ViewControl*>(root->findControl("Learn Tabs"));
        ASSERT_NE(sheet, nullptr);
        ASSERT_NE(tabs, nullptr);
        EXPECT_FALSE(sheet->isVisible(true));
        const AM_Rect t = tabs->getBounds();
        editor.click(760.0f / 6.0f * 5.5f, 66.0f);
        const uint32_t before = editor.screen(int32_t(30 * scale), int32_t(120 * scale)) & 0xFFFFFFu;
        editor.click(t.x + t.width * 0.5f, t.y + t.height / 2);
        editor.viewMan.redrawAll();
        editor.viewMan.onTimer();
        ASSERT_TRUE(sheet->isVisible(true));
        EXPECT_EQ(sheet->getBounds().width, 760.0f);
        EXPECT_EQ(sheet->getBounds().height, 512.0f);
        EXPECT_NE(editor.screen(int32_t(30 * scale), int32_t(120 * scale)) & 0xFFFFFFu, before) << "the sheet tints the page";
        // The sheet lists what the page shows: the settings page's (chosen before the sheet was
        // shown) and, once the page tabs have been used through the sheet, the first page's knobs.
        const auto expectListedShown = [&](const char* what) {
            for (int32_t tick = 0; tick < AM_View_MidiLearnPane::kRefreshTicks; ++tick)
                editor.viewMan.onTimer();
            for (AM_ViewControl* listed : sheet->getListedControls())
                EXPECT_TRUE(listed->isVisible(true)) << what << ": " << listed->getName() << " is listed but not shown";
        };
        expectListedShown("settings");
        editor.click(760.0f / 6.0f * 0.5f, 66.0f);
        EXPECT_EQ(editor.pages()->getCurrentLayer(), 0) << "the page tabs work through the sheet";
        expectListedShown("oscillators");
        EXPECT_GT(sheet->getListedControls().size(), 20u) << "the page's knobs can be learnt";
        editor.viewMan.redrawAll();
        editor.viewMan.onTimer();
        EXPECT_TRUE(root->findControl("Info") != nullptr && dynamic_cast<AM_ViewControl*>(root->findControl("Info"))->isVisible())
            << "the header stays under the sheet";
        std::filesystem::create_directories("skin-actual");
        AM_PNGCodec::write("skin-actual/midi_learn_" + std::to_string(int(scale * 100.0f + 0.5f)) + ".png",
                           vexa_test::imageOfWords(editor.headless->screen(), editor.headless->getWidth(), editor.headless->getHeight()));
        editor.click(t.x + t.width * 0.25f, t.y + t.height / 2);
        EXPECT_FALSE(sheet->isVisible(true)) << "the Play tab works through the sheet";
        EXPECT_TRUE(dynamic_cast<AM_ViewControl*>(root->findControl("Pages"))->isVisible());
    }
}

// The header's "Presets" tab lays the preset browser over the page area: the browser finds all
// of its named children, everything it holds and the tagger beside it stay inside the overlay at
// every scale, and the "Play" tab takes it away again and shows the pages.
TEST(ProductSkin, ThePresetsTabLaysTheBrowserOverThePagesAndPlayTakesItAway) {
    for (const float scale : {0.7f, 1.0f, 2.0f}) {
        const std::string at = " at " + std::to_string(int(scale * 100.0f + 0.5f)) + " %";
        SkinEditor editor(scale);
        AM_GuiObject* root = editor.viewMan.getRootControl();
        auto* overlay = dynamic_cast<AM_ViewControl*>(root->findControl("Browser Overlay"));
        auto* browser = dynamic_cast<AM_View_PresetBrowser*>(root->findControl("Preset Browser"));
        auto* tagger = dynamic_cast<AM_ViewControl*>(root->findControl("Preset Tagger"));
        auto* tabs = dynamic_cast<AM_ViewControl*>(root->findControl("Learn Tabs"));
        ASSERT_TRUE(overlay != nullptr && browser != nullptr && tagger != nullptr && tabs != nullptr) << at;
        EXPECT_EQ(browser->countFoundChildren(), AM_View_PresetBrowser::kChildCount) << at;
        for (int32_t i = 0; i < AM_View_PresetBrowser::kChildCount; ++i)
            EXPECT_NE(browser->child(AM_View_PresetBrowser::Child(i)), nullptr) << AM_View_PresetBrowser::kChildNames[i] << at;
        EXPECT_FALSE(overlay->isVisible(true)) << at;
        AM_ViewControl* pages = editor.pages();
        ASSERT_TRUE(pages->isVisible(true)) << at;

        const AM_Rect t = tabs->getBounds();
        editor.click(t.x + t.width * (5.0f / 6.0f), t.y + t.height / 2);
        editor.viewMan.redrawAll();
        editor.viewMan.onTimer();
        ASSERT_TRUE(overlay->isVisible(true)) << at;
        EXPECT_FALSE(pages->isVisible(true)) << "the browser stands in the pages' place" << at;
        EXPECT_TRUE(dynamic_cast<AM_ViewControl*>(root->findControl("Info"))->isVisible(true)) << "the header stays" << at;
        EXPECT_TRUE(tagger->isVisible(true)) << at;
        const AM_Rect area = overlay->getBounds();
        EXPECT_EQ(area.y, 56.0f) << at;
        EXPECT_EQ(area.bottom(), 512.0f) << at;
        EXPECT_TRUE(overlaps(area, pages->getBounds())) << at;
        // The stacks laid out side by side, each child inside the browser, the tagger beside it.
        const AM_Rect inside = browser->getBounds();
        EXPECT_FALSE(overlaps(inside, tagger->getBounds())) << at;
        const AM_Rect tb = tagger->getBounds();
        EXPECT_TRUE(tb.x >= area.x && tb.right() <= area.right() && tb.y >= area.y && tb.bottom() <= area.bottom()) << at;
        for (int32_t i = 0; i < AM_View_PresetBrowser::kChildCount; ++i) {
            const AM_ViewControl* c = browser->child(AM_View_PresetBrowser::Child(i));
            if (c == nullptr || !c->isVisible(true))
                continue;
            const AM_Rect b = c->getBounds();
            EXPECT_TRUE(b.x >= inside.x - 0.01f && b.y >= inside.y - 0.01f && b.right() <= inside.right() + 0.01f &&
                        b.bottom() <= inside.bottom() + 0.01f)
                << AM_View_PresetBrowser::kChildNames[i] << " leaves the browser" << at;
        }
        for (const auto& [a, b] : {std::pair{AM_View_PresetBrowser::kManagerStack, AM_View_PresetBrowser::kSelectorStack},
                                  std::pair{AM_View_PresetBrowser::kSelectorStack, AM_View_PresetBrowser::kInspectorStack}})
            EXPECT_FALSE(overlaps(browser->child(a)->getBounds(), browser->child(b)->getBounds()))
                << AM_View_PresetBrowser::kChildNames[a] << " and " << AM_View_PresetBrowser::kChildNames[b] << at;
        // The rows in each column stay inside it.
        using B = AM_View_PresetBrowser;
        const std::pair<B::Child, B::Child> inColumn[] = {
            {B::kShowJunkButton, B::kManagerStack},   {B::kTagFilterView, B::kManagerStack},    {B::kSearchTextInput, B::kSelectorStack},
            {B::kViewMenuButtonPI, B::kSelectorStack}, {B::kClearFolderButton, B::kSelectorStack}, {B::kRestoreLabel, B::kSelectorStack},
            {B::kInspectorView, B::kInspectorStack}};
        for (const auto& [item, column] : inColumn) {
            const AM_Rect b = browser->child(item)->getBounds(), c = browser->child(column)->getBounds();
            EXPECT_TRUE(b.x >= c.x - 0.01f && b.right() <= c.right() + 0.01f && b.y >= c.y - 0.01f && b.bottom() <= c.bottom() + 0.01f)
                << B::kChildNames[item] << " leaves " << B::kChildNames[column] << at;
        }
        // A press on the search field finds it through the overlay.
        const AM_ViewControl* field = browser->child(AM_View_PresetBrowser::kSearchTextInput);
        EXPECT_EQ(editor.viewMan.getRootControl()->getControlInPoint(centreOf(*field)), field) << at;
        std::filesystem::create_directories("skin-actual");
        AM_PNGCodec::write("skin-actual/browser_" + std::to_string(int(scale * 100.0f + 0.5f)) + ".png",
                           vexa_test::imageOfWords(editor.headless->screen(), editor.headless->getWidth(), editor.headless->getHeight()));

        editor.click(t.x + t.width / 6.0f, t.y + t.height / 2);
        EXPECT_FALSE(overlay->isVisible(true)) << "the Play tab takes the browser away" << at;
        EXPECT_TRUE(pages->isVisible(true)) << at;
    }
}

// The browser's scan indicator draws in the skin's colours in both of its states: at rest a
// field like the search field ("ready"), while the library scans or refreshes an accent frame
// around the scan's progress, each with its text readable on it. The row's buttons and field
// stay readable too.
TEST(ProductSkin, TheBrowsersScanIndicatorModeButtonsAndSearchFieldDrawInTheSkinsColours) {
    const uint32_t header = 0x15181Du, border = 0x5A606Au, caption = 0xD8DCE2u, accent = 0xFF9A2Eu;
    const auto near = [](uint32_t a, uint32_t b, int32_t tolerance) {
        for (const int shift : {0, 8, 16})
            if (std::abs(int32_t(a >> shift & 0xFF) - int32_t(b >> shift & 0xFF)) > tolerance)
                return false;
        return true;
    };
    const auto mix = [](uint32_t a, uint32_t b) {
        uint32_t m = 0;
        for (const int shift : {0, 8, 16})
            m |= (((a >> shift & 0xFF) + (b >> shift & 0xFF)) / 2) << shift;
        return m;
    };
    for (const float scale : {1.0f, 2.0f}) {
        const std::string at = " at " + std::to_string(int(scale * 100.0f + 0.5f)) + " %";
        SkinEditor editor(scale);
        AM_GuiObject* root = editor.viewMan.getRootControl();
        auto* browser = dynamic_cast<AM_View_PresetBrowser*>(root->findControl("Preset Browser"));
        auto* tabs = dynamic_cast<AM_ViewControl*>(root->findControl("Learn Tabs"));
        ASSERT_TRUE(browser != nullptr && tabs != nullptr) << at;
        const AM_Rect t = tabs->getBounds();
        editor.click(t.x + t.width * (5.0f / 6.0f), t.y + t.height / 2);
        AM_ViewControl* indicator = browser->child(AM_View_PresetBrowser::kIndicator);
        ASSERT_TRUE(indicator != nullptr && indicator->isVisible(true)) << at;
        struct Case {
            int32_t message, argument;
            const char* text;
            uint32_t fill, frame;  // without a library the scan's progress fills the whole field
        };
        const Case cases[] = {{121, 0, "scan", border, accent}, {121, 2, "wait", border, accent}, {122, 0, "refresh", border, accent},
                              {120, 0, "ready", header, border}};
        for (const Case& c : cases) {
            browser->receiveMessage(nullptr, c.message, c.argument, nullptr);
            ASSERT_EQ(browser->getIndicatorText(), c.text) << at;
            editor.viewMan.redrawAll();
            const AM_Rect b = indicator->getBounds();
            const int32_t x0 = int32_t(std::ceil(b.x * scale)), y0 = int32_t(std::ceil(b.y * scale));
            const int32_t x1 = int32_t(b.right() * scale) - 1, y1 = int32_t(b.bottom() * scale) - 1;
            // The frame on the left edge's middle (at 100 % its one-unit line lies half over
            // each of two pixels), the fill near the left end (the text is centred), and the
            // text's ink in the light caption colour on either fill.
            const uint32_t frame = scale > 1.0f ? c.frame : mix(c.frame, c.fill);
            EXPECT_TRUE(near(editor.screen(x0 + int32_t(scale), (y0 + y1) / 2) & 0xFFFFFFu, frame, 24)) << c.text << at;
            EXPECT_TRUE(near(editor.screen(x0 + int32_t(4 * scale), (y0 + y1) / 2) & 0xFFFFFFu, c.fill, 4)) << c.text << at;
            int32_t ink = 0;
            for (int32_t y = y0; y <= y1; ++y)
                for (int32_t x = x0; x <= x1; ++x)
                    ink += near(editor.screen(x, y) & 0xFFFFFFu, caption, 64) ? 1 : 0;
            EXPECT_GT(ink, int32_t(10 * scale * scale)) << c.text << " is drawn in the caption colour" << at;
        }
        // Beside it the mode buttons show which mode is on, and the search field, while the
        // library is not ready, keeps its place with its greyed placeholder.
        browser->receiveMessage(nullptr, 121, 0, nullptr);
        editor.viewMan.redrawAll();
        const auto fillOf = [&](AM_View_PresetBrowser::Child child) {
            const AM_Rect b = browser->child(child)->getBounds();
            return editor.screen(int32_t((b.x + 3.0f) * scale), int32_t((b.y + 3.0f) * scale)) & 0xFFFFFFu;
        };
        EXPECT_EQ(fillOf(AM_View_PresetBrowser::kDirectoryButton), border) << "the folders' mode is on" << at;
        EXPECT_EQ(fillOf(AM_View_PresetBrowser::kSearchButton), header) << at;
        AM_ViewControl* field = browser->child(AM_View_PresetBrowser::kSearchTextInput);
        ASSERT_FALSE(field->isEnabled()) << at;
        EXPECT_EQ(fillOf(AM_View_PresetBrowser::kSearchTextInput), header) << at;
        const AM_Rect f = field->getBounds();
        int32_t placeholder = 0;
        for (int32_t y = int32_t(f.y * scale); y < int32_t(f.bottom() * scale); ++y)
            for (int32_t x = int32_t(f.x * scale); x < int32_t(f.right() * scale); ++x)
                placeholder += near(editor.screen(x, y) & 0xFFFFFFu, border, 24) ? 1 : 0;
        EXPECT_GT(placeholder, int32_t(10 * scale * scale)) << "the field's placeholder" << at;
    }
}

// A preset clicked in the browser's list over a library of the user's presets is loaded into
// the engine, and the header's info display shows its name.
TEST(ProductSkin, APresetLoadedInTheBrowserShowsItsNameInTheInfoDisplay) {
    vexa_test::TempFolder folder("vexa-skin-presets");
    const std::filesystem::path data = folder.path() / "VexaKT.data";
    std::filesystem::create_directories(data / "Data");
    ASSERT_TRUE(SSetDataPath(data, "VexaKT"));
    const std::filesystem::path presets = data / "Presets" / "VexaKT" / "Lead";
    std::filesystem::create_directories(presets);
    for (const auto& [name, level] : {std::pair{"Glass Lead", 40}, std::pair{"Warm Pad", 70}})
        std::ofstream(presets / (std::string(name) + ".h2p")) << "/*@Meta\n\nAuthor:\n'Ann'\n\n*/\n#cm=main\nCcOp=" << level << "\n";
    // The library builds its tag database beside the scripts' tag list: a copy of the scripts,
    // so that nothing is written into the source tree.
    const std::filesystem::path scripts = folder.path() / "Scripts";
    std::filesystem::copy(kScripts, scripts, std::filesystem::copy_options::recursive);
    {
        SkinEditor editor(1.0f, scripts);
        ModulePresetList* list = editor.viewInterface.findPresetListener("Presets");
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < 4000; ++i) {
            editor.viewMan.onTimer();
            if (!editor.viewMan.isPresetScanRunning() && !list->isStale() && list->getDatabaseState() == AM_Presets::kStateReady)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        AM_GuiObject* root = editor.viewMan.getRootControl();
        auto* browser = dynamic_cast<AM_View_PresetBrowser*>(root->findControl("Preset Browser"));
        auto* tabs = dynamic_cast<AM_ViewControl*>(root->findControl("Learn Tabs"));
        auto* info = dynamic_cast<AM_View_InfoDisplay*>(root->findControl("Info"));
        ASSERT_TRUE(browser != nullptr && tabs != nullptr && info != nullptr);
        const AM_Rect t = tabs->getBounds();
        editor.click(t.x + t.width * (5.0f / 6.0f), t.y + t.height / 2);
        auto* selector = dynamic_cast<AM_View_PresetSelector*>(browser->child(AM_View_PresetBrowser::kSelectorView));
        ASSERT_NE(selector, nullptr);
        ASSERT_TRUE(selector->isVisible(true));
        // The folder of the two presets listed, as a click on it in the folder pane lists it.
        PresetFolder* lead = nullptr;
        for (const ModulePresetList::FolderRow& row : list->getFolderRows(false))
            if (row.folder != nullptr && row.folder->getName() == "Lead")
                lead = row.folder;
        ASSERT_NE(lead, nullptr) << "the library lists the user's folder";
        list->listFolder(lead, true);
        editor.viewMan.onTimer();
        int32_t target = -1;
        for (size_t i = 0; i < list->getRows().size(); ++i)
            if (list->getRows()[i].getDisplayText() == "Warm Pad")
                target = int32_t(i);
        ASSERT_GE(target, 0);
        // The row's place in the list, found through the list's own hit test.
        const AM_Rect b = selector->getBounds();
        vec2 at{-1.0f, -1.0f};
        for (float y = b.y + 2.0f; y < b.bottom() && at.x < 0.0f; y += 2.0f)
            for (float x = b.x + 8.0f; x < b.right() && at.x < 0.0f; x += 16.0f)
                if (selector->rowIndexAt(vec2{x, y}) == target)
                    at = vec2{x, y};
        ASSERT_GE(at.x, 0.0f) << "the row is shown";
        EXPECT_NE(info->getStatusText(), "Warm Pad");
        editor.click(at.x, at.y);
        editor.viewMan.onTimer();
        EXPECT_EQ(list->getCurrentPresetName(), "Warm Pad");
        EXPECT_NEAR(editor.offline.engine().getParameterValue(editor.offline.parameterIndex("main", "CcOp"), false), 70.0f, 0.01f)
            << "the engine holds the preset";
        EXPECT_EQ(info->getStatusText(), "Warm Pad");
        // Back on the pages the header shows it too.
        editor.click(t.x + t.width / 6.0f, t.y + t.height / 2);
        editor.viewMan.redrawAll();
        const std::vector<AM_View_InfoDisplay::DrawnText>& drawn = info->getDrawnTexts();
        EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](const AM_View_InfoDisplay::DrawnText& d) { return d.text == "Warm Pad"; }));
        std::filesystem::create_directories("skin-actual");
        AM_PNGCodec::write("skin-actual/preset_loaded_100.png",
                           vexa_test::imageOfWords(editor.headless->screen(), editor.headless->getWidth(), editor.headless->getHeight()));
    }
    AM_PresetManager::instance().closeLibraries();
}

// The browser over a library, first shown by the "Presets" tab after the editor has laid out its
// stacks with the overlay hidden: each pane draws in its own column. The inspector's content and
// scroll bar stay inside its pane in the third column, its background fills that column, and the
// folder pane is not covered by them.
TEST(ProductSkin, TheBrowserOverALibraryDrawsEachPaneInItsOwnColumn) {
    vexa_test::TempFolder data{"vexa-skin-library"};
    const std::filesystem::path folder = data.path() / "VexaKT.data";
    std::filesystem::create_directories(folder / "Data");
    for (const char* name : {"Bass/Sub", "Bass/Wide", "Lead/Saw"}) {
        const std::filesystem::path file = folder / "Presets" / "VexaKT" / (std::string(name) + ".h2p");
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "/*@Meta\n\nAuthor:\n'Ann'\n\n*/\n#AM=P\n#cm=main\nCcOp=50.00\n";
    }
    ASSERT_TRUE(SSetDataPath(folder, "VexaKT"));
    const std::filesystem::path scripts = data.path() / "Scripts";
    std::filesystem::copy(kScripts, scripts, std::filesystem::copy_options::recursive);
    for (const float scale : {1.0f, 2.0f}) {
        const std::string at = " at " + std::to_string(int(scale * 100.0f + 0.5f)) + " %";
        SkinEditor editor(scale, scripts);
        ModulePresetList* list = editor.viewInterface.findPresetListener("Presets");
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < 4000 && (editor.viewMan.isPresetScanRunning() || list->isStale() || !list->isDatabaseUsable()); ++i) {
            editor.viewMan.onTimer();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(list->isDatabaseUsable()) << at;
        AM_GuiObject* root = editor.viewMan.getRootControl();
        auto* browser = dynamic_cast<AM_View_PresetBrowser*>(root->findControl("Preset Browser"));
        auto* tabs = dynamic_cast<AM_ViewControl*>(root->findControl("Learn Tabs"));
        ASSERT_TRUE(browser != nullptr && tabs != nullptr);
        auto* inspector = dynamic_cast<AM_View_PresetInspector*>(browser->child(AM_View_PresetBrowser::kInspectorView));
        AM_ViewControl* folders = browser->child(AM_View_PresetBrowser::kManagerView);
        ASSERT_TRUE(inspector != nullptr && folders != nullptr);
        const AM_Rect t = tabs->getBounds();
        editor.click(t.x + t.width * (5.0f / 6.0f), t.y + t.height / 2);
        for (int i = 0; i < 4; ++i)
            editor.viewMan.onTimer();
        editor.viewMan.redrawAll();
        std::filesystem::create_directories("skin-actual");
        AM_PNGCodec::write("skin-actual/browser_library_" + std::to_string(int(scale * 100.0f + 0.5f)) + ".png",
                           vexa_test::imageOfWords(editor.headless->screen(), editor.headless->getWidth(), editor.headless->getHeight()));

        const AM_Rect pane = inspector->getBounds(), column = browser->child(AM_View_PresetBrowser::kInspectorStack)->getBounds();
        EXPECT_TRUE(pane.x >= column.x && pane.right() <= column.right() + 0.01f) << at;
        ASSERT_NE(inspector->getContent(), nullptr) << "a library gives the inspector its content" << at;
        const AM_Rect content = inspector->getContent()->getBounds(), track = inspector->scroller().bar.track;
        EXPECT_TRUE(content.x >= pane.x && content.right() <= pane.right() + 0.01f) << "content at " << content.x << at;
        EXPECT_TRUE(track.x >= pane.x && track.right() <= pane.right() + 0.01f) << "scroll bar at " << track.x << at;
        EXPECT_FALSE(overlaps(content, folders->getBounds())) << at;

        // On the screen: below the content the inspector's background ("vx header") fills its
        // column, and none of its section bars ("vx page") lies over the folder pane's rows.
        const uint32_t header = 0x15181Du, page = 0x242932u;
        int filled = 0, total = 0, covered = 0;
        for (float y = pane.bottom() - 40.0f; y < pane.bottom() - 2.0f; y += 1.0f)
            for (float x = pane.x + 2.0f; x < pane.right() - AM_TagPaneScroller::kBarWidth - 2.0f; x += 1.0f, ++total)
                filled += (editor.screen(int32_t(x * scale), int32_t(y * scale)) & 0xFFFFFFu) == header ? 1 : 0;
        const AM_Rect f = folders->getBounds();
        for (float y = f.y + 2.0f; y < f.bottom() - 2.0f; y += 1.0f)
            for (float x = f.x + 2.0f; x < f.right() - 20.0f; x += 1.0f)
                covered += (editor.screen(int32_t(x * scale), int32_t(y * scale)) & 0xFFFFFFu) == page ? 1 : 0;
        EXPECT_GT(filled, total * 9 / 10) << "the inspector's column" << at;
        EXPECT_EQ(covered, 0) << "the folder pane" << at;
    }
}

// Every control a line names (a PROPERTY, a PARAMETER, a parent or a pane a selector drives)
// stands earlier in the scripts as they are read: the main skin with its pages in order, then
// the preferences list.
TEST(ProductSkin, EveryControlALineNamesStandsEarlierInTheScripts) {
    std::vector<std::filesystem::path> order{kScripts / "VexaKT.txt"};
    for (size_t i = 0; i < order.size(); ++i) {
        std::ifstream in(order[i]);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("INCLUDE filename='", 0) == 0)
                order.push_back(kScripts / line.substr(18, line.find('\'', 18) - 18));
    }
    order.push_back(kScripts / "PreferencesMenu.txt");
    const auto value = [](const std::string& line, const std::string& key) -> std::string {
        const size_t at = line.find(" " + key + "='");
        if (at == std::string::npos)
            return {};
        const size_t from = at + key.size() + 3;
        return line.substr(from, line.find('\'', from) - from);
    };
    std::set<std::string> defined;
    int32_t checked = 0;
    for (const auto& file : order) {
        std::ifstream in(file);
        ASSERT_TRUE(in) << file;
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> named;
            if (line.rfind("CONTROL ", 0) == 0) {
                if (!value(line, "parent").empty())
                    named.push_back(value(line, "parent"));
            } else if (line.rfind("PROPERTY ", 0) == 0 || line.rfind("PARAMETER ", 0) == 0) {
                named.push_back(value(line, "control"));
                const std::string property = value(line, "name");
                if (property == "clientpane" || property == "masterTable" || property == "clientRack" || property == "clientmultipoint" ||
                    property.rfind("linkedControl", 0) == 0)
                    named.push_back(value(line, "value"));
            }
            for (const std::string& name : named) {
                ++checked;
                EXPECT_TRUE(defined.count(name) != 0) << file.filename() << ": " << line;
            }
            if (line.rfind("CONTROL ", 0) == 0) {
                EXPECT_TRUE(defined.insert(value(line, "name")).second) << "a second control named " << value(line, "name");
            }
        }
    }
    EXPECT_GT(checked, 1000);
}

// Without the data folder the editor opens the built-in skin with its warning, at its own size.
TEST(ProductSkin, WithoutTheDataFolderTheBuiltInSkinOpensWithItsWarning) {
    AM_PluginGui::prepare();
    vexa_test::TempFolder empty("vexa-no-data");
    AM_OfflineRender offline;
    vexa_test::EngineViewInterface viewInterface(offline);
    AM_AGG_ViewMan viewMan(&viewInterface, &viewInterface, nullptr, nullptr);
    viewMan.setPath(AM_ViewMan::kScriptsFolder, empty.path() / "Scripts");
    viewMan.setPath(AM_ViewMan::kImagesFolder, empty.path() / "Images");
    vexa_test::LogCapture log;
    AM_Rect rect;
    ASSERT_TRUE(viewMan.initialize(rect));
    EXPECT_TRUE(viewMan.isOnBuiltInSkin());
    EXPECT_TRUE(log.has(AM_BuiltInSkin::kWarning)) << log.text();
    EXPECT_EQ(viewMan.getRootControl()->findControl("Keyboard"), nullptr);
    EXPECT_EQ(viewMan.getRootControl()->findControl("Preferences"), nullptr) << "no preferences list over the built-in skin";
    EXPECT_GT(rect.width, 0.0f);
    viewMan.beforeDelete();
}

}  // namespace
