#pragma once
// The table of the instrument's MIDI controller assignments (type "MidiAssignMenu"): one row per
// assignment with its parameter, channel, controller, mode and controller type, and a delete
// button; "Add" composes a new assignment in an extra row, "Delete All" shows a confirmation
// pane. The table edits the editor's copy of the map at once and sends every change to the
// engine's preferences ("Preferences"), which rewrites the assignment file; the table reloads its
// copy when the file's revision moves. An edit that no revision change confirms within 25 ticks
// is undone by a reload. GUI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/params/AM_MidiAssignMap.h"
#include "views/GenericTableColumns.h"

struct ParamInfo;

class AM_View_MidiAssignMenu : public AM_View_AbstractTableControl {
public:
    // Value kinds of the value menus (the upper half of command kind 5).
    enum ValueKind : int32_t { kModeValues = 3, kTypeValues = 4, kLastClicked = 5, kLastClickedFine = 6 };
    // Command kind of a parameter entry (its data: the descriptor).
    static constexpr int32_t kParameterCommand = 6;
    static constexpr int32_t kPollTicks = 25;
    static constexpr int32_t kModeSelected = 6, kModeFineSelected = 7;
    static constexpr int32_t kType14Bit = 3;

    AM_View_MidiAssignMenu(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_MidiAssignMenu() override;

    const char* getTypeName() const override { return "MidiAssignMenu"; }
    void receiveCom(const char* subject, const char* body) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void onTimer() override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void setVisible(bool visible, uint32_t layerMask = 0xFFFFFFFFu, bool withChildren = false) override;
    void startAddRow(bool on) override;
    int32_t getRowCount() override { return int32_t(rows_.size()); }
    void refreshRows() override {}
    // Delete on a row: the row leaves the editor's copy at once and the engine is told.
    void deleteRow(int32_t row) override;

    // Shows the delete-all pane (when there is one, it is hidden and there is an assignment).
    void deleteAllMidiAssigns();
    // The row's record: a map row, or the new assignment for the row after the last.
    AM_MidiAssign& record(int32_t row);
    const AM_MidiAssign& getNewAssign() const { return newAssign_; }
    // Sends the row's record to the engine ("SINGLE_MIDI_ASSIGN_CHANGED").
    void sendRow(int32_t row);
    // Sends the new assignment ("ADD_MIDI_ASSIGN") and ends adding.
    void addNewAssign();
    // Writes a map row of the table into the editor's copy (drags show at once).
    void storeRow(int32_t row);
    // The text of a parameter cell ("-" for a parameter without descriptor).
    std::string parameterText(int32_t row);
    // The names index of the row's controller (for 14-bit pairs the "nn+mm" entries).
    int32_t controllerIndex(int32_t row);
    // The value menus of a row, opened at the point.
    void openModeMenu(vec2 point, int32_t row);
    void openTypeMenu(vec2 point, int32_t row);
    void openParameterMenu(vec2 point, int32_t row);
    // Reloads the editor's copy from the file and shows it; false (the last good map kept) when
    // the file cannot be read.
    bool reloadMap();
    const std::vector<const ParamInfo*>& getAssignableParameters() const { return parameters_; }
    const std::vector<std::string>& getModuleNames() const { return moduleNames_; }
    static bool compareModuleNames(const std::string& a, const std::string& b);

    static const iView_PropertyInterface::ValueName* channelNames();
    static const iView_PropertyInterface::ValueName* controllerNames();
    static const iView_PropertyInterface::ValueName* modeNames();
    static const iView_PropertyInterface::ValueName* typeNames();
    static constexpr int32_t kChannelNames = 16, kControllerNames = 159, kModeNames = 15, kTypeNames = 4;

private:
    MidiAssignMap& map();
    AM_IParameterProvider* provider();
    void buildParameterLists();
    // The editor's copy as rows.
    void syncRows();
    // A reload follows in 25 ticks unless the revision moves away from this one.
    void expectConfirmation(int32_t revision);
    void post(const char* subject, const std::string& body);
    void buildParameterEntries(int32_t row);

    bool changed_ = false;
    AM_MidiAssign newAssign_;
    int32_t assignableCount_ = 0;
    int32_t lastMode_ = 5;
    int32_t lastChosenType_ = 2, lastChosenMode_ = 1;
    int32_t timerCounter_ = 0;
    int32_t lastRevision_ = -1;
    int32_t confirmTicks_ = 0;  // ticks left for the engine to confirm an edit (0: none pending)
    int32_t confirmRevision_ = -1;
    int32_t menuRow_ = -1;
    std::vector<const ParamInfo*> parameters_;
    std::vector<std::string> moduleNames_, singleModuleNames_;
    bool overlayMemory_[3] = {};
    std::vector<AM_MidiAssign> rows_;
    std::unique_ptr<MidiAssignMap> ownMap_;  // without editor preferences
};
