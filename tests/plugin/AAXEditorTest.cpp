// The AAX editor built inside a host's view container and removed with it. No Linux host loads
// AAX: the test plays the host, with its window on a virtual server this test starts.
#include <gtest/gtest.h>

// The framework's headers first: Xlib's macros would rename their enumerators.
#include "AAXTestHost.h"
#include "EditorDataFolder.h"
#include "PresetListDouble.h"
#include "engine/manager/AM_AudioMan.h"
#include "gui/AM_AGG_ViewMan.h"
#include "gui/AM_ViewControl.h"
#include "guisupport/GuiTestTypes.h"
#include "platform/AM_Library.h"
#include "plugin/aax/AM_AAX_Describe.h"
#include "plugin/aax/AM_AAX_EffectGUI_Win.h"
#include "presets/AM_PresetManager.h"
#include "presets/AM_PresetViews.h"
#include "presets/ModulePresetList.h"
#include "support/TempFolder.h"
#include "support/XvfbServer.h"

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace vexa_aax_test;

namespace {

class AAXEditor : public AAXInstance {
protected:
    void SetUp() override {
        vexa_test::XvfbServer& server = vexa_test::XvfbServer::shared();
        ASSERT_TRUE(server.ok()) << server.error();
        vexa_plugin_test::prepareEditorDataFolder(folder,
                                                  "CONTROL type='Pane' name='Root' bounds='0 0 320 240'\n"
                                                  "CONTROL type='TestKnob' name='Cutoff' parent='Root' bounds='20 20 40 40'\n"
                                                  "PARAMETER control='Cutoff' port='Knob Value' module='VCF1' parameter='Cut'\n");
        vexa_test::registerTestTypes();
        AAXInstance::SetUp();
        host = XOpenDisplay(server.display().c_str());
        ASSERT_NE(host, nullptr);
        container = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 640, 480, 0, 0, 0);
        XMapWindow(host, container);
        XSync(host, False);
    }
    void TearDown() override {
        AAXInstance::TearDown();
        AM_Platform::setLibraryPathOverride({});
        if (host != nullptr) {
            XDestroyWindow(host, container);
            XCloseDisplay(host);
        }
    }
    unsigned childCount() {
        Window root = 0, parentOf = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(host, container, &root, &parentOf, &children, &count);
        if (children != nullptr)
            XFree(children);
        return count;
    }

    // An editor made by the GUI factory for the instance, shown in a view container.
    std::unique_ptr<AM_AAX_EffectGUI_Win> openEditor(TestViewContainer& in) {
        std::unique_ptr<AM_AAX_EffectGUI_Win> gui(dynamic_cast<AM_AAX_EffectGUI_Win*>(AM_AAX_Describe::guiFactory()()));
        EXPECT_NE(gui, nullptr);
        if (gui == nullptr)
            return gui;
        gui->Initialize(effect.get());
        gui->SetViewContainer(&in);
        return gui;
    }
    void* native() const { return reinterpret_cast<void*>(uintptr_t(container)); }

    vexa_test::TempFolder folder{"aax-editor"};
    Display* host = nullptr;
    Window container = 0;
};

}  // namespace

TEST_F(AAXEditor, TheViewContainerBuildsTheEditorAndItsWithdrawalRemovesIt) {
    TestViewContainer view(native());
    auto gui = openEditor(view);
    ASSERT_NE(gui, nullptr);
    ASSERT_NE(gui->getViewMan(), nullptr);
    AAX_Point size;
    ASSERT_EQ(gui->GetViewSize(&size), AAX_SUCCESS);
    EXPECT_EQ(size.horz, 320.0f) << "the skin's size";
    EXPECT_EQ(size.vert, 240.0f);
    ASSERT_EQ(view.sizes.size(), 1u) << "the host was told the size";
    EXPECT_EQ(view.sizes[0].horz, 320.0f);
    EXPECT_EQ(view.sizes[0].vert, 240.0f);
    gui->idle();
    XSync(host, False);
    EXPECT_EQ(childCount(), 1u);

    gui->SetViewContainer(nullptr);
    EXPECT_EQ(gui->getViewMan(), nullptr);
    XSync(host, False);
    EXPECT_EQ(childCount(), 0u);
    ASSERT_EQ(gui->GetViewSize(&size), AAX_SUCCESS);
    EXPECT_EQ(size.horz, 300.0f);
    // A container again, then the editor deleted with it in place.
    gui->SetViewContainer(&view);
    EXPECT_NE(gui->getViewMan(), nullptr);
}

TEST_F(AAXEditor, ControlsTalkToTheHostThroughTheDataModelAndFollowItsUpdates) {
    TestViewContainer view(native());
    auto gui = openEditor(view);
    ASSERT_NE(gui, nullptr);
    AM_AAX_ViewInterface* vi = gui->getViewInterface();
    ASSERT_NE(vi, nullptr);
    EXPECT_EQ(effect->getViewInterface(), static_cast<AM_AAX_EditorLink*>(vi)) << "registered";
    EXPECT_EQ(vi->getAudioMan(), effect->getEngine()) << "the data model runs in this process";
    const ParamInfo* cut = vi->findParameter("VCF1", "Cut");
    ASSERT_NE(cut, nullptr);
    char id[16];
    AM_AAX_identifierOf(cut->publishedIndex, id, sizeof id);
    const float range = cut->maxValue - cut->minValue;
    auto plain = [&](float n) { return cut->minValue + n * range; };
    auto* knob = dynamic_cast<vexa_test::TestKnob*>(gui->getViewMan()->getRootControl()->findControl("Cutoff"));
    ASSERT_NE(knob, nullptr);

    // A control's change reaches the host as a normalised request, held to 0..1.
    struct Case {
        float value;
        double sent;
    };
    for (const Case& c : {Case{plain(0.25f), 0.25}, Case{cut->maxValue + 2.0f, 1.0}, Case{cut->minValue - 2.0f, 0.0}}) {
        automation.requests.clear();
        vi->view_setParameter(cut->ParamID, &c.value);
        ASSERT_TRUE(automation.lastRequest(id).has_value());
        EXPECT_NEAR(*automation.lastRequest(id), c.sent, 1e-6);
    }
    // The host's automation comes back through the data model; ParameterUpdated moves the knob.
    automation.requests.clear();
    effect->SetParameterNormalizedValue(id, 0.6);
    automation.deliver(*effect);
    EXPECT_EQ(gui->ParameterUpdated(id), AAX_SUCCESS);
    EXPECT_NEAR(knob->getValue(0), plain(0.6f), 1e-3f * range);
    EXPECT_EQ(gui->ParameterUpdated("zz"), AAX_SUCCESS) << "an identifier of no parameter";

    // A control's gesture is the host's touch and release; unpublished parameters have none.
    automation.touches.clear();
    automation.releases.clear();
    vi->setGesture(cut->ParamID, 1);
    vi->setGesture(cut->ParamID, 0);
    EXPECT_EQ(automation.touches, std::vector<std::string>{id});
    EXPECT_EQ(automation.releases, std::vector<std::string>{id});

    // A press with the host's modifier flags 14 is the host's, with the modifiers it reads.
    view.modifiers = 0x21;
    EXPECT_TRUE(vi->parameterMouseDown(cut->ParamID, AM_AAX_ViewInterface::kHostClickModifiers));
    EXPECT_FALSE(vi->parameterMouseDown(cut->ParamID, 2));
    ASSERT_EQ(view.mouseDowns.size(), 1u);
    EXPECT_EQ(view.mouseDowns[0], (std::pair<std::string, uint32_t>{id, 0x21u}));

    std::vector<uint8_t> image{1, 2, 3};
    EXPECT_FALSE(vi->getFxpImage(image));
    EXPECT_TRUE(image.empty()) << "no program file in AAX";
}

TEST_F(AAXEditor, AnEditorThatGoesUnregistersOnlyItself) {
    TestViewContainer first(native()), second(native());
    auto one = openEditor(first);
    auto two = openEditor(second);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(effect->getViewInterface(), static_cast<AM_AAX_EditorLink*>(two->getViewInterface()));
    one.reset();
    EXPECT_EQ(effect->getViewInterface(), static_cast<AM_AAX_EditorLink*>(two->getViewInterface()))
        << "the second editor stays registered";
    two->SetViewContainer(nullptr);
    EXPECT_EQ(effect->getViewInterface(), nullptr);
    // One editor in turn: opened and closed again.
    two->SetViewContainer(&second);
    EXPECT_NE(effect->getViewInterface(), nullptr);
    two.reset();
    EXPECT_EQ(effect->getViewInterface(), nullptr);
}

TEST_F(AAXEditor, AHostProgramChangeBecomesTheListsCurrentPresetAndIsShownAfterOneTick) {
    // The real preset lists (as the plug-in installs them, also after a test's double), and a
    // display of the current preset's name.
    AM_PresetViews::registerControlTypes(AM_View_ControlsRegistrar::get());
    vexa_plugin_test::registerPresetDisplay();
    folder.write("VexaKT.data/Data/Scripts/Skin.txt",
                 std::string("CONTROL type='Pane' name='Root' bounds='0 0 320 240'\n") + vexa_plugin_test::kPresetDisplayLine);
    for (const char* name : {"VexaKT_Presets.tags", "VexaKT.nksmap"})
        fs::copy_file(fs::path(VEXA_SOURCE_DIR) / "data/Scripts" / name, folder.path() / "VexaKT.data/Data/Scripts" / name);
    AM_AudioMan* engine = effect->getEngine();
    int32_t size = 0;
    const char* text = engine->getStateInfo(&size, 0, nullptr);
    std::string state(text, size_t(size));
    while (!state.empty() && state.back() == '\0')
        state.pop_back();
    for (const char* program : {"Soft Pad", "Bright Lead"})
        folder.write(std::string("VexaKT.data/Presets/VexaKT/MIDI Programs/") + program + ".h2p", state);
    engine->createMidiPrograms();

    TestViewContainer view(native());
    auto gui = openEditor(view);
    ASSERT_NE(gui, nullptr);
    auto* display = dynamic_cast<vexa_plugin_test::TestPresetDisplay*>(gui->getViewMan()->getRootControl()->findControl("Preset"));
    ASSERT_NE(display, nullptr);
    ModulePresetList* list = gui->getViewInterface()->findPresetListener("Presets");
    ASSERT_NE(list, nullptr);
    // The bank's display name, without an extension, is what the list and the display take.
    for (const auto& [program, name] : {std::pair{1, "0:1 Soft Pad"}, std::pair{0, "0:0 Bright Lead"}}) {
        SCOPED_TRACE(name);
        display->shown.clear();
        // The program as the engine's timer applies a host's MIDI program change. Where another
        // of the engine's threads holds the state lock for a moment (its timer's tick reads under
        // it), the change is handed to that timer, which applies it at its next tick.
        ASSERT_TRUE(engine->setMidiProgram(program, nullptr));
        for (int i = 0; i < 400 && engine->midiProgramPending(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(engine->midiProgramPending());
        effect->TimerWakeup();
        EXPECT_TRUE(display->shown.empty()) << "nothing before the tick";
        gui->idle();
        EXPECT_EQ(list->getCurrentPresetName(), name);
        EXPECT_EQ(list->getCurrentExtension(), "");
        EXPECT_EQ(display->shown, std::vector<std::string>{name});
    }
    gui.reset();
    AM_PresetManager::instance().closeLibraries();
}
