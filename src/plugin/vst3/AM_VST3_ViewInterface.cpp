/*
 * Turns the host's view calls into a running editor and takes it apart again. attached creates the
 * view manager, then the window that points to it, then the run-loop handler; from there the timer
 * enters tick, which takes window events, shows values changed outside the editor and lets the
 * view manager do its timed work. Edits travel the other way, through view_setParameter and
 * setGesture to the engine and the host. teardown stops the callbacks before it destroys anything,
 * and serves both removed and the destructor.
 */
#include "plugin/vst3/AM_VST3_ViewInterface.h"

#include <cmath>
#include <cstring>

#include "engine/manager/AM_AudioMan.h"
#include "foundation/AM_Log.h"
#include "gui/AM_AGG_ViewMan.h"
#include "gui/AM_WindowsWindow.h"
#include "platform/AM_EditorWindow.h"
#include "plugin/AM_PluginGui.h"
#include "plugin/vst3/AM_VST3_Processor.h"
#include "plugin/vst3/AM_VST3_RunLoopHandler.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

using namespace Steinberg;

namespace {

// Steinberg::VirtualKeyCodes and KeyModifier, as the interface publishes them.
enum : int16 {
    kVKeyBack = 1, kVKeyTab = 2, kVKeyReturn = 4, kVKeyEscape = 6, kVKeySpace = 7, kVKeyEnd = 9, kVKeyHome = 10,
    kVKeyLeft = 11, kVKeyUp = 12, kVKeyRight = 13, kVKeyDown = 14, kVKeyPageUp = 15, kVKeyPageDown = 16, kVKeyEnter = 19,
    kVKeyDelete = 22, kVKeyF1 = 40
};
enum : int16 { kShiftKeyFlag = 1 << 0, kAlternateKeyFlag = 1 << 1, kControlKeyFlag = 1 << 3 };

}  // namespace

// The processor is kept as a plain pointer without a reference. detachProcessor clears it, which
// is why the methods here test it before use.
AM_VST3_ViewInterface::AM_VST3_ViewInterface(AM_VST3_Processor* processor)
    : AM_Base_View_Interface(processor != nullptr ? processor->getAudioMan() : nullptr), processor_(processor) {}

AM_VST3_ViewInterface::~AM_VST3_ViewInterface() {
    // A host may drop its last reference without calling removed. The run-loop callbacks capture a
    // raw this, so they have to be detached before the object goes.
    teardown();
    if (frame_ != nullptr)
        frame_->release();
}

tresult PLUGIN_API AM_VST3_ViewInterface::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr)
        return kInvalidArgument;
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPlugView::iid)) {
        addRef();
        *obj = static_cast<IPlugView*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API AM_VST3_ViewInterface::release() {
    const uint32 left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

tresult PLUGIN_API AM_VST3_ViewInterface::isPlatformTypeSupported(FIDString type) {
    // An X11 child window is all this editor can be.
    return type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

AM_AudioMan* AM_VST3_ViewInterface::getAudioMan() { return processor_ != nullptr ? processor_->getAudioMan() : nullptr; }

void* AM_VST3_ViewInterface::getHostWindow() { return window_ != nullptr ? window_->getHandle() : nullptr; }

tresult PLUGIN_API AM_VST3_ViewInterface::attached(void* parent, FIDString type) {
    if (isPlatformTypeSupported(type) != kResultTrue) {
        AM_STD::log("AM_VST3_ViewInterface::attached - platform type %s is not supported", type != nullptr ? type : "(null)");
        return kResultFalse;
    }
    // A second pass would overwrite runLoopHandler_ while the first handler stayed registered with
    // callbacks into this view.
    if (attached_) {
        AM_STD::logString("AM_VST3_ViewInterface::attached while attached - refused");
        return kResultFalse;
    }
    // The steps below build on the engine, and the processor's change list is used further down on
    // the strength of this test.
    if (processor_ == nullptr || processor_->getAudioMan() == nullptr) {
        AM_STD::logString("AM_VST3_ViewInterface::attached without an engine - refused");
        return kResultFalse;
    }
    AM_PluginGui::prepare();
    attached_ = true;
    viewMan_ = std::make_unique<AM_AGG_ViewMan>(this, this, this, parent);
    AM_PluginGui::setUpViewMan(*viewMan_, *this);
    AM_Rect rect{0, 0, kEditorWidth, kEditorHeight};
    viewMan_->initialize(rect);
    viewX_ = 0;
    viewY_ = 0;
    // Read from rect after initialize instead of from the constants, so the window and getSize
    // follow what rect holds by then.
    viewWidth_ = rect.width;
    viewHeight_ = rect.height;
    const int32_t width = int32_t(viewWidth_), height = int32_t(viewHeight_);
    window_ = std::make_unique<AM_WindowsWindow>(width, height, parent, viewMan_.get());

    // The host's run loop drives the editor: the frame's, else the one the processor was given.
    Linux::IRunLoop* loop = nullptr;
    // A successful queryInterface hands over a counted reference. On failure the pointer is reset,
    // so nothing a host may have left in it is used.
    if (frame_ != nullptr && frame_->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) != kResultOk)
        loop = nullptr;
    // The processor's loop gets a reference here, so both sources leave exactly one to drop at the
    // release below.
    if (loop == nullptr && processor_ != nullptr && (loop = processor_->getRunLoop()) != nullptr)
        loop->addRef();
    if (loop != nullptr) {
        // The handler starts with a count of one, which belongs to this view. If attach fails, the
        // release below gives that one back and the view goes on without a handler.
        runLoopHandler_ = new AM_VST3_RunLoopHandler([this] { takeEvents(); }, [this] { tick(); });
        if (!runLoopHandler_->attach(loop, window_->getPlatformWindow().getConnectionFd())) {
            runLoopHandler_->release();
            runLoopHandler_ = nullptr;
        }
        // An attached handler holds its own reference to the loop, so this one is no longer
        // needed.
        loop->release();
    } else {
        AM_STD::logString("ERROR: host provides no Linux::IRunLoop; the editor will not update");
    }
    // The controls were made with the engine's values: what was marked before is shown already.
    processor_->getViewChanges().clear();
    presentPresetChanged();
    viewMan_->refreshPresetName();
    // Drawn once now; without a run loop it stays as it is.
    tick();

    if (frame_ != nullptr) {
        // A host may answer resizeView by calling onSize, which resizes window_, so the window has
        // to exist by now. The setSize that follows has the last word on the window's size.
        ViewRect size(0, 0, width, height);
        frame_->resizeView(this, &size);
        window_->setSize(width, height);
    }
    return kResultOk;
}

void AM_VST3_ViewInterface::takeEvents() {
    if (window_ != nullptr)
        window_->processPendingEvents();
}

// Events go first and may end in teardown, so viewMan_ is tested only after they are taken.
// Outside changes are shown before onTimer, so the view manager's timed work in the same pass
// comes after the new values.
void AM_VST3_ViewInterface::tick() {
    takeEvents();
    if (viewMan_ == nullptr)
        return;
    if (processor_ != nullptr)
        showExternalChanges(processor_->getViewChanges());
    viewMan_->onTimer();
}

void AM_VST3_ViewInterface::teardown() {
    // Detached first, so no callback can reach window_ or viewMan_ while they are destroyed. If
    // the host still holds a reference after the release, it keeps only an idle handler.
    if (runLoopHandler_ != nullptr) {
        runLoopHandler_->detach();
        runLoopHandler_->release();
        runLoopHandler_ = nullptr;
    }
    attached_ = false;
    viewClosed();
    // The window was given a raw pointer to the view manager, so it has to go before viewMan_
    // does.
    window_.reset();
    if (viewMan_ != nullptr) {
        // Both calls come before the reset because they belong to a view manager that still
        // exists.
        releasePresetListeners();
        viewMan_->beforeDelete();
        viewMan_.reset();
    }
}

tresult PLUGIN_API AM_VST3_ViewInterface::removed() {
    AM_STD::logString("AM_VST3_ViewInterface::removed (win)");
    if (!attached_)
        AM_STD::logString("AM_VST3_ViewInterface::removed without attached");
    // Runs without a preceding attached as well: the handler and the view manager are tested for
    // null, and resetting an empty window_ does nothing.
    teardown();
    return kResultOk;
}

// Returns 0 for a code without a counterpart, which onKeyDown reports as not handled. Several host
// keys can share one result: Return and Enter do, and so do Back and Delete.
int32_t AM_VST3_ViewInterface::keyOfVirtualKey(int16 keyCode) {
    switch (keyCode) {
    case kVKeyReturn:
    case kVKeyEnter: return AM_Platform::kKeyReturn;
    case kVKeyEscape: return AM_Platform::kKeyEscape;
    case kVKeyLeft: return AM_Platform::kKeyLeft;
    case kVKeyUp: return AM_Platform::kKeyUp;
    case kVKeyRight: return AM_Platform::kKeyRight;
    case kVKeyDown: return AM_Platform::kKeyDown;
    case kVKeyHome: return AM_Platform::kKeyHome;
    case kVKeyEnd: return AM_Platform::kKeyEnd;
    case kVKeyPageUp: return AM_Platform::kKeyPageUp;
    case kVKeyPageDown: return AM_Platform::kKeyPageDown;
    case kVKeySpace: return AM_Platform::kKeySpace;
    case kVKeyBack:
    case kVKeyDelete: return AM_Platform::kKeyBackSpace;
    case kVKeyTab: return AM_Platform::kKeyTab;
    // The first five function keys act as letters: code 40 gives 'g' and code 44 gives 'h'.
    case kVKeyF1: return 'g';
    case kVKeyF1 + 1: return 'c';
    case kVKeyF1 + 2: return 's';
    case kVKeyF1 + 3: return 'i';
    case kVKeyF1 + 4: return 'h';
    default:
        // Codes past the named keys carry a character of the upper half.
        return keyCode >= 128 && keyCode <= 255 ? keyCode - 80 : 0;
    }
}

// Works from the virtual key code alone; the character is ignored. kResultFalse tells the host
// that the editor did not use the key.
tresult PLUGIN_API AM_VST3_ViewInterface::onKeyDown(char16, int16 keyCode, int16 modifiers) {
    const int32_t key = keyOfVirtualKey(keyCode);
    if (key == 0 || viewMan_ == nullptr)
        return kResultFalse;
    // Modifier bits are carried over one at a time, so host bits without a counterpart here are
    // dropped.
    uint32_t flags = 0;
    if (modifiers & kShiftKeyFlag)
        flags |= AM_Platform::kModifierShift;
    if (modifiers & kControlKeyFlag)
        flags |= AM_Platform::kModifierControl;
    if (modifiers & kAlternateKeyFlag)
        flags |= AM_Platform::kModifierAlt;
    return viewMan_->handleKeyEvent(key, flags) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API AM_VST3_ViewInterface::getSize(ViewRect* size) {
    if (size == nullptr)
        return kInvalidArgument;
    *size = ViewRect(int32(viewX_), int32(viewY_), int32(viewX_ + viewWidth_), int32(viewY_ + viewHeight_));
    return kResultOk;
}

tresult PLUGIN_API AM_VST3_ViewInterface::onSize(ViewRect* newSize) {
    if (newSize == nullptr)
        return kInvalidArgument;
    // Taken in 64 bits because the edges can be far apart: right 2147483647 with left -1 gives
    // 2147483648, too large for int32. Past the range check the plain int32 subtractions below
    // cannot overflow.
    const int64_t width = int64_t(newSize->right) - newSize->left, height = int64_t(newSize->bottom) - newSize->top;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        AM_STD::log("AM_VST3_ViewInterface::onSize %d x %d refused", width, height);
        return kInvalidArgument;
    }
    viewX_ = float(newSize->left);
    viewY_ = float(newSize->top);
    viewWidth_ = float(newSize->right - newSize->left);
    viewHeight_ = float(newSize->bottom - newSize->top);
    setWindowSize(int32_t(viewWidth_), int32_t(viewHeight_));
    return kResultOk;
}

tresult PLUGIN_API AM_VST3_ViewInterface::setFrame(IPlugFrame* frame) {
    if (frame == frame_)
        return kResultOk;
    // The new frame is referenced before the old one is released. Passing null just lets go of the
    // old frame, and passing the same frame again leaves its count alone.
    if (frame != nullptr)
        frame->addRef();
    if (frame_ != nullptr)
        frame_->release();
    frame_ = frame;
    return kResultOk;
}

void AM_VST3_ViewInterface::setEditorSize(int32_t width, int32_t height) {
    if (!sizeIsSound(width, height)) {
        AM_STD::log("AM_VST3_ViewInterface::setEditorSize %d x %d refused", width, height);
        return;
    }
    // Without a frame there is no host to ask for room, so the window keeps its size too.
    if (frame_ == nullptr)
        return;
    ViewRect size(0, 0, width, height);
    frame_->resizeView(this, &size);
    setWindowSize(width, height);
}

void AM_VST3_ViewInterface::nativePresetChanged(const char*) {
    AM_STD::logString("AM_VST3_ViewInterface::nativePresetChanged");
    presentPresetChanged();
}

void AM_VST3_ViewInterface::setWindowSize(int32_t width, int32_t height) {
    if (!sizeIsSound(width, height)) {
        AM_STD::log("AM_VST3_ViewInterface::setWindowSize %d x %d refused", width, height);
        return;
    }
    if (window_ != nullptr)
        window_->setSize(width, height);
}

// The engine is set first; the host hears of the edit only if setEngineValue returns a
// description, and then as a normalized value. The base class call follows in either case.
void AM_VST3_ViewInterface::view_setParameter(int32_t id, const float* value) {
    Vst::IComponentHandler* handler = processor_ != nullptr ? processor_->getComponentHandler() : nullptr;
    if (const ParamInfo* info = setEngineValue(id, value); info != nullptr && handler != nullptr)
        handler->performEdit(Vst::ParamID(info->publishedIndex), normalizedValue(*info, *value));
    AM_View_Interface::view_setParameter(id, value);
}

// VST 3 expects performEdit calls to lie between beginEdit and endEdit for the same id. Both
// methods therefore use publishedIndex, which is also what OvraParameter::idOf gives an
// automatable parameter.
void AM_VST3_ViewInterface::setGesture(int32_t id, int32_t begin) {
    const ParamInfo* info = publishedParameter(id);
    Vst::IComponentHandler* handler = processor_ != nullptr ? processor_->getComponentHandler() : nullptr;
    if (info == nullptr || handler == nullptr)
        return;
    if (begin != 0)
        handler->beginEdit(Vst::ParamID(info->publishedIndex));
    else
        handler->endEdit(Vst::ParamID(info->publishedIndex));
}
