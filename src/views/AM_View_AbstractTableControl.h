#pragma once
// The editor's paged table: rows of data drawn in columns under a header line, a vertical scroll
// bar, an optional toolbar of text buttons under the rows and an optional extra row for adding
// an entry. The table knows nothing about the data: a subclass answers the row count, and each
// column reads and edits its cells through an interaction object. Tables of one type can be
// chained (a master and its slaves) to show consecutive stretches of one list; a chain pages
// instead of scrolling, and its head offers the button actions "next Page" and "previous Page".
// GUI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/View_ButtonAction.h"
#include "gui/AM_FontControl.h"
#include "gui/AM_ViewControl_Element.h"

class AM_Colour;
class AM_View_AbstractTableControl;

// Turns mouse input on one column's cells into data changes; owned by its column or button.
class AbstractTableColumnInteraction {
public:
    virtual ~AbstractTableColumnInteraction() = default;
    virtual void onAttach(AM_View_AbstractTableControl* table) { (void)table; }
    void attach(AM_View_AbstractTableControl* table) {
        table_ = table;
        onAttach(table);
    }
    // True when the row has no value for this column (value cells then show "-").
    virtual bool isEmptyCell(int32_t row) { (void)row; return false; }
    // Stores the row, sets the pressed flag and answers onMouseDown.
    bool mouseDown(vec2 point, uint32_t modifiers, int32_t row) {
        row_ = row;
        pressed_ = true;
        return onMouseDown(point, modifiers, row);
    }
    // Whether the interaction wants the following drags.
    virtual bool onMouseDown(vec2 point, uint32_t modifiers, int32_t row) = 0;
    // movement: since the last drag that changed something. Answers whether something changed.
    virtual bool onMouseDrag(vec2 point, vec2 movement) = 0;
    virtual void onMouseUp(vec2 point) = 0;
    void mouseUp(vec2 point) {
        pressed_ = false;
        onMouseUp(point);
    }
    virtual void onDoubleClick(vec2 point, uint32_t modifiers) = 0;
    void doubleClick(vec2 point, uint32_t modifiers) {
        mouseUp(point);
        onDoubleClick(point, modifiers);
    }
    virtual bool isPressed() const { return pressed_; }
    // Return on a selected cell: opens the cell's editor (a value menu or a text entry). False
    // when the cell has none.
    virtual bool openEditor(int32_t row) { (void)row; return false; }
    // A text typed into the cell's editor was committed.
    virtual void textEntered(int32_t row, const char* text) { (void)row; (void)text; }

    AM_View_AbstractTableControl* getTable() const { return table_; }
    int32_t getRow() const { return row_; }

protected:
    void clearPressed() { pressed_ = false; }

private:
    AM_View_AbstractTableControl* table_ = nullptr;
    int32_t row_ = -1;
    bool pressed_ = false;
};

// Base of every column: a header name (also the stem of the width property's name), a width,
// the x the layout gives it, an id for hit tests, an alignment and its interaction (owned).
class AbstractTableColumn : public AM_ViewControl_Element {
public:
    AbstractTableColumn(int32_t alignment, int32_t columnId, AbstractTableColumnInteraction* interaction, const char* name);
    ~AbstractTableColumn() override;
    AbstractTableColumn(const AbstractTableColumn&) = delete;
    AbstractTableColumn& operator=(const AbstractTableColumn&) = delete;

    // The width entry (10 to 350, default 100); kinds append theirs.
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    AbstractTableColumnInteraction* getInteraction() const { return interaction_; }
    const std::string& getName() const { return name_; }
    virtual std::string getHeaderText() const { return name_; }
    int32_t getColumnId() const { return columnId_; }
    float getWidth() const { return width_; }
    void setWidth(float width) { width_ = width; }
    void setX(float x) { x_ = x; }
    float getX() const { return x_; }
    int32_t getAlignment() const { return alignment_; }
    // "width" followed by the name; kinds may keep a stored name instead.
    virtual std::string getWidthPropertyName() const { return "width" + name_; }
    void attachTable(AM_View_AbstractTableControl* table);
    virtual void onAttach(AM_View_AbstractTableControl* table) { (void)table; }
    // Trigger columns are made square by the layout.
    virtual bool isSquare() const { return false; }
    // Draws one cell. rowY is relative to the control's top; fill may be null.
    virtual void drawCell(AM_Context& context, int32_t row, float rowY, float rowHeight, const AM_Colour* outline,
                          const AM_Colour* text, const AM_Colour* fill) = 0;
    AM_View_AbstractTableControl* getTable() const { return table_; }

private:
    std::string name_;
    char widthName_[32] = {};
    float width_ = 100.0f;
    float x_ = 0.0f;
    int32_t columnId_;
    int32_t alignment_;
    AM_View_AbstractTableControl* table_ = nullptr;
    AbstractTableColumnInteraction* interaction_;
};

// A text button under the rows.
class TableToolbarButton : public AM_ViewControl_Element {
public:
    // A flag other than 0 gives the button a default offset of 50.
    TableToolbarButton(AbstractTableColumnInteraction* interaction, int32_t flag, const char* name);
    ~TableToolbarButton() override;
    TableToolbarButton(const TableToolbarButton&) = delete;
    TableToolbarButton& operator=(const TableToolbarButton&) = delete;

    // Width (1 to 200, default 100) and offset (1 to 200, default 50 or 0).
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    void attachTable(AM_View_AbstractTableControl* table);
    virtual void onAttach(AM_View_AbstractTableControl* table) { (void)table; }
    // Draws the button in the active or the inactive colours.
    virtual void draw(AM_Context& context, bool inactive, float height);
    float getX() const { return x_; }
    float getY() const { return y_; }
    float getHeight() const { return height_; }
    float getWidth() const { return width_; }
    float getOffsetX() const { return offsetX_; }
    const std::string& getName() const { return name_; }
    void setX(float x) { x_ = x; }
    void setY(float y) { y_ = y; }
    void setHeight(float height) { height_ = height; }
    void setWidth(float width) { width_ = width; }
    virtual std::string getWidthPropertyName() const { return "width" + name_; }
    virtual std::string getOffsetXPropertyName() const { return "offsetX" + name_; }
    AbstractTableColumnInteraction* getInteraction() const { return interaction_; }
    AM_View_AbstractTableControl* getTable() const { return table_; }

private:
    char widthName_[32] = {}, offsetName_[32] = {};
    int32_t flag_;
    float x_ = 0.0f, y_ = 0.0f, width_ = 100.0f, height_ = 0.0f;
    float offsetX_ = 0.0f;
    std::string name_;
    AbstractTableColumnInteraction* interaction_;
    AM_View_AbstractTableControl* table_ = nullptr;
};

// Drawn inactive while the table shows its add row.
class TableToolbarAddRowButton : public TableToolbarButton {
public:
    using TableToolbarButton::TableToolbarButton;
    void draw(AM_Context& context, bool inactive, float height) override;
};

// Drawn active only while the table has a hidden delete-all pane and at least one row.
class TableToolbarDeleteAllButton : public TableToolbarButton {
public:
    using TableToolbarButton::TableToolbarButton;
    void draw(AM_Context& context, bool inactive, float height) override;
};

class AM_View_AbstractTable_NextPageAction : public View_ButtonAction {
public:
    explicit AM_View_AbstractTable_NextPageAction(AM_View_AbstractTableControl* table);
    void execute(View_ButtonActionClient* client) override;

private:
    AM_View_AbstractTableControl* table_;
};

class AM_View_AbstractTable_PreviousPageAction : public View_ButtonAction {
public:
    explicit AM_View_AbstractTable_PreviousPageAction(AM_View_AbstractTableControl* table);
    void execute(View_ButtonActionClient* client) override;

private:
    AM_View_AbstractTableControl* table_;
};

class AM_View_AbstractTableControl : public AM_FontControl, public View_AbstractButtonActionProvider {
public:
    using Columns = std::vector<std::unique_ptr<AbstractTableColumn>>;
    using Buttons = std::vector<std::unique_ptr<TableToolbarButton>>;

    // Colour slots of the table, in slot order; the elements' colours follow.
    enum ColourSlot : int32_t {
        kBackground, kBorder, kText, kBackgroundInactive, kBorderInactive, kTextInactive, kTextHighLight,
        kScrollbarBG, kScrollbarHandle, kHeaderTextColour, kCurrentRowBG, kCurrentRowText, kToolbarInactiveBG,
        kBaseColourCount
    };
    enum GraphicSlot : int32_t { kScrollUp, kScrollDown, kBaseGraphicCount };
    // Row kinds of drawRow.
    enum RowKind : int32_t { kNormalRow = 0, kCurrentRow = 1, kAddRow = 2 };
    // Hit-test codes other than a column id.
    static constexpr int32_t kHitNothing = -1, kHitScrollBar = -2;
    // Command kinds of the context menu: a master table (its data), a delete-all pane (its object).
    static constexpr int32_t kMasterTableCommand = 5;
    // Command kind of the value menus that interactions open (the value kind in the upper half).
    static constexpr int32_t kValueMenuCommand = 5;

    // Takes over the columns and buttons (at least one column).
    AM_View_AbstractTableControl(AM_ViewMan* viewMan, const AM_Rect& bounds, Columns columns, Buttons buttons);
    // Unlinks the table from its master and slave, so that neither keeps a dangling link.
    ~AM_View_AbstractTableControl() override;

    // ---- the data, supplied by the subclass
    virtual int32_t getRowCount() = 0;
    // Re-reads the data; may do nothing.
    virtual void refreshRows() = 0;

    // ---- AM_ViewControl
    View_AbstractButtonActionProvider* getButtonActionProvider() override { return this; }
    const char* getProviderName() const override { return getName(); }
    const char* getProviderTypeName() const override { return getTypeName(); }
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    void writeProperties(AM_LayoutWriter& writer) override;
    void draw(AM_Context& context) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    // Up and Down move the selection, Page Up and Page Down page, Delete removes the selected
    // row (deleteRow), Return opens the editor of the selected row's current column.
    bool keyChar(int32_t key, uint32_t modifiers) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    // Message 250 drops the links to a control that goes; message 67 ends a cell's text entry.
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;

    // ---- the table
    // The drag logic: the scroll handle, or the pressed interactions.
    virtual bool handleDrag(vec2 point);
    // Adds the page actions "next Page" and "previous Page".
    void createButtonActions();
    AM_ViewControl* getDeleteAllPane() const { return deleteAllPane_; }
    void setDeleteAllPane(AM_ViewControl* pane) { deleteAllPane_ = pane; }
    virtual void setSlaveTable(AM_View_AbstractTableControl* table) { slave_ = table; }
    void attachSlaveTable(AM_View_AbstractTableControl* table) { slave_ = table; }
    // Makes this table the slave of the master (null: none), as a "masterTable" line does.
    void setMasterTable(AM_View_AbstractTableControl* master);
    AM_View_AbstractTableControl* getMasterTable() const { return master_; }
    AM_View_AbstractTableControl* getSlaveTable() const { return slave_; }
    // Shows (or hides) the add row and scrolls or pages to it.
    virtual void startAddRow(bool on);
    // Selects a visible row (-1: none) and clears the selection of the rest of the chain.
    void selectRow(int32_t visibleRow, bool clearMaster, bool clearSlave);
    void setPage(int32_t page);
    int32_t getPage() const;
    int32_t getLastPage();
    bool isAddingRow() const { return addingRow_; }
    void setCurrentRow(int32_t visibleRow);
    int32_t getCurrentRow() const { return currentRow_; }
    int32_t getCurrentDataRow() const { return currentDataRow_; }
    int32_t getFirstRow() const { return firstRow_; }
    void setFirstRow(int32_t row) { firstRow_ = row; }
    int32_t toDataRow(int32_t visibleRow) const { return firstRow_ + visibleRow + rowOffset(); }
    int32_t getVisibleRowCount();
    int32_t rowOffset() const;
    void clampFirstRow();
    void refreshSlaves();
    void refreshMasters();
    void updateLayout();
    // Removes a data row (the Delete key); nothing in the base.
    virtual void deleteRow(int32_t row) { (void)row; }

    // ---- services for columns and subclasses
    void drawTextCell(float columnX, AM_Context& context, const char* text, float rowY, float width, const AM_Colour* outline,
                      const AM_Colour* textColour, const AM_Colour* fill, int32_t alignment);
    void drawButtonCell(float x, AM_Context& context, const char* text, float y, float width, const AM_Colour* outline,
                        const AM_Colour* textColour, const AM_Colour* fill);
    // Main-menu entries names[first..last] (command (kind << 16) | 5, data the name), the
    // current value checked. Values outside the list are skipped.
    void addValueMenuItems(int32_t kind, int32_t first, int32_t last, int32_t current,
                           const iView_PropertyInterface::ValueName* names, int32_t nameCount);
    // Opens a value menu for an interaction at the press point (tag 0).
    void beginValueMenu(vec2 point);
    // Starts text entry for a cell on a buffer of the table; the interaction hears of the
    // committed text (textEntered).
    bool beginCellTextInput(AbstractTableColumnInteraction* interaction, int32_t row, const char* initial);
    float getRowHeight() const { return getFontSize() * rowHeightFactor_; }
    float getRowPitch() const { return getRowHeight() + gapYRow_; }
    float getRowsAreaHeight() const;
    float getHeaderOffsetY() const { return headerOffsetY_; }
    int32_t getMaxDisplayedRows() const { return maxDisplayedRows_; }
    void setMaxDisplayedRows(int32_t rows) { maxDisplayedRows_ = rows; }
    void setGapXColumn(float gap) { gapXColumn_ = gap; }
    void setGapYRow(float gap) { gapYRow_ = gap; }
    const AM_Colour* getRowOutline() const { return rowOutline_; }
    const AM_Colour* getRowText() const { return rowText_; }
    const AM_Colour* getRowFill() const { return rowFill_; }
    const AM_Colour* getAddRowOutline() const { return addRowOutline_; }
    const AM_Colour* getAddRowText() const { return addRowText_; }
    const AM_Colour* getAddRowFill() const { return addRowFill_; }
    const AM_Colour* getHighlightText() const { return highlightText_; }
    bool getDeleteAllLatch() const { return deleteAllLatch_; }
    void setDeleteAllLatch(bool on) { deleteAllLatch_ = on; }
    const Columns& getColumns() const { return columns_; }
    const Buttons& getButtons() const { return buttons_; }
    int32_t getCurrentColumn() const { return currentColumn_; }
    // The hit test of a point relative to the control's left and the rows area's top.
    void hitTest(float relX, float relY, int32_t& row, int32_t& column) const;
    float getScrollHandleOffsetY() const { return scrollHandleOffsetY_; }
    float getHandleHeight() const { return handleHeight_; }

protected:
    void resolveColours();
    void drawRows(AM_Context& context);
    void drawRow(AM_Context& context, int32_t row, int32_t kind, float y);
    void drawScrollBar(AM_Context& context);
    AbstractTableColumn* findColumn(int32_t id) const;
    // The head of the chain (this table without a master).
    AM_View_AbstractTableControl* head();
    // Sets the bounds' size when it changed.
    void resizeTo(float width, float height);

private:
    float getCurrentScrolHandleOffsetY() const;
    bool readOlderProperty(const char* name, const char* value);
    void forgetControl(const AM_ViewControl* control);

    bool addingRow_ = false;
    const AM_Colour* rowOutline_ = nullptr;
    const AM_Colour* addRowOutline_ = nullptr;
    const AM_Colour* rowFill_ = nullptr;
    const AM_Colour* addRowFill_ = nullptr;
    const AM_Colour* rowText_ = nullptr;
    const AM_Colour* addRowText_ = nullptr;
    const AM_Colour* highlightText_ = nullptr;
    const AM_Colour* headerText_ = nullptr;
    const AM_Colour* currentRowFill_ = nullptr;
    const AM_Colour* currentRowText_ = nullptr;
    const AM_Colour* toolbarInactiveFill_ = nullptr;
    int32_t firstRow_ = 0;
    float headerOffsetY_ = 10.0f;
    float headerFontSize_ = 10.0f;
    float downBoxTop_ = 0.0f, scrollHandleOffsetY_ = 0.0f, trackTop_ = 0.0f, trackHeight_ = 0.0f, handleHeight_ = 0.0f;
    float rowsAreaHeight_ = 0.0f, grabOffset_ = 0.0f;
    float offsetYToolbar_ = 20.0f, offsetXRowIndex_ = 10.0f, widthScrollbar_ = 10.0f, offsetXScrollbar_ = 0.0f;
    float calculatedOffsetXScrollbar_ = 0.0f;
    int32_t maxDisplayedRows_ = 15;
    float gapXColumn_ = 10.0f, gapYRow_ = 10.0f;
    float handleStep_ = 0.0f;
    bool handleDrag_ = false;
    vec2 dragOrigin_{};
    bool coloursResolved_ = false;
    AM_ViewControl* deleteAllPane_ = nullptr;
    bool deleteAllLatch_ = false;
    std::vector<AM_ViewControl_Element*> elements_;
    Columns columns_;
    Buttons buttons_;
    float rowHeightFactor_ = 1.2f;
    AM_View_AbstractTableControl* master_ = nullptr;
    AM_View_AbstractTableControl* slave_ = nullptr;
    int32_t page_ = 0;
    int32_t currentRow_ = -1, currentDataRow_ = -1;
    int32_t currentColumn_ = -1;  // the id of the column pressed last
    // Text entry of a cell.
    AbstractTableColumnInteraction* textInteraction_ = nullptr;
    int32_t textRow_ = -1;
    char textBuffer_[32] = {};
};
