/*
 * Shows one skin colour or gradient as a swatch and lets the user step through, create, rename,
 * duplicate and edit the skin's colours. A newly picked colour goes through editColour, which
 * refreshes its HSV values and calls validateColourChange; that passes the components to connected
 * listener ports, updates the info line, tells the other controls and, in a main editor, lays out
 * the slider strips. Values come back through listenerValueChanged, which writes one component and
 * records an undo step. Another control can ask for a colour by message; it is then kept as
 * requester_ and told when the menu chooses or duplicates one. colour_ may be null, so code that
 * uses it checks first.
 */
#include "editors/AM_View_ColourView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "controls/AM_ControlSupport.h"
#include "controls/AM_Controls.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_EditMenus.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

const AM_PortDescriptor* const kNoPorts = nullptr;
const char* const kListenerNames[] = {"Red", "Green", "Blue", "Alpha"};
const char* const kColourNames[] = {"Background"};
const char* const kGraphicNames[] = {"Background"};

constexpr int32_t kStripRows = 5;       // components of one element
constexpr float kStripSpacing = 18.0f;  // between the strips of one element
// Added to the pane around the swatches: with a width of 100 and two elements the pane becomes 256
// wide and 248 high.
constexpr float kPaneExtraWidth = 156.0f, kPaneExtraHeight = 48.0f;

// Returns a reference, so the same lookup serves reading and writing. Any index other than red,
// green or blue lands on alpha, so callers must check the range themselves.
float& listenerComponent(AM_Colour& c, int32_t listener) {
    switch (listener) {
    case AM_View_ColourView::kRed: return c.red;
    case AM_View_ColourView::kGreen: return c.green;
    case AM_View_ColourView::kBlue: return c.blue;
    default: return c.alpha;
    }
}

// Infinite and NaN values count as 0, because converting them to an integer would be undefined.
// The fraction is cut, not rounded: 0.5 gives 127.
uint32_t channelByte(float v) { return uint32_t(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f); }

// Both numbers count from 1, so the third row of the second element is "*i*ColSlider_2_3".
// layoutStrips finds and creates strips by this name, so skin scripts have to use the same form.
std::string stripName(int32_t element, int32_t row) { return "*i*ColSlider_" + std::to_string(element) + "_" + std::to_string(row); }

}  // namespace

AM_View_ColourView::AM_View_ColourView(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    setTypeName("ColourView");
    // The counts must match the name arrays above: four listeners, one colour slot and one graphic
    // slot. draw reads slot 0 of the last two.
    initPorts(0, 0, kNoPorts, 4, kListenerNames, 1, kColourNames, 1, kGraphicNames, false);
}

AM_View_ColourView::~AM_View_ColourView() {
    // A running text entry writes into renameBuffer_, a member that goes away with this control,
    // so it is aborted here. An entry that belongs to another control is left alone.
    if (renaming_)
        if (AM_ViewMan* viewMan = getViewMan(); viewMan != nullptr && viewMan->getTextInputTarget() == this)
            viewMan->abortTextInput();
}

// Red takes the top byte and alpha the lowest: red 1, green 0.5, blue 0, alpha 1 gives FF7F00FF.
uint32_t AM_View_ColourView::packedValue(const AM_Colour& c) {
    return channelByte(c.red) << 24 | channelByte(c.green) << 16 | channelByte(c.blue) << 8 | channelByte(c.alpha);
}

bool AM_View_ColourView::listenerConnected(int32_t listener) const {
    const AM_ListenerPort* port = getListenerPort(listener);
    return port != nullptr && port->listened != nullptr;
}

void AM_View_ColourView::showInfo() {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr || colour_ == nullptr)
        return;
    AM_InfoLine& line = viewMan->getInfoLine(1);
    line.source = this;
    std::snprintf(line.name, sizeof(line.name), "%s", colour_->getName());
    std::snprintf(line.value, sizeof(line.value), "RGBA: %X", packedValue(*colour_));
    viewMan->setInfoValue(1, 1);
}

// The colour travels as the message's record, which lets a receiver compare it with its own
// colour, as receiveMessage does here. Everything is redrawn because other controls may paint with
// the same colour.
void AM_View_ColourView::broadcastChange() {
    if (colour_ == nullptr)
        return;
    sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kColourChanged, 0, colour_);
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->requestRedrawAll();
}

// Passes back the index that came with the request, so a requester with several colour slots can
// tell which one is meant.
void AM_View_ColourView::tellRequester() {
    if (requester_ != nullptr && colour_ != nullptr)
        requester_->receiveMessage(this, AM_ColourViewMessage::kColourChosen, requestedIndex_, colour_);
}

// Null is allowed and leaves the view with the label "no colour". HSV values are refreshed before
// validateColourChange, since that may bind strips to the HSV components.
void AM_View_ColourView::editColour(AM_Colour* colour) {
    colour_ = colour;
    refreshHSV();
    setLabelText(colour_ != nullptr ? colour_->getName() : "no colour");
    validateColourChange();
    invalidate();
}

void AM_View_ColourView::listenerValueChanged(int32_t listener, const float* value) {
    if (colour_ == nullptr || value == nullptr || listener < kRed || listener > kAlpha || !std::isfinite(*value))
        return;
    AM_ViewMan* viewMan = getViewMan();
    // Created while the colour still holds its old value; it has to stay ahead of the write below.
    auto* undo = viewMan != nullptr ? new AM_ColourUndo(viewMan, *colour_) : nullptr;
    // Out of range input is limited, so 1.7 is stored as 1. HSV is then derived again from RGB to
    // keep the two descriptions of the colour in step.
    listenerComponent(*colour_, listener) = std::clamp(*value, 0.0f, 1.0f);
    colour_->updateHSVFromRGB();
    // One undo step per press of the control that changes the colour; a change outside a press
    // is a step of its own.
    if (undo != nullptr) {
        viewMan->addUndo(undo);
        if (viewMan->getCapturedControl() == nullptr)
            viewMan->commitUndo();
    }
    AM_STD::log("changing ColourProperty of %s", colour_->getName());
    broadcastChange();
    showInfo();
    invalidate();
}

// Pushes the state of colour_ outwards; call it after the colour, its elements or the display mode
// changed. Ports with nothing connected are skipped.
void AM_View_ColourView::validateColourChange() {
    AM_STD::log("validateColourChange()");
    if (colour_ == nullptr)
        return;
    for (int32_t listener = kRed; listener <= kAlpha; ++listener)
        if (listenerConnected(listener)) {
            const float v = listenerComponent(*colour_, listener);
            setListenerValue(listener, &v);
        }
    showInfo();
    broadcastChange();
    if (mainEditor_)
        layoutStrips();
}

// Gives every element a square of side w, one below the other, with five strips beside it by name.
// Missing strips are cloned from strip 1_1, so a skin needs to supply just that one; without it,
// missing strips are skipped.
void AM_View_ColourView::layoutStrips() {
    AM_ViewMan* viewMan = getViewMan();
    AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
    if (root == nullptr || colour_ == nullptr)
        return;
    const auto find = [root](const std::string& name) { return dynamic_cast<AM_ViewControl*>(AM_GuiObject::findControl(root, name.c_str())); };
    const int32_t elements = std::min(colour_->getNumElements(), kMaximumRows);
    const float w = bounds_.width;
    AM_ViewControl* pane = getParentControl();
    // growBy takes differences, so the wanted size minus the present size is passed. Calling this
    // again with nothing changed therefore asks for a growth of 0.
    if (pane != nullptr)
        pane->growBy(w + kPaneExtraWidth - pane->getBounds().width, float(elements) * w + kPaneExtraHeight - pane->getBounds().height);
    growBy(0, float(elements) * w - bounds_.height);
    AM_ViewControl* strip11 = find(stripName(1, 1));
    // Counts the rows really bound. If an element is missing the loop stops early, and the
    // clean-up below starts from this row instead of from the element count.
    int32_t shown = 0;
    for (int32_t i = 0; i < elements; ++i, ++shown) {
        AM_Colour* element = colour_->getElement(i);
        if (element == nullptr) {
            AM_STD::log("no colour for gradient...");
            break;
        }
        for (int32_t k = 1; k <= kStripRows; ++k) {
            const std::string name = stripName(i + 1, k);
            AM_ViewControl* strip = find(name);
            if (strip == nullptr && strip11 != nullptr && strip11->getParentControl() != nullptr) {
                strip = strip11->clone();
                if (strip != nullptr) {
                    strip->setName(name.c_str());
                    strip11->getParentControl()->addChild(strip, 1, false);
                    // The offset is relative to strip 1_1, whose place the clone starts from: with
                    // w = 100, row 3 of the second element moves down by 100 + 2 x 18 = 136.
                    strip->moveBy(0, float(i) * w + float(k - 1) * kStripSpacing);
                }
            }
            if (strip == nullptr)
                continue;
            // The mode changes just the first three rows: row 2 is component 1 in RGB mode and
            // kHue + 1 in HSV mode. Rows 4 and 5 stay components 3 and 4 in both.
            const int32_t component = hsvMode_ && k <= 3 ? AM_View_EditMenus::kHue + (k - 1) : k - 1;
            if (auto* editStrip = dynamic_cast<AM_View_EditMenus*>(strip))
                editStrip->setColourBinding(this, element, component);
            strip->setLayerMask(1);
            strip->setVisible(true);
        }
    }
    // The rows of elements that are gone: unbound and out of sight, up to the first missing strip.
    for (int32_t i = shown; i < kMaximumRows; ++i)
        for (int32_t k = 1; k <= kStripRows; ++k) {
            AM_ViewControl* strip = find(stripName(i + 1, k));
            // Leaves the inner loop alone, so the rows of later elements are still looked up.
            if (strip == nullptr)
                break;
            // Unbinding matters as well as hiding: the strip would otherwise keep pointing to an
            // element that is no longer shown.
            if (auto* editStrip = dynamic_cast<AM_View_EditMenus*>(strip))
                editStrip->unbind();
            strip->setLayerMask(4);
            strip->setVisible(false);
        }
    if (pane != nullptr && pane->isVisible())
        pane->setVisible(true);
}

void AM_View_ColourView::refreshHSV() {
    if (colour_ == nullptr)
        return;
    for (int32_t i = 0; i < colour_->getNumElements(); ++i)
        if (AM_Colour* element = colour_->getElement(i))
            element->updateHSVFromRGB();
}

// Moves through the skin's list by one colour; the size of direction is ignored, only its sign
// counts. A colour that is not in the list, such as null, starts at index 0.
void AM_View_ColourView::step(int32_t direction) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr || direction == 0)
        return;
    const std::vector<AM_Colour*>& colours = viewMan->getSkinColours();
    if (colours.empty())
        return;
    const int32_t count = int32_t(colours.size());
    const auto next = [&](int32_t i) {
        i += direction > 0 ? 1 : -1;
        // Leaving the list at either end gives index 0: with three colours, a step up from 2 leads
        // to 0 and a step down from 0 stays at 0.
        return i < 0 || i >= count ? 0 : i;
    };
    const auto at = std::find(colours.begin(), colours.end(), colour_);
    int32_t index = at == colours.end() ? 0 : next(int32_t(at - colours.begin()));
    // A main editor passes over colours that are not persistent. The limit of 300 tries ends the
    // search when no persistent colour can be reached.
    for (int32_t tries = 0; mainEditor_ && tries < 300 && !colours[size_t(index)]->isPersistent(); ++tries)
        index = next(index);
    editColour(colours[size_t(index)]);
    // A view whose red port is connected keeps the step to itself; one without tells the others.
    // The argument -1 marks the message as a plain selection, so receivers do not record this view
    // as a requester.
    if (!listenerConnected(kRed))
        sendMessage(AM_ViewMessage::kControlMask, AM_ColourViewMessage::kSelectColour, -1, colour_);
}

void AM_View_ColourView::mouseWheel(int32_t steps, uint32_t) { step(steps); }

bool AM_View_ColourView::keyChar(int32_t key, uint32_t modifiers) {
    if (key == kKeyUp || key == kKeyDown) {
        step(key == kKeyUp ? 1 : -1);
        return true;
    }
    return AM_ViewControl::keyChar(key, modifiers);
}

bool AM_View_ColourView::mouseDown(vec2 point, uint32_t modifiers) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    // A plain click switches the strips between RGB and HSV when the view stands alone or is a
    // main editor. With a modifier, or in a connected view that is no main editor, the click opens
    // the menu instead.
    if (modifiers == 0 && (!listenerConnected(kRed) || mainEditor_)) {
        hsvMode_ = !hsvMode_;
        refreshHSV();
        validateColourChange();
        if (colour_ != nullptr)
            sendMessage(AM_ViewMessage::kControlMask, AM_ColourViewMessage::kSelectColour, -1, colour_);
        invalidate();
        return false;
    }
    constexpr int32_t kEntry = AM_MenuFlags::kCheckable;
    // The menu stays open for additions until runBuiltMenu. The request to the colours must lie
    // between the two, because their answers add entries through receiveMessage and are dropped
    // when no menu is being built.
    viewMan->beginMenu(this, point, 0);
    viewMan->addMenuItem(0, kChooseColour, "create new Colour", nullptr, kEntry, nullptr);
    viewMan->addMenuItem(0, kNewGradient, "create new Gradient", nullptr, kEntry, nullptr);
    viewMan->addMenuItem(0, 0, "-", nullptr, AM_MenuFlags::kSeparator, nullptr);
    if (colour_ != nullptr) {
        char text[64];
        // Long names are cut to fit the 64 bytes, including the word in front.
        std::snprintf(text, sizeof(text), "Duplicate %s", colour_->getName());
        viewMan->addMenuItem(0, kDuplicate, text, nullptr, kEntry, nullptr);
        std::snprintf(text, sizeof(text), "Rename %s", colour_->getName());
        viewMan->addMenuItem(0, kRename, text, nullptr, kEntry, nullptr);
        if (colour_->isGradient())
            viewMan->addMenuItem(0, kAddElement, "add Gradient Element", nullptr, kEntry, nullptr);
        viewMan->addMenuItem(0, 0, "-", nullptr, AM_MenuFlags::kSeparator, nullptr);
    }
    // Every colour answers with message 57; the editable ones become entries (receiveMessage).
    sendMessage(AM_Colour::kCategoryMask, AM_Object::kMsgAnswerRequest, AM_ColourViewMessage::kColourAnswer, nullptr);
    AM_ControlSupport::runBuiltMenu(*viewMan);
    return false;
}

bool AM_View_ColourView::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    AM_ViewMan* viewMan = getViewMan();
    if (!chosen || viewMan == nullptr)
        return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    const int32_t command = item.command;
    // Two menus end up here: the context menu with its own tag, and the menu from mouseDown with
    // tag 0. Other tags belong to the base class.
    if (tag == kContextMenuTag) {
        if (command == kMainEditorCommand) {
            mainEditor_ = !mainEditor_;
            validateColourChange();
            invalidate();
            return true;
        }
        // The control base's command 7 asks objects of mask 0x1000, which no colour is.
        if (command == 7)
            sendMessage(0x1000, AM_Object::kMsgAnswerRequest, 0, nullptr);
        return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    }
    if (tag != 0)
        return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    const std::vector<AM_Colour*>& skin = viewMan->getSkinColours();
    switch (command) {
    case kChooseColour: {
        // "create new Colour" and the entries for existing colours share this command and differ
        // in the data: the former carries null. The pointer is compared with the list before it is
        // used, so one that is no longer listed is not followed.
        auto* chosenColour = static_cast<AM_Colour*>(item.data);
        // Only a colour of the skin's list is taken; anything else makes a new one.
        if (chosenColour != nullptr && std::find(skin.begin(), skin.end(), chosenColour) == skin.end())
            chosenColour = nullptr;
        if (chosenColour == nullptr) {
            chosenColour = new AM_Colour("Colour", 0x000000FFu);
            viewMan->addColour(chosenColour);
        }
        editColour(chosenColour);
        tellRequester();
        return true;
    }
    case kRename:
        if (colour_ != nullptr) {
            // The entry works on a copy, and the colour keeps its name until kTextEntryEnded
            // arrives with argument 1.
            std::snprintf(renameBuffer_, sizeof(renameBuffer_), "%s", colour_->getName());
            // The buffer's size: at most 31 characters and the end of the text.
            renaming_ = AM_Controls::beginTextInput(this, renameBuffer_, int32_t(sizeof(renameBuffer_)), false);
        }
        return true;
    case kNewGradient: {
        auto* gradient = new AM_Colour("GRADIENT", 0xFFFFFFFFu);
        auto* element = new AM_Colour("Colour", 0xFFFFFFFFu);
        // Puts the added element at position 1.
        element->setPosition(1.0f);
        gradient->addElement(element);
        viewMan->addColour(gradient);
        editColour(gradient);
        return true;
    }
    case kAddElement:
        if (colour_ != nullptr) {
            auto* element = new AM_Colour("Colour", 0xFFFFFFFFu);
            element->setPosition(1.0f);
            AM_STD::log("adding colour %s to %s", element->getName(), colour_->getName());
            // The new element changes the number of rows, so validateColourChange has to follow
            // for a main editor to lay out its strips again.
            colour_->addElement(element);
            refreshHSV();
            validateColourChange();
        }
        return true;
    case kDuplicate:
        if (colour_ != nullptr) {
            AM_STD::log("DUPLICATED COLOUR");
            auto* copy = new AM_Colour(colour_->duplicate());
            AM_STD::log("-> %s", copy->getName());
            viewMan->addColour(copy);
            editColour(copy);
            tellRequester();
        }
        return true;
    default:
        return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    }
}

bool AM_View_ColourView::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        // The base entries come first, with topLevel false because the menu is already being built
        // by buildOwnMenu. Nothing is added if the builder is no longer active afterwards.
        AM_ViewControl::buildContextMenu(point, false);
        if (!menu.isActive())
            return;
        menu.addMenuItem(0, 0, "-", nullptr, AM_MenuFlags::kSeparator, nullptr);
        menu.addMenuItem(0, kMainEditorCommand, "MainEditor", nullptr, AM_MenuFlags::kCheckable | (mainEditor_ ? AM_MenuFlags::kChecked : 0),
                         nullptr);
    });
}

// Cases that return have dealt with the message completely; those that break also hand it to the
// base class.
void AM_View_ColourView::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    switch (message) {
    case AM_ViewMessage::kTextEntryEnded:
        // Without a rename of its own in progress, the message goes on to the base class.
        if (!renaming_)
            break;
        renaming_ = false;
        if (argument == 1 && colour_ != nullptr) {
            renameBuffer_[sizeof(renameBuffer_) - 1] = '\0';
            // An empty entry keeps the old name.
            if (renameBuffer_[0] != '\0')
                colour_->setName(renameBuffer_);
            setLabelText(colour_->getName());
            broadcastChange();
        }
        invalidate();
        return;
    case AM_ViewMessage::kColourChanged:
        if (record != nullptr && record == static_cast<void*>(colour_))
            invalidate();
        break;
    case AM_ColourViewMessage::kColourAnswer:
        // A colour's answer to the menu's request.
        if (argument == AM_Object::kMsgAnswerRequest) {
            auto* colour = dynamic_cast<AM_Colour*>(sender);
            AM_ViewMan* viewMan = getViewMan();
            if (colour == nullptr || viewMan == nullptr || !viewMan->getMenuBuilder().isActive())
                return;
            AM_STD::log("Colour: %s", colour->getName());
            // Elements of a gradient are left out even when persistent; they are reached through
            // their gradient.
            if (colour->isPersistent() && !colour->isElement) {
                AM_STD::log("Mutable!");
                viewMan->addMenuItem(0, kChooseColour, colour->getName(), colour, AM_MenuFlags::kCheckable | AM_MenuFlags::kCopyText, nullptr);
            }
        }
        return;
    case AM_ColourViewMessage::kSelectColour: {
        auto* colour = static_cast<AM_Colour*>(record);
        // An argument of 0 or more is a request: the sender becomes requester_ and the argument
        // its index. A negative one is a mere notice, which a view follows only if its red port is
        // connected or it is a main editor.
        if (argument >= 0) {
            AM_STD::log("%s AM_Message_ColourViewSelectColour for %s colour %d", getName(), sender != nullptr ? sender->getName() : "nobody",
                        argument);
            requester_ = dynamic_cast<AM_ViewControl*>(sender);
            requestedIndex_ = argument;
        } else if (!listenerConnected(kRed) && !mainEditor_) {
            return;
        }
        if (colour == nullptr) {
            // A null colour clears the view for argument 1 alone; with other arguments the present
            // colour stays.
            if (argument == 1) {
                colour_ = nullptr;
                setLabelText("no colour");
                invalidate();
            }
            return;
        }
        // The one case refused is a colour that is not persistent, sent to a main editor whose red
        // port is connected.
        if (colour->isPersistent() || !listenerConnected(kRed) || !mainEditor_)
            editColour(colour);
        return;
    }
    case AM_ViewMessage::kLayoutLoaded:
        // A skin that names the edited colour of a main editor binds its strips once every strip
        // of the script is in place.
        if (colour_ != nullptr && mainEditor_) {
            layoutStrips();
            invalidate();
        }
        break;
    case AM_ViewMessage::kControlDestroyed:
        // requester_ is a plain pointer, so it has to be dropped here before tellRequester could
        // call a control that is gone.
        if (record != nullptr && record == static_cast<void*>(requester_)) {
            requester_ = nullptr;
            requestedIndex_ = -1;
        }
        break;
    default:
        break;
    }
    AM_ViewControl::receiveMessage(sender, message, argument, record);
}

// Paints from back to front: graphic or checkerboard, then the slot's colour, then the edited
// colour. The fills stay one pixel inside the bounds, while the graphic covers them fully.
void AM_View_ColourView::draw(AM_Context& context) {
    const AM_Rect inner{bounds_.x + 1, bounds_.y + 1, bounds_.width - 2, bounds_.height - 2};
    if (const AM_Graphic* background = getGraphic(0)) {
        context.drawGraphic(background, bounds_, 1.0f);
    } else {
        // A checkerboard of four quarters shows how transparent the colour is.
        const float hw = inner.width * 0.5f, hh = inner.height * 0.5f;
        context.setPaintRGBA(0, 0, 0, 1);
        context.fillRect(inner);
        context.setPaintRGBA(1, 1, 1, 1);
        context.fillRect(AM_Rect{inner.x, inner.y, hw, hh});
        // Black already covers the whole area, so two white quarters, top left and bottom right,
        // complete the pattern. Subtracting hw and hh makes the quarters meet the far edges
        // exactly.
        context.fillRect(AM_Rect{inner.x + hw, inner.y + hh, inner.width - hw, inner.height - hh});
    }
    if (const AM_Colour* background = getColour(0)) {
        context.setPaintColour(background);
        context.fillRect(inner);
    }
    if (colour_ != nullptr) {
        context.setPaintColour(colour_);
        context.fillRect(inner);
    }
}

void AM_View_ColourView::writeControl(AM_LayoutWriter& writer) {
    AM_ViewControl::writeControl(writer);
    // The colour is stored by name, so the skin has to define a colour or element of that name for
    // readProperty to find it again.
    if (colour_ != nullptr)
        writer.add("\nPROPERTY control='%s' name='editColour' id='0' value='%s'", writer.clean(getName(), this).c_str(),
                   writer.clean(colour_->getName(), this).c_str());
    if (mainEditor_)
        writer.add("\nPROPERTY control='%s' name='MainEditor' id='0' value='YES'", writer.clean(getName(), this).c_str());
}

bool AM_View_ColourView::readProperty(const char* name, int32_t id, const char* value) {
    if (AM_ViewControl::readProperty(name, id, value))
        return true;
    if (name == nullptr)
        return false;
    if (std::strcmp(name, "editColour") == 0) {
        AM_ViewMan* viewMan = getViewMan();
        // Sets the pointer directly instead of calling editColour, so no messages go out while the
        // script is still being read. An unknown name goes through the same null handling as no
        // colour; strips follow at kLayoutLoaded.
        colour_ = viewMan != nullptr && value != nullptr ? AM_ColourUndo::findColourOrElement(*viewMan, value) : nullptr;
        setLabelText(colour_ != nullptr ? colour_->getName() : "no colour");
        refreshHSV();
        return true;
    }
    if (std::strcmp(name, "MainEditor") == 0) {
        // The value is not looked at: writeControl writes this property only when the mode is on,
        // so its presence is enough.
        mainEditor_ = true;
        return true;
    }
    return false;
}
