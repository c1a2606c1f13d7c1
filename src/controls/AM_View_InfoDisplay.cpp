/*
 * Draws a text panel that shows one of four things, and serves the menu, the initial-state command
 * and the preset drops that go with it. Messages from the view manager store a state (a progress
 * job, a drop hint, an info line, a preset name) and invalidate; onTimer lets these states age,
 * and draw picks the most urgent one that is set. Menus carry small command numbers that
 * handleMenuCommand turns back into parameter values or preset paths. Preset lists and folders are
 * reached through hook objects that may be null, so each use is preceded by a check. The
 * confirmation box and the display hold pointers to each other, and whichever goes first tells the
 * other.
 */
#include "controls/AM_View_InfoDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/AM_ControlSupport.h"
#include "controls/AM_Controls.h"
#include "controls/AM_View_ModalMessageBox.h"
#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Format.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_TextEncoding.h"
#include "gui/AM_FileArchiveProgress.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_Undo.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace {

// The constructor passes the number of rows of this table and of the two name tables below, so a
// new row also needs a new count there. All ports are stepped, which lets the menus treat their
// values as whole numbers one apart.
const AM_PortDescriptor kPorts[] = {
    {0, "integer", 1, {AM_ParamType::kStepped}},
    {1, "MIDILearnMode", 1, {AM_ParamType::kStepped}},
    {2, "MIDILearnType", 1, {AM_ParamType::kStepped}},
    {3, "Display PAGES", 1, {AM_ParamType::kStepped}},
};
const char* const kColours[] = {"Background", "Border", "Text"};
const char* const kGraphics[] = {"Background"};
constexpr uint32_t kInfoDisplayFlag = 0x800000;
// acceptDrop refuses a preset unless the list's database reports exactly this state.
constexpr int32_t kDatabaseReady = 6;
// Limits the range for which valueTexts asks for one text per value; a parameter with a wider
// range gets an empty table and so no menu entries.
constexpr float kMaximumTableSize = 4096.0f;

// The value is a base (kChannelLayouts or kSurroundOptions) plus the value the core parameter will
// get. The menu ticks the entry whose value minus base equals the parameter, and handleMenuCommand
// sets that same difference, so the numbers must stay in step with the two bases. With a base of
// 200, "mono" at 206 sets 6. The handler takes ten values for each base.
struct Choice {
    const char* text;
    int32_t value;
};
constexpr Choice kChannelLayoutChoices[] = {{"auto/surround", 200}, {"multichannel", 201}, {"stereo 1+2", 202},
                                            {"stereo 3+4", 203},    {"stereo 5+6", 204},   {"stereo 7+8", 205},
                                            {"mono", 206},          {"stereo-surround", 207}, {"mono-surround", 208}};
constexpr Choice kSurroundChoices[] = {{"all channels", 300}, {"no lfe", 301}, {"dry c + lfe", 302}};

bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = uint8_t(text[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // The length test comes before the loop reads the following bytes, so a sequence cut off
        // at the end of the text is rejected without reading past it.
        if (n == 0 || i + n > text.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((uint8_t(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// Asks the interface for the text of each whole step from minimum to maximum, both included: a
// range of 0 to 3 gives four texts, and entry i belongs to the value minimum + i. The menus depend
// on that relation. A maximum that is not finite or lies below the minimum is taken as the
// minimum, which gives one text.
std::vector<std::string> valueTexts(AM_View_Interface& vi, const ParamInfo& param) {
    std::vector<std::string> texts;
    const float lo = AM_ControlSupport::finiteOr(param.minValue, 0.0f);
    const float hi = std::max(lo, AM_ControlSupport::finiteOr(param.maxValue, lo));
    if (hi - lo >= kMaximumTableSize)
        return texts;
    for (float v = lo; v <= hi; v += 1.0f) {
        char text[32] = {};
        vi.getParameterText(param.ParamID, &v, text);
        // The bounded length keeps the copy inside the buffer even when the text fills it without
        // a terminator.
        texts.emplace_back(text, strnlen(text, sizeof(text)));
    }
    return texts;
}

// Values that are not finite become 0, and the clamp to a thousand million keeps the result within
// int32_t, where the bare conversion would be undefined. Halves go away from zero, so 2.5 gives 3.
int32_t rounded(float v) { return std::isfinite(v) ? int32_t(std::lround(std::clamp(v, -1.0e9f, 1.0e9f))) : 0; }

}  // namespace

// ---- the actions and the confirmation box

class AM_View_InfoDisplay_InitPluginStateAction : public View_ButtonAction {
public:
    // Runs the initialisation at once, without asking. The action keeps a plain pointer to the
    // display, so it must not be executed after the display is gone.
    explicit AM_View_InfoDisplay_InitPluginStateAction(AM_View_InfoDisplay* display)
        : View_ButtonAction(display, "init plugin state", true), display_(display) {}
    void execute(View_ButtonActionClient*) override { display_->initPluginState(); }

private:
    AM_View_InfoDisplay* display_;
};

// Same command, but through the modal box: the state is touched only after the user presses OK
// there.
class AM_View_InfoDisplay_InitPluginStateActionWithConfirm : public View_ButtonAction {
public:
    explicit AM_View_InfoDisplay_InitPluginStateActionWithConfirm(AM_View_InfoDisplay* display)
        : View_ButtonAction(display, "init plugin state confirm", true), display_(display) {}
    void execute(View_ButtonActionClient*) override { display_->confirmInitPluginState(); }

private:
    AM_View_InfoDisplay* display_;
};

// The box and the display can end in either order. The box's destructor takes it off the display's
// list through boxClosed, and the display's destructor calls forgetDisplay on each box still
// listed, which is why display_ is tested before each use. Only the confirm button changes the
// plug-in; the other two just finish the box and write to the log.
class AM_View_InitPlugiStateMessageBox : public AM_View_BaseModalMessageBox {
public:
    AM_View_InitPlugiStateMessageBox(AM_ViewMan* viewMan, AM_View_InfoDisplay* display)
        : AM_View_BaseModalMessageBox("Load Init Preset?", "Beware, current setting will be lost!", "OK", &kConfirmAndAbort, viewMan),
          display_(display) {}
    ~AM_View_InitPlugiStateMessageBox() override {
        if (display_ != nullptr)
            display_->boxClosed(this);
    }
    void onConfirmButtonClicked() override {
        setDone();
        if (display_ != nullptr)
            display_->initPluginState();
    }
    void onAbortButtonClicked() override {
        setDone();
        AM_STD::logString("onAbortButtonClicked");
    }
    void onDisagreeButtonClicked() override {
        setDone();
        AM_STD::logString("onDisagreeButtonClicked");
    }
    // The display went before the box.
    void forgetDisplay() { display_ = nullptr; }

private:
    AM_View_InfoDisplay* display_;
};

// ---- AM_View_InfoDisplay

AM_View_InfoDisplay::AM_View_InfoDisplay(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_FontControl(viewMan, bounds) {
    initPorts(0, 4, kPorts, 0, nullptr, 3, kColours, 1, kGraphics, false);
    setTypeName("InfoDisplay");
    addObjectFlags(kInfoDisplayFlag);
    AM_ControlSupport::joinTimerChain(*this);
    // Joins the chain along which receiveMessage passes info lines and preset names. The
    // destructor must leave it again, or the manager would keep a pointer to a dead control.
    if (viewMan != nullptr)
        viewMan->addDisplayListener(this);
    readProductTexts();
    createButtonActions();
}

AM_View_InfoDisplay::~AM_View_InfoDisplay() {
    // Boxes still open outlive the display, so their back pointers are cleared here; otherwise a
    // later OK, or the box's own destructor, would call into a destroyed object.
    for (AM_View_InitPlugiStateMessageBox* box : boxes_)
        box->forgetDisplay();
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->removeDisplayListener(this);
}

// Called from the box's destructor, so the pointer is only compared and erased, and not followed.
// A box that is no longer listed changes nothing.
void AM_View_InfoDisplay::boxClosed(AM_View_InitPlugiStateMessageBox* box) { std::erase(boxes_, box); }

void AM_View_InfoDisplay::createButtonActions() {
    addOwnAction(new AM_View_InfoDisplay_InitPluginStateAction(this));
    addOwnAction(new AM_View_InfoDisplay_InitPluginStateActionWithConfirm(this));
}

// The name sits in a fixed array that may be filled to its last byte, hence the bounded length.
// Without a manager or a description the name keeps its previous value.
void AM_View_InfoDisplay::readProductTexts() {
    AM_ViewMan* viewMan = getViewMan();
    const ProcessDescription* description = viewMan != nullptr ? viewMan->getProcessDescription() : nullptr;
    if (description != nullptr)
        displayName_.assign(description->displayName, strnlen(description->displayName, sizeof(description->displayName)));
}

void AM_View_InfoDisplay::setProductTexts(std::string displayName, std::string notice) {
    displayName_ = std::move(displayName);
    notice_ = std::move(notice);
    invalidate();
}

// Null when there is no view interface or no listener called "Presets"; callers treat that as a
// display without preset browsing.
ModulePresetList* AM_View_InfoDisplay::presetList() const {
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    return vi != nullptr ? vi->findPresetListener("Presets") : nullptr;
}

// A clock set in clock_ replaces the steady clock, so the hold time of a finished progress bar can
// be driven without real waiting.
std::chrono::steady_clock::time_point AM_View_InfoDisplay::now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

// With the tables empty the menu lists no modes or learn values and drawIdle leaves out its mode
// mark, until connectParameterPort fills them again.
void AM_View_InfoDisplay::freeTables() {
    modeNames_.clear();
    learnModeNames_.clear();
    learnTypeNames_.clear();
}

// Builds the text table for the port before the base class makes the connection. Each table is a
// snapshot, so texts that change later need a new connection. A null or non-stepped parameter
// leaves the tables as they were but is still handed to the base class.
bool AM_View_InfoDisplay::connectParameterPort(int32_t port, const ParamInfo* param) {
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    if (param != nullptr && vi != nullptr && param->kind() == AM_ParamType::kStepped) {
        if (port == kModePort) {
            modeNames_.clear();
            modeMaximum_ = rounded(param->maxValue);
            modeNames_ = valueTexts(*vi, *param);
            // The last entry is the highest value and is marked as native: texts "1", "2" and "3"
            // become "1 mode", "2 mode" and "3 mode (native)". drawIdle later cuts the text at the
            // blank to get the short mark back.
            for (size_t i = 0; i < modeNames_.size(); ++i)
                modeNames_[i] += i + 1 == modeNames_.size() ? " mode (native)" : " mode";
        } else if (port == kMidiLearnModePort) {
            learnModeNames_ = valueTexts(*vi, *param);
        } else if (port == kMidiLearnTypePort) {
            learnTypeNames_ = valueTexts(*vi, *param);
        }
    }
    return AM_FontControl::connectParameterPort(port, param);
}

// The MIDI learn and pages ports are looked up in "PCore" when the control is shown, because that
// needs a view interface. Ports that already have a parameter are left alone, and a lookup that
// finds nothing is tried again the next time the control is shown.
void AM_View_InfoDisplay::setVisible(bool visible, uint32_t layerMask, bool withChildren) {
    AM_FontControl::setVisible(visible, layerMask, withChildren);
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    if (!visible || vi == nullptr)
        return;
    if (getParamInfo(kMidiLearnModePort) == nullptr) {
        if (const ParamInfo* mode = vi->findParameter("PCore", "MidiL"))
            connectParameterPort(kMidiLearnModePort, mode);
        if (const ParamInfo* type = vi->findParameter("PCore", "MidiT"))
            connectParameterPort(kMidiLearnTypePort, type);
    }
    if (getParamInfo(kPagesPort) == nullptr)
        if (const ParamInfo* pages = vi->findParameter("PCore", "PagesOn"))
            connectParameterPort(kPagesPort, pages);
}

// A hidden display, a missing mode parameter or a missing value pointer leaves currentMode_
// unchanged, so callers can compare it before and after to detect a change.
void AM_View_InfoDisplay::readCurrentMode() {
    const ParamInfo* mode = getParamInfo(kModePort);
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    if (!isVisible(true) || mode == nullptr || vi == nullptr)
        return;
    if (const float* v = vi->getValuePointer(mode->ParamID))
        currentMode_ = rounded(*v);
}

void AM_View_InfoDisplay::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    AM_ViewMan* viewMan = getViewMan();
    AM_ViewControl* next = viewMan != nullptr ? viewMan->getNextDisplayListener(this) : nullptr;
    switch (message) {
    case AM_ViewMessage::kInfoLine:
        if (!(cooldown_ > 0 && argument != 1) && argument >= 0 && argument < 31 && (mask_ & (1 << argument)) != 0) {
            currentLine_ = argument;
            showCountdown_ = kShowTicks;
            invalidate();
        }
        // Passed on even when this display ignores the line, because each listener has its own
        // mask and cooldown.
        if (next != nullptr)
            next->receiveMessage(sender, message, argument, record);
        return;
    case AM_DragDrop::kDragFeedbackMessage:
        if (const auto* feedback = static_cast<const DropFeedback*>(record)) {
            // Only the first "%1" is replaced: "Load & Copy to %1" with the insert "/Bass" shows
            // "Load & Copy to /Bass". A message without a record removes the hint, and draw falls
            // back to its normal content.
            std::string text = feedback->message;
            if (const size_t at = text.find("%1"); at != std::string::npos)
                text.replace(at, 2, feedback->insert);
            dropFeedback_ = text;
        } else {
            dropFeedback_.clear();
        }
        invalidate();
        return;
    case kProgressMessage:
        // The record points to a shared pointer, which is copied so that the job's progress object
        // stays alive as long as it is shown here. The cached values are reset as well, so that
        // nothing of an earlier job appears. A null record ends the display at once.
        if (const auto* shared = static_cast<const std::shared_ptr<AM_FileArchive::Progress>*>(record))
            progress_ = *shared;
        else
            progress_.reset();
        progressText_.clear();
        progressPercent_ = 0.0f;
        progressCount_ = progressIndex_ = 0;
        progressFinished_ = false;
        invalidate();
        return;
    case AM_ViewMessage::kPresetName: {
        const char* text = static_cast<const char*>(record);
        const std::string name = text != nullptr ? std::string(text) : std::string();
        // Fitting the font means measuring text, so it is requested only when the name really
        // changes. Repeated messages with the same name still end the info line and restart the
        // cooldown.
        if (name != status_) {
            status_ = name;
            remeasure_ = true;
        }
        showCountdown_ = 0;
        invalidate();
        if (next != nullptr)
            next->receiveMessage(sender, message, argument, record);
        readCurrentMode();
        cooldown_ = kCooldownTicks;
        return;
    }
    default:
        break;
    }
    // A changed preset list starts the same cooldown as a new name, but the message still goes to
    // the base class.
    if (message == kPresetListChangedMessage)
        cooldown_ = kCooldownTicks;
    AM_FontControl::receiveMessage(sender, message, argument, record);
}

bool AM_View_InfoDisplay::mouseEnter(vec2) {
    // Moving the mouse onto the display ends an info line early and brings back the preset name.
    if (showCountdown_ != 0) {
        showCountdown_ = 0;
        invalidate();
    }
    return true;
}

void AM_View_InfoDisplay::onTimer() {
    if (cooldown_ > 0)
        --cooldown_;
    if (showCountdown_ != 0 && --showCountdown_ == 0)
        invalidate();
    // The mode is polled because it can change without a message. Starting from 50, the counter
    // falls below zero on the 51st tick, so a change shows up after at most that many ticks. The
    // redraw is requested only when the value differs.
    if (--modePoll_ < 0 && getParamInfo(kModePort) != nullptr) {
        const int32_t before = currentMode_;
        readCurrentMode();
        if (currentMode_ != before)
            invalidate();
        modePoll_ = 50;
    }
    if (progress_ == nullptr)
        return;
    bool changed = false;
    const char* stage = progress_->getStage();
    const std::string text = stage != nullptr ? stage : "";
    if (text != progressText_) {
        progressText_ = text;
        changed = true;
    }
    const int32_t count = progress_->getTotal(), index = progress_->getCurrent();
    if (count != progressCount_ || index != progressIndex_) {
        progressCount_ = count;
        progressIndex_ = index;
        changed = true;
    }
    // Rounding to whole percent before the comparison limits redraws: 41.6 and 42.3 both give 42
    // and cause one repaint. A value that is not finite counts as 0.
    const float percent = std::round(AM_ControlSupport::finiteOr(progress_->getPercent(), 0.0f));
    if (std::fabs(percent - progressPercent_) > 0.1f) {
        progressPercent_ = percent;
        changed = true;
    }
    // The first tick that sees the job done only notes the time. Later ticks release the progress
    // object once kProgressHold has passed, so the final state stays readable for a moment before
    // the normal content returns.
    if (progress_->isDone()) {
        if (!progressFinished_) {
            progressFinished_ = true;
            finishedSince_ = now();
        } else if (now() - finishedSince_ >= kProgressHold) {
            progress_.reset();
            changed = true;
        }
    }
    if (changed)
        invalidate();
}

// ---- drawing

AM_Rect AM_View_InfoDisplay::lineAt(float fraction) const {
    // Moves the whole bounds down by a fraction of the height without shrinking them. With y = 100
    // and a height of 40, a fraction of 0.52 gives y = 120.8 and still 40 high, which reaches
    // below the control; the clip set in draw cuts that off. Negative fractions move up.
    return AM_Rect{bounds_.x, bounds_.y + fraction * bounds_.height, bounds_.width, bounds_.height};
}

// Also records the text with the font size in force, so the size must be set on the context before
// the call. The list holds the texts of the latest draw only.
void AM_View_InfoDisplay::addText(AM_Context& context, const std::string& text, const AM_Rect& rect, int32_t h, int32_t v) {
    drawn_.push_back(DrawnText{text, rect, context.getFontSize(), h, v});
    context.drawText(text, rect, h, v);
}

// Tries three sizes and keeps the result until remeasure_ is set again. With a scale of 3 and a
// font of 12 these are 36, 24 and 13.8. Names under 16 bytes try 36, names up to 26 bytes that did
// not fit try 24, and the rest get 13.8. The length counts UTF-8 bytes, so accented letters count
// more than once. The context's normal size is restored at the end.
void AM_View_InfoDisplay::chooseBigFont(AM_Context& context) {
    if (!remeasure_)
        return;
    remeasure_ = false;
    const size_t length = status_.size();
    const float big = bigFontScale_ * getFontSize();
    bool fitted = false;
    if (length < 16) {
        context.setFontSize(big);
        if (context.getTextWidth(status_) < bounds_.width) {
            bigFontSize_ = big;
            bigVAlign_ = 0;
            fitted = true;
        }
    }
    if (!fitted && length <= 26) {
        bigFontSize_ = big * 2.0f / 3.0f;
        bigVAlign_ = 1;
        context.setFontSize(bigFontSize_);
        if (context.getTextWidth(status_) >= bounds_.width)
            bigFontSize_ = 1.15f * getFontSize();
    } else if (!fitted) {
        bigFontSize_ = 1.15f * getFontSize();
    }
    context.setFontSize(getFontSize());
}

void AM_View_InfoDisplay::drawIdle(AM_Context& context) {
    const AM_Colour* text = getColour(kText);
    // The faint mark is for modes below the maximum, so the last, native mode shows none. The
    // table size is tested separately because valueTexts may have returned an empty table although
    // the maximum is above zero.
    if (modeMaximum_ > 0 && currentMode_ >= 0 && currentMode_ < modeMaximum_ && size_t(currentMode_) < modeNames_.size()) {
        if (text != nullptr)
            context.setPaintRGBA(text->red, text->green, text->blue, text->alpha * 0.1f);
        std::string mark = modeNames_[size_t(currentMode_)];
        // The search starts at the second character, so a leading blank does not end the mark: " 8
        // mode" gives " 8" and "16 mode" gives "16".
        if (const size_t blank = mark.find(' ', 1); blank != std::string::npos)
            mark.resize(blank);
        context.setFontSize(bigFontScale_ * getFontSize());
        addText(context, mark, AM_Rect{bounds_.x + 2.0f, bounds_.y + 1.0f, bounds_.width - 4.0f, bounds_.height}, 2, 0);
        context.setFontSize(getFontSize());
        context.setPaintColour(text);
    }
    // An empty name or one of the two initial-state names counts as no preset, and the product
    // name and notice are drawn instead.
    if (!status_.empty() && status_ != "initialize" && status_ != "-- INIT --") {
        chooseBigFont(context);
        context.setFontSize(bigFontSize_ > 0.0f ? bigFontSize_ : getFontSize());
        addText(context, status_, lineAt(bigOffset_), 1, bigVAlign_);
        context.setFontSize(getFontSize());
        return;
    }
    addText(context, displayName_, lineAt(topOffset_), 0, 0);
    addText(context, isValidUtf8(notice_) ? notice_ : AM_STD::toUTF8(AM_STD::kCodePageWindows1252, notice_), lineAt(bottomOffset_), 0, 0);
}

void AM_View_InfoDisplay::drawInfoLine(AM_Context& context) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return;
    const AM_InfoLine& line = viewMan->getInfoLine(currentLine_);
    std::string first;
    if (currentLine_ == 0) {
        if (const auto* module = static_cast<const AM_ModuleEntry*>(line.source))
            first.assign(module->longName, strnlen(module->longName, sizeof(module->longName)));
    } else if (const auto* control = static_cast<const AM_ViewControl*>(line.source)) {
        first = control->getName();
    }
    addText(context, first, lineAt(topOffset_), 0, 0);
    addText(context, std::string(line.name, strnlen(line.name, sizeof(line.name))), lineAt(bottomOffset_), 0, 0);
    const std::string value(line.value, strnlen(line.value, sizeof(line.value)));
    // Values over 13 bytes are too long for the big font and go on the bottom line in the normal
    // size; "440.00 Hz" with 9 bytes is drawn big.
    if (value.size() > 13) {
        addText(context, value, lineAt(bottomOffset_), 2, 0);
    } else {
        context.setFontSize(bigFontScale_ * getFontSize());
        addText(context, value, lineAt(bigOffset_), 2, 0);
        context.setFontSize(getFontSize());
    }
}

void AM_View_InfoDisplay::drawProgress(AM_Context& context) {
    const AM_Colour* text = getColour(kText);
    if (!progressText_.empty()) {
        // With two or more jobs the text is numbered, for example "2/5:Copying"; a single job
        // shows its stage alone.
        const std::string shown = progressCount_ >= 2 ? fmt::format("{}/{}:{}", progressIndex_, progressCount_, progressText_) : progressText_;
        addText(context, shown, lineAt(topOffset_), 0, 0);
    }
    const AM_Rect line = lineAt(bottomOffset_);
    const AM_Rect bar{line.x, line.y, line.width, getFontSize() + 3.0f};
    if (text != nullptr)
        context.setPaintRGBA(text->red * 0.5f, text->green * 0.5f, text->blue * 0.5f, text->alpha);
    else
        context.setPaintRGBA(0.0f, 0.0f, 0.0f, 1.0f);
    context.strokeRect(bar, 1.0f);
    // The bar is clamped to its frame while the number below is not: at 42 percent the fill covers
    // 0.42 of the width. The fill has half the brightness of the text colour and is painted first,
    // so the percentage on top stays legible.
    const float fraction = std::clamp(progressPercent_, 0.0f, 100.0f) / 100.0f;
    context.fillRect(AM_Rect{bar.x, bar.y, bar.width * fraction, bar.height});
    context.setPaintColour(text);
    addText(context, fmt::format("{:3.0f}%", double(progressPercent_)), bar, 1, 0);
}

void AM_View_InfoDisplay::draw(AM_Context& context) {
    // The order matters: the text record is emptied first, the clip holds back the shifted line
    // rectangles, and font and text colour are set before the content because the helpers rely on
    // them. Progress comes before a drop hint, then the idle view, and an info line is drawn only
    // while its countdown runs.
    drawn_.clear();
    context.saveClip();
    context.clipToRect(bounds_);
    AM_ControlSupport::drawGraphic(context, getGraphic(0), bounds_, 1.0f);
    AM_ControlSupport::fill(context, getColour(kBackground), bounds_);
    applyFont(context);
    AM_ControlSupport::outline(context, getColour(kBorder), bounds_, 0.5f);
    context.setPaintColour(getColour(kText));  // null: opaque black
    if (progress_ != nullptr)
        drawProgress(context);
    else if (!dropFeedback_.empty())
        addText(context, dropFeedback_, bounds_, 1, 1);
    else if (showCountdown_ == 0)
        drawIdle(context);
    else
        drawInfoLine(context);
    context.restoreClip();
}

// ---- menus

bool AM_View_InfoDisplay::mouseDown(vec2 point, uint32_t modifiers) {
    // A plain press lists the presets; a right press lists MIDI learn values and modes, and
    // channel options when channel info is on. "init" appears in each case. An editable control
    // gives the press back, so that it can be edited.
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    if (viewMan == nullptr || isEditable())
        return false;
    const bool menuButton = (modifiers & kRightButton) != 0;
    ModulePresetList* list = presetList();
    AM_InfoDisplayPresetHooks* hooks = AM_ControlHooks::get().presetBrowsing;
    const std::vector<AM_InfoDisplayPresetHooks::Row> rows =
        list != nullptr && hooks != nullptr ? hooks->getRows(list) : std::vector<AM_InfoDisplayPresetHooks::Row>();
    // False only if there are rows, which in turn needs both a list and hooks. The preset block
    // below relies on this when it uses hooks without another test.
    const bool noPresets = rows.empty() || (menuButton && getParamInfo(kModePort) != nullptr);
    const bool extended = channelInfo_ && menuButton;
    const int32_t checkable = AM_MenuFlags::kCheckable, checked = AM_MenuFlags::kCheckable | AM_MenuFlags::kChecked;
    viewMan->beginMenu(this, point, 0);
    AM_MenuBuilder& menu = viewMan->getMenuBuilder();
    AM_ViewControl* root = viewMan->getRootControl();
    const bool learnPane = root != nullptr && AM_GuiObject::findControl(root, "MidiLearnPane") != nullptr;
    const ParamInfo* learnMode = getParamInfo(kMidiLearnModePort);
    const ParamInfo* learnType = getParamInfo(kMidiLearnTypePort);
    // A skin with its own "MidiLearnPane" does not get the submenu as well.
    if (!learnPane) {
        if (menuButton && learnMode != nullptr && learnType != nullptr && vi != nullptr) {
            const int32_t sub = menu.addSubMenu(0, "MIDI Controllers", this);
            const auto addValues = [&](const ParamInfo* param, const std::vector<std::string>& names) {
                const int32_t current = rounded(vi->getParameterValue(param->ParamID, false));
                for (size_t i = 0; i < names.size(); ++i) {
                    // The tables start at the parameter's minimum, so entry 2 of a parameter
                    // starting at 1 stands for the value 3. The item carries the parameter as its
                    // data, and the command falls through handleMenuCommand to the base class.
                    const int32_t v = rounded(param->minValue) + int32_t(i);
                    menu.addMenuItem(sub, AM_MenuCommand::make(kSetParameterCommand, v), names[i].c_str(), this, v == current ? checked : checkable,
                                     const_cast<ParamInfo*>(param));
                }
            };
            addValues(learnMode, learnModeNames_);
            menu.addMenuItem(sub, 0, "-", AM_MenuFlags::kSeparator, nullptr);
            addValues(learnType, learnTypeNames_);
            menu.addMenuItem(sub, 0, "-", AM_MenuFlags::kSeparator, nullptr);
            if (const ParamInfo* pages = getParamInfo(kPagesPort)) {
                const int32_t on = rounded(vi->getParameterValue(pages->ParamID, false));
                // The command carries the opposite of the present state: 1 - 1 switches the pages
                // off, 1 - 0 switches them on.
                menu.addMenuItem(sub, AM_MenuCommand::make(kSetParameterCommand, 1 - on), "Show Midi pages", this, on == 1 ? checked : checkable,
                                 const_cast<ParamInfo*>(pages));
            }
            menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        } else {
            AM_STD::logString("( inModifiers & AM_ctrl && ports[ 1 ].ParamInfo != NULL && ports[ 2 ].ParamInfo != NULL ) false");
        }
    }
    int32_t initial = 0;
    if (!extended && !noPresets && !menuButton) {
        // The paths are kept because a menu item holds only a number. This list and the numbers in
        // the items must agree until handleMenuCommand has used them, so it is rebuilt together
        // with each preset menu.
        presetPaths_.clear();
        const int32_t current = hooks->findCurrentItem(list);
        for (size_t i = 0; i < rows.size(); ++i) {
            presetPaths_.push_back(rows[i].path);
            const int32_t item = menu.addMenuItem(0, AM_MenuCommand::make(kSwitchCommand, kLoadPreset), rows[i].name.c_str(), this,
                                                  int32_t(i) == current ? checked : checkable,
                                                  reinterpret_cast<void*>(static_cast<intptr_t>(i + 1)));
            if (int32_t(i) == current && item > 0)
                initial = item;
        }
    }
    // The separator is added only when something stands above it, so "init" can also be the first
    // entry.
    if (menu.getItemCount() > 0)
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    menu.addMenuItem(0, AM_MenuCommand::make(kSwitchCommand, kInit), "init", 0, nullptr);
    if (extended && vi != nullptr) {
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        if (const ParamInfo* layout = vi->findParameter("PCore", "ChLay")) {
            const int32_t c = rounded(vi->getParameterValue(layout->ParamID, false));
            for (const Choice& choice : kChannelLayoutChoices)
                menu.addMenuItem(0, AM_MenuCommand::make(kSwitchCommand, choice.value), choice.text,
                                 choice.value - kChannelLayouts == c ? checked : 0, nullptr);
            if (const ParamInfo* surround = vi->findParameter("PCore", "SurrO")) {
                const int32_t s = rounded(vi->getParameterValue(surround->ParamID, false));
                menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
                for (const Choice& choice : kSurroundChoices)
                    menu.addMenuItem(0, AM_MenuCommand::make(kSwitchCommand, choice.value), choice.text,
                                     choice.value - kSurroundOptions == s ? checked : 0, nullptr);
            }
        }
    }
    if (menuButton && getParamInfo(kModePort) != nullptr) {
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        // The polled value may be many ticks old, so the mode is read again to tick the right
        // entry.
        readCurrentMode();
        const int32_t lo = rounded(getParamInfo(kModePort)->minValue);
        for (size_t i = 0; i < modeNames_.size(); ++i) {
            const int32_t v = lo + int32_t(i);
            const int32_t item = menu.addMenuItem(0, AM_MenuCommand::make(kModeCommand, int32_t(i)), modeNames_[i].c_str(),
                                                  v == currentMode_ ? checked : checkable, nullptr);
            if (v == currentMode_ && initial == 0 && item > 0)
                initial = item;
        }
    }
    return viewMan->runMenu(initial, 0);
}

bool AM_View_InfoDisplay::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    // A menu closed without a choice has no further use for the paths kept for it.
    if (!chosen) {
        presetPaths_.clear();
        return true;
    }
    const int32_t kind = AM_MenuCommand::kind(item.command), value = AM_MenuCommand::argument(item.command);
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    if (tag == 0 && kind == kSwitchCommand) {
        if (value == kLoadPreset) {
            // The entry's data is the path's position counted from 1 (a null data would be replaced).
            const auto index = size_t(reinterpret_cast<intptr_t>(item.data) - 1);
            const std::string path = index < presetPaths_.size() ? presetPaths_[index] : std::string();
            presetPaths_.clear();
            ModulePresetList* list = presetList();
            AM_InfoDisplayPresetHooks* hooks = AM_ControlHooks::get().presetBrowsing;
            if (list == nullptr || hooks == nullptr || path.empty())
                return false;
            return hooks->loadItemByPath(list, path);
        }
        const auto setCore = [&](const char* name, int32_t v) {
            // Without an interface or the named parameter nothing is set, yet the command still
            // counts as handled.
            if (const ParamInfo* param = vi != nullptr ? vi->findParameter("PCore", name) : nullptr) {
                const float f = float(v);
                vi->view_setParameter(param->ParamID, &f);
            }
        };
        if (value >= kChannelLayouts && value < kChannelLayouts + 10)
            setCore("ChLay", value - kChannelLayouts);
        else if (value >= kSurroundOptions && value < kSurroundOptions + 10)
            setCore("SurrO", value - kSurroundOptions);
        else if (value == kInit)
            initPluginState();
        return true;
    }
    if (tag == 0 && kind == kModeCommand) {
        if (const ParamInfo* mode = getParamInfo(kModePort)) {
            // The command holds the table position, so the minimum is added back: position 2 with
            // a minimum of 1 sets 3.
            const float v = AM_ControlSupport::finiteOr(mode->minValue, 0.0f) + float(value);
            setNormalisedValue(kModePort, &v);
            // Shortens the wait for the next poll to at most 11 ticks, so that the display soon
            // follows the choice without lengthening a shorter wait.
            modePoll_ = std::min(modePoll_, 10);
        }
        return true;
    }
    if (tag == kContextMenuTag && kind == kSwitchCommand) {
        if (value == kChannelInfo)
            channelInfo_ = !channelInfo_;
        else if (value >= 0 && value < kChannelInfo)
            mask_ ^= value;
        invalidate();
        return true;
    }
    return AM_FontControl::handleMenuCommand(x, tag, chosen, item);
}

bool AM_View_InfoDisplay::buildContextMenu(vec2 point, bool standAlone) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    // Standing alone, this method begins and runs the menu itself; otherwise it adds to one that
    // the caller has begun and will run. The base class gets false in both cases, because
    // beginning and running are done here.
    if (standAlone)
        beginContextMenu(point);
    AM_FontControl::buildContextMenu(point, false);
    AM_MenuBuilder& menu = viewMan->getMenuBuilder();
    if (menu.isActive()) {
        const int32_t checkable = AM_MenuFlags::kCheckable, checked = AM_MenuFlags::kCheckable | AM_MenuFlags::kChecked;
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        menu.addMenuItem(0, AM_MenuCommand::make(kSwitchCommand, kParameterInfo), "parameter info", (mask_ & 1) != 0 ? checked : checkable, nullptr);
        menu.addMenuItem(0, AM_MenuCommand::make(kSwitchCommand, kEditInfo), "edit info", (mask_ & 2) != 0 ? checked : checkable, nullptr);
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        menu.addMenuItem(0, AM_MenuCommand::make(kSwitchCommand, kChannelInfo), "channel info", channelInfo_ ? checked : checkable, nullptr);
    }
    return standAlone ? viewMan->runMenu(0, 0) : true;
}

// ---- the initial state

void AM_View_InfoDisplay::initPluginState() {
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    if (viewMan == nullptr || vi == nullptr)
        return;
    // The selected folder and the directory folder are noted before anything changes, since the
    // steps below reset the folder parameter and load a preset, and both are put back afterwards.
    // The checks above return before the undo step is opened, so addUndo and finishUndo stay
    // paired.
    ModulePresetList* list = presetList();
    AM_InfoDisplayPresetHooks* hooks = list != nullptr ? AM_ControlHooks::get().presetBrowsing : nullptr;
    PresetFolder* selected = hooks != nullptr ? hooks->getSelectedFolder(list) : nullptr;
    PresetFolder* directory = hooks != nullptr ? hooks->getDirectoryFolder(list) : nullptr;
    viewMan->addUndo(new AM_ViewControl_StateUndo(viewMan, "Init Plugin State", viewMan->getRootControl()));
    if (const ParamInfo* file = vi->findParameter("PCore", "PFile")) {
        vi->setStringParameter(file, "....h2p");
        vi->presentPresetChanged();
    }
    const ParamInfo* folder = vi->findParameter("PCore", "PFold");
    // The folder parameter points to the root while the initial preset loads; the earlier
    // selection is written back further down, provided that folder still exists.
    if (folder != nullptr)
        vi->setStringParameter(folder, "/");
    vi->presentPresetChanged();
    const std::string author = viewMan->getAuthorName() != nullptr ? viewMan->getAuthorName() : "";
    const std::string text = author.empty() ? std::string(kInitPreset) : AM_STD::formatString(kInitPresetWithAuthor, author.c_str());
    // The length includes the terminating zero.
    vi->loadPresetText(text.c_str(), int32_t(text.size() + 1), "Presets", 0);
    vi->refreshControls();
    viewMan->postInterComMessage("AudioMan", "SET_PLUGIN_INIT_STATE", author.c_str());
    if (hooks != nullptr) {
        hooks->listFolder(list, selected, 1);
        if (folder != nullptr && selected != nullptr && hooks->folderExists(list, selected))
            vi->setStringParameter(folder, hooks->getFolderPath(selected).c_str());
        hooks->setDirectoryFolder(list, directory);
        hooks->sendDirectoryFolderToAudioMan(list);
        hooks->clearPendingPaths(list);
    }
    // Sent last, when list and folders are restored, so that controls reacting to it see the final
    // state. The list passed along may be null.
    if (AM_ViewControl* root = viewMan->getRootControl())
        root->sendMessage(AM_ViewMessage::kControlMask, kBrowserRestoredMessage, 0, list);
    viewMan->finishUndo();
}

void AM_View_InfoDisplay::confirmInitPluginState() {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return;
    // The box is entered in boxes_ before it is shown, so that the destructor can detach it if the
    // display goes first. The display never deletes it; the box takes itself off the list when it
    // ends.
    auto* box = new AM_View_InitPlugiStateMessageBox(viewMan, this);
    boxes_.push_back(box);
    viewMan->pushModalBox(box);
}

// ---- drops of preset files

const AM_Clipboard::Item* AM_View_InfoDisplay::findPresetItem(const AM_DragDrop::Session& session) const {
    // The formats form the outer loop, so a patch wins over a host preset even when the host
    // preset comes first in the session.
    for (int32_t format : {int32_t(AM_Clipboard::patch), int32_t(AM_Clipboard::hostPreset)})
        for (const AM_Clipboard::Item& item : session.getItems())
            if (item.getKind() == AM_Clipboard::Item::kFileItem && item.getContentType() == format)
                return &item;
    return nullptr;
}

void AM_View_InfoDisplay::getDropFeedback(DropFeedback& feedback, AM_DragDrop::Session& session) {
    // Starts from empty feedback, and each early return leaves it that way, so no load is offered
    // while an archive job or preset scan runs, without a preset list, or for items from another
    // product. A session that names no source product is let through.
    feedback = DropFeedback{};
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return;
    AM_ArchiveReceiverHooks* archives = AM_ViewHooks::get().archiveReceivers;
    AM_DragDrop::Receiver* receiver = viewMan->getArchiveReceiver();
    if (receiver != nullptr && archives != nullptr && archives->hasRunningWorker(receiver))
        return;
    if (viewMan->isPresetScanRunning())
        return;
    ModulePresetList* list = presetList();
    AM_InfoDisplayPresetHooks* hooks = AM_ControlHooks::get().presetBrowsing;
    if (list == nullptr || hooks == nullptr)
        return;
    if (!session.getSourceProduct().empty() && session.getSourceProduct() != viewMan->getProductName())
        return;
    const AM_Clipboard::Item* item = findPresetItem(session);
    if (item == nullptr)
        return;
    int32_t effect = AM_DragDrop::kEffectAny;
    PresetFolder* selected = hooks->getSelectedFolder(list);
    // Copying is offered only if it was asked for and the selected folder is one that holds files;
    // otherwise the same drop is offered as a plain load.
    if (session.isCopyRequested() && selected != nullptr && hooks->isFileFolder(selected)) {
        effect = AM_DragDrop::kEffectCopy;
        feedback.message = "Load & Copy to %1";
        feedback.insert = hooks->getFolderPath(selected);
    } else {
        feedback.message = "Load Preset";
    }
    feedback.count = item->getNumPaths();
    // Exactly one file can be loaded. With none or several the effect is set to 0, while the
    // message and the count remain for display.
    if (item->getNumPaths() != 1) {
        feedback.effect = 0;
        return;
    }
    AM_DragDrop::Session::chooseDropEffect(feedback, session, effect, true);
}

bool AM_View_InfoDisplay::acceptDrop(AM_DragDrop::Session& session) {
    AM_ViewMan* viewMan = getViewMan();
    ModulePresetList* list = presetList();
    AM_InfoDisplayPresetHooks* hooks = AM_ControlHooks::get().presetBrowsing;
    AM_PresetListHooks* lists = AM_ViewHooks::get().presetLists;
    // State may have changed since the feedback was given, so the conditions are tested again
    // here, together with the state of the database.
    if (viewMan == nullptr || list == nullptr || hooks == nullptr || lists == nullptr || lists->getDatabaseState(list) != kDatabaseReady)
        return false;
    AM_ArchiveReceiverHooks* archives = AM_ViewHooks::get().archiveReceivers;
    AM_DragDrop::Receiver* receiver = viewMan->getArchiveReceiver();
    if (receiver != nullptr && archives != nullptr && archives->hasRunningWorker(receiver)) {
        AM_STD::logString("a preset drop is refused while a sound-set job runs");
        return false;
    }
    const AM_Clipboard::Item* item = findPresetItem(session);
    if (item == nullptr)
        return false;
    std::vector<std::filesystem::path> paths;
    // Fetching the paths can throw, for instance for files that are only promised by the source.
    // The exception is logged and turned into a refused drop.
    try {
        paths = item->getPaths(AM_Clipboard::promiseFolder());
    } catch (const std::exception& error) {
        AM_STD::log("dropped preset cannot be read: %s", error.what());
        return false;
    }
    if (paths.empty()) {
        AM_STD::logString("a preset drop without files is refused");
        return false;
    }
    if (!hooks->checkDroppedFiles(list, *item))
        return false;
    // Without a copy the file is loaded from where it lies, and the selected folder plays no part.
    if (session.getEffect() != AM_DragDrop::kEffectCopy)
        return hooks->loadPresetFile(list, paths.front());
    PresetFolder* selected = hooks->getSelectedFolder(list);
    if (selected == nullptr || !hooks->isFileFolder(selected) || !hooks->dropIntoFolder(selected, session))
        return false;
    // dropIntoFolder has to run first, because the copied paths are read from the session after
    // it. The copy is then loaded, not the source, so the preset shown is the one in the user's
    // folder.
    const std::optional<std::vector<std::string>> copied = session.getUser<std::vector<std::string>>("ResultingPaths");
    if (!copied || copied->empty())
        return false;
    return hooks->loadPresetFile(list, copied->front());
}

// ---- hit test and scripts

AM_ViewControl* AM_View_InfoDisplay::getControlInPoint(vec2 point) {
    // With channel info on, the clickable area reaches 12 units below the bounds: at y = 10 and a
    // height of 40, points down to just under 62 still hit. An editable or hidden display leaves
    // the decision to the base class.
    if (channelInfo_ && isVisible() && !isEditable() && point.x >= bounds_.x && point.x < bounds_.x + bounds_.width && point.y >= bounds_.y &&
        point.y < bounds_.y + bounds_.height + 12.0f)
        return this;
    return AM_FontControl::getControlInPoint(point);
}

int32_t AM_View_InfoDisplay::getPropertyTable(std::vector<Descriptor>& table) {
    // The table may already hold entries from the caller, so the result is the growth, base class
    // entries included. The entries point to members of this object and must not be used after it
    // is gone.
    const size_t first = table.size();
    AM_FontControl::getPropertyTable(table);
    table.push_back(describe(kFloat, "bigFontScale", &bigFontScale_, 1, 5, 3, 0.1f));
    table.push_back(describe(kFloat, "topOffset", &topOffset_, -1, 1, 0.05f, 0.01f));
    table.push_back(describe(kFloat, "bottomOffset", &bottomOffset_, -1, 1, 0.52f, 0.01f));
    table.push_back(describe(kFloat, "bigOffset", &bigOffset_, -1, 1, -0.1f, 0.01f));
    return int32_t(table.size() - first);
}

void AM_View_InfoDisplay::writeProperties(AM_LayoutWriter& writer) {
    AM_FontControl::writeProperties(writer);
    // The mask is written in hexadecimal and must be read in base 16: a mask of 18 is stored as
    // '12'. The channel property is written only when it is on, because its mere presence switches
    // it on when read.
    writer.add("\nPROPERTY control='%s' name='infodisplaytype' id='0' value='%X'", getName(), uint32_t(mask_));
    if (channelInfo_)
        writer.add("\nPROPERTY control='%s' name='channel' id='0' value='YES'", getName());
}

bool AM_View_InfoDisplay::readProperty(const char* name, int32_t id, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    if (std::strcmp(name, "infodisplaytype") == 0) {
        char* end = nullptr;
        const unsigned long mask = std::strtoul(value, &end, 16);
        // No digits at all is an error and keeps the old mask, whereas trailing characters after
        // valid digits are ignored. Clearing the top bit keeps the stored mask from being
        // negative.
        if (end == value) {
            AM_STD::log("%s: bad value '%s' for infodisplaytype", getName(), value);
            return false;
        }
        mask_ = int32_t(mask & 0x7FFFFFFFu);
        return true;
    }
    if (std::strcmp(name, "channel") == 0) {
        channelInfo_ = true;
        return true;
    }
    const bool read = AM_FontControl::readProperty(name, id, value);
    // Properties read by the base class may change the font size or the big-font scale, on which
    // the fitted size depends, so the preset name is measured again at the next draw.
    remeasure_ = true;
    return read;
}
