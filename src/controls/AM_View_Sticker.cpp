/*
 * Draws one frame of an image set with a line or block of text over it, and lets the user pick the
 * frame, edit the text and drag the whole control inside its parent. Text, image name and position
 * live in parameters: setPortValue and onTimer bring them into the members, while chooseImage,
 * mouseDrag and receiveMessage send the user's changes back. The text parameter's capacity decides
 * throughout whether text_ or longText_ is in use. A movable sticker stays hidden outside editing
 * until onTimer has placed it, so the timer has to run before it can appear.
 */
#include "controls/AM_View_Sticker.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "controls/AM_Controls.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_View_Pane.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"
#include "render/AM_ImageLoader.h"

namespace {

using AM_ControlSupport::finiteOr;
using AM_ControlSupport::viewInterfaceOf;

// The ids are the port numbers that setPortValue switches on, and the constructor passes the count
// 4 to initPorts, so a new row needs both changed.
const AM_PortDescriptor kPorts[] = {
    {0, "Text", 1, {AM_ParamType::kComplexText}},
    {1, "Sticker Image Name", 1, {AM_ParamType::kComplexText}},
    {2, "Sticker Position X", 2, {AM_ParamType::kContinuous, AM_ParamType::kStepped}},
    {3, "Sticker Position Y", 2, {AM_ParamType::kContinuous, AM_ParamType::kStepped}},
};
const char* const kColours[] = {"Text"};
const char* const kGraphics[] = {"Sticker Background Ani", "Custom Image Missing FB"};

constexpr uint32_t kDirCommand = AM_Controls::fourCC('_', 'd', 'i', 'r');

// Where every sticker's drag began: the press point and the sticker's bounds then.
struct DragOrigin {
    vec2 press{};
    AM_Rect bounds{};
};
// One record serves all stickers: mouseDown overwrites it and mouseDrag reads it, so it describes
// the latest press on a movable sticker only.
DragOrigin dragOrigin;

// Takes the number at the start of the text and ignores what follows, so "12px" gives 12. Text
// without a leading number, infinities and NaN give false and leave out unchanged.
bool readFloat(const char* text, float& out) {
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    if (end == text || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

}  // namespace

AM_View_Sticker::AM_View_Sticker(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_FontControl(viewMan, bounds) {
    initPorts(0, 4, kPorts, 0, nullptr, 1, kColours, 2, kGraphics, true);
    setTypeName("Sticker");
    // Until a text arrives, the sticker shows its own control name.
    std::snprintf(text_, sizeof(text_), "%s", getName());
}

// Turns a file name into a menu text: "012_Blue.png" becomes "Blue". Null gives an empty string.
std::string AM_View_Sticker::shownName(const char* graphicName) {
    std::string name = graphicName != nullptr ? graphicName : "";
    size_t digits = 0;
    while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits])))
        ++digits;
    // Digits go only when an underscore follows them, so "12.png" keeps its number and becomes
    // "12".
    if (digits > 0 && digits < name.size() && name[digits] == '_')
        name.erase(0, digits + 1);
    // Cuts at the last dot, so "a.b.png" becomes "a.b".
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

// Null both when the slot is empty and when it holds another kind of graphic; the callers treat
// either case as a set without frames.
AM_MultiFrameGraphic* AM_View_Sticker::imageSet() const { return dynamic_cast<AM_MultiFrameGraphic*>(getGraphic(kImageSet)); }

int32_t AM_View_Sticker::getFrameCount() const {
    const AM_MultiFrameGraphic* set = imageSet();
    return set != nullptr ? set->getFrameCount() : 0;
}

// Accepts any index, including the -1 that stands for no image, and answers null outside the set.
// The const_cast is there because the loader takes a frame it can change.
AM_PNGGraphic* AM_View_Sticker::frame(int32_t index) const {
    const AM_MultiFrameGraphic* set = imageSet();
    return set != nullptr && index >= 0 && index < set->getFrameCount() ? const_cast<AM_PNGGraphic*>(set->getFrame(index)) : nullptr;
}

// Answers from the frame's own state first and turns to the image loader only for a frame that has
// neither loaded nor failed. Without a loader such a frame counts as not loading.
bool AM_View_Sticker::frameLoads(int32_t index) const {
    AM_PNGGraphic* f = frame(index);
    if (f == nullptr || f->hasFailed())
        return false;
    if (f->isLoaded())
        return true;
    AM_ViewMan* viewMan = getViewMan();
    AM_ImageLoader* loader = viewMan != nullptr ? viewMan->getImageLoader() : nullptr;
    return loader != nullptr && loader->waitLoaded(f);
}

// The text parameter's maximum value serves as its length limit. No parameter gives 0, which
// selects the short text path, and the clamp keeps the conversion to a whole number in range.
int32_t AM_View_Sticker::textCapacity() const {
    const ParamInfo* info = getParamInfo(kText);
    const float capacity = info != nullptr ? finiteOr(info->maxValue, 0.0f) : 0.0f;
    return int32_t(std::clamp(capacity, 0.0f, 65536.0f));
}

// Fetches a text parameter through the view interface by its id, since text does not fit the float
// that a port normally delivers. An unconnected port or a missing interface gives an empty string.
std::string AM_View_Sticker::readText(int32_t port) const {
    const ParamInfo* info = getParamInfo(port);
    AM_View_Interface* vi = viewInterfaceOf(*this);
    if (info == nullptr || vi == nullptr)
        return {};
    return vi->getTextParameter(info->ParamID, size_t(std::clamp(finiteOr(info->maxValue, 0.0f), 0.0f, 65536.0f)));
}

// Looks at the direct parent only. When this is null, the position parameters count from 0, 0
// instead of from the pane's corner.
AM_ViewControl* AM_View_Sticker::parentPane() const {
    AM_ViewControl* parent = getParentControl();
    return dynamic_cast<AM_View_Pane*>(parent) != nullptr ? parent : nullptr;
}

// The margin is added on all four sides, hence twice in the width and height.
void AM_View_Sticker::redrawAround(float margin) {
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->redrawRect(AM_Rect{bounds_.x - margin, bounds_.y - margin, bounds_.width + 2 * margin, bounds_.height + 2 * margin});
}

// Changes the short text on screen but not the parameter; it keeps at most 254 bytes and takes
// null as empty.
void AM_View_Sticker::setText(const char* text) {
    std::snprintf(text_, sizeof(text_), "%.254s", text != nullptr ? text : "");
    invalidate();
}

const char* AM_View_Sticker::getText() const { return text_; }

void AM_View_Sticker::setMovable(bool on) {
    movable_ = on;
    // A movable sticker has no valid place before its position is read, so it is hidden until
    // onTimer sets positioned_. While isEditable() holds it stays visible.
    if (movable_ && !positioned_ && !isEditable())
        AM_FontControl::setVisible(false, 0xFFFFFFFFu, true);
}

bool AM_View_Sticker::connectParameterPort(int32_t port, const ParamInfo* param) {
    // Makes room for a long text up front. The finiteOr test also keeps NaN and infinity away from
    // the clamp and the size conversion.
    if (port == kText && param != nullptr && finiteOr(param->maxValue, 0.0f) > kShortTextLimit)
        longText_.reserve(size_t(std::clamp(param->maxValue, 0.0f, 65536.0f)));
    return AM_FontControl::connectParameterPort(port, param);
}

// Brings a changed parameter into the control. The text ports ignore value and read through
// readText, which is why receiveMessage can pass null for kText; the position ports do use value.
void AM_View_Sticker::setPortValue(int32_t port, const float* value) {
    switch (port) {
    case kText:
        if (getParamInfo(kText) != nullptr) {
            const std::string text = readText(kText);
            const int32_t capacity = textCapacity();
            if (capacity > kShortTextLimit) {
                longText_ = text.substr(0, size_t(capacity));
                AM_STD::log("%s new paramLongText: '%s'\n", getName(), longText_.substr(0, 60).c_str());
            } else {
                // The maximum with 1 keeps a capacity of 0 from reaching cutText.
                std::snprintf(text_, sizeof(text_), "%s", AM_ControlSupport::cutText(text.c_str(), size_t(std::max(capacity, 1))).c_str());
            }
        }
        break;
    case kImageName:
        if (const AM_MultiFrameGraphic* set = imageSet(); set != nullptr && getParamInfo(kImageName) != nullptr) {
            const std::string name = readText(kImageName);
            // Cleared before the search, so a name that matches no frame leaves -1 and draw shows
            // the fallback image.
            imageIndex_ = -1;
            for (int32_t i = 0; i < set->getFrameCount(); ++i)
                if (const AM_PNGGraphic* f = set->getFrame(i); f != nullptr && name == f->getName()) {
                    imageIndex_ = i;
                    break;
                }
            if (imageIndex_ < 0 && name.empty()) {
                // No choice yet: the first image that loads.
                for (int32_t i = 0; i < set->getFrameCount(); ++i) {
                    if (frameLoads(i)) {
                        imageIndex_ = i;
                        break;
                    }
                    AM_STD::log("Background Image %s can not be loaded, will skip this one and try next image\n", set->getFrame(i)->getName());
                }
            }
        }
        break;
    case kPositionX:
    case kPositionY:
        // Exactly -1 means that no position is stored yet, so the sticker stays where it is.
        // Values that are not finite or reach a million are ignored as well.
        if (value != nullptr && std::isfinite(*value) && *value != -1.0f && std::fabs(*value) < 1e6f) {
            const AM_ViewControl* pane = parentPane();
            const AM_Rect origin = pane != nullptr ? pane->getBounds() : AM_Rect{};
            // Each port carries one axis, so the other keeps its present coordinate. With the pane
            // at x = 100, a value of 30 on kPositionX moves the sticker to x = 130 and leaves y
            // alone.
            vec2 at{bounds_.x, bounds_.y};
            (port == kPositionX ? at.x : at.y) = *value + (port == kPositionX ? origin.x : origin.y);
            moveTo(at);
        }
        break;
    default:
        break;
    }
    AM_FontControl::setPortValue(port, value);
    invalidate();
}

// Places the sticker from its position parameters, pulls it inside the pane, shows it and then
// leaves the timer chain, so the placement happens once per stay in the chain.
void AM_View_Sticker::onTimer() {
    // Runs before the move, so the area around the old place is redrawn.
    redrawAround(20.0f);
    if (getParamInfo(kPositionX) != nullptr && getParamInfo(kPositionY) != nullptr) {
        const float x = AM_ControlSupport::currentValue(*this, kPositionX);
        const float y = AM_ControlSupport::currentValue(*this, kPositionY);
        AM_ViewControl* pane = parentPane();
        const AM_Rect p = pane != nullptr ? pane->getBounds() : AM_Rect{};
        // Both axes must hold a stored position; if either is -1, the sticker keeps its layout
        // place and is only fitted to the pane below.
        if (std::isfinite(x) && std::isfinite(y) && x != -1.0f && y != -1.0f && std::fabs(x) < 1e6f && std::fabs(y) < 1e6f) {
            AM_STD::log("AM_View_Sticker::timer x: %f, y: %f offset", double(x), double(y));
            moveTo(vec2{x + p.x, y + p.y});
        }
        if (pane != nullptr) {
            AM_STD::log("parentBounds %f, %f absoluteBounds %f, %f", double(p.x), double(p.y), double(bounds_.x), double(bounds_.y));
            vec2 at{bounds_.x, bounds_.y};
            // With a pane from x = 100 to 400 and a sticker 50 wide, a stored 290 gives x = 390,
            // which ends at 440 and is pulled back to 350.
            if (at.x + bounds_.width > p.x + p.width)
                at.x = p.x + p.width - bounds_.width;
            if (at.y + bounds_.height > p.y + p.height)
                at.y = p.y + p.height - bounds_.height;
            // Comes after the right and bottom limits, so a sticker larger than the pane lines up
            // with the pane's left and top edges.
            at.x = std::max(at.x, p.x);
            at.y = std::max(at.y, p.y);
            moveTo(at);
        }
        // From here on setVisible and setMovable no longer hold the sticker back.
        positioned_ = true;
        AM_FontControl::setVisible(true, 0xFFFFFFFFu, true);
        setInTimerChain(false);
        return;
    }
    // A movable sticker whose position ports are not both connected stays in the chain and tries
    // again at the next tick.
    if (!movable_)
        setInTimerChain(false);
}

// Turns a request to show into hiding while a movable sticker is not yet placed, so showing a
// parent cannot reveal it at the wrong spot. The first child control is hidden along with it.
void AM_View_Sticker::setVisible(bool visible, uint32_t layerMask, bool withChildren) {
    if (visible && movable_ && !positioned_ && !isEditable()) {
        AM_FontControl::setVisible(false, layerMask, withChildren);
        if (AM_ViewControl* child = getFirstChildControl())
            child->setVisible(false, layerMask, withChildren);
        return;
    }
    AM_FontControl::setVisible(visible, layerMask, withChildren);
}

// Makes a frame current and stores its name, not its index, in the parameter; setPortValue finds
// the frame again by comparing names. An index outside the set changes nothing.
void AM_View_Sticker::chooseImage(int32_t index) {
    const AM_PNGGraphic* f = frame(index);
    if (f == nullptr)
        return;
    imageIndex_ = index;
    if (getParamInfo(kImageName) != nullptr) {
        char name[64] = {};
        std::snprintf(name, sizeof(name), "%s", f->getName());
        // The port interface takes a float pointer, but for this text parameter it points at the
        // characters of the name.
        setNormalisedValue(kImageName, reinterpret_cast<const float*>(name));
    }
    invalidate();
}

// Paints the image, or the fallback graphic when there is none to show, and then the text on top.
// It starts no loading itself: a frame that is not loaded yet also gets the fallback.
void AM_View_Sticker::draw(AM_Context& context) {
    applyFont(context);
    const AM_Colour black("black", 0x000000FFu);
    const AM_Colour* colour = getColour(0) != nullptr ? getColour(0) : &black;
    const AM_MultiFrameGraphic* set = imageSet();
    const AM_Graphic* slot = getGraphic(kImageSet);
    bool missing = slot == nullptr || imageIndex_ == -1;
    if (!missing) {
        // Remembering the last graphic limits the wrong type message to once per change of graphic
        // instead of once per repaint.
        if (slot != lastImageSet_) {
            lastImageSet_ = slot;
            imageCount_ = set != nullptr ? set->getFrameCount() : 0;
            if (set == nullptr)
                AM_STD::log("that's totally the wrong graphic type (%s)!", slot->getName());
        }
        imageCount_ = set != nullptr ? set->getFrameCount() : 0;
        if (imageCount_ <= 0) {
            missing = true;
        } else {
            // The set can have shrunk since the choice: index 9 in a set of 6 frames becomes 5.
            // chooseImage then writes the new name to the parameter, so drawing can change a
            // parameter here.
            if (imageIndex_ > imageCount_ - 1 || imageIndex_ < 0) {
                imageIndex_ = std::clamp(imageIndex_, 0, imageCount_ - 1);
                chooseImage(imageIndex_);
            }
            // Exactly that frame (a set of one frame too); one that failed shows the fallback.
            const AM_PNGGraphic* f = set->getFrame(imageIndex_);
            if (f != nullptr && f->isLoaded())
                f->drawInRect(context, bounds_, 1.0f);
            else
                missing = true;
        }
    }
    if (missing)
        AM_ControlSupport::drawGraphic(context, getGraphic(kMissing), bounds_, 1.0f);
    if (!context.canDrawText())
        return;
    context.setPaintColour(colour);
    // The offsets shift the text's rectangle without shrinking it, so a shifted text can reach
    // past the sticker's bounds.
    const AM_Rect r{bounds_.x + textOffsetX_, bounds_.y + textOffsetY_ + getFontVOffset(), bounds_.width, bounds_.height};
    if (textCapacity() <= kShortTextLimit) {
        context.drawText(text_, r, getFontAlignment(), getFontVAlignment());
    } else {
        // One and a half times the font size, cut to whole pixels: size 13 gives 19.5 and so 19.
        // The minimum of 1 below keeps tiny fonts from getting a line height of 0.
        const float lineHeight = float(int32_t(getFontSize() * 1.5f));
        measuredHeight_ = context.drawTextWrapped(longText_, r, std::max(lineHeight, 1.0f)) + 10.0f;
    }
}

// A right click on a sticker with images builds and runs the image menu and returns false. Other
// presses return true, and on a movable sticker they record where the drag starts.
bool AM_View_Sticker::mouseDown(vec2 point, uint32_t modifiers) {
    AM_ViewMan* viewMan = getViewMan();
    const AM_MultiFrameGraphic* set = imageSet();
    if ((modifiers & kRightButton) != 0 && set != nullptr && set->getFrameCount() > 0 && viewMan != nullptr) {
        viewMan->beginMenu(this, point, 0);
        for (int32_t i = 0; i < set->getFrameCount() && i < kMenuImages; ++i) {
            const AM_PNGGraphic* f = set->getFrame(i);
            // Skipped frames leave no gap to correct for, because each entry's command carries the
            // frame's own index rather than its place in the menu.
            if (f == nullptr || std::strcmp(f->getKindName(), "png") != 0) {
                AM_STD::log("not a png? how did %s get here?", f != nullptr ? f->getName() : "?");
                continue;
            }
            std::string text = shownName(f->getName());
            // An image that does not load stays listed with a mark; handleMenuCommand refuses to
            // choose it.
            if (!frameLoads(i))
                text += " (Format Error)";
            viewMan->addMenuItem(0, AM_MenuCommand::make(kImageCommand, i), text.c_str(),
                                 AM_MenuFlags::kCheckable | (i == imageIndex_ ? AM_MenuFlags::kChecked : 0), nullptr);
        }
        if (imageCustomizable_) {
            viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
            viewMan->addMenuItem(0, AM_MenuCommand::make(kOpenFolderCommand, 0), "Open custom folder.. ", 0, nullptr);
        }
        AM_ControlSupport::runBuiltMenu(*viewMan);
        return false;
    }
    if (!movable_)
        return true;
    dragOrigin.press = point;
    dragOrigin.bounds = bounds_;
    invalidate();
    return true;
}

// Moves the sticker within its parent and sends the new place, relative to the pane, to the
// position parameters.
void AM_View_Sticker::mouseDrag(vec2 point, uint32_t) {
    if (!movable_ || dragBlocked_ || !std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    // Counts from the start of the drag rather than from the last event, so rounding errors do not
    // add up. Adding 0.5 before floor rounds to the nearest pixel: 3.5 becomes 4 and -3.5 becomes
    // -3.
    vec2 at{dragOrigin.bounds.x + std::floor(point.x - dragOrigin.press.x + 0.5f), dragOrigin.bounds.y + std::floor(point.y - dragOrigin.press.y + 0.5f)};
    AM_ViewControl* parent = getParentControl();
    if (parent != nullptr) {
        const AM_Rect& p = parent->getBounds();
        at.x = std::max(at.x, p.x);
        at.y = std::max(at.y, p.y);
        // These limits come last, so they win for a sticker larger than its parent: one 150 wide
        // in a parent of 100 at x = 0 ends at x = -50, with the right edges aligned.
        at.x = std::min(at.x, p.x + p.width - bounds_.width);
        at.y = std::min(at.y, p.y + p.height - bounds_.height);
    }
    moveTo(at);
    AM_ViewMan* viewMan = getViewMan();
    redrawAround(50.0f * (viewMan != nullptr ? viewMan->getGuiScale() : 1.0f));
    const AM_ViewControl* pane = parentPane();
    if (pane == nullptr)
        AM_STD::log("AM_View_Sticker::mouseDrag: NOOO parent pane??? :-o?");
    const vec2 origin = pane != nullptr ? vec2{pane->getBounds().x, pane->getBounds().y} : vec2{};
    // Read back from bounds_ after moveTo, so the values sent match the place the sticker really
    // has, and setPortValue adds the same origin again.
    float x = bounds_.x - origin.x, y = bounds_.y - origin.y;
    if (getParamInfo(kPositionX) != nullptr)
        sendValue(kPositionX, &x);
    if (getParamInfo(kPositionY) != nullptr)
        sendValue(kPositionY, &y);
}

void AM_View_Sticker::mouseUp(vec2, uint32_t) { dragBlocked_ = false; }

// Steps to the next frame that loads, one per event however many steps are reported. With frames 0
// to 3, frame 1 current and frame 2 broken, a step of 1 tries 2, then chooses 3.
void AM_View_Sticker::mouseWheel(int32_t steps, uint32_t) {
    const int32_t frames = getFrameCount();
    if (getParamInfo(kImageName) == nullptr || frames <= 0)
        return;
    int32_t step = std::clamp(steps, -1, 1);
    if (step == 0)
        return;
    const int32_t last = std::min(frames - 1, kMenuImages);
    // With no image chosen, the -1 becomes 0 and the search starts beside the first frame.
    int32_t index = std::clamp(imageIndex_, 0, last);
    // When no image is chosen and nothing loads, the index never equals imageIndex_ and the search
    // would swing between the ends forever; the cap on moves ends it.
    for (int32_t moves = 0; moves < kMenuImages + 1; ++moves) {
        int32_t next = std::clamp(index + step, 0, last);
        if (next == index) {
            // At an end with nothing that loads on the way: search back the other way.
            if (moves == 0)
                return;
            step = -step;
            // On the way back from an end, frames already tried are passed again until the current
            // one is reached. With no image chosen, this is how frame 0 gets its turn.
            next = std::clamp(index + step, 0, last);
            if (next == index)
                return;
        }
        index = next;
        if (index == imageIndex_)
            return;  // round again: nothing else loads
        if (frameLoads(index)) {
            chooseImage(index);
            return;
        }
        AM_STD::log("Background Image %s can not be loaded, will skip this one and try next image\n", frame(index)->getName());
    }
}

// Opens text entry. While isEditable() holds it works on text_ itself; otherwise it needs the text
// editable flag, a connected text parameter and no right button.
void AM_View_Sticker::mouseDoubleClick(vec2, uint32_t modifiers) {
    if (isEditable()) {
        AM_Controls::beginTextInput(this, text_, kShortTextLimit, false);
        return;
    }
    if (!textEditable_ || getParamInfo(kText) == nullptr || (modifiers & kRightButton) != 0)
        return;
    const int32_t capacity = textCapacity();
    if (capacity <= kShortTextLimit) {
        // Short texts are edited in a copy, so text_ keeps the parameter's text until
        // receiveMessage commits the entry.
        std::snprintf(entry_, sizeof(entry_), "%s", AM_ControlSupport::cutText(text_, size_t(std::max(capacity, 1))).c_str());
        AM_Controls::beginTextInput(this, entry_, std::max(capacity, 1), false);
    } else {
        // The entry works in the string's own memory, so the string is first filled up with zeros
        // to the full capacity to give it room.
        longText_.resize(size_t(capacity), '\0');
        AM_Controls::beginTextInput(this, longText_.data(), capacity, true);
    }
}

void AM_View_Sticker::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    // The buffer's address tells which entry ended, so it must be one of the three that
    // mouseDoubleClick hands out.
    if (message == AM_ViewMessage::kTextEntryEnded && (record == entry_ || record == longText_.data() || record == text_)) {
        if (isEditable()) {
            // The entry was made in text_ itself, so a repaint is all that is left to do.
            invalidate();
        } else if (getParamInfo(kText) != nullptr && argument == 1) {
            const int32_t capacity = textCapacity();
            // Building a new string from c_str() stops at the first zero and so drops the padding
            // that mouseDoubleClick added.
            std::string text = capacity > kShortTextLimit ? std::string(longText_.c_str())
                                                          : AM_ControlSupport::cutText(entry_, size_t(std::max(capacity, 1)));
            setNormalisedValue(kText, reinterpret_cast<const float*>(text.c_str()));
            // Reads the text back from the parameter, so the sticker shows what was actually
            // stored.
            setPortValue(kText, nullptr);
        }
        return;
    }
    if (message == AM_ViewMessage::kRefresh)
        invalidate();
    AM_FontControl::receiveMessage(sender, message, argument, record);
}

// Joins the images folder the set was loaded from with the set's name. A set not listed in the
// skin record uses folder 0; an empty path means that no folder is known.
std::filesystem::path AM_View_Sticker::imageSetFolder() const {
    AM_ViewMan* viewMan = getViewMan();
    const AM_Graphic* set = getGraphic(kImageSet);
    if (viewMan == nullptr || set == nullptr)
        return {};
    const auto source = viewMan->getSkinRecord().graphicSources.find(set);
    const int32_t folder = source != viewMan->getSkinRecord().graphicSources.end() ? source->second.path : 0;
    const auto base = viewMan->getImageSubFolder(folder);
    if (!base)
        return {};
    return *base / set->getName();
}

// The tag separates the two menus: 0 is the image menu from mouseDown, kContextMenuTag the one
// from buildContextMenu. What neither branch takes goes to the base class.
bool AM_View_Sticker::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (chosen && tag == 0 && AM_MenuCommand::kind(item.command) == kImageCommand) {
        const int32_t index = AM_MenuCommand::argument(item.command);
        const AM_PNGGraphic* f = frame(index);
        if (f == nullptr)
            return true;
        // Returns true although nothing is chosen: the entry was this control's own and must not
        // go on to the base class.
        if (!frameLoads(index)) {
            AM_STD::log("the image %s has failed to load. we should do something about it.", f->getName());
            return true;
        }
        chooseImage(index);
        return true;
    }
    if (chosen && tag == 0 && AM_MenuCommand::kind(item.command) == kOpenFolderCommand) {
        // The view manager opens only folders inside the images folder.
        const std::filesystem::path folder = imageSetFolder();
        if (!folder.empty())
            AM_Controls::executeCommand(getViewMan(), kDirCommand, folder.string().c_str());
        return true;
    }
    if (chosen && tag == kContextMenuTag && AM_MenuCommand::kind(item.command) == kEditCommand) {
        // The argument is the index of the entry in buildContextMenu's table, so the order there
        // and these constants must agree.
        switch (AM_MenuCommand::argument(item.command)) {
        case kMovable: setMovable(!movable_); break;
        case kTextEditable: textEditable_ = !textEditable_; break;
        case kImageCustomizable: imageCustomizable_ = !imageCustomizable_; break;
        default: break;
        }
        return true;
    }
    if (chosen && tag == kContextMenuTag && AM_ControlSupport::handleAlignmentEntry(item, *this))
        return true;
    return AM_FontControl::handleMenuCommand(x, tag, chosen, item);
}

bool AM_View_Sticker::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        AM_FontControl::buildContextMenu(point, false);
        // The base class adds its entries first; if the menu is no longer active after that,
        // nothing more may be added.
        if (!menu.isActive())
            return;
        const struct {
            const char* text;
            bool on;
        } entries[] = {{"movable", movable_}, {"text editable", textEditable_}, {"show open folder", imageCustomizable_}};
        for (int32_t i = 0; i < 3; ++i)
            menu.addMenuItem(0, AM_MenuCommand::make(kEditCommand, i), entries[i].text,
                             AM_MenuFlags::kCheckable | (entries[i].on ? AM_MenuFlags::kChecked : 0), nullptr);
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        AM_ControlSupport::addAlignmentEntries(menu, *this);
    });
}

// Appends the base class's rows and then its own, and returns how many both added, whatever the
// table held before. The rows refer to members by address, so they are of use only while this
// control exists.
int32_t AM_View_Sticker::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_FontControl::getPropertyTable(table);
    table.push_back(describe(kFloat, "Text Offset X", &textOffsetX_, -100, 100, 0, 1));
    table.push_back(describe(kFloat, "Text Offset Y", &textOffsetY_, -100, 100, 0, 1));
    table.push_back(describe(kYesNo, "Text Editable", &textEditable_, 0, 1, 0, 1));
    table.push_back(describe(kYesNo, "Movable", &movable_, 0, 1, 0, 1));
    table.push_back(describe(kYesNo, "Image Customizable", &imageCustomizable_, 0, 1, 0, 1));
    return int32_t(table.size() - first);
}

// Writes flags only when set and offsets only when not zero. The names must match those
// readProperty compares, or a saved layout loses the setting.
void AM_View_Sticker::writeProperties(AM_LayoutWriter& writer) {
    const char* name = getName();
    if (movable_)
        writer.add("\nPROPERTY control='%s' name='movable' id='0' value='%s'", name, "YES");
    if (textEditable_)
        writer.add("\nPROPERTY control='%s' name='textEditable' id='0' value='%s'", name, "YES");
    if (textOffsetX_ != 0.0f)
        writer.add("\nPROPERTY control='%s' name='textOffsetX' id='0' value='%f'", name, double(textOffsetX_));
    if (textOffsetY_ != 0.0f)
        writer.add("\nPROPERTY control='%s' name='textOffsetY' id='0' value='%f'", name, double(textOffsetY_));
    if (imageCustomizable_)
        writer.add("\nPROPERTY control='%s' name='imageCustomizable' id='0' value='%s'", name, "YES");
    AM_FontControl::writeProperties(writer);
}

// Returns true when the name is known, even if its value was bad and only logged; false means
// nobody took the property. The base class gets the first try.
bool AM_View_Sticker::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    if (AM_FontControl::readProperty(name, id, value))
        return true;
    const bool yes = std::strcmp(value, "YES") == 0;
    if (std::strcmp(name, "movable") == 0) {
        // Values other than YES leave the flag as it is instead of clearing it, which suits a
        // writer that never stores a NO.
        if (yes)
            setMovable(true);
        return true;
    }
    if (std::strcmp(name, "textEditable") == 0 || std::strcmp(name, "imageCustomizable") == 0) {
        if (yes)
            (name[0] == 't' ? textEditable_ : imageCustomizable_) = true;
        return true;
    }
    float v = 0.0f;
    // The limit on the size also keeps the later conversions to int in range.
    const bool number = readFloat(value, v) && std::fabs(v) < 10000.0f;
    if (std::strcmp(name, "stickerTextAlignment") == 0 || std::strcmp(name, "stickerTextVAlignment") == 0) {
        // Character 11 is the first one after "stickerText", either A or V, and so tells the two
        // names apart. Fractions are cut and the result is held to 0 to 2, so "7" gives 2.
        if (number && name[11] == 'V')
            setFontVAlignment(std::clamp(int32_t(v), 0, 2));
        else if (number)
            setFontAlignment(std::clamp(int32_t(v), 0, 2));
        else
            AM_STD::log("%s: bad value for %s", getName(), name);
        return true;
    }
    if (std::strcmp(name, "displayTextSize") == 0 || std::strcmp(name, "displayTextVOffset") == 0 || std::strcmp(name, "textOffsetX") == 0 ||
        std::strcmp(name, "textOffsetY") == 0) {
        if (!number) {
            AM_STD::log("%s: bad value for %s", getName(), name);
        } else if (name[0] == 'd') {
            // After "displayText" comes S for the size or V for the offset. A size of 0 is raised
            // to 1, while the offset is taken as read.
            if (name[11] == 'S')
                setFontSize(std::clamp(v, 1.0f, 200.0f));
            else
                setFontVOffset(v);
        } else {
            (name[10] == 'X' ? textOffsetX_ : textOffsetY_) = std::clamp(v, -100.0f, 100.0f);
        }
        return true;
    }
    return false;
}
