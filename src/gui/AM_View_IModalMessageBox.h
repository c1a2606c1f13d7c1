#pragma once
// A modal box of the editor as the view manager queues, shows and deletes it: a small pane
// built from the box's layout script over a blocker pane that covers the editor, with a
// headline, a message and up to three buttons whose commands reach the box's handlers.
#include <string>

class AM_View_IModalMessageBox {
public:
    virtual ~AM_View_IModalMessageBox() = default;
    virtual std::string getHeadline() = 0;
    virtual std::string getMessage() = 0;
    virtual std::string getConfirmText() = 0;
    virtual std::string getAbortText() = 0;
    virtual std::string getDisagreeText() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Builds the box's controls; false when one is missing (the box is then dropped unseen).
    virtual bool init() = 0;
    virtual void onConfirmButtonClicked() = 0;
    virtual void onAbortButtonClicked() = 0;
    virtual void onDisagreeButtonClicked() = 0;
    virtual void close() = 0;
    virtual const char* getLayoutScript() = 0;
    virtual bool isDone() = 0;
};
