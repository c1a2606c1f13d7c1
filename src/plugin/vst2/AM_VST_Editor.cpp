/*
 * Runs the editor window of the VST 2.4 effect and carries control edits from it to the engine and
 * the host. open() builds the view interface, the view manager and the window in that order, as
 * each takes a raw pointer to an earlier one, and teardown() releases them in reverse. While open,
 * idle() takes window events and, when the clock allows, shows values changed elsewhere before it
 * draws. The effect must outlive the editor, which keeps a plain pointer to it.
 */
#include "plugin/vst2/AM_VST_Editor.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/manager/AM_AudioMan.h"
#include "foundation/AM_Log.h"
#include "gui/AM_AGG_ViewMan.h"
#include "gui/AM_WindowsWindow.h"
#include "plugin/AM_PluginGui.h"
#include "plugin/vst2/AM_VST_base.h"

// ---- the view interface

AM_VST_View_Interface::AM_VST_View_Interface(AM_VST_base* effect, AM_VST_Editor* editor)
    : AM_Base_View_Interface(effect != nullptr ? effect->getEngine() : nullptr), effect_(effect), editor_(editor) {}

AM_AudioMan* AM_VST_View_Interface::getAudioMan() { return effect_ != nullptr ? effect_->getEngine() : nullptr; }

void* AM_VST_View_Interface::getHostWindow() {
    return editor_ != nullptr && editor_->getWindow() != nullptr ? editor_->getWindow()->getHandle() : nullptr;
}

void AM_VST_View_Interface::setEditorSize(int32_t width, int32_t height) {
    if (editor_ != nullptr)
        editor_->resize(width, height);
}

// setEngineValue passes the edit to the engine and hands back the parameter's info; with an info
// the host is told as well, under the published index and with the value scaled by
// normalizedValue.
void AM_VST_View_Interface::view_setParameter(int32_t id, const float* value) {
    if (const ParamInfo* info = setEngineValue(id, value); info != nullptr && effect_ != nullptr)
        effect_->setParameterAutomated(info->publishedIndex, normalizedValue(*info, *value));
    AM_View_Interface::view_setParameter(id, value);
}

void AM_VST_View_Interface::nativePresetChanged(const char* name) {
    if (getViewMan() != nullptr)
        getViewMan()->requestRedrawAll();
    // keepProgramName and not setProgramName: the latter would call back into this view through
    // externSetPresetName.
    if (effect_ != nullptr && name != nullptr)
        effect_->keepProgramName(name);
}

void AM_VST_View_Interface::setGesture(int32_t id, int32_t begin) {
    const ParamInfo* info = publishedParameter(id);
    if (info == nullptr || effect_ == nullptr)
        return;
    if (begin != 0)
        effect_->beginEdit(info->publishedIndex);
    else
        effect_->endEdit(info->publishedIndex);
}

// ---- the editor

AM_VST_Editor::AM_VST_Editor(AM_VST_base* effect, AM_EngineClock* clock) : effect_(effect), clock_(clock) {}

AM_VST_Editor::~AM_VST_Editor() {
    if (open_)
        teardown();
}

bool AM_VST_Editor::getRect(ERect** rect) {
    if (rect == nullptr)
        return false;
    // While closed, the size comes from the effect's scaled width and height. Once open, rect_
    // holds what open() or resize() last set and is handed out unchanged.
    if (!open_ && effect_ != nullptr) {
        rect_.right = int16_t(effect_->getSizedWidth());
        rect_.bottom = int16_t(effect_->getSizedHeight());
    }
    *rect = &rect_;
    return true;
}

bool AM_VST_Editor::open(void* parentWindow) {
    if (open_) {
        AM_STD::logString("AM_VST_Editor::open while open - the editor stays as it is");
        return true;
    }
    if (effect_ == nullptr || effect_->getEngine() == nullptr) {
        AM_STD::logString("AM_VST_Editor::open without an engine - refused");
        return false;
    }
    AM_PluginGui::prepare();
    // Set before the parts are made, so a nested open() during the building returns at the check
    // above.
    open_ = true;
    viewInterface_ = std::make_unique<AM_VST_View_Interface>(effect_, this);
    viewMan_ = std::make_unique<AM_AGG_ViewMan>(viewInterface_.get(), nullptr, this, parentWindow);
    AM_PluginGui::setUpViewMan(*viewMan_, *viewInterface_);
    AM_Rect rect{0, 0, float(AM_VST_base::kEditorWidth), float(AM_VST_base::kEditorHeight)};
    viewMan_->initialize(rect);
    // ERect lists top, left, bottom, right, so the height comes before the width.
    rect_ = ERect{0, 0, int16_t(rect.height), int16_t(rect.width)};
    window_ = std::make_unique<AM_WindowsWindow>(int32_t(rect.width), int32_t(rect.height), parentWindow, viewMan_.get());
    // Started after the window is made, so the time spent building the view does not count towards
    // the late-idle warning.
    clock_.start();
    // The controls were made with the engine's values: what was marked before is shown already.
    effect_->getViewChanges().clear();
    // A program the host never named is the initial one.
    const std::string program = std::strcmp(effect_->currentProgramName(), "...") == 0 ? std::string("initialize")
                                                                                         : std::string(effect_->currentProgramName());
    if (program == "initialize")
        viewInterface_->externSetPresetName(program.c_str());
    else
        viewInterface_->presentPresetChanged();
    viewMan_->refreshPresetName();
    effect_->editorOpened();
    // Drawn once now; the host's idle calls keep it going.
    viewMan_->onTimer();
    return true;
}

// open_ goes false first, so an idle, key or close call that comes back during the teardown
// returns at once. The window goes before the view manager it points to, and the view manager
// before the view interface.
void AM_VST_Editor::teardown() {
    open_ = false;
    if (viewInterface_ != nullptr)
        viewInterface_->viewClosed();
    window_.reset();
    if (viewMan_ != nullptr) {
        if (viewInterface_ != nullptr)
            viewInterface_->releasePresetListeners();
        viewMan_->beforeDelete();
        viewMan_.reset();
    }
    viewInterface_.reset();
}

void AM_VST_Editor::close() {
    if (!open_)
        return;
    teardown();
}

void AM_VST_Editor::idle() {
    if (!open_)
        return;
    window_->processPendingEvents();
    // An event handled above may have closed the editor, so open_ is asked again before the view
    // is touched.
    if (open_ && clock_.idle() && viewMan_ != nullptr) {
        // Marks left by host automation, MIDI programs or loaded states become control positions
        // here, on the GUI thread.
        viewInterface_->showExternalChanges(effect_->getViewChanges());
        viewMan_->onTimer();
    }
}

// Return, Escape and Delete become the control codes 13, 27 and 8, the arrows 28 to 31, and F1 to
// F5 letters. Another virtual key gives 0, which onKeyDown reports as not used.
int32_t AM_VST_Editor::keyOfVstKey(const VstKeyCode& key) {
    using namespace AM_VST2;
    if (key.virt > VKEY_EQUALS)
        return key.character;
    switch (key.virt) {
    case VKEY_RETURN: return 13;
    case VKEY_ESCAPE: return 27;
    case VKEY_LEFT: return 28;
    case VKEY_UP: return 30;
    case VKEY_RIGHT: return 29;
    case VKEY_DOWN: return 31;
    case VKEY_DELETE: return 8;
    case VKEY_F1: return 'g';
    case VKEY_F2: return 'c';
    case VKEY_F3: return 's';
    case VKEY_F4: return 'i';
    case VKEY_F5: return 'h';
    default: return 0;
    }
}

bool AM_VST_Editor::handleKeyEvent(int32_t key) {
    if (!open_ || viewMan_ == nullptr)
        return false;
    AM_STD::log("AM_VST_Editor::handleKeyEvent %d", key);
    return viewMan_->handleKeyEvent(key, 0);
}

bool AM_VST_Editor::onKeyDown(const VstKeyCode& key) {
    const int32_t code = keyOfVstKey(key);
    if (code != 0 && handleKeyEvent(code)) {
        AM_STD::logString("key handled by Ovra plugin");
        return true;
    }
    AM_STD::logString("Ovra plugin doesn't use key, returns false (VST) or jumps to default key handler (WindowProc)");
    return false;
}

void AM_VST_Editor::resize(int32_t width, int32_t height) {
    // The upper limit of 16384 also keeps both sides within ERect's 16-bit fields, which end at
    // 32767.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        AM_STD::log("AM_VST_Editor::setSize %d x %d refused", width, height);
        return;
    }
    rect_.right = int16_t(rect_.left + width);
    rect_.bottom = int16_t(rect_.top + height);
    if (viewMan_ != nullptr)
        viewMan_->requestRedrawAll();
    if (effect_ == nullptr)
        return;
    // A host that sizes its window tells whether it took the size; the window follows only then.
    // Without one the window takes the size itself.
    if (effect_->canHostDo("sizeWindow")) {
        if (effect_->sizeWindow(width, height) && window_ != nullptr)
            window_->setSize(width, height);
    } else if (window_ != nullptr) {
        window_->setSize(width, height);
    }
}
