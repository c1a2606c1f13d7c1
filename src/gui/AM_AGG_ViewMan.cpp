/*
 * Draws an editor into a memory buffer and hands the finished pixels to a window. The constructor
 * ties the manager to its view interface, initialize reads preferences, scale, scripts and skin,
 * and beforeDelete winds the work down. The buffer and its drawing context are made at the end of
 * initialize and made anew by resizeBuffer after a later skin or scale change. The initialized_
 * flag gates this: until it is set, the change hooks for skin and scale return at once and
 * getDrawingContext answers null. A window may be attached before or after initialize, since both
 * orders end with it sized to the buffer.
 */
#include "gui/AM_AGG_ViewMan.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_GuiScale.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_WindowsWindow.h"
#include "render/AM_Context.h"
#include "render/AM_Font.h"
#include "render/AM_Graphic.h"
#include "render/AM_ImageLoader.h"

namespace {

// One id for the whole process, written by each constructor and compared in makeOffscreenContext.
// Until the first constructor runs it is the default id, which matches no running thread.
std::thread::id& guiThread() {
    static std::thread::id id;
    return id;
}

}  // namespace

AM_AGG_ViewMan::AM_AGG_ViewMan(AM_View_Interface* viewInterface, void*, void* owner, void* parentWindow)
    : AM_ViewMan(viewInterface), owner_(owner), parentWindow_(parentWindow), loader_(std::make_unique<AM_ImageLoader>()) {
    guiThread() = std::this_thread::get_id();
    if (viewInterface != nullptr)
        viewInterface->attachViewMan(this);
}

AM_AGG_ViewMan::~AM_AGG_ViewMan() {
    // An editor that already called beforeDelete is not wound down twice.
    if (!deleting_)
        beforeDelete();
    window_ = nullptr;
    // The interface may by now be attached to another view manager, whose preset listeners and
    // link must stay.
    if (AM_View_Interface* vi = getViewInterface(); vi != nullptr && vi->getViewMan() == this) {
        // The preset lists the panes registered live no longer than their view manager.
        vi->releasePresetListeners();
        vi->attachViewMan(nullptr);
    }
}

AM_FontEngine& AM_AGG_ViewMan::getFontEngine() {
    // Made on first use and then kept, so the drawing context and the off-screen contexts share
    // one engine.
    if (fontEngine_ == nullptr)
        fontEngine_ = std::make_unique<AM_FontEngine>(getFontRegistry());
    return *fontEngine_;
}

bool AM_AGG_ViewMan::initialize(AM_Rect& rect) {
    AM_View_Interface* vi = getViewInterface();
    if (vi == nullptr) {
        AM_STD::logString("AM_AGG_ViewMan::initialize without a view interface");
        return false;
    }
    // The product named by the engine's description; the first editor of a product loads its
    // preferences.
    if (getProcessDescription() == nullptr) {
        ProcessDescription description{};
        if (vi->copyProcessDescription(&description))
            setProcessDescription(description);
    }
    if (getInstanceRecord() != nullptr)
        loadMidiAssignFile();
    followViewPreferences();
    // The scale: PCore "GScale" when set, else the "DefaultUISize" preference.
    std::optional<int32_t> scaleIndex;
    if (const ParamInfo* scale = vi->findParameter("PCore", "GScale"))
        scaleIndex = AM_GuiScale::indexFromGScale(vi->getParameterValue(scale->ParamID, false));
    // The preference counts only when the parameter is missing or its value gives no index. With
    // neither, setGuiScale is not called and the scale stays as it was.
    if (!scaleIndex)
        if (const char* size = getPreferenceValue("AllViews", "DefaultUISize", 0))
            scaleIndex = AM_GuiScale::indexFromPreference(size);
    if (scaleIndex)
        setGuiScale(AM_GuiScale::kScales[size_t(*scaleIndex)]);
    // Set before the skin is opened, so that the skin's images are loaded with this exponent.
    if (const char* gamma = getPreferenceValue("AllViews", "Graphics Gamma", 0))
        if (const std::optional<int32_t> index = AM_GraphicsGamma::indexOf(gamma))
            loader_->setGammaExponent(AM_GraphicsGamma::kExponents[size_t(*index)]);
    const auto scripts = getFolderPath(kScriptsFolder);
    std::error_code ec;
    if (scripts && std::filesystem::is_regular_file(*scripts / "EditorSetup.txt", ec)) {
        AM_LayoutReader setup(*this, nullptr, true);
        setup.readFile(*scripts / "EditorSetup.txt");
    }
    collectSkins(getSkinRecord().alternatives, getThemesFolder());
    // The skin the sound was saved with: PCore "GFile" names it.
    std::string gFile;
    if (const ParamInfo* file = vi->findParameter("PCore", "GFile"))
        gFile = vi->getTextParameter(file->ParamID, 64);
    openInitialSkin(gFile);
    // Has to follow openInitialSkin, which decides whether the built-in skin is in use; that skin
    // gets no preferences menu.
    if (!isOnBuiltInSkin() && scripts && std::filesystem::is_regular_file(*scripts / "PreferencesMenu.txt", ec)) {
        AM_LayoutReader menu(*this);
        menu.readFile(*scripts / "PreferencesMenu.txt");
    }
    postInterComMessage("AudioMan", "COM_VIEW_INITIALIZED", "");
    // Must come before redrawAll: with the flag unset getDrawingContext would still answer null.
    initialized_ = true;
    resizeBuffer();
    // The caller gets pixels, not editor units: an editor of 760 x 512 at a scale of 1.5 gives
    // 1140 x 768.
    const auto [width, height] = getScaledEditorSize();
    rect.width = float(width);
    rect.height = float(height);
    redrawAll();
    return true;
}

void AM_AGG_ViewMan::beforeDelete() {
    if (deleting_)
        return;
    // Set before the work is stopped, so a nested or later call returns at once.
    deleting_ = true;
    stopRuntime();
    if (loader_ != nullptr)
        loader_->stop();
    initialized_ = false;
}

AM_Context* AM_AGG_ViewMan::getDrawingContext() { return initialized_ ? context_.get() : nullptr; }

std::unique_ptr<AM_Context> AM_AGG_ViewMan::makeOffscreenContext(int32_t width, int32_t height, float scale) {
    std::unique_ptr<AM_Context> context = AM_makeOffscreenContext(width, height, scale);
    // The shared font engine belongs to the GUI thread. A context made on another thread comes
    // back without it, and the caller has to do without or set its own.
    if (context != nullptr && std::this_thread::get_id() == guiThread())
        context->setFontEngine(&getFontEngine());
    return context;
}

int32_t AM_AGG_ViewMan::getCurrentModifiers() {
    // -1 means that there is no window to ask, as distinct from 0 for no modifier held.
    return window_ != nullptr ? window_->getPlatformWindow().getModifierState() : -1;
}

void AM_AGG_ViewMan::attachWindow(AM_WindowsWindow* window) {
    window_ = window;
    // Before initialize there is no buffer to show; resizeBuffer sizes the window later.
    if (window_ != nullptr && initialized_) {
        window_->setSize(buffer_.getWidth(), buffer_.getHeight());
        presentAll();
    }
}

void AM_AGG_ViewMan::presentAll() {
    if (window_ == nullptr || buffer_.isEmpty())
        return;
    const AM_Platform::PixelRect all{0, 0, buffer_.getWidth(), buffer_.getHeight()};
    window_->getPlatformWindow().present(buffer_.data(), buffer_.getStride(), std::span(&all, 1));
}

void AM_AGG_ViewMan::presentArea(const std::vector<AM_Rect>& editorRects) {
    if (window_ == nullptr || buffer_.isEmpty())
        return;
    std::vector<AM_Platform::PixelRect> rects;
    const float scale_ = getGuiScale();
    for (const AM_Rect& r : editorRects) {
        // Edges are rounded outwards so that partly covered pixels are presented too, then clipped
        // to the buffer. At a scale of 1.5 a left edge of 3 and a right edge of 7 become 4.5 and
        // 10.5, hence pixels 4 to 11, a width of 7.
        const int32_t x0 = std::max(0, int32_t(std::floor(r.x * scale_)));
        const int32_t y0 = std::max(0, int32_t(std::floor(r.y * scale_)));
        const int32_t x1 = std::min(buffer_.getWidth(), int32_t(std::ceil(r.right() * scale_)));
        const int32_t y1 = std::min(buffer_.getHeight(), int32_t(std::ceil(r.bottom() * scale_)));
        // Drops areas that lie wholly outside the buffer or are empty.
        if (x1 > x0 && y1 > y0)
            rects.push_back(AM_Platform::PixelRect{x0, y0, x1 - x0, y1 - y0});
    }
    if (!rects.empty())
        window_->getPlatformWindow().present(buffer_.data(), buffer_.getStride(), rects);
}

void AM_AGG_ViewMan::setKeyboardFocus(bool take) {
    if (window_ != nullptr)
        window_->getPlatformWindow().requestKeyboardFocus(take);
}

// ---- what skins, scales, gamma and antialiasing ask of the drawing view manager

void AM_AGG_ViewMan::skinWillChange() {
    // Nothing may point into the old tree: text entry, menus, the press, overlays, boxes.
    if (isTextInputOpen())
        abortTextInput();
    getMenuBuilder().clear();
    closeTransientState();
}

void AM_AGG_ViewMan::skinChanged() {
    if (!initialized_)
        return;
    resizeBuffer();
    redrawAll();
}

void AM_AGG_ViewMan::guiScaleChanged() {
    if (!initialized_)
        return;
    resizeBuffer();
    requestRedrawAll();
}

void AM_AGG_ViewMan::reloadGraphics(float gammaExponent) {
    if (loader_ == nullptr)
        return;
    loader_->setGammaExponent(gammaExponent);
    // Only PNG graphics with a recorded path can be read again; the others keep their pixels.
    for (AM_Graphic* graphic : getSkinGraphics())
        if (auto* png = dynamic_cast<AM_PNGGraphic*>(graphic); png != nullptr && !png->getPath().empty())
            loader_->load(png, png->getPath());
}

void AM_AGG_ViewMan::textAntialiasingChanged() {
    getFontEngine().setAntialiasing(isTextAntialiased());
    requestRedrawAll();
}

void AM_AGG_ViewMan::resizeBuffer() {
    const auto [width, height] = getScaledEditorSize();
    buffer_.resize(width, height);
    // The context draws into buffer_ at a fixed scale, so it is replaced whenever either changes.
    // A pointer taken earlier from getDrawingContext is invalid after this line.
    context_ = std::make_unique<AM_Context>(buffer_, getGuiScale());
    context_->setFontEngine(&getFontEngine());
    if (window_ != nullptr)
        window_->setSize(buffer_.getWidth(), buffer_.getHeight());
}

AM_Platform::TextClipboard& AM_AGG_ViewMan::getTextClipboard() {
    return window_ != nullptr ? window_->getPlatformWindow().getClipboard() : AM_ViewMan::getTextClipboard();
}
