#pragma once
// Layered graphics of a skin: a stack graphic holds a tree of elements (folders and images) that
// it composes, bottom to top, into the rectangle it is drawn in. Folders compose their children
// in a buffer of their own and blend it onto what lies below; an image draws its graphic, or,
// when that graphic is a filter layer (blur, hue/saturation/value), filters what lies below it
// inside its bounds. The elements are view nodes, so a node view lists, selects, hides and
// renames them; whoever edits a stack (the skin editor's canvas) hears of every change through
// the stack controller the elements report to.
//
// A value 0..1 is rendered with the stack: multi-frame images show the frame for it, and an
// element that follows the value has its opacity (images) or its strength (filters) scaled by
// it. Element bounds are in the coordinates of the stack's rectangle; drawn into another
// rectangle the stack is moved and stretched to fit it. GUI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/AM_Geometry.h"
#include "render/AM_Graphic.h"
#include "render/AM_ViewNode.h"
#include "render/iView_PropertyInterface.h"

class AM_Context;
class AM_View_StackFolder;

// What stack elements report changes to.
class iView_StackController {
public:
    virtual ~iView_StackController() = default;
    virtual void StackHasChanged() = 0;
};

class AM_View_StackElement : public AM_ViewNode, public iView_PropertyInterface {
public:
    // Bounds are held inside these limits: positions within +-kMaximumCoordinate, sizes from
    // kMinimumSize to kMaximumSize.
    static constexpr float kMaximumCoordinate = 8192.0f, kMinimumSize = 1.0f, kMaximumSize = 8192.0f;

    AM_View_StackElement(const char* name, bool folder, const AM_Rect& bounds);
    ~AM_View_StackElement() override;

    // "folder" or "image".
    virtual const char* getKindName() const = 0;

    bool isVisible() const { return !isHidden(); }
    void setVisible(bool visible);
    const AM_Rect& getBounds() const { return bounds_; }
    // Brought inside the limits (a value that is not a number keeps the old one).
    void setBounds(const AM_Rect& bounds);
    // A folder moves and stretches its elements with it. Each call reports one change.
    void moveBy(float dx, float dy);
    void growBy(float dw, float dh);

    // The controller this element reports to; an element without one reports to its folder's.
    void setStackController(iView_StackController* controller) { controller_ = controller; }
    iView_StackController* getStackController() const;
    // Forgets the controller in this element and every element below it.
    void forgetController(const iView_StackController* controller);

    // Blend mode 1..12 (AM_BlendMode); others are refused with false.
    int32_t getBlendMode() const { return blendMode_; }
    bool setBlendMode(int32_t mode);
    float getOpacity() const { return opacity_; }
    void setOpacity(float opacity);
    bool followsValue() const { return followValue_; }
    void setFollowsValue(bool on) { followValue_ = on; }

    // Tells the controller (and counts the change).
    void notifyChanged() override;
    // A selection made here or in a node view reaches the controller too.
    void select() override;
    void deselect() override;
    bool acceptsNewName() const override { return true; }

    // x, y, w, h, opacity, blend mode and "follow value".
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    // A strip wrote straight into one of the entries: the value is brought into its range.
    void setUnknownProperty(const Descriptor& entry) override;

    // Draws the element into the context (the composition of its folder) at value 0..1.
    virtual void render(AM_Context& context, float value) = 0;

    // The stack element the node is, or null.
    static AM_View_StackElement* of(AM_Tree* node) { return dynamic_cast<AM_View_StackElement*>(node); }

protected:
    friend class AM_View_StackFolder;
    // moveBy and growBy without the report.
    virtual void shift(float dx, float dy);
    virtual void stretch(float dw, float dh);

    AM_Rect bounds_;
    float opacity_ = 1.0f;
    int32_t blendMode_ = 1;
    bool followValue_ = false;
    iView_StackController* controller_ = nullptr;
};

class AM_View_StackFolder : public AM_View_StackElement {
public:
    AM_View_StackFolder(const char* name, const AM_Rect& bounds);
    const char* getKindName() const override { return "folder"; }

    // Takes ownership; the first element is the bottom layer.
    void addElement(AM_View_StackElement* element);
    AM_View_StackElement* getFirstElement() const { return of(getFirstChild()); }

    // The composition buffer of this folder and of every folder below it, of that device size
    // and scale (made or resized only when they differ).
    void prepareBuffers(int32_t deviceWidth, int32_t deviceHeight, float scale);
    void render(AM_Context& context, float value) override;
    // Composes the visible elements, bottom first, straight into the context.
    void renderChildren(AM_Context& context, float value);
    // Where the visible elements can leave pixels: images their bounds, folders their content,
    // filters what lies below them inside their bounds (a blur that much further out).
    AM_Rect contentBounds() const;

protected:
    void shift(float dx, float dy) override;
    void stretch(float dw, float dh) override;

private:
    // After the folder's bounds changed from `before`: the elements follow.
    void stretchChildren(const AM_Rect& before);

    std::unique_ptr<AM_Context> buffer_;
    AM_Rect cleared_;  // where the buffer may hold pixels of the last composition
};

class AM_View_StackImage : public AM_View_StackElement {
public:
    AM_View_StackImage(const char* name, const AM_Rect& bounds);
    const char* getKindName() const override { return "image"; }

    // Not owned: a graphic of the skin, which outlives the stack's use of it. Null draws nothing.
    void setGraphic(AM_Graphic* graphic) { graphic_ = graphic; }
    AM_Graphic* getGraphic() const { return graphic_; }
    void render(AM_Context& context, float value) override;

private:
    AM_Graphic* graphic_ = nullptr;
};

// A graphic that changes the pixels below it instead of drawing its own.
class AM_View_StackFilter : public AM_Graphic, public iView_PropertyInterface {
public:
    using AM_Graphic::AM_Graphic;
    // The filter at strength 0..1 on the context's pixels inside the rectangle.
    virtual void apply(AM_Context& context, const AM_Rect& rect, float strength) const = 0;
    // How far (editor units) the filter spreads the pixels below it.
    virtual float getReach() const { return 0.0f; }
    // Nothing to draw on its own.
    void drawInRect(AM_Context&, const AM_Rect&, float) const override {}
    bool isLoaded() const override { return true; }
    // Its settings as (name, value) pairs, and one set from a script; false for a name it does
    // not know or a value that is not a number (a number outside the range is clamped).
    virtual std::vector<std::pair<std::string, float>> getSettings() const = 0;
    virtual bool setSetting(const std::string& name, float value) = 0;
};

// A stack blur of a radius in editor units (0..kMaximumRadius).
class AM_View_StackBlur : public AM_View_StackFilter {
public:
    static constexpr float kMaximumRadius = 64.0f;
    // Named "%s %d" with the name and a process-wide serial number.
    explicit AM_View_StackBlur(const char* name = "Blur");
    const char* getKindName() const override { return "blur"; }
    float getRadius() const { return radius_; }
    void setRadius(float radius);
    float getReach() const override { return radius_; }
    void apply(AM_Context& context, const AM_Rect& rect, float strength) const override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    void setUnknownProperty(const Descriptor& entry) override { setRadius(radius_); (void)entry; }
    std::vector<std::pair<std::string, float>> getSettings() const override;
    bool setSetting(const std::string& name, float value) override;

private:
    float radius_ = 4.0f;
};

// Hue rotation (degrees -180..180), saturation and value factors (1 + s, 1 + v; s and v -1..1) on
// the straight colour.
class AM_View_StackHSV : public AM_View_StackFilter {
public:
    explicit AM_View_StackHSV(const char* name = "HSV");
    const char* getKindName() const override { return "hsv"; }
    float getHue() const { return hue_; }
    float getSaturation() const { return saturation_; }
    float getValue() const { return value_; }
    void set(float hue, float saturation, float value);
    void apply(AM_Context& context, const AM_Rect& rect, float strength) const override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    void setUnknownProperty(const Descriptor& entry) override { set(hue_, saturation_, value_); (void)entry; }
    std::vector<std::pair<std::string, float>> getSettings() const override;
    bool setSetting(const std::string& name, float value) override;

private:
    float hue_ = 0.0f, saturation_ = 0.0f, value_ = 0.0f;
};

class AM_View_StackGraphic : public AM_Graphic {
public:
    // Stacks hold at most this many elements below their root, nested at most kMaximumDepth
    // folders deep.
    static constexpr int32_t kMaximumElements = 1024, kMaximumDepth = 16;

    explicit AM_View_StackGraphic(const char* name);
    ~AM_View_StackGraphic() override;
    const char* getKindName() const override { return "stack"; }
    bool isLoaded() const override { return true; }
    int32_t getWidth() const override;
    int32_t getHeight() const override;

    AM_View_StackFolder* getRootFolder() const { return root_.get(); }
    // The first selected element, depth first; null when none is.
    AM_View_StackElement* getSelectedElement() const;
    void deselectAll();
    // Into the folder (null: the root); false, deleting nothing and keeping the element with the
    // caller, when the stack is full or the folder lies too deep.
    bool addElement(AM_View_StackElement* element, AM_View_StackFolder* folder = nullptr);
    // The element's depth below the root (root's children: 1).
    static int32_t depthOf(const AM_Tree* element);
    int32_t countElements() const;
    // Every element below the root, depth first, a folder before its elements.
    void forEachElement(const std::function<void(AM_View_StackElement&)>& function) const;

    // The rectangle the element bounds are given in.
    void setRect(const AM_Rect& rect);
    const AM_Rect& getRect() const { return rect_; }
    // Composes the stack into the context at its rectangle.
    void render(AM_Context& context, float value);
    void drawInRect(AM_Context& context, const AM_Rect& rect, float opacity) const override;
    void drawFrameValue(AM_Context& context, const AM_Rect& rect, float value, float opacity) const override;

    // Expires when the stack is deleted (see AM_ViewNode::getLifetime).
    std::weak_ptr<const void> getLifetime() const { return lifetime_; }

    // ---- script lines: (name, id, value) triples that a layout script carries for the stack.
    struct Line {
        std::string name;
        int32_t id = 0;
        std::string value;
    };
    // "rect" (id 0) and, per element numbered from 1 depth first, "element" ("folder"/"image"
    // and its folder's number, 0 the root), "bounds", "name" when it is not the kind's, "graphic",
    // "blendMode" unless normal, "opacity" unless 1, "followValue", "hidden".
    std::vector<Line> writeLines() const;
    // One line. False with the reason for a line it refuses: an unknown name, an element number
    // out of order or above the limit, an unknown folder, a graphic the lookup does not find, a
    // blend mode outside the list. Numbers outside their ranges are clamped (reason given, true).
    bool readLine(const Line& line, const std::function<AM_Graphic*(const char*)>& findGraphic, std::string& reason);

private:
    void renderInto(AM_Context& context, const AM_Rect& target, float value) const;
    AM_View_StackElement* elementNumber(int32_t number) const;

    std::unique_ptr<AM_View_StackFolder> root_;
    AM_Rect rect_{0, 0, 100, 100};
    std::shared_ptr<const char> lifetime_ = std::make_shared<const char>('\0');
    // Script numbering while a stack is read: element n is readElements_[n - 1].
    std::vector<AM_View_StackElement*> readElements_;
};
