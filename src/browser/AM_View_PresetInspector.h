#pragma once
// The metadata pane of the preset browser (type "PresetInspector"): the loaded preset's name,
// library folder, bank, author, description and usage, and its tags in the sections
// "Categories", "Features" and "Character". Tags are removed and added from a context menu, and
// the menu turns the preset's tags into a new search. Everything shown comes from the preset
// list "Presets", its library and the engine's PCore metadata texts; tag edits go through the
// list, which updates the library and the file. The pane scrolls vertically. GUI thread only.
//
// TagPaneLayout is the set of layout properties and the scrolling that the tag filter shares.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "controls/AM_ScrollBar.h"
#include "gui/AM_Delegates.h"
#include "gui/AM_Layout.h"

class AM_Context;
class AM_View_Header;
class AM_View_Label;
namespace AM_StateButton {
class Control;
}
class ModulePresetList;
namespace AM_Presets {
class Database;
struct PresetMetaData;
}  // namespace AM_Presets
namespace AM_Tags {
class Description;
class TagGroup;
}  // namespace AM_Tags

// The layout values of a tag pane, in the order they are published.
struct AM_TagPaneLayout {
    float lineHeight = 16.0f;
    float itemSpacing = 4.0f;
    float itemHeight = 14.0f;
    float textMarginH = 2.0f;
    float textMarginV = 2.0f;
    float tagFontSize = 9.0f;
    float tagFontVOffset = -2.0f;
    float separatorLineSize = 1.0f;
    int32_t separatorLineAlign = 0;
    int32_t headerAlignment = 0;
    int32_t headerTrianglePosition = 0;
    float headerFontSize = 10.0f;
    float headerFontVOffset = -2.0f;
    float headerLineSize = 1.0f;
    float contentFontSize = 10.0f;
    // The alignment of the tag filter's separator lines (not published).
    int32_t separatorAlignment = 1;

    // The rows; the content font size only with `withContentFont`.
    void describe(std::vector<iView_PropertyInterface::Descriptor>& table, bool withContentFont);
    // A section header of a tag pane across the content, its text in capitals, in the pane's
    // header colours (slots 2, 3 and 5 of both panes) and triangle graphics (the slots given).
    AM_View_Header* makeHeader(const AM_ViewControl& pane, const AM_Rect& content, const std::string& text, int32_t triangleOpen,
                               int32_t triangleClosed, AM_EnflateListener* listener) const;
    // The width of a tag item: its text in the tag font with the text margins, in whole pixels
    // (the margins alone without a context).
    float itemWidth(AM_Context* context, AM_StateButton::Control& item) const;
};

// The scrolled content of a tag pane: the content rectangle left of a 16-wide bar.
struct AM_TagPaneScroller {
    static constexpr float kBarWidth = 16.0f;
    AM_ScrollBar bar;
    AM_Rect content;
    AM_Rect drawnContent;
    float contentHeight = 0.0f;

    // The content rectangle and the bar's track for the pane's bounds.
    void place(const AM_Rect& pane);
    // A new height of the content: the position comes back when the content shrank below it.
    void contentHeightChanged(float height);
};

class AM_View_PresetInspector : public AM_ViewControl,
                                public AM_Layout::ResizeSetable,
                                public AM_View_MouseDelegate,
                                public AM_View_MenuDelegate,
                                public AM_EnflateListener,
                                public AM_LayoutClient {
public:
    enum ColourSlot : int32_t {
        kBackground = 0, kFrame, kHeaderBackground, kHeaderText, kHeaderFrame, kHeaderLine, kTagBackground, kTagFrame,
        kTagText, kNameBackground, kNameText, kPathBackground, kPathText, kAuthorBackground, kAuthorText,
        kScrollbarBackground, kScrollbarFrame, kScrollbarHandle
    };
    enum GraphicSlot : int32_t { kBackgroundGraphic = 0, kTriangleOpen = 1, kTriangleClosed = 2 };
    // Messages the pane acts on.
    static constexpr int32_t kMsgVisibility = 45, kMsgRebuild = 70, kMsgLayout = 74, kMsgCategoriesVisibility = 118,
                             kMsgListChanged = 126, kMsgSelectCategory = 196;

    static AM_View_PresetInspector* create(AM_ViewMan* viewMan, const AM_Rect& bounds);
    AM_View_PresetInspector(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_PresetInspector() override;

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    void draw(AM_Context& context) override;
    // The scrolled area follows the pane wherever it is moved or sized; the content is laid out
    // there at the next draw.
    void boundsChanged() override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    bool pressed(AM_ViewControl* control, vec2 point, uint32_t flags, bool& result) override;
    bool contextMenuRequested(AM_ViewControl* control, vec2 point, uint32_t flags) override;
    void enflateChanged(AM_ViewControl* header) override;
    void timerTick() override;

    // ---- what the browser and the tests reach
    void layoutPane();
    void buildContent();
    void refresh();
    void updateCategoriesVisibility();
    // Lays the content out for the pane and moves it to the scroll position.
    void layoutContent();
    void addTagToCurrent(int64_t tagID);
    void removeTagFromCurrent(int64_t tagID);
    void createSearchFromTags();
    AM_Layout::Stack* getContent() const { return content_; }
    AM_View_Label* getNameLabel() const { return name_; }
    AM_View_Label* getPathLabel() const { return path_; }
    AM_View_Label* getBankLabel() const { return bank_; }
    AM_View_Label* getAuthorLabel() const { return author_; }
    AM_View_Label* getDescriptionLabel() const;
    AM_View_Label* getUsageLabel() const;
    AM_View_Header* getTagSection(int32_t index) const { return tagSections_[size_t(index)]; }
    // The tag texts of a tag section, in order.
    std::vector<std::string> tagTexts(int32_t index) const;
    AM_TagPaneLayout& layoutValues() { return layout_; }
    AM_TagPaneScroller& scroller() { return scroll_; }
    bool isRebuildPending() const { return rebuildPending_; }
    int64_t getLastEditedTag() const { return lastEditedTag_; }

private:
    ModulePresetList* findList() const;
    bool isKnownTag(ModulePresetList& list, int64_t tagID, const char* edit) const;
    AM_View_Label* makeField(const char* text, int32_t background, int32_t textColour);
    void addSpacer();
    AM_View_Header* makeHeader(const std::string& text);
    AM_View_Header* makeTextSection(const char* text);
    AM_View_Header* makeTagGroup(const AM_Tags::TagGroup& group);
    void fillTagGroup(AM_View_Header* section, const std::vector<int64_t>& tags, int32_t nameMode, int64_t groupID,
                      const AM_Tags::Description& tags_);
    void forgetTrackedControlsBelow(AM_ViewControl* top);
    std::string readMetaParameter(int32_t kind) const;
    void readLoadedMetaData(AM_Presets::PresetMetaData& meta, const AM_Tags::Description& tags) const;
    void showMetaData(const AM_Presets::PresetMetaData& meta, const AM_Tags::Description& tags);
    void wrapText(AM_View_Label* label, const std::string& text);
    void showTagMenu(vec2 point, const std::string& tagName, int64_t tagID, bool onTag, int64_t groupID);
    void writeTagPort(int64_t tagID);

    AM_TagPaneLayout layout_;
    AM_TagPaneScroller scroll_;
    AM_Layout::Stack* content_ = nullptr;
    AM_View_Label* name_ = nullptr;
    AM_View_Label* path_ = nullptr;
    AM_View_Label* author_ = nullptr;
    AM_View_Label* bank_ = nullptr;
    AM_View_Header* description_ = nullptr;
    AM_View_Header* usage_ = nullptr;
    AM_View_Header* tagSections_[3] = {};
    bool rebuildPending_ = false;
    bool tagEditBusy_ = false;
    bool tagRefreshPending_ = false;
    int64_t lastEditedTag_ = -1;
    bool lastVisible_ = false;
    bool isH2p_ = true;
};
