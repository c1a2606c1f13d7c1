/*
 * Shows the tags of one tag group as a grid of cells and lets clicks set or clear them on the
 * current preset. The vocabulary and the library calls both go through the interface's "Presets"
 * list, which may appear later than this control, so the group is kept by name and looked up again
 * when drawing, clicking or receiving text. The connected parameter delivers the selection as
 * text, which is parsed into tag ids; clicks change those ids first and then the library. A group
 * is shown as plain cells, as opposite pairs, or in column mode, where a left column of subgroups
 * opens a right column with the remaining tags of one of them.
 */
#include "browser/AM_View_PresetTagger.h"

#include <algorithm>
#include <cmath>

#include "controls/AM_View_ModalMessageBox.h"
#include "engine/objects/ParamInfo.h"
#include "gui/AM_PortRecord.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_ViewMan.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_TagDescription.h"
#include "presets/ModulePresetList.h"
#include "render/AM_Context.h"

namespace {

const AM_PortDescriptor kPorts[] = {{0, "Tags", 2, {AM_ParamType::kComplexText, AM_ParamType::kComplex}}};
// The constructor passes the number of these names to initPorts as a literal 5, so the two have to
// change together.
const char* const kColours[] = {"Background", "Border", "Text", "BackSelect", "TextSelect"};

// Geometry falls on twentieths of a pixel.
float floor20(float v) { return std::floor(v * 20.0f) / 20.0f; }

}  // namespace

AM_View_PresetTagger* AM_View_PresetTagger::create(AM_ViewMan* viewMan, const AM_Rect& bounds) {
    return new AM_View_PresetTagger(viewMan, bounds);
}

AM_View_PresetTagger::AM_View_PresetTagger(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_FontControl(viewMan, bounds) {
    initPorts(0, 1, kPorts, 0, nullptr, 5, kColours, 0, nullptr, false);
    setTypeName("PresetTagger");
    setTagGroup("Categories");
    arrowWidth_ = 20.0f;
    rows_ = 10;
    opened_ = -1;
}

AM_View_PresetTagger::~AM_View_PresetTagger() { setTagGroup(""); }

// Returns how many entries this call appended, those of the base class included, and not the
// table's size, since the caller's table may already hold others.
int32_t AM_View_PresetTagger::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_FontControl::getPropertyTable(table);
    table.push_back(describe(kFloat, "ArrowWidth", &arrowWidth_, 5, 40, 20, 1));
    table.push_back(describe(kInteger, "Rows", &rows_, 5, 20, 10, 1));
    return int32_t(table.size() - first);
}

ModulePresetList* AM_View_PresetTagger::findList() const {
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
    return vi != nullptr ? vi->findPresetListener("Presets") : nullptr;
}

// Null until there is a view interface, a preset list and a database. The pointer is looked up
// anew at each use and not stored; group_, however, keeps pointing into the description it came
// from.
const AM_Tags::Description* AM_View_PresetTagger::vocabulary() const {
    ModulePresetList* list = findList();
    return list != nullptr && list->getDatabase() != nullptr ? &list->getDatabase()->impl()->tagDescription() : nullptr;
}

std::vector<const AM_Tags::TagGroup*> AM_View_PresetTagger::subGroups() const {
    const AM_Tags::Description* tags = vocabulary();
    return tags != nullptr && group_ != nullptr ? tags->getSubGroups(*group_) : std::vector<const AM_Tags::TagGroup*>{};
}

// Stores the name before looking for the vocabulary, so that findGroup can repeat the call later
// if the library is not there yet. Once the group is found, this also decides between plain,
// flattened and column display. An opened_ of -1 means that no subgroup is open and lets draw
// choose one.
void AM_View_PresetTagger::setTagGroup(const std::string& name) {
    groupName_ = name;
    const AM_Tags::Description* tags = vocabulary();
    if (tags == nullptr)
        return;  // taken up once the library is there (findGroup)
    if (name.empty()) {
        group_ = nullptr;
        opened_ = -1;
        return;
    }
    flat_.clear();
    group_ = tags->findGroupByName(name);
    opened_ = -1;
    if (group_ == nullptr)
        return;
    const int32_t n = int32_t(tags->countEntries(*group_));
    size_t m = 0;
    const std::vector<const AM_Tags::TagGroup*> subs = tags->getSubGroups(*group_);
    for (const AM_Tags::TagGroup* sub : subs)
        m = std::max(m, sub->tags.size());
    // The first tag of a subgroup stands for the subgroup in the left column, so the right column
    // needs one row less than the largest subgroup has tags: 8 tags give 7. With no subgroups, or
    // only empty ones, the maximum keeps this at 0 instead of -1.
    const int32_t k = std::max(int32_t(m) - 1, 0);
    columnMode_ = false;
    if (k == 0)
        return;
    // When the vocabulary does not display its groups, the subgroups' tags are strung together in
    // subgroup order and shown as one plain list; flat_ being filled is what switches the entry
    // methods to it.
    if (!tags->displaysGroups()) {
        for (const AM_Tags::TagGroup* sub : subs)
            for (const AM_Tags::Tag& tag : sub->tags)
                flat_.push_back(tag.id);
        return;
    }
    columnMode_ = true;
    // Both columns share one row height, so the row count is raised until the longer one fits: 10
    // rows, 12 left entries and 7 right entries give 12 rows.
    rows_ = std::max({rows_, n, k});
}

// Retries a lookup that came before the library was ready. It does nothing once a group is set, so
// it is cheap enough to call on each draw and click.
void AM_View_PresetTagger::findGroup() {
    if (group_ == nullptr && !groupName_.empty() && vocabulary() != nullptr)
        setTagGroup(groupName_);
}

// The connected parameter's name picks the group; with another name the present group stays.
bool AM_View_PresetTagger::connectParameterPort(int32_t port, const ParamInfo* param) {
    if (port == 0 && param != nullptr) {
        if (param->matchesName("MetaCat"))
            setTagGroup("Categories");
        else if (param->matchesName("MetaF"))
            setTagGroup("Features");
        else if (param->matchesName("MetaCha"))
            setTagGroup("Character");
    }
    return AM_FontControl::connectParameterPort(port, param);
}

// The numeric value serves only as a signal that something changed. The tags themselves are read
// as text from the interface by the parameter's ID; without an interface the text is empty, which
// clears the selection.
void AM_View_PresetTagger::setPortValue(int32_t port, const float* value) {
    AM_FontControl::setPortValue(port, value);
    const AM_PortRecord* record = getPort(port);
    if (port != 0 || group_ == nullptr || record == nullptr || record->param == nullptr)
        return;
    AM_View_Interface* vi = getViewMan()->getViewInterface();
    setSelectionText(vi != nullptr ? vi->getTextParameter(record->param->ParamID, 4096) : std::string());
}

// Replaces the selection with what the text names within the current group. It changes the display
// only and writes nothing to the library, so an update coming from the parameter is not sent back
// as an edit.
void AM_View_PresetTagger::setSelectionText(const std::string& text) {
    findGroup();
    selection_.clear();
    const AM_Tags::Description* tags = vocabulary();
    if (group_ != nullptr && tags != nullptr && !text.empty())
        selection_ = tags->parseTagNames(text, *group_);
    invalidate();
}

void AM_View_PresetTagger::setVisible(bool visible, uint32_t layerMask, bool withChildren) {
    AM_FontControl::setVisible(visible, layerMask, withChildren);
    // Sent after the base class has changed the visibility, and only in column mode with a root
    // control present; the argument is 1 for shown and 0 for hidden.
    if (columnMode_ && getViewMan() != nullptr && getViewMan()->getRootControl() != nullptr)
        sendMessage(0, kMsgColumnModeShown, visible ? 1 : 0, this);
}

// ---- entries and cells

int32_t AM_View_PresetTagger::countLeftEntries() const {
    if (group_ == nullptr)
        return 0;
    if (!flat_.empty())
        return int32_t(flat_.size());
    if (!group_->tags.empty())
        return int32_t(group_->tags.size());
    return int32_t(subGroups().size());
}

// Needs a group and an index below countLeftEntries(); at() throws beyond that. A subgroup is
// represented by its first tag, and an empty one gives -1.
int64_t AM_View_PresetTagger::tagAt(int32_t index) const {
    if (!flat_.empty())
        return flat_.at(size_t(index));
    if (!group_->tags.empty())
        return group_->tags.at(size_t(index)).id;
    const AM_Tags::TagGroup* sub = subGroups().at(size_t(index));
    return sub->tags.empty() ? -1 : sub->tags.front().id;
}

std::string AM_View_PresetTagger::labelAt(int32_t index) const {
    if (!flat_.empty())
        return vocabulary()->getTagName(flat_.at(size_t(index)), 2);
    if (!group_->tags.empty())
        return group_->tags.at(size_t(index)).name;
    const AM_Tags::TagGroup* sub = subGroups().at(size_t(index));
    return sub->tags.empty() ? sub->name : sub->tags.front().name;
}

// Column mode and opposite pairs have a fixed two columns. Otherwise the entries run down one
// column after another: 23 entries at 10 rows make 23 / 10 + 1 = 3 columns.
int32_t AM_View_PresetTagger::countColumns() const {
    if (columnMode_ || (group_ != nullptr && group_->mode == AM_Tags::kGroupOppositePairs))
        return 2;
    return countLeftEntries() / std::max(rows_, 1) + 1;
}

// The column argument counts only in column mode; the other layouts work it out from the index. In
// opposite pairs index 5 lands in column 1, row 2, beside its partner at index 4. In a plain list
// with 10 rows, index 23 lands in column 2, row 3. Drawing and hit testing both use this method,
// so they agree on the cells.
AM_Rect AM_View_PresetTagger::cellRect(int32_t column, int32_t index) const {
    float w = bounds_.width;
    const int32_t rows = std::max(rows_, 1);
    int32_t row = index;
    if (columnMode_) {
        w -= arrowWidth_;
    } else if (group_ != nullptr && group_->mode == AM_Tags::kGroupOppositePairs) {
        column = index % 2;
        row = index / 2;
    } else {
        row = index % rows;
        column = index / rows;
    }
    const float cellHeight = bounds_.height / float(rows);
    const float cellWidth = w / float(countColumns());
    float x = bounds_.x + cellWidth * float(column);
    // The arrow's strip was taken off the width before it was divided, so the right column is
    // shifted past it here.
    if (columnMode_ && column == 1)
        x += arrowWidth_;
    return AM_Rect{floor20(x), floor20(bounds_.y + cellHeight * float(row)), floor20(cellWidth), floor20(cellHeight)};
}

// ---- drawing

void AM_View_PresetTagger::draw(AM_Context& context) {
    applyFont(context);
    findGroup();
    if (group_ == nullptr)
        return;
    AM_ViewMan* viewMan = getViewMan();
    auto colour = [&](int32_t slot, const char* fallback) -> const AM_Colour* {
        if (const AM_Colour* c = getColour(slot))
            return c;
        return viewMan != nullptr ? viewMan->findColour(fallback) : nullptr;
    };
    const AM_Colour* background = colour(kBackground, "grey");
    const AM_Colour* border = colour(kBorder, "black");
    const AM_Colour* text = colour(kText, "white");
    // Without selection colours of their own, selected cells take the plain ones and look like the
    // others.
    const AM_Colour* backSelect = getColour(kBackSelect) != nullptr ? getColour(kBackSelect) : background;
    const AM_Colour* textSelect = getColour(kTextSelect) != nullptr ? getColour(kTextSelect) : text;
    auto cell = [&](const AM_Rect& r, bool selected, const std::string& label) {
        context.setPaintColour(selected ? backSelect : background);
        context.fillRect(r);
        context.setPaintColour(border);
        // Moved in by half a pixel so that the line, one unit wide, lies inside the cell.
        context.strokeRect(AM_Rect{r.x + 0.5f, r.y + 0.5f, r.width - 1.0f, r.height - 1.0f}, 1.0f);
        context.setPaintColour(selected ? textSelect : text);
        context.drawText(label, r, getFontAlignment(), getFontVAlignment());
    };
    const std::vector<const AM_Tags::TagGroup*> subs = subGroups();
    const int32_t entries = countLeftEntries();
    for (int32_t i = 0; i < entries; ++i) {
        bool selected = isSelected(tagAt(i));
        // In column mode a left cell also counts as selected when one of its subgroup's further
        // tags is, so a closed subgroup still shows that it holds a selection.
        if (columnMode_ && size_t(i) < subs.size())
            selected = std::any_of(subs[size_t(i)]->tags.begin(), subs[size_t(i)]->tags.end(),
                                   [this](const AM_Tags::Tag& t) { return isSelected(t.id); });
        const AM_Rect r = cellRect(0, i);
        cell(r, selected, labelAt(i));
        // Drawing changes state here: with nothing open, the first selected entry becomes the
        // opened one. This comes before the arrow test and before the right column is drawn, so
        // both appear in the same pass.
        if (opened_ == -1 && selected)
            opened_ = i;
        if (columnMode_ && i == opened_) {
            const vec2 points[] = {{r.right(), r.y}, {r.right(), r.bottom()}, {r.right() + arrowWidth_, r.y + r.height / 2.0f}};
            context.setPaintColour(border);
            context.fillPolygon(points, 3, false);
        }
    }
    if (columnMode_ && opened_ >= 0 && size_t(opened_) < subs.size()) {
        const AM_Tags::TagGroup* sub = subs[size_t(opened_)];
        // Starts at 1 because tag 0 is the left cell; tag j therefore sits in row j - 1 of the
        // right column.
        for (size_t j = 1; j < sub->tags.size(); ++j)
            cell(cellRect(1, int32_t(j - 1)), isSelected(sub->tags[j].id), sub->tags[j].name);
    }
}

// ---- clicks

bool AM_View_PresetTagger::isSelected(int64_t tag) const { return std::find(selection_.begin(), selection_.end(), tag) != selection_.end(); }

// Keeps the ids free of duplicates.
void AM_View_PresetTagger::select(int64_t tag) {
    if (!isSelected(tag))
        selection_.push_back(tag);
}

void AM_View_PresetTagger::deselect(int64_t tag) { selection_.erase(std::remove(selection_.begin(), selection_.end(), tag), selection_.end()); }

// Mode 2 passes true to removeTag and other modes pass false. The callers give 0 where another
// library change follows in the same click. Without a current preset the library is left alone and
// just the displayed selection changes.
void AM_View_PresetTagger::removeFromLibrary(int64_t tag, int32_t mode) {
    ModulePresetList* list = findList();
    if (list != nullptr && list->getCurrentPresetID().has_value())
        list->removeTag(*list->getCurrentPresetID(), tag, mode == 2);
}

// The caller has already selected the tag; if the list refuses it, tagRefused takes it out of the
// selection again and queues a message.
void AM_View_PresetTagger::addToLibrary(int64_t tag) {
    ModulePresetList* list = findList();
    if (list != nullptr && list->getCurrentPresetID().has_value() && !list->addTag(*list->getCurrentPresetID(), tag, 2))
        tagRefused(tag);
}

void AM_View_PresetTagger::tagRefused(int64_t tag) {
    deselect(tag);
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->queueModal(new AM_View_SimpleMessageBox(viewMan, "Tag could not be set.", "Preset exceeded maximum number of category tags."));
}

bool AM_View_PresetTagger::mouseDown(vec2 point, uint32_t) {
    findGroup();
    if (group_ != nullptr) {
        // The right and bottom edges are excluded, so a point on the edge between two cells does
        // not hit both.
        auto inside = [&point](const AM_Rect& r) { return point.x >= r.x && point.x < r.right() && point.y >= r.y && point.y < r.bottom(); };
        bool done = false;
        for (int32_t i = 0; i < countLeftEntries() && !done; ++i)
            if (inside(cellRect(0, i))) {
                clickLeft(i);
                done = true;
            }
        const std::vector<const AM_Tags::TagGroup*> subs = subGroups();
        // The done flag matters here: a click on the left may just have opened another subgroup,
        // and the same click must not go on to its right column.
        if (!done && columnMode_ && opened_ >= 0 && size_t(opened_) < subs.size())
            for (size_t j = 1; j < subs[size_t(opened_)]->tags.size() && !done; ++j)
                if (inside(cellRect(1, int32_t(j - 1)))) {
                    clickRight(int32_t(j - 1));
                    done = true;
                }
    }
    invalidate();
    return true;
}

// In column mode the first click on a subgroup only opens it, and a click on the opened one
// toggles it. Toggling acts on the whole subgroup: if further tags are selected, they are cleared
// and the main tag stays off; if none is, the main tag is set.
void AM_View_PresetTagger::clickLeft(int32_t i) {
    const std::vector<const AM_Tags::TagGroup*> subs = subGroups();
    if (columnMode_ && i != opened_) {
        opened_ = i;
        return;
    }
    const int64_t t = tagAt(i);
    if (!isSelected(t)) {
        if (columnMode_ && size_t(i) < subs.size()) {
            bool removed = false;
            for (size_t j = 1; j < subs[size_t(i)]->tags.size(); ++j)
                if (const int64_t s = subs[size_t(i)]->tags[j].id; isSelected(s)) {
                    deselect(s);
                    removeFromLibrary(s, 2);
                    removed = true;
                }
            if (removed) {
                std::sort(selection_.begin(), selection_.end());
                return;
            }
        }
        select(t);
        if (group_->mode == AM_Tags::kGroupOppositePairs) {
            // Opposites are an even id and the odd id after it: 7 pairs with 6, and 6 with 7. The
            // vocabulary has to number its pairs that way.
            const int64_t partner = t % 2 != 0 ? t - 1 : t + 1;
            if (isSelected(partner)) {
                deselect(partner);
                removeFromLibrary(partner, 0);
            }
        }
        addToLibrary(t);
        std::sort(selection_.begin(), selection_.end());
    } else {
        deselect(t);
        if (columnMode_ && size_t(i) < subs.size())
            for (size_t j = 1; j < subs[size_t(i)]->tags.size(); ++j)
                if (const int64_t s = subs[size_t(i)]->tags[j].id; isSelected(s)) {
                    deselect(s);
                    removeFromLibrary(s, 0);
                }
        removeFromLibrary(t, 2);
    }
}

// j is the row in the right column, so the tag is at j + 1. A subgroup's main tag and its further
// tags replace one another: choosing a further tag drops the main one.
void AM_View_PresetTagger::clickRight(int32_t j) {
    const AM_Tags::TagGroup* sub = subGroups().at(size_t(opened_));
    const int64_t main = sub->tags.front().id;
    const int64_t s = sub->tags.at(size_t(j) + 1).id;
    if (!isSelected(s)) {
        select(s);
        if (isSelected(main)) {
            deselect(main);
            removeFromLibrary(main, 0);
        }
        addToLibrary(s);
        std::sort(selection_.begin(), selection_.end());
    } else {
        deselect(s);
        removeFromLibrary(s, 2);
        // Clearing the last further tag brings the main tag back, so the subgroup stays set. With
        // two further tags selected, the first click just removes one; the second removes the
        // other and selects the main tag.
        const bool others = std::any_of(sub->tags.begin() + 1, sub->tags.end(), [this](const AM_Tags::Tag& t) { return isSelected(t.id); });
        if (!others) {
            select(main);
            std::sort(selection_.begin(), selection_.end());
            addToLibrary(main);
        }
    }
}
