#pragma once
// The folder pane (type "PresetManager"): the folder tree of one module's preset list as a
// scrolling list of indented rows with expander triangles and icons. A click on a name lists
// that folder, a click on the triangle expands or collapses it, the keys move through the
// tree, the context menu creates, renames, deletes and reveals folders, and folders are
// dragged out and take drops. The tree, its rows and the selection belong to the list; the pane
// keeps the scroll position, the highlights and the drag state. GUI thread only.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/AM_BrowserPanes.h"
#include "browser/AM_BrowserSupport.h"
#include "gui/AM_ClipboardItem.h"
#include "gui/AM_DragDrop.h"
#include "gui/AM_Layout.h"
#include "gui/AM_ViewControl.h"

class ModulePresetList;
class PresetFolder;

class AM_View_PresetManager : public AM_ViewControl,
                              public AM_Layout::ResizeSetable,
                              public AM_Clipboard::Initiator,
                              public AM_DragDrop::Receiver,
                              public AM_Clipboard::Promiser,
                              public AM_Browser::FolderDragSource {
public:
    enum Colour : int32_t { kBackground = 0, kText, kHiliteBack, kHiliteText, kScrollBorder, kScrollBar };
    static constexpr float kRowHeight = 16.0f, kScrollArea = 16.0f, kAutoScrollEdge = 5.28f;
    static constexpr int64_t kAutoScrollStepNs = 100'000'000;

    AM_View_PresetManager(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_PresetManager() override;

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    bool keyChar(int32_t key, uint32_t modifiers) override;
    using AM_ViewControl::keyChar;
    void onTimer() override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void draw(AM_Context& context) override;
    void setVisible(bool visible, uint32_t layerMask = 0xFFFFFFFFu, bool withChildren = false) override;
    AM_ViewControl* clone() override;
    void writeProperties(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    // Initiator: the pressed folder's items for the drag mode; Promiser: the folder made there.
    int32_t getItems(std::vector<AM_Clipboard::Item>& items) override;
    int32_t getAllowedEffects() override;
    void finished(std::vector<AM_Clipboard::Item>& items, int32_t effect, bool cancelled) override;
    std::string getSourceModule() override;
    std::vector<std::filesystem::path> providePaths(const AM_Clipboard::Item& item, const std::filesystem::path& destination) override;
    // Receiver: the folder under the pointer answers; the pane scrolls at its edges.
    DropFeedback dragHover(AM_DragDrop::Session& session) override;
    void dragExited(AM_DragDrop::Session& session) override;
    bool drop(AM_DragDrop::Session& session) override;
    // FolderDragSource.
    ModulePresetList* getDragPresetList() const override { return presetList_; }
    PresetFolder* getPressedFolder() const override { return pressedFolder_; }

    PresetFolder* folderAt(vec2 point);
    struct Row {
        int32_t depth = -1;
        PresetFolder* folder = nullptr;
    };
    Row rowAt(vec2 point);
    bool showContextMenu(vec2 point, uint32_t modifiers, PresetFolder* folder);
    void connectPresetList();
    void scrollToSelectedFolder();

    ModulePresetList* getPresetList() const { return presetList_; }
    void setPresetList(ModulePresetList* list) { presetList_ = list; }
    const std::string& getModuleName() const { return moduleName_; }
    void setModuleName(const std::string& name) { moduleName_ = name; }
    void setDoubleClickEnabled(bool enabled) { doubleClickEnabled_ = enabled; }
    int32_t getFirstRow() const { return firstRow_; }
    int32_t getRowCount() const { return rowCount_; }
    int32_t getVisibleRows() const { return visibleRows_; }
    bool hasScrollBar() const { return visibleRows_ < rowCount_; }
    int32_t getAutoScroll() const { return autoScroll_; }
    size_t getDeferredInputCount() const { return deferred_.size(); }
    PresetFolder* getDropTarget() const { return dropTarget_; }
    // Tests: the pane's clock (steady nanoseconds); the window's clock by default.
    void setClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }

private:
    int64_t now() const;
    std::vector<Row> rows();
    void recomputeVisibleRows() { visibleRows_ = int32_t(bounds_.height * 0.0625f); }
    float rowWidth() const { return float(int32_t(bounds_.width) - int32_t(kScrollArea)); }
    void rowClick(vec2 point, uint32_t modifiers);
    // What a click on the row does at relX (from the left edge), without the secondary button;
    // with a point a drag of the folder is armed there.
    void clickFolder(const Row& row, float relX, uint32_t modifiers, const vec2* dragPoint);
    // Input that comes while the library cannot be read: kept for the timer when the pane still
    // showed its rows (the library turned busy since the last draw), refused with a log line
    // when it showed nothing.
    struct DeferredInput {
        bool isKey = false;
        int32_t key = 0;
        uint32_t modifiers = 0;
        PresetTreePath folderPath;  // the clicked row's folder
        float relX = 0.0f;
    };
    void runDeferredInput();
    void drawScrollBar(AM_Context& context);
    void listFolder(PresetFolder* folder);
    void textInputEnded(bool cancelled, int32_t inputId);
    bool openTextInput(int32_t inputId, const std::string& text);
    bool dropBlocked() const;

    ModulePresetList* presetList_ = nullptr;
    bool announcePending_ = false;
    AM_BrowserPanes::LabelProperties label_{AM_BrowserPanes::LabelProperties::kFolderPaneNames, 62};
    int32_t rowCount_ = 0, firstRow_ = 0, visibleRows_ = 0;
    // The selected folder is to be brought into view at the next draw.
    bool scrollPending_ = false;
    int32_t thumbDragState_ = 0;
    float dragAnchorX_ = 0.0f, dragAnchorY_ = 0.0f;
    AM_Rect trackRect_{}, thumbRect_{};
    float pixelsPerRow_ = 0.0f;
    std::string moduleName_;
    bool doubleClickEnabled_ = false;
    std::string pendingInputPath_;
    PresetFolder* dropTarget_ = nullptr;
    PresetFolder* pressedFolder_ = nullptr;
    PresetFolder* menuFolder_ = nullptr;
    bool mouseDragging_ = false;
    float rowIndent_ = 16.0f, iconDistance_ = 12.0f;
    int64_t lastStepTime_ = 0;
    int32_t autoScroll_ = 0;
    int32_t dragMode_ = 0;
    std::string dropAction_;
    char textBuffer_[68] = {};
    std::vector<std::string> folderEntries_;  // the folder's own entries of the open menu
    std::function<int64_t()> clock_;
    AM_BrowserPanes::DeferredInputs<DeferredInput> deferred_;
    bool busyShown_ = false;               // the last draw showed nothing: the library was busy
};
