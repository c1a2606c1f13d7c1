#pragma once
// A button whose look is chosen from a list of states and whose behaviour belongs to its owner
// (type "StateButton"): the owner fills the states, handles every mouse event and may turn the
// background into a progress bar.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/AM_FontControl.h"
#include "gui/AM_Layout.h"
#include "gui/AM_UserDataMixIn.h"

class AM_View_MouseDelegate;

namespace AM_StateButton {

class Control;

// The owner's side of the button's mouse events.
class Handler {
public:
    virtual ~Handler() = default;
    virtual void doubleClicked(Control& control, vec2 point, uint32_t modifiers) = 0;
    // Whether the press was consumed.
    virtual bool pressed(Control& control, vec2 point, uint32_t modifiers) = 0;
    virtual void dragged(Control& control, vec2 point) = 0;
    virtual void released(Control& control, vec2 point) = 0;
};

struct State {
    AM_Graphic* graphic = nullptr;
    AM_Colour* background = nullptr;
    AM_Colour* border = nullptr;
    AM_Colour* text = nullptr;
    AM_Colour* progress = nullptr;
};

class Control : public AM_FontControl, public AM_UserDataMixIn, public AM_Layout::ResizeSetable {
public:
    Control(AM_ViewMan* viewMan, const AM_Rect& bounds);

    // Growing adds empty states; the current index stays below the count.
    void setNumStates(int32_t count);
    int32_t getNumStates() const { return int32_t(states_.size()); }
    State& getState(int32_t index);
    void setCurrentState(int32_t index);
    int32_t getCurrentState() const { return current_; }

    void setText(const std::string& text) { text_ = text; invalidate(); }
    const std::string& getText() const { return text_; }
    void setMargins(float x, float y) { marginX_ = x; marginY_ = y; invalidate(); }
    // 0: the graphic fills the control; 1: a square icon at the left; other values: no graphic.
    void setImageMode(int32_t mode) { imageMode_ = mode; invalidate(); }
    int32_t getImageMode() const { return imageMode_; }
    void setHandler(Handler* handler) { handler_ = handler; }
    void setMouseDelegate(AM_View_MouseDelegate* delegate) { mouseDelegate_ = delegate; }
    void setProgressFunction(std::function<float(Control&)> progress) { progress_ = std::move(progress); invalidate(); }

    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    void draw(AM_Context& context) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

private:
    AM_View_MouseDelegate* mouseDelegate_ = nullptr;
    Handler* handler_ = nullptr;
    std::function<float(Control&)> progress_;
    int32_t current_ = 0;
    std::string text_;
    float marginX_ = 0.0f, marginY_ = 0.0f;
    int32_t imageMode_ = 0;
    std::vector<State> states_;
};

}  // namespace AM_StateButton
