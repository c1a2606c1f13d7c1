#pragma once
// The editor's preferences page (type "PreferencesMenu"): a scrollable list of collapsible
// sections, each with a header and one row per preference with its name and its current value;
// a click on the value opens a menu of the allowed values, and a choice is stored in the
// product's preferences (and so in its preferences file). The skin's "PreferencesMenu.txt"
// configures it with PROPERTY lines: geometry, section membership, display names and ignore
// lists. The rows come from the preferences the view manager offers. GUI thread only; the gaps
// and the header height are shared by every preferences menu of the process.
#include <cstdint>
#include <string>
#include <vector>

#include "gui/AM_FontControl.h"

class AM_View_PreferencesMenu : public AM_FontControl {
public:
    enum ColourSlot : int32_t {
        kBackground = 0, kBorder, kText, kBackgroundScrollPane, kBorderScrollPane, kScrollbarBG, kScrollbarHandle,
        kHeaderTextColour, kHeaderColour, kPropertyNameColour
    };
    enum GraphicSlot : int32_t { kScrollUp = 0, kScrollDown = 1, kExpand = 2 };
    static constexpr int32_t kValueCommand = 5;
    static constexpr int32_t kWireMessage = 101;
    // Keys of the framework that have their own key codes.
    static constexpr int32_t kKeyPageUp = 11, kKeyPageDown = 12;
    // Preferences that this page never lists, besides those of the script's ignore lists.
    static const std::vector<std::string>& builtInIgnoredKeys();

    // One preference of a section.
    struct Row {
        std::string group, key, displayName;
        std::vector<std::string> values;  // the allowed values
        std::string defaultValue;
        int32_t id = 0, type = 0;
        int32_t kind = 0;  // -1: shown without a value field
    };
    struct Section {
        std::string title;
        std::vector<std::string> groups;  // the preference groups that belong to it
        std::vector<Row> rows;
        bool expanded = true;
        AM_Rect expandButton{};
    };

    AM_View_PreferencesMenu(AM_ViewMan* viewMan, const AM_Rect& bounds);

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override { mouseDown(point, modifiers); }
    void mouseDrag(vec2 point, uint32_t modifiers) override;
    void mouseUp(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t steps, uint32_t modifiers) override;
    // Up and down move the focused row, Page Up and Page Down scroll a page, Return opens the
    // value menu of the focused row.
    bool keyChar(int32_t key, uint32_t modifiers) override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void draw(AM_Context& context) override;
    void setVisible(bool visible, uint32_t layerMask = 0xFFFFFFFFu, bool withChildren = false) override;
    void writeProperties(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    virtual void refresh() { invalidate(); }
    // The text begins with an entry of the ignore list (the entry's whole length).
    virtual bool isGroupIgnored(const char* text) const;
    virtual bool isPreferenceIgnored(const char* text) const;
    virtual void setPreferenceDisplayName(const char* key, const char* displayName);
    virtual void setValueDisplayName(const char* key, const char* value, const char* displayName);

    void rebuildGroups();
    void updateLayout();
    int32_t contentHeight() const;
    // The display name of the value for the key (or for "All"), else null.
    const char* findValueDisplayName(const char* key, const char* value) const;
    // What a row's value field shows.
    std::string valueFieldText(const Row& row) const;
    // The current value of the row's preference (its default when none is stored).
    std::string currentValue(const Row& row) const;

    const std::vector<Section>& getSections() const { return sections_; }
    const std::vector<std::string>& getPreferenceIgnoreList() const { return preferenceIgnore_; }
    const std::vector<std::string>& getGroupIgnoreList() const { return groupIgnore_; }
    float getScrollOffset() const { return scrollOffset_; }
    void setScrollOffset(float offset);
    AM_Rect getListRect() const { return list_; }
    float getTrackTop() const { return trackTop_; }
    float getDownButtonTop() const { return downTop_; }
    float getScrollbarLeft() const;
    // The value field of a row (control coordinates), as the last drawing placed it; empty when
    // the row was not drawn.
    AM_Rect getValueField(const std::string& key) const;
    int32_t getFocusedRow() const { return focusedRow_; }

    static float gapYRow, gapXColumn, headerHeight, rowHeight;

private:
    struct NameRecord {
        std::string key, display;
    };
    struct ValueNameRecord {
        std::string key, value, display;
    };
    struct HitArea {
        AM_Rect rect;  // relative to the control
        int32_t section, row;
    };
    void clampScroll();
    Row* rowAt(int32_t section, int32_t row);
    bool openValueMenu(int32_t section, int32_t row, vec2 point);
    // The focused row as (section, row) over the expanded sections; false when none.
    bool focusedLocation(int32_t& section, int32_t& row) const;
    int32_t visibleRowCount() const;
    void scrollFocusIntoView();
    void drawHeader(AM_Context& context, Section& section, float y);
    void drawScrollBar(AM_Context& context);

    std::vector<Section> templates_, sections_;
    std::vector<std::string> groupIgnore_, preferenceIgnore_;
    std::vector<NameRecord> preferenceNames_;
    std::vector<ValueNameRecord> valueNames_;
    std::vector<HitArea> hitAreas_;
    int32_t currentSection_ = -1, currentRow_ = -1;
    int32_t focusedRow_ = -1;
    vec2 lastDown_{};
    float scrollOffset_ = 0.0f;
    bool thumbDragging_ = false;
    float grabOffset_ = 0.0f, thumbTop_ = 0.0f, thumbHeight_ = 0.0f, trackTop_ = 0.0f, trackHeight_ = 0.0f, downTop_ = 0.0f;
    float headerWidth_ = 200.0f, headerFontSize_ = 10.0f;
    int32_t padding_ = 1, headerTextVOffset_ = 0, nameTextAlignment_ = 0, headerTextAlignment_ = 0, valueTextAlignment_ = 0;
    float rowHeightFactor_ = 1.2f, propertyNameOffsetX_ = 10.0f, propertyNameWidth_ = 100.0f, valueWidth_ = 100.0f;
    float scrollbarOffsetX_ = 0.0f, scrollbarWidth_ = 15.0f, expandButtonSizeFactor_ = 1.0f, scrollSpeed_ = 10.0f;
    bool showExpandButtons_ = false;
    float underscoreLength_ = 0.0f, underscoreWidth_ = 2.0f, underscoreOffsetY_ = 0.0f;
    AM_Rect list_{};
    std::string infoControlName_ = "PreferencesMenuInfo";
    bool overlayMemory_[3] = {false, false, false};
};
