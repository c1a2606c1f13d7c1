#pragma once
// The editor of the effects grid (type "Grid"): it shows the engine's grid structure (a 780-byte
// record of at most 16 rows and 4 columns of module cells with their routing flags) as cells
// with the routing drawn as lines and curves between the rows, and edits it: dragging moves or
// swaps modules, menus change a cell's inputs, side chains and state, and parked modules can be
// put back into free cells. Every edit sends the whole structure to the engine as one undo step.
// A client rack whose layers are named like the modules shows exactly the active modules.
// GUI thread only.
#include <array>
#include <cstdint>

#include "engine/objects/AM_GridCircuit.h"
#include "gui/AM_FontControl.h"

class AM_View_Rack;

class AM_View_Grid : public AM_FontControl {
public:
    using Structure = AM_GridLayout;
    static constexpr int32_t kMaxRows = AM_GridLayout::kMaxRows;
    static constexpr int32_t kMaxColumns = AM_GridLayout::kMaxChannels;
    static constexpr int32_t kNameSize = 8;
    // Cell flags as the grid shows them.
    static constexpr uint32_t kActive = AM_GridCell::kActive;
    static constexpr uint32_t kParked = AM_GridCell::kDisplaced;
    static constexpr uint32_t kInputBits = AM_GridCell::kInputLaneBits;
    static constexpr uint32_t kSame = AM_GridCell::kAdded;  // input from the cell's own column
    static constexpr uint32_t kHasSideChain = AM_GridCell::kSideChain;
    static constexpr uint32_t kSideChainBits = AM_GridCell::kSideChainLaneBits;
    static constexpr uint32_t kFixed = AM_GridCell::kFixed;
    static constexpr uint32_t kSingleInstance = AM_GridCell::kSingleInstance;
    // Menu command kind and its indexes.
    static constexpr int32_t kCellCommand = 5;
    static constexpr int32_t kCommandRemove = 10, kCommandActive = 11, kCommandSideChain = 50, kCommandPlace = 100;
    enum Colour : int32_t {
        kBackground, kBorder, kDot, kLine, kText, kModuleBack, kModuleBorder, kModuleShade, kModuleSelect,
        kTextSelect, kTextOff, kModuleBackOff
    };
    enum Graphic : int32_t { kBackgroundGraphic, kModuleBG, kModuleBGSelect, kModuleBGOff };

    AM_View_Grid(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_Grid() override = default;

    const char* getTypeName() const override { return "Grid"; }
    void setPortValue(int32_t port, const float* value) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t, uint32_t) override {}
    // Delete parks the selected module, as "remove" does.
    bool keyChar(int32_t key, uint32_t modifiers) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    void draw(AM_Context& context) override;
    void writeProperties(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;

    // Broadcasts the deselection of the previous name and the selection of the new one (null:
    // none).
    void selectCell(const char* name);
    virtual void drawCellText(AM_Context& context, const AM_Rect& rect, int32_t column, int32_t row);
    virtual void drawCell(AM_Context& context, const AM_Rect& rect, int32_t column, int32_t row, bool dragged);

    // A structure is usable: the tag, 1..4 columns, 1..16 rows and every module name ending
    // within its 8 bytes.
    static bool isValidStructure(const Structure& structure);
    // The shown name of a cell: without one trailing "1" for a single-instance module.
    static std::string shownName(const Structure::Cell& cell);
    static bool isFree(const Structure::Cell& cell);

    const Structure& getStructure() const { return structure_; }
    int32_t getColumns() const { return columns_; }
    int32_t getRows() const { return rows_; }
    // The rectangle a cell is drawn in.
    AM_Rect cellRect(int32_t column, int32_t row) const;
    // The cell under a point, clamped to the grid: (column, row).
    std::array<int32_t, 2> cellAt(vec2 point) const;
    const char* getSelectedName() const { return selectedName_; }
    AM_View_Rack* getClientRack() const { return clientRack_; }
    AM_ViewControl* getClientPane() const { return clientPane_; }
    void setClientRack(AM_View_Rack* rack);

private:
    Structure::Cell& cell(int32_t column, int32_t row) { return structure_.cells[row][column]; }
    // Takes a structure from the engine or a preset; false (logged, nothing changed) when unusable.
    bool applyStructure(const Structure& structure);
    void applyStates();
    // Sends the copy to the engine as one undo step and applies it.
    void sendStructure();
    void toggleCell(int32_t column, int32_t row);
    void removeCell(int32_t column, int32_t row);
    bool showParkedMenu(vec2 point, int32_t column, int32_t row);
    bool showCellMenu(vec2 point, int32_t column, int32_t row);
    void clearSelection();
    void drawRouting(AM_Context& context);
    // The lowest active cell of the column at or above the row, or -1.
    int32_t sourceRow(int32_t column, int32_t row) const;

    Structure structure_{};
    int32_t columns_ = kMaxColumns, rows_ = kMaxRows;
    int32_t selectedColumn_ = -1, selectedRow_ = -1;
    int32_t dropColumn_ = -1, dropRow_ = -1;
    vec2 dragOffset_{}, lastPointer_{};
    char selectedName_[kNameSize] = {};
    AM_View_Rack* clientRack_ = nullptr;
    AM_ViewControl* clientPane_ = nullptr;
    bool haveStructure_ = false;
};
