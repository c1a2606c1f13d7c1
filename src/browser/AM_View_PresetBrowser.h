#pragma once
// The preset browser (type "PresetBrowser"): finds the panes, buttons, search field and scan
// indicator the skin places inside it by name, lays its three main stacks out side by side,
// switches between the folder tree (directory mode) and the tag filter (search mode), turns the
// search field and the tag filter into searches of the search history, shows the directory
// folder's path with a menu of its ancestors and the library's scan state, and restores the
// preset that was current when the browser opened. It works on the list "Presets". GUI thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/AM_View_TagFilter.h"
#include "controls/AM_View_TextInput.h"
#include "gui/AM_Layout.h"

class AM_View_Button;
class AM_View_Label;
namespace AM_StateButton {
class Control;
}
namespace AM_Presets {
struct SearchItem;
}

class AM_View_PresetBrowser : public AM_ViewControl, public AM_TagFilterDelegate, public AM_TextInputDelegate, public AM_View_MenuDelegate {
public:
    struct Layout {
        int32_t columns = 1;
        float spacing = 0.0f, marginH = 0.0f, marginV = 0.0f;
    };
    // The children, in the order they are looked up.
    enum Child : int32_t {
        kManagerStack, kSelectorStack, kInspectorStack, kManagerFrameStack, kTagFilterFrameStack, kDisplayRootStack,
        kDirectoryButton, kSearchButton, kViewMenuButtonPS, kViewMenuButtonPI, kManagerView, kTagFilterView,
        kSelectorView, kInspectorView, kShowEmptyFoldersButton, kShowJunkButton, kShowTagInspectorButton, kRestoreButton,
        kRestoreLabel, kFolderUpButton, kClearFolderButton, kDisplayPathLabel, kSearchTextInput, kIndicator, kChildCount
    };
    static const char* const kChildNames[kChildCount];
    static constexpr uint32_t kCommandDirectory = 0x70625344;  // 'pbSD'
    static constexpr uint32_t kCommandSearch = 0x70625353;     // 'pbSS'
    static constexpr uint32_t kCommandRestore = 0x72657350;    // 'resP'

    AM_View_PresetBrowser(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_PresetBrowser() override;

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    // Tab (Shift+Tab backwards) moves the keys between the search field, the folder pane and the
    // preset list; a Tab that one of the browser's controls does not take comes here.
    bool keyChar(int32_t key, uint32_t modifiers) override;
    void draw(AM_Context& context) override;
    void onTimer() override;
    void setVisible(bool visible, uint32_t layerMask = 0xFFFFFFFFu, bool withChildren = false) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    void tagsChanged(const std::vector<int64_t>& includedTags, const std::vector<int64_t>& allInGroup) override;
    void textInputFinished(AM_View_TextInput* input, const char* text, bool committed) override;
    void textInputChanged(AM_View_TextInput* input, const char* text) override;
    // Tab and Shift+Tab leave the search field for the next pane; Down ends the search there and
    // enters the preset list at its first row, which is loaded (Return loads the list's row).
    bool textInputKey(AM_View_TextInput* input, int32_t key, uint32_t modifiers) override;
    bool contextMenuRequested(AM_ViewControl* control, vec2 point, uint32_t flags) override;
    float getProgress() const;

    void findChildren();
    void updateLayout();
    // The stacks placed in the bounds, the height a whole number of rows.
    void arrange();
    void updateDisplayPath();
    void updateRestoreLabel();
    void updateSearchText();
    void adoptFolderSearch(const std::string& moduleName);
    void startSearch(const std::string& text, const std::vector<int64_t>& included, const std::vector<int64_t>& allInGroup);
    void clearSearch();
    void setDirectoryMode();
    void setSearchMode();
    void showPathMenu(vec2 point);

    AM_ViewControl* child(Child which) const { return children_[which]; }
    // The pane that has the keys: the search field, the folder pane or the preset list (kChildCount
    // for none of them).
    Child getKeyPane() const;
    // Gives the keys to the search field (its entry opens), the folder pane or the list.
    bool giveKeysTo(Child pane);
    int32_t countFoundChildren() const;
    Layout& layoutValues() { return layout_; }
    const std::vector<AM_WeightedRowLayout::Item>& getStackWeights() const { return weights_; }
    int32_t getSelectorColumns() const { return selectorColumns_; }
    bool isDirectoryMode() const { return directoryMode_; }
    bool isSearchMode() const { return searchMode_; }
    const std::shared_ptr<AM_Presets::SearchItem>& getCurrentSearch() const { return currentSearch_; }
    std::string getIndicatorText() const;
    float arrangedHeight() const;
    // A search waiting for the next tick (typed text), none when there is none.
    const std::optional<std::string>& getPendingSearchText() const { return pendingText_; }

private:
    class ModulePresetList* findList() const;
    bool isLibraryReady() const;
    void setButton(Child which, bool on);
    void setIndicator(const char* text, int32_t state, bool fieldEnabled);
    void searchTyped(const std::string& text, bool cancelled);
    std::pair<std::vector<int64_t>, std::vector<int64_t>> filterTags() const;

    Layout layout_;
    bool directoryMode_ = true;
    bool searchMode_ = false;
    AM_ViewControl* children_[kChildCount] = {};
    bool relayoutPending_ = false;
    std::vector<AM_WeightedRowLayout::Item> weights_;
    std::shared_ptr<AM_Presets::SearchItem> currentSearch_;
    bool searchFromFolder_ = false;
    int32_t searchDepth_ = 0;
    float rowUnit_ = 16.0f;
    float lastProgressPixels_ = -1.0f;
    int32_t selectorColumns_ = 1;
    std::optional<std::string> pendingText_;
    std::string folderBeforeSearch_;
};
