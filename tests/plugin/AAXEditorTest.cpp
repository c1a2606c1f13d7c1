// The AAX editor built inside a host's view container and removed with it. No Linux host loads
// AAX: the test plays the host, with its window on a virtual server this test starts.
#include <gtest/gtest.h>

// The framework's headers first: Xlib's macros would rename their enumerators.
#include "AAXTestHost.h"
#include "EditorDataFolder.h"
#include "gui/AM_AGG_ViewMan.h"
#include "guisupport/GuiTestTypes.h"
#include "platform/AM_Library.h"
#include "plugin/aax/AM_AAX_Describe.h"
#include "plugin/aax/AM_AAX_EffectGUI_Win.h"
#include "support/TempFolder.h"
#include "support/XvfbServer.h"

#include <X11/Xlib.h>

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
                                                  "CONTROL type='TestKnob' name='Cutoff' parent='Root' bounds='20 20 40 40'\n");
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

    vexa_test::TempFolder folder{"aax-editor"};
    Display* host = nullptr;
    Window container = 0;
};

}  // namespace

TEST_F(AAXEditor, TheViewContainerBuildsTheEditorAndItsWithdrawalRemovesIt) {
    std::unique_ptr<AAX_CEffectGUI> made(AM_AAX_Describe::guiFactory()());
    auto* gui = dynamic_cast<AM_AAX_EffectGUI_Win*>(made.get());
    ASSERT_NE(gui, nullptr);
    gui->Initialize(effect.get());
    gui->SetViewContainer(reinterpret_cast<void*>(uintptr_t(container)));
    ASSERT_NE(gui->getViewMan(), nullptr);
    AAX_Point size;
    ASSERT_EQ(gui->GetViewSize(&size), AAX_SUCCESS);
    EXPECT_EQ(size.horz, 320.0f) << "the skin's size";
    EXPECT_EQ(size.vert, 240.0f);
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
    gui->SetViewContainer(reinterpret_cast<void*>(uintptr_t(container)));
    EXPECT_NE(gui->getViewMan(), nullptr);
}
