#pragma once
// Base of every control of the editor: a rectangle of the GUI tree with parameter ports,
// listener ports, colour and graphic slots, layers, flags and the hooks that the view manager
// calls to draw it and to hand it input. Controls are created by the control-type registry from
// layout scripts and live on the editor's GUI thread.
#include <cstdint>
#include <string_view>
#include <string>
#include <vector>

#include "foundation/AM_Preferences.h"
#include "gui/AM_GuiObject.h"
#include "gui/AM_PortRecord.h"
#include "gui/iView_PropertyInterface.h"
#include "render/AM_Geometry.h"

class AM_Colour;
class AM_Context;
class AM_Graphic;
class AM_LayoutWriter;
class AM_ViewControl;
class AM_View_Interface;
class AM_View_Pane;
class View_AbstractButtonActionProvider;
struct AM_MenuItem;

// Builds a control of one type: (layout context, bounds or null for the default size).
using AM_ControlFactory = AM_ViewControl* (*)(AM_ViewMan* layoutContext, const AM_Rect* bounds);

// Tree messages of the framework and between controls.
namespace AM_ViewMessage {
inline constexpr int32_t kSelectionVisit = 34;
inline constexpr int32_t kPaneLayerChanged = 45;
inline constexpr int32_t kMasterButton = 46;
inline constexpr int32_t kListAttachablePanes = 47;
inline constexpr int32_t kListControlsOfType = 49;
inline constexpr int32_t kListPanes = 50;
inline constexpr int32_t kListenerValueChanged = 53;
inline constexpr int32_t kRedraw = 54;
inline constexpr int32_t kColourChanged = 56;
inline constexpr int32_t kMoveIntoPane = 59;
inline constexpr int32_t kInfoLine = 60;
inline constexpr int32_t kPresetName = 63;  // record: the current preset's name
inline constexpr int32_t kTextEntryEnded = 67;
inline constexpr int32_t kRetarget = 68;
inline constexpr int32_t kRefresh = 70;
inline constexpr int32_t kLayoutLoaded = 74;
inline constexpr int32_t kBackgroundMouseDown = 77;
inline constexpr int32_t kSelectionName = 78;
inline constexpr int32_t kBringIntoView = 100;
inline constexpr int32_t kHotspotExport = 104;  // argument: the part of the page
// A colour view is asked to edit a colour: argument the sender's colour slot, record the colour.
inline constexpr int32_t kColourViewSelectColour = 107;
// The colour the user chose for a slot: argument the slot, record the colour.
inline constexpr int32_t kColourChosen = 108;
inline constexpr int32_t kControlDestroyed = 250;  // record: the control
// Broadcasts with this mask reach every control.
inline constexpr uint32_t kControlMask = 2048;
// The command kind of an entry that chooses an object (the entry's data).
inline constexpr int32_t kObjectChoice = 16;
}  // namespace AM_ViewMessage

// The record of message 49: controls of this type list themselves; the current one is checked.
struct AM_ControlTypeQuery {
    const char* typeName = nullptr;
    const AM_ViewControl* current = nullptr;
};

class AM_ViewControl : public AM_GuiObject, public iView_PropertyInterface, public AM_View_IPreferenceListener {
public:
    static constexpr uint32_t kCategoryControl = 0x200 | 0x400 | 0x800;

    // Edit flags.
    static constexpr uint32_t kEditMode = 0x10000;
    static constexpr uint32_t kSelected = 0x100000;
    static constexpr uint32_t kRackFlag = 0x200000;
    static constexpr uint32_t kDisposing = 0x1000000;
    static constexpr uint32_t kHiddenInEditor = 0x2000000;
    // Change flags, cleared by the view manager after the control was drawn.
    static constexpr uint32_t kBoundsChanged = 0x1;
    static constexpr uint32_t kChildrenChanged = 0x10000;
    // Modifier bits of the mouse operations.
    static constexpr uint32_t kShift = 1, kRightButton = 2, kControl = 4, kAlt = 8;
    // Key codes of keyChar.
    static constexpr int32_t kKeyLeft = 28, kKeyRight = 29, kKeyUp = 30, kKeyDown = 31;
    static constexpr int32_t kKeyReturn = 13, kKeyEscape = 27, kKeyDelete = 8, kKeySpace = 32;

    AM_ViewControl(AM_ViewMan* viewMan, const AM_Rect& bounds);
    // Tells the view manager, which drops every reference it keeps to the control.
    ~AM_ViewControl() override;

    // ---- set-up
    // ORs flags into the object flags; makes one unconnected record per port descriptor, the
    // listener ports (names), and the colour and graphic slots, each filled with the view
    // manager's "default" + name (null when missing); a missing "Text" colour becomes "black".
    // With the timer flag the control joins the timer chain.
    void initPorts(uint32_t flags, int32_t portCount, const AM_PortDescriptor* ports, int32_t listenerCount,
                   const char* const* listenerNames, int32_t colourCount, const char* const* colourNames,
                   int32_t graphicCount, const char* const* graphicNames, bool timer);
    virtual const char* getTypeName() const { return typeName_; }
    void setTypeName(const char* typeName);
    // Given by the constructor, counted from 1 per view manager: the number of "%s %d".
    int32_t getSerial() const { return serial_; }
    AM_ControlFactory getCloneFactory() const { return cloneFactory_; }
    void setCloneFactory(AM_ControlFactory factory) { cloneFactory_ = factory; }
    // A new control of this type with the same bounds and children (logged for a child that
    // cannot be cloned); subclasses copy their settings after calling the base.
    virtual AM_ViewControl* clone();
    // Sets or clears edit mode for the control and its children.
    virtual void setEditable(bool editable);
    bool isEditable() const { return (editFlags_ & kEditMode) != 0; }
    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    virtual View_AbstractButtonActionProvider* getButtonActionProvider() { return nullptr; }
    // Change notification, passed to the parent (which marks its children changed).
    virtual void childChanged(AM_ViewControl* control);
    // Called after the bounds changed: the control's own move or resize, and an ancestor's move
    // that carried it along.
    virtual void boundsChanged() {}
    // Joins (flag 0x80000) or leaves the view manager's timer chain.
    void setInTimerChain(bool join);
    bool isInTimerChain() const { return (getObjectFlags() & kFlagTimerChain) != 0; }
    // Shows the control on the editor's inspector line (info line 1).
    virtual void updateInspector();

    // ---- caption label
    // Alignment codes of createLabel (bits 8 and up of its argument).
    enum LabelAlignment : int32_t { kLabelCentred = 0, kLabelAbove = 1, kLabelBelow = 2, kLabelLeft = 3, kLabelRight = 4, kLabelFill = 5 };
    // Creates a "Label" child that carries the control's name, on all layers, aligned by the code
    // in bits 8 and up; nothing when no caption label can be made. Answers the label or null.
    AM_ViewControl* createLabel(int32_t code);
    // The first child when it is a caption label (never for a prototype), else null.
    AM_ViewControl* getCaptionLabel() const;
    void setLabelText(const char* text);
    // The caption's text; a caption label itself answers its own text; else null.
    const char* getLabelText() const;
    // Whether another control names this one as its prototype.
    bool isPrototype() const { return isPrototype_; }

    // ---- colour and graphic slots
    int32_t getNumColours() const { return int32_t(colours_.size()); }
    AM_Colour* getColour(int32_t slot) const;
    void setColour(AM_Colour* colour, int32_t slot);
    const std::string& getColourSlotName(int32_t slot) const { return colourNames_.at(size_t(slot)); }
    // What a slot holds when the skin sets nothing: the colour "default" + slot name; for the text
    // slot then the skin's "default" colour and last "black"; null for other slots.
    static AM_Colour* defaultColourFor(const AM_ViewMan* viewMan, const std::string& slotName);
    int32_t getNumGraphics() const { return int32_t(graphics_.size()); }
    AM_Graphic* getGraphic(int32_t slot) const;
    void setGraphic(AM_Graphic* graphic, int32_t slot);
    const std::string& getGraphicSlotName(int32_t slot) const { return graphicNames_.at(size_t(slot)); }

    // ---- ports and listeners
    int32_t getNumPorts() const { return int32_t(ports_.size()); }
    AM_PortRecord* getPort(int32_t port);
    const AM_PortRecord* getPort(int32_t port) const;
    // The port of that descriptor name, or -1.
    int32_t findPort(const char* name) const;
    // Connects a parameter whose type the port accepts (a wrong type is printed to the standard
    // output and leaves the port); registers it with the view interface and shows its value.
    // Null disconnects.
    virtual bool connectParameterPort(int32_t port, const ParamInfo* param);
    // The named port to the parameter of the module (short names), with an optional formatter;
    // false when the port or the parameter does not exist.
    bool connectParameter(const char* portName, const char* module, const char* parameter, const char* formatterName);
    // The connected parameter of the port; logs an index out of range.
    const ParamInfo* getParamInfo(int32_t port) const;
    float getValue(int32_t port) const;
    // Where the engine's current value of the port's parameter can be read; null when the port
    // is unconnected or out of range. Controls may answer with a value of their own.
    virtual const float* getParameterValuePointer(int32_t port);
    // Stores the value, tells the port's listeners (never the control that is setting it) and
    // redraws. Overrides call the base last.
    virtual void setPortValue(int32_t port, const float* value);
    int32_t getNumListeners() const { return int32_t(listenerPorts_.size()); }
    const AM_ListenerPort* getListenerPort(int32_t index) const;
    int32_t findListenerPort(const char* name) const;
    // Makes listener port `listener` follow port `port` of control; false for a bad index.
    bool connectListener(int32_t listener, AM_ViewControl* control, int32_t port);
    // Sets the followed control's port value as this control.
    void setListenerValue(int32_t listener, const float* value);
    // The followed value changed; nothing by default.
    virtual void listenerValueChanged(int32_t listener, const float* value);
    // Message 68: every port showing parameter base + its offset moves to base + offset and
    // shows that parameter's value.
    void retargetPorts(int32_t base, int32_t offset);

    // ---- geometry and layers
    const AM_Rect& getBounds() const { return bounds_; }
    // The area the control occupies for redraws.
    virtual AM_Rect copyBounds() const { return bounds_; }
    // The control as a pane, null for other controls (the drawing passes ask it of every
    // control).
    virtual const AM_View_Pane* asPane() const { return nullptr; }
    // Asks for a redraw of the control's area (copyBounds); a control whose area is mostly
    // empty may name smaller parts of it.
    virtual void invalidate();
    void moveTo(vec2 point);
    void moveBy(float dx, float dy, bool withSiblings = false);
    void growBy(float dw, float dh);
    void scaleBy(float sx, float sy);
    // Moves and resizes the control (children move along) to rect; code 0 takes rect as it is.
    void alignTo(const AM_Rect& rect, int32_t code = 0);
    // Moves the control and its children without dirtying (containers placing their children).
    void offsetBy(float dx, float dy);
    // The deepest visible control under the point, later children first, or null. In edit mode
    // only the rectangles count.
    virtual AM_ViewControl* getControlInPoint(vec2 point);
    int32_t getHitPriority() const { return hitPriority_; }
    void setHitPriority(int32_t priority) { hitPriority_ = priority; }
    // Appends every visible control of the subtree whose priority is not above the given one and
    // that the root's hit test finds at its own centre.
    void collectVisibleAt(std::vector<AM_ViewControl*>& list, int32_t priority);
    // The own flag; with parents also the layers of the enclosing panes.
    bool isVisible(bool withParents = false) const;
    // Shows or hides the control (and with children its subtree) when the layer mask matches.
    virtual void setVisible(bool visible, uint32_t layerMask = 0xFFFFFFFFu, bool withChildren = false);
    // Asks the parent (message 100) whether the control can be brought into view.
    bool isVisibleInParent();
    uint32_t getLayerMask() const { return layerMask_; }
    void setLayerMask(uint32_t mask) { layerMask_ = mask; }
    // Appends a child, offset by this control's position only with the flag, registered with
    // the view manager's host and given this control's visibility.
    void addChild(AM_ViewControl* child, uint32_t layerMask = 1, bool offset = false);
    AM_ViewControl* getParentControl() const;
    AM_ViewControl* getFirstChildControl() const;
    AM_ViewControl* getNextControl() const;
    AM_ViewControl* getPortOfRack();

    // ---- flags
    uint32_t getEditFlags() const { return editFlags_; }
    void setEditFlags(uint32_t flags) { editFlags_ = flags; }
    uint32_t getChangeFlags() const { return changeFlags_; }
    void setChangeFlags(uint32_t bits) { changeFlags_ |= bits; }
    void clearChangeFlags() { changeFlags_ = 0; }
    uint32_t getMouseDownFlags() const { return mouseDownFlags_; }
    void setMouseDownFlags(uint32_t flags) { mouseDownFlags_ = flags; }
    bool sendsEditGestures() const { return sendsEditGestures_; }
    void setSendsEditGestures(bool on) { sendsEditGestures_ = on; }
    AM_ViewControl* getPrototype() const { return prototype_; }
    void setPrototype(AM_ViewControl* prototype) { prototype_ = prototype; }
    bool isButtonHeld() const { return buttonHeld_; }
    vec2 getPressPoint() const { return pressPoint_; }
    uint32_t getPressModifiers() const { return pressModifiers_; }

    // ---- drawing hooks (the view manager calls them)
    virtual void draw(AM_Context& context);
    virtual void drawAfterChildren(AM_Context& context);
    virtual void drawOverlay(AM_Context& context, const AM_Rect& rect);
    virtual void drawHighlight(AM_Context& context);
    virtual void drawLockOverlay(AM_Context& context);
    virtual void drawLock(AM_Context& context, const AM_Rect& rect);
    virtual void drawMidiLearnState(AM_Context& context);
    virtual void overlayChanged(int32_t overlays, int32_t swaps, bool on, bool repeat);

    // ---- the value road
    // Control position <-> parameter value through the parameter's curve (direction 0 position to
    // value, 1 back); unchanged without a parameter.
    float mapValue(int32_t port, int32_t direction, float value) const;
    // A value in the parameter's units: sent through mapValue and sendValue (a complex value
    // unchanged, a text parameter as its text), then stored with setPortValue; an unconnected
    // port only stores.
    void setNormalisedValue(int32_t port, const float* value);
    // Sets the parameter through the view interface and shows the value on info line 0.
    void sendValue(int32_t port, const float* value);
    void displayValueInfo(int32_t port, const float* value);
    // Knobs, sliders and buttons answer true.
    virtual bool showsParameterValue() const { return false; }

    // ---- parameter services (MIDI learn, drops of parameters and modulation sources)
    // Drop and assignment kinds: a modulation source, a modulation target, a dragged parameter.
    enum AssignKind : int32_t { kAssignSource = 0, kAssignTarget = 1, kAssignParameter = 4 };
    // Appends the MIDI-learnable parameters of the first 20 ports that the list lacks.
    virtual void collectParameters(std::vector<const ParamInfo*>& list);
    // Kind 4: a port accepts the type of the parameter. Kind 0: a port's parameter selects
    // modulation sources (flag 0x10) and its range holds the source (the index when it is 0 or
    // more, else the name among the view interface's modulation-source names).
    virtual bool acceptsParameter(int32_t kind, const char* name, int32_t index, const ParamInfo* param = nullptr);
    // What drag sources ask before a drop: acceptsParameter unless a control says otherwise.
    virtual bool acceptsDrop(int32_t kind, const char* name, int32_t index, const ParamInfo* param = nullptr) {
        return acceptsParameter(kind, name, index, param);
    }
    // Kind 1: one of the parameters is a modulation target (flag 0x8) and the source is known
    // (its index, found by name when *index is negative, is written back) or not known at all.
    virtual bool acceptsModulationTarget(int32_t kind, const char* name, int32_t* index);
    // The first connected parameter that takes the assignment: kind 1 a modulation target, kind 0
    // a source selector that allows the source, kind 4 any; null when none does.
    virtual const ParamInfo* findAssignableParameter(int32_t kind, const char* name = nullptr, int32_t* index = nullptr);
    // Kind 0 sets the first source selector that allows the source to its index (one undo step
    // between gestures); other drops are logged "%s doesn't know how to actually handle %s".
    virtual bool assignDroppedParameter(int32_t kind, const char* name, int32_t index, const ParamInfo* param = nullptr);
    // Every connected port moves to the parameter of the same short name in that module (object
    // index); ports whose parameter the module lacks keep theirs.
    virtual void reassignPorts(int32_t moduleIndex);

    // ---- press, release and wheel edits (the view manager calls them)
    // Stores the press; outside edit mode sets the held flag, begins the gestures of the
    // automatable port parameters, pushes the undo entries and asks mouseDown. True keeps the
    // press (drags and the release follow); false ends the gestures and commits at once.
    virtual bool handleMouseDown(vec2 point, uint32_t modifiers);
    virtual void handleMouseUp(vec2 point, uint32_t modifiers = 0);
    // A drag of a kept press: in edit mode moves the control (resizes it from the lower-right
    // 6 x 6 corner), otherwise mouseDrag.
    void handleMouseDrag(vec2 point, uint32_t modifiers);
    // Ends a press without its mouseUp (a menu returned inside it): gestures end, the held flag
    // clears.
    void endPressGestures();
    // The wheel's edit gesture: nothing while the button is held or without the gesture mark.
    virtual void beginParameterEdit();
    virtual void endParameterEdit();
    bool isWheelEditOpen() const { return wheelEditOpen_; }
    // Typed-value entry: port 0 has a parameter of kind 0, 1, 2 or 5 without the lock flag.
    virtual bool canTypeValue() const;
    bool beginTypedValueEntry();
    // A committed typed text: a value name or a number, clamped and sent as one undo group;
    // false (with a warning) for anything else.
    bool applyTypedValue(const char* text);

    // ---- menus
    // The edit entries in the menu being built. At top level the menu is begun (the context-menu
    // tag, the control's name as a greyed title), filled and shown, answering the owner's result;
    // otherwise false (the caller shows it).
    virtual bool buildContextMenu(vec2 point, bool topLevel);
    // The owner's answer to a menu (chosen false: cancelled). The base takes kind 25 of an
    // ordinary menu (the item's parameter set to the argument), kinds 24 and 26 to 29 of any menu
    // and the edit commands of a context menu; false for anything else.
    virtual bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item);

    // ---- the edit-mode context menu (tag 0x7FFFFFFF)
    // Command kinds of its entries; graphics and colours carry the slot in the kind.
    enum EditMenuKind : int32_t {
        kEditCreateControl = 40,  // data: the type's registry record
        kEditModule = 41,         // argument: the module's object index
        kEditParameter = 42,      // argument: the port; data: the parameter (null: none)
        kEditListener = 43,       // argument: listener << 8 | port; data: the followed control
        kEditRename = 44,
        kEditSizeToFit = 45,
        kEditGraphic = 0x100,     // + slot; argument: the graphic's index (-1: none)
        kEditColour = 0x200,      // + slot; data: the colour
    };
    static constexpr int32_t kEditSlots = 256;
    // Adds the edit entries to the menu being built: "Create Control" (the types the registry
    // offers), "Module", "Parameters" (per port), "Listeners", "Graphics" and "Colours" (per
    // slot), "Rename", "Size to Fit" (with a graphic in slot 0), then the parameter and assign
    // entries.
    void addEditMenu(vec2 point);
    // Begins the control's own context menu at the point: the context-menu tag and the control's
    // name as a greyed title.
    void beginContextMenu(vec2 point);
    // The edit commands of the context menu; false for another kind.
    bool handleEditCommand(const AM_MenuItem& item);

    // ---- parameter menus
    // Command kinds of the parameter entries.
    enum ParameterMenuKind : int32_t {
        kMenuAssignMeta = 24,   // argument: port << 8 | meta slot
        kMenuSetValue = 25,     // argument: the value; data: the parameter
        kMenuMidiLearn = 26,    // data: the parameter
        kMenuMidiUnlearn = 27,  // data: the parameter
        kMenuLock = 28,
        kMenuWheelRaster = 29,
    };
    static constexpr int32_t kMenuPorts = 20;
    // MIDI learn can take the parameter: not of types 3 to 5, none of the flags 0x400, 0x1000000
    // and 0x100, and a range.
    static bool isMidiLearnable(const ParamInfo* param);
    // The lock entry is offered for a parameter without the flags 0x8000, 0x400 and 0x100.
    static bool isLockable(const ParamInfo* param);
    // The parameter entries of the first 20 ports, added to the sub-menu of the menu being built.
    virtual void buildParameterMenu(int32_t subMenu = 0);
    // The parameter-menu builder: "Lock"/"Locked" (kind 28) when one parameter is lockable;
    // unless the editor holds a "MidiLearnPane" or none can be learned, "MidiLearn" and
    // "MidiUnLearn" (kinds 26 and 27; sub-menus by long name for several learnable parameters)
    // and "MouseWheel is rastered" (kind 29); separators between the groups. Null entries are
    // skipped; the lock command of the menu applies to these parameters.
    void addParameterMenu(int32_t subMenu, const std::vector<const ParamInfo*>& params);
    // With meta slots: an "assign to" sub-menu per port whose parameter is continuous and
    // carries flag 0x8, one item per slot (kind 24), checked when the slot targets it.
    virtual void buildAssignMenu(int32_t subMenu = 0);
    // One MIDI-learn item (kind 26) per learnable parameter of the first 20 ports, by long name.
    virtual void addMidiLearnMenu(int32_t subMenu = 0);

    // ---- input hooks (the view manager routes input to them)
    virtual bool mouseDown(vec2 point, uint32_t modifiers);
    virtual void mouseDrag(vec2 point, uint32_t modifiers);
    virtual void mouseUp(vec2 point, uint32_t modifiers);
    virtual void mouseDoubleClick(vec2 point, uint32_t modifiers);
    virtual bool mouseEnter(vec2 point);
    // The framework calls mouseHover; its base calls mouseMove, so either may be overridden.
    virtual void mouseHover(vec2 previous, vec2 point);
    virtual void mouseMove(vec2 previous, vec2 point);
    virtual void mouseLeave();
    // The base passes the wheel to the parent.
    virtual void mouseWheel(int32_t steps, uint32_t modifiers);
    // Key input; true when the control took the key. The framework calls this form; its base
    // calls keyChar (key), so either may be overridden (an override of the short form takes
    // every key it is given).
    virtual bool keyChar(int32_t key, uint32_t modifiers);
    // The text of the control's open text entry after an edit (a key, typed text, a cut or a
    // paste), before the entry ends; nothing here.
    virtual void textEntryEdited(std::string_view text) { (void)text; }
    // Tab, and Up and Down in a single-line entry, offered to the control of the open text entry
    // before the entry sees them (the entry makes no use of them); true when the control took the
    // key. Nothing here.
    virtual bool textEntryKey(int32_t key, uint32_t modifiers) { (void)key, (void)modifiers; return false; }
    virtual void keyChar(int32_t key);
    // The framework calls onTimer for members of the timer chain; its base calls timerTick.
    virtual void onTimer();
    virtual void timerTick();

    // ---- scripts
    // The CONTROL line, colour and graphic slot lines that differ from the defaults, PARAMETER
    // lines; then (writeProperties) the property-table entries that differ from their defaults.
    // Lines that name other controls go through addDeferred.
    virtual void writeControl(AM_LayoutWriter& writer);
    virtual void writeProperties(AM_LayoutWriter& writer);
    // Applies one PROPERTY line: "colour" and "graphic" (id = slot, value = a name),
    // "prototype", and the property table's entries by name. False for a name it does not know.
    virtual bool readProperty(const char* name, int32_t id, const char* value);

    // ---- preferences
    void preferenceChanged(const char* key, const char* value) override;

    // ---- messages
    // Adds the control to the sub-menu of the menu being built as a choice of itself (kind 16).
    void addSelfAsMenuChoice(int32_t subMenu, bool checked);
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;

protected:
    AM_Rect bounds_;

private:
    void setBoundsAndMark(const AM_Rect& bounds);
    // The parts of the edit menu, in the order addEditMenu adds them.
    const ParamInfo* firstConnectedParameter() const;
    void addCreateControlMenu(AM_ViewMan& viewMan);
    void addModuleMenu(AM_ViewMan& viewMan, AM_View_Interface& vi);
    void addParametersMenu(AM_ViewMan& viewMan, AM_View_Interface& vi);
    // The parameters port p accepts under the sub-menu: those of the owner module, or with owner
    // -1 those of every module, each module in a sub-menu of its own.
    void addPortParameters(AM_ViewMan& viewMan, AM_View_Interface& vi, int32_t p, int32_t sub, int32_t owner);
    void addListenersMenu(AM_ViewMan& viewMan);
    void addGraphicSlotsMenu(AM_ViewMan& viewMan);
    void addColourSlotsMenu(AM_ViewMan& viewMan);
    void offsetSubtree(float dx, float dy);
    // The end gesture of every parameter whose begin this control sent.
    void endOpenGestures();

    char typeName_[32] = "ViewControl";
    int32_t serial_ = 0;
    AM_ControlFactory cloneFactory_ = nullptr;
    std::vector<AM_PortDescriptor> descriptors_;
    std::vector<AM_PortRecord> ports_;
    std::vector<AM_ListenerPort> listenerPorts_;
    std::vector<std::string> colourNames_, graphicNames_;
    std::vector<AM_Colour*> colours_;
    std::vector<AM_Graphic*> graphics_;
    AM_ViewControl* prototype_ = nullptr;
    AM_ViewControl* settingControl_ = nullptr;  // the control setting a port value just now
    uint32_t layerMask_ = 1;
    uint32_t editFlags_ = 0;
    uint32_t changeFlags_ = 0;
    uint32_t mouseDownFlags_ = 0;
    uint32_t pressModifiers_ = 0;
    vec2 pressPoint_;
    int32_t hitPriority_ = 0;
    bool enabled_ = true;
    bool visible_ = true;
    bool buttonHeld_ = false;
    bool sendsEditGestures_ = false;
    bool isPrototype_ = false;
    bool pressTaken_ = false;
    bool keyIgnored_ = false;
    bool editResize_ = false;
    vec2 editLast_{};
    bool wheelEditOpen_ = false;
    std::vector<int32_t> openGestures_;  // parameter ids whose gesture this control began
    std::vector<const ParamInfo*> menuParameters_;  // what the last parameter menu's lock applies to
    char typedText_[32] = {};
};
