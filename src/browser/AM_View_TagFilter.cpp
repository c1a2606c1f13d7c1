/*
 * Shows the tags of the preset vocabulary as collapsible sections of clickable items and keeps the
 * filter chosen with them as two sorted lists: single tags, and sub-groups taken whole. A press is
 * dispatched by the "Type" stored on the item, changes these lists and hands both to the delegate.
 * Rows that depend on the opened category are not rebuilt during the press: flags are raised and
 * the timer tick does the work, because a rebuild deletes items. The content tree is built once
 * the drawing context is ready, either from the layout message or from a later tick. All flow
 * pointers point into that tree, so a new build resets them, and code using them has to accept
 * null.
 */
#include "browser/AM_View_TagFilter.h"

#include <algorithm>
#include <cmath>

#include "browser/PresetLibraryFolders.h"
#include "controls/AM_ControlSupport.h"
#include "controls/AM_StateButton.h"
#include "controls/AM_View_TextInput.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_StringHelpers.h"
#include "gui/AM_Menu.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_ViewMan.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_TagDescription.h"
#include "presets/ModulePresetList.h"
#include "render/AM_Context.h"

namespace {

// The constructor passes the count 24 to initPorts by hand, so a name added here needs that number
// raised as well. The same holds for the 6 graphics below.
const char* const kColours[] = {
    "Background", "Frame", "Header Background", "Header Text", "Header Frame", "Header Line", "Tag Separator Line",
    "Tag Background Off", "Tag Frame Off", "Tag Text Off", "Tag Background On", "Tag Frame On", "Tag Text On",
    "Tag Background Delete", "Tag Frame Delete", "Tag Text Delete", "Scrollbar Background", "Scrollbar Frame",
    "Scrollbar Handle", "Tag Background Off alt", "Category Background Off VS", "Category Frame VS", "Category Text On",
    "Category Background On VS"};
const char* const kGraphics[] = {"Background", "Tag Background Off", "Tag Background On", "Tag Delete", "Triangle Open", "Triangle Closed"};
// The position in this array is shared with sections_ and with the name modes in buildContent, so
// the three have to change together.
const char* const kSectionNames[] = {"Features", "Character", "Favourites"};

// kMsgSelectCategory carries the sub-group's ID in the message argument; the other two are used
// without their argument.
constexpr int32_t kMsgVisibility = 45, kMsgLayout = 74, kMsgSelectCategory = 196;
// Tags below this ID are the favourite and junk marks.
constexpr int64_t kFirstTagID = 10000;

// An ID already present is not added twice, so {5, 9} with 7 gives {5, 7, 9}, and adding 7 again
// changes nothing.
void addUniqueSorted(std::vector<int64_t>& list, int64_t id) {
    if (std::find(list.begin(), list.end(), id) == list.end())
        list.push_back(id);
    std::sort(list.begin(), list.end());
}

bool contains(const std::vector<int64_t>& list, int64_t id) { return std::find(list.begin(), list.end(), id) != list.end(); }

// Removes all copies of the ID; an absent ID leaves the list as it was.
void erase(std::vector<int64_t>& list, int64_t id) { list.erase(std::remove(list.begin(), list.end(), id), list.end()); }

// Both ends are inclusive and the order of the input is kept, so a sorted list gives a sorted
// result. With {10001, 10005, 10010} and the range 10001 to 10005, the first two come back.
std::vector<int64_t> tagsInRange(const std::vector<int64_t>& list, int64_t first, int64_t last) {
    std::vector<int64_t> out;
    for (const int64_t id : list)
        if (first <= id && id <= last)
            out.push_back(id);
    return out;
}

// A button without a "Type" yields -1, which the switch in pressed() ignores.
int32_t itemType(const AM_StateButton::Control& item) { return item.getUser<int32_t>("Type").value_or(-1); }

}  // namespace

AM_View_TagFilter* AM_View_TagFilter::create(AM_ViewMan* viewMan, const AM_Rect& bounds) { return new AM_View_TagFilter(viewMan, bounds); }

AM_View_TagFilter::AM_View_TagFilter(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    initPorts(0, 0, nullptr, 0, nullptr, 24, kColours, 6, kGraphics, false);
    setTypeName("TagFilter");
    scroll_.place(bounds_);
    if (viewMan != nullptr)
        viewMan->registerClient(this);
}

AM_View_TagFilter::~AM_View_TagFilter() {
    if (getViewMan() != nullptr)
        getViewMan()->detachObserver(this);
}

// Returns how many descriptors this call appended, those of the base class included: a table that
// grows from 5 to 12 entries gives 7.
int32_t AM_View_TagFilter::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_ViewControl::getPropertyTable(table);
    layout_.describe(table, false);
    getResizeProperties(table);
    return int32_t(table.size() - first);
}

int32_t AM_View_TagFilter::categoryState(int32_t flags) {
    // Whole category, some tags and selected at once shows like selected with some tags: the
    // items have five states only.
    const int32_t f = std::clamp(flags, 0, 7);
    // The flags are 1 for taken whole, 2 for some tags included and 4 for opened. Values 0 to 3
    // are kept, 4 becomes 2, 5 becomes 3, 6 becomes 4, and 7 would become 5 but is capped at 4. An
    // opened category with nothing chosen thus looks like one with some tags included.
    return std::min(f < 4 ? f : f - 2, 4);
}

// Looked up again on each call instead of being cached, and null as soon as one link is missing:
// view manager, interface, "Presets" list or database. The section builders use the result
// unchecked, which relies on buildContent() having tested it first.
const AM_Tags::Description* AM_View_TagFilter::vocabulary() const {
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
    ModulePresetList* list = vi != nullptr ? vi->findPresetListener("Presets") : nullptr;
    return list != nullptr && list->getDatabase() != nullptr ? &list->getDatabase()->impl()->tagDescription() : nullptr;
}

// The three messages handled here are also passed on to the base class afterwards.
void AM_View_TagFilter::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    if (message == kMsgVisibility) {
        updateCategoryStates();
        updateCategoryVisibility();
        if (content_ != nullptr)
            content_->setNeedsLayout();
    } else if (message == kMsgLayout) {
        layoutPane();
    } else if (message == kMsgSelectCategory) {
        // With no category opened the optional is empty and differs from any ID, so the first
        // message takes effect. A repeated message for the opened category does nothing.
        if (selectedCategory_ != int64_t(argument)) {
            selectedCategory_ = int64_t(argument);
            if (categoryLine_ != nullptr)
                rebuildCategoryTags_ = refreshPending_ = true;
        }
    }
    AM_ViewControl::receiveMessage(sender, message, argument, record);
}

// Building measures item texts with the drawing context. Without one the build is left to
// timerTick(), which tries again once the context is ready.
void AM_View_TagFilter::layoutPane() {
    receiveMessage(this, kMsgVisibility, 0, nullptr);
    scroll_.place(bounds_);
    if (getViewMan() != nullptr && getViewMan()->isDrawingContextReady()) {
        rebuildPending_ = false;
        buildContent();
        // buildContent() lays out before it applies an existing selection, and that step can add
        // items to the row of selected tags, so a second layout is needed.
        layoutContent();
    } else {
        rebuildPending_ = true;
    }
}

// ---- building

AM_Layout::LineFlow* AM_View_TagFilter::makeFlow(int32_t mode, const std::string& name) {
    // Created with height 0; layoutContent() gives the flow its real place.
    auto* flow = new AM_Layout::LineFlow(getViewMan(), AM_Rect{bounds_.x, bounds_.y, scroll_.content.width, 0.0f});
    // findFlow() appends the same suffix, so the two have to stay in step.
    flow->setName((name + "-LineFlow").c_str());
    // A group mode other than 1 falls back to flow mode 0.
    flow->lineFlowMode = mode == 1 ? 1 : 0;
    flow->itemSpacing = layout_.itemSpacing;
    flow->alignLine = layout_.separatorLineAlign;
    return flow;
}

AM_Layout::Spacer* AM_View_TagFilter::makeSeparator() {
    auto* spacer = new AM_Layout::Spacer(getViewMan(), AM_Rect{0, 0, 0, layout_.lineHeight});
    spacer->setColour(getColour(kTagSeparatorLine), 1);
    spacer->lineSize = layout_.separatorLineSize;
    spacer->lineAlign = 1;
    spacer->setResizeTypeH(1);
    return spacer;
}

AM_View_Header* AM_View_TagFilter::makeHeader(const std::string& text) {
    return layout_.makeHeader(*this, scroll_.content, text, kTriangleOpen, kTriangleClosed, this);
}

void AM_View_TagFilter::sizeItem(AM_StateButton::Control& item, bool icon) {
    AM_Context* context = getViewMan() != nullptr ? getViewMan()->getDrawingContext() : nullptr;
    // A mark with an icon gets extra room as wide as the item is high: a measured width of 50 with
    // an item height of 18 gives 68.
    const float width = layout_.itemWidth(context, item) + (icon ? layout_.itemHeight : 0.0f);
    const AM_Rect& b = item.getBounds();
    item.alignTo(AM_Rect{b.x, b.y, width, layout_.itemHeight});
}

// Applies colours, margins, font and size to an item that already has its text and its ID. Filter
// items have five looks, the others two.
void AM_View_TagFilter::styleItem(AM_StateButton::Control& item, bool filterItem) {
    item.setNumStates(filterItem ? 5 : 2);
    // The number of states may just have shrunk, and a current state beyond the last one would
    // have no look.
    if (item.getCurrentState() >= item.getNumStates())
        item.setCurrentState(0);
    struct Look {
        int32_t background, frame, text;
    };
    // The index is the result of categoryState(). Flat category tags use this table too, but get
    // just states 0 and 1 from applySelection() and toggleTag().
    static const Look kFive[] = {{kTagBackgroundOff, kTagFrameOff, kTagTextOff},
                                 {kTagBackgroundOn, kTagFrameOff, kTagTextOn},
                                 {kTagBackgroundOff, kTagFrameOff, kTagTextOn},
                                 {kTagBackgroundOn, kCategoryFrameVS, kTagTextOn},
                                 {kCategoryBackgroundOffVS, kCategoryFrameVS, kTagTextOn}};
    static const Look kTwo[] = {{kTagBackgroundOff, kTagFrameOff, kTagTextOff}, {kTagBackgroundOn, kTagFrameOn, kTagTextOn}};
    const Look* looks = filterItem ? kFive : kTwo;
    for (int32_t s = 0; s < item.getNumStates(); ++s) {
        AM_StateButton::State& state = item.getState(s);
        state.background = getColour(looks[s].background);
        state.border = getColour(looks[s].frame);
        state.text = getColour(looks[s].text);
    }
    item.setMouseDelegate(this);
    item.setMargins(layout_.textMarginH, layout_.textMarginV);
    item.setFontVOffset(layout_.tagFontVOffset);
    item.setFontSize(layout_.tagFontSize);
    const std::optional<int64_t> tagID = item.getUser<int64_t>("TagID");
    // Category items carry "SubGroupID" and no "TagID", so they don't count as marks however low
    // their ID is.
    const bool icon = tagID.has_value() && *tagID < kFirstTagID;
    if (icon) {
        item.setImageMode(1);
        AM_Graphic* graphic = PresetFavouriteFolder::getMarkIcon(*tagID, getViewMan());
        // Both states share one graphic, so a mark's on and off states differ by their colours
        // alone.
        item.getState(0).graphic = graphic;
        item.getState(1).graphic = graphic;
    } else {
        item.setImageMode(2);
    }
    // Sizing comes last, so that itemWidth() gets the item with the margins and font size set
    // above.
    sizeItem(item, icon);
}

// The properties and the text have to be set before styleItem(), which reads "TagID" to decide on
// the icon and measures the item. The key must suit the type, since findItem() looks up
// "SubGroupID" for categories and "TagID" for the rest.
AM_StateButton::Control* AM_View_TagFilter::makeItem(int32_t type, const char* key, int64_t id, const std::string& text, bool filterItem) {
    auto* item = new AM_StateButton::Control(getViewMan(), AM_Rect{0, 0, 0, layout_.itemHeight});
    item->setEditable(false);
    item->setUser("Type", type);
    item->setUser(key, id);
    item->setText(text);
    styleItem(*item, filterItem);
    return item;
}

AM_StateButton::Control* AM_View_TagFilter::makeDeleteItem(int64_t tagID) {
    auto* item = new AM_StateButton::Control(getViewMan(), AM_Rect{0, 0, layout_.itemHeight, layout_.itemHeight});
    item->setEditable(false);
    item->setUser("Type", int32_t(kDeleteItem));
    // The same ID as on the tag item in front of it, so that a click knows what to remove.
    // findItem() returns the first match in the row, which is the tag and not its delete item.
    item->setUser("TagID", tagID);
    AM_StateButton::State& state = item->getState(0);
    state.graphic = getGraphic(kTagDelete);
    state.background = getColour(kTagBackgroundDelete);
    state.border = getColour(kTagFrameDelete);
    state.text = getColour(kTagTextDelete);
    // Without a graphic from the skin the item shows a letter instead of staying blank.
    if (state.graphic == nullptr)
        item->setText("X");
    item->setMouseDelegate(this);
    item->setFontSize(layout_.tagFontSize);
    item->setFontVOffset(layout_.tagFontVOffset);
    return item;
}

void AM_View_TagFilter::makeGroupSection(const AM_Tags::TagGroup& group, int32_t nameMode) {
    const AM_Tags::Description* tags = vocabulary();
    AM_View_Header* header = makeHeader(group.displayName);
    AM_Layout::LineFlow* flow = makeFlow(group.mode, group.name);
    // The flow has to be the header's first child control, because layoutContent() and
    // enflateChanged() find a section's contents that way.
    header->addChild(flow);
    for (const AM_Tags::Tag& tag : group.tags) {
        // Entries with ID 0 get no item.
        if (tag.id == 0)
            continue;
        AM_StateButton::Control* item = makeItem(kTag, "TagID", tag.id, tags->getTagName(tag.id, nameMode), false);
        if (group.mode == AM_Tags::kGroupOppositePairs) {
            // Opposites are an even ID and the odd one after it: 10004 has 10005 as its partner,
            // and 10005 has 10004. toggleTag() uses this to switch the partner off.
            item->setUser("PairTagID", int64_t(tag.id % 2 != 0 ? tag.id - 1 : tag.id + 1));
            // The odd half of a pair gets its own off colour, so that the two halves can be told
            // apart.
            if (tag.id % 2 != 0)
                item->getState(0).background = getColour(kTagBackgroundOffAlt);
        }
        flow->addChild(item);
    }
    content_->addChild(header);
    // Remembers the flow under its section index, which is how applySelection() reaches the items
    // later.
    for (int32_t s = 0; s < 3; ++s)
        if (group.name == kSectionNames[s])
            sections_[s] = flow;
}

// Stacks three rows in one section: the sub-groups, the tags of the opened one, and the included
// tags of all of them, with a separator before the second and third.
void AM_View_TagFilter::buildGroupedCategories(const AM_Tags::TagGroup& group) {
    const AM_Tags::Description* tags = vocabulary();
    AM_View_Header* header = makeHeader(group.displayName);
    auto* inner = new AM_Layout::Stack(getViewMan(), AM_Rect{scroll_.content.x, scroll_.content.y, scroll_.content.width, 0.0f});
    inner->fitContent = true;
    categoryLine_ = makeFlow(group.mode, "Categories");
    categoryTagsSeparator_ = makeSeparator();
    categoryTagsLine_ = makeFlow(0, "SubCategories");
    selectedTagsSeparator_ = makeSeparator();
    selectedTagsLine_ = makeFlow(1, "SelectedCategoryTags");
    // The delete item sits right behind its tag.
    selectedTagsLine_->itemSpacing = 0.0f;
    inner->addChild(categoryLine_);
    inner->addChild(categoryTagsSeparator_);
    inner->addChild(categoryTagsLine_);
    inner->addChild(selectedTagsSeparator_);
    inner->addChild(selectedTagsLine_);
    // These rows start out empty and hidden; rebuildCategoryTags() and rebuildSelectedTags() show
    // them once there is something to list.
    for (AM_ViewControl* c : {static_cast<AM_ViewControl*>(categoryTagsSeparator_), static_cast<AM_ViewControl*>(categoryTagsLine_),
                              static_cast<AM_ViewControl*>(selectedTagsSeparator_), static_cast<AM_ViewControl*>(selectedTagsLine_)})
        c->setVisible(false);
    // The sub-groups are built as filter items, since they have to show being taken whole, partly
    // used and opened.
    for (const AM_Tags::TagGroup* sub : tags->getSubGroups(group))
        categoryLine_->addChild(makeItem(kCategory, "SubGroupID", sub->id, sub->name, true));
    header->addChild(inner);
    content_->addChild(header);
}

// Puts the tags of all sub-groups into one flow. categoryLine_ and the two rows below it stay null
// here, and the category methods take that as the sign to return early.
void AM_View_TagFilter::buildFlatCategories(const AM_Tags::TagGroup& group) {
    const AM_Tags::Description* tags = vocabulary();
    AM_View_Header* header = makeHeader(group.displayName);
    auto* inner = new AM_Layout::Stack(getViewMan(), AM_Rect{scroll_.content.x, scroll_.content.y, scroll_.content.width, 0.0f});
    inner->fitContent = true;
    flatCategories_ = makeFlow(group.mode, "Categories");
    inner->addChild(flatCategories_);
    for (const AM_Tags::TagGroup* sub : tags->getSubGroups(group))
        for (const AM_Tags::Tag& tag : sub->tags)
            flatCategories_->addChild(makeItem(kTag, "TagID", tag.id, tags->getTagName(tag.id, 2), true));
    header->addChild(inner);
    content_->addChild(header);
}

void AM_View_TagFilter::buildContent() {
    const AM_Tags::Description* tags = vocabulary();
    // Without a vocabulary the present content stays as it is.
    if (tags == nullptr)
        return;
    if (content_ != nullptr) {
        AM_ViewMan* viewMan = getViewMan();
        AM_ViewControl* tracked = viewMan->getTrackedControl();
        // A tracked control inside the old tree is about to be deleted, so tracking moves to the
        // root control first; otherwise the view manager would keep a dangling pointer.
        content_->forEachControl([&](AM_GuiObject& o) {
            if (&o == tracked)
                viewMan->setTrackedControl(viewMan->getRootControl());
        });
        viewMan->selectControl(nullptr, false);
        content_->unlink();
        delete content_;
    }
    // These pointed into the tree just deleted. Resetting them also matters when the vocabulary
    // changes between grouped and flat display, as the builder not chosen leaves its pointers
    // untouched.
    categoryLine_ = categoryTagsLine_ = selectedTagsLine_ = flatCategories_ = nullptr;
    categoryTagsSeparator_ = selectedTagsSeparator_ = nullptr;
    std::fill(std::begin(sections_), std::end(sections_), nullptr);
    content_ = new AM_Layout::Stack(getViewMan(), scroll_.content);
    content_->setEditable(false);
    content_->spacing = layout_.lineHeight;
    content_->fitContent = true;
    addChild(content_);
    if (const AM_Tags::TagGroup* categories = tags->findGroupByName("Categories")) {
        if (tags->displaysGroups())
            buildGroupedCategories(*categories);
        else
            buildFlatCategories(*categories);
    }
    // Name modes by section index: Features and Character use 0, Favourites uses 2.
    const int32_t modes[] = {0, 0, 2};
    for (int32_t s = 0; s < 3; ++s)
        if (const AM_Tags::TagGroup* group = tags->findGroupByName(kSectionNames[s]))
            makeGroupSection(*group, modes[s]);
    layoutContent();
    // A selection can be older than the items, for example after a rebuild. It is put onto the new
    // items at once, while the tags of the opened category follow at the next timer tick.
    if (!included_.empty() || !allInGroup_.empty()) {
        applySelection();
        rebuildCategoryTags_ = refreshPending_ = true;
    }
}

// Works in two passes: the first finds the heights from the inside out, the second places the
// contents again after the sections have moved. It repeats if the total height has changed.
void AM_View_TagFilter::layoutContent() {
    if (content_ == nullptr)
        return;
    AM_Context* context = getViewMan() != nullptr ? getViewMan()->getDrawingContext() : nullptr;
    const AM_Rect& c = scroll_.content;
    // Innermost first: flows, the inner stacks, the headers; then the sections one below the other.
    for (AM_ViewControl* child = content_->getFirstChildControl(); child != nullptr; child = child->getNextControl()) {
        auto* header = dynamic_cast<AM_View_Header*>(child);
        if (header == nullptr)
            continue;
        // Just the left edge and width are set here; the vertical position comes from the layout
        // of content_ below.
        header->alignTo(AM_Rect{c.x, header->getBounds().y, c.width, header->getBounds().height});
        AM_ViewControl* inner = header->getFirstChildControl();
        // The contents begin under the header's bar: a header at 40 with a bar of 20 puts them at
        // 60.
        const float top = header->getBounds().y + header->getBarHeight();
        if (auto* stack = dynamic_cast<AM_Layout::Stack*>(inner)) {
            // The flows have to wrap at the new width before the stack is laid out, because the
            // stack fits its height to them. Separators just take the new width.
            for (AM_ViewControl* f = stack->getFirstChildControl(); f != nullptr; f = f->getNextControl())
                if (auto* flow = dynamic_cast<AM_Layout::LineFlow*>(f))
                    flow->layout(context, AM_Rect{c.x, top, c.width, 0.0f});
                else
                    f->alignTo(AM_Rect{c.x, f->getBounds().y, c.width, f->getBounds().height});
            stack->layout(context, AM_Rect{c.x, top, c.width, 0.0f});
        } else if (auto* flow = dynamic_cast<AM_Layout::LineFlow*>(inner)) {
            flow->layout(context, AM_Rect{c.x, top, c.width, 0.0f});
        }
        header->updateLayout();
    }
    // Scrolling moves the whole stack up: with the content area at 100 and a scroll position of 30
    // it starts at 70.
    content_->layout(context, AM_Rect{c.x, c.y - scroll_.bar.position, c.width, c.height});
    // Moving a section moves its contents along; the flows place their items again.
    for (AM_ViewControl* child = content_->getFirstChildControl(); child != nullptr; child = child->getNextControl())
        if (auto* header = dynamic_cast<AM_View_Header*>(child)) {
            header->relayout();
            const float top = header->getBounds().y + header->getBarHeight();
            AM_ViewControl* inner = header->getFirstChildControl();
            if (auto* stack = dynamic_cast<AM_Layout::Stack*>(inner)) {
                stack->layout(context, AM_Rect{c.x, top, c.width, 0.0f});
                // Each flow keeps the bounds the stack has just given it and only places its items
                // again within them.
                for (AM_ViewControl* f = stack->getFirstChildControl(); f != nullptr; f = f->getNextControl())
                    if (auto* flow = dynamic_cast<AM_Layout::LineFlow*>(f))
                        flow->layout(context, flow->getBounds());
            } else if (auto* flow = dynamic_cast<AM_Layout::LineFlow*>(inner)) {
                flow->layout(context, flow->getBounds());
            }
        }
    // A new total height is reported to the scroll area, and everything is laid out again with
    // what that changes. The recursion ends with a pass whose height equals the recorded one.
    if (content_->getBounds().height != scroll_.contentHeight) {
        scroll_.contentHeightChanged(content_->getBounds().height);
        layoutContent();
    }
}

// ---- states

AM_Layout::LineFlow* AM_View_TagFilter::findFlow(const std::string& name) const {
    if (content_ == nullptr)
        return nullptr;
    return dynamic_cast<AM_Layout::LineFlow*>(AM_GuiObject::findControl(content_, (name + "-LineFlow").c_str()));
}

// A null flow or an unknown ID gives null. A button lacking the property doesn't match either,
// since an empty optional equals no ID.
AM_StateButton::Control* AM_View_TagFilter::findItem(AM_Layout::LineFlow* flow, int64_t id) const {
    for (AM_ViewControl* c = flow != nullptr ? flow->getFirstChildControl() : nullptr; c != nullptr; c = c->getNextControl())
        if (auto* item = dynamic_cast<AM_StateButton::Control*>(c))
            if (item->getUser<int64_t>(itemType(*item) == kCategory ? "SubGroupID" : "TagID") == id)
                return item;
    return nullptr;
}

bool AM_View_TagFilter::hasIncludedTagIn(const AM_Tags::TagGroup& group) const {
    // Relies on a group's tag IDs filling one range from firstTagId to lastTagId, so no walk over
    // its tags is needed.
    return !tagsInRange(included_, group.firstTagId, group.lastTagId).empty();
}

// Carries included_ over to the items without telling the delegate. Flows that don't exist in the
// present display are skipped.
void AM_View_TagFilter::applySelection() {
    for (AM_Layout::LineFlow* flow : {flatCategories_, sections_[0], sections_[1], sections_[2]})
        for (AM_ViewControl* c = flow != nullptr ? flow->getFirstChildControl() : nullptr; c != nullptr; c = c->getNextControl())
            if (auto* item = dynamic_cast<AM_StateButton::Control*>(c))
                item->setCurrentState(contains(included_, item->getUser<int64_t>("TagID").value_or(-1)) ? 1 : 0);
    updateCategoryStates();
    updateCategoryTagStates();
}

void AM_View_TagFilter::updateCategoryStates() {
    const AM_Tags::Description* tags = vocabulary();
    if (categoryLine_ == nullptr || tags == nullptr)
        return;
    for (AM_ViewControl* c = categoryLine_->getFirstChildControl(); c != nullptr; c = c->getNextControl()) {
        auto* item = dynamic_cast<AM_StateButton::Control*>(c);
        if (item == nullptr)
            continue;
        const int64_t id = item->getUser<int64_t>("SubGroupID").value_or(-1);
        // Adds up the flags categoryState() expects. A sub-group taken whole and opened gives 1 +
        // 4 = 5 and shows as state 3; one with included tags and opened gives 2 + 4 = 6 and shows
        // as state 4.
        int32_t f = contains(allInGroup_, id) ? 1 : 0;
        for (const AM_Tags::TagGroup& g : tags->groups())
            if (g.id == id && hasIncludedTagIn(g))
                f += 2;
        if (selectedCategory_ == id)
            f += 4;
        item->setCurrentState(categoryState(f));
    }
}

void AM_View_TagFilter::clearFlow(AM_Layout::LineFlow* flow) {
    if (flow == nullptr)
        return;
    AM_ViewMan* viewMan = getViewMan();
    for (AM_ViewControl* c = flow->getFirstChildControl(); c != nullptr;) {
        // The successor has to be read before the control is deleted.
        AM_ViewControl* next = c->getNextControl();
        // The view manager must not go on tracking a control that is deleted two lines below.
        if (viewMan->getTrackedControl() == c)
            viewMan->setTrackedControl(nullptr);
        c->unlink();
        delete c;
        c = next;
    }
}

// Replaces the tags listed for the opened category. The new items don't show the selection yet, so
// updateCategoryTagStates() has to run afterwards, as timerTick() does.
void AM_View_TagFilter::rebuildCategoryTags() {
    updateCategoryStates();
    const AM_Tags::Description* tags = vocabulary();
    if (categoryTagsLine_ == nullptr || tags == nullptr)
        return;
    clearFlow(categoryTagsLine_);
    const AM_Tags::TagGroup* selected = nullptr;
    for (const AM_Tags::TagGroup& g : tags->groups())
        if (selectedCategory_ == g.id)
            selected = &g;
    // Stays false both when no category is opened and when the vocabulary has no group with that
    // ID.
    const bool shown = selected != nullptr;
    categoryTagsLine_->setVisible(shown);
    categoryTagsSeparator_->setVisible(shown);
    if (!shown)
        return;
    for (const AM_Tags::Tag& tag : selected->tags)
        categoryTagsLine_->addChild(makeItem(kCategoryTag, "TagID", tag.id, tag.name, false));
}

void AM_View_TagFilter::updateCategoryTagStates() {
    if (categoryTagsLine_ != nullptr && categoryTagsLine_->isVisible())
        for (AM_ViewControl* c = categoryTagsLine_->getFirstChildControl(); c != nullptr; c = c->getNextControl())
            if (auto* item = dynamic_cast<AM_StateButton::Control*>(c))
                item->setCurrentState(contains(included_, item->getUser<int64_t>("TagID").value_or(-1)) ? 1 : 0);
    // Runs even if no category is opened, because the row of selected tags covers all categories.
    rebuildSelectedTags();
    invalidate();
}

std::vector<int64_t> AM_View_TagFilter::collectCategoryTags() const {
    const AM_Tags::Description* tags = vocabulary();
    const AM_Tags::TagGroup* categories = tags != nullptr ? tags->findGroupByName("Categories") : nullptr;
    if (categories == nullptr)
        return {};
    const std::vector<const AM_Tags::TagGroup*> subs = tags->getSubGroups(*categories);
    if (subs.empty())
        return {};
    // Spans from the first sub-group's first tag to the last one's last tag, so the sub-groups
    // have to come in ascending order of tag ID. With ranges 10100 to 10199 and 10200 to 10299,
    // all included IDs from 10100 to 10299 are collected.
    return tagsInRange(included_, subs.front()->firstTagId, subs.back()->lastTagId);
}

void AM_View_TagFilter::rebuildSelectedTags() {
    const AM_Tags::Description* tags = vocabulary();
    if (selectedTagsLine_ == nullptr || tags == nullptr)
        return;
    const std::vector<int64_t> s = collectCategoryTags();
    // The tracked button may be one of those deleted next, so tracking ends for any state button,
    // whichever row it is in.
    if (dynamic_cast<AM_StateButton::Control*>(getViewMan()->getTrackedControl()) != nullptr)
        getViewMan()->setTrackedControl(nullptr);
    clearFlow(selectedTagsLine_);
    const bool shown = !s.empty();
    selectedTagsLine_->setVisible(shown);
    selectedTagsSeparator_->setVisible(shown);
    if (!shown)
        return;
    // The group can be dereferenced unchecked: s is empty unless collectCategoryTags() has found
    // "Categories", and that case has returned above.
    for (const AM_Tags::TagGroup* sub : tags->getSubGroups(*tags->findGroupByName("Categories")))
        for (const int64_t id : tagsInRange(s, sub->firstTagId, sub->lastTagId)) {
            AM_StateButton::Control* item = makeItem(kIncludedCategoryTag, "TagID", id, tags->getTagName(id, 1), false);
            // Items in this row stand for included tags, so they are shown as on from the start.
            item->setCurrentState(1);
            selectedTagsLine_->addChild(item);
            selectedTagsLine_->addChild(makeDeleteItem(id));
        }
}

void AM_View_TagFilter::updateCategoryVisibility() {
    // The rows and separators of the grouped display are created together, so this one test covers
    // them all.
    if (categoryTagsLine_ == nullptr)
        return;
    const bool selected = selectedCategory_.has_value();
    categoryTagsLine_->setVisible(selected);
    categoryTagsSeparator_->setVisible(selected);
    const bool any = !collectCategoryTags().empty() || !allInGroup_.empty();
    // A category taken whole adds no item to this row, so the row also needs at least one child
    // before it is shown.
    selectedTagsLine_->setVisible(any && selectedTagsLine_->getFirstChildControl() != nullptr);
    selectedTagsSeparator_->setVisible(selectedTagsLine_->isVisible());
}

// ---- clicks

void AM_View_TagFilter::notify() {
    // Called after clicks have changed the lists. setSelection() and clearSelection() don't call
    // it, so a selection set from outside is not reported back.
    if (delegate_ != nullptr)
        delegate_->tagsChanged(included_, allInGroup_);
}

bool AM_View_TagFilter::pressed(AM_ViewControl* control, vec2, uint32_t flags, bool&) {
    auto* item = dynamic_cast<AM_StateButton::Control*>(control);
    if (item == nullptr)
        return false;
    // A tag in the row of selected tags has a type without a case here: clicking it does nothing,
    // and the delete item behind it removes the tag.
    switch (itemType(*item)) {
        case kTag: toggleTag(*item); break;
        case kCategory: clickCategory(*item, flags); break;
        case kCategoryTag: toggleCategoryTag(*item); break;
        case kDeleteItem: deleteIncluded(*item); break;
        default: break;
    }
    // Presses are never consumed, so that the right button acts like the left.
    return false;
}

void AM_View_TagFilter::toggleTag(AM_StateButton::Control& item) {
    const int64_t t = item.getUser<int64_t>("TagID").value_or(-1);
    if (!contains(included_, t)) {
        addUniqueSorted(included_, t);
        item.setCurrentState(1);
        // Opposites exclude each other, so switching one on takes its partner out of the filter.
        // Flat category tags carry no "PairTagID" and skip this.
        if (const std::optional<int64_t> p = item.getUser<int64_t>("PairTagID"); p.has_value() && contains(included_, *p)) {
            erase(included_, *p);
            // Partners sit next to each other in ID order. For 10004 the partner 10005 is the next
            // control; for 10005 the loop below searches for the control whose successor is this
            // item, which is 10004.
            AM_ViewControl* neighbour = *p > t ? item.getNextControl() : nullptr;
            if (*p < t)
                for (AM_ViewControl* c = item.getParentControl()->getFirstChildControl(); c != nullptr; c = c->getNextControl())
                    if (c->getNextControl() == &item)
                        neighbour = c;
            if (auto* other = dynamic_cast<AM_StateButton::Control*>(neighbour))
                other->setCurrentState(0);
        }
    } else {
        erase(included_, t);
        item.setCurrentState(0);
    }
    notify();
    invalidate();
}

// The first click opens a category and, if none of its tags is included, takes it whole; a second
// click closes it and drops it as a whole. Its included tags stay in either case. With A taken
// whole, clicking B leaves just B, while Alt and click gives A and B.
void AM_View_TagFilter::clickCategory(AM_StateButton::Control& item, uint32_t flags) {
    const int64_t c = item.getUser<int64_t>("SubGroupID").value_or(-1);
    if (selectedCategory_ == c) {
        selectedCategory_.reset();
        // A category closed while it was used through single tags changes nothing in the filter,
        // so the delegate is not called.
        if (contains(allInGroup_, c)) {
            erase(allInGroup_, c);
            notify();
        }
    } else {
        selectedCategory_ = c;
        // Alt alone keeps the categories chosen before.
        if (flags != kAlt)
            allInGroup_.clear();
        if (const AM_Tags::Description* tags = vocabulary())
            for (const AM_Tags::TagGroup& g : tags->groups())
                if (g.id == c && !hasIncludedTagIn(g))
                    addUniqueSorted(allInGroup_, c);
        notify();
    }
    // The row of tags is replaced at the next timer tick and not within the press.
    rebuildCategoryTags_ = refreshPending_ = true;
    invalidate();
}

// Has to be called after the tag was erased. When the last tag of the opened category goes, the
// category is taken whole again; one that is not opened simply drops out of the filter.
void AM_View_TagFilter::addGroupIfEmptied(int64_t tagID) {
    const AM_Tags::Description* tags = vocabulary();
    const AM_Tags::TagGroup* g = tags != nullptr ? tags->findGroupByTagID(tagID) : nullptr;
    if (g != nullptr && selectedCategory_ == g->id && !hasIncludedTagIn(*g))
        addUniqueSorted(allInGroup_, g->id);
}

void AM_View_TagFilter::toggleCategoryTag(AM_StateButton::Control& item) {
    const int64_t t = item.getUser<int64_t>("TagID").value_or(-1);
    const AM_Tags::Description* tags = vocabulary();
    if (!contains(included_, t)) {
        addUniqueSorted(included_, t);
        // The first tag chosen in a category replaces the category as a whole: with it opened and
        // taken whole, clicking one of its tags leaves just that tag.
        if (const AM_Tags::TagGroup* g = tags != nullptr ? tags->findGroupByTagID(t) : nullptr)
            erase(allInGroup_, g->id);
    } else {
        erase(included_, t);
        addGroupIfEmptied(t);
    }
    notify();
    // rebuildCategoryTags_ stays as it is, since the tags listed are the same and just their
    // states change.
    refreshPending_ = true;
    if (content_ != nullptr)
        content_->setNeedsLayout();
    invalidate();
}

void AM_View_TagFilter::deleteIncluded(AM_StateButton::Control& item) {
    const int64_t t = item.getUser<int64_t>("TagID").value_or(-1);
    erase(included_, t);
    addGroupIfEmptied(t);
    notify();
    // The pressed delete item is itself in the row that rebuildSelectedTags() empties, so deleting
    // it has to wait for the timer tick.
    refreshPending_ = true;
}

void AM_View_TagFilter::setSelection(const std::vector<int64_t>& includedTags, const std::vector<int64_t>& allInGroup) {
    included_ = includedTags;
    allInGroup_ = allInGroup;
    // The rest of the code keeps both lists in ascending order, while the caller may pass them in
    // any order.
    std::sort(included_.begin(), included_.end());
    std::sort(allInGroup_.begin(), allInGroup_.end());
    applySelection();
    if (content_ != nullptr)
        content_->setNeedsLayout();
    invalidate();
}

// Also closes the opened category, which setSelection() leaves alone.
void AM_View_TagFilter::clearSelection() {
    included_.clear();
    allInGroup_.clear();
    selectedCategory_.reset();
    applySelection();
}

bool AM_View_TagFilter::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    // A call with nothing chosen counts as handled and changes nothing.
    if (!chosen)
        return true;
    const int32_t code = AM_MenuCommand::kind(item.command);
    if (tag == 0 && (code == 1 || code == 5)) {
        included_.clear();
        if (content_ != nullptr)
            content_->setNeedsLayout();
        invalidate();
        return true;
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

void AM_View_TagFilter::setVisible(bool visible, uint32_t layerMask, bool withChildren) {
    const bool was = isVisible();
    AM_ViewControl::setVisible(visible, layerMask, withChildren);
    // Runs just on the change from hidden to visible, and after the base class, which may have
    // shown children too. enflateChanged() then hides the contents of collapsed sections again.
    if (!was && isVisible()) {
        updateCategoryTagStates();
        enflateChanged(nullptr);
    }
}

// The header passed in is ignored and all sections are checked, which is why setVisible() can pass
// null.
void AM_View_TagFilter::enflateChanged(AM_ViewControl*) {
    if (content_ == nullptr)
        return;
    for (AM_ViewControl* child = content_->getFirstChildControl(); child != nullptr; child = child->getNextControl())
        if (auto* header = dynamic_cast<AM_View_Header*>(child))
            if (AM_ViewControl* inner = header->getFirstChildControl(); inner != nullptr && inner->isVisible() == header->isCollapsed())
                inner->setVisible(!header->isCollapsed());
    layoutContent();
    invalidate();
    updateCategoryVisibility();
}

// ---- mouse, drawing, timer

bool AM_View_TagFilter::mouseDown(vec2 point, uint32_t) {
    // A press on the track or thumb is consumed, and the content follows the bar's position. Any
    // other press returns false.
    const AM_ScrollBar::PressResult result = scroll_.bar.mouseDown(point);
    if (result.trackClicked || result.thumbHit) {
        layoutContent();
        invalidate();
        return true;
    }
    return false;
}

void AM_View_TagFilter::mouseDrag(vec2 point, uint32_t) {
    // Without a drag begun on the bar, mouseDrag() of the bar is not called at all.
    if (scroll_.bar.dragging && scroll_.bar.mouseDrag(point)) {
        layoutContent();
        invalidate();
    }
}

void AM_View_TagFilter::mouseUp(vec2 point, uint32_t) { scroll_.bar.mouseUp(point); }

void AM_View_TagFilter::mouseWheel(int32_t steps, uint32_t) {
    // The costly layout is skipped when the bar reports no change, as scrollBy() returns false
    // then.
    if (scroll_.bar.scrollBy(steps)) {
        layoutContent();
        invalidate();
    }
}

void AM_View_TagFilter::boundsChanged() {
    // No layout happens here: draw() notices that the content area differs from the one drawn last
    // and does it then.
    scroll_.place(bounds_);
    invalidate();
}

void AM_View_TagFilter::draw(AM_Context& context) {
    if (content_ == nullptr)
        return;
    // Catches up on layouts put off by selection changes and by new bounds, before anything is
    // painted.
    if (content_->needsLayout() || scroll_.drawnContent != scroll_.content) {
        scroll_.drawnContent = scroll_.content;
        layoutContent();
    }
    context.saveClip();
    context.clipTo(scroll_.content);
    AM_ControlSupport::drawGraphic(context, getGraphic(kBackgroundGraphic), bounds_, 1.0f);
    AM_ControlSupport::fill(context, getColour(kBackground), scroll_.content);
    // The clip covers just the content area, so it has to be lifted before the scrollbar is drawn.
    context.restoreClip();
    scroll_.bar.updateThumb();
    scroll_.bar.draw(context, getColour(kScrollbarBackground), getColour(kScrollbarFrame), getColour(kScrollbarHandle));
}

void AM_View_TagFilter::timerTick() {
    if (refreshPending_) {
        // The flags are cleared before the work, so a request raised meanwhile is kept for the
        // next tick.
        refreshPending_ = false;
        // New tag items have to exist before updateCategoryTagStates() sets their states, and the
        // visibility of the rows has to be settled before the layout.
        if (rebuildCategoryTags_) {
            rebuildCategoryTags_ = false;
            rebuildCategoryTags();
        }
        updateCategoryStates();
        updateCategoryTagStates();
        updateCategoryVisibility();
        layoutContent();
        invalidate();
    } else if (rebuildPending_ && getViewMan() != nullptr && getViewMan()->isDrawingContextReady()) {
        // Reached just when no refresh is waiting. buildContent() may raise refreshPending_
        // itself, which the next tick then works off.
        rebuildPending_ = false;
        buildContent();
        layoutContent();
        invalidate();
    }
}
