#include "views/AM_View_AbstractTableControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls/AM_Controls.h"
#include "foundation/AM_Log.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

const char* const kBaseColourNames[] = {"Background", "Border", "Text", "BackgroundInactive", "BorderInactive",
                                        "TextInactive", "TextHighLight", "ScrollbarBG", "ScrollbarHandle",
                                        "HeaderTextColour", "currentRowBG", "currentRowText", "toolbarInactiveBG"};
const char* const kBaseGraphicNames[] = {"ScrollUp", "ScrollDown"};

void copyName(char (&target)[32], const std::string& name) { std::snprintf(target, sizeof(target), "%s", name.c_str()); }

// Every entry of the element whose name equals the slot's gets the slot's index.
void assignIndices(const std::vector<std::string>& slots, int32_t count, const AM_SlotRequest* (*entry)(AM_ViewControl_Element&, int32_t),
                   int32_t (*size)(AM_ViewControl_Element&), std::vector<AM_ViewControl_Element*>& elements, const char* error) {
    for (int32_t slot = 0; slot < count; ++slot)
        for (AM_ViewControl_Element* element : elements)
            for (int32_t k = 0; k < size(*element); ++k) {
                const AM_SlotRequest* request = entry(*element, k);
                if (request == nullptr) {
                    AM_STD::log(error, slots[size_t(slot)].c_str());
                    continue;
                }
                if (slots[size_t(slot)] == request->name && request->index != nullptr)
                    *request->index = slot;
            }
}

}  // namespace

// ---- columns

AbstractTableColumn::AbstractTableColumn(int32_t alignment, int32_t columnId, AbstractTableColumnInteraction* interaction,
                                         const char* name)
    : name_(name != nullptr ? name : ""), columnId_(columnId), alignment_(alignment), interaction_(interaction) {
    if (name_.empty())
        AM_STD::logString("if you want to define a column without header/headline. you should override getWidthPropertyName as the "
                          "name is defining the with propertys name.");
}

AbstractTableColumn::~AbstractTableColumn() { delete interaction_; }

int32_t AbstractTableColumn::getPropertyTable(std::vector<Descriptor>& table) {
    copyName(widthName_, getWidthPropertyName());
    table.push_back(describe(kFloat, widthName_, &width_, 10.0f, 350.0f, 100.0f, 1.0f));
    return 1;
}

void AbstractTableColumn::attachTable(AM_View_AbstractTableControl* table) {
    table_ = table;
    onAttach(table);
    if (interaction_ != nullptr)
        interaction_->attach(table);
}

// ---- toolbar buttons

TableToolbarButton::TableToolbarButton(AbstractTableColumnInteraction* interaction, int32_t flag, const char* name)
    : flag_(flag), offsetX_(flag != 0 ? 50.0f : 0.0f), name_(name != nullptr ? name : ""), interaction_(interaction) {}

TableToolbarButton::~TableToolbarButton() { delete interaction_; }

int32_t TableToolbarButton::getPropertyTable(std::vector<Descriptor>& table) {
    copyName(widthName_, getWidthPropertyName());
    copyName(offsetName_, getOffsetXPropertyName());
    table.push_back(describe(kFloat, widthName_, &width_, 1.0f, 200.0f, 100.0f, 1.0f));
    table.push_back(describe(kFloat, offsetName_, &offsetX_, 1.0f, 200.0f, flag_ != 0 ? 50.0f : 0.0f, 1.0f));
    return 2;
}

void TableToolbarButton::attachTable(AM_View_AbstractTableControl* table) {
    table_ = table;
    onAttach(table);
    if (interaction_ != nullptr)
        interaction_->attach(table);
}

void TableToolbarButton::draw(AM_Context& context, bool inactive, float height) {
    if (table_ == nullptr)
        return;
    const AM_Colour* outline = inactive ? table_->getAddRowOutline() : table_->getRowOutline();
    const AM_Colour* text = inactive ? table_->getAddRowText() : table_->getRowText();
    const AM_Colour* fill = inactive ? table_->getAddRowFill() : table_->getRowFill();
    (void)height;
    table_->drawButtonCell(x_, context, name_.c_str(), table_->getHeaderOffsetY() + y_, width_, outline, text, fill);
}

void TableToolbarAddRowButton::draw(AM_Context& context, bool inactive, float height) {
    AM_View_AbstractTableControl* table = getTable();
    TableToolbarButton::draw(context, inactive || (table != nullptr && table->isAddingRow()), height);
}

void TableToolbarDeleteAllButton::draw(AM_Context& context, bool inactive, float height) {
    AM_View_AbstractTableControl* table = getTable();
    const bool active = table != nullptr && table->getDeleteAllPane() != nullptr && !table->getDeleteAllPane()->isVisible(false) &&
                        table->getRowCount() > 0;
    TableToolbarButton::draw(context, inactive || !active, height);
}

// ---- page actions

AM_View_AbstractTable_NextPageAction::AM_View_AbstractTable_NextPageAction(AM_View_AbstractTableControl* table)
    : View_ButtonAction(table, "next Page", false), table_(table) {}

void AM_View_AbstractTable_NextPageAction::execute(View_ButtonActionClient*) { table_->setPage(table_->getPage() + 1); }

AM_View_AbstractTable_PreviousPageAction::AM_View_AbstractTable_PreviousPageAction(AM_View_AbstractTableControl* table)
    : View_ButtonAction(table, "previous Page", false), table_(table) {}

void AM_View_AbstractTable_PreviousPageAction::execute(View_ButtonActionClient*) { table_->setPage(table_->getPage() - 1); }

// ---- the table

AM_View_AbstractTableControl::AM_View_AbstractTableControl(AM_ViewMan* viewMan, const AM_Rect& bounds, Columns columns, Buttons buttons)
    : AM_FontControl(viewMan, bounds), columns_(std::move(columns)), buttons_(std::move(buttons)) {
    for (auto& column : columns_)
        elements_.push_back(column.get());
    for (auto& button : buttons_)
        elements_.push_back(button.get());

    std::vector<std::string> colourNames(std::begin(kBaseColourNames), std::end(kBaseColourNames));
    std::vector<std::string> graphicNames(std::begin(kBaseGraphicNames), std::end(kBaseGraphicNames));
    for (AM_ViewControl_Element* element : elements_) {
        for (int32_t k = 0; k < element->getNumColourInfos(); ++k)
            if (const AM_SlotRequest* request = element->getColourInfo(k))
                colourNames.emplace_back(request->name);
        for (int32_t k = 0; k < element->getNumGraphicInfos(); ++k)
            if (const AM_SlotRequest* request = element->getGraphicInfo(k))
                graphicNames.emplace_back(request->name);
    }
    assignIndices(
        colourNames, int32_t(colourNames.size()), [](AM_ViewControl_Element& e, int32_t k) { return e.getColourInfo(k); },
        [](AM_ViewControl_Element& e) { return e.getNumColourInfos(); }, elements_, "Error: setColourIndex failed for: %s");
    assignIndices(
        graphicNames, int32_t(graphicNames.size()), [](AM_ViewControl_Element& e, int32_t k) { return e.getGraphicInfo(k); },
        [](AM_ViewControl_Element& e) { return e.getNumGraphicInfos(); }, elements_, "Error: setGraphicIndex failed for: %s");

    for (auto& column : columns_)
        column->attachTable(this);
    for (auto& button : buttons_)
        button->attachTable(this);

    std::vector<const char*> colourPointers, graphicPointers;
    for (const std::string& name : colourNames)
        colourPointers.push_back(name.c_str());
    for (const std::string& name : graphicNames)
        graphicPointers.push_back(name.c_str());
    initPorts(0, 0, nullptr, 0, nullptr, int32_t(colourPointers.size()), colourPointers.data(), int32_t(graphicPointers.size()),
              graphicPointers.data(), true);

    // Every property starts at its default.
    std::vector<Descriptor> table;
    getPropertyTable(table);
    for (const Descriptor& d : table) {
        if (d.value == nullptr)
            continue;
        if (d.kind == kFloat)
            *static_cast<float*>(d.value) = d.defaultValue;
        else if (d.kind == kInteger)
            *static_cast<int32_t*>(d.value) = int32_t(d.defaultValue);
        else
            AM_STD::logString("AM_View_AbstractTableControl::AM_View_AbstractTableControl Error missing value type");
    }
}

AM_View_AbstractTableControl::~AM_View_AbstractTableControl() {
    if (master_ != nullptr && master_->slave_ == this)
        master_->slave_ = nullptr;
    if (slave_ != nullptr && slave_->master_ == this)
        slave_->master_ = nullptr;
    View_ButtonActionClient::forgetProvider(this);
}

void AM_View_AbstractTableControl::forgetControl(const AM_ViewControl* control) {
    if (control == nullptr || control == this)
        return;
    if (master_ == control)
        master_ = nullptr;
    if (slave_ == control)
        slave_ = nullptr;
    if (deleteAllPane_ == control) {
        deleteAllPane_ = nullptr;
        deleteAllLatch_ = false;
    }
}

void AM_View_AbstractTableControl::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    if (message == AM_ViewMessage::kControlDestroyed) {
        forgetControl(static_cast<const AM_ViewControl*>(record));
    } else if (message == AM_ViewMessage::kTextEntryEnded && textInteraction_ != nullptr) {
        AbstractTableColumnInteraction* interaction = textInteraction_;
        textInteraction_ = nullptr;
        textBuffer_[sizeof(textBuffer_) - 1] = '\0';
        if (argument != 0)
            interaction->textEntered(textRow_, textBuffer_);
        invalidate();
        return;
    }
    AM_FontControl::receiveMessage(sender, message, argument, record);
}

int32_t AM_View_AbstractTableControl::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t start = table.size();
    AM_FontControl::getPropertyTable(table);
    table.push_back(describe(kFloat, "headerFontSize", &headerFontSize_, 0, 50, 10, 1));
    table.push_back(describe(kInteger, "maxDisplayedRows", &maxDisplayedRows_, 1, 70, 15, 1));
    table.push_back(describe(kFloat, "gapYRow", &gapYRow_, 1, 50, 10, 1));
    table.push_back(describe(kFloat, "gapXColumn", &gapXColumn_, 1, 50, 10, 1));
    table.push_back(describe(kFloat, "rowHeightFactor", &rowHeightFactor_, 1, 10, 1.2f, 0.1f));
    table.push_back(describe(kFloat, "headerOffsetY", &headerOffsetY_, 0, 200, 10, 1));
    table.push_back(describe(kFloat, "offsetYToolbar", &offsetYToolbar_, 0, 200, 20, 1));
    table.push_back(describe(kFloat, "offsetXRowIndex", &offsetXRowIndex_, 1, 200, 10, 1));
    table.push_back(describe(kFloat, "widthScrollbar", &widthScrollbar_, 1, 200, 10, 1));
    table.push_back(describe(kFloat, "offsetXScrollbar", &offsetXScrollbar_, 0, 200, 0, 1));
    for (AM_ViewControl_Element* element : elements_)
        element->getPropertyTable(table);
    return int32_t(table.size() - start);
}

bool AM_View_AbstractTableControl::readOlderProperty(const char* name, const char* value) {
    struct FloatName {
        const char* name;
        float* target;
    };
    const FloatName floats[] = {{"displayTextVOffset", nullptr},
                                {"headerFontSize", &headerFontSize_},
                                {"gapYRow", &gapYRow_},
                                {"gapXColumn", &gapXColumn_},
                                {"headerOffsetY", &headerOffsetY_},
                                {"offsetXRowIndex", &offsetXRowIndex_},
                                {"calculatedOffsetXScrollbar", &calculatedOffsetXScrollbar_},
                                {"rowHeightFactor", &rowHeightFactor_},
                                {"offsetXScrollbar", &offsetXScrollbar_}};
    float f = 0.0f;
    int32_t i = 0;
    if (std::strcmp(name, "displayTextAlignment") == 0) {
        if (std::sscanf(value, "%d", &i) == 1)
            setFontAlignment(i);
        return true;
    }
    if (std::strcmp(name, "displayTextVAlignment") == 0) {
        if (std::sscanf(value, "%d", &i) == 1)
            setFontVAlignment(i);
        return true;
    }
    if (std::strcmp(name, "maxDisplayedRows") == 0) {
        if (std::sscanf(value, "%d", &i) == 1)
            maxDisplayedRows_ = std::clamp(i, 1, 70);
        return true;
    }
    if (std::strcmp(name, "displayTextSize") == 0)
        return true;  // read by older scripts, no longer used by the table
    for (const FloatName& entry : floats)
        if (std::strcmp(name, entry.name) == 0) {
            if (std::sscanf(value, "%f", &f) == 1 && std::isfinite(f)) {
                if (entry.target != nullptr)
                    *entry.target = f;
                else
                    setFontVOffset(f);
            }
            return true;
        }
    return false;
}

bool AM_View_AbstractTableControl::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    bool known = AM_FontControl::readProperty(name, id, value);
    AM_ViewMan* viewMan = getViewMan();
    AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
    if (std::strcmp(name, "deleteAllPane") == 0) {
        deleteAllPane_ = root != nullptr ? dynamic_cast<AM_ViewControl*>(AM_GuiObject::findControl(root, value)) : nullptr;
        if (deleteAllPane_ == nullptr)
            AM_STD::log("WOOOPS... %s wants deleteAllPane %s, but it doesn't exist...", getName(), value);
        known = true;
    } else if (std::strcmp(name, "masterTable") == 0) {
        auto* master = root != nullptr ? dynamic_cast<AM_View_AbstractTableControl*>(AM_GuiObject::findControl(root, value)) : nullptr;
        if (master == nullptr || master == this) {
            setMasterTable(nullptr);
            AM_STD::log("WOOOPS... %s wants masterTable %s, but it doesn't exist...", getName(), value);
            return true;
        }
        setMasterTable(master);
        known = true;
    } else if (readOlderProperty(name, value)) {
        known = true;
    }
    updateLayout();
    invalidate();
    return known;
}

void AM_View_AbstractTableControl::setMasterTable(AM_View_AbstractTableControl* master) {
    if (master_ != nullptr && master_->slave_ == this)
        master_->slave_ = nullptr;
    master_ = master;
    if (master != nullptr)
        master->setSlaveTable(this);
}

void AM_View_AbstractTableControl::writeProperties(AM_LayoutWriter& w) {
    AM_FontControl::writeProperties(w);
    const std::string name = w.clean(getName(), this);
    if (deleteAllPane_ != nullptr)
        w.addDeferred("\nPROPERTY control='%s' name='deleteAllPane' id='1' value='%s'", name.c_str(),
                      w.clean(deleteAllPane_->getName(), this).c_str());
    if (master_ != nullptr)
        w.addDeferred("\nPROPERTY control='%s' name='masterTable' id='1' value='%s'", name.c_str(),
                      w.clean(master_->getName(), this).c_str());
}

void AM_View_AbstractTableControl::createButtonActions() {
    addOwnAction(new AM_View_AbstractTable_NextPageAction(this));
    addOwnAction(new AM_View_AbstractTable_PreviousPageAction(this));
}

// ---- geometry

float AM_View_AbstractTableControl::getRowsAreaHeight() const {
    return float(maxDisplayedRows_) * getRowHeight() + float(maxDisplayedRows_ - 1) * gapYRow_;
}

void AM_View_AbstractTableControl::resizeTo(float width, float height) {
    if (bounds_.width == width && bounds_.height == height)
        return;
    invalidate();
    alignTo(AM_Rect{bounds_.x, bounds_.y, width, height});
    invalidate();
}

void AM_View_AbstractTableControl::updateLayout() {
    if (columns_.empty())
        return;
    const float rowHeight = getRowHeight();
    float x = offsetXRowIndex_;
    for (auto& column : columns_) {
        if (column->isSquare())
            column->setWidth(rowHeight);
        column->setX(x);
        x += column->getWidth() + gapXColumn_;
    }
    const float right = columns_.back()->getX() + columns_.back()->getWidth();
    rowsAreaHeight_ = getRowsAreaHeight();
    calculatedOffsetXScrollbar_ = right + gapXColumn_ + offsetXScrollbar_;
    float width = master_ == nullptr && slave_ == nullptr ? std::trunc(calculatedOffsetXScrollbar_ + widthScrollbar_ + 5.0f) : right + 10.0f;
    float height = std::trunc(headerOffsetY_ + rowsAreaHeight_ + 5.0f);
    if (!buttons_.empty() && master_ == nullptr) {
        const float y = rowsAreaHeight_ + offsetYToolbar_;
        float tx = offsetXRowIndex_;
        for (auto& button : buttons_) {
            button->setX(tx + button->getOffsetX());
            tx += button->getOffsetX() + button->getWidth();
            button->setY(y);
            button->setHeight(rowHeight);
        }
        width = std::trunc(calculatedOffsetXScrollbar_ + widthScrollbar_ + 5.0f);
        height = std::trunc(headerOffsetY_ + buttons_.back()->getY() + buttons_.back()->getHeight() + 5.0f);
    }
    resizeTo(width, height);
}

void AM_View_AbstractTableControl::hitTest(float relX, float relY, int32_t& row, int32_t& column) const {
    const float pitch = getRowPitch();
    row = pitch > 0.0f ? int32_t(relY / pitch) : 0;
    column = kHitNothing;
    for (const auto& c : columns_)
        if (c->getX() <= relX && relX <= c->getX() + c->getWidth())
            column = c->getColumnId();
    if (column == kHitNothing && calculatedOffsetXScrollbar_ <= relX && relX <= calculatedOffsetXScrollbar_ + widthScrollbar_)
        column = kHitScrollBar;
}

AbstractTableColumn* AM_View_AbstractTableControl::findColumn(int32_t id) const {
    for (const auto& c : columns_)
        if (c->getColumnId() == id)
            return c.get();
    return nullptr;
}

// ---- chains and pages

AM_View_AbstractTableControl* AM_View_AbstractTableControl::head() {
    AM_View_AbstractTableControl* table = this;
    for (int32_t guard = 0; table->master_ != nullptr && guard < 64; ++guard)
        table = table->master_;
    return table;
}

int32_t AM_View_AbstractTableControl::rowOffset() const {
    if (master_ == nullptr)
        return 0;
    // reach(M): the rows shown by M and every table before it.
    int32_t offset = 0;
    const AM_View_AbstractTableControl* m = master_;
    for (int32_t guard = 0; m != nullptr && guard < 64; ++guard) {
        if (m->master_ != nullptr) {
            offset += m->maxDisplayedRows_;
            m = m->master_;
        } else {
            offset += (m->page_ + 1) * m->maxDisplayedRows_;
            break;
        }
    }
    return offset;
}

int32_t AM_View_AbstractTableControl::getVisibleRowCount() {
    return std::max(0, std::min(maxDisplayedRows_, getRowCount() + (addingRow_ ? 1 : 0) - rowOffset()));
}

int32_t AM_View_AbstractTableControl::getLastPage() {
    AM_View_AbstractTableControl* table = this;
    for (int32_t guard = 0; table->master_ != nullptr && guard < 64; ++guard) {
        table = table->master_;
        table->refreshRows();
    }
    AM_View_AbstractTableControl* last = table;
    int32_t remaining = table->getRowCount();
    for (int32_t guard = 0; last != nullptr && guard < 64; ++guard) {
        remaining -= last->maxDisplayedRows_;
        if (last->slave_ == nullptr)
            break;
        last = last->slave_;
    }
    remaining += last->addingRow_ ? 1 : 0;
    if (remaining <= 0)
        return 0;
    return (remaining + last->maxDisplayedRows_ - 1) / last->maxDisplayedRows_;
}

void AM_View_AbstractTableControl::setPage(int32_t page) {
    if (master_ != nullptr) {
        master_->setPage(page);
        return;
    }
    page = std::clamp(page, 0, getLastPage());
    const bool changed = page != page_;
    const bool down = page > page_;
    page_ = page;
    firstRow_ = page * maxDisplayedRows_;
    if (changed && slave_ != nullptr) {
        for (AM_View_AbstractTableControl* t = this; t != nullptr; t = t->slave_) {
            if (t->currentRow_ == -1)
                continue;
            AM_View_AbstractTableControl* neighbour = down ? t->slave_ : t->master_;
            if (neighbour != nullptr)
                neighbour->setCurrentRow(t->currentRow_);
            t->currentRow_ = t->currentDataRow_ = -1;
            break;
        }
        slave_->refreshSlaves();
    }
    invalidate();
}

int32_t AM_View_AbstractTableControl::getPage() const { return master_ != nullptr ? master_->getPage() : page_; }

void AM_View_AbstractTableControl::setCurrentRow(int32_t visibleRow) {
    currentRow_ = visibleRow;
    currentDataRow_ = visibleRow == -1 ? -1 : rowOffset() + firstRow_ + visibleRow;
}

void AM_View_AbstractTableControl::selectRow(int32_t visibleRow, bool clearMaster, bool clearSlave) {
    setCurrentRow(visibleRow);
    if (clearMaster && master_ != nullptr)
        master_->selectRow(-1, true, false);
    if (clearSlave && slave_ != nullptr)
        slave_->selectRow(-1, false, true);
    invalidate();
}

void AM_View_AbstractTableControl::clampFirstRow() {
    const int32_t count = getRowCount();
    if (count < 1) {
        firstRow_ = 0;
        return;
    }
    const int32_t limit = count + (addingRow_ ? 1 : 0) - maxDisplayedRows_ - rowOffset();
    if (firstRow_ > limit || firstRow_ < 0)
        firstRow_ = std::max(limit, 0);
}

void AM_View_AbstractTableControl::refreshSlaves() {
    if (slave_ != nullptr)
        slave_->refreshSlaves();
    invalidate();
    refreshRows();
}

void AM_View_AbstractTableControl::refreshMasters() {
    if (master_ != nullptr)
        master_->refreshMasters();
    invalidate();
    refreshRows();
}

void AM_View_AbstractTableControl::startAddRow(bool on) {
    if (slave_ != nullptr && getRowCount() - rowOffset() >= maxDisplayedRows_) {
        slave_->startAddRow(on);
        return;
    }
    addingRow_ = on;
    if (master_ != nullptr) {
        setPage(getLastPage());
    } else {
        firstRow_ = 2000;
        clampFirstRow();
    }
    invalidate();
}

// ---- drawing

void AM_View_AbstractTableControl::resolveColours() {
    AM_ViewMan* viewMan = getViewMan();
    const auto named = [&](const char* name) -> const AM_Colour* { return viewMan != nullptr ? viewMan->findColour(name) : nullptr; };
    const auto slot = [&](int32_t s, const AM_Colour* fallback) -> const AM_Colour* {
        const AM_Colour* c = getColour(s);
        return c != nullptr ? c : fallback;
    };
    rowOutline_ = slot(kBorder, named("black"));
    rowText_ = slot(kText, named("white"));
    rowFill_ = getColour(kBackground);
    addRowOutline_ = slot(kBorderInactive, named("black"));
    addRowText_ = slot(kTextInactive, named("white"));
    addRowFill_ = getColour(kBackgroundInactive);
    highlightText_ = slot(kTextHighLight, named("red"));
    headerText_ = slot(kHeaderTextColour, rowOutline_);
    currentRowFill_ = slot(kCurrentRowBG, getColour(kBackground) != nullptr ? getColour(kBackground) : named("blue"));
    currentRowText_ = slot(kCurrentRowText, rowText_);
    toolbarInactiveFill_ = slot(kToolbarInactiveBG, addRowFill_);
    coloursResolved_ = true;
}

void AM_View_AbstractTableControl::draw(AM_Context& context) {
    if (!coloursResolved_ || isEditable())
        resolveColours();
    if (deleteAllPane_ != nullptr && deleteAllPane_->isVisible(false))
        deleteAllLatch_ = true;
    applyFont(context);
    context.setFontSize(getFontSize());
    if (isEditable())
        updateLayout();
    const float rowHeight = getRowHeight();
    if (headerFontSize_ > 0.0f) {
        context.saveState();
        context.setPaintColour(headerText_);
        context.setFontSize(headerFontSize_);
        for (const auto& column : columns_) {
            const std::string text = column->getHeaderText();
            if (!text.empty())
                context.drawText(text, AM_Rect{bounds_.x + column->getX(), bounds_.y + 1.0f, column->getWidth(), rowHeight},
                                 column->getAlignment(), 1);
        }
        context.restoreState();
        context.setFontSize(getFontSize());
    }
    clampFirstRow();
    drawRows(context);
    if (master_ != nullptr)
        return;
    if (slave_ == nullptr)
        drawScrollBar(context);
    for (auto& button : buttons_)
        button->draw(context, false, rowHeight);
}

void AM_View_AbstractTableControl::drawRows(AM_Context& context) {
    context.setFontSize(getFontSize());
    const int32_t visible = getVisibleRowCount();
    const int32_t count = getRowCount();
    const int32_t offset = rowOffset();
    // Rows that a redraw of part of the table leaves out of its clip are not drawn (the cells
    // keep inside their row; the margin of a row above and below holds what text overhangs).
    const AM_Rect clip = context.getClipBounds();
    const float rowHeight = getRowHeight();
    for (int32_t i = 0; i < visible; ++i) {
        const int32_t r = firstRow_ + i + offset;
        int32_t kind = r == currentDataRow_ ? kCurrentRow : kNormalRow;
        if (r == count && addingRow_)
            kind = kAddRow;
        const float y = headerOffsetY_ + float(i) * getRowPitch();
        const float top = bounds_.y + y;
        if (top + 2.0f * rowHeight < clip.y || top - rowHeight > clip.bottom())
            continue;
        drawRow(context, r, kind, y);
    }
}

void AM_View_AbstractTableControl::drawRow(AM_Context& context, int32_t row, int32_t kind, float y) {
    const AM_Colour* outline = rowOutline_;
    const AM_Colour* text = rowText_;
    const AM_Colour* fill = rowFill_;
    if (kind == kCurrentRow) {
        text = currentRowText_;
        fill = currentRowFill_;
    } else if (kind == kAddRow) {
        outline = addRowOutline_;
        text = addRowText_;
        fill = addRowFill_;
    }
    const float rowHeight = getRowHeight();
    char number[16];
    std::snprintf(number, sizeof(number), "%d", int(row + 1));
    context.setPaintColour(headerText_);
    context.drawText(number, AM_Rect{bounds_.x, bounds_.y + y, 4.0f * getFontSize(), rowHeight}, 2, 1);
    for (auto& column : columns_)
        column->drawCell(context, row, y, rowHeight, outline, text, fill);
}

void AM_View_AbstractTableControl::drawTextCell(float columnX, AM_Context& context, const char* text, float rowY, float width,
                                                const AM_Colour* outline, const AM_Colour* textColour, const AM_Colour* fill,
                                                int32_t alignment) {
    const float X = bounds_.x + columnX, Y = bounds_.y + rowY;
    const float rowHeight = getRowHeight();
    if (fill != nullptr) {
        context.setPaintColour(fill);
        context.fillRect(AM_Rect{X + 1.0f, Y + 1.0f, width - 2.0f, rowHeight - 2.0f});
    }
    context.setPaintColour(outline);
    context.strokeRect(AM_Rect{X + 0.5f, Y + 0.5f, width - 1.0f, rowHeight - 1.0f}, 1.0f);
    if (text == nullptr || text[0] == '\0')
        return;
    const float indent = alignment == 0 ? 0.5f * getFontSize() : 0.0f;
    context.setPaintColour(textColour);
    context.drawText(text, AM_Rect{X + indent, Y + getFontVOffset(), width - indent, 1.1f * getFontSize()}, alignment, getFontVAlignment());
}

void AM_View_AbstractTableControl::drawButtonCell(float x, AM_Context& context, const char* text, float y, float width,
                                                  const AM_Colour* outline, const AM_Colour* textColour, const AM_Colour* fill) {
    const float X = bounds_.x + x, Y = bounds_.y + y;
    const float rowHeight = getRowHeight();
    if (fill != nullptr) {
        context.setPaintColour(fill);
        context.fillRect(AM_Rect{X + 1.0f, Y + 1.0f, width - 2.0f, rowHeight - 2.0f});
    }
    context.setPaintColour(outline);
    context.strokeRect(AM_Rect{X + 0.5f, Y + 0.5f, width - 1.0f, rowHeight - 1.0f}, 1.0f);
    context.setPaintColour(textColour);
    context.drawText(text != nullptr ? text : "", AM_Rect{X, Y + getFontVOffset(), width, 1.1f * getFontSize()}, 1, getFontVAlignment());
}

float AM_View_AbstractTableControl::getCurrentScrolHandleOffsetY() const {
    const float W = widthScrollbar_;
    const float areaTop = bounds_.y + trackTop_ + 1.0f + 0.15f * W;
    const int32_t n = const_cast<AM_View_AbstractTableControl*>(this)->getRowCount() + (addingRow_ ? 1 : 0);
    if (n > maxDisplayedRows_)
        return areaTop + float(firstRow_ + rowOffset()) * handleStep_;
    return areaTop;
}

void AM_View_AbstractTableControl::drawScrollBar(AM_Context& context) {
    const float W = widthScrollbar_;
    const float X = bounds_.x + calculatedOffsetXScrollbar_;
    const float T = bounds_.y + headerOffsetY_;
    const int32_t n = getRowCount() + (addingRow_ ? 1 : 0);
    const int32_t m = maxDisplayedRows_;
    const AM_Rect up{X + 0.5f, T + 0.5f, W - 1.0f, W - 1.0f};
    context.setPaintColour(rowOutline_);
    context.strokeRect(up, 1.0f);
    if (const AM_Graphic* g = getGraphic(kScrollUp))
        g->drawFrameValue(context, up, 1.0f, 1.0f);

    trackTop_ = headerOffsetY_ + 1.2f * W;
    trackHeight_ = rowsAreaHeight_ - 2.4f * W;
    const AM_Rect track{X + 1.0f, bounds_.y + trackTop_ + 1.0f, W - 2.0f, trackHeight_ - 2.0f};
    if (const AM_Colour* bg = getColour(kScrollbarBG)) {
        context.setPaintColour(bg);
        context.fillRect(track);
    }
    context.setPaintColour(rowOutline_);
    context.strokeRect(track, 1.0f);

    const AM_Rect area{track.x + 0.15f * W, track.y + 0.15f * W, track.width - 0.3f * W, track.height - 0.3f * W};
    handleHeight_ = std::min(std::max(n > 0 ? float(m) * area.height / float(n) : area.height, 2.0f * W), area.height);
    // An empty table or one that fits has no steps; its handle fills the track.
    if (n <= m)
        handleHeight_ = area.height;
    handleStep_ = n > m ? (area.height - handleHeight_) / float(n - m) : 0.0f;
    float handleTop = area.y;
    if (n > m) {
        handleTop = area.y + float(firstRow_ + rowOffset()) * handleStep_;
        scrollHandleOffsetY_ = handleTop;
    } else {
        scrollHandleOffsetY_ = area.y;
    }
    if (std::fabs(getCurrentScrolHandleOffsetY() - handleTop) > 0.01f)
        AM_STD::logString("getCurrentScrolHandleOffsetY() != scrollHandleOffsetY needs fix");
    if (const AM_Colour* handle = getColour(kScrollbarHandle))
        context.setPaintColour(handle);
    context.fillRect(AM_Rect{area.x + 0.5f, handleTop + 0.5f, area.width - 1.0f, handleHeight_ - 1.0f});

    downBoxTop_ = rowsAreaHeight_ - W;
    const AM_Rect down{X + 0.5f, T + rowsAreaHeight_ - W + 0.5f, W - 1.0f, W - 1.0f};
    context.setPaintColour(rowOutline_);
    context.strokeRect(down, 1.0f);
    if (const AM_Graphic* g = getGraphic(kScrollDown))
        g->drawFrameValue(context, down, 1.0f, 1.0f);
}

// ---- mouse

bool AM_View_AbstractTableControl::mouseDown(vec2 point, uint32_t modifiers) {
    invalidate();
    dragOrigin_ = point;
    if (point.y - bounds_.y < headerOffsetY_)
        return false;
    const float relY = point.y - (bounds_.y + headerOffsetY_);
    const float relX = point.x - bounds_.x;
    if (relY > rowsAreaHeight_ + 3.0f) {
        for (auto& button : buttons_)
            if (relX >= button->getX() && relX <= button->getX() + button->getWidth() && relY >= button->getY() &&
                relY <= button->getY() + button->getHeight() && button->getInteraction() != nullptr)
                button->getInteraction()->mouseDown(point, modifiers, currentDataRow_);
        return false;
    }
    int32_t row = 0, column = kHitNothing;
    hitTest(relX, relY, row, column);
    if (column == kHitNothing)
        return false;
    if (column == kHitScrollBar) {
        if (master_ != nullptr || slave_ != nullptr)
            return false;
        const float W = widthScrollbar_;
        if (relY <= headerOffsetY_ + 1.2f * W && firstRow_ > 0) {
            --firstRow_;
            invalidate();
            return false;
        }
        if (relY >= rowsAreaHeight_ - W && firstRow_ <= std::max(getRowCount() - maxDisplayedRows_, 0)) {
            ++firstRow_;
            invalidate();
            return false;
        }
        handleDrag_ = true;
        const float handleTop = scrollHandleOffsetY_ - bounds_.y - headerOffsetY_;
        if (relY >= handleTop && relY < handleTop + handleHeight_)
            grabOffset_ = relY - handleTop;
        return true;
    }
    if (row > maxDisplayedRows_ - 1)
        return false;
    const int32_t d = toDataRow(row);
    if (d > getRowCount() + (addingRow_ ? 1 : 0) - 1)
        return false;
    selectRow(row, true, true);
    currentColumn_ = column;
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->onTimer();
    AbstractTableColumn* c = findColumn(column);
    return c != nullptr && c->getInteraction() != nullptr && c->getInteraction()->mouseDown(point, modifiers, d);
}

void AM_View_AbstractTableControl::mouseDoubleClick(vec2 point, uint32_t modifiers) {
    mouseDown(point, modifiers);
    if (point.y - bounds_.y < headerOffsetY_)
        return;
    const float relY = point.y - (bounds_.y + headerOffsetY_);
    const float relX = point.x - bounds_.x;
    if (relY > rowsAreaHeight_ + 3.0f)
        return;
    int32_t row = 0, column = kHitNothing;
    hitTest(relX, relY, row, column);
    if (column < 0 || row > maxDisplayedRows_ - 1 || toDataRow(row) > getRowCount() + (addingRow_ ? 1 : 0) - 1)
        return;
    setCurrentRow(row);
    invalidate();
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->onTimer();
    if (AbstractTableColumn* c = findColumn(column); c != nullptr && c->getInteraction() != nullptr)
        c->getInteraction()->doubleClick(point, modifiers);
}

void AM_View_AbstractTableControl::mouseDrag(vec2 point, uint32_t) { handleDrag(point); }

bool AM_View_AbstractTableControl::handleDrag(vec2 point) {
    const vec2 movement{point.x - dragOrigin_.x, point.y - dragOrigin_.y};
    if (handleDrag_) {
        const float yy = std::trunc(point.y - bounds_.y);
        if (yy < trackTop_ || yy > trackTop_ + trackHeight_)
            return false;
        float g = yy - (getCurrentScrolHandleOffsetY() + grabOffset_ - bounds_.y);
        const float step = handleStep_;
        bool moved = false;
        while (g < -1.0f && step < std::fabs(g) && firstRow_ >= 1) {
            --firstRow_;
            g += step;
            moved = true;
        }
        while (g > 1.0f && step < std::fabs(g) && firstRow_ <= getRowCount() - maxDisplayedRows_) {
            ++firstRow_;
            g -= step;
            moved = true;
        }
        if (!moved)
            return false;
        dragOrigin_ = point;
        invalidate();
        return true;
    }
    bool changed = false;
    for (auto& column : columns_) {
        AbstractTableColumnInteraction* interaction = column->getInteraction();
        if (interaction != nullptr && interaction->isPressed() && interaction->onMouseDrag(point, movement)) {
            dragOrigin_ = point;
            changed = true;
        }
    }
    if (changed)
        invalidate();
    return changed;
}

void AM_View_AbstractTableControl::mouseUp(vec2 point, uint32_t) {
    handleDrag_ = false;
    for (auto& column : columns_)
        if (column->getInteraction() != nullptr)
            column->getInteraction()->mouseUp(point);
    if (slave_ != nullptr)
        slave_->refreshSlaves();
    if (master_ != nullptr)
        master_->refreshMasters();
}

void AM_View_AbstractTableControl::mouseWheel(int32_t steps, uint32_t) {
    if (master_ != nullptr || slave_ != nullptr)
        return;
    if (steps > 0 && firstRow_ > 0) {
        --firstRow_;
        invalidate();
    } else if (steps < 0 && getRowCount() - maxDisplayedRows_ >= firstRow_) {
        ++firstRow_;
        invalidate();
    }
}

bool AM_View_AbstractTableControl::keyChar(int32_t key, uint32_t modifiers) {
    (void)modifiers;
    const int32_t count = getRowCount();
    const auto selectData = [&](int32_t data) {
        data = std::clamp(data, 0, std::max(count - 1, 0));
        if (count == 0)
            return;
        // Scroll (or page) so that the row is visible, then select it.
        AM_View_AbstractTableControl* h = head();
        if (master_ == nullptr && slave_ == nullptr) {
            if (data < firstRow_)
                firstRow_ = data;
            else if (data >= firstRow_ + maxDisplayedRows_)
                firstRow_ = data - maxDisplayedRows_ + 1;
            selectRow(data - firstRow_, true, true);
            return;
        }
        for (AM_View_AbstractTableControl* t = h; t != nullptr; t = t->slave_) {
            const int32_t start = t->firstRow_ + t->rowOffset();
            if (data >= start && data < start + t->maxDisplayedRows_) {
                t->selectRow(data - start, true, true);
                return;
            }
        }
    };
    switch (key) {
    case kKeyUp:
    case kKeyDown: {
        if (count == 0)
            return true;
        // The selection of the chain, wherever it is.
        int32_t data = -1;
        for (AM_View_AbstractTableControl* t = head(); t != nullptr && data < 0; t = t->slave_)
            data = t->currentDataRow_;
        if (data < 0 || data >= count)
            data = key == kKeyUp ? count : -1;
        const int32_t target = key == kKeyUp ? data - 1 : data + 1;
        if (target < 0 || target >= count)
            return true;
        if (master_ != nullptr || slave_ != nullptr) {
            // Page when the target lies outside the chain's rows.
            AM_View_AbstractTableControl* h = head();
            int32_t shown = 0;
            for (AM_View_AbstractTableControl* t = h; t != nullptr; t = t->slave_)
                shown += t->maxDisplayedRows_;
            const int32_t start = h->firstRow_;
            if (target < start)
                h->setPage(h->getPage() - 1);
            else if (target >= start + shown)
                h->setPage(h->getPage() + 1);
        }
        selectData(target);
        return true;
    }
    case 11:  // Page Up
        if (master_ != nullptr || slave_ != nullptr)
            setPage(getPage() - 1);
        else {
            firstRow_ = std::max(0, firstRow_ - maxDisplayedRows_);
            invalidate();
        }
        return true;
    case 12:  // Page Down
        if (master_ != nullptr || slave_ != nullptr)
            setPage(getPage() + 1);
        else {
            firstRow_ += maxDisplayedRows_;
            clampFirstRow();
            invalidate();
        }
        return true;
    case kKeyDelete:
        if (currentDataRow_ >= 0 && currentDataRow_ < count) {
            deleteRow(currentDataRow_);
            invalidate();
        }
        return true;
    case kKeyReturn: {
        if (currentDataRow_ < 0 || currentDataRow_ > count + (addingRow_ ? 1 : 0) - 1)
            return true;
        AbstractTableColumn* column = findColumn(currentColumn_);
        if (column == nullptr && !columns_.empty())
            column = columns_.front().get();
        if (column != nullptr && column->getInteraction() != nullptr)
            column->getInteraction()->openEditor(currentDataRow_);
        return true;
    }
    default:
        return false;
    }
}

// ---- menus

void AM_View_AbstractTableControl::beginValueMenu(vec2 point) {
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->beginMenu(this, point, 0);
}

void AM_View_AbstractTableControl::addValueMenuItems(int32_t kind, int32_t first, int32_t last, int32_t current,
                                                     const iView_PropertyInterface::ValueName* names, int32_t nameCount) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr || names == nullptr)
        return;
    for (int32_t v = std::max(first, 0); v <= last && v < nameCount; ++v)
        viewMan->addMenuItem(0, AM_MenuCommand::make(kValueMenuCommand, kind), names[v],
                             AM_MenuFlags::kCheckable | (v == current ? AM_MenuFlags::kChecked : 0), const_cast<char*>(names[v]));
}

bool AM_View_AbstractTableControl::beginCellTextInput(AbstractTableColumnInteraction* interaction, int32_t row, const char* initial) {
    std::snprintf(textBuffer_, sizeof(textBuffer_), "%s", initial != nullptr ? initial : "");
    textInteraction_ = interaction;
    textRow_ = row;
    if (!AM_Controls::beginTextInput(this, textBuffer_, int32_t(sizeof(textBuffer_)), false)) {
        textInteraction_ = nullptr;
        return false;
    }
    return true;
}

bool AM_View_AbstractTableControl::buildContextMenu(vec2 point, bool topLevel) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    if (topLevel)
        beginContextMenu(point);
    AM_ViewControl::buildContextMenu(point, false);
    viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    const int32_t panes = viewMan->addSubMenu(0, "Attach Pane", this);
    if (panes > 0)
        sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kListPanes, panes, deleteAllPane_);
    viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    const int32_t masters = viewMan->addSubMenu(0, "Master Table", this);
    if (masters > 0 && viewMan->getRootControl() != nullptr)
        viewMan->getRootControl()->forEachControl([&](AM_GuiObject& object) {
            auto* table = dynamic_cast<AM_View_AbstractTableControl*>(&object);
            if (table == nullptr || table == this || std::strcmp(table->getTypeName(), getTypeName()) != 0)
                return;
            viewMan->addMenuItem(masters, AM_MenuCommand::make(kMasterTableCommand, 0), table->getName(), table,
                                 AM_MenuFlags::kCheckable | (table == master_ ? AM_MenuFlags::kChecked : 0), table);
        });
    viewMan->addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    return topLevel ? viewMan->runMenu() : false;
}

bool AM_View_AbstractTableControl::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (!chosen)
        return true;
    bool handled = false;
    const int32_t kind = AM_MenuCommand::kind(item.command);
    if (tag == kContextMenuTag && kind == kMasterTableCommand && item.data != nullptr) {
        auto* master = static_cast<AM_View_AbstractTableControl*>(item.data);
        if (master != this)
            setMasterTable(master);
        handled = true;
    } else if (tag == kContextMenuTag && kind == AM_ViewMessage::kObjectChoice && item.command < 0x10000) {
        deleteAllPane_ = static_cast<AM_ViewControl*>(item.object != nullptr ? item.object : item.data);
        handled = true;
    } else {
        handled = AM_FontControl::handleMenuCommand(x, tag, chosen, item);
    }
    if (isEditable()) {
        updateLayout();
        invalidate();
    }
    return handled;
}
