#pragma once
// The table of everything one modulation source modulates (type "ModulationTable"). Each
// modulatable parameter has a source selector (an integer parameter flagged 0x10 whose value is
// a source index, 0 none) and a depth parameter named by the selector's unit text. The table
// watches one source: each row is a selector that selects it now, with its depth as a slider and
// as a number. Delete sets the selector back to 0, "Add" offers the selectors of the flagged
// modules; every change is an engine parameter change with an undo entry. The rows follow the
// engine every 16 ticks while the table is visible. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "views/GenericTableColumns.h"

struct AM_ModuleEntry;
struct ParamInfo;
class AM_View_Interface;

class AM_View_ModulationTable : public AM_View_AbstractTableControl {
public:
    struct Row {
        const ParamInfo* selector = nullptr;
        const ParamInfo* depth = nullptr;  // null: the selector has no depth parameter
        const AM_ModuleEntry* module = nullptr;
        float lastDepth = 0.0f;
    };
    // Menu commands: a "Mod Source" entry (its data the name), an assign-menu entry (its data the
    // selector).
    static constexpr int32_t kModSourceCommand = 0x10005, kAssignCommand = 0x20005;
    static constexpr int32_t kRefreshTicks = 16;

    AM_View_ModulationTable(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_ModulationTable() override;

    void onTimer() override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    void writeProperties(AM_LayoutWriter& writer) override { outputProperties(writer); }
    void outputProperties(AM_LayoutWriter& writer);
    bool readProperty(const char* name, int32_t id, const char* value) override;
    void setSlaveTable(AM_View_AbstractTableControl* table) override;
    int32_t getRowCount() override { return int32_t(rows_.size()); }
    void refreshRows() override;
    void deleteRow(int32_t row) override;

    // Every selector that can select the watched source (all of them while none is watched).
    void parseParameterList(std::vector<Row>& list);
    int32_t getWatchedSource() const { return watchedSource_; }
    // The name of a source value ("" outside the names).
    const char* sourceName(int32_t value) const;
    const std::vector<std::string>& getSourceNames() const { return sourceNames_; }
    int32_t getSourceMinimum() const { return sourceMinimum_; }
    int32_t getSourceMaximum() const { return sourceMaximum_; }
    const std::vector<Row>& getRows() const { return rows_; }
    const Row* rowAt(int32_t row) const;
    // The candidates of the head of the chain.
    const std::vector<Row>& chainCandidates();
    // The assign menu of the add row, opened at the point.
    void openAssignMenu(vec2 point);
    // A parameter change as one undo step "Change Parameter".
    void setParameterWithUndo(const ParamInfo* param, float value);
    // Removes a row (selector set to 0), keeping the page where rows remain.
    void removeRow(int32_t row);
    float currentValue(const ParamInfo* param);
    AM_View_Interface* viewInterface() const;
    static int32_t liveTables();

private:
    int32_t watchedSource_ = -1;
    int32_t timerCounter_ = 0;
    std::vector<std::string> sourceNames_;  // index: value - minimum, for minimum ... maximum
    std::vector<Row> candidates_;
    std::vector<Row> rows_;
    int32_t sourceMinimum_ = 0, sourceMaximum_ = 0;
};
