/*
 * Builds a modal message box from an embedded layout script, fills in its texts and puts it on the
 * screen inside a blocker pane. init() must come first: it removes the box pane left by an earlier
 * box, loads the script and caches pointers to the controls it finds by name. show() centres and
 * reveals those controls, and hide() takes the blocker away. The simple box's confirm and abort
 * handlers raise a done flag, read through isDone(), while close() both hides the box and raises
 * it.
 */
#include "controls/AM_View_ModalMessageBox.h"

#include <cstring>

#include "controls/AM_View_Label.h"
#include "foundation/AM_Log.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewMan.h"

namespace {

constexpr const char* kBlockerName = "ModalMessageBlockerPane";
// Has to equal the name of the outermost pane in both scripts: init() uses it to find the old box
// for removal and the new one after loading.
constexpr const char* kBoxName = "ModalMessageBoxPane";

// The control names are the keys init() looks up, so renaming one here makes init() return false.
// The texts 'headline', 'this is an important message' and 'OK' are replaced there by the box's
// own. The button is centred by its numbers: (290 - 140) / 2 = 75.
const char kConfirmOnlyScript[] =
    "CONTROL type='Pane' name='ModalMessageBoxPane' bounds='168 98 290 220' parent='*placeholder*' layerMask='1'\n"
    "PROPERTY control='ModalMessageBoxPane' name='colour' id='0' value='grey40'\n"
    "PROPERTY control='ModalMessageBoxPane' name='radius' id='0' value='12'\n"
    "PROPERTY control='ModalMessageBoxPane' name='layer' id='0' value='Layer 1'\n"
    "PROPERTY control='ModalMessageBoxPane' name='blendMode' id='0' value='normal'\n"
    "PROPERTY control='ModalMessageBoxPane' name='isAboveOverlays' id='0' value='NO'\n"
    "CONTROL type='Pane' name='Pane 5891' bounds='0 0 290 34' parent='ModalMessageBoxPane' layerMask='1'\n"
    "PROPERTY control='Pane 5891' name='colour' id='0' value='orange'\n"
    "PROPERTY control='Pane 5891' name='radius' id='0' value='12'\n"
    "PROPERTY control='Pane 5891' name='blendMode' id='0' value='normal'\n"
    "PROPERTY control='Pane 5891' name='isAboveOverlays' id='0' value='NO'\n"
    "CONTROL type='Label' name='ModalMessageHeadlineLabel' bounds='10 2 270 30' parent='ModalMessageBoxPane' layerMask='1'\n"
    "PROPERTY control='ModalMessageHeadlineLabel' name='colour' id='1' value='white'\n"
    "PROPERTY control='ModalMessageHeadlineLabel' name='FontSize' id='0' value='18'\n"
    "PROPERTY control='ModalMessageHeadlineLabel' name='labeltext' id='0' value='headline'\n"
    "CONTROL type='Label' name='ModalMessageMessageLabel' bounds='15 56 265 115' parent='ModalMessageBoxPane' layerMask='1'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='colour' id='1' value='white'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='FontSize' id='0' value='12'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='labelTextAlignment' id='0' value='0'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='labelTextVAlignment' id='0' value='0'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='fitTextToRect' id='0' value='yes'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='labeltext' id='0' value='this is an important message'\n"
    "CONTROL type='Button On-Off' name='ModalMessageConfirmButton' bounds='75 180 140 30' parent='ModalMessageBoxPane' layerMask='1'\n"
    "PROPERTY control='ModalMessageConfirmButton' name='colour' id='1' value='greyA0'\n"
    "PROPERTY control='ModalMessageConfirmButton' name='ActionID' id='1' value='6D6D4343'\n"
    "CONTROL type='Label' name='ModalMessageConfirmLabel' bounds='22 5 96 20' parent='ModalMessageConfirmButton' layerMask='FFFFFFFF'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='colour' id='1' value='trans white'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='FontSize' id='0' value='14'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='parentLabel' id='0' value='yes'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='clickThrough' id='0' value='yes'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='labeltext' id='0' value='OK'\n";

// Two buttons share the 290 wide box: 10 margin, 160 for abort, 10 gap, 100 for confirm, 10
// margin. Each ActionID is the hexadecimal value of a constant in AM_ModalBoxCommand, written
// without 0x.
const char kConfirmAndAbortScript[] =
    "CONTROL type='Pane' name='ModalMessageBoxPane' bounds='96 77 290 220' parent='*placeholder*' layerMask='1'\n"
    "PROPERTY control='ModalMessageBoxPane' name='colour' id='0' value='grey40'\n"
    "PROPERTY control='ModalMessageBoxPane' name='radius' id='0' value='12'\n"
    "PROPERTY control='ModalMessageBoxPane' name='layer' id='0' value='Layer 1'\n"
    "PROPERTY control='ModalMessageBoxPane' name='blendMode' id='0' value='normal'\n"
    "PROPERTY control='ModalMessageBoxPane' name='isAboveOverlays' id='0' value='NO'\n"
    "CONTROL type='Pane' name='Pane 5891' bounds='0 0 290 40' parent='ModalMessageBoxPane' layerMask='1'\n"
    "PROPERTY control='Pane 5891' name='colour' id='0' value='orange'\n"
    "PROPERTY control='Pane 5891' name='radius' id='0' value='12'\n"
    "PROPERTY control='Pane 5891' name='blendMode' id='0' value='normal'\n"
    "PROPERTY control='Pane 5891' name='isAboveOverlays' id='0' value='NO'\n"
    "CONTROL type='Label' name='ModalMessageHeadlineLabel' bounds='10 5 270 30' parent='ModalMessageBoxPane' layerMask='1'\n"
    "PROPERTY control='ModalMessageHeadlineLabel' name='colour' id='1' value='white'\n"
    "PROPERTY control='ModalMessageHeadlineLabel' name='FontSize' id='0' value='18'\n"
    "PROPERTY control='ModalMessageHeadlineLabel' name='labeltext' id='0' value='headline'\n"
    "CONTROL type='Label' name='ModalMessageMessageLabel' bounds='15 51 260 110' parent='ModalMessageBoxPane' layerMask='1'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='colour' id='1' value='orange'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='FontSize' id='0' value='12'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='labelTextAlignment' id='0' value='0'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='labelTextVAlignment' id='0' value='0'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='labeltext' id='0' value='this is an important message'\n"
    "CONTROL type='Button On-Off' name='ModalMessageAbortButton' bounds='10 180 160 30' parent='ModalMessageBoxPane' layerMask='1'\n"
    "PROPERTY control='ModalMessageAbortButton' name='colour' id='1' value='orange'\n"
    "PROPERTY control='ModalMessageAbortButton' name='ActionID' id='1' value='6D6D4143'\n"
    "CONTROL type='Label' name='ModalMessageAbortLabel' bounds='5 5 150 20' parent='ModalMessageAbortButton' layerMask='FFFFFFFF'\n"
    "PROPERTY control='ModalMessageAbortLabel' name='colour' id='1' value='orange'\n"
    "PROPERTY control='ModalMessageAbortLabel' name='FontSize' id='0' value='14'\n"
    "PROPERTY control='ModalMessageAbortLabel' name='parentLabel' id='0' value='yes'\n"
    "PROPERTY control='ModalMessageAbortLabel' name='clickThrough' id='0' value='yes'\n"
    "PROPERTY control='ModalMessageAbortLabel' name='labeltext' id='0' value='Cancel'\n"
    "CONTROL type='Button On-Off' name='ModalMessageConfirmButton' bounds='180 180 100 30' parent='ModalMessageBoxPane' layerMask='1'\n"
    "PROPERTY control='ModalMessageConfirmButton' name='colour' id='1' value='greyA0'\n"
    "PROPERTY control='ModalMessageConfirmButton' name='ActionID' id='1' value='6D6D4343'\n"
    "CONTROL type='Label' name='ModalMessageConfirmLabel' bounds='2 5 96 20' parent='ModalMessageConfirmButton' layerMask='FFFFFFFF'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='colour' id='1' value='trans white'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='FontSize' id='0' value='14'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='parentLabel' id='0' value='yes'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='clickThrough' id='0' value='yes'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='labeltext' id='0' value='Yes'\n";

// The cast yields null both for a null label and for a control that is not a caption, so a failed
// find() result can be passed in and nothing happens.
void setText(AM_ViewControl* label, const char* text) {
    if (auto* caption = dynamic_cast<AM_CaptionLabel*>(label))
        caption->setLabelText(text);
}

}  // namespace

// The two flags are abortShown and disagreeShown. They have to agree with the controls in the
// script, because init() looks up the optional buttons by flag and counts a missing one as a
// failure.
const AM_ModalButtonSet AM_View_BaseModalMessageBox::kConfirmOnly{false, false, kConfirmOnlyScript};
const AM_ModalButtonSet AM_View_BaseModalMessageBox::kConfirmAndAbort{true, false, kConfirmAndAbortScript};

// Null texts become empty strings, since a std::string must not be built from a null pointer, and
// a null button set means kConfirmOnly. The set is kept by pointer, so it has to outlive the box.
// No control is touched until init().
AM_View_BaseModalMessageBox::AM_View_BaseModalMessageBox(const char* headline, const char* message, const char* confirmText,
                                                         const AM_ModalButtonSet* buttons, AM_ViewMan* viewMan)
    : buttons_(buttons != nullptr ? buttons : &kConfirmOnly),
      headline_(headline != nullptr ? headline : ""),
      message_(message != nullptr ? message : ""),
      confirmText_(confirmText != nullptr ? confirmText : ""),
      viewMan_(viewMan) {}

// Returns null and logs the name when there is no view manager, no root, no such control or one of
// another type. Callers therefore test only the result.
AM_ViewControl* AM_View_BaseModalMessageBox::find(const char* name) {
    AM_ViewControl* root = viewMan_ != nullptr ? viewMan_->getRootControl() : nullptr;
    auto* found = root != nullptr ? dynamic_cast<AM_ViewControl*>(root->findControl(name)) : nullptr;
    if (found == nullptr)
        AM_STD::log("Error! AM_View_BaseModalMessageBox::init can't find %s", name);
    return found;
}

// Keeps looking after a failure, so the log names every required control that is absent and not
// just the first. Texts and script come from virtual getters, which lets a derived box change
// them; they are read here once, and later changes do not reach the labels.
bool AM_View_BaseModalMessageBox::init() {
    bool ok = true;
    // Comes before the lookup of the blocker, so that whatever this call adds to the control tree
    // can already be found.
    if (viewMan_ != nullptr)
        viewMan_->createOverlayPane();
    blocker_ = find(kBlockerName);
    if (blocker_ != nullptr) {
        // The previous box's pane leaves the tree and is freed; the script builds a fresh one.
        AM_ViewControl* root = viewMan_->getRootControl();
        // Calls findControl() directly instead of find(), because having no earlier box is normal
        // and should not be logged as an error. The root cannot be null here: the blocker was just
        // found through it.
        if (auto* old = dynamic_cast<AM_ViewControl*>(root->findControl(kBoxName))) {
            // Boxes share their control names, so the old pane has to be gone before the script
            // loads, or lookups could meet the old controls. Control pointers cached by an earlier
            // box object end with it; show() belongs to the box whose init() ran last.
            old->unlink();
            delete old;
        }
        viewMan_->loadSetupText(getLayoutScript(), kBlockerName);
    } else {
        ok = false;
    }
    box_ = find(kBoxName);
    ok = ok && box_ != nullptr;
    // Guarded by the flag because the confirm-only script has no abort controls; an unconditional
    // lookup would log errors and fail a good box.
    if (buttons_->abortShown) {
        abortButton_ = find("ModalMessageAbortButton");
        abortLabel_ = find("ModalMessageAbortLabel");
        setText(abortLabel_, getAbortText());
        ok = ok && abortButton_ != nullptr && abortLabel_ != nullptr;
    }
    confirmButton_ = find("ModalMessageConfirmButton");
    ok = ok && confirmButton_ != nullptr;
    // Both sets defined above leave this off. A set that turns it on needs a script with these two
    // controls.
    if (buttons_->disagreeShown) {
        disagreeButton_ = find("ModalMessageDisagreeButton");
        disagreeLabel_ = find("ModalMessageDisagreeLabel");
        setText(disagreeLabel_, getDisagreeText());
        ok = ok && disagreeButton_ != nullptr && disagreeLabel_ != nullptr;
    }
    confirmLabel_ = find("ModalMessageConfirmLabel");
    setText(confirmLabel_, getConfirmText());
    headlineLabel_ = find("ModalMessageHeadlineLabel");
    setText(headlineLabel_, getHeadline());
    messageLabel_ = find("ModalMessageMessageLabel");
    // This is the last lookup, so returning early skips nothing but the text.
    if (messageLabel_ == nullptr)
        return false;
    setText(messageLabel_, getMessage());
    return ok && confirmLabel_ != nullptr && headlineLabel_ != nullptr;
}

// Does nothing unless init() found both the blocker and the box. Other controls may be null and
// are skipped one by one.
void AM_View_BaseModalMessageBox::show() {
    if (box_ == nullptr || blocker_ == nullptr)
        return;
    box_->setVisible(true);
    const AM_Rect& b = blocker_->getBounds();
    const AM_Rect& m = box_->getBounds();
    // Overrides the position given in the script. For a blocker at 0, 0 of 800 by 600 and a box of
    // 290 by 220, the box goes to (800 - 290) / 2 = 255 and (600 - 220) / 2 = 190.
    box_->moveTo(vec2{b.x + (b.width - m.width) / 2.0f, b.y + (b.height - m.height) / 2.0f});
    // The layout's decoration panes (the title bar) were read hidden inside the hidden blocker.
    for (AM_ViewControl* c = box_->getFirstChildControl(); c != nullptr; c = c->getNextControl())
        if (std::strcmp(c->getTypeName(), "Pane") == 0)
            c->setVisible(true);
    // The loop above reaches only direct children of type "Pane". Buttons and labels are of other
    // types, and the button captions sit a level deeper, so they are shown by pointer.
    for (AM_ViewControl* c : {confirmButton_, confirmLabel_, headlineLabel_, messageLabel_})
        if (c != nullptr)
            c->setVisible(true);
    if (buttons_->abortShown)
        for (AM_ViewControl* c : {abortButton_, abortLabel_})
            if (c != nullptr)
                c->setVisible(true);
    if (buttons_->disagreeShown)
        for (AM_ViewControl* c : {disagreeLabel_, disagreeButton_})
            if (c != nullptr)
                c->setVisible(true);
    // Revealed last, when the box inside is already in place.
    blocker_->setVisible(true);
    // Out of the overlay list and in again, at its priority's place above the other overlays.
    if (blocker_->getHitPriority() != 0 && viewMan_ != nullptr) {
        viewMan_->setOverlayControl(blocker_, false);
        viewMan_->setOverlayControl(blocker_, true);
    }
}

// Leaves the done flag alone, unlike close(), and touches only the blocker, so the controls inside
// keep their own visibility.
void AM_View_BaseModalMessageBox::hide() {
    if (blocker_ == nullptr)
        return;
    blocker_->setVisible(false);
    // The same priority test as in show(), so a blocker that was entered in the overlay list there
    // is taken out here.
    if (blocker_->getHitPriority() != 0 && viewMan_ != nullptr)
        viewMan_->setOverlayControl(blocker_, false);
}

void AM_View_BaseModalMessageBox::close() {
    hide();
    done_ = true;
}

// ---- the simple box

AM_View_SimpleMessageBox::AM_View_SimpleMessageBox(AM_ViewMan* viewMan, const char* headline, const char* message)
    : AM_View_BaseModalMessageBox(headline, message, "OK", &kConfirmOnly, viewMan) {}

// Raises the flag without hiding anything; taking the box off the screen is left to the code that
// watches isDone() and calls hide() or close().
void AM_View_SimpleMessageBox::onConfirmButtonClicked() {
    setDone();
    AM_STD::logString("onConfirmButtonClicked");
}

void AM_View_SimpleMessageBox::onAbortButtonClicked() {
    setDone();
    AM_STD::logString("onAbortButtonClicked");
}

// Does not finish the box: the confirm-only layout used by this class has no disagree button.
void AM_View_SimpleMessageBox::onDisagreeButtonClicked() { AM_STD::logString("onDisagreeButtonClicked"); }
