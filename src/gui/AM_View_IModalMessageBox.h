#pragma once
// A modal box of the editor as the view manager queues and shows it: the box builds its pane
// from a layout script in init, the view manager shows it, routes the buttons' commands to the
// three handlers and deletes the box once it reports done. The box controls implement it.
// GUI thread only.

class AM_View_IModalMessageBox {
public:
    virtual ~AM_View_IModalMessageBox() = default;
    virtual const char* getHeadline() = 0;
    virtual const char* getMessage() = 0;
    virtual const char* getConfirmText() = 0;
    virtual const char* getAbortText() = 0;
    virtual const char* getDisagreeText() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Builds the box; false deletes it unseen.
    virtual bool init() = 0;
    virtual void onConfirmButtonClicked() = 0;
    virtual void onAbortButtonClicked() = 0;
    virtual void onDisagreeButtonClicked() = 0;
    virtual void close() = 0;
    virtual const char* getLayoutScript() = 0;
    virtual bool isDone() = 0;
};
