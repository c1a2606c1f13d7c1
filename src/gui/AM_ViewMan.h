#pragma once
// The view manager of one editor, its static part: the object host every control and colour is
// registered with, the control tree, named colours and graphics, paths, the selection, the
// display chain, the info lines, the timer clients and the dirty area. The drawing view manager
// of the editor window builds on it. GUI thread only.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/params/AM_ValueFormatters.h"
#include "foundation/AM_Object.h"
#include "foundation/AM_ObjectHost.h"
#include "foundation/AM_Preferences.h"
#include "foundation/AM_TimerClient.h"
#include "gui/AM_Menu.h"
#include "render/AM_Geometry.h"

class AM_Colour;
class AM_Context;
class AM_FontRegistry;
class AM_Graphic;
class AM_GuiObject;
class AM_ValueToStringObject;
class AM_ViewControl;
class AM_View_Interface;
struct AM_ViewInstanceRecord;
struct ProcessDescription;
struct AM_ViewManDrag;
struct DropFeedback;
namespace AM_Clipboard {
class Initiator;
}
namespace AM_DragDrop {
class Receiver;
class Session;
}
namespace AM_Platform {
class EditorWindow;
struct WindowEvent;
}

// One line of the info display: index 0 the parameter line, 1 the edit line.
struct AM_InfoLine {
    const void* source = nullptr;  // module entry or control
    uint8_t flag = 0;
    char name[32] = {};
    char value[35] = {};
};

// What a skin's script said beyond its controls, colours and graphics, kept to write it back.
struct AM_SkinRecord {
    struct Default {
        std::string type, property;
        int32_t id = 0;
        std::string value;
    };
    struct GraphicSource {
        int32_t path = 0;
        std::string filename;  // empty: name + ".png"
        std::vector<std::pair<int32_t, std::string>> frames;   // GR_PROPERTY frame lines
        std::vector<std::pair<int32_t, std::string>> members;  // GR_PROPERTY member lines
    };
    std::string theme;
    std::vector<std::pair<std::string, std::string>> alternatives;  // file name, display name
    std::vector<Default> defaults;
    std::optional<vec2> editorSize;
    std::map<const AM_Graphic*, GraphicSource> graphicSources;
};

// One entry of the skin list: a layout script and the name it is offered under.
struct AM_SkinListEntry {
    std::filesystem::path path;  // a file name in the Scripts folder, or complete
    std::string name;
    bool completePath = false;
};

struct AM_PreferenceDefinition;

class AM_ViewMan : public AM_Object, public AM_TimerHost, public AM_ValueFormatterHost, public AM_IPreferencesStorage {
public:
    static constexpr uint32_t kCategoryViewMan = 512;
    enum PathKind : int32_t { kScriptsFolder = 3, kImagesFolder = 4, kFontsFolder = 5 };

    explicit AM_ViewMan(AM_View_Interface* viewInterface = nullptr, void* second = nullptr, void* owner = nullptr);
    // Deletes the control tree (without per-control notices), the colours and the graphics.
    ~AM_ViewMan() override;

    AM_ObjectHost& getObjectHost() { return host_; }
    AM_View_Interface* getViewInterface() const { return viewInterface_; }
    void setViewInterface(AM_View_Interface* viewInterface) { viewInterface_ = viewInterface; }

    // ---- tree
    AM_ViewControl* getRootControl() const { return root_; }
    // Takes ownership of the tree (the previous tree is deleted).
    void setRootControl(AM_ViewControl* root);
    AM_ViewControl* getEditorRoot() const { return editorRoot_ != nullptr ? editorRoot_ : root_; }
    void setEditorRoot(AM_ViewControl* control) { editorRoot_ = control; }
    // The serial of the next control, counted from 1.
    int32_t nextControlSerial() { return ++controlSerial_; }
    // The registered object of that name, or null.
    AM_Object* findObject(const char* name);
    vec2 getDrawingOrigin() const { return vec2{}; }
    bool isEditMode() const { return editMode_; }
    void setEditMode(bool on) { editMode_ = on; }

    // ---- the product
    // Keeps a copy of the engine's processing description.
    void setProcessDescription(const ProcessDescription& description);
    const ProcessDescription* getProcessDescription() const { return processDescription_.get(); }
    bool isInstrument() const;
    // The record the editors of this product share (this editor counts as open in it); null,
    // with a log line, before the processing description is known.
    AM_ViewInstanceRecord* getInstanceRecord();
    // The product's editor preferences, or null without an instance record.
    AM_PreferencesView* getPreferencesView();
    // Sets a preference as setPreference does, without telling its listeners.
    void storePreference(const char* group, const char* key, const char* value, int32_t id, int32_t type, bool save);
    // The preferences storage of the editor: the instance record's preferences, listeners told.
    void setPreference(const char* group, const char* key, const char* value, int32_t id, int32_t type, bool save) override;
    const char* getPreferenceValue(const char* group, const char* key, int32_t id) override;
    void setAuthor(const char* author) override;
    // The author of new presets (empty when none is set).
    const char* getAuthorName();
    // The value list of that name owned by the product (or by nobody).
    const AM_ValueList* findValueList(const char* name);

    // ---- paths: 3 Scripts, 4 Images, 5 Fonts
    void setPath(int32_t kind, const std::filesystem::path& path);
    std::optional<std::filesystem::path> getFolderPath(int32_t index) const;
    std::optional<std::filesystem::path> getImageFolder() const { return getFolderPath(kImagesFolder); }
    // 0: the Images folder; n: its sub-folder named for index n.
    std::optional<std::filesystem::path> getImageSubFolder(int32_t index) const;
    void setImageSubFolder(int32_t index, const std::string& name);
    const std::map<int32_t, std::string>& getImageSubFolders() const { return imageSubFolders_; }

    // ---- colours: the skin list, then the global list
    // A null name gives the first colour of the skin list, else of the global list.
    AM_Colour* findColour(const char* name) const;
    // Takes ownership; the colour becomes persistent and is registered with the host.
    void addColour(AM_Colour* colour);
    void addGlobalColour(AM_Colour* colour);
    const std::vector<AM_Colour*>& getSkinColours() const { return skinColours_; }
    const std::vector<AM_Colour*>& getGlobalColours() const { return globalColours_; }

    // ---- graphics: skin scope, then global scope
    AM_Graphic* findGraphic(const char* name) const;
    void addGraphic(AM_Graphic* graphic);  // takes ownership
    void addGlobalGraphic(AM_Graphic* graphic);
    const std::vector<AM_Graphic*>& getSkinGraphics() const { return skinGraphics_; }
    void setCopiedGraphic(AM_Graphic* graphic) { copiedGraphic_ = graphic; }
    AM_Graphic* getCopiedGraphic() const { return copiedGraphic_; }
    // Rebuilds the graphic's image and those of every graphic that takes adjustments from it.
    void graphicAdjusted(AM_Graphic* graphic);
    // Deletes the skin's controls, colours and graphics (a skin switch).
    void clearSkin();

    // ---- fonts: the Fonts folder, then the system's DejaVu fonts (made on first use)
    AM_FontRegistry& getFontRegistry();

    // ---- menus: the one being built
    AM_MenuBuilder& getMenuBuilder() { return menuBuilder_; }

    // ---- formatters
    AM_ValueToStringObject* findValueToString(const char* name) const;

    // ---- selection
    // Sets or clears the selected flag and keeps the selection in selection order; (null, false)
    // clears it.
    void selectControl(AM_ViewControl* control, bool selected);
    const std::vector<AM_ViewControl*>& getSelection() const { return selection_; }
    // Message 34 to every selected control in selection order (integer: the message; record: a
    // pointer to the integer); each passes itself to the starter.
    void selectionMessage(AM_ViewControl* starter, int32_t message, int32_t integer);
    // Message 78 with 0 and the old name when the name changes, then with 1 and the name.
    void setSelectionName(const char* name);
    const std::string& getSelectionName() const { return selectionName_; }

    // ---- display chain, in registration order
    void addDisplayListener(AM_ViewControl* control);
    void removeDisplayListener(AM_ViewControl* control);
    // The listener after this one (null: the first), or null.
    AM_ViewControl* getNextDisplayListener(AM_ViewControl* control) const;

    // ---- info lines
    AM_InfoLine& getInfoLine(int32_t index) { return infoLines_[index == 1 ? 1 : 0]; }
    // Stores the flag and sends message 60 (integer = index, record = the line) to the first
    // display listener.
    void setInfoValue(int32_t index, uint8_t flag);

    // ---- timer clients and the timer chain
    void registerClient(AM_TimerClient* client) override;
    void unregisterClient(AM_TimerClient* client) override;
    void detachObserver(AM_TimerClient* client) { unregisterClient(client); }
    // One tick of the clients; a client removed meanwhile is skipped.
    void runTimerClients();
    void addToTimerChain(AM_ViewControl* control);
    void removeFromTimerChain(AM_ViewControl* control);
    const std::vector<AM_ViewControl*>& getTimerChain() const { return timerChain_; }

    // ---- redraw
    void addDirtyArea(const AM_Rect& rect);
    const AM_Rect& getDirtyArea() const { return dirty_; }
    void clearDirtyArea() { dirty_ = AM_Rect{}; }
    // While set, added areas are confined to the limit.
    void setDirtyLimit(const std::optional<AM_Rect>& limit) { dirtyLimit_ = limit; }

    // ---- layout scripts
    AM_SkinRecord& getSkinRecord() { return skinRecord_; }
    // Reads a skin's script and sends message 74; false when the file cannot be read.
    bool readLayoutScript(const std::filesystem::path& path);
    // Applies a set-up text: every "*placeholder*" becomes the parent name and the controls go
    // below that control.
    void loadSetupText(const std::string& text, const char* parentName);
    // The skin as script text, and stored in a file (never half-written).
    std::string layoutScriptText();
    bool writeLayoutScript(const std::filesystem::path& path);

    // ---- control lifecycle
    // Drops every reference to the control; a single deletion outside a teardown also
    // broadcasts message 250 to every control.
    void controlDestroyed(AM_ViewControl* control);
    bool isTearingDown() const { return tearingDown_; }

    // ---- formatter host
    AM_IParameterProvider* getParameterProvider() override;
    bool hasTrackedControl() override { return trackedControl_ != nullptr; }
    uint32_t getTrackedMouseDownFlags() override;
    void setTrackedControl(AM_ViewControl* control) { trackedControl_ = control; }

    // ---- drag and drop (AM_ViewManDrag.cpp)
    // The product whose files drops are checked against (default "VexaKT").
    void setProductName(const std::string& name);
    const std::string& getProductName() const;
    // The clock (milliseconds) and mouse modifiers of the input event being handled; the input
    // dispatch sets them before it calls the controls.
    void setInputEventState(uint32_t timeMs, uint32_t modifiers);
    // Arms a drag from the initiator at the point (a control's mouseDown calls it): the item
    // list is cleared and a new session made. The drag starts once 0.25 s passed and the
    // pointer moved 10 pixels.
    void beginDragSource(AM_Clipboard::Initiator* initiator, vec2 point);
    // A move with the button held; true while a drag runs (the move belongs to it).
    bool trackDragSource(vec2 point, uint32_t modifiers, uint32_t timeMs);
    // The release: the drop, then the initiator's finished. True when a drag ended.
    bool finishDragSource(vec2 point, uint32_t modifiers, uint32_t timeMs);
    // Escape: a running drag is cancelled (true); an armed one is forgotten.
    bool cancelDrag();
    // The pointer left the editor during a drag: it goes on towards other programs.
    void dragLeftEditor(AM_Platform::EditorWindow& window);
    bool isDragArmed() const;
    bool isDragging() const;
    AM_DragDrop::Session* getDragSession() const;
    // The last answer of the receiver under the pointer.
    const DropFeedback& getDragFeedback() const;
    // The cursor the drag asks for (an AM_Platform::CursorKind).
    int32_t getDragCursor() const;
    // The drag image at the pointer, drawn over the tree while an inside drag runs.
    void drawDragImage(AM_Context& context);
    // Drags from other programs: the window's enter, over, leave and drop events; the effect
    // answered to the source (0 refused).
    int32_t handleExternalDrag(const AM_Platform::WindowEvent& event);
    // A drag entered the editor: the archive receiver is made, kept or deleted for its items,
    // then told dragEntered.
    void handleSessionEvent(AM_DragDrop::Session& session);
    // The receiver of sound-set archives and folders; while one is held, every hover, drop and
    // exit goes to it instead of the control under the pointer.
    AM_DragDrop::Receiver* getArchiveReceiver() const;
    // Takes ownership. Refused (logged, the new receiver deleted) while the held receiver's
    // worker runs.
    bool setArchiveReceiver(AM_DragDrop::Receiver* receiver);
    // Empties the slot at once; the receiver is deleted at the end of the timer pass (it may
    // call this from its own onTimer) or at once outside one.
    void releaseArchiveReceiver();

    // ---- skins, GUI scale, graphics gamma, text antialiasing (AM_ViewManSkins.cpp)
    // The skin list: the set-up script's ALTERNATIVE lines (file names in the Scripts folder),
    // then every "*.txt" of the themes folder whose first statement is a THEME line, in name
    // order (complete paths, named by the THEME line).
    void collectSkins(const std::vector<std::pair<std::string, std::string>>& alternatives,
                      const std::optional<std::filesystem::path>& themesFolder);
    int32_t getNumSkins() const { return static_cast<int32_t>(skins_.size()); }
    // Null past the last.
    const AM_SkinListEntry* getSkin(int32_t index) const;
    // The index of the skin of that name, or -1.
    int32_t findSkin(const std::string& name) const;
    int32_t getCurrentSkin() const { return currentSkin_; }
    // Makes the skin current: drags, the tracked control and the selection are cleared (and
    // whatever the drawing view manager keeps, skinWillChange), the tree is deleted, the skin's
    // script is read (message 74), then skinChanged applies the editor size and redraws. A
    // script that cannot be read gives the built-in skin. False for an index past the list.
    bool selectSkin(int32_t index);
    // The skin an editor opens with: the one named by "GFile" when found, else the one named by
    // the "DefaultSkin" preference, else the first; the built-in skin when none can be read.
    void openInitialSkin(const std::string& gFile);
    // Reads the built-in skin into an emptied tree and logs its warning (once per editor).
    void loadBuiltInSkin();
    bool isOnBuiltInSkin() const { return onBuiltInSkin_; }
    // Stores "AllViews"/"DefaultSkin" with the current skin's name.
    void makeDefaultTheme();
    // The "DefaultSkin" definition of the skin list (null with fewer than two skins); from then
    // on a "DefaultSkin" change selects.
    const AM_PreferenceDefinition* offerSkinPreference();
    // The preferences the view manager follows: "DefaultSkin", "DefaultUISize", "Graphics
    // Gamma" and "Text Antialiasing"; false for other keys.
    bool viewPreferenceChanged(const char* key, const char* value);

    // The editor's size in editor units: the skin's editorSize, else the root's size.
    vec2 getEditorSize() const;
    // The device-pixel size of the buffer and of the host's window: editor size x GUI scale.
    std::pair<int32_t, int32_t> getScaledEditorSize() const;
    float getGuiScale() const;
    int32_t getGuiScaleIndex() const { return guiScaleIndex_; }
    // One of the 14 scales (1.0 = 100 %); another value is logged and ignored.
    void setGuiScale(float scale);
    int32_t getGraphicsGamma() const { return gammaIndex_; }
    float getGammaExponent() const;
    // Index 0 to 4 (another logs "inGamma %d" and takes 2): stores "AllViews"/"Graphics Gamma",
    // logs "RELOAD INITIATED" and has every graphic loaded again (reloadGraphics).
    void setGraphicsGamma(int32_t index);
    bool isTextAntialiased() const { return textAntialiasing_; }

protected:
    // What the drawing view manager adds: close text entry, menus, overlays and modal boxes
    // before a skin change; apply the editor size and redraw after it; resize the buffer and ask
    // the host for the new size; load every graphic again with the exponent; switch the glyph
    // renderer. The static view manager does nothing.
    virtual void skinWillChange() {}
    virtual void skinChanged() {}
    virtual void guiScaleChanged() {}
    virtual void reloadGraphics(float gammaExponent) { (void)gammaExponent; }
    virtual void textAntialiasingChanged() {}

private:
    struct DragDeleter {
        void operator()(AM_ViewManDrag* drag) const;
    };
    AM_ViewManDrag& drag();
    const AM_ViewManDrag& drag() const;
    void dragControlDestroyed(AM_ViewControl* control);
    void deleteReleasedReceivers();

    void deleteTree();
    void registerGlobalColours();

    AM_View_Interface* viewInterface_;
    std::unique_ptr<ProcessDescription> processDescription_;
    AM_ViewInstanceRecord* instanceRecord_ = nullptr;
    AM_ObjectHost host_{10000};
    AM_ViewControl* root_ = nullptr;
    AM_ViewControl* editorRoot_ = nullptr;
    AM_ViewControl* trackedControl_ = nullptr;
    int32_t controlSerial_ = 0;
    bool editMode_ = false;
    bool tearingDown_ = false;
    std::map<int32_t, std::filesystem::path> paths_;
    std::map<int32_t, std::string> imageSubFolders_;
    std::vector<AM_Colour*> globalColours_, skinColours_;
    std::vector<AM_Graphic*> globalGraphics_, skinGraphics_;
    AM_Graphic* copiedGraphic_ = nullptr;
    std::unique_ptr<AM_FontRegistry> fontRegistry_;
    AM_SkinRecord skinRecord_;
    AM_MenuBuilder menuBuilder_;
    std::vector<AM_ViewControl*> selection_;
    std::string selectionName_;
    bool hasSelectionName_ = false;
    std::vector<AM_ViewControl*> displayListeners_;
    AM_InfoLine infoLines_[2];
    std::vector<AM_TimerClient*> clients_;
    std::vector<AM_TimerClient*> removedDuringPass_;
    bool inTimerPass_ = false;
    std::vector<AM_ViewControl*> timerChain_;
    AM_Rect dirty_;
    std::optional<AM_Rect> dirtyLimit_;
    std::unique_ptr<AM_ViewManDrag, DragDeleter> drag_;
    std::vector<AM_SkinListEntry> skins_;
    int32_t currentSkin_ = -1;
    bool onBuiltInSkin_ = false;
    bool builtInWarned_ = false;
    bool skinPreferenceOffered_ = false;
    int32_t guiScaleIndex_ = 3;
    int32_t gammaIndex_ = 2;
    bool textAntialiasing_ = true;
};
