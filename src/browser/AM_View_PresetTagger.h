#pragma once
// The tag editor of the preset browser (type "PresetTagger"): a grid of cells, one per tag of
// one group of the vocabulary ("Categories", "Features" or "Character", chosen by the engine
// text its port 0 is connected to), drawn in one control. The text's tags are drawn selected;
// a click adds or removes a tag of the current preset through the list "Presets". A group of
// sub-groups is one flat grid, or, with the vocabulary's grouped display, a column of sub-groups
// beside the tags of the opened one. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "gui/AM_FontControl.h"

class ModulePresetList;
namespace AM_Tags {
class Description;
class TagGroup;
}  // namespace AM_Tags

class AM_View_PresetTagger : public AM_FontControl {
public:
    enum ColourSlot : int32_t { kBackground = 0, kBorder, kText, kBackSelect, kTextSelect };
    static constexpr int32_t kMsgColumnModeShown = 195;

    static AM_View_PresetTagger* create(AM_ViewMan* viewMan, const AM_Rect& bounds);
    AM_View_PresetTagger(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_PresetTagger() override;

    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    void setPortValue(int32_t port, const float* value) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void draw(AM_Context& context) override;
    void setVisible(bool visible, uint32_t layerMask = 0xFFFFFFFFu, bool withChildren = false) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    // The group by name; a tagger made before its library is there takes the group up when the
    // library has opened.
    virtual void setTagGroup(const std::string& name);

    // The selection from a group's text of tag names.
    void setSelectionText(const std::string& text);
    const std::vector<int64_t>& getSelection() const { return selection_; }
    const AM_Tags::TagGroup* getShownGroup() const { return group_; }
    bool isColumnMode() const { return columnMode_; }
    int32_t getRows() const { return rows_; }
    int32_t getOpenedSubGroup() const { return opened_; }
    int32_t countLeftEntries() const;
    int32_t countColumns() const;
    AM_Rect cellRect(int32_t column, int32_t index) const;
    int64_t tagAt(int32_t index) const;
    std::string labelAt(int32_t index) const;

private:
    ModulePresetList* findList() const;
    const AM_Tags::Description* vocabulary() const;
    void findGroup();
    std::vector<const AM_Tags::TagGroup*> subGroups() const;
    bool isSelected(int64_t tag) const;
    void select(int64_t tag);
    void deselect(int64_t tag);
    void removeFromLibrary(int64_t tag, int32_t mode);
    void addToLibrary(int64_t tag);
    void tagRefused(int64_t tag);
    void clickLeft(int32_t index);
    void clickRight(int32_t index);

    std::vector<int64_t> selection_;
    std::vector<int64_t> flat_;
    const AM_Tags::TagGroup* group_ = nullptr;
    std::string groupName_;
    bool columnMode_ = false;
    int32_t rows_ = 10;
    int32_t opened_ = -1;
    float arrowWidth_ = 20.0f;
};
