/*
 * Declares a box that is constructed with its texts, built by init(), displayed by show() and then
 * watched through isDone(). The base keeps the texts, the button set and the control pointers,
 * while derived classes supply the confirm and disagree handlers.
 */
#pragma once
// The editor's own message boxes: the common "OK" box and its two look-alikes for the view
// manager's notices, and the base the confirmation boxes derive from. A box is built from an
// embedded layout script inside the blocker pane "ModalMessageBlockerPane".
#include <cstdint>
#include <string>

#include "gui/AM_View_IModalMessageBox.h"

class AM_ViewControl;
class AM_ViewMan;

// The flags tell which optional controls layoutScript defines. The script is held by pointer and
// has to outlive every box using the set.
struct AM_ModalButtonSet {
    bool abortShown;
    bool disagreeShown;
    const char* layoutScript;
};

namespace AM_ModalBoxCommand {
// Matches the confirm button's ActionID '6D6D4343' in both scripts; change them together.
inline constexpr uint32_t kConfirm = 0x6D6D4343;
inline constexpr uint32_t kAbort = 0x6D6D4143;
inline constexpr uint32_t kDisagree = 0x6D6D4443;
}  // namespace AM_ModalBoxCommand

// Does not own its controls: destroying a box leaves them in the control tree, where the next
// init() deletes the old pane.
class AM_View_BaseModalMessageBox : public AM_View_IModalMessageBox {
public:
    static const AM_ModalButtonSet kConfirmOnly;
    static const AM_ModalButtonSet kConfirmAndAbort;

    AM_View_BaseModalMessageBox(const char* headline, const char* message, const char* confirmText, const AM_ModalButtonSet* buttons,
                                AM_ViewMan* viewMan);
    ~AM_View_BaseModalMessageBox() override = default;

    // The returned pointer leads into a member string and is good only while the box lives.
    const char* getHeadline() override { return headline_.c_str(); }
    const char* getMessage() override { return message_.c_str(); }
    const char* getConfirmText() override { return confirmText_.c_str(); }
    const char* getAbortText() override { return "Cancel"; }
    const char* getDisagreeText() override { return "No"; }
    void show() override;
    void hide() override;
    bool init() override;
    // Finishes the box but leaves it on the screen, unlike close().
    void onAbortButtonClicked() override { done_ = true; }
    void close() override;
    const char* getLayoutScript() override { return buttons_->layoutScript; }
    bool isDone() override { return done_; }

    AM_ViewControl* getBlockerPane() const { return blocker_; }
    AM_ViewControl* getBoxPane() const { return box_; }
    AM_ViewControl* getConfirmLabel() const { return confirmLabel_; }
    AM_ViewControl* getAbortLabel() const { return abortLabel_; }
    AM_ViewControl* getHeadlineLabel() const { return headlineLabel_; }
    AM_ViewControl* getMessageLabel() const { return messageLabel_; }

protected:
    void setDone() { done_ = true; }

private:
    AM_ViewControl* find(const char* name);

    // Never null, as the constructor puts kConfirmOnly in place of null.
    const AM_ModalButtonSet* buttons_;
    std::string headline_, message_, confirmText_;
    AM_ViewMan* viewMan_;
    // Nothing in this class sets it back to false, so a finished box stays finished even if shown
    // again.
    bool done_ = false;
    // This and the pointers below are null until init(), and stay null for controls it could not
    // find.
    AM_ViewControl* blocker_ = nullptr;
    AM_ViewControl* box_ = nullptr;
    AM_ViewControl* abortButton_ = nullptr;
    AM_ViewControl* confirmButton_ = nullptr;
    AM_ViewControl* disagreeButton_ = nullptr;
    AM_ViewControl* abortLabel_ = nullptr;
    AM_ViewControl* confirmLabel_ = nullptr;
    AM_ViewControl* disagreeLabel_ = nullptr;
    AM_ViewControl* headlineLabel_ = nullptr;
    AM_ViewControl* messageLabel_ = nullptr;
};

class AM_View_SimpleMessageBox : public AM_View_BaseModalMessageBox {
public:
    AM_View_SimpleMessageBox(AM_ViewMan* viewMan, const char* headline, const char* message);
    void onConfirmButtonClicked() override;
    void onAbortButtonClicked() override;
    void onDisagreeButtonClicked() override;
};

// Adds no behaviour, only a type of its own.
class AM_View_WavetableFileMissingMessageBox : public AM_View_SimpleMessageBox {
public:
    using AM_View_SimpleMessageBox::AM_View_SimpleMessageBox;
};

class AM_View_BaseLatencyEmergencyMessageBox : public AM_View_SimpleMessageBox {
public:
    using AM_View_SimpleMessageBox::AM_View_SimpleMessageBox;
};
