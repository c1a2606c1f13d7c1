/*
 * Edits and draws a text field, and lays out and draws the bar of a collapsible section; the free
 * helpers at the top serve both classes. The field owns a fixed-size buffer that text entry edits
 * in place: a press hands it over, edits are reported through textEntryEdited, and a closing
 * message informs the delegate. Both classes keep shortened text in a cache string where empty
 * means stale, so code that changes the text has to clear it. The header's height follows its
 * collapsed state and its first child; toggle, layout and draw go through updateLayout for that.
 */
#include "controls/AM_View_TextInput.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "controls/AM_Controls.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Delegates.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

// A name's position is its ColourSlot number, so an entry can move only together with the enum,
// and the count passed to initPorts has to match the list. The graphic and header lists below
// follow the same rule.
const char* const kInputColours[] = {"Background",   "Background disabled",     "Text",        "Text disabled",
                                     "Text not set", "Text not set & disabled", "Cursor Color"};
const char* const kInputGraphics[] = {"Background", "Background disabled"};
const char* const kHeaderColours[] = {"Background", "Background disabled", "Text", "Text disabled", "Triangle", "Line"};
const char* const kHeaderGraphics[] = {"Background", "Background disabled", "Triangle enflated", "Triangle deflated"};
// The position in each of these lists is the stored value: draw shortens the text at 1 ("left"),
// and the triangle names follow TrianglePosition.
const iView_PropertyInterface::ValueName kTruncationNames[] = {"none", "left"};
const iView_PropertyInterface::ValueName kRenderStyleNames[] = {"none", "undeline"};
const iView_PropertyInterface::ValueName kTriangleNames[] = {"none", "left", "right"};

// Replaces the content without resizing the vector, so pointers into the buffer stay valid for an
// open text entry and for the property table. The text is copied out before the fill, so it may
// itself point into the buffer. Relies on cutText leaving room for the final zero, which means at
// most 255 bytes in a buffer of 256.
void store(std::vector<char>& buffer, const char* text) {
    const std::string kept = AM_ControlSupport::cutText(text, buffer.size());
    std::fill(buffer.begin(), buffer.end(), '\0');
    std::memcpy(buffer.data(), kept.data(), kept.size());
}

// The shared script lines of the two controls; false for a name they do not know or a bad value.
bool readTextLine(AM_FontControl& control, const char* name, const char* value, bool& known) {
    // A false result alone cannot tell a refused value from a foreign name; this flag does.
    known = true;
    char* end = nullptr;
    if (std::strcmp(name, "labelTextAlignment") == 0 || std::strcmp(name, "labelTextVAlignment") == 0) {
        // strtol stops at the first character it cannot use: "2" and "2px" both give 2, while
        // "left" leaves end at value and is refused, as 3 is by the range.
        const long v = std::strtol(value, &end, 10);
        if (end == value || v < 0 || v > 2) {
            AM_STD::log("%s: bad value '%s' for %s", control.getName(), value, name);
            return false;
        }
        // Both names begin with the nine characters of "labelText", so index 9 is 'V' or 'A' and
        // tells them apart.
        if (name[9] == 'V')
            control.setFontVAlignment(int32_t(v));
        else
            control.setFontAlignment(int32_t(v));
        return true;
    }
    if (std::strcmp(name, "displayTextSize") == 0 || std::strcmp(name, "displayTextVOffset") == 0) {
        const float v = std::strtof(value, &end);
        // strtof also accepts "nan" and "inf"; the finite test keeps them out of the font
        // settings.
        if (end == value || !std::isfinite(v)) {
            AM_STD::log("%s: bad value '%s' for %s", control.getName(), value, name);
            return false;
        }
        // After the eleven characters of "displayText", index 11 is 'S' for the size and 'V' for
        // the offset.
        if (name[11] == 'S')
            control.setFontSize(v);
        else
            control.setFontVOffset(v);
        return true;
    }
    known = false;
    return false;
}

// Steps the font size by one, and only while the control is editable. A minus at size 3 or below
// changes nothing but still counts as handled; 3.5 steps once more, to 2.5.
bool sizeKeys(AM_FontControl& control, int32_t key) {
    if (!control.isEditable() || (key != '+' && key != '-'))
        return false;
    if (key == '+')
        control.setFontSize(control.getFontSize() + 1.0f);
    else if (control.getFontSize() > 3.0f)
        control.setFontSize(control.getFontSize() - 1.0f);
    return true;
}

// Enabled controls use slot 0, disabled ones slot 1, falling back to slot 0.
template <class Get>
auto pick(const AM_ViewControl& control, Get get) {
    if (!control.isEnabled())
        if (auto* disabled = get(1))
            return disabled;
    return get(0);
}

}  // namespace

// ---------------------------------------------------------------- text input

AM_View_TextInput::AM_View_TextInput(AM_ViewMan* viewMan, const AM_Rect& bounds)
    : AM_FontControl(viewMan, bounds), text_(kTextCapacity, '\0'), placeholder_(kPlaceholderCapacity, '\0') {
    initPorts(0, 0, nullptr, 0, nullptr, 7, kInputColours, 2, kInputGraphics, false);
    setTypeName("TextInput");
}

// Drops the shortened copy with the old text, because draw recomputes only an empty cache. The
// delegate is not told: it hears of text entry, not of text set by code.
void AM_View_TextInput::setText(const char* text) {
    truncated_.clear();
    store(text_, text);
    invalidate();
}

void AM_View_TextInput::setPlaceholder(const char* text) {
    truncatedPlaceholder_.clear();
    store(placeholder_, text);
    invalidate();
}

// The first colour present wins. For a disabled field showing its placeholder the order is slot 5,
// 3, 4, 2; enabled with real text, it is slot 2 at once.
const AM_Colour* AM_View_TextInput::textColour() const {
    const bool notSet = showsPlaceholder();
    if (!isEnabled()) {
        if (notSet && getColour(kTextNotSetDisabled) != nullptr)
            return getColour(kTextNotSetDisabled);
        if (getColour(kTextDisabled) != nullptr)
            return getColour(kTextDisabled);
    }
    if (notSet && getColour(kTextNotSet) != nullptr)
        return getColour(kTextNotSet);
    return getColour(kText);
}

// ---- context menu (the header's is the same)

namespace {

bool buildTextMenu(AM_FontControl& control, vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(control, point, topLevel, [&](AM_MenuBuilder& menu) {
        // The qualified call bypasses virtual dispatch. A plain call would reach the override
        // again, which calls this function, and never end.
        control.AM_FontControl::buildContextMenu(point, false);
        AM_ControlSupport::addAlignmentEntries(menu, control);
    });
}

}  // namespace

bool AM_View_TextInput::buildContextMenu(vec2 point, bool topLevel) { return buildTextMenu(*this, point, topLevel); }

bool AM_View_TextInput::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    // Only a chosen entry is tried as an alignment; everything else reaches the font control with
    // its arguments unchanged.
    if (chosen && AM_ControlSupport::handleAlignmentEntry(item, *this))
        return true;
    return AM_FontControl::handleMenuCommand(x, tag, chosen, item);
}

bool AM_View_Header::buildContextMenu(vec2 point, bool topLevel) { return buildTextMenu(*this, point, topLevel); }

bool AM_View_Header::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (chosen && AM_ControlSupport::handleAlignmentEntry(item, *this))
        return true;
    return AM_FontControl::handleMenuCommand(x, tag, chosen, item);
}

// ---- input

bool AM_View_TextInput::mouseDown(vec2, uint32_t) {
    beginEditing();
    return false;
}

// Hands over the buffer itself with its full size, final zero included. Nothing in this class
// resizes text_ after construction, so the pointer holds as long as the control lives.
void AM_View_TextInput::beginEditing() { AM_Controls::beginTextInput(this, text_.data(), int32_t(text_.size()), false); }

bool AM_View_TextInput::textEntryKey(int32_t key, uint32_t modifiers) {
    return delegate_ != nullptr && delegate_->textInputKey(this, key, modifiers);
}

bool AM_View_TextInput::keyChar(int32_t key, uint32_t) { return sizeKeys(*this, key); }

void AM_View_TextInput::textEntryEdited(std::string_view text) {
    truncated_.clear();
    invalidate();
    // A string_view need not end in a zero, so the delegate gets a terminated copy. It lives only
    // for the call; a delegate that wants to keep the text has to copy it.
    if (delegate_ != nullptr)
        delegate_->textInputChanged(this, std::string(text).c_str());
}

void AM_View_TextInput::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    // The buffer was changed without setText, so termination and cache are put right here, before
    // the delegate reads the text. A non-zero argument is reported as committed. The control is
    // used again after the callback, so the delegate must not destroy it there.
    if (message == AM_ViewMessage::kTextEntryEnded) {
        text_.back() = '\0';  // the entry edited the buffer in place
        truncated_.clear();
        if (delegate_ != nullptr)
            delegate_->textInputFinished(this, text_.data(), argument != 0);
        invalidate();
        return;
    }
    AM_FontControl::receiveMessage(sender, message, argument, record);
}

void AM_View_TextInput::draw(AM_Context& context) {
    applyFont(context);
    AM_ControlSupport::drawGraphic(context, pick(*this, [this](int32_t s) { return getGraphic(s); }), bounds_, 1.0f);
    AM_ControlSupport::fill(context, pick(*this, [this](int32_t s) { return getColour(s); }), bounds_);
    context.setPaintColour(textColour());
    const bool placeholder = showsPlaceholder();
    std::string shown = placeholder ? placeholder_.data() : text_.data();
    if (truncation_ == 1) {
        // Text and placeholder have separate caches, so switching between them cannot show the
        // shortened form of the other.
        std::string& cache = placeholder ? truncatedPlaceholder_ : truncated_;
        // The limit is 90% of the scaled width, cut to a whole number: scale 2 and width 101 give
        // 181.
        if (cache.empty())
            cache = context.truncateText(shown, float(int(context.getScale() * bounds_.width * 0.9f)), 1);
        shown = cache;
    }
    AM_Rect rect = bounds_;
    // The offset moves the text only. The clip is built from the unshifted bounds and reaches half
    // a height below them, so lowered text is not cut right at the bottom edge.
    rect.y += getFontVOffset();
    context.saveClip();
    context.clipToRect(AM_Rect{bounds_.x, bounds_.y, bounds_.width, bounds_.height * 1.5f});
    // Only this branch updates the measured height: it stays 0 until the first wrapped draw and
    // afterwards tells the state of the latest one. A font size of 15 passes 22 as the last
    // argument.
    if (fitTextToRect_)
        measuredHeight_ = context.drawTextWrapped(shown, rect, float(int(getFontSize() * 1.5f))) + 10.0f;
    else
        context.drawText(shown, rect, getFontAlignment(), getFontVAlignment());
    context.restoreClip();
}

// Returns the number of entries added, the base class's included, since the table may already hold
// others. The entries carry addresses of members, so they must not be used after the control is
// gone.
int32_t AM_View_TextInput::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_FontControl::getPropertyTable(table);
    table.push_back(describe(kInteger, "text truncation", &truncation_, 0, 1, 0, 1, kTruncationNames, 2));
    table.push_back(describe(kText, "empty string replace", placeholder_.data(), 0, float(placeholder_.size()), 0, 1));
    getResizeProperties(table);
    return int32_t(table.size() - first);
}

void AM_View_TextInput::setUnknownProperty(const Descriptor& entry) {
    // The entry is recognised by the buffer address that getPropertyTable put into it; entries for
    // other values are ignored.
    if (entry.value != placeholder_.data())
        return;
    const std::string kept = AM_ControlSupport::cutText(placeholder_.data(), placeholder_.size());
    store(placeholder_, kept.c_str());
    truncatedPlaceholder_.clear();
    invalidate();
}

bool AM_View_TextInput::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    // Only logs; the line goes on to be read. With a capacity of 64, a value of 63 bytes passes
    // silently and one of 64 is reported.
    if (std::strcmp(name, "empty string replace") == 0 && std::strlen(value) >= placeholder_.size())
        AM_STD::log("%s: placeholder longer than %d bytes is cut", getName(), int(placeholder_.size() - 1));
    if (AM_FontControl::readProperty(name, id, value)) {
        // The range is checked after the base class has read the line, whichever property it was.
        // A truncation of 5 is logged and becomes 1, the initial value, and the line still counts
        // as read. Both caches are dropped because the mode or the placeholder may have changed.
        if (truncation_ < 0 || truncation_ > 1) {
            AM_STD::log("%s: bad value '%s' for %s", getName(), value, name);
            truncation_ = 1;
        }
        truncated_.clear();
        truncatedPlaceholder_.clear();
        return true;
    }
    if (std::strcmp(name, "labeltext") == 0) {
        if (std::strlen(value) >= text_.size())
            AM_STD::log("%s: labeltext longer than %d bytes is cut", getName(), int(text_.size() - 1));
        setText(value);
        return true;
    }
    if (std::strcmp(name, "fitTextToRect") == 0) {
        // Anything but exactly "yes" turns wrapping off and is still accepted.
        fitTextToRect_ = std::strcmp(value, "yes") == 0;
        return true;
    }
    bool known = false;
    const bool ok = readTextLine(*this, name, value, known);
    return known && ok;
}

void AM_View_TextInput::writeControl(AM_LayoutWriter& w) {
    AM_FontControl::writeControl(w);
    // Written only when on, because a new control starts with it off; readProperty takes the same
    // name and value back.
    if (fitTextToRect_)
        w.add("\nPROPERTY control='%s' name='fitTextToRect' id='0' value='yes'", w.clean(getName(), this).c_str());
}

// ---------------------------------------------------------------- header

AM_View_Header::AM_View_Header(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_FontControl(viewMan, bounds) {
    initPorts(0, 0, nullptr, 0, nullptr, 6, kHeaderColours, 4, kHeaderGraphics, false);
    setTypeName("Header");
}

void AM_View_Header::setText(const char* text) {
    truncated_.clear();
    text_ = AM_ControlSupport::cutText(text, 256);
    invalidate();
}

// Setting the present state does nothing, so the listener hears real changes only.
void AM_View_Header::setCollapsed(bool collapsed) {
    if (collapsed != collapsed_)
        toggle();
}

// Changes something only where a value differs, which lets draw call it every time. Collapsed, the
// header shrinks to the bar and the child is left where it is; expanded without a child, the
// height stays as it was.
void AM_View_Header::updateLayout() {
    if (collapsed_) {
        if (bounds_.height != barHeight_)
            growBy(0.0f, barHeight_ - bounds_.height);
        return;
    }
    AM_ViewControl* child = getFirstChildControl();
    if (child == nullptr)
        return;
    const AM_Rect& c = child->getBounds();
    const float top = bounds_.y + barHeight_;
    if (c.x != bounds_.x || c.width != bounds_.width || c.y != top) {
        child->alignTo(AM_Rect{bounds_.x, top, bounds_.width, c.height});
        if (auto* container = dynamic_cast<AM_Layout::Base*>(child))
            container->setNeedsLayout();
    }
    // The child's height is read again here, since aligning it may have changed it. A bar of 16
    // and a child of 100 give 116; coming from 16, the header grows by 100.
    const float height = barHeight_ + child->getBounds().height;
    if (bounds_.height != height)
        growBy(0.0f, height - bounds_.height);
}

// The child is laid out first because updateLayout derives the header's height from the child's.
// The cast of a null child gives null, so an empty section passes through.
void AM_View_Header::layout(AM_Context* context, const AM_Rect& rect) {
    if (auto* layouter = dynamic_cast<AM_Layout::ILayouter*>(getFirstChildControl()))
        layouter->layout(context, rect);
    updateLayout();
}

void AM_View_Header::relayout() {
    AM_ViewControl* child = getFirstChildControl();
    if (child == nullptr)
        return;
    // The child is moved before its own relayout, so that it arranges its content from the new
    // position.
    child->moveTo(vec2{bounds_.x, bounds_.y + barHeight_});
    if (auto* layouter = dynamic_cast<AM_Layout::ILayouter*>(child))
        layouter->relayout();
}

// Shared by draw and mouseDown, so the pressed area matches the drawn triangle. With x 10, width
// 200 and bar height 16, a right triangle starts at 194.
AM_Rect AM_View_Header::triangleSquare() const {
    const float x = triangle_ == kTriangleRight ? bounds_.right() - barHeight_ : bounds_.x;
    return AM_Rect{x, bounds_.y, barHeight_, barHeight_};
}

// The state flips before updateLayout, which reads it. The parent layout is marked before the
// height changes and again after the listener, which may have changed more. That pointer is
// fetched before the callback, so the listener must leave the header and its parent container
// alive.
void AM_View_Header::toggle() {
    collapsed_ = !collapsed_;
    auto* parentLayout = dynamic_cast<AM_Layout::Base*>(getParentControl());
    if (parentLayout != nullptr)
        parentLayout->setNeedsLayout();
    updateLayout();
    if (listener_ != nullptr)
        listener_->enflateChanged(this);
    invalidate();
    if (parentLayout != nullptr)
        parentLayout->setNeedsLayout();
    if (AM_ViewControl* parent = getParentControl())
        parent->invalidate();
}

bool AM_View_Header::mouseDown(vec2 point, uint32_t modifiers) {
    if ((modifiers & kRightButton) != 0 && mouseDelegate_ != nullptr) {
        bool result = false;
        // When the delegate takes the press, its result is the answer. A right press it declines
        // goes on to the triangle test and can toggle the section.
        if (mouseDelegate_->pressed(this, point, modifiers, result))
            return result;
    }
    if (triangle_ != kTriangleLeft && triangle_ != kTriangleRight)
        return false;
    const AM_Rect square = triangleSquare();
    if (point.x >= square.x && point.x <= square.right() && point.y >= square.y && point.y <= square.bottom())
        toggle();
    return false;
}

bool AM_View_Header::keyChar(int32_t key, uint32_t) { return sizeKeys(*this, key); }

void AM_View_Header::draw(AM_Context& context) {
    // Comes first because the background below is drawn over bounds_, whose height this may
    // change.
    updateLayout();
    applyFont(context);
    const AM_Rect bar{bounds_.x, bounds_.y, bounds_.width, barHeight_};
    AM_ControlSupport::drawGraphic(context, pick(*this, [this](int32_t s) { return getGraphic(s); }), bounds_, 1.0f);
    AM_ControlSupport::fill(context, pick(*this, [this](int32_t s) { return getColour(s); }), bounds_);
    const AM_Colour* textColour = !isEnabled() && getColour(kTextDisabled) != nullptr ? getColour(kTextDisabled) : getColour(kText);
    AM_Rect textRect = bar;
    // The text gives up one bar height on the triangle's side: with width 200 and bar height 16 it
    // keeps 184.
    if (triangle_ == kTriangleLeft) {
        textRect.x += barHeight_;
        textRect.width -= barHeight_;
    } else if (triangle_ == kTriangleRight) {
        textRect.width -= barHeight_;
    }
    std::string shown = text_;
    if (truncation_ == 1) {
        if (truncated_.empty())
            truncated_ = context.truncateText(text_, float(int(context.getScale() * bounds_.width * 0.9f)), 1);
        shown = truncated_;
    }
    context.saveClip();
    context.clipToRect(AM_Rect{textRect.x, textRect.y, textRect.width, barHeight_ * 1.5f});
    context.setPaintColour(textColour);
    textRect.y += getFontVOffset();
    context.drawText(shown, textRect, getFontAlignment(), getFontVAlignment());
    context.restoreClip();
    // Drawn after the clip is restored, because the clip for the text leaves out the triangle's
    // square.
    if (triangle_ == kTriangleLeft || triangle_ == kTriangleRight)
        AM_ControlSupport::drawGraphic(context, getGraphic(collapsed_ ? kTriangleDeflated : kTriangleEnflated), triangleSquare(), 1.0f);
    if (const AM_Colour* line = getColour(kLine)) {
        context.setPaintColour(line);
        // Three units above the lower edge of the bar: a bar of 16 at y 0 has its line at 13.
        // Without a line colour none is drawn.
        const float y = bounds_.y + barHeight_ - 3.0f;
        context.drawLine(vec2{bounds_.x, y}, vec2{bounds_.right(), y}, 1.0f);
    }
}

int32_t AM_View_Header::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_FontControl::getPropertyTable(table);
    table.push_back(describe(kInteger, "text truncation", &truncation_, 0, 1, 0, 1, kTruncationNames, 2));
    table.push_back(describe(kInteger, "render style", &renderStyle_, 0, 1, 0, 1, kRenderStyleNames, 2));
    table.push_back(describe(kInteger, "triangle position", &triangle_, 0, 2, 0, 1, kTriangleNames, 3));
    getResizeProperties(table);
    return int32_t(table.size() - first);
}

bool AM_View_Header::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    if (AM_FontControl::readProperty(name, id, value)) {
        // All three values are checked, as the base class does not say which one it wrote. Each
        // goes to its nearest limit, so a triangle of 5 becomes 2 and a truncation of -1 becomes
        // 0; draw and mouseDown compare against exact values.
        if (triangle_ < 0 || triangle_ > 2 || truncation_ < 0 || truncation_ > 1 || renderStyle_ < 0 || renderStyle_ > 1) {
            AM_STD::log("%s: bad value '%s' for %s", getName(), value, name);
            triangle_ = std::clamp(triangle_, int32_t(0), int32_t(2));
            truncation_ = std::clamp(truncation_, int32_t(0), int32_t(1));
            renderStyle_ = std::clamp(renderStyle_, int32_t(0), int32_t(1));
        }
        truncated_.clear();
        return true;
    }
    if (std::strcmp(name, "labeltext") == 0) {
        setText(value);
        return true;
    }
    bool known = false;
    const bool ok = readTextLine(*this, name, value, known);
    return known && ok;
}
