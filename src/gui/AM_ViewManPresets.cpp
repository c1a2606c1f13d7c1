// The view manager's services for the preset side and its overlays: the preset-name refresh,
// the scan state, the modal blocker pane and the preset-browser overlays that drags hide.
#include <string>

#include "foundation/AM_Log.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Interface.h"

namespace {

// Connects the view manager to the preset list and to the panes laid over the editor. The name
// refresh and the scan test both find the "Presets" list through the interface and question it
// through the preset hooks. createOverlayPane finds or builds the blocker pane, and
// showPresetBrowserOverlays hides the browser panes and brings them back, using flags that the
// caller keeps between calls.
constexpr const char* kBlockerName = "ModalMessageBlockerPane";
constexpr int32_t kBlockerPriority = 40;
constexpr int32_t kDatabaseReady = 6;
// The positions match the caller's memory flags: memory[1] belongs to "TagPane".
constexpr const char* kBrowserOverlays[3] = {"PresetBrowserOVL", "TagPane", "GeneralLinkOVL"};

}  // namespace

void AM_ViewMan::refreshPresetName() {
    AM_ViewControl* listener = getNextDisplayListener(nullptr);
    AM_PresetListHooks* hooks = AM_ViewHooks::get().presetLists;
    ModulePresetList* list = viewInterface_ != nullptr ? viewInterface_->findPresetListener("Presets") : nullptr;
    if (listener == nullptr || hooks == nullptr || list == nullptr)
        return;
    // The message carries a pointer into this local string, so the listener must copy the name if
    // it needs it after receiveMessage returns.
    std::string name = hooks->getCurrentPresetName(list);
    listener->receiveMessage(this, AM_ViewMessage::kPresetName, 0, name.data());
}

bool AM_ViewMan::isPresetScanRunning() {
    AM_PresetListHooks* hooks = AM_ViewHooks::get().presetLists;
    ModulePresetList* list = viewInterface_ != nullptr ? viewInterface_->findPresetListener("Presets") : nullptr;
    // Missing hooks or a missing list count as a running scan; the answer is false only when the
    // database reports kDatabaseReady.
    return hooks == nullptr || list == nullptr || hooks->getDatabaseState(list) != kDatabaseReady;
}

AM_ViewControl* AM_ViewMan::createOverlayPane() {
    AM_ViewControl* root = getRootControl();
    if (root == nullptr)
        return nullptr;
    // Looking the pane up by name makes repeated calls return the same one.
    if (auto* existing = dynamic_cast<AM_ViewControl*>(root->findControl(kBlockerName)))
        return existing;
    // The pane takes the bounds of the root's first child, or of the root itself when it has no
    // children.
    const AM_ViewControl* first = root->getFirstChildControl();
    const AM_Rect bounds = first != nullptr ? first->getBounds() : root->getBounds();
    AM_ViewControl* pane = AM_View_ControlsRegistrar::get().createControl("Pane", this, &bounds);
    if (pane == nullptr) {
        AM_STD::log("AM_ViewMan::createOverlayPane: no control type Pane for %s", kBlockerName);
        return nullptr;
    }
    pane->setName(kBlockerName);
    root->addChild(pane, 0xFFFFFFFFu, false);
    pane->readProperty("colour", 0, "trans black");
    pane->readProperty("hideOnInit", 0, "YES");
    pane->setHitPriority(kBlockerPriority);
    // The new pane starts hidden, so the caller has to show it.
    pane->setVisible(false, 0xFFFFFFFFu, true);
    return pane;
}

// Hides or restores the three browser panes. Only a pane that was visible gets its flag set, and
// only flagged panes are shown again: if "TagPane" was already closed before a drag, memory[1]
// stays false and it remains closed afterwards.
void AM_ViewMan::showPresetBrowserOverlays(bool (&memory)[3], bool hide, AM_ViewMan* viewMan) {
    AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
    for (int32_t i = 0; i < 3; ++i) {
        auto* pane = root != nullptr ? dynamic_cast<AM_ViewControl*>(root->findControl(kBrowserOverlays[i])) : nullptr;
        if (hide) {
            // A pane hidden by an earlier call stays remembered (drags hide on every move).
            if (pane != nullptr && pane->isVisible(false)) {
                pane->setVisible(false, 0xFFFFFFFFu, true);
                memory[i] = true;
            }
        } else {
            if (memory[i] && pane != nullptr && !pane->isVisible(false))
                pane->setVisible(true, 0xFFFFFFFFu, true);
            // Cleared even when the pane or the root is gone, so an old flag cannot reopen a pane
            // after a later drag.
            memory[i] = false;
        }
    }
}
