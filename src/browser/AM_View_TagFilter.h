#pragma once
// The tag filter of the preset browser (type "TagFilter"): the library's tags as clickable items
// in the sections of "Categories", "Features", "Character" and "Favourites". Clicks build the
// included tags and the all-in-group list (categories of which any tag matches), which the pane
// hands to its delegate, the browser, after every change. With the vocabulary's grouped display
// the categories are items of their own: the selected category's tags follow in a second line,
// and the included category tags in a third, each with a delete item. GUI thread only.
#include <cstdint>
#include <optional>
#include <vector>

#include "browser/AM_View_PresetInspector.h"

namespace AM_StateButton {
class Control;
}

class AM_TagFilterDelegate {
public:
    virtual ~AM_TagFilterDelegate() = default;
    virtual void tagsChanged(const std::vector<int64_t>& includedTags, const std::vector<int64_t>& allInGroup) = 0;
};

class AM_View_TagFilter : public AM_ViewControl,
                          public AM_Layout::ResizeSetable,
                          public AM_View_MouseDelegate,
                          public AM_View_MenuDelegate,
                          public AM_EnflateListener,
                          public AM_LayoutClient {
public:
    enum ItemType : int32_t { kTag = 0, kCategory = 1, kCategoryTag = 2, kIncludedCategoryTag = 3, kDeleteItem = 4 };
    enum ColourSlot : int32_t {
        kBackground = 0, kFrame, kHeaderBackground, kHeaderText, kHeaderFrame, kHeaderLine, kTagSeparatorLine,
        kTagBackgroundOff, kTagFrameOff, kTagTextOff, kTagBackgroundOn, kTagFrameOn, kTagTextOn, kTagBackgroundDelete,
        kTagFrameDelete, kTagTextDelete, kScrollbarBackground, kScrollbarFrame, kScrollbarHandle, kTagBackgroundOffAlt,
        kCategoryBackgroundOffVS, kCategoryFrameVS, kCategoryTextOn, kCategoryBackgroundOnVS
    };
    enum GraphicSlot : int32_t { kBackgroundGraphic = 0, kTagBackgroundOffGraphic, kTagBackgroundOnGraphic, kTagDelete,
                                 kTriangleOpen, kTriangleClosed };

    static AM_View_TagFilter* create(AM_ViewMan* viewMan, const AM_Rect& bounds);
    AM_View_TagFilter(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_TagFilter() override;

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void draw(AM_Context& context) override;
    // The scrolled area follows the pane wherever it is moved or sized; the content is laid out
    // there at the next draw.
    void boundsChanged() override;
    void setVisible(bool visible, uint32_t layerMask = 0xFFFFFFFFu, bool withChildren = false) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    bool pressed(AM_ViewControl* control, vec2 point, uint32_t flags, bool& result) override;
    bool contextMenuRequested(AM_ViewControl*, vec2, uint32_t) override { return false; }
    void enflateChanged(AM_ViewControl* header) override;
    void timerTick() override;

    void setDelegate(AM_TagFilterDelegate* delegate) { delegate_ = delegate; }
    // A search's lists shown; the delegate is not told.
    void setSelection(const std::vector<int64_t>& includedTags, const std::vector<int64_t>& allInGroup);
    // The browser empties the lists and the selected category, then applies.
    void clearSelection();
    void applySelection();
    void buildContent();
    void layoutPane();
    void layoutContent();
    void rebuildCategoryTags();
    void updateCategoryStates();
    void updateCategoryTagStates();
    void rebuildSelectedTags();
    void updateCategoryVisibility();

    const std::vector<int64_t>& getIncludedTags() const { return included_; }
    const std::vector<int64_t>& getAllInGroup() const { return allInGroup_; }
    const std::optional<int64_t>& getSelectedCategory() const { return selectedCategory_; }
    AM_Layout::Stack* getContent() const { return content_; }
    // The flow of a section by its name ("Categories", "SubCategories", "SelectedCategoryTags",
    // "Features", "Character", "Favourites"), or null.
    AM_Layout::LineFlow* findFlow(const std::string& name) const;
    // The state button of that kind and user value ("TagID" or "SubGroupID") in the flow, or null.
    AM_StateButton::Control* findItem(AM_Layout::LineFlow* flow, int64_t id) const;
    AM_TagPaneLayout& layoutValues() { return layout_; }

    // The five-state style's state for the combination of whole category (1), some of its tags
    // (2) and selected (4); the combination 7 shows as selected with some tags.
    static int32_t categoryState(int32_t flags);

private:
    const AM_Tags::Description* vocabulary() const;
    AM_Layout::LineFlow* makeFlow(int32_t mode, const std::string& name);
    AM_Layout::Spacer* makeSeparator();
    AM_View_Header* makeHeader(const std::string& text);
    AM_StateButton::Control* makeItem(int32_t type, const char* key, int64_t id, const std::string& text, bool filterItem);
    AM_StateButton::Control* makeDeleteItem(int64_t tagID);
    void styleItem(AM_StateButton::Control& item, bool filterItem);
    void sizeItem(AM_StateButton::Control& item, bool icon);
    void makeGroupSection(const AM_Tags::TagGroup& group, int32_t nameMode);
    void buildGroupedCategories(const AM_Tags::TagGroup& group);
    void buildFlatCategories(const AM_Tags::TagGroup& group);
    void clearFlow(AM_Layout::LineFlow* flow);
    std::vector<int64_t> collectCategoryTags() const;
    bool hasIncludedTagIn(const AM_Tags::TagGroup& group) const;
    void toggleTag(AM_StateButton::Control& item);
    void clickCategory(AM_StateButton::Control& item, uint32_t flags);
    void toggleCategoryTag(AM_StateButton::Control& item);
    void deleteIncluded(AM_StateButton::Control& item);
    void addGroupIfEmptied(int64_t tagID);
    void notify();

    AM_TagPaneLayout layout_;
    AM_TagPaneScroller scroll_;
    AM_Layout::Stack* content_ = nullptr;
    AM_Layout::LineFlow* categoryLine_ = nullptr;
    AM_Layout::LineFlow* categoryTagsLine_ = nullptr;
    AM_Layout::LineFlow* selectedTagsLine_ = nullptr;
    AM_Layout::Spacer* categoryTagsSeparator_ = nullptr;
    AM_Layout::Spacer* selectedTagsSeparator_ = nullptr;
    AM_Layout::LineFlow* flatCategories_ = nullptr;
    AM_Layout::LineFlow* sections_[3] = {};  // Features, Character, Favourites
    std::vector<int64_t> included_;
    std::vector<int64_t> allInGroup_;
    std::optional<int64_t> selectedCategory_;
    AM_TagFilterDelegate* delegate_ = nullptr;
    bool refreshPending_ = true;
    bool rebuildPending_ = true;
    bool rebuildCategoryTags_ = true;
};
