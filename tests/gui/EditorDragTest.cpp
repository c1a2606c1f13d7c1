// A drag between two controls of a running editor, through the window's events.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "gui/AM_DragDrop.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "guisupport/EditorHarness.h"

namespace {

using Strings = std::vector<std::string>;

// One log shared by both control classes and the test body. It outlives each editor, so the test
// clears it at the start of every row.
Strings& journal() {
    static Strings calls;
    return calls;
}

class Source : public AM_ViewControl, public AM_Clipboard::Initiator {
public:
    Source(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {}
    // The press only registers this control as the drag source. In the row released too early
    // nothing is journaled at all, so beginDragSource by itself neither enters a target nor
    // finishes.
    bool mouseDown(vec2 point, uint32_t) override {
        getViewMan()->beginDragSource(this, point);
        return true;
    }
    int32_t getItems(std::vector<AM_Clipboard::Item>& items) override {
        items.emplace_back(AM_Clipboard::patch, std::vector<std::filesystem::path>{"/presets/A.h2p"});
        return 1;
    }
    int32_t getAllowedEffects() override { return AM_DragDrop::kEffectCopy; }
    void finished(std::vector<AM_Clipboard::Item>&, int32_t effect, bool cancelled) override {
        journal().push_back("finished " + std::to_string(effect) + (cancelled ? " cancelled" : ""));
    }
};

class Target : public AM_ViewControl, public AM_DragDrop::Receiver {
public:
    Target(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {}
    void dragEntered(AM_DragDrop::Session&) override { journal().push_back("enter"); }
    DropFeedback dragHover(AM_DragDrop::Session& session) override {
        // Hover can be reported for several moves in a row. Repeats are folded into one entry so
        // the expected lists do not depend on how many arrive.
        if (journal().empty() || journal().back() != "hover")
            journal().push_back("hover");
        DropFeedback feedback;
        // The feedback returned here is what the drag goes by. In the drop row the source is later
        // told effect 4.
        AM_DragDrop::Session::chooseDropEffect(feedback, session, 6, true);
        return feedback;
    }
    void dragExited(AM_DragDrop::Session&) override { journal().push_back("exit"); }
    bool drop(AM_DragDrop::Session&) override {
        journal().push_back("drop");
        return true;
    }
};

// Has to run before an editor is built from kSkin, because the skin names these two types. The
// once_flag keeps a second call from registering them again.
void registerTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const auto& [name, factory] : {std::pair{"DragTestSource", &AM_makeControl<Source>},
                                            std::pair{"DragTestTarget", &AM_makeControl<Target>}}) {
            AM_ControlTypeRecord r;
            std::snprintf(r.typeName, sizeof(r.typeName), "%s", name);
            r.defaultWidth = r.defaultHeight = 40;
            r.factory = factory;
            AM_View_ControlsRegistrar::get().registerType(r);
        }
    });
}

// Bounds are x, y, width, height: From spans x 10 to 50 and To spans x 150 to 250, so (20, 20)
// presses the source and (160, 30) lies on the target.
const char* const kSkin =
    "CONTROL type='Pane' name='Root' bounds='0 0 300 100'\n"
    "CONTROL type='DragTestSource' name='From' parent='Root' bounds='10 10 40 40'\n"
    "CONTROL type='DragTestTarget' name='To' parent='Root' bounds='150 10 100 60'\n";

TEST(EditorDrag, PressMoveAndReleaseOnATargetDropsAndEscapeCancels) {
    registerTypes();
    struct Row {
        const char* name;
        uint32_t stepMs;  // between the moves
        bool escape;
        Strings calls;
    };
    const Row rows[] = {
        {"drop", 50, false, {"enter", "hover", "drop", "finished 4"}},
        {"escape", 50, true, {"enter", "hover", "exit", "finished 0 cancelled"}},
        {"released too early", 0, false, {}},
    };
    for (const Row& row : rows) {
        vexa_test::EditorHarness editor(kSkin);
        journal().clear();
        editor.press(20, 20);
        // The pointer goes from x 25 to x 50 and never touches To. At 50 ms a step that is 300 ms
        // of dragging; at 0 ms no time passes and the drag must not start.
        for (int i = 1; i <= 6; ++i) {  // 30 px towards the target, then onto it
            editor.advance(row.stepMs);
            editor.drag(20.0f + 5.0f * i, 20);
        }
        editor.drag(160, 30);
        // Escape comes while the pointer is over the target, hence "exit" before the cancelled
        // finish. The release that follows must add nothing.
        if (row.escape)
            editor.key(AM_ViewControl::kKeyEscape);
        editor.release(160, 30);
        EXPECT_EQ(journal(), row.calls) << row.name;
        EXPECT_FALSE(editor.viewMan().isDragging()) << row.name;
    }
}

}  // namespace
