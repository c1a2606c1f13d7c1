// The view manager's tick, its countdowns, the modal-box queue and the commands.
#include <algorithm>
#include <functional>
#include <cstring>
#include <string>
#include <unordered_set>

#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Layout.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewManInternal.h"
#include "gui/AM_View_IModalMessageBox.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_View_Pane.h"
#include "platform/AM_Desktop.h"
#include "render/AM_ImageLoader.h"

// Runs one tick in a fixed order: timer clients, queued messages, the timer chain, modal boxes and
// countdowns come first, then relayout, then drawing. Work that marks areas dirty therefore comes
// before the draw, and its result shows in the same tick. A nested call returns at once and leaves
// the deferred deletions to the outer tick.
void AM_ViewMan::onTimer() {
    assertGuiThread("onTimer");
    if (inTick_)
        return;  // a nested loop inside the tick runs no second tick
    inTick_ = true;
    ++tickCount_;
    // The tick's log lines are handed to the log's writer thread: the editor never waits on the disk.
    const AM_STD::LogHandOff logHandOff;
    runTimerClients();
    pollInterComQueue();
    runTimerChain();
    tickModalBoxes();
    tickCountdowns();
    if (AM_ImageLoader* loader = getImageLoader())
        if (loader->swapFinished() != 0)
            requestRedrawAll();
    // The mark is cleared before the refresh, so a mark set again during it is kept for the next
    // tick.
    if (databaseReadyMark_) {
        databaseReadyMark_ = false;
        refreshPresetName();
    }
    // Without a root the request stays set and is served by the first tick that has one.
    // relayoutAndMarkChanges() relies on this check, since it uses root_ straight away.
    if (relayoutRequested_ && root_ != nullptr) {
        relayoutRequested_ = false;
        relayoutAndMarkChanges();
    }
    if (redrawAllRequested_)
        redrawAll();
    else
        drawDirty(nullptr);
    // The flag drops before the deletions run, so a deleter that calls deleteLater() is no longer
    // held back by the tick. The swap into a local list keeps the loop's iterators valid if
    // deferredDeletions_ grows meanwhile.
    inTick_ = false;
    std::vector<std::function<void()>> deletions;
    deletions.swap(deferredDeletions_);
    for (std::function<void()>& deletion : deletions)
        deletion();
}

namespace {

// What a relayout can change of a control on the screen: its box and whether it is shown (it
// and its parents visible, on the current layer of each pane above it).
struct PlaceOnScreen {
    AM_Rect bounds;
    bool shown = false;
    // The floats are compared exactly, so the smallest move counts as a change.
    bool operator==(const PlaceOnScreen& other) const {
        return bounds.x == other.bounds.x && bounds.y == other.bounds.y && bounds.width == other.bounds.width &&
               bounds.height == other.bounds.height && shown == other.shown;
    }
};

// After a relayout the control may be gone. The pointer in an older note then serves only as a key
// to compare, and must not be dereferenced.
struct NotedPlace {
    AM_ViewControl* control;
    PlaceOnScreen place;
};

// Notes every control's place in tree order, and the layout containers (parents first).
void notePlaces(AM_ViewControl* control, bool parentShown, std::vector<NotedPlace>& places, std::vector<AM_Layout::Base*>* containers) {
    // parentShown carries the state of all ancestors down the recursion, so only the control's own
    // visibility is asked here.
    const bool shown = parentShown && control->isVisible(false);
    places.push_back(NotedPlace{control, PlaceOnScreen{control->copyBounds(), shown}});
    if (containers != nullptr)
        if (auto* layout = dynamic_cast<AM_Layout::Base*>(control))
            containers->push_back(layout);
    const AM_View_Pane* pane = control->asPane();
    // A pane lets through only children on its current layer. With layer 2 the bit is 4: a child
    // with mask 5 passes (5 & 4 = 4), one with mask 3 does not. A control that is no pane has all
    // bits set and so hides only a child whose mask is 0.
    const uint32_t layer = pane != nullptr ? 1u << pane->getCurrentLayer() : 0xFFFFFFFFu;
    for (AM_ViewControl* child = control->getFirstChildControl(); child != nullptr; child = child->getNextControl())
        notePlaces(child, shown && (child->getLayerMask() & layer) != 0, places, containers);
}

void sortByControl(std::vector<NotedPlace>& places) {
    // std::less gives a total order even for pointers to unrelated objects, which the plain <
    // operator does not promise.
    std::sort(places.begin(), places.end(), [](const NotedPlace& a, const NotedPlace& b) { return std::less<>()(a.control, b.control); });
}

// Binary search, so the list must have gone through sortByControl() first. The result points into
// the list and is null for a control that was not noted.
const PlaceOnScreen* findPlace(const std::vector<NotedPlace>& sorted, const AM_ViewControl* control) {
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), control,
                                     [](const NotedPlace& a, const AM_ViewControl* c) { return std::less<>()(a.control, c); });
    return it != sorted.end() && it->control == control ? &it->place : nullptr;
}

}  // namespace

// Takes a snapshot of every control's place, lays out all containers, takes a second snapshot and
// marks only the differences. Needs a non-null root_ on entry, but copes with the root going away
// during the pass.
void AM_ViewMan::relayoutAndMarkChanges() {
    std::vector<NotedPlace> before, after;
    std::vector<AM_Layout::Base*> containers;
    notePlaces(root_, true, before, &containers);
    // The pass marks what changed on the screen, not every control it touches: the controls'
    // own redraws wait until it ends.
    holdingControlRedraws_ = true;
    heldControlRedraws_.clear();
    // All containers are flagged before the first is laid out. The second loop asks again, so a
    // container whose flag was cleared by an earlier relayout in the same pass is not laid out
    // twice.
    for (AM_Layout::Base* layout : containers)
        layout->setNeedsLayout();
    for (AM_Layout::Base* layout : containers)
        if (layout->needsLayout())
            layout->relayout();
    root_->sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kLayoutLoaded, 0, nullptr);
    // Holding ends only after the kLayoutLoaded message, so redraws asked for by its receivers are
    // held too. The held list is then moved out, which leaves the member empty for the next pass.
    holdingControlRedraws_ = false;
    std::vector<std::pair<AM_ViewControl*, AM_Rect>> held;
    held.swap(heldControlRedraws_);
    // With the root gone there is no second snapshot to compare with, so each held area is marked
    // as it stands.
    if (root_ == nullptr) {
        for (const auto& [control, rect] : held)
            addDirtyArea(rect);
        return;
    }
    after.reserve(before.size());
    notePlaces(root_, true, after, nullptr);
    // A control that moved, or was shown or hidden, is redrawn where it was and where it is;
    // one that left the tree where it was. The tree mostly keeps its controls in their order.
    const bool sameTree = before.size() == after.size() &&
                          std::equal(before.begin(), before.end(), after.begin(), [](const NotedPlace& a, const NotedPlace& b) { return a.control == b.control; });
    // Either pointer may be null, for a control that is new or has left. A shown control that
    // moves from x 0 to x 10 marks both boxes; one that is hidden before and after marks nothing,
    // even if its box changed.
    auto mark = [this](const PlaceOnScreen* old, const PlaceOnScreen* now) {
        if (old != nullptr && now != nullptr && *old == *now)
            return;
        if (old != nullptr && old->shown)
            addDirtyArea(old->bounds);
        if (now != nullptr && now->shown)
            addDirtyArea(now->bounds);
    };
    if (sameTree)
        for (size_t i = 0; i < after.size(); ++i)
            mark(&before[i].place, &after[i].place);
    // Sorting destroys the tree order, so it has to follow the index-by-index walk above. It is
    // skipped when the tree is unchanged and nothing is held, because then no lookup is made
    // below.
    if (!sameTree || !held.empty()) {
        sortByControl(before);
        sortByControl(after);
    }
    if (!sameTree) {
        // The first loop covers controls that stayed or are new, the second those found only in
        // the old snapshot. Together they handle each control once.
        for (const NotedPlace& now : after)
            mark(findPlace(before, now.control), &now.place);
        for (const NotedPlace& old : before)
            if (findPlace(after, old.control) == nullptr)
                mark(&old.place, nullptr);
    }
    // A control's own redraw counts when it is on the screen before or after the pass; one
    // no longer in the tree keeps it.
    for (const auto& [control, rect] : held) {
        const PlaceOnScreen* now = findPlace(after, control);
        const PlaceOnScreen* old = findPlace(before, control);
        if (now == nullptr || now->shown || (old != nullptr && old->shown))
            addDirtyArea(rect);
    }
}

// Runs the deleter now, or queues it while a tick or timer pass may still be using the object. An
// empty function is dropped here, since calling one would throw.
void AM_ViewMan::deleteLater(std::function<void()> deleter) {
    if (!deleter)
        return;
    if (inTick_ || inTimerPass_)
        deferredDeletions_.push_back(std::move(deleter));
    else
        deleter();
}

void AM_ViewMan::runTimerChain() {
    // Joins and leaves during the walk take effect afterwards; a control deleted meanwhile has
    // left the live chain and is skipped.
    const std::vector<AM_ViewControl*> chain = timerChain_;
    std::unordered_set<AM_ViewControl*> met;
    for (AM_ViewControl* control : chain) {
        // A control met twice ends the walk: for the chain A, B, A, C the timers of A and B run,
        // the repeat is logged, and C is not reached in this tick.
        if (!met.insert(control).second) {
            AM_STD::logString("circular timer!");
            break;
        }
        // The copied pointer is only compared with the live chain before it is used, so a control
        // that has left is never called.
        if (std::find(timerChain_.begin(), timerChain_.end(), control) != timerChain_.end())
            control->onTimer();
    }
}

void AM_ViewMan::tickCountdowns() {
    // The counter moves only while a hover is pending, and a count of n fires on the nth tick. The
    // pointer is cleared before mouseEnter(), so a new pending hover set from there survives.
    if (pendingHover_ != nullptr && --pendingHoverTicks_ <= 0) {
        AM_ViewControl* control = pendingHover_;
        pendingHover_ = nullptr;
        if (control->getBounds().contains(lastMousePoint_) && control->isVisible(true))
            control->mouseEnter(lastMousePoint_);
    }
    // A wheel edit has no release event, so it is ended when the countdown runs out. The target is
    // cleared first, so that code run by endParameterEdit() no longer finds it.
    if (wheelTarget_ != nullptr && --wheelTicks_ <= 0) {
        AM_ViewControl* control = wheelTarget_;
        wheelTarget_ = nullptr;
        control->endParameterEdit();
    }
    // Twenty ticks for 500 ms means that this count relies on a 25 ms tick.
    if (textEntry_ != nullptr && ++textEntry_->caretTicks >= 20) {  // 500 ms
        textEntry_->caretTicks = 0;
        textEntry_->caretShown = !textEntry_->caretShown;
        addDirtyArea(textEntry_->bounds);
    }
}

// A new call replaces the waiting control and starts the countdown afresh; null cancels it.
void AM_ViewMan::setPendingHover(AM_ViewControl* control) {
    pendingHover_ = control;
    pendingHoverTicks_ = kHoverTicks;
}

// ---- modal boxes

void AM_ViewMan::pushModalBox(AM_View_IModalMessageBox* box) {
    assertGuiThread("pushModalBox");
    if (box == nullptr) {
        AM_STD::logString("AM_ViewMan::pushModalBox: no box");
        return;
    }
    // The queue owns the box from here on. Nothing is shown yet: tickModalBoxes() initialises and
    // shows it when its turn comes, in the order of pushing.
    modalQueue_.push_back(box);
}

// Deletes the current box once it reports that it is done, then brings up the next one. Boxes are
// deleted here rather than in their button handlers, so a handler does not lose its own object.
void AM_ViewMan::tickModalBoxes() {
    if (currentBox_ != nullptr && currentBox_->isDone()) {
        AM_View_IModalMessageBox* done = currentBox_;
        currentBox_ = nullptr;
        delete done;
    }
    while (currentBox_ == nullptr && !modalQueue_.empty()) {
        AM_View_IModalMessageBox* next = modalQueue_.front();
        modalQueue_.erase(modalQueue_.begin());
        // A box that fails to initialise is deleted and the next is tried in the same tick, so it
        // does not hold up the queue.
        if (!next->init()) {
            delete next;
            continue;
        }
        // Set before show(), so that a command arriving while the box is being shown already finds
        // it.
        currentBox_ = next;
        next->show();
    }
}

void AM_ViewMan::queueNotice(int32_t kind, const char* headline, const char* message) {
    AM_NoticeBoxFactory* factory = AM_ViewHooks::get().noticeBoxes;
    AM_View_IModalMessageBox* box =
        factory != nullptr ? factory->create(AM_NoticeBoxFactory::Kind(kind), this, headline != nullptr ? headline : "",
                                             message != nullptr ? message : "")
                           : nullptr;
    // With no factory, or when it makes no box, the text goes to the log so that the notice is not
    // lost. Null texts were turned into empty ones, as "%s" must not get a null pointer.
    if (box == nullptr) {
        AM_STD::log("%s: %s", headline != nullptr ? headline : "", message != nullptr ? message : "");
        return;
    }
    pushModalBox(box);
}

// ---- commands

bool AM_ViewMan::executeCommand(int32_t code, const char* text) {
    switch (code) {
    case kCommandConfirm:
    case kCommandAbort:
    case kCommandDisagree: {
        AM_View_IModalMessageBox* box = currentBox_;
        if (box == nullptr)
            return false;
        if (code == kCommandConfirm)
            box->onConfirmButtonClicked();
        else if (code == kCommandAbort)
            box->onAbortButtonClicked();
        else
            box->onDisagreeButtonClicked();
        // The button handler may have changed the current box. The saved pointer is therefore
        // compared before it is used again, and close() is called only if the box is still the
        // current one.
        if (box == currentBox_)
            box->close();
        return true;
    }
    case AM_commandCode("undo"):
        return undo();
    case AM_commandCode("redo"):
        return redo();
    case AM_commandCode("_web"):
    case AM_commandCode("_lnk"): {
        // No address: the maker's page. The address goes to the opener unchanged, as a web
        // address and never as a path; anything but an http or https address is refused.
        const std::string address = text != nullptr && text[0] != '\0' ? std::string(text) : std::string(::kMakerSupportAddress);
        std::string error;
        if (!AM_Platform::openWebAddress(address, error))
            AM_STD::log("AM_ViewMan: can't open %s: %s", address.substr(0, 64).c_str(), error.c_str());
        return true;
    }
    case AM_commandCode("_dir"): {
        const auto images = getImageFolder();
        if (!images || text == nullptr)
            return false;
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::weakly_canonical(std::filesystem::path(text), ec);
        const std::filesystem::path base = std::filesystem::weakly_canonical(*images, ec);
        // The path is compared by components, not as text: for a base /a/Images, the target
        // /a/Images/x.png gives "x.png", while /a/ImagesOld gives "../ImagesOld" and is refused.
        // An empty result means that no relative path exists, as between two drives.
        const auto rel = target.lexically_relative(base);
        if (ec || rel.empty() || *rel.begin() == "..") {
            AM_STD::log("AM_ViewMan: '%s' is not inside the Images folder", text);
            return false;
        }
        std::string error;
        if (!AM_Platform::revealInFileManager(target, error))
            AM_STD::log("AM_ViewMan: can't show %s: %s", target.c_str(), error.c_str());
        return true;
    }
    case AM_commandCode("pNxt"):
    case AM_commandCode("pPrv"): {
        // Next or previous preset of the instrument's list, through the preset views' hook.
        AM_PresetListHooks* hooks = AM_ViewHooks::get().presetLists;
        // A list is looked up only when the hooks exist, so the null check on the list also covers
        // the hooks used below.
        ModulePresetList* list = hooks != nullptr && viewInterface_ != nullptr ? viewInterface_->findPresetListener("Presets") : nullptr;
        if (list == nullptr) {
            AM_STD::logString("AM_ViewMan: no preset list to step through");
            return false;
        }
        hooks->stepPreset(list, code == AM_commandCode("pNxt") ? 1 : -1);
        return true;
    }
    case AM_commandCode("pbSD"):
    case AM_commandCode("pbSS"):
    case AM_commandCode("resP"): {
        if (root_ == nullptr)
            return false;
        const int32_t message = code == AM_commandCode("pbSD") ? 123 : code == AM_commandCode("pbSS") ? 124 : 113;
        // A writable array, because the message record is passed as a non-const pointer. It lives
        // only until this block ends, so a receiver must not keep the pointer.
        char presets[] = "Presets";
        root_->sendMessage(AM_ViewMessage::kControlMask, message, 0, presets);
        return true;
    }
    default:
        return false;
    }
}

// ---- closing

void AM_ViewMan::stopRuntime() {
    if (textEntry_ != nullptr)
        endTextInput(false);
    menuBuilder_.clear();
    closeTransientState();
    clients_.clear();
    std::vector<std::function<void()>> deletions;
    deletions.swap(deferredDeletions_);
    for (std::function<void()>& deletion : deletions)
        deletion();
}

void AM_ViewMan::closeTransientState() {
    // The pointer is cleared before the control is told, so code run by endPressGestures() finds
    // nothing captured.
    if (AM_ViewControl* pressed = captured_) {
        captured_ = nullptr;
        pressed->endPressGestures();
    }
    if (AM_ViewControl* wheel = wheelTarget_) {
        wheelTarget_ = nullptr;
        wheel->endParameterEdit();
    }
    // Follows the ends of the press and the wheel edit, so that changes they make are in place
    // before the commit.
    commitUndo();
    if (currentBox_ != nullptr) {
        delete currentBox_;
        currentBox_ = nullptr;
    }
    // Boxes still waiting were never shown, but the queue owns them, so they are deleted here.
    for (AM_View_IModalMessageBox* box : modalQueue_)
        delete box;
    modalQueue_.clear();
    overlays_.clear();
    pendingHover_ = nullptr;
    lastPressed_ = nullptr;
    ignoreNextRelease_ = false;
}
