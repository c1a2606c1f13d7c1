// The view manager's input: presses with capture and double clicks, drags, releases, hover,
// the wheel with its edit gestures, and keys.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewManInternal.h"
#include "gui/AM_View_IModalMessageBox.h"
#include "gui/AM_View_Interface.h"
#include "platform/AM_EditorWindow.h"

namespace {

// Window coordinates become editor coordinates: 300 at scale 1.5 is 200. The negated test also
// catches a NaN scale, which "scale <= 0" would let through.
vec2 toEditor(vec2 device, float scale) {
    if (!(scale > 0.0f))
        scale = 1.0f;
    return vec2{device.x / scale, device.y / scale};
}

bool finite(vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

// Walks the overlays from the last drawn to the first, and asks the root only when none of them
// has a control at the point.
AM_ViewControl* AM_ViewMan::findPressTarget(vec2 point) {
    for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it)
        if ((*it)->isVisible(true))
            if (AM_ViewControl* hit = (*it)->getControlInPoint(point))
                return hit;
    return root_ != nullptr ? root_->getControlInPoint(point) : nullptr;
}

bool AM_ViewMan::handleMouseDown(vec2 devicePoint, uint32_t modifiers) {
    assertGuiThread("handleMouseDown");
    if (!finite(devicePoint))
        return false;
    const vec2 point = toEditor(devicePoint, getGuiScale());
    lastMousePoint_ = point;
    setInputEventState(eventTimeMs_, modifiers);
    commitUndo();
    // A new press drops a leftover mark, which would otherwise swallow the release that belongs to
    // this press.
    ignoreNextRelease_ = false;
    if (captured_ != nullptr)  // a second button while one is held: the first press ends
        endPress(true, point, modifiers);
    // A press outside the entry commits the text and then goes on as a normal press, so one click
    // does both.
    if (textEntry_ != nullptr && !textEntry_->bounds.contains(point))
        endTextInput(true);
    else if (textEntry_ != nullptr)
        return true;  // inside the entry: the entry keeps the press
    AM_ViewControl* target = findPressTarget(point);
    if (target == nullptr) {
        if (root_ != nullptr) {
            vec2 where = point;
            root_->sendMessage(0, AM_ViewMessage::kBackgroundMouseDown, 0, &where);
        }
        // A press on the background breaks the click sequence, so the next press on a control
        // cannot complete a double click.
        haveLastClick_ = false;
        return false;
    }
    // The interface may claim a press on a control whose first port has a published parameter. The
    // control is then not called, nothing is captured and the click history stays as it was.
    if (const AM_PortRecord* port = target->getPort(0); port != nullptr && port->param != nullptr && port->param->publishedIndex >= 0)
        if (viewInterface_ != nullptr && viewInterface_->parameterMouseDown(port->param->ParamID, modifiers))
            return true;
    const uint32_t button = modifiers & AM_ViewControl::kRightButton;
    // The distance is tested per axis, so the tolerance is a square around the first press. The
    // target is not compared, only button, time and position.
    const bool doubleClick = haveLastClick_ && button == lastClickButton_ && eventTimeMs_ - lastClickTime_ <= kDoubleClickMs &&
                             std::fabs(point.x - lastClickPoint_.x) <= kDoubleClickDistance &&
                             std::fabs(point.y - lastClickPoint_.y) <= kDoubleClickDistance;
    // A double click clears the history, so four quick clicks give single, double, single, double
    // instead of a double click from the second one on.
    haveLastClick_ = !doubleClick;
    lastClickTime_ = eventTimeMs_;
    lastClickPoint_ = point;
    lastClickButton_ = button;
    // Set before the control is called, for two uses: later keys go to this control first, and the
    // comparison after the call shows whether it still exists.
    lastPressed_ = target;
    if (doubleClick) {
        // dispatchDepth_ is raised while control code runs, and afterDispatch is called only once
        // it has been lowered again. No capture is set for a double click, so its release finds no
        // pressed control.
        ++dispatchDepth_;
        if ((modifiers & AM_ViewControl::kAlt) != 0 && target->canTypeValue())
            target->beginTypedValueEntry();
        else
            target->mouseDoubleClick(point, modifiers);
        --dispatchDepth_;
        afterDispatch();
        return true;
    }
    ++dispatchDepth_;
    // pressControl_ names the control whose press is running, and pressEndedByMenu_ can be set
    // from inside the call. The result is copied to a local before both are reset for the next
    // press.
    pressControl_ = target;
    pressEndedByMenu_ = false;
    const bool taken = target->handleMouseDown(point, modifiers);
    const bool ended = pressEndedByMenu_;
    pressControl_ = nullptr;
    pressEndedByMenu_ = false;
    --dispatchDepth_;
    // After the call, target may point to a deleted control. It is therefore only compared here,
    // never dereferenced.
    if (ended) {
        ignoreNextRelease_ = true;  // the press ended inside, with its menu
    } else if (taken && target == lastPressed_) {  // the control is still alive
        captured_ = target;
    }
    afterDispatch();
    // True even if the control did not take the press: it means that a control was hit.
    return true;
}

void AM_ViewMan::handleMouseDrag(vec2 devicePoint, uint32_t modifiers) {
    assertGuiThread("handleMouseDrag");
    if (!finite(devicePoint))
        return;
    const vec2 point = toEditor(devicePoint, getGuiScale());
    // Without a captured control a drag is plain hovering. The device point is passed on because
    // handleMouseMove scales it itself; passing the scaled point would turn 400 at scale 2 into
    // 100 instead of 200.
    if (captured_ == nullptr) {
        handleMouseMove(devicePoint, modifiers);
        return;
    }
    lastMousePoint_ = point;
    setInputEventState(eventTimeMs_, modifiers);
    if (trackDragSource(point, modifiers, eventTimeMs_))
        return;  // the move belongs to the drag
    ++dispatchDepth_;
    captured_->handleMouseDrag(point, modifiers);
    --dispatchDepth_;
    afterDispatch();
}

void AM_ViewMan::handleMouseUp(vec2 devicePoint, uint32_t modifiers) {
    assertGuiThread("handleMouseUp");
    if (!finite(devicePoint))
        return;
    const vec2 point = toEditor(devicePoint, getGuiScale());
    lastMousePoint_ = point;
    setInputEventState(eventTimeMs_, modifiers);
    if (finishDragSource(point, modifiers, eventTimeMs_)) {
        // The drop took the release: the press ends without its mouseUp.
        if (AM_ViewControl* pressed = captured_) {
            // The capture is released before the control is called, so a nested call finds no
            // press in progress.
            captured_ = nullptr;
            pressed->endPressGestures();
            commitUndo();
        }
        ignoreNextRelease_ = false;
        return;
    }
    // The press already ended inside its menu, so this one release is dropped.
    if (ignoreNextRelease_) {
        ignoreNextRelease_ = false;
        return;
    }
    if (captured_ == nullptr)
        return;
    endPress(true, point, modifiers);
    afterDispatch();
}

// Clears the capture before calling the control, so a nested endPress returns at once and the
// control gets a single mouseUp. Without sendUp the capture is dropped and the control hears
// nothing. The callers run afterDispatch themselves.
void AM_ViewMan::endPress(bool sendUp, vec2 point, uint32_t modifiers) {
    AM_ViewControl* control = captured_;
    captured_ = nullptr;
    if (control == nullptr)
        return;
    ++dispatchDepth_;
    if (sendUp)
        control->handleMouseUp(point, modifiers);
    --dispatchDepth_;
}

void AM_ViewMan::handleMouseMove(vec2 devicePoint, uint32_t modifiers) {
    assertGuiThread("handleMouseMove");
    (void)modifiers;
    if (!finite(devicePoint))
        return;
    const vec2 point = toEditor(devicePoint, getGuiScale());
    updateHover(point);
}

void AM_ViewMan::updateHover(vec2 point) {
    // Saved before it is overwritten, since mouseHover receives both the old and the new point.
    const vec2 previous = lastMousePoint_;
    lastMousePoint_ = point;
    AM_ViewControl* target = findPressTarget(point);
    if (target != trackedControl_) {
        commitUndo();
        // Must come before the assignment, because it resets trackedControl_ and trackedEntered_.
        // The new control is then stored before mouseEnter is called, so a change made during that
        // call can be noticed.
        handleMouseLeaveWindow();  // the tracked control is left
        trackedControl_ = target;
        if (target != nullptr) {
            const bool took = target->mouseEnter(point);
            if (trackedControl_ == target)  // still alive and tracked
                trackedEntered_ = took;
        }
        return;
    }
    // Only a control that accepted mouseEnter gets hover calls, and later mouseLeave.
    if (target != nullptr && trackedEntered_)
        target->mouseHover(previous, point);
}

void AM_ViewMan::handleMouseLeaveWindow() {
    assertGuiThread("handleMouseLeaveWindow");
    AM_ViewControl* old = trackedControl_;
    const bool entered = trackedEntered_;
    // Both fields are reset before mouseLeave runs, so control code called from there no longer
    // sees the old control as tracked.
    trackedControl_ = nullptr;
    trackedEntered_ = false;
    if (old != nullptr && entered)
        old->mouseLeave();
}

bool AM_ViewMan::handleMouseWheel(vec2 devicePoint, uint32_t modifiers, float distance) {
    assertGuiThread("handleMouseWheel");
    if (!finite(devicePoint) || !std::isfinite(distance))
        return false;
    const vec2 point = toEditor(devicePoint, getGuiScale());
    lastMousePoint_ = point;
    // While a wheel target is set it keeps receiving the wheel, even if the pointer has moved onto
    // another control. This keeps one edit gesture on one control.
    AM_ViewControl* target = wheelTarget_ != nullptr ? wheelTarget_ : findPressTarget(point);
    if (target == nullptr)
        return false;
    if (target != wheelTarget_) {
        if (wheelTarget_ != nullptr)
            wheelTarget_->endParameterEdit();
        wheelTarget_ = target;
        target->beginParameterEdit();
        if (wheelTarget_ != target)
            return true;  // deleted by its own gesture start
    }
    // Each wheel event that reaches a target restarts the count.
    wheelTicks_ = kWheelTicks;
    // Rounds to whole steps: 1.6 gives 2, while 0.4 gives 0, which sends no mouseWheel but still
    // counts as handled.
    const int32_t steps = int32_t(std::lround(distance));
    if (steps != 0)
        target->mouseWheel(steps, modifiers & (AM_ViewControl::kShift | AM_ViewControl::kControl | AM_ViewControl::kAlt));
    return true;
}

// Offers the key in a fixed order: an open text entry keeps every key, then come a running drag,
// the message box, a running archive worker and a running preset command, and last the controls.
// An Escape that cancels nothing moves on to the next in line.
bool AM_ViewMan::handleKeyEvent(int32_t key, uint32_t modifiers) {
    assertGuiThread("handleKeyEvent");
    if (textEntry_ != nullptr) {
        if (textClipboardKey(key, modifiers))
            return true;
        // In a single-line entry Up and Down are offered to the target first, as Tab is in any
        // entry. What the target refuses goes to the edit buffer, and a multi-line entry leaves Up
        // and Down to the buffer.
        const bool lineKey = !textEntry_->multiLine && (key == AM_ViewControl::kKeyUp || key == AM_ViewControl::kKeyDown);
        if ((key == AM_Platform::kKeyTab || lineKey) && textEntry_->target->textEntryKey(key, modifiers))
            return true;
        const AM_TextEditBuffer::Outcome outcome = textEntry_->edit->key(key, int32_t(modifiers));
        // Restarts the caret blink in its shown phase, so the caret stays visible while typing.
        textEntry_->caretShown = true;
        textEntry_->caretTicks = 0;
        addDirtyArea(textEntry_->bounds);
        if (outcome == AM_TextEditBuffer::Outcome::kCommit)
            endTextInput(true);
        else if (outcome == AM_TextEditBuffer::Outcome::kCancel)
            endTextInput(false);
        else
            reportTextEdit();
        return true;
    }
    if (key == AM_ViewControl::kKeyEscape && cancelDrag())
        return true;
    // The command's result is returned directly, so with a box open these two keys never reach a
    // control.
    if (currentBox_ != nullptr && (key == AM_ViewControl::kKeyReturn || key == AM_ViewControl::kKeyEscape))
        return executeCommand(key == AM_ViewControl::kKeyReturn ? kCommandConfirm : kCommandAbort);
    if (key == AM_ViewControl::kKeyEscape && getArchiveReceiver() != nullptr)
        if (AM_ArchiveReceiverHooks* hooks = AM_ViewHooks::get().archiveReceivers;
            hooks != nullptr && hooks->cancelRunningWorker(getArchiveReceiver()))
            return true;
    if (key == AM_ViewControl::kKeyEscape && viewInterface_ != nullptr)
        if (AM_PresetListHooks* hooks = AM_ViewHooks::get().presetLists)
            if (ModulePresetList* list = viewInterface_->findPresetListener("Presets"); list != nullptr && hooks->cancelRunningCommand(list))
                return true;
    commitUndo();
    bool taken = false;
    if (lastPressed_ != nullptr)
        taken = lastPressed_->keyChar(key, modifiers);
    // Tab moves between the panes of a container: a Tab the control does not take goes up.
    if (key == AM_Platform::kKeyTab && lastPressed_ != nullptr)
        for (AM_ViewControl* c = lastPressed_->getParentControl(); !taken && c != nullptr; c = c->getParentControl())
            taken = c->keyChar(key, modifiers);
    // The hovered control is the last choice, asked only if key control is on and nothing before
    // it took the key.
    if (!taken && trackedControl_ != nullptr && isKeyControlEnabled())
        taken = trackedControl_->keyChar(key, modifiers);
    return taken;
}

// Needs an open text entry, which handleKeyEvent checks before the call. False hands the key on to
// normal editing.
bool AM_ViewMan::textClipboardKey(int32_t key, uint32_t modifiers) {
    if ((modifiers & AM_ViewControl::kControl) == 0)
        return false;
    const int32_t lower = key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key;
    if (lower != 'c' && lower != 'x' && lower != 'v')
        return false;
    AM_TextEditBuffer& edit = *textEntry_->edit;
    // Copy and cut without a selection leave the clipboard alone, but the key still counts as
    // used.
    if (lower == 'v') {
        // insert keeps the text inside the buffer and whole characters.
        edit.insert(getClipboardText());
    } else if (!edit.selectedText().empty()) {
        setClipboardText(std::string(edit.selectedText()));
        if (lower == 'x')
            edit.deleteSelection();
    }
    textEntry_->caretShown = true;
    textEntry_->caretTicks = 0;
    addDirtyArea(textEntry_->bounds);
    reportTextEdit();
    return true;
}

bool AM_ViewMan::handleTextInput(const char* utf8) {
    if (textEntry_ == nullptr || utf8 == nullptr)
        return false;
    textEntry_->edit->insert(utf8);
    addDirtyArea(textEntry_->bounds);
    reportTextEdit();
    return true;
}

void AM_ViewMan::reportTextEdit() {
    if (textEntry_ == nullptr || textEntry_->target == nullptr)
        return;
    const std::string_view text = textEntry_->edit->text();
    // Keys that only move the caret leave the text equal to the last report, so the target hears
    // of real changes only.
    if (text == textEntry_->reported)
        return;
    // Stored before the target is called, so a nested report of the same text stops at the
    // comparison above.
    textEntry_->reported.assign(text);
    // The control may end the entry from here: the text is its own copy.
    const std::string copy = textEntry_->reported;
    textEntry_->target->textEntryEdited(copy);
}

bool AM_ViewMan::isKeyControlEnabled() {
    // With a preferences view the stored preference decides and keyControl_ is ignored. Only the
    // exact text YES turns it on; a missing value means off.
    if (getPreferencesView() == nullptr)
        return keyControl_;
    const char* value = getPreferenceValue("AllViews", "KeyControl", 0);
    return value != nullptr && std::strcmp(value, "YES") == 0;
}

void AM_ViewMan::setKeyControlEnabled(bool on) {
    keyControl_ = on;
    if (getPreferencesView() != nullptr)
        setPreference("AllViews", "KeyControl", on ? "YES" : "NO", 0, AM_PreferenceType::kGui, true);
}
