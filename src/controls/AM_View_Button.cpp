/*
 * Turns mouse presses into parameter values for two controls: an on/off button and a column of
 * cells that each switch one bit of a parameter. A button press passes the mouse delegate, the
 * parameter menu and the master button before it reaches the button's own value, pane, command and
 * actions. What is drawn comes from isOn, and with a client pane value_ follows the pane's
 * visibility. The release of push-only buttons and the pane watch depend on onTimer, so they need
 * the timer chain. The group stores no cells but derives them from the parameters' maximum values
 * for hit tests and drawing alike.
 */
#include "controls/AM_View_Button.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "controls/AM_ControlSupport.h"
#include "controls/AM_Controls.h"
#include "controls/AM_View_Label.h"
#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_ValueFormatters.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Delegates.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"

namespace {

const AM_PortDescriptor kButtonPorts[] = {
    {0, "Button Value", 3, {AM_ParamType::kStepped, AM_ParamType::kContinuous, AM_ParamType::kParamReference}},
    {1, "Mirror Value", 3, {AM_ParamType::kStepped, AM_ParamType::kContinuous, AM_ParamType::kParamReference}},
    {2, "Context Menu", 3, {AM_ParamType::kStepped, AM_ParamType::kComplex, AM_ParamType::kComplexRaw}},
};
const char* const kColours[] = {"Background", "Border", "Text", "BackgroundHilite", "TextHilite"};
const char* const kButtonGraphics[] = {"ButtonBackground", "ButtonForeGround", "ButtonONGraphic", "ButtonOFFGraphic"};
const char* const kRadioGraphics[] = {"RadioBackground", "RadioForeGround"};

// More names than this are not built for a button (a parameter with a huge integer range).
constexpr int32_t kMaximumValueNames = 1024;

// Built at run time because the names are numbered: port 0 becomes "Radio 1". Each port takes
// stepped values only, since the cells are bits of a whole number.
struct RadioPorts {
    AM_PortDescriptor ports[AM_View_Radio::kPorts];
    RadioPorts() {
        for (int32_t i = 0; i < AM_View_Radio::kPorts; ++i) {
            ports[i].index = i;
            std::snprintf(ports[i].name, sizeof(ports[i].name), "Radio %d", int(i + 1));
            ports[i].typeCount = 1;
            ports[i].types[0] = AM_ParamType::kStepped;
        }
    }
};

const char* kMakerDomain = "www.ovra.example";
const char* kForumAddress = "https://forum.ovra.example/vexakt";
const char* kTwitterAddress = "https://twitter.com/ovra";
const char* kFacebookAddress = "https://www.facebook.com/ovra";
const char* kYouTubeAddress = "https://www.youtube.com/ovra";

}  // namespace

// ---------------------------------------------------------------- button

AM_View_Button::AM_View_Button(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    // The literal counts repeat the sizes of the tables above (3 ports, 5 colours, 4 graphics) and
    // have to change together with them.
    initPorts(0, 3, kButtonPorts, 0, nullptr, 5, kColours, 4, kButtonGraphics, false);
    setTypeName("Button On-Off");
}

// Leaves the timer chain first, so that no timer call can reach a destroyed button.
AM_View_Button::~AM_View_Button() {
    if (AM_ControlSupport::inTimerChain(*this))
        AM_ControlSupport::leaveTimerChain(*this);
}

void AM_View_Button::setLabels(const char* off, const char* on) {
    // Labels are copied into fixed buffers: a longer text is cut, and null becomes an empty label.
    std::snprintf(offLabel_, sizeof(offLabel_), "%s", off != nullptr ? off : "");
    std::snprintf(onLabel_, sizeof(onLabel_), "%s", on != nullptr ? on : "");
    invalidate();
}

void AM_View_Button::setupAction(uint32_t actionId, const char* label, bool pushOnly) {
    // Both states get the same label, so the text does not change when the button switches.
    setLabels(label, label);
    pushOnly_ = pushOnly;
    actionId_ = actionId;
}

// Attaching a pane joins the timer chain, which lets onTimer notice when the pane disappears.
// Passing null leaves the watch as it was; if it was running, the next timer call clears value_
// and ends it.
void AM_View_Button::setClientPane(AM_ViewControl* pane) {
    clientPane_ = pane;
    if (pane != nullptr) {
        pane->invalidate();
        AM_ControlSupport::joinTimerChain(*this);
        paneWatch_ = true;
    }
    invalidate();
}

void AM_View_Button::redrawClientPane() {
    if (clientPane_ != nullptr)
        clientPane_->invalidate();
}

// The comparison is exact, so a value other than onValue_ counts as off. With a master, the
// master's value is held against this button's own onValue_. That makes the followers of one
// master exclusive: at master value 2 the follower with onValue_ 2 is lit and the one with
// onValue_ 1 is dark.
bool AM_View_Button::isOn() const {
    const float shown = master_ != nullptr ? master_->value_ : value_;
    return shown == onValue_;
}

bool AM_View_Button::connectParameterPort(int32_t port, const ParamInfo* param) {
    if (!AM_ViewControl::connectParameterPort(port, param))
        return false;
    if (param == nullptr)
        return true;
    if (port == kMirrorValue) {
        // The mirror port takes over whatever formatter the button's port has at this moment; a
        // formatter chosen for that port later is not copied by this line.
        getPort(kMirrorValue)->formatter = getPort(kButtonValue)->formatter;
        return true;
    }
    if (port != kButtonValue)
        return true;
    minimum_ = param->minValue;
    maximum_ = param->maxValue;
    parameterDefault_ = param->defaultValue;
    AM_PortRecord* record = getPort(kButtonValue);
    AM_ViewMan* viewMan = getViewMan();
    // A specific formatter ends the setup here. The generic one counts as none, and the names are
    // then collected below.
    if (record->formatter != nullptr && viewMan != nullptr && record->formatter != viewMan->findValueToString("generic"))
        return true;
    valueNames_.clear();
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    const float span = maximum_ - minimum_;
    if (vi == nullptr || !std::isfinite(span) || span < 0.0f)
        return true;
    // The span is compared as a float before the cast, so a huge range cannot overflow the
    // integer. A range of 0 to 3 gives 4 names, and a range of 5000 gives 1024.
    const int32_t count = span >= float(kMaximumValueNames) ? kMaximumValueNames : int32_t(span) + 1;
    for (int32_t i = 0; i < count; ++i) {
        const float v = minimum_ + float(i);
        char text[32] = {};
        vi->getParameterText(param->ParamID, &v, text);
        valueNames_.emplace_back(text);
    }
    return true;
}

void AM_View_Button::setPortValue(int32_t port, const float* value) {
    // Only the button's own value is shown; values for the other ports are not kept.
    if (port != kButtonValue || value == nullptr)
        return;
    // Stored before the broadcast and the redraw, because followers read the master's value_ in
    // isOn when they draw.
    value_ = *value;
    AM_ViewControl::setPortValue(port, value);
    // A master passes on values that arrive from outside as well, so its followers redraw even
    // when no button was clicked.
    if (isMaster_)
        broadcastMaster(*value);
    redrawClientPane();
}

void AM_View_Button::broadcastMaster(float value) {
    // The message carries an int32_t, so the value is made to fit: NaN and infinity become 0, the
    // clamp keeps the cast in range, and fractions are dropped (1.7 arrives as 1).
    const float v = std::isfinite(value) ? value : 0.0f;
    sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kMasterButton, int32_t(std::clamp(v, -2.0e9f, 2.0e9f)), nullptr);
}

void AM_View_Button::setButtonParameter(float value) { AM_ControlSupport::sendValue(*this, kButtonValue, value); }

void AM_View_Button::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    AM_ViewControl::receiveMessage(sender, message, argument, record);
    // The broadcast is not addressed to one button, so the sender is compared: a follower reacts
    // to its own master and ignores the others.
    if (message == AM_ViewMessage::kMasterButton && master_ != nullptr && sender == master_) {
        value_ = float(argument);
        invalidate();
    } else if (message == AM_ViewMessage::kLayoutLoaded && getParamInfo(kButtonValue) != nullptr) {
        redrawClientPane();
    }
}

void AM_View_Button::updateInfoDisplay() {
    const AM_PortRecord* record = getPort(kButtonValue);
    AM_ViewMan* viewMan = getViewMan();
    if (record == nullptr || record->param == nullptr || viewMan == nullptr)
        return;
    if (record->formatter != nullptr && valueNames_.empty())
        return;
    AM_InfoLine& line = viewMan->getInfoLine(0);
    AM_View_Interface* vi = viewMan->getViewInterface();
    line.source = vi != nullptr ? vi->getModule(record->param->ownerIndex) : nullptr;
    std::snprintf(line.name, sizeof(line.name), "%s", std::string(record->param->longNameText()).c_str());
    // Emptied first, so that a value outside the collected names shows a blank and not the text of
    // the previous control.
    line.value[0] = '\0';
    if (!valueNames_.empty()) {
        // Names are stored from the minimum upwards: with minimum 2 and value 4 the index is 2,
        // the third name. A fraction is cut off by the cast.
        const float index = value_ - minimum_;
        if (std::isfinite(index) && index >= 0.0f && index < float(valueNames_.size()))
            std::snprintf(line.value, sizeof(line.value), "%s", valueNames_[size_t(index)].c_str());
    }
    viewMan->setInfoValue(0, 1);
}

// ---- links menu

std::optional<std::filesystem::path> AM_View_Button::findUserGuide(const std::filesystem::path& folder, const std::string& product) {
    std::error_code ec;
    const std::filesystem::path exact = folder / (product + " user guide.pdf");
    if (std::filesystem::is_regular_file(exact, ec))
        return exact;
    // Without the exact name, a file whose name contains "user guide.pdf" is accepted only if it
    // is the single one. With two matches nothing is returned, because directory order is
    // unspecified and the choice would be arbitrary. The search is case-sensitive.
    std::optional<std::filesystem::path> found;
    int32_t matches = 0;
    // The error_code forms keep a missing or unreadable folder from throwing; the loop just ends.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find("user guide.pdf") != std::string::npos) {
            found = it->path();
            ++matches;
        }
    }
    return matches == 1 ? found : std::nullopt;
}

std::vector<AM_View_Button::LinkEntry> AM_View_Button::buildLinkEntries() const {
    std::vector<LinkEntry> entries;
    const std::string own = getName();
    // The control's name doubles as the address when it begins with "http". Otherwise the argument
    // stays empty, and runLinkEntry passes null to the command.
    entries.push_back({std::string("Visit ") + kMakerDomain, LinkEntry::kWeb, own.rfind("http", 0) == 0 ? own : std::string()});
    const std::optional<std::filesystem::path> docs = AM_Controls::documentationFolder();
    std::error_code ec;
    const bool docsExist = docs && std::filesystem::is_directory(*docs, ec);
    if (docsExist)
        if (const auto guide = findUserGuide(*docs, AM_ControlHooks::get().productName))
            entries.push_back({"User Guide", LinkEntry::kOpenFile, guide->string()});
    // The entry is listed even without a folder; its argument is then empty, and runLinkEntry does
    // nothing for it.
    entries.push_back({"Docs Folder", LinkEntry::kOpenFolder, docsExist ? docs->string() : std::string()});
    entries.push_back({"Support Forum", LinkEntry::kWeb, kForumAddress});
    entries.push_back({"Ovra on Twitter", LinkEntry::kWeb, kTwitterAddress});
    entries.push_back({"Ovra on Facebook", LinkEntry::kWeb, kFacebookAddress});
    entries.push_back({"Ovra on YouTube", LinkEntry::kWeb, kYouTubeAddress});
    entries.push_back({"", LinkEntry::kSeparator, ""});
    const AM_ControlHooks& hooks = AM_ControlHooks::get();
    AM_ViewMan* viewMan = getViewMan();
    // Both hooks are optional, and an unset one counts as not busy. The entry is still greyed when
    // no installer is set, as there would be nothing to call.
    const bool busy = (hooks.soundsets != nullptr && hooks.soundsets->isBusy(viewMan)) ||
                      (hooks.presetScanRunning && hooks.presetScanRunning(viewMan));
    entries.push_back({"Install Soundset...", LinkEntry::kInstallSoundset, "", busy || hooks.soundsets == nullptr});
    return entries;
}

void AM_View_Button::runLinkEntry(const LinkEntry& entry) {
    switch (entry.kind) {
    case LinkEntry::kWeb:
        // Goes through executeCommand and not straight to openWebAddress, so that an installed
        // dispatcher gets the command.
        AM_Controls::executeCommand(getViewMan(), AM_Controls::kCommandWeb, entry.argument.empty() ? nullptr : entry.argument.c_str());
        break;
    case LinkEntry::kOpenFile:
    case LinkEntry::kOpenFolder:
        if (!entry.argument.empty())
            AM_Controls::openItem(entry.argument);
        break;
    case LinkEntry::kInstallSoundset:
        // The installer is fetched again when the entry is chosen, while greyed still holds the
        // answer from the time the menu was built.
        if (AM_SoundsetInstaller* installer = AM_ControlHooks::get().soundsets)
            if (!entry.greyed)
                installer->chooseAndInstallSoundset(getViewMan());
        break;
    case LinkEntry::kSeparator:
        break;
    }
}

void AM_View_Button::showLinks() {
    shownLinks_ = buildLinkEntries();
    AM_Menu::Menu menu(getViewMan(), getPressPoint());
    for (const LinkEntry& entry : shownLinks_) {
        if (entry.kind == LinkEntry::kSeparator) {
            menu.addSeparator();
            continue;
        }
        // The action holds its own copy of the entry, so it stays valid when a later showLinks
        // replaces shownLinks_. It also holds this, so the button must still exist when the action
        // runs.
        menu.addAction(entry.text, [this, entry] { runLinkEntry(entry); }, entry.greyed ? AM_MenuFlags::kGreyed : 0);
    }
    AM_ControlSupport::popupActionMenu(*this, getPressPoint(), menu);
}

// ---- context menu

void AM_View_Button::addButtonMenuEntries(AM_MenuBuilder& menu) {
    if (!menu.isActive())
        return;
    menu.addMenuItem(0, 0, "", nullptr, AM_MenuFlags::kSeparator, nullptr);
    menu.addMenuItem(0, AM_MenuCommand::make(kMenuPushOnly, 0), "Push Only", this,
                     AM_MenuFlags::kCheckable | (pushOnly_ ? AM_MenuFlags::kChecked : 0), nullptr);
    menu.addMenuItem(0, 0, "", nullptr, AM_MenuFlags::kSeparator, nullptr);
    const int32_t panes = menu.addSubMenu(0, "Attach Pane", this);
    // The button does not list the panes itself. It broadcasts the submenu's number together with
    // the current pane, and a choice comes back to handleButtonMenuItem as kObjectChoice with the
    // pane as the item's object. A submenu number of 0 or less skips the request.
    if (panes > 0)
        sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kListPanes, panes, clientPane_);
    AM_ViewMan* viewMan = getViewMan();
    menu.addMenuItem(0, 0, "", nullptr, AM_MenuFlags::kSeparator, nullptr);
    const int32_t commands = menu.addSubMenu(0, "Action ID", this);
    if (commands > 0)
        AM_ViewMan::addCommandList(menu, commands, int32_t(actionId_));
    menu.addMenuItem(0, 0, "", nullptr, AM_MenuFlags::kSeparator, nullptr);
    const int32_t actions = menu.addSubMenu(0, "Button Actions", this);
    if (actions > 0 && viewMan != nullptr)
        addAllActionMenuEntries(menu, actions, AM_MenuCommand::make(kMenuToggleAction, 0), viewMan->getRootControl());
    menu.addMenuItem(0, 0, "", nullptr, AM_MenuFlags::kSeparator, nullptr);
    AM_ControlSupport::addValueToStringMenu(*this, menu, kButtonValue);
}

bool AM_View_Button::handleButtonMenuItem(const AM_MenuItem& item) {
    if (int32_t code = 0; AM_ViewMan::getCommandListCode(item, code)) {
        // Replaces the command outright. With kCommandWeb chosen here, the next press opens the
        // links menu.
        actionId_ = uint32_t(code);
        return true;
    }
    switch (AM_MenuCommand::kind(item.command)) {
    case kMenuPushOnly:
        pushOnly_ = !pushOnly_;
        return true;
    case kMenuToggleAction:
        toggleButtonAction(static_cast<View_ButtonAction*>(item.object));
        return true;
    case AM_ControlSupport::kFormatterCommand:
        return AM_ControlSupport::chooseFormatter(*this, kButtonValue, item);
    // For this kind the item's object has to be an AM_ViewControl. Null is reported as not handled
    // and leaves the attached pane alone.
    case AM_ViewMessage::kObjectChoice:
        if (auto* pane = static_cast<AM_ViewControl*>(item.object)) {
            setClientPane(pane);
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool AM_View_Button::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        // The base entries come first, so the button's own follow below them. topLevel is passed
        // as false because buildOwnMenu already deals with it.
        AM_ViewControl::buildContextMenu(point, false);
        addButtonMenuEntries(menu);
    });
}

bool AM_View_Button::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (chosen && handleButtonMenuItem(item)) {
        invalidate();
        return true;
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

// ---- input

bool AM_View_Button::mouseDown(vec2 point, uint32_t modifiers) {
    // The delegate sees every press first, right presses included. When it takes one, its result
    // is returned and nothing below runs.
    if (mouseDelegate_ != nullptr) {
        bool result = false;
        if (mouseDelegate_->pressed(this, point, modifiers, result))
            return result;
    }
    // Only a button with a connected parameter has this menu; without one a right press goes on
    // like a left press.
    if ((modifiers & kRightButton) != 0 && getParamInfo(kButtonValue) != nullptr) {
        // Lock and MIDI learn of the button's parameters.
        if (AM_ViewMan* viewMan = getViewMan()) {
            viewMan->beginMenu(this, point, 0);
            buildParameterMenu();
            viewMan->runMenu();
        }
        return false;
    }
    if (isMaster_)
        broadcastMaster(onValue_);
    // A follower sets the master's parameter to its own onValue_ and stops there. It does not
    // toggle, so pressing a lit follower leaves it lit, and its own parameter, pane, command and
    // actions are not touched. With onValue_ 2, a press sends 2 through the master.
    if (master_ != nullptr) {
        master_->broadcastMaster(onValue_);
        master_->setButtonParameter(onValue_);
        master_->updateInfoDisplay();
        invalidate();
        return false;
    }
    // Off is the parameter's minimum, not 0. With a range of 0 to 1 and onValue_ 1, a value of 0.5
    // counts as off, so the press sends 1.
    const float next = isOn() ? minimum_ : onValue_;
    if (getParamInfo(kMirrorValue) != nullptr)
        AM_ControlSupport::sendValue(*this, kMirrorValue, next);
    setButtonParameter(next);
    updateInfoDisplay();
    // The pane decides what is shown: its visibility replaces the value just sent. It is read
    // again in draw, since the actions below may still change it.
    if (clientPane_ != nullptr)
        value_ = clientPane_->isVisible(true) ? 1.0f : 0.0f;
    redrawClientPane();
    // This command and kCommandLink end the press here, so the button actions, the push-only
    // countdown and the pending menu are skipped for them.
    if (actionId_ == AM_Controls::kCommandWeb) {
        showLinks();
        return false;
    }
    if (actionId_ == AM_Controls::kCommandLink) {
        // The text of the on state travels with the command as its argument.
        AM_Controls::executeCommand(getViewMan(), AM_Controls::kCommandLink, onLabel_);
        return false;
    }
    if (actionId_ != 0)
        AM_Controls::executeCommand(getViewMan(), actionId_, nullptr);
    runButtonActions();
    // Copied before the pending menu is shown, so the result matches the branch below even if a
    // choice there changes pushOnly_.
    const bool keepPress = pushOnly_;
    if (pushOnly_) {
        AM_STD::logString("AM_View_Button::mouseDown PushOnly");
        // Keeps a short click visible: the button stays on for at least three timer calls, however
        // early the release comes. mouseUp and onTimer finish the sequence.
        pushCountdown_ = 3;
        AM_ControlSupport::joinTimerChain(*this);
    } else if (clientPane_ != nullptr) {
        // Joined again on each press, because the pane watch in onTimer needs the timer calls.
        AM_ControlSupport::joinTimerChain(*this);
    }
    // A menu waiting in the "Context Menu" parameter's record is shown once.
    if (!isEditable())
        if (std::optional<AM_Menu::Menu> menu = AM_ControlSupport::takePendingMenu(*this, kContextMenu))
            AM_ControlSupport::popupActionMenu(*this, point, *menu);
    return keepPress;
}

void AM_View_Button::mouseUp(vec2, uint32_t) {
    if (!pushOnly_)
        return;
    // At 0 the minimum time is over and the release takes effect at once. Before that the sign is
    // flipped, which tells onTimer to finish: a release after one timer call turns 2 into -2, and
    // two more calls bring it to 0 and send the minimum.
    if (pushCountdown_ <= 0) {
        setButtonParameter(minimum_);
        updateInfoDisplay();
    } else {
        pushCountdown_ = -pushCountdown_;
    }
}

// The second click of a quick pair counts as a full press, so an ordinary button toggles again. A
// push-only button also gets its release here; the countdown that mouseDown just started still
// delays it.
void AM_View_Button::mouseDoubleClick(vec2 point, uint32_t modifiers) {
    mouseDown(point, modifiers);
    if (pushOnly_)
        mouseUp(point, modifiers);
}

bool AM_View_Button::mouseEnter(vec2) {
    const ParamInfo* info = getParamInfo(kButtonValue);
    // Hidden parameters are kept out of the info display. A button without a parameter still
    // accepts the enter, but updateInfoDisplay then writes nothing.
    if (info != nullptr && (info->flags & AM_ParamFlag::kHidden) != 0)
        return false;
    updateInfoDisplay();
    return true;
}

void AM_View_Button::onTimer() {
    if (pushCountdown_ > 0) {
        // Stops at 0 and waits there for mouseUp, so a button held down longer stays on.
        --pushCountdown_;
    } else if (pushCountdown_ < 0) {
        if (++pushCountdown_ == 0) {
            setButtonParameter(minimum_);
            updateInfoDisplay();
        }
    }
    // Catches a pane that was closed by other means than this button. Only the shown value is
    // reset; no parameter is sent. Clearing the watch makes this happen once, until draw sees the
    // pane visible again and sets it anew.
    if (paneWatch_ && (clientPane_ == nullptr || !clientPane_->isVisible(true))) {
        AM_STD::logString("resetting button state because client pane is null / not visible");
        value_ = 0.0f;
        invalidate();
        paneWatch_ = false;
    }
}

// ---- drawing

bool AM_View_Button::hasParentLabel() const {
    // Only direct children are looked at, not labels further down the tree.
    for (const AM_ViewControl* child = getFirstChildControl(); child != nullptr; child = child->getNextControl())
        if (const auto* label = dynamic_cast<const AM_View_Label*>(child); label != nullptr && label->isParentLabel())
            return true;
    return false;
}

void AM_View_Button::draw(AM_Context& context) {
    if (clientPane_ != nullptr) {
        const bool visible = clientPane_->isVisible(true);
        // The value becomes exactly 1 or 0, so without a master the button lights up for a visible
        // pane only if onValue_ is 1.
        value_ = visible ? 1.0f : 0.0f;
        if (visible)
            paneWatch_ = true;
    }
    const bool on = isOn();
    AM_ControlSupport::drawGraphic(context, getGraphic(kButtonBackground), bounds_, 1.0f);
    AM_ControlSupport::drawGraphic(context, getGraphic(kButtonForeGround), bounds_, on ? 1.0f : 0.0f);
    if (on)
        AM_ControlSupport::drawGraphic(context, getGraphic(kButtonOn), bounds_, 1.0f);
    else
        AM_ControlSupport::drawGraphic(context, getGraphic(kButtonOff), bounds_, 1.0f);
    // Without a highlight colour the normal background serves both states.
    if (on && getColour(kBackgroundHilite) != nullptr)
        AM_ControlSupport::fill(context, getColour(kBackgroundHilite), bounds_);
    else
        AM_ControlSupport::fill(context, getColour(kBackground), bounds_);
    AM_ControlSupport::outline(context, getColour(kBorder), bounds_, 0.5f);
    // A child label that stands in for the parent's text suppresses the button's own, or the two
    // would be drawn over each other.
    if (getColour(kText) == nullptr || hasParentLabel())
        return;
    context.setFontSize(9.0f);
    context.setPaintColour(on && getColour(kTextHilite) != nullptr ? getColour(kTextHilite) : getColour(kText));
    const AM_Rect rect{bounds_.x, bounds_.y - 2.0f, bounds_.width, bounds_.height};
    context.drawText(on ? onLabel_ : offLabel_, rect, 1, 1);
}

// ---- scripts

AM_ViewControl* AM_View_Button::clone() {
    AM_ViewControl* copy = AM_ViewControl::clone();
    // The client pane is not carried over, so a copy starts without one.
    if (auto* button = dynamic_cast<AM_View_Button*>(copy)) {
        button->setLabels(offLabel_, onLabel_);
        button->onValue_ = onValue_;
        button->pushOnly_ = pushOnly_;
        button->actionId_ = actionId_;
        button->isMaster_ = false;
        // A copy of a master follows that master, and a copy of a follower follows the same
        // master, so copying never builds a chain of followers. A copy of a plain button gets no
        // master.
        button->master_ = isMaster_ ? this : master_;
    }
    return copy;
}

int32_t AM_View_Button::getPropertyTable(std::vector<Descriptor>& table) {
    AM_ViewControl::getPropertyTable(table);
    table.push_back(describe(kYesNo, "isMaster", &isMaster_, 0, 1, 0, 1));
    // A follower's onValue_ is sent to the master and compared with the master's value, so the
    // master's range sets its limits.
    const float lo = master_ != nullptr ? master_->minimum_ : minimum_;
    const float hi = master_ != nullptr ? master_->maximum_ : maximum_;
    table.push_back(describe(kFloat, "onValue", &onValue_, lo, hi, 1, 1));
    return 2;
}

bool AM_View_Button::readProperty(const char* name, int32_t id, const char* value) {
    if (AM_ViewControl::readProperty(name, id, value))
        return true;
    if (name == nullptr || value == nullptr)
        return false;
    AM_ViewMan* viewMan = getViewMan();
    AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
    if (std::strcmp(name, "clientpane") == 0 || std::strcmp(name, "master") == 0) {
        // The name is already known to be one of the two, so its first letter is enough to tell
        // them apart.
        const bool pane = name[0] == 'c';
        // The control is looked up by name under the root, so it must exist by the time this
        // property is read. writeProperties therefore writes both links deferred.
        auto* found = dynamic_cast<AM_ViewControl*>(AM_GuiObject::findControl(root, value));
        auto* master = dynamic_cast<AM_View_Button*>(found);
        // Any control can be a pane, but a master has to be a button. A failed lookup leaves the
        // previous link in place.
        if (found == nullptr || (!pane && master == nullptr)) {
            AM_STD::log(pane ? "WOOOPS... %s wants clientpane %s, but it doesn't exist..." : "WOOOPS... %s wants master %s, but it doesn't exist...",
                        getName(), value);
            return false;
        }
        if (pane)
            setClientPane(found);
        else
            master_ = master;
        return true;
    }
    if (std::strcmp(name, "ActionID") == 0) {
        char* end = nullptr;
        const unsigned long code = std::strtoul(value, &end, 16);
        // Rejects text without digits, text with something after the number, and codes above 32
        // bits, which fit where unsigned long has 64. "1F" gives 31, while "1G" is refused and the
        // old code stays.
        if (end == value || *end != '\0' || code > 0xFFFFFFFFul) {
            AM_STD::log("%s: bad ActionID '%s' is ignored", getName(), value);
            return false;
        }
        actionId_ = uint32_t(code);
        return true;
    }
    if (std::strcmp(name, "PushOnly") == 0) {
        // Only the exact text "Yes" switches it on; other values, "yes" included, switch it off.
        pushOnly_ = std::strcmp(value, "Yes") == 0;
        return true;
    }
    if (std::strcmp(name, "buttonAction") == 0) {
        setButtonActionProperty(name, value, viewMan);
        return true;
    }
    return false;
}

void AM_View_Button::writeProperties(AM_LayoutWriter& w) {
    AM_ViewControl::writeProperties(w);
    const std::string name = w.clean(getName(), this);
    if (clientPane_ != nullptr)
        w.addDeferred("\nPROPERTY control='%s' name='clientpane' id='1' value='%s'", name.c_str(), w.clean(clientPane_->getName(), this).c_str());
    if (master_ != nullptr)
        w.addDeferred("\nPROPERTY control='%s' name='master' id='1' value='%s'", name.c_str(), w.clean(master_->getName(), this).c_str());
    // Written in hexadecimal because readProperty parses it with base 16. Command 0 means none and
    // is left out.
    if (actionId_ != 0)
        w.add("\nPROPERTY control='%s' name='ActionID' id='1' value='%X'", name.c_str(), unsigned(actionId_));
    if (pushOnly_)
        w.add("\nPROPERTY control='%s' name='PushOnly' id='1' value='Yes'", name.c_str());
    // The actions go into a writer of their own first, so the whole block can be deferred at once
    // and left out when empty.
    AM_LayoutWriter actions;
    writeButtonActionProperties(actions);
    const std::string text = actions.text();
    // Passed as an argument to "%s" and not as the format, so percent signs in the text are kept
    // as they are.
    if (!text.empty())
        w.addDeferred("%s", text.c_str());
}

// ---------------------------------------------------------------- button group

AM_View_Radio::AM_View_Radio(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    // One table, filled when the first group is constructed, serves all groups.
    static const RadioPorts ports;
    initPorts(0, kPorts, ports.ports, 0, nullptr, 5, kColours, 2, kRadioGraphics, false);
    setTypeName("Radio/Buttongroup");
}

// Each bit set in a port's maximum value makes one cell: a maximum of 7 gives three cells, and 5
// gives two, for bits 1 and 4. Ports without a parameter add none. The order, by port and then
// from the lowest bit, is what cellAt and draw number the cells by, so they have to use the same
// list.
std::vector<AM_View_Radio::Cell> AM_View_Radio::cells() const {
    std::vector<Cell> out;
    for (int32_t p = 0; p < kPorts; ++p) {
        const AM_PortRecord* record = getPort(p);
        if (record == nullptr || record->param == nullptr)
            continue;
        const float maximum = record->param->maxValue;
        const uint32_t bits = std::isfinite(maximum) && maximum > 0.0f ? uint32_t(std::fmin(maximum, 4294967295.0f)) : 0u;
        for (uint32_t bit = 0; bit < 32; ++bit)
            if ((bits & (1u << bit)) != 0)
                out.push_back({p, 1u << bit});
    }
    return out;
}

// Tests the cell's bit in the port's value: at value 5 the cell for bit 4 is on and the one for
// bit 2 is off.
bool AM_View_Radio::isCellOn(const Cell& cell) const {
    const float value = getValue(cell.port);
    const uint32_t bits = std::isfinite(value) && value > 0.0f ? uint32_t(std::fmin(value, 4294967295.0f)) : 0u;
    return (bits & cell.bit) != 0;
}

int32_t AM_View_Radio::cellAt(vec2 point) const {
    const size_t count = cells().size();
    if (count == 0 || !(bounds_.height > 0.0f))
        return -1;
    const float cellHeight = bounds_.height / float(count);
    const float offset = point.y - bounds_.y;
    // Written as a negation so that a NaN offset is refused too. The left and right edges count as
    // inside.
    if (!(offset >= 0.0f) || point.x < bounds_.x || point.x > bounds_.right())
        return -1;
    // With a height of 60 and three cells, each is 20 high and an offset of 45 hits index 2. The
    // bottom edge itself gives 3 and is no cell.
    const size_t index = size_t(offset / cellHeight);
    return index < count ? int32_t(index) : -1;
}

bool AM_View_Radio::mouseDown(vec2 point, uint32_t modifiers) {
    const int32_t index = cellAt(point);
    if (index < 0)
        return false;
    const Cell cell = cells()[size_t(index)];
    if ((modifiers & kRightButton) != 0) {
        // The parameter menu of the port that owns the cell.
        menuPort_ = cell.port;
        if (AM_ViewMan* viewMan = getViewMan()) {
            viewMan->beginMenu(this, point, 0);
            buildParameterMenu();
            viewMan->runMenu();
        }
        return false;
    }
    const float current = AM_ControlSupport::currentValue(*this, cell.port);
    const uint32_t bits = std::isfinite(current) && current > 0.0f ? uint32_t(std::fmin(current, 4294967295.0f)) : 0u;
    // Flips just this cell's bit and leaves the others of the port alone: value 5 with bit 4
    // becomes 1, and a second press makes it 5 again. Several cells can therefore be on together.
    AM_ControlSupport::sendValue(*this, cell.port, float(bits ^ cell.bit));
    return false;
}

void AM_View_Radio::buildParameterMenu(int32_t subMenu) {
    // Narrows the menu to the parameter of the port last right-clicked; with no valid port the
    // base class builds its usual menu.
    if (menuPort_ >= 0 && menuPort_ < getNumPorts())
        addParameterMenu(subMenu, {getParamInfo(menuPort_)});
    else
        AM_ViewControl::buildParameterMenu(subMenu);
}

bool AM_View_Radio::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel,
                                           [&](AM_MenuBuilder&) { AM_ViewControl::buildContextMenu(point, false); });
}

bool AM_View_Radio::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    // A menu closed without a choice is reported as not handled and does not reach the base class.
    return chosen && AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

void AM_View_Radio::draw(AM_Context& context) {
    const std::vector<Cell> all = cells();
    // Bit k stands for cell k, not for the parameter's bit, so the cells of several ports share
    // one pattern. Cells beyond the 64th do not enter it.
    uint64_t pattern = 0;
    for (size_t k = 0; k < all.size() && k < 64; ++k)
        if (isCellOn(all[k]))
            pattern |= uint64_t(1) << k;
    const size_t n = all.size();
    AM_ControlSupport::drawGraphic(context, getGraphic(0), bounds_, 1.0f);
    // The second graphic gets the pattern as a fraction of all cells on: with three cells and only
    // the last one on, that is 4 of 7, about 0.57. From 64 cells the largest value is written out,
    // because shifting a 64-bit number by 64 is undefined.
    const double full = n == 0 ? 0.0 : n >= 64 ? 18446744073709551615.0 : double((uint64_t(1) << n) - 1);
    AM_ControlSupport::drawGraphic(context, getGraphic(1), bounds_, full > 0.0 ? float(double(pattern) / full) : 0.0f);
    // Without cells the whole height is used, which avoids a division by zero.
    const float cellHeight = n > 0 ? bounds_.height / float(n) : bounds_.height;
    // Cells are filled one by one only when a highlight colour can tell them apart; otherwise one
    // fill covers the control.
    if (getColour(kBackgroundHilite) != nullptr && n > 0) {
        for (size_t k = 0; k < n; ++k) {
            const AM_Rect cell{bounds_.x, bounds_.y + cellHeight * float(k), bounds_.width, cellHeight};
            AM_ControlSupport::fill(context, isCellOn(all[k]) ? getColour(kBackgroundHilite) : getColour(kBackground), cell);
        }
    } else {
        AM_ControlSupport::fill(context, getColour(kBackground), bounds_);
    }
    if (const AM_Colour* border = getColour(kBorder)) {
        AM_ControlSupport::outline(context, border, bounds_, 0.5f);
        context.setPaintColour(border);
        // The lines between cells, where the cells meet.
        for (size_t j = 1; j < n; ++j) {
            // Counting starts at 1, so three cells get two lines and the outer edges are left to
            // the outline.
            const float y = bounds_.y + cellHeight * float(j);
            context.drawLine(vec2{bounds_.x + 0.5f, y}, vec2{bounds_.right() - 0.5f, y}, 1.0f);
        }
    }
    if (getColour(kText) == nullptr)
        return;
    context.setFontSize(9.0f);
    for (size_t k = 0; k < n; ++k) {
        const bool on = isCellOn(all[k]);
        // Without a highlight text colour the normal one is used, and "On" or "Off" alone shows
        // the state.
        context.setPaintColour(on && getColour(kTextHilite) != nullptr ? getColour(kTextHilite) : getColour(kText));
        const AM_Rect cell{bounds_.x, bounds_.y + cellHeight * float(k) - 2.0f, bounds_.width, cellHeight};
        context.drawText(on ? "On" : "Off", cell, 1, 1);
    }
}
