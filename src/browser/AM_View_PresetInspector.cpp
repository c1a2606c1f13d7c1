/*
 * Shows the name, path, bank, author, description, usage and tags of the current preset in a
 * scrolling column of labels and collapsible sections, and edits the tags through a context menu.
 * buildContent makes the controls, refresh fills them and layoutContent places them, in that
 * order; most messages just set a flag that timerTick acts on once a drawing context is ready.
 * Name and path come from the preset list and its library, but the metadata shown is read from the
 * engine's PCore texts. A tag edit therefore goes to the library first, then into the PCore text,
 * and is shown a tick later.
 */
#include "browser/AM_View_PresetInspector.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "browser/PresetLibraryFolders.h"
#include "controls/AM_ControlSupport.h"
#include "controls/AM_StateButton.h"
#include "controls/AM_View_Label.h"
#include "controls/AM_View_TextInput.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_StringHelpers.h"
#include "gui/AM_Menu.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_ViewMan.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_SearchList.h"
#include "presetdb/AM_TagDescription.h"
#include "presets/ModulePresetList.h"
#include "presets/PresetFolder.h"
#include "render/AM_Context.h"

namespace {

// The position in this table is the colour's index: makeHeader reads 2, 3 and 5 as plain numbers,
// and the constructor passes the count 18. A name inserted in the middle shifts the later ones, so
// the indices and the count must change with it.
const char* const kColours[] = {"Background", "Frame", "Header Background", "Header Text", "Header Frame", "Header Line",
                                "Tag Background", "Tag Frame", "Tag Text", "Name Background", "Name Text",
                                "Path Background", "Path Text", "Author Background", "Author Text",
                                "Scrollbar Background", "Scrollbar Frame", "Scrollbar Handle"};
const char* const kGraphics[] = {"Background", "Triangle Open", "Triangle Closed"};
// The position is also the index into tagSections_. Index 0 is treated apart: its tags are
// gathered from the sub groups of "Categories", while 1 and 2 take the tags stored under the group
// itself.
const char* const kGroupNames[] = {"Categories", "Features", "Character"};

const iView_PropertyInterface::ValueName kAlignNames[] = {"left", "center", "right"};
const iView_PropertyInterface::ValueName kTriangleNames[] = {"none", "left", "right"};

// The PCore texts of the metadata kinds (1 author ... 8 bank); kinds without one are null.
const char* metaParameterName(int32_t kind) {
    // The null result for the other kinds is what makes readMetaParameter return an empty text for
    // them instead of asking the interface for a parameter without a name.
    switch (kind) {
        case 1: return "MetaA";
        case 3: return "MetaD";
        case 4: return "MetaH";
        case 5: return "MetaCat";
        case 6: return "MetaF";
        case 7: return "MetaCha";
        case 8: return "MetaB";
        default: return nullptr;
    }
}

// Longer metadata texts than the library keeps are cut (at a character boundary).
constexpr size_t kMaximumText = 4096;

std::string upper(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        c = AM_STD::toUpper(c);
    return out;
}

}  // namespace

// ---- the shared layout values and scrolling

void AM_TagPaneLayout::describe(std::vector<iView_PropertyInterface::Descriptor>& table, bool withContentFont) {
    using P = iView_PropertyInterface;
    // Each descriptor holds the address of a member of this object, so the table must not be used
    // after the layout is gone.
    table.push_back(P::describe(P::kFloat, "layout line height", &lineHeight, 0, 99, 16, 1));
    table.push_back(P::describe(P::kFloat, "tag item spacing", &itemSpacing, 0, 99, 4, 1));
    table.push_back(P::describe(P::kFloat, "tag item height", &itemHeight, 0, 99, 14, 1));
    table.push_back(P::describe(P::kFloat, "tag text marginH", &textMarginH, 0, 99, 2, 1));
    table.push_back(P::describe(P::kFloat, "tag text marginV", &textMarginV, 0, 99, 2, 1));
    // The descriptor's default stays 2, so a pane's 9 is always written out.
    table.push_back(P::describe(P::kFloat, "tag font size", &tagFontSize, 0, 99, 2, 1));
    table.push_back(P::describe(P::kFloat, "tag font v offset", &tagFontVOffset, -50, 50, -2, 1));
    table.push_back(P::describe(P::kFloat, "tag separator line size", &separatorLineSize, 0, 99, 1, 1));
    table.push_back(P::describe(P::kInteger, "tag separator line align", &separatorLineAlign, 0, 2, 0, 1, kAlignNames, 3));
    table.push_back(P::describe(P::kInteger, "header alignment", &headerAlignment, 0, 2, 0, 1, kAlignNames, 3));
    table.push_back(P::describe(P::kInteger, "header triangle position", &headerTrianglePosition, 0, 2, 0, 1, kTriangleNames, 3));
    table.push_back(P::describe(P::kFloat, "header font size", &headerFontSize, 0, 99, 10, 1));
    table.push_back(P::describe(P::kFloat, "header font v offset", &headerFontVOffset, -50, 50, -2, 1));
    table.push_back(P::describe(P::kFloat, "header line size", &headerLineSize, 0, 99, 1, 1));
    // The content font size is offered only on request, for panes that show plain text besides
    // headers and tags; the inspector asks for it.
    if (withContentFont)
        table.push_back(P::describe(P::kFloat, "content font size", &contentFontSize, 0, 99, 10, 1));
}

// Returns a new header that has no parent yet: the caller must add it to a control, or nobody owns
// it. The bar and the bounds both start one line high, and the content below the bar gets its
// height later, in layoutContent.
AM_View_Header* AM_TagPaneLayout::makeHeader(const AM_ViewControl& pane, const AM_Rect& content, const std::string& text,
                                             int32_t triangleOpen, int32_t triangleClosed, AM_EnflateListener* listener) const {
    auto* header = new AM_View_Header(pane.getViewMan(), AM_Rect{content.x, content.y, content.width, lineHeight});
    header->setEditable(false);
    header->setBarHeight(lineHeight);
    header->setText(upper(text).c_str());
    // The indices 2, 3 and 5 are the pane's header background, header text and header line. A pane
    // that uses this function must keep those colours at these positions in its own table.
    header->setColour(pane.getColour(2), AM_View_Header::kBackground);
    header->setColour(pane.getColour(3), AM_View_Header::kText);
    header->setColour(pane.getColour(5), AM_View_Header::kLine);
    header->setGraphic(pane.getGraphic(triangleOpen), AM_View_Header::kTriangleEnflated);
    header->setGraphic(pane.getGraphic(triangleClosed), AM_View_Header::kTriangleDeflated);
    header->setFontAlignment(headerAlignment);
    header->setTrianglePosition(headerTrianglePosition);
    header->setFontSize(headerFontSize);
    header->setFontVOffset(headerFontVOffset);
    header->setToggleListener(listener);
    return header;
}

// The width of a tag button is its text plus a margin on both sides, rounded up to a whole unit:
// with a margin of 2 and a text 31.4 wide, 4 + 31.4 = 35.4 becomes 36. Without a context, or with
// an empty text, only the margins count, which gives 4.
float AM_TagPaneLayout::itemWidth(AM_Context* context, AM_StateButton::Control& item) const {
    float textWidth = 0.0f;
    if (context != nullptr && !item.getText().empty()) {
        // The font must be set in the context before measuring, or the width would be that of
        // whatever font was used last.
        item.applyFont(*context);
        textWidth = context->getTextWidth(item.getText());
    }
    return std::ceil(2.0f * textMarginH + textWidth);
}

// Splits the pane into the content on the left and a strip of kBarWidth on the right for the
// scroll bar. The scroll position is left alone here; contentHeightChanged corrects it once the
// new height of the content is known.
void AM_TagPaneScroller::place(const AM_Rect& pane) {
    content = AM_Rect{pane.x, pane.y, pane.width - kBarWidth, pane.height};
    bar.view = content;
    bar.track = AM_Rect{pane.x + pane.width - kBarWidth, pane.y, kBarWidth, pane.height};
    bar.thumbDirty = true;
}

// Takes over a new content height and pulls the position back if it would leave a gap below the
// end. With a visible length of 200, a height of 300 and a position of 150, only 150 is left to
// show, so the position becomes 300 - 200 = 100. Content shorter than the view gives position 0.
void AM_TagPaneScroller::contentHeightChanged(float height) {
    contentHeight = height;
    bar.contentLength = height;
    bar.thumbDirty = true;
    const float visible = bar.viewLength();
    if (height - bar.position <= visible)
        bar.position = std::max(0.0f, height - visible);
}

// ---- the pane

AM_View_PresetInspector* AM_View_PresetInspector::create(AM_ViewMan* viewMan, const AM_Rect& bounds) {
    return new AM_View_PresetInspector(viewMan, bounds);
}

AM_View_PresetInspector::AM_View_PresetInspector(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    // The counts 18 and 3 must match the lengths of kColours and kGraphics, because the arrays are
    // passed as bare pointers.
    initPorts(0, 0, nullptr, 0, nullptr, 18, kColours, 3, kGraphics, false);
    setTypeName("PresetInspector");
    setResizeTypeH(kFixed);
    setResizeTypeV(kFixed);
    scroll_.place(bounds_);
    if (viewMan != nullptr)
        viewMan->registerClient(this);
}

AM_View_PresetInspector::~AM_View_PresetInspector() {
    // Undoes the registration made in the constructor, so that the view manager does not keep a
    // pointer to a deleted pane.
    if (getViewMan() != nullptr)
        getViewMan()->detachObserver(this);
}

// Returns how many descriptors were added, not the size of the table: the caller's table may
// already hold others, so the size at entry is subtracted.
int32_t AM_View_PresetInspector::getPropertyTable(std::vector<Descriptor>& table) {
    const size_t first = table.size();
    AM_ViewControl::getPropertyTable(table);
    layout_.describe(table, true);
    getResizeProperties(table);
    return int32_t(table.size() - first);
}

// The list is looked up anew on each call and not kept, so no stale pointer can remain when it
// goes away. The result is null without a view manager, without its interface or when no list has
// that name, and callers must test it.
ModulePresetList* AM_View_PresetInspector::findList() const {
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
    return vi != nullptr ? vi->findPresetListener("Presets") : nullptr;
}

// Visibility, rebuild and list messages only mark the content for timerTick, so several of them
// between two ticks cost one rebuild. A layout message and a change of the categories' visibility
// act at once. Whatever the case, the message then goes on to the base class.
void AM_View_PresetInspector::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    switch (message) {
        case kMsgVisibility:
            // Compared with the last known state, so a repeated message that changes nothing does
            // not cause a rebuild.
            if (isVisible(true) != lastVisible_) {
                lastVisible_ = isVisible(true);
                rebuildPending_ = true;
            }
            break;
        case kMsgRebuild:
            rebuildPending_ = true;
            break;
        case kMsgLayout:
            layoutPane();
            break;
        case kMsgCategoriesVisibility:
            updateCategoriesVisibility();
            break;
        case kMsgListChanged:
            // The list sends itself as the record, and changes of other lists are ignored. The
            // null test matters: with no list found, a message without a record would otherwise
            // compare null with null and count as a match.
            if (record != nullptr && record == static_cast<void*>(findList()))
                rebuildPending_ = true;
            break;
        default:
            break;
    }
    AM_ViewControl::receiveMessage(sender, message, argument, record);
}

void AM_View_PresetInspector::layoutPane() {
    // Brings lastVisible_ up to date through the same path as a real visibility message, so the
    // two cannot drift apart.
    receiveMessage(this, kMsgVisibility, 0, nullptr);
    scroll_.place(bounds_);
    // Building and filling measure texts, which needs a drawing context. Until there is one the
    // work is left to timerTick, which makes the same three calls in the same order.
    if (getViewMan() != nullptr && getViewMan()->isDrawingContextReady()) {
        buildContent();
        refresh();
        layoutContent();
        invalidate();
    } else {
        rebuildPending_ = true;
    }
}

// Must run before the controls below top are deleted. If the mouse is being tracked by one of
// them, tracking moves to the root control, since the view manager would otherwise go on using a
// deleted one. The selection is dropped in any case, whether or not it lay below top.
void AM_View_PresetInspector::forgetTrackedControlsBelow(AM_ViewControl* top) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr || top == nullptr)
        return;
    AM_ViewControl* tracked = viewMan->getTrackedControl();
    top->forEachControl([&](AM_GuiObject& object) {
        if (&object == tracked)
            viewMan->setTrackedControl(viewMan->getRootControl());
    });
    viewMan->selectControl(nullptr, false);
}

// Replaces the whole tree of controls by a new one that holds placeholder texts until refresh
// fills it. The early return comes before the old tree is taken down, so content from an earlier
// build stays when the list or its library is not there.
void AM_View_PresetInspector::buildContent() {
    ModulePresetList* list = findList();
    // Without the list or its library the pane stays empty.
    if (list == nullptr || list->getDatabase() == nullptr)
        return;
    if (content_ != nullptr) {
        // The order counts: the view manager lets go of the controls first, then the stack leaves
        // its parent, and only then is it deleted.
        forgetTrackedControlsBelow(content_);
        content_->unlink();
        delete content_;
        content_ = nullptr;
    }
    // These pointers lead into the tree just deleted. They are cleared together because the code
    // below may not set all of them again: a group missing from the vocabulary leaves its section
    // null, and the other methods test for that.
    name_ = path_ = author_ = bank_ = nullptr;
    description_ = usage_ = nullptr;
    std::fill(std::begin(tagSections_), std::end(tagSections_), nullptr);

    content_ = new AM_Layout::Stack(getViewMan(), scroll_.content);
    content_->setEditable(false);
    content_->spacing = 0.0f;
    // The stack takes the height of its children, and layoutContent reads that height back as the
    // length to scroll over.
    content_->fitContent = true;
    addChild(content_);

    // The order of these calls is the order of the children in the stack, so moving a line moves
    // the field on screen.
    name_ = makeField("name", kNameBackground, kNameText);
    path_ = makeField("path", kPathBackground, kPathText);
    bank_ = makeField("bank", kAuthorBackground, kAuthorText);
    author_ = makeField("by", kAuthorBackground, kAuthorText);
    addSpacer();
    description_ = makeTextSection("Description");
    addSpacer();
    usage_ = makeTextSection("Usage");
    addSpacer();
    const AM_Tags::Description& tags = list->getDatabase()->impl()->tagDescription();
    // The vocabulary may lack a group; then both the section and the spacer after it are left out.
    // Without "Features", for example, the stack gets the categories, one spacer and the character
    // section.
    for (int32_t g = 0; g < 3; ++g) {
        const AM_Tags::TagGroup* group = tags.findGroupByName(kGroupNames[g]);
        if (group == nullptr)
            continue;
        tagSections_[g] = makeTagGroup(*group);
        if (g < 2)
            addSpacer();
    }
    updateCategoriesVisibility();
}

// Adds one line of text to the stack, so content_ must exist. The text given is the control's name
// for good but its label only until refresh replaces it.
AM_View_Label* AM_View_PresetInspector::makeField(const char* text, int32_t background, int32_t textColour) {
    const AM_Rect& c = scroll_.content;
    auto* label = new AM_View_Label(getViewMan(), AM_Rect{c.x, c.y, c.width, layout_.lineHeight});
    label->setEditable(false);
    label->setName(text);
    label->setLabelText(text);
    label->setFontAlignment(0);
    label->setFontVAlignment(1);
    label->setFontSize(layout_.contentFontSize);
    label->setColour(getColour(background), AM_View_Label::kBackgroundColour);
    label->setColour(getColour(textColour), AM_View_Label::kTextColour);
    content_->addChild(label);
    return label;
}

void AM_View_PresetInspector::addSpacer() {
    const AM_Rect& c = scroll_.content;
    auto* spacer = new AM_Layout::Spacer(getViewMan(), AM_Rect{c.x, c.y, c.width, layout_.lineHeight});
    spacer->setResizeTypeH(1);
    content_->addChild(spacer);
}

// The pane is made both the toggle listener and the mouse delegate of the header: opening or
// closing it leads to enflateChanged, and a press on it to pressed, where a right press may open
// the tag menu.
AM_View_Header* AM_View_PresetInspector::makeHeader(const std::string& text) {
    AM_View_Header* header = layout_.makeHeader(*this, scroll_.content, text, kTriangleOpen, kTriangleClosed, this);
    header->setMouseDelegate(this);
    return header;
}

// The label has to be the header's first child, because getDescriptionLabel and getUsageLabel find
// it that way. It starts one line high, and wrapText gives it its real height.
AM_View_Header* AM_View_PresetInspector::makeTextSection(const char* text) {
    AM_View_Header* header = makeHeader(text);
    const AM_Rect& c = scroll_.content;
    auto* label = new AM_View_Label(getViewMan(), AM_Rect{c.x, c.y, c.width, layout_.lineHeight});
    label->setEditable(false);
    label->setName(text);
    label->setLabelText(text);
    label->setFontAlignment(0);
    label->setFontVAlignment(1);
    label->setFontSize(layout_.contentFontSize);
    label->setWrapMode(true, layout_.lineHeight);
    label->setColour(getColour(kAuthorBackground), AM_View_Label::kBackgroundColour);
    label->setColour(getColour(kAuthorText), AM_View_Label::kTextColour);
    header->addChild(label);
    content_->addChild(header);
    return header;
}

// Makes the section with an empty flow of tags, which fillTagGroup finds again as the header's
// first child. The flow has no height until it holds buttons and has been laid out.
AM_View_Header* AM_View_PresetInspector::makeTagGroup(const AM_Tags::TagGroup& group) {
    AM_View_Header* header = makeHeader(group.displayName);
    auto* flow = new AM_Layout::LineFlow(getViewMan(), AM_Rect{bounds_.x, bounds_.y, scroll_.content.width, 0.0f});
    flow->setName((group.name + "-LineFlow").c_str());
    flow->itemSpacing = layout_.itemSpacing;
    flow->alignLine = layout_.separatorLineAlign;
    header->addChild(flow);
    // Lets contextMenuRequested offer the right group when the press hits the section and not one
    // of its tags, which also works while the section is empty.
    header->setUser("TagGroupID", group.id);
    content_->addChild(header);
    return header;
}

// Replaces the buttons of a section by one for each id, in the order given. A null section, or one
// whose first child is not a flow, is skipped. isH2p_ must be set before the call since it decides
// the background colour; refresh does so.
void AM_View_PresetInspector::fillTagGroup(AM_View_Header* section, const std::vector<int64_t>& tagIDs, int32_t nameMode,
                                           int64_t groupID, const AM_Tags::Description& tags) {
    auto* flow = section != nullptr ? dynamic_cast<AM_Layout::LineFlow*>(section->getFirstChildControl()) : nullptr;
    if (flow == nullptr)
        return;
    for (AM_ViewControl* child = flow->getFirstChildControl(); child != nullptr;) {
        // The next sibling is read before the child is unlinked and deleted, since the child
        // cannot be asked for it afterwards.
        AM_ViewControl* next = child->getNextControl();
        forgetTrackedControlsBelow(child);
        child->unlink();
        delete child;
        child = next;
    }
    AM_Context* context = getViewMan() != nullptr ? getViewMan()->getDrawingContext() : nullptr;
    for (const int64_t tagID : tagIDs) {
        // The width of 10 is a placeholder: the real one depends on the text and the font, so it
        // is set by alignTo after both are in place.
        auto* button = new AM_StateButton::Control(getViewMan(), AM_Rect{bounds_.x, bounds_.y, 10.0f, layout_.itemHeight});
        button->setEditable(false);
        // The two ids are what contextMenuRequested reads to know which tag to remove and which
        // group's tags to list.
        button->setUser("TagID", tagID);
        button->setUser("TagGroupID", groupID);
        button->setText(tags.getTagName(tagID, nameMode));
        button->setNumStates(2);
        // Two states allow the indices 0 and 1, so a higher current state goes back to 0.
        if (button->getCurrentState() > 1)
            button->setCurrentState(0);
        AM_StateButton::State& state = button->getState(0);
        state.background = getColour(isH2p_ ? kTagBackground : kHeaderBackground);
        state.border = getColour(kTagFrame);
        state.text = getColour(kTagText);
        button->setMouseDelegate(this);
        button->setMargins(layout_.textMarginH, layout_.textMarginV);
        button->setFontVOffset(layout_.tagFontVOffset);
        button->setFontSize(layout_.tagFontSize);
        button->alignTo(AM_Rect{bounds_.x, bounds_.y, layout_.itemWidth(context, *button), layout_.itemHeight});
        flow->addChild(button);
    }
    flow->setNeedsLayout();
}

// Returns an empty text for an unknown kind, without an interface or when the engine has no such
// parameter. A caller cannot tell these cases from a parameter that is really empty.
std::string AM_View_PresetInspector::readMetaParameter(int32_t kind) const {
    const char* name = metaParameterName(kind);
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
    const ParamInfo* info = name != nullptr && vi != nullptr ? vi->findParameter("PCore", name) : nullptr;
    return info != nullptr ? vi->getTextParameter(info->ParamID, kMaximumText) : std::string();
}

// Builds the metadata from the engine's texts and not from the library, so it describes what is
// loaded and also works for a preset without a library id.
void AM_View_PresetInspector::readLoadedMetaData(AM_Presets::PresetMetaData& meta, const AM_Tags::Description& tags) const {
    meta.author = readMetaParameter(1);
    meta.bank = readMetaParameter(8);
    meta.description = readMetaParameter(3);
    meta.usage = readMetaParameter(4);
    const std::string categories = readMetaParameter(5);
    // The category text lists tags from several sub groups in one string, so each parsed tag is
    // filed under its own sub group: two tags from different sub groups give two entries. A tag
    // that belongs to no sub group is dropped.
    if (const AM_Tags::TagGroup* group = tags.findGroupByName("Categories"); group != nullptr && !categories.empty())
        for (const int64_t id : tags.parseTagNames(categories, *group))
            if (const AM_Tags::TagGroup* sub = tags.findSubGroupByTagID(id))
                meta.tagsByGroup[sub->id].push_back(id);
    for (const auto& [kind, groupName] : {std::pair<int32_t, const char*>{6, "Features"}, {7, "Character"}}) {
        const std::string text = readMetaParameter(kind);
        if (const AM_Tags::TagGroup* group = tags.findGroupByName(groupName); group != nullptr && !text.empty())
            meta.tagsByGroup[group->id] = tags.parseTagNames(text, *group);
    }
}

// Fills the existing controls for one of three cases: several presets selected, a preset known to
// the library, or just a loaded one. It does nothing during a tag edit, when list and engine text
// do not agree yet; the edit sets tagRefreshPending_ so that timerTick calls it afterwards.
void AM_View_PresetInspector::refresh() {
    if (tagEditBusy_)
        return;
    ModulePresetList* list = findList();
    if (list == nullptr)
        return;
    if (list->getSelectionCount() >= 2) {
        if (name_ != nullptr)
            name_->setLabelText("[Multiple Selection]");
        if (path_ != nullptr)
            path_->setLabelText("");
        if (author_ != nullptr)
            author_->setVisible(false);
        if (bank_ != nullptr)
            bank_->setVisible(false);
        layoutContent();
        invalidate();
        return;
    }
    const std::optional<int64_t> id = list->getCurrentPresetID();
    // The database pointer stays null while the library cannot be used, and the code below then
    // takes the path without an entry and hides author and bank.
    AM_Presets::Database* database = list->isDatabaseUsable() ? list->getDatabase().get() : nullptr;
    // Reset first, because only a library entry with the extension ".h2p" sets it again. A preset
    // shown as "[Loaded]" thus keeps its metadata, since metaAllowed stays true, but its tags get
    // the header background colour.
    isH2p_ = false;
    bool metaAllowed = true;
    if (id.has_value() && database != nullptr && name_ != nullptr) {
        // A preset whose id the library no longer finds leaves the pane as it was.
        const std::unique_ptr<AM_Presets::PresetListItemData> entry = database->getPreset(*id);
        if (entry == nullptr)
            return;
        name_->setLabelText(entry->name.c_str());
        if (entry->extension == ".h2p")
            isH2p_ = true;
        else
            metaAllowed = false;
        if (path_ != nullptr)
            path_->setLabelText(entry->databasePath().string().c_str());
    } else {
        if (name_ != nullptr)
            name_->setLabelText(list->getCurrentPresetName().c_str());
        if (path_ != nullptr)
            path_->setLabelText("[Loaded]");
    }
    // Both labels must exist here, because showMetaData uses them without a test of its own.
    if (author_ != nullptr && bank_ != nullptr) {
        if (database == nullptr || !metaAllowed) {
            author_->setVisible(false);
            bank_->setVisible(false);
        } else {
            const AM_Tags::Description& tags = database->impl()->tagDescription();
            AM_Presets::PresetMetaData meta;
            readLoadedMetaData(meta, tags);
            author_->setVisible(true);
            bank_->setVisible(true);
            showMetaData(meta, tags);
        }
    }
    layoutContent();
    invalidate();
}

// Sets the text and makes the label as high as its wrapped lines: three lines at a line height of
// 16 give 48. An empty text still takes one line, and so does any text while there is no drawing
// context. The label's width must be right beforehand, as the wrapping depends on it.
void AM_View_PresetInspector::wrapText(AM_View_Label* label, const std::string& text) {
    if (label == nullptr)
        return;
    label->setLabelText(text.c_str());
    AM_Context* context = getViewMan() != nullptr ? getViewMan()->getDrawingContext() : nullptr;
    size_t lines = 1;
    if (context != nullptr) {
        label->applyFont(*context);
        label->wrapLines(*context);
        lines = std::max<size_t>(1, label->getWrappedLines().size());
    }
    const AM_Rect& b = label->getBounds();
    label->alignTo(AM_Rect{b.x, b.y, b.width, float(lines) * layout_.lineHeight});
}

void AM_View_PresetInspector::showMetaData(const AM_Presets::PresetMetaData& meta, const AM_Tags::Description& tags) {
    author_->setLabelText(("by " + (meta.author.empty() ? std::string("[no Author]") : meta.author)).c_str());
    bank_->setLabelText(("in " + (meta.bank.empty() ? std::string("[no Bank]") : meta.bank)).c_str());
    wrapText(getDescriptionLabel(), meta.description);
    wrapText(getUsageLabel(), meta.usage);
    if (tagSections_[0] == nullptr)
        return;
    updateCategoriesVisibility();
    const AM_Tags::TagGroup* categories = tags.findGroupByName("Categories");
    // Collected by walking the sub groups in the vocabulary's order, so the tags appear in that
    // order and not in the order the metadata happens to store them.
    std::vector<int64_t> ids;
    if (categories != nullptr)
        for (const AM_Tags::TagGroup* sub : tags.getSubGroups(*categories))
            if (const auto entry = meta.tagsByGroup.find(sub->id); entry != meta.tagsByGroup.end())
                ids.insert(ids.end(), entry->second.begin(), entry->second.end());
    if (categories != nullptr)
        fillTagGroup(tagSections_[0], ids, tags.displaysGroups() ? 1 : 2, categories->id, tags);
    for (int32_t g = 1; g < 3; ++g) {
        const AM_Tags::TagGroup* group = tags.findGroupByName(kGroupNames[g]);
        if (group == nullptr)
            continue;
        const auto entry = meta.tagsByGroup.find(group->id);
        // A group without tags is passed as an empty list and not skipped, so that the buttons of
        // the previous preset are removed.
        fillTagGroup(tagSections_[g], entry != meta.tagsByGroup.end() ? entry->second : std::vector<int64_t>{}, 0, group->id, tags);
    }
}

// Null when the section has not been built or its first child is not a label; wrapText accepts
// that.
AM_View_Label* AM_View_PresetInspector::getDescriptionLabel() const {
    return description_ != nullptr ? dynamic_cast<AM_View_Label*>(description_->getFirstChildControl()) : nullptr;
}

AM_View_Label* AM_View_PresetInspector::getUsageLabel() const {
    return usage_ != nullptr ? dynamic_cast<AM_View_Label*>(usage_->getFirstChildControl()) : nullptr;
}

// Returns the texts of a section's tag buttons in child order, empty if the section was not built.
// The index must be 0 to 2, in the order of kGroupNames.
std::vector<std::string> AM_View_PresetInspector::tagTexts(int32_t index) const {
    std::vector<std::string> texts;
    AM_View_Header* section = tagSections_[size_t(index)];
    AM_ViewControl* flow = section != nullptr ? section->getFirstChildControl() : nullptr;
    for (AM_ViewControl* c = flow != nullptr ? flow->getFirstChildControl() : nullptr; c != nullptr; c = c->getNextControl())
        if (auto* button = dynamic_cast<AM_StateButton::Control*>(c))
            texts.push_back(button->getText());
    return texts;
}

// Three outcomes: with the tag inspector off the categories are hidden; with it on and the author
// visible they are shown; with it on but the author hidden they keep their state, as there is no
// metadata to show. The visible author label thus serves as the sign that metadata is on display.
void AM_View_PresetInspector::updateCategoriesVisibility() {
    ModulePresetList* list = findList();
    AM_View_Header* categories = tagSections_[0];
    if (list != nullptr && categories != nullptr) {
        const bool shown = list->isTagInspectorShown();
        if (shown && author_ != nullptr && author_->isVisible())
            categories->setVisible(true, 0xFFFFFFFFu, true);
        else if (!shown)
            categories->setVisible(false, 0xFFFFFFFFu, true);
    }
    layoutContent();
}

// Places the whole column for the current scroll position. Sections are sized first, then the
// stack positions them, then they place their own children again at the new position. It may be
// called at any time; without content it does nothing.
void AM_View_PresetInspector::layoutContent() {
    if (content_ == nullptr)
        return;
    AM_Context* context = getViewMan() != nullptr ? getViewMan()->getDrawingContext() : nullptr;
    const AM_Rect& c = scroll_.content;
    // Scrolling works by moving the stack up: with the content at y 100 and a position of 40, the
    // stack starts at 60.
    const AM_Rect top{c.x, c.y - scroll_.bar.position, c.width, c.height};
    // The sections first, so that the stack sees their heights.
    for (AM_ViewControl* child = content_->getFirstChildControl(); child != nullptr; child = child->getNextControl()) {
        const AM_Rect& b = child->getBounds();
        if (b.width != c.width)
            child->alignTo(AM_Rect{b.x, b.y, c.width, b.height});
        if (auto* header = dynamic_cast<AM_View_Header*>(child)) {
            AM_ViewControl* inner = header->getFirstChildControl();
            if (inner != nullptr) {
                const AM_Rect& ib = inner->getBounds();
                // Only the column and the width are changed. The height must be kept, as wrapText
                // has set it for the number of lines.
                inner->alignTo(AM_Rect{c.x, ib.y, c.width, ib.height});
            }
            header->layout(context, AM_Rect{c.x, header->getBounds().y + header->getBarHeight(), c.width, 0.0f});
        }
    }
    content_->layout(context, top);
    // The stack has just moved the headers, so what lies inside them has to follow, or it would
    // stay at the old position.
    for (AM_ViewControl* child = content_->getFirstChildControl(); child != nullptr; child = child->getNextControl())
        if (auto* header = dynamic_cast<AM_View_Header*>(child))
            header->relayout();
    // A new height, for instance after closing a section, may pull the scroll position back. The
    // first pass used the old position, so stack and sections are placed once more with the
    // corrected one. With the height unchanged, one pass is enough.
    if (content_->getBounds().height != scroll_.contentHeight) {
        scroll_.contentHeightChanged(content_->getBounds().height);
        content_->layout(context, AM_Rect{c.x, c.y - scroll_.bar.position, c.width, c.height});
        for (AM_ViewControl* child = content_->getFirstChildControl(); child != nullptr; child = child->getNextControl())
            if (auto* header = dynamic_cast<AM_View_Header*>(child))
                header->relayout();
    }
}

// ---- mouse and drawing

bool AM_View_PresetInspector::mouseDown(vec2 point, uint32_t) {
    const AM_ScrollBar::PressResult result = scroll_.bar.mouseDown(point);
    // Only presses on the scroll bar are taken. Since the bar may have changed the position, the
    // content is laid out again at once.
    if (result.trackClicked || result.thumbHit) {
        layoutContent();
        invalidate();
        return true;
    }
    return false;
}

void AM_View_PresetInspector::mouseDrag(vec2 point, uint32_t) {
    // The drag is passed on only after a press has caught the thumb, and the content is laid out
    // again only when the bar reports a change.
    if (scroll_.bar.dragging && scroll_.bar.mouseDrag(point)) {
        layoutContent();
        invalidate();
    }
}

void AM_View_PresetInspector::mouseUp(vec2 point, uint32_t) { scroll_.bar.mouseUp(point); }

void AM_View_PresetInspector::mouseWheel(int32_t steps, uint32_t) {
    if (scroll_.bar.scrollBy(steps)) {
        layoutContent();
        invalidate();
    }
}

bool AM_View_PresetInspector::buildContextMenu(vec2 point, bool topLevel) { return AM_ViewControl::buildContextMenu(point, topLevel); }

// Only the geometry is updated here. The content is laid out by the next draw, which notices that
// the rectangle differs from the one it drew last.
void AM_View_PresetInspector::boundsChanged() {
    scroll_.place(bounds_);
    invalidate();
}

void AM_View_PresetInspector::draw(AM_Context& context) {
    if (content_ == nullptr)
        return;
    if (content_->needsLayout() || scroll_.drawnContent != scroll_.content) {
        // Stored together with the layout, so that the comparison above holds in the next draw;
        // otherwise each draw would lay out the content again.
        scroll_.drawnContent = scroll_.content;
        layoutContent();
    }
    context.saveClip();
    // The background graphic is placed in the full bounds but clipped to the content, so it does
    // not reach into the strip of the scroll bar.
    context.clipTo(scroll_.content);
    AM_ControlSupport::drawGraphic(context, getGraphic(kBackgroundGraphic), bounds_, 1.0f);
    AM_ControlSupport::fill(context, getColour(kBackground), scroll_.content);
    context.restoreClip();
    // Changes of place or height only mark the thumb as out of date, so it has to be worked out
    // again before the bar is drawn.
    scroll_.bar.updateThumb();
    scroll_.bar.draw(context, getColour(kScrollbarBackground), getColour(kScrollbarFrame), getColour(kScrollbarHandle));
}

// ---- tag menu and edits

bool AM_View_PresetInspector::pressed(AM_ViewControl* control, vec2 point, uint32_t flags, bool& result) {
    // Presses pass on; a right press on a tag or a tag section opens the tag menu.
    if ((flags & kRightButton) != 0 && contextMenuRequested(control, point, flags)) {
        result = true;
        return true;
    }
    return false;
}

// Opens the menu for a tag button, or for one of the three tag sections when the press is beside
// the tags. Other controls, such as the description and usage headers, give false. A button
// without ids falls back to tag 0 and group -1.
bool AM_View_PresetInspector::contextMenuRequested(AM_ViewControl* control, vec2 point, uint32_t) {
    if (auto* button = dynamic_cast<AM_StateButton::Control*>(control)) {
        showTagMenu(point, button->getText(), button->getUser<int64_t>("TagID").value_or(0), true,
                    button->getUser<int64_t>("TagGroupID").value_or(-1));
        return true;
    }
    for (AM_View_Header* section : tagSections_)
        if (section != nullptr && section == control) {
            showTagMenu(point, std::string(), 0, false, section->getUser<int64_t>("TagGroupID").value_or(-1));
            return true;
        }
    return false;
}

void AM_View_PresetInspector::showTagMenu(vec2 point, const std::string& tagName, int64_t tagID, bool onTag, int64_t groupID) {
    ModulePresetList* list = findList();
    if (list == nullptr || !list->getCurrentPresetID().has_value() || list->getDatabase() == nullptr)
        return;
    // This id is used only to read the tags for the check marks. The actions ask the list for the
    // current preset again when they are chosen.
    const int64_t presetID = *list->getCurrentPresetID();
    // In any state other than 6 the menu still opens and shows its entries, but greyed.
    const bool ready = list->getDatabaseState() == 6;
    const int32_t greyed = ready ? 0 : AM_MenuFlags::kGreyed;
    AM_Menu::Menu menu(getViewMan(), point);
    if (onTag) {
        // The tag's name is an argument, never part of the format.
        menu.addAction(fmt::format("Remove Tag '{tagName}'", fmt::arg("tagName", tagName)),
                       [this, tagID] { removeTagFromCurrent(tagID); }, greyed);
        menu.addSeparator();
    }
    menu.addAction("Create Search from Tags", [this] { createSearchFromTags(); }, greyed);
    menu.addSeparator();
    // Null when the library cannot be used or has no metadata for the preset. The tag entries
    // below then appear unchecked and greyed, because it is not known which tags the preset has.
    std::unique_ptr<AM_Presets::PresetMetaData> meta = list->isDatabaseUsable() ? list->getDatabase()->getMetaData(presetID) : nullptr;
    const AM_Tags::Description& tags = list->getDatabase()->impl()->tagDescription();
    // Adds one entry for each tag of a group. A checked entry removes the tag and an unchecked one
    // adds it, so choosing an entry toggles it. With alternates set, the first alternate name is
    // shown where there is one.
    auto addGroupTags = [&](AM_Menu::Menu& target, const AM_Tags::TagGroup& group, bool alternates) {
        std::vector<int64_t> held;
        if (meta != nullptr)
            if (const auto entry = meta->tagsByGroup.find(group.id); entry != meta->tagsByGroup.end())
                held = entry->second;
        for (const AM_Tags::Tag& tag : group.tags) {
            const bool checked = std::find(held.begin(), held.end(), tag.id) != held.end();
            const std::string text = alternates && !tag.alternates.empty() ? tag.alternates.front() : tag.name;
            int32_t flags = AM_MenuFlags::kCheckable | (checked ? AM_MenuFlags::kChecked : 0);
            if (!ready || meta == nullptr)
                flags |= AM_MenuFlags::kGreyed;
            // The action keeps a copy of the id and not the tag itself, so it does not depend on
            // the vocabulary's object.
            const int64_t id = tag.id;
            if (checked)
                target.addAction(text, [this, id] { removeTagFromCurrent(id); }, flags);
            else
                target.addAction(text, [this, id] { addTagToCurrent(id); }, flags);
        }
    };
    const AM_Tags::TagGroup* group = nullptr;
    for (const AM_Tags::TagGroup& g : tags.groups())
        if (g.id == groupID)
            group = &g;
    if (group != nullptr) {
        // A group with sub groups gives either one submenu for each, titled with the number of
        // tags the preset has there, such as "Name (2)", or, when the vocabulary does not display
        // groups, all their tags in one flat list under their alternate names. A group without sub
        // groups is listed directly.
        const std::vector<const AM_Tags::TagGroup*> subs = tags.getSubGroups(*group);
        if (!subs.empty()) {
            for (const AM_Tags::TagGroup* sub : subs) {
                if (tags.displaysGroups()) {
                    size_t count = 0;
                    if (meta != nullptr)
                        if (const auto entry = meta->tagsByGroup.find(sub->id); entry != meta->tagsByGroup.end())
                            count = entry->second.size();
                    AM_Menu::Menu* subMenu = menu.addSubMenu(fmt::format("{name} ({count})", fmt::arg("name", sub->name), fmt::arg("count", count)));
                    addGroupTags(*subMenu, *sub, false);
                } else {
                    addGroupTags(menu, *sub, true);
                }
            }
        } else {
            addGroupTags(menu, *group, false);
        }
    }
    if (getViewMan() != nullptr)
        getViewMan()->popupMenuAt(this, point, 0, menu);
    if (getViewMan() != nullptr)
        getViewMan()->setTrackedControl(nullptr);
}

// Whether the tag is one of the vocabulary's; a refused edit is logged.
bool AM_View_PresetInspector::isKnownTag(ModulePresetList& list, int64_t tagID, const char* edit) const {
    // This also refuses the tag 0 that comes from a button without an id, unless the vocabulary
    // has such a tag. A missing library counts as an unknown tag.
    if (list.getDatabase() != nullptr && list.getDatabase()->impl()->tagDescription().findGroupByTagID(tagID) != nullptr)
        return true;
    AM_STD::logFormat("Preset inspector: {} refused, tag {} is not in the vocabulary", edit, tagID);
    return false;
}

void AM_View_PresetInspector::addTagToCurrent(int64_t tagID) {
    ModulePresetList* list = findList();
    if (list == nullptr || !list->getCurrentPresetID().has_value() || !isKnownTag(*list, tagID, "Add Tag"))
        return;
    // While this is set refresh returns at once, so the pane is not filled from a state in which
    // the library has the new tag and the engine text does not.
    tagEditBusy_ = true;
    if (!list->addTagToPreset(*list->getCurrentPresetID(), tagID, 2))
        AM_STD::logFormat("Preset inspector: tag {} could not be added to the current preset", tagID);
    tagEditBusy_ = false;
    tagRefreshPending_ = true;
    // Tells timerTick which tag's group has to be written to the engine. A negative value means
    // that nothing is waiting to be written.
    lastEditedTag_ = tagID;
}

void AM_View_PresetInspector::removeTagFromCurrent(int64_t tagID) {
    ModulePresetList* list = findList();
    if (list == nullptr || !list->getCurrentPresetID().has_value() || !isKnownTag(*list, tagID, "Remove Tag"))
        return;
    tagEditBusy_ = true;
    list->removeTag(*list->getCurrentPresetID(), tagID, true);
    tagEditBusy_ = false;
    tagRefreshPending_ = true;
    lastEditedTag_ = tagID;
}

// Copies the tags of the edited tag's kind from the library into the matching PCore text. The text
// holds the complete list of that kind, so all its tags are written and not just the edited one.
// Without this step refresh, which reads the PCore texts, would show the old tags.
void AM_View_PresetInspector::writeTagPort(int64_t tagID) {
    ModulePresetList* list = findList();
    if (list == nullptr || !list->isDatabaseUsable() || !list->getCurrentPresetID().has_value())
        return;
    const AM_Tags::Description& tags = list->getDatabase()->impl()->tagDescription();
    const AM_Tags::TagGroup* group = tags.findGroupByTagID(tagID);
    if (group == nullptr)
        return;
    const std::unique_ptr<AM_Presets::PresetMetaData> meta = list->getDatabase()->getMetaData(*list->getCurrentPresetID());
    if (meta == nullptr)
        return;
    std::vector<int64_t> ids;
    // All sub groups with the same parent share one category text, so the tags of the siblings are
    // joined. If the edited tag's group holds 11 and 12 and a sibling holds 21, all three are
    // written; writing only the first group would lose 21.
    if (group->parent.has_value()) {
        for (const AM_Tags::TagGroup& g : tags.groups())
            if (g.parent == group->parent)
                if (const auto entry = meta->tagsByGroup.find(g.id); entry != meta->tagsByGroup.end())
                    ids.insert(ids.end(), entry->second.begin(), entry->second.end());
    } else if (const auto entry = meta->tagsByGroup.find(group->id); entry != meta->tagsByGroup.end()) {
        ids = entry->second;
    }
    // The numbers are the kinds of metaParameterName: a group with a parent is a category (5),
    // otherwise the name separates Features (6) from the rest (7). The name is never null for
    // these three.
    const int32_t kind = group->parent.has_value() ? 5 : group->name == "Features" ? 6 : 7;
    // The view manager needs no test here: findList has returned a list, which it can only do with
    // one.
    AM_View_Interface* vi = getViewMan()->getViewInterface();
    if (const ParamInfo* info = vi != nullptr ? vi->findParameter("PCore", metaParameterName(kind)) : nullptr)
        vi->setStringParameter(info, tags.joinTagNames(ids).c_str());
}

// Makes a search from all tags the library holds for the current preset and then opens its folder
// in the list. If the metadata cannot be read, the search is still added, with no tags.
void AM_View_PresetInspector::createSearchFromTags() {
    ModulePresetList* list = findList();
    if (list == nullptr || !list->getCurrentPresetID().has_value() || list->getDatabase() == nullptr)
        return;
    AM_Presets::Database::Impl& library = *list->getDatabase()->impl();
    std::vector<int64_t> ids;
    std::unique_ptr<AM_Presets::PresetMetaData> meta;
    if (list->isDatabaseUsable())
        meta = list->getDatabase()->getMetaData(*list->getCurrentPresetID());
    if (meta != nullptr) {
        for (const auto& [group, tagIDs] : meta->tagsByGroup)
            ids.insert(ids.end(), tagIDs.begin(), tagIDs.end());
        // Only the first group of the metadata is looked at, and the message is sent only if that
        // group is a sub group, that is, a category.
        if (!meta->tagsByGroup.empty()) {
            const int64_t first = meta->tagsByGroup.begin()->first;
            for (const AM_Tags::TagGroup& g : library.tagDescription().groups())
                if (g.id == first && g.parent.has_value())
                    sendMessage(0, kMsgSelectCategory, int32_t(first), nullptr);
        }
    }
    const AM_Presets::SearchItemPtr search = library.searchHistory()->addSearch("", ids, {});
    if (search == nullptr)
        return;
    PresetRootFolder* root = list->getRootFolder();
    // The folder is recognised by holding the very same search object, not by its name or its
    // tags. If the tree has no such folder, the search stays in the history and the list is left
    // as it is.
    PresetFolder* folder = root == nullptr ? nullptr : root->findFolder([&search](PresetFolder& f) {
        auto* item = dynamic_cast<PresetSearchItemFolder*>(&f);
        return item != nullptr && item->getSearch() == search;
    });
    if (folder != nullptr)
        list->listFolder(folder, true);
}

// The control that changed is not used: all sections are compared with their header instead.
// Visible equal to collapsed means the two are out of step, for example a collapsed header whose
// content is still visible, and only then is the content switched. The column is laid out again
// because its height changes.
void AM_View_PresetInspector::enflateChanged(AM_ViewControl*) {
    if (content_ == nullptr)
        return;
    for (AM_ViewControl* child = content_->getFirstChildControl(); child != nullptr; child = child->getNextControl())
        if (auto* header = dynamic_cast<AM_View_Header*>(child))
            if (AM_ViewControl* inner = header->getFirstChildControl(); inner != nullptr && inner->isVisible() == header->isCollapsed())
                inner->setVisible(!header->isCollapsed(), 0xFFFFFFFFu, true);
    layoutContent();
    invalidate();
}

// Does the postponed work. A rebuild comes first and ends the tick, since it also refreshes; a
// pending tag refresh then waits for the next tick. The flag is cleared before the work, so a
// request made during the rebuild is kept.
void AM_View_PresetInspector::timerTick() {
    if (rebuildPending_ && getViewMan() != nullptr && getViewMan()->isDrawingContextReady()) {
        rebuildPending_ = false;
        buildContent();
        refresh();
        layoutContent();
        invalidate();
        return;
    }
    if (tagRefreshPending_) {
        tagRefreshPending_ = false;
        // A tag edit takes two ticks: the first finds the tag's id, writes the engine text, sets
        // the id to -1 and leaves the flag set; the second finds -1 and refreshes from the changed
        // text.
        if (lastEditedTag_ < 0) {
            refresh();
        } else {
            writeTagPort(lastEditedTag_);
            lastEditedTag_ = -1;
            // The engine text changed: the next tick shows it.
            tagRefreshPending_ = true;
        }
        layoutContent();
        invalidate();
    }
}
