/*
 * Draws a text control whose text lives in one of two buffers: text_ for short labels, or
 * longText_ once the connected parameter's capacity exceeds 32. Port values for complex parameters
 * only trigger a fetch through a shared text reader, while a finished edit is sent back from
 * whichever buffer was edited. Truncated and wrapped forms are built lazily while drawing and kept
 * until the text changes, so code that alters text_ has to clear them. Drawing long text also
 * measures its height, and in meta display the timer then moves the label and its parent towards
 * that height in small steps. Presses are passed on to the parent unless a pending menu takes
 * them.
 */
#include "controls/AM_View_Label.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "controls/AM_Controls.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_StringHelpers.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"

namespace {

// The number before each type list is its length (2 and 4) and has to follow any change to the
// list. The port numbers are the ones the code looks up as kTextPort and kMenuPort.
const AM_PortDescriptor kPorts[] = {
    {0, "Text", 2, {AM_ParamType::kComplexText, AM_ParamType::kComplex}},
    {1, "Menu", 4, {AM_ParamType::kStepped, AM_ParamType::kContinuous, AM_ParamType::kComplex, AM_ParamType::kComplexRaw}},
};
const char* const kColours[] = {"LabelBackground", "Text"};
const char* const kGraphics[] = {"LabelBackground"};
// The position in this table is the value stored in truncation_: 0 is "none", 1 is "left".
// displayText tests for 1.
const iView_PropertyInterface::ValueName kTruncationNames[] = {"none", "left"};

// The default text reader: asks the engine through the control's view interface, and yields an
// empty string when the control has none.
std::string readFromEngine(AM_ViewControl& control, const ParamInfo& parameter, size_t maximum) {
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(control);
    return vi != nullptr ? vi->getTextParameter(parameter.ParamID, maximum) : std::string();
}

// One reader shared by all labels. As a function-local static it is created on first use, so it
// doesn't depend on the initialisation order of other globals.
AM_View_Label::TextReader& textReader() {
    static AM_View_Label::TextReader reader = readFromEngine;
    return reader;
}

bool isYes(const char* value) { return std::strcmp(value, "yes") == 0; }

// An integer 0..2 from a script line; a bad value is logged and refused.
bool readAlignment(const AM_ViewControl& control, const char* name, const char* value, int32_t& out) {
    // With a current value of 1, "2" stores 2, while "3", "-1" or "x" return false and leave the 1
    // in place. end == value is how strtol reports that it found no digits.
    char* end = nullptr;
    const long v = std::strtol(value, &end, 10);
    if (end == value || v < 0 || v > 2) {
        AM_STD::log("%s: bad value '%s' for %s, kept %d", control.getName(), value, name, int(out));
        return false;
    }
    out = int32_t(v);
    return true;
}

bool readFloat(const AM_ViewControl& control, const char* name, const char* value, float minimum, float maximum, float& out) {
    char* end = nullptr;
    const float v = std::strtof(value, &end);
    // The isfinite test is needed besides the range: strtof accepts "nan", and both comparisons
    // with a NaN are false, so it would pass as in range.
    if (end == value || !std::isfinite(v) || v < minimum || v > maximum) {
        AM_STD::log("%s: bad value '%s' for %s, kept %f", control.getName(), value, name, double(out));
        return false;
    }
    out = v;
    return true;
}

}  // namespace

// Replaces the reader for every label at once; an empty function restores the engine reader, so
// the shared one stays callable.
void AM_View_Label::setTextReader(TextReader reader) { textReader() = reader ? std::move(reader) : TextReader(readFromEngine); }

AM_View_Label::AM_View_Label(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_FontControl(viewMan, bounds) {
    // The counts 2, 2 and 1 are the lengths of kPorts, kColours and kGraphics and have to change
    // with them.
    initPorts(0, 2, kPorts, 0, nullptr, 2, kColours, 1, kGraphics, false);
    setTypeName("Label");
    // Until a text is set, a label shows its serial number, for example "Label 7" for serial 7.
    std::snprintf(text_, sizeof(text_), "Label %d", int(getSerial()));
}

AM_View_Label::~AM_View_Label() = default;

// Both caches derive from the old text and would still be drawn if they weren't emptied here.
void AM_View_Label::setLabelText(const char* text) {
    truncated_.clear();
    wrapped_.clear();
    // The cut text is a separate string, so the copy below works even when the caller passes text_
    // itself.
    const std::string kept = AM_ControlSupport::cutText(text, 255);
    std::memcpy(text_, kept.data(), kept.size());
    text_[kept.size()] = '\0';
    invalidate();
}

// The lines are dropped even if only the height changed; the next draw rebuilds them when wrapping
// is on.
void AM_View_Label::setWrapMode(bool on, float lineHeight) {
    wrapMode_ = on;
    lineHeight_ = lineHeight;
    wrapped_.clear();
    invalidate();
}

// ---- wrapping

void AM_View_Label::wrapLines(AM_Context& context) {
    // Non-empty wrapped_ means the lines are still valid, which spares measuring the text on each
    // draw. An empty text leaves it empty, and the loop below then simply does nothing.
    if (!wrapMode_ || !wrapped_.empty())
        return;
    context.setFontSize(getFontSize());
    const float width = bounds_.width;
    const std::string_view all(text_);
    size_t at = 0;
    while (at < all.size()) {
        const size_t lineEnd = all.find_first_of("\n\r", at);
        const std::string_view piece = all.substr(at, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - at);
        // A run of line ends is skipped as a whole, so "a\r\n\r\nb" gives the two lines "a" and
        // "b" and blank lines disappear.
        at = lineEnd == std::string_view::npos ? all.size() : all.find_first_not_of("\n\r", lineEnd);
        if (at == std::string_view::npos)
            at = all.size();
        if (piece.empty())
            continue;
        // A piece that fits needs no break search and goes in unchanged.
        if (context.getTextWidth(piece) < width) {
            wrapped_.emplace_back(piece);
            continue;
        }
        // A place where the line may end. A space is dropped there, while punctuation stays on the
        // line it closes.
        struct Break {
            size_t index;
            bool kept;  // the character stays at the end of the line
        };
        std::vector<Break> breaks;
        for (size_t i = 0; i < piece.size(); ++i) {
            const char c = piece[i];
            if (c == ' ')
                breaks.push_back({i, false});
            else if (std::strchr(",-.:;", c) != nullptr)
                breaks.push_back({i, true});
        }
        // One long word without a break is kept whole, wider than the label, rather than split
        // inside.
        if (breaks.empty()) {
            wrapped_.emplace_back(piece);
            continue;
        }
        // The end of the piece has to be a break as well, or the text after the last space or
        // punctuation would be lost. No extra one is needed when the last character is already a
        // break.
        if (breaks.back().index != piece.size() - 1)
            breaks.push_back({piece.size(), false});
        size_t start = 0;
        std::string current;
        // Extends the line break by break and falls back to the previous one when it gets too
        // wide. For "aa, bb" the breaks are 2 (kept), 3 and the added 6. The candidates are "aa,",
        // "aa," again and "aa, bb"; if the last is too wide, "aa," is stored, start becomes 4 and
        // "bb" is the final line.
        for (size_t k = 0; k < breaks.size(); ++k) {
            const size_t end = breaks[k].index + (breaks[k].kept ? 1 : 0);
            const std::string_view candidate = piece.substr(start, end > start ? end - start : 0);
            if (context.getTextWidth(candidate) > width && !current.empty() && k > 0) {
                wrapped_.push_back(current);
                // Starts after the break character itself, so a dropped space doesn't open the
                // next line.
                start = breaks[k - 1].index + 1;
            }
            // Measured again from the possibly moved start. If this part alone is still too wide,
            // it stays whole, as nothing in it can be broken.
            current.assign(piece.substr(start, end > start ? end - start : 0));
            if (k + 1 == breaks.size())
                wrapped_.push_back(current);
        }
    }
}

// ---- meta display

std::string AM_View_Label::composeMetaText(const std::string (&texts)[6]) {
    std::string joined;
    for (const std::string& t : texts) {
        if (t.empty())
            continue;
        if (!joined.empty())
            joined += "\n\n";
        joined += t;
    }
    return joined.empty() ? std::string("- no information available -") : joined;
}

// Also selects the text mode, since a longCapacity_ above 32 makes drawing and editing use
// longText_. The buffer only grows, and growing it discards its content and moves it, so pointers
// into it don't survive.
void AM_View_Label::ensureLongBuffer(int32_t capacity) {
    // With room for the terminator.
    if (capacity > 32 && size_t(capacity) + 1 > longText_.size())
        longText_.assign(size_t(capacity) + 1, '\0');
    longCapacity_ = capacity;
}

// Switching off leaves longText_ and longCapacity_ as they are, so the label goes on drawing the
// last composed text but no longer follows refreshes or resizes itself.
void AM_View_Label::setMetaDisplay(bool on) {
    metaDisplay_ = on;
    if (on)
        updateMetaDisplay();
}

// The buffer is sized and zeroed before the lookups, so a missing interface or parameter leaves an
// empty text rather than an outdated one.
void AM_View_Label::updateMetaDisplay() {
    ensureLongBuffer(kMetaCapacity);
    std::fill(longText_.begin(), longText_.end(), '\0');
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    if (vi == nullptr)
        return;
    const ParamInfo* metaA = vi->findParameter("PCore", "MetaA");
    const ParamInfo* metaCat = vi->findParameter("PCore", "MetaCat");
    if (metaA == nullptr || metaCat == nullptr)
        return;
    // An unknown ID gives an empty string, which composeMetaText leaves out. The limit is applied
    // to the raw text, before its escapes are resolved.
    const auto read = [&](int32_t id, size_t maximum) -> std::string {
        const ParamInfo* p = vi->getParameterInfo(id);
        if (p == nullptr || !textReader())
            return {};
        std::string raw = textReader()(*this, *p, maximum);
        if (raw.size() > maximum)
            raw.resize(maximum);
        return AM_STD::unescapeString(raw);
    };
    // Reads three consecutive IDs from each of the two parameters found by name, so their
    // neighbours must keep these positions. MetaA itself comes third, after the two that follow
    // it.
    const std::string texts[6] = {read(metaA->ParamID + 1, 511), read(metaA->ParamID + 2, 511), read(metaA->ParamID, 127),
                                  read(metaCat->ParamID, 511),   read(metaCat->ParamID + 1, 511), read(metaCat->ParamID + 2, 511)};
    const std::string composed = AM_ControlSupport::cutText(composeMetaText(texts).c_str(), longText_.size());
    std::memcpy(longText_.data(), composed.data(), composed.size());
    invalidate();
}

// ---- ports

bool AM_View_Label::connectParameterPort(int32_t port, const ParamInfo* param) {
    if (port == kTextPort && param != nullptr && param->kind() == AM_ParamType::kComplex) {
        const float length = param->maxValue;
        const int32_t capacity = std::isfinite(length) && length > 0.0f ? int32_t(std::fmin(length, 65536.0f)) : 0;
        ensureLongBuffer(capacity);
    }
    return AM_FontControl::connectParameterPort(port, param);
}

// Only complex parameters on the text port are handled here; other kinds and ports go to the base
// class.
void AM_View_Label::setPortValue(int32_t port, const float* value) {
    const AM_PortRecord* record = getPort(port);
    if (port == kTextPort && record != nullptr && record->param != nullptr && record->param->kind() == AM_ParamType::kComplex) {
        // What ports are handed for a text parameter is a number, not the text: the text is read
        // from the engine. The label's own buffers (its edit being sent) are already current.
        const char* own = reinterpret_cast<const char*>(value);
        // The pointer is compared as an address and never read. Fetching again while the label's
        // own buffer is being sent could overwrite the new edit with the engine's older text.
        if (value != nullptr && own != getLongText() && own != text_ && textReader()) {
            const bool isLong = longCapacity_ > 32;
            // The minimum of 1 keeps room - 1 from wrapping round to a huge size when the capacity
            // is 0.
            const size_t room = isLong ? longText_.size() : size_t(std::max(longCapacity_, 1));
            const std::string text = textReader()(*this, *record->param, room - 1);
            const std::string kept = AM_ControlSupport::cutText(text.c_str(), room);
            if (isLong) {
                // Clearing the whole buffer first removes the tail of a longer previous text.
                std::fill(longText_.begin(), longText_.end(), '\0');
                std::memcpy(longText_.data(), kept.data(), kept.size());
            } else {
                setLabelText(kept.c_str());
            }
        }
        invalidate();
        return;
    }
    AM_FontControl::setPortValue(port, value);
}

// ---- drawing

std::string AM_View_Label::displayText(AM_Context& context, float maximumWidth) {
    std::string shown = text_;
    if (truncation_ == 1) {
        if (truncated_.empty())
            truncated_ = context.truncateText(text_, maximumWidth, 1);
        if (!truncated_.empty())
            shown = truncated_;
    }
    const AM_PortRecord* record = getPort(kTextPort);
    if (record != nullptr && record->param != nullptr && context.getTextWidth(shown) > maximumWidth) {
        // "..." over the last three characters, moved left while the text is too wide.
        size_t keep = shown.size() >= 3 ? shown.size() - 3 : 0;
        // The dots replace characters instead of adding to them: "Hello World" first becomes
        // "Hello Wo...". At keep 0 only the dots are left, even if those are still too wide.
        std::string candidate = shown.substr(0, keep) + "...";
        while (keep > 0 && context.getTextWidth(candidate) > maximumWidth) {
            --keep;
            // Bytes of the form 10xxxxxx continue a UTF-8 character, so each step left goes back
            // to where a character starts.
            while (keep > 0 && (static_cast<unsigned char>(shown[keep]) & 0xC0) == 0x80)
                --keep;
            candidate = shown.substr(0, keep) + "...";
        }
        shown = candidate;
    }
    return shown;
}

void AM_View_Label::draw(AM_Context& context) {
    applyFont(context);
    ++drawCount_;
    AM_ControlSupport::drawGraphic(context, getGraphic(0), bounds_, 1.0f);
    AM_ControlSupport::fill(context, getColour(kBackgroundColour), bounds_);
    context.setPaintColour(getColour(kTextColour));
    AM_Rect rect = bounds_;
    // The clip area is half as high again as the label, so text moved down by the vertical offset
    // or running slightly over isn't cut at the lower edge.
    const AM_Rect clip{bounds_.x, bounds_.y, bounds_.width, bounds_.height * 1.5f};
    const float maximumWidth = context.getScale() * bounds_.width * 0.9f;
    // Wrap mode comes first and returns, so it always draws text_ and neither truncation nor the
    // long buffer applies.
    if (wrapMode_) {
        wrapLines(context);
        rect.y += getFontVOffset();
        rect.height = lineHeight_;
        context.saveClip();
        context.clipToRect(clip);
        for (const std::string& line : wrapped_) {
            context.drawText(line, rect, getFontAlignment(), getFontVAlignment());
            rect.y += lineHeight_;
        }
        context.restoreClip();
        return;
    }
    // One and a half times the font size, rounded down to whole units: size 13 gives 19.
    const float lineHeight = float(int(getFontSize() * 1.5f));
    rect.y += getFontVOffset();
    context.saveClip();
    context.clipToRect(clip);
    if (longCapacity_ <= 32) {
        const std::string shown = displayText(context, maximumWidth);
        if (fitTextToRect_)
            measuredHeight_ = context.drawTextWrapped(shown, rect, lineHeight) + 10.0f;
        else
            context.drawText(shown, rect, getFontAlignment(), getFontVAlignment());
        context.restoreClip();
        return;
    }
    measuredHeight_ = context.drawTextWrapped(getLongText(), rect, lineHeight) + 10.0f;
    context.restoreClip();
    // The text height is known only after drawing, so the resize is left to onTimer instead of
    // changing the bounds in mid-draw.
    if (measuredHeight_ != bounds_.height)
        AM_ControlSupport::joinTimerChain(*this);
}

void AM_View_Label::onTimer() {
    if (!metaDisplay_)
        return;
    // Moves by at most 16 per tick. From height 100 to a measured 150 the steps are 16, 16, 16 and
    // 2; the last one is within the limit, so the label leaves the timer chain with it.
    float d = measuredHeight_ - bounds_.height;
    if (d == 0.0f || !std::isfinite(d))
        return;
    if (std::fabs(d) > 16.0f)
        d = d > 0.0f ? 16.0f : -16.0f;
    else
        AM_ControlSupport::leaveTimerChain(*this);
    // The parent is invalidated before and after the change so that both the old and the new area
    // are redrawn. It grows by the same amount to keep the label inside.
    AM_ViewControl* parent = getParentControl();
    if (parent != nullptr)
        parent->invalidate();
    growBy(0.0f, d);
    if (parent != nullptr) {
        parent->growBy(0.0f, d);
        parent->invalidate();
    }
}

// ---- input

AM_ViewControl* AM_View_Label::getControlInPoint(vec2 point) {
    AM_ViewControl* hit = AM_FontControl::getControlInPoint(point);
    // Returning null lets the search go on to other controls. An editable label stays hittable, as
    // it couldn't be selected otherwise.
    if (hit == this && clickThrough_ && !isEditable())
        return nullptr;
    return hit;
}

bool AM_View_Label::mouseDown(vec2 point, uint32_t modifiers) {
    // A menu waiting in the "Menu" parameter's record takes the press; an editable text adds its
    // own entry.
    if (std::optional<AM_Menu::Menu> menu = AM_ControlSupport::takePendingMenu(*this, kMenuPort)) {
        // An editable label takes the pending menu without showing it. Otherwise "Edit Label..."
        // is added under the conditions that also let a double click edit the text, and it runs
        // that same handler.
        if (!isEditable()) {
            const AM_PortRecord* text = getPort(kTextPort);
            if (text != nullptr && text->param != nullptr && userEdit_) {
                if (menu->getItemCount() > 0)
                    menu->addSeparator();
                menu->addAction("Edit Label...", [this, point] { mouseDoubleClick(point, 0); });
            }
            AM_ControlSupport::popupActionMenu(*this, point, *menu);
        }
        // No press reached the parent, so the drag and release that follow mustn't reach it
        // either.
        pressedThrough_ = false;
        return false;
    }
    AM_ViewControl* parent = getParentControl();
    // Remembers whether the parent accepted the press; mouseDrag and mouseUp forward only then, so
    // the parent sees a complete gesture or none.
    pressedThrough_ = parent != nullptr && parent->mouseDown(point, modifiers);
    return pressedThrough_;
}

void AM_View_Label::mouseDrag(vec2 point, uint32_t modifiers) {
    if (pressedThrough_)
        if (AM_ViewControl* parent = getParentControl())
            parent->mouseDrag(point, modifiers);
}

void AM_View_Label::mouseUp(vec2 point, uint32_t modifiers) {
    if (pressedThrough_)
        if (AM_ViewControl* parent = getParentControl())
            parent->mouseUp(point, modifiers);
    pressedThrough_ = false;
}

void AM_View_Label::mouseDoubleClick(vec2, uint32_t) {
    const AM_PortRecord* record = getPort(kTextPort);
    const bool connected = record != nullptr && record->param != nullptr;
    // An editable label edits text_ even when long text is connected. Otherwise a connected
    // parameter and userEdit_ are required, and the capacity decides between a short entry and the
    // long buffer.
    if (isEditable() || (connected && userEdit_ && longCapacity_ <= 32)) {
        AM_Controls::beginTextInput(this, text_, 33, false);
    } else if (connected && userEdit_) {
        AM_Controls::beginTextInput(this, longText_.data(), int32_t(longText_.size()), true);
    }
}

// Changes the font size with plus and minus while editable. Minus stops having an effect at size 3
// but still counts as handled.
bool AM_View_Label::keyChar(int32_t key, uint32_t) {
    if (!isEditable() || (key != '+' && key != '-'))
        return false;
    if (key == '+')
        setFontSize(getFontSize() + 1.0f);
    else if (getFontSize() > 3.0f)
        setFontSize(getFontSize() - 1.0f);
    return true;
}

void AM_View_Label::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    if (message == AM_ViewMessage::kRefresh && metaDisplay_)
        updateMetaDisplay();
    const AM_PortRecord* text = getPort(kTextPort);
    // The entry field works directly on the label's buffer and bypasses setLabelText, so the
    // caches have to be cleared here.
    if (message == AM_ViewMessage::kTextEntryEnded && !isEditable() && text != nullptr && text->param != nullptr) {
        // The edited text goes to the parameter.
        truncated_.clear();
        wrapped_.clear();
        const char* edited = longCapacity_ > 32 ? longText_.data() : text_;
        // The float pointer really carries the address of the text. setPortValue recognises that
        // address and doesn't fetch the text again.
        setNormalisedValue(kTextPort, reinterpret_cast<const float*>(edited));
    }
    AM_FontControl::receiveMessage(sender, message, argument, record);
}

// ---- context menu

void AM_View_Label::addLabelMenuEntries(AM_MenuBuilder& menu) {
    if (!menu.isActive())
        return;
    const auto check = [](bool on) { return AM_MenuFlags::kCheckable | (on ? AM_MenuFlags::kChecked : 0); };
    menu.addMenuItem(0, AM_MenuCommand::make(kMenuParentClickThrough, 0), "parentClickThrough", this, check(pressedThrough_), nullptr);
    menu.addMenuItem(0, AM_MenuCommand::make(kMenuMetaDisplay, 0), "metaDisplay", this, check(metaDisplay_), nullptr);
    menu.addMenuItem(0, 0, "", nullptr, AM_MenuFlags::kSeparator, nullptr);
    AM_ControlSupport::addAlignmentEntries(menu, *this);
    menu.addMenuItem(0, AM_MenuCommand::make(kMenuShadow, 0), "hasShadow", this, check(hasShadow_), nullptr);
}

// The base class adds its entries first, called with topLevel false because buildOwnMenu already
// handles the menu as a whole; the label's own entries follow.
bool AM_View_Label::buildContextMenu(vec2 point, bool topLevel) {
    return AM_ControlSupport::buildOwnMenu(*this, point, topLevel, [&](AM_MenuBuilder& menu) {
        AM_FontControl::buildContextMenu(point, false);
        addLabelMenuEntries(menu);
    });
}

bool AM_View_Label::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    // The label's own entries are tried first, and only when actually chosen; everything else goes
    // to the base class.
    if (chosen && handleLabelMenuItem(item)) {
        invalidate();
        return true;
    }
    return AM_FontControl::handleMenuCommand(x, tag, chosen, item);
}

bool AM_View_Label::handleLabelMenuItem(const AM_MenuItem& item) {
    // Alignment entries are added by a shared helper and have no case below, so the same helper
    // has to recognise them first.
    if (AM_ControlSupport::handleAlignmentEntry(item, *this))
        return true;
    switch (AM_MenuCommand::kind(item.command)) {
    case kMenuParentClickThrough:
        pressedThrough_ = !pressedThrough_;
        return true;
    case kMenuMetaDisplay:
        setMetaDisplay(!metaDisplay_);
        return true;
    case kMenuShadow:
        hasShadow_ = !hasShadow_;
        return true;
    default:
        return false;
    }
}

// ---- scripts

AM_ViewControl* AM_View_Label::clone() {
    AM_ViewControl* copy = AM_FontControl::clone();
    // If the base returns null or some other type, the cast gives null and the copy is passed on
    // untouched.
    if (auto* label = dynamic_cast<AM_View_Label*>(copy)) {
        copyAppearanceTo(*label);
        label->setLabelText(text_);
        label->parentLabel_ = parentLabel_;
        label->truncation_ = truncation_;
        label->fitTextToRect_ = fitTextToRect_;
        label->clickThrough_ = clickThrough_;
        label->userEdit_ = userEdit_;
    }
    return copy;
}

int32_t AM_View_Label::getPropertyTable(std::vector<Descriptor>& table) {
    // The result counts the entries added by this call, base and resize properties included, not
    // those already in the table.
    const size_t first = table.size();
    AM_FontControl::getPropertyTable(table);
    table.push_back(describe(kYesNo, "clickThrough", &clickThrough_, 0, 1, 0, 1));
    table.push_back(describe(kInteger, "text truncation", &truncation_, 0, 1, 0, 1, kTruncationNames, 2));
    table.push_back(describe(kYesNo, "user edit", &userEdit_, 0, 1, 1, 1));
    getResizeProperties(table);
    return int32_t(table.size() - first);
}

bool AM_View_Label::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    // Handled ahead of the other properties because the cached truncation must be dropped too. A
    // refused or out-of-range value falls back to 0, no truncation.
    if (std::strcmp(name, "text truncation") == 0) {
        const bool known = AM_FontControl::readProperty(name, id, value);
        if (!known || truncation_ < 0 || truncation_ > 1) {
            AM_STD::log("%s: bad value '%s' for text truncation", getName(), value);
            truncation_ = 0;
        }
        truncated_.clear();
        return known;
    }
    if (AM_FontControl::readProperty(name, id, value))
        return true;
    if (std::strcmp(name, "labeltext") == 0) {
        // A locked text reports the property as handled but keeps what it has, so the script line
        // isn't treated as unknown.
        if (textLocked_)
            return true;
        if (std::strlen(value) > 255)
            AM_STD::log("%s: labeltext longer than 255 bytes is cut", getName());
        setLabelText(value);
        return true;
    }
    int32_t alignment = 0;
    float number = 0.0f;
    if (std::strcmp(name, "labelTextAlignment") == 0) {
        // The current value is loaded first, so after a refused value the setter just puts back
        // the same alignment. The three properties below work the same way.
        alignment = getFontAlignment();
        const bool ok = readAlignment(*this, name, value, alignment);
        setFontAlignment(alignment);
        return ok;
    }
    if (std::strcmp(name, "labelTextVAlignment") == 0) {
        alignment = getFontVAlignment();
        const bool ok = readAlignment(*this, name, value, alignment);
        setFontVAlignment(alignment);
        return ok;
    }
    if (std::strcmp(name, "displayTextSize") == 0) {
        number = getFontSize();
        const bool ok = readFloat(*this, name, value, 1.0f, 1000.0f, number);
        setFontSize(number);
        return ok;
    }
    if (std::strcmp(name, "displayTextVOffset") == 0) {
        number = getFontVOffset();
        const bool ok = readFloat(*this, name, value, -1000.0f, 1000.0f, number);
        setFontVOffset(number);
        return ok;
    }
    // Finds the member for the name, so that one piece of code serves all five flags; a null
    // pointer means the property is unknown.
    bool* flag = std::strcmp(name, "fitTextToRect") == 0 ? &fitTextToRect_
                 : std::strcmp(name, "parentLabel") == 0  ? &parentLabel_
                 : std::strcmp(name, "metaDisplay") == 0  ? &metaDisplay_
                 : std::strcmp(name, "hasShadow") == 0    ? &hasShadow_
                 : std::strcmp(name, "clickThrough") == 0 ? &clickThrough_
                                                          : nullptr;
    if (flag == nullptr)
        return false;
    // Only "yes" has an effect. Any other value leaves the flag as it was and still counts as
    // handled.
    if (isYes(value)) {
        *flag = true;
        if (flag == &metaDisplay_)
            updateMetaDisplay();
    }
    invalidate();
    return true;
}

void AM_View_Label::writeControl(AM_LayoutWriter& w) {
    AM_FontControl::writeControl(w);
    const std::string name = w.clean(getName(), this);
    const AM_PortRecord* textPort = getPort(kTextPort);
    // A connected label gets its text from the parameter, so the text is written only when no
    // parameter is connected.
    if (textPort == nullptr || textPort->param == nullptr)
        w.add("\nPROPERTY control='%s' name='labeltext' id='%d' value='%s'", name.c_str(), 0, w.clean(text_, this).c_str());
    const std::pair<bool, const char*> flags[] = {{parentLabel_, "parentLabel"},   {metaDisplay_, "metaDisplay"},
                                                  {hasShadow_, "hasShadow"},       {clickThrough_, "clickThrough"},
                                                  {fitTextToRect_, "fitTextToRect"}};
    // Flags that are off are left out, which matches readProperty, where only "yes" changes
    // anything.
    for (const auto& [on, property] : flags)
        if (on)
            w.add("\nPROPERTY control='%s' name='%s' id='0' value='yes'", name.c_str(), property);
}
