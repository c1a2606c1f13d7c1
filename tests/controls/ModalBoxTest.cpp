/*
 * Exercises the modal message boxes first directly, through init(), show(), a button handler and
 * close(), and then through the view manager's queue, where ticks show a box and remove it once it
 * is answered. init() builds the blocker pane, the box and its labels from a layout script into
 * the editor's control tree and fails when a control is missing. The tree holds the panes of one
 * box at a time, so pointers to controls go stale when the next box is built.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "controls/AM_View_Label.h"
#include "controls/AM_View_ModalMessageBox.h"
#include "controls/ControlsFixture.h"
#include "gui/AM_ViewHooks.h"
#include "support/LogCapture.h"

namespace {

using vexa_test::Editor;

// A null pointer or a control of another class gives the marker text, so a missing label shows up
// as a failed comparison and not as a crash.
std::string textOf(AM_ViewControl* label) {
    auto* l = dynamic_cast<AM_View_Label*>(label);
    return l != nullptr ? l->getLabelText() : "<no label>";
}

// Walks the tree below root, so panes left behind by an earlier box would raise the count.
int32_t countNamed(AM_ViewControl* root, const char* name) {
    int32_t n = 0;
    root->forEachControl([&](AM_GuiObject& o) { n += std::string(o.getName()) == name ? 1 : 0; });
    return n;
}

struct BoxEditor : Editor {
    BoxEditor() {
        start(760, 512);
        add("Pane", AM_Rect{0, 0, 760, 512})->setName("Main");
    }
};

TEST(ModalBox, TheSimpleBoxShowsCentredOverTheBlockerWithItsTexts) {
    BoxEditor e;
    std::unique_ptr<AM_View_IModalMessageBox> box(AM_ViewHooks::get().noticeBoxes->create(
        AM_NoticeBoxFactory::kSimple, e.viewMan.get(), "Preset not saved", "The folder is write-protected."));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->init());
    auto* base = dynamic_cast<AM_View_BaseModalMessageBox*>(box.get());
    ASSERT_NE(base, nullptr);
    AM_ViewControl* blocker = base->getBlockerPane();
    ASSERT_NE(blocker, nullptr);
    EXPECT_EQ(blocker->getParentControl(), e.root);
    EXPECT_EQ(blocker->getHitPriority(), 40);
    // init() only builds the controls; the blocker and the box in it stay hidden until show().
    EXPECT_FALSE(blocker->isVisible());
    EXPECT_EQ(textOf(base->getHeadlineLabel()), "Preset not saved");
    EXPECT_EQ(textOf(base->getMessageLabel()), "The folder is write-protected.");
    EXPECT_EQ(textOf(base->getConfirmLabel()), "OK");

    box->show();
    EXPECT_TRUE(blocker->isVisible());
    const AM_Rect pane = base->getBoxPane()->getBounds();
    // This puts the box at x 235 to 525 and y 146 to 366, so the point (5, 5) tested below lies on
    // the blocker alone.
    EXPECT_FLOAT_EQ(pane.x, (760.0f - 290.0f) / 2.0f);
    EXPECT_FLOAT_EQ(pane.y, (512.0f - 220.0f) / 2.0f);
    EXPECT_EQ(base->getBoxPane()->getParentControl(), blocker);
    // The blocker takes presses outside the box; the confirm button's label lets them through.
    EXPECT_EQ(e.root->getControlInPoint(vec2{5, 5}), blocker);
    AM_ViewControl* confirm = dynamic_cast<AM_ViewControl*>(e.root->findControl("ModalMessageConfirmButton"));
    const AM_Rect c = confirm->getBounds();
    EXPECT_EQ(e.root->getControlInPoint(vec2{c.x + c.width / 2, c.y + c.height / 2}), confirm);

    vexa_test::LogCapture log;
    EXPECT_FALSE(box->isDone());
    box->onConfirmButtonClicked();
    box->close();
    EXPECT_TRUE(box->isDone());
    // close() hides the blocker but does not free it, which is why the pointer still works here.
    EXPECT_FALSE(blocker->isVisible());
    EXPECT_TRUE(log.hasLine("onConfirmButtonClicked"));
}

// The confirmation of the info display's init action: confirm and abort.
class ConfirmBox : public AM_View_BaseModalMessageBox {
public:
    ConfirmBox(AM_ViewMan* viewMan, const AM_ModalButtonSet* buttons = &kConfirmAndAbort)
        : AM_View_BaseModalMessageBox("Init", "Reset the sound?", "OK", buttons, viewMan) {}
    void onConfirmButtonClicked() override { confirmed = true; }
    void onDisagreeButtonClicked() override {}
    bool confirmed = false;
};

TEST(ModalBox, TheInitBoxReadsOkAndCancelAndANewBoxFreesThePreviousPane) {
    BoxEditor e;
    ConfirmBox first(e.viewMan.get());
    ASSERT_TRUE(first.init());
    EXPECT_EQ(textOf(first.getConfirmLabel()), "OK");
    EXPECT_EQ(textOf(first.getAbortLabel()), "Cancel");
    first.show();
    first.onAbortButtonClicked();
    first.close();
    EXPECT_TRUE(first.isDone());
    EXPECT_FALSE(first.confirmed);

    std::unique_ptr<AM_View_IModalMessageBox> second(
        AM_ViewHooks::get().noticeBoxes->create(AM_NoticeBoxFactory::kWavetableMissing, e.viewMan.get(), "Missing", "wave.wav"));
    ASSERT_TRUE(second->init());
    // The first box object is still in scope, so it is the making of the second box that removed
    // the old panes, not a destructor.
    EXPECT_EQ(countNamed(e.root, "ModalMessageBoxPane"), 1);
    EXPECT_EQ(countNamed(e.root, "ModalMessageBlockerPane"), 1);
    EXPECT_EQ(countNamed(e.root, "ModalMessageAbortButton"), 0) << "the old pane went with its buttons";
    EXPECT_STREQ(second->getConfirmText(), "OK");
}

TEST(ModalBox, QueuedBoxesShowOneAfterTheOtherOnTheTicksAfterTheirConfirmation) {
    BoxEditor e;
    AM_ViewMan& vm = *e.viewMan;
    EXPECT_FALSE(vm.executeCommand(AM_ModalBoxCommand::kConfirm)) << "no box: nothing happens";
    vm.queueNotice(AM_NoticeBoxFactory::kSimple, "First", "one");
    // Both entry points feed one queue in call order: queueNotice has the factory make the box,
    // pushModalBox takes one ready made.
    vm.pushModalBox(new AM_View_SimpleMessageBox(&vm, "Second", "two"));
    // Looks the label up on each call, because a new box brings its own label and a kept pointer
    // would dangle.
    const auto headline = [&] {
        auto* label = dynamic_cast<AM_View_Label*>(e.root->findControl("ModalMessageHeadlineLabel"));
        return std::string(label != nullptr ? label->getLabelText() : "");
    };
    vm.onTimer();
    ASSERT_NE(vm.getCurrentModalBox(), nullptr);
    EXPECT_EQ(headline(), "First");
    auto* blocker = dynamic_cast<AM_ViewControl*>(e.root->findControl("ModalMessageBlockerPane"));
    ASSERT_NE(blocker, nullptr);
    EXPECT_TRUE(blocker->isVisible());
    // A reference to the manager's own list, so the last check on it sees the state of that
    // moment.
    const auto& overlays = vm.getOverlayControls();
    EXPECT_NE(std::find(overlays.begin(), overlays.end(), blocker), overlays.end());
    vm.onTimer();
    EXPECT_EQ(headline(), "First") << "shown until it is answered";

    vexa_test::LogCapture log;
    EXPECT_TRUE(vm.executeCommand(AM_ModalBoxCommand::kConfirm));
    EXPECT_TRUE(log.hasLine("onConfirmButtonClicked"));
    EXPECT_FALSE(blocker->isVisible());
    vm.onTimer();  // the first goes, the second comes
    EXPECT_EQ(headline(), "Second");
    EXPECT_EQ(countNamed(e.root, "ModalMessageBoxPane"), 1) << "the first box's pane was freed";
    EXPECT_TRUE(vm.executeCommand(AM_ModalBoxCommand::kAbort));
    vm.onTimer();
    EXPECT_EQ(vm.getCurrentModalBox(), nullptr);
    // The blocker may be freed by now; only its address is compared.
    EXPECT_EQ(std::find(overlays.begin(), overlays.end(), blocker), overlays.end());

    // The framework's other notices come through the same factory.
    vm.queueNotice(AM_NoticeBoxFactory::kBaseLatencyEmergency, "Third", "three");
    vm.onTimer();
    EXPECT_EQ(headline(), "Third");
}

// A box whose layout lacks a control.
class BrokenBox : public AM_View_SimpleMessageBox {
public:
    BrokenBox(AM_ViewMan* viewMan, std::string script) : AM_View_SimpleMessageBox(viewMan, "h", "m"), script_(std::move(script)) {}
    // script_ is not yet set while the base constructor runs, so this override can serve init()
    // but not that constructor.
    const char* getLayoutScript() override { return script_.c_str(); }

private:
    // Kept as a member because getLayoutScript() returns a pointer into it.
    std::string script_;
};

TEST(ModalBox, ALayoutWithoutAControlIsRefusedWithItsName) {
    BoxEditor e;
    const std::string full = AM_View_BaseModalMessageBox::kConfirmOnly.layoutScript;
    struct Case {
        const char* missing;
    };
    for (const Case c : {Case{"ModalMessageMessageLabel"}, Case{"ModalMessageConfirmLabel"}, Case{"ModalMessageHeadlineLabel"}}) {
        // Drop the control's lines (its CONTROL line and its PROPERTY lines).
        std::string script;
        size_t at = 0;
        while (at < full.size()) {
            const size_t end = full.find('\n', at);
            const std::string line = full.substr(at, end - at + 1);
            // The quotes make the match exact and cover both name= and control=, so the control
            // goes together with its properties.
            if (line.find(std::string("'") + c.missing + "'") == std::string::npos)
                script += line;
            at = end + 1;
        }
        BrokenBox box(e.viewMan.get(), script);
        vexa_test::LogCapture log;
        EXPECT_FALSE(box.init()) << c.missing;
        EXPECT_TRUE(log.hasLine(std::string("Error! AM_View_BaseModalMessageBox::init can't find ") + c.missing)) << log.text();
    }
    // Without a root nothing can be built.
    AM_ViewMan bare;
    AM_View_SimpleMessageBox lonely(&bare, "h", "m");
    vexa_test::LogCapture log;
    EXPECT_FALSE(lonely.init());
    // The blocker is the first control to be missed, so its name is the one logged.
    EXPECT_TRUE(log.hasLine("Error! AM_View_BaseModalMessageBox::init can't find ModalMessageBlockerPane"));
    // Both calls have to cope with controls that were never built, and the box still ends as done.
    lonely.show();
    lonely.close();
    EXPECT_TRUE(lonely.isDone());
}

}  // namespace
