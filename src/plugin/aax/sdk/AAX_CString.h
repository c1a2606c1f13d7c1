#pragma once
// The interface's string value: a UTF-8 text the plug-in and the host hand each other (names,
// identifiers, value texts). A plain value; not shared between threads.
#include <cstdint>
#include <string>
#include <string_view>

class AAX_CString {
public:
    AAX_CString() = default;
    AAX_CString(const char* text) : text_(text != nullptr ? text : "") {}  // NOLINT: used as in the interface
    AAX_CString(std::string_view text) : text_(text) {}                    // NOLINT

    void Set(const char* text) { text_ = text != nullptr ? text : ""; }
    void Clear() { text_.clear(); }
    const char* Get() const { return text_.c_str(); }
    uint32_t Length() const { return static_cast<uint32_t>(text_.size()); }
    // Keeps at most length characters.
    void Truncate(uint32_t length) {
        if (text_.size() > length)
            text_.resize(length);
    }
    std::string_view View() const { return text_; }

    bool operator==(const AAX_CString& other) const = default;
    bool operator==(const char* other) const { return other != nullptr && text_ == other; }

private:
    std::string text_;
};
