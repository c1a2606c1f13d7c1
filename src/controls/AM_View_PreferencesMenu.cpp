/*
 * Lists the preferences known to the view manager as rows under foldable section headings, and
 * lets the user pick a value for a row from a popup menu. Script properties fill the templates,
 * display names and ignore lists; rebuildGroups combines these with the preference definitions
 * into the sections that are drawn. Drawing also records where the value fields, expand buttons
 * and scrollbar parts lie, and mouse handling works from those records, so it answers to the last
 * drawn frame. Opening a menu remembers the row by section and row index, and the menu command
 * handler finds it again that way before it applies and stores the value.
 */
#include "controls/AM_View_PreferencesMenu.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "controls/AM_View_Label.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Preferences.h"
#include "gui/AM_GuiScale.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

const char* const kColours[] = {"Background",      "Border",           "Text",        "BackgroundScrollPane", "BorderScrollPane",
                                "ScrollbarBG",     "ScrollbarHandle",  "HeaderTextColour", "HeaderColour",   "PropertyNameColour"};
const char* const kGraphics[] = {"ScrollUp", "ScrollDown", "Expand"};
constexpr size_t kTextLimit = 31;
constexpr const char* kLatencyKey = "BaseLatencyBuffer16";
constexpr const char* kLatencyInfo =
    "* We recommend leaving the 'Base Latency' setting at '16 samples' unless your host supports regular buffer sizes. Setting "
    "'Base Latency' to 'off' may cause audio distortion.\n";

std::string cut(const std::string& text) { return AM_ControlSupport::cutText(text.c_str(), kTextLimit + 1); }

// Strips spaces only, tabs stay. For " a b " the first and last non-space are at 1 and 3, so
// substr(1, 3) gives "a b"; a text of nothing but spaces gives an empty string.
std::string trimmed(std::string text) {
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// A prefix match, not an exact one: an entry "Show" covers "ShowJunk" too, while a text shorter
// than the entry never matches. Empty entries are skipped because they would match every text.
bool startsWithEntry(const std::vector<std::string>& list, const char* text) {
    if (text == nullptr)
        return false;
    const size_t length = std::strlen(text);
    for (const std::string& entry : list)
        if (!entry.empty() && length >= entry.size() && std::memcmp(text, entry.data(), entry.size()) == 0)
            return true;
    return false;
}

// Compares bytes as unsigned, since plain char may be signed and bytes above 127 (UTF-8 letters)
// would then sort before ASCII. The order is case-sensitive: 'Z' (90) comes before 'a' (97).
bool unsignedLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return uint8_t(x) < uint8_t(y); });
}

AM_Rect inset(const AM_Rect& r, float by) { return AM_Rect{r.x + by, r.y + by, r.width - 2.0f * by, r.height - 2.0f * by}; }

}  // namespace

// These four are static, so the menus share them: a script that sets gapYRow for one menu changes
// the spacing of the others. rowHeight is derived and stays 0 until updateLayout has run; its
// value is that of the menu that ran updateLayout last, which is why draw, setScrollOffset and
// mouseWheel call it before they measure.
float AM_View_PreferencesMenu::gapYRow = 5.0f;
float AM_View_PreferencesMenu::gapXColumn = 10.0f;
float AM_View_PreferencesMenu::headerHeight = 15.0f;
float AM_View_PreferencesMenu::rowHeight = 0.0f;

// Used as prefixes through isPreferenceIgnored, so an entry here also hides longer keys that begin
// with it. The list is built once and the reference stays valid for the life of the program.
const std::vector<std::string>& AM_View_PreferencesMenu::builtInIgnoredKeys() {
    // Editor internals, then the preset browser's own settings (offered in the browser).
    static const std::vector<std::string> keys = {
        "LayerSelector", "KeyControl", "NKS Colour Fit", "NKS Auto Map", "Auto Tag Features", "Iterative Mode",
        "ShowJunk", "ShowEmptyFolders", "ShowTagInspector", "ShowPresetInspector", "Duplicate Names Folder",
        "Profile Preset Scan", "Slow Preset Scan", "Show Folder Icons", "Consolidate Library"};
    return keys;
}

AM_View_PreferencesMenu::AM_View_PreferencesMenu(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_FontControl(viewMan, bounds) {
    // The literals 10 and 3 are the lengths of kColours and kGraphics; adding a name to either
    // array means raising its count here.
    initPorts(0x1100, 0, nullptr, 0, nullptr, 10, kColours, 3, kGraphics, false);
    setTypeName("PreferencesMenu");
    updateLayout();
}

// ---- lists and names

bool AM_View_PreferencesMenu::isGroupIgnored(const char* text) const { return startsWithEntry(groupIgnore_, text); }
bool AM_View_PreferencesMenu::isPreferenceIgnored(const char* text) const { return startsWithEntry(preferenceIgnore_, text); }

// A second name for the same key replaces the first, so a key has at most one record. Rows copy
// their display name in rebuildGroups, so a change shows only after the next rebuild.
void AM_View_PreferencesMenu::setPreferenceDisplayName(const char* key, const char* displayName) {
    if (key == nullptr || displayName == nullptr)
        return;
    const std::string k = cut(key), d = cut(displayName);
    for (NameRecord& record : preferenceNames_)
        if (record.key == k) {
            record.display = d;
            return;
        }
    preferenceNames_.push_back(NameRecord{k, d});
}

// Records are unique by key and value together. Unlike the preference names, these are looked up
// whenever a field is drawn or a menu is opened, so no rebuild is needed. The key "All" makes a
// name that holds for the value under other keys as well.
void AM_View_PreferencesMenu::setValueDisplayName(const char* key, const char* value, const char* displayName) {
    if (key == nullptr || value == nullptr || displayName == nullptr)
        return;
    const std::string k = cut(key), v = cut(value), d = cut(displayName);
    for (ValueNameRecord& record : valueNames_)
        if (record.key == k && record.value == v) {
            record.display = d;
            return;
        }
    valueNames_.push_back(ValueNameRecord{k, v, d});
}

// A record for the exact key wins over one for "All", wherever it stands in the list. With
// "All"/"0" named "Off" and "X"/"0" named "None", key "X" gets "None" and other keys get "Off".
// The answer points into valueNames_ and must not be kept across a change of that list.
const char* AM_View_PreferencesMenu::findValueDisplayName(const char* key, const char* value) const {
    if (key == nullptr || value == nullptr)
        return nullptr;
    const char* general = nullptr;
    for (const ValueNameRecord& record : valueNames_) {
        if (record.value != value)
            continue;
        if (record.key == key)
            return record.display.c_str();
        if (record.key == "All" && general == nullptr)
            general = record.display.c_str();
    }
    return general;
}

// The value is asked for afresh on each call and not kept in the row, so a redraw is enough to
// show a change. Without a stored value the definition's default stands in.
std::string AM_View_PreferencesMenu::currentValue(const Row& row) const {
    AM_ViewMan* viewMan = getViewMan();
    const char* value = viewMan != nullptr ? viewMan->getPreferenceValue(row.group.c_str(), row.key.c_str(), row.id) : nullptr;
    return value != nullptr ? std::string(value) : row.defaultValue;
}

// The raw value is checked against the allowed ones before its display name is looked up, so a
// stored value that is no longer offered shows "-select-" even if it has a display name.
std::string AM_View_PreferencesMenu::valueFieldText(const Row& row) const {
    const std::string value = currentValue(row);
    if (std::find(row.values.begin(), row.values.end(), value) == row.values.end())
        return "-select-";
    if (const char* display = findValueDisplayName(row.key.c_str(), value.c_str()))
        return display;
    return value;
}

// Builds the sections anew: first one for each template in script order, then one for each group
// that no template claims, in the order in which their first shown preference is listed. Because
// the sections are new objects, their folding starts again from its initial state.
void AM_View_PreferencesMenu::rebuildGroups() {
    sections_.clear();
    for (const Section& t : templates_) {
        Section section;
        section.title = t.title;
        section.groups = t.groups;
        sections_.push_back(std::move(section));
    }
    // Merged without duplicates because this runs again every time the page is shown. From then on
    // writeProperties writes these keys as well, and readProperty drops the repeats when they are
    // read back.
    for (const std::string& key : builtInIgnoredKeys())
        if (std::find(preferenceIgnore_.begin(), preferenceIgnore_.end(), key) == preferenceIgnore_.end())
            preferenceIgnore_.push_back(key);
    AM_ViewMan* viewMan = getViewMan();
    std::vector<const AM_PreferenceDefinition*> definitions;
    if (viewMan != nullptr)
        viewMan->listPreferences(definitions);
    for (const AM_PreferenceDefinition* definition : definitions) {
        if (definition == nullptr)
            continue;
        // The definition holds its texts in fixed-size arrays. strnlen stops at the array's end,
        // so a text that fills its array without a terminating zero is still read within bounds.
        const std::string group(definition->group, strnlen(definition->group, sizeof(definition->group)));
        const std::string key(definition->key, strnlen(definition->key, sizeof(definition->key)));
        if (isGroupIgnored(group.c_str()) || isPreferenceIgnored(key.c_str()))
            continue;
        if (definition->valueCount <= 0 || definition->values == nullptr) {
            AM_STD::log("preference %s for control %s will not be shown in menu because there are no values defined", key.c_str(), group.c_str());
            continue;
        }
        Row row;
        row.group = group;
        row.key = key;
        row.id = definition->id;
        row.type = definition->type;
        row.defaultValue.assign(definition->defaultValue, strnlen(definition->defaultValue, sizeof(definition->defaultValue)));
        for (const AM_PreferenceValueName& v : definition->allowedValues())
            row.values.emplace_back(v.data(), strnlen(v.data(), v.size()));
        for (const NameRecord& record : preferenceNames_)
            if (record.key == key)
                row.displayName = record.display;
        // The first section that lists the group takes the row, so a group named under two
        // templates appears only under the earlier one.
        auto section = std::find_if(sections_.begin(), sections_.end(), [&](const Section& s) {
            return std::find(s.groups.begin(), s.groups.end(), group) != s.groups.end();
        });
        if (section == sections_.end()) {
            Section added;
            added.title = group;
            added.groups.push_back(group);
            sections_.push_back(std::move(added));
            // push_back may move the vector's storage, which invalidates the iterator found above,
            // so it is taken again.
            section = sections_.end() - 1;
        }
        section->rows.push_back(std::move(row));
    }
    // Sorts by the text that the row shows, the display name if there is one and else the key. The
    // sort is stable, so rows that show the same text keep the order in which the definitions were
    // listed.
    for (Section& section : sections_)
        std::stable_sort(section.rows.begin(), section.rows.end(), [](const Row& a, const Row& b) {
            return unsignedLess(a.displayName.empty() ? a.key : a.displayName, b.displayName.empty() ? b.key : b.displayName);
        });
    // The remembered menu row is an index into the old sections and is dropped. The keyboard focus
    // is kept but pulled back to the last visible row: focus 7 with 5 rows left becomes 4, and
    // with no rows it becomes -1, no focus.
    currentSection_ = currentRow_ = -1;
    focusedRow_ = std::min(focusedRow_, visibleRowCount() - 1);
}

// ---- layout

void AM_View_PreferencesMenu::updateLayout() {
    // The width follows from the parts and not from the bounds the control was given. With offset
    // 10, header 200, scrollbar 15 and padding 1 it is 227, which is where the scrollbar ends:
    // getScrollbarLeft answers 212, plus 15. The control is realigned only when the result is
    // finite and differs from the present width.
    const float width = std::max(100.0f, scrollbarOffsetX_ + headerWidth_ + scrollbarWidth_ + 2.0f * float(padding_));
    if (std::isfinite(width) && width != bounds_.width)
        alignTo(AM_Rect{bounds_.x, bounds_.y, width, bounds_.height});
    list_ = AM_Rect{bounds_.x + float(padding_), bounds_.y + 1.0f, headerWidth_, bounds_.height - 2.0f};
    // The distance from one row to the next, gap included: factor 1.2, font size 10 and gap 5 give
    // 17. The drawn field is only the first part of that, 12 high.
    rowHeight = rowHeightFactor_ * getFontSize() + gapYRow;
}

// Adds up the heights that draw steps through, cutting each part to whole pixels. With gap 5,
// header 15 and row height 17, one open section of 3 rows gives 5 + 20 + 51 + 2 + 5 = 83, where
// the 2 is half the gap, 2.5, cut down. It needs a current rowHeight.
int32_t AM_View_PreferencesMenu::contentHeight() const {
    float height = gapYRow;
    for (const Section& section : sections_) {
        height += float(int32_t(headerHeight + gapYRow));
        height += float(int32_t(section.expanded ? float(section.rows.size()) * rowHeight : 0.0f));
        height += float(int32_t(gapYRow / 2.0f));
    }
    height += float(int32_t(gapYRow));
    return int32_t(height);
}

void AM_View_PreferencesMenu::clampScroll() {
    // The offset is 0 at the top of the list and negative further down. Content of 300 in a list
    // 200 high allows -100 to 0; content that fits allows only 0.
    const float lowest = -std::max(0.0f, float(contentHeight()) - list_.height);
    // std::clamp passes NaN through unchanged, so a non-finite offset has to be reset before it.
    if (!std::isfinite(scrollOffset_))
        scrollOffset_ = 0.0f;
    scrollOffset_ = std::clamp(scrollOffset_, lowest, 0.0f);
}

// The layout comes first because the clamp depends on list_ and rowHeight. An offset outside the
// range ends at the nearest limit.
void AM_View_PreferencesMenu::setScrollOffset(float offset) {
    updateLayout();
    scrollOffset_ = offset;
    clampScroll();
    invalidate();
}

// Measured from the control's left edge: drawing adds bounds_.x, and mouseDown compares it with a
// point already made local.
float AM_View_PreferencesMenu::getScrollbarLeft() const { return scrollbarOffsetX_ + headerWidth_ + 2.0f * float(padding_); }

// Answers the clickable part of the field, relative to the control's corner, as the last draw left
// it. The rectangle is empty when the key is unknown, its section is folded or the field is
// scrolled out. The indices are checked because a rebuild may have replaced the sections since
// that draw.
AM_Rect AM_View_PreferencesMenu::getValueField(const std::string& key) const {
    for (const HitArea& area : hitAreas_)
        if (area.section >= 0 && size_t(area.section) < sections_.size() && area.row >= 0 &&
            size_t(area.row) < sections_[size_t(area.section)].rows.size() && sections_[size_t(area.section)].rows[size_t(area.row)].key == key)
            return area.rect;
    return AM_Rect{};
}

// Every showing rebuilds the list, so definitions, names and ignore entries that changed while the
// page was hidden are picked up here. overlayMemory_ is handed over on showing and on hiding alike
// and has to live as long as the control.
void AM_View_PreferencesMenu::setVisible(bool visible, uint32_t layerMask, bool withChildren) {
    AM_FontControl::setVisible(visible, layerMask, withChildren);
    if (visible) {
        rebuildGroups();
        updateLayout();
    }
    if (AM_ViewMan* viewMan = getViewMan())
        AM_ViewMan::showPresetBrowserOverlays(overlayMemory_, visible, viewMan);
    invalidate();
}

void AM_View_PreferencesMenu::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    // This message ends here with a redraw; the others go on to the base class after their
    // handling below.
    if (message == AM_ViewMessage::kTextEntryEnded) {
        invalidate();
        return;
    }
    // A page that is visible when its script has been read lists the preferences at once, and
    // so does a page that a pane's tab brings to the front.
    if ((message == AM_ViewMessage::kLayoutLoaded || message == AM_ViewMessage::kPaneLayerChanged) && isVisible(true)) {
        rebuildGroups();
        updateLayout();
        invalidate();
    }
    AM_FontControl::receiveMessage(sender, message, argument, record);
}

// ---- drawing

void AM_View_PreferencesMenu::drawHeader(AM_Context& context, Section& section, float y) {
    AM_ViewMan* viewMan = getViewMan();
    const AM_Colour* border = getColour(kBorder) != nullptr ? getColour(kBorder) : viewMan != nullptr ? viewMan->findColour("black") : nullptr;
    const AM_Colour* headerText = getColour(kHeaderTextColour) != nullptr ? getColour(kHeaderTextColour)
                                  : viewMan != nullptr                    ? viewMan->findColour("black")
                                                                          : nullptr;
    const AM_Colour* headerFill = getColour(kHeaderColour) != nullptr ? getColour(kHeaderColour) : viewMan != nullptr ? viewMan->findColour("white") : nullptr;
    // The half-pixel shift puts the centre of a one-pixel line on a pixel, so the frame is drawn
    // sharp. A header 200 wide becomes a box 199 wide that starts at 0.5.
    const AM_Rect header{bounds_.x + float(padding_) + 0.5f, y + 0.5f, headerWidth_ - 1.0f, headerHeight - 1.0f};
    AM_ControlSupport::fill(context, headerFill, header);
    if (border != nullptr) {
        context.setPaintColour(border);
        context.strokeRect(header, 1.0f);
    }
    context.setPaintColour(headerText);
    context.setFontSize(headerFontSize_);
    AM_Rect textRect{header.x, header.y + float(headerTextVOffset_), header.width, header.height};
    // Alignment 0 starts the text half a font size in from the edge; the other alignments use the
    // box as it is.
    if (headerTextAlignment_ == 0)
        textRect.x += headerFontSize_ * 0.5f;
    context.drawText(section.title, textRect, headerTextAlignment_, 1);
    // Starts at the left of the text box whatever the alignment, and a length of 0 turns it off.
    if (underscoreLength_ > 0.0f)
        context.drawLine(vec2{textRect.x, header.y + header.height + underscoreOffsetY_},
                         vec2{textRect.x + underscoreLength_, header.y + header.height + underscoreOffsetY_}, underscoreWidth_);
    if (showExpandButtons_) {
        const float side = expandButtonSizeFactor_ * headerHeight;
        // Right-aligned and centred in the header: factor 0.8 and height 15 give a side of 12, set
        // 1 below the top of the box, which is 14 high. The rectangle is kept in the same
        // coordinates as bounds_, not relative to the control, and mouseDown tests it with the
        // unshifted point.
        section.expandButton = AM_Rect{header.x + header.width - side, header.y + (header.height - side) * 0.5f, side, side};
        context.strokeRect(section.expandButton, 1.0f);
        AM_ControlSupport::drawGraphic(context, getGraphic(kExpand), section.expandButton, section.expanded ? 1.0f : 0.0f);
    } else {
        // An empty rectangle makes mouseDown's width test fail, so a button that is no longer
        // drawn cannot be pressed.
        section.expandButton = AM_Rect{};
    }
    // The rows that follow use the control's own font size, so the header's size must not stay
    // set.
    context.setFontSize(getFontSize());
}

void AM_View_PreferencesMenu::drawScrollBar(AM_Context& context) {
    AM_ViewMan* viewMan = getViewMan();
    const AM_Colour* border = getColour(kBorder) != nullptr ? getColour(kBorder) : viewMan != nullptr ? viewMan->findColour("black") : nullptr;
    const float left = bounds_.x + getScrollbarLeft(), top = bounds_.y, sw = scrollbarWidth_, h = bounds_.height;
    const auto box = [](float x, float y, float w, float hh) { return AM_Rect{x + 0.5f, y + 0.5f, w - 1.0f, hh - 1.0f}; };
    const AM_Rect up = box(left, top, sw, sw);
    context.setPaintColour(border);
    context.strokeRect(up, 1.0f);
    AM_ControlSupport::drawGraphic(context, getGraphic(kScrollUp), up, 1.0f);
    // The track leaves a fifth of the button size free at both ends. With a width of 15 and a
    // control 200 high it runs from 18 to 182, between the up button ending at 15 and the down
    // button starting at 185. The positions kept here are relative to the control's top, as
    // mouseDown and mouseDrag expect.
    trackTop_ = 1.2f * sw;
    trackHeight_ = std::max(0.0f, h - 2.4f * sw);
    const AM_Rect track = box(left, top + trackTop_, sw, trackHeight_);
    const AM_Rect inner = inset(track, 1.0f);
    AM_ControlSupport::fill(context, getColour(kScrollbarBG), inner);
    context.setPaintColour(border);
    context.strokeRect(inner, 1.0f);
    const AM_Rect thumbArea = inset(inner, 0.15f * sw);
    const float content = float(contentHeight());
    // The thumb takes the share of its area that the list shows of the content: 198 of 396 is
    // half. It gets at least twice the scrollbar width, so that it can still be grabbed in a long
    // list, but never more than the area has.
    float thumb = content > 0.0f ? list_.height / content * thumbArea.height : thumbArea.height;
    thumb = std::min(std::max(thumb, 2.0f * sw), std::max(thumbArea.height, 0.0f));
    float thumbY = thumbArea.y;
    const float range = content - list_.height;
    // Maps the scrolled share to the thumb's free travel: offset -99 of a range of 198 puts the
    // thumb halfway. The range test also keeps the division away from zero.
    if (scrollOffset_ < 0.0f && range > 0.0f)
        thumbY += std::fabs(scrollOffset_) / range * (thumbArea.height - thumb);
    context.setPaintColour(getColour(kScrollbarHandle) != nullptr ? getColour(kScrollbarHandle) : border);
    context.fillRect(AM_Rect{thumbArea.x, thumbY, thumbArea.width, thumb});
    thumbTop_ = thumbY - top;
    thumbHeight_ = thumb;
    downTop_ = h - sw;
    const AM_Rect down = box(left, top + downTop_, sw, sw);
    context.setPaintColour(border);
    context.strokeRect(down, 1.0f);
    AM_ControlSupport::drawGraphic(context, getGraphic(kScrollDown), down, 1.0f);
}

// Paints the list and then the scrollbar, and renews the records the mouse methods use. A change
// of layout or scroll position therefore counts for clicks only once this has run.
void AM_View_PreferencesMenu::draw(AM_Context& context) {
    AM_ViewMan* viewMan = getViewMan();
    AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
    // The label is looked up on every draw; without one, or when the name belongs to another type
    // of control, info is null and the latency note is left out. Its text is cleared first and set
    // again only if the latency row comes up in an open section.
    auto* info = root != nullptr ? dynamic_cast<AM_View_Label*>(AM_GuiObject::findControl(root, infoControlName_.c_str())) : nullptr;
    if (info != nullptr)
        info->setLabelText("");
    const AM_Colour* border = getColour(kBorder) != nullptr ? getColour(kBorder) : viewMan != nullptr ? viewMan->findColour("black") : nullptr;
    const AM_Colour* valueText = getColour(kText) != nullptr ? getColour(kText) : viewMan != nullptr ? viewMan->findColour("red") : nullptr;
    const AM_Colour* valueFill = getColour(kBackground);
    const AM_Colour* nameText = getColour(kPropertyNameColour) != nullptr ? getColour(kPropertyNameColour)
                                : viewMan != nullptr                      ? viewMan->findColour("white")
                                                                          : nullptr;
    // Font size, properties and the shared spacing may have changed since the last frame, so the
    // geometry is settled before anything is placed. The clamp has to follow the layout it depends
    // on.
    updateLayout();
    clampScroll();
    context.saveClip();
    applyFont(context);
    hitAreas_.clear();
    const AM_Rect pane{list_.x - float(padding_), list_.y, list_.width + 2.0f * float(padding_), list_.height};
    AM_ControlSupport::fill(context, getColour(kBackgroundScrollPane), pane);
    if (const AM_Colour* paneBorder = getColour(kBorderScrollPane)) {
        context.setPaintColour(paneBorder);
        context.strokeRect(pane, 1.0f);
    }
    context.clipToRect(AM_Rect{list_.x, list_.y + 6.0f, list_.width, list_.height + 8.0f});
    const float fontSize = getFontSize();
    float y = bounds_.y + scrollOffset_ + gapYRow;
    // Counts the rows of open sections in display order. visibleRowCount and focusedLocation count
    // the same way, and the three must agree or the focus frame and the Return key would refer to
    // different rows.
    int32_t flat = 0;
    for (size_t s = 0; s < sections_.size(); ++s) {
        Section& section = sections_[s];
        if (section.rows.empty())
            continue;
        drawHeader(context, section, y);
        y += headerHeight + gapYRow;
        if (section.expanded) {
            for (size_t r = 0; r < section.rows.size(); ++r, ++flat) {
                const Row& row = section.rows[r];
                std::string name = row.displayName.empty() ? row.key : row.displayName;
                // The asterisk refers to the note in the info label, so it is added only when
                // there is a label to hold that note.
                if (row.key == kLatencyKey && info != nullptr) {
                    name = "* " + name;
                    info->setLabelText(kLatencyInfo);
                }
                AM_Rect nameRect{bounds_.x + float(padding_) + propertyNameOffsetX_, y + getFontVOffset(), propertyNameWidth_, 1.1f * fontSize};
                if (isEditable()) {
                    context.setPaintRGBA(1.0f, 0.0f, 0.0f, 1.0f);
                    context.strokeRect(nameRect, 0.5f);
                }
                if (flat == focusedRow_) {
                    context.setPaintColour(nameText);
                    context.strokeRect(inset(AM_Rect{nameRect.x - 2.0f, y, propertyNameWidth_ + 4.0f, rowHeightFactor_ * fontSize}, 0.5f), 1.0f);
                }
                context.setPaintColour(nameText);
                AM_Rect nameText_ = nameRect;
                if (nameTextAlignment_ == 0)
                    nameText_.x += fontSize * 0.5f;
                context.drawText(name, nameText_, nameTextAlignment_, 1);
                // A row of kind -1 shows its name alone: it gets no field and no hit area, and
                // openValueMenu refuses it as well.
                if (row.kind != -1) {
                    const AM_Rect field{bounds_.x + float(padding_) + propertyNameOffsetX_ + propertyNameWidth_ + gapXColumn, y, valueWidth_,
                                        rowHeightFactor_ * fontSize};
                    AM_ControlSupport::fill(context, valueFill, inset(field, 0.5f));
                    if (border != nullptr) {
                        context.setPaintColour(border);
                        context.strokeRect(field, 1.0f);
                    }
                    context.setPaintColour(valueText);
                    AM_Rect textRect{field.x, field.y + getFontVOffset(), field.width, 1.1f * fontSize};
                    if (valueTextAlignment_ == 0)
                        textRect.x += fontSize * 0.5f;
                    context.drawText(valueFieldText(row), textRect, valueTextAlignment_, 1);
                    // Only the part of the field that the list shows takes clicks.
                    const float x0 = std::max(field.x - 1.0f, list_.x), x1 = std::min(field.x + field.width + 1.0f, list_.x + list_.width);
                    // With the list ending at 199, a field at 190 that is 12 high gives 189 to
                    // 199, since its lower edge plus the margin, 203, is cut off. A field wholly
                    // outside ends up with y1 not above y0 and is not recorded.
                    const float y0 = std::max(field.y - 1.0f, list_.y), y1 = std::min(field.y + field.height + 1.0f, list_.y + list_.height);
                    if (x1 > x0 && y1 > y0)
                        hitAreas_.push_back(HitArea{AM_Rect{x0 - bounds_.x, y0 - bounds_.y, x1 - x0, y1 - y0}, int32_t(s), int32_t(r)});
                }
                y += rowHeight;
            }
        }
        y += gapYRow / 2.0f;
    }
    // The scrollbar lies beside the list, so the clip has to be lifted before it is drawn.
    context.restoreClip();
    drawScrollBar(context);
}

// ---- mouse, wheel and keys

AM_View_PreferencesMenu::Row* AM_View_PreferencesMenu::rowAt(int32_t section, int32_t row) {
    // The indices come from hit areas, the focus or an open menu and may be older than the present
    // sections, hence the range checks and the null answer. The pointer holds only until sections_
    // or its rows change.
    if (section < 0 || size_t(section) >= sections_.size() || row < 0 || size_t(row) >= sections_[size_t(section)].rows.size())
        return nullptr;
    return &sections_[size_t(section)].rows[size_t(row)];
}

bool AM_View_PreferencesMenu::openValueMenu(int32_t section, int32_t row, vec2 point) {
    AM_ViewMan* viewMan = getViewMan();
    Row* entry = rowAt(section, row);
    if (viewMan == nullptr || entry == nullptr || entry->kind == -1)
        return false;
    viewMan->beginMenu(this, point, 0);
    // Set before the menu runs, because handleMenuCommand finds the row through these two indices
    // and not through a pointer.
    currentSection_ = section;
    currentRow_ = row;
    const std::string current = currentValue(*entry);
    int32_t initial = 0;
    for (const std::string& value : entry->values) {
        const char* display = findValueDisplayName(entry->key.c_str(), value.c_str());
        const bool isCurrent = value == current;
        // The item shows the display name but carries the raw value as its data, and the raw value
        // is what gets stored. The data points into the row's own strings, so the rows must stay
        // in place while the menu is open.
        const int32_t item = viewMan->addMenuItem(0, AM_MenuCommand::make(kValueCommand, 1), display != nullptr ? display : value.c_str(),
                                                  AM_MenuFlags::kCheckable | (isCurrent ? AM_MenuFlags::kChecked : 0),
                                                  const_cast<char*>(value.c_str()));
        if (isCurrent && item > 0)
            initial = item;
    }
    return viewMan->runMenu(initial, 0);
}

// Tests value fields first, then the area left of the scrollbar, then the scrollbar itself. A
// value field answers with the result of its menu, a press on the track starts a drag and answers
// true, and the remaining cases answer false.
bool AM_View_PreferencesMenu::mouseDown(vec2 point, uint32_t) {
    lastDown_ = point;
    currentSection_ = currentRow_ = -1;
    const vec2 local{point.x - bounds_.x, point.y - bounds_.y};
    for (const HitArea& area : hitAreas_) {
        const AM_Rect& r = area.rect;
        // The right and lower edges are excluded, so a point on the border between two touching
        // areas belongs to one of them only.
        if (local.x >= r.x && local.x < r.x + r.width && local.y >= r.y && local.y < r.y + r.height) {
            const Row* row = rowAt(area.section, area.row);
            if (row != nullptr && row->kind != -1)
                return openValueMenu(area.section, area.row, point);
        }
    }
    if (local.x < getScrollbarLeft()) {
        for (Section& section : sections_) {
            const AM_Rect& r = section.expandButton;
            // The width test leaves out sections whose button is not shown. Folding changes only
            // the flag; the redraw below lays the rows out again and renews the hit areas.
            if (r.width > 0.0f && point.x >= r.x && point.x < r.x + r.width && point.y >= r.y && point.y < r.y + r.height)
                section.expanded = !section.expanded;
        }
        invalidate();
        return false;
    }
    const float content = float(contentHeight());
    const float thumb = std::min(trackHeight_, std::max(content > 0.0f ? list_.height / content * trackHeight_ : trackHeight_, 2.0f * scrollbarWidth_));
    // A press on a scroll button moves the list by a fifth of the thumb's free travel, at least 10
    // pixels. With a track of 164 and half of the content visible, the thumb is 82 and the step is
    // (164 - 82) / 5 = 16.4.
    const float page = std::max(10.0f, (trackHeight_ - thumb) / 5.0f);
    // Tests heights only: from the track's start upwards counts as the up button and from the down
    // button's top downwards as the down button. Up raises the offset towards 0, down makes it
    // more negative.
    if (local.y <= trackTop_ || local.y >= downTop_) {
        scrollOffset_ += local.y <= trackTop_ ? page : -page;
        clampScroll();
        invalidate();
        return false;
    }
    thumbDragging_ = true;
    // Remembers how far below the thumb's top it was grabbed, so that the thumb does not jump to
    // the pointer when the drag begins.
    if (local.y >= thumbTop_ && local.y < thumbTop_ + thumbHeight_)
        grabOffset_ = local.y - thumbTop_;
    return true;
}

void AM_View_PreferencesMenu::mouseDrag(vec2 point, uint32_t) {
    if (!thumbDragging_)
        return;
    const float d = float(int32_t(point.y - bounds_.y));
    // Pointer positions beyond the ends of the track are ignored, and the list stays where the
    // last accepted position left it.
    if (d < trackTop_ || d > trackTop_ + trackHeight_)
        return;
    // Moves the list by the distance between the pointer and the grabbed point of the thumb. With
    // the thumb's top at 22, grabbed 5 below it, a pointer at 37 lowers the offset by 37 - 27 =
    // 10. thumbTop_ is renewed by drawing, so the next event measures from the thumb's new place.
    scrollOffset_ -= d - (grabOffset_ + thumbTop_);
    clampScroll();
    invalidate();
}

void AM_View_PreferencesMenu::mouseUp(vec2, uint32_t) { thumbDragging_ = false; }

void AM_View_PreferencesMenu::mouseWheel(int32_t steps, uint32_t) {
    updateLayout();
    // Content that fits needs no scrolling, so the wheel only puts the list back to its top.
    if (list_.height > float(contentHeight())) {
        scrollOffset_ = 0.0f;
        invalidate();
        return;
    }
    // Positive steps move towards the top. The product is cut to whole pixels, and results from -1
    // to 1 are dropped: one step at speed 12 moves 12 pixels.
    const int32_t s = int32_t(float(steps) * scrollSpeed_);
    if (s > 1 || s < -1) {
        scrollOffset_ += float(s);
        clampScroll();
        invalidate();
    }
}

// Visible here means in an open section; rows scrolled out of the list count too. The result is
// the upper limit for focusedRow_.
int32_t AM_View_PreferencesMenu::visibleRowCount() const {
    int32_t count = 0;
    for (const Section& section : sections_)
        if (section.expanded)
            count += int32_t(section.rows.size());
    return count;
}

// Turns the running number of the focused row into section and row by taking off the sizes of the
// open sections before it. With sections of 3 rows, 4 folded rows and 5 rows, focus 4 becomes 4 -
// 3 = 1, row 1 of the third section. When it answers false, the two outputs are untouched.
bool AM_View_PreferencesMenu::focusedLocation(int32_t& section, int32_t& row) const {
    int32_t k = focusedRow_;
    if (k < 0)
        return false;
    for (size_t s = 0; s < sections_.size(); ++s) {
        if (!sections_[s].expanded)
            continue;
        if (k < int32_t(sections_[s].rows.size())) {
            section = int32_t(s);
            row = k;
            return true;
        }
        k -= int32_t(sections_[s].rows.size());
    }
    return false;
}

void AM_View_PreferencesMenu::scrollFocusIntoView() {
    int32_t section = -1, row = -1;
    if (!focusedLocation(section, row))
        return;
    // Goes through the same steps as draw, without the scroll offset, to find the row's top within
    // the content; a change of the spacing in draw has to be made here too.
    float y = gapYRow;
    for (int32_t s = 0; s <= section; ++s) {
        if (sections_[size_t(s)].rows.empty())
            continue;
        y += headerHeight + gapYRow;
        if (s < section)
            y += (sections_[size_t(s)].expanded ? float(sections_[size_t(s)].rows.size()) * rowHeight : 0.0f) + gapYRow / 2.0f;
    }
    y += float(row) * rowHeight;
    // A row above the list is brought in with room for a header over it: with gap 5 and header 15,
    // a row at 127 gives offset -107 and lands 20 below the top. A row below the list is aligned
    // with its lower edge: in a list 198 high, a row 17 high at 365 gives -184 and ends at 198.
    if (y + scrollOffset_ < 0.0f)
        scrollOffset_ = -(y - headerHeight - gapYRow);
    else if (y + rowHeight + scrollOffset_ > list_.height)
        scrollOffset_ = list_.height - y - rowHeight;
    clampScroll();
}

// The navigation keys are taken even when there is nothing to move or open; the remaining keys go
// to the base class.
bool AM_View_PreferencesMenu::keyChar(int32_t key, uint32_t modifiers) {
    const int32_t rows = visibleRowCount();
    switch (key) {
    case kKeyUp:
    case kKeyDown:
        if (rows == 0)
            return true;
        // Without a focus, either arrow selects the first row. At the ends the focus stays put and
        // does not wrap round.
        focusedRow_ = std::clamp(focusedRow_ < 0 ? 0 : focusedRow_ + (key == kKeyDown ? 1 : -1), 0, rows - 1);
        scrollFocusIntoView();
        invalidate();
        return true;
    case kKeyPageUp:
    case kKeyPageDown:
        // A page is the list's height less one header, so some of the old page stays in sight, but
        // never less than one row. The focus does not move with it.
        scrollOffset_ += (key == kKeyPageUp ? 1.0f : -1.0f) * std::max(list_.height - headerHeight, rowHeight);
        clampScroll();
        invalidate();
        return true;
    case kKeyReturn: {
        int32_t section = -1, row = -1;
        // There is no pointer position to use, so the menu is opened at the control's top, in the
        // middle of the part left of the scrollbar.
        if (focusedLocation(section, row))
            openValueMenu(section, row, vec2{bounds_.x + getScrollbarLeft() * 0.5f, bounds_.y});
        return true;
    }
    default:
        return AM_FontControl::keyChar(key, modifiers);
    }
}

// ---- choosing a value

bool AM_View_PreferencesMenu::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    // Must match the tag, kind and argument that openValueMenu gives its items; other commands
    // belong to the base class. When the control is editable, the layout is renewed after those.
    const bool ours = tag == 0 && AM_MenuCommand::kind(item.command) == kValueCommand && AM_MenuCommand::argument(item.command) == 1;
    if (!ours) {
        const bool result = AM_FontControl::handleMenuCommand(x, tag, chosen, item);
        if (isEditable()) {
            updateLayout();
            invalidate();
        }
        return result;
    }
    // A menu closed without a choice is still this control's own, so it is reported as handled and
    // nothing is stored.
    if (!chosen)
        return true;
    AM_ViewMan* viewMan = getViewMan();
    Row* row = rowAt(currentSection_, currentRow_);
    if (row == nullptr || row->kind == -1 || viewMan == nullptr) {
        AM_STD::logString("ERROR!! Well, currentEditPref should not be null at this point..");
        return true;
    }
    const std::string v = item.data != nullptr ? std::string(static_cast<const char*>(item.data)) : item.text;
    // A copy, because a rebuildGroups set off by one of the calls below would free the row while
    // its key and group are still needed.
    const Row entry = *row;
    // The setting is passed as the value's position in the allowed list, so the third value gives
    // 2 and the order of that list matters. A value not in the list changes nothing. This case
    // returns before the common setPreference.
    if (entry.key == "Graphics Gamma") {
        const auto at = std::find(entry.values.begin(), entry.values.end(), v);
        if (at != entry.values.end())
            viewMan->setGraphicsGamma(int32_t(at - entry.values.begin()));
        return true;
    }
    // The new size is applied at once, and the value then goes on to the common setPreference
    // below. A text that yields no scale index skips only the resizing.
    if (entry.key == "DefaultUISize") {
        if (const std::optional<int32_t> index = AM_GuiScale::indexFromPreference(v))
            viewMan->setGuiScale(AM_GuiScale::kScales[size_t(*index)]);
    } else if (entry.key == "DefaultSkin") {
        // The name is checked before anything is stored, so an unknown skin leaves the preference
        // as it was. A known one is stored here and returns early, without the common
        // setPreference and redraw.
        const int32_t skin = viewMan->findSkin(v);
        if (skin < 0) {
            AM_STD::log("no skin named %s", v.c_str());
            return true;
        }
        viewMan->storePreference(entry.group.c_str(), entry.key.c_str(), v.c_str(), entry.id, entry.type, true);
        AM_View_Interface* vi = viewMan->getViewInterface();
        if (const ParamInfo* file = vi != nullptr ? vi->findParameter("PCore", "GFile") : nullptr)
            vi->setStringParameter(file, v.c_str());
        // The switch deletes this control: it is made once the press is over.
        AM_ControlSupport::selectSkinLater(*viewMan, skin);
        return true;
    }
    viewMan->setPreference(entry.group.c_str(), entry.key.c_str(), v.c_str(), entry.id, entry.type, true);
    // These two keys also need a message to the controls, sent after the value has been stored so
    // that a receiver asking for it gets the new one.
    if (entry.key == "WireTransparency" || entry.key == "WireWeight")
        viewMan->sendMessage(AM_ViewMessage::kControlMask, kWireMessage, 0, nullptr);
    viewMan->redrawAll();
    return true;
}

// ---- scripts

int32_t AM_View_PreferencesMenu::getPropertyTable(std::vector<Descriptor>& table) {
    // The answer is the number of entries added by this call, the base class's included, and not
    // the size of the table, which may already have held others. The names below are also the ones
    // readProperty accepts, and the entries point straight at the fields, three of which are
    // shared by the menus.
    const size_t first = table.size();
    AM_FontControl::getPropertyTable(table);
    table.push_back(describe(kFloat, "headerWidth", &headerWidth_, 1, 400, 200, 1));
    table.push_back(describe(kFloat, "headerFontSize", &headerFontSize_, 10, 50, 10, 1));
    table.push_back(describe(kFloat, "headerHeight", &headerHeight, 10, 70, 10, 1));
    table.push_back(describe(kInteger, "padding", &padding_, 1, 30, 1, 1));
    table.push_back(describe(kInteger, "headerTextVOffset", &headerTextVOffset_, -30, 30, 0, 1));
    table.push_back(describe(kInteger, "nameTextAlignment", &nameTextAlignment_, 0, 2, 1, 1));
    table.push_back(describe(kInteger, "headerTextAlignment", &headerTextAlignment_, 0, 2, 1, 1));
    table.push_back(describe(kInteger, "valueTextAlignment", &valueTextAlignment_, 0, 2, 1, 1));
    table.push_back(describe(kFloat, "gapYRow", &gapYRow, 1, 50, 10, 1));
    table.push_back(describe(kFloat, "gapXColumn", &gapXColumn, 1, 100, 10, 1));
    table.push_back(describe(kFloat, "rowHeightFactor", &rowHeightFactor_, 1, 10, 1.2f, 0.1f));
    table.push_back(describe(kFloat, "propertyNameOffsetX", &propertyNameOffsetX_, 1, 300, 100, 1));
    table.push_back(describe(kFloat, "valueWidth", &valueWidth_, 1, 300, 100, 1));
    table.push_back(describe(kFloat, "propertyNameWidth", &propertyNameWidth_, 1, 300, 100, 1));
    table.push_back(describe(kFloat, "scrollbarOffsetX", &scrollbarOffsetX_, 1, 100, 10, 1));
    table.push_back(describe(kFloat, "scrollbarWidth", &scrollbarWidth_, 1, 100, 15, 1));
    table.push_back(describe(kFloat, "expandButtonSizeFactor", &expandButtonSizeFactor_, 0.1f, 1, 0.8f, 0.1f));
    table.push_back(describe(kFloat, "scrollSpeed", &scrollSpeed_, 1, 100, 1, 1));
    table.push_back(describe(kYesNo, "showExpandButtons", &showExpandButtons_, 0, 1, 0, 1));
    table.push_back(describe(kFloat, "HLUnderscoreLength", &underscoreLength_, 0, 300, 0, 1));
    table.push_back(describe(kFloat, "HLUnderscoreOffsetY", &underscoreOffsetY_, -50, 50, 0, 1));
    table.push_back(describe(kFloat, "HLUnderscoreWidth", &underscoreWidth_, 1, 10, 2, 0.1f));
    return int32_t(table.size() - first);
}

// Writes script lines in the forms that readProperty takes apart: "group->title", "key->name" and
// "key:value->name". A change of a separator has to be made in both methods.
void AM_View_PreferencesMenu::writeProperties(AM_LayoutWriter& writer) {
    AM_FontControl::writeProperties(writer);
    const char* name = getName();
    writer.add("\nPROPERTY control='%s' name='nameTextAlignment' id='0' value='%d'", name, nameTextAlignment_);
    writer.add("\nPROPERTY control='%s' name='headerTextAlignment' id='0' value='%d'", name, headerTextAlignment_);
    writer.add("\nPROPERTY control='%s' name='valueTextAlignment' id='0' value='%d'", name, valueTextAlignment_);
    writer.add("\nPROPERTY control='%s' name='padding' id='0' value='%d'", name, padding_);
    writer.add("\nPROPERTY control='%s' name='headerTextVOffset' id='0' value='%d'", name, headerTextVOffset_);
    writer.add("\nPROPERTY control='%s' name='showExpandButtons' id='0' value='%d'", name, showExpandButtons_ ? 1 : 0);
    // Writes the templates, not the sections on show, so sections that rebuildGroups made for
    // unclaimed groups do not get into the script. Each group gets its own line, and reading these
    // back in order restores the order of the titles.
    for (const Section& t : templates_)
        for (const std::string& group : t.groups)
            writer.add("\nPROPERTY control='%s' name='AddToGroup' id='0' value='%s->%s'", name, writer.clean(group.c_str(), this).c_str(),
                       writer.clean(t.title.c_str(), this).c_str());
    for (const NameRecord& r : preferenceNames_)
        writer.add("\nPROPERTY control='%s' name='PreferenceDisplayName' id='0' value='%s->%s'", name, writer.clean(r.key.c_str(), this).c_str(),
                   writer.clean(r.display.c_str(), this).c_str());
    for (const ValueNameRecord& r : valueNames_)
        writer.add("\nPROPERTY control='%s' name='ValueDisplayName' id='0' value='%s:%s->%s'", name, writer.clean(r.key.c_str(), this).c_str(),
                   writer.clean(r.value.c_str(), this).c_str(), writer.clean(r.display.c_str(), this).c_str());
    for (const std::string& g : groupIgnore_)
        writer.add("\nPROPERTY control='%s' name='AddToGroupIgnoreList' id='0' value='%s'", name, writer.clean(g.c_str(), this).c_str());
    for (const std::string& p : preferenceIgnore_)
        writer.add("\nPROPERTY control='%s' name='AddToPreferenceIgnoreList' id='0' value='%s'", name, writer.clean(p.c_str(), this).c_str());
}

// Tries the list properties first, then the whole numbers, the fractions and last the base class.
// A malformed list entry is logged and still answered with true, as the name was known; false
// means null input, an unreadable number or an unknown name.
bool AM_View_PreferencesMenu::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    const std::string text = value;
    // Splits at the first arrow and trims both sides: "Browser -> Library" gives "Browser" and
    // "Library". Without an arrow it logs the text and leaves both outputs alone.
    const auto split = [&](std::string& left, std::string& right) {
        const size_t at = text.find("->");
        if (at == std::string::npos) {
            AM_STD::log("AM_View_PreferencesMenu::setProperty no delimiter '->' found, will ignore: %s", value);
            return false;
        }
        left = trimmed(text.substr(0, at));
        right = trimmed(text.substr(at + 2));
        return true;
    };
    std::string left, right;
    if (std::strcmp(name, "AddToGroup") == 0) {
        if (!split(left, right))
            return true;
        // Templates are found by their exact title and created at first mention, so the order of
        // these properties in the script sets the order of the sections.
        auto t = std::find_if(templates_.begin(), templates_.end(), [&](const Section& s) { return s.title == right; });
        if (t == templates_.end()) {
            Section created;
            created.title = right;
            templates_.push_back(std::move(created));
            t = templates_.end() - 1;
        }
        t->groups.push_back(cut(left));
        return true;
    }
    if (std::strcmp(name, "PreferenceDisplayName") == 0) {
        if (split(left, right))
            setPreferenceDisplayName(left.c_str(), right.c_str());
        return true;
    }
    if (std::strcmp(name, "ValueDisplayName") == 0) {
        if (!split(left, right))
            return true;
        // The first colon ends the key, so a value may contain further colons but a key may not:
        // "Key:0->Off" names value "0" of "Key".
        const size_t colon = left.find(':');
        if (colon == std::string::npos) {
            AM_STD::log("AM_View_PreferencesMenu::setProperty no delimiter ':' found, will ignore: %s", value);
            return true;
        }
        setValueDisplayName(trimmed(left.substr(0, colon)).c_str(), trimmed(left.substr(colon + 1)).c_str(), right.c_str());
        return true;
    }
    if (std::strcmp(name, "AddToGroupIgnoreList") == 0 || std::strcmp(name, "AddToPreferenceIgnoreList") == 0) {
        std::vector<std::string>& list = std::strcmp(name, "AddToGroupIgnoreList") == 0 ? groupIgnore_ : preferenceIgnore_;
        // The text is kept as written, neither trimmed nor cut, and then serves as a prefix. The
        // list is read in rebuildGroups, so a new entry takes effect with the next rebuild.
        if (!text.empty() && std::find(list.begin(), list.end(), text) == list.end())
            list.push_back(text);
        return true;
    }
    // Takes the leading number and ignores what follows, so "12px" gives 12; only a text without a
    // number at its start is refused, and the field then keeps its value. Clamping happens on the
    // long, before the conversion to 32 bits could cut it.
    const auto readInt = [&](int32_t& out, int32_t lo, int32_t hi) {
        char* end = nullptr;
        const long v = std::strtol(value, &end, 10);
        if (end == value) {
            AM_STD::log("%s: bad value '%s' for %s", getName(), value, name);
            return false;
        }
        out = int32_t(std::clamp<long>(v, lo, hi));
        return true;
    };
    const auto readFloat = [&](float& out) {
        char* end = nullptr;
        const float v = std::strtof(value, &end);
        // strtof also reads "nan" and "inf". Both are refused here, because std::clamp would let
        // NaN through into the layout.
        if (end == value || !std::isfinite(v)) {
            AM_STD::log("%s: bad value '%s' for %s", getName(), value, name);
            return false;
        }
        out = v;
        return true;
    };
    struct IntField {
        const char* name;
        int32_t* field;
        int32_t lo, hi;
    };
    int32_t alignment = 0, vAlignment = 0, expand = 0;
    const IntField ints[] = {{"displayTextAlignment", &alignment, 0, 2}, {"displayTextVAlignment", &vAlignment, 0, 2},
                             {"nameTextAlignment", &nameTextAlignment_, 0, 2}, {"headerTextAlignment", &headerTextAlignment_, 0, 2},
                             {"valueTextAlignment", &valueTextAlignment_, 0, 2}, {"padding", &padding_, 0, 30},
                             {"headerTextVOffset", &headerTextVOffset_, -30, 30}, {"showExpandButtons", &expand, 0, 1}};
    for (const IntField& f : ints)
        if (std::strcmp(name, f.name) == 0) {
            if (!readInt(*f.field, f.lo, f.hi))
                return false;
            if (f.field == &alignment)
                setFontAlignment(alignment);
            else if (f.field == &vAlignment)
                setFontVAlignment(vAlignment);
            else if (f.field == &expand)
                showExpandButtons_ = expand != 0;
            updateLayout();
            invalidate();
            return true;
        }
    struct FloatField {
        const char* name;
        float* field;
        float lo, hi;
    };
    const FloatField floats[] = {{"headerFontSize", &headerFontSize_, 1, 200},      {"gapYRow", &gapYRow, 0, 200},
                                 {"gapXColumn", &gapXColumn, 0, 400},               {"headerHeight", &headerHeight, 1, 200},
                                 {"scrollbarOffsetX", &scrollbarOffsetX_, -400, 400}, {"propertyNameOffsetX", &propertyNameOffsetX_, -400, 2000},
                                 {"rowHeightFactor", &rowHeightFactor_, 0.1f, 20},  {"headerWidth", &headerWidth_, 1, 4000},
                                 {"valueWidth", &valueWidth_, 0, 4000},             {"propertyNameWidth", &propertyNameWidth_, 0, 4000},
                                 {"scrollSpeed", &scrollSpeed_, 0, 1000},           {"expandButtonSizeFactor", &expandButtonSizeFactor_, 0, 10},
                                 {"scrollbarWidth", &scrollbarWidth_, 1, 400},      {"HLUnderscoreLength", &underscoreLength_, 0, 4000},
                                 {"HLUnderscoreWidth", &underscoreWidth_, 0, 100},  {"HLUnderscoreOffsetY", &underscoreOffsetY_, -400, 400}};
    for (const FloatField& f : floats)
        if (std::strcmp(name, f.name) == 0) {
            // Read into a local first, so a bad text leaves the field unchanged and a good one is
            // stored only after clamping.
            float v = 0.0f;
            if (!readFloat(v))
                return false;
            *f.field = std::clamp(v, f.lo, f.hi);
            updateLayout();
            invalidate();
            return true;
        }
    // The base class gets only names that the tables above do not hold, so a name known to both is
    // handled by this class. The layout is renewed afterwards because row heights depend on the
    // font size.
    if (AM_FontControl::readProperty(name, id, value)) {
        updateLayout();
        return true;
    }
    AM_STD::log("%s: unknown property %s is ignored", getName(), name);
    updateLayout();
    invalidate();
    return false;
}
