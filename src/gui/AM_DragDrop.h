#pragma once
// Drag and drop inside the editor and from other programs: the session of one drag, the
// receiver interface of drop targets, the feedback a target answers, and the start of a drag
// towards other programs. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "gui/AM_ClipboardItem.h"
#include "gui/AM_UserDataMixIn.h"

namespace AM_Platform {
class EditorWindow;
}

// A drop target's answer while a drag hovers over it. "%1" in the message stands for the insert.
struct DropFeedback {
    int32_t count = 0;
    std::string message = "Not Allowed";
    std::string insert;
    int32_t effect = 0;  // 0: refused

    bool isAllowed() const { return effect != 0; }
};

namespace AM_DragDrop {

// Drop effects (bits).
inline constexpr int32_t kEffectNone = 0, kEffectAny = 1, kEffectMove = 2, kEffectCopy = 4, kEffectLink = 8,
                         kEffectFurther1 = 16, kEffectFurther2 = 32;
// The message the first display listener gets with the receiver's answer on every hover
// (argument: the effect; record: the DropFeedback).
inline constexpr int32_t kDragFeedbackMessage = 61;
// Keys held during a drag (bits).
inline constexpr int32_t kKeyShift = 1, kKeyControl = 2, kKeyAlt = 4;

// One drag: its items, where it came from, the effects the source allows, the keys held and
// the chosen effect. The user data holds what drop targets leave for the source
// ("ResultingPaths").
class Session : public AM_UserDataMixIn {
public:
    Session() = default;
    // A drag from an editor view (null: from another program); the keys come from the mouse
    // modifier bits (1 Shift, 4 Control, 8 Alt).
    Session(AM_Clipboard::Initiator* initiator, uint32_t mouseModifiers);

    std::vector<AM_Clipboard::Item>& getItems() { return items_; }
    const std::vector<AM_Clipboard::Item>& getItems() const { return items_; }
    AM_Clipboard::Initiator* getInitiator() const { return initiator_; }
    int32_t getAllowedEffects() const { return allowedEffects_; }
    void setAllowedEffects(int32_t effects) { allowedEffects_ = effects; }
    int32_t getKeys() const { return keys_; }
    void setKeys(int32_t keys) { keys_ = keys; }
    static int32_t keysFromMouseModifiers(uint32_t modifiers);
    int32_t getEffect() const { return effect_; }
    void setEffect(int32_t effect) { effect_ = effect; }
    const std::string& getSourceProduct() const { return sourceProduct_; }
    void setSourceProduct(const std::string& product) { sourceProduct_ = product; }
    bool isCopyRequested() const { return copyRequested_; }
    void setCopyRequested(bool requested) { copyRequested_ = requested; }
    // The item of that content kind, or null.
    const AM_Clipboard::Item* findItem(int32_t contentType) const;
    // The first item of that kind (AM_Clipboard::Item::kFileItem, kViewNodeItem), or null.
    const AM_Clipboard::Item* findItemOfKind(int32_t kind) const;

    // The proposal intersected with the allowed effects; when the volumes differ or Control is
    // held (not both) the first of copy, move, 16, 32, 1 that remains, otherwise the first of
    // move, copy, 32, 16, 1; 0 when none. Stored in the session and as the feedback's effect.
    static int32_t chooseDropEffect(DropFeedback& feedback, Session& session, int32_t proposed, bool sameVolume);

private:
    std::vector<AM_Clipboard::Item> items_;
    AM_Clipboard::Initiator* initiator_ = nullptr;
    int32_t allowedEffects_ = 0;
    int32_t keys_ = 0;
    int32_t effect_ = 0;
    std::string sourceProduct_;
    bool copyRequested_ = false;
};

// A drop target. The framework calls dragHover and drop; their base bodies call
// getDropFeedback and acceptDrop, so a target may override either name.
class Receiver {
public:
    virtual ~Receiver() = default;
    virtual void dragEntered(Session& session);
    virtual DropFeedback dragHover(Session& session);
    virtual void dragExited(Session& session);
    virtual bool drop(Session& session);
    virtual void getDropFeedback(DropFeedback& feedback, Session& session);
    virtual bool acceptDrop(Session& session);
};

// The calls the framework makes into a receiver: what the receiver throws is logged and
// answered "Not Allowed" or false.
namespace Call {
void dragEntered(Receiver* receiver, Session& session);
DropFeedback dragHover(Receiver* receiver, Session& session);
void dragExited(Receiver* receiver, Session& session);
bool drop(Receiver* receiver, Session& session);
}  // namespace Call

// A drag leaving the editor for other programs.
class SessionCore {
public:
    // Every path of the session's file items (promised ones made in the prepared promise
    // folder, with the wait cursor) offered through the window; the chosen effect, 0 when the
    // drag could not start or nobody took it.
    static int32_t startDrag(Session& session, AM_Platform::EditorWindow& window);
    // The paths of the session's file items, promised ones made in the folder; false (logged)
    // when a promise fails.
    static bool collectPaths(Session& session, const std::filesystem::path& promiseFolder,
                             std::vector<std::string>& paths);
};

}  // namespace AM_DragDrop
