#include "platform/AM_TextClipboard.h"

#include <mutex>

namespace AM_Platform {

namespace {

class MemoryClipboard final : public TextClipboard {
public:
    std::string getText() override {
        std::lock_guard<std::mutex> guard(lock_);
        return text_;
    }
    void setText(const std::string& text) override {
        std::lock_guard<std::mutex> guard(lock_);
        text_ = text;
    }

private:
    std::mutex lock_;
    std::string text_;
};

}  // namespace

TextClipboard& memoryClipboard() {
    static MemoryClipboard clipboard;
    return clipboard;
}

}  // namespace AM_Platform
