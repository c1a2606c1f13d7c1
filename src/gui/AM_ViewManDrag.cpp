// The view manager's drags: drags between the editor's own views, drags from other programs
// grouped into one file item per content kind, and the archive receiver that takes over every
// drag of sound-set archives and folders.
#include <algorithm>
#include <cmath>
#include <memory>
#include <system_error>

#include "engine/presets/AM_Parser.h"
#include "foundation/AM_Log.h"
#include "gui/AM_DragDrop.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewMan.h"
#include "platform/AM_EditorWindow.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace fs = std::filesystem;

// State shared by the drag methods. Mode goes None, Armed, Inside for a drag from the editor and
// None, Outside for one from another program; endSession brings either back to None. In each mode
// but None a session exists, so code that has checked the mode may dereference it.
struct AM_ViewManDrag {
    enum class Mode { None, Armed, Inside, Outside };

    std::string product = "VexaKT";
    // Time and modifiers of the latest input event. beginDragSource takes its press time and keys
    // from here, so setInputEventState has to run before it.
    uint32_t eventTimeMs = 0;
    uint32_t eventModifiers = 0;

    Mode mode = Mode::None;
    std::unique_ptr<AM_DragDrop::Session> session;
    // Not owned. Unless it is a control, whose end dragControlDestroyed reports, the initiator has
    // to outlive the drag.
    AM_Clipboard::Initiator* initiator = nullptr;
    AM_ViewControl* initiatorControl = nullptr;  // the initiator when it is a control
    vec2 pressPoint;
    uint32_t pressTimeMs = 0;
    vec2 point;
    AM_DragDrop::Receiver* target = nullptr;     // the receiver under the pointer
    AM_ViewControl* targetControl = nullptr;
    DropFeedback feedback;
    int32_t cursor = AM_Platform::kCursorArrow;

    AM_DragDrop::Receiver* archive = nullptr;    // owned
    std::vector<AM_DragDrop::Receiver*> released;  // deleted at the end of the timer pass
};

namespace {

// Both limits must be reached before a press becomes a drag, which keeps clicks and small slips of
// the hand from starting one.
constexpr uint32_t kDragDelayMs = 250;
constexpr float kDragDistance = 10.0f;

bool hasControlCharacter(const std::string& text) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be -61 there, count
    // as below 0x20 and get every accented path refused.
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A folder that holds a sound set's "config.json".
bool isSoundSetFolder(const fs::path& path) {
    // With the error_code overloads a folder that cannot be read gives false instead of an
    // exception.
    std::error_code error;
    return fs::is_directory(path, error) && fs::is_regular_file(path / "config.json", error);
}

int32_t cursorFor(const DropFeedback& feedback) {
    if (feedback.effect == 0)
        return AM_Platform::kCursorArrow;
    // Only an effect of exactly move gets the move cursor; copy, link and combinations show the
    // hand.
    return feedback.effect == AM_DragDrop::kEffectMove ? AM_Platform::kCursorMove : AM_Platform::kCursorHand;
}

}  // namespace

void AM_ViewMan::DragDeleter::operator()(AM_ViewManDrag* drag) const {
    if (drag == nullptr)
        return;
    // These receivers are raw pointers, so the struct's own destructor would leak them; the
    // session, in contrast, goes with the struct.
    for (AM_DragDrop::Receiver* receiver : drag->released)
        delete receiver;
    AM_DragDrop::Receiver* archive = drag->archive;
    // Emptied before the delete, so the slot never holds a receiver that is being destroyed.
    drag->archive = nullptr;
    delete archive;
    delete drag;
}

AM_ViewManDrag& AM_ViewMan::drag() {
    // The state is created on first use. Methods that must not create it test drag_ for null
    // instead of calling this.
    if (drag_ == nullptr)
        drag_.reset(new AM_ViewManDrag);
    return *drag_;
}

const AM_ViewManDrag& AM_ViewMan::drag() const {
    // Const getters may thus create the state too, which lets them return references to its
    // default values before the first drag.
    return const_cast<AM_ViewMan*>(this)->drag();
}

void AM_ViewMan::setProductName(const std::string& name) { drag().product = name; }
const std::string& AM_ViewMan::getProductName() const { return drag().product; }

void AM_ViewMan::setInputEventState(uint32_t timeMs, uint32_t modifiers) {
    AM_ViewManDrag& d = drag();
    d.eventTimeMs = timeMs;
    d.eventModifiers = modifiers;
}

bool AM_ViewMan::isDragArmed() const { return drag_ != nullptr && drag_->mode == AM_ViewManDrag::Mode::Armed; }
bool AM_ViewMan::isDragging() const {
    return drag_ != nullptr && (drag_->mode == AM_ViewManDrag::Mode::Inside || drag_->mode == AM_ViewManDrag::Mode::Outside);
}
AM_DragDrop::Session* AM_ViewMan::getDragSession() const { return drag_ != nullptr ? drag_->session.get() : nullptr; }
const DropFeedback& AM_ViewMan::getDragFeedback() const { return drag().feedback; }
vec2 AM_ViewMan::getDragPoint() const { return drag().point; }
int32_t AM_ViewMan::getDragCursor() const { return drag().cursor; }

// ---- the receiver under the pointer

namespace {

// One object seen through two types: the receiver is called, the control is compared when a
// control is destroyed.
struct Target {
    AM_DragDrop::Receiver* receiver = nullptr;
    AM_ViewControl* control = nullptr;
};

Target receiverAt(AM_ViewControl* root, vec2 point) {
    if (root == nullptr)
        return {};
    // Climbs from the control at the point through its parents to the first one that is a
    // receiver, so a plain label inside a drop area leads to that area. The choice goes by type
    // alone: a receiver that refuses the items still ends the search.
    for (AM_ViewControl* c = root->getControlInPoint(point); c != nullptr; c = c->getParentControl())
        if (auto* receiver = dynamic_cast<AM_DragDrop::Receiver*>(c))
            return {receiver, c};
    return {};
}

}  // namespace

// Moves the drag to the point: the receiver there (or the archive receiver, which takes every
// call while it is held) is entered, hovered, and the answer shown.
static void hoverAt(AM_ViewMan& viewMan, AM_ViewManDrag& d, vec2 point) {
    d.point = point;
    AM_DragDrop::Session& session = *d.session;
    AM_DragDrop::Receiver* receiver = d.archive;
    if (receiver == nullptr) {
        const Target target = receiverAt(viewMan.getRootControl(), point);
        if (target.receiver != d.target) {
            AM_DragDrop::Receiver* previous = d.target;
            // Cleared before the old receiver hears of its exit, so d keeps no pointer to it
            // should it be destroyed during the call.
            d.target = nullptr;
            d.targetControl = nullptr;
            AM_DragDrop::Call::dragExited(previous, session);
            d.target = target.receiver;
            d.targetControl = target.control;
            AM_DragDrop::Call::dragEntered(d.target, session);
        }
        // Read from d and not from the local target, because dragControlDestroyed may have emptied
        // the slot during dragEntered.
        receiver = d.target;
    }
    if (receiver != nullptr) {
        d.feedback = AM_DragDrop::Call::dragHover(receiver, session);
    } else {
        d.feedback = DropFeedback{};
        // Clears the effect an earlier receiver may have left in the session, so that empty ground
        // shows the arrow.
        session.setEffect(AM_DragDrop::kEffectNone);
    }
    d.cursor = cursorFor(d.feedback);
    // The message carries a pointer to the shared feedback, which the next hover or endSession
    // overwrites; a listener that needs it longer has to copy it.
    if (AM_ViewControl* first = viewMan.getNextDisplayListener(nullptr))
        first->receiveMessage(&viewMan, AM_DragDrop::kDragFeedbackMessage, d.feedback.effect, &d.feedback);
}

// The receiver that takes the drop or the exit: the archive receiver while one is held.
static AM_DragDrop::Receiver* currentReceiver(const AM_ViewManDrag& d) {
    return d.archive != nullptr ? d.archive : d.target;
}

// The area the drag image may cover around the pointer.
static AM_Rect dragImageArea(vec2 point) { return AM_Rect{point.x - 400, point.y - 100, 800, 200}; }

static void endSession(AM_ViewManDrag& d);

// The drag that runs (a drag from the editor or from outside), or null; an armed drag that never
// started is forgotten.
static AM_ViewManDrag* runningDrag(AM_ViewManDrag* d) {
    if (d == nullptr || d->mode == AM_ViewManDrag::Mode::None)
        return nullptr;
    if (d->mode == AM_ViewManDrag::Mode::Armed) {
        // The initiator is not told: its items were never fetched, and finished belongs to drags
        // that got as far as Inside.
        endSession(*d);
        return nullptr;
    }
    return d;
}

// Resets the state without calling anyone, so a caller that owes a receiver dragExited or the
// initiator finished must see to that itself. The archive receiver, the released list, the product
// name and the input event state outlast the session.
static void endSession(AM_ViewManDrag& d) {
    d.mode = AM_ViewManDrag::Mode::None;
    d.session.reset();
    d.initiator = nullptr;
    d.initiatorControl = nullptr;
    d.target = nullptr;
    d.targetControl = nullptr;
    d.feedback = DropFeedback{};
    d.cursor = AM_Platform::kCursorArrow;
}

// ---- drags inside the editor

void AM_ViewMan::beginDragSource(AM_Clipboard::Initiator* initiator, vec2 point) {
    AM_ViewManDrag& d = drag();
    // A drag still running is cancelled properly, so its receiver and source hear of it;
    // endSession below then also drops a press that was merely armed.
    if (d.mode == AM_ViewManDrag::Mode::Inside || d.mode == AM_ViewManDrag::Mode::Outside)
        cancelDrag();
    endSession(d);
    // A null initiator just ends whatever was there before.
    if (initiator == nullptr)
        return;
    d.session = std::make_unique<AM_DragDrop::Session>(initiator, d.eventModifiers);
    d.session->setSourceProduct(d.product);
    d.initiator = initiator;
    d.initiatorControl = dynamic_cast<AM_ViewControl*>(initiator);
    d.pressPoint = point;
    d.point = point;
    d.pressTimeMs = d.eventTimeMs;
    d.mode = AM_ViewManDrag::Mode::Armed;
}

bool AM_ViewMan::trackDragSource(vec2 point, uint32_t, uint32_t timeMs) {
    if (drag_ == nullptr)
        return false;
    AM_ViewManDrag& d = *drag_;
    d.eventTimeMs = timeMs;
    if (d.mode == AM_ViewManDrag::Mode::Armed) {
        // Pressed at time 1000 and moved by (6, 8), the distance is exactly 10: at 1249 the drag
        // still waits, at 1250 it starts. The unsigned subtraction stays right when the
        // millisecond counter wraps past zero.
        const float distance = std::hypot(point.x - d.pressPoint.x, point.y - d.pressPoint.y);
        if (timeMs - d.pressTimeMs < kDragDelayMs || distance < kDragDistance)
            return false;
        AM_DragDrop::Session& session = *d.session;
        session.getItems().clear();
        try {
            // The source is asked for its items only now, so a plain click never makes it build
            // them. If it throws or gives none, the mode returns to None and further moves of the
            // same press do nothing.
            d.initiator->getItems(session.getItems());
            session.setAllowedEffects(d.initiator->getAllowedEffects());
        } catch (const std::exception& e) {
            AM_STD::log("ERROR: drag source failed: %s", e.what());
            endSession(d);
            return false;
        }
        if (session.getItems().empty()) {
            endSession(d);  // nothing to drag
            return false;
        }
        d.mode = AM_ViewManDrag::Mode::Inside;
    }
    if (d.mode != AM_ViewManDrag::Mode::Inside)
        return false;
    // Must come before hoverAt, which overwrites d.point; afterwards the old place of the image
    // would be unknown and would not be repainted.
    addDirtyArea(dragImageArea(d.point));  // the drag image moves
    hoverAt(*this, d, point);
    addDirtyArea(dragImageArea(point));
    return true;
}

// Ends an inside drag: finished once with the items, the effect and whether it was cancelled.
static void finishInside(AM_ViewManDrag& d, int32_t effect, bool cancelled) {
    // The session is moved out and the state reset before the source is called, so a source that
    // starts a new drag from finished does not have it wiped on return. The local pointer keeps
    // the items alive for the call.
    std::unique_ptr<AM_DragDrop::Session> session = std::move(d.session);
    AM_Clipboard::Initiator* initiator = d.initiator;
    endSession(d);
    if (initiator == nullptr)
        return;
    try {
        initiator->finished(session->getItems(), effect, cancelled);
    } catch (const std::exception& e) {
        AM_STD::log("ERROR: drag source failed: %s", e.what());
    }
}

bool AM_ViewMan::finishDragSource(vec2 point, uint32_t modifiers, uint32_t timeMs) {
    AM_ViewManDrag* running = runningDrag(drag_.get());
    // A press that never became a drag is dropped by runningDrag and gives false, so the caller
    // can treat the release as a click.
    if (running == nullptr || running->mode != AM_ViewManDrag::Mode::Inside)
        return false;
    AM_ViewManDrag& d = *running;
    // Hovers once more at the release point, so the drop goes to the receiver there and not to the
    // one of the last move.
    trackDragSource(point, modifiers, timeMs);
    addDirtyArea(dragImageArea(d.point));
    AM_DragDrop::Receiver* receiver = currentReceiver(d);
    const bool taken = AM_DragDrop::Call::drop(receiver, *d.session);
    // The source sees the receiver's effect only if the drop was taken; otherwise it gets no
    // effect and cancelled as true.
    finishInside(d, taken ? d.session->getEffect() : AM_DragDrop::kEffectNone, !taken);
    return true;
}

bool AM_ViewMan::cancelDrag() {
    AM_ViewManDrag* running = runningDrag(drag_.get());
    if (running == nullptr)
        return false;
    AM_ViewManDrag& d = *running;
    addDirtyArea(dragImageArea(d.point));
    // The exit has to come before the session ends, since the receiver is handed that session.
    AM_DragDrop::Call::dragExited(currentReceiver(d), *d.session);
    // Only an inside drag has a source to inform; one from another program simply ends.
    if (d.mode == AM_ViewManDrag::Mode::Inside)
        finishInside(d, AM_DragDrop::kEffectNone, true);
    else
        endSession(d);
    return true;
}

void AM_ViewMan::dragLeftEditor(AM_Platform::EditorWindow& window) {
    if (drag_ == nullptr || drag_->mode != AM_ViewManDrag::Mode::Inside)
        return;
    AM_ViewManDrag& d = *drag_;
    addDirtyArea(dragImageArea(d.point));
    AM_DragDrop::Call::dragExited(currentReceiver(d), *d.session);
    // This receiver has had its exit, so it is forgotten before the platform takes over the drag.
    d.target = nullptr;
    d.targetControl = nullptr;
    const int32_t effect = AM_DragDrop::SessionCore::startDrag(*d.session, window);
    // The platform reports only an effect, so none at all counts as cancelled.
    finishInside(d, effect, effect == AM_DragDrop::kEffectNone);
}

void AM_ViewMan::drawDragImage(AM_Context& context) {
    if (drag_ == nullptr || drag_->mode != AM_ViewManDrag::Mode::Inside || drag_->session->getItems().empty())
        return;
    AM_ViewManDrag& d = *drag_;
    // The first item stands for the whole drag, however many there are.
    const AM_Clipboard::Item& item = d.session->getItems().front();
    AM_Clipboard::DragImageDescription description;
    try {
        d.initiator->describeDragImage(description, item, 0);
    } catch (const std::exception& e) {
        AM_STD::log("ERROR: drag source failed: %s", e.what());
        // Throws away what the source filled in before it failed, so the default image below is
        // used whole.
        description = AM_Clipboard::DragImageDescription{};
    }
    if (description.isDefault()) {
        description.frame = AM_Rect{0, 0, 200, 18};
        description.textRect = AM_Rect{4, 0, 192, 18};
        description.textSize = 11;
        // A dragged "/kits/Snare.wav" is labelled "Snare.wav"; without paths the item's "DropName"
        // is used, and without that the frame stays blank.
        if (!item.paths().empty())
            description.text = item.paths().front().filename().string();
        else if (const auto name = item.getUserString("DropName"))
            description.text = *name;
        description.colours[0] = AM_Colour("dragFrame", 0x303640E0);
        description.colours[1] = AM_Colour("dragText", 0xE8ECF2FF);
    }
    // Moves a rectangle from image coordinates to the view, 8 right of and below the pointer: at
    // (100, 50) the default text rectangle {4, 0, 192, 18} lands at {112, 58, 192, 18}.
    const auto at = [&](const AM_Rect& r) { return AM_Rect{d.point.x + 8 + r.x, d.point.y + 8 + r.y, r.width, r.height}; };
    context.setPaintColour(&description.colours[0]);
    context.fillRect(at(description.frame));
    if (description.icon != nullptr)
        description.icon->drawInRect(context, at(description.iconRect), 1.0f);
    if (!description.text.empty()) {
        context.setPaintColour(&description.colours[1]);
        context.setFontSize(description.textSize > 0 ? description.textSize : 11);
        AM_Rect text = at(description.textRect);
        text.y += description.verticalOffset;
        context.drawText(description.text, text, 0, 1);
    }
}

// ---- drags from other programs

namespace {

// One file item per content kind, in first-seen order; refused paths are logged.
void groupPaths(AM_DragDrop::Session& session, const std::vector<std::string>& paths, const std::string& product) {
    for (const std::string& text : paths) {
        if (text.empty() || hasControlCharacter(text)) {
            // The path itself is kept out of the message, as its control characters would end up
            // in the log. Empty paths take this way too.
            AM_STD::log("drop: a path with control characters is refused");
            continue;
        }
        const fs::path path(text);
        const int32_t kind = determinteTypeFromFile(path, product).type;  // logs a path it cannot reach
        if (kind == AM_Clipboard::unrecognised) {
            std::error_code error;
            // Keeps an unreachable path from being logged twice; only an existing file of an
            // unknown kind is reported here.
            if (fs::exists(path, error))
                AM_STD::log("drop: '%s' is no file this editor takes, refused", text);
            continue;
        }
        auto& items = session.getItems();
        // Paths of kinds A, B, A give two items: A with two paths, then B with one.
        auto it = std::find_if(items.begin(), items.end(),
                               [&](const AM_Clipboard::Item& item) { return item.getContentType() == kind; });
        if (it == items.end())
            items.emplace_back(kind, std::vector<fs::path>{path});
        else
            it->addPath(path);
    }
}

int32_t effectsOfAction(int32_t action) {
    const int32_t effects = action & (AM_DragDrop::kEffectMove | AM_DragDrop::kEffectCopy | AM_DragDrop::kEffectLink);
    // An action with none of the three known bits counts as copy, so the allowed effects are never
    // empty.
    return effects != 0 ? effects : AM_DragDrop::kEffectCopy;
}

}  // namespace

// Returns the effect to show or report to the other program, 0 meaning refused. The paths are read
// once on entry; later events change only the keys, the allowed effects and the point.
int32_t AM_ViewMan::handleExternalDrag(const AM_Platform::WindowEvent& event) {
    using Kind = AM_Platform::WindowEvent;
    AM_ViewManDrag& d = drag();
    const vec2 point{event.x, event.y};
    const bool running = d.mode == AM_ViewManDrag::Mode::Outside;
    if (event.kind == Kind::DragLeave) {
        if (running) {
            AM_DragDrop::Call::dragExited(currentReceiver(d), *d.session);
            endSession(d);
        }
        return 0;
    }
    if (event.kind != Kind::DragEnter && event.kind != Kind::DragOver && event.kind != Kind::Drop)
        return 0;
    // An over or drop event with no drag running also counts as entering, so a session is built
    // even if no enter event came.
    const bool entered = event.kind == Kind::DragEnter || !running;
    if (entered) {
        if (running)  // a second enter without a leave: the old drag is over
            AM_DragDrop::Call::dragExited(currentReceiver(d), *d.session);
        if (d.mode == AM_ViewManDrag::Mode::Inside || d.mode == AM_ViewManDrag::Mode::Armed)
            cancelDrag();
        endSession(d);
        d.session = std::make_unique<AM_DragDrop::Session>(nullptr, static_cast<uint32_t>(event.modifiers));
        d.session->setAllowedEffects(effectsOfAction(event.action));
        groupPaths(*d.session, event.paths, d.product);
        d.mode = AM_ViewManDrag::Mode::Outside;
        // Has to run before the first hoverAt, because it decides whether the archive receiver or
        // the control under the pointer gets the calls.
        handleSessionEvent(*d.session);
    } else {
        d.session->setKeys(AM_DragDrop::Session::keysFromMouseModifiers(static_cast<uint32_t>(event.modifiers)));
        d.session->setAllowedEffects(effectsOfAction(event.action));
    }
    // The session stays open in Outside mode, so later over events are answered with 0 without
    // sorting the paths again.
    if (d.session->getItems().empty()) {  // every path was refused: nobody is asked
        d.feedback = DropFeedback{};
        d.session->setEffect(AM_DragDrop::kEffectNone);
        if (event.kind == Kind::Drop)
            endSession(d);
        return 0;
    }
    // A drop normally goes to the receiver of the last hover. One that has just opened the session
    // has had no hover, so it gets one here to find its receiver.
    if (event.kind != Kind::Drop || entered)
        hoverAt(*this, d, point);
    if (event.kind != Kind::Drop)
        return d.feedback.effect;
    const bool taken = AM_DragDrop::Call::drop(currentReceiver(d), *d.session);
    // Read before endSession, which destroys the session holding it.
    const int32_t effect = taken ? d.session->getEffect() : 0;
    endSession(d);
    return effect;
}

// ---- the archive receiver

namespace {

bool archiveBusy(const AM_ViewManDrag& d) {
    AM_ArchiveReceiverHooks* hooks = AM_ViewHooks::get().archiveReceivers;
    // Without hooks nothing can be running, so the receiver may then be replaced.
    return d.archive != nullptr && hooks != nullptr && hooks->hasRunningWorker(d.archive);
}

// Puts the receiver into the slot; the old one goes at once, or at the end of the timer pass.
void replaceArchive(AM_ViewManDrag& d, AM_DragDrop::Receiver* receiver, bool inTimerPass) {
    AM_DragDrop::Receiver* old = d.archive;
    d.archive = receiver;
    if (old == nullptr)
        return;
    // During a timer pass the old receiver may still be in use further up the call chain, so it
    // waits in the released list for deleteReleasedReceivers.
    if (inTimerPass)
        d.released.push_back(old);
    else
        delete old;
}

}  // namespace

void AM_ViewMan::handleSessionEvent(AM_DragDrop::Session& session) {
    AM_ViewManDrag& d = drag();
    bool wanted = session.findItem(AM_Clipboard::soundSet) != nullptr;
    // Folders count only if each one is a sound set: two sets and one ordinary folder leave the
    // drag to the controls.
    if (!wanted)
        if (const AM_Clipboard::Item* folders = session.findItem(AM_Clipboard::directory))
            wanted = std::all_of(folders->paths().begin(), folders->paths().end(), isSoundSetFolder);
    // A receiver with a running worker is kept and gets this session whatever it holds. Otherwise
    // the old one goes on every new outside drag, even when no successor is wanted.
    if (!archiveBusy(d)) {
        replaceArchive(d, nullptr, inTimerPass_);
        if (AM_ArchiveReceiverHooks* hooks = AM_ViewHooks::get().archiveReceivers; wanted && hooks != nullptr)
            d.archive = hooks->create(this);
    }
    AM_DragDrop::Call::dragEntered(d.archive, session);
}

AM_DragDrop::Receiver* AM_ViewMan::getArchiveReceiver() const { return drag_ != nullptr ? drag_->archive : nullptr; }

// Takes ownership in every case: a refused receiver is deleted here, so after false the caller
// must not touch the pointer. Null empties the slot.
bool AM_ViewMan::setArchiveReceiver(AM_DragDrop::Receiver* receiver) {
    AM_ViewManDrag& d = drag();
    // Without this test, setting the held receiver again would delete it and leave the slot
    // pointing at it.
    if (receiver == d.archive)
        return true;
    if (archiveBusy(d)) {
        AM_STD::log("ERROR: an archive operation is running, the new archive receiver is refused");
        delete receiver;
        return false;
    }
    replaceArchive(d, receiver, inTimerPass_);
    return true;
}

void AM_ViewMan::releaseArchiveReceiver() {
    if (drag_ == nullptr || drag_->archive == nullptr)
        return;
    AM_ViewManDrag& d = *drag_;
    AM_DragDrop::Receiver* old = d.archive;
    d.archive = nullptr;
    d.released.push_back(old);  // the receiver may be the caller
}

void AM_ViewMan::deleteReleasedReceivers() {
    if (drag_ == nullptr)
        return;
    std::vector<AM_DragDrop::Receiver*> released;
    // The list is swapped out first, so a receiver released from one of these destructors goes
    // into the member list and not into the one being walked; it is deleted on the next call.
    released.swap(drag_->released);
    for (AM_DragDrop::Receiver* receiver : released)
        delete receiver;
}

// Only compares the pointer, so it can be called from the control's destructor. A lost target gets
// no dragExited, and the drag goes on: the next hover looks for a receiver afresh.
void AM_ViewMan::dragControlDestroyed(AM_ViewControl* control) {
    if (drag_ == nullptr)
        return;
    AM_ViewManDrag& d = *drag_;
    if (control == d.targetControl) {
        d.target = nullptr;
        d.targetControl = nullptr;
    }
    if (control == d.initiatorControl)
        endSession(d);  // the source is gone: nobody to tell
}
