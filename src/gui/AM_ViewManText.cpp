// The view manager's text entry: one at a time, over its control, ended by return, escape, a
// press outside or an abort; message 67 tells the control how it ended.
#include <cstdio>
#include <cstring>

#include "foundation/AM_Log.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewManInternal.h"
#include "gui/AM_View_Pane.h"

// Runs the one text entry that textEntry_ can hold. All the openers lead to startTextInput, which
// refuses a second entry and sets up an AM_TextEditBuffer on the caller's buffer. endTextInput
// detaches the entry, applies a shared rename and sends the closing message to the control. The
// entry keeps plain pointers to the control and the buffer, so both must outlive it.
bool AM_ViewMan::startTextInput(AM_ViewControl* control, int32_t maximumLength, char* buffer, bool multiLine,
                                TextEntryPoint entry, int32_t inputId, void* extra, int32_t purpose) {
    if (textEntry_ != nullptr) {
        AM_STD::logString("not starting new text input, because there seems to be one other open input window");
        return false;
    }
    if (control == nullptr || buffer == nullptr || maximumLength < 1) {
        AM_STD::log("AM_ViewMan: text input without %s", control == nullptr ? "control" : buffer == nullptr ? "buffer" : "length");
        return false;
    }
    auto state = std::make_unique<TextEntry>();
    state->target = control;
    state->buffer = buffer;
    state->capacity = maximumLength;
    state->multiLine = multiLine;
    state->entry = entry;
    state->inputId = inputId;
    state->extra = extra;
    state->purpose = purpose;
    state->bounds = control->getBounds();
    // A flat control still gets a field 14 units high: a height of 9 becomes 14, and the redrawn
    // area grows with it.
    if (state->bounds.height < 14.0f)
        state->bounds.height = 14.0f;
    state->edit = std::make_unique<AM_TextEditBuffer>(buffer, maximumLength, multiLine);
    // The opening text counts as already reported to the control.
    state->reported.assign(state->edit->text());
    textEntry_ = std::move(state);
    setKeyboardFocus(true);
    addDirtyArea(textEntry_->bounds);
    return true;
}

bool AM_ViewMan::beginTextInput(AM_ViewControl* control, int32_t maximumLength, char* buffer, void* extra) {
    return startTextInput(control, maximumLength, buffer, false, TextEntryPoint::kBegin, 0, extra, 0);
}

bool AM_ViewMan::openTextInput(AM_ViewControl* control, int32_t maximumLength, char* buffer, void* value, bool multiLine) {
    return startTextInput(control, maximumLength, buffer, multiLine, TextEntryPoint::kOpen, 0, value, 0);
}

bool AM_ViewMan::setTextInputTarget(AM_ViewControl* target, int32_t maximumLength, char* buffer, int32_t inputId, bool multiLine) {
    return startTextInput(target, maximumLength, buffer, multiLine, TextEntryPoint::kTarget, inputId, nullptr, 0);
}

bool AM_ViewMan::openSharedTextInput(AM_ViewControl* control, int32_t maximumLength, const char* text, int32_t purpose) {
    // Checked here as well as in startTextInput, because an open shared entry uses sharedText_ as
    // its buffer and the copy below would overwrite it.
    if (textEntry_ != nullptr) {
        AM_STD::logString("not starting new text input, because there seems to be one other open input window");
        return false;
    }
    std::snprintf(sharedText_, sizeof(sharedText_), "%s", text != nullptr ? text : "");
    // A length of zero or less, or one beyond the shared buffer, means the whole buffer.
    const int32_t capacity = maximumLength > 0 && maximumLength < kSharedTextSize ? maximumLength : kSharedTextSize;
    return startTextInput(control, capacity, sharedText_, false, TextEntryPoint::kShared, 0, sharedText_, purpose);
}

AM_ViewControl* AM_ViewMan::getTextInputTarget() const { return textEntry_ != nullptr ? textEntry_->target : nullptr; }

AM_TextEditBuffer* AM_ViewMan::getTextEditBuffer() const { return textEntry_ != nullptr ? textEntry_->edit.get() : nullptr; }

void AM_ViewMan::abortTextInput() {
    AM_STD::logString("AM_ViewMan::abortTextInput()");
    if (textEntry_ == nullptr)
        return;
    AM_STD::logString("AM_ViewMan::abortTextInput called");
    endTextInput(false);
}

void AM_ViewMan::endTextInput(bool committed) {
    if (textEntry_ == nullptr)
        return;
    // Out of the way first, so that the control may open another entry from message 67.
    std::unique_ptr<TextEntry> entry = std::move(textEntry_);
    if (!committed)
        entry->edit->cancel();
    addDirtyArea(entry->bounds);
    setKeyboardFocus(false);
    AM_ViewControl* target = entry->target;
    int32_t integer = committed ? 1 : 0;
    void* record = entry->extra;
    int32_t inputId = entry->inputId;
    if (entry->entry == TextEntryPoint::kTarget) {
        // Entries opened by setTextInputTarget report the other way round: 0 for committed and 1
        // for not, where the others send 1 and 0. Their record points to a local copy of the input
        // id, valid only during the message.
        integer = committed ? 0 : 1;
        record = &inputId;
    }
    // The rename happens before the message, so the control already has its new name when it is
    // told. Purpose 1 names the control itself and 2 the current layer of a pane; other values
    // leave the text to the receiver.
    if (entry->entry == TextEntryPoint::kShared && committed) {
        if (entry->purpose == 1)
            target->setName(sharedText_);
        else if (entry->purpose == 2)
            if (auto* pane = dynamic_cast<AM_View_Pane*>(target))
                pane->renameCurrentLayer(sharedText_);
    }
    // Sent last, because the control may open a new entry from here and textEntry_ would then hold
    // that one.
    target->receiveMessage(this, AM_ViewMessage::kTextEntryEnded, integer, record);
}
