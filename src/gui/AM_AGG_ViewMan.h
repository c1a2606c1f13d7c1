#pragma once
// The drawing view manager of an editor: the editor buffer and its drawing context, the font
// engine, the image loader and the editor window it presents to. The adapters' editors create
// it, call initialize with the editor rectangle and beforeDelete before deleting it.
// GUI thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "gui/AM_ViewMan.h"
#include "render/AM_FrameBuffer.h"

class AM_Context;
class AM_FontEngine;
class AM_ImageLoader;
class AM_WindowsWindow;

class AM_AGG_ViewMan : public AM_ViewMan {
public:
    // The second argument is not used (the VST 3 view passes its view interface again); the owner
    // is the adapter's editor, null for AAX; the parent is the host's window.
    AM_AGG_ViewMan(AM_View_Interface* viewInterface, void* second, void* owner, void* parentWindow = nullptr);
    ~AM_AGG_ViewMan() override;

    // Reads the set-up script and the skin of the Scripts folder, tells the tree and the engine
    // and makes the buffer; rect gets the editor size times the GUI scale. False without a
    // view interface.
    bool initialize(AM_Rect& rect);
    bool isInitialized() const { return initialized_; }
    // Stops the tick's work, ends text entry, menus, gestures and the pending undo, stops the
    // image loader, deletes the boxes and drops the timer clients.
    void beforeDelete();

    void* getOwner() const { return owner_; }
    void* getParentWindow() const { return parentWindow_; }

    AM_Context* getDrawingContext() override;
    AM_ImageLoader* getImageLoader() override { return loader_.get(); }
    AM_FontEngine& getFontEngine();
    AM_FrameBuffer& getFrameBuffer() { return buffer_; }
    // An off-screen context with the editor's font engine when called on the GUI thread.
    std::unique_ptr<AM_Context> makeOffscreenContext(int32_t width, int32_t height, float scale);
    int32_t getCurrentModifiers() override;
    // The window's clipboard (the X11 CLIPBOARD selection with a display).
    AM_Platform::TextClipboard& getTextClipboard() override;

    // The window presenting the buffer (not owned; null detaches).
    void attachWindow(AM_WindowsWindow* window);
    AM_WindowsWindow* getWindow() const { return window_; }
    // The whole buffer again (an expose), without drawing.
    void presentAll();

protected:
    void presentArea(const std::vector<AM_Rect>& editorRects) override;
    void setKeyboardFocus(bool take) override;
    void skinWillChange() override;
    void skinChanged() override;
    void guiScaleChanged() override;
    void reloadGraphics(float gammaExponent) override;
    void textAntialiasingChanged() override;

private:
    void resizeBuffer();

    void* owner_;
    void* parentWindow_;
    bool initialized_ = false;
    bool deleting_ = false;
    AM_FrameBuffer buffer_;
    std::unique_ptr<AM_Context> context_;
    std::unique_ptr<AM_FontEngine> fontEngine_;
    std::unique_ptr<AM_ImageLoader> loader_;
    AM_WindowsWindow* window_ = nullptr;
};
