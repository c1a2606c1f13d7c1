#pragma once
// A line of text, the text of a string parameter or the preset's descriptive metadata (type
// "Label"). It can cut its text from the left or wrap it, passes presses to its parent, and
// serves other controls as their caption.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/AM_FontControl.h"
#include "gui/AM_Layout.h"
#include "gui/AM_ViewHooks.h"

class AM_MenuBuilder;
struct AM_MenuItem;

class AM_View_Label : public AM_FontControl, public AM_Layout::ResizeSetable, public AM_CaptionLabel {
public:
    static constexpr int32_t kTextCapacity = 256;
    static constexpr int32_t kMetaCapacity = 4096;
    enum Port : int32_t { kTextPort = 0, kMenuPort = 1 };
    enum ColourSlot : int32_t { kBackgroundColour = 0, kTextColour = 1 };

    // Reads a string parameter's text (at most `maximum` bytes) for the "Text" port and the meta
    // display. By default (and after a null reader) the text is read from the engine through the
    // view interface.
    using TextReader = std::function<std::string(AM_ViewControl& control, const ParamInfo& parameter, size_t maximum)>;
    static void setTextReader(TextReader reader);

    AM_View_Label(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_Label() override;

    // ---- caption label
    // Clears both caches and keeps at most 254 bytes of the text.
    void setLabelText(const char* text) override;
    const char* getLabelText() const override { return text_; }
    void setParentLabel(bool parentLabel) override { parentLabel_ = parentLabel; }
    bool isParentLabel() const { return parentLabel_; }
    void setTextLocked(bool locked) { textLocked_ = locked; }

    // ---- wrapping (the owner sets the mode and the line height)
    void setWrapMode(bool on, float lineHeight);
    // Fills the wrapped-lines cache from the text when in wrap mode and the cache is empty.
    void wrapLines(AM_Context& context);
    const std::vector<std::string>& getWrappedLines() const { return wrapped_; }

    // ---- meta display
    void setMetaDisplay(bool on);
    bool isMetaDisplay() const { return metaDisplay_; }
    // Composes the descriptive texts of the current preset into the long buffer.
    void updateMetaDisplay();
    // The six texts in display order joined by blank lines, or "- no information available -".
    static std::string composeMetaText(const std::string (&texts)[6]);
    const char* getLongText() const { return longText_.empty() ? "" : longText_.data(); }
    int32_t getLongCapacity() const { return longCapacity_; }
    float getMeasuredHeight() const { return measuredHeight_; }
    void setMeasuredHeight(float height) { measuredHeight_ = height; }

    // ---- appearance
    void setTruncationMode(int32_t mode) { truncation_ = mode; truncated_.clear(); invalidate(); }
    int32_t getTruncationMode() const { return truncation_; }
    const std::string& getTruncatedText() const { return truncated_; }
    void setFitTextToRect(bool on) { fitTextToRect_ = on; invalidate(); }
    bool isClickThrough() const { return clickThrough_; }
    void setClickThrough(bool on) { clickThrough_ = on; }
    bool isUserEditable() const { return userEdit_; }
    int32_t getDrawCount() const { return drawCount_; }

    // ---- context menu: the label's entries after the common ones, and their handling
    static constexpr int32_t kMenuParentClickThrough = 0x4211, kMenuMetaDisplay = 0x4212, kMenuShadow = 0x4214;
    void addLabelMenuEntries(AM_MenuBuilder& menu);
    bool handleLabelMenuItem(const AM_MenuItem& item);
    bool buildContextMenu(vec2 point, bool topLevel) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;

    // ---- control
    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    void setPortValue(int32_t port, const float* value) override;
    void draw(AM_Context& context) override;
    AM_ViewControl* getControlInPoint(vec2 point) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    // Text entry on the text (32 characters) or, for a connected long text, on the long buffer.
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    bool keyChar(int32_t key, uint32_t modifiers) override;
    void onTimer() override;
    AM_ViewControl* clone() override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    void writeControl(AM_LayoutWriter& writer) override;
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;

private:
    void ensureLongBuffer(int32_t capacity);
    // The text drawn in one line: the truncation cache or the text, shortened behind "..." when a
    // connected text is wider than the maximum.
    std::string displayText(AM_Context& context, float maximumWidth);

    char text_[kTextCapacity] = {};
    std::string truncated_;
    std::vector<std::string> wrapped_;
    bool wrapMode_ = false;
    float lineHeight_ = 0.0f;
    bool userEdit_ = true;
    bool parentLabel_ = false;
    bool textLocked_ = false;
    bool pressedThrough_ = false;
    bool metaDisplay_ = false;
    bool hasShadow_ = false;
    int32_t longCapacity_ = 0;
    std::vector<char> longText_;
    float measuredHeight_ = 0.0f;
    bool clickThrough_ = false;
    bool fitTextToRect_ = false;
    int32_t truncation_ = 0;
    int32_t drawCount_ = 0;
};
