#pragma once
// The list of the selected folder's presets (type "PresetSelector"): rows of names in one or
// more columns, laid out top to bottom (vertical) or in pages of columns (horizontal), with
// favourite and junk marks. A click loads a preset, Shift and Alt build a multi-selection, the
// keys step through the list, and selected rows can be dragged out. The rows, the selection and
// the current preset belong to the module's ModulePresetList; the control keeps the layout and
// the scroll position. GUI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "browser/AM_BrowserPanes.h"
#include "gui/AM_ClipboardItem.h"
#include "gui/AM_DragDrop.h"
#include "gui/AM_Layout.h"
#include "gui/AM_ViewControl.h"
#include "presets/PresetSelection.h"

class ModulePresetList;
class PresetListItem;
class AM_View_PresetSaver;
namespace AM_Browser {
class PresetArchivePromise;
}

class AM_View_PresetSelector : public AM_ViewControl,
                               public AM_Layout::ResizeSetable,
                               public AM_Clipboard::Initiator,
                               public AM_DragDrop::Receiver {
public:
    enum Colour : int32_t {
        kBackground = 0,
        kText,
        kHiliteBack,
        kHiliteText,
        kScrollBorder,
        kScrollBar,
        kFavText,
        kFavHiliteText,
        kFavBack,
        kFavHiliteBack,
        kJunkText,
        kJunkHiliteText,
        kJunkBack,
        kJunkHiliteBack
    };
    enum ScrollType : int32_t { kVertical = 0, kHorizontal = 1, kAuto = 2 };
    static constexpr float kRowHeight = 16.0f;
    static constexpr int32_t kSelectionMessage = 126;
    // Broadcast when the list shows another folder, so that the folder pane scrolls to it.
    static constexpr int32_t kFolderShownMessage = 117;

    AM_View_PresetSelector(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_PresetSelector() override;

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    bool keyChar(int32_t key, uint32_t modifiers) override;
    using AM_ViewControl::keyChar;
    // Carries out the clicks and keys kept while the library was busy, once it can be read.
    void onTimer() override;
    bool buildContextMenu(vec2 point, bool standAlone) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void draw(AM_Context& context) override;
    AM_ViewControl* clone() override;
    void writeProperties(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    void setUnknownProperty(const Descriptor& entry) override;

    // Initiator: the selected rows as one file item each (a promised "Presets.zip" with Shift
    // and Alt); moves and copies allowed.
    int32_t getItems(std::vector<AM_Clipboard::Item>& items) override;
    int32_t getAllowedEffects() override;
    void finished(std::vector<AM_Clipboard::Item>& items, int32_t effect, bool cancelled) override;
    std::string getSourceModule() override;
    // Receiver: preset files of the list's type go into the selected directory folder.
    void getDropFeedback(DropFeedback& feedback, AM_DragDrop::Session& session) override;
    bool acceptDrop(AM_DragDrop::Session& session) override;
    void dragExited(AM_DragDrop::Session& session) override;

    // Tags of the preset menu's entries.
    enum PresetCommand : int32_t {
        kMarkFavourite = 100,  // + the mark
        kJunk = 200,
        kShowJunk,
        kFolderAction,
        kSelectAll,
        kDeselect,
        kRename,
        kDuplicate,
        kShowInExplorer,
        kConvert,
        kRecycle,
        kShowInBrowser
    };
    static constexpr int32_t kFavouriteMarks = 8;
    static constexpr int32_t kRenameInput = 1;

    // Chooses the layout from the scroll type and the columns; true when it changed.
    bool updateLayoutOrientation();
    void makeCurrentPresetVisible();
    void makePresetVisible(const std::filesystem::path& path);
    // The row index under a point (editor units), or -1.
    int32_t rowIndexAt(vec2 point) const;

    ModulePresetList* getPresetList() const { return presetList_; }
    void setPresetList(ModulePresetList* list) { presetList_ = list; }
    void connectPresetList();
    const std::string& getModuleName() const { return moduleName_; }
    void setModuleName(const std::string& name) { moduleName_ = name; }
    AM_View_PresetSaver* getSavePane() const { return savePane_; }
    void setSavePane(AM_View_PresetSaver* pane) { savePane_ = pane; }
    bool isHorizontal() const { return horizontal_; }
    int32_t getFirstLine() const { return firstLine_; }
    int32_t getVisibleRows() const { return visibleRows_; }
    int32_t getColumns() const { return columns_; }
    int32_t getScrollType() const { return scrollType_; }
    bool hasScrollBar() const { return pixelsPerStep_ > 0.0f; }
    // Clicks and keys kept for the timer (see deferred_).
    size_t getDeferredInputCount() const { return deferred_.size(); }

private:
    struct Layout {
        int32_t rows = 0;           // row count
        int32_t rowsPerColumn = 0;  // vertical: rows down one column; horizontal: visibleRows
        int32_t visibleRows = 0;
        int32_t totalColumns = 0;   // horizontal: columns in all
        float cellWidth = 0.0f;
        bool scrollBar = false;
    };
    Layout computeLayout(int32_t rowCount) const;
    void drawCell(AM_Context& context, float x, float y, float width, const PresetListItem& row, bool selected);
    void drawScrollBar(AM_Context& context, const Layout& layout);
    void loadRow(const PresetListItem& row);
    bool loadIndex(int32_t index);
    void showNameInSavePane();
    void shiftSelect(int32_t clicked);
    // A click on a row (-1: on empty space) without the secondary button: loads it or changes
    // the multi-selection by the modifiers.
    void clickRow(int32_t index, uint32_t modifiers);
    // Input that comes while the library cannot be read: kept when the list still showed its
    // rows (the library turned busy since the last draw), refused with a log line when it showed
    // "updating database...". True when kept.
    struct DeferredInput {
        bool isKey = false;
        int32_t key = 0;
        uint32_t modifiers = 0;
        SharedPresetPath row;  // the clicked row's file; null for a click on empty space
    };
    bool deferInput(DeferredInput input, const char* what);
    void runDeferredInput();
    void broadcastSelection();
    void correctScrollPosition();
    int32_t heightRows() const;
    bool selectByLetter(int32_t key);
    bool showPresetMenu(vec2 point);
    bool handlePresetCommand(int32_t command, const AM_MenuItem& item);
    // The rows a menu entry acts on: the selection when the clicked row is in it, else that row.
    std::vector<const PresetListItem*> menuRows() const;
    void renameEnded(bool cancelled);
    // Lists the directory folder of the current preset's file and brings the preset into view.
    void showCurrentPresetInBrowser();
    bool dropAllowed(AM_DragDrop::Session& session) const;

    ModulePresetList* presetList_ = nullptr;
    AM_BrowserPanes::LabelProperties label_{AM_BrowserPanes::LabelProperties::kPresetListNames, 0};
    int32_t thumbDragState_ = -1;
    float dragAnchorX_ = 0.0f, dragAnchorY_ = 0.0f;
    AM_Rect trackRect_{}, thumbRect_{};
    float pixelsPerStep_ = 0.0f;
    int32_t scrollType_ = kVertical;
    bool horizontal_ = false;
    int32_t firstLine_ = 0;
    int32_t columns_ = 1;
    int32_t rowsPerColumn_ = 0;
    int32_t visibleRows_ = 0;
    std::string moduleName_ = "Presets";
    AM_View_PresetSaver* savePane_ = nullptr;
    int32_t clickedRow_ = -1;
    int32_t lastChildValue_ = -1;
    uint32_t dragFlags_ = 0;
    char textBuffer_[68] = {};
    std::unique_ptr<AM_Browser::PresetArchivePromise> archivePromise_;
    // The library work of clicks and keys on rows shown while the library turned busy, in their
    // order; the list is in the timer chain while it holds some.
    AM_BrowserPanes::DeferredInputs<DeferredInput> deferred_;
    bool busyShown_ = false;  // the last draw showed "updating database..."
};
