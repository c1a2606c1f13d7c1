// Drag sessions, the drop-effect rule, the receiver's defaults and the drag towards other
// programs.
#include "gui/AM_DragDrop.h"

#include <exception>

#include "foundation/AM_Log.h"
#include "platform/AM_EditorWindow.h"

namespace AM_DragDrop {

Session::Session(AM_Clipboard::Initiator* initiator, uint32_t mouseModifiers)
    : initiator_(initiator), keys_(keysFromMouseModifiers(mouseModifiers)) {}

// Translates mouse modifier bits into the session's key bits: 1 is shift, 4 control and 8 alt, and
// other bits are dropped. A value of 5 gives kKeyShift | kKeyControl.
int32_t Session::keysFromMouseModifiers(uint32_t modifiers) {
    int32_t keys = 0;
    if ((modifiers & 1u) != 0)
        keys |= kKeyShift;
    if ((modifiers & 4u) != 0)
        keys |= kKeyControl;
    if ((modifiers & 8u) != 0)
        keys |= kKeyAlt;
    return keys;
}

// Finds the first file item of that content type, plain or promised. The pointer leads into the
// session's own list and is good only while that entry stays in place.
const AM_Clipboard::Item* Session::findItem(int32_t contentType) const {
    for (const AM_Clipboard::Item& item : items_)
        if (item.getKind() == AM_Clipboard::Item::kFileItem && item.getContentType() == contentType)
            return &item;
    return nullptr;
}

const AM_Clipboard::Item* Session::findItemOfKind(int32_t kind) const {
    for (const AM_Clipboard::Item& item : items_)
        if (item.getKind() == kind)
            return &item;
    return nullptr;
}

int32_t Session::chooseDropEffect(DropFeedback& feedback, Session& session, int32_t proposed, bool sameVolume) {
    static constexpr int32_t kCopyFirst[] = {kEffectCopy, kEffectMove, kEffectFurther1, kEffectFurther2, kEffectAny};
    static constexpr int32_t kMoveFirst[] = {kEffectMove, kEffectCopy, kEffectFurther2, kEffectFurther1, kEffectAny};
    // Only effects that both the target proposes and the source allows can be chosen.
    const int32_t possible = proposed & session.getAllowedEffects();
    const bool control = (session.getKeys() & kKeyControl) != 0;
    // On the same volume a move comes first, on another volume a copy, and the control key swaps
    // the two. With sameVolume true and control held, false != true selects kCopyFirst; with
    // sameVolume false and control held, true != true is false and selects kMoveFirst.
    const int32_t* order = (!sameVolume) != control ? kCopyFirst : kMoveFirst;
    int32_t chosen = kEffectNone;
    // The first entry of the order that is possible wins; if none is, the effect stays
    // kEffectNone. The bound 5 is the length of both tables.
    for (int32_t i = 0; i < 5 && chosen == kEffectNone; ++i)
        if ((possible & order[i]) != 0)
            chosen = order[i];
    // Stored in the session as well as in the feedback, so that source and target see the same
    // effect.
    session.setEffect(chosen);
    feedback.effect = chosen;
    return chosen;
}

void Receiver::dragEntered(Session&) {}
// The defaults route hovering to getDropFeedback and dropping to acceptDrop, so a simple receiver
// overrides just those two. Left alone, they give an untouched feedback and refuse the drop.
DropFeedback Receiver::dragHover(Session& session) {
    DropFeedback feedback;
    getDropFeedback(feedback, session);
    return feedback;
}
void Receiver::dragExited(Session&) {}
bool Receiver::drop(Session& session) { return acceptDrop(session); }
void Receiver::getDropFeedback(DropFeedback&, Session&) {}
bool Receiver::acceptDrop(Session&) { return false; }

namespace Call {

namespace {

// Runs the call; what it throws is logged and gives the fallback.
template <class Result, class Function>
Result guarded(const char* operation, Result fallback, Function&& call) {
    // Exceptions end here and do not reach the code that delivers the drag events. The call has to
    // return a value, which is why the wrappers of void methods return a dummy true.
    try {
        return call();
    } catch (const std::exception& e) {
        AM_STD::log("ERROR: drop target failed in %s: %s", operation, e.what());
    } catch (...) {
        AM_STD::log("ERROR: drop target failed in %s: %s", operation, "unknown exception");
    }
    return fallback;
}

}  // namespace

void dragEntered(Receiver* receiver, Session& session) {
    if (receiver != nullptr)
        guarded("dragEntered", true, [&] { receiver->dragEntered(session); return true; });
}

DropFeedback dragHover(Receiver* receiver, Session& session) {
    if (receiver == nullptr)
        return DropFeedback{};
    // A default feedback may also be a genuine answer, so failure is tracked on its own.
    bool failed = true;
    DropFeedback feedback = guarded("dragHover", DropFeedback{}, [&] {
        DropFeedback answer = receiver->dragHover(session);
        failed = false;
        return answer;
    });
    // The receiver may have set an effect before it threw; clearing it keeps the session in step
    // with the default feedback.
    if (failed)
        session.setEffect(kEffectNone);
    return feedback;
}

void dragExited(Receiver* receiver, Session& session) {
    if (receiver != nullptr)
        guarded("dragExited", true, [&] { receiver->dragExited(session); return true; });
}

bool drop(Receiver* receiver, Session& session) {
    return receiver != nullptr && guarded("drop", false, [&] { return receiver->drop(session); });
}

}  // namespace Call

bool SessionCore::collectPaths(Session& session, const std::filesystem::path& promiseFolder,
                               std::vector<std::string>& paths) {
    for (AM_Clipboard::Item& item : session.getItems()) {
        if (item.getKind() != AM_Clipboard::Item::kFileItem)
            continue;
        // getPaths may make promised files here and throws when an item has no promiser. On
        // failure the paths gathered so far stay in the list, so the caller must go by the result.
        try {
            for (const std::filesystem::path& path : item.getPaths(promiseFolder))
                paths.push_back(path.string());
        } catch (const std::exception& e) {
            AM_STD::log("Error: data object could not be created: %s", e.what());
            return false;
        }
    }
    return true;
}

// Runs a drag towards other programs: promised files are made first, because the window is handed
// finished path strings. Every failure gives kEffectNone, and the session's effect is set only
// after the window reports success.
int32_t SessionCore::startDrag(Session& session, AM_Platform::EditorWindow& window) {
    bool promised = false;
    for (const AM_Clipboard::Item& item : session.getItems())
        promised = promised || item.isPromised();
    std::filesystem::path folder;
    // The promise folder is emptied only when this drag needs it, which also removes the files of
    // an earlier promised drag. The wait cursor covers the time the promisers take to write.
    if (promised) {
        window.setCursor(AM_Platform::kCursorWait);
        const std::optional<std::filesystem::path> prepared = AM_Clipboard::preparePromiseFolder();
        if (!prepared) {
            window.setCursor(AM_Platform::kCursorArrow);
            AM_STD::log("Error: data object could not be created: %s", "no promise folder");
            return kEffectNone;
        }
        folder = *prepared;
    }
    std::vector<std::string> paths;
    const bool collected = collectPaths(session, folder, paths);
    // Restored before the result is examined, so that a failed collection does not leave the wait
    // cursor showing.
    if (promised)
        window.setCursor(AM_Platform::kCursorArrow);
    if (!collected)
        return kEffectNone;
    // Reached when the session holds no file items, for example only view nodes, or when the
    // promisers made nothing.
    if (paths.empty()) {
        AM_STD::log("Error: data object could not be created: %s", "no files");
        return kEffectNone;
    }
    int32_t chosen = kEffectNone;
    if (!window.startDrag(paths, session.getAllowedEffects(), chosen))
        return kEffectNone;
    session.setEffect(chosen);
    return chosen;
}

}  // namespace AM_DragDrop
