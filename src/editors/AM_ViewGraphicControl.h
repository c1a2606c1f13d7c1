#pragma once
// The skin editor's canvas for layered graphics ("GraphicControl"): renders the current stack
// graphic through an off-screen buffer of its own size, shows two strips of numbers (the stack's
// bounds and a preview value on top, the selected element's own properties at the bottom), moves
// and resizes the stack's elements with the mouse and the arrow keys, makes stacks, folders,
// images and filter layers from its menu and works with a node view that shows the stack's tree
// (the selection is the elements' own, so a selection in either shows in both). Every edit of the
// elements is one undo step. GUI thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gui/AM_ViewControl.h"
#include "render/AM_View_StackGraphic.h"

class AM_Context;
class AM_View_NodeView;

class AM_ViewGraphicControl : public AM_ViewControl, public iView_StackController {
public:
    enum ColourSlot : int32_t { kBackground = 0 };
    enum GraphicSlot : int32_t { kGraphicControlBackground = 0, kEditImage = 1 };
    enum DragMode : int32_t { kDragNone = -1, kDragBottomProperty = 0, kDragMove = 1, kDragGrow = 2, kDragGrowBoth = 3, kDragTopProperty = 4 };
    static constexpr float kStripHeight = 40.0f;
    static constexpr float kMinimumElementSize = 10.0f;
    static constexpr int32_t kTopCount = 5, kMaximumBottomCount = 100, kTuningCount = 10;
    // Menu commands.
    static constexpr int32_t kNewStack = 0x1F40005, kNewFolder = 0x1F50005, kChooseStack = 0x1F60005, kAddNew = 0x1F70005;
    static constexpr int32_t kAddGraphicKind = 4;

    struct Tuning {
        const char* name;
        float value, minimum, maximum, step;
    };

    AM_ViewGraphicControl(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_ViewGraphicControl() override;

    const char* getTypeName() const override { return "GraphicControl"; }
    void StackHasChanged() override;

    // The current stack (null when none or when it was deleted).
    AM_View_StackGraphic* getStack() const;
    // Makes the stack current: its rectangle becomes the control's bounds, the node view shows
    // its root folder and its elements report here.
    void attachStack(AM_View_StackGraphic* stack);
    AM_View_NodeView* getNodeView() const { return nodeView_; }
    void setNodeView(AM_View_NodeView* view);
    int32_t getBlendModeIndex() const { return blendMode_; }
    int32_t getSelectedTuning() const { return selectedTuning_; }
    const Tuning& getTuning(int32_t index) const { return tuning_.at(size_t(index)); }
    int32_t getModeValue() const { return modeValue_; }
    int32_t getDragMode() const { return dragMode_; }
    float getPreviewValue() const { return top_[4]; }
    const std::vector<Descriptor>& getTopProperties() const { return topList_; }
    // The selected element's entries (re-read when the selection changed).
    const std::vector<Descriptor>& getBottomProperties();
    const AM_Context* getBuffer() const { return buffer_.get(); }

    // value + step x delta within [minimum, maximum] (integers in whole steps, a yes/no entry set
    // exactly when delta > 0, a text unchanged).
    static void applyPropertyDelta(const Descriptor& descriptor, float delta);

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    // Arrows move the selected element by one pixel (Shift: ten); Delete removes it.
    bool keyChar(int32_t key, uint32_t modifiers) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool topLevel) override;
    void draw(AM_Context& context) override;
    void boundsChanged() override;
    void writeControl(AM_LayoutWriter& writer) override;
    void writeProperties(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;

    virtual void refreshStackProperties();
    virtual void drawTopStrip(AM_Context& context);
    virtual void drawBottomStrip(AM_Context& context);

private:
    // The visible elements that drags move: the root folder's (folders carry their own).
    std::vector<AM_View_StackElement*> draggedElements() const;
    void moveElements(float dx, float dy);
    // Grows every dragged element, none below the minimum size; with centre they grow around
    // their centres.
    void growElements(float dw, float dh, bool centre);
    int32_t topCellAt(vec2 point) const;
    int32_t bottomCellAt(vec2 point);
    void rebuildTop();
    void refreshBottom();
    // The bottom entry was written: its owner brings what depends on it up to date.
    void bottomWritten(int32_t index);
    void beginStackUndo(const char* name);
    void addImageElement(AM_Graphic* graphic);
    void selectOnly(AM_View_StackElement* element);
    void drawStrip(AM_Context& context, const AM_Rect& strip, const std::vector<Descriptor>& entries);

    AM_View_StackGraphic* stack_ = nullptr;
    std::weak_ptr<const void> stackAlive_;
    AM_View_NodeView* nodeView_ = nullptr;
    std::unique_ptr<AM_Context> buffer_;
    int32_t blendMode_ = 1;
    int32_t selectedTuning_ = 0;
    std::array<Tuning, kTuningCount> tuning_;
    int32_t modeValue_ = 2;
    vec2 last_{};
    int32_t dragMode_ = kDragNone, dragProperty_ = -1;
    float top_[kTopCount] = {0, 0, 100, 100, 0};
    std::vector<Descriptor> topList_, bottomList_;
    std::vector<iView_PropertyInterface*> bottomOwners_;
    AM_View_StackElement* bottomFrom_ = nullptr;
    std::weak_ptr<const void> bottomAlive_;
};
