#pragma once
// A modal box of the editor as the view manager queues and shows it. The box controls of the
// product implement it.
#include <cstdint>

class AM_ViewControl;

class AM_View_IModalMessageBox {
public:
    virtual ~AM_View_IModalMessageBox() = default;
    // The control tree of the box, shown over the editor while the box is up.
    virtual AM_ViewControl* getBoxControl() = 0;
    // Called when the box is shown and when it closes with the chosen answer.
    virtual void boxShown() {}
    virtual void boxClosed(int32_t answer) { (void)answer; }
};
