#pragma once
// The view manager of one editor, its static part: the object host every control and colour is
// registered with, the control tree, named colours and graphics, paths, the selection, the
// display chain, the info lines, the timer clients and the dirty area. The drawing view manager
// of the editor window builds on it. GUI thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/objects/AM_AudioObject.h"
#include "engine/params/AM_ValueFormatters.h"
#include "foundation/AM_Object.h"
#include "foundation/AM_ObjectHost.h"
#include "foundation/AM_Preferences.h"
#include "foundation/AM_TimerClient.h"
#include "gui/AM_Menu.h"
#include "gui/AM_Undo.h"
#include "platform/AM_TextClipboard.h"
#include "render/AM_Geometry.h"

#if !defined(VEXA_GUI_THREAD_CHECKS) && !defined(NDEBUG)
#define VEXA_GUI_THREAD_CHECKS 1
#endif

class AM_Colour;
class AM_Context;
class AM_FontRegistry;
class AM_ImageLoader;
class AM_TextEditBuffer;
class AM_View_IModalMessageBox;
class AM_Graphic;
class AM_GuiObject;
class AM_ValueToStringObject;
class AM_ViewControl;
class AM_View_Interface;
class AM_View_Pane;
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

class AM_ViewMan : public AM_Object, public AM_TimerHost, public AM_ValueFormatterHost, public AM_IPreferencesStorage,
                   public AM_InterComSource, public AM_View_IPreferenceListener {
public:
    static constexpr uint32_t kCategoryViewMan = 512;
    enum PathKind : int32_t { kScriptsFolder = 3, kImagesFolder = 4, kFontsFolder = 5 };

    // The thread that makes the view manager is its GUI thread.
    explicit AM_ViewMan(AM_View_Interface* viewInterface = nullptr, void* second = nullptr, void* owner = nullptr);
    // Deletes the control tree (without per-control notices), the colours and the graphics.
    ~AM_ViewMan() override;

    // Every view-manager operation runs on the GUI thread. Debug and test builds check it on the
    // entry points that hosts, controls and workers reach (the tree, drawing, input, the timer and
    // the modal boxes) and stop the program with a log line naming the operation when it is
    // broken; other builds compile the check away.
#if VEXA_GUI_THREAD_CHECKS
    void assertGuiThread(const char* operation) const;
#else
    void assertGuiThread(const char*) const {}
#endif
    std::thread::id getGuiThread() const { return guiThread_; }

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
    // Appends a client unless it is there. One registered during a pass is first called in the
    // next pass.
    void registerClient(AM_TimerClient* client) override;
    // Removes the client; during a pass its entry is skipped for the rest of the pass and removed
    // after it, so a client may unregister (and delete) itself or another client from onTimer.
    void unregisterClient(AM_TimerClient* client) override;
    void detachObserver(AM_TimerClient* client) { unregisterClient(client); }
    // One pass over the clients in registration order; a client answering false is removed
    // after the pass.
    void runTimerClients();
    bool isTimerClient(const AM_TimerClient* client) const;
    void addToTimerChain(AM_ViewControl* control);
    void removeFromTimerChain(AM_ViewControl* control);
    const std::vector<AM_ViewControl*>& getTimerChain() const { return timerChain_; }

    // ---- redraw
    static constexpr int32_t kMaximumDirtyRects = 16;
    // Adds the rectangle, clipped to the root, to the dirty list: one that overlaps a listed
    // rectangle merges into their union; beyond 16 the list becomes its bounding box.
    void addDirtyArea(const AM_Rect& rect);
    void invalidate(const AM_Rect& rect) { addDirtyArea(rect); }
    // A control's own redraw (AM_ViewControl::invalidate). During a relayout pass it is held
    // until the pass ends and dropped when the control is shown neither before nor after it.
    void addControlDirtyArea(AM_ViewControl* control, const AM_Rect& rect);
    void redrawRect(const AM_Rect& rect) { addDirtyArea(rect); }
    // The bounding box of the dirty list.
    AM_Rect getDirtyArea() const;
    const std::vector<AM_Rect>& getDirtyRects() const { return dirtyRects_; }
    void clearDirtyArea() { dirtyRects_.clear(); }
    // While set, added areas are confined to the limit.
    void setDirtyLimit(const std::optional<AM_Rect>& limit) { dirtyLimit_ = limit; }
    void clearDirtyLimit() { dirtyLimit_.reset(); }
    // Draws the rectangle (null: the dirty list) now and presents it.
    void drawDirty(const AM_Rect* rect = nullptr);
    void drawPartial(const AM_Rect* rect = nullptr) { drawDirty(rect); }
    // Draws the root's whole area now; requestRedrawAll marks it for the next tick.
    void redrawAll();
    void requestRedrawAll() { redrawAllRequested_ = true; }
    // Draws the tree, the overlays, the panes above them and the text entry inside the rectangle
    // (editor units) into the context.
    void drawArea(AM_Context& context, const AM_Rect& rect);
    // The overlay list, in hit-priority order; at most 128 entries.
    static constexpr int32_t kMaximumOverlays = 128;
    void setOverlayControl(AM_ViewControl* control, bool on, bool repeat = false);
    const std::vector<AM_ViewControl*>& getOverlayControls() const { return overlays_; }
    // The drawing context of the editor buffer (null without one) and whether it can be drawn.
    virtual AM_Context* getDrawingContext() { return nullptr; }
    bool isDrawingContextReady() { return getDrawingContext() != nullptr; }

    // ---- the tick: clients, InterCom, the timer chain, modal boxes, countdowns, image swaps,
    // the database mark, a pending relayout, the redraw of the dirty area, deferred deletions
    void onTimer();
    static constexpr int32_t kHoverTicks = 20, kWheelTicks = 20;
    void setPendingHover(AM_ViewControl* control);
    // Set when the preset database became ready; the next tick refreshes the preset name.
    void setDatabaseReadyMark() { databaseReadyMark_ = true; }
    void requestRelayout() { relayoutRequested_ = true; }
    // Deleted at the end of the current tick (or now outside one).
    void deleteLater(std::function<void()> deleter);
    int64_t getTickCount() const { return tickCount_; }

    // ---- input, in device pixels from the window (divided by the GUI scale here)
    bool handleMouseDown(vec2 devicePoint, uint32_t modifiers);
    void handleMouseDrag(vec2 devicePoint, uint32_t modifiers);
    void handleMouseUp(vec2 devicePoint, uint32_t modifiers);
    void handleMouseMove(vec2 devicePoint, uint32_t modifiers);
    void handleMouseLeaveWindow();
    bool handleMouseWheel(vec2 devicePoint, uint32_t modifiers, float distance);
    bool handleKeyEvent(int32_t key, uint32_t modifiers);
    // Typed UTF-8 text (a text entry takes it).
    bool handleTextInput(const char* utf8);
    vec2 getLastMousePoint() const { return lastMousePoint_; }
    // The time of the event being handled, in milliseconds (the window's clock).
    void setEventTime(uint32_t ms) { eventTimeMs_ = ms; }
    uint32_t getEventTime() const { return eventTimeMs_; }
    static constexpr uint32_t kDoubleClickMs = 400;
    static constexpr float kDoubleClickDistance = 4.0f;
    AM_ViewControl* getCapturedControl() const { return captured_; }
    AM_ViewControl* getTrackedControl() const { return trackedControl_; }
    AM_ViewControl* getPressedControl() const { return lastPressed_; }
    // The control that gets the keys next, as if it had taken the last press (a pane reached
    // from the keyboard).
    void setPressedControl(AM_ViewControl* control) { lastPressed_ = control; }
    // The window's modifier state in the bits of the mouse operations; negative without one.
    virtual int32_t getCurrentModifiers() { return -1; }
    // The key-control preference ("AllViews"/"KeyControl").
    // Without preferences, what was set last (default off).
    bool isKeyControlEnabled();
    void setKeyControlEnabled(bool on);

    // ---- undo
    void addUndo(AM_UndoEntry* entry) { undo_.addUndo(std::unique_ptr<AM_UndoEntry>(entry)); }
    void addUndo(std::unique_ptr<AM_UndoEntry> entry) { undo_.addUndo(std::move(entry)); }
    void commitUndo() { undo_.commitUndo(); }
    void finishUndo() { commitUndo(); }
    bool undo() { return undo_.undo(); }
    bool redo() { return undo_.redo(); }
    bool canUndo() const { return undo_.canUndo(); }
    bool canRedo() const { return undo_.canRedo(); }
    std::string getUndoName(int32_t k) const { return undo_.getUndoName(k); }
    bool getWheelUndoFlag() const { return undo_.getWheelUndoFlag(); }
    void setWheelUndoFlag(bool set) { undo_.setWheelUndoFlag(set); }
    AM_UndoStack& getUndoStack() { return undo_; }

    // ---- text entry: one at a time; message 67 tells the control how it ended
    enum class TextEntryPoint : int32_t { kBegin, kOpen, kTarget, kShared };
    bool beginTextInput(AM_ViewControl* control, int32_t maximumLength, char* buffer, void* extra);
    bool openTextInput(AM_ViewControl* control, int32_t maximumLength, char* buffer, void* value, bool multiLine);
    bool setTextInputTarget(AM_ViewControl* target, int32_t maximumLength, char* buffer, int32_t inputId, bool multiLine);
    // Over the shared 64-byte buffer; purpose 0 the control's own, 1 rename the control, 2 rename
    // the current layer of the control (a pane).
    bool openSharedTextInput(AM_ViewControl* control, int32_t maximumLength, const char* text, int32_t purpose);
    char* getSharedTextBuffer() { return sharedText_; }
    static constexpr int32_t kSharedTextSize = 64;
    bool isTextInputOpen() const { return textEntry_ != nullptr; }
    AM_ViewControl* getTextInputTarget() const;
    AM_TextEditBuffer* getTextEditBuffer() const;
    void commitTextInput() { endTextInput(true); }
    void abortTextInput();

    // Reads the product's MIDI assignment file into the preferences' map ("ERROR: Can't load MIDI
    // assign file." when it cannot).
    bool loadMidiAssignFile();

    // ---- MIDI learn: PCore "MidiC" gets {parameter, 1} to learn, {parameter, 3} to add a
    // further parameter, {parameter, 0} to remove its assignment, {-1, 1} to cancel. False
    // (nothing written) without "MidiC".
    static constexpr int32_t kMaximumLearnTargets = 8;
    bool midiLearnParameter(int32_t parameter);
    bool addMidiLearnParameter(int32_t parameter);
    bool midiUnlearnParameter(int32_t parameter);
    bool cancelMidiLearn();
    const std::vector<int32_t>& getMidiLearnTargets() const { return learnTargets_; }

    // ---- InterCom
    // Sets "\@addressees\#subject\+body" as the text of the engine channel's "iMSG";
    // names and subjects over 31 characters are refused (logged).
    bool postInterComMessage(const char* addressees, const char* subject, const char* body);
    // A message addressed to "ViewMan": the latency emergency, the audio-preference reports,
    // the wavetable-missing and warning notices.
    virtual void receiveCom(const char* subject, const char* body);
    const char* getCurrentSubject() const override { return currentSubject_; }
    const char* getCurrentBody() const override { return currentBody_; }

    // ---- modal boxes, first in first out (owned)
    void pushModalBox(AM_View_IModalMessageBox* box);
    void queueModalBox(AM_View_IModalMessageBox* box) { pushModalBox(box); }
    void queueModal(AM_View_IModalMessageBox* box) { pushModalBox(box); }
    AM_View_IModalMessageBox* getCurrentModalBox() const { return currentBox_; }
    size_t getQueuedModalBoxCount() const { return modalQueue_.size(); }
    // A notice through the installed factory ("OK" box); only logged without one.
    void queueNotice(int32_t kind, const char* headline, const char* message);
    // The box commands, 'undo', 'redo', 'pNxt', 'pPrv', '_web', '_lnk', '_dir', 'pbSD', 'pbSS',
    // 'resP'; false for a code nobody takes.
    static constexpr int32_t kCommandConfirm = 0x6D6D4343, kCommandAbort = 0x6D6D4143, kCommandDisagree = 0x6D6D4443;
    bool executeCommand(int32_t code, const char* text = nullptr);

    // ---- menus
    void beginMenu(AM_ViewControl* owner, vec2 point, int32_t tag);
    int32_t addMenuItem(int32_t subMenu, int32_t command, const char* text, void* object, int32_t flags, void* data);
    int32_t addMenuItem(int32_t subMenu, int32_t command, const char* text, int32_t flags, void* data);
    int32_t addSubMenu(int32_t parent, const char* title, void* object, bool copyTitle = true);
    // Shows the begun menu at the mouse and passes the choice to the owner's handleMenuCommand;
    // answers the owner's result (false without a menu, logged).
    bool runMenu(int32_t initialItem = 0, int32_t flags = 0);
    bool showMenu(int32_t initialItem = 0, int32_t flags = 0);
    bool popupMenu(int32_t initialItem = 0, int32_t flags = 0) { return runMenu(initialItem, flags); }
    bool trackMenu(int32_t modifiers);
    // Shows the action menu (owner optional) and runs the chosen action after it closed.
    bool popupMenuAt(AM_ViewControl* owner, vec2 point, int32_t modifiers, const AM_Menu::Menu& menu);
    bool popupMenuAt(vec2 point, int32_t modifiers, const AM_Menu::Menu& menu) {
        return popupMenuAt(nullptr, point, modifiers, menu);
    }
    void sortMenus();
    // One item per skin graphic (command kind with the graphic's index as argument, the graphic
    // as data, checked when current) in the sub-menu; graphics of a listed image folder other
    // than 0 go into a sub-menu named after the folder.
    void addGraphicsMenu(int32_t subMenu, int32_t kind, const AM_Graphic* current = nullptr);
    // The commands of executeCommand that a control can send without a text, each with the name
    // its menu entry shows; row 0 is "No Command" (code 0).
    struct CommandEntry {
        int32_t code;
        const char* name;
    };
    static const std::vector<CommandEntry>& getCommandTable();
    // The command kind of the command list's entries; the argument is the table row.
    static constexpr int32_t kCommandListKind = 30;
    // Adds one checkable entry per row of the command table to the sub-menu of the menu being
    // built, the row of the current code checked; answers how many were added.
    int32_t addCommandList(int32_t subMenu, int32_t currentCode) { return addCommandList(menuBuilder_, subMenu, currentCode); }
    static int32_t addCommandList(AM_MenuBuilder& menu, int32_t subMenu, int32_t currentCode);
    // The code a chosen command-list entry stands for; false for any other entry.
    static bool getCommandListCode(const AM_MenuItem& item, int32_t& code);
    // The presenter of this editor (the headless answers unless one was set).
    void setMenuPresenter(AM_MenuPresenter* presenter) { presenter_ = presenter; }
    AM_MenuPresenter& getMenuPresenter();
    AM_HeadlessMenuAnswers& getHeadlessMenuAnswers() { return headlessAnswers_; }

    // ---- native questions and the text clipboard
    // The box "Preset exists": 1 "Backup + Save", 2 "Overwrite", 0 "Cancel" or any other end.
    int32_t askOverwritePreset(const char* name);
    // The save dialog: the view interface is told the target and the limit, the name is asked
    // ("untitled" when none is suggested) and handed to the preset hook's save for the target's
    // list. False when nothing was saved.
    bool openSaveDialog(const char* target, const char* suggestedName, int32_t limit);
    // The text clipboard of the editor's window (the process's memory clipboard without one).
    virtual AM_Platform::TextClipboard& getTextClipboard();
    std::string getClipboardText() { return getTextClipboard().getText(); }
    void setClipboardText(const std::string& text) { getTextClipboard().setText(text); }

    // ---- the preset side
    // The first display listener gets the current preset name of the "Presets" list (message
    // 63); nothing without a listener, a list or the preset hooks.
    void refreshPresetName();
    // False only when the "Presets" list has a preset database in state 6 (ready).
    bool isPresetScanRunning();
    // The modal blocker "ModalMessageBlockerPane" under the root, made (hidden) when missing; null
    // without a root.
    AM_ViewControl* createOverlayPane();
    // Hide set: hides the visible panes "PresetBrowserOVL", "TagPane" and "GeneralLinkOVL" and
    // remembers which; hide clear: shows again the remembered ones still hidden and forgets them.
    static void showPresetBrowserOverlays(bool (&memory)[3], bool hide, AM_ViewMan* viewMan);
    // The edit-mode label of a selected pane: "%s - Layer %d" with its name and current layer
    // counted from 1.
    static std::string layerDecoration(const AM_View_Pane& pane);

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
    void setTrackedControl(AM_ViewControl* control);

    // ---- image loader (the drawing view manager has one)
    virtual AM_ImageLoader* getImageLoader() { return nullptr; }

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
    // Where the pointer of the running drag was last (editor units).
    vec2 getDragPoint() const;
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
    // The folder of the user's THEME scripts that an editor's start lists (none: only the set-up
    // script's skins).
    void setThemesFolder(std::optional<std::filesystem::path> folder) { themesFolder_ = std::move(folder); }
    const std::optional<std::filesystem::path>& getThemesFolder() const { return themesFolder_; }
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
    // Registers the view manager with those four preferences (an entry is made with its
    // default when missing); the destructor unregisters it.
    void followViewPreferences();
    // The preferences listener: changes go to viewPreferenceChanged. The list of offered
    // preferences (the preferences menu): "DefaultSkin" with two skins or more, the eleven
    // editor and audio preferences, then what other folders offer.
    void preferenceChanged(const char* key, const char* value) override;
    void listPreferences(std::vector<const AM_PreferenceDefinition*>& definitions) override;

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

protected:
    // Hands the device rectangles of the buffer to the window.
    virtual void presentArea(const std::vector<AM_Rect>& editorRects) { (void)editorRects; }
    // Ends open text entry, menus, gestures and undo; drops boxes and clients (before deletion).
    void stopRuntime();
    // Ends the press and the wheel edit, commits the undo, forgets the overlays, the hover
    // countdown and the key target, and deletes the modal boxes (before the tree goes).
    void closeTransientState();
    // Asks the window for the keyboard focus while a text entry is open.
    virtual void setKeyboardFocus(bool take) { (void)take; }

private:
    struct DragDeleter {
        void operator()(AM_ViewManDrag* drag) const;
    };
    AM_ViewManDrag& drag();
    const AM_ViewManDrag& drag() const;
    void dragControlDestroyed(AM_ViewControl* control);
    void deleteReleasedReceivers();
    // Asks the host (the view interface's setEditorSize) for the scaled editor size when it
    // differs from the size last asked for; the first size is only noted (the editor opens at it).
    void announceEditorSize();

    void deleteTree();
    void registerGlobalColours();
    void tickModalBoxes();
    void tickCountdowns();
    void runTimerChain();
    // The pending relayout: the layout pass and message 74, then the old and new areas of every
    // control that the pass moved, resized, showed, hid or put on other layers are redrawn.
    void relayoutAndMarkChanges();
    void pollInterComQueue();
    bool writeMidiLearn(int32_t parameter, int32_t code);
    void deliverInterCom(const char* text);
    void storeInterComPreference(const char* group, const char* key, const char* value, bool save);
    AM_ViewControl* findPressTarget(vec2 point);
    void endPress(bool sendUp, vec2 point, uint32_t modifiers);
    void updateHover(vec2 point);
    bool startTextInput(AM_ViewControl* control, int32_t maximumLength, char* buffer, bool multiLine, TextEntryPoint entry,
                        int32_t inputId, void* extra, int32_t purpose);
    void endTextInput(bool committed);
    // Control+C, X and V of an open text entry through the text clipboard; false for other keys.
    bool textClipboardKey(int32_t key, uint32_t modifiers);
    // Tells the entry's control when its text differs from what it was told last.
    void reportTextEdit();
    bool presentBuiltMenu(int32_t modifiers, bool& chosen, AM_MenuItem& item, AM_ViewControl*& owner, int32_t& tag);
    bool runMenuWith(int32_t modifiers, bool answerChosen);
    void endPressForMenu();
    int32_t currentModifiers();
    void afterDispatch();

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
    struct ClientEntry {
        AM_TimerClient* client;
        bool removed;
    };
    std::vector<ClientEntry> clients_;
    bool inTimerPass_ = false;
    std::vector<AM_ViewControl*> timerChain_;
    std::vector<AM_Rect> dirtyRects_;
    std::optional<AM_Rect> dirtyLimit_;
    std::unique_ptr<AM_ViewManDrag, DragDeleter> drag_;
    std::vector<AM_SkinListEntry> skins_;
    std::optional<std::filesystem::path> themesFolder_;
    int32_t currentSkin_ = -1;
    bool onBuiltInSkin_ = false;
    bool builtInWarned_ = false;
    bool skinPreferenceOffered_ = false;
    int32_t guiScaleIndex_ = 3;
    int32_t gammaIndex_ = 2;
    bool textAntialiasing_ = true;
    bool redrawAllRequested_ = false;
    std::thread::id guiThread_ = std::this_thread::get_id();
    std::vector<AM_ViewControl*> overlays_;

    // tick
    bool inTick_ = false;
    int64_t tickCount_ = 0;
    bool databaseReadyMark_ = false;
    bool relayoutRequested_ = false;
    bool holdingControlRedraws_ = false;
    std::vector<std::pair<AM_ViewControl*, AM_Rect>> heldControlRedraws_;
    std::vector<std::function<void()>> deferredDeletions_;
    AM_ViewControl* pendingHover_ = nullptr;
    int32_t pendingHoverTicks_ = 0;

    // input
    AM_ViewControl* captured_ = nullptr;     // the control that kept the press
    AM_ViewControl* lastPressed_ = nullptr;  // the control that took the last press (keys)
    AM_ViewControl* wheelTarget_ = nullptr;
    int32_t wheelTicks_ = 0;
    bool trackedEntered_ = false;            // the tracked control's mouseEnter answered true
    bool ignoreNextRelease_ = false;
    AM_ViewControl* pressControl_ = nullptr;  // the control whose press is being dispatched
    bool pressEndedByMenu_ = false;
    int32_t dispatchDepth_ = 0;              // mouse or menu dispatches in progress
    vec2 lastMousePoint_{};
    uint32_t eventTimeMs_ = 0;
    bool haveLastClick_ = false;
    uint32_t lastClickTime_ = 0;
    vec2 lastClickPoint_{};
    uint32_t lastClickButton_ = 0;
    bool keyControl_ = false;

    AM_UndoStack undo_;

    std::vector<int32_t> learnTargets_;

    // InterCom
    bool interComMissingLogged_ = false;
    const char* currentSubject_ = "";
    const char* currentBody_ = "";

    // text entry
    struct TextEntry;
    std::unique_ptr<TextEntry> textEntry_;
    char sharedText_[kSharedTextSize] = {};

    // modal boxes
    std::vector<AM_View_IModalMessageBox*> modalQueue_;
    AM_View_IModalMessageBox* currentBox_ = nullptr;

    // menus
    AM_MenuPresenter* presenter_ = nullptr;
    AM_HeadlessMenuAnswers headlessAnswers_;
    std::optional<std::pair<int32_t, int32_t>> announcedSize_;
    bool followingPreferences_ = false;
    void unfollowViewPreferences();
};
