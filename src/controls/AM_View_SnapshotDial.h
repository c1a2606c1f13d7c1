#pragma once
// The snapshot dial (type "SnapshotDial"): selects one of n snapshots of a block of parameters.
// Snapshot k of an entry is the entry's base parameter plus k times the distance to its copy in
// snapshot 1 (the alias). Selecting a slot re-targets every control that shows an entry's
// parameter to that slot's copy (message 68), so the rest of the editor edits the selected
// snapshot. The ring's menu copies, pastes and fills the slots between two by linear
// interpolation. GUI thread only.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "gui/AM_ViewControl.h"

class AM_View_SnapshotDial : public AM_ViewControl {
public:
    enum Port : int32_t { kDialValue = 0, kMeter = 1 };
    enum ColourSlot : int32_t { kBackground = 0, kBorder = 1, kValue = 2 };
    enum GraphicSlot : int32_t {
        kDialBackground = 0, kDialValueGraphic = 1, kSelectCirc = 2, kDialCirc = 3, kDialHighlite = 4, kDialDownlite = 5, kDialMeter = 6
    };
    static constexpr int32_t kMaximumEntries = 64;
    static constexpr int32_t kDefaultSnapshots = 8;
    // A full turn of a drag, in pixels.
    static constexpr float kTurn = 336.0f;
    // Menu commands: one kind, the argument says which (the edit menu's parameters in the data).
    static constexpr int32_t kCommand = 0x4417;
    enum Command : int32_t { kAutoSelect = 0, kCopy, kPaste, kInterpolateBack, kInterpolateForward, kAddEntry, kRemoveEntry, kSetAlias };
    // Part lengths of "module:parameter" values: short names have at most 7 characters.
    static constexpr size_t kMaximumNamePart = 15;

    struct Entry {
        int32_t base = -1, alias = -1;
    };

    AM_View_SnapshotDial(AM_ViewMan* viewMan, const AM_Rect& bounds);

    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    const float* getParameterValuePointer(int32_t port) override;
    void setPortValue(int32_t port, const float* value) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    void onTimer() override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    bool showsParameterValue() const override { return true; }
    void draw(AM_Context& context) override;
    void writeControl(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;

    // The parameter of entry i in snapshot k, or -1 when there is none.
    virtual int32_t snapshotParameter(int32_t entry, int32_t snapshot) const;

    // The slot under a point of the ring (slot 0 at the top, clockwise).
    int32_t slotAt(vec2 point) const;
    bool isOnRing(vec2 point) const;
    // Makes slot k current (one undo step) and re-targets the entries' controls.
    void selectSnapshot(int32_t k, bool withUndo = true);
    // Fills the slots strictly between f and h (wrapping past the last slot).
    void interpolate(int32_t from, int32_t upTo);
    // Appends an entry; false (logged) when the table is full.
    bool addEntry(int32_t base, int32_t alias = -1);
    void removeEntry(int32_t index);
    void setAlias(int32_t index, int32_t alias);

    int32_t getCurrentSnapshot() const { return current_; }
    int32_t getSnapshotCount() const { return int32_t(snapshots_); }
    float getDialValue() const { return value_; }
    int32_t getEntryCount() const { return entryCount_; }
    const Entry& getEntry(int32_t i) const { return entries_[size_t(std::clamp(i, 0, kMaximumEntries - 1))]; }
    bool isAutoSelect() const { return autoSelect_ != 0; }
    void setAutoSelect(bool on) { autoSelect_ = on ? 1 : 0; }
    bool isClipboardFilled() const { return clipboardFilled_; }

private:
    // The number of slots as a whole number, at least 1.
    int32_t slots() const;
    // Whether the entry's parameter in the slot exists and holds a number (types below 4).
    const ParamInfo* numberParameter(int32_t entry, int32_t slot) const;
    float currentValue(int32_t id) const;
    void setParameter(int32_t id, float value, bool withUndo);
    // The drag and wheel's movement by p pixels of a turn.
    void turnBy(float pixels);
    std::string parameterName(int32_t id) const;
    // "module:parameter" to a parameter id: -1 when not found; false for a value that does not
    // parse.
    bool parseParameter(const char* value, int32_t& id) const;

    int32_t current_ = 0;
    int32_t target_ = 0;
    int32_t autoSelect_ = 1;
    float snapshots_ = float(kDefaultSnapshots);
    float value_ = 0.0f;
    float meter_ = 0.0f;
    int32_t entryCount_ = 0;
    std::array<Entry, kMaximumEntries> entries_{};
    std::array<float, kMaximumEntries> clipboard_{};
    bool clipboardFilled_ = false;
    int32_t menuSlot_ = 0;
    float lastY_ = 0.0f;
};
