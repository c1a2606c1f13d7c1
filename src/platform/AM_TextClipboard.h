#pragma once
// The text clipboard of the editor: the X11 CLIPBOARD selection on an editor window's connection,
// or one process-wide text held in memory when there is no display. Texts are UTF-8. The X11 one
// is used on its window's GUI thread only; the memory one from any thread.
#include <string>

namespace AM_Platform {

class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    // The clipboard's text; empty when there is none or it cannot be read.
    virtual std::string getText() = 0;
    virtual void setText(const std::string& text) = 0;
};

// The process-wide clipboard of windows without a display.
TextClipboard& memoryClipboard();

}  // namespace AM_Platform
