#pragma once
// The text field of the skin and the preset browser (type "TextInput"): a press opens text
// entry on its own text and its delegate hears when the entry ends; a placeholder shows while
// it is empty. And the title bar of a collapsible section (type "Header"): a text, an optional
// triangle that collapses or expands the section, which is the header's first child laid out
// below the bar.
#include <cstdint>
#include <string>
#include <vector>

#include "gui/AM_FontControl.h"
#include "gui/AM_Layout.h"
#include "gui/AM_UserDataMixIn.h"

class AM_EnflateListener;
class AM_View_MouseDelegate;
class AM_View_TextInput;

class AM_TextInputDelegate {
public:
    virtual ~AM_TextInputDelegate() = default;
    virtual void textInputFinished(AM_View_TextInput* input, const char* text, bool committed) = 0;
    // Each edit while the entry is open, with the text as it stands; nothing by default.
    virtual void textInputChanged(AM_View_TextInput* input, const char* text) { (void)input, (void)text; }
    // Tab, Up or Down while the entry is open (the entry has no use for them); true when the
    // delegate took the key. Not taken by default.
    virtual bool textInputKey(AM_View_TextInput* input, int32_t key, uint32_t modifiers) {
        (void)input, (void)key, (void)modifiers;
        return false;
    }
};

class AM_View_TextInput : public AM_FontControl, public AM_Layout::ResizeSetable {
public:
    static constexpr int32_t kTextCapacity = 256;
    static constexpr int32_t kPlaceholderCapacity = 64;
    enum ColourSlot : int32_t {
        kBackground = 0, kBackgroundDisabled = 1, kText = 2, kTextDisabled = 3, kTextNotSet = 4, kTextNotSetDisabled = 5, kCursor = 6
    };
    enum GraphicSlot : int32_t { kBackgroundGraphic = 0, kBackgroundDisabledGraphic = 1 };

    AM_View_TextInput(AM_ViewMan* viewMan, const AM_Rect& bounds);

    void setText(const char* text);
    const char* getText() const { return text_.data(); }
    void clearText() { setText(""); }
    void setPlaceholder(const char* text);
    const char* getPlaceholder() const { return placeholder_.data(); }
    void clearPlaceholder() { setPlaceholder(""); }
    void setDelegate(AM_TextInputDelegate* delegate) { delegate_ = delegate; }
    void setTruncationMode(int32_t mode) { truncation_ = mode; truncated_.clear(); truncatedPlaceholder_.clear(); invalidate(); }
    void setFitTextToRect(bool on) { fitTextToRect_ = on; invalidate(); }
    float getMeasuredHeight() const { return measuredHeight_; }
    // What draw shows: the text, or the placeholder while the text is empty.
    bool showsPlaceholder() const { return text_[0] == '\0' && placeholder_[0] != '\0'; }
    // The colour the text is drawn in (null: opaque black).
    const AM_Colour* textColour() const;
    // The text buffer, edited in place by text entry.
    char* textBuffer() { return text_.data(); }

    // The font entries and "align left", "align center", "align right"; the control's own menu,
    // with its name as the header, when topLevel.
    bool buildContextMenu(vec2 point, bool topLevel) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    bool keyChar(int32_t key, uint32_t modifiers) override;
    void textEntryEdited(std::string_view text) override;
    bool textEntryKey(int32_t key, uint32_t modifiers) override;
    void draw(AM_Context& context) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    // Opens the text entry on the field, as a press does.
    void beginEditing();
    // After the placeholder buffer was written directly: it is terminated again (cut at a
    // character boundary), its truncation cache cleared, and the control redrawn.
    void setUnknownProperty(const Descriptor& entry) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    void writeControl(AM_LayoutWriter& writer) override;
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;

private:
    std::vector<char> text_;
    std::string truncated_;
    std::vector<char> placeholder_;
    std::string truncatedPlaceholder_;
    float measuredHeight_ = 0.0f;
    bool fitTextToRect_ = false;
    int32_t truncation_ = 1;
    AM_TextInputDelegate* delegate_ = nullptr;
};

class AM_View_Header : public AM_FontControl, public AM_Layout::ResizeSetable, public AM_Layout::ILayouter, public AM_UserDataMixIn {
public:
    enum ColourSlot : int32_t { kBackground = 0, kBackgroundDisabled = 1, kText = 2, kTextDisabled = 3, kTriangle = 4, kLine = 5 };
    enum GraphicSlot : int32_t { kBackgroundGraphic = 0, kBackgroundDisabledGraphic = 1, kTriangleEnflated = 2, kTriangleDeflated = 3 };
    enum TrianglePosition : int32_t { kNoTriangle = 0, kTriangleLeft = 1, kTriangleRight = 2 };

    AM_View_Header(AM_ViewMan* viewMan, const AM_Rect& bounds);

    void setText(const char* text);
    const char* getText() const { return text_.c_str(); }
    void clearText() { setText(""); }
    void setBarHeight(float height) { barHeight_ = height; invalidate(); }
    float getBarHeight() const { return barHeight_; }
    void setTrianglePosition(int32_t position) { triangle_ = position; invalidate(); }
    bool isCollapsed() const { return collapsed_; }
    void setCollapsed(bool collapsed);
    void setToggleListener(AM_EnflateListener* listener) { listener_ = listener; }
    void setMouseDelegate(AM_View_MouseDelegate* delegate) { mouseDelegate_ = delegate; }
    // Places the section below the bar and sets the header's height.
    void updateLayout();

    void layout(AM_Context* context, const AM_Rect& rect) override;
    void relayout() override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    // As the text input's.
    bool buildContextMenu(vec2 point, bool topLevel) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool keyChar(int32_t key, uint32_t modifiers) override;
    void draw(AM_Context& context) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;

private:
    void toggle();
    AM_Rect triangleSquare() const;

    std::string text_;
    std::string truncated_;
    float barHeight_ = 16.0f;
    int32_t truncation_ = 1;
    bool collapsed_ = false;
    int32_t renderStyle_ = 0;
    int32_t triangle_ = kNoTriangle;
    AM_EnflateListener* listener_ = nullptr;
    AM_View_MouseDelegate* mouseDelegate_ = nullptr;
};
